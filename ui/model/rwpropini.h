// `o_rwpropini`: keeps chosen properties of a form (or of another object) in
// a section of an INI file and reads them back, so a window keeps the user's
// settings between runs. Numbers are stored as rounded whole numbers,
// logicals as ".T." / ".F.", texts as they are; other types are not stored.
// A text holding a line break is not written (it would break the file): its
// key keeps the value it had.
#pragma once

#include <optional>
#include <string>

#include "ui/model/control.h"

namespace ui {

class o_rwpropini : public Control {
 public:
  o_rwpropini() { Visible = false; }
  std::string cmenoini = "USER.INI";
  int nkdeuloz = 1;  // 1 the user's profile folder, 2 the program folder, 3 the current folder

  // The file, worked out anew at every call.
  std::string iniFile() const;
  // Writes the listed properties (names joined by ";"; names beginning
  // with "_" are never written) of the object `cobjekt` names ("" the form,
  // "this.parent" the component's container) into the section. Nothing
  // without arguments.
  void zapisprop(const std::optional<std::string>& csection, const std::string& cobjekt = {},
                 const std::string& cproperties = {});
  // Sets each listed property whose key the file holds.
  void nacitprop(const std::optional<std::string>& csection, const std::string& cobjekt = {},
                 const std::string& cproperties = {});
  XB_OBJECT_CLASS();

 private:
  xb::Object* target(const std::string& cobjekt);
};

}  // namespace ui

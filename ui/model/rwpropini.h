// o_rwpropini: keeps listed properties of an object in a section of an INI
// file — the user's profile folder (`nkdeuloz` 1), the program folder (2) or
// the current folder (3). Reading stores an entry by the property's current
// type (a number from its text, a logical true only for ".T.", a text as it
// is); a missing entry leaves the property alone. Names that begin with "_"
// are read and never written.
#pragma once

#include <string>

#include "xbase/vars/object.h"

namespace ui {

class o_rwpropini : public xb::Object {
 public:
  std::string cmenoini;
  int nkdeuloz = 1;
  // The INI file's path for `nkdeuloz`.
  std::string cesta() const;
  // Reads each property named in `props` (separated by ";") from `section`
  // into `obj`. False when the section or the list is empty or `obj` is null.
  bool nacitprop(const std::string& section, xb::Object* obj, const std::string& props);
  // Writes them; false when a write failed (the file is left as it was).
  bool zapisprop(const std::string& section, xb::Object* obj, const std::string& props);
  XB_OBJECT_CLASS();
};

}  // namespace ui

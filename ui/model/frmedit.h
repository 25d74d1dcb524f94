// `frmedit`: a modal dialog that shows a note or a small text file and, when
// editing is allowed, saves it back into a variable of the caller or into the
// file. The caller's variable `ptext`, when it has one, receives the text as
// it stands at closing, also after "Storno".
//
// The first argument names a file only when, trimmed, it ends in ".txt" (any
// case) and holds no line break; any other text is the note itself.
#pragma once

#include <string>
#include <vector>

#include "ui/model/form.h"
#include "ui/model/hlavna.h"

namespace ui {

class frmedit : public Form {
 public:
  // The text or a file name, the title, the edit flag, a variable's name.
  explicit frmedit(const std::vector<xb::Value>& args = {});
  std::string zdrojtext, csubor, czdrojvariable;
  bool leditsubor = false;
  bool lciedit = true;
  bool lpovolresize = true;
  std::string gckeycomp = "DOS";
  edtbox& text;
  cmdcommandbutton& Cmdkoniec;
  cmdcommandbutton& Cmduloz;

  bool Init() override;
  bool QueryUnload() override;
  xb::Value Unload() override;
  void upravvelkost();
  void koniec();
  void uloz();
  XB_OBJECT_CLASS();
};

}  // namespace ui

// The form class `frmapl` as a headless model: a form with no behaviour of
// its own, captioned "Form", disabled and without a title bar. The desktop
// layer shows it like any other form model.
#pragma once

#include <string>

#include "xbase/vars/object.h"

namespace trav {

class frmapl : public xb::Object {
 public:
  std::string Caption = "Form";
  bool Enabled = false;
  int TitleBar = 0;  // 0: no title bar
  XB_OBJECT_CLASS();
};

void registerFrmapl();

}  // namespace trav

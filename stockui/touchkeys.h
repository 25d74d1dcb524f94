// Touch keys of the touch sales forms: `cmdnumkey`, a key that types its
// caption into the host's active field; `touch_keyboard`, 39 letter, digit
// and punctuation keys; `touch_numkey`, the numeric pad with backspace,
// clear, write, the discount keys and the toggle to the register's
// functions.
//
// The keys hold no text: they write into whichever field the host names as
// `caktfield`. The host members they use: `caktfield`, `caktprvok`,
// `lnulujmnoz`, `txtean`, `txtmnozstvo`, `txtzlava`, `cmdzapis`, `pgfunkcie`.
#pragma once

#include <functional>
#include <string>

#include "ui/model/controls.h"
#include "ui/model/hlavna.h"

namespace trav {

// The host's active field; nullptr when it names none.
ui::ValueControl* touchActiveField(ui::Control& from);
// Whether a field's name begins with `prefix` (case ignored).
bool touchFieldIs(const ui::Control* field, const char* prefix);

class cmdnumkey : public ui::cmdcommandbutton {
 public:
  cmdnumkey();
  // The full keyboard's digits only append: no digit clears a pending quantity.
  bool lenpripis = false;
  // A key with an action of its own runs it instead of typing.
  std::function<void()> akcia;
  void Click() override;
  XB_OBJECT_CLASS();
};

class touch_keyboard : public ui::Container {
 public:
  touch_keyboard();
  cmdnumkey* key(int i) const;
  XB_OBJECT_CLASS();
};

class touch_numkey : public ui::Container {
 public:
  touch_numkey();
  cmdnumkey* key(int i) const;
  cmdnumkey& Cmdzlplus;
  cmdnumkey& Cmdzlminus;
  cmdnumkey& Cmduzav;
  ui::lbllabel& Lbllabel1;
  ui::chkcheckbox& Chkzlava;
  cmdnumkey& Cmdmnozstvo;
  cmdnumkey& Cmdcena;
  cmdnumkey& Cmdzlava;
  cmdnumkey& Cmdzlucet;
  // The actions of the special keys.
  void backspace();
  void zapis();
  void storno();
  void zlava(double delta);
  void uzavierka();
  XB_OBJECT_CLASS();
};

void registerTouchKeys();

}  // namespace trav

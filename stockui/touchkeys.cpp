/*
 * Sends presses of on-screen keys into the field that the host form names in its `caktfield`
 * property. A plain key looks that field up afresh on each press in `cmdnumkey::Click`, so the
 * target follows the host and no copy of it is kept here. A key whose `akcia` is set runs that
 * function instead, which is how `touch_numkey` wires its special keys in its constructor. Values
 * are read as text by `valueText`, edited as strings and written back by `putText`. With no host
 * or no active field, a plain key types nothing.
 */
#include "stockui/touchkeys.h"

#include "stockui/datamatrix.h"
#include "ui/model/form.h"
#include "ui/model/keys.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"

namespace trav {

using xb::Value;

namespace {

// A number is written with four fraction digits and then loses its trailing zeros, stopping at the
// point so that whole-number zeros stay: 12.5 goes from "12.5000" to "12.5", and 100 from
// "100.0000" to "100". A value that is neither text nor number gives an empty string.
std::string valueText(const Value& v) {
  if (v.isText()) return v.str();
  if (v.isNumeric()) {
    std::string t = xb::alltrim(xb::str(v.toDouble(), 20, 4));
    while (t.find('.') != std::string::npos && (t.back() == '0' || t.back() == '.')) {
      const bool dot = t.back() == '.';
      t.pop_back();
      if (dot) break;
    }
    return t;
  }
  return std::string();
}

// The value is set as text even where the field held a number, so a half-typed entry such as "12."
// can be kept between presses.
void putText(ui::ValueControl& f, const std::string& text) {
  f.setValue(Value::character(text));
  f.Refresh();
}

}  // namespace

// Gives nullptr also when `caktfield` holds something other than an object, such as the empty text
// that `uzavierka` puts there, or an object that is not a value control. The pointer does not keep
// the field alive, so use it within the press and do not store it.
ui::ValueControl* touchActiveField(ui::Control& from) {
  ui::Form* host = from.form();
  if (!host || !host->hasProperty("caktfield")) return nullptr;
  Value v = host->get("caktfield");
  if (v.kind() != xb::Kind::Object) return nullptr;
  return dynamic_cast<ui::ValueControl*>(v.obj().get());
}

// Only the beginning is compared, so "txtmnozstvo" also matches a field named "TxtMnozstvo1". A
// null field matches nothing.
bool touchFieldIs(const ui::Control* field, const char* prefix) {
  return field && xb::lower(field->Name).rfind(xb::lower(prefix), 0) == 0;
}

// ---- cmdnumkey -----------------------------------------------------------------

cmdnumkey::cmdnumkey() {
  Caption = "1";
  TabStop = false;
  Width = 60, Height = 50;
}

void cmdnumkey::Click() {
  ui::cmdcommandbutton::Click();
  if (akcia) {
    akcia();
    return;
  }
  ui::Form* host = form();
  ui::ValueControl* field = touchActiveField(*this);
  if (!host || !field) return;
  const std::string cap = xb::alltrim(Caption);
  // The first digit from 1 to 9 replaces a pending quantity, and later ones append. With "1" in
  // the field and `lnulujmnoz` true, key 5 gives "5" and clears the flag, then key 0 gives "50".
  // The keys "0" and "." have no value above zero, so they append and leave the flag set.
  if (!lenpripis && xb::val(cap) > 0 && host->hasProperty("lnulujmnoz") && host->get("lnulujmnoz").asBool() &&
      touchFieldIs(field, "txtmnozstvo")) {
    field->setValue(Value::character(""));
    host->set("lnulujmnoz", Value::logical(false));
  }
  putText(*field, xb::alltrim(valueText(field->Value)) + cap);
}

// ---- touch_keyboard ------------------------------------------------------------

touch_keyboard::touch_keyboard() {
  static const char* const kCaptions[39] = {"Q", "W", "E", "A", "S", "D", "Y", "X", "C", "R", "T", "Z", "F",
                                            "G", "H", "V", "B", "N", "U", "I", "O", "J", "K", "L", "M", ",",
                                            "_", "P", ".", "7", "8", "9", "4", "5", "6", "1", "2", "3", "0"};
  Width = 700, Height = 230;
  for (int i = 1; i <= 39; ++i) {
    auto& k = add<cmdnumkey>("Cmdnumkey" + std::to_string(i));
    k.Name = "Cmdnumkey" + std::to_string(i);
    k.Caption = kCaptions[i - 1];
    k.lenpripis = i >= 30;
    // Letters in three blocks of three columns, the digits as a pad on the right.
    if (i <= 29) {
      // The first two blocks hold nine keys and the third eleven, so it runs into a fourth row.
      // Key 29 has `inBlock` 10, hence column 1 of row 3: Left 446, Top 169.
      const int block = i <= 9 ? 0 : i <= 18 ? 1 : 2;
      const int inBlock = i - 1 - block * 9;
      k.Left = 4 + block * 190 + (inBlock % 3) * 62;
      k.Top = 4 + (inBlock / 3) * 55;
    } else {
      // The tenth digit, "0", does not follow the three-column rule; it sits alone under the
      // middle column at Left 620, Top 169.
      const int d = i - 30;
      k.Left = 580 + (d < 9 ? (d % 3) : 1) * 40;
      k.Top = 4 + (d < 9 ? d / 3 : 3) * 55;
      k.Width = 38;
    }
  }
}

cmdnumkey* touch_keyboard::key(int i) const { return member<cmdnumkey>("Cmdnumkey" + std::to_string(i)); }

// ---- touch_numkey --------------------------------------------------------------

namespace {
// The container owns the key; the returned reference lets the constructor bind its members and set
// `akcia` in the same expression.
cmdnumkey& padKey(ui::Container& c, const std::string& name, const char* caption, bool shown, int left, int top) {
  auto& k = c.add<cmdnumkey>(name);
  k.Name = name;
  k.Caption = caption;
  k.Visible = shown;
  k.Left = left, k.Top = top;
  return k;
}
}  // namespace

touch_numkey::touch_numkey()
    : Cmdzlplus(padKey(*this, "Cmdzlplus", "-", true, 200, 224)),
      Cmdzlminus(padKey(*this, "Cmdzlminus", "+", true, 262, 224)),
      Cmduzav(padKey(*this, "Cmduzav", "Uzávierka pokladne", false, 4, 280)),
      Lbllabel1(add<ui::lbllabel>("Lbllabel1")),
      Chkzlava(add<ui::chkcheckbox>("Chkzlava")),
      Cmdmnozstvo(padKey(*this, "Cmdmnozstvo", "  *   množ.", false, 200, 280)),
      Cmdcena(padKey(*this, "Cmdcena", "Cena", false, 262, 280)),
      Cmdzlava(padKey(*this, "Cmdzlava", "Zľava PLU", false, 200, 336)),
      Cmdzlucet(padKey(*this, "Cmdzlucet", "Zľava PLU", false, 262, 336)) {
  Width = 330, Height = 280;
  static const char* const kDigits[10] = {"7", "8", "9", "4", "5", "6", "1", "2", "3", "0"};
  // These digits leave `lenpripis` false, so unlike those of the full keyboard they replace a
  // pending quantity. "0" lands at 4, 169, and the "." and "-" keys below continue its row.
  for (int i = 1; i <= 10; ++i) padKey(*this, "Cmdnumkey" + std::to_string(i), kDigits[i - 1], true, 4 + ((i - 1) % 3) * 62, 4 + ((i - 1) / 3) * 55);
  padKey(*this, "Cmdnumkey14", ".", true, 66, 169);
  padKey(*this, "Cmdnumkey11", "<-", true, 200, 4).akcia = [this] { backspace(); };
  padKey(*this, "Cmdnumkey12", "Zápis", true, 200, 59).akcia = [this] { zapis(); };
  padKey(*this, "Cmdnumkey13", "Storno", true, 200, 114).akcia = [this] { storno(); };
  padKey(*this, "Cmdnumkey17", "-", true, 128, 169);
  // The sign shown on the key gives the direction, not the member name: the key showing "-" lowers
  // the discount by 1.
  Cmdzlplus.akcia = [this] { zlava(-1); };
  Cmdzlminus.akcia = [this] { zlava(1); };
  Cmduzav.akcia = [this] { uzavierka(); };
  for (cmdnumkey* k : {&Cmdmnozstvo, &Cmdcena, &Cmdzlava, &Cmdzlucet}) k->akcia = [this] { storno(); };
  Lbllabel1.Caption = "Zľava";
  Lbllabel1.Left = 200, Lbllabel1.Top = 206;
  Chkzlava.Caption = "Zľava účet";
  Chkzlava.Visible = false;
}

cmdnumkey* touch_numkey::key(int i) const { return member<cmdnumkey>("Cmdnumkey" + std::to_string(i)); }

void touch_numkey::backspace() {
  ui::ValueControl* field = touchActiveField(*this);
  if (!field) return;
  const std::string v = xb::alltrim(valueText(field->Value));
  if (v.empty()) return;
  // A number is shortened as text: 12.5 is put back as "12.".
  putText(*field, v.substr(0, v.size() - 1));
}

void touch_numkey::zapis() {
  ui::Form* host = form();
  ui::ValueControl* field = touchActiveField(*this);
  if (!host || !field) return;
  if (touchFieldIs(field, "txtean")) {
    // The code is validated before the move; `caktprvok` then names the quantity field, and the
    // two tabs are queued last.
    field->Valid();
    if (host->hasProperty("caktprvok")) host->set("caktprvok", Value::character("txtmnozstvo"));
    ui::keyboard().type("{TAB}{TAB}");
  } else if (touchFieldIs(field, "txtmnozstvo")) {
    if (auto* b = dynamic_cast<ui::Control*>(host->member("cmdzapis"))) b->Click();
  }
}

void touch_numkey::storno() {
  if (ui::ValueControl* field = touchActiveField(*this)) putText(*field, "");
}

// Works on the host's `txtzlava` whichever field is active, and does nothing when the host has no
// such control.
void touch_numkey::zlava(double delta) {
  ui::Form* host = form();
  if (!host) return;
  if (auto* z = dynamic_cast<ui::ValueControl*>(host->member("txtzlava"))) {
    z->setValue(Value::number(z->Value.toDouble() + delta));
    z->Refresh();
  }
}

void touch_numkey::uzavierka() {
  ui::Form* host = form();
  if (!host) return;
  ui::Control* pg = host->member("pgfunkcie");
  // The caption is the only record of the state, so its text must match in the constructor, in
  // this test and in the reset below.
  if (Cmduzav.Caption == "Uzávierka pokladne") {
    if (pg) pg->Visible = true;
    Cmduzav.Caption = "Predaj";
  } else {
    // An empty text is no object, so the plain keys type nothing until the host names a field
    // again.
    if (host->hasProperty("caktfield")) host->set("caktfield", Value::character(""));
    if (pg) pg->Visible = false;
    Cmduzav.Caption = "Uzávierka pokladne";
  }
}

XB_DEFINE_CLASS(cmdnumkey, ui::cmdcommandbutton, b) { b.prop("lenpripis", &cmdnumkey::lenpripis); }
XB_DEFINE_CLASS(touch_keyboard, ui::Container, b) {}
XB_DEFINE_CLASS(touch_numkey, ui::Container, b) {}

void registerTouchKeys() {
  // The Data Matrix container comes with the keys (no form here places it).
  registerDataMatrix();
  // `touch_numkey` is registered last, so finding it means the other two are registered as well.
  if (xb::classRegistered("touch_numkey")) return;
  xb::registerClass<cmdnumkey>("cmdnumkey");
  xb::registerClass<touch_keyboard>("touch_keyboard");
  xb::registerClass<touch_numkey>("touch_numkey");
}

}  // namespace trav

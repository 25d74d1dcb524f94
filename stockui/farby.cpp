/*
 * Edits and offers the named colours kept in the table `s_velfar`, one row for each colour number.
 * One control shows a single colour and lets the user change its shade and name; the other shows a
 * strip of eight swatches to pick from. Both read rows through `colourRow`, which needs the table
 * open: the strip opens it in its `Init`, the single control relies on it being open already.
 */
#include "stockui/farby.h"

#include <cstdio>

#include "frame/opendbf.h"
#include "ui/model/smallctl.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"

namespace trav {

using xb::Value;

namespace {

constexpr const char* kUnset = "neurčená";

// The defined row of a colour in `s_velfar` (open already); false when none.
bool colourRow(double id, int& farba, std::string& nazov) {
  xb::Cursor* t = xb::session().cursor("s_velfar");
  if (!t) return false;
  // The search moves the record pointer of the shared cursor and does not restore it, so callers
  // must not count on the current row afterwards.
  for (uint32_t r = 1; r <= t->reccount(); ++r) {
    t->go(r);
    if (t->deleted() || t->get("id_color").toDouble() != id) continue;
    farba = int(t->get("farba").toDouble());
    nazov = xb::alltrim(t->get("nazov").str());
    // The first live row with the number decides. Colour 0 (black) with a name counts as defined;
    // 0 without a name is a row not filled in yet.
    return !nazov.empty() || farba != 0;
  }
  return false;
}

}  // namespace

// ---- cntfarba ------------------------------------------------------------------

cntfarba::cntfarba()
    : Shfarba(add<ui::Shape>("Shfarba")), Txtfarba(add<ui::txtnoedit>("Txtfarba")), Cmduprav(add<ui::cmdvyber>("Cmduprav")),
      Cmdspat(add<ui::cmdvyber>("Cmdspat")) {
  Width = 220, Height = 26;
  Shfarba.Width = 24, Shfarba.Height = 22, Shfarba.FillStyle = 0, Shfarba.FillColor = ui::rgb(255, 255, 255);
  Txtfarba.Left = 28, Txtfarba.Width = 130;
  Txtfarba.Value = Value::character(kUnset);
  Txtfarba.Enabled = false;
  Cmduprav.Left = 162, Cmduprav.Picture = "wzedit.bmp", Cmduprav.Caption = "";
  Cmdspat.Left = 190, Cmdspat.Picture = "undo.bmp", Cmdspat.Caption = "";
  Cmdspat.Enabled = false;
  Cmduprav.onClick = [this](ui::Control&) { uprav(); };
  Cmdspat.onClick = [this](ui::Control&) { spat(); };
  // While editing, a click on the swatch chooses a shade; otherwise it starts the edit, which
  // opens the chooser as well.
  Shfarba.onClick = [this](ui::Control&) {
    if (leditacia) vyberfarbu();
    else uprav();
  };
}

bool cntfarba::Init() {
  if (!ui::Container::Init()) return false;
  showStored();
  Txtfarba.Enabled = false;
  return true;
}

void cntfarba::showStored() {
  int farba = 0;
  std::string nazov;
  // A colour that is not defined shows the designed look, also after an
  // undo of a colour chosen meanwhile.
  const bool defined = colourRow(nid_color, farba, nazov);
  Shfarba.FillColor = defined ? farba : ui::rgb(255, 255, 255);
  Txtfarba.setValue(Value::character(defined ? nazov : std::string(kUnset)));
}

void cntfarba::vyberfarbu() {
  // A cancelled chooser returns nothing and the present shade stays. The choice lives in the
  // swatch until it is saved.
  if (auto c = ui::chooseColor(Shfarba.FillColor)) Shfarba.FillColor = *c;
}

void cntfarba::uprav() {
  // One button serves both steps: the first click starts the edit, the next one saves it.
  if (!leditacia) {
    leditacia = true;
    Txtfarba.Enabled = true, Txtfarba.ReadOnly = false;
    Cmdspat.Enabled = true;
    Cmduprav.Picture = "save.bmp";
    vyberfarbu();
    return;
  }
  leditacia = false;
  Cmduprav.Picture = "wzedit.bmp";
  Txtfarba.Enabled = false, Txtfarba.ReadOnly = true;
  Cmdspat.Enabled = false;
  // Written into the buffered row; committing it is the host's.
  xb::Cursor* t = xb::session().cursor("s_velfar");
  // The controls are back at rest by now, whether or not a row is found. A colour number without a
  // row is not added.
  if (!t) return;
  for (uint32_t r = 1; r <= t->reccount(); ++r) {
    t->go(r);
    if (t->deleted() || t->get("id_color").toDouble() != nid_color) continue;
    t->replace("farba", Value::number(Shfarba.FillColor));
    t->replace("nazov", Value::character(xb::alltrim(Txtfarba.Value.str())));
    return;
  }
}

void cntfarba::spat() {
  leditacia = false;
  Cmduprav.Picture = "wzedit.bmp";
  Cmduprav.Enabled = true;
  Txtfarba.Enabled = false, Txtfarba.ReadOnly = true;
  Cmdspat.Enabled = false;
  // Nothing reaches the table before saving, so reading the row again is enough to undo both shade
  // and name.
  showStored();
}

// ---- cntfarby ------------------------------------------------------------------

cntfarby::cntfarby() {
  Width = 200, Height = 28;
  for (int n = 1; n <= 8; ++n) {
    auto& s = add<ui::Shape>("Sh" + std::to_string(n));
    s.Tag = std::to_string(n);
    s.Width = 20, s.Height = 20, s.Top = 4, s.Left = 4 + (n - 1) * 24;
    s.FillStyle = 0, s.FillColor = ui::rgb(255, 255, 255), s.BorderWidth = 1;
    // `n` is captured by value because the handler outlives the loop.
    s.onClick = [this, n](ui::Control&) { klik(n); };
  }
}

// Finds a swatch by the name the constructor gave it, so the two name patterns must agree.
ui::Shape* cntfarby::swatch(int n) const { return member<ui::Shape>("Sh" + std::to_string(n)); }

bool cntfarby::Init() {
  if (!xb::session().used("s_velfar")) {
    // Opening a table can change the selected work area; the guard puts the caller's selection
    // back.
    xb::SelectGuard keep;
    opendbf(Value::character("s_velfar"));
  }
  for (int n = 1; n <= 8; ++n) {
    int farba = 0;
    std::string nazov;
    // A number without a defined colour keeps the white of the constructor and has no tooltip.
    if (colourRow(n, farba, nazov)) {
      swatch(n)->FillColor = farba;
      swatch(n)->ToolTipText = nazov;
    }
  }
  if (!ui::Container::Init()) return false;
  if (lenvybrane) {
    int at = 4;
    for (int n = 1; n <= 8; ++n) {
      ui::Shape& s = *swatch(n);
      // `cfarby` lists swatch numbers as single digits. With "135" and a horizontal strip,
      // swatches 1, 3 and 5 move to 4, 28 and 52, closing the gaps of the hidden ones.
      if (cfarby.find(char('0' + n)) == std::string::npos) {
        s.Visible = false;
        continue;
      }
      if (lvertical) s.Top = at;
      else s.Left = at;
      at += 24;
    }
  }
  return true;
}

void cntfarby::klik(int n) {
  ui::Shape* s = swatch(n);
  if (!s) return;
  // In this mode all borders are reset first, the clicked one included, so the toggle below always
  // ends with that swatch marked and no other.
  if (nrezim == 2)
    for (int i = 1; i <= 8; ++i) swatch(i)->BorderWidth = 1;
  // The border width is itself the record of the choice: 3 means marked, 1 not.
  s->BorderWidth = s->BorderWidth == 3 ? 1 : 3;
  if (lenvybrane) {
    char key[8];
    // Four digits with leading zeros: swatch 3 gives the key "0003".
    std::snprintf(key, sizeof key, "%04d", n);
    cklucfarby = key;
    ctextfarby = s->ToolTipText;
  }
}

XB_DEFINE_CLASS(cntfarba, ui::Container, b) {
  b.prop("nid_color", &cntfarba::nid_color).prop("nidfarby", &cntfarba::nidfarby);
}
XB_DEFINE_CLASS(cntfarbanew, cntfarba, b) {}
XB_DEFINE_CLASS(cntfarby, ui::Container, b) {
  b.prop("nrezim", &cntfarby::nrezim).prop("lenvybrane", &cntfarby::lenvybrane).prop("lvertical", &cntfarby::lvertical);
  b.prop("cfarby", &cntfarby::cfarby).prop("cklucfarby", &cntfarby::cklucfarby).prop("ctextfarby", &cntfarby::ctextfarby);
  b.prop("nastavkluc", &cntfarby::nastavkluc);
}

void registerFarby() {
  // The three classes are registered together, so testing one name is enough.
  if (xb::classRegistered("cntfarby")) return;
  xb::registerClass<cntfarba>("cntfarba");
  xb::registerClass<cntfarbanew>("cntfarbanew");
  xb::registerClass<cntfarby>("cntfarby");
}

}  // namespace trav

/*
 * Confirming a cell recalculates other fields of the current `skv` line and then asks the form's
 * engine for a new document total. Checks come before writes, so a refused price leaves the line
 * as it was. The cells hold no link to the form beyond its member names and to the line beyond the
 * cursor's current row, so that row must be the edited one. Dialogs are opened by name, and the
 * colour lists are filled once, at Init, by one shared walk over `s_velfar`.
 */
#include "stockui/gridcells.h"

#include <cmath>

#include "frame/opendbf.h"
#include "stockui/choosers.h"
#include "ui/model/form.h"
#include "ui/model/grid.h"
#include "ui/model/keys.h"
#include "ui/model/registry.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

double zaokr(double x, int n) { return xb::roundHalfAway(x, n); }

// A purchase of 80 sold at 100 gives 25. The zero test guards the division.
double emarza(double nakup, double predaj, bool) { return nakup != 0 ? 100 * (predaj / nakup - 1) : 0; }

bool cenaNezaporna(double v) {
  if (v >= 0) return true;
  xb::messageBox("Cena nemôže byť záporná !!!", xb::mb::Ok | xb::mb::IconExclamation, "Kontrola ceny");
  return false;
}

// A price equal to the floor passes without a question. Below it only Yes lets the price through,
// and No is the default button, so a bare Enter refuses.
bool cenaNadMinimom(double v, double floor) {
  if (v >= floor) return true;
  return xb::messageBox(
             "Predajná cena klesne pod stanovenú minimálnu hranicu.\r\nChcete aj napriek tomu použiť upravenú "
             "predajnú cenu ?",
             xb::mb::YesNo | xb::mb::IconQuestion | xb::mb::DefaultSecond, "Kontrola obchodnej marže") ==
         xb::mb::AnswerYes;
}

xb::Cursor* riadok() { return xb::session().cursor("skv"); }

namespace {

// A member that is absent or not numeric yields `def`, so a host needs to carry only the settings
// in which it differs from the defaults.
double hostNum(ui::Control& c, const char* name, double def) {
  Value v = xb::propertyValue(c.form(), name);
  return v.isNumeric() ? v.toDouble() : def;
}
std::string hostText(ui::Control& c, const char* name) {
  Value v = xb::propertyValue(c.form(), name);
  return v.isText() ? xb::alltrim(v.str()) : std::string();
}
double fnum(xb::Cursor& c, const char* f) { return c.fieldIndex(f) >= 0 ? c.get(f).toDouble() : 0; }
// Lines without the field are skipped silently, which lets one calculation serve cursors of
// different structure.
void put(xb::Cursor& c, const char* f, double v) {
  if (c.fieldIndex(f) >= 0) c.replace(f, Value::number(v));
}
// The field the cell's column shows, lower case without its alias.
std::string boundField(ui::Control& cell) {
  // The column's source takes precedence over the control's own. "skv.Povncenad" becomes
  // "povncenad", the form `prepocitaj` compares with.
  std::string src;
  if (auto* col = dynamic_cast<ui::Column*>(cell.parent())) src = col->ControlSource;
  if (src.empty())
    if (auto* vc = dynamic_cast<ui::ValueControl*>(&cell)) src = vc->ControlSource;
  src = xb::lower(xb::alltrim(src));
  if (size_t dot = src.rfind('.'); dot != std::string::npos) src = src.substr(dot + 1);
  return src;
}

}  // namespace

void ukazsumu(ui::Control& cell) {
  // `ksuma` is called on every refresh, so callers must have written the line's fields first. A
  // form lacking either member is left alone.
  auto skl = xb::propertyObject(cell.form(), "Skl");
  auto disp = xb::propertyObject(cell.form(), "Display");
  if (!skl || !disp) return;
  disp->set("n_zobraz", Value::number(skl->call("ksuma").toDouble()));
}

// --- list price ------------------------------------------------------------------

txtcena::txtcena() { InputMask = "9999999.999"; }

bool txtcena::Init() {
  // Both masks are eleven characters wide: the fourth decimal costs one integer digit. The setting
  // is read at Init only, so a later change does not reach an existing cell.
  InputMask = xb::setting<double>("s_pmpc", 3) == 4 ? "999999.9999" : "9999999.999";
  return ui::txttextbox::Init();
}

void txtcena::GotFocus() { ui::txttextbox::GotFocus(); }
void txtcena::LostFocus() { ui::txttextbox::LostFocus(); }

bool txtcena::Valid() {
  xb::Cursor* c = riadok();
  const double v = Value.toDouble();
  if (!cenaNezaporna(v)) return false;
  if (!c) return true;
  const double m = hostNum(*this, "npr_c", 1);
  // The floor applies only to issues ("V") with `s_vrab` switched on. With `posncena` 10 and
  // `s_vrabp` 5 it is 10.5; when prices are entered with VAT (`npr_c` 2) and `dan` is 20 it
  // becomes 12.6, so that both sides of the comparison include VAT.
  if (xb::setting<bool>("s_vrab", false) && hostText(*this, "prvyd") == "V") {
    double floor = fnum(*c, "posncena") * (1 + xb::setting<double>("s_vrabp", 0) / 100);
    if (m == 2) floor *= 1 + fnum(*c, "dan") / 100;
    if (!cenaNadMinimom(v, floor)) return false;
  }
  // The total comes after the recalculation because it is computed from the fields just written.
  prepocitaj(v);
  ukazsumu(*this);
  return true;
}

void txtcena::prepocitaj(double v) {
  xb::Cursor* c = riadok();
  if (!c) return;
  const double m = hostNum(*this, "npr_c", 1);
  const double d = fnum(*c, "dan"), z = fnum(*c, "p_zl"), k = hostNum(*this, "nkurz", 1);
  const int dn = int(hostNum(*this, "n_pmpc", 3)), dd = int(hostNum(*this, "n_pmcd", 3));
  // The entered price includes VAT. With 120, `dan` 20 and a discount `p_zl` of 10, `stcena` is
  // 100, `cenasdph` 108 and `cena` 90. The net price is derived from the rounded gross one, so the
  // two agree on the line.
  if (m == 2) {
    put(*c, "stcena", zaokr(v / (1 + d / 100), dn));
    const double sdph = zaokr(v * (1 - z / 100), dn);
    put(*c, "cenasdph", sdph);
    put(*c, "cena", zaokr(sdph / (1 + d / 100), dn));
  } else if (boundField(*this) == "povncenad") {
    // The entered price is in foreign currency and is divided by the rate `nkurz`. With 250, a
    // discount of 10 and a rate of 25, `n_cenadev` is 225, `stcena` 10 and `cena` 9. A rate of 0
    // gives prices of 0 instead of a division by zero.
    const double dev = v * (1 - z / 100);
    put(*c, "n_cenadev", dev);
    put(*c, "stcena", zaokr(k ? v / k : 0, dd));
    put(*c, "cena", zaokr(k ? dev / k : 0, dd));
  } else {
    // The entered price excludes VAT. With 100, `dan` 20 and a discount of 10, `stcenadph` is 120,
    // `cena` 90 and `cenasdph` 108.
    put(*c, "stcenadph", zaokr(v * (1 + d / 100), dd));
    const double cena = v * (1 - z / 100);
    put(*c, "cena", cena);
    put(*c, "cenasdph", zaokr(cena * (1 + d / 100), dd));
  }
}

// --- pack count -------------------------------------------------------------------

bool txtmnbal::Valid() {
  // The flag also skips the new total, since nothing on the line changes.
  if (lzakazprepoctu) return true;
  xb::Cursor* c = riadok();
  const double p = Value.toDouble();
  if (c && p != 0) {
    if (xb::upper(copocita) == "Q") {
      // Second units are divided by their coefficient: 10 at `koefmj2` 0.5 make a quantity of 20.
      // A coefficient of 0 leaves the quantity alone.
      const double k = fnum(*c, "koefmj2");
      if (k != 0) put(*c, "mnozstvo", p / k);
    } else {
      // `balenie` is read as text and converted: 3 packs of "12" make 36. Text that yields 0
      // leaves the quantity alone.
      const double bal = c->fieldIndex("balenie") >= 0 ? xb::val(xb::alltrim(poleText(*c, "balenie"))) : 0;
      if (bal != 0) put(*c, "mnozstvo", p * bal);
    }
  }
  ukazsumu(*this);
  return true;
}

// --- variant key --------------------------------------------------------------------

void txtkluc::GotFocus() {
  ui::txttextbox::GotFocus();
  xb::Cursor* c = riadok();
  // The key dialog opens by itself only on a receipt, with `s_klako` 3, for more than one piece
  // without a key. After OK the line has a key and a quantity of 1, so returning to the cell does
  // not open it again.
  if (!c || hostText(*this, "prvyd") != "P" || xb::setting<double>("s_klako", 0) != 3) return;
  const std::string key = Value.isText() ? xb::alltrim(Value.str()) : std::string();
  if (fnum(*c, "mnozstvo") > 1 && key.empty()) ui::doForm("s_kluczad");
}

void txtkluc::LostFocus() {
  ui::txttextbox::LostFocus();
  xb::Cursor* c = riadok();
  if (c && xb::alltrim(poleText(*c, "typprace")) == "T") return;
  // An exception from the host's check stops here, so leaving the cell still completes.
  if (ui::Form* f = form()) try {
      f->call("kluc_kontrola");
    } catch (const std::exception&) {
    }
}

// --- size or colour -------------------------------------------------------------------

cntsize::cntsize() : Text1(add<ui::txttextbox>("Text1")), Cmdiris(add<ui::cmdcommandbutton>("Cmdiris")) {
  // The text is never typed: `s_kluce` writes `rez_text1`, and this box only displays it.
  Text1.ReadOnly = true;
  Text1.ControlSource = "skv.rez_text1";
  Cmdiris.Caption = "...";
  Cmdiris.TabStop = false;
  Cmdiris.onClick = [this](ui::Control&) { vyber(); };
}

void cntsize::vyber() {
  ui::Form* f = form();
  std::string mode = "V";
  auto skl = xb::propertyObject(f, "Skl");
  // "V" limits the picker to variants in stock. It gives way to "P" on a receipt, on an order, or
  // when the engine's stock check is explicitly false; a value that is not logical keeps "V".
  Value kontrola = xb::propertyValue(skl, "lkontrolastavu");
  if (hostText(*this, "prvyd") == "P" || [&] { Value o = xb::propertyValue(f, "lobjed"); return o.kind() == xb::Kind::Logical && o.asBool(); }() ||
      (kontrola.kind() == xb::Kind::Logical && !kontrola.asBool()))
    mode = "P";
  ui::doForm("s_kluce", {Value::character("skv"), Value::character(mode)});
  if (riadok()) {
    ukazsumu(*this);
    ui::keyboard().type("{TAB}");
  }
}

void cntsize::LostFocus() {
  ui::Container::LostFocus();
  Text1.Refresh();
  const std::string t = Text1.Value.isText() ? xb::alltrim(Text1.Value.str()) : std::string();
  // Leaving the cell without a chosen variant opens the picker. The refresh comes first so that
  // the test sees the line's present text.
  if (t.empty() || t == "nie je") vyber();
}

// --- lists ----------------------------------------------------------------------------------

bool cbomj::Init() {
  // The units come from the row `druh_skl` stands on, so it must already be on the item. With no
  // second unit there is nothing to choose and the list is disabled, which also makes `vyber`
  // refuse.
  if (xb::Cursor* d = xb::session().cursor("druh_skl"); d && !d->eof()) {
    Clear();
    RowSourceType = 1;
    const std::string mj = xb::alltrim(poleText(*d, "mer_jed")), mj2 = xb::alltrim(poleText(*d, "mer_jed2"));
    AddItem(mj);
    if (!mj2.empty()) AddItem(mj2);
    Enabled = !mj2.empty();
  }
  return ui::cbocombobox::Init();
}

void cbomj::vyber(int row) {
  if (row < 1 || row > ListCount() || !Enabled) return;
  // The form's session must be entered before `riadok()`, which looks the cursor up in the current
  // session.
  ui::FormSession in(form());
  setListIndex(row);
  xb::Cursor* c = riadok();
  if (c && !c->eof() && c->fieldIndex("mer_jed") >= 0) c->replace("mer_jed", Value::character(List(row, 1)));
  if (ui::Form* f = form()) f->refreshBound();
}

namespace {
template <class F>
void farby(F&& f) {
  xb::Cursor* c = otvorTabulku("s_velfar");
  if (!c) return;
  // The walk leaves the table on its last record; the previous position is not restored.
  for (uint32_t r = 1; r <= c->reccount(); ++r) {
    c->go(r);
    if (!c->deleted()) f(*c);
  }
}
std::string cislo(xb::Cursor& c) { return xb::alltrim(xb::str(c.get("id_color").toDouble(), 10, 0)); }
}  // namespace

bool cbovelk::Init() {
  Clear();
  ColumnCount = 2;
  BoundColumn = 2;
  AddItem("-----");
  AddListItem("   ", 1, 2);
  setValue(Value::character("   "));
  return ui::cbocombobox::Init();
}

bool cbofarba::Init() {
  Clear();
  // The empty first entry belongs to the "N" row, so list row 2, the first colour, has its picture
  // at index 1.
  obrazky = {""};
  AddItem("N");
  farby([this](xb::Cursor& c) {
    AddItem(cislo(c));
    obrazky.push_back(xb::alltrim(poleText(c, "obr")));
  });
  return ui::cbocombobox::Init();
}

cntkluc::cntkluc() : Cbovel(add<ui::cbocombobox>("Cbovel")), Cbofarba(add<ui::cbocombobox>("Cbofarba")) {}

bool cntkluc::Init() {
  Cbofarba.Clear();
  Cbofarba.ColumnCount = 2;
  Cbofarba.BoundColumn = 2;
  obrazky.clear();
  int row = 0;
  farby([&](xb::Cursor& c) {
    Cbofarba.AddItem(xb::alltrim(poleText(c, "nazov")));
    // The name is shown and the number in column 2 is the bound value. `row` grows with each added
    // item to address the same row.
    Cbofarba.AddListItem(cislo(c), ++row, 2);
    obrazky.push_back(xb::alltrim(poleText(c, "obr")));
  });
  return ui::Container::Init();
}

XB_DEFINE_CLASS(txtcena, ui::txttextbox, b) { b.prop("lnumeric", &txtcena::lnumeric); }
XB_DEFINE_CLASS(txtmnbal, ui::txttextbox, b) {
  b.prop("copocita", &txtmnbal::copocita).prop("lzakazprepoctu", &txtmnbal::lzakazprepoctu);
}
XB_DEFINE_CLASS(txtkluc, ui::txttextbox, b) {}
XB_DEFINE_CLASS(cntsize, ui::Container, b) { b.prop("fontsize", &cntsize::fontsize); }
XB_DEFINE_CLASS(cbomj, ui::cbocombobox, b) {}
XB_DEFINE_CLASS(cbovelk, ui::cbocombobox, b) {}
XB_DEFINE_CLASS(cbofarba, ui::cbocombobox, b) {}
XB_DEFINE_CLASS(cntkluc, ui::Container, b) {}

void registerGridCells() {
  // `txtcena` stands for the whole batch: once it is registered, a repeated call does nothing.
  if (xb::classRegistered("txtcena")) return;
  xb::registerClass<txtcena>("txtcena");
  xb::registerClass<txtmnbal>("txtmnbal");
  xb::registerClass<txtkluc>("txtkluc");
  xb::registerClass<cntsize>("cntsize");
  xb::registerClass<cbomj>("cbomj");
  xb::registerClass<cbovelk>("cbovelk");
  xb::registerClass<cbofarba>("cbofarba");
  xb::registerClass<cntkluc>("cntkluc");
  xb::registerClass<vskladu>("vskladu");
  xb::registerClass<vkasy>("vkasy");
  xb::registerClass<vobratu>("vobratu");
  xb::registerClass<vyb_zozskl>("vyb_zozskl");
  xb::registerClass<vyb_zozskup>("vyb_zozskup");
  xb::registerClass<vyb_eshskup>("vyb_eshskup");
  xb::registerClass<vyb_location>("vyb_location");
  xb::registerClass<vyb_druhobr>("vyb_druhobr");
}

}  // namespace trav

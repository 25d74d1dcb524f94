/*
 * Shows one amount of a document form in large digits and opens a breakdown of it on a click. An
 * amount arrives through `n_zobraz_assign`, which refreshes the stored totals from the host form,
 * picks one by the kind code and writes it to the boxes; a source expression, when set, bypasses
 * the totals. The stored totals are shared state: the host's totals may write them directly, and
 * the click handler passes them to the breakdown form. That form derives its sums in `take` and
 * copies them to its boxes in `Init`.
 */
#include "stockui/display.h"
#include "stockui/otvucty.h"
#include "stockui/prodkeys.h"
#include "stockui/webbrowser.h"
#include "stockui/farby.h"
#include "stockui/touchkeys.h"

#include "stockui/gridcells.h"
#include "stockui/listforms.h"

#include <cmath>

#include "xbase/data/session.h"
#include "xbase/expr/expr.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// Also the value `lookOfCaption` compares with: this text gets the normal colours, any other the
// inverted ones.
const char* const kPay = "k úhrade";

// A number member of the host, when it has one.
bool hostNumber(ui::Form* host, const char* name, double& out) {
  // On false `out` is left untouched, so a member missing on the host keeps the display's own
  // figure.
  if (!host || !host->hasProperty(name, 'N')) return false;
  out = host->get(name).toDouble();
  return true;
}

}  // namespace

// The child references are bound in the order the header declares them, so a new child belongs at
// the same place in both lists.
display::display()
    : Shpodklad(add<ui::Shape>("Shpodklad")),
      Text(add<ui::txtnoedit>("Text")),
      Texttien(add<ui::txtnoedit>("Texttien")),
      Lbldph(add<ui::lbllabel>("Lbldph")),
      Lblco(add<ui::lbllabel>("Lblco")),
      Txtfull(add<ui::txtnoedit>("Txtfull")) {
  Width = 300;
  Height = 60;
  Shpodklad.Width = Width;
  Shpodklad.Height = Height;
  Shpodklad.FillStyle = 0;
  Shpodklad.FillColor = nfarpod;
  for (ui::txtnoedit* t : {&Text, &Texttien}) {
    t->InputMask = "99999999.99";
    t->setValue(Value::number(0));
    t->Width = Width;
    t->Height = Height;
  }
  Texttien.Visible = false;
  Text.ForeColor = nfarba;
  Text.BackColor = nfarpod;
  Lbldph.Caption = "s DPH";
  Lbldph.Visible = false;
  Lblco.Caption = "celkom";
  Lblco.Top = 2;
  Lblco.Left = 4;
  Lblco.Width = 80;
  Lblco.ForeColor = nfarba;
  Lblco.BackColor = nfarpod;
  Txtfull.InputMask = "999999.99";
  Txtfull.setValue(Value::number(0));
  // Measured from the size set above: the box starts at 300 - 90 = 210 and ends 5 pixels before
  // the right edge. Later changes of Width or Height do not move it.
  Txtfull.Top = Height - 20;
  Txtfull.Left = Width - 90;
  Txtfull.Width = 85;
  Txtfull.Height = 18;
  // A click on any member is a click on the display.
  for (ui::Control* c : std::initializer_list<ui::Control*>{&Shpodklad, &Text, &Texttien, &Lbldph, &Lblco, &Txtfull})
    c->onClick = [this](ui::Control&) { Click(); };
}

// Case and outer blanks of the code do not matter. An empty result tells the caller to leave the
// caption alone. "DD" has no entry here because both callers replace it with the currency in
// `cmena`.
std::string display::kindCaption(const std::string& code, bool atStart) {
  const std::string c = xb::upper(xb::alltrim(code));
  if (c == "SD") return "s DPH";
  if (c == "BD") return "bez DPH";
  if (c == "ZL") return "Zľava";
  if (c == "VA") return "Váha";
  if (c == "VB") return "Váha brutto";
  if (c == "BA") return "Balení";
  if (c == "M3") return atStart ? "" : "m3";
  return "";
}

bool display::Init() {
  // The background variable is looked at just when the foreground one is numeric, so a background
  // alone changes nothing.
  if (xb::vars().type("s_fadiff") == 'N') {
    nfarba_assign(int(xb::vars().get("s_fadiff").toDouble()));
    if (xb::vars().type("s_fadifb") == 'N') nfarpod_assign(int(xb::vars().get("s_fadifb").toDouble()));
  }
  std::string cap = xb::upper(xb::alltrim(ccozobraz)) == "DD" ? cmena : kindCaption(ccozobraz, true);
  if (!cap.empty()) Lbldph.Caption = cap;
  // Set after the first caption is chosen: a code "M3" present at start leaves the caption as it
  // was, while assigning "M3" later shows "m3".
  started_ = true;
  return Container::Init();
}

// `out` is written on success alone. An empty source, a failing evaluation and a result that is
// not numeric all come back as false, so a caller can keep what it shows.
bool display::sourceValue(double& out) {
  const std::string src = xb::alltrim(czdroj);
  if (src.empty()) return false;
  try {
    Value v;
    // A member path of the host form ("thisform.Skl.ncelkbal").
    if (xb::lower(src).rfind("thisform.", 0) == 0) {
      std::shared_ptr<xb::Object> o = form() ? form()->shared_from_this() : nullptr;
      // Drops the nine characters of "thisform.". For "Skl.ncelkbal" the first pass moves `o` to
      // the member object Skl and the second reads ncelkbal from it. A step that yields no object
      // ends the loop with `v` still unset.
      std::string rest = src.substr(9);
      while (o) {
        size_t dot = rest.find('.');
        if (dot == std::string::npos) {
          v = xb::propertyValue(o, rest);
          break;
        }
        o = xb::propertyObject(o, rest.substr(0, dot));
        rest = rest.substr(dot + 1);
      }
    } else {
      ui::FormSession in(form());
      xb::DataScope scope;
      v = xb::expr::evaluate(src, scope);
    }
    if (!v.isNumeric()) return false;
    out = v.toDouble();
    return true;
  } catch (const std::exception&) {
    // The expression is free text, so an error in it must not break the painting of the form.
    return false;
  }
}

// The shadow box repeats the big number, so both have to change together.
void display::showOn(double v) {
  Text.setValue(Value::number(v));
  Texttien.setValue(Value::number(v));
}

void display::n_zobraz_assign(double v) {
  n_zobraz = v;
  // With a source the passed amount is stored but not shown, and the totals of the host are not
  // read. When the source gives no number the boxes keep their former content.
  if (double s = 0; !xb::alltrim(czdroj).empty()) {
    if (sourceValue(s)) showOn(s);
    return;
  }
  ui::Form* host = form();
  double x = 0;
  if (hostNumber(host, "ncprcena", x)) nbdph = x;
  // Has to run before the choice below, because "SD" shows `nsdph`. When `naNsdph` is set, the
  // figure shown is whatever that hook stored.
  nsdph_assign(Value::number(v));
  if (hostNumber(host, "nczlava", x)) nzlava = x;
  // `n_cena0` stands for the whole group: on a host without it the other four are not looked up,
  // and bases and VAT written directly into the display stay valid.
  if (hostNumber(host, "n_cena0", x)) {
    nzdph0 = x;
    if (hostNumber(host, "n_cena1", x)) nzdph1 = x;
    if (hostNumber(host, "n_cena2", x)) nzdph2 = x;
    if (hostNumber(host, "n_dan1", x)) nddph1 = x;
    if (hostNumber(host, "n_dan2", x)) nddph2 = x;
  }
  // The totals above are already up to date here, so a blocked display freezes its boxes while a
  // click still passes the new figures to the breakdown.
  if (lblokzobr) return;
  const std::string c = xb::upper(xb::alltrim(ccozobraz));
  // Start value for codes that match no branch, such as "VA" without a source: the number on
  // screen stays.
  double shown = Text.Value.isNumeric() ? Text.Value.toDouble() : 0;
  if (c == "SD") shown = nsdph;
  else if (c == "BD") shown = nbdph;
  else if (c == "DD") shown = ndev;
  else if (c == "ZL") shown = nzlava;
  else if (c == "Z0") shown = nzdph0;
  else if (c == "Z1") shown = nzdph1;
  else if (c == "Z2") shown = nzdph2;
  else if (c == "D1") shown = nddph1;
  else if (c == "D2") shown = nddph2;
  Text.setValue(Value::number(shown));
  Txtfull.setValue(Value::number(n_zobrnozaok));
  // Copied from the big box after its assignment, so the two cannot differ.
  Texttien.setValue(Text.Value);
  // Puts the payment caption back after another text was shown. While `ctext` still has its
  // initial value the test fails and the caption remains "celkom".
  if (ctext != kPay) ctext_assign(kPay);
}

// The hook replaces the storing altogether; it gets the value unchecked, whatever its type.
// Without a hook a value that is not numeric is ignored.
void display::nsdph_assign(const Value& v) {
  if (naNsdph) {
    naNsdph(v);
  } else if (v.isNumeric()) {
    nsdph = v.toDouble();
  }
}

void display::ccozobraz_assign(const std::string& v) {
  ccozobraz = v;
  std::string cap = xb::upper(xb::alltrim(v)) == "DD" ? cmena : kindCaption(v, !started_);
  if (!cap.empty()) Lbldph.Caption = cap;
}

// Reads `ctext` and both colours, so those must be stored before the call, as the assignment hooks
// do.
void display::lookOfCaption() {
  if (ctext == kPay) {
    Lblco.BackColor = nfarpod;
    Lblco.ForeColor = nfarba;
  } else {
    // Another amount with its own text: the caption drawn inverted.
    Lblco.BackColor = nfarba;
    Lblco.ForeColor = nfarpod;
  }
}

void display::ctext_assign(const std::string& v) {
  ctext = v;
  // From here on colour changes go through `lookOfCaption`, which may swap the two colours,
  // instead of straight to the label.
  captionTaken_ = true;
  Lblco.Caption = v;
  lookOfCaption();
}

void display::nfarba_assign(int v) {
  nfarba = v;
  Text.ForeColor = v;
  if (captionTaken_) lookOfCaption();
  else Lblco.ForeColor = v;
}

void display::nfarpod_assign(int v) {
  nfarpod = v;
  // The backing shape and the big box share one background, so both follow the change.
  Shpodklad.FillColor = v;
  Text.BackColor = v;
  if (captionTaken_) lookOfCaption();
  else Lblco.BackColor = v;
}

void display::Refresh() {
  // Recomputes a display that has a source. Without one `sourceValue` is false and the amount
  // stays as last assigned. The source is evaluated once here and again inside `n_zobraz_assign`.
  if (double s = 0; sourceValue(s)) n_zobraz_assign(s);
  Container::Refresh();
}

void display::Click() {
  ui::Control::Click();
  std::shared_ptr<xb::Object> o;
  try {
    // Created by its registered name, not by type, so the name decides which form opens.
    o = xb::createObject("s_dispdet");
  } catch (const xb::Error&) {
    return;
  }
  auto det = std::dynamic_pointer_cast<display_det>(o);
  // Null when the name stands for a class not derived from `display_det`, which `take` could not
  // fill.
  if (!det) return;
  // The totals are handed over before the form is shown. The order of the arguments matters, since
  // all nine are plain doubles and a swap would compile.
  det->take(nzdph1, nddph1, nzdph2, nddph2, nzdph0, nzdphtp, nzlava, nzaokrozd, neur);
  det->ShowModal();
}

std::string rateCaption(double rate) {
  return "DPH " + xb::padl(xb::alltrim(xb::str(rate, 2, 0)), 2) + "%";
}

display_det::display_det()
    : Lblzaklad(add<ui::lbllabel>("Lblzaklad")),
      Lbldan(add<ui::lbllabel>("Lbldan")),
      Lbldph1(add<ui::lbllabel>("Lbldph1")),
      Lbldph2(add<ui::lbllabel>("Lbldph2")),
      Lbldph0(add<ui::lbllabel>("Lbldph0")),
      Lbltp(add<ui::lbllabel>("Lbltp")),
      Lblcelkom(add<ui::lbllabel>("Lblcelkom")),
      Lblzlava(add<ui::lbllabel>("Lblzlava")),
      Lblzaok(add<ui::lbllabel>("Lblzaok")),
      Lblcelksdph(add<ui::lbllabel>("Lblcelksdph")),
      Lbleur(add<ui::lbllabel>("Lbleur")),
      Lblkurz(add<ui::lbllabel>("Lblkurz")),
      Txtzdph1(add<ui::txtnoedit>("Txtzdph1")),
      Txtddph1(add<ui::txtnoedit>("Txtddph1")),
      Txtzdph2(add<ui::txtnoedit>("Txtzdph2")),
      Txtddph2(add<ui::txtnoedit>("Txtddph2")),
      Txtzdph0(add<ui::txtnoedit>("Txtzdph0")),
      Txtzdphtp(add<ui::txtnoedit>("Txtzdphtp")),
      Txtcbdph(add<ui::txtnoedit>("Txtcbdph")),
      Txtcdph(add<ui::txtnoedit>("Txtcdph")),
      Txtzlava(add<ui::txtnoedit>("Txtzlava")),
      Txtzaok(add<ui::txtnoedit>("Txtzaok")),
      Txtcsdph(add<ui::txtnoedit>("Txtcsdph")),
      Txteur(add<ui::txtnoedit>("Txteur")),
      Cmdx(add<ui::cmdcommandbutton>("Cmdx")),
      Cmdzavriet(add<ui::cmdcommandbutton>("Cmdzavriet")) {
  Caption = "";
  WindowType = 1;
  AutoCenter = true;
  BorderStyle = 0;
  Width = 330;
  Height = 250;
  Lblzaklad.Caption = "základ dane";
  Lbldan.Caption = "daň";
  Lblzaklad.Left = 130, Lbldan.Left = 230;
  Lblzaklad.Width = Lbldan.Width = 90;
  struct RowOf {
    ui::lbllabel* label;
    ui::txtnoedit* base;
    ui::txtnoedit* vat;
  };
  // A null pointer marks a column the row does not use: the 0% row has a base but no VAT box, the
  // rounding row just a box in the VAT column.
  const RowOf rows[] = {{&Lbldph1, &Txtzdph1, &Txtddph1}, {&Lbldph2, &Txtzdph2, &Txtddph2},
                        {&Lbldph0, &Txtzdph0, nullptr},   {&Lbltp, &Txtzdphtp, nullptr},
                        {&Lblcelkom, &Txtcbdph, &Txtcdph}, {&Lblzlava, &Txtzlava, nullptr},
                        {&Lblzaok, nullptr, &Txtzaok},     {&Lblcelksdph, &Txtcsdph, nullptr},
                        {&Lbleur, &Txteur, nullptr}};
  // Nine rows of 22 pixels take `top` from 22 to 220, so the close button, placed from the same
  // variable, lands at 224. A new row moves it down by itself.
  int top = 22;
  for (const RowOf& r : rows) {
    r.label->Top = top;
    r.label->Left = 8;
    r.label->Width = 120;
    for (ui::txtnoedit* t : {r.base, r.vat}) {
      if (!t) continue;
      t->Top = top;
      t->Left = t == r.base ? 130 : 230;
      t->Width = 95;
      t->Height = 20;
      t->InputMask = "999999999.99";
    }
    top += 22;
  }
  // These two narrower masks must follow the loop, which gives each box the common one.
  Txtddph1.InputMask = "99999999.99";
  Txtzaok.InputMask = "999999.99";
  Lbldph0.Caption = "DPH  0%";
  Lbltp.Caption = "TP";
  Lblcelkom.Caption = "Celkom";
  Lblzlava.Caption = "Zľava";
  Lblzaok.Caption = "Halierové vyrovnanie";
  Lblcelksdph.Caption = "Celkom s DPH";
  Lbleur.Caption = "Celkom  (EUR)";
  Lblkurz.Caption = "1 EUR=30.126 SKK";
  // The euro row still takes its place in the layout, although it is hidden.
  Lbleur.Visible = Txteur.Visible = Lblkurz.Visible = false;
  Cmdx.Caption = " X";
  Cmdx.Left = Width - 30, Cmdx.Width = 26;
  Cmdzavriet.Caption = "Zavrieť";
  Cmdzavriet.Default = Cmdzavriet.Cancel = true;
  Cmdzavriet.Top = top + 4, Cmdzavriet.Left = 120, Cmdzavriet.Width = 90;
  Cmdx.onClick = [this](ui::Control&) { Release(); };
  Cmdzavriet.onClick = [this](ui::Control&) { Release(); };
}

void display_det::take(double z1, double d1, double z2, double d2, double z0, double ztp, double zl, double zaok,
                       double) {
  zdph1 = z1, ddph1 = d1, zdph2 = z2, ddph2 = d2, zdph0 = z0, zdphtp = ztp, zlava = zl, nzaokrozd = zaok;
  // Bases 100, 50 and 10 give 160 without VAT; VAT of 20 and 5 gives 25; with a rounding of 0.02
  // the total is 185.02. The discount is kept for display and does not enter the sums.
  cbdph = zdph1 + zdph2 + zdph0 + zdphtp;
  cdph = ddph1 + ddph2;
  csdph = cbdph + cdph + nzaokrozd;
}

bool display_det::Init() {
  // The captions come from the current settings, not from the document; a missing setting counts
  // as 0 and reads "DPH  0%".
  Lbldph1.Caption = rateCaption(xb::setting<double>("dph1", 0));
  Lbldph2.Caption = rateCaption(xb::setting<double>("dph2", 0));
  // The figures are copied at this moment; a later change of the fields does not reach the boxes.
  const std::pair<ui::txtnoedit*, double> values[] = {
      {&Txtzdph1, zdph1}, {&Txtddph1, ddph1}, {&Txtzdph2, zdph2}, {&Txtddph2, ddph2}, {&Txtzdph0, zdph0},
      {&Txtzdphtp, zdphtp}, {&Txtcbdph, cbdph}, {&Txtcdph, cdph}, {&Txtzlava, zlava}, {&Txtzaok, nzaokrozd},
      {&Txtcsdph, csdph}};
  for (const auto& [box, v] : values) box->setValue(Value::number(v));
  return Form::Init();
}

XB_DEFINE_CLASS(display, ui::Container, b) {
  b.prop("n_zobraz", &display::n_zobraz).prop("ccozobraz", &display::ccozobraz).prop("ctext", &display::ctext);
  b.prop("czdroj", &display::czdroj).prop("lblokzobr", &display::lblokzobr);
  b.prop("nsdph", &display::nsdph).prop("nbdph", &display::nbdph).prop("nzlava", &display::nzlava);
  b.prop("ndev", &display::ndev).prop("nzdph0", &display::nzdph0).prop("nzdph1", &display::nzdph1);
  b.prop("nzdph2", &display::nzdph2).prop("nddph1", &display::nddph1).prop("nddph2", &display::nddph2);
  b.prop("nzdphtp", &display::nzdphtp).prop("nzaokrozd", &display::nzaokrozd).prop("neur", &display::neur);
  b.prop("n_zobrnozaok", &display::n_zobrnozaok).prop("cmena", &display::cmena);
  b.prop("nfarba", &display::nfarba).prop("nfarpod", &display::nfarpod);
  b.prop("nzdph3", &display::nzdph3).prop("nddph3", &display::nddph3).prop("nvkurz", &display::nvkurz);
  b.prop("ccapt", &display::ccapt);
  // These wrappers drop a missing argument or one of the wrong type without an error and still
  // answer true.
  b.method("n_zobraz_assign", [](display& d, std::vector<Value>& a) {
    if (!a.empty() && a[0].isNumeric()) d.n_zobraz_assign(a[0].toDouble());
    return Value::logical(true);
  });
  b.method("ccozobraz_assign", [](display& d, std::vector<Value>& a) {
    if (!a.empty() && a[0].kind() == xb::Kind::Character) d.ccozobraz_assign(a[0].str());
    return Value::logical(true);
  });
  b.method("ctext_assign", [](display& d, std::vector<Value>& a) {
    if (!a.empty() && a[0].kind() == xb::Kind::Character) d.ctext_assign(a[0].str());
    return Value::logical(true);
  });
  b.method("nfarba_assign", [](display& d, std::vector<Value>& a) {
    if (!a.empty() && a[0].isNumeric()) d.nfarba_assign(int(a[0].toDouble()));
    return Value::logical(true);
  });
  b.method("nfarpod_assign", [](display& d, std::vector<Value>& a) {
    if (!a.empty() && a[0].isNumeric()) d.nfarpod_assign(int(a[0].toDouble()));
    return Value::logical(true);
  });
}

XB_DEFINE_CLASS(display_det, ui::Form, b) {
  b.prop("zdph1", &display_det::zdph1).prop("ddph1", &display_det::ddph1).prop("zdph2", &display_det::zdph2);
  b.prop("ddph2", &display_det::ddph2).prop("zdph0", &display_det::zdph0).prop("zdphtp", &display_det::zdphtp);
  b.prop("zlava", &display_det::zlava).prop("nzaokrozd", &display_det::nzaokrozd);
  b.prop("cbdph", &display_det::cbdph).prop("cdph", &display_det::cdph).prop("csdph", &display_det::csdph);
}

void registerStockUi() {
  registerOtvUcty();
  registerTouchKeys();
  registerProdKeys();
  registerWebBrowser();
  registerFarby();
  ui::registerClasses();
  ui::registerHlavna();
  registerGridCells();
  registerListForms();
  // Guards just the classes below; the calls above are made each time this function runs.
  if (xb::classRegistered("display")) return;
  xb::registerClass<display>("display");
  xb::registerClass<display_det>("display_det");
  // The second name for the breakdown form is the one `display::Click` asks for.
  xb::registerClass<display_det>("s_dispdet");
}

}  // namespace trav

/*
 * Builds two small controls over the current row of `skv` and carries out their clicks. The first
 * passes arguments to servexp depending on the row's `rez1`, `lreg` and `rozvoz`, then refreshes
 * the form. The second chooses a form by its `cco` value, may store the returned text in `ir_sym`
 * and has the host recompute its totals. The handlers reach the row through skv(), so without a
 * current row no program starts and the line is not written.
 */
#include "service/ui/partreg.h"

#include "ui/model/form.h"
#include "ui/model/vybhodfilter.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"

namespace trav {

using xb::Value;

namespace {

// Null also when the cursor stands past its last row, so one check covers both cases.
xb::Cursor* skv() {
  xb::Cursor* c = xb::session().cursor("skv");
  return c && !c->eof() ? c : nullptr;
}

// The form shows what the program wrote into the line; a control on no
// form refreshes itself.
void refreshForm(ui::Control& c) {
  if (ui::Form* f = c.form())
    f->Refresh();
  else
    c.Refresh();
}

}  // namespace

partreg::partreg()
    : Text1(add<ui::txttextbox>("Text1")),
      Cmdcommandbutton1(add<ui::cmdcommandbutton>("Cmdcommandbutton1")),
      Cmdcommandbutton2(add<ui::cmdcommandbutton>("Cmdcommandbutton2")) {
  Width = 130, Height = 24;
  BackColor = ui::rgb(240, 240, 240);
  Text1.ControlSource = "skv.rez1";
  Text1.ReadOnly = true;
  Text1.ledit = false;
  Text1.Width = 40;
  Cmdcommandbutton1.Caption = "reg";
  Cmdcommandbutton1.Left = 42, Cmdcommandbutton1.Width = 42, Cmdcommandbutton1.Height = 24;
  Cmdcommandbutton2.Caption = "rma";
  Cmdcommandbutton2.Left = 86, Cmdcommandbutton2.Width = 42, Cmdcommandbutton2.Height = 24;
  Cmdcommandbutton1.onClick = [this](Control&) { reg(); };
  Cmdcommandbutton2.onClick = [this](Control&) { rma(); };
}

void partreg::reg() {
  if (xb::Cursor* c = skv(); c && !xb::alltrim(c->get("rez1").str()).empty()) {
    // With `rez1` "A1", an unset `lreg` registers the part. A set `lreg` with a blank `rozvoz`
    // repeats the call with "REM", and a filled `rozvoz` starts nothing.
    if (!c->get("lreg").asBool())
      servexp({"EXPDIR3CS", "registerPartConsumption"});
    else if (xb::alltrim(c->get("rozvoz").str()).empty())
      servexp({"EXPDIR3CS", "registerPartConsumption", "REM"});
  }
  Text1.Refresh();
  refreshForm(*this);
}

void partreg::rma() {
  // Depends on `lreg` alone; unlike in reg(), a blank `rez1` does not stop it.
  if (xb::Cursor* c = skv(); c && c->get("lreg").asBool()) servexp({"EXPDIR3CS", "ReturnRegistrationWebService"});
  refreshForm(*this);
}

irisst::irisst() : Text1(add<ui::txttextbox>("Text1")), Cmdiris(add<ui::cmdcommandbutton>("Cmdiris")) {
  Width = 110, Height = 24;
  BackColor = ui::rgb(240, 240, 240);
  Text1.ControlSource = "skv.dira_text";
  Text1.ReadOnly = true;
  Text1.ledit = false;
  Text1.Width = 84;
  Cmdiris.Caption = "...";
  Cmdiris.Left = 86, Cmdiris.Width = 24, Cmdiris.Height = 24;
  Cmdiris.onClick = [this](Control&) { klik(); };
}

void irisst::setCco(const std::string& v) {
  cco_ = v;
  // Case and outer blanks are ignored in the comparison, while cco() returns the text as it was
  // set.
  Text1.ControlSource = xb::upper(xb::alltrim(v)) == "TECH" ? "skv.id_technik" : "skv.dira_text";
  Text1.Refresh();
}

void irisst::klik() {
  servis_host* h = hostOf(*this, host);
  const std::string co = xb::upper(xb::alltrim(cco_));
  Value back;
  bool bringsBack = false;
  auto symptom = [] {
    xb::Cursor* c = skv();
    return Value::character(c ? c->get("ir_sym").str() : std::string());
  };
  if (co.find("IR") != std::string::npos) {
    // A three-character value hands over its last character, so "IRW" gives "W"; other lengths,
    // such as the default "DIRA", give a blank.
    h->setCcodeiris(co.size() == 3 ? co.substr(2, 1) : " ");
    // A host without this flag leaves the control's own value in force.
    if (auto k = h->lkontiris()) lkontiris = *k;
    ui::openNamedForm("v_dira", {Value::character(""), Value::logical(lkontiris), Value::character(h->ccodeiris())});
  } else if (co == "TECH" || co == "SEB" || co == "MCL") {
    ui::openNamedForm(co == "TECH" ? "v_idtech" : co == "SEB" ? "v_sebzavady" : "v_mczavady");
  } else if (co == "ETA") {
    back = ui::openNamedForm("v_etazavady", {symptom()});
    bringsBack = true;
  } else if (co == "DLI") {
    back = ui::openNamedForm("v_dapzavady", {symptom(), Value::character("DL")});
    bringsBack = true;
  }
  // The row is looked up again after the form call instead of being held across it. ksuma() runs
  // for a current line even when no form matched.
  if (xb::Cursor* c = skv()) {
    if (bringsBack && back.isText()) c->replace("ir_sym", back);
    h->ksuma();
  }
  Text1.Refresh();
}

XB_DEFINE_CLASS(partreg, ui::Container, b) {}
XB_DEFINE_CLASS(irisst, ui::Container, b) {
  // A value that is not text becomes an empty `cco`, which shows `dira_text` and opens no form on
  // a click.
  b.prop(
      "cco", [](const irisst& o) { return Value::character(o.cco()); },
      [](irisst& o, const Value& v) { o.setCco(v.isText() ? v.str() : std::string()); });
  b.prop("lkontiris", &irisst::lkontiris);
}

}  // namespace trav

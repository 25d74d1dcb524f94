/*
 * Identifies a cash register by serial number or DKP on the current order. Leaving either field
 * runs `najdi`, which gathers matching registers into the cursor `_aktkasa`; `zapisudajov` then
 * fills in the other field and lets the host complete its data. The two lookup handlers close that
 * cursor when done, so it lives for one lookup only. `Valid` separately insists that both fields
 * are filled.
 */
#include "service/ui/fiserp.h"

#include <filesystem>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "ui/model/form.h"
#include "ui/model/vybhodfilter.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace trav {

using xb::Value;

namespace {

std::string textOf(const Value& v) { return v.isText() ? v.str() : std::string(); }

// Removes spaces only, not tabs; a text of nothing but spaces becomes empty.
std::string ltrim(const std::string& s) {
  size_t i = s.find_first_not_of(' ');
  return i == std::string::npos ? std::string() : s.substr(i);
}

}  // namespace

fiserp::fiserp()
    : lblvyr_cislo(add<ui::lbllabel>("lblvyr_cislo")),
      txtvyr_cislo(add<ui::txttextbox>("txtvyr_cislo")),
      lbldkp(add<ui::lbllabel>("lbldkp")),
      txtdkp(add<ui::txttextbox>("txtdkp")),
      cmdkasa(add<ui::cmdcommandbutton>("cmdkasa")) {
  Width = 420, Height = 28;
  BackColor = ui::rgb(240, 240, 240);
  lblvyr_cislo.Caption = "Výr. číslo";
  lblvyr_cislo.Left = 0, lblvyr_cislo.Top = 6, lblvyr_cislo.Width = 62;
  lblvyr_cislo.BackColor = BackColor;
  txtvyr_cislo.Left = 64, txtvyr_cislo.Top = 2, txtvyr_cislo.Width = 130;
  txtvyr_cislo.Format = "!";
  txtvyr_cislo.ControlSource = "zakazka.vyr_cislo";
  lbldkp.Caption = "DKP";
  lbldkp.Left = 200, lbldkp.Top = 6, lbldkp.Width = 30;
  lbldkp.BackColor = BackColor;
  txtdkp.Left = 232, txtdkp.Top = 2, txtdkp.Width = 150;
  txtdkp.InputMask = std::string(17, '9');
  // The DKP is stored in the order's `imei` column.
  txtdkp.ControlSource = "zakazka.imei";
  cmdkasa.Caption = "!!!";
  cmdkasa.Picture = (std::filesystem::path("OBRAZKY") / "kasa1.bmp").string();
  cmdkasa.Left = 386, cmdkasa.Top = 1, cmdkasa.Width = 30, cmdkasa.Height = 26;
  cmdkasa.TabStop = false;
  // The button stays off until `zapisudajov` finds a register or `Refresh` sees a DKP.
  cmdkasa.Enabled = false;
  // Leaving a field is never refused, even when no register is found; missing values are caught in
  // `Valid`.
  txtvyr_cislo.onValid = [this](ui::Control&) {
    opustvyr();
    return true;
  };
  txtdkp.onValid = [this](ui::Control&) {
    opustdkp();
    return true;
  };
  cmdkasa.onClick = [this](ui::Control&) { detail(); };
}

// " ab/12;3 " becomes "AB123". Hyphens and inner spaces stay.
std::string fiserp::vycisti(const std::string& serial) {
  std::string out;
  for (char ch : xb::alltrim(serial))
    if (ch != ',' && ch != ';' && ch != '/' && ch != '*') out += ch;
  return xb::upper(out);
}

// Returns true only if at least one register matches. The result cursor may stay open either way,
// so callers check for it and close it. `column` becomes part of the statement text and must be a
// real column name, while the value travels as the parameter `chodnota`.
bool fiserp::najdi(const std::string& column, const std::string& value) {
  xb::DataSession& s = xb::session();
  if (s.used("_aktkasa")) s.closeAlias("_aktkasa");
  auto app = oapp();
  if (app && app->lsql) {
    if (!sqldotaz("_aktkasa", "SELECT * FROM part_kasy WHERE " + column + " = ?chodnota", Value::character(value)))
      return false;
  } else {
    if (!opendbf(Value::character("part_kasy"), Value::number(1), Value::logical(false), Value::character("ucet")))
      return false;
    xb::Cursor& src = s.need("part_kasy");
    std::vector<xb::FieldDef> fields = src.fields();
    std::vector<xb::Row> rows;
    // Without SQL the whole table is scanned; the trimmed column must equal the value exactly,
    // including case.
    for (src.goTop(); !src.eof(); src.skip(1))
      if (xb::alltrim(textOf(src.get(column))) == value) rows.push_back(src.scatterRow());
    xb::Cursor& out = s.createCursor("_aktkasa", fields);
    for (const auto& r : rows) out.appendRow(r);
    out.goTop();
  }
  xb::Cursor* k = s.cursor("_aktkasa");
  return k && k->reccount() > 0;
}

// `kind` names the field the user filled, so the other one is written: "VC" sets the DKP, anything
// else the serial number. Needs `_aktkasa` open; without it, or without an active register, the
// fields stay unchanged and the button is turned off.
void fiserp::zapisudajov(const std::string& kind) {
  xb::Cursor* k = xb::session().cursor("_aktkasa");
  bool found = false;
  if (k) {
    // Registers that were deregistered do not count.
    for (k->goTop(); !k->eof(); k->skip(1)) {
      const Value d = k->get("datodhlas");
      // An empty or null deregistration date means the register is still active. The loop stops
      // there, leaving the cursor on the row read below.
      if (xb::isEmpty(d) || d.isNull()) {
        found = true;
        break;
      }
    }
  }
  if (!found) {
    cmdkasa.Enabled = false;
    return;
  }
  if (kind == "VC")
    txtdkp.setValue(Value::character(xb::alltrim(textOf(k->get("dkp")))));
  else
    txtvyr_cislo.setValue(Value::character(xb::alltrim(textOf(k->get("vyr_cislo")))));
  cmdkasa.Enabled = true;
  xb::SelectGuard keep;
  // The host's `doplnudaje` runs with `_aktkasa` selected and standing on the register found.
  xb::session().select("_aktkasa");
  hostOf(*this, host)->doplnudaje();
}

void fiserp::opustvyr() {
  std::string v = ltrim(textOf(txtvyr_cislo.Value));
  servis_host* h = hostOf(*this, host);
  // Serial numbers are cleaned and looked up only while the host reports `lcipridaj`; otherwise
  // only leading spaces go.
  if (h->lcipridaj()) v = vycisti(v);
  if (v != textOf(txtvyr_cislo.Value)) txtvyr_cislo.setValue(Value::character(v));
  if (!h->lcipridaj() || v.empty()) return;
  xb::SelectGuard keep;
  if (najdi("vyr_cislo", v)) zapisudajov("VC");
  // Closed whether or not a register was found, since `najdi` can leave an empty cursor behind.
  if (xb::session().used("_aktkasa")) xb::session().closeAlias("_aktkasa");
}

// Unlike the serial number, the DKP is not cleaned of punctuation, but the search uses it trimmed
// on both sides.
void fiserp::opustdkp() {
  std::string v = ltrim(textOf(txtdkp.Value));
  if (v != textOf(txtdkp.Value)) txtdkp.setValue(Value::character(v));
  if (!hostOf(*this, host)->lcipridaj() || xb::alltrim(v).empty()) return;
  xb::SelectGuard keep;
  if (najdi("dkp", xb::alltrim(v))) zapisudajov("DKP");
  if (xb::session().used("_aktkasa")) xb::session().closeAlias("_aktkasa");
}

// The serial number is checked first, so only one message appears at a time; the base check runs
// once both are filled.
bool fiserp::Valid() {
  if (xb::alltrim(textOf(txtvyr_cislo.Value)).empty()) {
    xb::messageBox("Výrobné číslo zariadenia musí byť zadané !", xb::mb::IconStop, "Kontrola výrobného čísla");
    return false;
  }
  if (xb::alltrim(textOf(txtdkp.Value)).empty()) {
    xb::messageBox("DKP fiškálnej pokladnice musí byť zadané !", xb::mb::IconStop, "Kontrola DKP");
    return false;
  }
  return Container::Valid();
}

void fiserp::Refresh() {
  Container::Refresh();
  // A filled DKP is enough here; no lookup is made.
  cmdkasa.Enabled = !xb::alltrim(textOf(txtdkp.Value)).empty();
}

void fiserp::detail() {
  servis_host* h = hostOf(*this, host);
  // The host's `cklhodnota` is borrowed to hold the DKP while the form is opened, then gets its
  // former value back.
  const std::string kept = h->cklhodnota();
  h->setCklhodnota(xb::alltrim(textOf(txtdkp.Value)));
  ui::openNamedForm("v_kasadet", {Value::character("Y")});
  h->setCklhodnota(kept);
  // The host's own work area is selected again, provided it names one that is still open.
  if (const std::string a = xb::alltrim(h->calias()); !a.empty() && xb::session().used(a)) xb::session().select(a);
}

XB_DEFINE_CLASS(fiserp, ui::Container, b) {
  b.method("zapisudajov", [](fiserp& f, std::vector<Value>& a) {
    f.zapisudajov(a.empty() ? std::string() : textOf(a[0]));
    return Value::logical(true);
  });
}

}  // namespace trav

// The sales form's register functions: the dispatcher of the cash menu, the
// vouchers, the price level, the document discount and the assign methods
// that keep the total display and the posting button in step.
#include <cstdio>
#include <optional>

#include "frame/opendbf.h"
#include "sales/predaj_util.h"
#include "sales/sklpredaj.h"
#include "ui/model/registry.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"

namespace trav {

using namespace predaj;
using xb::Value;

// Opens no form: it logs the call in volania and answers with the preset odpoved. An accepted
// PLATI also writes vratit to the form, because hot_zmeny displays nvratit right after the call.
bool pokladna_dialogy::s_penprvyd(sklpredaj& form, const std::string& co) {
  volania.push_back("s_penprvyd " + co);
  if (odpoved && co == "PLATI") form.set("nvratit", Value::number(vratit));
  return odpoved;
}

bool pokladna_dialogy::s_platbakombi(sklpredaj& form, const std::string& co) {
  (void)form;
  volania.push_back("s_platbakombi " + co);
  return odpoved;
}

// Logs the call and stores the preset kurz in the kurzlist row of the given date. The column is
// named after the currency in lower case, so "USD" writes to usd.
void pokladna_dialogy::u_kurzad(const Value& datum, const std::string& mena) {
  volania.push_back("u_kurzad " + xb::dtos(datum.julian()) + " " + mena);
  xb::Cursor* k = xb::session().cursor("kurzlist");
  if (!k) return;
  // The loop stops on the row of that date or runs to end of file, which is the sign below that a
  // row must be added.
  for (k->goTop(); !k->eof(); k->skip())
    if (k->get("datum").julian() == datum.julian()) break;
  // A zero rate means there is nothing to store, so the test stands before the append and no empty
  // row is created.
  if (kurz == 0) return;
  if (k->eof()) {
    k->appendBlank();
    k->replace("datum", datum);
  }
  k->replace(xb::lower(mena), Value::number(kurz));
}

std::string pokladna_dialogy::e_zruszn(const std::string& faktura) {
  volania.push_back("e_zruszn " + faktura);
  // The digits are taken by the same code as in the form-based class, so both give the same
  // symbol.
  return pokladna_dialogy_formy().e_zruszn(faktura);
}

bool pokladna_dialogy_formy::s_penprvyd(sklpredaj&, const std::string& co) {
  // The code goes to the external form, and its result decides whether the caller continues with
  // the payment.
  return ui::resultTrue(vonkajsiformular("s_penprvyd", {Value::character(co)}));
}
bool pokladna_dialogy_formy::s_platbakombi(sklpredaj&, const std::string& co) {
  return ui::resultTrue(vonkajsiformular("s_platbakombi", {Value::character(co)}));
}
void pokladna_dialogy_formy::r_poksum(const std::string& kasa) { vonkajsiformular("r_poksum", {Value::character(kasa)}); }
void pokladna_dialogy_formy::s_ekasareg() { vonkajsiformular("s_ekasareg"); }
void pokladna_dialogy_formy::s_efoxreg() { vonkajsiformular("s_efoxreg"); }
void pokladna_dialogy_formy::u_nappok(const std::string& druh, const std::string& partner) {
  vonkajsiformular("u_nappok", {Value::character(druh), Value::character(partner)});
}
void pokladna_dialogy_formy::u_jnapvyp(const std::string& druh, const std::string& partner) {
  vonkajsiformular("u_jnapvyp", {Value::character(druh), Value::character(partner)});
}
void pokladna_dialogy_formy::u_napfak(const std::string& druh) { vonkajsiformular("u_napfak", {Value::character(druh)}); }
void pokladna_dialogy_formy::s_penfauhr() { vonkajsiformular("s_penfauhr"); }
double pokladna_dialogy_formy::s_zlavazad() {
  std::optional<Value> r = vonkajsiformular("s_zlavazad");
  // -1 stands for a missing or non-numeric result. It cannot be 0, because zadajzlavu accepts 0 as
  // a discount.
  return r && r->isNumeric() ? r->toDouble() : -1;
}
void pokladna_dialogy_formy::u_kurzad(const Value& datum, const std::string& mena) {
  vonkajsiformular("u_kurzad", {datum, Value::character(mena)});
}
void pokladna_dialogy_formy::e_tlfakt(bool lciznovu, bool druhy) {
  vonkajsiformular("e_tlfakt", {Value::logical(lciznovu), Value::logical(druhy)});
}
std::string pokladna_dialogy_formy::e_zruszn(const std::string& faktura) {
  // the variable symbol is the number's digits
  std::string v;
  // Digits keep their order and leading zeros because the result is text: "F12/0034" becomes
  // "120034". A number without digits gives an empty string.
  for (char ch : faktura)
    if (ch >= '0' && ch <= '9') v += ch;
  return v;
}
std::string pokladna_dialogy_formy::s_stolzad() {
  std::optional<Value> r = vonkajsiformular("s_stolzad");
  // A missing result or one that is not text comes back as an empty string.
  return r && r->isText() ? r->str() : std::string();
}
void pokladna_dialogy_formy::hot_touch(sklpredaj& form, const std::string& co) {
  // A touch form handles the payment in its own hot_touch method. A form without one gets a
  // message naming the code, so the key press does not pass silently.
  if (form.hasMethod("hot_touch")) {
    form.call("hot_touch", {Value::character(co)});
    return;
  }
  xb::messageBox("Dotykový formulár " + xb::alltrim(form.Name) + " nemá spracovanie platby \"" + co + "\".",
                 xb::mb::IconExclamation, xb::alltrim(form.Caption));
}

// Collects the deposits and withdrawals of one register from s_peniaze. It reads through a cursor
// of its own, so it does not depend on the alias or pointer of a copy already open.
zoznam_vkladov nacitajvklady(const std::string& kasa) {
  zoznam_vkladov z;
  z.titulok = "Vklady a výbery - pokladňa " + kasa;
  xb::UseOptions use;
  use.table = "s_peniaze";
  // The unique part keeps the alias from clashing with one in use; again and newArea below let the
  // table be opened a second time.
  use.alias = "_vkl" + xb::uniqueName().substr(4);
  use.newArea = true;
  use.exclusive = false;
  use.noUpdate = true;
  use.again = true;
  xb::DataSession& s = xb::session();
  const int area = s.selected();
  xb::Cursor& c = s.use(use);
  // The three readers tolerate a missing column, giving 0, false or an empty string, so tables
  // with fewer columns can still be listed.
  auto num = [&](const char* f) { return c.hasField(f) ? c.get(f).toDouble() : 0.0; };
  auto lg = [&](const char* f) { return c.hasField(f) && c.get(f).kind() == xb::Kind::Logical && c.get(f).asBool(); };
  auto txt = [&](const char* f) { return c.hasField(f) ? (c.get(f).isText() ? xb::alltrim(c.get(f).str()) : std::string()) : std::string(); };
  for (c.goTop(); !c.eof(); c.skip()) {
    // Deleted rows, rows flagged archiv or cikarta and rows of other registers are left out.
    // Register codes are compared trimmed on both sides.
    if (c.deleted() || lg("archiv") || lg("cikarta") || txt("kasa") != xb::alltrim(kasa)) continue;
    // A row with both amounts zero is neither a deposit nor a withdrawal.
    if (num("vklad") == 0 && num("vyber") == 0) continue;
    z.riadky.push_back({num("vklad"), num("vyber"), txt("username"), txt("ucel"), c.hasField("datcas") ? c.get("datcas") : Value()});
  }
  // The list is complete by now, so the private cursor is closed and the caller's work area
  // selected again.
  s.closeAlias(use.alias);
  s.select(area);
  return z;
}

void celkomnaexdisplej(double suma) {
  // The customer display is optional: without an object in oexdisp the function returns quietly.
  Value d = xb::vars().exists("oexdisp") ? xb::vars().get("oexdisp") : Value();
  if (d.kind() != xb::Kind::Object || !d.obj()) return;
  char r2[32];
  // The amount is right-aligned in 20 characters with two decimals, so 12.5 becomes fifteen spaces
  // and "12.50". snprintf cuts a longer text at the buffer's end instead of writing past it.
  std::snprintf(r2, sizeof r2, "%20.2f", suma);
  d.obj()->set("criadok1", Value::character("Celkom"));
  d.obj()->set("criadok2", Value::character(r2));
  std::vector<Value> a{Value::character("Celkom"), Value::character(r2)};
  // The two properties are set in any case; displaytext is called just on objects that have it.
  if (d.obj()->hasMethod("displaytext")) d.obj()->call("displaytext", a);
}

namespace {

// A touch form is recognised by "TOUCH" in its name, in any letter case, so renaming a form can
// change how its payments are routed.
bool dotykova(const sklpredaj& f) { return xb::upper(f.Name).find("TOUCH") != std::string::npos; }

}  // namespace

void sklpredaj::ukazvklady() {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  ui::doForm(kVkladyForm, {Value::character(ckasy)});
}

// Routes a code from the cash menu. The total goes to the customer display first, whatever the
// code. Codes with a branch of their own are tested before the general touch branch, so CELSUM or
// STATUS act the same on a touch form.
void sklpredaj::hot_zmeny(const std::string& co) {
  ui::FormSession in(this);
  celkomnaexdisplej(Display.nsdph);
  if (co == "CELSUM") {
    // The register of Stavhot is preferred; the form's own ckasy serves when there is none.
    Dialogy->r_poksum(Stavhot ? Stavhot->ckasy : ckasy);
  } else if (co == "DTRZBA") {
    if (Stavhot) {
      // The takings must be computed before ndtrzba is read for the display.
      Stavhot->dtrzba();
      Display.n_zobraz_assign(Stavhot->ndtrzba);
    }
    Display.ctext_assign(" Denná tržba ");
  } else if (co == "STAVHOT") {
    if (Stavhot) {
      Stavhot->zististav();
      Display.n_zobraz_assign(Stavhot->nstavhot);
    }
    Display.ctext_assign(" Stav v zásuvke ");
  } else if (co == "DVKLVYB") {
    ukazvklady();
  } else if (co == "KOMBI") {
    // A touch form handles the combined payment itself. Elsewhere cmdhot_click runs just when the
    // dialog was accepted.
    if (dotykova(*this))
      Dialogy->hot_touch(*this, co);
    else if (Dialogy->s_platbakombi(*this, co))
      cmdhot_click(Value::logical(true));
    // The amounts are cleared after a refused dialog too, and after cmdhot_click, so they do not
    // carry over to the next payment.
    nkarta = nsek = 0;
    nzaokrozd = 0;
  } else if (co == "STATUS") {
    if (lekasa)
      Dialogy->s_ekasareg();
    else
      Dialogy->s_efoxreg();
  } else if (dotykova(*this)) {
    Dialogy->hot_touch(*this, co);
  } else if (Dialogy->s_penprvyd(*this, co) && co == "PLATI") {
    // Every code left over opens the dialog, because its call stands first in the condition. The
    // change is shown just for an accepted PLATI; testing the code first would keep the dialog
    // from opening for the others.
    Display.n_zobraz_assign(nvratit);
    Display.ctext_assign(" Vrátiť ");
  }
}

// The presence of an argument decides, not its value: even a false one leads to u_napfak. Without
// one, druc "J" selects u_jnapvyp and any other value u_nappok, both with the partner's number.
void sklpredaj::tlacppd(const std::optional<Value>& zeco) {
  if (zeco) {
    Dialogy->u_napfak("OH");
    return;
  }
  std::string partner = Vyb_partner.txtprij.Value.isText() ? Vyb_partner.txtprij.Value.str() : std::string();
  if (xb::upper(trim(S("druc"))) == "J")
    Dialogy->u_jnapvyp("PK", partner);
  else
    Dialogy->u_nappok("PK", partner);
}

void sklpredaj::tlacuhrfa() { Dialogy->s_penfauhr(); }

void sklpredaj::zmencukb() {
  const int teraz = int(Skl->ncenuroven);
  // The level runs in a circle, 1, 2, 3, 4 and back to 1. It starts from the engine's level, not
  // from what the combo shows.
  const int dalsia = teraz == 4 ? 1 : teraz + 1;
  Cbocenuroven.setValue(Value::character(std::to_string(dalsia)));
  // The combo's change handling sets the engine's level and reprices.
  Cbocenuroven.InteractiveChange();
  Cbocenuroven.Refresh();
}

void sklpredaj::zadajzlavu() {
  // An answer of 0 passes the test below and becomes the new discount, so the user can clear it
  // this way.
  const double zlava = Dialogy->s_zlavazad();
  if (zlava < 0) return;  // no answer leaves the discount as it was
  set("nczlavaperc", Value::number(zlava));
  Txtzlava.setValue(Value::number(nczlavaperc));
  Txtzlava.Refresh();
  Skl->ksuma();
}

// Moves the discount by one point: from 5, "PLUS" gives 6 and any other word gives 4. If the field
// holds no number, the form's percent is the starting point.
void sklpredaj::zmenazlavy(const std::string& ako) {
  double v = Txtzlava.Value.isNumeric() ? Txtzlava.Value.toDouble() : nczlavaperc;
  v += ako == "PLUS" ? 1 : -1;
  // Shown with its new value (not re-read from the percent before Valid).
  Txtzlava.setValue(Value::number(v));
  Txtzlava.Valid();
}

// A value other than zero is shown as change to give back. Zero returns the caption to the amount
// due and clears nprijate, so the next sale does not start with the money received before.
void sklpredaj::nvratit_assign(double v) {
  nvratit = v;
  if (v != 0) {
    Display.n_zobraz_assign(v);
    Display.ctext_assign("Vrátiť");
  } else {
    Display.Lblco.Caption = "k úhrade";
    nprijate = 0;
  }
}

void sklpredaj::lstorno_assign(bool v) {
  lstorno = v;
  // The posting button's caption follows the flag, so code that writes the lstorno field directly
  // would leave the old caption standing.
  Cmdzarad.Caption = v ? "Stornovať" : "Zaradiť";
}

void sklpredaj::cpartcenuroven_assign(const std::string& v) { cpartcenuroven = v; }

// Publishes the methods under their names for calls by name. The wrappers return true, so a caller
// learns nothing from the result about what the method did.
void registerPokladna(xb::ClassBuilder<sklpredaj>& b) {
  // The three readers take the first argument and turn a missing or wrongly typed one into 0, an
  // empty string or false, so a call without arguments does not fail.
  auto num = [](std::vector<Value>& a) { return !a.empty() && a[0].isNumeric() ? a[0].toDouble() : 0.0; };
  auto str = [](std::vector<Value>& a) { return !a.empty() && a[0].isText() ? a[0].str() : std::string(); };
  auto lg = [](std::vector<Value>& a) { return !a.empty() && a[0].kind() == xb::Kind::Logical && a[0].asBool(); };
  b.prop("lstorno", &sklpredaj::lstorno);
  b.method("nvratit_assign", [num](sklpredaj& f, std::vector<Value>& a) { f.nvratit_assign(num(a)); return Value::logical(true); });
  b.method("lstorno_assign", [lg](sklpredaj& f, std::vector<Value>& a) { f.lstorno_assign(lg(a)); return Value::logical(true); });
  b.method("cpartcenuroven_assign", [str](sklpredaj& f, std::vector<Value>& a) {
    f.cpartcenuroven_assign(str(a));
    return Value::logical(true);
  });
  b.method("hot_zmeny", [str](sklpredaj& f, std::vector<Value>& a) { f.hot_zmeny(str(a)); return Value::logical(true); });
  b.method("tlacppd", [](sklpredaj& f, std::vector<Value>& a) {
    // No argument must stay distinct from a false or empty one, because tlacppd branches on its
    // presence; the readers above would lose that difference.
    f.tlacppd(a.empty() ? std::nullopt : std::optional<Value>(a[0]));
    return Value::logical(true);
  });
  b.method("tlacuhrfa", [](sklpredaj& f, std::vector<Value>&) { f.tlacuhrfa(); return Value::logical(true); });
  b.method("zmencukb", [](sklpredaj& f, std::vector<Value>&) { f.zmencukb(); return Value::logical(true); });
  b.method("zadajzlavu", [](sklpredaj& f, std::vector<Value>&) { f.zadajzlavu(); return Value::logical(true); });
  b.method("zmenazlavy", [str](sklpredaj& f, std::vector<Value>& a) { f.zmenazlavy(str(a)); return Value::logical(true); });
  b.method("prepockatzl", [](sklpredaj& f, std::vector<Value>&) { f.prepockatzl(); return Value::logical(true); });
}

}  // namespace trav

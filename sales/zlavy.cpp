// The discount and currency controls of the sales form: line prices by the
// discount category, the discount percent, the currency chooser's rate for
// the document's date and the rate field.
#include <cmath>

#include "frame/opendbf.h"
#include "sales/predaj_util.h"
#include "sales/sklpredaj.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/value/date.h"

namespace trav {

using namespace predaj;
using xb::Value;

namespace {

double zaokr(double v, double miesta) {
  const double k = std::pow(10.0, int(miesta));
  return std::round(v * k + (v >= 0 ? 1e-9 : -1e-9)) / k;
}

// A missing field, or one that isn't logical, counts as false, so tables without the flag column
// behave as if it were unset.
bool logicke(const xb::Cursor& c, const char* f) {
  return c.hasField(f) && c.get(f).kind() == xb::Kind::Logical && c.get(f).asBool();
}

double cislo(const xb::Cursor& c, const char* f) { return c.hasField(f) ? c.get(f).toDouble() : 0.0; }

// Opens the table on first use and looks the alias up again; the result is null if that fails, so
// callers must test it.
xb::Cursor* tabulka(const char* alias) {
  xb::Cursor* c = xb::session().cursor(alias);
  if (!c && opendbf(alias)) c = xb::session().cursor(alias);
  return c;
}

// The working day before the date (from 2009 on); earlier dates stand.
int32_t denkurzu(int32_t d) {
  if (xb::ymdFromJulian(d).year < 2009) return d;
  --d;
  // Day 1 is Sunday and 7 is Saturday here, and both step back to Friday: a Monday document first
  // becomes Sunday, then the Friday before.
  const int dow = xb::dayOfWeek(d);
  if (dow == 1) d -= 2;
  if (dow == 7) d -= 1;
  return d;
}

}  // namespace

void sklpredaj::prepockatzl() {
  if (lzakazprepkatzl) return;
  ui::FormSession in(this);
  xb::Cursor& skv = session().need("skv");
  // Record 0 stands for "no position", since the loop below moves the cursor and the row must be
  // restored at the end.
  const uint32_t bol = skv.eof() ? 0 : skv.recno();
  const int kat = int(nkatzlavy);
  xb::Cursor* sk = kat != 0 ? tabulka("skl_skup") : nullptr;
  const std::string stlpec = "zlava_" + std::to_string(kat);
  for (skv.goTop(); !skv.eof(); skv.skip()) {
    if (kat == 0) {
      // Category 0 puts the starting prices back on every line, before the flag checks below can
      // skip any.
      skv.replace({{"p_zl", Value::number(0)}, {"cena", skv.get("stcena")}, {"cenasdph", skv.get("stcenadph")}});
      continue;
    }
    if (!sk || !sk->hasField(stlpec)) continue;
    const std::string skupina = trim(skv.get("skupina").str());
    bool najdena = false;
    for (sk->goTop(); !sk->eof(); sk->skip())
      if (!sk->deleted() && trim(sk->get("skupina").str()) == skupina) {
        najdena = true;
        break;
      }
    if (!najdena) continue;
    // A line skipped here or by the next check keeps the price and percent it already has.
    if (logicke(skv, "zakazzlavy")) continue;
    if (logicke(skv, "akccena") && !logicke(skv, "povolakczl")) continue;
    const double d = sk->get(stlpec).toDouble();
    const double dan = cislo(skv, "dan");
    double cena, cenasdph;
    // The leading price is discounted and rounded first, and the other is derived from that
    // rounded value. With 120 including tax, 10 % discount and 20 % tax, this branch gives 108,
    // then 90. Starting from stcena and stcenadph keeps repeated runs from compounding the
    // discount.
    if (npr_c == 2) {
      cenasdph = zaokr(cislo(skv, "stcenadph") * (1 - d / 100), n_pmcd);
      cena = zaokr(cenasdph / (1 + dan / 100), n_pmpc);
    } else {
      cena = zaokr(cislo(skv, "stcena") * (1 - d / 100), n_pmpc);
      cenasdph = zaokr(cena * (1 + dan / 100), n_pmcd);
    }
    skv.replace({{"p_zl", Value::number(d)}, {"cena", Value::number(cena)}, {"cenasdph", Value::number(cenasdph)}});
  }
  // The total is taken only after all lines are rewritten, so the display shows the new prices.
  const double suma = Skl->ksuma().toDouble();
  if (!lblokdisplay) Display.n_zobraz_assign(suma);
  if (bol)
    skv.go(bol);
  else
    skv.goTop();
  Refresh();
}

bool sklpredaj::txtkatzl_valid() {
  if (spzlavy == 4) prepockatzl();
  return true;
}

bool sklpredaj::txtzlava_valid() {
  if (spzlavy >= 3 && spzlavy <= 5)
    prepockatzl();
  else if (Txtzlava.Value.isNumeric())
    set("nczlavaperc", Value::number(Txtzlava.Value.toDouble()));
  return true;
}

void sklpredaj::vyb_meny_init() { Vyb_meny.Visible = B("s_fadev"); }
void sklpredaj::txtkurz_init() { Txtkurz.Visible = B("s_fadev"); }
void sklpredaj::cmdsek_init() { Cmdsek.Visible = B("r_seky"); }

// The order matters: prepocetnask puts the found rate into Txtkurz, and txtkurz_valid then copies
// it from there to Skl and the form.
bool sklpredaj::vyb_meny_valid() {
  if (Vyb_meny.Visible) {
    std::string m = Vyb_meny.Value.isText() ? Vyb_meny.Value.str() : cmena;
    prepocetnask(m);
  }
  return txtkurz_valid();
}

// The result doesn't tell whether a rate was found: it is empty when the chooser is hidden and 0
// on every other path.
Value sklpredaj::prepocetnask(const std::string& mena, double suma) {
  (void)suma;
  if (!Vyb_meny.Visible) return Value();
  ui::FormSession in(this);
  const std::string m = xb::upper(trim(mena));
  if (m.empty() || m == xb::upper(trim(S("e_mena")))) return Value::number(0);
  Vyb_meny.cmena = m;
  xb::Cursor* kurzy = tabulka("kurzy");
  if (!kurzy) return Value::number(0);
  bool je = false;
  for (kurzy->goTop(); !kurzy->eof(); kurzy->skip())
    if (!kurzy->deleted() && xb::upper(trim(kurzy->get("mena").str())) == m) {
      je = true;
      break;
    }
  if (!je) return Value::number(0);
  Vyb_meny.nkoefk = cislo(*kurzy, "mnozstvo");
  xb::Cursor* kl = tabulka("kurzlist");
  if (!kl) return Value::number(0);
  const int32_t datum = Txtdatum.Value.isDateKind() ? Txtdatum.Value.julian() : xb::today();
  Vyb_meny.ddatum = Value::date(datum);
  const int32_t den = denkurzu(datum);
  const std::string stlpec = xb::lower(m);
  double kurz = 0;
  // The loop leaves the cursor on the day's row or at the end, and the reads below rely on that
  // position.
  for (kl->goTop(); !kl->eof(); kl->skip())
    if (!kl->deleted() && kl->get("datum").julian() == den) break;
  if (!kl->eof() && kl->hasField(stlpec)) kurz = kl->get(stlpec).toDouble();
  // The dialog is called for a missing or zero rate, or whenever u_kzmd is set; the rate is then
  // read again from the cursor.
  if (kurz == 0 || B("u_kzmd")) {
    Dialogy->u_kurzad(Value::date(den), m);
    kurz = !kl->eof() && kl->hasField(stlpec) ? kl->get(stlpec).toDouble() : 0;
  }
  fa->kurz = kurz;
  // The public "fa" is updated only if it is an object that already has a numeric kurz.
  if (auto pub = xb::vars().exists("fa") ? xb::vars().get("fa") : Value(); pub.kind() == xb::Kind::Object && pub.obj())
    if (pub.obj()->hasProperty("kurz") && pub.obj()->get("kurz").isNumeric()) pub.obj()->set("kurz", Value::number(kurz));
  Txtkurz.setValue(Value::number(kurz));
  return Value::number(0);
}

// Skl->nkurz is the source for the other two copies, so a non-numeric entry leaves the previous
// rate in force everywhere.
bool sklpredaj::txtkurz_valid() {
  if (Txtkurz.Value.isNumeric()) Skl->nkurz = Txtkurz.Value.toDouble();
  nkurz = Skl->nkurz;
  fa->kurz = Skl->nkurz;
  return true;
}

// The handlers capture a bare this, so they must not be called after the form is gone.
void sklpredaj::pripojpokladnu() {
  Txtkatzl.onValid = [this](ui::Control&) { return txtkatzl_valid(); };
  Txtzlava.onValid = [this](ui::Control&) { return txtzlava_valid(); };
  Vyb_meny.onValid = [this](ui::Control&) { return vyb_meny_valid(); };
  Txtkurz.onValid = [this](ui::Control&) { return txtkurz_valid(); };
  Cmddoklad.onClick = [this](ui::Control&) { cmddoklad_click(); };
  Cmddl.onClick = [this](ui::Control&) { cmddl_click(); };
  Cmdkoniec.onClick = [this](ui::Control&) { cmdkoniec_click(); };
  Txtfaktura.onValid = [this](ui::Control&) { return txtfaktura_valid(); };
}

}  // namespace trav

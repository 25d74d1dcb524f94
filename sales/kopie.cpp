// Around the printing of a sale: the customer displays, the zero-price check
// before a receipt, the bottle-return vouchers of the sale and the
// loyalty-point discount.
#include "sales/predaj_hlavicka.h"
#include "sales/predaj_util.h"
#include "sales/sklpredaj.h"

#include <cmath>

#include "devices/components.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using predaj::B;
using predaj::S;
using predaj::trim;
using predaj::sumadispleja;
using xb::Value;

// Sends the label and the total to whichever displays are present, testing each for its method or
// property first. Movement "01" shows nothing.
void sklpredaj::exdisplay_zobraz() {
  if (pohyb() == "01") return;
  auto oex = exdisplay();
  bool efoxdisp = xb::vars().exists("oefoxdisp") && xb::vars().get("oefoxdisp").kind() == xb::Kind::Object;
  if (!oex && !efoxdisp && !tlefox && !tlvaros) return;
  const Value riadok1 =
      Value::character(trim(Display.Lblco.Caption) == "Vrátiť" ? "Vrátiť" : "Celkom");
  std::string riadok2 = sumadispleja(Display.nsdph, 16);
  if (oex) {
    riadok2 = sumadispleja(Display.nsdph, 20);
    // `lblok` is lowered just for this one call and is on afterwards, whatever it was before.
    if (oex->hasProperty("lblok")) oex->set("lblok", Value::logical(false));
    if (oex->hasMethod("displaytext")) oex->call("displaytext", {riadok1, Value::character(riadok2)});
    if (oex->hasProperty("lblok")) oex->set("lblok", Value::logical(true));
  }
  if (tlefox && tlefox->hasMethod("display_text")) tlefox->call("display_text", {riadok1, Value::character(riadok2)});
  // This display gets a single text of 16 characters: "=" and the amount right-aligned in 15, so
  // 12.5 goes out as "=", ten spaces and "12.50".
  if (tlvaros && tlvaros->hasMethod("display_text"))
    tlvaros->call("display_text", {Value::character("=" + xb::str(Display.nsdph, 15, 2))});
}

void sklpredaj::laktiv_assign(bool v) {
  const bool bolo = laktiv;
  laktiv = v;
  // Acts on the change from false to true alone. `Deactivate` passes false and `Activate` true, so
  // the total is shown again when the form becomes active; setting true twice does not repeat it.
  // A missing `r_papier` counts as 1 and shows nothing.
  if (!bolo && v && xb::setting<double>("r_papier", 1) == 2) exdisplay_zobraz();
}

void sklpredaj::eetsend() { Eetsend->spusti(); }

// Walks the whole table and collects the faulty lines, so the cashier sees them in one message
// instead of one per attempt. True means the receipt may go on, which is also the answer when
// "skv" is not open.
bool sklpredaj::kontrola_cenysdph() {
  ui::FormSession in(this);
  xb::Cursor* skv = session().cursor("skv");
  if (!skv) return true;
  // Record numbers start at 1, so 0 can mark a table standing at its end; the row is then not
  // restored below.
  const uint32_t rec = skv->eof() ? 0 : skv->recno();
  std::string zoznam;
  for (skv->goTop(); !skv->eof(); skv->skip()) {
    if (skv->deleted() || trim(poleText(*skv, "sklcis")).empty()) continue;
    // In a table without `cenasdph` each line counts as priced 0, so every live line with a
    // `sklcis` is reported and the receipt is stopped.
    Value c = skv->fieldIndex("cenasdph") >= 0 ? skv->get("cenasdph") : Value::number(0);
    if (c.toDouble() != 0) continue;
    zoznam += "\r\n" + trim(poleText(*skv, "sklcis")) + " " + trim(poleText(*skv, skv->fieldIndex("nazov") >= 0 ? "nazov" : "druh"));
  }
  if (rec) skv->go(rec);
  if (zoznam.empty()) return true;
  xb::messageBox("Na doklade sa nachádza položka s nulovou predajnou cenou s DPH !" + zoznam +
                     "\r\nOpravte a skúste znovu !!!",
                 xb::mb::IconStop, "Kontrola položiek dokladu");
  return false;
}

// Joins the non-empty `sn_in` codes of the live lines with commas: "A1", blank and "B2" give
// "A1,B2". The member and the result hold the same text; both are empty when `s_petrc` is blank or
// the table or its field is missing.
std::string sklpredaj::rvm_zisti() {
  ui::FormSession in(this);
  // Cleared before the early returns, so the codes of the previous sale do not stay in the member.
  rvm_eans.clear();
  if (trim(S("s_petrc")).empty()) return rvm_eans;
  xb::Cursor* skv = session().cursor("skv");
  if (!skv || skv->fieldIndex("sn_in") < 0) return rvm_eans;
  for (skv->goTop(); !skv->eof(); skv->skip()) {
    if (skv->deleted()) continue;
    std::string kod = trim(poleText(*skv, "sn_in"));
    if (!kod.empty()) rvm_eans += (rvm_eans.empty() ? "" : ",") + kod;
  }
  // Leaves the table on its first row; unlike `kontrola_cenysdph`, it does not return to the row
  // that was current before.
  skv->goTop();
  return rvm_eans;
}

void sklpredaj::lzlavavp_assign(bool v) {
  lzlavavp = v;
  if (v) {
    nvpzlava = Vyb_partner.nvpdisp;
    // Points worth more than the total are cut to whole units below it. With 50 in points and a
    // total of 12.50, floor(12.49) gives 12 and 0.50 is left to pay. The 0.01 matters for whole
    // totals: 12.00 gives 11, where a plain floor would give 12 and leave nothing.
    if (nvpzlava > ncprcbezzlsdph) nvpzlava = std::floor(ncprcbezzlsdph - 0.01);
  } else {
    nvpzlava = 0;
  }
  fa->zlava_vp = nvpzlava;
  if (!lblokdisplay) Display.n_zobraz_assign(Skl->ksuma().toDouble());
}

namespace {

// Searching backwards from position 0 can match at the start alone, so this is a prefix test. It
// is case-sensitive; the callers compare an upper-cased family name.
bool zacinana(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// A device object of the family's library: the member when the form holds
// one, else a new one (`pridany` tells the caller to drop it afterwards).
std::shared_ptr<xb::Object> zariadenie(const std::shared_ptr<xb::Object>& clen, const char* kniznica,
                                       const std::string& trieda, bool& pridany) {
  pridany = false;
  // The form's own object is used as it is, without comparing its class with `trieda`.
  if (clen) return clen;
  loadClassLibrary(kniznica);
  pridany = true;
  return newDeviceObject(trieda, kniznica);
}

}  // namespace

// Picks the way of copying by the beginning of `typfiskal`; a non-empty `arg`, such as the "lakt"
// of the menu, asks for the current document instead of the last one. Only the EET and `tleasypos`
// branches report a real outcome. The others return true even when no device object could be made.
bool sklpredaj::opisdokladu(const std::string& arg) {
  ui::FormSession in(this);
  const std::string rod = xb::upper(trim(typfiskal));
  const bool aktualny = !arg.empty();
  // 1. The EET receipt report of the logged receipt.
  if (zacinana(rod, "EET")) {
    fa->partner = Vyb_partner.txtprij.Value.isText() ? Vyb_partner.txtprij.Value.str() : std::string();
    fa->sklad_nazov = Vskladu.sklad_nazov;
    auto app = oapp();
    // The EET codes are read from `s_peniaze` in SQL mode alone. Without it, or when the query
    // fails or finds no row, `fa` keeps the codes it already had and the copy is still printed.
    if (app && app->lsql) {
      const std::string doklad = trim(fa->dod_list);
      auto params = [&](const xb::odbc::Marker& m) {
        return xb::lower(m.name) == "cdoklad" ? Value::character(doklad) : Value::null();
      };
      if (xb::odbc::exec(int(app->sqlhndl2), "SELECT fik, bkp, datcas FROM s_peniaze WHERE doklad = ?cdoklad",
                         "_eetopis", params) >= 0) {
        std::vector<Value> riadok;
        // The answer may come as a result set or as a cursor. Both paths fill `riadok` with the
        // first row in the order of the SELECT: fik, bkp, datcas.
        if (const xb::odbc::ResultSet* rs = xb::odbc::result("_eetopis")) {
          if (!rs->rows.empty()) riadok = rs->rows[0];
        } else if (xb::Cursor* c = session().cursor("_eetopis")) {
          c->goTop();
          if (!c->eof()) riadok = {c->get(0), c->get(1), c->get(2)};
        }
        // Closed only after the values were taken into `riadok`, which is what the rest of the
        // block reads.
        if (session().used("_eetopis")) session().closeAlias("_eetopis");
        if (riadok.size() >= 3) {
          auto t = [](const Value& v) { return v.isText() ? xb::alltrim(v.str()) : std::string(); };
          const std::string fik = t(riadok[0]);
          fa->eetfik = fik;
          fa->eetbkp = t(riadok[1]);
          // written as the receipt wrote it (ISO date and time); a SQL
          // datetime column comes back as a datetime
          if (riadok[2].isText()) fa->eetdatcas = riadok[2].str();
          else if (riadok[2].kind() == xb::Kind::DateTime && riadok[2].dtMs() != 0)
            fa->eetdatcas = xb::ttoc(riadok[2].dtMs(), 3);
          if (Eet && Eet->hasProperty("id_prevadzky")) fa->eetidprovoz = xb::val(t(Eet->get("id_prevadzky")));
          fa->kasa = ckasy;
          // A `fik` that is empty or begins with "nevy" turns `eettisk` off, although the row was
          // found.
          fa->eettisk = !fik.empty() && fik.rfind("nevy", 0) != 0;
        }
      }
    }
    // "08" is the movement that `cmdsek_click` sets for a card sale; any other is printed as cash.
    fa->formauhrady = pohyb() == "08" ? "karta" : "hotově";
    fa->prevoddopublic();
    return Tldok->spusti(lciznovu, "PP", false);
  }
  // 2. The current document: its date and the receipt in its last four digits.
  Value datum = fa->datum;
  std::string cislo;
  if (aktualny) {
    std::string t = trim(fa->dod_list);
    // A `dod_list` of "2500123" gives "0123", and the trip through a number drops the leading
    // zero: "123".
    cislo = std::to_string(static_cast<long long>(xb::val(t.size() > 4 ? t.substr(t.size() - 4) : t)));
  }
  bool pridany = false;
  if (zacinana(rod, "EUROEFOX")) {
    auto d = zariadenie(tlefox, "alfa", B("r_share") ? "efox_tcp" : "efox", pridany);
    if (d && d->hasMethod("kopia_doklad")) d->call("kopia_doklad");
    return true;
  }
  const bool llarik = zacinana(rod, "LLARIK");
  // LLARIK is split in two: the last document is copied by the device object here, the current one
  // falls through to `tlacllarik` below.
  if (zacinana(rod, "FISPRO") || zacinana(rod, "E_EURO") || zacinana(rod, "E_EFOX") || (llarik && !aktualny)) {
    const char* trieda = zacinana(rod, "FISPRO") ? "fiskalpro" : zacinana(rod, "E_EURO") ? "euro"
                         : llarik                ? "llarik"
                                                 : "eefox";
    // Passing no member makes `zariadenie` create a new object, which this code holds only until
    // the return.
    auto d = zariadenie(nullptr, "dozez", trieda, pridany);
    if (d && d->hasMethod("kopia_doklad")) d->call("kopia_doklad");
    return true;
  }
  if (llarik) {
    tlacllarik(Value::logical(true));
    return true;
  }
  if (zacinana(rod, "VAR")) {
    auto d = zariadenie(tlvaros, "skl_fm", rod.find("4000") != std::string::npos ? "ft4000" : "fmvaros3000", pridany);
    if (!d) return true;
    // The two method names differ by one letter: `kopia_doklad` takes no arguments and copies the
    // last document, `kopia_dokladu` needs the date and number of the current one.
    if (!aktualny)
      d->call("kopia_doklad");
    else
      d->call("kopia_dokladu", {datum, Value::character(cislo)});
    return true;
  }
  if (tleasypos && tleasypos->hasMethod("tlopis")) {
    Value r = tleasypos->call("tlopis");
    // An answer that is not a logical value counts as a failed copy.
    return r.kind() == xb::Kind::Logical && r.asBool();
  }
  // Families without a copy of their own end here with true and nothing printed.
  return true;
}

// Finds the device object for the family, taking the form's member before making a new one, and
// opens the drawer if the object has the method. An unmatched family leaves `d` empty and nothing
// happens.
void sklpredaj::otvorzasuvku() {
  const std::string rod = xb::upper(trim(typfiskal));
  std::shared_ptr<xb::Object> d;
  bool pridany = false;
  if (zacinana(rod, "EUROEFOX")) {
    if (tlefox) {
      d = tlefox;
    } else {
      loadClassLibrary("alfa");
      pridany = true;
      d = newDeviceObject(B("r_share") ? "efox_tcp" : "efox", "alfa");
      // A newly made network object gets its address and port from the current row of `s_kasy`
      // before the drawer call. Without that table or row it keeps the values it was created with.
      if (d && B("r_share")) {
        ui::FormSession in(this);
        if (xb::Cursor* k = session().cursor("s_kasy"); k && !k->eof()) {
          if (d->hasProperty("fiser_tcp")) d->set("fiser_tcp", Value::character(trim(poleText(*k, "ip_adresa"))));
          if (d->hasProperty("fiser_port")) d->set("fiser_port", Value::number(xb::val(poleText(*k, "ip_port"))));
        }
      }
    }
  } else if (zacinana(rod, "FISPRO") || zacinana(rod, "E_EFOX") || zacinana(rod, "LLARIK")) {
    d = zariadenie(tlfpro, "dozez",
                   zacinana(rod, "FISPRO") ? "fiskalpro" : zacinana(rod, "LLARIK") ? "llarik" : "eefox", pridany);
  } else if (rod.find("4000") != std::string::npos) {
    d = zariadenie(tlvaros, "skl_fm", "ft4000", pridany);
  } else if (zacinana(rod, "VAR3000")) {
    d = zariadenie(tlvaros, "skl_fm", "fmvaros3000", pridany);
  }
  // "VAR2000", "E_EURO" and the other families have no drawer of their own
  if (d && d->hasMethod("otvor_zasuvku")) d->call("otvor_zasuvku");
  (void)pridany;  // an object made here is dropped with `d`
}

}  // namespace trav

// Receipts of the EURO registers (through their printing forms), the EFox
// fiscal printer, the Datecs printer and the Easy-POS module, and the
// document number each receipt number gives.
#include "sales/tlac_fiskal.h"

#include <cmath>
#include <filesystem>

#include "devices/components.h"
#include "frame/opendbf.h"
#include "sales/fiskal.h"
#include "sales/predaj_hlavicka.h"
#include "sales/predaj_util.h"
#include "sales/sklpredaj.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

namespace trav {

using predaj::B;
using predaj::S;

// A form that gives no result yields empty text, which tlacalfafiskal takes as a receipt that was
// not printed.
xb::Value r_eurotlac_formy::spusti(const std::string& forma, const xb::Value& druh, const xb::Value& lsumpol) {
  std::optional<xb::Value> r = vonkajsiformular(forma, {druh, lsumpol});
  return r ? *r : xb::Value::character("");
}

void s_eetsend::spusti() { vonkajsiformular("s_eetsend"); }
using predaj::trim;
using xb::Value;

namespace {

const char* kEuroAlfa = "Komunikácia s EuroAlpha";

// Reads a field as a number whether the table keeps it as number or text; a missing field or
// another kind of value gives 0, so tables without the column still work.
double cislo(const xb::Cursor& c, const char* f) {
  if (c.fieldIndex(f) < 0) return 0;
  Value v = c.get(f);
  return v.isNumeric() ? v.toDouble() : v.isText() ? xb::val(v.str()) : 0;
}
// Rounds to cents, halves away from zero: 1.239 becomes 1.24.
double r2(double v) { return std::round(v * 100) / 100; }
Value Nv(double v) { return Value::number(v); }
Value Cv(const std::string& s) { return Value::character(s); }

// Finds the live row of a register, opening s_kasy when needed, and leaves the cursor standing on
// it; callers read fields through the pointer, so it must not be moved meanwhile. The number is
// compared trimmed. Null means no table or no such register.
xb::Cursor* riadokkasy(xb::DataSession& s, const std::string& kasa) {
  xb::Cursor* k = s.cursor("s_kasy");
  if (!k && opendbf("s_kasy")) k = s.cursor("s_kasy");
  if (!k) return nullptr;
  for (k->goTop(); !k->eof(); k->skip())
    if (!k->deleted() && trim(poleText(*k, "kasa")) == kasa) return k;
  return nullptr;
}

}  // namespace

// Prints the receipt on the device family named by typfiskal and gives the document its number.
// EUROFISA and EUROALFA print through a form, everything else through a device object kept in
// tlefox. Returns true only after a receipt was reported; without one the document gets no number
// from the device.
bool sklpredaj::tlacalfafiskal() {
  ui::FormSession in(this);
  const int area = session().selected();
  fa->prevoddopublic();
  const std::string kasa = trim(S("r_kasa"));
  const std::string rodina = xb::upper(trim(typfiskal));
  // The document number into the header and the public one, which is
  // copied back at the end.
  auto dohlavicky = [&](const std::string& cis) {
    fa->dod_list = fa->doklad = cis;
    if (xb::Variable* v = xb::vars().find("fa"); v && v->value.kind() == xb::Kind::Object)
      if (auto pub = v->value.obj(); pub && pub.get() != fa.get()) {
        pub->set("doklad", Cv(cis));
        pub->set("dod_list", Cv(cis));
      }
  };
  // Every exit below goes through here, so the work area selected at the start is restored and the
  // public header is copied back on failure too.
  auto koniec = [&](bool v) {
    session().select(area);
    fa->prevodzpublic();
    return v;
  };
  // 2. The register's row.
  xb::Cursor* k = riadokkasy(session(), kasa);
  if (!k) {
    xb::messageBox("Nesprávne nastavené číslo ERP, doklad sa nevytlačí...", xb::mb::IconStop, kEuroAlfa);
    return koniec(false);
  }
  bool sietova = k->fieldIndex("share") >= 0 && k->get("share").asBool();
  const std::string ip = trim(poleText(*k, "ip_adresa"));
  const double port = cislo(*k, "ip_port");
  if (k->fieldIndex("odber") >= 0) xb::vars().declarePublic("r_odber").value = k->get("odber");
  const bool karta = pohyb() == "08";
  Value vysledok;
  // 4.
  if (rodina.rfind("EUROFISA", 0) == 0 || rodina.rfind("EUROALFA", 0) == 0) {
    // The kind of payment for the form. Movement 08 is SEK for both families. Otherwise EUROALFA
    // passes the card amount itself, while EUROFISA passes KOMB when nkarta or nsek is not zero;
    // without them both pass FISK.
    Value druh;
    if (karta) {
      druh = Cv("SEK");
    } else if (rodina.rfind("EUROALFA", 0) == 0) {
      druh = nkarta != 0 ? Nv(nkarta) : Cv("FISK");
    } else {
      druh = nkarta != 0 || nsek != 0 ? Cv("KOMB") : Cv("FISK");
    }
    Value lsumpol = xb::vars().exists("lsumpol") ? xb::vars().get("lsumpol") : Value::logical(false);
    std::string forma = rodina.rfind("EUROALFA", 0) == 0 ? "r_euro" : sietova ? "r_eurofecr" : "r_eurof";
    vysledok = Eurotlac->spusti(forma, druh, lsumpol);
  } else {
    const bool eefox = rodina.rfind("E_EFOX", 0) == 0;
    if (eefox) {
      loadClassLibrary("dozez");
      // This printer is never treated as networked, whatever the register's row says.
      sietova = false;
      if (!tlefox) tlefox = newDeviceObject("eefox", "dozez");
      // The document is numbered before printing, because the number goes into the receipt's
      // heading below. With lciznovu set, the number already in the text box is used.
      if (!lciznovu) {
        newpokdokl();
        Txtdoklad.setValue(Cv(c_newpokld));
      }
      std::string cis = Txtdoklad.Value.isText() ? Txtdoklad.Value.str() : std::string();
      dohlavicky(cis);
    } else {
      loadClassLibrary("alfa");
    }
    if (sietova) {
      // A networked device is made anew for each receipt with the address from the register's row,
      // and let go after printing; the local one is created once and reused.
      tlefox = newDeviceObject("efox_tcp", "alfa");
      if (tlefox) {
        if (tlefox->hasProperty("fiser_tcp")) tlefox->set("fiser_tcp", Cv(ip));
        if (tlefox->hasProperty("fiser_port")) tlefox->set("fiser_port", Nv(port));
      }
    } else if (!tlefox) {
      tlefox = newDeviceObject("efox", "alfa");
    }
    if (!tlefox) return koniec(false);
    if (!hasProperty("tlefox")) addProperty("tlefox", Value::object(tlefox));
    xb::vars().declarePublic("oefoxdisp").value = Value::object(tlefox);
    if (sietova && tlefox->hasProperty("povoltep")) tlefox->set("povoltep", Value::logical(true));
    if (tlefox->hasMethod("display_text"))
      tlefox->call("display_text", {Cv("Celkom"), Cv(predaj::sumadispleja(Display.nsdph, 16))});
    // c. What the printer is told.
    auto& d = *tlefox;
    // Each device class knows its own values: the others are not set.
    auto nastav = [&d](const char* n, const Value& v) {
      if (d.hasProperty(n)) d.set(n, v);
    };
    // For movement 08 the whole total goes as the card amount and nothing as n_sek: a sale of 12
    // gives 12 and 0. Other sales send the two amounts from the form.
    nastav("n_karta", Nv(karta ? ncprcenasdph : nkarta));
    nastav("n_sek", Nv(karta ? 0 : nsek));
    nastav("n_cena0", Nv(r2(ncena_0)));
    nastav("n_cena1", Nv(r2(ncena_1)));
    nastav("n_cena2", Nv(r2(ncena_2)));
    nastav("n_dan1", Nv(r2(ndan_1)));
    nastav("n_dan2", Nv(r2(ndan_2)));
    nastav("n_centvyr", Nv(r2(nzaokrozd)));
    std::string hlavicka = ctextheader;
    auto riadok = [&](const std::string& t) { hlavicka += (hlavicka.empty() ? "" : "\r\n") + t; };
    if (eefox) riadok("Doklad č. : " + trim(fa->dod_list));
    if (ltlhotzak && !trim(fa->zakazka).empty()) {
      // Adds one more line break, so a blank line separates the order number from the text above
      // it; an empty heading gets none.
      if (!hlavicka.empty()) hlavicka += "\r\n";
      riadok("Zákazka č. : " + trim(fa->zakazka));
    }
    nastav("text_header", Cv(hlavicka));
    if (eefox) nastav("uid_ret", Cv(uid_ret));
    nastav("n_cbdphbezzlavy", Nv(ncprcbezzlavy));
    // Zeros are sent explicitly, since a reused device would otherwise keep the discount of the
    // previous receipt. Without a discount amount the percentage is sent as 0 too.
    nastav("n_zlavacel", Nv(nczlava == 0 ? 0 : nczlava));
    nastav("n_zlavaperc", Nv(nczlava == 0 ? 0 : nczlavaperc));
    if (nczlava != 0) nastav("uhrada", Nv(ncprcenasdph));
    // With nothing to return and no rounding, the amounts received are sent as 0 as well.
    // Otherwise the rounding is added to the first one: 20 received and 0.02 rounding give 20.02.
    const bool nic = nvratit == 0 && nzaokrozd == 0;
    nastav("n_vratit", Nv(nic ? 0 : nvratit));
    nastav("n_prijate", Nv(nic ? 0 : nprijate + nzaokrozd));
    nastav("n_prijate2", Nv(nic ? 0 : nprijate2));
    nastav("cpayterm_cust", Cv(lpayprint && !cpayterm_cust.empty() ? cpayterm_cust : std::string()));
    // d., e.
    session().need("skv");
    // The device gets the number of the data session, not the lines. Only a logical true counts as
    // printed; anything else leaves cis empty, which ends in a refusal below.
    Value ok = d.call("tlacfis", {Nv(DataSessionId())});
    std::string cis;
    if (ok.kind() == xb::Kind::Logical && ok.asBool()) {
      // the dOzez printer's object answers in its own receipt property
      Value c = d.get(d.hasProperty("info_c_doklad") ? "info_c_doklad" : "cdoklad");
      cis = c.isText() ? trim(c.str()) : std::string();
    }
    // The payment row is written only after the receipt has been printed, so a failed print leaves
    // none. cdodlist is set first because the row carries it as its key.
    if (!cis.empty() && eefox) {
      cdodlist = klucdokladu(fa->dod_list);
      riadokpenazi r;
      r.doklad = fa->doklad;
      r.id_dl = cdodlist;
      r.zakazka = fa->zakazka;
      r.karta = karta;
      r.fik = d.get("uid").isText() ? d.get("uid").str() : std::string();
      r.bkp = d.get("okp").isText() ? d.get("okp").str() : std::string();
      r.trzba = ncprcenasdph;
      r.nkarta = nkarta;
      r.nsek = nsek;
      r.n_centvyr = nzaokrozd;
      zapispeniaze(r);  // a failed row is told by the writer
    }
    // f.
    if ((sietova || xb::setting<double>("r_papier", 1) > 1) && d.hasMethod("display_xy")) d.call("display_xy");
    // The public variable, the property and the member all hold the device, so all three are
    // cleared. This must come after the last use of d, which refers to the same object.
    if (sietova) {
      xb::vars().release("oefoxdisp");
      removeProperty("tlefox");
      tlefox.reset();
    }
    vysledok = Cv(cis);
    // 5.
    if (cis.empty()) return koniec(false);
    // The document already has its number from before printing, so the numbering by receipt below
    // is skipped.
    if (eefox) return koniec(true);
  }
  if (vysledok.isText() && trim(vysledok.str()).empty()) return koniec(false);
  // 6. The document number.
  k = riadokkasy(session(), kasa);
  if (!vysledok.isText()) {
    // A receipt number of no known kind: the day's prefix and a marker.
    int32_t dnes = xb::today();
    // Last digit of the year, month and day, register, marker: 5 March 2024 on register 2 gives
    // 403052XYZ.
    std::string d = std::to_string(xb::year(dnes) % 10) + xb::dtos(dnes).substr(4, 4) + trim(ckasy) + "XYZ";
    dohlavicky(d);
    Txtdoklad.setValue(Cv(d));
    c_newpokld = c_newuverd = d;
    return koniec(true);
  }
  double n = xb::val(trim(vysledok.str()));
  // For this register type a receipt number starting with 0 is not used; the row's last number
  // plus one is taken, so 41 gives 42.
  if (k && cislo(*k, "ecr_type") == 33 && trim(vysledok.str()).rfind("0", 0) == 0) n = cislo(*k, "posldokl") + 1;
  cislozozariadenia(n);
  return koniec(true);
}

// Prints free text outside a sale on the same kept device. Without a device it returns quietly,
// and the caller learns nothing of the result.
void sklpredaj::tlacefoxnonfis(const std::string& ctext) {
  loadClassLibrary("alfa");
  if (!tlefox) tlefox = newDeviceObject("efox", "alfa");
  if (!tlefox) return;
  if (!hasProperty("tlefox")) addProperty("tlefox", Value::object(tlefox));
  xb::vars().declarePublic("oefoxdisp").value = Value::object(tlefox);
  if (tlefox->hasProperty("text_header")) tlefox->set("text_header", Cv(ctext));
  if (tlefox->hasMethod("tlacnonfiskal")) tlefox->call("tlacnonfiskal", {Nv(DataSessionId())});
}

// Common path of the printers that report their own receipt number: volanie names the method that
// prints, pole the property with the number, mem the file and entry where the new number is kept.
// A missing device, or any answer but a logical true, gives false and leaves both the document
// number and the file as they were.
bool sklpredaj::tlaczariadenie(const std::shared_ptr<xb::Object>& d, const char* volanie, const char* pole,
                               const char* mem) {
  if (!d) return false;
  Value ok = d->call(volanie);
  const bool vysl = ok.kind() == xb::Kind::Logical && ok.asBool();
  if (!vysl) return false;
  Value c = d->get(pole);
  // The number may come as a number or as text; any other kind counts as 0.
  double n = c.isNumeric() ? c.toDouble() : c.isText() ? xb::val(c.str()) : 0;
  // Rule A: MMDD, the register, the number in 4 digits; the next number kept.
  cislozozariadenia(n);
  std::string path = (std::filesystem::path(xb::os::defaultFolder()) / (std::string(mem) + ".mem")).string();
  // Saved after the numbering, from c_newpokld, into the default folder; for the Datecs printer
  // the file is datecndok.mem.
  xb::saveMemEntries(path, {{mem, Value::character(c_newpokld), nullptr}});
  return vysl;
}

bool sklpredaj::tlacdatecs() {
  // The printer is looked up as a property of the form by name; when it is missing or not an
  // object, a null pointer is passed on and the result is false.
  Value d = hasProperty("datecs") ? get("datecs") : Value();
  return tlaczariadenie(d.kind() == xb::Kind::Object ? d.obj() : nullptr, "tlfiskal", "cislo_dokladu", "datecndok");
}

bool sklpredaj::tlaceasypos() { return tlaczariadenie(tleasypos, "tldoklad", "c_doklad", "easyndok"); }

}  // namespace trav

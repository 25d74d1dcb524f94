// Receipts of the dOzez registers (FiskalPro, LLARIK, EURO dOzez): the sale
// handed to the device object, the document number and receipt log from
// its answer; refunds of such receipts; non-fiscal receipts.
#include "devices/components.h"
#include "devices/raw_printer.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "sales/fiskal.h"
#include "sales/predaj_hlavicka.h"
#include "sales/sklpredaj.h"
#include "xbase/data/session.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace predaj;

namespace {

// A null object, an absent property and a non-text value all read as empty, so callers need one
// test for a device that gave nothing.
std::string text(const std::shared_ptr<xb::Object>& o, const char* name) {
  if (!o || !o->hasProperty(name)) return {};
  Value v = o->get(name);
  return v.isText() ? v.str() : std::string();
}

const char* kRiadok = "\r\n";

}  // namespace

// ---- printing a sale ----

bool sklpredaj::tlacfiskalpro() { return tlacdozez("FISPRO"); }
bool sklpredaj::tlaceeuro() { return tlacdozez("E_EURO"); }

// Just a logical false in lcopy prints a sale; any other value, even one that is not logical, asks
// for a reprint through opis_doklad. The reprint path returns false whatever the device did, so
// false here does not mean that a sale failed.
bool sklpredaj::tlacllarik(const Value& lcopy) {
  bool kopia = !(lcopy.kind() == xb::Kind::Logical && !lcopy.asBool());
  if (!kopia) return tlacdozez("LLARIK");
  ui::FormSession in(this);
  fa->prevoddopublic();
  loadClassLibrary("dozez");
  if (!tlllar) tlllar = newDeviceObject("llarik", "dozez");
  if (tlllar) tlllar->call("opis_doklad");
  fa->prevodzpublic();
  return false;
}

// Prints one sale on the device of the given family; true means the device answered with logical
// true and a non-blank document number. Until then no log row is written and no device number is
// taken over. Each exit after prevoddopublic must also pass prevodzpublic.
bool sklpredaj::tlacdozez(const std::string& rodina) {
  ui::FormSession in(this);
  auto app = oapp();
  // 1.
  fa->prevoddopublic();
  // 2.
  if (!lciznovu) newpokdokl();
  const std::string navrh = cislopola(*this);
  hlav(*this, "dod_list", Cv(navrh));
  // 3.
  loadClassLibrary("dozez");
  // d refers to the form's own member, so an object created here is kept for the next sale.
  // Because of that reuse, the properties below are set to zero or blank when they do not apply;
  // skipping them would carry the previous sale's values over.
  std::shared_ptr<xb::Object>& d = rodina == "FISPRO" ? tlfpro : rodina == "LLARIK" ? tlllar : tleuro;
  if (!d) d = newDeviceObject(rodina == "FISPRO" ? "fiskalpro" : rodina == "LLARIK" ? "llarik" : "euro", "dozez");
  if (!d) {
    fa->prevodzpublic();
    return false;
  }
  // 4. The sale's values.
  const bool karta = pohyb() == "08";
  // Movement 08 puts the whole total on the card: 25.00 goes out as n_karta 25.00 and n_sek 0,
  // whatever nkarta and nsek hold. In other movements those two are sent as they are.
  const double kartacast = karta ? ncprcenasdph : nkarta, sekcast = karta ? 0 : nsek;
  const bool llarik = rodina == "LLARIK", eeuro = rodina == "E_EURO";
  nastav(d, llarik ? "ncelkomsdph" : "n_celkomsdph", Nv(ncprcenasdph));
  if (llarik) {
    nastav(d, "n_cena0", Nv(r2(ncena_0)));
    nastav(d, "n_cena1", Nv(r2(ncena_1)));
    nastav(d, "n_cena2", Nv(r2(ncena_2)));
    nastav(d, "n_dan1", Nv(r2(ndan_1)));
    nastav(d, "n_dan2", Nv(r2(ndan_2)));
  }
  // For E_EURO this property is read back after printing, so it is blanked first; a number left
  // from the previous receipt would pass as the answer to this one.
  if (eeuro)
    nastav(d, "cislo_dokladu", Cv(""));
  else
    nastav(d, "paragon", Cv(navrh));
  nastav(d, "uid_ret", Cv(uid_ret));
  nastav(d, "n_karta", Nv(kartacast));
  nastav(d, "n_sek", Nv(sekcast));
  const bool zlava = nczlava != 0;
  if (eeuro) {
    nastav(d, "n_zlavacel", Nv(zlava ? nczlava : 0));
  } else {
    nastav(d, "n_celkombezzlavy", Nv(zlava ? ncprcbezzlavy : 0));
  }
  nastav(d, "n_celkombezzlsdph", Nv(zlava ? ncprcbezzlsdph : 0));
  nastav(d, "n_zlavasdph", Nv(zlava ? ncprcbezzlsdph - ncprcenasdph : 0));
  nastav(d, "n_zlavaperc", Nv(zlava ? nczlavaperc : 0));
  if (llarik) {
    nastav(d, "n_zlavavp", Nv(zlava ? nvpzlava : 0));
    // With no change to return, the amount received is worked out: total 20.02, card 5.00, sekcast
    // 0 and rounding -0.02 give 15.00. Otherwise the form's nprijate is sent.
    nastav(d, "n_prijate", Nv(nvratit == 0 ? ncprcenasdph - kartacast - sekcast + nzaokrozd : nprijate));
    nastav(d, "n_vratit", Nv(r2(nvratit)));
    // the customer from the partner row the partner choice positioned
    std::string nazov, ulica, mesto, psc, ico, dic, drc;
    // The partner cursor is read where it stands, without a lookup by key, so nothing may move it
    // after the partner choice. Without a partner the blank strings still go out and wipe the
    // previous customer from the kept device object.
    if (!trim(fa->partner).empty())
      if (xb::Cursor* p = session().cursor("partner"); p && !p->eof()) {
        nazov = trim(poleText(*p, "nazov"));
        ulica = trim(poleText(*p, "adresa"));
        mesto = trim(poleText(*p, "mesto"));
        psc = xb::strtran(trim(poleText(*p, "psc")), " ", "");
        ico = trim(poleText(*p, "ico"));
        dic = trim(poleText(*p, "dic"));
        drc = trim(poleText(*p, "drc"));
      }
    nastav(d, "odb_nazov", Cv(nazov));
    nastav(d, "odb_ulica", Cv(ulica));
    nastav(d, "odb_mesto", Cv(mesto));
    nastav(d, "odb_psc", Cv(psc));
    nastav(d, "odb_ico", Cv(ico));
    nastav(d, "odb_dic", Cv(dic));
    nastav(d, "odb_drc", Cv(drc));
    nastav(d, "cpayterm_cust", Cv(lpayprint && !cpayterm_cust.empty() ? cpayterm_cust : std::string()));
    nastav(d, "ncopies", Nv(lcopy ? 1 : 0));
  } else {
    nastav(d, "nprijate", Nv(nvratit == 0 ? 0 : nprijate));
  }
  if (rodina == "FISPRO")
    if (xb::Cursor* k = session().cursor("s_kasy"); k && k->hasField("ecr_type")) {
      std::string kasa = trim(S("r_kasa"));
      for (k->goTop(); !k->eof(); k->skip())
        if (!k->deleted() && trim(poleText(*k, "kasa")) == kasa) {
          // A zero ecr_type leaves the device object's own fispro_type untouched.
          if (pole(*k, "ecr_type") != 0) nastav(d, "fispro_type", Nv(pole(*k, "ecr_type")));
          break;
        }
    }
  // 5.
  if (llarik && d->hasMethod("otvor_zasuvku")) d->call("otvor_zasuvku");
  // 6.-7.
  session().need("skv");
  Value ok = d->call("tlacfis");
  std::string cislo = trim(text(d, eeuro ? "cislo_dokladu" : "cdoklad"));
  if (!(ok.kind() == xb::Kind::Logical && ok.asBool()) || cislo.empty()) {
    fa->prevodzpublic();
    return false;
  }
  // 8.-9. The document number; the receipt number goes into the register row.
  if (rodina == "FISPRO") {
    // The receipt number must be in dod_list before cislozozariadenia runs: this family's rule
    // builds the document number from dod_list and uses cislo just for the register row.
    std::string paragon = trim(text(d, "paragon"));
    Txtdoklad.setValue(Cv(paragon));
    hlav(*this, "dod_list", Cv(paragon));
    cislozozariadenia(xb::val(cislo));
  } else if (llarik) {
    // Here dod_list keeps the proposed number and the rule works from that. cislozozariadenia
    // writes the document number into Txtdoklad, so the receipt number has to be put there after
    // it.
    std::string paragon = trim(text(d, "paragon"));
    cislozozariadenia(xb::val(cislo));
    Txtdoklad.setValue(Cv(paragon));
  } else {
    cislozozariadenia(xb::val(cislo));
  }
  // 10. The key the posting saves the document with, and the log row.
  if (rodina == "FISPRO") cdodlist = trim(text(d, "id_dl"));
  // a device without a key of its own: the key the other registers get, so a
  // refund still finds the receipt
  if (cdodlist.empty() || rodina != "FISPRO") cdodlist = klucdokladu(fa->dod_list);
  // Filled after cislozozariadenia, which rewrites doklad; an earlier copy could log a number the
  // document does not end up with.
  riadokpenazi r;
  r.doklad = fa->doklad;
  r.id_dl = cdodlist;
  r.zakazka = fa->zakazka;
  r.karta = karta;
  std::string uid = text(d, "uid");
  r.fik = eeuro && !uid.empty() ? uid.substr(0, uid.size() - 1) : uid;
  r.bkp = text(d, "okp");
  r.sbkp = !eeuro;
  r.trzba = ncprcenasdph;
  r.nkarta = nkarta;
  r.nsek = nsek;
  r.n_centvyr = nzaokrozd;
  r.rvm = app && app->lsql ? rvm_eans : std::string();
  zapispeniaze(r);
  // 11.
  fa->prevodzpublic();
  return true;
}

// ---- refund ----

void sklpredaj::refundacia() {
  // The key picked here reloads the old sale and leads to the uid_ret that tlacdozez later hands
  // to the device. A blank key or a failed load ends the refund before uid_ret is set.
  std::string kluc = Refund ? trim(Refund->spusti()) : std::string();
  if (kluc.empty()) return;
  natiahninaopak = true;
  if (!natiahnidl(kluc)) return;
  // the refunded receipt's identifier, else its document number
  std::string fik = fikpredaja(kluc);
  if (fik.empty()) {
    ui::FormSession in(this);
    if (xb::Cursor* c = session().cursor("skl_dokl"))
      for (c->goTop(); !c->eof(); c->skip())
        if (!c->deleted() && trim(poleText(*c, "id_dl")) == kluc) {
          fik = trim(poleText(*c, "dod_list"));
          break;
        }
  }
  uid_ret = fik;
}

// ---- non-fiscal receipt ----

std::string sklpredaj::nefiskalnytext() {
  // Needs the document number already in fa->dod_list. The layout is 40 columns wide.
  ui::FormSession in(this);
  const std::string ciara(40, '-');
  auto stred = [](const std::string& s) { return xb::padc(trim(s), 40); };
  std::string t = ciara + kRiadok + "           NEFISKÁLNY DOKLAD" + kRiadok + ciara + kRiadok + kRiadok;
  t += stred(S("f_nazov")) + kRiadok + stred(S("f_ulica")) + kRiadok + stred(trim(S("f_psc")) + " " + trim(S("f_sidlo"))) +
       kRiadok + kRiadok;
  t += "IČO: " + trim(S("f_ico")) + kRiadok + kRiadok;
  t += "DOKLAD číslo: " + fa->dod_list + kRiadok;
  int64_t teraz = xb::now();
  // Date and time come from one clock reading, so midnight cannot fall between them. For 13:05:09
  // sek is 47109, which splits into 13, 785 % 60 = 5 and 47109 % 60 = 9.
  int32_t den = xb::ttod(teraz);
  auto dve = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  int64_t ms = teraz - xb::dtot(den);
  int sek = int(ms / 1000);
  t += "Dátum a čas:  " + dve(xb::day(den)) + "." + dve(xb::month(den)) + "." + std::to_string(xb::year(den)) + " " +
       dve(sek / 3600) + ":" + dve(sek / 60 % 60) + ":" + dve(sek % 60) + kRiadok;
  if (!trim(fa->partner).empty()) {
    std::string popis = Vyb_partner.txtpopis.Value.isText() ? trim(Vyb_partner.txtpopis.Value.str()) : std::string();
    t += "Zákazník : " + popis + kRiadok;
  }
  t += std::string(kRiadok) + "Položka              Mn. x  JC.   Celkom" + kRiadok + ciara + kRiadok;
  double spolu = 0;
  xb::Cursor& skv = session().need("skv");
  // 0 marks a cursor that stood at the end; with no row to return to, it is left at the top
  // instead.
  uint32_t rec = skv.eof() ? 0 : skv.recno();
  for (skv.goTop(); !skv.eof(); skv.skip()) {
    if (skv.deleted()) continue;
    std::string nazov = trim(poleText(skv, "druh"));
    double mn = pole(skv, "mnozstvo"), jc = pole(skv, "cenasdph"), suma = mn * jc;
    spolu += suma;
    // The figures take 7 + 2 + 5 + 2 + 7 = 23 columns, which with 17 for the name fill the 40. A
    // longer name gets its own line, with the figures below it in the same columns.
    std::string cisla = xb::str(mn, 7, 3) + " x" + xb::str(jc, 5, 2) + "  " + xb::str(suma, 7, 2);
    if (xb::len(nazov) < 20)
      t += xb::padr(nazov, 17) + cisla + kRiadok;
    else
      t += nazov + kRiadok + std::string(17, ' ') + cisla + kRiadok;
  }
  if (rec) skv.go(rec); else skv.goTop();
  t += ciara + kRiadok + xb::padr("Cena celkom s DPH", 30) + xb::str(spolu, 10, 2) + kRiadok;
  for (int i = 0; i < 7; ++i) t += kRiadok;
  return t;
}

bool sklpredaj::tlacekasanonfis() {
  ui::FormSession in(this);
  fa->prevoddopublic();
  if (!lciznovu) newpokdokl();
  hlav(*this, "dod_list", Cv(cislopola(*this)));
  const std::string t = nefiskalnytext();
  const std::string fam = xb::upper(trim(typfiskal));
  if (zacina(fam, "NEFISK")) {
    // raw bytes in the printer's code page, cut at the end, on the default printer
    RawPrinter& p = rawPrinter();
    p.start("");
    // The cut sequence ends in a zero byte, so its length is given as 3; built from the bare
    // literal, the string would stop after two bytes.
    p.write(xb::fromUtf8(t, 1250) + std::string("\x1b\x69\x00", 3));
    std::string chyba;
    // a refused job printed nothing: the sale stays as it is, unposted
    if (!p.end(chyba)) {
      xb::messageBox(chyba, xb::mb::IconStop, "Nefiškálny doklad");
      fa->prevodzpublic();
      return false;
    }
  } else if (zacina(fam, "LLARIK") || zacina(fam, "E_EFOX")) {
    loadClassLibrary("dozez");
    tlekasa = newDeviceObject(zacina(fam, "LLARIK") ? "llarik" : "eefox", "dozez");
    if (tlekasa) {
      tlekasa->call("tlacnonfiskal", {Cv(t)});
      if (zacina(fam, "LLARIK") && tlcopy)
        tlekasa->call("tlacnonfiskal", {Cv(std::string("             --- KÓPIA ---") + kRiadok + t)});
    }
    tlekasa.reset();
  }
  session().need("skv");
  // The form's movement and the header's code both become 15 before posting. A refused raw print
  // has returned by now, so that sale keeps its old movement.
  nastavpohyb("15");
  hlav(*this, "druhobratu", Cv("15"));
  fa->prevodzpublic();
  return cmdzarad_click();
}

}  // namespace trav

// The cash sale: the checks of the cash button, the receipt's header text,
// printing by the register's device family (EET, RETAX, VAROS, dOzez and
// EURO, Easy-POS, Datecs, the parked-document hand-over) and the posting of
// a printed receipt; and the one writer of the receipt log `s_peniaze`.
#include <cmath>

#include "devices/components.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "sales/fiskal.h"
#include "sales/predaj_hlavicka.h"
#include "sales/sklpredaj.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace predaj;


// ---- one press of the cash button ----

bool sklpredaj::cmdhot_click(const Value& lkombi) {
  ui::FormSession in(this);
  xb::Cursor& skv = session().need("skv");
  cpayterm_cust.clear();
  // The same button serves as the copy button, and its caption decides which. The copy path
  // returns false because no sale took place.
  if (Cmdhot.Caption == "Opis (F7)") {
    opisdokladu("lakt");
    return false;
  }
  if (!kontrolatat()) return false;
  Txtfaktura.setValue(Cv(""));
  if (Nset("r_papier", 1) != 2 && tlefox && tlefox->hasMethod("display_text"))
    tlefox->call("display_text", {Cv("Celkom"), Cv(sumadispleja(Display.nsdph, 16))});
  pridajzaznam(true);
  if (!kontrola_sklcis()) return false;
  if (!lpovolcenu_0 && !kontrola_cenysdph()) return false;
  // nothing passed arrives as false; the combined-payment dialog passes true
  bool kombi = !lkombi.isText() && !(lkombi.kind() == xb::Kind::Logical && !lkombi.asBool());
  // The text "EXTRA" is a mode of its own and not a combined payment: any text leaves `kombi`
  // false. In the dOzez group it makes the receipt count as printed without calling the device.
  bool extra = lkombi.isText() && xb::upper(trim(lkombi.str())) == "EXTRA";
  const std::string fam = xb::upper(trim(typfiskal));
  if (!zacina(fam, "JEDALEN") && !kombi) {
    nastavpohyb("02");
    vobratu_valid(true);
  }
  if (auto e = std::dynamic_pointer_cast<trav::tleasypos>(tleasypos)) e->lhlneweu = true;
  Tlretax->lhlneweu = true;
  kontrolaobalov();
  fa->prevoddopublic();
  if (!kontrolanuly()) return false;
  // The empty lines must be gone before the header is composed and the device is called, since the
  // printing steps work from skv.
  odstranprazdneriadky();
  bool vytlacene = false;
  rvm_eans = rvm_zisti();
  zostavhlavicku();
  if (lokamzstorno) otocmnozstva(skv);
  // A caption beginning with "NEFI", in any case, leads to the non-fiscal print. Its result is
  // returned directly, so the posting part further down is not reached.
  if (xb::upper(trim(Cmdhot.Caption)).rfind("NEFI", 0) == 0) {
    nastavpohyb("15");
    hlav(*this, "druhobratu", Cv("15"));
    return tlacekasanonfis();
  }
  // The order is remembered because printing by name changes it; it is set back as soon as the
  // printing step returns.
  std::string poradie = skv.order();
  if (B("e_sw_tlacpodlanazvu")) {
    // If the order "druh" cannot be set, the error is swallowed and the receipt prints in the
    // order already in force. A sorting preference must not stop a sale.
    try {
      skv.setOrder("druh");
    } catch (const xb::Error&) {
    }
  }
  // This one combination bypasses the device families and prints a document through Tldok.
  if (pohyb() == "08" && fam == "RETAX" && xb::upper(trim(S("r_prsek"))) == "EPSON") {
    vytlacene = Tldok->spusti(lciznovu, "KK", B("s_tldlok"));
  } else {
    vytlacene = tlacpodlarodiny(false, kombi, extra);
    try {
      skv.setOrder(poradie);
    } catch (const xb::Error&) {
    }
  }
  if (lokamzstorno && vytlacene) otocmnozstva(skv);
  Display.lblokzobr = false;
  // With lciznovu set, even a printed receipt ends here with the posting button disabled, so
  // nothing is posted for it by this press.
  if (!vytlacene || lciznovu) {
    Cmdzarad.Enabled = false;
    return false;
  }
  // With lautzarad the receipt is posted in the same press. A BUFFER sale first goes through
  // cmdvyberbufer_click; the other families have the posting button enabled before its click
  // handler is called.
  if (lautzarad) {
    cislopouzite();
    if (zacina(fam, "BUFFER")) {
      cmdvyberbufer_click("B");
      cmdzarad_click();
    } else {
      Cmdzarad.Enabled = true;
      cmdzarad_click();
    }
  } else {
    // Without automatic posting the printed receipt waits for the cashier, and prepnistorno sets
    // the buttons for that state. RETCZ passes false and so leaves Cmdkoniec usable.
    prepnistorno(!zacina(fam, "RETCZ"));
  }
  fa->prevodzpublic();
  return true;
}

bool sklpredaj::kontrolatat() {
  // The sale is blocked only when all four hold: the setting is on, the form is not in edit mode,
  // a report is needed and it has not been marked as done.
  if (B("e_tat") && !lrezimupravy && vlastnost(*this, "ltabaktreba") && !vlastnost(*this, "ltabakuzje")) {
    xb::messageBox("Neodoslali ste hlásenie Track & Trace !!!!", xb::mb::IconStop, "Export Track&Trace");
    return false;
  }
  return true;
}

void sklpredaj::kontrolaobalov() {
  // The question is the last operand, so it appears only when packaging is needed, not yet
  // attached and s_obak is 2. Answering No does not stop the sale; the method has no result to
  // report.
  if (!vlastnost(*this, "lobalnapozadi") && vlastnost(*this, "lobaltreba") && !vlastnost(*this, "lobaluzje") &&
      Nset("s_obak") == 2 &&
      xb::messageBox("Máte zadané položky, na ktorých sa nachádzajú obaly, a obaly nie sú pripojené",
                     xb::mb::YesNo | xb::mb::IconExclamation, "Kontrola obalov") == xb::mb::AnswerYes)
    obal_pripoj_predaj();
}

bool sklpredaj::kontrolanuly() {
  // Either total being zero is enough to refuse, with VAT or without it. The test is on the sums
  // and not on single lines, so one free line among paid ones passes.
  if (ncprcena == 0 || ncprcenasdph == 0) {
    xb::messageBox("Nemôžete vystaviť doklad s nulovou predajnou cenou !", xb::mb::IconExclamation, "Tlač účtenky");
    return false;
  }
  return true;
}

void sklpredaj::cislopouzite() {
  // The value is matched by its beginning, and the break keeps newpokdokl from being called more
  // than once per receipt.
  for (const char* f : {"RETAX", "RETCZ", "EETCZ", "LLARIK", "FISPRO", "NEFISK"})
    if (zacina(typfiskal, f)) {
      newpokdokl(true);
      break;
    }
  lokamzstorno = false;
}

// Each call flips the state. Going on, it enables posting and, if asked, disables Cmdkoniec so
// that a printed but unposted receipt is not left by that button. Going off, it enables Cmdkoniec
// again and leaves the posting button alone.
void sklpredaj::prepnistorno(bool zakazkoniec) {
  lokamzstorno = !lokamzstorno;
  if (lokamzstorno) {
    Cmdzarad.Enabled = true;
    if (zakazkoniec) Cmdkoniec.Enabled = false;
  } else {
    Cmdkoniec.Enabled = true;
  }
}

void sklpredaj::odstranprazdneriadky() {
  ui::FormSession in(this);
  xb::Cursor& skv = session().need("skv");
  // 0 matches no record, so with no current line `zostal` stays false and the cursor goes to the
  // top afterwards.
  uint32_t rec = skv.eof() ? 0 : skv.recno();
  bool zostal = false;
  for (skv.goTop(); !skv.eof(); skv.skip()) {
    if (skv.deleted()) continue;
    // A line needs both a quantity and an item number to survive. A negative quantity counts as
    // filled, so returned goods stay.
    if (pole(skv, "mnozstvo") == 0 || trim(poleText(skv, "sklcis")).empty()) {
      skv.deleteCurrent();
      continue;
    }
    // Reached only by lines that were kept, so it proves that the remembered record may be
    // returned to.
    if (skv.recno() == rec) zostal = true;
  }
  if (zostal)
    skv.go(rec);
  else
    skv.goTop();
  while (!skv.eof() && skv.deleted()) skv.skip();
}

// Composes ctextheader from the customer's address and the cashier's name. The customer block
// needs a partner on the document, a matching undeleted record and the setting r_odber; the
// cashier line is written in every case.
void sklpredaj::zostavhlavicku() {
  ui::FormSession in(this);
  auto app = oapp();
  std::string text;
  if (!trim(fa->partner).empty()) {
    xb::Cursor* p = session().cursor("partner");
    if (!p && opendbf("partner")) p = session().cursor("partner");
    bool najdeny = false;
    if (p && p->hasField("partner"))
      for (p->goTop(); !p->eof(); p->skip())
        if (!p->deleted() && trim(poleText(*p, "partner")) == trim(fa->partner)) {
          najdeny = true;
          break;
        }
    if (najdeny && B("r_odber")) {
      // The 11 spaces are the width of "Odberateľ: ", so street and town line up under the
      // customer's name.
      const std::string odsad = "\r\n" + std::string(11, ' ');
      text = "Odberateľ: " + trim(poleText(*p, "nazov")) + odsad + trim(poleText(*p, "adresa")) + odsad +
             trim(poleText(*p, "psc")) + " " + trim(poleText(*p, "mesto"));
    }
  }
  // The line break is added only after a customer block; without one the text begins with the
  // cashier line.
  text += (text.empty() ? "" : "\r\n") + std::string("Pokladník : ") + trim(app ? app->cuzivatel : std::string());
  ctextheader = text;
  // the anonymous customer, whom the header text does not name
  if (trim(fa->partner).empty() && B("s_hopart")) vseobecnypartner();
}

// The printing of a cash (`karta` off) or card sale by the device family;
// true when the receipt counts as printed.
bool sklpredaj::tlacpodlarodiny(bool karta, bool kombi, bool extra) {
  const std::string fam = xb::upper(trim(typfiskal));
  // The group is recognised by the beginning of the family name, except for EFOX, which may stand
  // anywhere in it.
  auto dozezskupina = [&] {
    for (const char* f : {"EUROALFA", "EUROFISA", "FISPRO", "LLARIK", "E_EURO"})
      if (zacina(fam, f)) return true;
    return fam.find("EFOX") != std::string::npos;
  };
  if (zacina(fam, "RET") || zacina(fam, "EETCZ")) {
    // Must run before retaxkroky: it takes the receipt number and puts the EET codes into the
    // header fields before the receipt is printed.
    if (zacina(fam, "EETCZ")) eetkroky(karta);
    return retaxkroky(karta);
  }
  if (!karta && zacina(fam, "EURO2000")) return tlaceurofiskal();
  // Nothing is printed for a parked document, yet it counts as printed. This lets cmdhot_click go
  // on to its hand-over.
  if (!karta && zacina(fam, "BUFFER")) return true;
  if (!karta && zacina(fam, "DATECS")) {
    loadClassLibrary("datecs");
    std::shared_ptr<xb::Object> d = newDeviceObject("datecs", "datecs");
    if (d) {
      // The device object is a property of the form only for the length of this one print. It is
      // removed when tlacdatecs returns, whatever the result, so the next sale starts with a new
      // one.
      addProperty("datecs", Value::object(d));
      nastav(d, "n_prijate", Nv(nvratit == 0 ? 0 : nprijate));
    }
    bool ok = tlacdatecs();
    if (d) removeProperty("datecs");
    return ok;
  }
  if (zacina(fam, "VAR")) return varoskroky(karta, kombi);
  if (karta && zacina(fam, "EURO2000")) return tlaceurofiskal();
  if (dozezskupina()) {
    xb::Cursor& skv = session().need("skv");
    // Kept from before the printing. On success it is written to the public invoice object and to
    // `fa`; on failure it goes back into nczlavaperc, so a failed attempt leaves the discount as
    // it was.
    double zlavaperc = nczlavaperc;
    // A plain cash sale clears the card and cheque amounts; values left from a combined payment
    // would otherwise still be set while this receipt prints.
    if (!karta && !kombi) nkarta = nsek = 0;
    if (!karta) skv.goTop();
    bool ok = false;
    // Counts as printed with no device call. The copy further down is skipped for it as well.
    if (extra && !karta) {
      ok = true;
    } else if (lrefundrequired) {
      xb::messageBox("Doklad obsahuje záporné položky, preto ho nie je možné vytlačiť.\r\n"
                     "Pre vrátenie tovaru je potrebné použiť režim REFUNDÁCIA !",
                     xb::mb::IconStop, "Vrátenie tovaru");
    } else if (zacina(fam, "E_EURO")) {
      ok = tlaceeuro();
    } else if (zacina(fam, "FISPRO")) {
      ok = tlacfiskalpro();
    } else if (zacina(fam, "LLARIK")) {
      ok = tlacllarik();
    } else {
      ok = tlacalfafiskal();
    }
    if (!karta) {
      if (ok && !extra && tlcopy) opisdokladu();
      Refresh();
      skv.goTop();
    }
    if (ok) {
      if (auto p = verejnefa(); p && p->hasProperty("zlava") && p->get("zlava").isNumeric())
        p->set("zlava", Nv(zlavaperc));
      fa->zlava = zlavaperc;
    } else {
      nczlavaperc = zlavaperc;
    }
    return ok;
  }
  if (zacina(fam, "EASYPOS")) {
    auto e = std::dynamic_pointer_cast<trav::tleasypos>(tleasypos);
    if (e && B("e_sw_bezpredtlachlav")) e->ltmhlpredtlac = false;
    if (e) {
      // For a card sale the whole n_celkom is the card amount. Otherwise the parts come from the
      // combined payment, and for plain cash they are set to 0 because the device object is kept
      // between sales.
      if (karta) {
        e->n_karta = e->n_celkom;
      } else {
        e->n_karta = kombi ? nkarta : 0;
        e->n_sek = kombi ? nsek : 0;
      }
    }
    return tlaceasypos();
  }
  if (karta && fam == "JEDALEN" && pohyb() == "08") {
    Tlacobj->tlacblok();
    return true;
  }
  // An unmatched family counts as not printed, so cmdhot_click posts nothing for it.
  return false;
}

// ---- EET ----

void sklpredaj::eetkroky(bool karta) {
  ui::FormSession in(this);
  // The number is taken first because c_newpokld goes to the client as c_doklad and later forms
  // the key and the log record.
  newpokdokl();
  // The client is created once and kept for later sales. If it cannot be created, the method ends
  // before any EET header field or log record is written.
  if (!Eet) {
    loadClassLibrary("eetcz");
    Eet = newDeviceObject("eet", "eetcz");
  }
  if (!Eet) return;
  xb::Cursor* k = session().cursor("s_kasy");
  if (!k && opendbf("s_kasy")) k = session().cursor("s_kasy");
  if (k) {
    // The register's record lends its columns to other meanings here: adrzurnal supplies
    // cert_subor, ip_adresa supplies cert_heslo, and port supplies id_prevadzky. A numeric port is
    // passed as text without decimals, so 11 becomes "11".
    std::string kasa = trim(S("r_kasa"));
    for (k->goTop(); !k->eof(); k->skip())
      if (!k->deleted() && trim(poleText(*k, "kasa")) == kasa) {
        // the certificate and its password go to the client and nowhere else
        nastav(Eet, "cert_subor", Cv(trim(poleText(*k, "adrzurnal"))));
        nastav(Eet, "cert_heslo", Cv(trim(poleText(*k, "ip_adresa"))));
        Value port = k->hasField("port") ? k->get("port") : Cv("");
        nastav(Eet, "id_prevadzky", port.isText() ? Cv(trim(port.str())) : Cv(trim(xb::str(port.toDouble(), 20, 0))));
        break;
      }
  }
  nastav(Eet, "c_doklad", Cv(c_newpokld));
  nastav(Eet, "n_cena0", Nv(r2(ncena_0)));
  nastav(Eet, "n_cena1", Nv(r2(ncena_1)));
  nastav(Eet, "n_cena2", Nv(r2(ncena_2)));
  nastav(Eet, "n_cena3", Nv(0));
  nastav(Eet, "n_dan1", Nv(r2(ndan_1)));
  nastav(Eet, "n_dan2", Nv(r2(ndan_2)));
  nastav(Eet, "n_dan3", Nv(0));
  // The client object survives from sale to sale. Without clearing them, the codes of the previous
  // receipt could appear on this one when sending brings no new ones.
  nastav(Eet, "fik", Cv(""));
  nastav(Eet, "bkp", Cv(""));
  if (leetsend) {
    Eet->call("eetsend");
    hlav(*this, "eettisk", Lv(true));
  } else {
    // When nothing is sent, this fixed text takes the place of the code in the header and in the
    // log, and eettisk is switched off.
    nastav(Eet, "fik", Cv("nevyžádán"));
    hlav(*this, "eettisk", Lv(false));
  }
  // A property that is missing or not text reads as empty, so an incomplete answer still leaves
  // defined header fields.
  auto txt = [&](const char* n) {
    Value v = Eet->hasProperty(n) ? Eet->get(n) : Cv("");
    return v.isText() ? v.str() : std::string();
  };
  hlav(*this, "eetfik", Cv(txt("fik")));
  hlav(*this, "eetbkp", Cv(txt("bkp")));
  Value prevadzka = Eet->hasProperty("id_prevadzky") ? Eet->get("id_prevadzky") : Cv("");
  hlav(*this, "eetidprovoz", Nv(prevadzka.isText() ? xb::val(prevadzka.str()) : prevadzka.toDouble()));
  hlav(*this, "eetdatcas", Cv(txt("cdatcaszulu")));
  hlav(*this, "kasa", Cv(ckasy));
  // This key goes into the log as id_dl, the column by which fikpredaja later finds the receipt's
  // fik.
  cdodlist = klucdokladu(c_newpokld);
  auto app = oapp();
  if (!app || !app->lsql) return;  // a DBF firm keeps no EET log
  riadokpenazi r;
  r.doklad = c_newpokld;
  r.id_dl = cdodlist;
  r.zakazka = fa->zakazka;
  r.karta = karta;
  r.fik = txt("fik");
  // The bkp is logged only for a receipt that was really sent; the fik column gets the substitute
  // text otherwise.
  r.bkp = leetsend ? txt("bkp") : std::string();
  // The turnover is the sum of the bases and taxes: ncena_0 of 10, ncena_1 of 100 and ndan_1 of 21
  // give 131. It is added up from the unrounded values, while the single columns below are
  // rounded.
  r.trzba = ncena_0 + ncena_1 + ncena_2 + ndan_1 + ndan_2;
  r.dph = true;
  r.n_cena0 = r2(ncena_0), r.n_cena1 = r2(ncena_1), r.n_cena2 = r2(ncena_2);
  r.n_dan1 = r2(ndan_1), r.n_dan2 = r2(ndan_2);
  r.sdoplnky = false;
  zapispeniaze(r);
}

// ---- RETAX ----

bool sklpredaj::retaxkroky(bool karta) {
  ui::FormSession in(this);
  const std::string fam = xb::upper(trim(typfiskal));
  tlretax& t = *Tlretax;
  t.n_cena0 = r2(ncena_0), t.n_cena1 = r2(ncena_1), t.n_cena2 = r2(ncena_2);
  t.n_dan1 = r2(ndan_1), t.n_dan2 = r2(ndan_2);
  if (!karta) {
    t.ltlzlava = ltlzlava;
    t.lzlavanapol = spzlavy > 3;
  }
  t.n_cbdphbezzlavy = ncprcbezzlavy;
  t.n_zlavacel = nczlava != 0 ? nczlava : 0;
  // The percentage is sent only together with a discount amount, so one left over in nczlavaperc
  // does not reach the device.
  t.n_zlavaperc = nczlava != 0 ? nczlavaperc : 0;
  // The amounts received and returned go out as a pair and only when there is change. For a sale
  // of 17, paying with 20 sends 20 and 3, while paying exactly 17 sends 0 and 0.
  t.n_vratit = nvratit == 0 ? 0 : nvratit;
  t.n_prijate = nvratit == 0 ? 0 : nprijate;
  session().need("skv");
  if (karta || pohyb() == "08") t.luver = true;
  if (!karta && fam == "RETCZ") t.lnofm = t.luver = true;
  t.tl_doklad = cislopola(*this);
  if (karta) hlav(*this, "formauhrady", Cv("karta"));
  bool cz = fam == "RETCZ" || fam == "EETCZ";
  if (cz && xb::upper(trim(S("r_prfm"))) == "EPSON") {
    // A repeated print keeps the number it has. A new one must be taken before dod_list is filled,
    // because cislopola is read right after it.
    if (!lciznovu) newpokdokl();
    hlav(*this, "dod_list", Cv(cislopola(*this)));
    hlav(*this, "formauhrady", Cv(karta ? "Karta" : "hotově"));
    return Tldok->spusti(lciznovu, "PP", B("s_tldlok"));
  }
  if (cz) {
    // The document number was already set above, but from before newpokdokl; it has to be read
    // again once the new number is taken.
    newpokdokl();
    t.tl_doklad = cislopola(*this);
  }
  return tlacretax();
}

// ---- VAROS ----

bool sklpredaj::varoskroky(bool karta, bool kombi) {
  ui::FormSession in(this);
  const std::string fam = xb::upper(trim(typfiskal));
  // Remembers whether the device object was created by this call. Such an object is released at
  // the end, while one the form already held stays.
  bool pridany = false;
  if (!tlvaros) {
    loadClassLibrary("skl_fm");
    // VAR2000 and VAR4000 have classes of their own; any other name beginning with VAR gets
    // fmvaros3000.
    tlvaros = newDeviceObject(fam == "VAR2000" ? "fmvaros2000" : fam == "VAR4000" ? "ft4000" : "fmvaros3000", "skl_fm");
    pridany = true;
  }
  if (!tlvaros) return false;
  auto& d = tlvaros;
  session().need("skv");
  nastav(d, "luver", Lv(karta));
  if (!karta) {
    nastav(d, "n_karta", Nv(kombi ? nkarta : 0));
    nastav(d, "n_sek", Nv(kombi ? nsek : 0));
  }
  nastav(d, "n_cena0", Nv(r2(ncena_0)));
  nastav(d, "n_cena1", Nv(r2(ncena_1)));
  nastav(d, "n_cena2", Nv(r2(ncena_2)));
  nastav(d, "n_dan1", Nv(r2(ndan_1)));
  nastav(d, "n_dan2", Nv(r2(ndan_2)));
  nastav(d, "n_cbdphbezzlavy", Nv(ncprcbezzlavy));
  nastav(d, "n_zlavacel", Nv(nczlava != 0 ? nczlava : 0));
  nastav(d, "n_zlavaperc", Nv(nczlava != 0 ? nczlavaperc : 0));
  nastav(d, "n_vratit", Nv(nvratit == 0 ? 0 : nvratit));
  nastav(d, "n_prijate", Nv(nvratit == 0 ? 0 : nprijate));
  if (!karta) nastav(d, "n_prijate2", Nv(nvratit == 0 ? 0 : nprijate2));
  Value ok;
  if (fam == "VAR4000") {
    // A header made up of blanks is sent as an empty text; a filled one goes out untrimmed.
    nastav(d, "text_header", Cv(trim(ctextheader).empty() ? std::string() : ctextheader));
    ok = d->call("tlacfis", {Nv(session().id())});
  } else {
    ok = d->call("tlacfis");
  }
  // Only a logical true counts as printed. Any other kind of result is treated as a failure, and
  // the numbers below stay untouched.
  bool vytlacene = ok.kind() == xb::Kind::Logical && ok.asBool();
  if (vytlacene) {
    // The numbers are month, day, register and the device's receipt number. On 5 March at register
    // "01" with receipt "0041" the document becomes "0305010041" and the next one proposed
    // "0305010042".
    Value c = d->hasProperty("info_c_doklad") ? d->get("info_c_doklad") : Value();
    int32_t dnes = xb::today();
    auto dve = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    std::string mmdd = dve(xb::month(dnes)) + dve(xb::day(dnes));
    std::string cislo = c.isText() ? trim(c.str()) : std::string();
    if (c.isText() && !cislo.empty()) {
      std::string dalsi = trim(xb::str(xb::val(cislo) + 1, 20, 0));
      // Adding one turns "0041" into 42 and loses the zeros, so they are put back up to four
      // digits. Longer numbers are left whole.
      if (dalsi.size() < 4) dalsi = std::string(4 - dalsi.size(), '0') + dalsi;
      c_newpokld = c_newuverd = mmdd + ckasy + dalsi;
    } else {
      c_newpokld = c_newuverd = mmdd + ckasy + "XYZ";
    }
    std::string doklad = mmdd + ckasy + cislo;
    hlav(*this, "doklad", Cv(doklad));
    hlav(*this, "dod_list", Cv(doklad));
    Txtdoklad.setValue(Cv(doklad));
    // The last receipt number is stored only when the device reported one; an empty answer would
    // otherwise be stored as 0.
    if (!cislo.empty()) zapisposldokl(xb::val(cislo));
  }
  // Reached after success and failure alike, so a device created here does not stay with the form
  // after a failed print.
  if (pridany) tlvaros.reset();
  return vytlacene;
}

// ---- the receipt log ----

bool sklpredaj::zapispeniaze(const riadokpenazi& r) {
  // Writes one receipt to the SQL table or to the DBF table, depending on lsql. A failure in
  // either shows the same message and returns false; it does not undo the printed receipt.
  ui::FormSession in(this);
  auto app = oapp();
  std::string kasa = S("r_kasa");
  std::string pouz = app ? app->cuserinicname : std::string();
  bool ok = false;
  if (app && app->lsql) {
    // Each name here serves both as the column and as the parameter marker, so a new column needs
    // just one more pair. The names must be lower case, because the marker is lowered before it is
    // compared with them.
    std::vector<std::pair<std::string, Value>> stlpce = {
        {"kasa", Cv(kasa)},         {"doklad", Cv(r.doklad)}, {"id_dl", Cv(r.id_dl)},
        {"username", Cv(pouz)},     {"zakazka", Cv(r.zakazka)}, {"cikarta", Nv(r.karta ? 1 : 0)},
        {"fik", Cv(r.fik)},         {"trzba", Nv(r.trzba)}};
    if (r.sbkp) stlpce.push_back({"bkp", Cv(r.bkp)});
    if (r.dph)
      for (auto& [n, v] : std::vector<std::pair<std::string, double>>{
               {"n_cena0", r.n_cena0}, {"n_cena1", r.n_cena1}, {"n_cena2", r.n_cena2}, {"n_dan1", r.n_dan1}, {"n_dan2", r.n_dan2}})
        stlpce.push_back({n, Nv(v)});
    if (r.sdoplnky) {
      stlpce.push_back({"karta", Nv(r.nkarta)});
      stlpce.push_back({"sek", Nv(r.nsek)});
      stlpce.push_back({"n_centvyr", Nv(r.n_centvyr)});
      stlpce.push_back({"rvm", Cv(r.rvm)});
    }
    // The time comes from the database server, so it does not depend on the clock of the register.
    // The DBF branch has no server and uses the local time.
    std::string mena = "datcas", hodnoty = "CURRENT_TIMESTAMP";
    for (const auto& [n, v] : stlpce) {
      mena += ", " + n;
      hodnoty += ", ?" + n;
    }
    auto params = [&](const xb::odbc::Marker& m) {
      std::string n = xb::lower(m.name);
      for (const auto& [k, v] : stlpce)
        if (k == n) return v;
      return Value::null();
    };
    // The values travel as parameters and not inside the statement, so quotes in a text cannot
    // break it. A negative result means failure.
    ok = xb::odbc::exec(int(app->sqlhndl2), "INSERT INTO s_peniaze (" + mena + ") VALUES (" + hodnoty + ")", "",
                        params) >= 0;
  } else {
    try {
      xb::Cursor* c = session().cursor("s_peniaze");
      if (!c && opendbf("s_peniaze")) c = session().cursor("s_peniaze");
      // If the table cannot be opened, `ok` keeps its false and the cashier is told below.
      if (c) {
        c->appendBlank();
        std::vector<std::pair<std::string, Value>> v = {
            {"kasa", Cv(kasa)},      {"doklad", Cv(r.doklad)}, {"id_dl", Cv(r.id_dl)}, {"username", Cv(pouz)},
            {"datcas", Value::datetime(xb::now())}, {"zakazka", Cv(r.zakazka)}, {"cikarta", Lv(r.karta)},
            {"fik", Cv(r.fik)},      {"trzba", Nv(r.trzba)}};
        if (r.sbkp) v.push_back({"bkp", Cv(r.bkp)});
        if (r.sdoplnky) {
          v.push_back({"karta", Nv(r.nkarta)});
          v.push_back({"sek", Nv(r.nsek)});
          v.push_back({"n_centvyr", Nv(r.n_centvyr)});
        }
        // Fields the table does not have are left out before the write, so a narrower s_peniaze
        // still receives the rest of the record.
        std::vector<std::pair<std::string, Value>> dostupne;
        for (auto& p : v)
          if (c->hasField(p.first)) dostupne.push_back(p);
        c->replace(dostupne);
        // Up to buffering mode 1 the record is already written. Above it the update must be sent
        // explicitly, and a refused one is reverted so that the appended record does not stay
        // pending in the buffer.
        ok = c->buffering() <= 1 || c->tableUpdate(0, true);
        if (!ok) c->tableRevert(false);
      }
    } catch (const xb::Error&) {
      ok = false;
    }
  }
  // the sale goes on; the cashier learns that a refund will not find this receipt
  if (!ok)
    xb::messageBox("Záznam o doklade " + trim(r.doklad) +
                       " sa nepodarilo zapísať do evidencie pokladne. Pri neskoršej refundácii sa jeho identifikátor "
                       "nenájde.",
                   xb::mb::IconExclamation, "Tlač účtenky");
  return ok;
}

// Looks up the fik by the id_dl under which zapispeniaze stored the receipt. An unknown receipt, a
// failed query and a receipt logged without a code all give an empty text.
std::string sklpredaj::fikpredaja(const std::string& id_dl) {
  ui::FormSession in(this);
  auto app = oapp();
  std::string fik;
  if (app && app->lsql) {
    auto params = [&](const xb::odbc::Marker& m) {
      return xb::lower(m.name) == "cid_dl" ? Cv(trim(id_dl)) : Value::null();
    };
    if (xb::odbc::exec(int(app->sqlhndl2), "SELECT fik FROM s_peniaze WHERE id_dl = ?cid_dl", "_fikpred", params) >= 0) {
      // The answer is taken from the result set if there is one, otherwise from a cursor of the
      // same name. In both cases the first row decides.
      if (const xb::odbc::ResultSet* rs = xb::odbc::result("_fikpred")) {
        if (!rs->rows.empty() && !rs->rows[0].empty() && rs->rows[0][0].isText()) fik = rs->rows[0][0].str();
      } else if (xb::Cursor* c = session().cursor("_fikpred")) {
        c->goTop();
        if (!c->eof()) fik = poleText(*c, "fik");
      }
      // Closed after reading, so that the next lookup cannot meet this one's rows.
      if (session().used("_fikpred")) session().closeAlias("_fikpred");
    }
  } else {
    xb::Cursor* c = session().cursor("s_peniaze");
    if (!c && opendbf("s_peniaze")) c = session().cursor("s_peniaze");
    if (c && c->hasField("fik"))
      for (c->goTop(); !c->eof(); c->skip())
        if (!c->deleted() && trim(poleText(*c, "id_dl")) == trim(id_dl)) {
          fik = poleText(*c, "fik");
          break;
        }
  }
  return trim(fik);
}

}  // namespace trav

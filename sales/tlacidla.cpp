// The sales form's invoice, delivery-note and closing buttons and the
// invoice number field that offers a credit note to an existing invoice.
#include <cmath>
#include <cstdio>

#include "devices/components.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "sales/predaj_hlavicka.h"
#include "sales/predaj_util.h"
#include "sales/sklpredaj.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"

namespace trav {

using namespace predaj;
using xb::Value;
namespace mb = xb::mb;

namespace {

// A value that is not text gives an empty string, so the trim and empty tests below work the same
// on unset fields and controls.
std::string text(const Value& v) { return v.isText() ? v.str() : std::string(); }

// Rounds to whole cents. The limit check compares such values because a sum of doubles can miss
// its decimal value: 0.1 + 0.2 comes out slightly above 0.3 and would count as exceeding a limit
// of 0.3.
double cent(double v) { return std::round(v * 100) / 100; }

// Last digit of the year, month and day of today.
std::string mesdenrok(bool srokom) {
  // The date is split once and formatted with fixed widths, so the result has four characters, or
  // five with the year digit. On 5 March of a year ending in 4 it gives "0305" or "40305".
  // cmddl_click puts the register and the counter after it.
  const xb::Ymd d = xb::ymdFromJulian(xb::today());
  char b[16];
  if (srokom)
    std::snprintf(b, sizeof b, "%d%02d%02d", d.year % 10, d.month, d.day);
  else
    std::snprintf(b, sizeof b, "%02d%02d", d.month, d.day);
  return b;
}

}  // namespace

// Adds the partner's balance, nnfdod and this sale, and passes when the sum is at most the limit;
// an equal amount still passes. Callers test nkrlimit > 0 first, so a zero limit means no limit
// rather than no credit.
bool sklpredaj::kontrolalimitu() {
  const ui::vyb_partner& p = Vyb_partner;
  if (cent(p.nsaldo + p.nnfdod + ncprcenasdph) <= cent(p.nkrlimit)) return true;
  const std::string msg = "Odberateľ by prekročil povolený kreditný limit.";
  auto app = oapp();
  // The right 's' turns the refusal into a question. The preselected button is the second one, No,
  // so a careless Enter does not let the invoice through. Without an application object the sale
  // is refused.
  if (app && app->caplpravo.find('s') != std::string::npos)
    return xb::messageBox(msg + "\r\nPovolíte vystavenie faktúry aj napriek tomu ?",
                          mb::YesNo + mb::IconExclamation + mb::DefaultSecond, "Tlač faktúry") == mb::AnswerYes;
  xb::messageBox(msg + "\r\nPredaj na faktúru je zakázaný !", mb::IconExclamation, "Tlač faktúry");
  return false;
}

// The customer's order number, when the partner requires one.
bool sklpredaj::kontrolaobjednavky() {
  if (lpovincobjed && trim(fa->objednavka).empty()) {
    xb::messageBox("Nezadali ste číslo objednávky odberateľa...", mb::IconExclamation, "Kontrola objednávky");
    return false;
  }
  return true;
}

// True means the invoice may go on. cmddl_click calls it for code "01" with a partner given,
// cmddoklad_click for every invoice it gets as far as checking.
bool sklpredaj::kontrolazakazufa() {
  if (!lzakazfa) return true;
  xb::messageBox("Odberateľ " + trim(fa->partner) + " má zakázaný predaj na faktúru !", mb::IconExclamation,
                 "Tlač faktúry");
  return false;
}

namespace {

// Lines without quantity or item go before printing; the cursor returns to
// the line that was current, or to the first when that one went.
void bezprazdnych(xb::Cursor& skv) {
  // Record number 0 stands for no current line, since the end of the file has no row to return to.
  // The number has to be read before the loop moves the cursor.
  const uint32_t bol = skv.eof() ? 0 : skv.recno();
  bool zmazany = false;
  for (skv.goTop(); !skv.eof(); skv.skip())
    if (!skv.deleted() && (skv.get("mnozstvo").toDouble() == 0 || trim(text(skv.get("sklcis"))).empty())) {
      // Noted before the delete, because going back to a deleted record would leave the form
      // standing on a line that no longer belongs to the sale.
      if (skv.recno() == bol) zmazany = true;
      skv.deleteCurrent();
    }
  if (bol && !zmazany)
    skv.go(bol);
  else
    skv.goTop();
}

// A missing field counts as zero, so in cenyexpedicie a cursor without "dan" gives the divisor 1
// and the price without VAT equals the price with it.
double pole(const xb::Cursor& c, const char* f) { return c.hasField(f) ? c.get(f).toDouble() : 0.0; }

// The dispatch application takes every line's prices from its price with VAT.
void cenyexpedicie(xb::Cursor& skv) {
  // The region decides the rounding. For HU the line total is rounded to whole units and the unit
  // price derived from it; elsewhere the unit price stays unrounded and the total follows from it.
  const bool hu = xb::upper(trim(S("e_region", "SK"))) == "HU";
  const int miesta = int(Nset("e_pocdm", 2));
  for (skv.goTop(); !skv.eof(); skv.skip()) {
    if (skv.deleted()) continue;
    const double mn = pole(skv, "mnozstvo"), sdph = pole(skv, "cenasdph"), k = 1 + pole(skv, "dan") / 100;
    double cena, celkombdph, celkomsdph = sdph * mn;
    if (hu) {
      // Example: price 1270 with 27 % VAT and quantity 3 give 3810 with VAT, 3000 without it and a
      // unit price of 1000. With quantity zero the unit price is set to 0 instead of dividing by
      // zero.
      celkombdph = xb::roundHalfAway(celkomsdph / k, 0);
      cena = mn != 0 ? xb::roundHalfAway(celkombdph / mn, 0) : 0;
    } else {
      // Example: 12.30 with 23 % VAT gives a unit price of 10, and two pieces give 20 without VAT.
      cena = sdph / k;
      celkombdph = cena * mn;
    }
    double stcena = cena;
    // Without a line discount in p_zl the original price equals the new price. With one it is
    // computed from stcenadph and rounded to e_pocdm places, two by default.
    if (pole(skv, "p_zl") > 0) stcena = xb::roundHalfAway(pole(skv, "stcenadph") / k, miesta);
    std::vector<std::pair<std::string, Value>> v = {{"cena", Value::number(cena)},
                                                    {"celkombdph", Value::number(celkombdph)},
                                                    {"celkomsdph", Value::number(celkomsdph)},
                                                    {"stcena", Value::number(stcena)}};
    // Fields the cursor does not have are left out, and the rest go into the row in a single
    // replace.
    std::vector<std::pair<std::string, Value>> ma;
    for (auto& x : v)
      if (skv.hasField(x.first)) ma.push_back(x);
    skv.replace(ma);
  }
}

}  // namespace

// Checks come first, then the header is filled, the number assigned, the lines tidied, and last
// the print. A false result means a check stopped the invoice; the user's return from the print
// form does not affect the result.
bool sklpredaj::cmddoklad_click() {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  // The delivery-note number is kept as it was on entry, before autcis or the text of Txtdoklad
  // can change it further down.
  c_newvydd = fa->dod_list;
  if (!kontrolatat()) return false;
  kontrolaobalov();
  const std::string partner = trim(fa->partner);
  if (partner.empty()) {
    xb::messageBox("Nezadali ste odberateľa...", mb::IconExclamation, "Tlač dokladu");
    return false;
  }
  if (!kontrolaobjednavky()) return false;
  const bool novy = !lrezimupravy;
  // A new sale's pending line is added before kontrola_sklcis, so that the check covers this line
  // too. In edit mode no line is added.
  if (novy) pridajzaznam(true);
  if (!kontrola_sklcis()) return false;
  if (!kontrolazakazufa()) return false;
  // The limit is checked only for partners that have one and have lpocitajlimit set.
  // kontrolalimitu may ask the user, so it comes after the checks that simply refuse.
  if (Vyb_partner.nkrlimit > 0 && Vyb_partner.lpocitajlimit && !kontrolalimitu()) return false;
  // A partner with batch invoicing gets no single invoice: the method ends here before any number
  // is assigned, yet reports true.
  if (lpartdavfa) {
    xb::messageBox("Odberateľ " + partner + " má predvolenú dávkovú fakturáciu !", mb::IconExclamation, "Tlač faktúry");
    return true;
  }
  if (B("u_dphoss")) ukoncinakcia();
  if (B("s_fadev")) fa->mena = cmena;
  if (trim(fa->dod_list).empty()) autcis();
  fa->txtzahlavie = trim(cfazahlavie);
  fa->txtpata = trim(cfapata);
  fa->vaha = Skl->ncelkvaha;
  // The shown text of the way of dispatch: the chosen row's first column.
  fa->spdopravy = Cboakoodosl.ListIndex() > 0 ? Cboakoodosl.List(Cboakoodosl.ListIndex(), 1) : std::string();
  const std::string sp = xb::upper(trim(fa->spuhrady));
  // The codes "C" and "K" are both cash on delivery and are stored as forma_uhr "C"; anything
  // else, also an empty code, becomes a bank transfer with "P".
  const bool dobierka = sp == "C" || sp == "K";
  fa->formauhrady = dobierka ? "Dobierka" : "Prevodný príkaz";
  fa->forma_uhr = dobierka ? "C" : "P";
  // The invoice's document type: the warehouse's, an order's, the partner's.
  if (xb::upper(trim(S("s_utfmd"))) == "SKL" && !trim(ctypfaskl).empty()) ctypobratu = trim(ctypfaskl);
  // Each filled source overwrites the one before it, so the partner's type wins over the order's
  // and the order's over the warehouse's. This has to be settled before autcistrzba, which chooses
  // the number series by ctypobratu.
  if (!trim(ctypfaobj).empty()) ctypobratu = trim(ctypfaobj);
  if (!trim(ctypfapart).empty()) ctypobratu = trim(ctypfapart);
  auto app = oapp();
  if (trim(fa->faktura).empty()) {
    if (!(app && app->lsql))
      for (const char* t : {"doklady", "podbfakt"})
        if (!session().used(t)) opendbf(Value::character(t), Value(), Value(), Value::character("ucty"));
    // A missing or empty document date falls back to today. The issue date is today when
    // e_sw_datvystdnes is set, otherwise the document date; the tax date follows the document date
    // in both cases.
    const int32_t datum = fa->datum.isDateKind() && fa->datum.julian() ? fa->datum.julian() : xb::today();
    const int32_t vyst = B("e_sw_datvystdnes") ? xb::today() : datum;
    fa->datvyst = Value::date(vyst);
    // Due seven days after issue: an invoice issued on the 5th is due on the 12th.
    fa->datsplat = Value::date(vyst + 7);
    fa->datzdpln = Value::date(datum);
    // Fills fa->faktura and fa->doklad for code "01". The variable symbol is made from the invoice
    // number, so it can be set only afterwards. An invoice that already has a number skips this
    // whole block and keeps its dates.
    autcistrzba();
    fa->vsymbol = Dialogy->e_zruszn(trim(fa->faktura));
  }
  fa->dod_list = text(Txtdoklad.Value);
  fa->storno = lstorno;
  xb::Cursor& skv = session().need("skv");
  bezprazdnych(skv);
  if (app && xb::upper(trim(app->ctypapl)) == "D") {
    // The price run leaves the cursor at the end, so the current line is remembered and restored
    // around it. Deleted lines are already gone from consideration, because bezprazdnych ran
    // before.
    const uint32_t bol = skv.eof() ? 0 : skv.recno();
    cenyexpedicie(skv);
    if (bol) skv.go(bol); else skv.goTop();
  }
  // The label print reads the label texts of the marked lines.
  if (B("s_tlpet")) vytvorpopisetik();
  email_type = "FA";
  // The header goes public with every value above (the print form works on
  // that copy and the form takes it back).
  fa->prevoddopublic();
  session().select("skv");
  // A sale loaded in reverse by txtfaktura_valid passes false for the first argument, whatever
  // lciznovu says.
  Dialogy->e_tlfakt(natiahninaopak ? false : lciznovu, true);
  // Brings back what the print form changed in the header; the discount, currency, invoice number
  // and texts below are read from fa only after this call.
  fa->prevodzpublic();
  Txtzlava.setValue(Value::number(fa->zlava));
  cmenapouz = fa->mena;
  Txtfaktura.Refresh();
  if (trim(fa->druhobratu) != "01") {
    // The customer display shows the total here except for code "01". The printer object is asked
    // for display_text first, since it may be absent or lack the method; the amount is padded to
    // 16 characters.
    celkomnaexdisplej(ncprcenasdph);
    if (tlefox && tlefox->hasMethod("display_text"))
      tlefox->call("display_text", {Value::character("Celkom"), Value::character(xb::padl(trim(xb::str(ncprcenasdph, 20, 2)), 16))});
  }
  // The texts are kept as they stand after printing, since zapisprimkluca later stores cfazahlavie
  // and cfapata with the booked invoice.
  cfazahlavie = trim(fa->txtzahlavie);
  cfapata = trim(fa->txtpata);
  if (novy && B("e_sw_zaradpofa")) {
    Cmdzarad.Enabled = true;
    Cmdkoniec.Enabled = false;
  }
  return true;
}

// Finds the general partner, whose code is all zeros, and enters it as if the user had typed it.
// Its width comes from npmpartner, or 4 without an application object, giving "0000". When the
// table or the row is missing, the header stays unchanged and nothing is reported.
void sklpredaj::vseobecnypartner() {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  auto app = oapp();
  const std::string nuly(size_t(app ? int(app->npmpartner) : 4), '0');
  xb::Cursor* p = session().cursor("partner");
  if (!p && opendbf("partner")) p = session().cursor("partner");
  if (!p || !p->hasField("partner")) return;
  for (p->goTop(); !p->eof(); p->skip())
    if (!p->deleted() && trim(text(p->get("partner"))) == nuly) {
      hlav(*this, "partner", Value::character(nuly));
      // tlacdl reads the partner from this control rather than from the header, so the control has
      // to be filled too and then validated.
      Vyb_partner.txtprij.setValue(Value::character(nuly));
      Vyb_partner.validhodn();
      return;
    }
}

// Prints the delivery note and returns whether it was printed; cmddl_click sets ldlprint from
// that. The partner is taken from the selection control, and an empty one stops the print before
// any line is deleted.
bool sklpredaj::tlacdl() {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  fa->txtzahlavie = trim(czahlavie);
  fa->txtpata = trim(cpata);
  fa->vaha = Skl->ncelkvaha;
  fa->datvyst = fa->datum;
  const std::string partner = trim(text(Vyb_partner.txtprij.Value));
  fa->partner = partner;
  if (partner.empty()) {
    xb::messageBox("Nezadali ste odberateľa...", mb::IconExclamation, "Tlač dokladu");
    return false;
  }
  fa->sklad_nazov = Vskladu.sklad_nazov;
  // An offer keeps all its lines. Otherwise lines without an item are deleted, and those with zero
  // quantity too unless lnerusnula is set.
  if (!lponuka) {
    xb::Cursor& skv = session().need("skv");
    for (skv.goTop(); !skv.eof(); skv.skip())
      if (!skv.deleted() && (trim(text(skv.get("sklcis"))).empty() || (!lnerusnula && skv.get("mnozstvo").toDouble() == 0)))
        skv.deleteCurrent();
    skv.goTop();
  }
  fa->prevoddopublic();
  session().select("skv");
  const bool vytlacene = Tldok->spusti(lciznovu, ldobropisy ? "DP" : "DL", !ldobropisy && B("s_tldlok"));
  fa->prevodzpublic();
  czahlavie = trim(fa->txtzahlavie);
  cpata = trim(fa->txtpata);
  return vytlacene;
}

namespace {

// The device's last receipt number: `citaj` asked first, then its
// `info_c_doklad`; a blank answer is none.
Value poslednydoklad(std::shared_ptr<xb::Object> d, const char* kniznica, const char* trieda, const char* citaj) {
  // When the form holds no device object, a temporary one is created; being a local pointer, this
  // function gives it up on return. A device that cannot be created or lacks the reading method
  // yields the empty value, which callers recognise with isText().
  if (!d) {
    loadClassLibrary(kniznica);
    d = newDeviceObject(trieda, kniznica);  // for this reading only
  }
  if (!d || !d->hasMethod(citaj)) return Value();
  d->call(citaj, {});
  Value c = d->hasProperty("info_c_doklad") ? d->get("info_c_doklad") : Value();
  return c.isText() && !trim(c.str()).empty() ? c : Value();
}

}  // namespace

Value sklpredaj::efox_poslednydoklad() { return poslednydoklad(tlefox, "alfa", "efox", "zisti_info_c_doklad"); }

Value sklpredaj::varos_poslednydoklad() { return poslednydoklad(tlvaros, "skl_fm", "ft4000", "info_read"); }

// One button with two jobs: with the caption "Odpis" it books a write-off at once, otherwise it
// works out the document number and prints the delivery note.
bool sklpredaj::cmddl_click() {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  if (trim(Cmddl.Caption) == "Odpis") {
    lokamzstorno = false;
    Cmdzarad.Enabled = true;
    fa->druhobratu = "17";
    // The write-off's number is "ODP", the register and the date as eight digits. For register 1
    // on 5 March it starts with "ODP1" and ends with "0305".
    fa->doklad = "ODP" + trim(ckasy) + xb::dtos(xb::today());
    cmdzarad_click();
    fa->prevodzpublic();
    return true;
  }
  // Packaging is asked about here also when it is handled in the background.
  if (lobaltreba && !lobaluzje && Nset("s_obak") == 2 &&
      xb::messageBox("Máte zadané položky, na ktorých sa nachádzajú obaly, a obaly nie sú pripojené",
                     mb::YesNo | mb::IconExclamation, "Kontrola obalov") == mb::AnswerYes)
    obal_pripoj_predaj();
  if (!kontrolaobjednavky()) return false;
  const std::string kod = trim(fa->druhobratu);
  if ((kod == "01" || kod == "91") && Vyb_partner.nkrlimit > 0 && !kontrolalimitu()) return false;
  // For cash "02" and card "08" the note should carry the number the fiscal device will give its
  // next receipt, so the last number is looked up and raised by one.
  if (kod == "02" || kod == "08") {
    std::string cislo;
    const std::string kasa = trim(ckasy);
    if (typfiskal.rfind("EUROEFOX", 0) == 0) {
      Value posl;
      // With r_share the last number comes from this register's row in s_kasy, and the device is
      // not asked.
      if (B("r_share")) {
        if (xb::Cursor* k = session().cursor("s_kasy"); k || opendbf("s_kasy")) {
          // Fetched again because k is null when the table has only just been opened.
          k = session().cursor("s_kasy");
          for (k->goTop(); !k->eof(); k->skip())
            if (trim(text(k->get("kasa"))) == trim(S("r_kasa"))) {
              posl = Value::character(std::to_string(int64_t(k->get("posldokl").toDouble())));
              break;
            }
        }
      } else {
        posl = efox_poslednydoklad();
      }
      if (posl.isText()) {
        char b[16];
        // At least three digits: after "41" comes "042", after "999" comes "1000". On 5 March of a
        // year ending in 4, register 1 then gets "403051042". Without an answer cislo stays empty
        // and the number is left to autcis below, unless one is already there.
        std::snprintf(b, sizeof b, "%03d", int(std::atof(posl.str().c_str())) + 1);
        cislo = mesdenrok(true) + kasa + b;
      }
    } else if (typfiskal.rfind("VAR4000", 0) == 0) {
      Value posl = varos_poslednydoklad();
      // Unlike the branch above, this one makes a number even when the device gives none: "XYZ"
      // then stands in the counter's place.
      std::string pocit = "XYZ";
      if (posl.isText()) {
        char b[16];
        std::snprintf(b, sizeof b, "%04d", int(std::atof(posl.str().c_str())) + 1);
        pocit = b;
      }
      cislo = mesdenrok(false) + kasa + pocit;
    } else if (typfiskal.rfind("EASYPOS", 0) == 0) {
      newpokdokl();
    }
    if (!cislo.empty()) {
      fa->doklad = fa->dod_list = c_newpokld = c_newuverd = cislo;
      Txtdoklad.setValue(Value::character(cislo));
    }
  }
  // Comes after the device branches, so the ordinary series serves only when they left the note
  // without a number.
  if (trim(fa->dod_list).empty()) autcis();
  if (B("s_fadev")) fa->mena = cmena;
  if (B("s_tlpet") && !ldobropisy) vytvorpopisetik();
  if (trim(fa->partner).empty()) {
    // A cash sale without a partner can take the general one. If none is set by then, tlacdl
    // refuses to print.
    if (kod == "02" && B("s_hopart")) vseobecnypartner();
  } else if (kod == "01" && !kontrolazakazufa()) {
    return false;
  }
  email_type = "DL";
  const bool ok = tlacdl();
  // The print's cursor is closed whether or not the note was printed, so that it does not stay
  // open for the next one.
  if (session().used("_aktfaktprint")) session().closeAlias("_aktfaktprint");
  // Only a printed note counts for the posting that requires one.
  if (ok) ldlprint = true;
  return ok;
}

// Whether there was an invoice is read before Release, which may end the form. If the form refuses
// to close, the number's block stays, since the sale is still open; the user name is reset in both
// cases.
bool sklpredaj::cmdkoniec_click() {
  const bool faktura = !trim(fa->faktura).empty();
  const bool zatvoreny = Release();
  if (auto app = oapp()) app->cusername = app->cuserinicname;
  if (zatvoreny && faktura) zrusblokfaktury();
  return zatvoreny;
}

// Runs when the user leaves the number field. An edited sale or an empty number passes at once.
// True is returned on every path, so the field can be left even when the user declines the credit
// note.
bool sklpredaj::txtfaktura_valid() {
  if (lrezimupravy) return true;
  const std::string cislo = trim(text(Txtfaktura.Value));
  if (cislo.empty()) return true;
  ui::FormSession in(this);
  xb::SelectGuard keep;
  std::string id;
  bool najdena = false;
  if (xb::Cursor* d = session().cursor("skl_dokl"); d || opendbf("skl_dokl")) {
    d = session().cursor("skl_dokl");
    // The same number can exist for receipts and issues, so pr_vyd must match this form's
    // direction as well. The first match gives the id of the document to load.
    for (d->goTop(); !d->eof(); d->skip())
      if (!d->deleted() && trim(text(d->get("faktura"))) == cislo && trim(text(d->get("pr_vyd"))) == trim(prvyd)) {
        najdena = true;
        id = trim(text(d->get("id_dl")));
        break;
      }
  }
  if (najdena && xb::messageBox("Faktúra '" + cislo + "' existuje. Chcete ju dobropisovať ?", mb::YesNo + mb::IconQuestion,
                                "Storno faktúry") == mb::AnswerYes) {
    // Set before natiahnidl loads the old document, and read again by cmddoklad_click when it
    // prints.
    natiahninaopak = true;
    natiahnidl(id);
    Vyb_partner.Refresh();
    Chkdobropis.setValue(Value::logical(true));
    fa->dobropis = true;
    // The credited invoice's number is kept here; zaucttrzby writes it into the document record
    // when the total is negative.
    fa->fadobro = cislo;
    Txtdobropis.setValue(Value::character(cislo));
    chkdobropis_interactivechange();
    // The field is blanked because the credit note needs a number of its own. Trimmed, the 16
    // spaces are empty, so a second validation returns at once instead of asking again.
    Txtfaktura.setValue(Value::character(std::string(16, ' ')));
    return true;
  }
  // An unknown number, or one the user does not want credited, is handed to the numbering object
  // as the document number.
  if (Autcisl) Autcisl->cndokcislo = cislo;
  lrezimupravy = false;
  lstorno = false;
  return true;
}

}  // namespace trav

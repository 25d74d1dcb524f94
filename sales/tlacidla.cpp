// The sales form's invoice, delivery-note and closing buttons and the
// invoice number field that offers a credit note to an existing invoice.
#include <cmath>
#include <cstdio>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "sales/predaj_util.h"
#include "sales/sklpredaj.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"

namespace trav {

using namespace predaj;
using xb::Value;
namespace mb = xb::mb;

namespace {

std::string text(const Value& v) { return v.isText() ? v.str() : std::string(); }

double cent(double v) { return std::round(v * 100) / 100; }

// Last digit of the year, month and day of today.
std::string mesdenrok(bool srokom) {
  const xb::Ymd d = xb::ymdFromJulian(xb::today());
  char b[16];
  if (srokom)
    std::snprintf(b, sizeof b, "%d%02d%02d", d.year % 10, d.month, d.day);
  else
    std::snprintf(b, sizeof b, "%02d%02d", d.month, d.day);
  return b;
}

}  // namespace

bool sklpredaj::kontrolalimitu() {
  const ui::vyb_partner& p = Vyb_partner;
  if (cent(p.nsaldo + p.nnfdod + ncprcenasdph) <= cent(p.nkrlimit)) return true;
  const std::string msg = "Odberateľ by prekročil povolený kreditný limit.";
  auto app = oapp();
  if (app && app->caplpravo.find('s') != std::string::npos)
    return xb::messageBox(msg + "\r\nPovolíte vystavenie faktúry aj napriek tomu ?",
                          mb::YesNo + mb::IconExclamation + mb::DefaultSecond, "Tlač faktúry") == mb::AnswerYes;
  xb::messageBox(msg + "\r\nPredaj na faktúru je zakázaný !", mb::IconExclamation, "Tlač faktúry");
  return false;
}

bool sklpredaj::cmddoklad_click() {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  c_newvydd = fa->dod_list;
  const std::string partner = trim(fa->partner);
  if (partner.empty()) {
    xb::messageBox("Nezadali ste odberateľa...", mb::IconExclamation, "Tlač dokladu");
    return false;
  }
  if (lpovincobjed && trim(fa->objednavka).empty()) {
    xb::messageBox("Nezadali ste číslo objednávky odberateľa...", mb::IconExclamation, "Kontrola objednávky");
    return false;
  }
  if (!lrezimupravy) pridajzaznam(true);
  if (!kontrola_sklcis()) return false;
  if (lzakazfa) {
    xb::messageBox("Odberateľ " + partner + " má zakázaný predaj na faktúru !", mb::IconExclamation, "Tlač faktúry");
    return false;
  }
  if (Vyb_partner.nkrlimit > 0 && Vyb_partner.lpocitajlimit && !kontrolalimitu()) return false;
  if (lpartdavfa) {
    xb::messageBox("Odberateľ " + partner + " má predvolenú dávkovú fakturáciu !", mb::IconExclamation, "Tlač faktúry");
    return true;
  }
  if (B("s_fadev")) fa->mena = cmena;
  if (trim(fa->dod_list).empty()) autcis();
  fa->txtzahlavie = trim(cfazahlavie);
  fa->txtpata = trim(cfapata);
  const std::string sp = xb::upper(trim(fa->spuhrady));
  const bool dobierka = sp == "C" || sp == "K";
  fa->formauhrady = dobierka ? "Dobierka" : "Prevodný príkaz";
  fa->forma_uhr = dobierka ? "C" : "P";
  if (trim(fa->faktura).empty()) {
    const int32_t datum = fa->datum.isDateKind() && fa->datum.julian() ? fa->datum.julian() : xb::today();
    const int32_t vyst = B("e_sw_datvystdnes") ? xb::today() : datum;
    fa->datvyst = Value::date(vyst);
    fa->datsplat = Value::date(vyst + 7);
    fa->datzdpln = Value::date(datum);
    autcistrzba();
    fa->vsymbol = Dialogy->e_zruszn(trim(fa->faktura));
  }
  fa->dod_list = text(Txtdoklad.Value);
  fa->storno = lstorno;
  // Lines without quantity or item go before printing.
  xb::Cursor& skv = session().need("skv");
  const uint32_t bol = skv.eof() ? 0 : skv.recno();
  bool zmazany = false;
  for (skv.goTop(); !skv.eof(); skv.skip())
    if (skv.get("mnozstvo").toDouble() == 0 || trim(text(skv.get("sklcis"))).empty()) {
      if (skv.recno() == bol) zmazany = true;
      skv.deleteCurrent();
    }
  if (bol && !zmazany)
    skv.go(bol);
  else
    skv.goTop();
  email_type = "FA";
  // The header goes public with every value above (the print form works on
  // that copy and the form takes it back).
  fa->prevoddopublic();
  session().select("skv");
  Dialogy->e_tlfakt(natiahninaopak ? false : lciznovu, true);
  fa->prevodzpublic();
  Txtzlava.setValue(Value::number(fa->zlava));
  cmenapouz = fa->mena;
  Txtfaktura.Refresh();
  cfazahlavie = trim(fa->txtzahlavie);
  cfapata = trim(fa->txtpata);
  return true;
}

bool sklpredaj::cmddl_click() {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  if (trim(Cmddl.Caption) == "Odpis") {
    lokamzstorno = false;
    Cmdzarad.Enabled = true;
    fa->druhobratu = "17";
    fa->doklad = "ODP" + trim(ckasy) + xb::dtos(xb::today());
    cmdzarad_click();
    fa->prevodzpublic();
    return true;
  }
  if (lpovincobjed && trim(fa->objednavka).empty()) {
    xb::messageBox("Nezadali ste číslo objednávky odberateľa...", mb::IconExclamation, "Kontrola objednávky");
    return false;
  }
  const std::string kod = trim(fa->druhobratu);
  if ((kod == "01" || kod == "91") && Vyb_partner.nkrlimit > 0 && !kontrolalimitu()) return false;
  if (kod == "02" || kod == "08") {
    std::string cislo;
    const std::string kasa = trim(ckasy);
    if (typfiskal.rfind("EUROEFOX", 0) == 0) {
      Value posl;
      if (B("r_share")) {
        if (xb::Cursor* k = session().cursor("s_kasy"); k || opendbf("s_kasy")) {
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
        std::snprintf(b, sizeof b, "%03d", int(std::atof(posl.str().c_str())) + 1);
        cislo = mesdenrok(true) + kasa + b;
      }
    } else if (typfiskal.rfind("VAR4000", 0) == 0) {
      Value posl = varos_poslednydoklad();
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
  if (trim(fa->dod_list).empty()) autcis();
  if (B("s_fadev")) fa->mena = cmena;
  if (!trim(fa->partner).empty() && kod == "01" && lzakazfa) {
    xb::messageBox("Odberateľ " + trim(fa->partner) + " má zakázaný predaj na faktúru !", mb::IconExclamation,
                   "Tlač faktúry");
    return false;
  }
  email_type = "DL";
  const bool ok = tlacdl();
  if (session().used("_aktfaktprint")) session().closeAlias("_aktfaktprint");
  ldlprint = true;
  return ok;
}

bool sklpredaj::cmdkoniec_click() {
  const bool faktura = !trim(fa->faktura).empty();
  const bool zatvoreny = Release();
  if (auto app = oapp()) app->cusername = app->cuserinicname;
  if (zatvoreny && faktura) zrusblokfaktury();
  return zatvoreny;
}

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
    for (d->goTop(); !d->eof(); d->skip())
      if (!d->deleted() && trim(text(d->get("faktura"))) == cislo && trim(text(d->get("pr_vyd"))) == trim(prvyd)) {
        najdena = true;
        id = trim(text(d->get("id_dl")));
        break;
      }
  }
  if (najdena && xb::messageBox("Faktúra '" + cislo + "' existuje. Chcete ju dobropisovať ?", mb::YesNo + mb::IconQuestion,
                                "Storno faktúry") == mb::AnswerYes) {
    natiahninaopak = true;
    natiahnidl(id);
    Vyb_partner.Refresh();
    Chkdobropis.setValue(Value::logical(true));
    fa->dobropis = true;
    fa->fadobro = cislo;
    Txtdobropis.setValue(Value::character(cislo));
    chkdobropis_interactivechange();
    Txtfaktura.setValue(Value::character(std::string(16, ' ')));
    return true;
  }
  if (Autcisl) Autcisl->cndokcislo = cislo;
  lrezimupravy = false;
  lstorno = false;
  return true;
}

}  // namespace trav

// Posting a sale: the checks a sale needs, the revenue booking and then the
// stock posting of the stock document form, and the form made ready for the
// next sale once the stock is posted.
#include <filesystem>

#include "documents/e_dphset.h"
#include "frame/startapp.h"
#include "sales/fiskal.h"
#include "sales/predaj_util.h"
#include "sales/sklpredaj.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
namespace fs = std::filesystem;

namespace {
using namespace predaj;
bool zacina(const std::string& s, const char* p) { return xb::upper(trim(s)).rfind(p, 0) == 0; }
}  // namespace

bool sklpredaj::zaradsklad() {
  // The document form answers false only when a check refused; whether the
  // save went through is its `lvysl`.
  lvysl = false;
  return sklprvyd::zaradenie() && lvysl;
}

bool sklpredaj::cmdzarad_click() {
  ui::FormSession in(this);
  auto app = oapp();
  // 1. A number for a document without one: the one the number box shows
  // (the movement put the register's number there, and a box the cashier
  // never entered has not written its field), else a new one.
  if (trim(fa->dod_list).empty()) fa->dod_list = Txtdoklad.Value.isText() ? trim(Txtdoklad.Value.str()) : std::string();
  if (trim(fa->dod_list).empty() && Autcisl) {
    Autcisl->autcis_();
    fa->dod_list = Autcisl->cndokcislo;
  }
  // 2. Credit note: the credited invoice and the line notes from the picked issues.
  if (ldobropisy) {
    xb::Cursor& skv = session().need("skv");
    skv.goTop();
    if (!skv.eof()) {
      fa->fadobro = trim(poleText(skv, "rez_text2"));
      fa->jcd = fa->fadobro;
    }
    for (; !skv.eof(); skv.skip())
      if (!skv.deleted() && !trim(poleText(skv, "rez_text1")).empty())
        skv.replace("poznpol", Value::character("DL" + trim(poleText(skv, "rez_text1")) + ",FA " +
                                                trim(poleText(skv, "rez_text2"))));
    skv.goTop();
  }
  // 3. Invoice checks.
  if (!lzbernydoklad) {
    if (lzakazfa && pohyb() == "01") {
      xb::messageBox("Odberateľ " + fa->partner + " má zakázaný predaj na faktúru !", 48, "Tlač faktúry");
      return false;
    }
    if (pohyb() == "01" && trim(Txtfaktura.Value.str()).empty() && trim(fa->faktura).empty() && !B("s_dafa")) {
      xb::messageBox("Nemáte pridelené číslo faktúry. Ak ju nepotrebujte teraz vytlačiť,\r\n"
                     "vojdite do tlače faktúry, aby sa číslo pridelilo a mohli ste ju zaradiť !",
                     48, "Kontrola čísla faktúry");
      return false;
    }
    if (lrezimupravy && B("e_sw_povstred") && !(app && app->lcikfg)) fa->stredisko = cpovstred;
  }
  // 4. The collective-invoice movement posts as an invoice without a number.
  if (pohyb() == "91") {
    fa->faktura.clear();
    Txtfaktura.setValue(Value::character(""));
    nastavpohyb("01");
    if (zacina(typfiskal, "BUFFER") && !ldlprint) {
      xb::messageBox("Je potrebné vytlačiť dodací list !", 16, "Tlač DL");
      return false;
    }
  }
  // 5.
  fa->prevoddopublic();
  auto pub = [&]() -> std::shared_ptr<udajefaktury> {
    if (xb::Variable* v = xb::vars().find("fa"); v && v->value.kind() == xb::Kind::Object)
      return std::dynamic_pointer_cast<udajefaktury>(v->value.obj());
    return nullptr;
  }();
  udajefaktury& h = pub ? *pub : *fa;
  const std::string poh = trim(h.druhobratu);
  // 6. Vouchers redeemed on an invoice: logged on a SQL firm under the key
  // the posting then saves the document with.
  if (poh == "01" && !lrezimupravy) {
    std::string kody = rvm_zisti();
    if (!trim(kody).empty() && app && app->lsql) {
      if (trim(h.id_dl).empty()) {
        h.id_dl = klucdokladu(h.dod_list);
        fa->id_dl = h.id_dl;
      }
      cdodlist = h.id_dl;
      std::string doklad = Txtdoklad.Value.isText() ? Txtdoklad.Value.str() : h.dod_list;
      auto params = [&](const xb::odbc::Marker& m) {
        std::string n = xb::lower(m.name);
        if (n == "kasa") return Value::character(xb::setting<std::string>("r_kasa", ""));
        if (n == "doklad") return Value::character(doklad);
        if (n == "id_dl") return Value::character(h.id_dl);
        if (n == "username") return Value::character(app->cuserinicname);
        if (n == "zakazka") return Value::character(h.zakazka);
        if (n == "trzba") return Value::number(ncprcenasdph);
        if (n == "rvm") return Value::character(kody);
        return Value::null();
      };
      if (xb::odbc::exec(int(app->sqlhndl2),
                         "INSERT INTO s_peniaze (kasa, doklad, id_dl, username, datcas, zakazka, trzba, rvm) VALUES "
                         "(?kasa, ?doklad, ?id_dl, ?username, CURRENT_TIMESTAMP, ?zakazka, ?trzba, ?rvm)",
                         "", params) < 0)
        xb::messageBox("Záznam o vratných poukážkach nebol zapísaný.", 48, "Poukážky");
    }
  }
  // 7. Whether the revenue is booked.
  luctovattrzby = false;
  if (poh == "01") {
    luctovattrzby = B("s_uafak") && !trim(h.faktura).empty();
    if (!trim(ctypfapart).empty()) ctypobratu = ctypfapart;
  } else if (poh == "02") {
    luctovattrzby = B("s_uahot");
  } else if (poh == "08") {
    luctovattrzby = B("s_uauve");
  }
  if (zacina(typfiskal, "BUFFER")) luctovattrzby = false;
  // 8. Booking, once per sale: a retry after a failed stock posting books
  // nothing again while the sale is the one booked; changed, the old booking
  // goes and the sale is booked as it is now.
  if ((!lrezimupravy || B("s_lentrz") || lzbernydoklad) && luctovattrzby) {
    if (pub) fa->prevodzpublic();
    const std::string obsah = obsahpredaja();
    if (!czauctovanydoklad.empty() && obsah != czauctovanyobsah) {
      if (!zruszauctovanie()) {
        fa->prevoddopublic();
        Cmdzarad.Enabled = true;
        return false;
      }
      czauctovanydoklad.clear();
    }
    if (!czauctovanydoklad.empty()) {
      lzauctovane = true;
    } else {
      // the booking reads the public header; it works on the member the same way
      zaucttrzby();
      if (lzauctovane) {
        czauctovanydoklad = cprimkeydoklad;
        czauctovanyobsah = obsah;
        czauctovanetabulky = odb->czoznamdbf;
      }
    }
    fa->prevoddopublic();
  }
  // 9. A collective document goes back to its caller unposted.
  if (lzbernydoklad) {
    fa->prevodzpublic();
    cdoklpouz = trim(fa->druhobratu) + "@" + trim(fa->dod_list);
    czauctovanydoklad.clear();
    Release();
    return true;
  }
  lblokdisplay = true;
  if (lpayterm) {
    std::error_code ec;
    fs::remove(fs::path(xb::os::defaultFolder()) / "payprintcust.txt", ec);
  }
  // 12. Stock.
  bool posted = true;
  fa->prevodzpublic();
  const std::string pohnow = trim(fa->druhobratu);
  if ((B("s_lentrz") && pohnow == "01") || (zacina(typfiskal, "BUFFER") && pohnow == "02")) {
    xb::Cursor& skv = session().need("skv");
    for (skv.goTop(); !skv.eof(); skv.skip())
      if (!skv.deleted()) skv.deleteCurrent();
    pridajzaznam(false);
    skv.goBottom();
    grid_zmeny();
  } else {
    posted = zaradsklad();
  }
  // 13.
  if (app) app->cusername = app->cuserinicname;
  // 14. Ready for the next sale only once the stock is posted; after a
  // failure the sale stays as it is for a retry.
  if (posted) {
    czauctovanydoklad.clear();
    if (!lukoncipozarad) pripravnovypredaj();
  } else {
    Cmdzarad.Enabled = true;
  }
  // 15.
  if (trim(xb::setting<std::string>("e_region", "")) == "SK" && Skl && !Skl->lobjed && !lciznovu)
    Skl->lkontlimit = true;
  // 16.
  lblokdisplay = false;
  Display.lblokzobr = false;
  xb::waitClear();
  e_dphset(fa->datum);
  if (session().cursor("_aktfaktprint")) session().closeAlias("_aktfaktprint");
  return true;
}

void sklpredaj::pripravnovypredaj() {
  ldlprint = false;
  ldonaska_assign(false);
  lstorno = false;
  fa->faktura.clear();
  fa->zlava = 0;
  fa->zlava_vp = 0;
  fa->vsymbol = std::string(10, ' ');
  Txtzlava.setValue(Value::number(0));
  nkatzlavy = xb::setting<double>("s_zlkan", 0);
  Txtfaktura.setValue(Value::character(std::string(10, ' ')));
  Vyb_partner.txtprij.setValue(Value::character(std::string(4, ' ')));
  Vyb_partner.txtpopis.setValue(Value::character(" "));
  fa->partner = std::string(4, ' ');
  fa->fadobro.clear();
  fa->dobropis = false;
  c_newvydd = fa->dod_list;
  nczlava = 0;
  nczlavaperc = 0;
  if (Skl) {
    Skl->nzlavaperc = 0;
    Skl->nzlava = 0;
    Skl->ldph_tp = false;
  }
  cpayterm_cust.clear();
  lzlavavp = false;
  Txtvpbody.Visible = false;
  Lblvpbody.Visible = false;
  Chkvpuse.Visible = false;
  Vyb_partner.lvpuse = false;
  Vyb_partner.nvpdisp = 0;
  std::string fam = trim(typfiskal);
  nastavpohyb(!fam.empty() && Cmdhot.Visible ? "02" : "01");
  if (zacina(fam, "RETAX") || zacina(fam, "RETCZ") || zacina(fam, "EETCZ")) newpokdokl();
  vobratu_valid(false);
  nprijate = nvratit = nprijate2 = nsek = nhotovost = nkarta = 0;
  nzaokrozd = 0;
  Cmdkoniec.Enabled = true;
  Cmdzarad.Enabled = false;
  lzakazfa = false;
  cpformapodn.clear();
  cdodlist.clear();
  if (Vskladu.cprvyitem == "Všetky sklady") {
    fa->sklad = "   ";
    lvydajviacskl = true;
    if (Skl) Skl->lvydajzviacskladov = true;
  }
  if (Chkkontst.Enabled && Skl) Skl->lkontrolastavu_assign(true);
}

}  // namespace trav

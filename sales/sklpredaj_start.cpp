/*
 * Starts the sales form for a new sale, a stored document opened again, a reversal, or a
 * collective document read from a table. InitPredaj runs once from top to bottom: it reads the
 * arguments, has the document header and lines started, then fits numbers, dates, devices, buttons
 * and grid to the mode. The steps share the form's flags, above all lciznovu, lrezimupravy,
 * natiahninaopak and cpovindrobr, so many depend on what an earlier one left. The movement kind is
 * chosen several times, and the last choice stands.
 */
#include "sales/sklpredaj.h"

#include "documents/e_dphset.h"
#include "frame/getsystem.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "sales/sklpredaj_internal.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace predaj;

// The first argument is a mode letter (H, F or D), a document key, or something other than text
// for a plain new sale. The second is a logical, the word STORNO, or the name of a .dbf table, and
// each form of it is tested in its own place.
void sklpredaj::InitPredaj(const Value& cdodlistArg, const Value& ciobj) {
  ui::FormSession in(this);
  // 1. Source of the document.
  if (ciobj.kind() == xb::Kind::Logical && ciobj.asBool()) cdbdokl = "o_dokl";
  // Must be set before the document is started, because InitZaklad and natiahnidl in the base
  // choose by this flag what they load and what they leave blank.
  if (ciobj.isText() && upper(trim(ciobj.str())) == "STORNO") natiahninaopak = true;
  // 2.
  lnewdlisthned = !B("s_actl");
  set("spzlavy", Value::number(Nset("s_zls", 1)));
  Dispvaha.Visible = B("s_disbal");
  if (trim(S("s_datsp")) == "A") czobrpolia += "Y";
  Vobratu.naplnlist();
  Vskladu.naplnlist();
  vskladu_init();
  // The selected value is three blanks because a warehouse code is three characters wide
  // (skv.sklad is C(3)). The blank code stands for the first item, "Všetky sklady".
  auto vsetkySklady = [this] {
    if (!B("s_pvvc")) return;
    Vskladu.cprvyitem = "Všetky sklady";
    Vskladu.naplnlist();
    Vskladu.selectValue(Value::character("   "));
  };
  // The centre from s_hfstr is filled in only if s_prstr is 1. Otherwise the warehouse handler
  // runs instead, but only for callers that pass true.
  auto stredisko = [this](bool alternative) {
    if (!trim(S("s_hfstr")).empty() && Nset("s_prstr") == 1)
      Vyb_stred.txtprij.setValue(Value::character(S("s_hfstr")));
    else if (alternative)
      vskladu_interactivechange();
  };
  Value rtyp = xb::setting<Value>("r_typfm", Value());
  // The base start fills the movement list for its direction; the sales
  // form then lists its sale kinds, keeping the kind the start chose.
  auto startdokladu = [this](const Value& a) {
    InitDokladu(a);
    // Vobratu is bound to fa.druhobratu, so the kind is copied before the list is filled again and
    // selected afterwards. An empty kind leaves the list as filled.
    const std::string kind = trim(fa->druhobratu);
    Vobratu.prvyd = "VP";
    Vobratu.naplnlist();
    if (!kind.empty()) nastavpohyb(kind);
  };
  // 3. Mode.
  if (cdodlistArg.isText()) {
    // Case and outer blanks do not matter, so " h " is mode H. Other text is taken as the key of a
    // stored document.
    std::string mode = upper(trim(cdodlistArg.str()));
    if (mode == "H" || mode == "F" || mode == "D") {
      // Set by name, so that the ldobropisy_assign hook is used. Step 17 reads the flag and then
      // selects kind 91 in place of 01 or 02.
      if (mode == "D") set("ldobropisy", Value::logical(true));
      vsetkySklady();
      startdokladu(Value());
      c_newvydd = fa->dod_list;
      if (mode == "F" || mode == "D") {
        cpovindrobr = "01";
        nastavpohyb("01");
        Vobratu.lajhot = false;
        // With neither setting on, the user may not change the kind. Filling the list again can
        // lose the selection, so 01 is selected a second time.
        if (!B("s_lentrz") && !B("s_dafa")) {
          Vobratu.Enabled = false;
          Vobratu.naplnlist();
          nastavpohyb("01");
        }
        Cmdhot.Visible = false;
      } else {
        // Without r_seky the kind is locked and the Cmdsek button is switched off. With it, the
        // document and invoice controls give way, and the first kind is dropped from the list if
        // there is one.
        if (!B("r_seky")) {
          Vobratu.Enabled = false;
          Cmdsek.Enabled = false;
          Cmdsek.Visible = false;
        } else {
          Cmddoklad.Visible = false;
          Txtfaktura.Visible = false;
          Lblfaktura.Visible = false;
          Cmdvfakt.Visible = false;
          Chkcopy.Visible = true;
          if (Vobratu.ListCount() > 0) Vobratu.RemoveItem(1);
        }
        cpovindrobr = "02";
        nastavpohyb("02");
        lzakazvp = true;
      }
      stredisko(true);
    } else {
      // Changed before naplnlist, so that the list offered for a stored document is filled under
      // the new value.
      Vskladu.lpovoluser = false;
      Vskladu.naplnlist();
      startdokladu(cdodlistArg);
      c_newvydd = fa->dod_list;
      c_newpokld = fa->dod_list;
      if (!lnewdlisthned) Txtdoklad.Enabled = false;
    }
    vobratu_valid();
  } else {
    vsetkySklady();
    startdokladu(Value());
    stredisko(false);
    if (rtyp.isText()) typfiskal = rtyp.str();
    // A blank device type gives kind 01, and a filled one gives 02. Step 17 decides again for a
    // new sale, taking the visibility of Cmdhot into account.
    nastavpohyb(trim(typfiskal).empty() ? "01" : "02");
    c_newvydd = fa->dod_list;
  }
  // 4.
  if (B("e_sw_celkomhmot")) {
    nsumr = 1;
    grid_zmeny();
  }
  // 5. The fiscal device family and the Easy-POS driver.
  if (rtyp.isText()) typfiskal = rtyp.str();
  // The member tleasypos hides the class of the same name inside this method, hence the trav::
  // prefix. The driver is initialised before the member and the property make it reachable.
  std::shared_ptr<trav::tleasypos> easy;
  if (upper(trim(rtyp.isText() ? rtyp.str() : std::string())) == "EASYEUR") {
    easy = std::make_shared<tleasypos_new>();
    // From here on both variants go under one name: with the setting EASYEUR, typfiskal and tf
    // hold EASYPOS, while rt below is read from the setting again and holds EASYEUR.
    typfiskal = "EASYPOS";
  } else {
    easy = std::make_shared<trav::tleasypos>();
  }
  easy->Init();
  tleasypos = easy;
  addProperty("tleasypos", Value::object(tleasypos));
  // 6.
  lfiskal = true;
  std::string rt = upper(trim(S("r_typfm")));
  if (rt == "EUROEFOX" && !B("r_share")) {
    loadClassLibrary("alfa");
    tlefox = newDeviceObject("efox", "alfa");
    addProperty("tlefox", Value::object(tlefox));
  }
  if (rt == "VAR4000" && !B("r_share")) {
    loadClassLibrary("skl_fm");
    tlvaros = newDeviceObject("ft4000", "skl_fm");
    addProperty("tlvaros", Value::object(tlvaros));
  }
  // 7.
  std::string tf = upper(trim(typfiskal));
  // One true condition is enough, and a blank device type counts as one. tf is a copy taken just
  // above, so later changes to typfiskal do not reach the tests below.
  lnofm = B("r_hnofm") || has(tf, "RETCZ") || has(tf, "NO") || tf.empty() || upper(trim(S("e_region"))) == "CZ";
  // 8.
  cdbdokl = "skl_dokl";
  if (!session().used("typydokl")) opendbf(Value::character("typydokl"), Value::number(1));
  // 9.
  if (!lciznovu) {
    nkatzlavy = Nset("s_zlkan");
    ckasy = trim(S("r_kasa"));
  }
  // 10.
  if (!lciznovu || natiahninaopak) {
    newpokdokl();
    newuverdokl();
    if (natiahninaopak) nastavpohyb(cpovindrobr);
    vobratu_valid();
  }
  // 11.
  fa->datvyst = fa->datum;
  fa->datzdpln = fa->datum;
  // The due date is the document date plus ofpdspl whole days, so 14.9 counts as 14. Without a
  // real date, datsplat stays as it was.
  if (fa->datum.kind() == xb::Kind::Date)
    fa->datsplat = Value::date(xb::addDays(fa->datum.julian(), int64_t(Nset("ofpdspl"))));
  if (!lciznovu) fa->vystavil = std::string(20, ' ');
  // 12.
  if (lrezimupravy) Skl->lkontlimit = false;
  // 13.
  Display.n_zobraz_assign(Skl->ksuma().toDouble());
  // 14.
  if (B("s_hfzms")) Vyb_stred.Visible = true;
  if (B("s_eob")) {
    Cmdobaladd.Visible = Cmdobaldel.Visible = true;
    Skl->lobalkontrola = true;
  }
  // 15.
  Stavhot->ckasy = ckasy;
  lautzarad = true;
  Cmddalej.Visible = Cmdspat.Visible = false;
  vskladu_interactivechange();
  // 16.
  Skl->lkontminmn = B("s_minup");
  // 17.
  if (!lciznovu && !lrezimupravy && !natiahninaopak) {
    if (ldobropisy) {
      nastavpohyb("91");
      Skl->lklucuse = false;
    } else {
      nastavpohyb(!trim(typfiskal).empty() && Cmdhot.Visible ? "02" : "01");
    }
  }
  // 18.
  if (!lrezimupravy) {
    vobratu_valid();
  } else {
    // Set before vobratu_valid, so that the handler already finds the warehouse change blocked.
    lzakazzmskladu = true;
    vobratu_valid(true);
    Vskladu.Enabled = false;
  }
  // 19.
  if (upper(S("e_mainprg")) == "DOZEZ" || (B("s_nks") && B("s_noks"))) Skl->lnotkontstot = true;
  // 20.
  if (natiahninaopak) {
    Txtdoklad.Enabled = Txtdatum.Enabled = true;
    // For a reversal, natiahnidl puts the old invoice number in fadobro. If there is one, the new
    // document is a credit note, and the check box, the header and the handler are all brought
    // into line.
    if (!trim(fa->fadobro).empty()) {
      Chkdobropis.setValue(Value::logical(true));
      fa->dobropis = true;
      chkdobropis_interactivechange();
    }
    l_zakazulozit = false;
  }
  // 21.
  lzobrsaldo = !lrezimupravy && B("s_krlim");
  for (ui::Control* c : std::initializer_list<ui::Control*>{&Txtsaldo, &Txtnfdod, &Lblsaldo, &Lblnfdod, &Cmdfak})
    c->Visible = lzobrsaldo;
  // 22.
  if (lrezimupravy) partner_valid();
  // 23.
  if (lrezimupravy && (tf.rfind("VAR", 0) == 0 || tf.rfind("EET", 0) == 0 || tf == "LLARIK")) {
    // The two rfind calls test only the beginning of the name, so VAR4000 matches VAR; LLARIK must
    // match whole.
    Cmdhot.Caption = "Opis (F7)";
    Cmdhot.Enabled = true;
  }
  // 24.
  citajkasu(true);
  if (tf == "NEFISK") tlnonfiskal = true;
  if (tf == "BUFFER") {
    Cmdhot.Caption = "Odoslať (F7)";
    Cmdhot.Left = Cmddoklad.Left, Cmdhot.Top = Cmddoklad.Top;
    Cmdhot.Height = 46;
    Cmddoklad.Visible = false;
    Caption = "Výdaj zo skladu";
  }
  // The register's own setting takes precedence over s_zls for kind 02: D gives 1 and P gives 5.
  // Other letters, a missing field or no record leave the earlier value.
  if (cpovindrobr == "02")
    if (xb::Cursor* k = session().cursor("s_kasy"); k && k->fieldIndex("spzlavy") >= 0 && !k->eof()) {
      std::string z = upper(trim(poleText(*k, "spzlavy")));
      if (z == "D") set("spzlavy", Value::number(1));
      if (z == "P") set("spzlavy", Value::number(5));
    }
  // 25.
  grid_zmeny();
  // 26.
  if (tf == "FISPRO" || tf == "LLARIK" || tf == "E_EURO" || tf == "E_EFOX") {
    lekasa = true;
    loadClassLibrary("dozez");
  }
  // 27.
  if (tf != "LLARIK") Chkcopy.Visible = false;
  std::string nm = upper(Name);
  if ((tf == "FISPRO" || has(tf, "E_")) && (has(nm, "S_PRED") || has(nm, "S_ZAK"))) Cmdkopia.Visible = true;
  // 28.
  if (B("e_sw_bezautoriadku")) l_nr = false;
  // 29.
  if (lrezimupravy && tf == "RETCZ") {
    if (pohyb() == "02") Cmdhot.Enabled = true;
    if (pohyb() == "08") Cmdsek.Enabled = true;
  }
  // 30. A collective document from a table.
  if (ciobj.isText() && has(xb::lower(ciobj.str()), ".dbf")) {
    WindowType = 1;
    lzbernydoklad = true;
    l_zakazulozit = true;
    Vskladu.Enabled = Vskladu.Visible = false;
    Lblsklad.Enabled = Lblsklad.Visible = false;
    xb::Cursor& skv = session().need("skv");
    // A newly made alias lets the source table be opened beside others without a name clash.
    std::string alias = "_zber" + xb::uniqueName().substr(4);
    // A failure is shown in a message and the start goes on with the rows copied up to then.
    try {
      xb::UseOptions use;
      use.table = trim(ciobj.str());
      use.alias = alias;
      use.newArea = true;
      use.exclusive = false;
      use.noUpdate = true;
      xb::Cursor& src = session().use(use);
      for (src.goTop(); !src.eof(); src.skip())
        if (!src.deleted()) skv.appendRow(src.scatterRow());
      session().closeAlias(alias);
    } catch (const xb::Error& e) {
      xb::messageBox(e.text(), xb::mb::IconStop, Caption);
    }
    // Also removes the empty first line that the base Load puts into skv, since its quantity is
    // zero.
    for (skv.goTop(); !skv.eof(); skv.skip())
      if (poleN(skv, "mnozstvo") == 0) skv.deleteCurrent();
    skv.goTop();
    if (!skv.eof()) Vskladu.selectValue(Value::character(poleText(skv, "sklad")));
    Display.n_zobraz_assign(Skl->ksuma().toDouble());
    // The partner of the creator's public header, validated by the picker.
    Value pub = xb::vars().exists("fa") ? xb::vars().get("fa") : Value();
    if (pub.kind() == xb::Kind::Object && pub.obj() && pub.obj()->hasProperty("partner")) {
      Value partner = pub.obj()->get("partner");
      if (partner.isText()) {
        fa->partner = partner.str();
        Vyb_partner.txtprij.setValue(partner);
        if (!trim(Vyb_partner.cdaba).empty() && !session().used(trim(Vyb_partner.cdaba))) opendbf(trim(Vyb_partner.cdaba));
        Vyb_partner.validhodn();
      }
    }
    // The last grid_zmeny call ran before l_zakazulozit was set for this document, so the grid is
    // closed to editing directly.
    if (Colmnozstvo()) Colmnozstvo()->Enabled = false;
    Grid.ReadOnly = true;
  }
  // 31.
  if (B("e_sw_odpis")) {
    if (auto app = oapp(); app && app->ctypapl == "F") {
      Cmddl.Caption = "Odpis";
      Cmddl.Visible = true;
    }
    lnoeditzlava = true;
    Txtzlava.Enabled = false;
  }
  // 32.
  if (auto app = oapp(); app && app->lsql && !Skl->lkontrolastavu) opendbf(Skl->cdruh_skl);
  // 33. The EFox customer display of a dOzez register.
  if (tf == "E_EFOX")
    if (xb::Cursor* k = session().cursor("s_kasy"); k && !k->eof()) {
      double papier = poleN(*k, "papier");
      if (papier == 1 || papier == 2) {
        loadClassLibrary("dozez");
        // A device object that already exists is kept. The public variable set below is what step
        // 34 looks up by name.
        if (!tlefox) tlefox = newDeviceObject("eefox", "dozez");
        addProperty("tlefox", Value::object(tlefox));
        setPublic("oefoxdisp", Value::object(tlefox));
        if (cflag(*k, "exrekl") && tlefox) {
          tlefox->set("crektext1", Value::character(poleText(*k, "exrri1")));
          tlefox->set("crektext2", Value::character(poleText(*k, "exrri2")));
        }
      }
    }
  // 34. An error of the display is no reason to stop the sale.
  Value disp = xb::vars().exists("oefoxdisp") ? xb::vars().get("oefoxdisp") : Value();
  if (disp.obj() && disp.obj()->hasMethod("display_xy")) {
    try {
      disp.obj()->call("display_xy");
    } catch (const std::exception&) {
    }
  }
  // 35.
  session().need("skv").goTop();
  // the controls the steps above showed or hid take their places
  rozloz();
}

}  // namespace trav

// The document form's creation and start: the cursors, the numbering set-up
// and `InitDokladu`.
#include "documents/sklprvyd.h"
#include "documents/terminal_exchange.h"

#include <algorithm>

#include "documents/e_dphset.h"
#include "documents/sklprvyd_internal.h"
#include "stockui/odlozene_formy.h"
#include "eshop/webapi.h"
#include "frame/opendbf.h"
#include "frame/routines.h"
#include "frame/startapp.h"
#include "stock/stock_lookup.h"
#include "stock/stock_save.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace prvyd;

// --- creation and start ---------------------------------------------------

bool sklprvyd::Load() {
  auto app = oapp();
  // Session: several record locks, dates as 01.02.2024, 24-hour time.
  auto& set = xb::rt().set;
  // Walks over a cursor pass by deleted rows, which the counting and renumbering of lines depend
  // on.
  set.deleted = true;
  set.multilocks = true;
  set.date = xb::DateFormat::German;
  set.century = true;
  set.hours = 24;
  cpathfirma = app ? app->caktadr : std::string();
  nsqlhndl = app ? app->sqlhndl2 : 0;
  // A public numeric nsqlhandle takes precedence over the application's own handle.
  if (xb::vars().type("nsqlhandle") == 'N') nsqlhndl = xb::vars().get("nsqlhandle").toDouble();

  // A closed year's archive named by the calling form.
  const std::string archiv = text(caller_.lock(), "carchiv");
  if (!archiv.empty()) {
    // Only the DBF mode needs a folder: firm folder C:/F and archive 2023 give
    // C:/F/ARCHIV/SKL2023. With a server only larchiv is set.
    if (!sql()) {
      std::string folder = cpathfirma;
      if (folder.empty()) folder = xb::os::defaultFolder();
      if (folder.back() != '/' && folder.back() != '\\') folder += '/';
      carchadr = folder + "ARCHIV/SKL" + archiv;
      if (!xb::os::fileExists(carchadr + "/druh_skl.dbf")) {
        xb::messageBox("Nedajú sa nájsť archívne súbory, údaje nebudú zobrazené !", xb::mb::IconExclamation,
                       "Výber dokladu z archívu");
        lretval = false;
        return false;
      }
      // The default folder changes only after the table was found, so a missing archive leaves it
      // as it was.
      xb::os::setDefaultFolder(carchadr);
    }
    larchiv = true;
  }

  // shared_from_this works only when a shared pointer already owns the form, so this cannot move
  // into the constructor.
  Skl->Init(shared_from_this());
  stock::create_skv();
  xb::Cursor* c = skv();
  // The id of the line cursor is its bare file name: C:/TMP/AB12.dbf gives AB12. With no cursor or
  // no path a unique name is used instead.
  std::string stem = c ? c->sourcePath() : std::string();
  if (size_t slash = stem.find_last_of("/\\"); slash != std::string::npos) stem = stem.substr(slash + 1);
  if (size_t dot = stem.rfind('.'); dot != std::string::npos) stem = stem.substr(0, dot);
  id_skv = stem.empty() ? xb::uniqueName() : stem;
  // The form starts with one line, whose id is 1.
  newLine(1);

  // Stays raised through the whole start; InitDokladu releases it near its end.
  xb::vars().declarePublic("lgnowait").value = Value::logical(true);
  {
    xb::SelectGuard keep;
    // Each table has its own try, so one that cannot be opened does not keep the others closed,
    // and the form still starts.
    if (!sql())
      for (const char* t : {"skl_dokl", "sklad", "druh_skl"}) try {
          opendbf(Value::character(t));
        } catch (const std::exception&) {
        }
    // The groups, and the warehouses the warehouse chooser lists.
    for (const char* t : {"skl_skup", "sklady"}) try {
        opendbf(Value::character(t));
      } catch (const std::exception&) {
      }
  }
  // A saved set of column letters replaces the form's own only when it is not empty; orders have a
  // separate setting.
  std::string cols = nastavenieT(lobjed ? "o_vpolia" : "s_vpolia");
  if (!cols.empty()) czobrpolia = cols;
  if (app && xb::upper(xb::alltrim(app->ctypapl)) == "N")
    for (const char* s : {"s_rozv", "s_scan", "e_scan2"}) xb::vars().declarePublic(s).value = Value::logical(false);
  // This only switches the lock mark off. InitDokladu switches it on again for an existing
  // document when the setting is on.
  if (!nastavenieZap("s_uzamk")) lciblok = false;
  lzobraznc = !nastavenieZap("s_zakznc");
  n_pmcd = nastavenieN("s_pmcd", n_pmcd);
  n_pmpc = nastavenieN("s_pmpc", n_pmpc);
  l_ks_cele = nastavenieZap("s_kscele");
  xobr = xb::uniqueName();
  return true;
}

// Chooses the table and columns the document numbers are drawn from. InitDokladu calls it for new
// documents only, and before autcis.
void sklprvyd::setupNumbering() {
  autcis_series& a = *Autcisl;
  a.cpolekey = "alias";
  a.cktore = "D";
  a.cdbfdoklad = a.cdbfine = a.cdbfoth = "dod_list";
  a.cnacisdbf = "skl_dokl";
  a.lhladajmax = true;
  a.casnuluj = ncasnuluj;
  // Orders and quotes are tested first, so the mode matters only to stock documents: 2 counts by
  // warehouse, 3 by SKL_KFG, anything else by a key in dabacis.
  const int mode = int(nastavenieN("s_spc", 1));
  if (lponuka || lobjed) {
    a.cdbpredloha = "dabacis";
    a.ckey = lponuka ? "O_PONUKY" : "O_DOKL";
    a.cnacisdbf = lponuka ? "o_ponuky" : "o_dokl";
    a.poledokcislo = lponuka || receipt() ? "DOKPDOKLAD" : "INEPDOKLAD";
    a.ctypobratu = typdokladu;
    a.lbloksiet = lnewdlisthned;
  } else if (mode == 2) {
    a.cdbpredloha = "SKLADY";
    a.cpolekey = "SKLAD";
    a.cktore = prvyd == "P" ? "D" : prvyd == "V" ? "I" : "O";
    if (prvyd == "P") a.poledokcislo = "PCPRIJEMKY";
    else if (prvyd == "V") a.poleinecislo = "PCVYDAJKY";
    else a.poleothcislo = "PCPREVODKY";
  } else if (mode == 3) {
    a.cdbpredloha = "SKL_KFG";
    a.cpolekey = "C_POH";
    a.poledokcislo = "DOKPDOKLAD";
  } else {
    a.cdbpredloha = "dabacis";
    a.ckey = prvyd == "P" ? "SKLAD" : prvyd == "V" ? "SKLADY" : "SKL_POH";
    a.ctypobratu = prvyd == "P" ? "IDSP" : prvyd == "V" ? "IDSV" : "IDSR";
  }
  xb::SelectGuard keep;
  // Comes last, so that the series object starts with all the choices above already made.
  a.Init(shared_from_this());
}

bool sklprvyd::Init() { return InitDokladu(arg_) && ui::Form::Init(); }

bool sklprvyd::InitDokladu(const Value& arg) {
  auto app = oapp();
  // A character argument is the key of an existing document; any other kind starts a new one.
  const bool withKey = arg.kind() == xb::Kind::Character;
  pripravtlacidla();
  olesbar.Top = Height - olesbar.Height;
  olesbar.Left = 0;
  olesbar.Width = Width;
  Skl->id_skv = id_skv;
  if (withKey) {
    // Only the field is set here. The visible effects wait for lrezimupravy_assign below, once the
    // document is loaded and the grid has columns.
    lrezimupravy = true;
    Vobratu.lajprevod = Vobratu.lajtrzby = true;
  } else {
    lpotvrdpol = xb::upper(nastavenieT("e_firma")).rfind("KRADO", 0) == 0;
  }
  if (lrezimupravy && nastavenieZap("s_uzamk")) lciblok = true;
  cmena = nastavenieT("e_mena").empty() ? cmena : nastavenieT("e_mena");
  for (const char* f : {"ltlbtop", "ltlbbott", "ltlbnext", "ltlbback"}) xb::vars().declarePublic(f).value = Value::logical(true);
  obnovtoolbar();
  pomprvyd = prvyd;
  if (!xb::alltrim(czozprop).empty() && !xb::alltrim(csekciaini).empty()) rwini.nacitprop(csekciaini, "", czozprop);
  Winpos->restorewindpos(*this);
  const std::string appl = app ? xb::upper(xb::alltrim(app->ctypapl)) : std::string();
  if (prvyd == "V" && appl.find('V') != std::string::npos) {
    Txtoprzar.Visible = Lbloprzar.Visible = true;
    Skl->lkontminmn = nastavenieZap("s_minup");
  }
  Vyb_zak.Visible = nastavenieZap("zak");
  Vyb_stred.Visible = nastavenieZap("strd");
  // Each letter is looked for before it is added, so a set that already has it does not get it
  // twice.
  if (lbal && czobrpolia.find('B') == std::string::npos) czobrpolia += "B";
  const int ako = int(nastavenieN("s_ako", 1));
  if (!lobjed) {
    if (ako == 2) {
      if (czobrpolia.find('K') == std::string::npos) czobrpolia += "K";
    } else {
      // Removes every K, wherever it stands: "AKBK" becomes "AB". Orders never lose theirs, they
      // can only gain one.
      czobrpolia.erase(std::remove(czobrpolia.begin(), czobrpolia.end(), 'K'), czobrpolia.end());
    }
  } else {
    if (ako == 2 && appl == "V" && czobrpolia.find('K') == std::string::npos) czobrpolia += "K";
    Chkkontst.Visible = false;
  }
  if (sql() && lzobredok) {
    Skl->cdruh_skl = "s_druhy";
    Cmdedok.Visible = true;
    if (!lrezimupravy) Cmddeledok.Visible = Cmdedok.Enabled = true;
    else Cmdedok.Width = Cmdmoznosti.Width;
  } else {
    // Without a server the flag is dropped, whatever the caller asked for.
    lzobredok = false;
  }
  if (!lzakazpozn) {
    if (lponuka || lobjed || (prvyd == "V" && nastavenieZap("s_dlpozn")) || (prvyd == "P" && nastavenieZap("s_prpozn"))) {
      // Visibility is decided here, and upravvelkost later takes the box's height from the grid
      // only when it is visible.
      Edtpozn.Visible = true;
      Skl->lpoznpol = true;
      if (nastavenieZap("s_dlpoka")) Skl->lpoznzkarty = true;
    }
  }
  if (nastavenieT("s_przmc") != "J") nspzmenycu = 2;

  for (const char* v : {"pdoklad", "pdatum", "vstup", "pfaktura", "pucet", "psuvucet", "ppartner", "pstred", "pzak", "prozvoz"})
    xb::vars().declarePublic(v).value = Value::character("");
  fa->datum = Value::date(xb::today());
  // A passing value: the form's own vstup replaces it after the price levels are filled.
  xb::vars().declarePublic("vstup").value = Value::character("ODB");
  fa->faktura = std::string(10, ' ');
  fa->dod_list = std::string(10, ' ');

  if (receipt() && !lobjed) {
    Cbocenuroven.Visible = false;
  } else {
    if (xb::alltrim(csekciaini).empty() || csekciaini == "prijem") csekciaini = receipt() && !lobjed ? csekciaini : "vydaj";
    Cbocenuroven.Clear();
    Cbocenuroven.ColumnCount = 2;
    // The second, bound column supplies the value, so the list yields a code and not the caption.
    // The codes are 1 to 4 in row order, but the optional fifth row yields 8.
    Cbocenuroven.BoundColumn = 2;
    const char* levels[] = {"Cen. úroveň 1", "Cen. úroveň 2", "Cen. úroveň 3", "Pr.cena=0"};
    for (int i = 0; i < 4; ++i) {
      Cbocenuroven.AddItem(levels[i]);
      Cbocenuroven.AddListItem(std::to_string(i + 1), i + 1, 2);
    }
    if (!lobjed) Skl->hllenvstave = !nastavenieZap("s_nks");
    if (lpovolnc) {
      Cbocenuroven.AddItem("Posledná NC");
      Cbocenuroven.AddListItem("8", 5, 2);
    }
    Cbocenuroven.setValue(Value::character("1"));
    if (lprcena0) {
      // The chooser and Skl must hold the same level, so both are set to 4 and the chooser is
      // locked.
      Cbocenuroven.setValue(Value::character("4"));
      Cbocenuroven.Enabled = false;
      Skl->ncenuroven = 4;
    }
  }
  xb::vars().declarePublic("vstup").value = Value::character(vstup);
  Vyb_partner.vstup = vstup;
  Skl->prvyd = prvyd;

  if (!lobjed) {
    // Issues and transfers check the stock by default. The settings below can relax that: s_sks 3
    // turns the check off for everybody, 2 only for users with the right m, and 1 keeps it but
    // lets only those users change the box.
    if (prvyd == "V" || prvyd == "R") Skl->set("lkontrolastavu", Value::logical(true));
    if (nastavenieZap("s_nks")) {
      const int sks = int(nastavenieN("s_sks", 0));
      const bool m = app && app->caplpravo.find('m') != std::string::npos;
      if (sks == 3) {
        Skl->set("lkontrolastavu", Value::logical(false));
        Chkkontst.Enabled = false;
      } else if (sks == 2 && m) {
        Skl->set("lkontrolastavu", Value::logical(false));
      } else if (sks == 1) {
        Chkkontst.Enabled = m;
      }
    }
  }
  if (!lobjed && !lponuka) {
    // The first warehouse listed becomes the default; an empty or unopened table leaves csklad
    // alone. A document loaded by key is read after this.
    if (xb::Cursor* s = xb::session().cursor("sklady"); s && s->reccount() > 0) {
      s->goTop();
      if (!s->eof()) csklad = xb::alltrim(s->get("sklad").str());
      fa->sklad = csklad;
    }
  }
  // A document loaded with natiahninaopak has a key, yet counts as new and gets its own number.
  const bool fresh = !withKey || natiahninaopak;
  const int mode = int(nastavenieN("s_spc", 1));
  if (fresh) {
    setupNumbering();
    // Mode 3 takes no number here; its turn comes with Vobratu.zmenahodnoty further down.
    if ((mode == 1 && !lobjed && !lponuka && lnewdlisthned) || ((lobjed || lponuka) && lnewdlisthned)) autcis();
  }
  pripravvyber();
  if (!lobjed && !lponuka) Vskladu.zmenahodnoty();
  if (withKey) {
    WindowType = 1;
    cdodlist = arg.str();
    // The header table decides first, so the quote flag is looked at only when that table is not
    // skl_dokl.
    if (cdbdokl == "skl_dokl") natiahnidl();
    else if (lponuka) natiahniponuku();
    else natiahniobj();
    Skl->luprava = true;
    lciznovu = !natiahninaopak;
    // The document may stand in a job warehouse: the chooser lists them.
    // The lines keep the stock the load gave them (a transfer shows the
    // target warehouse's).
    if (!lobjbuffer) {
      Vskladu.xxx_ukaz = Vskladu.rrr_ukaz = true;
      Vskladu.naplnlist();
      // The earlier value is put back after the call, so the flag affects this one change of
      // warehouse only.
      const bool nostav = Vskladu.lnostav;
      Vskladu.lnostav = true;
      Vskladu.zmenahodnoty();
      Vskladu.lnostav = nostav;
    }
    Vskladu.Enabled = false;
  }
  if (withKey && !lobjbuffer) {
    xb::SelectGuard keep;
    try {
      if (sql()) {
        // The one row of the document, its key as an escaped literal.
        const char* col = lobjed ? "id_obj" : "id_dl";
        // A document taken over as new gets "top 0": the header's columns without any row.
        // Otherwise the key's quotes are doubled, so AB'1 is sent as N'AB''1'.
        std::string q = lciznovu ? "select * from " + cdbdokl + " where " + col + " = N'" +
                                       xb::strtran(cdodlist, "'", "''") + "'"
                                 : "select top 0 * from " + cdbdokl;
        opendbf(Value::character(cdbdokl), Value::character(q));
      } else {
        // The calling list's filter on the header table.
        const std::string filter = text(caller_.lock(), "pfilter");
        if (!xb::session().used(cdbdokl)) opendbf(Value::character(cdbdokl));
        if (!filter.empty())
          if (xb::Cursor* d = xb::session().cursor(cdbdokl)) try {
              d->setFilter(filter);
            } catch (const std::exception&) {
              // A filter that cannot be set is passed over.
            }
      }
    } catch (const std::exception&) {
    }
  }
  if (!sql()) try {
      xb::SelectGuard keep;
      opendbf(Value::character("partner"));
    } catch (const std::exception&) {
    }
  if (lobjed && prvyd == "V" && nastavenieZap("o_zakplc") && czobrpolia.find('N') == std::string::npos) czobrpolia += "N";
  // The letters in caplpravo grant rights: without r the price level is fixed, without c lzakazprc
  // is set except for type T. With no application object neither limit applies.
  if (app && app->caplpravo.find('r') == std::string::npos) Cbocenuroven.Enabled = false;
  if (app && app->caplpravo.find('c') == std::string::npos && appl != "T") lzakazprc = true;

  // A plain grid until its layout is built from the column letters.
  if (Grid.ColumnCount() == 0) {
    // The three lists run in parallel, five entries each; a column added to one needs its entry in
    // the others.
    Grid.czoznampoli = "por_c,sklcis,druh,mnozstvo,cena";
    Grid.czoznamheader = "Por.,Skl. číslo,Názov,Množstvo,Cena";
    Grid.czoznamvelkosti = "40,90,260,90,90";
    Grid.buildColumns(Grid.czoznampoli, Grid.czoznamheader, Grid.czoznamvelkosti);
  }
  // The column letters have to be complete by now, so additions to czobrpolia belong above.
  grid_zmeny();
  if (rightsLevel() < 9 && !lobjed) lpr_drkluc = true;
  if (xb::upper(nastavenieT("e_firma")).rfind("PELORN", 0) == 0 && rightsLevel() < 7)
    set("lpovolzmendatum", Value::logical(false));
  // Has to precede the test of lrezimupravy below, or a document taken over as new would get the
  // caption and limits of edit mode.
  if (natiahninaopak) lrezimupravy = false;
  if (lciblok) {
    if (lobjed) Chkuzamk.ControlSource = "o_dokl.blok";
    Chkuzamk.Visible = true;
    // The box may hold a logical or a number, depending on what it is bound to; any number but 0
    // counts as locked.
    lbloksave = Chkuzamk.Value.kind() == xb::Kind::Logical ? Chkuzamk.Value.asBool() : Chkuzamk.Value.toDouble() != 0;
    lblokstart = lbloksave;
  }
  if (mode == 3 && fresh) Vobratu.zmenahodnoty();
  if (lrezimupravy) lrezimupravy_assign(true);
  // The layout flows around hidden controls, so it runs after the visibility choices above.
  rozloz();
  // The status bar describes the first line from the start.
  stavokno();
  // Snapshots of the header as it stands after loading and numbering; taken earlier, they would
  // hold the blanks set at the start. Texts are trimmed, so padding makes no difference in a
  // comparison.
  oldncprcena = ncprcena;
  oldfaktura = xb::alltrim(fa->faktura);
  olddoklad = xb::alltrim(fa->dod_list);
  oldpartner = xb::alltrim(fa->partner);
  olddruhobr = xb::alltrim(fa->druhobratu);
  olddatum = fa->datum;
  if (nastavenieT("e_dealer") == "KVB") lobalnapozadi = true;
  xb::vars().release("lgnowait");
  // Orders and edited documents use a fixed picture table, while a new stock document or quote
  // gets a unique name.
  cdbfpicture = lobjed ? "o_dokl_obr" : lrezimupravy ? "skl_dokl_obr" : xb::uniqueName();
  if (nastavenieZap("e_tat")) Skl->ltabakkontrola = true;
  if (!lobjed && !lponuka && !nastavenieT("s_eshid").empty() && nastavenieZap("s_eshsta")) leshopstav = true;
  return true;
}

}  // namespace trav

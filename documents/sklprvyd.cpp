#include "documents/sklprvyd.h"
#include "documents/terminal_exchange.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "documents/e_dphset.h"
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

namespace {

const char* const kSaveFailed = "Chyba pri zápise, položky neboli zapísané...";
const char* const kSaved = "Položky boli úspešne zapísané...";

std::string trimmed(const Value& v) { return v.kind() == xb::Kind::Character || v.kind() == xb::Kind::Memo ? xb::alltrim(v.str()) : std::string(); }

std::string text(const std::shared_ptr<xb::Object>& o, const char* name) { return trimmed(xb::propertyValue(o, name)); }

bool settingOn(const char* name) {
  char t = xb::vars().type(name);
  if (t == 'L') return xb::vars().get(name).asBool();
  if (t == 'N') return xb::vars().get(name).toDouble() != 0;
  return false;
}
double settingNum(const char* name, double def = 0) {
  return xb::vars().type(name) == 'N' ? xb::vars().get(name).toDouble() : def;
}
std::string settingText(const char* name) {
  return xb::vars().type(name) == 'C' ? xb::alltrim(xb::vars().get(name).str()) : std::string();
}

// A pause on the runtime's event loop: a timer ends it, so does a key typed
// ahead or a click on the form.
class LoopPause : public Pause {
 public:
  void wait(int ms, const std::function<bool()>& broken) override {
    bool due = false;
    auto& loop = xb::eventLoop();
    auto id = loop.addTimer(ms, [&] { due = true; });
    loop.runUntil([&] { return due || ui::keyboard().pending() || broken(); });
    loop.removeTimer(id);
    // The key that ended the pause is used up by it.
    if (!due) ui::keyboard().clearTypeahead();
  }
};

// The movement kinds of one direction only while the series by movement
// kind reads or writes its template row: the same code stands in both
// directions with a series of its own. Transfers take the issue kind.
class KindsOfDirection {
 public:
  explicit KindsOfDirection(const std::string& prvyd) {
    xb::SelectGuard keep;
    auto& s = xb::session();
    if (!s.used("skl_kfg")) try {
        opendbf(Value::character("skl_kfg"), Value::number(1));
      } catch (const std::exception&) {
      }
    t_ = s.cursor("skl_kfg");
    if (!t_ || !t_->hasField("pr_vyd")) {
      t_ = nullptr;
      return;
    }
    was_ = t_->filter();
    const std::string dir = prvyd == "R" ? "V" : prvyd;
    const std::string only = "alltrim(pr_vyd) == \"" + dir + "\"";
    t_->setFilter(was_.empty() ? only : "(" + was_ + ") and " + only);
    t_->goTop();
  }
  ~KindsOfDirection() {
    if (t_) t_->setFilter(was_);
  }

 private:
  xb::Cursor* t_ = nullptr;
  std::string was_;
};

}  // namespace

// --- construction ---------------------------------------------------------

sklprvyd::sklprvyd(Value arg)
    : Display(add<display>("Display")),
      Dispbal(add<display>("Dispbal")),
      Dispvaha(add<display>("Dispvaha")),
      Vskladu(add<prvvskladu>("Vskladu")),
      Vobratu(add<prvvobratu>("Vobratu")),
      Cbocenuroven(add<ui::cbocombobox>("Cbocenuroven")),
      Grid(add<ui::grdgrid>("Grid")),
      Vyb_partner(add<ui::vyb_partner>("Vyb_partner")),
      Vyb_zak(add<ui::vyb_zak>("Vyb_zak")),
      Vyb_stred(add<ui::vyb_stred>("Vyb_stred")),
      Vyb_rozv(add<ui::vyb_rozv>("Vyb_rozv")),
      Txtdoklad(add<ui::txttextbox>("Txtdoklad")),
      Txtdatum(add<ui::txtdatum>("Txtdatum")),
      Txtfaktura(add<ui::txttextbox>("Txtfaktura")),
      Txtobj(add<ui::txttextbox>("Txtobj")),
      Txtoprzar(add<ui::txttextbox>("Txtoprzar")),
      Lbloprzar(add<ui::lbllabel>("Lbloprzar")),
      Txtidrozvoz(add<ui::txttextbox>("Txtidrozvoz")),
      Txtpozn(add<ui::txttextbox>("Txtpozn")),
      Chkpotvrd(add<ui::chkcheckbox>("Chkpotvrd")),
      Chkkontst(add<ui::chkcheckbox>("Chkkontst")),
      Edtpozn(add<ui::edtcnt>("Edtpozn")),
      Cmdzarad(add<cmdzarad>("Cmdzarad")),
      Cmdkoniec(add<ui::cmdcommandbutton>("Cmdkoniec")),
      Cmddoklad(add<ui::cmdcommandbutton>("Cmddoklad")),
      Cmdmoznosti(add<ui::cmdcommandbutton>("Cmdmoznosti")),
      Cmdedok(add<ui::cmdcommandbutton>("Cmdedok")),
      Cmddeledok(add<ui::cmdcommandbutton>("Cmddeledok")),
      Cmdtabak(add<ui::cmdcommandbutton>("Cmdtabak")),
      Lblnovy(add<ui::lbllabel>("Lblnovy")),
      Lblplus(add<ui::lbllabel>("Lblplus")),
      Shapepridaj(add<ui::Shape>("Shapepridaj")),
      Lblzrus(add<ui::lbllabel>("Lblzrus")),
      Lbldel(add<ui::lbllabel>("Lbldel")),
      Shapevymaz(add<ui::Shape>("Shapevymaz")),
      olesbar(add<ui::qvsbar>("olesbar")),
      Chkuzamk(olesbar.add<ui::chkblok>("Chkuzamk")),
      rwini(add<ui::o_rwpropini>("rwini")),
      Cmdceny(add<ui::cmdcommandbutton>("Cmdceny")),
      Cmdobjvyb(add<ui::cmdcommandbutton>("Cmdobjvyb")),
      arg_(std::move(arg)) {
  DataSession = 2;
  KeyPreview = true;
  BorderStyle = 2;
  Caption = "Skladový doklad";
  Width = 760, Height = 470;
  fa = std::make_shared<udajefaktury>();
  Skl = novyengine();
  Skl->lciviackrat = true;
  Autcisl = std::make_shared<autcis_series>();
  rwini.cmenoini = "SKLAD.INI";
  Winpos = std::make_shared<ui::winpos>();
  pausa = std::make_shared<LoopPause>();
  if (auto a = ui::Form::active()) caller_ = a->shared_from_this();

  // Header fields, bound to the header object.
  struct Field {
    ui::ValueControl* c;
    const char* source;
    int left, top, width;
  };
  const Field fields[] = {{&Txtdoklad, "thisform.fa.dod_list", 10, 10, 100},
                          {&Txtdatum, "thisform.fa.datum", 120, 10, 90},
                          {&Txtfaktura, "thisform.fa.faktura", 220, 10, 120},
                          {&Txtobj, "thisform.fa.objednavka", 350, 10, 100},
                          {&Txtoprzar, "thisform.fa.inykluc", 460, 10, 90},
                          {&Txtidrozvoz, "thisform.fa.id_rozvoz", 560, 10, 60},
                          {&Txtpozn, "thisform.fa.poznamka", 10, 66, 300},
                          {&Vskladu, "thisform.fa.sklad", 10, 38, 100},
                          {&Vobratu, "thisform.fa.druhobratu", 120, 38, 100},
                          {&Chkpotvrd, "thisform.fa.prebral_ok", 330, 66, 130},
                          {&Chkkontst, "thisform.Skl.lkontrolastavu", 470, 66, 110}};
  for (const Field& f : fields) {
    f.c->ControlSource = f.source;
    f.c->Left = f.left, f.c->Top = f.top, f.c->Width = f.width;
  }
  Txtdoklad.MaxLength = 10;
  Txtpozn.MaxLength = 30;
  Txtoprzar.Visible = Lbloprzar.Visible = false;
  Lbloprzar.Caption = "v.č.";
  Chkpotvrd.Caption = "Potvrdený doklad";
  // Forms built on this one show the document note and the confirmation.
  Txtpozn.Visible = Chkpotvrd.Visible = false;
  Chkkontst.Caption = "Kontr. stavu";
  Vyb_partner.Left = 230, Vyb_partner.Top = 38;
  Vyb_partner.txtprij.ControlSource = "thisform.fa.partner";
  Vyb_zak.txtprij.ControlSource = "thisform.fa.zakazka";
  Vyb_stred.txtprij.ControlSource = "thisform.fa.stredisko";
  Vyb_rozv.txtprij.ControlSource = "thisform.fa.rozvoz";
  Vyb_zak.Visible = Vyb_stred.Visible = Vyb_rozv.Visible = false;
  Cbocenuroven.Left = 560, Cbocenuroven.Top = 38;
  Edtpozn.ControlSource = "skv.poznpol";
  Edtpozn.Caption = "Poznámka k položke";
  Edtpozn.Visible = false;

  Grid.Left = 10, Grid.Top = 96, Grid.Width = 600, Grid.Height = 300;
  Grid.RecordSource = "skv";

  // Totals.
  Display.Left = 10, Display.Top = 402;
  Display.Width = 300, Display.Height = 56;
  Dispbal.ccozobraz = "BA";
  Dispbal.czdroj = "thisform.Skl.ncelkbal";
  Dispvaha.ccozobraz = xb::upper(settingText("e_firma")).rfind("PELORN", 0) == 0 ? "VB" : "VA";
  Dispvaha.czdroj = Dispvaha.ccozobraz == "VB" ? "thisform.Skl.ncelkvabr" : "thisform.Skl.ncelkvaha";
  Dispbal.Visible = Dispvaha.Visible = false;

  // Buttons on the right.
  int top = 10;
  for (ui::cmdcommandbutton* b :
       {static_cast<ui::cmdcommandbutton*>(&Cmdzarad), &Cmddoklad, &Cmdmoznosti, &Cmdedok, &Cmddeledok, &Cmdtabak,
        &Cmdkoniec}) {
    b->Left = 640, b->Top = top, b->Width = 110, b->Height = 28;
    top += 32;
  }
  Cmdzarad.Caption = "Zaradiť";
  Cmdzarad.Default = true;
  Cmdzarad.Enabled = false;
  Cmdkoniec.Caption = "Koniec";
  Cmdkoniec.Cancel = true;
  Cmdkoniec.onClick = [this](ui::Control&) { cmdkoniec_click(); };
  Cmddoklad.Caption = "Tlač dokladu";
  Cmdmoznosti.Caption = "Možnosti";
  Cmdedok.Caption = "e-Dok.";
  Cmdedok.Visible = Cmddeledok.Visible = false;
  Cmdtabak.Caption = "TTT";
  Cmdtabak.Enabled = false;

  Lblnovy.Caption = "Nový", Lblplus.Caption = "+";
  Lblzrus.Caption = "Zrušiť", Lbldel.Caption = "^Del";
  Lblzrus.Enabled = Lbldel.Enabled = false;
  Lblnovy.Left = 640, Lblnovy.Top = 300, Lblplus.Left = 690, Lblplus.Top = 300;
  Lblzrus.Left = 640, Lblzrus.Top = 330, Lbldel.Left = 690, Lbldel.Top = 330;
  Shapepridaj.Left = 636, Shapepridaj.Top = 296, Shapepridaj.Width = 110, Shapepridaj.Height = 24;
  Shapevymaz.Left = 636, Shapevymaz.Top = 326, Shapevymaz.Width = 110, Shapevymaz.Height = 24;
  for (ui::Control* c : std::initializer_list<ui::Control*>{&Lblnovy, &Lblplus, &Shapepridaj})
    c->onClick = [this](ui::Control&) { pridajzaznam(true); };
  for (ui::Control* c : std::initializer_list<ui::Control*>{&Lblzrus, &Lbldel, &Shapevymaz})
    c->onClick = [this](ui::Control&) { zruszaznam(); };

  olesbar.setPanels(8);
  Chkuzamk.ControlSource = "skl_dokl.blok";
  Chkuzamk.Left = 5 * 80;
  Chkuzamk.Visible = false;

  Txtdoklad.onValid = [this](ui::Control&) { return txtdoklad_valid(); };
  Vskladu.zmena = [this] {
    vskladu_zmena();
    skladzmena();
  };
  Vobratu.zmena = [this] {
    vobratu_zmena();
    druhzmena();
  };
}

sklprvyd::~sklprvyd() = default;

bool sklprvyd::sql() const {
  auto app = oapp();
  return app && app->lsql;
}

bool sklprvyd::keepsReservations() const { return sql() && !receipt() && !lobjed; }

xb::Cursor* sklprvyd::skv() { return xb::session().cursor("skv"); }

int sklprvyd::rightsLevel() const {
  auto app = oapp();
  return app ? int(xb::val(app->cdbpravo)) : 0;
}

std::optional<xb::odbc::ResultSet> sklprvyd::sqlExec(const std::string& text, const std::vector<Value>& params,
                                                     int handle) {
  if (handle == 0) handle = int(nsqlhndl);
  if (handle <= 0) return std::nullopt;
  try {
    return stocklookup::query(handle, stocklookup::numberedMarkers(text), params);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void sklprvyd::reservationRow(double idr) {
  if (!keepsReservations()) return;
  auto app = oapp();
  // Nothing is reported: the form goes on without the row.
  sqlExec("insert into _skvrez (id_skv, datcas, username, idr_skv) values (?, getdate(), ?, ?)",
          {Value::character(id_skv), Value::character(app ? app->cusername : std::string()), Value::number(idr)});
}

void sklprvyd::dropReservationRow(double idr) {
  if (!keepsReservations()) return;
  sqlExec("delete from _skvrez where id_skv = ? and idr_skv = ?", {Value::character(id_skv), Value::number(idr)});
}

void sklprvyd::newLine(double idr) {
  xb::Cursor* c = skv();
  if (!c) return;
  xb::Row r;
  r.set("por_c", Value::number(1)).set("dira_flag", Value::character("0")).set("dira_text", Value::character("Nie je"));
  r.set("idr_skv", Value::number(idr));
  c->appendRow(r);
  reservationRow(idr);
}

void sklprvyd::showTotal() {
  if (lblokdisplay) return;
  Display.set("n_zobraz", Value::number(Skl->ksuma().toDouble()));
}

// --- creation and start ---------------------------------------------------

bool sklprvyd::Load() {
  auto app = oapp();
  // Session: several record locks, dates as 01.02.2024, 24-hour time.
  auto& set = xb::rt().set;
  set.deleted = true;
  set.multilocks = true;
  set.date = xb::DateFormat::German;
  set.century = true;
  set.hours = 24;
  cpathfirma = app ? app->caktadr : std::string();
  nsqlhndl = app ? app->sqlhndl2 : 0;
  if (xb::vars().type("nsqlhandle") == 'N') nsqlhndl = xb::vars().get("nsqlhandle").toDouble();

  // A closed year's archive named by the calling form.
  const std::string archiv = text(caller_.lock(), "carchiv");
  if (!archiv.empty()) {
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
      xb::os::setDefaultFolder(carchadr);
    }
    larchiv = true;
  }

  Skl->Init(shared_from_this());
  stock::create_skv();
  xb::Cursor* c = skv();
  std::string stem = c ? c->sourcePath() : std::string();
  if (size_t slash = stem.find_last_of("/\\"); slash != std::string::npos) stem = stem.substr(slash + 1);
  if (size_t dot = stem.rfind('.'); dot != std::string::npos) stem = stem.substr(0, dot);
  id_skv = stem.empty() ? xb::uniqueName() : stem;
  newLine(1);

  xb::vars().declarePublic("lgnowait").value = Value::logical(true);
  {
    xb::SelectGuard keep;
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
  std::string cols = settingText(lobjed ? "o_vpolia" : "s_vpolia");
  if (!cols.empty()) czobrpolia = cols;
  if (app && xb::upper(xb::alltrim(app->ctypapl)) == "N")
    for (const char* s : {"s_rozv", "s_scan", "e_scan2"}) xb::vars().declarePublic(s).value = Value::logical(false);
  if (!settingOn("s_uzamk")) lciblok = false;
  lzobraznc = !settingOn("s_zakznc");
  n_pmcd = settingNum("s_pmcd", n_pmcd);
  n_pmpc = settingNum("s_pmpc", n_pmpc);
  l_ks_cele = settingOn("s_kscele");
  xobr = xb::uniqueName();
  return true;
}

void sklprvyd::setupNumbering() {
  autcis_series& a = *Autcisl;
  a.cpolekey = "alias";
  a.cktore = "D";
  a.cdbfdoklad = a.cdbfine = a.cdbfoth = "dod_list";
  a.cnacisdbf = "skl_dokl";
  a.lhladajmax = true;
  a.casnuluj = ncasnuluj;
  const int mode = int(settingNum("s_spc", 1));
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
  a.Init(shared_from_this());
}

bool sklprvyd::Init() { return InitDokladu(arg_) && ui::Form::Init(); }

bool sklprvyd::InitDokladu(const Value& arg) {
  auto app = oapp();
  const bool withKey = arg.kind() == xb::Kind::Character;
  pripravtlacidla();
  olesbar.Top = Height - olesbar.Height;
  olesbar.Left = 0;
  olesbar.Width = Width;
  Skl->id_skv = id_skv;
  if (withKey) {
    lrezimupravy = true;
    Vobratu.lajprevod = Vobratu.lajtrzby = true;
  } else {
    lpotvrdpol = xb::upper(settingText("e_firma")).rfind("KRADO", 0) == 0;
  }
  if (lrezimupravy && settingOn("s_uzamk")) lciblok = true;
  cmena = settingText("e_mena").empty() ? cmena : settingText("e_mena");
  for (const char* f : {"ltlbtop", "ltlbbott", "ltlbnext", "ltlbback"}) xb::vars().declarePublic(f).value = Value::logical(true);
  obnovtoolbar();
  pomprvyd = prvyd;
  if (!xb::alltrim(czozprop).empty() && !xb::alltrim(csekciaini).empty()) rwini.nacitprop(csekciaini, "", czozprop);
  Winpos->restorewindpos(*this);
  const std::string appl = app ? xb::upper(xb::alltrim(app->ctypapl)) : std::string();
  if (prvyd == "V" && appl.find('V') != std::string::npos) {
    Txtoprzar.Visible = Lbloprzar.Visible = true;
    Skl->lkontminmn = settingOn("s_minup");
  }
  Vyb_zak.Visible = settingOn("zak");
  Vyb_stred.Visible = settingOn("strd");
  if (lbal && czobrpolia.find('B') == std::string::npos) czobrpolia += "B";
  const int ako = int(settingNum("s_ako", 1));
  if (!lobjed) {
    if (ako == 2) {
      if (czobrpolia.find('K') == std::string::npos) czobrpolia += "K";
    } else {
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
    lzobredok = false;
  }
  if (!lzakazpozn) {
    if (lponuka || lobjed || (prvyd == "V" && settingOn("s_dlpozn")) || (prvyd == "P" && settingOn("s_prpozn"))) {
      Edtpozn.Visible = true;
      Skl->lpoznpol = true;
      if (settingOn("s_dlpoka")) Skl->lpoznzkarty = true;
    }
  }
  if (settingText("s_przmc") != "J") nspzmenycu = 2;

  for (const char* v : {"pdoklad", "pdatum", "vstup", "pfaktura", "pucet", "psuvucet", "ppartner", "pstred", "pzak", "prozvoz"})
    xb::vars().declarePublic(v).value = Value::character("");
  fa->datum = Value::date(xb::today());
  xb::vars().declarePublic("vstup").value = Value::character("ODB");
  fa->faktura = std::string(10, ' ');
  fa->dod_list = std::string(10, ' ');

  if (receipt() && !lobjed) {
    Cbocenuroven.Visible = false;
  } else {
    if (xb::alltrim(csekciaini).empty() || csekciaini == "prijem") csekciaini = receipt() && !lobjed ? csekciaini : "vydaj";
    Cbocenuroven.Clear();
    Cbocenuroven.ColumnCount = 2;
    Cbocenuroven.BoundColumn = 2;
    const char* levels[] = {"Cen. úroveň 1", "Cen. úroveň 2", "Cen. úroveň 3", "Pr.cena=0"};
    for (int i = 0; i < 4; ++i) {
      Cbocenuroven.AddItem(levels[i]);
      Cbocenuroven.AddListItem(std::to_string(i + 1), i + 1, 2);
    }
    if (!lobjed) Skl->hllenvstave = !settingOn("s_nks");
    if (lpovolnc) {
      Cbocenuroven.AddItem("Posledná NC");
      Cbocenuroven.AddListItem("8", 5, 2);
    }
    Cbocenuroven.setValue(Value::character("1"));
    if (lprcena0) {
      Cbocenuroven.setValue(Value::character("4"));
      Cbocenuroven.Enabled = false;
      Skl->ncenuroven = 4;
    }
  }
  xb::vars().declarePublic("vstup").value = Value::character(vstup);
  Vyb_partner.vstup = vstup;
  Skl->prvyd = prvyd;

  if (!lobjed) {
    if (prvyd == "V" || prvyd == "R") Skl->set("lkontrolastavu", Value::logical(true));
    if (settingOn("s_nks")) {
      const int sks = int(settingNum("s_sks", 0));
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
    if (xb::Cursor* s = xb::session().cursor("sklady"); s && s->reccount() > 0) {
      s->goTop();
      if (!s->eof()) csklad = xb::alltrim(s->get("sklad").str());
      fa->sklad = csklad;
    }
  }
  const bool fresh = !withKey || natiahninaopak;
  const int mode = int(settingNum("s_spc", 1));
  if (fresh) {
    setupNumbering();
    if ((mode == 1 && !lobjed && !lponuka && lnewdlisthned) || ((lobjed || lponuka) && lnewdlisthned)) autcis();
  }
  pripravvyber();
  if (!lobjed && !lponuka) Vskladu.zmenahodnoty();
  if (withKey) {
    WindowType = 1;
    cdodlist = arg.str();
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
  if (lobjed && prvyd == "V" && settingOn("o_zakplc") && czobrpolia.find('N') == std::string::npos) czobrpolia += "N";
  if (app && app->caplpravo.find('r') == std::string::npos) Cbocenuroven.Enabled = false;
  if (app && app->caplpravo.find('c') == std::string::npos && appl != "T") lzakazprc = true;

  // A plain grid until its layout is built from the column letters.
  if (Grid.ColumnCount() == 0) {
    Grid.czoznampoli = "por_c,sklcis,druh,mnozstvo,cena";
    Grid.czoznamheader = "Por.,Skl. číslo,Názov,Množstvo,Cena";
    Grid.czoznamvelkosti = "40,90,260,90,90";
    Grid.buildColumns(Grid.czoznampoli, Grid.czoznamheader, Grid.czoznamvelkosti);
  }
  grid_zmeny();
  if (rightsLevel() < 9 && !lobjed) lpr_drkluc = true;
  if (xb::upper(settingText("e_firma")).rfind("PELORN", 0) == 0 && rightsLevel() < 7)
    set("lpovolzmendatum", Value::logical(false));
  if (natiahninaopak) lrezimupravy = false;
  if (lciblok) {
    if (lobjed) Chkuzamk.ControlSource = "o_dokl.blok";
    Chkuzamk.Visible = true;
    lbloksave = Chkuzamk.Value.kind() == xb::Kind::Logical ? Chkuzamk.Value.asBool() : Chkuzamk.Value.toDouble() != 0;
    lblokstart = lbloksave;
  }
  if (mode == 3 && fresh) Vobratu.zmenahodnoty();
  if (lrezimupravy) lrezimupravy_assign(true);
  rozloz();
  // The status bar describes the first line from the start.
  stavokno();
  oldncprcena = ncprcena;
  oldfaktura = xb::alltrim(fa->faktura);
  olddoklad = xb::alltrim(fa->dod_list);
  oldpartner = xb::alltrim(fa->partner);
  olddruhobr = xb::alltrim(fa->druhobratu);
  olddatum = fa->datum;
  if (settingText("e_dealer") == "KVB") lobalnapozadi = true;
  xb::vars().release("lgnowait");
  cdbfpicture = lobjed ? "o_dokl_obr" : lrezimupravy ? "skl_dokl_obr" : xb::uniqueName();
  if (settingOn("e_tat")) Skl->ltabakkontrola = true;
  if (!lobjed && !lponuka && !settingText("s_eshid").empty() && settingOn("s_eshsta")) leshopstav = true;
  return true;
}

// --- numbering --------------------------------------------------------------

void sklprvyd::autcis() {
  ui::FormSession in(this);
  xb::SelectGuard keep;
  Autcisl->autcis_();
  const std::string which = xb::upper(xb::alltrim(Autcisl->cktore));
  const std::string& n = which == "I" ? Autcisl->cninecislo : which == "O" ? Autcisl->cnothcislo : Autcisl->cndokcislo;
  // A series that is not numbered leaves its last number in place (the
  // number typed for the document before); the next document gets none.
  const bool on = which == "I" ? Autcisl->ineautcis : which == "O" ? Autcisl->othautcis : Autcisl->dokautcis;
  fa->dod_list = on ? n : std::string();
  Txtdoklad.Refresh();
}

void sklprvyd::vskladu_zmena() {
  ui::FormSession in(this);
  if (int(settingNum("s_spc", 1)) != 2 || lrezimupravy || lobjed || lponuka) return;
  const std::string sklad = xb::alltrim(fa->sklad);
  if (sklad.empty() || sklad == xb::alltrim(Autcisl->ckey)) return;
  Autcisl->zrusblok();
  Autcisl->ckey = sklad;
  Autcisl->ctypobratu = std::string(prvyd == "P" ? "SP" : prvyd == "V" ? "SV" : "SR") + sklad;
  autcis();
}

void sklprvyd::vobratu_zmena() {
  ui::FormSession in(this);
  if (int(settingNum("s_spc", 1)) != 3 || lrezimupravy || lobjed || lponuka) return;
  std::string kind = xb::alltrim(fa->druhobratu);
  if (prvyd == "R") kind = "09";
  if (kind.empty() || kind == xb::alltrim(Autcisl->ckey)) return;
  Autcisl->zrusblok();
  Autcisl->ckey = kind;
  const std::string dir = Vobratu.cprvyd.empty() ? prvyd : Vobratu.cprvyd;
  Autcisl->ctypobratu = (dir == "P" ? "IDSP" : "IDSV") + kind;
  KindsOfDirection only(prvyd);
  autcis();
}

bool sklprvyd::txtdoklad_valid(bool bezotazky) {
  ui::FormSession in(this);
  // The number typed, not the one the box read before.
  if (Txtdoklad.changedSinceRead()) Txtdoklad.writeBack();
  const std::string number = xb::alltrim(fa->dod_list);
  if (!Txtdoklad.Enabled || lrezimupravy || number.empty()) return true;
  if (hasProperty("c_newvydd", 'C')) set("c_newvydd", Value::character(fa->dod_list));
  bool loaded = false;
  if (lobjed) {
    // An order of this number may be taken over whole.
    std::string key;
    if (sql()) {
      auto r = sqlExec("select id_obj from o_dokl where obj_cislo = ?", {Value::character(number)});
      if (r && !r->rows.empty() && !r->rows[0].empty()) key = trimmed(r->rows[0][0]);
    } else {
      xb::SelectGuard keep;
      if (!xb::session().used("o_dokl")) try {
          opendbf(Value::character("o_dokl"));
        } catch (const std::exception&) {
        }
      if (xb::Cursor* d = xb::session().cursor("o_dokl"); d && d->hasField("obj_cislo")) {
        const uint32_t at = d->eof() ? 0 : d->recno();
        for (uint32_t r = 1; r <= d->reccount() && key.empty(); ++r) {
          d->go(r);
          if (!d->deleted() && xb::alltrim(d->get("obj_cislo").str()) == number) key = trimmed(d->get("id_obj"));
        }
        if (at) d->go(at);
      }
    }
    if (!key.empty() &&
        (bezotazky || xb::messageBox("Objednávka '" + number + "' existuje. Chcete preniesť jej obsah do dokladu ?",
                                     xb::mb::IconQuestion | xb::mb::YesNo, "Prevod objednávky") == xb::mb::AnswerYes)) {
      natiahniobj(key);
      Vyb_partner.validhodn();
      Vyb_partner.Refresh();
      loaded = true;
    }
  } else if (!lponuka) {
    bool exists = false;
    if (sql()) {
      auto r = sqlExec("select count(*) as pocet from skl_dokl where dod_list = ? and pr_vyd = ?",
                       {Value::character(number), Value::character(prvyd)});
      exists = r && !r->rows.empty() && r->rows[0].at(0).toDouble() > 0;
    } else {
      xb::SelectGuard keep;
      if (!xb::session().used("skl_dokl")) opendbf(Value::character("skl_dokl"));
      if (xb::Cursor* d = xb::session().cursor("skl_dokl")) {
        const uint32_t at = d->eof() ? 0 : d->recno();
        for (uint32_t r = 1; r <= d->reccount() && !exists; ++r) {
          d->go(r);
          exists = !d->deleted() && xb::alltrim(d->get("dod_list").str()) == number &&
                   xb::alltrim(d->get("pr_vyd").str()) == prvyd;
        }
        if (at) d->go(at);
      }
    }
    if (exists) {
      xb::messageBox("Doklad '" + number + "' existuje. Ak ho chcete upravovať, musíte si ho otvoriť cez prehľad dokladov !!!",
                     xb::mb::IconInformation, "Kontrola čísla dokladu");
      return false;
    }
  }
  if (!loaded) Autcisl->cndokcislo = fa->dod_list;
  if (lrezimupravy != loaded) set("lrezimupravy", Value::logical(loaded));
  return true;
}

void sklprvyd::zistikurz(const std::string& mena) {
  ui::FormSession in(this);
  double k = e_kurzzisti(mena, Value::date(xb::today()));
  if (k == 0) k = e_kurzzisti(mena, Value::date(xb::today()));
  if (k == 0) k = 1;
  nkurz = k;
  fa->kurz = k;
  if (auto pub = xb::vars().exists("fa") ? xb::vars().get("fa") : Value(); pub.kind() == xb::Kind::Object && pub.obj())
    if (pub.obj()->hasProperty("kurz")) pub.obj()->set("kurz", Value::number(k));
}

// --- lines ------------------------------------------------------------------

void sklprvyd::renumber() {
  xb::Cursor* c = skv();
  if (!c) return;
  int n = 0;
  const uint32_t at = c->eof() ? 0 : c->recno();
  for (c->goTop(); !c->eof(); c->skip()) c->replace("por_c", Value::number(++n));
  if (at) c->go(at);
}

void sklprvyd::pridajzaznam(bool zklav) {
  ui::FormSession in(this);
  if (l_zakazulozit) return;
  xb::Cursor* c = skv();
  if (!c) return;
  c->setOrder("");
  int n = 0;
  for (c->goTop(); !c->eof(); c->skip()) ++n;
  xb::Row r;
  r.set("por_c", Value::number(n + 1)).set("idr_skv", Value::number(double(c->reccount() + 1)));
  if (lponuka) r.set("dan", Value::number(settingOn("ldph") ? settingNum("dph2", 0) : 0));
  if (czobrazvyroba == "P") r.set("praca", Value::logical(true));
  if (czobrazvyroba == "V") r.set("vlvyrobok", Value::logical(true));
  c->appendRow(r);
  reservationRow(c->get("idr_skv").toDouble());
  if (zklav) {
    for (int i = 1; i <= Grid.ColumnCount(); ++i)
      if (xb::lower(Grid.column(i)->ControlSource).find("sklcis") != std::string::npos) {
        Grid.SetFocus();
        Grid.ActivateCell(Grid.rowOfRecord(c->recno()), i);
        break;
      }
  }
  c->goBottom();
  if (!zklav) {
    ui::keyboard().clearTypeahead();
    ui::keyboard().type("{DNARROW}");
  }
  if (xb::vars().type("oexdisp") == 'O') {
    auto d = xb::vars().get("oexdisp").obj();
    if (d && d->hasProperty("criadok1")) d->set("criadok1", Value::character("Medzisúčet"));
    if (d && d->hasProperty("criadok2")) d->set("criadok2", Value::character(xb::alltrim(xb::str(Display.nsdph, 12, 2))));
  }
  nrecno = c->recno();
  Grid.Refresh();
}

void sklprvyd::zruszaznam() {
  ui::FormSession in(this);
  if (l_zakazulozit) return;
  xb::Cursor* c = skv();
  if (!c || c->eof()) return;
  auto app = oapp();
  const bool override_ = rightsLevel() > 8 && app && xb::upper(xb::alltrim(app->ctypapl)) == "T";
  if (c->hasField("lblok") && c->get("lblok").asBool() && !override_) {
    xb::messageBox("Položka je blokovaná a nesmie sa zrušiť !", xb::mb::IconExclamation, "Zrušenie položky");
    return;
  }
  if (c->hasField("pripoj") && xb::lower(xb::alltrim(c->get("pripoj").str())) == "kalk") kalkpripoj("V");
  const std::string item = xb::alltrim(c->get("sklcis").str());
  int count = 0;
  {
    const uint32_t at = c->recno();
    for (c->goTop(); !c->eof(); c->skip()) ++count;
    c->go(at);
  }
  if (count <= 1) {
    dropReservationRow(c->get("idr_skv").toDouble());
    c->deleteCurrent();
    if (!lvymazposl) newLine(double(c->reccount() + 1));
    c->goTop();
  } else {
    dropReservationRow(c->get("idr_skv").toDouble());
    const uint32_t at = c->recno();
    c->deleteCurrent();
    c->go(at);
    c->skip();
    if (c->eof()) {
      c->go(at);
      c->skip(-1);
    }
    if (c->eof() || c->deleted()) c->goTop();
    renumber();
  }
  if (settingOn("e_tat"))
    if (xb::Cursor* t = xb::session().cursor("skv_tat"))
      for (uint32_t r = 1; r <= t->reccount(); ++r) {
        t->go(r);
        if (!t->deleted() && xb::alltrim(t->get("sklcis").str()) == item) t->deleteCurrent();
      }
  showTotal();
  nrecno = c->eof() ? 0 : c->recno();
  Grid.Refresh();
}

// --- keys, activation, closing ------------------------------------------------

void sklprvyd::KeyPress(int code, int shift) {
  ui::Control* focus = ActiveControl();
  const bool inGrid = focus && (focus == &Grid || focus->parent() == &Grid ||
                                (focus->parent() && focus->parent()->parent() == &Grid));
  if (inGrid && code == 147) {
    NoDefault();
    zruszaznam();
  } else if (inGrid && code == '+') {
    NoDefault();
    pridajzaznam(true);
    ui::keyboard().type("{HOME}{DEL}");
  } else if (inGrid && code == 11) {
    NoDefault();
    Cmddoklad.SetFocus();
  } else if (!inGrid && code == 21) {
    NoDefault();
    Grid.SetFocus();
  } else if (inGrid && code == -1 && lkbdr && aktivujdruh()) {
    NoDefault();  // the quick item picker takes F2
  } else if (inGrid && code == -1 && f2vyber()) {
    NoDefault();
  } else if (inGrid && code == ui::key::Enter && Grid.cellEditing()) {
    NoDefault();
    enterdalej();
  }
  ui::Form::KeyPress(code, shift);
}

void sklprvyd::Activate() {
  std::weak_ptr<xb::Object> me = shared_from_this();
  ui::keyboard().onKeyLabel("CTRL+DEL", [me] {
    if (auto f = std::dynamic_pointer_cast<sklprvyd>(me.lock())) {
      ui::FormSession in(f.get());
      f->KeyPress(147, ui::key::Ctrl);
      f->takeNoDefault();
      f->refreshBound();
    }
  });
  xb::vars().declarePublic("ltlbprop").value = Value::logical(false);
  xb::vars().declarePublic("lcijeform").value = Value::logical(true);
  obnovtoolbar();
  snimacespusti();
}

void sklprvyd::Deactivate() {
  ui::keyboard().onKeyLabel("CTRL+DEL", std::function<void()>{});
  xb::vars().declarePublic("ltlbprop").value = Value::logical(true);
  xb::vars().declarePublic("lcijeform").value = Value::logical(false);
  obnovtoolbar();
  snimacezastav();
}

bool sklprvyd::QueryUnload() {
  if (lkoniecoverene) return true;
  ui::FormSession in(this);
  obnovtoolbar();
  if (!lrezimupravy) {
    int lines = 0;
    if (xb::Cursor* c = skv()) {
      const uint32_t at = c->eof() ? 0 : c->recno();
      for (c->goTop(); !c->eof(); c->skip())
        if (!xb::alltrim(c->get("sklcis").str()).empty()) ++lines;
      if (at) c->go(at);
    }
    if (lines > 0 && xb::messageBox("Doklad obsahuje položky !\r\nChcete ukončiť doklad bez zaradenia položiek ?",
                                    xb::mb::YesNo + xb::mb::IconQuestion + xb::mb::DefaultSecond,
                                    "Koniec zadávania") != xb::mb::AnswerYes)
      return false;
    if (fa->luzsktlac &&
        xb::messageBox("Doklad už bol vytlačený !!!\r\nChcete aj napriek tomu ukončiť doklad bez zaradenia položiek ?",
                       xb::mb::YesNo + xb::mb::IconStop + xb::mb::DefaultSecond, "Koniec zadávania") != xb::mb::AnswerYes)
      return false;
  } else if (xb::Cursor* d = xb::session().cursor("skl_dokl")) {
    d->setFilter("");
  }
  return true;
}

void sklprvyd::Destroy() {
  Winpos->savewindpos(*this);
  ui::keyboard().onKeyLabel("CTRL+DEL", std::function<void()>{});
  if (xb::vars().exists("fa") && xb::vars().get("fa").kind() == xb::Kind::Object) xb::vars().release("fa");
  e_dphset(Value::number(settingNum("e_rok", xb::year(xb::today()))));
  if (!carchadr.empty() && !cpathfirma.empty()) xb::os::setDefaultFolder(cpathfirma);
  if (keepsReservations()) sqlExec("delete from _skvrez where id_skv = ?", {Value::character(Skl->id_skv)});
  if (auto app = oapp()) app->domenu();
  ui::Form::Destroy();
}

Value sklprvyd::Unload() { return Value::logical(lvysl); }

void sklprvyd::Click() {
  if (pausing_) pauseBroken_ = true;
  ui::Form::Click();
}

// --- assignment hooks -------------------------------------------------------

void sklprvyd::nczlavaperc_assign(double v) {
  nczlavaperc = v;
  fa->zlava = v;
  if (!lblokdisplay) Display.set("n_zobraz", Value::number(Skl->ksuma().toDouble()));
}

void sklprvyd::grdynamicbackcolor_assign(const std::string& v) {
  grdynamicbackcolor = v;
  Grid.setDynamicBackColor(v);
}

void sklprvyd::lponuka_assign(bool v) {
  lponuka = v;
  Skl->lponuka = v;
  lnerusnula = true;
}

void sklprvyd::lclassic_assign(bool v) {
  lclassic = v;
  grid_zmeny();
  rozloz();
}

void sklprvyd::lpovolzmendatum_assign(bool v) {
  lpovolzmendatum = v;
  Txtdatum.Enabled = v;
}

void sklprvyd::lzobrazdatsp_assign(bool v) {
  lzobrazdatsp = v;
  czobrpolia.erase(std::remove(czobrpolia.begin(), czobrpolia.end(), 'Y'), czobrpolia.end());
  if (v) czobrpolia += "Y";
}

void sklprvyd::lnoceny_assign(bool v) {
  lnoceny = v;
  for (int i = 1; i <= Grid.ColumnCount(); ++i)
    if (xb::lower(Grid.column(i)->ControlSource).find("cena") != std::string::npos) Grid.column(i)->Visible = !v;
}

void sklprvyd::npocetdok_assign(double v) {
  npocetdok = v;
  Cmdedok.Caption = v > 0 ? "e-Dok. (" + xb::alltrim(xb::str(std::min(v, 99.0), 2, 0)) + ")" : "e-Dok.";
}

void sklprvyd::ltabaktreba_assign(bool v) {
  ltabaktreba = v;
  Cmdtabak.Enabled = v;
}

// --- posting ----------------------------------------------------------------

void cmdzarad::Click() {
  ui::cmdcommandbutton::Click();
  zarad();
}

bool cmdzarad::zarad() {
  auto* f = dynamic_cast<sklprvyd*>(form());
  return f ? f->zaradenie() : false;
}

void sklprvyd::emptyLines() {
  xb::Cursor* c = skv();
  if (!c) return;
  for (uint32_t r = 1; r <= c->reccount(); ++r) {
    c->go(r);
    if (!c->deleted()) c->deleteCurrent();
  }
  c->goTop();
}

bool sklprvyd::saveWhole() {
  if (natiahninaopak) {
    cdodlist.clear();
    lukoncipozarad = !lzakukoncpozarad;
  } else if (xb::alltrim(cdodlist).empty()) {
    if (auto pub = xb::vars().get("fa").obj()) cdodlist = xb::alltrim(xb::propertyValue(pub, "dod_list_tmp").str());
  }
  if (xb::alltrim(Skl->prvyd).empty()) Skl->prvyd = prvyd;
  skladengine::Args none;
  return Skl->zaradenie(none).asBool();
}

// The parts of a split document: one per warehouse of the lines, in
// ascending order, each under the number and its letter. The first part
// that fails stops the posting; the parts saved stay saved and leave the
// form, the lines of the others stay for the next posting, whose first part
// takes the next letter.
bool sklprvyd::saveSplit(const std::vector<std::string>& warehouses, int firstLetter, const std::string& own) {
  xb::Cursor* c = skv();
  auto pub = xb::vars().get("fa").obj();
  const std::string number = xb::alltrim(xb::propertyValue(pub, "dod_list").str());
  std::vector<xb::Row> aside;
  for (c->goTop(); !c->eof(); c->skip()) {
    if (c->deleted()) continue;
    aside.push_back(c->scatterRow());
    // a line without a warehouse is posted in the document's
    if (xb::alltrim(c->get("sklad").str()).empty() && !own.empty()) aside.back().set("sklad", Value::character(own));
  }
  bool ok = true;
  size_t n = 0;
  for (; n < warehouses.size(); ++n) {
    const std::string& whs = warehouses[n];
    const int letter = firstLetter + int(n);
    pub->set("sklad", Value::character(whs));
    pub->set("dod_list", Value::character(number + std::string(1, char('a' + std::min(letter, 25)))));
    emptyLines();
    for (const auto& r : aside)
      if (xb::alltrim(r.find("sklad") ? r.find("sklad")->str() : std::string()) == whs) c->appendRow(r);
    lblokdisplay = false;
    Skl->ksuma();
    if (natiahninaopak) lukoncipozarad = !lzakukoncpozarad;
    if (natiahninaopak) cdodlist.clear();
    skladengine::Args none;
    ok = Skl->zaradenie(none).asBool();
    cdodlist.clear();
    if (!ok) break;
  }
  if (ok) {
    csplitcislo.clear();
    nsplitdalsi = 0;
    return true;
  }
  // The lines of the warehouses not saved go back into the form.
  std::set<std::string> left(warehouses.begin() + long(n), warehouses.end());
  emptyLines();
  int por = 0;
  for (auto r : aside)
    if (left.count(xb::alltrim(r.find("sklad") ? r.find("sklad")->str() : std::string()))) {
      r.set("por_c", Value::number(++por));
      c->appendRow(r);
    }
  c->goTop();
  csplitcislo = number;
  nsplitdalsi = firstLetter + int(n);
  pub->set("dod_list", Value::character(number));
  return false;
}

void sklprvyd::storeEdocuments(bool saved) {
  if (lrezimupravy || !sql()) return;
  auto& s = xb::session();
  // A failed save keeps the e-documents for the next posting.
  if (!saved) return;
  auto pub = xb::vars().get("fa").obj();
  const std::string key = xb::alltrim(xb::propertyValue(pub, "id_dl").str());
  const std::string table = lobjed ? "o_dokl_obr" : "skl_dokl_obr";
  const std::string header = lobjed ? "o_dokl" : "skl_dokl";
  xb::Cursor* e = s.cursor(xb::alltrim(cdbfpicture));
  if (s.used("myimgsign")) {
    if (!e) {
      xb::SelectGuard keep;
      e = &s.createCursor(xb::alltrim(cdbfpicture),
                          {xb::dbf::field("kluc", 'C', 14), xb::dbf::field("imgbin", 'M', 4),
                           xb::dbf::field("imgsign", 'M', 4), xb::dbf::field("typsub", 'C', 4),
                           xb::dbf::field("predvolba", 'L', 1), xb::dbf::field("popis", 'C', 40),
                           xb::dbf::field("origsub", 'C', 80), xb::dbf::field("primkey", 'I', 4)});
    }
    xb::Cursor& sig = s.need("myimgsign");
    sig.goTop();
    xb::Row r;
    r.set("typsub", Value::character("pdf")).set("imgsign", sig.get("mysign"));
    if (settingOn("e_signsa")) r.set("imgbin", sig.get("pdfsigned"));
    e->appendRow(r);
    try {
      xb::os::deleteFiles(xb::alltrim(sig.get("imgfile").str()));
    } catch (const std::exception&) {
    }
    s.closeAlias("myimgsign");
  }
  if (!e) return;
  bool any = false, allStored = true;
  for (e->goTop(); !e->eof(); e->skip()) {
    auto val = [&](const char* f) { return e->hasField(f) ? e->get(f) : Value::character(""); };
    bool ok = (lobjed ? sqlExec("insert into " + table + " (kluc, imgbin, typsub, popis, origsub) values (?, ?, ?, ?, ?)",
                               {Value::character(key), val("imgbin"), val("typsub"), val("popis"), val("origsub")},
                               int(oapp()->sqlhndl))
                     : sqlExec("insert into " + table +
                                   " (kluc, imgbin, imgsign, typsub, popis, origsub) values (?, ?, ?, ?, ?, ?)",
                               {Value::character(key), val("imgbin"), val("imgsign"), val("typsub"), val("popis"),
                                val("origsub")},
                               int(oapp()->sqlhndl))).has_value();
    if (ok) {
      any = true;
    } else {
      allStored = false;
      xb::messageBox("Elektronický dokument '" + xb::alltrim(val("origsub").str()) + "' sa nepodarilo zapísať !",
                     xb::mb::IconExclamation, "e-Dok.");
    }
  }
  if (any) sqlExec("update " + header + " set edoc = 1 where id_dl = ?", {Value::character(key)}, int(oapp()->sqlhndl));
  if (allStored) {
    s.closeAlias(xb::alltrim(cdbfpicture));
    Cmdedok.Caption = "e-Dok.";
  }
}

bool sklprvyd::zaradenie() {
  ui::FormSession in(this);
  auto app = oapp();
  const bool tat = settingOn("e_tat");
  if (lobalnapozadi && !lobaluzje) obal_pripoj();
  if (tat && !lrezimupravy && ltabaktreba && !ltabakuzje) {
    xb::messageBox("Neodoslali ste hlásenie Track & Trace !!!!", xb::mb::IconStop, "Export Track&Trace");
    return false;
  }
  for (const char* p : {"s_tldok", "e_tlfakt"})
    if (xb::vars().type(p) == 'O') xb::vars().release(p);
  if (lbloksave && lblokstart) {
    xb::messageBox("Doklad je uzamknutý a nie je možné ho upravovať !!!!", xb::mb::IconStop, "Úprava dokladu");
    return false;
  }
  if (!kontrola_sklcis()) return false;
  if (lponuka) prepis_por_c();
  if (app && app->larchiv) {
    xb::messageBox("Doklad nie je v archíve možné upravovať !!!!", xb::mb::IconStop, "Úprava dokladu");
    return false;
  }
  if (lexport && lrezimupravy && rightsLevel() < 7) {
    xb::messageBox("Doklad je blokovaný a nie je možné ho upravovať !!!!", xb::mb::IconStop, "Úprava dokladu");
    return false;
  }
  if (stockDoc() && xb::alltrim(fa->sklad).empty() && !lvydajviacskl) {
    xb::messageBox("Nemáte pridelené číslo skladu, doplňte a potom zaraďte !!!", xb::mb::IconExclamation,
                   "Kontrola čísla skladu");
    return false;
  }
  if (!lponuka && xb::upper(xb::alltrim(Name)) != "O_VYSTMAN") {
    if (xb::upper(settingText("e_firma")).rfind("VIRNAS", 0) == 0 && lrezimupravy && app && !app->lcikfg)
      fa->stredisko = cpovstred;
    if (xb::alltrim(fa->dod_list).empty()) {
      xb::messageBox("Nemáte pridelené číslo dokladu, doplňte a potom zaraďte !!!", xb::mb::IconExclamation,
                     "Kontrola čísla dokladu");
      return false;
    }
  }
  fa->prevoddopublic();
  auto pub = xb::vars().get("fa").obj();
  if (!pub) return false;
  const std::string home = xb::upper(xb::left(settingText("e_mena"), 2));
  if (xb::upper(xb::left(xb::alltrim(cmena), 2)) != home) {
    pub->set("mena", Value::character(cmena));
    pub->set("kurz", Value::number(nkurz));
  } else {
    pub->set("kurz", Value::number(1));
  }
  if (l_uzzauct &&
      xb::messageBox("Doklad už bol zaúčtovaný a nemal by sa už upravovať !\r\nI napriek tomu ho chcete upraviť ?\r\n\r\n"
                     "(V prípade voľby Áno je potrebné upraviť príslušný účtovný zápis v účtovníctve !!!)",
                     xb::mb::YesNo + xb::mb::IconExclamation + xb::mb::DefaultSecond,
                     "Kontrola zaúčtovania") != xb::mb::AnswerYes)
    return false;
  if (settingOn("s_xxzak") && !lponuka) {
    const std::string s1 = xb::upper(text(pub, "sklad")), s2 = xb::upper(text(pub, "csklad"));
    const bool job = s1 == "XXX" || s1 == "RRR" || s2 == "XXX" || s2 == "RRR" || lzaksklad;
    if (job && text(pub, "zakazka").empty()) {
      xb::messageBox("Nemáte zadané číslo zákazky !", xb::mb::IconExclamation, "Kontrola zákazky");
      return false;
    }
  }

  xb::Cursor* c = skv();
  const uint32_t current = c && !c->eof() ? c->recno() : 0;
  const std::string sklad = fa->sklad;
  bool ok = false;
  bool split = false;
  if (lvydajviacskl && c) {
    // A line without a warehouse goes with the document's, as the engine
    // posts it in a document that is not split; with none chosen (all
    // warehouses: work lines, lines not checked against stock) that is a
    // part of its own without a warehouse, first in order.
    const std::string own = xb::alltrim(sklad);
    std::set<std::string> whs;
    bool bezskladu = false;
    for (c->goTop(); !c->eof(); c->skip()) {
      if (c->deleted()) continue;
      std::string w = xb::alltrim(c->get("sklad").str());
      if (!w.empty()) whs.insert(w);
      else bezskladu = true;
    }
    if (bezskladu) whs.insert(own);
    const std::string number = text(pub, "dod_list");
    const bool goesOn = nsplitdalsi > 0 && number == csplitcislo;
    if (whs.size() > 1 || (goesOn && !whs.empty())) {
      split = true;
      ok = saveSplit({whs.begin(), whs.end()}, goesOn ? nsplitdalsi : 0, own);
    } else {
      if (whs.size() == 1) pub->set("sklad", Value::character(*whs.begin()));
      ok = saveWhole();
    }
  } else {
    ok = saveWhole();
  }
  if (c) {
    c->flush();
    if (current && current <= c->reccount()) c->go(current);
    if (c->eof() || c->deleted()) c->goTop();
  }
  lvysl = ok;
  storeEdocuments(ok);

  if ((lrezimupravy || lukoncipozarad) && ok) {
    xb::WaitOptions o;
    o.nowait = true;
    xb::waitWindow(kSaved, o);
    eshopwritestate();
    fa->prevodzpublic();
    Release();
    return true;
  }
  if (!lobjed) grid_zmeny();
  fa->prevodzpublic();
  // the parts took the warehouses in turn; the form goes on with its own
  if (split) fa->sklad = sklad;
  if (sql() && Skl->lkontrolastavu && xb::session().used(Skl->cdruh_skl)) xb::session().closeAlias(Skl->cdruh_skl);
  if (!ok) {
    xb::messageBox(kSaveFailed, xb::mb::IconStop, "Qvaro");
    showTotal();
    refreshBound();
    return true;
  }
  xb::bell();
  xb::WaitOptions o;
  o.nowait = true;
  xb::waitWindow(kSaved, o);
  fa->luzsktlac = false;
  lexport = false;
  set("ltabaktreba", Value::logical(false));
  ltabakuzje = false;
  if (c) c->setFilter("");
  eshopwritestate();
  emptyLines();
  if (xb::Cursor* t = xb::session().cursor("skv_tat"))
    for (uint32_t r = 1; r <= t->reccount(); ++r) {
      t->go(r);
      if (!t->deleted()) t->deleteCurrent();
    }
  Skl->set("lcinieprazdny", Value::logical(false));
  if (c) {
    xb::Row r;
    r.set("por_c", Value::number(1)).set("dira_flag", Value::character("0")).set("dira_text", Value::character("Nie je"));
    r.set("idr_skv", Value::number(double(c->reccount() + 1)));
    c->appendRow(r);
    c->goTop();
  }
  Grid.Refresh();  // the posted lines leave the screen
  ui::keyboard().clearTypeahead();
  showTotal();
  Autcisl->zapiscisla(Value::character(fa->dod_list));
  fa->poznamka = std::string(30, ' ');
  fa->ttt_fid_part.clear(), fa->ttt_eoid_part.clear(), fa->ttt_fid_cskl.clear(), fa->ttt_fid_skl.clear();
  fa->dod_list_tmp.clear();
  cdodlist.clear();
  fa->dod_list = std::string(10, ' ');
  fa->faktura = std::string(16, ' ');
  fa->objednavka = std::string(10, ' ');
  fa->partner = std::string(6, ' ');
  Vyb_partner.cpovhodnota = "@#$%";
  Vyb_partner.validhod_dopln();
  Vyb_zak.txtpopis.setValue(Value::character(" "));
  uid_ret.clear();
  const int mode = int(settingNum("s_spc", 1));
  if ((mode == 1 || lobjed) && lnewdlisthned) autcis();
  else if (mode == 2) {
    Autcisl->ckey.clear();
    vskladu_zmena();
  } else if (mode == 3) {
    Autcisl->ckey.clear();
    vobratu_zmena();
  }
  Txtdoklad.SetFocus();
  grid_zmeny();
  if (receipt() || lobjed) Skl->set("lkontrolastavu", Value::logical(false));
  else if (Chkkontst.Enabled) Skl->set("lkontrolastavu", Value::logical(true));
  refreshBound();
  return true;
}

// --- change history, e-shop push, tobacco -------------------------------------

void sklprvyd::zapishistzmeny() {
  ui::FormSession in(this);
  if (lobjed || lponuka) return;
  xb::Cursor* d = xb::session().cursor("skl_dokl");
  if (!d || d->eof()) return;
  auto txt = [&](const char* f) { return d->hasField(f) ? xb::alltrim(d->get(f).str()) : std::string(); };
  std::string z;
  auto line = [&](const char* label, const std::string& was, const std::string& now) {
    if (was != now) z += std::string(label) + "," + was + "," + now + "\r\n";
  };
  // A server's header holds the date as a date and time.
  auto dateText = [](const Value& v) {
    const int32_t day = v.kind() == xb::Kind::Date ? v.julian() : v.kind() == xb::Kind::DateTime ? xb::ttod(v.dtMs()) : 0;
    if (day == 0) return std::string();
    xb::Ymd d = xb::ymdFromJulian(day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.day, d.month, d.year);
    return std::string(buf);
  };
  line("Dátum", dateText(olddatum), dateText(d->hasField("datum") ? d->get("datum") : Value::date(0)));
  line("Č. dokladu", xb::alltrim(olddoklad), txt("dod_list"));
  line("Faktúra", xb::alltrim(oldfaktura), txt("faktura"));
  line("Partner", xb::alltrim(oldpartner), txt("partner"));
  line("Druh pohybu", xb::alltrim(olddruhobr), txt("druh_poh"));
  line("Cena bez DPH", xb::alltrim(xb::str(oldncprcena, 20, 2)), xb::alltrim(xb::str(ncprcena, 20, 2)));
  if (z.empty()) return;
  auto app = oapp();
  if (!app || app->sqlhndl <= 0) return;
  // On the save's own connection, inside its transaction: a save rolled
  // back takes the row with it.
  const int h = int(app->sqlhndl);
  if (xb::odbc::getProp(h, "Transactions") != 2) xb::odbc::setProp(h, "Transactions", 2);
  sqlExec("insert into skl_dokl_hist (datum, username, kluc, zmeny) values (getdate(), ?, ?, ?)",
          {Value::character(app->cusername), Value::character(txt("id_dl")), Value::memo(z)}, h);
}

std::shared_ptr<xb::Object> sklprvyd::novyklient(const std::string& trieda) {
  try {
    return xb::createObject(trieda);
  } catch (const xb::Error&) {
    return nullptr;
  }
}

void sklprvyd::spustikonektor(const std::string& program, const std::string& kod) {
  // The connector is a program of the web library, not a class.
  try {
    xb::callRoutine(program, {Value::character(kod)});
  } catch (const std::exception&) {
  }
}

void sklprvyd::eshopwritestate() {
  ui::FormSession in(this);
  if (!leshopstav) return;
  const std::string whs = xb::alltrim(fa->sklad.empty() ? std::string() : fa->sklad);
  auto pubSklad = xb::vars().exists("fa") && xb::vars().get("fa").kind() == xb::Kind::Object
                      ? text(xb::vars().get("fa").obj(), "sklad")
                      : std::string();
  const std::string sklad = pubSklad.empty() ? whs : pubSklad;
  auto shops = sqlExec("select type_shop, sklady from s_esh_shops where eshsta = 1 and sklady like ?",
                       {Value::character("%" + sklad + "%")});
  if (!shops) return;
  auto& s = xb::session();
  std::vector<std::string> types;
  for (const auto& row : shops->rows)
    if (!xb::alltrim(row.at(1).str()).empty()) types.push_back(xb::upper(xb::alltrim(row.at(0).str())));
  if (!types.empty()) {
    xb::WaitOptions o;
    o.nowait = true;
    xb::waitWindow("Zápis stavov e-shop...", o);
    if (s.used("druh_skl")) s.closeAlias("druh_skl");
    pausing_ = true;
    pauseBroken_ = false;
    pausa->wait(2000, [this] { return pauseBroken_; });
    pausing_ = false;
    for (const std::string& t : types) {
      try {
        if (t == "WQV" || t == "DFL") {
          if (!qvaro_webapi) qvaro_webapi = novyklient("qvaro_webapi");
          if (!qvaro_webapi) continue;
          qvaro_webapi->set("type_eshop", Value::character(t));
          qvaro_webapi->call("api_jsoncomm", {Value::character("STA")});
        } else if (t == "SPB" || t == "SPC") {
          if (!pneub2b_webapi) pneub2b_webapi = novyklient("pneub2b_webapi");
          if (!pneub2b_webapi) continue;
          pneub2b_webapi->set("cregion", Value::character(t == "SPB" ? "SK" : "CZ"));
          pneub2b_webapi->call("api_xmlcomm", {Value::character("STA")});
        } else if (t == "HRV") {
          spustikonektor("s_webshop_horvi", "SKV");
        }
      } catch (const std::exception&) {
        // An unreachable shop leaves the document as it is; the next one follows.
      }
    }
  }
  xb::waitClear();
}

void sklprvyd::tabak_spracuj(const std::optional<Value>& cifull) {
  ui::FormSession in(this);
  if (!cifull) return;
  auto& s = xb::session();
  xb::Cursor* t = s.cursor("skv_tat");
  xb::Cursor* c = skv();
  if (!t || !c) return;
  std::map<std::string, std::map<int, int>> packs;  // item -> size -> count
  std::map<std::string, double> qty;
  for (t->goTop(); !t->eof(); t->skip()) {
    const std::string item = xb::alltrim(t->get("sklcis").str());
    const int size = int(t->get("koefmn").toDouble());
    ++packs[item][size];
    qty[item] += size;
  }
  if (packs.empty()) return;
  for (const auto& [item, sizes] : packs) {
    for (c->goTop(); !c->eof(); c->skip()) {
      if (xb::alltrim(c->get("sklcis").str()) != item) continue;
      std::string key;
      for (const auto& [size, count] : sizes) {
        if (!key.empty()) key += " + ";
        key += xb::alltrim(xb::str(std::min(count, 999), 3, 0)) + " x " + xb::alltrim(xb::str(std::min(size, 999), 3, 0));
      }
      c->replace("mnozstvo", Value::number(qty[item]));
      c->replace("kluc", Value::character(key));
      break;
    }
  }
  for (c->goTop(); !c->eof(); c->skip()) {
    const std::string key = xb::alltrim(c->get("kluc").str());
    if (xb::alltrim(c->get("typprace").str()) == "T" && !key.empty() && key.find(" x ") == std::string::npos)
      c->deleteCurrent();
  }
  for (c->goTop(); !c->eof(); c->skip()) {
    const double bal = xb::val(xb::alltrim(c->get("balenie").str()));
    if (bal > 0) c->replace("pocbal", Value::number(std::floor(c->get("mnozstvo").toDouble() / bal)));
  }
  c->goTop();
}

// --- member table -------------------------------------------------------------

XB_DEFINE_CLASS(prvvskladu, vskladu, b) {
  b.method("zmenahodnoty", [](prvvskladu& v, std::vector<Value>&) {
    v.zmenahodnoty();
    return Value::logical(true);
  });
}
XB_DEFINE_CLASS(prvvobratu, vobratu, b) {
  b.prop("cprvyd", &prvvobratu::cprvyd);
  b.method("zmenahodnoty", [](prvvobratu& v, std::vector<Value>&) {
    v.zmenahodnoty();
    return Value::logical(true);
  });
}

XB_DEFINE_CLASS(cmdzarad, ui::cmdcommandbutton, b) {
  b.method("click", [](cmdzarad& c, std::vector<Value>&) { return Value::logical(c.zarad()); });
}

XB_DEFINE_CLASS(sklprvyd, ui::Form, b) {
#define TRAV_PRV_PROP(n, d) b.prop(#n, &sklprvyd::n);
  TRAV_PRV_TEXTS(TRAV_PRV_PROP)
  TRAV_PRV_NUMBERS(TRAV_PRV_PROP)
  TRAV_PRV_FLAGS(TRAV_PRV_PROP)
#undef TRAV_PRV_PROP
  b.prop("olddatum", &sklprvyd::olddatum);
  auto object = [&b](const char* n, auto member) {
    b.prop(n, [member](const sklprvyd& f) { return Value::object(f.*member); });
  };
  object("Skl", &sklprvyd::Skl);
  object("fa", &sklprvyd::fa);
  object("Autcisl", &sklprvyd::Autcisl);
  object("Winpos", &sklprvyd::Winpos);
  b.prop("qvaro_webapi", &sklprvyd::qvaro_webapi).prop("pneub2b_webapi", &sklprvyd::pneub2b_webapi);
  auto none = [&b](const char* n, auto fn) {
    b.method(n, [fn](sklprvyd& f, std::vector<Value>&) {
      fn(f);
      return Value::logical(true);
    });
  };
  b.method("pridajzaznam", [](sklprvyd& f, std::vector<Value>& a) {
    f.pridajzaznam(!a.empty() && a[0].kind() == xb::Kind::Logical && a[0].asBool());
    return Value::logical(true);
  });
  none("zruszaznam", [](sklprvyd& f) { f.zruszaznam(); });
  none("autcis", [](sklprvyd& f) { f.autcis(); });
  none("newdodlist", [](sklprvyd& f) { f.newdodlist(); });
  none("vytvorfa", [](sklprvyd& f) { f.vytvorfa(); });
  none("zapishistzmeny", [](sklprvyd& f) { f.zapishistzmeny(); });
  none("eshopwritestate", [](sklprvyd& f) { f.eshopwritestate(); });
  none("grid_zmeny", [](sklprvyd& f) { f.grid_zmeny(); });
  none("obal_pripoj", [](sklprvyd& f) { f.obal_pripoj(); });
  none("prepis_por_c", [](sklprvyd& f) { f.prepis_por_c(); });
  none("upravvelkost", [](sklprvyd& f) { f.rozloz(); });
  none("stavokno", [](sklprvyd& f) { f.stavokno(); });
  none("gridzmnewpolia", [](sklprvyd& f) { f.gridzmnewpolia(); });
  none("export", [](sklprvyd& f) { f.export_(); });
  b.method("kontrola_sklcis", [](sklprvyd& f, std::vector<Value>&) { return Value::logical(f.kontrola_sklcis()); });
  b.method("kluc_kontrola", [](sklprvyd& f, std::vector<Value>&) { return Value::logical(f.kluc_kontrola()); });
  b.method("natiahnidl", [](sklprvyd& f, std::vector<Value>& a) {
    return Value::logical(a.empty() || !a[0].isText() ? f.natiahnidl() : f.natiahnidl(a[0].str()));
  });
  b.method("zistikurz", [](sklprvyd& f, std::vector<Value>& a) {
    f.zistikurz(a.empty() ? std::string() : a[0].str());
    return Value::logical(true);
  });
  b.method("tabak_spracuj", [](sklprvyd& f, std::vector<Value>& a) {
    f.tabak_spracuj(a.empty() ? std::nullopt : std::optional<Value>(a[0]));
    return Value::logical(true);
  });
  b.method("keypress", [](sklprvyd& f, std::vector<Value>& a) {
    f.KeyPress(a.size() > 0 ? int(a[0].toDouble()) : 0, a.size() > 1 ? int(a[1].toDouble()) : 0);
    return Value::logical(true);
  });
  auto hook = [&b](const char* n, auto fn) {
    b.method(n, [fn](sklprvyd& f, std::vector<Value>& a) {
      if (!a.empty()) fn(f, a[0]);
      return Value::logical(true);
    });
  };
  hook("nczlavaperc_assign", [](sklprvyd& f, const Value& v) { f.nczlavaperc_assign(v.toDouble()); });
  hook("grdynamicbackcolor_assign", [](sklprvyd& f, const Value& v) { f.grdynamicbackcolor_assign(v.str()); });
  hook("lponuka_assign", [](sklprvyd& f, const Value& v) { f.lponuka_assign(v.asBool()); });
  hook("lclassic_assign", [](sklprvyd& f, const Value& v) { f.lclassic_assign(v.asBool()); });
  hook("lpovolzmendatum_assign", [](sklprvyd& f, const Value& v) { f.lpovolzmendatum_assign(v.asBool()); });
  hook("lzobrazdatsp_assign", [](sklprvyd& f, const Value& v) { f.lzobrazdatsp_assign(v.asBool()); });
  hook("lnoceny_assign", [](sklprvyd& f, const Value& v) { f.lnoceny_assign(v.asBool()); });
  hook("npr_c_assign", [](sklprvyd& f, const Value& v) { f.npr_c_assign(v.toDouble()); });
  hook("npocetdok_assign", [](sklprvyd& f, const Value& v) { f.npocetdok_assign(v.toDouble()); });
  hook("lrezimupravy_assign", [](sklprvyd& f, const Value& v) { f.lrezimupravy_assign(v.asBool()); });
  hook("ltabaktreba_assign", [](sklprvyd& f, const Value& v) { f.ltabaktreba_assign(v.asBool()); });
  sklprvyd::obalyMembers(b);
  sklprvyd::tlacidlaMembers(b);
  describeLoading(b);
}

void registerDocuments() {
  registerStockUi();
  // The shop clients the stock push creates by name.
  registerWebApi();
  registerStockEngine();
  registerDphSet();
  // The parked-document chooser and the options dialog, and the readers.
  registerParkedForms();
  registerScanners();
  // The terminal exchange, the EAN review and the item's issues picker the
  // form and the sales form open by name.
  registerStockSmallForms();
  if (xb::classRegistered("sklprvyd")) return;
  xb::registerClass<sklprvyd>("sklprvyd");
}

}  // namespace trav

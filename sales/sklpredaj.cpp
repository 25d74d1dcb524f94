#include "sales/sklpredaj.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "documents/e_dphset.h"
#include "frame/getsystem.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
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
namespace fs = std::filesystem;

namespace {

std::string S(const char* name, const std::string& def = {}) { return xb::setting<std::string>(name, def); }
bool B(const char* name, bool def = false) { return xb::setting<bool>(name, def); }
double N(const char* name, double def = 0) { return xb::setting<double>(name, def); }
// The window's minimum size.
constexpr int kMinWidth = 787, kMinHeight = 480;
bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
std::string trim(const std::string& s) { return xb::alltrim(s); }
std::string upper(const std::string& s) { return xb::upper(s); }

std::string ctext(const xb::Cursor& c, const char* f) { return poleText(c, f); }
bool cflag(const xb::Cursor& c, const char* f) {
  if (c.fieldIndex(f) < 0) return false;
  Value v = c.get(f);
  return v.kind() == xb::Kind::Logical && v.asBool();
}
double cnum(const xb::Cursor& c, const char* f) {
  if (c.fieldIndex(f) < 0) return 0;
  Value v = c.get(f);
  return v.isNumeric() ? v.toDouble() : 0;
}

void setPublic(const char* name, const Value& v) {
  if (xb::Variable* var = xb::vars().find(name))
    var->value = v;
  else
    xb::vars().declarePublic(name).value = v;
}

std::string zeros(double n, int width) {
  std::string t = xb::alltrim(xb::str(n, 20, 0));
  return int(t.size()) < width ? std::string(size_t(width - int(t.size())), '0') + t : t;
}

// Day and month of today as DDMM.
std::string ddmm() {
  int32_t d = xb::today();
  return zeros(xb::day(d), 2) + zeros(xb::month(d), 2);
}

// One text variable of a memory file; nullopt when the file is missing or
// holds no such text.
std::optional<std::string> memText(const std::string& path, const std::string& name) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    for (const xb::MemEntry& e : xb::decodeMem(ss.str(), path))
      if (e.name == name && e.value.isText()) return e.value.str();
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Keeps a cursor's record pointer.
class KeepPointer {
 public:
  explicit KeepPointer(xb::Cursor* c) : c_(c), rec_(c && !c->eof() ? c->recno() : 0) {}
  ~KeepPointer() {
    if (!c_) return;
    try {
      if (rec_) {
        c_->go(rec_);
      } else {
        c_->goBottom();
        if (!c_->eof()) c_->skip();
      }
    } catch (const xb::Error&) {
    }
  }

 private:
  xb::Cursor* c_;
  uint32_t rec_;
};

std::string defaultFolder() {
  std::string d = xb::os::defaultFolder();
  return d.empty() ? fs::current_path().string() : d;
}

}  // namespace

// ---- the price correction stand-in ----

bool s_prijnc_pomerne::spusti(sklpredaj& form, double ncprcena, const std::string& smer) {
  if (nnovacena == 0 || ncprcena == 0) return false;
  ui::FormSession in(&form);
  xb::Cursor* skv = form.session().cursor("skv");
  if (!skv) return false;
  double k = nnovacena / ncprcena;
  for (skv->goTop(); !skv->eof(); skv->skip())
    if (!skv->deleted()) skv->replace("cena", Value::number(xb::roundHalfAway(cnum(*skv, "cena") * k, 2)));
  return true;
}

// ---- transport kinds ----

void cboakoodosl::naplnlist() {
  Clear();
  RowSourceType = 0;
  ColumnCount = 2;
  BoundColumn = 2;
  AddItem("Osobne");
  AddListItem("O", 1, 2);
  selectValue(Value::character("O"));
  auto app = oapp();
  if (!app || !app->lsql) return;
  Visible = true;
  if (auto* f = dynamic_cast<sklpredaj*>(form())) {
    f->Lblspprep.Visible = true;
    f->Cmddpd.Visible = true;
  }
  if (!xb::session().used("v_preprava") && !opendbf("v_preprava")) return;
  xb::Cursor* c = xb::session().cursor("v_preprava");
  if (!c) return;
  int row = 1;
  for (c->goTop(); !c->eof(); c->skip()) {
    AddItem(trim(ctext(*c, "popis")));
    AddListItem(ctext(*c, "doprvyd"), ++row, 2);
  }
}

void cboakoodosl::InteractiveChange() {
  ui::cbocombobox::InteractiveChange();
  auto* f = dynamic_cast<sklpredaj*>(form());
  auto app = oapp();
  if (!f || !app || !app->lsql) return;
  xb::Cursor* c = xb::session().cursor("v_preprava");
  std::string val = Value.isText() ? trim(Value.str()) : std::string();
  if (c)
    for (c->goTop(); !c->eof(); c->skip())
      if (trim(ctext(*c, "doprvyd")) == val) {
        f->cprgpreprexp = trim(ctext(*c, "prgexport"));
        break;
      }
  f->Cmddpd.Enabled = !f->cprgpreprexp.empty();
}

// ---- the form ----

sklpredaj::sklpredaj(Value cdodlist, Value ciobj)
    : sklprvyd(Value()),
      Vskladu(sklprvyd::Vskladu),
      Vobratu(sklprvyd::Vobratu),
      Lblsklad(add<ui::lbllabel>("Lblsklad")),
      Lblfaktura(add<ui::lbllabel>("Lblfaktura")),
      Cmdvfakt(add<ui::cmdvyber>("Cmdvfakt")),
      Cmddl(add<ui::cmdcommandbutton>("Cmddl")),
      Cmdkarta(add<ui::cmdcommandbutton>("Cmdkarta")),
      Cmddalej(add<ui::cmdcommandbutton>("Cmddalej")),
      Cmdspat(add<ui::cmdcommandbutton>("Cmdspat")),
      Cmdexport(add<ui::cmdcommandbutton>("Cmdexport")),
      Cmdhot(add<ui::cmdcommandbutton>("Cmdhot")),
      Cmdsek(add<ui::cmdcommandbutton>("Cmdsek")),
      Cmdkopia(add<ui::cmdcommandbutton>("Cmdkopia")),
      Cmddpd(add<ui::cmdcommandbutton>("Cmddpd")),
      Cmdprepocetpc(add<ui::cmdcommandbutton>("Cmdprepocetpc")),
      Cboakoodosl(add<cboakoodosl>("Cboakoodosl")),
      Lblspprep(add<ui::lbllabel>("Lblspprep")),
      Lblkatzlavy(add<ui::lbllabel>("Lblkatzlavy")),
      Lblzlavap(add<ui::lbllabel>("Lblzlavap")),
      Txtkatzl(add<ui::txttextbox>("Txtkatzl")),
      Txtzlava(add<ui::txttextbox>("Txtzlava")),
      Txtkurz(add<ui::txttextbox>("Txtkurz")),
      Txtdobropis(add<ui::txttextbox>("Txtdobropis")),
      Vyb_meny(add<ui::vyb_meny>("Vyb_meny")),
      Chkdobropis(add<ui::chkcheckbox>("Chkdobropis")),
      Chkcopy(add<ui::chkcheckbox>("Chkcopy")),
      Chkdonaska(add<ui::chkcheckbox>("Chkdonaska")),
      Txtsaldo(Vyb_partner.add<ui::txtnoedit>("Txtsaldo")),
      Txtnfdod(Vyb_partner.add<ui::txtnoedit>("Txtnfdod")),
      Txtlimit(Vyb_partner.add<ui::txtnoedit>("Txtlimit")),
      Txtdisp(Vyb_partner.add<ui::txtnoedit>("Txtdisp")),
      Txtvpbody(Vyb_partner.add<ui::txtnoedit>("Txtvpbody")),
      Lblsaldo(Vyb_partner.add<ui::lbllabel>("Lblsaldo")),
      Lblnfdod(Vyb_partner.add<ui::lbllabel>("Lblnfdod")),
      Lbllimit(Vyb_partner.add<ui::lbllabel>("Lbllimit")),
      Lbldisp(Vyb_partner.add<ui::lbllabel>("Lbldisp")),
      Lblvpbody(Vyb_partner.add<ui::lbllabel>("Lblvpbody")),
      Chkvpuse(Vyb_partner.add<ui::chkcheckbox>("Chkvpuse")),
      Cmdfak(Vyb_partner.add<ui::cmdtoolbar>("Cmdfak")),
      arg1_(std::move(cdodlist)),
      arg2_(std::move(ciobj)) {
  Caption = "Predaj zo skladu";
  Width = 900, Height = 560;
  prvyd = "V";
  typdokladu = "FA";
  csekciaini = "predaj";
  czozprop = std::string(kDefaultIniProps) + ";lblokcmd";
  lzobredok = false;
  _coznt3 = "Tuzemský prenos";
  _coznvyraz3 = "dph_tp=.T.";
  lautzarad = true;

  // Members the stock document form does not carry yet.
  Txtfaktura.ControlSource = "thisform.fa.faktura";
  Lblfaktura.Caption = "Faktúra";
  Cmdvfakt.Visible = false;
  Lblsklad.Caption = "Sklad";
  Cmddl.Caption = "Tlač DL";
  Cmdkarta.Caption = "Karta";
  Cmdobaldel.Caption = "- Obaly";
  Cmdobaladd.Caption = "+ Obaly";
  Cmdobaldel.Visible = Cmdobaladd.Visible = false;
  Cmddalej.Caption = ">";
  Cmdspat.Caption = "<";
  Cmdexport.Caption = "Import";
  Cmdexport.Visible = false;
  Chkpotvrd.Visible = false;

  Tlretax = std::make_shared<tlretax>();
  Tlretax->logo_1 = "LOGO 1";
  Tlretax->logo_2 = "logo2";
  Tlretax->pata_1 = "pata1";
  odb = std::make_shared<data>();
  Data = std::make_shared<data>();
  Data->ntolerspl = 0;
  Autcisfak = std::make_shared<trav::autcis>();
  Autcisfak->cdbpredloha = "typydokl";
  Autcisfak->cpolekey = "typobratu";
  Autcisfak->cnacisdbf = "doklady";
  Autcisfak->cdbfine = "faktura";
  Autcisfak->lbloksiet = true;
  Autcisfak->lhladajmax = true;
  Autcisfak->casnuluj = 259200;
  Autcisl->casnuluj = 0;
  ncasnuluj = 0;
  Stavhot = std::make_shared<stavhot>();
  Skl_vp = std::make_shared<skl_vp>();
  Skl->lkontrolastavu = true;
  fa->pdarezim = "H";

  // Layout of the added members; upravvelkost places them for the size.
  Cmddl.Caption = "Tlač DL (F6)";
  Cmddoklad.Caption = "Faktúra   (F8)";
  Vyb_stred.Visible = false;
  Vyb_partner.Visible = true;
  Vyb_partner.cmddetail.Visible = true;
  Vyb_partner.lblpopis.Visible = true;
  Vyb_partner.lcicheck = false;
  Vyb_partner.cpovhodnota = "@#$%";
  Display.Texttien.Visible = true;
  Vobratu.prvyd = "VP";
  Vobratu.lajtrzby = true;
  Txtobj.MaxLength = 30;
  Chkkontst.Caption = "Kontrola stavu";
  Chkkontst.Enabled = false;
  Chkkontst.Visible = true;

  Cmdhot.Caption = "Hotovosť (F7)";
  Cmdhot.Enabled = false;
  Cmdsek.Caption = "Karta     (^F6) ";
  Cmdsek.Enabled = false;
  Cmdsek.Visible = B("r_seky");
  Cmdkopia.Caption = "Opis dokladu";
  Cmdkopia.Visible = false;
  Cmdkopia.TabStop = false;
  Cmddpd.Caption = "Export";
  Cmddpd.Enabled = false;
  Cmddpd.Visible = false;
  Cmddpd.TabStop = false;
  Cboakoodosl.Visible = false;
  Lblspprep.Caption = "Spôsob prepravy";
  Lblspprep.Visible = false;
  Lblkatzlavy.Caption = "Kategória";
  Lblkatzlavy.Visible = false;
  Txtkatzl.ControlSource = "thisform.nkatzlavy";
  Txtkatzl.InputMask = "99";
  Txtkatzl.MaxLength = 2;
  Txtkatzl.Visible = false;
  Lblzlavap.Caption = "Zľava (%)";
  Lblzlavap.Visible = false;
  Txtzlava.ControlSource = "thisform.nczlavaperc";
  Txtzlava.InputMask = "99.99";
  Txtzlava.Visible = false;
  Vyb_meny.ControlSource = "thisform.cmena";
  Vyb_meny.lsk = true;
  Vyb_meny.Visible = B("s_fadev");
  Txtkurz.ControlSource = "thisform.nkurz";
  Txtkurz.InputMask = "999.9999";
  Txtkurz.Value = Value::number(1.0);
  Txtkurz.Visible = B("s_fadev");
  Cmdprepocetpc.Caption = "Kor. PC";
  Cmdprepocetpc.ToolTipText = "Prepočíta celkovú  predajnú cenu do jednotlivých predajných cien";
  Cmdprepocetpc.Visible = false;
  Cmdprepocetpc.onClick = [this](ui::Control&) { cmdprepocetpc_click(); };
  Cmdhot.onClick = [this](ui::Control&) { cmdhot_click(); };
  Cmdsek.onClick = [this](ui::Control&) { cmdsek_click(); };
  Txtdobropis.ControlSource = "thisform.fa.fadobro";
  Txtdobropis.Visible = false;
  Txtdobropis.onValid = [this](ui::Control&) { return txtdobropis_valid(); };
  pripojpokladnu();
  // The choosers, the partner picker and the big total reach the sale's own
  // handlers; the stock document form's run inside them.
  Vobratu.onValid = [this](ui::Control&) {
    vobratu_valid();
    return true;
  };
  sklprvyd::Vskladu.zmena = [this] { vskladu_interactivechange(); };
  Vyb_partner.txtprij.onValid = [this](ui::Control&) {
    txtprij_valid();
    return true;
  };
  Vyb_partner.dopln = [this] { validhod_dopln(); };
  Vyb_partner.ukonci = [this] { ukoncinakcia(); };
  Vyb_partner.saldo = [this] { vypsaldo(); };
  Display.naNsdph = [this](const Value& v) { display_nsdph_assign(v); };
  Chkdobropis.Caption = "Dobropis k faktúre";
  Chkdobropis.ControlSource = "thisform.fa.dobropis";
  Chkdobropis.Value = Value::logical(false);
  Chkdobropis.onInteractiveChange = [this](ui::Control&) { chkdobropis_interactivechange(); };
  Chkcopy.Caption = "Tlačiť opis";
  Chkcopy.ControlSource = "thisform.lcopy";
  Chkcopy.Visible = false;
  Chkdonaska.Caption = "Donáška tovaru";
  Chkdonaska.ControlSource = "thisform.ldonaska";
  Chkdonaska.onInit = [this](ui::Control&) {
    Chkdonaska.Visible = B("s_gadon");
    return true;
  };

  struct Box {
    ui::txtnoedit& t;
    ui::lbllabel& l;
    const char* src;
    const char* caption;
    int podklad;
  };
  for (Box b : {Box{Txtsaldo, Lblsaldo, "nsaldo", "Pohľadávka", 0}, Box{Txtnfdod, Lblnfdod, "nnfdod", "Nevyfakt.", 0},
                Box{Txtlimit, Lbllimit, "nkrlimit", "Limit", 1}, Box{Txtdisp, Lbldisp, "nndisp", "Disp.", 4},
                Box{Txtvpbody, Lblvpbody, "nvpdisp", "VP kredit", 1}}) {
    b.t.ControlSource = std::string("thisform.Vyb_partner.") + b.src;
    b.t.npodklad = b.podklad;
    b.t.Visible = false;
    b.l.Caption = b.caption;
    b.l.Visible = false;
  }
  Txtsaldo.InputMask = "9999999.99";
  Chkvpuse.Caption = "Použiť VP kredit";
  Chkvpuse.ControlSource = "thisform.lzlavavp";
  Chkvpuse.Visible = false;
  Cmdfak.ToolTipText = "Detailný prehľad  pohľadávok";
  Cmdfak.Enabled = false;
  rozloz();
}

bool sklpredaj::Load() {
  // 1. The base form's data.
  if (!sklprvyd::Load() || !lretval) return false;
  // 2. The work cursors of the revenue booking.
  auto tail = [] {
    std::string u = xb::uniqueName();
    return u.substr(u.size() - 6);
  };
  xdoklady = "_K" + tail();
  xdph = "_H" + tail();
  xdphkv = "_V" + tail();
  xfakt = "_F" + tail();
  xdennik = "_D" + tail();
  // 3. The cursors, every field non-null.
  auto app = oapp();
  std::string strd = std::to_string(app ? int(app->npmstrd) : 3), part = std::to_string(app ? int(app->npmpartner) : 4),
              fak = std::to_string(app ? int(app->npmfa) : 24);
  auto make = [&](const std::string& alias, std::string fields) {
    std::vector<xb::FieldDef> defs = xb::parseFieldList(fields);
    for (auto& d : defs) d.nullable = false;
    session().createCursor(alias, defs);
  };
  if (trim(S("druc")) == "J")
    make(xdennik, "pdoklad C(14), hot_pr N(11,2), hot_vyd N(11,2), ucet_pr N(11,2), ucet_vyd N(11,2), nazov C(35), "
                  "uver_vyd N(11,2), stredisko C(" + strd + "), zakazka C(10), znak C(5), poznamka C(2), dan_pr N(10,2), "
                  "dan_vy N(10,2), mena C(3), dev_pr N(10,2), dev_vyd N(10,2), suma2 N(10,2), znak2 C(5), suma3 N(10,2), "
                  "znak3 C(5), suma4 N(10,2), znak4 C(5), kurz N(6,3), export L, primkey I");
  else
    make(xdennik, "ucet C(6), ma_dat N(12,2), dal N(12,2), nazov C(40), suv_ucet C(6), stredisko C(" + strd +
                      "), zakazka C(10), mena C(3), dev_md N(10,2), dev_d N(10,2), druhobratu C(1), c_pol N(5,0), "
                      "primkey I, pdoklad C(14), doklad C(10)");
  make(xfakt, "pdoklad C(14), cena N(10,2), nazov C(40), platba N(10,2), dat_vyst D, dat_splat D, dat_uhrady D, "
              "u_doklad C(8), dat_zarad D, ucet C(6), text M, storno D, dan5 N(10,2), dan23 N(10,2), dansp N(10,2), "
              "devizy N(10,2), zapocet D, sumzapoc N(10,2), dat_zdpln D, druh_dod C(6), k_symbol C(4), c_objed C(10), "
              "c_dlist C(10), v_symbol C(14), znak C(5), penfaktura C(" + fak + "), zlava N(5,1), primkey I");
  if (B("ldph")) {
    std::string f = "pdoklad C(14)";
    for (const char* n : {"suma", "psum5t", "psum23t", "psum5d", "psum23d", "psum0", "pdan5t", "pdan23t", "pdan5d",
                          "pdan23d", "vsum5t", "vsum23t", "vdan5t", "vdan23t", "vsumos", "vyvoz", "vzahra", "vzahraos",
                          "vprpod", "vssv", "vsum0k"})
      f += std::string(", ") + n + " N(12,2)";
    f += ", f_doklad C(10), f_datum D, druh C(1), urc C(1), typ C(1), katdph C(1), kv C(2), loprava L, primkey I";
    make(xdph, f);
    make(xdphkv, "pdoklad C(14), zd N(12,2), ctk C(4), ctd C(2), mnozstvo N(10,2), mer_jed C(3)");
  }
  make(xdoklady, "pdoklad C(14), doklad C(10), datum D, datumzdpln D, partner C(" + part + "), stredisko C(" + strd +
                     "), zakazka C(10), faktura C(" + fak + "), fadobro C(" + fak +
                     "), typobratu C(5), caszmeny T, uzivatel C(10), mena C(3), kasa C(2), zakltyp C(1)");
  // 4.-5. The register row.
  citajkasu(false);
  setPublic("e_vascan", Value::logical(lvahy));
  setPublic("e_vaport", Value::character(vahy_port));
  // 6. Line confirmation for mobile terminals.
  std::string pdarez = S("s_pdarez");
  if (app && app->lsql && (!trim(pdarez).empty() || has(S("e_pdatyp"), "EA60")) && has(pdarez, "V")) lpotvrdpol = true;
  // 7.
  f_drcorig = S("f_drc");
  // 8. The job's one-stop-shop country from the creating form.
  if (B("u_dphoss"))
    if (ui::Form* creator = ui::Form::active(); creator && creator != this && creator->hasProperty("cregionosszak", 'C'))
      cregionosszak = creator->get("cregionosszak").str();
  // The EET client and the scale reader.
  loadClassLibrary("eetcz");
  Eet = newDeviceObject("eet", "eetcz");
  loadClassLibrary("snimac");
  vahaacs = std::dynamic_pointer_cast<snimac>(newDeviceObject("snimac", "snimac"));
  if (vahaacs) {
    vahaacs->store("lmessage", Value::logical(false));
    vahaacs->onEan = [this](const std::string& code) { vahaacs_ean(code); };
    vahaacs_init();
  }
  return true;
}

void sklpredaj::citajkasu(bool atInit) {
  ui::FormSession in(this);
  xb::Cursor* c = session().cursor("s_kasy");
  if (!c && opendbf("s_kasy")) c = session().cursor("s_kasy");
  if (!c) return;
  std::string kasa = trim(S("r_kasa"));
  for (c->goTop(); !c->eof(); c->skip()) {
    if (c->deleted() || trim(ctext(*c, "kasa")) != kasa) continue;
    setPublic("r_odber", Value::logical(cflag(*c, "odber")));
    payport = ctext(*c, "payport");
    paytyp = ctext(*c, "paytyp");
    std::string pt = upper(trim(paytyp));
    if (atInit) pay_id = ctext(*c, "pay_id");
    if (pt == "PRINTEC" || pt == "FISPRO") {
      lpayterm = true;
      lpayprint = cflag(*c, "payuse");
    }
    if (atInit) {
      cresplace = ctext(*c, "stol");
      lpovolcenu_0 = cflag(*c, "povolnula");
      tlnonfiskal = cflag(*c, "tlnonfis");
      tlcopy = cflag(*c, "tlcopy");
      return;
    }
    lvahy = cflag(*c, "vahy");
    if (c->fieldIndex("vaport") >= 0) vahy_port = trim(ctext(*c, "vaport"));
    vahy_prot = ctext(*c, "vaprot");
    if (upper(trim(vahy_prot)) == "CAS" && !trim(ctext(*c, "prn_sek")).empty())
      setPublic("s_komportpar", Value::character(trim(ctext(*c, "prn_sek"))));
    if (!trim(ctext(*c, "vpolia")).empty() && upper(Name) == "S_PRED1024") czobrpolia = trim(ctext(*c, "vpolia"));
    return;
  }
}

bool sklpredaj::Init() {
  // The members start first (their lists filled), then the form's own start.
  if (!ui::Form::Init()) return false;
  // The grid's own start showed every field of the lines; the document
  // form's start lays its columns out.
  Grid.setColumnCount(0);
  InitPredaj(arg1_, arg2_);
  malebuttony_init();
  return true;
}

std::string sklpredaj::pohyb() const { return trim(fa->druhobratu); }

void sklpredaj::nastavpohyb(const std::string& code) {
  Vobratu.selectValue(Value::character(code));
  if (!Vobratu.Value.isText() || Vobratu.Value.str() != code) Vobratu.setValue(Value::character(code));
  fa->druhobratu = code;
}

void sklpredaj::InitPredaj(const Value& cdodlistArg, const Value& ciobj) {
  ui::FormSession in(this);
  // 1. Source of the document.
  if (ciobj.kind() == xb::Kind::Logical && ciobj.asBool()) cdbdokl = "o_dokl";
  if (ciobj.isText() && upper(trim(ciobj.str())) == "STORNO") natiahninaopak = true;
  // 2.
  lnewdlisthned = !B("s_actl");
  set("spzlavy", Value::number(N("s_zls", 1)));
  Dispvaha.Visible = B("s_disbal");
  if (trim(S("s_datsp")) == "A") czobrpolia += "Y";
  Vobratu.naplnlist();
  Vskladu.naplnlist();
  vskladu_init();
  auto vsetkySklady = [this] {
    if (!B("s_pvvc")) return;
    Vskladu.cprvyitem = "Všetky sklady";
    Vskladu.naplnlist();
    Vskladu.selectValue(Value::character("   "));
  };
  auto stredisko = [this](bool alternative) {
    if (!trim(S("s_hfstr")).empty() && N("s_prstr") == 1)
      Vyb_stred.txtprij.setValue(Value::character(S("s_hfstr")));
    else if (alternative)
      vskladu_interactivechange();
  };
  Value rtyp = xb::setting<Value>("r_typfm", Value());
  // The base start fills the movement list for its direction; the sales
  // form then lists its sale kinds, keeping the kind the start chose.
  auto startdokladu = [this](const Value& a) {
    InitDokladu(a);
    const std::string kind = trim(fa->druhobratu);
    Vobratu.prvyd = "VP";
    Vobratu.naplnlist();
    if (!kind.empty()) nastavpohyb(kind);
  };
  // 3. Mode.
  if (cdodlistArg.isText()) {
    std::string mode = upper(trim(cdodlistArg.str()));
    if (mode == "H" || mode == "F" || mode == "D") {
      if (mode == "D") set("ldobropisy", Value::logical(true));
      vsetkySklady();
      startdokladu(Value());
      c_newvydd = fa->dod_list;
      if (mode == "F" || mode == "D") {
        cpovindrobr = "01";
        nastavpohyb("01");
        Vobratu.lajhot = false;
        if (!B("s_lentrz") && !B("s_dafa")) {
          Vobratu.Enabled = false;
          Vobratu.naplnlist();
          nastavpohyb("01");
        }
        Cmdhot.Visible = false;
      } else {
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
  std::shared_ptr<trav::tleasypos> easy;
  if (upper(trim(rtyp.isText() ? rtyp.str() : std::string())) == "EASYEUR") {
    easy = std::make_shared<tleasypos_new>();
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
  lnofm = B("r_hnofm") || has(tf, "RETCZ") || has(tf, "NO") || tf.empty() || upper(trim(S("e_region"))) == "CZ";
  // 8.
  cdbdokl = "skl_dokl";
  if (!session().used("typydokl")) opendbf(Value::character("typydokl"), Value::number(1));
  // 9.
  if (!lciznovu) {
    nkatzlavy = N("s_zlkan");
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
  if (fa->datum.kind() == xb::Kind::Date)
    fa->datsplat = Value::date(xb::addDays(fa->datum.julian(), int64_t(N("ofpdspl"))));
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
    lzakazzmskladu = true;
    vobratu_valid(true);
    Vskladu.Enabled = false;
  }
  // 19.
  if (upper(S("e_mainprg")) == "DOZEZ" || (B("s_nks") && B("s_noks"))) Skl->lnotkontstot = true;
  // 20.
  if (natiahninaopak) {
    Txtdoklad.Enabled = Txtdatum.Enabled = true;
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
  if (cpovindrobr == "02")
    if (xb::Cursor* k = session().cursor("s_kasy"); k && k->fieldIndex("spzlavy") >= 0 && !k->eof()) {
      std::string z = upper(trim(ctext(*k, "spzlavy")));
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
    std::string alias = "_zber" + xb::uniqueName().substr(4);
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
    for (skv.goTop(); !skv.eof(); skv.skip())
      if (cnum(skv, "mnozstvo") == 0) skv.deleteCurrent();
    skv.goTop();
    if (!skv.eof()) Vskladu.selectValue(Value::character(ctext(skv, "sklad")));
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
      double papier = cnum(*k, "papier");
      if (papier == 1 || papier == 2) {
        loadClassLibrary("dozez");
        if (!tlefox) tlefox = newDeviceObject("eefox", "dozez");
        addProperty("tlefox", Value::object(tlefox));
        setPublic("oefoxdisp", Value::object(tlefox));
        if (cflag(*k, "exrekl") && tlefox) {
          tlefox->set("crektext1", Value::character(ctext(*k, "exrri1")));
          tlefox->set("crektext2", Value::character(ctext(*k, "exrri2")));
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

Value sklpredaj::Unload() {
  if (lzbernydoklad) return Value::character(cdoklpouz);
  return sklprvyd::Unload();
}

void sklpredaj::Destroy() {
  sklprvyd::Destroy();
  odstranpady();
  if (xb::vars().exists("oexdisp")) {
    Value d = xb::vars().get("oexdisp");
    if (d.obj()) {
      if (d.obj()->hasProperty("lblok")) d.obj()->set("lblok", Value::logical(false));
      d.obj()->call(B("r_exrekl") ? "reklama" : "stop");
    }
  }
  if (tlefox) {
    if (tlefox->hasMethod("display_xy"))
      tlefox->call("display_xy", {Value::number(0), Value::number(0), Value::character("")});
    removeProperty("tlefox");
    tlefox.reset();
  }
}

// ---- register numbering ----

std::string sklpredaj::pospokdFolder() {
  // The configured system folder; without one the program's folder, which
  // is the computer's too; the current folder last.
  std::string folder = trim(getwinsysdir());
  if (folder.empty()) folder = trim(S("e_cesta"));
  if (folder.empty()) folder = defaultFolder();
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    // The numbers of the register are the program's users' alone.
    ::chmod(folder.c_str(), 0770);
  }
  return folder;
}

std::string sklpredaj::cislodnesSearch(bool lzapis) {
  std::string prefix = xb::dtos(xb::today()).substr(3, 5) + trim(ckasy);
  int w = 10 - int(prefix.size());
  std::string maxDl, maxFa;
  auto app = oapp();
  if (app && app->lsql) {
    auto params = [&](const xb::odbc::Marker& m) {
      std::string n = xb::lower(m.name);
      if (n == "cprefix") return Value::character(prefix);
      if (n == "ndlzka") return Value::number(double(prefix.size()));
      return Value::null();
    };
    auto one = [&](const std::string& sql) {
      std::string alias = "_maxpok";
      if (xb::odbc::exec(int(app->sqlhndl2), sql, alias, params) < 0) return std::string();
      std::string out;
      if (const xb::odbc::ResultSet* rs = xb::odbc::result(alias)) {
        if (!rs->rows.empty() && !rs->rows[0].empty() && rs->rows[0][0].isText()) out = rs->rows[0][0].str();
      } else if (xb::Cursor* c = session().cursor(alias)) {
        c->goTop();
        if (!c->eof() && c->get(0).isText()) out = c->get(0).str();
      }
      if (session().used(alias)) session().closeAlias(alias);
      return out;
    };
    maxDl = one("SELECT MAX(dod_list) AS maxcis FROM skl_dokl WHERE pr_vyd = N'V' AND SUBSTRING(dod_list, 1, ?ndlzka) = ?cprefix");
    maxFa = one("SELECT MAX(faktura) AS maxcis FROM skl_dokl WHERE pr_vyd = N'V' AND druh_poh IN (N'02', N'08') AND "
                "SUBSTRING(faktura, 1, ?ndlzka) = ?cprefix");
  } else {
    xb::Cursor* c = session().cursor("skl_dokl");
    if (!c && opendbf("skl_dokl")) c = session().cursor("skl_dokl");
    if (c) {
      KeepPointer keep(c);
      for (c->goTop(); !c->eof(); c->skip()) {
        if (c->deleted() || trim(ctext(*c, "pr_vyd")) != "V") continue;
        std::string dl = trim(ctext(*c, "dod_list")), fk = trim(ctext(*c, "faktura"));
        if (dl.compare(0, prefix.size(), prefix) == 0 && dl > maxDl) maxDl = dl;
        std::string poh = trim(ctext(*c, "druh_poh"));
        if ((poh == "02" || poh == "08") && fk.compare(0, prefix.size(), prefix) == 0 && fk > maxFa) maxFa = fk;
      }
    }
  }
  maxDl = trim(maxDl), maxFa = trim(maxFa);
  std::string high = maxDl.empty() ? maxFa : maxFa.empty() ? maxDl : (xb::val(maxFa) > xb::val(maxDl) ? maxFa : maxDl);
  double seq = high.empty() ? 1 : xb::val(high.substr(std::min(high.size(), prefix.size()))) + 1;
  // The series has no wider form: a number that would not fit the document
  // number's field is never proposed, so no number is cut and repeated.
  if (w < 1 || int(zeros(seq, w).size()) > w) {
    xb::messageBox("Číselný rad dokladov pokladne " + trim(ckasy) + " na dnešný deň je vyčerpaný (" + prefix +
                       std::string(size_t(std::max(w, 0)), '9') + ").\r\nĎalšie číslo by sa nezmestilo do čísla dokladu.",
                   xb::mb::IconStop, "Číslovanie dokladov");
    return {};
  }
  Tlretax->naktdok = seq;
  if (lzapis) {
    xb::Cursor* k = session().cursor("s_kasy");
    if (!k && opendbf(Value::character("s_kasy"), Value::number(1))) k = session().cursor("s_kasy");
    if (k) {
      std::string kasa = trim(S("r_kasa"));
      for (k->goTop(); !k->eof(); k->skip())
        if (!k->deleted() && trim(ctext(*k, "kasa")) == kasa) {
          // Stored at once, outside any save: the row is locked for the
          // write only. Another program holding it leaves the proposal
          // standing and the user told.
          std::string why;
          try {
            k->replace("posldokl", Value::number(seq));
            if (k->buffering() > 1 && !k->tableUpdate(0, true)) {
              const xb::Error* e = k->lastUpdateError();
              why = e ? e->text() : std::string("Záznam pokladne sa nepodarilo zapísať.");
              k->tableRevert(false);
            }
          } catch (const xb::Error& e) {
            why = e.text();
          }
          if (!why.empty()) xb::messageBox(why, xb::mb::IconExclamation, Caption);
          break;
        }
    }
  }
  return prefix + zeros(seq, w);
}

void sklpredaj::newpokdokl(bool lzapis) {
  ui::FormSession in(this);
  std::string tf = upper(trim(typfiskal));
  bool search = tf == "EASYPOS" || has(tf, "EURO") || tf == "RETCZ" || tf == "VAR4000" || tf == "EETCZ" ||
                tf == "LLARIK" || tf == "FISPRO" || tf == "E_EFOX" || tf == "NEFISK";
  if (search) {
    std::string n = cislodnesSearch(lzapis);
    c_newpokld = n;
    Txtdoklad.setValue(Value::character(n));
    return;
  }
  ckasy = trim(S("r_kasa"));
  if (ckasy.empty()) ckasy = "0";
  std::string path = (fs::path(pospokdFolder()) / "pospokd.mem").string();
  // No proposal after a stop: the old one is not used again.
  auto stop = [&](const std::string& why) {
    xb::messageBox(why, xb::mb::IconStop, "Číslovanie dokladov");
    c_newpokld.clear();
    Txtdoklad.setValue(Value::character(""));
  };
  std::error_code ec;
  std::optional<std::string> stored = memText(path, "pospokd");
  if (!stored && fs::exists(path, ec)) {
    stop("Súbor " + path + " je poškodený alebo neobsahuje posledné číslo dokladu pokladne.");
    return;
  }
  std::string last = trim(stored.value_or("000000000"));
  std::string tail = last.size() > 4 ? last.substr(last.size() - 4) : last;
  if (tail.empty() || tail.find_first_not_of("0123456789") != std::string::npos) {
    stop("Súbor " + path + " je poškodený: posledné číslo dokladu pokladne \"" + last + "\" nie je číslo.");
    return;
  }
  double seq = xb::val(tail);
  const size_t sirka = 10;  // the document number's field
  std::string number = ddmm() + ckasy + zeros(seq + 1, 4);
  if (number.size() > sirka) {
    stop("Číselný rad dokladov pokladne " + ckasy + " v súbore " + path +
         " je vyčerpaný: ďalšie číslo by sa nezmestilo do čísla dokladu.");
    return;
  }
  if (lzapis) {
    xb::saveMemEntries(path, {{"pospokd", Value::character(number), nullptr}});
    ::chmod(path.c_str(), 0660);
    Txtdoklad.setValue(Value::character(number));
    // a proposal too wide is none; the next ask says why
    c_newpokld = ddmm() + ckasy + zeros(seq + 2, 4);
    if (c_newpokld.size() > sirka) c_newpokld.clear();
  } else {
    c_newpokld = number;
  }
}

void sklpredaj::newuverdokl() {
  if (trim(ckasy).empty()) ckasy = "0";
  std::string path = (fs::path(defaultFolder()) / "posuverd.mem").string();
  std::string last;
  if (trim(c_newuverd).empty()) {
    last = memText(path, "posuverd").value_or("U000000000");
  } else {
    last = c_newuverd;
    xb::saveMemEntries(path, {{"posuverd", Value::character(last), nullptr}});
  }
  double seq = xb::val(last.size() > 4 ? last.substr(last.size() - 4) : last);
  c_newuverd = "U" + ddmm() + trim(ckasy) + zeros(seq + 1, 4);
}

// ---- hooks ----

void sklpredaj::pridajstlpcedobropisu() {
  if (!columnHeaded("Dodací list")) AddColumn("rez_text1", "Dodací list", 90).ReadOnly = true;
  if (!columnHeaded("Faktúra")) AddColumn("rez_text2", "Faktúra", 90).ReadOnly = true;
}

void sklpredaj::ldobropisy_assign(bool v) {
  ldobropisy = v;
  Caption = "Vystavenie dobropisu";
  for (char ch : {'Y', 'K'}) czobrpolia.erase(std::remove(czobrpolia.begin(), czobrpolia.end(), ch), czobrpolia.end());
  // Before the grid is laid out its layout adds them.
  if (Grid.ColumnCount() > 0) pridajstlpcedobropisu();
  if (Colcena()) Colcena()->Enabled = false;
  lzakazprc = true;
  nastavpohyb("91");
  Vobratu.Enabled = false;
  typdokladu = "DP";
}

void sklpredaj::gridzmnewpolia() {
  if (!lpotvrdpol) return;
  ui::Column* c = columnHeaded("Vydané");
  if (!c) {
    c = &AddColumn("prijate", "Vydané", 60);
    c->header().Alignment = 2;
    c->BackColor = ui::rgb(228, 228, 228);
  }
  c->Enabled = false;
  ncelpolia += 60;
}

void sklpredaj::grid_zmeny() {
  if (!B("s_gadon")) lpr_dan = false;
  sklprvyd::grid_zmeny();
  if (ldobropisy) pridajstlpcedobropisu();
  if (B("s_zmdph") && Coldan()) {
    Coldan()->Enabled = true;
    if (!Coldan()->member("Cbodph")) Coldan()->addControl<ui::cbodph>("Cbodph");
    Coldan()->CurrentControl = "Cbodph";
  }
  if (Colcena()) Colcena()->Enabled = !lzakazprc;
  if (ui::Column* pov = Colpovcena()) {
    pov->Enabled = !lzakazprc;
    if (B("s_zlvyp"))
      pov->Enabled = false;
    else if (Colcena())
      Colcena()->Enabled = false;
    if (spzlavy >= 5 && Colpzl()) Colpzl()->Enabled = !lzakazzl;
  }
  napojmriezku();
}

void sklpredaj::spzlavy_assign(double v) {
  spzlavy = v;
  bool withP = v >= 3;
  auto p = czobrpolia.find('P');
  if (withP && p == std::string::npos) czobrpolia += "P";
  if (!withP && p != std::string::npos) czobrpolia.erase(p, 1);
  Txtzlava.Enabled = !withP && !lnoeditzlava;
  Lblkatzlavy.Visible = Txtkatzl.Visible = withP;
}

void sklpredaj::cmena_assign(const std::string& v) {
  cmena = v;
  std::string home = upper(trim(S("e_mena"))).substr(0, 2);
  std::string m = upper(trim(v));
  if (m.empty() || m.substr(0, 2) == home) {
    Txtkurz.Enabled = false;
    Skl->ldevizy = false;
    if (pohyb() == "01") Skl->lzaok14 = B("u_ofzaok") && m != "EUR";
  } else {
    Txtkurz.Enabled = true;
    Skl->ldevizy = true;
    Skl->lzaok14 = false;
  }
  Skl->cmena = v;
  grid_zmeny();
  if (!lblokdisplay) Display.n_zobraz_assign(Skl->ksuma().toDouble());
}

void sklpredaj::ncprcenasdph_assign(double v) {
  ncprcenasdph = v;
  ui::vyb_partner& p = Vyb_partner;
  p.nndisp = p.nkrlimit - p.nnfdod - p.nnrobp - p.nsaldo - ncprcenasdph;
  Txtdisp.npodklad = p.nndisp < 0 ? 3 : 5;
}

void sklpredaj::ctypfaskl_assign(const std::string& v) {
  ctypfaskl = v;
  if (trim(v).empty()) {
    set("ckatdph", Value::character(""));
    return;
  }
  ui::FormSession in(this);
  xb::Cursor* t = session().cursor("typydokl");
  std::string key = trim(v), kat;
  if (t)
    for (t->goTop(); !t->eof(); t->skip()) {
      std::string typ = trim(ctext(*t, "typobratu"));
      if (typ.compare(0, key.size(), key) == 0) {
        kat = ctext(*t, "katdph");
        break;
      }
    }
  set("ckatdph", Value::character(kat));
}

void sklpredaj::ckatdph_assign(const std::string& v) {
  ckatdph = v;
  if (!trim(v).empty()) {
    ui::FormSession in(this);
    xb::Cursor* c = session().cursor("u_dphkat");
    if (!c && opendbf("u_dphkat")) c = session().cursor("u_dphkat");
    if (!c) return;
    for (c->goTop(); !c->eof(); c->skip())
      if (trim(ctext(*c, "katdph")) == trim(v)) {
        setPublic("dph1", Value::number(cnum(*c, "dan_1")));
        setPublic("dph2", Value::number(cnum(*c, "dan_2")));
        ucet_katdph1 = ctext(*c, "u_dan1y");
        ucet_katdph2 = ctext(*c, "u_dan2y");
        setPublic("f_drc", Value::character(ctext(*c, "icdph")));
        return;
      }
    return;
  }
  Value date = Txtdatum.Value.kind() == xb::Kind::Date ? Txtdatum.Value : fa->datum;
  e_dphset(date);
  setPublic("f_drc", Value::character(f_drcorig));
}

bool sklpredaj::natiahnidl() {
  // The base form's refusal has told the user; nothing was loaded.
  if (!sklprvyd::natiahnidl()) return false;
  set("cmena", Value::character(fa->mena));
  if (natiahninaopak) cpovindrobr = fa->druhobratu;
  return true;
}

bool sklpredaj::natiahnidl(const std::string& cdlistu) {
  cdodlist = cdlistu;
  return natiahnidl();
}

ui::Column* sklpredaj::columnOf(const std::string& field) const {
  for (int i = 1; i <= Grid.ColumnCount(); ++i) {
    ui::Column* c = Grid.column(i);
    std::string f = xb::lower(trim(c->ControlSource));
    if (f == field || f == "skv." + field) return c;
  }
  return nullptr;
}

ui::Column* sklpredaj::columnHeaded(const std::string& caption) const {
  for (int i = 1; i <= Grid.ColumnCount(); ++i)
    if (Grid.column(i)->header().Caption == caption) return Grid.column(i);
  return nullptr;
}

ui::Column& sklpredaj::AddColumn(const std::string& field, const std::string& caption, int width) {
  Grid.setColumnCount(Grid.ColumnCount() + 1);
  ui::Column& c = *Grid.column(Grid.ColumnCount());
  c.ControlSource = "skv." + field;
  c.header().Caption = caption;
  c.Width = width;
  return c;
}

bool sklpredaj::kontrola_sklcis() {
  ui::FormSession in(this);
  xb::Cursor& skv = session().need("skv");
  if (trim(uid_ret).empty()) {
    std::string cob = trim(S("s_cob"));
    lrefundrequired = false;
    for (skv.goTop(); !skv.eof(); skv.skip()) {
      if (skv.deleted() || cnum(skv, "mnozstvo") >= 0) continue;
      if (cob.empty() || trim(ctext(skv, "skupina")).compare(0, cob.size(), cob) != 0) lrefundrequired = true;
    }
    skv.goTop();
  }
  if (ldonaska) {
    double d1 = N("dph1"), d2 = N("dph2");
    for (skv.goTop(); !skv.eof(); skv.skip())
      if (!skv.deleted() && cnum(skv, "dan") == d1)
        skv.replace({{"dan", Value::number(d2)}, {"dph_hlad", Value::character("2")}});
    skv.goTop();
  }
  return sklprvyd::kontrola_sklcis();
}

void sklpredaj::eshopwritestate() {
  if (B("s_cever")) {
    std::vector<Value> a = {fa->datum, Value::character(fa->partner)};
    if (Skl_vp->hasMethod("spocitaj_eur")) Skl_vp->call("spocitaj_eur", a);
  }
  sklprvyd::eshopwritestate();
}

void sklpredaj::export_() {
  if (Cmdexport.Caption == "OFS-GSPN")
    ofsexport();
  else
    sklprvyd::export_();
}

void sklpredaj::stavokno() {
  sklprvyd::stavokno();
  if (!B("e_sw_obalsaldo")) return;
  while (olesbar.PanelCount() < 8) olesbar.addpanel();
  ui::FormSession in(this);
  xb::Cursor* skv = session().cursor("skv");
  ui::qvsbpanel* p = olesbar.panel(8);
  p->Text = "Obaly vr.";
  p->text2 = skv && !skv->eof() ? xb::str(cnum(*skv, "obalsaldo"), 6, 0) : std::string(6, ' ');
}

void sklpredaj::upravvelkost() {
  sklprvyd::upravvelkost();
  const int w = std::max(Width, kMinWidth), h = std::max(Height, kMinHeight);
  // Controls in a row from `x`, each after the one before; hidden ones take
  // no place. The next free x.
  auto rad = [](int x, int top, std::initializer_list<ui::Control*> cs, int medzera = 6) {
    for (ui::Control* c : cs) {
      // a hidden one is put where it would go, for when it is shown
      c->Left = x, c->Top = top + (dynamic_cast<ui::Label*>(c) || dynamic_cast<ui::CheckBox*>(c) ? 4 : 0);
      if (c->Visible) x += c->Width + medzera;
    }
    return x;
  };
  // Header, first row: document number, date, the partner picker (its
  // description under the name); the total display at the right.
  Txtdoklad.Left = 10, Txtdoklad.Top = 10, Txtdoklad.Width = 100;
  Txtdatum.Left = 115, Txtdatum.Top = 10, Txtdatum.Width = 90;
  Vyb_partner.Left = 215, Vyb_partner.Top = 10;
  // the detail button as high as the name box, the description under both
  Vyb_partner.cmddetail.Height = 23, Vyb_partner.lblpopis.Top = 28;
  Display.Left = w - Display.Width - 10, Display.Top = 10;
  // the display's caption takes the register's longer ones (" Stav v zásuvke ")
  Display.Lblco.Width = 160;
  // Second row, left of the partner's description: the invoice.
  Lblfaktura.Left = 10, Lblfaktura.Top = 42, Lblfaktura.Width = 48;
  Txtfaktura.Left = 60, Txtfaktura.Top = 38, Txtfaktura.Width = 110;
  Cmdvfakt.Left = 174, Cmdvfakt.Top = 38;
  // Third row, under the picker and the display: warehouse, movement, price
  // level, the credit note's invoice.
  const int r3 = std::max(Vyb_partner.Top + Vyb_partner.Height, Display.Top + Display.Height) + 4;
  Lblsklad.Width = 40, Vskladu.Width = 200, Vobratu.Width = 150, Cbocenuroven.Width = 110;
  Chkdobropis.Width = 140, Txtdobropis.Width = 100;
  Txtobj.Left = 455, Txtobj.Top = 38, Txtobj.Width = 0;
  Txtobj.Visible = false;
  rad(10, r3, {&Lblsklad, &Vskladu, &Vobratu, &Cbocenuroven, &Chkdobropis, &Txtdobropis});
  // Fourth row: currency, transport, discounts, cost centre, job, route and
  // the header note to the weight display.
  const int r4 = r3 + 28;
  Vyb_meny.Width = 60, Txtkurz.Width = 80, Lblspprep.Width = 100, Cboakoodosl.Width = 140;
  Lblkatzlavy.Width = 60, Txtkatzl.Width = 30, Lblzlavap.Width = 60, Txtzlava.Width = 50, Txtidrozvoz.Width = 60;
  Vyb_zak.Visible = false;
  int x = rad(10, r4, {&Vyb_meny, &Txtkurz, &Lblspprep, &Cboakoodosl, &Lblkatzlavy, &Txtkatzl, &Lblzlavap, &Txtzlava,
                       &Vyb_stred, &Vyb_zak, &Txtidrozvoz});
  Dispvaha.Left = w - Dispvaha.Width - 10, Dispvaha.Top = r4;
  const int koniec = Dispvaha.Visible ? Dispvaha.Left - 6 : w - 10;
  Txtpozn.Left = x, Txtpozn.Top = r4, Txtpozn.Width = std::max(60, koniec - x);
  Edtpozn.Left = Txtpozn.Left, Edtpozn.Top = Txtpozn.Top, Edtpozn.Width = Txtpozn.Width;
  const int hore = std::max(r4 + 30, Dispvaha.Visible ? Dispvaha.Top + Dispvaha.Height + 4 : 0);
  // From the bottom: the status bar; the bar of check boxes and small
  // buttons with "Koniec"; the posting buttons with the line marks.
  olesbar.Left = 0, olesbar.Width = w, olesbar.Top = h - olesbar.Height;
  const int spodok = olesbar.Top - 32;
  Cmdkoniec.Left = w - 110, Cmdkoniec.Top = spodok, Cmdkoniec.Width = 100;
  // The card's own button "Karta" stands in the bar; the small ones of the
  // card, its warehouses, reservations and the store left of "Koniec".
  const std::vector<ui::Control*> male = {&Cmdobratkarty,  &Cmdsklady,     &Cmdobjed,
                                          &Cmdzapisbuffer, &Cmdvyberbufer, &Shnclass1, &Shclass1};
  int mx = Cmdkoniec.Left - 8;
  static const char* const kKratke[] = {"O", "S", "R", "▼", "▲"};
  for (size_t i = 0; i < std::size(kKratke); ++i)
    if (auto* c = dynamic_cast<ui::cmdcommandbutton*>(male[i]); c && c->Caption.empty()) c->Caption = kKratke[i];
  for (auto it = male.rbegin(); it != male.rend(); ++it) {
    ui::Control* b = *it;
    b->Width = 26, b->Height = 26;
    b->Left = mx - 28, b->Top = spodok + (dynamic_cast<ui::Label*>(b) ? 5 : 0);
    if (b->Visible) mx -= 28;
  }
  for (ui::Control* b : std::initializer_list<ui::Control*>{&Chkkontst, &Chkpotvrd, &Chkdonaska, &Cmdprepocetpc,
                                                           &Cmdkarta, &Cmdobaladd, &Cmdobaldel, &Cmdexport, &Cmddpd,
                                                           &Cmdspat, &Cmddalej, &Cmdmoznosti, &Cmdtabak, &Cmdedok,
                                                           &Cmddeledok})
    b->Width = 120;
  rad(10, spodok, {&Chkkontst, &Chkpotvrd, &Chkdonaska, &Cmdprepocetpc, &Cmdkarta, &Cmdobaladd, &Cmdobaldel,
                   &Cmdexport, &Cmddpd, &Cmdspat, &Cmddalej, &Cmdmoznosti, &Cmdtabak, &Cmdedok, &Cmddeledok});
  const int tlacidla = spodok - 32;
  // The marks that add and delete a line, at the right of the posting row.
  Lblnovy.Width = 40, Lblplus.Width = 30, Lblzrus.Width = 44, Lbldel.Width = 36;
  const int zx = w - 10 - 90;
  Shapevymaz.Left = zx, Shapevymaz.Top = tlacidla, Shapevymaz.Width = 90, Shapevymaz.Height = 26;
  Lblzrus.Left = zx + 4, Lblzrus.Top = tlacidla + 4, Lbldel.Left = zx + 50, Lbldel.Top = tlacidla + 4;
  const int px = zx - 8 - 80;
  Shapepridaj.Left = px, Shapepridaj.Top = tlacidla, Shapepridaj.Width = 80, Shapepridaj.Height = 26;
  Lblnovy.Left = px + 4, Lblnovy.Top = tlacidla + 4, Lblplus.Left = px + 46, Lblplus.Top = tlacidla + 4;
  Grid.Left = 10, Grid.Top = hore;
  Grid.Height = std::max(60, tlacidla - 6 - hore);
  Cmddoklad.Width = 120, Cmdzarad.Width = 100;
  if (lclassic) {
    // The delivery-note, cash and card buttons in a column right of the grid.
    const int sx = w - 140;
    Grid.Width = std::max(100, sx - 8 - Grid.Left);
    int y = Grid.Top;
    for (ui::Control* b : std::initializer_list<ui::Control*>{&Cmddl, &Cmdhot, &Cmdsek, &Cmdkopia, &Chkcopy}) {
      b->Left = sx, b->Top = y, b->Width = 130;
      if (b->Visible) y += 32;
    }
    rad(10, tlacidla, {&Cmddoklad, &Cmdzarad});
  } else {
    Grid.Width = w - 20;
    for (ui::Control* b : std::initializer_list<ui::Control*>{&Cmddl, &Cmdhot, &Cmdsek, &Chkcopy, &Cmdkopia})
      b->Width = 120;
    rad(10, tlacidla, {&Cmddl, &Cmddoklad, &Cmdhot, &Cmdsek, &Chkcopy, &Cmdkopia, &Cmdzarad});
  }
  grid_resize();
}

// ---- member handlers ----

void sklpredaj::cmdprepocetpc_click() {
  ui::FormSession in(this);
  xb::Cursor& skv = session().need("skv");
  uint32_t rec = skv.eof() ? 0 : skv.recno();
  prijnc->spusti(*this, ncprcena, "V");
  if (rec && rec <= skv.reccount())
    skv.go(rec);
  else
    skv.goTop();
  Display.n_zobraz_assign(Skl->ksuma().toDouble());
  Refresh();
}

bool sklpredaj::txtdobropis_valid() {
  std::string cislo = Txtdobropis.Value.isText() ? trim(Txtdobropis.Value.str()) : std::string();
  if (cislo.empty()) return true;
  ui::FormSession in(this);
  std::string key;
  auto app = oapp();
  if (app && app->lsql) {
    auto params = [&](const xb::odbc::Marker& m) {
      return xb::lower(m.name) == "cfaktura" ? Value::character(cislo) : Value::null();
    };
    if (xb::odbc::exec(int(app->sqlhndl2), "SELECT id_dl FROM skl_dokl WHERE pr_vyd = N'V' AND faktura = ?cfaktura",
                       "_dobrofa", params) >= 0) {
      if (const xb::odbc::ResultSet* rs = xb::odbc::result("_dobrofa")) {
        if (!rs->rows.empty() && rs->rows[0][0].isText()) key = rs->rows[0][0].str();
      } else if (xb::Cursor* c = session().cursor("_dobrofa")) {
        c->goTop();
        if (!c->eof()) key = ctext(*c, "id_dl");
      }
      if (session().used("_dobrofa")) session().closeAlias("_dobrofa");
    }
  } else if (xb::Cursor* c = session().cursor("skl_dokl")) {
    for (c->goTop(); !c->eof(); c->skip())
      if (!c->deleted() && trim(ctext(*c, "pr_vyd")) == "V" && trim(ctext(*c, "faktura")) == cislo) {
        key = ctext(*c, "id_dl");
        break;
      }
  }
  if (trim(key).empty()) return true;
  int r = xb::messageBox("Faktúra '" + cislo + "' existuje. Chcete ju dobropisovať ?",
                         xb::mb::YesNo | xb::mb::IconQuestion | xb::mb::DefaultSecond, "Kontrola čísla faktúry");
  if (r == xb::mb::AnswerYes) {
    natiahninaopak = true;
    natiahnidl(key);
    Vyb_partner.Refresh();
  }
  return true;
}

void sklpredaj::chkdobropis_interactivechange() {
  bool on = Chkdobropis.Value.kind() == xb::Kind::Logical ? Chkdobropis.Value.asBool() : xb::val(Chkdobropis.Value.isText() ? Chkdobropis.Value.str() : "0") != 0;
  if (Chkdobropis.Value.isNumeric()) on = Chkdobropis.Value.toDouble() != 0;
  Txtdobropis.Visible = on;
}

void sklpredaj::vahaacs_init() {
  std::string port = S("e_vaport");
  vahaacs->set("komunikacny_port", Value::number(xb::val(port.size() > 3 ? port.substr(3, 2) : std::string())));
}

void sklpredaj::vahaacs_inicializacia() {
  if (!vahaacs) return;
  xb::Frame frame;
  xb::vars().declarePrivate("c", Value::number(0));
  vahaacs->inicializacia();
  xb::Variable* c = xb::vars().find("c");
  if (c && c->value.isNumeric() && c->value.toDouble() == 1) {
    lvahy = false;
    std::string port = xb::alltrim(xb::str(vahaacs->get("komunikacny_port").toDouble(), 10, 0));
    xb::messageBox("Port COM" + port + " pravdepodobne používa iné zariadenie alebo váha nie je pripojená...",
                   xb::mb::IconExclamation, "Aktivácia váhy");
  }
}

void sklpredaj::vahaacs_ean(const std::string& code) {
  if (trim(code).empty()) return;
  ui::FormSession in(this);
  xb::Cursor& skv = session().need("skv");
  auto appendLine = [&] {
    int n = 0;
    {
      KeepPointer keep(&skv);
      for (skv.goTop(); !skv.eof(); skv.skip())
        if (!skv.deleted()) ++n;
    }
    skv.append({{0, Value::number(n + 1)}});
  };
  size_t len = code.size();
  bool ean = len == 8 || len == 12 || len == 13 || len == 14 || N("s_ako") == 1;
  bool item = !skv.eof() && !trim(ctext(skv, "sklcis")).empty();
  if (ean) {
    if (item) appendLine();
    skv.replace("jkpov", Value::character(code));
    std::vector<Value> a = {Value::logical(true)};
    Skl->kean(a);
  } else {
    if (item && N("s_klako") == 3 && B("s_klkl")) appendLine();
    skv.replace("kluc", Value::character(code));
    kluc_kontrola();
  }
  if (Colmnozstvo()) Colmnozstvo()->SetFocus();
  skv.goBottom();
  ui::keyboard().clearTypeahead();
  ui::keyboard().type("{DNARROW}");
  refreshBound();
}

// ---- member table ----

XB_DEFINE_CLASS(cboakoodosl, ui::cbocombobox, b) {}

void registerPokladna(xb::ClassBuilder<sklpredaj>& b);

XB_DEFINE_CLASS(sklpredaj, sklprvyd, b) {
#define TRAV_PREDAJ_PROP(n, d) b.prop(#n, &sklpredaj::n);
  TRAV_PREDAJ_TEXTS(TRAV_PREDAJ_PROP)
  TRAV_PREDAJ_FLAGS(TRAV_PREDAJ_PROP)
  TRAV_PREDAJ_NUMBERS(TRAV_PREDAJ_PROP)
#undef TRAV_PREDAJ_PROP
  b.prop("ldonaska", &sklpredaj::ldonaska);
  b.method("ldonaska_assign", [](sklpredaj& f, std::vector<Value>& a) {
    f.ldonaska_assign(!a.empty() && a[0].kind() == xb::Kind::Logical && a[0].asBool());
    return Value::logical(true);
  });
  b.method("newpokdokl", [](sklpredaj& f, std::vector<Value>& a) {
    f.newpokdokl(!a.empty() && a[0].kind() == xb::Kind::Logical && a[0].asBool());
    return Value::logical(true);
  });
  b.method("newuverdokl", [](sklpredaj& f, std::vector<Value>&) {
    f.newuverdokl();
    return Value::logical(true);
  });
  auto str = [](std::vector<Value>& a) { return !a.empty() && a[0].isText() ? a[0].str() : std::string(); };
  auto num = [](std::vector<Value>& a) { return !a.empty() && a[0].isNumeric() ? a[0].toDouble() : 0.0; };
  auto lg = [](std::vector<Value>& a) { return !a.empty() && a[0].kind() == xb::Kind::Logical && a[0].asBool(); };
  b.method("cmena_assign", [str](sklpredaj& f, std::vector<Value>& a) { f.cmena_assign(str(a)); return Value::logical(true); });
  b.method("spzlavy_assign", [num](sklpredaj& f, std::vector<Value>& a) { f.spzlavy_assign(num(a)); return Value::logical(true); });
  b.method("ncprcenasdph_assign", [num](sklpredaj& f, std::vector<Value>& a) { f.ncprcenasdph_assign(num(a)); return Value::logical(true); });
  b.method("ctypfaskl_assign", [str](sklpredaj& f, std::vector<Value>& a) { f.ctypfaskl_assign(str(a)); return Value::logical(true); });
  b.method("ckatdph_assign", [str](sklpredaj& f, std::vector<Value>& a) { f.ckatdph_assign(str(a)); return Value::logical(true); });
  b.method("ldobropisy_assign", [lg](sklpredaj& f, std::vector<Value>& a) { f.ldobropisy_assign(lg(a)); return Value::logical(true); });
  registerPokladna(b);
  b.method("natiahnidl", [str](sklpredaj& f, std::vector<Value>& a) {
    return Value::logical(a.empty() ? f.natiahnidl() : f.natiahnidl(str(a)));
  });
}

void registerSales() {
  registerDocuments();
  if (xb::classRegistered("sklpredaj")) return;
  ui::registerHlavna();
  xb::registerClass<sklpredaj>("sklpredaj");
  xb::registerClass<cboakoodosl>("cboakoodosl");
}

}  // namespace trav

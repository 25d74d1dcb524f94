/*
 * Builds the sales form on top of the stock document form and carries it through its life from
 * construction to Destroy. The constructor adds the controls, sets captions, bindings and
 * handlers, and keeps its two arguments for later. Load creates the work cursors under unique
 * aliases, reads the register's row and connects the devices; Init then starts the controls and
 * passes the kept arguments to InitPredaj. Unload and Destroy hand back the result and let go of
 * the customer display. The transport chooser and the proportional price correction work on the
 * same form from outside.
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

// ---- the price correction stand-in ----

bool s_prijnc_pomerne::spusti(sklpredaj& form, double ncprcena, const std::string& smer) {
  // With no new price there is nothing to correct, and a zero old price would be a division by
  // zero.
  if (nnovacena == 0 || ncprcena == 0) return false;
  ui::FormSession in(&form);
  xb::Cursor* skv = form.session().cursor("skv");
  if (!skv) return false;
  // Every line is scaled by the same factor and rounded on its own. With nnovacena 90 and ncprcena
  // 100 the factor is 0.9, and a line at 19.99 becomes 17.99. Because of the rounding the lines
  // need not add up to the new price exactly.
  double k = nnovacena / ncprcena;
  for (skv->goTop(); !skv->eof(); skv->skip())
    if (!skv->deleted()) skv->replace("cena", Value::number(xb::roundHalfAway(poleN(*skv, "cena") * k, 2)));
  return true;
}

// ---- transport kinds ----

void cboakoodosl::naplnlist() {
  // Emptying the list first lets it be filled again without doubled rows.
  Clear();
  RowSourceType = 0;
  ColumnCount = 2;
  // The combo's value is taken from the second column, the code, and not from the text in the
  // first.
  BoundColumn = 2;
  AddItem("Osobne");
  AddListItem("O", 1, 2);
  selectValue(Value::character("O"));
  auto app = oapp();
  // Without the SQL setting the list ends here, with the single choice O, and the chooser is not
  // made visible.
  if (!app || !app->lsql) return;
  Visible = true;
  if (auto* f = dynamic_cast<sklpredaj*>(form())) {
    f->Lblspprep.Visible = true;
    f->Cmddpd.Visible = true;
  }
  // The table is opened on first use; if that fails, the list keeps just its first entry.
  if (!xb::session().used("v_preprava") && !opendbf("v_preprava")) return;
  xb::Cursor* c = xb::session().cursor("v_preprava");
  if (!c) return;
  // Row 1 is already taken by the fixed entry, so the counter is raised before use and the first
  // record's code goes to row 2, beside the text added just before it.
  int row = 1;
  for (c->goTop(); !c->eof(); c->skip()) {
    AddItem(trim(poleText(*c, "popis")));
    AddListItem(poleText(*c, "doprvyd"), ++row, 2);
  }
}

void cboakoodosl::InteractiveChange() {
  ui::cbocombobox::InteractiveChange();
  auto* f = dynamic_cast<sklpredaj*>(form());
  auto app = oapp();
  if (!f || !app || !app->lsql) return;
  xb::Cursor* c = xb::session().cursor("v_preprava");
  // Both sides of the comparison are trimmed, as table fields come padded with blanks; a value
  // that is not text counts as empty.
  std::string val = Value.isText() ? trim(Value.str()) : std::string();
  if (c)
    for (c->goTop(); !c->eof(); c->skip())
      if (trim(poleText(*c, "doprvyd")) == val) {
        f->cprgpreprexp = trim(poleText(*c, "prgexport"));
        break;
      }
  // A transport kind with an empty prgexport has nothing to run, so its choice disables the export
  // button.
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
  // Keeps the default list of stored properties and adds lblokcmd to it.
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
  // Invoice numbers get a numbering object of their own beside the inherited Autcisl, set up here
  // for the doklady table and its faktura field.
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
  // The chooser gets VP although the form's own prvyd is V; the two are separate settings.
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
  // Read once, at construction: r_seky must be set before the form is created, and a later change
  // does not reach the button from here.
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
  // The currency chooser and the rate box both depend on s_fadev and so appear together; the rate
  // starts at 1.
  Vyb_meny.Visible = B("s_fadev");
  Txtkurz.ControlSource = "thisform.nkurz";
  Txtkurz.InputMask = "999.9999";
  Txtkurz.Value = Value::number(1.0);
  Txtkurz.Visible = B("s_fadev");
  Cmdprepocetpc.Caption = "Kor. PC";
  Cmdprepocetpc.ToolTipText = "Prepočíta celkovú  predajnú cenu do jednotlivých predajných cien";
  Cmdprepocetpc.Visible = false;
  // The handlers capture this without owning it, which holds because the controls belong to the
  // form and do not outlive it.
  Cmdprepocetpc.onClick = [this](ui::Control&) { cmdprepocetpc_click(); };
  Cmdhot.onClick = [this](ui::Control&) { cmdhot_click(); };
  Cmdsek.onClick = [this](ui::Control&) { cmdsek_click(); };
  Txtdobropis.ControlSource = "thisform.fa.fadobro";
  Txtdobropis.Visible = false;
  // Unlike the movement chooser and the partner number below, this box passes on the handler's own
  // verdict, so it can refuse the entry.
  Txtdobropis.onValid = [this](ui::Control&) { return txtdobropis_valid(); };
  pripojpokladnu();
  // The choosers, the partner picker and the big total reach the sale's own
  // handlers; the stock document form's run inside them.
  Vobratu.onValid = [this](ui::Control&) {
    // The handler's work is done for its effects only; the entry itself is always accepted.
    vobratu_valid();
    return true;
  };
  sklprvyd::Vskladu.zmena = [this] { vskladu_interactivechange(); };
  Vyb_partner.txtprij.onValid = [this](ui::Control&) {
    txtprij_valid();
    return true;
  };
  // These hooks let the partner picker call back into the sale without knowing the form's class.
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
  // The setting is read when the control starts, not at construction, so s_gadon may still change
  // between the two.
  Chkdonaska.onInit = [this](ui::Control&) {
    Chkdonaska.Visible = B("s_gadon");
    return true;
  };

  // Pairs a value box with its label. The members are references, so copying a Box in the loop
  // still changes the real controls.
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
    // For Txtdisp the source becomes thisform.Vyb_partner.nndisp, a property of the picker and not
    // of the form. Each pair starts hidden.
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
  // Comes last, when all the added controls exist and have their captions and first visibility.
  rozloz();
}

// A false result stops the form from opening. The base form must load first and leave lretval
// true, since the steps below use its session and settings.
bool sklpredaj::Load() {
  // 1. The base form's data.
  if (!sklprvyd::Load() || !lretval) return false;
  // 2. The work cursors of the revenue booking.
  auto tail = [] {
    // The last six characters of a unique name, so _2AB3CD4EF gives 3CD4EF and the first alias is
    // _K3CD4EF. Every alias asks for a fresh name, and the letter in front tells the cursors apart
    // as well.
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
  // The widths of the centre, partner and invoice fields follow the application's settings; 3, 4
  // and 24 stand in when there is no application object.
  std::string strd = std::to_string(app ? int(app->npmstrd) : 3), part = std::to_string(app ? int(app->npmpartner) : 4),
              fak = std::to_string(app ? int(app->npmfa) : 24);
  auto make = [&](const std::string& alias, std::string fields) {
    std::vector<xb::FieldDef> defs = xb::parseFieldList(fields);
    // Cleared on every field after parsing, so that an untouched field reads as an empty value and
    // not as null.
    for (auto& d : defs) d.nullable = false;
    session().createCursor(alias, defs);
  };
  // The journal cursor has one of two layouts under the same alias. With J it has paired income
  // and expense columns, otherwise an account with ma_dat and dal; code that writes to it must
  // make the same choice.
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
  // The two tax cursors exist only when ldph is set, though their aliases are named in any case;
  // test the setting before using them.
  if (B("ldph")) {
    // The amount columns share one type, so the list is assembled: the name suma adds ", suma
    // N(12,2)".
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
  // Published only after the register row was read, because citajkasu is what fills lvahy and
  // vahy_port.
  setPublic("e_vascan", Value::logical(lvahy));
  setPublic("e_vaport", Value::character(vahy_port));
  // 6. Line confirmation for mobile terminals.
  std::string pdarez = S("s_pdarez");
  // Confirmation is switched on only with SQL, a V in s_pdarez, and either a filled s_pdarez or an
  // EA60 terminal type.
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
  // The cast gives null when the device object is missing or of another class, and the form then
  // loads without the reader.
  vahaacs = std::dynamic_pointer_cast<snimac>(newDeviceObject("snimac", "snimac"));
  if (vahaacs) {
    vahaacs->store("lmessage", Value::logical(false));
    // The code handler is attached before vahaacs_init starts the reader's own setup.
    vahaacs->onEan = [this](const std::string& code) { vahaacs_ean(code); };
    vahaacs_init();
  }
  return true;
}

// Reads the register's row in one of two roles. Load asks with false and gets the scale settings;
// a call with true gets the payment id, the place and the printing flags instead. The payment
// port, the terminal type and r_odber are taken in both. With no table or no matching row the
// members keep their values.
void sklpredaj::citajkasu(bool atInit) {
  ui::FormSession in(this);
  xb::Cursor* c = session().cursor("s_kasy");
  if (!c && opendbf("s_kasy")) c = session().cursor("s_kasy");
  if (!c) return;
  std::string kasa = trim(S("r_kasa"));
  for (c->goTop(); !c->eof(); c->skip()) {
    // The first live row with the register's id decides; both branches below return, so later
    // duplicates are not looked at.
    if (c->deleted() || trim(poleText(*c, "kasa")) != kasa) continue;
    setPublic("r_odber", Value::logical(cflag(*c, "odber")));
    payport = poleText(*c, "payport");
    paytyp = poleText(*c, "paytyp");
    std::string pt = upper(trim(paytyp));
    if (atInit) pay_id = poleText(*c, "pay_id");
    // Compared in upper case and trimmed, so the way the type was typed into the table does not
    // matter.
    if (pt == "PRINTEC" || pt == "FISPRO") {
      lpayterm = true;
      lpayprint = cflag(*c, "payuse");
    }
    if (atInit) {
      cresplace = poleText(*c, "stol");
      lpovolcenu_0 = cflag(*c, "povolnula");
      tlnonfiskal = cflag(*c, "tlnonfis");
      tlcopy = cflag(*c, "tlcopy");
      // The scale and port fields below belong to the other role and must stay as Load left them.
      return;
    }
    lvahy = cflag(*c, "vahy");
    // A table without the vaport column is accepted; the port then keeps its earlier value.
    if (c->fieldIndex("vaport") >= 0) vahy_port = trim(poleText(*c, "vaport"));
    vahy_prot = poleText(*c, "vaprot");
    if (upper(trim(vahy_prot)) == "CAS" && !trim(poleText(*c, "prn_sek")).empty())
      setPublic("s_komportpar", Value::character(trim(poleText(*c, "prn_sek"))));
    // A field list in the register row replaces the form's own only for the form named S_PRED1024,
    // and only when it is not empty.
    if (!trim(poleText(*c, "vpolia")).empty() && upper(Name) == "S_PRED1024") czobrpolia = trim(poleText(*c, "vpolia"));
    return;
  }
}

// Starts the controls through the basic form's Init, not through sklprvyd::Init. The order
// matters: the lists must be filled before InitPredaj sets the mode, and the grid's columns must
// be cleared before they are laid out.
bool sklpredaj::Init() {
  // The members start first (their lists filled), then the form's own start.
  if (!ui::Form::Init()) return false;
  // The grid's own start showed every field of the lines; the document
  // form's start lays its columns out.
  Grid.setColumnCount(0);
  // The constructor's arguments are used only now, when the cursors and controls they act on are
  // ready.
  InitPredaj(arg1_, arg2_);
  malebuttony_init();
  return true;
}

std::string sklpredaj::pohyb() const { return trim(fa->druhobratu); }

// Sets the movement in the chooser and in the document record together, so that pohyb() and the
// screen agree.
void sklpredaj::nastavpohyb(const std::string& code) {
  Vobratu.selectValue(Value::character(code));
  // If the list has no such code the selection does not take, and the value is then written
  // directly.
  if (!Vobratu.Value.isText() || Vobratu.Value.str() != code) Vobratu.setValue(Value::character(code));
  fa->druhobratu = code;
}

Value sklpredaj::Unload() {
  // In the collecting mode the caller gets the cdoklpouz value and the base form's Unload is not
  // run.
  if (lzbernydoklad) return Value::character(cdoklpouz);
  return sklprvyd::Unload();
}

void sklpredaj::Destroy() {
  sklprvyd::Destroy();
  odstranpady();
  // The external display is optional: the variable may not exist or may hold no object, and both
  // are passed over.
  if (xb::vars().exists("oexdisp")) {
    Value d = xb::vars().get("oexdisp");
    if (d.obj()) {
      // The lock is lifted before the display is told to go on; r_exrekl then chooses between its
      // reklama and stop methods.
      if (d.obj()->hasProperty("lblok")) d.obj()->set("lblok", Value::logical(false));
      d.obj()->call(B("r_exrekl") ? "reklama" : "stop");
    }
  }
  if (tlefox) {
    if (tlefox->hasMethod("display_xy"))
      tlefox->call("display_xy", {Value::number(0), Value::number(0), Value::character("")});
    // The object is held both as a form property and as a member, so both are dropped to release
    // it.
    removeProperty("tlefox");
    tlefox.reset();
  }
}

}  // namespace trav

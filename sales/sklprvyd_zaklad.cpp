/*
 * Builds the common base of a stock document form: its controls, its line cursor skv, its header
 * and the start of a new or stored document. Load creates the cursor and opens the document table,
 * and InitZaklad then connects the engine and the numbering, fills the header and draws the grid.
 * The bound controls write to the header object fa, while the grid shows skv, so the methods
 * exchange data through these two. Derived forms join in through virtual hooks, and the class
 * registration at the end makes the same members reachable by name.
 */
#include "sales/sklprvyd_zaklad.h"

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

// The members are references to controls that add creates in the form. C++ initialises them in the
// order of their declaration in the class, whatever the order written here, so a new control needs
// its place in both lists.
sklprvyd_zaklad::sklprvyd_zaklad()
    : Vyb_partner(add<ui::vyb_partner>("Vyb_partner")),
      vyb_stred(add<ui::vyb_partner>("vyb_stred")),
      Vyb_zak(add<ui::vyb_partner>("Vyb_zak")),
      Vskladu(add<vskladu>("Vskladu")),
      Lblsklad(add<ui::lbllabel>("Lblsklad")),
      Vobratu(add<vobratu>("Vobratu")),
      Display(add<display>("Display")),
      dispvaha(add<display>("dispvaha")),
      Grid(add<ui::grdgrid>("Grid")),
      Txtdoklad(add<ui::txttextbox>("Txtdoklad")),
      Txtdatum(add<ui::txtdatum>("Txtdatum")),
      Txtfaktura(add<ui::txttextbox>("Txtfaktura")),
      Lblfaktura(add<ui::lbllabel>("Lblfaktura")),
      Cmdvfakt(add<ui::cmdvyber>("Cmdvfakt")),
      Txtobj(add<ui::txttextbox>("Txtobj")),
      Cbocenuroven(add<ui::cbocombobox>("Cbocenuroven")),
      Cmdzarad(add<ui::cmdcommandbutton>("Cmdzarad")),
      Cmddl(add<ui::cmdcommandbutton>("Cmddl")),
      Cmddoklad(add<ui::cmdcommandbutton>("Cmddoklad")),
      Cmdkoniec(add<ui::cmdcommandbutton>("Cmdkoniec")),
      Cmdkarta(add<ui::cmdcommandbutton>("Cmdkarta")),
      Cmdobaldel(add<ui::cmdcommandbutton>("Cmdobaldel")),
      Cmdobaladd(add<ui::cmdcommandbutton>("Cmdobaladd")),
      Cmddalej(add<ui::cmdcommandbutton>("Cmddalej")),
      Cmdspat(add<ui::cmdcommandbutton>("Cmdspat")),
      Cmdexport(add<ui::cmdcommandbutton>("Cmdexport")),
      Chkkontst(add<ui::chkcheckbox>("Chkkontst")),
      Chkpotvrd(add<ui::chkcheckbox>("Chkpotvrd")),
      olesbar(add<ui::qvsbar>("olesbar")) {
  DataSession = 2;
  Width = 900, Height = 560;
  // The three helpers exist from construction on, but Skl and Autcisl are not connected to the
  // form until InitZaklad.
  fa = std::make_shared<udajefaktury>();
  Skl = std::make_shared<skladengine>();
  Autcisl = std::make_shared<autcis>();

  // The bindings are plain text, resolved through the property fa registered at the end of the
  // class. Renaming a member of the header or that property would break them without a compile
  // error.
  Txtdoklad.ControlSource = "thisform.fa.dod_list";
  Txtdatum.ControlSource = "thisform.fa.datum";
  Txtfaktura.ControlSource = "thisform.fa.faktura";
  Lblfaktura.Caption = "Faktúra";
  Cmdvfakt.Visible = false;
  Vyb_partner.txtprij.ControlSource = "thisform.fa.partner";
  Vobratu.ControlSource = "thisform.fa.druhobratu";
  Vskladu.ControlSource = "thisform.fa.sklad";
  Lblsklad.Caption = "Sklad";
  Cmdzarad.Caption = "Zaradiť";
  Cmddl.Caption = "Tlač DL";
  Cmddoklad.Caption = "Tlač dokladu";
  Cmdkoniec.Caption = "Koniec";
  Cmdkoniec.Cancel = true;
  Cmdkarta.Caption = "Karta";
  Cmdobaldel.Caption = "- Obaly";
  Cmdobaladd.Caption = "+ Obaly";
  // Hidden here by default; the sales form shows the packaging buttons when its setting asks for
  // them.
  Cmdobaldel.Visible = Cmdobaladd.Visible = false;
  Cmddalej.Caption = ">";
  Cmdspat.Caption = "<";
  Cmdexport.Caption = "Import";
  Cmdexport.Visible = false;
  Chkkontst.Caption = "Kontrola stavu";
  Chkpotvrd.Caption = "Potvrdzovanie";
  Chkpotvrd.Visible = false;
  Grid.RecordSource = "skv";
  Cmdkoniec.onClick = [this](ui::Control&) { Release(); };
}

// Prepares the tables that the later steps rely on, so it must run before InitZaklad and
// pridajzaznam, which work on skv. Its result is the flag lretval, true unless other code has
// cleared it; the tables are set up either way.
bool sklprvyd_zaklad::Load() {
  // The stock number column takes its width from the application object, or 6 without one. With
  // npmsklcis 8, for example, the field becomes sklcis C(8).
  int sklw = 6;
  if (auto app = oapp()) sklw = int(app->npmsklcis);
  // por_c must stay the first field, because new lines set their number by field position 0.
  xb::Cursor& skv = session().createCursor(
      "skv", xb::parseFieldList("por_c N(5), sklcis C(" + std::to_string(sklw) +
                                "), druh C(40), jkpov C(20), mnozstvo N(12,3), mer_jed C(3), cena N(12,2), "
                                "cenasdph N(12,2), stcena N(12,2), stcenadph N(12,2), p_zl N(6,2), dan N(5,2), "
                                "dph_hlad C(1), dph_tp L, skupina C(5), kluc C(20), sklad C(3), sn_in C(30), "
                                "rez_text1 C(10), rez_text2 C(10), prijate N(12,3), obalsaldo N(12,3), "
                                "poznpol C(60), id_akcia N(10)"));
  // The document starts with one empty line numbered 1, so the grid has a row to type into.
  skv.append({{0, Value::number(1)}});
  skv.goTop();
  // natiahnidl searches this cursor and reports an error when it is missing. A table that is
  // already open is left as it is.
  if (!session().used("skl_dokl")) opendbf("skl_dokl");
  // Orders and other documents have their own view letters, so lobjed must be right before Load
  // runs. Without a setting, the present letters are kept.
  czobrpolia = xb::alltrim(xb::setting<std::string>(lobjed ? "o_vpolia" : "s_vpolia", czobrpolia));
  return lretval;
}

// Starts the document: an argument that is not text means a new one, and text is the key of a
// stored one. A reversal goes through both halves, first getting a fresh header and then the old
// document's data.
void sklprvyd_zaklad::InitZaklad(const Value& cdodlistArg) {
  ui::FormSession in(this);
  // shared_from_this works only on a form already owned by a shared_ptr, so this method cannot be
  // called from the constructor.
  Skl->Init(std::static_pointer_cast<xb::Object>(shared_from_this()));
  Skl->prvyd = prvyd;
  Autcisl->Init(std::static_pointer_cast<xb::Object>(shared_from_this()));
  Cbocenuroven.Clear();
  // Each item has a visible text and, in column 2, its number as text. The bound column is the
  // second, so the value of the box is "1" to "4", not the caption.
  Cbocenuroven.ColumnCount = 2;
  Cbocenuroven.BoundColumn = 2;
  int level = 0;
  for (const char* t : {"Cen. úroveň 1", "Cen. úroveň 2", "Cen. úroveň 3", "Pr.cena=0"}) {
    Cbocenuroven.AddItem(t);
    ++level;
    Cbocenuroven.AddListItem(std::to_string(level), level, 2);
  }
  // The engine's level is cut to a whole number and matched with the bound column: 2.0 becomes "2"
  // and selects "Cen. úroveň 2".
  Cbocenuroven.selectValue(Value::character(std::to_string(int(Skl->ncenuroven))));
  bool nova = !cdodlistArg.isText() || natiahninaopak;
  if (nova) {
    // The number and invoice fields are filled with ten blanks, so a new document begins with
    // blank text of fixed width. In a reversal natiahnidl leaves these three fields alone, so
    // today's date stays.
    fa->datum = Value::date(xb::today());
    fa->faktura = std::string(10, ' ');
    fa->dod_list = std::string(10, ' ');
    if (prvyd == "V") Skl->set("lkontrolastavu", Value::logical(true));
    // The first warehouse is only a default: a value already selected is kept, and an empty list
    // selects nothing.
    if (Vskladu.ListCount() > 0 && !Vskladu.Value.isText()) Vskladu.selectValue(Vskladu.boundValue(1));
  }
  if (cdodlistArg.isText()) {
    cdodlist = cdodlistArg.str();
    // Edit mode is switched on before loading, so natiahnidl and its overrides already see it. The
    // call also blocks saving for users without the right to edit.
    if (!natiahninaopak) lrezimupravy_assign(true);
    natiahnidl(cdodlist);
    Skl->luprava = true;
    if (!natiahninaopak) {
      // Marks a stored document opened again. The sales form tests this flag to leave its number,
      // register and movement kind alone.
      lciznovu = true;
      Vskladu.Enabled = false;
    } else {
      // A reversal is entered as a new document, so the flag is off and the button reads
      // "Zaradiť".
      lrezimupravy_assign(false);
    }
  }
  // Comes last because the start may have set l_zakazulozit, and grid_zmeny disables the columns
  // by that flag.
  grid_zmeny();
}

// Calls e_dphset with the year from e_rok, or 0 without the setting, but only if the routine is
// registered. The form's own Destroy follows at the end.
void sklprvyd_zaklad::Destroy() {
  if (xb::routineRegistered("e_dphset")) xb::callRoutine("e_dphset", {Value::number(xb::setting<double>("e_rok", 0))});
  ui::Form::Destroy();
}

// A column may be bound as "cena" or as "skv.cena", and both are found. Only the column's source
// is lowered, so field must be given in lower case. The first match wins, and callers must expect
// nullptr, since many columns depend on the view letters.
ui::Column* sklprvyd_zaklad::columnOf(const std::string& field) const {
  for (int i = 1; i <= Grid.ColumnCount(); ++i) {
    ui::Column* c = Grid.column(i);
    std::string f = xb::lower(xb::alltrim(c->ControlSource));
    if (f == field || f == "skv." + field) return c;
  }
  return nullptr;
}

// The caption must match exactly, including case and accents, so a caption changed in grid_zmeny
// must be changed at the callers too.
ui::Column* sklprvyd_zaklad::columnHeaded(const std::string& caption) const {
  for (int i = 1; i <= Grid.ColumnCount(); ++i)
    if (Grid.column(i)->header().Caption == caption) return Grid.column(i);
  return nullptr;
}

// The new column is the last one, so its index equals the raised column count. Columns added from
// the gridzmnewpolia hook are still covered by the disabling and the width sum in grid_zmeny.
ui::Column& sklprvyd_zaklad::AddColumn(const std::string& field, const std::string& caption, int width) {
  Grid.setColumnCount(Grid.ColumnCount() + 1);
  ui::Column& c = *Grid.column(Grid.ColumnCount());
  c.ControlSource = "skv." + field;
  c.header().Caption = caption;
  c.Width = width;
  return c;
}

void sklprvyd_zaklad::grid_zmeny() {
  // The columns by the view letters; a few letters are enough for the forms
  // built on this one (S stock number, J EAN, D VAT, P price before discount).
  std::string f = "sklcis,druh,mnozstvo,cena", h = "Sklad. číslo,Názov,Množstvo,Cena so zľ.", w = "80,220,80,90";
  // The three lists run in parallel, so every addition must put the same number of items into f, h
  // and w; the letter P adds two to each. The order of these tests fixes the order of the columns:
  // "PJ" and "JP" give the same grid.
  if (czobrpolia.find('J') != std::string::npos) f += ",jkpov", h += ",EAN", w += ",110";
  if (czobrpolia.find('P') != std::string::npos) f += ",stcena,p_zl", h += ",Cena,zľ.%", w += ",80,50";
  if (lpr_dan) f += ",dan", h += ",DPH", w += ",50";
  if (czobrpolia.find('K') != std::string::npos) f += ",kluc", h += ",Kľúč", w += ",100";
  if (czobrpolia.find('Y') != std::string::npos) f += ",poznpol", h += ",Dát. spotr.", w += ",80";
  Grid.buildColumns(f, h, w);
  // Derived forms add their columns here, after the build and before the loops below, which go
  // over the finished grid.
  gridzmnewpolia();
  if (l_zakazulozit)
    for (int i = 1; i <= Grid.ColumnCount(); ++i) Grid.column(i)->Enabled = false;
  // Reset first, because the method runs several times for one form. Columns whose source is
  // exactly "druh" are left out: with sources as listed in f, no view letters and lpr_dan on, the
  // sum is 80 + 80 + 90 + 50 = 300.
  ncelpolia = 0;
  for (int i = 1; i <= Grid.ColumnCount(); ++i)
    if (Grid.column(i)->ControlSource != "druh") ncelpolia += Grid.column(i)->Width;
}

// Finds the document by walking skl_dokl until the trimmed id_dl equals the trimmed key, then
// copies its header values to fa. It returns true with the cursor on that record. If the table is
// not open, has no id_dl field or holds no such key, it shows a message and returns false.
bool sklprvyd_zaklad::natiahnidl(const std::string& cdlistu) {
  ui::FormSession in(this);
  xb::Cursor* c = session().cursor("skl_dokl");
  if (c && c->fieldIndex("id_dl") >= 0) {
    for (c->goTop(); !c->eof(); c->skip()) {
      if (xb::alltrim(poleText(*c, "id_dl")) != xb::alltrim(cdlistu)) continue;
      // A field the table lacks reads as an empty string, so tables with fewer columns can still
      // be loaded.
      auto t = [&](const char* n) { return c->fieldIndex(n) >= 0 ? poleText(*c, n) : std::string(); };
      // A reversal keeps its own number, invoice and date, and only remembers the old invoice in
      // fadobro. Partner, currency, movement kind and register are taken over in both cases.
      if (natiahninaopak) {
        fa->fadobro = t("faktura");
      } else {
        fa->dod_list = t("dod_list");
        fa->faktura = t("faktura");
        if (c->fieldIndex("datum") >= 0) fa->datum = c->get("datum");
      }
      fa->partner = t("partner");
      fa->set("mena", Value::character(t("mena")));
      fa->druhobratu = t("druh_poh");
      ckasy = xb::alltrim(t("kasa"));
      return true;
    }
  }
  xb::messageBox("Chyba konzistencie údajov, spustite voľbu 'Kontrola dát'", xb::mb::IconStop, Caption);
  return false;
}

// Does nothing while l_zakazulozit is set, so a blocked document gets no new lines.
void sklprvyd_zaklad::pridajzaznam(bool focus) {
  if (l_zakazulozit) return;
  ui::FormSession in(this);
  xb::Cursor& skv = session().need("skv");
  // Deleted lines are not counted: with four rows, one of them deleted, the new line gets number
  // 4. The append comes after the loop, so the new line is not counted either.
  int n = 0;
  for (skv.goTop(); !skv.eof(); skv.skip())
    if (!skv.deleted()) ++n;
  skv.append({{0, Value::number(n + 1)}});
  if (focus && Grid.column(1)) Grid.SetFocus();
}

// Keeps the form's percentage and the header's discount equal. Both are stored before the total is
// worked out again; lblokdisplay holds back only the display, not the values.
void sklprvyd_zaklad::nczlavaperc_assign(double v) {
  nczlavaperc = v;
  fa->zlava = v;
  if (!lblokdisplay) Display.n_zobraz_assign(Skl->ksuma().toDouble());
}

// Switches edit mode and the caption of the button. Without an application object the right counts
// as 9, so nothing is blocked. In edit mode a right below 7, such as "5", blocks saving, except
// for orders, offers and reversals. Passing false does not lift a block set earlier.
void sklprvyd_zaklad::lrezimupravy_assign(bool v) {
  lrezimupravy = v;
  Cmdzarad.Caption = v ? "Upraviť" : "Zaradiť";
  double pravo = 9;
  if (auto app = oapp()) pravo = xb::val(app->cdbpravo);
  if (v && pravo < 7 && !lobjed && !lponuka && !natiahninaopak) {
    l_zakazulozit = true;
    Cmdzarad.Enabled = false;
  }
}

// Registers the members under the names used by bindings and by calls by name. fa, Skl and Autcisl
// are given only a getter, so the objects can be reached by name but not replaced that way.
XB_DEFINE_CLASS(sklprvyd_zaklad, ui::Form, b) {
  b.prop("prvyd", &sklprvyd_zaklad::prvyd)
      .prop("typdokladu", &sklprvyd_zaklad::typdokladu)
      .prop("cdbdokl", &sklprvyd_zaklad::cdbdokl)
      .prop("ckasy", &sklprvyd_zaklad::ckasy)
      .prop("cdodlist", &sklprvyd_zaklad::cdodlist)
      .prop("uid_ret", &sklprvyd_zaklad::uid_ret)
      .prop("csekciaini", &sklprvyd_zaklad::csekciaini)
      .prop("czozprop", &sklprvyd_zaklad::czozprop)
      .prop("czobrpolia", &sklprvyd_zaklad::czobrpolia)
      .prop("cmenapouz", &sklprvyd_zaklad::cmenapouz)
      .prop("lobjed", &sklprvyd_zaklad::lobjed)
      .prop("lponuka", &sklprvyd_zaklad::lponuka)
      .prop("lciznovu", &sklprvyd_zaklad::lciznovu)
      .prop("natiahninaopak", &sklprvyd_zaklad::natiahninaopak)
      .prop("lnewdlisthned", &sklprvyd_zaklad::lnewdlisthned)
      .prop("lretval", &sklprvyd_zaklad::lretval)
      .prop("lvysl", &sklprvyd_zaklad::lvysl)
      .prop("lmodal", &sklprvyd_zaklad::lmodal)
      .prop("lukoncipozarad", &sklprvyd_zaklad::lukoncipozarad)
      .prop("larchiv", &sklprvyd_zaklad::larchiv)
      .prop("lfiskal", &sklprvyd_zaklad::lfiskal)
      .prop("lzobredok", &sklprvyd_zaklad::lzobredok)
      .prop("lpotvrdpol", &sklprvyd_zaklad::lpotvrdpol)
      .prop("lblokcmd", &sklprvyd_zaklad::lblokcmd)
      .prop("lpr_dan", &sklprvyd_zaklad::lpr_dan)
      .prop("l_nr", &sklprvyd_zaklad::l_nr)
      .prop("lclassic", &sklprvyd_zaklad::lclassic)
      .prop("l_zakazulozit", &sklprvyd_zaklad::l_zakazulozit)
      .prop("lzakazprc", &sklprvyd_zaklad::lzakazprc)
      .prop("lzakazzl", &sklprvyd_zaklad::lzakazzl)
      .prop("lzakazzmskladu", &sklprvyd_zaklad::lzakazzmskladu)
      .prop("lpovolzmenuskladu", &sklprvyd_zaklad::lpovolzmenuskladu)
      .prop("lvydajviacskl", &sklprvyd_zaklad::lvydajviacskl)
      .prop("lpovolcenu_0", &sklprvyd_zaklad::lpovolcenu_0)
      .prop("nsumr", &sklprvyd_zaklad::nsumr)
      .prop("ncelpolia", &sklprvyd_zaklad::ncelpolia)
      .prop("n_pmcd", &sklprvyd_zaklad::n_pmcd)
      .prop("n_pmpc", &sklprvyd_zaklad::n_pmpc)
      .prop("nkurz", &sklprvyd_zaklad::nkurz)
      .prop("ncprcena", &sklprvyd_zaklad::ncprcena)
      .prop("ncprcbezzlavy", &sklprvyd_zaklad::ncprcbezzlavy)
      .prop("ncprcbezzlsdph", &sklprvyd_zaklad::ncprcbezzlsdph)
      .prop("nczlava", &sklprvyd_zaklad::nczlava)
      .prop("nzaokrozd", &sklprvyd_zaklad::nzaokrozd)
      .prop("nvpzlava", &sklprvyd_zaklad::nvpzlava)
      .prop("ncena_0", &sklprvyd_zaklad::ncena_0)
      .prop("ncena_1", &sklprvyd_zaklad::ncena_1)
      .prop("ncena_2", &sklprvyd_zaklad::ncena_2)
      .prop("ncena_tp", &sklprvyd_zaklad::ncena_tp)
      .prop("ndan_1", &sklprvyd_zaklad::ndan_1)
      .prop("ndan_2", &sklprvyd_zaklad::ndan_2)
      .prop("ncprcenadev", &sklprvyd_zaklad::ncprcenadev)
      .prop("lzakazprepkatzl", &sklprvyd_zaklad::lzakazprepkatzl)
      .prop("lblokdisplay", &sklprvyd_zaklad::lblokdisplay)
      // Properties with assign hooks: stored through the hook when set by name.
      .prop("cmena", &sklprvyd_zaklad::cmena)
      .prop("spzlavy", &sklprvyd_zaklad::spzlavy)
      .prop("ncprcenasdph", &sklprvyd_zaklad::ncprcenasdph)
      .prop("npr_c", &sklprvyd_zaklad::npr_c)
      .prop("ctypfaskl", &sklprvyd_zaklad::ctypfaskl)
      .prop("ckatdph", &sklprvyd_zaklad::ckatdph)
      .prop("ldobropisy", &sklprvyd_zaklad::ldobropisy)
      .prop("nczlavaperc", &sklprvyd_zaklad::nczlavaperc)
      .prop("lrezimupravy", &sklprvyd_zaklad::lrezimupravy)
      .prop("fa", std::function<Value(const sklprvyd_zaklad&)>([](const sklprvyd_zaklad& f) { return Value::object(f.fa); }))
      .prop("Skl", std::function<Value(const sklprvyd_zaklad&)>([](const sklprvyd_zaklad& f) { return Value::object(f.Skl); }))
      .prop("Autcisl", std::function<Value(const sklprvyd_zaklad&)>([](const sklprvyd_zaklad& f) { return Value::object(f.Autcisl); }));
  // Calls by name may bring too few arguments or the wrong type. These helpers then give an empty
  // string, 0 or false instead of failing.
  auto str = [](std::vector<Value>& a) { return !a.empty() && a[0].isText() ? a[0].str() : std::string(); };
  auto num = [](std::vector<Value>& a) { return !a.empty() && a[0].isNumeric() ? a[0].toDouble() : 0.0; };
  auto lg = [](std::vector<Value>& a) { return !a.empty() && a[0].kind() == xb::Kind::Logical && a[0].asBool(); };
  // Each hook is named after its property with "_assign" added, so the two names must be kept in
  // step. The call goes through the form object, so an override in a derived form is the one that
  // runs.
  b.method("cmena_assign", [str](sklprvyd_zaklad& f, std::vector<Value>& a) { f.cmena_assign(str(a)); return Value::logical(true); });
  b.method("spzlavy_assign", [num](sklprvyd_zaklad& f, std::vector<Value>& a) { f.spzlavy_assign(num(a)); return Value::logical(true); });
  b.method("ncprcenasdph_assign", [num](sklprvyd_zaklad& f, std::vector<Value>& a) { f.ncprcenasdph_assign(num(a)); return Value::logical(true); });
  b.method("npr_c_assign", [num](sklprvyd_zaklad& f, std::vector<Value>& a) { f.npr_c_assign(num(a)); return Value::logical(true); });
  b.method("ctypfaskl_assign", [str](sklprvyd_zaklad& f, std::vector<Value>& a) { f.ctypfaskl_assign(str(a)); return Value::logical(true); });
  b.method("ckatdph_assign", [str](sklprvyd_zaklad& f, std::vector<Value>& a) { f.ckatdph_assign(str(a)); return Value::logical(true); });
  b.method("ldobropisy_assign", [lg](sklprvyd_zaklad& f, std::vector<Value>& a) { f.ldobropisy_assign(lg(a)); return Value::logical(true); });
  b.method("nczlavaperc_assign", [num](sklprvyd_zaklad& f, std::vector<Value>& a) { f.nczlavaperc_assign(num(a)); return Value::logical(true); });
  b.method("lrezimupravy_assign", [lg](sklprvyd_zaklad& f, std::vector<Value>& a) { f.lrezimupravy_assign(lg(a)); return Value::logical(true); });
  b.method("grid_zmeny", [](sklprvyd_zaklad& f, std::vector<Value>&) { f.grid_zmeny(); return Value::logical(true); });
  b.method("gridzmnewpolia", [](sklprvyd_zaklad& f, std::vector<Value>&) { f.gridzmnewpolia(); return Value::logical(true); });
  // Returns the method's own result, so a caller by name can tell a missing document, whereas the
  // setters just answer true.
  b.method("natiahnidl", [str](sklprvyd_zaklad& f, std::vector<Value>& a) { return Value::logical(f.natiahnidl(str(a))); });
  b.method("kontrola_sklcis", [](sklprvyd_zaklad& f, std::vector<Value>&) { return Value::logical(f.kontrola_sklcis()); });
  b.method("eshopwritestate", [](sklprvyd_zaklad& f, std::vector<Value>&) { f.eshopwritestate(); return Value::logical(true); });
  b.method("export", [](sklprvyd_zaklad& f, std::vector<Value>&) { f.export_(); return Value::logical(true); });
  b.method("stavokno", [](sklprvyd_zaklad& f, std::vector<Value>&) { f.stavokno(); return Value::logical(true); });
  b.method("upravvelkost", [](sklprvyd_zaklad& f, std::vector<Value>&) { f.upravvelkost(); return Value::logical(true); });
  // Without an argument the focus flag is false, the same as the default in the C++ declaration.
  b.method("pridajzaznam", [lg](sklprvyd_zaklad& f, std::vector<Value>& a) { f.pridajzaznam(lg(a)); return Value::logical(true); });
}

}  // namespace trav

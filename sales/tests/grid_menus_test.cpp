// The sales form's grid extras and menus on a DBF firm: the customer display
// following the line, the credit-note quantity cell opening the issue
// picker, the Samsung parts and courier exports through the registry of
// known programs, and the pads "Predaj" and "Pokladňa" with their bars per
// device family, their skip conditions and the readers.
#include <gtest/gtest.h>

#include "devices/components.h"
#include "sales/exporters.h"
#include "sales/tests/cash_support.h"
#include "sales/tests/sales_test_support.h"
#include "ui/model/menu.h"
#include "ui/model/registry.h"
#include "ui/testing/driver.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace {

using namespace trav;
using namespace trav::salestest;

// Overwrites the current line of the form's cursor. The form's session must be current first, or
// the lookup of skv would search another session.
void setLine(sklpredaj& f, const std::string& card, double q, double p) {
  ui::FormSession in(&f);
  xb::Cursor& c = xb::session().need("skv");
  c.replace({{"sklcis", C(card)}, {"druh", C("Karta " + card)}, {"mnozstvo", N(q)}, {"cenasdph", N(p)}});
}

TEST(SalesDisplay, TheCustomerDisplayFollowsTheLineOrShowsTheSubtotal) {
  SalesFirm firm;
  auto shown = std::make_shared<exdisp>();
  // The display is handed over as a setting before the form opens, while the second device is put
  // on the form itself. One move in the grid has to serve both.
  firm.setting("oexdisp", Value::object(shown));
  firm.setting("r_papier", N(1));
  auto f = firm.open();
  auto varos = std::make_shared<efox>();
  f->tlvaros = varos;
  struct Case {
    const char* card;
    double q, p;
    const char* first;
    const char* second;
  };
  // The subtotal is set by hand and does not come from the lines, so the last case can be told
  // from a line amount.
  f->Display.nsdph = 7.2;
  // 1.5 × 2.40 shows 1.50x and 3.60, and a whole quantity of 3 drops its decimals and shows 7.20.
  // With quantity 0 the price 2.40 stands alone. An empty card is no line, so the subtotal 7.20
  // from the form's total appears.
  for (Case c : {Case{"001", 1.5, 2.40, "Karta 001", "  1.50x     3.60"}, Case{"001", 3, 2.40, "Karta 001", "     3x     7.20"},
                 Case{"001", 0, 2.40, "Karta 001", "            2.40"},
                 Case{"", 0, 0, "Medzisúčet", "                7.20"}}) {
    SCOPED_TRACE(c.second);
    setLine(*f, c.card, c.q, c.p);
    // Drops the steps of the previous case, so the last call checked below belongs to this row
    // change.
    shown->steps.clear();
    // The handler is called directly; the cursor has already been put in the wanted state.
    f->Grid.onAfterRowColChange(f->Grid, 1);
    EXPECT_EQ(shown->get("criadok1").str(), c.first);
    EXPECT_EQ(shown->get("criadok2").str(), c.second);
    ASSERT_FALSE(shown->calls().empty());
    EXPECT_EQ(shown->calls().back(), "displaytext");
  }
  // After the last case the second device holds the subtotal too, written after an equals sign.
  EXPECT_EQ(varos->journal().back(), "call display_text('      =      7.20')");
  // A register with paper type 3 has no display to follow.
  firm.setting("r_papier", N(3));
  shown->steps.clear();
  varos->steps.clear();
  f->Grid.onAfterRowColChange(f->Grid, 1);
  EXPECT_TRUE(shown->steps.empty());
  EXPECT_TRUE(varos->steps.empty());
  f->Release();
}

TEST(SalesCreditNote, TheQuantityCellOpensTheIssuePickerOnlyForALineWithoutQuantityOrDeliveryNote) {
  CashFirm firm;
  cardsToType(firm);
  ASSERT_TRUE(ui::formRegistered("s_vydajkar"));  // the program's own picker
  int opened = 0;
  // This replaces the wait for the cashier. The picker is really opened, and the function must
  // fill the line and release the form, as a user's choice would.
  ui::setModalLoop([&](ui::Form& picker) {
    ++opened;
    // The cashier picks an issue of the item: the picker fills the line.
    xb::Cursor& c = xb::session().need("skv");
    // The pick supplies both a quantity and the delivery note in rez_text1, the two things whose
    // absence opened the picker.
    c.replace({{"mnozstvo", N(-2)}, {"cena", N(10)}, {"cenasdph", N(12)}, {"rez_text1", C("DL1")}});
    picker.Release();
  });
  auto f = firm.open(C("D"));
  ASSERT_TRUE(f->ldobropisy);
  ui::testing::Driver d(*f);
  // the customer, the item, no quantity
  ASSERT_TRUE(d.click("Vyb_partner.txtprij"));
  d.type("0007");
  ASSERT_TRUE(d.leave());
  // Quantity 0 on a line without a delivery note is the state that must open the picker, exactly
  // once.
  ASSERT_TRUE(typeLine(d, 1, "100", "0"));
  EXPECT_EQ(opened, 1);
  {
    ui::FormSession in(f.get());
    // The amount on the display must equal a fresh sum over the lines, taken in the form's own
    // session.
    EXPECT_DOUBLE_EQ(f->Display.n_zobraz, f->Skl->ksuma().toDouble());
  }
  EXPECT_NE(f->Display.n_zobraz, 0) << "the totals were recomputed after the pick";
  // −2 with a delivery note: nothing opens.
  ASSERT_TRUE(d.typeCell("Grid", 1, "mnozstvo", "-2"));
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(d.messages().empty()) << d.lastMessage();
  // The hook is global and refers to the local counter, so it must be removed before the test
  // ends.
  ui::setModalLoop(nullptr);
  f->Release();
}

// The lines of the form's cursor with the supplier and job fields.
void partsLines(sklpredaj& f) {
  // Replaces the form's line cursor by one that has the supplier and job fields. The old one is
  // closed first, because the new one takes the same alias.
  ui::FormSession in(&f);
  auto& s = xb::session();
  s.closeAlias("skv");
  xb::Cursor& c = s.createCursor("skv", xb::parseFieldList("por_c N(5), sklcis C(6), druh C(40), mnozstvo N(12,3), "
                                                           "cenasdph N(12,2), pos_dod C(4), id_garant C(20), "
                                                           "zakazka C(10), rez_text1 C(10)"));
  c.appendRow(xb::Row().set("sklcis", C("001")).set("pos_dod", C("0100")));
  c.appendRow(xb::Row().set("sklcis", C("002")).set("pos_dod", C("0200")));
  c.appendRow(xb::Row().set("sklcis", C("003")).set("pos_dod", C("0100")));
  // Leaves the pointer on the middle line, the one of supplier 0200 that is not exported, so a
  // pointer that was not restored would be noticed.
  c.go(2);
}

TEST(SalesExports, OnlyTheSamsungServicedSuppliersLinesGoToThePartsExport) {
  SalesFirm firm;
  // The export program named in prgonline decides which supplier counts: 0100 has EXPDIRSAM4 and
  // 0200 another program.
  xbtest::makeTable(firm.path("v_garant.dbf"),
                    {F("stredisko", 'C', 5), F("id_garant", 'C', 20), F("partner", 'C', 4), F("prgonline", 'C', 20)},
                    {{{"stredisko", C("S1")}, {"id_garant", C("G-SAM")}, {"partner", C("0100")}, {"prgonline", C("EXPDIRSAM4")}},
                     {{"stredisko", C("S2")}, {"id_garant", C("G-INY")}, {"partner", C("0200")}, {"prgonline", C("INE")}}});
  std::vector<std::vector<Value>> calls;
  std::vector<std::string> seen;
  registerExporter("expdirsamparts", [&](const std::vector<Value>& a) {
    calls.push_back(a);
    xb::Cursor& c = xb::session().need("skv");
    for (c.goTop(); !c.eof(); c.skip()) seen.push_back(xb::alltrim(c.get("sklcis").str()));
    return Value::character("STOK");
  });
  auto f = firm.open();
  {
    ui::FormSession in(f.get());
    // Ties warehouse 001 to the centre S1, the same centre that supplier 0100 has in v_garant.
    xb::Cursor& w = xb::session().createCursor("sklady", xb::parseFieldList("sklad C(3), servs C(5)"));
    w.appendRow(xb::Row().set("sklad", C("001")).set("servs", C("S1")));
  }
  partsLines(*f);
  f->Txtdoklad.Value = C("P0042");
  f->ofsexport();
  ASSERT_EQ(calls.size(), 1u);
  // The exporter receives the supplier's id_garant first, then the two fixed words for the kind of
  // movement.
  EXPECT_EQ(calls[0][0].str(), "G-SAM");
  EXPECT_EQ(calls[0][1].str(), "VYD");
  EXPECT_EQ(calls[0][2].str(), "PREDAJ");
  EXPECT_EQ(seen, (std::vector<std::string>{"001", "003"}));
  ui::FormSession in(f.get());
  xb::Cursor& c = xb::session().need("skv");
  EXPECT_EQ(c.recno(), 2u) << "back on the remembered line";
  EXPECT_TRUE(c.filter().empty());
  std::vector<std::string> jobs;
  for (c.goTop(); !c.eof(); c.skip()) jobs.push_back(xb::alltrim(c.get("zakazka").str()));
  // The document number is written as the job of the two exported lines; the line between them
  // stays empty.
  EXPECT_EQ(jobs, (std::vector<std::string>{"P0042", "", "P0042"}));
  // No Samsung supplier: the notice and no export.
  c.goTop();
  // With each line moved to supplier 0200 and its id_garant emptied, nothing is left that
  // qualifies.
  for (; !c.eof(); c.skip()) c.replace({{"pos_dod", C("0200")}, {"id_garant", C("")}});
  firm.shown->shown.clear();
  f->ofsexport();
  EXPECT_EQ(calls.size(), 1u);
  ASSERT_EQ(firm.boxes().size(), 1u);
  EXPECT_EQ(firm.boxes()[0].text, "Neexistuje žádná položka SAMSUNG na export do OFS");
  EXPECT_EQ(firm.boxes()[0].title, "Export OFS");
  // Compared without a mask: the notice has the information icon and no other bits.
  EXPECT_EQ(firm.boxes()[0].type, xb::mb::IconInformation);
  // The registry outlives the test, and the exporter refers to local vectors, so it is taken out
  // again.
  registerExporter("expdirsamparts", nullptr);
}

TEST(SalesExports, TheCourierExportTakesTheDeliveryAddressAndRunsOnlyAKnownProgram) {
  SalesFirm firm;
  std::vector<xb::Row> rows;
  std::vector<Value> args;
  // The address cursor exists only during the export, so its row is copied here and checked after
  // the click.
  registerExporter("dpd_export", [&](const std::vector<Value>& a) {
    args = a;
    xb::Cursor& c = xb::session().need("_dpdadresy");
    rows.push_back(c.scatterRow());
    return Value::logical(true);
  });
  auto f = firm.open();
  {
    ui::FormSession in(f.get());
    xb::Cursor& e = xb::session().createCursor(
        "_aktfaktprint", xb::parseFieldList("nazov C(40), adresa C(40), psc C(6), mesto C(40), po_nazov C(40), "
                                            "po_adresa C(40), po_psc C(6), po_mesto C(40), telefon C(20), "
                                            "e_mail C(60), meno C(40)"));
    // The document has both a billing name and address and the po_ fields for delivery. They
    // differ on purpose, so the checks show which of the two was taken.
    e.appendRow(xb::Row()
                    .set("nazov", C("Firma s.r.o."))
                    .set("adresa", C("Hlavná 1"))
                    .set("po_nazov", C("Ján Novák"))
                    .set("po_adresa", C("Dolná 5"))
                    .set("po_psc", C("01001"))
                    .set("po_mesto", C("Žilina"))
                    .set("telefon", C("0900"))
                    .set("e_mail", C("jan@example.sk"))
                    .set("meno", C("Ján")));
  }
  // The name is in capitals while the exporter was registered in small letters; the lookup must
  // ignore the case.
  f->cprgpreprexp = "DPD_EXPORT";
  f->ncprcenasdph = 12.5;
  f->Txtdoklad.Value = C("P7");
  f->cmddpd_click();
  ASSERT_EQ(rows.size(), 1u);
  auto cell = [&](const char* n) { return xb::alltrim(rows[0].find(n)->str()); };
  EXPECT_EQ(cell("nazov"), "Ján Novák");
  EXPECT_EQ(cell("adresa"), "Dolná 5");
  EXPECT_EQ(cell("mesto"), "Žilina");
  EXPECT_EQ(cell("mail"), "jan@example.sk");
  EXPECT_EQ(cell("kontakt"), "Ján");
  EXPECT_EQ(cell("doklad"), "P7");
  // The price comes from the form's total ncprcenasdph, not from the printed document.
  EXPECT_DOUBLE_EQ(rows[0].find("cena")->toDouble(), 12.5);
  ASSERT_EQ(args.size(), 1u);
  // The exporter gets a single argument, today's date.
  EXPECT_EQ(args[0].julian(), xb::today());
  {
    ui::FormSession in(f.get());
    // The temporary address cursor must be closed again once the export is over.
    EXPECT_FALSE(xb::session().used("_dpdadresy"));
  }
  // A program name no exporter has: a clear stop, nothing runs.
  f->cprgpreprexp = "del_vsetko";
  f->cmddpd_click();
  EXPECT_EQ(rows.size(), 1u);
  ASSERT_FALSE(firm.boxes().empty());
  // The message has to contain the unknown name, so the cashier can tell which setting is wrong.
  EXPECT_NE(firm.boxes().back().text.find("del_vsetko"), std::string::npos);
  EXPECT_EQ(firm.boxes().back().type & 0x70, xb::mb::IconStop);
  registerExporter("dpd_export", nullptr);
  f->Release();
}

TEST(SalesExports, TheImportExportButtonsCaptionFollowsTheSettings) {
  struct Case {
    const char* setting;
    Value value;
    bool visible;
    const char* caption;
  };
  // Each of the first four settings is enough to show the button. s_nic is a setting the form does
  // not react to, so the button stays hidden with its default caption Import.
  for (const Case& c : {Case{"e_sw_ofsgspn", L(true), true, "OFS-GSPN"}, Case{"s_imlpr", L(true), true, "Import"},
                        Case{"e_pdatyp", C("EA602"), true, "Import"}, Case{"s_exldl", L(true), true, "Export"},
                        Case{"s_nic", L(true), false, "Import"}}) {
    SCOPED_TRACE(c.setting);
    SalesFirm firm;
    // The setting is made before the form opens, because the checks follow straight after opening.
    firm.setting(c.setting, c.value);
    auto f = firm.open();
    EXPECT_EQ(f->Cmdexport.Visible, c.visible);
    EXPECT_EQ(f->Cmdexport.Caption, c.caption);
    f->Release();
  }
}

TEST(SalesButtons, TheCopyButtonAsksForACopyAndTheTobaccoButtonFollowsTrackAndTrace) {
  for (bool tat : {true, false}) {
    SCOPED_TRACE(tat);
    SalesFirm firm;
    // e_tat drives the tobacco button, and s_petrc is the voucher prefix for the scanner. The
    // prefix must arrive in both rounds, whatever the button does.
    firm.setting("e_tat", L(tat));
    firm.setting("s_petrc", C("RVM123"));
    auto f = firm.open();
    auto& tabak = f->Cmdtabak;  // the stock document form's button
    // The stock document form's own barcode scanner takes the voucher prefix.
    auto scanner = f->Snimac;
    ASSERT_TRUE(scanner);
    // Runs the button setup explicitly, so both checks below describe its result.
    f->malebuttony_init();
    EXPECT_EQ(tabak.Visible, tat);
    EXPECT_EQ(scanner->get("rvmid").str(), "RVM123");
    // The button is switched on by hand, since the driver presses it as a user would and the sale
    // here is empty.
    f->Cmdkopia.Visible = f->Cmdkopia.Enabled = true;
    // the copy goes to the register's device
    NotingMaker<fiskalpro> dev("dozez", "fiskalpro");
    f->typfiskal = "FISPRO";
    ui::testing::Driver d(*f);
    ASSERT_TRUE(d.press("Cmdkopia"));
    ASSERT_TRUE(dev.last);
    // One call and no other: a copy must not print a new receipt.
    EXPECT_EQ(dev.last->calls(), std::vector<std::string>{"kopia_doklad"});
    f->Release();
  }
}

// The prompts of a pop-up's bars as defined ("-" a separator).
std::vector<std::string> prompts(const char* popup) {
  std::vector<std::string> out;
  // An unknown pop-up gives an empty list, so a missing menu shows up as a failed comparison.
  if (ui::Popup* p = ui::menus().popup(popup))
    for (const auto& b : p->bars) out.push_back(b.separator() ? "-" : b.prompt);
  return out;
}
// The prompts offered now.
std::vector<std::string> offered(const char* popup) {
  std::vector<std::string> out;
  // Unlike the list of defined bars, shownBars leaves out those hidden at this moment, so the
  // result depends on the state of the form.
  if (ui::Popup* p = ui::menus().popup(popup))
    for (const auto* b : p->shownBars()) out.push_back(b->separator() ? "-" : b->prompt);
  return out;
}
bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// The bars that open the register pad, in their order; the RETAX case compares the complete list
// with them.
const std::vector<std::string> kCash = {"Vklad hotovosti", "Výber hotovosti", "-", "Stav hotovosti", "Denná tržba",
                                        "Denné vklady a výbery"};

TEST(SalesMenus, TheRegisterPadHoldsTheBarsOfTheDeviceFamily) {
  SalesFirm firm;
  auto f = firm.open();
  // Changing the family alone does not touch an existing menu. The form is deactivated and
  // activated again so that the pads are built anew for the new family and editing state.
  auto rebuilt = [&](const char* family, bool editing) {
    f->typfiskal = family;
    f->lciznovu = editing;
    f->Deactivate();
    f->Activate();
    return prompts("pokladna");
  };
  auto retax = rebuilt("RETAX", false);
  // RETAX is compared bar by bar, including the separators and the one at the end, so an extra bar
  // or a changed order fails.
  std::vector<std::string> want = kCash;
  for (const char* p : {"-", "Príjmový pokladničný doklad", "Doklad o prijatej platbe", "-"}) want.push_back(p);
  EXPECT_EQ(retax, want);

  auto varos = rebuilt("VAR4000", true);
  for (const char* p : {"Opis posledného dokladu", "Opis aktuálneho dokladu", "Otvorenie peňažnej zásuvky",
                        "Úhrada faktúry", "Stav registrov VAROS FT4000"})
    EXPECT_TRUE(has(varos, p)) << p;
  EXPECT_FALSE(has(varos, "Refundácia dokladu"));
  // Only the editing flag differs from the call before, so it alone decides about the copy of the
  // current document for this family.
  EXPECT_FALSE(has(rebuilt("VAR4000", false), "Opis aktuálneho dokladu"));

  // EETCZ offers the copy of the current document even though editing is off, under a Czech
  // prompt.
  auto eet = rebuilt("EETCZ", false);
  EXPECT_TRUE(has(eet, "Opis aktuálního dokladu"));
  EXPECT_TRUE(has(eet, "Doposlání EET"));
  EXPECT_FALSE(has(eet, "Otvorenie peňažnej zásuvky"));

  auto llarik = rebuilt("LLARIK", false);
  for (const char* p : {"Refundácia dokladu", "Stav registrov isKasa LLarik", "Denná uzávierka isKasa LLarik"})
    EXPECT_TRUE(has(llarik, p)) << p;
  // The bars run the form's own operations: the deposit opens its dialog,
  // the drawer's state goes to the total display.
  ui::testing::Driver d(*f);
  // The menu is still the one built for LLARIK. The bar is chosen by its prompt, and the recorded
  // call shows the form opened and its argument VKLAD.
  ASSERT_TRUE(d.menu("Pokladňa", "Vklad hotovosti"));
  EXPECT_EQ(f->Dialogy->volania, std::vector<std::string>{"s_penprvyd VKLAD"});
  ASSERT_TRUE(d.menu("Pokladňa", "Stav hotovosti"));
  EXPECT_EQ(f->Display.ctext, " Stav v zásuvke ");
  f->Release();
}

TEST(SalesMenus, TheSalePadsBarsFollowTheFormWhenThePopupOpens) {
  SalesFirm firm;
  // With s_otvu at 4 the pad offers to change an open account in place of starting a new one.
  firm.setting("s_otvu", N(4));
  auto f = firm.open();
  ASSERT_TRUE(f->laktiv);
  auto all = prompts("predaj");
  EXPECT_TRUE(has(all, "Zmena otvoreného účtu"));
  EXPECT_FALSE(has(all, "Nový otvorený účet"));
  EXPECT_EQ(all.back(), "Vymazať riadok");
  // The pointer is used before the form is released, because releasing the form takes its pads
  // away.
  ui::Popup* p = ui::menus().popup("predaj");
  EXPECT_EQ(p->bar(1)->keyText, "^U");
  EXPECT_EQ(p->bar(6)->keyText, "^ F6");
  EXPECT_EQ(p->bar(4)->message, "Tlač pokladničného dokladu cez fiškálnu pamäť");

  f->Release();
}

// The sale pad's payment bars as the cashier reaches each state by typing a
// line: a total of 0 offers no invoice and no card payment, the combined
// payment only outside the RET families; a priced cash sale offers the
// receipt (and F7 prints it), an invoice sale the invoice.
TEST(SalesMenus, ThePaymentBarsFollowTheSaleTypedIntoTheGrid) {
  struct Case {
    const char* name;
    const char* family;
    Value mode;
    double price;
    std::vector<const char*> shown, hidden;
  };
  // An empty mode opens a cash sale and F an invoice sale. A price of 10 becomes 12 with tax, the
  // total in the names. The two zero cases differ in the family alone, which isolates the rule for
  // the combined payment.
  const std::vector<Case> cases = {
      {"RETAX, total 0", "RETAX", Value(), 0, {"Pokladničný doklad"}, {"Faktúra", "Platba kartou", "Kombinovaná platba"}},
      {"FISPRO, total 0", "FISPRO", Value(), 0, {"Kombinovaná platba"}, {"Faktúra", "Platba kartou"}},
      {"cash, total 12", "RETAX", Value(), 10, {"Pokladničný doklad", "Platba kartou"}, {"Faktúra"}},
      {"invoice, total 12", "RETAX", C("F"), 10, {"Faktúra"}, {"Pokladničný doklad"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SalesFirm firm;
    // Created before the form opens, so the receipt of the F7 step goes to the simulated printer
    // and can be counted.
    SimulatedRetax fiscal;
    cardsToType(firm, c.price, c.price * 1.2);
    firm.setting("r_typfm", C(c.family));
    firm.setting("r_hnofm", L(true));  // the zero-priced line is the register's to allow
    auto f = firm.open(c.mode);
    ui::testing::Driver d(*f);
    ASSERT_TRUE(typeLine(d, 1, "100", "1"));
    // The bars are read after the line has been typed, so their conditions see the new total.
    auto now = offered("predaj");
    for (const char* b : c.shown) EXPECT_TRUE(has(now, b)) << b;
    for (const char* b : c.hidden) EXPECT_FALSE(has(now, b)) << b;
    // Of the four cases only the priced cash sale passes: the RETAX sale of 0 offers the receipt
    // but has no price, and the invoice sale does not offer it.
    if (c.price > 0 && has(now, "Pokladničný doklad")) {
      // F7 pays: the receipt is printed
      EXPECT_TRUE(ui::menus().runShortcut(ui::keyOfLabel("F7")));
      EXPECT_EQ(fiscal.uctenky(), 1);
    }
    f->Release();
  }
}

TEST(SalesMenus, OnePairOfPadsBeforeTheSystemPadWhileActiveAndTheCasScaleLeftAlone) {
  SalesFirm firm;
  // Two pads of the program are defined first. The form's pads must come between them, which shows
  // that they go before the system pad and not simply to the end.
  ui::menus().definePad("_msm_file", "Súbor");
  ui::menus().definePad("_msm_systm", "Systém");
  auto f = firm.open();
  auto names = [] {
    std::vector<std::string> out;
    for (const auto& p : ui::menus().pads()) out.push_back(p.name);
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"_msm_file", "_predaj", "_pokladna", "_msm_systm"}));
  f->Deactivate();
  EXPECT_EQ(names(), (std::vector<std::string>{"_msm_file", "_msm_systm"}));
  EXPECT_FALSE(f->laktiv);
  // Going through the cycle more than once must not leave a second pair of pads behind.
  f->Activate();
  f->Deactivate();
  f->Activate();
  EXPECT_EQ(names(), (std::vector<std::string>{"_msm_file", "_predaj", "_pokladna", "_msm_systm"}));

  for (const char* protocol : {"CAS", "DIBAL"}) {
    SCOPED_TRACE(protocol);
    // A new scale for each protocol starts with an empty journal, so the steps seen belong to this
    // round.
    auto scale = std::make_shared<snimac>();
    f->vahaacs = scale;
    f->lvahy = true;
    f->vahy_prot = protocol;
    f->Deactivate();
    f->Activate();
    const bool started = std::string(protocol) != "CAS";
    // For DIBAL, leaving the form stops the scale and returning starts it, in that order. For CAS
    // the form sends nothing at all.
    EXPECT_EQ(scale->journal(), started ? (std::vector<std::string>{"set spust=.F.", "set spust=.T."})
                                        : std::vector<std::string>{});
  }
  // The form is released while active, so the release itself has to remove the pads.
  f->Release();
  EXPECT_EQ(names(), (std::vector<std::string>{"_msm_file", "_msm_systm"}));
}

}  // namespace

// The small stock forms the sales form opens by name are there wherever the
// forms are, not only where a test puts them.
TEST(SalesForms, TheSmallStockFormsAreRegisteredWithTheSalesForm) {
  SalesFirm firm;
  // No sales form is opened here; the names must be known already, because the sales form looks
  // these forms up by name when it needs them.
  for (const char* name : {"s_vydajkar", "s_mobkom", "s_eandoplpreh"}) EXPECT_TRUE(ui::formRegistered(name)) << name;
}

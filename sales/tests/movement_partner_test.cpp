// The movement chooser's modes and button rules, the warehouse chooser, the
// chosen partner's effects on the form, the credit limit under the picker,
// and the sale checks before a receipt, on a DBF firm on disk.
#include <gtest/gtest.h>

#include "sales/tests/cash_support.h"
#include "frame/opendbf.h"
#include "ui/model/menu.h"
#include "ui/testing/driver.h"
#include "xbase/ui/presenter.h"

using namespace trav;
using namespace trav::salestest;

namespace {

// Starts from the shared partner columns and adds those the sales form reads or the tests fill. A
// test row names just the columns it cares about, so a partner column used in a new test has to be
// listed here or in partnerFields().
Fields partnerAllFields() {
  Fields f = partnerFields();
  for (auto x : {F("typ_fa", 'C', 5), F("formapodn", 'C', 2), F("typ_fadph", 'C', 1), F("zakazfa", 'L', 1),
                 F("spuhrady", 'C', 1), F("upres", 'C', 40), F("alkcolcis", 'C', 15), F("alkdiscis", 'C', 15),
                 F("statkod", 'C', 2), F("vp", 'L', 1), F("vp_body", 'N', 10, 2), F("famiesto", 'C', 4),
                 F("krlimit", 'N', 12, 2), F("spzlavy", 'C', 1), F("zakaztlzl", 'L', 1), F("katzlava", 'N', 2)})
    f.push_back(x);
  return f;
}

// A cash firm with three document types, the settings that point the sale modes at them, and a
// partner table. All of it is on disk before a test opens the form, and a test that needs other
// settings or tables adds them after this constructor.
struct MovementFirm : CashFirm {
  explicit MovementFirm(std::vector<Cells> partners = {}) : CashFirm(2025, 3, 5) {
    xbtest::makeTable(path("typydokl.dbf"), {F("typobratu", 'C', 5), F("katdph", 'C', 1), F("ucet", 'C', 6)},
                      {{{"typobratu", C("OF")}, {"ucet", C("311000")}},
                       {{"typobratu", C("PH")}, {"ucet", C("211000")}},
                       {{"typobratu", C("PK")}, {"ucet", C("261000")}}});
    // The invoice mode gets OF from s_ulfmd. The cash mode finds s_ulhmd empty and ends with PH
    // from s_uthmd, and the card mode gets PK from s_utumd. The typydokl rows above then turn each
    // type into its account, for instance PH into 211000.
    setting("s_ulfmd", C("OF"));
    setting("s_ulhmd", C(""));
    setting("s_uthmd", C("PH"));
    setting("s_utumd", C("PK"));
    setting("s_utfmd", C(""));
    // An empty list stands for the default partner 0007, so this constructor cannot produce a firm
    // without partners.
    if (partners.empty()) partners = {{{"partner", C("0007")}, {"nazov", C("Novák s.r.o.")}}};
    xbtest::makeTable(path("partner.dbf"), partnerAllFields(), partners);
  }
};

// Opens the form with the RETAX register family; a test for another family overwrites typfiskal on
// the opened form.
std::shared_ptr<CashForm> openForm(SalesFirm& firm) { return openCash(firm, "RETAX"); }

// Puts one line on the sale, 10 without VAT plus 2 VAT making 12, because the button rules disable
// every payment and posting button on an empty sale. It sets the movement but does not run
// vobratu_valid(), so the caller still has to do that before checking types or buttons.
void withLines(sklpredaj& f, const std::string& code) {
  sale(f, code, "", {{"Tovar", 1, 10, 20}}, 12, 10, 2);
  f.nastavpohyb(code);
}

// The cashier's way to the partner: Ctrl+K ("Zadanie odberateľa"), the
// number typed over the box, Tab out.
void choosePartner(sklpredaj& f, const std::string& cislo) {
  ui::testing::Driver d(f);
  d.key("CTRL+K");
  // A failed ASSERT leaves only this helper, not the calling test, so later failures in that test
  // may merely follow from this one.
  ASSERT_TRUE(d.focused("Vyb_partner.txtprij"));
  d.type(cislo);
  EXPECT_TRUE(d.leave());
}

// A card with stock in the register's warehouse, priced 5.00 (6.00 with
// VAT), in stock group "01".
void cardWithStock(SalesFirm& firm) {
  // Stock is 10 both in total and in stav001, and the prices agree with the 20 % rate: 5 * 1.2 =
  // 6. Callers write the card before they open the form.
  xbtest::makeTable(firm.path("druh_skl.dbf"),
                    {F("skl_cislo", 'C', 15), F("nazov", 'C', 30), F("druh", 'C', 40), F("stav", 'N', 12, 3),
                     F("stav001", 'N', 12, 3), F("p_ci", 'N', 12, 2), F("p_cdi", 'N', 12, 2), F("dan", 'N', 2),
                     F("skupina", 'C', 5)},
                    {{{"skl_cislo", C("100")}, {"nazov", C("Tovar 100")}, {"druh", C("Tovar 100")}, {"stav", N(10)},
                      {"stav001", N(10)}, {"p_ci", N(5)}, {"p_cdi", N(6)}, {"dan", N(20)}, {"skupina", C("01")}}});
}

// Two of item 100 typed into the first line.
void typeLine(ui::testing::Driver& d) {
  // The item number goes in before the quantity, so the line already has its card when the
  // quantity is entered. Tests call this to get past the rule that a sale without lines has its
  // buttons off.
  ASSERT_TRUE(d.typeCell("Grid", 1, "sklcis", "100"));
  ASSERT_TRUE(d.typeCell("Grid", 1, "mnozstvo", "2"));
}

}  // namespace

// Walks one form through cash, card and invoice modes. In each step nastavpohyb() only selects the
// movement; number, date, document type, account and buttons are checked after vobratu_valid() has
// applied the mode.
TEST(SalesMovement, ModesSetNumberDateTypeAndButtons) {
  MovementFirm firm;
  auto f = openForm(firm);
  f->lnofm = false;
  // The next receipt number, given by hand so that the document box can be compared with a known
  // value once the cash mode is applied.
  f->c_newpokld = "030510001";
  withLines(*f, "02");
  f->vobratu_valid();
  EXPECT_EQ(xb::alltrim(f->Txtdoklad.Value.str()), "030510001");
  EXPECT_FALSE(f->Txtdoklad.Enabled);
  EXPECT_FALSE(f->Txtdatum.Enabled);
  EXPECT_EQ(f->fa->datum.julian(), xb::today());
  EXPECT_FALSE(f->Cmddoklad.Enabled);
  EXPECT_FALSE(f->Cmdzarad.Enabled);
  EXPECT_EQ(f->ctypobratu, "PH");  // s_ulhmd empty
  EXPECT_EQ(f->cucetpredpis, "211000");
  EXPECT_TRUE(f->Cmdhot.Enabled);
  EXPECT_TRUE(f->Cmdsek.Enabled);

  // The form still has its line, so the change of type from PH to PK comes from the movement
  // alone. The luver flag must follow the mode both ways: set here for the card, cleared again
  // when the sale returns to 02 below.
  f->nastavpohyb("08");
  f->vobratu_valid();
  EXPECT_EQ(f->ctypobratu, "PK");
  ASSERT_TRUE(f->Tlretax);
  EXPECT_TRUE(f->Tlretax->luver);

  // Only the current mode's payment button with lblokcmd.
  f->lblokcmd = true;
  // Without lblokcmd both payment buttons were enabled in mode 02. With it, 02 leaves just the
  // cash button and 08 just the card button.
  f->nastavpohyb("02");
  f->vobratu_valid();
  EXPECT_TRUE(f->Cmdhot.Enabled);
  EXPECT_FALSE(f->Cmdsek.Enabled);
  EXPECT_FALSE(f->Tlretax->luver);
  f->nastavpohyb("08");
  f->vobratu_valid();
  EXPECT_FALSE(f->Cmdhot.Enabled);
  EXPECT_TRUE(f->Cmdsek.Enabled);

  // Back to the invoice: its number, its type, the invoice button.
  f->lblokcmd = false;
  // The lock is lifted first, so both payment buttons being off here is the work of the invoice
  // mode and not of lblokcmd.
  f->nastavpohyb("01");
  f->vobratu_valid();
  EXPECT_EQ(f->ctypobratu, "OF");
  EXPECT_TRUE(f->Cmddoklad.Enabled);
  EXPECT_FALSE(f->Cmdhot.Enabled);
  EXPECT_FALSE(f->Cmdsek.Enabled);
  EXPECT_TRUE(f->Cmdzarad.Enabled);
}

// No line is added, so the rule for an empty sale has to win over the rules of each mode. The
// trace and the control's name tell which pair of mode and button failed.
TEST(SalesMovement, NoLinesDisableAllFiveButtonsInEveryMode) {
  MovementFirm firm;
  auto f = openForm(firm);
  for (const char* code : {"01", "02", "08", "15", "91"}) {
    SCOPED_TRACE(code);
    f->nastavpohyb(code);
    f->vobratu_valid();
    for (ui::Control* b : std::initializer_list<ui::Control*>{&f->Cmdzarad, &f->Cmddl, &f->Cmddoklad, &f->Cmdhot,
                                                               &f->Cmdsek})
      EXPECT_FALSE(b->Enabled) << b->Name;
  }
}

// Movement 15 mixes two modes: it takes the invoice's document type OF, yet it is paid with the
// cash button and the invoice button stays off. Posting needs lnofm to be true and the family not
// to be RETCZ, so of the three cases only true with RETAX enables it.
TEST(SalesMovement, NonFiscalReceiptPostsOnlyWithoutTheRegisterAndNeverOnRetcz) {
  struct Case {
    bool lnofm;
    const char* family;
    bool posting;
  };
  for (const Case& c : std::vector<Case>{{false, "RETAX", false}, {true, "RETAX", true}, {true, "RETCZ", false}}) {
    SCOPED_TRACE(c.family);
    MovementFirm firm;
    auto f = openForm(firm);
    f->typfiskal = c.family;
    withLines(*f, "15");
    // Set after the form is open and before vobratu_valid(), which is where the button rules read
    // it.
    f->lnofm = c.lnofm;
    f->vobratu_valid();
    EXPECT_EQ(f->Cmdzarad.Enabled, c.posting);
    EXPECT_EQ(f->ctypobratu, "OF");  // invoice-mode type and numbering
    EXPECT_FALSE(f->Cmddoklad.Enabled);
    EXPECT_TRUE(f->Cmdhot.Enabled);
  }
}

// The invoice mode is applied first, and only then is a number put on the document, so that the
// switch to a receipt has something to take away.
TEST(SalesMovement, ReceiptGivesBackTheReservedInvoiceNumber) {
  MovementFirm firm;
  auto f = openForm(firm);
  f->lnewdlisthned = false;
  f->nastavpohyb("01");
  f->vobratu_valid();
  f->fa->faktura = "2025000012";
  f->nastavpohyb("02");
  f->vobratu_valid();
  // The number is overwritten with blanks to the field's full width of ten; an empty string would
  // not compare equal.
  EXPECT_EQ(f->fa->faktura, std::string(10, ' '));
}

// With s_fadph on, the letter N on the partner switches hlcicenasdanou off and an empty letter
// gives true. Choosing 0007 before 0008 also shows that the flag is worked out again for each
// partner and does not stick at false.
TEST(SalesMovement, PartnerPriceBasisAndAMissingDocumentType) {
  MovementFirm firm({{{"partner", C("0007")}, {"typ_fadph", C("N")}}, {{"partner", C("0008")}, {"typ_fadph", C("")}}});
  firm.setting("s_fadph", L(true));
  auto f = openForm(firm);
  f->nastavpohyb("01");
  choosePartner(*f, "0007");
  f->vobratu_valid();
  EXPECT_FALSE(f->Skl->hlcicenasdanou);
  choosePartner(*f, "0008");
  f->vobratu_valid();
  EXPECT_TRUE(f->Skl->hlcicenasdanou);

  // A type that typydokl lacks ends before the totals: the account stays and
  // the button rules do not run.
  f->cucetpredpis = "311000";
  firm.setting("s_ulfmd", C("XX"));
  // The sale has no lines, so a run of the button rules would disable this button. Enabling it by
  // hand makes that visible: it stays enabled after the unknown type XX, and goes off once OF is
  // back and vobratu_valid() runs to its end.
  f->Cmdzarad.Enabled = true;
  f->vobratu_valid();
  EXPECT_EQ(f->ctypobratu, "XX");
  EXPECT_EQ(f->cucetpredpis, "311000");
  EXPECT_TRUE(f->Cmdzarad.Enabled);
  firm.setting("s_ulfmd", C("OF"));
  f->vobratu_valid();
  EXPECT_FALSE(f->Cmdzarad.Enabled);
}

// A recorded device stands in for the customer display. The form reaches it through the public
// variable oexdisp, so it is declared before the mode switch and released at the end to keep it
// out of later tests.
TEST(SalesMovement, ExternalDisplayAfterASwitchAndTheBigDisplaysTotal) {
  MovementFirm firm;
  auto f = openForm(firm);
  auto ex = std::dynamic_pointer_cast<DeviceComponent>(makeDeviceObject("", "exdisp"));
  ASSERT_TRUE(ex);
  // Starts blocked, so the check after the switch proves that the form itself cleared the flag.
  ex->set("lblok", Value::logical(true));
  xb::vars().declarePublic("oexdisp").value = Value::object(ex);
  f->Display.nsdph = 123.4;
  f->nastavpohyb("02");
  f->vobratu_valid();
  EXPECT_FALSE(ex->get("lblok").asBool());
  bool shown = false;
  // The device records property settings and calls alike, so the loop picks out the displaytext
  // calls. The first row must be blank and the second holds the total right-aligned in 20
  // characters: 14 blanks and the six of 123.40.
  for (const auto& s : ex->steps)
    if (s.call && s.name == "displaytext") {
      ASSERT_EQ(s.values.size(), 2u);
      EXPECT_EQ(s.values[0].str(), std::string(20, ' '));
      EXPECT_EQ(s.values[1].str(), std::string(14, ' ') + "123.40");
      shown = true;
    }
  EXPECT_TRUE(shown);
  EXPECT_EQ(ex->get("criadok2").str(), std::string(20, ' '));

  // The big display's total reaches the customer display on a receipt with
  // r_papier 2; an equal value does nothing.
  firm.setting("r_papier", N(2));
  // Drops the steps recorded so far, so that the call list below holds just what the new total
  // causes.
  ex->steps.clear();
  // The total stood at 123.4, so 50 is a change and produces exactly one call. Repeating 50, or
  // passing a character value, must reach neither the display nor the stored total.
  f->display_nsdph_assign(Value::number(50));
  EXPECT_EQ(f->Display.nsdph, 50);
  EXPECT_EQ(ex->calls(), (std::vector<std::string>{"displaytext"}));
  ex->steps.clear();
  f->display_nsdph_assign(Value::number(50));
  f->display_nsdph_assign(Value::character("x"));
  EXPECT_TRUE(ex->calls().empty());
  // The display's own total goes the same way.
  f->Display.n_zobraz_assign(70);
  EXPECT_EQ(f->Display.nsdph, 70);
  EXPECT_EQ(ex->calls(), (std::vector<std::string>{"displaytext"}));
  ex->steps.clear();
  // On an invoice no display is touched.
  f->nastavpohyb("01");
  // Called directly while the movement is 01, with the device still published, so the empty call
  // list comes from the movement and not from a lacking display.
  f->exdisplay_zobraz();
  EXPECT_TRUE(ex->calls().empty());
  xb::vars().release("oexdisp");
}

// Choosing a kind in the movement chooser switches the sale's mode: the
// sales form's Valid runs after the stock document form's handlers.
TEST(SalesMovement, TheChooserSwitchesTheModeAsTheCashierChooses) {
  // Unlike the tests above, this one does not call vobratu_valid() itself. Picking the entry in
  // the chooser has to trigger it, which is what the type and account checks rely on.
  MovementFirm firm;
  cardWithStock(firm);
  auto f = openForm(firm);
  ASSERT_EQ(f->pohyb(), "02");
  ui::testing::Driver d(*f);
  ASSERT_TRUE(d.choose("Vobratu", "Predaj na faktúru"));
  EXPECT_EQ(f->pohyb(), "01");
  EXPECT_EQ(f->ctypobratu, "OF");
  EXPECT_EQ(f->cucetpredpis, "311000");
  // The type and account were already right without lines, but the buttons need one, so the line
  // is typed before they are checked.
  typeLine(d);
  EXPECT_TRUE(f->Cmddoklad.Enabled);
  EXPECT_FALSE(f->Cmdhot.Enabled);
  EXPECT_FALSE(f->Cmdsek.Enabled);

  ASSERT_TRUE(d.choose("Vobratu", "Predaj v hotovosti"));
  EXPECT_EQ(f->pohyb(), "02");
  EXPECT_EQ(f->ctypobratu, "PH");
  EXPECT_EQ(f->cucetpredpis, "211000");
  EXPECT_FALSE(f->Cmddoklad.Enabled);
  EXPECT_TRUE(f->Cmdhot.Enabled);
  EXPECT_TRUE(f->Cmdsek.Enabled);
  EXPECT_FALSE(f->Txtdatum.Enabled);

  ASSERT_TRUE(d.choose("Vobratu", "Predaj kartou"));
  EXPECT_EQ(f->ctypobratu, "PK");
  ASSERT_TRUE(f->Tlretax);
  EXPECT_TRUE(f->Tlretax->luver);
  EXPECT_TRUE(d.messages().empty()) << d.lastMessage();
  f->Release();
}

TEST(SalesMovement, WarehouseChooser) {
  // One warehouse: the chooser cannot be changed.
  {
    // This firm has no sklady.dbf of its own making here, in contrast to the two-warehouse firm
    // below. The block ends its life before the second firm is built.
    MovementFirm firm;
    auto f = openForm(firm);
    EXPECT_TRUE(f->lzakazzmskladu);
    f->Release();
  }
  // All warehouses chosen at the start issue from several; the cashier's
  // choice of one issues from that one.
  MovementFirm firm;
  // Both settings and the two-row warehouse table must be in place before the form opens, because
  // the flags checked first are the ones set during opening.
  firm.setting("s_pvvc", L(true));
  firm.setting("s_hozskl", L(true));
  xbtest::makeTable(firm.path("sklady.dbf"), {F("sklad", 'C', 3), F("nazov", 'C', 30)},
                    {{{"sklad", C("001")}, {"nazov", C("Hlavný")}}, {{"sklad", C("002")}, {"nazov", C("Sklad 2")}}});
  auto f = openForm(firm);
  EXPECT_FALSE(f->lzakazzmskladu);
  EXPECT_TRUE(f->lvydajviacskl);
  EXPECT_TRUE(f->Skl->lvydajzviacskladov);
  ui::testing::Driver d(*f);
  // An entry is the warehouse number, a space and its name. Choosing one must clear the
  // several-warehouses flag on the form and on Skl together, and the entry for all warehouses must
  // set both again; if they differed, the form and the engine would disagree about where stock is
  // issued from.
  ASSERT_TRUE(d.choose("Vskladu", "002 Sklad 2"));
  EXPECT_EQ(xb::alltrim(f->fa->sklad), "002");
  EXPECT_FALSE(f->lvydajviacskl);
  EXPECT_FALSE(f->Skl->lvydajzviacskladov);
  EXPECT_EQ(f->pohyb(), "02");  // the mandated movement of a cash register stays
  ASSERT_TRUE(d.choose("Vskladu", "Všetky sklady"));
  EXPECT_TRUE(f->lvydajviacskl);
  EXPECT_TRUE(f->Skl->lvydajzviacskladov);
  f->Release();
}

// Each case chooses the same partner with another payment letter. F gives the invoice 01, or 91
// when the chooser has lbuffer set; Z gives 91; D gives 01 and also sets lpartdavfa. A credit
// note, a mandated movement or an unknown letter such as X leaves the movement alone.
TEST(SalesPartner, PaymentMethodChoosesTheMovement) {
  struct Case {
    const char* spuhrady;
    bool buffer, dobropisy;
    const char* povinny;
    const char* movement;
    bool davfa;
  };
  const std::vector<Case> cases = {
      {"H", false, false, "", "02", false}, {"F", true, false, "", "91", false}, {"F", false, false, "", "01", false},
      {"Z", false, false, "", "91", false}, {"D", false, false, "", "01", true},  {"H", false, true, "", "15", false},
      {"H", false, false, "02", "15", false}, {"X", false, false, "", "15", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.spuhrady) + (c.buffer ? " buffer" : "") + (c.dobropisy ? " credit" : "") + c.povinny);
    MovementFirm firm({{{"partner", C("0007")}, {"spuhrady", C(c.spuhrady)}}});
    auto f = openForm(firm);
    f->Vobratu.lbuffer = c.buffer;
    f->ldobropisy = c.dobropisy;
    f->cpovindrobr = c.povinny;
    // None of the letters leads to 15, so an expected 15 in the table means that the choice of
    // partner changed nothing.
    f->nastavpohyb("15");
    choosePartner(*f, "0007");
    EXPECT_EQ(f->pohyb(), c.movement);
    EXPECT_EQ(f->lpartdavfa, c.davfa);
  }
}

// Partner 0007 has neither alcohol number and a VAT number starting with SK; 0008 has a CZ number
// and a note in upres. The note replaces the default tooltip of the detail button.
TEST(SalesPartner, AlcoholWarningReverseChargeAndTooltip) {
  MovementFirm firm({{{"partner", C("0007")}, {"drc", C("SK2020111111")}},
                     {{"partner", C("0008")}, {"drc", C("CZ12345678")}, {"upres", C("Platí vopred")}}});
  firm.setting("lalk", L(true));
  auto f = openForm(firm);
  f->nastavpohyb("01");
  // Forgets messages from opening the form, so the count of one belongs to the choice of partner
  // 0007.
  firm.shown->shown.clear();
  choosePartner(*f, "0007");
  auto boxes = firm.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "UPOZORNENIE ! Odberateľ nemá pridelené číslo oprávnenia pre obchodovanie s alkoholom\r\nalebo ho "
            "nemáte zaevidované !");
  EXPECT_EQ(boxes[0].title, "Kontrola povolenia obchodovať s alkoholom");
  EXPECT_TRUE(f->Skl->ldph_tp);
  EXPECT_EQ(f->Vyb_partner.cmddetail.ToolTipText, "Zobrazí detail vybraného partnera");
  choosePartner(*f, "0008");
  EXPECT_FALSE(f->Skl->ldph_tp);
  EXPECT_EQ(f->Vyb_partner.cmddetail.ToolTipText, "Platí vopred");
}

namespace {

// An invoice sale of two lines, one at the standard and one at the reduced
// level, dated 5 March 2025.
void ossSale(sklpredaj& f) {
  {
    // The session is held only while the lines are written and ends before the date is set. The
    // totals match the lines: 10 + 2 at the standard level and 10 + 1 at the reduced one make 23.
    ui::FormSession in(&f);
    sale(f, "01", "", {{"A", 1, 10, 20}, {"B", 1, 10, 10}}, 23, 10, 2, 10, 1);
    xb::Cursor& skv = f.session().need("skv");
    skv.goTop();
    // The level, not the rate, is what a change of state keeps: a line with level 2 takes its new
    // rate from dph2 and one with level 1 from dph1.
    skv.replace("dph_hlad", C("2"));
    skv.skip();
    skv.replace("dph_hlad", C("1"));
  }
  f.Txtdatum.setValue(D(2025, 3, 5));
}
// The lines' VAT rates in order.
std::vector<double> lineRates(sklpredaj& f) {
  // Reads the rates afresh through its own session on every call, and leaves the cursor behind the
  // last line, so a caller that needs a certain line must go to it again.
  ui::FormSession in(&f);
  std::vector<double> out;
  xb::Cursor& skv = f.session().need("skv");
  for (skv.goTop(); !skv.eof(); skv.skip()) out.push_back(skv.get("dan").toDouble());
  return out;
}

}  // namespace

// Partner 0007 is from CZ and has no ico, which gives type S with region CZ; the Slovak partner
// 0008 gives Y and an empty region. The lines have to follow both ways.
TEST(SalesPartner, OssConsumerTakesTheStatesRatesAndASlovakPartnerRestoresThem) {
  MovementFirm firm({{{"partner", C("0007")}, {"statkod", C("CZ")}},
                     {{"partner", C("0008")}, {"statkod", C("SK")}, {"ico", C("12345678")}}});
  firm.setting("u_dphoss", L(true));
  auto f = openForm(firm);
  std::vector<std::string> volania;
  // Replaces the form's rate setter: it records the date and state of each call and publishes
  // rates that differ by state, so the test needs no rate table.
  f->Dphset = [&](const Value& d, const std::string& stat) {
    volania.push_back(xb::dtos(d.julian()) + " " + stat);
    xb::vars().declarePublic("dph1").value = Value::number(stat == "CZ" ? 12 : 10);
    xb::vars().declarePublic("dph2").value = Value::number(stat == "CZ" ? 21 : 20);
  };
  ossSale(*f);
  auto rates = [&] { return lineRates(*f); };
  choosePartner(*f, "0007");
  EXPECT_EQ(f->ctypdph, "S");
  EXPECT_EQ(f->cregionoss, "CZ");
  // The home rates are asked for first, with an empty state, which is why the first entry ends in
  // a space; the consumer's state comes second. Both calls use the document's date.
  EXPECT_EQ(volania, (std::vector<std::string>{"20250305 ", "20250305 CZ"}));
  // The first line is at level 2 and gets 21 from dph2, the second at level 1 gets 12 from dph1.
  EXPECT_EQ(rates(), (std::vector<double>{21, 12}));
  choosePartner(*f, "0008");
  EXPECT_EQ(f->ctypdph, "Y");
  EXPECT_EQ(f->cregionoss, "");
  EXPECT_EQ(rates(), (std::vector<double>{20, 10}));
}

// The form's own rate setter: the consumer's state's rates from the firm's
// rate table; a state the table lacks is told and the lines keep the home
// rates.
TEST(SalesPartner, OssRatesComeFromTheFirmsRateTable) {
  MovementFirm firm({{{"partner", C("0007")}, {"statkod", C("CZ")}},
                     {{"partner", C("0009")}, {"statkod", C("HU")}}});
  firm.setting("u_dphoss", L(true));
  // The row without a state holds the home rates. For the sale of 5 March 2025 the CZ row of 2024
  // applies and gives 21 and 12; taking the row that starts in 2026 would give 25 and 15. HU has
  // no row at all.
  xbtest::makeTable(firm.path("dphsadzby.dbf"),
                    {F("platnost", 'D', 8), F("dph1", 'N', 5, 2), F("dph2", 'N', 5, 2), F("dph3", 'N', 5, 2), F("stat", 'C', 2)},
                    {{{"platnost", D(2023, 1, 1)}, {"dph1", N(10)}, {"dph2", N(20)}, {"dph3", N(5)}},
                     {{"platnost", D(2024, 1, 1)}, {"dph1", N(12)}, {"dph2", N(21)}, {"dph3", N(0)}, {"stat", C("CZ")}},
                     {{"platnost", D(2026, 1, 1)}, {"dph1", N(15)}, {"dph2", N(25)}, {"dph3", N(0)}, {"stat", C("CZ")}}});
  auto f = openForm(firm);
  ossSale(*f);
  auto rates = [&] { return lineRates(*f); };
  firm.shown->shown.clear();
  choosePartner(*f, "0007");
  EXPECT_EQ(f->ctypdph, "S");
  EXPECT_EQ(rates(), (std::vector<double>{21, 12}));
  EXPECT_TRUE(firm.boxes().empty());
  // The lines still carry the CZ rates at this point, so 20 and 10 show that the home rates were
  // put back before the lookup for HU failed.
  choosePartner(*f, "0009");
  EXPECT_EQ(f->cregionoss, "HU");
  EXPECT_EQ(rates(), (std::vector<double>{20, 10}));
  // Looks for one box with the right title that names the state, and does not depend on how many
  // boxes appear or on their exact wording.
  bool told = false;
  for (const auto& b : firm.boxes()) told = told || (b.title == "Sadzby DPH" && b.text.find("HU") != std::string::npos);
  EXPECT_TRUE(told);
}

// Follows the limit from its sources, the delivery notes and the open invoices, to the amount
// shown under the picker, and then checks two cases in which it must not be computed.
TEST(SalesPartner, CreditLimitUnderThePicker) {
  MovementFirm firm({{{"partner", C("0007")}, {"krlimit", N(1000)}},
                     {{"partner", C("0009")}, {"krlimit", N(1000)}, {"vp", L(true)}, {"vp_body", N(40)}}});
  firm.setting("s_krlim", L(true));
  Fields dl = dokladFields();
  dl.push_back(F("pr_cenadph", 'N', 12, 2));
  xbtest::makeTable(firm.path("skl_dokl.dbf"), dl,
                    {{{"id_dl", C("A")}, {"druh_poh", C("01")}, {"pr_vyd", C("V")}, {"partner", C("0007")}, {"pr_cenadph", N(200)}},
                     {{"id_dl", C("B")}, {"druh_poh", C("01")}, {"pr_vyd", C("V")}, {"partner", C("0007")}, {"pr_cenadph", N(100)}},
                     {{"id_dl", C("C")}, {"druh_poh", C("01")}, {"pr_vyd", C("V")}, {"partner", C("0007")}, {"faktura", C("F1")}, {"pr_cenadph", N(70)}},
                     {{"id_dl", C("D")}, {"druh_poh", C("02")}, {"pr_vyd", C("V")}, {"partner", C("0007")}, {"pr_cenadph", N(30)}},
                     {{"id_dl", C("E")}, {"druh_poh", C("01")}, {"pr_vyd", C("V")}, {"partner", C("0008")}, {"pr_cenadph", N(30)}}});
  // The books' open invoices of 0007: 600 still to pay (one paid, one
  // cancelled, another partner's).
  xbtest::makeTable(firm.path("odb_fakt.dbf"),
                    {F("pdoklad", 'C', 14), F("partner", 'C', 4), F("faktura", 'C', 10), F("dat_splat", 'D', 8),
                     F("cena", 'N', 12, 2), F("platba", 'N', 12, 2), F("storno", 'D', 8)},
                    {{{"partner", C("0007")}, {"faktura", C("F1")}, {"dat_splat", D(2025, 4, 1)}, {"cena", N(500)}},
                     {{"partner", C("0007")}, {"faktura", C("F2")}, {"dat_splat", D(2025, 2, 1)}, {"cena", N(150)},
                      {"platba", N(50)}},
                     {{"partner", C("0007")}, {"faktura", C("F3")}, {"dat_splat", D(2025, 2, 1)}, {"cena", N(80)},
                      {"platba", N(80)}},
                     {{"partner", C("0007")}, {"faktura", C("F4")}, {"cena", N(90)}, {"storno", D(2025, 2, 3)}},
                     {{"partner", C("0008")}, {"faktura", C("F5")}, {"cena", N(40)}}});
  auto f = openForm(firm);
  // Rows A and B count, 200 + 100 = 300. C already has an invoice, D is a cash movement and E
  // belongs to another partner. Counting C too would charge the partner twice, since F1 is among
  // the open invoices.
  EXPECT_DOUBLE_EQ(f->vypnfdod("0007"), 300);
  EXPECT_TRUE(f->lzobrsaldo);
  // The sale is filled before the partner is chosen, because its total of 150 is part of the
  // available credit.
  sale(*f, "01", "", {{"Tovar", 1, 125, 20}}, 150, 125, 25);
  choosePartner(*f, "0007");
  EXPECT_DOUBLE_EQ(f->Vyb_partner.nkrlimit, 1000);
  // F1 contributes 500 and F2 150 - 50 = 100, together 600; F3 is paid in full and F4 is
  // cancelled.
  EXPECT_DOUBLE_EQ(f->Vyb_partner.nsaldo, 600);
  EXPECT_DOUBLE_EQ(f->Vyb_partner.nnfdod, 300);
  // 1000 - 600 - 300 - 150 = -50. A negative amount gives the background value 3.
  EXPECT_DOUBLE_EQ(f->Vyb_partner.nndisp, -50);
  EXPECT_EQ(f->Txtdisp.npodklad, 3);
  EXPECT_TRUE(f->Txtlimit.Visible && f->Txtdisp.Visible && f->Lbllimit.Visible && f->Lbldisp.Visible);
  EXPECT_TRUE(f->Cmdfak.Enabled);
  // The same partner again is not recomputed.
  f->Vyb_partner.nkrlimit = 0;
  choosePartner(*f, "0007");
  EXPECT_DOUBLE_EQ(f->Vyb_partner.nkrlimit, 0);

  // A loyalty member of a cash sale gets points and no limit block (an
  // invoice withdraws the points).
  firm.setting("s_cever", L(true));
  {
    ui::testing::Driver d(*f);
    ASSERT_TRUE(d.choose("Vobratu", "Predaj v hotovosti"));
  }
  // The box is still visible from partner 0007, so it is hidden here to notice if the limit block
  // shows it again.
  f->Txtlimit.Visible = false;
  choosePartner(*f, "0009");
  EXPECT_TRUE(f->Vyb_partner.lvpuse);
  EXPECT_DOUBLE_EQ(f->Vyb_partner.nvpdisp, 40);
  EXPECT_TRUE(f->Chkvpuse.Visible);
  EXPECT_FALSE(f->Txtlimit.Visible);
  // Partner 0009 has a limit of 1000 in the table; the zero left from above shows that it was not
  // taken over for a member.
  EXPECT_DOUBLE_EQ(f->Vyb_partner.nkrlimit, 0);
}

// A partner typed into the box of an invoice sale: barred from invoices and
// paying in cash, it turns the sale into a cash sale; its name shows.
TEST(SalesPartner, TheBoxAppliesTheInvoiceBanAndThePaymentLetter) {
  // Partner 0007 is barred from invoices and pays by H, while 0001 has no ban and pays by F, so
  // choosing one after the other must turn the sale to cash and back.
  MovementFirm firm({{{"partner", C("0007")}, {"nazov", C("Hotovostný zákazník")}, {"zakazfa", L(true)},
                      {"spuhrady", C("H")}},
                     {{"partner", C("0001")}, {"nazov", C("Auto Servis s.r.o.")}, {"spuhrady", C("F")}}});
  cardWithStock(firm);
  auto f = openForm(firm);
  ui::testing::Driver d(*f);
  ASSERT_TRUE(d.choose("Vobratu", "Predaj na faktúru"));
  typeLine(d);
  // Makes sure the invoice button is on before the partner is chosen; otherwise finding it off
  // afterwards would prove nothing.
  ASSERT_TRUE(f->Cmddoklad.Enabled);
  choosePartner(*f, "0007");
  EXPECT_EQ(xb::alltrim(f->Vyb_partner.txtpopis.Value.str()), "Hotovostný zákazník");
  EXPECT_TRUE(f->Vyb_partner.cmddetail.Enabled);
  EXPECT_TRUE(f->lzakazfa);
  EXPECT_EQ(f->pohyb(), "02");
  EXPECT_EQ(f->ctypobratu, "PH");
  EXPECT_FALSE(f->Cmddoklad.Enabled);
  EXPECT_TRUE(f->Cmdhot.Enabled);
  // A partner paying by invoice takes the sale back to the invoice.
  choosePartner(*f, "0001");
  EXPECT_FALSE(f->lzakazfa);
  EXPECT_EQ(f->pohyb(), "01");
  EXPECT_TRUE(f->Cmddoklad.Enabled);
  // A number the table does not hold: no name, nothing else changes.
  choosePartner(*f, "0099");
  EXPECT_EQ(xb::alltrim(f->Vyb_partner.txtpopis.Value.str()), "");
  EXPECT_FALSE(f->Vyb_partner.cmddetail.Enabled);
  EXPECT_EQ(f->pohyb(), "01");
  EXPECT_TRUE(d.messages().empty()) << d.lastMessage();
  f->Release();
}

// Discount mode 4: a partner of another discount category reprices the
// lines by the category's discount of their stock group.
TEST(SalesPartner, ACategoryPartnerRepricesTheLines) {
  // The partner's category 1 selects the column zlava_1, and the line's stock group 01 selects the
  // row, which gives a discount of 10 %.
  MovementFirm firm({{{"partner", C("0007")}, {"katzlava", N(1)}}});
  firm.setting("s_zls", N(4));
  xbtest::makeTable(firm.path("skl_skup.dbf"), {F("skupina", 'C', 5), F("zlava_1", 'N', 5, 2)},
                    {{{"skupina", C("01")}, {"zlava_1", N(10)}}});
  auto f = openForm(firm);
  ASSERT_EQ(f->spzlavy, 4);
  // A line of stock group "01" at its card's price 5.00 (6.00 with VAT).
  {
    ui::FormSession in(f.get());
    sale(*f, "02", "", {{"Tovar", 1, 5, 20, "01"}}, 6, 5, 1);
    // Gives the line its card prices, without and with VAT, which the expected results are 90 %
    // of.
    f->session().need("skv").replace({{"stcena", N(5)}, {"stcenadph", N(6)}});
  }
  // Returns the line's discount and its price. With npr_c equal to 2 the price with VAT is the one
  // compared, otherwise the one without.
  auto line = [&] {
    ui::FormSession in(f.get());
    xb::Cursor& skv = f->session().need("skv");
    skv.goTop();
    return std::pair{skv.get("p_zl").toDouble(), f->npr_c == 2 ? skv.get("cenasdph").toDouble() : skv.get("cena").toDouble()};
  };
  ASSERT_DOUBLE_EQ(line().first, 0);
  choosePartner(*f, "0007");
  EXPECT_DOUBLE_EQ(f->nkatzlavy, 1);
  EXPECT_DOUBLE_EQ(line().first, 10);
  // 6 less 10 % is 5.4 with VAT, and 5 less 10 % is 4.5 without; which of them applies depends on
  // npr_c.
  EXPECT_NEAR(line().second, f->npr_c == 2 ? 5.4 : 4.5, 0.001);
  f->Release();
}

// The general partner of a cash sale goes through the picker's look-up, so
// the sale's partner block runs for it.
TEST(SalesPartner, TheGeneralPartnerRunsThePartnerBlock) {
  MovementFirm firm({{{"partner", C("0000")}, {"nazov", C("Všeobecný odberateľ")}}});
  firm.setting("s_hopart", L(true));
  auto f = openForm(firm);
  // Called directly, with no typing in the box. The name in the picker and povpart show that the
  // number went through the look-up and was not just written to the document.
  f->vseobecnypartner();
  EXPECT_EQ(xb::alltrim(f->fa->partner), "0000");
  EXPECT_EQ(xb::alltrim(f->Vyb_partner.txtpopis.Value.str()), "Všeobecný odberateľ");
  EXPECT_EQ(f->Vyb_partner.povpart, "0000");
  f->Release();
}

TEST(SalesChecks, ZeroPriceLinesAreListedAndTheLineStays) {
  MovementFirm firm;
  auto f = openForm(firm);
  {
    ui::FormSession in(f.get());
    // B and C both have a zero price; C loses its item number below, so just B may appear in the
    // message.
    sale(*f, "02", "", {{"A", 1, 10, 20}, {"B", 1, 0, 20}, {"C", 1, 0, 20}}, 12, 10, 2);
    xb::Cursor& skv = f->session().need("skv");
    skv.goTop();
    skv.skip();
    skv.replace({{"sklcis", C("200")}, {"druh", C("Mlieko")}});
    skv.skip();
    skv.replace("sklcis", C(""));  // no item number: passes
    // Leaves the cursor on the second line. The check walks over the lines, and record 2 at the
    // end shows that it came back to where the cashier was.
    skv.goTop();
    skv.skip();
  }
  firm.shown->shown.clear();
  EXPECT_FALSE(f->kontrola_cenysdph());
  auto boxes = firm.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "Na doklade sa nachádza položka s nulovou predajnou cenou s DPH !\r\n200 Mlieko\r\nOpravte a skúste znovu !!!");
  EXPECT_EQ(boxes[0].title, "Kontrola položiek dokladu");
  // The mask keeps the icon bits of the box type and ignores which buttons it has.
  EXPECT_EQ(boxes[0].type & 0x70, xb::mb::IconStop);
  {
    ui::FormSession in(f.get());
    EXPECT_EQ(f->session().need("skv").recno(), 2u);
  }
}

// First the discount from loyalty points, bounded by the price of the sale, then the list of
// voucher numbers gathered from the lines.
TEST(SalesChecks, LoyaltyCreditAndVouchers) {
  MovementFirm firm;
  auto f = openForm(firm);
  struct Case {
    double credit, expected;
  };
  // Against a price of 19.99, a credit of 25 is too much and gives 19, below the price and without
  // cents. A credit of 12.5 fits and is used whole, with its fraction. The same amount must reach
  // the document in zlava_vp.
  for (const Case& c : std::vector<Case>{{25, 19}, {12.5, 12.5}}) {
    f->ncprcbezzlsdph = 19.99;
    f->Vyb_partner.nvpdisp = c.credit;
    f->lzlavavp_assign(true);
    EXPECT_DOUBLE_EQ(f->nvpzlava, c.expected);
    EXPECT_DOUBLE_EQ(f->fa->zlava_vp, c.expected);
  }
  f->lzlavavp_assign(false);
  EXPECT_EQ(f->nvpzlava, 0);

  {
    ui::FormSession in(f.get());
    sale(*f, "02", "", {{"A", 1, 10, 20}, {"B", 1, 10, 20}, {"C", 1, 10, 20}}, 36, 30, 6);
    xb::Cursor& skv = f->session().need("skv");
    skv.goTop();
    // The first and third lines get a number and the second stays blank, so the list must pass
    // over the gap without leaving an empty entry between the commas.
    skv.replace("sn_in", C("A1"));
    skv.skip(2);
    skv.replace("sn_in", C("B2"));
  }
  // The lines already carry numbers, yet without s_petrc the result is empty. Once it is set, the
  // same lines give A1,B2 in line order, and the list is also kept in rvm_eans.
  EXPECT_EQ(f->rvm_zisti(), "");
  firm.setting("s_petrc", C("99"));
  EXPECT_EQ(f->rvm_zisti(), "A1,B2");
  EXPECT_EQ(f->rvm_eans, "A1,B2");
}

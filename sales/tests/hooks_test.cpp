#include <gtest/gtest.h>

#include "devices/components.h"
#include "sales/tests/sales_test_support.h"
#include "xbase/vars/vars.h"

using namespace trav;
using namespace trav::salestest;

namespace {

// The engine with its EAN lookup recorded.
class RecordingEngine : public skladengine {
 public:
  std::vector<std::string> keans;
  xb::Value kean(Args& args) override {
    kean_args.push_back(!args.empty() && args[0].kind() == xb::Kind::Logical && args[0].asBool());
    auto* f = dynamic_cast<ui::Form*>(host().get());
    xb::Cursor* skv = f ? f->session().cursor("skv") : nullptr;
    keans.push_back(skv ? xb::alltrim(skv->get("jkpov").str()) : std::string());
    return Value::logical(true);
  }
  std::vector<bool> kean_args;
};

void line(xb::Cursor& skv, const Cells& cells) {
  skv.appendBlank();
  for (const auto& [k, v] : cells) skv.replace(k, v);
}

}  // namespace

TEST(SalesHooks, AvailableCreditFollowsTheTotal) {
  SalesFirm firm;
  auto f = firm.open();
  f->Vyb_partner.nkrlimit = 1000;
  f->Vyb_partner.nnfdod = 300;
  f->Vyb_partner.nnrobp = 0;
  f->Vyb_partner.nsaldo = 600;
  struct Case {
    double total, disp;
    int podklad;
  };
  for (Case c : {Case{150, -50, 3}, Case{50, 50, 5}}) {
    f->set("ncprcenasdph", N(c.total));
    EXPECT_DOUBLE_EQ(f->ncprcenasdph, c.total);
    EXPECT_DOUBLE_EQ(f->Vyb_partner.nndisp, c.disp);
    EXPECT_EQ(f->Txtdisp.npodklad, c.podklad);
  }
}

TEST(SalesHooks, LineCheckSetsTheRefundFlagAndMovesDeliveryVat) {
  SalesFirm firm;
  firm.setting("s_cob", C("OB"));
  auto f = firm.open();
  ui::FormSession in(f.get());
  xb::Cursor& skv = f->session().need("skv");
  skv.goTop();
  skv.replace({{"sklcis", C("100")}, {"mnozstvo", N(-1)}, {"skupina", C("POT")}, {"dan", N(10)}, {"dph_hlad", C("1")}});
  EXPECT_TRUE(f->kontrola_sklcis());
  EXPECT_TRUE(f->lrefundrequired);
  EXPECT_EQ(skv.recno(), 1u);
  // The same line in the packaging group is no refund.
  skv.replace("skupina", C("OB1"));
  EXPECT_TRUE(f->kontrola_sklcis());
  EXPECT_FALSE(f->lrefundrequired);
  // A refund of an earlier receipt keeps the flag as it was.
  skv.replace("skupina", C("POT"));
  f->uid_ret = "ABC-123";
  f->lrefundrequired = false;
  f->kontrola_sklcis();
  EXPECT_FALSE(f->lrefundrequired);
  // Delivery: lines at the reduced rate move to the basic rate.
  line(skv, {{"sklcis", C("200")}, {"mnozstvo", N(1)}, {"dan", N(5)}, {"dph_hlad", C("0")}});
  f->set("ldonaska", L(true));
  EXPECT_TRUE(f->ldonaska);
  f->kontrola_sklcis();
  skv.goTop();
  EXPECT_DOUBLE_EQ(skv.get("dan").toDouble(), 20);
  EXPECT_EQ(skv.get("dph_hlad").str(), "2");
  skv.skip();
  EXPECT_DOUBLE_EQ(skv.get("dan").toDouble(), 5);
  EXPECT_EQ(skv.get("dph_hlad").str(), "0");
}

TEST(SalesHooks, CurrencyDecidesRateBoxAndCashRounding) {
  struct Case {
    const char* home;
    const char* cmena;
    bool rateEnabled, devizy, zaok14;
  };
  const Case cases[] = {{"EUR", "EUR", false, false, false}, {"Sk", "Sk", false, false, true},
                        {"EUR", "CZK", true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.home) + "/" + c.cmena);
    SalesFirm firm;
    firm.setting("e_mena", C(c.home));
    firm.setting("u_ofzaok", L(true));
    auto f = firm.open(C("F"));
    ASSERT_EQ(xb::alltrim(f->fa->druhobratu), "01");
    f->Skl->lzaok14 = !c.zaok14;
    f->set("cmena", C(c.cmena));
    EXPECT_EQ(f->cmena, c.cmena);
    EXPECT_EQ(f->Txtkurz.Enabled, c.rateEnabled);
    EXPECT_EQ(f->Skl->ldevizy, c.devizy);
    EXPECT_EQ(f->Skl->lzaok14, c.zaok14);
    EXPECT_EQ(f->Skl->cmena, c.cmena);
  }
}

TEST(SalesHooks, ScalePortAndReadings) {
  for (auto [port, number] : {std::pair{"COM1", 1}, {"COM12", 12}}) {
    SalesFirm firm;
    xbtest::makeTable(firm.path("s_kasy.dbf"), kasyFields(), {{{"kasa", C("1")}, {"vahy", L(true)}, {"vaport", C(port)}}});
    auto f = firm.open();
    EXPECT_TRUE(f->lvahy);
    EXPECT_EQ(xb::vars().get("e_vaport").str(), port);
    ASSERT_TRUE(f->vahaacs);
    EXPECT_DOUBLE_EQ(f->vahaacs->get("komunikacny_port").toDouble(), number);
  }
  SalesFirm firm;
  xbtest::makeTable(firm.path("s_kasy.dbf"), kasyFields(), {{{"kasa", C("1")}, {"vahy", L(true)}, {"vaport", C("COM1")}}});
  auto f = firm.open();
  // A port the device refuses: the sale goes on without the scale.
  deviceScript("snimac").portFree = false;
  f->vahaacs_inicializacia();
  deviceScript("snimac").portFree = true;
  EXPECT_FALSE(f->lvahy);
  EXPECT_FALSE(xb::vars().exists("c"));  // the private flag went with the call
  auto boxes = firm.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Port COM1 pravdepodobne používa iné zariadenie alebo váha nie je pripojená...");
  EXPECT_EQ(boxes[0].title, "Aktivácia váhy");
  EXPECT_EQ(boxes[0].type & 0xF0, xb::mb::IconExclamation);
  EXPECT_EQ(f->vahaacs->calls(), (std::vector<std::string>{"inicializacia"}));

  // Readings: an EAN onto a line with an item appends a line; a long code is a key.
  auto engine = std::make_shared<RecordingEngine>();
  f->Skl = engine;
  engine->Init(std::static_pointer_cast<xb::Object>(f));
  firm.setting("s_ako", N(0));
  ui::FormSession in(f.get());
  xb::Cursor& skv = f->session().need("skv");
  skv.goTop();
  skv.replace("sklcis", C("100"));
  f->vahaacs->read("8580000000011");
  EXPECT_EQ(skv.reccount(), 2u);
  EXPECT_EQ(engine->kean_args, (std::vector<bool>{true}));
  EXPECT_EQ(engine->keans, (std::vector<std::string>{"8580000000011"}));
  skv.go(2);
  EXPECT_DOUBLE_EQ(skv.get("por_c").toDouble(), 2);
  EXPECT_EQ(xb::alltrim(skv.get("jkpov").str()), "8580000000011");
  skv.replace("sklcis", C("101"));
  f->vahaacs->read("SN-0000000000000042");
  f->vahaacs->read("KEY-0000000000000042");
  EXPECT_EQ(skv.reccount(), 2u);  // keys without unique serial numbers stay on the line
  skv.go(2);
  EXPECT_EQ(xb::alltrim(skv.get("kluc").str()), "KEY-0000000000000042");
  EXPECT_EQ(f->klucKontroly, 2);
  EXPECT_EQ(engine->keans.size(), 1u);
  EXPECT_TRUE(ui::keyboard().pending());
  ui::keyboard().clearTypeahead();
}

TEST(SalesHooks, VatCategorySetsAndRestoresRatesAndIdentifier) {
  SalesFirm firm;
  // The firm's VAT rates by date: the rates of the date box come back.
  xbtest::makeTable(firm.path("dphsadzby.dbf"), {F("platnost", 'D', 8), F("dph1", 'N', 5, 2), F("dph2", 'N', 5, 2), F("dph3", 'N', 5, 2)},
                    {{{"platnost", D(2023, 1, 1)}, {"dph1", N(10)}, {"dph2", N(20)}, {"dph3", N(5)}},
                     {{"platnost", D(2024, 3, 1)}, {"dph1", N(12)}, {"dph2", N(22)}, {"dph3", N(6)}}});
  auto f = firm.open();
  f->set("ckatdph", C("Z"));
  EXPECT_DOUBLE_EQ(xb::vars().get("dph1").toDouble(), 5);
  EXPECT_DOUBLE_EQ(xb::vars().get("dph2").toDouble(), 23);
  EXPECT_EQ(f->ucet_katdph1, "343105");
  EXPECT_EQ(f->ucet_katdph2, "343123");
  EXPECT_EQ(xb::alltrim(xb::vars().get("f_drc").str()), "SK7020000001");
  f->Txtdatum.setValue(D(2024, 2, 1));
  f->set("ckatdph", C(""));
  EXPECT_DOUBLE_EQ(xb::vars().get("dph1").toDouble(), 10);
  EXPECT_DOUBLE_EQ(xb::vars().get("dph2").toDouble(), 20);
  EXPECT_EQ(xb::vars().get("f_drc").str(), "SK2020000000");
  // The warehouse's invoice type chooses the category through typydokl.
  f->set("ctypfaskl", C("OFZ"));
  EXPECT_EQ(f->ckatdph, "Z");
  EXPECT_DOUBLE_EQ(xb::vars().get("dph1").toDouble(), 5);
  f->Txtdatum.setValue(D(2024, 3, 10));
  f->set("ctypfaskl", C(""));
  EXPECT_EQ(f->ckatdph, "");
  EXPECT_DOUBLE_EQ(xb::vars().get("dph1").toDouble(), 12);
  EXPECT_DOUBLE_EQ(xb::vars().get("dph2").toDouble(), 22);
}

TEST(SalesHooks, DiscountModeAndPriceCorrection) {
  SalesFirm firm;
  auto f = firm.open();
  f->set("spzlavy", N(3));
  EXPECT_NE(f->czobrpolia.find('P'), std::string::npos);
  EXPECT_FALSE(f->Txtzlava.Enabled);
  EXPECT_TRUE(f->Txtkatzl.Visible);
  f->set("spzlavy", N(2));
  EXPECT_EQ(f->czobrpolia.find('P'), std::string::npos);
  EXPECT_TRUE(f->Txtzlava.Enabled);
  // The correction spreads the new total over the lines and keeps the line.
  ui::FormSession in(f.get());
  xb::Cursor& skv = f->session().need("skv");
  skv.goTop();
  skv.replace({{"sklcis", C("1")}, {"cena", N(10)}});
  line(skv, {{"sklcis", C("2")}, {"cena", N(30)}});
  skv.go(2);
  auto pc = std::make_shared<s_prijnc_pomerne>();
  pc->nnovacena = 60;
  f->prijnc = pc;
  f->ncprcena = 40;
  f->cmdprepocetpc_click();
  EXPECT_EQ(skv.recno(), 2u);
  EXPECT_DOUBLE_EQ(skv.get("cena").toDouble(), 45);
  skv.go(1);
  EXPECT_DOUBLE_EQ(skv.get("cena").toDouble(), 15);
}

TEST(SalesHooks, CreditNoteInvoiceBoxLoadsTheIssueAsItsReversal) {
  SalesFirm firm;
  firm.addDoklad("4031510007", "F0001", "01");
  auto f = firm.open(C("D"));
  f->Chkdobropis.enterValue(L(true));
  EXPECT_TRUE(f->Txtdobropis.Visible);
  // An invoice on no stock issue: nothing happens.
  f->Txtdobropis.setValue(C("F0404"));
  EXPECT_TRUE(f->txtdobropis_valid());
  EXPECT_TRUE(firm.boxes().empty());
  EXPECT_FALSE(f->natiahninaopak);
  // A found invoice is offered; No keeps the form as it is, Yes loads it.
  f->Txtdobropis.setValue(C("F0001"));
  firm.shown->answers = {xb::mb::AnswerNo, xb::mb::AnswerYes};
  f->txtdobropis_valid();
  EXPECT_FALSE(f->natiahninaopak);
  f->txtdobropis_valid();
  auto boxes = firm.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "Faktúra 'F0001' existuje. Chcete ju dobropisovať ?");
  EXPECT_EQ(boxes[1].title, "Kontrola čísla faktúry");
  EXPECT_EQ(boxes[1].type, xb::mb::YesNo | xb::mb::IconQuestion | xb::mb::DefaultSecond);
  EXPECT_TRUE(f->natiahninaopak);
  EXPECT_EQ(xb::alltrim(f->fa->fadobro), "F0001");
  EXPECT_EQ(f->cpovindrobr, "01");
  f->Chkdobropis.enterValue(L(false));
  EXPECT_FALSE(f->Txtdobropis.Visible);
}

TEST(SalesHooks, LayoutPlacesTheSaleButtonsForBothLayouts) {
  SalesFirm firm;
  auto f = firm.open();
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "bottom bar");
    f->lclassic = classic;
    f->Width = 1000, f->Height = 600;
    f->upravvelkost();
    if (classic) {
      // The cash and card buttons stand in the delivery-note button's column, one under another, right of the grid.
      EXPECT_EQ(f->Cmdhot.Left, f->Cmddl.Left);
      EXPECT_EQ(f->Cmdsek.Left, f->Cmddl.Left);
      EXPECT_GT(f->Cmdhot.Top, f->Cmddl.Top);
      EXPECT_GT(f->Cmdsek.Top, f->Cmdhot.Top);
      EXPECT_GT(f->Cmddl.Left, f->Grid.Left + f->Grid.Width);
      EXPECT_EQ(f->Chkcopy.Left, f->Cmdhot.Left);
      EXPECT_GT(f->Chkcopy.Top, f->Cmdsek.Top);
    } else {
      // One bottom row: invoice, cash, card, then the copy check box.
      EXPECT_EQ(f->Cmdhot.Top, f->Cmddoklad.Top);
      EXPECT_EQ(f->Cmdsek.Top, f->Cmddoklad.Top);
      EXPECT_GT(f->Cmdhot.Left, f->Cmddoklad.Left);
      EXPECT_GT(f->Cmdsek.Left, f->Cmdhot.Left);
      EXPECT_GT(f->Chkcopy.Left, f->Cmdsek.Left);
    }
    // The total display at the right edge, the choosers to its left, the scale display under it.
    EXPECT_EQ(f->Display.Left + f->Display.Width, 1000 - 10);
    EXPECT_LT(f->Cbocenuroven.Left + f->Cbocenuroven.Width, f->Display.Left + 1);
    EXPECT_LT(f->Vobratu.Left, f->Cbocenuroven.Left);
    EXPECT_EQ(f->Dispvaha.Left + f->Dispvaha.Width, f->Display.Left + f->Display.Width);
    EXPECT_GT(f->Dispvaha.Top, f->Display.Top + f->Display.Height - 1);
    // The check boxes and the price correction on the bottom bar (a check box centred on the buttons' row).
    EXPECT_EQ(f->Chkkontst.Top, f->Chkdonaska.Top);
    EXPECT_NEAR(f->Cmdprepocetpc.Top, f->Chkkontst.Top, 5);
    EXPECT_GT(f->Chkkontst.Top, f->Grid.Top + f->Grid.Height - 1);
  }
  // Below the minimum size the layout keeps the minimum.
  f->Width = 500, f->Height = 300;
  f->upravvelkost();
  EXPECT_EQ(f->Display.Left + f->Display.Width, 787 - 10);
}

// Document totals: net, gross and register computations per rate slot, the
// discount and its excluded lines, cash rounding, the receipt value, and the
// warnings of limits and of rates without a slot.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "stock/skladengine.h"
#include "stock/tests/skv_support.h"
#include "stock/tests/stock_test_support.h"

using namespace trav;
using namespace trav::stocktest;

namespace {

// Fixture for one document. The tests reach the document header through fa, which the host holds
// too, so a change made after construction counts in the next ksuma call. The lines themselves
// live in the session's skv cursor and not in this struct, so addLine works on the document of the
// fixture built last.
struct Totals {
  Firm f;
  std::shared_ptr<xb::Object> fa = makeHost({{"druhobratu", C("01")}});
  std::shared_ptr<xb::Object> host;
  skladengine e;

  // The settings are stored before Init. Members in extra are appended after the standard ones,
  // which is how a test adds cmena, lblokdisplay, display or tleasypos to the host.
  explicit Totals(const std::string& mena = "EUR", const std::string& region = "SK",
                  std::vector<std::pair<std::string, Value>> extra = {}) {
    f.setting("e_mena", C(mena));
    f.setting("e_region", C(region));
    f.setting("dph1", N(10));
    f.setting("dph2", N(20));
    auto m = totalsMembers();
    m.emplace_back("fa", Value::object(fa));
    for (auto& x : extra) m.push_back(x);
    host = makeHost(m);
    makeSkv();
    e.Init(host);
    e.prvyd = "V";
  }
  double member(const char* n) const { return host->get(n).toDouble(); }
  // Converts the result to a number, which hides its type. A test that must tell an amount from no
  // amount calls ksuma directly.
  double run() { return e.ksuma().toDouble(); }
  std::vector<xb::TestPresenter::Shown> boxes() const { return f.boxes(); }
};

// The slot collects 3 x 0.333 + 0.335 = 1.334, rounded to a base of 1.33. The tax is 20 % of that,
// 0.266, rounded to 0.27, and the document comes to 1.60.
TEST(Ksuma, NetComputationRoundsPerSlotNotPerLine) {
  Totals t;
  for (int i = 0; i < 3; ++i) addLine({{"sklcis", C("A")}, {"mnozstvo", N(1)}, {"cena", N(0.333)}, {"dan", N(20)}});
  addLine({{"sklcis", C("B")}, {"mnozstvo", N(1)}, {"cena", N(0.335)}, {"dan", N(20)}});
  EXPECT_NEAR(t.run(), 1.60, 1e-9);
  EXPECT_NEAR(t.member("ncena_2"), 1.33, 1e-9);
  EXPECT_NEAR(t.member("ndan_2"), 0.27, 1e-9);
  EXPECT_NEAR(t.member("ncprcenasdph"), 1.60, 1e-9);
  EXPECT_EQ(t.member("naktpocpol"), 4);
  EXPECT_TRUE(t.e.lcinieprazdny);
  // Line totals are written for the net computation.
  xb::Cursor& skv = xb::session().need("skv");
  // The fourth record is line B. Its 0.335 is stored as 0.34, while the slot sum above still takes
  // in the unrounded 0.335.
  skv.go(4);
  EXPECT_NEAR(skv.get("celkombdph").toDouble(), 0.34, 1e-9);
  EXPECT_TRUE(t.boxes().empty());
}

// The rates 10 and 5 compete for slot 1 and the higher one wins. Line B05 is worth 2 x 25 = 50 but
// adds neither base nor tax, so the total is 100 + 10 = 110.
TEST(Ksuma, HigherRateOfOneClassTakesTheSlotAndTheOtherLinesAreNamedOnce) {
  Totals t;
  addLine({{"sklcis", C("A10")}, {"mnozstvo", N(1)}, {"cena", N(100)}, {"dan", N(10)}});
  addLine({{"sklcis", C("B05")}, {"mnozstvo", N(2)}, {"cena", N(25)}, {"dan", N(5)}});
  EXPECT_NEAR(t.run(), 110, 1e-9);  // the 5 % line stays out of the sums
  EXPECT_EQ(t.e.dph1, 10);
  EXPECT_NEAR(t.member("ncena_1"), 100, 1e-9);
  auto b = t.boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NE(b[0].text.find("Sadzba 5 % - skl. čísla B05"), std::string::npos) << b[0].text;
  EXPECT_EQ(b[0].text.find("A10"), std::string::npos);
  EXPECT_EQ(b[0].type, xb::mb::Ok + xb::mb::IconExclamation);
  EXPECT_EQ(b[0].title, "Kontrola sadzieb DPH");
  t.run();
  EXPECT_EQ(t.boxes().size(), 1u) << "the same lines are not named again";
  // One more line without a slot changes the set of lines, so the warning returns. It names the
  // whole set again, B05 as well as C05, not just the new line.
  addLine({{"sklcis", C("C05")}, {"mnozstvo", N(1)}, {"cena", N(1)}, {"dan", N(5)}});
  t.run();
  ASSERT_EQ(t.boxes().size(), 2u);
  EXPECT_NE(t.boxes()[1].text.find("B05, C05"), std::string::npos);
}

// Of two lines of 100, only B takes the 10 % discount: 100 + 90 = 190, tax 19, total 209. The
// amount before discount stays 200 and the discount is 10.
TEST(Ksuma, LineExcludedFromTheDiscountKeepsItsFullAmount) {
  Totals t;
  t.host->set("nczlavaperc", N(10));
  addLine({{"sklcis", C("A")}, {"mnozstvo", N(1)}, {"cena", N(100)}, {"dan", N(10)}, {"zakazzlavy", L(true)}});
  addLine({{"sklcis", C("B")}, {"mnozstvo", N(1)}, {"cena", N(100)}, {"dan", N(10)}});
  EXPECT_NEAR(t.run(), 209, 1e-9);
  EXPECT_NEAR(t.member("ncena_1"), 190, 1e-9);
  EXPECT_NEAR(t.member("ndan_1"), 19, 1e-9);
  EXPECT_NEAR(t.member("nczlava"), 10, 1e-9);
  EXPECT_NEAR(t.member("ncprcbezzlavy"), 200, 1e-9);
  // the discountable base (100) less the slot's final base (190)
  EXPECT_NEAR(t.member("nzlava_1"), 100 - 190, 1e-9);
}

// Both sales pay 100.50 for goods of 100.30. Kind 02 adds the 0.20 to the zero-rate base and
// reports no rounding, while kind 01 keeps the base at 100.30 and shows the 0.20 in nzaokrozd. The
// sum to pay is therefore the same, and only the place of the difference tells the two apart.
TEST(Ksuma, CashRoundingGoesIntoTheZeroRateBaseOnACashSale) {
  struct Case {
    const char* druh;
    double ncena_0, nzaokrozd;
  } cases[] = {{"02", 100.50, 0}, {"01", 100.30, 0.20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.druh);
    Totals t("SKK", "SK");
    t.fa->set("druhobratu", C(c.druh));
    t.e.lzaok14 = true;
    addLine({{"sklcis", C("A")}, {"mnozstvo", N(1)}, {"cena", N(100.30)}, {"dan", N(0)}});
    EXPECT_NEAR(t.run(), 100.50, 1e-9);
    EXPECT_NEAR(t.member("ncena_0"), c.ncena_0, 1e-9);
    EXPECT_NEAR(t.member("nzaokrozd"), c.nzaokrozd, 1e-9);
  }
}

// The price with tax leads: 2 x 0.99 = 1.98, the base is 1.98 / 1.2 = 1.65, and the tax is what
// remains, 0.33. The two parts therefore add up to the gross amount exactly.
TEST(Ksuma, GrossComputationTakesTheVatAsTheDifference) {
  Totals t;
  t.e.hlcicenasdanou = true;
  t.e.lzaok14 = true;  // EUR switches it off
  // Starts from a value other than the expected 2, so the check below proves that ksuma sets the
  // number of decimals itself.
  t.e.nzaok = 0;
  addLine({{"sklcis", C("A")}, {"mnozstvo", N(2)}, {"cenasdph", N(0.99)}, {"cena", N(0.825)}, {"dan", N(20)}});
  EXPECT_NEAR(t.run(), 1.98, 1e-9);
  EXPECT_NEAR(t.member("ncena_2"), 1.65, 1e-9);
  EXPECT_NEAR(t.member("ndan_2"), 0.33, 1e-9);
  EXPECT_FALSE(t.e.lzaok14);
  EXPECT_EQ(t.e.nzaok, 2);

  Totals cz("CZK", "CZ");
  cz.e.nzaok = 1;
  // No line is added for this document, because the rounding settings are chosen even when there
  // is nothing to sum.
  cz.run();
  EXPECT_EQ(cz.e.nzaok, 2) << "the region row wins over the currency row";
}

// The amount to pay goes from 1.03 to 1.05 and nzaokrozd takes the 0.02, while ncprcenasdph keeps
// the unrounded 1.03.
TEST(Ksuma, RegisterModeRoundsACashSaleToFiveCents) {
  Totals t;
  t.fa->set("druhobratu", C("02"));
  t.e.lvyp_ecr = true;
  // A precondition: the rounding expected below depends on this switch, which the test finds on
  // and does not set.
  ASSERT_TRUE(t.e.lzaok05h);
  addLine({{"sklcis", C("A")}, {"mnozstvo", N(1)}, {"cena", N(0.858)}, {"cenasdph", N(1.03)}, {"dan", N(20)}});
  EXPECT_NEAR(t.run(), 1.05, 1e-9);
  EXPECT_NEAR(t.member("nzaokrozd"), 0.02, 1e-9);
  EXPECT_NEAR(t.member("ncprcenasdph"), 1.03, 1e-9);
  // The same line under another kind of sale. The rounding must fall back to 0 and not linger from
  // the previous call.
  t.fa->set("druhobratu", C("01"));
  EXPECT_NEAR(t.run(), 1.03, 1e-9);
  EXPECT_NEAR(t.member("nzaokrozd"), 0, 1e-9);
}

// The document currency picks the purchase price for the returned value: 2 x 2.5 + 1 = 6 from
// n_cena for EUR, 2 x 60 + 24 = 144 from n_cenadev for CZK. The slot totals use n_cena in both
// cases, so ncena_2 is 5 and its tax 1.
TEST(Ksuma, ReceiptReturnsItsPurchaseValueAndALockedDisplayNoAmount) {
  for (const char* cmena : {"EUR", "CZK"}) {
    SCOPED_TRACE(cmena);
    Totals t("EUR", "SK", {{"cmena", C(cmena)}});
    t.e.prvyd = "P";
    addLine({{"sklcis", C("A")}, {"mnozstvo", N(2)}, {"n_cena", N(2.5)}, {"n_cenadev", N(60)}, {"dan", N(20)}});
    addLine({{"sklcis", C("B")}, {"mnozstvo", N(1)}, {"n_cena", N(1)}, {"n_cenadev", N(24)}, {"dan", N(0)}});
    // Moves off the last line, so that a scan which failed to restore the position would show in
    // the check after the call.
    xb::session().need("skv").go(1);
    EXPECT_NEAR(t.run(), std::string(cmena) == "EUR" ? 6.0 : 144.0, 1e-9);
    EXPECT_EQ(xb::session().need("skv").recno(), 1u) << "the current line is put back";
    EXPECT_NEAR(t.member("ncena_2"), 5, 1e-9);
    EXPECT_NEAR(t.member("ndan_2"), 1, 1e-9);
    EXPECT_NEAR(t.e.ncelncena, 6, 1e-9);
  }
  Totals t("EUR", "SK", {{"lblokdisplay", L(true)}});
  addLine({{"sklcis", C("A")}, {"mnozstvo", N(1)}, {"cena", N(5)}, {"dan", N(20)}});
  // With the display locked the result is not numeric and the slot totals are not touched, yet
  // lcinieprazdny is still set.
  Value r = t.e.ksuma();
  EXPECT_FALSE(r.isNumeric());
  EXPECT_EQ(t.member("ncena_2"), 0) << "the totals stay as they were";
  EXPECT_TRUE(t.e.lcinieprazdny);
}

// The limit itself is allowed: 1000 gives no box, 1000.01 does. A further call with the same
// amount stays silent.
TEST(Ksuma, CashLimitWarnsOnceAboveTheLimit) {
  Totals t;
  t.fa->set("druhobratu", C("02"));
  t.e.nlimithot = 1000;
  ASSERT_TRUE(t.e.lkontlimit);
  addLine({{"sklcis", C("A")}, {"mnozstvo", N(1)}, {"cena", N(1000)}, {"dan", N(0)}});
  EXPECT_NEAR(t.run(), 1000, 1e-9);
  EXPECT_TRUE(t.boxes().empty());
  // Writes to the current record, so it relies on ksuma having left the position on the only line.
  xb::session().need("skv").replace("cena", N(1000.01));
  t.run();
  auto b = t.boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "UPOZORNENIE !\r\n\r\nHodnota tržby v hotovosti prekročila povolenú hranicu 1000 EUR !");
  EXPECT_EQ(b[0].type, xb::mb::Ok + xb::mb::IconStop);
  EXPECT_EQ(b[0].title, "Kontrola tržby");
  t.run();
  EXPECT_EQ(t.boxes().size(), 1u);

  Totals card;
  card.fa->set("druhobratu", C("08"));
  // With both limits at zero a card payment of 2000 passes silently and lkontlimit ends up off.
  // The second card fixture leaves the limits alone and gets the warning at 1600.
  card.e.nlimithot = 0;
  card.e.nlimitfa = 0;
  addLine({{"sklcis", C("A")}, {"mnozstvo", N(1)}, {"cena", N(2000)}, {"dan", N(0)}});
  card.run();
  EXPECT_TRUE(card.boxes().empty());
  EXPECT_FALSE(card.e.lkontlimit);
  Totals card2;
  card2.fa->set("druhobratu", C("08"));
  addLine({{"sklcis", C("A")}, {"mnozstvo", N(1)}, {"cena", N(2000)}, {"dan", N(0)}});
  card2.run();
  ASSERT_EQ(card2.boxes().size(), 1u);
  EXPECT_NE(card2.boxes()[0].text.find("Hodnota platby kartou prekročila povolenú hranicu 1600 EUR !"),
            std::string::npos);
}

TEST(Ksuma, EmptyDocumentGivesZeroAndNothingToSave) {
  Totals t;
  EXPECT_EQ(t.run(), 0);
  EXPECT_FALSE(t.e.lcinieprazdny);
  EXPECT_EQ(t.member("ncprcenasdph"), 0);
}

TEST(Ksuma, DisplayAndFiscalDriverGetTheBreakdown) {
  auto display = makeHost({{"nzdph1", N(0)}, {"nzdph2", N(0)}, {"nddph2", N(0)}, {"nzdph0", N(0)}, {"nbdph", N(0)},
                           {"nsdph", N(0)}, {"nzlava", N(0)}, {"n_zobrnozaok", N(0)}});
  auto pos = makeHost({{"n_cena0", N(0)}, {"n_cena1", N(0)}, {"n_cena2", N(0)}, {"n_zlava2", N(0)}, {"n_celkom", N(0)},
                       {"n_zlavaperc", N(0)}});
  Totals t("EUR", "SK", {{"display", Value::object(display)}, {"tleasypos", Value::object(pos)}});
  t.host->set("nczlavaperc", N(10));
  addLine({{"sklcis", C("A")}, {"mnozstvo", N(2)}, {"cena", N(50)}, {"dan", N(20)}});
  addLine({{"sklcis", C("B")}, {"mnozstvo", N(1)}, {"cena", N(30)}, {"dan", N(0)}});
  EXPECT_NEAR(t.run(), 90 + 18 + 27, 1e-9);
  EXPECT_NEAR(display->get("nzdph2").toDouble(), 90, 1e-9);
  EXPECT_NEAR(display->get("nddph2").toDouble(), 18, 1e-9);
  EXPECT_NEAR(display->get("nzdph0").toDouble(), 27, 1e-9);
  EXPECT_NEAR(display->get("nsdph").toDouble(), 135, 1e-9);
  EXPECT_NEAR(display->get("nzlava").toDouble(), -13, 1e-9) << "a discount shows negative";
  EXPECT_NEAR(display->get("n_zobrnozaok").toDouble(), 135, 1e-9);
  // the driver gets the bases before the discount and the amount to pay
  EXPECT_NEAR(pos->get("n_cena2").toDouble(), 100, 1e-9);
  // The zero-rate amount goes over already reduced, 30 - 3 = 27. The 20 % amount goes over as 100
  // with its discount of 10 beside it in n_zlava2.
  EXPECT_NEAR(pos->get("n_cena0").toDouble(), 27, 1e-9);
  EXPECT_NEAR(pos->get("n_zlava2").toDouble(), 10, 1e-9);
  EXPECT_NEAR(pos->get("n_celkom").toDouble(), 135, 1e-9);
  EXPECT_NEAR(pos->get("n_zlavaperc").toDouble(), 10, 1e-9);
}

// Unattended, the warning about lines without a rate slot goes to the
// message log and the totals go on.
TEST(Ksuma, UnattendedRateWarningGoesToTheMessageLog) {
  Totals t;
  const std::string log = t.f.path("travkom-messages.log");
  // Replaces the presenter after the fixture is complete, so the warning has to be looked for in
  // the log file and not in boxes().
  xb::setPresenter(std::make_shared<xb::UnattendedPresenter>(log));
  addLine({{"sklcis", C("A10")}, {"mnozstvo", N(1)}, {"cena", N(100)}, {"dan", N(10)}});
  addLine({{"sklcis", C("B05")}, {"mnozstvo", N(1)}, {"cena", N(50)}, {"dan", N(5)}});
  EXPECT_NEAR(t.run(), 110, 1e-9);
  std::ifstream in(log, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Kontrola sadzieb DPH"), std::string::npos) << text;
  EXPECT_NE(text.find("B05"), std::string::npos);
}

}  // namespace

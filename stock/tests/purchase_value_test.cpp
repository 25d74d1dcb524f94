// Purchase value written back into the headers on real DBF/CDX tables, and
// the lines of an edited issue at the prices of the layers they consumed.
#include <gtest/gtest.h>

#include "stock/tests/posting_support.h"
#include "xbase/data/transaction.h"
#include "xbase/testing/child_holding.h"

namespace {

using namespace trav;
using namespace trav::stocktest;

// Rows go straight into the tables, so a test can give headers, movements and pairings that
// disagree and see which of them the engine reads. Fill the tables first, then run engine(), then
// call().
struct Pv : StockFirm {
  // nc is the value the header holds before the run, so an untouched header is recognised by it.
  // An archiv value marks the header as archived.
  void header(const std::string& id, const std::string& dir, double nc, const std::string& archiv = "") {
    xb::Row r;
    r.set("id_dl", C(id)).set("pr_vyd", C(dir)).set("nak_cena", N(nc)).set("archiv", C(archiv)).set("sklad", C("01"));
    openTable("skl_dokl").appendRow(r);
  }
  void poh(const std::string& id, const std::string& dir, const std::string& card, double q, double nc,
           double pc = 0, double dan = 20, double zl = 0, double pcd = 0) {
    xb::Row r;
    r.set("id_dl", C(id)).set("pr_vyd", C(dir)).set("skl_cislo", C(card)).set("mnozstvo", N(q));
    r.set("nak_cena", N(nc)).set("pr_cena", N(pc)).set("dan", N(dan)).set("zlavap", N(zl)).set("pr_cenadph", N(pcd));
    r.set("sklad", C("01"));
    openTable("skl_poh").appendRow(r);
  }
  // One pairing row: q of the card at the layer price nc. A transfer also has a "P" row for its
  // receiving half.
  void pnc(const std::string& id, const std::string& card, double q, double nc, const std::string& dir = "V") {
    xb::Row r;
    r.set("id_dl", C(id)).set("pr_vyd", C(dir)).set("skl_cislo", C(card)).set("mnozstvo", N(q)).set("nak_cena", N(nc));
    r.set("sklad", C("01"));
    openTable("skl_pnc").appendRow(r);
  }
  // -999 stands for a missing header; no test expects it, so a lost row cannot pass as a value of
  // zero.
  double nc(const std::string& id) {
    for (const auto& r : rows("skl_dokl"))
      if (txt(r, "id_dl") == id) return numOf(r, "nak_cena");
    return -999;
  }
  // Closes the tables the helpers opened before a new engine runs Init. It replaces e, so anything
  // set on the earlier engine is lost.
  void engine() {
    xb::session().closeTables();
    e = std::make_shared<DoubleEngine>();
    e->Init();
  }
  bool call(const char* m) { return e->call(m, {}).asBool(); }
};

// An issue is worth its "V" pairing rows plus its negative movement rows at their own price.
// Positive movement rows add nothing: V1 has 5 @ 11 = 55 but gets 54, and V2 has 4 @ 9 but gets 0.
// V7 is 12 + 10 - 2.2 = 19.8.
TEST(PurchaseValue, IssuesAndTransfersRewrittenFromPairingRows) {
  Pv t;
  t.header("V1", "V", 1);      // 3 @ 10 and 2 @ 12 paired: 54
  t.pnc("V1", "A", 3, 10);
  t.pnc("V1", "A", 2, 12);
  t.poh("V1", "V", "A", 5, 11);
  t.header("V2", "V", 7);      // nothing paired
  t.poh("V2", "V", "A", 4, 9);
  t.header("V3", "V", 7);      // returns only
  t.poh("V3", "V", "A", -2, 3.5);
  t.header("R1", "R", 0);      // a transfer: the issue half only
  t.poh("R1", "V", "A", 2, 4);
  t.poh("R1", "P", "A", 2, 4);
  t.pnc("R1", "A", 2, 4);
  t.pnc("R1", "A", 2, 4, "P");
  t.header("V4", "V", 8);      // current without rows
  t.header("V5", "V", 8, "2025");  // archived without rows
  t.header("V6", "V", 8, "2025");  // archived with rows
  t.pnc("V6", "A", 1, 6);
  t.header("V7", "V", 0);      // 6 @ 2.00 and 4 @ 2.50 paired, -1 @ 2.20 returned
  t.pnc("V7", "A", 6, 2);
  t.pnc("V7", "A", 4, 2.5);
  t.poh("V7", "V", "A", 10, 2);
  t.poh("V7", "V", "A", -1, 2.2);
  t.header("P1", "P", 3);      // receipts stay as they are
  t.poh("P1", "P", "A", 2, 5);
  t.engine();
  ASSERT_TRUE(t.call("zapisnc"));
  // The summary that zapisnc made for itself must be gone, because a summary still open counts as
  // the caller's and the next run would reuse its sums.
  EXPECT_FALSE(xb::session().used("_sdlisty"));
  EXPECT_EQ(t.e->cteplomertext, "Výdajky");
  EXPECT_DOUBLE_EQ(t.nc("V1"), 54);
  EXPECT_DOUBLE_EQ(t.nc("V2"), 0);
  EXPECT_DOUBLE_EQ(t.nc("V3"), -7);
  // 2 * 4 counted once; adding the "P" pairing row would give 16.
  EXPECT_DOUBLE_EQ(t.nc("R1"), 8);
  EXPECT_DOUBLE_EQ(t.nc("V4"), 0);
  // Without rows an archived header keeps its value while the current V4 drops to 0. With rows, as
  // in V6, an archived header is rewritten too.
  EXPECT_DOUBLE_EQ(t.nc("V5"), 8);
  EXPECT_DOUBLE_EQ(t.nc("V6"), 6);
  EXPECT_DOUBLE_EQ(t.nc("V7"), 19.8);
  EXPECT_DOUBLE_EQ(t.nc("P1"), 3);
}

TEST(PurchaseValue, IssueSummaryDiscountsEachGroupAndKeepsACallersCursor) {
  Pv t;
  t.header("V1", "V", 0);
  t.poh("V1", "V", "A", 3, 0, 1.11, 20, 0, 1.33);
  t.poh("V1", "V", "B", 1, 0, 10.55, 20, 10, 12.66);
  t.pnc("V1", "A", 3, 2);
  t.engine();
  ASSERT_TRUE(t.call("w_sumvync"));
  auto& s = xb::session().need("_sdlisty");
  ASSERT_EQ(s.reccount(), 1u);
  s.go(1);
  // 3.33 -> 3.3 and 10.55 * 0.9 = 9.495 -> 9.5; VAT 0.7 + 1.9
  EXPECT_NEAR(s.get("cena").toDouble(), 12.8, 1e-9);
  // The total with VAT takes pr_cenadph as stored, 3 * 1.33 + 1 * 12.66 = 16.65, without the 10
  // percent discount of the second line.
  EXPECT_NEAR(s.get("cenadph").toDouble(), 3.99 + 12.66, 1e-9);
  EXPECT_NEAR(s.get("dan").toDouble(), 2.6, 1e-9);
  EXPECT_NEAR(s.get("nak_cena").toDouble(), 6, 1e-9);
  // A caller's summary is used as it stands.
  s.replace("nak_cena", N(99));
  // A rebuilt summary would put 3 * 2 = 6 back into V1 instead of 99.
  ASSERT_TRUE(t.call("zapisnc"));
  EXPECT_DOUBLE_EQ(t.nc("V1"), 99);
}

// Receipts are valued from movement rows: P1 gets 3 * 10 + 2 * 1.5 = 33. The header's own
// direction decides, so R1 keeps 5 although its "P" row is worth 8, and V1 is not zeroed for want
// of rows as P2 is.
TEST(PurchaseValue, ReceiptsRewrittenAndOtherDirectionsLeftAlone) {
  Pv t;
  t.header("P1", "P", 0);
  t.poh("P1", "P", "A", 3, 10);
  t.poh("P1", "P", "B", 2, 1.5);
  t.header("P2", "P", 4);              // current without rows
  t.header("P3", "P", 4, "2024");      // archived without rows
  t.header("P4", "P", 4, "2024");      // archived with rows
  t.poh("P4", "P", "A", 1, 7);
  t.header("R1", "R", 5);              // a transfer's receipt half is not written
  t.poh("R1", "P", "A", 2, 4);
  t.header("V1", "V", 6);
  t.engine();
  ASSERT_TRUE(t.call("zapisncpr"));
  EXPECT_DOUBLE_EQ(t.nc("P1"), 33);
  EXPECT_DOUBLE_EQ(t.nc("P2"), 0);
  EXPECT_DOUBLE_EQ(t.nc("P3"), 4);
  EXPECT_DOUBLE_EQ(t.nc("P4"), 7);
  EXPECT_DOUBLE_EQ(t.nc("R1"), 5);
  EXPECT_DOUBLE_EQ(t.nc("V1"), 6);
}

// Another program holds one header locked: the rewrite gives up and every
// header keeps its value, then runs once the lock is gone.
TEST(PurchaseValue, ARefusedRowLockKeepsEveryPreviousValue) {
  Pv t;
  t.header("V1", "V", 1);
  t.pnc("V1", "A", 1, 5);
  t.header("V2", "V", 2);
  t.pnc("V2", "A", 1, 6);
  xb::session().closeTables();
  xbtest::ChildHolding other([&] {
    t.f.restart();
    opendbf(Value::character("skl_dokl"), Value::number(1));
    // Record 2 is V2, the second header appended. V1 stands before it, so V1 still at 1 afterwards
    // shows that no part of a refused run is kept.
    return xb::session().need("skl_dokl").table()->rlock(2);
  });
  // Without the lock in place the refusal below would prove nothing.
  ASSERT_TRUE(other.holding());
  t.engine();
  EXPECT_FALSE(t.call("zapisnc"));
  EXPECT_EQ(xb::txnLevel(), 0);
  other.release();
  EXPECT_DOUBLE_EQ(t.nc("V1"), 1);
  EXPECT_DOUBLE_EQ(t.nc("V2"), 2);
  t.engine();
  EXPECT_TRUE(t.call("zapisnc"));
  EXPECT_DOUBLE_EQ(t.nc("V1"), 5);
  EXPECT_DOUBLE_EQ(t.nc("V2"), 6);
}

// An edited issue D1 in warehouse 01. Its id_dl in fa is the key that picks the pairing rows,
// which keeps the 9 @ 99 of D2 out of the result.
struct Lines : Pv {
  Lines() {
    document("V", "D1", D(2026, 3, 10), "01");
    fa->set("id_dl", C("D1"));
  }
  void lineOf(const std::string& card, double q, bool praca = false) {
    line(card, q, 0, {{"praca", L(praca)}, {"druh", C("Name " + card)}});
  }
  struct R {
    std::string card;
    double q, price;
  };
  // Reads by record number from 1 to reccount, so the tests can index the rows in the order the
  // cursor stores them.
  std::vector<R> skvn() {
    std::vector<R> out;
    auto& c = xb::session().need("skvn");
    c.setOrder("");
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      out.push_back({xb::alltrim(c.get("sklcis").str()), c.get("mnozstvo").toDouble(), c.get("n_cena").toDouble()});
    }
    return out;
  }
};

// Lines are grouped by card and sign: of eight lines the two for A merge and the work item W drops
// out, leaving six rows. A paired group shows the paired quantity, 2 of 5 for C; an unpaired one
// keeps its own quantity at price 0.
TEST(PurchaseValue, LinesAtLayerPrices) {
  Lines t;
  t.pnc("D1", "A", 3, 1.234);
  t.pnc("D1", "B", 1, 2.111);
  t.pnc("D1", "C", 2, 5);       // C: 5 on the lines, 2 paired
  t.pnc("D2", "A", 9, 99);      // another document
  t.poh("D1", "V", "E", -1, 3); // E returned
  t.lineOf("A", 2);
  t.lineOf("A", 1);             // one group with the line above
  t.lineOf("B", 1);
  t.lineOf("C", 5);
  t.lineOf("D", 4);             // unpaired
  t.lineOf("E", -1);
  t.lineOf("E", 2);             // opposite sign: its own group, unpaired
  t.lineOf("W", 3, true);       // a work item
  t.fa->set("cenacelknc", N(0));
  ASSERT_TRUE(t.e->call("zistincvyd", {}).asBool());
  auto r = t.skvn();
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0].card, "A");
  EXPECT_DOUBLE_EQ(r[0].q, 3);
  EXPECT_DOUBLE_EQ(r[0].price, 1.234);
  EXPECT_EQ(r[1].card, "B");
  EXPECT_EQ(r[2].card, "C");
  EXPECT_DOUBLE_EQ(r[2].q, 2);
  EXPECT_EQ(r[3].card, "D");
  EXPECT_DOUBLE_EQ(r[3].q, 4);
  EXPECT_DOUBLE_EQ(r[3].price, 0);
  EXPECT_EQ(r[4].card, "E");
  EXPECT_DOUBLE_EQ(r[4].q, -1);
  // E has no pairing row, so the price 3 comes from its negative movement row.
  EXPECT_DOUBLE_EQ(r[4].price, 3);
  EXPECT_EQ(r[5].card, "E");
  EXPECT_DOUBLE_EQ(r[5].q, 2);
  EXPECT_DOUBLE_EQ(r[5].price, 0);
  // 3.702 + 2.111 + 10 - 3 with one decimal place
  EXPECT_DOUBLE_EQ(t.e->ncelncena, 12.8);
  EXPECT_DOUBLE_EQ(t.fa->get("cenacelknc").toDouble(), 12.8);
  auto& c = xb::session().need("skvn");
  EXPECT_EQ(c.fieldCount(), 36u);
  for (const char* tag : {"skl_cislo", "druh", "ean", "objcis", "faktura", "skupskl", "skupdruh", "por_c"})
    EXPECT_NO_THROW(c.setOrder(tag)) << tag;
  // A second call while skvn is open changes nothing.
  t.e->ncelncena = 1;
  // A recalculation would set ncelncena back to 12.8.
  EXPECT_TRUE(t.e->call("zistincvyd", {}).asBool());
  EXPECT_DOUBLE_EQ(t.e->ncelncena, 1);
}

TEST(PurchaseValue, LinesRoundToTheEnginesPlaces) {
  Lines t;
  t.pnc("D1", "A", 3, 1.234);
  t.pnc("D1", "B", 1, 2.111);
  t.lineOf("A", 3);
  t.lineOf("B", 1);
  // 3 * 1.234 + 2.111 = 5.813, which comes out as 5.8 with one place.
  t.e->nzaok = 1;
  ASSERT_TRUE(t.e->call("zistincvyd", {}).asBool());
  EXPECT_DOUBLE_EQ(t.e->ncelncena, 5.8);
}

TEST(PurchaseValue, LinesNeedATextKey) {
  Lines t;
  // Without fa there is no id_dl to look up. The call must fail without leaving skvn open, since
  // an open skvn makes the next call return true and do nothing.
  xb::vars().release("fa");
  EXPECT_FALSE(t.e->call("zistincvyd", {}).asBool());
  EXPECT_FALSE(xb::session().used("skvn"));
}

}  // namespace

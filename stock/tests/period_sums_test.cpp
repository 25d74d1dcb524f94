// Period summaries on DBF tables and on the document list cursor.
#include <gtest/gtest.h>

#include "stock/tests/posting_support.h"

namespace {

using namespace trav;
using namespace trav::stocktest;

// Checks two period summaries against small hand-computed figures: the issues per group from the
// stored tables, and the turnover per warehouse from a cursor the test builds itself. The fixture
// stores the bounds 1 and 31 March 2026 and two cards of one group before it creates and
// initialises the engine. A test then adds its data, calls the summary, and reads the cursor left
// under a fixed alias through the record-copying helper. The expectations index those rows
// directly, so the order of the output rows is checked too.
struct Period : StockFirm {
  Period() {
    f.setting("zac_ob", D(2026, 3, 1));
    f.setting("kon_ob", D(2026, 3, 31));
    card("A1", 0, {{"skupina", C("G1")}, {"location", C("HALA01X")}});
    card("A2", 0, {{"skupina", C("G1")}, {"location", C("HALA02X")}});
    e = std::make_shared<DoubleEngine>();
    e->Init();
  }
  void doc(const std::string& id, const std::string& pv, const std::string& kind, Value datum) {
    xb::Row r;
    r.set("id_dl", C(id)).set("dod_list", C(id)).set("pr_vyd", C(pv)).set("druh_poh", C(kind));
    // Only a transfer gets a target warehouse; other kinds leave csklad empty.
    r.set("datum", datum).set("sklad", C("01")).set("csklad", C(pv == "R" ? "02" : ""));
    openTable("skl_dokl").appendRow(r);
  }
  void mov(const std::string& id, const std::string& pv, const std::string& c, double q, double nc, double pc) {
    xb::Row r;
    r.set("id_dl", C(id)).set("pr_vyd", C(pv)).set("skl_cislo", C(c)).set("mnozstvo", N(q)).set("sklad", C("01"));
    // The price with tax is the net price times 1.2, which agrees with the rate of 20 stored
    // beside it.
    r.set("nak_cena", N(nc)).set("pr_cena", N(pc)).set("pr_cenadph", N(pc * 1.2)).set("dan", N(20));
    openTable("skl_poh").appendRow(r);
  }
  void pair(const std::string& id, const std::string& c, double q, double nc) {
    xb::Row r;
    r.set("id_dl", C(id)).set("pr_vyd", C("V")).set("skl_cislo", C(c)).set("mnozstvo", N(q)).set("nak_cena", N(nc));
    r.set("sklad", C("01"));
    openTable("skl_pnc").appendRow(r);
  }
  std::vector<xb::Row> result(const std::string& alias) {
    std::vector<xb::Row> out;
    xb::Cursor& c = xb::session().need(alias);
    // Records count from 1, and the loop leaves the cursor on its last record. Deleted records are
    // not filtered out here.
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      out.push_back(c.scatterRow());
    }
    return out;
  }
};

TEST(PeriodSums, IssuesPerGroupWithReturnsAndWithoutTransfers) {
  Period t;
  t.doc("V1", "V", "02", D(2026, 3, 5));
  t.mov("V1", "V", "A1", 2, 3, 10);
  t.mov("V1", "V", "A2", 1, 4, 8);
  t.pair("V1", "A1", 2, 3);
  t.pair("V1", "A2", 1, 4);
  t.doc("RET", "V", "02", D(2026, 3, 6));  // returns only
  // The negative quantity marks a return, and it has no skl_pnc row, unlike V1. The document must
  // still appear in the result.
  t.mov("RET", "V", "A1", -2, 3, 10);
  t.doc("T1", "R", "09", D(2026, 3, 7));  // transfer
  t.mov("T1", "V", "A1", 5, 3, 3);
  t.pair("T1", "A1", 5, 3);
  t.doc("OLD", "V", "02", D(2026, 2, 7));  // before the period
  t.mov("OLD", "V", "A1", 5, 3, 3);
  xb::session().closeTables();

  Args none;
  ASSERT_TRUE(t.e->w_sumvysk(none).asBool());
  auto rows = t.result("sdlistysku");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(txt(rows[0], "id_dl"), "V1");
  EXPECT_EQ(txt(rows[0], "strkarta"), "");
  // Cost is 2*3 + 1*4 = 10, price 2*10 + 1*8 = 28, and tax 20 % of 28 = 5.6.
  EXPECT_DOUBLE_EQ(numOf(rows[0], "nak_cena"), 10);
  EXPECT_DOUBLE_EQ(numOf(rows[0], "cena"), 28);
  EXPECT_NEAR(numOf(rows[0], "dph"), 5.6, 1e-9);
  EXPECT_EQ(txt(rows[1], "id_dl"), "RET");
  // The return keeps its sign: -2*3 = -6 at cost and -2*10 = -20 at the selling price.
  EXPECT_DOUBLE_EQ(numOf(rows[1], "nak_cena"), -6);
  EXPECT_DOUBLE_EQ(numOf(rows[1], "cena"), -20);

  // Split by the location prefix.
  t.e->luctpodlakarty = true;
  ASSERT_TRUE(t.e->w_sumvysk(none).asBool());
  rows = t.result("sdlistysku");
  // V1 splits because A1 lies in HALA01X and A2 in HALA02X, while RET holds A1 alone: 2 + 1 = 3
  // rows.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(txt(rows[0], "strkarta"), "HALA01");
  EXPECT_EQ(txt(rows[1], "strkarta"), "HALA02");
  EXPECT_TRUE(xb::session().used("_spohyby"));
}

TEST(PeriodSums, TurnoverPerWarehouseFromTheDocumentList) {
  Period t;
  auto& s = xb::session();
  xb::Cursor& l = s.createCursor("sdlisty", {xb::dbf::field("pr_vyd", 'C', 1), xb::dbf::field("datum", 'D', 8),
                                             xb::dbf::field("druh_poh", 'C', 2), xb::dbf::field("sklad", 'C', 3),
                                             xb::dbf::field("csklad", 'C', 3), xb::dbf::field("nak_cena", 'N', 14, 3)});
  struct R {
    const char *pv, *kind, *from, *to;
    Value datum;
    double v;
  };
  const R list[] = {
      {"P", "07", "A", "", D(2026, 3, 1), 500},  // balance carried over
      {"P", "01", "A", "", D(2026, 2, 10), 40},  // before the period
      {"R", "09", "A", "B", D(2026, 3, 10), 100},
      {"V", "02", "A", "", D(2026, 3, 11), 30},
      {"V", "02", "B", "", D(2026, 4, 2), 7},  // after the period
  };
  for (const R& r : list) {
    xb::Row row;
    row.set("pr_vyd", C(r.pv)).set("druh_poh", C(r.kind)).set("sklad", C(r.from)).set("csklad", C(r.to));
    row.set("datum", r.datum).set("nak_cena", N(r.v));
    l.appendRow(row);
  }
  Args none;
  ASSERT_TRUE(t.e->w_sumobrdokl(none).asBool());
  auto k = t.result("_konstav");
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(txt(k[0], "sklad"), "A");
  // The closing state takes in earlier documents: 500 + 40 = 540 received, 100 + 30 = 130 issued,
  // 410 left. The transfer counts as an issue of A and a receipt of B.
  EXPECT_DOUBLE_EQ(numOf(k[0], "prijem"), 540);
  EXPECT_DOUBLE_EQ(numOf(k[0], "vydaj"), 130);
  EXPECT_DOUBLE_EQ(numOf(k[0], "konstav"), 410);
  EXPECT_DOUBLE_EQ(numOf(k[1], "prijem"), 100);
  EXPECT_DOUBLE_EQ(numOf(k[1], "konstav"), 100);
  auto o = t.result("_obrcel");
  ASSERT_EQ(o.size(), 2u);
  // The carried-over 500 is dated inside the period yet is no turnover, and the 40 came earlier,
  // so A has received 0.
  EXPECT_DOUBLE_EQ(numOf(o[0], "prijem"), 0);
  EXPECT_DOUBLE_EQ(numOf(o[0], "vydaj"), 130);
  EXPECT_DOUBLE_EQ(numOf(o[1], "prijem"), 100);
}

}  // namespace

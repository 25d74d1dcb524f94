// Register issue documents posted through the real save on DBF tables.
#include <gtest/gtest.h>

#include "stock/tests/posting_support.h"

namespace {

using namespace trav;
using namespace trav::stocktest;

// Adds one card with 10 pieces in warehouse 01, backed by a single layer of 10 at price 5. The
// card and the layer have to agree, since an issue draws on both. The tables are closed again
// before the engine starts.
struct Register : StockFirm {
  Register() {
    card("42", 10, {{"stav01", N(10)}});
    xb::Cursor& L = openTable("sklad");
    xb::Row r;
    r.set("skl_cislo", C("42")).set("sklad", C("01")).set("mnozstvo", N(10)).set("nak_cena", N(5));
    r.set("datum", D(2026, 3, 1));
    L.appendRow(r);
    xb::session().closeTables();
  }
  // A register issue of two lines; the engine left as the register sets it.
  void sale() {
    xb::session().closeTables();
    // An `fa` left from the previous sale would be reused with its fields, as the second test
    // shows, so it is released first.
    xb::vars().release("fa");
    e = std::make_shared<DoubleEngine>();
    e->Init();
    e->ckasa = "01";
    e->csklad = "01";
    e->ddatinv = D(2026, 3, 5);
    stock::create_skv();
    // The lines add up to 2 * 7.5 + 4 = 19 without tax and 2 * 9 + 5 = 23 with it.
    line("42", 2, 0, {{"cena", N(7.5)}, {"cenasdph", N(9)}});
    line("42", 1, 0, {{"cena", N(4)}, {"cenasdph", N(5)}});
  }
};

TEST(RegisterIssue, DatedOnInventoryDateWithTotalsAndSharedNumber) {
  Register t;
  // Two sales of one register on one day share the document number, so only id_dl tells the
  // documents apart.
  for (int i = 0; i < 2; ++i) {
    t.sale();
    Args none;
    t.e->vydajzpokl(none);
    auto fa = t.e->faObject();
    ASSERT_TRUE(fa);
    EXPECT_EQ(fa->get("cenabezdph").toDouble(), 19);
    EXPECT_EQ(fa->get("cenasdph").toDouble(), 23);
    EXPECT_EQ(t.e->prvyd, "V");
  }
  auto docs = t.rows("skl_dokl");
  ASSERT_EQ(docs.size(), 2u);
  for (const auto& d : docs) {
    // The number is PK, then day 05, month 03 and register 01.
    EXPECT_EQ(txt(d, "dod_list"), "PK050301");
    EXPECT_EQ(d.find("datum")->julian(), D(2026, 3, 5).julian());
    EXPECT_EQ(txt(d, "druh_poh"), "02");
    EXPECT_EQ(txt(d, "pr_vyd"), "V");
  }
  EXPECT_NE(txt(docs[0], "id_dl"), txt(docs[1], "id_dl"));
  EXPECT_EQ(t.rows("skl_poh").size(), 4u);
  // Each sale issues 3 pieces, so 10 - 2 * 3 leaves 4.
  EXPECT_EQ(t.cardValue("42", "stav01"), 4);
}

TEST(RegisterIssue, TodayNumberAndKeptHeaderFieldsWithoutLinesCursor) {
  Register t;
  auto fa = udajefaktury::create();
  fa->set("partner", C("P1"));
  xb::vars().declarePublic("fa").value = Value::object(fa);
  t.e = std::make_shared<DoubleEngine>();
  t.e->Init();
  t.e->ckasa = "07";
  t.e->csklad = "01";
  t.e->lobjed = true;
  Args none;
  t.e->vydajterm(none);
  // No lines cursor was created, so the issue stops with one message and writes no document, yet
  // the header is already filled and lobjed is reset. With no ddatinv set, the date is the test's
  // today, 15 March.
  EXPECT_EQ(t.f.messageCount(), 1u);
  EXPECT_EQ(t.f.shown->shown.back().text, "Neexistuje SKV...");
  EXPECT_EQ(xb::alltrim(fa->get("dod_list").str()), "PK150307");
  EXPECT_EQ(fa->get("datum").julian(), D(2026, 3, 15).julian());
  EXPECT_EQ(xb::alltrim(fa->get("partner").str()), "P1");
  EXPECT_FALSE(t.e->lobjed);
  EXPECT_TRUE(t.rows("skl_dokl").empty());
}

}  // namespace

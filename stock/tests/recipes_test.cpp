// Recipes on DBF tables: products gathered, exploded one level, a saved
// calculation loaded into the lines with the stock check.
#include <gtest/gtest.h>

#include "stock/tests/posting_support.h"
#include "xbase/data/commands.h"

namespace {

using namespace trav;
using namespace trav::stocktest;
using xb::dbf::field;

// Fixture behind the tests below: it writes a small firm's cards, recipes, orders and movements as
// DBF tables, then starts one engine on them. A test calls an engine method and reads the cursor
// it leaves through rows(). Every test builds its own fixture, so changes made by one never reach
// another.
struct Recipes {
  Firm f;
  std::shared_ptr<DoubleEngine> e;
  Recipes() {
    // The period is March 2026. Order OLD of 5 January falls outside it; if it were counted, its
    // 500 of P1 would add 500 / 100 * 5 = 25 of R to the totals.
    f.setting("zac_ob", D(2026, 3, 1));
    f.setting("kon_ob", D(2026, 3, 31));
    const std::string d = f.dir.str() + "/";
    // The values are positional and must stay in the order of the druh_skl field list below. The
    // last number fills both stav and stav01.
    auto card = [](const char* no, const char* name, bool product, double koef, double stav01) {
      return std::vector<Value>{C(no), C(name), C("ks"), C(""), L(product), N(koef), N(0), L(false), N(stav01),
                                N(stav01), C("")};
    };
    xb::createTableWithRows(d + "druh_skl.dbf",
                            {field("skl_cislo", 'C', 6), field("druh", 'C', 40), field("mer_jed", 'C', 3),
                             field("objcis", 'C', 20), field("vlvyrobok", 'L', 1), field("koefkalkmn", 'N', 10, 4),
                             field("kalk_cena", 'N', 12, 3), field("praca", 'L', 1), field("stav", 'N', 12, 3),
                             field("stav01", 'N', 12, 3), field("dopl_nazov", 'C', 40)},
                            {card("P1", "Product one", true, 100, 0), card("P2", "Product two", true, 10, 0),
                             card("R", "Flour", true, 1, 6), card("S", "Salt", false, 0, 0),
                             card("Z", "Zero koef", true, 0, 0)});
    // A recipe quantity is meant for koefkalkmn pieces of the product, so the need is ordered *
    // mnozstvo / koefkalkmn. R is a raw material of P1 and P2 and also a product made of S.
    xb::createTableWithRows(d + "o_kalkul.dbf",
                            {field("vyrobok", 'C', 6), field("surovina", 'C', 6), field("mnozstvo", 'N', 12, 3)},
                            {{C("P1"), C("R"), N(5)}, {C("P2"), C("R"), N(1)}, {C("R"), C("S"), N(1)},
                             {C("Z"), C("S"), N(1)}});
    xb::createTableWithRows(d + "o_dokl.dbf", {field("id_obj", 'C', 14), field("datum", 'D', 8)},
                            {{C("O1"), D(2026, 3, 4)}, {C("O2"), D(2026, 3, 5)}, {C("OLD"), D(2026, 1, 5)}});
    xb::createTableWithRows(d + "o_polozky.dbf",
                            {field("id_obj", 'C', 14), field("skl_cislo", 'C', 6), field("mnozstvo", 'N', 12, 3),
                             field("real_mnoz", 'N', 12, 3)},
                            {{C("O1"), C("P1"), N(20), N(0)},
                             {C("O2"), C("P2"), N(10), N(0)},
                             {C("O2"), C("R"), N(3), N(0)},
                             {C("OLD"), C("P1"), N(500), N(0)}});
    xb::createTableWithRows(d + "skl_dokl.dbf",
                            {field("id_dl", 'C', 14), field("datum", 'D', 8), field("druh_poh", 'C', 2),
                             field("sklad", 'C', 3)},
                            {{C("D1"), D(2026, 3, 2), C("01"), C("01")}, {C("D2"), D(2026, 3, 3), C("02"), C("01")}});
    xb::createTableWithRows(d + "skl_poh.dbf",
                            {field("id_dl", 'C', 14), field("pr_vyd", 'C', 1), field("skl_cislo", 'C', 6),
                             field("sklad", 'C', 3), field("mnozstvo", 'N', 12, 3)},
                            {{C("D1"), C("P"), C("P1"), C("01"), N(1)},
                             {C("D2"), C("V"), C("P1"), C("01"), N(5)},
                             {C("D1"), C("P"), C("P2"), C("01"), N(3)}});
    // This table stays empty and no movement names R, so the 6 of flour found by the loading test
    // can only come from the card.
    xb::createTableWithRows(d + "sklad.dbf", {field("skl_cislo", 'C', 6)}, {});
    e = std::make_shared<DoubleEngine>();
    e->Init();
  }
  // Walks the record numbers from 1, so rows come back in the order they were appended, which the
  // checks by index rely on. The rows are copies and outlive the cursor, but the cursor itself is
  // left on its last record.
  std::vector<xb::Row> rows(const std::string& alias) {
    std::vector<xb::Row> out;
    xb::Cursor& c = xb::session().need(alias);
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      if (!c.deleted()) out.push_back(c.scatterRow());
    }
    return out;
  }
};

TEST(Recipes, OrdersExplodeOneLevelIntoOneTotalPerRawMaterial) {
  Recipes t;
  // The argument count picks the source: none takes the orders of the period, one an order number,
  // two a product with its quantity.
  Args none;
  ASSERT_TRUE(t.e->okalksur(none).asBool());
  auto sum = t.rows("sumsur");
  // P1 20 of 100 needing 5 gives 1, P2 10 of 10 needing 1 gives 1: one row
  // R 2, not exploded further into S although R has a recipe; S comes only
  // from the 3 of R ordered as a product.
  ASSERT_EQ(sum.size(), 2u);
  EXPECT_EQ(txt(sum[0], "surovina"), "R");
  EXPECT_EQ(txt(sum[0], "nazov"), "Flour");
  EXPECT_DOUBLE_EQ(numOf(sum[0], "celpocet"), 2);
  EXPECT_DOUBLE_EQ(numOf(sum[1], "celpocet"), 3);
  // This cursor keeps one row per pair of product and raw material, while sumsur merges both R
  // rows into one.
  EXPECT_EQ(t.rows("sumsurvyr").size(), 3u);  // P1-R, P2-R, R-S
  // Limited to one order.
  Args one{C("O2")};
  // O2 holds 10 of P2 and 3 of R, so R drops to 10 / 10 * 1 = 1 and S stays at 3.
  ASSERT_TRUE(t.e->okalksur(one).asBool());
  sum = t.rows("sumsur");
  ASSERT_EQ(sum.size(), 2u);
  EXPECT_EQ(txt(sum[0], "surovina"), "R");
  EXPECT_DOUBLE_EQ(numOf(sum[0], "celpocet"), 1);
  EXPECT_EQ(txt(sum[1], "surovina"), "S");
  EXPECT_DOUBLE_EQ(numOf(sum[1], "celpocet"), 3);
}

TEST(Recipes, OneLineCalculationAndZeroReferenceQuantity) {
  Recipes t;
  struct Case {
    const char* product;
    double q;
    size_t rows;
    double raw;
  };
  // A zero quantity still lists the raw material, with 0. Z has a recipe but a zero reference
  // quantity, which must give no row instead of a division by zero. S has no recipe at all.
  const Case cases[] = {{"P1", 20, 1, 1}, {"P2", 10, 1, 1}, {"P1", 0, 1, 0}, {"Z", 5, 0, 0}, {"S", 5, 0, 0}};
  for (const Case& c : cases) {
    Args a{C(c.product), N(c.q)};
    ASSERT_TRUE(t.e->okalksur(a).asBool()) << c.product;
    auto sum = t.rows("sumsur");
    ASSERT_EQ(sum.size(), c.rows) << c.product;
    // The first row is read only when one is expected, because indexing an empty vector is
    // undefined.
    if (c.rows) EXPECT_DOUBLE_EQ(numOf(sum[0], "celpocet"), c.raw) << c.product;
    // The requested product is listed even when it yields no raw material.
    EXPECT_EQ(t.rows("sumvyr").size(), 1u);
  }
}

TEST(Recipes, ProductsToBringStockToZero) {
  Recipes t;
  // P1: received 1, issued 5 (stock -4); P2: received 3 (stock 3).
  t.e->cokalkzdroj = "NULUJ";
  Args none;
  t.e->okalkvyr(none);
  auto v = t.rows("sumvyr");
  // NULUJ takes only products below zero: P1 stands at 1 - 5 = -4 and needs 4 made, while P2 with
  // 3 in stock is left out.
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(txt(v[0], "skl_cislo"), "P1");
  EXPECT_DOUBLE_EQ(numOf(v[0], "celpocet"), 4);
  t.e->cokalkzdroj = "NULUJSKL";
  t.e->okalkvyr(none);
  v = t.rows("sumvyr");
  // NULUJSKL takes P2 as well, and its surplus of 3 appears as a negative quantity.
  ASSERT_EQ(v.size(), 2u);
  EXPECT_DOUBLE_EQ(numOf(v[1], "celpocet"), -3);
  // A code that names no source builds nothing.
  xb::session().closeAlias("sumvyr");
  t.e->cokalkzdroj = "NIC";
  t.e->okalkvyr(none);
  EXPECT_FALSE(xb::session().used("sumvyr"));
  // Three arguments match none of the accepted forms, so the call answers false.
  Args other{C("X"), C("Y"), C("Z")};
  EXPECT_FALSE(t.e->okalksur(other).asBool());
}

TEST(Recipes, LoadingRawMaterialsChecksTheWarehouseStock) {
  Recipes t;
  stock::create_skv();
  // The totals are built by hand, so this test depends on the loading step alone and not on the
  // explosion.
  xb::Cursor& sum = xb::session().createCursor(
      "sumsur", {field("celpocet", 'N', 12, 3), field("surovina", 'C', 6), field("nazov", 'C', 40),
                 field("mer_jed", 'C', 3)});
  xb::Row a, b;
  a.set("celpocet", N(10)).set("surovina", C("R")).set("nazov", C("Flour"));
  b.set("celpocet", N(2)).set("surovina", C("S")).set("nazov", C("Salt"));
  sum.appendRow(a);
  sum.appendRow(b);
  t.e->lkontrolastavu = true;
  Args args{L(true), C("01")};
  t.e->okalknatiahni(args);
  // Both materials are short: flour asks for 10 with 6 in stock, salt for 2 with none.
  ASSERT_EQ(t.f.messageCount(), 2u);
  const auto& m = t.f.shown->shown[0];
  EXPECT_EQ(m.title, "Kontrola stavu v sklade");
  EXPECT_EQ(m.text, "Nedostatočné množstvo - položka R Flour\nPožadované množstvo -      10.00, k dispozícii -       6.00");
  auto lines = t.rows("skv");
  // The flour line is cut to the 6 available, and salt, with nothing in stock, gets no line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(txt(lines[0], "sklcis"), "R");
  EXPECT_DOUBLE_EQ(numOf(lines[0], "mnozstvo"), 6);
  EXPECT_EQ(numOf(lines[0], "por_c"), 1);
  // Loading closes the totals cursor, so the reference `sum` must not be used after the call.
  EXPECT_FALSE(xb::session().used("sumsur"));
}

}  // namespace

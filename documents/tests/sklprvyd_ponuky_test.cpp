// Loading an offer into the stock document form from DBF tables on disk,
// and renumbering lines in the order they were entered.
#include <gtest/gtest.h>

#include "documents/tests/documents_test_support.h"
#include "stock/tests/order_tables.h"

namespace {

using namespace trav;
using namespace trav::doctest;

// Checks line numbering in the form from two sides: an offer read from disk, and lines typed in
// with one of them deleted. The offer's header and lines are written and the tables closed before
// the form opens, then natiahniponuku loads them by the offer's key. The second test works on the
// form's own skv cursor, where prepis_por_c has to renumber without disturbing the active order or
// the current row.
TEST(OfferLoad, LinesCloseUpTheirNumbersAndComputeTheirPricesWithVatWhereNoneIsStored) {
  DocFirm f;
  stocktest::createOrderTables(f.dir.str() + "/");
  f.card("A", "001", 5);
  using stocktest::C;
  xb::createTableWithRows(f.dir.str("o_ponuky.dbf"),
                          {xb::dbf::field("ponuka", 'C', 14), xb::dbf::field("doklad", 'C', 10),
                           xb::dbf::field("datum", 'D', 8), xb::dbf::field("partner", 'C', 4),
                           xb::dbf::field("zakazka", 'C', 10), xb::dbf::field("inykluc", 'C', 20),
                           xb::dbf::field("zlava", 'N', 5, 1)},
                          {{C("PON7"), C("N7"), D(2026, 2, 1), C("0009"), C("Z7"), C("SN"), N(5)}});
  {
    xb::SelectGuard keep;
    opendbf(Value::character("o_ponpol"), Value::number(1));
    auto& p = xb::session().need("o_ponpol");
    struct R {
      double por, cena, cenadph, dan, st, stdph;
      const char* item;
    };
    // Stored out of sequence and with gaps, so the load must sort as well as renumber. Only the
    // first row has a card, and only the last has a stored price with VAT and a cost price.
    for (const R& r : {R{7, 10, 0, 20, 0, 0, "A"}, R{1, 100, 0, 20, 0, 0, ""}, R{3, 10, 11, 10, 50, 0, ""}}) {
      xb::Row x;
      x.set("ponuka", C("PON7")).set("por_c", N(r.por)).set("skl_cislo", C(r.item)).set("druh", C("Ponuka"));
      x.set("mer_jed", C("hod")).set("mnozstvo", N(2)).set("cena", N(r.cena)).set("cenadph", N(r.cenadph));
      x.set("dan", N(r.dan)).set("pr_cenabz", N(r.st)).set("pr_cenadbz", N(r.stdph));
      p.appendRow(x);
    }
    xb::session().closeTables();
  }
  auto form = openForm("V", [](sklprvyd& s) { s.lponuka = true; });
  // An unknown offer is refused, and the same form can still load a real one afterwards.
  EXPECT_FALSE(form->natiahniponuku("NONE"));
  ASSERT_TRUE(form->natiahniponuku("PON7"));
  EXPECT_EQ(form->fa->dod_list, "N7");
  EXPECT_EQ(form->fa->partner, "0009");
  EXPECT_EQ(form->nczlavaperc, 5);
  Lines l(*form);
  ASSERT_EQ(l.size(), 3u);
  // Stored 1, 3, 7: loaded 1, 2, 3 in that order.
  EXPECT_EQ(num(l[0], "por_c"), 1);
  EXPECT_EQ(num(l[0], "cena"), 100);
  EXPECT_NEAR(num(l[0], "cenasdph"), 120.00, 1e-9);
  EXPECT_EQ(cell(l[0], "mer_jed"), "hod");  // no card: the offer's unit
  EXPECT_EQ(num(l[1], "por_c"), 2);
  EXPECT_EQ(num(l[1], "cenasdph"), 11);  // a stored price with VAT stays
  // The cost price has no stored VAT value, so it is computed: 50 * 1.10 = 55.
  EXPECT_NEAR(num(l[1], "stcenadph"), 55.00, 1e-9);
  EXPECT_EQ(num(l[2], "por_c"), 3);
  EXPECT_EQ(cell(l[2], "sklcis"), "A");
  EXPECT_EQ(cell(l[2], "druh"), "Ponuka");  // the offer's name stays over the card's
  // Quantity times price before VAT, 2 * 10.
  EXPECT_EQ(num(l[2], "celkombdph"), 20);
  form->Release();
}

TEST(OfferLoad, RenumberingAfterADeletedLineFollowsTheEntryOrderAndKeepsTheGridsOrderAndLine) {
  DocFirm f;
  auto form = openForm("V");
  const char* names[] = {"D", "B", "C", "A"};
  for (int i = 0; i < 4; ++i) {
    // The opened form already has its first line, so a new one is added only from the second name
    // on.
    if (i) form->pridajzaznam(false);
    fillLine(*form, names[i], 1);
  }
  {
    ui::FormSession in(form.get());
    xb::Cursor& c = xb::session().need("skv");
    // Records follow the order of entry, so record 2 is "B".
    c.go(2);
    c.deleteCurrent();
    c.setOrder("skl_cislo");
    c.go(4);  // "A", first by name
  }
  form->prepis_por_c();
  ui::FormSession in(form.get());
  xb::Cursor& c = xb::session().need("skv");
  EXPECT_EQ(xb::lower(c.order()), "skl_cislo");
  // Checked before the walk below, which moves the record pointer.
  EXPECT_EQ(c.recno(), 4u);
  std::vector<std::pair<std::string, double>> got;
  for (c.goTop(); !c.eof(); c.skip()) got.emplace_back(xb::alltrim(c.get("sklcis").str()), c.get("por_c").toDouble());
  // Entered as D, B, C, A; without B the numbers are D 1, C 2, A 3. The walk follows the name
  // order, so they appear reversed.
  const std::vector<std::pair<std::string, double>> want = {{"A", 3}, {"C", 2}, {"D", 1}};
  EXPECT_EQ(got, want);
  form->Release();
}

}  // namespace

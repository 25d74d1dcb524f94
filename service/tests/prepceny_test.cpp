/*
 * Checks how prepceny turns the items of an order into lines and how it fills their purchase
 * prices. The first test gives it sklDouble in place of the stock engine, calls natiahniobj and
 * reads the skv cursor through lines(). The second needs no engine: it runs zistincopol over
 * stored documents and compares the prices in o_polozky.
 */
#include "service/prepceny.h"

#include "frame/opendbf.h"
#include "service/tests/service_test_support.h"

namespace trav {
namespace {

using namespace servicetest;

// The stock engine as the form gives it: a line cursor and three cards.
class sklDouble : public prepceny_skl {
 public:
  void create_skv() override {
    xb::session().createCursor("skv", {F("sklcis", 'C', 10), F("pov_sklcis", 'C', 10), F("mnozstvo", 'N', 10, 3),
                                       F("povzaznam", 'N', 10), F("cena", 'N', 12, 2), F("dan", 'N', 5, 2),
                                       F("mer_jed", 'C', 5), F("skupina", 'C', 5), F("dopl_text", 'C', 20),
                                       F("vydane", 'N', 10, 3)});
  }
  // Only A and B have a card. Every other number gives no value, which stands for an item without
  // a card.
  std::optional<karta> najdisklcislo(const std::string& s) override {
    const std::string k = xb::alltrim(s);
    if (k == "A") return karta{"ks", "G1", "2", "extra"};
    if (k == "B") return karta{"m", "G2", "0", ""};
    return std::nullopt;
  }
};

struct Line {
  std::string sklcis, mer_jed, skupina;
  double dan, povzaznam;
};

std::vector<Line> lines() {
  std::vector<Line> out;
  xb::Cursor& c = xb::session().need("skv");
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    // Deleted lines are still counted by reccount, so they are skipped here and the result holds
    // only the valid ones.
    if (c.deleted()) continue;
    out.push_back({xb::rtrim(c.get("sklcis").str()), xb::rtrim(c.get("mer_jed").str()),
                   xb::rtrim(c.get("skupina").str()), c.get("dan").toDouble(), c.get("povzaznam").toDouble()});
  }
  return out;
}

Fields pncFields() { return {F("id_dl", 'C', 10), F("skl_cislo", 'C', 10), F("mnozstvo", 'N', 10, 3), F("nak_cena", 'N', 12, 2)}; }

TEST(Prepceny, ItemsOfAnOrderBecomeLinesWithTheCardsRates) {
  Firm f;
  f.setting("dph1", N(10));
  f.setting("dph2", N(23));
  f.setting("dph3", N(5));
  // The item of order X comes first so that a reader who does not filter by order is caught.
  f.tables({}, {{{"id_obj", C("X")}, {"skl_cislo", C("Q")}, {"dan", N(20)}},
                {{"id_obj", C("Z1")}, {"skl_cislo", C("A")}, {"dan", N(20)}, {"mnozstvo", N(2)}},
                {{"id_obj", C("Z1")}, {"skl_cislo", C("B")}, {"dan", N(20)}},
                {{"id_obj", C("Z1")}, {"skl_cislo", C("NOCARD")}, {"dan", N(19)}}});
  prepceny p;
  p.skl = std::make_shared<sklDouble>();
  p.natiahniobj("Z1");
  auto l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].sklcis, "A");
  // The third value on the card of A is "2", so the rate comes from dph2 and replaces the 20 of
  // the item.
  EXPECT_DOUBLE_EQ(l[0].dan, 23);
  EXPECT_EQ(l[0].mer_jed, "ks");
  EXPECT_EQ(l[0].skupina, "G1");
  // The "0" on the card of B is a rate of its own and gives 0; it does not mean that the 20 is
  // kept.
  EXPECT_DOUBLE_EQ(l[1].dan, 0);
  // Without a card the line keeps the rate of the item, while unit and group stay empty.
  EXPECT_DOUBLE_EQ(l[2].dan, 19);
  EXPECT_EQ(l[2].mer_jed, "");
  EXPECT_EQ(l[2].skupina, "");
  // povzaznam is the position among the items of this order. In the table the same item is record
  // 4.
  EXPECT_DOUBLE_EQ(l[2].povzaznam, 3);
  p.natiahniobj("EMPTY");
  // An order without items must also remove the lines of the previous call.
  EXPECT_TRUE(lines().empty());
}

TEST(Prepceny, PurchasePricesFromTheIssuesForTheOrder) {
  Firm f;
  // D2 stands before D1 but has the later date, so taking the first document in file order would
  // give 99 instead of 12.40.
  f.tables({},
           {{{"id_obj", C("Z1")}, {"skl_cislo", C("A")}, {"nak_cena", N(1)}},
            {{"id_obj", C("Z1")}, {"skl_cislo", C("A")}, {"praca", L(true)}, {"nak_cena", N(2)}},
            {{"id_obj", C("Z1")}, {"skl_cislo", C("B")}, {"nak_cena", N(3)}},
            {{"id_obj", C("Z1")}, {"skl_cislo", C("C")}, {"nak_cena", N(4)}},
            {{"id_obj", C("Z2")}, {"skl_cislo", C("A")}, {"nak_cena", N(5)}}},
           {}, {}, {},
           {{{"id_dl", C("D2")}, {"zakazka", C("Z1")}, {"pr_vyd", C("V")}, {"datum", D(2026, 3, 5)}},
            {{"id_dl", C("D1")}, {"zakazka", C("Z1")}, {"pr_vyd", C("V")}, {"datum", D(2026, 3, 1)}},
            {{"id_dl", C("D3")}, {"zakazka", C("Z1")}, {"pr_vyd", C("P")}, {"datum", D(2026, 3, 1)}}});
  makeRows(f.path("skl_pnc.dbf"), pncFields(),
           {{{"id_dl", C("D2")}, {"skl_cislo", C("A")}, {"nak_cena", N(99)}},
            {{"id_dl", C("D1")}, {"skl_cislo", C("A")}, {"nak_cena", N(12.40)}},
            {{"id_dl", C("D1")}, {"skl_cislo", C("B")}, {"nak_cena", N(0)}},
            {{"id_dl", C("D3")}, {"skl_cislo", C("C")}, {"nak_cena", N(7)}}});
  for (const char* t : {"skl_dokl", "skl_pnc", "o_polozky"}) ASSERT_TRUE(opendbf(t));
  prepceny p;
  p.zistincopol("Z1");
  // The prices are read from the file itself, after the session has let go of its tables.
  xb::session().closeTables();
  auto t = xb::dbf::Table::open(f.path("o_polozky.dbf"), xb::dbf::OpenMode::Shared);
  std::vector<double> got;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) got.push_back(t->get(r, "nak_cena").toDouble());
  // Only the first item changes. The second is labour, B has the price 0 in its document, C is in
  // a document of kind P and not V, and the last item belongs to another order, so each keeps its
  // price.
  EXPECT_EQ(got, (std::vector<double>{12.40, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace trav

// Promotions of a document and the material status of its lines, on the
// real line cursor and promotion tables on disk.
#include <gtest/gtest.h>

#include "frame/opendbf.h"
#include "stock/skladengine.h"
#include "stock/stock_save.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"

using namespace trav;
using namespace trav::stocktest;
using Args = skladengine::Args;
using xb::dbf::field;

namespace {

// Runs the engine's promotion and material checks on document lines held in the session cursor
// skv. Promo sets up the firm, initialises the engine and creates skv; line() then appends
// document lines and promotions() writes the promotion table. The engine takes its input from
// these cursors by alias, so they have to be filled before a call, and results come back as return
// values, engine fields or further cursors.
struct Promo {
  Firm f;
  skladengine e;
  Promo() {
    e.Init();
    stock::create_skv();
  }
  // The appended line stays current, and later replace calls in the tests rely on that to change
  // the line added last.
  void line(const std::string& item, double q, std::vector<std::pair<std::string, Value>> more = {}) {
    xb::Cursor& skv = xb::session().need("skv");
    skv.appendBlank();
    more.push_back({"sklcis", C(item)});
    more.push_back({"mnozstvo", N(q)});
    skv.replace(more);
  }
  // One promotion row: id, item condition, list condition, group condition.
  void promotions(const std::vector<std::vector<Value>>& rows) {
    // Closes the table of an earlier call first, so that a test can replace its promotions halfway
    // through.
    if (xb::session().used("s_akcm")) xb::session().closeAlias("s_akcm");
    xb::createTableWithRows(
        f.path("s_akcm.dbf"),
        {field("id_akcia", 'N', 10, 0), field("popis", 'C', 40), field("partner", 'C', 4), field("partskup", 'C', 10),
         field("partret", 'C', 10), field("dzacakc", 'D', 8), field("dkonakc", 'D', 8), field("typakc", 'C', 1),
         field("id_objtyp", 'C', 3), field("psklcis1", 'C', 6), field("mn_psklc1", 'N', 10, 3), field("pskskc", 'C', 60),
         field("mn_pskskc", 'N', 10, 3), field("pskupiny", 'C', 60), field("mn_pskup", 'N', 10, 3)},
        rows);
  }
  // Builds a row in the field order of promotions(), valid for all of 2026 and bound to no
  // partner. An empty text with quantity 0 leaves that condition out; item conditions count
  // pieces, list and group conditions count weight.
  std::vector<Value> cond(double id, const std::string& item, double mn, const std::string& list, double mnl,
                          const std::string& groups, double mng) {
    return {N(id), C("akcia"), C(""), C(""), C(""), D(2026, 1, 1), D(2026, 12, 31), C("B"), C(""), C(item), N(mn),
            C(list), N(mnl), C(groups), N(mng)};
  }
  double sets(double id) {
    e.id_ma = id;
    Args none;
    return e.zisti_mapln(none).toDouble();
  }
};

TEST(Promotions, SetsFulfilledByItemListAndGroupConditions) {
  Promo p;
  p.promotions({p.cond(1, "100", 6, "", 0, "", 0), p.cond(2, "100", 6, "", 0, "12", 10), p.cond(3, "", 0, "", 0, "", 0),
                p.cond(4, "", 0, "", 0, "12", 1), p.cond(5, "", 0, "200,300", 1, "", 0)});
  p.line("100", 13, {{"vaha", N(1)}, {"skupina", C("120")}});
  // 13 pieces at 6 a set give two full sets; the remaining piece earns nothing.
  EXPECT_EQ(p.sets(1), 2);
  EXPECT_EQ(p.sets(2), 1) << "item 2 sets, group 13 kg: 1 set, the smaller";
  EXPECT_EQ(p.sets(3), 0) << "no active condition earns nothing";
  EXPECT_EQ(p.sets(99), 0) << "a promotion that is gone";
  xb::session().need("skv").go(1);
  xb::session().need("skv").replace("mnozstvo", N(5));
  EXPECT_EQ(p.sets(1), 0);

  // Groups by prefix: "12" takes "120" and "125", not "1".
  p.line("101", 2, {{"vaha", N(1)}, {"skupina", C("125")}});
  p.line("102", 50, {{"vaha", N(1)}, {"skupina", C("1")}});
  EXPECT_EQ(p.sets(4), 5 + 2);

  // Weight per pack: 0.5 x 4 / 6 per line with pack "6", 0 with pack "0".
  p.e.ns_hmot = 2;
  p.line("200", 4, {{"vaha", N(0.5)}, {"balenie", C("6")}});
  p.line("300", 4, {{"vaha", N(0.5)}, {"balenie", C("0")}});
  p.promotions({p.cond(5, "", 0, "200,300", 0.3, "", 0)});
  EXPECT_EQ(p.sets(5), 1) << "0.333 kg over 0.3 kg a set";
  // The same 0.333 kg now falls just short of one set of 0.34 kg.
  p.promotions({p.cond(5, "", 0, "200,300", 0.34, "", 0)});
  EXPECT_EQ(p.sets(5), 0);
  EXPECT_EQ(xb::session().need("skv").recno(), xb::session().need("skv").reccount()) << "the current line is kept";
}

TEST(Promotions, ValidPromotionsForThePartnerAndInformationOnes) {
  Promo p;
  auto row = [](double id, const char* partner, const char* group, const char* type) {
    return std::vector<Value>{N(id), C("p"), C(partner), C(group), C(""), D(2026, 3, 1), D(2026, 3, 31), C(type), C("B1"),
                              C(""), N(0), C(""), N(0), C(""), N(0)};
  };
  p.promotions({row(1, "", "", "B"), row(2, "", "A", "B"), row(3, "P1", "", "B"), row(4, "", "", "I"), row(5, "P2", "", "B")});
  xb::createTableWithRows(p.f.path("partner.dbf"),
                          {field("partner", 'C', 4), field("pskupina", 'C', 10), field("id_obret", 'C', 10)},
                          {{C("P1"), C("A"), C("")}, {C("P3"), C(""), C("")}});
  xb::createTableWithRows(p.f.path("o_typy.dbf"), {field("id_objtyp", 'C', 3), field("rozvozy", 'L', 1)},
                          {{C("B1"), L(false)}});
  // Returns an empty list for a cursor that is not open, and otherwise leaves it at its end, hence
  // the goTop before reading a field.
  auto ids = [](const char* alias) {
    std::vector<int> out;
    xb::Cursor* c = xb::session().cursor(alias);
    if (!c) return out;
    for (c->goTop(); !c->eof(); c->skip()) out.push_back(int(c->get("id_akcia").toDouble()));
    return out;
  };
  Args a{D(2026, 3, 15), C("P1")};
  EXPECT_EQ(p.e.zisti_markakc(a).toDouble(), 3) << "partner-bound first";
  EXPECT_EQ(ids("akcmbonus"), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(ids("akcminfo"), (std::vector<int>{4}));
  xb::Cursor& b = xb::session().need("akcmbonus");
  b.goTop();
  EXPECT_FALSE(b.get("rozvozy").asBool()) << "the order type is not delivered";
  Args none{D(2026, 3, 15), C("P3")};
  EXPECT_EQ(p.e.zisti_markakc(none).toDouble(), 1);
  EXPECT_EQ(ids("akcmbonus"), (std::vector<int>{1})) << "a partner without group drops group-bound promotions";
  // One day after the last valid day, 31 March. The result is 0 but akcmbonus still holds P3's
  // row, so the return value has to be checked before the cursor is read.
  Args late{D(2026, 4, 1), C("P1")};
  EXPECT_EQ(p.e.zisti_markakc(late).toDouble(), 0);
  EXPECT_EQ(ids("akcmbonus"), (std::vector<int>{1})) << "an early answer leaves the cursors of the last call";
}

TEST(Promotions, ListedItemsPresent) {
  Promo p;
  xb::session().createCursor("_aktzpa", {field("skl_cislo", 'C', 6), field("lok", 'L', 1)});
  Args none;
  p.e.zisti_zpstatus(none);
  EXPECT_TRUE(p.e.zp_status) << "an empty list";
  xb::Cursor& z = xb::session().need("_aktzpa");
  z.appendBlank();
  z.replace("skl_cislo", C("100"));
  z.appendBlank();
  z.replace("skl_cislo", C("200"));
  p.line("100", 1);
  p.line("200", 0);
  p.e.zisti_zpstatus(none);
  EXPECT_FALSE(p.e.zp_status) << "a line with quantity 0 does not count";
  // Changes the line of item 200, added last. This works only because zisti_zpstatus leaves the
  // current line of skv where it was.
  xb::session().need("skv").replace("mnozstvo", N(2));
  p.e.zisti_zpstatus(none);
  EXPECT_TRUE(p.e.zp_status);
}

struct Mat {
  const char* name;
  std::vector<std::vector<Value>> lines;  // item, quantity, issued, stock, druh, praca
  const char* status;
};

TEST(Promotions, MaterialStatus) {
  // Work and dira lines are ignored, and with nothing else left the status is blank. For the rest,
  // 5 wanted and 5 issued gives "0"; 2 issued leaves 3 missing, which a stock of 3 covers ("1")
  // and a stock of 2 does not ("5").
  const std::vector<Mat> cases = {
      {"no lines", {}, " "},
      {"only work and DIRA", {{C("1"), N(5), N(0), N(0), C("práca"), L(true)}, {C("2"), N(5), N(0), N(0), C(" dira "), L(false)}}, " "},
      {"all issued", {{C("1"), N(5), N(5), N(0), C("a"), L(false)}}, "0"},
      {"all in stock", {{C("1"), N(5), N(2), N(3), C("a"), L(false)}, {C("2"), N(1), N(1), N(0), C("b"), L(false)}}, "1"},
      {"to order", {{C("1"), N(5), N(2), N(2), C("a"), L(false)}, {C("DIRA"), N(9), N(0), N(0), C("dira"), L(false)}}, "5"},
  };
  for (const Mat& c : cases) {
    // A new firm for each case, since lines would otherwise pile up in skv.
    Promo p;
    for (const auto& l : c.lines)
      p.line(l[0].str(), l[1].toDouble(), {{"vydane", l[2]}, {"stav", l[3]}, {"druh", l[4]}, {"praca", l[5]}});
    Args none;
    p.e.zististavmatobj(none);
    EXPECT_EQ(p.e.cstatusmat, c.status) << c.name;
  }
}

}  // namespace

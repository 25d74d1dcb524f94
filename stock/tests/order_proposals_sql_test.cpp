// The promotion assortment proposed on a server firm: the running promotions
// of the engine's warehouse, the warehouse's stock column checked against the
// catalogue, and the quantity up to the optimum below the minimum.
#include <gtest/gtest.h>

#include "sqldata/tests/sqldata_test_util.h"
#include "stock/skladengine.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/value/date.h"

namespace {

using namespace trav;
using SqlEnv = trav::sqltest::SqlEnvPg;
using xb::Value;
using Args = skladengine::Args;

// Shifts today by whole days and cuts the YYYYMMDD text of dtos into YYYY-MM-DD for the SQL
// literals. Counting from today keeps each promotion running, starting or ending as intended on
// whatever day the test runs.
std::string day(int offset) {
  const std::string d = xb::dtos(xb::today() + offset);
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
}

// Card A has 4, below the minimum of 5, so it is proposed up to the optimum: 20 - 4 = 16. B stands
// exactly at 5 and is listed with 0. C and D are missing from the result because the first and the
// last day of a promotion do not count as running.
TEST(PromotionProposal, RunningPromotionsOfTheWarehouse) {
  SqlEnv t;
  t.run("CREATE TABLE s_akciepov (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, SKLAD varchar(3), DZACAKC smalldatetime, "
        "DKONAKC smalldatetime, SKL_CISLO varchar(6), MINSTAV numeric(10,3), OPTSTAV numeric(10,3))");
  t.run("CREATE TABLE druh_skl (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, SKL_CISLO varchar(6), DRUH varchar(40), BALENIE varchar(5), "
        "DOPL_NAZOV varchar(40), POS_DOD varchar(4), STAV numeric(12,3), STAV01 numeric(10,3))");
  // STAV is left null and only STAV01 is filled, so the 4 and 5 expected below must come from the
  // column picked by csklad "01".
  for (const auto& [card, stock] : std::vector<std::pair<std::string, int>>{{"A", 4}, {"B", 5}, {"C", 0}, {"D", 0}})
    t.run("INSERT INTO druh_skl (SKL_CISLO, DRUH, STAV01) VALUES ('" + card + "', 'Card " + card + "', " +
          std::to_string(stock) + ")");
  auto promo = [&](const char* card, const char* w, int from, int to) {
    t.run(std::string("INSERT INTO s_akciepov (SKLAD, DZACAKC, DKONAKC, SKL_CISLO, MINSTAV, OPTSTAV) VALUES ('") + w + "', '" +
          day(from) + "', '" + day(to) + "', '" + card + "', 5, 20)");
  };
  promo("A", "01", -3, 3);
  promo("B", "01", -3, 3);
  promo("C", "01", 0, 3);   // begins today
  promo("D", "01", -3, 0);  // ends today
  promo("A", "02", -3, 3);  // another warehouse
  t.connectFirm();
  auto e = std::make_shared<skladengine>();
  e->Init();
  e->csklad = "01";
  Args none;
  e->obj_autpovpol(none);
  auto& c = xb::session().need("_pomskv");
  std::vector<std::string> got;
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    got.push_back(xb::alltrim(c.get("skl_cislo").str()) + " " + std::to_string(int(c.get("disstav").toDouble())) + " " +
                  std::to_string(int(c.get("obj_mnozst").toDouble())) + " " + xb::alltrim(c.get("odkial").str()));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"A 4 16 PSP", "B 5 0 PSP"}));
  auto q = t.sentWith("s_akciepov");
  ASSERT_FALSE(q.empty());
  EXPECT_EQ(q.back().params.at(0).value.str(), "01");
}

// With no server there are no promotions to read, yet the cursor must exist and be empty, so that
// code opening it by alias still works.
TEST(PromotionProposal, EmptyOnDbf) {
  xb::RuntimeScope scope;
  auto e = std::make_shared<skladengine>();
  e->Init();
  Args none;
  e->obj_autpovpol(none);
  ASSERT_TRUE(xb::session().used("_pomskv"));
  EXPECT_EQ(xb::session().need("_pomskv").reccount(), 0u);
}

}  // namespace

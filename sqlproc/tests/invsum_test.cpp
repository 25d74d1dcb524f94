// Inventory value per warehouse on the stand-in's PostgreSQL server, with the
// firm database's own inventory procedure s_invent_ncnew; the procedure
// checked against the stock engine's own rebuild of the same movements.
#include <gtest/gtest.h>

#include <algorithm>

#include "sqldata/register.h"
#include "sqlproc/tests/sqlproc_test_util.h"
#include "stock/tests/server_stock.h"
#include "stock/skladengine.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"

namespace trav::sqlproctest {
namespace {

Value D(int y, int m, int d) { return Value::date(xb::julianFromYmd(y, m, d)); }

struct Invsum : ::testing::Test {
  SyncEnv env{"10.1.2.3", "centrala", StandIn::Engine::Postgres};
  std::shared_ptr<s_sqlproc> o;

  void SetUp() override {
    registerSqlData();
    env.server->knownGap("exec ");  // the parser reads no EXEC with positional arguments
    trav::stocktest::serverStockTables(env.fixture, {"01", "02"}, {"skl_dokl", "skl_poh", "skl_pnc", "sklady", "druh_skl"});
    env.run("INSERT INTO dbo.sklady (sklad, lzakazkovy) VALUES ('01', 0), ('02', 0)");
    // Receipts of A at 2 and 3, of B with a key; an issue paired over both
    // layers; an issue of which 1 is unpaired; a return; a transfer of 2 to
    // 02 and one of 1 back from 02; a receipt after the date and an archived
  // one.
    env.run("INSERT INTO dbo.skl_dokl (id_dl, datum, pr_vyd, sklad, csklad, druh_poh, archiv) VALUES "
            "('P1', '2026-03-01', 'P', '01', '', '01', ''), ('P2', '2026-03-02', 'P', '01', '', '01', ''), "
            "('V1', '2026-03-05', 'V', '01', '', '02', ''), ('V2', '2026-03-06', 'V', '01', '', '02', ''), "
            "('V3', '2026-03-07', 'V', '01', '', '02', ''), ('R1', '2026-03-08', 'R', '01', '02', '09', ''), "
            "('R2', '2026-03-09', 'R', '01', '02', '09', ''), "
            "('P3', '2026-04-02', 'P', '01', '', '01', ''), ('PA', '2025-03-01', 'P', '01', '', '01', 'A2025')");
    env.run("INSERT INTO dbo.skl_poh (id_dl, skl_cislo, pr_vyd, mnozstvo, nak_cena, sklad, kluc) VALUES "
            "('P1', 'A', 'P', 10, 2, '01', ''), ('P2', 'A', 'P', 5, 3, '01', ''), ('P2', 'B', 'P', 4, 7, '01', 'XL'), "
            "('V1', 'A', 'V', 12, 2, '01', ''), ('V2', 'B', 'V', 2, 7, '01', 'XL'), ('V3', 'A', 'V', -1, 2.5, '01', ''), "
            "('R1', 'A', 'V', 2, 3, '01', ''), ('R2', 'A', 'V', -1, 3, '01', ''), ('P3', 'A', 'P', 100, 9, '01', ''), ('PA', 'A', 'P', 50, 1, '01', '')");
    env.run("INSERT INTO dbo.skl_pnc (id_dl, skl_cislo, pr_vyd, sklad, csklad, kluc, mnozstvo, nak_cena) VALUES "
            "('V1', 'A', 'V', '01', '', '', 10, 2), ('V1', 'A', 'V', '01', '', '', 2, 3), "
            "('V2', 'B', 'V', '01', '', 'XL', 1, 7), ('R1', 'A', 'V', '01', '02', '', 2, 3)");
    env.run("INSERT INTO dbo.druh_skl (skl_cislo, praca, p_ci, p_cdi, p_cii, p_cdii, p_ciii, p_cdiii) VALUES "
            "('A', 0, 4, 5, 6, 7, 8, 9), ('B', 0, 10, 12, 0, 0, 0, 0), ('S', 1, 100, 100, 100, 100, 100, 100)");
    o = env.object();
    env.server->clearSent();
  }

  // The engine's inventory rows: card|warehouse|key|quantity|price|date.
  std::vector<std::string> stavy() {
    auto e = std::make_shared<skladengine>();
    e->Init();
    e->ddatinv = D(2026, 3, 31);
    skladengine::Args none;
    e->invent_ncnew(none);
    std::vector<std::string> out;
    xb::Cursor& c = xb::session().need("stavy");
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      out.push_back(xb::alltrim(c.get("skl_cislo").str()) + "|" + xb::alltrim(c.get("sklad").str()) + "|" +
                    xb::alltrim(c.get("kluc").str()) + "|" + xb::alltrim(xb::str(c.get("mnozstvo").toDouble(), 10, 3)) +
                    "|" + xb::alltrim(xb::str(c.get("nak_cena").toDouble(), 10, 3)) + "|" + xb::dtos(c.get("datum").julian()));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(Invsum, LayerGivesWhatTheLocalRebuildGives) {
  xb::vars().declarePublic("s_ako").value = Value::number(2);
  // a firm database without the procedure: the driver's error on demand
  env.server->fault(R"(^EXEC\s+dbo\.s_invent_nc)", [](const std::smatch&, std::vector<Param>&) {
    return Outcome::failure("procedure missing", "42000", 2812);
  });
  const std::vector<std::string> local = stavy();
  // A: the layer at 2 issued whole, 1 left at 3 after the issue and the
  // transfer, the return at its own price, the transfer received into 02
  // at its layer's price and 1 moved back at 0; B: 1 paired and 1 unpaired
  // at the row's price.
  EXPECT_EQ(local, (std::vector<std::string>{"A|01||1.000|0.000|20260309", "A|01||1.000|2.500|20260307",
                                             "A|01||1.000|3.000|20260302", "A|02||-1.000|0.000|20260309",
                                             "A|02||2.000|3.000|20260308", "B|01|XL|2.000|7.000|20260302"}))
      << ::testing::PrintToString(local);

  // The firm's procedure: the same database through a stand-in without the
  // fault.
  StandIn firm(env.dir.str("firma.db"), StandIn::Engine::Postgres);
  firm.knownGap("exec ");  // the parser reads no EXEC with positional arguments
  env.app->sqlhndl = xb::odbc::attach(firm.connect());
  env.app->sqlhndl2 = xb::odbc::attach(firm.connect());
  EXPECT_EQ(stavy(), local);
  EXPECT_EQ(sqltest::sentWith(firm, "s_invent_ncnew").size(), 1u);
  // The rows came from the procedure, not from a fallback to the rebuild.
  EXPECT_EQ(sqltest::sentWith(firm, "FROM #invent").size(), 1u);
  EXPECT_TRUE(sqltest::sentWith(firm, "from skl_dokl").empty());

  // One card only.
  auto e = std::make_shared<skladengine>();
  e->Init();
  e->ddatinv = D(2026, 3, 31);
  skladengine::Args b{Value::character("B")};
  e->invent_ncnew(b);
  xb::Cursor& c = xb::session().need("stavy");
  ASSERT_EQ(c.reccount(), 1u);
  c.go(1);
  EXPECT_EQ(xb::alltrim(c.get("skl_cislo").str()), "B");
  EXPECT_DOUBLE_EQ(c.get("mnozstvo").toDouble(), 2);
}

TEST_F(Invsum, ValuePerWarehouseWithThePriceLevelsOfGoods) {
  EXPECT_FALSE(o->sql_s_invsum(Value::character("20260331")));
  EXPECT_TRUE(env.server->sent().empty());

  env.run("INSERT INTO dbo.skl_dokl (id_dl, datum, pr_vyd, sklad, csklad, druh_poh, archiv) VALUES "
          "('PS', '2026-03-03', 'P', '02', '', '01', '')");
  env.run("INSERT INTO dbo.skl_poh (id_dl, skl_cislo, pr_vyd, mnozstvo, nak_cena, sklad, kluc) VALUES "
          "('PS', 'S', 'P', 3, 50, '02', '')");
  ASSERT_TRUE(o->sql_s_invsum(D(2026, 3, 31))) << o->popis_chyby;
  auto calls = env.sentWith("EXEC dbo.s_invent_ncnew");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].params.size(), 2u);
  EXPECT_EQ(calls[0].params[0].value.str(), "");
  EXPECT_EQ(calls[0].params[1].value.str(), "20260331");
  std::vector<std::string> got;
  xb::Cursor& c = xb::session().need("sumsklad");
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    std::string line = xb::alltrim(c.get("sklad").str());
    for (const char* f : {"nak_cena", "p_ci", "p_cdi", "p_cii", "p_cdii", "p_ciii", "p_cdiii"})
      line += "|" + xb::alltrim(xb::str(c.get(f).toDouble(), 12, 2));
    got.push_back(line);
  }
  // 01: A 1 at 2.5, 1 at 3 and 1 at 0, B 2 at 7; 02: A 2 at 3 and -1 at 0;
  // the service card S in 02 is left out.
  EXPECT_EQ(got, (std::vector<std::string>{"01|19.50|32.00|39.00|18.00|21.00|24.00|27.00",
                                           "02|6.00|4.00|5.00|6.00|7.00|8.00|9.00"}));
  // The procedure's table does not outlive the batch.
  EXPECT_LT(xb::odbc::exec(int(env.app->sqlhndl), "SELECT COUNT(*) FROM #invent"), 0);

  // the procedure failing: the driver's error on demand
  env.server->fault(R"(^EXEC\s+dbo\.s_invent_ncnew\s)", [](const std::smatch&, std::vector<Param>&) {
    return Outcome::failure("procedure failed", "42000", 50000);
  });
  EXPECT_FALSE(o->sql_s_invsum(D(2026, 3, 31)));
  EXPECT_FALSE(o->popis_chyby.empty());
}

}  // namespace
}  // namespace trav::sqlproctest

// The stock recount on the stand-in: the movement rule, the three scopes, the
// recount's transaction and lock, and the stock of one card in one warehouse.
#include <gtest/gtest.h>

#include "sqlproc/tests/sqlproc_test_util.h"
#include "xbase/data/session.h"

namespace trav::sqlproctest {
namespace {

struct Stav : ::testing::Test {
  SyncEnv env;
  std::shared_ptr<s_sqlproc> o;

  void SetUp() override {
    env.tables();
    env.run("INSERT INTO dbo.sklady (sklad) VALUES ('01'), ('02'), ('03'), ('0]1')");
    for (const char* c : {"A", "B", "W", "N"})
      env.run(std::string("INSERT INTO dbo.druh_skl (skl_cislo, praca, stav, stav01, stav02) VALUES ('") + c + "', " +
              (std::string(c) == "W" ? "1" : "0") + ", 99, 99, 99)");
    doc("D1", "P", "01", "", "");
    row("D1", "A", 10, "P");
    doc("D2", "R", "01", "02", "");  // a transfer of 5 from 01 to 02
    row("D2", "A", 5, "V");
    row("D2", "A", 5, "P", "02");
    doc("D3", "R", "01", "02", "");  // -2: back from 02 to 01
    row("D3", "A", -2, "V");
    row("D3", "A", -2, "P", "02");
    doc("D4", "V", "01", "", "");  // the row names 02, the header 01
    row("D4", "A", 1, "V", "02");
    doc("D5", "P", "01", "", "A");  // archived
    row("D5", "A", 100, "P");
    doc("D6", "P", "01", "", "");
    row("D6", "W", 7, "P");
    doc("D7", "P", "02", "", "");
    row("D7", "B", 3, "P");
    o = env.object();
    env.server->clearSent();
  }
  void doc(const char* id, const char* kind, const char* w, const char* to, const char* archiv) {
    env.run(std::string("INSERT INTO dbo.skl_dokl (id_dl, pr_vyd, sklad, csklad, archiv) VALUES ('") + id + "', '" + kind + "', '" + w +
            "', '" + to + "', '" + archiv + "')");
  }
  void row(const char* id, const char* card, double qty, const char* kind, const char* w = "01") {
    env.run(std::string("INSERT INTO dbo.skl_poh (id_dl, skl_cislo, mnozstvo, pr_vyd, sklad) VALUES ('") + id + "', '" + card + "', " +
            std::to_string(qty) + ", '" + kind + "', '" + w + "')");
  }
  std::string card(const char* c) {
    return env.one(std::string("SELECT stav, stav01, stav02 FROM druh_skl WHERE skl_cislo = '") + c + "'");
  }
};

TEST_F(Stav, MovementRuleOverAllCards) {
  ASSERT_TRUE(o->sql_aktstav());
  // A: +10 received, 5 moved to 02, 2 moved back, 1 issued in 01; the
  // archived receipt counts nowhere
  EXPECT_EQ(card("A"), "9|6|3");
  EXPECT_EQ(card("B"), "3|0|3");
  EXPECT_EQ(card("W"), "0|0|0") << "a work card carries no stock";
  EXPECT_EQ(card("N"), "0|0|0") << "a card without rows ends with 0";
  EXPECT_EQ(env.applocks(), 1);
  EXPECT_EQ(env.releases(), 1);
  auto locked = env.sentWith("sp_getapplock");
  ASSERT_EQ(locked.size(), 1u);
  EXPECT_EQ(locked[0].params.at(1).value.str(), "s_sqlproc.sql_aktstav");
  // only the columns the card table has; the odd code never shapes a statement
  EXPECT_TRUE(env.sentWith("stav03").empty());
  EXPECT_TRUE(env.sentWith("0]]1").empty());
  EXPECT_FALSE(env.sentWith("[stav02]").empty());
  EXPECT_TRUE(env.shownOf("MESSAGEBOX").empty());
  EXPECT_EQ(env.shown->waiting, "") << "the working notice is cleared";
}

TEST_F(Stav, ScopesOfDocumentCardAndAll) {
  // the document's cards only, its key bound
  ASSERT_TRUE(o->sql_aktstav(Value(), Value::character("D7")));
  EXPECT_EQ(card("B"), "3|0|3");
  EXPECT_EQ(card("A"), "99|99|99");
  auto keyed = env.sentWith("id_dl = ?");
  ASSERT_FALSE(keyed.empty());
  EXPECT_EQ(keyed[0].params.at(0).value.str(), "D7");
  // a document key wins over a card
  ASSERT_TRUE(o->sql_aktstav(Value::character("A"), Value::character("D6")));
  EXPECT_EQ(card("A"), "99|99|99");
  EXPECT_EQ(card("W"), "0|0|0");
  // the card alone
  ASSERT_TRUE(o->sql_aktstav(Value::character("A")));
  EXPECT_EQ(card("A"), "9|6|3");
  EXPECT_EQ(card("N"), "99|99|99");
}

TEST_F(Stav, FailurePartWayKeepsThePreviousValues) {
  bool fail = true;
  env.server->fault(R"(SET d\.\[stav02\])", [&](const std::smatch&, std::vector<Param>&) {
    return fail ? std::optional<Outcome>(Outcome::failure("deadlock", "40001", 1205)) : std::nullopt;
  });
  EXPECT_FALSE(o->sql_aktstav());
  // the zeroing before the failed statement was rolled back
  EXPECT_EQ(card("A"), "99|99|99");
  EXPECT_EQ(card("W"), "99|99|99");
  EXPECT_TRUE(env.shownOf("MESSAGEBOX").empty());
  EXPECT_EQ(env.shown->waiting, "");
  // the connection commits by itself again
  EXPECT_EQ(xb::odbc::getProp(int(env.app->sqlhndl), "Transactions"), 1);
  EXPECT_EQ(env.releases(), env.applocks()) << "the lock is given back after a failure too";
  fail = false;
  EXPECT_TRUE(o->sql_aktstav(Value::character("B")));
  EXPECT_EQ(card("B"), "3|0|3");
}

TEST_F(Stav, ACallersOpenTransactionDecides) {
  const int h = int(env.app->sqlhndl);
  ASSERT_EQ(xb::odbc::setProp(h, "Transactions", 2), 1);
  ASSERT_TRUE(o->sql_aktstav(Value::character("A")));
  EXPECT_EQ(xb::odbc::getProp(h, "Transactions"), 2) << "the caller's mode stays";
  ASSERT_EQ(xb::odbc::rollback(h), 1);
  ASSERT_EQ(xb::odbc::setProp(h, "Transactions", 1), 1);
  EXPECT_EQ(card("A"), "99|99|99") << "undone with the caller's work";
}

TEST_F(Stav, RefusedLockRecountsNothing) {
  // another session is recounting: it holds the lock on the server
  auto other = env.server->connect();
  std::vector<Param> held = {{"lnlock", Value::integer(0), true, false},
                             {"resource", Value::character("s_sqlproc.sql_aktstav")},
                             {"mode", Value::character("Exclusive")},
                             {"owner", Value::character("Session")},
                             {"timeout", Value::integer(0)}};
  ASSERT_TRUE(other->execute("{? = call sp_getapplock(?, ?, ?, ?)}", held).ok);
  ASSERT_EQ(held[0].value.toDouble(), 0);
  // the recount's wait shortened so that the test need not sit out its minute
  env.server->fault(R"(sp_getapplock)", [](const std::smatch&, std::vector<Param>& p) -> std::optional<Outcome> {
    if (p.size() > 4) p[4].value = Value::integer(50);
    return std::nullopt;
  });
  EXPECT_FALSE(o->sql_aktstav());
  for (const auto& x : env.server->sent()) EXPECT_EQ(x.sql.find("druh_skl"), std::string::npos) << x.sql;
  EXPECT_EQ(card("A"), "99|99|99");
}

TEST_F(Stav, StockOfOneCardInOneWarehouse) {
  EXPECT_EQ(o->sql_aktstav_sklcis(Value::character("A"), Value::character("01")).toDouble(), 6);
  EXPECT_EQ(o->sql_aktstav_sklcis(Value::character("A"), Value::character("02")).toDouble(), 3);
  EXPECT_TRUE(xb::session().used("Odpoved_sql"));
  EXPECT_EQ(xb::session().need("Odpoved_sql").reccount(), 1u);
  EXPECT_FALSE(xb::session().need("Odpoved_sql").readOnly()) << "a writable cursor";
  // the count does not look at the kind of card
  EXPECT_EQ(o->sql_aktstav_sklcis(Value::character("W"), Value::character("01")).toDouble(), 7);
  Value none = o->sql_aktstav_sklcis(Value::character("N"), Value::character("01"));
  EXPECT_TRUE(none.isNumeric());
  EXPECT_EQ(none.toDouble(), 0);
  EXPECT_EQ(xb::session().need("Odpoved_sql").reccount(), 0u);
  EXPECT_TRUE(env.shownOf("MESSAGEBOX").empty());

  env.server->clearSent();
  Value bad = o->sql_aktstav_sklcis(Value::character("A"), Value::number(1));
  EXPECT_EQ(bad.kind(), xb::Kind::Logical);
  EXPECT_FALSE(bad.asBool());
  ASSERT_EQ(env.shownOf("MESSAGEBOX").size(), 1u);
  EXPECT_EQ(env.shownOf("MESSAGEBOX")[0].text, "Chyba pri nacitani skladu...");
  EXPECT_TRUE(env.server->sent().empty());

  // the query timing out: the driver's error on demand
  env.server->fault(R"(SKL_CISLO, SUM)", [](const std::smatch&, std::vector<Param>&) { return Outcome::failure("timeout", "HYT00"); });
  Value failed = o->sql_aktstav_sklcis(Value::character("A"), Value::character("01"));
  EXPECT_EQ(failed.kind(), xb::Kind::Logical);
  EXPECT_FALSE(failed.asBool());
  EXPECT_EQ(env.shownOf("MESSAGEBOX").size(), 1u) << "a failed query shows nothing";
}

}  // namespace
}  // namespace trav::sqlproctest

// Turnover sums and database upkeep on the stand-in: the turnover procedure
// of the firm's database over documents of the test; the databases and their
// recovery models are the server's, the failed step of the upkeep a fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "sqlproc/tests/sqlproc_test_util.h"
#include "xbase/data/session.h"

namespace trav::sqlproctest {
namespace {

struct Obraty : ::testing::Test {
  SyncEnv env;
  std::shared_ptr<s_sqlproc> o;
  std::vector<std::vector<Param>> calls;  // parameters of each procedure call
  bool procFails = false;

  void SetUp() override {
    env.run("CREATE TABLE dbo.druh_skl (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, skl_cislo VARCHAR(6), objcis VARCHAR(20), "
            "druh VARCHAR(40), dopl_nazov VARCHAR(40), skupina VARCHAR(5), jkpov VARCHAR(14), mer_jed VARCHAR(3), "
            "pos_dod VARCHAR(4), pos_prijem DATE, kp VARCHAR(10), location VARCHAR(20), dan NUMERIC(5,2), "
            "praca BIT, vlvyrobok BIT, pos_ncena NUMERIC(12,3), prie_ncena NUMERIC(12,3), kalk_cena NUMERIC(12,3), "
            "nievykon BIT, koefobj NUMERIC(10,3), mzda NUMERIC(12,3), koefmj2 NUMERIC(10,4), mer_jed2 VARCHAR(3), "
            "vaha NUMERIC(10,3), balenie NUMERIC(10,3))");
    env.run("CREATE TABLE dbo.partner (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, partner VARCHAR(4), pskupina VARCHAR(5), "
            "region VARCHAR(5), id_obret INT, id_obz INT, nazov VARCHAR(40), citlac VARCHAR(10), id_kat INT)");
    env.run("INSERT INTO dbo.druh_skl (skl_cislo, druh, mer_jed, koefmj2, vaha) VALUES ('A', 'Card A', 'ks', 2, 0.5)");
    env.run("INSERT INTO dbo.partner (partner, pskupina, region) VALUES ('P1', 'G', 'BA')");
    // The documents the turnover procedure sums: in January 2026 a sale, a
    // transfer of a card the firm has no longer, a receipt and an issue of
    // kind 17; one sale in every month of 2024 beside a transfer and a receipt.
    env.run("CREATE TABLE dbo.skl_dokl (" + columnsSql("skl_dokl", stlpce::hlavicka) + ")");
    env.run("CREATE TABLE dbo.skl_poh (" + columnsSql("skl_poh", stlpce::polozka) + ")");
    auto doc = [&](const std::string& id, const char* dir, const char* kind, const char* partner, const std::string& day, const char* card,
                   double qty, double price) {
      env.run("INSERT INTO dbo.skl_dokl (id_dl, pr_vyd, druh_poh, partner, datum, sklad, archiv) VALUES ('" + id + "', '" + dir + "', '" +
              kind + "', '" + partner + "', '" + day + "', '01', '')");
      env.run("INSERT INTO dbo.skl_poh (id_dl, skl_cislo, pr_vyd, mnozstvo, pr_cena, nak_cena) VALUES ('" + id + "', '" + card + "', '" +
              dir + "', " + std::to_string(qty) + ", " + std::to_string(price) + ", 1)");
    };
    doc("J1", "V", "02", "P1", "2026-01-05", "A", 4, 10);
    doc("J2", "V", "09", "P9", "2026-01-06", "X", 3, 10);
    doc("J3", "P", "01", "P1", "2026-01-07", "A", 6, 0);
    doc("J4", "V", "17", "P1", "2026-01-08", "A", 1, 0);
    for (int m = 1; m <= 12; ++m) doc("Y" + std::to_string(m), "V", "02", "P1", "2024-" + std::string(m < 10 ? "0" : "") + std::to_string(m) + "-15", "A", 1, 5);
    doc("YR", "V", "09", "P1", "2024-03-16", "A", 1, 5);
    doc("YP", "P", "01", "P1", "2024-03-17", "A", 9, 0);
    // The parser has no positional arguments of EXEC beyond the first.
    env.server->knownGap("EXEC dbo.s_sumdr");
    // Each call of the turnover procedure is noted; it fails when told.
    env.server->fault(R"(^EXEC dbo\.s_sumdr(_bezk)? \?, \?, \?$)", [this](const std::smatch&, std::vector<Param>& p) -> std::optional<Outcome> {
      calls.push_back(p);
      if (procFails) return Outcome::failure("procedure failed");
      return std::nullopt;
    });
    o = env.object();
    env.server->clearSent();
  }
  std::vector<xb::Row> cursorRows(const std::string& alias) {
    std::vector<xb::Row> out;
    xb::Cursor& c = xb::session().need(alias);
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      out.push_back(c.scatterRow());
    }
    return out;
  }
};

Value D(int y, int m, int d) { return Value::date(xb::julianFromYmd(y, m, d)); }

TEST_F(Obraty, SumdrCutsTheEndDateAndTheFlagAndJoinsCards) {
  EXPECT_FALSE(o->sql_s_sumdr(Value::character("x"), D(2026, 1, 31), Value::number(0)));
  EXPECT_FALSE(o->sql_s_sumdr(D(2026, 1, 1), D(2026, 1, 31), Value::character("1")));
  EXPECT_TRUE(env.server->sent().empty());

  ASSERT_TRUE(o->sql_s_sumdr(D(2026, 1, 1), D(2080, 5, 1), Value::number(5))) << o->popis_chyby;
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0][1].value.julian(), xb::julianFromYmd(2078, 12, 31));
  EXPECT_EQ(calls[0][2].value.toDouble(), 0);
  EXPECT_EQ(env.sentWith("s_sumdr_bezk").size(), 1u);
  auto rows = cursorRows("s_sumdrc");
  ASSERT_EQ(rows.size(), 4u);  // the row without a card stays
  double hm = 0, mj2 = 0;
  for (const auto& r : rows) {
    if (xb::alltrim(r.find("skl_cislo")->str()) != "A" || xb::alltrim(r.find("druh_poh")->str()) != "02") continue;
    hm = r.find("vydajhm")->toDouble();
    mj2 = r.find("vydajmj2")->toDouble();
    EXPECT_EQ(xb::alltrim(r.find("region")->str()), "BA");
  }
  EXPECT_DOUBLE_EQ(hm, 2);
  EXPECT_DOUBLE_EQ(mj2, 8);

  o->s_ako = 2;
  ASSERT_TRUE(o->sql_s_sumdr(D(2026, 1, 1), D(2026, 1, 31), Value::number(1)));
  EXPECT_EQ(calls.back()[2].value.toDouble(), 1);
  EXPECT_EQ(calls.back()[1].value.julian(), xb::julianFromYmd(2026, 1, 31));
}

TEST_F(Obraty, YearSumsTwelveMonthsAndRefusesAYearThatIsNoText) {
  EXPECT_FALSE(o->sql_csumrocny(Value::number(2024), Value::character("V"), Value::character("_rok")));
  EXPECT_TRUE(env.server->sent().empty());
  EXPECT_TRUE(env.shownOf("MESSAGEBOX").empty());

  ASSERT_TRUE(o->sql_csumrocny(Value::character("2024"), Value::character("V"), Value::character("_rok")))
      << o->popis_chyby;
  ASSERT_EQ(calls.size(), 12u);
  EXPECT_EQ(calls[1][0].value.julian(), xb::julianFromYmd(2024, 2, 1));
  EXPECT_EQ(calls[1][1].value.julian(), xb::julianFromYmd(2024, 2, 29));
  EXPECT_EQ(calls[11][1].value.julian(), xb::julianFromYmd(2024, 12, 31));
  auto rows = cursorRows("_rok");
  ASSERT_EQ(rows.size(), 12u);  // one sales issue a month; the transfer and the receipt left out
  std::set<int> months;
  for (const auto& r : rows) months.insert(int(r.find("mesiac")->toDouble()));
  EXPECT_EQ(months.size(), 12u);

  procFails = true;
  EXPECT_FALSE(o->sql_csumrocny(Value::character("2024"), Value::character("P"), Value::character("_rok")));
  ASSERT_FALSE(env.shownOf("MESSAGEBOX").empty());
  EXPECT_EQ(env.shownOf("MESSAGEBOX").back().text, "Chyba pri spusteni prikazu v s_sqlproc");
}

// The upkeep batch runs on the stand-in as the server runs it: the simple
// recovery model for the shrink, a cursor over the database's tables
// rebuilding each one's indexes, the model set back on every way out. A
// table another workstation holds makes the rebuild fail past the
// session's lock timeout: the batch catches it, answers it and still sets
// the model back.
TEST_F(Obraty, UpkeepSetsTheRecoveryModelBackAfterAFailedStep) {
  env.server->knownGap("DBCC");
  env.server->knownGap("ALTER DATABASE");  // the parser's grammar lacks it
  env.server->knownGap("BEGIN TRY");       // nor TRY blocks and cursors
  env.server->knownGap("DECLARE @chyba");
  auto model = [&] {
    EXPECT_GE(xb::odbc::exec(env.fixture, "SELECT recovery_model_desc FROM sys.databases WHERE name = N'firma'", "m"), 1);
    const xb::odbc::ResultSet* rs = xb::odbc::result("m");
    return rs && rs->rows.size() == 1 ? xb::alltrim(rs->rows[0][0].str()) : std::string("?");
  };
  env.run("ALTER DATABASE [firma] SET RECOVERY FULL");
  env.server->clearSent();
  o->udrzba_mdf(Value::number(5));
  o->udrzba_mdf(Value::character("a_name_longer_than_20"));
  EXPECT_TRUE(env.server->sent().empty());

  // every table's indexes are rebuilt, the model is FULL again, nothing is told
  o->udrzba_mdf(Value::character("firma"));
  EXPECT_TRUE(env.shownOf("MESSAGEBOX").empty()) << env.shownOf("MESSAGEBOX").back().text;
  EXPECT_EQ(model(), "FULL");
  EXPECT_FALSE(env.sentWith("ALTER DATABASE [firma] SET RECOVERY SIMPLE").empty());
  EXPECT_FALSE(env.sentWith("FETCH NEXT FROM tabulky INTO @t").empty());

  // another workstation holds the partner table: the rebuild of its indexes
  // waits past the lock timeout, is caught, and the model is set back
  ASSERT_GE(xb::odbc::exec(int(o->sqlhndl()), "SET LOCK_TIMEOUT 300"), 1);
  ASSERT_EQ(xb::odbc::setProp(env.fixture, "Transactions", 2), 1);
  env.run("UPDATE dbo.partner SET nazov = 'iny' WHERE partner = 'P1'");
  o->udrzba_mdf(Value::character("firma"));
  ASSERT_EQ(xb::odbc::rollback(env.fixture), 1);
  xb::odbc::setProp(env.fixture, "Transactions", 1);
  ASSERT_FALSE(env.shownOf("MESSAGEBOX").empty());
  EXPECT_EQ(env.shownOf("MESSAGEBOX").back().text, "Chyba pri vykonani prikazu na udrzbu databazy...");
  EXPECT_EQ(model(), "FULL") << "set back after the failed step";

  // a database in the simple model is left in it
  env.run("ALTER DATABASE [firma] SET RECOVERY SIMPLE");
  env.server->clearSent();
  o->udrzba_mdf(Value::character("firma"));
  EXPECT_EQ(model(), "SIMPLE");
  EXPECT_TRUE(env.sentWith("SET RECOVERY FULL").empty());
  // a database the server does not list gets no batch
  env.server->clearSent();
  o->udrzba_mdf(Value::character("nikde"));
  EXPECT_TRUE(env.sentWith("SHRINKDATABASE").empty());
}

TEST_F(Obraty, SalesTurnoverKindsFollowTheSetting) {
  struct Case {
    double obrpre;
    std::vector<std::string> kinds;
  };
  for (const Case& c : {Case{2, {"02"}}, Case{3, {"02", "17"}}}) {
    xb::vars().declarePublic("s_obrpre").value = Value::number(c.obrpre);
    ASSERT_TRUE(o->sql_s_obropol(D(2026, 1, 1), D(2026, 1, 31))) << o->popis_chyby;
    EXPECT_EQ(calls.back()[2].value.toDouble(), 1);
    std::vector<std::string> got;
    for (const auto& r : cursorRows("__s_sumvdsk")) got.push_back(xb::alltrim(r.find("druh_poh")->str()));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.kinds) << c.obrpre;
  }
  auto rows = cursorRows("__s_sumvdsk");
  for (const auto& r : rows)
    if (xb::alltrim(r.find("druh_poh")->str()) == "02") {
      EXPECT_DOUBLE_EQ(r.find("hodnota")->toDouble(), 40);
      EXPECT_DOUBLE_EQ(r.find("vydajhm")->toDouble(), 4);
    }
}

TEST_F(Obraty, TurnoverPerWarehouseWithTransfersAsIssueAndReceipt) {
  env.run("CREATE TABLE dbo.sklady (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, sklad VARCHAR(3), nazov VARCHAR(30))");
  env.run("CREATE TABLE dbo.skl_kfg (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, c_poh CHAR(2), pr_vyd CHAR(1), pohyb VARCHAR(30))");
  env.run("INSERT INTO dbo.sklady (sklad, nazov) VALUES ('01', 'Hlavny'), ('02', 'Predajna')");
  env.run("INSERT INTO dbo.skl_kfg (c_poh, pr_vyd, pohyb) VALUES ('01', 'P', 'Nakupy'), ('02', 'V', 'Predaj'), ('09', 'V', 'Prevod')");
  env.run("INSERT INTO dbo.skl_dokl (id_dl, pr_vyd, sklad, csklad, druh_poh, datum, nak_cena) VALUES "
          "('P1', 'P', '01', '', '01', '2026-03-02', 100), ('V1', 'V', '01', '', '02', '2026-03-03', 30), "
          "('R1', 'R', '01', '02', '09', '2026-03-04', 50), ('OLD', 'P', '01', '', '01', '2026-01-04', 7)");
  auto table = [&] {
    std::vector<std::string> out;
    xb::Cursor& c = xb::session().need("cobrpoh");
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      auto n = [&](const char* f) { Value v = c.get(f); return v.isNull() ? std::string("null") : xb::alltrim(xb::str(v.toDouble(), 10, 0)); };
      out.push_back(xb::alltrim(c.get("sklad").str()) + "|" + xb::alltrim(c.get("druh_poh").str()) + "|" +
                    xb::alltrim(c.get("pr_vyd").str()) + "|" + n("prijem") + "|" + n("vydaj") + "|" +
                    xb::alltrim(c.get("obrnazov").str()));
    }
    return out;
  };
  ASSERT_TRUE(o->sql_s_obrsum_tlac(D(2026, 3, 1), D(2026, 3, 31))) << o->popis_chyby;
  EXPECT_EQ(table(), (std::vector<std::string>{"01|01|P|100|0|Nakupy", "01|02|V|0|30|Predaj", "01|09|V|null|50|Prevod",
                                               "02|09|P|50|null|"}));
  ASSERT_TRUE(o->sql_s_obrsum_tlac(D(2026, 3, 1), D(2026, 3, 31), Value::logical(true)));
  EXPECT_EQ(table(), (std::vector<std::string>{"01|01|P|100|0|Nakupy", "01|02|V|0|30|Predaj"}));
}

}  // namespace
}  // namespace trav::sqlproctest

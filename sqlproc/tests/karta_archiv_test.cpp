// The card history across archive databases on the stand-in: the archive
// databases attached under their names, their list answered from the
// catalogue by a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "frame/register.h"
#include "sqlproc/tests/sqlproc_test_util.h"
#include "xbase/odbc/testing/firm_table.h"
#include "xbase/data/session.h"

namespace trav::sqlproctest {
namespace {

// Runs sql_s_vyberkartu against a main database and six attached databases and reads what it
// leaves in the cursor spoh. The fixture gives each database the same two tables and one receipt
// of card A, so each database that is read adds one row and the archiv column tells which one it
// came from. The tests then check which databases a call covers and how a transfer document is
// split into rows.
const char* const kDbs[] = {"firma_S10", "firma_S11", "firma_S23", "firma_S24", "firma_S26", "firma_STATISTIKA"};

struct Archiv : ::testing::Test {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"archiv"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::unique_ptr<StandIn> server;
  std::shared_ptr<startapp> app = std::make_shared<startapp>();
  int handle = 0, fixture = 0;
  std::shared_ptr<s_sqlproc> o;

  void SetUp() override {
    xb::setPresenter(shown);
    // Pinned so that nothing that reads the runtime's clock depends on the day of the run.
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 12, 27), 10 * 3600 * 1000LL));
    registerFrame();
    registerSqlproc();
    server = std::make_unique<StandIn>(dir.str("firma.db"), StandIn::Engine::Postgres);
    // Each name has to be attached before the loop below creates tables under its prefix.
    for (const char* d : kDbs) server->addDatabase(d, dir.str(std::string(d) + ".db"));
    handle = xb::odbc::attach(server->connect());
    fixture = xb::odbc::attach(server->connect());
    xb::vars().declarePublic("oapp").value = Value::object(app);
    app->lsql = true;
    app->sqlhndl = handle;
    app->sqlhndl2 = handle;
    std::vector<std::string> pres = {"dbo."};
    for (const char* d : kDbs) pres.push_back(xb::odbc::bracket(d) + ".dbo.");
    int n = 0;
    for (const auto& pre : pres) {
      run("CREATE TABLE " + pre + "skl_dokl (id_dl VARCHAR(14), pr_vyd CHAR(1), sklad VARCHAR(3), csklad VARCHAR(3), "
          "datum SMALLDATETIME, dod_list VARCHAR(10), faktura VARCHAR(24), partner VARCHAR(4), stredisko VARCHAR(3), "
          "druh_poh CHAR(2), zakazka VARCHAR(10), archiv VARCHAR(10), " + xb::odbc::testing::kFirmKeyColumns + ")");
      run("CREATE TABLE " + pre + "skl_poh (id_dl VARCHAR(14), skl_cislo VARCHAR(6), mnozstvo NUMERIC(12,3), "
          "nak_cena NUMERIC(12,3), pr_cena NUMERIC(12,3), pr_cenadph NUMERIC(12,3), pr_vyd CHAR(1), dan NUMERIC(5,2), "
          "kluc VARCHAR(20), nak_cenad NUMERIC(12,4), " + xb::odbc::testing::kFirmKeyColumns + ")");
      // The counter moves on here, before the date is built: the main database gets D0 dated
      // 2020-01-02, the last one D6 dated 2020-01-08. The modulo keeps the day to one digit.
      const std::string id = "D" + std::to_string(n++);
      run("INSERT INTO " + pre + "skl_dokl (id_dl, pr_vyd, sklad, datum, druh_poh, archiv) VALUES ('" + id +
          "', 'P', '01', '2020-01-0" + std::to_string(n % 9 + 1) + "', '01', '" + (pre == "dbo." ? "" : "A") + "')");
      run("INSERT INTO " + pre + "skl_poh (id_dl, skl_cislo, mnozstvo, pr_vyd) VALUES ('" + id + "', 'A', 1, 'P')");
    }
    o = std::dynamic_pointer_cast<s_sqlproc>(xb::createObject("s_sqlproc"));
  }
  void run(const std::string& sql) {
    // A refused statement marks the test as failed but does not stop it, so later mismatches may
    // only follow from this one.
    if (xb::odbc::exec(fixture, sql) < 0) ADD_FAILURE() << "refused: " << sql;
  }
  // A multiset keeps duplicates, so a database read twice shows up as a repeated number instead of
  // vanishing.
  std::multiset<int> archives() {
    std::multiset<int> out;
    xb::Cursor& c = xb::session().need("spoh");
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      out.insert(int(c.get("archiv").toDouble()));
    }
    return out;
  }
};

TEST_F(Archiv, YearsOfTheSpanOrOfTheCallersList) {
  ASSERT_TRUE(o->sql_s_vyberkartu(Value::character("A"), Value::logical(true))) << o->popis_chyby;
  // 0 is the row of the main database. firma_S10 and firma_STATISTIKA are attached and hold card A
  // too, yet must not be read.
  EXPECT_EQ(archives(), (std::multiset<int>{0, 11, 23, 24, 26}));
  ASSERT_TRUE(o->sql_s_vyberkartu(Value::character("A"), Value::logical(true), Value::character("23,24")));
  EXPECT_EQ(archives(), (std::multiset<int>{0, 23, 24}));
  ASSERT_TRUE(o->sql_s_vyberkartu(Value::character("A"), Value::logical(false)));
  EXPECT_EQ(archives(), (std::multiset<int>{0}));
  // A list longer than 50 characters is refused.
  xb::vars().declarePublic("s_rokobr").value = Value::number(30);
  // The same call succeeded at the top of the test; only s_rokobr differs, so the refusal comes
  // from that setting.
  EXPECT_FALSE(o->sql_s_vyberkartu(Value::character("A"), Value::logical(true)));
}

TEST_F(Archiv, TransferListedAsIssueAndReceipt) {
  run("INSERT INTO dbo.skl_dokl (id_dl, pr_vyd, sklad, csklad, datum, druh_poh, archiv) VALUES ('T1', 'R', '01', '02', '2026-05-01', '09', '')");
  run("INSERT INTO dbo.skl_poh (id_dl, skl_cislo, mnozstvo, pr_vyd) VALUES ('T1', 'A', 3, 'V'), ('T1', 'A', 3, 'P')");
  ASSERT_TRUE(o->sql_s_vyberkartu(Value::character("A"), Value::logical(false)));
  xb::Cursor& c = xb::session().need("spoh");
  std::vector<std::string> got;
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    // The fixture's own receipt D0 is also a row of card A and is not wanted here.
    if (xb::alltrim(c.get("id_dl").str()) != "T1") continue;
    got.push_back(xb::alltrim(c.get("pr_vyd").str()) + xb::alltrim(c.get("sklad").str()) + xb::alltrim(c.get("csklad").str()));
  }
  std::sort(got.begin(), got.end());
  // The receipt half has its warehouses swapped: the header says 01 to 02, the issue reads V0102
  // and the receipt P0201.
  EXPECT_EQ(got, (std::vector<std::string>{"P0201", "V0102"}));
}

}  // namespace
}  // namespace trav::sqlproctest

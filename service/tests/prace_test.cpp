#include "service/prace.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frame/opendbf.h"
#include "service/tests/service_test_support.h"
#include "xbase/odbc/cursor/result_cursor.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/numbers.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/vars/errors.h"

namespace trav {
namespace {

using namespace servicetest;

// Orders 1 (two material items, transfers), 2 (every kind of work), 3 (no items).
void kindsFirm(Firm& f) {
  // Z3 has no items but carries old totals of 99 and 5, so a run that skips orders without items
  // would leave them visible. Items NV and RY show that the kind of an item can come from its card
  // or from its own typprace.
  f.tables({{{"zakazka", C("Z1")}, {"id_technik", C("07")}, {"typopravy", C("P")}, {"popis", C("one")}},
            {{"zakazka", C("Z2")}, {"id_technik", C("07")}, {"typopravy", C("P")}},
            {{"zakazka", C("Z3")}, {"typopravy", C("P")}, {"cena_mat", N(99)}, {"mzda", N(5)}}},
           {{{"id_obj", C("Z1")}, {"skl_cislo", C("M1")}, {"mnozstvo", N(2)}, {"cena", N(10)}},
            {{"id_obj", C("Z1")}, {"skl_cislo", C("M2")}, {"mnozstvo", N(1)}, {"cena", N(5.5)}},
            {{"id_obj", C("Z2")}, {"skl_cislo", C("PR")}, {"mnozstvo", N(2)}, {"cena", N(20)}, {"vykon", N(15)},
             {"username", C("JK")}},
            {{"id_obj", C("Z2")}, {"skl_cislo", C("NV")}, {"mnozstvo", N(1)}, {"cena", N(8)}, {"mzda", N(3)},
             {"username", C("JK")}},
            {{"id_obj", C("Z2")}, {"skl_cislo", C("TP")}, {"mnozstvo", N(1)}, {"cena", N(4)}, {"praca", L(true)},
             {"typprace", C("P")}},
            {{"id_obj", C("Z2")}, {"skl_cislo", C("TS")}, {"mnozstvo", N(1)}, {"cena", N(3)}, {"typprace", C("S")}},
            {{"id_obj", C("Z2")}, {"skl_cislo", C("TU")}, {"mnozstvo", N(1)}, {"cena", N(2)}, {"typprace", C("U")}},
            {{"id_obj", C("Z2")}, {"skl_cislo", C("RY")}, {"mnozstvo", N(1)}, {"cena", N(7)}, {"praca", L(true)},
             {"typprace", C("R")}},
            {{"id_obj", C("Z2")}, {"skl_cislo", C("OS")}, {"mnozstvo", N(1)}, {"cena", N(6)}, {"typprace", C("O")}},
            {{"id_obj", C("Z2")}, {"skl_cislo", C("IF")}, {"mnozstvo", N(1)}, {"cena", N(1.5)}, {"typprace", C("F")}}},
           {},
           {{{"skl_cislo", C("PR")}, {"praca", L(true)}, {"mer_jed", C("hod")}, {"mzda", N(4)}},
            {{"skl_cislo", C("NV")}, {"praca", L(true)}, {"nievykon", L(true)}, {"mzda", N(9)}}},
           {},
           {{{"id_dl", C("D1")}, {"zakazka", C("Z1")}, {"pr_vyd", C("R")}, {"sklad", C("S01")}, {"nak_cena", N(50)}},
            {{"id_dl", C("D2")}, {"zakazka", C("Z1")}, {"pr_vyd", C("R")}, {"sklad", C("XXX")}, {"nak_cena", N(30)}},
            {{"id_dl", C("D3")}, {"zakazka", C("Z1")}, {"pr_vyd", C("V")}, {"sklad", C("S01")}, {"nak_cena", N(70)}}});
}

TEST(Prace, InitSetsTheCurrentMonthAndDestroyClosesTheCursors) {
  Firm f;
  kindsFirm(f);
  prace p;
  p.Init();
  EXPECT_EQ(p.zac_ob.julian(), xb::julianFromYmd(2026, 3, 1));
  // The period set by Init ends on the 15th, not on the last day of March. A test that needs a
  // later end sets kon_ob itself.
  EXPECT_EQ(p.kon_ob.julian(), xb::julianFromYmd(2026, 3, 15));
  EXPECT_EQ(p.copravy, "ALL");
  ASSERT_TRUE(p.sumprace());
  EXPECT_TRUE(xb::session().used("psumzak"));
  p.Destroy();
  EXPECT_FALSE(xb::session().used("psumzak"));
  EXPECT_FALSE(xb::session().used("sumzak"));
  // Destroy closes the two result cursors, but s_sumncmat stays open in the session.
  EXPECT_TRUE(xb::session().used("s_sumncmat"));
}

TEST(Prace, KindsOfWorkGoToTheirColumnsAndTotalsAreWrittenBack) {
  Firm f;
  kindsFirm(f);
  f.setting("v_vypmzd", N(1));
  f.setting("v_mzdho", L(true));
  prace p;
  p.Init();
  p.lprepocet = true;
  ASSERT_TRUE(p.sumprace()) << (f.shown->shown.empty() ? "" : f.shown->shown.back().text);
  // The flag serves one run: sumprace clears it, so a caller must set it again before another
  // recalculation.
  EXPECT_FALSE(p.lprepocet);
  auto sz = rowsOf("sumzak", "zakazka");
  ASSERT_EQ(sz.size(), 3u);
  // labour PR 2 x 20 only; transport 4+3+2; speed 7; other 6; infol 1.5
  EXPECT_DOUBLE_EQ(sz["Z2"]["praca"].toDouble(), 48);  // PR 40 + NV 8 (labour marked "no")
  EXPECT_DOUBLE_EQ(sz["Z2"]["material"].toDouble(), 0);
  // TP 4, TS 3 and TU 2 make 9. TP is marked as labour, yet its typprace P takes it out of praca.
  EXPECT_DOUBLE_EQ(sz["Z2"]["prepravne"].toDouble(), 9);
  EXPECT_DOUBLE_EQ(sz["Z2"]["rychlost"].toDouble(), 7);
  EXPECT_DOUBLE_EQ(sz["Z2"]["ostatne"].toDouble(), 6);
  EXPECT_DOUBLE_EQ(sz["Z2"]["infol"].toDouble(), 1.5);
  // Only PR counts here, as its card has the unit "hod" and its quantity is 2. NV is labour too,
  // but its card names no unit.
  EXPECT_DOUBLE_EQ(sz["Z2"]["hodiny"].toDouble(), 2);
  // card wage 4 x 2; the "no" card gives 0
  EXPECT_DOUBLE_EQ(sz["Z2"]["mzda"].toDouble(), 8);
  // M1 gives 2 x 10 and M2 gives 1 x 5.5, together 25.5.
  EXPECT_DOUBLE_EQ(sz["Z1"]["material"].toDouble(), 25.5);
  // The V document of 70 does not enter the sum; only the two R documents do.
  EXPECT_DOUBLE_EQ(sz["Z1"]["matnakl"].toDouble(), 20);  // 50 less the 30 returned to "XXX"
  EXPECT_DOUBLE_EQ(sz["Z3"]["praca"].toDouble(), 0);
  EXPECT_DOUBLE_EQ(sz["Z3"]["mzda"].toDouble(), 0);
  // the "no" mark on the item of the nievykon card
  xb::Cursor& ps = xb::session().need("psumzak");
  ASSERT_TRUE(ps.locate("ALLTRIM(skl_cislo) == 'NV'"));
  // The item was entered with earner JK and wage 3, and its card has wage 9. The nievykon mark of
  // the card overrides all of them: the earner becomes "no" and the wage 0.
  EXPECT_EQ(xb::rtrim(ps.get("username").str()), "no");
  EXPECT_DOUBLE_EQ(ps.get("mzda").toDouble(), 0);
  // The item itself has no labour flag; it takes the flag from its card.
  EXPECT_TRUE(ps.get("praca").asBool());

  xb::session().closeTables();
  auto st = stored(f.path("zakazka.dbf"), "zakazka");
  EXPECT_DOUBLE_EQ(st["Z1"]["cena_mat"].toDouble(), 25.5);
  // The column matnakl of the cursor is stored as nak_cena in the order.
  EXPECT_DOUBLE_EQ(st["Z1"]["nak_cena"].toDouble(), 20);
  EXPECT_DOUBLE_EQ(st["Z2"]["cena_prac"].toDouble(), 48);
  EXPECT_DOUBLE_EQ(st["Z2"]["cena_prep"].toDouble(), 9);
  EXPECT_DOUBLE_EQ(st["Z2"]["cena_rych"].toDouble(), 7);
  EXPECT_DOUBLE_EQ(st["Z2"]["mzda"].toDouble(), 8);
  // An order without items gets zeros written too, which replaces the old 99 in cena_mat and the
  // old 5 in mzda.
  for (const char* c : {"cena_mat", "cena_prac", "cena_prep", "cena_rych", "nak_cena", "mzda"})
    EXPECT_DOUBLE_EQ(st["Z3"][c].toDouble(), 0) << c;
}

TEST(Prace, WriteBackKeepsOtherUsersChangesAndTheCallersPendingRows) {
  Firm f;
  kindsFirm(f);
  // the caller's buffered zakazka with a pending change of another column
  ASSERT_TRUE(opendbf("zakazka"));
  xb::Cursor& zk = xb::session().need("zakazka");
  // Mode 5 is optimistic table buffering: the replace below stays in memory until tableUpdate,
  // while the file keeps the old value.
  zk.setBuffering(5);
  zk.go(2);
  zk.replace("stredisko", C("ZQ9"));
  // another process saves a new description of order Z1 after the read
  pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 1;
    {
      // The child works in a runtime of its own, so it does not go through the session and the
      // buffered cursor that fork copied from the parent.
      xb::RuntimeScope other;
      auto t = xb::dbf::Table::open(f.path("zakazka.dbf"), xb::dbf::OpenMode::Shared);
      t->put(1, "popis", C("changed elsewhere"));
      rc = 0;
    }
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  prace p;
  p.Init();
  ASSERT_TRUE(p.sumprace());
  // sumprace must neither save nor drop the caller's buffered change, although it writes to the
  // same table.
  EXPECT_TRUE(zk.hasPending());
  zk.go(2);
  EXPECT_EQ(xb::rtrim(zk.get("stredisko").str()), "ZQ9");
  auto st = stored(f.path("zakazka.dbf"), "zakazka");
  // The write-back touches only the total columns. Writing whole rows from its earlier read would
  // bring back the old description "one".
  EXPECT_EQ(xb::rtrim(st["Z1"]["popis"].str()), "changed elsewhere");
  EXPECT_DOUBLE_EQ(st["Z1"]["cena_mat"].toDouble(), 25.5);
  // The file still has an empty stredisko here, which shows that the pending "ZQ9" was not flushed
  // along with the totals.
  EXPECT_EQ(xb::rtrim(st["Z2"]["stredisko"].str()), "");
  EXPECT_DOUBLE_EQ(st["Z2"]["cena_prac"].toDouble(), 40 + 8);
  // the caller's own save sees that the row changed under it; saved over
  // that, it writes its own column and the totals stay
  zk.go(2);
  // The totals written by sumprace changed row 2 after it was buffered, so the update without
  // force reports a conflict. The forced one goes through.
  EXPECT_FALSE(zk.tableUpdate(1, false));
  EXPECT_TRUE(zk.tableUpdate(1, true));
  st = stored(f.path("zakazka.dbf"), "zakazka");
  EXPECT_EQ(xb::rtrim(st["Z2"]["stredisko"].str()), "ZQ9");
  EXPECT_DOUBLE_EQ(st["Z2"]["cena_prac"].toDouble(), 48);
}

}  // namespace
}  // namespace trav

namespace trav {
namespace {

using namespace servicetest;

// Reads the file through a table of its own, past any session cursor. It tells something only for
// Z1 and Z2, whose totals start at zero; Z3 starts with 99 and would count as written from the
// outset. An unknown order gives false.
bool rowWritten(const Firm& f, const char* zak) {
  auto t = xb::dbf::Table::open(f.path("zakazka.dbf"), xb::dbf::OpenMode::Shared);
  for (uint32_t r = 1; r <= t->recordCount(); ++r)
    if (xb::rtrim(t->get(r, "zakazka").str()) == zak) return t->get(r, "cena_mat").toDouble() != 0 || t->get(r, "cena_prac").toDouble() != 0;
  return false;
}

TEST(PraceWriteBack, ARowLockedByAnotherUserIsReportedAndTheOthersAreWritten) {
  Firm f;
  kindsFirm(f);
  // another process holds the lock of Z2 while the summary runs
  int go[2], done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    {
      f.restart();
      auto t = xb::dbf::Table::open(f.path("zakazka.dbf"), xb::dbf::OpenMode::Shared);
      // Record 2 is order Z2, by the order of rows in kindsFirm.
      bool ok = t->rlock(2);
      (void)!::write(go[1], ok ? "1" : "0", 1);
      char c;
      (void)!::read(done[0], &c, 1);
    }
    ::_exit(0);
  }
  char c = 0;
  // Waits until the child has tried the lock. Without this, sumprace could pass Z2 before it is
  // locked.
  ASSERT_EQ(::read(go[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  prace p;
  p.Init();
  // One locked row makes the whole call return false, but the rows that can be locked are still
  // written.
  EXPECT_FALSE(p.sumprace());
  (void)!::write(done[1], "x", 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(rowWritten(f, "Z1"));
  EXPECT_FALSE(rowWritten(f, "Z2"));
  bool logged = false;
  // The message shown to the user has to name the order that was left out.
  for (const auto& s : f.shown->shown) logged |= s.text.find("Z2") != std::string::npos;
  EXPECT_TRUE(logged);
  // once the lock is gone the next run writes it
  EXPECT_TRUE(p.sumprace());
  EXPECT_TRUE(rowWritten(f, "Z2"));
}

TEST(PraceWriteBack, AWriterKilledPartWayLeavesWholeRowsAndTheNextRunCompletes) {
  Firm f;
  kindsFirm(f);
  // the test holds Z2's lock, so the writer stops there after writing Z1
  auto t = xb::dbf::Table::open(f.path("zakazka.dbf"), xb::dbf::OpenMode::Shared);
  // The lock on Z2 is the stopping point: the child can write Z1 and then has to wait, so the kill
  // comes at a known place.
  ASSERT_TRUE(t->rlock(2));
  pid_t pid = ::fork();
  if (pid == 0) {
    {
      f.restart();
      prace p;
      p.Init();
      p.sumprace();
    }
    ::_exit(0);
  }
  bool z1 = false;
  // Polls for up to 100 x 20 ms, about two seconds, and stops as soon as Z1 is seen in the file.
  for (int i = 0; i < 100 && !(z1 = rowWritten(f, "Z1")); ++i) ::usleep(20000);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Proves that the child was still running when it was killed. Had it ended by itself, the checks
  // below would say nothing about a broken run.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(z1);
  // The test's own lock must go before the second run, which would otherwise be stopped at Z2 too.
  t->unlockAll();
  t.reset();
  auto st = stored(f.path("zakazka.dbf"), "zakazka");
  ASSERT_EQ(st.size(), 3u);
  EXPECT_EQ(xb::rtrim(st["Z1"]["popis"].str()), "one");
  EXPECT_DOUBLE_EQ(st["Z1"]["cena_mat"].toDouble(), 25.5);
  EXPECT_DOUBLE_EQ(st["Z2"]["cena_prac"].toDouble(), 0);
  EXPECT_DOUBLE_EQ(st["Z3"]["cena_mat"].toDouble(), 99);  // not reached
  prace p;
  p.Init();
  ASSERT_TRUE(p.sumprace());
  xb::session().closeTables();
  st = stored(f.path("zakazka.dbf"), "zakazka");
  EXPECT_DOUBLE_EQ(st["Z2"]["cena_prac"].toDouble(), 48);
  // The repeated run starts from the items again, so it reaches Z3 and replaces the 99 with zero.
  EXPECT_DOUBLE_EQ(st["Z3"]["cena_mat"].toDouble(), 0);
}

}  // namespace
}  // namespace trav

namespace trav {
namespace {

using namespace servicetest;
using xb::odbc::testing::StandIn;

// A copy of a DBF table on the stand-in server, with SQL Server column types.
void copyToServer(int h, StandIn& server, const std::string& dbf, const std::string& table) {
  // The fatal checks in this helper end only the helper, not the calling test. Dates are stored as
  // NULL whatever the source holds, so it suits only tests that do not choose orders by date.
  auto t = xb::dbf::Table::open(dbf, xb::dbf::OpenMode::Shared);
  std::string cols;
  for (const auto& fd : t->fields()) {
    if (!cols.empty()) cols += ", ";
    cols += "[" + xb::lower(fd.name) + "] ";
    switch (fd.type) {
      case 'C': cols += "nvarchar(" + std::to_string(fd.width) + ")"; break;
      case 'L': cols += "bit"; break;
      case 'D': cols += "date"; break;
      case 'T': cols += "datetime"; break;
      default: cols += "numeric(" + std::to_string(fd.width) + "," + std::to_string(fd.decimals) + ")";
    }
  }
  ASSERT_GE(xb::odbc::exec(h, "CREATE TABLE " + table + " (" + cols + ")"), 0);
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    xb::dbf::Record rec = t->read(r);
    std::string vals;
    for (const auto& fd : t->fields()) {
      if (!vals.empty()) vals += ", ";
      Value v = rec.field(fd.name);
      if (fd.type == 'C') vals += "N'" + xb::rtrim(v.str()) + "'";
      else if (fd.type == 'L') vals += v.asBool() ? "1" : "0";
      else if (fd.type == 'D' || fd.type == 'T') vals += "NULL";
      else vals += xb::alltrim(xb::str(v.toDouble(), 20, fd.decimals));
    }
    ASSERT_GE(xb::odbc::exec(h, "INSERT INTO " + table + " VALUES (" + vals + ")"), 0) << xb::aerror()->at(1, 2).str();
  }
}

TEST(PraceSqlFirm, ItemsFromTheServerGiveTheSameOrderTotalsAsTheDbfPath) {
  // Declared outside the block because the first firm must be gone, with its cursors copied here,
  // before the SQL firm is set up.
  std::map<std::string, std::map<std::string, Value>> dbfTotals;
  {
    Firm f;
    kindsFirm(f);
    prace p;
    p.Init();
    ASSERT_TRUE(p.sumprace());
    dbfTotals = rowsOf("sumzak", "zakazka");
  }
  Firm f;
  kindsFirm(f);
  StandIn server(f.path("firma.db"), xb::odbc::testing::StandIn::Engine::Postgres);
  // The test fills and checks the server over this connection, while the application gets another
  // one in sqlhndl2.
  const int fixture = xb::odbc::attach(server.connect());
  copyToServer(fixture, server, f.path("zakazka.dbf"), "zakazka");
  copyToServer(fixture, server, f.path("o_polozky.dbf"), "o_polozky");
  copyToServer(fixture, server, f.path("skl_dokl.dbf"), "skl_dokl");
  f.app->lsql = true;
  f.app->sqlhndl2 = xb::odbc::attach(server.connect());
  // Drops the CREATE and INSERT statements from the log, so that the updates counted below come
  // from the run itself.
  server.clearSent();
  prace p;
  p.Init();
  {
    bool ok = p.sumprace();
    std::string all;
    for (const auto& m : f.shown->shown) all += m.text + "\n";
    ASSERT_TRUE(ok) << all;
  }
  auto sqlTotals = rowsOf("sumzak", "zakazka");
  ASSERT_EQ(sqlTotals.size(), dbfTotals.size());
  for (auto& [zak, row] : dbfTotals)
    for (const char* c : {"praca", "material", "mat_str", "hodiny", "vykon", "prepravne", "rychlost", "mzda", "ostatne",
                          "infol", "mnozstvo", "matnakl"})
      EXPECT_DOUBLE_EQ(sqlTotals[zak][c].toDouble(), row[c].toDouble()) << zak << " " << c;
  // the write-back: keyed updates of the six columns, values bound
  size_t updates = 0;
  for (const auto& s : server.sent())
    if (s.sql.rfind("UPDATE zakazka", 0) == 0) {
      ++updates;
      // Seven values are the six total columns and the order number used as key.
      EXPECT_EQ(s.params.size(), 7u);
      EXPECT_EQ(s.sql.find("popis"), std::string::npos);
    }
  // One update for each order, Z3 without items included.
  EXPECT_EQ(updates, 3u);
  ASSERT_GE(xb::odbc::exec(fixture, "SELECT cena_mat, nak_cena, cena_prac FROM zakazka WHERE zakazka = N'Z1'", "chk"), 0);
  // The query may leave only a result under the name "chk", so the cursor is opened from it if
  // none is there.
  if (!xb::session().used("chk")) xb::odbc::openResultCursor("chk", *xb::odbc::result("chk"));
  xb::Cursor& chk = xb::session().need("chk");
  chk.goTop();
  EXPECT_DOUBLE_EQ(chk.get("cena_mat").toDouble(), 25.5);
  EXPECT_DOUBLE_EQ(chk.get("nak_cena").toDouble(), 20);
}

TEST(PraceSqlFirm, RetroactiveModeTakesTheOrdersOfTheInvoiceAndZakModeOneOrder) {
  Firm f;
  kindsFirm(f);
  StandIn server(f.path("firma.db"), xb::odbc::testing::StandIn::Engine::Postgres);
  const int fixture = xb::odbc::attach(server.connect());
  copyToServer(fixture, server, f.path("zakazka.dbf"), "zakazka");
  copyToServer(fixture, server, f.path("o_polozky.dbf"), "o_polozky");
  copyToServer(fixture, server, f.path("skl_dokl.dbf"), "skl_dokl");
  // Z1 stays without the invoice number, so it must be missing from the retroactive summary.
  ASSERT_GE(xb::odbc::exec(fixture, "UPDATE zakazka SET cdokladu = N'F9' WHERE zakazka IN (N'Z2', N'Z3')"), 0);
  f.app->lsql = true;
  f.app->sqlhndl2 = xb::odbc::attach(server.connect());
  prace p;
  p.Init();
  p.cfaktura = "F9";
  // With lspatne set, the orders come from the invoice in cfaktura, although copravy still has the
  // value "ALL" from Init.
  p.lspatne = true;
  ASSERT_TRUE(p.sumprace());
  auto sz = rowsOf("sumzak", "zakazka");
  EXPECT_EQ(sz.size(), 2u);
  EXPECT_EQ(sz.count("Z1"), 0u);
  bool bound = false;
  for (const auto& s : server.sent())
    if (s.sql.find("o_polozky") != std::string::npos && !s.params.empty())
      bound |= xb::rtrim(s.params[0].value.str()) == "F9";
  EXPECT_TRUE(bound);
  // an order number with a quote reaches the server only as a value
  p.lspatne = false;
  p.copravy = "ZAK";
  p.czakazka = "Z2' OR 1=1 --";
  ASSERT_TRUE(p.sumprace());
  // No order has this text as its number. Were it pasted into the statement, the OR part would
  // match every order instead of none.
  EXPECT_EQ(rowsOf("sumzak", "zakazka").size(), 0u);
  p.czakazka = "Z2";
  ASSERT_TRUE(p.sumprace());
  sz = rowsOf("sumzak", "zakazka");
  // The same object can run again: the new sumzak replaces the empty one and holds Z2 alone.
  ASSERT_EQ(sz.size(), 1u);
  EXPECT_DOUBLE_EQ(sz["Z2"]["prepravne"].toDouble(), 9);
}

}  // namespace
}  // namespace trav

// The SQL Server paths of the save side on the stand-in server: card
// reservations by parameterised statements, the return to a stored row by
// identity, the record object on a server row, and the save of a stock
// document in one server transaction.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <string>
#include <vector>

#include "books/udajefaktury.h"
#include "frame/opendbf.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "stock/skladengine.h"
#include "stock/stock_save.h"
#include "xbase/data/session.h"
#include "xbase/testing/firm_folder.h"
#include "xbase/text/strings.h"
#include "xbase/text/numbers.h"
#include "xbase/vars/vars.h"

namespace {

using namespace trav;
using SqlEnv = trav::sqltest::SqlEnvPg;
using xb::Value;
using Args = skladengine::Args;

using xbtest::C;
using xbtest::N;

// The reservation tests' server: one card 42 with 10 ordered and 3 reserved. The table is created
// and filled before the firm connects, and o_rez is switched on because the reservation methods do
// nothing without it.
struct Sql : SqlEnv {
  std::shared_ptr<skladengine> e = std::make_shared<skladengine>();
  Sql() {
    run("CREATE TABLE druh_skl (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, SKL_CISLO varchar(6), "
        "STAV numeric(12,3), OBJEDNANE numeric(12,3), REZ_OBJ numeric(12,3))");
    run("INSERT INTO druh_skl (SKL_CISLO, STAV, OBJEDNANE, REZ_OBJ) VALUES ('42', 0, 10, 3)");
    connectFirm();
    xb::vars().declarePublic("o_rez").value = Value::logical(true);
    e->Init();
  }
  // Reads the value over a connection of its own, so the answer is what the server has stored and
  // not what a local cursor holds. -999 stands for no row; it cannot be taken for the -2 that one
  // test expects.
  double card(const char* col) {
    int h = open();
    xb::odbc::exec(h, std::string("select ") + col + " from druh_skl where skl_cislo = '42'", "_v");
    const auto* rs = xb::odbc::result("_v");
    return rs && !rs->rows.empty() ? rs->rows[0][0].toDouble() : -999;
  }
};

TEST(StockSql, ReservationsBindCardAndQuantityWithoutAFloor) {
  Sql t;
  // Forgets the statements sent while the fixture was set up, so that the count below covers the
  // calls of this test.
  t.server->clearSent();
  Args zrus{C("42"), N(5), C("R")};
  t.e->kar_rez_zrus(zrus);
  // 3 less 5 gives -2. The same call on the DBF tables stops at 0; on the server the subtraction
  // is done by the statement and has no lower limit.
  EXPECT_EQ(t.card("rez_obj"), -2);
  Args set{C("42"), N(4), C("O"), N(1)};
  t.e->kar_rez_zapis(set);
  EXPECT_EQ(t.card("objednane"), 4);
  Args add{C("42"), N(10), C("O")};
  t.e->kar_rez_zapis(add);
  EXPECT_EQ(t.card("objednane"), 14);
  Args two{C("42"), N(4)};
  t.e->kar_rez_zapis(two);
  // A stock number that would change the statement stays a value.
  Args evil{C("42' or 1=1 --"), N(100), C("O")};
  t.e->kar_rez_zapis(evil);
  EXPECT_EQ(t.card("objednane"), 14);
  auto sent = t.sentWith("update druh_skl");
  // Five calls but four statements: the call without a kind sends nothing.
  ASSERT_EQ(sent.size(), 4u);
  for (const auto& s : sent) {
    EXPECT_EQ(s.connection, 3) << "the second connection of the firm";
    // The stock number must not appear in the text of any statement; it travels as the second
    // parameter, after the quantity.
    EXPECT_EQ(s.sql.find("42"), std::string::npos) << s.sql;
    ASSERT_EQ(s.params.size(), 2u);
  }
  EXPECT_EQ(sent[0].sql, "update druh_skl set rez_obj = rez_obj - ? where skl_cislo = ?");
  EXPECT_EQ(sent[1].sql, "update druh_skl set objednane = ? where skl_cislo = ?");
  // The quote and the rest of the text arrive unchanged as one value. No card has such a number,
  // so the ordered quantity stays 14.
  EXPECT_EQ(sent[3].params[1].value.str(), "42' or 1=1 --");
}

TEST(StockSql, GorecnoFindsTheRowByItsIdentity) {
  Sql t;
  auto& c = xb::session().createCursor("rows", {xb::dbf::field("id_riadok", 'I', 4), xb::dbf::field("a", 'C', 3)});
  // The identities are out of step with the record numbers: 7, 3 and 12 stand in records 1, 2 and
  // 3. A search by record number would therefore give other results than one by identity.
  for (int id : {7, 3, 12}) c.append({{0, Value::integer(id)}, {1, C("r" + std::to_string(id))}});
  c.go(1);
  c.go(3);
  c.deleteCurrent();
  xb::session().select("rows");
  // Identity 3 is in record 2, while record 3 is the deleted one. On a server firm the argument is
  // the identity, not the record number as with the DBF tables.
  EXPECT_TRUE(stock::gorecno(3));
  EXPECT_EQ(xb::alltrim(c.get("a").str()), "r3");
  // If the search uses an index order it must not leave it active, or the caller would go on
  // reading the rows in another sequence.
  EXPECT_EQ(c.order(), "");
  EXPECT_FALSE(stock::gorecno(12));  // deleted
  EXPECT_FALSE(stock::gorecno(99));
  // After both failed searches the cursor is still on the row found before.
  EXPECT_EQ(xb::alltrim(c.get("a").str()), "r3");
}

TEST(StockSql, RecordObjectLeavesTheIdentityBehind) {
  Sql t;
  auto& c = xb::session().createCursor("srv", {xb::dbf::field("id_riadok", 'I', 4), xb::dbf::field("f_timestamp", 'I', 4),
                                               xb::dbf::field("skl_cislo", 'C', 6)});
  // The source row carries an identity and a row stamp, so the test can see that neither is taken
  // along.
  c.append({{0, Value::integer(41)}, {1, Value::integer(9)}, {2, C("42")}});
  xb::session().select("srv");
  Args none, into{C("srv")};
  t.e->objscatter(none);
  auto o = t.e->get("objmvar").obj();
  // The server assigns both columns itself. An object that kept them would carry the old row's
  // identity into the new one.
  EXPECT_FALSE(o->hasProperty("id_riadok"));
  EXPECT_FALSE(o->hasProperty("f_timestamp"));
  t.e->objinsert(into);
  EXPECT_EQ(c.reccount(), 2u);
  // The new row has 0 and not 41, while the ordinary columns were copied.
  EXPECT_EQ(c.get("id_riadok").toDouble(), 0);
  EXPECT_EQ(xb::alltrim(c.get("skl_cislo").str()), "42");
}

}  // namespace

namespace {

// Posting as the real methods do it, into the cursors of the save.
class SqlPosting : public skladengine {
 public:
  // Adds one row for each open table of the three, all under the key found in the header object,
  // so the save must have set id_dl before it posts. Quantity 2 at price 10 is the source of the
  // value 20 that the tests expect.
  Value vydaj(Args&) override {
    auto& s = xb::session();
    const std::string key = faObject()->get("id_dl").str();
    for (const char* t : {"skl_poh", "skl_pnc", "sklad"}) {
      // A table the save has not opened is passed over, because asking for a missing alias is not
      // what these tests are about.
      if (!s.used(t)) continue;
      auto& c = s.need(t);
      xb::Row r;
      r.set("id_dl", C(key)).set("skl_cislo", C("42")).set("mnozstvo", N(2)).set("nak_cena", N(10)).set("pr_vyd", C("V"));
      c.appendRow(r);
    }
    return Value::logical(true);
  }
};

// A firm on the server with an issue document ready to save: number 77, warehouse 01 and one line
// with 2 pieces of card 42. Tables, connection, Init, header and line cursor are set up in this
// order, as each step uses the ones before it.
struct SqlSave : SqlEnv {
  std::shared_ptr<SqlPosting> e = std::make_shared<SqlPosting>();
  std::shared_ptr<udajefaktury> fa = std::make_shared<udajefaktury>();
  // `shared`: the server database of another process's fixture, whose
  // tables are there already.
  explicit SqlSave(bool refuse = true, const std::string& shared = {}) {
    if (!shared.empty()) {
      // Replaces the server made by the base fixture with one on the given database, before
      // connectFirm opens the firm's connections.
      server = std::make_unique<xb::odbc::testing::StandIn>(shared, xb::odbc::testing::StandIn::Engine::Postgres);
      server->knownGap("exec ");  // the parser reads no EXEC with positional arguments
    }
    if (shared.empty()) tables(refuse);
    connectFirm();
    e->Init();
    // The document kind that makes zaradenie post through vydaj, which SqlPosting overrides.
    e->prvyd = "V";
    // The engine looks for a public fa first, so no host object is needed.
    xb::vars().declarePublic("fa").value = Value::object(fa);
    fa->set("dod_list", C("77"));
    fa->set("sklad", C("01"));
    stock::create_skv();
    // The values are placed by column index, which is looked up by name because the cursor has
    // well over a hundred columns.
    xb::session().need("skv").append({{xb::session().need("skv").fieldIndex("sklcis"), C("42")},
                                      {xb::session().need("skv").fieldIndex("mnozstvo"), N(2)}});
  }
  // Creates the tables the save writes to. With refuse on, the sklad table accepts prices below 5
  // only; the posting writes 10, so the save fails at its third table, after two have already been
  // sent.
  void tables(bool refuse) {
    for (const char* t : {"skl_poh", "skl_pnc"})
      run(std::string("CREATE TABLE ") + t + " (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ID_DL varchar(14), "
          "SKL_CISLO varchar(6), PR_VYD varchar(1), MNOZSTVO numeric(12,3), NAK_CENA numeric(12,3), "
          "NAK_CENAD numeric(13,4), F_TIMESTAMP timestamp NOT NULL)");
    run("CREATE TABLE sklad (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ID_DL varchar(14), SKL_CISLO varchar(6), "
        "PR_VYD varchar(1), MNOZSTVO numeric(12,3) NOT NULL, NAK_CENA numeric(12,3)" +
        std::string(refuse ? " CHECK (NAK_CENA < 5)" : "") + ", F_TIMESTAMP timestamp NOT NULL)");
    run("CREATE TABLE druh_skl (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, SKL_CISLO varchar(6), STAV numeric(12,3))");
    run("CREATE TABLE skl_dokl (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ID_DL varchar(14), DOD_LIST varchar(10), "
        "PR_VYD varchar(1), DRUH_POH varchar(2), SKLAD varchar(3), DATUM smalldatetime, NAK_CENA numeric(14,3), "
        "F_TIMESTAMP timestamp NOT NULL)");
    run("CREATE TABLE skl_dokl_pozn (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, KLUC varchar(14), POZNAMKA text)");
    run("CREATE TABLE skl_dokl_del (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, PDOKLAD varchar(14), DOKLAD varchar(10), "
        "DATUM smalldatetime, CASZMENY datetime, UZIVATEL varchar(20))");
  }
  // Counts over a separate connection, so rows of a transaction that was rolled back do not
  // appear. The result is text without blanks, and a question mark means that the query gave no
  // result.
  std::string count(const char* t) {
    int h = open();
    xb::odbc::exec(h, std::string("select count(*) from ") + t, "_n");
    const auto* rs = xb::odbc::result("_n");
    return rs && !rs->rows.empty() ? xb::alltrim(xb::str(rs->rows[0][0].toDouble(), 10, 0)) : "?";
  }
};

TEST(StockSql, SaveSendsTheSetInOneServerTransaction) {
  // The default fixture has the price check, so this save is bound to fail.
  SqlSave t;
  Args none;
  // The third table refuses its rows (a price the server's check rejects).
  EXPECT_FALSE(t.e->zaradenie(none).asBool());
  // The first two tables went to the server and were rolled back there.
  EXPECT_EQ(t.sentWith("INSERT INTO [skl_poh]").size(), 1u);
  EXPECT_EQ(t.sentWith("INSERT INTO [skl_pnc]").size(), 1u);
  // The header is sent after the three posting tables, so the refusal of the third one means that
  // it was never tried.
  EXPECT_EQ(t.sentWith("INSERT INTO [skl_dokl]").size(), 0u);
  EXPECT_EQ(t.count("skl_poh"), "0");
  EXPECT_EQ(t.count("skl_pnc"), "0");
  EXPECT_EQ(t.count("skl_dokl"), "0");
  for (const char* a : {"skl_poh", "skl_pnc", "sklad", "skl_dokl"})
    if (auto* c = xb::session().cursor(a)) {
      // A failed save must not leave changes waiting in a cursor that is still open, or a later
      // update would send them after all.
      EXPECT_FALSE(c->hasPending()) << a;
    }
  auto opened = t.sentWith("select top 0 * from ");
  // The save opens its tables with a query that returns no rows, which brings the columns but none
  // of the stored data.
  ASSERT_GE(opened.size(), 5u);
  EXPECT_EQ(opened[0].sql.substr(0, 26), "select top 0 * from skl_po");
}

// Workstations in processes of their own save documents on one server at
// once: each document lands whole under a key of its own; a save killed
// while its transaction waits on the header table leaves none of its rows.
TEST(StockSql, SavesOfTwoProcessesAtOnceAndAKilledSave) {
  SqlSave t(false);
  const std::string shared = t.dir.str("firma.db");
  // Runs one save in a child process with a fixture and connections of its own. The parent gets
  // the process number at once, so several saves can overlap. The exit code is 0 for a stored
  // document, 1 for a refused one and 98 for an exception.
  auto save = [&] {
    pid_t pid = fork();
    if (pid != 0) return pid;
    // Ends a child that hangs. It then finishes by a signal and not by an exit, which the
    // WIFEXITED check reports.
    alarm(30);
    int rc = 99;
    try {
      SqlSave w(false, shared);
      Args none;
      rc = w.e->zaradenie(none).asBool() ? 0 : 1;
    } catch (...) {
      rc = 98;
    }
    // Leaves without returning into the test and without running the cleanup of objects inherited
    // from the parent, whose database is still in use.
    _exit(rc);
  };
  // Both children are started before the first one is waited for; otherwise the saves would run
  // one after the other.
  std::vector<pid_t> pids{save(), save()};
  for (pid_t p : pids) {
    // A failed fork gives -1, and waitpid would take that as any child.
    ASSERT_GT(p, 0);
    int status = 0;
    waitpid(p, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // Returns each row as one text with its columns joined by a bar and numbers without decimals, so
  // that a whole result can be compared at once. The connection is closed after each query.
  auto rows = [&](const std::string& sql) {
    int h = t.open();
    EXPECT_EQ(xb::odbc::exec(h, sql, "_r"), 1) << sql;
    std::vector<std::string> out;
    if (const auto* rs = xb::odbc::result("_r"))
      for (const auto& r : rs->rows) {
        std::string line;
        for (const auto& v : r) line += (line.empty() ? "" : "|") + (v.isText() ? xb::alltrim(v.str()) : xb::alltrim(xb::str(v.toDouble(), 10, 0)));
        out.push_back(line);
      }
    xb::odbc::disconnect(h);
    return out;
  };
  // For each header, the number of its rows in the three posting tables and its purchase value. A
  // whole document reads 1|1|1|20, where 20 is 2 pieces at 10.
  const std::string perDocument =
      "SELECT (SELECT COUNT(*) FROM skl_poh p WHERE p.id_dl = d.id_dl), (SELECT COUNT(*) FROM skl_pnc p WHERE p.id_dl = d.id_dl), "
      "(SELECT COUNT(*) FROM sklad p WHERE p.id_dl = d.id_dl), d.nak_cena FROM skl_dokl d ORDER BY d.id_dl";
  EXPECT_EQ(rows(perDocument), (std::vector<std::string>{"1|1|1|20", "1|1|1|20"}));
  // Both documents have the number 77, so only the unique part of the key keeps them apart.
  EXPECT_EQ(rows("SELECT COUNT(DISTINCT id_dl) FROM skl_dokl"), (std::vector<std::string>{"2"}));

  // The header table held by another session: the third save waits there.
  int holder = t.open();
  // The lock taken by the next query lasts until this transaction ends, so the connection must
  // stay open and in the transaction until the rollback below.
  ASSERT_EQ(xb::odbc::exec(holder, "BEGIN TRANSACTION"), 1);
  ASSERT_EQ(xb::odbc::exec(holder, "SELECT COUNT(*) AS n FROM skl_dokl WITH (UPDLOCK, HOLDLOCK)", "_h"), 1) << SqlEnv::lastError();
  pid_t victim = save();
  ASSERT_GT(victim, 0);
  // A second connection, since the holder's own is tied to its open transaction.
  int watcher = t.open();
  bool waiting = false;
  // Polls for up to 15 seconds, 150 times 100 milliseconds, which is below the 30 seconds after
  // which the child would end by itself.
  for (int i = 0; i < 150 && !waiting; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (xb::odbc::exec(watcher, "SELECT COUNT(*) AS n FROM sys.dm_tran_locks WHERE request_status = 'WAIT'", "_w") == 1)
      waiting = xb::odbc::result("_w")->rows.at(0).at(0).toDouble() > 0;
  }
  EXPECT_TRUE(waiting) << "the third save never reached the header table";
  // This signal cannot be caught, so the child has no chance to roll back. The server has to drop
  // the open transaction when the connection breaks.
  kill(victim, SIGKILL);
  int status = 0;
  waitpid(victim, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  // The lock is released before the tables are read again, so that the reading does not wait for
  // it.
  ASSERT_EQ(xb::odbc::exec(holder, "ROLLBACK TRANSACTION"), 1);
  EXPECT_EQ(rows(perDocument), (std::vector<std::string>{"1|1|1|20", "1|1|1|20"}));
  // Still 2 and not 3: the third save had sent its posting rows before it stopped at the header,
  // and they are gone with its transaction.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM skl_poh"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM sklad"), (std::vector<std::string>{"2"}));
}

// Two workstations save a new document of the same number at once (a number
// of 13 characters, so the key has no unique part), with and without a pause
// between the key's look-up and the header's write: one is stored, the other
// refused with the existing key's message, and nothing of it reaches the
// server.
TEST(StockSql, TwoWorkstationsSavingOneNewKeyStoreItOnce) {
  SqlSave t(false);
  const std::string shared = t.dir.str("firma.db");
  auto flag = [&](const std::string& name) { return t.dir.str(name); };
  // Without the pause the timing is left to chance; with 150 milliseconds both processes are very
  // likely to have looked up the key before either writes the header.
  for (int pauseMs : {0, 150}) {
    for (int run = 0; run < 20; ++run) {
      SCOPED_TRACE("pause " + std::to_string(pauseMs) + " run " + std::to_string(run));
      char number[16];
      // One letter, 3 digits and 9 digits make exactly 13 characters, for example K150000000007
      // for pause 150 and run 7. Each round has a number of its own, so earlier rounds cannot
      // cause the refusal.
      std::snprintf(number, sizeof number, "K%03d%09d", pauseMs, run);
      const std::string tag = std::to_string(pauseMs) + "_" + std::to_string(run);
      auto save = [&](int who) {
        pid_t pid = fork();
        if (pid != 0) return pid;
        alarm(60);
        int rc = 99;
        try {
          SqlSave w(false, shared);
          w.fa->set("dod_list", C(number));
          // Written once the slow part, the fixture, is finished. Each child then waits for the
          // other's file, so that both start the save at nearly the same moment.
          xbtest::writeFile(flag("ready" + tag + "_" + std::to_string(who)), "1");
          // The wait is limited to 5000 steps of a millisecond; after that the child goes on even
          // if the other one has not appeared.
          for (int i = 0; i < 5000 && !(xbtest::fs::exists(flag("ready" + tag + "_0")) && xbtest::fs::exists(flag("ready" + tag + "_1"))); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          // The probe is set inside the child, so the parent and the other process are not
          // affected by it.
          if (pauseMs > 0) stock::setKeyProbe([&] { std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs)); });
          Args none;
          const bool ok = w.e->zaradenie(none).asBool();
          std::string said;
          for (const auto& m : w.shown->shown) said += m.text + "\n";
          // The messages are in the child's memory, which the parent cannot read, so they are
          // handed over in a file before the process ends.
          xbtest::writeFile(flag("said" + tag + "_" + std::to_string(who)), said);
          rc = ok ? 0 : 1;
        } catch (...) {
          rc = 98;
        }
        _exit(rc);
      };
      std::vector<pid_t> pids{save(0), save(1)};
      // An exception in a child, code 98, counts as neither saved nor refused, so it breaks the
      // two totals below.
      int saved = 0, refused = 0;
      for (size_t i = 0; i < pids.size(); ++i) {
        ASSERT_GT(pids[i], 0);
        int status = 0;
        waitpid(pids[i], &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        const int rc = WEXITSTATUS(status);
        saved += rc == 0;
        refused += rc == 1;
        if (rc == 1) {
          const std::string said = xbtest::readFile(flag("said" + tag + "_" + std::to_string(i)));
          EXPECT_NE(said.find(std::string("Doklad číslo ") + number + " už existuje"), std::string::npos) << said;
        }
      }
      EXPECT_EQ(saved, 1);
      EXPECT_EQ(refused, 1);
      // The number and one underscore fill the 14 characters, so the key is known in advance and
      // the same for both processes.
      const std::string key = std::string(number) + "_";
      int h = t.open();
      for (const char* table : {"skl_dokl", "skl_poh", "skl_pnc", "sklad"}) {
        ASSERT_EQ(xb::odbc::exec(h, std::string("SELECT COUNT(*) FROM ") + table + " WHERE id_dl = '" + key + "'", "_k"), 1);
        const auto* rs = xb::odbc::result("_k");
        ASSERT_TRUE(rs && !rs->rows.empty());
        // 2 would mean that the refused save left its posting rows behind, and 0 that the stored
        // one is incomplete.
        EXPECT_EQ(rs->rows[0][0].toDouble(), 1) << table << ": the key's rows of one save only";
      }
      xb::odbc::disconnect(h);
      // One failing round is enough to report; the rest of the 40 rounds would only repeat it.
      if (HasFailure()) return;
    }
  }
}

TEST(StockSql, SaveCommitsAndSumsThePurchaseValue) {
  SqlSave t(false);
  Args none;
  ASSERT_TRUE(t.e->zaradenie(none).asBool()) << (t.shown->shown.empty() ? "" : t.shown->shown.back().text);
  EXPECT_EQ(t.count("skl_poh"), "1");
  EXPECT_EQ(t.count("skl_pnc"), "1");
  EXPECT_EQ(t.count("skl_dokl"), "1");
  // 2 pieces at 10. The posting wrote the same row to three tables, yet the value is 20 and not
  // 60, so the sum is not taken over all of them.
  EXPECT_EQ(t.e->ncelncena, 20);
  auto upd = t.sentWith("update skl_dokl set nak_cena");
  // The header gets its value by a single update, with the sum passed as a parameter.
  ASSERT_EQ(upd.size(), 1u);
  EXPECT_EQ(upd[0].params.at(0).value.toDouble(), 20);
  // The key was looked up by a parameter, on the second connection.
  auto asked = t.sentWith("select count(*) as pocet from skl_dokl where id_dl = ?");
  ASSERT_EQ(asked.size(), 1u);
  // The key starts with the document number and the underscore; the rest is the unique part, which
  // differs from run to run.
  EXPECT_EQ(asked[0].params.at(0).value.str().substr(0, 3), "77_");
}

}  // namespace

namespace {

// The SQL procedures object as the save calls it.
class FakeProcs : public xb::Object {
 public:
  std::vector<std::pair<std::string, std::string>> asked;
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(FakeProcs, xb::Object, b) {
  b.method("sql_aktstav", [](FakeProcs& o, std::vector<Value>& a) {
    // A missing argument is recorded as a question mark, so that it can be told from one passed as
    // empty text.
    o.asked.emplace_back(a.size() > 0 ? a[0].str() : "?", a.size() > 1 ? a[1].str() : "?");
    return Value::logical(true);
  });
}

TEST(StockSql, AfterTheCommitTheCardsOfTheDocumentAreRecounted) {
  SqlSave t(false);
  auto procs = std::make_shared<FakeProcs>();
  // Set after Init and before the save, so the call goes to the recording object.
  t.e->ossql = procs;
  Args none;
  ASSERT_TRUE(t.e->zaradenie(none).asBool());
  // One call for the whole document, not one for each posting table.
  ASSERT_EQ(procs->asked.size(), 1u);
  EXPECT_EQ(procs->asked[0].first, "");
  // The second argument is the key the save has given to the header, so the recount covers this
  // document.
  EXPECT_EQ(procs->asked[0].second, t.fa->get("id_dl").str());
}

// Char or varchar key columns on the server: the stock issue finds the same layers.
TEST(StockSql, IssueWorksOnACopyOfTheCardsLayersSentWithTheSave) {
  for (const std::string type : {"char", "varchar"}) {
    SCOPED_TRACE(type);
    SqlSave t(false);
    // The fixture's sklad table has no warehouse, order or date columns, so it is replaced by one
    // that can hold stock layers, with the key columns in the type being tested.
    t.run("DROP TABLE sklad");
    t.run("CREATE TABLE sklad (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, SKL_CISLO " + type + "(6), SKLAD " + type + "(3), "
          "KLUC " + type + "(20), ZAKAZKA " + type + "(10), DATUM smalldatetime, MNOZSTVO numeric(12,3), NAK_CENA numeric(12,3), "
          "NAK_CENAD numeric(13,4), F_TIMESTAMP timestamp NOT NULL)");
    // Card 42 has two layers, 3 pieces at 10 and 4 at 12, the older one first. Card 43 is there to
    // show that layers of other cards are not touched or read.
    t.run("INSERT INTO sklad (SKL_CISLO, SKLAD, KLUC, ZAKAZKA, DATUM, MNOZSTVO, NAK_CENA, NAK_CENAD) VALUES "
          "('42', '01', '', '', '2026-03-01', 3, 10, 0), ('42', '01', '', '', '2026-03-05', 4, 12, 0), "
          "('43', '01', '', '', '2026-03-01', 9, 1, 0)");
    auto& s = xb::session();
    s.createCursor("oprpoh", {xb::dbf::field("id_dl", 'C', 14), xb::dbf::field("skl_cislo", 'C', 6),
                              xb::dbf::field("mnozstvo", 'N', 9, 3), xb::dbf::field("nak_cena", 'N', 11, 3),
                              xb::dbf::field("pos_ncena", 'N', 10, 2), xb::dbf::field("pr_vyd", 'C', 1),
                              xb::dbf::field("sklad", 'C', 3), xb::dbf::field("csklad", 'C', 3),
                              xb::dbf::field("kluc", 'C', 20), xb::dbf::field("druh_poh", 'C', 2),
                              xb::dbf::field("datum", 'D', 8), xb::dbf::field("original", 'L', 1)});
    auto& q = s.need("oprpoh");
    // The movement to issue: 5 pieces of card 42 from warehouse 01. It needs more than the first
    // layer holds, so the issue has to go on into the second.
    q.append({{0, C("K1")}, {1, C("42")}, {2, N(5)}, {5, C("V")}, {6, C("01")}, {9, C("01")}, {11, Value::logical(true)}});
    // Opened without rows; the issue adds its price rows here.
    opendbf(Value::character("skl_pnc"), Value::character("select top 0 * from skl_pnc"));
    Args none;
    t.e->objcreate(none);
    q.goTop();
    // The movement row must be current in the selected area, since fifovydaj is called without
    // arguments.
    s.select("oprpoh");
    t.e->fifovydaj(none);
    // Only the card's layers were read, and the change is pending in the copy.
    EXPECT_EQ(t.sentWith("from sklad where skl_cislo = N'42'").size(), 1u);
    auto& L = s.need("sklad");
    EXPECT_TRUE(L.hasPending());
    // The issue has changed only the local copy so far; this sends the change to the server. On a
    // refusal the server's message is shown with the failure.
    ASSERT_TRUE(L.tableUpdate(1, true)) << (L.lastUpdateError() ? L.lastUpdateError()->what() : "");
    ASSERT_TRUE(s.need("skl_pnc").tableUpdate(1, true));
    int h = t.open();
    xb::odbc::exec(h, "select mnozstvo, nak_cena from sklad where skl_cislo = '42' order by id_riadok", "_l");
    const auto* rs = xb::odbc::result("_l");
    ASSERT_TRUE(rs);
    // The first layer gave all its 3 pieces and its row is gone. The second gave the other 2 of
    // the 5 and keeps 2 at the price 12.
    ASSERT_EQ(rs->rows.size(), 1u);
    EXPECT_EQ(rs->rows[0][0].toDouble(), 2);
    EXPECT_EQ(rs->rows[0][1].toDouble(), 12);
    // One price row for each layer used: the issue was split between the price 10 and the price
    // 12.
    EXPECT_EQ(t.count("skl_pnc"), "2");
    // The tables are closed at the end of the round, because the next column type builds its own
    // fixture and opens the same names again.
    s.closeTables();
  }
}

}  // namespace

namespace {

TEST(StockSql, EmptiedEditIsDeletedAfterTheCommitByParameters) {
  SqlSave t(false);
  // A stored document with its header, one movement and one price row, all under the key 77_OLD.
  t.run("INSERT INTO skl_dokl (ID_DL, DOD_LIST, PR_VYD) VALUES ('77_OLD', '77', 'V')");
  t.run("INSERT INTO skl_poh (ID_DL, SKL_CISLO, PR_VYD, MNOZSTVO) VALUES ('77_OLD', '42', 'V', 2)");
  t.run("INSERT INTO skl_pnc (ID_DL, SKL_CISLO, PR_VYD, MNOZSTVO) VALUES ('77_OLD', '42', 'V', 2)");
  // Edit mode, together with the key of the stored document in the header, makes the save replace
  // that document instead of adding a new one.
  t.e->luprava = true;
  t.fa->set("id_dl", C("77_OLD"));
  auto& skv = xb::session().need("skv");
  skv.goTop();
  // The only line now has the quantity 0, so the edited document has nothing left to post.
  skv.replace("mnozstvo", N(0));
  Args none;
  ASSERT_TRUE(t.e->zaradenie(none).asBool()) << (t.shown->shown.empty() ? "" : t.shown->shown.back().text);
  EXPECT_EQ(t.count("skl_dokl"), "0");
  EXPECT_EQ(t.count("skl_poh"), "0");
  EXPECT_EQ(t.count("skl_pnc"), "0");
  // The removal leaves one row in the table of deleted documents, although the header itself is
  // gone.
  EXPECT_EQ(t.count("skl_dokl_del"), "1");
  // The key must not stand in the text of any delete statement. The loop would also pass with no
  // statement at all, so the empty tables checked above are what proves the deletion.
  for (const auto& s : t.sentWith("delete from"))
    EXPECT_EQ(s.sql.find("77_OLD"), std::string::npos) << s.sql;
}

}  // namespace

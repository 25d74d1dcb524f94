// Two drawer closings of one register at once on a server firm, in two
// processes over the same stand-in database: each either closes or says it
// did not, and afterwards the register has exactly one open carry-over row
// holding the drawer's cash once, its other rows archived, and another
// register's rows untouched.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "devices/stavhot.h"
#include "frame/startapp.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;

namespace {

// The seeded rows lie on this same day, between 9:00 and 11:00, so a closing at 13:00 comes after
// all of them.
int64_t at(int hour, int minute) { return xb::makeDatetime(2020, 6, 1, hour, minute, 0); }

// Called right after a RuntimeScope is made, in the parent and again in each forked child, so a
// child closes under its own fixed time, presenter and variables.
void prepare(const std::string& folder, int64_t now) {
  xb::os::setDefaultFolder(folder);
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  xb::rt().clock.setFixed(now);
  xb::vars().declarePublic("r_typfm").value = Value::character("RETAX");
}

// Points `oapp` at a server firm whose second connection is on `db`.
std::shared_ptr<startapp> serverFirm(xb::odbc::testing::StandIn& db) {
  auto app = std::make_shared<startapp>();
  app->lsql = true;
  // The state and the closing run on this handle. It is a connection apart from the one that seeds
  // the tables, which lets the lock test below tell the two kinds of statement apart.
  app->sqlhndl2 = xb::odbc::attach(db.connect());
  xb::vars().declarePublic("oapp").value = Value::object(app);
  return app;
}

// The register's money rows and the sales documents on the server.
const char* const kMoneyTable =
    "CREATE TABLE s_peniaze (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, f_timestamp timestamp NOT NULL, kasa nvarchar(5), username nvarchar(10), datcas datetime, "
    "vklad decimal(12,2), vyber decimal(12,2), archiv bit, cikarta bit)";
const char* const kDocumentsTable =
    "CREATE TABLE skl_dokl (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, f_timestamp timestamp NOT NULL, pr_vyd nchar(1), druh_poh nchar(2), datum date, casvytvor "
    "datetime, kasa nvarchar(5), pr_cenadph decimal(12,2))";

// Expected cash is 100 in less 30 out, so 70, plus the sale of 12.5, which makes 82.5. If both
// processes close, the second starts from the first one's carry-over of 82.5 and must not add the
// 11:00 sale again, so the open row reads 82.50 whether one or two closings went through.
TEST(SqlClosing, TwoClosingsOfOneRegisterCarryTheCashOnce) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    xb::RuntimeScope scope;
    xbtest::TempDir dir{"devices-sql-closing"};
    prepare(dir.str(), at(12, 0));
    const std::string path = dir.str("firma.sqlite");
    {
      xb::odbc::testing::StandIn server(path, xb::odbc::testing::StandIn::Engine::Postgres);
      int h = xb::odbc::attach(server.connect());
      // The row of 50 has cikarta set and stays out of the cash, yet it has to be archived with
      // the others. The 999 of register 02 would show up at once in a sum or an update that forgot
      // the register.
      for (const char* sql :
           {kMoneyTable, kDocumentsTable,
            "INSERT INTO s_peniaze (kasa, username, datcas, vklad, vyber, archiv, cikarta) VALUES "
            "('01', 'ADMIN', '2020-06-01 09:00:00', 100, 0, 0, 0)",
            "INSERT INTO s_peniaze (kasa, username, datcas, vklad, vyber, archiv, cikarta) VALUES "
            "('01', 'ADMIN', '2020-06-01 10:00:00', 0, 30, 0, 0)",
            "INSERT INTO s_peniaze (kasa, username, datcas, vklad, vyber, archiv, cikarta) VALUES "
            "('01', 'PREDAJ', '2020-06-01 10:00:00', 50, 0, 0, 1)",
            "INSERT INTO s_peniaze (kasa, username, datcas, vklad, vyber, archiv, cikarta) VALUES "
            "('02', 'ADMIN', '2020-06-01 09:00:00', 999, 0, 0, 0)",
            "INSERT INTO skl_dokl (pr_vyd, druh_poh, datum, casvytvor, kasa, pr_cenadph) VALUES "
            "('V', '02', '2020-06-01', '2020-06-01 11:00:00', '01', 12.5)"})
        ASSERT_EQ(xb::odbc::exec(h, sql), 1) << sql;
      xb::odbc::disconnect(h);
    }
    std::vector<pid_t> pids;
    for (int w = 0; w < 2; ++w) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // A child stuck waiting for a lock is ended by the signal after 30 seconds. The parent
        // then sees WIFEXITED false and fails instead of hanging.
        alarm(30);
        int rc = 99;
        try {
          xb::RuntimeScope child;
          // The two closings are stamped 13:00 and 13:01, and either may reach the database first.
          prepare(dir.str(), at(13, w));
          xb::odbc::testing::StandIn server(path, xb::odbc::testing::StandIn::Engine::Postgres);
          auto app = serverFirm(server);
          stavhot s;
          s.ckasy = "01";
          rc = s.uzavierka() ? 0 : 1;
        } catch (...) {
          rc = 98;
        }
        // Leaves without running the exit handlers and the rest of the test in the child, which
        // would otherwise go on as a second copy of the test program.
        _exit(rc);
      }
      pids.push_back(pid);
    }
    int closed = 0;
    for (pid_t p : pids) {
      int status = 0;
      waitpid(p, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      const int rc = WEXITSTATUS(status);
      // 0 means closed and 1 means the closing reported that it did not happen. 98, an exception
      // that got out of the closing, is a failure.
      EXPECT_TRUE(rc == 0 || rc == 1) << rc;
      closed += rc == 0;
    }
    EXPECT_GE(closed, 1);
    RecordProperty("closed", closed);
    xb::odbc::testing::StandIn server(path, xb::odbc::testing::StandIn::Engine::Postgres);
    int h = xb::odbc::attach(server.connect());
    // Gives each row as its values joined by a bar, with logicals as 1 or 0 and numbers with two
    // decimals. A count of one therefore reads "1.00", and an open carry-over "PREVOD|82.50".
    auto rows = [&](const char* sql) {
      EXPECT_EQ(xb::odbc::exec(h, sql, "r"), 1) << sql;
      std::vector<std::string> out;
      for (const auto& row : xb::odbc::result("r")->rows) {
        std::string t;
        for (const auto& v : row) {
          const std::string one = v.kind() == xb::Kind::Logical ? (v.asBool() ? "1" : "0")
                                  : v.isNumeric()                ? xb::alltrim(xb::str(v.toDouble(), 12, 2))
                                                                 : xb::alltrim(v.str());
          t += (t.empty() ? "" : "|") + one;
        }
        out.push_back(t);
      }
      return out;
    };
    EXPECT_EQ(rows("SELECT username, vklad FROM s_peniaze WHERE kasa = '01' AND archiv = 0"),
              (std::vector<std::string>{"PREVOD|82.50"}));
    // Counts archived carry-overs too, so it ties the rows to the answers: a closing that returned
    // true wrote exactly one, and one that returned false left none behind.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM s_peniaze WHERE kasa = '01' AND username = 'PREVOD'"),
              (std::vector<std::string>{std::to_string(closed) + ".00"}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM s_peniaze WHERE kasa = '01' AND username <> 'PREVOD' AND archiv = 0"),
              (std::vector<std::string>{"0.00"}));
    EXPECT_EQ(rows("SELECT vklad, archiv FROM s_peniaze WHERE kasa = '02'"), (std::vector<std::string>{"999.00|0"}));
    // The next state starts from the one open carry-over.
    auto app = serverFirm(server);
    stavhot s;
    s.ckasy = "01";
    ASSERT_TRUE(s.zististav());
    EXPECT_DOUBLE_EQ(s.ncprevod, 82.5);
    xb::odbc::disconnect(h);
  }
}

// A closing reads the register's open rows under update and range locks on
// the connection that then archives them, so the rows it counted are the
// rows it archives; the state shown outside a closing takes no locks.
TEST(SqlClosing, ClosingReadsTheOpenRowsUnderLocksItHoldsToTheCommit) {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"devices-sql-closing"};
  prepare(dir.str(), at(12, 0));
  xb::odbc::testing::StandIn server(dir.str("firma.sqlite"), xb::odbc::testing::StandIn::Engine::Postgres);
  int h = xb::odbc::attach(server.connect());
  for (const char* sql :
       {kMoneyTable, kDocumentsTable,
        "INSERT INTO s_peniaze (kasa, username, datcas, vklad, vyber, archiv, cikarta) VALUES "
        "('01', 'ADMIN', '2020-06-01 09:00:00', 100, 0, 0, 0)"})
    ASSERT_EQ(xb::odbc::exec(h, sql), 1) << sql;
  auto app = serverFirm(server);
  stavhot s;
  s.ckasy = "01";
  // Lists writes as well as reads. Each statement that names s_peniaze is cut to its first six
  // letters, which is just the length of select, update and insert, and marked when it carries the
  // lock hint. Reads of skl_dokl do not appear.
  auto readsOfTheLog = [&] {
    std::vector<std::string> out;
    for (const auto& sent : server.sent())
      if (sent.connection == 2 && (xb::lower(sent.sql).find("s_peniaze") != std::string::npos))
        out.push_back(xb::lower(sent.sql).substr(0, 6) +
                      (xb::lower(sent.sql).find("with (updlock, holdlock)") != std::string::npos ? " locked" : ""));
    return out;
  };
  server.clearSent();
  ASSERT_TRUE(s.zististav());
  EXPECT_EQ(readsOfTheLog(), (std::vector<std::string>{"select"}));
  server.clearSent();
  ASSERT_TRUE(s.uzavierka());
  // The order matters: the locked read comes first, then the rows are archived, then the
  // carry-over is added. A plain select here would let another closing count the same rows in
  // between.
  EXPECT_EQ(readsOfTheLog(), (std::vector<std::string>{"select locked", "update", "insert"}));
  EXPECT_DOUBLE_EQ(s.nstavhot, 100);
  server.clearSent();
  ASSERT_TRUE(s.zististav());
  EXPECT_EQ(readsOfTheLog(), (std::vector<std::string>{"select"})) << "no lock is left asked for";
  EXPECT_DOUBLE_EQ(s.ncprevod, 100);
}

}  // namespace

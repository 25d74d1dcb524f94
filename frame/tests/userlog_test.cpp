/*
 * Exercises the register of running programs, the invoicing mark kept in it and the table of user
 * messages. Whether a run is alive is decided by a lock on its row, so the other runs are real
 * forked processes that are killed to simulate a crash. The tests act through a startapp object
 * and then read the DBF files back through a separate opening, so they see what reached the disk.
 * The last test replaces the SQL backend to show that a buffered cursor is written back before it
 * is closed.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "frame/tests/test_tables.h"
#include "frame/userlog.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

using trav::testing::table;

// An application object of a run of user "jana", letter "F", computer
// "PC1", firm "FIRMA1", with the program folder `dir`.
std::shared_ptr<startapp> makeApp(const std::string& dir) {
  // The register's path is taken from e_cesta and falls back to the default folder only when that
  // is blank; both point to the same place here.
  xb::os::setDefaultFolder(dir);
  xb::vars().declarePublic("e_cesta").value = Value::character(dir);
  // Constructed directly, without createApp(), so the fields set below are the ones the register
  // code compares or stores.
  auto app = std::make_shared<startapp>();
  app->cuserloginname = "jana";
  app->ctypapl = "F";
  app->cwinmachinename = "PC1";
  app->caktfirma = "FIRMA1";
  return app;
}

// Gives each test its own runtime, folder and clock (09:00 on 16 March 2026), and keeps the
// process ids of the other runs it starts. The destructor kills whatever is still running before
// the folder is removed, since its body runs ahead of the members' destruction.
struct Env {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"frame-userlog"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::vector<pid_t> children;
  int spawned = 0;
  Env() {
    xb::setPresenter(shown);
    xb::setProgramName("QVARO");
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 16), 9 * 3600000));
  }
  ~Env() {
    for (pid_t p : children) kill(p);
  }
  static void kill(pid_t p) {
    ::kill(p, SIGKILL);
    // Waiting for the process makes sure that it is gone, and its locks with it, before the caller
    // goes on; it also leaves no zombie behind.
    int status = 0;
    ::waitpid(p, &status, 0);
  }
  // Another run, in a process of its own, registers (and marks invoicing when
  // asked) and holds its row until it is killed. Gives its id.
  std::string otherRun(bool invoicing, pid_t* pidOut = nullptr) {
    // A new file name for each child, so that the file of an earlier one cannot end the wait too
    // soon.
    std::string ready = dir / ("ready" + std::to_string(spawned++));
    pid_t pid = ::fork();
    if (pid == 0) {
      {
        // The register's opening lives in the runtime, so the child needs a scope of its own; with
        // the one inherited through fork() it could use the parent's registration.
        xb::RuntimeScope child;
        xb::setPresenter(std::make_shared<xb::TestPresenter>());
        // 10 * 3600000 + 1800000 ms is 10:30, against 09:00 in the parent, so a time stamp shows
        // which process wrote the row.
        xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 16), 10 * 3600000 + 1800000));
        auto app = makeApp(dir.str());
        app->prihlasuser();
        if (invoicing) app->fa_lock();
        // Written under another name and then renamed, so the parent sees either no file or the
        // complete id.
        xbtest::writeFile(ready + ".tmp", app->idlogin);
        fs::rename(ready + ".tmp", ready);
        // 1200 waits of 50 ms keep the row locked for up to a minute; after that the child ends by
        // itself even if nobody kills it.
        for (int i = 0; i < 1200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ::_exit(0);
    }
    children.push_back(pid);
    if (pidOut) *pidOut = pid;
    // Polls for at most 400 * 25 ms, that is 10 seconds, so a child that fails cannot block the
    // test for good.
    for (int i = 0; i < 400 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return xbtest::readFile(ready);
  }
  void forget(pid_t p) {
    kill(p);
    // Removed from the list because the process id has been reaped: the system may give it to
    // another process, which the destructor must not kill.
    std::erase(children, p);
  }
};

struct Row {
  std::string idlogin;
  bool lockfa = false, deleted = false;
  std::string username;
};

// Returns one entry per physical record, deleted ones included, so index 0 is record 1. The
// idlogin and lockfa fields are looked up first because an older register lacks them.
std::vector<Row> rows(const std::string& path) {
  auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
  std::vector<Row> out;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    xb::dbf::Record rec = t->read(r);
    Row row;
    row.deleted = rec.deleted();
    if (t->fieldIndex("idlogin") >= 0) row.idlogin = xb::alltrim(rec.field("idlogin").str());
    if (t->fieldIndex("lockfa") >= 0) row.lockfa = rec.field("lockfa").asBool();
    row.username = xb::alltrim(rec.field("username").str());
    out.push_back(row);
  }
  return out;
}

// An id fills the 10 characters of the IDLOGIN field exactly, so it is stored without being cut.
bool isRunId(const std::string& id) { return id.size() == 10 && id[0] == '_'; }

}  // namespace

TEST(Userlog, LiveRunsKeepTheirRowsAndAnEndedRunsRowIsTakenOver) {
  Env e;
  pid_t first = 0;
  // The child registers first and so owns record 1, marked as invoicing and locked.
  std::string a = e.otherRun(true, &first);
  ASSERT_TRUE(isRunId(a)) << a;
  std::string path = e.dir / "USERLOG.DBF";
  ASSERT_TRUE(fs::exists(path));

  auto app = makeApp(e.dir.str());
  // the other run is alive and invoicing
  EXPECT_TRUE(app->fa_checklock());
  ASSERT_EQ(e.shown->shown.size(), 1u);
  EXPECT_EQ(e.shown->shown[0].text,
            "Vystavenie dokladov momentálne nie je možné, prebieha fakturácia na inom počítači...");
  EXPECT_EQ(e.shown->shown[0].title, "Kontrola fakturácie");
  EXPECT_EQ(xb::messageIcon(e.shown->shown[0].type), 16);

  // the same user, application, computer and firm: a row of its own
  app->prihlasuser();
  ASSERT_TRUE(isRunId(app->idlogin));
  EXPECT_NE(app->idlogin, a);
  auto r = rows(path);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].idlogin, a);
  EXPECT_TRUE(r[0].lockfa);
  EXPECT_EQ(r[1].idlogin, app->idlogin);
  EXPECT_EQ(registeredRow(), 2u);

  // its own invoicing mark is not another run's
  app->fa_lock();
  EXPECT_TRUE(rows(path)[1].lockfa);
  e.shown->shown.clear();
  e.forget(first);  // the other run crashes
  // Record 1 still carries its mark, but its lock can now be taken, so it no longer counts; record
  // 2 is skipped by its id.
  EXPECT_FALSE(app->fa_checklock());
  EXPECT_TRUE(e.shown->shown.empty());
  app->fa_unlock();
  EXPECT_FALSE(rows(path)[1].lockfa);

  // the next run of the same four takes the ended run's row over
  std::string b = e.otherRun(false);
  ASSERT_TRUE(isRunId(b));
  r = rows(path);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].idlogin, b);
  EXPECT_FALSE(r[0].lockfa);
  EXPECT_NE(b, a);

  // a change of user stamps the run's own row and keeps the registration
  app->cuserloginname = "peter";
  // With true the row is found by its id and only the name and the time are rewritten; the lock
  // and the record number stay as they were.
  app->prihlasuser(true);
  EXPECT_EQ(rows(path)[1].username, "peter");
  EXPECT_EQ(registeredRow(), 2u);

  // The row is marked as deleted, not removed, and the registration's opening is closed, which is
  // why registeredRow() drops to 0.
  app->odhlasuser();
  r = rows(path);
  EXPECT_TRUE(r[1].deleted);
  EXPECT_FALSE(r[0].deleted);
  EXPECT_EQ(registeredRow(), 0u);

  // an independent reader sees the layout and the rows
  int rc = 0;
  // Read with the Python package dbfread, so the file format is checked by code that does not
  // share this data layer.
  std::string out = xbtest::runPython(
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], load=True, ignore_missing_memofile=True)\n"
      "print(' '.join('%s:%s:%d' % (f.name, f.type, f.length) for f in t.fields))\n"
      "for rec in t.records: print(rec['USERNAME'], rec['IDLOGIN'], rec['LOCKFA'], rec['DATCAS'])\n"
      "print(len(t.deleted))\n",
      &rc, {path});
  ASSERT_EQ(rc, 0) << out;
  EXPECT_EQ(out,
            "USERNAME:C:20 APL:C:1 MACHINE:C:30 WINVER:N:1 FIRMA:C:20 DATCAS:T:8 IDLOGIN:C:10 LOCKFA:L:1\n"
            "jana " + b + " False 2026-03-16 10:30:00\n"  // stamped by the run that took it over
            "1\n");
}

TEST(Userlog, RunsWithoutARegistrationOrARegisterChangeNothing) {
  Env e;
  auto app = makeApp(e.dir.str());
  // no register: nothing to check, mark or remove
  EXPECT_FALSE(app->fa_checklock());
  app->fa_lock();
  app->odhlasuser();
  EXPECT_FALSE(fs::exists(e.dir / "USERLOG.DBF"));

  std::string a = e.otherRun(true);
  app->odhlasuser();  // never registered (the communication program at its end)
  std::string before = xbtest::readFile(e.dir / "USERLOG.DBF");
  auto r = rows(e.dir / "USERLOG.DBF");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_FALSE(r[0].deleted);
  EXPECT_EQ(xbtest::readFile(e.dir / "USERLOG.DBF"), before);
  // The id is assigned by prihlasuser(), which this application never called.
  EXPECT_TRUE(app->idlogin.empty());
}

TEST(Userlog, AnOlderRegisterWithoutIdsWorksByUserApplicationComputerAndFirm) {
  Env e;
  std::string path = e.dir / "USERLOG.DBF";
  // This layout has no WINVER, IDLOGIN or LOCKFA. Its one row differs from the test's run in the
  // user name alone.
  table(path,
        {{"USERNAME", 'C', 20}, {"APL", 'C', 1}, {"MACHINE", 'C', 30}, {"FIRMA", 'C', 20}, {"DATCAS", 'T', 8}},
        {{Value::character("ine"), Value::character("F"), Value::character("PC1"), Value::character("FIRMA1"),
          Value::datetime(0)}});
  auto app = makeApp(e.dir.str());
  // The user differs, so a second row is appended; values for fields the table lacks are skipped.
  app->prihlasuser();
  auto r = rows(path);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].username, "jana");
  std::string before = xbtest::readFile(path);
  app->fa_lock();  // no row to mark
  EXPECT_EQ(xbtest::readFile(path), before);
  {
    auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
    // The clock is fixed, so the stamp can be compared for exact equality.
    EXPECT_EQ(t->get(2, "datcas").dtMs(), xb::rt().clock.now());
  }
  // Without an id field the logout falls back to comparing user, application, computer and firm,
  // which picks the second row and spares the first.
  app->odhlasuser();
  r = rows(path);
  EXPECT_FALSE(r[0].deleted);
  EXPECT_TRUE(r[1].deleted);
  // the deleted row is taken again by the next registration
  app->prihlasuser();
  r = rows(path);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_FALSE(r[1].deleted);
}

TEST(Usermsg, MessagesReuseTheUpperDeletedRowAndAreCutTo200) {
  Env e;
  auto app = makeApp(e.dir.str());
  app->cuzivatel = "Ján Správca";
  std::string text(250, 'x');
  // The two letters take two bytes each in UTF-8, so the text has 252 bytes but still 250
  // characters. A cut that counted bytes would keep too few characters.
  text.replace(0, 2, "čš");
  // a missing table is created in the program folder
  ASSERT_TRUE(app->sendmessage(0, "_ABCDEFGHI", "prvá"));
  std::string path = e.dir / "e_usermsg.dbf";
  ASSERT_TRUE(fs::exists(path));
  {
    auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
    ASSERT_EQ(t->recordCount(), 1u);
    EXPECT_EQ(xb::alltrim(t->get(1, "csprava").str()), "prvá");
    EXPECT_EQ(t->get(1, "nstatus").toDouble(), 0);
    // two more rows, then the second and third deleted
    for (int i = 0; i < 2; ++i) {
      // Appended straight to the table, not through sendmessage(), so the rows can be prepared and
      // deleted freely.
      auto rec = t->blank();
      rec.set("idlogin", Value::character("_OLD" + std::to_string(i)));
      t->append(rec);
    }
    t->setDeleted(2, true);
    t->setDeleted(3, true);
  }
  // sendmessage() closes the alias when it ends, so the caller's session is left without an extra
  // open table.
  EXPECT_FALSE(xb::session().used("e_usermsg"));
  // The scan runs from the top with deleted rows visible, passes the live record 1, recalls record
  // 2 and stops, so record 3 stays deleted.
  ASSERT_TRUE(app->sendmessage(1, "_TARGET0001", text));
  EXPECT_FALSE(xb::session().used("e_usermsg"));
  auto t = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
  ASSERT_EQ(t->recordCount(), 3u);
  xb::dbf::Record two = t->read(2);
  EXPECT_FALSE(two.deleted());
  EXPECT_TRUE(t->read(3).deleted());
  EXPECT_EQ(xb::alltrim(two.field("idlogin").str()), "_TARGET000");  // a 10-character field
  EXPECT_EQ(two.field("csprava").str(), xb::left(text, 200));
  EXPECT_EQ(xb::len(two.field("csprava").str()), 200);
  EXPECT_EQ(xb::alltrim(two.field("uzivatel").str()), "Ján Správca");
  EXPECT_EQ(two.field("nstatus").toDouble(), 1);
  EXPECT_EQ(two.field("timesend").dtMs(), xb::rt().clock.now());
  std::string id2 = xb::alltrim(two.field("idmessage").str());
  EXPECT_TRUE(isRunId(id2));
  // Each message gets an id of its own, also when it reuses a record.
  EXPECT_NE(id2, xb::alltrim(t->get(1, "idmessage").str()));
  t->close();

  // the third deleted row next, then a new row
  ASSERT_TRUE(app->sendmessage(3, "_B", "tretia"));
  // After record 3 has been reused no deleted row is left, so this message is appended as record
  // 4.
  ASSERT_TRUE(app->sendmessage(3, "_C", "štvrtá"));
  auto u = xb::dbf::Table::open(path, xb::dbf::OpenMode::Shared);
  ASSERT_EQ(u->recordCount(), 4u);
  EXPECT_EQ(xb::alltrim(u->get(3, "csprava").str()), "tretia");
  EXPECT_EQ(xb::alltrim(u->get(4, "csprava").str()), "štvrtá");
}

namespace {

// A SQL firm's database holding e_usermsg: its member reads a table of the
// test's folder into a cursor with table buffering, as a server cursor is.
struct MessageServer : SqlBackend {
  std::string file;
  // Stands in for a server cursor: fill() opens the DBF under the alias that sendmessage() looks
  // for, and closeCursor() drops it.
  struct Member : SqlCursorMember {
    std::string file, cmd = "select * from e_usermsg";
    explicit Member(std::string f) : file(std::move(f)) {}
    const std::string& selectCmd() const override { return cmd; }
    bool cursorOpen() const override { return xb::session().used("e_usermsg"); }
    void fill() override {
      // Opening in a new area changes the selection; the guard puts the caller's area back.
      xb::SelectGuard keep;
      xb::UseOptions o;
      o.table = file;
      o.alias = "e_usermsg";
      o.newArea = true;
      // Mode 5 is optimistic table buffering: changes stay in the cursor until a table update
      // sends them on.
      xb::session().use(o).setBuffering(5);
    }
    void closeCursor() override { xb::session().closeAlias("e_usermsg"); }
  };
  // The comparison result becomes the count: 1 for e_usermsg, 0 for another table.
  std::optional<long> tableCount(double, const std::string& t) override { return xb::lower(t) == "e_usermsg"; }
  std::unique_ptr<SqlCursorMember> createMember(const std::string&, double, const std::string&) override {
    return std::make_unique<Member>(file);
  }
  // Never needed for a real connection: the test sets the handle on the application itself.
  double connect(const std::string&, const std::string&, const std::string&, const std::string&, bool) override {
    return 0;
  }
};

}  // namespace

TEST(Usermsg, ASqlFirmsBufferedTableKeepsTheMessage) {
  Env e;
  auto server = std::make_shared<MessageServer>();
  server->file = e.dir / "server_usermsg.dbf";
  // The table must exist beforehand, since fill() only opens it.
  ASSERT_TRUE(createTableOnce(server->file, usermsgFields()));
  setSqlBackend(server);
  auto app = makeApp(e.dir.str());
  app->lsql = true;
  app->sqlhndl = 3;
  // sendmessage() hands opendbf() just a table name and a number, so the application is published
  // under its global name.
  xb::vars().declarePublic("oapp").value = Value::object(app);
  // The new row is pending in the buffer at first; sendmessage() updates the table before closing
  // the alias, otherwise the message would be lost.
  ASSERT_TRUE(app->sendmessage(0, "_X", "na server"));
  EXPECT_FALSE(fs::exists(e.dir / "e_usermsg.dbf"));  // the firm's own table was used
  // A separate opening sees only rows that were really written to the file, not ones left in a
  // buffer.
  auto t = xb::dbf::Table::open(server->file, xb::dbf::OpenMode::Shared);
  ASSERT_EQ(t->recordCount(), 1u);
  EXPECT_EQ(xb::alltrim(t->get(1, "csprava").str()), "na server");
}

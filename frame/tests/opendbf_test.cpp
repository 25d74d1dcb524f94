/*
 * Checks how opendbf finds and opens a table by name: along the search path, in a database
 * container, as a private copy, or through an SQL backend. Every test starts from its own folder
 * and runtime state, and the SQL tests add a backend double whose members create session cursors
 * and note the commands and wait texts they saw. An SQL table that is unknown to the database or
 * cannot be read is looked for as a DBF file instead. The last test covers the handle that a
 * temporary connection leaves behind.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "frame/tests/test_tables.h"
#include "frame/firma.h"
#include "frame/opendbf.h"
#include "xbase/data/view_cursor.h"
#include "xbase/dbc/database.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

using trav::testing::table;

// `shown` is kept beside the runtime so that tests can read what the presenter was given after
// opendbf has returned.
struct Env {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"frame-opendbf"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  Env() {
    xb::os::setDefaultFolder(dir.str());
    xb::setPresenter(shown);
    xb::setProgramName("TRAVKOM");
    fs::create_directories(dir / "DATA");
    xb::os::setSearchPath("DATA");
  }
  // Kept out of the constructor because some tests need the DBF file to be absent, for example to
  // see what happens when the SQL read fails and there is nothing to fall back on.
  void druhSkl() {
    table(dir / "DATA/druh_skl.dbf", {{"SKL_CISLO", 'C', 6}, {"NAZOV", 'C', 20}},
          {{Value::character("000001"), Value::character("Sklad")}});
  }
};

}  // namespace

TEST(Opendbf, DbfTablesFromTheSearchPath) {
  Env e;
  e.druhSkl();
  auto& s = xb::session();
  EXPECT_FALSE(opendbf(Value::character("")));
  // A name that is not text and a table that does not exist are both reported by false, not by an
  // exception.
  EXPECT_FALSE(opendbf(Value::number(3)));
  EXPECT_FALSE(opendbf("missing"));

  ASSERT_TRUE(opendbf("DRUH_SKL"));
  EXPECT_EQ(xb::lower(s.alias()), "druh_skl");
  // 3 is the buffering a table gets when no second argument is passed; the call with 2 further
  // down replaces it.
  EXPECT_EQ(bufferingOf("druh_skl"), 3);
  EXPECT_EQ(s.need("druh_skl").reccount(), 1u);

  // 0 keeps the caller's work area
  s.closeAlias("druh_skl");
  s.select(7);
  ASSERT_TRUE(opendbf(Value::character("druh_skl"), Value::number(0)));
  EXPECT_EQ(s.selected(), 7);
  EXPECT_TRUE(s.used("druh_skl"));
  // The table is already open from the call before. With 2 its buffering changes and it becomes
  // the selected one, which 0 did not do.
  ASSERT_TRUE(opendbf(Value::character("druh_skl"), Value::number(2)));
  EXPECT_EQ(bufferingOf("druh_skl"), 2);
  EXPECT_EQ(xb::lower(s.alias()), "druh_skl");

  // a table held with a file lock is reopened, which lets the lock go
  xb::Cursor* held = s.cursor("druh_skl");
  ASSERT_TRUE(held && held->table() && held->table()->flock());
  ASSERT_TRUE(opendbf("druh_skl"));
  // The cursor is looked up afresh, because reopening may have ended the one `held` points to.
  ASSERT_TRUE(s.cursor("druh_skl")->table());
  EXPECT_FALSE(s.cursor("druh_skl")->table()->fileLocked());

  // an open temporary cursor is left as it is
  s.select(9);
  s.createCursor("_tmp", {{"A", 'C', 2}});
  // With area 1 selected the next call shows that a temporary cursor is reported as open but,
  // unlike a table, is not made current.
  s.select(1);
  EXPECT_TRUE(opendbf("_tmp"));
  EXPECT_EQ(s.selected(), 1);
}

TEST(Opendbf, TablesOfADatabaseContainer) {
  Env e;
  auto& dbs = xb::dbc::databases();
  {
    auto& db = dbs.create(e.dir / "DATA/firma.dbc");
    xb::dbc::TableSpec spec;
    spec.name = "polozky";
    spec.file = e.dir / "DATA/tabulky_polozky.dbf";  // a file not named like the table
    xb::dbc::FieldSpec f;
    f.name = "nazov_polozky";
    f.width = 20;
    spec.fields = {f};
    db.createTable(spec);
    xb::dbc::ViewSpec v;
    v.name = "v_polozky";
    v.sql = "SELECT p.nazov_polozky FROM firma!polozky p";
    v.fields.push_back({"nazov_polozky", "polozky.nazov_polozky", false, false, "", ""});
    db.createView(v);
    // Everything is closed so that opendbf has to find and open firma.dbc by itself. `db` must not
    // be used after this.
    dbs.closeAll();
  }
  {
    // The row is appended straight to the file, without the container; the view must still show
    // it.
    auto t = xb::dbf::Table::open(e.dir / "DATA/tabulky_polozky.dbf");
    xb::dbf::Record r = t->blank();
    r.set(0, Value::character("klince"));
    t->append(r);
  }
  // a view of the container opens by its name, selected, with the view's rows
  {
    auto& s = xb::session();
    // The second and third arguments, buffering or query and exclusive use, are left unset; the
    // fourth names the container.
    ASSERT_TRUE(opendbf(Value::character("v_polozky"), Value(), Value(), Value::character("firma")));
    EXPECT_EQ(s.alias(), "V_POLOZKY");
    xb::Cursor& c = s.need("v_polozky");
    EXPECT_NE(dynamic_cast<xb::ViewCursor*>(&c), nullptr);
    c.goTop();
    ASSERT_FALSE(c.eof());
    EXPECT_EQ(xb::rtrim(c.get("nazov_polozky").str()), "klince");
    s.closeAlias("v_polozky");
    dbs.closeAll();
  }
  // a free table of the same name in the current folder loses to the container's
  table(e.dir / "polozky.dbf", {{"INE", 'C', 1}}, {});
  // Blanks around the container's name and its letter case do not matter: ` firma ` is registered
  // as FIRMA.
  ASSERT_TRUE(opendbf(Value::character("polozky"), Value(), Value(), Value::character(" firma ")));
  EXPECT_TRUE(dbs.used("FIRMA"));
  ASSERT_NE(dbs.current(), nullptr);
  EXPECT_EQ(dbs.current()->name(), "FIRMA");
  auto& s = xb::session();
  // The file name differs from the table's, so this path can only have come from the container's
  // own record of the table.
  EXPECT_TRUE(fs::equivalent(s.need("polozky").sourcePath(), e.dir / "DATA/tabulky_polozky.dbf"));
  // the open container is used again; a table it lacks opens as a free table
  s.closeAlias("polozky");
  table(e.dir / "DATA/volna.dbf", {{"A", 'C', 1}}, {});
  ASSERT_TRUE(opendbf(Value::character("volna"), Value(), Value(), Value::character("FIRMA")));
  EXPECT_TRUE(opendbf(Value::character("polozky"), Value(), Value(), Value::character("FIRMA")));
  // an unknown container leaves the table to the search path
  s.closeAlias("polozky");
  ASSERT_TRUE(opendbf(Value::character("polozky"), Value(), Value(), Value::character("NIKDE")));
  // This time the free table in the default folder is found, although DATA is the only entry of
  // the search path.
  EXPECT_TRUE(fs::equivalent(s.need("polozky").sourcePath(), e.dir / "polozky.dbf"));
}

TEST(Opendbf, MinusOneCopiesTheDefinitionTable) {
  Env e;
  fs::create_directories(e.dir / "DBQVTABINI");
  xb::os::setSearchPath("DATA,DBQVTABINI");
  table(e.dir / "DBQVTABINI/defs.dbf", {{"PREMENNA", 'C', 10}, {"TYP", 'C', 1}},
        {{Value::character("e_a"), Value::character("C")}, {Value::character("e_b"), Value::character("N")}});
  auto& s = xb::session();
  s.select(4);
  // -1 asks for a copy under the same alias. Both rows are there, but the cursor's file is another
  // one, so work on it does not touch defs.dbf. The caller's area 4 stays selected, as it does
  // with 0.
  ASSERT_TRUE(opendbf(Value::character("defs"), Value::number(-1)));
  EXPECT_EQ(s.selected(), 4);
  xb::Cursor& c = s.need("defs");
  EXPECT_EQ(c.reccount(), 2u);
  EXPECT_FALSE(fs::equivalent(c.sourcePath(), e.dir / "DBQVTABINI/defs.dbf"));  // a copy, not the table
  c.goTop();
  EXPECT_EQ(xb::alltrim(c.get("premenna").str()), "e_a");
}

TEST(Opendbf, ExclusiveRefusedWhileAnotherProcessHoldsTheTable) {
  Env e;
  e.druhSkl();
  // This process holds the table shared as well. The exclusive request has to give that up, and
  // after the refusal the alias is expected to be closed, not back in shared use.
  ASSERT_TRUE(opendbf("druh_skl"));
  std::string ready = e.dir / "ready", done = e.dir / "done";
  pid_t pid = ::fork();
  // The child leaves by _exit inside this block, so it does not go on with the test or run the
  // destructors of Env, whose folder the parent still uses.
  if (pid == 0) {
    // the other process: holds the table open shared until told to stop
    auto t = xb::dbf::Table::open(e.dir / "DATA/druh_skl.dbf", xb::dbf::OpenMode::Shared);
    xbtest::writeFile(ready, "1");
    // At most 200 waits of 50 ms, so the child ends after about ten seconds even if `done` is
    // never written.
    for (int i = 0; i < 200 && !fs::exists(done); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  // The exclusive attempt makes sense only once the child has the table open, which the file
  // `ready` signals.
  for (int i = 0; i < 200 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  bool got = opendbf(Value::character("druh_skl"), Value(), Value::logical(true));
  // The child is released and waited for before the expectations, so it ends even when one of them
  // fails, and its hold on the table is gone before the second attempt.
  xbtest::writeFile(done, "1");
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_FALSE(got);
  EXPECT_FALSE(xb::session().used("druh_skl"));
  // once it is gone, exclusive use works
  EXPECT_TRUE(opendbf(Value::character("druh_skl"), Value(), Value::logical(true)));
}

namespace {

// The SQL data layer as a double: a database holding `druh_skl`.
struct FakeSql : SqlBackend {
  // `created` counts the members handed out and `fills` the reads that succeeded; a failing read
  // throws before it is counted.
  int created = 0, fills = 0;
  bool failing = false;
  std::string waitDuringFill;
  std::vector<std::string> commands;
  struct Member : SqlCursorMember {
    // A plain pointer back to the double, which must therefore outlive its members.
    FakeSql* owner;
    std::string table, cmd;
    Member(FakeSql* o, std::string t, std::string c) : owner(o), table(std::move(t)), cmd(std::move(c)) {}
    const std::string& selectCmd() const override { return cmd; }
    // Answered from the session and not from a flag, so a cursor that was closed elsewhere counts
    // as closed.
    bool cursorOpen() const override { return xb::session().used(table); }
    void fill() override {
      // Noted before the possible throw, so the wait text can be checked for failing reads too.
      owner->waitDuringFill = waitShowing();
      if (owner->failing) throw xb::Error(1526, "cannot read the columns");
      ++owner->fills;
      xb::SelectGuard keep;
      // A free area is taken first, so that the new cursor does not replace a table open in the
      // current one.
      xb::session().select(xb::session().freeArea());
      xb::session().createCursor(table, {{"SKL_CISLO", 'C', 6}});
    }
    void closeCursor() override { xb::session().closeAlias(table); }
  };
  std::optional<long> tableCount(double handle, const std::string& t) override {
    // 5 is the handle SqlEnv puts into `nsqlhandle`. Another handle gives no answer at all, which
    // differs from 0, the answer for a table the database does not have.
    if (handle != 5) return std::nullopt;
    return xb::lower(t) == "druh_skl" ? 1 : 0;
  }
  std::unique_ptr<SqlCursorMember> createMember(const std::string& t, double, const std::string& cmd) override {
    ++created;
    commands.push_back(cmd);
    return std::make_unique<Member>(this, t, cmd);
  }
  // 9 differs from the 5 of SqlEnv, so a test can tell a new connection from the one it started
  // with.
  double connect(const std::string&, const std::string&, const std::string&, const std::string&, bool) override {
    return 9;
  }
};

// The Env base is constructed first, so the runtime exists before the backend and the public
// variables are set.
struct SqlEnv : Env {
  std::shared_ptr<FakeSql> sql = std::make_shared<FakeSql>();
  SqlEnv() {
    setSqlBackend(sql);
    xb::vars().declarePublic("nsqlhandle").value = Value::number(5);
    xb::vars().declarePublic("e_jazyk").value = Value::character("  ");
    // master_proc gives the default order of each table: for DRUH_SKL the opener adds ORDER BY
    // skl_cislo to a command that has no order of its own.
    table(dir / "DATA/master_proc.dbf", {{"NAME_SQL", 'C', 20}, {"ORDERBY", 'C', 40}},
          {{Value::character("DRUH_SKL"), Value::character("skl_cislo")}});
  }
};

}  // namespace

TEST(OpendbfSql, CommandsAndMembers) {
  SqlEnv e;
  auto& s = xb::session();
  ASSERT_TRUE(opendbf("druh_skl"));
  ASSERT_EQ(e.sql->commands.size(), 1u);
  EXPECT_EQ(e.sql->commands[0], "select * from druh_skl ORDER BY skl_cislo");
  EXPECT_EQ(xb::lower(s.alias()), "druh_skl");
  EXPECT_TRUE(s.used("master_proc"));
  ASSERT_GE(e.shown->shown.size(), 2u);
  EXPECT_EQ(e.shown->shown.front().kind, "WAIT");
  EXPECT_EQ(e.shown->shown.front().text, "Načítanie údajov...");
  EXPECT_EQ(e.shown->shown.back().kind, "WAIT CLEAR");

  // a number reads the whole table again: the member is kept
  ASSERT_TRUE(opendbf(Value::character("druh_skl"), Value::number(1)));
  // Both counts are still 1 after the second call, so it made no new member and ran no second
  // fill.
  EXPECT_EQ(e.sql->created, 1);
  EXPECT_EQ(e.sql->fills, 1);

  // Neither query gets the default order: one asks for TOP 0 rows, the other already has an order
  // by.
  for (const char* q : {"select TOP 0 * from druh_skl", "select * from druh_skl order by nazov"}) {
    ASSERT_TRUE(opendbf(Value::character("druh_skl"), Value::character(q)));
    EXPECT_EQ(e.sql->commands.back(), q);
  }
  // The loop ended with this same query, so repeating it must find the existing member and create
  // none.
  int before = e.sql->created;
  ASSERT_TRUE(opendbf(Value::character("druh_skl"), Value::character("select * from druh_skl order by nazov")));
  EXPECT_EQ(e.sql->created, before);
  ASSERT_TRUE(opendbf(Value::character("druh_skl"), Value::character("select skl_cislo from druh_skl")));
  EXPECT_EQ(e.sql->created, before + 1);
  // A changed query without an order needs a new member, and the order from master_proc is added
  // to it.
  EXPECT_EQ(e.sql->commands.back(), "select skl_cislo from druh_skl ORDER BY skl_cislo");
  // The member is reachable as an object in the variable `dat_1`.
  EXPECT_EQ(xb::vars().type("dat_1"), 'O');

  // a table the database lacks opens as a DBF table
  table(e.dir / "DATA/other.dbf", {{"A", 'C', 1}}, {});
  // The double answers 0 for this name, which sends the opener to the search path, and the table
  // gets the usual buffering of 3.
  ASSERT_TRUE(opendbf("other"));
  EXPECT_EQ(bufferingOf("other"), 3);
}

TEST(OpendbfSql, FailingMemberFallsBackToTheDbfFile) {
  {
    SqlEnv e;
    e.sql->failing = true;
    e.druhSkl();
    ASSERT_TRUE(opendbf("druh_skl"));
    EXPECT_TRUE(fs::equivalent(xb::session().need("druh_skl").sourcePath(), e.dir / "DATA/druh_skl.dbf"));
  }
  {
    SqlEnv e;
    e.sql->failing = true;
    EXPECT_FALSE(opendbf("druh_skl"));
    // the wait text goes after the notice, when the opener ends
    ASSERT_GE(e.shown->shown.size(), 2u);
    // The last message is the clearing of the wait text, so the notice is the one before it.
    const auto& notice = e.shown->shown[e.shown->shown.size() - 2];
    EXPECT_EQ(notice.kind, "PRINT");
    EXPECT_EQ(notice.text, "nenasiel som tabulku druh_skl");
    EXPECT_EQ(e.shown->shown.back().kind, "WAIT CLEAR");
  }
}

TEST(OpendbfSql, WaitTextsByLanguage) {
  const std::pair<const char*, const char*> cases[] = {
      {"CZ", "Načtení dat..."}, {"EN", "Loading..."}, {"  ", "Načítanie údajov..."}, {"DE", "Načítanie údajov..."}};
  for (const auto& [lang, text] : cases) {
    // Each pass has its own environment, so messages, variables and open tables of one language do
    // not reach the next.
    SqlEnv e;
    // Replaces the blank language that SqlEnv has just set; it must happen before opendbf chooses
    // the text.
    xb::vars().declarePublic("e_jazyk").value = Value::character(lang);
    ASSERT_TRUE(opendbf("druh_skl"));
    ASSERT_GE(e.shown->shown.size(), 2u);
    const auto& shown = e.shown->shown;
    EXPECT_EQ(shown[shown.size() - 2].kind, "WAIT");
    EXPECT_EQ(shown[shown.size() - 2].text, text);
    EXPECT_TRUE(shown[shown.size() - 2].nowait);
    // shown while the member reads, cleared when the opener ends
    EXPECT_EQ(shown.back().kind, "WAIT CLEAR");
    EXPECT_EQ(e.sql->waitDuringFill, text);
    EXPECT_EQ(waitShowing(), "");
  }
  {
    // a failing member clears it too
    SqlEnv e;
    e.sql->failing = true;
    EXPECT_FALSE(opendbf("druh_skl"));
    EXPECT_EQ(e.sql->waitDuringFill, "Načítanie údajov...");
    EXPECT_EQ(waitShowing(), "");
    ASSERT_FALSE(e.shown->shown.empty());
    EXPECT_EQ(e.shown->shown.back().kind, "WAIT CLEAR");
  }
  {
    SqlEnv e;
    // With `lgnowait` true nothing reaches the presenter, not even the clearing message.
    xb::vars().declarePublic("lgnowait").value = Value::logical(true);
    ASSERT_TRUE(opendbf("druh_skl"));
    EXPECT_TRUE(e.shown->shown.empty());
  }
  SqlEnv e;
  auto form = std::make_shared<xb::EmptyObject>();
  // A form on the list with a `loadinfo` property also keeps the wait message away from the
  // presenter.
  form->addProperty("loadinfo", Value::character(""));
  xb::forms().add(form);
  ASSERT_TRUE(opendbf("druh_skl"));
  EXPECT_TRUE(e.shown->shown.empty());
}

TEST(OpendbfSql, TemporaryConnectionGoesToTheVariableOrTheApplication) {
  SqlEnv e;
  auto app = std::make_shared<startapp>();
  xb::vars().declarePublic("oapp").value = Value::object(app);
  ASSERT_TRUE(create_tmpsqlhandle("other_db"));
  // Without the second argument the new handle replaces the 5 in the public variable; with true it
  // is stored in the application object, which is found through `oapp`.
  EXPECT_DOUBLE_EQ(xb::vars().get("nsqlhandle").toDouble(), 9);
  ASSERT_TRUE(create_tmpsqlhandle("other_db", true));
  EXPECT_DOUBLE_EQ(app->sqlhndlext, 9);
}

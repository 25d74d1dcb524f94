// Closing a buffered work area: row buffering writes the pending row as a
// move off it would, table buffering with pending rows refuses (Error 1545),
// and a write that fails keeps the area open with the row pending.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "test_support.h"
#include "xbase/data/buffer.h"

namespace xb {
namespace {

using CloseBufferTest = testing::DataTest;

std::string nameOnDisk(const std::string& p, uint32_t recno) { return dbf::Table::open(p)->get(recno, "NAME").str(); }

// Changes row 2 of the other process's view of the file.
void changeElsewhere(const std::string& p, const char* name) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 1;
    try {
      auto t = dbf::Table::open(p, dbf::OpenMode::Shared);
      t->put(2, "NAME", Value::character(name));
      t->close();
      rc = 0;
    } catch (...) {
    }
    ::_exit(rc);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

struct CloseWay {
  const char* what;
  std::function<void(DataSession&)> close;
};

const std::vector<CloseWay>& closeWays() {
  static const std::vector<CloseWay> ways = {
      {"USE", [](DataSession& s) { s.closeArea(s.areaOf("T")); }},
      {"USE IN alias", [](DataSession& s) { s.closeAlias("t"); }},
      {"USE another table", [](DataSession& s) { s.use({.table = "u", .area = s.areaOf("T")}); }},
      {"CLOSE TABLES", [](DataSession& s) { s.closeTables(); }},
  };
  return ways;
}

TEST_F(CloseBufferTest, RowBufferedChangeIsWrittenByEveryWayOfClosing) {
  for (int mode : {2, 3}) {
    for (const auto& way : closeWays()) {
      SCOPED_TRACE(std::string(way.what) + " mode " + std::to_string(mode));
      makeTable("t.dbf", 3);
      makeTable("u.dbf", 1);
      DataSession& s = session();
      Cursor& c = s.use({.table = "t"});
      c.setBuffering(mode);
      c.go(2);
      c.replace("NAME", Value::character("kept"));
      ASSERT_EQ(nameOnDisk(path("t.dbf"), 2), "name2     ");
      way.close(s);
      EXPECT_EQ(nameOnDisk(path("t.dbf"), 2), "kept      ");
      s.closeTables();
    }
  }
  // An appended row too, and the table is unlocked afterwards.
  makeTable("t.dbf", 3);
  Cursor& c = session().use({.table = "t"});
  c.setBuffering(2);
  c.append({{0, Value::number(99)}, {1, Value::character("new")}});
  session().closeTables();
  auto t = dbf::Table::open(path("t.dbf"), dbf::OpenMode::Exclusive);
  ASSERT_EQ(t->recordCount(), 4u);
  EXPECT_EQ(t->get(4, "NAME").str(), "new       ");
}

TEST_F(CloseBufferTest, ConflictOnCloseKeepsTheAreaOpenWithTheRowPending) {
  for (const auto& way : closeWays()) {
    SCOPED_TRACE(way.what);
    makeTable("t.dbf", 3);
    makeTable("u.dbf", 1);
    makeTable("w.dbf", 1);
    DataSession& s = session();
    s.use({.table = "w", .area = 1});
    Cursor& c = s.use({.table = "t", .area = 2});
    c.setBuffering(3);
    c.go(2);
    c.replace("NAME", Value::character("mine"));
    changeElsewhere(path("t.dbf"), "theirs");
    try {
      way.close(s);
      ADD_FAILURE() << "closed over a conflict";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 1585);
    }
    ASSERT_EQ(s.cursor(2), &c);
    EXPECT_EQ(c.alias(), "T");
    EXPECT_TRUE(c.hasPending());
    EXPECT_EQ(c.get("NAME").str(), "mine      ");
    EXPECT_EQ(nameOnDisk(path("t.dbf"), 2), "theirs    ");
    // CLOSE TABLES closed what it could.
    if (std::string(way.what) == "CLOSE TABLES") {
      EXPECT_FALSE(s.used(1));
    }
    // The program decides: forcing writes it, and then the area closes.
    ASSERT_TRUE(c.tableUpdate(0, true));
    way.close(s);
    EXPECT_EQ(nameOnDisk(path("t.dbf"), 2), "mine      ");
    s.closeTables();
  }
}

TEST_F(CloseBufferTest, TableBufferedPendingRowsRefuseToClose) {
  for (int mode : {4, 5}) {
    for (const auto& way : closeWays()) {
      SCOPED_TRACE(std::string(way.what) + " mode " + std::to_string(mode));
      makeTable("t.dbf", 3);
      makeTable("u.dbf", 1);
      DataSession& s = session();
      Cursor& c = s.use({.table = "t"});
      c.setBuffering(mode);
      c.go(1);
      c.replace("NAME", Value::character("changed"));
      c.append({{0, Value::number(7)}});
      try {
        way.close(s);
        ADD_FAILURE() << "closed with table-buffered rows pending";
      } catch (const Error& e) {
        EXPECT_EQ(e.number(), 1545);
        EXPECT_NE(std::string(e.what()).find("\"T\""), std::string::npos) << e.what();
      }
      ASSERT_EQ(s.cursor("T"), &c);
      EXPECT_EQ(c.pendingRecnos().size(), 2u);
      EXPECT_EQ(getNextModified(0, "t"), -1);
      // Written, the area closes and the file holds both rows.
      ASSERT_TRUE(c.tableUpdate(1, false));
      way.close(s);
      auto t = dbf::Table::open(path("t.dbf"));
      EXPECT_EQ(t->recordCount(), 4u);
      EXPECT_EQ(t->get(1, "NAME").str(), "changed   ");
      t->close();
      s.closeTables();
    }
  }
  // Reverted rows let it close too.
  makeTable("t.dbf", 3);
  Cursor& c = session().use({.table = "t"});
  c.setBuffering(5);
  c.go(3);
  c.replace("NAME", Value::character("dropped"));
  EXPECT_EQ(c.tableRevert(true), 1);
  session().closeTables();
  EXPECT_EQ(nameOnDisk(path("t.dbf"), 3), "name3     ");
}

TEST_F(CloseBufferTest, SessionEndWritesRowBufferAndKeepsASessionWithTableBuffer) {
  makeTable("t.dbf", 3);
  makeTable("u.dbf", 3);
  // A private session released with a row-buffered change writes it.
  DataSession& a = dataSessions().create();
  int aid = a.id();
  {
    SessionGuard g(aid);
    Cursor& c = session().use({.table = "t"});
    c.setBuffering(3);
    c.go(3);
    c.replace("NAME", Value::character("rowbuf"));
  }
  dataSessions().release(aid);
  EXPECT_EQ(dataSessions().find(aid), nullptr);
  EXPECT_EQ(nameOnDisk(path("t.dbf"), 3), "rowbuf    ");
  // With table-buffered rows pending the release refuses; the session and
  // its rows stay, its other tables are closed.
  DataSession& b = dataSessions().create();
  int bid = b.id();
  {
    SessionGuard g(bid);
    session().use({.table = "t", .area = 1});
    Cursor& u = session().use({.table = "u", .area = 2});
    u.setBuffering(5);
    u.go(1);
    u.replace("NAME", Value::character("tblbuf"));
  }
  try {
    dataSessions().release(bid);
    ADD_FAILURE() << "released with pending rows";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 1545);
  }
  ASSERT_EQ(dataSessions().find(bid), &b);
  EXPECT_FALSE(b.used(1));
  ASSERT_TRUE(b.used(2));
  EXPECT_TRUE(b.cursor(2)->hasPending());
  ASSERT_TRUE(b.cursor(2)->tableUpdate(1, false));
  dataSessions().release(bid);
  EXPECT_EQ(nameOnDisk(path("u.dbf"), 1), "tblbuf    ");
  // The run ending writes a row-buffered change as well.
  {
    RuntimeScope inner;
    os::setDefaultFolder(dir_.string());
    Cursor& c = session().use({.table = "u"});
    c.setBuffering(3);
    c.go(2);
    c.replace("NAME", Value::character("atexit"));
  }
  EXPECT_EQ(nameOnDisk(path("u.dbf"), 2), "atexit    ");
}

}  // namespace
}  // namespace xb

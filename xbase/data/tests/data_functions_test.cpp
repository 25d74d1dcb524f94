// The data functions expressions call over real tables: seeks and tags,
// AFIELDS, locks seen by a second open of the file, buffering and its old
// and current values, transactions; each with a missing alias or an empty
// area, and the refusals for expressions from data.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "test_support.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/expr/expr.h"
#include "xbase/testing/testing.h"
#include "xbase/value/error.h"
#include "xbase/vars/errors.h"

using namespace xb;

namespace {

class DataFunctions : public xb::testing::DataTest {
 protected:
  Value eval(const std::string& text, expr::Origin origin = expr::Origin::Code) {
    DataScope scope;
    return expr::Expr::compile(text, {origin}).eval(scope);
  }
  int errorOf(const std::string& text, expr::Origin origin = expr::Origin::Code) {
    try {
      eval(text, origin);
    } catch (const Error& e) {
      return e.number();
    }
    return 0;
  }
  // A table t of five rows, with tags ID and NAME (FOR id > 1), open shared
  // in area 1 with no order.
  Cursor& openIndexed() {
    makeTable("t.dbf", 5);
    {
      Cursor& c = session().use({.table = "t", .exclusive = true});
      indexOn(c, "id", "ID");
      indexOn(c, "UPPER(name)", "NAME", "id > 1");
      session().closeArea(c.area());
    }
    return session().use({.table = "t"});
  }
};

}  // namespace

TEST_F(DataFunctions, SeekAndTheOrdersTags) {
  Cursor& c = openIndexed();
  EXPECT_EQ(c.order(), "");
  EXPECT_EQ(eval("TAGCOUNT()").toDouble(), 2);
  EXPECT_EQ(eval("TAG(1) + '|' + TAG(2) + '|' + TAG(3) + '|'").str(), "ID|NAME||");
  EXPECT_EQ(eval("KEY(2)").str(), "UPPER(name)");
  EXPECT_EQ(eval("FOR(2)").str(), "id > 1");
  EXPECT_EQ(eval("FOR(1)").str(), "");
  EXPECT_EQ(eval("TAGNO('NAME')").toDouble(), 2);
  EXPECT_EQ(eval("TAGNO('NONE')").toDouble(), 0);
  EXPECT_EQ(eval("KEY()").str(), "");  // no controlling tag
  // SEEK in a named tag moves the pointer and leaves the order as it was.
  EXPECT_TRUE(eval("SEEK('NAME3', 't', 'NAME')").asBool());
  EXPECT_EQ(c.recno(), 3u);
  EXPECT_EQ(c.order(), "");
  EXPECT_TRUE(eval("FOUND('t')").asBool());
  EXPECT_FALSE(eval("SEEK('NAME1', 't', 'NAME')").asBool());  // left out by the FOR condition
  EXPECT_TRUE(eval("EOF()").asBool());
  c.setOrder("ID");
  EXPECT_EQ(eval("KEY()").str(), "id");
  EXPECT_EQ(eval("TAGNO()").toDouble(), 1);
  EXPECT_TRUE(eval("SEEK(4)").asBool());
  EXPECT_EQ(c.recno(), 4u);
  // INDEXSEEK finds without moving unless asked.
  EXPECT_TRUE(eval("INDEXSEEK(2)").asBool());
  EXPECT_FALSE(eval("INDEXSEEK(99)").asBool());
  EXPECT_EQ(c.recno(), 4u);
  EXPECT_TRUE(eval("INDEXSEEK(2, .T.)").asBool());
  EXPECT_EQ(c.recno(), 2u);
  EXPECT_TRUE(eval("INDEXSEEK('NAME5', .F., 't', 'NAME')").asBool());
  EXPECT_EQ(c.recno(), 2u);
  // The edges: a missing alias, an unknown tag, no order, an empty area.
  c.setOrder("");
  EXPECT_EQ(errorOf("SEEK(1, 'nosuch')"), 13);
  EXPECT_EQ(errorOf("SEEK(1, 't', 'NOTAG')"), 1683);
  EXPECT_EQ(errorOf("SEEK(1)"), 26);
  EXPECT_EQ(errorOf("INDEXSEEK(1)"), 26);
  EXPECT_EQ(errorOf("SEEK(1, 't', .NULL.)"), 11);
}

TEST_F(DataFunctions, EmptyAreasAndMissingAliases) {
  makeTable("t.dbf", 1);
  session().select(2);  // nothing open here
  EXPECT_EQ(eval("TAGCOUNT()").toDouble(), 0);
  EXPECT_EQ(eval("TAG(1)").str(), "");
  EXPECT_EQ(eval("KEY(1)").str(), "");
  EXPECT_EQ(eval("TXNLEVEL()").toDouble(), 0);
  for (const char* t : {"SEEK(1)", "AFIELDS(a)", "ISEXCLUSIVE()", "CURSORGETPROP('Buffering')", "OLDVAL('id')",
                        "GETFLDSTATE(1)", "ISREADONLY()"})
    EXPECT_EQ(errorOf(t), 52) << t;
  for (const char* t : {"TAG(1, 'nosuch')", "AFIELDS(a, 'nosuch')", "ISRLOCKED(1, 'nosuch')",
                        "CURVAL('id', 'nosuch')", "TABLEREVERT(.T., 'nosuch')", "RELATION(1, 'nosuch')"})
    EXPECT_EQ(errorOf(t), 13) << t;
}

TEST_F(DataFunctions, AfieldsFillsAnArray) {
  makeTable("t.dbf", 1);
  session().use({.table = "t"});
  EXPECT_EQ(eval("AFIELDS(flds)").toDouble(), 3);
  EXPECT_EQ(eval("ALEN(flds, 1)").toDouble(), 3);
  EXPECT_EQ(eval("ALEN(flds, 2)").toDouble(), 18);
  EXPECT_EQ(eval("flds[2, 1] + flds[2, 2]").str(), "NAMEC");
  EXPECT_EQ(eval("flds[3, 4]").toDouble(), 2);
  EXPECT_EQ(eval("AFIELDS(other, 't')").toDouble(), 3);
  EXPECT_EQ(eval("ALEN(other)").toDouble(), 54);
}

TEST_F(DataFunctions, LocksAreSeenByAnotherOpenOfTheFile) {
  makeTable("t.dbf", 3);
  Cursor& c = session().use({.table = "t"});
  c.go(2);
  EXPECT_FALSE(eval("ISRLOCKED()").asBool());
  EXPECT_TRUE(eval("RLOCK()").asBool());
  EXPECT_TRUE(eval("ISRLOCKED()").asBool());
  EXPECT_TRUE(eval("ISRLOCKED(2, 't')").asBool());
  EXPECT_FALSE(eval("ISRLOCKED(3)").asBool());
  EXPECT_FALSE(eval("ISEXCLUSIVE()").asBool());
  // A second open of the same file (another user's) is refused the record.
  {
    auto other = dbf::Table::open(path("t.dbf"), dbf::OpenMode::Shared);
    rt().set.reprocess = 1;
    EXPECT_FALSE(other->rlock(2));
    EXPECT_TRUE(other->rlock(3));
    other->unlockAll();
  }
  EXPECT_TRUE(eval("RLOCK('1,3', 't')").asBool());
  EXPECT_TRUE(eval("ISRLOCKED(3)").asBool());
  EXPECT_TRUE(eval("LOCK()").asBool());
  c.table()->unlockAll();
  EXPECT_TRUE(eval("FLOCK('t')").asBool());
  EXPECT_TRUE(eval("ISFLOCKED()").asBool());
  EXPECT_EQ(errorOf("RLOCK('1,x', 't')"), 11);
  // Locks are never taken from data.
  for (const char* t : {"RLOCK()", "LOCK()", "FLOCK()"}) EXPECT_EQ(errorOf(t, expr::Origin::Data), 1001) << t;
}

// Another user's write: a second process opens the table shared, changes
// a record and exits.
void writeInOtherProcess(const std::string& table, uint32_t recno, const char* field, const Value& v) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int rc = 1;
    try {
      RuntimeScope rs;
      auto t = dbf::Table::open(table, dbf::OpenMode::Shared);
      t->put(recno, field, v);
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

// A lock over the current row reads it again: what the program computes
// after RLOCK(), LOCK() or FLOCK() starts from the committed values.
TEST_F(DataFunctions, ALockReadsTheCurrentRowAgain) {
  makeTable("t.dbf", 3);
  Cursor& c = session().use({.table = "t"});
  rt().set.multilocks = true;
  const char* locks[] = {"RLOCK()", "LOCK()", "RLOCK('2', 't')", "RLOCK('1,2')", "FLOCK()", "FLOCK('t')"};
  double v = 100;
  for (const char* lock : locks) {
    SCOPED_TRACE(lock);
    c.go(2);
    double before = eval("amt").toDouble();
    writeInOtherProcess(path("t.dbf"), 2, "AMT", Value::number(++v));
    EXPECT_EQ(eval("amt").toDouble(), before);  // the row as loaded
    EXPECT_TRUE(eval(lock).asBool());
    EXPECT_EQ(eval("amt").toDouble(), v);
    EXPECT_EQ(eval("amt + 1").toDouble(), v + 1);
    c.table()->unlockAll();
  }
}

// REPLACE computes its values under the row's automatic lock, from the row
// read again; inside a transaction the row stays locked to its end.
TEST_F(DataFunctions, ReplaceComputesFromTheRowAsCommitted) {
  makeTable("t.dbf", 3);
  Cursor& c = session().use({.table = "t"});
  c.go(3);
  writeInOtherProcess(path("t.dbf"), 3, "AMT", Value::number(40));
  replaceFields(c, {{"amt", "amt + 1"}, {"name", "'n' + LTRIM(STR(amt))"}});
  auto other = dbf::Table::open(path("t.dbf"), dbf::OpenMode::Shared);
  EXPECT_EQ(other->get(3, "AMT").toDouble(), 41);
  EXPECT_EQ(other->get(3, "NAME").str(), "n40       ");  // computed from the committed row
  EXPECT_TRUE(other->rlock(3));  // given back after the write
  other->unlockAll();
  writeInOtherProcess(path("t.dbf"), 3, "AMT", Value::number(60));
  beginTransaction();
  replaceFields(c, {{"amt", "amt * 2"}});
  rt().set.reprocess = 1;
  EXPECT_FALSE(other->rlock(3));
  endTransaction();
  EXPECT_TRUE(other->rlock(3));
  EXPECT_EQ(other->get(3, "AMT").toDouble(), 120);
}

// A buffered row keeps its pending changes through a lock: the buffer is
// the program's copy; CURVAL() shows the other user's value and the
// conflict check of TABLEUPDATE() sees it.
TEST_F(DataFunctions, ALockLeavesABufferedRowAsItIs) {
  makeTable("t.dbf", 2);
  Cursor& c = session().use({.table = "t"});
  EXPECT_TRUE(eval("CURSORSETPROP('Buffering', 5)").asBool());
  c.go(2);
  c.replace("NAME", Value::character("mine"));
  writeInOtherProcess(path("t.dbf"), 2, "AMT", Value::number(77));
  EXPECT_TRUE(eval("RLOCK()").asBool());
  EXPECT_EQ(eval("RTRIM(name)").str(), "mine");
  EXPECT_EQ(eval("amt").toDouble(), 3);
  EXPECT_EQ(eval("CURVAL('amt')").toDouble(), 77);
  EXPECT_EQ(eval("GETFLDSTATE('name')").toDouble(), 2);
  EXPECT_FALSE(eval("TABLEUPDATE(.T.)").asBool());  // 1585: changed meanwhile
  EXPECT_TRUE(eval("TABLEUPDATE(.T., .T.)").asBool());
  auto other = dbf::Table::open(path("t.dbf"), dbf::OpenMode::Shared);
  EXPECT_EQ(other->get(2, "NAME").str(), "mine      ");
  EXPECT_EQ(other->get(2, "AMT").toDouble(), 77);
}

TEST_F(DataFunctions, BufferingThroughCursorPropertiesAndTableUpdate) {
  makeTable("t.dbf", 2);
  Cursor& c = session().use({.table = "t"});
  EXPECT_EQ(eval("CURSORGETPROP('Buffering')").toDouble(), 1);
  EXPECT_TRUE(eval("CURSORSETPROP('Buffering', 5, 't')").asBool());
  EXPECT_EQ(eval("CURSORGETPROP('buffering', 't')").toDouble(), 5);
  c.go(1);
  c.replace("NAME", Value::character("changed"));
  EXPECT_EQ(eval("GETFLDSTATE('name')").toDouble(), 2);
  EXPECT_EQ(eval("GETFLDSTATE(1)").toDouble(), 1);
  EXPECT_EQ(eval("GETFLDSTATE(-1)").str(), "1121");
  EXPECT_EQ(eval("RTRIM(OLDVAL('name'))").str(), "name1");
  EXPECT_EQ(eval("RTRIM(CURVAL('t.name'))").str(), "name1");
  EXPECT_EQ(eval("RTRIM(name)").str(), "changed");
  EXPECT_EQ(eval("GETNEXTMODIFIED(0)").toDouble(), 1);
  EXPECT_EQ(errorOf("OLDVAL('nofield')"), 47);
  EXPECT_EQ(errorOf("CURSORSETPROP('Buffering', 9)"), 11);
  EXPECT_EQ(errorOf("CURSORGETPROP('NoSuchProperty')"), 1559);
  EXPECT_EQ(errorOf("GETFLDSTATE(9)"), 11);
  // Writing or dropping buffered rows is refused from data.
  EXPECT_EQ(errorOf("TABLEUPDATE(.T.)", expr::Origin::Data), 1001);
  EXPECT_EQ(errorOf("TABLEREVERT(.T.)", expr::Origin::Data), 1001);
  EXPECT_EQ(errorOf("CURSORSETPROP('Buffering', 1)", expr::Origin::Data), 1001);
  EXPECT_TRUE(eval("TABLEUPDATE(.T.)").asBool());
  EXPECT_EQ(eval("GETNEXTMODIFIED(0)").toDouble(), 0);
  EXPECT_EQ(dbf::Table::open(path("t.dbf"))->get(1, "NAME").str(), "changed   ");
  c.replace("NAME", Value::character("again"));
  EXPECT_EQ(eval("TABLEREVERT(.T.)").toDouble(), 1);
  EXPECT_EQ(eval("RTRIM(name)").str(), "changed");
}

TEST_F(DataFunctions, TxnLevelFollowsTransactions) {
  EXPECT_EQ(eval("TXNLEVEL()").toDouble(), 0);
  beginTransaction();
  beginTransaction();
  EXPECT_EQ(eval("TXNLEVEL()").toDouble(), 2);
  EXPECT_EQ(eval("TXNLEVEL()", expr::Origin::Data).toDouble(), 2);
  rollbackTransaction();
  endTransaction();
  EXPECT_EQ(eval("TXNLEVEL()").toDouble(), 0);
}

TEST_F(DataFunctions, StoredConditionsMaySeekButNotReachFiles) {
  // Conditions kept in a table, as definitions and settings keep them.
  dbf::TableDef def;
  def.fields = {dbf::field("COND", 'C', 80)};
  createTableWithRows(path("conds.dbf"), def.fields,
                      {{Value::character("SEEK(id, 'u', 'ID') .AND. TRANSFORM(id) $ '24'")},
                       {Value::character("SEEK(id, 'u', 'ID') .AND. FILE('t.dbf')")},
                       {Value::character("STRTOFILE('x', 'y.txt') > 0")}});
  Cursor& t = openIndexed();
  session().use({.table = "t", .area = 2, .alias = "u", .again = true});
  Cursor& conds = session().use({.table = "conds", .area = 3});
  std::vector<std::string> texts;
  for (conds.goTop(); !conds.eof(); conds.skip()) texts.push_back(conds.get("COND").str());
  ASSERT_EQ(texts.size(), 3u);
  session().select(1);
  expr::Expr allowed = expr::Expr::compile(texts[0], {expr::Origin::Data});
  std::vector<uint32_t> passing;
  DataScope scope;
  for (t.goTop(); !t.eof(); t.skip())
    if (allowed.test(scope)) passing.push_back(t.recno());
  EXPECT_EQ(passing, (std::vector<uint32_t>{2, 4}));
  for (size_t i = 1; i < 3; ++i) {
    try {
      expr::Expr::compile(texts[i], {expr::Origin::Data});
      ADD_FAILURE() << texts[i];
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 1001) << texts[i];
    }
  }
  EXPECT_FALSE(std::filesystem::exists(path("y.txt")));
}

// A tag whose key or FOR expression no longer compiles (its text damaged in
// the index, or a field renamed in the table's header) is a damaged index:
// ordering by it, seeking in it and writing the table raise 114, never a
// crash; the table's other tags still serve.
TEST_F(DataFunctions, ATagThatDoesNotCompileIsADamagedIndex) {
  struct Case {
    const char* what;
    const char* file;
    std::string from, to;  // bytes patched, the same length
  } cases[] = {
      {"key text", "t.cdx", "UPPER(name)", "UPPER(na+e)"},
      {"FOR text", "t.cdx", "id > 1", "id >>1"},
      {"field renamed", "t.dbf", std::string("NAME\0", 5), std::string("NAMX\0", 5)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    session().closeTables();
    for (const char* f : {"t.dbf", "t.cdx"}) std::filesystem::remove(path(f));
    openIndexed();
    session().closeTables();
    std::string bytes = xbtest::readFile(path(k.file));
    size_t at = bytes.find(k.from);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, k.to.size(), k.to);
    xbtest::writeFile(path(k.file), bytes);
    const std::string dbf0 = xbtest::readFile(path("t.dbf")), cdx0 = xbtest::readFile(path("t.cdx"));

    Cursor& c = session().use({.table = "t"});
    auto errorOfStep = [](const std::function<void()>& f) {
      try {
        f();
      } catch (const Error& e) {
        EXPECT_NE(e.text().find("NAME"), std::string::npos) << e.text();
        return e.number();
      }
      return 0;
    };
    c.go(3);
    EXPECT_EQ(errorOfStep([&] { c.setOrder("NAME"); }), err::IndexCorrupt);
    EXPECT_EQ(c.order(), "");
    EXPECT_EQ(c.recno(), 3u);
    EXPECT_EQ(errorOf("SEEK('NAME3', 't', 'NAME')"), err::IndexCorrupt);
    EXPECT_EQ(errorOf("SEEK('NAME3', 't', 2)"), err::IndexCorrupt);
    EXPECT_EQ(errorOfStep([&] { c.replace("ID", Value::number(33)); }), err::IndexCorrupt);
    EXPECT_EQ(errorOfStep([&] { c.appendBlank(); }), err::IndexCorrupt);
    // The sound tag still orders and finds.
    c.setOrder("ID");
    EXPECT_TRUE(c.seek(Value::number(4)));
    EXPECT_EQ(c.recno(), 4u);
    session().closeTables();
    EXPECT_EQ(xbtest::readFile(path("t.dbf")), dbf0);
    EXPECT_EQ(xbtest::readFile(path("t.cdx")), cdx0);
  }
}

// A transaction interrupted by a crash is undone (or kept, once committed) by
// the next open of its tables through the table module itself, not only
// through a cursor; a live transaction's journal is left to its writer.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/data/commands.h"
#include "xbase/data/transaction.h"
#include "xbase/testing/testing.h"

namespace xb {
namespace {

using testing::DataTest;

TEST_F(DataTest, CrashedTransactionIsSettledByADirectTableOpen) {
  cdx::registerStructuralIndexes();
  for (int step : {0, 1, 2}) {
    SCOPED_TRACE(step);
    makeTable("a.dbf", 2);
    makeTable("b.dbf", 2);
    {
      Cursor& a = session().use({.table = "a", .exclusive = true});
      indexOn(a, "name", "NAME");
      session().closeTables();
    }
    const std::string a0 = xbtest::readFile(path("a.dbf")), b0 = xbtest::readFile(path("b.dbf"));
    pid_t pid = ::fork();
    if (pid == 0) {
      Cursor& a = session().use({.table = "a", .newArea = true});
      Cursor& b = session().use({.table = "b", .newArea = true});
      beginTransaction();
      a.go(1);
      a.replace("NAME", Value::character("done"));
      a.append({{1, Value::character("added")}});
      a.flush();
      if (step == 0) ::raise(SIGKILL);  // between the writes of the two tables
      b.go(2);
      b.replace("NAME", Value::character("done"));
      setCommitProbe([&](int s) {
        if (s == step) ::raise(SIGKILL);
      });
      endTransaction();
      ::_exit(0);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFSIGNALED(st));
    ASSERT_TRUE(journalOf("a.dbf"));
    const bool whole = step == 2;
    auto a = dbf::Table::open(path("a.dbf"), dbf::OpenMode::ReadOnly);
    auto b = dbf::Table::open(path("b.dbf"), dbf::OpenMode::ReadOnly);
    EXPECT_FALSE(journalOf("a.dbf"));
    EXPECT_FALSE(journalOf("b.dbf"));
    EXPECT_EQ(a->recordCount(), whole ? 3u : 2u);
    EXPECT_EQ(a->get(1, "NAME").str(), whole ? "done      " : "name1     ");
    EXPECT_EQ(b->get(2, "NAME").str(), whole ? "done      " : "name2     ");
    a->close();
    b->close();
    // The tables come back byte for byte; the index is built again from them.
    if (!whole) {
      EXPECT_EQ(xbtest::readFile(path("a.dbf")), a0);
      EXPECT_EQ(xbtest::readFile(path("b.dbf")), b0);
    }
    auto t = dbf::Table::open(path("a.dbf"));
    EXPECT_TRUE(cdx::StructuralIndex::of(*t)->check().ok());
    EXPECT_EQ(cdx::StructuralIndex::of(*t)->index().tag("NAME")->tree().count(), whole ? 3u : 2u);
  }
}

TEST_F(DataTest, OwnRunningTransactionIsNotUndoneByADirectOpen) {
  makeTable("a.dbf", 2);
  Cursor& a = session().use({.table = "a"});
  beginTransaction();
  a.go(1);
  a.replace("NAME", Value::character("busy"));
  a.flush();
  {
    auto t = dbf::Table::open(path("a.dbf"), dbf::OpenMode::ReadOnly);
    EXPECT_EQ(t->get(1, "NAME").str(), "busy      ");
  }
  EXPECT_TRUE(journalOf("a.dbf"));
  rollbackTransaction();
  a.go(1);
  EXPECT_EQ(a.get("NAME").str(), "name1     ");
  EXPECT_FALSE(journalOf("a.dbf"));
}

}  // namespace
}  // namespace xb

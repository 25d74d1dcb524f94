// Row and table buffering, transactions and the journal, over real tables and
// a second process.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "test_support.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/data/buffer.h"
#include "xbase/data/commands.h"
#include "xbase/data/transaction.h"

namespace xb {
namespace {

using testing::DataTest;

// Binary mode keeps the bytes unchanged for comparison; a file that cannot be opened gives an
// empty string.
std::string bytesOf(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs `body` in a child process and waits for it; the child's exit status.
template <class F>
int inChild(F body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // Stays 1 when body throws, so an exception shows as a failed exit. The child leaves by _exit,
    // which skips the destructors and exit handlers it inherited from the test process.
    int rc = 1;
    try {
      rc = body();
    } catch (...) {
    }
    ::_exit(rc);
  }
  // This is the raw wait status, not the exit code: callers take it apart with WIFEXITED,
  // WEXITSTATUS or WIFSIGNALED, since some of them expect a kill.
  int st = 0;
  ::waitpid(pid, &st, 0);
  return st;
}

using BufferTest = DataTest;

TEST_F(BufferTest, AppendedRowsPendingWithNegativeNumbersSeenOnlyInTheirSession) {
  makeTable("t.dbf", 3);
  Cursor& c = session().use({.table = "t"});
  cursorSetProp("Buffering", Value::number(5));
  EXPECT_EQ(cursorGetProp("Buffering").toDouble(), 5);
  c.append({{0, Value::number(10)}, {2, Value::number(100)}});
  EXPECT_EQ(c.recnoShown(), -1);
  c.append({{0, Value::number(11)}, {2, Value::number(200)}});
  EXPECT_EQ(c.recnoShown(), -2);
  // The deletion mark comes first, then ID, NAME and AMT. In an appended row 3 is untouched and 4
  // is set, so filling fields 0 and 2 gives 3, 4, 3, 4.
  EXPECT_EQ(getFldState(Value::number(-1)).str(), "3434");
  // Walks the pending rows from 0, passing in the last number returned, until 0 comes back.
  EXPECT_EQ(getNextModified(0), -1);
  EXPECT_EQ(getNextModified(-1), -2);
  EXPECT_EQ(getNextModified(-2), 0);
  // Same session: LOCATE and SUM see the pending rows.
  EXPECT_TRUE(c.locate("ID = 10"));
  EXPECT_EQ(c.recnoShown(), -1);
  // The table's rows add up to 9, the two pending ones to 100 + 200.
  EXPECT_DOUBLE_EQ(sumRows(c, {"AMT"})[0].toDouble(), 1.5 + 3 + 4.5 + 300);
  // Leaving table buffering with rows pending is refused.
  try {
    cursorSetProp("Buffering", Value::number(1));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 1545);
  }
  // Another session does not see them.
  DataSession& other = dataSessions().create();
  {
    SessionGuard g(other.id());
    Cursor& o = session().use({.table = "t"});
    EXPECT_EQ(o.reccount(), 3u);
    EXPECT_DOUBLE_EQ(sumRows(o, {"AMT"})[0].toDouble(), 9.0);
  }
  EXPECT_TRUE(tableUpdate(1));
  EXPECT_FALSE(c.hasPending());
  {
    SessionGuard g(other.id());
    // The cursor this session opened earlier, not a new one: it has to see the written rows
    // without being reopened. ID 11 was the second append, so it becomes row 3 + 2 = 5.
    Cursor& o = session().needCurrent();
    EXPECT_EQ(o.reccount(), 5u);
    EXPECT_DOUBLE_EQ(sumRows(o, {"AMT"})[0].toDouble(), 309.0);
    EXPECT_TRUE(o.locate("ID = 11"));
    EXPECT_EQ(o.recnoShown(), 5);
  }
  // Reverting drops appended rows.
  c.append({{0, Value::number(12)}});
  c.deleteCurrent();
  // Field 0 asks for the deletion mark; 4 because the row is appended and its mark was changed.
  EXPECT_EQ(getFldState(Value::number(0)).toDouble(), 4);
  EXPECT_EQ(tableRevert(true), 1);
  EXPECT_EQ(c.reccount(), 5u);
}

TEST_F(BufferTest, RowBufferConflictWithAnotherProcess) {
  makeTable("t.dbf", 3);
  Cursor& c = session().use({.table = "t"});
  cursorSetProp("Buffering", Value::number(3));
  c.go(2);
  c.replace({{"NAME", Value::character("mine")}, {"AMT", Value::number(7)}});
  // In a row that exists on disk 1 is unchanged and 2 changed: mark and ID untouched, NAME and AMT
  // replaced.
  EXPECT_EQ(getFldState(Value::number(-1)).str(), "1122");
  EXPECT_EQ(getFldState(Value::character("amt")).toDouble(), 2);
  EXPECT_EQ(getFldState(Value::number(1)).toDouble(), 1);
  std::string p = path("t.dbf");
  // Runs after the replace above, so the buffer already holds the old values when the other
  // process changes NAME on disk. That gives three different values to tell apart: old, current
  // and pending.
  int st = inChild([&] {
    auto t = dbf::Table::open(p, dbf::OpenMode::Shared);
    t->put(2, "NAME", Value::character("theirs"));
    t->close();
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_EQ(oldVal("NAME").str(), "name2     ");
  EXPECT_EQ(curVal("t.NAME").str(), "theirs    ");
  EXPECT_EQ(c.get("NAME").str(), "mine      ");
  // Without force the update is refused, because NAME on disk no longer matches the old value. The
  // row must stay pending, or the forced update that follows would have nothing to write.
  EXPECT_FALSE(tableUpdate(0, false));
  ASSERT_NE(c.lastUpdateError(), nullptr);
  EXPECT_EQ(c.lastUpdateError()->number(), 1585);
  EXPECT_TRUE(c.hasPending());
  EXPECT_TRUE(tableUpdate(0, true));
  EXPECT_FALSE(c.hasPending());
  EXPECT_EQ(dbf::Table::open(p)->get(2, "NAME").str(), "mine      ");
  // Moving the pointer writes the row buffer.
  c.go(1);
  c.replace("AMT", Value::number(42));
  // A separate open reads what is on disk: still the old amount until skip moves the pointer.
  EXPECT_DOUBLE_EQ(dbf::Table::open(p)->get(1, "AMT").toDouble(), 1.5);
  c.skip(1);
  EXPECT_DOUBLE_EQ(dbf::Table::open(p)->get(1, "AMT").toDouble(), 42);
  EXPECT_FALSE(c.hasPending());
}

TEST_F(BufferTest, PessimisticRowBufferLocksTheRowUntilWritten) {
  makeTable("t.dbf", 2);
  Cursor& c = session().use({.table = "t"});
  cursorSetProp("Buffering", Value::number(2));
  c.go(1);
  c.replace("AMT", Value::number(5));
  std::string p = path("t.dbf");
  auto otherCanLock = [&] {
    int st = inChild([&] {
      // Set in the child's copy of the runtime, so the parent's setting is untouched. Exit code 3
      // means the lock was refused, apart from the 1 that inChild gives for an exception.
      rt().set.reprocess = 1;
      auto t = dbf::Table::open(p, dbf::OpenMode::Shared);
      return t->rlock(1) ? 0 : 3;
    });
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  };
  EXPECT_EQ(otherCanLock(), 3);
  EXPECT_TRUE(tableUpdate(0));
  EXPECT_EQ(otherCanLock(), 0);
}

// Five tables with an index each; the fourth's is a candidate key.
class SaveTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    session().options.multilocks = true;
    for (int i = 1; i <= 5; ++i) {
      std::string n = "t" + std::to_string(i);
      makeTable(n + ".dbf", 4);
      {
        // The index is built in an exclusive open that is then closed; the test works on a second
        // open with table buffering.
        Cursor& x = session().use({.table = n, .newArea = true, .exclusive = true});
        indexOn(x, "ID", "ID", {}, false, i == 4);
        session().closeAlias(n);
      }
      session().use({.table = n, .newArea = true});
      files.push_back(path(n + ".dbf"));
      files.push_back(path(n + ".cdx"));
      cursorSetProp("Buffering", Value::number(5), n);
    }
  }
  // The tables' bytes and, for the indexes (whose pages a rollback moves
  // keys on, not copies back), every tag's entries and the check.
  std::vector<std::string> snapshot() {
    // The files are read below through separate opens, so the cursors' writes have to be out
    // first.
    for (int i = 1; i <= 5; ++i) session().need("t" + std::to_string(i)).flush();
    std::vector<std::string> out;
    for (const auto& f : files) {
      if (f.size() < 4 || f.compare(f.size() - 4, 4, ".cdx") != 0) {
        out.push_back(bytesOf(f));
        continue;
      }
      auto t = dbf::Table::open(f.substr(0, f.size() - 4) + ".dbf", dbf::OpenMode::ReadOnly);
      auto* ix = cdx::StructuralIndex::of(*t);
      std::string keys = ix && ix->check().ok() ? "ok" : "damaged";
      // Key and record number both go into the text, so an entry pointing to another row shows up
      // as a difference.
      for (const auto& [k, r] : ix->index().tag("ID")->tree().entries()) keys += "|" + k + "#" + std::to_string(r);
      out.push_back(keys);
    }
    return out;
  }
  // Pending rows in each table: row 2 changed, one row appended with `newId`.
  void pend(int table, int newId) {
    Cursor& c = session().need("t" + std::to_string(table));
    c.go(2);
    c.replace("NAME", Value::character("changed"));
    c.append({{0, Value::number(newId)}, {1, Value::character("new")}});
  }
  // The save: every table in order, forced, inside one transaction.
  bool save() {
    beginTransaction();
    for (int i = 1; i <= 5; ++i)
      if (!tableUpdate(1, true, "t" + std::to_string(i))) {
        // The error is read before the rollback and the revert, which work on the same cursor. The
        // revert comes last, as the pending counts have to be taken while the rows are still
        // there.
        failedAt = i;
        failedError = session().need("t" + std::to_string(i)).lastUpdateError()->number();
        rollbackTransaction();
        // The rolled-back rows are pending again, the failing table's too.
        for (int j = 1; j <= 5; ++j) pendingAfterRollback += session().need("t" + std::to_string(j)).hasPending();
        for (int j = 1; j <= 5; ++j) revertedRows += tableRevert(true, "t" + std::to_string(j));
        return false;
      }
    endTransaction();
    return true;
  }
  std::vector<std::string> files;
  int failedAt = 0, failedError = 0, pendingAfterRollback = 0, revertedRows = 0;
};

TEST_F(SaveTest, FailureOnFourthTableLeavesAllFiveAsTheyWere) {
  auto before = snapshot();
  // Tables 1 to 3 are written before table 4 fails on its duplicate key, so the rollback has real
  // writes to undo; table 5 is not reached. Two pending rows in each table make the 10 reverted
  // rows.
  for (int i = 1; i <= 5; ++i) pend(i, i == 4 ? 3 : 100 + i);  // 3 already in t4
  EXPECT_FALSE(save());
  EXPECT_EQ(failedAt, 4);
  EXPECT_EQ(failedError, 1884);
  EXPECT_EQ(pendingAfterRollback, 5);
  EXPECT_EQ(revertedRows, 10);
  EXPECT_EQ(txnLevel(), 0);
  auto after = snapshot();
  for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(before[i] == after[i]) << files[i];
  for (int i = 1; i <= 5; ++i) {
    Cursor& c = session().need("t" + std::to_string(i));
    EXPECT_FALSE(c.hasPending());
    EXPECT_EQ(c.reccount(), 4u);
    c.go(2);
    EXPECT_EQ(c.get("NAME").str(), "name2     ");
  }
  // No journal stays behind.
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(e.path().string().find(".xbj"), std::string::npos) << e.path();
}

TEST_F(SaveTest, SaveWithoutFailureWritesEveryRowAndKeepsIndexes) {
  for (int i = 1; i <= 5; ++i) pend(i, 100 + i);
  ASSERT_TRUE(save());
  for (int i = 1; i <= 5; ++i) {
    std::string n = "t" + std::to_string(i);
    session().closeAlias(n);
    Cursor& c = session().use({.table = n, .newArea = true, .order = "ID"});
    EXPECT_EQ(c.reccount(), 5u);
    // The table was closed and opened again with the tag as its order, so these seeks test the
    // index as stored, for old and new keys alike.
    for (int id : {1, 2, 3, 4, 100 + i}) EXPECT_TRUE(c.seek(Value::number(id))) << n << " " << id;
    c.seek(Value::number(2));
    EXPECT_EQ(c.get("NAME").str(), "changed   ");
    EXPECT_EQ(countRows(c), 5u);
  }
}

TEST_F(DataTest, NestedRollbackUndoesOnlyTheInnerLevel) {
  makeTable("a.dbf", 2);
  Cursor& c = session().use({.table = "a"});
  beginTransaction();
  c.go(1);
  c.replace("NAME", Value::character("outer"));
  beginTransaction();
  EXPECT_EQ(txnLevel(), 2);
  c.go(2);
  c.replace("NAME", Value::character("inner"));
  c.appendBlank();
  // Has to undo both the change to row 2 and the append, while the outer change to row 1 survives.
  rollbackTransaction();
  EXPECT_EQ(txnLevel(), 1);
  EXPECT_EQ(c.reccount(), 2u);
  c.go(1);
  EXPECT_EQ(c.get("NAME").str(), "outer     ");
  c.go(2);
  EXPECT_EQ(c.get("NAME").str(), "name2     ");
  endTransaction();
  EXPECT_EQ(dbf::Table::open(path("a.dbf"))->get(1, "NAME").str(), "outer     ");
  try {
    endTransaction();
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 1592);
  }
}

// A journal of a transaction still running in another process is left alone
// by an open; once the writer is gone the open puts the table back.
TEST_F(DataTest, LiveJournalIsNotRecoveredByAnotherOpen) {
  makeTable("a.dbf", 2);
  // ready tells the parent that the child's change is written; done tells the child it may exit.
  // Without them the parent could open the table too early or too late.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    Cursor& a = session().use({.table = "a"});
    beginTransaction();
    a.go(1);
    a.replace("NAME", Value::character("busy"));
    a.flush();
    char ch = 1;
    (void)!::write(ready[1], &ch, 1);
    (void)!::read(done[0], &ch, 1);
    ::_exit(0);  // dies inside the transaction
  }
  char ch = 0;
  ASSERT_EQ(::read(ready[0], &ch, 1), 1);
  EXPECT_TRUE(journalOf("a.dbf"));
  {
    Cursor& a = session().use({.table = "a", .newArea = true});
    a.go(1);
    EXPECT_EQ(a.get("NAME").str(), "busy      ");
    EXPECT_TRUE(journalOf("a.dbf"));
    session().closeTables();
  }
  // Lets the child exit with its transaction open. waitpid comes before the next open, so the
  // writer is certainly gone when recovery is expected.
  ASSERT_EQ(::write(done[1], &ch, 1), 1);
  int st = 0;
  ::waitpid(pid, &st, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
  Cursor& a = session().use({.table = "a", .newArea = true});
  a.go(1);
  EXPECT_EQ(a.get("NAME").str(), "name1     ");
  EXPECT_FALSE(journalOf("a.dbf"));
}

// A writer killed during the commit of two tables: after the next open both
// tables hold the whole transaction or none of it.
TEST_F(DataTest, CrashDuringCommitLeavesAllOrNone) {
  // Step 0 kills the writer before the commit starts, when one table is flushed and the other
  // untouched; 1 to 3 kill it inside endTransaction through the probe.
  for (int step : {0, 1, 2, 3}) {
    makeTable("a.dbf", 2);
    makeTable("b.dbf", 2);
    int st = inChild([&] {
      Cursor& a = session().use({.table = "a", .newArea = true});
      Cursor& b = session().use({.table = "b", .newArea = true});
      beginTransaction();
      a.go(1);
      a.replace("NAME", Value::character("done"));
      a.appendBlank();
      a.flush();
      if (step == 0) ::raise(SIGKILL);  // between the writes of the two tables
      b.go(2);
      b.replace("NAME", Value::character("done"));
      setCommitProbe([&](int s) {
        if (s == step) ::raise(SIGKILL);
      });
      endTransaction();
      return 0;
    });
    // Also proves that the probe reached this step: otherwise the child would have returned 0 and
    // exited normally.
    ASSERT_TRUE(WIFSIGNALED(st)) << step;
    Cursor& a = session().use({.table = "a", .newArea = true});
    Cursor& b = session().use({.table = "b", .newArea = true});
    a.go(1);
    b.go(2);
    // The commit takes effect between steps 1 and 2: a kill up to 1 brings back the old rows, a
    // kill from 2 on keeps the new ones.
    bool whole = step >= 2;
    EXPECT_EQ(a.get("NAME").str(), whole ? "done      " : "name1     ") << step;
    EXPECT_EQ(b.get("NAME").str(), whole ? "done      " : "name2     ") << step;
    EXPECT_EQ(a.reccount(), whole ? 3u : 2u) << step;
    session().closeTables();
    EXPECT_FALSE(journalOf("a.dbf"));
    EXPECT_FALSE(journalOf("b.dbf"));
  }
}

}  // namespace
}  // namespace xb

namespace xb {
namespace {

// rows 1 stops at the first failing row, rows 2 goes on and lists the failures.
TEST_F(SaveTest, AllRowsStopOrContinuePastAFailure) {
  // Both passes use the same table. Pass 1 starts with 4 rows, writes ID 11 and stops at the
  // duplicate, leaving 5. Pass 2 writes 21 and 23 around the duplicate, leaving 7.
  for (int rows : {1, 2}) {
    Cursor& c = session().need("t4");
    uint32_t before = c.reccount();
    int base = 10 * rows;
    c.append({{0, Value::number(base + 1)}});
    c.append({{0, Value::number(2)}});  // duplicate key
    c.append({{0, Value::number(base + 3)}});
    std::vector<int64_t> failed;
    EXPECT_FALSE(tableUpdate(rows, true, "t4", &failed)) << rows;
    // The middle append, by the number it had when the update began.
    EXPECT_EQ(failed, std::vector<int64_t>{-2}) << rows;
    EXPECT_EQ(c.lastUpdateError()->number(), 1884);
    EXPECT_EQ(dbf::Table::open(path("t4.dbf"))->recordCount(), before + (rows == 1 ? 1 : 2)) << rows;
    if (rows == 2) {
      // The written row and the one still pending do not share a number.
      c.go(before + 2);
      EXPECT_DOUBLE_EQ(c.get("ID").toDouble(), base + 3);
      EXPECT_EQ(c.reccount(), before + 3);
      // The refused row, pending as -2 before the update, is now the one row left and shows as -1,
      // placed after the 7 written rows.
      c.go(before + 3);
      EXPECT_EQ(c.recnoShown(), -1);
      EXPECT_DOUBLE_EQ(c.get("ID").toDouble(), 2);
    }
    // Pass 1 leaves the duplicate and the row after it that was not tried; pass 2 leaves just the
    // duplicate.
    EXPECT_EQ(tableRevert(true, "t4"), rows == 1 ? 2 : 1) << rows;
    EXPECT_FALSE(c.hasPending());
  }
}

}  // namespace
}  // namespace xb

// Any open of a table first deals with a crash journal beside it, in the
// layout the transaction writer documents: journals made here byte by byte.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"
#include "xbase/dbf/journal.h"
#include "xbase/dbf/table.h"

namespace xb::dbf {
namespace {

using testing::ScratchDir;

std::string journal(const std::string& marker, const std::vector<std::tuple<int, std::string, std::string>>& files,
                    bool complete = true) {
  std::string j = "XBJ 1\n" + marker + "\n";
  for (const auto& [existed, name, bytes] : files)
    j += "F " + std::to_string(existed) + " " + std::to_string(bytes.size()) + " " + name + "\n" + bytes + "\n";
  if (complete) j += "E\n";
  return j;
}

TEST(Journal, EveryOpenUndoesAnInterruptedTransactionOrKeepsACommittedOne) {
  enum class Marker { Missing, Committed, Other };
  struct Case {
    const char* what;
    Marker marker;
    bool complete;
    bool lockedByWriter;
    bool rolledBack;     // the old rows come back
    bool journalLeft;
  } cases[] = {
      {"interrupted before the commit point", Marker::Missing, true, false, true, false},
      {"marker holds something else", Marker::Other, true, false, true, false},
      {"committed", Marker::Committed, true, false, false, false},
      {"journal never completed", Marker::Missing, false, false, false, false},
      {"journal of a live transaction", Marker::Missing, true, true, false, true},
  };
  for (const Case& c : cases) {
    for (OpenMode mode : {OpenMode::Shared, OpenMode::ReadOnly, OpenMode::Exclusive}) {
      SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(int(mode)));
      RuntimeScope rs;
      ScratchDir d;
      TableDef def;
      def.fields = {field("NAME", 'C', 8)};
      auto t = Table::create(d.path("t.dbf"), def);
      Record r = t->blank();
      r.set(0, Value::character("old"));
      t->append(r);
      t->close();
      const std::string before = xbtest::readFile(d.path("t.dbf"));
      // The transaction's writes: the row changed, one appended, an index made.
      t = Table::open(d.path("t.dbf"));
      r = t->read(1);
      r.set(0, Value::character("new"));
      t->write(r);
      t->appendBlank();
      t->close();
      xbtest::writeFile(d.path("t.cdx"), "index made inside the transaction");
      const std::string after = xbtest::readFile(d.path("t.dbf"));
      const std::string marker = d.path("xbtxn1_1.xbt");
      if (c.marker == Marker::Committed) xbtest::writeFile(marker, "committed\n");
      if (c.marker == Marker::Other) xbtest::writeFile(marker, "commit");
      xbtest::writeFile(d.path("t.dbf.xbj"),
                        journal(marker, {{1, "t.dbf", before}, {0, "t.cdx", ""}}, c.complete));
      int writer = -1;
      if (c.lockedByWriter) {
        writer = ::open(d.path("t.dbf.xbj").c_str(), O_RDWR | O_CLOEXEC);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(writer, F_OFD_SETLK, &fl), 0);
      }

      t = Table::open(d.path("t.dbf"), mode);
      EXPECT_EQ(t->recordCount(), c.rolledBack ? 1u : 2u);
      EXPECT_EQ(t->get(1, 0).str(), c.rolledBack ? "old     " : "new     ");
      t->close();
      EXPECT_EQ(xbtest::readFile(d.path("t.dbf")), c.rolledBack ? before : after);
      EXPECT_EQ(std::filesystem::exists(d.path("t.cdx")), !c.rolledBack);
      EXPECT_EQ(std::filesystem::exists(d.path("t.dbf.xbj")), c.journalLeft);
      if (writer >= 0) ::close(writer);
    }
  }
}

TEST(Journal, AJournalThatCannotBePutBackFailsTheOpenAndStays) {
  RuntimeScope rs;
  ScratchDir d;
  TableDef def;
  def.fields = {field("NAME", 'C', 8)};
  Table::create(d.path("t.dbf"), def)->close();
  std::string bytes = xbtest::readFile(d.path("t.dbf"));
  // The memo file's name is taken by a folder: its old bytes cannot go back.
  std::filesystem::create_directory(d.path("t.fpt"));
  xbtest::writeFile(d.path("t.dbf.xbj"), journal(d.path("none.xbt"), {{1, "t.fpt", "memo"}, {1, "t.dbf", bytes}}));
  Outcome out;
  EXPECT_EQ(Table::tryOpen(d.path("t.dbf"), OpenMode::ReadOnly, out), nullptr);
  EXPECT_EQ(out.error, 1705);
  EXPECT_NE(out.text.find("t.fpt"), std::string::npos) << out.text;
  EXPECT_TRUE(std::filesystem::exists(d.path("t.dbf.xbj")));
  std::filesystem::remove(d.path("t.fpt"));
  EXPECT_TRUE(recoverJournal(d.path("t.dbf")));
  EXPECT_EQ(xbtest::readFile(d.path("t.fpt")), "memo");
  EXPECT_FALSE(std::filesystem::exists(d.path("t.dbf.xbj")));
}

TEST(Journal, NamesOutsideTheTableFolderAreNotWritten) {
  RuntimeScope rs;
  ScratchDir d;
  TableDef def;
  def.fields = {field("NAME", 'C', 8)};
  Table::create(d.path("t.dbf"), def)->close();
  std::string bytes = xbtest::readFile(d.path("t.dbf"));
  xbtest::writeFile(d.path("t.dbf.xbj"), journal(d.path("none.xbt"), {{1, "../escaped.dbf", "x"}}));
  auto t = Table::open(d.path("t.dbf"));
  EXPECT_FALSE(std::filesystem::exists(d.path("../escaped.dbf")));
  EXPECT_EQ(xbtest::readFile(d.path("t.dbf")), bytes);
  EXPECT_FALSE(std::filesystem::exists(d.path("t.dbf.xbj")));
}

}  // namespace
}  // namespace xb::dbf

namespace xb::dbf {
namespace {

using testing::ScratchDir;

// A table t.dbf of NAME C(8) with the given rows.
void makeRows(const ScratchDir& d, const std::vector<std::string>& names) {
  TableDef def;
  def.fields = {field("NAME", 'C', 8)};
  auto t = Table::create(d.path("t.dbf"), def);
  for (const auto& n : names) {
    Record r = t->blank();
    r.set(0, Value::character(n));
    t->append(r);
  }
  t->close();
}

std::string recordBytes(const ScratchDir& d, const std::string& name) {
  auto t = Table::open(d.path("t.dbf"), OpenMode::ReadOnly);
  Record r = t->blank();
  r.set(0, Value::character(name));
  return r.bytes();
}

std::string entry(char tag, uint32_t recno, const std::string& bytes = {}) {
  std::string e(1, tag);
  for (int i = 0; i < 4; ++i) e.push_back(char(uint8_t(recno >> (8 * i))));
  return e + bytes;
}

// The rows as NAME values, deleted ones marked with '*'.
std::vector<std::string> rows(const ScratchDir& d) {
  auto t = Table::open(d.path("t.dbf"), OpenMode::ReadOnly);
  std::vector<std::string> out;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    Record rec = t->read(r);
    std::string v = rec.field(0).str();
    while (!v.empty() && v.back() == ' ') v.pop_back();
    out.push_back((rec.deleted() ? "*" : "") + v);
  }
  return out;
}

pid_t deadPid() {
  pid_t p = ::fork();
  if (p == 0) ::_exit(0);
  ::waitpid(p, nullptr, 0);
  return p;
}

// Journals of the record layout, made byte by byte: what each entry makes
// the next open do to a table whose writer died.
TEST(Journal, ADeadWritersRecordJournalIsSettledEntryByEntry) {
  struct Case {
    const char* what;
    std::vector<std::pair<char, std::pair<uint32_t, std::string>>> entries;  // tag, recno, NAME of the image
    bool committed;
    bool torn;
    std::vector<std::string> after;
  } cases[] = {
      {"a before-image is put back", {{'R', {2, "b"}}}, false, false, {"a", "b", "c"}},
      {"our append at the end goes", {{'R', {2, "b"}}, {'A', {3, "c"}}}, false, false, {"a", "b"}},
      {"a last append that never reached the file leaves another's record",
       {{'R', {2, "b"}}, {'A', {3, "ours"}}}, false, false, {"a", "b", "c"}},
      {"an append followed by more entries is ours", {{'A', {3, "ours"}}, {'R', {1, "a0"}}}, false, false, {"a0", "new"}},
      {"an append given up by an inner rollback stays", {{'A', {3, "c"}}, {'U', {3, ""}}}, false, false, {"a", "new", "c"}},
      {"our append followed by another's becomes blank and deleted",
       {{'A', {2, "new"}}, {'R', {1, "a0"}}}, false, false, {"a0", "*", "c"}},
      {"a committed transaction is kept", {{'R', {2, "b"}}, {'A', {3, "c"}}}, true, false, {"a", "new", "c"}},
      {"a torn last entry is ignored", {{'R', {1, "a0"}}, {'R', {2, "b"}}}, false, true, {"a0", "new", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RuntimeScope rs;
    ScratchDir d;
    makeRows(d, {"a", "new", "c"});
    std::string marker = d.path("xbtxn1_7.xbt");
    if (c.committed) testing::writeFile(marker, "committed\n" + d.path("t.dbf.1_7.xbj") + "\n");
    std::string j = "XBJ 2\n" + marker + "\nt.dbf\n" + std::to_string(recordBytes(d, "x").size()) + "\n";
    for (const auto& [tag, e] : c.entries) j += entry(tag, e.first, tag == 'U' ? "" : recordBytes(d, e.second));
    if (c.torn) j.resize(j.size() - 3);
    testing::writeFile(d.path("t.dbf.1_7.xbj"), j);
    EXPECT_EQ(rows(d), c.after);
    EXPECT_FALSE(std::filesystem::exists(d.path("t.dbf.1_7.xbj")));
  }
}

// What writers that died left beside a table goes with the next open; what a
// live writer holds, and files of other tables, stay.
TEST(Journal, LeftoversOfDeadWritersGoWithTheNextOpen) {
  RuntimeScope rs;
  ScratchDir d;
  makeRows(d, {"a"});
  const std::string dead = std::to_string(deadPid()), live = std::to_string(::getpid());
  const std::vector<std::string> gone = {"t.dbf." + dead + "_1.xbj.tmp", "t.dbf.tmp" + dead, "t.dbf.new" + dead,
                                         "t.dbf.alt" + dead + ".dbf",    "t.~" + dead + "_3.dbf", "xbtxn" + dead + "_1.xbt"};
  const std::vector<std::string> kept = {"t.dbf.tmp" + live, "u.dbf.tmp" + dead, "xbtxn" + dead + "_2.xbt",
                                         "t.dbf.new" + dead + "1"};
  for (const auto& f : gone) testing::writeFile(d.path(f), "left");
  for (const auto& f : kept) testing::writeFile(d.path(f), "kept");
  testing::writeFile(d.path("xbtxn" + dead + "_1.xbt"), "committed\n" + d.path("t.dbf." + dead + "_1.xbj") + "\n");
  testing::writeFile(d.path("keep.xbj"), "");
  testing::writeFile(d.path("xbtxn" + dead + "_2.xbt"), "committed\n" + d.path("keep.xbj") + "\n");
  // A writer of another process that is gone, but whose file is still held.
  int held = ::open(d.path("t.dbf.new" + dead + "1").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  pid_t other = ::fork();
  if (other == 0) {
    RuntimeScope crs;
    ::_exit(Table::open(d.path("t.dbf"))->recordCount() == 1 ? 0 : 1);
  }
  int st = 0;
  ::waitpid(other, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  ::close(held);
  for (const auto& f : gone) EXPECT_FALSE(std::filesystem::exists(d.path(f))) << f;
  for (const auto& f : kept) EXPECT_TRUE(std::filesystem::exists(d.path(f))) << f;
}

// In exclusive use and with memos: ROLLBACK gives back the table's bytes and
// the memo as it was (its new contents went to new blocks).
TEST(Journal, RollbackOfAnExclusiveTableWithMemos) {
  RuntimeScope rs;
  ScratchDir d;
  TableDef def;
  def.fields = {field("NAME", 'C', 8), field("NOTE", 'M')};
  {
    auto t = Table::create(d.path("m.dbf"), def);
    for (const char* n : {"first note", "second note"}) {
      Record r = t->blank();
      r.set(0, Value::character("x"));
      r.set(1, Value::memo(n));
      t->append(r);
    }
    t->close();
  }
  const std::string before = testing::readFile(d.path("m.dbf"));
  auto t = Table::open(d.path("m.dbf"), OpenMode::Exclusive);
  txnBegin();
  Record r = t->read(1);
  r.set(1, Value::memo("short"));
  r.set(0, Value::character("changed"));
  t->write(r);
  txnBegin();
  t->appendBlank();
  r = t->read(2);
  r.set(1, Value::memo(std::string(500, 'z')));
  t->write(r);
  txnRollback();
  EXPECT_EQ(t->recordCount(), 2u);
  EXPECT_EQ(t->get(2, "NOTE").str(), "second note");
  EXPECT_EQ(t->get(1, "NOTE").str(), "short");
  txnRollback();
  EXPECT_EQ(txnLevel(), 0);
  EXPECT_EQ(t->get(1, "NOTE").str(), "first note");
  EXPECT_EQ(t->get(1, "NAME").str(), "x       ");
  t->close();
  EXPECT_EQ(testing::readFile(d.path("m.dbf")), before);
  for (const auto& e : std::filesystem::directory_iterator(d.dir())) EXPECT_NE(e.path().extension(), ".xbj") << e.path();
}

}  // namespace
}  // namespace xb::dbf

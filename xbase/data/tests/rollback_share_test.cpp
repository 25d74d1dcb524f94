// A transaction undoes only its own work: another process changing other
// records of the same table and appending to it keeps its rows when we roll
// back and when we are killed mid-transaction and the table is opened again.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "test_support.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/data/commands.h"
#include "xbase/data/transaction.h"
#include "xbase/dbf/refresh.h"

namespace xb {
namespace {

using testing::DataTest;

// `<base>.dbf` made afresh with `n` ids 1000, 2000, … and the tag ID on
// STR(id, 10), closed again.
void makeIds(const std::string& base, int n) {
  session().closeTables();
  std::filesystem::remove(base + ".cdx");
  dbf::TableDef def;
  def.fields = {dbf::field("ID", 'N', 10)};
  auto t = dbf::Table::create(base + ".dbf", def);
  for (int i = 1; i <= n; ++i) {
    dbf::Record r = t->blank();
    r.set(0, Value::number(i * 1000));
    t->append(r);
  }
  t->close();
  Cursor& x = session().use({.table = std::filesystem::path(base).filename().string(), .exclusive = true});
  indexOn(x, "STR(id, 10)", "ID");
  session().closeTables();
}

// The ID tag's key of `id`.
Value idKey(int id) {
  char b[16];
  std::snprintf(b, sizeof b, "%10d", id);
  return Value::character(b);
}

struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { (void)!::pipe(fd); }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void say() {
    char c = 1;
    (void)!::write(fd[1], &c, 1);
  }
  bool hear() {
    char c;
    return ::read(fd[0], &c, 1) == 1;
  }
};

template <class F>
pid_t child(F body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 1;
    try {
      rc = body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
    }
    ::_exit(rc);
  }
  return pid;
}

bool exitedOk(pid_t p) {
  int st = 0;
  ::waitpid(p, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

TEST_F(DataTest, RollbackAndRecoveryKeepAnotherProcessesRecords) {
  cdx::registerStructuralIndexes();
  enum class OurAppend { None, BeforeTheirs, AfterTheirs };
  for (bool killed : {false, true}) {
    for (OurAppend ours : {OurAppend::None, OurAppend::BeforeTheirs, OurAppend::AfterTheirs}) {
      SCOPED_TRACE(std::string(killed ? "killed" : "rolled back") + " append " + std::to_string(int(ours)));
      session().closeTables();
      makeTable("t.dbf", 5);
      {
        Cursor& x = session().use({.table = "t", .exclusive = true});
        indexOn(x, "NAME", "NAME");
        indexOn(x, "ID", "ID");
        session().closeTables();
      }
      Pipe aReady, bDone, aGo, aAppended;
      pid_t a = child([&] {
        Cursor& c = session().use({.table = "t", .newArea = true});
        beginTransaction();
        c.go(1);
        c.replace("NAME", Value::character("mine"));
        if (ours == OurAppend::BeforeTheirs) c.append({{0, Value::number(60)}, {1, Value::character("ours")}});
        c.flush();
        aReady.say();
        if (!aGo.hear()) return 3;
        if (ours == OurAppend::AfterTheirs) c.append({{0, Value::number(70)}, {1, Value::character("ours")}});
        c.flush();
        aAppended.say();
        if (killed) {
          ::pause();  // killed here
          return 4;
        }
        rollbackTransaction();
        session().closeTables();
        return 0;
      });
      ASSERT_TRUE(aReady.hear());
      pid_t b = child([&] {
        Cursor& c = session().use({.table = "t", .newArea = true});
        beginTransaction();
        c.go(2);
        c.replace("NAME", Value::character("theirs"));
        c.append({{0, Value::number(6)}, {1, Value::character("new")}});
        endTransaction();
        session().closeTables();
        return 0;
      });
      ASSERT_TRUE(exitedOk(b));
      aGo.say();
      ASSERT_TRUE(aAppended.hear());
      if (killed) {
        ::kill(a, SIGKILL);
        int st = 0;
        ::waitpid(a, &st, 0);
        ASSERT_TRUE(WIFSIGNALED(st));
        ASSERT_TRUE(journalOf("t.dbf"));
      } else {
        ASSERT_TRUE(exitedOk(a));
      }
      auto t = dbf::Table::open(path("t.dbf"), dbf::OpenMode::Shared);
      EXPECT_FALSE(journalOf("t.dbf"));
      uint32_t theirs = ours == OurAppend::BeforeTheirs ? 7 : 6;
      ASSERT_EQ(t->recordCount(), theirs);
      EXPECT_EQ(t->get(1, "NAME").str(), "name1     ");
      EXPECT_EQ(t->get(2, "NAME").str(), "theirs    ");
      EXPECT_EQ(t->get(theirs, "NAME").str(), "new       ");
      EXPECT_FALSE(t->read(theirs).deleted());
      for (uint32_t r = 3; r <= 5; ++r) EXPECT_EQ(t->get(r, "NAME").str(), "name" + std::to_string(r) + "     ");
      if (ours == OurAppend::BeforeTheirs) {
        // Followed by another's record: ours stays as a blank deleted record.
        dbf::Record r6 = t->read(6);
        EXPECT_TRUE(r6.deleted());
        EXPECT_EQ(r6.field(1).str(), "          ");
      }
      auto* ix = cdx::StructuralIndex::of(*t);
      ASSERT_NE(ix, nullptr);
      cdx::CheckReport rep = ix->check();
      EXPECT_TRUE(rep.ok()) << (rep.problems.empty() ? "" : rep.problems.front());
      EXPECT_EQ(ix->index().tag("NAME")->tree().count(), size_t(theirs));
      cdx::Tag& name = *ix->index().tag("NAME");
      EXPECT_EQ(cdx::indexSeek(name, Value::character("theirs"), false), 2u);
      EXPECT_EQ(cdx::indexSeek(name, Value::character("new"), false), theirs);
      EXPECT_EQ(cdx::indexSeek(name, Value::character("name1"), false), 1u);
      EXPECT_EQ(cdx::indexSeek(name, Value::character("mine"), false), 0u);
      EXPECT_EQ(cdx::indexSeek(name, Value::character("ours"), false), 0u);
      t->close();
    }
  }
}

// Records a transaction changed stay locked until it ends, even through UNLOCK.
TEST_F(DataTest, ChangedRecordsStayLockedUntilTheTransactionEnds) {
  makeTable("t.dbf", 3);
  Cursor& c = session().use({.table = "t"});
  auto otherLocks = [&](uint32_t r) {
    int st = 0;
    pid_t p = child([&] {
      rt().set.reprocess = 1;
      auto t = dbf::Table::open(path("t.dbf"), dbf::OpenMode::Shared);
      return t->rlock(r) ? 0 : 3;
    });
    ::waitpid(p, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
  };
  beginTransaction();
  c.go(2);
  c.replace("NAME", Value::character("x"));
  c.append({{1, Value::character("y")}});
  c.table()->unlockAll();
  EXPECT_FALSE(otherLocks(2));
  EXPECT_FALSE(otherLocks(4));
  EXPECT_TRUE(otherLocks(1));
  endTransaction();
  EXPECT_TRUE(otherLocks(2));
  EXPECT_TRUE(otherLocks(4));
}

}  // namespace
}  // namespace xb

namespace xb {
namespace {

// REPLACE ALL and DELETE FOR killed part-way: the next open finds all of the
// command or none of it, and the index agrees with the rows.
TEST_F(DataTest, CommandsOverManyRowsKilledPartWayLeaveAllOrNothing) {
  cdx::registerStructuralIndexes();
  const int kRows = 3000;
  for (bool del : {false, true}) {
    SCOPED_TRACE(del ? "DELETE FOR" : "REPLACE ALL");
    auto fresh = [&] { makeNameIndexedTable("k", kRows); };
    fresh();
    auto run = [&] {
      return child([&] {
        Cursor& c = session().use({.table = "k", .newArea = true});
        if (del) deleteRows(c, {.kind = CommandScope::All, .forCond = "ID > 0"});
        else replaceFields(c, {{"NAME", "'x' + LTRIM(STR(ID))"}}, {.kind = CommandScope::All});
        session().closeTables();
        return 0;
      });
    };
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(exitedOk(run()));
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      fresh();
      pid_t p = run();
      std::this_thread::sleep_for(std::chrono::microseconds(took * (k + 1) / 5));
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
      auto t = dbf::Table::open(path("k.dbf"), dbf::OpenMode::Shared);
      int changed = 0;
      for (uint32_t r = 1; r <= uint32_t(kRows); ++r) {
        dbf::Record rec = t->read(r);
        changed += del ? rec.deleted() : rec.field(1).str()[0] == 'x';
      }
      EXPECT_TRUE(changed == 0 || changed == kRows) << changed;
      cdx::CheckReport rep = cdx::StructuralIndex::of(*t)->check();
      EXPECT_TRUE(rep.ok()) << (rep.problems.empty() ? "" : rep.problems.front());
      t->close();
      EXPECT_FALSE(journalOf("k.dbf"));
    }
  }
}

// A writer killed while its index pages were half written leaves a free list
// naming a page its tree still uses. The next open puts the records back from
// the journal, builds the index again whole and removes the journal.
TEST_F(DataTest, KilledWriterWithTornIndexFreeListIsRecoveredWhole) {
  cdx::registerStructuralIndexes();
  const int kRows = 3000;
  // The free list's head torn onto a leaf (found when the rebuild walks the
  // list) or onto the tag's root (found when the index opens); or the file
  // cut short under a page the tree points to.
  enum class Tear { FreeListOnLeaf, FreeListOnRoot, CutShort };
  struct Case {
    bool allRows;
    Tear tear;
  };
  for (Case k : {Case{true, Tear::FreeListOnLeaf}, Case{false, Tear::FreeListOnLeaf}, Case{true, Tear::FreeListOnRoot},
                 Case{true, Tear::CutShort}}) {
    const bool allRows = k.allRows;
    SCOPED_TRACE(std::string(allRows ? "every row changed" : "some rows changed") + " tear " + std::to_string(int(k.tear)));
    makeNameIndexedTable("k", kRows);
    Pipe torn;
    pid_t p = child([&] {
      Cursor& c = session().use({.table = "k", .newArea = true});
      beginTransaction();
      replaceFields(c, {{"NAME", "'x' + LTRIM(STR(ID))"}},
                    {.kind = CommandScope::All, .forCond = allRows ? "" : "MOD(ID, 7) = 0"});
      cdx::StructuralIndex* s = cdx::StructuralIndex::of(*c.table());
      if (!s) return 2;
      s->flush();
      cdx::Index& ix = s->index();
      std::vector<uint32_t> roots = {ix.file().pages().header(0).root};
      for (int n = 1; n <= ix.tagCount(); ++n) roots.push_back(ix.tag(n)->header().root);
      uint32_t victim = 0;
      for (uint32_t off : ix.file().livePages())
        if (std::find(roots.begin(), roots.end(), off) == roots.end()) victim = std::max(victim, off);
      if (k.tear == Tear::FreeListOnRoot) victim = ix.tag(1)->header().root;
      if (victim == 0) return 3;
      // Cut below a page the open does not read: every root stays in the file.
      if (k.tear == Tear::CutShort && *std::max_element(roots.begin(), roots.end()) > victim) return 6;
      int fd = ::open(path("k.cdx").c_str(), O_RDWR);
      if (fd < 0) return 4;
      if (k.tear == Tear::CutShort) {
        if (::ftruncate(fd, off_t(victim)) != 0) return 4;
      } else {
        // The directory header's free list head, at byte 4 of the file.
        uint8_t b[4] = {uint8_t(victim), uint8_t(victim >> 8), uint8_t(victim >> 16), uint8_t(victim >> 24)};
        if (::pwrite(fd, b, 4, 4) != 4) return 4;
      }
      ::fsync(fd);
      torn.say();
      ::kill(::getpid(), SIGKILL);
      return 5;
    });
    // Our end of the pipe goes, so a child that ends without tearing is heard.
    ::close(torn.fd[1]);
    torn.fd[1] = -1;
    ASSERT_TRUE(torn.hear());
    int st = 0;
    ::waitpid(p, &st, 0);
    ASSERT_TRUE(WIFSIGNALED(st));
    ASSERT_TRUE(journalOf("k.dbf"));
    {
      auto t = dbf::Table::open(path("k.dbf"), dbf::OpenMode::Shared);
      EXPECT_FALSE(journalOf("k.dbf"));
      for (uint32_t r = 1; r <= uint32_t(kRows); ++r)
        ASSERT_EQ(t->get(r, "NAME").str(), ("name" + std::to_string(r) + "          ").substr(0, 10)) << r;
      cdx::StructuralIndex* s = cdx::StructuralIndex::of(*t);
      ASSERT_NE(s, nullptr);
      cdx::CheckReport rep = s->check();
      EXPECT_TRUE(rep.ok()) << (rep.problems.empty() ? "" : rep.problems.front());
      EXPECT_EQ(s->index().tagCount(), 1);
      t->close();
    }
    // The index takes writes again: a change goes in and its key is found.
    Cursor& c = session().use({.table = "k", .newArea = true});
    replaceFields(c, {{"NAME", "'after'"}}, {.kind = CommandScope::All, .forCond = "ID = 5"});
    session().closeTables();
    auto t = dbf::Table::open(path("k.dbf"), dbf::OpenMode::Shared);
    cdx::StructuralIndex* s = cdx::StructuralIndex::of(*t);
    ASSERT_NE(s, nullptr);
    cdx::CheckReport rep = s->check();
    EXPECT_TRUE(rep.ok()) << (rep.problems.empty() ? "" : rep.problems.front());
    EXPECT_EQ(t->get(5, "NAME").str(), "after     ");
    t->close();
  }
}

}  // namespace
}  // namespace xb

namespace xb {
namespace {

// Another process appends 50 rows in a transaction, a reader reads them, and
// the writer rolls back (the table is cut to its 100 rows): the reader's next
// SEEK finds a row of the sound table (never 2091), and its SCAN REST and
// RECCOUNT() agree that the rolled-back rows are gone. With the header
// mapped, at once; with it read by pread (XB_MAP_HEADERS=0), as the reads go
// to the file (SET REFRESH 0,-1, or once the interval has passed).
TEST_F(DataTest, AReaderAfterAnotherProcessesRollbackSeesTheShorterTable) {
  cdx::registerStructuralIndexes();
  struct Case {
    const char* map;
    const char* refresh;
    int waitMs;
  } cases[] = {{"1", "0, 5", 0}, {"1", "0, 0", 0}, {"1", "0, -1", 0}, {"1", "0, 0.2", 300},
               {"0", "0, -1", 0}, {"0", "0, 0.2", 300}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string("XB_MAP_HEADERS=") + k.map + ", SET REFRESH TO " + k.refresh);
    ::setenv("XB_MAP_HEADERS", k.map, 1);
    ASSERT_TRUE(dbf::setRefresh(k.refresh));
    makeNameIndexedTable("t", 100);
    Pipe appended, seen;
    pid_t w = child([&] {
      Cursor& c = session().use({.table = "t", .newArea = true});
      beginTransaction();
      for (int i = 101; i <= 150; ++i) c.append({{0, Value::number(i)}, {1, Value::character("name" + std::to_string(i))}});
      c.flush();
      appended.say();
      if (!seen.hear()) return 3;
      rollbackTransaction();
      session().closeTables();
      return 0;
    });
    ASSERT_TRUE(appended.hear());
    Cursor& r = session().use({.table = "t", .newArea = true});
    int rows = 0;
    for (r.goTop(); !r.eof(); r.skip()) ++rows;
    EXPECT_EQ(rows, 150);
    r.setOrder("NAME");
    EXPECT_TRUE(r.seek(Value::character("name120")));
    r.setOrder("");
    r.go(90);
    seen.say();
    ASSERT_TRUE(exitedOk(w));
    std::this_thread::sleep_for(std::chrono::milliseconds(k.waitMs));
    r.setOrder("NAME");
    try {
      EXPECT_TRUE(r.seek(Value::character("name95")));
      EXPECT_EQ(r.recno(), 95u);
      EXPECT_FALSE(r.seek(Value::character("name120")));
      r.setOrder("");
      r.go(90);
      int rest = 0;
      for (ScanLoop s(r, {}, {}, true); s.next();) ++rest;
      EXPECT_EQ(rest, 11);  // rows 90 to 100
      EXPECT_EQ(r.reccount(), 100u);
    } catch (const Error& e) {
      ADD_FAILURE() << "error " << e.number() << ": " << e.text();
    }
    session().closeTables();
  }
  ::unsetenv("XB_MAP_HEADERS");
  dbf::setRefresh("0, 5");
}

// A reader holds a tag's upper pages from its last look at the index;
// another process then moves the keys below the reader's own key to the far
// end of the tag, so that the leaf holding it is merged into its left
// neighbour and its page, freed, is taken again for keys elsewhere. The
// reader's SEEK of its own key, made from the pages it holds and that page
// read afresh, must still find it (a miss is asked again of the index as it
// is now): "SEEK, APPEND when not found" would append it twice.
TEST_F(DataTest, ASeekFindsItsOwnKeyAfterAnotherProcessMovedItsLeaf) {
  cdx::registerStructuralIndexes();
  for (const char* refresh : {"0, 0", "0, 5"}) {
    SCOPED_TRACE(std::string("SET REFRESH TO ") + refresh);
    makeIds(path("ids"), 300);
    ASSERT_TRUE(dbf::setRefresh(refresh));
    auto key = idKey;
    const int mine = 100500;
    Cursor& a = session().use({.table = "ids"});
    a.setOrder("ID");
    beginTransaction();
    a.append({{0, Value::number(mine)}});
    endTransaction();
    ASSERT_TRUE(a.seek(key(mine)));
    Pipe wrote, go, split;
    pid_t b = child([&] {
      session().closeTables();  // the reader's, inherited
      Cursor& c = session().use({.table = "ids"});
      c.append({{0, Value::number(999999)}});
      wrote.say();
      if (!go.hear()) return 3;
      for (uint32_t r = 20; r <= 100; ++r) {
        c.go(r);
        c.replace("ID", Value::number(2000000 + r));
      }
      split.say();
      session().closeTables();
      return 0;
    });
    ASSERT_TRUE(wrote.hear());
    // A lock makes the next read take the other writers' changes: the
    // reader then holds the root and the leaf of a key far from its own.
    dbf::Table& t = *static_cast<DbfCursor&>(a).table();
    ASSERT_TRUE(t.rlock(1));
    t.unlockAll();
    ASSERT_TRUE(a.seek(key(250000)));
    go.say();
    ASSERT_TRUE(split.hear());
    EXPECT_TRUE(a.seek(key(mine)));
    EXPECT_TRUE(exitedOk(b));
    // The keys the other process added are there too once looked for.
    EXPECT_TRUE(a.seek(key(2000050)));
    EXPECT_FALSE(a.seek(key(50000)));
    session().closeTables();
  }
  dbf::setRefresh("0, 5");
}

// A reader holds a tag's root and its last leaf from its last look at the
// index. Another process then moves almost every key of the middle of the
// tag to its far end and appends more there: the middle leaves thin out and
// are merged, and the pages freed are taken again for the keys at the end.
// Within SET REFRESH the reader walks from the root it holds; a leaf it does
// not hold, read from the file as it is now, would be another leaf than the
// root means, and the keys that stayed in the middle would not be found.
// Every one must be: the file has them, and they never left the reader's
// view.
TEST_F(DataTest, AReaderOutsideTheIndexLockFindsKeysWhoseLeafAnotherProcessReused) {
  cdx::registerStructuralIndexes();
  for (const char* refresh : {"0, 0", "0, 5"}) {
    SCOPED_TRACE(std::string("SET REFRESH TO ") + refresh);
    makeIds(path("mid"), 600);
    ASSERT_TRUE(dbf::setRefresh(refresh));
    auto key = idKey;
    // The keys that stay in the middle: one in every 25.
    auto stays = [](uint32_t r) { return r % 25 == 0; };
    Cursor& a = session().use({.table = "mid"});
    a.setOrder("ID");
    Pipe go, moved;
    pid_t b = child([&] {
      session().closeTables();  // the reader's, inherited
      Cursor& c = session().use({.table = "mid"});
      if (!go.hear()) return 3;
      // From the end down: each leaf thins out after its right neighbour,
      // whose few keys then move into it, its page freed.
      for (uint32_t r = 550; r >= 50; --r) {
        if (stays(r)) continue;
        c.go(r);
        c.replace("ID", Value::number(5000000 + r));
      }
      for (int i = 1; i <= 600; ++i) c.append({{0, Value::number(9000000 + i)}});
      moved.say();
      session().closeTables();
      return 0;
    });
    // A lock makes the next read take the other writers' changes: the
    // reader then holds the root and the last leaf.
    dbf::Table& t = *static_cast<DbfCursor&>(a).table();
    ASSERT_TRUE(t.rlock(1));
    t.unlockAll();
    ASSERT_TRUE(a.seek(key(600000)));
    go.say();
    ASSERT_TRUE(moved.hear());
    EXPECT_TRUE(exitedOk(b));
    int missed = 0;
    for (uint32_t r = 50; r <= 550; ++r)
      if (stays(r) && !a.seek(key(int(r) * 1000))) ++missed;
    EXPECT_EQ(missed, 0);
    // Once looked again, the moved keys are found where they went.
    ASSERT_TRUE(t.rlock(1));
    t.unlockAll();
    EXPECT_TRUE(a.seek(key(5000051)));
    EXPECT_FALSE(a.seek(key(51000)));
    EXPECT_TRUE(a.seek(key(9000600)));
    session().closeTables();
  }
  dbf::setRefresh("0, 5");
}

}  // namespace
}  // namespace xb

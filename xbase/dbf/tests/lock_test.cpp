// Shared and exclusive use and the record, file and header locks, between two
// opens in this process and against a second process for real.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>

#include "test_support.h"
#include "xbase/dbf/journal.h"
#include "xbase/dbf/table.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::dbf;
using xb::dbf::testing::ScratchDir;
using xb::dbf::testing::tagged;

namespace {

std::string makeTable(const ScratchDir& d, int records) {
  TableDef def;
  def.fields = {field("K", 'N', 6), field("WHO", 'C', 6), field("NOTE", 'M')};
  std::string p = d.path("lk.dbf");
  auto t = Table::create(p, def);
  for (int i = 1; i <= records; ++i) {
    Record r = t->blank();
    r.set("K", Value::number(i));
    t->append(r);
  }
  return p;
}

// A second process: runs `body` in a child with its own runtime and returns
// its exit code. `ready` is written by the child when it says so.
struct Child {
  pid_t pid = -1;
  int toParent[2] = {-1, -1};
  int toChild[2] = {-1, -1};

  void start(const std::function<int(Child&)>& body) {
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(20);  // never outlive a stuck test
      int rc = 99;
      try {
        RuntimeScope scope;
        rc = body(*this);
      } catch (...) {
        rc = 98;
      }
      _exit(rc);
    }
  }
  void signalParent() { (void)!write(toParent[1], "x", 1); }
  void waitParent() {
    char c;
    (void)!read(toChild[0], &c, 1);
  }
  void waitChild() {
    char c;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
  }
  void signalChild() { (void)!write(toChild[1], "x", 1); }
  int finish() {
    int status = 0;
    waitpid(pid, &status, 0);
    for (int f : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(f);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

}  // namespace

TEST(Locks, TwoOpensInOneProcessExcludeEachOther) {
  RuntimeScope scope;
  ScratchDir d;
  std::string p = makeTable(d, 5);
  auto a = Table::open(p, OpenMode::Shared);
  auto b = Table::open(p, OpenMode::Shared);
  EXPECT_TRUE(a->rlock(3));
  EXPECT_FALSE(b->rlock(3));
  EXPECT_TRUE(b->rlock(4));
  EXPECT_FALSE(a->flock());  // b holds record 4
  b->unlockAll();
  a->unlock(3);
  EXPECT_TRUE(b->rlock(3));
  b->unlockAll();
  EXPECT_TRUE(a->flock());
  EXPECT_FALSE(b->rlock(1));
  EXPECT_FALSE(b->rlock(5));
  // Appending under our own file lock keeps the whole file locked.
  a->appendBlank();
  EXPECT_FALSE(b->rlock(6));
  rt().set.reprocess = 1;
  EXPECT_THROW(b->appendBlank(), Error);  // the header is part of the file lock
  rt().set.reprocess = 0;
  a->unlockAll();
  EXPECT_TRUE(b->rlock(5));
  // A write of a record another open has locked is refused.
  rt().set.reprocess = 2;
  EXPECT_THROW(a->put(5, "WHO", Value::character("a")), Error);
  b->put(5, "WHO", Value::character("b"));
  EXPECT_EQ(a->get(5, "WHO").str(), "b     ");
}

TEST(Locks, MultilocksAndLockingSeveralRecords) {
  RuntimeScope scope;
  ScratchDir d;
  std::string p = makeTable(d, 6);
  auto a = Table::open(p, OpenMode::Shared);
  auto b = Table::open(p, OpenMode::Shared);
  EXPECT_TRUE(a->rlock(1));
  EXPECT_TRUE(a->rlock(2));  // MULTILOCKS OFF: record 1 is released
  EXPECT_EQ(a->lockedRecords(), std::vector<uint32_t>{2});
  EXPECT_TRUE(b->rlock(1));
  rt().set.multilocks = true;
  EXPECT_FALSE(a->rlock({3, 4, 1}));  // all or none
  EXPECT_EQ(a->lockedRecords(), std::vector<uint32_t>{2});
  EXPECT_TRUE(b->rlock(3));  // 3 was released again
  b->unlockAll();
  EXPECT_TRUE(a->rlock({3, 4, 5}));
  EXPECT_EQ(a->lockedRecords(), (std::vector<uint32_t>{2, 3, 4, 5}));
  EXPECT_FALSE(a->rlock(99));  // no such record
}

// Several records held at once, given up and taken again in turns: each
// write starts from the image of its own record as it was under the lock,
// and a record locked again is read anew, with what another open wrote
// between the locks.
TEST(Locks, EachHeldRecordWritesFromItsOwnImage) {
  RuntimeScope scope;
  ScratchDir d;
  std::string p = makeTable(d, 6);
  rt().set.multilocks = true;
  auto a = Table::open(p, OpenMode::Shared);
  auto b = Table::open(p, OpenMode::Shared);
  auto who = [&](Table& t, uint32_t r) {
    std::string s = t.get(r, "WHO").str();
    return s.substr(0, s.find_last_not_of(' ') + 1);
  };
  ASSERT_TRUE(a->rlock(1));
  ASSERT_TRUE(a->rlock(2));
  ASSERT_TRUE(a->rlock(3));
  std::vector<Record> held;
  for (uint32_t r : {1u, 2u, 3u}) held.push_back(a->read(r));
  for (size_t i : {1u, 0u, 2u}) {
    held[i].set("WHO", Value::character(tagged("a", long(i) + 1)));
    a->write(held[i]);
  }
  for (uint32_t r : {1u, 2u, 3u}) {
    EXPECT_EQ(b->get(r, "K").toDouble(), double(r));
    EXPECT_EQ(who(*b, r), tagged("a", r));
  }
  a->unlock(1);
  ASSERT_TRUE(a->rlock(4));
  b->put(1, "WHO", Value::character("b1"));  // between a's locks of record 1
  ASSERT_TRUE(a->rlock(1));
  for (uint32_t r : {1u, 4u, 2u}) {
    Record rec = a->read(r);
    rec.set("K", Value::number(100.0 + r));
    a->write(rec);
  }
  a->unlock(2);
  Record three = a->read(3);
  three.set("K", Value::number(103));
  a->write(three);
  a->unlockAll();
  EXPECT_TRUE(a->lockedRecords().empty());
  const char* whoWant[] = {"", "b1", "a2", "a3", "", "", ""};
  for (uint32_t r = 1; r <= 6; ++r) {
    EXPECT_EQ(b->get(r, "K").toDouble(), r <= 4 ? 100.0 + r : double(r)) << r;
    EXPECT_EQ(who(*b, r), whoWant[r]) << r;
  }
}

TEST(Locks, ExclusiveUseIsRefusedWith1705) {
  RuntimeScope scope;
  ScratchDir d;
  std::string p = makeTable(d, 1);
  Outcome out;
  {
    auto ex = Table::open(p, OpenMode::Exclusive);
    EXPECT_EQ(Table::tryOpen(p, OpenMode::Shared, out), nullptr);
    EXPECT_EQ(out.error, err::FileAccessDenied);
  }
  auto sh = Table::open(p, OpenMode::Shared);
  EXPECT_EQ(Table::tryCreate(p, TableDef{version::Vfp, 1250, {field("X", 'C', 1)}, {}, false, false, 64}, out), nullptr);
  EXPECT_EQ(out.error, err::FileAccessDenied);  // not replaced while in use
  EXPECT_EQ(sh->recordCount(), 1u);
  try {
    Table::open(p, OpenMode::Exclusive);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 1705);
  }
}

TEST(Locks, ASecondProcessIsExcludedByRecordFileAndExclusiveLocks) {
  RuntimeScope scope;
  ScratchDir d;
  std::string p = makeTable(d, 5);
  auto a = Table::open(p, OpenMode::Shared);
  ASSERT_TRUE(a->rlock(2));
  Child c;
  c.start([&](Child&) {
    auto t = Table::open(p, OpenMode::Shared);
    int bits = 0;
    if (!t->rlock(2)) bits |= 1;   // refused: parent has it
    if (t->rlock(3)) bits |= 2;    // granted
    if (!t->flock()) bits |= 4;    // refused
    return bits;
  });
  EXPECT_EQ(c.finish(), 7);
  a->unlockAll();
  ASSERT_TRUE(a->flock());
  Child c2;
  c2.start([&](Child&) {
    auto t = Table::open(p, OpenMode::Shared);
    return t->rlock(4) ? 1 : 0;
  });
  EXPECT_EQ(c2.finish(), 0);
  a->close();
  auto ex = Table::open(p, OpenMode::Exclusive);
  Child c3;
  c3.start([&](Child&) {
    Outcome o;
    auto t = Table::tryOpen(p, OpenMode::Shared, o);
    return t ? 0 : o.error == 1705 ? 1 : 2;
  });
  EXPECT_EQ(c3.finish(), 1);
}

TEST(Locks, ReprocessWaitsForALockTheOtherProcessReleases) {
  RuntimeScope scope;
  ScratchDir d;
  std::string p = makeTable(d, 3);
  auto a = Table::open(p, OpenMode::Shared);
  Child c;
  c.start([&](Child& self) {
    auto t = Table::open(p, OpenMode::Shared);
    if (!t->rlock(1)) return 1;
    self.signalParent();
    self.waitParent();
    usleep(300 * 1000);
    t->unlockAll();
    return 0;
  });
  c.waitChild();
  rt().set.reprocess = 3;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(a->rlock(1));  // three quick attempts
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
  c.signalChild();
  rt().set.reprocess = -1;
  t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(a->rlock(1));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
  EXPECT_EQ(c.finish(), 0);
}

TEST(Locks, ConcurrentAppendsOfTwoProcessesAreAllKept) {
  RuntimeScope scope;
  ScratchDir d;
  std::string p = makeTable(d, 0);
  constexpr int kEach = 150;
  Child c;
  c.start([&](Child& self) {
    auto t = Table::open(p, OpenMode::Shared);
    self.waitParent();
    for (int i = 1; i <= kEach; ++i) {
      Record r = t->blank();
      r.set("K", Value::number(i));
      r.set("WHO", Value::character("child"));
      r.set("NOTE", Value::memo(tagged("c", i)));
      t->append(r);
    }
    return 0;
  });
  auto a = Table::open(p, OpenMode::Shared);
  c.signalChild();
  for (int i = 1; i <= kEach; ++i) {
    Record r = a->blank();
    r.set("K", Value::number(i));
    r.set("WHO", Value::character("parent"));
    r.set("NOTE", Value::memo(tagged("p", i)));
    a->append(r);
  }
  ASSERT_EQ(c.finish(), 0);
  ASSERT_EQ(a->recordCount(), uint32_t(2 * kEach));
  std::set<std::string> seen;
  for (uint32_t n = 1; n <= 2 * kEach; ++n) {
    Record r = a->read(n);
    std::string who = r.field("WHO").str();
    std::string key = tagged(who.substr(0, 1), int(r.field("K").toDouble()));
    EXPECT_EQ(r.field("NOTE").str(), key) << n;
    seen.insert(key);
  }
  EXPECT_EQ(seen.size(), size_t(2 * kEach));
}

// A process that locks one record again and again, holding it a moment each
// time, cannot keep a waiting process out: the waiter gets the record
// within a fraction of a second every time.
TEST(Locks, AWaiterGetsARecordAnotherProcessLocksAgainAndAgain) {
  RuntimeScope scope;
  ScratchDir d;
  std::string p = makeTable(d, 3);
  Child c;
  c.start([&](Child& self) {
    rt().set.reprocess = -1;
    auto t = Table::open(p, OpenMode::Shared);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    bool told = false;
    while (std::chrono::steady_clock::now() < until && access(d.path("stop").c_str(), F_OK) != 0) {
      if (!t->rlock(1)) return 1;
      if (!told) self.signalParent(), told = true;
      usleep(2000);
      t->unlock(1);
    }
    return 0;
  });
  c.waitChild();
  rt().set.reprocess = -1;
  auto a = Table::open(p, OpenMode::Shared);
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(a->rlock(1)) << i;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500)) << i;
    usleep(1000);
    a->unlock(1);
    usleep(5000);
  }
  FILE* stop = fopen(d.path("stop").c_str(), "w");
  if (stop) fclose(stop);
  EXPECT_EQ(c.finish(), 0);
}

// Records a transaction changed are released at its end, whoever locked
// them and whatever UNLOCK said meanwhile; a record locked and left
// unchanged keeps its lock until UNLOCK, as outside a transaction.
TEST(Locks, TheEndOfATransactionReleasesTheRecordsItChanged) {
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "END TRANSACTION" : "ROLLBACK");
    RuntimeScope scope;
    ScratchDir d;
    std::string p = makeTable(d, 3);
    auto a = Table::open(p, OpenMode::Shared);
    auto b = Table::open(p, OpenMode::Shared);
    rt().set.multilocks = true;
    txnBegin();
    ASSERT_TRUE(a->rlock(1));
    ASSERT_TRUE(a->rlock(2));
    Record r = a->read(1);
    r.set("K", Value::number(11));
    a->write(r);
    Record r3 = a->read(3);
    r3.set("K", Value::number(33));
    a->write(r3);  // locked by the write itself
    a->unlock(1);  // held over to the end
    EXPECT_FALSE(b->rlock(1));
    EXPECT_FALSE(b->rlock(3));
    if (commit) txnCommit();
    else txnRollback();
    EXPECT_TRUE(b->rlock(1));
    EXPECT_TRUE(b->rlock(3));
    EXPECT_FALSE(b->rlock(2));
    EXPECT_EQ(b->read(1).field("K").toDouble(), commit ? 11 : 1);
    a->unlockAll();
    EXPECT_TRUE(b->rlock(2));
  }
}

// The automatic lock of a change is taken before the values are computed
// and given back afterwards; a lock already held, FLOCK and exclusive use
// need none, and a refused one raises 109.
TEST(Locks, TheLockOfAChangeIsTakenFirstAndGivenBack) {
  RuntimeScope scope;
  ScratchDir d;
  std::string p = makeTable(d, 2);
  auto a = Table::open(p, OpenMode::Shared);
  auto b = Table::open(p, OpenMode::Shared);
  EXPECT_EQ(a->read(1).field("K").toDouble(), 1);  // now in a's blocks
  Record w = b->read(1);
  w.set("K", Value::number(7));
  b->write(w);
  ASSERT_TRUE(a->lockForChange(1));
  EXPECT_EQ(a->read(1).field("K").toDouble(), 7);  // read under the lock
  EXPECT_FALSE(b->rlock(1));
  EXPECT_FALSE(a->lockForChange(1));
  a->unlock(1);
  EXPECT_TRUE(b->rlock(1));
  rt().set.reprocess = 2;
  try {
    a->lockForChange(1);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 109);
  }
  b->unlockAll();
  ASSERT_TRUE(a->flock());
  EXPECT_FALSE(a->lockForChange(2));
  a->unlockAll();
  a->close();
  b->close();
  auto x = Table::open(p, OpenMode::Exclusive);
  EXPECT_FALSE(x->lockForChange(1));
}

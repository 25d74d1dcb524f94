// The shared read cache under SET REFRESH: another process's committed change
// is seen at once after a lock, when the header shows another writer, and
// within the refresh interval without either; a fresh read never uses blocks.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "test_support.h"
#include "xbase/dbf/journal.h"
#include "xbase/dbf/refresh.h"
#include "xbase/dbf/table.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::dbf;
using xb::dbf::testing::ScratchDir;

namespace {

std::string makeTable(const ScratchDir& d, int records) {
  TableDef def;
  def.fields = {field("K", 'N', 6), field("V", 'C', 8)};
  std::string p = d.path("rf.dbf");
  auto t = Table::create(p, def);
  for (int i = 1; i <= records; ++i) {
    Record r = t->blank();
    r.set("K", Value::number(i));
    r.set("V", Value::character("a"));
    t->append(r);
  }
  return p;
}

// A writer in another process, stepped by the parent: each step it runs the
// next action and answers when it is on disk.
struct Writer {
  pid_t pid = -1;
  int up[2] = {-1, -1};
  int down[2] = {-1, -1};

  void start(const std::string& path, std::vector<std::function<void(Table&)>> steps) {
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(20);
      int rc = 0;
      try {
        RuntimeScope scope;
        auto t = Table::open(path, OpenMode::Shared);
        for (auto& s : steps) {
          char c;
          if (read(down[0], &c, 1) != 1) break;
          s(*t);
          (void)!write(up[1], "x", 1);
        }
      } catch (...) {
        rc = 98;
      }
      _exit(rc);
    }
  }
  // Runs the child's next step and waits until it is done.
  void step() {
    char c = 'x';
    ASSERT_EQ(write(down[1], &c, 1), 1);
    ASSERT_EQ(read(up[0], &c, 1), 1);
  }
  int finish() {
    for (int f : {down[1], down[0]}) close(f);
    int status = 0;
    waitpid(pid, &status, 0);
    for (int f : {up[0], up[1]}) close(f);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

std::function<void(Table&)> put(uint32_t recno, const char* v) {
  return [=](Table& t) { t.put(recno, "V", Value::character(v)); };
}

std::string valueOf(Table& t, uint32_t recno) {
  Record r;
  if (!t.tryRead(recno, r)) return "?";
  std::string v = r.field("V").str();
  return v.substr(0, v.find_last_not_of(" ") + 1);
}

using Mono = std::chrono::steady_clock;

}  // namespace

TEST(SharedRefresh, AnotherProcessChangeIsSeenAtOnceAfterALockAndWithinTheIntervalWithout) {
  RuntimeScope scope;
  ScratchDir d;
  std::string p = makeTable(d, 5);
  ASSERT_TRUE(setRefresh("0, 1"));
  auto t = Table::open(p, OpenMode::Shared);
  Writer w;
  w.start(p, {put(1, "b"), put(2, "c"), [](Table& t) {
                t.put(3, "V", Value::character("d"));
                t.appendBlank();
              }});

  auto loaded = Mono::now();
  ASSERT_EQ(valueOf(*t, 1), "a");
  ASSERT_EQ(valueOf(*t, 2), "a");
  w.step();
  // Inside the interval the block read before is used (the cache is real)...
  std::string before = valueOf(*t, 1);
  if (Mono::now() - loaded < std::chrono::milliseconds(900)) EXPECT_EQ(before, "a");
  // ...and a lock refreshes: the locked record and every other one.
  ASSERT_TRUE(t->rlock(1));
  EXPECT_EQ(valueOf(*t, 1), "b");
  t->unlockAll();

  // Without a lock: seen no later than the interval after the change.
  ASSERT_EQ(valueOf(*t, 2), "a");
  w.step();
  auto changed = Mono::now();
  while (valueOf(*t, 2) != "c" && Mono::now() - changed < std::chrono::seconds(3))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(valueOf(*t, 2), "c");
  EXPECT_LT(Mono::now() - changed, std::chrono::milliseconds(1500));

  // A record count moved by another writer drops what was read at once.
  ASSERT_TRUE(setRefresh("0, 0"));
  ASSERT_EQ(valueOf(*t, 3), "a");
  w.step();
  EXPECT_EQ(t->recordCount(), 6u);
  EXPECT_EQ(valueOf(*t, 3), "d");
  EXPECT_EQ(w.finish(), 0);
}

TEST(SharedRefresh, FreshReadsAndRefreshMinusOneAlwaysGoToTheFile) {
  RuntimeScope scope;
  ScratchDir d;
  std::string p = makeTable(d, 3);
  ASSERT_TRUE(setRefresh("0, 0"));  // kept until a lock or a header change
  auto t = Table::open(p, OpenMode::Shared);
  Writer w;
  w.start(p, {put(1, "b"), put(2, "c")});
  ASSERT_EQ(valueOf(*t, 1), "a");
  w.step();
  EXPECT_EQ(valueOf(*t, 1), "a");
  Record r;
  ASSERT_TRUE(t->tryReadFresh(1, r));
  EXPECT_EQ(r.field("V").str(), "b       ");
  ASSERT_TRUE(setRefresh("0,-1"));
  w.step();
  EXPECT_EQ(valueOf(*t, 2), "c");
  EXPECT_EQ(w.finish(), 0);
}

TEST(SharedRefresh, AWriteMergesOverTheRecordAsTheFileHoldsItNotAsCached) {
  RuntimeScope scope;
  ScratchDir d;
  std::string p = makeTable(d, 3);
  ASSERT_TRUE(setRefresh("0, 0"));
  auto t = Table::open(p, OpenMode::Shared);
  Writer w;
  w.start(p, {[](Table& t) { t.put(2, "K", Value::number(77)); }});
  Record mine = t->read(2);  // cached, K = 2
  w.step();
  mine.set("V", Value::character("z"));
  t->write(mine);  // locks, reads fresh, changes V only
  Record now;
  ASSERT_TRUE(t->tryReadFresh(2, now));
  EXPECT_EQ(now.field("K").toDouble(), 77);
  EXPECT_EQ(now.field("V").str(), "z       ");
  EXPECT_EQ(valueOf(*t, 2), "z");
  EXPECT_EQ(w.finish(), 0);
}

TEST(SharedRefresh, SetRefreshTakesOneOrTwoNumbersInRange) {
  RuntimeScope scope;
  struct Case {
    const char* text;
    bool ok;
    int browse;
    double buffers;
  } cases[] = {
      {"5", true, 5, 5},     {"0, 2", true, 0, 2},  {"0,-1", true, 0, -1}, {" 1 , 0.5 ", true, 1, 0.5},
      {"", false, 0, 5},     {"x", false, 0, 5},    {"1,2,3", false, 0, 5}, {"-1", false, 0, 5},
      {"0,-2", false, 0, 5}, {"4000", false, 0, 5},
  };
  for (const Case& c : cases) {
    refreshSetting() = RefreshSetting{};
    EXPECT_EQ(setRefresh(c.text), c.ok) << c.text;
    EXPECT_EQ(refreshSetting().browse, c.browse) << c.text;
    EXPECT_EQ(refreshSetting().buffers, c.buffers) << c.text;
  }
}

namespace {

// Records of 265 bytes, 15 to a 4 KB block: reading the first record of
// every third block misses every time (no read-ahead), so past the first
// misses records are read (and kept) one by one.
std::string makeWideTable(const ScratchDir& d, int records) {
  TableDef def;
  def.fields = {field("K", 'N', 6), field("V", 'C', 8), field("PAD", 'C', 250)};
  std::string p = d.path("wide.dbf");
  auto t = Table::create(p, def);
  for (int i = 1; i <= records; ++i) {
    Record r = t->blank();
    r.set("K", Value::number(i));
    r.set("V", Value::character("a"));
    t->append(r);
  }
  return p;
}

uint32_t scattered(uint32_t k) { return 1 + 45 * k; }
constexpr uint32_t kReads = 400;
// The records changed: read long after the misses began, so alone.
constexpr uint32_t kFirstChanged = 380;

void scatterReads(Table& t, const char* changedHolds) {
  for (uint32_t k = 0; k < kReads; ++k)
    ASSERT_EQ(valueOf(t, scattered(k)), k >= kFirstChanged ? changedHolds : "a") << k;
}

std::function<void(Table&)> putChanged(const char* v) {
  return [=](Table& t) {
    for (uint32_t k = kFirstChanged; k < kReads; ++k) t.put(scattered(k), "V", Value::character(v));
  };
}

// Whether every changed record reads `v`.
bool changedRead(Table& t, const char* v) {
  for (uint32_t k = kFirstChanged; k < kReads; ++k)
    if (valueOf(t, scattered(k)) != v) return false;
  return true;
}

}  // namespace

TEST(SharedRefresh, RecordsReadOneByOneFollowTheSameRulesAsBlocks) {
  RuntimeScope scope;
  ScratchDir d;
  std::string p = makeWideTable(d, 18000);
  ASSERT_TRUE(setRefresh("0, 1"));
  auto t = Table::open(p, OpenMode::Shared);
  Writer w;
  w.start(p, {putChanged("b"), putChanged("c")});
  auto loaded = Mono::now();
  scatterReads(*t, "a");
  w.step();
  bool stale = valueOf(*t, scattered(kReads - 2)) == "a";
  if (Mono::now() - loaded < std::chrono::milliseconds(900)) EXPECT_TRUE(stale);
  // A lock drops every record kept.
  ASSERT_TRUE(t->rlock(1));
  EXPECT_TRUE(changedRead(*t, "b"));
  t->unlockAll();

  scatterReads(*t, "b");  // kept again, then changed without a lock of ours
  w.step();
  auto changed = Mono::now();
  while (!changedRead(*t, "c") && Mono::now() - changed < std::chrono::seconds(3))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(changedRead(*t, "c"));
  EXPECT_LT(Mono::now() - changed, std::chrono::milliseconds(1500));
  EXPECT_EQ(w.finish(), 0);
}

TEST(SharedRefresh, ARecordKeptAloneTakesThisOpensOwnWrites) {
  RuntimeScope scope;
  ScratchDir d;
  std::string p = makeWideTable(d, 18000);
  for (OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
    ASSERT_TRUE(setRefresh("0, 0"));
    auto t = Table::open(p, mode);
    scatterReads(*t, "a");
    putChanged("mine")(*t);
    EXPECT_TRUE(changedRead(*t, "mine")) << int(mode);
    putChanged("a")(*t);
    t->close();
  }
}

// Records kept alone and another process's transaction: its committed
// change is seen at once after a lock; a writer killed inside its
// transaction leaves the records as they were once its journal is settled,
// and that is what a lock then reads.
TEST(SharedRefresh, RecordsKeptAloneAndAnotherProcesssTransaction) {
  RuntimeScope scope;
  ScratchDir d;
  std::string p = makeWideTable(d, 18000);
  ASSERT_TRUE(setRefresh("0, 0"));
  auto t = Table::open(p, OpenMode::Shared);
  {
    Writer w;
    w.start(p, {[](Table& t) {
      txnBegin();
      putChanged("t")(t);
      txnCommit();
    }});
    scatterReads(*t, "a");
    w.step();
    EXPECT_TRUE(changedRead(*t, "a"));  // kept, no refresh interval
    ASSERT_TRUE(t->rlock(1));
    EXPECT_TRUE(changedRead(*t, "t"));
    t->unlockAll();
    EXPECT_EQ(w.finish(), 0);
  }
  Writer w;
  w.start(p, {[](Table& t) {
    txnBegin();
    putChanged("dead")(t);
  }});
  scatterReads(*t, "t");
  w.step();
  ASSERT_EQ(::kill(w.pid, SIGKILL), 0);
  w.finish();
  // The next open settles the dead writer's journal.
  Table::open(p, OpenMode::Shared)->close();
  ASSERT_TRUE(t->rlock(1));
  EXPECT_TRUE(changedRead(*t, "t"));
  t->unlockAll();
}

// Shared updates that move one tag's key: two writing processes moving keys
// inside their leaves and across the tree, and a writer killed part-way, on
// real table and index files.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <random>
#include <thread>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/keys.h"
#include "xbase/cdx/tests/test_util.h"
#include "xbase/testing/testing.h"
#include "xbase/value/runtime.h"

namespace xb::cdx::test {
namespace {

using dbf::OpenMode;
using dbf::Table;

constexpr int kRows = 3000;

// NUM holds i * 10 (so a key moved by less than 10 stays between the same
// neighbours), CODE and NAME keys of their own that the updates leave alone.
std::string makeTable(Scratch& s) {
  std::string path = s.path("k.dbf");
  dbf::TableDef def;
  def.fields = {dbf::field("CODE", 'C', 10), dbf::field("NUM", 'N', 10), dbf::field("NAME", 'C', 20)};
  auto t = Table::create(path, def);
  for (int i = 1; i <= kRows; ++i) {
    dbf::Record r = t->blank();
    r.set("CODE", Value::character("K" + std::to_string((i * 7919) % kRows)));
    r.set("NUM", Value::number(i * 10));
    r.set("NAME", Value::character("name " + std::to_string(i)));
    t->append(r);
  }
  StructuralIndex& ix = StructuralIndex::ensure(*t);
  ix.indexOn({"CODE", "CODE"});
  ix.indexOn({"NUM", "NUM"});
  ix.indexOn({"UPPER(NAME)", "NAME"});
  t->close();
  return path;
}

// One locked update of NUM; false when the record could not be locked.
bool moveKey(Table& t, uint32_t rec, double num) {
  if (!t.rlock(rec)) return false;
  dbf::Record r = t.read(rec);
  r.set("NUM", Value::number(num));
  t.write(r);
  t.unlock(rec);
  return true;
}

// Every record's NUM is in the tag once, and nothing else is.
void expectTagMatchesRecords(const std::string& dbf) {
  auto t = Table::open(dbf, OpenMode::Exclusive);
  StructuralIndex* ix = StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  CheckReport rep = ix->check();
  ASSERT_TRUE(rep.ok()) << rep.problems.front();
  Tag& num = *ix->index().tag("NUM");
  std::vector<std::pair<double, uint32_t>> want;
  for (uint32_t i = 1; i <= t->recordCount(); ++i) want.emplace_back(t->get(i, "NUM").toDouble(), i);
  std::sort(want.begin(), want.end());
  std::vector<std::pair<double, uint32_t>> got;
  TagCursor c(num);
  for (bool ok = c.top(); ok; ok = c.skip()) got.emplace_back(t->get(c.recno(), "NUM").toDouble(), c.recno());
  EXPECT_EQ(got, want);
  EXPECT_EQ(ix->index().tag("CODE")->tree().count(), size_t(kRows));
  EXPECT_EQ(ix->index().tag("NAME")->tree().count(), size_t(kRows));
}

TEST(CdxKeyedUpdate, TwoWritersMovingKeysInsideAndAcrossLeavesKeepTheTagEqualToTheRecords) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  const std::string dbf = makeTable(s);
  // Each writer its own records (odd, even): small moves stay in their leaf,
  // every third goes far (another leaf, splits and merges on the way), some
  // onto a leaf's last key or past every key.
  auto writer = [&](int which) {
    RuntimeScope crs;
    auto t = Table::open(dbf, OpenMode::Shared);
    std::mt19937 rng(uint32_t(11 + which));
    std::uniform_int_distribution<uint32_t> pick(0, kRows / 2 - 1);
    for (int n = 0; n < 1500; ++n) {
      const uint32_t rec = pick(rng) * 2 + 1 + uint32_t(which);
      const double now = t->get(rec, "NUM").toDouble();
      double to = now + double(int(rng() % 7) - 3);
      if (n % 3 == 0) to = double(rng() % 40000) - 5000;
      if (n % 97 == 0) to = 1e6 + n;
      for (int tries = 0; !moveKey(*t, rec, to); ++tries)
        if (tries > 2000) return 3;
    }
    t->close();
    return 0;
  };
  pid_t kids[2];
  for (int w = 0; w < 2; ++w) {
    kids[w] = fork();
    ASSERT_GE(kids[w], 0);
    if (kids[w] == 0) {
      int rc = 2;
      try {
        rc = writer(w);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "writer %d: %s\n", w, e.what());
        rc = 1;
      } catch (...) {
        rc = 1;
      }
      _exit(rc);
    }
  }
  for (pid_t k : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(k, &status, 0), k);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  expectTagMatchesRecords(dbf);
}

// Tags made first and records appended in shared use in random key order,
// so that leaves are not full: a key moved between its neighbours, away from
// its leaf's ends, changes one leaf and the counter, each in one write.
// Killed anywhere, the tree stays whole, every update the writer finished is
// in the tag, and the one it was in at most half done (record written, key
// not yet moved) leaves the record's old key or its new one, once.
TEST(CdxKeyedUpdate, AWriterKilledWhileMovingKeysLosesNoFinishedUpdate) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  const std::string dbf = s.path("w.dbf");
  {
    dbf::TableDef def;
    def.structuralIndex = true;
    def.fields = {dbf::field("CODE", 'C', 10), dbf::field("NUM", 'N', 10), dbf::field("NAME", 'C', 20)};
    auto t = Table::create(dbf, def);
    StructuralIndex& ix = StructuralIndex::ensure(*t);
    ix.indexOn({"CODE", "CODE"});
    ix.indexOn({"NUM", "NUM"});
    ix.indexOn({"UPPER(NAME)", "NAME"});
    t->close();
    t = Table::open(dbf, OpenMode::Shared);
    for (int i = 1; i <= kRows; ++i) {
      dbf::Record r = t->blank();
      r.set("CODE", Value::character("K" + std::to_string(i)));
      r.set("NUM", Value::number(double((i * 7919) % kRows + 1) * 10));
      r.set("NAME", Value::character("name " + std::to_string(i)));
      t->append(r);
    }
    t->close();
  }
  // Records whose key is first or last in its leaf stay as they are.
  std::vector<uint32_t> movable;
  {
    auto t = Table::open(dbf, OpenMode::Exclusive);
    Tree& tr = StructuralIndex::of(*t)->index().tag("NUM")->tree();
    std::vector<Pos> all;
    for (Pos p = tr.first(); p.valid(); p = tr.next(p)) all.push_back(p);
    ASSERT_EQ(all.size(), size_t(kRows));
    for (size_t i = 1; i + 1 < all.size(); ++i)
      if (all[i - 1].leaf == all[i].leaf && all[i + 1].leaf == all[i].leaf) movable.push_back(tr.recAt(all[i]));
    ASSERT_GT(movable.size(), size_t(kRows) / 2);
  }
  int pipeFd[2];
  ASSERT_EQ(pipe(pipeFd), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFd[0]);
    try {
      RuntimeScope crs;
      auto t = Table::open(dbf, OpenMode::Shared);
      std::mt19937 rng(5);
      for (;;) {
        const uint32_t rec = movable[rng() % movable.size()];
        const double start = double((rec * 7919) % kRows + 1) * 10;
        const double to = start + double(rng() % 9) - 4;  // stays between its neighbours
        uint32_t msg[2] = {rec, 0};
        if (!moveKey(*t, rec, to)) _exit(3);
        // Told only once the write returned.
        float f = float(to);
        std::memcpy(&msg[1], &f, 4);
        if (::write(pipeFd[1], msg, sizeof msg) != ssize_t(sizeof msg)) _exit(4);
      }
    } catch (...) {
      _exit(1);
    }
  }
  ::close(pipeFd[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);
  std::map<uint32_t, double> finished;
  uint32_t msg[2];
  size_t updates = 0;
  while (::read(pipeFd[0], msg, sizeof msg) == ssize_t(sizeof msg)) {
    float f;
    std::memcpy(&f, &msg[1], 4);
    finished[msg[0]] = f;
    ++updates;
  }
  ::close(pipeFd[0]);
  EXPECT_GT(updates, 50u);
  auto t = Table::open(dbf, OpenMode::Exclusive);
  StructuralIndex* ix = StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  CheckReport rep = checkIndex(ix->index(), nullptr);
  ASSERT_TRUE(rep.ok()) << rep.problems.front();
  Tag& num = *ix->index().tag("NUM");
  EXPECT_EQ(num.tree().count(), size_t(kRows));
  // Where each record's key sits in the tag.
  std::map<uint32_t, double> keyOf;
  TagCursor c(num);
  double last = -1e300;
  for (bool ok = c.top(); ok; ok = c.skip()) {
    const double k = doubleFromOrdered(c.key());
    EXPECT_GE(k, last);
    last = k;
    EXPECT_TRUE(keyOf.emplace(c.recno(), k).second) << "record " << c.recno() << " twice";
  }
  ASSERT_EQ(keyOf.size(), size_t(kRows));
  int stale = 0, unreported = 0;
  for (uint32_t rec = 1; rec <= uint32_t(kRows); ++rec) {
    const double stored = t->get(rec, "NUM").toDouble();
    const double start = double((rec * 7919) % kRows + 1) * 10;
    auto f = finished.find(rec);
    if (float(stored) != float(f != finished.end() ? f->second : start)) ++unreported;
    if (keyOf[rec] != stored) ++stale;
  }
  // At most the update in flight: its record written before it was told,
  // its key perhaps not yet moved.
  EXPECT_LE(unreported, 1);
  EXPECT_LE(stale, unreported);
  t->close();
}

// Another writer's change in progress, as a shared open meets it: the root
// of a tag half written (a page that does not decode) while that writer holds
// the index lock. The open waits for the lock and reads the page again; it
// neither reports damage nor opens before the change is whole.
TEST(CdxKeyedUpdate, ASharedOpenMeetingAChangeInProgressWaitsForItInsteadOfReportingDamage) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  const std::string dbf = makeTable(s), cdx = s.path("k.cdx");
  uint32_t root = 0;
  {
    auto f = CdxFile::open(cdx, true);
    root = f->tag("NUM")->header().root;
  }
  std::string whole(512, '\0');
  int fd = ::open(cdx.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pread(fd, whole.data(), 512, root), 512);
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = 0x7FFFFFFE;
  l.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &l), 0);
  ASSERT_EQ(::pwrite(fd, "\xff\xff", 2, root), 2);
  int pipeFd[2];
  ASSERT_EQ(pipe(pipeFd), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFd[0]);
    int rc = 1;
    try {
      RuntimeScope crs;
      auto t = Table::open(dbf, OpenMode::Shared);
      StructuralIndex* ix = StructuralIndex::of(*t);
      char done = 'o';
      if (ix && ::write(pipeFd[1], &done, 1) == 1) {
        StructuralIndex::ReadGuard g(*ix);
        rc = ix->index().tag("NUM")->tree().count() == size_t(kRows) ? 0 : 2;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "open: %s\n", e.what());
    }
    _exit(rc);
  }
  ::close(pipeFd[1]);
  // While the change is in progress the open does not come back.
  struct pollfd p {pipeFd[0], POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 500), 0);
  ASSERT_EQ(::pwrite(fd, whole.data(), 512, root), 512);
  l.l_type = F_UNLCK;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &l), 0);
  ::close(fd);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  char c = 0;
  EXPECT_EQ(::read(pipeFd[0], &c, 1), 1);
  ::close(pipeFd[0]);
}

}  // namespace
}  // namespace xb::cdx::test

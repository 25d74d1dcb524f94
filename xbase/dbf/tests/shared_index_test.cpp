// Shared updates of a table with a real structural index, by two processes:
// an update that moves no key leaves the index file alone (no lock, no read,
// no write), and a writer killed among such updates loses nothing another
// writer committed and damages neither file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/dbf/table.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::dbf;
using xb::dbf::testing::ScratchDir;
using xb::dbf::testing::tagged;

namespace {

constexpr uint32_t kRows = 2000;

std::string code(uint32_t i) {
  char b[16];
  std::snprintf(b, sizeof b, "C%05u", (i * 7919u) % 100000u);
  return b;
}

// CODE and NUM carry a tag each; NOTE none.
std::string makeTable(const ScratchDir& d) {
  std::string p = d.path("s.dbf");
  TableDef def;
  def.structuralIndex = true;
  def.fields = {field("CODE", 'C', 10), field("NUM", 'N', 10, 2), field("NOTE", 'C', 20)};
  auto t = Table::create(p, def);
  auto& ix = cdx::StructuralIndex::ensure(*t);
  for (uint32_t i = 1; i <= kRows; ++i) {
    Record r = t->blank();
    r.set("CODE", Value::character(code(i)));
    r.set("NUM", Value::number(double(i)));
    r.set("NOTE", Value::character(tagged("n", i)));
    t->append(r);
  }
  ix.indexOn(cdx::IndexOn("CODE", "CODE"));
  ix.indexOn(cdx::IndexOn("NUM", "NUM"));
  t->close();
  return p;
}

// One locked update of a field: lock, read, put, write, unlock.
void lockedPut(Table& t, uint32_t recno, const char* name, const Value& v) {
  if (!t.rlock(recno)) throw std::runtime_error("lock refused");
  Record r = t.read(recno);
  r.set(name, v);
  t.write(r);
  t.unlock(recno);
}

// A writer in another process running `steps` one by one at the parent's
// word, answering 'x' when a step is on disk and 'e' when it threw.
struct Writer {
  pid_t pid = -1;
  int up[2] = {-1, -1};
  int down[2] = {-1, -1};

  void start(const std::string& path, std::vector<std::function<void(Table&, int upFd)>> steps) {
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(60);
      int rc = 0;
      try {
        RuntimeScope scope;
        cdx::registerStructuralIndexes();
        auto t = Table::open(path, OpenMode::Shared);
        for (auto& s : steps) {
          char c;
          if (read(down[0], &c, 1) != 1) break;
          try {
            s(*t, up[1]);
            c = 'x';
          } catch (...) {
            c = 'e';
            rc = 97;
          }
          (void)!write(up[1], &c, 1);
        }
      } catch (...) {
        rc = 98;
      }
      _exit(rc);
    }
  }
  // Runs the child's next step; its answer.
  char step() {
    char c = 'x';
    if (write(down[1], &c, 1) != 1 || read(up[0], &c, 1) != 1) return '?';
    return c;
  }
  int finish() {
    for (int f : {down[1], down[0]}) close(f);
    int status = 0;
    waitpid(pid, &status, 0);
    for (int f : {up[0], up[1]}) close(f);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// The index's lock byte held by this process (another open file description).
struct IndexLockHeld {
  int fd = -1;
  explicit IndexLockHeld(const std::string& cdx) {
    fd = ::open(cdx.c_str(), O_RDWR);
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = 0x7FFFFFFE;
    l.l_len = 1;
    ok = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &l) == 0;
  }
  ~IndexLockHeld() {
    if (fd >= 0) ::close(fd);
  }
  bool ok = false;
};

// Reads, writes and opens of a file by any process, as inotify reports them.
struct FileWatch {
  int fd = -1;
  explicit FileWatch(const std::string& path) {
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && inotify_add_watch(fd, path.c_str(), IN_ACCESS | IN_MODIFY | IN_OPEN) < 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~FileWatch() {
    if (fd >= 0) ::close(fd);
  }
  // Events since the last call.
  int events() {
    int n = 0;
    alignas(inotify_event) char buf[4096];
    for (;;) {
      ssize_t got = ::read(fd, buf, sizeof buf);
      if (got <= 0) return n;
      for (char* p = buf; p < buf + got; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) ++n;
    }
  }
};

uint32_t pick(uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  return 1 + (seed >> 8) % kRows;
}

}  // namespace

TEST(SharedIndexUpdates, AnUpdateThatMovesNoKeyLeavesTheIndexFileAlone) {
  RuntimeScope scope;
  cdx::registerStructuralIndexes();
  ScratchDir d;
  std::string p = makeTable(d);
  std::string cdxPath = d.path("s.cdx");
  Writer w;
  w.start(p, {// The open's first write (the index may look itself over).
              [](Table& t, int) { lockedPut(t, 1, "NOTE", Value::character("first")); },
              // Updates of the field no tag reads, the same key put again among them.
              [](Table& t, int) {
                uint32_t seed = 11;
                for (int i = 0; i < 300; ++i) {
                  uint32_t r = pick(seed);
                  lockedPut(t, r, "NOTE", Value::character(tagged("u", i)));
                  if (i % 50 == 0) lockedPut(t, r, "CODE", Value::character(code(r)));
                }
                t.put(2, "NOTE", Value::character("auto"));  // under the write's own lock
              },
              // One that moves a key.
              [](Table& t, int) { lockedPut(t, 3, "NUM", Value::number(-3)); }});
  ASSERT_EQ(w.step(), 'x');
  {
    IndexLockHeld held(cdxPath);
    ASSERT_TRUE(held.ok);
    FileWatch watch(cdxPath);
    ASSERT_GE(watch.fd, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(w.step(), 'x');  // it would have waited for the lock held here, and failed
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(watch.events(), 0);  // not a byte of the index read or written
  }
  FileWatch watch(cdxPath);
  ASSERT_GE(watch.fd, 0);
  EXPECT_EQ(w.step(), 'x');
  EXPECT_GT(watch.events(), 0);  // the watch sees the index when a key moves
  EXPECT_EQ(w.finish(), 0);

  auto t = Table::open(p, OpenMode::Exclusive);
  cdx::StructuralIndex* ix = cdx::StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  cdx::CheckReport rep = ix->check();
  EXPECT_TRUE(rep.ok()) << (rep.ok() ? "" : rep.problems.front());
  EXPECT_EQ(t->get(2, "NOTE").str().substr(0, 4), "auto");
  cdx::TagCursor num(*ix->index().tag("NUM"));
  ASSERT_TRUE(num.seek(Value::number(-3), true, false));
  EXPECT_EQ(num.recno(), 3u);
}

// The child updates NOTE of random records without pause while the parent
// moves NUM keys of every 7th record; the child is killed among its updates.
// Every key the parent wrote is there, in the record and in its tag; every
// NOTE is one of the values written whole; the index checks clean.
TEST(SharedIndexUpdates, AWriterKilledAmongUpdatesThatMoveNoKeyLosesAndBreaksNothing) {
  RuntimeScope scope;
  cdx::registerStructuralIndexes();
  ScratchDir d;
  std::string p = makeTable(d);
  const auto sizeOf = [](const std::string& f) {
    struct stat st {};
    return ::stat(f.c_str(), &st) == 0 ? int64_t(st.st_size) : int64_t(-1);
  };
  const int64_t dbfSize = sizeOf(p);
  Writer w;
  w.start(p, {[](Table& t, int upFd) {
    rt().set.reprocess = -1;  // the parent locks records too
    uint32_t seed = 5;
    for (int i = 1;; ++i) {
      lockedPut(t, pick(seed), "NOTE", Value::character(tagged("w", i)));
      if (i % 100 == 0) (void)!write(upFd, "p", 1);  // progress
    }
  }});
  char c = 'x';
  ASSERT_EQ(write(w.down[1], &c, 1), 1);
  auto waitProgress = [&](int marks) {
    for (int n = 0; n < marks; ++n) {
      pollfd pf{w.up[0], POLLIN, 0};
      ASSERT_EQ(poll(&pf, 1, 20000), 1);
      ASSERT_EQ(read(w.up[0], &c, 1), 1);
      ASSERT_EQ(c, 'p');
    }
  };
  waitProgress(2);
  {
    rt().set.reprocess = -1;  // the child holds a lock at almost every moment
    auto t = Table::open(p, OpenMode::Shared);
    for (uint32_t r = 7; r <= kRows; r += 7) lockedPut(*t, r, "NUM", Value::number(-double(r)));
    t->close();
  }
  waitProgress(2);
  ASSERT_EQ(::kill(w.pid, SIGKILL), 0);
  EXPECT_EQ(w.finish(), -1);

  EXPECT_EQ(sizeOf(p), dbfSize);
  auto t = Table::open(p, OpenMode::Exclusive);
  ASSERT_EQ(t->recordCount(), kRows);
  cdx::StructuralIndex* ix = cdx::StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  cdx::CheckReport rep = ix->check();
  EXPECT_TRUE(rep.ok()) << (rep.ok() ? "" : rep.problems.front());
  int changedNotes = 0;
  for (uint32_t r = 1; r <= kRows; ++r) {
    Record rec = t->read(r);
    EXPECT_EQ(rec.field("CODE").str(), code(r) + "    ");
    EXPECT_EQ(rec.field("NUM").toDouble(), r % 7 == 0 ? -double(r) : double(r)) << r;
    std::string note = rec.field("NOTE").str();
    note = note.substr(0, note.find_last_not_of(' ') + 1);
    const bool written = note.size() > 1 && note[0] == 'w' && note.find_first_not_of("0123456789", 1) == std::string::npos;
    EXPECT_TRUE(written || note == tagged("n", r)) << r << ": " << note;
    changedNotes += written;
  }
  EXPECT_GT(changedNotes, 300);
  cdx::TagCursor num(*ix->index().tag("NUM"));
  for (uint32_t r = 7; r <= kRows; r += 7) {
    ASSERT_TRUE(num.seek(Value::number(-double(r)), true, false)) << r;
    EXPECT_EQ(num.recno(), r);
  }
  EXPECT_FALSE(num.seek(Value::number(7), true, false));
}

// Updates that leave the index alone (its flush at each unlock has nothing
// to write) among updates that move keys of both tags: after each round
// the other process finds every record as written and every moved key in its
// tag, the old keys gone.
TEST(SharedIndexUpdates, KeysMovedAmongUpdatesThatLeaveTheIndexAloneReachTheOtherProcess) {
  RuntimeScope scope;
  cdx::registerStructuralIndexes();
  ScratchDir d;
  std::string p = makeTable(d);
  constexpr int kRounds = 4;
  // Round k: NOTE of 40 records, NUM of record 10 + k, NOTE again, CODE of record 20 + k.
  auto noteOf = [](int round, int i) { return tagged("r" + std::to_string(round) + "_", i); };
  auto round = [&](Table& t, int k) {
    uint32_t seed = 31 + uint32_t(k);
    for (int i = 0; i < 20; ++i) lockedPut(t, pick(seed), "NOTE", Value::character(noteOf(k, i)));
    lockedPut(t, 10 + uint32_t(k), "NUM", Value::number(-1000.0 - k));
    for (int i = 20; i < 40; ++i) lockedPut(t, pick(seed), "NOTE", Value::character(noteOf(k, i)));
    lockedPut(t, 20 + uint32_t(k), "CODE", Value::character("Z" + std::to_string(k)));
  };
  std::vector<std::function<void(Table&, int)>> steps;
  for (int k = 0; k < kRounds; ++k) steps.push_back([&round, k](Table& t, int) { round(t, k); });
  Writer w;
  w.start(p, steps);
  // What the records hold after round k, as the writer put them.
  std::vector<std::string> notes(kRows + 1);
  for (uint32_t r = 1; r <= kRows; ++r) notes[r] = tagged("n", r);
  for (int k = 0; k < kRounds; ++k) {
    ASSERT_EQ(w.step(), 'x') << k;
    uint32_t seed = 31 + uint32_t(k);
    for (int i = 0; i < 40; ++i) notes[pick(seed)] = noteOf(k, i);
    auto t = Table::open(p, OpenMode::Shared);
    cdx::StructuralIndex* ix = cdx::StructuralIndex::of(*t);
    ASSERT_NE(ix, nullptr);
    for (uint32_t r = 1; r <= kRows; ++r) {
      std::string note = t->get(r, "NOTE").str();
      EXPECT_EQ(note.substr(0, note.find_last_not_of(' ') + 1), notes[r]) << "round " << k << ", record " << r;
    }
    for (int j = 0; j <= k; ++j) {
      cdx::TagCursor num(*ix->index().tag("NUM"));
      ASSERT_TRUE(num.seek(Value::number(-1000.0 - j), true, false)) << k << " " << j;
      EXPECT_EQ(num.recno(), 10u + uint32_t(j));
      EXPECT_FALSE(num.seek(Value::number(10.0 + j), true, false)) << k << " " << j;
      cdx::TagCursor cd(*ix->index().tag("CODE"));
      ASSERT_TRUE(cd.seek(Value::character("Z" + std::to_string(j)), true, false)) << k << " " << j;
      EXPECT_EQ(cd.recno(), 20u + uint32_t(j));
      EXPECT_FALSE(cd.seek(Value::character(code(20 + uint32_t(j))), true, false)) << k << " " << j;
    }
    cdx::CheckReport rep = ix->check();
    EXPECT_TRUE(rep.ok()) << (rep.ok() ? "" : rep.problems.front());
    t->close();
  }
  EXPECT_EQ(w.finish(), 0);
}

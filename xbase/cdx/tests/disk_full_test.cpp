// A full disk under an exclusive open that buffers its appends: the statement
// that needs room the disk does not have fails with error 56, and every record
// (with its memos and keys) the program was told was appended is in the files
// after close. On a real small file system (a 600 KB tmpfs, where this test
// may mount one) and with a fault put in front of the room taken for the
// table or the index, which runs everywhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "xbase/cdx/check.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/tests/test_util.h"
#include "xbase/dbf/disk_space.h"
#include "xbase/testing/small_fs.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::cdx::test {
namespace {

using dbf::OpenMode;
using dbf::Table;

std::string code(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "K%07d  ", int((int64_t(i) * 7919) % 1000003));
  return b;  // as the C(10) field gives it back
}
std::string note(int i) { return std::string(size_t(200 + i % 150), char('a' + i % 26)) + std::to_string(i); }

std::string makeTable(const std::string& path) {
  dbf::TableDef d;
  d.fields = {dbf::field("CODE", 'C', 10), dbf::field("N", 'N', 8), dbf::field("NOTE", 'M')};
  auto t = Table::create(path, d);
  StructuralIndex::ensure(*t).indexOn({"CODE", "CODE"});
  StructuralIndex::ensure(*t).indexOn({"N", "N", "", false, false, true});
  t->close();
  return path;
}

// Appends rows with memos until one fails; the rows done and the error.
struct Outcome {
  int done = 0;
  int error = 0;
  std::string text;
};
Outcome appendUntilFull(const std::string& path, int most) {
  Outcome r;
  auto t = Table::open(path, OpenMode::Exclusive);
  for (int i = 1; i <= most; ++i) {
    dbf::Record rec = t->blank();
    rec.set("CODE", Value::character(code(i)));
    rec.set("N", Value::number(i));
    rec.set("NOTE", Value::memo(note(i)));
    try {
      t->append(rec);
    } catch (const Error& e) {
      r.error = e.number();
      r.text = e.text();
      break;
    }
    r.done = i;
  }
  t->close();  // must not fail: what was appended has its room
  return r;
}

// In another process: the table holds exactly rows 1..n, with their memos
// and keys, and checks. Answers "" or what differs.
std::string verifyInChild(const std::string& path, int n) {
  int p[2];
  if (::pipe(p) != 0) return "no pipe";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    std::string bad;
    try {
      RuntimeScope rs;
      registerStructuralIndexes();
      auto t = Table::open(path, OpenMode::Shared);
      if (t->recordCount() != uint32_t(n)) bad = "records " + std::to_string(t->recordCount()) + ", want " + std::to_string(n);
      for (int i = 1; bad.empty() && i <= n; ++i) {
        if (t->get(uint32_t(i), "CODE").str() != code(i) || t->get(uint32_t(i), "NOTE").str() != note(i))
          bad = "record " + std::to_string(i) + " differs";
      }
      StructuralIndex* ix = StructuralIndex::of(*t);
      if (bad.empty() && !ix) bad = "no index";
      if (bad.empty() && ix->index().tag("CODE")->tree().count() != size_t(n)) bad = "CODE keys differ";
      if (bad.empty()) {
        CheckReport rep = ix->check();
        if (!rep.ok()) bad = rep.problems[0];
      }
    } catch (const std::exception& e) {
      bad = e.what();
    }
    (void)!::write(p[1], bad.data(), bad.size());
    ::_exit(0);
  }
  ::close(p[1]);
  std::string got;
  char buf[512];
  for (ssize_t k; (k = ::read(p[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(k));
  ::close(p[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  if (!WIFEXITED(st)) return "verifier crashed";
  return got;
}

TEST(DiskFull, ExclusiveAppendsWithMemosOnASmallFileSystem) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  std::string dir = s.path("small");
  xbtest::SmallFileSystem small(dir, "600k");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << small.why();
  std::string path = makeTable(dir + "/full.dbf");
  Outcome r = appendUntilFull(path, 100000);
  EXPECT_EQ(r.error, err::DiskFull) << r.text;
  EXPECT_NE(r.text.find("Not enough disk space for "), std::string::npos) << r.text;
  EXPECT_GT(r.done, 200);
  EXPECT_EQ(verifyInChild(path, r.done), "");
}

// The fault stands for a disk that has no more room for one file of the
// table past a size: the append that needs it fails, the others are kept.
TEST(DiskFull, TheAppendThatFindsNoRoomFailsAndTheOthersAreKept) {
  struct Case {
    const char* ext;
    int64_t limit;  // bytes the file may reach
  } cases[] = {{".dbf", 40000}, {".cdx", 12000}, {".dbf", 1500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.limit));
    RuntimeScope rs;
    registerStructuralIndexes();
    Scratch s;
    std::string path = makeTable(s.path("f.dbf"));
    std::string ext = c.ext;
    int64_t limit = c.limit;
    dbf::setSpaceFault([ext, limit](const std::string& p, int64_t end) {
      return p.size() > ext.size() && p.compare(p.size() - ext.size(), ext.size(), ext) == 0 && end > limit;
    });
    Outcome r = appendUntilFull(path, 20000);
    dbf::setSpaceFault({});
    EXPECT_EQ(r.error, err::DiskFull) << r.text;
    EXPECT_GT(r.done, 5);
    EXPECT_LT(r.done, 20000);
    EXPECT_EQ(verifyInChild(path, r.done), "");
    // The room taken ahead is given back: the files end where their data ends.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_LE(int64_t(st.st_blocks) * 512, int64_t(st.st_size) + 8192);
  }
}

// A writer killed while it appends leaves files that open and check: the
// room taken ahead never shows as bytes of a file.
TEST(DiskFull, AWriterKilledWhileItHoldsRoomLeavesSoundFiles) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  std::string path = makeTable(s.path("k.dbf"));
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(p[0]);
    RuntimeScope crs;
    registerStructuralIndexes();
    auto t = Table::open(path, OpenMode::Exclusive);
    for (int i = 1;; ++i) {
      dbf::Record rec = t->blank();
      rec.set("CODE", Value::character(code(i)));
      rec.set("N", Value::number(i));
      rec.set("NOTE", Value::memo(note(i)));
      t->append(rec);
      if (i == 3000) (void)!::write(p[1], "x", 1);
    }
  }
  ::close(p[1]);
  char c;
  ASSERT_EQ(::read(p[0], &c, 1), 1);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(p[0]);
  auto t = Table::open(path, OpenMode::Exclusive);
  uint32_t n = t->recordCount();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(int64_t(st.st_size), int64_t(t->header().headerLength) + int64_t(n) * t->header().recordLength + 1);
  StructuralIndex* ix = StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  ix->reindex();  // the buffered pages died with the writer
  for (uint32_t i = 1; i <= n; ++i) ASSERT_EQ(t->get(i, "NOTE").str(), note(int(i))) << i;
  t->close();
  EXPECT_EQ(verifyInChild(path, int(n)), "");
}

}  // namespace
}  // namespace xb::cdx::test

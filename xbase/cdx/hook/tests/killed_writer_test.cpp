// An exclusive writer keeps its index changes in memory until it flushes.
// Killed before that, it leaves an index that does not cover the table: the
// next open must find so (the mark the writer keeps in the file meanwhile)
// and build the tags again from the records before anything reads through
// them, whether it opens exclusive or shared; a read-only open reads the
// table without the index.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/tests/test_util.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::cdx::test {
namespace {

using dbf::OpenMode;
using dbf::Table;

std::string codeOf(uint32_t i) { return "K" + std::to_string((i * 7919u) % 100003u); }

// Appends and key changes until killed.
[[noreturn]] void writeForever(const std::string& path, int wrote) {
  int rc = 0;
  try {
    RuntimeScope rs;
    registerStructuralIndexes();
    auto t = Table::open(path, OpenMode::Exclusive);
    std::mt19937 rng(7);
    for (uint32_t i = 0;; ++i) {
      uint32_t rec = t->appendBlank();
      t->put(rec, "CODE", Value::character(codeOf(rec)));
      if (i % 7 == 0) t->put(1 + uint32_t(rng() % rec), "CODE", Value::character(codeOf(rng() % 1000)));
      if (i == 12000) {  // past the table's append buffer: records reach the file
        char c = 1;
        if (::write(wrote, &c, 1) != 1) rc = 4;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "writer: %s\n", e.what());
    rc = 3;
  }
  ::_exit(rc);
}

TEST(CdxKilledExclusiveWriter, TheNextOpenBuildsTheTagsAgainBeforeAnyRead) {
  RuntimeScope rs;
  registerStructuralIndexes();
  for (int sig : {SIGKILL, SIGTERM}) {
    for (OpenMode next : {OpenMode::Exclusive, OpenMode::Shared}) {
      SCOPED_TRACE(std::string(sig == SIGKILL ? "KILL" : "TERM") + (next == OpenMode::Shared ? ", shared" : ", exclusive"));
      Scratch s;
      const std::string path = s.path("k.dbf"), cdx = s.path("k.cdx");
      {
        dbf::TableDef d;
        d.fields = {dbf::field("CODE", 'C', 10), dbf::field("NUM", 'N', 8), dbf::field("PAD", 'C', 200)};
        auto t = Table::create(path, d);
        StructuralIndex::ensure(*t).indexOn(IndexOn("CODE", "CODE"));
        for (uint32_t i = 1; i <= 20; ++i) {
          uint32_t rec = t->appendBlank();
          t->put(rec, "CODE", Value::character(codeOf(i)));
        }
        t->close();
      }
      EXPECT_FALSE(PageFile::unfinishedWriter(cdx));  // a closed writer leaves no mark
      int pipeFd[2];
      ASSERT_EQ(::pipe(pipeFd), 0);
      pid_t pid = ::fork();
      if (pid == 0) {
        ::close(pipeFd[0]);
        writeForever(path, pipeFd[1]);
      }
      ::close(pipeFd[1]);
      char c = 0;
      ASSERT_EQ(::read(pipeFd[0], &c, 1), 1) << "the writer did not get going";
      ::close(pipeFd[0]);
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      EXPECT_TRUE(PageFile::unfinishedWriter(cdx)) << "the writer's mark is not in the file";
      ::kill(pid, sig);
      int st = 0;
      ::waitpid(pid, &st, 0);
      ASSERT_TRUE(WIFSIGNALED(st)) << "status " << st;

      {
        // Read-only: the table reads in record order; the index is not trusted.
        auto ro = Table::open(path, OpenMode::ReadOnly);
        EXPECT_EQ(StructuralIndex::of(*ro), nullptr);
      }
      auto t = Table::open(path, next);
      StructuralIndex* ix = StructuralIndex::of(*t);
      ASSERT_NE(ix, nullptr);
      EXPECT_FALSE(PageFile::unfinishedWriter(cdx));
      const uint32_t n = t->recordCount();
      EXPECT_GT(n, 4000u);
      Tag& tag = *ix->index().tag("CODE");
      uint32_t missed = 0;
      for (uint32_t r = 1; r <= n; ++r) {
        dbf::Record rec = t->read(r);
        if (indexSeek(tag, rec.field("CODE"), true) == 0) ++missed;
      }
      EXPECT_EQ(missed, 0u) << "of " << n << " records";
      uint32_t walked = 0;
      TagCursor cur(tag);
      for (bool ok = cur.top(); ok; ok = cur.skip()) ++walked;
      EXPECT_EQ(walked, n);
      CheckReport rep = ix->check();
      EXPECT_TRUE(rep.ok()) << rep.problems.front();
      // And the table takes writes through the made-whole index.
      uint32_t rec = t->appendBlank();
      t->put(rec, "CODE", Value::character("NEW"));
      EXPECT_EQ(ix->index().tag("CODE")->tree().count(), size_t(n + 1));
      t->close();
    }
  }
}

}  // namespace
}  // namespace xb::cdx::test

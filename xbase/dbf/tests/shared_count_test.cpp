// The record count of a shared table read from a mapping of its header
// (local file systems) or with pread (XB_MAP_HEADERS=0): two appending
// processes, in turns, each reading the count one way, see every record
// the other appended at once, and no append lands on another's record.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "xbase/dbf/table.h"
#include "xbase/dbf/tests/test_support.h"
#include "xbase/value/runtime.h"

namespace xb::dbf::testing {
namespace {

constexpr int kTurns = 200;

// One side's turns: appends on its own (ID = turn), and after each of the
// other's, the count and the last record the other wrote. Returns the failures.
int appendInTurns(const std::string& path, bool mine0, int toOther, int fromOther) {
  int failures = 0;
  auto t = Table::open(path, OpenMode::Shared);
  for (int i = 0; i < kTurns; ++i) {
    char b = 0;
    if ((i % 2 == 0) == mine0) {
      Record r = t->blank();
      r.set("ID", Value::number(i));
      if (t->append(r) != uint32_t(i + 1)) ++failures;
      if (::write(toOther, &b, 1) != 1) return 1000;
    } else {
      if (::read(fromOther, &b, 1) != 1) return 1000;
      if (t->recordCount() != uint32_t(i + 1)) {
        ++failures;
        continue;
      }
      if (t->get(uint32_t(i + 1), "ID").toDouble() != i) ++failures;
    }
  }
  t->close();
  return failures;
}

TEST(SharedCount, AppendersReadingTheCountMappedOrByPreadSeeEachOthersRecordsAtOnce) {
  struct Case {
    const char *parent, *child;
  };
  for (const Case& c : {Case{"1", "0"}, Case{"0", "1"}, Case{"1", "1"}}) {
    SCOPED_TRACE(std::string("parent XB_MAP_HEADERS=") + c.parent + ", child " + c.child);
    RuntimeScope rs;
    ScratchDir d;
    const std::string path = d.path("sc.dbf");
    {
      TableDef def;
      def.fields = {field("ID", 'N', 8), field("NAME", 'C', 20)};
      Table::create(path, def)->close();
    }
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int rc = 255;
      try {
        ::setenv("XB_MAP_HEADERS", c.child, 1);
        RuntimeScope crs;
        rc = std::min(appendInTurns(path, false, toParent[1], toChild[0]), 254);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
      }
      _exit(rc);
    }
    ::setenv("XB_MAP_HEADERS", c.parent, 1);
    int failures = -1;
    try {
      failures = appendInTurns(path, true, toChild[1], toParent[0]);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    ::unsetenv("XB_MAP_HEADERS");
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(failures, 0);
    auto t = Table::open(path, OpenMode::Exclusive);
    ASSERT_EQ(t->recordCount(), uint32_t(kTurns));
    for (int i = 0; i < kTurns; ++i) EXPECT_EQ(t->get(uint32_t(i + 1), "ID").toDouble(), i) << "record " << i + 1;
    t->close();
  }
}

}  // namespace
}  // namespace xb::dbf::testing

// The record count of a shared table read and written through a shared
// mapping of its header (local file systems; written there where the file
// system overwrites in place) or with pread and pwrite (XB_MAP_HEADERS=0):
// two appending processes, in turns, each one way, see every record the
// other appended at once, and no append lands on another's record.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "xbase/dbf/table.h"
#include "xbase/dbf/tests/test_support.h"
#include "xbase/value/runtime.h"

namespace xb::dbf::testing {
namespace {

constexpr int kTurns = 200;

// The permissions of this process's mapping of `path` ("rw-s", "r--s"),
// empty without one.
std::string mapping(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) {
      const size_t at = line.find(' ');
      return at == std::string::npos ? "?" : line.substr(at + 1, 4);
    }
  return {};
}

// How a shared writer maps the header of a table in `dir`: stored into where
// the file system overwrites in place, read only on the other local ones.
std::string writerMapping(const std::string& dir) {
  struct statfs sf {};
  if (::statfs(dir.c_str(), &sf) != 0) return {};
  switch (static_cast<unsigned long>(sf.f_type)) {
    case EXT4_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return "rw-s";
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
      return "r--s";
    default:
      return {};
  }
}

// One side's turns: appends on its own (ID = turn), and after each of the
// other's, the count and the last record the other wrote; its mapping of
// the header the one wanted. Returns the failures.
int appendInTurns(const std::string& path, bool mine0, int toOther, int fromOther, const std::string& wantMapping) {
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
  if (mapping(path) != wantMapping) {
    std::fprintf(stderr, "%s mapped \"%s\", not \"%s\"\n", path.c_str(), mapping(path).c_str(), wantMapping.c_str());
    failures += 100;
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
    const std::string maps = writerMapping(d.path(""));
    const auto want = [&](const char* on) { return std::string(on) == "1" ? maps : std::string(); };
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
        rc = std::min(appendInTurns(path, false, toParent[1], toChild[0], want(c.child)), 254);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
      }
      _exit(rc);
    }
    ::setenv("XB_MAP_HEADERS", c.parent, 1);
    int failures = -1;
    try {
      failures = appendInTurns(path, true, toChild[1], toParent[0], want(c.parent));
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
    {
      // A read-only open maps the header read-only, and reads the count there.
      auto r = Table::open(path, OpenMode::ReadOnly);
      EXPECT_EQ(r->recordCount(), uint32_t(kTurns));
      EXPECT_EQ(mapping(path), maps.empty() ? "" : "r--s");
      r->close();
    }
    auto t = Table::open(path, OpenMode::Exclusive);
    ASSERT_EQ(t->recordCount(), uint32_t(kTurns));
    for (int i = 0; i < kTurns; ++i) EXPECT_EQ(t->get(uint32_t(i + 1), "ID").toDouble(), i) << "record " << i + 1;
    t->close();
  }
}

}  // namespace
}  // namespace xb::dbf::testing

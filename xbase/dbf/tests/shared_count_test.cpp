// The record count of a shared table read and written through a shared
// mapping of its header (local file systems; written there where the file
// system overwrites in place) or with pread and pwrite (XB_MAP_HEADERS=0):
// two appending processes, in turns, each one way, see every record the
// other appended at once, and no append lands on another's record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "xbase/dbf/table.h"
#include "xbase/dbf/tests/test_support.h"
#include "xbase/testing/header_mapping.h"
#include "xbase/value/runtime.h"

namespace xb::dbf::testing {
namespace {

constexpr int kTurns = 200;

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
  if (xbtest::mappingOf(path) != wantMapping) {
    std::fprintf(stderr, "%s mapped \"%s\", not \"%s\"\n", path.c_str(), xbtest::mappingOf(path).c_str(), wantMapping.c_str());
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
    const std::string maps = xbtest::writerMapping(d.path(""));
    const auto want = [&](const char* on) { return std::string(on) == "1" ? maps : std::string(); };
    {
      TableDef def;
      def.fields = {field("ID", 'N', 8), field("NAME", 'C', 20)};
      Table::create(path, def)->close();
    }
    const xbtest::Turns turns = xbtest::inTurns(c.parent, c.child, [&](bool first, int toOther, int fromOther) {
      if (first) return appendInTurns(path, true, toOther, fromOther, want(c.parent));
      RuntimeScope crs;
      return appendInTurns(path, false, toOther, fromOther, want(c.child));
    });
    EXPECT_EQ(turns.childStatus, 0);
    EXPECT_EQ(turns.failures, 0);
    {
      // A read-only open maps the header read-only, and reads the count there.
      auto r = Table::open(path, OpenMode::ReadOnly);
      EXPECT_EQ(r->recordCount(), uint32_t(kTurns));
      EXPECT_EQ(xbtest::mappingOf(path), maps.empty() ? "" : "r--s");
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

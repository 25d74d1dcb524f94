// The index's change counter read and written by two writing processes
// sharing one index: through a shared mapping of the file's first page
// (writable where the file system overwrites in place), or with pread and
// pwrite (where the file system is not local, or with XB_MAP_HEADERS=0).
// Each must see every change of the other at its next lock, whichever way
// either reads and writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/tests/test_util.h"
#include "xbase/dbf/refresh.h"
#include "xbase/testing/header_mapping.h"
#include "xbase/value/runtime.h"

namespace xb::cdx::test {
namespace {

using dbf::OpenMode;
using dbf::Table;

constexpr int kRows = 400;
constexpr int kTurns = 120;

std::string makeTable(Scratch& s) {
  std::string path = s.path("cc.dbf");
  dbf::TableDef def;
  def.fields = {dbf::field("CODE", 'C', 10), dbf::field("NUM", 'N', 10)};
  auto t = Table::create(path, def);
  for (int i = 1; i <= kRows; ++i) {
    dbf::Record r = t->blank();
    r.set("CODE", Value::character("K" + std::to_string(i)));
    r.set("NUM", Value::number(i * 10));
    t->append(r);
  }
  StructuralIndex& ix = StructuralIndex::ensure(*t);
  ix.indexOn({"CODE", "CODE"});
  ix.indexOn({"NUM", "NUM"});
  t->close();
  return path;
}

// Turn i moves record rec(i)'s key to value(i): far from where it was, in
// another leaf; the writer of turn i is the parent for even i.
uint32_t rec(int i) { return uint32_t((i * 37) % kRows + 1); }
double value(int i) { return 100000 + i; }

// One side's turns: its own key moves, and after each of the other's the
// moved key found at once in the tag; its mapping of the index the one
// wanted (empty for none). Returns the failures.
int playTurns(const std::string& dbf, bool mine0, int toOther, int fromOther, const std::string& wantMapping) {
  int failures = 0;
  auto t = Table::open(dbf, OpenMode::Shared);
  StructuralIndex* ix = StructuralIndex::of(*t);
  if (!ix) return 1000;
  for (int i = 0; i < kTurns; ++i) {
    char b = 0;
    if ((i % 2 == 0) == mine0) {
      if (!t->rlock(rec(i))) return 1000;
      dbf::Record r = t->read(rec(i));
      r.set("NUM", Value::number(value(i)));
      t->write(r);
      t->unlock(rec(i));
      if (::write(toOther, &b, 1) != 1) return 1000;
    } else {
      if (::read(fromOther, &b, 1) != 1) return 1000;
      StructuralIndex::ReadGuard g(*ix);
      TagCursor c(*ix->index().tag("NUM"));
      if (!c.seek(Value::number(value(i)), true, false) || c.recno() != rec(i)) ++failures;
    }
  }
  const std::string cdx = dbf.substr(0, dbf.size() - 3) + "cdx";
  if (xbtest::mappingOf(cdx) != wantMapping) {
    std::fprintf(stderr, "%s mapped \"%s\", not \"%s\"\n", cdx.c_str(), xbtest::mappingOf(cdx).c_str(), wantMapping.c_str());
    failures += 500;
  }
  t->close();
  return failures;
}

TEST(CdxChangeCounter, WritersReadingItMappedOrByPreadSeeEachOthersKeyMovesAtTheirNextLock) {
  struct Case {
    bool parentMaps, childMaps;
  };
  for (const Case& c : {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(std::string("parent ") + (c.parentMaps ? "maps" : "preads") + ", child " + (c.childMaps ? "maps" : "preads"));
    RuntimeScope rs;
    registerStructuralIndexes();
    ASSERT_TRUE(dbf::setRefresh("0, 0"));
    Scratch s;
    const std::string dbf = makeTable(s);
    // A writer that maps stores the counter there (a shared mapping, which
    // the other writer's pread sees) where the file system overwrites in place.
    const std::string maps = xbtest::writerMapping(s.dir.string());
    const xbtest::Turns turns = xbtest::inTurns(c.parentMaps ? "1" : "0", c.childMaps ? "1" : "0",
                                                [&](bool first, int toOther, int fromOther) {
                                                  if (first) return playTurns(dbf, true, toOther, fromOther, c.parentMaps ? maps : "");
                                                  RuntimeScope crs;
                                                  registerStructuralIndexes();
                                                  dbf::setRefresh("0, 0");
                                                  return playTurns(dbf, false, toOther, fromOther, c.childMaps ? maps : "");
                                                });
    EXPECT_EQ(turns.childStatus, 0);
    EXPECT_EQ(turns.failures, 0);
    // Both writers' moves are in the tag, and nothing else.
    auto t = Table::open(dbf, OpenMode::Exclusive);
    StructuralIndex* ix = StructuralIndex::of(*t);
    ASSERT_NE(ix, nullptr);
    CheckReport rep = ix->check();
    ASSERT_TRUE(rep.ok()) << rep.problems.front();
    std::vector<std::pair<double, uint32_t>> want, got;
    for (uint32_t i = 1; i <= t->recordCount(); ++i) want.emplace_back(t->get(i, "NUM").toDouble(), i);
    std::sort(want.begin(), want.end());
    TagCursor cur(*ix->index().tag("NUM"));
    for (bool ok = cur.top(); ok; ok = cur.skip()) got.emplace_back(t->get(cur.recno(), "NUM").toDouble(), cur.recno());
    EXPECT_EQ(got, want);
    EXPECT_EQ(t->get(rec(kTurns - 1), "NUM").toDouble(), value(kTurns - 1));
    t->close();
  }
}

}  // namespace
}  // namespace xb::cdx::test

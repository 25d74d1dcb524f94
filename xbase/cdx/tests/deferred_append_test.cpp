// Appends to a table open exclusive keep the keys of a long run aside and put
// them in in key order later: the tags end as immediate inserts leave them,
// readers between appends see every key, a rollback takes its keys out, a
// writer killed part-way leaves a table that REINDEX puts right, and a damaged
// leaf met while the keys go in is reported without a byte of the index written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "xbase/cdx/check.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/tests/test_util.h"
#include "xbase/dbf/journal.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::cdx::test {
namespace {

using dbf::OpenMode;
using dbf::Table;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

dbf::TableDef layout() {
  dbf::TableDef d;
  d.fields = {dbf::field("CODE", 'C', 10), dbf::field("GRP", 'N', 4), dbf::field("NUM", 'N', 8), dbf::field("NAME", 'C', 20)};
  return d;
}

// Random codes (distinct), a group of seven values, numbers with repeats.
void appendRow(Table& t, int i) {
  dbf::Record r = t.blank();
  char b[16];
  std::snprintf(b, sizeof b, "C%07d", int((int64_t(i) * 7919) % 100003));
  r.set("CODE", Value::character(b));
  r.set("GRP", Value::number(i % 7));
  r.set("NUM", Value::number(double((int64_t(i) * 104729) % 997)));
  r.set("NAME", Value::character("Name " + std::to_string((i * 31) % 500)));
  t.append(r);
}

const std::vector<IndexOn> kTags = {
    {"CODE", "CODE"},                               // random keys
    {"GRP", "GRP"},                                 // long runs of equal keys
    {"UPPER(NAME)", "NAMEF", "GRP > 3"},            // a FOR condition
    {"NUM", "NUMD", "", false, false, true},        // descending
    {"GRP", "GRPU", "", true},                      // unique: kept immediate
    {"CODE", "CODEC", "", false, true},             // candidate: kept immediate
};

std::string makeTable(Scratch& s, const std::string& name, int rows = 0) {
  auto t = Table::create(s.path(name), layout());
  for (int i = 0; i < rows; ++i) appendRow(*t, i);
  StructuralIndex& ix = StructuralIndex::ensure(*t);
  for (auto& d : kTags) ix.indexOn(d);
  t->close();
  return s.path(name);
}

std::vector<std::pair<std::string, uint32_t>> entriesOf(Table& t, const std::string& tag) {
  return StructuralIndex::of(t)->index().tag(tag)->tree().entries();
}

TEST(DeferredAppends, TagsEndAsAppendsOneByOneLeaveThem) {
  for (size_t budget : {size_t(32) << 20, size_t(96) << 10}) {
    SCOPED_TRACE("index memory " + std::to_string(budget));
    RuntimeScope rs;
    registerStructuralIndexes();
    indexMemory().bytes = budget;
    Scratch s;
    const int n = 4000;
    std::string bulk = makeTable(s, "bulk.dbf", 50), single = makeTable(s, "one.dbf", 50);
    {
      // Shared: every append goes into the trees at once, the reference.
      auto t = Table::open(single, OpenMode::Shared);
      for (int i = 50; i < n; ++i) appendRow(*t, i);
      t->close();
    }
    auto t = Table::open(bulk, OpenMode::Exclusive);
    Index& ix = StructuralIndex::of(*t)->index();
    for (int i = 50; i < n / 2; ++i) appendRow(*t, i);
    // Kept aside (the file's own tree lacks keys) yet every reader sees them.
    EXPECT_LT(ix.file().tag("CODE")->count(), size_t(n / 2));
    EXPECT_EQ(ix.tag("CODE")->tree().count(), size_t(n / 2));
    EXPECT_EQ(ix.tag("GRPU")->tree().count(), 7u);
    for (int i = n / 2; i < n; ++i) appendRow(*t, i);
    t->close();
    t = Table::open(bulk, OpenMode::Exclusive);
    auto ref = Table::open(single, OpenMode::Exclusive);
    for (auto& d : kTags) {
      SCOPED_TRACE(d.tag);
      auto got = entriesOf(*t, d.tag), want = entriesOf(*ref, d.tag);
      EXPECT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want);
    }
    EXPECT_EQ(entriesOf(*t, "CODE").size(), size_t(n));
    CheckReport rep = StructuralIndex::of(*t)->check();
    EXPECT_TRUE(rep.ok()) << (rep.problems.empty() ? "" : rep.problems[0]);
    t->close();
    ref->close();
  }
}

TEST(DeferredAppends, ASeekAfterAThousandAppendsWalksEveryKey) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  std::string path = makeTable(s, "r.dbf", 300);
  auto t = Table::open(path, OpenMode::Exclusive);
  Tag& tag = *StructuralIndex::of(*t)->index().tag("CODE");
  TagCursor c(tag);
  ASSERT_TRUE(c.seek(Value::character("C0007919"), true, false));
  EXPECT_EQ(c.recno(), 2u);
  for (int i = 300; i < 1300; ++i) appendRow(*t, i);
  // COUNT: every record once, in key order.
  size_t count = 0;
  std::string prev;
  for (bool ok = c.top(); ok; ok = c.skip()) {
    EXPECT_LT(prev, c.key());
    prev = c.key();
    ++count;
  }
  EXPECT_EQ(count, 1300u);
  // SEEK of appended keys, then SKIP to the next code in order.
  for (int i : {300, 777, 1299}) {
    char b[16];
    std::snprintf(b, sizeof b, "C%07d", int((int64_t(i) * 7919) % 100003));
    ASSERT_TRUE(c.seek(Value::character(b), true, false)) << b;
    EXPECT_EQ(c.recno(), uint32_t(i + 1));
    std::string here = c.key();
    if (c.skip()) EXPECT_LT(here, c.key());
  }
  // A descending tag walks its appended keys backwards.
  TagCursor d(*StructuralIndex::of(*t)->index().tag("NUMD"));
  size_t m = 0;
  std::string last = "\xff";
  for (bool ok = d.top(); ok; ok = d.skip(), ++m) {
    EXPECT_LE(d.key(), last);
    last = d.key();
  }
  EXPECT_EQ(m, 1300u);
  t->close();
}

TEST(DeferredAppends, ARollbackTakesTheAppendedKeysOut) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  std::string path = makeTable(s, "tx.dbf", 100);
  auto t = Table::open(path, OpenMode::Exclusive);
  dbf::txnBegin();
  for (int i = 100; i < 1500; ++i) appendRow(*t, i);
  dbf::txnRollback();
  EXPECT_EQ(t->recordCount(), 100u);
  Index& ix = StructuralIndex::of(*t)->index();
  EXPECT_EQ(ix.tag("CODE")->tree().count(), 100u);
  EXPECT_EQ(ix.tag("NUMD")->tree().count(), 100u);
  EXPECT_EQ(indexSeek(*ix.tag("CODE"), Value::character("C0007919"), true), 2u);
  char b[16];
  std::snprintf(b, sizeof b, "C%07d", int((int64_t(1200) * 7919) % 100003));
  EXPECT_EQ(indexSeek(*ix.tag("CODE"), Value::character(b), true), 0u);
  t->close();
  t = Table::open(path, OpenMode::Exclusive);
  CheckReport rep = StructuralIndex::of(*t)->check();
  EXPECT_TRUE(rep.ok()) << (rep.problems.empty() ? "" : rep.problems[0]);
  t->close();
}

TEST(DeferredAppends, AWriterKilledPartWayLeavesATableReindexPutsRight) {
  RuntimeScope rs;
  registerStructuralIndexes();
  indexMemory().bytes = size_t(128) << 10;  // drains and page writes on the way
  Scratch s;
  std::string path = makeTable(s, "k.dbf", 200);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int rc = 0;
    try {
      RuntimeScope crs;
      registerStructuralIndexes();
      indexMemory().bytes = size_t(128) << 10;
      auto t = Table::open(path, OpenMode::Exclusive);
      for (int i = 200; i < 6000; ++i) appendRow(*t, i);
    } catch (...) {
      rc = 1;
    }
    _exit(rc);  // no close: records and index as the kill leaves them
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // What the page writes on the way left is a sound tree (keys may lack).
  CheckReport shape = checkPath(s.path("k.cdx"));
  EXPECT_TRUE(shape.ok()) << (shape.problems.empty() ? "" : shape.problems[0]);
  dbf::Outcome out;
  auto t = Table::tryOpen(path, OpenMode::Exclusive, out);
  ASSERT_NE(t, nullptr) << out.text;
  StructuralIndex* ix = StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  ix->reindex();
  const uint32_t n = t->recordCount();
  EXPECT_GE(n, 200u);
  EXPECT_EQ(ix->index().tag("CODE")->tree().count(), n);
  EXPECT_EQ(ix->index().tag("NUMD")->tree().count(), n);
  CheckReport rep = ix->check();
  EXPECT_TRUE(rep.ok()) << (rep.problems.empty() ? "" : rep.problems[0]);
  // Writes go on as before.
  for (uint32_t i = n; i < n + 500; ++i) appendRow(*t, int(i));
  t->close();
  t = Table::open(path, OpenMode::Exclusive);
  EXPECT_EQ(StructuralIndex::of(*t)->index().tag("CODE")->tree().count(), n + 500);
  EXPECT_TRUE(StructuralIndex::of(*t)->check().ok());
  t->close();
}

TEST(DeferredAppends, ADamagedLeafMetWhileKeysGoInWritesNothing) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  std::string path = s.path("d.dbf");
  {
    dbf::TableDef def;
    def.fields = {dbf::field("CODE", 'C', 10)};
    auto t = Table::create(path, def);
    for (int i = 1; i <= 600; ++i) {
      dbf::Record r = t->blank();
      char b[16];
      std::snprintf(b, sizeof b, "K%05d", i);
      r.set("CODE", Value::character(b));
      t->append(r);
    }
    StructuralIndex::ensure(*t).indexOn({"CODE", "CODE"});
    t->close();
  }
  const std::string cdx = s.path("d.cdx");
  uint32_t second = kNone;
  std::string inSecond;
  {
    auto f = CdxFile::open(cdx, true);
    Tree& tr = *f->tag("CODE");
    Pos p = tr.first();
    const uint32_t first = p.leaf;
    while (p.valid() && p.leaf == first) p = tr.next(p);
    ASSERT_TRUE(p.valid());
    second = p.leaf;
    p = tr.next(p);  // not the leaf's last key: an equal key lands in this leaf
    inSecond = std::string(tr.keyAt(p));
  }
  auto t = Table::open(path, OpenMode::Exclusive);
  auto add = [&](const std::string& code) {
    dbf::Record r = t->blank();
    r.set("CODE", Value::character(code));
    t->append(r);
  };
  // The first write of the open walks the leaf chain; the damage comes after
  // it, on a page this open has not read: the second leaf's left link points
  // at itself.
  add("Z09999");
  {
    std::fstream f(cdx, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(second + 4);
    const char v[4] = {char(second), char(second >> 8), char(second >> 16), char(second >> 24)};
    f.write(v, 4);
  }
  const std::string before = slurp(cdx);
  // A run of appends on the sound end of the tree, then keys for the damaged leaf.
  for (int i = 0; i < 300; ++i) add("Z" + std::to_string(10000 + i));
  for (int i = 0; i < 50; ++i) add(inSecond);
  int number = 0;
  try {
    StructuralIndex::of(*t)->index().tag("CODE")->tree();
  } catch (const Error& e) {
    number = e.number();
  }
  EXPECT_EQ(number, err::IndexCorrupt);
  number = 0;
  try {
    t->close();
  } catch (const Error& e) {
    number = e.number();
  }
  EXPECT_EQ(number, err::IndexCorrupt);
  EXPECT_TRUE(slurp(cdx) == before) << "the damaged index was written";
}

}  // namespace
}  // namespace xb::cdx::test

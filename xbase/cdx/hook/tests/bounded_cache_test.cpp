// An index whose page cache is held to a small budget: exclusive appends stay
// within it and leave a sound index; a shared appender and a reader in two
// processes, both on small caches, see every key and a sound tree.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/tests/test_util.h"
#include "xbase/value/runtime.h"

namespace xb::cdx::test {
namespace {

using dbf::OpenMode;
using dbf::Table;

constexpr size_t kSmall = 96 * 1024;

dbf::TableDef twoKeys() {
  dbf::TableDef d;
  d.structuralIndex = true;
  d.fields = {dbf::field("CODE", 'C', 10), dbf::field("NAME", 'C', 40), dbf::field("NUM", 'N', 12, 2)};
  return d;
}

std::string codeOf(int i, int n) {
  char b[16];
  std::snprintf(b, sizeof b, "K%07d", int((int64_t(i) * 7919) % n));
  return b;
}

void appendRow(Table& t, int i, int n) {
  dbf::Record r = t.blank();
  r.set("CODE", Value::character(codeOf(i, n)));
  r.set("NAME", Value::character("Name " + std::to_string((int64_t(i) * 104729) % n)));
  r.set("NUM", Value::number(double(i % 977)));
  t.append(r);
}

void makeTable(Scratch& s) {
  auto t = Table::create(s.path("b.dbf"), twoKeys());
  StructuralIndex& ix = StructuralIndex::ensure(*t);
  ix.indexOn({"CODE", "CODE"});
  ix.indexOn({"UPPER(NAME)", "NAME"});
  ix.indexOn({"NUM", "NUM"});
  t->close();
}

TEST(CdxBoundedCache, ExclusiveAppendsStayWithinTheBudgetAndLeaveASoundIndex) {
  RuntimeScope rs;
  registerStructuralIndexes();
  indexMemory().bytes = kSmall;
  Scratch s;
  makeTable(s);
  const int n = 30000;  // several times what the budget holds
  {
    auto t = Table::open(s.path("b.dbf"), OpenMode::Exclusive);
    PageFile& pf = StructuralIndex::of(*t)->index().file().pages();
    ASSERT_EQ(pf.budget(), kSmall);
    size_t most = 0;
    for (int i = 0; i < n; ++i) {
      appendRow(*t, i, n);
      most = std::max(most, pf.cacheBytes());
    }
    EXPECT_LE(most, kSmall + kSmall / 4);  // past the budget by the pages of the last record at most
    TagCursor c(*StructuralIndex::of(*t)->index().tag("CODE"));
    for (int i = 0; i < n; i += 97) EXPECT_TRUE(c.seek(Value::character(codeOf(i, n)), true, false)) << i;
    t->close();
  }
  indexMemory().bytes = size_t(32) << 20;
  auto t = Table::open(s.path("b.dbf"), OpenMode::Exclusive);
  StructuralIndex* ix = StructuralIndex::of(*t);
  CheckReport rep = ix->check();
  EXPECT_TRUE(rep.ok()) << rep.problems.front();
  EXPECT_EQ(ix->index().tag("NAME")->tree().count(), size_t(n));
}

TEST(CdxBoundedCache, SharedAppenderAndReaderOnSmallCachesInTwoProcesses) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  makeTable(s);
  const int n = 6000;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int rc = 0;
    try {
      RuntimeScope crs;
      registerStructuralIndexes();
      indexMemory().bytes = kSmall;
      auto t = Table::open(s.path("b.dbf"), OpenMode::Shared);
      for (int i = 0; i < n; ++i) appendRow(*t, i, n);
      t->close();
    } catch (...) {
      rc = 1;
    }
    _exit(rc);
  }
  indexMemory().bytes = kSmall;
  auto t = Table::open(s.path("b.dbf"), OpenMode::Shared);
  StructuralIndex* ix = StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0, rounds = 0;
  bool done = false;
  size_t seen = 0;
  while (!done) {
    done = waitpid(child, &status, WNOHANG) == child;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "writer did not finish";
    }
    if (rounds) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    StructuralIndex::ReadGuard g(*ix);
    Tag& tag = *ix->index().tag("CODE");
    // Every row the writer counted is in the tag (the counter moves after the pages).
    uint32_t rows = t->recordCount();
    TagCursor c(tag);
    for (uint32_t i = 0; i < rows; i += 13) ASSERT_TRUE(c.seek(Value::character(codeOf(int(i), n)), true, false)) << i;
    size_t count = tag.tree().count();
    ASSERT_GE(count, seen);
    seen = count;
    ++rounds;
  }
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GT(rounds, 1);
  {
    StructuralIndex::ReadGuard g(*ix);
    EXPECT_EQ(ix->index().tag("NAME")->tree().count(), size_t(n));
  }
  CheckReport rep = ix->check();
  EXPECT_TRUE(rep.ok()) << rep.problems.front();
}

}  // namespace
}  // namespace xb::cdx::test

namespace xb::cdx::test {
namespace {

// INDEX ON over a table large enough for the radix sort of its keys: every
// tag holds exactly the keys of its records, in order, FOR and UNIQUE tags
// included, equal keys in record order.
TEST(CdxIndexOnLarge, EveryTagHoldsTheKeysOfItsRecordsInOrder) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  dbf::TableDef d = twoKeys();
  d.fields.push_back(dbf::field("NOTE", 'M'));
  auto t = Table::create(s.path("b.dbf"), d);
  StructuralIndex& ix = StructuralIndex::ensure(*t);
  const int n = 45000;
  for (int i = 0; i < n; ++i) {
    dbf::Record r = t->blank();
    r.set("CODE", Value::character(codeOf(i, 1000)));  // duplicates
    r.set("NAME", Value::character("Name " + std::to_string((int64_t(i) * 104729) % n)));
    r.set("NUM", Value::number(double(i % 977) - 400));
    if (i % 1000 == 0) r.set("NOTE", Value::memo("note " + std::to_string(i)));
    t->append(r);
  }
  ix.indexOn({"CODE", "CODE"});
  ix.indexOn({"UPPER(NAME)+STR(NUM,8,2)", "NAME"});
  ix.indexOn({"NUM", "NUM", "NUM > 0"});
  ix.indexOn({"CODE", "UCODE", "", true});
  CheckReport rep = ix.check();
  EXPECT_TRUE(rep.ok()) << rep.problems.front();
  EXPECT_EQ(ix.index().tag("CODE")->tree().count(), size_t(n));
  EXPECT_EQ(ix.index().tag("UCODE")->tree().count(), size_t(1000));
  size_t positive = 0;
  for (int i = 0; i < n; ++i) positive += double(i % 977) - 400 > 0;
  EXPECT_EQ(ix.index().tag("NUM")->tree().count(), positive);
  // Equal keys in record order: the unique tag holds each code's first record.
  TagCursor c(*ix.index().tag("UCODE"));
  ASSERT_TRUE(c.seek(Value::character(codeOf(7, 1000)), true, false));
  EXPECT_EQ(c.recno(), 8u);
}

}  // namespace
}  // namespace xb::cdx::test

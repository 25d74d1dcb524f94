// The trees of one shared index under two writers and a cache that drops
// pages. Two processes append and move keys in strict turns on one shared table, so
// that every turn starts on a file the other changed and splits, merges and
// frees pages of its own; once with the default cache and once with a cache so
// small that pages go between records. The index then checks clean and every
// tag holds each record's key once, in order, found again by a seek.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <random>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/tests/test_util.h"
#include "xbase/value/runtime.h"

namespace xb::cdx::test {
namespace {

using dbf::OpenMode;
using dbf::Table;

constexpr int kFirstRows = 6000;
constexpr int kTurns = 24;

std::string makeTable(Scratch& s) {
  const std::string path = s.path("p.dbf");
  dbf::TableDef def;
  def.structuralIndex = true;
  def.fields = {dbf::field("CODE", 'C', 10), dbf::field("NUM", 'N', 10), dbf::field("NAME", 'C', 30)};
  auto t = Table::create(path, def);
  StructuralIndex& ix = StructuralIndex::ensure(*t);
  ix.indexOn({"CODE", "CODE"});
  ix.indexOn({"NUM", "NUM"});
  ix.indexOn({"UPPER(NAME)", "NAME"});
  for (int i = 0; i < kFirstRows; ++i) {
    dbf::Record r = t->blank();
    r.set("CODE", Value::character("C" + std::to_string((i * 7919) % 100000)));
    r.set("NUM", Value::number(double(i * 13 % 5000)));
    r.set("NAME", Value::character("name " + std::to_string(i * 104729 % 9973)));
    t->append(r);
  }
  t->close();
  return path;
}

// One turn: appends at random places in every tag (splits), then far moves
// of NUM and CODE of records anywhere (removals that empty and free leaves).
int turn(Table& t, std::mt19937& rng, int which) {
  for (int i = 0; i < 40; ++i) {
    dbf::Record r = t.blank();
    r.set("CODE", Value::character("A" + std::to_string(which) + "-" + std::to_string(rng() % 100000)));
    r.set("NUM", Value::number(double(rng() % 5000)));
    r.set("NAME", Value::character("n" + std::to_string(rng() % 9973)));
    t.append(r);
  }
  for (int i = 0; i < 25; ++i) {
    const uint32_t rec = 1 + uint32_t(rng() % t.recordCount());
    if (!t.rlock(rec)) return 3;
    dbf::Record r = t.read(rec);
    r.set("NUM", Value::number(i % 5 == 0 ? 1e7 + rng() % 1000 : double(rng() % 5000)));
    if (i % 2) r.set("CODE", Value::character("M" + std::to_string(rng() % 100000)));
    t.write(r);
    t.unlock(rec);
  }
  return 0;
}

// The two writers: each waits for its token, takes a turn, passes it on.
void runInTurns(const std::string& dbf) {
  int ab[2], ba[2];
  ASSERT_EQ(pipe(ab), 0);
  ASSERT_EQ(pipe(ba), 0);
  pid_t kids[2];
  for (int w = 0; w < 2; ++w) {
    kids[w] = fork();
    ASSERT_GE(kids[w], 0);
    if (kids[w] != 0) continue;
    int rc = 2;
    try {
      RuntimeScope crs;
      auto t = Table::open(dbf, OpenMode::Shared);
      std::mt19937 rng(uint32_t(5 + w));
      const int in = w == 0 ? ba[0] : ab[0], out = w == 0 ? ab[1] : ba[1];
      char tok = 't';
      rc = 0;
      for (int n = 0; n < kTurns && rc == 0; ++n) {
        if ((w == 1 || n > 0) && read(in, &tok, 1) != 1) rc = 4;
        if (rc == 0) rc = turn(*t, rng, w);
        if (write(out, &tok, 1) != 1) rc = rc ? rc : 4;
      }
      t->close();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "writer %d: %s\n", w, e.what());
      rc = 1;
    }
    _exit(rc);
  }
  for (int fd : {ab[0], ab[1], ba[0], ba[1]}) close(fd);
  for (pid_t k : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(k, &status, 0), k);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// Each tag walked in order holds every record once, its keys in order, and
// a seek of each record's CODE finds it.
void expectTagsMatchRecords(const std::string& dbf) {
  auto t = Table::open(dbf, OpenMode::Exclusive);
  StructuralIndex* ix = StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  CheckReport rep = ix->check();
  ASSERT_TRUE(rep.ok()) << rep.problems.front();
  const uint32_t n = t->recordCount();
  ASSERT_EQ(n, uint32_t(kFirstRows + 2 * kTurns * 40));
  for (const char* tag : {"CODE", "NUM", "NAME"}) {
    Tag& tg = *ix->index().tag(tag);
    std::vector<uint32_t> seen;
    std::string prevS;
    double prevN = -1e300;
    TagCursor c(tg);
    for (bool ok = c.top(); ok; ok = c.skip()) {
      const uint32_t rec = c.recno();
      seen.push_back(rec);
      if (std::string(tag) == "NUM") {
        const double v = t->get(rec, "NUM").toDouble();
        EXPECT_LE(prevN, v) << "NUM out of order at record " << rec;
        prevN = v;
      } else {
        std::string v = t->get(rec, tag).str();
        if (std::string(tag) == "NAME") std::transform(v.begin(), v.end(), v.begin(), ::toupper);
        EXPECT_LE(prevS, v) << tag << " out of order at record " << rec;
        prevS = v;
      }
    }
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), size_t(n)) << tag;
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(seen[i], i + 1) << tag;
  }
  TagCursor code(*ix->index().tag("CODE"));
  for (uint32_t rec = 1; rec <= n; ++rec) {
    ASSERT_TRUE(code.seek(t->get(rec, "CODE"), false, false)) << "record " << rec;
    // Equal codes lie together: the record is among them.
    bool found = false;
    const std::string want = t->get(rec, "CODE").str();
    for (bool ok = true; ok && !found; ok = code.skip()) {
      if (t->get(code.recno(), "CODE").str() != want) break;
      found = code.recno() == rec;
    }
    EXPECT_TRUE(found) << "record " << rec;
  }
}

TEST(CdxSharedTrees, TwoWritersInTurnsAppendingAndMovingKeysLeaveEveryKeyFound) {
  RuntimeScope rs;
  registerStructuralIndexes();
  for (size_t budget : {size_t(0), size_t(64 * 1024)}) {
    SCOPED_TRACE(budget);
    const size_t was = indexMemory().bytes;
    if (budget) indexMemory().bytes = budget;
    Scratch s;
    const std::string dbf = makeTable(s);
    runInTurns(dbf);
    indexMemory().bytes = was;
    expectTagsMatchRecords(dbf);
  }
}

}  // namespace
}  // namespace xb::cdx::test

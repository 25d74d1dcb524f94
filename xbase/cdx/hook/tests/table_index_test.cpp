// The structural index on real tables: kept current by the table's writes,
// refusing candidate violations before anything is written, reporting damage
// at open, and shared between two processes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <random>
#include <fstream>
#include <thread>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/tests/test_util.h"
#include "xbase/dbf/refresh.h"
#include "xbase/testing/testing.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::cdx::test {
namespace {

using dbf::OpenMode;
using dbf::Table;

std::vector<uint32_t> walk(Tag& t) {
  std::vector<uint32_t> v;
  TagCursor c(t);
  for (bool ok = c.top(); ok; ok = c.skip()) v.push_back(c.recno());
  return v;
}

TEST(CdxTableIndex, PeerTablesStayValidAfterOurWrites) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  s.copy("vfp_types.dbf"), s.copy("vfp_types.fpt"), s.copy("vfp_types.cdx");
  {
    auto t = Table::open(s.path("vfp_types.dbf"), OpenMode::Exclusive);
    StructuralIndex* ix = StructuralIndex::of(*t);
    ASSERT_NE(ix, nullptr);
    CheckReport before = ix->check();
    ASSERT_TRUE(before.ok()) << before.problems.front();
    for (int i = 0; i < 300; ++i) {
      dbf::Record r = t->blank();
      r.set("CODE", Value::character("N" + std::to_string(i * 7919 % 300)));
      r.set("NAME", Value::character(i % 2 ? "Žofia" : "adam"));
      r.set("NUM", Value::number(i - 150));
      r.set("N10_3", Value::number(i * 1.5));
      r.set("DDATE", Value::date(julianFromYmd(2025, 1 + i % 12, 1 + i % 28)));
      r.set("TSTAMP", Value::datetime(datetimeFrom(julianFromYmd(2025, 3, 1), int64_t(i) * 60000)));
      t->append(r);
    }
    for (uint32_t rec = 1; rec <= 500; rec += 3) t->put(rec, "CODE", Value::character("U" + std::to_string(rec)));
    for (uint32_t rec = 2; rec <= 500; rec += 5) t->setDeleted(rec, rec % 2 == 0);
    t->put(7, "NUM", Value::number(-1));
    CheckReport mid = ix->check();
    EXPECT_TRUE(mid.ok()) << mid.problems.front();
    t->close();
  }
  auto t = Table::open(s.path("vfp_types.dbf"), OpenMode::Shared);
  StructuralIndex* ix = StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  CheckReport after = ix->check();
  EXPECT_TRUE(after.ok()) << after.problems.front();
  EXPECT_EQ(ix->index().tag("CODE")->tree().count(), 500u);
  // The independent reader walks the tags we changed in our order.
  for (auto [tag, type] : {std::pair{"CODE", 'C'}, std::pair{"NUM", 'N'}, std::pair{"CODEDATE", 'C'}}) {
    SCOPED_TRACE(tag);
    std::vector<uint32_t> ours;
    for (auto& e : ix->index().tag(tag)->tree().entries()) ours.push_back(e.second);
    EXPECT_EQ(perlOrder(s.path("vfp_types.cdx"), tag, type, s.path("p.txt")), ours);
  }
}

TEST(CdxTableIndex, ThreeLevelPeerTreesStayValidAfterOurWrites) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  s.extractBig();
  auto t = Table::open(s.path("vfp_big.dbf"), OpenMode::Exclusive);
  StructuralIndex* ix = StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  for (int i = 0; i < 3000; ++i) {
    dbf::Record r = t->blank();
    r.set("CODE", Value::character("Z" + std::to_string(i * 7919 % 3000)));
    r.set("NUM", Value::number(i % 500 - 250.25));
    t->append(r);
  }
  for (uint32_t rec = 1; rec <= 20000; rec += 7) t->put(rec, "NUM", Value::number(double(rec % 1000)));
  for (uint32_t rec = 5; rec <= 20000; rec += 11) t->put(rec, "CODE", Value::character("M" + std::to_string(rec)));
  t->close();
  t = Table::open(s.path("vfp_big.dbf"), OpenMode::ReadOnly);
  ix = StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  CheckReport rep = ix->check();
  EXPECT_TRUE(rep.ok()) << rep.problems.front();
  EXPECT_EQ(rep.keys, 2u * 23000);
  std::vector<uint32_t> ours;
  for (auto& e : ix->index().tag("CODE")->tree().entries()) ours.push_back(e.second);
  EXPECT_EQ(perlOrder(s.path("vfp_big.cdx"), "CODE", 'C', s.path("p.txt")), ours);
}

dbf::TableDef layout() {
  dbf::TableDef d;
  d.structuralIndex = true;
  d.fields = {dbf::field("CODE", 'C', 10), dbf::field("NAME", 'C', 40), dbf::field("NUM", 'N', 12, 2), dbf::field("DDATE", 'D'),
              dbf::field("NOTE", 'M')};
  return d;
}

TEST(CdxTableIndex, IndexOnATableWithoutIndexIsOpenedWithItFromThenOn) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  dbf::TableDef def = layout();
  def.structuralIndex = false;
  {
    auto t = Table::create(s.path("f.dbf"), def);
    for (const char* c : {"A1", "B2", "C3"}) {
      dbf::Record r = t->blank();
      r.set("CODE", Value::character(c));
      t->append(r);
    }
    EXPECT_EQ(t->header().flags & 0x01, 0);
    StructuralIndex::ensure(*t).indexOn({"CODE", "CODE"});
    EXPECT_EQ(t->header().flags & 0x01, 1);
    t->close();
  }
  for (OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive}) {
    auto t = Table::open(s.path("f.dbf"), mode);
    ASSERT_NE(StructuralIndex::of(*t), nullptr);
    dbf::Record r = t->blank();
    r.set("CODE", Value::character(mode == OpenMode::Shared ? "Z9" : "Y8"));
    t->append(r);
    t->put(1, "CODE", Value::character(mode == OpenMode::Shared ? "Q1" : "P1"));
    t->close();
  }
  auto t = Table::open(s.path("f.dbf"), OpenMode::Exclusive);
  StructuralIndex* ix = StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  CheckReport rep = ix->check();
  EXPECT_TRUE(rep.ok()) << (rep.ok() ? "" : rep.problems.front());
  TagCursor c(*ix->index().tag("CODE"));
  for (auto [key, recno] : {std::pair{"Z9", 4u}, std::pair{"Y8", 5u}, std::pair{"P1", 1u}}) {
    EXPECT_TRUE(c.seek(Value::character(key), true, false)) << key;
    EXPECT_EQ(c.recno(), recno) << key;
  }
  EXPECT_FALSE(c.seek(Value::character("Q1"), true, false));
  // Deleting the last tag clears the flag: the table opens without an index and stays writable.
  ix->deleteAllTags();
  t->close();
  t = Table::open(s.path("f.dbf"), OpenMode::Shared);
  EXPECT_EQ(t->header().flags & 0x01, 0);
  EXPECT_EQ(StructuralIndex::of(*t), nullptr);
  EXPECT_EQ(t->appendBlank(), 6u);
}

TEST(CdxTableIndex, CandidateDuplicateLeavesTableMemoAndIndexUnchanged) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  auto t = Table::create(s.path("c.dbf"), layout());
  StructuralIndex& ix = StructuralIndex::ensure(*t);
  for (const char* c : {"A1", "B2", "C3"}) {
    dbf::Record r = t->blank();
    r.set("CODE", Value::character(c));
    r.set("NOTE", Value::memo(std::string(300, 'x')));
    t->append(r);
  }
  ix.indexOn({"CODE", "CODE", "", false, true});
  ix.indexOn({"UPPER(NAME)", "NAME", "!DELETED()"});
  t->flush();
  ix.flush();
  auto size = [&](const std::string& n) { return std::filesystem::file_size(s.path(n)); };
  auto dbfSize = size("c.dbf"), fptSize = size("c.fpt");
  auto entries = ix.index().tag("CODE")->tree().entries();
  dbf::Record dup = t->blank();
  dup.set("CODE", Value::character("B2"));
  dup.set("NOTE", Value::memo(std::string(500, 'y')));
  try {
    t->append(dup);
    FAIL() << "duplicate accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::UniquenessViolated);
  }
  // Changing a record to another's key is refused the same way.
  dbf::Record r1 = t->read(1);
  r1.set("CODE", Value::character("C3"));
  EXPECT_THROW(t->write(r1), Error);
  t->flush();
  ix.flush();
  EXPECT_EQ(t->recordCount(), 3u);
  EXPECT_EQ(size("c.dbf"), dbfSize);
  EXPECT_EQ(size("c.fpt"), fptSize);
  EXPECT_EQ(ix.index().tag("CODE")->tree().entries(), entries);
  EXPECT_EQ(t->get(1, "CODE").str(), "A1        ");
  // Deleting a record takes it out of the FOR tag; RECALL puts it back.
  t->setDeleted(2, true);
  EXPECT_EQ(walk(*ix.index().tag("NAME")), (std::vector<uint32_t>{1, 3}));
  t->setDeleted(2, false);
  EXPECT_EQ(walk(*ix.index().tag("NAME")), (std::vector<uint32_t>{1, 2, 3}));
  // PACK renumbers: the table's rebuild call builds every tag again.
  t->setDeleted(1, true);
  t->pack();  // the table rebuilds its index
  EXPECT_TRUE(ix.check().ok());
  EXPECT_EQ(walk(*ix.index().tag("CODE")), (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(ix.deleteTag("NAME"));
  EXPECT_EQ(ix.index().tagCount(), 1);
  t->zap();
  EXPECT_EQ(ix.index().tag("CODE")->tree().count(), 0u);
  EXPECT_TRUE(ix.check().ok());
}

TEST(CdxTableIndex, DamagedIndexIsReportedAtOpen) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  s.copy("fox2.dbf"), s.copy("fox2.fpt");
  std::string cdx = s.copy("fox2.cdx");
  {
    std::fstream f(cdx, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(2560);  // the root leaf of tag CODE: an impossible entry layout
    const char junk[24] = {2, 0, 50, 0, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, -1, -1, 0, 0, 15, 15, 60, 60, 60, 1};
    f.write(junk, sizeof junk);
  }
  // The table opens for reading in record order; every write fails with
  // error 114 naming the index, and nothing is written.
  auto refused = [&](const char* what) {
    SCOPED_TRACE(what);
    std::string before = xbtest::readFile(s.path("fox2.dbf")) + xbtest::readFile(cdx);
    dbf::Outcome out;
    auto t = Table::tryOpen(s.path("fox2.dbf"), OpenMode::Exclusive, out);
    ASSERT_NE(t, nullptr) << out.text;
    EXPECT_EQ(t->writeRefusal(), err::IndexCorrupt);
    EXPECT_NE(t->writeRefusalText().find("fox2.cdx"), std::string::npos) << t->writeRefusalText();
    EXPECT_EQ(StructuralIndex::of(*t), nullptr);
    EXPECT_EQ(t->get(1, "CODE").str().substr(0, 4), "P017");
    try {
      t->put(1, "CODE", Value::character("ZZZ"));
      ADD_FAILURE() << "a write went through a damaged index";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::IndexCorrupt);
    }
    EXPECT_THROW(t->appendBlank(), Error);
    EXPECT_THROW(StructuralIndex::ensure(*t), Error);  // no new index over the damaged one
    t->close();
    EXPECT_EQ(xbtest::readFile(s.path("fox2.dbf")) + xbtest::readFile(cdx), before);
  };
  refused("impossible leaf");
  // Cut short: the same.
  std::filesystem::resize_file(cdx, 700);
  refused("cut short");
}

TEST(CdxTableIndex, ReaderOfAnotherProcessNeverSeesABrokenTree) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  {
    auto t = Table::create(s.path("sh.dbf"), layout());
    StructuralIndex& ix = StructuralIndex::ensure(*t);
    ix.indexOn({"CODE", "CODE"});
    t->close();
  }
  const int kRecords = 10000;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int rc = 0;
    try {
      RuntimeScope crs;
      auto t = Table::open(s.path("sh.dbf"), OpenMode::Shared);
      for (int i = 0; i < kRecords; ++i) {
        dbf::Record r = t->blank();
        char code[16];
        snprintf(code, sizeof code, "K%06d", (i * 7919) % kRecords);
        r.set("CODE", Value::character(code));
        t->append(r);
      }
      t->close();
    } catch (...) {
      rc = 1;
    }
    _exit(rc);
  }
  auto t = Table::open(s.path("sh.dbf"), OpenMode::Shared);
  StructuralIndex* ix = StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0, rounds = 0;
  size_t lastCount = 0;
  bool done = false;
  while (!done) {
    done = waitpid(child, &status, WNOHANG) == child;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "writer did not finish";
    }
    // Between walks the writer gets its turn: the lock is not fair.
    if (rounds) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    StructuralIndex::ReadGuard g(*ix);
    Tag& tag = *ix->index().tag("CODE");
    std::vector<std::pair<std::string, uint32_t>> es = tag.tree().entries();
    ASSERT_TRUE(std::is_sorted(es.begin(), es.end()));
    ASSERT_GE(es.size(), lastCount);
    lastCount = es.size();
    if (!es.empty()) {
      TagCursor c(tag);
      EXPECT_TRUE(c.seek(Value::character(es[es.size() / 2].first), true, false));
    }
    ++rounds;
  }
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GT(rounds, 1);
  StructuralIndex::ReadGuard g(*ix);
  EXPECT_EQ(t->recordCount(), uint32_t(kRecords));
  EXPECT_EQ(ix->index().tag("CODE")->tree().count(), size_t(kRecords));
  CheckReport rep = checkIndex(ix->index(), nullptr);
  EXPECT_TRUE(rep.ok()) << rep.problems.front();
}

// A shared reader keeps record blocks until an event says another writer
// was there: a key another process changed moves the index's change counter,
// so the reader's next walk of the index drops the blocks it held and the
// record it then reads is the changed one.
TEST(CdxTableIndex, AnotherWritersKeyChangeDropsTheReadersRecordBlocks) {
  RuntimeScope rs;
  registerStructuralIndexes();
  ASSERT_TRUE(dbf::setRefresh("0, 0"));  // no refresh by time
  Scratch s;
  {
    auto t = Table::create(s.path("rc.dbf"), layout());
    StructuralIndex::ensure(*t).indexOn({"CODE", "CODE"});
    for (const char* c : {"A1", "B2", "C3"}) {
      dbf::Record r = t->blank();
      r.set("CODE", Value::character(c));
      t->append(r);
    }
    t->close();
  }
  auto t = Table::open(s.path("rc.dbf"), OpenMode::Shared);
  StructuralIndex* ix = StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  ASSERT_EQ(t->get(2, "CODE").str().substr(0, 2), "B2");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int rc = 1;
    try {
      RuntimeScope crs;
      registerStructuralIndexes();
      auto w = Table::open(s.path("rc.dbf"), OpenMode::Shared);
      w->put(2, "CODE", Value::character("Z9"));
      w->close();
      rc = 0;
    } catch (...) {
    }
    _exit(rc);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(t->get(2, "CODE").str().substr(0, 2), "B2");  // the block held
  {
    StructuralIndex::ReadGuard g(*ix);
    TagCursor c(*ix->index().tag("CODE"));
    ASSERT_TRUE(c.seek(Value::character("Z9"), true, false));
    EXPECT_EQ(c.recno(), 2u);
  }
  EXPECT_EQ(t->get(2, "CODE").str().substr(0, 2), "Z9");
}

// A reader whose pages are partly gone and partly from before another
// process's appends meets page pointers past the end it knows, as a read
// during another writer's change does: the reader's door reads the pages
// again under the index lock, and the walk gives every key. The writer's
// changes are also taken within SET REFRESH's interval and after a lock.
TEST(CdxTableIndex, AReadMeetingAnotherWritersChangeIsTriedAgainUnderTheLock) {
  RuntimeScope rs;
  registerStructuralIndexes();
  ASSERT_TRUE(dbf::setRefresh("0, 0"));  // only a lock or a failed read looks again
  Scratch s;
  {
    auto t = Table::create(s.path("tr.dbf"), layout());
    StructuralIndex::ensure(*t).indexOn({"CODE", "CODE"});
    for (const char* c : {"A1", "B2", "C3"}) {
      dbf::Record r = t->blank();
      r.set("CODE", Value::character(c));
      t->append(r);
    }
    t->close();
  }
  auto t = Table::open(s.path("tr.dbf"), OpenMode::Shared);
  StructuralIndex* ix = StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  Tag& tag = *ix->index().tag("CODE");
  auto count = [&] { return walk(tag).size(); };
  EXPECT_EQ(ix->read(count), 3u);
  const int n = 3000;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int rc = 1;
    try {
      RuntimeScope crs;
      registerStructuralIndexes();
      auto w = Table::open(s.path("tr.dbf"), OpenMode::Shared);
      for (int i = 0; i < n; ++i) {
        dbf::Record r = w->blank();
        char code[16];
        snprintf(code, sizeof code, "K%06d", (i * 7919) % n);
        r.set("CODE", Value::character(code));
        w->append(r);
      }
      w->close();
      rc = 0;
    } catch (...) {
    }
    _exit(rc);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ix->read(count), 3u);  // the pages held, no look yet
  ix->index().file().pages().dropCache();  // leaves and branches gone, the old root and size kept
  EXPECT_THROW(count(), CorruptIndex);
  EXPECT_EQ(ix->read(count), size_t(n + 3));
  EXPECT_EQ(ix->read([&] { return TagCursor(tag).seek(Value::character("K002999"), true, false); }), true);
  // Within SET REFRESH's interval, and after a record lock, without any failure.
  auto appendOne = [&](const char* code) {
    auto w = Table::open(s.path("tr.dbf"), OpenMode::Shared);
    dbf::Record r = w->blank();
    r.set("CODE", Value::character(code));
    w->append(r);
  };
  appendOne("M1");
  EXPECT_EQ(ix->read(count), size_t(n + 3));
  ASSERT_TRUE(t->rlock(1));
  EXPECT_EQ(ix->read(count), size_t(n + 4));
  t->unlockAll();
  ASSERT_TRUE(dbf::setRefresh("0, 0.2"));
  appendOne("M2");
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(ix->read(count), size_t(n + 5));
}

std::string fileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// In shared use an update that moves no key needs nothing of the index: it
// goes through while another open holds the index's lock, and the index file
// stays as it was byte for byte. An update that moves a key waits for the
// lock and changes that tag alone; every tag still finds every record.
TEST(CdxTableIndex, SharedUpdatesTouchTheIndexOnlyWhenAKeyMoves) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  // Plain fields, and a nullable one (its null mark is kept apart from its bytes).
  for (bool nullable : {false, true}) {
    SCOPED_TRACE(nullable ? "nullable NAME" : "plain fields");
    const std::string name = nullable ? "n" : "u";
    dbf::TableDef def = layout();
    def.fields[1].nullable = nullable;
    {
      auto t = Table::create(s.path(name + ".dbf"), def);
      auto& ix = StructuralIndex::ensure(*t);
      ix.indexOn({"CODE", "CODE"});
      ix.indexOn({"NUM", "NUM"});
      for (int i = 1; i <= 400; ++i) {
        dbf::Record r = t->blank();
        r.set("CODE", Value::character("C" + std::to_string(i)));
        r.set("NUM", Value::number(i));
        t->append(r);
      }
      t->close();
    }
    auto t = Table::open(s.path(name + ".dbf"), OpenMode::Shared);
    StructuralIndex* ix = StructuralIndex::of(*t);
    ASSERT_NE(ix, nullptr);
    t->put(1, "NAME", Value::character("first"));  // the open's first write checks the index
    const std::string before = fileBytes(s.path(name + ".cdx"));
    // The index lock held as another process holds it (a lock of another open file description).
    int other = ::open(s.path(name + ".cdx").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = 0x7FFFFFFE;
    l.l_len = 1;
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &l), 0);
    auto start = std::chrono::steady_clock::now();
    for (uint32_t rec : {7u, 150u, 399u}) {
      ASSERT_TRUE(t->rlock(rec));
      dbf::Record r = t->read(rec);
      r.set("NAME", Value::character("n" + std::to_string(rec)));
      r.set("CODE", Value::character("C" + std::to_string(rec)));  // the same key again
      t->write(r);
      t->unlock(rec);
    }
    t->put(8, "NAME", Value::character("auto"));  // under the write's own record lock
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(fileBytes(s.path(name + ".cdx")), before);
    l.l_type = F_UNLCK;
    ::fcntl(other, F_OFD_SETLK, &l);
    ::close(other);
    t->put(9, "NUM", Value::number(-9));
    EXPECT_NE(fileBytes(s.path(name + ".cdx")), before);
    // A check whose write never came (the write failed) excuses no other write:
    // a record put back from its image moves its key.
    dbf::Record a = t->read(20), b = a;
    b.set("NAME", Value::character("never"));
    ix->check(&a, b);
    dbf::Record c = t->read(21);
    c.set("NUM", Value::number(-21));
    t->restoreImage(21, c.bytes());
    t->close();
    t = Table::open(s.path(name + ".dbf"), OpenMode::Exclusive);
    ix = StructuralIndex::of(*t);
    CheckReport rep = ix->check();
    EXPECT_TRUE(rep.ok()) << (rep.ok() ? "" : rep.problems.front());
    EXPECT_EQ(t->get(150, "NAME").str().substr(0, 4), "n150");
    TagCursor num(*ix->index().tag("NUM"));
    ASSERT_TRUE(num.seek(Value::number(-9), true, false));
    EXPECT_EQ(num.recno(), 9u);
    EXPECT_FALSE(num.seek(Value::number(9), true, false));
    ASSERT_TRUE(num.seek(Value::number(-21), true, false));
    EXPECT_EQ(num.recno(), 21u);
    EXPECT_EQ(walk(*ix->index().tag("CODE")).size(), 400u);
  }
}

}  // namespace
}  // namespace xb::cdx::test

namespace xb::cdx::test {
namespace {

// Every key type, a FOR tag, a descending and a unique tag, through 50,000
// random appends, updates, deletes and recalls and a PACK.
TEST(CdxTableIndex, RandomTableWritesAndPackKeepEveryTagSorted) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  dbf::TableDef d;
  d.structuralIndex = true;
  d.fields = {dbf::field("CODE", 'C', 10), dbf::field("NAME", 'C', 40), dbf::field("NUM", 'N', 12, 2), dbf::field("DDATE", 'D'),
              dbf::field("TS", 'T'),        dbf::field("FLAG", 'L'),      dbf::field("INUM", 'I'),        dbf::field("DBL", 'B'),
              dbf::field("NOTE", 'M')};
  auto t = Table::create(s.path("r.dbf"), d);
  StructuralIndex& ix = StructuralIndex::ensure(*t);
  const IndexOn tags[] = {{"CODE", "CODE"},
                          {"UPPER(NAME)", "NAME", "", false, false, true},
                          {"NUM", "NUM"},
                          {"DDATE", "DDATE"},
                          {"TS", "TS"},
                          {"FLAG", "FLAG"},
                          {"INUM", "INUM"},
                          {"DBL", "DBL"},
                          {"CODE+DTOS(DDATE)", "CODEDATE", "!DELETED()"},
                          {"CODE", "UCODE", "", true},
                          {"STR(NUM,10,2)+CODE", "NUMSTR"}};
  for (const auto& tg : tags) ix.indexOn(tg);
  std::mt19937 rng(5);
  auto rnd = [&](int n) { return int(rng() % uint32_t(n)); };
  static const char* names[] = {"Košice", "apple", "APPLE", "Žilina", "čaj", "zebra", "", " lead", "Ďateľ", "brno"};
  auto fill = [&](dbf::Record& r) {
    r.set("CODE", Value::character("K" + std::to_string(rnd(2000))));
    r.set("NAME", Value::character(std::string(names[rnd(10)]) + std::to_string(rnd(100))));
    r.set("NUM", Value::number((rnd(200000) - 100000) / 100.0));
    r.set("DDATE", Value::date(rnd(11) == 0 ? 0 : julianFromYmd(1990 + rnd(40), 1 + rnd(12), 1 + rnd(28))));
    r.set("TS", Value::datetime(datetimeFrom(julianFromYmd(2020, 1, 1) + rnd(900), int64_t(rnd(86400)) * 1000)));
    r.set("FLAG", Value::logical(rnd(2)));
    r.set("INUM", Value::integer(int64_t(rnd(2000000)) * 1000 - 1000000000));
    r.set("DBL", Value::number((rnd(1000) - 500) * 0.125));
    if (rnd(10) == 0) r.set("NOTE", Value::memo("note " + std::to_string(rnd(1000))));
  };
  for (int i = 0; i < 50000; ++i) {
    int op = rnd(10);
    uint32_t n = t->recordCount();
    if (op < 4 || n == 0) {
      dbf::Record r = t->blank();
      fill(r);
      t->append(r);
    } else if (op < 8) {
      dbf::Record r = t->read(1 + uint32_t(rnd(int(n))));
      fill(r);
      t->write(r);
    } else {
      uint32_t rec = 1 + uint32_t(rnd(int(n)));
      t->setDeleted(rec, !t->read(rec).deleted());
    }
    if (i % 25000 == 24999) {
      CheckReport rep = ix.check();
      ASSERT_TRUE(rep.ok()) << rep.problems.front();
    }
  }
  t->pack();
  t->close();
  t = Table::open(s.path("r.dbf"), OpenMode::Exclusive);
  StructuralIndex* again = StructuralIndex::of(*t);
  ASSERT_NE(again, nullptr);
  CheckReport rep = again->check();
  ASSERT_TRUE(rep.ok()) << rep.problems.front();
  EXPECT_EQ(again->index().tagCount(), int(std::size(tags)));
  // The walks agree with the field values themselves.
  auto values = [&](const char* tag, const char* field) {
    std::vector<Value> v;
    for (uint32_t r : walk(*again->index().tag(tag))) v.push_back(t->get(r, field));
    return v;
  };
  auto num = values("NUM", "NUM");
  ASSERT_EQ(num.size(), t->recordCount());
  for (size_t i = 1; i < num.size(); ++i) ASSERT_LE(num[i - 1].toDouble(), num[i].toDouble());
  auto in = values("INUM", "INUM");
  for (size_t i = 1; i < in.size(); ++i) ASSERT_LE(in[i - 1].asInt(), in[i].asInt());
  auto ts = values("TS", "TS");
  for (size_t i = 1; i < ts.size(); ++i) ASSERT_LE(ts[i - 1].dtMs(), ts[i].dtMs());
  auto codes = values("CODE", "CODE");
  for (size_t i = 1; i < codes.size(); ++i) ASSERT_LE(fromUtf8(codes[i - 1].str(), 1250), fromUtf8(codes[i].str(), 1250));
  auto dbl = values("DBL", "DBL");
  for (size_t i = 1; i < dbl.size(); ++i) ASSERT_LE(dbl[i - 1].toDouble(), dbl[i].toDouble());
  // Deleted records are gone after PACK, so the FOR tag holds every record.
  EXPECT_EQ(again->index().tag("CODEDATE")->tree().count(), size_t(t->recordCount()));
}

// A tag whose key and FOR condition read none of the fields a write changed
// is passed over without computing its keys; the fields each reads (and the
// deleted mark, for DELETED()) come from the key compiler. Every change to
// what a tag reads still moves its key, through a FOR condition and the
// deleted mark too; a nullable field's mark lies outside its bytes, so a tag
// reading one is always computed.
TEST(CdxTableIndex, SharedUpdatesComputeOnlyTheTagsWhoseFieldsChanged) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  for (bool nullable : {false, true}) {
    SCOPED_TRACE(nullable ? "nullable NAME" : "plain fields");
    const std::string name = nullable ? "fn" : "fp";
    dbf::TableDef def = layout();
    def.fields[1].nullable = nullable;
    {
      auto t = Table::create(s.path(name + ".dbf"), def);
      auto& ix = StructuralIndex::ensure(*t);
      ix.indexOn({"UPPER(NAME)", "NAME"});
      ix.indexOn({"CODE", "LIVE", "!DELETED()"});
      ix.indexOn({"LEFT(CODE, 3)", "POS", "NUM > 0"});
      ix.indexOn({"DTOS(DDATE) + CODE", "DC"});
      for (int i = 1; i <= 300; ++i) {
        dbf::Record r = t->blank();
        r.set("CODE", Value::character("C" + std::to_string(i)));
        r.set("NAME", Value::character("name " + std::to_string(i)));
        r.set("NUM", Value::number(i));
        r.set("DDATE", Value::date(julianFromYmd(2025, 1, 1) + i));
        t->append(r);
      }
      t->close();
    }
    auto t = Table::open(s.path(name + ".dbf"), OpenMode::Shared);
    StructuralIndex* ix = StructuralIndex::of(*t);
    ASSERT_NE(ix, nullptr);
    Index& index = ix->index();
    // What the compiler says each tag reads (fields by their index).
    struct Reads {
      const char* tag;
      bool known;
      std::vector<int> fields;
      bool deleted;
    };
    for (const Reads& w : {Reads{"NAME", !nullable, {1}, false}, Reads{"LIVE", true, {0}, true},
                           Reads{"POS", true, {0, 2}, false}, Reads{"DC", true, {0, 3}, false}}) {
      SCOPED_TRACE(w.tag);
      Tag* tag = index.tag(w.tag);
      ASSERT_NE(tag, nullptr);
      EXPECT_EQ(tag->inputsKnown(), w.known);
      if (w.known) EXPECT_EQ(tag->inputs(), w.fields);
      if (w.known) EXPECT_EQ(tag->readsDeleted(), w.deleted);
    }
    EXPECT_EQ(index.keyInputs() != nullptr, !nullable);
    // Each change below moves the key of one tag only; the checker then
    // compares every record's keys with every tag.
    t->put(5, "NAME", Value::character("zed"));
    t->setDeleted(6, true);
    t->put(7, "NUM", Value::number(-7));
    t->put(8, "DDATE", Value::date(julianFromYmd(2024, 6, 1)));
    t->put(9, "NOTE", Value::memo("a note no tag reads"));
    t->put(10, "NUM", Value::number(10.5));  // stays in POS with the same key
    if (nullable) t->put(11, "NAME", Value::null());
    t->close();
    t = Table::open(s.path(name + ".dbf"), OpenMode::Exclusive);
    ix = StructuralIndex::of(*t);
    CheckReport rep = ix->check();
    EXPECT_TRUE(rep.ok()) << (rep.ok() ? "" : rep.problems.front());
    EXPECT_EQ(ix->index().tag("LIVE")->tree().count(), 299u);
    EXPECT_EQ(ix->index().tag("POS")->tree().count(), 299u);
    TagCursor byName(*ix->index().tag("NAME"));
    ASSERT_TRUE(byName.bottom());
    EXPECT_EQ(byName.recno(), 5u);
    TagCursor byDate(*ix->index().tag("DC"));
    ASSERT_TRUE(byDate.top());
    EXPECT_EQ(byDate.recno(), 8u);
    std::vector<uint32_t> live = walk(*ix->index().tag("LIVE"));
    EXPECT_EQ(std::count(live.begin(), live.end(), 6u), 0);
    std::vector<uint32_t> pos = walk(*ix->index().tag("POS"));
    EXPECT_EQ(std::count(pos.begin(), pos.end(), 7u), 0);
    EXPECT_EQ(std::count(pos.begin(), pos.end(), 10u), 1);
  }
}

// An update makes its keys before it takes the index's lock, with the tags
// as this open last read them, and uses them again for the check and the
// write. When another open has made a tag again on another expression of the
// same field in between, the keys that leave and enter it are the new one's.
TEST(CdxTableIndex, AnUpdateAfterAnotherOpenRemadeATagKeysItByTheNewExpression) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  const std::string path = s.path("remade.dbf");
  {
    dbf::TableDef def;
    def.fields = {dbf::field("NAME", 'C', 12), dbf::field("NUM", 'N', 8)};
    auto t = Table::create(path, def);
    auto& ix = StructuralIndex::ensure(*t);
    ix.indexOn({"UPPER(NAME)", "K"});
    for (int i = 1; i <= 200; ++i) {
      dbf::Record r = t->blank();
      r.set("NAME", Value::character("Name " + std::to_string(1000 - i)));
      r.set("NUM", Value::number(i));
      t->append(r);
    }
    t->close();
  }
  auto a = Table::open(path, OpenMode::Shared);
  auto b = Table::open(path, OpenMode::Shared);
  ASSERT_NE(StructuralIndex::of(*a), nullptr);
  ASSERT_NE(StructuralIndex::of(*b), nullptr);
  // Both images of record 5 under the old expression, made by this open.
  a->put(5, "NAME", Value::character("Bravo"));
  a->put(5, "NAME", Value::character("Name 995"));
  a->put(5, "NAME", Value::character("Bravo"));
  StructuralIndex::of(*b)->indexOn({"LOWER(NAME)", "K"});
  // The same images again: the remade tag's keys are lower case.
  a->put(5, "NAME", Value::character("Name 995"));
  a->put(5, "NAME", Value::character("Bravo"));
  a->put(6, "NAME", Value::character("Alpha"));
  a->close();
  b->close();
  auto t = Table::open(path, OpenMode::Exclusive);
  StructuralIndex* ix = StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  CheckReport rep = ix->check();
  EXPECT_TRUE(rep.ok()) << (rep.ok() ? "" : rep.problems.front());
  Tag* k = ix->index().tag("K");
  ASSERT_NE(k, nullptr);
  std::vector<uint32_t> order = walk(*k);
  ASSERT_EQ(order.size(), 200u);
  EXPECT_EQ(order[0], 6u);
  EXPECT_EQ(order[1], 5u);
  TagCursor c(*k);
  EXPECT_TRUE(c.seek(Value::character("bravo"), true, false));
  EXPECT_EQ(c.recno(), 5u);
  EXPECT_FALSE(c.seek(Value::character("BRAVO"), true, false));
}

// Two writers of one shared table take turns: each appends a run of records
// with keys all over every tag and moves the code of a few older records,
// then hands over. A writer keeps its leaves (as page images) across its own
// appends; the other's turn moves the index's change counter, so they are
// read again and nothing it wrote is lost or written over. At the end the
// index checks clean against the records, every code and name is found on
// its record, and every leaf on disk is exactly what a fresh encode of its
// entries gives.
TEST(CdxTableIndex, TwoWritersAppendingInTurnsKeepEveryKeyAndPageSound) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  {
    auto t = Table::create(s.path("tw.dbf"), layout());
    StructuralIndex& ix = StructuralIndex::ensure(*t);
    ix.indexOn({"CODE", "CODE"});
    ix.indexOn({"UPPER(NAME)", "NAME"});
    ix.indexOn({"NUM", "NUM"});
    t->close();
  }
  constexpr int kTurns = 24, kRun = 60, kTotal = 2 * kTurns * kRun;
  // Record i (from 0) of writer w: distinct codes and names spread over the
  // key range, numbers with repeats; every tenth turn renames a few records.
  auto appendTurn = [&](Table& t, int w, int turn) {
    for (int j = 0; j < kRun; ++j) {
      const int i = (turn * 2 + w) * kRun + j;
      char code[16];
      std::snprintf(code, sizeof code, "K%07d", int((int64_t(i) * 7919) % kTotal));
      dbf::Record r = t.blank();
      r.set("CODE", Value::character(code));
      r.set("NAME", Value::character("name " + std::to_string((int64_t(i) * 104729) % kTotal)));
      r.set("NUM", Value::number(double((i * 37) % 500) / 4));
      t.append(r);
    }
    for (uint32_t k = 0; k < 3 && t.recordCount() > 10; ++k) {
      const uint32_t rec = 1 + uint32_t((turn * 131 + w * 17 + int(k) * 53) % int(t.recordCount()));
      dbf::Record r = t.read(rec);
      std::string c = r.field("CODE").str();
      c[0] = c[0] == 'K' ? 'M' : 'K';  // still distinct, now elsewhere in the tag
      r.set("CODE", Value::character(c));
      t.write(r);
    }
  };
  int toChild[2], toParent[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(toParent), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(120);  // a parent that stops answering never leaves the child behind
    int rc = 0;
    try {
      RuntimeScope crs;
      auto t = Table::open(s.path("tw.dbf"), OpenMode::Shared);
      char b = 0;
      for (int turn = 0; turn < kTurns && rc == 0; ++turn) {
        if (::read(toChild[0], &b, 1) != 1) rc = 2;
        if (rc == 0) appendTurn(*t, 1, turn);
        if (::write(toParent[1], &b, 1) != 1) rc = 3;
      }
      t->close();
    } catch (...) {
      rc = 1;
    }
    _exit(rc);
  }
  auto t = Table::open(s.path("tw.dbf"), OpenMode::Shared);
  StructuralIndex* ix = StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  bool handed = true;
  for (int turn = 0; turn < kTurns && handed; ++turn) {
    appendTurn(*t, 0, turn);
    char b = 1;
    handed = ::write(toChild[1], &b, 1) == 1;
    struct pollfd pf {toParent[0], POLLIN, 0};
    handed = handed && ::poll(&pf, 1, 60000) == 1 && ::read(toParent[0], &b, 1) == 1;
  }
  int status = 0;
  if (!handed) ::kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(handed) << "the other writer stopped answering";
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  StructuralIndex::ReadGuard g(*ix);
  ASSERT_EQ(t->recordCount(), uint32_t(kTotal));
  RecordSource records = recordsOf(*t);
  CheckReport rep = checkIndex(ix->index(), &records);
  ASSERT_TRUE(rep.ok()) << rep.problems.front();
  for (const char* tag : {"CODE", "NAME", "NUM"}) EXPECT_EQ(ix->index().tag(tag)->tree().count(), size_t(kTotal)) << tag;
  TagCursor byCode(*ix->index().tag("CODE")), byName(*ix->index().tag("NAME"));
  for (uint32_t rec = 1; rec <= uint32_t(kTotal); ++rec) {
    ASSERT_TRUE(byCode.seek(t->get(rec, "CODE"), true, false)) << rec;
    ASSERT_EQ(byCode.recno(), rec);
    std::string name = t->get(rec, "NAME").str();
    for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    Value upper = Value::character(name);
    ASSERT_TRUE(byName.seek(upper, true, false)) << rec;
    ASSERT_EQ(byName.recno(), rec);
  }
  PageFile& pf = ix->index().file().pages();
  size_t leaves = 0;
  for (const char* tag : {"CODE", "NAME", "NUM"}) {
    Tree& tr = ix->index().tag(tag)->tree();
    std::vector<uint32_t> pages;
    tr.collectPages(pages);
    for (uint32_t off : pages) {
      uint8_t disk[kPageSize], fresh[kPageSize];
      pf.readRaw(off, disk, sizeof disk);
      if (!(disk[0] & 2)) continue;
      Node n;
      n.offset = off;
      leaf::decode(disk, tr.keyLength(), tr.fill(), n);
      ASSERT_TRUE(leaf::encode(n, tr.keyLength(), tr.fill(), fresh));
      ASSERT_EQ(std::memcmp(disk, fresh, kPageSize), 0) << tag << " leaf at " << off;
      ++leaves;
    }
  }
  EXPECT_GT(leaves, size_t(30));
}

}  // namespace
}  // namespace xb::cdx::test

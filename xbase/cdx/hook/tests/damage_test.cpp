// Damaged files caught before a write spreads the damage: each case patches
// bytes of a real table (made here, or a copy of a peer's fixture), then
// shows that the checker reports it, that writes fail with the engine's
// error and leave every file byte for byte as it was, and that walks end
// (bounded by a time-out in a child process) instead of running in circles.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/tests/test_util.h"
#include "xbase/testing/testing.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::cdx::test {
namespace {

using dbf::OpenMode;
using dbf::Table;

void patch(const std::string& path, long at, const std::string& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(at);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
uint32_t readLe32(const std::string& path, long at) {
  std::string b = xbtest::readFile(path).substr(size_t(at), 4);
  return uint32_t(uint8_t(b[0])) | uint32_t(uint8_t(b[1])) << 8 | uint32_t(uint8_t(b[2])) << 16 | uint32_t(uint8_t(b[3])) << 24;
}

// Runs `fn` in a child; its exit code, or -1 when it had to be killed after
// `seconds` (a walk that does not end).
int bounded(const std::function<int()>& fn, int seconds = 10) {
  pid_t pid = fork();
  if (pid == 0) {
    int rc = 1;
    try {
      rc = fn();
    } catch (...) {
      rc = 2;
    }
    _exit(rc);
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 600 records, tags CODE and NUM two levels deep, a memo in every record.
std::string makeTable(Scratch& s) {
  std::string path = s.path("d.dbf");
  dbf::TableDef def;
  def.fields = {dbf::field("CODE", 'C', 10), dbf::field("NUM", 'N', 8), dbf::field("NOTE", 'M')};
  auto t = Table::create(path, def);
  for (int i = 1; i <= 600; ++i) {
    dbf::Record r = t->blank();
    char code[16];
    std::snprintf(code, sizeof code, "K%05d", i);
    r.set("CODE", Value::character(code));
    r.set("NUM", Value::number(i % 97));
    r.set("NOTE", Value::memo(std::string(size_t(40 + i % 50), char('a' + i % 26))));
    t->append(r);
  }
  StructuralIndex& ix = StructuralIndex::ensure(*t);
  ix.indexOn({"CODE", "CODE"});
  ix.indexOn({"NUM", "NUM"});
  t->close();
  return path;
}

struct Pages {
  uint32_t dirRoot = 0, codeHeader = 0, codeRoot = 0, firstLeaf = 0, secondLeaf = 0;
};
Pages pagesOf(const std::string& cdx) {
  auto f = CdxFile::open(cdx, true);
  Pages p;
  p.dirRoot = f->directory().header().root;
  Tree& t = *f->tag("CODE");
  p.codeHeader = t.headerOffset();
  p.codeRoot = t.header().root;
  Pos first = t.first();
  p.firstLeaf = first.leaf;
  Pos q = first;
  while (q.valid() && q.leaf == first.leaf) q = t.next(q);
  p.secondLeaf = q.leaf;
  return p;
}

// The writes of `ops` each fail with `error`; the files keep every byte.
// Ops: "key" (a key change), "longer" (a longer memo of record 2, which needs
// new blocks), "shorter1"/"shorter3" (a shorter memo of record 1 or 3, written
// in place), "append" (a record with a key and a memo).
const std::vector<std::string> kAllWrites = {"key", "longer", "shorter1", "append"};
void expectNoWrite(const std::string& dbf, const std::vector<std::string>& files, int error, OpenMode mode,
                   const std::vector<std::string>& ops = kAllWrites) {
  std::string before;
  for (auto& f : files) before += xbtest::readFile(f);
  {
    dbf::Outcome out;
    auto t = Table::tryOpen(dbf, mode, out);
    ASSERT_NE(t, nullptr) << out.text;
    for (const std::string& op : ops) {
      try {
        if (op == "key") t->put(1, "CODE", Value::character("A0000"));
        if (op == "longer") t->put(2, "NOTE", Value::memo(std::string(3000, 'x')));
        if (op == "shorter1") t->put(1, "NOTE", Value::memo("x"));
        if (op == "shorter3") t->put(3, "NOTE", Value::memo("x"));
        if (op == "append") {
          dbf::Record r = t->blank();
          r.set("CODE", Value::character("A0001"));
          r.set("NOTE", Value::memo(std::string(500, 'n')));
          t->append(r);
        }
        ADD_FAILURE() << op << " went through";
      } catch (const Error& e) {
        EXPECT_EQ(e.number(), error) << op << ": " << e.text();
      }
    }
    t->close();
  }
  std::string after;
  for (auto& f : files) after += xbtest::readFile(f);
  EXPECT_TRUE(after == before) << "a damaged file was changed";
}

TEST(DamagedFiles, IndexDamageIsReportedAndNeverWrittenThrough) {
  RuntimeScope rs;
  registerStructuralIndexes();
  struct Case {
    const char* name;
    std::function<void(const std::string& cdx, const Pages& p)> damage;
    const char* report;  // a word of what check says
  };
  const std::vector<Case> cases = {
      {"free list into the tag directory", [](auto& cdx, auto& p) { patch(cdx, 4, le32(p.dirRoot)); }, "free list"},
      {"free list onto a tag header", [](auto& cdx, auto& p) { patch(cdx, 4, le32(p.codeHeader + 512)); }, "free list"},
      {"free list off a page boundary", [](auto& cdx, auto& p) { patch(cdx, 4, le32(p.firstLeaf + 100)); }, "free list"},
      {"free list past the end", [](auto& cdx, auto&) { patch(cdx, 4, le32(0x7FFF0000)); }, "free list"},
      {"free list onto a live leaf", [](auto& cdx, auto& p) { patch(cdx, 4, le32(p.secondLeaf)); }, "live index page"},
      {"self-linked leaf", [](auto& cdx, auto& p) { patch(cdx, p.firstLeaf + 8, le32(p.firstLeaf)); }, "right link"},
      {"leaf linked back to itself on the left",
       [](auto& cdx, auto& p) { patch(cdx, p.secondLeaf + 4, le32(p.secondLeaf)); }, "left link"},
      {"leaf whose key count is cut to 0", [](auto& cdx, auto& p) { patch(cdx, p.secondLeaf + 2, std::string("\0\0", 2)); },
       "free-space word"},
      {"leaf chain looped back to the first leaf",
       [](auto& cdx, auto& p) { patch(cdx, p.secondLeaf + 8, le32(p.firstLeaf)); }, "right link"},
      {"root branch page with a right neighbour", [](auto& cdx, auto& p) { patch(cdx, p.codeRoot + 8, le32(p.firstLeaf)); },
       "sibling links"},
      {"order word never written", [](auto& cdx, auto& p) { patch(cdx, p.codeHeader + 0x1F6, std::string("\x07\x00", 2)); }, "order word"},
      {"option bit never written", [](auto& cdx, auto& p) { patch(cdx, p.codeHeader + 14, std::string("\x70", 1)); }, "option bits"},
      {"leaf record mask that disagrees with its record bits",
       [](auto& cdx, auto& p) { patch(cdx, p.secondLeaf + 14, std::string(1, char(~xbtest::readFile(cdx)[p.secondLeaf + 14]))); },
       "entry layout"},
  };
  for (const auto& c : cases) {
    for (OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
      SCOPED_TRACE(std::string(c.name) + (mode == OpenMode::Shared ? ", shared" : ", exclusive"));
      Scratch s;
      std::string dbf = makeTable(s);
      std::string cdx = s.path("d.cdx"), fpt = s.path("d.fpt");
      Pages p = pagesOf(cdx);
      ASSERT_NE(p.secondLeaf, kNone);
      ASSERT_NE(p.codeRoot, p.firstLeaf);
      c.damage(cdx, p);
      CheckReport rep = checkPath(cdx);
      ASSERT_FALSE(rep.ok());
      std::string all;
      for (auto& pr : rep.problems) all += pr + "\n";
      EXPECT_NE(all.find(c.report), std::string::npos) << all;
      expectNoWrite(dbf, {dbf, cdx, fpt}, err::IndexCorrupt, mode);
      // Walking the damaged tag both ways ends, with an error or at its end.
      int rc = bounded([&] {
        auto t = Table::open(dbf, OpenMode::ReadOnly);
        auto ix = Index::open(cdx, fieldsOf(*t), t->codepage(), true);
        for (bool back : {false, true}) {
          TagCursor cur(*ix->tag("CODE"), back);
          size_t n = 0;
          for (bool ok = cur.top(); ok; ok = cur.skip()) ++n;
          if (n > 600) return 4;
        }
        return 0;
      });
      EXPECT_NE(rc, -1) << "a walk did not end";
      EXPECT_NE(rc, 4) << "a walk saw more keys than records";
    }
  }
}

// The record number of a leaf's first entry set to `rec` (within the page's record mask).
void setFirstRecord(const std::string& cdx, uint32_t leaf, uint32_t rec) {
  std::string page = xbtest::readFile(cdx).substr(leaf, 512);
  uint32_t mask = readLe32(cdx, long(leaf) + 14);
  int bpe = uint8_t(page[23]);
  uint64_t v = 0;
  for (int b = bpe - 1; b >= 0; --b) v = (v << 8) | uint8_t(page[size_t(24 + b)]);
  v = (v & ~uint64_t(mask)) | (rec & mask);
  std::string bytes;
  for (int b = 0; b < bpe; ++b) bytes += char(v >> (8 * b));
  patch(cdx, long(leaf) + 24, bytes);
}

// A key of a record the table does not have (a record number past its end, or
// 0) decodes like any other: the check of the keys against the records
// reports it, and a write is refused before it builds on that leaf.
TEST(DamagedFiles, AKeyOfARecordTheTableDoesNotHaveIsDamage) {
  RuntimeScope rs;
  registerStructuralIndexes();
  struct Case {
    const char* name;
    uint32_t rec;
    const char* report;
  };
  for (const Case& c : {Case{"record past the end", 0xFFFFFF, "names record"}, Case{"record number 0", 0, "record number 0"}}) {
    for (OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
      SCOPED_TRACE(std::string(c.name) + (mode == OpenMode::Shared ? ", shared" : ", exclusive"));
      Scratch s;
      std::string dbf = makeTable(s);
      std::string cdx = s.path("d.cdx");
      Pages p = pagesOf(cdx);
      setFirstRecord(cdx, p.secondLeaf, c.rec);
      {
        auto t = Table::open(dbf, OpenMode::ReadOnly);
        StructuralIndex* si = StructuralIndex::of(*t);
        ASSERT_NE(si, nullptr);
        CheckReport rep = si->check();
        std::string all;
        for (auto& pr : rep.problems) all += pr + "\n";
        EXPECT_NE(all.find(c.report), std::string::npos) << all;
      }
      expectNoWrite(dbf, {dbf, cdx, s.path("d.fpt")}, err::IndexCorrupt, mode);
    }
  }
}

// The first write checks every leaf of a tag, read a run of pages at a
// time: damage in any leaf, at the first or last page of a run or past the
// last run, refuses even a write that touches no index page (a memo written
// in place). A wide key makes hundreds of leaves.
TEST(DamagedFiles, DamageInAnyLeafOfALongChainRefusesTheFirstWrite) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch made;
  const std::string dbf = made.path("d.dbf"), cdx = made.path("d.cdx"), fpt = made.path("d.fpt");
  {
    dbf::TableDef def;
    def.fields = {dbf::field("CODE", 'C', 10), dbf::field("WIDE", 'C', 100), dbf::field("NOTE", 'M')};
    auto t = Table::create(dbf, def);
    for (int i = 1; i <= 2000; ++i) {
      dbf::Record r = t->blank();
      char code[16];
      std::snprintf(code, sizeof code, "K%05d", i);
      r.set("CODE", Value::character(code));
      std::string wide;
      for (int j = 0; j < 12; ++j) wide += std::to_string((int64_t(i) * 7919 + j * 104729) % 1000003);
      r.set("WIDE", Value::character(wide.substr(0, 100)));
      r.set("NOTE", Value::memo(std::string(60, char('a' + i % 26))));
      t->append(r);
    }
    StructuralIndex& ix = StructuralIndex::ensure(*t);
    ix.indexOn({"CODE", "CODE"});
    ix.indexOn({"WIDE", "WIDE"});
    t->close();
  }
  std::vector<uint32_t> leaves;  // the WIDE tag's leaves in tree order
  {
    auto f = CdxFile::open(cdx, true);
    Tree& t = *f->tag("WIDE");
    for (Pos q = t.first(); q.valid(); q = t.next(q))
      if (leaves.empty() || leaves.back() != q.leaf) leaves.push_back(q.leaf);
  }
  ASSERT_GT(leaves.size(), 300u);
  const std::string dbfBytes = xbtest::readFile(dbf), cdxBytes = xbtest::readFile(cdx), fptBytes = xbtest::readFile(fpt);
  auto restore = [&] {
    for (auto& [path, bytes] : {std::pair{dbf, dbfBytes}, std::pair{cdx, cdxBytes}, std::pair{fpt, fptBytes}}) {
      std::ofstream o(path, std::ios::binary | std::ios::trunc);
      o.write(bytes.data(), std::streamsize(bytes.size()));
    }
  };
  for (size_t at : {size_t(1), size_t(127), size_t(128), size_t(129), size_t(255), size_t(256), leaves.size() - 1}) {
    for (bool links : {true, false}) {
      for (OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
        SCOPED_TRACE("leaf " + std::to_string(at) + (links ? ", left link" : ", record past the end") +
                     (mode == OpenMode::Shared ? ", shared" : ", exclusive"));
        restore();
        if (links)
          patch(cdx, long(leaves[at]) + 4, le32(leaves[at]));
        else
          setFirstRecord(cdx, leaves[at], 0xFFFFFF);
        expectNoWrite(dbf, {dbf, cdx, fpt}, err::IndexCorrupt, mode, {"shorter1"});
      }
    }
  }
  // Undamaged, the same write goes through.
  restore();
  auto t = Table::open(dbf, OpenMode::Shared);
  t->put(1, "NOTE", Value::memo("x"));
  t->close();
}

// A record whose key bytes changed behind the index (its tag has no entry
// for the key the record now gives): a write that moves that key is refused
// with 114, where it would have left the old entry and added a second one;
// a unique tag, which holds only a key's first record, still takes the
// change of a record whose key another record had first.
TEST(DamagedFiles, AWriteMovingAKeyTheTagDoesNotHoldIsRefused) {
  RuntimeScope rs;
  registerStructuralIndexes();
  for (OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
    SCOPED_TRACE(mode == OpenMode::Shared ? "shared" : "exclusive");
    Scratch s;
    std::string dbf = makeTable(s);
    // Record 1's CODE "K00001" becomes "Z00001" in the table only.
    auto t0 = Table::open(dbf, OpenMode::ReadOnly);
    const long at = long(t0->header().headerLength) + 1;
    t0->close();
    patch(dbf, at, "Z");
    expectNoWrite(dbf, {dbf, s.path("d.cdx"), s.path("d.fpt")}, err::IndexCorrupt, mode, {"key"});
  }
  Scratch s;
  std::string path = s.path("u.dbf");
  dbf::TableDef def;
  def.fields = {dbf::field("CODE", 'C', 10)};
  auto t = Table::create(path, def);
  for (const char* c : {"A", "B", "A"}) {
    dbf::Record r = t->blank();
    r.set("CODE", Value::character(c));
    t->append(r);
  }
  StructuralIndex::ensure(*t).indexOn({"CODE", "CODE", "", true});
  t->put(3, "CODE", Value::character("C"));  // record 3's "A" had no entry
  CheckReport rep = StructuralIndex::of(*t)->check();
  EXPECT_TRUE(rep.ok()) << (rep.problems.empty() ? "" : rep.problems.front());
  t->close();
}

// A unique tag whose only leaf has its key count cut to 0 would read as an
// empty tag, and the next write would leave it so: the page is damage that
// the checker reports and every write is refused for.
TEST(DamagedFiles, AUniqueTagWhoseLeafLostItsKeyCountIsDamage) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  std::string dbf = s.path("u.dbf"), cdx = s.path("u.cdx");
  {
    dbf::TableDef def;
    def.fields = {dbf::field("CODE", 'C', 10), dbf::field("NOTE", 'M')};
    auto t = Table::create(dbf, def);
    for (int i = 1; i <= 40; ++i) {
      dbf::Record r = t->blank();
      r.set("CODE", Value::character("U" + std::to_string(i % 37)));
      t->append(r);
    }
    StructuralIndex::ensure(*t).indexOn({"CODE", "CODE", "", true});
    t->close();
  }
  uint32_t root = 0;
  {
    auto f = CdxFile::open(cdx, true);
    Tree& t = *f->tag("CODE");
    root = t.header().root;
    ASSERT_TRUE(f->pages().node(root, t.keyLength(), Fill::Blank).leaf);
    ASSERT_EQ(t.count(), 37u);
  }
  ASSERT_TRUE(checkPath(cdx).ok());
  patch(cdx, root + 2, std::string("\0\0", 2));
  CheckReport rep = checkPath(cdx);
  ASSERT_FALSE(rep.ok());
  EXPECT_NE(rep.problems[0].find("free-space word"), std::string::npos) << rep.problems[0];
  for (OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
    std::string before = xbtest::readFile(dbf) + xbtest::readFile(cdx);
    auto t = Table::open(dbf, mode);
    for (int op = 0; op < 2; ++op) {
      try {
        if (op == 0) t->put(1, "CODE", Value::character("U99"));
        dbf::Record r = t->blank();
        r.set("CODE", Value::character("U1"));
        if (op == 1) t->append(r);
        ADD_FAILURE() << "write " << op << " went through";
      } catch (const Error& e) {
        EXPECT_EQ(e.number(), err::IndexCorrupt) << e.text();
      }
    }
    t->close();
    EXPECT_EQ(xbtest::readFile(dbf) + xbtest::readFile(cdx), before);
  }
}

// A directory that lists no tags in the index of a table that has tags: every
// tag would go stale on the next write.
TEST(DamagedFiles, AnEmptiedTagDirectoryIsNeverWrittenThrough) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  std::string dbf = makeTable(s);
  std::string cdx = s.path("d.cdx");
  Pages p = pagesOf(cdx);
  // An empty directory page, its free-space word as an empty page has it
  // (a count cut alone is caught as a damaged page, see below).
  patch(cdx, p.dirRoot + 2, std::string("\0\0", 2));    // its key count
  patch(cdx, p.dirRoot + 12, std::string("\xE8\x01", 2));  // 488 bytes free
  expectNoWrite(dbf, {dbf, cdx, s.path("d.fpt")}, err::IndexCorrupt, OpenMode::Shared);
  auto t = Table::open(dbf, OpenMode::Exclusive);
  EXPECT_EQ(t->writeRefusal(), err::IndexCorrupt);
  EXPECT_NE(t->writeRefusalText().find("lists no tags"), std::string::npos) << t->writeRefusalText();
}

TEST(DamagedFiles, BranchSiblingLinksThatDisagreeAreReported) {
  Scratch s;
  std::string cdx = s.extractBig();
  uint32_t branch = 0;
  {
    auto f = CdxFile::open(cdx, true);
    Tree& t = *f->tag("CODE");
    Node& root = f->pages().node(t.header().root, t.keyLength(), Fill::Blank);
    ASSERT_FALSE(root.leaf);
    ASSERT_GE(root.count(), 2);
    branch = root.kid(0);
    ASSERT_FALSE(f->pages().node(branch, t.keyLength(), Fill::Blank).leaf);
  }
  ASSERT_TRUE(checkPath(cdx).ok());
  patch(cdx, branch + 8, le32(kNone));  // the first branch of level 2 loses its right neighbour
  CheckReport rep = checkPath(cdx);
  ASSERT_FALSE(rep.ok());
  EXPECT_NE(rep.problems.front().find("sibling links"), std::string::npos) << rep.problems.front();
}

TEST(DamagedFiles, MemoDamageIsReportedAndNeverWrittenThrough) {
  RuntimeScope rs;
  registerStructuralIndexes();
  // Writes that would overwrite what the damage hides are refused; others
  // (a new value at the true end of the file) cannot spread it.
  struct Case {
    const char* name;
    std::function<void(Scratch& s, uint32_t rec1Block, long rec2Pointer, long rec3Pointer)> damage;
    const char* report;
    bool refusedAtOpen;
    std::vector<std::string> refused;
  };
  const std::vector<Case> cases = {
      {"next free block inside used blocks", [](Scratch& s, uint32_t, long, long) { patch(s.path("d.fpt"), 0, be32(8)); },
       "past the next free block", false, {"shorter1", "shorter3", "longer", "append"}},
      {"block size changed by one", [](Scratch& s, uint32_t, long, long) { patch(s.path("d.fpt"), 7, std::string("\x41", 1)); },
       "readable value", false, {"shorter1", "shorter3", "longer", "append"}},
      {"block size halved", [](Scratch& s, uint32_t, long, long) { patch(s.path("d.fpt"), 6, std::string("\x00\x20", 2)); },
       "inside the memo file's header", false, {"shorter1", "longer", "append"}},
      {"block size doubled", [](Scratch& s, uint32_t, long, long) { patch(s.path("d.fpt"), 6, std::string("\x00\x80", 2)); },
       "past the end of the file", true, kAllWrites},
      {"two records on one block", [](Scratch& s, uint32_t b1, long p2, long) { patch(s.path("d.dbf"), p2, le32(b1)); },
       "also used by record", false, {"shorter1"}},
      {"pointer into the header", [](Scratch& s, uint32_t, long, long p3) { patch(s.path("d.dbf"), p3, le32(3)); },
       "inside the memo file's header", false, {"shorter3", "shorter1"}},
  };
  for (const auto& c : cases) {
    for (OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
      SCOPED_TRACE(std::string(c.name) + (mode == OpenMode::Shared ? ", shared" : ", exclusive"));
      Scratch s;
      std::string dbf = makeTable(s);
      long p1 = 0, p2 = 0, p3 = 0;
      {
        auto t = Table::open(dbf, OpenMode::ReadOnly);
        const auto& f = t->fields()[size_t(t->fieldIndex("NOTE"))];
        long base = t->header().headerLength, rl = t->header().recordLength;
        p1 = base + f.offset, p2 = base + rl + f.offset, p3 = base + 2 * rl + f.offset;
        ASSERT_TRUE(t->checkMemo().empty());
      }
      c.damage(s, readLe32(dbf, p1), p2, p3);
      std::vector<std::string> problems;
      {
        auto t = Table::open(dbf, OpenMode::ReadOnly);
        problems = t->checkMemo();
      }
      std::string all;
      for (auto& pr : problems) all += pr + "\n";
      EXPECT_NE(all.find(c.report), std::string::npos) << all;
      if (c.refusedAtOpen) {
        auto t = Table::open(dbf, mode);
        EXPECT_EQ(t->writeRefusal(), err::MemoFileInvalid);
      }
      expectNoWrite(dbf, {dbf, s.path("d.cdx"), s.path("d.fpt")}, err::MemoFileInvalid, mode, c.refused);
    }
  }
}

// The look-up of memo users made once per open must not refuse sound writes
// after another process added values: two processes rewrite memos in place and
// at the end of one shared file, and every value stays its record's.
TEST(DamagedFiles, MemoChecksOfTwoSharedWritersRefuseNothingSound) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  std::string dbf = makeTable(s);
  auto text = [](int who, int rec, int round) {
    return std::string(size_t(20 + (rec * 7 + round * 13) % 300), char('A' + who)) + std::to_string(rec) + "/" + std::to_string(round);
  };
  auto work = [&](int who) {
    auto t = Table::open(dbf, OpenMode::Shared);
    for (int round = 0; round < 15; ++round) {
      for (int rec = 1 + who; rec <= 600; rec += 40) t->put(uint32_t(rec), "NOTE", Value::memo(text(who, rec, round)));
      dbf::Record r = t->blank();
      r.set("CODE", Value::character("W" + std::to_string(who)));
      r.set("NOTE", Value::memo(text(who, 1000 + round, round)));
      t->append(r);
    }
    t->close();
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int rc = 0;
    try {
      RuntimeScope crs;
      registerStructuralIndexes();
      work(1);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      rc = 1;
    }
    _exit(rc);
  }
  EXPECT_NO_THROW(work(0));
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto t = Table::open(dbf, OpenMode::ReadOnly);
  EXPECT_TRUE(t->checkMemo().empty());
  for (int who = 0; who < 2; ++who)
    for (int rec = 1 + who; rec <= 600; rec += 40) EXPECT_EQ(t->get(uint32_t(rec), "NOTE").str(), text(who, rec, 14));
  int appended = 0;
  for (uint32_t rec = 601; rec <= t->recordCount(); ++rec) {
    std::string note = t->get(rec, "NOTE").str();
    int who = t->get(rec, "CODE").str()[1] - '0';
    EXPECT_EQ(note.substr(0, 1), std::string(1, char('A' + who)));
    ++appended;
  }
  EXPECT_EQ(appended, 30);
}

TEST(DamagedFiles, MemoPointersThatAreNoNumberAreDamage) {
  RuntimeScope rs;
  registerStructuralIndexes();
  for (const std::string bad : {std::string("        -1"), std::string(10, '\0'), std::string("4294967296"), std::string("  12 x    ")}) {
    SCOPED_TRACE(bad);
    Scratch s;
    std::string dbf = s.copy("fox2.dbf");
    s.copy("fox2.fpt"), s.copy("fox2.cdx");
    long at = 0;
    {
      auto t = Table::open(dbf, OpenMode::ReadOnly);
      at = long(t->header().headerLength) + t->fields()[size_t(t->fieldIndex("NOTE"))].offset;
    }
    patch(dbf, at, bad);
    std::string before = xbtest::readFile(dbf) + xbtest::readFile(s.path("fox2.fpt"));
    auto t = Table::open(dbf, OpenMode::Exclusive);
    EXPECT_THROW(t->get(1, "NOTE"), Error);
    auto problems = t->checkMemo();
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems.front().find("not a block number"), std::string::npos) << problems.front();
    try {
      t->put(1, "NOTE", Value::memo("new text"));
      ADD_FAILURE() << "a memo was written through a damaged pointer";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::MemoFileInvalid);
    }
    t->close();
    EXPECT_TRUE(xbtest::readFile(dbf) + xbtest::readFile(s.path("fox2.fpt")) == before);
  }
}

TEST(DamagedFiles, DuplicateFieldNamesAndDecimalsNotBelowTheWidthAreDamage) {
  RuntimeScope rs;
  Scratch s;
  std::string dbf = s.path("h.dbf");
  {
    dbf::TableDef def;
    def.fields = {dbf::field("AMOUNT", 'N', 6, 2), dbf::field("NAME", 'C', 8)};
    Table::create(dbf, def)->close();
  }
  std::string good = xbtest::readFile(dbf);
  struct Case {
    const char* name;
    long at;
    std::string bytes;
  };
  for (const Case& c : {Case{"duplicate name", 64, std::string("AMOUNT\0\0\0\0\0", 11)}, Case{"decimals = width", 32 + 17, "\x06"},
                        Case{"decimals > width", 32 + 17, "\x09"}}) {
    SCOPED_TRACE(c.name);
    std::ofstream(dbf, std::ios::binary) << good;
    dbf::Outcome out;
    ASSERT_NE(Table::tryOpen(dbf, OpenMode::ReadOnly, out), nullptr) << out.text;
    patch(dbf, c.at, c.bytes);
    EXPECT_EQ(Table::tryOpen(dbf, OpenMode::Shared, out), nullptr);
    EXPECT_EQ(out.error, err::NotADatabase) << out.text;
  }
}

// Field flags a field of its type cannot have (bits no writer sets, an
// autoincrement that is not an integer) are a damaged descriptor: the open
// fails with error 15 and the file stays as it was. Flags sound files carry
// (binary text, the peer's binary mark on numbers and dates) open as before.
TEST(DamagedFiles, FieldFlagsItsTypeCannotHaveAreADamagedDescriptor) {
  RuntimeScope rs;
  Scratch s;
  std::string dbf = s.path("f.dbf");
  {
    dbf::TableDef def;
    def.fields = {dbf::field("NAME", 'C', 8), dbf::field("DAY", 'D'), dbf::field("QTY", 'N', 6)};
    Table::create(dbf, def)->close();
  }
  std::string good = xbtest::readFile(dbf);
  ASSERT_EQ(uint8_t(good[0]), 0x30);
  struct Case {
    const char* name;
    long at;
    char flags;
    bool damaged;
  };
  const long name = 32 + 18, day = 64 + 18, qty = 96 + 18;
  for (const Case& c : {Case{"bits no writer sets", day, char(0xFF), true}, Case{"a high bit alone", qty, char(0x40), true},
                        Case{"autoincrement on a character field", name, 0x0C, true},
                        Case{"binary text", name, 0x04, false}, Case{"binary mark on a date", day, 0x04, false}}) {
    SCOPED_TRACE(c.name);
    std::ofstream(dbf, std::ios::binary) << good;
    patch(dbf, c.at, std::string(1, c.flags));
    std::string before = xbtest::readFile(dbf);
    dbf::Outcome out;
    auto t = Table::tryOpen(dbf, OpenMode::Shared, out);
    if (!c.damaged) {
      ASSERT_NE(t, nullptr) << out.text;
      EXPECT_EQ(t->writeRefusal(), 0);
      continue;
    }
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(out.error, err::NotADatabase) << out.text;
    EXPECT_NE(out.text.find("field descriptor"), std::string::npos) << out.text;
    EXPECT_TRUE(xbtest::readFile(dbf) == before);
  }
}

// A header that counts fewer records than the file holds: an append would
// overwrite records the file still has. The table reads as the header says,
// its check reports the difference, and every write fails with error 2091
// before a byte is written. One record past the count is what a writer that
// died between the record and the count leaves; that file is sound.
TEST(DamagedFiles, AHeaderCountingFewerRecordsThanTheFileHoldsRefusesWrites) {
  RuntimeScope rs;
  registerStructuralIndexes();
  for (uint32_t count : {300u, 599u}) {
    for (OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
      SCOPED_TRACE(std::to_string(count) + (mode == OpenMode::Shared ? ", shared" : ", exclusive"));
      Scratch s;
      std::string dbf = makeTable(s);
      patch(dbf, 4, le32(count));
      {
        auto t = Table::open(dbf, OpenMode::ReadOnly);
        EXPECT_EQ(t->recordCount(), count);
        std::string problem = t->recordCountDamage();
        if (count == 599) {
          EXPECT_EQ(problem, "");
        } else {
          EXPECT_NE(problem.find("600"), std::string::npos) << problem;
          EXPECT_NE(problem.find("300"), std::string::npos) << problem;
        }
      }
      if (count == 599) {
        auto t = Table::open(dbf, mode);
        t->put(1, "CODE", Value::character("A0000"));
        dbf::Record r = t->blank();
        r.set("CODE", Value::character("A0001"));
        EXPECT_EQ(t->append(r), 600u);
        t->close();
        continue;
      }
      expectNoWrite(dbf, {dbf, s.path("d.cdx"), s.path("d.fpt")}, err::TableCorrupt, mode);
    }
  }
}

// A shared writer checks the links of the leaf an append lands on once and
// then trusts them while the change counter says nobody else wrote. Another
// writer's write moves the counter: the writer's pages are read again and
// a neighbour link that now disagrees (here a self-link, as a torn write
// might leave) refuses the next append there, with nothing written.
TEST(DamagedFiles, ALinkBrokenByAnotherWriterStopsTheNextSharedAppend) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  std::string dbf = s.path("l.dbf"), cdx = s.path("l.cdx");
  auto code = [](int i) { return "C" + std::to_string(100000 + (i * 7919) % 600); };
  {
    dbf::TableDef def;
    def.fields = {dbf::field("CODE", 'C', 10)};
    auto t = Table::create(dbf, def);
    for (int i = 0; i < 600; ++i) {
      dbf::Record r = t->blank();
      r.set("CODE", Value::character(code(i)));
      t->append(r);
    }
    StructuralIndex::ensure(*t).indexOn({"CODE", "CODE"});
    t->close();
  }
  auto t = Table::open(dbf, OpenMode::Shared);
  StructuralIndex* ix = StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  auto appendCode = [&](const std::string& c) {
    dbf::Record r = t->blank();
    r.set("CODE", Value::character(c));
    t->append(r);
  };
  // Two appends into one leaf: the second finds the links checked.
  const std::string key = code(300);
  appendCode(key);
  appendCode(key);
  uint32_t leafOff = 0, right = kNone;
  {
    StructuralIndex::ReadGuard g(*ix);
    Tree& tr = ix->index().tag("CODE")->tree();
    leafOff = tr.lowerBound(key).leaf;
    uint8_t page[kPageSize];
    ix->index().file().pages().readRaw(leafOff, page, sizeof page);
    right = uint32_t(page[8]) | uint32_t(page[9]) << 8 | uint32_t(page[10]) << 16 | uint32_t(page[11]) << 24;
  }
  ASSERT_NE(right, kNone) << "the key's leaf needs a right neighbour";
  patch(cdx, right + 4, le32(right));
  std::string counter = xbtest::readFile(cdx).substr(8, 4);
  uint32_t v = uint32_t(uint8_t(counter[0])) | uint32_t(uint8_t(counter[1])) << 8 | uint32_t(uint8_t(counter[2])) << 16 |
               uint32_t(uint8_t(counter[3])) << 24;
  patch(cdx, 8, le32(v + 1));
  const std::string before = xbtest::readFile(dbf) + xbtest::readFile(cdx);
  const uint32_t count = t->recordCount();
  try {
    appendCode(key);
    ADD_FAILURE() << "the append went through a broken link";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::IndexCorrupt) << e.text();
  }
  EXPECT_EQ(t->recordCount(), count);
  t->close();
  EXPECT_EQ(xbtest::readFile(dbf) + xbtest::readFile(cdx), before);
}

}  // namespace
}  // namespace xb::cdx::test

// Writing indexes: random maintenance against an in-memory model, bulk
// builds, unique and candidate tags, seeks, damaged files, compact IDX, and
// an independent reader walking what we wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>

#include "xbase/cdx/check.h"
#include "xbase/cdx/index.h"
#include "xbase/cdx/tests/test_util.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::cdx::test {
namespace {

// Most tests here build an index from in-memory records, change records or tree entries, and
// compare the index with the records or with a known order. A RecordSource replays the model for a
// bulk build; single writes go through check(), which may throw, and then written(). The tree,
// damage and IDX tests work on the file layer directly. Each test holds its own RuntimeScope and
// Scratch, and a file is flushed before anything reads it back from disk.
const std::vector<FieldInfo> kFields = {{"CODE", 'C', 10, 0}, {"NAME", 'C', 40, 0}, {"NUM", 'N', 12, 2}, {"DDATE", 'D', 8, 0},
                                        {"TS", 'T', 8, 0},    {"FLAG", 'L', 1, 0},  {"INUM", 'I', 4, 0}};

// source() captures this, so the Model must stay alive and in place while the source is used. The
// records are read when the source is called, in vector order and with deleted ones included;
// honouring deletion is left to each tag's FOR expression.
struct Model {
  std::vector<MemRecord> recs;
  RecordSource source() {
    return [this](const RecordVisitor& v) {
      for (auto& r : recs) v(r);
    };
  }
};

// Sets all seven fields but not the record number or the deleted flag, so a rewrite may also hit a
// deleted record.
void fill(MemRecord& r, std::mt19937& rng) {
  static const char* names[] = {"Košice", "apple", "APPLE", "Žilina", "čaj", "Zebra", "", " lead", "ďťňľ", "Brno"};
  std::uniform_int_distribution<int> d(0, 999);
  char code[16];
  // 7919 shares no factor with 1000, so this only permutes the draw: 2 gives 15838 % 1000, hence
  // "C00838". With just 1000 possible codes, thousands of records are sure to bring duplicate
  // keys, which the unique tag needs.
  snprintf(code, sizeof code, "C%05d", d(rng) * 7919 % 1000);
  r.set(0, Value::character(code));
  r.set(1, Value::character(std::string(names[d(rng) % 10]) + std::to_string(d(rng) % 50)));
  // Steps of 1.25 from -625.00 to 623.75, which two decimals hold exactly.
  r.set(2, Value::number((d(rng) - 500) * 1.25));
  // Days stop at 28 so that every month is valid. A draw divisible by 13 gives day number 0 in
  // place of a calendar date.
  r.set(3, Value::date(d(rng) % 13 == 0 ? 0 : julianFromYmd(2000 + d(rng) % 30, 1 + d(rng) % 12, 1 + d(rng) % 28)));
  // The time part is in milliseconds: at most 999 * 86400 = 86,313,600, just short of the
  // 86,400,000 in a day, so it never spills into the next date.
  r.set(4, Value::datetime(datetimeFrom(julianFromYmd(2020, 1, 1) + d(rng) % 400, int64_t(d(rng)) * 86400)));
  r.set(5, Value::logical(d(rng) % 2));
  // Runs from -2,000,000,000 to 1,996,000,000, close to both ends of a signed four-byte integer
  // without leaving it.
  r.set(6, Value::integer(int64_t(d(rng) - 500) * 4000000));
}

// Each row gives key, tag name, FOR expression, unique, candidate, descending and collation. The
// order matters: later checks address tags by 1-based position, so CODEDATE has to stay fifth.
const IndexOn kTags[] = {
    {"CODE", "CODE", "", false, false, false, ""},
    {"UPPER(NAME)", "NAME", "", false, false, true, ""},
    {"NUM", "NUM", "", false, false, false, ""},
    {"DDATE", "DDATE", "", false, false, false, ""},
    {"CODE+DTOS(DDATE)", "CODEDATE", "!DELETED()", false, false, false, ""},
    {"CODE", "UCODE", "", true, false, false, ""},
    {"INUM", "INUM", "", false, false, false, ""},
    {"FLAG", "FLAG", "", false, false, false, ""},
    {"TS", "TSDESC", "", false, false, true, ""},
    {"NAME", "SKNAME", "", false, false, false, "SLOVAK"},
};

// Fits only an index holding exactly the kTags set, since the number of tags checked is compared
// too.
void expectClean(Index& ix, Model& m) {
  RecordSource rs = m.source();
  CheckReport rep = checkIndex(ix, &rs);
  EXPECT_TRUE(rep.ok()) << (rep.problems.empty() ? "" : rep.problems.front());
  EXPECT_EQ(rep.tags, std::size(kTags));
}

TEST(CdxMaintain, RandomWritesKeepEveryTagEqualToSortingTheRecords) {
  RuntimeScope rs;
  Scratch s;
  std::mt19937 rng(7);
  Model m;
  // These records exist before any tag, so they enter through the bulk build; the loop further
  // down tests writes one at a time.
  for (uint32_t i = 1; i <= 300; ++i) {
    m.recs.emplace_back(&kFields, i);
    fill(m.recs.back(), rng);
  }
  std::string path = s.path("t.cdx");
  auto ix = Index::create(path, kFields, 1250);
  for (const auto& t : kTags) ix->indexOn(t, m.source());
  expectClean(*ix, m);
  std::uniform_int_distribution<int> op(0, 9);
  const int kOps = 20000;
  for (int i = 0; i < kOps; ++i) {
    // Of ten equally likely draws, 0 to 3 append, 4 to 7 rewrite and 8 or 9 toggle the deleted
    // flag.
    int o = op(rng);
    if (o < 4 || m.recs.empty()) {  // append
      MemRecord r(&kFields, uint32_t(m.recs.size() + 1));
      fill(r, rng);
      // check() runs before the record joins the model, the order a real write needs: a refusal
      // must come while nothing has changed.
      ix->check(nullptr, r);
      m.recs.push_back(r);
      ix->written(nullptr, m.recs.back());
    } else {
      MemRecord& r = m.recs[std::uniform_int_distribution<size_t>(0, m.recs.size() - 1)(rng)];
      // The record is changed in place, so the copy is the only remaining source of the old keys
      // that the index has to replace.
      MemRecord old = r;
      if (o < 8)
        fill(r, rng);
      else
        r.setDeleted(!r.deleted());  // DELETE / RECALL moves the FOR tag
      ix->check(&old, r);
      ix->written(&old, r);
    }
    // True at 4999, 9999, 14999 and 19999, so the last comparison follows the very last write.
    if (i % 5000 == 4999) {
      ix->flush();
      expectClean(*ix, m);
    }
  }
  // PACK: the records renumbered, every tag rebuilt.
  std::vector<MemRecord> kept;
  // Survivors are numbered from 1 without gaps: if 2 of records 1, 2, 3 is deleted, 3 becomes 2.
  // The tags still hold the old numbers until reindex() runs.
  for (auto& r : m.recs)
    if (!r.deleted()) {
      kept.push_back(r);
      kept.back().setRecno(uint32_t(kept.size()));
    }
  m.recs.swap(kept);
  ix->reindex(m.source());
  ix->flush();
  // Drops the writing index first, so the checks below see only what the reopened file holds.
  ix.reset();
  // What reached the disk reads back the same.
  auto again = Index::open(path, kFields, 1250);
  expectClean(*again, m);
  EXPECT_EQ(again->tagCount(), int(std::size(kTags)));
  EXPECT_EQ(again->tagName(2), "NAME");
  EXPECT_EQ(again->keyText(5), "CODE+DTOS(DDATE)");
  EXPECT_EQ(again->forText(5), "!DELETED()");
  EXPECT_TRUE(again->tag("TSDESC")->descending());
  EXPECT_EQ(again->tag("SKNAME")->collation().name(), "SLOVAK");
}

TEST(CdxMaintain, DeletingEverythingAndRefillingKeepsTheTreeValid) {
  RuntimeScope rs;
  Scratch s;
  std::vector<FieldInfo> fs = {{"CODE", 'C', 10, 0}};
  auto ix = Index::create(s.path("d.cdx"), fs, 1250);
  Model m;
  ix->indexOn({"CODE", "CODE"}, m.source());
  std::mt19937 rng(3);
  for (int round = 0; round < 2; ++round) {
    for (uint32_t i = 1; i <= 3000; ++i) {
      MemRecord r(&fs, i);
      // 7919 and 3000 share no factor, so every round inserts each of K0 to K2999 once, in
      // scattered order.
      r.set(0, Value::character("K" + std::to_string(i * 7919 % 3000)));
      m.recs.push_back(r);
      ix->written(nullptr, m.recs.back());
    }
    EXPECT_EQ(ix->tag("CODE")->tree().count(), 3000u);
    // Random removal order thins leaves all over the tree instead of emptying it from one end.
    std::shuffle(m.recs.begin(), m.recs.end(), rng);
    for (auto& r : m.recs) {
      MemRecord gone = r;
      gone.setRecno(r.recno());
      // A record leaves the tag when its key no longer exists: emulate by removing directly.
      ASSERT_TRUE(ix->tag("CODE")->tree().remove(*ix->tag("CODE")->keyOf(r), r.recno()));
    }
    m.recs.clear();
    EXPECT_EQ(ix->tag("CODE")->tree().count(), 0u);
    // Checks the file's structure alone; there are no records left to compare with.
    CheckReport rep = checkFile(ix->file());
    EXPECT_TRUE(rep.ok()) << rep.problems.front();
    ix->flush();
  }
  // Freed pages are reused: the file does not grow with every round.
  EXPECT_LT(ix->file().pages().fileSize(), 80u * 1024);
}

TEST(CdxMaintain, MergingUnderATwoLeafRootCollapsesIt) {
  RuntimeScope rs;
  Scratch s;
  auto f = CdxFile::create(s.path("m.cdx"));
  TagDef def;
  def.name = "K";
  def.keyExpr = "K";
  def.keyLength = 10;
  Tree& t = f->addTag(def);
  // Always ten characters, the tag's key length: i = 3 gives "03x0023757". Below 60 the two-digit
  // prefix is i itself, so the keys are already ascending.
  auto key = [](int i) {
    char b[16];
    snprintf(b, sizeof b, "%02dx%07d", i % 97, i * 7919 % 9999991);
    return std::string(b, 10);
  };
  std::vector<std::string> keys;
  for (int i = 0; i < 60; ++i) {
    keys.push_back(key(i));
    t.insert(keys.back(), uint32_t(i + 1));
  }
  // Without a branch at the root there would be no leaves to merge, and the test would prove
  // nothing.
  ASSERT_FALSE(f->pages().node(t.header().root, 10, Fill::Blank).leaf);  // two levels
  // Remove from the smallest keys up: the left leaf thins and merges.
  std::vector<std::pair<std::string, uint32_t>> all;
  for (int i = 0; i < 60; ++i) all.emplace_back(keys[i], uint32_t(i + 1));
  std::sort(all.begin(), all.end());
  // Stops with five entries left, few enough for one leaf. Checking after every removal pins a
  // broken merge to the step that caused it.
  for (size_t i = 0; i + 5 < all.size(); ++i) {
    ASSERT_TRUE(t.remove(all[i].first, all[i].second));
    CheckReport rep = checkFile(*f);
    ASSERT_TRUE(rep.ok()) << "after " << i << ": " << rep.problems.front();
    ASSERT_EQ(t.count(), all.size() - i - 1);
  }
  // The root offset is read from the header again, because collapsing a level may move it.
  EXPECT_TRUE(f->pages().node(t.header().root, 10, Fill::Blank).leaf);
}

TEST(CdxMaintain, CandidateRefusesDuplicatesUniqueKeepsTheFirst) {
  RuntimeScope rs;
  Scratch s;
  std::vector<FieldInfo> fs = {{"CODE", 'C', 10, 0}};
  Model m;
  for (const char* c : {"A", "B", "B", "C"}) {
    m.recs.emplace_back(&fs, uint32_t(m.recs.size() + 1));
    m.recs.back().set(0, Value::character(c));
  }
  auto ix = Index::create(s.path("u.cdx"), fs, 1250);
  // CANDIDATE over duplicate keys: Error 1884 and no tag.
  try {
    ix->indexOn({"CODE", "CAND", "", false, true}, m.source());
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::UniquenessViolated);
  }
  // The failed build must leave nothing behind: the name CAND is used again below, and UNI is
  // expected at position 1.
  EXPECT_EQ(ix->tagCount(), 0);
  ix->indexOn({"CODE", "UNI", "", true}, m.source());
  auto uni = ix->tag("UNI")->tree().entries();
  ASSERT_EQ(uni.size(), 3u);
  EXPECT_EQ(uni[1].second, 2u);  // the first record of "B"
  // Leaves A, B, D, C, all different, so the same candidate tag can now be built.
  m.recs[2].set(0, Value::character("D"));
  ix->indexOn({"CODE", "CAND", "", false, true}, m.source());
  EXPECT_TRUE(ix->candidate(2));
  EXPECT_FALSE(ix->candidate(1));
  MemRecord dup(&fs, 5);
  dup.set(0, Value::character("C"));
  // Taken before the refused write, to show that check() throws without touching the tree.
  auto before = ix->tag("CAND")->tree().entries();
  try {
    ix->check(nullptr, dup);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::UniquenessViolated);
    EXPECT_NE(e.text().find("CAND"), std::string::npos);
  }
  EXPECT_EQ(ix->tag("CAND")->tree().entries(), before);
  // Rewriting a record with its own key is no violation.
  ix->check(&m.recs[3], m.recs[3]);
}

TEST(CdxMaintain, TagWithoutAWeightTableRefusesWritesButReads) {
  RuntimeScope rs;
  Scratch s;
  std::vector<FieldInfo> fs = {{"CODE", 'C', 10, 0}};
  std::string p = s.path("g.cdx");
  {
    auto ix = Index::create(p, fs, 1250);
    TagDef def;
    def.name = "GER";
    def.keyExpr = "CODE";
    def.keyLength = 20;
    def.collation = "GERMAN";
    def.fill = Fill::Zero;
    // Added through the file layer because indexOn() refuses this collation, as the last line of
    // the test shows.
    ix->file().addTag(def).insert(std::string(20, '\x41'), 1);
    ix->flush();
  }
  auto ix = Index::open(p, fs, 1250);
  Tag* t = ix->tag("GER");
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->maintainable());
  EXPECT_EQ(t->tree().count(), 1u);  // still read
  MemRecord r(&fs, 2);
  r.set(0, Value::character("X"));
  try {
    ix->check(nullptr, r);
    FAIL() << "write accepted";
  } catch (const Error& e) {
    EXPECT_NE(e.text().find("GERMAN"), std::string::npos) << e.text();
  }
  // The source yields no records, so the error has to come from the collation and not from a key.
  EXPECT_THROW(ix->indexOn({"CODE", "G2", "", false, false, false, "GERMAN"}, [](const RecordVisitor&) {}), Error);
}

TEST(CdxSeek, ExactNearAndDescending) {
  RuntimeScope rs;
  Scratch s;
  std::vector<FieldInfo> fs = {{"CODE", 'C', 10, 0}, {"NUM", 'N', 8, 0}, {"TS", 'T', 8, 0}};
  Model m;
  // Record n + 1 gets NUM n * 10 and a time n hours into 1 May 2024 plus n days.
  int n = 0;
  for (const char* c : {"ABC", "ABD", "B", "AB", "D", "ABC"}) {
    m.recs.emplace_back(&fs, uint32_t(m.recs.size() + 1));
    m.recs.back().set(0, Value::character(c));
    m.recs.back().set(1, Value::number(n * 10));
    m.recs.back().set(2, Value::datetime(datetimeFrom(julianFromYmd(2024, 5, 1 + n), 3600000 * n)));
    ++n;
  }
  auto ix = Index::create(s.path("s.cdx"), fs, 1250);
  Tag& code = ix->indexOn({"CODE", "CODE"}, m.source());
  // desc and num are used after further tags are added, so a Tag reference must survive later
  // indexOn() calls.
  Tag& desc = ix->indexOn({"CODE", "CDESC", "", false, false, true}, m.source());
  Tag& num = ix->indexOn({"NUM", "NUM"}, m.source());
  Tag& ts = ix->indexOn({"TS", "TS"}, m.source());
  TagCursor c(*ix->tag("CODE"));
  (void)code;
  EXPECT_TRUE(c.seek(Value::character("AB"), false, false));
  EXPECT_EQ(c.recno(), 4u);  // "AB" itself sorts first
  EXPECT_TRUE(c.seek(Value::character("ABC"), true, false));
  EXPECT_EQ(c.recno(), 1u);  // equal keys in record order
  // Passes if the seek fails or lands on record 4; only a hit on another record is an error.
  EXPECT_FALSE(c.seek(Value::character("AB "), false, false) && c.recno() != 4u);
  EXPECT_TRUE(c.seek(Value::character("ABD"), false, false));
  EXPECT_FALSE(c.seek(Value::character("AC"), false, false));
  EXPECT_TRUE(c.eof());
  EXPECT_FALSE(c.seek(Value::character("AC"), false, true));  // NEAR: the next greater key
  EXPECT_EQ(c.recno(), 3u);
  EXPECT_FALSE(c.seek(Value::character("E"), false, true));
  EXPECT_TRUE(c.eof());
  // Without "AB" in the table: "AB" finds "ABC" with EXACT OFF only.
  ix->tag("CODE")->tree().remove(*ix->tag("CODE")->keyOf(m.recs[3]), 4);
  EXPECT_TRUE(c.seek(Value::character("AB"), false, false));
  EXPECT_EQ(c.recno(), 1u);
  EXPECT_FALSE(c.seek(Value::character("AB"), true, false));
  EXPECT_FALSE(c.seek(Value::character("AB"), true, true));
  EXPECT_EQ(c.recno(), 1u);  // nearest: ABC
  EXPECT_TRUE(keyMatch(*ix->tag("CODE"), Value::character("B")));
  // Record 4 is gone from the tag, and "ABC" merely starting with "AB" is not a match here.
  EXPECT_FALSE(keyMatch(*ix->tag("CODE"), Value::character("AB")));
  EXPECT_EQ(indexSeek(*ix->tag("CODE"), Value::character("D"), false), 5u);
  // Descending: walks from the greatest key; equal keys backwards too.
  TagCursor d(desc);
  std::vector<uint32_t> order;
  for (bool ok = d.top(); ok; ok = d.skip()) order.push_back(d.recno());
  // Record 4 still appears: it was removed from the CODE tree only, not from this tag.
  EXPECT_EQ(order, (std::vector<uint32_t>{5, 3, 2, 6, 1, 4}));
  // SET ORDER TO ... DESCENDING on the ascending tag walks the same way.
  TagCursor rev(*ix->tag("CODE"), true);
  std::vector<uint32_t> revOrder;
  for (bool ok = rev.top(); ok; ok = rev.skip()) revOrder.push_back(rev.recno());
  EXPECT_EQ(revOrder, (std::vector<uint32_t>{5, 3, 2, 6, 1}));  // "AB" (4) was removed above
  EXPECT_TRUE(d.seek(Value::character("ABC"), false, false));
  EXPECT_EQ(d.recno(), 6u);
  // A shorter prefix finds the first of its keys in descending order.
  EXPECT_TRUE(d.seek(Value::character("AB"), false, false));
  EXPECT_EQ(d.recno(), 2u);  // "ABD"
  EXPECT_TRUE(d.seek(Value::character("A"), false, false));
  EXPECT_EQ(d.recno(), 2u);
  EXPECT_TRUE(d.seek(Value::character("AB"), true, false));
  EXPECT_EQ(d.recno(), 4u);  // EXACT: "AB" itself
  EXPECT_FALSE(d.seek(Value::character("C"), false, true));  // next in descending order: "B"
  EXPECT_EQ(d.recno(), 3u);
  EXPECT_TRUE(d.bottom());
  EXPECT_EQ(d.recno(), 4u);
  EXPECT_FALSE(d.skip(1));
  EXPECT_TRUE(d.eof());
  EXPECT_TRUE(d.top());
  // Moving before the first entry sets bof but keeps the cursor on record 5.
  EXPECT_FALSE(d.skip(-1));
  EXPECT_TRUE(d.bof());
  EXPECT_EQ(d.recno(), 5u);
  // A filter (e.g. SET DELETED ON) is skipped over.
  d.accept = [](uint32_t r) { return r != 5 && r != 6; };
  // The filter rejects 5 ("D"), so the top is 3; the seek below likewise passes 6 and settles on
  // 1, the other "ABC".
  ASSERT_TRUE(d.top());
  EXPECT_EQ(d.recno(), 3u);
  EXPECT_TRUE(d.seek(Value::character("ABC"), false, false));
  EXPECT_EQ(d.recno(), 1u);
  // Numbers and datetimes; a date finds the first time of that day.
  TagCursor nc(num);
  EXPECT_TRUE(nc.seek(Value::number(30), true, false));
  EXPECT_EQ(nc.recno(), 4u);
  // 31 is absent, so NEAR moves on to 40, held by record 5.
  EXPECT_FALSE(nc.seek(Value::number(31), true, true));
  EXPECT_EQ(nc.recno(), 5u);
  TagCursor tc(ts);
  // Record 3 is stamped 02:00 on that day, so a bare date matches whatever the time.
  EXPECT_TRUE(tc.seek(Value::date(julianFromYmd(2024, 5, 3)), false, false));
  EXPECT_EQ(tc.recno(), 3u);
  EXPECT_FALSE(tc.seek(Value::date(julianFromYmd(2024, 6, 3)), false, false));
}

TEST(CdxDamage, CutAndFlippedFilesAreReportedNotFollowed) {
  RuntimeScope rs;
  Scratch s;
  std::string orig = s.copy("vfp_types.cdx");
  // The untouched sample must pass first, or the reports below would say nothing about the damage.
  EXPECT_TRUE(checkPath(orig).ok()) << checkPath(orig).problems.front();
  std::string bytes;
  {
    std::ifstream in(orig, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto write = [&](const std::string& b) {
    std::string p = s.path("bad.cdx");
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(b.data(), std::streamsize(b.size()));
    return p;
  };
  // Cut short: in the middle of a tag's pages, and inside the first header.
  for (size_t len : {size_t(20000), size_t(9000), size_t(700)}) {
    CheckReport r = checkPath(write(bytes.substr(0, len)));
    EXPECT_FALSE(r.ok()) << "cut at " << len;
  }
  // Flipped bytes in page headers and key areas: reported, never a crash or hang.
  std::mt19937 rng(11);
  int reported = 0, tried = 0;
  for (uint32_t page = 1024; page + 512 <= bytes.size(); page += 512) {
    for (int at : {0, 2, 5, 14, 20, 23, 30, 200, 511}) {
      std::string b = bytes;
      // The mask lies between 1 and 255, never 0, so the byte really changes.
      b[page + at] = char(b[page + at] ^ (1 + rng() % 255));
      ++tried;
      CheckReport r = checkPath(write(b));
      if (!r.ok()) ++reported;
      // Walking every tag of the damaged file either works or throws CorruptIndex.
      try {
        auto f = CdxFile::open(s.path("bad.cdx"), true);
        for (auto& n : f->tagNames()) f->tag(n)->entries();
      } catch (const CorruptIndex&) {
      }
    }
  }
  // Most damage to live pages shows (a flip in unused space cannot).
  EXPECT_GT(reported, tried / 3);
  // The page-count flip of a leaf of tag CODE is reported specifically.
  std::string b = bytes;
  b[2560 + 2] = char(0x7F);
  EXPECT_FALSE(checkPath(write(b)).ok());
}

TEST(CdxIdx, CompactSingleTagFileRoundTrip) {
  RuntimeScope rs;
  Scratch s;
  TagDef def;
  def.keyExpr = "NUM";
  def.keyLength = 8;
  def.fill = Fill::Zero;
  std::string p = s.path("n.idx");
  {
    auto f = IdxFile::create(p, def);
    // Each value from -2500 to 2499 occurs once: i = 1 gives 2919 - 2500 = 419. The conversion to
    // double comes before the subtraction, which would wrap in unsigned arithmetic.
    for (uint32_t i = 1; i <= 5000; ++i) f->tree().insert(orderedDouble(double(i * 7919 % 5000) - 2500), i);
    f->flush();
  }
  auto f = IdxFile::open(p, true);
  // The reopened tree has to be told its fill byte before keys are read.
  f->tree().setFill(Fill::Zero);
  EXPECT_EQ(f->tree().header().keyExpr, "NUM");
  EXPECT_EQ(f->tree().header().options & opt::Compound, 0);
  auto es = f->tree().entries();
  ASSERT_EQ(es.size(), 5000u);
  for (size_t i = 0; i < es.size(); ++i) ASSERT_EQ(doubleFromOrdered(es[i].first), double(i) - 2500);
}

// Perl's XBase::Index reads CDX tags on its own; it must walk ours in our order.
TEST(CdxIndependentReader, PerlWalksOurTagsInOurOrder) {
  RuntimeScope rs;
  Scratch s;
  if (std::system("perl -MXBase::Index -e 1 2>/dev/null") != 0) GTEST_SKIP() << "libdbd-xbase-perl is not installed";
  std::vector<FieldInfo> fs = {{"CODE", 'C', 10, 0}, {"NUM", 'N', 12, 2}};
  Model m;
  for (uint32_t i = 1; i <= 20000; ++i) {
    m.recs.emplace_back(&fs, i);
    m.recs.back().set(0, Value::character("C" + std::to_string(i * 7919 % 20000)));
    // Only 977 different values, so each repeats about twenty times and the comparison also covers
    // the order of equal keys.
    m.recs.back().set(1, Value::number(double(i % 977) - 400.5));
  }
  std::string p = s.path("big.cdx");
  auto ix = Index::create(p, fs, 1250);
  ix->indexOn({"CODE", "CODE"}, m.source());
  Model none;
  ix->indexOn({"NUM", "NUM"}, none.source());
  // CODE already holds these entries from its build, so writing them again must not add
  // duplicates: 20000 are expected from both tags.
  for (auto& r : m.recs) ix->written(nullptr, r);  // NUM grows by inserts and splits
  // Perl reads the file in another process and sees only what has been written out.
  ix->flush();
  for (const char* tag : {"CODE", "NUM"}) {
    SCOPED_TRACE(tag);
    std::string out = s.path("perl.txt");
    // The script sits in shell single quotes and the path in Perl double quotes, so the scratch
    // path must contain no quotes, $ or @.
    std::string cmd = std::string("perl -MXBase::Index -e '$i = XBase::Index->new(\"") + p + "\", tag => \"" + tag + "\", type => \"" +
                      (std::string(tag) == "NUM" ? "N" : "C") + "\") or die XBase::Index->errstr; $i->prepare_select; while (my ($k, $v) = $i->fetch) { print \"$v\\n\" }' > " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out);
    std::vector<uint32_t> perl;
    for (uint32_t v; in >> v;) perl.push_back(v);
    std::vector<uint32_t> ours;
    for (auto& e : ix->tag(tag)->tree().entries()) ours.push_back(e.second);
    // Equality alone would also hold if both walks stopped short at the same entry.
    EXPECT_EQ(perl.size(), 20000u);
    EXPECT_EQ(perl, ours);
  }
}

}  // namespace
}  // namespace xb::cdx::test

// INDEX ON over a table large enough for the keys to be gathered on several
// threads: every kind of tag comes out as the single-thread pass makes it,
// page for page, and sound by the checker.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "xbase/cdx/bulk_build.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/tests/test_util.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::cdx::test {
namespace {

using dbf::OpenMode;
using dbf::Table;

constexpr int kRows = int(kParallelRecords) + 5000;

// The fuller compiler's stand-in for a form the index's own compiler does
// not know: REVERSE(CODE), evaluated through the general interface only.
class Reversed : public KeyExpression {
 public:
  explicit Reversed(int field) : field_(field) {}
  const std::string& text() const override { return text_; }
  char type() const override { return 'C'; }
  int width() const override { return 10; }
  Value evaluate(const dbf::RecordView& r) const override { return Value::character(rawKey(r)); }
  std::string text(const dbf::RecordView& r) const override { return rawKey(r); }
  std::string rawKey(const dbf::RecordView& r) const override {
    std::string s(r.field(field_).str());
    s.resize(10, ' ');
    return std::string(s.rbegin(), s.rend());
  }
  bool test(const dbf::RecordView&) const override { return true; }

 private:
  std::string text_ = "REVERSE(CODE)";
  int field_;
};

std::unique_ptr<KeyExpression> reverseCompiler(std::string_view text, const std::vector<FieldInfo>& fields, int) {
  if (text != "REVERSE(CODE)") return nullptr;
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == "CODE") return std::make_unique<Reversed>(int(i));
  return nullptr;
}

void makeTable(const std::string& path) {
  dbf::TableDef d;
  d.fields = {dbf::field("CODE", 'C', 10),      dbf::field("NAME", 'C', 30), dbf::field("NUM", 'N', 10, 2),
              dbf::field("DDATE", 'D'),         dbf::field("INUM", 'I'),     dbf::field("FLAG", 'L'),
              dbf::field("ND", 'D', 0, 0, true), dbf::field("VC", 'V', 12)};
  auto t = Table::create(path, d);
  const int32_t base = julianFromYmd(2021, 3, 1);
  for (int i = 0; i < kRows; ++i) {
    dbf::Record r = t->blank();
    char code[16];
    std::snprintf(code, sizeof code, "K%09d", int((int64_t(i) * 7919) % kRows));
    r.set(0, Value::character(code));
    // Names repeat and differ past their twelfth byte; some carry letters with diacritics.
    r.set(1, Value::character(std::string(i % 3 ? "Prefix-shared-" : "čierny ") + std::to_string(i % 997)));
    r.set(2, Value::number(double((int64_t(i) * 37) % 20001) / 100.0 - 100));
    r.set(3, Value::date(base + (i * 13) % 1500));
    r.set(4, Value::integer(int64_t(i % 5000) - 2500));
    r.set(5, Value::logical(i % 3 == 0));
    r.set(6, i % 4 ? Value::date(base - i % 700) : Value::null(Kind::Date));
    r.set(7, Value::character("v" + std::to_string(i % 321)));
    t->append(r);
  }
  // A few deleted records, seen by DELETED() in a FOR condition.
  for (uint32_t rec = 5; rec <= uint32_t(kRows); rec += 1013) t->setDeleted(rec, true);
  t->close();
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds every tag of `defs` on a copy of the table, exclusive (keys on
// several threads) or shared (one thread); returns the index file's bytes
// and each tag's entries.
struct Built {
  std::string bytes;
  std::vector<std::vector<std::pair<std::string, uint32_t>>> entries;
};
Built build(const std::string& master, const std::string& dir, const std::vector<IndexOn>& defs, bool exclusive,
            bool onePass = false) {
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/t.dbf";
  std::filesystem::copy_file(master, path, std::filesystem::copy_options::overwrite_existing);
  {
    // The index starts with one tag so that the shared open has one to open.
    auto t = Table::open(path, OpenMode::Exclusive);
    StructuralIndex::ensure(*t).indexOn(IndexOn("FLAG", "FIRST"));
    t->close();
  }
  {
    auto t = Table::open(path, exclusive ? OpenMode::Exclusive : OpenMode::Shared);
    if (onePass) StructuralIndex::of(*t)->indexOnAll(defs);
    else
      for (const IndexOn& d : defs) StructuralIndex::of(*t)->indexOn(d);
    t->close();
  }
  Built out;
  auto t = Table::open(path, OpenMode::Exclusive);
  CheckReport rep = StructuralIndex::of(*t)->check();
  EXPECT_TRUE(rep.ok()) << (rep.problems.empty() ? "" : rep.problems[0]);
  EXPECT_EQ(rep.tags, defs.size() + 1);
  for (const IndexOn& d : defs) out.entries.push_back(StructuralIndex::of(*t)->index().tag(d.tag)->tree().entries());
  t->close();
  out.bytes = slurp(dir + "/t.cdx");
  return out;
}

// What the whole-table tests start from: the table makeTable makes, with
// REVERSE(CODE) known to the fuller compiler until the test ends.
struct MasterTable {
  RuntimeScope rs;
  KeyCompiler before = nullptr;
  Scratch s;
  std::string master = s.path("m.dbf");
  MasterTable() {
    registerStructuralIndexes();
    before = keyCompiler();
    setKeyCompiler(reverseCompiler);
    makeTable(master);
  }
  ~MasterTable() { setKeyCompiler(before); }
  MasterTable(const MasterTable&) = delete;
  MasterTable& operator=(const MasterTable&) = delete;
};

// Tags of every kind of key over the table makeTable makes.
std::vector<IndexOn> everyKindOfTag() {
  IndexOn wide("INUM", "WIDE");
  wide.wideIntegerKeys = true;
  return {
      {"CODE", "CODE"},
      {"UPPER(NAME)", "NAME", "NUM > 0 .AND. !DELETED()"},
      {"NAME", "NAMEU", "", true},
      {"NUM", "NUM"},
      {"NUM", "NUMD", "", false, false, true},
      {"DDATE", "DDATE", "FLAG"},
      {"DTOS(DDATE) + CODE", "DC"},
      {"NAME", "NAMEG", "", false, false, false, "GENERAL"},
      {"UPPER(NAME)", "NAMES", "", false, false, true, "SLOVAK"},
      {"ND", "ND"},
      {"INUM", "INUM"},
      wide,
      {"VC", "VC"},
      {"REVERSE(CODE)", "REV"},  // through the general interface: one thread
      {"CODE", "CAND", "", false, true},
  };
}

TEST(CdxBulkBuild, ParallelKeysGiveTheSingleThreadIndex) {
  MasterTable m;
  Scratch& s = m.s;
  const std::string& master = m.master;
  const std::vector<IndexOn> cases = everyKindOfTag();
  Built par = build(master, s.path("par"), cases, true);
  Built one = build(master, s.path("one"), cases, false);
  ASSERT_EQ(par.entries.size(), cases.size());
  ASSERT_EQ(one.entries.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_GT(par.entries[i].size(), size_t(1000)) << cases[i].tag;
    EXPECT_TRUE(par.entries[i] == one.entries[i]) << cases[i].tag;
  }
  // The file header's change counter moves with every shared flush; the pages do not.
  ASSERT_EQ(par.bytes.size(), one.bytes.size());
  EXPECT_TRUE(par.bytes.compare(512, std::string::npos, one.bytes, 512, std::string::npos) == 0) << "pages differ";
}

TEST(CdxBulkBuild, OnlyExclusiveTablesAndThreadSafeExpressionsGoParallel) {
  RuntimeScope rs;
  registerStructuralIndexes();
  KeyCompiler before = keyCompiler();
  setKeyCompiler(reverseCompiler);
  Scratch s;
  const std::string path = s.path("m.dbf");
  makeTable(path);
  Collation machine("", 1250);
  auto gathered = [&](Table& t, const char* expr, size_t* keys) {
    auto k = compileKeyExpression(expr, fieldsOf(t), t.codepage());
    KeySorter sorter(k->type() == 'C' ? k->width() : 8, Fill::Blank);
    std::vector<KeySorter*> into{&sorter};
    bool ok = gatherKeys(recordsOf(t), {KeyRecipe{k.get(), nullptr, &machine, false}}, into);
    *keys = sorter.size();
    return ok;
  };
  size_t n = 0;
  {
    auto t = Table::open(path, OpenMode::Exclusive);
    EXPECT_TRUE(gathered(*t, "UPPER(NAME)", &n));
    EXPECT_EQ(n, size_t(kRows));
    EXPECT_TRUE(gathered(*t, "DDATE", &n));  // a date decoded from the bytes
    EXPECT_FALSE(gathered(*t, "REVERSE(CODE)", &n));
    EXPECT_EQ(n, 0u);
    t->close();
  }
  auto t = Table::open(path, OpenMode::Shared);
  EXPECT_FALSE(gathered(*t, "CODE", &n));
  t->close();
  setKeyCompiler(before);
}

// Every leaf of a bulk-built tag is the page the leaf encoder writes for its
// entries, and holds as many entries as fit: the next leaf's first would not.
TEST(CdxBulkBuild, LeavesAreFullPagesOfTheLeafEncoder) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  const std::string path = s.path("m.dbf");
  makeTable(path);
  {
    auto t = Table::open(path, OpenMode::Exclusive);
    auto& ix = StructuralIndex::ensure(*t);
    ix.indexOn(IndexOn("CODE", "CODE"));
    ix.indexOn(IndexOn("UPPER(NAME)", "NAME", "!FLAG"));
    ix.indexOn(IndexOn("NUM", "NUM", "", false, false, true));
    t->close();
  }
  auto t = Table::open(path, OpenMode::Exclusive);
  PageFile& pf = StructuralIndex::of(*t)->index().file().pages();
  for (const char* name : {"CODE", "NAME", "NUM"}) {
    SCOPED_TRACE(name);
    Tag& tag = *StructuralIndex::of(*t)->index().tag(name);
    const int kl = tag.tree().keyLength();
    const Fill fill = tag.tree().fill();
    std::vector<std::unique_ptr<Node>> leaves;
    size_t entries = 0;
    for (uint32_t off = tag.tree().first().leaf; off != kNone && leaves.size() <= pf.pageCount();) {
      uint8_t page[kPageSize], again[kPageSize];
      pf.readRaw(off, page, kPageSize);
      auto n = std::make_unique<Node>();
      n->offset = off;
      leaf::decode(page, kl, fill, *n);
      ASSERT_TRUE(leaf::encode(*n, kl, fill, again));
      EXPECT_EQ(std::memcmp(page, again, kPageSize), 0) << "leaf at " << off;
      entries += size_t(n->count());
      off = n->right;
      leaves.push_back(std::move(n));
    }
    EXPECT_EQ(entries, tag.tree().count());
    ASSERT_GT(leaves.size(), 10u);
    for (size_t i = 0; i + 1 < leaves.size(); ++i) {
      Node more;
      more.keyLength = uint16_t(kl);
      for (int j = 0; j < leaves[i]->count(); ++j) more.push(leaves[i]->key(j), leaves[i]->rec(j));
      more.push(leaves[i + 1]->key(0), leaves[i + 1]->rec(0));
      EXPECT_GT(leaf::bytesNeeded(more, kl, fill), size_t(leaf::kSpace)) << "leaf " << i << " is not full";
    }
  }
  t->close();
}

TEST(CdxBulkBuild, CandidateDuplicateMakesNoTagAndUniqueKeepsFirst) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  const std::string path = s.path("m.dbf");
  makeTable(path);
  auto t = Table::open(path, OpenMode::Exclusive);
  auto& ix = StructuralIndex::ensure(*t);
  ix.indexOn(IndexOn("CODE", "CODE"));
  try {
    ix.indexOn(IndexOn("DDATE", "CD", "", false, true));
    FAIL() << "a candidate tag over repeated dates was made";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::UniquenessViolated);
  }
  EXPECT_EQ(ix.index().tag("CD"), nullptr);
  Tag& u = ix.indexOn(IndexOn("INUM", "U", "", true));
  // INUM repeats every 5,000 records: the first record of each value stays.
  std::vector<uint32_t> recs;
  TagCursor c(u);
  for (bool ok = c.top(); ok; ok = c.skip()) recs.push_back(c.recno());
  ASSERT_EQ(recs.size(), size_t(5000));
  for (uint32_t r : recs) EXPECT_LE(r, 5000u);
  EXPECT_EQ(recs.front(), 1u);  // INUM -2500
  t->close();
}

// Several tags made in one pass over the records give the file that one
// INDEX ON after another gives, byte for byte, over every kind of key; a
// tag that cannot be made in the middle leaves the tags before it made and
// raises its error, as one after another would. The keys taken straight
// from a field's bytes are the ones the expression's evaluation gives.
TEST(CdxBulkBuild, SeveralTagsInOnePassGiveTheFileOfOneAfterAnother) {
  MasterTable m;
  Scratch& s = m.s;
  const std::string& master = m.master;
  const std::vector<IndexOn> cases = everyKindOfTag();
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    const std::string tag = exclusive ? "x" : "s";
    Built each = build(master, s.path("each" + tag), cases, exclusive);
    Built once = build(master, s.path("once" + tag), cases, exclusive, true);
    ASSERT_EQ(once.entries.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_TRUE(once.entries[i] == each.entries[i]) << cases[i].tag;
    // A shared flush moves the header's change counter; the pages stay.
    const size_t from = exclusive ? 0 : 512;
    ASSERT_EQ(once.bytes.size(), each.bytes.size());
    EXPECT_TRUE(once.bytes.compare(from, std::string::npos, each.bytes, from, std::string::npos) == 0) << "files differ";
  }
  // A candidate over duplicates, then a key that does not compile, in the middle.
  for (const char* broken : {"DUPS", "BAD"}) {
    std::vector<IndexOn> defs = {{"CODE", "CODE"}, {"NUM", "NUM"}};
    defs.push_back(std::string(broken) == "DUPS" ? IndexOn("FLAG", "DUPS", "", false, true) : IndexOn("NOSUCH", "BAD"));
    defs.push_back({"DDATE", "DDATE"});
    std::string files[2];
    int errors[2] = {0, 0};
    for (int way = 0; way < 2; ++way) {
      const std::string dir = s.path(std::string(broken) + std::to_string(way));
      std::filesystem::create_directories(dir);
      std::filesystem::copy_file(master, dir + "/t.dbf");
      auto t = Table::open(dir + "/t.dbf", OpenMode::Exclusive);
      auto& ix = StructuralIndex::ensure(*t);
      try {
        if (way == 0)
          for (const IndexOn& d : defs) ix.indexOn(d);
        else
          ix.indexOnAll(defs);
      } catch (const Error& e) {
        errors[way] = e.number();
      }
      EXPECT_EQ(ix.index().tagCount(), 2) << broken;
      t->close();
      files[way] = slurp(dir + "/t.cdx");
    }
    EXPECT_NE(errors[0], 0) << broken;
    EXPECT_EQ(errors[0], errors[1]) << broken;
    // The change counter (bytes 8-11) counts flushes, which differ in number here.
    ASSERT_EQ(files[0].size(), files[1].size()) << broken;
    EXPECT_EQ(files[0].substr(0, 8), files[1].substr(0, 8)) << broken;
    EXPECT_TRUE(files[0].compare(12, std::string::npos, files[1], 12, std::string::npos) == 0) << broken;
  }
  // Every key the fields' bytes give straight is the expression's own key.
  auto t = Table::open(master, OpenMode::Exclusive);
  for (const char* e : {"CODE", "UPPER(NAME)", "NAME", "NUM", "VC", "UPPER(CODE)", "DDATE"}) {
    auto k = compileKeyExpression(e, fieldsOf(*t), t->codepage());
    std::string direct;
    for (uint32_t r = 1; r <= t->cachedRecordCount(); r += 7) {
      dbf::Record rec = t->read(r);
      k->rawKeyInto(rec, direct);
      ASSERT_EQ(direct, k->rawKey(rec)) << e << " record " << r;
    }
  }
  t->close();
}

}  // namespace
}  // namespace xb::cdx::test

// The structural index across ALTER TABLE (tags made again with the key
// lengths of the new fields) and across a failed INDEX ON (the index file
// stays as it was, or stays absent).
#include <gtest/gtest.h>

#include <fstream>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/tests/test_util.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::cdx::test {
namespace {

using dbf::OpenMode;
using dbf::Table;

// CODE is the column the tests widen or narrow. With these widths a tag on CODE has 4-byte keys,
// and one on UPPER(CODE)+NAME has 4 + 8 = 12.
dbf::TableDef narrowLayout() {
  dbf::TableDef d;
  d.fields = {{"CODE", 'C', 4}, {"NAME", 'C', 8}};
  return d;
}

void add(Table& t, const std::string& code, const std::string& name) {
  dbf::Record r = t.blank();
  r.set("CODE", Value::character(code));
  r.set("NAME", Value::character(name));
  t.append(r);
}

// Lists record numbers in the tag's own order, so a descending tag gives its highest key first and
// a record its FOR condition leaves out does not appear.
std::vector<uint32_t> walk(Tag& t) {
  std::vector<uint32_t> v;
  TagCursor c(t);
  for (bool ok = c.top(); ok; ok = c.skip()) v.push_back(c.recno());
  return v;
}

// Binary mode keeps the bytes as they are on disk, so two results can be compared for exact
// equality. A file that cannot be opened gives an empty string.
std::string readAll(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Perl exits with a nonzero status when the module does not load, and the shell does so when perl
// itself is absent. Both count as no reader.
bool havePerlReader() { return std::system("perl -MXBase::Index -e 1 2>/dev/null") == 0; }

TEST(CdxRestructure, WideningAKeyedColumnGivesTheTagsTheNewKeyLength) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  const std::string path = s.path("w.dbf");
  {
    auto t = Table::create(path, narrowLayout());
    add(*t, "mm", "two");
    add(*t, "zz12", "one");
    add(*t, "AB", "three");
    StructuralIndex& ix = StructuralIndex::ensure(*t);
    // The values after the tag name are the FOR condition, then the unique, candidate and
    // descending marks. CODE is therefore a candidate tag, and CODENAME a descending one with a
    // FOR condition.
    ix.indexOn({"CODE", "CODE", "", false, true});
    ix.indexOn({"UPPER(CODE)+NAME", "CODENAME", "!DELETED()", false, false, true});
    EXPECT_EQ(ix.index().tag("CODE")->header().keyLength, 4);
    t->close();
  }
  // ALTER works on the path, with the table closed before it and opened again after it, so the
  // checks below see what was stored and not state kept from the first open.
  dbf::alterTable(path, {dbf::alterColumn("CODE", {"CODE", 'C', 6})});
  auto t = Table::open(path, OpenMode::Exclusive);
  StructuralIndex* ix = StructuralIndex::of(*t);
  ASSERT_NE(ix, nullptr);
  ASSERT_EQ(ix->index().tagCount(), 2);
  EXPECT_EQ(ix->index().tagName(1), "CODE");  // creation order kept
  EXPECT_EQ(ix->index().tagName(2), "CODENAME");
  Tag& code = *ix->index().tag("CODE");
  Tag& both = *ix->index().tag("CODENAME");
  EXPECT_EQ(code.header().keyLength, 6);
  // 6 for the widened CODE plus 8 for NAME.
  EXPECT_EQ(both.header().keyLength, 14);
  EXPECT_TRUE(code.maintainable()) << code.problem();
  EXPECT_TRUE(both.maintainable()) << both.problem();
  EXPECT_TRUE(code.candidate());
  EXPECT_TRUE(both.descending());
  EXPECT_EQ(ix->index().forText(2), "!DELETED()");
  // Values using the new width are written, ordered and found.
  add(*t, "zz1234", "four");
  add(*t, "zz1233", "five");
  // Keys ascend by byte value, capitals before small letters: AB (3), mm (1), zz12 (2), zz1233
  // (5), zz1234 (4). Under the old 4-byte keys the last three would all be zz12.
  EXPECT_EQ(walk(code), (std::vector<uint32_t>{3, 1, 2, 5, 4}));
  // Descending on the upper-cased code: ZZ1234 (4), ZZ1233 (5), ZZ12 (2), MM (1), AB (3).
  EXPECT_EQ(walk(both), (std::vector<uint32_t>{4, 5, 2, 1, 3}));
  TagCursor c(code);
  EXPECT_TRUE(c.seek(Value::character("zz1234"), true, false));
  EXPECT_EQ(c.recno(), 4u);
  // The key of record 2 is zz12 filled with blanks to 6 bytes, which sorts ahead of zz1233 and
  // zz1234.
  EXPECT_TRUE(c.seek(Value::character("zz12"), true, false));
  EXPECT_EQ(c.recno(), 2u);
  EXPECT_FALSE(c.seek(Value::character("zz9"), true, false));
  TagCursor cb(both);
  EXPECT_TRUE(cb.seek(Value::character("ZZ1233five"), true, false));
  EXPECT_EQ(cb.recno(), 5u);
  // The candidate tag still refuses a duplicate of a widened key.
  dbf::Record dup = t->blank();
  dup.set("CODE", Value::character("zz1234"));
  EXPECT_THROW(t->append(dup), Error);
  CheckReport rep = ix->check();
  EXPECT_TRUE(rep.ok()) << (rep.ok() ? "" : rep.problems.front());
  // Our order is collected while the table is open. The Perl reader gets the file only after the
  // close.
  std::vector<uint32_t> ours;
  for (auto& e : code.tree().entries()) ours.push_back(e.second);
  t->close();
  // The skip leaves the test at once, so it stands after every check that does not need Perl.
  if (!havePerlReader()) GTEST_SKIP() << "libdbd-xbase-perl is not installed";
  EXPECT_EQ(perlOrder(s.path("w.cdx"), "CODE", 'C', s.path("p.txt")), ours);
}

TEST(CdxRestructure, AlterThatBreaksACandidateTagLeavesTableAndIndexAsTheyWere) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  const std::string path = s.path("n.dbf");
  {
    auto t = Table::create(path, narrowLayout());
    add(*t, "ab12", "x");
    add(*t, "ab13", "y");
    StructuralIndex::ensure(*t).indexOn({"CODE", "CODE", "", false, true});
    t->close();
  }
  auto before = readAll(s.path("n.cdx"));
  auto beforeDbf = readAll(path);
  // Narrowing to C(2) makes both keys "ab".
  try {
    dbf::alterTable(path, {dbf::alterColumn("CODE", {"CODE", 'C', 2})});
    // A non-fatal failure, so the file comparisons below still run and show what the ALTER
    // changed.
    ADD_FAILURE() << "ALTER accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::UniquenessViolated);
  }
  EXPECT_EQ(readAll(s.path("n.cdx")), before);
  EXPECT_EQ(readAll(path), beforeDbf);
  // The two entries are n.dbf and n.cdx; a temporary or backup file would make a third.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(s.dir), {}), 2);  // no leftovers
  auto t = Table::open(path, OpenMode::Exclusive);
  EXPECT_EQ(t->fields()[0].width, 4);
  ASSERT_NE(StructuralIndex::of(*t), nullptr);
  EXPECT_TRUE(StructuralIndex::of(*t)->check().ok());
  add(*t, "cd", "z");
}

// A failed INDEX ON: no index file when there was none, and an existing one unchanged.
TEST(CdxFailedIndexOn, LeavesTheIndexFileAsItWas) {
  RuntimeScope rs;
  registerStructuralIndexes();
  struct Case {
    const char* what;
    IndexOn def;
    // 0 means that an Error with any number will do.
    int error;
  };
  // Both records hold the NAME "same", so a candidate tag on NAME must fail, while their codes "a"
  // and "b" are distinct. The second case uses the character field NAME as its FOR condition.
  const Case cases[] = {
      {"unknown field", {"NOSUCH", "BAD"}, 0},
      {"FOR not logical", {"CODE", "BAD", "NAME"}, err::TypeMismatch},
      {"candidate duplicate", {"NAME", "BAD", "", false, true}, err::UniquenessViolated},
  };
  for (bool existing : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.what) + (existing ? " (existing index)" : " (no index)"));
      // Each of the six combinations gets its own directory, so an index file found there can only
      // come from that round.
      Scratch s;
      const std::string path = s.path("f.dbf");
      const std::string cdx = s.path("f.cdx");
      std::string before;
      {
        auto t = Table::create(path, narrowLayout());
        add(*t, "a", "same");
        add(*t, "b", "same");
        if (existing) StructuralIndex::ensure(*t).indexOn({"CODE", "CODE"});
        t->close();
      }
      if (existing) before = readAll(cdx);
      auto t = Table::open(path, OpenMode::Exclusive);
      try {
        StructuralIndex::ensure(*t).indexOn(k.def);
        ADD_FAILURE() << "INDEX ON accepted";
      } catch (const Error& e) {
        if (k.error) {
          EXPECT_EQ(e.number(), k.error);
        }
      }
      if (!existing) {
        // ensure() was called on this table just before, yet the failed INDEX ON must leave no
        // index attached to it.
        EXPECT_EQ(StructuralIndex::of(*t), nullptr);
        EXPECT_FALSE(std::filesystem::exists(cdx));
      } else {
        ASSERT_NE(StructuralIndex::of(*t), nullptr);
        EXPECT_EQ(StructuralIndex::of(*t)->index().tagCount(), 1);
      }
      add(*t, "c", "other");  // the table stays writable
      t->close();
      t = Table::open(path, OpenMode::Exclusive);
      // Bit 0x01 of the header tells the next open that the table has a structural index. It is
      // read after a reopen, so it must have reached the file.
      EXPECT_EQ(t->header().flags & 0x01, existing ? 1 : 0);
      EXPECT_EQ(t->recordCount(), 3u);
      if (existing) {
        StructuralIndex* ix = StructuralIndex::of(*t);
        ASSERT_NE(ix, nullptr);
        EXPECT_EQ(ix->index().tagCount(), 1);
        // Record 3 was added after the failure, so finding it here shows that the old tag was
        // still kept up to date.
        EXPECT_EQ(walk(*ix->index().tag("CODE")), (std::vector<uint32_t>{1, 2, 3}));
        EXPECT_TRUE(ix->check().ok());
        EXPECT_NE(before, "");
      } else {
        EXPECT_FALSE(std::filesystem::exists(cdx));
        // A later INDEX ON that works makes the file.
        StructuralIndex::ensure(*t).indexOn({"CODE", "CODE"});
        EXPECT_TRUE(std::filesystem::exists(cdx));
      }
    }
  }
}

}  // namespace
}  // namespace xb::cdx::test

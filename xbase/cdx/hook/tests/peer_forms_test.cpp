// Files in the forms other engines write stay writable and read right: a tag
// on an Integer field with 8-byte numeric keys (as another open engine builds
// it) is maintained in that form and walked right by an independent reader;
// Currency fields carry 4 decimals in their descriptor and read back the same
// in a peer (python3-dbf).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/tests/test_util.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::cdx::test {
namespace {

using dbf::OpenMode;
using dbf::Table;

int32_t inumOf(int i) { return int32_t((int64_t(i) * 7919) % 1000 - 500); }

TEST(PeerForms, IntegerTagWithEightByteKeysIsMaintainedInThatForm) {
  RuntimeScope rs;
  registerStructuralIndexes();
  Scratch s;
  std::string dbf = s.path("p.dbf"), cdx = s.path("p.cdx");
  {
    dbf::TableDef def;
    def.fields = {dbf::field("INUM", 'I'), dbf::field("CODE", 'C', 6)};
    auto t = Table::create(dbf, def);
    for (int i = 1; i <= 300; ++i) {
      dbf::Record r = t->blank();
      r.set("INUM", Value::integer(inumOf(i)));
      r.set("CODE", Value::character("C" + std::to_string(i)));
      t->append(r);
    }
    t->close();
  }
  {
    // The index as the peer engine builds it: key INUM, 8 bytes, each key the
    // ordered double of the integer (records in a bulk build, in key order).
    auto f = CdxFile::create(cdx, true);
    TagDef def;
    def.name = "INUM";
    def.keyExpr = "INUM";
    def.keyLength = 8;
    def.fill = Fill::Zero;
    std::vector<std::pair<std::string, uint32_t>> keys;
    for (int i = 1; i <= 300; ++i) keys.emplace_back(orderedDouble(double(inumOf(i))), uint32_t(i));
    std::sort(keys.begin(), keys.end());
    f->addTag(def).build(keys);
    f->flush();
    dbf::setStructuralIndexOpener({});
    auto t = Table::open(dbf, OpenMode::Exclusive);
    ASSERT_TRUE(t->setStructuralIndexFlag(true));
    t->close();
    registerStructuralIndexes();
  }
  std::vector<int32_t> values(301);
  for (int i = 1; i <= 300; ++i) values[size_t(i)] = inumOf(i);
  {
    auto t = Table::open(dbf, OpenMode::Shared);
    StructuralIndex* ix = StructuralIndex::of(*t);
    ASSERT_NE(ix, nullptr);
    Tag* tag = ix->index().tag("INUM");
    ASSERT_NE(tag, nullptr);
    EXPECT_TRUE(tag->maintainable()) << tag->problem();
    EXPECT_TRUE(tag->wideIntegerKeys());
    // Appends and key changes.
    for (int i = 0; i < 100; ++i) {
      dbf::Record r = t->blank();
      int32_t v = i % 2 ? 2147483647 - i : -2147483647 + i;
      r.set("INUM", Value::integer(v));
      t->append(r);
      values.push_back(v);
    }
    for (uint32_t rec = 1; rec <= 300; rec += 6) {
      int32_t v = int32_t(rec) * 3 - 450;
      t->put(rec, "INUM", Value::integer(v));
      values[rec] = v;
    }
    CheckReport rep = ix->check();
    EXPECT_TRUE(rep.ok()) << rep.problems.front();
    EXPECT_EQ(indexSeek(*tag, Value::integer(values[7]), true) != 0, true);
    EXPECT_EQ(t->get(indexSeek(*tag, Value::integer(2147483646), true), "INUM").asInt(), 2147483646);
    for (auto& e : tag->tree().entries()) {
      ASSERT_EQ(e.first.size(), 8u);
      EXPECT_EQ(e.first, orderedDouble(double(values[e.second])));
    }
    t->close();
  }
  // The independent reader walks the tag in value order (equal values by record).
  std::vector<uint32_t> want;
  for (uint32_t r = 1; r < values.size(); ++r) want.push_back(r);
  std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) { return values[a] < values[b]; });
  EXPECT_EQ(perlOrder(cdx, "INUM", 'N', s.path("walk.txt")), want);
}

// A tag that names no collation holds its keys in byte order; one another
// writer ordered by national rules (Č before D) is named by the checker.
TEST(PeerForms, CheckNamesTagsWithoutCollationWhoseKeysAreOutOfByteOrder) {
  Scratch s;
  std::string cdx = s.path("n.cdx");
  {
    auto f = CdxFile::create(cdx, true);
    TagDef def;
    def.name = "NAME";
    def.keyExpr = "NAME";
    def.keyLength = 4;
    std::vector<std::pair<std::string, uint32_t>> keys = {{"Ca  ", 1}, {"\xC8" "a  ", 2}, {"Da  ", 3}};  // C, Č, D
    f->addTag(def).build(keys);
    def.name = "CODE";
    def.keyExpr = "CODE";
    f->addTag(def).build(std::vector<std::pair<std::string, uint32_t>>{{"A   ", 1}, {"B   ", 2}});
    f->flush();
  }
  CheckReport rep = checkPath(cdx);
  ASSERT_EQ(rep.problems.size(), 1u);
  EXPECT_NE(rep.problems[0].find("tag NAME: keys out of byte order"), std::string::npos) << rep.problems[0];
  EXPECT_NE(rep.problems[0].find("names no collation"), std::string::npos) << rep.problems[0];
}

TEST(PeerForms, CurrencyFieldsCarryFourDecimalsAndReadBackInAPeer) {
  RuntimeScope rs;
  Scratch s;
  std::string dbf = s.path("y.dbf");
  const std::vector<int64_t> amounts = {12345678, -1, 0, 9223372036854775807LL, -9223372036854775807LL, 10000};
  {
    dbf::TableDef def;
    def.fields = {dbf::field("PRICE", 'Y'), dbf::field("NAME", 'C', 4)};
    auto t = Table::create(dbf, def);
    for (int64_t a : amounts) {
      dbf::Record r = t->blank();
      r.set("PRICE", Value::currency(a));
      t->append(r);
    }
    t->close();
  }
  {
    std::ifstream in(dbf, std::ios::binary);
    std::string h(64, '\0');
    in.read(h.data(), 64);
    EXPECT_EQ(h[32 + 11], 'Y');
    EXPECT_EQ(int(h[32 + 17]), 4);  // the decimals byte of the descriptor
  }
  auto t = Table::open(dbf, OpenMode::ReadOnly);
  EXPECT_EQ(t->fields()[0].decimals, 4);
  t->close();
  std::string out = s.path("py.txt");
  std::string cmd = "/usr/bin/python3 -c \"import dbf; t = dbf.Table('" + dbf +
                    "'); t.open(); print('\\n'.join(str(int(r.price * 10000)) for r in t))\" > '" + out + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out);
  std::vector<int64_t> seen;
  for (long long v; in >> v;) seen.push_back(v);
  EXPECT_EQ(seen, amounts);
  // A header with other decimals (a peer writes 0) reads the same amounts.
  {
    std::fstream f(dbf, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(32 + 17);
    f.put('\0');
  }
  t = Table::open(dbf, OpenMode::ReadOnly);
  EXPECT_EQ(t->fields()[0].decimals, 0);
  for (size_t i = 0; i < amounts.size(); ++i) EXPECT_EQ(t->get(uint32_t(i + 1), "PRICE").asInt(), amounts[i]);
}

}  // namespace
}  // namespace xb::cdx::test

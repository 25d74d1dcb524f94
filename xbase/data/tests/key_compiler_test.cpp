// Tags whose expressions only the full evaluator computes: built, kept on
// every write (append, change, delete mark), read back in the order their
// values give, and still kept after the table is opened again.
#include <algorithm>

#include "test_support.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/key_expression.h"
#include "xbase/data/commands.h"
#include "xbase/data/key_compiler.h"
#include "xbase/value/date.h"

namespace xb {
namespace {

using KeyCompilerTest = testing::DataTest;

struct Row {
  int id;
  std::string name;
  int32_t day;  // Julian
};

// The order a tag gives, walked through the cursor.
std::vector<uint32_t> walk(Cursor& c, const std::string& tag) {
  c.setOrder(tag);
  std::vector<uint32_t> out;
  for (c.goTop(); !c.eof(); c.skip(1)) out.push_back(c.recno());
  return out;
}

// The record numbers sorted by a key computed here, ties by record number.
template <class K>
std::vector<uint32_t> expected(const std::vector<Row>& rows, K key) {
  std::vector<uint32_t> r;
  for (uint32_t i = 1; i <= rows.size(); ++i) r.push_back(i);
  std::stable_sort(r.begin(), r.end(), [&](uint32_t a, uint32_t b) { return key(rows[a - 1]) < key(rows[b - 1]); });
  return r;
}

TEST_F(KeyCompilerTest, TagsBeyondTheSmallCompilerAreKeptOnEveryWrite) {
  // The small compiler alone refuses these forms.
  const char* const exprs[] = {"VAL(SUBSTR(name, 5))", "IIF(MOD(id, 2) = 0, 'E', 'O') + PADL(ALLTRIM(STR(id)), 4, '0')",
                               "CDOW(d) + DTOS(d)", "TTOC(DTOT(d), 1)"};
  {
    auto saved = cdx::keyCompiler();
    cdx::setKeyCompiler(nullptr);
    std::vector<cdx::FieldInfo> f = {{"ID", 'N', 6, 0}, {"NAME", 'C', 10, 0}, {"D", 'D', 8, 0}};
    for (const char* e : exprs) EXPECT_THROW(cdx::compileKeyExpression(e, f, 1250), Error) << e;
    cdx::setKeyCompiler(saved);
  }
  dbf::TableDef def;
  def.fields = {dbf::field("ID", 'N', 6), dbf::field("NAME", 'C', 10), dbf::field("D", 'D', 8)};
  dbf::Table::create(path("k.dbf"), def)->close();
  const int32_t base = julianFromYmd(2026, 3, 2);  // a Monday
  std::vector<Row> rows;
  Cursor& c = session().use({.table = "k", .exclusive = true});
  ASSERT_NE(cdx::keyCompiler(), nullptr);  // installed by the data layer itself
  for (int i = 1; i <= 9; ++i) {
    Row r{i * 7 % 10, "name" + std::to_string(20 - i), base + (i * 3) % 7};
    rows.push_back(r);
    c.append({{0, Value::number(r.id)}, {1, Value::character(r.name)}, {2, Value::date(r.day)}});
  }
  indexOn(c, exprs[0], "NUM");
  indexOn(c, exprs[1], "PARITY");
  indexOn(c, exprs[2], "DOW");
  indexOn(c, exprs[3], "STAMP");
  session().closeTables();

  // Opened again (shared): every write keeps the four tags.
  Cursor& s = session().use({.table = "k"});
  s.go(3);
  s.replace({{"NAME", Value::character("name2")}, {"ID", Value::number(8)}, {"D", Value::date(base + 6)}});
  rows[2] = {8, "name2", base + 6};
  s.append({{0, Value::number(5)}, {1, Value::character("name40")}, {2, Value::date(base + 1)}});
  rows.push_back({5, "name40", base + 1});
  s.go(5);
  s.deleteCurrent();  // a delete mark moves no key

  auto num = [](const Row& r) { return std::stod(r.name.substr(4)); };
  auto parity = [](const Row& r) {
    std::string id = std::to_string(r.id);
    return std::string(r.id % 2 == 0 ? "E" : "O") + std::string(4 - id.size(), '0') + id;
  };
  // CDOW: the day's English name then DTOS; 2026-03-02 is a Monday.
  static const char* const names[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  auto dow = [&](const Row& r) {
    Ymd y = ymdFromJulian(r.day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y.year, y.month, y.day);
    return std::string(names[(r.day - base) % 7]) + buf;
  };
  EXPECT_EQ(walk(s, "NUM"), expected(rows, num));
  EXPECT_EQ(walk(s, "PARITY"), expected(rows, parity));
  EXPECT_EQ(walk(s, "DOW"), expected(rows, dow));
  EXPECT_EQ(walk(s, "STAMP"), expected(rows, [](const Row& r) { return r.day; }));
  // SEEK through an evaluated tag.
  s.setOrder("PARITY");
  EXPECT_TRUE(s.seek(Value::character("E0008")));
  EXPECT_EQ(s.recno(), 3u);
  EXPECT_TRUE(s.seek(Value::character("O0005")));
  EXPECT_EQ(s.recno(), 5u);  // the first of two ids 5, by record number
  // The checker compares every tag's keys with the records.
  auto* si = cdx::StructuralIndex::of(*s.table());
  ASSERT_NE(si, nullptr);
  cdx::CheckReport rep = si->check();
  EXPECT_TRUE(rep.ok()) << (rep.problems.empty() ? "" : rep.problems[0]);
  EXPECT_EQ(rep.tags, 4u);
}

}  // namespace
}  // namespace xb

// Queries over work areas seek through the tables' own index tags, and see
// the pending rows of buffered work areas of the current data session.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/data/buffer.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/sql/session/session_sql.h"
#include "xbase/text/strings.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::sql {
namespace {

constexpr int kRows = 5000;

std::string partnerOf(int i) { return "P" + std::to_string(i % 1000); }

class SeekTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/xbsqlkXXXXXX";
    dir_ = ::mkdtemp(tmpl);
    dbf::TableDef def;
    def.fields = {dbf::field("ID", 'N', 6), dbf::field("PARTNER", 'C', 6), dbf::field("SUMA", 'N', 8, 2)};
    {
      auto t = dbf::Table::create(dir_ + "/doklady.dbf", def);
      for (int i = 1; i <= kRows; ++i) {
        dbf::Record r = t->blank();
        r.set(0, Value::number(i));
        r.set(1, Value::character(partnerOf(i)));
        r.set(2, Value::number(i % 7));
        t->append(r);
      }
    }
    {
      Cursor& c = session().use({.table = dir_ + "/doklady.dbf", .exclusive = true});
      indexOn(c, "id", "ID");
      indexOn(c, "partner", "PARTNER");
      session().closeTables();
    }
    session().use({.table = dir_ + "/doklady.dbf", .exclusive = false});
  }
  void TearDown() override {
    session().closeTables();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Takes record `r`'s entry out of a tag, so that only a seek through the
  // tag can miss the record.
  void dropEntry(const char* tag, uint32_t r) {
    dbf::Table* t = session().need("doklady").table();
    cdx::Tag* g = cdx::StructuralIndex::of(*t)->index().tag(tag);
    ASSERT_TRUE(g->tree().remove(*g->keyOf(t->read(r)), r));
  }
  static std::set<double> ids(const Result& r) {
    std::set<double> out;
    for (const auto& row : r.rows) out.insert(row[0].toDouble());
    return out;
  }
  RuntimeScope scope_;
  std::string dir_;
};

TEST_F(SeekTest, ConditionsOnTaggedColumnsSeekThroughTheTags) {
  Engine& e = sessionEngine();
  // The results first, with the tags intact.
  auto rows = [](auto pred) {
    std::set<double> out;
    for (int i = 1; i <= kRows; ++i)
      if (pred(i)) out.insert(i);
    return out;
  };
  auto begins = [](int i, const std::string& p) { return partnerOf(i).rfind(p, 0) == 0; };
  struct Case {
    const char* where;
    std::set<double> want;
  } cases[] = {
      // `=` of text: the field begins with the value (SET ANSI OFF).
      {"partner = 'P17'", rows([&](int i) { return begins(i, "P17"); })},
      {"partner = 'P17   '", {17, 1017, 2017, 3017, 4017}},
      {"partner == 'P17   '", {17, 1017, 2017, 3017, 4017}},
      {"partner + '' == 'P17   '", {17, 1017, 2017, 3017, 4017}},
      {"'P17' = partner", {17, 1017, 2017, 3017, 4017}},
      {"'P17xx' = partner", {}},
      {"partner = 'P17' AND suma > 2", rows([&](int i) { return begins(i, "P17") && i % 7 > 2; })},
      {"partner = ''", rows([](int) { return true; })},
      {"id = 4000", {4000}},
      {"id BETWEEN 10 AND 12", {10, 11, 12}},
      {"id > 4997", {4998, 4999, 5000}},
      {"id >= 3 AND id < 5", {3, 4}},
      // Wide ranges are read in record order instead: the same rows.
      {"id > 10", rows([](int i) { return i > 10; })},
      {"id BETWEEN 2 AND 4999", rows([](int i) { return i >= 2 && i <= 4999; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(ids(e.execute(std::string("SELECT id FROM doklady WHERE ") + c.where)), c.want);
  }
  // `=` of text is a prefix test under SET ANSI OFF, blank-padded equality under ON.
  EXPECT_EQ(e.execute("SELECT id FROM doklady WHERE partner = 'P99'").rows.size(), 55u);  // P99, P990..P999
  {
    SetGuard g;
    rt().set.ansi = true;
    EXPECT_EQ(ids(e.execute("SELECT id FROM doklady WHERE partner = 'P99'")), (std::set<double>{99, 1099, 2099, 3099, 4099}));
  }
  // A join of a small cursor with the table finds the rows by the tag.
  session().selectFree();
  Cursor& want = session().createCursor("want", parseFieldList("partner C(6), label C(4)"));
  want.append({{0, Value::character("P5")}, {1, Value::character("five")}});
  want.append({{0, Value::character("P999")}, {1, Value::character("last")}});
  Result j = e.execute("SELECT d.id, w.label FROM want w JOIN doklady d ON d.partner = w.partner ORDER BY d.id");
  ASSERT_EQ(j.rows.size(), 10u);
  EXPECT_EQ(j.rows[0][0].toDouble(), 5);
  EXPECT_EQ(j.rows[9][0].toDouble(), 4999);

  // With entries taken out of the tags, the seeks no longer find those
  // records: the tags are what the conditions were served by.
  dropEntry("PARTNER", 1017);
  dropEntry("ID", 4000);
  EXPECT_EQ(ids(e.execute("SELECT id FROM doklady WHERE partner = 'P17   '")), (std::set<double>{17, 2017, 3017, 4017}));
  EXPECT_TRUE(e.execute("SELECT id FROM doklady WHERE id = 4000").rows.empty());
  dropEntry("PARTNER", 999);
  j = e.execute("SELECT d.id FROM want w JOIN doklady d ON d.partner = w.partner");
  EXPECT_EQ(j.rows.size(), 9u);
  // A condition the tags do not serve still reads every row.
  EXPECT_EQ(ids(e.execute("SELECT id FROM doklady WHERE id + 0 = 4000")), (std::set<double>{4000}));
}

// The engine's SELECT reads only what is stored unless a table is named WITH
// (BUFFERING = .T.) or SET SQLBUFFERING is ON; ours reads a work area as the
// session shows it, pending rows included (what BUFFERING = .T. gives), so a
// selection from a buffered source takes its unsaved changes. Other sessions
// read the stored rows.
TEST_F(SeekTest, QueriesSeeThePendingRowsOfTheSession) {
  Cursor& c = session().need("doklady");
  cursorSetProp("Buffering", Value::number(5), "doklady");
  c.go(7);
  c.replace("PARTNER", Value::character("ZZ"));
  c.go(3);
  c.replace("ID", Value::number(99999));
  c.append({{0, Value::number(6000)}, {1, Value::character("ZZ")}, {2, Value::number(100)}});
  c.go(8);
  c.deleteCurrent();
  Engine& e = sessionEngine();
  EXPECT_EQ(ids(e.execute("SELECT id FROM doklady WHERE partner = 'ZZ'")), (std::set<double>{7, 6000}));
  EXPECT_TRUE(ids(e.execute("SELECT id FROM doklady WHERE partner = 'P7'")).count(1007));
  EXPECT_FALSE(ids(e.execute("SELECT id FROM doklady WHERE partner = 'P7'")).count(7));
  EXPECT_EQ(ids(e.execute("SELECT id FROM doklady WHERE id = 99999")), (std::set<double>{99999}));
  EXPECT_TRUE(e.execute("SELECT id FROM doklady WHERE id = 3").rows.empty());
  EXPECT_EQ(ids(e.execute("SELECT id FROM doklady WHERE id > 5999")), (std::set<double>{6000, 99999}));
  Result s = e.execute("SELECT SUM(suma) AS s, COUNT(*) AS n FROM doklady WHERE partner = 'ZZ'");
  EXPECT_DOUBLE_EQ(s.rows[0][0].toDouble(), 100 + 0);
  EXPECT_EQ(s.rows[0][1].toDouble(), 2);
  {
    SetGuard g;
    rt().set.deleted = true;
    EXPECT_TRUE(e.execute("SELECT id FROM doklady WHERE id = 8").rows.empty());
  }
  EXPECT_EQ(e.execute("SELECT id FROM doklady WHERE id = 8").rows.size(), 1u);
  EXPECT_EQ(e.execute("SELECT id FROM doklady").rows.size(), size_t(kRows + 1));
  // The pointer stays where it was.
  EXPECT_EQ(c.recno(), 8u);

  // Another session reads what is stored.
  DataSession& other = dataSessions().create();
  {
    SessionGuard g(other.id());
    session().use({.table = dir_ + "/doklady.dbf", .exclusive = false});
    EXPECT_TRUE(e.execute("SELECT id FROM doklady WHERE partner = 'ZZ'").rows.empty());
    EXPECT_EQ(ids(e.execute("SELECT id FROM doklady WHERE id = 3")), (std::set<double>{3}));
    session().closeTables();
  }
  ASSERT_TRUE(tableUpdate(1, false, "doklady"));
  EXPECT_EQ(ids(e.execute("SELECT id FROM doklady WHERE partner = 'ZZ'")), (std::set<double>{7, 6000}));
  EXPECT_TRUE(cdx::StructuralIndex::of(*c.table())->check().ok());
}

// Grouped queries in the engine's own typed plans read a buffered work
// area's pending rows (a changed row, an appended one, a pending delete)
// as the statement in SQLite does.
TEST_F(SeekTest, TypedPlansSeeThePendingRowsAsSqliteDoes) {
  Cursor& c = session().need("doklady");
  cursorSetProp("Buffering", Value::number(5), "doklady");
  c.go(7);
  c.replace("PARTNER", Value::character("ZZ"));
  c.go(3);
  c.replace("SUMA", Value::number(12.5));
  c.append({{0, Value::number(6000)}, {1, Value::character("ZZ")}, {2, Value::number(100)}});
  c.go(8);
  c.deleteCurrent();
  Engine& e = sessionEngine();
  auto text = [](const Result& r) {
    std::string s;
    for (const auto& row : r.rows) {
      for (const Value& v : row) s += v.isNull() ? "NULL|" : v.isNumeric() ? std::to_string(v.toDouble()) + "|" : v.str() + "|";
      s += "\n";
    }
    return s;
  };
  const char* queries[] = {
      "SELECT suma, COUNT(*) AS n, MAX(id) AS m FROM doklady GROUP BY suma",
      "SELECT SUM(suma) AS s, COUNT(*) AS n FROM doklady WHERE partner = 'ZZ'",
      "SELECT SUM(id * suma) AS s, MIN(id) AS m FROM doklady WHERE partner = 'P7' AND suma < 6",
  };
  for (bool deleted : {false, true}) {
    SetGuard g;
    rt().set.deleted = deleted;
    for (const char* q : queries) {
      e.setTypedPlans(false);
      std::string want = text(e.execute(q));
      e.setTypedPlans(true);
      std::string got = text(e.execute(q));
      EXPECT_TRUE(e.lastTyped()) << q;
      EXPECT_EQ(got, want) << q;
    }
  }
  EXPECT_EQ(c.recno(), 8u);
  tableRevert(true, "doklady");
}

}  // namespace
}  // namespace xb::sql

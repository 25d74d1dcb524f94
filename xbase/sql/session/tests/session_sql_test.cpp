// Local SQL over the work areas of a data session: tables and temporary
// cursors by alias, results opened as cursors, the record pointer kept.
#include <gtest/gtest.h>

#include <filesystem>

#include "xbase/data/session.h"
#include "xbase/sql/session/session_sql.h"
#include "xbase/text/strings.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::sql {
namespace {

class SessionSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/xbsqlsXXXXXX";
    dir_ = ::mkdtemp(tmpl);
    dbf::TableDef def;
    def.fields = {dbf::field("ID", 'N', 5), dbf::field("NAME", 'C', 10)};
    {
      auto t = dbf::Table::create(dir_ + "/partner.dbf", def);
      int id = 1;
      for (const char* n : {"Alfa", "Beta", "Gama", "Delta"}) {
        dbf::Record r = t->blank();
        r.set("ID", Value::number(id++));
        r.set("NAME", Value::character(n));
        t->append(r);
      }
    }
    UseOptions o;
    o.table = dir_ + "/partner.dbf";
    session().use(o);
    session().selectFree();
    Cursor& paid = session().createCursor("paid", parseFieldList("partner N(5), amount N(8,2)"));
    paid.append({{0, Value::number(1)}, {1, Value::number(10)}});
    paid.append({{0, Value::number(3)}, {1, Value::number(5)}});
    paid.append({{0, Value::number(1)}, {1, Value::number(2.5)}});
  }
  void TearDown() override {
    session().closeTables();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  RuntimeScope scope_;
  std::string dir_;
};

TEST_F(SessionSqlTest, WorkAreasAreReadByAlias) {
  Cursor& partner = session().need("partner");
  partner.go(2);
  Engine& e = sessionEngine();
  Result r = e.execute(
      "SELECT p.name, SUM(c.amount) AS total FROM partner p JOIN paid c ON c.partner = p.id GROUP BY p.name "
      "ORDER BY 1");
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(rtrim(r.rows[0][0].str()), "Alfa");
  EXPECT_DOUBLE_EQ(r.rows[0][1].toDouble(), 12.5);
  r = e.execute("SELECT name FROM partner WHERE id NOT IN (SELECT partner FROM paid) ORDER BY id");
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(rtrim(r.rows[1][0].str()), "Delta");
  // The pointer and the loaded row of the work area are as before.
  EXPECT_EQ(partner.recno(), 2u);
  EXPECT_EQ(rtrim(partner.get("NAME").str()), "Beta");
}

TEST_F(SessionSqlTest, IntoCursorOpensAWorkArea) {
  Engine& e = sessionEngine();
  e.execute("SELECT id, name FROM partner WHERE id > 2 INTO CURSOR late");
  Cursor* late = session().cursor("late");
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(session().alias(), "LATE");
  EXPECT_EQ(late->reccount(), 2u);
  EXPECT_TRUE(late->readOnly());
  EXPECT_EQ(rtrim(late->get("NAME").str()), "Gama");
  EXPECT_EQ(late->fieldWidth("NAME"), 10);
  try {
    e.execute("DELETE FROM late");
    FAIL() << "a read-only result took a DELETE";
  } catch (const Error& err) {
    EXPECT_EQ(err.number(), 111);
  }
  e.execute("SELECT id, name FROM partner INTO CURSOR rw READWRITE");
  EXPECT_EQ(e.execute("UPDATE rw SET name = 'Omega' WHERE id = 4").tally, 1u);
  Result r = e.execute("SELECT name FROM rw WHERE id = 4");
  EXPECT_EQ(rtrim(r.rows.at(0).at(0).str()), "Omega");
  // The table itself is unchanged.
  EXPECT_EQ(rtrim(e.execute("SELECT name FROM partner WHERE id = 4").rows.at(0).at(0).str()), "Delta");
}

}  // namespace
}  // namespace xb::sql

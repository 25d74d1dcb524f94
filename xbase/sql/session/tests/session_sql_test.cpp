// Local SQL over the work areas of a data session: tables and temporary
// cursors by alias, results opened as cursors, the record pointer kept.
#include <gtest/gtest.h>

#include <filesystem>

#include "xbase/data/session.h"
#include "xbase/os/files.h"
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

// Statements name files as USE and COPY TO do: backslashes, quoted names,
// folders relative to the default folder (also upward), any case.
TEST_F(SessionSqlTest, FileNamesTakeTheDialectsPaths) {
  std::filesystem::create_directories(dir_ + "/sub");
  {
    dbf::TableDef def;
    def.fields = {dbf::field("KOD", 'C', 4)};
    auto t = dbf::Table::create(dir_ + "/sub/t1.dbf", def);
    for (const char* k : {"A1", "B2"}) {
      dbf::Record r = t->blank();
      r.set("KOD", Value::character(k));
      t->append(r);
    }
  }
  os::setDefaultFolder(dir_);
  Engine& e = sessionEngine();
  e.execute("SELECT kod FROM sub\\t1 INTO TABLE sub\\t5");
  ASSERT_TRUE(std::filesystem::exists(dir_ + "/sub/t5.dbf"));
  {
    dbf::Outcome out;
    auto t5 = dbf::Table::tryOpen(dir_ + "/sub/t5.dbf", dbf::OpenMode::Shared, out);
    ASSERT_TRUE(t5);
    EXPECT_EQ(t5->recordCount(), 2u);
  }
  const std::string up = std::filesystem::path(dir_).filename().string();
  struct Case {
    const char* what;
    std::string sql;
  };
  for (const Case& c : {Case{"backslash", "SELECT kod FROM sub\\t1 INTO CURSOR y"},
                        Case{"quoted", "SELECT kod FROM \"sub\\t1\" INTO CURSOR y"},
                        Case{"slash, other case, extension", "SELECT kod FROM SUB/T1.DBF INTO CURSOR y"},
                        Case{"upward", "SELECT x.kod FROM ..\\" + up + "\\sub\\t1 x INTO CURSOR y"},
                        Case{"the table written", "SELECT kod FROM sub\\t5 WHERE kod = 'A1' OR kod = 'B2' INTO CURSOR y"}}) {
    SCOPED_TRACE(c.what);
    e.execute(c.sql);
    Cursor* y = session().cursor("y");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->reccount(), 2u);
    y->goTop();
    EXPECT_EQ(rtrim(y->get("KOD").str()), "A1");
  }
  e.execute("SELECT kod FROM sub\\t1 TO FILE sub\\list");
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/sub/list.txt"));
  // a missing file is named as written
  try {
    e.execute("SELECT kod FROM sub\\t9 INTO CURSOR y");
    FAIL();
  } catch (const Error& err) {
    EXPECT_EQ(err.number(), err::FileNotFound);
  }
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

// Statements at the edges of size: nesting far deeper than any real statement
// is a syntax error (never a stack overflow), and IN lists of any length are
// read in time proportional to their length and give the right rows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "xbase/dbf/table.h"
#include "xbase/sql/engine.h"
#include "xbase/sql/parser.h"
#include "xbase/testing/testing.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::sql {
namespace {

int syntaxErrorOf(const std::string& sql, std::string* text = nullptr) {
  try {
    parseStatement(sql);
  } catch (const Error& e) {
    if (text) *text = e.text();
    return e.number();
  }
  return 0;
}

std::string inList(size_t n, size_t from = 1) {
  std::string s = "SELECT id FROM t WHERE id IN (";
  for (size_t i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(from + i);
  return s + ")";
}

double secondsToParse(const std::string& sql) {
  auto t0 = std::chrono::steady_clock::now();
  parseStatement(sql);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

TEST(SqlLimits, DeepNestingIsASyntaxError) {
  RuntimeScope rs;
  const size_t n = 100000;
  std::string parens = "SELECT " + std::string(n, '(') + "1" + std::string(n, ')') + " FROM t";
  std::string signs = "SELECT " + std::string(n, '-') + "1 FROM t";
  std::string nots = "SELECT id FROM t WHERE ";
  for (size_t i = 0; i < n; ++i) nots += "NOT ";
  nots += "id = 1";
  std::string sum = "SELECT id";
  for (size_t i = 0; i < n; ++i) sum += " + id";
  sum += " FROM t";
  std::string powers = "SELECT 2";
  for (size_t i = 0; i < n; ++i) powers += "^2";
  powers += " FROM t";
  std::string subqueries = "SELECT id FROM t WHERE id IN ";
  for (size_t i = 0; i < 5000; ++i) subqueries += "(SELECT id FROM t WHERE id IN ";
  subqueries += "(1)" + std::string(5000, ')');
  std::string calls = "SELECT ";
  for (size_t i = 0; i < n; ++i) calls += "ABS(";
  calls += "1" + std::string(n, ')') + " FROM t";
  for (const std::string* sql : {&parens, &signs, &nots, &sum, &powers, &subqueries, &calls}) {
    std::string text;
    EXPECT_EQ(syntaxErrorOf(*sql, &text), err::SyntaxError) << sql->substr(0, 40);
    EXPECT_NE(text.find("too deeply"), std::string::npos) << text;
  }
  // Nesting that real statements use parses.
  EXPECT_EQ(syntaxErrorOf("SELECT " + std::string(100, '(') + "1" + std::string(100, ')') + " FROM t"), 0);
}

TEST(SqlLimits, LongInListsAreReadInLinearTimeAndAnswerRight) {
  RuntimeScope rs;
  // Reading five times the items takes about five times as long, not 25.
  double small = secondsToParse(inList(20000)), big = secondsToParse(inList(100000));
  EXPECT_LT(big, small * 12 + 0.05) << small << " " << big;

  xbtest::TempDir dir("xbsqllim");
  dbf::TableDef def;
  def.fields = {dbf::field("ID", 'N', 7), dbf::field("CODE", 'C', 8)};
  auto t = dbf::Table::create(dir.str("t.dbf"), def);
  for (int i = 1; i <= 50; ++i) {
    dbf::Record r = t->blank();
    r.set("ID", Value::number(i * 1000));
    r.set("CODE", Value::character("c" + std::to_string(i * 1000)));
    t->append(r);
  }
  Engine& eng = Engine::current();
  eng.addSource("t", std::make_shared<DbfRowSource>(*t));
  eng.setFolder(dir.str());
  // Every multiple of 1000 up to 20000 is in the list; 50000 is not.
  Result r = eng.execute(inList(40000, 1) + " ORDER BY id");
  ASSERT_EQ(r.rows.size(), 40u);
  EXPECT_EQ(r.rows.front()[0].toDouble(), 1000);
  EXPECT_EQ(r.rows.back()[0].toDouble(), 40000);
  std::string codes = "SELECT id FROM t WHERE code IN (";
  for (int i = 0; i < 30000; ++i) codes += (i ? ",'c" : "'c") + std::to_string(i) + "'";
  // SET ANSI OFF: 'c1' matches every code starting so (all of them).
  r = eng.execute(codes + ")");
  EXPECT_EQ(r.rows.size(), 50u);
  rt().set.ansi = true;
  r = eng.execute(codes + ")");
  EXPECT_EQ(r.rows.size(), 29u);  // c1000 ... c29000
  rt().set.ansi = false;
  // The deepest tree the parser takes goes through the engine without
  // exhausting its stack (SQLite itself takes about a hundred nested
  // operators and refuses more with an error); a long chain of ORs is
  // balanced into a shallow tree and runs.
  std::string sum = "SELECT id";
  for (int i = 0; i < 250; ++i) sum += " + id";
  try {
    r = eng.execute(sum + " AS s FROM t WHERE id = 1000");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0].toDouble(), 251000);
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::SyntaxError) << e.text();
  }
  std::string ors = "SELECT id FROM t WHERE id = 0";
  for (int i = 1; i <= 20000; ++i) ors += " OR id = " + std::to_string(i);
  r = eng.execute(ors);
  EXPECT_EQ(r.rows.size(), 20u);
  EXPECT_EQ(syntaxErrorOf(sum + " + id + id + id + id + id + id FROM t"), err::SyntaxError);
  r = eng.execute("SELECT id FROM t WHERE id NOT IN (" + inList(45000).substr(30) + " ORDER BY id");
  ASSERT_EQ(r.rows.size(), 5u);
  EXPECT_EQ(r.rows.front()[0].toDouble(), 46000);
}

}  // namespace xb::sql

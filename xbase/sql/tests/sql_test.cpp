// Local SQL over small tables made by the tests: result columns (names,
// types, widths) and rows for each kind of query, writes that keep the
// structural index valid, the destinations, and text from data refused.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/dbf/table.h"
#include "xbase/sql/engine.h"
#include "xbase/sql/parser.h"
#include "xbase/sql/tag_seek.h"
#include "xbase/text/codepage.h"
#include "xbase/text/collation.h"
#include "xbase/text/strings.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace xb::sql {
namespace {

// Runs statements over small tables in a temporary folder and compares columns, rows and error
// numbers with stated text, or with a second way to the same answer: a scan, a fresh engine or
// SQLite itself. Tables are usually filled through dbf::Table, bound to an alias in the engine as
// row sources and then queried, with columnsOf and rowsOf turning a Result into comparable
// strings. A RuntimeScope has to exist before settings, variables or the current engine are used.
// The folder is declared before the tables in it, so it is removed only after they are destroyed.
class Scratch {
 public:
  Scratch() {
    // mkdtemp() writes the chosen name over the six X's, so the template has to be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/xbsqlXXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  ~Scratch() {
    // The overload with an error code reports a failed removal there instead of throwing, which
    // would end the program if it happened inside a destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string& n) const { return dir_ + "/" + n; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

Value d(int y, int m, int dd) { return Value::date(julianFromYmd(y, m, dd)); }

// A value as the cases write it: text without trailing blanks, numbers with
// the column's decimals, dates as yyyy-mm-dd, NULL.
std::string show(const Value& v, const Column& c) {
  // NULL is tested before the kind, because a NULL value carries a kind too and would otherwise be
  // printed as an ordinary number or text.
  if (v.isNull()) return "NULL";
  char buf[64];
  switch (v.kind()) {
    case Kind::Character: case Kind::Memo: return rtrim(v.str());
    case Kind::Numeric: case Kind::Integer: case Kind::Currency:
      // The decimals come from the column and not from the value: 20 prints as "20.00" under
      // N(10,2) and as "20" under N(5,0). An expected row therefore depends on the column's
      // decimals as well.
      std::snprintf(buf, sizeof buf, "%.*f", c.decimals, v.toDouble());
      return buf;
    case Kind::Date: {
      Ymd y = ymdFromJulian(v.julian());
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y.year, y.month, y.day);
      return buf;
    }
    case Kind::Logical: return v.asBool() ? ".T." : ".F.";
    default: return "?";
  }
}

// Decimals are added for type N only, so a name and an amount give "NAME C(10), AMOUNT N(10,2)".
// Widths are part of the string, which makes a change in a derived width fail a case even when the
// rows are right.
std::string columnsOf(const Result& r) {
  std::string s;
  for (const Column& c : r.columns) {
    if (!s.empty()) s += ", ";
    s += c.name + " " + c.type + "(" + std::to_string(c.width);
    if (c.type == 'N') s += "," + std::to_string(c.decimals);
    s += ")";
  }
  return s;
}

// Cells are joined by "|" and rows by "; ", as in "1|Alfa; 3|X", and a result without rows gives
// an empty string. Cell k is formatted by column k, so rows and columns must be equally long and
// in the same order.
std::string rowsOf(const Result& r) {
  std::string s;
  for (const auto& row : r.rows) {
    if (!s.empty()) s += "; ";
    for (size_t k = 0; k < row.size(); ++k) s += (k ? "|" : "") + show(row[k], r.columns[k]);
  }
  return s;
}

// Gives each test its own two tables. Partner 4 has no order and order 4 names partner 5, which
// does not exist, so outer joins find an unmatched row on either side. Tests that count rows rely
// on exactly four partners and five orders.
class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using dbf::field;
    dbf::TableDef pd;
    pd.fields = {field("ID", 'N', 5), field("NAME", 'C', 10), field("CITY", 'C', 10)};
    partner_ = dbf::Table::create(dir_.path("partner.dbf"), pd);
    struct P { int id; const char* name; const char* city; };
    for (P p : {P{1, "Alfa", "Praha"}, P{2, "Beta", "Brno"}, P{3, "Gama", "Praha"}, P{4, "Delta", "Kosice"}}) {
      dbf::Record r = partner_->blank();
      r.set("ID", Value::number(p.id));
      r.set("NAME", Value::character(p.name));
      r.set("CITY", Value::character(p.city));
      partner_->append(r);
    }
    dbf::TableDef od;
    od.fields = {field("ID", 'N', 5), field("PARTNER", 'N', 5), field("AMOUNT", 'N', 10, 2), field("QTY", 'N', 5),
                 field("DATUM", 'D', 8), field("NOTE", 'C', 6)};
    orders_ = dbf::Table::create(dir_.path("orders.dbf"), od);
    struct O { int id, partner; double amount; int qty; Value datum; const char* note; };
    // Partner 1's last order in record order is the earlier one by date.
    for (const O& o : {O{1, 1, 100.5, 2, d(2024, 1, 10), "first"}, O{2, 1, 20, 1, d(2024, 1, 5), "second"},
                       O{3, 2, 5.25, 4, d(2024, 2, 15), "third"}, O{4, 5, 7, 1, d(2024, 3, 1), "orphan"},
                       O{5, 3, 30, 3, d(2024, 3, 5), "fifth"}}) {
      dbf::Record r = orders_->blank();
      r.set("ID", Value::number(o.id));
      r.set("PARTNER", Value::number(o.partner));
      r.set("AMOUNT", Value::number(o.amount));
      r.set("QTY", Value::number(o.qty));
      r.set("DATUM", o.datum);
      r.set("NOTE", Value::character(o.note));
      orders_->append(r);
    }
    // The sources are built over the tables, while ownership stays with the unique_ptr members. A
    // test can therefore look at partner_ or orders_ directly to see what a statement left in the
    // table.
    eng().addSource("partner", std::make_shared<DbfRowSource>(*partner_));
    eng().addSource("orders", std::make_shared<DbfRowSource>(*orders_));
    // Destinations named without a path land in this folder: INTO TABLE result is read back as
    // result.dbf and TO FILE list as list.txt.
    eng().setFolder(dir_.dir());
  }
  Engine& eng() { return Engine::current(); }

  // Members are destroyed in reverse order: the tables first, then the folder that holds their
  // files, and the runtime scope last. Moving scope_ or dir_ below the tables would turn that
  // round.
  RuntimeScope scope_;
  Scratch dir_;
  std::unique_ptr<dbf::Table> partner_, orders_;
};

// The columns and rows are written in the form columnsOf and rowsOf produce, so blanks, separators
// and decimals have to match exactly.
struct Case {
  const char* sql;
  const char* columns;
  const char* rows;
};

TEST_F(SqlTest, QueriesGiveTheirColumnsAndRows) {
  // Read by the cases both as ?nmin and as a bare nmin. At 25 it splits the amounts into 100.50
  // and 30 above, and 20, 7 and 5.25 below.
  vars().assign("nmin", Value::number(25));
  // Must run before the cases, since one of them selects from buyers. The cursor holds partners 1,
  // 2, 3 and 5, which leaves only partner 4, Delta, for the NOT IN query.
  eng().execute("SELECT DISTINCT partner FROM orders INTO CURSOR buyers");
  // Some expected rows worked out: SUM(amount * qty) for partner 1 is 100.5 * 2 + 20 * 1 = 221.00,
  // and its bare columns come from order 2, the last in record order although its date is earlier.
  // TOP 1 by partner gives two rows because orders 1 and 2 share partner 1. TOP 40 PERCENT of five
  // rows is two rows.
  const Case cases[] = {
      // joins of every kind
      {"SELECT p.name, o.amount FROM partner p INNER JOIN orders o ON p.id = o.partner ORDER BY o.id",
       "NAME C(10), AMOUNT N(10,2)", "Alfa|100.50; Alfa|20.00; Beta|5.25; Gama|30.00"},
      {"SELECT p.name, o.id FROM partner p LEFT OUTER JOIN orders o ON p.id = o.partner ORDER BY p.id, o.id",
       "NAME C(10), ID N(5,0)", "Alfa|1; Alfa|2; Beta|3; Gama|5; Delta|NULL"},
      {"SELECT p.name, o.id FROM partner p RIGHT JOIN orders o ON p.id = o.partner ORDER BY 2",
       "NAME C(10), ID N(5,0)", "Alfa|1; Alfa|2; Beta|3; NULL|4; Gama|5"},
      {"SELECT p.id AS pid, o.id AS oid FROM partner p FULL JOIN orders o ON p.id = o.partner ORDER BY 1, 2",
       "PID N(5,0), OID N(5,0)", "NULL|4; 1|1; 1|2; 2|3; 3|5; 4|NULL"},
      {"SELECT p.name, o.amount FROM partner p, orders o WHERE p.id = o.partner AND o.amount > 25 ORDER BY 2",
       "NAME C(10), AMOUNT N(10,2)", "Gama|30.00; Alfa|100.50"},
      {"SELECT p.name, o.id, q.city FROM partner p LEFT JOIN orders o JOIN partner q ON q.id = o.partner "
       "ON p.id = o.partner WHERE p.id > 2 ORDER BY p.id",
       "NAME C(10), ID N(5,0), CITY C(10)", "Gama|5|Praha; Delta|NULL|NULL"},
      {"SELECT name FROM firm!partner WHERE !(id > 1)", "NAME C(10)", "Alfa"},
      {"SELECT p.id, o.id FROM partner p JOIN orders o ON p.id = o.partner WHERE o.id = 3", "ID_A N(5,0), ID_B N(5,0)",
       "2|3"},
      // subqueries
      {"SELECT name FROM partner WHERE id NOT IN (SELECT partner FROM buyers)", "NAME C(10)", "Delta"},
      {"SELECT name FROM partner p WHERE EXISTS (SELECT * FROM orders o WHERE o.partner = p.id AND o.amount > 50)",
       "NAME C(10)", "Alfa"},
      {"SELECT name FROM partner WHERE id = (SELECT MAX(partner) FROM orders WHERE partner < 5)", "NAME C(10)", "Gama"},
      // grouping: a bare column takes the group's last row
      {"SELECT partner, datum, note, SUM(amount * qty) FROM orders GROUP BY partner ORDER BY partner",
       "PARTNER N(5,0), DATUM D(8), NOTE C(6), SUM_EXP_4 N(20,2)",
       "1|2024-01-05|second|221.00; 2|2024-02-15|third|21.00; 3|2024-03-05|fifth|90.00; 5|2024-03-01|orphan|7.00"},
      {"SELECT partner, COUNT(*) AS n, SUM(amount) FROM orders GROUP BY 1 HAVING n > 1", "PARTNER N(5,0), N N(10,0), SUM_AMOUNT N(20,2)",
       "1|2|120.50"},
      {"SELECT p.city, COUNT(*) FROM partner p JOIN orders o ON o.partner = p.id GROUP BY p.city HAVING COUNT(*) >= 1 ORDER BY 2 DESC, 1",
       "CITY C(10), CNT N(10,0)", "Praha|3; Brno|1"},
      // order, union, top, distinct
      {"SELECT name, id FROM partner ORDER BY 2 DESC", "NAME C(10), ID N(5,0)", "Delta|4; Gama|3; Beta|2; Alfa|1"},
      {"SELECT name FROM partner WHERE id = 1 UNION SELECT name FROM partner WHERE id = 3 UNION ALL "
       "SELECT name FROM partner WHERE id = 1 ORDER BY 1",
       "NAME C(10)", "Alfa; Alfa; Gama"},
      {"SELECT TOP 3 id, amount FROM orders ORDER BY amount DESC", "ID N(5,0), AMOUNT N(10,2)",
       "1|100.50; 5|30.00; 2|20.00"},
      {"SELECT TOP 1 id FROM orders ORDER BY partner", "ID N(5,0)", "1; 2"},  // ties at the cut stay
      {"SELECT TOP 40 PERCENT id FROM orders ORDER BY id DESC", "ID N(5,0)", "5; 4"},
      {"SELECT DISTINCT city FROM partner ORDER BY city", "CITY C(10)", "Brno; Kosice; Praha"},
      // literals, operators, functions, variables
      {"SELECT id FROM orders WHERE datum >= {^2024-02-15} ORDER BY id", "ID N(5,0)", "3; 4; 5"},
      {"SELECT id FROM orders WHERE datum = {^2024-01-05}", "ID N(5,0)", "2"},
      {"SELECT name FROM partner WHERE 'et' $ name", "NAME C(10)", "Beta"},
      {"SELECT id FROM partner WHERE name = 'Al'", "ID N(5,0)", "1"},
      {"SELECT id FROM partner WHERE 'Al' = name", "ID N(5,0)", ""},
      {"SELECT id FROM partner WHERE name == 'Al'", "ID N(5,0)", ""},
      {"SELECT id FROM partner WHERE name == 'Alfa      '", "ID N(5,0)", "1"},
      {"SELECT id FROM partner WHERE name <> 'Al' AND name # 'Be' .AND. !(name = 'Ga') ORDER BY id", "ID N(5,0)", "4"},
      {"SELECT id, UPPER(name), id * 2, PADR(city, 3) FROM partner WHERE id = 1",
       "ID N(5,0), EXP_2 C(10), EXP_3 N(6,0), EXP_4 C(3)", "1|ALFA|2|Pra"},
      {"SELECT id FROM orders WHERE amount > ?nmin .OR. amount < 6 ORDER BY id", "ID N(5,0)", "1; 3; 5"},
      {"SELECT id FROM orders WHERE amount > nmin AND YEAR(datum) = 2024 AND MONTH(datum) = 3", "ID N(5,0)", "5"},
      {"SELECT id, DTOS(datum) AS ds, datum + 1 AS next FROM orders WHERE id = 2", "ID N(5,0), DS C(8), NEXT D(8)",
       "2|20240105|2024-01-06"},
      {"SELECT id FROM orders WHERE id BETWEEN 2 AND 3 AND note IN ('second', 'thi') ORDER BY id", "ID N(5,0)", "2; 3"},
      {"SELECT IIF(amount > 25, 'big', 'small') AS size, id FROM orders WHERE id < 3", "SIZE C(5), ID N(5,0)",
       "big|1; small|2"},
      {"SELECT name FROM partner WHERE name LIKE '_e%'", "NAME C(10)", "Beta; Delta"},
      {"SELECT RECNO(), name FROM partner WHERE RECNO() > 3", "EXP_1 N(10,0), NAME C(10)", "4|Delta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Result r = eng().execute(c.sql);
    // Columns are checked even where no row is expected: the case 'Al' = name has empty rows but
    // must still describe ID N(5,0). On a mismatch the message shows the SQL the engine reports
    // through lastSql().
    EXPECT_EQ(columnsOf(r), c.columns) << eng().lastSql();
    EXPECT_EQ(rowsOf(r), c.rows) << eng().lastSql();
  }
}

TEST_F(SqlTest, AnsiSettingDecidesPrefixEquality) {
  SetGuard g;
  rt().set.ansi = false;
  EXPECT_EQ(eng().execute("SELECT id FROM partner WHERE city = 'Pr'").tally, 2u);
  // The same text runs again right after the setting changes, so a result or plan kept from the
  // first run would show up here. Off, 'Pr' is a prefix of both Praha rows and gives 2; on, it
  // gives 0.
  rt().set.ansi = true;
  EXPECT_EQ(eng().execute("SELECT id FROM partner WHERE city = 'Pr'").tally, 0u);
  // With ANSI on, the five letters still equal the stored field, which is padded to ten: trailing
  // blanks do not count in this comparison.
  EXPECT_EQ(eng().execute("SELECT id FROM partner WHERE city = 'Praha'").tally, 2u);
}

TEST_F(SqlTest, CharacterResultsAreFixedWidth) {
  Result r = eng().execute("SELECT ALLTRIM(name) + '!' AS t FROM partner ORDER BY id");
  ASSERT_EQ(r.columns.size(), 1u);
  // The width follows from the expression and not from the longest value: 10 for NAME plus 1 for
  // the literal is 11, although ALLTRIM shortens each text. "Alfa!" is therefore filled up with
  // six blanks.
  EXPECT_EQ(r.columns[0].width, 11);
  for (const auto& row : r.rows) EXPECT_EQ(len(row[0].str()), 11);
  EXPECT_EQ(r.rows[0][0].str(), "Alfa!      ");
}

TEST_F(SqlTest, IntoTableIsReadByAnIndependentReader) {
  eng().execute(
      "SELECT p.name, o.amount, o.datum, o.amount > 25 AS big FROM partner p JOIN orders o ON p.id = o.partner "
      "ORDER BY o.id INTO TABLE result");
  std::string script = dir_.path("read.py");
  // The stream is a temporary that lasts until the end of this statement, so the script is flushed
  // and closed before Python is started on it.
  std::ofstream(script) << "import dbfread\n"
                           "t = dbfread.DBF('" + dir_.path("result.dbf") + "')\n"
                           "print([(f.name, f.type, f.length, f.decimal_count) for f in t.fields])\n"
                           "for r in t: print(r['NAME'].strip(), r['AMOUNT'], r['DATUM'].isoformat(), r['BIG'])\n";
  // Standard error is folded into the pipe, so a Python traceback ends up in out and appears in
  // the failure message.
  FILE* p = ::popen(("/usr/bin/python3 " + script + " 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The pipe has been read to its end before pclose() waits for Python, so the child cannot block
  // on a full pipe. A nonzero status covers a missing dbfread as well as a table it cannot read.
  ASSERT_EQ(::pclose(p), 0) << out;
  EXPECT_EQ(out,
            "[('NAME', 'C', 10, 0), ('AMOUNT', 'N', 10, 2), ('DATUM', 'D', 8, 0), ('BIG', 'L', 1, 0)]\n"
            "Alfa 100.5 2024-01-10 True\n"
            "Alfa 20.0 2024-01-05 False\n"
            "Beta 5.25 2024-02-15 False\n"
            "Gama 30.0 2024-03-05 True\n");
}

TEST_F(SqlTest, ToFileWritesAListing) {
  eng().execute("SELECT o.id, name, datum FROM orders o JOIN partner p ON p.id = o.partner WHERE o.id < 3 "
                "ORDER BY o.id TO FILE list");
  // Binary mode keeps the line ends as they were written, since the expected text states \r\n
  // explicitly.
  std::ifstream in(dir_.path("list.txt"), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each column is as wide as its field with one blank between columns: ID takes 5, so NAME starts
  // at the seventh character. Numbers stand to the right, and dates print as mm/dd/yy here.
  EXPECT_EQ(text,
            "ID    NAME       DATUM\r\n"
            "    1 Alfa       01/10/24\r\n"
            "    2 Alfa       01/05/24\r\n");
}

TEST_F(SqlTest, IntoArrayFillsTwoDimensions) {
  Result r = eng().execute("SELECT id, name FROM partner WHERE id > 1 ORDER BY id INTO ARRAY arr");
  EXPECT_EQ(r.tally, 3u);
  Array& a = vars().array("arr");
  ASSERT_EQ(a.rows(), 3u);
  ASSERT_EQ(a.cols(), 2u);
  // Subscripts start at 1. Partners 2, 3 and 4 fill rows 1 to 3, so element (3, 2) is Delta,
  // padded to the ten characters of NAME.
  EXPECT_EQ(a.at(1, 1).toDouble(), 2);
  EXPECT_EQ(a.at(3, 2).str(), "Delta     ");
  // No rows leave the array as it was.
  eng().execute("SELECT id, name FROM partner WHERE id > 10 INTO ARRAY arr");
  EXPECT_EQ(vars().array("arr").rows(), 3u);
}

TEST_F(SqlTest, ReadwriteCursorTakesChanges) {
  eng().execute("SELECT id, name FROM partner WHERE city = 'Praha' INTO CURSOR pr READWRITE");
  EXPECT_EQ(eng().execute("UPDATE pr SET name = 'X' WHERE id = 3").tally, 1u);
  // Partners 1 and 3 are the ones in Praha. Reading the cursor back shows that the UPDATE reached
  // its rows and left the other one alone.
  EXPECT_EQ(rowsOf(eng().execute("SELECT * FROM pr ORDER BY id")), "1|Alfa; 3|X");
  // Made without READWRITE, in contrast to pr above, so the DELETE that follows has to be refused.
  eng().execute("SELECT id FROM partner INTO CURSOR ro");
  try {
    eng().execute("DELETE FROM ro");
    FAIL() << "a read-only cursor took a DELETE";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 111);
  }
}

TEST_F(SqlTest, AWriteThatFailsOnOneRowWritesNone) {
  // The value for id 1 fits; the others do not. No row may change.
  try {
    // Row 1 is processed with a fitting value before a later row yields a date for the character
    // field. Writing row by row would have left "ok" in the first order; its note must still read
    // "first".
    eng().execute("UPDATE orders SET note = IIF(id = 1, 'ok', datum)");
    FAIL() << "a date went into a character field";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::DataTypeMismatch);
  }
  EXPECT_EQ(rowsOf(eng().execute("SELECT note FROM orders WHERE id = 1")), "first");
  try {
    // Partner 1 yields a valid date and partner 2 yields its name, so the failure comes after one
    // good row. The record count must stay at 5, which shows that the good row was not appended
    // either.
    eng().execute("INSERT INTO orders (id, datum) SELECT id + 10, IIF(id = 1, {^2024-05-01}, name) FROM partner");
    FAIL() << "text went into a date field";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::DataTypeMismatch);
  }
  EXPECT_EQ(orders_->recordCount(), 5u);
}

TEST_F(SqlTest, ErrorsNameTheirCause) {
  struct E { const char* sql; int number; };
  // The second statement fails because both tables have an ID, and ORDER BY 3 points past a list
  // of one column. SQLite by itself gives NULL for a division by zero, so error 1307 for id / 0
  // shows that the dialect's own rule applies.
  const E cases[] = {
      {"SELECT nosuch FROM partner", 1806},
      {"SELECT id FROM partner p JOIN orders o ON p.id = o.partner", 1802},
      {"SELECT * FROM missing", err::FileNotFound},
      {"SELECT NOSUCHFN(name) FROM partner", err::FileNotFound},
      {"SELECT name FROM partner ORDER BY 3", 1808},
      {"SELECT id FROM partner WHERE id / 0 > 1", 1307},
      {"SELECT FROM partner", err::SyntaxError},
      {"SELECT id FROM partner WHERE (id = 1", err::SyntaxError},
  };
  for (const E& c : cases) {
    SCOPED_TRACE(c.sql);
    try {
      eng().execute(c.sql);
      // ADD_FAILURE() records the failure and goes on, so the remaining cases still run; FAIL()
      // would return from the whole test.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.number) << e.text();
    }
  }
}

TEST_F(SqlTest, TextFromDataCannotBecomeAStatement) {
  const char* refused[] = {
      "1=1; DELETE FROM partner",
      "NOSUCHFN(name) = 1",
      "id IN (SELECT id FROM partner)",
      "id = ?nmin",
      "name = 'x') OR (1=1",
      "secret = 1",  // a variable, not a column
  };
  // The variable really exists, so the refusal of "secret = 1" cannot be put down to an unknown
  // name: a filter from data must not reach variables at all.
  vars().assign("secret", Value::number(1));
  for (const char* w : refused) {
    SCOPED_TRACE(w);
    try {
      // Parsed anew for each text, because addDataFilter() changes the Select it is given and a
      // filter would carry over into the next case. The refusal may come from addDataFilter() or
      // from run(); both lie inside the try.
      Statement st = parseStatement("SELECT id FROM partner");
      Engine::addDataFilter(*st.select, w);
      eng().run(st);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::SyntaxError) << e.text();
    }
  }
  try {
    eng().execute("SELECT id FROM partner WHERE 1=1; DELETE FROM partner");
    ADD_FAILURE() << "two statements accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::SyntaxError);
  }
  // A deleted row stays in the table with a mark, so the count alone would not show a DELETE that
  // got through. The loop below looks at the mark of each record too.
  EXPECT_EQ(partner_->recordCount(), 4u);
  for (uint32_t r = 1; r <= 4; ++r) EXPECT_FALSE(partner_->read(r).deleted());

  Statement st = parseStatement("SELECT name FROM partner");
  // An ordinary condition with a known function is accepted. Praha keeps Alfa and Gama, and
  // UPPER(name) > 'B' then drops ALFA, which leaves Gama alone.
  Engine::addDataFilter(*st.select, "city = 'Praha' AND UPPER(name) > 'B'");
  Engine::addDataOrder(*st.select, "name DESC");
  EXPECT_EQ(rowsOf(eng().run(st)), "Gama");
}

TEST(SqlIndexTest, WritesKeepEveryTagValid) {
  RuntimeScope rs;
  // Registered before the table is created, as in the other index tests, so that later writes to
  // the table also maintain its tags.
  cdx::registerStructuralIndexes();
  Scratch dir;
  dbf::TableDef def;
  def.fields = {dbf::field("ID", 'N', 5), dbf::field("NAME", 'C', 10), dbf::field("CITY", 'C', 10)};
  auto t = dbf::Table::create(dir.path("partner.dbf"), def);
  cdx::StructuralIndex& ix = cdx::StructuralIndex::ensure(*t);
  // Three tags that react differently to a write: a plain field, an upper-cased name kept only for
  // rows not deleted, and a key joined from two fields. An UPDATE of city alone moves keys in the
  // third, and a DELETE affects the filter of the second.
  ix.indexOn({"ID", "ID", "", false, true, false, ""});
  ix.indexOn({"UPPER(NAME)", "NAME", "!DELETED()", false, false, false, ""});
  ix.indexOn({"CITY+STR(ID,5)", "CITY", "", false, false, false, ""});
  Engine& e = Engine::current();
  e.addSource("partner", std::make_shared<DbfRowSource>(*t));
  for (int i = 1; i <= 40; ++i)
    e.execute("INSERT INTO partner (id, name, city) VALUES (" + std::to_string(i) + ", 'N" + std::to_string(i) +
              "', '" + (i % 3 ? "Praha" : "Brno") + "')");
  // Of the 40 rows, ten ids divide by 4 and move to Nitra. Brno held the 13 ids that divide by 3;
  // 12, 24 and 36 have just left it, so the DELETE finds ten. The INSERT then adds copies of ids 1
  // and 2, giving 42 records.
  EXPECT_EQ(e.execute("UPDATE partner SET name = 'Z' + ALLTRIM(name), city = 'Nitra' WHERE id % 4 = 0").tally, 10u);
  EXPECT_EQ(e.execute("DELETE FROM partner WHERE city = 'Brno'").tally, 10u);
  EXPECT_EQ(e.execute("INSERT INTO partner SELECT id + 100, name, city FROM partner WHERE id < 3").tally, 2u);
  // Checks the tags against the table after inserts, updates and deletes together, before any
  // query could pass merely by scanning the table.
  cdx::CheckReport rep = ix.check();
  EXPECT_TRUE(rep.ok()) << (rep.problems.empty() ? "" : rep.problems[0]);
  EXPECT_EQ(rep.tags, 3u);
  EXPECT_EQ(rowsOf(e.execute("SELECT name, city FROM partner WHERE id = 8")), "ZN8|Nitra");
  EXPECT_EQ(e.execute("SELECT id FROM partner WHERE DELETED()").tally, 10u);
  {
    SetGuard g;
    // With this setting on, the ten marked rows are hidden from an ordinary SELECT: 42 - 10 = 32.
    // Before it, WHERE DELETED() could still find them.
    rt().set.deleted = true;
    EXPECT_EQ(e.execute("SELECT id FROM partner").tally, 32u);
  }
  EXPECT_EQ(t->recordCount(), 42u);
}

// A range through a tag answers as a scan of an untagged twin column does,
// statement after statement while writes move rows in and out of it (the
// planner's count and the statement's read share one walk of the tag).
TEST(SqlIndexTest, TaggedRangeAgreesWithAScanAcrossWrites) {
  RuntimeScope rs;
  cdx::registerStructuralIndexes();
  Scratch dir;
  dbf::TableDef def;
  def.fields = {dbf::field("G", 'N', 5), dbf::field("H", 'N', 5)};
  auto t = dbf::Table::create(dir.path("ranges.dbf"), def);
  // Only G gets a tag. H receives the same value in each write and stays untagged, which makes it
  // the reference; a step that changed G alone would break the comparison.
  cdx::StructuralIndex::ensure(*t).indexOn(cdx::IndexOn("G", "G"));
  Engine& e = Engine::current();
  // Enough rows that the planner seeks the narrow ranges rather than scans.
  for (int i = 1; i <= 20000; ++i) {
    dbf::Record rec = t->blank();
    // Values run from 0 to 1999 and each occurs ten times, so BETWEEN 10 AND 20 starts with 11 *
    // 10 = 110 rows.
    rec.set(0, Value::number(i % 2000));
    rec.set(1, Value::number(i % 2000));
    t->append(rec);
  }
  e.addSource("r", std::make_shared<DbfRowSource>(*t));
  // The writes find their rows by the untagged twin, so the range asked
  // just before a write is the first one asked after it.
  const char* steps[] = {
      "",
      "UPDATE r SET g = g + 100, h = h + 100 WHERE h BETWEEN 10 AND 12",
      "INSERT INTO r (g, h) VALUES (11, 11)",
      "DELETE FROM r WHERE h = 20",
      "UPDATE r SET g = 11, h = 11 WHERE h BETWEEN 110 AND 111",
  };
  auto count = [&](const std::string& where) {
    return rowsOf(e.execute("SELECT COUNT(*) AS n, SUM(h) AS s FROM r WHERE NOT DELETED() AND " + where));
  };
  // Rows in BETWEEN 10 AND 20 after each step: 110 at the start, 80 once the values 10 to 12 have
  // moved up by 100, 81 after the insert, 71 after the rows at 20 are deleted. The last step takes
  // back the 40 rows at 110 and 111 as 11, which makes 111.
  for (const char* step : steps) {
    if (*step) {
      // Asked only for its side effect, so that whatever the engine keeps about this range dates
      // from before the write. The result is not needed.
      count("g BETWEEN 10 AND 20");
      e.execute(step);
    }
    // Constants the planner sees, and variables it learns only when the
    // statement runs.
    vars().assign("nlo", Value::number(10));
    vars().assign("nhi", Value::number(20));
    for (const char* range : {"BETWEEN 10 AND 20", "BETWEEN 11 AND 11", ">= 105", "< 3", "BETWEEN nlo AND nhi",
                              "> ?nhi", "<= nlo"}) {
      EXPECT_EQ(count(std::string("g ") + range), count(std::string("h ") + range)) << step << " / " << range;
      // The same range twice in one statement.
      std::string twice = std::string("SELECT COUNT(*) AS n FROM r a WHERE a.g ") + range +
                          " AND EXISTS (SELECT 1 FROM r b WHERE b.g " + range + " AND b.g = a.g)";
      // The EXISTS part holds for each row of the range, because the row itself satisfies b.g =
      // a.g. The doubled range therefore has to count the same as one plain condition on H.
      std::string scan = std::string("SELECT COUNT(*) AS n FROM r a WHERE a.h ") + range;
      EXPECT_EQ(rowsOf(e.execute(twice)), rowsOf(e.execute(scan))) << step << " / " << range;
    }
  }
}

// The same texts run again and again give what a fresh engine gives for them
// across changes the prepared statements must not hide: rows written by
// another process, a tag dropped, the alias bound to another table, a
// variable's value and type changed, a name that becomes a variable, SET
// DECIMALS.
TEST(SqlStatementCache, RepeatedTextsAgreeWithAFreshEngine) {
  RuntimeScope rs;
  cdx::registerStructuralIndexes();
  Scratch dir;
  dbf::TableDef def;
  def.fields = {dbf::field("ID", 'N', 5), dbf::field("NAME", 'C', 10), dbf::field("GRP", 'N', 5)};
  // The shift makes tables of the same shape hold different rows: record 1 is N1 in group 1
  // without a shift, but N4 in group 4 with a shift of 3. Reopening in shared mode lets another
  // process open the same file later.
  auto makeTable = [&](const std::string& file, int rows, int shift) {
    auto t = dbf::Table::create(dir.path(file), def);
    for (int i = 1; i <= rows; ++i) {
      dbf::Record r = t->blank();
      r.set("ID", Value::number(i));
      r.set("NAME", Value::character("N" + std::to_string((i + shift) % 50)));
      r.set("GRP", Value::number((i + shift) % 7));
      t->append(r);
    }
    cdx::StructuralIndex& ix = cdx::StructuralIndex::ensure(*t);
    ix.indexOn(cdx::IndexOn("NAME", "NAME"));
    ix.indexOn(cdx::IndexOn("GRP", "GRP"));
    t->close();
    return dbf::Table::open(dir.path(file), dbf::OpenMode::Shared);
  };
  auto a = makeTable("a.dbf", 3000, 0);
  auto b = makeTable("b.dbf", 500, 3);
  Engine& e = Engine::current();
  // Kept in a variable because the alias is bound to another table later and then returned to this
  // same source object.
  auto srcA = std::make_shared<DbfRowSource>(*a);
  e.addSource("t", srcA);
  // Together these depend on all that the steps change: the tags on NAME and GRP, the variables v,
  // g and w, and the table behind t. The texts must stay the same from step to step, or a kept
  // statement would not be used again.
  const char* queries[] = {
      "SELECT id, name FROM t WHERE name = 'N17'",
      "SELECT COUNT(*) AS n, SUM(id) AS s FROM t WHERE grp BETWEEN 2 AND 3",
      "SELECT id FROM t WHERE name == ?v ORDER BY id DESC",
      "SELECT id, m.w AS w FROM t WHERE grp = m.g AND id < 200",
      "SELECT AVG(id) AS av, w FROM t WHERE name = 'N1' GROUP BY grp",
      "SELECT TOP 3 name, grp FROM t ORDER BY grp, name",
  };
  auto check = [&](const std::string& step) {
    // A new engine has no statements from earlier steps, so its answer is the reference. It is
    // given the source currently bound to t and thus follows the alias when that is bound to
    // another table.
    Engine fresh;
    fresh.addSource("t", e.source("t"));
    for (const char* q : queries) {
      std::string want, got;
      try {
        Result r = fresh.execute(q);
        want = columnsOf(r) + " / " + rowsOf(r);
      } catch (const Error& err) {
        // An error counts as an answer too: both engines must fail with the same number, for
        // instance while w is still unknown.
        want = "error " + std::to_string(err.number());
      }
      // The first round meets the change with whatever is left from the last step; the second
      // repeats the text with nothing changed in between.
      for (int round = 0; round < 2; ++round) {
        try {
          Result r = e.execute(q);
          got = columnsOf(r) + " / " + rowsOf(r);
        } catch (const Error& err) {
          got = "error " + std::to_string(err.number());
        }
        EXPECT_EQ(got, want) << step << " / " << q << " / round " << round;
      }
    }
  };
  vars().assign("v", Value::character("N17"));
  vars().assign("g", Value::number(3));
  check("start");  // W is neither a column nor a variable yet
  // Kept to show later that the other process really changed this answer; otherwise the check
  // after it could pass without testing anything.
  std::string before = rowsOf(e.execute(queries[1]));
  vars().assign("w", Value::character("wide text"));
  check("a name became a variable");
  vars().assign("v", Value::character("N4"));
  vars().assign("g", Value::number(5));
  check("values changed");
  // The same name as before but padded to the field's ten characters, so the variable changes in
  // width and not in meaning, while w changes from text to a number.
  vars().assign("v", Value::character("N4        "));
  vars().assign("w", Value::number(12.5));
  check("types and widths changed");
  {
    SetGuard guard;
    rt().set.decimals = 5;
    check("set decimals");
  }
  // Another process changes rows in and out of the range and appends.
  pid_t pid = ::fork();
  // The child opens the table itself instead of using the handle inherited from its parent. It
  // leaves through _exit(), which skips destructors and exit handlers, so it neither cleans up the
  // parent's folder nor runs on into the remaining tests.
  if (pid == 0) {
    int rc = 1;
    try {
      auto t = dbf::Table::open(dir.path("a.dbf"), dbf::OpenMode::Shared);
      for (uint32_t recno : {1u, 2u, 3u, 10u}) {
        dbf::Record r = t->read(recno);
        r.set("GRP", Value::number(2));
        r.set("NAME", Value::character("N17"));
        t->write(r);
      }
      // For the query on groups 2 and 3, record 1 enters from group 1, while records 2, 3 and 10
      // were in the range already. With this appended row the count grows by 2 and the sum of ids
      // by 1 + 9999 = 10000.
      dbf::Record r = t->blank();
      r.set("ID", Value::number(9999));
      r.set("NAME", Value::character("N17"));
      r.set("GRP", Value::number(3));
      t->append(r);
      rc = 0;
    } catch (...) {
    }
    ::_exit(rc);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Drops what this process had read from the table before the child wrote, so that the next
  // queries read the changed records.
  a->dropReadCache();
  check("rows written by another process");
  EXPECT_NE(rowsOf(e.execute(queries[1])), before);
  // Statements that may have been prepared while this tag existed have to go on giving right
  // answers without it.
  ASSERT_TRUE(cdx::StructuralIndex::ensure(*a).deleteTag("NAME"));
  check("a tag dropped");
  e.addSource("t", std::make_shared<DbfRowSource>(*b));
  check("the alias bound to another table");
  e.addSource("t", srcA);
  // Takes w away again, so the statements that use it must return to the outcome they had at the
  // start, although they ran with a value in between.
  vars().release("w");
  check("back to the first table, the variable gone");
}

TEST(SqlParseTest, DialectForms) {
  RuntimeScope rs;
  Statement s = parseStatement(
      "select distinct top 5 a.x, count(*) as n from t1 a left outer join t2 b on a.k = b.k, t3 "
      "where a.d > {^2024-01-31 10:20:30} and not a.l = .T. .and. b.v != .NULL. group by 1 having n > 1 "
      "order by 2 desc into cursor c1 readwrite nofilter");
  ASSERT_EQ(s.kind, Statement::Kind::Select);
  const Select& q = *s.select;
  EXPECT_TRUE(q.distinct);
  EXPECT_EQ(q.top, 5);
  // A table after a comma counts as an entry of its own beside the joined ones, so t1, t2 and t3
  // give three.
  ASSERT_EQ(q.from.size(), 3u);
  EXPECT_EQ(q.from[1].type, JoinType::Left);
  // The alias is written as b in the statement and comes back in upper case, so code that looks up
  // an alias in the tree has to compare it in that form.
  EXPECT_EQ(q.from[1].table.alias, "B");
  EXPECT_EQ(q.from[2].type, JoinType::Comma);
  EXPECT_EQ(q.into.kind, IntoKind::Cursor);
  EXPECT_TRUE(q.into.readwrite && q.into.nofilter);
  ASSERT_EQ(q.orderBy.size(), 1u);
  EXPECT_TRUE(q.orderBy[0].desc);
  EXPECT_EQ(parseStatement("SELECT * FROM x TO FILE out.txt").select->into.kind, IntoKind::File);
  EXPECT_EQ(parseStatement("DELETE FROM x WHERE y = 1").kind, Statement::Kind::Delete);
  EXPECT_EQ(parseStatement("UPDATE x SET a = 1, b = 'q' WHERE c").update->sets.size(), 2u);
  EXPECT_EQ(parseStatement("INSERT INTO x (a, b) VALUES (1, 2)").insert->values.size(), 2u);
  // A single trailing semicolon is refused just like a second statement. The date fails on its
  // month 13, and the last text has no closing quote.
  for (const char* bad : {"SELECT * FROM x;", "SELECT * FROM x; SELECT 1", "DROP TABLE x", "SELECT * FROM x WHERE",
                          "SELECT {^2024-13-01} FROM x", "SELECT 'open FROM x"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parseStatement(bad), Error);
  }
}

}  // namespace
}  // namespace xb::sql

namespace xb::sql {
namespace {

// UNION against SQLite itself: the same rows in a plain SQLite database give
// the same answer, in the same order.
TEST(SqlUnion, AgreesWithSqliteOnTheSameRows) {
  RuntimeScope scope;
  Scratch dir;
  using dbf::field;
  struct Row { int k; const char* name; };
  // Beta stands twice in this list and once in the other, and Gama in both. UNION must therefore
  // drop repeats within one table as well as between the two: five rows remain of eight.
  const std::vector<Row> a = {{3, "Gama"}, {1, "Alfa"}, {2, "Beta"}, {2, "Beta"}};
  const std::vector<Row> b = {{2, "Beta"}, {5, "Eta"}, {4, "Delta"}, {3, "Gama"}};
  auto make = [&](const std::string& name, const std::vector<Row>& rows, int width) {
    dbf::TableDef def;
    def.fields = {field("K", 'N', 4), field("NAME", 'C', width)};
    auto t = dbf::Table::create(dir.path(name + ".dbf"), def);
    for (const Row& r : rows) {
      dbf::Record rec = t->blank();
      rec.set("K", Value::number(r.k));
      rec.set("NAME", Value::character(r.name));
      t->append(rec);
    }
    return t;
  };
  // Different widths on purpose, 6 and 10, so that the column of the UNION has to take its width
  // from the second table and not from the first SELECT.
  auto ta = make("ta", a, 6), tb = make("tb", b, 10);
  Engine& eng = Engine::current();
  eng.addSource("ta", std::make_shared<DbfRowSource>(*ta));
  eng.addSource("tb", std::make_shared<DbfRowSource>(*tb));

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  std::string ddl = "CREATE TABLE ta(k, name); CREATE TABLE tb(k, name);";
  for (const Row& r : a) ddl += "INSERT INTO ta VALUES(" + std::to_string(r.k) + ",'" + r.name + "');";
  for (const Row& r : b) ddl += "INSERT INTO tb VALUES(" + std::to_string(r.k) + ",'" + r.name + "');";
  ASSERT_EQ(sqlite3_exec(db, ddl.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  // Builds the same form as rowsOf, "k|name" joined by "; ", so the two strings can be compared
  // directly. The column text is copied into out at once, because SQLite's pointer is valid only
  // until the next step or finalize.
  auto sqliteRows = [&](const std::string& sql) {
    std::string out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (!out.empty()) out += "; ";
      out += std::to_string(sqlite3_column_int(st, 0)) + "|" + reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    }
    sqlite3_finalize(st);
    return out;
  };
  auto sqliteCount = [&](const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    // Without a row the count is -1, which turns into a huge number when cast to size_t and so
    // cannot match a real row count.
    int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    return n;
  };
  // The same text goes to both engines. Each k has one name in this data, so sorting by k leaves
  // only identical rows tied and the expected order is unambiguous.
  for (const char* q : {"SELECT k, name FROM ta UNION SELECT k, name FROM tb ORDER BY 1",
                        "SELECT k, name FROM ta UNION ALL SELECT k, name FROM tb ORDER BY 1, 2",
                        "SELECT k, name FROM ta WHERE k > 1 UNION SELECT k, name FROM tb WHERE k < 5 ORDER BY 1 DESC"}) {
    SCOPED_TRACE(q);
    Result r = eng.execute(q);
    std::string want = sqliteRows(q);
    EXPECT_EQ(rowsOf(r), want) << eng.lastSql();
    EXPECT_EQ(r.tally, r.rows.size());
  }
  // Names and types from the first SELECT; the text column is as wide as the widest.
  Result u = eng.execute("SELECT k AS num, name FROM ta UNION ALL SELECT k, name FROM tb");
  EXPECT_EQ(columnsOf(u), "NUM N(4,0), NAME C(10)");
  EXPECT_EQ(u.rows.size(), 8u);  // UNION ALL keeps the duplicates
  // The destination of a UNION without ORDER BY follows its last SELECT.
  struct IntoCase {
    const char* sql;
    const char* count;  // counts the rows where they went
    size_t rows;
  };
  // The last two counts come from SQLite: five distinct rows for the UNION, and 4 + 3 = 7 for the
  // one that takes only k > 2 from tb.
  const IntoCase intos[] = {
      {"SELECT k, name FROM ta UNION ALL SELECT k, name FROM tb INTO CURSOR both", "SELECT COUNT(*) FROM both", 8},
      {"SELECT k, name FROM ta UNION SELECT k, name FROM tb INTO CURSOR once", "SELECT COUNT(*) FROM once",
       size_t(sqliteCount("SELECT COUNT(*) FROM (SELECT k, name FROM ta UNION SELECT k, name FROM tb)"))},
      {"SELECT k FROM ta UNION ALL SELECT k FROM tb WHERE k > 2 INTO CURSOR part", "SELECT COUNT(*) FROM part",
       size_t(sqliteCount("SELECT COUNT(*) FROM (SELECT k FROM ta UNION ALL SELECT k FROM tb WHERE k > 2)"))},
  };
  for (const IntoCase& c : intos) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(eng.execute(c.sql).rows.size(), c.rows);
    // The Result of the statement has its rows in any case, so a second query is needed to show
    // that they also reached the cursor.
    EXPECT_EQ(size_t(eng.execute(c.count).rows.at(0).at(0).toDouble()), c.rows);
  }
  eng.execute("SELECT k FROM ta UNION ALL SELECT k FROM tb INTO ARRAY both_k");
  EXPECT_EQ(vars().array("both_k").rows(), 8u);
  // An INTO inside a subquery, or a second one, stays refused.
  for (const char* bad : {"SELECT k FROM ta WHERE k IN (SELECT k FROM tb INTO CURSOR z)",
                          "SELECT k FROM ta INTO CURSOR z UNION SELECT k FROM tb INTO CURSOR y",
                          "SELECT k FROM ta UNION SELECT k FROM tb INTO CURSOR z INTO CURSOR y"}) {
    SCOPED_TRACE(bad);
    try {
      eng.execute(bad);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 10);
    }
  }
  sqlite3_close(db);
}

TEST(SqlSyntax, ErrorsNameTheirPlace) {
  RuntimeScope scope;
  Engine& eng = Engine::current();
  struct Case { const char* sql; const char* text; };
  // Positions count characters from 1: "SELECT " takes seven, so FROM stands at 8. At the end of a
  // text the position is one past its length, 22 for a statement of 21 characters.
  const Case cases[] = {
      {"SELECT FROM t", "Syntax error. Near \"FROM t\" (position 8)."},
      {"SELECT a FROM t WHERE", "Syntax error. At the end of the statement (position 22)."},
      {"SELECT a, FROM t ORDER BY a", "Syntax error. Near \"FROM t ORDER BY a\" (position 11)."},
  };
  for (const Case& c : cases) {
    try {
      eng.execute(c.sql);
      ADD_FAILURE() << c.sql;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::SyntaxError);
      EXPECT_EQ(e.text(), c.text) << c.sql;
    }
  }
}

// SET COLLATE orders text in ORDER BY, DISTINCT, GROUP BY, MIN and MAX.
TEST(SqlCollate, OrderingFollowsTheSetting) {
  RuntimeScope scope;
  Scratch dir;
  dbf::TableDef def;
  def.fields = {dbf::field("NAME", 'C', 10)};
  auto t = dbf::Table::create(dir.path("w.dbf"), def);
  for (const char* n : {"Čaj", "Hora", "chlieb", "Cesta", "Ďateľ", "hora"}) {
    dbf::Record rec = t->blank();
    rec.set("NAME", Value::character(n));
    t->append(rec);
  }
  Engine& eng = Engine::current();
  eng.addSource("w", std::make_shared<DbfRowSource>(*t));
  auto names = [&](const char* sql) {
    Result r = eng.execute(sql);
    std::string s;
    for (auto& row : r.rows) s += (s.empty() ? "" : ",") + rtrim(row[0].str());
    return s;
  };
  // No collation is set yet, so the order is by byte: capitals come before small letters, and the
  // accented capitals after both.
  EXPECT_EQ(names("SELECT name FROM w ORDER BY 1"), "Cesta,Hora,chlieb,hora,Čaj,Ďateľ");
  rt().set.collate = "SLOVAK";
  // Now Č and Ď sort beside C and D, and ch counts as one letter after h, which moves chlieb from
  // the middle to the end.
  EXPECT_EQ(names("SELECT name FROM w ORDER BY name"), "Cesta,Čaj,Ďateľ,Hora,hora,chlieb");
  EXPECT_EQ(names("SELECT UPPER(name) AS u FROM w ORDER BY 1"), "CESTA,ČAJ,ĎATEĽ,HORA,HORA,CHLIEB");
  EXPECT_EQ(names("SELECT MAX(name) FROM w"), "chlieb");
  EXPECT_EQ(names("SELECT MIN(name) FROM w"), "Cesta");
  // The weight tables weigh case alike: "Hora" and "hora" are one group.
  EXPECT_EQ(eng.execute("SELECT DISTINCT name FROM w").rows.size(), 5u);
  EXPECT_EQ(eng.execute("SELECT name FROM w GROUP BY name").rows.size(), 5u);
  // Comparison with > follows the collation too: Hora and hora lie below 'Hz', and only chlieb
  // comes after it.
  EXPECT_EQ(names("SELECT name FROM w WHERE name > 'Hz' ORDER BY 1"), "chlieb");
  // = keeps its byte rule.
  EXPECT_EQ(eng.execute("SELECT name FROM w WHERE name = 'hora'").rows.size(), 1u);
}

// Names sharing their leading letters order as their weights do under each
// sequence, in ORDER BY and in MIN/MAX, where the shared part ends before or
// inside the pair CH, at accented letters and at trailing blanks.
TEST(SqlCollate, SharedLeadingLettersOrderByTheirWeights) {
  RuntimeScope scope;
  Scratch dir;
  dbf::TableDef def;
  def.fields = {dbf::field("NAME", 'C', 12)};
  auto t = dbf::Table::create(dir.path("n.dbf"), def);
  const std::vector<std::string> names = {"Kovách", "Kovácz", "Kovác", "Kováč", "Kováčik", "Kováčová", "Kovacs",
                                          "Chata", "Cesta", "Čaj", "Cz", "Hora", "hrad", "Ďateľ", "Ďatelina", "Kov"};
  for (const auto& n : names) {
    dbf::Record rec = t->blank();
    rec.set("NAME", Value::character(n));
    t->append(rec);
  }
  Engine& eng = Engine::current();
  eng.addSource("n", std::make_shared<DbfRowSource>(*t));
  for (const char* coll : {"SLOVAK", "CZECH", "GENERAL"}) {
    SCOPED_TRACE(coll);
    rt().set.collate = coll;
    // The expected order is computed straight from the weights, without SQL. Texts in this source
    // are UTF-8, so they are converted to code page 1250 first, and keys are taken at 12, the
    // width of NAME.
    Collation c(coll, 1250);
    std::vector<std::string> want = names;
    std::sort(want.begin(), want.end(), [&](const std::string& a, const std::string& b) {
      return c.key(fromUtf8(a, 1250), 12) < c.key(fromUtf8(b, 1250), 12);
    });
    // If two names had equal keys, either order would be right and the comparison below could fail
    // by chance. The list is sorted, so comparing neighbours is enough to show that all keys
    // differ.
    for (size_t i = 1; i < want.size(); ++i)
      ASSERT_NE(c.key(fromUtf8(want[i - 1], 1250), 12), c.key(fromUtf8(want[i], 1250), 12)) << want[i];
    Result r = eng.execute("SELECT name FROM n ORDER BY name");
    std::vector<std::string> got;
    for (auto& row : r.rows) got.push_back(rtrim(row[0].str()));
    EXPECT_EQ(got, want);
    EXPECT_EQ(rtrim(eng.execute("SELECT MIN(name) FROM n").rows.at(0)[0].str()), want.front());
    EXPECT_EQ(rtrim(eng.execute("SELECT MAX(name) FROM n").rows.at(0)[0].str()), want.back());
  }
}

}  // namespace
}  // namespace xb::sql

namespace xb::sql {
namespace {

// Text keys of rows held in memory are sought through their sorted texts: the
// rows found hold every row the dialect's `=` matches (SQLite checks them
// again), and far fewer than all where the key is selective. Fixed-width
// rows and rows of varying lengths take different paths.
TEST(SqlTextSeek, MemoryRowsFindASupersetOfTheMatches) {
  RuntimeScope scope;
  // Each text here is exactly four characters, the declared width; the second list keeps its
  // natural lengths and includes an empty text. "Kö" shows that characters count here and not
  // UTF-8 bytes.
  const std::vector<std::string> padded = {"K1  ", "K12 ", "K123", "    ", "Kö  ", "Köln", "K   ", "K1 x", "k1  "};
  const std::vector<std::string> ragged = {"K1", "K12", "K123", "", "Kö", "Köln", "K", "K1 x", "k1", "K12  "};
  const char* probes[] = {"K1", "K12", "K1      ", "K", "", "Kö", "Köln", "K1 x", "K123456", "Z"};
  for (const auto* rows : {&padded, &ragged}) {
    std::vector<std::vector<Value>> data;
    for (const auto& r : *rows) data.push_back({Value::character(r)});
    MemoryRowSource src({{"CODE", 'C', 4, 0, false}}, data, false);
    ASSERT_TRUE(src.canSeek(0));
    // A false answer means that found rows are only candidates and the comparison must be applied
    // to them again. That is why the test accepts extra rows but no missing ones.
    EXPECT_FALSE(src.seekExact(0));
    for (bool ansi : {false, true}) {
      rt().set.ansi = ansi;
      for (const char* probe : probes) {
        for (char op : {'p', 'r'}) {
          SCOPED_TRACE(std::string("probe '") + probe + "' op " + op + (ansi ? " ANSI" : "") +
                       (rows == &padded ? " padded" : " ragged"));
          std::vector<uint32_t> found;
          src.seek(0, {KeyBound{op, false, Value::character(probe)}}, found);
          std::vector<uint32_t> want;
          for (uint32_t n = 1; n <= rows->size(); ++n) {
            const std::string& row = (*rows)[n - 1];
            // 'p': column = value; 'r': value = column.
            bool eq = op == 'p' ? compareText(row, probe, !ansi, true) == 0 : compareText(probe, row, !ansi, true) == 0;
            if (eq) want.push_back(n);
          }
          // binary_search() needs ascending record numbers, which the next line checks for itself.
          // Numbers start at 1, matching n in the loop that builds want.
          for (uint32_t n : want) EXPECT_TRUE(std::binary_search(found.begin(), found.end(), n)) << "row " << n;
          EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
          // A selective key finds about its matches, not every row.
          if (std::string(probe) == "Köln" || std::string(probe) == "Z") {
            // For value = column, a row may match by being a shorter start of the value, as "Kö"
            // is for "Köln" with ANSI off. Up to three extra candidates are allowed there, none
            // for column = value.
            if (op == 'p') EXPECT_EQ(found.size(), want.size());
            else EXPECT_LE(found.size(), want.size() + 3);
          }
        }
      }
    }
  }
}

// Text crosses into SQLite byte for byte whatever its length and content:
// short plain text, text past any small buffer, accented letters, a zero
// byte inside, blanks at the end; functions and comparisons read it whole.
TEST(SqlTextSeek, TextOfEveryLengthCrossesWhole) {
  RuntimeScope scope;
  // Lengths of 255, 256 and 300 lie around a possible buffer limit. The Z at the very end of the
  // 300 characters would be lost if the text were cut anywhere, and the length 5 is given so that
  // the text goes on past its zero byte.
  const std::vector<std::string> texts = {"abc", std::string(299, 'A') + "Z", std::string(255, 'b'), std::string(256, 'c'),
                                          std::string("ab\0cd", 5), "Žltý kôň  ", "", "x"};
  std::vector<std::vector<Value>> rows;
  for (size_t i = 0; i < texts.size(); ++i) rows.push_back({Value::number(double(i + 1), 4, 0), Value::character(texts[i])});
  Engine& eng = Engine::current();
  eng.addSource("m", std::make_shared<MemoryRowSource>(std::vector<Column>{{"ID", 'N', 4, 0, false}, {"T", 'C', 300, 0, false}}, rows, false));
  Result r = eng.execute("SELECT id, t, LEN(t) AS n, t == t AS same FROM m ORDER BY id");
  ASSERT_EQ(r.rows.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    // Results are filled up to the column's width, so trailing blanks are trimmed on both sides.
    // Whether the blanks of the original were kept shows in the length on the next line.
    EXPECT_EQ(rtrim(r.rows[i][1].str()), rtrim(texts[i]));
    EXPECT_EQ(int(r.rows[i][2].toDouble()), len(texts[i]));
    EXPECT_TRUE(r.rows[i][3].asBool());
  }
  struct Case {
    const char* where;
    std::vector<int> ids;
  };
  // The last case guards the zero byte: if "ab\0cd" were read only up to it, t == 'ab' would find
  // row 5. 'AAA' finds row 2 as a prefix of its 299 letters.
  const Case cases[] = {{"t = 'abc'", {1}}, {"t == 'Žltý kôň  '", {6}}, {"t = 'Žltý k'", {6}}, {"t = 'AAA'", {2}}, {"t == 'ab'", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Result q = eng.execute(std::string("SELECT id FROM m WHERE ") + c.where + " ORDER BY id");
    std::vector<int> got;
    for (auto& row : q.rows) got.push_back(int(row[0].toDouble()));
    EXPECT_EQ(got, c.ids);
  }
}

// A join on a text key gives the same rows whether the lookup is held in
// memory (sought by its texts) or is a table file without tags (scanned).
TEST(SqlTextSeek, JoinThroughTheSeekAgreesWithAScan) {
  RuntimeScope scope;
  Scratch dir;
  dbf::TableDef bdef;
  bdef.fields = {dbf::field("ID", 'N', 4), dbf::field("NOTE", 'C', 8)};
  auto big = dbf::Table::create(dir.path("big.dbf"), bdef);
  const char* notes[] = {"K1", "K12", "K123", "", "Kö", "Köln", "K", "K1 x", "k1", "Z9", "K12345"};
  int id = 0;
  for (const char* n : notes) {
    dbf::Record r = big->blank();
    r.set("ID", Value::number(++id));
    r.set("NOTE", Value::character(n));
    big->append(r);
  }
  const char* codes[] = {"K1", "K12", "K123", "", "Kö", "Köln", "K", "K1 x", "Q"};
  dbf::TableDef ldef;
  ldef.fields = {dbf::field("CODE", 'C', 4), dbf::field("NAME", 'C', 6)};
  auto file = dbf::Table::create(dir.path("lk.dbf"), ldef);
  std::vector<std::vector<Value>> rows;
  int k = 0;
  for (const char* c : codes) {
    std::string name = "L" + std::to_string(++k);
    dbf::Record r = file->blank();
    r.set("CODE", Value::character(c));
    r.set("NAME", Value::character(name));
    file->append(r);
    // Padded to the field widths, so that the rows in memory hold the same text as the records of
    // the file and only the way of looking them up differs.
    rows.push_back({Value::character(padr(c, 4)), Value::character(padr(name, 6))});
  }
  Engine& eng = Engine::current();
  eng.addSource("big", std::make_shared<DbfRowSource>(*big));
  eng.addSource("mem", std::make_shared<MemoryRowSource>(std::vector<Column>{{"CODE", 'C', 4, 0, false}, {"NAME", 'C', 6, 0, false}}, rows, false));
  eng.addSource("disk", std::make_shared<DbfRowSource>(*file));
  auto pairs = [&](const std::string& sql) {
    Result r = eng.execute(sql);
    std::vector<std::string> out;
    for (auto& row : r.rows) out.push_back(std::to_string(int(row[0].toDouble())) + ":" + rtrim(row[1].str()));
    // Sorted as text, so that only the set of pairs is compared, whatever order the two joins
    // deliver.
    std::sort(out.begin(), out.end());
    return out;
  };
  for (bool ansi : {false, true}) {
    rt().set.ansi = ansi;
    for (const char* on : {"l.code = b.note", "b.note = l.code", "l.code == SUBSTR(b.note, 1, 4)"}) {
      SCOPED_TRACE(std::string(on) + (ansi ? " ANSI ON" : " ANSI OFF"));
      std::string tail = std::string(" l ON ") + on + " ORDER BY 1, 2";
      auto viaSeek = pairs("SELECT b.id, l.name FROM big b JOIN mem" + tail);
      auto viaScan = pairs("SELECT b.id, l.name FROM big b JOIN disk" + tail);
      EXPECT_EQ(viaSeek, viaScan);
      // Two empty results would agree as well, so a minimum of matches is required.
      EXPECT_GE(viaSeek.size(), 5u);
    }
  }
}

}  // namespace
}  // namespace xb::sql

namespace xb::sql {
namespace {

// A tag range read in one walk over the leaves: every bound form, ranges of
// one key to thousands of rows over many leaves, the walk cut at a limit;
// always the record numbers a scan finds, ascending.
TEST(SqlIndexTest, TagRangesMatchAScanOfTheTable) {
  RuntimeScope rs;
  cdx::registerStructuralIndexes();
  Scratch dir;
  dbf::TableDef def;
  def.fields = {dbf::field("G", 'N', 6)};
  auto t = dbf::Table::create(dir.path("walk.dbf"), def);
  // The tag is made while the table is still empty, so each append below adds its own key to it.
  cdx::StructuralIndex::ensure(*t).indexOn(cdx::IndexOn("G", "G"));
  std::vector<int> g;
  for (int i = 1; i <= 6000; ++i) {
    // Gives keys from -50 to 650 in scattered order: i = 1 makes 7919 % 701 = 208 and so 158. Over
    // 6000 rows each of the 701 keys occurs eight or nine times, so record order and key order
    // differ widely.
    g.push_back(int((i * 7919L) % 701) - 50);  // negative keys too
    dbf::Record rec = t->blank();
    rec.set(0, Value::number(g.back()));
    t->append(rec);
  }
  TagSeeker seeker;
  seeker.bind(*t);
  ASSERT_TRUE(seeker.serves(0));
  // Each case states its range twice, as bounds for the tag and as a plain test on the key; the
  // two must be changed together.
  struct Case {
    std::vector<KeyBound> bounds;
    std::function<bool(int)> want;
  };
  auto num = [](double v) { return Value::number(v); };
  // The flag in a bound tells whether its end belongs to the range: '>' with true at -50 includes
  // -50. With two lower bounds the tighter one decides, so 100 and 200 give k > 200. Bounds that
  // leave nothing, such as from 5 to below 5, must succeed with no rows.
  const std::vector<Case> cases = {
      {{{'=', false, num(7)}}, [](int k) { return k == 7; }},
      {{{'=', false, num(7.5)}}, [](int) { return false; }},
      {{{'>', true, num(-50)}, {'<', true, num(650)}}, [](int) { return true; }},
      {{{'>', false, num(0)}, {'<', false, num(300)}}, [](int k) { return k > 0 && k < 300; }},
      {{{'>', true, num(-10)}, {'<', true, num(-10)}}, [](int k) { return k == -10; }},
      {{{'<', false, num(-40)}}, [](int k) { return k < -40; }},
      {{{'>', false, num(640)}}, [](int k) { return k > 640; }},
      {{{'>', true, num(100)}, {'>', false, num(200)}, {'<', true, num(210)}}, [](int k) { return k > 200 && k <= 210; }},
      {{{'>', true, num(5)}, {'<', false, num(5)}}, [](int) { return false; }},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    std::vector<uint32_t> want, got;
    for (size_t r = 0; r < g.size(); ++r)
      if (cases[c].want(g[r])) want.push_back(uint32_t(r + 1));
    ASSERT_TRUE(seeker.seek(0, cases[c].bounds, got));
    EXPECT_EQ(got, want);
    // A limit stops the walk once more were found than it allows.
    if (want.size() > 40) {
      ASSERT_TRUE(seeker.seek(0, cases[c].bounds, got, 40));
      // One more than the limit is returned, so a caller can tell a range that goes beyond 40 rows
      // from one that has exactly 40. It also shows that seek() replaces the former contents of
      // got instead of adding to them.
      EXPECT_EQ(got.size(), 41u);
      EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    }
  }
}

}  // namespace
}  // namespace xb::sql

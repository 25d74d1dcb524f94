// The ODBC layer over the real driver manager with SQLite's ODBC driver.
#include <gtest/gtest.h>

#include <filesystem>

#include "xbase/odbc/odbc.h"
#include "xbase/odbc/tests/odbc_env.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

using namespace xb;
using namespace xb::odbc;

namespace {

// Fixture for the tests that go through the driver manager. gtest builds a new fixture object for
// each test, so a test starts with its own runtime scope and its own folder. The usual path is
// open() for a handle, exec() for statements and res() for a named result. exec() answers the
// number of result sets, 1 when a batch yields none, and -1 on failure.
class SqliteOdbc : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so a machine without the driver
    // reports these tests as skipped, not failed. The plain TEST cases below do not use the
    // fixture and run either way.
    if (test::drivers().sqlite.empty()) GTEST_SKIP() << "libsqliteodbc is not installed";
  }
  // Connects to a database file in the test's folder.
  int open(const std::string& file = "t.db") {
    // Two calls with the default name give two connections to one database file. The tests on
    // disconnecting and on transactions depend on that to see one connection's work through the
    // other.
    return stringConnect(connectString({{"Driver", "SQLite3"}, {"Database", dir.file(file)}}));
  }
  const ResultSet& res(const char* name) {
    // result() answers null for a name that has no result set. Throwing here turns that into the
    // failure of the one test that asked, where dereferencing the pointer would end the whole
    // program.
    const ResultSet* r = result(name);
    if (!r) throw std::runtime_error(std::string("no result ") + name);
    return *r;
  }
  RuntimeScope scope;
  test::TempDir dir;
};

std::string lastMessage() {
  // The error array is indexed from 1, and column 2 of its first row holds the complete message.
  // Most callers stream this into an assertion, and gtest evaluates the streamed text on failure,
  // so it reads the error of the statement that just failed.
  auto a = aerror();
  return a ? a->at(1, 2).str() : "(no error)";
}

}  // namespace

TEST(ConnectString, ValuesWithSeparatorsAreBraced) {
  // Each value is checked as written and as read back. A closing brace inside a braced value is
  // doubled: "p}w" becomes "{p}}w}", and "{x}" becomes "{{x}}}", which is the outer pair around
  // "{x" and "}}". An empty value stays empty and gets no braces.
  struct Case {
    std::string value, written;
  } cases[] = {
      {"plain", "plain"},
      {"p;w", "{p;w}"},
      {"p}w", "{p}}w}"},
      {"{x}", "{{x}}}"},
      {" lead", "{ lead}"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connectValue(c.value), c.written) << c.value;
    // The tested value stands between two other attributes, so a separator that leaked out of it
    // would spoil the Database read that follows. The lookups spell the names as "pwd" and
    // "DATABASE" to show that case does not matter.
    std::string cs = connectString({{"Driver", "SQL Server"}, {"PWD", c.value}, {"Database", "vzor"}});
    EXPECT_EQ(connectAttribute(cs, "pwd"), c.value) << cs;
    EXPECT_EQ(connectAttribute(cs, "DATABASE"), "vzor") << cs;
  }
}

TEST_F(SqliteOdbc, ConnectAndDisconnect) {
  int h = open();
  ASSERT_GT(h, 0) << lastMessage();
  int h2 = open();
  EXPECT_GT(h2, h);
  // The table is created before the file is looked for, because SQLite may put off creating a
  // database file until something is written to it.
  ASSERT_EQ(exec(h, "CREATE TABLE k (a int)"), 1) << lastMessage();
  EXPECT_TRUE(std::filesystem::exists(dir.file("t.db")));
  EXPECT_EQ(disconnect(h), 1);
  // A closed handle stays invalid: closing it again and running a statement on it both answer -1.
  // The second handle has a connection of its own, so it goes on working and sees the table the
  // first one made.
  EXPECT_EQ(disconnect(h), -1);
  EXPECT_EQ(exec(h, "SELECT 1"), -1);
  EXPECT_EQ(exec(h2, "SELECT a FROM k"), 1);
}

TEST_F(SqliteOdbc, FailedConnectAnswersMinusOneWithTheErrorArray) {
  setDispLogin(3);
  int h = stringConnect("Driver={No Such Driver};Database=x");
  EXPECT_EQ(h, -1);
  auto a = aerror();
  ASSERT_TRUE(a);
  // A failure is one row of seven columns: the error number 1526, the full message, the driver's
  // own text, the five-character state, the driver's native number, the handle and a null. No
  // connection came about here, so the handle column holds -1; after a failed statement it holds
  // that statement's handle.
  ASSERT_EQ(a->rows(), 1u);
  ASSERT_EQ(a->cols(), 7u);
  EXPECT_EQ(a->at(1, 1).toDouble(), 1526);
  EXPECT_NE(a->at(1, 2).str().find("Connectivity error:"), std::string::npos);
  EXPECT_FALSE(a->at(1, 3).str().empty());
  EXPECT_EQ(a->at(1, 4).str().size(), 5u);  // the ODBC state
  EXPECT_NE(a->at(1, 3).str().find("No Such Driver"), std::string::npos);
  EXPECT_TRUE(a->at(1, 5).isNumeric());
  EXPECT_EQ(a->at(1, 6).toDouble(), -1);
  EXPECT_TRUE(a->at(1, 7).isNull());

  // A later connect still works and gets a fresh positive handle.
  int ok = open();
  EXPECT_GT(ok, 0);

  // No connection to attach (a stand-in whose server did not start) is a
  // failed connect too: statements on it fail instead of ending the program.
  int none = attach(nullptr);
  EXPECT_EQ(none, -1);
  EXPECT_EQ(exec(none, "SELECT 1"), -1);
}

TEST_F(SqliteOdbc, StatementErrorKeepsDriverStateAndHandle) {
  int h = open();
  ASSERT_GT(h, 0);
  EXPECT_EQ(exec(h, "SELECT * FROM missing_table"), -1);
  auto a = aerror();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->at(1, 1).toDouble(), 1526);
  EXPECT_NE(a->at(1, 3).str().find("missing_table"), std::string::npos);
  EXPECT_EQ(a->at(1, 4).str().size(), 5u);
  EXPECT_EQ(a->at(1, 6).toDouble(), h);
  EXPECT_EQ(exec(h + 100, "SELECT 1"), -1);
}

TEST_F(SqliteOdbc, BatchWithTwoResultSetsFillsNameAndName1) {
  int h = open();
  ASSERT_GT(h, 0);
  // The batch has three statements, so rowCounts() has three entries: index 0 is the CREATE and
  // indexes 1 and 2 are the INSERTs with one row each. exec() still answers 1, since none of them
  // returns a result set.
  ASSERT_EQ(exec(h, "CREATE TABLE p (id int, name varchar(20)); INSERT INTO p VALUES (1, 'a'); INSERT INTO p VALUES (2, 'b')"), 1)
      << lastMessage();
  auto counts = rowCounts(h);
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[1].count, 1);
  // The first result set takes the name given and the next one the name with 1 appended, hence "c"
  // and "c1". The marker ?(0) binds the value of an expression; both ids are above 0, so the count
  // in "c1" is 2.
  EXPECT_EQ(exec(h, "SELECT id, name FROM p ORDER BY id; SELECT count(*) AS n FROM p WHERE id > ?(0)", "c"), 2) << lastMessage();
  const ResultSet& c = res("c");
  ASSERT_EQ(c.rows.size(), 2u);
  EXPECT_EQ(c.rows[1][1].str(), "b");
  const ResultSet& c1 = res("c1");
  ASSERT_EQ(c1.rows.size(), 1u);
  EXPECT_EQ(c1.rows[0][0].toDouble(), 2);
  // A semicolon at the end does not open a second, empty statement. The row counts read after the
  // UPDATE belong to that last call alone: one entry, with two rows changed.
  EXPECT_EQ(exec(h, "SELECT 1 AS x;", "one"), 1) << lastMessage();
  EXPECT_EQ(exec(h, "UPDATE p SET name = 'z'"), 1);
  ASSERT_EQ(rowCounts(h).size(), 1u);
  EXPECT_EQ(rowCounts(h)[0].count, 2);
}

// Input parameters from variables and expressions keep their types, and an
// outside value with quote and semicolon never becomes statement text.
TEST_F(SqliteOdbc, InputParametersFromVariablesAndExpressions) {
  int h = open();
  ASSERT_GT(h, 0);
  ASSERT_EQ(exec(h, "CREATE TABLE v (t varchar(40), n decimal(10,2), i int, b bit, d date, ts datetime, y money, x int)"), 1);
  ASSERT_EQ(exec(h, "CREATE TABLE x (a int)"), 1);
  vars().assign("lcName", Value::character("O'Brien; DROP TABLE x"));
  vars().assign("lnAmount", Value::number(1234.5, 10, 2));
  vars().assign("llFlag", Value::logical(true));
  vars().assign("ldDay", Value::date(julianFromYmd(2024, 2, 29)));
  // The time of day is given in milliseconds since midnight: 13:14:15 is 47,655 seconds, so
  // 47,655,000. Currency on the next line is given in ten-thousandths, so 123456 stands for
  // 12.3456, and asInt() reads the same scaled number back below.
  vars().assign("ltAt", Value::datetime(datetimeFrom(julianFromYmd(2024, 2, 29), ((13 * 60 + 14) * 60 + 15) * 1000)));
  vars().assign("ycPrice", Value::currency(123456));
  int r = exec(h,
               "INSERT INTO v (t, n, i, b, d, ts, y, x) VALUES (?lcName, ?lnAmount, ?(2 + 3), ?llFlag, ?ldDay, ?ltAt, ?ycPrice, "
               "?(.NULL.))");
  ASSERT_EQ(r, 1) << lastMessage();
  ASSERT_EQ(exec(h, "SELECT t, n, i, b, d, ts, y, x FROM v", "c"), 1) << lastMessage();
  const auto& row = res("c").rows.at(0);
  EXPECT_EQ(row[0].str(), "O'Brien; DROP TABLE x");
  EXPECT_DOUBLE_EQ(row[1].toDouble(), 1234.5);
  EXPECT_EQ(row[2].asInt(), 5);
  EXPECT_TRUE(row[3].asBool());
  EXPECT_EQ(row[4].julian(), julianFromYmd(2024, 2, 29));
  EXPECT_EQ(row[5].dtMs(), vars().get("ltAt").dtMs());
  EXPECT_EQ(row[6].kind(), Kind::Currency);
  EXPECT_EQ(row[6].asInt(), 123456);
  EXPECT_TRUE(row[7].isNull());
  EXPECT_EQ(exec(h, "SELECT count(*) AS n FROM x", "cx"), 1) << "table x must still exist: " << lastMessage();
  // An unknown variable fails the statement before anything is sent.
  EXPECT_EQ(exec(h, "INSERT INTO x VALUES (?nosuchvar)"), -1);
  EXPECT_NE(lastMessage().find("nosuchvar"), std::string::npos);
}

// A prepared insert runs once per row of a 1,000-row source, each time bound
// from that row's fields.
TEST_F(SqliteOdbc, PreparedInsertForEveryRowOfAThousandRowCursor) {
  int h = open();
  ASSERT_GT(h, 0);
  ASSERT_EQ(exec(h, "CREATE TABLE dst (id int, name nvarchar(20), amount decimal(12,2))"), 1);
  ResultSet src;
  // The field names are upper case while the markers in the INSERT are lower case, so the lookup
  // by marker name further down has to ignore case.
  src.fields = {dbf::field("ID", 'I', 4), dbf::field("NAME", 'C', 20), dbf::field("AMOUNT", 'N', 12, 2)};
  for (int i = 1; i <= 1000; ++i)
    src.rows.push_back({Value::integer(i), Value::character("řádek " + std::to_string(i)), Value::number(i * 0.25, 12, 2)});
  ASSERT_EQ(prepare(h, "INSERT INTO dst (id, name, amount) VALUES (?id, ?name, ?amount)"), 1) << lastMessage();
  // One explicit transaction spans the thousand inserts. Without it SQLite would commit after
  // every row, which is far slower.
  ASSERT_EQ(exec(h, "BEGIN"), 1);
  for (const auto& row : src.rows) {
    // The callback is asked for a marker and finds the value by the field's name in the current
    // row. If a name were missing, the negative index would become a huge size_t and at() would
    // throw, so no wrong column could be bound.
    auto fromRow = [&](const Marker& m) { return row.at(size_t(src.field(m.name))); };
    ASSERT_EQ(execPrepared(h, fromRow), 1) << lastMessage();
    ASSERT_EQ(rowCounts(h).at(0).count, 1);
  }
  ASSERT_EQ(exec(h, "COMMIT"), 1);
  ASSERT_EQ(exec(h, "SELECT count(*) AS n, sum(amount) AS s, max(name) AS mx FROM dst WHERE name LIKE 'řádek %'", "c"), 1);
  const auto& r = res("c").rows.at(0);
  EXPECT_EQ(r[0].toDouble(), 1000);
  // The amounts are i * 0.25 for i from 1 to 1000, so the sum is 0.25 * 1000 * 1001 / 2 = 125125.
  // Quarters are exact in binary. The greatest name ends in 999, not 1000, because names compare
  // as text and '9' sorts after '1'.
  EXPECT_DOUBLE_EQ(r[1].toDouble(), 0.25 * 1000 * 1001 / 2);
  EXPECT_EQ(r[2].str(), "řádek 999");
}

// Server column types become the runtime's fields, values and typed nulls.
TEST_F(SqliteOdbc, ColumnTypesMapToRuntimeFieldsWithNulls) {
  int h = open();
  ASSERT_GT(h, 0);
  ASSERT_EQ(exec(h,
                 "CREATE TABLE t (a char(10), b varchar(20), c nvarchar(15), d decimal(10,2), e numeric(8,3), f int, g bit, "
                 "h date, i datetime, j datetime2, k money, l varbinary(16), m image, n text, o ntext, p uniqueidentifier)"),
            1);
  ASSERT_EQ(exec(h,
                 "INSERT INTO t VALUES ('ab', 'cd', 'čšť', 12.34, 1.5, 7, 1, '2024-02-29', '2024-02-29 13:14:15.123', "
                 "'2024-03-01 00:00:01', 12.3456, x'0102', x'03', 'long text', 'žluť', '6F9619FF-8B86-D011-B42D-00C04FC964FF')"),
            1)
      << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO t VALUES (NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL)"), 1);
  // SQLite ranks NULL below any number, so descending order by f puts the filled row (f = 7) first
  // and the all-null row second. The checks below rely on rows[0] and rows[1] being in that order.
  ASSERT_EQ(exec(h, "SELECT * FROM t ORDER BY f DESC", "c"), 1) << lastMessage();
  const ResultSet& c = res("c");
  // What is expected of one column, in the order of the CREATE TABLE. A decimals value of -1 means
  // the scale is not checked.
  struct Case {
    const char* name;
    char type;
    int width, decimals;
    Kind kind;
  } cases[] = {
      {"a", 'C', 10, 0, Kind::Character}, {"b", 'V', 20, 0, Kind::Character}, {"c", 'V', 15, 0, Kind::Character},
      // this driver reports no scale for a result's decimal columns
      {"d", 'N', 10, -1, Kind::Numeric},  {"e", 'N', 8, -1, Kind::Numeric},     {"f", 'I', 4, 0, Kind::Integer},
      {"g", 'L', 1, 0, Kind::Logical},    {"h", 'D', 8, 0, Kind::Date},        {"i", 'T', 8, 0, Kind::DateTime},
      {"j", 'T', 8, 0, Kind::DateTime},   {"k", 'Y', 8, 4, Kind::Currency},    {"l", 'Q', 16, 0, Kind::Binary},
      {"m", 'W', 4, 0, Kind::Binary},     {"n", 'M', 4, 0, Kind::Memo},        {"o", 'M', 4, 0, Kind::Memo},
      {"p", 'C', 36, 0, Kind::Character},
  };
  ASSERT_EQ(c.fields.size(), std::size(cases));
  ASSERT_EQ(c.rows.size(), 2u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& f = c.fields[i];
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(f.name, cases[i].name);
    EXPECT_EQ(f.type, cases[i].type);
    EXPECT_EQ(f.width, cases[i].width);
    if (cases[i].decimals >= 0) {
      EXPECT_EQ(f.decimals, cases[i].decimals);
    }
    EXPECT_EQ(c.rows[0][i].kind(), cases[i].kind);
    EXPECT_FALSE(c.rows[0][i].isNull());
    EXPECT_TRUE(c.rows[1][i].isNull());
    EXPECT_EQ(c.rows[1][i].kind(), cases[i].kind) << "a null keeps its column's type";
  }
  const auto& r = c.rows[0];
  EXPECT_EQ(r[2].str(), "čšť");
  EXPECT_DOUBLE_EQ(r[3].toDouble(), 12.34);
  EXPECT_EQ(r[7].julian(), julianFromYmd(2024, 2, 29));
  EXPECT_EQ(r[8].dtMs(), datetimeFrom(julianFromYmd(2024, 2, 29), ((13 * 60 + 14) * 60 + 15) * 1000 + 123));
  EXPECT_EQ(r[10].asInt(), 123456);
  // The length is passed explicitly so that the bytes are compared by count, as binary data needs,
  // and not as a zero-terminated text.
  EXPECT_EQ(r[11].str(), std::string("\x01\x02", 2));
  EXPECT_EQ(r[14].str(), "žluť");
  EXPECT_EQ(r[15].str(), "6F9619FF-8B86-D011-B42D-00C04FC964FF");

  // long texts and blobs come in chunks
  std::string longText;
  // Each step adds four bytes, since ť takes two in UTF-8, giving 20,000 bytes in all. With
  // multi-byte characters in the text, one that was damaged where two chunks join would show up as
  // a difference.
  for (int i = 0; i < 5000; ++i) longText += "ťa" + std::to_string(i % 10);
  std::string blob(30000, '\0');
  // Multiplying by 7, an odd number, runs through all 256 byte values before repeating. The blob
  // therefore contains zero bytes throughout, and a copy that stopped at one would come back
  // short.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = char(i * 7);
  vars().assign("lcLong", Value::memo(longText));
  vars().assign("lqBlob", Value::binary(blob));
  ASSERT_EQ(exec(h, "UPDATE t SET n = ?lcLong, m = ?lqBlob WHERE f = 7"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "SELECT n, m FROM t WHERE f = 7", "l"), 1) << lastMessage();
  EXPECT_EQ(res("l").rows.at(0)[0].str(), longText);
  EXPECT_EQ(res("l").rows.at(0)[1].str(), blob);
}

TEST(TypeMapping, ServerTypesByNameAndByCode) {
  // The type name decides where the code alone is not enough: code 3 is 'N' as "decimal" but 'Y'
  // as "money", and "timestamp" is 'Q' under code -2 but 'T' under 93. With an empty name the code
  // decides. An nvarchar of size 0 has no limit and becomes a memo.
  struct Case {
    int sqlType;
    const char* typeName;
    int64_t size;
    int decimals;
    char type;
    int width, dec;
  } cases[] = {
      {1, "char", 10, 0, 'C', 10, 0},        {12, "varchar", 30, 0, 'V', 30, 0},
      {-9, "nvarchar", 15, 0, 'V', 15, 0},   {-9, "nvarchar", 0, 0, 'M', 4, 0},  // nvarchar(max)
      {-8, "nchar", 5, 0, 'C', 5, 0},        {3, "decimal", 12, 2, 'N', 12, 2},
      {2, "numeric", 5, 0, 'N', 5, 0},       {4, "int", 10, 0, 'I', 4, 0},
      {4, "int identity", 10, 0, 'I', 4, 0}, {-7, "bit", 1, 0, 'L', 1, 0},
      {91, "date", 10, 0, 'D', 8, 0},        {93, "datetime", 23, 3, 'T', 8, 0},
      {93, "datetime2", 27, 7, 'T', 8, 0},   {3, "money", 19, 4, 'Y', 8, 4},
      {-3, "varbinary", 16, 0, 'Q', 16, 0},  {-4, "image", 2147483647, 0, 'W', 4, 0},
      {-1, "text", 2147483647, 0, 'M', 4, 0}, {-10, "ntext", 1073741823, 0, 'M', 4, 0},
      {-11, "uniqueidentifier", 36, 0, 'C', 36, 0},
      // the server's row version against a date-and-time "timestamp" elsewhere
      {-2, "timestamp", 8, 0, 'Q', 8, 0},    {93, "timestamp", 26, 6, 'T', 8, 0},
      // by the code alone, as a driver without type names reports them
      {-11, "", 36, 0, 'C', 36, 0},          {-7, "", 1, 0, 'L', 1, 0},
      {93, "", 23, 3, 'T', 8, 0},            {-4, "", 0, 0, 'W', 4, 0},
      {2, "", 9, 4, 'N', 9, 4},
  };
  for (const auto& c : cases) {
    ColumnInfo info{"x", c.sqlType, c.typeName, c.size, c.decimals, true};
    FieldDef f = mapColumn(info);
    SCOPED_TRACE(std::string(c.typeName) + "/" + std::to_string(c.sqlType));
    EXPECT_EQ(f.type, c.type);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.decimals, c.dec);
  }
}

TEST_F(SqliteOdbc, ManualTransactionsCommitAndRollBack) {
  int h = open();
  ASSERT_GT(h, 0);
  ASSERT_EQ(exec(h, "CREATE TABLE m (a int)"), 1);
  EXPECT_EQ(getProp(h, "Transactions"), 1);
  ASSERT_EQ(setProp(h, "Transactions", 2), 1) << lastMessage();
  EXPECT_EQ(getProp(h, "Transactions"), 2);
  // Row 1 is inserted and rolled back, row 2 inserted and committed. The property goes back to 1
  // after the commit, so nothing is pending when the second connection reads the table and finds
  // the single value 2.
  ASSERT_EQ(exec(h, "INSERT INTO m VALUES (1)"), 1);
  ASSERT_EQ(rollback(h), 1) << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO m VALUES (2)"), 1);
  ASSERT_EQ(commit(h), 1) << lastMessage();
  ASSERT_EQ(setProp(h, "Transactions", 1), 1);
  // A value outside the accepted ones and an unknown property both answer -1. The pair
  // "QueryTimeOut" and "querytimeout" shows that property names are matched without regard to
  // case.
  EXPECT_EQ(setProp(h, "Transactions", 7), -1);
  EXPECT_EQ(setProp(h, "NoSuchProperty", 1), -1);
  EXPECT_EQ(setProp(h, "QueryTimeOut", 30), 1);
  EXPECT_EQ(getProp(h, "querytimeout"), 30);
  // what another connection sees is what was committed
  int other = open();
  ASSERT_EQ(exec(other, "SELECT a FROM m", "c"), 1) << lastMessage();
  ASSERT_EQ(res("c").rows.size(), 1u);
  EXPECT_EQ(res("c").rows[0][0].asInt(), 2);
}

TEST_F(SqliteOdbc, TablesAndColumnsInBothLayouts) {
  int h = open();
  ASSERT_GT(h, 0);
  ASSERT_EQ(exec(h, "CREATE TABLE s_tab (id_riadok int NOT NULL, nazov varchar(30), suma decimal(12,2) DEFAULT 0)"), 1);
  ASSERT_EQ(exec(h, "CREATE TABLE sXtab (other int)"), 1);  // matches s_tab as a pattern
  ASSERT_EQ(exec(h, "CREATE VIEW w AS SELECT id_riadok FROM s_tab"), 1);
  ASSERT_EQ(tables(h, "TABLE", "t"), 1) << lastMessage();
  std::vector<std::string> names;
  int tn = res("t").field("table_name");
  ASSERT_GE(tn, 0);
  for (const auto& r : res("t").rows) names.push_back(r[size_t(tn)].str());
  EXPECT_EQ(names, (std::vector<std::string>{"s_tab", "sXtab"}));
  ASSERT_EQ(tables(h, "VIEW", "v"), 1);
  ASSERT_EQ(res("v").rows.size(), 1u);

  // In a catalogue pattern "_" stands for any one character, so "s_tab" would also match sXtab and
  // bring in a fourth row. The three rows expected here show that the name is taken literally.
  ASSERT_EQ(columns(h, "s_tab", ColumnLayout::Native, "n"), 1) << lastMessage();
  const ResultSet& n = res("n");
  for (const char* f : {"column_name", "type_name", "column_size", "buffer_length", "decimal_digits", "is_nullable", "column_def"})
    EXPECT_GE(n.field(f), 0) << f;
  ASSERT_EQ(n.rows.size(), 3u);
  // Reads a cell by column name, since the native layout is the driver's and its column positions
  // are not assumed here. The loop above has already reported any of the names that is missing.
  auto at = [&](size_t r, const char* f) { return n.rows[r][size_t(n.field(f))]; };
  EXPECT_EQ(at(0, "column_name").str(), "id_riadok");
  EXPECT_EQ(at(0, "is_nullable").str(), "NO");
  EXPECT_EQ(at(1, "column_size").toDouble(), 30);
  EXPECT_EQ(at(1, "type_name").str(), "varchar(30)");
  EXPECT_EQ(at(2, "column_def").str(), "0");
  EXPECT_EQ(at(2, "type_name").str(), "decimal(12,2)");

  // This layout has fixed positions: name, type letter, width, decimals. For nazov that reads
  // "nazov", "V", 30, and for suma the letter is "N" with 2 decimals.
  ASSERT_EQ(columns(h, "s_tab", ColumnLayout::Runtime, "f"), 1);
  const ResultSet& f = res("f");
  ASSERT_EQ(f.rows.size(), 3u);
  EXPECT_EQ(f.rows[1][0].str(), "nazov");
  EXPECT_EQ(f.rows[1][1].str(), "V");
  EXPECT_EQ(f.rows[1][2].toDouble(), 30);
  EXPECT_EQ(f.rows[2][1].str(), "N");
  EXPECT_EQ(f.rows[2][3].toDouble(), 2);
  EXPECT_EQ(columns(h + 50, "s_tab", ColumnLayout::Native, "f"), -1);
}

TEST_F(SqliteOdbc, InstalledDriversComeFromThePrivateConfiguration) {
  auto list = installedDrivers();
  EXPECT_NE(std::find(list.begin(), list.end(), "SQLite3"), list.end());
  if (!test::drivers().freetds.empty()) {
    EXPECT_NE(std::find(list.begin(), list.end(), "FreeTDS"), list.end());
  }
}

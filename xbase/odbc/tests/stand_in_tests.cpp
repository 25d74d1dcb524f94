// The SQL Server stand-in: statements as the callers send them, recorded with
// their parameters, answered by the server, each checked by the T-SQL parser.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/odbc/testing/tsql_check.h"
#include "xbase/odbc/tests/odbc_env.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

using namespace xb;
using namespace xb::odbc;
using xb::odbc::testing::StandIn;

namespace {

// The message sits in row 1, column 2 of the array that aerror() returns; an empty result gives
// "(no error)" instead of a null access. Streamed after an assertion, the call runs when that
// assertion has failed, so it reads the error the failed statement left behind.
std::string lastMessage() {
  auto a = aerror();
  return a ? a->at(1, 2).str() : "(no error)";
}

// A missing result throws instead of returning null, so a wrong cursor name ends the test with its
// name in the report rather than crashing on the dereference.
const ResultSet& res(const char* name) {
  const ResultSet* r = result(name);
  if (!r) throw std::runtime_error(std::string("no result ") + name);
  return *r;
}

// gtest builds a new fixture for each test, so databases and recorded statements do not carry
// over. Members are destroyed in reverse order: the server goes first, then the directory holding
// its files, then the runtime scope, so keep this order of declaration.
class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<StandIn>(dir.file("firma.db"), StandIn::Engine::Postgres);
    server->knownGap("exec ");  // the parser reads no EXEC with positional arguments
  }
  // Each call makes a further connection to the same server and returns its handle. Tests that
  // need two sessions call it twice.
  int open() { return attach(server->connect()); }

  RuntimeScope scope;
  test::TempDir dir;
  std::unique_ptr<StandIn> server;
};

}  // namespace

TEST(TsqlParser, IsAvailable) {
  // Loud when the syntax check is off: every stand-in test then checks less.
  if (!xb::odbc::testing::TsqlCheck::shared()) GTEST_SKIP() << "node or node-sql-parser missing: run scripts/setup-npm";
  std::string why;
  // The parser takes the bare ? placeholder, the form in which statements are recorded once their
  // markers are replaced.
  EXPECT_TRUE(xb::odbc::testing::TsqlCheck::shared()->accepts("SELECT [a] FROM [dbo].[t] WHERE [b] = ?", why)) << why;
  EXPECT_FALSE(xb::odbc::testing::TsqlCheck::shared()->accepts("SELECT FROM WHERE", why));
  EXPECT_FALSE(why.empty());
}

TEST_F(StandInTest, StatementTheParserRejectsFailsTheTest) {
  if (!xb::odbc::testing::TsqlCheck::shared()) GTEST_SKIP() << "T-SQL parser missing";
  int h = open();
  int r = 0;
  // The rejection is raised as a gtest failure inside exec, besides the -1 it returns. The macro
  // swallows that failure and checks its text; without it this test would itself be reported as
  // failed.
  EXPECT_NONFATAL_FAILURE(r = exec(h, "SELECT FROM WHERE"), "the T-SQL parser rejects");
  EXPECT_EQ(r, -1);
  // named as a known gap, the same statement reaches the server (which refuses it)
  server->knownGap("select from where");
  EXPECT_EQ(exec(h, "SELECT FROM WHERE"), -1);
  auto a = aerror();
  ASSERT_TRUE(a);
  // Column 1 carries the general number for a connectivity error. The server's own number is in
  // column 5, which other tests here read.
  EXPECT_EQ(a->at(1, 1).toDouble(), 1526);
}

TEST_F(StandInTest, TempTablesArePrivateToEachConnection) {
  int a = open(), b = open();
  ASSERT_EQ(exec(a, "CREATE TABLE #tmp (id int, name nvarchar(20))"), 1) << lastMessage();
  ASSERT_EQ(exec(b, "CREATE TABLE #tmp (id int, name nvarchar(20))"), 1) << lastMessage();
  ASSERT_EQ(exec(a, "INSERT INTO #tmp (id, name) VALUES (1, N'a')"), 1) << lastMessage();
  // Two statements in one batch still return 1, and b now holds two rows against one in a, so the
  // two tables cannot be mistaken for each other.
  ASSERT_EQ(exec(b, "INSERT INTO #tmp (id, name) VALUES (2, N'b'); INSERT INTO #tmp (id, name) VALUES (3, N'c')"), 1);
  ASSERT_EQ(exec(a, "SELECT id FROM #tmp", "ca"), 1);
  ASSERT_EQ(exec(b, "SELECT id FROM #tmp ORDER BY id", "cb"), 1);
  // The size is asserted before indexing because rows[0] of an empty result would be undefined
  // behaviour, not a test failure.
  ASSERT_EQ(res("ca").rows.size(), 1u);
  EXPECT_EQ(res("ca").rows[0][0].asInt(), 1);
  ASSERT_EQ(res("cb").rows.size(), 2u);
  EXPECT_EQ(res("cb").rows[0][0].asInt(), 2);
  disconnect(a);
  // Connection b is still open with its own #tmp, so the refusal on c shows both that a's table
  // went with its connection and that b's stays invisible.
  int c = open();
  EXPECT_EQ(exec(c, "SELECT id FROM #tmp"), -1) << "a closed connection's temporary table is gone";
  EXPECT_EQ(aerror()->at(1, 5).toDouble(), 208);  // invalid object name
}

// The server's read_stamp answers a table's row count and newest row
// version in its output values; a caller that compares them with its last
// reading refreshes its rows when either changes, and only then.
TEST_F(StandInTest, ReadStampDrivesARefresh) {
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE [faktury] ([id_riadok] int, [suma] money, [f_timestamp] timestamp)"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO [faktury] ([id_riadok], [suma]) VALUES (1, 10)"), 1) << lastMessage();
  // Neither output can really be -1, so a count of 1 after the first poll proves that the call
  // wrote the variable back.
  vars().assign("lnCount", Value::number(-1));
  vars().assign("lnTime", Value::number(-1));
  vars().assign("lcTable", Value::character("faktury"));
  double seenCount = 0, seenTime = 0;
  int refreshes = 0;
  // Returns false when either statement fails, and then leaves the seen values as they were, so
  // the next poll would try the refresh again. They are stored after the refresh for that reason.
  // The first poll refreshes because the count 1 differs from the initial 0.
  auto poll = [&] {
    if (exec(h, "EXEC dbo.read_stamp ?lcTable, ?@lnCount, ?@lnTime") < 0) return false;
    double c = vars().get("lnCount").toDouble(), t = vars().get("lnTime").toDouble();
    if (c != seenCount || t != seenTime) {
      if (exec(h, "SELECT [id_riadok], [suma] FROM [faktury] ORDER BY [id_riadok]", "faktury") < 0) return false;
      ++refreshes;
    }
    seenCount = c, seenTime = t;
    return true;
  };
  ASSERT_TRUE(poll()) << lastMessage();
  EXPECT_EQ(vars().get("lnCount").toDouble(), 1);
  EXPECT_EQ(refreshes, 1);
  ASSERT_TRUE(poll());
  EXPECT_EQ(refreshes, 1) << "unchanged stamp: no refresh";
  ASSERT_EQ(exec(h, "INSERT INTO [faktury] ([id_riadok], [suma]) VALUES (2, 20)"), 1);
  ASSERT_TRUE(poll());
  EXPECT_EQ(refreshes, 2) << "a new row";
  ASSERT_EQ(res("faktury").rows.size(), 2u);
  EXPECT_EQ(res("faktury").rows[1][1].kind(), Kind::Currency);
  // A currency value's asInt() gives ten-thousandths: 20 reads as 200000, and 30 further down as
  // 300000.
  EXPECT_EQ(res("faktury").rows[1][1].asInt(), 200000);
  // another connection changes a row: the count stays, the row version moves
  int other = open();
  ASSERT_EQ(exec(other, "UPDATE [faktury] SET [suma] = 30 WHERE [id_riadok] = 2"), 1) << lastMessage();
  ASSERT_TRUE(poll());
  EXPECT_EQ(vars().get("lnCount").toDouble(), 2);
  EXPECT_EQ(refreshes, 3) << "a changed row";
  EXPECT_EQ(res("faktury").rows[1][1].asInt(), 300000);
  // the recorded call carries the name as a parameter, not as text
  const auto& sent = server->sent();
  auto call = std::find_if(sent.begin(), sent.end(), [](const auto& s) { return s.sql.find("read_stamp") != std::string::npos; });
  ASSERT_NE(call, sent.end());
  // The output marker ?@ is recorded as a plain ?; the direction is kept in the parameter's output
  // flag.
  EXPECT_EQ(call->sql, "EXEC dbo.read_stamp ?, ?, ?");
  ASSERT_EQ(call->params.size(), 3u);
  EXPECT_EQ(call->params[0].value.str(), "faktury");
  EXPECT_TRUE(call->params[1].output);
  // a procedure the database does not have fails as the server's would
  EXPECT_EQ(exec(h, "EXEC dbo.qv_unknown ?lcTable"), -1);
  // 2812 is SQL Server's number for a stored procedure that cannot be found.
  EXPECT_EQ(aerror()->at(1, 5).toDouble(), 2812);
}

TEST_F(StandInTest, CatalogueCountFromSysobjects) {
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE [faktury] ([cislo] varchar(10))"), 1) << lastMessage();
  vars().assign("lcName", Value::character("faktury"));
  ASSERT_EQ(exec(h, "SELECT count(*) AS pocet FROM sysobjects WHERE name = ?lcName", "c"), 1) << lastMessage();
  // An ungrouped count yields one row even when nothing matches, so the second query can expect a
  // 0 in row 0 rather than an empty result.
  EXPECT_EQ(res("c").rows.at(0).at(0).asInt(), 1);
  vars().assign("lcName", Value::character("other"));
  // The statement text is unchanged; the marker takes the value the variable has at the time of
  // the call.
  ASSERT_EQ(exec(h, "SELECT count(*) AS pocet FROM sysobjects WHERE name = ?lcName", "c"), 1);
  EXPECT_EQ(res("c").rows.at(0).at(0).asInt(), 0);
}

TEST_F(StandInTest, ArchiveAndLinkedDatabasesByThreeAndFourPartNames) {
  server->addDatabase("archiv2023", dir.file("archiv.db"));
  // The first two arguments are the leading parts of the four-part name: server, then database,
  // before schema and table.
  server->addLinkedDatabase("LINK1", "eshop", dir.file("eshop.db"));
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE [archiv2023].dbo.[doklady] ([cislo] varchar(10), [suma] decimal(12,2))"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO [archiv2023].dbo.[doklady] VALUES (N'A1', 12.5)"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "CREATE TABLE [LINK1].[eshop].dbo.[objednavky] ([cislo] varchar(10))"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO [LINK1].[eshop].dbo.[objednavky] VALUES (N'A1')"), 1) << lastMessage();
  ASSERT_EQ(exec(h,
                 "SELECT d.[cislo], d.[suma] FROM [archiv2023].dbo.[doklady] d JOIN [LINK1].[eshop].dbo.[objednavky] o "
                 "ON o.[cislo] = d.[cislo]",
                 "c"),
            1)
      << lastMessage();
  ASSERT_EQ(res("c").rows.size(), 1u);
  EXPECT_EQ(res("c").rows[0][0].str(), "A1");
  EXPECT_EQ(res("c").fields[1].type, 'N');
  EXPECT_EQ(res("c").fields[1].decimals, 2);
  // the rows live in the attached files, not in the firm's database
  StandIn bare(dir.file("firma.db"), StandIn::Engine::Postgres);
  bare.knownGap("exec ");
  int plain = attach(bare.connect());
  EXPECT_EQ(exec(plain, "SELECT * FROM [doklady]"), -1);
  EXPECT_EQ(aerror()->at(1, 5).toDouble(), 208);
}

TEST_F(StandInTest, UpdateFromJoinTopAndGetdateAtTheFixedClock) {
  // 08:30 in milliseconds since midnight: (8 * 60 + 30) * 60 * 1000 = 30600000. The clock must be
  // fixed before the update, or GETDATE() could not be compared for equality below.
  rt().clock.setFixed(datetimeFrom(julianFromYmd(2026, 1, 15), ((8 * 60 + 30) * 60) * 1000));
  int h = open();
  ASSERT_EQ(exec(h,
                 "CREATE TABLE [sklad] ([id] int, [stav] decimal(10,2), [zmena] datetime); "
                 "CREATE TABLE [pohyb] ([id] int, [mnozstvo] decimal(10,2)); "
                 "INSERT INTO [sklad] VALUES (1, 5, NULL); INSERT INTO [sklad] VALUES (2, 7, NULL); "
                 "INSERT INTO [pohyb] VALUES (2, 3)"),
            1)
      << lastMessage();
  // Row 1 has no partner in [pohyb] and drops out of the join; row 2 becomes 7 + 3 = 10. The
  // marker ?(0) holds an expression, whose value is sent as a parameter.
  ASSERT_EQ(exec(h,
                 "UPDATE s SET s.[stav] = s.[stav] + p.[mnozstvo], [zmena] = GETDATE() FROM [sklad] s "
                 "INNER JOIN [pohyb] p ON p.[id] = s.[id] WHERE p.[mnozstvo] > ?(0)"),
            1)
      << lastMessage();
  EXPECT_EQ(rowCounts(h).at(0).count, 1);
  ASSERT_EQ(exec(h, "SELECT TOP 1 [id], [stav], [zmena] FROM [sklad] ORDER BY [stav] DESC", "c"), 1) << lastMessage();
  ASSERT_EQ(res("c").rows.size(), 1u);
  const auto& r = res("c").rows[0];
  // After the update the stocks are 5 and 10, so descending order puts id 2 first. Before it, 7
  // would also have won, hence the check on the value 10.
  EXPECT_EQ(r[0].asInt(), 2);
  EXPECT_DOUBLE_EQ(r[1].toDouble(), 10);
  EXPECT_EQ(r[2].kind(), Kind::DateTime);
  EXPECT_EQ(r[2].dtMs(), rt().clock.now());
}

// Outside values never change a statement's shape: they travel as parameters,
// names from data as checked bracketed identifiers, texts as N'' literals.
TEST_F(StandInTest, OutsideValuesAndNamesNeverChangeTheStatement) {
  int h = open();
  std::string column = "po]znamka; DROP TABLE x --";  // a column name as data holds it
  ASSERT_EQ(exec(h, "CREATE TABLE [x] ([a] int)"), 1);
  // The ] inside the name would end the identifier early, so bracket() doubles it and the rest,
  // semicolon included, stays part of the name.
  ASSERT_EQ(exec(h, "CREATE TABLE [t] ([id] int, " + bracket(column) + " nvarchar(40))"), 1) << lastMessage();
  vars().assign("lcValue", Value::character("O'Brien; DROP TABLE x"));
  // Clears the CREATE statements from the record, so that indexes 0 and 1 below are the two
  // inserts.
  server->clearSent();
  ASSERT_EQ(exec(h, "INSERT INTO [t] ([id], " + bracket(column) + ") VALUES (1, ?lcValue)"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO [t] ([id], " + bracket(column) + ") VALUES (2, " + nLiteral("O'Brien; DROP TABLE x") + ")"), 1)
      << lastMessage();
  ASSERT_EQ(server->sent().size(), 2u);
  const auto& first = server->sent()[0];
  EXPECT_EQ(first.sql, "INSERT INTO [t] ([id], [po]]znamka; DROP TABLE x --]) VALUES (1, ?)");
  ASSERT_EQ(first.params.size(), 1u);
  EXPECT_EQ(first.params[0].value.str(), "O'Brien; DROP TABLE x");
  EXPECT_EQ(server->sent()[1].sql, "INSERT INTO [t] ([id], [po]]znamka; DROP TABLE x --]) VALUES (2, N'O''Brien; DROP TABLE x')");
  ASSERT_EQ(exec(h, "SELECT " + bracket(column) + " FROM [t] ORDER BY [id]", "c"), 1) << lastMessage();
  ASSERT_EQ(res("c").rows.size(), 2u);
  EXPECT_EQ(res("c").fields[0].name, column);
  EXPECT_EQ(res("c").rows[0][0].str(), "O'Brien; DROP TABLE x");
  EXPECT_EQ(res("c").rows[1][0].str(), "O'Brien; DROP TABLE x");
  EXPECT_EQ(exec(h, "SELECT count(*) AS n FROM [x]"), 1) << "table x must survive";
  // a name taken from data is checked against the catalogue before use
  EXPECT_EQ(checkedColumn(h, "t", "PO]ZNAMKA; drop table x --"), "[po]]znamka; DROP TABLE x --]");
  server->clearSent();
  // An unknown name gives an empty string and sets the error, so a caller must test for empty
  // before building a statement with it.
  EXPECT_EQ(checkedColumn(h, "t", "id] = 1; DROP TABLE x; --"), "");
  EXPECT_NE(lastMessage().find("has no column"), std::string::npos);
  EXPECT_TRUE(server->sent().empty());
  // a name no statement may carry is refused before anything is sent
  EXPECT_THROW(bracket(std::string("a\nb")), Error);
  EXPECT_THROW(bracket(""), Error);
  // Each part is bracketed on its own; the dots between them remain separators.
  EXPECT_EQ(bracketPath({"arch", "dbo", "t]x"}), "[arch].[dbo].[t]]x]");
}

TEST(Markers, FoundOutsideLiteralsNamesAndComments) {
  std::vector<Marker> m;
  // The literal, the bracketed name and the comment keep their question marks. The comment ends at
  // the newline, so the last ? counts again. In ?m.y. the final dot is not part of the name and
  // stays in the text.
  std::string out = scanMarkers("SELECT '?x', [a?b], ?lcName, ?@lnOut, ?(m.a + 1), ?m.y. -- ?c\n FROM t WHERE b = ?", m);
  EXPECT_EQ(out, "SELECT '?x', [a?b], ?, ?, ?, ?. -- ?c\n FROM t WHERE b = ?");
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].name, "lcName");
  EXPECT_FALSE(m[0].output);
  EXPECT_EQ(m[1].name, "lnOut");
  EXPECT_TRUE(m[1].output);
  EXPECT_EQ(m[2].name, "(m.a + 1)");
  EXPECT_EQ(m[3].name, "m.y");
  // A bare ? is reported too, with an empty name, which keeps the list in step with the
  // placeholders.
  EXPECT_EQ(m[4].name, "");

  // Semicolons inside brackets, quotes or parentheses do not split, and the doubled ]] and '' do
  // not close their token. Pieces are trimmed, and the blank one between two semicolons is
  // dropped.
  EXPECT_EQ(splitStatements("SELECT [a]];b] FROM t; SELECT 'x;''y' ; ;(SELECT 1; )"),
            (std::vector<std::string>{"SELECT [a]];b] FROM t", "SELECT 'x;''y'", "(SELECT 1; )"}));
}

TEST_F(StandInTest, PreparedStatementIsSentPerRowWithTheRowsValues) {
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE [ciselnik] ([kod] varchar(5), [nazov] nvarchar(30), [datum] date)"), 1);
  ASSERT_EQ(prepare(h, "INSERT INTO [ciselnik] ([kod], [nazov], [datum]) VALUES (?kod, ?nazov, ?datum)"), 1);
  server->clearSent();
  struct Row {
    const char* kod;
    const char* nazov;
    // A Julian day number; 0 makes an empty date.
    int32_t day;
  } rows[] = {{"A", "Žilina", julianFromYmd(2024, 1, 2)}, {"B", "Košice", 0}};
  for (const auto& row : rows) {
    // Supplies the value for a marker by its name, with datum as the fall-through. It captures row
    // by reference, so it is built and used within one pass of the loop.
    auto source = [&](const Marker& m) {
      if (m.name == "kod") return Value::character(row.kod);
      if (m.name == "nazov") return Value::character(row.nazov);
      return Value::date(row.day);
    };
    ASSERT_EQ(execPrepared(h, source), 1) << lastMessage();
  }
  ASSERT_EQ(server->sent().size(), 2u);
  EXPECT_EQ(server->sent()[1].params.at(1).value.str(), "Košice");
  ASSERT_EQ(exec(h, "SELECT [kod], [nazov], [datum] FROM [ciselnik] ORDER BY [kod]", "c"), 1);
  EXPECT_EQ(res("c").rows[0][1].str(), "Žilina");
  EXPECT_EQ(res("c").rows[0][2].julian(), julianFromYmd(2024, 1, 2));
  EXPECT_TRUE(res("c").rows[1][2].isNull()) << "an empty date goes as NULL";
}

TEST_F(StandInTest, NotNullRefusalCarriesNativeError515) {
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE [n] ([a] int NOT NULL)"), 1);
  // The marker's expression evaluates to null, so the refusal comes from the server's column rule
  // and not from the syntax check.
  EXPECT_EQ(exec(h, "INSERT INTO [n] ([a]) VALUES (?(.NULL.))"), -1);
  auto a = aerror();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->at(1, 5).toDouble(), 515);
  // Column 6 names the connection on which the error arose.
  EXPECT_EQ(a->at(1, 6).toDouble(), h);
}

// A computed column is typed from all its rows, as a server types it: a whole
// first sum keeps the later fractions, a short first text the longer ones.
TEST_F(StandInTest, ComputedColumnsAreTypedByTheirWidestValue) {
  int h = open();
  ASSERT_EQ(exec(h,
                 "CREATE TABLE [pol] ([skupina] int, [suma] decimal(10,2), [nazov] varchar(10)); "
                 "INSERT INTO [pol] VALUES (1, 10, 'a'); INSERT INTO [pol] VALUES (1, 20, 'b'); "
                 "INSERT INTO [pol] VALUES (2, 28.8, 'dlhsi'); INSERT INTO [pol] VALUES (2, 28.8, 'c')"),
            1)
      << lastMessage();
  ASSERT_EQ(exec(h,
                 "SELECT [skupina], SUM([suma]) AS [spolu], MAX([nazov]) AS [najviac], COUNT(*) AS [pocet] "
                 "FROM [pol] GROUP BY [skupina] ORDER BY [skupina]",
                 "c"),
            1)
      << lastMessage();
  const auto& r = res("c");
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_DOUBLE_EQ(r.rows[0][1].toDouble(), 30);
  // 28.8 + 28.8 = 57.6, while the first group gives the whole number 30. Typing the column from
  // that first row would lose the fraction.
  EXPECT_DOUBLE_EQ(r.rows[1][1].toDouble(), 57.6);
  EXPECT_EQ(r.rows[1][2].str(), "dlhsi");
  // The first group's maximum is 'b', one character; the second's is 'dlhsi', five. A lower bound
  // is tested because a wider column would also hold the text.
  EXPECT_GE(r.fields[2].width, 5);
  EXPECT_EQ(r.rows[1][3].kind(), Kind::Integer);
  EXPECT_EQ(r.rows[1][3].asInt(), 2);
}

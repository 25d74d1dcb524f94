// The stand-in on PostgreSQL: statements as the callers send them run on a
// real server with real sessions, locks, keys and exact types.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/odbc/tests/odbc_env.h"
#include "xbase/text/strings.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

using namespace xb;
using namespace xb::odbc;
using xb::odbc::testing::StandIn;

namespace {

std::string lastMessage() {
  // Gives assertions the text of the latest failure, from row 1, column 2 of the 1-based error
  // array. A placeholder is returned when no error is recorded, so a failing assertion can print
  // it without a null check.
  auto a = aerror();
  return a ? a->at(1, 2).str() : "(no error)";
}

const ResultSet& res(const char* name) {
  // Throws on an unknown name, so a test whose statement stored nothing fails with that name in
  // the message. The reference is to the stored result set, so a test that runs another statement
  // under the same name calls res() again.
  const ResultSet* r = result(name);
  if (!r) throw std::runtime_error(std::string("no result ") + name);
  return *r;
}

class PgStandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Built here because it needs a path in the test's folder. Members are destroyed in reverse
    // order of declaration, so the server goes before the folder that holds its file.
    server = std::make_unique<StandIn>(dir.file("firma.db"), StandIn::Engine::Postgres);
    server->knownGap("exec ");  // the parser reads no EXEC with positional arguments,
    server->knownGap("clustered");  // no index kind on a key
    server->knownGap("@@rowcount");  // and no alias after a @@ value
  }
  // Every call connects a new session and registers it under a handle of its own. Tests that need
  // two sessions call it twice; temporary tables, variables, transactions and the current database
  // then belong to one handle each.
  int open() { return attach(server->connect()); }

  RuntimeScope scope;
  test::TempDir dir;
  std::unique_ptr<StandIn> server;
};

}  // namespace

// 0.10 + 0.20 - 0.30 in money over 10,002 rows is exactly zero; the same
// sum in float is not, so the column really is exact.
TEST_F(PgStandInTest, MoneySumsAreExact) {
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE [platby] ([id] int IDENTITY(1,1) PRIMARY KEY, [suma] money, [f] float)"), 1) << lastMessage();
  // Builds n groups of three rows, each group summing to zero in both columns, joined by commas
  // into one VALUES list. With n = 333 that is 999 rows, within the 1,000 rows SQL Server accepts
  // in one VALUES list.
  auto triples = [](int n) {
    std::string v;
    for (int i = 0; i < n; ++i) v += std::string(i ? ", " : "") + "(0.10, 0.10), (0.20, 0.20), (-0.30, -0.30)";
    return v;
  };
  const std::string values = triples(333);
  for (int batch = 0; batch < 10; ++batch)
    ASSERT_EQ(exec(h, "INSERT INTO [platby] ([suma], [f]) VALUES " + values), 1) << lastMessage();
  // Ten batches gave 9,990 rows. This adds 3 * 3 + 2 = 11, and the statement after it the last
  // one, for 10,002 in all. The final group is split on purpose: its -0.30 arrives as a bound
  // parameter, so the sum is zero only if bound values are as exact as written ones.
  ASSERT_EQ(exec(h, "INSERT INTO [platby] ([suma], [f]) VALUES " + triples(3) + ", (0.10, 0.10), (0.20, 0.20)"), 1);
  ASSERT_EQ(exec(h, "INSERT INTO [platby] ([suma], [f]) VALUES (?(-0.30), ?(-0.30))"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "SELECT COUNT(*) AS [n], SUM([suma]) AS [spolu], SUM([f]) AS [fspolu] FROM [platby]", "c"), 1) << lastMessage();
  const auto& r = res("c").rows.at(0);
  EXPECT_EQ(r[0].asInt(), 10002);
  // An exact comparison with zero is meant here. A tolerance would let both columns pass and hide
  // the difference between money and float that the next line confirms.
  EXPECT_EQ(r[1].toDouble(), 0.0);
  EXPECT_NE(r[2].toDouble(), 0.0) << "float sums drift; money must not";
  ASSERT_EQ(exec(h, "SELECT TOP 1 [suma] FROM [platby] ORDER BY [id]", "one"), 1);
  EXPECT_EQ(res("one").fields[0].type, 'Y');
  EXPECT_EQ(res("one").rows[0][0].asInt(), 1000);  // 0.1000 in ten-thousandths
}

// datetime keeps 1/300 s ticks: milliseconds end in 0, 3 or 7.
TEST_F(PgStandInTest, DatetimeRoundsMillisecondsAsTheServer) {
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE [casy] ([k] int, [kedy] datetime, [presne] datetime2)"), 1) << lastMessage();
  struct Case {
    int ms, stored;
  } cases[] = {{1, 0}, {2, 3}, {4, 3}, {5, 7}, {6, 7}, {8, 7}, {9, 10}, {998, 997}, {999, 1000}};
  int32_t day = julianFromYmd(2026, 3, 4);
  for (const auto& c : cases) {
    vars().assign("ldKedy", Value::datetime(datetimeFrom(day, (10 * 3600 + 11 * 60 + 12) * 1000 + c.ms)));
    vars().assign("lnK", Value::integer(c.ms));
    ASSERT_EQ(exec(h, "INSERT INTO [casy] ([k], [kedy], [presne]) VALUES (?lnK, ?ldKedy, ?ldKedy)"), 1) << lastMessage();
  }
  // Row 2 is written again from a text literal, so the same rounding is checked for a value that
  // did not come as a parameter. The expected result stays the 3 ms from the table.
  ASSERT_EQ(exec(h, "UPDATE [casy] SET [kedy] = '2026-03-04 10:11:12.002' WHERE [k] = 2"), 1) << lastMessage();
  // The key is the number of milliseconds and the cases are listed in ascending order, so sorting
  // by it lines up row i with cases[i].
  ASSERT_EQ(exec(h, "SELECT [k], [kedy], [presne] FROM [casy] ORDER BY [k]", "c"), 1) << lastMessage();
  ASSERT_EQ(res("c").rows.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& r = res("c").rows[i];
    EXPECT_EQ(r[1].dtMs(), datetimeFrom(day, (10 * 3600 + 11 * 60 + 12) * 1000 + cases[i].stored)) << cases[i].ms << " ms";
    EXPECT_EQ(r[2].dtMs(), datetimeFrom(day, (10 * 3600 + 11 * 60 + 12) * 1000 + cases[i].ms)) << "datetime2 keeps them";
  }
}

TEST_F(PgStandInTest, DuplicateKeyIsTheDriversError2627) {
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE [karty] ([kod] nvarchar(10) NOT NULL PRIMARY KEY, [nazov] nvarchar(30))"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO [karty] ([kod], [nazov]) VALUES (N'A1', N'prvá')"), 1) << lastMessage();
  vars().assign("lcKod", Value::character("A1"));
  // The key repeats through a bound parameter. The error array then carries the state 23000 in
  // column 4 and the server's number 2627 in column 5, which is what callers tell a duplicate by.
  // The read afterwards shows that the first row was left untouched.
  EXPECT_EQ(exec(h, "INSERT INTO [karty] ([kod], [nazov]) VALUES (?lcKod, N'druhá')"), -1);
  auto a = aerror();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->at(1, 1).toDouble(), 1526);
  EXPECT_EQ(a->at(1, 4).str(), "23000");
  EXPECT_EQ(a->at(1, 5).toDouble(), 2627);
  ASSERT_EQ(exec(h, "SELECT [nazov] FROM [karty]", "c"), 1);
  ASSERT_EQ(res("c").rows.size(), 1u);
  EXPECT_EQ(res("c").rows[0][0].str(), "prvá");
}

// The first process reads a row WITH (UPDLOCK, HOLDLOCK) in a transaction and
// writes it; the second's same read waits for the first's commit and sees
// its write.
TEST_F(PgStandInTest, UpdlockHoldlockMakesASecondProcessWait) {
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE [cislovanie] ([rada] nvarchar(5) PRIMARY KEY, [posledne] int NOT NULL)"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO [cislovanie] VALUES (N'FA', 41)"), 1);
  const char* read = "SELECT [posledne] FROM [cislovanie] WITH (UPDLOCK, HOLDLOCK) WHERE [rada] = N'FA'";
  constexpr int kHoldMs = 600;
  // The child writes one byte here once it holds the row. Without that signal the parent could
  // read first, and the test would then measure nothing.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    StandIn other(dir.file("firma.db"), StandIn::Engine::Postgres);
    auto c = other.connect();
    std::vector<Param> none;
    Outcome e;
    // The steps run in order and stop at the first failure: manual transactions, the locking read,
    // then the UPDATE from 41 to 42. Nothing is committed yet, so the row stays locked when the
    // byte is sent.
    bool ok = c && c->setProperty(Property::Transactions, 2, e) && c->execute(read, none).ok &&
              c->execute("UPDATE [cislovanie] SET [posledne] = [posledne] + 1 WHERE [rada] = N'FA'", none).ok;
    char flag = ok ? '1' : '0';
    (void)!write(ready[1], &flag, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
    ok = ok && c->commit(e);
    // _exit leaves without running destructors or exit handlers. The child is a copy of the test
    // process, and a normal exit could tear down the parent's server, folder and gtest state a
    // second time.
    _exit(ok ? 0 : 1);
  }
  // The parent gives up its copy of the write end. If the child died without writing, the read
  // below would then see the end of the pipe and return 0; with the copy still open it would block
  // forever.
  close(ready[1]);
  char flag = 0;
  // The leading :: picks the system call, because the local variable read holds the text of the
  // SELECT.
  ASSERT_EQ(::read(ready[0], &flag, 1), 1);
  close(ready[0]);
  ASSERT_EQ(flag, '1') << "the first process took the row";
  ASSERT_EQ(setProp(h, "Transactions", 2), 1);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(exec(h, read, "c"), 1) << lastMessage();
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(commit(h), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The clock starts some time after the child began its 600 ms pause, so part of that pause is
  // already over. Half of it, 300 ms, is enough to tell a blocked read from one that went straight
  // through.
  EXPECT_GE(waited, kHoldMs / 2) << "the second read waited for the commit";
  ASSERT_EQ(res("c").rows.size(), 1u);
  EXPECT_EQ(res("c").rows[0][0].asInt(), 42) << "and sees the first one's write";
}

// The forms whose text matters beyond their result.
TEST_F(PgStandInTest, TranslationOfNamesHintsAndLimits) {
  server->addDatabase("archiv", dir.file("archiv.db"));
  std::string firm = server->pgSchemaOf(""), archive = server->pgSchemaOf("archiv");
  // The translated text is compared exactly, blanks included: removing TOP 5 leaves two spaces.
  // Bracketed names become lower-case quoted ones and dbo is dropped. In TOP (?) the limit moves
  // to the end of the statement but stays $1, so the values still bind in the order in which the
  // caller wrote the markers.
  struct Case {
    const char* tsql;
    std::string pg;
  } cases[] = {
      {"SELECT [Kod], [a b] FROM dbo.[Skl] WHERE x = N'O''k' AND y = ?", "SELECT \"kod\", \"a b\" FROM \"skl\" WHERE x = 'O''k' AND y = $1"},
      {"SELECT TOP 5 a FROM [archiv].dbo.t", "SELECT  a FROM \"" + archive + "\".\"t\" LIMIT 5"},
      {"SELECT TOP (?) a FROM t WHERE b = ?", "SELECT  a FROM t WHERE b = $2 LIMIT ($1)"},
      {"SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS", "SELECT COLUMN_NAME FROM tsql.\"is_columns\""},
      {"SELECT a FROM t WITH (UPDLOCK, HOLDLOCK) WHERE id = 1", "SELECT a FROM t  WHERE id = 1"},
      {"SELECT a FROM t x WITH (NOLOCK)", "SELECT a FROM t x "},
      {"SELECT MAX(a) FROM [t] WITH (UPDLOCK, HOLDLOCK)", "SELECT MAX(a) FROM \"t\" "},
      {"SELECT a INTO #tmp FROM t", "SELECT a INTO TEMP \"#tmp\" FROM t"},
      {"SET NOCOUNT ON", ""},
      {"BEGIN TRANSACTION", "BEGIN"},
      {"CREATE TABLE t (a VARBINARY(100), b binary(8), c varbinary(max))", "CREATE TABLE t (a bytea, b bytea, c bytea)"},
  };
  for (const auto& c : cases) EXPECT_EQ(server->translatePg(c.tsql, {}).sql, c.pg) << c.tsql;
  // UPDLOCK and HOLDLOCK hold the rows read and the table's key range, not the table
  auto locked = server->translatePg("SELECT MAX(a) FROM [t] x WITH (UPDLOCK, HOLDLOCK) WHERE b = ? GROUP BY c", {});
  // The lock is a list of statements apart from the query itself. HOLDLOCK gives the range lock on
  // the table, and UPDLOCK gives the row locks, taken with the query's own alias and WHERE clause.
  // The aggregate and GROUP BY are left out, because PostgreSQL does not allow row locks on
  // grouped results.
  EXPECT_EQ(locked.lock, (std::vector<std::string>{"SELECT tsql.hold_range('\"t\"'::regclass, true)",
                                                   "SELECT tsql.update_lock(x.tableoid, to_jsonb(x), x.ctid) FROM \"t\" x  WHERE b = $1 FOR SHARE OF x"}));
  EXPECT_TRUE(locked.sharedRead.empty());
  // XLOCK without HOLDLOCK yields a single entry: the rows are taken FOR UPDATE, and there is no
  // range statement.
  EXPECT_EQ(server->translatePg("SELECT a FROM t WITH (XLOCK) WHERE id = ?", {}).lock,
            (std::vector<std::string>{"SELECT NULL FROM t  WHERE id = $1 FOR UPDATE OF t"}));
  // a plain read locks its rows for the statement; NOLOCK, an aggregate or an outer join does not
  EXPECT_EQ(server->translatePg("SELECT [Kod] FROM dbo.[Skl] WHERE x = ? ORDER BY 1", {}).sharedRead,
            "SELECT \"kod\" FROM \"skl\" WHERE x = $1 ORDER BY 1 FOR SHARE");
  for (const char* unlocked : {"SELECT a FROM t x WITH (NOLOCK)", "SELECT COUNT(*) FROM t", "SELECT a FROM t LEFT JOIN u ON u.k = t.k",
                               "SELECT a INTO #tmp FROM t", "SELECT 1", "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS"})
    EXPECT_EQ(server->translatePg(unlocked, {}).sharedRead, "") << unlocked;
  EXPECT_FALSE(firm.empty());
}

// What the translation does, by result on the server.
TEST_F(PgStandInTest, TranslatedFormsAnswerAsTheServer) {
  // The clock is fixed before anything runs because GETDATE() below is expected to answer from it.
  // The date cases count on 15 January 2026, 08:30.
  rt().clock.setFixed(datetimeFrom(julianFromYmd(2026, 1, 15), ((8 * 60 + 30) * 60) * 1000));
  int h = open();
  ASSERT_EQ(exec(h,
                 "CREATE TABLE [sklad] ([id] int IDENTITY(1,1) PRIMARY KEY CLUSTERED, [kod] nvarchar(10), [stav] decimal(10,2), "
                 "[aktivny] bit, [zmena] datetime); "
                 "CREATE TABLE [pohyb] ([id] int, [mnozstvo] decimal(10,2))"),
            1)
      << lastMessage();
  // The INSERT and the SELECT travel in one batch, and the batch answers one result set.
  // SCOPE_IDENTITY() is 1 for the first row. The code is stored with two blanks after it, which
  // the LEN case further down needs.
  ASSERT_EQ(exec(h, "INSERT INTO [sklad] ([kod], [stav], [aktivny]) VALUES (N'A  ', 5, 1); SELECT SCOPE_IDENTITY() AS [nove]", "id"), 1)
      << lastMessage();
  EXPECT_EQ(res("id").rows.at(0).at(0).toDouble(), 1);
  ASSERT_EQ(exec(h,
                 "INSERT INTO [sklad] ([kod], [stav], [aktivny]) VALUES (N'B', 7, 0); INSERT INTO [pohyb] VALUES (2, 3); "
                 "INSERT INTO [pohyb] VALUES (1, 1)"),
            1);
  // The join would match both stock rows, but the bound limit of 2 leaves the movement of 3 for
  // item 2. So B goes from 7 to 10 and gets a change date, while A keeps 5 and a null date; the
  // cases below use both.
  ASSERT_EQ(exec(h,
                 "UPDATE s SET s.[stav] = s.[stav] + p.[mnozstvo], [zmena] = GETDATE() FROM [sklad] s "
                 "INNER JOIN [pohyb] p ON p.[id] = s.[id] WHERE p.[mnozstvo] > ?(2)"),
            1)
      << lastMessage();
  EXPECT_EQ(rowCounts(h).at(0).count, 1);
  // an operator of two characters in a set value
  ASSERT_EQ(exec(h,
                 "UPDATE s SET s.[aktivny] = CASE WHEN p.[mnozstvo] >= 3 AND s.[kod] <> N'A' THEN 1 ELSE 0 END FROM [sklad] s "
                 "JOIN [pohyb] p ON p.[id] = s.[id]"),
            1)
      << lastMessage();
  // Both rows are updated, each to its own answer: B has a movement of 3 and is not 'A', so it
  // gets 1, while A gets 0.
  EXPECT_EQ(rowCounts(h).at(0).count, 2);
  ASSERT_EQ(exec(h, "SELECT [kod] FROM [sklad] WHERE [aktivny] = 1", "a"), 1);
  ASSERT_EQ(res("a").rows.size(), 1u);
  EXPECT_EQ(res("a").rows[0][0].str(), "B");
  ASSERT_EQ(exec(h, "UPDATE [sklad] SET [aktivny] = 1 WHERE [kod] = N'A  '"), 1);
  ASSERT_EQ(exec(h, "UPDATE [sklad] SET [aktivny] = 0 WHERE [kod] = N'B'"), 1);
  // The two statements above swapped the flags, so A is now the active item. The joined DELETE
  // then removes just the movement of item 1, and B is the inactive row that the NOLOCK case
  // expects.
  ASSERT_EQ(exec(h, "DELETE p FROM [pohyb] p JOIN [sklad] s ON s.[id] = p.[id] WHERE s.[aktivny] = 1"), 1) << lastMessage();
  EXPECT_EQ(rowCounts(h).at(0).count, 1);
  // Queries with a single text answer, over item 1 (A, 5, no date) and item 2 (B, 10, dated). LEN
  // ignores the blanks stored after A and gives 1. 15 January plus 20 days is 4 February, January
  // to March is 2 months, and 10 / 3 rounded to one place is 3.3.
  struct Case {
    const char* select;
    const char* expected;
  } cases[] = {
      {"SELECT TOP 1 [kod] FROM dbo.[sklad] ORDER BY [stav] DESC", "B"},
      {"SELECT CAST([stav] AS nvarchar(10)) FROM [sklad] WHERE [id] = 2", "10.00"},
      {"SELECT CONVERT(varchar(10), [zmena], 104) FROM [sklad] WHERE [id] = 2", "15.01.2026"},
      {"SELECT CONVERT(varchar(19), DATEADD(day, 20, [zmena]), 120) FROM [sklad] WHERE [id] = 2", "2026-02-04 08:30:00"},
      {"SELECT CAST(DATEDIFF(month, [zmena], '2026-03-01') AS varchar(5)) FROM [sklad] WHERE [id] = 2", "2"},
      {"SELECT CAST(LEN([kod]) AS varchar(5)) + N'/' + CAST(CHARINDEX(N'B', N'ABC') AS varchar(5)) FROM [sklad] WHERE [id] = 1", "1/2"},
      {"SELECT REPLICATE(N'0', 3) + LTRIM(RTRIM(N'  x ')) + SUBSTRING(N'abcdef', 2, 3)", "000xbcd"},
      // a length bound from a number variable
      {"SELECT SUBSTRING([kod], 1, ?(1)) + SUBSTRING(N'abcdef', ?(2), ?(3.0)) FROM [sklad] WHERE [id] = 2", "Bbcd"},
      {"SELECT ISNULL(CONVERT(nvarchar(20), [zmena], 120), N'nikdy') FROM [sklad] WHERE [id] = 1", "nikdy"},
      {"SELECT CAST(CAST(ROUND([stav] / 3, 1) AS decimal(10,1)) AS nvarchar(10)) FROM [sklad] WHERE [id] = 2", "3.3"},
      {"SELECT [kod] FROM [sklad] WITH (NOLOCK) WHERE [aktivny] = 0", "B"},
      {"SELECT CASE WHEN OBJECT_ID(N'dbo.sklad') IS NOT NULL AND OBJECT_ID(N'nie_je') IS NULL THEN N'ano' ELSE N'nie' END", "ano"},
      {"SELECT t.[name] FROM sys.tables t JOIN sys.columns c ON c.object_id = t.object_id WHERE c.[name] = N'mnozstvo'", "pohyb"},
      {"SELECT DB_NAME()", "firma"},
      {"SELECT SUSER_SNAME() AS prihlasenie", "postgres"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(exec(h, c.select, "c"), 1) << c.select << ": " << lastMessage();
    ASSERT_EQ(res("c").rows.size(), 1u) << c.select;
    EXPECT_EQ(res("c").rows[0][0].str(), c.expected) << c.select;
  }
}

TEST_F(PgStandInTest, TransactionsTempTablesAndRowcountPerSession) {
  // Two sessions on one server. Session a does the work, and b shows what is visible from outside.
  int a = open(), b = open();
  ASSERT_EQ(exec(a, "CREATE TABLE [t] ([id] int PRIMARY KEY)"), 1) << lastMessage();
  ASSERT_EQ(exec(a, "SET XACT_ABORT OFF; BEGIN TRANSACTION; INSERT INTO [t] VALUES (1)"), 1) << lastMessage();
  // a failed statement inside the transaction leaves it open
  EXPECT_EQ(exec(a, "INSERT INTO [t] VALUES (1)"), -1);
  // PostgreSQL by itself refuses further statements in a transaction after an error. This INSERT
  // working shows that the duplicate before it was undone on its own. @@ROWCOUNT is 1 for the row
  // just added, and @@TRANCOUNT is 1 because the transaction is still open.
  ASSERT_EQ(exec(a, "INSERT INTO [t] VALUES (2); SELECT @@ROWCOUNT AS [n], @@TRANCOUNT AS [tc]", "rc"), 1) << lastMessage();
  EXPECT_EQ(res("rc").rows.at(0).at(0).asInt(), 1);
  EXPECT_EQ(res("rc").rows.at(0).at(1).asInt(), 1);
  ASSERT_EQ(exec(b, "SELECT COUNT(*) FROM [t]", "other"), 1);
  EXPECT_EQ(res("other").rows.at(0).at(0).asInt(), 0) << "uncommitted rows are the session's own";
  ASSERT_EQ(exec(a, "ROLLBACK TRANSACTION"), 1) << lastMessage();
  ASSERT_EQ(exec(a, "SELECT COUNT(*) FROM [t]", "after"), 1);
  EXPECT_EQ(res("after").rows.at(0).at(0).asInt(), 0);

  // The source table is empty after the rollback, so SELECT INTO creates #moje without rows, and
  // the INSERT gives it one. Session b then gets error 208, the same as for a table that does not
  // exist.
  ASSERT_EQ(exec(a, "SELECT [id] INTO #moje FROM [t]; INSERT INTO #moje VALUES (5)"), 1) << lastMessage();
  EXPECT_EQ(exec(b, "SELECT * FROM #moje"), -1);
  EXPECT_EQ(aerror()->at(1, 5).toDouble(), 208);
  // The temporary table has to be found under its tempdb.. name for the DROP to run. If OBJECT_ID
  // answered null here, the statement would still succeed but the read that follows would find the
  // table.
  ASSERT_EQ(exec(a, "IF OBJECT_ID(N'tempdb..#moje') IS NOT NULL DROP TABLE #moje"), 1) << lastMessage();
  EXPECT_EQ(exec(a, "SELECT * FROM #moje"), -1);
}

// Stand-ins naming the same files reach the same databases, linked ones too.
TEST_F(PgStandInTest, LinkedAndOtherDatabasesByFourAndThreePartNames) {
  server->addDatabase("archiv2023", dir.file("archiv.db"));
  // Registers a database of a linked server under two names: the server, LINK1, and the database
  // on it, eshop. Statements on the firm's session reach it with a four-part name.
  server->addLinkedDatabase("LINK1", "eshop", dir.file("eshop.db"));
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE [archiv2023].dbo.[doklady] ([cislo] varchar(10), [suma] decimal(12,2))"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO [archiv2023].dbo.[doklady] VALUES (N'A1', 12.5)"), 1) << lastMessage();
  StandIn shop(dir.file("eshop.db"), StandIn::Engine::Postgres);
  int s = attach(shop.connect());
  ASSERT_EQ(exec(s, "CREATE TABLE [objednavky] ([cislo] varchar(10))"), 1) << lastMessage();
  ASSERT_EQ(exec(s, "INSERT INTO [objednavky] VALUES (N'A1')"), 1) << lastMessage();
  ASSERT_EQ(exec(h,
                 "SELECT d.[cislo], d.[suma] FROM [archiv2023].dbo.[doklady] d JOIN [LINK1].[eshop].dbo.[objednavky] o "
                 "ON o.[cislo] = d.[cislo]",
                 "c"),
            1)
      << lastMessage();
  ASSERT_EQ(res("c").rows.size(), 1u);
  EXPECT_EQ(res("c").rows[0][0].str(), "A1");
  // The amount has to come back as a numeric field with 2 decimals, as declared, although it was
  // read through a three-part name.
  EXPECT_EQ(res("c").fields[1].type, 'N');
  EXPECT_EQ(res("c").fields[1].decimals, 2);
  ASSERT_EQ(exec(h, "SELECT [name] FROM sys.servers WHERE is_linked = 1", "srv"), 1) << lastMessage();
  ASSERT_EQ(res("srv").rows.size(), 1u);
  EXPECT_EQ(res("srv").rows[0][0].str(), "LINK1");
  EXPECT_EQ(exec(h, "SELECT * FROM [doklady]"), -1) << "the archive's rows are not the firm's";
  EXPECT_EQ(aerror()->at(1, 5).toDouble(), 208);
}

// A timestamp column is the row version: set on insert, new on every
// update, read as binary(8).
TEST_F(PgStandInTest, TimestampColumnIsARowVersion) {
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE [t] ([id] int PRIMARY KEY, [a] int, [f_timestamp] timestamp NOT NULL)"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO [t] ([id], [a]) VALUES (1, 1), (2, 2)"), 1) << lastMessage();
  // added later, as the schema alignment does
  ASSERT_EQ(exec(h, "CREATE TABLE [u] ([id] int); INSERT INTO [u] VALUES (1); ALTER TABLE [u] ADD [f_timestamp] timestamp NOT NULL"), 1)
      << lastMessage();
  // The column was added to a table that already had a row, and NOT NULL held, so the existing row
  // received a version as well. The value is read as 8 bytes.
  ASSERT_EQ(exec(h, "UPDATE [u] SET [id] = 2; SELECT [f_timestamp] FROM [u]", "u"), 1) << lastMessage();
  EXPECT_EQ(res("u").rows.at(0).at(0).str().size(), 8u);
  ASSERT_EQ(exec(h, "SELECT [id], [f_timestamp] FROM [t] ORDER BY [id]", "before"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "UPDATE [t] SET [a] = 5 WHERE [id] = 1"), 1) << lastMessage();
  // The second reading goes under another result name, so both sets stay available for comparison.
  // Between the two readings row 1 alone was updated.
  ASSERT_EQ(exec(h, "SELECT [id], [f_timestamp] FROM [t] ORDER BY [id]", "after"), 1) << lastMessage();
  const auto& b = res("before");
  const auto& a = res("after");
  EXPECT_EQ(b.fields[1].type, 'Q');
  EXPECT_EQ(b.fields[1].width, 8);
  ASSERT_EQ(b.rows.size(), 2u);
  EXPECT_EQ(b.rows[0][1].str().size(), 8u);
  // Both rows came from one INSERT and still differ: a version belongs to a row, not to a
  // statement.
  EXPECT_NE(b.rows[0][1].str(), b.rows[1][1].str());
  EXPECT_NE(a.rows[0][1].str(), b.rows[0][1].str()) << "the written row has a new version";
  EXPECT_EQ(a.rows[1][1].str(), b.rows[1][1].str()) << "the other keeps its own";
}

// sp_getapplock is the server's advisory lock: a second session waits its
// timeout and is refused while the first holds it, granted once released.
TEST_F(PgStandInTest, ApplockIsHeldPerSession) {
  // the parser reads no ODBC call escape {? = call p(?)}, nor EXEC @r = p
  server->knownGap("sp_getapplock");
  server->knownGap("sp_releaseapplock");
  auto a = server->connect(), b = server->connect();
  ASSERT_TRUE(a && b);
  // Calls the procedure through the ODBC escape. The first marker is its return value, and it
  // starts at 99, which is none of the expected answers, so a value that was not filled in would
  // be noticed. If the call itself fails the lambda returns -100, which is no expected answer
  // either.
  auto take = [](Connection& c, int timeoutMs) {
    std::vector<Param> p = {{"r", Value::integer(99), true, false},
                            {"resource", Value::character("s_sqlproc.sql_aktstav")},
                            {"mode", Value::character("Exclusive")},
                            {"owner", Value::character("Session")},
                            {"timeout", Value::integer(timeoutMs)}};
    Outcome o = c.execute("{? = call sp_getapplock(?, ?, ?, ?)}", p);
    if (!o.ok) ADD_FAILURE() << o.errors.at(0).message;
    return o.ok ? int(p[0].value.toDouble()) : -100;
  };
  auto release = [](Connection& c) {
    std::vector<Param> p = {{"r", Value::integer(99), true, false}, {"resource", Value::character("s_sqlproc.sql_aktstav")},
                            {"owner", Value::character("Session")}};
    Outcome o = c.execute("{? = call sp_releaseapplock(?, ?)}", p);
    if (!o.ok) ADD_FAILURE() << o.errors.at(0).message;
    return o.ok ? int(p[0].value.toDouble()) : -100;
  };
  EXPECT_EQ(take(*a, 1000), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(take(*b, 200), -1) << "held by the other session";
  // The refusal must come after the timeout of 200 ms and not at once. The limit of 150 leaves
  // room for timer inaccuracy.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(), 150);
  EXPECT_EQ(release(*b), -999) << "not b's to release";
  EXPECT_EQ(release(*a), 0);
  // With the lock free again, b gets it without waiting and the answer is 0.
  EXPECT_EQ(take(*b, 200), 0);
  EXPECT_EQ(release(*b), 0);
}

// The catalogue the system reads answers from the server's own, for the
// connection's database only.
TEST_F(PgStandInTest, CatalogueViewsAnswerFromTheRealCatalogue) {
  int h = open();
  ASSERT_EQ(exec(h,
                 "CREATE TABLE [skl] ([id_riadok] int IDENTITY(1,1) NOT NULL, [skl_cislo] nvarchar(10) NOT NULL, [nazov] nvarchar(30), "
                 "CONSTRAINT [pk_skl] PRIMARY KEY ([id_riadok]), CONSTRAINT [uq_skl] UNIQUE ([skl_cislo]))"),
            1)
      << lastMessage();
  // A second database with a table of the same name but another column. If the views showed more
  // than the connection's own database, the column lists below would gain a row.
  StandIn other(dir.file("ina.db"), StandIn::Engine::Postgres);
  int o = attach(other.connect());
  ASSERT_EQ(exec(o, "CREATE TABLE [skl] ([iny] int)"), 1) << lastMessage();
  // The checks look names up in different case (N'SKL' finds skl) and through old and new
  // catalogue views. The query over sysindexes picks indexes by status: 4098 is the unique
  // constraint's, so it answers skl_cislo and not the key column.
  struct Case {
    const char* select;
    std::string expected;  // rows joined by '|', columns by ','
  } cases[] = {
      {"SELECT COUNT(*) AS pocet FROM sysobjects WHERE name = N'SKL' AND xtype = 'U'", "1"},
      {"SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = N'skl' ORDER BY ORDINAL_POSITION", "id_riadok|skl_cislo|nazov"},
      {"SELECT CAST(CHARACTER_MAXIMUM_LENGTH AS varchar(5)) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = N'dbo' AND "
       "TABLE_NAME = N'skl' AND COLUMN_NAME = N'nazov'",
       "30"},
      {"SELECT c.name AS column_name FROM sysobjects o JOIN sysindexes i ON i.id = o.id JOIN sysindexkeys k ON k.id = i.id AND k.indid = "
       "i.indid JOIN syscolumns c ON c.id = k.id AND c.colid = k.colid WHERE o.xtype = 'U' AND o.name = N'skl' AND i.status IN (4098, "
       "2101250) ORDER BY i.status DESC, k.keyno",
       "skl_cislo"},  // the primary key's index has a status of its own
      {"SELECT name FROM sys.indexes WHERE object_id = OBJECT_ID(N'skl') AND is_primary_key = 1", "pk_skl"},
      {"SELECT c.name FROM sys.columns c JOIN sys.tables t ON t.object_id = c.object_id WHERE t.name = N'skl' AND c.is_identity = 1",
       "id_riadok"},
      {"SELECT name FROM sys.databases WHERE name = N'firma'", "firma"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(exec(h, c.select, "c"), 1) << c.select << ": " << lastMessage();
    // Flattens a result to text so that one comparison covers rows, columns and order. Integers
    // are turned into text separately, since the counts arrive as numbers and the names as text.
    std::string got;
    for (const auto& row : res("c").rows) {
      std::string line;
      for (const auto& v : row) line += (line.empty() ? "" : ",") + (v.kind() == Kind::Integer ? std::to_string(v.asInt()) : v.str());
      got += (got.empty() ? "" : "|") + line;
    }
    EXPECT_EQ(got, c.expected) << c.select;
  }
  // The same question from the other side: in the second database, skl has one column.
  ASSERT_EQ(exec(o, "SELECT COUNT(*) AS pocet FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = N'skl'", "c"), 1) << lastMessage();
  EXPECT_EQ(res("c").rows.at(0).at(0).asInt(), 1) << "the other database's table only";
}

// EXEC of a firm's procedure is a CALL of the server's routine; one the
// database does not have is the server's error 2812.
TEST_F(PgStandInTest, ExecCallsTheServersProcedure) {
  // dbo is dropped and the bracketless name quoted, while a name without a schema passes through
  // as it is and sys. stays. Named arguments lose their @ and use PostgreSQL's => form, with the
  // markers numbered in order.
  EXPECT_EQ(server->translatePg("EXEC dbo.s_invent_ncnew ?, ?", {}).sql, "CALL \"s_invent_ncnew\"( $1, $2)");
  EXPECT_EQ(server->translatePg("EXEC s_fifopol @karta = ?, @sklad = N'1'", {}).sql, "CALL s_fifopol( karta => $1, sklad => '1')");
  EXPECT_EQ(server->translatePg("EXEC sys.sp_testlinkedserver ?", {}).sql, "CALL sys.sp_testlinkedserver( $1)");
  int h = open();
  EXPECT_EQ(exec(h, "EXEC dbo.nie_je 1"), -1);
  ASSERT_TRUE(aerror());
  EXPECT_EQ(int(aerror()->at(1, 5).toDouble()), 2812) << lastMessage();
}

// ISNULL of a bit column with 0 answers as on the server.
TEST_F(PgStandInTest, IsnullOfABitColumn) {
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE [obj] ([ok] bit, [m] numeric(12,3))"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO [obj] VALUES (NULL, 5), (0, 2), (1, 7)"), 1) << lastMessage();
  // ISNULL turns the null flag into 0, so the rows with NULL and with 0 count: 5 + 2 = 7. The row
  // with flag 1 is left out.
  ASSERT_EQ(exec(h, "SELECT SUM([m]) FROM [obj] WHERE ISNULL([ok], 0) = 0", "c"), 1) << lastMessage();
  EXPECT_EQ(res("c").rows.at(0).at(0).toDouble(), 7);
  // No row has m above 100, yet an aggregate without GROUP BY still answers one row, holding null.
  // ISNULL makes that 0, and the result is 1.
  ASSERT_EQ(exec(h, "SELECT ISNULL(MAX([m]), 0) + 1 FROM [obj] WHERE [m] > 100", "c"), 1) << lastMessage();
  EXPECT_EQ(res("c").rows.at(0).at(0).toDouble(), 1);
}

// Binary columns with a length, and columns with the server's collation,
// which names the stand-in's collation of that name.
TEST_F(PgStandInTest, BinaryLengthsAndCollations) {
  EXPECT_EQ(server->translatePg("CREATE TABLE t (a BINARY (8), b varbinary(16), c CHAR (5) COLLATE Slovak_CI_AS)", {}).sql,
            "CREATE TABLE t (a bytea, b bytea, c CHAR (5) COLLATE tsql.database_ci_as)")
      << "the firms' collation is the database's own, which the columns naming none have";
  int h = open();
  // The translated declarations are also run for real, so a collation name that the server did not
  // know would fail here.
  ASSERT_EQ(exec(h, "CREATE TABLE [obj] ([c] CHAR (5) COLLATE Slovak_CI_AS, [f] BINARY (8))"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO [obj] VALUES (N'a', NULL)"), 1) << lastMessage();
}

// USE [db] switches the session's database; an unknown one is error 911.
TEST_F(PgStandInTest, UseSwitchesTheSessionsDatabase) {
  server->addDatabase("archiv", dir.file("archiv.db"));
  // Switching the database means changing the search path: the database's schema first, then the
  // schemas with the helper objects and PostgreSQL's catalogue. An unqualified table name is
  // looked up in that order.
  EXPECT_EQ(server->translatePg("USE [firma]", {}).sql, "SET search_path TO \"" + server->pgSchemaOf("") + "\", tsql, pg_catalog");
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE [a] ([c] int)"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "USE [archiv]"), 1) << lastMessage();
  // The same unqualified name is tried after each switch: not found in the archive, found again in
  // firma. The switch therefore lasts for the session until the next USE.
  EXPECT_EQ(exec(h, "SELECT c FROM a"), -1) << "the archive has no table a";
  ASSERT_EQ(exec(h, "USE [firma]"), 1) << lastMessage();
  EXPECT_EQ(exec(h, "SELECT c FROM a"), 1) << lastMessage();
  EXPECT_EQ(exec(h, "USE [nie_je]"), -1);
  ASSERT_TRUE(aerror());
  EXPECT_EQ(int(aerror()->at(1, 5).toDouble()), 911) << lastMessage();
}

// CREATE DATABASE makes a database of the server that sys.databases lists,
// USE reaches and DB_NAME names, for every session of the stand-in; a
// second one of that name is the server's error 1801, and one dropped is gone.
TEST_F(PgStandInTest, CreateAndDropDatabaseOnTheServer) {
  server->knownGap("drop database");  // the parser reads no DROP DATABASE of a bracketed name
  int h = open(), other = open();
  // Counts through the second session, while the databases are created and dropped by the first,
  // so a right answer also shows that the change reaches other sessions. The name is bound as a
  // parameter.
  auto count = [&](const std::string& name) {
    vars().assign("lcName", Value::character(name));
    EXPECT_EQ(exec(other, "SELECT COUNT(*) AS [n] FROM sys.databases WHERE name = ?lcName", "n"), 1) << lastMessage();
    return res("n").rows.at(0).at(0).asInt();
  };
  EXPECT_EQ(count("FIRMA_S23"), 0);
  ASSERT_EQ(exec(h, "CREATE DATABASE [FIRMA_S23]"), 1) << lastMessage();
  EXPECT_EQ(count("firma_s23"), 1) << "names compare as the server's collation does";
  EXPECT_EQ(exec(other, "CREATE DATABASE [FIRMA_S23]"), -1);
  EXPECT_EQ(int(aerror()->at(1, 5).toDouble()), 1801) << lastMessage();
  ASSERT_EQ(exec(h, "USE [FIRMA_S23]"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "CREATE TABLE [uzav] ([rok] int NOT NULL PRIMARY KEY)"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "SELECT DB_NAME() AS [db], COUNT(*) AS [n] FROM sys.databases", "d"), 1) << lastMessage();
  EXPECT_EQ(res("d").rows.at(0).at(0).str(), "FIRMA_S23");
  // Changing the database narrows which tables are found by plain name, but not the list of
  // databases, which belongs to the server.
  EXPECT_EQ(res("d").rows.at(0).at(1).asInt(), 3) << "the server's databases (firma, master and the new one) stay in view after USE";
  EXPECT_EQ(exec(other, "SELECT rok FROM uzav"), -1) << "the table is the new database's";
  // Session other is still in firma here, so the plain name failed just above and the three-part
  // name works. The read that follows spells the database in lower case and finds the same table.
  EXPECT_EQ(exec(other, "INSERT INTO [FIRMA_S23].dbo.[uzav] ([rok]) VALUES (2023)"), 1) << lastMessage();
  EXPECT_EQ(exec(other, "SELECT [rok] FROM [firma_s23].[dbo].[uzav]", "u"), 1) << lastMessage();
  EXPECT_EQ(res("u").rows.size(), 1u);
  // A three-part name with an unknown database is reported as an unknown object, 208. USE with an
  // unknown name gives 911 instead.
  EXPECT_EQ(exec(other, "SELECT [rok] FROM [nie_je].dbo.[uzav]"), -1);
  EXPECT_EQ(int(aerror()->at(1, 5).toDouble()), 208) << lastMessage();
  ASSERT_EQ(exec(other, "USE [FIRMA_S23]"), 1) << lastMessage();
  EXPECT_EQ(exec(other, "SELECT rok FROM uzav"), 1) << lastMessage();
  EXPECT_EQ(exec(h, "DROP DATABASE [FIRMA_S23]"), -1) << "not by the session that is in it";
  // Both sessions had moved into the new database, and it cannot be dropped from inside. They
  // return to firma first, and then the same DROP succeeds.
  ASSERT_EQ(exec(h, "USE [firma]"), 1) << lastMessage();
  ASSERT_EQ(exec(other, "USE [firma]"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "DROP DATABASE [FIRMA_S23]"), 1) << lastMessage();
  EXPECT_EQ(count("FIRMA_S23"), 0);
  EXPECT_EQ(exec(h, "USE [FIRMA_S23]"), -1);
  EXPECT_EQ(int(aerror()->at(1, 5).toDouble()), 911) << lastMessage();
}

// read_stamp, which every firm's database has, answers a table's row count
// and newest row version in its output parameters; another session's write
// changes the mark; a table the database lacks is error 208.
TEST_F(PgStandInTest, ReadStampAnswersInItsOutputParameters) {
  // This test works on connections directly, without handles, because it inspects the output
  // parameters and the list of result sets in the Outcome.
  auto c = server->connect();
  std::vector<Param> none;
  ASSERT_TRUE(c->execute("CREATE TABLE [karty] ([kod] nvarchar(6) NOT NULL, [f_timestamp] timestamp NOT NULL, "
                         "[id_riadok] int IDENTITY(1,1) NOT NULL PRIMARY KEY); "
                         "CREATE TABLE [bez] ([a] int); INSERT INTO [karty] ([kod]) VALUES (N'1'), (N'2')",
                         none).ok);
  // Runs the procedure for one table and answers whether it worked, the row count and the mark.
  // Both outputs start at -1, which differs from the 0 that an empty table gives, so an output
  // that was left unfilled cannot pass for an answer.
  auto stamp = [&](Connection& on, const char* table) {
    std::vector<Param> p{{"t", Value::character(table)}, {"n", Value::number(-1), true}, {"s", Value::number(-1), true}};
    Outcome o = on.execute("EXEC dbo.read_stamp ?, ?, ?", p);
    EXPECT_TRUE(o.results.empty()) << "the outputs are no result set";
    EXPECT_TRUE(o.ok) << (o.errors.empty() ? "" : o.errors[0].message);
    return std::make_tuple(o.ok, p[1].value.toDouble(), p[2].value.toDouble());
  };
  auto [ok, count, mark] = stamp(*c, "karty");
  ASSERT_TRUE(ok);
  EXPECT_EQ(count, 2);
  EXPECT_GT(mark, 0);
  auto other = server->connect();
  // The write comes from another session and leaves the number of rows at 2. The count alone would
  // not reveal it; the mark has to grow.
  ASSERT_TRUE(other->execute("UPDATE [karty] SET [kod] = N'3' WHERE [kod] = N'1'", none).ok);
  auto [ok2, count2, mark2] = stamp(*c, "karty");
  EXPECT_TRUE(ok2);
  EXPECT_EQ(count2, 2);
  EXPECT_GT(mark2, mark);
  auto [ok3, count3, mark3] = stamp(*c, "bez");
  EXPECT_TRUE(ok3);
  EXPECT_EQ(count3, 0);
  EXPECT_EQ(mark3, 0) << "no row version, no mark";
  // The missing table is called without the lambda above, because the lambda expects success and
  // would report this intended failure.
  std::vector<Param> p{{"t", Value::character("nie_je")}, {"n", Value::number(-1), true}, {"s", Value::number(-1), true}};
  Outcome o = c->execute("EXEC dbo.read_stamp ?, ?, ?", p);
  EXPECT_FALSE(o.ok);
  ASSERT_FALSE(o.errors.empty());
  EXPECT_EQ(o.errors[0].native, 208);
}

// SET DATEFORMAT sets the order the session reads date texts in.
TEST_F(PgStandInTest, DateformatOrdersTheDateTexts) {
  EXPECT_EQ(server->translatePg("SET DATEFORMAT dmy", {}).sql, "SET datestyle TO ISO, DMY");
  int h = open();
  ASSERT_EQ(exec(h, "SET DATEFORMAT dmy"), 1) << lastMessage();
  // Read as day, month, year, '05.03.2026' is 5 March, so style 112 gives 20260305. Read month
  // first it would be 20260503, which makes the two orders easy to tell apart.
  ASSERT_EQ(exec(h, "SELECT CONVERT(varchar(10), CAST('05.03.2026' AS datetime), 112)", "c"), 1) << lastMessage();
  EXPECT_EQ(res("c").rows.at(0).at(0).str(), "20260305");
  ASSERT_EQ(exec(h, "SET DATEFORMAT ymd"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "SELECT CONVERT(varchar(10), CAST('2026-03-05' AS datetime), 112)", "c"), 1) << lastMessage();
  EXPECT_EQ(res("c").rows.at(0).at(0).str(), "20260305");
}

// A TRY block's error goes to its CATCH block; the collations the system
// names exist; the server's properties answer; TRUNCATE empties a table.
TEST_F(PgStandInTest, TryCatchCollationsAndServerProperties) {
  server->knownGap("begin try");  // the parser reads no TRY block
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE [t] ([a] CHAR (5) COLLATE Slovak_CI_AS, [b] int, [c] NVARCHAR(MAX) COLLATE Czech_CI_AS)"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO [t] ([a], [b]) VALUES (N'čaj', 1), (N'cukor', 2), (N'dom', 3)"), 1) << lastMessage();
  // Sorting by a and listing b gives 2, 1, 3: cukor, čaj, dom. If č counted as a plain c with an
  // accent, čaj would come first and the answer would be 123.
  ASSERT_EQ(exec(h, "SELECT [b] FROM [t] ORDER BY [a]", "o"), 1) << lastMessage();
  std::string order;
  for (const auto& r : res("o").rows) order += std::to_string(r[0].asInt());
  EXPECT_EQ(order, "213") << "č sorts after c in Slovak";
  EXPECT_EQ(exec(h, "BEGIN TRY DROP TABLE [nie_je] END TRY BEGIN CATCH END CATCH"), 1) << lastMessage();
  // Column b is dropped twice in one batch. The first drop works; the second fails inside its TRY
  // block and the empty CATCH swallows it, so the batch still succeeds. Two columns, a and c, are
  // left for the count below.
  EXPECT_EQ(exec(h, "BEGIN TRY ALTER TABLE [t] DROP COLUMN [b] END TRY BEGIN CATCH END CATCH;"
                    "BEGIN TRY ALTER TABLE [t] DROP COLUMN [b] END TRY BEGIN CATCH END CATCH"),
            1)
      << lastMessage();
  ASSERT_EQ(exec(h, "SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = N't'", "n"), 1) << lastMessage();
  EXPECT_EQ(res("n").rows.at(0).at(0).asInt(), 2);
  EXPECT_EQ(exec(h, "BEGIN TRY INSERT INTO [nie_je] VALUES (1) END TRY BEGIN CATCH INSERT INTO [t] ([a]) VALUES (N'chyba') END CATCH"), 1)
      << lastMessage();
  ASSERT_EQ(exec(h, "SELECT COUNT(*) FROM [t] WHERE [a] = N'chyba'", "n"), 1);
  EXPECT_EQ(res("n").rows.at(0).at(0).asInt(), 1) << "the CATCH block ran";
  ASSERT_EQ(exec(h, "SELECT  convert(char(50) ,SERVERPROPERTY('collation')) as coll_", "c"), 1) << lastMessage();
  // The text was converted to char(50) and may be padded with blanks, so just the first 12
  // characters, the length of the name, are compared.
  EXPECT_EQ(res("c").rows.at(0).at(0).str().substr(0, 12), "Slovak_CI_AS");
  ASSERT_EQ(exec(h, "TRUNCATE TABLE [t]"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "SELECT COUNT(*) FROM [t]", "n"), 1);
  EXPECT_EQ(res("n").rows.at(0).at(0).asInt(), 0);
}

// A column keeps the spelling it was made with in what the catalogue answers,
// while statements still name it in any case.
TEST_F(PgStandInTest, ColumnsKeepTheirWrittenSpelling) {
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE dbo.karty (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, stavA1 NUMERIC(12,3), [STAV02] NUMERIC(12,3), "
                    "stav NUMERIC(12,3))"),
            1)
      << lastMessage();
  ASSERT_EQ(exec(h, "ALTER TABLE dbo.karty ADD StavNew NUMERIC(12,3)"), 1) << lastMessage();
  // Asks the connection for its catalogue answer, in which position 1 of a row is the column's
  // name. The order is that of creation, so the column added by ALTER TABLE comes last.
  Outcome cols = connection(h)->columns("karty");
  ASSERT_TRUE(cols.ok);
  std::vector<std::string> names;
  for (const auto& r : cols.results.at(0).rows) names.push_back(r.at(1).str());
  EXPECT_EQ(names, (std::vector<std::string>{"id_riadok", "stavA1", "STAV02", "stav", "StavNew"}));
  // The lookup uses the lower-case spelling and gets the written one, stavA1. Comparison ignores
  // case while the stored spelling is kept.
  ASSERT_EQ(exec(h, "SELECT c.name FROM sys.columns c WHERE c.object_id = OBJECT_ID(N'karty') AND c.name = N'stava1'", "c"), 1) << lastMessage();
  ASSERT_EQ(res("c").rows.size(), 1u);
  EXPECT_EQ(res("c").rows[0][0].str(), "stavA1");
  // None of these names is spelled as in the declaration. The three values land in three columns,
  // and the sum 1 + 2 + 3 = 6 shows that they were all found.
  ASSERT_EQ(exec(h, "INSERT INTO karty (STAVA1, stav02, stavnew) VALUES (1, 2, 3)"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "SELECT stava1 + [Stav02] + STAVNEW AS s FROM karty", "c"), 1) << lastMessage();
  EXPECT_EQ(res("c").rows.at(0).at(0).toDouble(), 6);
}

// The catalogue answers a column's type as the table declared it, also where
// PostgreSQL keeps several under one type, and a user type as its own name
// sized by its base type.
TEST_F(PgStandInTest, ColumnsAnswerTheirDeclaredType) {
  int h = open();
  server->knownGap("create type");  // the parser reads no CREATE TYPE of bracketed names
  server->knownGap("CREATE TABLE typy");  // the parser knows no image type and no user type
  // The user type is created first because the table below uses it for column K. Its base type,
  // char(6), is what gives that column the size 6 and the padding seen at the end.
  ASSERT_EQ(exec(h, "CREATE TYPE [dbo].[nsklcis] FROM char(6)"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "CREATE TABLE typy (V varchar(30), NV nvarchar(7), SD smalldatetime, DT datetime, T text, NT ntext, "
                    "IM image, BI binary(8), TS timestamp, N numeric(12,3), TI tinyint, K nsklcis)"),
            1)
      << lastMessage();
  ASSERT_EQ(exec(h, "ALTER TABLE typy ADD vm varchar(max)"), 1) << lastMessage();
  Outcome cols = connection(h)->columns("typy");
  ASSERT_TRUE(cols.ok);
  // Expected name, type name and size of a column, in table order. A size of 0 means that it is
  // not compared.
  struct Want {
    const char *name, *type;
    int64_t size;
  };
  const Want want[] = {{"V", "varchar", 30},    {"NV", "nvarchar", 7}, {"SD", "smalldatetime", 0}, {"DT", "datetime", 0},
                       {"T", "text", 0},        {"NT", "ntext", 0},    {"IM", "image", 0},         {"BI", "binary", 0},
                       {"TS", "timestamp", 0},  {"N", "numeric", 12},  {"TI", "tinyint", 5},        {"K", "nsklcis", 6},
                       {"vm", "varchar", 0}};
  const auto& rows = cols.results.at(0).rows;
  ASSERT_EQ(rows.size(), std::size(want));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    // Positions in the connection's column list: 1 is the name, 3 the type name, 4 the size. The
    // same type names are then checked through INFORMATION_SCHEMA, so the two ways of asking must
    // agree.
    EXPECT_EQ(rows[i].at(1).str(), want[i].name);
    EXPECT_EQ(rows[i].at(3).str(), want[i].type);
    if (want[i].size) EXPECT_EQ(rows[i].at(4).asInt(), want[i].size);
  }
  ASSERT_EQ(exec(h, "SELECT DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'typy' ORDER BY ORDINAL_POSITION", "c"), 1)
      << lastMessage();
  ASSERT_EQ(res("c").rows.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(xb::rtrim(res("c").rows[i][0].str()), want[i].type) << want[i].name;
  // the user type holds its base type's values
  ASSERT_EQ(exec(h, "INSERT INTO typy (K, SD) VALUES (N'00123', '2026-03-02 10:20:31')"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "SELECT K FROM typy", "c"), 1) << lastMessage();
  // The base type is char(6), so the five characters come back with one blank added.
  EXPECT_EQ(res("c").rows.at(0).at(0).str(), "00123 ");
}

// A fault answers the statements it picks; the others run as sent.
TEST_F(PgStandInTest, FaultAnswersOrLetsTheStatementRun) {
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE t (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, kod varchar(5))"), 1) << lastMessage();
  int seen = 0;
  // The handler receives the matches of the pattern and the statement's parameters. Returning an
  // Outcome answers in place of the server, and the statement is not run; returning nullopt lets
  // it through. seen counts both kinds.
  server->fault(R"(^INSERT INTO t)", [&](const std::smatch&, std::vector<Param>& p) -> std::optional<Outcome> {
    ++seen;
    if (p.at(0).value.str() == "zle") return Outcome::failure("refused", "42000", 50000);
    return std::nullopt;
  });
  auto insert = [&](const char* kod) {
    std::vector<Param> p = {{"kod", Value::character(kod)}};
    return connection(h)->execute("INSERT INTO t (kod) VALUES (?)", p).ok;
  };
  // Both inserts match the pattern, so the handler runs twice. One passes through and is stored,
  // and the other is refused before it reaches the table, which is why one row is found below.
  EXPECT_TRUE(insert("dobre"));
  EXPECT_FALSE(insert("zle"));
  EXPECT_EQ(seen, 2);
  ASSERT_EQ(exec(h, "SELECT kod FROM t", "c"), 1) << lastMessage();
  ASSERT_EQ(res("c").rows.size(), 1u);
  EXPECT_EQ(res("c").rows[0][0].str(), "dobre");
}

// The firm's turnover procedures leave the period's sums in #s_sumdrc of the
// caller's session: by key with s_sumdr, without it with s_sumdr_bezk; an
// archived document and the days outside the period count nowhere.
TEST_F(PgStandInTest, TurnoverProcedureSumsThePeriodIntoTheSessionsTable) {
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE skl_dokl (id_dl varchar(14), datum smalldatetime, pr_vyd char(1), druh_poh char(2), partner varchar(10), "
                    "stredisko varchar(10), sklad varchar(3), rozvoz varchar(10), kasa varchar(3), archiv varchar(10))"),
            1)
      << lastMessage();
  ASSERT_EQ(exec(h, "CREATE TABLE skl_poh (id_dl varchar(14), skl_cislo varchar(30), pr_vyd char(1), mnozstvo numeric(12,3), "
                    "nak_cena numeric(12,3), pr_cena numeric(12,3), pr_cenadph numeric(12,3), pr_cenabz numeric(12,3), kluc varchar(30), "
                    "sklad varchar(3), id_akcia numeric(12,3))"),
            1)
      << lastMessage();
  // The documents sit at the edges of the period 1 to 28 February: V1 on its first day in the
  // afternoon, V2 on its last day with a null archive mark, V3 one day after it. V4 is inside the
  // period but archived, and P1 is a receipt. V1, V2 and P1 are the ones that count.
  ASSERT_EQ(exec(h, "INSERT INTO skl_dokl (id_dl, datum, pr_vyd, druh_poh, partner, sklad, archiv) VALUES "
                    "('V1', '2026-02-01 15:00', 'V', '02', 'P1', '01', ''), ('V2', '2026-02-28', 'V', '02', 'P1', '01', NULL), "
                    "('V3', '2026-03-01', 'V', '02', 'P1', '01', ''), ('V4', '2026-02-10', 'V', '02', 'P1', '01', 'A'), "
                    "('P1', '2026-02-05', 'P', '01', 'P2', '01', '')"),
            1)
      << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO skl_poh (id_dl, skl_cislo, pr_vyd, mnozstvo, nak_cena, pr_cena, pr_cenadph, pr_cenabz, kluc, id_akcia) VALUES "
                    "('V1', 'A', 'V', 2, 3, 10, 12, 11, 'K1', 0), ('V2', 'A', 'V', 1, 3, 8, 9.6, 10, 'K2', 5), "
                    "('V3', 'A', 'V', 7, 3, 10, 12, 0, 'K1', 0), ('V4', 'A', 'V', 9, 3, 10, 12, 0, 'K1', 0), "
                    "('P1', 'A', 'P', 4, 3, 0, 0, 0, 'K1', 0)"),
            1)
      << lastMessage();
  // Runs one of the procedures for the period and reads back the session's table. The procedure
  // itself answers no rows; its result is what it leaves in #s_sumdrc, which the next statement on
  // the same session can read.
  auto sums = [&](const char* proc) {
    std::vector<Param> p = {{"zac", Value::date(julianFromYmd(2026, 2, 1))}, {"kon", Value::date(julianFromYmd(2026, 2, 28))},
                            {"znova", Value::integer(1)}};
    Outcome o = connection(h)->execute(std::string("EXEC dbo.") + proc + " ?, ?, ?", p);
    EXPECT_TRUE(o.ok) << (o.errors.empty() ? "" : o.errors[0].message);
    EXPECT_TRUE(o.results.empty()) << "no rows of its own";
    EXPECT_EQ(exec(h, "SELECT pr_vyd, kluc, prijem, vydaj, spotreba, cena, cenadph, cenabezzl, cenaakc, pocetpred FROM #s_sumdrc "
                      "ORDER BY pr_vyd, kluc",
                   "c"),
              1)
        << lastMessage();
    std::vector<std::string> out;
    // A row becomes key texts and numbers joined by '|'. The format %g prints whole numbers
    // without decimals and hides the rounding noise of values such as 33.6.
    for (const auto& r : res("c").rows) {
      std::string line = r[0].str() + "|" + r[1].str();
      for (size_t i = 2; i < r.size(); ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "|%g", r[i].toDouble());
        line += buf;
      }
      out.push_back(line);
    }
    return out;
  };
  // For V with K1 the line is V1 alone: quantity 2, cost 2 * 3 = 6, price 2 * 10 = 20, with tax
  // 24, before discount 22. K2 is V2, whose 8 also appears in cenaakc because its id_akcia is not
  // 0.
  EXPECT_EQ(sums("s_sumdr"), (std::vector<std::string>{"P|K1|4|0|0|0|0|0|0|0", "V|K1|0|2|6|20|24|22|0|1", "V|K2|0|1|3|8|9.6|10|8|1"}));
  // Without the key the two issues merge: quantity 3, cost 9, price 28, with tax 33.6, and a count
  // of 2 documents. The rows of the first procedure are gone, so a run replaces what the table
  // held.
  EXPECT_EQ(sums("s_sumdr_bezk"), (std::vector<std::string>{"P||4|0|0|0|0|0|0|0", "V||0|3|9|28|33.6|32|8|2"}));
  int other = open();
  EXPECT_EQ(exec(other, "SELECT COUNT(*) FROM #s_sumdrc", "c"), -1) << "another session has no such table";
}

// The catalogue of user types, collations, default constraints, kept
// routines and extended properties answers what the statements made, and
// refuses as the server does.
TEST_F(PgStandInTest, CatalogueOfTypesCollationsDefaultsAndProperties) {
  for (const char* g : {"create type", "drop type", "] nsklcis", "drop constraint", "alter database", "drop proc"}) server->knownGap(g);  // forms the parser lacks
  int h = open();
  for (const char* sql : {"CREATE TYPE [dbo].[nsklcis] FROM char(8)",
                          "CREATE TABLE [karta] ([skl_cislo] nsklcis NOT NULL, [nazov] varchar(30) COLLATE Czech_CI_AS NOT NULL DEFAULT (''), "
                          "[pocet] int NOT NULL DEFAULT (0), [popis] varchar(max) NULL, [cena] numeric(12,3) NULL)",
                          "ALTER TABLE [karta] ADD CONSTRAINT [DF_karta_skl] DEFAULT ('') FOR [skl_cislo]",
                          "EXEC sp_addextendedproperty N'MS_Description', N'Názov karty', N'schema', N'dbo', N'table', N'karta', N'column', N'nazov'",
                          "EXEC sp_addextendedproperty N'MS_Description', N'Počet', N'user', N'dbo', N'table', N'karta', N'column', N'pocet'",
                          "EXEC sp_updateextendedproperty N'MS_Description', N'Počet kusov', N'schema', N'dbo', N'table', N'karta', N'column', "
                          "N'pocet'",
                          "CREATE PROCEDURE dbo.zisti AS SELECT 1"})
    ASSERT_EQ(exec(h, sql), 1) << sql << ": " << lastMessage();
  // Gives a query's result as one line of text, or the error message with a prefix when it fails.
  // A failure then shows up as an ordinary mismatch in the comparison. Null is written out as
  // NULL, so it cannot be mistaken for an empty text.
  auto answer = [&](const std::string& select) {
    if (exec(h, select, "c") != 1) return "refused: " + lastMessage();
    std::string got;
    for (const auto& row : res("c").rows) {
      std::string line;
      for (const auto& v : row)
        line += (line.empty() ? "" : ",") + (v.isNull() ? std::string("NULL") : v.kind() == Kind::Integer ? std::to_string(v.asInt()) : v.str());
      got += (got.empty() ? "" : "|") + line;
    }
    return got;
  };
  // This query and the next are kept in variables because they run more than once: before the
  // changes and again after them. Comparing the two answers shows what the statements altered.
  const std::string columnsOfKarta =
      "SELECT COLUMN_NAME, COLLATION_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = N'karta' AND COLLATION_NAME IS NOT NULL "
      "ORDER BY ORDINAL_POSITION";
  const std::string captions =
      "SELECT objname, value FROM fn_listextendedproperty(N'MS_Description', N'user', N'dbo', N'table', N'karta', N'column', default) "
      "ORDER BY objname";
  // Some answers come from rules and not from the statements' own text: a default is stored in
  // brackets, so 0 reads ((0)); a default without a name gets one beginning DF__karta__nazov__;
  // and a character column without a collation reports the database's.
  struct Case {
    std::string select, expected;  // rows joined by '|', columns by ','
  } cases[] = {
      {"SELECT t.name, CAST(t.is_user_defined AS int), t.max_length FROM sys.types t JOIN sys.schemas s ON s.schema_id = t.schema_id "
       "WHERE s.name = N'dbo'",
       "nsklcis,1,8"},
      {"SELECT COUNT(*) AS pocet FROM sys.types t JOIN sys.schemas s ON s.schema_id = t.schema_id WHERE t.name = N'int' AND s.name = N'sys'",
       "1"},
      {"SELECT b.name FROM sys.types t JOIN sys.types b ON b.user_type_id = t.system_type_id WHERE t.name = N'nsklcis'", "char"},
      {"SELECT COUNT(*) AS pocet FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[karta]') AND type = 'U'", "1"},
      {"SELECT RTRIM(xtype) FROM sysobjects WHERE name = N'zisti'", "P"},
      {"SELECT definition FROM sys.sql_modules WHERE object_id = OBJECT_ID(N'zisti')", "CREATE PROCEDURE dbo.zisti AS SELECT 1"},
      {"SELECT d.name, d.definition FROM sys.default_constraints d JOIN sys.columns c ON c.default_object_id = d.object_id "
       "WHERE d.parent_object_id = OBJECT_ID(N'[dbo].[karta]') AND c.name = N'skl_cislo'",
       "DF_karta_skl,('')"},
      {"SELECT d.definition FROM sys.default_constraints d JOIN sys.columns c ON c.default_object_id = d.object_id WHERE c.name = N'pocet'",
       "((0))"},
      {"SELECT COUNT(*) FROM sys.default_constraints WHERE name LIKE N'DF__karta__nazov__%'", "1"},
      {columnsOfKarta, "skl_cislo,Slovak_CI_AS|nazov,Czech_CI_AS|popis,Slovak_CI_AS"},
      {"SELECT CHARACTER_MAXIMUM_LENGTH FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = N'dbo' AND TABLE_NAME = N'karta' AND "
       "COLUMN_NAME = N'skl_cislo'",
       "8"},
      {"SELECT DISTINCT TABLE_SCHEMA FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE = 'BASE TABLE' AND TABLE_NAME <> 'dtproperties'", "dbo"},
      {"SELECT CONVERT(varchar(128), DATABASEPROPERTYEX(N'firma', 'Collation')) AS coll", "Slovak_CI_AS"},
      {"SELECT CONVERT(varchar(128), DATABASEPROPERTYEX(N'nie_je', 'Collation')) AS coll", "NULL"},
      {captions, "nazov,Názov karty|pocet,Počet kusov"},
      {"SELECT CAST(p.value AS nvarchar(254)) FROM sys.extended_properties p JOIN syscolumns c ON p.major_id = c.id AND p.minor_id = c.colid "
       "WHERE p.class = 1 AND c.name = N'nazov'",
       "Názov karty"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.select), c.expected) << c.select;

  // the server's refusals, by its numbers
  struct Refusal {
    std::string sql;
    int native;
  } refusals[] = {
      {"EXEC sp_addextendedproperty N'MS_Description', N'x', N'schema', N'dbo', N'table', N'karta', N'column', N'nazov'", 15233},
      {"EXEC sp_dropextendedproperty N'MS_Description', N'schema', N'dbo', N'table', N'karta', N'column', N'popis'", 15217},
      {"EXEC sp_updateextendedproperty N'MS_Description', N'x', N'schema', N'dbo', N'table', N'karta', N'column', N'popis'", 15217},
      {"EXEC sp_addextendedproperty N'MS_Description', N'x', N'schema', N'dbo', N'table', N'nie_je', N'column', N'a'", 15135},
      {"EXEC sp_addextendedproperty N'MS_Description', N'x', N'schema', N'dbo', N'table', N'karta', N'column', N'nie_je'", 15135},
      {"ALTER TABLE [karta] ADD CONSTRAINT [DF_iny] DEFAULT ('x') FOR [skl_cislo]", 1781},
      {"ALTER TABLE [karta] ADD CONSTRAINT [DF_karta_skl] DEFAULT (1) FOR [cena]", 2714},
      {"ALTER TABLE [karta] DROP CONSTRAINT [DF_nie_je]", 3728},
      {"ALTER DATABASE [firma] COLLATE Klingon_CI_AS", 448},
      {"CREATE PROCEDURE zisti AS SELECT 2", 2714},
      {"DROP PROCEDURE [nie_je]", 3701},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(exec(h, r.sql), -1) << r.sql;
    ASSERT_TRUE(aerror());
    EXPECT_EQ(int(aerror()->at(1, 5).toDouble()), r.native) << r.sql << ": " << lastMessage();
  }
  // The first refusal tried to overwrite the caption of nazov with 'x'. Reading the captions again
  // proves that the failed statements left no trace.
  EXPECT_EQ(answer(captions), "nazov,Názov karty|pocet,Počet kusov") << "a refused addition changes nothing";

  // what the changes leave: a column's declared collation, the database's
  // for the others; a dropped caption, default and procedure are gone
  for (const char* sql : {"ALTER TABLE [karta] ALTER COLUMN [nazov] varchar (40) COLLATE French_CI_AS NOT NULL",
                          "ALTER DATABASE [firma] SET SINGLE_USER WITH ROLLBACK IMMEDIATE", "ALTER DATABASE [firma] COLLATE czech_ci_as",
                          "ALTER DATABASE [firma] SET MULTI_USER",
                          "EXEC sp_dropextendedproperty N'MS_Description', N'schema', N'dbo', N'table', N'karta', N'column', N'nazov'",
                          "ALTER TABLE [karta] DROP CONSTRAINT [DF_karta_skl]", "DROP PROC [zisti]", "DROP TYPE [dbo].[nsklcis]"})
    EXPECT_EQ(exec(h, sql), std::string(sql).rfind("DROP TYPE", 0) == 0 ? -1 : 1) << sql << ": " << lastMessage();
  // The catalogue after the changes. The database moved to Czech, so skl_cislo and popis follow
  // it, while nazov keeps the French collation given to the column itself. The type is still
  // listed because its DROP was refused while karta used it.
  struct After {
    std::string select, expected;
  } after[] = {
      {columnsOfKarta, "skl_cislo,Czech_CI_AS|nazov,French_CI_AS|popis,Czech_CI_AS"},
      {"SELECT CONVERT(varchar(128), DATABASEPROPERTYEX(N'firma', 'Collation')) AS coll", "Czech_CI_AS"},
      {captions, "pocet,Počet kusov"},
      {"SELECT c.default_object_id FROM sys.columns c WHERE c.object_id = OBJECT_ID(N'karta') AND c.name = N'skl_cislo'", "0"},
      {"SELECT COUNT(*) FROM sysobjects WHERE name = N'zisti'", "0"},
      {"SELECT COUNT(*) FROM sys.types WHERE name = N'nsklcis'", "1"},  // still used by karta
  };
  for (const auto& c : after) EXPECT_EQ(answer(c.select), c.expected) << c.select;
  // With the table gone nothing uses the type any more, so the DROP refused earlier now succeeds.
  ASSERT_EQ(exec(h, "DROP TABLE [karta]"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "DROP TYPE [dbo].[nsklcis]"), 1) << lastMessage();
  EXPECT_EQ(answer("SELECT COUNT(*) FROM sys.types WHERE name = N'nsklcis'"), "0");
}

// Tables, keys and indexes answer the names they were made with, a table of
// a schema of the database's own answers that schema, and a routine kept as
// written answers its latest text.
TEST_F(PgStandInTest, NamesSchemasAndRoutinesAsWritten) {
  server->knownGap("create function");  // the parser reads no function body
  int h = open();
  for (const char* sql : {"CREATE TABLE [Sklad] ([Kod] char(3) NOT NULL, nazov varchar(20), CONSTRAINT [UQ_Sklad] UNIQUE ([Kod]))",
                          "CREATE INDEX [IX_Nazov] ON [Sklad] (nazov)", "CREATE SCHEMA qv",
                          "CREATE TABLE qv.Pohyb (id int NOT NULL, [Mnozstvo] numeric(12,3))",
                          "CREATE PROCEDURE dbo.zisti AS SELECT 1", "ALTER PROCEDURE dbo.zisti AS SELECT 2",
                          "CREATE FUNCTION dbo.f_x() RETURNS int AS BEGIN RETURN 1 END",
                          "EXEC sp_addextendedproperty N'MS_Description', N'Množstvo', N'schema', N'qv', N'table', N'Pohyb', N'column', "
                          "N'mnozstvo'"})
    ASSERT_EQ(exec(h, sql), 1) << sql << ": " << lastMessage();
  // The order of the answers follows the names, so Pohyb of schema qv comes before Sklad of dbo.
  // The caption was added with the column in lower case and is answered as Mnozstvo. The
  // procedure's text is the one from ALTER, kept with CREATE at its front.
  struct Case {
    std::string select, expected;  // rows joined by '|', columns by ','
  } cases[] = {
      {"SELECT TABLE_SCHEMA, TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME",
       "qv,Pohyb|dbo,Sklad"},
      {"SELECT DISTINCT TABLE_NAME, COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE COLUMN_NAME = N'Mnozstvo'", "Pohyb,Mnozstvo"},
      {"SELECT o.name, s.name FROM sys.objects o JOIN sys.schemas s ON s.schema_id = o.schema_id WHERE o.type = 'U' ORDER BY o.name",
       "Pohyb,qv|Sklad,dbo"},
      {"SELECT o.name, i.name, i.status FROM sysindexes i JOIN sysobjects o ON o.id = i.id ORDER BY i.name", "Sklad,IX_Nazov,0|Sklad,UQ_Sklad,4098"},
      {"SELECT objname, value FROM fn_listextendedproperty(N'MS_Description', N'schema', N'qv', N'table', N'Pohyb', N'column', NULL)",
       "Mnozstvo,Množstvo"},
      {"SELECT COUNT(*) FROM fn_listextendedproperty(N'MS_Description', N'schema', N'dbo', N'table', N'Pohyb', N'column', NULL)", "0"},
      {"SELECT definition FROM sys.sql_modules WHERE object_id = OBJECT_ID(N'zisti')", "CREATE PROCEDURE dbo.zisti AS SELECT 2"},
      {"SELECT OBJECT_DEFINITION(OBJECT_ID(N'f_x'))", "CREATE FUNCTION dbo.f_x() RETURNS int AS BEGIN RETURN 1 END"},
      {"SELECT name, RTRIM(xtype) FROM sysobjects WHERE name IN (N'zisti', N'f_x') ORDER BY name", "f_x,FN|zisti,P"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(exec(h, c.select, "c"), 1) << c.select << ": " << lastMessage();
    std::string got;
    for (const auto& row : res("c").rows) {
      std::string line;
      // Trailing blanks are removed here, because catalogue columns of a fixed width may come
      // padded, and the expected texts are written without padding.
      for (const auto& v : row) line += (line.empty() ? "" : ",") + (v.kind() == Kind::Integer ? std::to_string(v.asInt()) : xb::rtrim(v.str()));
      got += (got.empty() ? "" : "|") + line;
    }
    EXPECT_EQ(got, c.expected) << c.select;
  }
  // The connection's own table list has the name at position 2 of a row. It shows tables of both
  // schemas, in the spelling used when they were created.
  Outcome t = connection(h)->tables("", "TABLE");
  ASSERT_TRUE(t.ok);
  std::vector<std::string> names;
  for (const auto& r : t.results.at(0).rows) names.push_back(r.at(2).str());
  EXPECT_EQ(names, (std::vector<std::string>{"Pohyb", "Sklad"}));
  EXPECT_EQ(exec(h, "CREATE SCHEMA qv"), -1) << "a second schema of the name";
  EXPECT_EQ(exec(h, "ALTER PROCEDURE dbo.nie_je AS SELECT 1"), -1) << "ALTER needs the routine";
}

// Schema and server maintenance as the system sends it runs on the server's
// catalogue: index kinds, drops by table, views kept with their text,
// database settings, session variables and IF, linked servers.
TEST_F(PgStandInTest, MaintenanceStatementsActOnTheRealCatalogue) {
  // forms the parser's grammar lacks
  for (const char* g : {"alter database", "drop index [druh_skl].", "create view [", "create procedure [", "create function [",
                        "sp_helptext", "sp_msforeachtable", "declare @db",
                        "set @", "if @", "if exists", "sp_serveroption", "sp_testlinkedserver", "sp_dropserver"})
    server->knownGap(g);
  int h = open();
  // The statements run in this order on one session and build on each other. For example, the
  // index ix_druh is created, dropped, and then refused with 1505 because two rows with the same
  // value were inserted in between. Moving or removing a case can change the answers of later
  // ones.
  struct Case {
    const char* sql;
    std::string expected;  // rows joined by '|', columns by ','; "!" a refusal, "!n" one with the server's number n
  } cases[] = {
      {"CREATE TABLE [druh_skl] ([id_riadok] int IDENTITY(1,1) NOT NULL, [skl_cislo] varchar(10), [druh] varchar(20) COLLATE Czech_CI_AS, "
       "CONSTRAINT [pk_druh] PRIMARY KEY ([id_riadok]), CONSTRAINT [uq_druh] UNIQUE ([skl_cislo]))",
       ""},
      {"CREATE UNIQUE INDEX [ix_druh] ON [druh_skl] ([druh]) ON [PRIMARY]", ""},
      {"CREATE INDEX [ix_plain] ON [dbo].[druh_skl] ([skl_cislo], [druh])", ""},
      {"SELECT i.name, i.status, i.keycnt FROM sysindexes i JOIN sysobjects o ON o.id = i.id WHERE o.name = N'druh_skl' ORDER BY i.name",
       "ix_druh,2,1|ix_plain,0,2|pk_druh,18450,1|uq_druh,4098,1"},
      {"SELECT c.name, ISNULL(c.collation_name, N'-') FROM sys.columns c JOIN sys.tables t ON t.object_id = c.object_id "
       "WHERE t.name = N'druh_skl' ORDER BY c.column_id",
       "id_riadok,-|skl_cislo,Slovak_CI_AS|druh,Czech_CI_AS"},
      {"SELECT name, CAST(is_unique_constraint AS int) FROM sys.indexes WHERE object_id = OBJECT_ID(N'druh_skl') ORDER BY name",
       "ix_druh,0|ix_plain,0|pk_druh,0|uq_druh,1"},
      {"DROP INDEX [uq_druh] ON [druh_skl]", "!3723"},
      {"DROP INDEX [nie] ON [druh_skl]", "!3701"},
      {"DROP INDEX [druh_skl].[ix_plain]", ""},
      {"DROP INDEX [ix_druh] ON [dbo].[druh_skl]", ""},
      {"SELECT COUNT(*) FROM sys.indexes WHERE object_id = OBJECT_ID(N'druh_skl')", "2"},
      {"INSERT INTO [druh_skl] ([skl_cislo], [druh]) VALUES (N'A', N'x'), (N'B', N'x')", ""},
      {"CREATE UNIQUE INDEX [ix_druh] ON [druh_skl] ([druh])", "!1505"},
      {"CREATE VIEW [v_druh] AS SELECT [skl_cislo] FROM [druh_skl]", ""},
      {"EXEC sp_helptext N'v_druh'", "CREATE VIEW [v_druh] AS SELECT [skl_cislo] FROM [druh_skl]"},
      {"ALTER VIEW [v_druh] AS SELECT [skl_cislo], [druh] FROM [druh_skl]", ""},
      {"SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = N'v_druh'", "2"},
      {"EXEC sp_helptext N'v_druh'", "ALTER VIEW [v_druh] AS SELECT [skl_cislo], [druh] FROM [druh_skl]"},
      {"ALTER VIEW [v_nie] AS SELECT 1 AS a", "!208"},
      {"CREATE VIEW [v_tajne] WITH ENCRYPTION AS SELECT 1 AS a", ""},
      {"SELECT a FROM [v_tajne]", "1"},
      {"EXEC sp_helptext N'v_tajne'", "!"},
      {"EXEC sp_helptext N'druh_skl'", "!"},
      {"CREATE PROCEDURE [p_raz] AS SELECT 1", ""},
      {"EXEC p_raz", ""},
      {"CREATE FUNCTION [f_dva]() RETURNS int AS BEGIN RETURN 2 END", ""},
      {"SELECT dbo.f_dva()", "2"},
      {"EXEC sp_helptext N'f_dva'", "CREATE FUNCTION [f_dva]() RETURNS int AS BEGIN RETURN 2 END"},
      {"SELECT name, xtype FROM sysobjects WHERE name IN (N'p_raz', N'f_dva', N'v_druh') ORDER BY name", "f_dva,FN|p_raz,P |v_druh,V "},
      {"ALTER DATABASE [firma] SET RECOVERY SIMPLE", ""},
      {"ALTER DATABASE [firma] COLLATE French_CI_AS", ""},
      {"ALTER DATABASE [firma] SET SINGLE_USER WITH ROLLBACK IMMEDIATE", ""},
      {"SELECT recovery_model_desc, collation_name, user_access_desc FROM sys.databases WHERE name = N'firma'", "SIMPLE,French_CI_AS,SINGLE_USER"},
      {"ALTER DATABASE [nie] SET MULTI_USER", "!911"},
      {"ALTER DATABASE [firma] COLLATE Nie_CI_AS", "!"},
      {"ALTER DATABASE [firma] SET RECOVERY NIE", "!"},
      {"DBCC SHRINKDATABASE (N'firma')", ""},
      {"DBCC SHRINKDATABASE (N'nie')", "!911"},
      {"DBCC UPDATEUSAGE (0)", ""},
      {"DBCC SHRINKFILE (1, 10)", ""},
      {"DBCC DBREINDEX ('[dbo].[nie]')", "!208"},
      {"EXEC sp_MSforeachtable N'DBCC DBREINDEX (''?'')'", ""},
      {"DECLARE @db sysname, @model nvarchar(60)", ""},
      {"SET @db = N'firma'", ""},
      {"SET @model = CONVERT(nvarchar(60), DATABASEPROPERTYEX(@db, 'Recovery'))", ""},
      {"SELECT @model", "SIMPLE"},
      {"IF @model = N'SIMPLE' ALTER DATABASE [firma] SET RECOVERY FULL", ""},
      {"IF @model = N'FULL' ALTER DATABASE [firma] SET RECOVERY BULK_LOGGED", ""},
      {"SELECT CONVERT(nvarchar(60), DATABASEPROPERTYEX(@db, 'Recovery'))", "FULL"},
      {"EXEC sp_addlinkedserver @server = N'LNK', @srvproduct = N'SQL Server'", ""},
      {"EXEC sp_addlinkedserver @server = N'LNK'", "!"},
      {"EXEC sp_addlinkedsrvlogin @rmtsrvname = N'LNK', @useself = N'false', @locallogin = NULL, @rmtuser = N'u', @rmtpassword = N'p'", ""},
      {"EXEC sp_serveroption N'LNK', N'rpc out', N'true'", ""},
      {"EXEC sp_serveroption N'LNK', N'nie', N'true'", "!"},
      {"EXEC sp_serveroption N'INY', N'rpc out', N'true'", "!"},
      {"SELECT name, CAST(is_rpc_out_enabled AS int) FROM sys.servers WHERE server_id <> 0", "LNK,1"},
      {"SELECT remote_name FROM sys.linked_logins", "u"},
      {"EXEC sys.sp_testlinkedserver N'LNK'", ""},
      {"EXEC sp_dropserver N'LNK'", "!"},
      {"IF EXISTS (SELECT 1 FROM sys.servers WHERE name = N'LNK') EXEC sp_dropserver N'LNK', N'droplogins'", ""},
      {"SELECT COUNT(*) FROM sys.servers WHERE server_id <> 0", "0"},
      {"EXEC sys.sp_testlinkedserver N'LNK'", "!"},
  };
  for (const auto& c : cases) {
    // An expected refusal is compared by number when one is given after the "!", and otherwise
    // just has to fail. An empty expectation means that the statement must run and its result is
    // not looked at.
    int r = exec(h, c.sql, "c");
    if (c.expected.rfind("!", 0) == 0) {
      EXPECT_EQ(r, -1) << c.sql;
      if (r == -1 && c.expected.size() > 1) {
        EXPECT_EQ(std::to_string(int(aerror()->at(1, 5).toDouble())), c.expected.substr(1)) << c.sql << ": " << lastMessage();
      }
      continue;
    }
    // A case that should run stops the test when it fails, since the following cases depend on its
    // effect. The IF cases show why order matters: @model keeps the value SIMPLE it was given, so
    // the second IF is not taken and the recovery model stays FULL.
    ASSERT_EQ(r, 1) << c.sql << ": " << lastMessage();
    if (c.expected.empty()) continue;
    std::string got;
    for (const auto& row : res("c").rows) {
      std::string line;
      for (const auto& v : row) line += (line.empty() ? "" : ",") + (v.kind() == Kind::Integer ? std::to_string(v.asInt()) : v.str());
      got += (got.empty() ? "" : "|") + line;
    }
    EXPECT_EQ(got, c.expected) << c.sql;
  }
  // the condition and the statement of an IF read the bound values in turn
  ASSERT_EQ(exec(h, "EXEC sp_addlinkedserver @server = N'odd]name'"), 1) << lastMessage();
  // Two markers, two values: the first is used by the condition and the second by the procedure
  // call. The name contains a closing bracket, which would end a bracketed name early if it were
  // pasted into statement text.
  std::vector<Param> p{{"a", Value::character("odd]name")}, {"b", Value::character("odd]name")}};
  Outcome o = connection(h)->execute("IF EXISTS (SELECT 1 FROM sys.servers WHERE name = ? AND server_id <> 0) EXEC sp_dropserver ?, N'droplogins'", p);
  ASSERT_TRUE(o.ok) << o.errors.at(0).message;
  EXPECT_TRUE(o.results.empty());
  ASSERT_EQ(exec(h, "SELECT COUNT(*) FROM sys.servers WHERE server_id <> 0", "c"), 1);
  EXPECT_EQ(res("c").rows.at(0).at(0).asInt(), 0);
  // variables are the session's own
  int other = open();
  // The first session has set @db. Here the name was not declared, and it reads as null, so ISNULL
  // answers the replacement text.
  ASSERT_EQ(exec(other, "SELECT ISNULL(@db, N'none')", "c"), 1) << lastMessage();
  EXPECT_EQ(res("c").rows.at(0).at(0).str(), "none");
}

// ALTER COLUMN changes the type the catalogue answers, and its nullability;
// a name written in its own case keeps that spelling.
TEST_F(PgStandInTest, AlteredColumnsAnswerTheirNewType) {
  int h = open();
  server->knownGap("ALTER TABLE zmena ALTER COLUMN");  // the parser reads no ALTER COLUMN
  ASSERT_EQ(exec(h, "CREATE TABLE zmena ([Kod] varchar(10), nazov nvarchar(20), d datetime, n numeric(8,2))"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO zmena VALUES ('a', 'b', NULL, 1)"), 1) << lastMessage();
  // One change and what the catalogue must say of the changed column: its position, name, type,
  // size and whether it allows null. A size of 0 is not checked.
  struct Case {
    const char* sql;
    size_t column;
    const char *name, *type;
    int64_t size;
    bool nullable;
  };
  // The changes apply one after another to the same four columns, so each starts from the type the
  // previous one left. The second case writes the name as kod and still expects Kod.
  const Case cases[] = {
      {"ALTER TABLE zmena ALTER COLUMN [Kod] nvarchar(12) NOT NULL", 0, "Kod", "nvarchar", 12, false},
      {"ALTER TABLE zmena ALTER COLUMN kod varchar(14) NULL", 0, "Kod", "varchar", 14, true},
      {"ALTER TABLE dbo.zmena ALTER COLUMN nazov varchar(30) NOT NULL", 1, "nazov", "varchar", 30, false},
      {"ALTER TABLE zmena ALTER COLUMN nazov char(30) NULL", 1, "nazov", "char", 30, true},
      {"ALTER TABLE zmena ALTER COLUMN d smalldatetime NULL", 2, "d", "smalldatetime", 0, true},
      {"ALTER TABLE zmena ALTER COLUMN d datetime NOT NULL", 2, "d", "datetime", 0, false},
      {"ALTER TABLE zmena ALTER COLUMN n numeric(10,3) NULL", 3, "n", "numeric", 10, true},
      {"ALTER TABLE zmena ALTER COLUMN n int NULL", 3, "n", "int", 0, true},
      {"BEGIN TRY ALTER TABLE zmena ALTER COLUMN n numeric(9,1) NULL END TRY BEGIN CATCH END CATCH", 3, "n", "numeric", 9, true},
  };
  // d gets a value before it becomes NOT NULL
  ASSERT_EQ(exec(h, "UPDATE zmena SET d = '2026-01-02'"), 1) << lastMessage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(exec(h, c.sql), 1) << lastMessage();
    // The column is read in two ways after each change, and both must agree. In the connection's
    // list, positions 1, 3, 4 and 7 are name, type, size and nullability; the view answers the
    // last as YES or NO.
    Outcome cols = connection(h)->columns("zmena");
    ASSERT_TRUE(cols.ok);
    const auto& r = cols.results.at(0).rows.at(c.column);
    EXPECT_EQ(r.at(1).str(), c.name);
    EXPECT_EQ(r.at(3).str(), c.type);
    if (c.size) {
      EXPECT_EQ(r.at(4).asInt(), c.size);
    }
    EXPECT_EQ(r.at(7).asInt(), c.nullable ? 1 : 0);
    ASSERT_EQ(exec(h, "SELECT DATA_TYPE, IS_NULLABLE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'zmena' ORDER BY ORDINAL_POSITION", "c"), 1)
        << lastMessage();
    const auto& i = res("c").rows.at(c.column);
    EXPECT_EQ(xb::rtrim(i[0].str()), c.type);
    EXPECT_EQ(xb::rtrim(i[1].str()), c.nullable ? "YES" : "NO");
  }
  // the changes of the other columns left Kod its own
  ASSERT_EQ(exec(h, "SELECT DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'zmena' ORDER BY ORDINAL_POSITION", "c"), 1);
  // The last change to Kod made it varchar, and seven changes to other columns came after that.
  // Its type must not have been disturbed by them.
  EXPECT_EQ(xb::rtrim(res("c").rows.at(0)[0].str()), "varchar");
  // a refused change leaves the type as it was
  EXPECT_EQ(exec(h, "ALTER TABLE zmena ALTER COLUMN nazov int NULL"), -1) << "'b' is no number";
  ASSERT_EQ(exec(h, "SELECT DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'zmena' AND COLUMN_NAME = 'nazov'", "c"), 1);
  EXPECT_EQ(xb::rtrim(res("c").rows.at(0)[0].str()), "char");
}

namespace {

// The rows of `select` on `h`, each as its columns' text joined by ',', the
// rows by '|'; "(refused)" with the server's message when it fails.
std::string answer(int h, const std::string& select) {
  // The result is stored under the name "a", so a test can call this without losing a result it
  // keeps as "c".
  if (exec(h, select, "a") != 1) return "(refused) " + lastMessage();
  std::string got;
  for (const auto& row : res("a").rows) {
    std::string line;
    for (const auto& v : row) {
      std::string one = v.isNull() ? std::string("null") : xb::rtrim(v.str());
      // Numbers are printed with up to 15 significant digits and no trailing zeros, so a count
      // reads the same whether it arrives as an integer or as a numeric. Other values are taken as
      // text without their trailing blanks.
      if (!v.isNull() && (v.kind() == Kind::Integer || v.kind() == Kind::Numeric)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.15g", v.toDouble());
        one = buf;
      }
      line += (line.empty() ? "" : ",") + one;
    }
    got += (got.empty() ? "" : "|") + line;
  }
  return got;
}

}  // namespace

// A procedure with parameters, defaults and a body of several statements
// runs as the server's: the defaults fill what the call leaves out, IF and
// ELSE choose, an OUTPUT parameter answers, and its names are its own
// database's whoever calls it.
TEST_F(PgStandInTest, ProceduresWithParametersRunTheirBody) {
  server->knownGap("create procedure");  // the parser reads no procedure body
  server->knownGap("alter procedure");
  server->addDatabase("sklad2", dir.file("sklad2.db"));
  server->addLinkedDatabase("LINK1", "eshop", dir.file("eshop.db"));
  StandIn shop(dir.file("eshop.db"), StandIn::Engine::Postgres);
  shop.knownGap("create procedure");
  int s = attach(shop.connect());
  int h = open();
  // the same table name in the caller's database and in the shop's
  for (int on : {h, s}) ASSERT_EQ(exec(on, "CREATE TABLE dbo.volania (id int IDENTITY(1,1) PRIMARY KEY, firma varchar(30), druh varchar(10))"), 1)
      << lastMessage();
  ASSERT_EQ(exec(s,
                 "CREATE PROCEDURE dbo.zapis @FIRMA varchar(30) = NULL, @druh varchar(10) = 'vsetko', @pocet int = 0 OUTPUT\n"
                 "AS\n"
                 "BEGIN\n"
                 "  SET NOCOUNT ON;\n"
                 "  IF @FIRMA IS NULL\n"
                 "    INSERT INTO dbo.volania (firma, druh) VALUES ('(ziadna)', @druh)\n"
                 "  ELSE BEGIN\n"
                 "    DELETE FROM dbo.volania WHERE firma = @firma\n"
                 "    INSERT INTO volania (firma, druh) SELECT @FIRMA, @druh\n"
                 "  END\n"
                 "  UPDATE dbo.volania SET druh = upper(druh) WHERE druh = 'x'\n"
                 "  SET @pocet = (SELECT COUNT(*) FROM dbo.volania)\n"
                 "END"),
            1)
      << lastMessage();
  // The first call gives no argument: @FIRMA is null, and row 1 becomes (ziadna) with the default
  // vsetko. The second adds A as row 2, and the UPDATE turns its x into X. The third, with
  // arguments by position, deletes that row and inserts A again as row 3.
  ASSERT_EQ(exec(h, "EXEC [LINK1].[eshop].dbo.zapis"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "EXEC [LINK1].[eshop].dbo.zapis @FIRMA = N'A', @druh = N'x'"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "EXEC [LINK1].[eshop].dbo.zapis N'A', N'x'"), 1) << lastMessage();  // the firm's row replaced
  // The variable starts at -1 so that a missing output would show. The marker ?@lnPocet passes it
  // as an output parameter. The call adds B as row 4, and the body counts rows 1, 3 and 4, so the
  // variable must hold 3 afterwards.
  vars().assign("lnPocet", Value::number(-1));
  ASSERT_EQ(exec(h, "EXEC [LINK1].[eshop].dbo.zapis @FIRMA = N'B', @pocet = ?@lnPocet OUTPUT"), 1) << lastMessage();
  EXPECT_EQ(vars().get("lnPocet").toDouble(), 3);
  EXPECT_EQ(answer(h, "SELECT id, firma, druh FROM [LINK1].[eshop].dbo.volania ORDER BY id"), "1,(ziadna),vsetko|3,A,X|4,B,vsetko");
  EXPECT_EQ(answer(h, "SELECT COUNT(*) FROM dbo.volania"), "0") << "the caller's table of the name is not the procedure's";
  // the whole text is kept, its semicolons too
  EXPECT_NE(answer(s, "SELECT definition FROM sys.sql_modules WHERE object_id = OBJECT_ID(N'zapis')").find("SET NOCOUNT ON;\n  IF"),
            std::string::npos);

  // made through a three-part name's database: [db].dbo.proc calls it there
  StandIn other(dir.file("sklad2.db"), StandIn::Engine::Postgres);
  other.knownGap("create procedure");
  int o = attach(other.connect());
  ASSERT_EQ(exec(o, "CREATE TABLE dbo.volania (id int, firma varchar(30))"), 1) << lastMessage();
  ASSERT_EQ(exec(o, "CREATE PROCEDURE dbo.zapis (@id int, @firma varchar(30) = 'Z') AS INSERT INTO dbo.volania VALUES (@id, @firma)"), 1)
      << lastMessage();
  // One argument is given and the other takes its default 'Z', so the stored row is 7,Z. The table
  // it goes to is the one in sklad2, where the procedure was created, although the caller is in
  // firma.
  ASSERT_EQ(exec(h, "EXEC [sklad2].dbo.zapis 7"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "EXEC [sklad2].dbo.zapis @id = 8, @firma = N'Y'"), 1) << lastMessage();
  EXPECT_EQ(answer(h, "SELECT id, firma FROM [sklad2].dbo.volania ORDER BY id"), "7,Z|8,Y");
  EXPECT_EQ(exec(h, "EXEC [sklad2].dbo.zapis"), -1) << "a parameter without a default must be given";
}

// A body the stand-in cannot run is kept as text only: the catalogue has
// it, a call is the server's error 2812; an ALTER to such a body takes the
// runnable one away rather than leave the old body running.
TEST_F(PgStandInTest, RoutinesItCannotRunAreKeptAsText) {
  server->knownGap("create procedure");
  server->knownGap("alter procedure");
  server->knownGap("drop procedure");  // nor a schema's name before a procedure's
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE dbo.t (a int)"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "CREATE PROCEDURE dbo.p_vloz @a int AS INSERT INTO dbo.t VALUES (@a)"), 1) << lastMessage();
  // One call of the runnable body leaves the value 1 in the table. It stays there through the
  // changes below and is the 1 in the list checked later.
  ASSERT_EQ(exec(h, "EXEC dbo.p_vloz 1"), 1) << lastMessage();
  const char* kept[] = {
      "ALTER PROCEDURE dbo.p_vloz @a int AS DECLARE @b int SET @b = @a INSERT INTO dbo.t VALUES (@b)",  // a local variable
      "ALTER PROCEDURE dbo.p_vloz @a int AS DECLARE c CURSOR FOR SELECT a FROM dbo.t OPEN c",         // a cursor
      "ALTER PROCEDURE dbo.p_vloz @a int AS SELECT a FROM dbo.t WHERE a = @a",                          // a result set
  };
  for (const char* sql : kept) {
    SCOPED_TRACE(sql);
    ASSERT_EQ(exec(h, sql), 1) << lastMessage();
    // ALTER and CREATE differ in the first word alone: substr(5) cuts off the five letters of
    // ALTER, and CREATE is put in their place to form the expected text.
    EXPECT_EQ(answer(h, "SELECT definition FROM sys.sql_modules WHERE object_id = OBJECT_ID(N'p_vloz')"), "CREATE" + std::string(sql).substr(5))
        << "kept as the CREATE it now is";
    // The call must fail with 2812. If it succeeded, the body from before the ALTER would have
    // run, and a 2 would turn up in the table.
    EXPECT_EQ(exec(h, "EXEC dbo.p_vloz 2"), -1);
    EXPECT_EQ(int(aerror()->at(1, 5).toDouble()), 2812) << lastMessage();
  }
  // runnable again, with another parameter list
  ASSERT_EQ(exec(h, "ALTER PROCEDURE dbo.p_vloz @a int, @k int = 10 AS IF @a > 0 INSERT INTO dbo.t VALUES (@a * @k) ELSE RETURN\n"
                    "INSERT INTO dbo.t SELECT 100 + @a WHERE @a = 5 OR @a < 0"),
            1)
      << lastMessage();
  // With 5 and 0 the body inserts 5 * 0 = 0, then 100 + 5 = 105. With 3 and the default 10 it
  // inserts 30, and the second condition does not hold. With -1 it takes the ELSE and returns, so
  // 99 is not inserted although -1 would satisfy the last WHERE.
  ASSERT_EQ(exec(h, "EXEC dbo.p_vloz 5, 0"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "EXEC dbo.p_vloz 3"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "EXEC dbo.p_vloz -1"), 1) << lastMessage();
  EXPECT_EQ(answer(h, "SELECT a FROM dbo.t ORDER BY a"), "0|1|30|105") << "RETURN ends the body; a SELECT after VALUES is a statement";
  // a loop over a parameter runs
  ASSERT_EQ(exec(h, "ALTER PROCEDURE dbo.p_vloz @a int AS WHILE @a > 0 BEGIN INSERT INTO dbo.t VALUES (-@a) SET @a = @a - 1 END"), 1)
      << lastMessage();
  // The loop runs for 3, 2 and 1 and inserts the negatives, which the next query can pick out by a
  // < 0 from the earlier rows.
  ASSERT_EQ(exec(h, "EXEC dbo.p_vloz 3"), 1) << lastMessage();
  EXPECT_EQ(answer(h, "SELECT a FROM dbo.t WHERE a < 0 ORDER BY a"), "-3|-2|-1");
  ASSERT_EQ(exec(h, "DROP PROCEDURE dbo.p_vloz"), 1) << lastMessage();
  EXPECT_EQ(exec(h, "EXEC dbo.p_vloz 3"), -1);
}

// An index's name is its table's own: two tables may each have ix_a; the
// catalogue answers the name as written, DROP INDEX finds it by its table,
// and a second of the name on the same table is refused.
TEST_F(PgStandInTest, IndexNamesBelongToTheirTable) {
  server->knownGap("drop index if exists");
  server->knownGap("drop index sklady.");  // the parser reads no IF EXISTS here
  int h = open();
  for (const char* sql : {"CREATE TABLE dbo.karty (kod varchar(10), nazov varchar(20))", "CREATE TABLE dbo.sklady (kod varchar(10))",
                          "CREATE INDEX IX_Kod ON dbo.karty (kod)", "CREATE UNIQUE INDEX ix_kod ON sklady (kod)",
                          "CREATE INDEX ix_nazov ON karty (nazov)"})
    ASSERT_EQ(exec(h, sql), 1) << sql << ": " << lastMessage();
  // Names are compared without case, so ix_kod collides with the IX_Kod already on karty. The
  // index of that name on sklady was created without trouble, because it belongs to another table.
  EXPECT_EQ(exec(h, "CREATE INDEX ix_kod ON karty (nazov)"), -1) << "the table has one of the name";
  struct Case {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"SELECT OBJECT_NAME(object_id), name, CAST(is_unique AS int) FROM sys.indexes ORDER BY OBJECT_NAME(object_id), name",
       "karty,IX_Kod,0|karty,ix_nazov,0|sklady,ix_kod,1"},
      {"SELECT o.name, i.name FROM sysindexes i JOIN sysobjects o ON o.id = i.id WHERE i.name = N'ix_kod' ORDER BY o.name",
       "karty,IX_Kod|sklady,ix_kod"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(h, c.sql), c.expected) << c.sql;
  // The drop is by table, so the index on karty goes and the one on sklady stays. After that the
  // plain DROP fails for karty, while the form with IF EXISTS succeeds and does nothing.
  ASSERT_EQ(exec(h, "DROP INDEX ix_KOD ON dbo.karty"), 1) << lastMessage();
  EXPECT_EQ(answer(h, cases[0].sql), "karty,ix_nazov,0|sklady,ix_kod,1") << "the other table's stays";
  EXPECT_EQ(exec(h, "DROP INDEX ix_kod ON karty"), -1) << "no more of the name on karty";
  ASSERT_EQ(exec(h, "DROP INDEX IF EXISTS ix_kod ON karty"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "DROP INDEX sklady.ix_kod"), 1) << lastMessage();
  // The name can be used again once it is free, and the catalogue now gives the new spelling,
  // ix_kod, and not the IX_Kod of the dropped index.
  ASSERT_EQ(exec(h, "CREATE INDEX ix_kod ON karty (kod)"), 1) << lastMessage();
  EXPECT_EQ(answer(h, cases[0].sql), "karty,ix_kod,0|karty,ix_nazov,0");
  // the unique one is gone with its name: a duplicate goes in
  ASSERT_EQ(exec(h, "INSERT INTO sklady VALUES ('A'), ('A')"), 1) << lastMessage();
}

// INFORMATION_SCHEMA.COLUMNS answers a column's name as written and its
// default as the server writes it; the row version has none.
TEST_F(PgStandInTest, InformationSchemaColumnsAsWritten) {
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE dbo.Ceny ([SklCislo] varchar(10) NOT NULL DEFAULT '', Cena numeric(12,2) DEFAULT 0, "
                    "[Popis] varchar(20) DEFAULT N'bez', Kedy datetime, f_timestamp timestamp)"),
            1)
      << lastMessage();
  // This default is added to an existing column under a name of its own, the others come with the
  // column. The view answers all of them in one style: texts in single brackets, numbers in double
  // ones such as ((-1)), and the date text as a full date and time.
  ASSERT_EQ(exec(h, "ALTER TABLE dbo.Ceny ADD CONSTRAINT DF_Ceny_Kedy DEFAULT '20260101' FOR Kedy"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "ALTER TABLE Ceny ADD MnozstvoMin int DEFAULT -1"), 1) << lastMessage();
  EXPECT_EQ(answer(h, "SELECT COLUMN_NAME, COLUMN_DEFAULT FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = N'ceny' ORDER BY ORDINAL_POSITION"),
            "SklCislo,('')|Cena,((0))|Popis,('bez')|Kedy,('2026-01-01 00:00:00')|f_timestamp,null|MnozstvoMin,((-1))");
  EXPECT_EQ(answer(h, "SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = N'Ceny' AND COLUMN_NAME = N'sklcislo'"), "SklCislo");
}

// IF ... ELSE and blocks in a batch choose as on the server, with or without
// parameters; the branch not taken does not run.
TEST_F(PgStandInTest, IfElseInABatch) {
  server->knownGap(") > 1 begin");  // the parser reads no block after a subquery's comparison
  server->knownGap("begin set @n =");  // nor a SET in a block
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE dbo.t (a int, b varchar(10))"), 1) << lastMessage();
  // A batch and the rows that dbo.t must hold after it. The cases run in order on the same table,
  // which is why the first two have the same text: on the empty table the first branch runs, and
  // afterwards the ELSE.
  struct Case {
    std::string sql;
    std::string rows;  // dbo.t afterwards
  } cases[] = {
      {"IF NOT EXISTS (SELECT 1 FROM dbo.t) INSERT INTO dbo.t VALUES (1, 'prvy') ELSE INSERT INTO dbo.t VALUES (2, 'druhy')", "1,prvy"},
      {"IF NOT EXISTS (SELECT 1 FROM dbo.t) INSERT INTO dbo.t VALUES (1, 'prvy') ELSE INSERT INTO dbo.t VALUES (2, 'druhy')", "1,prvy|2,druhy"},
      {"IF (SELECT COUNT(*) FROM dbo.t) > 1 BEGIN DELETE FROM dbo.t WHERE a = 1 UPDATE dbo.t SET b = 'sam' END ELSE INSERT INTO dbo.t VALUES (9, 'x')",
       "2,sam"},
      {"(with parameters)", "2,sam|3,tri"},
      {"(with parameters)", "2,sam|3,tri|4,styri"},
      {"IF EXISTS (SELECT 1 FROM dbo.t WHERE a = 4) IF EXISTS (SELECT 1 FROM dbo.t WHERE a = 5) DELETE FROM dbo.t ELSE DELETE FROM dbo.t WHERE a = 2",
       "3,tri|4,styri"},
  };
  // the parameters reach an IF as text (tsql.run_if): compared with text here
  vars().assign("lcKtory", Value::character("1"));
  vars().assign("lcTri", Value::character("tri"));
  vars().assign("lcStyri", Value::character("styri"));
  int step = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // The fourth and fifth cases are the same statement with parameters. Changing the variable
    // before the fifth sends it down the ELSE branch, so 4,styri is added instead of a second
    // 3,tri.
    if (++step == 5) vars().assign("lcKtory", Value::character("2"));
    std::string sql = c.sql;
    // Three markers are bound although one branch uses a single value of the last two. The value
    // for the branch not taken must not shift the others. In the last case of the table the ELSE
    // belongs to the inner IF, so the row with a = 2 is deleted.
    if (sql == "(with parameters)") sql = "IF ?lcKtory = '1' INSERT INTO dbo.t (a, b) VALUES (3, ?lcTri) ELSE INSERT INTO dbo.t (a, b) VALUES (4, ?lcStyri)";
    ASSERT_EQ(exec(h, sql), 1) << lastMessage();
    EXPECT_EQ(answer(h, "SELECT a, b FROM dbo.t ORDER BY a"), c.rows);
  }
  // the batch's variables are set in the branch taken (the session keeps
  // them as text: cast where a number is compared)
  for (int start : {5, 2}) {
    // Starting from 5 the condition holds and the block sets 5 * 10 = 50; from 2 the ELSE sets -2.
    // The variable is read by a separate statement, so it has to outlive the batch.
    ASSERT_EQ(exec(h, "DECLARE @n int = " + std::to_string(start) +
                          "; IF CAST(@n AS int) > 3 BEGIN SET @n = CAST(@n AS int) * 10 END ELSE SET @n = -CAST(@n AS int)"),
              1)
        << lastMessage();
    EXPECT_EQ(answer(h, "SELECT @n"), start > 3 ? std::to_string(start * 10) : std::to_string(-start));
  }
}

// Comparisons as the firm database's Slovak_CI_AS: case-insensitive and
// accent-sensitive, trailing blanks of char not counted, for = and for keys;
// LIKE case-insensitive. The server's collation does it: the rows keep what
// was written.
TEST_F(PgStandInTest, CharactersCompareAsSlovakCiAs) {
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE [karty] ([kod] char(10) NOT NULL PRIMARY KEY, [nazov] varchar(30) NOT NULL DEFAULT (''), "
                    "[popis] nvarchar(30) NULL)"),
            1)
      << lastMessage();
  ASSERT_EQ(exec(h, "CREATE TABLE [skupiny] ([kod] varchar(10) NOT NULL, [nazov] nvarchar(20) NULL)"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "CREATE UNIQUE INDEX [ix_kod] ON [skupiny] ([kod])"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO [karty] ([kod], [nazov], [popis]) VALUES ('AB', 'Čaj zelený', N'Malý')"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO [skupiny] ([kod]) VALUES ('AB')"), 1) << lastMessage();
  // a key differing only in case, or by trailing blanks of char, is a duplicate
  for (const char* insert : {"INSERT INTO [karty] ([kod]) VALUES ('ab')", "INSERT INTO [karty] ([kod]) VALUES ('ab   ')",
                             "INSERT INTO [skupiny] ([kod]) VALUES ('ab')"}) {
    // Three duplicates are tried: a primary key in other case, the same with extra blanks, and a
    // varchar key under a unique index. They must all end with 2627, the number a caller
    // recognises a duplicate by.
    EXPECT_EQ(exec(h, insert), -1) << insert;
    auto a = aerror();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->at(1, 5).toDouble(), 2627) << insert << ": " << lastMessage();
  }
  // one differing by an accent is not
  EXPECT_EQ(exec(h, "INSERT INTO [karty] ([kod]) VALUES ('ÁB')"), 1) << lastMessage();
  // A condition and the number of rows of karty that satisfy it. The table holds AB and ÁB at this
  // point. So 'ab' and 'áb' find one row each, CHARINDEX finds the b in both, and NOT LIKE 'a%'
  // leaves ÁB, because accents count.
  struct Case {
    const char* where;
    int rows;
  } cases[] = {
      {"[kod] = 'ab'", 1},          {"[kod] = 'Ab   '", 1},       {"[kod] = N'AB'", 1},          {"[kod] = ?lcKod", 1},
      {"[kod] LIKE 'a%'", 1},       {"[kod] LIKE 'A_'", 1},       {"[kod] LIKE ?lcVzor", 1},     {"[kod] NOT LIKE 'a%'", 1},
      {"[nazov] = 'ČAJ ZELENÝ'", 1}, {"[nazov] = 'caj zeleny'", 0}, {"[nazov] LIKE '%ZEL%'", 1},  {"[popis] = N'MALÝ'", 1},
      {"[kod] = 'áb'", 1},          {"[kod] IN ('ab', 'x')", 1},  {"CHARINDEX('b', [kod]) = 2", 2}, {"[kod] LIKE 'a'", 0},
  };
  vars().assign("lcKod", Value::character("aB"));
  vars().assign("lcVzor", Value::character("ab%"));
  for (const auto& c : cases) {
    ASSERT_EQ(exec(h, std::string("SELECT [kod] FROM [karty] WHERE ") + c.where, "c"), 1) << c.where << ": " << lastMessage();
    EXPECT_EQ(res("c").rows.size(), size_t(c.rows)) << c.where;
  }
  // the value is kept as written; REPLACE finds it as = does
  ASSERT_EQ(exec(h, "SELECT [kod], REPLACE([nazov], 'čaj', 'Káva') AS [n] FROM [karty] WHERE [kod] = 'ab'", "c"), 1) << lastMessage();
  ASSERT_EQ(res("c").rows.size(), 1u);
  // The key is a char(10), so the value comes back padded. The blanks are removed before the
  // stored upper-case spelling is compared.
  EXPECT_EQ(alltrim(res("c").rows[0][0].str()), "AB");
  EXPECT_EQ(res("c").rows[0][1].str(), "Káva zelený");
  // a join of a char key with a varchar one, and grouping, by the collation too
  ASSERT_EQ(exec(h, "SELECT COUNT(*) AS [n] FROM [karty] k JOIN [skupiny] s ON s.[kod] = k.[kod]", "c"), 1) << lastMessage();
  // AB in the char column matches AB in the varchar column despite the padding. ÁB has no partner,
  // so the count is 1.
  EXPECT_EQ(res("c").rows[0][0].asInt(), 1);
  ASSERT_EQ(exec(h, "SELECT DISTINCT UPPER([kod]) AS [k] FROM [karty]", "c"), 1) << lastMessage();
  EXPECT_EQ(res("c").rows.size(), 2u);
}

// varchar as the server compares it: trailing blanks do not count for =,
// <>, IN, joins, grouping and unique keys (a blank inside does), while the
// value keeps them and ORDER BY keeps the collation's order.
TEST_F(PgStandInTest, VarcharComparesWithoutTrailingBlanks) {
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE [kody] ([id] int NOT NULL PRIMARY KEY, [kod] varchar(10) NOT NULL)"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "CREATE UNIQUE INDEX [ix_kod] ON [kody] ([kod])"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "CREATE TABLE [skupiny] ([kod] varchar(10) NOT NULL, [znak] char(5) NOT NULL)"), 1) << lastMessage();
  // The second code is stored with two blanks after it. It has to be found without them in the
  // cases below and still come back with them.
  ASSERT_EQ(exec(h, "INSERT INTO [kody] VALUES (1, 'ab'), (2, 'Ac  '), (3, 'b')"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO [skupiny] VALUES ('AB   ', 'ab'), ('ac', 'x'), ('q', 'b  ')"), 1) << lastMessage();
  for (const char* insert : {"INSERT INTO [kody] VALUES (5, 'ab ')", "INSERT INTO [kody] VALUES (6, 'AB')", "INSERT INTO [kody] VALUES (7, 'ac')"}) {
    EXPECT_EQ(exec(h, insert), -1) << insert;
    auto a = aerror();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->at(1, 5).toDouble(), 2627) << insert << ": " << lastMessage();
  }
  // This value has its blank in the middle, so it is a different key from ab and is accepted. It
  // then sorts before ab, which gives the order 4, 1, 2, 3 in the last case.
  ASSERT_EQ(exec(h, "INSERT INTO [kody] VALUES (4, 'a b')"), 1) << "a blank inside counts: " << lastMessage();
  vars().assign("lcKod", Value::character("AC   "));
  // Worked from the stored rows: by kod, the join pairs ab with AB and Ac with ac, so ids 1 and 2.
  // By the padded znak it pairs ab and b, so 1 and 3. The UNION has five distinct values: ab, ac,
  // b, a b and q. In UNION ALL, ab and ac appear twice.
  struct Case {
    const char* select;
    const char* expected;
  } cases[] = {
      {"SELECT [id] FROM [kody] WHERE [kod] = 'ab   '", "1"},
      {"SELECT [id] FROM [kody] WHERE [kod] = 'ac'", "2"},
      {"SELECT [id] FROM [kody] WHERE [kod] = ?lcKod", "2"},
      {"SELECT [id] FROM [kody] WHERE [kod] <> 'ab ' ORDER BY [id]", "2|3|4"},
      {"SELECT [id] FROM [kody] WHERE [kod] IN ('AB  ', 'x') ORDER BY [id]", "1"},
      {"SELECT [id] FROM [kody] WHERE [kod] + '  ' = 'ab'", "1"},
      {"SELECT [id] FROM [kody] WHERE [kod] > 'ab ' AND [kod] < 'b' ORDER BY [id]", "2"},
      {"SELECT k.[id] FROM [kody] k JOIN [skupiny] s ON s.[kod] = k.[kod] ORDER BY k.[id]", "1|2"},
      {"SELECT k.[id] FROM [kody] k JOIN [skupiny] s ON s.[znak] = k.[kod] ORDER BY k.[id]", "1|3"},
      {"SELECT COUNT(*) FROM (SELECT [kod] FROM [kody] UNION SELECT [kod] FROM [skupiny]) u", "5"},
      {"SELECT COUNT(*) FROM (SELECT [kod] FROM [kody] UNION ALL SELECT [kod] FROM [skupiny]) u GROUP BY [kod] HAVING COUNT(*) > 1", "2|2"},
      // the value keeps its blanks; the order is the collation's
      {"SELECT [kod] + '|' FROM [kody] WHERE [id] = 2", "Ac  |"},
      {"SELECT [id] FROM [kody] ORDER BY [kod]", "4|1|2|3"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(h, c.select), c.expected) << c.select;
}

// A batch of statements without semicolons, as the server runs it: its
// variables, a cursor read row by row in a WHILE loop, TRY ... CATCH with
// ERROR_MESSAGE(), EXEC of a statement built at run time, and a result at
// its end.
TEST_F(PgStandInTest, ABatchRunsItsCursorLoopAndCatch) {
  // the parser reads no SET of a variable, cursors, WHILE or TRY blocks
  for (const char* gap : {"DECLARE @", "SET @s", "DECLARE c CURSOR", "OPEN ", "FETCH NEXT", "WHILE @@FETCH_STATUS", "CLOSE c", "DEALLOCATE c",
                          "BEGIN TRY"})
    server->knownGap(gap);
  int h = open();
  // This is the one table in the database, so the cross join with sys.tables in the cursor's query
  // gives each code once. Another table here would repeat the codes and change the expected text.
  ASSERT_EQ(exec(h, "CREATE TABLE [karty] ([kod] varchar(10) NOT NULL PRIMARY KEY)"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO [karty] VALUES ('b'), ('a'), ('c')"), 1) << lastMessage();
  const std::string batch =
      "DECLARE @s nvarchar(100), @k nvarchar(10), @e nvarchar(400), @d nvarchar(400)\n"
      "SET @s = N'-'\n"
      "DECLARE c CURSOR LOCAL FAST_FORWARD FOR SELECT QUOTENAME([kod]) FROM [firma].sys.tables t CROSS JOIN [karty] ORDER BY [kod]\n"
      "OPEN c\n"
      "FETCH NEXT FROM c INTO @k\n"
      "WHILE @@FETCH_STATUS = 0\n"
      "BEGIN\n"
      "  SET @s = @s + @k\n"
      "  IF @k = N'[b]' BREAK\n"
      "  FETCH NEXT FROM c INTO @k\n"
      "END\n"
      "CLOSE c\n"
      "DEALLOCATE c\n"
      "BEGIN TRY\n"
      "  INSERT INTO [nie_je] VALUES (1)\n"
      "END TRY\n"
      "BEGIN CATCH\n"
      "  SET @e = ERROR_MESSAGE()\n"
      "END CATCH\n"
      "BEGIN TRY\n"
      "  EXEC (N'ALTER INDEX ALL ON [firma].[dbo].' + QUOTENAME(N'karty') + N' REBUILD')\n"
      "  EXEC (N'DROP TABLE [karty]')\n"
      "END TRY\n"
      "BEGIN CATCH\n"
      "  SET @d = ERROR_MESSAGE()\n"
      "END CATCH\n"
      "SELECT @s AS s, @e AS e, @d AS d";
  // The whole batch goes in one call and answers one result set, its last SELECT. The variables
  // carry what happened along the way: @s from the loop, @e and @d from the two CATCH blocks.
  ASSERT_EQ(exec(h, batch, "r"), 1) << lastMessage();
  ASSERT_EQ(res("r").rows.size(), 1u);
  const auto& row = res("r").rows[0];
  // The codes are read as a, b, c. The loop adds [a] and [b] to the starting '-', and the BREAK
  // comes before the next FETCH, so [c] is not added.
  EXPECT_EQ(row[0].str(), "-[a][b]") << "the rows in order until the BREAK";
  // Each message is searched for the part that identifies its cause: the missing table's name
  // here, the refused statement in the next line. @d naming DROP TABLE also shows that the index
  // rebuild before it, in the same TRY block, went through.
  EXPECT_NE(row[1].str().find("nie_je"), std::string::npos) << row[1].str();
  EXPECT_NE(row[2].str().find("DROP TABLE"), std::string::npos) << "a statement the stand-in does not play at run time: " << row[2].str();
  EXPECT_EQ(answer(h, "SELECT COUNT(*) FROM [karty]"), "3") << "the table stays";
  // a cursor that was not declared is the batch's error
  EXPECT_EQ(exec(h, "DECLARE @k nvarchar(10)\nOPEN nikde"), -1);
  EXPECT_NE(lastMessage().find("nikde"), std::string::npos) << lastMessage();
}

// Types as the server gives them, one case a row: money's range (8115
// past it) and arithmetic (money with money or a whole number is money),
// smalldatetime to the minute (29.998 s and less down, 29.999 and more up),
// datetime from 1753 and smalldatetime from 1900 (242 before), varchar in
// code page 1250 (a letter outside it is "?") and nvarchar whole.
TEST_F(PgStandInTest, TypesKeepTheServersRangesAndResults) {
  int h = open();
  ASSERT_EQ(exec(h, "CREATE TABLE [ceny] ([id] int IDENTITY(1,1) PRIMARY KEY, [suma] money NULL, [kedy] smalldatetime NULL, "
                    "[presne] datetime NULL, [text] varchar(20) NULL, [ntext] nvarchar(20) NULL)"),
            1)
      << lastMessage();
  // Row 1 keeps the amount 10 for the arithmetic cases. Row 2 is where the limits of the range are
  // written, so the two groups do not disturb each other.
  ASSERT_EQ(exec(h, "INSERT INTO [ceny] ([suma]) VALUES (10)"), 1) << lastMessage();
  ASSERT_EQ(exec(h, "INSERT INTO [ceny] ([suma]) VALUES (0)"), 1) << lastMessage();
  const int32_t day = julianFromYmd(2026, 3, 4);
  // Gives 10:11:00 on the test day plus the given milliseconds, so 29,998 and 29,999 fall on
  // either side of the rounding limit and 30,000 is the plain half minute.
  auto at = [&](int ms) { return Value::datetime(datetimeFrom(day, (10 * 3600 + 11 * 60) * 1000 + ms)); };
  // One step: an optional change, the error expected of it, and an optional query with the type
  // letter and text of its answer. A case with an error has no query; a case without a change just
  // reads.
  struct Case {
    const char* change;  // run first, with ?lvP
    Value param;
    int error;           // the server's number for the change; 0: it runs
    const char* select;  // then read (one value)
    char type;           // its field type
    const char* expected;  // money as ten-thousandths, a time as HH:MM:SS, text as it is
  } cases[] = {
      {"UPDATE [ceny] SET [suma] = 922337203685477.5807 WHERE [id] = 2", {}, 0, "SELECT [suma] FROM [ceny] WHERE [id] = 2", 'Y', "9223372036854775807"},
      {"UPDATE [ceny] SET [suma] = -922337203685477.5808 WHERE [id] = 2", {}, 0, "SELECT [suma] FROM [ceny] WHERE [id] = 2", 'Y', "-9223372036854775808"},
      {"INSERT INTO [ceny] ([suma]) VALUES (922337203685478)", {}, 8115, nullptr, 0, nullptr},
      {"INSERT INTO [ceny] ([suma]) VALUES (-922337203685477.5809)", {}, 8115, nullptr, 0, nullptr},
      {"UPDATE [ceny] SET [suma] = ?lvP WHERE [id] = 2", Value::number(922337203685478.0), 8115, nullptr, 0, nullptr},
      {"UPDATE [ceny] SET [suma] = [suma] * 2 WHERE [id] = 2", {}, 8115, nullptr, 0, nullptr},
      {nullptr, {}, 0, "SELECT [suma] / 3 FROM [ceny] WHERE [id] = 1", 'Y', "33333"},
      {nullptr, {}, 0, "SELECT [suma] * [suma] FROM [ceny] WHERE [id] = 1", 'Y', "1000000"},
      {nullptr, {}, 0, "SELECT [suma] + 1 FROM [ceny] WHERE [id] = 1", 'Y', "110000"},
      {nullptr, {}, 0, "SELECT [suma] * 1.5 FROM [ceny] WHERE [id] = 1", 'N', "15"},
      {"UPDATE [ceny] SET [kedy] = ?lvP WHERE [id] = 1", at(29998), 0, "SELECT [kedy] FROM [ceny] WHERE [id] = 1", 'T', "10:11:00"},
      {"UPDATE [ceny] SET [kedy] = ?lvP WHERE [id] = 1", at(29999), 0, "SELECT [kedy] FROM [ceny] WHERE [id] = 1", 'T', "10:12:00"},
      {"UPDATE [ceny] SET [kedy] = ?lvP WHERE [id] = 1", at(30000), 0, "SELECT [kedy] FROM [ceny] WHERE [id] = 1", 'T', "10:12:00"},
      {"UPDATE [ceny] SET [kedy] = ?lvP WHERE [id] = 1", at(0), 0, "SELECT [kedy] FROM [ceny] WHERE [id] = 1", 'T', "10:11:00"},
      {"UPDATE [ceny] SET [kedy] = '2026-03-04 10:11:29.998' WHERE [id] = 1", {}, 0, "SELECT [kedy] FROM [ceny] WHERE [id] = 1", 'T', "10:11:00"},
      {"UPDATE [ceny] SET [kedy] = '2026-03-04 10:11:30' WHERE [id] = 1", {}, 0, "SELECT [kedy] FROM [ceny] WHERE [id] = 1", 'T', "10:12:00"},
      {"UPDATE [ceny] SET [presne] = '1753-01-01' WHERE [id] = 1", {}, 0, "SELECT [presne] FROM [ceny] WHERE [id] = 1", 'T', "00:00:00"},
      {"UPDATE [ceny] SET [presne] = '1752-12-31' WHERE [id] = 1", {}, 242, nullptr, 0, nullptr},
      {"UPDATE [ceny] SET [presne] = '1752-12-31 23:59:59' WHERE [id] = 1", {}, 242, nullptr, 0, nullptr},
      {"UPDATE [ceny] SET [kedy] = '1899-12-31' WHERE [id] = 1", {}, 242, nullptr, 0, nullptr},
      {"UPDATE [ceny] SET [text] = ?lvP WHERE [id] = 1", Value::character("Čaj ř€ ñ Ж"), 0, "SELECT [text] FROM [ceny] WHERE [id] = 1", 'V',
       "Čaj ř€ ? ?"},
      {"UPDATE [ceny] SET [ntext] = ?lvP WHERE [id] = 1", Value::character("Čaj ř€ ñ Ж"), 0, "SELECT [ntext] FROM [ceny] WHERE [id] = 1", 'V',
       "Čaj ř€ ñ Ж"},
  };
  for (const auto& c : cases) {
    const std::string what = c.change ? c.change : c.select;
    if (c.change) {
      // The parameter is assigned for each change, also when the statement does not use it. An
      // empty Value then replaces the one from the case before.
      vars().assign("lvP", c.param);
      if (c.error) {
        EXPECT_EQ(exec(h, c.change), -1) << what;
        auto a = aerror();
        ASSERT_TRUE(a) << what;
        EXPECT_EQ(a->at(1, 5).toDouble(), c.error) << what << ": " << lastMessage();
        continue;
      }
      ASSERT_EQ(exec(h, c.change), 1) << what << ": " << lastMessage();
    }
    ASSERT_EQ(exec(h, c.select, "v"), 1) << what << ": " << lastMessage();
    ASSERT_EQ(res("v").rows.size(), 1u) << what;
    const Value& v = res("v").rows[0][0];
    EXPECT_EQ(res("v").fields[0].type, c.type) << what;
    std::string got;
    if (c.type == 'Y') {
      // Money is compared as its scaled whole number: 10 / 3 is 33333, 10 * 10 is 1000000 and 10 +
      // 1 is 110000. Going through a double would lose the last digits of the range's limits,
      // which have 19 digits.
      got = std::to_string(v.asInt());
    } else if (c.type == 'T') {
      char buf[16];
      // The remainder by the length of a day leaves the time since midnight in milliseconds, which
      // is then split into hours, minutes and seconds. The date itself is not compared.
      const int64_t ms = v.dtMs() % kMsPerDay;
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60));
      got = buf;
    } else if (c.type == 'N') {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.15g", v.toDouble());
      got = buf;
    } else {
      got = v.str();
    }
    EXPECT_EQ(got, c.expected) << what;
  }
}

namespace {

// A statement run on its own thread, to see whether it waits.
struct Pending {
  std::future<Outcome> done;
  Pending(Connection& c, std::string sql) {
    // The connection is captured by reference and must outlive the thread, while the text is
    // copied. The test leaves the connection alone until the result has been fetched, so two
    // threads do not use it together.
    done = std::async(std::launch::async, [&c, sql] {
      std::vector<Param> none;
      return c.execute(sql, none);
    });
  }
  // True when the statement is still running after ms milliseconds. A statement that finishes
  // earlier ends the wait at once, so the checks that expect no waiting are quick and just the
  // blocked ones take the full time.
  bool waits(int ms) { return done.wait_for(std::chrono::milliseconds(ms)) != std::future_status::ready; }
};

// Runs a statement that is expected to work. A failure is recorded with its text but does not stop
// the test, and the Outcome is returned either way.
Outcome run(Connection& c, const std::string& sql) {
  std::vector<Param> none;
  Outcome o = c.execute(sql, none);
  if (!o.ok) ADD_FAILURE() << sql << ": " << (o.errors.empty() ? "" : o.errors.back().message);
  return o;
}

}  // namespace

// Locks as the server takes them: UPDLOCK and HOLDLOCK hold the rows read
// and the key range, not the table; a plain read waits for another
// transaction's change of its row and holds nothing after the statement.
TEST_F(PgStandInTest, LocksHoldRowsAndPlainReadsWaitForChanges) {
  StandIn second(dir.file("firma.db"), StandIn::Engine::Postgres);
  ASSERT_TRUE(server->readsWaitForWriters() && second.readsWaitForWriters()) << "plain reads wait by default";
  auto a = server->connect(), b = second.connect();
  ASSERT_TRUE(a && b);
  run(*a, "CREATE TABLE [riadky] ([id] int NOT NULL PRIMARY KEY, [hodnota] varchar(10) NOT NULL)");
  run(*a, "INSERT INTO [riadky] VALUES (1, 'jeden'), (2, 'dva')");
  Outcome e;
  // Both sessions switch to manual transactions, so that locks last until a commit. That is why
  // the blocks below commit before the next one begins, or say why they do not.
  ASSERT_TRUE(a->setProperty(Property::Transactions, 2, e));
  ASSERT_TRUE(b->setProperty(Property::Transactions, 2, e));
  // How long a statement is watched before it counts as waiting. It has to be well above the time
  // an unblocked statement takes, or a slow machine would be mistaken for a lock.
  constexpr int kWait = 700;

  // UPDLOCK + HOLDLOCK on row 1: another session's UPDATE of row 2 goes on at once
  run(*a, "SELECT [hodnota] FROM [riadky] WITH (UPDLOCK, HOLDLOCK) WHERE [id] = 1");
  {
    // Session a holds row 1 from the read above. Row 2 is outside that read, so this UPDATE must
    // finish. Its result is fetched before b commits, since the connection is busy until then.
    Pending other(*b, "UPDATE [riadky] SET [hodnota] = 'dva!' WHERE [id] = 2");
    EXPECT_FALSE(other.waits(kWait)) << "another row's UPDATE waits";
    EXPECT_TRUE(other.done.get().ok);
    ASSERT_TRUE(b->commit(e));
  }
  // a plain read of row 1 goes on too (shared with the update lock) ...
  {
    Pending read(*b, "SELECT [hodnota] FROM [riadky] WHERE [id] = 1");
    EXPECT_FALSE(read.waits(kWait)) << "a plain read waits for an update lock";
    read.done.get();
    ASSERT_TRUE(b->commit(e));
  }
  // ... a second UPDLOCK of row 1 and an UPDATE of row 1 wait for the commit
  {
    Pending upd(*b, "SELECT [hodnota] FROM [riadky] WITH (UPDLOCK) WHERE [id] = 1");
    EXPECT_TRUE(upd.waits(kWait)) << "two update locks of one row";
    // The commit in a has to come before get(): get() blocks this thread until b's read is done,
    // and b's read waits for this very commit. In the other order neither would go on.
    ASSERT_TRUE(a->commit(e));
    EXPECT_TRUE(upd.done.get().ok);
    ASSERT_TRUE(b->commit(e));
  }
  // HOLDLOCK keeps the key range read: an INSERT waits for the commit
  run(*a, "SELECT COUNT(*) FROM [riadky] WITH (UPDLOCK, HOLDLOCK) WHERE [id] > 1");
  {
    // The key 3 lies in the range id > 1 that a has read, although no such row existed. Row locks
    // alone could not stop it; the range lock does.
    Pending insert(*b, "INSERT INTO [riadky] VALUES (3, 'tri')");
    EXPECT_TRUE(insert.waits(kWait)) << "an insert into the range read";
    ASSERT_TRUE(a->commit(e));
    EXPECT_TRUE(insert.done.get().ok);
    ASSERT_TRUE(b->commit(e));
  }
  // the range read under UPDLOCK conflicts with itself: a second such reader
  // waits at its read, so the first one's INSERT goes on (no deadlock) ...
  run(*a, "SELECT MAX([id]) FROM [riadky] WITH (UPDLOCK, HOLDLOCK)");
  {
    // Both sessions want to read the highest id and then add a row. b is stopped at its read, so
    // it holds nothing that a's INSERT would have to wait for. After a commits, b reads 4, the new
    // maximum.
    Pending reader(*b, "SELECT MAX([id]) FROM [riadky] WITH (UPDLOCK, HOLDLOCK)");
    EXPECT_TRUE(reader.waits(kWait)) << "two update range reads of one table";
    run(*a, "INSERT INTO [riadky] VALUES (4, 'styri')");
    ASSERT_TRUE(a->commit(e));
    Outcome o = reader.done.get();
    ASSERT_TRUE(o.ok && o.results.size() == 1 && o.results[0].rows.size() == 1);
    EXPECT_EQ(o.results[0].rows[0][0].asInt(), 4) << "and sees the first one's insert";
    // Row 4 is removed again, so the table is back to rows 1 to 3 for the steps that follow.
    run(*b, "DELETE FROM [riadky] WHERE [id] = 4");
    ASSERT_TRUE(b->commit(e));
  }
  // ... while HOLDLOCK alone shares the range with another reader
  run(*a, "SELECT COUNT(*) FROM [riadky] WITH (HOLDLOCK)");
  {
    Pending reader(*b, "SELECT COUNT(*) FROM [riadky] WITH (HOLDLOCK)");
    EXPECT_FALSE(reader.waits(kWait)) << "two shared range reads wait";
    EXPECT_TRUE(reader.done.get().ok);
    ASSERT_TRUE(b->commit(e));
    ASSERT_TRUE(a->commit(e));
  }

  // an uncommitted UPDATE of row 1: the other's plain read of row 1 waits
  // for the commit and reads the new value; one of row 2 does not wait
  run(*a, "UPDATE [riadky] SET [hodnota] = 'nový' WHERE [id] = 1");
  {
    // Row 2 still holds the 'dva!' that b wrote in the first block. The read of it must not be
    // held up by a's open change of row 1.
    Pending row2(*b, "SELECT [hodnota] FROM [riadky] WHERE [id] = 2");
    EXPECT_FALSE(row2.waits(kWait)) << "a read of another row waits";
    Outcome o = row2.done.get();
    ASSERT_TRUE(o.ok && o.results.size() == 1 && o.results[0].rows.size() == 1);
    EXPECT_EQ(o.results[0].rows[0][0].str(), "dva!");
  }
  {
    // PostgreSQL by itself would answer the old value here at once. The server being played makes
    // the reader wait, so the read has to block until a commits and then return the new text.
    Pending row1(*b, "SELECT [hodnota] FROM [riadky] WHERE [id] = 1");
    EXPECT_TRUE(row1.waits(kWait)) << "the read of a changed row waits for the change's end";
    ASSERT_TRUE(a->commit(e));
    Outcome o = row1.done.get();
    ASSERT_TRUE(o.ok && o.results.size() == 1 && o.results[0].rows.size() == 1);
    EXPECT_EQ(o.results[0].rows[0][0].str(), "nový");
  }
  // the read held nothing: the first session changes row 1 again at once
  {
    // Session b has not committed since its two reads, so its transaction is still open. That a
    // can change row 1 again shows that the read's lock ended with the statement and not with the
    // transaction.
    Pending again(*a, "UPDATE [riadky] SET [hodnota] = 'znova' WHERE [id] = 1");
    EXPECT_FALSE(again.waits(kWait)) << "the plain read kept its lock";
    EXPECT_TRUE(again.done.get().ok);
    ASSERT_TRUE(a->commit(e));
  }
  // Closes the transaction that b has kept open since its reads of rows 2 and 1.
  ASSERT_TRUE(b->commit(e));
}

// sp_getapplock's modes, owners, timeouts and answers, and sp_releaseapplock's.
TEST_F(PgStandInTest, ApplockModesOwnersAndAnswers) {
  server->knownGap("sp_getapplock");  // the parser reads no ODBC call escape
  server->knownGap("sp_releaseapplock");
  auto a = server->connect(), b = server->connect();
  ASSERT_TRUE(a && b);
  // Answers the procedure's return value: 0 for granted, 1 for granted after a wait, -1 for a
  // timeout, -999 for a bad request. If the call fails as a statement, the result is -100 minus
  // the native error number, so error 1223 becomes -1323 and cannot be confused with an answer.
  auto take = [](Connection& c, const char* mode, const char* owner, int timeoutMs) {
    std::vector<Param> p = {{"r", Value::integer(99), true, false}, {"resource", Value::character("zdroj")},
                            {"mode", Value::character(mode)},       {"owner", Value::character(owner)},
                            {"timeout", Value::integer(timeoutMs)}};
    Outcome o = c.execute("{? = call sp_getapplock(?, ?, ?, ?)}", p);
    return o.ok ? int(p[0].value.toDouble()) : -100 - int(o.errors.empty() ? 0 : o.errors.back().native);
  };
  auto release = [](Connection& c, const char* owner) {
    std::vector<Param> p = {{"r", Value::integer(99), true, false}, {"resource", Value::character("zdroj")}, {"owner", Value::character(owner)}};
    Outcome o = c.execute("{? = call sp_releaseapplock(?, ?)}", p);
    return o.ok ? int(p[0].value.toDouble()) : -100;
  };
  // Shared with Shared and Update; Update not with Update; Exclusive with none
  struct Case {
    const char *held, *asked;
    int answer;
  } cases[] = {{"Shared", "Shared", 0}, {"Shared", "Update", 0}, {"Update", "Shared", 0}, {"Update", "Update", -1},
               {"Shared", "Exclusive", -1}, {"Exclusive", "Shared", -1}, {"Update", "Exclusive", -1}};
  for (const auto& c : cases) {
    ASSERT_EQ(take(*a, c.held, "Session", 0), 0) << c.held;
    EXPECT_EQ(take(*b, c.asked, "Session", 0), c.answer) << c.held << " then " << c.asked;
    // b gives back what it was granted, and a always releases its own lock next. Each pair
    // therefore starts with the resource free; a lock left over would spoil the following pairs.
    if (c.answer == 0) EXPECT_EQ(release(*b, "Session"), 0);
    EXPECT_EQ(release(*a, "Session"), 0) << c.held;
  }
  EXPECT_EQ(take(*a, "Sdielany", "Session", 0), -999) << "an unknown mode";
  // a wait until the holder lets go answers 1; the timeout is kept
  ASSERT_EQ(take(*a, "Exclusive", "Session", 0), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(take(*b, "Exclusive", "Session", 300), -1);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(), 250);
  // b waits on another thread with a limit of 5 seconds, far longer than the pause below, so the
  // wait should end by a's release and not by the timeout.
  auto later = std::async(std::launch::async, [&] { return take(*b, "Exclusive", "Session", 5000); });
  // Gives b time to start waiting. If a released the lock before b had asked for it, b would be
  // granted it immediately and answer 0 instead of 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(release(*a, "Session"), 0);
  EXPECT_EQ(later.get(), 1) << "granted after waiting";
  EXPECT_EQ(release(*b, "Session"), 0);
  // a transaction's lock needs a transaction and ends with it
  EXPECT_EQ(take(*a, "Exclusive", "Transaction", 0), -100 - 1223);
  Outcome e;
  ASSERT_TRUE(a->setProperty(Property::Transactions, 2, e));
  EXPECT_EQ(take(*a, "Exclusive", "Transaction", 0), 0);
  // The transaction's lock blocks a shared request of another session. The commit alone frees it,
  // without a call of the release procedure, and the same request then succeeds.
  EXPECT_EQ(take(*b, "Shared", "Session", 0), -1);
  ASSERT_TRUE(a->commit(e));
  EXPECT_EQ(take(*b, "Shared", "Session", 0), 0);
  EXPECT_EQ(release(*b, "Session"), 0);
  // The lock was taken once and has just been released, so a second release finds nothing to give
  // back and answers -999.
  EXPECT_EQ(release(*b, "Session"), -999) << "no longer held";
}

// The DBF-to-SQL copies against the SQL Server stand-in: real DBF files made
// here, the statements and bound values the server receives, and the target
// as it stands after a commit or a rollback.
#include <gtest/gtest.h>

#include <cctype>

#include "sqldata/dbf_to_sql.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/data/session.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"

using namespace trav;
using xb::Value;
using xb::odbc::Outcome;
using xb::odbc::Param;

namespace {

// Counts prepares and hands everything else to the stand-in's connection.
class Counting : public xb::odbc::Connection {
 public:
  // Takes ownership of the wrapped connection. Every call is passed on unchanged apart from the
  // count in `prepare` and the failure that `failTables` switches on in `tables`.
  explicit Counting(std::unique_ptr<xb::odbc::Connection> inner) : inner_(std::move(inner)) {}
  int prepares = 0;
  // Makes only the listing of tables fail, while statements on the same connection go on working,
  // so a test can break that one step of a bulk transfer.
  bool failTables = false;
  Outcome execute(std::string_view sql, std::vector<Param>& p) override { return inner_->execute(sql, p); }
  std::unique_ptr<xb::odbc::Statement> prepare(std::string_view sql, Outcome& e) override {
    // Counted before the inner call, so a prepare that the server refuses counts too.
    ++prepares;
    return inner_->prepare(sql, e);
  }
  Outcome tables(std::string_view pattern, std::string_view types) override {
    if (failTables) return Outcome::failure("catalogue refused", "HY000", 1);
    return inner_->tables(pattern, types);
  }
  Outcome columns(std::string_view table) override { return inner_->columns(table); }
  bool commit(Outcome& e) override { return inner_->commit(e); }
  bool rollback(Outcome& e) override { return inner_->rollback(e); }
  bool setProperty(xb::odbc::Property p, int64_t v, Outcome& e) override { return inner_->setProperty(p, v, e); }
  int64_t property(xb::odbc::Property p) const override { return inner_->property(p); }

 private:
  std::unique_ptr<xb::odbc::Connection> inner_;
};

// Common ground of the copy tests: one counted connection, known as `h`, serves both the
// application object and the copying object `p`, while the helpers below check results over
// connections of their own.
struct DbfToSql : ::testing::Test {
  sqltest::SqlEnvPg env{"TESTAPP"};
  Counting* counting = nullptr;
  int h = 0;
  std::shared_ptr<sql_prikaz_proc> p;

  void SetUp() override {
    auto c = std::make_unique<Counting>(env.server->connect());
    // The raw pointer is taken before `attach` receives the ownership. It stays usable only as
    // long as the handle `h` is connected.
    counting = c.get();
    h = xb::odbc::attach(std::move(c));
    env.app->lsql = true;
    env.app->sqlhndl = h;
    p = std::make_shared<sql_prikaz_proc>();
    p->sqlhndl = h;
    // The copy writes its work file `_pom_dbf.dbf` to the default folder, and the index rebuild
    // looks for its master there, so both stay inside the test's temporary directory.
    xb::os::setDefaultFolder(env.dir.str(""));
    env.server->knownGap("DROP CONSTRAINT");
    env.server->knownGap("BEGIN TRY");
    env.server->knownGap("SELECT * into");  // nor SELECT INTO a name of three parts
  }

  // Writes a DBF file into the temporary directory and returns its path. A row may have fewer
  // values than there are fields; the rest stay blank. The table object is gone on return, so the
  // copy opens the file itself.
  std::string dbf(const std::string& name, const std::vector<xb::dbf::FieldDef>& fields,
                  const std::vector<std::vector<Value>>& rows) {
    std::string path = env.dir.str(name + ".dbf");
    xb::dbf::TableDef def;
    def.fields = fields;
    auto t = xb::dbf::Table::create(path, def, true);
    for (const auto& row : rows) {
      xb::dbf::Record rec = t->blank();
      uint32_t n = t->append(rec);
      for (size_t i = 0; i < row.size(); ++i) t->put(n, int(i), row[i]);
    }
    return path;
  }

  // Reads over a separate connection that is closed before returning, so the check does not depend
  // on the state of the copy's connection. A failed query and a result without rows both come back
  // as an empty vector.
  std::vector<std::vector<Value>> select(const std::string& sql) {
    int own = env.open();
    std::vector<Param> none;
    Outcome o = xb::odbc::connection(own)->execute(sql, none);
    xb::odbc::disconnect(own);
    if (!o.ok || o.results.empty()) return {};
    return o.results[0].rows;
  }
  // Column names in catalogue order, in lower case so that comparisons do not depend on how the
  // table was created. A failed call gives an empty list.
  std::vector<std::string> columns(const std::string& table) {
    std::vector<std::string> out;
    Outcome o = env.server->connect()->columns(table);
    if (!o.ok || o.results.empty()) return out;
    int c = o.results[0].field("column_name");
    for (const auto& r : o.results[0].rows) out.push_back(xb::lower(r.at(size_t(c)).str()));
    return out;
  }
};

Value day(int y, int m, int d) { return Value::date(xb::julianFromYmd(y, m, d)); }

TEST(DbfToSqlTypes, ColumnTypesAndNames) {
  using xb::dbf::field;
  // Width and decimals reach the server type only where it takes them: N 12,3 gives NUMERIC
  // (12,3), whereas F 10,2 and B 8,2 both become a plain FLOAT. Only the C and V types carry the
  // collation.
  struct Case {
    xb::dbf::FieldDef f;
    std::string want;
  } cases[] = {
      {field("A", 'C', 10), "CHAR (10) COLLATE Slovak_CI_AS"}, {field("A", 'N', 12, 3), "NUMERIC (12,3)"},
      {field("A", 'L', 1), "BIT"},       {field("A", 'T', 8), "DATETIME"},     {field("A", 'D', 8), "SMALLDATETIME"},
      {field("A", 'M', 4), "NTEXT"},     {field("A", 'G', 4), "IMAGE"},        {field("A", 'I', 4), "INTEGER"},
      {field("A", 'F', 10, 2), "FLOAT"}, {field("A", 'B', 8, 2), "FLOAT"},     {field("A", 'W', 4), "VARBINARY(MAX)"},
      {field("A", 'Y', 8), "MONEY"},     {field("A", 'V', 20), "VARCHAR (20) COLLATE Slovak_CI_AS"},
      {field("A", 'Q', 16), "VARBINARY (16)"},
  };
  // A type without a column gives no value; "?" stands in for it, so the comparison fails with a
  // readable text instead of throwing.
  for (const auto& c : cases) EXPECT_EQ(dbfsql::columnType(c.f, "Slovak_CI_AS").value_or("?"), c.want) << c.f.type;
  xb::dbf::FieldDef odd = field("A", 'C', 1);
  odd.type = 'X';
  EXPECT_FALSE(dbfsql::columnType(odd, ""));
  // With no collation known the COLLATE clause is left out altogether.
  EXPECT_EQ(dbfsql::columnType(field("A", 'C', 3), "").value(), "CHAR (3)");

  EXPECT_EQ(dbfsql::tableIdent("FIRMA.dbo.druh_skl"), "[FIRMA].[dbo].[druh_skl]");
  // A dot inside brackets does not split the name, so `[FIR.MA]` stays one part. A closing bracket
  // within a part is doubled: `t]x` becomes `[t]]x]`.
  EXPECT_EQ(dbfsql::tableIdent("[FIR.MA].dbo.t]x"), "[FIR.MA].[dbo].[t]]x]");
  // Only dots separate parts; blanks and semicolons stay inside the one bracketed identifier.
  EXPECT_EQ(dbfsql::tableIdent("t; drop table x"), "[t; drop table x]");
  // Three parts are the limit, and an empty part is refused as well, so a malformed name throws
  // before any statement can be built from it.
  EXPECT_THROW(dbfsql::tableIdent("a.b.c.d"), xb::Error);
  EXPECT_THROW(dbfsql::tableIdent("a..c"), xb::Error);
}

TEST_F(DbfToSql, RowsArePreparedOnceAndBoundDatesKeyAndSkippedFields) {
  using xb::dbf::field;
  // Each field probes one rule. KEY is renamed to `key_` while KEYX, which only starts alike,
  // keeps its name; ID_RIADOK and ID_GUID are left out. The rows give values for the first seven
  // fields, so OBR is sent blank.
  std::string file = dbf("src", {field("NAZOV", 'C', 10), field("CENA", 'N', 12, 3), field("AKT", 'L', 1), field("DAT", 'D', 8),
                                 field("POZN", 'M', 4), field("KEY", 'C', 5), field("KEYX", 'C', 5), field("ID_RIADOK", 'I', 4),
                                 field("ID_GUID", 'C', 36), field("OBR", 'W', 4)},
                         {{Value::character("a"), Value::number(1.5), Value::logical(true), day(1899, 12, 31), Value::memo("m1"),
                           Value::character("k1"), Value::character("x1")},
                          {Value::character("b"), Value::number(2), Value::logical(false), day(1900, 1, 1), Value::memo("m2"),
                           Value::character("k2"), Value::character("x2")},
                          {Value::character("c"), Value::number(3), Value::logical(false), day(2100, 1, 2), Value::memo(""),
                           Value::character("k3"), Value::character("x3")}});
  ASSERT_TRUE(dbfsql::sql_dbftosql(*p, "druh_skl", file, Value::logical(true))) << p->popis_chyby << " / " << p->aerror_array.at(1, 3).str();
  // One prepared statement serves all three rows; preparing per row would give 3.
  EXPECT_EQ(counting->prepares, 1);
  EXPECT_EQ(env.sentWith("SERVERPROPERTY").at(0).sql, "SELECT  convert(char(50) ,SERVERPROPERTY('collation')) as coll_");
  auto creates = env.sentWith("CREATE TABLE");
  ASSERT_FALSE(creates.empty());  // the first as sent; the test server then runs it without collation
  EXPECT_EQ(creates[0].sql,
            "CREATE TABLE [druh_skl] ([nazov] CHAR (10) COLLATE Slovak_CI_AS,[cena] NUMERIC (12,3),[akt] BIT,[dat] SMALLDATETIME,"
            "[pozn] NTEXT,[key_] CHAR (5) COLLATE Slovak_CI_AS,[keyx] CHAR (5) COLLATE Slovak_CI_AS,[obr] VARBINARY(MAX))");
  auto inserts = env.sentWith("INSERT INTO");
  ASSERT_EQ(inserts.size(), 3u);
  EXPECT_EQ(inserts[0].sql, "INSERT INTO [druh_skl] ([nazov],[cena],[akt],[dat],[pozn],[key_],[keyx],[obr]) VALUES (?,?,?,?,?,?,?,?)");
  // Ten source fields less ID_RIADOK and ID_GUID leave eight parameters, numbered in the order of
  // the column list: 3 is `dat`, 5 is `key_` and 6 is `keyx`.
  ASSERT_EQ(inserts[0].params.size(), 8u);
  // SMALLDATETIME begins at 1900-01-01 and ends in 2079. So 31 December 1899 and 2 January 2100
  // are sent as null, while 1 January 1900, the first valid day, passes unchanged.
  EXPECT_TRUE(inserts[0].params[3].value.isNull());
  EXPECT_EQ(inserts[1].params[3].value.julian(), xb::julianFromYmd(1900, 1, 1));
  EXPECT_TRUE(inserts[2].params[3].value.isNull());
  // The two similar names carry different values, k2 and x2, so a renamed key column that picked
  // up its neighbour's value would show here.
  EXPECT_EQ(xb::alltrim(inserts[1].params[5].value.str()), "k2");
  EXPECT_EQ(xb::alltrim(inserts[1].params[6].value.str()), "x2");
  auto rows = select("SELECT nazov, key_ FROM druh_skl ORDER BY nazov");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(xb::alltrim(rows[2][1].str()), "k3");
  EXPECT_TRUE(xb::os::fileExists(env.dir.str("_pom_dbf.dbf")));
}

TEST_F(DbfToSql, SourceStaysOpenUnderItsAliasAndDeletedRowsFollowSetDeleted) {
  using xb::dbf::field;
  std::string file = dbf("src", {field("NAZOV", 'C', 10)},
                         {{Value::character("a")}, {Value::character("gone")}, {Value::character("c")}});
  // Marks the second record as deleted without removing it from the file; whether the copy sends
  // it then depends on the SET DELETED state.
  xb::dbf::Table::open(file, xb::dbf::OpenMode::Shared)->setDeleted(2, true);
  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide ? "SET DELETED ON" : "SET DELETED OFF");
    xb::rt().set.deleted = hide;
    // The table is created anew in both passes, so the rows of the first cannot appear in the
    // second.
    ASSERT_TRUE(dbfsql::sql_dbftosql(*p, "druh_skl", file, Value::logical(true))) << p->popis_chyby;
    std::vector<std::string> sent;
    for (const auto& r : select("SELECT nazov FROM druh_skl")) sent.push_back(xb::alltrim(r.at(0).str()));
    EXPECT_EQ(sent, hide ? (std::vector<std::string>{"a", "c"}) : (std::vector<std::string>{"a", "gone", "c"}));
    xb::Cursor* source = xb::session().cursor("druh_skl");
    ASSERT_NE(source, nullptr) << "the source stays open under the table's alias";
    EXPECT_EQ(xb::lower(xb::os::justFname(source->sourcePath())), "src.dbf");
    xb::Cursor* work = xb::session().cursor("pom_dbf");
    ASSERT_NE(work, nullptr) << "the work cursor stays open";
    EXPECT_EQ(xb::lower(xb::os::justFname(work->sourcePath())), "_pom_dbf.dbf");
    // The work cursor holds just the rows meant for the server: 2 of the 3 when deleted records
    // are hidden, otherwise all 3.
    EXPECT_EQ(work->storedCount(), hide ? 2u : 3u);
  }
  // The setting belongs to the runtime and not to this fixture, so it is put back to off.
  xb::rt().set.deleted = false;
}

TEST_F(DbfToSql, StructureOnlyEmptySourceAndRecreateKeepsCommonColumns) {
  using xb::dbf::field;
  std::string file = dbf("src", {field("NAZOV", 'C', 10), field("CENA", 'N', 8, 2)},
                         {{Value::character("a"), Value::number(1)}, {Value::character("b"), Value::number(2)}});
  // The last argument asks for the structure alone: the table is created from the file's fields
  // and its two rows are not sent.
  EXPECT_TRUE(dbfsql::sql_dbftosql(*p, "t1", file, Value::logical(true), true)) << p->popis_chyby << " / " << p->aerror_array.at(1, 3).str();
  EXPECT_EQ(columns("t1"), (std::vector<std::string>{"nazov", "cena"}));
  EXPECT_TRUE(select("SELECT * FROM t1").empty());
  EXPECT_TRUE(env.sentWith("INSERT").empty());

  std::string empty = dbf("empty", {field("NAZOV", 'C', 10)}, {});
  // A target that does not exist is created even though re-creation was not asked for, and a
  // source without rows counts as a success.
  EXPECT_TRUE(dbfsql::sql_dbftosql(*p, "t2", empty));
  EXPECT_EQ(columns("t2"), (std::vector<std::string>{"nazov"}));

  // Not re-created: rows go into the target's own columns, counted afterwards.
  EXPECT_TRUE(dbfsql::sql_dbftosql(*p, "t1", file));
  EXPECT_EQ(select("SELECT COUNT(*) FROM t1").at(0).at(0).toDouble(), 2);
  ASSERT_FALSE(env.sentWith("SELECT COUNT(*) as celkom FROM [t1]").empty());

  // The target has `extra`, which the file lacks, and the file has CENA, which the target lacks.
  // Re-creation keeps what both share, so only `nazov` remains, and both rows still go in.
  env.run("CREATE TABLE t3 (nazov CHAR(10), extra INT, id_riadok INT, f_timestamp INT)");
  EXPECT_TRUE(dbfsql::sql_dbftosql(*p, "t3", file, Value::logical(true))) << p->popis_chyby << " / " << p->aerror_array.at(1, 3).str();
  EXPECT_EQ(columns("t3"), (std::vector<std::string>{"nazov"}));
  EXPECT_EQ(select("SELECT COUNT(*) FROM t3").at(0).at(0).toDouble(), 2);
}

TEST_F(DbfToSql, UnsupportedTypeRefusesBeforeAnythingIsSent) {
  // A DBF with a field type letter the server has no column for.
  std::string file = dbf("src", {xb::dbf::field("NAZOV", 'C', 10)}, {{Value::character("a")}});
  {
    std::string bytes = xbtest::readFile(file);
    // The first match is the field descriptor in the header, since the only row holds "a". A
    // descriptor starts with an 11-byte name, which puts the type letter at offset 11.
    size_t at = bytes.find("NAZOV");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 11] = 'P';  // the type byte of the first field descriptor
    xbtest::writeFile(file, bytes);
  }
  env.run("CREATE TABLE t (nazov CHAR(10))");
  env.run("INSERT INTO t (nazov) VALUES ('old')");
  env.server->clearSent();
  // The field types are checked before the target is emptied. In the opposite order the refusal
  // would already have cost the old row.
  EXPECT_FALSE(dbfsql::sql_dbftosql(*p, "t", file));
  EXPECT_TRUE(env.sentWith("TRUNCATE").empty());
  EXPECT_TRUE(env.sentWith("INSERT").empty());
  EXPECT_EQ(select("SELECT nazov FROM t").size(), 1u);
  EXPECT_FALSE(p->popis_chyby.empty());
}

// One course of a copy whose second row is refused. `answers` are given to the message boxes in
// order, and `result` is what the copy returns, which is not the same as whether all rows went in.
struct RefusedCase {
  const char* name;
  std::vector<int> answers;
  bool unattended;
  bool result;
  std::vector<std::string> target;  // rows afterwards
  // Refused and repeated executions count too: "retry then go on" sends a, the refused a, the same
  // row again and c, which makes 4.
  int inserts;                      // executions sent
};

TEST_F(DbfToSql, RefusedRowAnswers) {
  using namespace xb::mb;
  using xb::dbf::field;
  // Ignoring keeps the other rows but reports failure. After Abort, Yes keeps the rows sent so far
  // and returns true so that a larger import can go on; No rolls back, which also undoes the
  // emptying of the target, so "old" returns. Retry without a mended row fails again, and then Yes
  // continues while No leads to the question about the whole import. Unattended, nothing is asked
  // and the copy is rolled back.
  const RefusedCase cases[] = {
      {"ignore", {AnswerIgnore}, false, false, {"a", "c"}, 3},
      {"abort yes", {AnswerAbort, AnswerYes}, false, true, {"a"}, 2},
      {"abort no", {AnswerAbort, AnswerNo}, false, false, {"old"}, 2},
      {"retry then go on", {AnswerRetry, AnswerOk, AnswerYes}, false, false, {"a", "c"}, 4},
      {"retry then stop all yes", {AnswerRetry, AnswerOk, AnswerNo, AnswerYes}, false, true, {"a"}, 3},
      {"unattended", {}, true, false, {"old"}, 2},
  };
  std::string file = dbf("src", {field("NAZOV", 'C', 10)}, {{Value::character("a")}, {Value::character("a")}, {Value::character("c")}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.run("DROP TABLE IF EXISTS druh_skl");
    env.run("CREATE TABLE druh_skl (nazov CHAR(10) PRIMARY KEY)");
    // This row tells the endings apart: it is gone whenever the copy is committed and back again
    // after a rollback.
    env.run("INSERT INTO druh_skl (nazov) VALUES ('old')");
    // Without this the INSERT of the "old" row would be added to the executions counted below.
    env.server->clearSent();
    env.shown->shown.clear();
    env.shown->answers.assign(c.answers.begin(), c.answers.end());
    // A program name beginning with "TRAV" makes the run unattended. It is set around the copy
    // alone, so the checks and the following cases run under the ordinary name.
    xb::setProgramName(c.unattended ? "TRAVKOM" : "TESTAPP");
    EXPECT_EQ(dbfsql::sql_dbftosql(*p, "druh_skl", file), c.result);
    xb::setProgramName("TESTAPP");
    std::vector<std::string> have;
    for (const auto& r : select("SELECT nazov FROM druh_skl ORDER BY nazov")) have.push_back(xb::alltrim(r.at(0).str()));
    EXPECT_EQ(have, c.target);
    EXPECT_EQ(int(env.sentWith("INSERT INTO").size()), c.inserts);
    // The error text is kept in every case, including those that return true.
    EXPECT_NE(p->popis_chyby.find("chyba pri inserte...druh_skl"), std::string::npos);
    auto boxes = env.shownOf("MESSAGEBOX");
    if (c.unattended) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_FALSE(boxes.empty());
    const std::string& t = boxes[0].text;
    EXPECT_EQ(t.rfind("Chyba pri importe tabulkydruh_skl do SQL \r\r", 0), 0u) << t;
    EXPECT_NE(t.find("\r\r  [Prerušiť] - prerušiť import tabuľky?\r  [Znova] - opraviť riadok ?\r"
                     "  [Ignorovať] - riadok ignorovať a pokračovať ďalej?"),
              std::string::npos);
    EXPECT_EQ(boxes[0].type, AbortRetryIgnore + IconStop);
    // The second box depends on the first answer: Retry reports that the row could not be mended,
    // Abort asks whether the whole import should go on.
    if (c.answers[0] == AnswerRetry) {
      EXPECT_EQ(boxes[1].text, "Riadok sa nepodarilo opravit - bude ignorovany !!!");
    }
    if (c.answers[0] == AnswerAbort) {
      EXPECT_EQ(boxes[1].text, "Chcete pokracovat v celkovom importe ?");
    }
  }
}

// Ten rows, the fourth a duplicate key: Ignore keeps the nine others and
// fails the copy; Abort and No takes every row back.
TEST_F(DbfToSql, IgnoredRowKeepsTheOthersAndAStoppedImportKeepsNone) {
  using namespace xb::mb;
  std::vector<std::vector<Value>> rows;
  // Row 4 repeats "r1" and violates the primary key, so three rows are already in when the refusal
  // comes and six are still to follow.
  for (int i = 1; i <= 10; ++i) rows.push_back({Value::character(i == 4 ? "r1" : "r" + std::to_string(i))});
  std::string file = dbf("src10", {xb::dbf::field("NAZOV", 'C', 10)}, rows);
  struct Case {
    const char* name;
    std::vector<int> answers;
    double left;
  } cases[] = {{"ignore", {AnswerIgnore}, 9}, {"abort, no", {AnswerAbort, AnswerNo}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.run("DROP TABLE IF EXISTS druh_skl");
    env.run("CREATE TABLE druh_skl (nazov CHAR(10) PRIMARY KEY)");
    env.shown->answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_FALSE(dbfsql::sql_dbftosql(*p, "druh_skl", file));
    EXPECT_EQ(select("SELECT COUNT(*) FROM druh_skl").at(0).at(0).toDouble(), c.left);
  }
}

TEST_F(DbfToSql, BulkTransferWithoutTheTableListFailsAndCopiesNothing) {
  xbtest::TempDir src{"dbfsrc-nolist"};
  env.run("CREATE TABLE druh_skl_obr (ID_RIADOK int IDENTITY(1,1) PRIMARY KEY, SKL_CISLO varchar(10))");
  {
    xb::dbf::TableDef def;
    def.fields = {xb::dbf::field("SKL_CISLO", 'C', 10)};
    auto t = xb::dbf::Table::create(src.str("druh_skl_obr.dbf"), def, true);
    xb::dbf::Record rec = t->blank();
    t->put(t->append(rec), 0, Value::character("100"));
  }
  // Set only now, after the table and the source file are ready, so that the listing of tables
  // inside the transfer is the one step that fails.
  counting->failTables = true;
  p->dbf_cesta = src.str("");
  EXPECT_FALSE(dbfsql::prevod_dbf_to_sql(*p));
  EXPECT_TRUE(select("SELECT * FROM druh_skl_obr").empty()) << "the pictures wait for a transfer that can run";
  // The notice about pictures belongs to a later stage of the transfer, so its absence shows that
  // this stage was not reached.
  EXPECT_TRUE(env.shownOf("WAIT").empty());
}

TEST_F(DbfToSql, RetryWithTheRowMendedGoesIn) {
  using xb::dbf::field;
  std::string file = dbf("src", {field("NAZOV", 'C', 10)}, {{Value::character("a")}, {Value::character("a")}});
  env.run("CREATE TABLE druh_skl (nazov CHAR(10) PRIMARY KEY)");
  // The editor is installed for the whole module, not for `p`. It changes the refused "a" to "b",
  // so the repeated insert no longer clashes with the first row.
  dbfsql::setRowEditor([](const std::vector<xb::dbf::FieldDef>&, std::vector<Value>& row) { row[0] = Value::character("b"); });
  // One answer is enough: once the mended row goes in there is nothing more to ask, and the copy
  // counts as a full success.
  env.shown->answers = {xb::mb::AnswerRetry};
  EXPECT_TRUE(dbfsql::sql_dbftosql(*p, "druh_skl", file));
  // An empty function removes the editor again; left in place, it would mend rows in tests that
  // expect the retry to fail.
  dbfsql::setRowEditor({});
  EXPECT_EQ(select("SELECT COUNT(*) FROM druh_skl").at(0).at(0).toDouble(), 2);
}

TEST_F(DbfToSql, TvorinsertReplacesOrCreatesAndKeepsTheOldTargetOnFailure) {
  env.server->addDatabase("FIRMA_S23", env.dir.str("arch.db"));
  // a fresh connection sees the attached archive
  auto c = std::make_unique<Counting>(env.server->connect());
  h = xb::odbc::attach(std::move(c));
  // The copying object moves to the new connection; `counting` still refers to the one made in
  // `SetUp`, so it says nothing about the statements sent here.
  p->sqlhndl = h;
  env.run("CREATE TABLE druh_skl (nazov CHAR(10), id_riadok INT, f_timestamp INT)");
  env.run("INSERT INTO druh_skl VALUES ('a', 1, 1)");
  env.run("INSERT INTO druh_skl VALUES ('b', 2, 2)");
  ASSERT_TRUE(dbfsql::sql_tvorinsert(*p, "druh_skl", "FIRMA_S23.dbo.druh_skl"));  // created
  EXPECT_EQ(select("SELECT COUNT(*) FROM [FIRMA_S23].dbo.druh_skl").at(0).at(0).toDouble(), 2);
  env.run("DELETE FROM druh_skl WHERE nazov = 'b'");
  // The target now exists with two rows and the source has one left. Ending with one row shows
  // that the old content is replaced, not added to.
  ASSERT_TRUE(dbfsql::sql_tvorinsert(*p, "druh_skl", "FIRMA_S23.dbo.druh_skl"));  // replaced
  auto rows = select("SELECT * FROM [FIRMA_S23].dbo.druh_skl");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].size(), 1u);  // no ID_RIADOK, no F_TIMESTAMP
  EXPECT_FALSE(env.sentWith("SELECT * into [FIRMA_S23].[dbo].[druh_skl] from [druh_skl]").empty());

  // The source does not exist, so the copy fails. The target keeps its one row, which means that
  // it must not be given up before the new copy has succeeded.
  EXPECT_FALSE(dbfsql::sql_tvorinsert(*p, "missing", "FIRMA_S23.dbo.druh_skl"));
  EXPECT_EQ(p->popis_chyby, "chyba pri inserte na SQL ");
  EXPECT_EQ(select("SELECT COUNT(*) FROM [FIRMA_S23].dbo.druh_skl").at(0).at(0).toDouble(), 1);
}

TEST_F(DbfToSql, IndexRebuildOverAllKeyColumns) {
  env.server->knownGap("UNIQUE NONCLUSTERED");  // the parser reads no filegroup after a constraint
  using xb::dbf::field;
  // a primary key, a plain index of two columns, a unique constraint; the
  // diagram table's index is never touched
  env.run("CREATE TABLE druh_skl (id_riadok int IDENTITY(1,1) NOT NULL, a varchar(5), b varchar(5), c varchar(5), "
          "CONSTRAINT PK_druh PRIMARY KEY (id_riadok), CONSTRAINT uq_c UNIQUE (c))");
  env.run("CREATE INDEX ix_a ON druh_skl (a, b)");
  env.run("CREATE TABLE sysdiagrams (y int)");
  env.run("CREATE INDEX x ON sysdiagrams (y)");
  EXPECT_FALSE(dbfsql::zapis_index_sql(*p));
  EXPECT_EQ(env.shownOf("MESSAGEBOX").at(0).text, "Nemam vzor indexov");

  // The master lists `b` before `a`, the reverse of the index created above. The rebuilt index
  // must follow the order of the master's records, so its key becomes (b, a).
  dbf("master_idx", {field("NAME_TABLE", 'C', 30), field("NAME_INDEX", 'C', 30), field("NAME_COLUM", 'C', 30), field("STATUS", 'N', 10)},
      {{Value::character("druh_skl"), Value::character("ix_a"), Value::character("b"), Value::number(0)},
       {Value::character("druh_skl"), Value::character("ix_a"), Value::character("a"), Value::number(0)},
       {Value::character("druh_skl"), Value::character("uq_c"), Value::character("c"), Value::number(4098)},
       {Value::character("druh_skl"), Value::character("PK"), Value::character("id_riadok"), Value::number(18450)}});
  env.server->clearSent();
  EXPECT_TRUE(dbfsql::zapis_index_sql(*p));
  std::vector<std::string> sql;
  for (const auto& s : env.server->sent())
    if (s.sql.find("sysindexes") == std::string::npos) sql.push_back(s.sql);
  // All drops come before the first create. The row with status 4098 returns as a unique
  // constraint and not as an index, while the primary key's row leads to no statement, so
  // `PK_druh` stays as it was.
  EXPECT_EQ(sql, (std::vector<std::string>{
                     "DROP INDEX [ix_a] ON [druh_skl]",
                     "ALTER TABLE [druh_skl] DROP CONSTRAINT [uq_c]",
                     "CREATE INDEX [ix_a] ON [druh_skl]([b],[a]) ON [PRIMARY]",
                     "ALTER TABLE [druh_skl] ADD CONSTRAINT [uq_c] UNIQUE NONCLUSTERED ([c]) ON [PRIMARY]",
                 }));
  // The single box is the one from the earlier call without a master; a failed statement would
  // have added another.
  EXPECT_TRUE(env.shownOf("MESSAGEBOX").size() == 1) << "every statement ran";
  // the indexes stand as the master lists them, the key columns in its order
  auto keys = select("SELECT o.name, i.name, c.name, i.status FROM sysindexes i JOIN sysobjects o ON o.id = i.id "
                     "JOIN sysindexkeys k ON k.id = i.id AND k.indid = i.indid JOIN syscolumns c ON c.id = k.id AND c.colid = k.colid "
                     "ORDER BY o.name, i.name, k.keyno");
  std::vector<std::string> got;
  for (const auto& r : keys)
    got.push_back(xb::alltrim(r.at(0).str()) + "." + xb::alltrim(r.at(1).str()) + "." + xb::alltrim(r.at(2).str()) + "=" +
                  std::to_string(int(r.at(3).toDouble())));
  EXPECT_EQ(got, (std::vector<std::string>{"druh_skl.ix_a.b=0", "druh_skl.ix_a.a=0", "druh_skl.PK_druh.id_riadok=18450", "druh_skl.uq_c.c=4098",
                                           "sysdiagrams.x.y=0"}));
}

TEST_F(DbfToSql, BulkTransferNeedsAFolderAndLeavesMoneyLogAndMissingFiles) {
  using xb::dbf::field;
  EXPECT_FALSE(dbfsql::prevod_dbf_to_sql(*p));
  EXPECT_EQ(env.shownOf("MESSAGEBOX").at(0).text, "Nemám vybraný adresár ..");

  xbtest::TempDir src{"dbfsrc"};
  env.run("CREATE TABLE s_peniaze (nazov CHAR(10))");
  env.run("INSERT INTO s_peniaze VALUES ('keep')");
  env.run("CREATE TABLE nofile (nazov CHAR(10))");
  env.run("INSERT INTO nofile VALUES ('keep')");
  env.run("CREATE TABLE druh (nazov CHAR(10))");
  env.run("INSERT INTO druh VALUES ('old')");
  auto make = [&](const std::string& name, const std::string& v) {
    xb::dbf::TableDef def;
    def.fields = {field("NAZOV", 'C', 10)};
    auto t = xb::dbf::Table::create(src.str(name + ".dbf"), def, true);
    xb::dbf::Record rec = t->blank();
    uint32_t n = t->append(rec);
    t->put(n, 0, Value::character(v));
  };
  make("druh", "new");
  // The file for `s_peniaze` is really there, so only the transfer's own exclusion of that table
  // can keep its row. `nofile` covers the other case, a table without a file.
  make("s_peniaze", "lost");
  // a picture table: emptied, then filled through its cursor, memo included
  env.run("CREATE TABLE druh_skl_obr (ID_RIADOK int IDENTITY(1,1) PRIMARY KEY, SKL_CISLO varchar(10), POPIS text)");
  env.run("INSERT INTO druh_skl_obr (SKL_CISLO, POPIS) VALUES ('old', 'x')");
  {
    xb::dbf::TableDef def;
    def.fields = {field("SKL_CISLO", 'C', 10), field("POPIS", 'M', 4)};
    auto t = xb::dbf::Table::create(src.str("druh_skl_obr.dbf"), def, true);
    xb::dbf::Record rec = t->blank();
    uint32_t n = t->append(rec);
    t->put(n, 0, Value::character("100"));
    t->put(n, 1, Value::memo("obrázok karty 100"));
  }
  xb::vars().declarePublic("nsqlhandle").value = Value::number(h);
  // The transfer works with another folder, and the caller's default folder must be back in force
  // when it ends.
  std::string before = xb::os::defaultFolder();
  p->dbf_cesta = src.str("");
  EXPECT_TRUE(dbfsql::prevod_dbf_to_sql(*p));
  EXPECT_EQ(xb::os::defaultFolder(), before);
  EXPECT_EQ(xb::alltrim(select("SELECT nazov FROM s_peniaze").at(0).at(0).str()), "keep");
  EXPECT_EQ(xb::alltrim(select("SELECT nazov FROM nofile").at(0).at(0).str()), "keep");
  auto rows = select("SELECT nazov FROM druh");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(xb::alltrim(rows[0][0].str()), "new");
  auto pictures = select("SELECT SKL_CISLO, POPIS FROM druh_skl_obr");
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(xb::alltrim(pictures[0][0].str()), "100");
  EXPECT_EQ(pictures[0][1].str(), "obrázok karty 100");
  bool told = false;
  for (const auto& w : env.shownOf("WAIT")) told = told || w.text == "Prevádzam obrázky skladových kariet";
  EXPECT_TRUE(told);
  // the progress window was made for the transfer
  xb::Variable* otep = xb::vars().find("otep");
  // Both the variable and its object are required before the checks below dereference them.
  ASSERT_TRUE(otep && otep->value.obj());
  EXPECT_EQ(otep->value.obj()->get("caption").str(), "Import DBF -> SQL");
  EXPECT_TRUE(otep->value.obj()->get("ldouble").asBool());
}

}  // namespace

namespace {

TEST_F(DbfToSql, TablesFromAContainerWithTheirCaptions) {
  EXPECT_FALSE(dbfsql::vytvor_stru_z_foxu(*p, env.dir.str("none.dbc")));
  EXPECT_EQ(env.shownOf("MESSAGEBOX").at(0).text, "Nemám vybranú žiadnu databázu ...");

  auto db = xb::dbc::Database::create(env.dir.str("firma.dbc"));
  xb::dbc::TableSpec t;
  t.name = "druh_skl";
  // Builds one field of the container. The empty caption of `cena` is deliberate input: no
  // description may be stored for it, so three fields give two captions.
  auto spec = [](const char* name, char type, int width, int decimals, const char* caption) {
    xb::dbc::FieldSpec f;
    f.name = name, f.type = type, f.width = width, f.decimals = decimals, f.caption = caption;
    return f;
  };
  t.fields = {spec("nazov", 'C', 10, 0, "Názov"), spec("key", 'C', 5, 0, "Kľúč"), spec("cena", 'N', 8, 2, "")};
  db->createTable(t);
  // The container is closed first, because the method is given only the path and opens it by
  // itself.
  db->close();
  env.server->knownGap("ALTER TABLE");
  EXPECT_TRUE(dbfsql::vytvor_stru_z_foxu(*p, env.dir.str("firma.dbc")));
  std::vector<std::string> captions;
  for (const auto& x : env.server->sent())
    if (x.sql.find("sp_addextendedproperty") != std::string::npos) {
      std::string line = x.sql;
      // Bound values are appended to the statement text, so the checks find a name or caption
      // whichever way it was sent. A value that is not text shows as "?".
      for (const auto& q : x.params) line += "|" + (q.value.isText() ? q.value.str() : std::string("?"));
      captions.push_back(line);
    }
  // the fields in their order, then the row version and key every firm table has
  EXPECT_EQ(columns("druh_skl"), (std::vector<std::string>{"nazov", "key_", "cena", "f_timestamp", "id_riadok"}));
  ASSERT_EQ(captions.size(), 2u);
  EXPECT_NE(captions[0].find("Názov"), std::string::npos);
  // The caption must be attached to the renamed column `KEY_`; under the source name `key` the
  // server would have no such column to describe.
  EXPECT_NE(captions[1].find("KEY_"), std::string::npos) << captions[1];
  EXPECT_NE(captions[1].find("Kľúč"), std::string::npos);
  std::vector<std::string> stored;
  {
    // Reads the descriptions back over a fresh connection, which proves that they were stored and
    // not merely sent.
    auto c = env.server->connect();
    std::vector<Param> none;
    Outcome o = c->execute(
        "SELECT objname, value FROM fn_listextendedproperty(N'MS_Description', N'schema', N'dbo', N'table', N'druh_skl', N'column', default) "
        "ORDER BY objname",
        none);
    ASSERT_TRUE(o.ok && !o.results.empty()) << (o.errors.empty() ? std::string() : o.errors[0].message);
    for (const auto& r : o.results.at(0).rows) stored.push_back(xb::lower(r.at(0).str()) + "=" + r.at(1).str());
  }
  EXPECT_EQ(stored, (std::vector<std::string>{"key_=Kľúč", "nazov=Názov"})) << "the server keeps the captions";
}

}  // namespace

// sql_cursor over the SQL Server stand-in: the firm database is made
// through the stand-in in T-SQL (a timestamp column is the row version the
// server bumps); the catalogue, views and read_stamp are the server's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>

#include "frame/opendbf.h"
#include "sqldata/register.h"
#include "sqldata/sql_cursor.h"
#include "xbase/data/buffer.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/os/files.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

using namespace xb;
using xb::odbc::Outcome;
using xb::odbc::Param;
using xb::odbc::ResultSet;
using StandIn = xb::odbc::testing::StandIn;

namespace {

namespace fs = std::filesystem;

// Rows go in as 100, 300, 200, so ID_RIADOK becomes 1, 2, 3 and the insertion order differs from
// the SKL_CISLO order; the sorting tests depend on that. Prices 1.5 and 0.5 put 100 and 200 in
// v_lacne, while 300 at 2.5 stays out. druh_skl has no unique index here; a test that wants one
// creates it before Init.
const char* kFirm =
    "CREATE TYPE nsklcis FROM char(6);"
    "CREATE TABLE druh_skl (ID_RIADOK int IDENTITY(1,1) NOT NULL, SKL_CISLO varchar(10) NOT NULL,"
    " NAZOV varchar(30), CENA numeric(12,3), F_TIMESTAMP timestamp);"
    "INSERT INTO druh_skl (SKL_CISLO, NAZOV, CENA) VALUES ('100', 'Skrutky', 1.5);"
    "INSERT INTO druh_skl (SKL_CISLO, NAZOV, CENA) VALUES ('300', 'Matice', 2.5);"
    "INSERT INTO druh_skl (SKL_CISLO, NAZOV, CENA) VALUES ('200', 'Klince', 0.5);"
    "CREATE TABLE poznamky (ID_RIADOK int IDENTITY(1,1) NOT NULL, TEXT1 varchar(20));"
    "INSERT INTO poznamky (TEXT1) VALUES ('a');"
    "CREATE TABLE typy (C char(5), NC nchar(4), NV nvarchar(7), V varchar(30), VM varchar(max), N numeric(12,3),"
    " DE decimal(8,2), B bit, DT datetime, SD smalldatetime, T text, NT ntext, TS timestamp, BI binary(8), I int,"
    " SI smallint, TI tinyint, IM image, VB varbinary(16), K nsklcis);"
    "CREATE TABLE zakazka (DAT_UKON smalldatetime, DATUM_PR smalldatetime, TERMIN smalldatetime);"
    "CREATE TABLE objednavka (DAT_UKON smalldatetime);"
    "CREATE TABLE siroke (POPIS varchar(500), KOD char(10), SUMA numeric(38,2));"
    "CREATE TABLE penaze (ID_RIADOK int NOT NULL PRIMARY KEY, SUMA money);"
    "CREATE TABLE datumy (ID_RIADOK int IDENTITY(1,1) NOT NULL, NAZOV char(5), DAT date, PLATI date);"
    "INSERT INTO datumy (NAZOV, DAT) VALUES ('a', '2026-03-02');";

// Two connections reach one database: h1 serves the adapters under test and the fixture's own
// batches, h2 plays the other user whose changes the cursor must notice or overwrite. Expected
// values are read back through h2, so they show what the server holds and not what the cursor
// believes.
class SqlCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together give a folder of its own to each test, so test processes
    // running side by side do not share a database file.
    root = fs::temp_directory_path() / ("sqlcur_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    // Index files and DBFs named without a path land in this folder; the tests look for
    // skl_cislo.cdx and create lokal.dbf there.
    os::setDefaultFolder(root.string());
    path = (root / "firma.db").string();
    server = std::make_unique<StandIn>(path);
    // The gaps are declared before kFirm runs, because that batch already holds the CREATE TYPE
    // and the typy table they cover.
    server->knownGap("exec ");  // the parser reads no EXEC with positional arguments
    server->knownGap("create type");
    server->knownGap("CREATE TABLE typy");  // the parser knows no image type and no user type
    server->knownGap("CREATE VIEW v_lacne");  // nor a view with a column list
    h1 = odbc::attach(server->connect());
    run(kFirm);
    // A batch of its own: SQL Server accepts CREATE VIEW only as the first statement of a batch.
    run("CREATE VIEW v_lacne AS SELECT ID_RIADOK, SKL_CISLO, NAZOV FROM druh_skl WHERE CENA < 2");
    h2 = odbc::attach(server->connect());
    // Installed after the schema is built. The rules read their flags when a statement arrives, so
    // a test can switch a failure on halfway through.
    script();
    setPresenter(presenter);
  }
  // Tables are closed before the folder goes, since open cursors may still hold index or DBF files
  // in it. The error_code overload keeps a failed removal from throwing out of the teardown.
  void TearDown() override {
    session().closeTables();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // A batch of the fixture, on the first connection.
  void run(const std::string& sql) {
    // Throws instead of recording an expectation: a fixture without its tables would only produce
    // misleading failures further on.
    std::vector<Param> none;
    Outcome o = odbc::connection(h1)->execute(sql, none);
    if (!o.ok) throw std::runtime_error(o.errors.empty() ? "?" : o.errors.front().message);
  }
  // The first value of a query on the second connection: "NONE" without a row.
  std::string one(const std::string& sql) {
    // Every outcome becomes text, so a failed query shows its message in the EXPECT_EQ output.
    // Numbers lose their fraction (1.75 gives "1"), which suits the counts and identity values
    // asked for here but not prices. Text loses its trailing blanks.
    std::vector<Param> none;
    Outcome o = odbc::connection(h2)->execute(sql, none);
    if (!o.ok) return "ERROR " + (o.errors.empty() ? std::string("?") : o.errors.front().message);
    if (o.results.empty() || o.results.front().rows.empty()) return "NONE";
    const Value& v = o.results.front().rows.front().front();
    if (v.isNull()) return "NULL";
    if (v.isNumeric()) return std::to_string(int64_t(v.toDouble()));
    return alltrimmed(v);
  }
  // Errors on demand, and a count of the read_stamp calls.
  void script() {
    // An engaged optional replaces the server's answer with the failure; nullopt lets the
    // statement run as usual.
    server->fault(R"(FROM INFORMATION_SCHEMA\.VIEW_TABLE_USAGE WHERE VIEW_NAME = \?)", [this](const std::smatch&, std::vector<Param>&) {
      return viewTablesFail ? std::optional(Outcome::failure("no permission", "42000", 229)) : std::nullopt;
    });
    server->fault(R"(FROM sysindexes)", [this](const std::smatch&, std::vector<Param>&) {
      return indexFails ? std::optional(Outcome::failure("no permission", "42000", 229)) : std::nullopt;
    });
    // Anchored at both ends, so just the call with exactly three placeholders counts. The counter
    // rises before the failure check, so a failing call is counted as well.
    server->fault(R"(^EXEC dbo\.read_stamp \?, \?, \?$)", [this](const std::smatch&, std::vector<Param>&) -> std::optional<Outcome> {
      ++stampCalls;
      if (stampFails) return Outcome::failure("Could not find stored procedure 'read_stamp'", "42000", 2812);
      return std::nullopt;
    });
  }
  static std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  // Table and alias get the same name, which is why the tests can look the cursor up by its table
  // name.
  static bool init(trav::sql_cursor& c, const std::string& table, int h) {
    return c.Init(Value::character(table), Value::character(table), Value::number(h));
  }
  static Cursor& cur(const char* alias) { return session().need(alias); }
  // Compares without trailing blanks and leaves the record pointer on the first match. FAIL
  // returns from this helper alone: after a miss the calling test continues with the cursor at end
  // of file.
  static void goKey(Cursor& c, const std::string& key) {
    for (c.goTop(); !c.eof(); c.skip())
      if (alltrimmed(c.get("skl_cislo")) == key) return;
    FAIL() << "no row " << key;
  }
  // Cuts blanks at the end only; " A " gives " A".
  static std::string alltrimmed(const Value& v) {
    std::string s = v.str();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // master_proc as the table-definition application opens it.
  static void masterProc(const std::vector<std::array<const char*, 3>>& rowsIn) {
    // The cursor is built in a free work area, so the area a test has selected keeps its table.
    SelectGuard keep;
    session().select(session().freeArea());
    Cursor& m = session().createCursor("master_proc", parseFieldList("name_sql C(30), orderby C(40), keyfield C(20)"));
    // Fields are addressed by position from zero: 0 is name_sql, 1 orderby, 2 keyfield. An empty
    // orderby or keyfield means the table has no default order or the view no key.
    for (const auto& r : rowsIn) m.append({{0, Value::character(r[0])}, {1, Value::character(r[1])}, {2, Value::character(r[2])}});
  }

  // Declared first and so destroyed last: the presenter, the server and the rest go while the
  // runtime still exists. Keep it at the top of the members.
  RuntimeScope scope;
  std::shared_ptr<TestPresenter> presenter = std::make_shared<TestPresenter>();
  fs::path root;
  std::string path;
  std::unique_ptr<StandIn> server;
  bool indexFails = false, stampFails = false, viewTablesFail = false;
  int stampCalls = 0;
  int h1 = 0, h2 = 0;
};

// typy has one column per server type, so the expected schema is the whole type mapping in column
// order. varchar(30) stays variable as V(30), nvarchar(7) becomes fixed C(7), varchar(max) becomes
// a memo, and the user type nsklcis resolves to its base char(6).
TEST_F(SqlCursorTest, SchemaFromTheCatalogue) {
  trav::sql_cursor c;
  ASSERT_TRUE(init(c, "typy", h1)) << c.popis_chyby;
  EXPECT_EQ(c.cursorSchema,
            "C C(5),NC C(4),NV C(7),V V(30),VM M,N N(12,3),DE N(8,2),B L,DT T,SD D,T M,NT M,TS M,BI M,I I,SI I,TI I,IM W,VB W,K C(6)");
  EXPECT_EQ(c.alias, "typy");
  EXPECT_EQ(c.tables, "typy");
  EXPECT_EQ(c.selectCmd, "select * from typy");
  EXPECT_EQ(c.maxRecords, -1);
  EXPECT_EQ(c.keyFieldList, "") << "no ID_RIADOK: no key";
  EXPECT_TRUE(c.updatableFieldList.rfind("C, NC, NV, V, VM", 0) == 0) << c.updatableFieldList;
  EXPECT_TRUE(c.updateNameList.rfind("C typy.C, NC typy.NC", 0) == 0) << c.updateNameList;

  // The mapping depends on more than the type. DAT_UKON is smalldatetime in both tables, yet a
  // datetime field in zakazka and a date field in objednavka. Size matters too: varchar(500) turns
  // into a memo, and numeric(38,2) is cut to a width of 20.
  struct Case {
    const char* table;
    const char* schema;
  } cases[] = {
      {"zakazka", "DAT_UKON T,DATUM_PR T,TERMIN D"},
      {"objednavka", "DAT_UKON D"},
      {"siroke", "POPIS M,KOD C(10),SUMA N(20,2)"},
  };
  for (const auto& k : cases) {
    trav::sql_cursor z;
    ASSERT_TRUE(init(z, k.table, h1)) << k.table;
    EXPECT_EQ(z.cursorSchema, k.schema) << k.table;
  }
}

// The refusals are told apart by popis_chyby, so its exact text is part of what is checked. An
// alias of two blanks counts as missing, and nic is a table the database does not have.
TEST_F(SqlCursorTest, CreationRefusals) {
  struct Case {
    Value table, alias;
    const char* why;
  } cases[] = {
      {Value::character("druh_skl"), Value::character("  "), "nemám zadaný [sql_alias]..."},
      {Value::character(""), Value::character("druh_skl"), "nemám zadanú [sql_tabulka]..."},
      {Value::character("nic"), Value::character("nic"), "Neviem zistiť stĺpce tabuľky ..."},
  };
  for (const auto& k : cases) {
    trav::sql_cursor c;
    EXPECT_FALSE(c.Init(k.table, k.alias, Value::number(h1)));
    EXPECT_EQ(c.popis_chyby, k.why);
  }
  // a view whose tables cannot be read: the one box the adapter shows
  viewTablesFail = true;
  trav::sql_cursor v;
  EXPECT_FALSE(init(v, "v_lacne", h1));
  ASSERT_FALSE(presenter->shown.empty());
  EXPECT_EQ(presenter->shown.back().text, "Chyba pri zistovani tabuliek z view");
  // a money column: a notice, no entry, and the cursor cannot be opened
  presenter->shown.clear();
  trav::sql_cursor m;
  // Init still succeeds here: the money column is merely left out of the schema. The refusal comes
  // at AutoOpen, which must leave no alias behind.
  ASSERT_TRUE(init(m, "penaze", h1));
  ASSERT_EQ(presenter->shown.size(), 1u);
  EXPECT_EQ(presenter->shown[0].text, "money");
  EXPECT_EQ(m.cursorSchema, "ID_RIADOK I");
  EXPECT_FALSE(m.AutoOpen());
  EXPECT_FALSE(session().used("penaze"));
  // creation closes a cursor open under the table's name
  session().createCursor("druh_skl", parseFieldList("x C(1)"));
  trav::sql_cursor d;
  ASSERT_TRUE(init(d, "druh_skl", h1));
  EXPECT_FALSE(session().used("druh_skl"));
}

TEST_F(SqlCursorTest, UniqueIndexTableChecksConflictsAndReadsBackServerColumns) {
  // The index has to exist before Init, which reads the indexes and chooses the saving mode from
  // them. The next test runs the same table without it and gets whereType 1.
  run("CREATE UNIQUE INDEX druh_skl_cislo ON druh_skl (SKL_CISLO)");
  trav::sql_cursor c;
  ASSERT_TRUE(init(c, "druh_skl", h1)) << c.popis_chyby;
  EXPECT_EQ(c.whereType, 3);
  EXPECT_EQ(c.conflictCheckType, 4);
  EXPECT_EQ(c.keyFieldList, "id_riadok");
  EXPECT_EQ(c.insertCmdRefreshFieldList, "id_riadok,f_timestamp");
  // The server assigns ID_RIADOK, so a freshly inserted row cannot be found by it. The column of
  // the unique index identifies the row whose id and row version are read back.
  EXPECT_EQ(c.insertCmdRefreshKeyFieldList, "SKL_CISLO");
  // ID_RIADOK and F_TIMESTAMP are absent because SQL Server refuses explicit values for identity
  // and timestamp columns in an ordinary update.
  EXPECT_EQ(c.updatableFieldList, "SKL_CISLO, NAZOV, CENA");
  EXPECT_FALSE(session().used("druh_skl")) << "created, not open";
  ASSERT_TRUE(c.AutoOpen()) << message();
  Cursor& k = cur("druh_skl");
  EXPECT_EQ(k.reccount(), 3u);
  EXPECT_EQ(k.fieldType("f_timestamp"), 'M');
  // another connection changes a row after the fetch
  ASSERT_EQ(odbc::exec(h2, "UPDATE druh_skl SET NAZOV = 'Iné' WHERE SKL_CISLO = '300'"), 1);
  goKey(k, "300");
  k.replace("nazov", Value::character("Moje"));
  EXPECT_FALSE(tableUpdate(1, false, "druh_skl"));
  // 1585 is the FoxPro error for an update conflict. The other connection's name must survive on
  // the server, which the next line checks.
  EXPECT_EQ(lastErrorNumber(), 1585);
  EXPECT_EQ(one("SELECT NAZOV FROM druh_skl WHERE SKL_CISLO = '300'"), "Iné");
  // The refused change is still buffered; without the revert the next tableUpdate over all rows
  // would meet the same conflict. The answer 1 is the number of rows reverted.
  EXPECT_EQ(tableRevert(true, "druh_skl"), 1);
  // an insert shows the server's key and row version
  k.append({{1, Value::character("400")}, {2, Value::character("Podložky")}});
  ASSERT_TRUE(tableUpdate(1, false, "druh_skl")) << message();
  goKey(k, "400");
  EXPECT_EQ(std::to_string(k.get("id_riadok").asInt()), one("SELECT ID_RIADOK FROM druh_skl WHERE SKL_CISLO = '400'"));
  EXPECT_EQ(alltrimmed(k.get("f_timestamp")), one("SELECT F_TIMESTAMP FROM druh_skl WHERE SKL_CISLO = '400'"));
  EXPECT_NE(k.get("id_riadok").asInt(), 0);
  // an update reads the row version back too
  goKey(k, "100");
  k.replace("cena", Value::number(1.75, 12, 3));
  ASSERT_TRUE(tableUpdate(1, false, "druh_skl")) << message();
  EXPECT_EQ(alltrimmed(k.get("f_timestamp")), one("SELECT F_TIMESTAMP FROM druh_skl WHERE SKL_CISLO = '100'"));
}

// Both passes must end in the same saving mode: an index query that fails is treated like a table
// without a unique index, apart from the message in popis_chyby. Init succeeds either way.
TEST_F(SqlCursorTest, TableWithoutUniqueIndexSavesByKeyAndTheLastSaveWins) {
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "index query fails" : "no unique index");
    indexFails = failing;
    trav::sql_cursor c;
    ASSERT_TRUE(init(c, "druh_skl", h1));
    EXPECT_EQ(c.popis_chyby, failing ? "Neviem zistiť tabuľku indexov ..." : "");
    // The row is matched by its key alone, so the other user's 'Druhý' goes unnoticed and is
    // overwritten by the save below.
    EXPECT_EQ(c.whereType, 1);
    EXPECT_EQ(c.conflictCheckType, 0);
    EXPECT_EQ(c.insertCmdRefreshFieldList, "");
    ASSERT_TRUE(c.AutoOpen());
    Cursor& k = cur("druh_skl");
    ASSERT_EQ(odbc::exec(h2, "UPDATE druh_skl SET NAZOV = 'Druhý' WHERE SKL_CISLO = '200'"), 1);
    goKey(k, "200");
    k.replace("nazov", Value::character(failing ? "Prvý2" : "Prvý"));
    ASSERT_TRUE(tableUpdate(1, false, "druh_skl")) << message();
    EXPECT_EQ(one("SELECT NAZOV FROM druh_skl WHERE SKL_CISLO = '200'"), failing ? "Prvý2" : "Prvý");
    // Both passes work on one database, so the second needs a number of its own; with 500 again,
    // goKey would stop at the row from the first pass.
    std::string sku = failing ? "501" : "500";
    k.append({{1, Value::character(sku)}});
    ASSERT_TRUE(tableUpdate(1, false, "druh_skl"));
    goKey(k, sku);
    // With an empty refresh list nothing fetches the identity after the insert, so the cursor
    // shows 0 although the server has already numbered the row.
    EXPECT_EQ(k.get("id_riadok").asInt(), 0) << "empty until read again";
    EXPECT_NE(one("SELECT ID_RIADOK FROM druh_skl WHERE SKL_CISLO = '" + sku + "'"), "NONE");
  }
}

// The keyfield in master_proc decides how a view behaves. With a key it saves through the caller's
// connection and checks conflicts; without one it is read-only and gets a separate connection.
TEST_F(SqlCursorTest, ViewsUpdatableByMasterProcKeyOrPlainOnTheirOwnConnection) {
  masterProc({{"v_lacne", "", "id_riadok"}});
  {
    trav::sql_cursor v;
    ASSERT_TRUE(init(v, "v_lacne", h1)) << v.popis_chyby;
    EXPECT_EQ(v._view, 1);
    EXPECT_EQ(v.keyFieldList, "id_riadok");
    EXPECT_EQ(v.whereType, 3);
    EXPECT_EQ(v.conflictCheckType, 4);
    EXPECT_TRUE(v.sendUpdates);
    EXPECT_EQ(v.dataSource, h1);
    EXPECT_EQ(v.ownConnection(), 0);
    // Change stamps are kept per table under the view and not for the view's name: v_lacne reads
    // from druh_skl, so that is the single entry.
    ASSERT_EQ(v._peciatka.size(), 1u);
    EXPECT_EQ(v._peciatka[0].table, "druh_skl");
    ASSERT_TRUE(v.AutoOpen()) << message();
    Cursor& k = cur("v_lacne");
    ASSERT_EQ(odbc::exec(h2, "UPDATE druh_skl SET NAZOV = 'Iné' WHERE SKL_CISLO = '100'"), 1);
    goKey(k, "100");
    k.replace("nazov", Value::character("Moje"));
    // The view has no row version column, so the old value is the check: the update asks for
    // ID_RIADOK 1 with NAZOV 'Skrutky', the server already holds 'Iné', and no row matches.
    EXPECT_FALSE(tableUpdate(0, false, "v_lacne")) << "changed meanwhile";
    EXPECT_EQ(lastErrorNumber(), 1585);
    tableRevert(true, "v_lacne");
    goKey(k, "200");
    k.replace("nazov", Value::character("Cez view"));
    ASSERT_TRUE(tableUpdate(0, false, "v_lacne")) << message();
    // The WHERE holds the key plus the old value of the changed column. For row 200 that is id 3
    // and 'Klince', which still match, so the save goes through.
    EXPECT_EQ(server->sent().back().sql, "UPDATE [v_lacne] SET [NAZOV] = ? WHERE [ID_RIADOK] = ? AND [NAZOV] = ?");
    EXPECT_EQ(one("SELECT NAZOV FROM druh_skl WHERE SKL_CISLO = '200'"), "Cez view");
  }
  session().closeAlias("master_proc");
  masterProc({{"v_lacne", "", ""}});
  // Kept outside the block so that the handle outlives the adapter and can be tested after its
  // destruction.
  int own = 0;
  {
    trav::sql_cursor v;
    ASSERT_TRUE(init(v, "v_lacne", h1));
    EXPECT_FALSE(v.sendUpdates);
    own = v.ownConnection();
    EXPECT_GT(own, 0);
    EXPECT_NE(own, h1);
    EXPECT_EQ(v.dataSource, own);
    server->clearSent();
    ASSERT_TRUE(v.AutoOpen()) << message();
    ASSERT_FALSE(server->sent().empty());
    EXPECT_EQ(server->sent().back().sql, "select * from v_lacne");
    // SetUp opened connections 1 and 2, and the updatable view above opened none, so the view's
    // own one is the third.
    EXPECT_EQ(server->sent().back().connection, 3) << "read on the view's own connection";
    Cursor& k = cur("v_lacne");
    EXPECT_EQ(k.reccount(), 2u);
    k.goTop();
    k.replace("nazov", Value::character("zmena"));
    server->clearSent();
    // The update reports success although nothing is sent; a caller cannot tell from the answer
    // that the change stayed local.
    EXPECT_TRUE(tableUpdate(1, false, "v_lacne"));
    EXPECT_TRUE(server->sent().empty()) << "a plain view never writes";
    EXPECT_EQ(one("SELECT COUNT(*) FROM druh_skl WHERE NAZOV = 'zmena'"), "0");
  }
  EXPECT_EQ(odbc::disconnect(own), -1) << "released with its adapter";
}

// The answers of _pec_read as used here: 0 when nothing was refreshed, 1 when the rows were read
// again, 2 when a refresh was due but could not run.
TEST_F(SqlCursorTest, ChangeStampsDriveTheRefresh) {
  trav::sql_cursor c;
  ASSERT_TRUE(init(c, "druh_skl", h1));
  // This reading is the baseline. Without it the first _pec_read after opening would have nothing
  // to compare with and could not answer 0.
  EXPECT_EQ(stampCalls, 1) << "the first reading at creation";
  ASSERT_TRUE(c.AutoOpen());
  EXPECT_EQ(c._pec_read(), 0);
  EXPECT_FALSE(c._peciatka[0].changed);
  ASSERT_EQ(odbc::exec(h2, "INSERT INTO druh_skl (SKL_CISLO) VALUES ('900')"), 1);
  EXPECT_EQ(c._pec_read(), 1);
  EXPECT_TRUE(c._peciatka[0].changed);
  // Three rows from the fixture and the new 900 make 4.
  EXPECT_EQ(c._peciatka[0].count, 4);
  Cursor& k = cur("druh_skl");
  EXPECT_EQ(k.reccount(), 4u) << "the other connection's row is visible";
  int before = stampCalls;
  EXPECT_EQ(c._pec_read(true), 1);
  EXPECT_EQ(stampCalls, before) << "a forced refresh reads no stamp";
  // a refresh that cannot run (a pending change) answers 2 and keeps the rows
  k.goTop();
  k.replace("nazov", Value::character("čaká"));
  EXPECT_EQ(c._pec_read(true), 2);
  EXPECT_EQ(k.get("nazov").str(), "čaká");
  tableRevert(true, "druh_skl");
  // a failing read_stamp refreshes nothing
  ASSERT_EQ(odbc::exec(h2, "INSERT INTO druh_skl (SKL_CISLO) VALUES ('901')"), 1);
  stampFails = true;
  // Row 901 is on the server by now, but without a stamp the change cannot be seen: the cursor
  // stays at 4 rows and no error reaches the caller.
  EXPECT_EQ(c._pec_read(), 0);
  EXPECT_EQ(k.reccount(), 4u);
  // the name went as a parameter
  const auto& sent = server->sent();
  // Searched from the newest statement backwards, so the latest read_stamp call is the one
  // examined.
  auto call = std::find_if(sent.rbegin(), sent.rend(), [](const auto& s) { return s.sql.find("read_stamp") != std::string::npos; });
  ASSERT_NE(call, sent.rend());
  EXPECT_EQ(call->params.at(0).value.str(), "druh_skl");
  EXPECT_TRUE(call->params.at(1).output);
}

TEST_F(SqlCursorTest, AFilteredViewSelectsAgainBeforeItIsOrdered) {
  trav::sql_cursor v;
  ASSERT_TRUE(v.Init(Value::character("v_lacne"), Value::character("v_lacne"), Value::number(h1),
                     Value::character("select * from v_lacne where SKL_CISLO <> '100'")));
  // The stamp counts the view without the caller's filter: 100 and 200 give 2, while the opened
  // cursor below holds just 200.
  EXPECT_EQ(v._pocetzaznamov, 2) << "read_stamp of the view itself";
  ASSERT_TRUE(v.AutoOpen()) << message();
  Cursor& k = cur("v_lacne");
  EXPECT_EQ(k.reccount(), 1u);
  // Matches on the beginning of the statement, so the filtered select with its WHERE clause is
  // counted too.
  auto selects = [&] {
    return std::count_if(server->sent().begin(), server->sent().end(),
                         [](const auto& x) { return x.sql.rfind("select * from v_lacne", 0) == 0; });
  };
  auto before = selects();
  v.zotried(Value::character("skl_cislo"));
  v.zotried(Value::character("nazov"), Value::number(1));
  // One select for each zotried call. The filter has to survive both, hence the single row still
  // expected below.
  EXPECT_EQ(selects(), before + 2);
  EXPECT_EQ(k.order(), "NAZOV");
  EXPECT_EQ(k.reccount(), 1u);
}

TEST_F(SqlCursorTest, ClosingTheCursorMarksTheSelect) {
  trav::sql_cursor c;
  ASSERT_TRUE(init(c, "druh_skl", h1));
  ASSERT_TRUE(c.AutoOpen());
  session().closeAlias("druh_skl");
  // The trailing blank belongs to the marker. The opener scenario sees the same text before a new
  // member is built in place of the closed one.
  EXPECT_EQ(c.selectCmd, "close ");
}

// The second argument gives the direction: 1 sorts descending, 0 or none ascending. An argument
// that names no column leaves the current order alone, as both nie_je and the bare number show.
TEST_F(SqlCursorTest, ZotriedOrdersByAStandaloneIndexNamedAfterTheColumn) {
  trav::sql_cursor c;
  ASSERT_TRUE(init(c, "druh_skl", h1));
  ASSERT_TRUE(c.AutoOpen());
  session().select("druh_skl");
  Cursor& k = cur("druh_skl");
  auto order = [&] {
    std::string s;
    for (k.goTop(); !k.eof(); k.skip()) s += alltrimmed(k.get("skl_cislo")) + " ";
    return s;
  };
  c.zotried(Value::character("skl_cislo"), Value::number(1));
  EXPECT_EQ(order(), "300 200 100 ");
  EXPECT_TRUE(fs::exists(root / "skl_cislo.cdx"));
  c.zotried(Value::character("nie_je"), Value::number(0));
  EXPECT_EQ(order(), "300 200 100 ") << "no such column: the order stays";
  // Case and trailing blanks in the column name do not matter.
  c.zotried(Value::character("SKL_CISLO "));
  EXPECT_EQ(order(), "100 200 300 ");
  c.zotried(Value::number(1));
  EXPECT_EQ(order(), "100 200 300 ");
  // the index follows a refresh
  ASSERT_EQ(odbc::exec(h2, "INSERT INTO druh_skl (SKL_CISLO) VALUES ('150')"), 1);
  EXPECT_EQ(c._pec_read(), 1);
  // 150 has to appear between 100 and 200; at the end of the list it would mean the refresh had
  // dropped the order or left the index behind.
  EXPECT_EQ(order(), "100 150 200 300 ");
}

// A field sends its text as the cursor holds it: a variable field its
// blanks (the server's varchar stores them), a fixed-width one without its
// padding; a char column pads again.
TEST_F(SqlCursorTest, FieldsSendTheirTextAsTheCursorHoldsIt) {
  run("CREATE TABLE medzery (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, V varchar(10), C char(10), NV nvarchar(10))");
  trav::sql_cursor c;
  ASSERT_TRUE(init(c, "medzery", h1)) << c.popis_chyby;
  EXPECT_EQ(c.cursorSchema, "ID_RIADOK I,V V(10),C C(10),NV C(10)");
  ASSERT_TRUE(c.AutoOpen());
  Cursor& k = cur("medzery");
  struct Case {
    const char *given, *v, *nv;
  };
  // "A" with two blanks shows the difference: the variable V keeps all three characters, while NV
  // is a fixed C(10) field in the cursor and sends "A". A leading blank is text and survives in
  // both.
  const Case cases[] = {{"A", "A", "A"}, {"A  ", "A  ", "A"}, {" A", " A", " A"}, {"A         ", "A         ", "A"}};
  for (const Case& x : cases) {
    k.append({{k.fieldIndex("v"), Value::character(x.given)}, {k.fieldIndex("c"), Value::character(x.given)},
              {k.fieldIndex("nv"), Value::character(x.given)}});
  }
  ASSERT_TRUE(tableUpdate(1, false, "medzery")) << message();
  std::vector<Param> none;
  // Sorting by the identity lines the rows up with cases, since they were saved in the order they
  // were appended.
  Outcome o = odbc::connection(h2)->execute("SELECT V, C, NV FROM medzery ORDER BY ID_RIADOK", none);
  ASSERT_TRUE(o.ok);
  const auto& rows = o.results.at(0).rows;
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(std::string("'") + cases[i].given + "'");
    EXPECT_EQ(rows[i][0].str(), cases[i].v);
    // Ten blanks are added and the result cut to 10, which is what a char(10) column returns: "A"
    // becomes "A" and nine blanks.
    EXPECT_EQ(rows[i][1].str(), (std::string(cases[i].nv) + "          ").substr(0, 10));
    EXPECT_EQ(rows[i][2].str(), cases[i].nv);
  }
  // a changed variable field sends its blanks in the update too (the rows
  // read again: a table without a unique index learns no key on insert)
  ASSERT_EQ(c._pec_read(true), 1);
  // Compares without trimming, since "A", "A  " and "A" with nine blanks are different rows here;
  // goKey would treat them as equal.
  for (k.goTop(); !k.eof() && k.get("v").str() != "A  "; k.skip()) {
  }
  ASSERT_FALSE(k.eof());
  k.replace("v", Value::character("B "));
  ASSERT_TRUE(tableUpdate(1, false, "medzery")) << message();
  Outcome u = odbc::connection(h2)->execute("SELECT V FROM medzery WHERE V LIKE 'B%'", none);
  ASSERT_TRUE(u.ok);
  ASSERT_EQ(u.results.at(0).rows.size(), 1u);
  EXPECT_EQ(u.results.at(0).rows[0][0].str(), "B ");
}

// ---------------------------------------------------------------- through the table opener

class TestBackend : public trav::SqlBackend {
 public:
  explicit TestBackend(std::function<std::string(const std::string&)> one) : one_(std::move(one)) {}
  // stol throws on the texts "ERROR ..." and "NONE". COUNT(*) returns a row even for an unknown
  // table, so a missing name arrives as 0.
  std::optional<long> tableCount(double, const std::string& table) override {
    return std::stol(one_("SELECT COUNT(*) FROM sys.tables WHERE name = '" + table + "'"));
  }
  // Hands out the real adapter member; this backend replaces the table lookup and the connecting,
  // not the cursor.
  std::unique_ptr<trav::SqlCursorMember> createMember(const std::string& table, double handle, const std::string& selectCmd) override {
    return trav::createSqlCursorMember(table, handle, selectCmd);
  }
  // Opens nothing: the scenario supplies h1 through nsqlhandle.
  double connect(const std::string&, const std::string&, const std::string&, const std::string&, bool) override { return 0; }

 private:
  std::function<std::string(const std::string&)> one_;
};

// One scenario runs under two backends, so the opener must behave alike with the local one and
// with the one registerSqlData installs.
class SqlCursorOpener : public SqlCursorTest {
 protected:
  void scenario();
};

TEST_F(SqlCursorOpener, ThroughATestBackend) {
  trav::setSqlBackend(std::make_shared<TestBackend>([this](const std::string& sql) { return one(sql); }));
  scenario();
}

TEST_F(SqlCursorOpener, ThroughTheRegisteredDataLayer) {
  trav::registerSqlData();
  scenario();
}

void SqlCursorOpener::scenario() {
  // The opener takes its connection from this public variable, so it has to be declared before the
  // first opendbf.
  vars().declarePublic("nsqlhandle").value = Value::number(h1);
  vars().declarePublic("lgnowait").value = Value::logical(true);
  masterProc({{"druh_skl", "skl_cislo", ""}});
  ASSERT_TRUE(trav::opendbf("druh_skl"));
  // selectCmd is also asked of the plain member further down; the cast adds the check that the
  // member really is an SQL cursor holder.
  auto* m = dynamic_cast<trav::SqlCursorHolder*>(trav::dataEnvironment().member("druh_skl"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->selectCmd(), "select * from druh_skl ORDER BY skl_cislo");
  Cursor& k = cur("druh_skl");
  k.goTop();
  EXPECT_EQ(alltrimmed(k.get("skl_cislo")), "100");
  EXPECT_EQ(session().alias(), "DRUH_SKL");
  // closed: the next open builds a fresh member
  session().closeAlias("druh_skl");
  // The closed member is still in the data environment here. The next opendbf replaces it, so m
  // must not be used after that; the lines below ask for the member again.
  EXPECT_EQ(m->selectCmd(), "close ");
  ASSERT_TRUE(trav::opendbf("druh_skl"));
  EXPECT_NE(trav::dataEnvironment().member("druh_skl"), nullptr);
  EXPECT_EQ(trav::dataEnvironment().member("druh_skl")->selectCmd(), "select * from druh_skl ORDER BY skl_cislo");
  EXPECT_TRUE(session().used("druh_skl"));
  // a table without a default order, once read whole, stays whole
  ASSERT_TRUE(trav::opendbf("poznamky"));
  // Were the filter applied, 1 = 0 would leave no rows; the single row and the unfiltered select
  // show that the whole table was kept.
  ASSERT_TRUE(trav::opendbf(Value::character("poznamky"), Value::character("select * from poznamky where 1 = 0")));
  EXPECT_EQ(trav::dataEnvironment().member("poznamky")->selectCmd(), "select * from poznamky");
  EXPECT_EQ(cur("poznamky").reccount(), 1u);
  // a table whose columns do not all map cannot be opened: the opener says so
  presenter->shown.clear();
  EXPECT_FALSE(trav::opendbf("penaze"));
  ASSERT_FALSE(presenter->shown.empty());
  EXPECT_EQ(presenter->shown.back().text, "nenasiel som tabulku penaze");
  // date columns are date fields: the table opens, and a changed day is saved
  ASSERT_TRUE(trav::opendbf("datumy")) << (presenter->shown.empty() ? "" : presenter->shown.back().text);
  {
    Cursor& d = cur("datumy");
    d.goTop();
    ASSERT_EQ(d.get("dat").kind(), Kind::Date);
    EXPECT_EQ(d.get("dat").julian(), julianFromYmd(2026, 3, 2));
    // PLATI was not in the fixture's insert, so this save replaces a NULL.
    d.replace("plati", Value::date(julianFromYmd(2026, 3, 5)));
    ASSERT_TRUE(d.tableUpdate(1, false));
    EXPECT_EQ(one("SELECT CAST(PLATI AS varchar(10)) FROM datumy"), "2026-03-05");
  }
  // a name the database lacks opens its DBF
  {
    dbf::TableDef def;
    def.fields = {dbf::field("A", 'C', 3)};
    // Closed at once, so that the opener finds the file on disk and not an open cursor.
    DbfCursor::create((root / "lokal.dbf").string(), def)->close();
  }
  ASSERT_TRUE(trav::opendbf("lokal"));
  // A DBF gets no member in the data environment; a null here tells it apart from a table opened
  // from the server.
  EXPECT_EQ(trav::dataEnvironment().member("lokal"), nullptr);
  EXPECT_TRUE(session().used("lokal"));
}

}  // namespace

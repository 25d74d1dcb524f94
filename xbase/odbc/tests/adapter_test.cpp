// The cursor adapter over the real driver manager with SQLite's ODBC driver
// and over the SQL Server stand-in: fill, buffered changes written back by
// key, conflicts by affected rows, read-back of server-set columns.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "xbase/data/buffer.h"
#include "xbase/data/session.h"
#include "xbase/odbc/adapter.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/odbc/tests/odbc_env.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"

using namespace xb;
using namespace xb::odbc;

namespace {

// Runs SQL on the database file straight through SQLite (setup and checks
// that must not go through the code under test).
struct Db {
  sqlite3* db = nullptr;
  explicit Db(const std::string& path) { sqlite3_open(path.c_str(), &db); }
  ~Db() { sqlite3_close(db); }
  void run(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string m = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(m + " in " + sql);
    }
  }
  // Rows as "a|b|c" texts, in the order of the query.
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string r;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        if (c) r += "|";
        const unsigned char* t = sqlite3_column_text(st, c);
        r += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
      out.push_back(r);
    }
    sqlite3_finalize(st);
    return out;
  }
};

// The row version is kept by triggers, as a server keeps its rowversion.
const char* kSchema =
    "CREATE TABLE skl (id_riadok INTEGER PRIMARY KEY AUTOINCREMENT, skl_cislo varchar(10) NOT NULL UNIQUE,"
    " nazov varchar(30), cena numeric(12,2), f_timestamp integer DEFAULT 0);"
    "CREATE TABLE stamp (n integer); INSERT INTO stamp VALUES (100);"
    "CREATE TRIGGER skl_ins AFTER INSERT ON skl BEGIN UPDATE stamp SET n = n + 1;"
    " UPDATE skl SET f_timestamp = (SELECT n FROM stamp) WHERE id_riadok = NEW.id_riadok; END;"
    "CREATE TRIGGER skl_upd AFTER UPDATE OF skl_cislo, nazov, cena ON skl BEGIN UPDATE stamp SET n = n + 1;"
    " UPDATE skl SET f_timestamp = (SELECT n FROM stamp) WHERE id_riadok = NEW.id_riadok; END;"
    "INSERT INTO skl (skl_cislo, nazov, cena) VALUES ('A1', 'Skrutka', 1.5);"
    "INSERT INTO skl (skl_cislo, nazov, cena) VALUES ('A2', 'Matica', 0.25);"
    "INSERT INTO skl (skl_cislo, nazov, cena) VALUES ('A3', 'Podložka', 0.1);";

enum class Backend { Driver, StandIn };

class Adapter : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::Driver && test::drivers().sqlite.empty()) GTEST_SKIP() << "libsqliteodbc is not installed";
    path = dir.file("firma.db");
    db = std::make_unique<Db>(path);
    db->run(kSchema);
    h1 = connect();
    h2 = connect();
    ASSERT_GT(h1, 0);
    ASSERT_GT(h2, 0);
  }
  int connect() {
    if (GetParam() == Backend::Driver) return stringConnect(connectString({{"Driver", "SQLite3"}, {"Database", path}}));
    // SQLite: the stand-in is measured against SQLite's own driver on one file
    if (!server) server = std::make_unique<xb::odbc::testing::StandIn>(path, xb::odbc::testing::StandIn::Engine::Sqlite);
    return attach(server->connect());
  }
  // The adapter as a firm table with a unique index sets it up.
  void configure(CursorAdapter& a, int h) {
    a.alias = "skl";
    a.dataSource = h;
    a.selectCmd = "SELECT id_riadok, skl_cislo, nazov, cena, f_timestamp FROM skl ORDER BY id_riadok";
    a.cursorSchema = "ID_RIADOK I,SKL_CISLO V(10),NAZOV V(30),CENA N(12,2),F_TIMESTAMP I";
    a.keyFieldList = "id_riadok";
    a.tables = "skl";
    a.updatableFieldList = "skl_cislo, nazov, cena";
    a.updateNameList = "id_riadok skl.id_riadok, skl_cislo skl.skl_cislo, nazov skl.nazov, cena skl.cena, f_timestamp skl.f_timestamp";
    a.whereType = 3;
    a.conflictCheckType = 4;
    a.sendUpdates = true;
    a.insertCmdRefreshFieldList = "id_riadok,f_timestamp";
    a.insertCmdRefreshKeyFieldList = "skl_cislo";
    a.updateCmdRefreshFieldList = "f_timestamp";
    a.updateCmdRefreshKeyFieldList = "id_riadok";
  }
  std::string table() { return join(db->rows("SELECT id_riadok, skl_cislo, nazov, cena FROM skl ORDER BY id_riadok")); }
  static std::string join(const std::vector<std::string>& rows) {
    std::string out;
    for (const auto& r : rows) out += r + "\n";
    return out;
  }
  static Cursor& cur() { return session().need("skl"); }
  static void goKey(const std::string& key) {
    Cursor& c = cur();
    for (c.goTop(); !c.eof(); c.skip())
      if (c.get("skl_cislo").str() == key) return;
    FAIL() << "no row " << key;
  }
  static int errorNumber() { return aerror() ? int(aerror()->at(1, 1).toDouble()) : 0; }

  RuntimeScope scope;
  test::TempDir dir;
  std::string path;
  std::unique_ptr<Db> db;
  std::unique_ptr<xb::odbc::testing::StandIn> server;
  int h1 = 0, h2 = 0;
};

INSTANTIATE_TEST_SUITE_P(Backends, Adapter, ::testing::Values(Backend::Driver, Backend::StandIn),
                         [](const auto& info) { return info.param == Backend::Driver ? "SqliteDriver" : "StandIn"; });

TEST_P(Adapter, FillTypesTheCursorBySchemaAndLeavesSelectionAlone) {
  session().select(5);
  CursorAdapter a;
  configure(a, h1);
  ASSERT_TRUE(a.cursorFill()) << message();
  EXPECT_EQ(session().selected(), 5);
  Cursor& c = cur();
  EXPECT_EQ(c.reccount(), 3u);
  EXPECT_EQ(c.fieldType("cena"), 'N');
  EXPECT_EQ(c.fieldWidth("cena"), 12);
  EXPECT_EQ(c.fieldType("skl_cislo"), 'V');
  EXPECT_EQ(c.fieldType("id_riadok"), 'I');
  EXPECT_EQ(c.buffering(), 5);
  goKey("A3");
  EXPECT_EQ(c.get("nazov").str(), "Podložka");
  EXPECT_DOUBLE_EQ(c.get("cena").toDouble(), 0.1);
  // a schema that does not fit the result fails and keeps the open cursor
  a.cursorSchema = "ID_RIADOK I,SKL_CISLO V(10)";
  EXPECT_FALSE(a.cursorFill());
  EXPECT_TRUE(session().used("skl"));
  EXPECT_EQ(cur().reccount(), 3u);
}

TEST_P(Adapter, SavesChangesDeletesAndAppendsWithReadBack) {
  CursorAdapter a;
  configure(a, h1);
  ASSERT_TRUE(a.cursorFill()) << message();
  Cursor& c = cur();
  goKey("A1");
  c.replace("nazov", Value::character("Skrutka M6"));
  goKey("A2");
  c.replace("cena", Value::number(0.3, 12, 2));
  goKey("A3");
  c.deleteCurrent();
  c.append({{1, Value::character("B7")}, {2, Value::character("Klinec")}, {3, Value::number(2.75, 12, 2)}});
  EXPECT_EQ(c.recnoShown(), -1);
  EXPECT_EQ(c.get("id_riadok").asInt(), 0);
  ASSERT_TRUE(tableUpdate(1, false, "skl")) << message();
  EXPECT_EQ(table(), "1|A1|Skrutka M6|1.5\n2|A2|Matica|0.3\n4|B7|Klinec|2.75\n");
  // the appended row carries the server's key and row version, the changed
  // rows their new versions
  auto stamps = db->rows("SELECT skl_cislo, f_timestamp FROM skl ORDER BY id_riadok");
  std::map<std::string, std::string> want;
  for (const auto& r : stamps) want[r.substr(0, r.find('|'))] = r.substr(r.find('|') + 1);
  goKey("B7");
  EXPECT_EQ(c.get("id_riadok").asInt(), 4);
  EXPECT_EQ(std::to_string(c.get("f_timestamp").asInt()), want["B7"]);
  goKey("A1");
  EXPECT_EQ(std::to_string(c.get("f_timestamp").asInt()), want["A1"]);
  EXPECT_FALSE(c.hasPending());
  EXPECT_EQ(getNextModified(0, "skl"), 0);
}

TEST_P(Adapter, RowChangedByAnotherConnectionFailsUnforcedAndForcedOverwrites) {
  CursorAdapter a;
  configure(a, h1);
  ASSERT_TRUE(a.cursorFill()) << message();
  ASSERT_EQ(exec(h2, "UPDATE skl SET nazov = 'Iná' WHERE skl_cislo = 'A1'"), 1) << message();
  Cursor& c = cur();
  goKey("A1");
  c.replace("nazov", Value::character("Moja"));
  EXPECT_FALSE(tableUpdate(0, false, "skl"));
  EXPECT_EQ(errorNumber(), 1585);
  ASSERT_NE(c.lastUpdateError(), nullptr);
  EXPECT_EQ(c.lastUpdateError()->number(), 1585);
  EXPECT_EQ(getFldState(Value::character("nazov"), "skl").toDouble(), 2) << "the row stays pending";
  EXPECT_EQ(curVal("nazov", "skl").str(), "Iná");
  EXPECT_EQ(oldVal("nazov", "skl").str(), "Skrutka");
  EXPECT_NE(table().find("Iná"), std::string::npos);
  ASSERT_TRUE(tableUpdate(1, true, "skl")) << message();
  EXPECT_NE(table().find("1|A1|Moja|1.5"), std::string::npos);
  EXPECT_FALSE(c.hasPending());
}

TEST_P(Adapter, OnlyChangedColumnsAreCheckedUnderWhereTypeThreeAndNothingUnderOne) {
  CursorAdapter a;
  configure(a, h1);
  ASSERT_TRUE(a.cursorFill()) << message();
  // another column changed meanwhile: not a conflict for this save
  ASSERT_EQ(exec(h2, "UPDATE skl SET cena = 9 WHERE skl_cislo = 'A2'"), 1);
  goKey("A2");
  cur().replace("nazov", Value::character("Matica M8"));
  ASSERT_TRUE(tableUpdate(1, false, "skl")) << message();
  EXPECT_NE(table().find("2|A2|Matica M8|9"), std::string::npos);
  // key only, no check: the last save wins
  CursorAdapter b;
  configure(b, h1);
  b.alias = "skl";
  b.whereType = 1;
  b.conflictCheckType = 0;
  ASSERT_TRUE(b.cursorFill()) << message();
  ASSERT_EQ(exec(h2, "UPDATE skl SET nazov = 'Druhá' WHERE skl_cislo = 'A3'"), 1);
  goKey("A3");
  cur().replace("nazov", Value::character("Prvá"));
  ASSERT_TRUE(tableUpdate(1, false, "skl")) << message();
  EXPECT_NE(table().find("3|A3|Prvá|"), std::string::npos);
  // a row the other connection deleted: nothing to update, silently
  ASSERT_EQ(exec(h2, "DELETE FROM skl WHERE skl_cislo = 'A1'"), 1);
  goKey("A1");
  cur().replace("nazov", Value::character("Preč"));
  EXPECT_TRUE(tableUpdate(1, false, "skl"));
}

TEST_P(Adapter, FailedStatementKeepsItsRowPendingAndGoesOnWhenAsked) {
  CursorAdapter a;
  configure(a, h1);
  ASSERT_TRUE(a.cursorFill()) << message();
  Cursor& c = cur();
  c.append({{1, Value::character("A1")}, {2, Value::character("duplicate key")}});
  c.append({{1, Value::character("C1")}, {2, Value::character("nový")}});
  std::vector<int64_t> failed;
  EXPECT_FALSE(c.tableUpdate(2, false, &failed));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0], -1);
  EXPECT_EQ(errorNumber(), 1526);
  EXPECT_EQ(table(), "1|A1|Skrutka|1.5\n2|A2|Matica|0.25\n3|A3|Podložka|0.1\n4|C1|nový|0\n");
  // the saved row is stored; the failed one moved past it, still appended
  EXPECT_EQ(c.reccount(), 5u);
  int64_t next = c.nextModified(0);
  EXPECT_EQ(next, -1);
  EXPECT_EQ(c.nextModified(next), 0);
  c.go(4);
  EXPECT_EQ(c.get("skl_cislo").str(), "C1");
  EXPECT_EQ(c.get("id_riadok").asInt(), 4);
  c.go(5);
  EXPECT_EQ(c.get("nazov").str(), "duplicate key");
  EXPECT_EQ(c.fieldState(2), 4);
  // reverting drops it
  EXPECT_EQ(c.tableRevert(true), 1);
  EXPECT_EQ(c.reccount(), 4u);
  EXPECT_FALSE(c.hasPending());
}

TEST_P(Adapter, RowBufferingSendsTheRowWhenThePointerLeavesIt) {
  CursorAdapter a;
  configure(a, h1);
  a.bufferModeOverride = 3;
  ASSERT_TRUE(a.cursorFill()) << message();
  Cursor& c = cur();
  EXPECT_EQ(c.buffering(), 3);
  c.goTop();
  c.replace("nazov", Value::character("Prvý"));
  EXPECT_NE(table().find("|Skrutka|"), std::string::npos);
  c.skip();
  EXPECT_NE(table().find("1|A1|Prvý|1.5"), std::string::npos);
  EXPECT_FALSE(c.hasPending());
  EXPECT_THROW(c.setBuffering(2), Error);
}

TEST_P(Adapter, RefreshReadsOtherConnectionsRowsAndRefusesWhilePending) {
  CursorAdapter a;
  configure(a, h1);
  ASSERT_TRUE(a.cursorFill()) << message();
  ASSERT_EQ(exec(h2, "INSERT INTO skl (skl_cislo, nazov) VALUES ('Z9', 'cudzí')"), 1);
  ASSERT_EQ(exec(h2, "UPDATE skl SET cena = 7 WHERE skl_cislo = 'A2'"), 1);
  Cursor& c = cur();
  c.go(2);
  EXPECT_TRUE(a.recordRefresh()) << message();
  EXPECT_DOUBLE_EQ(c.get("cena").toDouble(), 7);
  EXPECT_EQ(c.reccount(), 3u);
  ASSERT_TRUE(a.cursorRefresh()) << message();
  EXPECT_EQ(c.reccount(), 4u);
  EXPECT_EQ(c.recno(), 2u) << "the pointer stays";
  goKey("Z9");
  c.replace("nazov", Value::character("x"));
  EXPECT_FALSE(a.cursorRefresh());
  EXPECT_EQ(errorNumber(), 1545);
  EXPECT_EQ(c.get("nazov").str(), "x");
}

TEST_P(Adapter, CloseEventAndRelease) {
  struct Watched : CursorAdapter {
    std::vector<std::string> closed;
    void afterCursorClose(const std::string& a, bool r) override {
      closed.push_back(a);
      EXPECT_TRUE(r);
    }
  };
  {
    Watched a;
    configure(a, h1);
    ASSERT_TRUE(a.cursorFill());
    ASSERT_TRUE(a.cursorFill()) << "a refill replaces the cursor";
    EXPECT_TRUE(a.closed.empty());
    session().closeAlias("skl");
    EXPECT_FALSE(a.cursorOpen());
    ASSERT_EQ(a.closed.size(), 1u);
    EXPECT_EQ(a.closed[0], "SKL");
    ASSERT_TRUE(a.cursorFill());
  }
  EXPECT_FALSE(session().used("skl")) << "releasing the adapter closes its cursor";
}

// ---------------------------------------------------------------- statement shapes

class AdapterStatements : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.file("firma.db");
    Db db(path);
    db.run(kSchema);
    // SQLite: the same file and checks as the driver comparison above
    server = std::make_unique<xb::odbc::testing::StandIn>(path, xb::odbc::testing::StandIn::Engine::Sqlite);
    h = attach(server->connect());
  }
  RuntimeScope scope;
  test::TempDir dir;
  std::string path;
  std::unique_ptr<xb::odbc::testing::StandIn> server;
  int h = 0;
};

TEST_F(AdapterStatements, ValuesAreParametersAndNamesBracketed) {
  CursorAdapter a;
  a.alias = "skl";
  a.dataSource = h;
  a.selectCmd = "SELECT id_riadok, skl_cislo, nazov FROM skl";
  a.keyFieldList = "id_riadok";
  a.tables = "skl";
  a.updatableFieldList = "skl_cislo,nazov";
  a.updateNameList = "id_riadok skl.id_riadok,skl_cislo skl.skl_cislo,nazov skl.nazov";
  a.sendUpdates = true;
  a.conflictCheckType = 4;
  ASSERT_TRUE(a.cursorFill()) << message();
  Cursor& c = session().need("skl");
  c.goTop();
  const std::string evil = "O'Brien; DROP TABLE x";
  c.replace("nazov", Value::character(evil));
  c.append({{1, Value::character("Q1")}, {2, Value::character(evil)}});
  c.goTop();
  c.deleteCurrent();
  server->clearSent();
  ASSERT_TRUE(tableUpdate(1, false, "skl")) << message();
  std::vector<std::string> sql;
  for (const auto& s : server->sent()) {
    sql.push_back(s.sql);
    EXPECT_EQ(s.sql.find("O'Brien"), std::string::npos) << s.sql;
  }
  ASSERT_EQ(sql.size(), 2u);
  EXPECT_EQ(sql[0], "DELETE FROM [skl] WHERE [id_riadok] = ? AND [nazov] = ?") << "the changed column is checked too";
  EXPECT_EQ(sql[1], "INSERT INTO [skl] ([skl_cislo], [nazov]) VALUES (?, ?)");
  EXPECT_EQ(server->sent()[1].params.at(1).value.str(), evil);
  // the change of the deleted row was never sent: its row is gone
  c.go(2);
  c.replace("nazov", Value::character(evil));
  server->clearSent();
  ASSERT_TRUE(tableUpdate(1, false, "skl"));
  ASSERT_EQ(server->sent().size(), 1u);
  EXPECT_EQ(server->sent()[0].sql, "UPDATE [skl] SET [nazov] = ? WHERE [id_riadok] = ? AND [nazov] = ?");
  EXPECT_EQ(server->sent()[0].params.at(0).value.str(), evil);
  EXPECT_EQ(server->sent()[0].params.at(2).value.str(), "Matica");
  Db check(path);
  EXPECT_EQ(check.rows("SELECT count(*) FROM skl WHERE nazov = 'O''Brien; DROP TABLE x'").at(0), "2");
}

TEST_F(AdapterStatements, NullReadValuesCompareWithIsNullAndKeylessSavesFail) {
  Db(path).run("UPDATE skl SET nazov = NULL WHERE skl_cislo = 'A1'");
  CursorAdapter a;
  a.alias = "skl";
  a.dataSource = h;
  a.selectCmd = "SELECT id_riadok, skl_cislo, nazov FROM skl";
  a.tables = "skl";
  a.updatableFieldList = "nazov";
  a.sendUpdates = true;
  ASSERT_TRUE(a.cursorFill()) << message();
  Cursor& c = session().need("skl");
  c.goTop();
  c.replace("nazov", Value::character("n"));
  EXPECT_FALSE(tableUpdate(0, false, "skl")) << "no key";
  EXPECT_EQ(lastErrorNumber(), 1492);
  a.keyFieldList = "id_riadok";
  server->clearSent();
  ASSERT_TRUE(tableUpdate(0, false, "skl")) << message();
  EXPECT_EQ(server->sent().at(0).sql, "UPDATE [skl] SET [nazov] = ? WHERE [id_riadok] = ? AND [nazov] IS NULL");
}

TEST_F(AdapterStatements, AColumnNameFromDataGoesBracketed) {
  Db(path).run("CREATE TABLE pozn (id integer PRIMARY KEY, \"po]znamka\" varchar(20)); INSERT INTO pozn VALUES (1, 'x');");
  CursorAdapter a;
  a.alias = "pozn";
  a.dataSource = h;
  a.selectCmd = "SELECT id, [po]]znamka] FROM pozn";
  a.keyFieldList = "id";
  a.tables = "pozn";
  a.updatableFieldList = "po_znamka";
  a.sendUpdates = true;
  ASSERT_TRUE(a.cursorFill()) << message();
  Cursor& c = session().need("pozn");
  ASSERT_EQ(c.fieldIndex("po_znamka"), 1);
  c.goTop();
  c.replace("po_znamka", Value::character("y]; DROP TABLE x --"));
  server->clearSent();
  ASSERT_TRUE(tableUpdate(1, false, "pozn")) << message();
  EXPECT_EQ(server->sent().at(0).sql, "UPDATE [pozn] SET [po]]znamka] = ? WHERE [id] = ? AND [po]]znamka] = ?");
  EXPECT_EQ(Db(path).rows("SELECT \"po]znamka\" FROM pozn").at(0), "y]; DROP TABLE x --");
}

// ---------------------------------------------------------------- schema and values

TEST(CursorSchema, CodesAndValueFitting) {
  RuntimeScope scope;
  auto f = parseCursorSchema("A C(5),B V(30),C N(12,3),D L,E T,F D,G M,H I,J W");
  ASSERT_EQ(f.size(), 9u);
  std::string types;
  for (const auto& x : f) {
    types += x.type;
    EXPECT_TRUE(x.nullable);
  }
  EXPECT_EQ(types, "CVNLTDMIW");
  EXPECT_EQ(f[2].width, 12);
  EXPECT_EQ(f[2].decimals, 3);
  EXPECT_THROW(parseCursorSchema("A X(1"), Error);

  struct Case {
    Value in;
    char type;
    Kind kind;
    std::string shown;
  } cases[] = {
      {Value::integer(7), 'N', Kind::Numeric, "7"},
      {Value::number(2.6), 'I', Kind::Integer, "3"},
      {Value::datetime(datetimeFrom(julianFromYmd(2024, 5, 6), 3600000)), 'D', Kind::Date, std::to_string(julianFromYmd(2024, 5, 6))},
      {Value::date(julianFromYmd(2024, 5, 6)), 'T', Kind::DateTime, ""},
      {Value::character("abc"), 'M', Kind::Memo, "abc"},
      {Value::integer(1), 'L', Kind::Logical, ""},
      {Value::null(Kind::Character), 'N', Kind::Numeric, ""},
      {Value::number(1.25), 'Y', Kind::Currency, "12500"},
  };
  for (const auto& c : cases) {
    FieldDef fd = dbf::field("X", c.type, 10, 2, true);
    Value v = fitToField(c.in, fd);
    EXPECT_EQ(v.kind(), c.kind) << c.type;
    if (c.kind == Kind::Numeric && !v.isNull()) {
      EXPECT_EQ(std::to_string(int(v.toDouble())), c.shown);
    }
    if (c.kind == Kind::Integer || c.kind == Kind::Currency) {
      EXPECT_EQ(std::to_string(v.asInt()), c.shown);
    }
    if (c.kind == Kind::Date) {
      EXPECT_EQ(std::to_string(v.julian()), c.shown);
    }
    if (c.kind == Kind::Memo) {
      EXPECT_EQ(v.str(), c.shown);
    }
  }
  EXPECT_TRUE(fitToField(Value::null(Kind::Character), dbf::field("X", 'N', 10, 2, true)).isNull());
  EXPECT_THROW(fitToField(Value::logical(true), dbf::field("X", 'D', 8)), Error);
}

}  // namespace

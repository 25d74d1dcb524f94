// The developer generators of sql_engine over the SQL Server stand-in. The
// firm's tables, keys and views are made in T-SQL through the stand-in, and
// the generators' catalogue statements (sysobjects, sysindexes, sysindexkeys,
// syscolumns, INFORMATION_SCHEMA) are answered by the server's own catalogue.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "sqldata/descriptor.h"
#include "sqldata/keyfields.h"
#include "sqldata/sql_engine.h"
#include "sqldata_test_util.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/adapter.h"
#include "xbase/os/files.h"

namespace trav {
namespace {

namespace fs = std::filesystem;
using sqltest::SqlEnv;
using sqltest::StandIn;
using xb::Value;
using xb::odbc::Outcome;
using xb::odbc::Param;
using xb::odbc::ResultSet;

// Drives the generators of sql_engine from end to end and checks what they leave behind: files,
// server rows, sent statements and shown messages. One line of tests builds tables and views, lets
// tvor_vcx_celok turn them into JSON descriptors, then opens those with otvor_dbf or refills the
// tables with preved_data. Another builds a database container, reads it into master_dbc with
// gen_master_sql and creates a server database from that with tvor_sql_tabulky. The last lists a
// table through tvor_pohlad. The fixtures build on each other, and each SetUp runs its base first
// because the later steps need the folders and server set up there.
std::string slurp(const fs::path& p) {
  // Binary mode keeps the bytes as they are on disk, so a file can be compared with the text
  // written to it. A file that does not open gives an empty string.
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Base of the generator fixtures, holding the server environment and one engine. env is declared
// before eng, so it is built first and destroyed last, and the engine lives wholly inside it.
class Generators : public ::testing::Test {
 protected:
  SqlEnv env{"TRAVKOM", true};
  std::string library;  // where the default library folder maps to
  std::shared_ptr<sql_engine> eng = std::make_shared<sql_engine>();

  void SetUp() override {
    // The default folder is where masterProc puts its table. Mapping drive D below the same
    // temporary folder makes the library's path end up there too, so a run writes to the test's
    // own tree.
    xb::os::setDefaultFolder(env.dir.str());
    fs::create_directories(env.dir / "d");
    xb::os::setDrive('D', env.dir / "d");
    library = env.dir / "d/WQVARO9/KNIZNICE/TEST";
    // fixture forms the T-SQL parser does not read
    env.server->knownGap("create view ");  // CREATE VIEW of more than one column
    env.server->knownGap("create type ");  // CREATE TYPE
    env.server->knownGap(" sql_variant");  // the image and sql_variant types
  }

  // Fixture statements, one at a time, on the test's own connection.
  void run(std::initializer_list<const char*> statements) {
    for (const char* s : statements) env.run(s);
  }

  // Gives nullopt both for a missing file and for one that parseDescriptor refuses, and the reason
  // is dropped. Callers therefore assert the result before they read through it.
  std::optional<AdapterDescriptor> descriptor(const std::string& name) {
    std::string why;
    fs::path p = fs::path(library) / (name + ".json");
    if (!fs::exists(p)) return std::nullopt;
    return parseDescriptor(slurp(p), why);
  }

  // The master_proc of the current folder.
  void masterProc(const std::vector<std::pair<std::string, std::string>>& rows) {
    xb::dbf::TableDef def;
    def.fields = {xb::dbf::field("name_sql", 'C', 30), xb::dbf::field("keyfield", 'C', 30), xb::dbf::field("orderby", 'C', 30)};
    // The created table is released at once, because the same file is opened again through the
    // session just below.
    xb::dbf::Table::create(env.dir.str("master_proc.dbf"), def).reset();
    xb::UseOptions o;
    o.table = env.dir.str("master_proc.dbf");
    o.alias = "master_proc";
    o.newArea = true;
    auto& c = xb::session().use(o);
    // Values go in by field position, 0 for name_sql and 1 for keyfield. The third field, orderby,
    // stays blank.
    for (const auto& [n, k] : rows) c.append({{0, Value::character(n)}, {1, Value::character(k)}});
    // Closing the alias leaves the session without an open master_proc before the generator runs.
    xb::session().closeAlias("master_proc");
  }

  // Returns the texts of one kind of message in the order env recorded them, so tests can compare
  // whole sequences. Clear env.shown->shown first when earlier messages must not count.
  std::vector<std::string> shownTexts(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& s : env.shownOf(kind)) out.push_back(s.text);
    return out;
  }
};


// ------------------------------------------------------------ unique keys

TEST_F(Generators, KeyColumnComesOnlyFromUniqueConstraints) {
  env.connectFirm();
  // a unique constraint, a primary key, and a unique index that is no constraint;
  // the row's identity is no key of its own
  run({"CREATE TABLE druh_skl (id_riadok int IDENTITY(1,1) NOT NULL, skl_cislo varchar(10) NOT NULL UNIQUE)",
       "CREATE TABLE partner (id_riadok int IDENTITY(1,1) NOT NULL, partner char(4) NOT NULL PRIMARY KEY)",
       "CREATE TABLE sklady (id_riadok int IDENTITY(1,1) NOT NULL, sklad char(4) NOT NULL)",
       "CREATE UNIQUE INDEX sklady_sklad ON sklady (sklad)"});
  // a primary key is no unique constraint: its index has a status of its own
  struct Case {
    std::string table;
    // An empty key means that no unique constraint was found. That covers a primary key, a plain
    // unique index and a table that does not exist (nic) alike.
    std::optional<std::string> key;
  } cases[] = {{"druh_skl", "skl_cislo"}, {" partner ", std::nullopt}, {"sklady", std::nullopt}, {"nic", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(zisti_ikeyfieldlist(env.app->sqlhndl, c.table), c.key) << c.table;
  // the name went as a parameter, never into the text
  auto sent = env.sentWith("from sysobjects o join sysindexes");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().params.at(0).value.str(), "druh_skl");
  EXPECT_EQ(sent.front().sql.find("druh_skl"), std::string::npos);

  // The log is cleared so that the emptiness check speaks of the blank name alone: such a name
  // must be turned away before any statement is sent.
  env.server->clearSent();
  EXPECT_EQ(zisti_ikeyfieldlist(env.app->sqlhndl, "  "), std::nullopt);
  EXPECT_TRUE(env.server->sent().empty());
  // A fault takes the statements matching its pattern. Returning an Outcome replaces the server's
  // answer, while nullopt lets the statement through.
  env.server->fault(R"(FROM sysobjects o JOIN sysindexes)", [](const std::smatch&, std::vector<Param>&) -> std::optional<Outcome> {
    return Outcome::failure("no catalogue", "42S02", 208);
  });
  // A failing catalogue query gives the same empty result as a table without a key, even though
  // druh_skl has one.
  EXPECT_EQ(zisti_ikeyfieldlist(env.app->sqlhndl, "druh_skl"), std::nullopt);
}

// ------------------------------------------------------------ structures

TEST_F(Generators, StructureMapsEveryServerType) {
  // integer2 is a type of the database's own, which the generator has no entry for
  run({"CREATE TYPE integer2 FROM smallint",
       "CREATE TABLE typy (c1 char(5), c2 nchar(6), c3 nvarchar(7), c4 varchar(8), n1 numeric(16,2), n2 numeric(10),"
       " b bit, dt datetime, sd smalldatetime, nt ntext, tx text, im image, id int IDENTITY(1,1) NOT NULL PRIMARY KEY, i1 int,"
       " i2 smallint, i3 tinyint, i4 integer2, vb varbinary(16), bn binary(8), sn sysname, bi bigint,"
       " de decimal(18,4), ui uniqueidentifier, sv sql_variant, ts timestamp, mo money)",
       "CREATE TABLE t (a char(3), b int)"});
  env.connectFirm();
  // An empty master_proc is enough here, as the test makes no views that would need a key from it.
  masterProc({});
  EXPECT_TRUE(eng->tvor_vcx_celok());

  // The generator leaves dbf_sql open in the session, and the test reads its rows from there.
  auto& rows = xb::session().need("dbf_sql");
  std::map<std::string, std::map<std::string, std::string>> got;
  for (rows.goTop(); !rows.eof(); rows.skip()) {
    // Rows are gathered by trimmed alias. The other values are kept untrimmed, because some
    // expected lists begin with a blank that belongs to the result.
    auto& r = got[xb::alltrim(rows.get("calias").str())];
    for (const char* f : {"tab_type", "_cursor", "_key", "_select", "_updatef", "_updaten"}) r[f] = rows.get(f).str();
  }
  ASSERT_EQ(got.size(), 2u);
  // Of the 26 columns 24 appear: i4 and mo have types without an entry and are left out. Widths
  // are limited too, so numeric(16,2) becomes N(14,2), while decimal(18,4) comes out as N(12, 0)
  // and bigint as the text type C(20).
  EXPECT_EQ(got["typy"]["_cursor"],
            "c1 C(5),c2 C(6),c3 C(7),c4 C(8),n1 N(14,2),n2 N(10),b L,dt T,sd D,nt M,tx M,im G,id I,i1 I,i2 I,i3 I,"
            "vb M,bn M,sn C(128),bi C(20),de N(12, 0),ui M,sv M,ts Q(8)");
  EXPECT_EQ(got["typy"]["_key"], "id");
  EXPECT_EQ(xb::alltrim(got["typy"]["tab_type"]), "TABLE");
  // an "INTEGER..." type is not INT, and a type without an entry gives a notice
  std::vector<std::string> notices;
  // Picks the messages that name the table typy but are not the progress text, which leaves the
  // notices about unknown types.
  for (const auto& s : env.shownOf("WAIT"))
    if (s.text.find("typy") != std::string::npos && s.text.find("Zisťujem") == std::string::npos) {
      notices.push_back(s.text);
      EXPECT_FALSE(s.nowait);
      // The notice is not shown in passing: it waits, and goes on by itself after 900 ms.
      EXPECT_EQ(s.timeoutMs, 900);
    }
  // One notice for each unknown type, in column order: i4 comes before mo, so INTEGER2 is first
  // and MONEY second.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_NE(notices[0].find("INTEGER2"), std::string::npos);
  EXPECT_NE(notices[1].find("MONEY"), std::string::npos);

  EXPECT_EQ(got["t"]["_cursor"], "a C(3),b I");
  EXPECT_EQ(got["t"]["_updatef"], " a, b");
  // Each entry pairs a cursor field with its table column, as in "a t.a". The leading blank is
  // part of the stored text.
  EXPECT_EQ(got["t"]["_updaten"], " a t.a, b t.b");
  EXPECT_EQ(got["t"]["_select"], " select * from t");
  // Table t has neither an identity column nor a primary key, so its key stays empty.
  EXPECT_EQ(got["t"]["_key"], "");
  // the server sets the identity column: an insert does not name it
  EXPECT_EQ(got["typy"]["_updatef"].find(" id,"), std::string::npos);
  // The name list still carries the identity column, although the updatable list leaves it out.
  EXPECT_NE(got["typy"]["_updaten"].find(" id typy.id"), std::string::npos);
  // the progress of the catalogue walk
  auto waits = shownTexts("WAIT");
  EXPECT_NE(std::find(waits.begin(), waits.end(), "Zisťujem štruktúry v SQL 2/2"), waits.end());
}

// Calls the single-column step directly, outside the catalogue walk, to show that it depends on
// the current row of mycursor_zakl and moves that row itself.
TEST_F(Generators, OneColumnStepMovesTheListOn) {
  run({"CREATE TABLE t (a numeric(18,4), b nvarchar(12))"});
  env.connectFirm();
  masterProc({});
  // The full run comes first because it opens the two cursors used below, mycursor_zakl with the
  // columns and dbf_sql with the results.
  ASSERT_TRUE(eng->tvor_vcx_celok());
  auto& cols = xb::session().need("mycursor_zakl");
  // tvor_sqltodbf works on whatever row the cursor stands on, so the list has to be put back to
  // its first column.
  cols.goTop();
  EXPECT_EQ(eng->tvor_sqltodbf("t"), "a numeric(18,4)");
  // The call moved on from row 1 to row 2, which is why the same call repeated below returns
  // column b.
  EXPECT_EQ(cols.recno(), 2u);
  EXPECT_EQ(eng->tvor_sqltodbf("t"), "b nvarchar(12)");
  auto& rows = xb::session().need("dbf_sql");
  // Each call added its own row at the end of dbf_sql, so the last row belongs to b and the one
  // before it to a.
  rows.goBottom();
  EXPECT_EQ(rows.get("_cursor").str(), "b C(12)");
  EXPECT_EQ(rows.get("_select").str(), "select b from t");
  EXPECT_EQ(xb::alltrim(rows.get("tab_type").str()), "VIEW");
  rows.skip(-1);
  // without the cap and the fraction digits
  EXPECT_EQ(rows.get("_cursor").str(), "a N(18)");
  EXPECT_EQ(rows.get("_updatef").str(), "");
}

// Checks the descriptor files without a server: a round trip through the library, texts the parser
// must refuse, and names the library must refuse.
TEST(DescriptorFiles, ReadBackRefusedAndKept) {
  // There is no SqlEnv in this test, so it sets up a runtime of its own for its duration.
  xb::RuntimeScope scope;
  xbtest::TempDir dir("descr");
  AdapterDescriptor d;
  d.name = "Druh_Skl";
  d.kind = "table";
  d.cursorSchema = "a C(3)";
  d.initSelectCmd = " select * from druh_skl";
  d.whereType = 1;
  DescriptorLibrary lib(dir / "TEST");
  // The library takes its name from the last part of its folder, in lower case: TEST gives test.
  EXPECT_EQ(lib.name(), "test");
  std::string why;
  ASSERT_TRUE(lib.write(d, why)) << why;
  auto back = lib.descriptors();
  ASSERT_EQ(back.size(), 1u);
  // d.library was never set, yet the descriptor comes back with the name of the library it was
  // written to.
  EXPECT_EQ(back[0].library, "test");
  EXPECT_EQ(back[0].name, "Druh_Skl");
  EXPECT_EQ(back[0].initSelectCmd, " select * from druh_skl");
  EXPECT_EQ(back[0].whereType, 1);
  // The file name is lower case while the name stored inside keeps its capitals, so Druh_Skl is
  // found in druh_skl.json. On a case-sensitive file system the difference matters.
  EXPECT_TRUE(fs::exists(dir / "TEST/druh_skl.json"));

  // Each text breaks one rule: an array instead of an object, a descriptor number other than 1, an
  // unknown kind, WhereType as a string, WhereType out of range, and JSON that is cut off.
  struct Case {
    const char* text;
  } bad[] = {{"[1]"}, {"{\"descriptor\": 2, \"class\": \"a\", \"kind\": \"table\"}"},
             {"{\"descriptor\": 1, \"class\": \"a\", \"kind\": \"form\"}"},
             {"{\"descriptor\": 1, \"class\": \"a\", \"kind\": \"table\", \"settings\": {\"WhereType\": \"3\"}}"},
             {"{\"descriptor\": 1, \"class\": \"a\", \"kind\": \"table\", \"settings\": {\"WhereType\": 7}}"},
             {"{\"descriptor\": 1, \"class\": \"a\""}};
  for (const auto& b : bad) {
    // A fresh string for each text, so a reason left by an earlier refusal cannot satisfy the
    // check.
    std::string reason;
    EXPECT_FALSE(parseDescriptor(b.text, reason)) << b.text;
    EXPECT_FALSE(reason.empty()) << b.text;
  }
  // a name that cannot be a file is refused and the library stays as it was
  for (const char* name : {"../x", "a/b", ".skryta", ""}) {
    // The copy differs from the accepted d in its name alone, so a refusal can only come from the
    // name.
    AdapterDescriptor e = d;
    e.name = name;
    EXPECT_FALSE(lib.write(e, why)) << name;
  }
  EXPECT_EQ(lib.descriptors().size(), 1u);
  // Taken as a path, ../x would leave the TEST folder and land at this place.
  EXPECT_FALSE(fs::exists(dir / "x.json"));
}

// ------------------------------------------------------------ the library

class LibraryGenerators : public Generators {
 protected:
  void SetUp() override {
    Generators::SetUp();
    // The two tables differ on purpose. druh_skl has a unique constraint and a timestamp column,
    // partner has neither, and the descriptors must reflect both cases.
    run({"CREATE TABLE druh_skl (id_riadok int IDENTITY(1,1) NOT NULL, skl_cislo varchar(10) NOT NULL UNIQUE, nazov varchar(30),"
         " cena numeric(12,3), f_timestamp timestamp)",
         "INSERT INTO druh_skl (skl_cislo, nazov, cena) VALUES ('100', 'Skrutky', 1.5)",
         "INSERT INTO druh_skl (skl_cislo, nazov, cena) VALUES ('200', 'Matice', 2.5)",
         "CREATE TABLE partner (id_riadok int IDENTITY(1,1) NOT NULL, partner char(4), nazov nvarchar(40))",
         "INSERT INTO partner (partner, nazov) VALUES ('P1', 'Prvy')",
         "CREATE VIEW v1 AS SELECT id_riadok AS id, partner FROM partner",
         "CREATE VIEW v2 AS SELECT skl_cislo, nazov FROM druh_skl"});
    env.connectFirm();
    // The key given here decides what a view becomes. V1 with key id turns into an updatable view,
    // V2 with an empty key into a read-only one. The names match the server's v1 and v2 regardless
    // of case.
    masterProc({{"V1", "id"}, {"V2", ""}});
  }
};

// Follows four objects from the server into their descriptor files, then opens one view and one
// table from those files to show how the stored settings take effect.
TEST_F(LibraryGenerators, TablesAndViewsBecomeDescriptors) {
  ASSERT_TRUE(eng->tvor_vcx_celok());

  auto druh = descriptor("druh_skl");
  ASSERT_TRUE(druh);
  EXPECT_EQ(druh->library, "test");
  EXPECT_EQ(druh->kind, "table");
  EXPECT_EQ(druh->alias, "druh_skl");
  // The identity column identifies a row for updates, though druh_skl declares no primary key on
  // it.
  EXPECT_EQ(druh->keyFieldList, "id_riadok");
  // A new row's id_riadok is known only to the server. The unique skl_cislo serves to find the row
  // again after an insert, and id_riadok is the field then read back.
  EXPECT_EQ(druh->insertCmdRefreshKeyFieldList, "skl_cislo");
  EXPECT_EQ(druh->insertCmdRefreshFieldList, "id_riadok");
  EXPECT_EQ(druh->whereType, 3);
  EXPECT_EQ(druh->conflictCheckType, 3);
  EXPECT_EQ(druh->timestampFieldList, "f_timestamp");
  // The data source is kept as the text of an expression. It becomes a real handle only when the
  // adapter opens, as the table check at the end shows.
  EXPECT_EQ(druh->dataSource, "oapp.sqlhndl");
  // These three properties hold a marker that points to their init counterparts. The real texts
  // are put in their place on opening.
  EXPECT_EQ(druh->selectCmd, kSeeInit);
  EXPECT_EQ(druh->updateNameList, kSeeInit);
  EXPECT_EQ(druh->updatableFieldList, kSeeInit);
  EXPECT_EQ(druh->initSelectCmd, " select * from druh_skl");
  // The server fills id_riadok and f_timestamp itself, so the updatable list has just the other
  // three columns. The cursor schema below still lists all five.
  EXPECT_EQ(druh->initUpdatableFieldList, " skl_cislo, nazov, cena");
  EXPECT_EQ(druh->fetchSize, -1);
  EXPECT_FALSE(druh->fetchAsNeeded);
  EXPECT_EQ(druh->cursorSchema, "id_riadok I,skl_cislo C(10),nazov C(30),cena N(12,3),f_timestamp Q(8)");

  auto partner = descriptor("partner");
  ASSERT_TRUE(partner);
  // Without a unique constraint or a column name that serves as refresh key, partner gets
  // whereType 1, where druh_skl has 3.
  EXPECT_EQ(partner->whereType, 1);
  EXPECT_EQ(partner->insertCmdRefreshKeyFieldList, "");
  EXPECT_EQ(partner->timestampFieldList, "");

  auto v1 = descriptor("v1");
  ASSERT_TRUE(v1);
  // The key from master_proc makes v1 updatable. It is id, the name the view gives to id_riadok.
  EXPECT_EQ(v1->kind, "updview");
  EXPECT_EQ(v1->keyFieldList, "id");
  EXPECT_EQ(v1->conflictCheckType, 3);
  EXPECT_EQ(v1->whereType, 1);
  EXPECT_EQ(v1->insertCmdRefreshKeyFieldList, "");
  EXPECT_TRUE(v1->sendUpdates);

  auto v2 = descriptor("v2");
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->kind, "view");
  // A read-only view carries its select text directly instead of the marker, and its update lists
  // are empty because nothing is ever sent back.
  EXPECT_EQ(v2->selectCmd, "select * from v2");
  EXPECT_EQ(v2->updatableFieldList, "");
  EXPECT_EQ(v2->updateNameList, "");
  EXPECT_FALSE(v2->sendUpdates);
  EXPECT_TRUE(v2->fetchAsNeeded);
  EXPECT_EQ(v2->fetchSize, 500);
  EXPECT_EQ(v2->dataSource, "");

  // a view without a data source reads 500 rows at a time on a connection of its own
  DescriptorAdapter view(*v2);
  ASSERT_TRUE(view.AutoOpen()) << SqlEnv::lastError();
  // The view has opened a handle of its own, and it must differ from the application's. Otherwise
  // closing the view would cut off everyone else.
  EXPECT_GT(view.ownConnection(), 0);
  EXPECT_NE(view.dataSource, int(env.app->sqlhndl));
  EXPECT_EQ(view.fetchSize, 500);
  EXPECT_EQ(view.cursor()->reccount(), 2u);
  // The handle is noted before the close, so that the connection behind it can be looked up
  // afterwards and found gone.
  int own = view.ownConnection();
  view.cursorClose();
  EXPECT_EQ(view.selectCmd, "close ");
  EXPECT_EQ(xb::odbc::connection(own), nullptr);
  // a table reads on sqlhndl of oapp with the creation's texts
  DescriptorAdapter table(*druh);
  ASSERT_TRUE(table.AutoOpen()) << SqlEnv::lastError();
  EXPECT_EQ(table.dataSource, int(env.app->sqlhndl));
  EXPECT_EQ(table.selectCmd, " select * from druh_skl");
  EXPECT_EQ(table.updatableFieldList, " skl_cislo, nazov, cena");
  table.cursorClose();
  EXPECT_EQ(table.selectCmd, "close ");
  // The table only borrowed the application's connection, so closing its cursor must leave that
  // connection open.
  EXPECT_NE(xb::odbc::connection(int(env.app->sqlhndl)), nullptr);
}

// None of these tables has a unique constraint, so the refresh key is chosen by column name.
// x_pozn has both key_ and primkey and gets key_; zak_pozn has kluc and primkey and gets kluc.
TEST_F(LibraryGenerators, RefreshKeyNameRulesLaterWin) {
  run({"CREATE TABLE doklady (id_riadok int IDENTITY(1,1) NOT NULL, primkey char(10))",
       "CREATE TABLE zak_pozn (id_riadok int IDENTITY(1,1) NOT NULL, kluc char(10), primkey char(10))",
       "CREATE TABLE ucty (id_riadok int IDENTITY(1,1) NOT NULL, key_ char(10))",
       "CREATE TABLE x_pozn (id_riadok int IDENTITY(1,1) NOT NULL, key_ char(10), primkey char(10))"});
  ASSERT_TRUE(eng->tvor_vcx_celok());
  struct Case {
    const char* table;
    const char* key;
  } cases[] = {{"doklady", "primkey"}, {"zak_pozn", "kluc"}, {"ucty", "key_"}, {"x_pozn", "key_"}};
  for (const auto& c : cases) {
    auto d = descriptor(c.table);
    ASSERT_TRUE(d) << c.table;
    EXPECT_EQ(d->insertCmdRefreshKeyFieldList, c.key) << c.table;
    // Finding a refresh key by name is enough for whereType 3, just as a unique constraint is for
    // druh_skl.
    EXPECT_EQ(d->whereType, 3) << c.table;
  }
}

// A rebuild may clear away stale descriptors, but only those that name this library inside. The
// folder a file lies in does not decide it.
TEST_F(LibraryGenerators, RebuildDeletesOnlyItsOwnDescriptors) {
  // An older build of the library, another library's descriptor among its
  // files, a file that is no descriptor, and another library beside it.
  AdapterDescriptor old;
  old.name = "stara";
  old.kind = "table";
  std::string why;
  // Written through the library, so the file counts as its own. The server has no table stara, so
  // the rebuild has no reason to make it again.
  ASSERT_TRUE(DescriptorLibrary(library).write(old, why)) << why;
  AdapterDescriptor foreign = old;
  foreign.name = "cudzia";
  foreign.library = "ine";
  // The JSON is written straight to the file, which leaves ine as its library although it lies in
  // the TEST folder.
  xbtest::writeFile(fs::path(library) / "cudzia.json", descriptorJson(foreign));
  xbtest::writeFile(fs::path(library) / "poznamky.txt", "moje poznamky");
  // Valid JSON that is no descriptor: the rebuild must recognise its own files by content and not
  // by the .json ending.
  xbtest::writeFile(fs::path(library) / "nastavenie.json", "{\"okno\": 1}");
  std::string other = env.dir / "d/WQVARO9/KNIZNICE/INE";
  ASSERT_TRUE(DescriptorLibrary(other).write(foreign, why)) << why;

  ASSERT_TRUE(eng->tvor_vcx_celok());
  EXPECT_FALSE(fs::exists(fs::path(library) / "stara.json"));
  EXPECT_TRUE(fs::exists(fs::path(library) / "cudzia.json"));
  EXPECT_EQ(slurp(fs::path(library) / "poznamky.txt"), "moje poznamky");
  EXPECT_TRUE(fs::exists(fs::path(library) / "nastavenie.json"));
  EXPECT_TRUE(fs::exists(fs::path(other) / "cudzia.json"));
  EXPECT_TRUE(descriptor("druh_skl"));
  std::vector<std::string> names;
  for (const auto& d : DescriptorLibrary(library).descriptors()) names.push_back(d.name);
  // The reading side applies the same rule: cudzia.json is still in the folder but is not listed
  // as a member of this library.
  EXPECT_EQ(names, (std::vector<std::string>{"druh_skl", "partner", "v1", "v2"}));
}

// otvor_dbf opens every member of the library in turn and gives up at the first that fails. The
// last part asks for a library that does not exist.
TEST_F(LibraryGenerators, OpenTestCountsAndStopsAtTheFirstFailure) {
  ASSERT_TRUE(eng->tvor_vcx_celok());
  // The build shows WAIT messages of its own, which would spoil the exact comparison below.
  env.shown->shown.clear();
  EXPECT_TRUE(eng->otvor_dbf()) << SqlEnv::lastError();
  auto waits = shownTexts("WAIT");
  EXPECT_EQ(waits, (std::vector<std::string>{"Testujem otvorenie  druh_skl ... 1/4", "Testujem otvorenie  partner ... 2/4",
                                              "Testujem otvorenie  v1 ... 3/4", "Testujem otvorenie  v2 ... 4/4"}));
  EXPECT_TRUE(env.shownOf("MESSAGEBOX").empty());
  // the members lived in a session of their own
  EXPECT_FALSE(xb::session().used("druh_skl"));

  // a class whose table the server no longer has
  run({"DROP VIEW v1", "DROP TABLE partner"});
  env.shown->shown.clear();
  // druh_skl opens, and partner, the second of four, fails. v1 is gone as well but is never tried,
  // which is why two progress messages are expected below.
  EXPECT_FALSE(eng->otvor_dbf());
  auto boxes = shownTexts("MESSAGEBOX");
  // Only the first box is fixed by the test; further ones may follow it.
  ASSERT_GE(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Chyba pri otvoreni tabulky - partner\nprogram bude ukončený ...");
  EXPECT_EQ(shownTexts("WAIT").size(), 2u);

  // nazov_vcx chooses the library. A name without one ends in a single message and false.
  eng->nazov_vcx = "nie_je";
  env.shown->shown.clear();
  EXPECT_FALSE(eng->otvor_dbf());
  EXPECT_EQ(env.shownOf("MESSAGEBOX").size(), 1u);
}

// ------------------------------------------------------------ the data copy

class CopyGenerators : public LibraryGenerators {
 protected:
  // Writes data/druh_skl.dbf with the given rows in the given order and points the engine at that
  // folder. Call it before preved_data; repeated item numbers are accepted here, as the file has
  // no key.
  void dbf(const std::vector<std::tuple<std::string, std::string, double>>& rows) {
    fs::create_directories(env.dir / "data");
    xb::dbf::TableDef def;
    def.fields = {xb::dbf::field("SKL_CISLO", 'C', 10), xb::dbf::field("NAZOV", 'C', 30), xb::dbf::field("CENA", 'N', 12, 3)};
    xb::dbf::Table::create(env.dir / "data/druh_skl.dbf", def).reset();
    xb::UseOptions o;
    o.table = env.dir / "data/druh_skl.dbf";
    o.alias = "_zdroj";
    o.newArea = true;
    auto& c = xb::session().use(o);
    for (const auto& [k, n, p] : rows)
      c.append({{0, Value::character(k)}, {1, Value::character(n)}, {2, Value::number(p, 12, 3)}});
    xb::session().closeAlias("_zdroj");
    // The copy looks for its files in path_data, and the file name tells which member of the
    // library it belongs to.
    eng->path_data = env.dir / "data";
  }

  // Reads the table over a connection of its own, apart from the one the copy used. Sorting by
  // skl_cislo makes the result independent of insert order, and a failed query gives an empty
  // list.
  std::vector<std::string> serverRows() {
    auto c = env.server->connect();
    std::vector<Param> none;
    Outcome o = c->execute("SELECT skl_cislo, nazov, cena FROM druh_skl ORDER BY skl_cislo", none);
    std::vector<std::string> out;
    if (!o.ok || o.results.empty()) return out;
    for (const auto& r : o.results.at(0).rows) {
      // The stream drops trailing zeros, so a price stored as 1.500 is compared as 1.5.
      std::ostringstream price;
      price << r.at(2).toDouble();
      out.push_back(xb::alltrim(r.at(0).str()) + "|" + xb::alltrim(r.at(1).str()) + "|" + price.str());
    }
    return out;
  }
};

// The descriptors guide the copy. With none generated it must stop with one message before it
// touches the two rows on the server.
TEST_F(CopyGenerators, WithoutTheLibraryNothingIsCopied) {
  EXPECT_FALSE(eng->preved_data());
  EXPECT_EQ(env.shownOf("MESSAGEBOX").size(), 1u);
  EXPECT_EQ(serverRows().size(), 2u);
}

// The file replaces the table's content. Item 100 is in both the old rows and the file, so the old
// rows must go before the new ones arrive, or the unique constraint would refuse it.
TEST_F(CopyGenerators, TableHoldsExactlyTheFileRows) {
  ASSERT_TRUE(eng->tvor_vcx_celok());
  dbf({{"300", "Klince", 0.5}, {"100", "Skrutky M6", 1.75}});
  // a file for the read-only view is passed over
  fs::copy_file(env.dir / "data/druh_skl.dbf", env.dir / "data/v2.dbf");
  // Both logs are emptied after the build, so the counts below belong to the copy alone.
  env.server->clearSent();
  env.shown->shown.clear();
  ASSERT_TRUE(eng->preved_data()) << SqlEnv::lastError();
  EXPECT_EQ(serverRows(), (std::vector<std::string>{"100|Skrutky M6|1.75", "300|Klince|0.5"}));
  EXPECT_EQ(shownTexts("PRINT"), (std::vector<std::string>{"obnovujem ---druh_skl"}));
  // Two deletes for the two old rows, 100 and 200.
  EXPECT_EQ(env.sentWith("DELETE FROM [druh_skl]").size(), 2u);
  auto inserts = env.sentWith("INSERT INTO [druh_skl]");
  ASSERT_EQ(inserts.size(), 2u);
  // The server numbers the rows itself, so the identity column must stay out of the insert.
  EXPECT_EQ(inserts[0].sql.find("id_riadok"), std::string::npos);
  // Rows travel in file order, 300 before 100. Only the first three characters are compared
  // because the field is ten wide and its value may be padded.
  EXPECT_EQ(inserts[0].params.at(0).value.str().substr(0, 3), "300");
  // the row version is not read back while the table is refilled
  EXPECT_TRUE(env.sentWith("[f_timestamp]").empty());
  // The identity, unlike the row version, is still fetched after an insert.
  EXPECT_FALSE(env.sentWith("SELECT [id_riadok]").empty());
  // The copy's working table zdbf must be gone both from the folder and from the session.
  EXPECT_FALSE(fs::exists(env.dir / "zdbf.dbf"));
  EXPECT_FALSE(xb::session().used("zdbf"));
  // the main connection is back to automatic transactions
  EXPECT_EQ(xb::odbc::getProp(int(env.app->sqlhndl), "Transactions"), 1);
}

// The replacement is all or nothing. When the second 300 is refused, the first 300 must vanish too
// and the old rows 100 and 200 must be there again.
TEST_F(CopyGenerators, RefusedRowLeavesTheOldRows) {
  ASSERT_TRUE(eng->tvor_vcx_celok());
  // the second row repeats the unique item number
  dbf({{"300", "Klince", 0.5}, {"300", "Klince 2", 0.6}});
  env.shown->shown.clear();
  EXPECT_FALSE(eng->preved_data());
  EXPECT_EQ(serverRows(), (std::vector<std::string>{"100|Skrutky|1.5", "200|Matice|2.5"}));
  // The line with the table's name is printed for a finished table only, so nothing may appear
  // here.
  EXPECT_TRUE(shownTexts("PRINT").empty());
  ASSERT_EQ(env.shownOf("MESSAGEBOX").size(), 1u);
  EXPECT_NE(shownTexts("MESSAGEBOX")[0].find("druh_skl"), std::string::npos);
  // The connection must leave manual transactions after a failure as well, since the rest of the
  // application shares it.
  EXPECT_EQ(xb::odbc::getProp(int(env.app->sqlhndl), "Transactions"), 1);
}

// ------------------------------------------------------------ master_dbc

class MasterGenerators : public Generators {
 protected:
  std::string dbcFolder;
  void SetUp() override {
    Generators::SetUp();
    // The containers lie in a folder apart from the default one. The generator moves the default
    // folder there, and the test can tell which files stay behind.
    dbcFolder = env.dir / "dbc";
    fs::create_directories(dbcFolder);
  }
  // Builds firma.dbc with two tables and a view. druh_skl has a field of each of nine types, and
  // the names key and parent are there because the generator has to rename them.
  void container() {
    auto db = xb::dbc::Database::create(dbcFolder + "/firma.dbc");
    auto col = [](const char* n, char t, int w = 0, int d = 0) {
      xb::dbc::FieldSpec f;
      f.name = n;
      f.type = t;
      f.width = w;
      f.decimals = d;
      return f;
    };
    xb::dbc::TableSpec druh;
    druh.name = "druh_skl";
    druh.fields = {col("skl_cislo", 'C', 8), col("cena", 'N', 10, 2), col("key", 'C', 5), col("poznamka", 'M'), col("aktivny", 'L'),
                   col("datum", 'D'),         col("zmena", 'T'),         col("pocet", 'I'),  col("obrazok", 'G')};
    db->createTable(druh);
    xb::dbc::TableSpec poh;
    poh.name = "skl_poh";
    // The item columns are declared 15 and 12 wide on purpose, against 8 in druh_skl, so that the
    // adjustment of widths can be seen.
    poh.fields = {col("skl_cislo", 'C', 15), col("skl_cislo2", 'C', 12), col("parent", 'I')};
    db->createTable(poh);
    xb::dbc::ViewSpec v;
    v.name = "v_druh";
    v.sql = "SELECT skl_cislo FROM druh_skl";
    v.fields = {{"skl_cislo", "druh_skl.skl_cislo", true, false, "", ""}};
    db->createView(v);
    db->close();
  }

  // One row of master_dbc. key and parent form the tree: a table or view points to its database, a
  // field to its table.
  struct Row {
    std::string dbc, tab, type, name, typ, full, def, create_sql, create_cur, c_mysql;
    int width = 0, prec = 0, key = 0, parent = 0;
  };
  std::vector<Row> rows() {
    std::vector<Row> out;
    auto& m = xb::session().need("master_dbc");
    for (m.goTop(); !m.eof(); m.skip()) {
      // The short fields are trimmed because they come padded to their width. The three long
      // creation texts below are taken as they are, so their exact blanks are compared.
      auto t = [&](const char* f) { return xb::alltrim(m.get(f).str()); };
      // The values are matched to Row by position alone. Changing the order of its members without
      // changing this list would put texts in the wrong member without an error.
      out.push_back({t("dbc_name"), t("tab_name"), t("tab_type"), t("name_type"), t("f_typ"), t("full_typ"), t("def_char"),
                     m.get("create_sql").str(), m.get("create_cur").str(), m.get("c_mysql").str(), int(m.get("f_width").toDouble()),
                     int(m.get("f_prec").toDouble()), int(m.get("key_").toDouble()), int(m.get("parent_").toDouble())});
    }
    return out;
  }
};

// Reads the whole container and checks the tree, the translation of each field and the three
// creation texts made from them.
TEST_F(MasterGenerators, ContainerBecomesATreeWithColumnLists) {
  container();
  std::string before = xb::os::defaultFolder();
  ASSERT_TRUE(eng->gen_master_sql(dbcFolder)) << eng->text_chyby;
  // A successful run leaves the default folder at the container's and keeps the former one in
  // path_old. master_dbc.dbf itself is written to the former folder.
  EXPECT_EQ(xb::os::defaultFolder(), fs::path(dbcFolder).string());
  EXPECT_EQ(eng->path_old, before);
  EXPECT_TRUE(fs::exists(fs::path(before) / "master_dbc.dbf"));
  ASSERT_EQ(eng->zoznam_dbc.size(), 1u);
  // The list of containers is read from index 1, and the name is in capitals without its
  // extension.
  EXPECT_EQ(eng->zoznam_dbc.at(1).str(), "FIRMA");

  auto r = rows();
  // One database, a table with nine fields, a table with three fields and one view make 16 rows.
  ASSERT_EQ(r.size(), 1u + 1u + 9u + 1u + 3u + 1u);
  EXPECT_EQ(r[0].dbc, "FIRMA");
  EXPECT_EQ(r[0].tab, "FIRMA");
  EXPECT_EQ(r[0].type, "");
  EXPECT_EQ(r[0].parent, 0);
  EXPECT_EQ(r[0].key, 1);
  EXPECT_EQ(r[1].type, "Table");
  EXPECT_EQ(r[1].tab, "DRUH_SKL");
  EXPECT_EQ(r[1].parent, 1);
  // Keys run on by one in row order starting from 1, so the row at index 2 has key 3, and all nine
  // fields point to their table's key.
  for (size_t i = 2; i <= 10; ++i) {
    EXPECT_EQ(r[i].type, "Field");
    EXPECT_EQ(r[i].parent, r[1].key);
    EXPECT_EQ(r[i].key, int(i + 1));
  }
  struct F {
    const char* name;
    const char* typ;
    const char* full;
    int width, prec;
    const char* def;
  } fields[] = {{"SKL_CISLO", "C", "char", 8, 0, ""},       {"CENA", "N", "numeric", 10, 2, "0.00"}, {"KEY_", "C", "char", 5, 0, ""},
                {"POZNAMKA", "M", "ntext", 8000, 0, ""},    {"AKTIVNY", "L", "bit", 1, 0, "0"},      {"DATUM", "D", "smalldatetime", 8, 0, ""},
                {"ZMENA", "T", "datetime", 8, 0, ""},        {"POCET", "I", "int", 4, 0, "0.00"},    {"OBRAZOK", "G", "image", 4, 0, ""}};
  // Fields start at index 2, after the database and the table. The field key has become KEY_, and
  // f_width still holds the container's 10 for CENA.
  for (size_t i = 0; i < 9; ++i) {
    const Row& x = r[2 + i];
    EXPECT_EQ(x.name, fields[i].name);
    EXPECT_EQ(x.typ, fields[i].typ) << x.name;
    EXPECT_EQ(x.full, fields[i].full) << x.name;
    EXPECT_EQ(x.width, fields[i].width) << x.name;
    EXPECT_EQ(x.prec, fields[i].prec) << x.name;
    EXPECT_EQ(x.def, fields[i].def) << x.name;
  }
  // CENA grows from N(10,2) to numeric(13,2) only in the creation texts. Date, time and image
  // columns get neither NOT NULL nor a default, and the row version and identity columns are added
  // at the end though the container lacks them.
  EXPECT_EQ(r[1].create_sql,
            "([SKL_CISLO] char(8) NOT NULL DEFAULT (''),[CENA] numeric(13,2) NOT NULL DEFAULT 0.00,"
            "[KEY_] char(5) NOT NULL DEFAULT (''),[POZNAMKA] ntext NOT NULL DEFAULT (''),[AKTIVNY] bit NOT NULL DEFAULT 0,"
            "[DATUM] smalldatetime,[ZMENA] datetime,[POCET] int NOT NULL DEFAULT 0,[OBRAZOK] image,"
            "[f_timestamp] timestamp NOT NULL,[id_riadok] int IDENTITY(1,1) NOT NULL PRIMARY KEY)");
  // The cursor text uses the widened N(13,2) as well, but leaves out the two columns added for the
  // server.
  EXPECT_EQ(r[1].create_cur, "(SKL_CISLO C(8),CENA N(13,2),KEY_ C(5),POZNAMKA M,AKTIVNY L,DATUM D,ZMENA T,POCET I,OBRAZOK G)");
  EXPECT_EQ(r[1].c_mysql,
            "(SKL_CISLO char(8) NOT NULL DEFAULT '',CENA numeric(13,2) NOT NULL DEFAULT 0,KEY_ char(5) NOT NULL DEFAULT '',"
            "POZNAMKA text NOT NULL DEFAULT '',AKTIVNY TINYINT(1) NOT NULL DEFAULT 0,DATUM datetime,ZMENA datetime,"
            "POCET int NOT NULL DEFAULT 0,OBRAZOK blob) WITH OIDS ");
  // the second table: item keys take the width of DRUH_SKL's, PARENT becomes PARENT_
  EXPECT_EQ(r[11].tab, "SKL_POH");
  EXPECT_EQ(r[11].parent, 1);
  EXPECT_EQ(r[12].name, "SKL_CISLO");
  // The declared width was 15; 8 is the width of SKL_CISLO in DRUH_SKL. The next item column
  // shrinks from 12 in the same way.
  EXPECT_EQ(r[12].width, 8);
  EXPECT_EQ(r[13].name, "SKL_CISLO2");
  EXPECT_EQ(r[13].width, 8);
  EXPECT_EQ(r[14].name, "PARENT_");
  // The first 52 characters reach into the second column's name, enough to show that the creation
  // text uses the adjusted width 8.
  EXPECT_EQ(r[11].create_sql.substr(0, 52), "([SKL_CISLO] char(8) NOT NULL DEFAULT (''),[SKL_CISL");
  EXPECT_EQ(r[15].type, "View");
  EXPECT_EQ(r[15].tab, "V_DRUH");
  EXPECT_EQ(r[15].parent, 1);
}

// The two refusals differ in their text: the first call names no folder, the second names one that
// exists but is empty, as container() was not called.
TEST_F(MasterGenerators, NoFolderOrNoContainerFails) {
  EXPECT_FALSE(eng->gen_master_sql());
  EXPECT_EQ(eng->text_chyby, "ERROR - musí byť vybraný adresár ...");
  // master_dbc is opened even when the run fails for want of a folder.
  EXPECT_TRUE(xb::session().used("master_dbc"));
  EXPECT_FALSE(eng->gen_master_sql(dbcFolder));
  EXPECT_EQ(eng->text_chyby, "ERROR - v adresári nie je žiadna databáza ...");
  EXPECT_EQ(eng->zoznam_dbc.size() <= 1, true);
}

// ------------------------------------------------------------ database from master_dbc

// The generated database is SKLAD: the stand-in's own database is firma.
class CreateGenerators : public MasterGenerators {
 protected:
  // Counts down: each switch to SKLAD that is refused takes one off, and at zero the server
  // answers again.
  int useFailures = 0;  // switches to SKLAD the server refuses on demand
  // The existence count gets the bracketed name as a parameter.
  void watchCount() {
    // This fault never replaces an answer. It only looks at the parameter and returns nullopt, so
    // the real count still runs.
    env.server->fault(R"(FROM sysobjects WHERE id = OBJECT_ID\(\?\))", [](const std::smatch&, std::vector<Param>& p) -> std::optional<Outcome> {
      std::string n = p.at(0).value.str();
      EXPECT_TRUE(n.size() > 2 && n.front() == '[' && n.back() == ']') << n;
      return std::nullopt;
    });
  }
  void SetUp() override {
    MasterGenerators::SetUp();
    container();
    // Must succeed first, because tvor_sql_tabulky works from the master_dbc that this call fills.
    ASSERT_TRUE(eng->gen_master_sql(dbcFolder));
    eng->sql_server = Value::character("srv");
    eng->sql_user = "u";
    eng->sql_password = "p";
    eng->sql_databaza = "SKLAD";
    // With loapphndl false the engine connects by itself from the four values above instead of
    // using the application's handle.
    eng->loapphndl = false;
    env.server->fault(R"(^USE \[SKLAD\]$)", [this](const std::smatch&, std::vector<Param>&) -> std::optional<Outcome> {
      // The comma operator lowers the counter before the failure is returned, so useFailures = 1
      // spoils exactly one switch.
      if (useFailures > 0) return --useFailures, Outcome::failure("Database 'SKLAD' does not exist.", "42000", 911);
      return std::nullopt;
    });
    watchCount();
    env.server->knownGap(" image");          // the parser knows no image type
    env.server->knownGap("drop database");  // nor DROP DATABASE of a bracketed name
  }
  // SKLAD as an earlier run left it: DRUH_SKL without some of its columns.
  void existingDatabase() {
    // Ends with a switch back to firma, because run uses the test's own connection and later
    // statements would otherwise go to SKLAD.
    run({"CREATE DATABASE [SKLAD]", "USE [SKLAD]",
         "CREATE TABLE DRUH_SKL (SKL_CISLO char(8) NOT NULL DEFAULT '', CENA numeric(10,2), POCET int,"
         " id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY)",
         "USE [firma]"});
  }
  // Returns the ALTER statements for DRUH_SKL in the order they were sent, so a test can compare
  // both their texts and their sequence.
  std::vector<std::string> alterTexts() {
    std::vector<std::string> texts;
    for (const auto& a : env.sentWith("ALTER TABLE [DRUH_SKL]")) texts.push_back(a.sql);
    return texts;
  }
};

// With no SKLAD on the server the run makes everything. The order is switch, create the database,
// switch again, then table by table.
TEST_F(CreateGenerators, CreatesTheDatabaseThenMissingTablesAndColumns) {
  // SKLAD is not on the server: the switch fails, the database is created
  ASSERT_TRUE(eng->tvor_sql_tabulky()) << shownTexts("MESSAGEBOX").size();
  EXPECT_EQ(env.sentWith("CREATE DATABASE [SKLAD]").size(), 1u);
  // The first switch fails and leads to the creation, the second enters the new database.
  EXPECT_EQ(env.sentWith("USE [SKLAD]").size(), 2u);
  EXPECT_EQ(shownTexts("PRINT"), (std::vector<std::string>{"DRUH_SKL", "SKL_POH"}));
  // the missing tables, created with their column lists
  auto created = env.sentWith("CREATE TABLE [SKL_POH]");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_NE(created[0].sql.find("[PARENT_] int NOT NULL DEFAULT 0"), std::string::npos);
  EXPECT_EQ(env.sentWith("CREATE TABLE [DRUH_SKL]").size(), 1u);
  // A table created just now already has its full column list, so no ALTER may follow.
  EXPECT_TRUE(alterTexts().empty());
  EXPECT_TRUE(env.shownOf("MESSAGEBOX").empty());
}

// The counterpart of the previous test: DRUH_SKL exists but is out of date, so it has to be
// altered in place while SKL_POH is created whole.
TEST_F(CreateGenerators, AltersTheExistingTableAndAddsTheMissingOne) {
  existingDatabase();
  // existingDatabase sent a CREATE DATABASE and a USE of its own, which would spoil the counts
  // below.
  env.server->clearSent();
  ASSERT_TRUE(eng->tvor_sql_tabulky()) << shownTexts("MESSAGEBOX").at(0) << SqlEnv::lastError();
  EXPECT_TRUE(env.sentWith("CREATE DATABASE").empty());
  // The database is there, so the first switch succeeds and there is no second one.
  EXPECT_EQ(env.sentWith("USE [SKLAD]").size(), 1u);
  EXPECT_EQ(shownTexts("PRINT"), (std::vector<std::string>{"DRUH_SKL", "SKL_POH"}));
  EXPECT_EQ(env.sentWith("CREATE TABLE [SKL_POH]").size(), 1u);
  EXPECT_TRUE(env.sentWith("CREATE TABLE [DRUH_SKL]").empty());
  // CENA altered, the missing columns added, SKL_CISLO and POCET left
  EXPECT_EQ(alterTexts(), (std::vector<std::string>{
                              "ALTER TABLE [DRUH_SKL] ALTER COLUMN [CENA] numeric(13,2) NOT NULL",
                              "ALTER TABLE [DRUH_SKL] ADD [KEY_] char(5) NOT NULL DEFAULT ('')",
                              "ALTER TABLE [DRUH_SKL] ADD [POZNAMKA] ntext NOT NULL DEFAULT ('')",
                              "ALTER TABLE [DRUH_SKL] ADD [AKTIVNY] bit NOT NULL DEFAULT 0",
                              "ALTER TABLE [DRUH_SKL] ADD [DATUM] smalldatetime",
                              "ALTER TABLE [DRUH_SKL] ADD [ZMENA] datetime",
                              "ALTER TABLE [DRUH_SKL] ADD [OBRAZOK] image",
                          }));
  // the tables as the server now has them
  auto c = env.server->connect();
  std::vector<Param> none;
  // This connection was not switched to SKLAD, hence the names with database and owner in front.
  Outcome o = c->execute("SELECT COUNT(*) AS n FROM SKLAD.dbo.SKL_POH", none);
  EXPECT_TRUE(o.ok) << (o.errors.empty() ? "" : o.errors[0].message);
  o = c->execute("SELECT KEY_, POZNAMKA, AKTIVNY, DATUM, ZMENA, OBRAZOK FROM SKLAD.dbo.DRUH_SKL", none);
  EXPECT_TRUE(o.ok) << (o.errors.empty() ? "" : o.errors[0].message);
  // CENA now refuses an empty price and keeps two decimals
  o = c->execute("INSERT INTO SKLAD.dbo.DRUH_SKL (SKL_CISLO, CENA) VALUES ('1', NULL)", none);
  EXPECT_FALSE(o.ok);
  o = c->execute("INSERT INTO SKLAD.dbo.DRUH_SKL (SKL_CISLO, CENA) VALUES ('2', 1.234)", none);
  EXPECT_TRUE(o.ok) << (o.errors.empty() ? "" : o.errors[0].message);
  o = c->execute("SELECT CENA FROM SKLAD.dbo.DRUH_SKL WHERE SKL_CISLO = '2'", none);
  ASSERT_TRUE(o.ok && !o.results.empty() && !o.results[0].rows.empty());
  // 1.234 is stored with two decimals as 1.23, so the altered type keeps its scale.
  EXPECT_DOUBLE_EQ(o.results[0].rows[0].at(0).toDouble(), 1.23);
  EXPECT_TRUE(env.shownOf("MESSAGEBOX").empty());
}

// Breaks the run at one step after another and expects false and exactly one message each time.
// The cases share one server, so their order matters: the first leaves SKLAD behind for the
// others.
TEST_F(CreateGenerators, RefusalsEndTheRun) {
  struct Case {
    const char* pattern;
    const char* message;
    int useFailures;  // SKLAD exists from the first case on
  } cases[] = {{R"(FROM sysobjects WHERE id = OBJECT_ID\(\?\))", "Nespravne vykonany prikaz na SQL", 0},
               {R"(^CREATE TABLE \[DRUH_SKL\])", "Nemozem vytvorit tabulku DRUH_SKL", 0},
               {R"(^CREATE DATABASE)", "databazu sa nepodarilo vytvorit", 1}};
  const char* refused = nullptr;  // the pattern the server refuses now
  for (const auto& c : cases)
    env.server->fault(c.pattern, [&refused, &c](const std::smatch&, std::vector<Param>&) -> std::optional<Outcome> {
      // Every case has its fault installed from the start, and refused picks the active one.
      // Comparing the pointers is enough, because refused is set from the same array element.
      if (refused != c.pattern) return std::nullopt;
      return Outcome::failure("refused", "42000", 262);
    });
  for (const auto& c : cases) {
    refused = c.pattern;
    env.shown->shown.clear();
    // The last case needs one refused switch. SKLAD exists by then, and without that the run would
    // never reach CREATE DATABASE.
    useFailures = c.useFailures;
    EXPECT_FALSE(eng->tvor_sql_tabulky()) << c.message;
    auto boxes = shownTexts("MESSAGEBOX");
    ASSERT_EQ(boxes.size(), 1u) << c.message;
    EXPECT_EQ(boxes[0], c.message);
    eng->lnhandle = 0;  // the next case connects anew
  }
  refused = nullptr;
  // a switch that fails after the creation
  env.run("DROP DATABASE [SKLAD]");
  // With SKLAD dropped, the first refused switch leads to a creation that works, and the second
  // refusal hits the switch after it.
  useFailures = 2;
  env.shown->shown.clear();
  EXPECT_FALSE(eng->tvor_sql_tabulky());
  EXPECT_EQ(shownTexts("MESSAGEBOX"), (std::vector<std::string>{"databazu sa nepodarilo otvorit"}));
  // Sent in the first case, in the refused third case and in this last run. The second case found
  // the database and sent none.
  EXPECT_EQ(env.sentWith("CREATE DATABASE [SKLAD]").size(), 3u);
}

// ------------------------------------------------------------ the viewer

class ViewerGenerators : public Generators {
 protected:
  void SetUp() override {
    Generators::SetUp();
    run({"CREATE TABLE druh_skl (skl_cislo varchar(10), nazov varchar(30))", "INSERT INTO druh_skl VALUES ('100', 'Skrutky')",
         "INSERT INTO druh_skl VALUES ('200', 'Matice')"});
    // The blanks around the server name are deliberate: the expected connection texts below
    // contain it trimmed.
    eng->sql_server = Value::character(" srv ");
    eng->sql_user = "u";
    eng->sql_password = "p";
    eng->sql_databaza = "FIRMA";
    eng->loapphndl = false;
  }
};

// Checks how the connection text is put together from the settings, then the listing and the
// clean-up after it.
TEST_F(ViewerGenerators, ConnectsOnItsOwnAndPrintsTheRows) {
  struct Case {
    bool trusted;
    // A password with a semicolon would end its entry early, so it is put in braces and a closing
    // brace inside is doubled: p;x} becomes {p;x}}}. A trusted connection names neither user nor
    // password.
    std::string password, connect;
  } cases[] = {{false, "p", "Server=srv;Driver=SQL Server;Database=FIRMA;uid=u;pwd=p"},
               {false, "p;x}", "Server=srv;Driver=SQL Server;Database=FIRMA;uid=u;pwd={p;x}}}"},
               {true, "p", "Server=srv;Driver=SQL Server;Database=FIRMA"}};
  for (const auto& c : cases) {
    env.connects.clear();
    env.shown->shown.clear();
    eng->sql_truscon = c.trusted;
    eng->sql_password = c.password;
    // A zero handle makes the engine connect again, so each case really uses its own settings.
    eng->lnhandle = 0;
    ASSERT_TRUE(eng->tvor_pohlad("druh_skl"));
    ASSERT_EQ(env.connects.size(), 3u);  // the object's two, then the viewer's own
    EXPECT_EQ(env.connects[2], c.connect);
    // The listing is the table's name, a line of column names in capitals, then one line for each
    // row.
    EXPECT_EQ(shownTexts("PRINT"), (std::vector<std::string>{"druh_skl", "SKL_CISLO | NAZOV", "100 | Skrutky", "200 | Matice"}));
    EXPECT_EQ(xb::odbc::connection(env.handles.back()), nullptr);  // closed with the listing
  }
  EXPECT_FALSE(xb::session().used("druh_skl"));
}

// The check for the table and the listing are separate steps, so a failed check is only noted. A
// failed connection, by contrast, ends the call.
TEST_F(ViewerGenerators, MissingTableSetsTheTextAndGoesOn) {
  // qv_ci_tabulka is not there: the check fails, the listing is tried
  env.server->fault(R"(^EXEC qv_ci_tabulka)", [](const std::smatch&, std::vector<Param>&) -> std::optional<Outcome> {
    return Outcome::failure("Could not find stored procedure 'qv_ci_tabulka'.", "42000", 2812);
  });
  // Returns true although text_chyby is set: the result tells that the listing ran, not that the
  // check passed.
  EXPECT_TRUE(eng->tvor_pohlad("druh_skl"));
  EXPECT_EQ(eng->text_chyby, "ERROR - namám tabuľku v aktuálnej databáze ...");
  EXPECT_EQ(shownTexts("PRINT").size(), 4u);

  // From here on every connection attempt is refused. The handle is zeroed below so that the
  // engine has to make one.
  env.accept = [](const std::string&) { return false; };
  eng->lnhandle = 0;
  EXPECT_FALSE(eng->tvor_pohlad("druh_skl"));
  EXPECT_EQ(eng->text_chyby, "ERROR - neviem sa napojiť na SQL z tvor_pohlad ...");
}

// The method is called by name and must return without sending, showing or connecting anything.
TEST_F(ViewerGenerators, TvorVcxDoesNothing) {
  env.connectFirm();
  // Drops whatever connecting may have sent, so the check below sees the call alone.
  env.server->clearSent();
  eng->call("tvor_vcx", {Value::character("x")});
  EXPECT_TRUE(env.server->sent().empty());
  EXPECT_TRUE(env.shown->shown.empty());
  EXPECT_TRUE(env.connects.empty());
}

}  // namespace
}  // namespace trav

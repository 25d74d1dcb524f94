// The schema maintenance steps against the SQL Server stand-in on
// PostgreSQL: the catalogue views, the index and view statements and the
// database settings run on the server; each step is judged by what it sent
// and by the catalogue it leaves. Faults stage only the refusals a test
// needs (a catalogue the login may not read, a failed shrink).
#include <gtest/gtest.h>

#include "frame/frm_uzav.h"
#include "sqldata/schema_maint.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/ui/events.h"

using namespace trav;
using xb::Value;
using xb::odbc::Outcome;
using xb::odbc::Param;
using xb::odbc::ResultSet;

namespace {

Value C(const std::string& s) { return Value::character(s); }

// Gives each test its own server environment, a connected firm database and a fresh p. Tests fill
// tables with env.run, call one step of maint on p, then compare the statements sent, the boxes
// shown and the catalogue.
class MaintTest : public ::testing::Test {
 protected:
  sqltest::SqlEnvPg env;
  std::shared_ptr<sql_prikaz_proc> p;

  void SetUp() override {
    xb::os::setDefaultFolder(env.dir.str());
    // Error boxes depend on this mode: IndexListFailureDropsNothing turns it off and the same
    // failure shows none.
    xb::setDevelopmentMode(true);
    // forms the parser's grammar lacks
    for (const char* g : {"alter database", "begin try", "declare @db", "set @db", "set @model", "create view [s_druhy]", "if @model"})
      env.server->knownGap(g);
    env.connectFirm();
    // The class must be registered before createObject can find it by name.
    registerSchema();
    p = std::static_pointer_cast<sql_prikaz_proc>(xb::createObject("sql_prikaz_proc"));
    // The tests put master_idx.dbf here and look for master_proc.dbf here.
    p->cpathmaster = env.dir.str();
  }

  // Texts of the recorded statements that match t, in sending order. Statements the server refused
  // are among them, so a hit proves an attempt, not a success.
  std::vector<std::string> sentWith(const std::string& t) {
    std::vector<std::string> out;
    for (const auto& s : env.sentWith(t)) out.push_back(s.sql);
    return out;
  }
  // Boxes pile up over a whole test. A test that calls a step twice sees the boxes of both calls
  // unless it clears env.shown->shown in between.
  std::vector<std::string> boxes() {
    std::vector<std::string> out;
    for (const auto& s : env.shownOf("MESSAGEBOX")) out.push_back(s.text);
    return out;
  }
  // A missing err.err reads as empty text, so a search in it simply finds nothing.
  std::string errFile() {
    std::string f = env.dir.str("err.err");
    return xb::os::fileExists(f) ? xbtest::readFile(f) : std::string();
  }
  // The single-entry bookkeeping tables the views read.
  void bookkeepingTables() {
    env.run("CREATE TABLE doklady (PDOKLAD int, DATUM varchar(10), DOKLAD varchar(10), FAKTURA varchar(10), PARTNER varchar(10), MENA varchar(3),"
            " STREDISKO varchar(5), ZAKAZKA varchar(5), UZIVATEL varchar(5), CASZMENY varchar(5), ZAKLTYP varchar(1), TYPOBRATU varchar(10),"
            " DATUMZDPLN varchar(10), FAKTDPH varchar(10))");
    env.run("CREATE TABLE jdennik (PDOKLAD int, NAZOV varchar(10), HOT_PR numeric(12,2), HOT_VYD numeric(12,2), ZNAK varchar(3), DAN_PR int,"
            " DAN_VY int, DEV_PR int, DEV_VYD int, KURZ int, EXPORT int, PRIMKEY int, SUMA2 int, ZNAK2 int, SUMA3 int, ZNAK3 int, SUMA4 int,"
            " ZNAK4 int, CENTV_PR int, UCET_PR int, NP_PR int, CENTV_VYD int, UCET_VYD int, NP_VYD int, UVER_VYD int)");
    env.run("CREATE TABLE josnova (ZNAK varchar(3), NEPENAZNY int)");
  }
};

// ---- application filter ----

TEST_F(MaintTest, FilterLettersFromSettingsAndArgument) {
  // Expected letters for each setting: S alone gains a leading U, P widens to PUSOV, and US stays
  // as it is since U is already there. With both flags on, Z and R follow; the flags are switched
  // together, so this case does not tell which flag adds which letter.
  struct Case {
    std::string regcis;
    bool odpad, cestka;
    std::string want;
  } cases[] = {{"S", false, false, "US"}, {"P", false, false, "PUSOV"}, {"S", true, true, "USZR"}, {"US", false, false, "US"}};
  for (const auto& c : cases) {
    xb::vars().declarePublic("e_regcis").value = C(c.regcis);
    xb::vars().declarePublic("e_odpad").value = Value::logical(c.odpad);
    xb::vars().declarePublic("e_cestka").value = Value::logical(c.cestka);
    // An empty Value makes the function work from the public settings.
    EXPECT_EQ(maint::filterLetters(Value()), c.want) << c.regcis;
  }
  // letters passed are taken as they are
  EXPECT_EQ(maint::filterLetters(C("S")), "S");
  // a visible text LEN_APLIKACIA keeps the installation's letters
  xb::vars().declarePublic("e_regcis").value = C("S");
  xb::vars().declarePublic("LEN_APLIKACIA").value = C("");
  // Without the variable the same setting gave US in the first case above.
  EXPECT_EQ(maint::filterLetters(Value()), "S");
}

TEST_F(MaintTest, FilterMarksByTriedaAndCopiesDruc) {
  auto& s = xb::session();
  xb::Cursor& d = s.createCursor("datazal", {xb::dbf::field("alias", 'C', 20), xb::dbf::field("trieda", 'C', 10)});
  d.append({{0, C("doklady")}, {1, C("U")}});
  d.append({{0, C("druh_skl")}, {1, C("S")}});
  // Two letters in trieda: one letter in common with the filter is enough for a mark, so SV
  // matches S.
  d.append({{0, C("zakazka")}, {1, C("SV")}});
  // The match is case-sensitive: a lower-case s stays unmarked under the filter S.
  d.append({{0, C("lower")}, {1, C("s")}});
  xb::vars().declarePublic("druc").value = C("J");
  ASSERT_TRUE(maint::filter_aplikacii(*p, C("S")));
  EXPECT_EQ(p->_druc, "J");
  xb::Cursor* v = s.cursor("vyber_dbf");
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->hasField("trieda"));
  std::vector<std::string> marked;
  int n = 0;
  // All four rows must reach vyber_dbf. The filter leaves no row out, it only sets ci_ide on those
  // that match.
  for (v->goTop(); !v->eof(); v->skip(1), ++n)
    if (v->get("ci_ide").asBool()) marked.push_back(xb::alltrim(v->get("alias").str()));
  EXPECT_EQ(n, 4);
  EXPECT_EQ(marked, (std::vector<std::string>{"druh_skl", "zakazka"}));
}

// ---- indexes ----

TEST_F(MaintTest, DropsListedUniqueIndexesAndPassesOverRefusals) {
  // a unique index of two columns, a unique constraint, a primary key and a plain index
  env.run("CREATE TABLE druh_skl (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, skl_cislo varchar(6), druh varchar(20))");
  env.run("CREATE UNIQUE INDEX ix_druh ON druh_skl (skl_cislo, druh)");
  env.run("CREATE INDEX ix_plain ON druh_skl (druh)");
  env.run("CREATE TABLE partner (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, partner varchar(10), CONSTRAINT uq_partner UNIQUE (partner))");
  // Forgets the setup statements, so that what is counted below comes from the step alone.
  env.server->clearSent();
  // Refused drops do not change the result: it is true although two of the three statements fail.
  EXPECT_TRUE(maint::zrus_idx(*p));
  std::vector<std::string> drops;
  for (const auto& d : sentWith("DROP INDEX")) drops.push_back(d.substr(std::string("DROP INDEX ").size()));
  // the second column's row finds the index gone; the constraint's index is refused
  EXPECT_EQ(drops, (std::vector<std::string>{"[ix_druh] ON [druh_skl]", "[ix_druh] ON [druh_skl]", "[uq_partner] ON [partner]"}));
  // The step leaves its index list open as zistene_idx. It has one row for each index column,
  // which is why ix_druh with two columns is dropped twice.
  xb::Cursor* z = xb::session().cursor("zistene_idx");
  ASSERT_TRUE(z);
  EXPECT_TRUE(z->hasField("keycnt") && z->hasField("status"));
  z->goTop();
  EXPECT_EQ(z->get("keycnt").toDouble(), 2);
  EXPECT_EQ(z->get("status").toDouble(), 2);
  // the query itself leaves primary keys (other status) and plain indexes out
  ASSERT_EQ(sentWith("sysindexes").size(), 1u);
  EXPECT_NE(sentWith("sysindexes")[0].find("i.status IN (4098, 2101250, 2)"), std::string::npos);
  // One box for the second drop of ix_druh and one for uq_partner.
  EXPECT_EQ(boxes(), (std::vector<std::string>{"Chyba pri vymazani indexu", "Chyba pri vymazani indexu"}));
  int h = env.open();
  ASSERT_GE(xb::odbc::exec(h, "SELECT name FROM sys.indexes ORDER BY name", "ix"), 0) << sqltest::SqlEnv::lastError();
  std::vector<std::string> left;
  for (const auto& r : xb::odbc::result("ix")->rows) left.push_back(xb::alltrim(r.at(0).str()));
  // uq_partner survives because SQL Server does not let DROP INDEX remove an index that backs a
  // constraint; the constraint itself would have to be dropped.
  EXPECT_EQ(left, (std::vector<std::string>{"druh_skl_pkey", "ix_plain", "partner_pkey", "uq_partner"}));
}

TEST_F(MaintTest, IndexListFailureDropsNothing) {
  env.run("CREATE TABLE partner (partner varchar(10), CONSTRAINT uq_partner UNIQUE (partner))");
  // a login that may not read the catalogue
  env.server->fault(R"(FROM sysobjects o JOIN sysindexes)", [](const std::smatch&, std::vector<Param>&) -> std::optional<Outcome> {
    return Outcome::failure("no permission", "42000", 229);
  });
  EXPECT_FALSE(maint::zrus_idx(*p));
  EXPECT_TRUE(sentWith("DROP INDEX").empty());
  EXPECT_EQ(boxes(), (std::vector<std::string>{"Chyba pri zistovani indexov z SQL databazy..."}));
  // outside development mode the same failure passes silently
  xb::setDevelopmentMode(false);
  // The box from the first call must go, or the check for silence would see it.
  env.shown->shown.clear();
  EXPECT_FALSE(maint::zrus_idx(*p));
  EXPECT_TRUE(boxes().empty());
}

TEST_F(MaintTest, CreatesMasterIndexesOverAllTheirColumns) {
  env.run("CREATE TABLE druh_skl (skl_cislo varchar(6), druh varchar(20))");
  env.run("CREATE TABLE partner (partner varchar(10), ico varchar(10))");
  // an index the master names exists already; partner codes repeat
  env.run("CREATE INDEX ix_ico ON partner (ico)");
  env.run("INSERT INTO partner (partner, ico) VALUES ('P1', '1'), ('P1', '2')");
  xb::dbf::TableDef def;
  def.fields = {xb::dbf::field("name_table", 'C', 30), xb::dbf::field("name_index", 'C', 30), xb::dbf::field("name_colum", 'C', 30),
                xb::dbf::field("keycnt", 'N', 3), xb::dbf::field("status", 'N', 10)};
  {
    auto t = xb::dbf::Table::create(env.dir.str("master_idx.dbf"), def);
    (void)t;
  }
  xb::UseOptions u;
  u.table = env.dir.str("master_idx.dbf");
  u.alias = "master_idx";
  u.newArea = true;
  xb::Cursor& m = xb::session().use(u);
  // keycnt is written as 1 for each row, even for the two-column ix_druh, so the column list has
  // to come from the rows themselves. st 2 asks for a unique index and 0 for a plain one.
  auto add = [&](const char* t, const char* i, const char* c, int st) {
    m.append({{0, C(t)}, {1, C(i)}, {2, C(c)}, {3, Value::number(1)}, {4, Value::number(st)}});
  };
  add("druh_skl", "ix_druh", "skl_cislo", 2);
  add("chyba", "ix_chyba", "a", 2);  // no such table
  add("partner", "ix_ico", "ico", 0);
  add("partner", "uq_partner", "partner", 2);
  // Kept apart from its first row on purpose of the check: the step must gather columns by table
  // and index name, not by neighbouring rows.
  add("druh_skl", "ix_druh", "druh", 2);  // second column of ix_druh, later in the master
  // the stand-in's databases hold their tables in dbo alone
  p->akt_databaza = "dbo";
  env.server->clearSent();
  EXPECT_TRUE(maint::vytvor_idx(*p));
  // The table chyba gets no statement at all. ix_ico is sent although it exists, and the server's
  // refusal is passed over.
  EXPECT_EQ(sentWith("INDEX ["), (std::vector<std::string>{"CREATE UNIQUE INDEX [ix_druh] ON [dbo].[druh_skl] ([skl_cislo], [druh])",
                                                          "CREATE INDEX [ix_ico] ON [dbo].[partner] ([ico])",
                                                          "CREATE UNIQUE INDEX [uq_partner] ON [dbo].[partner] ([partner])"}));
  int h = env.open();
  ASSERT_GE(xb::odbc::exec(h, "SELECT i.name, i.status, i.keycnt FROM sysindexes i JOIN sysobjects o ON o.id = i.id ORDER BY i.name", "ix"), 0)
      << sqltest::SqlEnv::lastError();
  std::vector<std::string> made;
  for (const auto& r : xb::odbc::result("ix")->rows)
    made.push_back(xb::alltrim(r.at(0).str()) + "," + std::to_string(int(r.at(1).toDouble())) + "," + std::to_string(int(r.at(2).toDouble())));
  // Each entry reads name, status, keycnt. uq_partner is absent because the code P1 occurs twice,
  // and a unique index cannot be built over duplicates.
  EXPECT_EQ(made, (std::vector<std::string>{"ix_druh,2,2", "ix_ico,0,1"}));
  std::string err = errFile();
  // Only the refused unique index is written to err.err; the refused plain ix_ico leaves no trace
  // there, and neither one shows a box.
  EXPECT_NE(err.find("chyba pri vytvoreni unique indexu partner uq_partner"), std::string::npos) << err;
  EXPECT_EQ(err.find("ix_ico"), std::string::npos);
  EXPECT_TRUE(boxes().empty());
}

// ---- collation ----

TEST_F(MaintTest, CollationSwitchIsOneBatch) {
  // The bracket in the name tests the quoting: inside [ ] a closing bracket is doubled, giving
  // [fir]]ma], while in the string N'fir]ma' it stays single.
  p->sqldatabaza = "fir]ma";
  p->default_collation = "Czech_CI_AS";
  env.run("CREATE DATABASE [fir]]ma]");
  env.server->clearSent();
  EXPECT_TRUE(maint::zapis_collate_mdf(*p));
  // one batch: the server's record splits it into its statements
  EXPECT_EQ(sentWith("ALTER DATABASE"), (std::vector<std::string>{"ALTER DATABASE [fir]]ma] SET SINGLE_USER WITH ROLLBACK IMMEDIATE",
                                                                  "ALTER DATABASE [fir]]ma] COLLATE Czech_CI_AS",
                                                                  "ALTER DATABASE [fir]]ma] SET MULTI_USER"}));
  // Three in total means that the step sent nothing besides these statements.
  EXPECT_EQ(env.server->sent().size(), 3u);
  int h = env.open();
  ASSERT_GE(xb::odbc::exec(h, "SELECT collation_name, user_access_desc FROM sys.databases WHERE name = N'fir]ma'", "db"), 0)
      << sqltest::SqlEnv::lastError();
  const ResultSet* db = xb::odbc::result("db");
  ASSERT_TRUE(db && db->rows.size() == 1);
  // Read back from the catalogue, since sent statements alone would not show that the collation
  // took effect and that the database is open to other users again.
  EXPECT_EQ(db->rows[0].at(0).str(), "Czech_CI_AS");
  EXPECT_EQ(db->rows[0].at(1).str(), "MULTI_USER");
  env.server->clearSent();
  // a collation the server does not know is refused
  p->default_collation = "Nie_CI_AS";
  EXPECT_FALSE(maint::zapis_collate_mdf(*p));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"Chyba pri prepnuti collation na MDF"}));
  env.server->clearSent();
  p->default_collation = "";
  // With no collation set there is nothing to switch: the step reports success and sends nothing.
  EXPECT_TRUE(maint::zapis_collate_mdf(*p));
  EXPECT_TRUE(env.server->sent().empty());
}

TEST_F(MaintTest, CollationListing) {
  env.run("CREATE TABLE druh_skl (druh varchar(20), cena numeric(12,2), kod varchar(5) COLLATE Czech_CI_AS)");
  EXPECT_TRUE(maint::zisti_collation(*p));
  xb::Cursor* z = xb::session().cursor("zoz_coll_sql");
  ASSERT_TRUE(z);
  z->goTop();
  // cursor field names hold ten characters: collation_name reads as its third field
  ASSERT_EQ(z->fieldCount(), 3);
  EXPECT_EQ(xb::alltrim(z->get("tablename").str()), "druh_skl");
  // druh was created without a collation of its own, so it shows the database's. get(2) counts
  // from zero and is the third field.
  EXPECT_EQ(xb::alltrim(z->get(2).str()), "Slovak_CI_AS");
  // a number column has none; a column of its own collation names it
  z->skip(1);
  EXPECT_EQ(xb::alltrim(z->get(2).str()), "");
  z->skip(1);
  EXPECT_EQ(xb::alltrim(z->get(2).str()), "Czech_CI_AS");
  // a login that may not read the catalogue
  env.server->fault(R"(FROM sys\.columns c JOIN sys\.tables)", [](const std::smatch&, std::vector<Param>&) -> std::optional<Outcome> {
    return Outcome::failure("no permission", "42000", 229);
  });
  // The listing fails as a whole when the catalogue cannot be read, and the step says so in a box.
  EXPECT_FALSE(maint::zisti_collation(*p));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"chyba pri zistovani collation..."}));
}

TEST_F(MaintTest, InitTakesTheApplicationHandle) {
  p->sqlhndl = 0;
  maint::Init(*p);
  EXPECT_EQ(p->sqlhndl, env.app->sqlhndl);
  // With oapp no longer an object there is no handle to take over, and Init leaves the 7 alone
  // instead of resetting it.
  xb::vars().declarePublic("oapp").value = Value::logical(false);
  p->sqlhndl = 7;
  maint::Init(*p);
  EXPECT_EQ(p->sqlhndl, 7);
}

// ---- procedure harvest ----

TEST_F(MaintTest, HarvestWritesDefinitionsByName) {
  env.server->knownGap("create function zla");  // the parser reads no WITH ENCRYPTION of a function
  // The server's text may hold NUL characters: the procedure's last line has one.
  env.run(std::string("create proc qv_stav\r\nas select 1\r\n-- kon\0iec", 44));
  env.run("create view v_nova as select 2");
  env.run("create function zla() returns int with encryption as begin return 1 end");  // no text to read back
  xb::setDevelopmentMode(true);
  ASSERT_TRUE(maint::zisti_proc_sql(*p));  // the missing file is created first
  // a second harvest over a stored name written differently
  {
    xb::UseOptions u;
    u.table = env.dir.str("master_proc.dbf");
    u.alias = "mp";
    u.newArea = true;
    xb::Cursor& m = xb::session().use(u);
    EXPECT_EQ(m.fieldCount(), 10);
    EXPECT_EQ(m.fields()[9].name, "APLIK");
    // The empty loop only moves the record pointer to the row of qv_stav; the ASSERT after it
    // catches a miss before the row is overwritten.
    for (m.goTop(); !m.eof() && xb::alltrim(m.get("name_sql").str()) != "qv_stav"; m.skip(1)) {
    }
    ASSERT_FALSE(m.eof());
    // The second harvest must recognise this row despite the leading blanks, the capitals and the
    // longer tail. It then writes the name anew and leaves nazov as it was.
    m.replace({{"name_sql", C("  QV_STAV_old")}, {"nazov", C("kept")}});
    xb::session().closeAlias("mp");
  }
  ASSERT_TRUE(maint::zisti_proc_sql(*p));
  // One box from each harvest: the unreadable function is reported and passed over, and the step
  // still returns true.
  EXPECT_EQ(boxes(), (std::vector<std::string>{"Chyba pri zisteni SQLproc zla", "Chyba pri zisteni SQLproc zla"}));
  xb::UseOptions u;
  u.table = env.dir.str("master_proc.dbf");
  u.alias = "mp";
  u.newArea = true;
  xb::Cursor& m = xb::session().use(u);
  std::vector<std::vector<std::string>> got;
  std::vector<std::string> names;
  for (m.goTop(); !m.eof(); m.skip(1)) {
    std::string name = xb::alltrim(m.get("name_sql").str());
    names.push_back(name);
    // Rows of the two objects made here are compared in full; for the others it is enough that
    // some text was stored.
    if (name == "qv_stav" || name == "v_nova")
      got.push_back({xb::alltrim(m.get("xtype").str()), name, m.get("telo").str(), xb::alltrim(m.get("nazov").str())});
    else
      EXPECT_FALSE(m.get("telo").str().empty()) << name;
  }
  // The NUL is gone from the stored text, so kon and iec join up to koniec.
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"P", "qv_stav", "create proc qv_stav\r\nas select 1\r\n-- koniec", "kept"},
                                                        {"V", "v_nova", "create view v_nova as select 2", ""}}));
  // every object the database lists but the unreadable one, once: the
  // objects a firm's database comes with too
  int h = env.open();
  ASSERT_GE(xb::odbc::exec(h, "SELECT name FROM sysobjects WHERE xtype IN ('P', 'V', 'FN') AND name <> N'zla' ORDER BY name", "objs"), 0)
      << sqltest::SqlEnv::lastError();
  std::vector<std::string> listed;
  // Stored names are at most 15 characters long, so the server's names are cut the same way before
  // the lists are compared.
  for (const auto& r : xb::odbc::result("objs")->rows) listed.push_back(xb::left(xb::alltrim(r.at(0).str()), 15));
  // Both lists are sorted here by bytes, as the server's ORDER BY follows its collation and the
  // cut names may sort differently. Equal lists also rule out duplicates from the second harvest.
  std::sort(names.begin(), names.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(names, listed);
  // The step must close its master file again, or the alias would stay taken.
  EXPECT_FALSE(xb::session().used("master_proc"));
}

TEST_F(MaintTest, HarvestFailsOnObjectList) {
  // a login that may not read the catalogue
  env.server->fault(R"(FROM sysobjects WHERE xtype IN)", [](const std::smatch&, std::vector<Param>&) -> std::optional<Outcome> {
    return Outcome::failure("no permission", "42000", 229);
  });
  EXPECT_FALSE(maint::zisti_proc_sql(*p));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"chyba pri zistovani SQLproc"}));
  // The missing master file is created before the object list is read, so it exists even after
  // this failure.
  EXPECT_TRUE(xb::os::fileExists(env.dir.str("master_proc.dbf")));
}

// ---- existence and keys ----

TEST_F(MaintTest, TableExistence) {
  env.run("CREATE TABLE doklady (pdoklad int)");
  env.run("CREATE VIEW v_dok AS SELECT pdoklad FROM doklady");
  env.server->clearSent();
  // An argument that is not text gives false without a query, which the empty record two lines
  // down confirms.
  EXPECT_FALSE(maint::exist_sql_table(*p, Value::number(5)));
  EXPECT_FALSE(maint::exist_sql_table(*p, Value()));
  EXPECT_TRUE(env.server->sent().empty());
  // The name is found whatever its case, and the next check shows that a view does not count as a
  // table.
  EXPECT_TRUE(maint::exist_sql_table(*p, C("DOKLADY")));
  EXPECT_FALSE(maint::exist_sql_table(*p, C("v_dok")));
  EXPECT_FALSE(maint::exist_sql_table(*p, C("x'; drop table doklady --")));
  EXPECT_TRUE(maint::exist_sql_table(*p, C("doklady")));  // the odd name went as a parameter
  auto sent = env.server->sent();
  ASSERT_FALSE(sent.empty());
  // The last recorded statement carries the table name as its first parameter, not in its text.
  EXPECT_EQ(sent.back().params.at(0).value.str(), "doklady");
}

TEST_F(MaintTest, UniqueConstraintKeyColumn) {
  env.run("CREATE TABLE partner (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, partner varchar(10), ico varchar(10), "
          "CONSTRAINT uq_partner UNIQUE (partner, ico))");
  // a table whose only unique index beside its primary key has status 2
  env.run("CREATE TABLE druh_skl (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, skl_cislo varchar(6))");
  env.run("CREATE UNIQUE INDEX ix_druh ON druh_skl (skl_cislo)");
  // The constraint covers partner and ico, but just the first column is returned.
  EXPECT_EQ(maint::zisti_ikeyfieldlist(*p, C("partner")).str(), "partner");
  Value none = maint::zisti_ikeyfieldlist(*p, C("druh_skl"));
  // The result has two kinds, text for a found column and logical false for none, so a caller has
  // to test it before using it as a name. An ordinary unique index such as ix_druh does not count
  // as a key here.
  EXPECT_TRUE(none.kind() == xb::Kind::Logical && !none.asBool());
  EXPECT_FALSE(maint::zisti_ikeyfieldlist(*p, C("")).asBool());
}

// ---- stock view and single-entry views ----

TEST_F(MaintTest, StockColumnsAndView) {
  env.run("CREATE TABLE sklady (sklad varchar(3))");
  // The warehouses are inserted out of order, yet the columns come out as stav001, stav002. XXX
  // and RRR lead to no new column; the view names STAVXXX and STAVRRR in its fixed part.
  for (const char* s : {"002", "001", "XXX", "RRR"}) env.run(std::string("INSERT INTO sklady VALUES ('") + s + "')");
  // the card table with the view's columns; the first warehouse's column is there already
  std::string cols;
  for (const char* c : {"SKL_CISLO", "DRUH", "DOPL_NAZOV", "OBJCIS", "MER_JED", "POS_NCENA", "PRACA", "VLVYROBOK", "NIEVYKON", "REZERVACIA",
                        "P_CI", "P_CDI", "P_CII", "P_CDII", "P_CIII", "P_CDIII", "STAV", "DAN", "SKUPINA", "JKPOV", "BALENIE", "VYROBCA",
                        "TEXTECR", "REZERVA1", "REZERVA2", "STAVXXX", "STAVRRR"})
    cols += std::string(cols.empty() ? "" : ", ") + c + " varchar(10)";
  env.run("CREATE TABLE druh_skl (" + cols + ", NEPOUZIVAT bit, stav001 numeric(12,3) NOT NULL DEFAULT (0))");
  env.run("INSERT INTO druh_skl (SKL_CISLO, NEPOUZIVAT) VALUES ('A', 0), ('B', 1)");
  EXPECT_TRUE(maint::sql_druhy_stav(*p));
  auto adds = sentWith("ALTER TABLE [druh_skl]");
  // stav001 exists already, so its ALTER is refused. The step goes on to stav002 and shows no box.
  EXPECT_EQ(adds, (std::vector<std::string>{"ALTER TABLE [druh_skl] ADD [stav001] numeric (12,3) NOT NULL DEFAULT (0)",
                                            "ALTER TABLE [druh_skl] ADD [stav002] numeric (12,3) NOT NULL DEFAULT (0)"}));
  // the view over the cards in use, the new column added
  int h = env.open();
  ASSERT_GE(xb::odbc::exec(h, "SELECT SKL_CISLO, stav001, stav002 FROM s_druhy", "v"), 0) << sqltest::SqlEnv::lastError();
  ASSERT_EQ(xb::odbc::result("v")->rows.size(), 1u);
  EXPECT_EQ(xb::alltrim(xb::odbc::result("v")->rows[0].at(0).str()), "A");
  // The card was there before the column, so it holds the default 0.
  EXPECT_EQ(xb::odbc::result("v")->rows[0].at(2).toDouble(), 0);
  auto created = sentWith("CREATE VIEW [s_druhy]");
  ASSERT_EQ(created.size(), 1u);
  const std::string& v = created[0];
  EXPECT_EQ(v.rfind("CREATE VIEW [s_druhy] AS SELECT SKL_CISLO, DRUH, DOPL_NAZOV,", 0), 0u) << v;
  EXPECT_NE(v.find("REZERVA1, REZERVA2, CAST(0 AS bit) AS ZPOL, STAVXXX, STAVRRR, [stav001], [stav002] FROM [druh_skl] WHERE NEPOUZIVAT = 0"),
            std::string::npos)
      << v;
  EXPECT_TRUE(boxes().empty());
  // the column list has the 25 card columns before ZPOL
  std::string head = v.substr(v.find("SELECT ") + 7, v.find(", CAST(0") - v.find("SELECT ") - 7);
  EXPECT_EQ(std::count(head.begin(), head.end(), ',') + 1, 25);

  env.run("DELETE FROM sklady WHERE sklad <> 'XXX' AND sklad <> 'RRR'");
  env.server->clearSent();
  // With the ordinary warehouses gone no ALTER is sent, and the view is built anew without stav001
  // and stav002, though the table still has both.
  EXPECT_TRUE(maint::sql_druhy_stav(*p));
  EXPECT_TRUE(sentWith("ALTER TABLE").empty());
  EXPECT_NE(sentWith("CREATE VIEW").at(0).find("STAVRRR FROM [druh_skl]"), std::string::npos);
  ASSERT_GE(xb::odbc::exec(h, "SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = N's_druhy'", "v"), 0);
  // 25 card columns, ZPOL, STAVXXX and STAVRRR make 28.
  EXPECT_EQ(xb::odbc::result("v")->rows.at(0).at(0).toDouble(), 28) << "the view rebuilt without the stock columns";
}

TEST_F(MaintTest, StockViewFailures) {
  // the database has no warehouse table
  EXPECT_FALSE(maint::sql_druhy_stav(*p));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"Chyba pri natiahnutí dát ..."}));
}

TEST_F(MaintTest, SingleEntryViewsInOrderPastRefusals) {
  bookkeepingTables();
  // the database lacks two of the views
  for (const char* v : {"pokladna", "uhrdf", "uhropf", "uhrofdph", "uhrdfdph"}) env.run(std::string("CREATE VIEW ") + v + " AS SELECT PDOKLAD FROM doklady");
  env.server->clearSent();
  maint::jednoduche_oprava(*p);
  std::vector<std::string> names;
  // "ALTER VIEW [" has 12 characters, so the name starts at position 12. For [uhrof] the bracket
  // closes at 17 and 17 - 12 = 5 characters are taken.
  for (const auto& a : sentWith("ALTER VIEW [")) names.push_back(a.substr(12, a.find(']') - 12));
  // All seven are attempted in this order: a refusal shows its box and the next view follows.
  EXPECT_EQ(names, (std::vector<std::string>{"pokladna", "uhrof", "uhrdf", "uhropf", "uhrdpf", "uhrofdph", "uhrdfdph"}));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"Chyba pri vytvarani UHROF v JU ..", "Chyba pri vytvarani UHRDPF v JU .."}));
  // the views that were there now have their new definitions
  int h = env.open();
  ASSERT_GE(xb::odbc::exec(h, "SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = N'pokladna'", "c"), 0);
  // The view had a single column before the step, so 32 shows that the new definition took hold.
  EXPECT_EQ(xb::odbc::result("c")->rows.at(0).at(0).toDouble(), 32);
  EXPECT_EQ(xb::odbc::exec(h, "SELECT uhrada FROM uhrdfdph", "c"), 1) << sqltest::SqlEnv::lastError();
  EXPECT_LT(xb::odbc::exec(h, "SELECT 1 FROM uhrof", "c"), 0) << "a missing view stays missing";
}

// The view bodies run over real tables: pokladna keeps only cash lines of
// non-U documents whose sign exists and is not non-cash.
TEST_F(MaintTest, CashBookViewRows) {
  bookkeepingTables();
  env.run("INSERT INTO josnova VALUES ('A', 0)");
  env.run("INSERT INTO josnova VALUES ('N', 1)");
  // One journal line for each document. 1 and 6 pass with cash received or paid under sign A. 2
  // drops out by its type U, 3 has no cash amount, 4 has the sign N marked NEPENAZNY, and 5 has a
  // sign Z that josnova lacks.
  struct Line {
    int doc;
    const char* typ;
    int pr, vyd;
    const char* znak;
  } lines[] = {{1, "P", 10, 0, "A"}, {2, "U", 10, 0, "A"}, {3, "P", 0, 0, "A"}, {4, "P", 5, 0, "N"}, {5, "P", 0, 7, "Z"}, {6, "P", 0, 3, "A"}};
  for (const auto& l : lines) {
    env.run("INSERT INTO doklady (PDOKLAD, ZAKLTYP, FAKTURA) VALUES (" + std::to_string(l.doc) + ", '" + l.typ + "', '')");
    env.run("INSERT INTO jdennik (PDOKLAD, HOT_PR, HOT_VYD, ZNAK) VALUES (" + std::to_string(l.doc) + ", " + std::to_string(l.pr) + ", " +
            std::to_string(l.vyd) + ", '" + l.znak + "')");
  }
  std::string body = maint::singleEntryViews().at(0).second;
  // Adding 4 skips " AS " and leaves the text from SELECT on, which can then stand in brackets as
  // a subquery.
  body = body.substr(body.find(" AS SELECT ") + 4);
  int h = env.open();
  ASSERT_GE(xb::odbc::exec(h, "SELECT PDOKLAD FROM (" + body + ") x ORDER BY PDOKLAD", "pok"), 0) << sqltest::SqlEnv::lastError();
  std::vector<int> docs;
  const ResultSet* c = xb::odbc::result("pok");
  ASSERT_TRUE(c);
  for (const auto& r : c->rows) docs.push_back(int(r.at(0).toDouble()));
  EXPECT_EQ(docs, (std::vector<int>{1, 6}));
  // every other body runs on the same tables
  for (const auto& [name, sql] : maint::singleEntryViews()) {
    std::string b = sql.substr(sql.find(" AS SELECT ") + 4);
    EXPECT_GE(xb::odbc::exec(h, "SELECT COUNT(*) FROM (" + b + ") x", "n_" + name), 0) << name << ": " << sqltest::SqlEnv::lastError();
  }
}

// ---- database maintenance ----

TEST_F(MaintTest, RecoveryBatchKeepsTheModel) {
  env.app->sqlserver = "srv";
  env.app->sqluser = "sa";
  env.app->sqlpassword = "tajne";
  const std::string longName = "firma_s_velmi_dlhym_menom_2026";  // longer than 20 characters
  env.run("CREATE DATABASE [" + longName + "]");
  env.run("CREATE TABLE [" + longName + "].dbo.doklady (pdoklad int PRIMARY KEY)");
  // Reads the recovery model over a connection of its own, closed again at once. A failed read or
  // an unknown database gives "?", which cannot pass for FULL or SIMPLE.
  auto model = [&](const std::string& db) {
    int h = env.open();
    std::vector<Param> a{{"db", C(db)}};
    Outcome o = xb::odbc::connection(h)->execute("SELECT recovery_model_desc FROM sys.databases WHERE name = ?", a);
    xb::odbc::disconnect(h);
    return o.ok && !o.results.empty() && !o.results[0].rows.empty() ? xb::alltrim(o.results[0].rows[0].at(0).str()) : std::string("?");
  };
  // The step ends with the model it found: it goes from FULL to SIMPLE and back again.
  EXPECT_TRUE(maint::mdf_recovery(*p, C(longName)));
  EXPECT_EQ(model(longName), "FULL") << "set back";
  std::string batch;
  bool inBatch = false;
  // The record holds the batch as single statements, so they are joined again from DECLARE @db on;
  // the setup statements before it stay out.
  for (const auto& st : env.server->sent()) {
    if (st.sql.rfind("DECLARE @db", 0) == 0) inBatch = true;
    if (inBatch) batch += st.sql + "; ";
  }
  // The call changes p: it now holds the given database name and the connection the step opened.
  EXPECT_EQ(p->sqldatabaza, longName);
  EXPECT_EQ(p->sqlhndl, env.handles.back());
  // The full 30 characters must appear both in the variable and in USE; a shortened name would
  // point at another database or at none.
  EXPECT_NE(batch.find("SET @db = N'" + longName + "'"), std::string::npos) << batch;
  EXPECT_NE(batch.find("USE [" + longName + "]"), std::string::npos);
  // simple first, then back only from full or bulk-logged
  size_t simple = batch.find("SET RECOVERY SIMPLE"), full = batch.find("IF @model = N'FULL' ALTER DATABASE [" + longName + "] SET RECOVERY FULL");
  ASSERT_NE(simple, std::string::npos);
  ASSERT_NE(full, std::string::npos);
  EXPECT_LT(simple, full);
  EXPECT_NE(batch.find("IF @model = N'BULK_LOGGED'"), std::string::npos);
  // The connection string names no database; the USE in the batch makes the switch.
  EXPECT_EQ(env.connects.back().find("database"), std::string::npos);
  EXPECT_TRUE(boxes().empty());
  // a database in simple recovery stays in it
  env.run("ALTER DATABASE [" + longName + "] SET RECOVERY SIMPLE");
  EXPECT_TRUE(maint::mdf_recovery(*p, C(longName)));
  EXPECT_EQ(model(longName), "SIMPLE");
  EXPECT_TRUE(boxes().empty());

  // a failed batch is shown, the result stays true: a shrink the server
  // refuses (its files are busy)
  env.server->fault(R"(^DBCC SHRINK)", [](const std::smatch&, std::vector<Param>&) -> std::optional<Outcome> {
    return Outcome::failure("shrink", "42000", 1);
  });
  // True here does not mean that the maintenance ran: a refused shrink shows only in the box, so a
  // caller cannot tell it from the result.
  EXPECT_TRUE(maint::mdf_recovery(*p, C("firma")));
  auto b = env.shownOf("MESSAGEBOX");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "Chyba pri vykonaní príkazu na údržbu databázy, proces neprebehol...");
  EXPECT_EQ(b[0].title, "Údržba MDF");

  // the switch into a database the server does not have is refused
  env.shown->shown.clear();
  EXPECT_FALSE(maint::mdf_recovery(*p, C("chyba")));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"Chyba pripojenia na SQL databázu chyba..."}));
}

TEST_F(MaintTest, RecoveryWithoutServerOpensNothing) {
  // With oapp not an object there is no server name, and the step must give up before it tries to
  // connect.
  xb::vars().declarePublic("oapp").value = Value::logical(false);
  size_t before = env.connects.size();
  EXPECT_FALSE(maint::mdf_recovery(*p, C("firma")));
  EXPECT_EQ(env.connects.size(), before);
  EXPECT_EQ(boxes(), (std::vector<std::string>{"ERROR - nesprávny názov serveru ..."}));
  // The argument is looked at before the server name: a number returns true even now, while oapp
  // is still false.
  EXPECT_TRUE(maint::mdf_recovery(*p, Value::number(1)));  // no text: nothing done
}

TEST_F(MaintTest, RecoveryWithARefusedConnectionTellsTheCallerAndTheForm) {
  env.app->sqlserver = "srv";
  auto form = std::make_shared<frm_vypocet>();
  xb::forms().add(form);
  // Refuses each connection string, so the failure comes from connecting and not from a missing
  // server name.
  env.accept = [](const std::string&) { return false; };
  EXPECT_FALSE(maint::mdf_recovery(*p, C("firma")));
  // This failure goes into text_chyby and shows no box, unlike the missing server name. The caller
  // has to read the field.
  EXPECT_EQ(p->text_chyby, "ERROR - pripojenie na server bolo neúspešné ... ");
  EXPECT_EQ(p->get("text_chyby").str(), p->text_chyby);
  EXPECT_FALSE(form->retval.asBool());
  EXPECT_TRUE(boxes().empty());
  // The form list is shared, so the form is taken out again and does not reach later tests.
  xb::forms().release(form.get());
}

TEST_F(MaintTest, PostgresCheckWithoutMasterFile) {
  p->csqltype = "PG";
  // Text in place of a progress object. The check must reset teplomer to false even when it stops
  // early for want of the master file.
  p->teplomer = Value::character("x");
  EXPECT_FALSE(maint::skontroluj_postgres(*p));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"Nemám vzorovú tabuľku !!!"}));
  EXPECT_FALSE(p->teplomer.asBool());
}

}  // namespace

// The schema maintenance steps against the SQL Server stand-in: the firm
// database is a SQLite file; the system views and the DDL SQLite cannot run
// are scripted, and each step is judged by the statements it sent.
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

Outcome rows(const std::vector<std::string>& names, const std::vector<std::vector<Value>>& data) {
  Outcome o;
  ResultSet rs;
  for (size_t i = 0; i < names.size(); ++i) {
    bool num = !data.empty() && data[0].size() > i && data[0][i].isNumeric();
    rs.fields.push_back(num ? xb::dbf::field(names[i], 'I', 4) : xb::dbf::field(names[i], 'V', 128));
  }
  rs.rows = data;
  o.results.push_back(std::move(rs));
  return o;
}
Value C(const std::string& s) { return Value::character(s); }
Value N(int n) { return Value::integer(n); }

class MaintTest : public ::testing::Test {
 protected:
  sqltest::SqlEnvPg env;
  std::shared_ptr<sql_prikaz_proc> p;

  void SetUp() override {
    xb::os::setDefaultFolder(env.dir.str());
    xb::setDevelopmentMode(true);
    for (const char* g : {"alter database", "drop index", "begin try", "declare @db", "set @db", "set @model", "sp_helptext",
                          "create view [s_druhy]", "if @model", "exec sp_msforeachtable"})
      env.server->knownGap(g);
    // a user table of that name (views do not count)
    env.server->script(R"(FROM sysobjects WHERE name = \? AND xtype = 'U')", [this](const std::smatch&, std::vector<Param>& a) {
      if (!cat) cat = env.server->connect();
      Outcome t = cat->tables(a.at(0).value.str(), "TABLE");
      int n = 0;
      for (const auto& r : t.results.at(0).rows)
        if (xb::lower(r.at(2).str()) == xb::lower(a.at(0).value.str())) ++n;
      return rows({"pocet"}, {{N(n)}});
    });
    env.connectFirm();
    registerSchema();
    p = std::static_pointer_cast<sql_prikaz_proc>(xb::createObject("sql_prikaz_proc"));
    p->cpathmaster = env.dir.str();
  }

  std::vector<std::string> sentWith(const std::string& t) {
    std::vector<std::string> out;
    for (const auto& s : env.sentWith(t)) out.push_back(s.sql);
    return out;
  }
  std::vector<std::string> boxes() {
    std::vector<std::string> out;
    for (const auto& s : env.shownOf("MESSAGEBOX")) out.push_back(s.text);
    return out;
  }
  std::string errFile() {
    std::string f = env.dir.str("err.err");
    return xb::os::fileExists(f) ? xbtest::readFile(f) : std::string();
  }
  std::unique_ptr<xb::odbc::Connection> cat;
};

// ---- application filter ----

TEST_F(MaintTest, FilterLettersFromSettingsAndArgument) {
  struct Case {
    std::string regcis;
    bool odpad, cestka;
    std::string want;
  } cases[] = {{"S", false, false, "US"}, {"P", false, false, "PUSOV"}, {"S", true, true, "USZR"}, {"US", false, false, "US"}};
  for (const auto& c : cases) {
    xb::vars().declarePublic("e_regcis").value = C(c.regcis);
    xb::vars().declarePublic("e_odpad").value = Value::logical(c.odpad);
    xb::vars().declarePublic("e_cestka").value = Value::logical(c.cestka);
    EXPECT_EQ(maint::filterLetters(Value()), c.want) << c.regcis;
  }
  // letters passed are taken as they are
  EXPECT_EQ(maint::filterLetters(C("S")), "S");
  // a visible text LEN_APLIKACIA keeps the installation's letters
  xb::vars().declarePublic("e_regcis").value = C("S");
  xb::vars().declarePublic("LEN_APLIKACIA").value = C("");
  EXPECT_EQ(maint::filterLetters(Value()), "S");
}

TEST_F(MaintTest, FilterMarksByTriedaAndCopiesDruc) {
  auto& s = xb::session();
  xb::Cursor& d = s.createCursor("datazal", {xb::dbf::field("alias", 'C', 20), xb::dbf::field("trieda", 'C', 10)});
  d.append({{0, C("doklady")}, {1, C("U")}});
  d.append({{0, C("druh_skl")}, {1, C("S")}});
  d.append({{0, C("zakazka")}, {1, C("SV")}});
  d.append({{0, C("lower")}, {1, C("s")}});
  xb::vars().declarePublic("druc").value = C("J");
  ASSERT_TRUE(maint::filter_aplikacii(*p, C("S")));
  EXPECT_EQ(p->_druc, "J");
  xb::Cursor* v = s.cursor("vyber_dbf");
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->hasField("trieda"));
  std::vector<std::string> marked;
  int n = 0;
  for (v->goTop(); !v->eof(); v->skip(1), ++n)
    if (v->get("ci_ide").asBool()) marked.push_back(xb::alltrim(v->get("alias").str()));
  EXPECT_EQ(n, 4);
  EXPECT_EQ(marked, (std::vector<std::string>{"druh_skl", "zakazka"}));
}

// ---- indexes ----

TEST_F(MaintTest, DropsListedUniqueIndexesAndPassesOverRefusals) {
  env.server->script(R"(FROM sysobjects o JOIN sysindexes)", [](const std::smatch&, std::vector<Param>&) {
    return rows({"name_table", "name_index", "name_column", "keycnt", "status"},
                {{C("druh_skl"), C("ix_druh"), C("skl_cislo"), N(2), N(2)},
                 {C("druh_skl"), C("ix_druh"), C("druh"), N(2), N(2)},
                 {C("partner"), C("uq_partner"), C("partner"), N(1), N(4098)}});
  });
  std::vector<std::string> drops;
  env.server->script(R"(^DROP INDEX (.*))", [&](const std::smatch& m, std::vector<Param>&) {
    drops.push_back(m[1]);
    if (drops.size() == 1) return Outcome();
    return Outcome::failure("cannot drop", "42000", drops.size() == 2 ? 3701 : 3723);
  });
  EXPECT_TRUE(maint::zrus_idx(*p));
  EXPECT_EQ(drops, (std::vector<std::string>{"[ix_druh] ON [druh_skl]", "[ix_druh] ON [druh_skl]", "[uq_partner] ON [partner]"}));
  xb::Cursor* z = xb::session().cursor("zistene_idx");
  ASSERT_TRUE(z);
  EXPECT_TRUE(z->hasField("keycnt") && z->hasField("status"));
  // the query itself leaves primary keys (other status) and plain indexes out
  ASSERT_EQ(sentWith("sysindexes").size(), 1u);
  EXPECT_NE(sentWith("sysindexes")[0].find("i.status IN (4098, 2101250, 2)"), std::string::npos);
  EXPECT_EQ(boxes(), (std::vector<std::string>{"Chyba pri vymazani indexu", "Chyba pri vymazani indexu"}));
}

TEST_F(MaintTest, IndexListFailureDropsNothing) {
  env.server->script(R"(FROM sysobjects o JOIN sysindexes)",
                     [](const std::smatch&, std::vector<Param>&) { return Outcome::failure("no permission", "42000", 229); });
  EXPECT_FALSE(maint::zrus_idx(*p));
  EXPECT_TRUE(sentWith("DROP INDEX").empty());
  EXPECT_EQ(boxes(), (std::vector<std::string>{"Chyba pri zistovani indexov z SQL databazy..."}));
  // outside development mode the same failure passes silently
  xb::setDevelopmentMode(false);
  env.shown->shown.clear();
  EXPECT_FALSE(maint::zrus_idx(*p));
  EXPECT_TRUE(boxes().empty());
}

TEST_F(MaintTest, CreatesMasterIndexesOverAllTheirColumns) {
  env.run("CREATE TABLE druh_skl (skl_cislo varchar(6), druh varchar(20))");
  env.run("CREATE TABLE partner (partner varchar(10), ico varchar(10))");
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
  auto add = [&](const char* t, const char* i, const char* c, int st) {
    m.append({{0, C(t)}, {1, C(i)}, {2, C(c)}, {3, Value::number(1)}, {4, Value::number(st)}});
  };
  add("druh_skl", "ix_druh", "skl_cislo", 2);
  add("chyba", "ix_chyba", "a", 2);  // no such table
  add("partner", "ix_ico", "ico", 0);
  add("partner", "uq_partner", "partner", 2);
  add("druh_skl", "ix_druh", "druh", 2);  // second column of ix_druh, later in the master
  std::vector<std::string> made;
  env.server->script(R"(^CREATE (UNIQUE )?INDEX (.*))", [&](const std::smatch& x, std::vector<Param>&) {
    made.push_back(x.str(0));
    if (x.str(0).find("[ix_ico]") != std::string::npos) return Outcome::failure("index exists", "42S11", 1913);
    if (x.str(0).find("[uq_partner]") != std::string::npos)
      return Outcome::failure("The CREATE UNIQUE INDEX statement terminated because a duplicate key was found", "23000", 1505);
    return Outcome();
  });
  p->akt_databaza = "qv";
  EXPECT_TRUE(maint::vytvor_idx(*p));
  EXPECT_EQ(made, (std::vector<std::string>{"CREATE UNIQUE INDEX [ix_druh] ON [qv].[druh_skl] ([skl_cislo], [druh])",
                                            "CREATE INDEX [ix_ico] ON [qv].[partner] ([ico])",
                                            "CREATE UNIQUE INDEX [uq_partner] ON [qv].[partner] ([partner])"}));
  std::string err = errFile();
  EXPECT_NE(err.find("chyba pri vytvoreni unique indexu partner uq_partner"), std::string::npos) << err;
  EXPECT_EQ(err.find("ix_ico"), std::string::npos);
  EXPECT_TRUE(boxes().empty());
}

// ---- collation ----

TEST_F(MaintTest, CollationSwitchIsOneBatch) {
  p->sqldatabaza = "fir]ma";
  p->default_collation = "Czech_CI_AS";
  env.server->script(R"(^ALTER DATABASE)", [](const std::smatch&, std::vector<Param>&) { return Outcome(); });
  EXPECT_TRUE(maint::zapis_collate_mdf(*p));
  // one batch: the server's record splits it into its statements
  EXPECT_EQ(sentWith("ALTER DATABASE"), (std::vector<std::string>{"ALTER DATABASE [fir]]ma] SET SINGLE_USER WITH ROLLBACK IMMEDIATE",
                                                                  "ALTER DATABASE [fir]]ma] COLLATE Czech_CI_AS",
                                                                  "ALTER DATABASE [fir]]ma] SET MULTI_USER"}));
  EXPECT_EQ(env.server->sent().size(), 3u);
  env.server->clearSent();
  p->default_collation = "";
  EXPECT_TRUE(maint::zapis_collate_mdf(*p));
  EXPECT_TRUE(env.server->sent().empty());
}

TEST_F(MaintTest, CollationListing) {
  env.server->script(R"(FROM sys\.columns c JOIN sys\.tables)", [](const std::smatch&, std::vector<Param>&) {
    return rows({"TableName", "ColumnName", "collation_name"}, {{C("druh_skl"), C("druh"), C("Slovak_CI_AS")}, {C("druh_skl"), C("cena"), C("")}});
  });
  EXPECT_TRUE(maint::zisti_collation(*p));
  xb::Cursor* z = xb::session().cursor("zoz_coll_sql");
  ASSERT_TRUE(z);
  z->goTop();
  // cursor field names hold ten characters: collation_name reads as its third field
  ASSERT_EQ(z->fieldCount(), 3);
  EXPECT_EQ(xb::alltrim(z->get("tablename").str()), "druh_skl");
  EXPECT_EQ(xb::alltrim(z->get(2).str()), "Slovak_CI_AS");
  env.server->script(R"(FROM sys\.columns c JOIN sys\.tables)",
                     [](const std::smatch&, std::vector<Param>&) { return Outcome::failure("no permission", "42000", 229); });
  EXPECT_FALSE(maint::zisti_collation(*p));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"chyba pri zistovani collation..."}));
}

TEST_F(MaintTest, InitTakesTheApplicationHandle) {
  p->sqlhndl = 0;
  maint::Init(*p);
  EXPECT_EQ(p->sqlhndl, env.app->sqlhndl);
  xb::vars().declarePublic("oapp").value = Value::logical(false);
  p->sqlhndl = 7;
  maint::Init(*p);
  EXPECT_EQ(p->sqlhndl, 7);
}

// ---- procedure harvest ----

TEST_F(MaintTest, HarvestWritesDefinitionsByName) {
  env.server->script(R"(FROM sysobjects WHERE xtype IN)", [](const std::smatch&, std::vector<Param>&) {
    return rows({"name", "xtype"}, {{C("qv_stav"), C("P")}, {C("v_nova"), C("V")}, {C("zla"), C("FN")}});
  });
  env.server->script(R"(sp_helptext)", [](const std::smatch&, std::vector<Param>& a) {
    std::string n = a.at(0).value.str();
    if (n == "zla") return Outcome::failure("no definition", "42000", 15197);
    if (n == "qv_stav") return rows({"Text"}, {{C("create proc qv_stav\r\n")}, {C(std::string("as sel\0ect 1\r\n", 15))}});
    return rows({"Text"}, {{C("create view v_nova as select 2")}});
  });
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
    m.goTop();
    m.replace({{"name_sql", C("  QV_STAV_old")}, {"nazov", C("kept")}});
    xb::session().closeAlias("mp");
  }
  ASSERT_TRUE(maint::zisti_proc_sql(*p));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"Chyba pri zisteni SQLproc zla", "Chyba pri zisteni SQLproc zla"}));
  xb::UseOptions u;
  u.table = env.dir.str("master_proc.dbf");
  u.alias = "mp";
  u.newArea = true;
  xb::Cursor& m = xb::session().use(u);
  std::vector<std::vector<std::string>> got;
  for (m.goTop(); !m.eof(); m.skip(1))
    got.push_back({xb::alltrim(m.get("xtype").str()), xb::alltrim(m.get("name_sql").str()), m.get("telo").str(), xb::alltrim(m.get("nazov").str())});
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"P", "qv_stav", "create proc qv_stav\r\nas select 1\r\n", "kept"},
                                                        {"V", "v_nova", "create view v_nova as select 2", ""}}));
  EXPECT_FALSE(xb::session().used("master_proc"));
}

TEST_F(MaintTest, HarvestFailsOnObjectList) {
  env.server->script(R"(FROM sysobjects WHERE xtype IN)",
                     [](const std::smatch&, std::vector<Param>&) { return Outcome::failure("no permission", "42000", 229); });
  EXPECT_FALSE(maint::zisti_proc_sql(*p));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"chyba pri zistovani SQLproc"}));
  EXPECT_TRUE(xb::os::fileExists(env.dir.str("master_proc.dbf")));
}

// ---- existence and keys ----

TEST_F(MaintTest, TableExistence) {
  env.run("CREATE TABLE doklady (pdoklad int)");
  env.run("CREATE VIEW v_dok AS SELECT pdoklad FROM doklady");
  env.server->clearSent();
  EXPECT_FALSE(maint::exist_sql_table(*p, Value::number(5)));
  EXPECT_FALSE(maint::exist_sql_table(*p, Value()));
  EXPECT_TRUE(env.server->sent().empty());
  EXPECT_TRUE(maint::exist_sql_table(*p, C("DOKLADY")));
  EXPECT_FALSE(maint::exist_sql_table(*p, C("v_dok")));
  EXPECT_FALSE(maint::exist_sql_table(*p, C("x'; drop table doklady --")));
  EXPECT_TRUE(maint::exist_sql_table(*p, C("doklady")));  // the odd name went as a parameter
  auto sent = env.server->sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().params.at(0).value.str(), "doklady");
}

TEST_F(MaintTest, UniqueConstraintKeyColumn) {
  env.server->script(R"(i\.status IN \(4098, 2101250\))", [](const std::smatch&, std::vector<Param>& a) {
    if (a.at(0).value.str() == "partner") return rows({"column_name"}, {{C("partner")}, {C("ico")}});
    return rows({"column_name"}, {});  // a table whose only unique index has status 2
  });
  EXPECT_EQ(maint::zisti_ikeyfieldlist(*p, C("partner")).str(), "partner");
  Value none = maint::zisti_ikeyfieldlist(*p, C("druh_skl"));
  EXPECT_TRUE(none.kind() == xb::Kind::Logical && !none.asBool());
  EXPECT_FALSE(maint::zisti_ikeyfieldlist(*p, C("")).asBool());
}

// ---- stock view and single-entry views ----

TEST_F(MaintTest, StockColumnsAndView) {
  env.run("CREATE TABLE sklady (sklad varchar(3))");
  for (const char* s : {"002", "001", "XXX", "RRR"}) env.run(std::string("INSERT INTO sklady VALUES ('") + s + "')");
  std::vector<std::string> view;
  env.server->script(R"(^ALTER TABLE \[druh_skl\] ADD (.*))", [&](const std::smatch& m, std::vector<Param>&) {
    if (m.str(1).find("stav001") != std::string::npos) return Outcome::failure("column exists", "42S21", 2705);
    return Outcome();
  });
  env.server->script(R"(^BEGIN TRY DROP VIEW \[s_druhy\])", [](const std::smatch&, std::vector<Param>&) { return Outcome(); });
  env.server->script(R"(^CREATE VIEW \[s_druhy\])", [&](const std::smatch& m, std::vector<Param>&) {
    view.push_back(m.suffix());
    return Outcome();
  });
  EXPECT_TRUE(maint::sql_druhy_stav(*p));
  auto adds = sentWith("ALTER TABLE [druh_skl]");
  EXPECT_EQ(adds, (std::vector<std::string>{"ALTER TABLE [druh_skl] ADD [stav001] numeric (12,3) NOT NULL DEFAULT (0)",
                                            "ALTER TABLE [druh_skl] ADD [stav002] numeric (12,3) NOT NULL DEFAULT (0)"}));
  ASSERT_EQ(view.size(), 1u);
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
  EXPECT_TRUE(maint::sql_druhy_stav(*p));
  EXPECT_TRUE(sentWith("ALTER TABLE").empty());
  EXPECT_NE(sentWith("CREATE VIEW").at(0).find("STAVRRR FROM [druh_skl]"), std::string::npos);
}

TEST_F(MaintTest, StockViewFailures) {
  env.server->script(R"(FROM sklady)", [](const std::smatch&, std::vector<Param>&) { return Outcome::failure("no table", "42S02", 208); });
  EXPECT_FALSE(maint::sql_druhy_stav(*p));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"Chyba pri natiahnutí dát ..."}));
}

TEST_F(MaintTest, SingleEntryViewsInOrderPastRefusals) {
  std::vector<std::string> names;
  env.server->script(R"(^ALTER VIEW \[(\w+)\])", [&](const std::smatch& m, std::vector<Param>&) {
    names.push_back(m.str(1));
    if (m.str(1) == "uhrof" || m.str(1) == "uhrdpf") return Outcome::failure("no view", "42S02", 208);
    return Outcome();
  });
  maint::jednoduche_oprava(*p);
  EXPECT_EQ(names, (std::vector<std::string>{"pokladna", "uhrof", "uhrdf", "uhropf", "uhrdpf", "uhrofdph", "uhrdfdph"}));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"Chyba pri vytvarani UHROF v JU ..", "Chyba pri vytvarani UHRDPF v JU .."}));
}

// The view bodies run over real tables: pokladna keeps only cash lines of
// non-U documents whose sign exists and is not non-cash.
TEST_F(MaintTest, CashBookViewRows) {
  env.run("CREATE TABLE doklady (PDOKLAD int, DATUM varchar(10), DOKLAD varchar(10), FAKTURA varchar(10), PARTNER varchar(10), MENA varchar(3),"
          " STREDISKO varchar(5), ZAKAZKA varchar(5), UZIVATEL varchar(5), CASZMENY varchar(5), ZAKLTYP varchar(1), TYPOBRATU varchar(10),"
          " DATUMZDPLN varchar(10), FAKTDPH varchar(10))");
  env.run("CREATE TABLE jdennik (PDOKLAD int, NAZOV varchar(10), HOT_PR numeric(12,2), HOT_VYD numeric(12,2), ZNAK varchar(3), DAN_PR int,"
          " DAN_VY int, DEV_PR int, DEV_VYD int, KURZ int, EXPORT int, PRIMKEY int, SUMA2 int, ZNAK2 int, SUMA3 int, ZNAK3 int, SUMA4 int,"
          " ZNAK4 int, CENTV_PR int, UCET_PR int, NP_PR int, CENTV_VYD int, UCET_VYD int, NP_VYD int, UVER_VYD int)");
  env.run("CREATE TABLE josnova (ZNAK varchar(3), NEPENAZNY int)");
  env.run("INSERT INTO josnova VALUES ('A', 0)");
  env.run("INSERT INTO josnova VALUES ('N', 1)");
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
  for (const char* s : {R"(^USE \[)", R"(^DECLARE @)", R"(^SET @)", R"(^ALTER DATABASE)", R"(^DBCC)", R"(^EXEC sp_MSforeachtable)", R"(^IF @model)"})
    env.server->script(s, [](const std::smatch&, std::vector<Param>&) { return Outcome(); });
  const std::string longName = "firma_s_velmi_dlhym_menom_2026";  // longer than 20 characters
  EXPECT_TRUE(maint::mdf_recovery(*p, C(longName)));
  std::string batch;
  bool inBatch = false;
  for (const auto& st : env.server->sent()) {
    if (st.sql.rfind("DECLARE @db", 0) == 0) inBatch = true;
    if (inBatch) batch += st.sql + "; ";
  }
  EXPECT_EQ(p->sqldatabaza, longName);
  EXPECT_EQ(p->sqlhndl, env.handles.back());
  EXPECT_NE(batch.find("SET @db = N'" + longName + "'"), std::string::npos) << batch;
  EXPECT_NE(batch.find("USE [" + longName + "]"), std::string::npos);
  // simple first, then back only from full or bulk-logged
  size_t simple = batch.find("SET RECOVERY SIMPLE"), full = batch.find("IF @model = N'FULL' ALTER DATABASE [" + longName + "] SET RECOVERY FULL");
  ASSERT_NE(simple, std::string::npos);
  ASSERT_NE(full, std::string::npos);
  EXPECT_LT(simple, full);
  EXPECT_NE(batch.find("IF @model = N'BULK_LOGGED'"), std::string::npos);
  EXPECT_EQ(env.connects.back().find("database"), std::string::npos);
  EXPECT_TRUE(boxes().empty());

  // a failed batch is shown, the result stays true
  env.server->script(R"(^DBCC SHRINK)", [](const std::smatch&, std::vector<Param>&) { return Outcome::failure("shrink", "42000", 1); });
  EXPECT_TRUE(maint::mdf_recovery(*p, C("firma")));
  auto b = env.shownOf("MESSAGEBOX");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "Chyba pri vykonaní príkazu na údržbu databázy, proces neprebehol...");
  EXPECT_EQ(b[0].title, "Údržba MDF");

  // the switch into the database is refused
  env.shown->shown.clear();
  env.server->script(R"(^USE \[)", [](const std::smatch&, std::vector<Param>&) { return Outcome::failure("no db", "08004", 911); });
  EXPECT_FALSE(maint::mdf_recovery(*p, C("chyba")));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"Chyba pripojenia na SQL databázu chyba..."}));
}

TEST_F(MaintTest, RecoveryWithoutServerOpensNothing) {
  xb::vars().declarePublic("oapp").value = Value::logical(false);
  size_t before = env.connects.size();
  EXPECT_FALSE(maint::mdf_recovery(*p, C("firma")));
  EXPECT_EQ(env.connects.size(), before);
  EXPECT_EQ(boxes(), (std::vector<std::string>{"ERROR - nesprávny názov serveru ..."}));
  EXPECT_TRUE(maint::mdf_recovery(*p, Value::number(1)));  // no text: nothing done
}

TEST_F(MaintTest, RecoveryWithARefusedConnectionTellsTheCallerAndTheForm) {
  env.app->sqlserver = "srv";
  auto form = std::make_shared<frm_vypocet>();
  xb::forms().add(form);
  env.accept = [](const std::string&) { return false; };
  EXPECT_FALSE(maint::mdf_recovery(*p, C("firma")));
  EXPECT_EQ(p->text_chyby, "ERROR - pripojenie na server bolo neúspešné ... ");
  EXPECT_EQ(p->get("text_chyby").str(), p->text_chyby);
  EXPECT_FALSE(form->retval.asBool());
  EXPECT_TRUE(boxes().empty());
  xb::forms().release(form.get());
}

TEST_F(MaintTest, PostgresCheckWithoutMasterFile) {
  p->csqltype = "PG";
  p->teplomer = Value::character("x");
  EXPECT_FALSE(maint::skontroluj_postgres(*p));
  EXPECT_EQ(boxes(), (std::vector<std::string>{"Nemám vzorovú tabuľku !!!"}));
  EXPECT_FALSE(p->teplomer.asBool());
}

}  // namespace

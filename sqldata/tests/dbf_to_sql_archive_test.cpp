// The year-end archive of a SQL firm end to end: the frame's installation
// reaches the schema object by class name, whose table copy is the real one
// (wired by name the way the class wires its methods), on the stand-in with
// the firm and archive databases attached.
#include <gtest/gtest.h>

#include <regex>

#include "frame/instalsql.h"
#include "sqldata/dbf_to_sql.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "xbase/data/session.h"

using namespace trav;
using xb::Value;
using xb::odbc::Outcome;
using xb::odbc::Param;

namespace {

std::vector<std::string>& aligned() {
  static std::vector<std::string> a;
  return a;
}

class WiredProc : public sql_prikaz_proc {
 public:
  XB_OBJECT_CLASS();
};

}  // namespace

XB_DEFINE_CLASS(WiredProc, sql_prikaz_proc, b) {
  b.method("sql_tvorinsert",
           [](WiredProc& o, std::vector<Value>& a) { return Value::logical(dbfsql::sql_tvorinsert(o, a.at(0).str(), a.at(1).str())); })
      .method("skontroluj_mdf", [](WiredProc&, std::vector<Value>& a) {
        aligned().push_back(a.empty() ? std::string() : a[0].str());
        return Value::logical(true);
      });
}

namespace {

TEST(DbfToSqlArchive, StockArchiveCopiesTheFirmTablesIntoTheArchiveDatabase) {
  sqltest::SqlEnv env{"TESTAPP"};
  aligned().clear();
  env.server->addDatabase("FIRMA", env.dir.str("firma.db"));
  env.server->addDatabase("FIRMA_S23", env.dir.str("arch.db"));
  xb::registerClass<WiredProc>("sql_prikaz_proc");
  env.connectFirm();
  env.app->sqlserver = "srv";
  env.app->caktfirma = "FIRMA";
  env.run("CREATE TABLE druh_skl (nazov CHAR(10), id_riadok INT)");
  env.run("INSERT INTO druh_skl VALUES ('a', 1)");
  env.run("CREATE TABLE druh_skl_obr (obr INT)");
  env.run("INSERT INTO druh_skl_obr VALUES (1)");
  // the catalogue of archived tables
  auto& c = xb::session().createCursor("datazal", {xb::dbf::field("ALIAS", 'C', 20), xb::dbf::field("TRIEDA", 'C', 10),
                                                   xb::dbf::field("DRUCT", 'C', 1), xb::dbf::field("NOARCHIV", 'L', 1)});
  c.appendRecord({{0, Value::character("druh_skl")}, {1, Value::character("S")}, {2, Value::character("")}, {3, Value::logical(false)}});
  c.appendRecord({{0, Value::character("druh_skl_obr")}, {1, Value::character("S")}, {2, Value::character("")}, {3, Value::logical(true)}});
  // what SQLite cannot run
  std::set<std::string> dbs{"FIRMA"};
  env.server->script(R"(FROM sys\.databases WHERE name = \?)", [&](const std::smatch&, std::vector<Param>& p) {
    Outcome o;
    xb::odbc::ResultSet rs;
    rs.fields = {xb::dbf::field("pocet", 'I', 4)};
    rs.rows.push_back({Value::integer(dbs.count(p.at(0).value.str()) ? 1 : 0)});
    o.results.push_back(std::move(rs));
    return o;
  });
  env.server->script(R"(^\s*CREATE DATABASE \[(.+)\]\s*$)", [&](const std::smatch& m, std::vector<Param>&) {
    dbs.insert(m[1].str());
    return Outcome{};
  });
  env.server->script(R"(^\s*USE \[(.+)\]\s*$)", [&](const std::smatch& m, std::vector<Param>&) {
    return dbs.count(m[1].str()) ? Outcome{} : Outcome::failure("no database", "08004", 911);
  });
  int firm = int(env.app->sqlhndl);
  env.server->script(R"(^\s*BEGIN TRY (.+) END TRY BEGIN CATCH END CATCH\s*$)", [&](const std::smatch& m, std::vector<Param>&) {
    std::vector<Param> none;
    xb::odbc::connection(firm)->execute(m[1].str(), none);
    return Outcome{};
  });
  env.server->script(R"(^\s*SELECT \* into (\S+) from (\S+)\s*$)", [&](const std::smatch& m, std::vector<Param>&) {
    std::vector<Param> none;
    return xb::odbc::connection(firm)->execute("CREATE TABLE " + m[1].str() + " AS SELECT * FROM " + m[2].str(), none);
  });
  for (const char* gap : {"USE [", "BEGIN TRY", "SELECT * into", "AS SELECT *", "DROP COLUMN"}) env.server->knownGap(gap);

  o_instalaciafirmy o;
  o.cktoreapl = "S";
  ASSERT_TRUE(instalsql(o, "FIRMA_S23", false, true));
  EXPECT_EQ(aligned(), std::vector<std::string>{"S"});
  EXPECT_FALSE(env.sentWith("SELECT * into [FIRMA_S23].[dbo].[druh_skl] from [FIRMA].[dbo].[druh_skl]").empty());
  EXPECT_TRUE(env.sentWith("druh_skl_obr] from").empty());  // flagged noarchiv
  int own = env.open();
  std::vector<Param> none;
  Outcome rows = xb::odbc::connection(own)->execute("SELECT * FROM [FIRMA_S23].dbo.druh_skl", none);
  ASSERT_TRUE(rows.ok);
  ASSERT_EQ(rows.results.at(0).rows.size(), 1u);
  EXPECT_EQ(rows.results[0].fields.size(), 1u);  // without id_riadok
  EXPECT_EQ(o.sqlhndl, env.app->sqlhndl);
  EXPECT_NE(xb::odbc::connection(int(env.app->sqlhndl)), nullptr);
}

}  // namespace

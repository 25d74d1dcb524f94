// The year-end archive of a SQL firm end to end: the frame's installation
// reaches the schema object by class name, whose table copy is the real one
// (the class's own method), on the stand-in whose server creates the archive
// database beside the firm's; and the copying methods called on the class by
// name.
#include <gtest/gtest.h>

#include <regex>

#include "frame/instalsql.h"
#include "sqldata/dbf_to_sql.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"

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
  // the table copy is the class's own; only the alignment is recorded
  b.method("skontroluj_mdf", [](WiredProc&, std::vector<Value>& a) {
        aligned().push_back(a.empty() ? std::string() : a[0].str());
        return Value::logical(true);
      });
}

namespace {

TEST(DbfToSqlArchive, StockArchiveCopiesTheFirmTablesIntoTheArchiveDatabase) {
  sqltest::SqlEnvPg env{"TESTAPP"};
  aligned().clear();
  env.server->addDatabase("FIRMA", env.dir.str("firma.db"));
  xb::registerClass<WiredProc>("sql_prikaz_proc");
  env.connectFirm();
  env.app->sqlserver = "srv";
  env.app->caktfirma = "FIRMA";
  env.run("CREATE TABLE druh_skl (nazov CHAR(10) NOT NULL DEFAULT (''), id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY)");
  env.run("INSERT INTO druh_skl (nazov) VALUES ('a')");
  env.run("CREATE TABLE druh_skl_obr (obr int NOT NULL DEFAULT 0, id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY)");
  env.run("INSERT INTO druh_skl_obr (obr) VALUES (1)");
  // the catalogue of archived tables
  auto& c = xb::session().createCursor("datazal", {xb::dbf::field("ALIAS", 'C', 20), xb::dbf::field("TRIEDA", 'C', 10),
                                                   xb::dbf::field("DRUCT", 'C', 1), xb::dbf::field("NOARCHIV", 'L', 1)});
  c.appendRecord({{0, Value::character("druh_skl")}, {1, Value::character("S")}, {2, Value::character("")}, {3, Value::logical(false)}});
  c.appendRecord({{0, Value::character("druh_skl_obr")}, {1, Value::character("S")}, {2, Value::character("")}, {3, Value::logical(true)}});
  // the parser reads no TRY block, nor SELECT INTO a name of three parts
  for (const char* gap : {"BEGIN TRY", "SELECT * into"}) env.server->knownGap(gap);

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
  // the archive is a database of the server's catalogue; a second run finds it
  EXPECT_EQ(xb::odbc::connection(own)->execute("SELECT name FROM sys.databases WHERE name = N'FIRMA_S23'", none).results.at(0).rows.size(), 1u);
  EXPECT_NE(xb::odbc::connection(int(env.app->sqlhndl)), nullptr);
}

TEST(DbfToSqlArchive, CopyingMethodsAnswerByName) {
  sqltest::SqlEnvPg env{"TESTAPP"};
  env.connectFirm();
  auto p = xb::createObject("sql_prikaz_proc");
  ASSERT_NE(p, nullptr);
  p->set("sqlhndl", env.app->get("sqlhndl"));
  // without a folder, without a container, without the index master: false with their messages
  EXPECT_FALSE(p->call("prevod_dbf_to_sql", {}).asBool());
  EXPECT_FALSE(p->call("vytvor_stru_z_foxu", {Value::character(env.dir.str("none.dbc"))}).asBool());
  xb::os::setDefaultFolder(env.dir.str(""));
  EXPECT_FALSE(p->call("zapis_index_sql", {}).asBool());
  std::vector<std::string> boxes;
  for (const auto& s : env.shownOf("MESSAGEBOX")) boxes.push_back(s.text);
  EXPECT_EQ(boxes, (std::vector<std::string>{"Nemám vybraný adresár ..", "Nemám vybranú žiadnu databázu ...", "Nemam vzor indexov"}));
  EXPECT_TRUE(p->call("tvor_cursor", {Value::character("a"), Value::character("b"), Value::character(""), Value::character("")}).asBool());
  // an empty table name refuses the copy at once
  EXPECT_FALSE(p->call("sql_dbftosql", {Value::character(""), Value::character("x.dbf")}).asBool());
}

}  // namespace

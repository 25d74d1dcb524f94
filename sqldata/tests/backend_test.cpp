// The SQL layer behind the frame's table opener: the catalogue count with the
// name bound, private connections for create_tmpsqlhandle, registration.
#include <gtest/gtest.h>

#include <filesystem>

#include "frame/opendbf.h"
#include "sqldata/backend.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/vars/object.h"

using namespace trav;
using SqlEnv = trav::sqltest::SqlEnvPg;
using xb::Value;

namespace {

// Creates a DBF file with the single field KOD and no rows. Resetting the returned pointer
// releases the table at once, so the test holds nothing open when `opendbf` reaches for the file.
void dbfTable(const std::string& path) {
  xb::dbf::TableDef def;
  def.fields = {{"KOD", 'C', 4}};
  xb::dbf::Table::create(path, def).reset();
}

}  // namespace

TEST(SqlBackend, RegistrationNamesBothClassesAndTheOpenersLayer) {
  SqlEnv env;
  registerSqlData();  // twice is harmless
  EXPECT_TRUE(xb::classRegistered("sql_engine"));
  EXPECT_TRUE(xb::classRegistered("SQLWEB"));
  ASSERT_NE(sqlBackend(), nullptr);
  // A backend being set is not enough: the cast proves that the opener's layer is the SQL one, not
  // another implementation of the interface.
  EXPECT_NE(dynamic_cast<SqlDataBackend*>(sqlBackend()), nullptr);
  EXPECT_EQ(xb::createObject("sql_engine")->className(), "sql_engine");
  // Registered above under "SQLWEB" and created here as "sqlweb": class names are looked up
  // without regard to case, and `className` answers in lower case.
  EXPECT_EQ(xb::createObject("sqlweb")->className(), "sqlweb");
}

TEST(SqlBackend, TableCountAsksTheCatalogueWithTheNameBound) {
  SqlEnv env;
  env.run("CREATE TABLE druh_skl (skl_cislo varchar(6))");
  int h = env.open();
  // Drops the setup statements from the log, so that exactly the two catalogue queries below are
  // counted and indexed.
  env.server->clearSent();
  SqlBackend* be = sqlBackend();
  ASSERT_NE(be, nullptr);
  EXPECT_EQ(be->tableCount(h, " druh_skl "), 1);
  // The quote travels inside the bound value, so the whole text is compared as one table name and
  // matches nothing. Pasted into the statement, it would make the condition true for every object.
  EXPECT_EQ(be->tableCount(h, "druh_skl' OR 1=1 --"), 0);
  const auto& sent = env.server->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].sql, "SELECT COUNT(*) AS odpoved FROM sysobjects WHERE NAME = ?");
  ASSERT_EQ(sent[0].params.size(), 1u);
  EXPECT_EQ(sent[0].params[0].value.str(), "druh_skl");
  EXPECT_EQ(sent[1].params[0].value.str(), "druh_skl' OR 1=1 --");
  // a closed handle or a refused query: not known
  EXPECT_EQ(be->tableCount(999, "druh_skl"), std::nullopt);
  // a login that may not read the catalogue
  env.server->fault(R"(from\s+sysobjects)", [](const std::smatch&, std::vector<xb::odbc::Param>&) -> std::optional<xb::odbc::Outcome> {
    return xb::odbc::Outcome::failure("permission denied", "42000", 229);
  });
  // A refused query gives no value rather than 0, because 0 means that the table is known to be
  // absent.
  EXPECT_EQ(be->tableCount(h, "druh_skl"), std::nullopt);
}

TEST(SqlBackend, OpenerTakesTheDbfOfANameTheDatabaseLacks) {
  SqlEnv env;
  env.connectFirm();
  // The opener is given a bare name, so the file is found only through the default folder.
  xb::os::setDefaultFolder(env.dir.str());
  dbfTable(env.dir.str("zoznam.dbf"));
  env.server->clearSent();
  ASSERT_TRUE(opendbf("zoznam"));
  xb::Cursor* c = xb::session().cursor("zoznam");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(xb::lower(xb::os::justExt(c->sourcePath())), "dbf");
  auto asked = env.sentWith("sysobjects");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].params.at(0).value.str(), "zoznam");
  EXPECT_EQ(asked[0].connection, 1) << "on sqlhndl of oapp";
}

TEST(SqlBackend, PrivateConnectionForAnotherDatabase) {
  SqlEnv env;
  env.app->sqlserver = "srv";
  env.app->sqluser = "u";
  // The password holds both ";" and "}", which forces the quoted form: `p;x}` is wrapped in braces
  // and its own brace doubled, giving `{p;x}}}` in the connect string.
  env.app->sqlpassword = "p;x}";
  // 7 and 8 are mere markers. Finding them unchanged afterwards shows that the private connection
  // does not replace the application's own handles.
  env.app->sqlhndl = 7;
  env.app->sqlhndl2 = 8;
  xb::vars().declarePublic("nsqlhandle").value = Value::number(0);
  ASSERT_TRUE(create_tmpsqlhandle("ARCHIV2025"));
  double h = xb::vars().get("nsqlhandle").toDouble();
  EXPECT_GE(h, 1);
  EXPECT_NE(xb::odbc::connection(int(h)), nullptr);
  ASSERT_EQ(env.connects.size(), 2u);
  EXPECT_EQ(env.connects[0], "Driver=SQL Server; Server=srv;uid=u;pwd={p;x}}};database=ARCHIV2025");
  ASSERT_EQ(env.handles.size(), 2u);
  EXPECT_EQ(env.handles[0], int(h));
  EXPECT_EQ(xb::odbc::connection(env.handles[1]), nullptr) << "the unused second connection is closed";
  EXPECT_EQ(env.app->sqlhndl, 7);
  EXPECT_EQ(env.app->sqlhndl2, 8);

  env.app->sqlwinaut = true;
  ASSERT_TRUE(create_tmpsqlhandle("ARCHIV2024", true));
  EXPECT_EQ(env.connects[2], "Driver=SQL Server; Server=srv;Trusted_Connection=Yes;database=ARCHIV2024");
  // With the second argument true the handle goes to `sqlhndlext` and `nsqlhandle` keeps the first
  // call's value. Each call connects twice, so index 2 is the first connection of this second
  // call.
  EXPECT_EQ(env.app->sqlhndlext, env.handles[2]);
  EXPECT_EQ(xb::vars().get("nsqlhandle").toDouble(), h);

  // From here every connect is refused: the call must return false, leave the earlier handles as
  // they are and show no message.
  env.accept = [](const std::string&) { return false; };
  EXPECT_FALSE(create_tmpsqlhandle("ARCHIV2023"));
  EXPECT_EQ(xb::vars().get("nsqlhandle").toDouble(), h);
  EXPECT_EQ(env.app->sqlhndl, 7);
  EXPECT_TRUE(env.shown->shown.empty());
}

// The firm installation connects to the server alone when it names no
// database: one connection kept, none left over, no empty database part.
TEST(SqlBackend, ConnectWithoutADatabaseNamesNone) {
  SqlEnv env;
  SqlBackend* be = sqlBackend();
  ASSERT_NE(be, nullptr);
  // Counted relative to what the setup has already connected; `connect` itself adds two attempts,
  // of which one stays open.
  size_t before = env.connects.size();
  double h = be->connect("", "srv", "u", "p", false);
  ASSERT_GE(h, 1);
  ASSERT_EQ(env.connects.size(), before + 2);
  EXPECT_EQ(env.connects.back(), "Driver=SQL Server; Server=srv;uid=u;pwd=p");
  EXPECT_NE(xb::odbc::connection(int(h)), nullptr);
  // The returned handle belongs to the caller, who has to close it.
  xb::odbc::disconnect(int(h));
}

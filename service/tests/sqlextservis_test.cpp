// Connections of the service module to outside databases: connect strings
// with every value braced, the directory lookup on the stand-in, one
// connection per object and no message while `lnoinfo` is set.
#include <gtest/gtest.h>

#include "service/sqlextservis.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/odbc/testing/firm_table.h"

using namespace trav;
using SqlEnv = trav::sqltest::SqlEnvPg;
using trav::sqltest::shownOf;
using xb::Value;

namespace {

void setting(const std::string& name, const std::string& value) {
  xb::vars().declarePublic(name).value = Value::character(value);
}

void installationSettings() {
  setting("e_webserver", "web.host");
  setting("e_webadmuid", "adm");
  setting("e_webadmpwd", "a;b}c");
  setting("e_webdirdb", "qvdir");
  setting("e_wuid", "diruser");
  setting("e_wpwd", "dirpwd");
  setting("e_regcis", "47110-REG");
  setting("e_expserver", "kmb.host");
  setting("e_kmbuid", "kmb");
  setting("e_kmbpwd", "kmbpwd");
  setting("e_slvregcis", "31337");
}

std::shared_ptr<sqlextservis> make() {
  registerSqlextservis();
  return std::dynamic_pointer_cast<sqlextservis>(xb::createObject("sqlextservis"));
}

bool noSecretShown(const xb::TestPresenter& p, const std::vector<std::string>& secrets) {
  for (const auto& s : p.shown)
    for (const auto& x : secrets)
      if (s.text.find(x) != std::string::npos || s.title.find(x) != std::string::npos) return false;
  return true;
}

}  // namespace

TEST(Sqlextservis, ConnectStringsBraceEveryValueInTheirOrderPerKind) {
  SqlEnv env("QVARO");
  installationSettings();
  env.app->sql_client = "ODBC Driver 17 for SQL Server";
  auto o = make();
  ASSERT_TRUE(o);
  EXPECT_EQ(o->cserver, "web.host");
  EXPECT_EQ(o->wuid, "diruser");
  o->cdatabaza = "mojadb";
  double h = o->pripojext();
  EXPECT_GE(h, 1);
  EXPECT_EQ(o->pripojext(), h) << "a live connection is returned, not opened again";
  ASSERT_EQ(env.connects.size(), 1u);
  EXPECT_EQ(env.connects[0],
            "Driver={ODBC Driver 17 for SQL Server};Server={web.host};uid={adm};pwd={a;b}}c};database={mojadb}");
  EXPECT_EQ(xb::odbc::connectAttribute(env.connects[0], "pwd"), "a;b}c");
  EXPECT_EQ(xb::odbc::connectAttribute(env.connects[0], "database"), "mojadb");

  struct Case {
    const char* kind;
    const char* server;
    const char* uid;
    const char* db;
  } cases[] = {{"WZI", "web.host", "adm", "rs_47110"},
               {"SLV", "web.host", "adm", "31337"},
               {"KMB", "kmb.host", "kmb", "kmbzakexp"},
               {"XYZ", "web.host", "adm", "ina"}};
  for (const auto& c : cases) {
    auto k = make();
    k->identprip = c.kind;
    k->cdatabaza = "ina";
    env.connects.clear();
    EXPECT_GE(k->pripojext(), 1) << c.kind;
    ASSERT_EQ(env.connects.size(), 1u) << c.kind;
    EXPECT_EQ(xb::odbc::connectAttribute(env.connects[0], "Server"), c.server) << c.kind;
    EXPECT_EQ(xb::odbc::connectAttribute(env.connects[0], "uid"), c.uid) << c.kind;
    EXPECT_EQ(xb::odbc::connectAttribute(env.connects[0], "database"), c.db) << c.kind;
  }
  EXPECT_TRUE(shownOf(*env.shown, "MESSAGEBOX").empty());
  EXPECT_TRUE(noSecretShown(*env.shown, {"a;b}c", "kmbpwd"}));
}

TEST(Sqlextservis, DefaultKindWithoutDatabaseTriesNothing) {
  SqlEnv env("QVARO", false);
  installationSettings();
  auto o = make();
  EXPECT_EQ(o->pripojext(), 0);
  EXPECT_TRUE(env.connects.empty());
  auto boxes = shownOf(*env.shown, "MESSAGEBOX");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Nie je definovaná databáza...");
  EXPECT_EQ(boxes[0].title, "Pripojenie na ext. SQL databázu");
  // without the application object the driver has its own default
  o->identprip = "WZI";
  o->pripojext();
  ASSERT_EQ(env.connects.size(), 1u);
  EXPECT_EQ(xb::odbc::connectAttribute(env.connects[0], "Driver"), "SQL Server Native Client 11.0");
}

TEST(Sqlextservis, RefusedConnectIsToldUnlessNoInfoAndTriedAgain) {
  SqlEnv env("QVARO");
  installationSettings();
  env.accept = [](const std::string& cs) { return xb::odbc::connectAttribute(cs, "pwd") == "good"; };
  auto o = make();
  o->cdatabaza = "db";
  o->lnoinfo = true;
  EXPECT_LT(o->pripojext(), 1);
  EXPECT_TRUE(shownOf(*env.shown, "MESSAGEBOX").empty());
  o->lnoinfo = false;
  EXPECT_LT(o->pripojext(), 1) << "below 1 is tried again";
  auto boxes = shownOf(*env.shown, "MESSAGEBOX");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Chyba pripojenia na SQL server...");
  EXPECT_EQ(boxes[0].title, "Pripojenie k vzdialenému SQL");
  o->cpwd = "good";
  EXPECT_GE(o->pripojext(), 1);
  EXPECT_EQ(env.connects.size(), 3u);
  EXPECT_TRUE(noSecretShown(*env.shown, {"a;b}c"}));
}

TEST(Sqlextservis, DirectoryGivesTheDatabaseAndLoginAndThePortOnce) {
  SqlEnv env("QVARO");
  installationSettings();
  env.run("CREATE TABLE master_pristup (id VARCHAR(5) NOT NULL UNIQUE, meno_mdf VARCHAR(30), user_mdf VARCHAR(30),"
          " pasword_mdf VARCHAR(30), anonym BIT, " + std::string(xb::odbc::testing::kFirmKeyColumns) + ")");
  env.run("INSERT INTO master_pristup VALUES (N'47110', N' web_4711 ', N' u4711 ', N' p;4711 ', 1)");
  env.run("INSERT INTO master_pristup VALUES (N'99999', N'other', N'x', N'y', 0)");
  env.accept = [](const std::string&) { return false; };
  auto o = make();
  EXPECT_LT(o->pripojwebdb(), 1);
  EXPECT_EQ(shownOf(*env.shown, "MESSAGEBOX").size(), 1u) << "told whatever lnoinfo says";
  env.accept = {};
  o->pripojwebdb();
  EXPECT_EQ(o->cserver, "web.host,1433") << "the port once";
  ASSERT_EQ(env.connects.size(), 2u);
  EXPECT_EQ(xb::odbc::connectAttribute(env.connects[1], "Server"), "web.host,1433");
  EXPECT_EQ(xb::odbc::connectAttribute(env.connects[1], "uid"), "diruser");
  EXPECT_EQ(xb::odbc::connectAttribute(env.connects[1], "database"), "qvdir");
  EXPECT_GE(o->nsqlhnwz, 1);
  EXPECT_EQ(xb::odbc::connection(int(o->nsqlhnwz)), nullptr) << "the directory connection is closed again";
  EXPECT_EQ(o->cdatabaza, "web_4711");
  EXPECT_EQ(o->cuid, "u4711");
  EXPECT_EQ(o->cpwd, "p;4711");
  EXPECT_TRUE(o->lwebanonym);
  auto q = sqltest::sentWith(*env.server, "master_pristup WHERE");
  ASSERT_EQ(q.size(), 1u);
  ASSERT_EQ(q[0].params.size(), 1u);
  EXPECT_EQ(q[0].params[0].value.str(), "47110");
  o->pripojwebdb();
  EXPECT_EQ(env.connects.size(), 2u) << "reached once";
  // the default kind then reaches the installation's database
  EXPECT_GE(o->pripojext(), 1);
  EXPECT_EQ(env.connects.back(), "Driver={SQL Server};Server={web.host,1433};uid={u4711};pwd={p;4711};database={web_4711}");
  EXPECT_TRUE(noSecretShown(*env.shown, {"p;4711", "dirpwd"}));
}

TEST(Sqlextservis, DestroyClosesUnlessTheHolderKeepsTheHandle) {
  SqlEnv env("QVARO");
  installationSettings();
  double kept = 0, closed = 0;
  {
    auto o = make();
    o->cdatabaza = "db";
    closed = o->pripojext();
    auto k = make();
    k->cdatabaza = "db";
    k->nodisconnect = true;
    kept = k->pripojext();
  }
  EXPECT_EQ(xb::odbc::connection(int(closed)), nullptr);
  ASSERT_NE(xb::odbc::connection(int(kept)), nullptr);
  EXPECT_GE(xb::odbc::exec(int(kept), "SELECT 1 AS x"), 0);
}

// Remote connections: connect strings built from settings, the shop table and
// the central directory (values quoted, lookups bound), one connection per
// object, messages to the presenter (the message log in unattended runs).
#include <gtest/gtest.h>

#include "frame/firma.h"
#include "sqldata/sqlweb.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "xbase/vars/object.h"

using namespace trav;
using SqlEnv = trav::sqltest::SqlEnvPg;
using xb::Value;

namespace {

// Declares the name as a public variable and gives it a character value. A second call with the
// same name replaces the value: one test first takes " 4711 -X-REG" from hostedSettings and then
// sets e_regcis to 99999.
void setting(const std::string& name, const std::string& value) {
  xb::vars().declarePublic(name).value = Value::character(value);
}

// The values are chosen to be awkward. The passwords hold ";" and "}", which have a meaning in a
// connect string, and e_regcis carries a leading blank and a suffix that the lookup has to cut
// off. Call it before createObject, because wuid and wpwd are expected to be filled right after
// creation.
void hostedSettings() {
  setting("e_webserver", "web.example.test");
  setting("e_webadmuid", "admin");
  setting("e_webadmpwd", "adm;pwd");
  setting("e_webdirdb", "qvdirectory");
  setting("e_wuid", "diruser");
  setting("e_wpwd", "dir}pwd");
  setting("e_regcis", " 4711 -X-REG");
}

// Handles are numbers here: 0 means nothing was opened and -1 a failed connect. Both are ruled out
// before the lookup, so only a handle from 1 up that still has a connection counts.
bool connected(double h) { return h >= 1 && xb::odbc::connection(int(h)) != nullptr; }

}  // namespace

// The program name decides lnomessage, and the settings fill the login. Each half has its own
// environment in its own scope, so the first one is gone before the second starts without
// settings.
TEST(SqlWeb, CreationFollowsTheProgramNameAndSettings) {
  {
    SqlEnv env("TRAVESHOP");
    hostedSettings();
    auto o = xb::createObject("sqlweb");
    EXPECT_TRUE(o->get("lnomessage").asBool());
    EXPECT_EQ(o->get("identprip").str(), "WQV");
    EXPECT_EQ(o->get("wuid").str(), "diruser");
    EXPECT_EQ(o->get("wpwd").str(), "dir}pwd");
  }
  {
    SqlEnv env("QVARO");
    auto o = xb::createObject("sqlweb");
    EXPECT_FALSE(o->get("lnomessage").asBool());
    EXPECT_EQ(o->get("wuid").str(), "") << "no built-in login";
    EXPECT_EQ(o->get("nsqlhndl").toDouble(), 0);
  }
}

TEST(SqlWeb, FailedConnectInAnUnattendedProgramShowsNothing) {
  SqlEnv env("TRAVKOM");
  // The accept hook decides each connect from its connect string. Returning false refuses all of
  // them, and an empty hook, as set further down, lets them through.
  env.accept = [](const std::string&) { return false; };
  auto o = xb::createObject("sqlweb");
  o->set("cserver", Value::character(" shop.host "));
  o->set("cuid", Value::character(" shop "));
  // The password needs quoting: ";" would end the value, so it goes into braces, and a "}" inside
  // is doubled. a;b}c becomes {a;b}}c}. The blanks around server and user are trimmed instead.
  o->set("cpwd", Value::character("a;b}c"));
  o->set("cdatabaza", Value::character("eshop"));
  EXPECT_EQ(o->call("pripojext").toDouble(), -1);
  EXPECT_EQ(o->get("nsqlhndl").toDouble(), -1);
  EXPECT_TRUE(env.shown->shown.empty());
  ASSERT_EQ(env.connects.size(), 1u);
  EXPECT_EQ(env.connects[0], "Driver=SQL Server; Server=shop.host;uid=shop;pwd={a;b}}c};database=eshop");
  EXPECT_EQ(xb::odbc::dispLogin(), 3);
  // -1 is tried again; the second success is kept and returned from then on
  env.accept = {};
  // Two attempts are recorded by the end, the refused one and the accepted one. The third call of
  // pripojext must add none, as it only hands back the handle held in nsqlhndl.
  double h = o->call("pripojext").toDouble();
  EXPECT_TRUE(connected(h));
  EXPECT_EQ(o->call("pripojext").toDouble(), h);
  EXPECT_EQ(env.connects.size(), 2u);
}

// The same failure as in the unattended case, but here both the waiting notice and the error box
// must appear. The password has neither ";" nor "}", so it stands in the connect string without
// braces.
TEST(SqlWeb, FailedConnectInAnInteractiveProgramTellsTheUser) {
  SqlEnv env("QVARO");
  env.accept = [](const std::string&) { return false; };
  env.app->sql_client = "ODBC Driver 17 for SQL Server";
  auto o = xb::createObject("sqlweb");
  o->set("cserver", Value::character("shop.host"));
  o->set("cuid", Value::character("shop"));
  o->set("cpwd", Value::character("tajne"));
  o->set("cdatabaza", Value::character("eshop"));
  EXPECT_EQ(o->call("pripojext").toDouble(), -1);
  auto boxes = env.shownOf("MESSAGEBOX");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Chyba pripojenia na SQL server...");
  EXPECT_EQ(boxes[0].title, "Pripojenie k vzdialenému SQL");
  EXPECT_EQ(boxes[0].type, xb::mb::IconStop);
  auto waits = env.shownOf("WAIT");
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0].text, "Pripájanie na vzdialený SQL server...");
  EXPECT_EQ(waitShowing(), "") << "the notice is cleared";
  EXPECT_EQ(env.connects.at(0), "Driver=ODBC Driver 17 for SQL Server; Server=shop.host;uid=shop;pwd=tajne;database=eshop");
  // Goes through everything presented, notices and boxes alike, because the password must not
  // reach the user's screen in any of them.
  for (const auto& s : env.shown->shown) EXPECT_EQ(s.text.find("tajne"), std::string::npos);
}

TEST(SqlWeb, ShopKindWithoutDatabaseConnectsNothingAndLogsIt) {
  SqlEnv env("TRAVKOM");
  auto log = env.dir.str("travkom-messages.log");
  // Takes the place of the environment's recording presenter, so what is shown has to be read back
  // from the log file and not from env.shown.
  xb::setPresenter(std::make_shared<xb::UnattendedPresenter>(log));
  auto o = xb::createObject("sqlweb");
  o->set("cserver", Value::character("shop.host"));
  // A name of blanks counts as no name. The result is then 0 and not -1, since no connect was
  // tried, and the message is still logged although the program runs unattended.
  o->set("cdatabaza", Value::character("   "));
  EXPECT_EQ(o->call("pripojext").toDouble(), 0);
  EXPECT_EQ(o->get("nsqlhndl").toDouble(), 0);
  EXPECT_TRUE(env.connects.empty());
  std::string text = xbtest::readFile(log);
  EXPECT_NE(text.find("MESSAGEBOX | Pripojenie na ext. SQL databázu | stop | Nie je definovaná databáza..."), std::string::npos)
      << text;
}

// identprip picks the login settings and the database name: KMB reads e_kmbuid and e_kmbpwd and
// goes to kmbzakexp, SLV reads the e_slv pair and goes to silvoexp. The server setting is common
// to both. Of the two passwords only k;1 needs braces.
TEST(SqlWeb, PartnerExportDatabasesFromInstallationSettings) {
  struct Case {
    std::string kind, expected;
  } cases[] = {
      {"KMB", "Driver=SQL Native Client; Server=exp.partner;uid=kmb;pwd={k;1};database=kmbzakexp"},
      {"SLV", "Driver=SQL Native Client; Server=exp.partner;uid=slv;pwd=s2;database=silvoexp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    SqlEnv env("TRAVKOM", false);  // no application object: the default driver
    setting("e_expserver", " exp.partner ");
    setting("e_kmbuid", "kmb");
    setting("e_kmbpwd", "k;1");
    setting("e_slvuid", "slv");
    setting("e_slvpwd", "s2");
    auto o = xb::createObject("sqlweb");
    o->set("identprip", Value::character(c.kind));
    EXPECT_TRUE(connected(o->call("pripojext").toDouble()));
    ASSERT_EQ(env.connects.size(), 1u);
    EXPECT_EQ(env.connects[0], c.expected);
  }
  // without the settings there is nothing built in to connect to
  SqlEnv env("TRAVKOM", false);
  auto o = xb::createObject("sqlweb");
  o->set("identprip", Value::character("KMB"));
  // The result is not looked at, because the point is the connect string: missing settings leave
  // server, user and password empty while the database name stays.
  o->call("pripojext");
  EXPECT_EQ(env.connects.at(0), "Driver=SQL Native Client; Server=;uid=;pwd=;database=kmbzakexp");
}

TEST(SqlWeb, DirectoryGivesTheInstallationsDatabaseAndLogin) {
  SqlEnv env("TRAVESHOP");
  hostedSettings();
  env.run("CREATE TABLE master_pristup (id varchar(5), meno_mdf varchar(40), user_mdf varchar(40), pasword_mdf varchar(40))");
  // The stored values are padded with blanks, so the expectations below also prove the trimming.
  // The row for 0815 is there to show that the lookup picks by id and not simply the first or last
  // row.
  env.run("INSERT INTO master_pristup VALUES ('4711', ' inst4711 ', ' u4711 ', ' p;4711} ')");
  env.run("INSERT INTO master_pristup VALUES ('0815', 'other', 'x', 'y')");
  struct Case {
    std::string driver, server;
  } cases[] = {
      {"SQL Server Native Client 11.0", "web.example.test,1433"},
      {"SQL Server", "web.example.test,1433"},
      {"ODBC Driver 17 for SQL Server", "web.example.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    // Connects, handles and sent statements pile up over the life of the environment. They are
    // cleared for each driver so that index 0 and the counts below refer to this round alone.
    env.connects.clear();
    env.handles.clear();
    env.server->clearSent();
    env.app->sql_client = c.driver;
    auto o = xb::createObject("sqlweb");
    o->call("pripojwebdb");
    ASSERT_GE(env.connects.size(), 1u);
    EXPECT_EQ(env.connects[0], "Driver=" + c.driver + ";Server=" + c.server + ";uid=diruser;pwd={dir}}pwd};database=qvdirectory");
    // The server name depends on the driver: the first two cases get ",1433" added, the ODBC
    // Driver 17 case does not. The same name is left in cserver for the connect that follows.
    EXPECT_EQ(o->get("cserver").str(), c.server);
    EXPECT_EQ(o->get("cdatabaza").str(), "inst4711");
    EXPECT_EQ(o->get("cuid").str(), "u4711");
    EXPECT_EQ(o->get("cpwd").str(), "p;4711}");
    EXPECT_EQ(o->get("nsqlhnwz").toDouble(), 0);
    auto q = env.sentWith("master_pristup");
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].sql, "SELECT meno_mdf, user_mdf, pasword_mdf FROM master_pristup WHERE id = ?");
    // The setting " 4711 -X-REG" is reduced to 4711 before it is bound.
    EXPECT_EQ(q[0].params.at(0).value.str(), "4711");
    ASSERT_EQ(env.handles.size(), env.connects.size());
    EXPECT_EQ(xb::odbc::connection(env.handles.back()), nullptr) << "the directory's connection is closed";
    // the next connect reaches the installation's own database, values quoted
    double h = o->call("pripojext").toDouble();
    EXPECT_TRUE(connected(h));
    EXPECT_EQ(env.connects.back(), "Driver=" + c.driver + "; Server=" + c.server + ";uid=u4711;pwd={p;4711}}};database=inst4711");
  }
  EXPECT_TRUE(env.shown->shown.empty());
}

TEST(SqlWeb, DirectoryWithoutTheInstallationOrUnreachable) {
  SqlEnv env("TRAVESHOP");
  hostedSettings();
  setting("e_regcis", "99999");
  env.run("CREATE TABLE master_pristup (id varchar(5), meno_mdf varchar(40), user_mdf varchar(40), pasword_mdf varchar(40))");
  env.run("INSERT INTO master_pristup VALUES ('4711', 'inst4711', 'u4711', 'p4711')");
  auto o = xb::createObject("sqlweb");
  // Recognisable values are put in first, so that a lookup without a row can be seen to leave them
  // alone and not blank them.
  o->set("cdatabaza", Value::character("keep"));
  o->set("cuid", Value::character("keepu"));
  o->set("cpwd", Value::character("keepp"));
  o->call("pripojwebdb");
  EXPECT_EQ(o->get("cdatabaza").str(), "keep");
  EXPECT_EQ(o->get("cuid").str(), "keepu");
  EXPECT_EQ(o->get("cpwd").str(), "keepp");
  EXPECT_EQ(o->get("nsqlhnwz").toDouble(), 0);
  EXPECT_TRUE(env.shown->shown.empty()) << "silently";
  ASSERT_EQ(env.handles.size(), 1u);
  EXPECT_EQ(xb::odbc::connection(env.handles[0]), nullptr) << "the directory's connection is closed";

  env.accept = [](const std::string&) { return false; };
  o->call("pripojwebdb");
  // -1 tells an unreachable directory from one that was read and closed again, which leaves 0.
  EXPECT_EQ(o->get("nsqlhnwz").toDouble(), -1);
  EXPECT_EQ(o->get("cdatabaza").str(), "keep");
  auto boxes = env.shownOf("MESSAGEBOX");
  ASSERT_EQ(boxes.size(), 1u) << "the connect failure itself is not shown unattended";
  EXPECT_EQ(boxes[0].text, "Problém s pripojením k registračnej databáze");
  EXPECT_EQ(boxes[0].title, "Pripojenie na web");
}

TEST(SqlWeb, ShopRowOrHostedServerNameTheTarget) {
  SqlEnv env("TRAVESHOP");
  hostedSettings();
  env.connectFirm();
  env.run("CREATE TABLE s_esh_shops (id_shop varchar(10), sqlserver varchar(40), sqluser varchar(40), sqlpass varchar(40), "
          "sqldata varchar(40))");
  env.run("INSERT INTO s_esh_shops VALUES ('12', ' shop.host ', ' su ', ' sp ', ' sdb ')");
  // Forgets the statements of the setup, so that the one lookup is all that is found for the
  // table.
  env.server->clearSent();
  auto o = xb::createObject("sqlweb");
  o->call("pripojwebdir", {Value::character("12")});
  EXPECT_EQ(o->get("cserver").str(), "shop.host");
  EXPECT_EQ(o->get("cuid").str(), "su");
  EXPECT_EQ(o->get("cpwd").str(), "sp");
  EXPECT_EQ(o->get("cdatabaza").str(), "sdb");
  auto q = env.sentWith("s_esh_shops");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].connection, 2) << "on sqlhndl2 of oapp";
  EXPECT_EQ(q[0].sql, "SELECT sqlserver, sqluser, sqlpass, sqldata FROM s_esh_shops WHERE id_shop = ?");
  EXPECT_EQ(q[0].params.at(0).value.str(), "12");
  EXPECT_TRUE(env.connects.empty()) << "opens nothing";
  EXPECT_TRUE(env.shown->shown.empty());

  // an unknown shop leaves everything; an empty server is reported
  auto fresh = xb::createObject("sqlweb");
  // Pasted into the statement, this id would turn the condition into one that is true for each
  // row, and cserver would become shop.host. Bound as a parameter it is just an id that no shop
  // has.
  fresh->call("pripojwebdir", {Value::character("77' OR '1'='1")});
  EXPECT_EQ(fresh->get("cserver").str(), "");
  EXPECT_EQ(fresh->get("cdatabaza").str(), "");
  auto boxes = env.shownOf("MESSAGEBOX");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Nemáte nadefinované pripojenie na web server...");
  EXPECT_EQ(boxes[0].title, "Pripojenie na web server");

  // the hosted server: the id names the database, no table is read
  env.server->clearSent();
  auto hosted = xb::createObject("sqlweb");
  hosted->set("lservqvaro", Value::logical(true));
  hosted->call("pripojwebdir", {Value::character("12345")});
  EXPECT_EQ(hosted->get("cdatabaza").str(), "12345");
  EXPECT_EQ(hosted->get("cserver").str(), "web.example.test");
  EXPECT_EQ(hosted->get("cuid").str(), "admin");
  EXPECT_EQ(hosted->get("cpwd").str(), "adm;pwd");
  EXPECT_TRUE(env.server->sent().empty());
  // Still the one box from the unknown shop above, as the boxes add up over the test. The hosted
  // case adds none.
  EXPECT_EQ(env.shownOf("MESSAGEBOX").size(), 1u);
}

TEST(SqlWeb, ReleaseClosesWhatIsOpen) {
  SqlEnv env("TRAVKOM");
  // Kept outside the block, because the handle is checked after the object that opened it has
  // gone.
  double h = 0;
  {
    auto o = xb::createObject("sqlweb");
    o->set("cserver", Value::character("shop.host"));
    o->set("cdatabaza", Value::character("eshop"));
    h = o->call("pripojext").toDouble();
    ASSERT_TRUE(connected(h));
  }
  EXPECT_EQ(xb::odbc::connection(int(h)), nullptr);
  env.accept = [](const std::string&) { return false; };
  {
    auto o = xb::createObject("sqlweb");
    o->set("cdatabaza", Value::character("eshop"));
    EXPECT_EQ(o->call("pripojext").toDouble(), -1);
    // An unrelated connection, opened while the object holds -1. It must survive release, which
    // would otherwise hit connections the object does not own.
    int keep = env.open();
    o->call("release");
    EXPECT_NE(xb::odbc::connection(keep), nullptr) << "a failed handle closes nothing";
    EXPECT_EQ(o->get("nsqlhndl").toDouble(), -1);
  }
}

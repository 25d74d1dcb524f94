// The connection object: connect strings at the connector, the two handles and
// their copies in `oapp`, failures reported in `text_chyby` only, and the
// catalogue helpers with names as bound parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "sqldata/sql_engine.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "xbase/data/session.h"
#include "xbase/odbc/testing/firm_table.h"
#include "xbase/text/numbers.h"
#include "xbase/vars/object.h"

using namespace trav;
using SqlEnv = trav::sqltest::SqlEnvPg;
using xb::Value;

namespace {

// The object as the communication run makes it: by class name, every
// property set by name.
std::shared_ptr<xb::Object> firmEngine(const std::string& password = "tajne", bool trusted = false) {
  // Creating the object and setting its properties opens no connection, so a test that counts
  // env.connects starts from zero after this helper. Tests that need another value set it
  // afterwards, before the call that connects.
  auto o = xb::createObject("sql_engine");
  o->set("sql_databaza", Value::character("FIRMA"));
  o->set("sql_password", Value::character(password));
  o->set("sql_truscon", Value::logical(trusted));
  o->set("sql_server", Value::character("srv"));
  o->set("sql_user", Value::character("u"));
  return o;
}

// The range check comes first, so 0 (nothing opened yet) and -1 (refused) never reach the lookup.
// A number of 1 or more still has to name a connection the ODBC layer holds, so a closed handle
// gives false.
bool connected(double h) { return h >= 1 && xb::odbc::connection(int(h)) != nullptr; }

}  // namespace

// Each row gives the five properties and the two strings expected from them: `full` for
// open_database, `test` for test_pripojenia, which leaves the database out. Values are trimmed
// first. One that holds a semicolon or a brace is then wrapped in braces with each closing brace
// doubled: p;x} becomes { + p;x + }} + }, that is {p;x}}}. The comma in srv,1433 needs no quoting.
// A trusted login puts Trusted_Connection=Yes in place of both uid and pwd.
TEST(SqlEngine, ConnectStringsQuoteValuesAndKeepTheirShape) {
  struct Case {
    std::string server, user, password, database;
    bool trusted;
    std::string full, test;
  } cases[] = {
      {"srv", "u", "p;x}", "FIRMA", false, "Driver=SQL Server; Server=srv;uid=u;pwd={p;x}}};database=FIRMA",
       "Driver=SQL Server; Server=srv;uid=u;pwd={p;x}}}"},
      {"srv", "u", "p;x}", "FIRMA", true, "Driver=SQL Server; Server=srv;Trusted_Connection=Yes;database=FIRMA",
       "Driver=SQL Server; Server=srv;Trusted_Connection=Yes"},
      {" srv\\SQL2019 ", " u ", " tajne ", " FIRMA ", false,
       "Driver=SQL Server; Server=srv\\SQL2019;uid=u;pwd=tajne;database=FIRMA",
       "Driver=SQL Server; Server=srv\\SQL2019;uid=u;pwd=tajne"},
      {"srv,1433", "a{b", "x", "F;irma", false, "Driver=SQL Server; Server=srv,1433;uid={a{b};pwd=x;database={F;irma}",
       "Driver=SQL Server; Server=srv,1433;uid={a{b};pwd=x"},
      // no database: the server's default, with no empty database part
      {"srv", "u", "p", "  ", false, "Driver=SQL Server; Server=srv;uid=u;pwd=p", "Driver=SQL Server; Server=srv;uid=u;pwd=p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full);
    // A fresh environment per row keeps env.connects at this row's own attempts, so the fixed
    // indexes below hold.
    SqlEnv env;
    auto o = xb::createObject("sql_engine");
    o->set("sql_server", Value::character(c.server));
    o->set("sql_user", Value::character(c.user));
    o->set("sql_password", Value::character(c.password));
    o->set("sql_databaza", Value::character(c.database));
    o->set("sql_truscon", Value::logical(c.trusted));
    // The order matters for the indexes: open_database makes attempts 0 and 1, one for each
    // handle, and test_pripojenia makes attempt 2 even though the object is already connected.
    ASSERT_TRUE(o->call("open_database").asBool());
    ASSERT_TRUE(o->call("test_pripojenia").asBool());
    // This has to be an ASSERT, because the lines below index into the vector and would read past
    // its end if an attempt were lacking.
    ASSERT_EQ(env.connects.size(), 3u);
    EXPECT_EQ(env.connects[0], c.full);
    EXPECT_EQ(env.connects[1], c.full) << "the second connection uses the same string";
    EXPECT_EQ(env.connects[2], c.test);
  }
}

TEST(SqlEngine, DriverNameComesFromTheApplicationObjectTrimmed) {
  SqlEnv env;
  env.app->sql_client = "  ODBC Driver 17 for SQL Server ";
  auto o = firmEngine();
  EXPECT_EQ(o->get("sql_client").str(), "ODBC Driver 17 for SQL Server");
  ASSERT_TRUE(o->call("open_database").asBool());
  EXPECT_EQ(env.connects.at(0), "Driver=ODBC Driver 17 for SQL Server; Server=srv;uid=u;pwd=tajne;database=FIRMA");
  // In this second environment the object falls back to its own defaults. Its handle starts at 0,
  // which tells "not tried yet" apart from the -1 of a refused login.
  SqlEnv bare("TRAVKOM", false);
  auto lone = xb::createObject("sql_engine");
  EXPECT_EQ(lone->get("sql_client").str(), "SQL Server");
  EXPECT_EQ(lone->get("sql_databaza").str(), "vzor");
  EXPECT_EQ(lone->get("lnhandle").toDouble(), 0);
  EXPECT_EQ(lone->get("text_chyby").str(), "");
}

// The communication run's order: create by name, set by name, open_database,
// read text_chyby; the handles reach oapp and both connections work.
TEST(SqlEngine, OpenDatabaseByNameHandsBothConnectionsToTheApplication) {
  SqlEnv env;
  env.run("CREATE TABLE druh_skl (skl_cislo varchar(6))");
  // A stale number that open_database has to overwrite; if the copy into oapp were skipped, 55
  // would survive and the comparison with h1 would fail.
  env.app->sqlhndl = 55;
  auto o = firmEngine();
  // Set to another value first, so the 3 read after the call can only come from open_database
  // itself.
  xb::odbc::setDispLogin(1);
  ASSERT_TRUE(o->call("open_database").asBool());
  EXPECT_EQ(xb::odbc::dispLogin(), 3) << "never prompt";
  EXPECT_EQ(o->get("text_chyby").str(), "OK");
  double h1 = o->get("lnhandle").toDouble(), h2 = o->get("lnhandle2").toDouble();
  EXPECT_TRUE(connected(h1));
  EXPECT_TRUE(connected(h2));
  EXPECT_NE(h1, h2);
  EXPECT_EQ(env.app->sqlhndl, h1);
  EXPECT_EQ(env.app->sqlhndl2, h2);
  // Comparing numbers would not show that a handle works, so a query runs through each copy held
  // by oapp. A result of 1 or more means it succeeded.
  EXPECT_GE(xb::odbc::exec(int(env.app->sqlhndl), "SELECT skl_cislo FROM druh_skl"), 1);
  EXPECT_GE(xb::odbc::exec(int(env.app->sqlhndl2), "SELECT skl_cislo FROM druh_skl"), 1);
  // a connected object connects once
  ASSERT_TRUE(o->call("open_database").asBool());
  ASSERT_TRUE(o->call("pripojenie_tvor").asBool());
  // Both attempts come from the first open_database. With a handle of 1 or more, the two repeated
  // calls return true without going to the connector.
  EXPECT_EQ(env.connects.size(), 2u);
  EXPECT_EQ(o->get("lnhandle").toDouble(), h1);
  EXPECT_EQ(o->get("lnhandle2").toDouble(), h2);
  EXPECT_TRUE(env.shown->shown.empty()) << "the object shows nothing";
}

TEST(SqlEngine, RefusedLoginFailsWithoutPromptAndTriesAgainLater) {
  SqlEnv env;
  // The environment asks this function about each connect string, so the login is decided by what
  // the string really contains. The first password holds a semicolon and arrives in braces; it
  // does not match.
  env.accept = [](const std::string& cs) { return cs.find("pwd=dobre") != std::string::npos; };
  auto o = firmEngine("zle;heslo");
  EXPECT_FALSE(o->call("open_database").asBool());
  EXPECT_EQ(o->get("text_chyby").str(), "Chyba pripojenia na SQL server ...");
  EXPECT_EQ(o->get("lnhandle").toDouble(), -1);
  EXPECT_EQ(env.app->sqlhndl, -1);
  // env.connects records attempts, refused ones included, which is why it holds one entry here and
  // not zero.
  EXPECT_EQ(env.connects.size(), 1u) << "no second connection after a refused first";
  EXPECT_TRUE(env.shown->shown.empty()) << "no prompt, no message";
  // pripojenie_tvor's own text names no password either
  EXPECT_FALSE(o->call("pripojenie_tvor").asBool());
  EXPECT_EQ(o->get("text_chyby").str(), "ERROR - pripojenie na server bolo neúspešné ... ");
  // a handle below 1 tries again
  o->set("sql_password", Value::character("dobre"));
  EXPECT_TRUE(o->call("open_database").asBool());
  EXPECT_TRUE(connected(env.app->sqlhndl));
}

TEST(SqlEngine, ServerThatIsNotTextConnectsNothing) {
  SqlEnv env;
  auto o = firmEngine();
  // A numeric value in a property that has to be text. The type is checked before a connect string
  // is built, so the connector is never asked, as the empty env.connects at the end shows.
  o->set("sql_server", Value::number(5));
  EXPECT_FALSE(o->call("pripojenie_tvor").asBool());
  EXPECT_EQ(o->get("text_chyby").str(), "ERROR - nesprávny názov serveru ...");
  // open_database puts its general message over the specific one, while test_pripojenia below
  // keeps the specific text about the server name.
  EXPECT_FALSE(o->call("open_database").asBool());
  EXPECT_EQ(o->get("text_chyby").str(), "Chyba pripojenia na SQL server ...");
  EXPECT_FALSE(o->call("test_pripojenia").asBool());
  EXPECT_EQ(o->get("text_chyby").str(), "ERROR - nesprávny názov serveru ...");
  EXPECT_TRUE(env.connects.empty());
}

TEST(SqlEngine, HandleHooksCopyIntoTheApplicationOnlyWhileAllowed) {
  SqlEnv env;
  auto o = xb::createObject("sql_engine");
  // The hooks copy whatever is assigned, not just usable handles: 7 gives 7 and 8, -1 gives -1 and
  // 0, and 0 gives 0 and 1. A failed or reset connection therefore reaches oapp too. The last pass
  // leaves oapp at 0 and 1, which the checks below build on.
  for (double v : {7.0, -1.0, 0.0}) {
    o->set("lnhandle", Value::number(v));
    o->set("lnhandle2", Value::number(v + 1));
    EXPECT_EQ(env.app->sqlhndl, v);
    EXPECT_EQ(env.app->sqlhndl2, v + 1);
  }
  o->set("text_chyby", Value::character("x"));
  EXPECT_EQ(o->get("text_chyby").str(), "x");
  // With the flag off the object still stores its own handle, 9, but oapp keeps the 0 from the
  // last pass of the loop.
  o->set("loapphndl", Value::logical(false));
  o->set("lnhandle", Value::number(9));
  EXPECT_EQ(o->get("lnhandle").toDouble(), 9);
  EXPECT_EQ(env.app->sqlhndl, 0);
  // the hooks called by name store the value as an assignment does
  o->set("loapphndl", Value::logical(true));
  // oapp held 1 in sqlhndl2 until now, so the 4 shows that a direct call both stores the value and
  // copies it.
  o->call("lnhandle2_assign", {Value::number(4)});
  EXPECT_EQ(o->get("lnhandle2").toDouble(), 4);
  EXPECT_EQ(env.app->sqlhndl2, 4);
  // without oapp nothing breaks
  xb::vars().release("oapp");
  o->set("lnhandle", Value::number(3));
  EXPECT_EQ(o->get("lnhandle").toDouble(), 3);
}

TEST(SqlEngine, PrivateConnectionLeavesTheApplicationAlone) {
  SqlEnv env;
  // Marker values: either one changes if open_database copies its handles out.
  env.app->sqlhndl = 7;
  env.app->sqlhndl2 = 8;
  auto o = firmEngine();
  // The flag has to be off before open_database, because the copy happens at the moment a handle
  // is assigned.
  o->set("loapphndl", Value::logical(false));
  ASSERT_TRUE(o->call("open_database").asBool());
  EXPECT_TRUE(connected(o->get("lnhandle").toDouble()));
  EXPECT_EQ(env.app->sqlhndl, 7);
  EXPECT_EQ(env.app->sqlhndl2, 8);
}

TEST(SqlEngine, ExtraConnectionsBelongToTheCaller) {
  SqlEnv env;
  auto o = firmEngine();
  ASSERT_TRUE(o->call("open_database").asBool());
  double h1 = o->get("lnhandle").toDouble(), h2 = o->get("lnhandle2").toDouble();
  // A marker text, to show that the calls with an argument leave text_chyby alone.
  o->set("text_chyby", Value::character("before"));
  // With an argument, pripojenie_tvor returns the new handle instead of a logical and stores it
  // nowhere. The object keeps no record of it, so the caller holds the only copy of the number.
  // The next line passes text to show that the argument need not be a number.
  double a = o->call("pripojenie_tvor", {Value::number(1)}).toDouble();
  double b = o->call("pripojenie_tvor", {Value::character("x")}).toDouble();
  EXPECT_TRUE(connected(a));
  EXPECT_TRUE(connected(b));
  EXPECT_NE(a, b);
  EXPECT_NE(a, h1);
  EXPECT_NE(b, h2);
  EXPECT_EQ(o->get("lnhandle").toDouble(), h1);
  EXPECT_EQ(o->get("lnhandle2").toDouble(), h2);
  EXPECT_EQ(env.app->sqlhndl, h1);
  EXPECT_EQ(o->get("text_chyby").str(), "before");
  // Two attempts from open_database and one for each extra connection; the extra ones use the same
  // connect string.
  EXPECT_EQ(env.connects.size(), 4u);
  EXPECT_EQ(env.connects[2], env.connects[0]);
  // refused: -1, still nothing changes
  env.accept = [](const std::string&) { return false; };
  EXPECT_EQ(o->call("pripojenie_tvor", {Value::number(1)}).toDouble(), -1);
  EXPECT_EQ(o->get("lnhandle").toDouble(), h1);
  EXPECT_EQ(o->get("text_chyby").str(), "before");
}

TEST(SqlEngine, RefusedSecondConnectionStillSucceeds) {
  SqlEnv env;
  int calls = 0;
  // The counter grows with each attempt, so the first is accepted and every later one refused.
  // That singles out the second connection of open_database.
  env.accept = [&](const std::string&) { return ++calls == 1; };
  auto o = firmEngine();
  EXPECT_TRUE(o->call("open_database").asBool());
  EXPECT_EQ(o->get("text_chyby").str(), "OK");
  EXPECT_TRUE(connected(o->get("lnhandle").toDouble()));
  // The refusal shows up only here and in oapp: the result is still true and the text still OK.
  // Code that needs the second connection has to look at the handle, not at the result.
  EXPECT_EQ(o->get("lnhandle2").toDouble(), -1);
  EXPECT_EQ(env.app->sqlhndl2, -1);
}

TEST(SqlEngine, ConnectionTestClosesItsConnection) {
  SqlEnv env;
  auto o = firmEngine();
  ASSERT_TRUE(o->call("test_pripojenia").asBool());
  EXPECT_EQ(o->get("text_chyby").str(), "OK SQL");
  // After a successful test the handle is back at 0, not at the number of the closed connection,
  // so a later open_database still connects.
  EXPECT_EQ(o->get("lnhandle").toDouble(), 0);
  EXPECT_EQ(env.app->sqlhndl, 0);
  ASSERT_EQ(env.connects.size(), 1u);
  // Numbers start at 1 in a fresh environment, so 1 is the number the test connection had.
  EXPECT_EQ(xb::odbc::connection(1), nullptr) << "the test connection is closed";
  env.accept = [](const std::string&) { return false; };
  // typ_sql goes into the failure text in front of the word server.
  o->set("typ_sql", Value::character("MS SQL"));
  EXPECT_FALSE(o->call("test_pripojenia").asBool());
  EXPECT_EQ(o->get("text_chyby").str(), "ERROR - pripojenie na MS SQL server bolo neúspešné ... ");
  // A failed test leaves -1 rather than 0, and the assignment hook carries it into oapp as well.
  EXPECT_EQ(o->get("lnhandle").toDouble(), -1);
  EXPECT_EQ(env.app->sqlhndl, -1);
}

TEST(SqlEngine, TableTestCallsTheProcedureWithTheNameBound) {
  SqlEnv env;
  const std::string columns = "(skl_cislo char(6) NOT NULL DEFAULT (''), " + std::string(xb::odbc::testing::kFirmKeyColumns) + ")";
  env.run("CREATE TABLE druh_skl " + columns);
  // a second firm database whose name needs its bracket escaped
  env.run("CREATE DATABASE [a]]b]");
  env.run("CREATE TABLE [a]]b].dbo.druh_skl " + columns);
  // a refused switch on demand
  bool useFails = false;
  // Returning nullopt lets the server answer as usual; returning a failure replaces its answer.
  // The flag is captured by reference, so the test can switch the refusal on and off between
  // calls.
  env.server->fault(R"(^use\s)", [&](const std::smatch&, std::vector<xb::odbc::Param>&) -> std::optional<xb::odbc::Outcome> {
    if (useFails) return xb::odbc::Outcome::failure("Database does not exist", "08004", 911);
    return std::nullopt;
  });
  auto o = firmEngine();
  ASSERT_TRUE(o->call("open_database").asBool());
  // The blanks around the name are trimmed before it is bound and before it goes into the message.
  EXPECT_TRUE(o->call("zisti_tab_sql", {Value::character(" druh_skl ")}).asBool());
  EXPECT_EQ(o->get("text_chyby").str(), "OK - tabulka [druh_skl] je v databaze ...");
  // The switch to the firm database comes before the procedure call, because the procedure looks
  // in whichever database is current on the connection.
  EXPECT_EQ(env.sentWith("use ").back().sql, "USE [FIRMA]");
  auto calls = env.sentWith("qv_ci_tabulka");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].sql, "EXEC qv_ci_tabulka ?, ? OUTPUT");
  ASSERT_EQ(calls[0].params.size(), 2u);
  EXPECT_EQ(calls[0].params[0].value.str(), "druh_skl");
  EXPECT_TRUE(calls[0].params[1].output);
  EXPECT_EQ(calls[0].params[1].value.toDouble(), 0) << "the output starts at 0";
  // a name holding quotes goes as a parameter and is simply not found
  EXPECT_FALSE(o->call("zisti_tab_sql", {Value::character("x'; DROP TABLE druh_skl --")}).asBool());
  EXPECT_EQ(o->get("text_chyby").str(), "ERROR - tabulka [x'; DROP TABLE druh_skl --] sa v databaze nenasla ...");
  EXPECT_TRUE(env.sentWith("drop").empty()) << "the name never enters the text";
  // The count rising to 2 shows that the odd name was really put to the procedure and not turned
  // away beforehand.
  ASSERT_EQ(env.sentWith("qv_ci_tabulka").size(), 2u);
  EXPECT_EQ(env.sentWith("qv_ci_tabulka")[1].params.at(0).value.str(), "x'; DROP TABLE druh_skl --");
  // a failing switch: no procedure call
  useFails = true;
  EXPECT_FALSE(o->call("zisti_tab_sql", {Value::character("druh_skl")}).asBool());
  EXPECT_EQ(o->get("text_chyby").str(), "ERROR - neviem sa prepojit na aktualnu databazu SQL servera [zisti_tab_sql]");
  EXPECT_EQ(env.sentWith("qv_ci_tabulka").size(), 2u);
  // a database name that shapes the USE statement is bracketed
  useFails = false;
  o->set("sql_databaza", Value::character("a]b"));
  // The object stays connected; just the USE statement follows the changed property. The result is
  // true because the table was also created in a]b.
  EXPECT_TRUE(o->call("zisti_tab_sql", {Value::character("druh_skl")}).asBool());
  EXPECT_EQ(env.sentWith("use ").back().sql, "USE [a]]b]");
  // not connectable
  env.accept = [](const std::string&) { return false; };
  // A new object is needed here: the first one already has a handle and would not ask the
  // connector again.
  auto lone = firmEngine();
  EXPECT_FALSE(lone->call("zisti_tab_sql", {Value::character("druh_skl")}).asBool());
  EXPECT_EQ(lone->get("text_chyby").str(), "ERROR - neviem sa pripojiť cez [zisti_tab_sql]");
}

TEST(SqlEngine, HighestRowVersionOfATable) {
  SqlEnv env;
  env.connectFirm();
  env.run("CREATE TABLE faktury (id_riadok int, f_timestamp bigint)");
  // This object gets no login properties and opens nothing itself; its queries run over the
  // connection that connectFirm set up.
  auto o = xb::createObject("sql_engine");
  // MAX over no rows is NULL, which comes back as 0.
  EXPECT_EQ(o->call("zistitimestamp", {Value::character("faktury")}).toDouble(), 0) << "empty table";
  // The higher value goes in first, so taking the last row instead of the maximum would give 5 and
  // fail.
  env.run("INSERT INTO faktury VALUES (1, 17)");
  env.run("INSERT INTO faktury VALUES (2, 5)");
  env.server->clearSent();
  // The name is trimmed and matched without regard to case. The statement then carries the
  // catalogue's spelling, [faktury], not the caller's.
  EXPECT_EQ(o->call("zistitimestamp", {Value::character(" FAKTURY ")}).toDouble(), 17);
  auto sel = env.sentWith("max_ftime");
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0].sql, "SELECT CAST(MAX(f_timestamp) AS bigint) AS max_ftime FROM [faktury]");
  // a name the catalogue lacks is never composed into a statement
  env.server->clearSent();
  EXPECT_EQ(o->call("zistitimestamp", {Value::character("faktury; DROP TABLE faktury")}).toDouble(), 0);
  // In a LIKE pattern the underscore stands for one character, so fak_ury would match faktury. The
  // name has to be compared as plain text.
  EXPECT_EQ(o->call("zistitimestamp", {Value::character("fak_ury")}).toDouble(), 0) << "no pattern match";
  EXPECT_TRUE(env.server->sent().empty());
  // a table without the column: the query fails, 0
  env.run("CREATE TABLE bez (a int)");
  // So 0 can mean an empty table, an unknown name or a failed query; the return value alone does
  // not tell them apart.
  EXPECT_EQ(o->call("zistitimestamp", {Value::character("bez")}).toDouble(), 0);
}

TEST(SqlEngine, DatabaseListFromTheMasterDatabase) {
  SqlEnv env;
  env.run("CREATE DATABASE [vzor]");
  // refusals on demand; the list itself is the server's
  bool useFails = false, listFails = false;
  env.server->fault(R"(^use\s+\[master\]$)", [&](const std::smatch&, std::vector<xb::odbc::Param>&) -> std::optional<xb::odbc::Outcome> {
    if (useFails) return xb::odbc::Outcome::failure("denied");
    return std::nullopt;
  });
  env.server->fault(R"(from\s+sysdatabases)", [&](const std::smatch&, std::vector<xb::odbc::Param>&) -> std::optional<xb::odbc::Outcome> {
    if (listFails) return xb::odbc::Outcome::failure("denied");
    return std::nullopt;
  });
  auto o = firmEngine();
  // There is no open_database before this: zisti_databazy connects on its own when the object has
  // no handle.
  ASSERT_TRUE(o->call("zisti_databazy").asBool()) << o->get("text_chyby").str();
  xb::Array& a = o->array("zoznam_databaz");
  std::vector<std::string> names;
  // The array counts from 1 and alen() is its last valid index.
  for (size_t i = 1; i <= a.alen(); ++i) names.push_back(a.at(i).str());
  // The order of the list is not part of the contract, so the names are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"firma", "master", "vzor"}));
  listFails = true;
  EXPECT_FALSE(o->call("zisti_databazy").asBool());
  EXPECT_EQ(o->get("text_chyby").str(), "ERROR neviem otvoriť zoznam databáz ...");
  // listFails is still on, yet the message is the one about the master database: the switch comes
  // first, and its failure ends the call before the list is queried.
  useFails = true;
  EXPECT_FALSE(o->call("zisti_databazy").asBool());
  EXPECT_EQ(o->get("text_chyby").str(), "ERROR nemôžem sa pripojiť na master databázu ...");
  env.accept = [](const std::string&) { return false; };
  auto lone = firmEngine();
  EXPECT_FALSE(lone->call("zisti_databazy").asBool());
  EXPECT_EQ(lone->get("text_chyby").str(), "ERROR neviem sa pripojit na SQL server ...");
}

TEST(SqlEngine, ColumnCatalogueOpensTheCursorStruktura) {
  SqlEnv env;
  env.run("CREATE TABLE druh_skl (skl_cislo varchar(6) NOT NULL, nazov varchar(30))");
  // The column description is stored as the extended property MS_Description, which the catalogue
  // query returns in the field popis.
  env.run("EXEC sp_addextendedproperty N'MS_Description', N'Skladové číslo', N'schema', N'dbo', N'table', N'druh_skl', N'column', "
          "N'skl_cislo'");
  auto o = firmEngine();
  ASSERT_TRUE(o->call("open_database").asBool());
  ASSERT_TRUE(o->call("zisti_strukt_tab").asBool());
  EXPECT_EQ(o->get("text_chyby").str(), "OK ");
  auto& s = xb::session();
  ASSERT_TRUE(s.used("struktura"));
  xb::Cursor& c = s.need("struktura");
  // The record position after the call is not assumed. The fields are trimmed below because
  // character fields can come padded with blanks.
  c.goTop();
  EXPECT_EQ(xb::alltrim(c.get(c.fieldIndex("tabulka")).str()), "druh_skl");
  EXPECT_EQ(xb::alltrim(c.get(c.fieldIndex("popis")).str()), "Skladové číslo");
  EXPECT_GE(c.fieldIndex("key_"), 0);
  // again: the open cursor is replaced, not doubled
  ASSERT_TRUE(o->call("zisti_strukt_tab", {Value::character("druh_skl")}).asBool());
  EXPECT_TRUE(s.used("struktura"));
  // a refused query names the table, or ALL
  auto broken = firmEngine();
  // An assigned -1 stands in for a dead connection, so the query fails without a login being
  // involved.
  broken->set("lnhandle", Value::number(-1));
  EXPECT_FALSE(broken->call("zisti_strukt_tab", {Value::character("druh_skl")}).asBool());
  EXPECT_EQ(broken->get("text_chyby").str(), "ERROR - pri zisťovaní štruktúry tauľky [druh_skl]...");
  EXPECT_FALSE(broken->call("zisti_strukt_tab").asBool());
  EXPECT_EQ(broken->get("text_chyby").str(), "ERROR - pri zisťovaní štruktúry tauľky [ALL]...");
  // The cursor opened by the first object is gone after the failures of the second. It belongs to
  // the session, not to the object, and a failed call leaves no old structure behind to be taken
  // for the new one.
  EXPECT_FALSE(s.used("struktura"));
}

TEST(SqlEngine, DeveloperViewersShowTheirAnswers) {
  SqlEnv env;
  env.connectFirm();
  env.run("CREATE TABLE faktury (suma money NOT NULL DEFAULT 0, " + std::string(xb::odbc::testing::kFirmKeyColumns) + ")");
  env.run("INSERT INTO faktury (suma) VALUES (10)");
  env.run("EXEC sp_addextendedproperty N'MS_Description', N'Suma dokladu', N'schema', N'dbo', N'table', N'faktury', N'column', N'suma'");
  auto o = firmEngine();
  o->set("loapphndl", Value::logical(false));  // oapp keeps the firm's connections
  ASSERT_TRUE(o->call("open_database").asBool());
  EXPECT_TRUE(o->call("zisti_maxtimestamp", {Value::character("faktury ")}).asBool());
  // the newest row version: another write makes it newer
  env.run("UPDATE faktury SET suma = 11");
  EXPECT_TRUE(o->call("zisti_maxtimestamp", {Value::character("faktury")}).asBool());
  auto waits = env.shownOf("WAIT");
  ASSERT_EQ(waits.size(), 2u);
  // The shown text is turned into a number before comparing, since as text "10" would sort before
  // "9".
  EXPECT_GT(xb::val(waits[0].text), 0) << waits[0].text;
  EXPECT_GT(xb::val(waits[1].text), xb::val(waits[0].text));
  // For an unknown table the call returns false and shows nothing, so the count of WAIT messages
  // stays at 2.
  EXPECT_FALSE(o->call("zisti_maxtimestamp", {Value::character("ine")}).asBool());
  EXPECT_EQ(env.shownOf("WAIT").size(), 2u);

  EXPECT_TRUE(o->call("zisti_coll_prop", {Value::character("faktury")}).asBool());
  auto printed = env.shownOf("PRINT");
  ASSERT_FALSE(printed.empty());
  EXPECT_NE(printed.back().text.find("Suma dokladu"), std::string::npos);
  auto q = env.sentWith("fn_listextendedproperty");
  ASSERT_EQ(q.size(), 1u);
  // connectFirm ran first and so holds number 1; the object's own connections came later and have
  // other numbers.
  EXPECT_EQ(q[0].connection, 1) << "on sqlhndl of oapp";
  ASSERT_EQ(q[0].params.size(), 1u);
  EXPECT_EQ(q[0].params[0].value.str(), "faktury");
  // The object's own connections are still open, but zisti_coll_prop works over the handle in oapp
  // and so fails. prepni_databazu_sql succeeds below with that same -1 in place, so it does not
  // depend on sqlhndl.
  env.app->sqlhndl = -1;
  EXPECT_FALSE(o->call("zisti_coll_prop", {Value::character("faktury")}).asBool());
  EXPECT_TRUE(o->call("prepni_databazu_sql").asBool());
}

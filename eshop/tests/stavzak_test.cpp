// Service-order states on the web: the remote copy of the orders replaced on
// the stand-in, the dispatcher's "ZAK", and the link made with the
// installation's login read from the central directory.
#include <gtest/gtest.h>

#include "eshop/s_eshop.h"
#include "eshop/tests/eshop_test_support.h"
#include "sqldata/connector.h"
#include "sqldata/register.h"
#include "sqlproc/tests/sqlproc_test_util.h"
#include "xbase/odbc/sql_text.h"

namespace trav::sqlproctest {
namespace {

// The columns of the service orders the shop shows.
const char* kCols =
    "ZAKAZKA varchar(10) not null, STAV varchar(1), TYP varchar(20), VYROBCA varchar(20), DRUH varchar(40), DATUM datetime, "
    "DAT_UKON datetime, UKONCENIE datetime, TERMIN datetime, HZ0 numeric(12,2), INTCGAR varchar(20), FIRMA varchar(40), "
    "ADRESA varchar(40), MESTO varchar(30), PSC varchar(6), CENA numeric(12,2), KONCENA numeric(12,2), VYMKOD varchar(10), "
    "POPIS varchar(60), POPISOPRAV varchar(254), KOD_WWW varchar(12), VYR_CISLO varchar(30)";

// SetUp gives the firm a table of four orders and the shop a copy that holds one outdated order.
// The firm's table has two columns more than the copy, TYPOPRAVY and ID_TECHNIK, so the transfer
// has to name its columns.
struct Stavzak : ::testing::Test {
  SyncEnv env{"10.1.2.3", "rs_47110", StandIn::Engine::Postgres};
  std::shared_ptr<s_eshop> o;
  void SetUp() override {
    registerSqlData();
    registerEshop();
    // The part before the dash, 47110, appears again in the installation's database name rs_47110.
    xb::vars().declarePublic("e_regcis").value = Value::character("47110-XY");
    sqltest::alignFirmTables(*env.server, env.fixture, env.dir.str("master"),
                             {{"zakazka", std::string(kCols) + ", TYPOPRAVY varchar(1), ID_TECHNIK varchar(10)", {{"zakazka_zakazka", {"ZAKAZKA"}}}}});
    // The primary key makes a second transfer fail on duplicate orders unless the old rows are
    // deleted first.
    env.run(std::string("CREATE TABLE ") + env.other() + "zakazka (" + kCols + ", PRIMARY KEY (ZAKAZKA))");
    // Only Z2, in state U, is to be left out. Z1 carries a line break in its text, and Z3 has an
    // empty state that a careless comparison could lose.
    env.run("INSERT INTO zakazka (ZAKAZKA, STAV, POPISOPRAV, KONCENA, TYPOPRAVY, CENA) VALUES"
            " (N'Z1', N'P', N'a\r\nb', 150, N'Z', 10),"
            " (N'Z2', N'U', N'', 1, N'', 1), (N'Z3', N'', N'x', 2, N'R', 3), (N'Z4', N'K', N'', 4, N'', 4)");
    env.run(std::string("INSERT INTO ") + env.other() + "zakazka (ZAKAZKA, STAV) VALUES (N'STARA', N'P')");
    o = batchEshop(env);
    ASSERT_TRUE(o);
  }
  // Ordering by ZAKAZKA fixes the positions the tests index: Z1, Z3, Z4.
  std::vector<std::string> remote() {
    return env.rows("SELECT ZAKAZKA, STAV, KONCENA, POPISOPRAV FROM " + env.other() + "zakazka ORDER BY ZAKAZKA");
  }
};

TEST_F(Stavzak, RemoteOrdersAreReplacedByEveryOrderNotClosed) {
  ASSERT_TRUE(o->aktualizuj_stavzak());
  auto once = remote();
  // Z2 is left out and the outdated STARA is gone, which leaves three of the four orders.
  ASSERT_EQ(once.size(), 3u);
  EXPECT_NE(once[0].find("Z1"), std::string::npos);
  EXPECT_NE(once[0].find("150"), std::string::npos) << "the final price is kept for type Z";
  EXPECT_NE(once[0].find("a\r\nb"), std::string::npos) << "line breaks kept";
  EXPECT_NE(once[1].find("Z3"), std::string::npos) << "an empty state is copied";
  EXPECT_NE(once[2].find("Z4"), std::string::npos);
  ASSERT_TRUE(o->aktualizuj_stavzak());
  EXPECT_EQ(remote(), once) << "replaced, not appended";
  // One insert per call, recognised by its column list. It has no parameter marker, so the rows go
  // from table to table on the server and not one by one through the program.
  auto ins = env.sentWith(") SELECT ZAKAZKA, STAV, TYP");
  ASSERT_EQ(ins.size(), 2u);
  EXPECT_EQ(ins[0].sql.find("?"), std::string::npos);
  o->web_link_ok = false;
  env.server->clearSent();
  EXPECT_FALSE(o->aktualizuj_stavzak());
  EXPECT_TRUE(env.server->sent().empty());
}

TEST_F(Stavzak, FailingInsertIsToldAndLeavesTheTableEmpty) {
  // The new firm table has only the order number, so the insert cannot find its other columns. The
  // deletion of the remote rows has already run by then, which is why STARA is gone too and the
  // copy stays empty.
  env.run(std::string("DROP TABLE zakazka"));
  env.run("CREATE TABLE zakazka (ZAKAZKA nvarchar(10))");
  EXPECT_FALSE(o->aktualizuj_stavzak());
  auto boxes = env.shownOf("MESSAGEBOX");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Stav zákaziek sa nepodarilo zaktualizovať...");
  EXPECT_EQ(boxes[0].title, "Stav zákaziek na webe");
  EXPECT_TRUE(remote().empty());
}

TEST_F(Stavzak, DispatcherZakServesTheInstallationDatabase) {
  // A fresh object is used and not o, so the dispatcher has to make the connection itself.
  auto d = std::dynamic_pointer_cast<s_eshop>(xb::createObject("s_eshop"));
  d->web_lbatch = true;
  // Stands in for connecting: it publishes osqlweb with the server, database and login, which the
  // transfer then finds as it would after a real connection.
  env.link->pripoj = [&] {
    auto w = std::make_shared<xb::EmptyObject>();
    w->addProperty("cserver", Value::character(env.linkName));
    w->addProperty("cdatabaza", Value::character(env.otherDb));
    w->addProperty("cuid", Value::character("u"));
    w->addProperty("cpwd", Value::character("p"));
    xb::vars().declarePublic("osqlweb").value = Value::object(w);
  };
  EXPECT_TRUE(d->aktualizuj_eshop({Value::character("ZAK")}));
  // Exactly one connection, to the installation's own database.
  ASSERT_EQ(env.link->pripojene.size(), 1u);
  EXPECT_EQ(env.link->pripojene[0], "rs_47110");
  EXPECT_EQ(remote().size(), 3u);
}

TEST_F(Stavzak, LinkWithTheInstallationsLoginFromTheDirectory) {
  setLinkServices(nullptr);  // the real link set-up, on the stand-in
  xb::vars().declarePublic("e_wuid").value = Value::character("diruser");
  // A closing brace has to be escaped in an ODBC connection string. Reading the attribute back
  // below shows that the password survives it.
  xb::vars().declarePublic("e_wpwd").value = Value::character("dir}pwd");
  xb::vars().declarePublic("e_webdirdb").value = Value::character("qvdir");
  env.run("CREATE TABLE master_pristup (id nvarchar(10) PRIMARY KEY, user_mdf nvarchar(30), pasword_mdf nvarchar(30))");
  // The stored login has blanks around it and a semicolon inside the password. The blanks must be
  // trimmed, and the semicolon must not cut the password short.
  env.run("INSERT INTO master_pristup VALUES (N'47110', N' rsuser ', N' rs;pass ')");
  std::vector<std::string> connects;
  setSqlConnector([&](const std::string& cs) {
    connects.push_back(cs);
    return xb::odbc::attach(env.server->connect());
  });
  env.server->knownGap("EXEC ");  // the parser reads no EXEC with positional arguments
  o->web_user = "shopuser";
  o->web_pass = "shoppass";
  env.server->clearSent();
  // A blank registration number is refused before anything is connected or sent.
  EXPECT_FALSE(o->web_linkservzak("  "));
  EXPECT_TRUE(env.server->sent().empty());
  EXPECT_TRUE(connects.empty());

  EXPECT_TRUE(o->web_linkservzak("47110"));
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(xb::odbc::connectAttribute(connects[0], "Server"), "10.1.2.3");
  EXPECT_EQ(xb::odbc::connectAttribute(connects[0], "pwd"), "dir}pwd");
  EXPECT_EQ(xb::odbc::connectAttribute(connects[0], "database"), "qvdir");
  auto q = env.sentWith("FROM master_pristup");
  ASSERT_EQ(q.size(), 1u);
  // The registration number is bound as a parameter of the one directory query.
  ASSERT_EQ(q[0].params.size(), 1u);
  EXPECT_EQ(q[0].params[0].value.str(), "47110");
  EXPECT_TRUE(env.sentWith("OPENROWSET").empty());
  auto login = env.sentWith("sp_addlinkedsrvlogin");
  ASSERT_EQ(login.size(), 1u);
  // The password may appear only among the parameters. Of these, index 1 is the local login, 2 the
  // remote user and 3 the remote password.
  EXPECT_EQ(login[0].sql.find("rs;pass"), std::string::npos);
  ASSERT_EQ(login[0].params.size(), 4u);
  EXPECT_EQ(login[0].params[1].value.str(), "postgres") << "mapped for the program's own login";
  EXPECT_EQ(login[0].params[2].value.str(), "rsuser");
  EXPECT_EQ(login[0].params[3].value.str(), "rs;pass");
  auto added = env.sentWith("sp_addlinkedserver");
  ASSERT_FALSE(added.empty());
  ASSERT_FALSE(added[0].params.empty());
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM sys.servers WHERE name = N'" + xb::alltrim(added[0].params[0].value.str()) + "'"), "1")
      << "the server's register holds the link";
  EXPECT_EQ(o->web_pass, "shoppass") << "the object keeps its own login";
  // The password must not appear in a message either.
  for (const auto& s : env.shown->shown) EXPECT_EQ(s.text.find("rs;pass"), std::string::npos);
  setSqlConnector({});
}

}  // namespace
}  // namespace trav::sqlproctest

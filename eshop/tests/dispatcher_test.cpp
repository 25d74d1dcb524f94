// The dispatcher's presence check messages and the connection object of a
// shop kept on its own server, on the SQL Server stand-in.
#include <gtest/gtest.h>

#include "eshop/tests/eshop_test_support.h"
#include "sqldata/register.h"
#include "sqldata/sqlweb.h"

namespace trav::sqlproctest {
namespace {

struct Dispatcher : ::testing::Test {
  SyncEnv env{"10.1.2.3", "10001", StandIn::Engine::Postgres};
  std::shared_ptr<s_eshop> o;
  void SetUp() override {
    registerSqlData();
    registerEshop();
    sqltest::alignFirmTables(*env.server, env.fixture, env.dir.str("master"), eshopFirmTables());
    o = batchEshop(env);
    ASSERT_TRUE(o);
  }
  std::vector<xb::TestPresenter::Shown> boxes() const { return env.shownOf("MESSAGEBOX"); }
};

TEST_F(Dispatcher, PresenceCheckIsToldTwiceOutsideBatchMode) {
  env.run("CREATE TABLE " + env.other() + "web_druh_skl (skl_cislo nvarchar(30) NOT NULL PRIMARY KEY)");
  // Both flags start out wrong: A is in the shop but marked 0, B is missing there but marked 1.
  // The check has to turn both round.
  env.run("INSERT INTO druh_skl (skl_cislo, shexist) VALUES ('A', 0), ('B', 1)");
  env.run("INSERT INTO " + env.other() + "web_druh_skl VALUES ('A')");
  o->web_lbatch = false;
  EXPECT_TRUE(o->aktualizuj_eshop({Value::character("EXISTS")}));
  auto b = boxes();
  ASSERT_EQ(b.size(), 2u);
  for (const auto& x : b) {
    EXPECT_EQ(x.text, "Prítomnosť kariet v eshope bola zaktualizovaná");
    // The mask keeps the icon bits, so the choice of buttons does not affect the comparison.
    EXPECT_EQ(x.type & 0x70, xb::mb::IconInformation);
  }
  EXPECT_EQ(b[0].title, "Kontrola kariet v e-shope");
  EXPECT_EQ(b[1].title, "Aktualizácia e-shopu");
  EXPECT_EQ(env.rows("SELECT skl_cislo, shexist FROM druh_skl ORDER BY skl_cislo"), (std::vector<std::string>{"A|1", "B|0"}));

  // in batch mode, or with the shop's messages off: none
  env.shown->shown.clear();
  o->leshopmessage = false;
  EXPECT_TRUE(o->aktualizuj_eshop({Value::character("EXISTS")}));
  EXPECT_TRUE(boxes().empty());
  o->leshopmessage = true;
  o->web_lbatch = true;
  EXPECT_TRUE(o->aktualizuj_eshop({Value::character("EXISTS")}));
  EXPECT_TRUE(boxes().empty());
}

TEST_F(Dispatcher, AShortShopIdConnectsToTheServerOfItsRow) {
  setLinkServices(nullptr);
  // The server is a local port where nothing listens, so the connection attempt fails while the
  // object is still filled from the row.
  env.run("INSERT INTO s_esh_shops (id_shop, type_shop, sklady, sqlserver, sqluser, sqlpass, sqldata) "
          "VALUES ('1234', 'WQV', '01', '127.0.0.1,1', 'shopuser', 'tajne', 'shopdb')");
  env.server->clearSent();
  linkServices().e_pripojwebdb(*o, "1234");
  auto w = std::dynamic_pointer_cast<sqlweb>(xb::vars().find("osqlweb")->value.obj());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->cserver, "127.0.0.1,1");
  EXPECT_EQ(w->cdatabaza, "shopdb");
  EXPECT_FALSE(w->lservqvaro);
  EXPECT_EQ(w->nsqlhndl, -1) << "its connection was tried (nothing listens there)";
  // The password must not appear in anything shown, even though the connection failed; the shop id
  // must not stand in statement text.
  for (const auto& s : env.shown->shown) EXPECT_EQ(s.text.find("tajne"), std::string::npos);
  for (const auto& s : env.server->sent()) EXPECT_EQ(s.sql.find("1234"), std::string::npos) << s.sql;
  linkServices().Destroy(*o);
  EXPECT_NE(xb::vars().type("osqlweb"), 'O');
}

}  // namespace
}  // namespace trav::sqlproctest

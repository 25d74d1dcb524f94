// Prices to the shop end to end: the dispatcher's batch through the real
// unixODBC driver manager and the PostgreSQL ODBC driver on the stand-in's server.
#include <gtest/gtest.h>

#include "eshop/tests/driver_bridge.h"
#include "eshop/tests/eshop_test_support.h"
#include "sqldata/register.h"

namespace trav::sqlproctest {
namespace {

TEST(EshopDriver, PricesIntoExistingShopRowsThroughTheDriverManager) {
  SyncEnv env{"10.1.2.3", "10001", StandIn::Engine::Postgres};
  registerSqlData();
  registerEshop();
  sqltest::alignFirmTables(*env.server, env.fixture, env.dir.str("master"), eshopFirmTables());
  const std::string s = env.other();
  env.run("CREATE TABLE " + s + "web_druh_skl (skl_cislo nvarchar(30) NOT NULL PRIMARY KEY, p_ci numeric(12,3), p_cdi numeric(12,3), "
          "p_cii numeric(12,3), p_cdii numeric(12,3), p_ciii numeric(12,3), p_cdiii numeric(12,3))");
  env.run("INSERT INTO druh_skl (skl_cislo, p_ci, p_cdi, p_cii, p_cdii, p_ciii, p_cdiii) VALUES ('A', 1, 1.2, 2, 2.4, 3, 3.6), "
          "('B', 5, 6, 7, 8, 9, 10)");
  // Card B is left out of the shop on purpose: a price update must not add it.
  env.run("INSERT INTO " + s + "web_druh_skl (skl_cislo, p_ci) VALUES ('A', 0)");
  DriverBridge probe(*env.server);
  if (probe.real() <= 0) GTEST_SKIP() << "the PostgreSQL ODBC driver is not installed";
  auto b1 = std::make_unique<DriverBridge>(*env.server);
  // The raw pointer is taken before attach takes ownership, since the sent statements are read
  // through it at the end.
  DriverBridge* bridge = b1.get();
  env.app->sqlhndl = xb::odbc::attach(std::move(b1));
  env.app->sqlhndl2 = xb::odbc::attach(std::make_unique<DriverBridge>(*env.server));
  auto o = batchEshop(env);
  ASSERT_TRUE(o);
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_TRUE(o->aktualizuj_eshop({Value::character("CEN"), Value::character("ALL")})) << o->popis_chyby;
    EXPECT_EQ(env.rows("SELECT skl_cislo, p_ci, p_cdi, p_cii, p_cdii, p_ciii, p_cdiii FROM " + s + "web_druh_skl"),
              (std::vector<std::string>{"A|1|1.2|2|2.4|3|3.6"}))
        << "pass " << pass;
  }
  bool update = false;
  // Without this check the right prices alone would not show that the bridge carried the update.
  for (const auto& x : bridge->sent) update |= x.find("UPDATE w SET") == 0;
  EXPECT_TRUE(update) << "the batch went through the driver";
}

}  // namespace
}  // namespace trav::sqlproctest

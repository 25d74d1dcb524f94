// The card view built on the stand-in: columns in order, warehouses as the
// table delivers them, the failed drop.
#include <gtest/gtest.h>

#include "sqldata/register.h"
#include "sqlproc/tests/sqlproc_test_util.h"
#include "xbase/data/session.h"

namespace trav::sqlproctest {
namespace {

TEST(KartyView, ColumnsInOrderAndAFailedDropStops) {
  SyncEnv env;
  registerSqlData();
  env.run("CREATE TABLE dbo.sklady (id_riadok INTEGER PRIMARY KEY, sklad VARCHAR(3))");
  env.run("INSERT INTO dbo.sklady (sklad) VALUES ('02'), ('XXX'), ('01'), ('RRR')");
  std::vector<std::string> views;
  bool dropFails = false;
  env.server->knownGap("DROP VIEW");
  env.server->knownGap("EXEC dbo.read_stamp");  // the opener's row-count stamp
  env.server->script(R"(from\s+sysobjects\s+where\s+name\s*=\s*\?)", [](const std::smatch&, std::vector<Param>&) {
    Outcome o;
    xb::odbc::ResultSet rs;
    rs.fields = {xb::dbf::field("odpoved", 'I', 4)};
    rs.rows.push_back({Value::integer(1)});
    o.results.push_back(rs);
    return o;
  });
  env.server->script(R"(^BEGIN TRY DROP VIEW \[s_druhy\])", [&](const std::smatch&, std::vector<Param>&) {
    return dropFails ? Outcome::failure("link down", "08S01") : Outcome();
  });
  env.server->script(R"(^CREATE VIEW \[s_druhy\] AS ([\s\S]*)$)", [&](const std::smatch& m, std::vector<Param>&) {
    views.push_back(m[1].str());
    return Outcome();
  });
  auto o = env.object();
  o->sql_druhy_stav();
  ASSERT_EQ(views.size(), 1u) << [&] {
    std::string all;
    for (const auto& x : env.server->sent()) all += x.sql + "\n";
    return all + std::to_string(env.shown->shown.size());
  }();
  const std::string& v = views[0];
  EXPECT_NE(v.find("BALENIE, VYROBCA, LOCATION, TEXTECR, REZERVA1, REZERVA2, CAST(0 AS bit) AS ZPOL, STAVXXX, "
                   "STAVRRR, [stav02], [stav01] FROM [druh_skl] WHERE NEPOUZIVAT = 0"),
            std::string::npos)
      << v;
  EXPECT_EQ(v.find("[stavXXX]"), std::string::npos);
  EXPECT_TRUE(env.sentWith("ALTER TABLE").empty());
  // sklady stays open with the job warehouses hidden.
  xb::Cursor& w = xb::session().need("sklady");
  int shown = 0;
  for (w.goTop(); !w.eof(); w.skip(1)) ++shown;
  EXPECT_EQ(shown, 2);

  dropFails = true;
  o->sql_druhy_stav();
  EXPECT_EQ(views.size(), 1u);
  ASSERT_FALSE(env.shownOf("MESSAGEBOX").empty());
  EXPECT_EQ(env.shownOf("MESSAGEBOX").back().text, "chyba pri zmazani view...");
}

}  // namespace
}  // namespace trav::sqlproctest

// Sale promotions, agreed prices and category discounts to the shop on the
// SQL Server stand-in, whose date is 2026-12-27.
#include <gtest/gtest.h>

#include "eshop/tests/eshop_test_support.h"
#include "sqldata/register.h"

namespace trav::sqlproctest {
namespace {

// Checks which sale promotions, agreed prices and category discounts reach the shop's tables.
// SetUp builds the firm's tables and, under the prefix env.other(), the shop's, then seeds rows on
// both sides of the conditions that decide whether a row is sent. The tests call the sync through
// the dispatcher or directly through web_akcceny and read the shop's tables back. The public
// variables s_zls, e_eshakc01 and e_eshorigmdf switch its behaviour, so each test sets them before
// a call and clears them at its end.
struct Akcceny : ::testing::Test {
  SyncEnv env{"10.1.2.3", "10001"};
  std::shared_ptr<s_eshop> o;
  void SetUp() override {
    registerSqlData();
    registerEshop();
    // Each list has to begin with its own comma, because it is glued straight behind the first
    // column name below.
    const std::string zlavy = zlavaColumns("zlava_"), webZlavy = zlavaColumns("ZLAVA_");
    const std::string s = env.other();
    const std::map<std::string, std::string> kIds = {{"id_akcia", "int"}};
    env.table("S_AKCIEWEB", "SKL_CISLO, P_C, P_CD, DZACAKC, DKONAKC", kIds);
    // SKLAD and N_P have no column in the shop's web_akcie, so they can only decide which
    // promotions go, not travel with them.
    env.table("S_AKCCENY", "ID_AKCIA, PARTNER, POPIS, PARTSKUP, PARTRET, VYPREDAJ, DZACAKC, DKONAKC, LETAK, LETAK_TYP, POVOLZLAVA, SKLAD, N_P", kIds);
    env.table("DRUH_SKL_CENY", "ID_AKCIA, SKL_CISLO, P_C, P_CD", kIds);
    env.table("DRUH_SKL_DOHCENY", "ID_AKCIA, PARTNER, POPIS, PARTSKUP, PARTRET, DZACAKC, DKONAKC, SKL_CISLO, P_C, P_CD", kIds);
    env.table("druh_skl", "skl_cislo, skupina, wskupina", kIds);
    env.table("skl_skup", "skupina" + zlavy + "", kIds);
    env.table(s + "web_druh_skl_akcia", "SKL_CISLO, P_C, P_CD, origmdf", kIds);
    env.table(s + "web_akcie", "ID_AKCIA, PARTNER, POPIS, PARTSKUP, PARTRET, VYPREDAJ, DZACAKC, DKONAKC, LETAK, LETAK_TYP, POVOLZLAVA, origmdf", kIds);
    env.table(s + "web_akcie_ceny", "ID_AKCIA, SKL_CISLO, P_C, P_CD, origmdf", kIds);
    env.table(s + "WEB_KATZLAVA", "kluc" + webZlavy + "", kIds);
    env.run("INSERT INTO S_AKCIEWEB VALUES ('A', 1, 1.2, '2026-12-01', '2026-12-27'), ('B', 2, 2.4, '2026-12-28', '2027-01-10')");
    // Against the date 2026-12-27, promotion 1 is on its last day and 2 starts a day too late.
    // Numbers 3 and 4 are current but fall out by warehouse WEB and by N_P other than P, which
    // leaves 1 and 5.
    env.run("INSERT INTO S_AKCCENY (ID_AKCIA, POPIS, DZACAKC, DKONAKC, SKLAD, N_P) VALUES (1, 'dnes konci', '2026-12-01', '2026-12-27', '01', 'P'), "
            "(2, 'zajtra', '2026-12-28', '2027-01-10', '01', 'P'), (3, 'web', '2026-12-01', '2027-01-10', 'WEB', 'P'), "
            "(4, 'nie P', '2026-12-01', '2027-01-10', '01', 'N'), (5, 'sklad 02', '2026-12-01', '2027-01-10', '02', 'P')");
    // Rejected promotions have prices too, so a price sent without its promotion would show up in
    // web_akcie_ceny.
    env.run("INSERT INTO DRUH_SKL_CENY VALUES (1, 'A', 1, 1.2), (2, 'A', 2, 2.4), (3, 'A', 3, 3.6), (4, 'A', 4, 4.8), (5, 'B', 5, 6)");
    // Agreements follow another date rule than promotions: 7 starts tomorrow and is still sent,
    // while 8 ended yesterday and is not.
    env.run("INSERT INTO DRUH_SKL_DOHCENY (ID_AKCIA, POPIS, DZACAKC, DKONAKC, SKL_CISLO, P_C) VALUES (7, 'neskor', '2026-12-28', '2027-02-01', 'C', 7), "
            "(8, 'skoncila', '2026-11-01', '2026-12-26', 'C', 8)");
    env.run("INSERT INTO druh_skl VALUES (' K1 ', '12', '12,45'), ('K2', '99', '7'), ('K3', '12', '')");
    env.run("INSERT INTO skl_skup (skupina, zlava_1, zlava_35) VALUES ('12', 5, null)");
    env.run("INSERT INTO " + s + "web_akcie (ID_AKCIA, origmdf) VALUES (90, 'INA'), (91, 'FIRMA1')");
    env.run("INSERT INTO " + s + "WEB_KATZLAVA (kluc) VALUES ('stary')");
    env.app->sqldatabaza = "FIRMA1";
    o = batchEshop(env);
    ASSERT_TRUE(o);
    // Drops the statements of the setup, so the checks on sent text see only what the tested calls
    // send.
    env.server->clearSent();
  }
  std::vector<std::string> rows(const std::string& sql) { return env.rows(sql); }
};

TEST_F(Akcceny, CurrentPromotionsAndAgreementsByTheServersDate) {
  const std::string s = env.other();
  ASSERT_TRUE(o->aktualizuj_eshop({Value::character("ACE"), Value::character("ALL")}));
  // Neither the date nor the firm's database name may stand in the statement text, although FIRMA1
  // ends up in the origmdf column.
  for (const auto& x : env.server->sent()) {
    EXPECT_EQ(x.sql.find("2026"), std::string::npos) << x.sql;
    EXPECT_EQ(x.sql.find("FIRMA1"), std::string::npos) << x.sql;
  }
  EXPECT_EQ(rows("SELECT SKL_CISLO, origmdf FROM " + s + "web_druh_skl_akcia"), (std::vector<std::string>{"A|FIRMA1"}))
      << "ending today is sent, starting tomorrow is not";
  // The seeded rows 90 and 91 are both gone: without e_eshorigmdf the whole table is replaced,
  // whatever firm a row belongs to.
  EXPECT_EQ(rows("SELECT ID_AKCIA, POPIS, origmdf FROM " + s + "web_akcie ORDER BY ID_AKCIA"),
            (std::vector<std::string>{"1|dnes konci|FIRMA1", "5|sklad 02|FIRMA1", "7|neskor|FIRMA1"}));
  EXPECT_EQ(rows("SELECT ID_AKCIA, SKL_CISLO FROM " + s + "web_akcie_ceny ORDER BY ID_AKCIA"), (std::vector<std::string>{"1|A", "5|B", "7|C"}));
  EXPECT_EQ(rows("SELECT kluc FROM " + s + "WEB_KATZLAVA"), (std::vector<std::string>{"stary"})) << "discounts only with s_zls 4";

  // warehouse 01 only; a shop shared with another firm keeps that firm's rows
  xb::vars().declarePublic("e_eshakc01").value = Value::logical(true);
  xb::vars().declarePublic("e_eshorigmdf").value = Value::logical(true);
  // The first run removed this row, so it is put back to show that e_eshorigmdf now protects it.
  env.run("INSERT INTO " + s + "web_akcie (ID_AKCIA, origmdf) VALUES (90, 'INA')");
  ASSERT_TRUE(o->web_akcceny(Value::character("2")));
  // Promotion 5 is of warehouse 02 and drops out; agreement 7 stays, as its table has no warehouse
  // column.
  EXPECT_EQ(rows("SELECT ID_AKCIA, origmdf FROM " + s + "web_akcie ORDER BY ID_AKCIA"), (std::vector<std::string>{"1|FIRMA1", "7|FIRMA1", "90|INA"}));
  EXPECT_EQ(rows("SELECT ID_AKCIA FROM " + s + "web_akcie_ceny ORDER BY ID_AKCIA"), (std::vector<std::string>{"1", "7"}));
  xb::vars().find("e_eshakc01")->value = Value::logical(false);
  xb::vars().find("e_eshorigmdf")->value = Value::logical(false);
}

TEST_F(Akcceny, CategoryDiscountsAndFailures) {
  const std::string s = env.other();
  xb::vars().declarePublic("s_zls").value = Value::number(4);
  ASSERT_TRUE(o->web_akcceny());
  // K1 arrives trimmed, with its null zlava_35 as 0. K2 finds no group and gets zeros. K3 is in
  // group 12 but has an empty wskupina, so it is not sent. The old row stary is replaced.
  EXPECT_EQ(rows("SELECT kluc, ZLAVA_1, ZLAVA_35 FROM " + s + "WEB_KATZLAVA ORDER BY kluc"), (std::vector<std::string>{"K1|5|0", "K2|0|0"}));
  xb::vars().find("s_zls")->value = Value::number(5);
  // Emptied first, so that a count of 0 proves the call wrote nothing with s_zls 5.
  env.run("DELETE FROM " + s + "WEB_KATZLAVA");
  ASSERT_TRUE(o->web_akcceny());
  EXPECT_EQ(env.one("SELECT COUNT(*) FROM " + s + "WEB_KATZLAVA"), "0");
  xb::vars().find("s_zls")->value = Value::number(0);

  // a refused step stops the later ones
  env.run("DROP TABLE " + s + "web_akcie_ceny");
  env.server->clearSent();
  EXPECT_FALSE(o->web_akcceny());
  EXPECT_TRUE(env.sentWith("DRUH_SKL_DOHCENY").empty());
  o->web_link_ok = false;
  env.server->clearSent();
  EXPECT_FALSE(o->web_akcceny());
  EXPECT_TRUE(env.server->sent().empty());
}

}  // namespace
}  // namespace trav::sqlproctest

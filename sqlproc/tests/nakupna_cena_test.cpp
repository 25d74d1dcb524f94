// Document totals rewritten on the stand-in: the purchase value of every
// document, the selling values of current issues, the connection and the
// notice each batch uses, and the one transaction a failure undoes.
#include <gtest/gtest.h>

#include "sqlproc/tests/sqlproc_test_util.h"

namespace trav::sqlproctest {
namespace {

// Seeds one store of issue, receipt and transfer documents, then calls `update_ncvyd` or
// `sql_zapiscien` and reads the headers back as text. `doc` writes headers to `skl_dokl`, `row`
// writes lines to `skl_poh` and `pnc` writes purchase pairings to `skl_pnc`; `values` joins the
// three header totals. The object is created after the seeding and the statement log is cleared
// last, so a test sees only the statements its own calls send.
struct Ceny : ::testing::Test {
  SyncEnv env;
  std::shared_ptr<s_sqlproc> o;

  void SetUp() override {
    env.tables();
    doc("V1", "V", "", 5);  // 6 @ 2.00 and 4 @ 2.50 paired, -1 @ 2.20 returned
    pnc("V1", 6, 2);
    pnc("V1", 4, 2.5);
    row("V1", "V", 10, 2, 1.0, 20, 0, 1.2);
    row("V1", "V", -1, 2.2, 1.0, 20, 0, 1.2);
    // A zero purchase price adds nothing to V1's purchase value, so this row matters only to the
    // selling totals, as the one row with a discount.
    row("V1", "V", 5, 0, 3.33, 20, 10, 4.0);
    doc("V2", "V", "", 3);      // current without rows
    doc("V3", "V", "2024", 3);  // archived without rows
    doc("V4", "V", "2024", 3);  // archived with rows
    pnc("V4", 1, 7);
    doc("R1", "R", "", 3);      // a transfer: its issue half
    pnc("R1", 2, 4);
    pnc("R1", 2, 4, "P");
    row("R1", "V", 2, 4);
    row("R1", "P", 2, 4);
    doc("P1", "P", "", 9);
    row("P1", "P", 3, 1.5);
    doc("P2", "P", "", 9);      // current receipt without rows
    doc("P3", "P", "2024", 9);  // archived receipt with rows
    row("P3", "P", 2, 5);
    o = env.object();
    env.server->clearSent();
  }
  // Both selling values start at 1, so "1|1" at the end of an expected string means that they were
  // not written.
  void doc(const char* id, const char* kind, const char* archiv, double nc) {
    env.run(std::string("INSERT INTO dbo.skl_dokl (id_dl, pr_vyd, archiv, nak_cena, pr_cena, pr_cenadph) VALUES ('") + id +
            "', '" + kind + "', '" + archiv + "', " + std::to_string(nc) + ", 1, 1)");
  }
  void row(const char* id, const char* kind, double q, double nc, double pc = 0, double dan = 20, double zl = 0,
           double pcd = 0) {
    env.run(std::string("INSERT INTO dbo.skl_poh (id_dl, pr_vyd, sklad, mnozstvo, nak_cena, pr_cena, dan, zlavap, "
                        "pr_cenadph) VALUES ('") +
            id + "', '" + kind + "', '01', " + std::to_string(q) + ", " + std::to_string(nc) + ", " + std::to_string(pc) +
            ", " + std::to_string(dan) + ", " + std::to_string(zl) + ", " + std::to_string(pcd) + ")");
  }
  void pnc(const char* id, double q, double nc, const char* kind = "V") {
    env.run(std::string("INSERT INTO dbo.skl_pnc (id_dl, pr_vyd, sklad, mnozstvo, nak_cena) VALUES ('") + id + "', '" +
            kind + "', '01', " + std::to_string(q) + ", " + std::to_string(nc) + ")");
  }
  std::string values(const char* id) {
    return env.one(std::string("SELECT ROUND(nak_cena, 4), ROUND(pr_cena, 4), ROUND(pr_cenadph, 4) FROM skl_dokl WHERE id_dl = '") +
                   id + "'");
  }
};

TEST_F(Ceny, PurchaseValueOfEveryDocumentOnTheSecondConnection) {
  ASSERT_TRUE(o->update_ncvyd());
  // Positive issue pieces are valued from `skl_pnc`: 6 * 2 + 4 * 2.5 = 22. The returned row then
  // takes off 1 * 2.2, leaving 19.8; the 10-piece row's own 20 does not enter.
  EXPECT_EQ(values("V1"), "19.8|1|1");
  EXPECT_EQ(values("V2"), "0|1|1");
  // Without rows, an archived document keeps its seeded 3, while the current V2 and P2 drop to 0.
  EXPECT_EQ(values("V3"), "3|1|1");
  EXPECT_EQ(values("V4"), "7|1|1");
  // Only the issue half counts, 2 * 4 = 8; adding the receipt half would give 16.
  EXPECT_EQ(values("R1"), "8|1|1");
  EXPECT_EQ(values("P1"), "4.5|1|1");
  EXPECT_EQ(values("P2"), "0|1|1");
  EXPECT_EQ(values("P3"), "10|1|1");
  auto sent = env.sentWith("UPDATE dbo.skl_dokl");
  ASSERT_FALSE(sent.empty());
  for (const auto& s : sent) EXPECT_EQ(env.handleOf.at(s.connection), int(env.app->sqlhndl2));
  ASSERT_FALSE(env.sentWith("SET NOCOUNT ON").empty());
  bool notice = false;
  for (const auto& s : env.shownOf("WAIT")) notice |= s.text == "Kontrola nákupných cien dokladov...";
  EXPECT_TRUE(notice);
}

TEST_F(Ceny, AFailedBatchKeepsThePreviousValues) {
  // a deadlock victim: the driver's error on demand
  env.server->fault(R"(INTO #_spdlisty)", [](const std::smatch&, std::vector<Param>&) {
    return Outcome::failure("deadlock", "40001", 1205);
  });
  EXPECT_FALSE(o->update_ncvyd());
  EXPECT_EQ(values("V1"), "5|1|1") << "the zeroing went back with the rest";
  EXPECT_EQ(values("P1"), "9|1|1");
}

TEST_F(Ceny, SellingValuesDiscountedPerGroup) {
  ASSERT_TRUE(o->sql_zapiscien(Value::number(2)));
  // group 0 %: 10 - 1 = 9 pieces at 1.00 -> 9.0; group 10 %: 5 * 3.33 = 16.65 * 0.9 = 14.985 -> 15.0
  EXPECT_EQ(values("V1"), "5|24|30.8");
  EXPECT_EQ(values("V3"), "3|1|1");
  EXPECT_EQ(values("V4"), "3|1|1") << "archived headers are not written";
  for (const auto& s : env.sentWith("UPDATE dbo.skl_dokl")) EXPECT_EQ(env.handleOf.at(s.connection), int(env.app->sqlhndl));
  ASSERT_TRUE(o->sql_zapiscien(Value::number(1)));
  // Mode 2 left the purchase value at its seeded 5; mode 1 now brings it to 19.8.
  EXPECT_EQ(values("V1"), "19.8|24|30.8");
  EXPECT_EQ(values("R1"), "8|0|0") << "rows without prices give 0";
}

TEST_F(Ceny, OnlyNumbersOneToThreeWrite) {
  EXPECT_FALSE(o->sql_zapiscien(Value::character("1")));
  EXPECT_TRUE(env.server->sent().empty());
  // An unknown number is no error: the call succeeds without updating a header, whereas a
  // character argument is refused before anything is sent.
  EXPECT_TRUE(o->sql_zapiscien(Value::number(4)));
  EXPECT_TRUE(env.sentWith("UPDATE dbo.skl_dokl").empty());
  EXPECT_EQ(values("V1"), "5|1|1");
  // Mode 3 starts from the untouched 5|1|1, so this one call has to write the purchase and both
  // selling values.
  ASSERT_TRUE(o->sql_zapiscien(Value::number(3)));
  EXPECT_EQ(values("V1"), "19.8|24|30.8");
}

}  // namespace
}  // namespace trav::sqlproctest

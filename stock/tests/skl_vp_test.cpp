// Loyalty points: the value rule over the server's documents (values bound as
// parameters, no size limit on the difference) and the weight rule over the
// stock tables on disk, closing the period into the partner table while
// another process writes the same table.
#include "stock/skl_vp.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frame/opendbf.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/text/strings.h"

using namespace trav;
using namespace trav::stocktest;

namespace {

using F = xb::FieldDef;

// Builds the cursor of partners that both rules read and fill. Values are matched to columns by
// position, so the rows follow the field list, and the cursor is left on its first row.
xb::Cursor& makePartvp(const std::vector<std::vector<Value>>& rows) {
  auto& c = xb::session().createCursor(
      "partvp", {{"partner", 'C', 4}, {"vp_start", 'D', 8}, {"vp_prenos", 'N', 10, 0}, {"vp_kredit", 'N', 10, 0},
                 {"vp_debet", 'N', 10, 0}, {"vp_stav", 'N', 10, 0}, {"vp_body", 'N', 10, 0}, {"odber_kg", 'N', 12, 3}});
  for (const auto& r : rows) {
    std::vector<std::pair<int, Value>> v;
    for (size_t i = 0; i < r.size(); ++i) v.emplace_back(int(i), r[i]);
    c.append(v);
  }
  c.goTop();
  return c;
}

// Searches from the top and stops at the first match, which moves the record pointer; any check of
// the cursor's position has to come before it. A missing partner fails the test and returns -1, so
// the caller goes on.
double at(xb::Cursor& c, const std::string& partner, const char* field) {
  for (c.goTop(); !c.eof(); c.skip())
    if (xb::alltrim(c.get("partner").str()) == partner) return c.get(field).toDouble();
  ADD_FAILURE() << "no row " << partner;
  return -1;
}

TEST(SklVp, ValuePointsFromTheServerWithEveryValueBound) {
  // Sales of 1000 and 999 up to the closing date give 1999 * 0.01 = 19.99, cut to 19 points. Kind
  // 03, the receipt and the sale of 12 March do not count. With the big sale it is 12347677 * 0.01
  // = 123476.77, cut to 123476.
  struct Case {
    double bigSale, vpbod;
    double earned;
  } cases[] = {{0, 0.01, 19}, {12345678, 0.01, 123476}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bigSale);
    Firm f;
    registerLoyaltyPoints();
    f.setting("s_vpbod", N(c.vpbod));
    xb::odbc::testing::StandIn server(f.dir.str("firma.db"), xb::odbc::testing::StandIn::Engine::Postgres);
    // The test prepares and inspects the data over its own connection; the application gets a
    // separate one below.
    int admin = xb::odbc::attach(server.connect());
    for (const char* sql :
         {"CREATE TABLE skl_dokl (partner varchar(4), pr_vyd varchar(1), druh_poh varchar(2), datum date, "
          "pr_cena numeric(12,2), vp_body numeric(6,0))",
          "CREATE TABLE partner (partner varchar(4), vp_prenos numeric(10,0), vp_body numeric(10,0))",
          "INSERT INTO partner VALUES ('P1', 100, 0), ('P2', 7, 7)",
          "INSERT INTO skl_dokl VALUES ('P1', 'V', '01', '2026-02-01', 1000, 0), ('P1', 'V', '08', '2026-02-10', "
          "999, 0), ('P1', 'V', '03', '2026-02-11', 5000, 0), ('P1', 'P', '01', '2026-02-12', 5000, 0), "
          "('P1', 'V', '02', '2026-03-12', 800, 5), ('P1', 'V', '02', '2026-03-20', 0, 9), "
          "('P2', 'V', '01', '2026-02-01', 700, 0)"})
      ASSERT_GE(xb::odbc::exec(admin, sql), 1) << sql;
    if (c.bigSale) {
      std::string sql = "INSERT INTO skl_dokl VALUES ('P1', 'V', '01', '2026-01-05', " +
                        std::to_string(int64_t(c.bigSale)) + ", 0)";
      ASSERT_GE(xb::odbc::exec(admin, sql), 1);
    }
    f.app->lsql = true;
    f.app->sqlhndl2 = xb::odbc::attach(server.connect());
    // The carried balance is 10 here but 100 in the server's partner table, so the two results
    // show which balance each update started from.
    makePartvp({{C("P1"), Value::date(0), N(10), N(0), N(0), N(0), N(0), N(0)}});
    auto o = xb::createObject("skl_vp");
    ASSERT_DOUBLE_EQ(o->get("vpbod").toDouble(), c.vpbod);
    xb::session().select("partvp");
    // Clears the log of sent statements, so the setup above is not counted with those of the
    // calculation.
    server.clearSent();
    // sales up to 10.03.2026; points spent up to today (15.03.2026)
    o->call("spocitaj_eur", {D(2026, 3, 10), C("P1")});
    EXPECT_EQ(xb::session().alias(), "PARTVP") << "the selection comes back";
    xb::Cursor& p = xb::session().need("partvp");
    EXPECT_EQ(at(p, "P1", "vp_kredit"), c.earned);
    // Only the 5 points spent on 12 March count: that is after the closing date but before today,
    // while the 9 of 20 March are still ahead.
    EXPECT_EQ(at(p, "P1", "vp_debet"), 5);
    EXPECT_EQ(at(p, "P1", "vp_body"), 10 + c.earned - 5);
    ASSERT_GE(xb::odbc::exec(admin, "SELECT partner, vp_body FROM partner ORDER BY partner", "q"), 1);
    const auto* rs = xb::odbc::result("q");
    ASSERT_TRUE(rs);
    ASSERT_EQ(rs->rows.size(), 2u);
    // The server row gets the difference added to its own carry: 100 + 19 - 5 = 114 in the first
    // case.
    EXPECT_DOUBLE_EQ(rs->rows[0][1].toDouble(), 100 + c.earned - 5);
    EXPECT_DOUBLE_EQ(rs->rows[1][1].toDouble(), 7) << "another partner is untouched";
    ASSERT_EQ(server.sent().size(), 3u);  // with the test's own check above
    for (size_t i = 0; i < 2; ++i) {
      const auto& s = server.sent()[i];
      EXPECT_EQ(s.sql.find("P1"), std::string::npos) << s.sql;
      // The partner is the last parameter of both statements and never part of their text.
      EXPECT_EQ(s.params.back().value.str(), "P1");
    }
    ASSERT_EQ(server.sent()[1].params.size(), 2u);
    // The update receives the difference of earned and spent points, not a finished balance.
    EXPECT_DOUBLE_EQ(server.sent()[1].params[0].value.toDouble(), c.earned - 5);
  }
}

// Stock tables for the weight rule, with thirty partners on disk and two of them in partvp. P2
// starts with a debit of 7 and has no reward lines, which shows whether an old debit survives. The
// partner table is left open for the calculation.
struct KgFirm {
  Firm f;
  KgFirm() {
    // W1 weighs 0.5 kg a piece. K1 is sold by weight, so its quantity already is kilograms and the
    // 9 in vaha must be ignored; its unit has a leading space that must not hide this. R1 costs 10
    // points, so it is a reward and adds no weight.
    xb::createTableWithRows(f.path("druh_skl.dbf"),
                            {F{"skl_cislo", 'C', 6}, F{"mer_jed", 'C', 3}, F{"vaha", 'N', 8, 3}, F{"vp_body", 'N', 6, 0}},
                            {{C("W1"), C("ks"), N(0.5), N(0)}, {C("K1"), C(" kg"), N(9), N(0)},
                             {C("R1"), C("ks"), N(3), N(10)}});
    // D2 is of kind 08, so its 100 pieces of W1, or 50 kg, earn nothing under this rule.
    xb::createTableWithRows(f.path("skl_dokl.dbf"),
                            {F{"id_dl", 'C', 14}, F{"pr_vyd", 'C', 1}, F{"partner", 'C', 4}, F{"druh_poh", 'C', 2},
                             F{"datum", 'D', 8}},
                            {{C("D1"), C("V"), C("P1"), C("01"), D(2026, 2, 1)},
                             {C("D2"), C("V"), C("P1"), C("08"), D(2026, 2, 2)},
                             {C("D3"), C("V"), C("P1"), C("02"), D(2026, 3, 1)},
                             {C("D4"), C("V"), C("P2"), C("01"), D(2026, 2, 2)},
                             {C("D5"), C("V"), C("P2"), C("02"), D(2026, 3, 14)}});
    xb::createTableWithRows(f.path("skl_poh.dbf"),
                            {F{"id_dl", 'C', 14}, F{"skl_cislo", 'C', 6}, F{"mnozstvo", 'N', 11, 3}, F{"pr_vyd", 'C', 1}},
                            {{C("D1"), C("W1"), N(4), C("V")},
                             {C("D1"), C("K1"), N(3), C("V")},
                             {C("D2"), C("W1"), N(100), C("V")},
                             {C("D3"), C("R1"), N(2), C("V")},
                             {C("D4"), C("W1"), N(2), C("V")},
                             {C("D5"), C("W1"), N(40), C("V")}});
    std::vector<std::vector<Value>> partners;
    for (int i = 1; i <= 30; ++i)
      partners.push_back({C("P" + std::to_string(i)), N(0), N(0)});
    xb::createTableWithRows(f.path("partner.dbf"), {F{"partner", 'C', 4}, F{"vp_prenos", 'N', 10, 0}, F{"vp_body", 'N', 10, 0}},
                            partners);
    makePartvp({{C("P1"), Value::date(0), N(50), N(0), N(0), N(0), N(0), N(0)},
                {C("P2"), Value::date(0), N(0), N(0), N(7), N(0), N(0), N(0)}});
    EXPECT_TRUE(opendbf("partner"));
  }
};

TEST(SklVp, WeightPointsCountKilogramsAndRewardItems) {
  // A date passed in closes the period and writes the balances to the partner table; without one,
  // the points are only computed up to today.
  for (bool close : {false, true}) {
    SCOPED_TRACE(close);
    KgFirm k;
    skl_vp o;
    o.Init();
    xb::session().need("partvp").go(2);
    // purchases up to 10.03.2026: D5 of P2 is later
    if (close) o.spocitaj_kg(D(2026, 3, 10));
    else o.spocitaj_kg();
    xb::Cursor& p = xb::session().need("partvp");
    // This has to be checked before the first at(), which moves the pointer.
    EXPECT_EQ(p.recno(), 2u) << "the remembered row comes back";
    if (close) {
      EXPECT_DOUBLE_EQ(at(p, "P1", "vp_kredit"), 2 + 3);  // 4 x 0.5 kg and 3 kg; the card sale earns nothing
      EXPECT_DOUBLE_EQ(at(p, "P2", "vp_kredit"), 1);
    } else {
      // Up to today D5 counts too: 40 * 0.5 kg adds 20 to the 1 from D4.
      EXPECT_DOUBLE_EQ(at(p, "P2", "vp_kredit"), 1 + 20);  // up to today
    }
    EXPECT_DOUBLE_EQ(at(p, "P1", "odber_kg"), 5);
    EXPECT_DOUBLE_EQ(at(p, "P1", "vp_debet"), 20);  // 2 reward items of 10 points
    EXPECT_DOUBLE_EQ(at(p, "P2", "vp_debet"), 7) << "no reward lines keep the debit";
    // The state is carry plus credit minus debit: 50 + 5 - 20 = 35.
    EXPECT_DOUBLE_EQ(at(p, "P1", "vp_stav"), 50 + 5 - 20);
    // The table is closed and opened again, so the values are read back from a fresh open and not
    // from the cursor in use.
    xb::session().closeAlias("partner");
    ASSERT_TRUE(opendbf("partner"));
    xb::Cursor& t = xb::session().need("partner");
    EXPECT_DOUBLE_EQ(at(t, "P1", "vp_prenos"), close ? 35 : 0);
    // P2 closes at 0 + 1 - 7 = -6; a balance may go below zero.
    EXPECT_DOUBLE_EQ(at(t, "P2", "vp_prenos"), close ? -6 : 0);
  }
}

// Closing the period while another program keeps writing other partners'
// rows of the same table: both sets of changes stay.
TEST(SklVp, ClosingThePeriodKeepsAnotherProcessWritesToThePartnerTable) {
  // The fixture is built before the fork, so both processes work on the same existing file.
  KgFirm k;
  const std::string path = k.f.path("partner.dbf");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int rc = 0;
    {
      // The child works in a runtime scope of its own, and the block ends before _exit so that the
      // scope's destructor still runs.
      xb::RuntimeScope rs;
      try {
        xb::UseOptions u;
        u.table = path;
        // Both processes hold the table at once, so it must be opened shared.
        u.exclusive = false;
        xb::Cursor& c = xb::session().use(u);
        // Forty rounds stretch the child's writes out to overlap with the closing in the parent.
        // Each round writes its own number, so a final 40 means the last write was kept.
        for (int round = 1; round <= 40; ++round)
          for (c.goTop(); !c.eof(); c.skip())
            if (xb::alltrim(c.get("partner").str()) == "P9") c.replace("vp_body", N(round));
      } catch (...) {
        // An exception cannot reach the parent's test run, so it is reported through the exit
        // code.
        rc = 1;
      }
    }
    // _exit skips the destructors of the fixture copied by the fork, which still belongs to the
    // parent.
    _exit(rc);
  }
  skl_vp o;
  o.spocitaj_kg(D(2026, 3, 10));
  int status = 0;
  // The parent waits for the child to end before reading, otherwise P9 could still be changing.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  xb::session().closeAlias("partner");
  ASSERT_TRUE(opendbf("partner"));
  xb::Cursor& t = xb::session().need("partner");
  EXPECT_DOUBLE_EQ(at(t, "P1", "vp_prenos"), 35);
  EXPECT_DOUBLE_EQ(at(t, "P2", "vp_prenos"), -6);
  EXPECT_DOUBLE_EQ(at(t, "P9", "vp_body"), 40);
  // The count shows that neither process added a row to the shared table.
  EXPECT_EQ(t.reccount(), 30u);
}

}  // namespace

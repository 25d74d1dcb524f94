// The line-entry lookups on tables on disk and on the stand-in server:
// reservations within a horizon, extra EAN slots, the last purchase price,
// the domestic reverse charge over the lines and the announcements of open
// documents.
#include <gtest/gtest.h>

#include "frame/opendbf.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "stock/skladengine.h"
#include "stock/stock_save.h"
#include "stock/stock_tables.h"
#include "stock/tests/order_tables.h"
#include "stock/tests/server_stock.h"
#include "stock/tests/skv_support.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/text/dates.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace trav;
using namespace trav::stocktest;
using Args = skladengine::Args;
using xb::dbf::field;

namespace {

// Opens the table on its first use and returns the open one afterwards, so tests can call it
// inside loops. EXPECT_TRUE only records a failed open and does not return, so need() is still
// called after it.
xb::Cursor& table(const char* name) {
  if (!xb::session().used(name)) {
    xb::SelectGuard keep;
    EXPECT_TRUE(opendbf(Value::character(name), Value::number(1)));
  }
  return xb::session().need(name);
}

TEST(Lookups, ReservedOnReceivedOrdersWithinTheHorizon) {
  Firm f;
  f.today(2026, 3, 13);  // a Friday
  createOrderTables(f.dir.str() + "/");
  auto fa = makeHost({{"datum", D(2026, 3, 13)}});
  auto host = makeHost({{"fa", Value::object(fa)}});
  skladengine e;
  e.Init(host);
  // Each order gets one header and one line of item 100. A line counts with q less real, so O1
  // brings 5 - 1 = 4, O2 brings 7 and O3 brings 2. O4 has received nothing of its 9, but its
  // header is marked done, so it stays out under either horizon.
  struct O {
    const char* id;
    int due;  // day of March, 0 none
    bool done;
    double q, real;
  };
  for (const O& o : std::vector<O>{{"O1", 18, false, 5, 1}, {"O2", 19, false, 7, 0}, {"O3", 0, false, 2, 0}, {"O4", 16, true, 9, 0}}) {
    xb::Cursor& h = table("o_dokl");
    h.appendBlank();
    h.replace({{"id_obj", C(o.id)}, {"pr_vyd", C("V")}, {"datum", D(2026, 3, 1)}, {"real_ok", L(o.done)},
               {"dat_term", o.due ? D(2026, 3, o.due) : Value::date(0)}});
    xb::Cursor& l = table("o_polozky");
    l.appendBlank();
    l.replace({{"id_obj", C(o.id)}, {"skl_cislo", C("100")}, {"mnozstvo", N(o.q)}, {"real_mnoz", N(o.real)}});
  }
  e.nrezdni = 3;
  Args a{C("100")};
  // Three days counted from Friday itself would end on Monday the 16th and lose O1. The sum of 6
  // needs the count to start from Sunday the 15th; O2, due on the 19th, is then one day too late.
  EXPECT_EQ(e.zistiaktrez(a).toDouble(), 4 + 2) << "Sunday + 3 is Wednesday the 18th; no due date stays";
  EXPECT_FALSE(xb::session().used("docas"));
  // Zero switches the horizon off rather than ending it today: O2 joins in and the sum is 13.
  e.nrezdni = 0;
  EXPECT_EQ(e.zistiaktrez(a).toDouble(), 4 + 7 + 2);
  // A second argument turns the sum into a hand-over: the result is 0 and the rows stay open under
  // the given alias. The call without it leaves no docas table open.
  Args named{C("100"), C("moje")};
  EXPECT_EQ(e.zistiaktrez(named).toDouble(), 0);
  ASSERT_TRUE(xb::session().used("moje"));
  EXPECT_EQ(xb::session().need("moje").reccount(), 4u) << "every order, fulfilled ones too";
}

TEST(Lookups, ExtraEanSlotsNotesAndLastPurchasePrice) {
  Firm f;
  EXPECT_TRUE(stock::createStockDatabase(f.dir.str(), {"01"}));
  skladengine e;
  e.Init();
  stock::create_skv();
  // Item 100 has five rows for the four slots ean1 to ean4, so E5 finds no place. The row of item
  // 200 lies between them and must not use up a slot.
  xb::createTableWithRows(f.path("druh_skl_ean.dbf"), {field("skl_cislo", 'C', 6), field("ean", 'C', 16)},
                          {{C("100"), C("E1")}, {C("100"), C("")}, {C("200"), C("X")}, {C("100"), C("E3")},
                           {C("100"), C("E4")}, {C("100"), C("E5")}});
  // The line starts with a code in ean2. The second row of item 100 is blank, and the blank has to
  // overwrite "old"; skipping it would leave the old code there or move E3 up a slot.
  addLine({{"sklcis", C("100")}, {"ean2", C("old")}});
  Args a{C("100")};
  e.zapiseankody(a);
  xb::Cursor& skv = xb::session().need("skv");
  EXPECT_EQ(xb::alltrim(skv.get("ean1").str()) + "|" + xb::alltrim(skv.get("ean2").str()) + "|" +
                xb::alltrim(skv.get("ean3").str()) + "|" + xb::alltrim(skv.get("ean4").str()),
            "E1||E3|E4");

  EXPECT_EQ(e.najdiposnc(a).toDouble(), 0) << "no receipts";
  xb::Cursor& h = table("skl_dokl");
  xb::Cursor& p = table("skl_poh");
  // The movement row is written as P whatever the header says, so D3 can be told from a purchase
  // only by its header, with kind R and druh_poh 09.
  auto move = [&](const char* id, const char* kind, const char* druh, int day, double q, double price) {
    h.appendBlank();
    h.replace({{"id_dl", C(id)}, {"pr_vyd", C(kind)}, {"druh_poh", C(druh)}, {"datum", D(2026, 3, day)}});
    p.appendBlank();
    p.replace({{"id_dl", C(id)}, {"skl_cislo", C("100")}, {"pr_vyd", C("P")}, {"mnozstvo", N(q)}, {"nak_cena", N(price)}});
  };
  // D2 is the later of the two plain receipts, so its 12 is expected. D3 and D4 are dated after
  // it: a lookup that ignored the header would answer 99, and one that ignored the sign of the
  // quantity would answer 77.
  move("D1", "P", "01", 2, 5, 10);
  move("D2", "P", "01", 5, 5, 12);
  move("D3", "R", "09", 9, 5, 99);   // a transfer's receipt row
  move("D4", "P", "01", 8, -1, 77);  // a return
  EXPECT_EQ(e.najdiposnc(a).toDouble(), 12);
}

TEST(Lookups, ReverseChargeOnAndOffRestoresTheGlobalRates) {
  Firm f;
  skladengine e;
  e.Init();
  stock::create_skv();
  // The lines start with 5 and 23, unlike the engine's 10 and 20, so a rate taken from dph1 or
  // dph2 can be told from an old one put back. Off after on gives line one 10 by its dph_hlad 1
  // and line two 20 by its 2; the third, without dph_tp, keeps 23.
  e.dph1 = 10;
  e.dph2 = 20;
  addLine({{"dph_tp", L(true)}, {"dph_hlad", C("1")}, {"dan", N(5)}});
  addLine({{"dph_tp", L(true)}, {"dph_hlad", C("2")}, {"dan", N(23)}});
  addLine({{"dph_tp", L(false)}, {"dph_hlad", C("2")}, {"dan", N(23)}});
  e.ldph_tp_assign(true);
  e.ldph_tp_assign(false);
  xb::Cursor& skv = xb::session().need("skv");
  std::vector<double> rates;
  for (skv.goTop(); !skv.eof(); skv.skip()) rates.push_back(skv.get("dan").toDouble());
  EXPECT_EQ(rates, (std::vector<double>{10, 20, 23}));
}

TEST(Lookups, OpenDocumentsHoldOnTheServer) {
  trav::sqltest::SqlEnvPg env;
  env.run(std::string("CREATE TABLE _skvrez (id_skv char(20) NOT NULL DEFAULT (''), idr_skv int NOT NULL DEFAULT 0, datcas datetime, "
                      "username char(20) NOT NULL DEFAULT (''), sklad char(3) NOT NULL DEFAULT (''), skl_cislo char(6) NOT NULL DEFAULT (''), "
                      "mnozstvo numeric(12,3) NOT NULL DEFAULT 0, kluc char(20) NOT NULL DEFAULT (''), ") +
          xb::odbc::testing::kFirmKeyColumns + ")");
  // Seen from skv1 in warehouse 01, only one row of item 100 may count: 3 is the document's own, 4
  // belongs to skv2, 5 lies in warehouse 02 and 6 is item 200.
  env.run("INSERT INTO _skvrez (id_skv, idr_skv, datcas, sklad, skl_cislo, mnozstvo) VALUES "
          "('skv1', 1, '2026-12-27 08:00:00', '01', '100', 3), ('skv2', 1, '2026-12-27 08:00:00', '01', '100', 4), "
          "('skv2', 2, '2026-12-27 08:00:00', '02', '100', 5), ('skv3', 1, '2026-12-27 08:00:00', '01', '200', 6)");
  env.connectFirm();
  xb::vars().declarePublic("s_vvp").value = Value::logical(true);
  auto fa = makeHost({{"sklad", C("01")}});
  auto host = makeHost({{"fa", Value::object(fa)}});
  skladengine e;
  e.Init(host);
  e.prvyd = "V";
  e.id_skv = "skv1";
  stock::create_skv();
  addLine({{"sklcis", C("100")}, {"mnozstvo", N(3)}, {"idr_skv", Value::integer(1)}});
  Args none;
  EXPECT_EQ(e.kar_rezskv_zisti(none).toDouble(), 4) << "not its own row, not another warehouse or item";
  auto asked = env.sentWith("SUM(mnozstvo) FROM _skvrez");
  // The loop below would pass over an empty list, so at least one recorded statement is required
  // first.
  ASSERT_FALSE(asked.empty());
  for (const auto& s : asked) EXPECT_EQ(s.sql.find("skv1"), std::string::npos) << "the document goes bound";
  // The rows on the server are unchanged; s_vvp alone turns the answer from 4 to 0.
  xb::vars().declarePublic("s_vvp").value = Value::logical(false);
  EXPECT_EQ(e.kar_rezskv_zisti(none).toDouble(), 0);
}

TEST(Lookups, PackagingBalanceOfAPartnerOverTheMonthsSet) {
  trav::sqltest::SqlEnvPg env;
  int h = env.open();
  serverStockTables(h);
  // the firm's movement view spohyby over these documents
  serverMoves(h, {{"OB", "P", "2026-12-20", 10, "P"}, {"OB", "V", "2026-12-21", 3, "P"}, {"OB", "P", "2026-08-01", 100, "P"},
                  {"OB", "P", "2026-12-20", 50, "Q"}, {"XX", "P", "2026-12-20", 7, "P"}, {"OB", "P", "2026-12-28", 1000, "P"}});
  env.run(std::string("CREATE TABLE s_obalps (skl_cislo char(6) NOT NULL DEFAULT (''), partner char(4) NOT NULL DEFAULT (''), "
                      "mnozstvo numeric(12,3) NOT NULL DEFAULT 0, datum smalldatetime, ") +
          xb::odbc::testing::kFirmKeyColumns + ")");
  env.run("INSERT INTO s_obalps (skl_cislo, partner, mnozstvo, datum) VALUES ('OB', 'P', 5, '2026-11-01')");
  env.connectFirm();
  // The windows are counted back from today, so the clock is fixed at 10:00 on 27 December. The
  // receipt of 1000 on the 28th then lies in the future and stays out of every case.
  xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 12, 27), 10 * 3600000));
  // For OB and partner P, 10 - 3 = 7 falls into each window. Zero months adds the August 100 and
  // the opening 5, giving 112. Two months reach back to 28 October and add only the 5; one month
  // reaches back to 27 November and adds nothing.
  struct Case {
    double months;
    double balance;
    const char* why;
  } cases[] = {
      {0, 112, "from 1990: every movement up to today and the opening balance"},
      {2, 12, "60 days: the August receipt is out, the opening balance of November in"},
      {1, 7, "30 days: the opening balance lies before the start"},
  };
  skladengine e;
  e.Init();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    xb::vars().declarePublic("s_obtm").value = Value::number(c.months);
    Args a{C("OB"), C("P")};
    EXPECT_EQ(e.zistiobalkonto(a).toDouble(), c.balance);
  }
  for (const auto& s : env.sentWith("FROM spohyby")) EXPECT_EQ(s.sql.find("'OB'"), std::string::npos) << "bound";
}

// Recent sales come from the firm's sales view: issues of the sales kinds
// within the days set, the item bound.
TEST(Lookups, RecentSalesFromTheFirmsSalesView) {
  trav::sqltest::SqlEnvPg env;
  int h = env.open();
  serverStockTables(h);
  // For K the kinds 01, 02 and 08 give 3 + 2 + 1 = 6, the last of them sold on the fixed today.
  // Kind 09, the receipt of 10 and the issue of 1 November, older than 30 days, stay out.
  serverMoves(h, {{"K", "V", "2026-12-20", 3, "", "01"}, {"K", "V", "2026-12-26", 2, "", "02"}, {"K", "V", "2026-12-27", 1, "", "08"},
                  {"K", "V", "2026-12-26", 5, "", "09"}, {"K", "P", "2026-12-26", 10}, {"K", "V", "2026-11-01", 4},
                  {"L", "V", "2026-12-26", 7}});
  env.connectFirm();
  xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 12, 27), 10 * 3600000));
  skladengine e;
  e.Init();
  e.nobrdni = 30;
  Args a{C("K")};
  EXPECT_EQ(e.zistiobrat(a).toDouble(), 6) << "the three sales of K in the last 30 days";
  auto asked = env.sentWith("FROM spredaje");
  // ASSERT stops the test here, so asked[0] is not read from an empty list. It also holds the
  // lookup to a single statement.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].sql.find("'K'"), std::string::npos) << "the item goes bound";
}

TEST(Lookups, PurchaseOrdersDueByTheProposalHorizon) {
  trav::sqltest::SqlEnvPg env;
  env.run(std::string("CREATE TABLE objvyst (skl_cislo char(6) NOT NULL DEFAULT (''), mnozstvo numeric(12,3) NOT NULL DEFAULT 0, "
                      "real_mnoz numeric(12,3) NOT NULL DEFAULT 0, real_ok bit NOT NULL DEFAULT 0, dat_term smalldatetime, ") +
          xb::odbc::testing::kFirmKeyColumns + ")");
  // Item 100 has 5 - 1 = 4 open for the 20th and 7 open for the 21st. The 9 has nothing received
  // but is flagged real_ok, so it does not count even though it is long due.
  env.run("INSERT INTO objvyst (skl_cislo, mnozstvo, real_mnoz, real_ok, dat_term) VALUES "
          "('100', 5, 1, 0, '2026-12-20'), ('100', 7, 0, 0, '2026-12-21'), ('100', 9, 0, 1, '2026-12-01'), "
          "('200', 3, 0, 0, '2026-12-01')");
  env.connectFirm();
  skladengine e;
  e.Init();
  Args a{C("100")};
  // An ordering day of the 21st makes the 20th the last due day that counts, which leaves out the
  // 7 due on the 21st itself.
  e.objdatter = D(2026, 12, 21);
  EXPECT_EQ(e.zistivobj(a).toDouble(), 4) << "without the proposal form: the engine's next ordering day less one";
  // The suite's proposal form, when it is there, sets the horizon.
  auto skl = makeHost({{"objdatkon", D(2026, 12, 22)}});
  // Declared only after the first check, because the form takes precedence over objdatter, which
  // still holds the 21st. With objdatkon on the 22nd the line due on the 21st counts too.
  xb::vars().declarePublic("o_vysziad").value = Value::object(makeHost({{"skl", Value::object(skl)}}));
  EXPECT_EQ(e.zistivobj(a).toDouble(), 4 + 7);
  auto asked = env.sentWith("FROM objvyst");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().sql.find("2026"), std::string::npos) << "the day goes bound";
}

}  // namespace

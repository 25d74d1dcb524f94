// The one-card rebuild on a server firm: the server procedure first, the
// client-side rebuild over the work cursors only when it fails.
#include <gtest/gtest.h>

#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"

#include "sqldata/tests/sqldata_test_util.h"
#include "stock/skladengine.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/testing/firm_folder.h"
#include "xbase/value/date.h"

namespace {

using namespace trav;
using SqlEnv = trav::sqltest::SqlEnvPg;
using xb::Value;
using Args = skladengine::Args;

using xbtest::C;
using xbtest::N;

// The engine's own card lookup and movement history; the history counted.
class ServerEngine : public skladengine {
 public:
  // Tells the two paths apart: it stays 0 when the server procedure did the work and is 1 after a
  // client-side rebuild.
  int histories = 0;
  // Counts and then hands over to the base method, so the rebuild still works on real movements.
  Value vyber_poh_sklcis(Args& a) override {
    ++histories;
    return skladengine::vyber_poh_sklcis(a);
  }
};

// A server firm with the layer and pairing tables in place. The movement tables are left to each
// test, which calls history() when the procedure is to do the work, or cardAndItsMovements() when
// the client needs the card and the wider column set as well.
struct Server : SqlEnv {
  std::shared_ptr<ServerEngine> e = std::make_shared<ServerEngine>();
  Server() {
    run("CREATE TABLE sklad (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, SKL_CISLO varchar(6), SKLAD varchar(3), "
        "KLUC varchar(20), ZAKAZKA varchar(10), DATUM smalldatetime, MNOZSTVO numeric(12,3), NAK_CENA numeric(12,3), "
        "NAK_CENAD numeric(13,4))");
    run("CREATE TABLE skl_pnc (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ID_DL varchar(14), SKL_CISLO varchar(6), "
        "PR_VYD varchar(1), SKLAD varchar(3), CSKLAD varchar(3), KLUC varchar(20), MNOZSTVO numeric(12,3), "
        "NAK_CENA numeric(12,3), NAK_CENAD numeric(13,4))");
    // A false layer, 99 @ 1, that no movement accounts for. It has to disappear in every rebuild,
    // so a test that still finds it knows the layers were not replaced.
    run("INSERT INTO sklad (SKL_CISLO, SKLAD, MNOZSTVO, NAK_CENA) VALUES ('42', '', 99, 1)");
    // The tables and the first layer exist before the firm is connected, and the engine's Init
    // runs only after that.
    connectFirm();
    e->Init();
  }
  // The movement tables the server's procedure reads.
  void history() {
    run("CREATE TABLE skl_dokl (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ID_DL varchar(14), DATUM smalldatetime, "
        "PR_VYD varchar(1), SKLAD varchar(3), CSKLAD varchar(3), ARCHIV varchar(10))");
    run("CREATE TABLE skl_poh (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ID_DL varchar(14), SKL_CISLO varchar(6), "
        "PR_VYD varchar(1), MNOZSTVO numeric(12,3), NAK_CENA numeric(12,3), KLUC varchar(20), SKLAD varchar(3), CSKLAD varchar(3))");
  }
  // Card 42 with stock `stav` and the tables the engine's own card lookup
  // and movement history read.
  void cardAndItsMovements(double stav) {
    run("CREATE TABLE druh_skl (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, SKL_CISLO varchar(6), PRACA bit, STAV numeric(12,3))");
    // The number goes into the statement as text with three decimals, matching numeric(12,3);
    // alltrim removes the padding that str adds up to width 12.
    run("INSERT INTO druh_skl (SKL_CISLO, PRACA, STAV) VALUES ('42', 0, " + xb::alltrim(xb::str(stav, 12, 3)) + ")");
    run("CREATE TABLE skl_dokl (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ID_DL varchar(14), DOD_LIST varchar(10), DATUM smalldatetime, "
        "PR_VYD varchar(1), SKLAD varchar(3), CSKLAD varchar(3), DRUH_POH varchar(2), ZLAVA numeric(5,2), "
        "PARTNER varchar(4), FAKTURA varchar(10), STREDISKO varchar(3), ZAKAZKA varchar(10), EXPORT bit, ROZVOZ varchar(3))");
    run("CREATE TABLE skl_poh (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ID_DL varchar(14), SKL_CISLO varchar(6), PR_VYD varchar(1), "
        "MNOZSTVO numeric(12,3), NAK_CENA numeric(12,3), NAK_CENAD numeric(13,4), PR_CENA numeric(12,3), "
        "PR_CENADPH numeric(12,3), DAN numeric(2,0), KLUC varchar(20), ZAUCT bit, ZLAVAP numeric(5,2), SKLAD varchar(3))");
  }
  // The server's layers of card 42: "warehouse quantity@price", by warehouse and price.
  std::vector<std::string> layers() {
    int h = open();
    xb::odbc::exec(h, "select sklad, mnozstvo, nak_cena from sklad where skl_cislo = '42' order by sklad, nak_cena", "_l");
    std::vector<std::string> out;
    if (const auto* rs = xb::odbc::result("_l"))
      for (const auto& r : rs->rows)
        out.push_back(xb::alltrim(r[0].str()) + " " + xb::alltrim(xb::str(r[1].toDouble(), 6, 0)) + "@" +
                      xb::alltrim(xb::str(r[2].toDouble(), 6, 0)));
    return out;
  }
  // s_fifopol is the firm database's own procedure; its failure is the
  // driver's error on demand.
  void procedure(bool ok) {
    if (!ok)
      server->fault(R"(exec\s+s_fifopol)", [](const std::smatch&, std::vector<xb::odbc::Param>&) {
        return xb::odbc::Outcome::failure("procedure failed", "42000", 50000);
      });
  }
};

TEST(RebuildServer, ProcedureSucceedingRunsNoClientRebuild) {
  Server t;
  t.history();
  // P0 carries an archive mark and must stay out of the rebuild; counted in, its 9 @ 9 would show
  // up as a further layer.
  t.run("INSERT INTO skl_dokl (ID_DL, DATUM, PR_VYD, SKLAD, CSKLAD, ARCHIV) VALUES "
        "('P1', '2026-03-01', 'P', '', '', ''), ('P2', '2026-03-02', 'P', '', '', ''), ('V1', '2026-03-03', 'V', '', '', ''), "
        "('P0', '2025-03-01', 'P', '', '', 'A')");
  // V1 is stored with price 0, so the prices of its pairings can only come from the layers. The
  // last row belongs to card 43 and must not reach the layers of 42.
  t.run("INSERT INTO skl_poh (ID_DL, SKL_CISLO, PR_VYD, MNOZSTVO, NAK_CENA, SKLAD) VALUES "
        "('P1', '42', 'P', 5, 2, ''), ('P2', '42', 'P', 3, 4, ''), ('V1', '42', 'V', 6, 0, ''), ('P0', '42', 'P', 9, 9, ''), "
        "('P1', '43', 'P', 9, 9, '')");
  t.procedure(true);
  Args a{C("42")};
  t.e->fifopol(a);
  auto calls = t.sentWith("s_fifopol");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].connection, 3) << "the second connection of the firm";
  ASSERT_EQ(calls[0].params.size(), 2u);
  EXPECT_EQ(calls[0].params[0].value.str(), "42");
  // The second parameter is 1 here, where s_ako keeps the value it has after Init. With s_ako set
  // to 2 the failing-procedure test below sees 0.
  EXPECT_EQ(calls[0].params[1].value.toDouble(), 1);
  EXPECT_EQ(t.e->histories, 0);
  // The client-side rebuild begins by deleting the card's layers, so a delete sent from here would
  // mean that both rebuilds had run.
  EXPECT_TRUE(t.sentWith("delete from sklad").empty());
  // the server's procedure left the card's layer and pairings: the issue of
  // 6 took the first layer whole and 1 of the second
  int h = t.open();
  xb::odbc::exec(h, "select mnozstvo, nak_cena from sklad where skl_cislo = '42'", "_l");
  const auto* rs = xb::odbc::result("_l");
  ASSERT_TRUE(rs);
  ASSERT_EQ(rs->rows.size(), 1u);
  // 5 + 3 - 6 = 2 remain, all from the second receipt at 4, and the false 99 @ 1 is gone.
  EXPECT_EQ(rs->rows[0][0].toDouble(), 2);
  EXPECT_EQ(rs->rows[0][1].toDouble(), 4);
  xb::odbc::exec(h, "select mnozstvo, nak_cena from skl_pnc where skl_cislo = '42' order by nak_cena", "_p");
  rs = xb::odbc::result("_p");
  ASSERT_TRUE(rs);
  ASSERT_EQ(rs->rows.size(), 2u);
  // The issue of 6 is split over two pairings, 5 at 2 and 1 at 4.
  EXPECT_EQ(rs->rows[0][0].toDouble(), 5);
  EXPECT_EQ(rs->rows[1][0].toDouble(), 1);
  EXPECT_EQ(rs->rows[1][1].toDouble(), 4);
}

TEST(RebuildServer, ProcedureMovesATransferAtItsLayersPrices) {
  Server t;
  t.history();
  // 5 at 2 and 3 at 4 into 01, 6 of them moved to 02, 1 moved back
  t.run("INSERT INTO skl_dokl (ID_DL, DATUM, PR_VYD, SKLAD, CSKLAD, ARCHIV) VALUES "
        "('P1', '2026-03-01', 'P', '01', '', ''), ('P2', '2026-03-02', 'P', '01', '', ''), "
        "('R1', '2026-03-03', 'R', '01', '02', ''), ('R2', '2026-03-04', 'R', '01', '02', '')");
  // Both halves of each transfer are stored with price 0, so every price after the rebuild comes
  // from the layers in 01. R2 has quantity -1 on both halves, which means goods going back from 02
  // to 01.
  t.run("INSERT INTO skl_poh (ID_DL, SKL_CISLO, PR_VYD, MNOZSTVO, NAK_CENA, SKLAD, CSKLAD) VALUES "
        "('P1', '42', 'P', 5, 2, '01', ''), ('P2', '42', 'P', 3, 4, '01', ''), "
        "('R1', '42', 'V', 6, 0, '01', '02'), ('R1', '42', 'P', 6, 0, '02', '01'), "
        "('R2', '42', 'V', -1, 0, '01', '02'), ('R2', '42', 'P', -1, 0, '02', '01')");
  t.e->s_ako = 2;
  Args a{C("42")};
  t.e->fifopol(a);
  EXPECT_EQ(t.e->histories, 0);
  // the transfer took the layer at 2 whole and 1 at 4; the oldest in 02 went back
  EXPECT_EQ(t.layers(), (std::vector<std::string>{"01 1@2", "01 2@4", "02 4@2", "02 1@4"}));
  int h = t.open();
  // Ordering by the identity column gives the pairings in the order they were written, so the
  // expected list also checks the sequence.
  xb::odbc::exec(h, "select pr_vyd, sklad, csklad, mnozstvo, nak_cena from skl_pnc where skl_cislo = '42' order by id_riadok", "_p");
  const auto* rs = xb::odbc::result("_p");
  ASSERT_TRUE(rs);
  std::vector<std::string> pairs;
  for (const auto& r : rs->rows)
    pairs.push_back(xb::alltrim(r[0].str()) + " " + xb::alltrim(r[1].str()) + ">" + xb::alltrim(r[2].str()) + " " +
                    xb::alltrim(xb::str(r[3].toDouble(), 6, 0)) + "@" + xb::alltrim(xb::str(r[4].toDouble(), 6, 0)));
  // The return is not stored as a negative quantity: its pairings carry a positive 1 with the two
  // warehouses swapped.
  EXPECT_EQ(pairs, (std::vector<std::string>{"V 01>02 5@2", "P 02>01 5@2", "V 01>02 1@4", "P 02>01 1@4", "V 02>01 1@2",
                                             "P 01>02 1@2"}))
      << "each part once issued and once received";
}

TEST(RebuildServer, ProcedureFailingRunsTheClientRebuild) {
  Server t;
  // Stock 5 agrees with the single receipt of 5 @ 2 inserted below.
  t.cardAndItsMovements(5);
  t.run("INSERT INTO skl_dokl (ID_DL, DOD_LIST, DATUM, PR_VYD, SKLAD, CSKLAD, DRUH_POH) VALUES "
        "('D1', 'D1', '2026-03-01', 'P', '', '', '')");
  t.run("INSERT INTO skl_poh (ID_DL, SKL_CISLO, PR_VYD, MNOZSTVO, NAK_CENA, SKLAD) VALUES ('D1', '42', 'P', 5, 2, '')");
  t.procedure(false);
  t.e->s_ako = 2;
  Args a{C("42")};
  t.e->fifopol(a);
  // The procedure is tried first even though it is going to fail; its second parameter is 0 with
  // s_ako at 2.
  EXPECT_EQ(t.sentWith("s_fifopol")[0].params[1].value.toDouble(), 0);
  EXPECT_EQ(t.e->histories, 1);
  auto del = t.sentWith("delete from sklad");
  ASSERT_EQ(del.size(), 1u);
  // The card number travels as a parameter, and one delete clears all old layers of the card
  // before the new ones go in.
  EXPECT_EQ(del[0].params.at(0).value.str(), "42");
  EXPECT_EQ(del[0].connection, 2) << "the first connection of the firm";
  std::vector<xb::odbc::testing::StandIn::Sent> ins;
  // The rows this test inserts itself also pass through the server's log, on connection 1, and
  // have to be left out to see what the engine sent.
  for (const auto& s : t.sentWith("insert into sklad"))
    if (s.connection != 1) ins.push_back(s);  // 1: the fixture's own
  ASSERT_EQ(ins.size(), 1u);
  EXPECT_EQ(ins[0].connection, 3);
  // The card number must not stand in the statement text; it is bound like the other values.
  EXPECT_EQ(ins[0].sql.find("42"), std::string::npos);
  // The server holds the one rebuilt layer.
  int h = t.open();
  xb::odbc::exec(h, "select mnozstvo, nak_cena from sklad", "_l");
  const auto* rs = xb::odbc::result("_l");
  ASSERT_TRUE(rs);
  ASSERT_EQ(rs->rows.size(), 1u);
  // The layer of the receipt, 5 @ 2, has taken the place of the false 99 @ 1.
  EXPECT_EQ(rs->rows[0][0].toDouble(), 5);
  EXPECT_EQ(rs->rows[0][1].toDouble(), 2);
}

TEST(RebuildServer, ProcedureFailingRebuildsFromTheServersOwnMovements) {
  // The engine's own card lookup and movement history, on the server.
  Server t;
  // Stock 4 agrees with the movements of card 42: 5 + 3 received less 4 issued.
  t.cardAndItsMovements(4);
  t.run("INSERT INTO skl_dokl (ID_DL, DOD_LIST, DATUM, PR_VYD, SKLAD, CSKLAD, DRUH_POH) VALUES "
        "('P1', 'P1', '2026-03-01', 'P', '', '', ''), ('P2', 'P2', '2026-03-02', 'P', '', '', ''), "
        "('V1', 'V1', '2026-03-03', 'V', '', '', '01')");
  t.run("INSERT INTO skl_poh (ID_DL, SKL_CISLO, PR_VYD, MNOZSTVO, NAK_CENA, SKLAD) VALUES "
        "('P1', '42', 'P', 5, 2, ''), ('P2', '42', 'P', 3, 4, ''), ('V1', '42', 'V', 4, 2, ''), ('P1', '43', 'P', 9, 9, '')");
  t.procedure(false);
  // A plain engine takes the place of the counting one, so e here hides the fixture's own; it
  // needs its own Init and s_ako.
  auto e = std::make_shared<skladengine>();
  e->Init();
  e->s_ako = 2;
  Args a{C("42")};
  e->fifopol(a);
  ASSERT_EQ(t.sentWith("delete from sklad").size(), 1u);
  int h = t.open();
  // No filter on the card: a layer made from the 9 @ 9 of card 43, or the false layer left in
  // place, would appear in the list.
  xb::odbc::exec(h, "select mnozstvo, nak_cena from sklad order by nak_cena", "_l");
  const auto* rs = xb::odbc::result("_l");
  ASSERT_TRUE(rs);
  std::vector<std::string> layers;
  for (const auto& r : rs->rows) layers.push_back(xb::alltrim(xb::str(r[0].toDouble(), 6, 0)) + "@" + xb::alltrim(xb::str(r[1].toDouble(), 6, 0)));
  EXPECT_EQ(layers, (std::vector<std::string>{"1@2", "3@4"})) << "the issue took four of the oldest layer";
}

}  // namespace

namespace {

// The stock columns start with wrong figures and aktstav must recount them from movements. The
// card number 4'2 contains a quote, so a statement that pasted it into its text unescaped would
// break; in the literals here it is doubled by hand.
TEST(RecountServer, CardColumnsFromOneQueryAndBoundStatements) {
  SqlEnv t;
  t.run("CREATE TABLE skl_dokl (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ID_DL varchar(14), DOD_LIST varchar(10), DATUM smalldatetime, "
        "PR_VYD varchar(1), SKLAD varchar(3), CSKLAD varchar(3), DRUH_POH varchar(2), ZAKAZKA varchar(10), "
        "STREDISKO varchar(3), INYKLUC varchar(20))");
  t.run("CREATE TABLE skl_poh (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ID_DL varchar(14), SKL_CISLO varchar(6), "
        "PR_VYD varchar(1), MNOZSTVO numeric(12,3), NAK_CENA numeric(12,3), SKLAD varchar(3), KLUC varchar(20))");
  t.run("CREATE TABLE druh_skl (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, SKL_CISLO varchar(6), PRACA bit, KLUC bit, "
        "STAV numeric(12,3), STAV01 numeric(10,3), STAV02 numeric(10,3))");
  t.run("CREATE TABLE sklady (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, SKLAD varchar(3))");
  t.run("INSERT INTO sklady (SKLAD) VALUES ('01')");
  t.run("INSERT INTO sklady (SKLAD) VALUES ('02')");
  // Warehouse 03 has no STAV03 column in druh_skl, so the recount also has to get through a
  // warehouse that the card table does not provide for.
  t.run("INSERT INTO sklady (SKLAD) VALUES ('03')");
  t.run("INSERT INTO druh_skl (SKL_CISLO, PRACA, KLUC, STAV, STAV01, STAV02) VALUES ('4''2', 0, 0, 99, 99, 99)");
  // A card without any movement; its 5 must fall to 0 rather than be passed over.
  t.run("INSERT INTO druh_skl (SKL_CISLO, PRACA, KLUC, STAV, STAV01, STAV02) VALUES ('77', 0, 0, 5, 5, 0)");
  t.run("INSERT INTO skl_dokl (ID_DL, DATUM, PR_VYD, SKLAD, CSKLAD, DRUH_POH) VALUES ('P1', '2026-03-01', 'P', '01', '', '')");
  t.run("INSERT INTO skl_dokl (ID_DL, DATUM, PR_VYD, SKLAD, CSKLAD, DRUH_POH) VALUES ('R1', '2026-03-02', 'R', '01', '02', '09')");
  t.run("INSERT INTO skl_dokl (ID_DL, DATUM, PR_VYD, SKLAD, CSKLAD, DRUH_POH) VALUES ('V1', '2026-03-03', 'V', '01', '', '01')");
  t.run("INSERT INTO skl_poh (ID_DL, SKL_CISLO, PR_VYD, MNOZSTVO, NAK_CENA, SKLAD) VALUES ('P1', '4''2', 'P', 5, 2, '01')");
  // Only the issue half of the transfer is stored. The 2 pieces expected in stav02 therefore have
  // to come from the second warehouse named in its header.
  t.run("INSERT INTO skl_poh (ID_DL, SKL_CISLO, PR_VYD, MNOZSTVO, NAK_CENA, SKLAD) VALUES ('R1', '4''2', 'V', 2, 0, '01')");
  t.run("INSERT INTO skl_poh (ID_DL, SKL_CISLO, PR_VYD, MNOZSTVO, NAK_CENA, SKLAD) VALUES ('V1', '4''2', 'V', 1, 0, '01')");
  t.connectFirm();
  auto e = std::make_shared<skladengine>();
  e->Init();
  Args none;
  e->aktstav(none);
  // The card is pasted between quotes, so a quote inside it must come already doubled. -999 means
  // a failed query or no such card, which no expected stock equals.
  auto col = [&](const char* card, const char* c) {
    int h = t.open();
    xb::odbc::exec(h, std::string("select ") + c + " from druh_skl where skl_cislo = '" + card + "'", "_v");
    const auto* rs = xb::odbc::result("_v");
    return rs && !rs->rows.empty() ? rs->rows[0][0].toDouble() : -999;
  };
  // The transfer does not change the total: 5 - 1 = 4. By warehouse, 01 holds 5 - 2 - 1 = 2 and 02
  // holds the 2 moved there.
  EXPECT_EQ(col("4''2", "stav"), 4);
  EXPECT_EQ(col("4''2", "stav01"), 2);
  EXPECT_EQ(col("4''2", "stav02"), 2);
  EXPECT_EQ(col("77", "stav"), 0);
  EXPECT_EQ(col("77", "stav01"), 0);
  for (const auto& s : t.sentWith("update druh_skl set stav = ?"))
    EXPECT_EQ(s.sql.find("4'"), std::string::npos) << s.sql;
  // A recount that stumbled over a column or the quoted card would not be allowed to pass with a
  // message to the user.
  EXPECT_TRUE(t.shownOf("MESSAGEBOX").empty());
}

}  // namespace

namespace {

// A receipt posted on a server firm: the new layer, the last purchase facts
// and a supplier return's stock change reach the server by bound statements
// on the second connection.
TEST(PostingServer, ReceiptStatementsAreBoundAndLand) {
  SqlEnv t;
  t.run("CREATE TABLE sklad (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, SKL_CISLO varchar(6), SKLAD varchar(3), "
        "KLUC varchar(20), ZAKAZKA varchar(10), DATUM smalldatetime, MNOZSTVO numeric(12,3), NAK_CENA numeric(12,3), "
        "NAK_CENAD numeric(13,4))");
  t.run("CREATE TABLE skl_poh (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ID_DL varchar(14), SKL_CISLO varchar(6), "
        "PR_VYD varchar(1), MNOZSTVO numeric(12,3), NAK_CENA numeric(12,3), NAK_CENAD numeric(13,4), "
        "PR_CENA numeric(12,3), PR_CENADPH numeric(12,3), DAN numeric(2,0), SKLAD varchar(3), KLUC varchar(20), "
        "REZ1 varchar(16))");
  t.run("CREATE TABLE druh_skl (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, SKL_CISLO varchar(6), STAV numeric(12,3), "
        "POS_PRIJEM smalldatetime, POS_NCENA numeric(12,3), POS_DOD varchar(4))");
  t.run("INSERT INTO druh_skl (SKL_CISLO, STAV, POS_NCENA) VALUES ('42', 10, 0)");
  t.connectFirm();
  auto e = std::make_shared<ServerEngine>();
  e->Init();
  e->prvyd = "P";
  auto fa = std::make_shared<xb::EmptyObject>();
  fa->addProperty("id_dl", C("D1_X"));
  fa->addProperty("datum", Value::date(xb::julianFromYmd(2026, 3, 1)));
  fa->addProperty("sklad", C("01"));
  fa->addProperty("partner", C("P1"));
  // The engine finds the document in the public variable fa, so it must be declared before prijem
  // runs.
  xb::vars().declarePublic("fa").value = Value::object(fa);
  auto& skv = xb::session().createCursor(
      "skv", {xb::dbf::field("sklcis", 'C', 6), xb::dbf::field("mnozstvo", 'N', 11, 3),
              xb::dbf::field("n_cena", 'N', 11, 3), xb::dbf::field("pos_dod", 'C', 4)});
  // Two lines of one card at price 2: a receipt of 3 and a supplier return of 1. Their value is 6
  // - 2 = 4, checked in ncelncena below.
  for (double q : {3.0, -1.0}) {
    xb::Row r;
    r.set("sklcis", C("42")).set("mnozstvo", N(q)).set("n_cena", N(2));
    skv.appendRow(r);
  }
  Args none;
  e->prijem(none);
  EXPECT_DOUBLE_EQ(e->ncelncena, 4);
  std::vector<xb::odbc::testing::StandIn::Sent> mine;
  // Connection 3 is the firm's second one; the filter drops the setup statements and whatever goes
  // over the first.
  for (const auto& s : t.server->sent())
    if (s.connection == 3) mine.push_back(s);
  ASSERT_EQ(mine.size(), 3u);
  EXPECT_NE(xb::lower(mine[0].sql).find("insert into sklad"), std::string::npos);
  // The whole text is compared, so the columns, their order and the bound card are all fixed by
  // this test.
  EXPECT_EQ(mine[1].sql, "UPDATE druh_skl SET pos_prijem = ?, pos_ncena = ?, pos_dod = ? WHERE skl_cislo = ?");
  EXPECT_EQ(mine[2].sql, "UPDATE druh_skl SET stav = stav + ? WHERE skl_cislo = ?");
  for (const auto& s : mine) EXPECT_EQ(s.sql.find("42"), std::string::npos) << s.sql;
  int h = t.open();
  xb::odbc::exec(h, "select stav, pos_ncena, pos_dod from druh_skl", "_c");
  const auto* rs = xb::odbc::result("_c");
  ASSERT_TRUE(rs && rs->rows.size() == 1);
  // 10 - 1 = 9: of the two lines only the return sends a stock update here, as the three
  // statements above show.
  EXPECT_EQ(rs->rows[0][0].toDouble(), 9);
  EXPECT_EQ(rs->rows[0][1].toDouble(), 2);
  // P1 is the partner set in fa; the skv rows leave their own pos_dod unfilled.
  EXPECT_EQ(xb::alltrim(rs->rows[0][2].str()), "P1");
  xb::odbc::exec(h, "select mnozstvo from sklad", "_l");
  rs = xb::odbc::result("_l");
  ASSERT_TRUE(rs && rs->rows.size() == 1);
  EXPECT_EQ(rs->rows[0][0].toDouble(), 3) << "the return's change stays in the work cursor for the save";
  xb::Cursor& L = xb::session().need("sklad");
  L.goTop();
  ASSERT_FALSE(L.eof());
  // The local layer already stands at 3 - 1 = 2 while the server still has 3, and the pending flag
  // shows that this change has yet to be written.
  EXPECT_EQ(L.get("mnozstvo").toDouble(), 2);
  EXPECT_TRUE(L.hasPending());
}

}  // namespace

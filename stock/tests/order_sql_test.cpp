// Orders on a SQL Server firm, played by the stand-in server: settlement of
// purchase orders and the fulfilment test by statements on the second
// connection, received-order lines and manual requests marked by a new
// purchase order, offer lines sent at the end, and the delivery of a
// received order by an issue. Every value goes as a bound parameter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "books/udajefaktury.h"
#include "frame/opendbf.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "stock/skladengine.h"
#include "stock/stock_save.h"
#include "xbase/data/session.h"
#include "xbase/testing/firm_folder.h"
#include "xbase/text/strings.h"
#include "xbase/value/date.h"
#include "xbase/vars/vars.h"

namespace {

using namespace trav;
using SqlEnv = trav::sqltest::SqlEnvPg;
using xb::Value;
using Args = skladengine::Args;

using xbtest::C;
using xbtest::N;
using xbtest::D;

// The tables have to exist before connectFirm, and the public variables are set before the
// engine's Init. ID_RIADOK numbers the rows as they are inserted, so every check that sorts by
// id_riadok reads them back in the order the test wrote them.
struct OrderSql : SqlEnv {
  std::shared_ptr<skladengine> e = std::make_shared<skladengine>();
  std::shared_ptr<udajefaktury> fa = std::make_shared<udajefaktury>();
  OrderSql() {
    run("CREATE TABLE druh_skl (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, SKL_CISLO varchar(6), SKUPINA varchar(5), "
        "OBJEDNANE numeric(12,3), REZ_OBJ numeric(12,3))");
    run("CREATE TABLE o_dokl (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ID_OBJ varchar(14), OBJ_CISLO varchar(10), "
        "DATUM datetime, PARTNER varchar(4), REAL_OK bit DEFAULT 0)");
    run("CREATE TABLE o_polvyst (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ID_OBJ varchar(14), OBJ_CISLO varchar(10), "
        "SKL_CISLO varchar(6), MNOZSTVO numeric(12,3), CENA numeric(12,3), ZAKAZKA varchar(10), "
        "USERNAME varchar(20), POTV_DATUM datetime, REAL_MNOZ numeric(12,3) DEFAULT 0, REAL_DOKL varchar(10), "
        "REAL_DATUM datetime, NEDODA bit DEFAULT 0, POZNPOL varchar(254))");
    run("CREATE TABLE o_polozky (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ID_OBJ varchar(14), SKL_CISLO varchar(6), "
        "MNOZSTVO numeric(12,3), OBJ_MNOZ numeric(12,3) DEFAULT 0, OBJ_DOKL varchar(10), OBJ_DATUM datetime, "
        "OBJ_ORIG varchar(14), REAL_MNOZ numeric(12,3) DEFAULT 0, VYUCTOVANE numeric(12,3) DEFAULT 0, "
        "NAK_CENA numeric(12,3) DEFAULT 0, PRACA bit DEFAULT 0)");
    run("CREATE TABLE o_poljedno (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, SKL_CISLO varchar(6), MNOZSTVO numeric(12,3), "
        "OBJ_MNOZ numeric(12,3) DEFAULT 0, OBJ_DOKL varchar(10), OBJ_DATUM datetime, ZAKAZKA varchar(10), "
        "USERNAME varchar(20))");
    // F_TIMESTAMP is filled by the server itself, so no insert may name a value for it even though
    // the column is NOT NULL.
    run("CREATE TABLE o_ponpol (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, PONUKA varchar(14), POR_C numeric(4,0), "
        "SKL_CISLO varchar(6), MNOZSTVO numeric(12,3), CENA numeric(12,3), CENADPH numeric(12,3), "
        "POZNPOL varchar(254), F_TIMESTAMP timestamp NOT NULL)");
    // Both movement tables get the same columns, which lets a test give them different purchase
    // prices and see which one is used.
    for (const char* t : {"skl_poh", "skl_pnc"})
      run(std::string("CREATE TABLE ") + t + " (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ID_DL varchar(14), "
          "SKL_CISLO varchar(6), PR_VYD varchar(1), MNOZSTVO numeric(12,3), NAK_CENA numeric(12,3), "
          "PR_CENA numeric(12,3))");
    connectFirm();
    xb::vars().declarePublic("o_rez").value = Value::logical(true);
    xb::vars().declarePublic("fa").value = Value::object(fa);
    e->Init();
    stock::create_skv();
  }
  // Reads the first column as numbers, with a bit as 1 or 0. Null also becomes 0, so a check
  // cannot tell the two apart. A failed statement gives the single value -999, which shows up in
  // the comparison instead of looking like an empty table.
  std::vector<double> column(const std::string& sql) {
    int h = open();
    std::vector<double> out;
    if (xb::odbc::exec(h, sql, "_v") < 0) return {-999};
    if (const auto* rs = xb::odbc::result("_v"))
      for (const auto& r : rs->rows)
        out.push_back(r[0].kind() == xb::Kind::Null       ? 0
                      : r[0].kind() == xb::Kind::Logical ? (r[0].asBool() ? 1 : 0)
                                                         : r[0].toDouble());
    return out;
  }
  // The text counterpart of column(): trailing blanks are cut, null becomes an empty string and a
  // failed statement gives "?".
  std::vector<std::string> texts(const std::string& sql) {
    int h = open();
    std::vector<std::string> out;
    if (xb::odbc::exec(h, sql, "_v") < 0) return {"?"};
    if (const auto* rs = xb::odbc::result("_v"))
      for (const auto& r : rs->rows) out.push_back(r[0].isText() ? xb::rtrim(r[0].str()) : std::string());
    return out;
  }
  // Every statement the engine sent carries its values as parameters.
  void expectBound(const std::vector<std::string>& values) {
    // Looks for each value as plain text anywhere in a statement. A short value therefore has to
    // be passed with its quotes, such as "'M'", because a bare M would also match column names.
    // Statements sent before the last clearSent are not looked at.
    for (const auto& s : server->sent()) {
      if (s.connection == 1) continue;  // the fixture's own
      for (const auto& v : values) EXPECT_EQ(s.sql.find(v), std::string::npos) << s.sql;
    }
  }
  // Adds one document line to skv. Fields that are not named stay blank, which the tests use to
  // mean that a line has no job or no earlier row.
  void line(const std::vector<std::pair<std::string, Value>>& values) {
    auto& skv = xb::session().need("skv");
    xb::Row r;
    for (const auto& [k, v] : values) r.set(k, v);
    skv.appendRow(r);
  }
};

// The card number and the receipt number contain an apostrophe, so a value pasted into the SQL
// text would break the statement or show up in expectBound.
TEST(OrderSql, ReceiptSettlesByStatementsAndMarksOnlyFulfilledOrders) {
  OrderSql t;
  t.run("INSERT INTO druh_skl (SKL_CISLO, OBJEDNANE, REZ_OBJ) VALUES ('X''1', 27, 0)");
  t.run("INSERT INTO o_dokl (ID_OBJ, OBJ_CISLO, DATUM, PARTNER, REAL_OK) VALUES ('A_1', 'A', '2026-03-01', 'S', 1)");
  t.run("INSERT INTO o_dokl (ID_OBJ, OBJ_CISLO, DATUM, PARTNER, REAL_OK) VALUES ('B_1', 'B', '2026-03-05', 'S', 0)");
  t.run("INSERT INTO o_dokl (ID_OBJ, OBJ_CISLO, DATUM, PARTNER, REAL_OK) VALUES ('C_1', 'C', '2026-03-02', 'Q', 0)");
  for (const char* v : {"('A_1', 'X''1', 10, 0, 0)", "('B_1', 'X''1', 10, 0, 0)", "('B_1', 'X''1', 7, 0, 1)",
                        "('C_1', 'X''1', 5, 0, 0)", "('A_1', 'Y', 2, 0, 0)"})
    t.run(std::string("INSERT INTO o_polvyst (ID_OBJ, SKL_CISLO, MNOZSTVO, REAL_MNOZ, NEDODA) VALUES ") + v);
  t.server->clearSent();
  const Value day = D(2026, 3, 10);
  Args named{C("B"), C("X'1"), N(15), C("PR'9"), day, C("S")};
  // Only order B is settled. Its first line takes 10 of the 15; the line of 7 has NEDODA set and
  // is passed over, so 5 come back as the quantity still unplaced.
  EXPECT_EQ(t.e->obj_parujcis(named).toDouble(), 5);
  Args fifo{C("X'1"), N(5), C("PR'9"), day, C("S")};
  // The 5 left over go to the open lines of the same card and supplier. That is A, which takes 5
  // of its 10; C belongs to supplier Q and the Y line is another card. cobj_pouz collects the
  // orders touched, in the order they were settled, for obj_zapisstav to check.
  t.e->obj_parujfifo(fifo);
  EXPECT_EQ(t.e->cobj_pouz, "B_1;A_1");
  Args stav{C("PR'9")};
  t.e->obj_zapisstav(stav);
  t.expectBound({"X'1", "X''1", "PR", "B_1", "A_1", "2026"});
  for (const auto& s : t.server->sent()) EXPECT_EQ(s.connection, 3) << s.sql;
  EXPECT_EQ(t.column("select real_mnoz from o_polvyst order by id_riadok"), (std::vector<double>{5, 10, 0, 0, 0}));
  EXPECT_EQ(t.texts("select real_dokl from o_polvyst where real_mnoz > 0 order by id_riadok"),
            (std::vector<std::string>{"PR'9", "PR'9"}));
  // The quantity on order falls by what was settled in both steps: 27 - 10 - 5 = 12.
  EXPECT_EQ(t.column("select objednane from druh_skl"), (std::vector<double>{12}));
  // B is received; A is still open and keeps the flag it had.
  EXPECT_EQ(t.column("select real_ok from o_dokl order by id_riadok"), (std::vector<double>{1, 1, 0}));

  // Another receipt settles 3 more of A after this one read its lines: the
  // row is changed only while it is still open, so only what is left is taken.
  // The other session writes right after the read of the lines.
  bool written = false;
  // The hook runs whenever a matching statement is sent, so the flag limits the other session's
  // write to the first time. A later repeat would set the line back to 8 and spoil the result.
  t.server->whenRun(R"(select p\.id_riadok)", [&] {
    if (written) return;
    written = true;
    t.run("UPDATE o_polvyst SET REAL_MNOZ = 8 WHERE ID_RIADOK = 1");
  });
  t.e->cobj_pouz = "";
  Args late{C("A"), C("X'1"), N(5), C("PR10"), day, C("S")};
  // A had 5 settled when it was read and 8 when it was written, so only 2 of the 5 fit and 3 come
  // back. The card falls by the same 2, from 12 to 10, and not by the 5 that looked possible at
  // the read.
  EXPECT_EQ(t.e->obj_parujcis(late).toDouble(), 3);
  EXPECT_EQ(t.column("select real_mnoz from o_polvyst order by id_riadok"), (std::vector<double>{10, 10, 0, 0, 0}));
  EXPECT_EQ(t.column("select objednane from druh_skl"), (std::vector<double>{10}));
}

// A line of the new order is spread over the open requests in turn. For X, 5 pieces fill the first
// line of 2 and put 3 on the second, whose open part is 6 less the 2 already in VYUCTOVANE. For M,
// 7 pieces fill the request of 4 and put 3 on the one of 6.
TEST(OrderSql, NewPurchaseOrderMarksReceivedLinesAndManualRequests) {
  OrderSql t;
  xb::vars().declarePublic("o_rezzak").value = Value::logical(true);
  xb::vars().declarePublic("o_plnen").value = Value::logical(true);
  t.run("INSERT INTO druh_skl (SKL_CISLO, OBJEDNANE, REZ_OBJ) VALUES ('X', 1, 0)");
  t.run("INSERT INTO druh_skl (SKL_CISLO, OBJEDNANE, REZ_OBJ) VALUES ('M', 0, 0)");
  t.run("INSERT INTO o_polozky (ID_OBJ, SKL_CISLO, MNOZSTVO) VALUES ('J1', 'X', 2)");
  t.run("INSERT INTO o_polozky (ID_OBJ, SKL_CISLO, MNOZSTVO, VYUCTOVANE) VALUES ('J1', 'X', 6, 2)");
  t.run("INSERT INTO o_poljedno (SKL_CISLO, MNOZSTVO, OBJ_MNOZ, ZAKAZKA) VALUES ('M', 4, 0, 'MANUAL')");
  t.run("INSERT INTO o_poljedno (SKL_CISLO, MNOZSTVO, OBJ_MNOZ, ZAKAZKA) VALUES ('M', 6, 0, 'MANUAL')");
  // Together these two make the document an order and a purchase; the numbers and the date set on
  // fa below are those of the new order.
  t.e->lobjed = true;
  t.e->prvyd = "P";
  t.fa->set("id_dl", C("P7_X"));
  t.fa->set("dod_list", C("P7"));
  t.fa->set("datum", D(2026, 3, 20));
  t.fa->set("obj_orig", C(" ORIG "));
  // id_obj ties this line to the received order J1, while the next one carries the job MANUAL
  // instead and so goes to the manual requests.
  t.line({{"sklcis", C("X")}, {"mnozstvo", N(5)}, {"id_obj", C("J1")}});
  t.line({{"sklcis", C("M")}, {"mnozstvo", N(7)}, {"zakazka", C("MANUAL")}});
  t.server->clearSent();
  Args none;
  ASSERT_TRUE(t.e->obj_vyst(none).asBool());
  EXPECT_EQ(t.column("select obj_mnoz from o_polozky order by id_riadok"), (std::vector<double>{2, 3}));
  // The original order number is stored without the blanks around it, on both lines that received
  // a quantity.
  EXPECT_EQ(t.texts("select obj_orig from o_polozky order by id_riadok"), (std::vector<std::string>{"ORIG", "ORIG"}));
  EXPECT_EQ(t.column("select obj_mnoz from o_poljedno order by id_riadok"), (std::vector<double>{4, 3}));
  // Card quantities go at once; the new lines wait in the cursor for the save.
  EXPECT_EQ(t.column("select objednane from druh_skl order by id_riadok"), (std::vector<double>{6, 7}));
  ASSERT_TRUE(xb::session().used("o_polvyst"));
  EXPECT_EQ(xb::session().cursor("o_polvyst")->reccount(), 2u);
  t.expectBound({"'J1'", "'P7'", "ORIG", "'M'"});
}

// Covers the three things an edited offer can do to its rows: the first is changed, the second
// removed and a third added.
TEST(OrderSql, OfferLinesGoAtTheEndAndTheCursorCloses) {
  OrderSql t;
  t.run("INSERT INTO o_ponpol (PONUKA, POR_C, SKL_CISLO, MNOZSTVO, CENA) VALUES ('F1', 1, 'X', 1, 5)");
  t.run("INSERT INTO o_ponpol (PONUKA, POR_C, SKL_CISLO, MNOZSTVO, CENA) VALUES ('F1', 2, 'X', 2, 5)");
  opendbf(C("o_ponpol"), C("select * from o_ponpol"));
  ASSERT_TRUE(xb::session().used("o_ponpol"));
  t.e->lobjed = t.e->lponuka = t.e->luprava = true;
  t.fa->set("id_dl", C("F1"));
  // povzaznam links a line to the offer row it came from, so this one updates that row to a price
  // of 9. The line for Y has none and becomes a new row, even with a quantity of 0.
  t.line({{"sklcis", C("X")}, {"mnozstvo", N(1)}, {"cena", N(9)}, {"povzaznam", N(1)}, {"por_c", N(1)}});
  t.line({{"sklcis", C("X")}, {"mnozstvo", N(2)}, {"povzaznam", N(2)}, {"por_c", N(2)}});
  t.line({{"sklcis", C("Y")}, {"mnozstvo", N(0)}, {"por_c", N(3)}});
  auto& skv = xb::session().need("skv");
  skv.go(2);
  // Deleting the line in skv has to remove its row on the server as well, which is why the second
  // X is missing from the final list.
  skv.deleteCurrent();
  Args none;
  ASSERT_TRUE(t.e->ponuka_opr(none).asBool());
  EXPECT_FALSE(xb::session().used("o_ponpol"));
  // The new Y row was given no price, so it reads back as 0.
  EXPECT_EQ(t.column("select cena from o_ponpol order by id_riadok"), (std::vector<double>{9, 0}));
  EXPECT_EQ(t.texts("select skl_cislo from o_ponpol order by id_riadok"), (std::vector<std::string>{"X", "Y"}));
}

// The order is delivered in two issues: V1 brings all 10 of X but only 3 of the 5 of Y, and V2
// brings the last 2.
TEST(OrderSql, IssueDeliversTheReceivedOrder) {
  OrderSql t;
  t.run("INSERT INTO druh_skl (SKL_CISLO, OBJEDNANE, REZ_OBJ) VALUES ('X', 0, 10)");
  t.run("INSERT INTO druh_skl (SKL_CISLO, OBJEDNANE, REZ_OBJ) VALUES ('Y', 0, 5)");
  t.run("INSERT INTO o_dokl (ID_OBJ, OBJ_CISLO, REAL_OK) VALUES ('R_1', 'R', 0)");
  t.run("INSERT INTO o_polozky (ID_OBJ, SKL_CISLO, MNOZSTVO) VALUES ('R_1', 'X', 10)");
  t.run("INSERT INTO o_polozky (ID_OBJ, SKL_CISLO, MNOZSTVO) VALUES ('R_1', 'Y', 5)");
  t.run("INSERT INTO skl_poh (ID_DL, SKL_CISLO, PR_VYD, MNOZSTVO, NAK_CENA) VALUES ('V1', 'X', 'V', 10, 1)");
  t.run("INSERT INTO skl_poh (ID_DL, SKL_CISLO, PR_VYD, MNOZSTVO, NAK_CENA) VALUES ('V1', 'Y', 'V', 3, 1)");
  t.run("INSERT INTO skl_pnc (ID_DL, SKL_CISLO, PR_VYD, MNOZSTVO, NAK_CENA) VALUES ('V1', 'X', 'V', 10, 6.5)");
  t.run("INSERT INTO skl_poh (ID_DL, SKL_CISLO, PR_VYD, MNOZSTVO, NAK_CENA) VALUES ('V2', 'Y', 'V', 2, 1)");
  t.fa->set("id_obj", C("R_1"));
  t.fa->set("id_dl", C("V1"));
  Args none;
  t.e->obj_parrez(none);
  EXPECT_EQ(t.column("select vyuctovane from o_polozky order by id_riadok"), (std::vector<double>{10, 3}));
  // The purchase price 6.5 is the one in skl_pnc, not the 1 in skl_poh. Y has no row in skl_pnc
  // and keeps 0.
  EXPECT_EQ(t.column("select nak_cena from o_polozky order by id_riadok"), (std::vector<double>{6.5, 0}));
  // The reservation falls by what was issued: 10 - 10 = 0 for X and 5 - 3 = 2 for Y.
  EXPECT_EQ(t.column("select rez_obj from druh_skl order by id_riadok"), (std::vector<double>{0, 2}));
  // One line is still short, so the order must not be marked as delivered yet.
  EXPECT_EQ(t.column("select real_ok from o_dokl"), (std::vector<double>{0}));
  t.fa->set("id_dl", C("V2"));
  t.e->obj_parrez(none);
  // The second issue adds to the first, 3 + 2 = 5, so every line is now covered and the order is
  // marked.
  EXPECT_EQ(t.column("select real_ok from o_dokl"), (std::vector<double>{1}));
  t.expectBound({"'R_1'", "'V1'", "'V2'"});
}

}  // namespace

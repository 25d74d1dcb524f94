// Stock per key and per job order summed from movement rows on stock tables
// on disk (and on the stand-in server), and the movements of a job order as
// one cursor: key rows, rebuilt transfers, carried-over rows of closed years.
#include <gtest/gtest.h>

#include "frame/opendbf.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "stock/skladengine.h"
#include "stock/stock_tables.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"

using namespace trav;
using namespace trav::stocktest;
using Args = skladengine::Args;

namespace {

// Holds one test's stock database and engine. doc() writes a header and returns its id, row()
// hangs movement rows on that id, and the reading helpers call the engine or read the cursor it
// leaves. The folder is declared before the engine, so it is built first and destroyed last.
struct Moves {
  Firm f;
  skladengine e;
  int nextDoc = 0;
  Moves() {
    EXPECT_TRUE(stock::createStockDatabase(f.dir.str(), {"01", "02", "XXX", "RRR"}));
    e.Init();
  }
  xb::Cursor& table(const char* name) {
    // The table is opened on first use only; later calls get the cursor that is already open, so
    // rows from several doc() and row() calls collect in it.
    if (!xb::session().used(name)) {
      xb::SelectGuard keep;
      EXPECT_TRUE(opendbf(Value::character(name), Value::number(1)));
    }
    return xb::session().need(name);
  }
  // A document header; returns its key.
  std::string doc(const std::string& kind, const std::string& from, const std::string& to, const std::string& job,
                  int day, const std::string& archiv = "") {
    // Ids run D1, D2 and so on in call order, and the expected movement strings depend on that
    // order.
    const std::string id = "D" + std::to_string(++nextDoc);
    xb::Cursor& h = table("skl_dokl");
    h.appendBlank();
    // The id serves as both key and delivery number. Kind "R" gets druh_poh "09" and other kinds
    // get "01".
    h.replace({{"id_dl", C(id)}, {"dod_list", C(id)}, {"pr_vyd", C(kind)}, {"sklad", C(from)}, {"csklad", C(to)},
               {"zakazka", C(job)}, {"datum", D(2026, 3, day)}, {"druh_poh", C(kind == "R" ? "09" : "01")},
               {"archiv", C(archiv)}});
    return id;
  }
  // Direction and warehouse belong to the row and are not taken from the header, so a transfer
  // needs two calls: "V" in the source and "P" in the target. The default item "100" is the one
  // keyStock() and jobStock() ask for.
  void row(const std::string& id, const std::string& dir, const std::string& wh, double q, const std::string& key = "",
           const std::string& item = "100") {
    xb::Cursor& p = table("skl_poh");
    p.appendBlank();
    p.replace({{"id_dl", C(id)}, {"skl_cislo", C(item)}, {"pr_vyd", C(dir)}, {"sklad", C(wh)}, {"mnozstvo", N(q)},
               {"kluc", C(key)}});
  }
  double keyStock(const std::string& wh, const std::string& key) {
    Args a{C("100"), C(wh), C(key)};
    e.kontstkluc(a);
    xb::Cursor* pz = xb::session().cursor("polzak");
    // The value -999 tells a missing cursor apart from a stock of zero, which an empty cursor
    // gives.
    if (!pz) return -999;
    pz->goTop();
    double v = pz->eof() ? 0 : pz->get("prijem").toDouble() - pz->get("vydaj").toDouble();
    // Closing the result here keeps a later call from reading the previous answer if the engine
    // creates no cursor.
    xb::session().closeAlias("polzak");
    return v;
  }
  // Without a key the fourth argument is left out altogether, not passed as an empty string.
  double jobStock(const std::string& wh, const std::string& job, std::optional<std::string> key = {}) {
    Args a{C("100"), C(wh), C(job)};
    if (key) a.push_back(C(*key));
    return e.kontstzak(a).toDouble();
  }
  std::vector<std::string> movements() {
    std::vector<std::string> out;
    xb::Cursor* c = xb::session().cursor("_spohybyp");
    // The placeholder row makes the comparison fail with a readable text instead of dereferencing
    // a null cursor.
    if (!c) return {"(no cursor)"};
    for (c->goTop(); !c->eof(); c->skip()) {
      auto t = [&](const char* n) { return xb::alltrim(c->get(n).str()); };
      // For example "D3:Z1|PR|XXX>01|2|" is document D3 of job Z1, pr_vyd P with pvyd R, sklad
      // XXX, csklad 01, quantity 2 and an empty rozvoz.
      out.push_back(t("id_dl") + ":" + t("zakazka") + "|" + t("pr_vyd") + t("pvyd") + "|" + t("sklad") + ">" + t("csklad") +
                    "|" + xb::alltrim(xb::str(c->get("mnozstvo").toDouble(), 8, 0)) + "|" + t("rozvoz"));
    }
    return out;
  }
};

// Key M in warehouse 01 ends at 8 - 5 - 1 = 2 and in 02 at 5, while key L stays at 4 in 01 and
// never reaches 02.
TEST(JobStock, KeyedTransferCountsOutOfTheSourceAndIntoTheTarget) {
  Moves m;
  std::string d = m.doc("P", "01", "", "", 1);
  m.row(d, "P", "01", 8, "M");
  m.row(d, "P", "01", 4, "L");
  d = m.doc("R", "01", "02", "", 2);
  m.row(d, "V", "01", 5, "M");
  m.row(d, "P", "02", 5, "M");
  d = m.doc("V", "01", "", "", 3, "2025");  // archived documents still count as stored movements
  m.row(d, "V", "01", 1, "M");
  EXPECT_EQ(m.keyStock("01", "M"), 8 - 5 - 1);
  EXPECT_EQ(m.keyStock("02", "M"), 5);
  EXPECT_EQ(m.keyStock("01", "L"), 4);
  EXPECT_EQ(m.keyStock("02", "L"), 0);
}

TEST(JobStock, JobStockPerKeyLeavesEveryKeyAndAnswersTheFirst) {
  Moves m;
  std::string d = m.doc("R", "01", "XXX", "Z1", 1);
  m.row(d, "V", "01", 5, "A");
  m.row(d, "P", "XXX", 2, "A");
  m.row(d, "P", "XXX", 3, "B");
  // Another job receives 7 on the same key A in the same warehouse. If jobs were mixed, A would
  // show 9 instead of 2.
  d = m.doc("P", "XXX", "", "Z2", 2);
  m.row(d, "P", "XXX", 7, "A");
  // "KLUCE" in the key's place asks for the list of keys, which stays open as aktstkluc after the
  // call.
  EXPECT_EQ(m.jobStock("XXX", "Z1", std::string("KLUCE")), 2) << "the first key's stock, not the total";
  xb::Cursor* k = xb::session().cursor("aktstkluc");
  ASSERT_NE(k, nullptr);
  std::vector<std::string> rows;
  for (k->goTop(); !k->eof(); k->skip())
    rows.push_back(xb::alltrim(k->get("kluc").str()) + "=" + xb::alltrim(xb::str(k->get("mnozstvo").toDouble(), 5, 0)));
  EXPECT_EQ(rows, (std::vector<std::string>{"A=2", "B=3"}));
  EXPECT_FALSE(xb::session().used("polzak"));
  // Without a key the quantities of A and B are added, 2 + 3.
  EXPECT_EQ(m.jobStock("XXX", "Z1"), 5);
  EXPECT_EQ(m.jobStock("XXX", "Z1", std::string("B")), 3);
  EXPECT_EQ(m.jobStock("XXX", "Z9"), 0) << "a job without movements";
  // The source warehouse only issued for this job, so its stock is negative; the result is not
  // raised to zero.
  EXPECT_EQ(m.jobStock("01", "Z1"), -5);
}

TEST(JobStock, MovementsOfOneJobOnDbf) {
  Moves m;
  std::string d = m.doc("P", "01", "", "Z1", 1);
  m.row(d, "P", "01", 3);
  d = m.doc("V", "01", "", "", 2);  // tied to the job by the key only
  // The header has no job, yet the row is expected back as "D2:Z1", with the job filled from its
  // key.
  m.row(d, "V", "01", 1, "Z1");
  d = m.doc("R", "01", "XXX", "Z1", 3);
  m.row(d, "V", "01", 2);
  m.row(d, "P", "XXX", 2);  // the stored receipt row is rebuilt from the issue row
  // An archived document of the same job does not appear among the movements, although the keyed
  // stock above does count archived rows.
  d = m.doc("V", "01", "", "Z1", 4, "2025");
  m.row(d, "V", "01", 9);
  d = m.doc("V", "01", "", "123", 5);
  m.row(d, "V", "01", 6);
  // Of the three carried-over rows of Z1 only K2, the receipt into XXX, is expected for that job;
  // K1 and K3 stay out. Carried-over rows come back with rozvoz "A" although it is blank in the
  // table.
  xb::createTableWithRows(m.f.path("s_pohneuzak.dbf"),
                          {xb::dbf::field("datum", 'D', 8), xb::dbf::field("pr_vyd", 'C', 1), xb::dbf::field("id_dl", 'C', 14),
                           xb::dbf::field("skl_cislo", 'C', 6), xb::dbf::field("mnozstvo", 'N', 12, 3),
                           xb::dbf::field("sklad", 'C', 3), xb::dbf::field("druh_poh", 'C', 2),
                           xb::dbf::field("zakazka", 'C', 10), xb::dbf::field("rozvoz", 'C', 10)},
                          {{D(2025, 12, 1), C("V"), C("K1"), C("100"), N(4), C("01"), C("09"), C("Z1"), C("")},
                           {D(2025, 12, 1), C("P"), C("K2"), C("100"), N(5), C("XXX"), C("09"), C("Z1"), C("")},
                           {D(2025, 12, 1), C("P"), C("K3"), C("100"), N(6), C("01"), C("01"), C("Z1"), C("")},
                           {D(2025, 12, 1), C("V"), C("K4"), C("100"), N(7), C("01"), C("01"), C("12"), C("")}});
  // The spaces around the job number must be trimmed before comparing.
  Args one{C(" Z1 ")};
  ASSERT_TRUE(m.e.vyber_poh_zak(one).asBool());
  EXPECT_EQ(m.movements(), (std::vector<std::string>{"D1:Z1|PP|01>|3|", "D2:Z1|VV|01>|1|", "D3:Z1|VR|01>|2|",
                                                     "D3:Z1|PR|XXX>01|2|", "K2:Z1|P|XXX>|5|A"}));
  Args job12{C("12")};
  ASSERT_TRUE(m.e.vyber_poh_zak(job12).asBool());
  EXPECT_EQ(m.movements(), (std::vector<std::string>{"K4:12|V|01>|7|A"})) << "job 123 is not job 12";
  // With no argument there is no job filter. The four current rows are D1, D2, the issue row of D3
  // and D5; archived D4 is left out, and the stored receipt of D3 is replaced by the rebuilt one.
  Args all;
  ASSERT_TRUE(m.e.vyber_poh_zak(all).asBool());
  EXPECT_EQ(m.movements().size(), 4u + 1 + 4) << "every current row, the rebuilt receipt, every carried-over row";
}

TEST(JobStock, ServerJobStockBindsValuesAndReportsAFailedQuery) {
  trav::sqltest::SqlEnvPg env;
  env.run("CREATE TABLE skl_dokl (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, id_dl varchar(14), zakazka varchar(10), pr_vyd varchar(1), "
          "sklad varchar(3), csklad varchar(3))");
  env.run("CREATE TABLE skl_poh (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, id_dl varchar(14), skl_cislo varchar(6), pr_vyd varchar(1), "
          "sklad varchar(3), kluc varchar(20), mnozstvo numeric(12,3))");
  env.run("INSERT INTO skl_dokl (id_dl, zakazka, pr_vyd, sklad, csklad) VALUES ('D1', 'Z1', 'R', '01', 'XXX')");
  env.run("INSERT INTO skl_poh (id_dl, skl_cislo, pr_vyd, sklad, kluc, mnozstvo) VALUES ('D1', '100', 'P', 'XXX', 'A', 2), "
          "('D1', '100', 'P', 'XXX', 'B', 3), ('D1', '100', 'V', '01', 'A', 5)");
  env.connectFirm();
  skladengine e;
  e.Init();
  Args a{Value::character("100"), Value::character("XXX"), Value::character("Z1"), Value::character("KLUCE")};
  EXPECT_EQ(e.kontstzak(a).toDouble(), 2);
  ASSERT_TRUE(xb::session().used("aktstkluc"));
  EXPECT_EQ(xb::session().need("aktstkluc").reccount(), 2u);
  // The job number must travel as a parameter, so it may not occur in the text of a statement that
  // reads skl_poh.
  for (const auto& s : env.sentWith("skl_poh")) EXPECT_EQ(s.sql.find("Z1"), std::string::npos) << s.sql;
  Args k{Value::character("100"), Value::character("01"), Value::character("A")};
  e.kontstkluc(k);
  ASSERT_TRUE(xb::session().used("polzak"));
  xb::Cursor& pz = xb::session().need("polzak");
  pz.goTop();
  ASSERT_FALSE(pz.eof());
  // Key A in warehouse 01 has an issue of 5 and no receipt, hence -5.
  EXPECT_EQ(pz.get("prijem").toDouble() - pz.get("vydaj").toDouble(), -5);
  xb::session().closeAlias("polzak");
  // Dropping the table makes the next query fail on the server.
  env.run("DROP TABLE skl_poh");
  Args b{Value::character("100"), Value::character("XXX"), Value::character("Z1")};
  // A failed query also answers 0, the same as no stock, so the message is what tells the two
  // apart. Exactly one box means the earlier successful queries showed none.
  EXPECT_EQ(e.kontstzak(b).toDouble(), 0);
  auto boxes = env.shownOf("MESSAGEBOX");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Chyba pri vytvoreni dat");
}

}  // namespace

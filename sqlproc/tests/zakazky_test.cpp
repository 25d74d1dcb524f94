// Job-order movements and open order lines on the stand-in: rows tied to a
// job by its header or by the row key, carried-over movements of closed
// years, exact job numbers, and the open lines of received orders with the
// type and due-date filters, every value bound.
#include <gtest/gtest.h>

#include "sqlproc/tests/sqlproc_test_util.h"
#include "xbase/data/session.h"

namespace trav::sqlproctest {
namespace {

// A test starts from empty tables, whose columns cover what the movement and order queries read,
// and inserts the rows it needs itself. The object under test is taken from the environment once
// the tables exist.
struct Zakazky : ::testing::Test {
  SyncEnv env{"10.1.2.3", "centrala", StandIn::Engine::Postgres};
  std::shared_ptr<s_sqlproc> o;

  void SetUp() override {
    env.run(
        "CREATE TABLE dbo.skl_dokl (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, id_dl VARCHAR(14), datum SMALLDATETIME, pr_vyd VARCHAR(1), "
        "dod_list VARCHAR(10), faktura VARCHAR(24), partner VARCHAR(4), stredisko VARCHAR(3), zakazka VARCHAR(10), "
        "druh_poh VARCHAR(2), zlava NUMERIC(6,2), sklad VARCHAR(3), csklad VARCHAR(3), rozvoz VARCHAR(10), "
        "export NUMERIC(1,0), archiv VARCHAR(10))");
    env.run(
        "CREATE TABLE dbo.skl_poh (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, id_dl VARCHAR(14), skl_cislo VARCHAR(6), "
        "mnozstvo NUMERIC(12,3), nak_cena NUMERIC(14,3), pr_cena NUMERIC(14,3), pr_cenadph NUMERIC(14,3), "
        "pr_vyd VARCHAR(1), sklad VARCHAR(3), csklad VARCHAR(3), dan NUMERIC(2,0), kluc VARCHAR(20), zauct BIT, "
        "zlavap NUMERIC(6,2))");
    env.run(
        "CREATE TABLE dbo.s_pohneuzak (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, datum SMALLDATETIME, pr_vyd VARCHAR(1), dod_list VARCHAR(10), "
        "skl_cislo VARCHAR(6), mnozstvo NUMERIC(12,3), sklad VARCHAR(3), druh_poh VARCHAR(2), zakazka VARCHAR(10), "
        "rozvoz VARCHAR(10))");
    env.run(
        "CREATE TABLE dbo.o_dokl (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, id_obj VARCHAR(14), pr_vyd VARCHAR(1), id_objtyp VARCHAR(3), "
        "zakazka VARCHAR(10), obj_cislo VARCHAR(10), obj_orig VARCHAR(14), partner VARCHAR(4), datum SMALLDATETIME, dat_term SMALLDATETIME)");
    env.run(
        "CREATE TABLE dbo.o_polozky (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, id_obj VARCHAR(14), skl_cislo VARCHAR(6), druh VARCHAR(40), "
        "mnozstvo NUMERIC(12,3), obj_mnoz NUMERIC(12,3), real_mnoz NUMERIC(12,3), vyuctovane NUMERIC(12,3), praca INTEGER, "
        "username VARCHAR(20))");
    env.run("CREATE TABLE dbo.o_typy (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, id_objtyp VARCHAR(3), autobj INTEGER)");
    o = env.object();
  }
  // Adds a document header. The id also becomes dod_list, so documents of one day come back in id
  // order, because the selection sorts by datum and then dod_list. The blank rozvoz matters: an
  // "A" seen in a result can then only be the mark that sql_obj_zakopr puts on kept rows.
  void doc(const std::string& id, const std::string& kind, const std::string& job, const std::string& day,
           const std::string& archiv = "") {
    env.run("INSERT INTO dbo.skl_dokl (id_dl, pr_vyd, sklad, csklad, zakazka, datum, dod_list, druh_poh, archiv, rozvoz) VALUES ('" + id +
            "', '" + kind + "', '01', '', '" + job + "', '" + day + "', '" + id + "', '01', '" + archiv + "', '')");
  }
  // Adds a movement of card A in warehouse 01. The key goes into kluc, the second place where a
  // job number can stand when the header names none.
  void row(const std::string& id, const std::string& dir, double q, const std::string& key = "") {
    env.run("INSERT INTO dbo.skl_poh (id_dl, skl_cislo, mnozstvo, pr_vyd, sklad, kluc) VALUES ('" + id + "', 'A', " +
            std::to_string(q) + ", '" + dir + "', '01', '" + key + "')");
  }
  // Adds a carried-over movement. Its date lies before the documents of the tests, yet the results
  // list it after them, since kept rows are appended and not sorted in.
  void kept(const std::string& job, const std::string& dir, const std::string& wh, const std::string& kind, double q) {
    env.run("INSERT INTO dbo.s_pohneuzak (datum, pr_vyd, dod_list, skl_cislo, mnozstvo, sklad, druh_poh, zakazka, rozvoz) "
            "VALUES ('2025-12-01', '" + dir + "', 'K', 'A', " + std::to_string(q) + ", '" + wh + "', '" + kind + "', '" +
            job + "', '')");
  }
  // The rows of `_spohybyp`: job|direction|warehouse|quantity|rozvoz.
  std::vector<std::string> movements() {
    std::vector<std::string> out;
    xb::Cursor* c = xb::session().cursor("_spohybyp");
    // A missing cursor gives a marker row, so a test that expects no rows can't pass just because
    // the selection failed.
    if (!c) return {"(no cursor)"};
    for (c->goTop(); !c->eof(); c->skip()) {
      // A null field reads as empty text, which covers kept rows: columns that s_pohneuzak lacks
      // stay null in them.
      auto t = [&](const char* f) { return c->get(f).isNull() ? std::string() : xb::alltrim(c->get(f).str()); };
      out.push_back(t("zakazka") + "|" + t("pr_vyd") + "|" + t("sklad") + "|" +
                    xb::alltrim(xb::str(c->get("mnozstvo").toDouble(), 10, 0)) + "|" + t("rozvoz"));
    }
    return out;
  }
};

// Of the documents, D1 matches by its header and D2 by its row key, D3 belongs to another job and
// D4 is archived. Of the kept rows, the job filter takes issues whose kind is not 09 and receipts
// in warehouse XXX.
TEST_F(Zakazky, MovementsOfOneJobWithKeyRowsAndCarriedOverOnes) {
  doc("D1", "P", "Z1", "2026-01-05");
  row("D1", "P", 3);
  doc("D2", "V", "", "2026-01-06");  // the job only in the row key
  row("D2", "V", 1, "Z1");
  doc("D3", "V", "Z2", "2026-01-07");
  row("D3", "V", 2);
  doc("D4", "V", "Z1", "2026-01-04", "A");  // archived
  row("D4", "V", 9);
  kept("Z1", "V", "01", "09", 4);   // a carried-over transfer: not taken
  kept("Z1", "P", "XXX", "09", 5);  // a receipt into the job warehouse: taken
  kept("Z1", "P", "01", "01", 6);   // a receipt elsewhere: not taken
  kept("Z1", "V", "01", "01", 7);   // an issue: taken
  // The number begins with Z1 but belongs to another job, so a prefix comparison would let this
  // row in.
  kept("Z12", "V", "01", "01", 8);
  // The inserts above spell Z1 out in their text; the record is emptied so that the checks below
  // look at the statements of the call alone.
  env.server->clearSent();

  // The trailing blank is trimmed before the job is bound, which is why the parameter is looked up
  // as "Z1" further down.
  o->sql_obj_zakopr({Value::character("Z1 ")});
  for (auto& l : env.shownOf("LOG")) ADD_FAILURE() << l.text;
  // D2 shows Z1 although its header job is blank, because the row key is copied into zakazka. The
  // kept rows follow with quantities 5 and 7 and carry the A mark.
  EXPECT_EQ(movements(), (std::vector<std::string>{"Z1|P|01|3|", "Z1|V|01|1|", "Z1|P|XXX|5|A", "Z1|V|01|7|A"}));
  bool bound = false;
  for (const auto& s : env.sentWith("skl_poh")) {
    EXPECT_EQ(s.sql.find("Z1"), std::string::npos) << "the job goes as a parameter: " << s.sql;
    for (const auto& p : s.params) bound = bound || (p.value.isText() && p.value.str() == "Z1");
  }
  EXPECT_TRUE(bound);
  EXPECT_TRUE(env.shownOf("MESSAGEBOX").empty());
}

TEST_F(Zakazky, JobNumbersCompareExactlyAndEveryJobTakesAllKeptRows) {
  doc("D1", "P", "12", "2026-01-05");
  row("D1", "P", 3);
  kept("12", "V", "01", "01", 4);
  // Neither the header of job 12 nor its kept row may answer for 123. The cursor still opens, with
  // no rows.
  o->sql_obj_zakopr({Value::character("123")});
  EXPECT_TRUE(movements().empty()) << "no row of job 12 joins job 123";
  o->sql_obj_zakopr({Value::character("12")});
  EXPECT_EQ(movements(), (std::vector<std::string>{"12|P|01|3|", "12|V|01|4|A"}));
  // A kept issue of kind 09 is dropped when a job is given. The call without arguments puts no
  // condition on the kept rows, so there it appears as the third line.
  kept("12", "V", "01", "09", 2);
  o->sql_obj_zakopr({});
  EXPECT_EQ(movements(), (std::vector<std::string>{"12|P|01|3|", "12|V|01|4|A", "12|V|01|2|A"}));
}

TEST_F(Zakazky, FailedSelectionLeavesNoCursor) {
  doc("D1", "P", "Z1", "2026-01-05");
  row("D1", "P", 3);
  o->sql_obj_zakopr({Value::character("Z1")});
  ASSERT_TRUE(xb::session().used("_spohybyp"));
  // Only the document selection breaks here; the count of kept movements still succeeds, so its
  // message doesn't appear either.
  env.run("DROP TABLE dbo.skl_poh");
  o->sql_obj_zakopr({Value::character("Z1")});
  EXPECT_FALSE(xb::session().used("_spohybyp")) << "an earlier call's rows never stand for this one";
  EXPECT_TRUE(env.shownOf("MESSAGEBOX").empty()) << "a job's failed selection shows nothing";
  // With both tables gone the count fails first and the selection second. The second message needs
  // the call without a job, hence two boxes in this order.
  env.run("DROP TABLE dbo.s_pohneuzak");
  o->sql_obj_zakopr({});
  auto boxes = env.shownOf("MESSAGEBOX");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Chyba pri vykonani prikazu ....");
  EXPECT_EQ(boxes[1].text, "chyba pri vykonani prikazu na SQL...");
}

// One order line. It is open when mnozstvo - obj - real - vyuct is above zero and praca is 0.
struct OpenLine {
  const char* order;
  double mnozstvo, obj, real, vyuct;
  int praca;
};

// The first four lines belong to O1: 10-4-6 leaves 0, 10-4-5 leaves 1, 10-4-5-1 leaves 0, and the
// fourth is excluded by praca. O2 and O3 have 3 open, and O4 is dropped because its header is of
// kind P.
TEST_F(Zakazky, OpenOrderLinesWithTypeAndDueWindow) {
  env.run("INSERT INTO dbo.o_typy (id_objtyp, autobj) VALUES ('AUT', 1), ('MAN', 0)");
  env.run("INSERT INTO dbo.o_dokl (id_obj, pr_vyd, id_objtyp, zakazka, dat_term) VALUES "
          "('O1', 'V', 'AUT', 'Z1', '2026-12-28'), ('O2', 'V', '', '', '2026-12-29'), ('O3', 'V', 'MAN', '', '2026-12-28'), "
          "('O4', 'P', '', '', '2026-12-28')");
  for (const OpenLine& l : std::vector<OpenLine>{{"O1", 10, 4, 6, 0, 0},
                                                 {"O1", 10, 4, 5, 0, 0},
                                                 {"O1", 10, 4, 5, 1, 0},
                                                 {"O1", 10, 0, 0, 0, 1},
                                                 {"O2", 3, 0, 0, 0, 0},
                                                 {"O3", 3, 0, 0, 0, 0},
                                                 {"O4", 3, 0, 0, 0, 0}})
    env.run(std::string("INSERT INTO dbo.o_polozky (id_obj, skl_cislo, mnozstvo, obj_mnoz, real_mnoz, vyuctovane, praca) VALUES ('") +
            l.order + "', 'A', " + std::to_string(l.mnozstvo) + ", " + std::to_string(l.obj) + ", " + std::to_string(l.real) +
            ", " + std::to_string(l.vyuct) + ", " + std::to_string(l.praca) + ")");
  // The delivered quantity is listed beside the order because O1 has several lines; "O1:5" shows
  // that the one with a remainder of 1 came through.
  auto listed = [] {
    std::vector<std::string> out;
    xb::Cursor* c = xb::session().cursor("o_polzak");
    if (!c) return std::vector<std::string>{"(no cursor)"};
    for (c->goTop(); !c->eof(); c->skip())
      out.push_back(xb::alltrim(c->get("id_obj").str()) + ":" + xb::alltrim(xb::str(c->get("real_mnoz").toDouble(), 5, 0)));
    return out;
  };
  o->sql_objautvytv();
  EXPECT_EQ(listed(), (std::vector<std::string>{"O1:5", "O2:0", "O3:0"}));
  ASSERT_TRUE(xb::session().need("o_polzak").hasField("vyuctovane"));

  // With the type filter on, O1 stays because AUT has autobj 1, O2 because its type is blank, and
  // O3 goes because MAN has autobj 0.
  xb::vars().declarePublic("o_objtyp").value = Value::logical(true);
  o->sql_objautvytv();
  EXPECT_EQ(listed(), (std::vector<std::string>{"O1:5", "O2:0"})) << "a type not marked for ordering is left out";

  // The type filter remains on, so O3 stays out although it is due inside the window. O1 is due on
  // the 28th, the last day, and O2 on the 29th.
  xb::vars().declarePublic("o_objter").value = Value::logical(true);
  o->objdatter = Value::date(xb::julianFromYmd(2026, 12, 20));
  o->objdatkon = Value::date(xb::julianFromYmd(2026, 12, 28));
  env.server->clearSent();
  o->sql_objautvytv();
  EXPECT_EQ(listed(), (std::vector<std::string>{"O1:5"})) << "due on the last day is in, a day later is out";
  // The windowed query leaves this column out of its list but still subtracts it in the
  // open-quantity condition.
  EXPECT_FALSE(xb::session().need("o_polzak").hasField("vyuctovane"));
  auto sent = env.sentWith("o_polozky");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().sql.find("2026"), std::string::npos) << "the window's days are bound";
}

}  // namespace
}  // namespace trav::sqlproctest

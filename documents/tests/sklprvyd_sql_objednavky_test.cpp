// Loading orders into the document form on a firm kept on the
// PostgreSQL-backed stand-in: the weighed quantities of the scale records
// with their crates, the service program's job getting its order header,
// the purchase order and the latest receipt behind a line, and the run
// position as delivery terms of one installation.
#include <gtest/gtest.h>

#include "documents/sklprvyd.h"
#include "documents/tests/documents_sql_support.h"
#include "documents/tests/documents_test_support.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "stock/tests/server_stock.h"
#include "xbase/data/session.h"
#include "xbase/odbc/testing/firm_table.h"
#include "xbase/ui/program.h"

namespace {

using namespace trav;
using xb::Value;
using Spec = xb::dbc::FieldSpec;

// Seeds the firm before a form exists: the server tables, then three items whose names sort in the
// reverse of their codes (A1 Syr, B2 Maslo, C3 Jogurt). A sort by name therefore cannot be
// mistaken for one by code. The tests add their own orders, lines and extra tables on top.
struct OrderSqlFirm : sqltest::SqlEnvPg {
  OrderSqlFirm() {
    doctest::startSqlFirm(*this);
    if (!fixture) fixture = open();
    stocktest::serverStockTables(fixture, {"001", "002"}, {"skl_dokl", "skl_poh", "druh_skl", "sklad"});
    // An issue form stores a reservation row for its first line as soon as it is shown, so this
    // table has to exist before issueForm runs.
    run("CREATE TABLE _skvrez (id_skv varchar(40), datcas datetime, username varchar(20), idr_skv int)");
    run(xb::odbc::testing::firmTable(
        "o_dokl", {Spec{"id_obj", 'C', 14}, Spec{"obj_cislo", 'C', 10}, Spec{"doklad", 'C', 10}, Spec{"datum", 'D'},
                   Spec{"pr_vyd", 'C', 1}, Spec{"partner", 'C', 4}, Spec{"zakazka", 'C', 10},
                   Spec{"inykluc", 'C', 20}, Spec{"dod_podm", 'C', 20}, Spec{"id_rozvpor", 'N', 5, 0}}));
    run(xb::odbc::testing::firmTable(
        "o_polozky", {Spec{"id_obj", 'C', 14}, Spec{"skl_cislo", 'C', 6}, Spec{"mnozstvo", 'N', 12, 3},
                      Spec{"cena", 'N', 12, 3}, Spec{"kluc", 'C', 20}, Spec{"nedoda", 'L'},
                      Spec{"obj_mnoz", 'N', 12, 3}, Spec{"obj_dokl", 'C', 10}, Spec{"fa_garant", 'C', 14},
                      Spec{"vaha_br", 'N', 8, 3}}));
    run("INSERT INTO druh_skl (skl_cislo, druh, mer_jed, kluc, stav, stav001) VALUES ('A1', 'Syr', 'kg', 1, 50, 50)");
    run("INSERT INTO druh_skl (skl_cislo, druh, mer_jed, kluc, stav, stav001) VALUES ('B2', 'Maslo', 'kg', 1, 50, 50)");
    run("INSERT INTO druh_skl (skl_cislo, druh, mer_jed, kluc, stav, stav001) VALUES ('C3', 'Jogurt', 'ks', 0, 50, 50)");
  }
  // The two optional strings continue the column list and the value list, so each must start with
  // a comma and both must name the same number of fields. For example, ", dod_podm, id_rozvpor"
  // goes with ", 'pri dodaní', 7". The id doubles as the order number.
  void order(const std::string& id, const std::string& extra = "", const std::string& values = "") {
    run("INSERT INTO o_dokl (id_obj, obj_cislo, datum, pr_vyd, partner" + extra + ") VALUES ('" + id + "', '" + id +
        "', '2026-03-01', 'V', '0003'" + values + ")");
  }
  // The price is fixed at 10. A purchase order number also sets obj_mnoz to 1; without one the
  // line gets 0 and an empty obj_dokl.
  void line(const std::string& id, const std::string& item, double q, bool nedoda = false,
            const std::string& poNumber = "") {
    run("INSERT INTO o_polozky (id_obj, skl_cislo, mnozstvo, cena, nedoda, obj_mnoz, obj_dokl) VALUES ('" + id +
        "', '" + item + "', " + std::to_string(q) + ", 10, " + (nedoda ? "1" : "0") + ", " +
        (poNumber.empty() ? "0" : "1") + ", '" + poNumber + "')");
  }
  std::vector<std::string> column(const std::string& sql) { return doctest::column(*this, sql); }
  void setting(const char* name, const Value& v) { xb::vars().declarePublic(name).value = v; }
  // The kind of document and its settings section are set before Show, the warehouse after it.
  // Show is checked with EXPECT because the fatal ASSERT form cannot be used in a function that
  // returns a value.
  std::shared_ptr<sklprvyd> issueForm() {
    auto form = std::make_shared<sklprvyd>();
    form->prvyd = "V";
    form->csekciaini = "vydaj";
    EXPECT_TRUE(form->Show());
    form->Vskladu.Value = Value::character("001");
    return form;
  }
};

using doctest::num;
// Returns a copy of the rows, so a result taken before another load does not change with it; tests
// must call this again after every natiahniobj.
std::vector<xb::Row> lines(ui::Form& f) { return doctest::Lines(f).rows; }
std::string text(const xb::Row& r, const char* f) { return doctest::cell(r, f); }

TEST(OrderSqlLoad, ScaleRecordsGiveTheWeighedQuantitiesKeysAndTheCrateLine) {
  OrderSqlFirm f;
  f.run(xb::odbc::testing::firmTable(
      "a_vahavydaj", {Spec{"id_obj", 'C', 14}, Spec{"skl_cislo", 'C', 6}, Spec{"kluc", 'C', 20},
                      Spec{"vaha_netto", 'N', 10, 3}, Spec{"vaha_brutto", 'N', 10, 3}, Spec{"pocet_ks", 'N', 6, 0},
                      Spec{"id_prepr", 'N', 8, 0}, Spec{"pr_vyd", 'C', 1}}));
  f.order("O1");
  f.line("O1", "A1", 10);
  f.line("O1", "B2", 3, true);  // not delivered
  f.line("O1", "C3", 2);        // not weighed
  // Adds one scale record. The order defaults to O1, and the crate records pass an empty one,
  // which leaves the crate number as their only link to a weighing.
  auto scale = [&](const char* item, const char* key, double net, double gross, double pieces, int crate,
                   const char* dir, const char* order = "O1") {
    f.run(std::string("INSERT INTO a_vahavydaj (id_obj, skl_cislo, kluc, vaha_netto, vaha_brutto, pocet_ks, id_prepr, "
                      "pr_vyd) VALUES ('") +
          order + "', '" + item + "', '" + key + "', " + std::to_string(net) + ", " + std::to_string(gross) + ", " +
          std::to_string(pieces) + ", " + std::to_string(crate) + ", '" + dir + "')");
  };
  // A1 has two records that must be added up: 3 from the net weight of this one plus 1 piece from
  // the next gives the quantity 4, and the gross weights 2.75 + 1.6 give 4.35.
  scale("A1", "POCIATOK", 3, 2.75, 0, 11, "V");
  scale("A1", "POCIATOK", 0, 1.6, 1, 12, "V");  // counted in pieces only
  // B2 was weighed although its order line is marked as not delivered. The mark has to win: the
  // line is expected with quantity 0, gross weight 0 and no key.
  scale("B2", "L7", 1, 1.1, 0, 13, "V");
  // Three crates of the order's weighings (one of another order's is left out).
  scale("", "", 0, 2, 0, 11, "R", "");
  // Crates 11, 12 and 13 appear in the weighings of O1 and 99 does not, so the crate line should
  // come to 3 pieces and 3 x 2 = 6 gross; counting 99 as well would give 4 and 15.
  scale("", "", 0, 2, 0, 12, "R", "");
  scale("", "", 0, 2, 0, 13, "R", "");
  scale("", "", 0, 9, 0, 99, "R", "");
  auto form = f.issueForm();
  f.setting("s_rozva", Value::number(2));
  form->lobjnulmn = true;  // keep the line that loads nothing
  form->natiahniobj("O1", Value::logical(true));
  auto l = lines(*form);
  // Three ordered lines plus one crate line that the loader adds itself, since the order has none
  // yet.
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(text(l[0], "sklcis"), "A1");
  EXPECT_NEAR(num(l[0], "mnozstvo"), 4.0, 1e-9);
  EXPECT_NEAR(num(l[0], "vaha_br"), 4.35, 1e-9);
  EXPECT_EQ(text(l[0], "kluc"), "Vo6/652566");
  EXPECT_EQ(num(l[0], "objednane"), 10);  // the ordered quantity is kept
  EXPECT_EQ(text(l[1], "sklcis"), "B2");
  EXPECT_EQ(num(l[1], "mnozstvo"), 0);
  EXPECT_EQ(text(l[1], "kluc"), "");
  EXPECT_EQ(num(l[1], "vaha_br"), 0);
  // C3 has no scale record, so it keeps the ordered quantity of 2 instead of dropping to zero.
  EXPECT_EQ(num(l[2], "mnozstvo"), 2);
  EXPECT_EQ(text(l[3], "sklcis"), "32577");
  EXPECT_EQ(num(l[3], "mnozstvo"), 3);
  EXPECT_EQ(num(l[3], "vaha_br"), 6);
  // The scale rows are selected by the order's key as a parameter.
  size_t selects = 0;
  // Statements that merely contain the text but do not begin with select are skipped. A quoted
  // 'O1' in a select would mean the key was pasted into the statement.
  for (const auto& s : f.sentWith("from a_vahavydaj"))
    if (xb::lower(s.sql).rfind("select", 0) == 0) {
      ++selects;
      EXPECT_EQ(s.sql.find("'O1'"), std::string::npos) << s.sql;
    }
  EXPECT_GE(selects, 2u);

  // An order with its crate line takes the crates there; an order form
  // takes no scale records.
  f.line("O1", "32577", 1);
  form->natiahniobj("O1", Value::logical(true));
  l = lines(*form);
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(num(l[3], "mnozstvo"), 3);
  EXPECT_EQ(num(l[3], "vaha_br"), 6);
  // With lobjed set the ordered figures come through untouched: 10 for A1 instead of the weighed
  // 4, and 1 crate instead of 3.
  form->lobjed = true;
  form->natiahniobj("O1");
  l = lines(*form);
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(num(l[0], "mnozstvo"), 10);
  EXPECT_EQ(num(l[3], "mnozstvo"), 1);
  form->Release();
}

TEST(OrderSqlLoad, TheServiceProgramsJobGetsItsOrderHeaderSavedAtOnce) {
  OrderSqlFirm f;
  auto form = f.issueForm();
  {
    // The job cursor has to be created in the form's own data session, because the loader looks
    // for it there. The scope ends before the load, so the test's session is current again.
    ui::FormSession in(form.get());
    xb::Cursor& z = xb::session().createCursor(
        "zakazka", {xb::dbf::field("zakazka", 'C', 10), xb::dbf::field("datum", 'D', 8),
                    xb::dbf::field("partner", 'C', 4), xb::dbf::field("vyr_cislo", 'C', 20)});
    xb::Row r;
    r.set("zakazka", Value::character("J5")).set("datum", Value::date(xb::julianFromYmd(2026, 3, 9)));
    r.set("partner", Value::character("0042")).set("vyr_cislo", Value::character("SN-77"));
    z.appendRow(r);
  }
  // Outside the service program nothing is written.
  form->natiahniobj("J5", Value::logical(true));
  EXPECT_TRUE(f.column("SELECT id_obj FROM o_dokl").empty());
  // The program name is shared by the whole process, so it is put back straight after the load,
  // before any check, and later tests do not run as the service program.
  const std::string was = xb::programName();
  xb::setProgramName("SERVIS");
  form->natiahniobj("J5", Value::logical(true));
  xb::setProgramName(was);
  // The header is read from the server although the form was never saved, so the load itself must
  // have written it. The job number becomes the order's key and the serial number goes to inykluc.
  EXPECT_EQ(f.column("SELECT rtrim(id_obj) FROM o_dokl"), (std::vector<std::string>{"J5"}));
  EXPECT_EQ(f.column("SELECT rtrim(inykluc) FROM o_dokl"), (std::vector<std::string>{"SN-77"}));
  EXPECT_EQ(xb::alltrim(form->fa->partner), "0042");
  EXPECT_EQ(xb::alltrim(form->fa->inykluc), "SN-77");
  form->Release();
}

TEST(OrderSqlLoad, ALineTakesItsPurchaseOrdersReceiptOrTheLatestReceiptOfAJobIssue) {
  OrderSqlFirm f;
  f.run(xb::odbc::testing::firmTable(
      "objvyst", {Spec{"obj_cislo", 'C', 10}, Spec{"skl_cislo", 'C', 6}, Spec{"real_dokl", 'C', 10},
                  Spec{"real_datum", 'D'}, Spec{"real_mnoz", 'N', 12, 3}, Spec{"potv_datum", 'D'}}));
  // The two dates differ on purpose: the line must show the receipt date of 4 March, not the
  // confirmed date of 3 March.
  f.run("INSERT INTO objvyst (obj_cislo, skl_cislo, real_dokl, real_datum, real_mnoz, potv_datum) VALUES "
        "('PO9', 'A1', 'P55', '2026-03-04', 2, '2026-03-03')");
  stocktest::serverDocument(f.fixture, {"P55_k", "P55", "P", "01", "001", "2026-03-04", "", "", {{"A1", "P", 2, "", "001"}}});
  // Two receipts of C3; the later one still has units not used on jobs.
  stocktest::serverDocument(f.fixture, {"P60_k", "P60", "P", "01", "001", "2026-03-05", "", "", {{"C3", "P", 4, "", "001"}}});
  stocktest::serverDocument(f.fixture, {"P61_k", "P61", "P", "01", "001", "2026-03-06", "", "", {{"C3", "P", 5, "", "001"}}});
  stocktest::serverDocument(f.fixture, {"P62_k", "P62", "P", "01", "001", "2026-03-07", "", "", {{"C3", "P", 3, "", "001"}}});
  // Each receipt gets an invoice number built from its own number, so fa_garant shows which
  // receipt a line really took.
  for (const char* no : {"P55", "P60", "P61", "P62"})
    f.run(std::string("UPDATE skl_dokl SET faktura = 'F-") + no + "' WHERE dod_list = '" + no + "'");
  // P62 is the newest receipt of C3, but this takes it out of the choice. Of the two left, P61 of
  // 6 March comes after P60 of 5 March, so C3 should get P61 with its 5 units.
  f.run("UPDATE skl_poh SET id_akcia = 3 WHERE id_dl = 'P62_k'");  // used up
  f.order("O2");
  // A1 reaches its receipt through the purchase order, while C3 has no purchase order and depends
  // on the search for the latest receipt.
  f.line("O2", "A1", 2, false, "PO9");
  f.line("O2", "C3", 1);
  auto form = f.issueForm();
  form->lobjnulmn = true;
  // The test adds the target warehouse field to the form itself, and it must be filled before the
  // load that reads it.
  auto& target = form->add<ui::txttextbox>("Vcskladu");
  target.Value = Value::character("XXX");
  form->natiahniobj("O2", Value::logical(true));
  auto l = lines(*form);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(text(l[0], "prijemka"), "P55");
  EXPECT_EQ(num(l[0], "prijate"), 2);
  EXPECT_EQ(l[0].find("prijdatum")->julian(), xb::julianFromYmd(2026, 3, 4));
  EXPECT_EQ(text(l[0], "fa_garant"), "F-P55");
  EXPECT_EQ(text(l[1], "prijemka"), "P61");
  EXPECT_EQ(text(l[1], "fa_garant"), "F-P61");
  EXPECT_EQ(num(l[1], "prijate"), 5);
  // The line must point at the exact movement row of P61, so the expected id is read back from the
  // server. The helper returns text, hence the conversion.
  EXPECT_EQ(num(l[1], "id_ma"), std::stod(f.column("SELECT id_riadok FROM skl_poh WHERE id_dl = 'P61_k'").at(0)));
  // Without the job warehouse as target no receipt is looked for.
  target.Value = Value::character("002");
  form->natiahniobj("O2", Value::logical(true));
  l = lines(*form);
  EXPECT_EQ(text(l[1], "prijemka"), "");
  EXPECT_EQ(text(l[0], "prijemka"), "P55");
  form->Release();
}

TEST(OrderSqlLoad, OneInstallationTakesTheRunPositionAsDeliveryTermsAndSortsTheLinesByGroupAndName) {
  OrderSqlFirm f;
  // Group A holds C3 and B2, group B holds A1. Sorting by group and then name gives Jogurt, Maslo,
  // Syr, that is C3, B2, A1, which differs from the order of entry A1, C3, B2.
  f.run("UPDATE druh_skl SET skupina = 'B' WHERE skl_cislo = 'A1'");
  f.run("UPDATE druh_skl SET skupina = 'A' WHERE skl_cislo <> 'A1'");
  f.order("O3", ", dod_podm, id_rozvpor", ", 'pri dodaní', 7");
  f.line("O3", "A1", 1);
  f.line("O3", "C3", 1);
  f.line("O3", "B2", 1);
  struct Case {
    const char* regfir;
    const char* terms;
    std::vector<std::string> items;
    std::vector<double> numbers;
  };
  // The run position 7 is expected padded to three characters. The line numbers keep the order of
  // entry even when the lines are sorted, so C3, entered second, comes first with number 2.
  for (const Case& k : {Case{"PELORN s.r.o.", "  7", {"C3", "B2", "A1"}, {2, 3, 1}},
                        Case{"INA a.s.", "pri dodaní", {"A1", "C3", "B2"}, {1, 2, 3}}}) {
    // The firm's name is set before the form is created, and each case gets a new form, so nothing
    // loaded under one name carries over to the other.
    f.setting("e_regfir", Value::character(k.regfir));
    auto form = f.issueForm();
    form->natiahniobj("O3", Value::logical(true));
    EXPECT_EQ(form->fa->dod_podm, k.terms) << k.regfir;
    std::vector<std::string> items;
    std::vector<double> numbers;
    for (const auto& r : lines(*form)) {
      items.push_back(text(r, "sklcis"));
      numbers.push_back(num(r, "por_c"));
    }
    EXPECT_EQ(items, k.items) << k.regfir;
    EXPECT_EQ(numbers, k.numbers) << k.regfir;
    form->Release();
  }
}

}  // namespace

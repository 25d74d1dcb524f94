// Loading into the document form on a firm kept on the PostgreSQL-backed
// stand-in: a posted transfer through the line query (issue rows only, the
// stock of the target warehouse, one reservation row per loaded line), and
// a delivery run summed per item with its stock check.
#include <gtest/gtest.h>

#include "documents/sklprvyd.h"
#include "documents/tests/documents_sql_support.h"
#include "documents/tests/documents_test_support.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "stock/tests/server_stock.h"
#include "xbase/data/session.h"
#include "xbase/odbc/testing/firm_table.h"
#include "ui/model/registry.h"

namespace {

using namespace trav;
using xb::Value;
using Spec = xb::dbc::FieldSpec;

// The firm the tests load from. Card A1 is kept in pieces and B2 in kilograms, and each has its
// stock split by warehouse in stav001 and stav002. Both hold 4 in "001", while "002" holds 5 and
// 7, so an expected value shows which warehouse column and which card it was read from. Changing
// these quantities changes the results of the transfer and the delivery run tests.
struct LoadSqlFirm : sqltest::SqlEnvPg {
  LoadSqlFirm() {
    doctest::startSqlFirm(*this);
    // Opened only if startSqlFirm has left nothing here; the stock tables below are created
    // through it, so this has to come first.
    if (!fixture) fixture = open();
    stocktest::serverStockTables(fixture, {"001", "002"}, {"skl_dokl", "skl_poh", "druh_skl", "sklad"});
    // The reservation rows of form lines: id_skv ties a row to one form, which is how the transfer
    // test counts its own.
    run("CREATE TABLE _skvrez (id_skv varchar(40), datcas datetime, username varchar(20), idr_skv int)");
    run("INSERT INTO druh_skl (skl_cislo, druh, mer_jed, stav, stav001, stav002) VALUES ('A1', 'Karta A1', 'ks', 9, 4, 5)");
    run("INSERT INTO druh_skl (skl_cislo, druh, mer_jed, stav, stav001, stav002) VALUES ('B2', 'Karta B2', 'kg', 9, 4, 7)");
  }
  std::vector<std::string> column(const std::string& sql) { return doctest::column(*this, sql); }
};

using doctest::num;
// Reads the form's lines as they stand at the call. A result taken earlier does not follow the
// form, so the tests call this again after each change.
std::vector<xb::Row> lines(ui::Form& f) { return doctest::Lines(f).rows; }
std::string text(const xb::Row& r, const char* f) { return doctest::cell(r, f); }

TEST(DocumentSqlLoad, ATransferLoadsItsIssueRowsWithTheTargetStockAndOneReservationRowPerLine) {
  LoadSqlFirm f;
  // A transfer is stored as two rows per item, an issue from "001" and a receipt into "002". The
  // four rows must therefore load as two lines; taking the receipts too would double the document.
  stocktest::serverDocument(f.fixture, {"R5_k1", "R5", "R", "09", "001", "2026-03-02", "", "",
                                        {{"A1", "V", 2, "", "001", 10}, {"A1", "P", 2, "", "002", 10},
                                         {"B2", "V", 3, "", "001", 10}, {"B2", "P", 3, "", "002", 10}}});
  // The target warehouse of the transfer, whose stock the loaded lines have to show. No WHERE is
  // needed, as this is the one document stored.
  f.run("UPDATE skl_dokl SET csklad = '002'");
  // A price of 10 with 20 percent tax gives the 12 expected in stcenadph below.
  f.run("UPDATE skl_poh SET pr_cena = 10, dan = 20");
  auto form = std::make_shared<sklprvyd>(Value::character("R5_k1"));
  // The direction and the section are set before Show(), because the lines are already loaded when
  // it returns.
  form->prvyd = "R";
  form->csekciaini = "vydaj";
  ASSERT_TRUE(form->Show());
  auto l = lines(*form);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(text(l[0], "sklcis"), "A1");
  // 5 and 7 are stav002 of the two cards. Stock read from the issuing warehouse would give 4 on
  // both lines.
  EXPECT_EQ(num(l[0], "stav"), 5);
  EXPECT_EQ(num(l[1], "stav"), 7);
  EXPECT_EQ(num(l[1], "vaha"), 1);  // a unit in kilograms
  EXPECT_NEAR(num(l[0], "stcenadph"), 12, 1e-9);
  EXPECT_EQ(xb::alltrim(form->fa->csklad), "002");
  // The statements carry the key as a parameter.
  ASSERT_FALSE(f.sentWith("from skl_poh").empty());
  // The key may not appear in the text of any of these statements. The assertion before the loop
  // makes sure there is at least one to look at.
  for (const auto& s : f.sentWith("from skl_poh")) EXPECT_EQ(s.sql.find("R5_k1"), std::string::npos) << s.sql;
  // One reservation row per loaded line (the empty line's went with it).
  EXPECT_EQ(f.column("SELECT idr_skv FROM _skvrez WHERE id_skv = '" + form->id_skv + "' ORDER BY idr_skv").size(), 2u);
  form->Release();
}

// Orders O1 and O2 belong to run 77 and O3 to run 78. The run is loaded twice into the same form,
// first without and then with the stock check, so the second call also shows what happens to lines
// that are already there.
TEST(DocumentSqlLoad, ADeliveryRunSumsItsOrdersPerItemAndItsStockCheckLeavesOutWhatIsShort) {
  LoadSqlFirm f;
  f.run(xb::odbc::testing::firmTable("o_dokl", {Spec{"id_obj", 'C', 14}, Spec{"obj_cislo", 'C', 10},
                                                Spec{"datum", 'D'}, Spec{"pr_vyd", 'C', 1},
                                                Spec{"id_rozvoz", 'C', 10}}));
  f.run(xb::odbc::testing::firmTable("o_polozky", {Spec{"id_obj", 'C', 14}, Spec{"skl_cislo", 'C', 6},
                                                   Spec{"mnozstvo", 'N', 12, 3}, Spec{"cena", 'N', 12, 3}}));
  f.run("INSERT INTO o_dokl (id_obj, obj_cislo, datum, pr_vyd, id_rozvoz) VALUES ('O1', 'O1', '2026-03-01', 'V', '77')");
  f.run("INSERT INTO o_dokl (id_obj, obj_cislo, datum, pr_vyd, id_rozvoz) VALUES ('O2', 'O2', '2026-03-02', 'V', '77')");
  f.run("INSERT INTO o_dokl (id_obj, obj_cislo, datum, pr_vyd, id_rozvoz) VALUES ('O3', 'O3', '2026-03-02', 'V', '78')");
  f.run("INSERT INTO o_polozky (id_obj, skl_cislo, mnozstvo, cena) VALUES ('O1', 'B2', 2, 8)");
  // The same item as in O1 but from an order dated a day later, so its price 9 is the one expected
  // on the summed line, not 8.
  f.run("INSERT INTO o_polozky (id_obj, skl_cislo, mnozstvo, cena) VALUES ('O2', 'B2', 3, 9)");
  f.run("INSERT INTO o_polozky (id_obj, skl_cislo, mnozstvo, cena) VALUES ('O2', 'A1', 5, 9)");
  // An order of another run. If it were taken in, A1 would come to 55 instead of 5.
  f.run("INSERT INTO o_polozky (id_obj, skl_cislo, mnozstvo, cena) VALUES ('O3', 'A1', 50, 9)");
  auto form = std::make_shared<sklprvyd>();
  form->prvyd = "V";
  form->csekciaini = "vydaj";
  ASSERT_TRUE(form->Show());
  // The stock check depends on this warehouse: in "001" there are 4 of each card.
  form->fa->sklad = "001";
  // Unchecked: 5 of A1 and 2 + 3 of B2 at its latest price.
  form->natiahnirozvoz("77");
  auto l = lines(*form);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(text(l[0], "sklcis"), "A1");
  EXPECT_EQ(num(l[0], "mnozstvo"), 5);
  EXPECT_EQ(num(l[1], "mnozstvo"), 5);
  EXPECT_EQ(num(l[1], "cena"), 9);
  EXPECT_EQ(num(l[1], "por_c"), 0);
  // Checked, 4 of each in "001": neither loads, each with its message.
  const size_t before = f.shown->shown.size();
  // Both sums are 5 against a stock of 4, so both items are left out whole, not cut down to 4. The
  // empty list also shows that the lines of the first load do not stay.
  form->natiahnirozvoz("77", true);
  EXPECT_TRUE(lines(*form).empty());
  std::vector<std::string> boxes;
  for (size_t i = before; i < f.shown->shown.size(); ++i)
    if (f.shown->shown[i].kind == "MESSAGEBOX") boxes.push_back(f.shown->shown[i].text);
  EXPECT_EQ(boxes, (std::vector<std::string>{
                       "Nedostatočné množstvo v sklade, položka A1 nebude vyskladnená\r(Karta A1 )",
                       "Nedostatočné množstvo v sklade, položka B2 nebude vyskladnená\r(Karta B2 )"}));
  form->Release();
}

TEST(DocumentSqlLoad, TrackAndTraceCodesOfTheDocumentGiveItsPackLinesTheirQuantityAndKey) {
  LoadSqlFirm f;
  // Track and Trace is switched on by this public variable, set before the form is created.
  xb::vars().declarePublic("e_tat").value = Value::logical(true);
  f.run("ALTER TABLE druh_skl ADD typprace varchar(1)");
  // The type T makes A1 a Track-and-Trace card; B2 stays without a type, so its code has to be
  // ignored.
  f.run("UPDATE druh_skl SET typprace = 'T' WHERE skl_cislo = 'A1'");
  f.run(xb::odbc::testing::firmTable("skl_poh_ttt", {Spec{"id_dl", 'C', 14}, Spec{"skl_cislo", 'C', 6},
                                                     Spec{"tat", 'C', 40}, Spec{"ean", 'C', 14},
                                                     Spec{"koefmn", 'N', 4, 0}}));
  stocktest::serverDocument(f.fixture, {"V7_k", "V7", "V", "51", "001", "2026-03-02", "", "",
                                        {{"A1", "V", 40, "", "001", 10}, {"B2", "V", 3, "", "001", 10}}});
  // A1 has two codes of 10 and one of 20, which makes 40, the quantity of its line, and the key "2
  // x 10 + 1 x 20". T-4 belongs to a card without the type and T-5 to another document.
  for (const char* row : {"('V7_k', 'A1', 'T-1', '111', 10)", "('V7_k', 'A1', 'T-2', '111', 10)",
                          "('V7_k', 'A1', 'T-3', '222', 20)", "('V7_k', 'B2', 'T-4', '333', 5)",
                          "('V8_k', 'A1', 'T-5', '111', 10)"})
    f.run(std::string("INSERT INTO skl_poh_ttt (id_dl, skl_cislo, tat, ean, koefmn) VALUES ") + row);
  auto form = std::make_shared<sklprvyd>(Value::character("V7_k"));
  form->prvyd = "V";
  form->csekciaini = "vydaj";
  ASSERT_TRUE(form->Show());
  auto l = lines(*form);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(num(l[0], "mnozstvo"), 40);
  EXPECT_EQ(text(l[0], "kluc"), "2 x 10 + 1 x 20");
  EXPECT_EQ(num(l[1], "mnozstvo"), 3);  // no Track-and-Trace card: its code is not taken
  EXPECT_EQ(text(l[1], "kluc"), "");
  {
    // Makes the form's data session the current one until the end of the block; skv_tat is looked
    // up in that session.
    ui::FormSession in(form.get());
    std::vector<std::string> codes;
    xb::Cursor& t = xb::session().need("skv_tat");
    // Each code is paired with the card name, which is not in skl_poh_ttt and so has to come from
    // the card.
    for (t.goTop(); !t.eof(); t.skip())
      codes.push_back(xb::alltrim(t.get("tat").str()) + "/" + xb::alltrim(t.get("druh").str()));
    EXPECT_EQ(codes, (std::vector<std::string>{"T-1/Karta A1", "T-2/Karta A1", "T-3/Karta A1"}));
  }
  for (const auto& s : f.sentWith("from skl_poh_ttt")) EXPECT_EQ(s.sql.find("V7_k"), std::string::npos) << s.sql;
  form->Release();
}

// The document's partner is 0007. The same document is opened twice, first with an order type held
// by partner 0099 and then by 0007, so the order type's partner alone decides whether
// _aktfaktprint is built.
TEST(DocumentSqlLoad, AWebShopOrdersBuyerDataIsBuiltOnlyWhenThePartnerHasAnOrderType) {
  LoadSqlFirm f;
  f.run(xb::odbc::testing::firmTable("o_dokl", {Spec{"id_obj", 'C', 14}, Spec{"obj_cislo", 'C', 10},
                                                Spec{"obj_orig", 'C', 14}, Spec{"obj_datum", 'D'}}));
  f.run(xb::odbc::testing::firmTable(
      "o_dokl_dudaje", {Spec{"id_obj", 'C', 14}, Spec{"nazov", 'C', 40}, Spec{"po_nazov", 'C', 40},
                        Spec{"psc", 'C', 6}, Spec{"cenasdph", 'N', 12, 2}, Spec{"datvyst", 'D'},
                        Spec{"neznamy", 'C', 5}}));
  f.run(xb::odbc::testing::firmTable("o_typy", {Spec{"id_objtyp", 'C', 3}, Spec{"partner", 'C', 4}}));
  f.run("INSERT INTO o_dokl (id_obj, obj_cislo, obj_orig, obj_datum) VALUES ('OBJ1_k', 'OBJ1', 'W-991', '2026-02-27')");
  // The column neznamy is filled on purpose: it has no counterpart in _aktfaktprint and must be
  // dropped, not added as an extra column.
  f.run("INSERT INTO o_dokl_dudaje (id_obj, nazov, po_nazov, psc, cenasdph, datvyst, neznamy) VALUES "
        "('OBJ1_k', 'Jana Malá', 'Sklad Juh', '82105', 36.5, '2026-02-28', 'x')");
  stocktest::serverDocument(f.fixture, {"V9_k", "V9", "V", "51", "001", "2026-03-02", "0007", "",
                                        {{"A1", "V", 1, "", "001", 10}}});
  // Links the document to the order by its number OBJ1, through which the original number W-991
  // and its date are found.
  f.run("UPDATE skl_dokl SET obj_cislo = 'OBJ1'");
  for (const char* partner : {"0099", "0007"}) {
    // Leaves a single order type per pass, so the one of the previous pass cannot count.
    f.run(std::string("DELETE FROM o_typy"));
    f.run(std::string("INSERT INTO o_typy (id_objtyp, partner) VALUES ('E1', '") + partner + "')");
    auto form = std::make_shared<sklprvyd>(Value::character("V9_k"));
    form->prvyd = "V";
    form->csekciaini = "vydaj";
    ASSERT_TRUE(form->Show());
    // The order's own number and date are filled in on both passes, whether or not the partner has
    // an order type.
    EXPECT_EQ(xb::alltrim(form->fa->obj_orig), "W-991");
    EXPECT_EQ(form->fa->obj_ordatum.julian(), xb::julianFromYmd(2026, 2, 27));
    const bool shop = std::string(partner) == "0007";
    EXPECT_EQ(form->leshop, shop) << partner;
    ui::FormSession in(form.get());
    auto& s = xb::session();
    if (!shop) {
      EXPECT_FALSE(s.used("_aktfaktprint"));
    } else {
      xb::Cursor& a = s.need("_aktfaktprint");
      ASSERT_EQ(a.reccount(), 1u);
      a.goTop();
      // The number and order of the columns are fixed: 43, with indexes 0 to 42, whichever buyer
      // columns the firm's table has.
      EXPECT_EQ(a.fieldCount(), 43);
      EXPECT_EQ(xb::lower(a.fields()[0].name), "por_c");
      EXPECT_EQ(xb::lower(a.fields()[19].name), "po_nazov");  // after the left column of the table
      EXPECT_EQ(xb::lower(a.fields()[42].name), "ident_r2");
      EXPECT_EQ(a.get("por_c").toDouble(), 1);
      EXPECT_EQ(xb::alltrim(a.get("nazov").str()), "Jana Malá");
      EXPECT_EQ(xb::alltrim(a.get("po_nazov").str()), "Sklad Juh");
      EXPECT_EQ(xb::alltrim(a.get("psc").str()), "82105");
      EXPECT_NEAR(a.get("cenasdph").toDouble(), 36.5, 1e-9);
      EXPECT_EQ(a.get("datvyst").julian(), xb::julianFromYmd(2026, 2, 28));
      EXPECT_EQ(xb::alltrim(a.get("mesto").str()), "");  // not among the buyer data
      EXPECT_FALSE(a.hasField("neznamy"));
    }
    form->Release();
  }
}

// Covers kluc_kontrola() in both directions. A receipt line of a size card is checked against
// druh_skl_ean, an issue line against s_stavkluc for the chosen warehouse. A known key is accepted
// as it is, an unknown one opens the picker s_kluce over the valid keys.
TEST(DocumentSqlKeys, ASizeCardsKeyTakesItsEanRowAndAnIssueKeyIsCheckedAgainstTheWarehousesStockPerKey) {
  LoadSqlFirm f;
  f.run(xb::odbc::testing::firmTable("druh_skl_ean", {Spec{"skl_cislo", 'C', 6}, Spec{"sizecolor", 'C', 10},
                                                      Spec{"ean", 'C', 16}, Spec{"popis", 'C', 40}}));
  f.run("INSERT INTO druh_skl_ean (skl_cislo, sizecolor, ean, popis) VALUES ('A1', 'M-RED', '8580001', 'M červená')");
  f.run("INSERT INTO druh_skl_ean (skl_cislo, sizecolor, ean, popis) VALUES ('A1', 'L-RED', '8580002', 'L červená')");
  f.run(xb::odbc::testing::firmTable("s_stavkluc", {Spec{"skl_cislo", 'C', 6}, Spec{"sklad", 'C', 3},
                                                    Spec{"kluc", 'C', 20}, Spec{"mnozstvo", 'N', 12, 3}}));
  // K1 is held in two rows of 2 and 1, so it must be offered once with a stock of 3. K2 is held
  // only in "002".
  f.run("INSERT INTO s_stavkluc (skl_cislo, sklad, kluc, mnozstvo) VALUES ('B2', '001', 'K1', 2)");
  f.run("INSERT INTO s_stavkluc (skl_cislo, sklad, kluc, mnozstvo) VALUES ('B2', '001', 'K1', 1)");
  f.run("INSERT INTO s_stavkluc (skl_cislo, sklad, kluc, mnozstvo) VALUES ('B2', '002', 'K2', 5)");
  std::vector<std::vector<std::string>> listed;
  // Replaces the picker with an empty form and notes the keys offered in _kluce at the moment it
  // is created. One entry is added per opening, so the size of `listed` tells how often the picker
  // was opened.
  ui::registerForm("s_kluce", [&](const std::vector<Value>&) {
    std::vector<std::string> keys;
    xb::Cursor& k = xb::session().need("_kluce");
    for (k.goTop(); !k.eof(); k.skip()) keys.push_back(xb::alltrim(k.get("kluc").str()));
    listed.push_back(keys);
    return std::make_shared<ui::Form>();
  });
  // Plays the user: stands on the first key and confirms, or answers false when the list is empty.
  // The cursor position is the choice, so the first key listed is the one expected on the line
  // afterwards.
  ui::setModalLoop([](ui::Form& dlg) {
    xb::Cursor& k = xb::session().need("_kluce");
    k.goTop();
    dlg.retval = Value::logical(!k.eof());
    dlg.Release();
  });
  // Writes values straight into the form's line, as if typed, without running the controls' own
  // checks; the tests call kluc_kontrola() themselves.
  auto put = [](ui::Form& form, const std::vector<std::pair<std::string, Value>>& v) {
    ui::FormSession in(&form);
    xb::Cursor& c = xb::session().need("skv");
    c.goTop();  // the one line
    c.replace(v);
  };
  {
    // A receipt line of a size card: an exact code needs no picker.
    auto form = std::make_shared<sklprvyd>();
    ASSERT_TRUE(form->Show());
    put(*form, {{"sklcis", Value::character("A1")}, {"typprace", Value::character("D")},
                {"kluc", Value::character("L-RED")}, {"mnozstvo", Value::number(1)}});
    EXPECT_TRUE(form->kluc_kontrola());
    EXPECT_TRUE(listed.empty());
    auto l = lines(*form);
    // The matching row gives the line its ean in jkpov and its description in isbn.
    EXPECT_EQ(text(l[0], "jkpov"), "8580002");
    EXPECT_EQ(text(l[0], "isbn"), "L červená");
    // An unknown code opens the picker over the card's codes.
    put(*form, {{"kluc", Value::character("XL")}});
    EXPECT_TRUE(form->kluc_kontrola());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], (std::vector<std::string>{"M-RED", "L-RED"}));
    l = lines(*form);
    // The unknown XL is replaced by the first code offered, and the ean changes with it from
    // 8580002 to 8580001.
    EXPECT_EQ(text(l[0], "kluc"), "M-RED");
    EXPECT_EQ(text(l[0], "jkpov"), "8580001");
    form->Release();
  }
  {
    // An issue: the keys held in the document's warehouse.
    listed.clear();
    auto form = std::make_shared<sklprvyd>();
    form->prvyd = "V";
    form->csekciaini = "vydaj";
    ASSERT_TRUE(form->Show());
    // The warehouse is set on the control itself, before the check that limits the keys to it.
    form->Vskladu.Value = Value::character("001");
    // K2 exists, but only in "002", so for an issue from "001" it counts as unknown and the picker
    // opens with K1 alone.
    put(*form, {{"sklcis", Value::character("B2")}, {"kluc", Value::character("K2")}, {"mnozstvo", Value::number(1)}});
    EXPECT_TRUE(form->kluc_kontrola());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], (std::vector<std::string>{"K1"}));
    auto l = lines(*form);
    EXPECT_EQ(text(l[0], "kluc"), "K1");
    // The stock of the chosen key in this warehouse, 2 + 1, and not the card's stav001 of 4.
    EXPECT_EQ(num(l[0], "stav"), 3);
    for (const auto& s : f.sentWith("from s_stavkluc")) EXPECT_EQ(s.sql.find("'B2'"), std::string::npos) << s.sql;
    form->Release();
  }
  // The modal loop is set for the whole program, so it is cleared here to keep later tests from
  // having their dialogs answered by this one.
  ui::setModalLoop({});
}

}  // namespace

// The line grid's header clicks and queued keys, items typed into the
// lookup cells, the order chooser on F2, and the key column of a credit
// note, on a DBF firm on disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "documents/tests/documents_test_support.h"
#include "ui/model/keys.h"
#include "ui/model/registry.h"
#include "ui/testing/driver.h"
#include "xbase/data/commands.h"
#include "xbase/text/numbers.h"

namespace {

using namespace trav;
using namespace trav::doctest;

std::vector<std::string> shownCodes(sklprvyd& f) {
  std::vector<std::string> out;
  const int col = f.gridColumn("Colsklcis");
  for (int r = 1; r <= f.Grid.rowCount(); ++r) out.push_back(xb::alltrim(f.Grid.cellText(r, col)));
  return out;
}


std::vector<int> queued() {
  std::vector<int> out;
  ui::Key k;
  while (ui::keyboard().take(k)) out.push_back(k.code);
  return out;
}

TEST(DocumentGrid, AHeaderClickOrdersTheLinesAndTheLineNumberHeaderRestoresEntryOrder) {
  DocFirm f;
  for (const char* c : {"B2", "A1", "C3"}) f.card(c, "001", 10);
  auto form = openForm("V");
  fillLine(*form, "B2", 1);
  form->pridajzaznam(false);
  fillLine(*form, "C3", 1);
  form->pridajzaznam(false);
  fillLine(*form, "A1", 1);
  {
    ui::FormSession in(form.get());
    xb::session().need("skv").replace("druh", C("Aaa"));  // names order otherwise
  }
  EXPECT_EQ(shownCodes(*form), (std::vector<std::string>{"B2", "C3", "A1"}));
  ui::testing::Driver d(*form);
  struct Case {
    const char* header;
    std::vector<std::string> codes;
    const char* marked;
  };
  for (const Case& c : {Case{"Colsklcis", {"A1", "B2", "C3"}, "Colsklcis"},
                        Case{"Coldruh", {"A1", "B2", "C3"}, "Coldruh"},
                        Case{"Colpc", {"B2", "C3", "A1"}, ""}}) {
    EXPECT_TRUE(d.clickHeader("Grid", std::to_string(form->gridColumn(c.header))));
    EXPECT_EQ(shownCodes(*form), c.codes) << c.header;
    EXPECT_EQ(form->ctriedenie, c.marked) << c.header;
  }
  // The current line stays current.
  {
    ui::FormSession in(form.get());
    EXPECT_EQ(xb::alltrim(xb::session().need("skv").get("sklcis").str()), "A1");
  }
  // A header of a column the layout left out sorts nothing.
  form->triedenie("Colobjcis");
  EXPECT_EQ(form->ctriedenie, "");
  form->Release();
}

TEST(DocumentCells, AnIssueQuantityAppendsALineAndQueuesTheMoveToItsPrice) {
  DocFirm f;
  f.setting("s_vpr", L(false));  // numbers stored as typed
  f.card("A1", "001", 100);
  auto form = openForm("V");
  form->l_nr = true;
  EXPECT_TRUE(type(*form, "Colsklcis", "A1"));
  EXPECT_EQ(cell(Lines(*form)[0], "druh"), "Karta A1");
  ui::keyboard().clearTypeahead();
  // Nothing for a quantity of 0.
  EXPECT_TRUE(type(*form, "Colmnozstvo", "0"));
  EXPECT_EQ(Lines(*form).size(), 1u);
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(type(*form, "Colmnozstvo", "2"));
  EXPECT_EQ(Lines(*form).size(), 2u);
  // The new line's own Down, then the move to its price.
  EXPECT_EQ(queued(), (std::vector<int>{ui::key::Down, ui::key::Down, ui::key::Enter}));
  // A price column that cannot be typed into: only Down, with or without the new line.
  form->lpr_prcena = false;
  form->grid_zmeny();
  form->l_nr = false;
  {
    ui::FormSession in(form.get());
    xb::session().need("skv").goTop();
  }
  EXPECT_TRUE(type(*form, "Colmnozstvo", "3"));
  EXPECT_EQ(Lines(*form).size(), 2u);
  EXPECT_EQ(queued(), (std::vector<int>{ui::key::Down}));
  // A list-price column takes the focus: nothing queued.
  form->czobrpolia += "P";
  form->grid_zmeny();
  EXPECT_TRUE(type(*form, "Colmnozstvo", "4"));
  EXPECT_TRUE(queued().empty());
  // Receipts queue nothing.
  auto receipt = openForm("P");
  EXPECT_TRUE(type(*receipt, "Colsklcis", "A1"));
  ui::keyboard().clearTypeahead();
  receipt->l_nr = true;
  EXPECT_TRUE(type(*receipt, "Colmnozstvo", "2"));
  EXPECT_EQ(Lines(*receipt).size(), 1u);
  EXPECT_TRUE(queued().empty());
  for (auto* fm : {form.get(), receipt.get()}) {
    ui::FormSession in(fm);
    auto& c = xb::session().need("skv");
    for (c.goTop(); !c.eof(); c.skip()) c.replace("mnozstvo", N(0));
  }
  receipt->Release();
  form->Release();
}

// Cards with a unit, a price, an EAN and no VAT, for lines typed in.
void priced(DocFirm& f) {
  f.setting("s_vpr", L(false));  // numbers stored as typed
  f.card("A1", "001", 100);
  f.card("B2", "001", 100);
  xb::SelectGuard keep;
  opendbf(C("druh_skl"), N(1));
  auto& c = xb::session().need("druh_skl");
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    const bool a = xb::alltrim(c.get("skl_cislo").str()) == "A1";
    c.replace({{"mer_jed", C(a ? "ks" : "kg")}, {"p_ci", N(a ? 2.5 : 4)}, {"p_cdi", N(a ? 2.5 : 4)}, {"dan", N(0)}, {"jkpov", C(a ? "8594000000011" : "8594000000028")}});
  }
  xb::session().closeTables();
}

TEST(DocumentCells, ATypedCodeOrEanFillsTheLineFromItsCardAndTheQuantityGivesTheTotal) {
  DocFirm f;
  priced(f);
  auto form = openForm("V");
  ui::testing::Driver d(*form);
  ASSERT_TRUE(d.clickCell("Grid", 1, "Skl. č."));
  d.type("A1");
  d.key("ENTER");
  d.type("3");
  d.key("ENTER");
  double dan = 0;
  {
    Lines l(*form);
    ASSERT_EQ(l.size(), 1u);
    dan = num(l[0], "dan");
    EXPECT_EQ(cell(l[0], "sklcis"), "A1");
    EXPECT_EQ(cell(l[0], "druh"), "Karta A1");
    EXPECT_EQ(cell(l[0], "mer_jed"), "ks");
    EXPECT_EQ(num(l[0], "cena"), 2.5);
    EXPECT_EQ(num(l[0], "mnozstvo"), 3);
  }
  // the amount to pay: three at the card's price, with the line's VAT
  EXPECT_NEAR(form->Display.n_zobraz, xb::roundHalfAway(3 * 2.5 * (1 + dan / 100), 2), 0.005);
  d.type("+");
  ASSERT_EQ(Lines(*form).size(), 2u);
  // Left with the Down arrow, a typed code is not looked up.
  ASSERT_TRUE(d.clickCell("Grid", 2, "Skl. č."));
  d.type("B2");
  d.key("DNARROW");
  EXPECT_EQ(cell(Lines(*form)[1], "sklcis"), "B2");
  EXPECT_EQ(cell(Lines(*form)[1], "druh"), "");
  // The EAN cell finds its card.
  ASSERT_TRUE(d.typeCell("Grid", 2, "EAN", "8594000000028"));
  {
    Lines l(*form);
    EXPECT_EQ(cell(l[1], "sklcis"), "B2");
    EXPECT_EQ(cell(l[1], "druh"), "Karta B2");
    EXPECT_EQ(cell(l[1], "mer_jed"), "kg");
    EXPECT_EQ(num(l[1], "cena"), 4);
  }
  // The same code typed again into a filled line changes nothing.
  ASSERT_TRUE(d.typeCell("Grid", 1, "Skl. č.", "A1"));
  EXPECT_EQ(num(Lines(*form)[0], "mnozstvo"), 3);
  EXPECT_EQ(Lines(*form).size(), 2u);
  {
    ui::FormSession in(form.get());
    auto& c = xb::session().need("skv");
    for (c.goTop(); !c.eof(); c.skip()) c.replace("mnozstvo", N(0));
  }
  form->Release();
}

TEST(DocumentCells, ADoubleClickOnALookupCellOpensTheCard) {
  DocFirm f;
  priced(f);
  std::vector<std::vector<Value>> opened;
  ui::registerForm("s_kartanew", [&](const std::vector<Value>& a) {
    opened.push_back(a);
    return std::make_shared<ui::Form>();
  });
  auto form = openForm("V");
  ui::testing::Driver d(*form);
  ASSERT_TRUE(d.typeCell("Grid", 1, "Skl. č.", "A1"));
  ASSERT_TRUE(d.doubleClickCell("Grid", 1, "Skl. č."));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(xb::alltrim(opened[0].at(1).str()), "A1");
  EXPECT_FALSE(form->Grid.cellEditing());
  // Not on the quantity cell.
  d.doubleClickCell("Grid", 1, "Množstvo");
  EXPECT_EQ(opened.size(), 1u);
  form->Release();
}

// The order chooser: records its arguments, leaves one order current in
// `o_zozvyst` and answers true.
class OrderChooser : public RecordedForm {
 public:
  using RecordedForm::RecordedForm;
  bool Init() override {
    auto& c = xb::session().createCursor("o_zozvyst", {xb::dbf::field("obj_cislo", 'C', 10)});
    xb::Row r;
    r.set("obj_cislo", C("78"));
    c.appendRow(r);
    retval = Value::logical(true);
    return ui::Form::Init();
  }
};

TEST(DocumentHeader, F2InTheOrderNumberOfAReceiptClicksTheOrderChooser) {
  DocFirm f;
  f.setting("o_plnen", L(true));
  auto t = [](const char* n, int w) { return xb::dbf::field(n, 'C', w); };
  xb::createTableWithRows(f.dir.str("o_dokl.dbf"),
                          {t("id_obj", 10), t("obj_cislo", 10), t("pr_vyd", 1), t("partner", 6), t("inykluc", 20),
                           t("zakazka", 10)},
                          {{C("OB2"), C("78"), C("P"), C("P2"), C(""), C("")}});
  OrderChooser::opened.clear();
  ui::registerForm("s_objvyb", [](const std::vector<Value>& a) { return std::make_shared<OrderChooser>(a); });
  ui::setModalLoop([](ui::Form& form) { form.Release(); });
  auto form = openForm("P");
  ASSERT_TRUE(form->Cmdobjvyb.Visible);
  ASSERT_TRUE(form->Txtobj.SetFocus());
  f.shown->answers.push_back(xb::mb::AnswerNo);
  form->pressKey({-1, 0});
  ASSERT_EQ(OrderChooser::opened.size(), 1u);
  EXPECT_EQ(OrderChooser::opened[0], (std::vector<std::string>{"hh", "", ".F."}));
  EXPECT_EQ(xb::alltrim(form->fa->objednavka), "78");
  ASSERT_FALSE(f.boxes().empty());
  EXPECT_EQ(f.boxes().back().text, "Objednávka '78' existuje. Chcete preniesť jej obsah do dokladu ?");
  // Another key in the field opens nothing.
  form->Txtobj.SetFocus();
  form->pressKey({'7', 0});
  EXPECT_EQ(OrderChooser::opened.size(), 1u);
  ui::setModalLoop({});
  form->Release();
}

TEST(DocumentHeader, ACreditNoteKeepsNoKeyColumnFromAWarehouseWithKeys) {
  DocFirm f;
  f.setting("s_ako", N(2));
  xb::session().closeTables();
  std::filesystem::remove(f.dir.str("sklady.cdx"));
  xb::createTableWithRows(f.dir.str("sklady.dbf"),
                          {xb::dbf::field("sklad", 'C', 3), xb::dbf::field("nazov", 'C', 30),
                           xb::dbf::field("kluc", 'L', 1)},
                          {{C("001"), C("S kľúčmi"), L(true)}, {C("002"), C("Bez kľúčov"), L(false)}});
  struct Case {
    bool credit;
    bool klaut;
    bool keys;
  };
  for (const Case& c : {Case{false, false, true}, Case{true, false, false}, Case{true, true, false},
                        Case{false, true, true}}) {
    f.setting("s_klaut", L(c.klaut));
    auto form = openForm("V");
    form->addProperty("ldobropisy", L(c.credit));
    form->fa->sklad = "001";
    form->skladzmena();
    EXPECT_EQ(form->czobrpolia.find('K') != std::string::npos, c.keys) << c.credit << c.klaut;
    EXPECT_EQ(form->gridColumn("colkluc") != 0, c.keys) << c.credit << c.klaut;
    EXPECT_EQ(form->Skl->lklucuse, !c.credit);
    form->Release();
  }
}

}  // namespace

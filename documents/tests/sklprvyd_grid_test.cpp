// The line grid of the stock document form on a DBF firm on disk: the
// columns from the letters and modes, the edit-mode lock, the quantity and
// price cells, the negative-receipt check, and the warehouse and movement
// choosers over the firm's tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "documents/tests/documents_test_support.h"
#include "stock/karhl.h"
#include "ui/model/registry.h"
#include "ui/testing/driver.h"
#include "xbase/data/commands.h"
#include "xbase/ui/presenter.h"

namespace {

using namespace trav;
using namespace trav::doctest;

std::vector<std::string> captions(const sklprvyd& f) {
  std::vector<std::string> out;
  for (const auto& s : f.stlpce) out.push_back(s.caption);
  return out;
}
struct Shape {
  std::vector<std::string> names;
  std::vector<int> widths;
  bool operator==(const Shape&) const = default;
};
Shape shape(const sklprvyd& f) {
  Shape s;
  for (const auto& c : f.stlpce) s.names.push_back(c.name), s.widths.push_back(c.width);
  return s;
}

TEST(DocumentGrid, TheDefaultLettersOnAnIssueGiveTheDesignedColumnsInOrder) {
  DocFirm f;
  auto form = openForm("V");
  EXPECT_EQ(captions(*form), (std::vector<std::string>{"P.č.", "Skl. č.", "EAN", "Druh", "Množstvo", "M.j.",
                                                       "Cena bez DPH", "Cena s DPH", "DPH"}));
  const auto* other = form->stlpecNamed("colcenadph");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->editable);
  EXPECT_EQ(other->farba, ui::rgb(0, 0, 255));
  EXPECT_EQ(other->pole, "cenasdph");
  EXPECT_EQ(form->stlpecNamed("Colcena")->pole, "cena");
  // The grid shows the model.
  ASSERT_EQ(form->Grid.ColumnCount(), 9);
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(form->Grid.column(i)->header().Caption, form->stlpce[size_t(i - 1)].caption);
  EXPECT_TRUE(form->Grid.column(8)->ReadOnly);
  const Shape once = shape(*form);
  form->grid_zmeny();
  EXPECT_EQ(shape(*form), once);
  form->lpr_dan = false;
  form->grid_zmeny();
  EXPECT_EQ(form->stlpecNamed("Coldan"), nullptr);
  EXPECT_EQ(form->czobrpolia.find('D'), std::string::npos);
  form->Release();
}

TEST(DocumentGrid, AForeignReceiptAndTheSummaryModes) {
  DocFirm f;
  auto receipt = openForm("P");
  receipt->cmena = "CZK";
  for (int m = 1; m <= 5; ++m) {
    receipt->nsumr = m;
    receipt->grid_zmeny();
    EXPECT_EQ(receipt->stlpecNamed("Colcena")->caption, "N. cena CZK");
    EXPECT_EQ(receipt->stlpecNamed("Colcena")->pole, "n_cenadev");
    ASSERT_TRUE(receipt->stlpecNamed("colcelcena")) << m;
    EXPECT_EQ(receipt->stlpecNamed("colcelcena")->caption, "Celkom CZK");
    EXPECT_EQ(receipt->stlpecNamed("colcelcena")->pole, "celkomdev");
  }
  receipt->Release();
  auto issue = openForm("V");
  issue->nsumr = 1;
  issue->grid_zmeny();
  EXPECT_EQ(issue->stlpecNamed("colcelcena")->caption, "Celkom");
  EXPECT_EQ(issue->stlpecNamed("colcelcena")->pole, "celkombdph");
  issue->nsumr = 4;
  issue->grid_zmeny();
  EXPECT_EQ(issue->stlpecNamed("colcelcena")->caption, "Marža");
  EXPECT_EQ(issue->stlpecNamed("colcelcena")->pole, "marza");
  const int at = issue->gridColumn("colcelcena");
  EXPECT_EQ(issue->Grid.column(at)->ControlSource, "skv.marza");
  EXPECT_EQ(issue->Grid.column(at)->header().Caption, "Marža");
  issue->Release();
}

TEST(DocumentGrid, APostedIssueIsLockedBelowRightsSeven) {
  for (const char* rights : {"6", "7"}) {
    DocFirm f;
    f.app->cdbpravo = rights;
    auto form = std::make_shared<sklprvyd>(C("V100_k1"));
    form->prvyd = "V";
    form->csekciaini = "vydaj";
    ASSERT_TRUE(form->Show());
    const bool locked = std::string(rights) == "6";
    EXPECT_EQ(form->l_zakazulozit, locked);
    EXPECT_EQ(form->Cmdzarad.Caption, "Upraviť");
    bool anyEditable = false;
    for (const auto& s : form->stlpce) anyEditable = anyEditable || s.editable;
    EXPECT_EQ(anyEditable, !locked) << rights;
    EXPECT_EQ(form->Grid.column(form->gridColumn("Colmnozstvo"))->ReadOnly, locked);
    if (locked) {
      form->Skl->ksuma();
      EXPECT_FALSE(form->Cmdzarad.Enabled);
    }
    form->Release();
  }
}

TEST(DocumentGrid, TheRowColourMarksPromotionLinesFirst) {
  DocFirm f;
  auto form = openForm("V");
  form->loznzaznam2 = form->loznzaznam3 = true;
  form->coznfarba2 = 255, form->coznfarba3 = 65280;
  form->grid_zmeny();
  EXPECT_EQ(form->grdynamicbackcolor.find("IIF(id_akcia>0,255,IIF(akccena=.T.,65280,"), 0u);
  form->loznzaznam2 = form->loznzaznam3 = false;
  form->grid_zmeny();
  EXPECT_EQ(form->grdynamicbackcolor, "");
  form->Release();
}

void set(sklprvyd& f, const char* field, const Value& v) {
  ui::FormSession in(&f);
  xb::session().need("skv").replace(field, v);
}

TEST(DocumentCells, TheQuantityCellChecksItsLine) {
  DocFirm f;
  f.card("A1", "001", 100);
  auto form = openForm("V");
  // No item: told, quantity 0, the cell may be left.
  EXPECT_TRUE(type(*form, "Colmnozstvo", "5"));
  auto b = f.boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "Nemáte vyplnenú položku !!!");
  EXPECT_EQ(b[0].title, "Kontrola skladového čísla");
  EXPECT_EQ(num(Lines(*form)[0], "mnozstvo"), 0);
  fillLine(*form, "A1", 1);
  set(*form, "mer_jed", C("ks"));
  set(*form, "lblok", L(true));
  f.app->cdbpravo = "8";
  EXPECT_FALSE(type(*form, "Colmnozstvo", "0"));
  EXPECT_EQ(f.boxes().back().text, "Položka je blokovaná a nie je možné ju zrušiť...");
  EXPECT_EQ(f.boxes().back().title, "Zmena množstva...");
  EXPECT_EQ(num(Lines(*form)[0], "mnozstvo"), 1);
  f.app->cdbpravo = "9";
  EXPECT_TRUE(type(*form, "Colmnozstvo", "0"));
  set(*form, "lblok", L(false));
  form->l_ks_cele = true;
  EXPECT_FALSE(type(*form, "Colmnozstvo", "2.5"));
  EXPECT_EQ(f.boxes().back().text, "Na položku je zakázané vydávať zlomkové množstvo !");
  EXPECT_EQ(f.boxes().back().title, "Kontrola množstva");
  EXPECT_TRUE(type(*form, "Colmnozstvo", "2"));
  set(*form, "mer_jed", C("kg"));
  EXPECT_TRUE(type(*form, "Colmnozstvo", "2.5"));
  EXPECT_EQ(num(Lines(*form)[0], "mnozstvo"), 2.5);
  set(*form, "balenie", C("3"));
  EXPECT_TRUE(type(*form, "Colmnozstvo", "7"));
  EXPECT_EQ(num(Lines(*form)[0], "pocbal"), 2);
  form->Release();
}

TEST(DocumentCells, TheRepairApplicationKeepsTheQuantityOfALineWithoutItem) {
  DocFirm f;
  f.app->ctypapl = "P";
  auto form = openForm("V");
  EXPECT_TRUE(type(*form, "Colmnozstvo", "5"));
  EXPECT_TRUE(f.boxes().empty());
  EXPECT_EQ(num(Lines(*form)[0], "mnozstvo"), 5);
  form->Release();
}

TEST(DocumentCells, TheListPriceCellRecomputesTheLine) {
  DocFirm f;
  f.card("A1", "001", 100);
  auto form = openForm("V", [](sklprvyd& s) { s.czobrpolia = "SDJMCHP"; });
  fillLine(*form, "A1", 1);
  form->n_pmpc = form->n_pmcd = 2;
  set(*form, "dan", N(20));
  form->npr_c = 2;
  form->grid_zmeny();
  EXPECT_EQ(form->stlpecNamed("colpovcena")->trieda, "txtcena");
  EXPECT_TRUE(type(*form, "colpovcena", "12"));
  Lines a(*form);
  EXPECT_DOUBLE_EQ(num(a[0], "stcena"), 10);
  EXPECT_DOUBLE_EQ(num(a[0], "cenasdph"), 12);
  EXPECT_DOUBLE_EQ(num(a[0], "cena"), 10);
  form->npr_c = 1;
  form->grid_zmeny();
  set(*form, "p_zl", N(10));
  EXPECT_TRUE(type(*form, "colpovcena", "10"));
  Lines b(*form);
  EXPECT_DOUBLE_EQ(num(b[0], "stcenadph"), 12);
  EXPECT_DOUBLE_EQ(num(b[0], "cena"), 9);
  EXPECT_DOUBLE_EQ(num(b[0], "cenasdph"), 10.8);
  // A negative price is refused and the line stays.
  EXPECT_FALSE(type(*form, "colpovcena", "-1"));
  EXPECT_EQ(f.boxes().back().text, "Cena nemôže byť záporná !!!");
  EXPECT_EQ(f.boxes().back().title, "Kontrola ceny");
  EXPECT_DOUBLE_EQ(num(Lines(*form)[0], "cena"), 9);
  // Below the margin floor: asked, No keeps the line.
  f.setting("s_vrab", L(true));
  f.setting("s_vrabp", N(20));
  set(*form, "posncena", N(10));
  f.shown->answers.push_back(xb::mb::AnswerNo);
  EXPECT_FALSE(type(*form, "colpovcena", "11"));
  EXPECT_EQ(f.boxes().back().text,
            "Predajná cena klesne pod stanovenú minimálnu hranicu.\r\nChcete aj napriek tomu použiť upravenú predajnú "
            "cenu ?");
  EXPECT_EQ(f.boxes().back().title, "Kontrola obchodnej marže");
  EXPECT_EQ(f.boxes().back().type, xb::mb::YesNo | xb::mb::IconQuestion | xb::mb::DefaultSecond);
  EXPECT_DOUBLE_EQ(num(Lines(*form)[0], "cena"), 9);
  form->Release();
}

TEST(DocumentCells, TheNegativeReceiptListsTheReceivedPrices) {
  DocFirm f;
  f.card("A1", "001", 7);
  {
    xb::SelectGuard keep;
    opendbf(Value::character("skl_dokl"), Value::number(1));
    opendbf(Value::character("skl_poh"), Value::number(1));
    auto& d = xb::session().need("skl_dokl");
    auto& p = xb::session().need("skl_poh");
    struct R {
      const char* id;
      const char* kind;
      const char* dir;
      double price, qty;
    };
    for (const R& r : {R{"D1", "01", "P", 10, 5}, R{"D2", "01", "P", 12.5, 2}, R{"D3", "09", "P", 11, 9},
                       R{"D4", "50", "V", 11, 4}}) {
      xb::Row dr;
      dr.set("id_dl", C(r.id)).set("druh_poh", C(r.kind));
      d.appendRow(dr);
      xb::Row pr;
      pr.set("id_dl", C(r.id)).set("skl_cislo", C("A1")).set("pr_vyd", C(r.dir)).set("nak_cena", N(r.price));
      pr.set("mnozstvo", N(r.qty));
      p.appendRow(pr);
    }
    xb::session().closeTables();
  }
  auto form = openForm("P");
  fillLine(*form, "A1", -3);
  set(*form, "mer_jed", C("ks"));
  EXPECT_EQ(form->stlpecNamed("Colcena")->pole, "n_cena");
  const size_t before = f.boxes().size();
  EXPECT_TRUE(type(*form, "Colcena", "10"));
  EXPECT_EQ(f.boxes().size(), before);
  EXPECT_TRUE(type(*form, "Colcena", "11"));
  ASSERT_EQ(f.boxes().size(), before + 1);
  EXPECT_EQ(f.boxes().back().text,
            "Prijímate zápornú položku v cene, ktorá nebola prijatá a nedá sa korektne spárovať - viď sumarizácia "
            "príjmov podľa nákupných cien :\r\n\r\n     10.0000 -      5.000 ks\r\n     12.5000 -      2.000 ks");
  EXPECT_EQ(f.boxes().back().title, "Záporný príjem");
  EXPECT_DOUBLE_EQ(num(Lines(*form)[0], "n_cena"), 11);
  form->Release();
}

// A table made anew with its index gone.
void fresh(DocFirm& f, const char* table, const std::vector<xb::dbf::FieldDef>& fields,
           const std::vector<std::vector<Value>>& rows) {
  xb::session().closeTables();
  std::filesystem::remove(f.dir.str(std::string(table) + ".cdx"));
  xb::createTableWithRows(f.dir.str(std::string(table) + ".dbf"), fields, rows);
}

void warehouses(DocFirm& f) {
  xb::session().closeTables();
  std::filesystem::remove(f.dir.str("sklady.cdx"));
  xb::createTableWithRows(f.dir.str("sklady.dbf"),
                          {xb::dbf::field("sklad", 'C', 3), xb::dbf::field("nazov", 'C', 30),
                           xb::dbf::field("users", 'C', 40), xb::dbf::field("poradie", 'N', 3),
                           xb::dbf::field("lzakazkovy", 'L', 1), xb::dbf::field("konsig", 'L', 1)},
                          {{C("002"), C("Predajňa"), C("JANO"), N(2), L(true), L(true)},
                           {C("001"), C("Hlavný"), C(""), N(1), L(false), L(false)},
                           {C("XXX"), C("Zákazky"), C(""), N(3), L(true), L(false)}});
}

TEST(StockChoosers, TheWarehouseListFollowsUsersAndFlags) {
  DocFirm f;
  warehouses(f);
  f.app->cusername = "FERO";
  vskladu one;
  one.naplnlist();
  ASSERT_EQ(one.ListCount(), 1);
  EXPECT_EQ(one.List(1), "001 Hlavný");
  EXPECT_EQ(one.Value.str(), "001");
  EXPECT_FALSE(one.Enabled);
  f.setting("e_servlogin", C("FERO"));
  vskladu all;
  all.naplnlist();
  ASSERT_EQ(all.ListCount(), 2);
  EXPECT_EQ(all.List(1, 2), "001");  // in the order of `poradie`
  EXPECT_EQ(all.List(2, 2), "002");
  EXPECT_TRUE(all.Enabled);
  vskladu kons;
  kons.zak_len = kons.konsig_len = true;
  kons.naplnlist();
  ASSERT_EQ(kons.ListCount(), 1);
  EXPECT_EQ(kons.List(1, 2), "002");
  fresh(f, "sklady", {xb::dbf::field("sklad", 'C', 3), xb::dbf::field("nazov", 'C', 30)}, {});
  vskladu none;
  none.naplnlist();
  EXPECT_EQ(none.List(1), "Sklady nie sú členené");
  EXPECT_FALSE(none.Enabled);
}

TEST(StockChoosers, TheMovementListForTheSalesForm) {
  DocFirm f;
  fresh(f, "skl_kfg",
        {xb::dbf::field("c_poh", 'C', 2), xb::dbf::field("pr_vyd", 'C', 1), xb::dbf::field("pohyb", 'C', 30),
         xb::dbf::field("pouz", 'L', 1), xb::dbf::field("predaj", 'L', 1)},
        {{C("01"), C("P"), C("Príjem"), L(true), L(false)},
         {C("02"), C("V"), C("Hotovosť"), L(true), L(true)},
         {C("05"), C("V"), C("Faktúra"), L(true), L(true)},
         {C("08"), C("V"), C("Karta"), L(true), L(true)},
         {C("50"), C("V"), C("Výdaj"), L(true), L(false)},
         {C("51"), C("V"), C("Nepoužívaný"), L(false), L(false)}});
  auto codes = [](const vobratu& v) {
    std::vector<std::string> out;
    for (int i = 1; i <= v.ListCount(); ++i) out.push_back(v.List(i, 2));
    return out;
  };
  vobratu sale;
  sale.prvyd = "VP";
  sale.lajhot = false;
  sale.naplnlist();
  EXPECT_EQ(codes(sale), (std::vector<std::string>{"05"}));
  f.setting("s_dafa", L(true));
  sale.lajhot = true;
  sale.naplnlist();
  EXPECT_EQ(codes(sale), (std::vector<std::string>{"02", "05", "08", "91"}));
  EXPECT_EQ(sale.List(4), "Zberná faktúra");
  EXPECT_EQ(sale.Value.str(), "02");
  vobratu issue;
  issue.prvyd = "V";
  issue.naplnlist();
  EXPECT_EQ(codes(issue), (std::vector<std::string>{"02", "05", "08", "50"}));
}

TEST(StockChoosers, CodesAreQuotedWithADelimiterTheyDoNotHold) {
  EXPECT_EQ(uvodzovky("A"), "'A'");
  EXPECT_EQ(uvodzovky("D'1"), "\"D'1\"");
  EXPECT_EQ(uvodzovky("D'\"1"), "[D'\"1]");
  EXPECT_EQ(uvodzovky("'\"[x]"), std::nullopt);
}

TEST(DocumentHeader, TheWarehouseChooserFollowsTheLinesOfACheckedIssue) {
  DocFirm f;
  f.card("A1", "001", 100);
  auto form = openForm("V");
  EXPECT_GE(form->Vskladu.ListCount(), 2);
  form->Skl->ksuma();
  EXPECT_TRUE(form->Vskladu.Enabled);
  fillLine(*form, "A1", 1);
  {
    ui::FormSession in(form.get());
    form->Skl->ksuma();
  }
  EXPECT_FALSE(form->Vskladu.Enabled);
  EXPECT_FALSE(form->lpovolzmenuskladu);
  set(*form, "mnozstvo", N(0));
  {
    ui::FormSession in(form.get());
    form->Skl->ksuma();
  }
  EXPECT_TRUE(form->Vskladu.Enabled);
  form->Release();
}

TEST(DocumentHeader, TheLinesTakeTheStockOfAWarehouseOnlyFromAColumnTheCardsHave) {
  DocFirm f;
  f.card("A1", "002", 40);
  auto form = openForm("V");
  fillLine(*form, "A1", 1);
  set(*form, "stav", N(-1));
  {
    ui::FormSession in(form.get());
    form->nacitajstav("9Z");  // no such column: the lines stay
  }
  EXPECT_EQ(num(Lines(*form)[0], "stav"), -1);
  {
    ui::FormSession in(form.get());
    form->nacitajstav("002");
  }
  EXPECT_EQ(num(Lines(*form)[0], "stav"), 40);
  form->Release();
}

}  // namespace

namespace {

TEST(DocumentCells, F2InTheCodeCellFillsTheLineFromTheChosenCard) {
  DocFirm f;
  f.card("A1", "001", 10);
  f.card("B2", "001", 10);
  std::vector<std::string> asked;
  auto was = setKarhlChooser([&](const std::string& mode, const std::string& start, const std::string& kind) {
    asked.push_back(mode + "|" + kind);
    xb::Cursor& cards = xb::session().need("druh_skl");
    for (uint32_t r = 1; r <= cards.reccount(); ++r) {
      cards.go(r);
      if (xb::alltrim(cards.get("skl_cislo").str()) == "B2") return true;
    }
    return false;
  });
  auto form = openForm("V");
  ui::testing::Driver d(*form);
  ASSERT_TRUE(d.clickCell("Grid", 1, "Skl. č."));
  d.key("F2");
  setKarhlChooser(was);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "vyber|SKLCIS");
  Lines l(*form);
  EXPECT_EQ(cell(l[0], "sklcis"), "B2");
  EXPECT_EQ(cell(l[0], "druh"), "Karta B2");
  EXPECT_FALSE(form->lvyberasa);
  {
    ui::FormSession in(form.get());
    xb::session().need("skv").replace("mnozstvo", N(0));
  }
  form->Release();
}

}  // namespace

namespace {

TEST(DocumentCells, ThePackCellCountsPacksOrTheSecondUnit) {
  DocFirm f;
  f.card("A1", "001", 100);
  auto form = openForm("V", [](sklprvyd& s) { s.czobrpolia = "SDJMCHB"; });
  fillLine(*form, "A1", 1);
  ASSERT_EQ(form->stlpecNamed("colmnbal")->pole, "pocbal");
  struct Case {
    const char* balenie;
    const char* typed;
    double quantity;
  };
  for (const Case& c : {Case{"12", "3", 36}, Case{"", "2", 36}, Case{"0", "4", 36}}) {
    set(*form, "balenie", C(c.balenie));
    EXPECT_TRUE(type(*form, "colmnbal", c.typed));
    EXPECT_EQ(num(Lines(*form)[0], "mnozstvo"), c.quantity) << c.balenie;
  }
  form->czobrpolia = "SDJMCHQ";
  form->grid_zmeny();
  ASSERT_EQ(form->stlpecNamed("colmnbal")->pole, "mnozmj2");
  set(*form, "koefmj2", N(2.5));
  EXPECT_TRUE(type(*form, "colmnbal", "5"));
  EXPECT_DOUBLE_EQ(num(Lines(*form)[0], "mnozstvo"), 2);
  set(*form, "mnozstvo", N(0));
  form->Release();
}

using Recorded = RecordedForm;

TEST(DocumentCells, LeavingTheSizeCellWithoutASizeOpensThePicker) {
  DocFirm f;
  f.setting("s_klako", N(4));
  f.setting("s_ako", N(2));
  Recorded::opened.clear();
  ui::registerForm("s_kluce", [](const std::vector<Value>& a) { return std::make_shared<Recorded>(a); });
  ui::setModalLoop([](ui::Form& form) { form.Release(); });
  auto form = openForm("V");
  ASSERT_NE(form->czobrpolia.find('K'), std::string::npos);
  const auto* k = form->stlpecNamed("colkluc");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->caption, "Veľkosť");
  EXPECT_EQ(k->pole, "rez_text1");
  EXPECT_EQ(k->width, 90);
  auto* size = dynamic_cast<cntsize*>(form->Grid.column(form->gridColumn("colkluc"))->member("cntsize"));
  ASSERT_TRUE(size);
  set(*form, "rez_text1", C("nie je"));
  {
    ui::FormSession in(form.get());
    size->LostFocus();
  }
  ASSERT_EQ(Recorded::opened.size(), 1u);
  EXPECT_EQ(Recorded::opened[0], (std::vector<std::string>{"skv", "V"}));  // an issue with the stock check
  set(*form, "rez_text1", C("XL"));
  {
    ui::FormSession in(form.get());
    size->LostFocus();
  }
  EXPECT_EQ(Recorded::opened.size(), 1u);
  ui::setModalLoop({});
  form->Release();
}

}  // namespace

namespace {

TEST(DocumentGrid, PriceColumnsByDirectionEntryAndCurrency) {
  DocFirm f;
  struct Case {
    const char* prvyd;
    const char* mena;
    int npr_c;
    const char* letters;
    const char* price;
    const char* field;
    const char* list;   // "" : no list-price column
    const char* other;  // "" : no other-price column
  };
  const Case cases[] = {
      {"V", "EUR", 2, "SDJMCH", "Cena s DPH", "cenasdph", "", "Cena bez DPH"},
      {"V", "EUR", 2, "SDJMCHP", "C. zľ. s DPH", "cenasdph", "Cena s DPH", "C. zľ. bez DPH"},
      {"V", "EUR", 1, "SDJMCHP", "C. zľ. bez DPH", "cena", "Cena bez DPH", "C. zľ. s DPH"},
      {"V", "CZK", 1, "SDJMCH", "Pr. cena CZK", "n_cenadev", "", ""},
      {"V", "CZK", 2, "SDJMCH", "s DPH CZK", "cenadevd", "", ""},
      {"V", "CZK", 1, "SDJMCHP", "C.so zľ. CZK", "n_cenadev", "Cena CZK", ""},
      {"P", "EUR", 1, "SDJMCHP", "Nák. cena", "n_cena", "Cena", ""},
  };
  for (const Case& c : cases) {
    auto form = openForm(c.prvyd, [&](sklprvyd& s) { s.czobrpolia = c.letters; });
    form->cmena = c.mena;
    form->npr_c = c.npr_c;
    form->grid_zmeny();
    const std::string what = std::string(c.prvyd) + c.mena + std::to_string(c.npr_c) + c.letters;
    EXPECT_EQ(form->stlpecNamed("Colcena")->caption, c.price) << what;
    EXPECT_EQ(form->stlpecNamed("Colcena")->pole, c.field) << what;
    const auto* list = form->stlpecNamed("colpovcena");
    EXPECT_EQ(list ? list->caption : std::string(), c.list) << what;
    const auto* other = form->stlpecNamed("colcenadph");
    EXPECT_EQ(other ? other->caption : std::string(), c.other) << what;
    if (list) {  // with P the list price is typed and the price follows it
      EXPECT_TRUE(list->editable) << what;
      EXPECT_FALSE(form->stlpecNamed("Colcena")->editable) << what;
    }
    form->Release();
  }
}

}  // namespace

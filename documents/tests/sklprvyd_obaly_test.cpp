// Packaging and recipe lines of the stock document form on a DBF firm on
// disk: bottles and crates added in bulk, replaced and removed, a multipack,
// the confirmation list, the recycling fee after a line, the raw materials
// of a product for the summed quantity of its lines, and a posting that adds
// its packaging silently.
#include <gtest/gtest.h>

#include <map>

#include "documents/tests/documents_test_support.h"
#include "ui/model/registry.h"
#include "ui/testing/driver.h"
#include "xbase/text/numbers.h"

namespace {

using namespace trav;
using namespace trav::doctest;
using xb::dbf::field;

struct PackFirm : DocFirm {
  PackFirm() {
    std::vector<xb::FieldDef> fields;
    {
      xb::SelectGuard keep;
      opendbf(C("druh_skl"), N(1));
      fields = xb::session().need("druh_skl").fields();
      xb::session().closeTables();
    }
    for (auto f : {field("typkarty", 'N', 1), field("pripoj", 'C', 6), field("pripoj2", 'C', 6),
                   field("koefobj", 'N', 6, 3), field("balenie", 'C', 5), field("rpe", 'N', 7, 3),
                   field("koefkalkmn", 'N', 10, 4), field("dph_hlad", 'C', 1)})
      fields.push_back(f);
    xb::createTableWithRows(dir.str("druh_skl.dbf"), fields, {});
    xb::createTableWithRows(dir.str("o_kalkul.dbf"),
                            {field("vyrobok", 'C', 6), field("surovina", 'C', 6), field("mnozstvo", 'N', 12, 3)},
                            {{C("VYR"), C("MAT1"), N(2)}, {C("VYR"), C("MAT2"), N(0.5)}, {C("VYR"), C("MAT3"), N(1)}});
    card("PIVO", {{"typkarty", N(2)}, {"pripoj", C("FLASA")}, {"pripoj2", C("PREP")}, {"balenie", C("20")}});
    card("FLASA", {{"p_ci", N(0.15)}, {"p_cdi", N(0.18)}});
    card("PREP", {{"p_ci", N(3)}, {"p_cdi", N(3.6)}});
    card("MULTI", {{"typkarty", N(4)}, {"pripoj", C("FOLIA")}, {"koefobj", N(6)}});
    card("FOLIA", {});
    card("RPEX", {{"rpe", N(0.5)}, {"p_ci", N(4)}, {"p_cdi", N(4.8)}});
    card("RPE", {{"p_ci", N(9)}, {"p_cdi", N(9)}});
    card("VYR", {{"typkarty", N(3)}, {"koefkalkmn", N(1)}});
    card("MAT1", {{"dph_hlad", C("1")}, {"p_ci", N(2)}, {"p_cdi", N(2.2)}, {"pos_ncena", N(1.234)}, {"kluc", L(true)}});
    card("MAT2", {{"dph_hlad", C("0")}, {"p_ci", N(1)}, {"p_cdi", N(1)}});
    card("MAT3", {{"dph_hlad", C("2")}, {"p_ci", N(5)}, {"p_cdi", N(6)}, {"pos_ncena", N(3)}});
    {
      xb::SelectGuard keep;
      opendbf(C("druh_skl"), Value(), L(true));
      xb::Cursor& c = xb::session().need("druh_skl");
      xb::indexOn(c, "skl_cislo", "skl_cislo");
      xb::indexOn(c, "jkpov", "ean");
      xb::session().closeTables();
    }
    setting("s_rpeskl", C("RPE"));
    setting("s_vvp", L(true));  // an issue may hold several lines of one item
  }
  void card(const std::string& no, const std::vector<std::pair<std::string, Value>>& extra) {
    xb::SelectGuard keep;
    opendbf(C("druh_skl"), N(1));
    xb::Row r;
    r.set("skl_cislo", C(no)).set("druh", C("Karta " + no)).set("mer_jed", C("ks")).set("stav", N(1000));
    r.set("stav001", N(1000)).set("dan", N(20));
    for (const auto& [k, v] : extra) r.set(k, v);
    xb::session().need("druh_skl").appendRow(r);
    opendbf(C("sklad"), N(1));
    xb::Row l;
    l.set("skl_cislo", C(no)).set("sklad", C("001")).set("mnozstvo", N(1000)).set("nak_cena", N(1)).set("datum", D(2026, 3, 1));
    xb::session().need("sklad").appendRow(l);
    xb::session().closeTables();
  }
};

// Enters an item with its quantity as the grid would: into the last line
// when it is empty, else into a new one; the card through the engine.
void enter(sklprvyd& f, const std::string& card, double q) {
  {
    ui::FormSession in(&f);
    xb::Cursor& c = xb::session().need("skv");
    c.goBottom();
    if (!xb::alltrim(c.get("sklcis").str()).empty()) f.pridajzaznam(false);
  }
  ui::FormSession in(&f);
  xb::Cursor& c = xb::session().need("skv");
  c.goBottom();
  skladengine::Args a{C(card)};
  f.Skl->zapisskv(a);
  c.replace("mnozstvo", N(q));
}

// Makes line `i` (0-based, in order) current and gives it a quantity.
void requantify(sklprvyd& f, size_t i, double q) {
  ui::FormSession in(&f);
  xb::Cursor& c = xb::session().need("skv");
  c.goTop();
  for (size_t k = 0; k < i; ++k) c.skip();
  c.replace("mnozstvo", N(q));
}

std::vector<xb::Row> marked(const Lines& l, const char* field, const std::string& value) {
  std::vector<xb::Row> out;
  for (const auto& r : l.rows)
    if (cell(r, field) == value) out.push_back(r);
  return out;
}
double qtyOf(const std::vector<xb::Row>& rows, const std::string& item) {
  double q = 0;
  for (const auto& r : rows)
    if (cell(r, "sklcis") == item) q += num(r, "mnozstvo");
  return q;
}
bool has(const std::vector<xb::Row>& rows, const std::string& item) {
  for (const auto& r : rows)
    if (cell(r, "sklcis") == item) return true;
  return false;
}

TEST(DocumentPackaging, CratesAreWholePacksOfTheSummedBottles) {
  struct Case {
    double bottles;
    double crates;  // 0: no crate line
  };
  for (const Case& k : {Case{23, 1}, Case{19, 0}, Case{-23, -1}, Case{40, 2}}) {
    PackFirm f;
    auto form = openForm("V");
    enter(*form, "PIVO", k.bottles);
    form->obal_pripoj("pripoj");
    auto ob = marked(Lines(*form), "rez_text2", "OB");
    EXPECT_EQ(qtyOf(ob, "FLASA"), k.bottles) << k.bottles;
    EXPECT_EQ(has(ob, "PREP"), k.crates != 0) << k.bottles;
    EXPECT_EQ(qtyOf(ob, "PREP"), k.crates) << k.bottles;
    form->Release();
  }
}

TEST(DocumentPackaging, LinesOfOneItemSumAndASecondAdditionReplacesTheFirst) {
  PackFirm f;
  auto form = openForm("V");
  enter(*form, "PIVO", 5);
  enter(*form, "PIVO", 17);
  enter(*form, "MULTI", 2);
  form->Skl->lobalkontrola = true;  // the totals keep the two flags
  form->obal_pripoj("pripoj");
  form->obal_pripoj("pripoj");
  Lines l(*form);
  auto ob = marked(l, "rez_text2", "OB");
  ASSERT_EQ(ob.size(), 3u);
  EXPECT_EQ(qtyOf(ob, "FLASA"), 22);
  EXPECT_EQ(qtyOf(ob, "PREP"), 1);
  EXPECT_EQ(qtyOf(ob, "FOLIA"), 12);  // 2 packs of 6
  for (const auto& r : ob) {
    EXPECT_EQ(cell(r, "druh"), "Karta " + cell(r, "sklcis"));  // filled from the card
    EXPECT_GT(num(r, "idr_skv"), 0);
  }
  EXPECT_EQ(num(marked(l, "sklcis", "FLASA")[0], "cena"), 0.15);
  EXPECT_EQ(l.size(), 6u);
  for (size_t i = 0; i < l.size(); ++i) EXPECT_EQ(num(l[i], "por_c"), double(i + 1));
  // The totals see the packaging: both buttons come on.
  EXPECT_TRUE(form->lobaltreba);
  EXPECT_TRUE(form->Cmdobaladd.Enabled);
  EXPECT_TRUE(form->lobaluzje);
  EXPECT_TRUE(form->Cmdobaldel.Enabled);
  EXPECT_FALSE(form->Cmdobaladd.Visible);
  form->Cmdobaldel.Click();  // "zrus"
  EXPECT_FALSE(form->lobaluzje);
  EXPECT_FALSE(form->Cmdobaldel.Enabled);
  Lines none(*form);
  EXPECT_TRUE(marked(none, "rez_text2", "OB").empty());
  EXPECT_EQ(none.size(), 3u);
  form->Release();
}

TEST(DocumentPackaging, TheConfirmationListDecidesAndShowOnlyChangesNothing) {
  PackFirm f;
  f.setting("s_obuk", L(true));
  bool answer = true;
  std::vector<std::pair<std::string, double>> shown;
  ui::registerForm("s_obalpreh", [&](const std::vector<Value>&) {
    auto list = std::make_shared<ui::Form>();
    shown.clear();
    xb::Cursor& c = xb::session().need("skvobal");
    for (c.goTop(); !c.eof(); c.skip()) shown.emplace_back(xb::alltrim(c.get("sklcis").str()), c.get("mnozstvo").toDouble());
    return list;
  });
  ui::setModalLoop([&](ui::Form& dlg) {
    dlg.retval = Value::logical(answer);
    dlg.Release();
  });
  auto form = openForm("V");
  enter(*form, "PIVO", 23);
  form->obal_pripoj("ukaz");
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, double>>{{"FLASA", 23}, {"PREP", 1}}));
  EXPECT_TRUE(marked(Lines(*form), "rez_text2", "OB").empty());
  answer = false;
  form->obal_pripoj("pripoj");
  EXPECT_TRUE(marked(Lines(*form), "rez_text2", "OB").empty());
  answer = true;
  form->obal_pripoj("pripoj");
  EXPECT_EQ(marked(Lines(*form), "rez_text2", "OB").size(), 2u);
  // No to a second addition keeps the lines there.
  answer = false;
  form->obal_pripoj("pripoj");
  EXPECT_EQ(marked(Lines(*form), "rez_text2", "OB").size(), 2u);
  ui::setModalLoop(nullptr);
  form->Release();
}

TEST(DocumentPackaging, TheRecyclingFeeFollowsItsLineOnceAtTheFeePerUnit) {
  PackFirm f;
  auto form = openForm("V");
  enter(*form, "RPEX", 3);
  {
    ui::FormSession in(form.get());
    EXPECT_EQ(xb::alltrim(xb::session().need("skv").get("pripoj").str()), "RPE");
  }
  form->obalpripoj();
  form->obalpripoj();  // the line's link is gone: nothing twice
  Lines l(*form);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(cell(l[0], "pripoj"), "");
  EXPECT_EQ(cell(l[1], "sklcis"), "RPE");
  EXPECT_EQ(num(l[1], "mnozstvo"), 3);
  EXPECT_EQ(num(l[1], "por_c"), 2);
  for (const char* p : {"cena", "cenasdph", "stcena", "stcenadph"}) EXPECT_EQ(num(l[1], p), 0.5) << p;
  // Bulk packaging does not add it again.
  form->obal_pripoj("pripoj");
  EXPECT_EQ(Lines(*form).size(), 2u);
  form->Release();
}

TEST(DocumentRecipe, MaterialsStandForAllLinesOfTheProductWhicheverIsEnteredLast) {
  PackFirm f;
  auto form = openForm("V");
  enter(*form, "VYR", 2);
  form->kalkpripoj("P");
  {
    Lines l(*form);
    auto m = marked(l, "rez_text1", "VYR");
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(qtyOf(m, "MAT1"), 4);
    EXPECT_EQ(qtyOf(m, "MAT2"), 1);
    EXPECT_EQ(qtyOf(m, "MAT3"), 2);
    const xb::Row m1 = marked(l, "sklcis", "MAT1")[0];
    EXPECT_EQ(num(m1, "cena"), 2);
    EXPECT_EQ(num(m1, "cenasdph"), 2.2);
    EXPECT_EQ(num(m1, "dan"), form->Skl->dph1);
    EXPECT_EQ(cell(m1, "pov_sklcis"), "MAT1");
    EXPECT_TRUE(m1.find("lkluc")->asBool());
    EXPECT_EQ(num(marked(l, "sklcis", "MAT2")[0], "dan"), 0);
    EXPECT_EQ(num(marked(l, "sklcis", "MAT3")[0], "dan"), form->Skl->dph2);
    EXPECT_NE(form->Skl->dph1, form->Skl->dph2);
  }
  enter(*form, "VYR", 3);
  form->kalkpripoj("P");
  EXPECT_EQ(qtyOf(marked(Lines(*form), "rez_text1", "VYR"), "MAT1"), 10);
  requantify(*form, 0, 2);  // the first line again
  form->kalkpripoj("P");
  EXPECT_EQ(qtyOf(marked(Lines(*form), "rez_text1", "VYR"), "MAT1"), 10);
  EXPECT_EQ(marked(Lines(*form), "rez_text1", "VYR").size(), 3u);
  // Removing the first product line leaves the materials of the other.
  {
    ui::FormSession in(form.get());
    xb::session().need("skv").goTop();
  }
  form->zruszaznam();
  EXPECT_EQ(marked(Lines(*form), "sklcis", "VYR").size(), 1u);
  EXPECT_EQ(marked(Lines(*form), "rez_text1", "VYR").size(), 3u);
  EXPECT_EQ(qtyOf(marked(Lines(*form), "rez_text1", "VYR"), "MAT1"), 6);
  // Level 8: the last purchase price, with VAT to one decimal.
  form->Skl->ncenuroven = 8;
  {
    ui::FormSession in(form.get());
    xb::Cursor& c = xb::session().need("skv");
    for (c.goTop(); !c.eof() && xb::alltrim(c.get("sklcis").str()) != "VYR"; c.skip()) {
    }
  }
  form->kalkpripoj("P");
  {
    Lines l(*form);
    const xb::Row m1 = marked(l, "sklcis", "MAT1")[0];
    EXPECT_EQ(num(m1, "cena"), 1.234);
    EXPECT_EQ(num(m1, "cenasdph"), 1.4);
    EXPECT_EQ(num(marked(l, "sklcis", "MAT3")[0], "cenasdph"), xb::roundHalfAway(3 * (1 + form->Skl->dph2 / 100), 1));
  }
  // Quantity 0: none.
  requantify(*form, 0, 0);

  form->kalkpripoj("P");
  EXPECT_TRUE(marked(Lines(*form), "rez_text1", "VYR").empty());
  form->Release();
}

}  // namespace

namespace {

TEST(DocumentPackaging, APostingThatAddsPackagingSilentlyIssuesItFromStock) {
  PackFirm f;
  auto form = openForm("V");
  form->lobalnapozadi = true;
  enter(*form, "PIVO", 23);
  {
    ui::FormSession in(form.get());
    xb::session().need("skv").replace("cena", N(1));
  }
  ASSERT_TRUE(form->Cmdzarad.zarad());
  std::map<std::string, double> issued;
  for (const auto& r : storedRows("skl_poh")) issued[cell(r, "skl_cislo")] += num(r, "mnozstvo");
  EXPECT_EQ(issued["PIVO"], 23);
  EXPECT_EQ(issued["FLASA"], 23);
  EXPECT_EQ(issued["PREP"], 1);
  // The form starts again without lines of the posted document.
  EXPECT_TRUE(marked(Lines(*form), "rez_text2", "OB").empty());
  form->Release();
}

}  // namespace

namespace {

// The quantity cell as a person types it.
bool typeQuantity(sklprvyd& f, const std::string& text) {
  int row = 0;
  {
    ui::FormSession in(&f);
    row = f.Grid.rowOfRecord(xb::session().need("skv").recno());
  }
  EXPECT_GT(row, 0);
  ui::testing::Driver d(f);
  return d.typeCell("Grid", row, "mnozstvo", text);
}

// Typed into the quantity cell: a recipe product's materials for that
// quantity; with packaging per line (`s_obak` 1) the line's own packaging
// once, whatever is typed again.
TEST(DocumentRecipe, TheQuantityCellGivesTheRecipesMaterialsAndTheLinesPackagingOnce) {
  {
    PackFirm f;
    auto form = openForm("V");
    enter(*form, "VYR", 1);
    ASSERT_TRUE(typeQuantity(*form, "3"));
    EXPECT_EQ(qtyOf(marked(Lines(*form), "rez_text1", "VYR"), "MAT1"), 6);
    form->Release();
  }
  PackFirm f;
  f.setting("s_obak", N(1));
  auto form = openForm("V");
  enter(*form, "RPEX", 1);
  ASSERT_TRUE(typeQuantity(*form, "23"));
  {
    Lines l(*form);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(cell(l[0], "sklcis"), "RPEX");
    EXPECT_EQ(num(l[0], "mnozstvo"), 23);
    EXPECT_EQ(cell(l[1], "sklcis"), "RPE");
    EXPECT_EQ(num(l[1], "mnozstvo"), 23);
  }
  // the first line's quantity typed again
  ui::testing::Driver d(*form);
  ASSERT_TRUE(d.typeCell("Grid", 1, "mnozstvo", "23"));
  EXPECT_EQ(Lines(*form).size(), 2u);  // not added twice
  form->Release();
}

}  // namespace

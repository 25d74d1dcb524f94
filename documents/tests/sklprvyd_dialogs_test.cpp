// The dialogs the stock document form opens by name, driven as a person
// would inside their modal loop, on a DBF firm on disk: the size and colour
// picker, the serial keys of a received line and the issued purchase orders.
#include <gtest/gtest.h>

#include "documents/tests/documents_test_support.h"
#include "stockui/klucforms.h"
#include "ui/model/registry.h"
#include "xbase/data/commands.h"

namespace {

using namespace trav;
using namespace trav::doctest;

// The rows a list dialog's grid shows in its first column.
std::vector<std::string> shown(ui::Form& f) {
  // The cast is unchecked, so the form passed in must be a zoznamform, as the dialogs opened in
  // these tests are. Rows and columns of the grid count from 1, and the text is trimmed because
  // character fields are padded to their width.
  auto& g = static_cast<zoznamform&>(f).Grid;
  std::vector<std::string> out;
  for (int r = 1; r <= g.rowCount(); ++r) out.push_back(xb::alltrim(g.cellText(r, 1)));
  return out;
}

// A firm with the card A1 in two sizes, S and M, and a size row of another item, B2, which must
// not turn up in lists for A1. Size M points to colour 3, while S has colour 0, for which there is
// no colour row.
struct Sizes : DocFirm {
  Sizes() {
    card("A1", "001", 10);
    auto n = [](const char* f) { return xb::dbf::field(f, 'N', 5); };
    auto t = [](const char* f, int w) { return xb::dbf::field(f, 'C', w); };
    xb::createTableWithRows(dir.str("druh_skl_ean.dbf"),
                            {t("ean", 20), t("skl_cislo", 20), t("sizecolor", 30), t("popis", 40), n("id_size"),
                             n("id_color")},
                            {{C("111"), C("A1"), C("S"), C(""), N(1), N(0)},
                             {C("222"), C("A1"), C("M"), C(""), N(2), N(3)},
                             {C("333"), C("B2"), C("L"), C(""), N(1), N(0)}});
    xb::createTableWithRows(dir.str("druh_skl_size.dbf"), {n("id_size"), t("nazov", 20)},
                            {{N(1), C("Small")}, {N(2), C("Medium")}});
    xb::createTableWithRows(dir.str("s_velfar.dbf"), {n("id_color"), t("nazov", 20)}, {{N(3), C("Red")}});
    // Four pieces of size M in stock.
    xb::SelectGuard keep;
    opendbf(Value::character("sklad"), Value::number(1));
    xb::Row l;
    // Only M gets stock, so an issue and a receipt of the same item must give different lists.
    l.set("skl_cislo", C("A1")).set("sklad", C("001")).set("kluc", C("M")).set("mnozstvo", N(4)).set("nak_cena", N(5));
    xb::session().need("sklad").appendRow(l);
    xb::session().closeTables();
    registerKeyForms();
  }
};

// Runs the dialog with the document's own session current, so that it works on that form's
// cursors, such as skv and _kluce. The call returns after the modal loop has run, hence the loop
// handler has to be set beforehand.
std::optional<Value> open(sklprvyd& f, const char* name, const std::vector<Value>& args) {
  ui::FormSession in(&f);
  return ui::doForm(name, args);
}

TEST(DocumentDialogs, TheSizePickerOffersTheItemsSizesAndWritesTheChosenOneIntoTheLine) {
  Sizes f;
  auto form = openForm("V");
  fillLine(*form, "A1", 1);
  std::vector<std::vector<std::string>> lists;
  // The handler captures these by reference, so changing them between calls drives the next dialog
  // to another row or button without a new handler.
  int choose = 1;
  bool ok = true;
  ui::setModalLoop([&](ui::Form& d) {
    lists.push_back(shown(d));
    auto& z = static_cast<zoznamform&>(d);
    if (choose <= z.Grid.rowCount()) z.Grid.ActivateCell(choose, 1);
    (ok ? z.Cmdok : z.Cmdzrus).press();
  });
  // An issue with the stock check: only what is in stock.
  EXPECT_TRUE(ui::resultTrue(open(*form, "s_kluce", {C("skv"), C("V")})));
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0], std::vector<std::string>{"M"});
  Lines l(*form);
  EXPECT_EQ(cell(l[0], "kluc"), "M");
  // The EAN row 222 has size 2 and colour 3, which give Medium and Red joined by a comma.
  EXPECT_EQ(cell(l[0], "rez_text1"), "Medium,Red");
  EXPECT_EQ(cell(l[0], "jkpov"), "222");
  // A receipt offers every size of the item; cancel leaves the line.
  choose = 1, ok = false;
  EXPECT_FALSE(ui::resultTrue(open(*form, "s_kluce", {C("skv"), C("P")})));
  EXPECT_EQ(lists[1], (std::vector<std::string>{"S", "M"}));
  EXPECT_EQ(cell(Lines(*form)[0], "kluc"), "M");
  ok = true;
  EXPECT_TRUE(ui::resultTrue(open(*form, "s_kluce", {C("skv"), C("P")})));
  // Row 1 of the receipt's list is S. Its colour 0 matches no colour, so the text is the size name
  // alone, with no comma.
  EXPECT_EQ(cell(Lines(*form)[0], "rez_text1"), "Small");
  // The handler refers to locals of this test, so it is removed before they go out of scope.
  ui::setModalLoop({});
  form->Release();
}

TEST(DocumentDialogs, TheKeyPickerStartsOnTheTypedKeyAndLeavesTheKeyListOnTheChosenRow) {
  Sizes f;
  auto form = openForm("V");
  {
    ui::FormSession in(form.get());
    auto& k = xb::session().createCursor("_kluce", {xb::dbf::field("kluc", 'C', 10), xb::dbf::field("mnozstvo", 'N', 10, 3)});
    // The typed B2 is no full key but begins both B20 and B25, so the start row shows that the
    // first partial match wins.
    for (const char* key : {"A10", "B20", "B25"}) {
      xb::Row r;
      r.set("kluc", C(key)).set("mnozstvo", N(1));
      k.appendRow(r);
    }
  }
  std::string start;
  bool ok = true;
  ui::setModalLoop([&](ui::Form& d) {
    auto& z = static_cast<zoznamform&>(d);
    // Read before ActivateCell moves the row, otherwise the chosen row would be recorded as the
    // start.
    start = xb::alltrim(z.Grid.cellText(z.Grid.ActiveRow(), 1));
    if (ok) z.Grid.ActivateCell(3, 1);
    (ok ? z.Cmdok : z.Cmdzrus).press();
  });
  EXPECT_TRUE(ui::resultTrue(open(*form, "s_kluce", {C("pp_kluc"), C("B2")})));
  EXPECT_EQ(start, "B20");
  {
    ui::FormSession in(form.get());
    // The choice is handed back through the current record of _kluce. B25 differs from the start
    // row B20, so a dialog that ignored the choice would fail here.
    EXPECT_EQ(xb::alltrim(xb::session().need("_kluce").get("kluc").str()), "B25");
  }
  ok = false;
  EXPECT_FALSE(ui::resultTrue(open(*form, "s_kluce", {C("pp_kluc"), C("X")})));
  EXPECT_EQ(start, "A10") << "an unknown key starts on the first row";
  ui::setModalLoop({});
  form->Release();
}

TEST(DocumentDialogs, TheSerialKeysOfAReceivedLineGiveALineOfOnePiecePerKey) {
  Sizes f;
  auto form = openForm("P");
  fillLine(*form, "A1", 3);
  // The third key repeats the first, so the first press of OK meets a duplicate.
  std::vector<std::string> keys{"K1", "K2", "K1"};
  int rounds = 0;
  ui::setModalLoop([&](ui::Form& d) {
    auto& z = static_cast<zoznamform&>(d);
    EXPECT_EQ(z.Grid.rowCount(), 3);
    for (int r = 1; r <= 3; ++r) EXPECT_TRUE(z.Grid.editCell(r, 1, keys[size_t(r - 1)])) << r;
    z.Cmdok.press();
    // A dialog still open after OK has refused the keys. Replacing the third key makes them
    // unique, and the second press must close it.
    if (!d.released()) {
      // A key given twice is refused and the dialog stays.
      ++rounds;
      EXPECT_EQ(f.boxes().back().text, "Kľúč K1 je zadaný viackrát !");
      EXPECT_TRUE(z.Grid.editCell(3, 1, "K3"));
      z.Cmdok.press();
    }
    EXPECT_TRUE(d.released());
  });
  EXPECT_TRUE(ui::resultTrue(open(*form, "s_kluczad", {})));
  // Without this count, a dialog that accepted the duplicate would skip the branch above
  // unnoticed.
  EXPECT_EQ(rounds, 1);
  Lines l(*form);
  ASSERT_EQ(l.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cell(l[i], "sklcis"), "A1") << i;
    // The quantity of 3 is split into three lines of 1, so the total received is unchanged.
    EXPECT_EQ(num(l[i], "mnozstvo"), 1) << i;
    EXPECT_EQ(num(l[i], "por_c"), double(i + 1)) << i;
  }
  EXPECT_EQ(cell(l[0], "kluc"), "K1");
  EXPECT_EQ(cell(l[1], "kluc"), "K2");
  EXPECT_EQ(cell(l[2], "kluc"), "K3");
  ui::setModalLoop({});
  form->Release();
}

TEST(DocumentDialogs, TheOrderChooserListsIssuedPurchaseOrdersAndTheReceiptTakesTheChosenOne) {
  Sizes f;
  f.setting("o_plnen", L(true));
  auto t = [](const char* n, int w) { return xb::dbf::field(n, 'C', w); };
  xb::createTableWithRows(f.dir.str("o_dokl.dbf"),
                          {t("id_obj", 10), t("obj_cislo", 10), t("pr_vyd", 1), t("partner", 6), t("inykluc", 20),
                           t("zakazka", 10)},
                          {{C("OB1"), C("77"), C("V"), C("P1"), C(""), C("")},
                           {C("OB2"), C("78"), C("P"), C("P2"), C(""), C("")},
                           {C("OB3"), C("79"), C("P"), C("P3"), C(""), C("")}});
  std::vector<std::string> listed;
  ui::setModalLoop([&](ui::Form& d) {
    listed = shown(d);
    auto& z = static_cast<zoznamform&>(d);
    // Row 2 is order 79, not the first row, so the result depends on the choice made here.
    z.Grid.ActivateCell(2, 1);
    z.Cmdok.press();
  });
  auto form = openForm("P");
  // Queued before the press because the question about taking over the order's contents comes up
  // during it. Even with No, the order number stays in the header.
  f.shown->answers.push_back(xb::mb::AnswerNo);
  form->Cmdobjvyb.press();
  // Order 77 has V in pr_vyd and is left out; the two with P are listed.
  EXPECT_EQ(listed, (std::vector<std::string>{"78", "79"}));
  EXPECT_EQ(xb::alltrim(form->fa->objednavka), "79");
  ASSERT_FALSE(f.boxes().empty());
  EXPECT_EQ(f.boxes().back().text, "Objednávka '79' existuje. Chcete preniesť jej obsah do dokladu ?");
  ui::setModalLoop({});
  form->Release();
}

}  // namespace

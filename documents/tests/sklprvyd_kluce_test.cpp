// The checks of a document's items and keys before posting, and the size
// and colour text of an EAN, on DBF tables of a firm on disk.
#include <gtest/gtest.h>

#include "documents/tests/documents_test_support.h"

namespace {

using namespace trav;
using namespace trav::doctest;

// `kontrola_sklcis` runs over three lines in both cases: an unknown item number, a line marked as
// keyed, and one more line of X. With `ctypapl` "S" it returns false and shows both messages, the
// unknown number first, so one finding does not end the check. With "P" the same lines pass
// without a box.
TEST(DocumentKeys, APostingStopsOnANumberThatIsNoCardAndOnAKeyedLineWithoutItsKey) {
  struct Case {
    const char* name;
    std::string letter;
    std::vector<std::string> boxes;
    bool ok;
  };
  const std::string unknown =
      "Na doklade sa nachádza položka s neexistujúcim skladovým číslom\r999999\rOpravte a skúste znovu !!!";
  const std::string nokey = "Na doklade sa nachádza položka, ktorá nemá vyplnený kľúč (Kľúč).\rOpravte a skúste znovu !!!";
  for (const Case& k : {Case{"stock", "S", {unknown, nokey}, false}, Case{"repairs", "P", {}, true}}) {
    DocFirm f;
    f.card("X", "001", 10);
    f.app->ctypapl = k.letter;
    f.setting("s_klako", N(3));
    f.setting("s_krt", C("Kľúč"));
    auto form = openForm("V");
    form->czobrpolia = "SDJMCHK";
    fillLine(*form, "999999", 1);
    form->pridajzaznam(false);
    fillLine(*form, "X", 2);
    {
      ui::FormSession in(form.get());
      xb::session().need("skv").replace("lkluc", L(true));
    }
    form->pridajzaznam(false);
    fillLine(*form, "X", 1);
    {
      ui::FormSession in(form.get());
      xb::Cursor& c = xb::session().need("skv");
      // Moves back from the last line to record 2, so a check that left the pointer where its scan
      // ended would fail the `recno` comparison below.
      c.go(2);
    }
    // Taken just before the check, so boxes shown while the form was opened and filled stay out of
    // the comparison.
    const size_t before = f.boxes().size();
    EXPECT_EQ(form->kontrola_sklcis(), k.ok) << k.name;
    std::vector<std::string> shown;
    for (size_t i = before; i < f.boxes().size(); ++i) {
      shown.push_back(f.boxes()[i].text);
      EXPECT_EQ(f.boxes()[i].title, "Kontrola položiek dokladu");
      // The mask keeps the icon bits of the message box type; the buttons are not compared.
      EXPECT_EQ(f.boxes()[i].type & 0xF0, xb::mb::IconStop);
    }
    EXPECT_EQ(shown, k.boxes) << k.name;
    {
      ui::FormSession in(form.get());
      EXPECT_EQ(xb::session().need("skv").recno(), 2u);  // the current line stays
    }
    form->Release();
  }
}

// The text is built from the names behind the two ids, not from `sizecolor`: EAN 222 stores "MR",
// but ids 2 and 7 give "M,červená". A colour id of 0 adds neither colour nor comma. Padding is
// trimmed from the argument and from the stored size name.
TEST(DocumentKeys, TheSizeAndColourOfAnEanComeFromItsSizeAndColourRows) {
  DocFirm f;
  using xb::dbf::field;
  xb::createTableWithRows(f.dir.str("druh_skl_ean.dbf"),
                          {field("skl_cislo", 'C', 6), field("ean", 'C', 16), field("sizecolor", 'C', 10),
                           field("id_size", 'N', 5, 0), field("id_color", 'N', 5, 0)},
                          {{C("X"), C("111"), C("M"), N(2), N(0)}, {C("X"), C("222"), C("MR"), N(2), N(7)},
                           {C("X"), C("333"), C("Q"), N(9), N(0)}});
  xb::createTableWithRows(f.dir.str("druh_skl_size.dbf"), {field("id_size", 'N', 5, 0), field("nazov", 'C', 20)},
                          {{N(2), C("M  ")}});
  xb::createTableWithRows(f.dir.str("s_velfar.dbf"), {field("id_color", 'N', 5, 0), field("nazov", 'C', 20)},
                          {{N(7), C("červená")}});
  auto form = openForm("P");
  EXPECT_EQ(form->zistivelkost("111"), "M");
  EXPECT_EQ(form->zistivelkost(" 222 "), "M,červená");
  EXPECT_EQ(form->zistivelkost("333"), "nie je");  // no size row
  // An EAN without a row gives the same text as one whose size row is missing, so a caller cannot
  // tell the two apart.
  EXPECT_EQ(form->zistivelkost("999"), "nie je");
  form->Release();
}

TEST(DocumentKeys, TheCardFilterTakesTheGroupPrefixAsAValueAndTheStockOfTheChosenWarehouse) {
  DocFirm f;
  {
    xb::SelectGuard keep;
    opendbf(Value::character("druh_skl"), Value::number(1));
    struct K {
      const char *no, *group;
      double s1, s2;
    };
    // C2 has a total stock of 3 but 0 in `stav001`, which separates a filter on the chosen
    // warehouse from one on `stav`.
    for (const K& k : {K{"C1", "A1X", 2, 0}, K{"C2", "A1Y", 0, 3}, K{"C3", "B7", 5, 5}, K{"C4", "A\"'[", 1, 0}}) {
      xb::Row r;
      r.set("skl_cislo", C(k.no)).set("skupina", C(k.group)).set("stav001", N(k.s1)).set("stav002", N(k.s2));
      r.set("stav", N(k.s1 + k.s2));
      xb::session().need("druh_skl").appendRow(r);
    }
    xb::session().closeTables();
  }
  auto form = openForm("V");
  // Reads the form's own `druh_skl` cursor from the top, so the result is what the current filter
  // lets through. The cursor is left at its end.
  auto shown = [&] {
    ui::FormSession in(form.get());
    std::vector<std::string> out;
    xb::Cursor& c = xb::session().need("druh_skl");
    for (c.goTop(); !c.eof(); c.skip()) out.push_back(xb::alltrim(c.get("skl_cislo").str()));
    return out;
  };
  using V = std::vector<std::string>;
  form->Vskladu.Value = C("001");
  form->set("cfullskup", C("A1"));
  EXPECT_EQ(shown(), (V{"C1", "C2"}));
  form->set("lfullstav", L(true));
  EXPECT_EQ(shown(), (V{"C1", "C2"}));  // waits for the next filter run
  form->aktivujfilter();
  EXPECT_EQ(shown(), (V{"C1"}));
  form->set("cfullskup", C(""));
  // Setting `cfullskup` ran the filter without a call to `aktivujfilter`. The empty prefix admits
  // every group, and the stock condition for "001" keeps 2, 5 and 1 but drops C2 with 0.
  EXPECT_EQ(shown(), (V{"C1", "C3", "C4"}));
  // A prefix holding every quote is taken as a value.
  form->set("cfullskup", C("A\"'["));
  EXPECT_EQ(shown(), (V{"C4"}));
  // A warehouse without a stock column adds no stock condition.
  form->Vskladu.Value = C("9Z");
  form->set("cfullskup", C("A1"));
  // `lfullstav` is still on, yet C2 is back although its `stav001` is 0.
  EXPECT_EQ(shown(), (V{"C1", "C2"}));
  form->Release();
}

}  // namespace

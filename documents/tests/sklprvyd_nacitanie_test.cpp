// Loading a posted document into the form from the DBF tables of a firm on
// disk, as itself and as its opposite, and walking the calling list.
#include <gtest/gtest.h>

#include "documents/tests/documents_load_support.h"

namespace {

using namespace trav;
using namespace trav::doctest;

// A transfer is stored as an issue row and a receipt row per item, and loading must fold each pair
// into one line. Both rows carry quantity 4, so a loader that took them all would give six lines.
TEST(DocumentLoad, ATransferOfThreeItemsStoredAsSixRowsLoadsThreeLinesWithTheTargetWarehousesStock) {
  LoadFirm f;
  f.card2("A", 10, 1);
  f.card2("B", 20, 2);
  f.card2("C", 30, 3);
  f.header("R1_key", "R", "001", "002");
  for (const char* item : {"A", "B", "C"}) {
    f.movement("R1_key", item, "V", 4, 10);
    f.movement("R1_key", item, "P", 4, 10);
  }
  auto form = opened("R", "R1_key");
  Lines l(*form);
  ASSERT_EQ(l.size(), 3u);
  const char* items[] = {"A", "B", "C"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cell(l[i], "sklcis"), items[i]);
    EXPECT_EQ(num(l[i], "stav"), double(i + 1)) << items[i];  // the stock of "002"
    // `stavvyd` is the line's quantity less the stock shown in `stav`: 4 - 1 = 3 for A, down to 4
    // - 3 = 1 for C.
    EXPECT_EQ(num(l[i], "stavvyd"), 4 - double(i + 1));
    // Numbered by loaded line, so the folded rows leave no gaps.
    EXPECT_EQ(num(l[i], "por_c"), double(i + 1));
  }
  EXPECT_EQ(form->fa->sklad, "001");
  EXPECT_EQ(form->fa->csklad, "002");
  EXPECT_EQ(form->Skl->prvyd, "R");
  // Either flag is accepted as the sign that the form is editing a stored document.
  EXPECT_TRUE(form->lrezimupravy || form->Skl->luprava);
  form->Release();
}

// The three movements cover a line whose list price has to be worked out, a line without a card,
// and a line with a stored list price. The cardless line must still be loaded, as dropping it
// would change the document.
TEST(DocumentLoad, LinesOfAReceiptTakeTheirStockBoundsListPriceCardAndGroupAndACardlessLineGetsNone) {
  LoadFirm f;
  f.card2("A", 4, 0, "A1", 7);
  f.group("A1", "132000");
  f.header("P1_key", "P", "001");
  f.movement("P1_key", "A", "P", 10, 90, 0, 10, D(2026, 9, 30));
  f.movement("P1_key", "ZZZ", "P", 2, 0, 0, 0);  // no card of this number
  f.movement("P1_key", "A", "P", 1, 50, 60, 0);
  auto form = opened("P", "P1_key");
  Lines l(*form);
  ASSERT_EQ(l.size(), 3u);
  // The carded line.
  EXPECT_EQ(num(l[0], "stav"), 4);
  // The stock bounds come from stock 4 and quantity 10: 10 - 4 = 6 for `stavvyd` and 4 + 10 = 14
  // for `stavpri`.
  EXPECT_EQ(num(l[0], "stavvyd"), 6);
  EXPECT_EQ(num(l[0], "stavpri"), 14);
  // The movement has no list price, so it is worked back from the price 90 and the 10 percent
  // discount: 90 / 0.9 = 100, and 120 with VAT at 20 percent. The division is why these two are
  // compared with a tolerance.
  EXPECT_NEAR(num(l[0], "stcena"), 100, 1e-9);
  EXPECT_NEAR(num(l[0], "stcenadph"), 120, 1e-9);
  EXPECT_EQ(num(l[0], "cena"), 90);
  EXPECT_EQ(cell(l[0], "druh"), "Karta A");
  EXPECT_EQ(cell(l[0], "skupina"), "A1");
  EXPECT_EQ(cell(l[0], "t_ucet"), "132000");
  EXPECT_EQ(cell(l[0], "rez_text1"), "nepoužíva sa");
  EXPECT_EQ(l[0].find("dat_spot")->julian(), xb::julianFromYmd(2026, 9, 30));
  EXPECT_EQ(num(l[0], "celkombdph"), 50);  // purchase price 5 × 10 on a receipt
  // The line without a card: no card, stock, group or date fields, and on
  // a receipt form its price 0 stays (there is no card price to take).
  EXPECT_EQ(cell(l[1], "sklcis"), "ZZZ");
  EXPECT_EQ(cell(l[1], "druh"), "");
  EXPECT_EQ(num(l[1], "stav"), 0);
  EXPECT_EQ(num(l[1], "stavpri"), 0);
  EXPECT_EQ(cell(l[1], "skupina"), "");
  EXPECT_EQ(cell(l[1], "t_ucet"), "");
  EXPECT_EQ(l[1].find("dat_spot")->julian(), 0);
  EXPECT_FALSE(l[1].find("lvelk")->asBool());
  // A stored list price stays.
  EXPECT_EQ(num(l[2], "stcena"), 60);
  EXPECT_EQ(num(l[2], "povzaznam"), 3);
  form->Release();
}

TEST(DocumentLoad, AReceiptFormTakesTheCardsPriceForALineStoredWithoutOne) {
  LoadFirm f;
  f.card2("A", 4, 0, "", 7);
  f.header("P2_key", "P", "001");
  f.movement("P2_key", "A", "P", 1, 0);
  f.movement("P2_key", "A", "P", 1, 9);
  auto form = opened("P", "P2_key");
  Lines l(*form);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(num(l[0], "cena"), 7);
  EXPECT_NEAR(num(l[0], "cenasdph"), 8.4, 1e-9);
  EXPECT_EQ(num(l[1], "cena"), 9);
  form->Release();
}

// The form is given a line and a partner first, so the test can see that a failed load leaves them
// alone. `natiahnidl` therefore has to know that the document exists before it clears or
// overwrites anything.
TEST(DocumentLoad, AnUnknownKeyShowsTheConsistencyMessageAndChangesNeitherLinesNorHeader) {
  LoadFirm f;
  f.card("X", "001", 10);
  auto form = openForm("V");
  fillLine(*form, "X", 2);
  form->fa->partner = "0042";
  const std::string number = form->fa->dod_list;
  EXPECT_FALSE(form->natiahnidl("NOPE_key"));
  // Stops the test here when no box was shown, since `back()` on an empty vector is undefined.
  ASSERT_FALSE(f.boxes().empty());
  EXPECT_EQ(f.boxes().back().text, "Chyba konzistencie údajov, spustite voľbu 'Kontrola dát'");
  EXPECT_EQ(f.boxes().back().title, "Qvaro pre Windows");
  EXPECT_EQ(f.boxes().back().type & 0xF0, xb::mb::IconStop);
  Lines l(*form);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(cell(l[0], "sklcis"), "X");
  EXPECT_EQ(num(l[0], "mnozstvo"), 2);
  EXPECT_EQ(form->fa->partner, "0042");
  EXPECT_EQ(form->fa->dod_list, number);
  form->Release();
}

// `uid_ret` is the `fik` of the `s_peniaze` row whose `id_dl` matches the document, with its
// padding trimmed. When that `fik` is blank, the number of the original document, "V100", stands
// in for it.
TEST(DocumentLoad, AsTheOppositeQuantitiesAreNegatedTheInvoiceIsCreditedAndTheReturnTakesTheFiscalId) {
  struct Case {
    const char* fik;
    const char* uid;
  };
  for (const Case& k : {Case{"  FIK-123  ", "FIK-123"}, Case{"", "V100"}}) {
    LoadFirm f;
    f.card2("A", 10, 0);
    f.header("V100_key", "V", "001", "", "F2026");
    f.movement("V100_key", "A", "V", 3, 10);
    // The row of another document comes first, so a lookup that took the first row without
    // matching the key would return "WRONG".
    xb::createTableWithRows(f.dir.str("s_peniaze.dbf"),
                            {xb::dbf::field("id_dl", 'C', 14), xb::dbf::field("fik", 'C', 40)},
                            {{C("OTHER"), C("WRONG")}, {C("V100_key"), C(k.fik)}});
    auto form = opened("V", "V100_key", true);
    Lines l(*form);
    ASSERT_EQ(l.size(), 1u) << k.uid;
    EXPECT_EQ(num(l[0], "mnozstvo"), -3);
    EXPECT_EQ(form->fa->fadobro, "F2026");
    // The return must have a key of its own, neither blank nor that of its source; keeping the old
    // key would tie it to the original document.
    EXPECT_NE(xb::alltrim(form->fa->id_dl), "V100_key");
    EXPECT_FALSE(xb::alltrim(form->fa->id_dl).empty());
    EXPECT_EQ(form->uid_ret, k.uid);
    EXPECT_NE(xb::alltrim(form->fa->dod_list), "V100");  // the new document keeps its own number
    form->Release();
  }
}

// Each move has two effects that must agree: the record pointer of the calling list and the
// document in the form. The line counts tell the documents apart, one line for V101 and two for
// V102.
TEST(DocumentLoad, NavigationWalksTheCallingListAndStopsAtEitherEndWithANotice) {
  LoadFirm f;
  f.twoIssues();
  documentList({"V101_key", "V102_key"});
  // The list belongs to data session 1, not to the form's session, so the guard switches there for
  // the read.
  auto listKey = [] {
    xb::SessionGuard list(1);
    return xb::alltrim(xb::session().need("sdlisty").get("id_dl").str());
  };
  // Appends "/nowait" to notices that do not hold up the user, so one string comparison checks
  // both text and mode.
  auto waits = [&] {
    std::vector<std::string> out;
    for (const auto& s : f.shown->shown)
      if (s.kind == "WAIT") out.push_back(s.text + (s.nowait ? "/nowait" : ""));
    return out;
  };
  auto form = opened("V", "V101_key");
  ASSERT_EQ(Lines(*form).size(), 1u);
  form->predosly();
  // Comparing the whole list also proves that opening the form showed no notice.
  EXPECT_EQ(waits(), std::vector<std::string>{"Prvý záznam.../nowait"});
  EXPECT_EQ(listKey(), "V101_key");
  EXPECT_EQ(Lines(*form).size(), 1u);

  form->dalsi();
  EXPECT_EQ(listKey(), "V102_key");
  Lines l(*form);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(cell(l[0], "sklcis"), "B");
  EXPECT_EQ(xb::alltrim(form->fa->id_dl), "V102_key");
  // Navigation moves `cdodlist` along with the header, so a later load without an argument would
  // stay on this document.
  EXPECT_EQ(form->cdodlist, "V102_key");
  EXPECT_EQ(xb::upper(form->Grid.RecordSource), "SKV");  // aliases ignore case

  form->dalsi();
  EXPECT_EQ(waits().back(), "Posledný záznam.../nowait");
  // The pointer has to be back on the last record after the attempt to go further; left past the
  // end, the list would give no valid key.
  EXPECT_EQ(listKey(), "V102_key");
  EXPECT_EQ(Lines(*form).size(), 2u);
  EXPECT_EQ(xb::alltrim(form->fa->id_dl), "V102_key");

  form->prvni();
  EXPECT_EQ(listKey(), "V101_key");
  EXPECT_EQ(Lines(*form).size(), 1u);
  form->posledny();
  EXPECT_EQ(listKey(), "V102_key");
  EXPECT_EQ(Lines(*form).size(), 2u);
  form->Release();
}

// The method is called by name with an argument list, which may be empty. Loading V102 by argument
// changes the header and lines but not `cdodlist`, so the call without an argument returns to
// V101.
TEST(DocumentLoad, TheMemberTableLoadsTheKeyItIsGivenAndTheFormsOwnKeyWithoutOne) {
  LoadFirm f;
  f.twoIssues();
  auto form = opened("V", "V101_key");
  // The last part of the test rests on this value, so the test ends here if opening did not set
  // it.
  ASSERT_EQ(form->cdodlist, "V101_key");
  EXPECT_TRUE(form->call("natiahnidl", {C("V102_key")}).asBool());
  EXPECT_EQ(xb::alltrim(form->fa->id_dl), "V102_key");
  EXPECT_EQ(Lines(*form).size(), 2u);
  EXPECT_TRUE(form->call("natiahnidl").asBool());  // no argument: the form's own document
  EXPECT_EQ(xb::alltrim(form->fa->id_dl), "V101_key");
  EXPECT_EQ(Lines(*form).size(), 1u);
  form->Release();
}

}  // namespace

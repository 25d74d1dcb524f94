/*
 * Checks the repair-code editor as a bare model, without a form or window. DiraFirm writes small
 * code tables, and editor() makes a control for one code letter. The tests then set a composed
 * code or choose list rows, and compare the separate parts, the composed result and the codes
 * offered. The rows differ in `irceced`, `cphilips` and `oblast`, so an expected list shows which
 * of them were let through.
 */
#include "service/ui/dira.h"

#include "service/ui/tests/servis_ui_support.h"
#include "xbase/data/session.h"

namespace trav {
namespace {

using namespace servisui;

// One layout serves all the code tables; each table fills just the columns it needs and leaves the
// others blank.
Fields codeFields() {
  return {F("kod", 'C', 4),      F("nazov", 'C', 30),   F("nazov_cz", 'C', 30), F("nazov_en", 'C', 30),
          F("cphilips", 'C', 10), F("irceced", 'C', 5), F("irisr", 'C', 1),     F("iriss", 'C', 1),
          F("oblast", 'C', 2)};
}

Cells row(const char* kod, const char* nazov, const char* cph = "", const char* irc = "", Cells more = {}) {
  Cells c{{"kod", C(kod)}, {"nazov", C(nazov)}, {"cphilips", C(cph)}, {"irceced", C(irc)}};
  // Written last, so an entry in `more` replaces a standard column of the same name.
  for (auto& [k, v] : more) c[k] = v;
  return c;
}

struct DiraFirm : Firm {
  std::shared_ptr<Host> host = std::make_shared<Host>();
  DiraFirm() {
    auto t = [&](const char* name, const std::vector<Cells>& rows) { makeRows(path(std::string(name) + ".dbf"), codeFields(), rows); };
    t("iriscond", {row("Z", "Stav B", "", "B", {{"nazov_cz", C("Stav česky")}}), row("Y", "Stav W", "", "W"),
                   row("X", "Stav CE", "CE", "S")});
    t("iriskodr", {row("R", "Hlavný R", "CE", "B"), row("Q", "Hlavný Q", "DAP", "W")});
    t("iriskods", {row("S", "Druhý S"), row("T", "Druhý T")});
    // RT2 stands before RT1 on purpose: a list that comes out as RT1, RT2 has been sorted and does
    // not follow the table's order.
    t("iriskody", {row("RT2", "Kód RT2", "", "", {{"irisr", C("R")}, {"iriss", C("T")}}),
                   row("RS", "Kód RS", "", "", {{"irisr", C("R")}, {"iriss", C("S")}}),
                   row("RT1", "Kód RT1", "", "", {{"irisr", C("R")}, {"iriss", C("T")}}),
                   row("QS", "Kód QS", "", "", {{"irisr", C("Q")}, {"iriss", C("S")}})});
    // The area letter is in `oblast` here and `kod` stays blank; the section rows refer to the
    // same letters.
    t("irisosec", {row("", "Mechanika", "", "B", {{"oblast", C("M")}}),
                   row("", "Elektrika", "", "W", {{"oblast", C("E")}})});
    t("irissec", {row("S1", "Sekcia M", "CE", "B", {{"oblast", C("M")}}),
                  row("S2", "Sekcia E", "DAP", "W", {{"oblast", C("E")}})});
    t("irisnet", {row("N1", "Netech 1"), row("N2", "Netech 2")});
    t("irischy", {row("D1", "Chyba B", "", "B"), row("D2", "Chyba W", "", "W")});
    t("irisddap", {row("P1", "Chyba DAP", "DAP", "")});
    t("irisopr", {row("O1", "Oprava", "CE", "B", {{"nazov_cz", C("Oprava česky")}})});
    setting("e_jazyk", C("SK"));
  }
  std::shared_ptr<dira> editor(const std::string& letter) {
    // The letter and the host have to be in place before Init, after which the tests expect
    // `ctypiris` and the lists to match them.
    host->setCcodeiris(letter);
    auto d = std::make_shared<dira>();
    d->host = host;
    EXPECT_TRUE(d->Init());
    return d;
  }
};

// The bound codes in list order; rows count from 1.
std::vector<std::string> codes(ui::ListControl& l) {
  std::vector<std::string> out;
  for (int i = 1; i <= l.ListCount(); ++i) out.push_back(str(l.boundValue(i)));
  return out;
}
using V = std::vector<std::string>;

TEST(ServisDira, CodesSplitComposeAndCheck) {
  DiraFirm f;
  auto d = f.editor("");
  d->setDiraFull("1");
  EXPECT_EQ(d->dira_flag, "1");
  // A flag alone gives 2, a flag with a full symptom gives 1, and empty or non-text input gives 0.
  // The latest answer also stays in `dira_status`.
  EXPECT_EQ(d->dira_kont(C("1")), 2);
  EXPECT_EQ(d->dira_status, 2);
  EXPECT_EQ(d->dira_kont(C("1,ZRS")), 1);
  EXPECT_EQ(d->dira_kont(C("")), 0);
  EXPECT_EQ(d->dira_kont(N(5)), 0);
  EXPECT_EQ(d->dira_status, 0);

  // The missing flag becomes "0". "ZRS" splits into the condition Z and the extended code RS,
  // whose table row supplies the main symptoms R and S.
  d->setDiraFull(",ZRS,ABCDEFGHIJKLMNOPQRST,REF1,S1,D1,O1");
  EXPECT_EQ(d->dira_flag, "0");
  EXPECT_EQ(d->dira_z, "Z");
  EXPECT_EQ(d->dira_kod, "RS");
  EXPECT_EQ(d->dira_r, "R");
  EXPECT_EQ(d->dira_s, "S");
  EXPECT_EQ(d->dira_partno, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(str(d->cbomain2.Value), "S");
  EXPECT_EQ(codes(d->cboext), (V{"RS"}));
  d->dira_vytvor();
  // Composing cuts the part number to 14 characters, A to N, while `dira_partno` held all 20 after
  // the split.
  EXPECT_EQ(d->dira_vysl, "0,ZRS,ABCDEFGHIJKLMN,REF1,S1,D1,O1");
  EXPECT_EQ(str(d->member<ui::txttextbox>("txtssect")->Value), "S1");
  EXPECT_EQ(str(d->member<ui::txttextbox>("txtsflag")->Value), "0");
  // A shorter code keeps the parts it does not reach.
  d->setDiraFull("1,YRS");
  EXPECT_EQ(d->dira_z, "Y");
  EXPECT_EQ(d->dira_defc, "D1");
  // Slash, dash, dot, blank and comma all go; a value that is not text gives an empty string.
  EXPECT_EQ(dira::zrusmedzery(C("a/b-c.d e,f")), "abcdef");
  EXPECT_EQ(dira::zrusmedzery(N(3)), "");
}

TEST(ServisDira, AnotherMainSymptomTakesTheFirstMatchingExtendedCode) {
  DiraFirm f;
  auto d = f.editor("A");
  // The fourth part is empty and has to survive composing as two commas in a row.
  d->setDiraFull("1,ZRS,P1,,S1,D1,O1");
  ASSERT_EQ(codes(d->cbomain2), (V{"S", "T"}));
  // Row 2 changes the second symptom from S to T. With R unchanged, RT1 and RT2 match, the first
  // is taken, and Z in front of it makes "ZRT1".
  d->cbomain2.chooseRow(2);  // T
  EXPECT_EQ(d->dira_s, "T");
  EXPECT_EQ(codes(d->cboext), (V{"RT1", "RT2"}));
  EXPECT_EQ(d->dira_kod, "RT1");
  EXPECT_EQ(d->dira_symc, "ZRT1");
  EXPECT_EQ(d->dira_vysl, "1,ZRT1,P1,,S1,D1,O1");
  EXPECT_EQ(str(d->txtsymc.Value), "ZRT1");
  // Choosing a condition code keeps the symptom code.
  for (int i = 1; i <= d->cbocond.ListCount(); ++i)
    if (str(d->cbocond.boundValue(i)) == "Z") d->cbocond.chooseRow(i);
  EXPECT_EQ(d->dira_symc, "ZRT1");
  // A defect chosen goes into the code and its summary field.
  d->cbodef.chooseRow(2);
  EXPECT_EQ(d->dira_vysl, "1,ZRT1,P1,,S1,D2,O1");
  EXPECT_EQ(str(d->member<ui::txttextbox>("txtsdef")->Value), "D2");
  // The symptom typed: its letters are taken apart, the code is not composed.
  d->upravsymptom("YQS");
  EXPECT_EQ(d->dira_z, "Y");
  EXPECT_EQ(d->dira_r, "Q");
  EXPECT_EQ(d->dira_kod, "QS");
  EXPECT_EQ(d->dira_vysl, "1,ZRT1,P1,,S1,D2,O1");
}

TEST(ServisDira, RowsOfferedByCodeLetterAndArea) {
  // One line per code letter with the codes each list must offer. For "C" these are the rows with
  // `cphilips` "CE", except in the area list; `irischy` has no such row, so no defects are
  // offered. The blank letter gets the "B" rows where the table sets `irceced`.
  struct Case {
    const char* letter;
    V cond, main1, area, sect, def, repa;
  } cases[] = {
      {"A", {"Z"}, {"R", "Q"}, {"", "M", "N"}, {"S1", "S2"}, {"D1", "D2"}, {"O1"}},
      {"", {"Z"}, {"R"}, {"", "M", "N"}, {"S1"}, {"D1"}, {"O1"}},
      {"C", {"X"}, {"R"}, {"", "M", "N"}, {"S1"}, {}, {"O1"}},
      {"W", {"Y"}, {"Q"}, {"", "E", "N"}, {"S1"}, {"D2"}, {"O1"}},
  };
  for (auto& k : cases) {
    // A new firm and editor for each letter, so an area chosen in one round cannot affect the
    // next.
    DiraFirm f;
    auto d = f.editor(k.letter);
    EXPECT_EQ(d->ctypiris, k.letter);
    EXPECT_EQ(codes(d->cbocond), k.cond) << k.letter;
    EXPECT_EQ(codes(d->cbomain1), k.main1) << k.letter;
    EXPECT_EQ(codes(d->cbomain2), (V{"S", "T"})) << k.letter;
    EXPECT_EQ(codes(d->cboarea), k.area) << k.letter;
    EXPECT_EQ(codes(d->cbosect), k.sect) << k.letter;
    EXPECT_EQ(codes(d->cbodef), k.def) << k.letter;
    EXPECT_EQ(codes(d->cborepa), k.repa) << k.letter;
    // The first and last areas are not rows of `irisosec`: the list adds a blank code for all
    // areas and "N" at the end.
    EXPECT_EQ(d->cboarea.List(1, 1), "Všetky");
    EXPECT_EQ(d->cboarea.List(d->cboarea.ListCount(), 1), "N Netechnická chyba");
    // Area "N": the non-technical sections, whatever the letter.
    d->cboarea.chooseRow(d->cboarea.ListCount());
    // These two codes come from `irisnet`, not from the section table.
    EXPECT_EQ(codes(d->cbosect), (V{"N1", "N2"})) << k.letter;
  }
  // An area chosen: its sections (with the product line for "C").
  DiraFirm f;
  auto d = f.editor("X");
  d->zvolarea("E");
  // S2 is the one section whose `oblast` is "E".
  EXPECT_EQ(codes(d->cbosect), (V{"S2"}));
  d = f.editor("C");
  d->zvolarea("E");
  // S2 carries "DAP" and not "CE", so the same area is empty for the letter "C".
  EXPECT_EQ(codes(d->cbosect), (V{}));
  d->lphildap = true;
  // The lists were filled during Init, before the flag was set, so the defect list is filled
  // again.
  d->naplnzoznam(dira::Def);
  EXPECT_EQ(codes(d->cbodef), (V{}));
  d = f.editor("P");
  d->lphildap = true;
  d->naplnzoznam(dira::Def);
  // P1 is in `irisddap`; the letter "P" together with the flag brings it up, whereas "C" with the
  // same flag got nothing.
  EXPECT_EQ(codes(d->cbodef), (V{"P1"}));
}

TEST(ServisDira, NamesFollowTheLanguageAndFallBackToSlovak) {
  DiraFirm f;
  // Replaces the "SK" written by the fixture. The language is set before an editor is made, and a
  // new editor is made after it changes again.
  f.setting("e_jazyk", C("CZ"));
  auto d = f.editor("");
  // Z has a Czech name, the main symptoms have none: Slovak shown.
  EXPECT_EQ(d->cbocond.List(1, 1), "Z Stav česky");
  EXPECT_EQ(d->cbomain1.List(1, 1), "R Hlavný R");
  EXPECT_EQ(d->cboarea.List(1, 1), "Všechny");
  // The repair list always shows the Slovak name.
  EXPECT_EQ(d->cborepa.List(1, 1), "O1 Oprava");
  f.setting("e_jazyk", C("EN"));
  d = f.editor("");
  EXPECT_EQ(d->cboarea.List(1, 1), "All");
  // No row has an English name, so the Slovak one appears, even though this row has a Czech one.
  EXPECT_EQ(d->cbocond.List(1, 1), "Z Stav B");
}

}  // namespace
}  // namespace trav

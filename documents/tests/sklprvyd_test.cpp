// The stock document form on a DBF firm on disk: the start with its first
// line, number and reservation, the per-user settings, adding and deleting
// lines, the number check, the refusals of posting, the posting split per
// warehouse with a card held by another process, the closing question and
// the tobacco packs.
#include <gtest/gtest.h>

#include <map>

#include <filesystem>

#include "documents/e_dphset.h"
#include "documents/tests/documents_test_support.h"
#include "xbase/os/ini.h"
#include "xbase/testing/child_holding.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"

namespace {

using namespace trav;
using namespace trav::doctest;

std::vector<xb::TestPresenter::Shown> boxes(const DocFirm& f) { return f.boxes(); }

TEST(DocumentStart, AnIssueFormStartsWithOneLineAndAReservedNumberOfItsSeries) {
  DocFirm f;
  auto form = openForm("V");
  Lines l(*form);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(num(l[0], "por_c"), 1);
  EXPECT_EQ(cell(l[0], "dira_flag"), "0");
  EXPECT_EQ(cell(l[0], "dira_text"), "Nie je");
  // por_c is the place of the line in the document and idr_skv its identity. Both start at 1 here,
  // but a deletion renumbers the first and leaves the second alone.
  EXPECT_EQ(num(l[0], "idr_skv"), 1);
  EXPECT_EQ(xb::alltrim(form->fa->dod_list), "V1");
  EXPECT_EQ(form->Txtdoklad.Text(), form->fa->dod_list);
  EXPECT_EQ(xb::vars().get("vstup").str(), "ODB");
  EXPECT_EQ(form->Skl->prvyd, "V");
  EXPECT_TRUE(form->Skl->lkontrolastavu);
  EXPECT_EQ(xb::alltrim(form->fa->sklad), "001");
  auto res = storedRows("autcisl");
  ASSERT_EQ(res.size(), 1u);
  EXPECT_EQ(cell(res[0], "typobratu"), "IDSV");
  EXPECT_EQ(cell(res[0], "doklad"), "V1");
  EXPECT_TRUE(res[0].find("blok")->asBool());
  // A second form of the same series gets the next number.
  auto other = openForm("V");
  // The first form is still open and nothing has been posted in this test, so V2 shows that the
  // reservation row alone is enough to push the series on.
  EXPECT_EQ(xb::alltrim(other->fa->dod_list), "V2");
  other->Release();
  form->Release();
}

TEST(DocumentStart, PerUserSettingsComeFromTheSectionOfTheForm) {
  DocFirm f;
  std::filesystem::create_directories(f.app->userProfileFolder());
  const std::string ini = f.app->userProfileFolder() + "SKLAD.INI";
  // The three values are text in the file and take the type of their member when the form starts:
  // "2" becomes the number 2, ".F." a logical false, and "Riadok" stays text. They stand under
  // "prijem", the section that a form of kind "P" reads.
  xb::os::writeProfileString(ini, "prijem", "npr_c", "2");
  xb::os::writeProfileString(ini, "prijem", "lclassic", ".F.");
  xb::os::writeProfileString(ini, "prijem", "_coznt1", "Riadok");
  auto receipt = openForm("P");
  EXPECT_EQ(receipt->npr_c, 2);
  EXPECT_FALSE(receipt->lclassic);
  EXPECT_EQ(receipt->_coznt1, "Riadok");
  EXPECT_FALSE(receipt->Cbocenuroven.Visible);  // receipts choose no price level
  EXPECT_EQ(xb::alltrim(receipt->fa->dod_list), "P1");
  receipt->Release();
  // The file written above is still on disk. With the section name changed in the callback its
  // values no longer reach the form, so npr_c is 1 instead of 2 and lclassic is true again.
  auto none = openForm("P", [](sklprvyd& s) { s.csekciaini = ""; });
  EXPECT_EQ(none->npr_c, 1);
  EXPECT_TRUE(none->lclassic);
  none->Release();
}

TEST(DocumentLines, DeletingRenumbersAndTheLastLineMakesWayForAnEmptyOne) {
  DocFirm f;
  auto form = openForm("V");
  // The form opens with one line, so three additions make four.
  for (int i = 0; i < 3; ++i) form->pridajzaznam(false);
  Lines four(*form);
  ASSERT_EQ(four.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(num(four[i], "por_c"), double(i + 1));
    EXPECT_EQ(num(four[i], "idr_skv"), double(i + 1));
  }
  {
    // The guard puts the form's own data session in place, where its "skv" lines live. The block
    // closes it again before the form's method is called.
    ui::FormSession in(form.get());
    // The record the cursor stands on is the one that zruszaznam deletes. Taking the second of
    // four leaves idr_skv 1, 3, 4, while por_c is closed up to 1, 2, 3.
    xb::session().need("skv").go(2);
  }
  form->zruszaznam();
  Lines three(*form);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(num(three[0], "idr_skv"), 1);
  EXPECT_EQ(num(three[1], "idr_skv"), 3);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(num(three[i], "por_c"), double(i + 1));
  // Three deletions meet three lines. The third removes the last one, and an empty line with por_c
  // 1 is put in its place so that the document can still be typed into.
  form->zruszaznam();
  form->zruszaznam();
  form->zruszaznam();
  Lines one(*form);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(num(one[0], "por_c"), 1);
  EXPECT_EQ(cell(one[0], "sklcis"), "");
  // With lvymazposl set the last line goes without a replacement, and the document may have no
  // line at all.
  form->lvymazposl = true;
  form->zruszaznam();
  EXPECT_EQ(Lines(*form).size(), 0u);
  // Saving forbidden: neither adding nor deleting.
  form->l_zakazulozit = true;
  form->pridajzaznam(false);
  // The list was already empty before the call, so a size still at 0 means that the addition was
  // refused.
  EXPECT_EQ(Lines(*form).size(), 0u);
  form->Release();
}

TEST(DocumentLines, ABlockedLineIsNotDeleted) {
  DocFirm f;
  auto form = openForm("V");
  {
    ui::FormSession in(form.get());
    xb::session().need("skv").replace("lblok", L(true));
  }
  form->zruszaznam();
  // Deleting the sole line would also leave one line, the empty replacement. The count therefore
  // cannot tell a refusal by itself, and the message box is checked as well.
  EXPECT_EQ(Lines(*form).size(), 1u);
  auto b = boxes(f);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "Položka je blokovaná a nesmie sa zrušiť !");
  EXPECT_EQ(b[0].title, "Zrušenie položky");
  // The exclamation icon is 48, which is 16 + 32, the stop and the question icon together. The
  // masked value has to equal 48; a test for non-zero would accept those two as well.
  EXPECT_EQ(b[0].type & 48, 48);
  form->Release();
}

TEST(DocumentNumber, AnExistingNumberOfTheSameDirectionIsRefused) {
  DocFirm f;
  {
    xb::SelectGuard keep;
    opendbf(Value::character("skl_dokl"), Value::number(1));
    xb::Row r;
    // The direction in pr_vyd decides the outcome: the same number P100 is free for an issue ("V")
    // and taken for a receipt ("P").
    r.set("id_dl", C("P100_1")).set("dod_list", C("P100")).set("pr_vyd", C("P"));
    xb::session().need("skl_dokl").appendRow(r);
    xb::session().closeTables();
  }
  auto issue = openForm("V");
  issue->fa->dod_list = "P100";
  EXPECT_TRUE(issue->txtdoklad_valid());  // another direction
  // An accepted number is handed on to the numbering object, which then works with P100 in place
  // of the number the form had proposed.
  EXPECT_EQ(issue->Autcisl->cndokcislo, "P100");
  issue->Release();
  auto form = openForm("P");
  form->fa->dod_list = "P100";
  EXPECT_FALSE(form->txtdoklad_valid());
  auto b = boxes(f);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "Doklad 'P100' existuje. Ak ho chcete upravovať, musíte si ho otvoriť cez prehľad dokladov !!!");
  EXPECT_EQ(b[0].title, "Kontrola čísla dokladu");
  EXPECT_EQ(b[0].type & 64, 64);
  form->Release();
}

TEST(DocumentPosting, ChecksRefuseAndLeaveTheTablesAlone) {
  struct Case {
    const char* name;
    const char* prvyd;
    // Runs after the line has been filled and breaks exactly one condition, so each case meets a
    // single refusal and a single box.
    std::function<void(DocFirm&, sklprvyd&)> set;
    const char* text;
    const char* title;
  };
  const std::vector<Case> cases = {
      {"no warehouse", "V", [](DocFirm&, sklprvyd& s) { s.fa->sklad = ""; },
       "Nemáte pridelené číslo skladu, doplňte a potom zaraďte !!!", "Kontrola čísla skladu"},
      {"no number", "V", [](DocFirm&, sklprvyd& s) { s.fa->dod_list = "          "; },
       "Nemáte pridelené číslo dokladu, doplňte a potom zaraďte !!!", "Kontrola čísla dokladu"},
      {"archive", "V", [](DocFirm& f, sklprvyd&) { f.app->larchiv = true; }, "Doklad nie je v archíve možné upravovať !!!!",
       "Úprava dokladu"},
      {"job warehouse", "R",
       [](DocFirm& f, sklprvyd& s) {
         // This refusal takes the setting s_xxzak and the warehouse "XXX" in csklad together, on a
         // form of kind "R".
         f.setting("s_xxzak", L(true));
         s.fa->csklad = "XXX";
       },
       "Nemáte zadané číslo zákazky !", "Kontrola zákazky"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own firm, so a setting or the archive flag of one case cannot reach the
    // next.
    DocFirm f;
    f.card("X", "001", 10);
    auto form = openForm(c.prvyd);
    fillLine(*form, "X", 1);
    c.set(f, *form);
    // The file size is compared besides the rows, because a DBF record that is appended and then
    // marked deleted still leaves the file longer.
    const auto before = std::filesystem::file_size(f.dir.str("skl_dokl.dbf"));
    f.shown->shown.clear();
    EXPECT_FALSE(form->Cmdzarad.zarad());
    auto b = boxes(f);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].text, c.text);
    EXPECT_EQ(b[0].title, c.title);
    EXPECT_EQ(storedRows("skl_dokl").size(), 0u);
    EXPECT_EQ(std::filesystem::file_size(f.dir.str("skl_dokl.dbf")), before);
    EXPECT_EQ(Lines(*form).size(), 1u);
    f.app->larchiv = false;
    form->Release();
  }
}

TEST(DocumentPosting, AHostThatPostsWithoutANumberIsNotAskedForOne) {
  DocFirm f;
  f.card("X", "001", 10);
  auto form = openForm("V", [](sklprvyd& s) { s.Name = "o_vystman"; });
  fillLine(*form, "X", 1);
  form->fa->dod_list = "          ";
  // The result is not read on purpose: the test is about the missing question for a number, not
  // about whether this host's posting succeeds.
  form->Cmdzarad.zarad();
  for (const auto& b : boxes(f)) EXPECT_NE(b.title, "Kontrola čísla dokladu");
  form->Release();
}

// A firm with card X in warehouse 001 and card Y in 002, plus an open issue form that may issue
// from several warehouses and carries the number P100. The form is a member of the derived struct,
// so it is destroyed before the DocFirm base whose tables it works on.
struct Split : DocFirm {
  std::shared_ptr<sklprvyd> form;
  Split() {
    card("X", "001", 10);
    card("Y", "002", 10);
    form = openForm("V", [](sklprvyd& s) { s.lvydajviacskl = true; });
    form->fa->dod_list = "P100";
    EXPECT_TRUE(form->txtdoklad_valid());
  }
  // One more line, of a card, with no warehouse of its own.
  void lineWithoutWarehouse(const std::string& no, double q) {
    form->pridajzaznam(false);
    {
      ui::FormSession in(form.get());
      // The line just added is the last one, and the cursor has to stand on it before fillLine
      // runs, or an earlier line could be overwritten.
      xb::session().need("skv").goBottom();
    }
    fillLine(*form, no, q);
  }
  // Fills the starting line with 2 of X from 001 and, when both is set, adds a second line with 3
  // of Y from 002. The quantities differ so that the sums show which line went into which
  // document.
  void lines(bool both) {
    fillLine(*form, "X", 2, "001");
    if (!both) return;
    form->pridajzaznam(false);
    {
      ui::FormSession in(form.get());
      xb::session().need("skv").goBottom();
    }
    fillLine(*form, "Y", 3, "002");
  }
  // Number and warehouse of each stored document, in the order of the table. The tests compare by
  // index, so the order of posting matters too.
  std::vector<std::pair<std::string, std::string>> documents() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : storedRows("skl_dokl")) out.emplace_back(cell(r, "dod_list"), cell(r, "sklad"));
    return out;
  }
  // Works in two steps, since movements carry the document's key and not its number: the number is
  // looked up in skl_dokl to get id_dl, then mnozstvo is summed over the movements with that key.
  // If several documents had the number, the last one would count.
  double issued(const std::string& number) {
    std::string key;
    for (const auto& r : storedRows("skl_dokl"))
      if (cell(r, "dod_list") == number) key = cell(r, "id_dl");
    double q = 0;
    for (const auto& r : storedRows("skl_poh"))
      if (cell(r, "id_dl") == key) q += num(r, "mnozstvo");
    return q;
  }
};

TEST(DocumentPosting, LinesOfTwoWarehousesBecomeOneDocumentEachAndTheFormStartsAgain) {
  Split t;
  t.lines(true);
  ASSERT_TRUE(t.form->Cmdzarad.zarad());
  EXPECT_TRUE(t.form->lvysl);
  auto docs = t.documents();
  ASSERT_EQ(docs.size(), 2u);
  // The typed number gets one letter per warehouse, in warehouse order: 001 becomes P100a and 002
  // becomes P100b.
  EXPECT_EQ(docs[0], std::make_pair(std::string("P100a"), std::string("001")));
  EXPECT_EQ(docs[1], std::make_pair(std::string("P100b"), std::string("002")));
  EXPECT_EQ(t.issued("P100a"), 2);
  EXPECT_EQ(t.issued("P100b"), 3);
  // A new document does not close its form after posting. The form goes back to a single empty
  // line and a fresh number, ready for the next document.
  Lines l(*t.form);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(cell(l[0], "sklcis"), "");
  EXPECT_EQ(num(l[0], "por_c"), 1);
  const std::string next = xb::alltrim(t.form->fa->dod_list);
  EXPECT_FALSE(next.empty());
  EXPECT_NE(next, "P100");
  bool saved = false;
  for (const auto& s : t.shown->shown) saved = saved || (s.kind == "WAIT" && s.text == "Položky boli úspešne zapísané...");
  EXPECT_TRUE(saved);
  t.form->Release();
}

TEST(DocumentPosting, LinesOfOneWarehouseKeepTheNumberAsTyped) {
  Split t;
  t.lines(false);
  ASSERT_TRUE(t.form->Cmdzarad.zarad());
  auto docs = t.documents();
  ASSERT_EQ(docs.size(), 1u);
  // Splitting is switched on in this fixture, yet with a single warehouse there is nothing to
  // split and no letter is added.
  EXPECT_EQ(docs[0], std::make_pair(std::string("P100"), std::string("001")));
  t.form->Release();
}

TEST(DocumentPosting, APartThatFailsStopsTheSplitAndTheNextPostingGoesOnWithTheNextLetter) {
  Split t;
  t.lines(true);
  // The record number is looked up before the other process starts, because the lambda below locks
  // by record number and not by card number.
  const uint32_t y = t.cardRecord("Y");
  ASSERT_GT(y, 0u);
  // Another program holds Y's card.
  xbtest::ChildHolding other([&] {
    t.restart();
    opendbf(Value::character("druh_skl"), Value::number(1));
    return xb::session().need("druh_skl").table()->rlock(y);
  });
  ASSERT_TRUE(other.holding());
  t.shown->shown.clear();
  t.form->Cmdzarad.zarad();
  EXPECT_FALSE(t.form->lvysl);
  auto docs = t.documents();
  // The 001 part is posted first and stays posted as P100a. The 002 part fails on Y's locked card
  // and writes no document, so the split is not undone as a whole.
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].first, "P100a");
  bool told = false;
  for (const auto& b : t.boxes())
    told = told || (b.text == "Chyba pri zápise, položky neboli zapísané..." && b.title == "Qvaro" && (b.type & 16));
  EXPECT_TRUE(told);
  Lines left(*t.form);
  ASSERT_EQ(left.size(), 1u);
  // The posted X has left the form and Y is still there, so posting again cannot issue X a second
  // time.
  EXPECT_EQ(cell(left[0], "sklcis"), "Y");
  // The number is back to its form without a letter. Otherwise the next part would be built on
  // P100a or P100b instead of on P100.
  EXPECT_EQ(xb::alltrim(t.form->fa->dod_list), "P100");
  // The reservation the form made stays.
  bool reserved = false;
  for (const auto& r : storedRows("autcisl")) reserved = reserved || (cell(r, "typobratu") == "IDSV" && r.find("blok")->asBool());
  EXPECT_TRUE(reserved);

  other.release();
  ASSERT_TRUE(t.form->Cmdzarad.zarad());
  EXPECT_TRUE(t.form->lvysl);
  docs = t.documents();
  ASSERT_EQ(docs.size(), 2u);
  // One line of one warehouse is left, which would normally keep P100 as typed. Because P100a
  // already exists as a part of this document, the rest continues with b.
  EXPECT_EQ(docs[1], std::make_pair(std::string("P100b"), std::string("002")));
  EXPECT_EQ(t.issued("P100b"), 3);
  t.form->Release();
}

// A line without a warehouse goes with the document's warehouse, split or
// not; no line is left out, and the form says the lines are saved only when
// every one is in the stock movements.
TEST(DocumentPosting, ALineWithoutAWarehouseGoesWithTheDocumentsWarehouse) {
  struct Case {
    const char* name;
    bool both;  // lines of 001 and 002, or of 001 only
    std::vector<std::pair<std::string, std::string>> docs;
  };
  for (const Case& c : {Case{"split", true, {{"P100a", "001"}, {"P100b", "002"}}},
                        Case{"not split", false, {{"P100", "001"}}}}) {
    SCOPED_TRACE(c.name);
    Split t;
    t.card("Z", "001", 10);
    t.form->fa->sklad = "001";
    t.lines(c.both);
    t.lineWithoutWarehouse("Z", 4);
    t.shown->shown.clear();
    ASSERT_TRUE(t.form->Cmdzarad.zarad());
    EXPECT_TRUE(t.form->lvysl);
    EXPECT_EQ(t.documents(), c.docs);
    std::map<std::string, std::pair<std::string, double>> moved;  // card -> warehouse, quantity
    // Keyed by card, which is enough here because each card stands on one line.
    for (const auto& r : storedRows("skl_poh")) moved[cell(r, "skl_cislo")] = {cell(r, "sklad"), num(r, "mnozstvo")};
    EXPECT_EQ(moved["X"], std::make_pair(std::string("001"), 2.0));
    EXPECT_EQ(moved["Z"], std::make_pair(std::string("001"), 4.0));
    // Y is looked up only in the split case, since operator[] would insert a missing Y and spoil
    // the size check below.
    if (c.both) EXPECT_EQ(moved["Y"], std::make_pair(std::string("002"), 3.0));
    EXPECT_EQ(moved.size(), c.both ? 3u : 2u);
    // The first document is the one of 001 in both cases. It holds 2 of X and the 4 of Z that came
    // without a warehouse, together 6.
    EXPECT_EQ(t.issued(c.docs[0].first), 6);
    bool saved = false;
    for (const auto& s : t.shown->shown) saved = saved || s.text == "Položky boli úspešne zapísané...";
    EXPECT_TRUE(saved);
    t.form->Release();
  }
  // No warehouse on the document either (all warehouses): the lines without
  // one are a part of their own, first in order, posted without a warehouse
  // as a document that is not split posts them.
  Split t;
  t.card("Z", "001", 10);
  t.form->fa->sklad = "   ";
  t.lines(true);
  t.lineWithoutWarehouse("Z", 4);
  t.shown->shown.clear();
  ASSERT_TRUE(t.form->Cmdzarad.zarad());
  EXPECT_TRUE(t.form->lvysl);
  // The blank warehouse sorts before 001 and takes the letter a, so X's part moves to b and Y's to
  // c.
  EXPECT_EQ(t.documents(), (std::vector<std::pair<std::string, std::string>>{
                               {"P100a", ""}, {"P100b", "001"}, {"P100c", "002"}}));
  EXPECT_EQ(t.issued("P100a"), 4);
  EXPECT_EQ(t.issued("P100b"), 2);
  EXPECT_EQ(t.issued("P100c"), 3);
  EXPECT_EQ(storedRows("skl_poh").size(), 3u);
  bool saved = false;
  for (const auto& s : t.shown->shown) saved = saved || s.text == "Položky boli úspešne zapísané...";
  EXPECT_TRUE(saved);
  t.form->Release();
}

// The issue form opening a posted document through its own loader.
class OpenedIssue : public sklprvyd {
 public:
  // The key goes to the base constructor, which runs first; kind and ini section are then set
  // here, before Show loads the document.
  explicit OpenedIssue(const std::string& key) : sklprvyd(C(key)) {
    prvyd = "V";
    csekciaini = "vydaj";
  }
};

TEST(DocumentPosting, AnEditedDocumentClosesTheFormAfterItsPostingAndTheCallerGetsTrue) {
  DocFirm f;
  f.card("X", "001", 10);
  // The document as posted earlier: two pieces of X.
  auto first = openForm("V");
  first->fa->dod_list = "P100";
  fillLine(*first, "X", 2);
  ASSERT_TRUE(first->Cmdzarad.zarad());
  ASSERT_TRUE(first->lvysl);
  first->Release();
  auto stored = storedRows("skl_dokl");
  ASSERT_EQ(stored.size(), 1u);
  const std::string key = cell(stored[0], "id_dl");

  // Packs each numbering row into one text, for example "IDSVV1+" for a blocked V1. Comparing two
  // such lists catches a new row, a changed number and a changed blok flag at once.
  auto reservations = [] {
    std::vector<std::string> out;
    for (const auto& r : storedRows("autcisl"))
      out.push_back(cell(r, "typobratu") + cell(r, "doklad") + (r.find("blok")->asBool() ? "+" : "-"));
    return out;
  };
  const auto before = reservations();
  auto form = std::make_shared<OpenedIssue>(key);
  ASSERT_TRUE(form->Show());
  EXPECT_TRUE(form->lrezimupravy);
  EXPECT_TRUE(form->lciznovu);
  EXPECT_EQ(form->cdodlist, key);
  EXPECT_EQ(form->Cmdzarad.Caption, "Upraviť");
  EXPECT_FALSE(form->Vskladu.Enabled);
  EXPECT_EQ(xb::alltrim(form->fa->dod_list), "P100");  // an opened document takes no new number
  EXPECT_EQ(reservations(), before);
  {
    Lines loaded(*form);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(cell(loaded[0], "sklcis"), "X");
    EXPECT_EQ(num(loaded[0], "mnozstvo"), 2);
    // The card started with 10 and the first posting issued 2.
    EXPECT_EQ(num(loaded[0], "stav"), 8);  // what the posting left on the card
  }
  fillLine(*form, "X", 4);
  EXPECT_TRUE(form->Cmdzarad.zarad());
  EXPECT_TRUE(form->lvysl) << (f.boxes().empty() ? "" : f.boxes().back().text);
  // Nobody calls Release here: posting an opened document closes the form itself, unlike a new
  // document, which starts again. Unload then hands the caller true.
  EXPECT_TRUE(form->released());
  EXPECT_TRUE(form->Unload().asBool());
  // The stored document changed; no other was made.
  stored = storedRows("skl_dokl");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(cell(stored[0], "id_dl"), key);
  double q = 0;
  int rows = 0;
  // The rows are counted along with the sum, because an added second movement of 2 would also give
  // 4. One row with 4 means that the old movement was replaced.
  for (const auto& r : storedRows("skl_poh"))
    if (cell(r, "id_dl") == key) q += num(r, "mnozstvo"), ++rows;
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(q, 4);
}

TEST(DocumentPosting, AUserBelowLevelSevenMayNotChangeAnOpenedDocument) {
  DocFirm f;
  // Set before the form is made, so the right is already 5 when Show decides whether the document
  // may be changed.
  f.app->cdbpravo = "5";
  auto form = std::make_shared<sklprvyd>(C("P100_k1"));
  form->prvyd = "V";
  form->csekciaini = "vydaj";
  ASSERT_TRUE(form->Show());
  EXPECT_TRUE(form->l_zakazulozit);
  EXPECT_FALSE(form->Cmdzarad.Enabled);
  form->pridajzaznam(false);
  // The form shows its single line, and a working pridajzaznam would have made it two.
  EXPECT_EQ(Lines(*form).size(), 1u);
  form->Release();
}

TEST(DocumentClosing, ANewDocumentWithLinesAsksBeforeItCloses) {
  DocFirm f;
  auto form = openForm("V");
  fillLine(*form, "X", 1);
  // No answer is queued, so the box returns its default button, which DefaultSecond makes No, and
  // the form stays open.
  EXPECT_FALSE(form->Release());  // the default answer is No
  auto b = boxes(f);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "Doklad obsahuje položky !\r\nChcete ukončiť doklad bez zaradenia položiek ?");
  EXPECT_EQ(b[0].title, "Koniec zadávania");
  EXPECT_EQ(b[0].type, xb::mb::YesNo + xb::mb::IconQuestion + xb::mb::DefaultSecond);
  EXPECT_FALSE(form->released());
  f.shown->answers.push_back(xb::mb::AnswerYes);
  EXPECT_TRUE(form->Release());
  // The form was closed without posting, so the caller gets false, the opposite of an edited
  // document that was posted.
  EXPECT_FALSE(form->Unload().asBool());
}

TEST(DocumentKeys, CtrlDeleteIsBoundWhileTheFormIsActive) {
  DocFirm f;
  auto form = openForm("V");
  form->pridajzaznam(false);
  ASSERT_EQ(Lines(*form).size(), 2u);
  EXPECT_NE(ui::keyboard().binding(ui::keyOfLabel("CTRL+DEL")), "~");
  ui::dispatchKey(ui::keyOfLabel("CTRL+DEL"));
  // Only in the grid: the focus is elsewhere, nothing goes.
  EXPECT_EQ(Lines(*form).size(), 2u);
  form->Grid.SetFocus();
  ui::dispatchKey(ui::keyOfLabel("CTRL+DEL"));
  EXPECT_EQ(Lines(*form).size(), 1u);
  // Ctrl+K from the grid to the print button, Ctrl+U back to the grid.
  form->pressKey({11, ui::key::Ctrl});
  EXPECT_EQ(form->ActiveControl(), &form->Cmddoklad);
  form->pressKey({21, ui::key::Ctrl});
  EXPECT_EQ(form->ActiveControl(), &form->Grid);
  // "+" adds a line and leaves no "+" in it.
  form->pressKey({'+', 0});
  ui::keyboard().drain();
  Lines l(*form);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(cell(l[1], "sklcis"), "");
  form->Release();
  // Released: the key does nothing any more.
  EXPECT_FALSE(ui::keyboard().runBinding(ui::keyOfLabel("CTRL+DEL")));
}

TEST(DocumentTobacco, PacksOfOneItemMergeIntoItsFirstLine) {
  DocFirm f;
  auto form = openForm("V");
  {
    ui::FormSession in(form.get());
    auto& skv = xb::session().need("skv");
    skv.replace("sklcis", C("T1"));
    skv.replace("typprace", C("T"));
    skv.replace("kluc", C("0000001"));
    xb::Row second;
    // The second line has the same item and type but another kluc, so the merge goes by item and
    // not by that key.
    second.set("sklcis", C("T1")).set("typprace", C("T")).set("kluc", C("0000002")).set("por_c", N(2));
    skv.appendRow(second);
    auto& tat = xb::session().need("skv_tat");
    for (int size : {20, 20, 20, 10}) {
      xb::Row r;
      r.set("sklcis", C("T1")).set("koefmn", N(size)).set("tat", C("K" + std::to_string(size)));
      tat.appendRow(r);
    }
  }
  form->tabak_spracuj();  // without an argument nothing changes
  EXPECT_EQ(Lines(*form).size(), 2u);
  form->tabak_spracuj(L(true));
  Lines l(*form);
  ASSERT_EQ(l.size(), 1u);
  // The quantity comes from the pack rows and not from the lines, whose mnozstvo is not set here:
  // 20 + 20 + 20 + 10 = 70.
  EXPECT_EQ(num(l[0], "mnozstvo"), 70);
  // kluc of the remaining line is overwritten with a summary of the packs, counted per size with
  // the smallest size first.
  EXPECT_EQ(cell(l[0], "kluc"), "1 x 10 + 3 x 20");
  form->Release();
}

TEST(DocumentRates, TheVatRatesFollowTheDateOfTheTable) {
  DocFirm f;
  xb::createTableWithRows(f.dir.str("dphsadzby.dbf"),
                          {xb::dbf::field("platnost", 'D', 8), xb::dbf::field("dph1", 'N', 5, 2),
                           xb::dbf::field("dph2", 'N', 5, 2), xb::dbf::field("dph3", 'N', 5, 2)},
                          {{D(2011, 1, 1), N(10), N(20), N(0)}, {D(2025, 1, 1), N(19), N(23), N(5)}});
  // The date lies between the two rows, so the row of 2011 still holds. The next call uses the
  // very day of the second row, which already counts.
  e_dphset(D(2024, 6, 1));
  EXPECT_EQ(xb::vars().get("dph2").toDouble(), 20);
  e_dphset(D(2025, 1, 1));
  EXPECT_EQ(xb::vars().get("dph1").toDouble(), 19);
  EXPECT_EQ(xb::vars().get("dph2").toDouble(), 23);
  EXPECT_EQ(xb::vars().get("dph3").toDouble(), 5);
  // The call before left 19 and 23, so 10 and 20 are set anew here and not simply kept.
  e_dphset(D(2001, 1, 1));  // before every row
  EXPECT_EQ(xb::vars().get("dph1").toDouble(), 10);
  EXPECT_EQ(xb::vars().get("dph2").toDouble(), 20);
  EXPECT_EQ(xb::vars().get("dph3").toDouble(), 5);
  e_dphset(N(2024));
  EXPECT_EQ(xb::vars().get("dph2").toDouble(), 20);
}

}  // namespace

// The quick item picker of the document form: the card list and the group
// tree switched on and off, adding a card, the group and stock filter with
// its focus, F2 and Enter, the name typed into a line, and the card grid of a
// form built on this one; on DBF tables of a firm on disk.
#include <gtest/gtest.h>

#include "documents/tests/documents_test_support.h"
#include "stockui/sklpvgrdruh.h"
#include "stockui/sklpvskup.h"
#include "ui/model/registry.h"

namespace {

using namespace trav;
using namespace trav::doctest;

// The stock and group values are picked so that each filter gives a different answer. B2 is the
// one card with no stock, prefix "1" takes in A1 and B2 of group 12 as well as D4 of group 1, and
// C3 sits alone in group 2. Changing one of these values shifts the expected lists in several
// tests below.
struct PickerFirm : DocFirm {
  // Appends one card through the table opened by opendbf and closes the tables again, so each call
  // starts from nothing open. The prices follow from pci with 20 percent tax: for C3, pci 3 gives
  // p_ci 3, p_cdi 3.6, p_cii 6 and p_cdii 7.2. The stock s1 goes into both stav and stav001.
  void karta(const std::string& no, const std::string& name, const std::string& group, double s1, double pci) {
    xb::SelectGuard keep;
    opendbf(Value::character("druh_skl"), Value::number(1));
    xb::Row r;
    r.set("skl_cislo", C(no)).set("druh", C(name)).set("skupina", C(group)).set("mer_jed", C("ks"));
    r.set("stav", N(s1)).set("stav001", N(s1)).set("p_ci", N(pci)).set("p_cdi", N(pci * 1.2)).set("dan", N(20));
    r.set("p_cii", N(pci * 2)).set("p_cdii", N(pci * 2.4));
    xb::session().need("druh_skl").appendRow(r);
    xb::session().closeTables();
  }
  PickerFirm() {
    karta("A1", "Zemiaky", "12", 5, 1);
    karta("B2", "Jablká", "12", 0, 2);
    karta("C3", "Hrušky", "2", 3, 3);
    karta("D4", "Jahody", "1", 1, 4);
    using xb::dbf::field;
    // Code 12 extends code 1, so it has a parent to hang under in the tree, while 345 has neither
    // 34 nor 3 above it and must fall back to the root.
    std::vector<std::vector<Value>> groups;
    for (const auto& [code, name] : std::vector<std::pair<const char*, const char*>>{
             {"1", "Ovocie"}, {"12", "Zelenina"}, {"2", "Iné"}, {"345", "Bez rodiča"}})
      groups.push_back({C(code), C(name), C("604000"), C("504000"), C(std::string("Tovar ") + code), C("")});
    xb::createTableWithRows(dir.str("skl_skup.dbf"),
                            {field("skupina", 'C', 5), field("text", 'C', 30), field("t_ucet", 'C', 6),
                             field("n_ucet", 'C', 6), field("t_text", 'C', 40), field("stredisko", 'C', 6)},
                            groups);
  }
};

// Null while the picker is off, which the tests use as the sign that the list is gone. The pointer
// must be fetched again after lkbdr is switched off and on.
sklpvgrdruh* cardList(sklprvyd& f) { return f.member<sklpvgrdruh>("kbdruh"); }
sklpvskup* groupTree(sklprvyd& f) { return f.member<sklpvskup>("kbskup"); }

// The card under the card list's cursor and the cards it shows.
std::string current(sklprvyd& f) {
  // The record position wanted is that of the form's own druh_skl, so the form's session is
  // entered before the cursor is looked up.
  ui::FormSession in(&f);
  xb::Cursor& c = xb::session().need("druh_skl");
  return c.eof() ? std::string() : xb::alltrim(c.get("skl_cislo").str());
}
// Reads the card numbers as the grid shows them, top to bottom, so both filter and order are
// checked. The column is found by its ControlSource, compared in lower case against the bare field
// name, because its position depends on the column set in use. Rows and columns count from 1.
std::vector<std::string> shown(sklprvyd& f) {
  std::vector<std::string> out;
  ui::Grid& g = cardList(f)->Grddruhy;
  g.Refresh();
  int col = 0;
  for (int i = 1; i <= g.ColumnCount(); ++i)
    if (xb::lower(g.column(i)->ControlSource) == "skl_cislo") col = i;
  for (int r = 1; r <= g.rowCount(); ++r) out.push_back(g.cellText(r, col));
  return out;
}
// Walks from the top and leaves the cursor on the first card with that number. Focus is not
// touched, so a test can move the cursor and then press a key in whichever control is active. FAIL
// ends just this helper; the calling test runs on with the failure recorded.
void pointAt(sklprvyd& f, const std::string& no) {
  ui::FormSession in(&f);
  xb::Cursor& c = xb::session().need("druh_skl");
  for (c.goTop(); !c.eof(); c.skip())
    if (xb::alltrim(c.get("skl_cislo").str()) == no) return;
  FAIL() << no;
}

TEST(QuickPicker, TheCardListComesWithTheFormsColumnsAndGoesWithTheGroupTree) {
  PickerFirm f;
  auto form = openForm("V");
  // Set before the list is switched on, since the stock column's caption, "Stav - 001", is
  // expected to carry this warehouse.
  form->fa->sklad = "001";
  // The group tree's check box of the button row, disabled until the list is shown.
  auto& chkskup = form->Chkskup;
  chkskup.Enabled = false;
  // Taken before the switch, because showing the list shortens the grid and the divider is
  // reckoned from the old height. With a top of 100 and a height of 300, the bottom is 400 and the
  // divider falls at 100 + 150 + 24 = 274.
  const int gridBottom = form->Grid.Top + form->Grid.Height;
  form->set("lkbdr", L(true));
  EXPECT_TRUE(chkskup.Enabled);
  sklpvgrdruh* list = cardList(*form);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(form->lkbdr);
  EXPECT_TRUE(form->lfullscreen);
  EXPECT_FALSE(form->lclassic);
  EXPECT_EQ(list->czobrpolia, "SDJMCH");
  std::vector<std::string> captions;
  for (int i = 1; i <= list->Grddruhy.ColumnCount(); ++i) captions.push_back(list->Grddruhy.column(i)->header().Caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"Skl. číslo", "Druh", "Cena bez DPH", "Stav - 001"}));
  // Row 1 is A1 with a stock of 5, and column 4 is the stock column, shown with three decimals.
  EXPECT_EQ(list->Grddruhy.cellText(1, 4), "5.000");
  EXPECT_EQ(shown(*form), (std::vector<std::string>{"A1", "B2", "C3", "D4"}));
  // The divider lies 24 pixels below the middle of the grid as it was; the
  // grid ends above it and the list starts below it.
  EXPECT_EQ(form->nprv, form->Grid.Top + (gridBottom - form->Grid.Top) / 2 + 24);
  EXPECT_LT(form->Grid.Top + form->Grid.Height, form->nprv);
  EXPECT_GT(list->Top, form->nprv);
  EXPECT_LE(list->Top + list->Height, form->Height);
  EXPECT_FALSE(list->Chkblok.Enabled);
  EXPECT_EQ(list->Cmdpresun.ToolTipText, "Presunie položku do zoznamu");
  // Switching it on again keeps the one list.
  form->set("lkbdr", L(true));
  EXPECT_EQ(cardList(*form), list);

  form->set("lkbsk", L(true));
  sklpvskup* tree = groupTree(*form);
  ASSERT_NE(tree, nullptr);
  // The tree takes a strip at the right, the grid and the list end before it.
  EXPECT_EQ(tree->Top, form->Grid.Top);
  EXPECT_EQ(tree->Left + tree->Width, form->Width);
  EXPECT_EQ(tree->OleTree.Height, 274);  // the tree keeps its designed size
  EXPECT_LT(form->Grid.Left + form->Grid.Width, tree->Left);
  EXPECT_LT(list->Left + list->Width, tree->Left);
  EXPECT_TRUE(tree->Cmdzrusskup.Visible);

  // The tree depends on the list: switching off lkbdr alone also removes the tree and resets
  // lkbsk. Neither list nor tree may be dereferenced after this step.
  form->set("lkbdr", L(false));
  EXPECT_EQ(cardList(*form), nullptr);
  EXPECT_EQ(groupTree(*form), nullptr);
  EXPECT_FALSE(chkskup.Enabled);
  EXPECT_FALSE(form->member<ui::Line>("lprv")->Visible);
  EXPECT_FALSE(form->lkbsk);
  EXPECT_FALSE(form->lfullscreen);
  form->Release();
}

// The switch can refuse: lkbdr is set to true but reads back false when the list cannot be built,
// so the outcome has to be read from the property after setting it.
TEST(QuickPicker, AListThatCannotOpenTheCardTableFallsBackToOff) {
  PickerFirm f;
  auto form = openForm("P");
  {
    ui::FormSession in(form.get());
    // The form's cursor is closed before the files are removed, so that the list has to open the
    // table anew and finds none.
    xb::session().closeAlias("druh_skl");
  }
  std::filesystem::remove(f.dir.str("druh_skl.dbf"));
  std::filesystem::remove(f.dir.str("druh_skl.cdx"));
  form->set("lkbdr", L(true));
  EXPECT_FALSE(form->lkbdr);
  EXPECT_FALSE(form->lfullscreen);
  EXPECT_EQ(cardList(*form), nullptr);
  form->Release();
}

TEST(QuickPicker, AddingTheCardFillsTheLineOrANewOneWhenTheListIsBlocked) {
  // One row per way of adding. Each starts from a single line with card A1 and quantity 2; blok
  // goes into Chkblok, mn1 into the form's l_mn1, and emptyList leaves no card to add. In the
  // unticked row, C3 replaces A1 and the quantity drops from 2 to 0; in the last row the line
  // keeps A1 and its 2.
  struct Case {
    const char* name;
    bool blok, mn1, emptyList;
    std::vector<std::string> lines;
    double qty;  // of the last line (a card put in by the engine starts at 0)
    bool listKeepsFocus;
  };
  for (const Case& k : {Case{"unticked: the line is overwritten", false, false, false, {"C3"}, 0, false},
                        Case{"ticked: a new line first", true, false, false, {"A1", "C3"}, 0, false},
                        Case{"ticked with quantity 1", true, true, false, {"A1", "C3"}, 1, true},
                        Case{"no card under the cursor", false, false, true, {"A1"}, 2, false}}) {
    PickerFirm f;
    auto form = openForm("V");
    form->l_mn1 = k.mn1;
    fillLine(*form, "A1", 2);
    form->set("lkbdr", L(true));
    sklpvgrdruh& list = *cardList(*form);
    // The list comes up with this box disabled, as the first test checks, so it is enabled by hand
    // before it is ticked.
    list.Chkblok.Enabled = true;
    list.Chkblok.Value = L(k.blok);
    // No group code starts with ZZ, so the filter leaves the list without a card and presun has to
    // return false.
    if (k.emptyList) form->set("cfullskup", C("ZZ"));
    else pointAt(*form, "C3");
    // Focus starts in the list, so the check further down can tell whether presun moved it to the
    // grid or left it alone.
    list.Grddruhy.SetFocus();
    // The count is compared after the call: presun must not raise a message box, not even when
    // there is no card to add.
    const size_t boxes = f.boxes().size();
    EXPECT_EQ(list.presun(), !k.emptyList) << k.name;
    EXPECT_EQ(f.boxes().size(), boxes) << k.name;
    Lines l(*form);
    std::vector<std::string> items;
    for (size_t i = 0; i < l.size(); ++i) items.push_back(cell(l[i], "sklcis"));
    EXPECT_EQ(items, k.lines) << k.name;
    if (!k.emptyList) EXPECT_EQ(cell(l[l.size() - 1], "druh"), "Hrušky") << k.name;
    {
      ui::FormSession in(form.get());
      EXPECT_EQ(xb::session().need("skv").get("mnozstvo").toDouble(), k.qty) << k.name;
    }
    if (!k.emptyList) {
      ui::Control* focus = form->ActiveControl();
      const bool inList = focus == &list.Grddruhy;
      EXPECT_EQ(inList, k.listKeepsFocus) << k.name;
      // With the quantity still 0, focus moves to the quantity column so it can be typed next.
      // When l_mn1 has already put in 1, the list keeps the focus and the next card can be picked
      // at once.
      if (!k.listKeepsFocus) {
        EXPECT_EQ(focus, &form->Grid) << k.name;
        EXPECT_EQ(form->Grid.ActiveColumn(), form->gridColumn("Colmnozstvo")) << k.name;
      }
    }
    {
      ui::FormSession in(form.get());
      xb::session().need("skv").replace("mnozstvo", N(0));
    }
    form->Release();
  }
}

TEST(QuickPicker, F2InTheGridFocusesTheListWhereEnterAndADoubleClickAddTheCard) {
  PickerFirm f;
  auto form = openForm("V");
  form->set("lkbdr", L(true));
  sklpvgrdruh& list = *cardList(*form);
  form->Grid.SetFocus();
  ASSERT_TRUE(form->Grid.ActivateCell(1, form->gridColumn("Colsklcis")));
  // F2 arrives as key code -1, and the active cell is in the card number column when it is
  // pressed.
  form->pressKey({-1, 0});
  EXPECT_EQ(form->ActiveControl(), &list.Grddruhy);
  pointAt(*form, "D4");
  form->pressKey({ui::key::Enter, 0});
  EXPECT_EQ(cell(Lines(*form)[0], "sklcis"), "D4");
  EXPECT_EQ(form->ActiveControl(), &form->Grid);
  // Focus is back in the grid by now, so the double click is raised on the list itself. Chkblok is
  // unticked, so A1 overwrites D4 in the same first line.
  pointAt(*form, "A1");
  list.Grddruhy.DblClick();
  EXPECT_EQ(cell(Lines(*form)[0], "sklcis"), "A1");
  // The stock button opens the outside form without arguments.
  std::vector<size_t> opened;
  // The registered factory records how many arguments it was given and builds no form. The
  // expected {0} is a vector with one element: opened once, with zero arguments.
  ui::registerForm("s_stavjed", [&](const std::vector<Value>& a) -> std::shared_ptr<ui::Form> {
    opened.push_back(a.size());
    return nullptr;
  });
  list.Cmdstavskl.Click();
  EXPECT_EQ(opened, std::vector<size_t>{0});
  form->Release();
}

TEST(QuickPicker, TheFilterTakesTheGroupAndTheStockAndFocusesTheList) {
  PickerFirm f;
  auto form = openForm("V");
  form->Vskladu.Value = C("001");
  form->set("lkbdr", L(true));
  sklpvgrdruh& list = *cardList(*form);
  form->Grid.SetFocus();
  // Setting the group runs the filter at once and pulls the focus from the grid to the list.
  // Setting lfullstav only stores the flag until aktivujfilter runs. The match is by prefix, so
  // "1" also finds the cards of group 12.
  form->set("cfullskup", C("1"));
  EXPECT_EQ(shown(*form), (std::vector<std::string>{"A1", "B2", "D4"}));
  EXPECT_EQ(form->ActiveControl(), &list.Grddruhy);
  form->set("lfullstav", L(true));
  EXPECT_EQ(shown(*form), (std::vector<std::string>{"A1", "B2", "D4"}));  // waits for the next run
  form->aktivujfilter();
  EXPECT_EQ(shown(*form), (std::vector<std::string>{"A1", "D4"}));
  EXPECT_EQ(current(*form), "A1");
  // Clearing the group reruns the filter with the stock condition still on: C3 comes back, while
  // B2 with zero stock stays out.
  form->set("cfullskup", C(""));
  EXPECT_EQ(shown(*form), (std::vector<std::string>{"A1", "C3", "D4"}));
  form->Release();
}

TEST(QuickPicker, TheGroupTreeSetsAndClearsThePrefixAndClosesItself) {
  PickerFirm f;
  auto form = openForm("V");
  form->set("lkbdr", L(true));
  form->set("lkbsk", L(true));
  sklpvskup* tree = groupTree(*form);
  ASSERT_NE(tree, nullptr);
  ui::TreeItems& t = tree->OleTree.Oletree;
  std::vector<std::string> nodes;
  // Each node is written as key<parent:text@depth. Keys are the group code plus an underscore, and
  // 0_ stands for the root, so 12_<1_ is group 12 one level below group 1.
  for (const auto& n : t.nodes)
    nodes.push_back(n.key + "<" + n.parent + ":" + n.text + "@" + std::to_string(t.depth(t.indexOf(n.key))));
  // A group whose parent code is no group hangs under the nearest one there is.
  EXPECT_EQ(nodes, (std::vector<std::string>{"1_<0_:Ovocie@0", "12_<1_:Zelenina@1", "2_<0_:Iné@0", "345_<0_:Bez rodiča@0"}));
  EXPECT_FALSE(t.pictures);
  t.click(t.indexOf("12_"), 1);
  EXPECT_EQ(form->cfullskup, "12");
  EXPECT_EQ(shown(*form), (std::vector<std::string>{"A1", "B2"}));
  tree->Cmdzrusskup.press();
  EXPECT_EQ(form->cfullskup, "");
  EXPECT_EQ(shown(*form), (std::vector<std::string>{"A1", "B2", "C3", "D4"}));
  t.click(t.indexOf("12_"), 1);  // the same group again filters again
  EXPECT_EQ(form->cfullskup, "12");
  // Hiding the tree hides the clear button; the close button stays.
  tree->Visible = false;
  tree->notify("Visible");
  EXPECT_FALSE(tree->Cmdzrusskup.Visible);
  EXPECT_FALSE(tree->OleTree.Visible);
  EXPECT_TRUE(tree->Cmdzavri.Visible);
  tree->Visible = true;
  tree->notify("Visible");
  EXPECT_TRUE(tree->Cmdzrusskup.Visible);
  // The close button resets lkbsk and removes the tree, so the tree pointer is dead from here on.
  // The card list stays: the dependence runs one way, from tree to list.
  tree->Cmdzavri.press();
  EXPECT_FALSE(form->lkbsk);
  EXPECT_EQ(groupTree(*form), nullptr);
  EXPECT_NE(cardList(*form), nullptr);
  form->Release();
}

TEST(QuickPicker, ANameTypedIntoTheLineShowsTheFirstCardByNameOrStaysOnTheLastFound) {
  PickerFirm f;
  auto form = openForm("V");
  form->set("lkbdr", L(true));
  const int col = form->gridColumn("Coldruh");
  ASSERT_GT(col, 0);
  form->Grid.SetFocus();
  ASSERT_TRUE(form->Grid.ActivateCell(1, col));
  struct Step {
    int key;
    const char* card;
  };
  // "J": Jablká before Jahody by name; "Jah": Jahody; "Jahx": none, so the
  // last card found stays.
  for (const Step& s : {Step{'J', "B2"}, Step{'a', "B2"}, Step{'h', "D4"}, Step{'x', "D4"}}) {
    form->pressKey({s.key, 0});
    EXPECT_EQ(current(*form), s.card) << char(s.key);
  }
  // The form remembers the found card by its record number, which is still that of D4 after the x
  // that matched nothing.
  EXPECT_EQ(form->nzazdruh, double(f.cardRecord("D4")));
  {
    ui::FormSession in(form.get());
    EXPECT_EQ(xb::lower(xb::session().alias()), "skv");  // the line cursor stays current
  }
  // The picker off: typing moves nothing.
  form->Grid.cancelCellEdit();
  form->set("lkbdr", L(false));
  // Parked on A1, a card that J does not match: if the search still ran with the picker off, the
  // cursor would move to B2.
  pointAt(*form, "A1");
  form->Grid.SetFocus();
  ASSERT_TRUE(form->Grid.ActivateCell(1, col));
  form->pressKey({'J', 0});
  EXPECT_EQ(current(*form), "A1");
  form->Grid.cancelCellEdit();
  form->Release();
}

// A form built on the document form with a card grid of its own.
class ownGrid : public sklprvyd {
 public:
  ownGrid() {
    auto& g = add<ui::grdgrid>("grddruhy");
    g.RecordSource = "druh_skl";
    g.czoznampoli = "skl_cislo,stav,p_ci";
    g.vytvorpolia();
  }
};

TEST(QuickPicker, ADerivedFormsCardGridFollowsTheWarehouseAndThePriceLevel) {
  PickerFirm f;
  auto form = std::make_shared<ownGrid>();
  form->prvyd = "V";
  form->csekciaini = "vydaj";
  ASSERT_TRUE(form->Show());
  auto* g = form->member<ui::Grid>("grddruhy");
  auto* stav = g->member<ui::Column>("colstav");
  auto* cena = g->member<ui::Column>("colp_ci");
  ASSERT_TRUE(stav && cena);
  // The spaces around the code must be trimmed to arrive at the field stav001. An empty warehouse,
  // tried next, switches the column back to the total in stav.
  form->Vskladu.Value = C(" 001 ");
  form->grdruhzmensklad();
  EXPECT_EQ(stav->ControlSource, "druh_skl.stav001");
  EXPECT_EQ(stav->header().Caption, "Stav 001");
  form->Vskladu.Value = C("");
  form->grdruhzmensklad();
  EXPECT_EQ(stav->ControlSource, "druh_skl.stav");
  struct Case {
    double npr_c, level;
    const char *source, *caption;
  };
  // The caption follows npr_c: 1 is without tax, 2 with tax. The field also depends on the level:
  // level 2 with tax gives p_cdii, while levels 3 and 5 both end at p_ciii, the latter under the
  // caption with tax.
  for (const Case& k : {Case{1, 1, "druh_skl.p_ci", "Cena bez DPH"}, Case{2, 2, "druh_skl.p_cdii", "Cena s DPH"},
                        Case{1, 3, "druh_skl.p_ciii", "Cena bez DPH"}, Case{2, 5, "druh_skl.p_ciii", "Cena s DPH"}}) {
    // Both values are set before grdruhzmenceny is called, since the column is rebound by that
    // call.
    form->npr_c = k.npr_c;
    form->Skl->ncenuroven = k.level;
    form->grdruhzmenceny();
    EXPECT_EQ(cena->ControlSource, k.source) << k.level;
    EXPECT_EQ(cena->header().Caption, k.caption) << k.level;
  }
  form->Release();
}

}  // namespace

// The list window of results over real tables: views, the tree's
// conditions, marked-records mode, a refused filter, kept properties.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "ui/model/frmedit.h"
#include "ui/model/menu.h"
#include "ui/model/registry.h"
#include "ui/model/vysled.h"
#include "ui/testing/driver.h"
#include "xbase/data/commands.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"

using namespace ui;
using xb::Value;

namespace {

// Drives the list window over real tables in a temporary folder. The fixture writes a stock table,
// its views and a tree of groups; tests open the window, choose views, click nodes or edit the
// condition table pompodm, then compare the grid, the status bar and pfilterbrow. Conditions take
// effect through activatefilter, called by the controls or by the test itself. The tables are open
// in the form's data session, so a test that touches them enters it with FormSession first. The
// presenter, the modal loop and the registries are shared, which is why tests replace the modal
// loop and put it back.
Value C(const std::string& s) { return Value::character(s); }

struct Browser : ::testing::Test {
  xb::RuntimeScope rt;
  xbtest::TempDir dir{"uivysled"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  void SetUp() override {
    xb::setPresenter(shown);
    xb::os::setDefaultFolder(dir.str());
    // Row 4 (P4) is deleted.
    xb::createTableWithRows(dir / "sklad.dbf", xb::parseFieldList("kod C(10), nazov C(20), skupina C(12), citlac L"),
                            {{C("P1"), C("prvý"), C("01"), Value::logical(false)},
                             {C("P2"), C("druhý"), C("0101"), Value::logical(false)},
                             {C("P3"), C("tretí"), C("02"), Value::logical(false)},
                             {C("P4"), C("zmazaný"), C("01"), Value::logical(false)},
                             {C("P5"), C("dlhý"), C("9876543210"), Value::logical(false)}},
                            {3});
    // The DEL row has X as its table yet is offered for SKLAD too, as is ALL; only SKUPINY names a
    // field, and that one brings the tree.
    std::vector<std::vector<Value>> views;
    for (auto [zobr, kmen, pole, text] : {std::tuple{"ALL", "ALL", "", "Všetky záznamy"},
                                          {"DEL", "X", "", "Vymazané"},
                                          {"SKUPINY", "SKLAD", "skupina", "Skupiny"}})
      views.push_back({C(zobr), C(kmen), C(pole), C("text"), C(""), C(""), C(text), C(""), C("")});
    xb::createTableWithRows(dir / "ecomitem.dbf",
                            xb::parseFieldList("zobrdbf C(12), kmendbf C(12), pole C(10), poletext C(12), "
                                               "defapodm C(30), image C(6), text C(20), text_en C(20), "
                                               "podmienka C(40)"),
                            views);
    // A node's key is its code with an underscore, and parent holds the key of the node above,
    // with 0_ for the top level. The longest key has 11 characters, which is why the field is
    // wider than the code's.
    xb::createTableWithRows(dir / "skupiny.dbf", xb::parseFieldList("key C(14), parent C(14), text C(30), skupina C(12)"),
                            {{C("01_"), C("0_"), C("Potraviny"), C("01")},
                             {C("0101_"), C("01_"), C("Pečivo"), C("0101")},
                             {C("02_"), C("0_"), C("Nápoje"), C("02")},
                             {C("9876543210_"), C("0_"), C("Dlhý kód"), C("9876543210")}});
  }
  // Builds the window without showing it, so a test can set more properties before Show. The
  // constant Name matters: the kept settings are stored under it, and a second window finds them
  // by it.
  std::shared_ptr<frm_vysled> open() {
    auto f = std::make_shared<frm_vysled>();
    f->Name = "frmsklad";
    f->calias = "sklad";
    f->grddefapolia = "kod,nazov,skupina";
    f->grddefavelkost = "60,120,60";
    f->Olecbo.cdaba = "SKLAD";
    f->Rwprop.nkdeuloz = 3;
    return f;
  }
  // The number is padded on the left to eight places, so 4 becomes seven blanks and a 4.
  static std::string status(int n) { return "Zobrazených záznamov : " + xb::padl(std::to_string(n), 8); }
  // Chooses a view by its key and returns its position, counted from 1. An unknown key fails the
  // test with a message and returns 0.
  static int chooseView(frm_vysled& f, const std::string& key) {
    auto& items = f.Olecbo.Oleimgcombo.items;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].key == key) return f.Olecbo.Oleimgcombo.choose(int(i + 1)), int(i + 1);
    ADD_FAILURE() << "no view " << key << " of " << items.size() << " sel " << f.Olecbo.vhodnota;
    return 0;
  }
  static int nodeOf(frm_vysled& f, const std::string& key) { return f.OleTree.Oletree.indexOf(key); }
  // Reads what the grid shows in one column, so the result reflects the filter and the order. Rows
  // and columns count from 1.
  static std::vector<std::string> column(frm_vysled& f, int col) {
    std::vector<std::string> out;
    for (int r = 1; r <= f.Grdgrid.rowCount(); ++r) out.push_back(xb::alltrim(f.Grdgrid.cellText(r, col)));
    return out;
  }
  static std::string text(const xb::Row& r, const char* name) {
    const Value* v = r.find(name);
    return v ? v->str() : std::string("<none>");
  }
  // The work table's row of a field.
  static xb::Row conditionOf(frm_vysled& f, const std::string& pole) {
    // The work table lives in the form's session, which is current only while this object exists.
    // The first row with the field's name is returned, or an empty row when there is none.
    FormSession in(&f);
    xb::Cursor& wt = xb::session().need("pompodm");
    for (wt.goTop(); !wt.eof(); wt.skip(1))
      if (xb::alltrim(wt.get("pole").str()) == pole) return wt.scatterRow();
    return {};
  }
};

}  // namespace

TEST_F(Browser, DefaultStartAppliesTheUniversalViewAndCounts) {
  auto f = open();
  ASSERT_TRUE(f->Show());
  EXPECT_EQ(f->Olecbo.vhodnota, "ALL_");
  EXPECT_FALSE(f->OleTree.Visible);
  EXPECT_FALSE(f->Chktreeview.Enabled);
  EXPECT_EQ(f->Olesbar.Caption, status(4));  // the deleted row is hidden
  EXPECT_EQ(column(*f, 1), (std::vector<std::string>{"P1", "P2", "P3", "P5"}));
  EXPECT_FALSE(f->Grdgrid.DeleteMark);
  // No detail form, report list, sum or notes: their buttons are off.
  EXPECT_FALSE(f->Cmddetail.Enabled);
  EXPECT_FALSE(f->cmdtlac.Enabled);
  EXPECT_FALSE(f->Cmdsuma.Enabled);

  // This view turns the selection round: only the deleted P4 is listed, and the grid shows the
  // delete mark until another view is chosen.
  chooseView(*f, "DEL_");
  EXPECT_EQ(column(*f, 1), (std::vector<std::string>{"P4"}));
  EXPECT_EQ(f->Olesbar.Caption, status(1));
  EXPECT_TRUE(f->Grdgrid.DeleteMark);
  chooseView(*f, "ALL_");
  EXPECT_EQ(f->Olesbar.Caption, status(4));
  EXPECT_FALSE(f->Grdgrid.DeleteMark);
  f->Release();
}

TEST_F(Browser, TreeNodesFilterByCodePrefix) {
  auto f = open();
  ASSERT_TRUE(f->Show());
  chooseView(*f, "SKUPINY_");
  EXPECT_TRUE(f->OleTree.Visible);
  EXPECT_TRUE(f->Chktreeview.Enabled);
  ASSERT_EQ(f->OleTree.Oletree.nodes.size(), 4u);

  struct Case {
    const char* key;
    const char* fox;
    const char* text;
    std::vector<std::string> rows;
  };
  // The code's length sets the prefix: 01 has two characters, so LEFT(SKUPINA,2) catches both 01
  // of P1 and 0101 of P2. The text of the ten-character code ends without a dot.
  for (const Case& c : {Case{"01_", "LEFT(SKUPINA,2)='01'", "Skupina  01.", {"P1", "P2"}},
                        Case{"9876543210_", "LEFT(SKUPINA,10)='9876543210'", "Skupina  9876543210", {"P5"}},
                        Case{"02_", "LEFT(SKUPINA,2)='02'", "Skupina  02.", {"P3"}}}) {
    SCOPED_TRACE(c.key);
    // Button 1 is the left one. The click alone must set the condition, filter the grid and update
    // the count; no activatefilter is called here.
    f->OleTree.Oletree.click(nodeOf(*f, c.key), 1);
    xb::Row r = conditionOf(*f, "SKUPINA");
    EXPECT_EQ(xb::alltrim(text(r, "podm_fox")), c.fox);
    EXPECT_EQ(xb::alltrim(text(r, "podm_slk")), c.text);
    // The browse filter equals the node's condition exactly, so nothing is added by the view
    // itself.
    EXPECT_EQ(f->pfilterbrow, c.fox);
    EXPECT_EQ(column(*f, 1), c.rows);
    EXPECT_EQ(f->Olesbar.Caption, status(int(c.rows.size())));
  }
  // Back to the universal view: the tree's condition is off again.
  chooseView(*f, "ALL_");
  EXPECT_EQ(f->Olesbar.Caption, status(4));
  f->Release();
}

TEST_F(Browser, MarkedRecordsConditionAddsAndRemovesExactlyItsColumn) {
  auto f = open();
  ASSERT_TRUE(f->Show());
  f->lautprepvelkpoli = false;
  // Two lists in step: the first width belongs to the first field, and so on. Whatever adds or
  // removes a field must do the same in both.
  f->grdpolia = "kod,nazov,skupina", f->grdvelkost = "60,120,60";
  {
    FormSession in(f.get());
    xb::Cursor& wt = xb::session().need("pompodm");
    wt.appendBlank();
    // The condition is the logical field itself. No stock row has it set, so the grid is empty
    // here and the test looks only at the columns.
    wt.replace({{"pole", C("CITLAC")}, {"pouzit", Value::logical(true)}, {"podm_fox", Value::memo("CITLAC")},
                {"podm_slk", C("Označené")}});
  }
  f->activatefilter();
  EXPECT_EQ(f->grdpolia, "citlac,kod,nazov,skupina");
  EXPECT_EQ(f->grdvelkost, "10,60,120,60");
  EXPECT_EQ(f->Grdgrid.ColumnCount(), 4);
  EXPECT_TRUE(f->Cmdoznvsetko.Visible);
  // A second run with the same condition must find citlac already in the list, or the column would
  // be doubled.
  f->activatefilter();  // a second application adds nothing
  EXPECT_EQ(f->grdpolia, "citlac,kod,nazov,skupina");
  {
    FormSession in(f.get());
    xb::Cursor& wt = xb::session().need("pompodm");
    // Relies on the marked-records condition being the first row of the work table.
    wt.goTop();
    wt.replace("pouzit", Value::logical(false));
  }
  // Only the leading citlac and its width 10 go; the other three fields keep their order and
  // widths.
  f->activatefilter();
  EXPECT_EQ(f->grdpolia, "kod,nazov,skupina");
  EXPECT_EQ(f->grdvelkost, "60,120,60");
  EXPECT_EQ(f->Grdgrid.ColumnCount(), 3);
  EXPECT_FALSE(f->Cmdoznvsetko.Visible);
  f->Release();
}

TEST_F(Browser, ABrokenBrowseExpressionKeepsTheFilterInForce) {
  auto f = open();
  ASSERT_TRUE(f->Show());
  chooseView(*f, "SKUPINY_");
  // Puts a good filter in force first, so that there is something to keep when the next one is
  // refused.
  f->OleTree.Oletree.click(nodeOf(*f, "02_"), 1);
  ASSERT_EQ(f->Olesbar.Caption, status(1));
  for (const char* bad : {"SKUPINA = ", "SKUPINA"}) {  // not parsed; not logical
    SCOPED_TRACE(bad);
    {
      FormSession in(f.get());
      xb::Cursor& wt = xb::session().need("pompodm");
      wt.appendBlank();
      wt.replace({{"pole", C("NAZOV")}, {"pouzit", Value::logical(true)}, {"podm_fox", Value::memo(bad)}});
    }
    // The count is taken before the call, so the box found afterwards is surely a new one.
    size_t before = shown->shown.size();
    f->activatefilter();
    ASSERT_GT(shown->shown.size(), before);
    EXPECT_EQ(shown->shown.back().kind, "MESSAGEBOX");
    EXPECT_EQ(f->pfilterbrow, "LEFT(SKUPINA,2)='02'");
    EXPECT_EQ(column(*f, 1), (std::vector<std::string>{"P3"}));
    FormSession in(f.get());
    xb::Cursor& wt = xb::session().need("pompodm");
    // The bad condition was appended last, so it is the bottom row. It is deleted so that the
    // second case starts from the tree's condition alone.
    wt.goBottom();
    wt.deleteCurrent();
  }
  f->Release();
}

TEST_F(Browser, CloseAndReopenRestoreColumnsAndSplitter) {
  {
    // The first window must be released inside this block, since the second reads what closing has
    // stored.
    auto f = open();
    ASSERT_TRUE(f->Show());
    EXPECT_EQ(f->Predel.Left, frm_vysled::kDefaultPanel);
    f->lautprepvelkpoli = false;
    f->grdpolia = "nazov,kod", f->grdvelkost = "150,40";
    f->activatefilter();
    f->Grdgrid.buildColumns(f->grdpolia, {}, f->grdvelkost);
    // The splitter is gripped one pixel inside its left edge. The same grip is used below, so a
    // drop at 241 puts the edge at 240.
    f->dragStart(f->Predel, f->Predel.Left + 1);  // the tree is hidden: no drag
    f->drop(300, 100);
    EXPECT_EQ(f->Predel.Left, frm_vysled::kDefaultPanel);
    chooseView(*f, "SKUPINY_");
    f->dragStart(f->Predel, f->Predel.Left + 1);
    f->drop(241, 100);
    EXPECT_EQ(f->npredelh, 240);
    // The grid begins one pixel to the right of the splitter.
    EXPECT_EQ(f->Grdgrid.Left, 240 + f->Predel.Width + 1);
    ASSERT_TRUE(f->Release());
  }
  // A new object with the same Name and the default fields; the values expected below can come
  // only from the kept settings.
  auto g = open();
  ASSERT_TRUE(g->Show());
  EXPECT_EQ(g->grdpolia, "nazov,kod");
  EXPECT_EQ(g->grdvelkost, "150,40");
  EXPECT_EQ(g->npredelh, 240);
  EXPECT_EQ(g->Predel.Left, 240);
  EXPECT_FALSE(g->lautprepvelkpoli);
  EXPECT_EQ(xb::alltrim(g->Grdgrid.cellText(1, 1)), "prvý");
  g->Release();

  // A broken kept list falls back to the defaults.
  std::ofstream(dir / "USER.INI", std::ios::binary) << "[frmsklad]\r\ngrdpolia=,kod\r\n";
  // The file now holds nothing but a list whose first field name is empty. The window must refuse
  // it and start with its default fields, of which kod is the first.
  auto h = open();
  ASSERT_TRUE(h->Show());
  EXPECT_EQ(h->grdpolia.substr(0, 4), "kod,");
  h->Release();
}

TEST_F(Browser, HidingPanelsMovesSplitterAndGrid) {
  auto f = open();
  ASSERT_TRUE(f->Show());
  chooseView(*f, "SKUPINY_");
  f->upravvelkost();
  EXPECT_EQ(f->predelv.Top, f->npredelv);
  EXPECT_EQ(f->OleTree.Height, f->npredelv - frm_vysled::kTopBand);
  // Setting the value is only half of a click, so the handler is called by hand to make the layout
  // follow.
  f->Chktreeview.Value = Value::number(0);
  f->Chktreeview.InteractiveChange();
  EXPECT_EQ(f->Olefilter.Top, frm_vysled::kTopBand + f->predelv.Height);  // the list fills the panel
  f->Chkfilter.Value = Value::number(0);
  f->Chkfilter.InteractiveChange();
  // With the filter panel hidden as well, nothing is left beside the grid and it starts at the
  // window's edge.
  EXPECT_EQ(f->Grdgrid.Left, 0);
  f->Release();
}

TEST_F(Browser, TickingAConditionInTheListFiltersTheGrid) {
  auto f = open();
  ASSERT_TRUE(f->Show());
  {
    FormSession in(f.get());
    xb::Cursor& wt = xb::session().need("pompodm");
    wt.appendBlank();
    // Added with pouzit false: the condition is in the list but not yet in force, and the tick has
    // to change that.
    wt.replace({{"pole", C("SKUPINA")}, {"pouzit", Value::logical(false)}, {"podm_fox", Value::memo("SKUPINA='02'")},
                {"podm_slk", C("Skupina = 02")}});
  }
  // The row was written behind the list's back, so the list is filled again before it is searched.
  f->Olefilter.naplnobsah();
  ItemList& list = f->Olefilter.Olelist;
  // Items count from 1, which leaves 0 to mean that the text was not found.
  int item = 0;
  for (size_t i = 0; i < list.items.size(); ++i)
    if (list.items[i].text == "Skupina = 02") item = int(i + 1);
  ASSERT_GT(item, 0);
  ui::testing::Driver d(*f);
  EXPECT_TRUE(d.tickItem("Olefilter.Olelist", item));
  EXPECT_EQ(column(*f, 1), (std::vector<std::string>{"P3"}));
  EXPECT_EQ(f->Olesbar.Caption, status(1));
  // The second tick takes the mark off, and all four undeleted rows come back.
  EXPECT_TRUE(d.tickItem("Olefilter.Olelist", item));
  EXPECT_EQ(f->Olesbar.Caption, status(4));
  f->Release();
}

TEST_F(Browser, TheDetailFormWorksOnTheCurrentRecordWithRowBuffering) {
  std::vector<std::string> calls;
  // Set only after the window has opened its table. The factory below holds it by reference, so it
  // sees the later value.
  xb::Cursor* table = nullptr;
  // Notes the arguments and the table's buffering at the moment the detail form is created, which
  // is the only time the changed mode can be seen.
  registerForm("kartasklad", [&](const std::vector<Value>& args) {
    std::string call;
    for (auto& a : args) call += a.str() + ";";
    call += "buffering " + std::to_string(table ? table->buffering() : 0);
    calls.push_back(call);
    return std::make_shared<Form>();
  });
  // Closes the modal form at once; the button's handler then returns and the test goes on.
  setModalLoop([](Form& m) { m.Release(); });
  auto f = open();
  f->cmenoformdet = "kartasklad";
  ASSERT_TRUE(f->Show());
  EXPECT_TRUE(f->Cmddetail.Enabled);
  FormSession in(f.get());
  table = &xb::session().need("sklad");
  // Starts from a mode other than 3, so that both the switch and the return to the old mode can be
  // seen.
  table->setBuffering(1);
  table->goShown(2);
  f->Cmddetail.Click();
  f->pridaj();
  // Editing passes U and runs with buffering 3; adding passes N and finds the table in its own
  // mode 1.
  EXPECT_EQ(calls, (std::vector<std::string>{"U;buffering 3", "N;buffering 1"}));
  EXPECT_EQ(table->buffering(), 1);
  EXPECT_EQ(f->nzaznam, 2);
  EXPECT_EQ(f->ActiveControl(), &f->Grdgrid);
  // The loop is shared by all forms, so the replacement is taken out before the next test.
  setModalLoop({});
  f->Release();
}

TEST_F(Browser, ACatalogueConditionCallingAnUnsafeFunctionIsRefusedAndWritesNothing) {
  const std::string target = dir / "zapis.txt";
  struct Case {
    std::string fox;
  };
  // The first condition calls the function directly; the second has the call inside a string that
  // EVALUATE would run. Both have to be refused when the filter is applied.
  for (const Case& c : {Case{"STRTOFILE('x','" + target + "')>0"},
                        Case{"EVALUATE(\"STRTOFILE('x','" + target + "')>0\")"}}) {
    SCOPED_TRACE(c.fox);
    // Written anew for each case. The true defacheck makes the condition start as used, so merely
    // opening the window applies it.
    xb::createTableWithRows(dir / "podmienky.dbf",
                            xb::parseFieldList("kod C(5), nazov C(30), pole C(12), operator C(4), defacheck L, "
                                               "vyrazfox C(200)"),
                            {{C("st"), C("Zápis"), C("NAZOV"), C("="), Value::logical(true), C(c.fox)}});
    // Boxes from the previous case are cleared, or they could satisfy the checks of this one.
    shown->shown.clear();
    // The person opens the list window from its row of the menu.
    std::shared_ptr<frm_vysled> f;
    // The menu opens the window by class name, so the factory hands the new object out through f.
    // That is the only way the test gets hold of it.
    xb::registerClass("frmsklad", [&] {
      f = open();
      // The catalogue has the code as st in small letters; the check of pouzit below shows that it
      // is found all the same.
      f->defapodm = "ST";
      return std::static_pointer_cast<xb::Object>(f);
    });
    menus().definePopup("zoznamy").defineBar(1, "Sklad");
    ASSERT_TRUE(menus().popup("zoznamy")->onSelection(1, std::string("DO FORM frmsklad")));
    // An empty form, there only because the driver needs one to work from.
    auto desk = std::make_shared<Form>();
    ui::testing::Driver d(*desk);
    ASSERT_TRUE(d.popupBar("zoznamy", "Sklad"));
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->opened());
    EXPECT_EQ(conditionOf(*f, "NAZOV").find("pouzit")->asBool(), true);
    std::string boxes;
    for (auto& s : shown->shown)
      if (s.kind == "MESSAGEBOX") boxes += s.text + "\n";
    EXPECT_NE(boxes.find("Chybná podmienka filtra."), std::string::npos) << boxes;
    // Only the direct call is asked for the exact reason; for the EVALUATE case the general
    // message is enough.
    if (c.fox.rfind("STRTOFILE", 0) == 0)
      EXPECT_NE(boxes.find("is not allowed in a stored expression"), std::string::npos) << boxes;
    // The real proof: had the condition run even once, the file would exist.
    EXPECT_FALSE(xb::os::fileExists(target));
    EXPECT_EQ(f->pfilterbrow, "");  // the filter in force stays: none
    {
      FormSession in(f.get());
      EXPECT_EQ(xb::session().need("sklad").filter(), "");
    }
    f->Release();
  }
}

TEST_F(Browser, TheSumButtonRunsItsCommandOnTheBrowsedTableAndComesBackToTheRecord) {
  std::vector<std::string> seen;
  // The walk leaves the pointer at the end of the table, so finding record 3 afterwards shows that
  // the window brought it back.
  xb::registerRoutine("sumsklad", [&](std::vector<Value>&) {
    // The command walks the selected table.
    xb::Cursor* c = xb::session().current();
    seen.push_back(c ? xb::lower(c->alias()) : std::string("none"));
    for (c->goTop(); !c->eof(); c->skip(1)) {
    }
    return Value::logical(true);
  });
  auto f = open();
  // Must be set before Show, as the button is switched on only when a command is given.
  f->cprgsuma = "DO sumsklad";
  ASSERT_TRUE(f->Show());
  EXPECT_TRUE(f->Cmdsuma.Enabled);
  FormSession in(f.get());
  xb::Cursor& table = xb::session().need("sklad");
  table.goShown(3);
  ui::testing::Driver d(*f);
  ASSERT_TRUE(d.press("Cmdsuma"));
  EXPECT_EQ(seen, (std::vector<std::string>{"sklad"}));
  EXPECT_EQ(table.recno(), 3u);
  // An unknown command is said, and nothing else happens.
  f->cprgsuma = "nie_je";
  size_t before = shown->shown.size();
  ASSERT_TRUE(d.press("Cmdsuma"));
  // Still one entry from the first press, so the unknown name did not run the earlier command
  // again.
  EXPECT_EQ(seen.size(), 1u);
  ASSERT_GT(shown->shown.size(), before);
  EXPECT_EQ(shown->shown.back().kind, "MESSAGEBOX");
  EXPECT_FALSE(d.lastMessage().empty());
  EXPECT_EQ(table.recno(), 3u);
  f->Release();
}

TEST_F(Browser, TheNotesButtonShowsAndSavesTheNoteOfTheCurrentRecord) {
  xb::createTableWithRows(dir / "pozn.dbf", xb::parseFieldList("kluc C(10), poznamka M"),
                          {{C("P1"), Value::memo("stará poznámka")}});
  std::vector<std::string> shownTexts;
  std::string typed;
  // Plays the user in the note window: keeps the text first shown, types the new one and saves.
  // The text shown is read before setText, which would overwrite it.
  setModalLoop([&](Form& m) {
    auto& d = dynamic_cast<frmedit&>(m);
    shownTexts.push_back(d.text.Value.str());
    d.text.setText(typed);
    ui::testing::Driver hands(d);
    EXPECT_TRUE(hands.press("Cmduloz"));
    // Closes the window if saving has left it open, so that the loop ends in either case.
    if (!d.released()) d.Release();
  });
  auto f = open();
  f->ckluc = "kod";
  f->cdbfpoznamky = "pozn";
  ASSERT_TRUE(f->Show());
  ASSERT_TRUE(f->Cmdpoznamka.Enabled);
  // Another program of the firm has the notes open and writes its own
  // note while ours are saved.
  int go[2], done[2];
  // Two pipes keep the processes in step: done tells the test that the other program has the notes
  // open, go tells that program to write.
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // Each side closes the ends it doesn't use. Without that, the child would itself hold the
    // writing end of go and its read could never end if the test stopped early.
    close(go[1]), close(done[0]);
    int rc = 1;
    try {
      // The child starts with a runtime of its own, so it opens the table as a separate program
      // would.
      xb::RuntimeScope own;
      xb::os::setDefaultFolder(dir.str());
      xb::UseOptions o;
      o.table = "pozn";
      // Shared, because both programs have the notes open at the same time.
      o.exclusive = false;
      xb::Cursor& n = xb::session().use(o);
      char b;
      if (write(done[1], "o", 1) == 1 && read(go[0], &b, 1) == 1) {
        n.appendBlank();
        n.replace({{"kluc", C("P5")}, {"poznamka", Value::memo("od iného")}});
        n.flush();
        rc = 0;
      }
    } catch (...) {
    }
    // Leaves without running destructors or exit handlers; the child is a copy of the test program
    // and must not finish the test a second time.
    _exit(rc);
  }
  close(go[0]), close(done[1]);
  char b;
  // Waits until the notes are open elsewhere, so both saves below happen on a table in use.
  ASSERT_EQ(read(done[0], &b, 1), 1);  // the other program holds the notes open
  auto& table = *f->session().cursor("sklad");
  ui::testing::Driver hands(*f);
  for (auto [row, text] : {std::pair{1, "nová poznámka"}, {2, "prvá k P2"}}) {
    table.goShown(row);
    // The modal loop reads typed by reference, so it is set before the press.
    typed = text;
    ASSERT_TRUE(hands.press("Cmdpoznamka"));
    // The signal goes out after the first note is saved, so the other program's row may land
    // before, during or after the second save.
    if (row == 1) ASSERT_EQ(write(go[1], "g", 1), 1);
  }
  int status = 0;
  // Waiting for the child's end makes sure its row is written before the table is read. Exit code
  // 0 means that it got as far as flush.
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(go[1]), close(done[0]);
  setModalLoop({});
  // P1 shows its stored note; P2 has none yet and opens empty.
  EXPECT_EQ(shownTexts, (std::vector<std::string>{"stará poznámka", ""}));
  f->Release();
  xb::UseOptions o;
  o.table = "pozn";
  xb::session().selectFree();
  xb::Cursor& n = xb::session().use(o);
  std::vector<std::string> rows;
  for (n.goTop(); !n.eof(); n.skip(1))
    if (!n.deleted()) rows.push_back(xb::alltrim(n.get("kluc").str()) + ":" + n.get("poznamka").str());
  // The order in which P2 and P5 were appended depends on timing, so the rows are sorted before
  // they are compared.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"P1:nová poznámka", "P2:prvá k P2", "P5:od iného"}));
}

TEST_F(Browser, TheDetailOfALocalViewGetsTheKeyAndTheViewIsQueriedAgain) {
  // A container with the stock table and a local view over it.
  {
    xb::dbc::Database& db = xb::dbc::databases().create(dir / "firma.dbc");
    xb::dbc::TableSpec t;
    t.name = "tovar";
    for (auto [n, w] : {std::pair{"kod", 10}, {"nazov", 20}}) {
      xb::dbc::FieldSpec fs;
      fs.name = n, fs.type = 'C', fs.width = w;
      t.fields.push_back(fs);
    }
    db.createTable(t);
    xb::dbc::ViewSpec v;
    v.name = "vtovar";
    v.sql = "SELECT kod, nazov FROM firma!tovar ORDER BY kod";
    db.createView(v);
    // The container is closed before the table is opened directly to receive its rows.
    xb::dbc::databases().closeAll();
    auto tab = xb::dbf::Table::open(dir / "tovar.dbf");
    for (auto [k, n] : {std::pair{"T1", "prvý"}, {"T2", "druhý"}, {"T3", "tretí"}}) {
      xb::dbf::Record r = tab->blank();
      // Fields are set by position from 0, in the order of the specification: kod, then nazov.
      r.set(0, C(k)), r.set(1, C(n));
      tab->append(r);
    }
  }
  // Opens the view under the alias that calias names, before the base Load, which expects to find
  // it in the form's session.
  class ViewBrowser : public frm_vysled {
   public:
    bool Load() override {
      xb::UseOptions o;
      o.table = "firma!vtovar";
      o.alias = "vtovar";
      xb::session().use(o);
      return frm_vysled::Load();
    }
  };
  std::vector<std::string> calls;
  // The detail form adds T0 to the table beneath. The open view can show that row only if it is
  // queried again afterwards.
  registerForm("kartatovar", [&](const std::vector<Value>& args) {
    std::string call;
    for (auto& a : args) call += xb::alltrim(a.str()) + ";";
    calls.push_back(call);
    // The detail form changes the table under the view.
    auto tab = xb::dbf::Table::open(dir / "tovar.dbf");
    xb::dbf::Record r = tab->blank();
    r.set(0, C("T0")), r.set(1, C("nový"));
    tab->append(r);
    return std::make_shared<Form>();
  });
  setModalLoop([](Form& m) { m.Release(); });
  auto f = std::make_shared<ViewBrowser>();
  f->Name = "frmtovar";
  f->calias = "vtovar";
  f->ckluc = "kod";
  f->grddefapolia = "kod,nazov";
  f->grddefavelkost = "60,120";
  f->cmenoformdet = "kartatovar";
  f->Rwprop.nkdeuloz = 3;
  ASSERT_TRUE(f->Show());
  FormSession in(f.get());
  xb::Cursor& view = xb::session().need("vtovar");
  ASSERT_EQ(view.reccount(), 3u);
  // The view is ordered by kod, so record 2 is T2 at this point.
  view.go(2);
  ASSERT_TRUE(f->Cmddetail.press());
  // With a view and ckluc set, the key of the current record follows the letter U as a second
  // argument.
  EXPECT_EQ(calls, (std::vector<std::string>{"U;T2;"}));
  EXPECT_EQ(f->cklhodnota, "T2");
  // Queried again: the new row is there, and the pointer on record 2.
  EXPECT_EQ(view.reccount(), 4u);
  // The pointer returns by number, not by key: T0 now sorts first, so record 2 has become T1,
  // while cklhodnota still holds T2.
  EXPECT_EQ(view.recno(), 2u);
  setModalLoop({});
  f->Release();
}

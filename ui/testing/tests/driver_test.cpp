// The driver on a small document form, headless: boxes typed as a person
// types them, grid cells that write the line they were edited on, buttons,
// lists, menu bars and message boxes.
#include "ui/testing/driver.h"

#include <gtest/gtest.h>

#include "ui/model/lists.h"
#include "ui/model/menu.h"
#include "ui/testing/tests/lines_form.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"

using namespace ui;
using ui::testing::Driver;
using ui::testing::LinesForm;
using xb::Value;

namespace {

void germanDates(bool century = true) {
  xb::rt().set.date = xb::DateFormat::German;
  xb::rt().set.century = century;
}

}  // namespace

TEST(Driver, TabSelectsABoxAndTypingReplacesItDatesAndMasksIncluded) {
  xb::RuntimeScope rt;
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  germanDates();
  auto f = std::make_shared<LinesForm>();
  Driver d(*f);

  // A date box takes the digits typed as the new date.
  ASSERT_TRUE(d.tabTo("txtdatum"));
  EXPECT_TRUE(f->txtdatum.allSelected());
  d.type("15032026");
  EXPECT_EQ(f->txtdatum.Text(), "15.03.2026");
  f->events.clear();
  ASSERT_TRUE(d.leave());  // on to the price
  EXPECT_TRUE(xb::sameValue(f->txtdatum.Value, Value::date(xb::makeDate(2026, 3, 15))));

  // A price under a mask: the typing replaces the selected value.
  ASSERT_TRUE(d.focused("txtcena"));
  d.type("2.5");
  ASSERT_TRUE(d.leave());
  EXPECT_EQ(f->txtcena.Text(), "2.50");
  EXPECT_DOUBLE_EQ(f->txtcena.Value.toDouble(), 2.5);
  // The events a key takes, in order.
  std::vector<std::string> want = {"txtcena.When", "txtcena.GotFocus", "txtcena.InteractiveChange",
                                   "txtcena.InteractiveChange", "txtcena.InteractiveChange", "txtcena.Valid",
                                   "txtcena.LostFocus"};
  EXPECT_EQ(f->events, want);

  // A number without a mask.
  ASSERT_TRUE(d.tabTo("txtpocet"));
  d.type("3.75");
  ASSERT_TRUE(d.leave());
  EXPECT_DOUBLE_EQ(f->txtpocet.Value.toDouble(), 3.75);

  // A click places the caret at the end: a masked number is typed over
  // there (nothing beyond its decimals), the whole value only with SelectOnEntry.
  ASSERT_TRUE(d.click("txtcena"));
  EXPECT_FALSE(f->txtcena.allSelected());
  d.type("9");
  EXPECT_EQ(xb::alltrim(f->txtcena.Text()), "2.50");  // the mask is full
  d.key("LEFTARROW LEFTARROW LEFTARROW LEFTARROW");
  d.type("7");
  EXPECT_EQ(xb::alltrim(f->txtcena.Text()), "7.50");
  ASSERT_TRUE(d.click("txtpocet"));
  EXPECT_DOUBLE_EQ(f->txtcena.Value.toDouble(), 7.5);
  f->txtcena.SelectOnEntry = true;
  ASSERT_TRUE(d.click("txtcena"));
  EXPECT_TRUE(f->txtcena.allSelected());
  d.type("12.3");
  d.leave();
  EXPECT_DOUBLE_EQ(f->txtcena.Value.toDouble(), 12.3);

  // Without the century the date box is typed in six digits.
  germanDates(false);
  ASSERT_TRUE(d.tabTo("txtdatum"));
  d.type("010427");
  ASSERT_TRUE(d.leave());
  EXPECT_TRUE(xb::sameValue(f->txtdatum.Value, Value::date(xb::makeDate(2027, 4, 1))));
}

TEST(Driver, GridCellsWriteTheLineTheyWereEditedOnWhereverTheirValidLeavesThePointer) {
  for (int endsOn : {0, 1})
    for (const auto& edit : ui::testing::cellEdits())
      for (int line : {1, 2}) {
        SCOPED_TRACE(std::string(edit.name) + (endsOn ? ", Valid ends on the first line" : ", on the last") +
                     ", line " + std::to_string(line));
        xb::RuntimeScope rt;
        xb::setPresenter(std::make_shared<xb::TestPresenter>());
        auto f = std::make_shared<LinesForm>();
        f->validEndsOn = endsOn;
        Driver d(*f);
        int other = 3 - line;
        Value otherBefore = f->line(other, edit.field);
        ASSERT_TRUE(edit.act(d, line));
        Value got = f->line(line, edit.field);
        EXPECT_TRUE(xb::sameValue(got, edit.want(line))) << (got.isText() ? got.str() : std::to_string(got.toDouble()));
        EXPECT_TRUE(xb::sameValue(f->line(other, edit.field), otherBefore));
        EXPECT_EQ(f->recno(), uint32_t(line));  // the pointer on the line the person is on
        EXPECT_EQ(f->grdpolozky.ActiveRow(), line);
        EXPECT_GT(f->valids, 0);
      }
}

TEST(Driver, ComboCellsOpenTheirListAndDoubleClicksEdit) {
  xb::RuntimeScope rt;
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  auto f = std::make_shared<LinesForm>();
  Driver d(*f);
  Grid& g = f->grdpolozky;
  ASSERT_TRUE(d.clickCell("grdpolozky", 2, "skupina"));
  d.key("ALT+DNARROW");
  ASSERT_TRUE(g.cellListOpen());
  EXPECT_EQ(g.cellListRow(), 2);  // the row of the cell's value
  d.key("ESC");
  EXPECT_FALSE(g.cellListOpen());
  EXPECT_EQ(xb::rtrim(f->line(2, "skupina").str()), "NAP");
  ASSERT_TRUE(d.doubleClickCell("grdpolozky", 2, "skupina"));
  ASSERT_TRUE(g.cellListOpen());
  d.key("UPARROW ENTER");
  EXPECT_FALSE(g.cellListOpen());
  EXPECT_EQ(xb::rtrim(f->line(2, "skupina").str()), "POT");
  EXPECT_EQ(g.cellText(2, 4), "Potraviny");
  // A double click on a text cell types over its whole value.
  ASSERT_TRUE(d.doubleClickCell("grdpolozky", 1, "nazov"));
  EXPECT_TRUE(g.cellEditing());
  d.type("rožok");
  d.key("ENTER");
  EXPECT_EQ(xb::rtrim(f->line(1, "nazov").str()), "rožok");
  // A ticked cell ticks back on the next click.
  EXPECT_TRUE(d.tickCell("grdpolozky", 2, "Hotovo"));
  EXPECT_TRUE(d.tickCell("grdpolozky", 2, "Hotovo"));
  EXPECT_FALSE(f->line(2, "hotovo").asBool());
  EXPECT_FALSE(f->line(1, "hotovo").asBool());
}

TEST(Driver, ButtonsListsMenuBarsAndMessageBoxes) {
  xb::RuntimeScope rt;
  auto shown = std::make_shared<xb::TestPresenter>();
  xb::setPresenter(shown);
  auto f = std::make_shared<LinesForm>();
  int saved = 0;
  ui::testing::documentMenu(saved);
  Driver d(*f);

  // A button asks; the answer scripted is given and the text kept.
  d.answerNext(xb::mb::AnswerNo);
  ASSERT_TRUE(d.press("cmdulozit"));
  EXPECT_EQ(f->lblstav.Caption, "neuložené");
  ASSERT_EQ(d.messages().size(), 1u);
  EXPECT_EQ(d.lastMessage(), "Uložiť doklad?");
  EXPECT_TRUE(d.messages()[0].scripted);
  EXPECT_EQ(d.pendingAnswers(), 0u);
  // Unscripted: the presenter beneath answers (its default button) and sees it too.
  ASSERT_TRUE(d.press("cmdulozit"));
  EXPECT_EQ(f->lblstav.Caption, "uložené");
  EXPECT_FALSE(d.messages()[1].scripted);
  ASSERT_FALSE(shown->shown.empty());
  EXPECT_EQ(shown->shown.back().text, "Uložiť doklad?");
  EXPECT_EQ(f->ActiveControl(), &f->cmdulozit);
  // A disabled button does nothing.
  EXPECT_FALSE(d.press("cmdzrus"));
  EXPECT_EQ(f->ActiveControl(), &f->cmdulozit);

  // A combo's row and a check box.
  EXPECT_TRUE(d.choose("cboskupina", "nápoje"));
  EXPECT_EQ(xb::rtrim(f->cboskupina.Value.str()), "NAP");
  EXPECT_FALSE(d.choose("cboskupina", "Drogéria"));  // no such row
  EXPECT_TRUE(d.tick("chkplatba"));
  EXPECT_TRUE(f->chkplatba.checked());

  // The menu bar by captions and by the shortcut key; a skipped bar is not offered.
  EXPECT_TRUE(d.menu("Doklad", "Uložiť"));
  d.key("CTRL+U");
  EXPECT_EQ(saved, 2);
  EXPECT_FALSE(d.menu("Doklad", "Zmazať"));
  EXPECT_FALSE(d.menu("Sklad", "Uložiť"));
  EXPECT_EQ(saved, 2);

  // Wrong names are faults of the test.
  EXPECT_THROW(d.click("txtnic"), std::logic_error);
  EXPECT_THROW(d.clickCell("grdpolozky", 1, "cena"), std::logic_error);
  EXPECT_THROW(d.key("CTRL+NIC"), std::logic_error);
  EXPECT_THROW(d.find<Grid>("txtcena"), std::logic_error);
  EXPECT_EQ(&d.find("thisform.grdpolozky.Column2"), f->grdpolozky.column(2));
}

// A click on a column's header reaches that header (by caption or number);
// a hidden grid takes none.
TEST(Driver, AHeaderClickReachesItsColumnsHeader) {
  xb::RuntimeScope rt;
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  auto f = std::make_shared<LinesForm>();
  Driver d(*f);
  std::vector<int> clicked;
  for (int i = 1; i <= f->grdpolozky.ColumnCount(); ++i)
    f->grdpolozky.column(i)->header().onClick = [&clicked, i](Control&) { clicked.push_back(i); };
  EXPECT_TRUE(d.clickHeader("grdpolozky", "Množstvo"));
  EXPECT_TRUE(d.clickHeader("grdpolozky", "1"));
  EXPECT_EQ(clicked, (std::vector<int>{2, 1}));
  f->grdpolozky.Visible = false;
  EXPECT_FALSE(d.clickHeader("grdpolozky", "Množstvo"));
  EXPECT_EQ(clicked.size(), 2u);
  EXPECT_THROW(d.clickHeader("grdpolozky", "Cena"), std::logic_error);
}

// Wait windows are kept in order and still reach the presenter beneath.
TEST(Driver, WaitWindowsAreKeptInOrder) {
  xb::RuntimeScope rt;
  auto shown = std::make_shared<xb::TestPresenter>();
  xb::setPresenter(shown);
  auto f = std::make_shared<LinesForm>();
  xb::waitWindow("pred vodičom");
  Driver d(*f);
  xb::WaitOptions o;
  o.nowait = true;
  xb::waitWindow("Ukladám...", o);
  xb::waitWindow("Uložené.", o);
  EXPECT_EQ(d.waits(), (std::vector<std::string>{"Ukladám...", "Uložené."}));
  EXPECT_EQ(shown->waiting, "Uložené.");
  EXPECT_TRUE(d.messages().empty());
}

namespace {

// A form with one list view whose hooks decide: row 1's tick cannot be
// taken away, a tick refills the list in new order, a right click opens
// the list's pop-up.
class ItemsForm : public Form {
 public:
  ItemsForm() : list(add<ItemList>("lstpolozky")) {
    list.Checkboxes = true;
    for (const char* k : {"a", "b", "c"}) {
      ListItem it;
      it.text = std::string("riadok ") + k;
      it.key = k;
      list.items.push_back(it);
    }
    list.items[0].checked = true;
    list.onCheck = [this](int item, bool ticked) {
      if (item == 1 && !ticked) return;
      std::vector<ListItem> again(list.items.rbegin(), list.items.rend());
      again[size_t(int(again.size()) - item)].checked = ticked;
      list.items = again;
    };
    list.onPress = [this](int item, int button) {
      presses.push_back(std::to_string(item) + "/" + std::to_string(button));
      if (button == 2) menus().activatePopup("polozka");
    };
  }
  ItemList& list;
  std::vector<std::string> presses;
};

}  // namespace

TEST(Driver, ListViewItemsArePressedTickedAndTheirPopupAnswered) {
  xb::RuntimeScope rt;
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  menus().clear();
  std::vector<int> chosen;
  Popup& p = menus().definePopup("polozka");
  p.defineBar(1, "\\<Upraviť");
  p.defineBar(2, "\\-");
  p.defineBar(3, "Odobrať");
  for (int n : {1, 3}) p.onSelection(n, [&chosen, n] { chosen.push_back(n); });
  int before = 0;
  menus().setChooser([&](Popup&) { return ++before, 0; });
  {
    auto f = std::make_shared<ItemsForm>();
    Driver d(*f);
    // The refused untick leaves the tick; a taken one is found by its key
    // though the hook moved the rows.
    EXPECT_FALSE(d.tickItem("lstpolozky", 1));
    EXPECT_TRUE(f->list.items[0].checked);
    EXPECT_TRUE(d.tickItem("lstpolozky", 2));
    EXPECT_TRUE(f->list.items[size_t(f->list.indexOf("b")) - 1].checked);
    EXPECT_EQ(f->list.items[0].key, "c");
    EXPECT_FALSE(d.tickItem("lstpolozky", 4));

    ASSERT_TRUE(d.pressItem("lstpolozky", 2));
    d.answerNextPopup("odobrať");
    d.answerNextPopup("");
    ASSERT_TRUE(d.pressItem("lstpolozky", 3, 2));
    ASSERT_TRUE(d.pressItem("lstpolozky", 1, 2));
    EXPECT_EQ(chosen, (std::vector<int>{3}));
    // Unscripted, the chooser found at the start answers.
    ASSERT_TRUE(d.pressItem("lstpolozky", 1, 2));
    EXPECT_EQ(before, 1);
    EXPECT_EQ(f->presses, (std::vector<std::string>{"2/1", "3/2", "1/2", "1/2"}));
    ASSERT_EQ(d.popupsShown().size(), 3u);
    EXPECT_EQ(d.popupsShown()[0], (std::vector<std::string>{"\\<Upraviť", "\\-", "Odobrať"}));
    d.answerNextPopup("Vymazať");
    EXPECT_THROW(d.pressItem("lstpolozky", 1, 2), std::logic_error);
    f->list.Enabled = false;
    EXPECT_FALSE(d.pressItem("lstpolozky", 1));
    EXPECT_FALSE(d.tickItem("lstpolozky", 1));
    f->Release();
  }
  // The driver gone, the chooser before it is back.
  menus().activatePopup("polozka");
  EXPECT_EQ(before, 2);
  menus().setChooser({});
  menus().clear();
}

// A program's driver with no form: the menu bar and the box its bar asks;
// a control path is a fault of the test.
TEST(Driver, AProgramWithNoFormOpenIsDrivenThroughItsMenuBar) {
  xb::RuntimeScope rt;
  auto shown = std::make_shared<xb::TestPresenter>();
  xb::setPresenter(shown);
  int saved = 0;
  ui::testing::documentMenu(saved);
  int answer = 0;
  menus().popup("DOKLAD")->onSelection(1, [&] { answer = xb::messageBox("Koniec?", xb::mb::YesNo); });
  Driver d(ui::testing::headlessSurface());
  d.answerNext(xb::mb::AnswerNo);
  EXPECT_TRUE(d.menu("Doklad", "Uložiť"));
  EXPECT_EQ(answer, xb::mb::AnswerNo);
  ASSERT_EQ(d.messages().size(), 1u);
  EXPECT_TRUE(d.messages()[0].scripted);
  EXPECT_EQ(d.lastMessage(), "Koniec?");
  EXPECT_FALSE(d.menu("Doklad", "Zmazať"));
  EXPECT_THROW(d.click("txtcena"), std::logic_error);
  EXPECT_THROW(d.form(), std::logic_error);
}

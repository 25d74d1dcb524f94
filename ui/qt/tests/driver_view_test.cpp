// The driver through the Qt views: the same steps as headless, sent with
// QTest to the widgets — grid cells that write the line they were edited on,
// boxes typed over, a check-box cell ticked by a click, a combo cell's list
// opened by Alt+Down and chosen by Enter, picture cells.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QTest>
#include <filesystem>

#include "ui/model/browse.h"
#include "ui/model/menu.h"
#include "ui/qt/main_window.h"
#include "ui/qt/presenter.h"
#include "ui/qt/testing/qt_driver.h"
#include "ui/qt/tests/artifacts.h"
#include "ui/testing/tests/lines_form.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"

using namespace ui;
using ui::qt::testing::QtDriver;
using ui::testing::LinesForm;
using xb::Value;


// Every edit runs on both lines with its own runtime, presenter and form, so no edit sees what an
// earlier one wrote. The runtime scope comes first, then the presenter, then the form, and the
// driver last, because each is set up within the ones before it; the tests below keep this order.
TEST(QtDriver, GridCellsWriteTheLineTheyWereEditedOn) {
  for (const auto& edit : ui::testing::cellEdits())
    for (int line : {1, 2}) {
      SCOPED_TRACE(std::string(edit.name) + ", line " + std::to_string(line));
      xb::RuntimeScope rt;
      xb::setPresenter(std::make_shared<xb::TestPresenter>());
      auto f = std::make_shared<LinesForm>();
      QtDriver d(f);
      // 3 - line is the other of the two lines: 1 gives 2 and 2 gives 1. Its value is read before
      // the edit, so an edit that lands on the wrong line shows up in the comparison further down.
      Value otherBefore = f->line(3 - line, edit.field);
      ASSERT_TRUE(edit.act(d, line));
      Value got = f->line(line, edit.field);
      EXPECT_TRUE(xb::sameValue(got, edit.want(line))) << (got.isText() ? got.str() : std::to_string(got.toDouble()));
      EXPECT_TRUE(xb::sameValue(f->line(3 - line, edit.field), otherBefore));
      EXPECT_EQ(f->recno(), uint32_t(line));
      EXPECT_GT(f->valids, 0);
      // The table shows what the cursor holds.
      auto* t = qobject_cast<QTableView*>(d.view().widgetOf("grdpolozky"));
      ASSERT_NE(t, nullptr);
      // The table counts rows from 0, the cursor its records from 1, so record 2 stands in row 1.
      EXPECT_EQ(t->currentIndex().row(), line - 1);
      // The shown text is checked for one edit only, picked by its name: row 0 must show the new
      // 7.00 while row 1 still shows 2.00. Renaming that edit would skip these checks and the
      // picture without failing the test.
      if (line == 1 && std::string(edit.name) == "quantity typed") {
        EXPECT_EQ(t->model()->index(0, 1).data().toString(), "7.00");
        EXPECT_EQ(t->model()->index(1, 1).data().toString(), "2.00");
        ui::testing::keepPicture(&d.view(), "quantity");
      }
      f->Release();
    }
}

TEST(QtDriver, BoxesAreTypedOverAfterTabAndTheWidgetShowsIt) {
  xb::RuntimeScope rt;
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  // The date order and the four-digit year are set before the form exists; both the selected text
  // and the typed digits below depend on them.
  xb::rt().set.date = xb::DateFormat::German;
  xb::rt().set.century = true;
  auto f = std::make_shared<LinesForm>();
  QtDriver d(f);
  ASSERT_TRUE(d.tabTo("txtdatum"));
  auto* e = qobject_cast<QLineEdit*>(d.view().widgetOf("txtdatum"));
  ASSERT_NE(e, nullptr);
  // Arriving by Tab selects the whole text, which is why the typing that follows replaces the old
  // date instead of adding to it.
  EXPECT_EQ(e->selectedText(), "01.01.2026");
  // Only digits are sent, yet the box shows 15.03.2026: the separators stay in place while day,
  // month and year fill up around them.
  d.type("15032026");
  EXPECT_EQ(e->text(), "15.03.2026");
  ASSERT_TRUE(d.tabTo("txtcena"));
  d.type("2.5");
  ui::testing::keepPicture(&d.view(), "typing");
  // Leaving the box is what the value checks wait for; afterwards the typed 2.5 is stored as a
  // number and shown with two decimals as 2.50.
  ASSERT_TRUE(d.leave());
  EXPECT_TRUE(xb::sameValue(f->txtdatum.Value, Value::date(xb::makeDate(2026, 3, 15))));
  EXPECT_DOUBLE_EQ(f->txtcena.Value.toDouble(), 2.5);
  EXPECT_EQ(xb::alltrim(qobject_cast<QLineEdit*>(d.view().widgetOf("txtcena"))->text().toStdString()), "2.50");
  // A click leaves the caret (no selection) unless SelectOnEntry.
  ASSERT_TRUE(d.focused("txtpocet"));
  // The focus stands in another box beforehand, so this click really enters the date box. Both the
  // model and the widget are asked about the selection, as the two must agree.
  ASSERT_TRUE(d.click("txtdatum"));
  EXPECT_TRUE(d.focused("txtdatum"));
  EXPECT_FALSE(f->txtdatum.allSelected());
  EXPECT_TRUE(qobject_cast<QLineEdit*>(d.view().widgetOf("txtdatum"))->selectedText().isEmpty());
  f->txtcena.SelectOnEntry = true;
  ASSERT_TRUE(d.click("txtcena"));
  EXPECT_TRUE(f->txtcena.allSelected());
  ui::testing::keepPicture(&d.view());
  f->Release();
}

TEST(QtDriver, ACheckBoxCellTicksOnAClickAndAComboCellOpensItsListOnAltDown) {
  xb::RuntimeScope rt;
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  auto f = std::make_shared<LinesForm>();
  QtDriver d(f);
  Grid& g = f->grdpolozky;
  auto* t = qobject_cast<QTableView*>(d.view().widgetOf("grdpolozky"));
  ASSERT_NE(t, nullptr);

  // One click on the cell ticks it (the table shows the tick).
  ASSERT_TRUE(d.tickCell("grdpolozky", 2, "hotovo"));
  EXPECT_TRUE(f->line(2, "hotovo").asBool());
  EXPECT_FALSE(f->line(1, "hotovo").asBool());
  EXPECT_EQ(t->model()->index(1, 2).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

  // Alt+Down opens the combo cell's list on screen; the arrows and Enter choose.
  ASSERT_TRUE(d.clickCell("grdpolozky", 1, "skupina"));
  d.key("ALT+DNARROW");
  ASSERT_TRUE(g.cellListOpen());
  QListWidget* list = nullptr;
  // The open list is a child of the table's viewport. Hidden lists may be found there too, so the
  // visible one is taken.
  for (auto* l : t->viewport()->findChildren<QListWidget*>())
    if (l->isVisible()) list = l;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentRow(), 0);
  // Two steps down from row 0 reach row 2, the last of the three entries. Enter then stores its
  // code DRO, while the cell shows the entry's text, Drogéria.
  d.key("DNARROW DNARROW");
  EXPECT_EQ(list->currentRow(), 2);
  ui::testing::keepPicture(&d.view(), "list");
  d.key("ENTER");
  EXPECT_FALSE(g.cellListOpen());
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(xb::rtrim(f->line(1, "skupina").str()), "DRO");
  EXPECT_EQ(xb::rtrim(f->line(2, "skupina").str()), "NAP");
  EXPECT_EQ(t->model()->index(0, 3).data().toString(), "Drogéria");

  // A double click opens it too, and a click on its row chooses.
  ASSERT_TRUE(d.doubleClickCell("grdpolozky", 2, "skupina"));
  ASSERT_TRUE(g.cellListOpen());
  // The pointer found at the first opening is used again, so the test relies on the same list
  // widget being hidden and shown, not built anew.
  ASSERT_TRUE(list->isVisible());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  d.settle();
  EXPECT_FALSE(g.cellListOpen());
  EXPECT_EQ(xb::rtrim(f->line(2, "skupina").str()), "POT");

  // A spinner cell typed into shows its editor over the cell.
  ASSERT_TRUE(d.clickCell("grdpolozky", 1, "ks"));
  d.type("4");
  QLineEdit* editor = nullptr;
  for (auto* l : t->viewport()->findChildren<QLineEdit*>())
    if (l->isVisible()) editor = l;
  ASSERT_NE(editor, nullptr);
  // The editor holds just the typed digit, so the cell's former count was replaced, not extended.
  EXPECT_EQ(editor->text(), "4");
  d.key("ENTER");
  // The editor is still asked after Enter, so it has to outlive the edit as a hidden widget.
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(f->line(1, "ks").toDouble(), 4);
  ui::testing::keepPicture(&d.view());
  f->Release();
}

TEST(QtDriver, PictureCellsShowTheirPictures) {
  xb::RuntimeScope rt;
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  auto dir = ui::testing::artifactsDir() / "pictures";
  std::filesystem::create_directories(dir);
  QImage red(16, 16, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString((dir / "cervena.bmp").string()), "BMP"));
  auto f = std::make_shared<Form>();
  f->DataSession = 2;
  f->Width = 300, f->Height = 150;
  auto& g = f->add<Grid>("grdobr");
  g.Width = 280, g.Height = 120;
  ASSERT_TRUE(f->Show());
  {
    FormSession in(f.get());
    xb::Cursor& c = f->session().createCursor("obr", xb::parseFieldList("nazov C(10), obrazok C(120)"));
    // The field holds the path without its .bmp ending, so showing the picture also proves that
    // the file is found by its bare name. The whole path has to fit the field's 120 characters.
    c.append({{0, Value::character("s obrazkom")}, {1, Value::character((dir / "cervena").string())}});
    c.append({{0, Value::character("bez")}, {1, Value::character("")}});
    c.goTop();
  }
  g.RecordSource = "obr";
  g.buildColumns("nazov,obrazok");
  // Grid columns count from 1 and model columns from 0: column 2 here is obrazok, read below as
  // index 1.
  g.column(2)->addControl<grdpicture>("Picture1");
  g.Refresh();
  QtDriver d(f);
  auto* t = qobject_cast<QTableView*>(d.view().widgetOf("grdobr"));
  ASSERT_NE(t, nullptr);
  QVariant pic = t->model()->index(0, 1).data(Qt::DecorationRole);
  ASSERT_TRUE(pic.canConvert<QPixmap>());
  EXPECT_FALSE(pic.value<QPixmap>().isNull());
  EXPECT_FALSE(t->model()->index(1, 1).data(Qt::DecorationRole).isValid());  // no name, no picture
  EXPECT_FALSE(t->model()->index(0, 1).data(Qt::DisplayRole).isValid());    // the name is not shown as text
  ASSERT_TRUE(d.clickCell("grdobr", 2, "nazov"));  // the picture's row not highlighted
  QImage shot = ui::testing::keepPicture(&d.view());
  // visualRect is relative to the table's viewport but the picture covers the whole view, so the
  // rectangle is moved by the viewport's position in the view.
  QRect cell = t->visualRect(t->model()->index(0, 1)).translated(t->viewport()->mapTo(&d.view(), QPoint(0, 0)));
  bool redSeen = false;
  for (int x = cell.left(); x < cell.right() && !redSeen; ++x)
    for (int y = cell.top(); y < cell.bottom() && !redSeen; ++y) {
      QColor px = shot.pixelColor(x, y);
      // One clearly red pixel anywhere in the cell is enough, wherever the picture is drawn in it.
      // A white background fails the test on its green and blue of 255.
      redSeen = px.red() > 200 && px.green() < 60 && px.blue() < 60;
    }
  EXPECT_TRUE(redSeen);
  f->Release();
}

TEST(QtDriver, MessageBoxesAreAnsweredOnScreenAndMenuBarsChosenFromTheMainWindow) {
  xb::RuntimeScope rt;
  xb::setPresenter(std::make_shared<qt::DesktopPresenter>());
  int saved = 0;
  ui::testing::documentMenu(saved);
  qt::MainWindow window;
  window.show();
  auto f = std::make_shared<LinesForm>();
  // The form is opened in the main window before the driver is made, so the driver takes over this
  // view instead of opening one itself.
  ASSERT_NE(window.openForm(f), nullptr);
  QtDriver d(f);
  // The desktop's own box, its button pressed.
  d.answerNext(xb::mb::AnswerNo);
  ASSERT_TRUE(d.press("cmdulozit"));
  EXPECT_EQ(f->lblstav.Caption, "neuložené");
  d.answerNext(xb::mb::AnswerYes);
  ASSERT_TRUE(d.press("cmdulozit"));
  EXPECT_EQ(f->lblstav.Caption, "uložené");
  ASSERT_EQ(d.messages().size(), 2u);
  EXPECT_EQ(d.messages()[0].text, "Uložiť doklad?");
  EXPECT_EQ(d.messages()[0].answer, xb::mb::AnswerNo);
  EXPECT_EQ(d.messages()[1].answer, xb::mb::AnswerYes);
  // The menu bar's action, and its key.
  EXPECT_TRUE(d.menu("Doklad", "Uložiť"));
  d.key("CTRL+U");
  // The count is 2 because the bar ran once from the menu and once from its key.
  EXPECT_EQ(saved, 2);
  ui::testing::keepPicture(&window);
  f->Release();
}

// The main window with no form open: the program's driver chooses the bar
// on the menu bar on screen and answers the box it asks on screen.
TEST(QtDriver, AProgramWithNoFormOpenIsDrivenThroughTheMainWindowsMenuBar) {
  xb::RuntimeScope rt;
  xb::setPresenter(std::make_shared<qt::DesktopPresenter>());
  int saved = 0;
  ui::testing::documentMenu(saved);
  int answer = 0;
  // This handler takes the place of the bar's own action, so choosing the bar asks the question
  // and saved stays 0 to the end. The pop-up has to exist already, hence documentMenu before it.
  menus().popup("DOKLAD")->onSelection(1, [&] { answer = xb::messageBox("Koniec?", xb::mb::YesNo); });
  qt::MainWindow window;
  window.show();
  ui::testing::Driver d(qt::testing::qtProgramSurface());
  d.answerNext(xb::mb::AnswerYes);
  EXPECT_TRUE(d.menu("Doklad", "Uložiť"));
  EXPECT_EQ(answer, xb::mb::AnswerYes);
  ASSERT_EQ(d.messages().size(), 1u);
  EXPECT_TRUE(d.messages()[0].scripted);
  // Choosing a bar the menu does not have reports false.
  EXPECT_FALSE(d.menu("Doklad", "Zmazať"));
  EXPECT_EQ(saved, 0);
  ui::testing::keepPicture(&window);
}

// The line grid of the stock document form on screen (offscreen platform):
// the table's headers, widths and read-only columns are the column model's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QToolButton>
#include <QTableView>
#include <QTest>

#include "documents/qt/sklprvyd_view.h"
#include "stockui/klucforms.h"
#include "stockui/qt/gridcells_view.h"
#include "xbase/data/commands.h"
#include "ui/model/registry.h"
#include "documents/tests/documents_test_support.h"
#include "stock/karhl.h"
#include "ui/qt/application.h"
#include "ui/qt/testing/qt_driver.h"
#include "ui/qt/tests/artifacts.h"

namespace {

using namespace trav;
using namespace trav::doctest;

// Qt keeps references to argc and argv for as long as the application object lives, so they are
// globals shared by the tests.
int gridArgc = 1;
char gridArg0[] = "documents_qt_tests";
char* gridArgv[] = {gridArg0, nullptr};

// The captions as the user reads them from left to right: the loop goes over visual positions and
// maps each to its logical column, so moved columns come out in screen order and hidden ones are
// left out.
std::vector<std::string> headers(QTableView& t) {
  std::vector<std::string> out;
  auto* m = t.model();
  for (int i = 0; i < m->columnCount(); ++i) {
    const int logical = t.horizontalHeader()->logicalIndex(i);
    if (t.isColumnHidden(logical)) continue;
    out.push_back(m->headerData(logical, Qt::Horizontal).toString().toStdString());
  }
  return out;
}

// Compares the table's headers with the captions in `stlpce` in two modes of the form, then fills
// a line through the pick list.
TEST(QtDocumentGrid, TheTableShowsTheColumnModel) {
  DocFirm f;
  ui::qt::Application app(gridArgc, gridArgv);
  f.card("A1", "001", 10);
  auto form = std::make_shared<sklprvyd>();
  form->prvyd = "V";
  form->csekciaini = "vydaj";
  form->nsumr = 4;
  ui::qt::FormView* v = qt::openDocument(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* grid = qobject_cast<QTableView*>(v->widgetOf(&form->Grid));
  ASSERT_NE(grid, nullptr);
  std::vector<std::string> model;
  for (const auto& s : form->stlpce) model.push_back(s.caption);
  EXPECT_EQ(headers(*grid), model);
  // The last caption pins the mode: 4 ends with "Marža" and 2, below, with "PC bez DPH". Without
  // these checks the comparison would also pass if the change of mode altered neither list.
  EXPECT_EQ(model.back(), "Marža");
  // A change of mode re-lays the table.
  form->nsumr = 2;
  form->grid_zmeny();
  form->refreshBound();
  QApplication::processEvents();
  model.clear();
  for (const auto& s : form->stlpce) model.push_back(s.caption);
  EXPECT_EQ(headers(*grid), model);
  EXPECT_EQ(model.back(), "PC bez DPH");
  ui::testing::keepPicture(v);

  // F2 in the code cell opens the pick list; the chosen card fills the line.
  auto was = setKarhlChooser([](const std::string&, const std::string&, const std::string&) {
    xb::Cursor& cards = xb::session().need("druh_skl");
    for (uint32_t r = 1; r <= cards.reccount(); ++r) {
      cards.go(r);
      if (xb::alltrim(cards.get("skl_cislo").str()) == "A1") return true;
    }
    return false;
  });
  {
    ui::testing::Driver d(*form, ui::qt::testing::qtSurface(*v));
    ASSERT_TRUE(d.clickCell("Grid", 1, "Skl. č."));
    d.key("F2");
    d.settle();
  }
  // The chooser is global, so the previous one is put back for the tests that follow.
  setKarhlChooser(was);
  EXPECT_EQ(cell(Lines(*form)[0], "sklcis"), "A1");
  EXPECT_EQ(grid->model()->data(grid->model()->index(0, form->gridColumn("Coldruh") - 1)).toString().trimmed(),
            QString("Karta A1"));
  ui::testing::keepPicture(v, "picked");
  {
    // `skv` is reached through the form's session, which has to be the current one while the line
    // is emptied; the block ends that before the form is released.
    ui::FormSession in(form.get());
    xb::session().need("skv").replace("sklcis", Value::character(""));
    xb::session().need("skv").replace("mnozstvo", Value::number(0));
  }
  form->Release();
}

using Recorded = RecordedForm;

// `row` counts from 0 as in Qt, but `col` from 1 as gridColumn returns it, hence the subtraction
// here.
std::string shownAt(QTableView& t, int row, int col) {
  return t.model()->data(t.model()->index(row, col - 1)).toString().trimmed().toStdString();
}

// The cell adapters of the form's grid table with the quantity of `row` the active cell.
trav::qt::GridCells* cellsAt(ui::qt::FormView& v, sklprvyd& form, int row) {
  // `row` counts from 1 here, unlike in shownAt: the second line is row 2 for this function and
  // row 1 for that one. The result is nullptr when the view has no table or the table has no
  // adapters.
  form.Grid.SetFocus();
  EXPECT_TRUE(form.Grid.ActivateCell(row, form.gridColumn("Colmnozstvo")));
  form.refreshBound();
  QApplication::processEvents();
  auto* grid = qobject_cast<QTableView*>(v.widgetOf(&form.Grid));
  return grid ? static_cast<trav::qt::GridCells*>(grid->findChild<QObject*>("xbGridCells")) : nullptr;
}

// Lines without items, so that the form closes without asking.
void emptyLines(sklprvyd& form) {
  ui::FormSession in(&form);
  auto& c = xb::session().need("skv");
  for (c.goTop(); !c.eof(); c.skip()) {
    c.replace("sklcis", Value::character(""));
    c.replace("mnozstvo", Value::number(0));
  }
}

// Follows two lines through the editors of the current one (unit list, size button, list price)
// and then through sorting by header clicks.
TEST(QtDocumentGrid, TheCurrentLineShowsItsCellEditorsAndAHeaderClickSorts) {
  DocFirm f;
  f.setting("s_klako", N(4));
  f.setting("s_ako", N(2));
  ui::qt::Application app(gridArgc, gridArgv);
  f.card("B2", "001", 10);
  f.card("A1", "001", 10);
  // The record of opened forms is static and may hold entries from an earlier test.
  Recorded::opened.clear();
  ui::registerForm("s_kluce", [](const std::vector<Value>& a) { return std::make_shared<Recorded>(a); });
  // A dialog is released as soon as its modal loop starts; otherwise the click on the size button
  // would wait for a user.
  ui::setModalLoop([](ui::Form& form) { form.Release(); });
  auto form = std::make_shared<sklprvyd>();
  form->prvyd = "V";
  form->csekciaini = "vydaj";
  ui::qt::FormView* v = qt::openDocument(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  v->resize(900, 420);
  form->czobrpolia += "KBP";
  form->grid_zmeny();
  fillLine(*form, "B2", 1);
  // B2 is entered before A1, so entry order and code order differ and the sort below has a visible
  // effect.
  form->pridajzaznam(false);
  fillLine(*form, "A1", 2);
  // The unit list as a card with a second unit gives it (the test firm's cards have none).
  auto* unit = dynamic_cast<cbomj*>(form->Grid.column(form->gridColumn("Colmer_jed"))->member("cbomj"));
  ASSERT_NE(unit, nullptr);
  unit->Clear();
  unit->RowSourceType = 1;
  unit->AddItem("ks");
  unit->AddItem("kg");
  unit->Enabled = true;
  {
    ui::FormSession in(form.get());
    // Goes into the current line, the second one; its list-price editor must show 12.5 further
    // down.
    xb::session().need("skv").replace("stcena", N(12.5));
  }
  ASSERT_EQ(unit->ListCount(), 2);
  auto* cells = cellsAt(*v, *form, 2);
  ASSERT_NE(cells, nullptr);
  auto* grid = qobject_cast<QTableView*>(v->widgetOf(&form->Grid));

  // The list cell: the card's two units; a choice goes into the line.
  auto* units = qobject_cast<QComboBox*>(cells->editor(form->gridColumn("Colmer_jed")));
  ASSERT_NE(units, nullptr);
  ASSERT_EQ(units->count(), 2);
  EXPECT_EQ(units->itemText(0), QString("ks"));
  EXPECT_EQ(units->itemText(1), QString("kg"));
  // Qt emits this signal only for a user's choice, not for a change made by code, so the test
  // emits it itself; index 1 is "kg".
  units->activated(1);
  QApplication::processEvents();
  EXPECT_EQ(cell(Lines(*form)[1], "mer_jed"), "kg");
  EXPECT_EQ(cell(Lines(*form)[0], "mer_jed"), "") << "only the current line";
  // The text cells show their line's values.
  auto* list = qobject_cast<QLineEdit*>(cells->editor(form->gridColumn("colpovcena")));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->text().trimmed().toStdString(), shownAt(*grid, 1, form->gridColumn("colpovcena")));
  EXPECT_NE(list->text().indexOf("12.5"), -1);
  ASSERT_NE(qobject_cast<QLineEdit*>(cells->editor(form->gridColumn("colmnbal"))), nullptr);
  // The size cell's button opens the size picker on the line.
  QWidget* size = cells->editor(form->gridColumn("colkluc"));
  ASSERT_NE(size, nullptr);
  auto* pick = size->findChild<QToolButton*>("Cmdiris");
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(pick->text(), QString("..."));
  // Counted just before the click, so that only the dialog opened by the button is checked.
  const size_t before = Recorded::opened.size();
  QTest::mouseClick(pick, Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_EQ(Recorded::opened.size(), before + 1);
  // The arguments the dialog was opened with: the lines' table and the form's `prvyd`.
  EXPECT_EQ(Recorded::opened.back(), (std::vector<std::string>{"skv", "V"}));
  ui::testing::keepPicture(v, "cells");
  // Typed into the list-price editor: the keys reach the grid's cell, whose check recomputes the line.
  list = qobject_cast<QLineEdit*>(cells->editor(form->gridColumn("colpovcena")));
  ASSERT_NE(list, nullptr);
  QTest::mouseClick(list, Qt::LeftButton);
  EXPECT_EQ(form->Grid.ActiveColumn(), form->gridColumn("colpovcena"));
  QTest::keyClick(list, Qt::Key_Home);
  // The digits must replace the 12.5 in the cell; put in front of it they would give 2012.5.
  QTest::keyClicks(list, "20");
  QTest::keyClick(list, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_DOUBLE_EQ(num(Lines(*form)[1], "stcena"), 20);
  EXPECT_DOUBLE_EQ(num(Lines(*form)[1], "cena"), 20) << "no discount: the price follows the list price";

  // A click on the code header orders the lines by stock number and marks it; the line number brings entry order back.
  QHeaderView* header = grid->horizontalHeader();
  ui::testing::Driver d(*form, ui::qt::testing::qtSurface(*v));
  auto clickHeader = [&](const char* name) { EXPECT_TRUE(d.clickHeader("Grid", std::to_string(form->gridColumn(name)))); };
  const int code = form->gridColumn("Colsklcis");
  EXPECT_EQ(shownAt(*grid, 0, code), "B2");
  clickHeader("Colsklcis");
  EXPECT_EQ(shownAt(*grid, 0, code), "A1");
  EXPECT_EQ(shownAt(*grid, 1, code), "B2");
  EXPECT_TRUE(header->isSortIndicatorShown());
  // Header sections count from 0, grid columns from 1.
  EXPECT_EQ(header->sortIndicatorSection(), code - 1);
  // The editors follow the current line to its new row.
  EXPECT_EQ(form->Grid.ActiveRow(), 1);
  // The current line is still A1, which the sort moved from row 2 to row 1.
  EXPECT_NE(cells->editor(form->gridColumn("Colmer_jed")), nullptr);
  ui::testing::keepPicture(v);
  clickHeader("Colpc");
  EXPECT_EQ(shownAt(*grid, 0, code), "B2");
  // The view shows the mark only while `ctriedenie` names a column the grid has.
  EXPECT_FALSE(header->isSortIndicatorShown());
  emptyLines(*form);
  ui::setModalLoop({});
  form->Release();
}

// Here the real dialog opens, on tables that give card A1 two sizes, and its choice is followed
// back into the line.
TEST(QtDocumentGrid, TheSizeButtonOpensThePickerDialogWhoseChoiceFillsTheLine) {
  DocFirm f;
  f.setting("s_klako", N(4));
  f.setting("s_ako", N(2));
  ui::qt::Application app(gridArgc, gridArgv);
  f.card("A1", "001", 10);
  auto n = [](const char* name) { return xb::dbf::field(name, 'N', 5); };
  auto t = [](const char* name, int w) { return xb::dbf::field(name, 'C', w); };
  xb::createTableWithRows(f.dir.str("druh_skl_ean.dbf"),
                          {t("ean", 20), t("skl_cislo", 20), t("sizecolor", 30), t("popis", 40), n("id_size"),
                           n("id_color")},
                          {{C("111"), C("A1"), C("S"), C(""), N(1), N(0)}, {C("222"), C("A1"), C("M"), C(""), N(2), N(0)}});
  xb::createTableWithRows(f.dir.str("druh_skl_size.dbf"), {n("id_size"), t("nazov", 20)},
                          {{N(1), C("Small")}, {N(2), C("Medium")}});
  // No colours are needed, as both codes above have `id_color` 0.
  xb::createTableWithRows(f.dir.str("s_velfar.dbf"), {n("id_color"), t("nazov", 20)}, {});
  auto form = std::make_shared<sklprvyd>();
  form->prvyd = "P";
  ui::qt::FormView* v = qt::openDocument(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  ASSERT_TRUE(ui::formRegistered("s_kluce")) << "the desktop registers the dialogs";
  form->czobrpolia += "K";
  form->grid_zmeny();
  fillLine(*form, "A1", 2);
  auto* cells = cellsAt(*v, *form, 1);
  ASSERT_NE(cells, nullptr);
  QWidget* size = cells->editor(form->gridColumn("colkluc"));
  ASSERT_NE(size, nullptr);
  std::vector<std::string> offered;
  // Runs inside the mouse click below, which returns only when this function has: it opens the
  // dialog's view, collects the offered rows and confirms the second.
  ui::setModalLoop([&](ui::Form& d) {
    auto* dv = ui::qt::openForm(std::static_pointer_cast<ui::Form>(d.shared_from_this()));
    // A failed ASSERT leaves only this lambda; the test goes on and fails at the checks after the
    // click.
    ASSERT_NE(dv, nullptr);
    QApplication::processEvents();
    auto& z = static_cast<zoznamform&>(d);
    for (int r = 1; r <= z.Grid.rowCount(); ++r) offered.push_back(xb::alltrim(z.Grid.cellText(r, 1)));
    ui::testing::keepPicture(dv, "dialog");
    // Row 2 is the code 222 with size "M", so a dialog that merely returned its first row would be
    // noticed.
    z.Grid.ActivateCell(2, 1);
    QTest::mouseClick(qobject_cast<QWidget*>(dv->widgetOf(&z.Cmdok)), Qt::LeftButton);
  });
  QTest::mouseClick(size->findChild<QToolButton*>("Cmdiris"), Qt::LeftButton);
  QApplication::processEvents();
  // The loop refers to the local `offered`, so it must not stay installed after this test.
  ui::setModalLoop({});
  EXPECT_EQ(offered, (std::vector<std::string>{"S", "M"}));
  EXPECT_EQ(cell(Lines(*form)[0], "kluc"), "M");
  // The key comes from `sizecolor`, the text from the size table: "M" has `id_size` 2, which is
  // named "Medium".
  EXPECT_EQ(cell(Lines(*form)[0], "rez_text1"), "Medium");
  // The size cell shows the chosen size.
  QWidget* after = cells->editor(form->gridColumn("colkluc"));
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->findChild<QLineEdit*>("Text1")->text(), QString("Medium"));
  ui::testing::keepPicture(v);
  emptyLines(*form);
  form->Release();
}

}  // namespace

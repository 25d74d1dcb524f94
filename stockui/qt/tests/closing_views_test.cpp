// The small stock forms on screen (offscreen platform): the dialog of the
// issue to production driven with the mouse, the period toolbar's date
// edits, the overview's grid over a DBF firm, and the scale screen's keys.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "stockui/qt/prehlady_view.h"
#include "stockui/qt/uzavskl_view.h"
#include "stockui/technici.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"
#include "ui/qt/views.h"
#include "xbase/data/commands.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace {

using namespace trav;
using ui::testing::keepPicture;
using xb::Value;

// Qt keeps references to argc and argv for as long as the application object lives, so they are
// globals here and not locals of a test. The array ends with a null pointer, as main's does.
int gArgc = 1;
char gArg0[] = "stockui_qt_tests";
char* gArgv[] = {gArg0, nullptr};

// Drives the whole dialog by mouse: quantity down from 40 to 10, second warehouse picked, then
// issue. The results are checked in the form and in the public variables.
TEST(QtIssueToProduction, TheSpinnerDownToTenGivesAQuarterAndIssuing) {
  xb::RuntimeScope rt;
  // The application object must exist before any widget. As it is declared ahead of the form, it
  // is also destroyed after it.
  ui::qt::Application app(gArgc, gArgv);
  xbtest::TempDir dir{"stockui-qt-issue"};
  xb::os::setDefaultFolder(dir.str());
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  // The warehouse table is made in the default folder before the form opens, because the chooser's
  // two entries are checked against these rows.
  xb::createTableWithRows(dir.str("sklady.dbf"), {xb::dbf::field("sklad", 'C', 3), xb::dbf::field("nazov", 'C', 30)},
                          {{Value::character("01"), Value::character("Hlavný sklad")},
                           {Value::character("02"), Value::character("Výrobný sklad")}});
  registerStockClosing();
  // The starting values differ from the expected ones, so 0.25 and "02" at the end show that the
  // dialog wrote them.
  xb::vars().declarePublic("pnkoef").value = Value::number(-1);
  xb::vars().declarePublic("pcsklad").value = Value::character("");
  auto form = std::make_shared<frm_pocvyrobkov>(40, "01");
  ui::qt::FormView* v = ui::qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  QWidget* spin = v->widgetOf(&form->Spkolko);
  ASSERT_NE(spin, nullptr);
  // Thirty presses on the lower arrow: 40 down to 10.
  for (int i = 0; i < 30; ++i)
    QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(spin->width() - 5, spin->height() - 4));
  EXPECT_DOUBLE_EQ(form->Spkolko.Value.toDouble(), 10);
  auto* koef = qobject_cast<QLineEdit*>(v->widgetOf(&form->txtkoef));
  ASSERT_NE(koef, nullptr);
  // The coefficient is the new quantity over the one passed in: 10 / 40 = 0.25, shown with four
  // decimals.
  EXPECT_EQ(koef->text().trimmed(), QString("0.2500"));
  // The warehouse chooser lists the firm's warehouses with the one passed
  // shown; the second one is picked in its list.
  auto* sklad = qobject_cast<QComboBox*>(v->widgetOf(&form->Vskladu));
  ASSERT_NE(sklad, nullptr);
  ASSERT_EQ(sklad->count(), 2);
  EXPECT_EQ(sklad->currentText(), QString("01 Hlavný sklad"));
  sklad->showPopup();
  QAbstractItemView* popup = sklad->view();
  // Item views take mouse events on their viewport, so the click goes there and not to the popup
  // itself. Row 1 counts from 0 and is the second warehouse.
  QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(popup->model()->index(1, 0)).center());
  // This check retries while events run, since the popup may hand over its choice after the click
  // returns.
  QTRY_COMPARE(sklad->currentText(), QString("02 Výrobný sklad"));
  // Trimmed because the code comes from a three-character field, where "02" is padded with a
  // space.
  EXPECT_EQ(xb::alltrim(form->cskladvydaj), "02");
  keepPicture(v);
  QWidget* ok = v->widgetOf(&form->cmdvyskladnit);
  ASSERT_NE(ok, nullptr);
  // Pressing the button has to do three things, checked below: set the form's coefficient, copy it
  // and the warehouse to the public variables, and release the form.
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(form->pnkoef, 0.25);
  EXPECT_DOUBLE_EQ(xb::vars().find("pnkoef")->value.toDouble(), 0.25);
  EXPECT_EQ(xb::alltrim(xb::vars().find("pcsklad")->value.str()), "02");
  EXPECT_TRUE(form->released());
}

// Covers both directions: the edits first show the public period variables, then a date set in
// code and one stepped by key are written back to them.
TEST(QtPeriodToolbar, ADateEditChangesTheWorkingPeriod) {
  xb::RuntimeScope rt;
  ui::qt::Application app(gArgc, gArgv);
  // The two dates are in place before the model's Init() and the bar, whose edits are expected to
  // start from them.
  xb::vars().declarePublic("zac_ob").value = Value::date(xb::makeDate(2026, 1, 1));
  xb::vars().declarePublic("kon_ob").value = Value::date(xb::makeDate(2026, 12, 31));
  tlbobdobie model;
  model.Init();
  qt::PeriodToolBar bar(model);
  bar.resize(360, 34);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  EXPECT_EQ(bar.zac()->date(), QDate(2026, 1, 1));
  EXPECT_EQ(bar.kon()->date(), QDate(2026, 12, 31));
  bar.kon()->setDate(QDate(2026, 6, 30));
  EXPECT_EQ(xb::vars().find("kon_ob")->value.julian(), xb::makeDate(2026, 6, 30));
  bar.zac()->setFocus();
  // The step moves 1 January to 2 January, and the variable must follow without any further
  // confirmation.
  QTest::keyClick(bar.zac(), Qt::Key_Up);  // the day steps up
  EXPECT_EQ(xb::vars().find("zac_ob")->value.julian(), xb::makeDate(2026, 1, 2));
  keepPicture(&bar);
}

// Two sales in different months of the second quarter must land in different columns and rows,
// with amounts worked out from quantity and price.
TEST(QtOverviews, TheGridShowsTheBoundMonthsOfTheChosenPeriod) {
  xb::RuntimeScope rt;
  ui::qt::Application app(gArgc, gArgv);
  xbtest::TempDir dir{"stockui-qt-overview"};
  xb::os::setDefaultFolder(dir.str());
  registerOverviews();
  xb::vars().declarePublic("e_rok").value = Value::number(2019);
  xb::vars().declarePublic("zac_ob").value = Value::date(xb::makeDate(2019, 1, 1));
  xb::vars().declarePublic("kon_ob").value = Value::date(xb::makeDate(2019, 12, 31));
  using xb::dbf::field;
  auto C = [](const char* s) { return Value::character(s); };
  auto N = [](double d) { return Value::number(d); };
  xb::createTableWithRows(dir.str("partner.dbf"),
                          {field("partner", 'C', 4), field("nazov", 'C', 40), field("druh_part", 'C', 3)},
                          {{C("0001"), C("Alfa s.r.o."), C("OD")}, {C("0002"), C("Beta a.s."), C("OD")}});
  xb::createTableWithRows(dir.str("druh_skl.dbf"), {field("skl_cislo", 'C', 6), field("skupina", 'C', 5)},
                          {{C("00000A"), C("01")}});
  // Alfa takes 2 pieces at 10 on 3 April, which gives 20.00 in the first month's column. Beta
  // takes 5 at 10 on 3 May, which gives 50.00 in the second month's column.
  xb::createTableWithRows(
      dir.str("skl_poh.dbf"),
      {field("skl_cislo", 'C', 6), field("datum", 'D'), field("mnozstvo", 'N', 12, 3), field("pr_vyd", 'C', 1),
       field("druh_poh", 'N', 2), field("pr_cena", 'N', 12, 2), field("ob_partner", 'C', 4)},
      {{C("00000A"), Value::date(xb::makeDate(2019, 4, 3)), N(2), C("V"), N(2), N(10), C("0001")},
       {C("00000A"), Value::date(xb::makeDate(2019, 5, 3)), N(5), C("V"), N(1), N(10), C("0002")}});
  auto f = std::make_shared<frm_obrmesn>();
  ASSERT_TRUE(f->Show());
  // The period is chosen and the cursor filled before the grid is built, because the grid's
  // constructor reads the rows once. Changes made after that would need refresh().
  f->zvolobdobie("2");
  f->naplngrid();
  qt::OverviewGrid grid(*f);
  grid.resize(640, 160);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  // Columns count from 0: 2 to 4 are the months, 5 is the quarter. Period "2" therefore starts
  // with April.
  EXPECT_EQ(grid.horizontalHeaderItem(2)->text(), QString("04.2019"));
  EXPECT_EQ(grid.horizontalHeaderItem(5)->text(), QString("2. kv. celkom"));
  ASSERT_EQ(grid.rowCount(), 3);  // two customers and "Ostatní"
  EXPECT_EQ(grid.item(0, 1)->text(), QString("Alfa s.r.o."));
  EXPECT_EQ(grid.item(0, 2)->text(), QString("20.00"));
  EXPECT_EQ(grid.item(1, 3)->text(), QString("50.00"));
  EXPECT_EQ(grid.item(1, 2)->text(), QString(""));  // zero shown empty
  keepPicture(&grid);
  f->Release();
}

// Keys are sent to the form's window and not to a button, so this checks that the screen itself
// handles them.
TEST(QtScaleTerminal, KeysOfTheScreenGiveCredits) {
  xb::RuntimeScope rt;
  ui::qt::Application app(gArgc, gArgv);
  registerTerminalParts();
  auto form = std::make_shared<frm_vahafscr>();
  ui::qt::FormView* v = ui::qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  QTest::keyClick(v, Qt::Key_2);
  // The variable must exist by now, as the result of find() is used directly.
  EXPECT_DOUBLE_EQ(xb::vars().find("_kredit")->value.toDouble(), 2);
  QTest::keyClick(v, Qt::Key_U);
  // The second key works on top of the first: the credit stands at 2 before it and at 5 after it.
  EXPECT_DOUBLE_EQ(xb::vars().find("_kredit")->value.toDouble(), 5);
  keepPicture(v);
  form->Release();
}

}  // namespace

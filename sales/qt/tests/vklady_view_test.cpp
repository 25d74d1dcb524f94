/*
 * Checks the list of deposits and withdrawals at three levels: the model alone, the dialog around
 * it, and the whole path from the sales form's register function to a modal window. The first two
 * share one hand-made list, while the last fills a real table and lets the form select the rows.
 * Because a modal window blocks its caller, that test reads and closes the dialog from a timer
 * queued beforehand.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include <QTimer>

#include "sales/qt/vklady_view.h"
#include "sales/tests/sales_test_support.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"
#include "xbase/value/date.h"

using namespace trav;
using ui::testing::keepPicture;

namespace {

int gArgc = 1;
char gArg0[] = "sales_qt_tests";
char* gArgv[] = {gArg0, nullptr};

// Two rows that differ where the model has a choice to make: the first has a deposit and a time,
// the second a withdrawal and an empty datcas.
zoznam_vkladov priklad() {
  zoznam_vkladov z;
  z.titulok = "Vklady a výbery - pokladňa 2";
  // The time part is in milliseconds since midnight: 8 * 3600 + 15 * 60 = 29700 seconds, so 08:15.
  const int64_t dt = xb::datetimeFrom(xb::julianFromYmd(2024, 3, 5), (8 * 3600 + 15 * 60) * 1000LL);
  z.riadky.push_back({100, 0, "JAN", "Ráno", xb::Value::datetime(dt)});
  z.riadky.push_back({0, 20.5, "EVA", "Nákup", xb::Value()});
  return z;
}

}  // namespace

TEST(SalesDepositsList, ModelIsReadOnlyWithTheFiveColumns) {
  qt::VkladyModel m(priklad());
  ASSERT_EQ(m.rowCount(), 2);
  ASSERT_EQ(m.columnCount(), 5);
  const char* heads[] = {"vklad", "vyber", "username", "datcas", "ucel"};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(m.headerData(c, Qt::Horizontal).toString().toStdString(), heads[c]);
  EXPECT_EQ(m.data(m.index(0, 0)).toString(), "100.00");
  EXPECT_EQ(m.data(m.index(1, 1)).toString(), "20.50");
  EXPECT_EQ(m.data(m.index(1, 2)).toString(), "EVA");
  EXPECT_EQ(m.data(m.index(0, 4)).toString().toStdString(), "Ráno");
  EXPECT_FALSE(m.data(m.index(0, 3)).toString().isEmpty());
  EXPECT_TRUE(m.data(m.index(1, 3)).toString().isEmpty());
  EXPECT_FALSE(m.flags(m.index(0, 0)) & Qt::ItemIsEditable);
  // Row 5 is past the two rows, so the index is already invalid and data answers with an empty
  // variant.
  EXPECT_FALSE(m.data(m.index(5, 0)).isValid());
  qt::VkladyModel empty(zoznam_vkladov{});
  EXPECT_EQ(empty.rowCount(), 0);
}

TEST(SalesDepositsList, WindowShowsTitleAndColumns) {
  ui::qt::Application app(gArgc, gArgv);
  QDialog* d = qt::vytvorVklady(priklad());
  d->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
  EXPECT_EQ(d->windowTitle().toStdString(), "Vklady a výbery - pokladňa 2");
  auto* view = d->findChild<QTableView*>("vklady");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->model()->columnCount(), 5);
  EXPECT_EQ(view->model()->headerData(4, Qt::Horizontal).toString(), "ucel");
  EXPECT_EQ(view->model()->rowCount(), 2);
  keepPicture(d);
  // The dialog was made without a parent, so the test owns it and deletes it while the application
  // still exists.
  delete d;
}

TEST(SalesDepositsList, TheRegisterFunctionOpensTheWindowModallyWithTheRegistersRows) {
  using namespace trav::salestest;
  SalesFirm firm;
  Fields pen = {F("kasa", 'C', 5), F("vklad", 'N', 12, 2), F("vyber", 'N', 12, 2), F("username", 'C', 10),
                F("datcas", 'T', 8), F("ucel", 'C', 30),   F("archiv", 'L', 1),   F("cikarta", 'L', 1)};
  // One row for each outcome: register 2 and open, register 2 but archived, and another register.
  // Only the first may be listed, hence the single row expected below.
  xbtest::makeTable(firm.path("s_peniaze.dbf"), pen,
                    {{{"kasa", C("2")}, {"vklad", N(100)}, {"username", C("JAN")}, {"ucel", C("Ráno")}},
                     {{"kasa", C("2")}, {"vklad", N(30)}, {"archiv", L(true)}},
                     {{"kasa", C("1")}, {"vklad", N(50)}}});
  ui::qt::Application app(gArgc, gArgv);
  qt::registerVkladyView();
  auto f = firm.open();
  f->ckasy = "2";
  std::string title;
  int rows = -1;
  bool seen = false;
  // The window waits modally: read it and close it from the loop.
  std::function<void()> look = [&] {
    // Until the dialog is up there is no modal widget, so the check re-arms itself every 20 ms.
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d) {
      QTimer::singleShot(20, look);
      return;
    }
    seen = true;
    title = d->windowTitle().toStdString();
    if (auto* view = d->findChild<QTableView*>("vklady")) rows = view->model()->rowCount();
    keepPicture(d);
    // Closing the dialog ends its exec, and only then can hot_zmeny return.
    d->reject();
  };
  // Queued before the call, because hot_zmeny does not come back while the window is open.
  QTimer::singleShot(0, look);
  f->hot_zmeny("DVKLVYB");
  EXPECT_TRUE(seen);
  EXPECT_EQ(title, "Vklady a výbery - pokladňa 2");
  EXPECT_EQ(rows, 1);
  f->Release();
}

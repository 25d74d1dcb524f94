// The sales form inside the main window under the offscreen platform: while
// the form is active the menu bar carries the pads "Predaj" and "Pokladňa"
// before the system pad, their bars show the key texts, and the pads go
// when the form is deactivated.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "sales/qt/sklpredaj_view.h"
#include "sales/tests/sales_test_support.h"
#include "ui/model/menu.h"
#include "ui/qt/application.h"
#include "ui/qt/main_window.h"
#include "ui/qt/menu_view.h"
#include "ui/qt/tests/artifacts.h"

using namespace trav;
using namespace trav::salestest;
using ui::testing::keepPicture;

namespace {

int gArgc = 1;
char gArg0[] = "sales_qt_tests";
char* gArgv[] = {gArg0, nullptr};

QStringList padsOf(ui::qt::MainWindow& mw) {
  QStringList pads;
  for (auto* a : mw.menuBar()->actions()) pads << a->text();
  return pads;
}

}  // namespace

TEST(SalesMenusView, TheMenuBarShowsBothPadsWhileTheSalesFormIsActive) {
  SalesFirm firm;
  ui::qt::Application app(gArgc, gArgv);
  ui::menus().definePad("_msm_systm", "Systém");
  ui::qt::MainWindow mw("Predaj");
  mw.resize(1000, 700);
  mw.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&mw));
  auto form = std::make_shared<sklpredaj>();
  form->Left = 0, form->Top = 0;
  ui::qt::FormView* v = mw.openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(form->laktiv);
  mw.syncMenus();
  QApplication::processEvents();
  EXPECT_EQ(padsOf(mw), (QStringList{"&Predaj", "Pokladňa", "Systém"}));
  QMenu* predaj = mw.menuBar()->actions()[0]->menu();
  ASSERT_NE(predaj, nullptr);
  mw.menuBarView().refresh(predaj);
  ASSERT_FALSE(predaj->actions().isEmpty());
  EXPECT_EQ(predaj->actions()[0]->text(), QString("Zadávanie položiek\t^U"));
  predaj->popup(mw.mapToGlobal(QPoint(10, 20)));
  QApplication::processEvents();
  keepPicture(&mw);
  predaj->hide();

  form->Deactivate();
  mw.syncMenus();
  QApplication::processEvents();
  EXPECT_EQ(padsOf(mw), (QStringList{"Systém"}));
  form->Activate();
  mw.syncMenus();
  EXPECT_EQ(padsOf(mw).count("Pokladňa"), 1);
  form->Release();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

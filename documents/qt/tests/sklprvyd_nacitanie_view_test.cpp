// Loading an order into the stock document form on screen (offscreen
// platform): an order of more than ten lines shows the checking notice while
// its lines are checked against the stock, and the notice is gone when the
// lines are in the grid.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "documents/qt/sklprvyd_view.h"
#include "documents/tests/documents_test_support.h"
#include "stock/tests/order_tables.h"
#include "ui/qt/application.h"
#include "ui/qt/presenter.h"
#include "ui/qt/tests/artifacts.h"

namespace {

using namespace trav;
using namespace trav::doctest;
using ui::testing::keepPicture;

int gArgc = 1;
char gArg0[] = "documents_qt_tests";
char* gArgv[] = {gArg0, nullptr};

TEST(QtDocumentLoad, AnOrderOfMoreThanTenLinesShowsItsCheckingNoticeUntilItsLinesAreIn) {
  DocFirm f;
  ui::qt::Application app(gArgc, gArgv);
  stocktest::createOrderTables(f.dir.str() + "/");
  f.card("A", "001", 100);
  f.card("Z", "001", 0);
  {
    xb::SelectGuard keep;
    opendbf(Value::character("o_dokl"), Value::number(1));
    xb::Row h;
    h.set("id_obj", C("OB1")).set("obj_cislo", C("OB1")).set("pr_vyd", C("V")).set("datum", D(2026, 3, 1));
    xb::session().need("o_dokl").appendRow(h);
    opendbf(Value::character("o_polozky"), Value::number(1));
    for (int i = 0; i < 11; ++i) {
      xb::Row r;
      r.set("id_obj", C("OB1")).set("skl_cislo", C(i == 10 ? "Z" : "A")).set("mnozstvo", N(i + 1)).set("cena", N(5));
      xb::session().need("o_polozky").appendRow(r);
    }
    xb::session().closeTables();
  }
  auto form = std::make_shared<sklprvyd>();
  form->prvyd = "V";
  form->csekciaini = "vydaj";
  ui::qt::FormView* v = qt::openDocument(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  form->Vskladu.Value = C("001");
  auto& p = static_cast<ui::qt::DesktopPresenter&>(xb::presenter());
  std::string during;
  QString boxText;
  // The missing item's message comes while the lines are being checked:
  // every box that comes up is read and answered.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->isHidden()) return;
    if (boxText.isEmpty() && box->windowTitle() == QString("Kontrola stavov v sklade")) {
      during = p.waitText();
      boxText = box->text();
      keepPicture(v, "checking");
    }
    for (QAbstractButton* b : box->buttons())
      if (b->text() == QString("Áno")) return b->click();  // leaving without posting
    box->accept();
  });
  answer.start(20);
  ASSERT_TRUE(form->natiahniobj("OB1", Value::logical(true), true));
  EXPECT_EQ(during, "Kontrola položiek");
  EXPECT_TRUE(boxText.startsWith("Nedostatočné množstvo v sklade, položka Z nebude vyskladnená")) << boxText.toStdString();
  EXPECT_EQ(p.waitText(), "");
  form->refreshBound();
  QApplication::processEvents();
  auto* grid = qobject_cast<QTableView*>(v->widgetOf(&form->Grid));
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->model()->rowCount(), 10);
  Lines l(*form);
  EXPECT_EQ(l[0].find("cenasdph")->toDouble(), 5);  // no rate: the price itself
  keepPicture(v);
  form->Release();
  answer.stop();
}

}  // namespace

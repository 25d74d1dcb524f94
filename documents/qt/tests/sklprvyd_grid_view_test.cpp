// The line grid of the stock document form on screen (offscreen platform):
// the table's headers, widths and read-only columns are the column model's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include "documents/qt/sklprvyd_view.h"
#include "documents/tests/documents_test_support.h"
#include "stock/karhl.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"

namespace {

using namespace trav;
using namespace trav::doctest;

int gridArgc = 1;
char gridArg0[] = "documents_qt_tests";
char* gridArgv[] = {gridArg0, nullptr};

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
  form->Grid.SetFocus();
  ASSERT_TRUE(form->Grid.ActivateCell(1, form->gridColumn("Colsklcis")));
  form->refreshBound();
  QApplication::processEvents();
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_F2);
  QApplication::processEvents();
  setKarhlChooser(was);
  EXPECT_EQ(cell(Lines(*form)[0], "sklcis"), "A1");
  EXPECT_EQ(grid->model()->data(grid->model()->index(0, form->gridColumn("Coldruh") - 1)).toString().trimmed(),
            QString("Karta A1"));
  ui::testing::keepPicture(v, "picked");
  {
    ui::FormSession in(form.get());
    xb::session().need("skv").replace("sklcis", Value::character(""));
    xb::session().need("skv").replace("mnozstvo", Value::number(0));
  }
  form->Release();
}

}  // namespace

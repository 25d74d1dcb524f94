// The line grid of the stock document form on screen (offscreen platform):
// the table's headers, widths and read-only columns are the column model's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include "documents/qt/sklprvyd_view.h"
#include "documents/tests/documents_test_support.h"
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
  form->Release();
}

}  // namespace

// The list window of results on the screen: a click on a tree node filters
// the grid and updates the status line. The window is kept as a PNG.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <tuple>

#include "ui/model/vysled.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"
#include "ui/qt/views.h"
#include "xbase/data/commands.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"

using namespace ui;
using xb::Value;

namespace {

// Kept at namespace scope because QApplication refers to them for as long as it lives.
int gArgc = 1;
char gArg0[] = "ui_qt_tests";
char* gArgv[] = {gArg0, nullptr};

Value C(const char* s) { return Value::character(s); }

}  // namespace

TEST(QtResultsBrowser, ATreeNodeFiltersTheGridAndTheStatusLine) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  // Set after the application is built, so that this presenter is the one in force while the form
  // runs.
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  xbtest::TempDir dir("uiqtvysled");
  // Must come before the form opens: the tables written below are then found by name in the
  // temporary folder.
  xb::os::setDefaultFolder(dir.str());
  std::vector<std::vector<Value>> items;
  for (auto [k, n, s] : {std::tuple{"P1", "Chlieb", "01"}, {"P2", "Rožok", "0101"}, {"P3", "Minerálka", "02"},
                         {"P4", "Džús", "02"}, {"P5", "Mydlo", "03"}})
    items.push_back({C(k), C(n), C(s)});
  xb::createTableWithRows(dir / "sklad.dbf", xb::parseFieldList("kod C(10), nazov C(20), skupina C(12)"), items);
  xb::createTableWithRows(dir / "ecomitem.dbf",
                          xb::parseFieldList("zobrdbf C(12), kmendbf C(12), pole C(10), poletext C(12), "
                                             "defapodm C(30), image C(6), text C(20), text_en C(20), "
                                             "podmienka C(40)"),
                          {{C("ALL"), C("ALL"), C(""), C(""), C(""), C(""), C("Všetky záznamy"), C(""), C("")},
                           {C("SKUPINY"), C("SKLAD"), C("skupina"), C("text"), C(""), C(""), C("Podľa skupín"),
                            C(""), C("")}});
  // The parent column makes the tree: "0101_" hangs under "01_", and the other three have the root
  // key "0_". That is why three top-level items are expected below for four rows.
  xb::createTableWithRows(dir / "skupiny.dbf", xb::parseFieldList("key C(14), parent C(14), text C(30), skupina C(12)"),
                          {{C("01_"), C("0_"), C("Potraviny"), C("01")},
                           {C("0101_"), C("01_"), C("Pečivo"), C("0101")},
                           {C("02_"), C("0_"), C("Nápoje"), C("02")},
                           {C("03_"), C("0_"), C("Drogéria"), C("03")}});
  auto f = std::make_shared<frm_vysled>();
  f->Name = "frmsklad";
  f->calias = "sklad";
  f->grddefapolia = "kod,nazov,skupina";
  f->grddefavelkost = "60,140,60";
  f->Olecbo.cdaba = "SKLAD";
  f->Rwprop.nkdeuloz = 3;
  // Names the second row of ecomitem, the one whose field is skupina. It is set before openForm,
  // like the other settings of the form.
  f->itchodnota = "SKUPINY";
  qt::FormView* v = qt::openForm(f);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* tree = qobject_cast<QTreeWidget*>(v->widgetOf(&f->OleTree.Oletree));
  auto* grid = qobject_cast<QTableView*>(v->widgetOf(&f->Grdgrid));
  auto* status = qobject_cast<QLabel*>(v->widgetOf(&f->Olesbar));
  ASSERT_TRUE(tree && grid && status);
  EXPECT_TRUE(tree->isVisible());
  // padl fills from the left to eight characters: seven blanks and the 5.
  EXPECT_EQ(status->text().toStdString(), "Zobrazených záznamov : " + xb::padl("5", 8));
  ASSERT_EQ(tree->topLevelItemCount(), 3);

  // The top-level items stand in the order 01, 02, 03, so index 1 is the group 02.
  QTreeWidgetItem* napoje = tree->topLevelItem(1);
  ASSERT_EQ(napoje->text(0), QString("Nápoje"));
  QRect r = tree->visualItemRect(napoje);
  // The point is near the item's right end. To the left of the item lies the branch sign, and the
  // item's first pixels may belong to a check box; a click on either would not select the node.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 10, r.center().y()));
  QApplication::processEvents();
  EXPECT_EQ(status->text().toStdString(), "Zobrazených záznamov : " + xb::padl("2", 8));
  QAbstractItemModel* m = grid->model();
  ASSERT_EQ(m->rowCount(), 2);
  std::vector<std::string> kody;
  for (int row = 0; row < m->rowCount(); ++row) kody.push_back(xb::alltrim(m->index(row, 0).data().toString().toStdString()));
  // P3 and P4 are the two items of group 02, in table order. The values are trimmed because the
  // field is ten characters wide.
  EXPECT_EQ(kody, (std::vector<std::string>{"P3", "P4"}));
  // The condition list's caption is shown whole in its narrow panel.
  auto* conditions = qobject_cast<QTreeWidget*>(v->widgetOf(&f->Olefilter.Olelist));
  ASSERT_NE(conditions, nullptr);
  QHeaderView* header = conditions->header();
  const int needed = header->fontMetrics().horizontalAdvance(header->model()->headerData(0, Qt::Horizontal).toString());
  EXPECT_EQ(header->model()->headerData(0, Qt::Horizontal).toString(), QString("Vybraná podmienka"));
  EXPECT_GE(header->sectionSize(0), needed + 8);
  // The section can be wide enough and still be cut off by a narrower viewport, so both widths are
  // compared with the text's width plus 8 pixels.
  EXPECT_GE(conditions->viewport()->width(), needed + 8);
  ui::testing::keepPicture(v);
  f->Release();
}

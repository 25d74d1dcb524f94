// The colour lists of the stock cells on screen (offscreen platform): a
// grid whose columns hold `cbofarba` and `cntkluc` over the colour table on
// disk; the current line's editors show the colours with their pictures and
// a choice goes to the list's model.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QTableView>
#include <QTest>

#include "stockui/gridcells.h"
#include "stockui/qt/gridcells_view.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"
#include "ui/qt/views.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"

namespace {

using namespace trav;
using xb::Value;

// The test writes a colour table and a picture into a temporary folder, makes a one-line cursor
// and opens a grid over it whose second and third columns hold list controls. It installs the cell
// editors, fetches them by column number and checks their entries against the table. Choices are
// made by emitting the combo box signal, then looked up in the model controls inside the grid's
// columns. The folder, table and cursor are all prepared before the form is built.
int gArgc = 1;
char gArg0[] = "stockui_qt_tests";
char* gArgv[] = {gArg0, nullptr};

// Lines with a colour column of each kind.
class Farby : public ui::Form {
 public:
  // Columns 2 and 3 are bound to the same field but hold different controls, so one stored colour
  // is offered in two ways. Column 1 gets no control of its own and serves as the plain case. The
  // names given to add are the ones the test later passes to member.
  Farby() : Grid(add<ui::Grid>("Grid")) {
    Width = 520, Height = 200;
    Grid.Left = 8, Grid.Top = 8, Grid.Width = 500, Grid.Height = 180;
    Grid.RecordSource = "riadky";
    Grid.setColumnCount(3);
    Grid.column(1)->ControlSource = "riadky.kluc";
    Grid.column(1)->header().Caption = "Kľúč";
    Grid.column(2)->ControlSource = "riadky.farba";
    Grid.column(2)->header().Caption = "Farba";
    Grid.column(2)->Width = 120;
    Grid.column(2)->add<cbofarba>("cbofarba");
    Grid.column(3)->ControlSource = "riadky.farba";
    Grid.column(3)->header().Caption = "Veľkosť a farba";
    Grid.column(3)->Width = 260;
    Grid.column(3)->add<cntkluc>("cntkluc");
  }
  ui::Grid& Grid;
};

TEST(QtStockCells, TheColourListsShowTheColoursWithTheirPicturesAndTakeAChoice) {
  xb::RuntimeScope rt;
  ui::qt::Application app(gArgc, gArgv);
  xbtest::TempDir dir{"stockui-qt-cells"};
  // The test does not open s_velfar itself; it only writes the table into the folder made current
  // here.
  xb::os::setDefaultFolder(dir.str());
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  QImage red(12, 12, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(dir.str("cervena.png"))));
  xb::createTableWithRows(dir.str("s_velfar.dbf"),
                          {xb::dbf::field("id_color", 'N', 5), xb::dbf::field("nazov", 'C', 20),
                           xb::dbf::field("obr", 'C', 60)},
                          {{Value::number(3), Value::character("Červená"), Value::character(dir.str("cervena.png"))},
                           {Value::number(5), Value::character("Modrá"), Value::character("")}});
  auto& lines = xb::session().createCursor("riadky", {xb::dbf::field("kluc", 'C', 10), xb::dbf::field("farba", 'C', 5)});
  xb::Row r;
  r.set("kluc", Value::character("K1")).set("farba", Value::character("N"));
  lines.appendRow(r);
  lines.goTop();
  auto form = std::make_shared<Farby>();
  ui::qt::FormView* v = ui::qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* table = qobject_cast<QTableView*>(v->widgetOf(&form->Grid));
  ASSERT_NE(table, nullptr);
  auto* cells = trav::qt::installGridCells(*table, form->Grid);
  EXPECT_EQ(trav::qt::installGridCells(*table, form->Grid), cells) << "once per table";
  form->Grid.SetFocus();
  // Editors are looked up for the current line, so a cell is activated and the events are
  // processed before the first lookup.
  ASSERT_TRUE(form->Grid.ActivateCell(1, 1));
  QApplication::processEvents();
  EXPECT_EQ(cells->editor(1), nullptr) << "a plain column keeps the table's own painting";

  // `cbofarba`: "N" and the colour numbers, the first colour with its picture.
  auto* numbers = qobject_cast<QComboBox*>(cells->editor(2));
  ASSERT_NE(numbers, nullptr);
  ASSERT_EQ(numbers->count(), 3);
  EXPECT_EQ(numbers->itemText(0), QString("N"));
  EXPECT_EQ(numbers->itemText(1), QString("3"));
  EXPECT_EQ(numbers->itemText(2), QString("5"));
  EXPECT_FALSE(numbers->itemIcon(1).isNull());
  EXPECT_TRUE(numbers->itemIcon(2).isNull());
  // Qt emits activated for a user's choice, and setCurrentIndex would not emit it, so the test
  // sends the signal itself. Qt counts entries from 0 and ListIndex from 1: index 1 becomes
  // ListIndex 2, whose value is "3".
  numbers->activated(1);
  QApplication::processEvents();
  auto* model = dynamic_cast<cbofarba*>(form->Grid.column(2)->member("cbofarba"));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->ListIndex(), 2);
  EXPECT_EQ(model->Value.str(), "3");
  // The editor is fetched again, so the check does not depend on the earlier widget having
  // outlived the choice.
  numbers = qobject_cast<QComboBox*>(cells->editor(2));
  ASSERT_NE(numbers, nullptr);
  EXPECT_EQ(numbers->currentText(), QString("3")) << "the list shows its choice";

  // `cntkluc`: sizes (none of their own) and the colours by name with pictures.
  QWidget* pair = cells->editor(3);
  ASSERT_NE(pair, nullptr);
  // The two boxes are told apart only by the order in which findChildren returns them, sizes first
  // and colours second. Creating them in another order in the view would swap the checks.
  auto boxes = pair->findChildren<QComboBox*>();
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_EQ(boxes[0]->count(), 0);
  ASSERT_EQ(boxes[1]->count(), 2);
  EXPECT_EQ(boxes[1]->itemText(0), QString("Červená"));
  EXPECT_FALSE(boxes[1]->itemIcon(0).isNull());
  // This list has no leading "N", so index 1 is the second colour: ListIndex 2 gives "5" here,
  // while it gave "3" in the other column. The entries show names, yet the value stays the colour
  // number.
  boxes[1]->activated(1);
  QApplication::processEvents();
  auto* key = dynamic_cast<cntkluc*>(form->Grid.column(3)->member("cntkluc"));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->Cbofarba.ListIndex(), 2);
  EXPECT_EQ(key->Cbofarba.Value.str(), "5");
  ui::testing::keepPicture(v);
  form->Release();
}

}  // namespace

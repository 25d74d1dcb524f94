// The colour controls on screen (offscreen platform): swatches painted in the
// table's colours, a touch on a swatch marking it (the wider border shows),
// the editor's buttons with their pictures, the colour chosen in the dialog
// painting the editor's swatch and undo painting the stored colour again.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include "frame/opendbf.h"
#include "stockui/qt/farby_view.h"
#include "stockui/qt/tests/qt_firm.h"
#include "ui/model/smallctl.h"
#include "xbase/data/session.h"

namespace {

using namespace trav;
using ui::testing::keepPicture;
using xb::dbf::field;
using xbtest::C;
using xbtest::N;

class ColourHost : public ui::Form {
 public:
  ColourHost() : pas(add<cntfarby>("pas")), editor(add<cntfarba>("editor")) {
    Caption = "Farby";
    Width = 300, Height = 110;
    pas.Left = 10, pas.Top = 10;
    pas.nrezim = 2;
    editor.Left = 10, editor.Top = 60;
    editor.nid_color = 3;
  }
  cntfarby& pas;
  cntfarba& editor;
};

QColor pixel(QWidget* w, int x, int y) { return w->grab().toImage().pixelColor(x, y); }

TEST(QtColours, SwatchesInTheirColoursMarkedByTouchAndTheEditorPaintsTheChosenColour) {
  trav::qttest::QtFirm qt("farbyview");
  xbtest::FirmFolder& firm = qt.firm;
  const int red = ui::rgb(200, 30, 40), blue = ui::rgb(20, 40, 200), green = ui::rgb(30, 160, 60);
  xbtest::makeTable(firm.path("s_velfar.dbf"),
                    {field("id_color", 'N', 3), field("nazov", 'C', 30), field("farba", 'N', 10), field("obr", 'C', 40)},
                    {{{"id_color", N(1)}, {"nazov", C("Červená")}, {"farba", N(red)}},
                     {{"id_color", N(3)}, {"nazov", C("Modrá")}, {"farba", N(blue)}},
                     {{"id_color", N(5)}, {"nazov", C("Zelená")}, {"farba", N(green)}}});
  {
    xb::SelectGuard keep;
    ASSERT_TRUE(opendbf(xb::Value::character("s_velfar"), xb::Value::number(5)));
  }
  // The dialog stands in for a person choosing: it answers a fixed colour
  // and keeps the colour it was opened with.
  std::vector<int> opened;
  const int chosen = ui::rgb(250, 200, 0);
  ui::setColorChooser([&](int current) {
    opened.push_back(current);
    return std::optional<int>(chosen);
  });
  auto form = std::make_shared<ColourHost>();
  ui::qt::FormView* v = ui::qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  trav::qt::showSwatches(*v, form->pas);
  trav::qt::ColourEditorView* ev = trav::qt::showColourEditor(*v, form->editor);
  ASSERT_NE(ev, nullptr);
  QWidget* s3 = v->widgetOf(form->pas.swatch(3));
  QWidget* s5 = v->widgetOf(form->pas.swatch(5));
  ASSERT_TRUE(s3 && s5);
  EXPECT_EQ(pixel(s3, 10, 10), QColor(20, 40, 200));
  EXPECT_EQ(pixel(s5, 10, 10), QColor(30, 160, 60));
  EXPECT_EQ(s3->toolTip(), QString("Modrá"));
  // Mode 2: 5 then 3 leaves only 3 marked, and the border shows it.
  QTest::mouseClick(s5, Qt::LeftButton);
  QTest::mouseClick(s3, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(form->pas.swatch(3)->BorderWidth, 3);
  EXPECT_EQ(form->pas.swatch(5)->BorderWidth, 1);
  EXPECT_EQ(pixel(s3, 1, 10), QColor(0, 0, 0));
  EXPECT_EQ(pixel(s5, 1, 10), QColor(30, 160, 60));
  // The editor: the stored colour, the edit picture, then the dialog's colour.
  QWidget* sw = v->widgetOf(&form->editor.Shfarba);
  auto* edit = qobject_cast<QAbstractButton*>(v->widgetOf(&form->editor.Cmduprav));
  auto* undo = qobject_cast<QAbstractButton*>(v->widgetOf(&form->editor.Cmdspat));
  ASSERT_TRUE(sw && edit && undo);
  EXPECT_EQ(pixel(sw, 12, 11), QColor(20, 40, 200));
  EXPECT_FALSE(edit->icon().isNull());
  EXPECT_FALSE(undo->icon().isNull());
  EXPECT_FALSE(undo->isEnabled());
  const QImage editPicture = edit->icon().pixmap(16, 16).toImage();
  keepPicture(v, "stored");
  QTest::mouseClick(edit, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(opened, std::vector<int>{blue});
  EXPECT_EQ(pixel(sw, 12, 11), QColor(250, 200, 0));
  EXPECT_EQ(form->editor.Cmduprav.Picture, "save.bmp");
  EXPECT_NE(edit->icon().pixmap(16, 16).toImage(), editPicture);  // the save picture
  EXPECT_TRUE(undo->isEnabled());
  // While editing a touch on the swatch opens the dialog again.
  QTest::mouseClick(sw, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(opened.size(), 2u);
  keepPicture(v);
  // Undo: the stored colour again, nothing written.
  QTest::mouseClick(undo, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(pixel(sw, 12, 11), QColor(20, 40, 200));
  EXPECT_EQ(edit->icon().pixmap(16, 16).toImage(), editPicture);
  xb::Cursor& t = xb::session().need("s_velfar");
  t.go(2);
  EXPECT_EQ(t.get("farba").toDouble(), blue);
  form->Release();
  ui::setColorChooser(nullptr);
}

}  // namespace

// The Data Matrix picture on screen (offscreen platform): the container's
// picture member shows the file just written, and the new one after a new
// text under the same name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "stockui/qt/datamatrix_view.h"
#include "stockui/qt/tests/qt_firm.h"
#include "ui/qt/views.h"

namespace {

using namespace trav;

class CodeHost : public ui::Form {
 public:
  CodeHost() : kod(add<datamatrix>("kod")) {
    Caption = "Kód";
    Width = 140, Height = 140;
    kod.Left = 10, kod.Top = 10;
  }
  datamatrix& kod;
};

TEST(QtDataMatrix, ThePictureMemberShowsTheWrittenSymbol) {
  trav::qttest::QtFirm qt("dmtxview");
  auto form = std::make_shared<CodeHost>();
  ui::qt::FormView* v = ui::qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  trav::qt::showDataMatrix(*v, form->kod);
  auto* picture = qobject_cast<QLabel*>(v->widgetOf(&form->kod.DMCtrl));
  ASSERT_NE(picture, nullptr);
  ASSERT_TRUE(form->kod.vytvorqrcode(xb::Value::character("ABC-123")));
  QApplication::processEvents();
  QPixmap first = picture->pixmap();
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first.size(), QSize(100, 100));
  ASSERT_TRUE(form->kod.vytvorqrcode(xb::Value::character("Iný text, dlhší")));
  QApplication::processEvents();
  EXPECT_NE(picture->pixmap().toImage(), first.toImage());  // the same file, read again
  ui::testing::keepPicture(v);
  form->Release();
}

}  // namespace

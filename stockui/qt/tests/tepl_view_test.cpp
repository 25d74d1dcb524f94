// The progress window on screen (offscreen platform): the text of the step
// and the bar filled to its share follow each call of zobraz.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "stockui/tepl.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"
#include "ui/qt/views.h"
#include "xbase/value/runtime.h"

namespace {

using namespace trav;

// The test opens the progress form without a modal loop and calls zobraz twice, processing events
// after each call so that the widgets catch up with the model. The bar is judged by proportion and
// not by a fixed pixel width, so the window may be resized without changing the test.
int gArgc = 1;
char gArg0[] = "stockui_qt_tests";
char* gArgv[] = {gArg0, nullptr};

TEST(QtProgressWindow, TextAndBarFollowEachStep) {
  xb::RuntimeScope rt;
  ui::qt::Application app(gArgc, gArgv);
  auto t = std::make_shared<frm_tepl>("Sumarizácia skladových obratov...", true);
  ui::qt::FormView* v = ui::qt::openForm(t);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  EXPECT_EQ(v->windowTitle(), QString::fromUtf8("Sumarizácia skladových obratov..."));
  QWidget* bar = v->widgetOf(&t->shppostup);
  QWidget* frame = v->widgetOf(&t->shpramec);
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(frame, nullptr);
  t->zobraz("Sumarizácia skladových obratov  3.2019", 25);
  QApplication::processEvents();
  auto* text = qobject_cast<QLabel*>(v->widgetOf(&t->lbltext));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), QString::fromUtf8("Sumarizácia skladových obratov  3.2019"));
  const int quarter = bar->width();
  // The 2 leaves out one pixel of border on each side: a frame 202 wide has 200 to fill, so 25 %
  // is 50. One pixel of tolerance covers rounding.
  EXPECT_NEAR(quarter, (frame->width() - 2) / 4.0, 1.0);
  t->zobraz("Sumarizácia skladových obratov  6.2019", 50);
  QApplication::processEvents();
  // The label fetched after the first step is read again, so the text must change in the same
  // widget.
  EXPECT_EQ(text->text(), QString::fromUtf8("Sumarizácia skladových obratov  6.2019"));
  EXPECT_NEAR(bar->width(), 2 * quarter, 1.0);
  auto* pct = qobject_cast<QLabel*>(v->widgetOf(&t->lblpercento));
  ASSERT_NE(pct, nullptr);
  EXPECT_EQ(pct->text(), QString("50 %"));
  ui::testing::keepPicture(v);
  t->Release();
}

}  // namespace

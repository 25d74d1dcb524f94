// The total display on screen (offscreen platform): the big digits, the
// caption, and a click on them opening the VAT breakdown window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "stockui/qt/display_view.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace {

using namespace trav;
using ui::testing::keepPicture;

// The single test opens a form that holds just a display control, puts tax amounts and a total
// into the model, and reads the result back from the Qt widgets the view returns for the control's
// members. A click on the digits then enters a modal loop that the test supplies, where the
// breakdown form is opened, checked and ended with Esc. The argument globals serve both the
// Application of the test and the QApplication that main creates before any test runs.
int gArgc = 1;
char gArg0[] = "stockui_qt_tests";
char* gArgv[] = {gArg0, nullptr};

class Host : public ui::Form {
 public:
  Host() : Display(add<display>("Display")) {
    Caption = "Doklad";
    Width = 340, Height = 100;
    Display.Left = 20, Display.Top = 20;
  }
  display& Display;
};

TEST(QtDisplay, ShowsTheTotalInBigDigitsAndAClickOpensTheBreakdown) {
  xb::RuntimeScope rt;
  ui::qt::Application app(gArgc, gArgv);
  registerStockUi();
  xb::vars().declarePublic("dph1").value = xb::Value::number(5);
  xb::vars().declarePublic("dph2").value = xb::Value::number(20);
  auto form = std::make_shared<Host>();
  ui::qt::FormView* v = ui::qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  display& d = form->Display;
  ASSERT_TRUE(trav::qt::showDisplay(*v, d));
  // Both rates add up to the total set next: 10 + 0.5 at 5 % and 100 + 20 at 20 % give 130.5.
  d.nzdph1 = 10, d.nddph1 = 0.5, d.nzdph2 = 100, d.nddph2 = 20;
  d.set("n_zobraz", xb::Value::number(130.5));
  form->refreshBound();
  auto* big = qobject_cast<QLineEdit*>(v->widgetOf(&d.Text));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->text().trimmed(), QString("130.50"));
  EXPECT_EQ(big->font().pixelSize(), 30);
  auto* cap = qobject_cast<QLabel*>(v->widgetOf(&d.Lblco));
  ASSERT_NE(cap, nullptr);
  EXPECT_EQ(cap->text(), QString("celkom"));
  keepPicture(v);

  // A click on the digits opens the breakdown; its picture is kept and
  // Esc closes it.
  bool opened = false;
  // A failed ASSERT leaves only this lambda, not the test, so opened is set last and checked after
  // the click.
  ui::setModalLoop([&](ui::Form& f) {
    auto* det = dynamic_cast<display_det*>(&f);
    ASSERT_NE(det, nullptr);
    ui::qt::FormView* dv = ui::qt::openForm(std::static_pointer_cast<ui::Form>(f.shared_from_this()));
    ASSERT_NE(dv, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dv));
    auto* total = qobject_cast<QLineEdit*>(dv->widgetOf(&det->Txtcsdph));
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->text().trimmed(), QString("130.50"));
    keepPicture(dv, "breakdown");
    opened = true;
    f.pressKey({ui::key::Esc, 0});
  });
  QTest::mouseClick(big, Qt::LeftButton);
  // The loop captures a local by reference, so it is removed before the test returns.
  ui::setModalLoop(nullptr);
  EXPECT_TRUE(opened);
  form->Release();
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform when QApplication is constructed, so this comes first; a value already
  // in the environment is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication qapp(gArgc, gArgv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// Forms inside the running application under the offscreen platform: modal
// dialogs with their own loops, bound controls after grid edits, and the
// main window with its menu bar. Each test keeps a PNG of what it drove.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "ui/model/controls.h"
#include "ui/model/form.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"
#include "ui/qt/views.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"

using namespace ui;
using ui::testing::keepPicture;

namespace {

int gArgc = 1;
char gArg0[] = "ui_qt_tests";
char* gArgv[] = {gArg0, nullptr};

// A dialog that closes itself `afterMs` after it opens, leaving `answer`.
class TimedDialog : public Form {
 public:
  TimedDialog(int afterMs, int answer) : tmr(add<Timer>("tmrkoniec")), lbl(add<Label>("lblotazka")) {
    Caption = "Dialóg";
    Width = 260, Height = 90;
    lbl.Caption = "Zavrie sa sám.";
    lbl.Left = 10, lbl.Top = 10, lbl.Width = 200;
    tmr.Interval = afterMs;
    tmr.onTimer = [this, answer](Timer& t) {
      t.setEnabled(false);
      if (auto* v = qt::FormView::of(this)) picture = v->grab().toImage();
      retval = xb::Value::number(answer);
      Release();
    };
  }
  Timer& tmr;
  Label& lbl;
  QImage picture;
};

}  // namespace

TEST(QtModal, DialogEndsOnlyItsOwnLoopAndLaterBoxesStillWait) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  auto main = std::make_shared<Form>();
  main->Caption = "Hlavný";
  main->add<TextBox>("txt");
  qt::FormView* mv = qt::openForm(main);
  ASSERT_NE(mv, nullptr);

  xb::Value got;
  int answer = 0;
  qint64 dialogMs = 0, boxMs = 0;
  bool loopStillRan = false;
  std::shared_ptr<TimedDialog> dlg;
  QElapsedTimer clock;
  // The form code runs as an event of the runtime, inside the pump.
  xb::eventLoop().post([&] {
    clock.start();
    dlg = std::make_shared<TimedDialog>(300, 7);
    got = dlg->ShowModal();
    dialogMs = clock.restart();
    answer = xb::messageBox("Pokračovať?", xb::mb::YesNo + xb::mb::IconQuestion, "Sklad", 400);
    boxMs = clock.elapsed();
    // The application loop goes on until asked to end.
    QTimer::singleShot(50, [&] {
      loopStillRan = true;
      xb::eventLoop().clearEvents();
    });
  });
  QTimer::singleShot(8000, [] { QCoreApplication::exit(1); });  // a guard
  EXPECT_TRUE(app.run());  // ended by CLEAR EVENTS, not by the guard or the dialog
  EXPECT_TRUE(loopStillRan);
  ASSERT_TRUE(dlg);
  EXPECT_TRUE(dlg->released());
  EXPECT_DOUBLE_EQ(got.toDouble(), 7);
  EXPECT_GE(dialogMs, 300);
  EXPECT_EQ(answer, xb::mb::AnswerTimeout);
  EXPECT_GE(boxMs, 400);
  EXPECT_FALSE(dlg->picture.isNull());
  EXPECT_TRUE(main->opened());
  keepPicture(mv);
  if (!dlg->picture.isNull()) ui::testing::keepImage(dlg->picture, "dialog");
  main->Release();
  QTest::qWait(10);
}

TEST(QtModal, ClearEventsInsideAModalFormWaitsForItsRelease) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  bool releasedBeforeEnd = false;
  std::shared_ptr<TimedDialog> dlg;
  xb::eventLoop().post([&] {
    dlg = std::make_shared<TimedDialog>(150, 1);
    // Code of the dialog asks the application to end while the dialog is up.
    xb::eventLoop().post([] { xb::eventLoop().clearEvents(); });
    dlg->ShowModal();
    releasedBeforeEnd = dlg->released();
  });
  QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
  EXPECT_TRUE(app.run());
  EXPECT_TRUE(releasedBeforeEnd);
  ASSERT_TRUE(dlg);
  ASSERT_FALSE(dlg->picture.isNull());
  ui::testing::keepImage(dlg->picture);
}

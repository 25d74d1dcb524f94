// The steps of a QVARO run on the demo installation, offscreen: a script
// of steps run from the Qt loop's timer (answering the message boxes the
// test leaves to it), the active form's view, and the demo user's login
// through the login form's boxes.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "apps/qvaro/qvaro_main.h"
#include "ui/model/form.h"
#include "ui/qt/testing/qt_driver.h"
#include "ui/qt/tests/artifacts.h"
#include "ui/qt/views.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"

namespace qvarotest {

inline int gArgc = 1;
inline char gArg0[] = "qvaro_tests";
inline char* gArgv[] = {gArg0, nullptr};

// Steps run one after another from a timer of the Qt loop (which also turns
// inside the program's modal loops and message boxes); a step answers true
// when it is done. The driver answers the boxes the test scripted; any other
// box that shows is answered by `answer` so that a fault ends the run rather
// than hanging it.
class Script {
 public:
  using Step = std::function<bool()>;
  std::vector<std::pair<std::string, Step>> steps;
  // The caption of the button to click (the default button when none has
  // it); an empty answer leaves the box to the driver.
  std::function<QString(const QString&)> answer;
  size_t at = 0;
  bool timedOut = false;

  void start(int seconds) {
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    timer_.setInterval(25);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
  }
  std::string where() const { return at < steps.size() ? steps[at].first : std::string("done"); }

 private:
  void tick() {
    // A message box is answered even while a step waits in the loop it opened.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      if (box->isVisible() && !answering_) {
        QString caption = answer ? answer(box->text()) : QString();
        if (caption.isEmpty()) return;
        answering_ = true;
        QAbstractButton* button = nullptr;
        for (QAbstractButton* b : box->buttons())
          if (b->text() == caption) button = b;
        if (!button) button = box->defaultButton();
        if (!button && !box->buttons().isEmpty()) button = box->buttons().first();
        if (button) QTest::mouseClick(button, Qt::LeftButton);
        answering_ = false;
        return;
      }
    }
    if (busy_) return;
    busy_ = true;
    // The step runs from a timer of its own: Qt fires no timer again while
    // its handler runs, and a step may open a loop (a message box) that this
    // timer must answer.
    QTimer::singleShot(0, [this] {
      step();
      busy_ = false;
    });
  }
  void step() {
    if (std::chrono::steady_clock::now() > deadline_) {
      if (!timedOut) {
        ui::Form* f = ui::Form::active();
        ADD_FAILURE() << "the script stopped at: " << where() << "; the active form: " << (f ? f->Name : "none");
      }
      timedOut = true;
      // end the run: every form released, the loop ended
      for (int i = 0; i < 20 && ui::Form::active(); ++i) ui::Form::active()->Release();
      xb::eventLoop().clearEvents();
      return;
    }
    if (at < steps.size() && steps[at].second()) ++at;
  }
  QTimer timer_;
  std::chrono::steady_clock::time_point deadline_;
  bool busy_ = false;
  bool answering_ = false;
};

// Starts the script's timer (QVARO_TEST_SECONDS, else 240 s) and runs QVARO
// on the installation in `program`; its exit status.
inline int runQvaro(Script& s, const std::string& program) {
  s.start(std::getenv("QVARO_TEST_SECONDS") ? std::atoi(std::getenv("QVARO_TEST_SECONDS")) : 240);
  char arg1[4096];
  std::snprintf(arg1, sizeof arg1, "%s", program.c_str());
  char* argv[] = {gArg0, arg1, nullptr};
  return trav::qvaroMain(2, argv);
}

// The view of the active form when it is that form and shown.
inline ui::qt::FormView* activeView(const std::string& name) {
  ui::Form* f = ui::Form::active();
  if (!f || xb::lower(f->Name) != xb::lower(name)) return nullptr;
  ui::qt::FormView* v = ui::qt::FormView::of(f);
  return v && v->isVisible() ? v : nullptr;
}

// The login form's step: the demo user's name and password typed, the
// button pressed.
inline std::function<bool()> loginStep() {
  return [] {
    ui::qt::FormView* v = activeView("e_login");
    if (!v) return false;
    ui::testing::Driver login(*ui::Form::active(), ui::qt::testing::qtSurface(*v));
    EXPECT_TRUE(login.click("Txtmeno"));
    login.type("demo");
    login.key("TAB");
    EXPECT_TRUE(login.focused("Txtheslo"));
    login.type("demo-heslo");
    auto* password = qobject_cast<QLineEdit*>(v->widgetOf("Txtheslo"));
    EXPECT_TRUE(password && password->echoMode() != QLineEdit::Normal);
    ui::testing::keepImage(v->grab().toImage(), "login");
    EXPECT_TRUE(login.press("Cmdprihlas"));
    EXPECT_TRUE(login.messages().empty()) << login.lastMessage();
    return true;
  };
}

}  // namespace qvarotest

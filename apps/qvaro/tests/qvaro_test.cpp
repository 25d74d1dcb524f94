// QVARO on a fresh demo installation, offscreen: the demo user logs in
// through the login form's boxes, the menu bar opens every form of the
// demo's menu in turn inside the main window, and ending the work from the
// menu ends the program with 0 and gives the session row up. The test acts
// only through the widgets, with the test driver: keys typed into the boxes,
// the button clicked, menu bars chosen by pad and caption, the end question
// answered on its box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "apps/qvaro/qvaro_main.h"
#include "apps/qvaro/tests/qvaro_script.h"
#include "frame/userlog.h"
#include "ui/model/form.h"
#include "ui/qt/main_window.h"
#include "ui/qt/testing/qt_driver.h"
#include "ui/qt/tests/artifacts.h"
#include "ui/qt/views.h"
#include "xbase/testing/firm_folder.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"

namespace fs = std::filesystem;

namespace {

using namespace qvarotest;

using ui::testing::keepImage;


struct UserlogRow {
  std::string user;
  bool deleted;
};
std::vector<UserlogRow> userlog(const fs::path& program) {
  std::vector<UserlogRow> out;
  for (const auto& e : fs::directory_iterator(program))
    if (xb::lower(e.path().filename().string()) == "userlog.dbf")
      for (const auto& r : xbtest::rowsOf(e.path().string(), true)) out.push_back({xb::alltrim(r.s("username")), r.deleted});
  return out;
}

TEST(Qvaro, TheDemoUserLogsInOpensEachFormFromTheMenuBarAndEndsTheWorkFromTheMenu) {
  xbtest::TempDir dir{"qvaro"};
  const fs::path program = dir.path() / "install";
  ASSERT_EQ(xbtest::run({TRAVKOM_DEMO_PATH, program.string()}), 0);

  // The forms the demo's menu opens: pad, bar, the form's name.
  struct Opened {
    const char* bar;
    const char* form;
  };
  const std::vector<Opened> forms = {{"Príjemka", "sklprvyd"},
                                     {"Výdajka", "sklprvyd"},
                                     {"Predaj", "sklpredaj"},
                                     {"Skladové karty", "s_karty"},
                                     {"Prehľad odberov podľa partnerov", "frm_obrmesn"},
                                     {"Prehľad odberov podľa kariet", "frm_obrmes"}};

  const std::string endQuestion = "Chcete skutočne ukončiť prácu s programom ?";
  Script s;
  std::vector<std::string> unexpected;
  s.answer = [&](const QString& text) {
    if (text.toStdString() == endQuestion) return QString();  // the driver's
    unexpected.push_back(text.toStdString());
    return QString("Nie");
  };
  ui::qt::MainWindow* main = nullptr;
  // The program's menus and message boxes, once the main window is up.
  std::unique_ptr<ui::testing::Driver> desk;
  std::vector<std::string> opened;
  bool liveRow = false;

  s.steps.push_back({"the login form", loginStep()});
  s.steps.push_back({"the main window with the menus", [&] {
                       main = ui::qt::MainWindow::current();
                       if (!main || !main->isVisible() || main->menuBar()->actions().isEmpty()) return false;
                       desk = std::make_unique<ui::testing::Driver>(ui::qt::testing::qtProgramSurface());
                       for (const auto& r : userlog(program)) liveRow = liveRow || (r.user == "demo" && !r.deleted);
                       return true;
                     }});
  for (const Opened& o : forms) {
    s.steps.push_back({std::string("choose ") + o.bar, [&, o] { return desk->menu("Sklad", o.bar); }});
    s.steps.push_back({std::string("the form of ") + o.bar, [&, o] {
                         ui::qt::FormView* v = activeView(o.form);
                         if (!v) return false;
                         desk->settle();
                         opened.push_back(o.form);
                         QImage shot = main->grab().toImage();
                         keepImage(shot, xb::lower(o.form) + (o.bar == std::string("Výdajka") ? "-vydaj" : ""));
                         EXPECT_FALSE(main->statusBar()->currentMessage().isEmpty()) << o.bar;
                         EXPECT_TRUE(main->menuBar()->isVisible());
                         EXPECT_EQ(main->area()->subWindowList().size(), 1) << o.bar;
                         return true;
                       }});
    // "Koniec" with a form open closes that form only, and asks nothing.
    s.steps.push_back({std::string("close ") + o.bar, [&] { return desk->menu("Program", "Koniec"); }});
    s.steps.push_back({std::string("closed ") + o.bar, [&] {
                         return ui::Form::active() == nullptr && main->area()->subWindowList().isEmpty();
                       }});
  }
  s.steps.push_back({"end the work", [&] {
                       desk->answerNext(xb::mb::AnswerYes);
                       return desk->menu("Program", "Koniec");
                     }});
  int status = runQvaro(s, program.string());

  EXPECT_EQ(status, 0);
  EXPECT_FALSE(s.timedOut) << "stopped at " << s.where();
  EXPECT_EQ(s.where(), "done");
  ASSERT_TRUE(desk);
  // The end question is the one box the program showed, answered Yes on screen.
  ASSERT_EQ(desk->messages().size(), 1u) << desk->lastMessage();
  EXPECT_EQ(desk->lastMessage(), endQuestion);
  EXPECT_TRUE(desk->messages()[0].scripted);
  EXPECT_EQ(desk->messages()[0].answer, xb::mb::AnswerYes);
  EXPECT_EQ(desk->pendingAnswers(), 0u);
  desk.reset();
  EXPECT_EQ(opened.size(), forms.size());
  EXPECT_TRUE(liveRow) << "no live session row while the program ran";
  auto rows = userlog(program);
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) EXPECT_TRUE(r.deleted) << r.user;
  for (const auto& m : unexpected) ADD_FAILURE() << "message shown: " << m;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication qapp(gArgc, gArgv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

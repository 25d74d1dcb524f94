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
#include "frame/userlog.h"
#include "sales/sklpredaj.h"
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

using ui::testing::keepImage;

int gArgc = 1;
char gArg0[] = "qvaro_tests";
char* gArgv[] = {gArg0, nullptr};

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

// The view of the active form when it is that form and shown.
ui::qt::FormView* activeView(const std::string& name) {
  ui::Form* f = ui::Form::active();
  if (!f || xb::lower(f->Name) != xb::lower(name)) return nullptr;
  ui::qt::FormView* v = ui::qt::FormView::of(f);
  return v && v->isVisible() ? v : nullptr;
}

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

// The program's end question, which the driver answers.
const char* const kEndQuestion = "Chcete skutočne ukončiť prácu s programom ?";

// Every other box is noted and answered "Nie", so that a fault ends the run
// rather than hanging it.
void answerUnexpected(Script& s, std::vector<std::string>& unexpected) {
  s.answer = [&unexpected](const QString& text) {
    if (text.toStdString() == kEndQuestion) return QString();  // the driver's
    unexpected.push_back(text.toStdString());
    return QString("Nie");
  };
}

// The demo user logs in through the login form's boxes; then the main
// window with its menus is there and `desk` drives it (`atMain` runs then).
void logInSteps(Script& s, ui::qt::MainWindow*& main, std::unique_ptr<ui::testing::Driver>& desk,
                std::function<void()> atMain = {}) {
  s.steps.push_back({"the login form", [] {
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
                       keepImage(v->grab().toImage(), "login");
                       EXPECT_TRUE(login.press("Cmdprihlas"));
                       EXPECT_TRUE(login.messages().empty()) << login.lastMessage();
                       return true;
                     }});
  s.steps.push_back({"the main window with the menus", [&main, &desk, atMain] {
                       main = ui::qt::MainWindow::current();
                       if (!main || !main->isVisible() || main->menuBar()->actions().isEmpty()) return false;
                       desk = std::make_unique<ui::testing::Driver>(ui::qt::testing::qtProgramSurface());
                       if (atMain) atMain();
                       return true;
                     }});
}

// The last step ends the work from the menu (the end question answered
// Yes); QVARO then runs on the installation folder, as its command line
// starts it, until the script is done and the program ended with 0.
void runToTheEnd(Script& s, std::unique_ptr<ui::testing::Driver>& desk, const fs::path& program) {
  s.steps.push_back({"end the work", [&desk] {
                       desk->answerNext(xb::mb::AnswerYes);
                       return desk->menu("Program", "Koniec");
                     }});
  s.start(std::getenv("QVARO_TEST_SECONDS") ? std::atoi(std::getenv("QVARO_TEST_SECONDS")) : 240);
  std::string folder = program.string();
  char arg1[4096];
  std::snprintf(arg1, sizeof arg1, "%s", folder.c_str());
  char* argv[] = {gArg0, arg1, nullptr};
  int status = trav::qvaroMain(2, argv);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(s.timedOut) << "stopped at " << s.where();
  EXPECT_EQ(s.where(), "done");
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

  const std::string endQuestion = kEndQuestion;
  Script s;
  std::vector<std::string> unexpected;
  answerUnexpected(s, unexpected);
  ui::qt::MainWindow* main = nullptr;
  // The program's menus and message boxes, once the main window is up.
  std::unique_ptr<ui::testing::Driver> desk;
  std::vector<std::string> opened;
  bool liveRow = false;

  logInSteps(s, main, desk, [&] {
    for (const auto& r : userlog(program)) liveRow = liveRow || (r.user == "demo" && !r.deleted);
  });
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
  runToTheEnd(s, desk, program);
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


// The cashier on the sales form opened from the menu: the partner typed into
// its box applies its invoice ban and its payment in cash and shows its name;
// an invoice sale with a line chosen over to a cash sale in the movement
// chooser takes the cash mode and its buttons. A picture after each step.
TEST(Qvaro, TheCashierChoosesThePartnerAndTheMovementOfASale) {
  xbtest::TempDir dir{"qvaro"};
  const fs::path program = dir.path() / "install";
  ASSERT_EQ(xbtest::run({TRAVKOM_DEMO_PATH, program.string()}), 0);

  Script s;
  std::vector<std::string> unexpected;
  answerUnexpected(s, unexpected);
  ui::qt::MainWindow* main = nullptr;
  std::unique_ptr<ui::testing::Driver> desk;
  std::unique_ptr<ui::testing::Driver> sale;
  trav::sklpredaj* form = nullptr;
  ui::qt::FormView* view = nullptr;
  auto picture = [&](const char* step) { keepImage(main->grab().toImage(), std::string("sale-") + step); };
  auto enabledOnScreen = [&](const char* member) {
    QWidget* w = view->widgetOf(member);
    return w && w->isEnabled();
  };
  // The movement chosen as a cashier does at the register: Tab to the
  // chooser, the arrows to the kind.
  auto chooseKind = [&](const std::string& caption) {
    if (!sale->tabTo("Vobratu")) return false;
    int want = 0;
    for (int i = 1; i <= form->Vobratu.ListCount(); ++i)
      if (form->Vobratu.List(i, 1) == caption) want = i;
    if (!want) return false;
    for (int at = form->Vobratu.ListIndex(); at != want; at = form->Vobratu.ListIndex()) {
      sale->key(at < want ? "DNARROW" : "UPARROW");
      if (form->Vobratu.ListIndex() == at) return false;
    }
    sale->settle();
    return true;
  };
  auto shown = [&](const char* member) {
    auto* e = qobject_cast<QLineEdit*>(view->widgetOf(member));
    return e ? e->text().trimmed().toStdString() : std::string("(no box)");
  };

  logInSteps(s, main, desk);
  s.steps.push_back({"choose Predaj", [&] { return desk->menu("Sklad", "Predaj"); }});
  s.steps.push_back({"the sales form", [&] {
                       view = activeView("sklpredaj");
                       if (!view) return false;
                       form = dynamic_cast<trav::sklpredaj*>(ui::Form::active());
                       EXPECT_TRUE(form);
                       if (!form) return true;
                       // A wide screen: the pictures show the whole form.
                       main->resize(1400, 900);
                       sale = std::make_unique<ui::testing::Driver>(*form, ui::qt::testing::qtSurface(*view));
                       sale->settle();
                       EXPECT_EQ(form->pohyb(), "02");
                       picture("open");
                       return true;
                     }});
  // 1. An invoice sale; partner 0007 may not be invoiced and pays in cash.
  s.steps.push_back({"partner 0007", [&] {
                       if (!form) return true;
                       EXPECT_TRUE(chooseKind("Predaj na faktúru (dodací list)"));
                       EXPECT_EQ(form->pohyb(), "01");
                       EXPECT_TRUE(enabledOnScreen("Cmddoklad"));
                       picture("invoice");
                       sale->key("CTRL+K");
                       EXPECT_TRUE(sale->focused("Vyb_partner.txtprij"));
                       sale->type("0007");
                       EXPECT_TRUE(sale->leave());
                       sale->settle();
                       EXPECT_EQ(shown("Vyb_partner.txtpopis"), "Hotovostný zákazník");
                       EXPECT_TRUE(form->lzakazfa);
                       EXPECT_EQ(form->pohyb(), "02");
                       EXPECT_FALSE(enabledOnScreen("Cmddoklad"));
                       EXPECT_TRUE(form->Cmdhot.Visible);
                       picture("partner");
                       return true;
                     }});
  // 2. An invoice sale with a line chosen over to a cash sale.
  s.steps.push_back({"a line of an invoice sale", [&] {
                       if (!form) return true;
                       EXPECT_TRUE(chooseKind("Predaj na faktúru (dodací list)"));
                       EXPECT_TRUE(sale->typeCell("Grid", 1, "sklcis", "000001"));
                       EXPECT_TRUE(sale->typeCell("Grid", 1, "mnozstvo", "1"));
                       sale->settle();
                       EXPECT_EQ(form->pohyb(), "01");
                       EXPECT_TRUE(form->Skl->lcinieprazdny);
                       EXPECT_TRUE(enabledOnScreen("Cmddoklad"));
                       EXPECT_FALSE(enabledOnScreen("Cmdhot"));
                       picture("invoice-line");
                       return true;
                     }});
  s.steps.push_back({"the cash movement", [&] {
                       if (!form) return true;
                       EXPECT_TRUE(chooseKind("Predaj v hotovosti"));
                       sale->settle();
                       EXPECT_EQ(form->pohyb(), "02");
                       EXPECT_FALSE(enabledOnScreen("Cmddoklad"));
                       EXPECT_TRUE(enabledOnScreen("Cmdhot"));
                       EXPECT_FALSE(enabledOnScreen("Txtdatum"));
                       EXPECT_TRUE(sale->messages().empty()) << sale->lastMessage();
                       picture("cash");
                       sale.reset();
                       return true;
                     }});
  // The sale is left unposted: the form asks, the cashier says yes.
  s.steps.push_back({"close the sale", [&] {
                       desk->answerNext(xb::mb::AnswerYes);
                       return desk->menu("Program", "Koniec");
                     }});
  s.steps.push_back({"closed", [&] { return ui::Form::active() == nullptr; }});
  runToTheEnd(s, desk, program);
  EXPECT_TRUE(form) << "no sales form opened";
  desk.reset();
  for (const auto& m : unexpected) ADD_FAILURE() << "message shown: " << m;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication qapp(gArgc, gArgv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

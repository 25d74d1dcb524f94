// The issue form as QVARO opens it from its menu on a fresh demo
// installation, offscreen: the demo user logs in through the login form, the
// menu bar opens "Výdajka" inside the main window, and the form's widgets are
// measured there: the header's labels left of their fields, whole column
// headers, no button over the grid or its scroll bar; a click on the switch
// shape moves the buttons to the bottom and the other shape back. A picture
// of the main window is kept in each arrangement.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>

#include "apps/qvaro/qvaro_main.h"
#include "documents/sklprvyd.h"
#include "ui/model/form.h"
#include "ui/qt/main_window.h"
#include "ui/qt/testing/qt_driver.h"
#include "ui/qt/tests/artifacts.h"
#include "xbase/testing/firm_folder.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace {

// argv needs writable characters, which a string literal does not give.
char gName[] = "qvaro_tests";

// The steps of a run, each tried from the Qt loop until it answers true;
// past the deadline every form is released so that the program ends.
struct Steps {
  // The front entry is the step being tried; its text names it if time runs out.
  std::deque<std::pair<std::string, std::function<bool()>>> todo;
  std::string stopped;
  QTimer timer;
  // Only starts the timer. The steps run later, from whichever Qt loop is active, the modal one of
  // the login included.
  void run(int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    timer.setInterval(30);
    QObject::connect(&timer, &QTimer::timeout, [this, end] {
      if (todo.empty()) return;
      if (std::chrono::steady_clock::now() > end) {
        stopped = todo.front().first;
        // Emptied first, so that later ticks find nothing to do. Releasing the forms and clearing
        // the events then lets qvaroMain return instead of hanging the test.
        todo.clear();
        while (ui::Form::active()) ui::Form::active()->Release();
        xb::eventLoop().clearEvents();
        return;
      }
      // With the timer running, a tick inside such a nested loop would start the same step again,
      // as it is still at the front.
      timer.stop();  // a step may open a loop of its own
      // A step that answers false stays at the front and is tried again after the next 30 ms.
      if (todo.front().second()) todo.pop_front();
      timer.start();
    });
    timer.start();
  }
};

// Widgets may have different parents, so positions are compared only after mapping them to one
// common ancestor.
QRect inWindow(QWidget* top, QWidget* w) { return QRect(w->mapTo(top, QPoint(0, 0)), w->size()); }

// The measurements acceptance asks of the classic arrangement.
void expectClassic(ui::qt::FormView& v, trav::sklprvyd& f) {
  for (const auto& [label, field] : std::initializer_list<std::pair<const char*, ui::Control*>>{
           {"Lbldokl", &f.Txtdoklad}, {"Lbldatum", &f.Txtdatum}, {"Lblsklad", &f.Vskladu},
           {"Lblfaktura", &f.Txtfaktura}, {"Lbllabel1", &f.Txtobj}}) {
    auto* l = qobject_cast<QLabel*>(v.widgetOf(f.member(label)));
    QWidget* w = v.widgetOf(field);
    // A fatal assertion leaves only this function; the step that called it goes on.
    ASSERT_TRUE(l && w && l->isVisible() && w->isVisible()) << label;
    // QRect's right edge is the last pixel inside: a label at 10 with width 50 ends at 59, and a
    // field starting at 60 passes.
    EXPECT_LT(inWindow(&v, l).right(), inWindow(&v, w).left()) << label;
    // The text has to fit inside the label, otherwise it would be shown cut off.
    EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->contentsRect().width()) << label;
  }
  auto* grid = qobject_cast<QTableView*>(v.widgetOf(&f.Grid));
  ASSERT_NE(grid, nullptr);
  QHeaderView* h = grid->horizontalHeader();
  // The style's margin counts on both sides of a caption: with a margin of 4, a text 60 wide needs
  // a section of at least 68.
  const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
  bool price = false;
  for (int i = 0; i < grid->model()->columnCount(); ++i) {
    const QString caption = grid->model()->headerData(i, Qt::Horizontal).toString();
    // Shows that the real columns were measured; without it a grid with no columns would pass the
    // loop unnoticed.
    price = price || caption == "Cena bez DPH";
    EXPECT_LE(h->fontMetrics().horizontalAdvance(caption) + 2 * margin, h->sectionSize(i)) << caption.toStdString();
  }
  EXPECT_TRUE(price);
  // The grid with the place of its scroll bar: no button stands over it.
  QRect area = inWindow(&v, grid);
  const int bar = grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
  // Room for the bar is added beyond the grid's own width. A grid at 10 with width 300 and a bar
  // of 16 ends at 326 instead of 309.
  area.setRight(std::max(area.right(), area.left() + grid->width() + bar));
  for (QPushButton* b : v.findChildren<QPushButton*>())
    if (b->isVisible() && !grid->isAncestorOf(b)) EXPECT_FALSE(inWindow(&v, b).intersects(area)) << b->text().toStdString();
  // The close button starts exactly 80 pixels from the right edge of the view.
  EXPECT_EQ(inWindow(&v, v.widgetOf(&f.Cmdkoniec)).left(), v.width() - 80);
}

// All steps are queued before the program starts, because qvaroMain blocks until the last of them
// has ended the work. What the steps record is checked after it returns.
TEST(QvaroDocument, TheIssueFormFromTheMenuShowsItsLabelsAndBothButtonArrangements) {
  xbtest::TempDir dir{"qvaro-layout"};
  const auto program = dir.path() / "install";
  ASSERT_EQ(xbtest::run({TRAVKOM_DEMO_PATH, program.string()}), 0);

  Steps s;
  std::unique_ptr<ui::testing::Driver> desk, form;
  ui::qt::MainWindow* main = nullptr;
  ui::qt::FormView* view = nullptr;
  trav::sklprvyd* doc = nullptr;
  bool classicSeen = false, bottomSeen = false;
  // Gives the view only when the active form has this name and is visible, so a step can wait by
  // answering false. The name must be passed in lower case.
  auto active = [](const char* name) -> ui::qt::FormView* {
    ui::Form* f = ui::Form::active();
    if (!f || xb::lower(f->Name) != name) return nullptr;
    ui::qt::FormView* v = ui::qt::FormView::of(f);
    return v && v->isVisible() ? v : nullptr;
  };
  s.todo.push_back({"login", [&] {
                      ui::qt::FormView* v = active("e_login");
                      if (!v) return false;
                      // Local to the step, since the login form is gone once the button has
                      // worked.
                      ui::testing::Driver login(*ui::Form::active(), ui::qt::testing::qtSurface(*v));
                      login.fill("Txtmeno", "demo");
                      login.fill("Txtheslo", "demo-heslo");
                      EXPECT_TRUE(login.press("Cmdprihlas"));
                      return true;
                    }});
  s.todo.push_back({"main window", [&] {
                      main = ui::qt::MainWindow::current();
                      // An empty menu bar means the menus are not there yet, so the step waits for
                      // them.
                      if (!main || !main->isVisible() || main->menuBar()->actions().isEmpty()) return false;
                      desk = std::make_unique<ui::testing::Driver>(ui::qt::testing::qtProgramSurface());
                      return desk->menu("Sklad", "Výdajka");
                    }});
  s.todo.push_back({"the issue form, classic", [&] {
                      view = active("sklprvyd");
                      if (!view) return false;
                      doc = dynamic_cast<trav::sklprvyd*>(&view->form());
                      // Trying again would not help with a form of the wrong type. The step counts
                      // as done, and the null document fails the check at the end.
                      if (!doc) return true;
                      form = std::make_unique<ui::testing::Driver>(*doc, ui::qt::testing::qtSurface(*view));
                      form->settle();
                      EXPECT_TRUE(doc->lclassic);
                      expectClassic(*view, *doc);
                      ui::testing::keepImage(main->grab().toImage(), "vydajka-classic");
                      classicSeen = true;
                      // This shape moves the buttons to the bottom; the next step clicks the other
                      // one to bring them back.
                      EXPECT_TRUE(form->click("Shnclass1"));
                      return true;
                    }});
  s.todo.push_back({"the issue form, buttons at the bottom", [&] {
                      if (!doc) return true;
                      form->settle();
                      QApplication::processEvents();
                      EXPECT_FALSE(doc->lclassic);
                      auto* grid = view->widgetOf(&doc->Grid);
                      QWidget* close = view->widgetOf(&doc->Cmdkoniec);
                      QWidget* post = view->widgetOf(&doc->Cmdzarad);
                      QWidget* options = view->widgetOf(&doc->Cmdmoznosti);
                      EXPECT_TRUE(grid && close && post && options);
                      // The lambda returns a value, so a fatal assertion cannot be used in it; the
                      // plain test keeps null pointers from being used below.
                      if (!grid || !close || !post || !options) return true;
                      for (QWidget* b : {close, post, options}) {
                        // All three buttons stand below the grid with the same top edge, so they
                        // form one row. From left to right the checks below expect options, post,
                        // close.
                        EXPECT_GT(inWindow(view, b).top(), inWindow(view, grid).bottom());
                        EXPECT_EQ(inWindow(view, b).top(), inWindow(view, close).top());
                      }
                      EXPECT_GT(inWindow(view, close).left(), inWindow(view, post).left());
                      EXPECT_GT(inWindow(view, post).left(), inWindow(view, options).left());
                      EXPECT_GE(inWindow(view, grid).right(), view->width() - 12);
                      ui::testing::keepImage(main->grab().toImage(), "vydajka-bottom");
                      bottomSeen = true;
                      EXPECT_TRUE(form->click("Shclass1"));
                      EXPECT_TRUE(doc->lclassic);
                      return true;
                    }});
  s.todo.push_back({"close the form", [&] {
                      // The driver refers to the form, so it is dropped before the menu closes
                      // that form. From then on the document pointer is only compared with null.
                      form.reset();
                      return desk->menu("Program", "Koniec");
                    }});
  s.todo.push_back({"end the work", [&] {
                      // The first "Koniec" only closes the open form; the second one ends the
                      // program and must wait until no form is active.
                      if (ui::Form::active()) return false;
                      // The answer is laid ready first, because the question comes up while the
                      // menu call is still running.
                      desk->answerNext(xb::mb::AnswerYes);
                      return desk->menu("Program", "Koniec");
                    }});
  // The limit covers the whole run, not a single step; the environment variable can change it from
  // 240 seconds.
  s.run(std::getenv("QVARO_TEST_SECONDS") ? std::atoi(std::getenv("QVARO_TEST_SECONDS")) : 240);

  std::string folder = program.string();
  char arg1[4096];
  std::snprintf(arg1, sizeof arg1, "%s", folder.c_str());
  char* argv[] = {gName, arg1, nullptr};
  EXPECT_EQ(trav::qvaroMain(2, argv), 0);
  // On a timeout this names the step that was never completed.
  EXPECT_EQ(s.stopped, "");
  EXPECT_TRUE(s.todo.empty());
  EXPECT_NE(doc, nullptr);
  EXPECT_TRUE(classicSeen);
  EXPECT_TRUE(bottomSeen);
}

}  // namespace

// The Qt views under the offscreen platform, driven through QTest: clicks
// and keys go to the widgets, and the test reads the models and the cursors.
// Every view is grabbed as a PNG into <build>/ui-artifacts for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QPointer>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "ui/model/example_form.h"
#include "ui/model/menu.h"
#include "ui/qt/application.h"
#include "ui/qt/menu_view.h"
#include "ui/qt/presenter.h"
#include "ui/qt/views.h"
#include "ui/qt/tests/artifacts.h"
#include "xbase/data/session.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace ui;
namespace fs = std::filesystem;

namespace {

// QApplication keeps a reference to argc and goes on using the argv array, so both live at
// namespace scope and outlast the application object. The array ends in a null pointer, as a real
// argv does.
int gArgc = 1;
char gArg0[] = "ui_qt_tests";
char* gArgv[] = {gArg0, nullptr};

using ui::testing::keepPicture;

// Runs `f` on the first modal box once it is up.
void whenModal(std::function<void(QWidget*)> f, int tries = 200) {
  // Call this before the call that opens the box: that call blocks in its own event loop, and the
  // timer fires inside that loop. A probe that finds no modal widget arms another 10 ms timer with
  // one try fewer, so the default of 200 waits about two seconds and then gives up silently. With
  // `tries` 0 there is a single probe. What `f` captures by reference must live until the blocking
  // call returns.
  QTimer::singleShot(10, [f, tries] {
    QWidget* w = QApplication::activeModalWidget();
    if (w) f(w);
    else if (tries > 0) whenModal(f, tries - 1);
  });
}

// Compares the whole text, so the caption must be given exactly as the box shows it, diacritics
// included. The first match wins. Null means no such button, and the caller has to check before it
// clicks.
QPushButton* buttonCaptioned(QWidget* box, const QString& caption) {
  for (auto* b : box->findChildren<QPushButton*>())
    if (b->text() == caption) return b;
  return nullptr;
}

}  // namespace

// One continuous scenario: each step starts from the record, focus and pending edits left by the
// step before, so the steps can't be reordered on their own.
TEST(QtExampleForm, RendersIsDrivenByClicksAndKeysAndShowsTheRows) {
  // Declared before the application and the form, so it is destroyed after them.
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  auto form = std::make_shared<ExampleForm>(30);
  qt::FormView* v = qt::openForm(form);
  ASSERT_NE(v, nullptr);
  // The item rectangles and click positions below need a window that has been shown and laid out.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* table = qobject_cast<QTableView*>(v->widgetOf(&form->grdpolozky));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->model()->rowCount(), 30);
  // Qt counts sections from 0 and the grid model from 1, so section 1 is the second column. In the
  // same way index(2, 0) below is the third record, P0003.
  EXPECT_EQ(table->model()->headerData(1, Qt::Horizontal).toString(), QString("Názov"));
  EXPECT_EQ(table->model()->index(2, 0).data().toString(), QString("P0003"));
  xb::Cursor* c = form->session().cursor("polozky");

  // A click on the fifth row moves the record pointer there.
  QRect r5 = table->visualRect(table->model()->index(4, 1));
  // The click goes to the viewport, not to the table: visualRect gives viewport coordinates, and
  // the form's event filter recognises the grid by its viewport. Row index 4 then becomes record
  // 5.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, r5.center());
  EXPECT_EQ(c->recno(), 5u);
  EXPECT_EQ(form->ActiveControl(), &form->grdpolozky);
  // Down arrow: the next row.
  QTest::keyClick(table, Qt::Key_Down);
  EXPECT_EQ(c->recno(), 6u);
  EXPECT_EQ(table->currentIndex().row(), 5);

  // Into the price box: letters are refused by the mask, Tab writes the field.
  auto* price = qobject_cast<QLineEdit*>(v->widgetOf(&form->txtcena));
  ASSERT_NE(price, nullptr);
  // The pointer is on record 6 after the Down key, and that record's price is what the bound box
  // shows.
  EXPECT_EQ(price->text(), QString("60.00"));
  QTest::mouseClick(price, Qt::LeftButton);
  EXPECT_EQ(form->ActiveControl(), &form->txtcena);
  // "60.00" has five characters, so five Backspaces empty the box. Of "1x2" the mask drops the x,
  // which leaves "12".
  for (int i = 0; i < 5; ++i) QTest::keyClick(price, Qt::Key_Backspace);
  QTest::keyClicks(price, "1x2");
  EXPECT_EQ(price->text(), QString("12"));
  // Leaving the box stores the value. One key therefore has three effects to check: the field
  // holds 12, the focus is on the combo, and the grid's cell for record 6 (row index 5) shows the
  // formatted "12.00".
  QTest::keyClick(price, Qt::Key_Tab);
  EXPECT_DOUBLE_EQ(c->get("cena").toDouble(), 12);
  EXPECT_EQ(form->ActiveControl(), &form->cboskupina);
  EXPECT_EQ(table->model()->index(5, 2).data().toString(), QString("12.00"));
  // The combo: Down chooses the next group and writes it.
  auto* combo = qobject_cast<QComboBox*>(v->widgetOf(&form->cboskupina));
  ASSERT_NE(combo, nullptr);
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(combo->currentText(), QString("Nápoje"));  // row 6 is of group POT: the next one
  // A character field comes back padded with blanks to its width, hence the trim before comparing.
  EXPECT_EQ(xb::rtrim(c->get("skupina").str()), "NAP");

  // Typing into the grid's price cell of row 3 writes it at Enter; the row
  // is then above 100 and takes the colour.
  QRect r3 = table->visualRect(table->model()->index(2, 2));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, r3.center());
  EXPECT_EQ(c->recno(), 3u);
  QTest::keyClicks(table, "250");
  // While the cell is being edited the grid model returns the raw typed text, "250". After Enter
  // it returns the stored number in the column's format, "250.00".
  EXPECT_EQ(table->model()->index(2, 2).data().toString(), QString("250"));
  QTest::keyClick(table, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(c->get("cena").toDouble(), 250);
  EXPECT_EQ(table->model()->index(2, 2).data().toString(), QString("250.00"));
  EXPECT_EQ(table->model()->index(2, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 200, 200));

  // The rows above 100 are coloured by the stored expression.
  table->scrollTo(table->model()->index(11, 1));
  // The scroll above has to come before the picture and before the rectangle is read: a row
  // outside the viewport would not be in the picture, and scrolling moves the rectangles.
  QImage img = keepPicture(v);
  QRect r12 = table->visualRect(table->model()->index(11, 1));  // cena 120
  // The probe point lies five sixths of the way across the cell, to the right of the left-aligned
  // name, so that it meets background and not a letter. With a width of 120 it is 60 + 40 = 100.
  // mapTo turns viewport coordinates into those of the window, which is what the picture shows.
  QPoint at = table->viewport()->mapTo(v, r12.center() + QPoint(r12.width() / 3, 0));
  EXPECT_EQ(QColor(img.pixel(at)), QColor(255, 200, 200));

  // Save, then close with the Cancel button's Esc.
  QTest::mouseClick(qobject_cast<QPushButton*>(v->widgetOf(&form->cmdulozit)), Qt::LeftButton);
  EXPECT_EQ(form->saved, 1);
  EXPECT_FALSE(c->hasPending());
  // A QPointer becomes null when its object is destroyed, so the end of the window can be tested
  // without touching a dead pointer.
  QPointer<qt::FormView> alive(v);
  QTest::keyClick(price, Qt::Key_Escape);
  EXPECT_TRUE(form->released());
  // The release is immediate in the model, but the window goes through deleteLater, which needs
  // the event loop to run for a moment.
  QTest::qWait(20);
  EXPECT_TRUE(alive.isNull());  // the window went with the form
}

namespace {
// A form with one control of each kind. The short names are the keys by which the test finds both
// the model member and its widget.
class AllControls : public Form {
 public:
  AllControls() {
    Caption = "Všetky ovládacie prvky";
    Width = 560, Height = 360;
    auto place = [](Control& c, int l, int t, int w, int h) { c.Left = l, c.Top = t, c.Width = w, c.Height = h; };
    place(add<Label>("lbl"), 10, 10, 120, 20);
    member("lbl")->Caption = "Popis";
    place(add<TextBox>("txt"), 10, 35, 120, 24);
    place(add<EditBox>("edt"), 10, 65, 120, 60);
    place(add<CheckBox>("chk"), 10, 130, 120, 20);
    member("chk")->Caption = "Aktívny";
    auto& opg = add<OptionGroup>("opg");
    place(opg, 140, 10, 120, 70);
    opg.setButtonCount(3);
    place(add<Spinner>("spn"), 140, 90, 120, 24);
    auto& cbo = add<ComboBox>("cbo");
    place(cbo, 140, 120, 120, 24);
    // With this source type the rows are the comma-separated words of RowSource itself, so the
    // list below has three rows and its second is "dva".
    cbo.RowSourceType = 1;
    cbo.RowSource = "A,B,C";
    auto& lst = add<ListBox>("lst");
    place(lst, 270, 10, 100, 90);
    lst.RowSourceType = 1;
    lst.RowSource = "jeden,dva,tri";
    place(add<CommandButton>("cmd"), 270, 110, 100, 27);
    member("cmd")->Caption = "Tlačidlo";
    auto& cmg = add<CommandGroup>("cmg");
    place(cmg, 380, 10, 110, 75);
    place(add<Image>("img"), 380, 100, 40, 40);
    auto& shp = add<Shape>("shp");
    place(shp, 430, 100, 40, 40);
    // The greatest curvature turns the 40 by 40 square into a circle: the painted area is 39 by 39
    // and the corner radius 39 / 2 = 19.5.
    shp.Curvature = 99;
    shp.FillStyle = 0;
    shp.FillColor = rgb(0, 128, 0);
    place(add<Line>("lin"), 480, 100, 40, 40);
    add<Timer>("tmr");
    auto& pgf = add<PageFrame>("pgf");
    place(pgf, 10, 170, 300, 150);
    pgf.setPageCount(2);
    pf = &pgf;
    // The box sits on the second page, which is not the one shown at first. Its view is reached by
    // the path pgf.Page2.txtp2.
    pgf.page(2)->add<TextBox>("txtp2").Top = 30;
  }
  PageFrame* pf = nullptr;
};
}  // namespace

TEST(QtViews, EveryControlHasAViewThatFollowsAndForwards) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  auto form = std::make_shared<AllControls>();
  qt::FormView* v = qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  for (const char* m : {"lbl", "txt", "edt", "chk", "opg", "spn", "cbo", "lst", "cmd", "cmg", "img", "shp", "lin", "pgf"})
    EXPECT_NE(v->widgetOf(m), nullptr) << m;
  // A timer has nothing to show, so makeView gives it no view and the lookup returns null.
  EXPECT_EQ(v->widgetOf("tmr"), nullptr);
  keepPicture(v, "before");

  auto* chk = qobject_cast<QCheckBox*>(v->widgetOf("chk"));
  QTest::mouseClick(chk, Qt::LeftButton);
  EXPECT_TRUE(static_cast<CheckBox*>(form->member("chk"))->checked());
  EXPECT_TRUE(chk->isChecked());
  auto radios = v->widgetOf("opg")->findChildren<QRadioButton*>();
  ASSERT_EQ(radios.size(), 3);
  // findChildren returns the buttons in the order they were created, so index 2 is option 3. The
  // group's view sets the checks from the model's value, which is why the other buttons are
  // checked too.
  QTest::mouseClick(radios[2], Qt::LeftButton);
  EXPECT_DOUBLE_EQ(static_cast<OptionGroup*>(form->member("opg"))->Value.toDouble(), 3);
  EXPECT_TRUE(radios[2]->isChecked() && !radios[0]->isChecked());
  QWidget* spn = v->widgetOf("spn");
  // The click lands in the middle, at about x = 60 of 120, left of the 20-pixel arrow strip, so it
  // moves the focus and leaves the value alone. The two Up keys then count from 0 to 2.
  QTest::mouseClick(spn, Qt::LeftButton);
  QTest::keyClick(spn, Qt::Key_Up);
  QTest::keyClick(spn, Qt::Key_Up);
  EXPECT_DOUBLE_EQ(static_cast<Spinner*>(form->member("spn"))->Value.toDouble(), 2);
  auto* lst = qobject_cast<QListWidget*>(v->widgetOf("lst"));
  QTest::mouseClick(lst->viewport(), Qt::LeftButton, {}, lst->visualItemRect(lst->item(1)).center());
  EXPECT_EQ(static_cast<ListBox*>(form->member("lst"))->Value.str(), "dva");
  int clicks = 0;
  form->member("cmd")->onClick = [&](Control&) { ++clicks; };
  QTest::mouseClick(v->widgetOf("cmd"), Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  auto groupButtons = v->widgetOf("cmg")->findChildren<QPushButton*>();
  ASSERT_EQ(groupButtons.size(), 2);
  QTest::mouseClick(groupButtons[1], Qt::LeftButton);
  EXPECT_DOUBLE_EQ(static_cast<CommandGroup*>(form->member("cmg"))->Value.toDouble(), 2);
  // Typing into the text box and the edit box.
  QTest::mouseClick(v->widgetOf("txt"), Qt::LeftButton);
  QTest::keyClicks(v->widgetOf("txt"), "ahoj");
  EXPECT_EQ(static_cast<TextBox*>(form->member("txt"))->Text(), "ahoj");
  // Page 2 by its tab; its box then shows.
  auto* tabs = qobject_cast<QTabWidget*>(v->widgetOf("pgf"));
  // Tab index 1 is page 2 of the model. The test reads both sides, since the tab bar doesn't
  // switch by itself: the model changes its active page and the widget follows.
  QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
  EXPECT_EQ(form->pf->ActivePage(), 2);
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_NE(v->widgetOf("pgf.Page2.txtp2"), nullptr);
  // A member added at run time gets its view; a removed one loses it.
  ASSERT_NE(form->AddObject("lblnovy", "label"), nullptr);
  form->member("lblnovy")->Caption = "Nový";
  // Caption is assigned as a plain field, which tells nobody, so the notification is sent by hand.
  // The Visible change below goes through set and needs no such call.
  form->member("lblnovy")->notify("Caption");
  auto* lbl = qobject_cast<QLabel*>(v->widgetOf("lblnovy"));
  ASSERT_NE(lbl, nullptr);
  EXPECT_EQ(lbl->text(), QString("Nový"));
  form->member("lblnovy")->set("Visible", xb::Value::logical(false));
  EXPECT_FALSE(lbl->isVisible());
  // After this the label's widget is due for deletion, so `lbl` must not be used any more.
  form->RemoveObject("lblnovy");
  EXPECT_EQ(v->widgetOf("lblnovy"), nullptr);
  keepPicture(v);
  form->Release();
}

TEST(QtPresenter, MessageBoxesAnswerTheOriginalCodesAndTimeOut) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
  QString seenDefault, seenTitle;
  // Yes/No with the question icon and No preselected: Enter takes No.
  whenModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    seenIcon = box->icon();
    seenTitle = box->windowTitle();
    seenDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
    keepPicture(box, "yes_no");
    QTest::keyClick(box, Qt::Key_Return);
  });
  // The type is a sum of independent parts: the button set, the icon and which button is
  // preselected. The call blocks until the handler armed above has pressed Enter, so the seen
  // values are filled in by the time it returns.
  EXPECT_EQ(xb::messageBox("Zmazať doklad?", xb::mb::YesNo + xb::mb::IconQuestion + xb::mb::DefaultSecond, "Sklad"),
            xb::mb::AnswerNo);
  EXPECT_EQ(seenIcon, QMessageBox::Question);
  EXPECT_EQ(seenDefault, QString("Nie"));
  EXPECT_EQ(seenTitle, QString("Sklad"));

  // One row for each box: its type, the caption to click, the code expected back and the icon
  // expected on screen. A type without an icon part must show NoIcon.
  struct Case {
    int type;
    const char* press;
    int answer;
    QMessageBox::Icon icon;
  } cases[] = {
      {xb::mb::OkCancel + xb::mb::IconStop, "Zrušiť", xb::mb::AnswerCancel, QMessageBox::Critical},
      {xb::mb::YesNoCancel + xb::mb::IconExclamation, "Áno", xb::mb::AnswerYes, QMessageBox::Warning},
      {xb::mb::AbortRetryIgnore, "Ignorovať", xb::mb::AnswerIgnore, QMessageBox::NoIcon},
      {xb::mb::RetryCancel + xb::mb::IconInformation, "Opakovať", xb::mb::AnswerRetry, QMessageBox::Information},
      {xb::mb::Ok, "OK", xb::mb::AnswerOk, QMessageBox::NoIcon},
  };
  for (auto& cs : cases) {
    // Declared afresh for each case, so an icon seen in the case before can't satisfy the check.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    whenModal([&](QWidget* w) {
      icon = static_cast<QMessageBox*>(w)->icon();
      QPushButton* b = buttonCaptioned(w, QString::fromUtf8(cs.press));
      ASSERT_NE(b, nullptr) << cs.press;
      QTest::mouseClick(b, Qt::LeftButton);
    });
    EXPECT_EQ(xb::messageBox("Text", cs.type), cs.answer) << cs.type;
    EXPECT_EQ(icon, cs.icon) << cs.type;
  }
  // A box with a time-out closes itself and answers -1.
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(xb::messageBox("Ukončenie", xb::mb::IconStop, "Ukončenie aplikácie", 300), xb::mb::AnswerTimeout);
  // The bound is below the 300 ms asked for because Qt's coarse timers may fire a few percent
  // early.
  EXPECT_GE(t.elapsed(), 250);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Boxes with captions of their own.
  whenModal([&](QWidget* w) { QTest::mouseClick(buttonCaptioned(w, "Kontrola"), Qt::LeftButton); });
  // The answer is the 0-based position in the list of captions, so "Kontrola" gives 1. The second
  // call has a time-out of 100 ms and nobody to answer it, which gives -1.
  EXPECT_EQ(xb::choose("Čo ďalej?", {"Nie", "Kontrola", "Áno"}, 0), 1);
  EXPECT_EQ(xb::choose("Čo ďalej?", {"Nie", "Áno"}, 0, 0, {}, 100), -1);
}

TEST(QtPresenter, WaitWindowsBellAndDialogs) {
  xbtest::TempDir dir("uiqt");
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  // The cast holds only while the desktop presenter is the one in force. It is needed for waitText
  // and bells, which the test reads.
  auto& p = static_cast<qt::DesktopPresenter&>(xb::presenter());
  xb::WaitOptions nowait;
  // With nowait the call returns 0 at once and the text stays up until waitClear takes it down.
  nowait.nowait = true;
  EXPECT_EQ(xb::waitWindow("Čakajte, prosím...", nowait), 0);
  EXPECT_EQ(p.waitText(), "Čakajte, prosím...");
  xb::waitClear();
  EXPECT_EQ(p.waitText(), "");
  // Until a key: the key's code.
  QWidget someWindow;
  someWindow.show();
  // waitWindow blocks, so the key is sent from a timer that fires while it waits. 27 is the code
  // of Esc. The two-second limit ends the wait if the key doesn't arrive, and a wait that runs out
  // returns 0, as the next call shows.
  QTimer::singleShot(50, [&] { QTest::keyClick(&someWindow, Qt::Key_Escape); });
  xb::WaitOptions timed;
  timed.timeoutSec = 2;
  int k = xb::waitWindow("Stlačte kláves", timed);
  EXPECT_EQ(k, 27);
  timed.timeoutSec = 0.1;
  EXPECT_EQ(xb::waitWindow("Sama zmizne", timed), 0);
  xb::bell();
  EXPECT_EQ(p.bells(), 1);

  // GETFILE and PUTFILE through the dialogs, answered as a person would.
  xbtest::writeFile(dir / "cennik.txt", "x");
  whenModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    d->selectFile(QString::fromStdString(dir / "cennik.txt"));
    // accept is protected in QFileDialog but public in QDialog. The call through the base class is
    // allowed and still reaches the override.
    static_cast<QDialog*>(d)->accept();
  });
  EXPECT_EQ(qt::getFile("txt", "Cenník", dir.str()), dir / "cennik.txt");
  // A cancelled dialog gives an empty path.
  whenModal([](QWidget* w) { static_cast<QFileDialog*>(w)->reject(); });
  EXPECT_EQ(qt::putFile("Uložiť", "export.csv", "csv"), "");
  whenModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    d->selectFile(QString::fromStdString(dir.str()));
    static_cast<QDialog*>(d)->accept();
  });
  EXPECT_EQ(fs::path(qt::getDir(dir.str())), dir.path());
}

TEST(QtApplication, RunsTheRuntimesTimersAndKeysUntilClearEventsAndBridgesTheClipboard) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  auto form = std::make_shared<Form>();
  auto& tmr = form->add<Timer>("tmr");
  auto& txt = form->add<TextBox>("txt");
  int ticks = 0;
  // The first tick queues the keys and the fourth stops the timer and ends the event loop, so the
  // ticks between give the runtime time to deliver "abc" to the form's text box.
  tmr.onTimer = [&](Timer& t) {
    if (++ticks == 1) keyboardCommand("abc");
    if (ticks == 4) {
      t.setEnabled(false);
      xb::eventLoop().clearEvents();
    }
  };
  tmr.Interval = 20;
  qt::FormView* v = qt::openForm(form);
  ASSERT_NE(v, nullptr);
  QElapsedTimer clock;
  clock.start();
  // If the ticks don't get to four, this ends the loop after five seconds, and the test fails on
  // its checks instead of hanging in run.
  QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });  // a guard
  EXPECT_TRUE(app.run());
  EXPECT_EQ(ticks, 4);
  // Four ticks of 20 ms take about 80 ms; the bound leaves room for early timers.
  EXPECT_GE(clock.elapsed(), 60);
  EXPECT_EQ(txt.Text(), "abc");
  // Clipboard both ways.
  xb::setClipboard("zo systému");
  // Text crosses between the runtime's clipboard and the system's during a pump, so each direction
  // needs one before it is read.
  app.pump();
  EXPECT_EQ(QApplication::clipboard()->text(), QString("zo systému"));
  QApplication::clipboard()->setText("z plochy");
  app.pump();
  EXPECT_EQ(xb::clipboard(), "z plochy");
  form->Release();
  QTest::qWait(10);
}

TEST(QtMenus, BarShowsOnlyBarsNotSkippedAndKeysRunActions) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  std::vector<std::string> ran;
  // The second bar carries the condition "!m.lpravo", which skips the bar when it is true. With
  // lpravo false the bar is skipped.
  xb::vars().assign("lpravo", xb::Value::logical(false));
  Popup& p = menus().definePopup("SUBOR");
  p.defineBar(1, "Nový", "", "CTRL+N");
  p.onSelection(1, [&] { ran.push_back("novy"); });
  p.defineBar(2, "Zmazať", "", "CTRL+D", "!m.lpravo");
  p.onSelection(2, [&] { ran.push_back("zmaz"); });
  menus().definePad("subor", "Súbor", "ALT+S");
  menus().onPad("subor", "SUBOR");
  auto form = std::make_shared<Form>();
  form->add<TextBox>("txt");
  qt::FormView* v = qt::openForm(form);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  qt::MenuBarView bar(v);
  bar.rebuild();
  ASSERT_EQ(bar.menuBar()->actions().size(), 1);
  QMenu* m = bar.menuBar()->actions()[0]->menu();
  ASSERT_NE(m, nullptr);
  // Refreshing the menu settles which bars are visible. A skipped bar keeps its action and is
  // merely hidden, so the loop below looks at isVisible and not at the number of actions.
  bar.refresh(m);
  QStringList shown;
  for (auto* a : m->actions())
    if (a->isVisible()) shown << a->text();
  // The key's label follows the caption after a tab character, which is how Qt sets a shortcut in
  // a column of its own.
  EXPECT_EQ(shown, QStringList{"Nový\tCTRL+N"});
  m->actions()[0]->trigger();
  EXPECT_EQ(ran, std::vector<std::string>{"novy"});
  // Keys through the form's window: the skipped bar's does nothing.
  QWidget* txt = v->widgetOf("txt");
  // The skipped key is sent first. If it ran its action, "zmaz" would stand between the two "novy"
  // entries.
  QTest::keyClick(txt, Qt::Key_D, Qt::ControlModifier);
  QTest::keyClick(txt, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(ran, (std::vector<std::string>{"novy", "novy"}));
  // The menu is neither rebuilt nor refreshed after this, so the key that follows shows that the
  // condition is read when the key arrives.
  xb::vars().assign("lpravo", xb::Value::logical(true));
  QTest::keyClick(txt, Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(ran.back(), "zmaz");
  EXPECT_EQ(static_cast<TextBox*>(form->member("txt"))->Text(), "");  // menu keys did not type
  // A shortcut menu chosen by a person.
  Popup& ctx = menus().definePopup("KONTEXT", true);
  ctx.defineBar(1, "Kopírovať");
  ctx.onSelection(1, [&] { ran.push_back("kopia"); });
  whenModal([](QWidget*) {}, 0);
  // A popup menu is not what activeModalWidget reports, so whenModal can't find it. This timer
  // looks for the active popup while activatePopup is waiting for the choice.
  QTimer::singleShot(50, [] {
    if (auto* pm = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      keepPicture(pm, "shortcut_menu");
      QTest::mouseClick(pm, Qt::LeftButton, {}, pm->actionGeometry(pm->actions()[0]).center());
    }
  });
  // The call returns the number of the chosen bar, and by then the bar's action has run.
  EXPECT_EQ(menus().activatePopup("KONTEXT"), 1);
  EXPECT_EQ(ran.back(), "kopia");
  keepPicture(v);
  form->Release();
}

// A label's click that re-lays the form, and buttons with pictures.
class Pictures : public Form {
 public:
  // The base class is built first, so add can be called from the initializer list. The references
  // are initialized in the order of their declaration below.
  Pictures() : lbl(add<Label>("lbl")), cmd(add<CommandButton>("cmd")), plain(add<CommandButton>("plain")) {
    Width = 300, Height = 120;
    lbl.Caption = "▭";
    lbl.Left = 10, lbl.Top = 10, lbl.Width = 20;
    cmd.Picture = "wznext";
    cmd.Left = 10, cmd.Top = 40, cmd.Width = 30;
    plain.Caption = "OK";
    plain.Left = 100, plain.Top = 40;
    // These are plain assignments without a notification. They reach the screen because FormView
    // refreshes the bound controls after it has handed a click to a view.
    lbl.onClick = [this](Control&) { cmd.Left = 200, cmd.Picture = "wzback", lbl.Caption = "|▯"; };
  }
  Label& lbl;
  CommandButton& cmd;
  CommandButton& plain;
};

TEST(QtViews, AClickOnALabelShowsWhatItsHandlerAssignedAndButtonsShowTheirPictures) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  auto form = std::make_shared<Pictures>();
  qt::FormView* v = qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* cmd = qobject_cast<QPushButton*>(v->widgetOf("cmd"));
  auto* plain = qobject_cast<QPushButton*>(v->widgetOf("plain"));
  ASSERT_TRUE(cmd && plain);
  EXPECT_FALSE(cmd->icon().isNull());
  EXPECT_TRUE(plain->icon().isNull());
  // An icon's cache key identifies its content. It is taken before the click, so a different key
  // afterwards proves that the button got another picture.
  const qint64 next = cmd->icon().cacheKey();
  QTest::mouseClick(v->widgetOf("lbl"), Qt::LeftButton);
  EXPECT_EQ(cmd->x(), 200);
  EXPECT_NE(cmd->icon().cacheKey(), next);
  EXPECT_EQ(qobject_cast<QLabel*>(v->widgetOf("lbl"))->text(), QString("|▯"));
  keepPicture(v);
  form->Release();
}

int main(int argc, char** argv) {
  // The platform plugin is chosen when QApplication is constructed, so the variable has to be set
  // before that. A value from the environment is respected, which lets the tests run on a real
  // screen.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // One QApplication serves the whole run. It gets the fixed arguments above, while the real
  // command line goes to GoogleTest.
  QApplication qapp(gArgc, gArgv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

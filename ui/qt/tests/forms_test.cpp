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

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>

#include "ui/model/controls.h"
#include "ui/model/example_form.h"
#include "ui/model/form.h"
#include "ui/model/grid.h"
#include "ui/model/menu.h"
#include "ui/qt/application.h"
#include "ui/qt/main_window.h"
#include "ui/qt/menu_view.h"
#include "ui/qt/tests/artifacts.h"
#include "ui/qt/views.h"
#include "xbase/data/session.h"
#include "xbase/data/transfer.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/program.h"
#include "xbase/vars/vars.h"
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

namespace {

// The menu of the run from a menu table on disk: pad "Sklad" opening the
// pop-up the table fills; its first bar runs on Ctrl+N.
void menuFromTable(const std::filesystem::path& dir, std::vector<std::string>& ran) {
  {
    xb::Cursor& t = xb::session().createCursor(
        "_def", xb::parseFieldList("pad C(30), sprava C(60), akcia C(60), skipfor C(60), klavesa C(12)"));
    t.append({{0, xb::Value::character("Nový doklad")}, {1, xb::Value::character("Založí nový doklad")},
              {2, xb::Value::character("DO ui_qt_novy")}, {4, xb::Value::character("CTRL+N")}});
    t.append({{0, xb::Value::character("Tlač")}, {1, xb::Value::character("Vytlačí zoznam")},
              {2, xb::Value::character("DO ui_qt_tlac")}});
    xb::copyTo(t, dir / "mnu.dbf");
    xb::session().closeAlias("_def");
  }
  xb::registerRoutine("ui_qt_novy", [&ran](std::vector<xb::Value>&) {
    ran.push_back("novy");
    return xb::Value::logical(true);
  });
  xb::registerRoutine("ui_qt_tlac", [&ran](std::vector<xb::Value>&) {
    ran.push_back("tlac");
    return xb::Value::logical(true);
  });
  xb::vars().assign("poc", xb::Value::number(0));
  menus().definePopup("SKLFUN");
  shmenu m;
  m.cshdaba = (dir / "mnu.dbf").string();
  ASSERT_TRUE(m.menu());
  menus().definePad("sklad", "Sklad", "ALT+K");
  menus().onPad("sklad", "SKLFUN");
  menus().definePad("pomoc", "Pomoc");
}

}  // namespace

TEST(QtMainWindow, ExampleFormUnderTheMenuBarShowsThePriceOfItsRow) {
  for (int buffering : {3, 5}) {
    xbtest::TempDir dir("uimain");
    xb::RuntimeScope rt;
    qt::Application app(gArgc, gArgv);
    std::vector<std::string> ran;
    menuFromTable(dir.path(), ran);
    qt::MainWindow mw("Sklad");
    mw.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mw));
    auto form = std::make_shared<ExampleForm>(30);
    form->Left = 0, form->Top = 0;
    qt::FormView* v = mw.openForm(form);
    ASSERT_NE(v, nullptr);
    xb::Cursor* c = form->session().cursor("polozky");
    c->setBuffering(buffering);
    QApplication::processEvents();

    // The pads of the menu bar, the bars of the table in the first.
    QStringList pads;
    for (auto* a : mw.menuBar()->actions()) pads << a->text();
    EXPECT_EQ(pads, (QStringList{"Sklad", "Pomoc"}));
    QMenu* sklad = mw.menuBar()->actions()[0]->menu();
    ASSERT_NE(sklad, nullptr);
    mw.menuBarView().refresh(sklad);
    ASSERT_EQ(sklad->actions().size(), 2);
    EXPECT_EQ(sklad->actions()[0]->text(), QString("Nový doklad\tCTRL+N"));
    // The highlighted bar's message stands in the status line.
    sklad->popup(mw.mapToGlobal(QPoint(10, 20)));
    sklad->setActiveAction(sklad->actions()[0]);
    QApplication::processEvents();
    EXPECT_EQ(mw.status(), "Založí nový doklad");
    sklad->hide();
    EXPECT_EQ(mw.status(), "");
    sklad->actions()[1]->trigger();
    EXPECT_EQ(ran, std::vector<std::string>{"tlac"});

    // Grid edit of row 3's price, then Tab through the price box untouched.
    auto* table = qobject_cast<QTableView*>(v->widgetOf(&form->grdpolozky));
    auto* price = qobject_cast<QLineEdit*>(v->widgetOf(&form->txtcena));
    ASSERT_NE(table, nullptr);
    ASSERT_NE(price, nullptr);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(2, 2)).center());
    QTest::keyClicks(table, "555");
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_EQ(price->text(), QString("555.00")) << buffering;
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_EQ(form->ActiveControl(), &form->txtcena);
    QTest::keyClick(price, Qt::Key_Tab);
    EXPECT_DOUBLE_EQ(c->get("cena").toDouble(), 555) << buffering;
    EXPECT_EQ(price->text(), QString("555.00")) << buffering;
    // The grid to row 5: the box shows row 5's price.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(4, 1)).center());
    EXPECT_EQ(c->recno(), 5u);
    EXPECT_EQ(price->text(), QString("50.00")) << buffering;
    // A shortcut key pressed in the form runs its bar through the menu.
    QTest::keyClick(price, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(ran, (std::vector<std::string>{"tlac", "novy"}));
    mw.setStatus("Položka P0005");
    QApplication::processEvents();

    // The menu bar lies above the grid in the picture.
    QPoint gridTop = table->mapTo(&mw, QPoint(0, 0));
    QRect barRect = mw.menuBar()->geometry();
    EXPECT_TRUE(mw.menuBar()->isVisible());
    EXPECT_LE(barRect.bottom(), gridTop.y());
    EXPECT_GT(barRect.height(), 10);
    QImage img = keepPicture(&mw, buffering == 5 ? "" : "buffering3");
    EXPECT_EQ(img.height(), mw.height() * int(img.devicePixelRatio()));
    EXPECT_EQ(mw.status(), "Položka P0005");
    c->tableRevert(true);
    form->Release();
    for (int i = 0; i < 50 && !mw.area()->subWindowList().isEmpty(); ++i) QTest::qWait(10);
    EXPECT_EQ(mw.area()->subWindowList().size(), 0);  // the form's window went with it
    menus().clear();
  }
}

TEST(QtForms, DefaultButtonReleasingTheFormFromItsKeyIsSafe) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  auto holder = std::make_shared<Form>();
  Form* f = holder.get();
  f->Caption = "Potvrdenie";
  auto& txt = f->add<TextBox>("txt");
  auto& ok = f->add<CommandButton>("cmdok");
  ok.Caption = "OK";
  ok.Default = true;
  ok.Top = 40;
  std::weak_ptr<xb::Object> gone = holder;
  ok.onClick = [&](Control&) {
    f->Release();
    holder.reset();  // nobody else keeps the form
  };
  qt::FormView* v = qt::openForm(holder);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  keepPicture(v);
  QPointer<qt::FormView> view(v);
  QWidget* box = v->widgetOf(&txt);
  ASSERT_NE(box, nullptr);
  QTest::keyClick(box, Qt::Key_5);
  QTest::keyClick(box, Qt::Key_Return);
  QTest::qWait(20);
  EXPECT_TRUE(view.isNull());  // the window went
  EXPECT_TRUE(gone.expired());  // and the form once nothing held it
}

TEST(QtGrid, CheckComboAndSpinnerColumnsShowAndTakeKeys) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  auto f = std::make_shared<Form>();
  f->DataSession = 2;
  f->Caption = "Riadky";
  f->Width = 420, f->Height = 160;
  auto& g = f->add<Grid>("grid1");
  g.Left = 5, g.Top = 5, g.Width = 410, g.Height = 150;
  ASSERT_TRUE(f->Show());
  {
    FormSession in(f.get());
    xb::Cursor& c = f->session().createCursor("riadky", xb::parseFieldList("nazov C(10), hotovo L, skupina C(3), ks N(4)"));
    for (int i = 1; i <= 3; ++i)
      c.append({{0, xb::Value::character("r" + std::to_string(i))}, {1, xb::Value::logical(i == 2)},
                {2, xb::Value::character(i == 3 ? "NAP" : "POT")}, {3, xb::Value::number(i, 4, 0)}});
    c.goTop();
  }
  g.RecordSource = "riadky";
  g.buildColumns("nazov,hotovo,skupina,ks", "Názov,Hotovo,Skupina,Ks");
  g.column(2)->addControl<CheckBox>("Check1");
  auto& combo = g.column(3)->addControl<ComboBox>("Combo1");
  combo.RowSourceType = 1;
  combo.RowSource = "Potraviny,POT,Nápoje,NAP";
  combo.ColumnCount = 2;
  combo.BoundColumn = 2;
  combo.Requery();
  g.column(4)->addControl<Spinner>("Spinner1");
  g.Refresh();
  qt::FormView* v = qt::openForm(f);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* table = qobject_cast<QTableView*>(v->widgetOf(&g));
  ASSERT_NE(table, nullptr);
  auto* m = table->model();
  EXPECT_EQ(m->index(1, 1).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
  EXPECT_EQ(m->index(0, 1).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
  EXPECT_FALSE(m->index(0, 0).data(Qt::CheckStateRole).isValid());
  EXPECT_EQ(m->index(2, 2).data().toString(), QString("Nápoje"));
  // A click on the first row's check cell ticks it, Space clears it and
  // ticks it again; Ctrl+Up raises the count.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(m->index(0, 1)).center());
  xb::Cursor* c = f->session().cursor("riadky");
  EXPECT_TRUE(c->get("hotovo").asBool());
  QTest::keyClick(table, Qt::Key_Space);
  EXPECT_FALSE(c->get("hotovo").asBool());
  QTest::keyClick(table, Qt::Key_Space);
  EXPECT_TRUE(c->get("hotovo").asBool());
  EXPECT_EQ(m->index(0, 1).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(m->index(0, 3)).center());
  QTest::keyClick(table, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(c->get("ks").toDouble(), 2);
  EXPECT_EQ(m->index(0, 3).data().toString(), QString("2"));
  keepPicture(v);
  f->Release();
  QTest::qWait(10);
}

TEST(QtGrid, ScrollingThroughEveryRowCommitsNoBufferedRow) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  auto form = std::make_shared<ExampleForm>(200);
  qt::FormView* v = qt::openForm(form);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  xb::Cursor* c = form->session().cursor("polozky");
  c->setBuffering(3);
  auto* table = qobject_cast<QTableView*>(v->widgetOf(&form->grdpolozky));
  ASSERT_NE(table, nullptr);
  // Row 2's price typed in its cell: pending in the row buffer.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(1, 2)).center());
  QTest::keyClicks(table, "777");
  QTest::keyClick(table, Qt::Key_Return);
  ASSERT_DOUBLE_EQ(c->get("cena").toDouble(), 777);
  ASSERT_TRUE(c->hasPending());
  // Paint the whole grid: scroll down page by page to the last row and back.
  QImage last;
  for (int r = 0; r < 200; r += 8) {
    table->scrollTo(table->model()->index(r, 0));
    last = table->viewport()->grab().toImage();
  }
  table->scrollTo(table->model()->index(199, 0));
  keepPicture(v, "bottom");
  table->scrollToTop();
  EXPECT_FALSE(last.isNull());
  EXPECT_EQ(c->recno(), 2u);
  EXPECT_TRUE(c->hasPending());
  EXPECT_EQ(table->model()->index(1, 2).data().toString(), QString("777.00"));
  c->tableRevert(false);
  EXPECT_DOUBLE_EQ(c->get("cena").toDouble(), 20);
  form->Refresh();
  QApplication::processEvents();
  EXPECT_EQ(table->model()->index(1, 2).data().toString(), QString("20.00"));
  keepPicture(v);
  form->Release();
  QTest::qWait(10);
}

TEST(QtMainWindow, ABarOpensItsFormInsideTheMainWindow) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  xb::registerClass<ExampleForm>("ui_qt_polozky");
  Popup& p = menus().definePopup("SUBOR");
  p.defineBar(1, "Položky", "Zoznam položiek", "CTRL+P");
  p.onSelection(1, std::string("DO FORM ui_qt_polozky"));
  menus().definePad("subor", "Súbor");
  menus().onPad("subor", "SUBOR");
  qt::MainWindow mw("Sklad");
  mw.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&mw));
  EXPECT_EQ(mw.area()->subWindowList().size(), 0);
  // The shortcut key pressed in the empty main window runs the bar.
  QTest::keyClick(&mw, Qt::Key_P, Qt::ControlModifier);
  ASSERT_EQ(mw.area()->subWindowList().size(), 1);
  auto* form = dynamic_cast<ExampleForm*>(Form::active());
  ASSERT_NE(form, nullptr);
  qt::FormView* v = qt::FormView::of(form);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->parentWidget(), static_cast<QWidget*>(mw.area()->subWindowList()[0]));
  QApplication::processEvents();
  auto* price = qobject_cast<QLineEdit*>(v->widgetOf(&form->txtcena));
  ASSERT_NE(price, nullptr);
  EXPECT_EQ(price->text(), QString("10.00"));
  keepPicture(&mw);
  form->Release();
  for (int i = 0; i < 50 && !mw.area()->subWindowList().isEmpty(); ++i) QTest::qWait(10);
  EXPECT_EQ(mw.area()->subWindowList().size(), 0);
  menus().clear();
}

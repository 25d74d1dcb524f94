// The stock document form's status bar, context menu and parked-document
// chooser on screen (offscreen platform) over a DBF firm on disk.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <filesystem>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "documents/qt/sklprvyd_tlacidla_view.h"
#include "documents/qt/sklprvyd_view.h"
#include "documents/tests/documents_test_support.h"
#include "stockui/odlozene_formy.h"
#include "stockui/qt/odlozene_view.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"

namespace {

using namespace trav;
using namespace trav::doctest;
using ui::testing::keepImage;
using ui::testing::keepPicture;

// Qt keeps a reference to the argument count and the argument pointers for as long as its
// application object lives, so they have static storage and not the stack of one test.
int gArgc = 1;
char gArg0[] = "documents_qt_tests";
char* gArgv[] = {gArg0, nullptr};

// Fills the current line through fillLine, then overwrites its stock figures directly in the skv
// cursor. The status bar then has known numbers to show: 12.5 in stock, although the tests create
// the card with 10. The FormSession must be in scope while skv is looked up, because the cursor
// belongs to the form's own session.
void stockLine(sklprvyd& f, const std::string& item, double qty) {
  fillLine(f, item, qty);
  ui::FormSession in(&f);
  xb::Cursor& c = xb::session().need("skv");
  c.replace("stav", N(12.5));
  c.replace("rez_obj", N(2));
  c.replace("posncena", N(4.25));
}

TEST(QtDocumentButtons, TheStatusBarShowsTheCurrentLineInTwoRows) {
  DocFirm f;
  ui::qt::Application app(gArgc, gArgv);
  // Set after the Application is built, so that messages are recorded by this presenter and do not
  // open modal boxes that would stop the test.
  xb::setPresenter(f.shown);
  f.card("A1", "001", 10);
  auto form = newIssue();
  ui::qt::FormView* v = qt::openDocument(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  stockLine(*form, "A1", 2);
  // The figures were written behind the form's back, so stavokno() has to describe the line anew,
  // and refreshBound() has to bring the result into the labels, before they are read.
  form->stavokno();
  form->refreshBound();
  auto* stock = qobject_cast<QLabel*>(v->widgetOf(form->olesbar.panel(2)));
  ASSERT_NE(stock, nullptr);
  // The caption and the value share one label, split by a line break. The value is padded to ten
  // characters with three decimals, so 12.5 reads as four spaces and 12.500.
  EXPECT_EQ(stock->text(), QString("Stav\n    12.500"));
  EXPECT_EQ(stock->frameShape(), QFrame::Panel);
  auto* item = qobject_cast<QLabel*>(v->widgetOf(form->olesbar.panel(1)));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), QString("Skl.č.\nA1"));
  EXPECT_GE(item->height(), 30);  // room for both rows
  keepPicture(v);
  form->Release();
}

TEST(QtDocumentButtons, TheContextMenuOpensAtTheGridAndRunsTheChosenEntry) {
  DocFirm f;
  ui::qt::Application app(gArgc, gArgv);
  xb::setPresenter(f.shown);
  f.card("A1", "001", 10);
  f.card("B2", "001", 10);
  auto form = newIssue();
  ui::qt::FormView* v = qt::openDocument(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  stockLine(*form, "A1", 2);
  form->pridajzaznam(false);
  fillLine(*form, "B2", 1);
  {
    // Adding B2 left the second line current. Going back to the first gives the entry for the last
    // record somewhere to move, so record 2 at the end proves that it ran.
    ui::FormSession in(form.get());
    xb::session().need("skv").goTop();
  }
  form->stavokno();
  form->refreshBound();
  QStringList texts;
  bool bold = false, cardEnabled = false;
  // The callback plays the user: it notes the entries while the menu exists, then picks one.
  // Separators are actions with an empty text, which is why the expected list holds empty strings.
  qt::installDocumentMenus([&](QMenu& m) {
    for (QAction* a : m.actions()) {
      texts << a->text();
      if (a->text() == "Skladová karta") bold = a->font().bold(), cardEnabled = a->isEnabled();
    }
    keepPicture(&m, "menu");
    for (QAction* a : m.actions())
      if (a->text() == "Posledný záznam") {
        // Return triggers the active action, so the entry has to be made active first.
        m.setActiveAction(a);
        QTest::keyClick(&m, Qt::Key_Return);
      }
  });
  auto* grid = qobject_cast<QTableView*>(v->widgetOf(&form->Grid));
  ASSERT_NE(grid, nullptr);
  // The event carries the same point twice, in viewport and in screen coordinates. It is sent to
  // the viewport, which receives the mouse events of a scrolling view, and sendEvent returns only
  // after it has been handled.
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20), grid->viewport()->mapToGlobal(QPoint(20, 20)));
  QApplication::sendEvent(grid->viewport(), &click);
  EXPECT_EQ(texts, (QStringList{"Prvý záznam", "Posledný záznam", "", "Skladová karta", "Obraty skladovej karty", "",
                                "Možnosti", "", "Zápis dokladu do zásobníka", "Výber dokladu zo zásobníka"}));
  EXPECT_TRUE(bold);
  EXPECT_TRUE(cardEnabled);
  {
    ui::FormSession in(form.get());
    EXPECT_EQ(xb::session().need("skv").recno(), 2u);
  }
  form->refreshBound();
  keepPicture(v);
  // This hook is static and would outlast the test, whose local variables the callback refers to.
  sklprvyd::ukazmenu = nullptr;
  form->Release();
}

TEST(QtDocumentButtons, TheChooserListsParkedDocumentsInColumnsAndTakesOneBack) {
  DocFirm f;
  ui::qt::Application app(gArgc, gArgv);
  xb::setPresenter(f.shown);
  f.card("A1", "001", 10);
  f.card("B2", "001", 10);
  {
    auto first = newIssue();
    ASSERT_TRUE(first->Show());
    fillLine(*first, "A1", 2);
    first->pridajzaznam(false);
    fillLine(*first, "B2", 5);
    first->Vyb_partner.txtprij.setValue(C("0041"));
    first->fa->objednavka = "OBJ-1";
    // This handler parks the document, as the single row in the buffer table confirms. The chooser
    // is opened by Cmdzapisbuffer further down.
    first->cmdvyberbufer_click("");
    first->Release();
  }
  ASSERT_EQ(storedRows("buffer").size(), 1u);
  auto form = newIssue();
  ui::qt::FormView* v = qt::openDocument(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  // Starting at -1 tells a chooser that was never reached from one that was empty.
  int rows = -1, lines = -1;
  QStringList firstRow;
  // Looks for the visible chooser among the top-level windows and tries again every 20 ms until
  // its table exists. It is a std::function held in a named variable so that it can schedule
  // itself, and that variable must live until the last retry has run.
  std::function<void()> drive = [&] {
    ui::qt::FormView* chooser = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* fv = dynamic_cast<ui::qt::FormView*>(w); fv && dynamic_cast<s_buffer*>(&fv->form()) && fv->isVisible())
        chooser = fv;
    auto* model = chooser ? dynamic_cast<s_buffer*>(&chooser->form()) : nullptr;
    QTreeWidget* table = model ? qt::tableOf(*chooser, model->Lstbuffer) : nullptr;
    if (!table) {
      QTimer::singleShot(20, drive);
      return;
    }
    rows = table->topLevelItemCount();
    if (rows > 0)
      for (int c = 0; c < table->columnCount(); ++c) firstRow << table->topLevelItem(0)->text(c);
    // The preview lines are filled on request, so nahlad() and a refresh come before the second
    // table is counted.
    model->nahlad();
    model->refreshBound();
    QTreeWidget* items = qt::tableOf(*chooser, model->Lstpolozky);
    lines = items ? items->topLevelItemCount() : -1;
    keepPicture(chooser, "chooser");
    // Taking a document back asks a question. The answer must be queued before the click, since
    // the question comes up during it.
    f.shown->answers.push_back(xb::mb::AnswerYes);
    auto* take = qobject_cast<QPushButton*>(chooser->widgetOf(&model->Cmdvyber));
    if (take) QTest::mouseClick(take, Qt::LeftButton);
    else model->Release();
  };
  // Scheduled before the click below, because that click does not return until the chooser is
  // closed. For the same reason the chooser is released if its button cannot be found.
  QTimer::singleShot(0, drive);
  form->Cmdzapisbuffer.Click();
  EXPECT_EQ(rows, 1);
  ASSERT_EQ(firstRow.size(), 5);
  EXPECT_EQ(firstRow[0], QString("15.03.2026"));
  EXPECT_EQ(firstRow[1], QString("0041"));
  EXPECT_EQ(firstRow[3], QString("OBJ-1"));
  EXPECT_EQ(lines, 2);
  Lines l(*form);
  ASSERT_EQ(l.size(), 2u);
  // The second line with its quantity of 5 shows that the lines came back in their order.
  EXPECT_DOUBLE_EQ(num(l[1], "mnozstvo"), 5);
  EXPECT_EQ(xb::alltrim(form->fa->objednavka), "OBJ-1");
  form->refreshBound();
  keepPicture(v);
  s_buffer::pohlad = nullptr;
  form->Release();
}

TEST(QtDocumentButtons, TheOptionsDialogShowsTheKeptOptionsAndSavesThem) {
  DocFirm f;
  ui::qt::Application app(gArgc, gArgv);
  xb::setPresenter(f.shown);
  // The profile folder has to exist before the dialog saves the options.
  std::filesystem::create_directories(f.app->userProfileFolder());
  auto form = newIssue();
  ui::qt::FormView* v = qt::openDocument(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  bool ticked = false;
  std::function<void()> drive = [&] {
    ui::qt::FormView* dlg = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* fv = dynamic_cast<ui::qt::FormView*>(w); fv && dynamic_cast<s_prvydini*>(&fv->form()) && fv->isVisible())
        dlg = fv;
    if (!dlg) {
      QTimer::singleShot(20, drive);
      return;
    }
    auto& model = dynamic_cast<s_prvydini&>(dlg->form());
    auto* box = qobject_cast<QCheckBox*>(dlg->widgetOf(model.member("Chklbal")));
    if (box) {
      // The click goes near the left edge, onto the tick box itself. The middle of a wide widget
      // may lie beyond a short caption, where a check box does not react.
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
      ticked = box->isChecked();
    }
    keepPicture(dlg, "options");
    auto* save = qobject_cast<QPushButton*>(dlg->widgetOf(&model.Cmdok));
    if (save) QTest::mouseClick(save, Qt::LeftButton);
    else model.Release();
  };
  QTimer::singleShot(0, drive);
  auto* options = qobject_cast<QPushButton*>(v->widgetOf(&form->Cmdmoznosti));
  ASSERT_NE(options, nullptr);
  QTest::mouseClick(options, Qt::LeftButton);
  // A single click toggles the box, so a ticked result also shows that the option was off when the
  // dialog opened.
  EXPECT_TRUE(ticked);
  EXPECT_TRUE(form->lbal);
  EXPECT_NE(form->czobrpolia.find('B'), std::string::npos);
  keepPicture(v);
  form->Release();
}

}  // namespace

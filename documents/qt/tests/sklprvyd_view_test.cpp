// The stock document form on screen (offscreen platform) over a DBF firm on
// disk: the number field and the total display, the posting button, and
// Ctrl+Delete deleting the current line as an application-wide shortcut.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "documents/qt/sklprvyd_view.h"
#include "documents/tests/documents_load_support.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"

namespace {

using namespace trav;
using namespace trav::doctest;
using ui::testing::keepPicture;

int gArgc = 1;
char gArg0[] = "documents_qt_tests";
char* gArgv[] = {gArg0, nullptr};

TEST(QtDocument, ShowsTheNumberAndTotalPostsWithZaraditAndDeletesLinesWithCtrlDelete) {
  DocFirm f;
  ui::qt::Application app(gArgc, gArgv);
  f.card("X", "001", 10);
  auto form = std::make_shared<sklprvyd>();
  form->prvyd = "V";
  form->csekciaini = "vydaj";
  ui::qt::FormView* v = qt::openDocument(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* number = qobject_cast<QLineEdit*>(v->widgetOf(&form->Txtdoklad));
  ASSERT_NE(number, nullptr);
  // The first issue in a firm without documents gets the number V1, the same one the posted
  // document carries below.
  EXPECT_EQ(number->text().trimmed(), QString("V1"));
  auto* total = qobject_cast<QLineEdit*>(v->widgetOf(&form->Display.Text));
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->font().pixelSize(), form->Display.Height / 2);
  auto* grid = qobject_cast<QTableView*>(v->widgetOf(&form->Grid));
  ASSERT_NE(grid, nullptr);

  // Two lines; Ctrl+Delete with the focus in the grid deletes the current one.
  fillLine(*form, "X", 2);
  // The added line becomes the current one, so Ctrl+Delete removes this empty line and leaves the
  // line with X for posting.
  form->pridajzaznam(false);
  form->refreshBound();
  ASSERT_EQ(grid->model()->rowCount(), 2);
  form->Grid.SetFocus();
  QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
  // The table and the grid are both checked with no refresh in between: the deletion itself has to
  // update the view.
  EXPECT_EQ(Lines(*form).size(), 1u);
  EXPECT_EQ(grid->model()->rowCount(), 1);
  keepPicture(v);

  // "Zaradiť" posts the line.
  auto* post = qobject_cast<QPushButton*>(v->widgetOf(&form->Cmdzarad));
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(post->text(), QString("Zaradiť"));
  // A disabled button ignores mouse clicks, and the flag set on the form reaches the widget only
  // with the refresh.
  form->Cmdzarad.Enabled = true;
  form->refreshBound();
  QTest::mouseClick(post, Qt::LeftButton);
  auto docs = storedRows("skl_dokl");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(cell(docs[0], "dod_list"), "V1");
  EXPECT_TRUE(form->lvysl);
  // Both sides are trimmed, because a character field may be padded with blanks to its width.
  EXPECT_EQ(number->text().trimmed(), QString::fromStdString(xb::alltrim(form->fa->dod_list)));
  keepPicture(v, "posted");
  form->Release();
}

// The key given to the constructor selects the document to load, and the list sets which one
// follows. V101 has one line and V102 has two, so a count of 2 after dalsi() means that the lines
// were replaced; had they been added, there would be 3.
TEST(QtDocument, AnOpenedDocumentShowsItsLinesAndTheNextButtonOfTheListLoadsTheNextDocument) {
  LoadFirm f;
  ui::qt::Application app(gArgc, gArgv);
  f.twoIssues();
  documentList({"V101_key", "V102_key"});
  auto form = std::make_shared<sklprvyd>(C("V101_key"));
  form->prvyd = "V";
  form->csekciaini = "vydaj";
  ui::qt::FormView* v = qt::openDocument(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* grid = qobject_cast<QTableView*>(v->widgetOf(&form->Grid));
  ASSERT_NE(grid, nullptr);
  auto* number = qobject_cast<QLineEdit*>(v->widgetOf(&form->Txtdoklad));
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(grid->model()->rowCount(), 1);
  EXPECT_EQ(number->text().trimmed(), QString("V101"));
  keepPicture(v);
  form->dalsi();
  form->refreshBound();
  QApplication::processEvents();
  EXPECT_EQ(grid->model()->rowCount(), 2);
  EXPECT_EQ(number->text().trimmed(), QString("V102"));
  keepPicture(v, "next");
  form->Release();
}

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this variable while the QApplication is being constructed, so it must be set earlier.
  // A platform already chosen in the environment is kept, which allows the tests to be watched on
  // a real screen.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt allows one application object in a process, so this one is made before the first test and
  // outlives them all. It takes the fixed arguments, and the real command line is left to
  // GoogleTest.
  QApplication qapp(gArgc, gArgv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

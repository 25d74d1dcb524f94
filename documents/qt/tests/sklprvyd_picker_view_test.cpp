// The quick item picker of the document form on screen (offscreen
// platform): the card list and the group tree come into the view and leave
// it with the form's switches; a double click adds a card, a click on a
// group filters the list, the close button takes the tree away.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include "documents/qt/sklprvyd_view.h"
#include "documents/tests/documents_test_support.h"
#include "stockui/sklpvgrdruh.h"
#include "stockui/sklpvskup.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"
#include "xbase/ui/presenter.h"

namespace {

using namespace trav;
using namespace trav::doctest;

int pickArgc = 1;
char pickArg0[] = "documents_qt_tests";
char* pickArgv[] = {pickArg0, nullptr};

void karta(DocFirm& f, const std::string& no, const std::string& name, const std::string& group, double stav) {
  xb::SelectGuard keep;
  opendbf(Value::character("druh_skl"), Value::number(1));
  xb::Row r;
  r.set("skl_cislo", C(no)).set("druh", C(name)).set("skupina", C(group)).set("mer_jed", C("ks"));
  r.set("stav", N(stav)).set("stav001", N(stav)).set("p_ci", N(2)).set("dan", N(20));
  xb::session().need("druh_skl").appendRow(r);
  xb::session().closeTables();
}

std::vector<std::string> headers(QTableView& t) {
  std::vector<std::string> out;
  for (int i = 0; i < t.model()->columnCount(); ++i)
    out.push_back(t.model()->headerData(i, Qt::Horizontal).toString().toStdString());
  return out;
}

std::vector<std::string> column(QTableView& t, int col) {
  std::vector<std::string> out;
  for (int r = 0; r < t.model()->rowCount(); ++r) out.push_back(t.model()->index(r, col).data().toString().toStdString());
  return out;
}

void settle(sklprvyd& form) {
  form.refreshBound();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(QtQuickPicker, TheCardListAndTheGroupTreeComeAndGoWithTheSwitches) {
  DocFirm f;
  ui::qt::Application app(pickArgc, pickArgv);
  xb::setPresenter(f.shown);  // messages recorded, not shown modally
  karta(f, "A1", "Zemiaky", "12", 5);
  karta(f, "B2", "Jablká", "12", 4);
  karta(f, "C3", "Hrušky", "2", 3);
  using xb::dbf::field;
  std::vector<std::vector<Value>> skupiny;
  for (const auto& [code, name] :
       std::vector<std::pair<const char*, const char*>>{{"1", "Ovocie"}, {"12", "Zelenina"}, {"2", "Iné"}})
    skupiny.push_back({C(code), C(name), C("604000"), C("504000"), C(std::string("Tovar ") + code), C("")});
  xb::createTableWithRows(f.dir.str("skl_skup.dbf"),
                          {field("skupina", 'C', 5), field("text", 'C', 30), field("t_ucet", 'C', 6),
                           field("n_ucet", 'C', 6), field("t_text", 'C', 40), field("stredisko", 'C', 6)},
                          skupiny);
  auto form = std::make_shared<sklprvyd>();
  form->prvyd = "V";
  form->csekciaini = "vydaj";
  ui::qt::FormView* v = qt::openDocument(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  form->fa->sklad = "001";
  form->set("lkbdr", L(true));
  form->set("lkbsk", L(true));
  settle(*form);
  auto* list = form->member<sklpvgrdruh>("kbdruh");
  auto* tree = form->member<sklpvskup>("kbskup");
  ASSERT_TRUE(list && tree);
  auto* cards = qobject_cast<QTableView*>(v->widgetOf(&list->Grddruhy));
  auto* groups = qobject_cast<QTreeView*>(v->widgetOf(&tree->OleTree.Oletree));
  ASSERT_TRUE(cards && groups);
  EXPECT_TRUE(cards->isVisible());
  EXPECT_EQ(headers(*cards), (std::vector<std::string>{"Skl. číslo", "Druh", "Cena bez DPH", "Stav - 001"}));
  EXPECT_EQ(column(*cards, 0), (std::vector<std::string>{"A1", "B2", "C3"}));
  EXPECT_EQ(cards->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
  // The card list lies below the line grid; the tree at the grid's top.
  QWidget* lines = v->widgetOf(&form->Grid);
  ASSERT_NE(lines, nullptr);
  EXPECT_GT(v->widgetOf(list)->geometry().top(), lines->geometry().bottom());
  EXPECT_EQ(v->widgetOf(tree)->geometry().top(), lines->geometry().top());
  EXPECT_GT(v->widgetOf(tree)->geometry().left(), lines->geometry().right());
  EXPECT_TRUE(groups->isHeaderHidden());
  EXPECT_FALSE(qobject_cast<QPushButton*>(v->widgetOf(&tree->Cmdzavri))->icon().isNull());
  EXPECT_FALSE(qobject_cast<QPushButton*>(v->widgetOf(&list->Cmdpresun))->icon().isNull());
  ASSERT_EQ(groups->model()->rowCount(), 2);  // "1" and "2" at the top, "12" under "1"
  groups->expandAll();
  QApplication::processEvents();
  ui::testing::keepPicture(v);

  // A click on the group 12 narrows the list to its cards.
  QModelIndex twelve = groups->model()->index(0, 0, groups->model()->index(0, 0));
  ASSERT_TRUE(twelve.isValid());
  EXPECT_EQ(twelve.data().toString().toStdString(), "Zelenina");
  QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, groups->visualRect(twelve).center());
  settle(*form);
  EXPECT_EQ(form->cfullskup, "12");
  EXPECT_EQ(column(*cards, 0), (std::vector<std::string>{"A1", "B2"}));

  // A double click on a card puts it into the line.
  QRect second = cards->visualRect(cards->model()->index(1, 1));
  QTest::mouseDClick(cards->viewport(), Qt::LeftButton, {}, second.center());
  settle(*form);
  EXPECT_EQ(cell(Lines(*form)[0], "sklcis"), "B2");
  for (const auto& b : f.boxes()) ADD_FAILURE() << b.text;
  ui::testing::keepPicture(v, "filtered");

  // F2 in the line grid goes to the card list; Enter there adds its card.
  form->Grid.SetFocus();
  ASSERT_TRUE(form->Grid.ActivateCell(1, form->gridColumn("Colsklcis")));
  settle(*form);
  QTest::keyClick(lines, Qt::Key_F2);
  settle(*form);
  EXPECT_EQ(form->ActiveControl(), &list->Grddruhy);
  EXPECT_TRUE(cards->hasFocus());
  QTest::keyClick(cards, Qt::Key_Up);
  settle(*form);
  QTest::keyClick(cards, Qt::Key_Return);
  settle(*form);
  EXPECT_EQ(cell(Lines(*form)[0], "sklcis"), "A1");
  EXPECT_EQ(form->ActiveControl(), &form->Grid);

  // The close button takes the tree out of the view; the list stays.
  QTest::mouseClick(v->widgetOf(&tree->Cmdzavri), Qt::LeftButton);
  settle(*form);
  EXPECT_FALSE(form->lkbsk);
  EXPECT_EQ(form->member("kbskup"), nullptr);
  EXPECT_EQ(v->widgetOf(&list->Grddruhy), cards);
  QApplication::processEvents();
  // The list off: its widgets leave too, and it comes back anew.
  form->set("lkbdr", L(false));
  settle(*form);
  EXPECT_EQ(form->member("kbdruh"), nullptr);
  EXPECT_EQ(v->findChildren<QTreeView*>().size(), 0);
  EXPECT_EQ(v->findChildren<QTableView*>().size(), 1u);  // the line grid
  form->set("lkbdr", L(true));
  settle(*form);
  auto* again = form->member<sklpvgrdruh>("kbdruh");
  ASSERT_NE(again, nullptr);
  auto* table = qobject_cast<QTableView*>(v->widgetOf(&again->Grddruhy));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
  ui::testing::keepPicture(v, "again");
  {
    ui::FormSession in(form.get());
    xb::session().need("skv").replace("mnozstvo", N(0));
  }
  QPointer<QWidget> window(v);
  form->Release();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The window goes with every view it made, those of removed pickers too.
  delete window.data();
}

}  // namespace

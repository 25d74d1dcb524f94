// The small stock forms on screen (offscreen platform) over a DBF firm on
// disk: the terminal exchange dialog listing the user's terminal and sending
// the document with its button, the EAN review writing the marked codes
// into the cards, and the recent issues picker at its fixed width.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "documents/qt/small_forms_view.h"
#include "documents/tests/small_forms_support.h"
#include "ui/qt/tests/artifacts.h"

namespace {

using namespace trav;
using namespace trav::doctest;
using namespace trav::smalltest;
using ui::testing::keepPicture;

// The firm gets two terminals with different user lists, and the dialog must list exactly one of
// them. One click on the visible button must then record one send carrying the number V7 and the
// single line's name, after which the form counts as released and Unload answers true.
TEST(QtSmallForms, TerminalExchangeShowsTheTerminalAndSendsTheDocumentWithItsButton) {
  TerminalFirm f;
  terminals(f, {{1, "Predajňa", "EA602", "JK,MM"}, {2, "Sklad", "EA602", "AB"}});
  auto fa = std::make_shared<udajefaktury>();
  fa->set("dod_list", C("V7"));
  fa->set("dod_list_tmp", C("V7"));
  xb::vars().declarePublic("fa").value = Value::object(fa);
  xb::Cursor& skv = xb::session().createCursor("skv", xb::parseFieldList("sklcis C(6), jkpov C(14), druh C(40), "
                                                                        "mnozstvo N(10,3), mer_jed C(3), praca L"));
  skv.appendRow(xb::Row().set("sklcis", C("000012")).set("druh", C("Karta 000012")).set("mnozstvo", N(2)));
  auto form = std::make_shared<s_mobkom>(C("SKV"), C("2"));
  // Window type 0 is modeless: the opening call returns with the form still up, so the test can
  // look at it and click in it.
  form->WindowType = 0;
  ui::qt::FormView* v = qt::openTerminalExchange(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* send = qobject_cast<QPushButton*>(v->widgetOf(&form->Cmdoklad));
  ASSERT_NE(send, nullptr);
  EXPECT_TRUE(send->isVisible());
  EXPECT_EQ(send->text(), QString("Odoslať doklad"));
  EXPECT_FALSE(v->widgetOf(&form->Cmdkom)->isVisible());
  ASSERT_EQ(form->Listpokl.Olelist.items.size(), 1u);
  keepPicture(v);
  QTest::mouseClick(send, Qt::LeftButton);
  // An ASSERT rather than an EXPECT, because the next lines index sends[0] and an empty list has
  // to stop the test here.
  ASSERT_EQ(f.unit->sends.size(), 1u);
  EXPECT_EQ(f.unit->sends[0].dod_list, "V7");
  EXPECT_EQ(f.unit->sends[0].druh, std::vector<std::string>{"Karta 000012"});
  EXPECT_TRUE(form->released());
  EXPECT_TRUE(form->Unload().asBool());
}

// Card 11 has two candidate codes, of which only 858000000011 is marked. Writing must put that one
// into the card and leave one row of the two in doplean.
TEST(QtSmallForms, EanReviewWritesTheMarkedCodesIntoTheCards) {
  TerminalFirm f;
  f.card("11", "001", 1);
  doplean(f, {dpl(true, "11", "858000000011", ""), dpl(false, "11", "858000000041", "")});
  ASSERT_TRUE(openDoplean());
  auto form = std::make_shared<s_eandoplpreh>();
  form->WindowType = 0;
  ui::qt::FormView* v = qt::openEanReview(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  EXPECT_GE(v->minimumWidth(), 590);
  EXPECT_EQ(form->grdgrid_.ColumnCount(), 6);
  keepPicture(v);
  auto* write = qobject_cast<QPushButton*>(v->widgetOf(&form->Cmdzapis));
  ASSERT_NE(write, nullptr);
  EXPECT_EQ(write->text(), QString("Zápis do skladových kariet"));
  // The answer is queued before the click, since the click handler asks its question while
  // mouseClick is still running.
  f.shown->answers = {xb::mb::AnswerYes};
  QTest::mouseClick(write, Qt::LeftButton);
  EXPECT_TRUE(form->released());
  std::map<std::string, std::string> main;
  // Reading a card that is missing from this map yields an empty string, so the comparison below
  // fails cleanly instead of crashing.
  for (const auto& row : tableRows("druh_skl")) main[cell(row, "skl_cislo")] = cell(row, "jkpov");
  EXPECT_EQ(main["11"], "858000000011");
  EXPECT_EQ(tableRows("doplean").size(), 1u);
}

TEST(QtSmallForms, RecentIssuesPickerKeepsItsFixedWidth) {
  TerminalFirm f;
  auto fa = std::make_shared<udajefaktury>();
  // The form's Load refuses a blank partner with a message and returns false, so the header needs
  // one before the picker can open.
  fa->set("partner", C("0007"));
  fa->set("sklad", C("001"));
  xb::vars().declarePublic("fa").value = Value::object(fa);
  // One blank line gives Load a current record of skv to take the item number from.
  xb::session().createCursor("skv", xb::parseFieldList("sklcis C(6), mnozstvo N(10,3), dan N(2)")).appendBlank();
  auto form = std::make_shared<s_vydajkar>();
  form->WindowType = 0;
  ui::qt::FormView* v = qt::openRecentIssues(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  // Equal minimum and maximum widths are what fixes the window at 390.
  EXPECT_EQ(v->minimumWidth(), 390);
  EXPECT_EQ(v->maximumWidth(), 390);
  EXPECT_EQ(v->windowTitle(), QString("Zoznam výdajov položky"));
  keepPicture(v);
  form->Release();
}

}  // namespace

// The list controls on the screen under the offscreen platform: clicks on
// the tree's items and check boxes reach the models, and the widgets show
// what the models hold (a refused untick ticked again, coloured and bold
// rows, the grid's scroll bars). Every form is kept as a PNG.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <tuple>

#include "ui/model/about.h"
#include "ui/model/browse.h"
#include "ui/model/filter.h"
#include "ui/model/frmedit.h"
#include "ui/model/lists.h"
#include "ui/model/obrskup.h"
#include "ui/model/smallctl.h"
#include "ui/model/tree.h"
#include "ui/model/viewchooser.h"
#include "ui/qt/application.h"
#include "ui/qt/tests/artifacts.h"
#include "ui/qt/views.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace ui;
using xb::Value;

namespace {

// These outlive every test, because each application object built below holds on to the same argc
// and argv.
int gArgc = 1;
char gArg0[] = "ui_qt_tests";
char* gArgv[] = {gArg0, nullptr};

using ui::testing::keepPicture;

// A form with the condition list over a work table of three conditions: a
// mandatory red one, a plain one and a blue one.
class ConditionsForm : public Form {
 public:
  // The list is created and bound here, before the form opens. Its rows come later, from the work
  // table that Load fills.
  ConditionsForm() : lst(add<lstpodmienka>("Olefilter")) {
    Caption = "Podmienky";
    Width = 320, Height = 180;
    lst.Left = 10, lst.Top = 10, lst.Width = 300, lst.Height = 160;
  }
  bool Load() override {
    xb::Cursor& w = createPompodm();
    struct R {
      const char* slk;
      const char* fox;
      bool pouzit, povinne;
      const char* farba;
    };
    // The order matters: rows become items 0 to 2 on the screen and records 1 to 3 in the table,
    // and the test addresses them by both numbers.
    for (const R& r : {R{"Typ = A", "TYP='A'", true, true, "R"}, R{"Sklad = 001", "SKLAD='001'", false, false, ""},
                       R{"Kategória-A1 Potraviny", "obrskup='A1'", true, false, "B"}}) {
      xb::Row row;
      // podm_slk is the text the list shows, while podm_fox is the expression that vytvorvyraz
      // later puts into the filter.
      row.set("podm_slk", Value::character(r.slk)).set("podm_fox", Value::memo(r.fox));
      row.set("pouzit", Value::logical(r.pouzit)).set("povinne", Value::logical(r.povinne));
      // The letter picks the colour of the row: R shows as (255, 0, 0) and B as (0, 0, 192).
      row.set("farba", Value::character(r.farba));
      w.appendRow(row);
    }
    return true;
  }
  lstpodmienka& lst;
};

// The rectangle is in viewport coordinates, so clicks must be sent to the tree's viewport and not
// to the tree itself. Eight pixels in from the left edge falls on the check box; with a left edge
// of 0 the click lands at x = 8. The item has to be visible, otherwise its rectangle is empty.
QPoint checkBoxOf(QTreeWidget* t, int row) {
  QRect r = t->visualItemRect(t->topLevelItem(row));
  return QPoint(r.left() + 8, r.center().y());
}

}  // namespace

TEST(QtConditionList, ABoldItemKeepsItsTickAndRedRowsAreRed) {
  xb::RuntimeScope rt;
  // It is declared after the runtime scope and is therefore destroyed before it.
  qt::Application app(gArgc, gArgv);
  auto shown = std::make_shared<xb::TestPresenter>();
  xb::setPresenter(shown);
  auto form = std::make_shared<ConditionsForm>();
  qt::FormView* v = qt::openForm(form);
  ASSERT_NE(v, nullptr);
  // Item rectangles are meaningful only once the window is shown and laid out, so every clicking
  // test here waits for this first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* tree = qobject_cast<QTreeWidget*>(v->widgetOf(&form->lst.Olelist));
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  EXPECT_EQ(tree->headerItem()->text(0), QString("Vybraná podmienka"));
  EXPECT_EQ(tree->topLevelItem(0)->text(0), QString("Typ = A"));
  EXPECT_TRUE(tree->topLevelItem(0)->font(0).bold());
  EXPECT_EQ(tree->topLevelItem(0)->foreground(0).color(), QColor(255, 0, 0));
  EXPECT_EQ(tree->topLevelItem(2)->foreground(0).color(), QColor(0, 0, 192));
  EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Checked);
  EXPECT_EQ(tree->topLevelItem(1)->checkState(0), Qt::Unchecked);

  // The mandatory condition's box: the tick comes back, the message is shown.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, checkBoxOf(tree, 0));
  EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Checked);
  ASSERT_EQ(shown->shown.size(), 1u);
  EXPECT_EQ(shown->shown[0].text, "Podmienka je povinná a nemôže byť zrušená...");
  EXPECT_EQ(shown->shown[0].type, xb::mb::IconExclamation);
  EXPECT_EQ(shown->shown[0].title, "Upozornenie");
  // The cursor is taken from the form's session, not the current one. Record numbers start at 1,
  // so item 0 is record 1. The check proves that the refused untick did not reach the table
  // either.
  xb::Cursor& w = form->session().need("pompodm");
  w.go(1);
  EXPECT_TRUE(w.get("pouzit").asBool());

  // Another condition's box switches it on.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, checkBoxOf(tree, 1));
  EXPECT_EQ(tree->topLevelItem(1)->checkState(0), Qt::Checked);
  w.go(2);
  EXPECT_TRUE(w.get("pouzit").asBool());
  // The count is still 1, so switching on an ordinary condition raises no message.
  EXPECT_EQ(shown->shown.size(), 1u);
  EXPECT_EQ(form->lst.vhodnota, "2_");
  // The filter joins the podm_fox texts of the conditions in use with .AND., in table order.
  // SKLAD='001' takes part because the click above set pouzit in record 2.
  form->lst.vytvorvyraz();
  EXPECT_EQ(form->lst.pfilter, "TYP='A' .AND. SKLAD='001' .AND. obrskup='A1'");
  keepPicture(v);
  form->Release();
}

TEST(QtDataBoundList, ClicksSelectRowsAndTheDetailColumnsShow) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  auto shown = std::make_shared<xb::TestPresenter>();
  xb::setPresenter(shown);
  xbtest::TempDir dir("uiqtlists");
  xb::os::setDefaultFolder(dir.str());
  // cena has three decimals, and the list keeps them: 22.25 is shown as 22.250.
  xb::createTableWithRows(dir / "terminal.dbf", xb::parseFieldList("cislo N(3), nazov C(20), cena N(8,3)"),
                          {{Value::number(1), Value::character("Sklad"), Value::number(1.5, 8, 3)},
                           {Value::number(2), Value::character("Predajňa"), Value::number(22.25, 8, 3)}});
  auto form = std::make_shared<Form>();
  form->Caption = "Terminály";
  form->Width = 420, form->Height = 200;
  auto& lst = form->add<listcontrol>("lst");
  lst.Left = 8, lst.Top = 8, lst.Width = 400, lst.Height = 180;
  lst.cdaba = "terminal";
  // Fields and headings pair up by position, so cena is column 1 of the tree. cislo is left out of
  // the list and is not shown. Only the first column is given a width.
  lst.cpolia = "nazov,cena";
  lst.chlavpolia = "Zariadenie,Cena";
  lst.csirpolia = "150";
  lst.cpovtyp = "3";
  lst.lcicheck = false;
  lst.lciobrazky = false;
  int changes = 0;
  // The counter is attached before the form opens, so the later check for exactly 1 also proves
  // that filling the list raises no notice.
  lst.onZmenahodnoty = [&](listcontrol&) { ++changes; };
  qt::FormView* v = qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* tree = qobject_cast<QTreeWidget*>(v->widgetOf(&lst.Olelist));
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(tree->topLevelItem(1)->text(1), QString("22.250"));
  // The alignment is a set of flags that may hold a vertical part too, so only the right-hand bit
  // is tested.
  EXPECT_TRUE(tree->topLevelItem(1)->textAlignment(1) & Qt::AlignRight);
  auto* edit = qobject_cast<QWidget*>(v->widgetOf(&lst.Cmduprav));
  ASSERT_NE(edit, nullptr);
  // The edit button stays off until a row has been chosen; the click below turns it on.
  EXPECT_FALSE(edit->isEnabled());
  QRect r = tree->visualItemRect(tree->topLevelItem(1));
  // One click has to reach three places: the notice, the record pointer (item 1 is record 2) and
  // the tree's current item.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(form->session().need("terminal").recno(), 2u);
  EXPECT_EQ(tree->currentItem(), tree->topLevelItem(1));
  EXPECT_TRUE(edit->isEnabled());
  // Clicking the row that is already chosen is not a change, so the counter stays at 1.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(changes, 1);
  keepPicture(v);
  form->Release();
}

TEST(QtGridListEditor, LongTablesScrollAndTheCheckColumnComesFirst) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  xbtest::TempDir dir("uiqtbrow");
  xb::os::setDefaultFolder(dir.str());
  std::vector<std::vector<Value>> rows;
  // Twelve rows are more than the grid's 200 pixels can show, which brings up the scroll bar.
  // citlac is true for rows 3, 6, 9 and 12.
  for (int i = 1; i <= 12; ++i)
    rows.push_back({Value::character("K" + std::to_string(i)), Value::character("tovar " + std::to_string(i)),
                    Value::logical(i % 3 == 0)});
  xb::createTableWithRows(dir / "sklad.dbf", xb::parseFieldList("kod C(5), nazov C(20), citlac L"), rows);
  auto form = std::make_shared<Form>();
  form->Caption = "Sklad";
  form->Width = 420, form->Height = 220;
  auto& b = form->add<browcontrol>("brw");
  b.Left = 8, b.Top = 8, b.Width = 400, b.Height = 200;
  b.cdaba = "sklad";
  b.cpolia = "kod,nazov";
  b.chlavpolia = "Kód,Názov";
  b.csirpolia = "60,150";
  // The check column is added in front of the listed fields, so kod moves from column 0 to column
  // 1.
  b.lcicheck = true;
  qt::FormView* v = qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* table = qobject_cast<QTableView*>(v->widgetOf(&b.Grid));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->model()->headerData(0, Qt::Horizontal).toString(), QString("O."));
  // The width 75 is neither of the listed 60 and 150, which shows that the given widths belong to
  // the fields and not to the added column.
  EXPECT_EQ(table->columnWidth(0), 75);
  EXPECT_EQ(table->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  EXPECT_TRUE(table->verticalScrollBar()->isVisible());
  // Fewer rows than the limit: the scroll bar goes.
  xb::Cursor& c = form->session().need("sklad");
  // The deletion acts on the current record, so the move must come first. Records 4 to 12 go and
  // three remain.
  for (int i = 4; i <= 12; ++i) c.go(uint32_t(i)), c.deleteCurrent();
  // Deleting only marks a record. With this setting on, marked records are skipped; without it the
  // refill would still meet all twelve.
  xb::rt().set.deleted = true;
  // Refilling is the step that decides the scroll bar policy again, so the change in the table
  // shows up only after this call.
  b.naplnobsah();
  EXPECT_EQ(table->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  keepPicture(v);
  form->Release();
}

TEST(QtTree, ClicksChooseNodesAndTicksWriteTheirRows) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  xbtest::TempDir dir("uiqttree");
  xb::os::setDefaultFolder(dir.str());
  std::vector<std::vector<Value>> rows;
  // Each row names its own key and its parent's. No row has the key 0_, so A_ and B_ stand at the
  // top level, while AB_ hangs under A_ and ABC_ under AB_.
  for (auto [k, p, t] : {std::tuple{"A_", "0_", "Potraviny"}, {"AB_", "A_", "Pečivo"}, {"ABC_", "AB_", "Rožky"},
                         {"B_", "0_", "Drogéria"}})
    rows.push_back({Value::character(k), Value::character(p), Value::character(t), Value::logical(false)});
  xb::createTableWithRows(dir / "skupiny.dbf", xb::parseFieldList("key C(12), parent C(12), text C(30), vyber L"), rows);
  auto form = std::make_shared<Form>();
  form->Caption = "Skupiny";
  form->Width = 240, form->Height = 200;
  auto& tree = form->add<treeviewcontrol>("tree");
  tree.Left = 8, tree.Top = 8, tree.Width = 224, tree.Height = 184;
  tree.cdaba = "skupiny";
  tree.cpoletag = "key";
  tree.cpoleimage = "";
  // The logical field vyber stands behind the check boxes, so a tick is written into the row of
  // its node.
  tree.cpolecheck = "vyber";
  int changes = 0;
  tree.onZmenahodnoty = [&](treeviewcontrol&) { ++changes; };
  qt::FormView* v = qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* w = qobject_cast<QTreeWidget*>(v->widgetOf(&tree.Oletree));
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->rootIsDecorated());
  ASSERT_EQ(w->topLevelItemCount(), 2);
  // The third level is reached through two child steps: Potraviny, Pečivo, Rožky.
  EXPECT_EQ(w->topLevelItem(0)->child(0)->child(0)->text(0), QString("Rožky"));
  xb::Cursor& c = form->session().need("skupiny");
  QTreeWidgetItem* b = w->topLevelItem(1);
  QRect r = w->visualItemRect(b);
  // The click lands near the right edge, well away from the check box, so that it chooses the node
  // without ticking it.
  QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 10, r.center().y()));
  EXPECT_EQ(changes, 1);
  // The key field is 12 characters wide and its value comes padded with blanks, hence the trimming
  // on both sides.
  EXPECT_EQ(xb::alltrim(tree.vhodnota.str()), "B_");
  EXPECT_EQ(xb::alltrim(c.get("key").str()), "B_");
  EXPECT_EQ(w->currentItem(), w->topLevelItem(1));
  // Choosing the same node again gives no second notice.
  QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 10, r.center().y()));
  EXPECT_EQ(changes, 1);
  // Eight pixels from the left edge is the check box. The cursor already stands on the B_ row
  // after the earlier click, so vyber can be read from it directly.
  QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 8, r.center().y()));
  EXPECT_EQ(w->topLevelItem(1)->checkState(0), Qt::Checked);
  EXPECT_TRUE(c.get("vyber").asBool());
  // The branches are opened so that the picture shows the nested nodes too.
  tree.nodeexpand();
  keepPicture(v);
  form->Release();
}

TEST(QtViewChooser, AChoiceInTheListSetsTheView) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  xbtest::TempDir dir("uiqtviews");
  xb::os::setDefaultFolder(dir.str());
  std::vector<std::vector<Value>> rows;
  // Two rows carry ALL in kmendbf and the third carries SKLAD. With the control's table set to
  // SKLAD, all three are offered.
  for (auto [zobr, kmen, text] : {std::tuple{"ALL", "ALL", "Všetky záznamy"}, {"DEL", "ALL", "Vymazané záznamy"},
                                  {"SKUPINY", "SKLAD", "Podľa skupín"}})
    rows.push_back({Value::character(zobr), Value::character(kmen), Value::character(text)});
  xb::createTableWithRows(dir / "ecomitem.dbf", xb::parseFieldList("zobrdbf C(12), kmendbf C(12), text C(20)"), rows);
  auto form = std::make_shared<Form>();
  form->Caption = "Pohľady";
  form->Width = 240, form->Height = 60;
  auto& views = form->add<itemcbocontrol>("views");
  views.Left = 8, views.Top = 8, views.Width = 220;
  views.cdaba = "SKLAD";
  int changes = 0;
  views.onZmenahodnoty = [&](itemcbocontrol&) { ++changes; };
  qt::FormView* v = qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* combo = qobject_cast<QComboBox*>(v->widgetOf(&views.Oleimgcombo));
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), QString("Všetky záznamy"));
  // The entry that belongs to the table itself is indented by two blanks, while the ALL entries
  // are not.
  EXPECT_EQ(combo->itemText(2), QString("  Podľa skupín"));
  EXPECT_EQ(combo->currentIndex(), 0);
  // The list has to be open before its view can give a usable rectangle for the third entry.
  combo->showPopup();
  QAbstractItemView* list = combo->view();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(2, 0)).center());
  // The choice may arrive through the event loop after the click returns, so the comparison is
  // repeated while events are processed, until it holds or times out.
  QTRY_COMPARE(changes, 1);
  // The value is the zobrdbf text without its padding and with an underscore added: SKUPINY
  // becomes SKUPINY_.
  EXPECT_EQ(views.vhodnota, "SKUPINY_");
  EXPECT_EQ(combo->currentIndex(), 2);
  keepPicture(v);
  form->Release();
}

TEST(QtTextDialog, TheNoteIsEditedAndSaved) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  // The variable is declared before the dialog opens, because the dialog receives only its name
  // and writes to it on saving.
  xb::vars().declarePublic("poznamka").value = Value::character("");
  // The arguments go by position: the text to edit, the window title, a logical value and the name
  // of the variable that takes the result.
  auto form = std::make_shared<frmedit>(std::vector<Value>{Value::character("Dodať do piatku."),
                                                           Value::character("Poznámka k dokladu"), Value::logical(true),
                                                           Value::character("poznamka")});
  qt::FormView* v = qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* edit = qobject_cast<QPlainTextEdit*>(v->widgetOf(&form->text));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->toPlainText(), QString("Dodať do piatku."));
  EXPECT_EQ(v->windowTitle(), QString("Poznámka k dokladu"));
  auto* save = qobject_cast<QPushButton*>(v->widgetOf(&form->Cmduloz));
  auto* cancel = qobject_cast<QPushButton*>(v->widgetOf(&form->Cmdkoniec));
  ASSERT_NE(save, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_TRUE(save->isVisible());
  EXPECT_EQ(cancel->text(), QString("Storno"));
  keepPicture(v);
  // Nothing is typed, so the text that ends up in the variable is the one passed in, carried there
  // by the save button. The same click closes the form.
  QTest::mouseClick(save, Qt::LeftButton);
  EXPECT_TRUE(form->released());
  EXPECT_EQ(xb::vars().get("poznamka").str(), "Dodať do piatku.");
}

TEST(QtSmallControls, DriveListAndColourMark) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  xbtest::TempDir dir("uiqtsmall");
  // Each drive letter gets a real folder inside the temporary one, so the test does not depend on
  // the drives of the machine.
  for (char l : {'A', 'C'}) std::filesystem::create_directories(dir.path() / std::string(1, l));
  // The setting holds the folder and, after the comma, the kind of drive.
  xb::os::setDrive('A', (dir.path() / "A").string() + ",removable");
  xb::os::setDrive('C', (dir.path() / "C").string() + ",fixed");
  auto form = std::make_shared<Form>();
  form->Caption = "Nastavenie";
  form->Width = 300, form->Height = 80;
  // The names of these form properties end in 1, like the name of the control oznac1 added below.
  // They exist before the form opens, and a colour picked on the control is written back to
  // coznfarba1.
  form->addProperty("_coznt1", Value::character("Aktívny záznam"));
  form->addProperty("loznzaznam1", Value::logical(true));
  form->addProperty("coznfarba1", Value::number(255));
  auto& d = form->add<drive>("drv");
  d.Left = 8, d.Top = 8, d.Width = 200;
  d.defadrive = "C";
  // The switch adds an entry after the two drives, which makes three in all, with FTP last at
  // index 2.
  d.lftp = true;
  auto& mark = form->add<grdfarozn>("oznac1");
  mark.Left = 8, mark.Top = 44;
  // This stands in for the colour dialog and answers at once with green. A real dialog would wait
  // for a user and the click below would not return.
  ui::setColorChooser([](int) { return std::optional<int>(rgb(0, 128, 0)); });
  qt::FormView* v = qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* combo = qobject_cast<QComboBox*>(v->widgetOf(&d.Oleimgcombo));
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->currentText(), QString("C:  lokálny disk"));
  EXPECT_EQ(combo->itemText(2), QString("FTP (Internet)"));
  auto* pick = qobject_cast<QPushButton*>(v->widgetOf(&mark.Cmdvyber));
  ASSERT_NE(pick, nullptr);
  EXPECT_TRUE(pick->isEnabled());
  QTest::mouseClick(pick, Qt::LeftButton);
  EXPECT_EQ(form->get("coznfarba1").toDouble(), rgb(0, 128, 0));
  keepPicture(v);
  form->Release();
}

TEST(QtAboutBox, ShowsTheTextsAndClosesWithKoniec) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  // The arguments go by position: the program's name, its version and a date. The version is the
  // one checked, as it appears in its label.
  auto form = std::make_shared<about>(std::vector<Value>{Value::character("Sklad a predaj"), Value::character("3.7.12"),
                                                         Value::character("14.03.2026")});
  // As the form is driven by a click after opening, openForm has to return while it is still
  // shown.
  form->WindowType = 0;
  qt::FormView* v = qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* version = qobject_cast<QLabel*>(v->widgetOf(&form->lblverzia));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text(), QString("Verzia programu     :  3.7.12"));
  EXPECT_EQ(v->windowTitle(), QString("O aplikácii"));
  keepPicture(v);
  QTest::mouseClick(qobject_cast<QPushButton*>(v->widgetOf(&form->cmdkoniec)), Qt::LeftButton);
  EXPECT_TRUE(form->released());
}

TEST(QtDataBoundList, EachRowShowsThePictureItsIconFieldNames) {
  xb::RuntimeScope rt;
  qt::Application app(gArgc, gArgv);
  xb::setPresenter(std::make_shared<xb::TestPresenter>());
  xbtest::TempDir dir("uiqticons");
  xb::os::setDefaultFolder(dir.str());
  // Two small pictures: a red car and a blue train.
  for (auto [name, colour] : {std::pair{"auto.bmp", QColor(255, 0, 0)}, {"vlak.bmp", QColor(0, 0, 255)}}) {
    // A single flat colour in a format without alpha, saved uncompressed, lets the test compare
    // pixels exactly later on.
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(colour);
    ASSERT_TRUE(img.save(QString::fromStdString(dir / name), "BMP"));
  }
  xb::createTableWithRows(dir / "doprava.dbf", xb::parseFieldList("nazov C(20), obr C(20)"),
                          {{Value::character("Auto"), Value::character("auto.bmp")},
                           {Value::character("Vlak"), Value::character("vlak.bmp")}});
  auto form = std::make_shared<Form>();
  form->Caption = "Doprava";
  form->Width = 320, form->Height = 160;
  auto& lst = form->add<listcontrol>("lst");
  lst.Left = 8, lst.Top = 8, lst.Width = 300, lst.Height = 140;
  lst.cdaba = "doprava";
  lst.cpolia = "nazov";
  lst.chlavpolia = "Druh";
  lst.cpovtyp = "3";
  lst.lcicheck = false;
  // Both icon settings name the same field, so each row supplies its own file name for the
  // picture.
  lst.cpoleicon = "obr";
  lst.cpolemicon = "obr";
  qt::FormView* v = qt::openForm(form);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
  auto* tree = qobject_cast<QTreeWidget*>(v->widgetOf(&lst.Olelist));
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  for (auto [row, colour] : {std::pair{0, QColor(255, 0, 0)}, {1, QColor(0, 0, 255)}}) {
    SCOPED_TRACE(row);
    QIcon icon = tree->topLevelItem(row)->icon(0);
    ASSERT_FALSE(icon.isNull());
    // The middle pixel of the 16 by 16 picture is compared, away from the edges.
    EXPECT_EQ(icon.pixmap(16, 16).toImage().pixelColor(8, 8), colour);
  }
  keepPicture(v);
  // The pictures are on the screen, left of the texts.
  QImage shot = tree->viewport()->grab().toImage();
  // Searches the first 48 pixels of a row and is content with one matching pixel. A colour with
  // any red in it takes the red rule, and all others take the blue one, so it suits only the two
  // colours used here.
  auto onScreen = [&](int row, const QColor& c) {
    QRect r = tree->visualItemRect(tree->topLevelItem(row));
    // On a screen with a higher pixel ratio the grabbed picture is larger than the widget. At a
    // ratio of 2, the widget's x = 10 is read at pixel 20.
    double scale = double(shot.width()) / tree->viewport()->width();
    // The second limit keeps the scan inside the picture when the viewport is narrower than the 48
    // pixels.
    for (int x = r.left(); x < r.left() + 48 && x < tree->viewport()->width(); ++x)
      for (int y = r.top(); y <= r.bottom(); ++y)
        // The chosen row shows its picture a little tinted: the colour that rules.
        if (QColor p = shot.pixelColor(int(x * scale), int(y * scale));
            c.red() ? p.red() > 150 && p.green() < 90 && p.blue() < 110 : p.blue() > 150 && p.red() < 90 && p.green() < 90)
          return true;
    return false;
  };
  EXPECT_TRUE(onScreen(0, QColor(255, 0, 0)));
  EXPECT_TRUE(onScreen(1, QColor(0, 0, 255)));
  form->Release();
}

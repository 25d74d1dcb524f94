// The stock document form as a person works it in QVARO on a fresh demo
// installation (or a test installation made from it), offscreen: the demo
// user logs in, opens the issue form from the menu bar and enters lines
// through the grid's cells with the test driver on the Qt widgets (a click
// on a cell, typed text, Enter, "+", a double click), or by the barcode
// scanner on its serial line; posts with the posting button, and the posted
// movements are read from the firm's tables. Cases: a typed code and its
// quantity, a quantity retyped on the first of two lines, a recipe
// product's materials, a bottled beverage's bottles, a scanned code, a
// quantity in the second unit, and a posting split by warehouses. A
// picture of the form is kept after each step.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QMdiArea>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <map>
#include <fstream>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/qvaro/tests/qvaro_script.h"
#include "documents/sklprvyd.h"
#include "documents/tests/pty_pair.h"
#include "ui/model/controls.h"
#include "ui/model/grid.h"
#include "ui/model/registry.h"
#include "ui/qt/main_window.h"
#include "xbase/data/cursor.h"
#include "xbase/data/commands.h"
#include "xbase/dbf/table.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/value/runtime.h"
#include "xbase/os/serial.h"
#include "ui/model/keys.h"
#include "xbase/testing/firm_folder.h"
#include "xbase/testing/testing.h"
#include "xbase/text/numbers.h"
#include "xbase/ui/presenter.h"

namespace fs = std::filesystem;

namespace {

using qvarotest::activeView;
using qvarotest::Script;
using ui::testing::keepImage;

// A line of the form's document as the line cursor holds it.
struct Line {
  std::string sklcis, druh, mj, rez_text1, rez_text2, pripoj;
  double mnozstvo = 0, cena = 0, cenasdph = 0, mnozmj2 = 0;
  int por_c = 0;
};

std::vector<Line> linesOf(trav::sklprvyd& f) {
  ui::FormSession in(&f);
  std::vector<Line> out;
  xb::Cursor* c = xb::session().cursor("skv");
  if (!c) return out;
  const uint32_t at = c->eof() ? 0 : c->recno();
  auto t = [&](const char* n) { return c->hasField(n) ? xb::alltrim(c->get(n).str()) : std::string(); };
  auto d = [&](const char* n) { return c->hasField(n) ? c->get(n).toDouble() : 0.0; };
  std::vector<std::pair<int, Line>> all;
  for (uint32_t r = 1; r <= c->reccount(); ++r) {
    c->go(r);
    if (c->deleted()) continue;
    Line l{t("sklcis"), t("druh"), t("mer_jed"), t("rez_text1"), t("rez_text2"), t("pripoj"),
           d("mnozstvo"), d("cena"), d("cenasdph"), d("mnozmj2"), int(d("por_c"))};
    out.push_back(l);
  }
  if (at) c->go(at);
  return out;
}

// The movements of the firm's stock documents, in record order.
std::vector<xbtest::Stored> movements(const fs::path& program) {
  return xbtest::rowsOf((program / "DEMO" / "skl_poh.dbf").string());
}

// What the grid's table shows in a cell (1-based row, the column by caption).
std::string shown(ui::qt::FormView& v, trav::sklprvyd& f, int row, const std::string& caption) {
  auto* t = qobject_cast<QTableView*>(v.widgetOf(&f.Grid));
  if (!t) return "?";
  for (int c = 0; c < t->model()->columnCount(); ++c)
    if (t->model()->headerData(c, Qt::Horizontal).toString().trimmed().toStdString() == caption)
      return t->model()->index(row - 1, c).data().toString().trimmed().toStdString();
  return "?";
}

// How many rows the grid's table shows.
int shownRows(ui::qt::FormView& v, trav::sklprvyd& f) {
  auto* t = qobject_cast<QTableView*>(v.widgetOf(&f.Grid));
  return t ? t->model()->rowCount() : -1;
}

// One run of QVARO on a fresh demo installation: the user logs in and opens
// the issue form; `steps` then work it through `d`; the form is left
// without posting what stays in it, and the work is ended from the menu.
class IssueRun {
 public:
  xbtest::TempDir dir{"qvaro-doc"};
  fs::path program = dir.path() / "install";
  Script s;
  std::vector<std::string> unexpected;
  std::unique_ptr<ui::testing::Driver> desk, d;
  trav::sklprvyd* form = nullptr;
  ui::qt::FormView* view = nullptr;
  // The installation as the demo maker leaves it, changed by `adapt`.
  std::function<void(const fs::path&)> adapt;
  // Runs in the program, logged in, before the form is opened.
  std::function<void()> beforeOpen;

  void step(std::string name, Script::Step st) { body.push_back({std::move(name), std::move(st)}); }
  // A picture of the main window with the form.
  void picture(const std::string& part) {
    d->settle();
    if (auto* m = ui::qt::MainWindow::current()) keepImage(m->grab().toImage(), part);
  }
  std::vector<Line> lines() { return linesOf(*form); }

  void run(const char* bar = "Výdajka") {
    ASSERT_EQ(xbtest::run({TRAVKOM_DEMO_PATH, program.string()}), 0);
    if (adapt) adapt(program);
    s.answer = [&](const QString& text) {
      unexpected.push_back(text.toStdString());
      return QString("Nie");
    };
    s.steps.push_back({"the login form", qvarotest::login()});
    s.steps.push_back({"the main window", [&] {
                         auto* main = ui::qt::MainWindow::current();
                         if (!main || !main->isVisible()) return false;
                         desk = std::make_unique<ui::testing::Driver>(ui::qt::testing::qtProgramSurface());
                         return true;
                       }});
    s.steps.push_back({"open the form", [&, bar] {
                         if (beforeOpen) beforeOpen();
                         return desk->menu("Sklad", bar);
                       }});
    s.steps.push_back({"the form", [&] {
                         view = activeView("sklprvyd");
                         if (!view) return false;
                         form = dynamic_cast<trav::sklprvyd*>(ui::Form::active());
                         if (!form) return false;
                         d = std::make_unique<ui::testing::Driver>(*form, ui::qt::testing::qtSurface(*view));
                         picture("opened");
                         return true;
                       }});
    for (auto& b : body) s.steps.push_back(b);
    s.steps.push_back({"leave the form", [&] {
                         bool items = false;
                         for (const Line& l : lines()) items = items || !l.sklcis.empty();
                         if (items) d->answerNext(xb::mb::AnswerYes);
                         d->press("Cmdkoniec");
                         return true;
                       }});
    s.steps.push_back({"the form closed", [&] {
                         if (ui::Form::active() != nullptr) return false;
                         d.reset();
                         return true;
                       }});
    s.steps.push_back({"end the work", [&] {
                         desk->answerNext(xb::mb::AnswerYes);
                         return desk->menu("Program", "Koniec");
                       }});
    const int status = qvarotest::runQvaro(s, program, [&] {
      d.reset();
      desk.reset();
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(s.timedOut) << "stopped at " << s.where();
    EXPECT_EQ(s.where(), "done");
    for (const auto& m : unexpected) ADD_FAILURE() << "message shown: " << m;
  }

 private:
  std::vector<std::pair<std::string, Script::Step>> body;
};

// A card typed into "Skl. č." and its quantity, as a person enters a line.
void enterLine(ui::testing::Driver& d, int row, const std::string& card, const std::string& qty) {
  EXPECT_TRUE(d.clickCell("Grid", row, "Skl. č."));
  d.type(card);
  d.key("ENTER");
  d.type(qty);
  d.key("ENTER");
  d.settle();
}

TEST(QvaroIssue, ACodeTypedIntoItsCellFillsTheLineAndTheQuantityGivesTheTotal) {
  IssueRun r;
  r.step("the card's number and 3", [&] {
    enterLine(*r.d, 1, "000003", "3");
    auto l = r.lines();
    EXPECT_EQ(l.size(), 1u);
    if (l.empty()) return true;
    EXPECT_EQ(l[0].sklcis, "000003");
    EXPECT_EQ(l[0].druh, "Ventil gumový");
    EXPECT_EQ(l[0].mj, "ks");
    EXPECT_DOUBLE_EQ(l[0].cena, 1);
    EXPECT_DOUBLE_EQ(l[0].mnozstvo, 3);
    EXPECT_EQ(shown(*r.view, *r.form, 1, "Druh"), "Ventil gumový");
    EXPECT_EQ(shown(*r.view, *r.form, 1, "M.j."), "ks");
    EXPECT_EQ(xb::val(shown(*r.view, *r.form, 1, "Cena bez DPH")), 1);
    // the amount to pay: three at the card's price with its VAT
    EXPECT_NEAR(r.form->Display.n_zobraz, 3 * l[0].cenasdph, 0.005);
    EXPECT_NEAR(l[0].cenasdph, 1.2, 1e-9);
    r.picture("line");
    return true;
  });
  r.step("+ adds line 2", [&] {
    r.d->type("+");
    r.d->settle();
    EXPECT_EQ(r.lines().size(), 2u);
    EXPECT_EQ(shownRows(*r.view, *r.form), 2);
    EXPECT_TRUE(r.d->messages().empty()) << r.d->lastMessage();
    r.picture("plus");
    return true;
  });
  // The card form is the suite's own, outside this system: a stand-in
  // that shows what it was opened with.
  std::vector<std::string> card;
  r.step("a double click on line 1 opens its card", [&] {
    ui::registerForm("s_kartanew", [&](const std::vector<xb::Value>& a) {
      for (const auto& v : a) card.push_back(xb::alltrim(v.str()));
      auto f = std::make_shared<ui::Form>();
      f->Name = "s_kartanew";
      f->Caption = "Skladová karta " + (card.size() > 1 ? card[1] : std::string());
      auto& close = f->add<ui::CommandButton>("Cmdkoniec");
      close.Caption = "Koniec";
      close.onClick = [f = f.get()](ui::Control&) { f->Release(); };
      return f;
    });
    // the step ends inside the card form's modal loop; the next step sees it
    QTimer::singleShot(0, [&] { r.d->doubleClickCell("Grid", 1, "Skl. č."); });
    return true;
  });
  r.step("the card", [&] {
    ui::qt::FormView* v = activeView("s_kartanew");
    if (!v) return false;
    EXPECT_EQ(card, (std::vector<std::string>{"U", "000003"}));
    keepImage(v->grab().toImage(), "card");
    ui::testing::Driver cd(*ui::Form::active(), ui::qt::testing::qtSurface(*v));
    EXPECT_TRUE(cd.press("Cmdkoniec"));
    return true;
  });
  r.step("back in the document", [&] {
    if (ui::Form::active() != r.form) return false;
    EXPECT_EQ(r.lines().size(), 2u);
    EXPECT_FALSE(r.form->Grid.cellEditing()) << "the double click opened the card, not the cell";
    return true;
  });
  r.run();
}

// The posted issue's movements: the new rows of `skl_poh` since `before`.
std::vector<xbtest::Stored> posted(const fs::path& program, size_t before) {
  auto all = movements(program);
  return std::vector<xbtest::Stored>(all.begin() + std::min(before, all.size()), all.end());
}

TEST(QvaroIssue, AQuantityTypedIntoTheFirstOfTwoLinesStaysThereAndIsPosted) {
  IssueRun r;
  size_t before = 0;
  r.step("two lines of one", [&] {
    before = movements(r.program).size();
    // the demo's issues are numbered by hand
    EXPECT_TRUE(r.d->fill("Txtdoklad", "V260001"));
    enterLine(*r.d, 1, "000003", "1");
    r.d->type("+");
    enterLine(*r.d, 2, "000001", "1");
    auto l = r.lines();
    EXPECT_EQ(l.size(), 2u);
    r.picture("two-lines");
    return true;
  });
  r.step("7 into line 1", [&] {
    EXPECT_TRUE(r.d->typeCell("Grid", 1, "Množstvo", "7"));
    auto l = r.lines();
    EXPECT_EQ(l.size(), 2u);
    if (l.size() < 2) return true;
    EXPECT_DOUBLE_EQ(l[0].mnozstvo, 7);
    EXPECT_DOUBLE_EQ(l[1].mnozstvo, 1);
    EXPECT_EQ(xb::val(shown(*r.view, *r.form, 1, "Množstvo")), 7);
    EXPECT_EQ(xb::val(shown(*r.view, *r.form, 2, "Množstvo")), 1);
    r.picture("seven");
    return true;
  });
  r.step("post", [&] {
    EXPECT_TRUE(r.d->press("Cmdzarad"));
    r.d->settle();
    auto p = posted(r.program, before);
    EXPECT_EQ(p.size(), 2u);
    if (p.size() != 2) return true;
    EXPECT_EQ(p[0].s("skl_cislo"), "000003");
    EXPECT_DOUBLE_EQ(p[0].n("mnozstvo"), 7);
    EXPECT_EQ(p[1].s("skl_cislo"), "000001");
    EXPECT_DOUBLE_EQ(p[1].n("mnozstvo"), 1);
    EXPECT_EQ(p[0].s("pr_vyd"), "V");
    // the form starts the next document: the posted lines leave the screen
    EXPECT_EQ(r.lines().size(), 1u);
    EXPECT_EQ(shownRows(*r.view, *r.form), 1);
    EXPECT_EQ(shown(*r.view, *r.form, 1, "Skl. č."), "");
    EXPECT_FALSE(r.d->waits().empty());
    if (!r.d->waits().empty()) EXPECT_EQ(r.d->waits().back(), "Položky boli úspešne zapísané...");
    r.picture("posted");
    return true;
  });
  r.run();
}

TEST(QvaroIssue, AQuantityOfARecipeProductGivesItsMaterialsTimesTheRecipe) {
  IssueRun r;
  r.step("the product and 3", [&] {
    enterLine(*r.d, 1, "VYR1", "3");
    auto l = r.lines();
    EXPECT_EQ(l.size(), 2u);
    if (l.size() < 2) return true;
    EXPECT_EQ(l[0].sklcis, "VYR1");
    EXPECT_DOUBLE_EQ(l[0].mnozstvo, 3);
    EXPECT_EQ(l[1].sklcis, "MAT1");
    EXPECT_DOUBLE_EQ(l[1].mnozstvo, 6);  // two for each loaf
    EXPECT_EQ(l[1].rez_text1, "VYR1");
    EXPECT_EQ(shown(*r.view, *r.form, 2, "Skl. č."), "MAT1");
    EXPECT_EQ(xb::val(shown(*r.view, *r.form, 2, "Množstvo")), 6);
    r.picture("materials");
    return true;
  });
  r.step("the product's quantity again", [&] {
    EXPECT_TRUE(r.d->typeCell("Grid", 1, "Množstvo", "5"));
    auto l = r.lines();
    EXPECT_EQ(l.size(), 2u) << "the materials are replaced, not added";
    if (l.size() == 2) EXPECT_DOUBLE_EQ(l[1].mnozstvo, 10);
    r.picture("again");
    return true;
  });
  r.run();
}

TEST(QvaroIssue, ABottledItemBringsItsBottlesOnceWhateverTheQuantityIsRetyped) {
  IssueRun r;
  r.step("23 bottles", [&] {
    enterLine(*r.d, 1, "PIVO1", "23");
    auto l = r.lines();
    // What the one-line packaging gives for this line: its bottles, as many
    // as the line's quantity, on the line after it; the crate comes only
    // with the whole document's packaging.
    EXPECT_EQ(l.size(), 2u);
    if (l.size() != 2) return true;
    EXPECT_EQ(l[0].sklcis, "PIVO1");
    EXPECT_DOUBLE_EQ(l[0].mnozstvo, 23);
    EXPECT_EQ(l[0].pripoj, "") << "its packaging is added";
    EXPECT_EQ(l[1].sklcis, "FL05");
    EXPECT_EQ(l[1].druh, "Fľaša 0,5 l zálohovaná");
    EXPECT_DOUBLE_EQ(l[1].mnozstvo, 23);
    EXPECT_DOUBLE_EQ(l[1].cena, 0.15);
    EXPECT_EQ(l[1].por_c, 2);
    EXPECT_EQ(shownRows(*r.view, *r.form), 2);
    EXPECT_EQ(shown(*r.view, *r.form, 2, "Skl. č."), "FL05");
    r.picture("bottles");
    return true;
  });
  r.step("23 again", [&] {
    EXPECT_TRUE(r.d->typeCell("Grid", 1, "Množstvo", "23"));
    auto l = r.lines();
    EXPECT_EQ(l.size(), 2u) << "no second set of bottles";
    EXPECT_EQ(shownRows(*r.view, *r.form), 2);
    r.picture("again");
    return true;
  });
  r.run();
}

// The installation's settings file with more lines.
void addSettings(const fs::path& program, const std::string& lines) {
  std::ofstream(program / "qvaroini.ini", std::ios::binary | std::ios::app) << lines;
}

TEST(QvaroIssue, AScannedCodeFillsALineAndTheQuantityCellTakesWhatIsTypedNext) {
  // The scanner's serial line: a pseudo terminal pair, the form reads one end.
  xbtest::TempDir ports{"qvaro-scan"};
  trav::doctest::PtyPair pty((ports.path() / "scanner").string(), (ports.path() / "device").string());
  ASSERT_TRUE(pty.ready());
  IssueRun r;
  r.adapt = [&](const fs::path& program) { addSettings(program, "e_scan = .T.\r\ne_scport = '" + pty.a + "'\r\n"); };
  xb::os::SerialPort device;
  auto scan = [&](const std::string& code) { EXPECT_TRUE(device.write(code + "\r")); };
  auto scanned = [&](size_t n) {
    auto l = r.lines();
    return l.size() == n && !l.back().sklcis.empty();
  };
  r.step("the scanner reads an EAN", [&] {
    EXPECT_TRUE(device.open(pty.b));
    scan("8590000000031");
    return true;
  });
  r.step("its line", [&] {
    if (!scanned(1)) return false;
    r.d->settle();
    auto l = r.lines();
    EXPECT_EQ(l[0].sklcis, "000003");
    EXPECT_EQ(l[0].druh, "Ventil gumový");
    // the quantity cell of the scanned line holds the focus, the Down key sent after it is used up
    EXPECT_TRUE(r.d->focused("Grid"));
    EXPECT_EQ(r.form->Grid.ActiveColumn(), r.form->gridColumn("Colmnozstvo"));
    EXPECT_EQ(r.form->Grid.ActiveRow(), 1);
    EXPECT_FALSE(ui::keyboard().pending());
    r.picture("first");
    // what is typed next is the line's quantity
    r.d->type("4");
    r.d->key("ENTER");
    r.d->settle();
    EXPECT_DOUBLE_EQ(r.lines()[0].mnozstvo, 4);
    scan("8590000000017");
    return true;
  });
  r.step("the second scan's line", [&] {
    if (!scanned(2)) return false;
    r.d->settle();
    auto l = r.lines();
    EXPECT_EQ(l[1].sklcis, "000001");
    EXPECT_EQ(r.form->Grid.ActiveColumn(), r.form->gridColumn("Colmnozstvo"));
    EXPECT_EQ(r.form->Grid.ActiveRow(), 2);
    r.d->type("2");
    r.d->key("ENTER");
    r.d->settle();
    l = r.lines();
    EXPECT_DOUBLE_EQ(l[0].mnozstvo, 4);
    EXPECT_DOUBLE_EQ(l[1].mnozstvo, 2);
    EXPECT_EQ(shownRows(*r.view, *r.form), 2);
    r.picture("second");
    return true;
  });
  r.run();
}

// A test installation whose stock cards have a second unit: the demo's
// card table gets the column of the unit's name (the demo has the
// coefficient), the valve is also sold in boxes of ten, and the issue
// form shows the second unit's quantity.
void secondUnit(const fs::path& program) {
  xb::RuntimeScope rt;
  const std::string firm = (program / "DEMO").string();
  {
    auto& db = xb::dbc::databases().open(firm + "/sklad.dbc", true);
    db.alterTable("druh_skl", {{xb::dbc::AlterSpec::Add, xb::dbc::fieldSpec("mer_jed2", 'C', 3), {}}});
    xb::dbc::databases().closeAll();
  }
  auto& s = xb::session();
  xb::UseOptions o;
  o.table = firm + "/druh_skl.dbf";
  o.newArea = true;
  o.alias = "karty";
  xb::Cursor& c = s.use(o);
  for (c.goTop(); !c.eof(); c.skip())
    if (xb::alltrim(c.get("skl_cislo").str()) == "000003")
      c.replace({{"mer_jed2", xb::Value::character("bal")}, {"koefmj2", xb::Value::number(0.1, 10, 4)}});
  s.closeAlias("karty");
  addSettings(program, "s_vpolia = 'SDJMCHQ'\r\n");
}

TEST(QvaroIssue, AQuantityInTheSecondUnitIsPostedInTheBaseUnit) {
  IssueRun r;
  r.adapt = secondUnit;
  size_t before = 0;
  r.step("the valve in boxes", [&] {
    before = movements(r.program).size();
    EXPECT_TRUE(r.d->fill("Txtdoklad", "V260002"));
    EXPECT_TRUE(r.d->clickCell("Grid", 1, "Skl. č."));
    r.d->type("000003");
    r.d->key("ENTER");
    // two boxes of ten
    EXPECT_TRUE(r.d->typeCell("Grid", 1, "Množstvo (2. mj)", "2"));
    r.d->settle();
    auto l = r.lines();
    EXPECT_EQ(l.size(), 1u);
    if (l.empty()) return true;
    EXPECT_DOUBLE_EQ(l[0].mnozmj2, 2);
    EXPECT_DOUBLE_EQ(l[0].mnozstvo, 20);
    EXPECT_EQ(xb::val(shown(*r.view, *r.form, 1, "Množstvo")), 20);
    EXPECT_NEAR(r.form->Display.n_zobraz, 20 * l[0].cenasdph, 0.005);
    r.picture("boxes");
    return true;
  });
  r.step("post", [&] {
    EXPECT_TRUE(r.d->press("Cmdzarad"));
    r.d->settle();
    auto p = posted(r.program, before);
    EXPECT_EQ(p.size(), 1u);
    if (p.size() != 1) return true;
    EXPECT_EQ(p[0].s("skl_cislo"), "000003");
    EXPECT_DOUBLE_EQ(p[0].n("mnozstvo"), 20);
    r.picture("posted");
    return true;
  });
  r.run();
}

// The suite's issue program whose lines may come from several warehouses:
// a form built on the document form that says so after the form's start.
class IssueFromWarehouses : public trav::sklprvyd {
 public:
  bool Init() override {
    const bool ok = trav::sklprvyd::Init();
    lvydajviacskl = true;
    Skl->lvydajzviacskladov = true;
    return ok;
  }
};

// A test installation whose stock groups name the warehouse their goods are
// issued from: the valve's group 001, the rims' 002, the tyres' none.
void groupWarehouses(const fs::path& program) {
  using xb::dbf::field;
  using xb::Value;
  auto t = [](const char* v) { return Value::character(v); };
  xb::createTableWithRows((program / "DEMO" / "skl_skup.dbf").string(),
                          {field("skupina", 'C', 5), field("text", 'C', 30), field("key", 'C', 10),
                           field("parent", 'C', 10), field("plantrzby", 'L'), field("obrskup", 'C', 2),
                           field("sklad", 'C', 3)},
                          {{t("01"), t("Tovar"), t("01_"), t("0_"), Value::logical(true), t(""), t("001")},
                           {t("02"), t("Výrobky"), t("02_"), t("0_"), Value::logical(true), t(""), t("")},
                           {t("03"), t("Disky"), t("03_"), t("0_"), Value::logical(true), t(""), t("002")},
                           {t("04"), t("Pneumatiky"), t("04_"), t("0_"), Value::logical(true), t(""), t("")}});
  xb::RuntimeScope rt;
  auto& s = xb::session();
  xb::UseOptions o;
  o.table = (program / "DEMO" / "druh_skl.dbf").string();
  o.newArea = true;
  o.alias = "karty";
  xb::Cursor& c = s.use(o);
  for (c.goTop(); !c.eof(); c.skip()) {
    const std::string no = xb::alltrim(c.get("skl_cislo").str());
    if (no == "000002") c.replace("skupina", Value::character("03"));
    if (no == "000001") c.replace("skupina", Value::character("04"));
  }
  s.closeAlias("karty");
}

TEST(QvaroIssue, ASplitPostingPostsEveryLineAndOnlyThenSaysSo) {
  IssueRun r;
  r.adapt = groupWarehouses;
  r.beforeOpen = [] {
    ui::registerForm("sklprvyd", [](const std::vector<xb::Value>&) -> std::shared_ptr<ui::Form> {
      auto f = std::make_shared<IssueFromWarehouses>();
      f->prvyd = "V";
      f->csekciaini = "vydaj";
      return f;
    });
  };
  size_t before = 0;
  r.step("lines of 001, 002 and one without a warehouse", [&] {
    before = movements(r.program).size();
    EXPECT_TRUE(r.d->fill("Txtdoklad", "V260003"));
    enterLine(*r.d, 1, "000003", "5");
    r.d->type("+");
    enterLine(*r.d, 2, "000002", "1");
    r.d->type("+");
    enterLine(*r.d, 3, "000001", "2");
    auto l = r.lines();
    EXPECT_EQ(l.size(), 3u);
    EXPECT_TRUE(r.d->waits().empty() || r.d->waits().back() != "Položky boli úspešne zapísané...");
    r.picture("lines");
    return true;
  });
  r.step("post", [&] {
    EXPECT_TRUE(r.d->press("Cmdzarad"));
    r.d->settle();
    std::map<std::string, std::pair<std::string, double>> moved;  // card: warehouse, quantity
    for (const auto& m : posted(r.program, before)) moved[m.s("skl_cislo")] = {m.s("sklad"), m.n("mnozstvo")};
    using W = std::pair<std::string, double>;
    EXPECT_EQ(moved.size(), 3u);
    EXPECT_EQ(moved["000003"], W("001", 5));
    EXPECT_EQ(moved["000002"], W("002", 1));
    EXPECT_EQ(moved["000001"], W("001", 2)) << "the line without a warehouse goes with the document's";
    std::vector<std::string> docs;
    for (const auto& d : xbtest::rowsOf((r.program / "DEMO" / "skl_dokl.dbf").string()))
      docs.push_back(d.s("dod_list") + " " + d.s("sklad"));
    EXPECT_EQ(docs, (std::vector<std::string>{"V260003a 001", "V260003b 002"}));
    EXPECT_FALSE(r.d->waits().empty());
    if (!r.d->waits().empty()) EXPECT_EQ(r.d->waits().back(), "Položky boli úspešne zapísané...");
    EXPECT_TRUE(r.d->messages().empty()) << r.d->lastMessage();
    // a fresh document of the same warehouse
    auto l = r.lines();
    EXPECT_EQ(l.size(), 1u);
    if (!l.empty()) EXPECT_EQ(l[0].sklcis, "");
    EXPECT_EQ(shownRows(*r.view, *r.form), 1);
    EXPECT_EQ(xb::alltrim(r.form->fa->sklad), "001");
    r.picture("posted");
    return true;
  });
  r.run();
}

}  // namespace

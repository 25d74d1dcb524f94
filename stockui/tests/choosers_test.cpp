// The filter conditions over tables on disk: the list condition of stock
// groups counting its ticked rows and writing INLIST with each code quoted
// by a delimiter it does not hold, and the movement-kind condition, whose
// row goes when it is unticked.
#include <gtest/gtest.h>

#include "sqldata/tests/sqldata_test_util.h"
#include "stockui/choosers.h"
#include "stockui/display.h"
#include "stockui/gridcells.h"
#include "stockui/listforms.h"
#include "ui/model/filter.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/testing/firm_folder.h"
#include "xbase/text/strings.h"

namespace {

using namespace trav;
using xb::Value;

// A firm folder with the stock classes registered; each test fills the tables it needs.
struct Folder : xbtest::FirmFolder {
  Folder() : FirmFolder("choosers") {
    start();
    registerStockUi();
  }
  // Writes the stock groups as (code, ticked) pairs and opens them as `skl_skup`. It can be called
  // again within a test, so the open tables are closed before the file is written anew.
  void groups(const std::vector<std::pair<std::string, bool>>& rows) {
    xb::session().closeTables();
    std::vector<std::vector<Value>> r;
    for (const auto& [code, on] : rows) r.push_back({Value::character(code), Value::character("Skupina " + code), Value::logical(on)});
    xb::createTableWithRows(dir.str("skl_skup.dbf"),
                            {xb::dbf::field("skupina", 'C', 5), xb::dbf::field("text", 'C', 30),
                             xb::dbf::field("citlac", 'L', 1)},
                            r);
    xb::session().use({.table = dir.str("skl_skup.dbf"), .newArea = true, .alias = "skl_skup"});
    // The conditions under test are written to `pompodm`, which row() reads, so it has to exist
    // before a chooser is used.
    ui::createPompodm();
  }
};

struct Row {
  bool found = false, pouzit = false;
  std::string pole, fox, slk, hodnota;
};
// Looks a condition up by its trimmed code. Deleted rows are passed over, so a removed condition
// comes back with `found` false and the other members at their defaults. The search moves the
// record pointer of `pompodm`.
Row row(const std::string& kod) {
  Row r;
  xb::Cursor& t = xb::session().need("pompodm");
  for (uint32_t i = 1; i <= t.reccount(); ++i) {
    t.go(i);
    if (t.deleted() || xb::alltrim(t.get("kod").str()) != kod) continue;
    r.found = true;
    r.pouzit = t.get("pouzit").asBool();
    r.pole = xb::alltrim(t.get("pole").str());
    r.fox = xb::alltrim(t.get("podm_fox").str());
    r.slk = xb::alltrim(t.get("podm_slk").str());
    r.hodnota = xb::alltrim(t.get("hodnota").str());
  }
  return r;
}

TEST(StockConditions, TheGroupListCountsItsTicksAndQuotesEachCode) {
  Folder f;
  f.groups({{"A", true}, {"B", true}, {"C", false}, {"D", false}, {"E", false}, {"F", false}});
  // The chooser closes as it opened: the ticks stand as the table has them.
  ui::setModalLoop([](ui::Form& form) { form.Release(); });
  // The modal loop is global and would outlive this test. A destructor clears it even when a
  // failed ASSERT leaves the function early.
  struct Reset {
    ~Reset() { ui::setModalLoop({}); }
  } reset;
  vyb_zozskup v;
  v.Name = "Vybskup";
  // The order matters: the tick puts the condition in force, upravzoznam opens the chooser and
  // rebuilds the list, and vytvorvyraz then writes the row. Two of the six groups are ticked,
  // hence "(2/6)".
  v.zaskrtni(true);
  v.upravzoznam();
  EXPECT_EQ(v.Chkciaktivny.Caption, "Vybrané skupiny (2/6)");
  EXPECT_EQ(v.txtprij.Value.str(), "(2/6)");
  EXPECT_TRUE(v.vytvorvyraz());
  Row r = row("svk");
  ASSERT_TRUE(r.found);
  EXPECT_TRUE(r.pouzit);
  EXPECT_EQ(r.fox, "INLIST(skupina,'A','B')");
  EXPECT_EQ(r.slk, "Vybrané skupiny (2/6)");
  EXPECT_EQ(v.cskupskup, "'A','B'");
  // Unticked: the row stays, out of force.
  v.zaskrtni(false);
  EXPECT_FALSE(v.vytvorvyraz());
  r = row("svk");
  EXPECT_TRUE(r.found);
  EXPECT_FALSE(r.pouzit);

  // The code itself contains a single quote, so the expected expression encloses it in double
  // quotes instead.
  f.groups({{"D'1", true}, {"E", false}});
  vyb_zozskup q;
  q.zaskrtni(true);
  q.upravzoznam();
  EXPECT_TRUE(q.vytvorvyraz());
  EXPECT_EQ(row("svk").fox, "INLIST(skupina,\"D'1\")");
  // A code holding every delimiter writes no condition and says so.
  f.groups({{"X'\"[", true}});
  vyb_zozskup bad;
  bad.zaskrtni(true);
  bad.upravzoznam();
  EXPECT_FALSE(bad.vytvorvyraz());
  EXPECT_FALSE(row("svk").found);
  ASSERT_FALSE(f.boxes().empty());
  EXPECT_NE(f.boxes().back().text.find("podmienka sa nezapíše"), std::string::npos);
}

// Unlike the group list, whose row stays with `pouzit` false, this condition loses its row
// altogether when unticked.
TEST(StockConditions, TheMovementKindConditionIsRemovedWhenUnticked) {
  Folder f;
  f.groups({});
  // A single movement kind is enough: once the list is filled from `skl_kfg`, its code "02" is
  // expected as the chosen value.
  xb::createTableWithRows(f.dir.str("skl_kfg.dbf"),
                          {xb::dbf::field("c_poh", 'C', 2), xb::dbf::field("pr_vyd", 'C', 1),
                           xb::dbf::field("pohyb", 'C', 30), xb::dbf::field("pouz", 'L', 1),
                           xb::dbf::field("predaj", 'L', 1)},
                          {{Value::character("02"), Value::character("V"), Value::character("Hotovosť"),
                            Value::logical(true), Value::logical(true)}});
  xb::session().use({.table = f.dir.str("skl_kfg.dbf"), .newArea = true, .alias = "skl_kfg"});
  // The first argument is the vertical position, checked below as `Top`.
  vyb_druhobr d(40, "Vybdruh");
  d.kod = "sdo";
  d.Vobratu.naplnlist();
  EXPECT_EQ(d.Vobratu.Value.str(), "02");
  d.zaskrtni(true);
  EXPECT_TRUE(d.vytvorvyraz());
  Row r = row("sdo");
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.pole, "DRUH_POH");
  EXPECT_EQ(r.fox, "DRUH_POH='02'");
  EXPECT_EQ(r.slk, "Druh obratu  02");
  EXPECT_EQ(r.hodnota, "02");
  EXPECT_EQ(d.Top, 40);
  EXPECT_EQ(d.Left, 12);
  d.zaskrtni(false);
  EXPECT_FALSE(d.vytvorvyraz());
  EXPECT_FALSE(row("sdo").found);
}

}  // namespace

namespace {

TEST(StockCells, TheMarginOverThePurchasePrice) {
  struct Case {
    double nakup, predaj, marza;
  };
  // The margin is the gain relative to the purchase price in percent: (12 - 10) / 10 gives 20 and
  // (6 - 8) / 8 gives -25. A purchase price of 0 has no such ratio and is expected to give 0.
  for (const Case& c : {Case{10, 12, 20}, Case{8, 6, -25}, Case{0, 5, 0}})
    EXPECT_DOUBLE_EQ(trav::emarza(c.nakup, c.predaj, true), c.marza) << c.nakup << " " << c.predaj;
}

}  // namespace

namespace {

// Group A is ticked in the table and C in the chooser, so two of three count and B stays out of
// the expression.
TEST(StockConditions, TheGroupChooserTicksRowsOfTheTable) {
  Folder f;
  f.groups({{"A", true}, {"B", false}, {"C", false}});
  std::vector<std::string> seen;
  // Plays the user while the chooser is open: it notes the captions, ticks a row and confirms. The
  // cast to a reference throws if a form of another class is shown.
  ui::setModalLoop([&](ui::Form& form) {
    auto& list = dynamic_cast<zoznamvyb&>(form);
    seen.push_back(list.Caption);
    // Columns are numbered from 1. Their headers follow the form's caption in `seen`, so the later
    // comparison checks the order of the columns too.
    for (int c = 1; c <= list.Grid.ColumnCount(); ++c) seen.push_back(list.Grid.column(c)->header().Caption);
    EXPECT_TRUE(list.Grid.toggleCell(3, 1));  // C ticked
    list.Cmdok.Click();
  });
  vyb_zozskup v;
  v.zaskrtni(true);
  v.upravzoznam();
  ui::setModalLoop({});
  EXPECT_EQ(seen, (std::vector<std::string>{"Zaškrtnite vybrané skupiny", "O.", "Kód", "Názov"}));
  EXPECT_EQ(v.Chkciaktivny.Caption, "Vybrané skupiny (2/3)");
  EXPECT_EQ(v.cvyrazfox, "INLIST(skupina,'A','C')");
}

}  // namespace

namespace {

TEST(StockConditions, TheRoomChooserTakesAShortInputAsAnAccountGroupWhenAllowed) {
  Folder f;
  xb::session().closeTables();
  xb::createTableWithRows(f.dir.str("s_location.dbf"),
                          {xb::dbf::field("location", 'C', 10), xb::dbf::field("note", 'C', 40)},
                          {{Value::character("R101"), Value::character("Sklad na poschodí")}});
  // The chart of accounts holds one row of kind "A", the value expected in `ctypuctu` once a room
  // is found.
  auto& osnova = xb::session().createCursor("osnova", {xb::dbf::field("druh", 'C', 1)});
  xb::Row o;
  o.set("druh", Value::character("A"));
  osnova.appendRow(o);
  struct Case {
    bool groups;
    const char* typed;
    const char* popis;
    bool waited;
  };
  // A known room gives its note whether or not groups are allowed. "31" is no room, so with groups
  // allowed it is described as an account group; an empty input brings the message that an account
  // is required.
  for (const Case& c : {Case{false, "R101", "Sklad na poschodí", false}, Case{true, "R101", "Sklad na poschodí", false},
                        Case{true, "31", "Účtovná skupina '31'", false}, Case{true, "", "", true}}) {
    // Messages of the previous case must not count for this one.
    f.shown->shown.clear();
    vyb_location v;
    v.lpovolskupiny = c.groups;
    v.txtprij.setValue(Value::character(c.typed));
    v.validhodn(false);
    EXPECT_EQ(xb::alltrim(v.txtpopis.Value.str()), c.popis) << c.typed;
    bool waited = false;
    // `waited` takes over the message's `nowait` flag, so the message passes only if it was shown
    // without stopping the user.
    for (const auto& s : f.shown->shown)
      if (s.kind == "WAIT" && s.text == "Účet musí byť zadaný...") waited = s.nowait;
    EXPECT_EQ(waited, c.waited) << c.typed;
    // The account kind comes with a looked-up room.
    EXPECT_EQ(v.ctypuctu, std::string(c.typed) == "R101" ? "A" : "") << c.typed;
  }
}

TEST(StockConditions, TheShopGroupChooserShowsThePathOfTheGroupsNamesFromTheServer) {
  sqltest::SqlEnvPg env;
  env.connectFirm();
  // The group codes are nested prefixes: "1" contains "12", which contains "123". The path is made
  // of the names of these levels.
  env.run("CREATE TABLE skl_skup (skupina varchar(10), text varchar(40), text_en varchar(40))");
  env.run("INSERT INTO skl_skup VALUES ('1', 'Potraviny', 'Food'), ('12', 'Mliečne', 'Dairy'), ('123', 'Syry', 'Cheese')");
  struct Case {
    const char* typed;
    double step;
    const char* jazyk;
    const char* path;
  };
  // With step 1 the code "1234" yields the names of "1", "12" and "123", as "1234" itself has no
  // row. Step 2 takes the lengths 1 and 3 and so leaves out "12". Neither "9" nor "92" exists, so
  // the description typed beforehand remains.
  for (const Case& c : {Case{"1234", 1, "", "Potraviny -> Mliečne -> Syry"}, Case{"123", 1, "EN", "Food -> Dairy -> Cheese"},
                        Case{"123", 2, "", "Potraviny -> Syry"}, Case{"92", 1, "", "bez cesty"}}) {
    // The language variable selects the column of names: "EN" reads `text_en`, an empty value
    // `text`.
    xb::vars().declarePublic("e_jazyk").value = Value::character(c.jazyk);
    vyb_eshskup v;
    v.lfulltext = true;
    v.nstepfull = c.step;
    v.txtpopis.setValue(Value::character("bez cesty"));
    v.txtprij.setValue(Value::character(c.typed));
    // Clears the record of sent statements, so the check below sees only those of this case.
    env.server->clearSent();
    v.validhod_dopln();
    EXPECT_EQ(xb::alltrim(v.txtpopis.Value.str()), c.path) << c.typed;
    if (std::string(c.path) != "bez cesty") EXPECT_EQ(v.Lbltextfull.Caption, c.path) << c.typed;
    for (const auto& s : env.sentWith("from skl_skup")) EXPECT_EQ(s.sql.find(c.typed), std::string::npos) << "prefixes go as parameters";
  }
  // The layout of the path mode.
  vyb_eshskup v;
  // In path mode the code and description boxes give way to the one label with the whole path.
  v.lfulltext = true;
  v.graphicchange();
  EXPECT_FALSE(v.txtprij.Visible);
  EXPECT_FALSE(v.txtpopis.Visible);
  EXPECT_TRUE(v.Lbltextfull.Visible);
  EXPECT_EQ(v.BackColor, ui::rgb(192, 192, 192));
  EXPECT_EQ(v.Lblpopis.Left, 0);
  // A firm kept in tables gets no path.
  env.app->lsql = false;
  vyb_eshskup d;
  d.lfulltext = true;
  d.txtpopis.setValue(Value::character("Skupina 1"));
  d.txtprij.setValue(Value::character("12"));
  // The server has names for "1" and "12", yet the description must stay, because with `lsql` off
  // the path is not looked up.
  d.validhod_dopln();
  EXPECT_EQ(xb::alltrim(d.txtpopis.Value.str()), "Skupina 1");
}

}  // namespace

// The data-bound tree over a real code-list table: levels, rows left out,
// clicks and ticks, the node menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>

#include "ui/model/form.h"
#include "ui/model/tree.h"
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

Value C(const std::string& s) { return Value::character(s); }

class TreeHost : public Form {
 public:
  TreeHost() : tree(add<treeviewcontrol>("tree")) { DataSession = 2; }
  treeviewcontrol& tree;
};

struct Tree : ::testing::Test {
  xb::RuntimeScope rt;
  xbtest::TempDir dir{"uitree"};
  void SetUp() override {
    xb::setPresenter(std::make_shared<xb::TestPresenter>());
    xb::os::setDefaultFolder(dir.str());
  }
  void table(const std::vector<std::array<const char*, 3>>& rows) {
    std::vector<std::vector<Value>> r;
    for (auto& k : rows) r.push_back({C(k[0]), C(k[1]), C(k[2]), C(k[0]), Value::logical(false)});
    xb::createTableWithRows(dir / "skupiny.dbf",
                            xb::parseFieldList("key C(12), parent C(12), text C(30), skupina C(12), vyber L"), r);
  }
  std::shared_ptr<TreeHost> open() {
    auto f = std::make_shared<TreeHost>();
    f->tree.cdaba = "skupiny.dbf";
    f->tree.cpoletag = "skupina";
    f->tree.cpoleimage = "";
    return f;
  }
};

}  // namespace

TEST_F(Tree, CodesAndParentsGiveLevelsWithRootLines) {
  table({{"ABC_", "AB_", "tretia"}, {"A_", "0_", "prvá"}, {"X_", "Q_", "bez rodiča"}, {"AB_", "A_", "druhá"},
         {"B_", "0_", "vedľa"}});
  auto f = open();
  ASSERT_TRUE(f->Show());
  TreeItems& t = f->tree.Oletree;
  ASSERT_EQ(t.nodes.size(), 4u);  // the row with a missing parent is left out
  std::vector<std::pair<std::string, int>> got;
  for (int i = 1; i <= int(t.nodes.size()); ++i) got.emplace_back(t.nodes[size_t(i - 1)].key, t.depth(i));
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"A_", 0}, {"AB_", 1}, {"ABC_", 2}, {"B_", 0}}));
  EXPECT_TRUE(t.rootLines);
  EXPECT_EQ(t.nodes[2].text, "tretia");
  EXPECT_EQ(t.nodes[2].tag.str(), "ABC_");

  // Only top-level rows: a flat list without root lines.
  f->Release();
  table({{"A_", "0_", "a"}, {"B_", "0_", "b"}});
  auto flat = open();
  ASSERT_TRUE(flat->Show());
  EXPECT_EQ(flat->tree.Oletree.nodes.size(), 2u);
  EXPECT_FALSE(flat->tree.Oletree.rootLines);
}

TEST_F(Tree, NumericCodesComeParentFirst) {
  table({{"011_", "01_", "vnuk"}, {"01_", "0_", "syn"}, {"0111_", "011_", "pravnuk"}, {"02_", "0_", "dcéra"}});
  auto f = open();
  f->tree.cpolekey = "key";
  ASSERT_TRUE(f->Show());
  std::vector<std::string> keys;
  for (auto& n : f->tree.Oletree.nodes) keys.push_back(n.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"01_", "011_", "0111_", "02_"}));
}

TEST_F(Tree, ClicksSetTheValueOnceAndTicksWriteTheCheckField) {
  table({{"A_", "0_", "prvá"}, {"AB_", "A_", "druhá"}, {"B_", "0_", "vedľa"}});
  auto f = open();
  f->tree.cpolecheck = "vyber";
  int changes = 0;
  f->tree.onZmenahodnoty = [&](treeviewcontrol&) { ++changes; };
  ASSERT_TRUE(f->Show());
  TreeItems& t = f->tree.Oletree;
  EXPECT_TRUE(t.Checkboxes);
  xb::Cursor& c = f->session().need("skupiny");
  int ab = t.indexOf("AB_");
  ASSERT_GT(ab, 0);
  t.click(ab, 1);
  t.click(ab, 1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(xb::alltrim(f->tree.vhodnota.str()), "AB_");
  EXPECT_EQ(xb::alltrim(c.get("key").str()), "AB_");
  EXPECT_EQ(t.selected, ab);

  int b = t.indexOf("B_");
  t.check(b, true);
  EXPECT_EQ(xb::alltrim(c.get("key").str()), "B_");
  EXPECT_TRUE(c.get("vyber").asBool());
  EXPECT_TRUE(t.nodes[size_t(b - 1)].checked);

  // The node menu: "Otvoriť" with only ticked nodes expands those.
  f->tree.lenozn = true;
  f->tree.lciedit = true;
  std::vector<std::string> prompts;
  std::vector<bool> enabled;
  menus().setChooser([&](Popup& p) {
    for (auto& m : p.bars) prompts.push_back(m.prompt), enabled.push_back(m.enabled);
    return 1;
  });
  t.click(1, 2);
  menus().setChooser({});
  EXPECT_EQ(prompts, (std::vector<std::string>{"Otvoriť", "\\-", "Pridať záznam", "Upraviť záznam", "Zrušiť záznam"}));
  EXPECT_EQ(enabled, (std::vector<bool>{true, true, false, true, false}));
  for (auto& n : t.nodes) EXPECT_EQ(n.expanded, n.key == "B_") << n.key;
  EXPECT_EQ(changes, 1);  // the right button changes nothing
}

TEST_F(Tree, AnEmptyTableGivesAnEmptyTree) {
  table({});
  auto f = open();
  ASSERT_TRUE(f->Show());
  EXPECT_TRUE(f->tree.Oletree.nodes.empty());
  EXPECT_EQ(f->tree.Oletree.selected, 0);
  treeviewcontrol none;
  EXPECT_FALSE(none.naplnobsah());
}

TEST_F(Tree, TheBuildGrowsInStepWithItsRows) {
  // Ten top-level codes, each with children, grandchildren and so on, and
  // one row in fifty without its parent: n rows, about n nodes.
  // The thread's own processor time: other programs on the machine do not count.
  auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  };
  auto table = [&](int n) {
    std::vector<std::vector<Value>> r;
    for (int i = 0; i < n; ++i) {
      std::string key = "K" + std::to_string(i) + "_";
      std::string parent = i < 10 ? "0_" : i % 50 == 0 ? "CHYBA_" : "K" + std::to_string((i - 1) / 3) + "_";
      r.push_back({C(key), C(parent), C("uzol " + std::to_string(i)), C(key), Value::logical(false)});
    }
    std::string name = "strom" + std::to_string(n);
    xb::createTableWithRows(dir / (name + ".dbf"),
                            xb::parseFieldList("key C(12), parent C(12), text C(30), skupina C(12), vyber L"), r);
    auto f = open();
    f->tree.cdaba = name + ".dbf";
    EXPECT_TRUE(f->Show());
    return f;
  };
  auto small = table(2000), large = table(8000);
  // The least of several builds of each, taken in turns.
  double tSmall = 1e9, tLarge = 1e9;
  for (int run = 0; run < 5; ++run)
    for (auto [f, best] : {std::pair{small.get(), &tSmall}, {large.get(), &tLarge}}) {
      double t0 = cpu();
      f->tree.naplnobsah();
      *best = std::min(*best, cpu() - t0);
    }
  for (auto* f : {small.get(), large.get()}) {
    // Every child is placed under its own parent.
    for (const TreeNode& node : f->tree.Oletree.nodes)
      if (node.parentIndex >= 0) EXPECT_EQ(f->tree.Oletree.nodes[size_t(node.parentIndex)].key, node.parent);
  }
  EXPECT_EQ(small->tree.Oletree.nodes.size(), 1859u);  // the rows whose parents are all there
  EXPECT_EQ(large->tree.Oletree.nodes.size(), 7315u);
  // Four times the rows, at most a tenth more than four times the time: the
  // build grows in step with its rows (searching the nodes for each row took
  // ten times and more).
  EXPECT_LT(tLarge, 4.4 * tSmall) << "2,000 rows " << tSmall << " s, 8,000 rows " << tLarge << " s";
  small->Release();
  large->Release();
}

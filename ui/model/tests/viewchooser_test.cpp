// The view chooser over a real view table: which views are offered, their
// texts in Slovak and in another language, the pre-selected view and the
// change hook.
#include <gtest/gtest.h>

#include <tuple>

#include "ui/model/form.h"
#include "ui/model/viewchooser.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/dates.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace ui;
using xb::Value;

namespace {

// Checks which views the chooser offers for a table, by filling a small view table, showing a form
// that holds only the chooser, and reading the items back. The properties are set before Show,
// which fills the list; a later change needs naplnobsah to take effect. The form has its own data
// session, and the views reach it through the default folder set in SetUp.
class ChooserHost : public Form {
 public:
  ChooserHost() : views(add<itemcbocontrol>("views")) { DataSession = 2; }
  itemcbocontrol& views;
};

struct ViewChooser : ::testing::Test {
  xb::RuntimeScope rt;
  xbtest::TempDir dir{"uiviews"};
  void SetUp() override {
    xb::setPresenter(std::make_shared<xb::TestPresenter>());
    xb::os::setDefaultFolder(dir.str());
    auto C = [](const char* s) { return Value::character(s); };
    std::vector<std::vector<Value>> rows;
    // Each tuple gives zobrdbf, kmendbf, pole, text, text_en and podmienka; the three columns
    // between pole and text stay blank. FAKTURY belongs to another table and SKRYTE has a
    // condition that is never true, so neither may be offered for SKLAD.
    for (auto [zobr, kmen, pole, text, en, podm] :
         {std::tuple{"ALL", "ALL", "", "Všetky záznamy", "", ""}, {"DEL", "X", "", "Vymazané", "", ""},
          {"SKUPINY", "SKLAD", "skupina", "Skupiny {rrrr-1}", "", ""}, {"FAKTURY", "FAKTURY", "", "Faktúry", "", ""},
          {"SKRYTE", "SKLAD", "", "Skryté", "", "1 = 2"}, {"ROK", "SKLAD", "", "Rok {rrrr}", "Year", ""}})
      rows.push_back({C(zobr), C(kmen), C(pole), C(""), C(""), C(""), C(text), C(en), C(podm)});
    xb::createTableWithRows(dir / "ecomitem.dbf",
                            xb::parseFieldList("zobrdbf C(12), kmendbf C(12), pole C(10), poletext C(12), "
                                               "defapodm C(30), image C(6), text C(20), text_en C(20), "
                                               "podmienka C(40)"),
                            rows);
  }
  static std::vector<std::string> texts(const itemcbocontrol& v) {
    std::vector<std::string> out;
    for (auto& i : v.Oleimgcombo.items) out.push_back(i.text);
    return out;
  }
};

}  // namespace

TEST_F(ViewChooser, OffersTheTablesViewsTheUniversalAndTheDeletedOnes) {
  int year = xb::year(xb::today());
  auto f = std::make_shared<ChooserHost>();
  f->views.cdaba = "SKLAD";
  // The value is the view's code with an underscore added, the same form as the item keys.
  f->views.vhodnota = "ROK_";
  int changes = 0;
  f->views.onZmenahodnoty = [&](itemcbocontrol&) { ++changes; };
  ASSERT_TRUE(f->Show());
  itemcbocontrol& v = f->views;
  EXPECT_EQ(texts(v), (std::vector<std::string>{"Všetky záznamy", "Vymazané", "Skupiny " + std::to_string(year - 1),
                                                 "Rok " + std::to_string(year)}));
  // A reference to the control's own list, so the size check after the refill below sees the new
  // items.
  const auto& items = v.Oleimgcombo.items;
  EXPECT_EQ(items[0].key, "ALL_");
  EXPECT_EQ(items[0].indent, 0);
  EXPECT_EQ(items[2].key, "SKUPINY_");
  EXPECT_EQ(items[2].tag, "skupina");
  EXPECT_EQ(items[2].indent, 2);
  // ROK is the sixth row of the table but the fourth item offered.
  EXPECT_EQ(v.Oleimgcombo.selected, 4);  // the value's view, counted over the offered rows

  // choose counts from 1, so 3 means items[2]. Choosing it again leaves the value as it is and
  // must not call the hook.
  v.Oleimgcombo.choose(3);
  EXPECT_EQ(v.vhodnota, "SKUPINY_");
  EXPECT_EQ(changes, 1);
  v.Oleimgcombo.choose(3);
  EXPECT_EQ(changes, 1);

  // Without the two kinds of rows for every table.
  v.zobraz_all = false;
  v.zobraz_del = false;
  v.textall = "Všetko";
  ASSERT_TRUE(v.naplnobsah());
  // Only SKUPINY and ROK remain.
  EXPECT_EQ(items.size(), 2u);
  // No row names this table and the two general kinds are switched off, so the list is empty and
  // the fill reports false.
  v.cdaba = "NIC";
  EXPECT_FALSE(v.naplnobsah());
}

TEST_F(ViewChooser, InAnotherLanguageTheTextIsTranslated) {
  xb::vars().declarePublic("e_jazyk").value = Value::character("EN");
  // The brackets mark each text that went through the routine. "Year" comes from text_en and the
  // first item from textall, so both stay without them.
  xb::registerRoutine("lncap", [](std::vector<Value>& a) { return Value::character("<" + a.at(0).str() + ">"); });
  auto f = std::make_shared<ChooserHost>();
  f->views.cdaba = "SKLAD";
  f->views.textall = "All records";
  ASSERT_TRUE(f->Show());
  int year = xb::year(xb::today());
  EXPECT_EQ(texts(f->views), (std::vector<std::string>{"All records", "<Vymazané>",
                                                        "<Skupiny " + std::to_string(year - 1) + ">", "Year"}));
  // With no value set, the first item is selected.
  EXPECT_EQ(f->views.Oleimgcombo.selected, 1);
}

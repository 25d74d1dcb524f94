// The small controls: menu bars from a table whose actions must exist, the
// document opener, the drive chooser over the installation's drives and the
// colour-mark row bound to its dialog.
#include <gtest/gtest.h>

#include <filesystem>

#include "ui/model/form.h"
#include "ui/model/menu.h"
#include "ui/model/smallctl.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace ui;
using xb::Value;
namespace fs = std::filesystem;

namespace {

// The members are built in this order and destroyed in reverse, so the runtime scope outlives the
// folder and the presenter. The presenter keeps what is shown in a list the tests can search, and
// the temporary folder becomes the current one, which a document opened without a folder falls
// back to.
struct Small : ::testing::Test {
  xb::RuntimeScope rt;
  xbtest::TempDir dir{"uismall"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  void SetUp() override {
    xb::setPresenter(shown);
    xb::os::setDefaultFolder(dir.str());
  }
};

}  // namespace

TEST_F(Small, MenuBarsWhoseActionIsUnknownAreDisabledAndLogged) {
  // One row per case: a routine registered below, a routine nobody registers, and a popup that is
  // not defined here.
  xb::createTableWithRows(dir / "mnu.dbf", xb::parseFieldList("pad C(20), sprava C(30), akcia C(40)"),
                          {{Value::character("Známa"), Value::character(""), Value::character("DO ui_small_znama")},
                           {Value::character("Neznáma"), Value::character(""), Value::character("DO ui_small_nie")},
                           {Value::character("Podmenu"), Value::character(""), Value::character("ACTIVATE POPUP NIC")}});
  xb::registerRoutine("ui_small_znama", [](std::vector<Value>&) { return Value::logical(true); });
  // Numbering continues from poc: starting at 5, the three rows become bars 6, 7 and 8, and poc is
  // left at 8.
  xb::vars().assign("poc", Value::number(5));
  menus().definePopup("SKLFUN");
  shmenu m;
  m.cshdaba = dir / "mnu.dbf";
  ASSERT_TRUE(m.menu());
  EXPECT_DOUBLE_EQ(xb::vars().get("poc").toDouble(), 8);
  Popup* p = menus().popup("SKLFUN");
  ASSERT_EQ(p->bars.size(), 3u);
  EXPECT_EQ(p->bars[0].number, 6);
  EXPECT_TRUE(p->bars[0].enabled);
  EXPECT_FALSE(p->bars[1].enabled);
  EXPECT_FALSE(p->bars[2].enabled);
  // choose takes the bar number, not the index: 7 is bars[1], which is disabled and so refused.
  EXPECT_FALSE(p->choose(7));
  EXPECT_TRUE(p->choose(6));
  int logged = 0;
  // Each matching log entry adds 1, so the two disabled bars give 2.
  for (auto& s : shown->shown) logged += s.kind == "LOG" && s.text.find("nemá známu akciu") != std::string::npos;
  EXPECT_EQ(logged, 2);
}

TEST_F(Small, RundocOpensWithOpenInTheCurrentFolder) {
  std::vector<ShellRequest> asked;
  // The runner stands in for the shell: it records each request, and its 42 comes back as the
  // result of rundoc.
  setShellRunner([&](const ShellRequest& r) {
    asked.push_back(r);
    return 42;
  });
  shellexecute s;
  // An empty name gives false before the runner is reached.
  EXPECT_FALSE(s.rundoc("").asBool());
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(s.rundoc(" x ").toDouble(), 42);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].operation, "Open");
  EXPECT_EQ(asked[0].file, "x");
  EXPECT_EQ(fs::path(asked[0].folder), fs::path(dir.str()));
  // Only the request gets the trimmed name; the property keeps the blanks as passed.
  EXPECT_EQ(s.cfilename, " x ");
  s.rundoc("zostava.pdf", "C:\\TLAC", Value::character("Print"));
  EXPECT_EQ(asked[1].operation, "Print");
  EXPECT_EQ(asked[1].folder, "C:\\TLAC");
  // The runner refers to the local vector, so it is removed before that vector goes away.
  setShellRunner({});
}

TEST_F(Small, DriveChooserOffersTheInstallationsDrives) {
  // The letters are set out of order, F before E, so the expected list also proves the sorting.
  for (auto [letter, kind] : {std::pair{'A', "removable"}, {'C', "fixed"}, {'F', "network"}, {'E', "cdrom"}}) {
    fs::create_directories(dir.path() / std::string(1, letter));
    xb::os::setDrive(letter, (dir.path() / std::string(1, letter)).string() + "," + kind);
  }
  auto f = std::make_shared<Form>();
  auto& d = f->add<drive>("drv");
  d.defadrive = "F";
  d.lftp = true;
  int changes = 0;
  d.onZmenahodnoty = [&](drive&) { ++changes; };
  ASSERT_TRUE(f->Show());
  std::vector<std::string> texts;
  for (auto& i : d.Oleimgcombo.items) texts.push_back(i.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"A:  disketa", "C:  lokálny disk", "E:  CD ROM", "F:  sieťový disk",
                                              "FTP (Internet)"}));
  EXPECT_EQ(d.Oleimgcombo.items[3].image, "drvnet");
  // The selection counts from 1: drive F is items[3], hence 4.
  EXPECT_EQ(d.Oleimgcombo.selected, 4);
  EXPECT_EQ(d.vdrive, "F");
  EXPECT_EQ(changes, 1);
  // Item 5 is the FTP entry, the second change; assigning the same value again makes the third.
  d.Oleimgcombo.choose(5);
  EXPECT_EQ(d.vdrive, "FTP");
  d.setVdrive("FTP");
  EXPECT_EQ(changes, 3);  // every assignment runs the hook
  // With llendisketa on, only the removable drive stays, while the FTP entry is still added
  // because lftp is set. Refilling replaces the old items.
  d.llendisketa = true;
  d.naplnobsah();
  texts.clear();
  for (auto& i : d.Oleimgcombo.items) texts.push_back(i.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"A:  disketa", "FTP (Internet)"}));
}

TEST_F(Small, ColourMarkFollowsItsDialogsValues) {
  auto f = std::make_shared<Form>();
  f->addProperty("_coznt1", Value::character("Aktívny záznam"));
  f->addProperty("loznzaznam1", Value::logical(true));
  f->addProperty("coznfarba1", Value::number(255));
  auto& g = f->add<grdfarozn>("oznac1");
  // The answer depends on the colour passed in: 65280 comes back only if the chooser was given the
  // current 255, otherwise 0.
  setColorChooser([](int current) { return std::optional<int>(current == 255 ? 65280 : 0); });
  ASSERT_TRUE(f->Show());
  EXPECT_EQ(g.Chkozn.Caption, "Aktívny záznam");
  EXPECT_TRUE(g.Chkozn.checked());
  EXPECT_EQ(g.Shcolor.FillColor, 255);
  EXPECT_TRUE(g.Cmdvyber.Enabled);
  ASSERT_TRUE(g.Cmdvyber.press());
  EXPECT_EQ(g.Shcolor.FillColor, 65280);
  EXPECT_EQ(f->get("coznfarba1").toDouble(), 65280);
  // Unticking disables the colour button and writes false back to the form's property.
  g.Chkozn.toggle();
  EXPECT_FALSE(g.Cmdvyber.Enabled);
  EXPECT_FALSE(f->get("loznzaznam1").asBool());
  setColorChooser({});
}

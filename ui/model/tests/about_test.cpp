// The about box: the module's row of the module list, the version file
// beside its start program, and the texts given by the caller.
#include <gtest/gtest.h>

#include <filesystem>

#include "frame/startapp.h"
#include "ui/model/about.h"
#include "ui/model/menu.h"
#include "ui/model/obrskup.h"
#include "ui/model/registry.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace ui;
using xb::Value;

namespace {

struct About : ::testing::Test {
  xb::RuntimeScope rt;
  xbtest::TempDir dir{"uiabout"};
  std::shared_ptr<trav::startapp> app = std::make_shared<trav::startapp>();
  std::shared_ptr<about> shownBox;
  void SetUp() override {
    xb::setPresenter(std::make_shared<xb::TestPresenter>());
    xb::os::setDefaultFolder(dir.str());
    xb::vars().declarePublic("e_cesta").value = Value::character(dir.str());
    xb::vars().declarePublic("oapp").value = Value::object(app);
    xb::vars().declarePublic("lcijeform").value = Value::logical(true);
    app->ctypapl = "S";
    auto C = [](const char* s) { return Value::character(s); };
    xb::createTableWithRows(dir / "e_zozapl.dbf",
                            xb::parseFieldList("oznacenie C(1), popis C(40), ikona C(20), obrazok C(20), stprogram C(20)"),
                            {{C("U"), C("Účtovníctvo"), C(""), C(""), C("UCTO.EXE")},
                             {C("S"), C("Sklad a predaj"), C(""), C(""), C("SKLAD.EXE")}});
    xbtest::writeFile(dir / "SKLAD.EXE", "MZ");
    setModalLoop([this](Form& f) {
      shownBox = std::dynamic_pointer_cast<about>(f.shared_from_this());
      f.Release();
    });
  }
  void TearDown() override { setModalLoop({}); }
};

}  // namespace

TEST_F(About, ShowsTheModuleAndTheDefaultsWithoutAVersion) {
  ASSERT_TRUE(doForm("about"));
  ASSERT_NE(shownBox, nullptr);
  EXPECT_EQ(shownBox->Caption, "O aplikácii");
  EXPECT_EQ(shownBox->cprogram, "QVARO 3.7");
  EXPECT_EQ(shownBox->ccastprogramu, "Sklad a predaj");
  EXPECT_EQ(shownBox->lblverzia.Caption, "Verzia programu     :  vývoj");
  EXPECT_EQ(shownBox->lbldatum.Caption, "Dátum kompilácie  :  nekompilované");
  EXPECT_EQ(shownBox->imgobrazok.Picture, "pozadie1.bmp");
  EXPECT_FALSE(xb::vars().get("lcijeform").asBool());

  // The version file the build writes beside the start program.
  xbtest::writeFile(dir / "SKLAD.EXE.version", "version=3.7.12\r\ncomments=14.03.2026\r\n");
  xb::session().closeAlias("e_zozapl");
  ASSERT_TRUE(doForm("about"));
  EXPECT_EQ(shownBox->cverzia, "3.7.12");
  EXPECT_EQ(shownBox->cdatumkomp, "14.03.2026");
  EXPECT_EQ(shownBox->lblcast.Caption, "Časť programu       :  Sklad a predaj");
}

TEST_F(About, TheCallersTextsLeaveTheModuleListAlone) {
  ASSERT_TRUE(doForm("about", {Value::character("Mzdy"), Value::character("1.2"), Value::character("01.01.2026"),
                               Value::character("Mzdový program")}));
  EXPECT_EQ(shownBox->ccastprogramu, "Mzdy");
  EXPECT_EQ(shownBox->cverzia, "1.2");
  EXPECT_EQ(shownBox->cprogram, "Mzdový program");
  EXPECT_FALSE(xb::session().used("e_zozapl"));
  // The application object opens it by its class name.
  registerLists();
  shownBox.reset();
  app->about();
  ASSERT_NE(shownBox, nullptr);
  EXPECT_EQ(shownBox->ccastprogramu, "Sklad a predaj");
}

TEST_F(About, TheMenuBarWaitsWhileTheBoxIsOpenAndTheRuntimeLineIsTheBuildsVersion) {
  bool ran = false;
  menus().definePad("subor", "Súbor", "ALT+S");
  menus().definePopup("subor_p");
  menus().onPad("subor", "subor_p");
  const Key altS = menus().pad("subor")->key;
  std::vector<bool> barWhileOpen, keyWhileOpen;
  setModalLoop([&](Form& f) {
    shownBox = std::dynamic_pointer_cast<about>(f.shared_from_this());
    barWhileOpen.push_back(menus().barEnabled());
    keyWhileOpen.push_back(menus().runShortcut(altS));
    f.Release();
  });
  menus().setChooser([&](Popup&) {
    ran = true;
    return 0;
  });
  xbtest::writeFile(dir / "travkom.version", "product=TRAVKOM\nversion=1.4.2\ncomments=29.12.2026\n");
  setRuntimeVersionFile(dir / "travkom.version");
  ASSERT_TRUE(doForm("about"));
  EXPECT_EQ(shownBox->lblprostredie.Caption, "Prostredie :  TRAVKOM 1.4");
  // No version file beside the program: said so, no made-up version.
  setRuntimeVersionFile(dir / "nie_je.version");
  ASSERT_TRUE(doForm("about"));
  EXPECT_EQ(shownBox->lblprostredie.Caption, "Prostredie :  neznáme (chýba súbor verzie programu)");
  setRuntimeVersionFile({});
  EXPECT_EQ(barWhileOpen, (std::vector<bool>{false, false}));
  EXPECT_EQ(keyWhileOpen, (std::vector<bool>{false, false}));
  EXPECT_FALSE(ran);
  // Closed: the bar and its keys work again.
  EXPECT_TRUE(menus().barEnabled());
  EXPECT_TRUE(menus().runShortcut(altS));
  EXPECT_TRUE(ran);
  menus().setChooser({});
  menus().clear();
}

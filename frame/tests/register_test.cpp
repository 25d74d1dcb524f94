#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/definitions.h"
#include "frame/login.h"
#include "frame/register.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

// A program folder, current, with the definition tables made below it.
struct Env {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"frame-register"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::shared_ptr<startapp> app = std::make_shared<startapp>();
  Env() {
    xb::setPresenter(shown);
    xb::setProgramName("TRAVKOM");
    xb::os::setDefaultFolder(dir.str());
    xb::setStartFolder(dir.str());
    xb::os::setSearchPath("DBQVTABINI");
    xb::vars().declarePublic("oapp").value = Value::object(app);
    registerFrame();
    // the suite's own last step of the menu, a no-op here
    xb::registerRoutine("e_scrrclick", [](std::vector<Value>&) { return Value::logical(true); });
  }
};

const shortcutmenu::Bar* bar(const shortcutmenu& m, const std::string& caption) {
  for (const auto& b : m.bars)
    if (b.caption == caption) return &b;
  return nullptr;
}

}  // namespace

// Each test runs in a process of its own under CTest, so nothing here was
// registered before the call.
TEST(RegisterFrame, MakesEveryClassAndRoutineOfTheFrameCallable) {
  Env e;
  for (const char* c : {"o_instalaciafirmy", "dataexcel", "m_shutdown", "about", "tmrapl", "getsystem", "index",
                        "frm_uzav", "frm_vypocet", "frm_tepl"})
    EXPECT_TRUE(xb::classRegistered(c)) << c;
  for (const char* r : {"v_kon", "alert", "qvmessagebox", "ehelpweb", "exitwin", "qvshutdown", "GetPrivStr",
                        "WritePrivStr", "getkl", "predlohy", "qvtabini", "qvtabsql", "e_kurzimport"})
    EXPECT_TRUE(xb::routineRegistered(r)) << r;

  // and they work by name: the question window through the presenter, the
  // definition opener making its table
  e.shown->pressed.push_back("Kontrola");
  EXPECT_EQ(xb::callRoutine("alert", {Value::character("?"), Value::character("Nie"), Value::character("Kontrola"),
                                      Value::character("Ano")})
                .str(),
            "Kontrola");
  EXPECT_TRUE(xb::callRoutine("qvtabini", {Value::character("QVAROINI")}).asBool());
  EXPECT_TRUE(xb::session().used("qvaroini"));
  EXPECT_NE(xb::createObject("dataexcel"), nullptr);

  // a second call leaves everything callable
  registerFrame();
  EXPECT_TRUE(xb::routineRegistered("alert"));
  EXPECT_TRUE(xb::classRegistered("o_instalaciafirmy"));
}

TEST(RegisterFrame, TheInstallationSettingsSwitchTheAdministratorMessagesOff) {
  const auto* rows = shippedDefinition("qvaroini");
  ASSERT_NE(rows, nullptr);
  bool listed = false;
  for (const auto& r : *rows)
    if (r.premenna == "e_noaktlog") listed = r.typ == "L" && r.defahodn == ".F.";
  EXPECT_TRUE(listed);

  {
    // by default the bar "Poslať správu" can be chosen
    Env e;
    ASSERT_TRUE(e.app->deklarpublic("QVAROINI"));
    EXPECT_EQ(xb::vars().type("e_noaktlog"), 'L');
    EXPECT_FALSE(xb::vars().get("e_noaktlog").asBool());
    e.app->scrrightclick();
    auto menu = scrRightClick();
    ASSERT_TRUE(menu);
    const auto* send = bar(*menu, "Poslať správu");
    ASSERT_NE(send, nullptr);
    EXPECT_TRUE(send->enabled);
  }
  {
    // an installation's settings file turns it off
    Env e;
    xbtest::writeFile(e.dir / "QVAROINI.ini", "e_noaktlog = .T.\r\n");
    ASSERT_TRUE(e.app->deklarpublic("QVAROINI"));
    EXPECT_TRUE(xb::vars().get("e_noaktlog").asBool());
    e.app->scrrightclick();
    auto menu = scrRightClick();
    ASSERT_TRUE(menu);
    const auto* send = bar(*menu, "Poslať správu");
    ASSERT_NE(send, nullptr);
    EXPECT_FALSE(send->enabled);
    EXPECT_FALSE(menu->choose(send->number));
  }
}

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/register.h"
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

namespace {

// A program folder, current, with the definition tables made below it.
struct Env {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"frame-register"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  Env() {
    xb::setPresenter(shown);
    xb::setProgramName("TRAVKOM");
    xb::os::setDefaultFolder(dir.str());
    xb::setStartFolder(dir.str());
    xb::os::setSearchPath("DBQVTABINI");
    registerFrame();
    // the suite's own last step of the menu, a no-op here
    xb::registerRoutine("e_scrrclick", [](std::vector<Value>&) { return Value::logical(true); });
  }
};

}  // namespace

// Each test runs in a process of its own under CTest, so nothing here was
// registered before the call.
TEST(RegisterFrame, MakesEveryClassAndRoutineOfTheFrameCallable) {
  Env e;
  for (const char* c : {"o_instalaciafirmy", "dataexcel", "m_shutdown", "about", "tmrapl", "getsystem", "index"})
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

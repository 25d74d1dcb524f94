/*
 * Checks the device classes against their simulators, without hardware. A test fills the script
 * kept under a class name, drives an object through its properties and methods, and compares the
 * answers and the recorded steps. The scripts are shared by name and outlive the objects, so the
 * tests that use them reset them at the start and at the end. The library test likewise unloads
 * the class libraries on both sides.
 */
#include <gtest/gtest.h>

#include "devices/components.h"
#include "devices/drawer_devices.h"
#include "xbase/data/session.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;

TEST(DeviceComponents, LibrariesLoadOnceAndCreateTheirClasses) {
  unloadClassLibraries();
  EXPECT_EQ(newDeviceObject("efox"), nullptr) << "no library loaded yet";
  EXPECT_FALSE(loadClassLibrary("nic"));
  EXPECT_TRUE(loadClassLibrary("alfa"));
  // The name is matched without regard to case and the second load also succeeds, yet the count
  // below stays at 1.
  EXPECT_TRUE(loadClassLibrary("ALFA"));
  EXPECT_EQ(classLibraryLoads("alfa"), 1);
  EXPECT_EQ(newDeviceObject("efox_tcp")->className(), "efox_tcp");
  EXPECT_EQ(newDeviceObject("ft4000"), nullptr) << "skl_fm is not loaded";
  // cls is the name asked for and made the class name the object must report. They differ for
  // vahy, where asking for snimac yields snimac_vahy, so the library has to be passed along with
  // the class.
  struct Case {
    const char* library;
    const char* cls;
    const char* made;
  };
  for (Case c : {Case{"dozez", "euro", "euro"}, Case{"dozez", "eefox", "eefox"}, Case{"skl_fm", "fmvaros3000", "fmvaros3000"},
                 Case{"skl_fm", "ft4000", "ft4000"}, Case{"eetcz", "eet", "eet"}, Case{"snimac", "snimac", "snimac"},
                 Case{"vahy", "snimac", "snimac_vahy"}, Case{"unitech", "android", "android"}}) {
    SCOPED_TRACE(c.cls);
    EXPECT_TRUE(loadClassLibrary(c.library));
    auto o = newDeviceObject(c.cls, c.library);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->className(), c.made);
  }
  // A host's driver takes the class's place.
  setDeviceMaker("dozez", "euro", [] { return std::make_shared<fiskalpro>(); });
  EXPECT_EQ(newDeviceObject("euro")->className(), "fiskalpro");
  setDeviceMaker("dozez", "euro", nullptr);
  unloadClassLibraries();
}

// The journal holds property sets and method calls with their arguments, in order. Reads leave no
// trace: the get of n_sek is missing from the expected list, while the tlacfis call that failed is
// in it.
TEST(DeviceComponents, SimulatorsRecordEveryStepAndAnswerFromTheScript) {
  resetDeviceScripts();
  auto f = std::make_shared<efox>();
  f->set("n_karta", Value::number(12.5));
  f->set("text_header", Value::character("Odberateľ"));
  EXPECT_DOUBLE_EQ(f->get("n_sek").toDouble(), 0);
  deviceScript("efox").receipt = "000123";
  EXPECT_TRUE(f->call("tlacfis", {Value::number(3)}).asBool());
  EXPECT_EQ(f->get("info_c_doklad").str(), "000123");
  deviceScript("efox").ok = false;
  EXPECT_FALSE(f->call("tlacfis", {Value::number(3)}).asBool());
  f->call("display_xy", {Value::number(0), Value::number(0), Value::character("")});
  EXPECT_EQ(f->journal(), (std::vector<std::string>{"set n_karta=12.5", "set text_header='Odberateľ'", "call tlacfis(3)",
                                                    "call tlacfis(3)", "call display_xy(0,0,'')"}));

  // dOzez: receipt number, identifiers; a failed print leaves no number.
  auto e = std::make_shared<euro>();
  DeviceScript& es = deviceScript("euro");
  es.receipt = "77";
  es.uid = "UID-1";
  es.okp = "OKP-1";
  e->set("uid_ret", Value::character(""));
  EXPECT_TRUE(e->tlacfis());
  EXPECT_EQ(e->get("cislo_dokladu").str(), "77");
  EXPECT_EQ(e->get("uid").str(), "UID-1");
  EXPECT_EQ(e->get("okp").str(), "OKP-1");
  deviceScript("euro").ok = false;
  EXPECT_FALSE(e->tlacfis());
  // The number 77 from the first print must be gone, so that a failed receipt cannot be taken for
  // the previous one.
  EXPECT_EQ(e->get("cislo_dokladu").str(), "");
  // calls() lists bare method names, so the earlier set of uid_ret does not appear.
  EXPECT_EQ(e->calls(), (std::vector<std::string>{"tlacfis", "tlacfis"}));

  // EET: the codes of the answer.
  auto t = std::make_shared<eet>();
  deviceScript("eet").fik = "FIK-9";
  deviceScript("eet").bkp = "BKP-9";
  EXPECT_TRUE(t->call("eetsend").asBool());
  EXPECT_EQ(t->get("fik").str(), "FIK-9");
  EXPECT_FALSE(t->get("cdatcaszulu").str().empty());
  resetDeviceScripts();
}

TEST(DeviceComponents, ScaleSetsTheCallersFlagAndHandsOnCodes) {
  xb::RuntimeScope scope;
  resetDeviceScripts();
  auto s = std::make_shared<snimac>();
  std::vector<std::string> codes;
  s->onEan = [&](const std::string& c) { codes.push_back(c); };
  for (bool free : {true, false}) {
    // A fresh frame for each round gives inicializacia its own private variable c to write to: it
    // stays 0 when the port is free and becomes 1 when it is taken.
    xb::Frame frame;
    xb::vars().declarePrivate("c", Value::number(0));
    deviceScript("snimac").portFree = free;
    s->inicializacia();
    EXPECT_DOUBLE_EQ(xb::vars().get("c").toDouble(), free ? 0 : 1);
  }
  s->read("8580000000011");
  EXPECT_EQ(codes, (std::vector<std::string>{"8580000000011"}));
  EXPECT_EQ(s->get("ean").str(), "8580000000011");
  EXPECT_EQ(s->journal().back(), "set ean='8580000000011'");
  resetDeviceScripts();
}

TEST(DeviceComponents, TerminalFetchesCodesIntoTheOpenTable) {
  xb::RuntimeScope scope;
  resetDeviceScripts();
  // The table has to be open under this name before get_eans runs, because the rows are added to
  // it.
  xb::session().createCursor("doplean", xb::parseFieldList("ean C(20), skl_cislo C(10), colorname C(20)"));
  // The second entry carries just the code, so its skl_cislo must stay blank and not repeat the
  // 100 of the row before.
  deviceScript("android").eans = {{"8580000000011", "100", "modrá"}, {"8580000000028"}};
  auto a = std::make_shared<android>();
  a->set("doctype", Value::character("3"));
  a->call("get_eans");
  xb::Cursor& c = xb::session().need("doplean");
  ASSERT_EQ(c.reccount(), 2u);
  c.goTop();
  EXPECT_EQ(xb::alltrim(c.get("skl_cislo").str()), "100");
  c.skip();
  EXPECT_EQ(xb::alltrim(c.get("skl_cislo").str()), "");
  EXPECT_EQ(a->calls(), (std::vector<std::string>{"get_eans"}));
  resetDeviceScripts();
}

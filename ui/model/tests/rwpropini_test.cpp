// Properties kept in INI files: what is written for each type, what reads
// back, and where the file lies.
#include <gtest/gtest.h>

#include <filesystem>

#include "ui/model/form.h"
#include "ui/model/rwpropini.h"
#include "xbase/os/files.h"
#include "xbase/os/ini.h"
#include "xbase/testing/testing.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace ui;
using xb::Value;
namespace fs = std::filesystem;

namespace {

class Keeper : public Form {
 public:
  Keeper() : ini(add<o_rwpropini>("ini")) {
    addProperty("a", Value::number(12.7));
    addProperty("_b", Value::character("x"));
    addProperty("c", Value::logical(true));
    addProperty("d", Value::character("riadok"));
  }
  o_rwpropini& ini;
};

struct PropIni : ::testing::Test {
  xb::RuntimeScope rt;
  xbtest::TempDir dir{"rwpropini"};
  std::shared_ptr<xb::EmptyObject> app = std::make_shared<xb::EmptyObject>();
  void SetUp() override {
    fs::create_directories(dir.path() / "prog" / "PROFILY" / "jan");
    fs::create_directories(dir.path() / "work");
    xb::os::setDefaultFolder(dir / "work");
    xb::vars().declarePublic("e_mech").value = Value::character("C:");
    xb::vars().declarePublic("e_cesta").value = Value::character(dir / "prog");
    app->addProperty("cusername", Value::character("jan "));
    xb::vars().declarePublic("oapp").value = Value::object(app);
  }
};

}  // namespace

TEST_F(PropIni, WritesNumbersLogicalsAndTextsAndReadsThemBack) {
  Keeper k;
  std::string file = (dir.path() / "prog" / "PROFILY" / "jan" / "USER.INI").string();
  EXPECT_EQ(fs::path(xb::os::resolve(k.ini.iniFile())), fs::path(file));
  k.ini.zapisprop(std::nullopt);
  EXPECT_FALSE(fs::exists(file));
  k.ini.zapisprop("S", "", "a;_b;c");
  xb::os::IniFile f;
  ASSERT_TRUE(f.load(file));
  EXPECT_EQ(f.find("S", "a"), std::optional<std::string>("13"));
  EXPECT_EQ(f.find("S", "c"), std::optional<std::string>(".T."));
  EXPECT_EQ(f.find("S", "_b"), std::nullopt);

  // Read back: "_b" is read too, an empty value keeps the property, a long
  // text comes back cut to 253, a logical is true only for ".T.".
  std::string text = xbtest::readFile(file);
  xbtest::writeFile(file, "[S]\r\na=\r\n_b=yy\r\nc=1\r\nd=" + std::string(300, 'z') + "\r\n");
  k.ini.nacitprop("S", "", "a;_b;c;d;e");
  EXPECT_DOUBLE_EQ(k.get("a").toDouble(), 12.7);
  EXPECT_EQ(k.get("_b").str(), "yy");
  EXPECT_FALSE(k.get("c").asBool());
  EXPECT_EQ(k.get("d").str(), std::string(253, 'z'));
  xbtest::writeFile(file, text);
  k.set("a", Value::number(0));
  k.ini.nacitprop("S", "", "a;c");
  EXPECT_DOUBLE_EQ(k.get("a").toDouble(), 13);
  EXPECT_TRUE(k.get("c").asBool());

  // A text with a line break is not written: the key keeps its value.
  k.set("d", Value::character("prvý"));
  k.ini.zapisprop("S", "", "d");
  k.set("d", Value::character("dva\r\nriadky"));
  k.ini.zapisprop("S", "", "d");
  ASSERT_TRUE(f.load(file));
  EXPECT_EQ(f.find("S", "d"), std::optional<std::string>("prvý"));
  EXPECT_EQ(f.keys("S"), (std::vector<std::string>{"a", "c", "d"}));
}

TEST_F(PropIni, TheFileLiesInTheProfileTheProgramOrTheCurrentFolder) {
  Keeper k;
  auto where = [&] { return fs::path(xb::os::resolve(k.ini.iniFile())); };
  EXPECT_EQ(where(), dir.path() / "prog" / "PROFILY" / "jan" / "USER.INI");
  k.ini.nkdeuloz = 2;
  EXPECT_EQ(where(), dir.path() / "prog" / "USER.INI");
  k.ini.nkdeuloz = 3;
  EXPECT_EQ(where(), dir.path() / "work" / "USER.INI");
  // An empty login: the current folder.
  k.ini.nkdeuloz = 1;
  app->set("cusername", Value::character(""));
  EXPECT_EQ(where(), dir.path() / "work" / "USER.INI");
  k.ini.zapisprop("S", "", "a");
  EXPECT_TRUE(fs::exists(dir.path() / "work" / "USER.INI"));
  // Without the installation settings: the current folder too.
  app->set("cusername", Value::character("jan"));
  xb::vars().release("e_mech");
  EXPECT_EQ(where(), dir.path() / "work" / "USER.INI");
  // Another object named from the component.
  k.ini.cmenoini = "SKLAD.INI";
  k.ini.zapisprop("F", "this.parent", "c");
  EXPECT_EQ(xb::os::profileString("SKLAD.INI", "F", "c"), ".T.");
}

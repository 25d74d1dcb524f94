// The demo installation's login form without a display, over the user list
// and firm list the demo maker wrote: the boxes typed into and the buttons
// pressed as a person does, the application object and the current folder
// read afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "apps/qvaro/e_login.h"
#include "frame/register.h"
#include "frame/startapp.h"
#include "ui/testing/driver.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace fs = std::filesystem;

namespace {

using trav::e_login;
using xb::Value;

// One demo installation for the tests of this file.
const fs::path& installation() {
  static xbtest::TempDir dir{"qvaro-login"};
  static fs::path program = [] {
    fs::path p = dir.path() / "install";
    EXPECT_EQ(xbtest::run({TRAVKOM_DEMO_PATH, p.string()}), 0);
    return p;
  }();
  return program;
}

struct QvaroLogin : ::testing::Test {
  xb::RuntimeScope scope;
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::shared_ptr<trav::startapp> app;
  std::shared_ptr<e_login> form;
  std::unique_ptr<ui::testing::Driver> d;

  void SetUp() override {
    const fs::path& program = installation();
    xb::setPresenter(shown);
    xb::os::setDefaultFolder(program.string());
    trav::registerFrame();
    trav::registerLogin("DEMOM.MPR");
    xb::vars().declarePublic("e_cesta").value = Value::character(program.string());
    app = trav::createApp("QVARO");
    xb::vars().declarePublic("koniec").value = Value::logical(false);
    form = std::make_shared<e_login>("QVARO");
    ASSERT_TRUE(form->Show());
    d = std::make_unique<ui::testing::Driver>(*form);
  }
  void TearDown() override { d.reset(); }
  // Name and password typed into the boxes (Tab into the name selects what
  // an earlier try left there), then Enter.
  void logIn(const std::string& name, const std::string& password) {
    ASSERT_TRUE(d->tabTo("Txtmeno"));
    d->type(name);
    d->key("TAB");
    ASSERT_TRUE(d->focused("Txtheslo"));
    d->type(password);
    d->key("ENTER");
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& m : shown->shown)
      if (m.kind == "MESSAGEBOX") out.push_back(m.text);
    return out;
  }
};

TEST_F(QvaroLogin, TheDemoUserLogsInAndTheFirmFolderBecomesCurrent) {
  ASSERT_EQ(form->Cbofirma.ListCount(), 1);
  EXPECT_EQ(form->Cbofirma.DisplayValue(), "Demo s.r.o.");
  logIn("demo", "demo-heslo");
  EXPECT_TRUE(form->lprihlaseny);
  EXPECT_FALSE(form->opened());
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(app->cusername, "demo");
  EXPECT_EQ(app->cuzivatel, "Demo Používateľ");
  EXPECT_EQ(app->cuserinicname, "DM");
  EXPECT_EQ(app->ctypapl, "S");
  EXPECT_EQ(app->cdbpravo, "9");
  EXPECT_EQ(app->caplpravo, "rcm");
  EXPECT_EQ(app->cappmenu, "DEMOM.MPR");
  EXPECT_EQ(app->caktfirma, "DEMO");
  EXPECT_EQ(app->cmenofirmy, "Demo s.r.o.");
  EXPECT_EQ(app->caktdbc, "SKLAD");
  EXPECT_FALSE(app->lsql);
  EXPECT_TRUE(fs::equivalent(xb::os::defaultFolder(), installation() / "DEMO")) << xb::os::defaultFolder();
  EXPECT_TRUE(xb::vars().get("koniec").asBool());
}

// A wrong password and an unknown name get the same answer and clear the
// password; the third wrong try ends the form without a login.
TEST_F(QvaroLogin, WrongLoginsAreRefusedAlikeAndTheThirdEndsTheForm) {
  const std::string folder = xb::os::defaultFolder();
  logIn("demo", "zle-heslo");
  EXPECT_TRUE(form->opened());
  EXPECT_EQ(form->Txtheslo.Text(), "");
  logIn("nikto", "demo-heslo");
  EXPECT_TRUE(form->opened());
  EXPECT_EQ(messages(), (std::vector<std::string>{"Nesprávne meno alebo heslo.", "Nesprávne meno alebo heslo."}));
  logIn("demo", "DEMO-HESLO");
  EXPECT_FALSE(form->opened());
  EXPECT_FALSE(form->lprihlaseny);
  EXPECT_EQ(messages().back(), "Prihlásenie sa nepodarilo.");
  EXPECT_TRUE(app->cusername.empty());
  EXPECT_EQ(xb::os::defaultFolder(), folder);
  EXPECT_FALSE(xb::vars().get("koniec").asBool());
  for (const auto& m : shown->shown)
    for (const char* secret : {"zle-heslo", "demo-heslo", "DEMO-HESLO"})
      EXPECT_EQ(m.text.find(secret), std::string::npos) << m.text;
}

TEST_F(QvaroLogin, CancelEndsTheFormWithoutALogin) {
  ASSERT_TRUE(d->tabTo("Txtmeno"));
  d->type("demo");
  d->key("ESC");
  EXPECT_FALSE(form->opened());
  EXPECT_FALSE(form->lprihlaseny);
  EXPECT_FALSE(xb::vars().get("koniec").asBool());
}

TEST(QvaroLoginRights, TheLevelAndRightsOfALetterComeFromItsEntry) {
  struct Case {
    const char* text;
    const char* letter;
    const char* level;
    const char* rights;
  } cases[] = {
      {"S=9rcm", "S", "9", "rcm"},         {"F=5;S=7c", "S", "7", "c"},      {" s = 3m ; F=1", "S", "3", "m"},
      {"S=rc", "S", "", "rc"},             {"F=9rcm", "S", "", ""},          {"", "S", "", ""},
      {"SX=9", "S", "", ""},               {"S=9rcm;", "S", "9", "rcm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    trav::userRights r = trav::rightsOf(c.text, c.letter);
    EXPECT_EQ(r.level, c.level);
    EXPECT_EQ(r.rights, c.rights);
  }
}

}  // namespace

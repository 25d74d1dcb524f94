/*
 * Starts the application object in a throw-away folder and checks what that leaves behind: public
 * variables, SET options, closed databases, version text, a swapped executable and per-user
 * folders. Each scenario builds an Env first, which fixes the folder, program name, build version
 * and clock, and then calls the function under test. Results are read back through the shared
 * state behind xb::vars(), xb::rt() and oapp(), so they are only meaningful while that Env is
 * alive.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "frame/getsystem.h"
#include "frame/startapp.h"
#include "xbase/archive/cab_archive.h"
#include "xbase/dbc/database.h"
#include "xbase/os/files.h"
#include "xbase/os/sysinfo.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

// The runtime scope is declared first, so it is destroyed last, after the folder and the presenter
// that are used with it.
struct Env {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"frame-startapp"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  explicit Env(const char* prog = "TRAVKOM") {
    xb::os::setDefaultFolder(dir.str());
    xb::setStartFolder(dir.str());
    xb::setPresenter(shown);
    xb::setProgramName(prog);
    setBuildVersion("5.0.11");
    // 8 * 3600000 ms is 08:00, so every date derived from "today" below is fixed to 15 March 2026.
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 15), 8 * 3600000));
  }
  // A destructor body runs before the members are destroyed, so the application is released while
  // its runtime scope and folder still exist.
  ~Env() { releaseApp(); }
};

}  // namespace

TEST(Startapp, StartedAsTravkom) {
  Env e;
  auto app = createApp();
  ASSERT_TRUE(app);
  EXPECT_EQ(oapp(), app);
  EXPECT_EQ(createApp(), app);  // no second object
  auto& v = xb::vars();
  EXPECT_EQ(app->caktappl, "TRAVKOM");
  // The public variable and the application property share the name cdabaini but not the value:
  // the variable is filled here while the property stays empty.
  EXPECT_EQ(v.get("cdabaini").str(), "TRAVKINI");
  EXPECT_EQ(app->cdabaini, "");
  EXPECT_EQ(app->get("ctypapl").str(), "");
  EXPECT_EQ(app->get("cusername").str(), "");
  EXPECT_EQ(app->get("idlogin").str(), "");
  // The property name is streamed into the failure message, since one loop checks all the pairs.
  const std::pair<const char*, double> widths[] = {{"npmsklcis", 6}, {"npmpartner", 4}, {"npmkluc", 20},
                                                   {"npmstrd", 3},   {"npmfa", 24},     {"npmobjcis", 20},
                                                   {"npmskup", 5},   {"npmucet", 6},    {"nwinpruh", 16640448}};
  for (const auto& [name, want] : widths) EXPECT_DOUBLE_EQ(app->get(name).toDouble(), want) << name;
  std::string cesta = v.get("e_cesta").str();
  // Compared as paths, not strings, so a different spelling of the separators does not count as a
  // difference.
  EXPECT_EQ(fs::path(cesta), fs::path(e.dir.str()));
  EXPECT_EQ(app->cdirhwprofil, xb::os::addBs(cesta) + "hwprofily/" + xb::os::computerName());
  EXPECT_EQ(app->cwintempadr.back(), '/');
  EXPECT_EQ(app->get("clang_en").str(), "Anglický");
  EXPECT_EQ(app->get("cvynpravo").str(), "partner,s_vozidlo");
  EXPECT_EQ(v.get("e_region").str(), "SK");
  EXPECT_EQ(v.get("e_jazyk").str(), "  ");
  EXPECT_TRUE(v.get("lerror").asBool());
  EXPECT_TRUE(v.get("lerrlog").asBool());
  // The period runs from the first day of the fixed clock's year to the clock's own day.
  EXPECT_EQ(v.get("kon_ob").julian(), xb::julianFromYmd(2026, 3, 15));
  EXPECT_EQ(v.get("zac_ob").julian(), xb::julianFromYmd(2026, 1, 1));
  EXPECT_EQ(v.type("lofbc"), 'O');
  EXPECT_EQ(v.type("pofbc"), 'O');
  // the main window's caption, as code reads it by name
  ASSERT_EQ(v.type("_screen"), 'O');
  EXPECT_EQ(v.get("_screen").obj()->get("caption").str(), "QVARO pre Windows");
  EXPECT_EQ(mainWindow()->caption, "QVARO pre Windows");
  // the installation settings were declared from the shipped definition
  EXPECT_EQ(v.type("e_centur"), 'L');
  EXPECT_TRUE(fs::exists(e.dir / "DBQVTABINI/qvaroini.dbf"));
  EXPECT_EQ(xb::rt().set.hours, 24);
  EXPECT_FALSE(xb::rt().set.safety);
  // uncaught errors go to the message log
  ASSERT_TRUE(xb::errorHandler());
  // The handler is called directly instead of raising an error. The logged text is the prefix, the
  // error number and the message, joined in that order.
  xb::errorHandler()(xb::Error(12, "Variable 'x' is not found."));
  ASSERT_FALSE(e.shown->shown.empty());
  EXPECT_EQ(e.shown->shown.back().kind, "LOG");
  EXPECT_EQ(e.shown->shown.back().text, "e_errhand: 12 Variable 'x' is not found.");
}

TEST(Startapp, StartClosesDatabasesAndSetupAppliesTheEnvironment) {
  Env e;
  auto& dbs = xb::dbc::databases();
  // The container is opened before start-up so that there is something to close; the assertion
  // after it proves that it really was current.
  dbs.create(e.dir.str("pred.dbc"));
  ASSERT_TRUE(dbs.current());
  auto app = createApp();
  EXPECT_FALSE(dbs.current());
  EXPECT_FALSE(dbs.byPath(e.dir.str("pred.dbc"))) << "start-up closes the database containers too";
  const auto& s = xb::rt().set;
  EXPECT_EQ(s.currency, " Sk");
  EXPECT_FALSE(s.currencyLeft);
  EXPECT_EQ(s.nullDisplay, "");
  EXPECT_FALSE(s.escape);
  EXPECT_FALSE(s.keycompWindows) << "e_stylkl 0: DOS style";
  // Start-up has already run with the DOS style, so the change seen below comes from setup()
  // reading the setting again.
  xb::vars().declarePublic("e_stylkl").value = Value::number(1);
  EXPECT_TRUE(app->setup());
  EXPECT_TRUE(xb::rt().set.keycompWindows);
}

TEST(Startapp, ProgramsBeginningWithMHaveNoBarcodeObjects) {
  // Only the program name differs from the first test, where both variables have type 'O'; 'U'
  // means that the name is not defined at all.
  Env e("MZDY");
  createApp();
  EXPECT_EQ(xb::vars().type("lofbc"), 'U');
  EXPECT_EQ(xb::vars().type("pofbc"), 'U');
}

TEST(Startapp, VersionFromTheExecutableInTheCurrentFolder) {
  {
    Env e;
    setBuildVersion("5.1.23");
    auto app = createApp();
    EXPECT_EQ(app->caktver_cis, "5.0.1.1");
    EXPECT_EQ(app->caktver_dat.julian(), 0);
  }
  {
    Env e;
    setBuildVersion("5.1.23");
    // The content is no real program, so the version can only come from setBuildVersion(); what
    // counts is that a file with the program's name in lower case exists.
    xbtest::writeFile(e.dir / "travkom", "bin");
    auto app = createApp();
    EXPECT_EQ(app->caktver_cis, "5.1.2.3");
    EXPECT_NE(app->caktver_dat.julian(), 0);
  }
  // The digits of the third part are split: "11" becomes "1.1", just as "23" became "2.3" above.
  EXPECT_EQ(versionNumberText("5.0.11"), "5.0.1.1");
}

TEST(Startapp, SelfUpdateCopiesTheExecutableBeforeTheArchive) {
  Env e;
  // the program folder one level down, so the folder above it is ours too
  const fs::path prog = e.dir.path() / "prog";
  // Both kinds of update are laid out at once, an executable and a cabinet, so that the order in
  // which they are taken can be seen.
  fs::create_directories((prog / "UPDATE").string());
  xbtest::writeFile((prog / "qvaro.exe").string(), "old");
  xbtest::writeFile((prog / "UPDATE/qvaro.exe").string(), "new program");
  xbtest::writeFile((prog / "payload.txt").string(), "payload");
  // a cabinet with a good entry and one that climbs out of the folder
  std::string cab = (prog / "UPDATE/qvaro_1.cab").string();
  ASSERT_TRUE(xb::archive::writeCabinet(cab, {{(prog / "payload.txt").string(), "inside.txt"}, {(prog / "payload.txt").string(), "zz/x"}},
                                        false));
  std::string bytes = xbtest::readFile(cab);
  auto at = bytes.find("zz\\x");
  ASSERT_NE(at, std::string::npos);
  // Two bytes replace two bytes, so the cabinet's length and offsets stay valid and only the entry
  // name changes, from "zz\x" to "..\x".
  bytes.replace(at, 2, "..");
  xbtest::writeFile(cab, bytes);

  // The first call returns 1: it moves the new executable into place and leaves the cabinet
  // unopened, so inside.txt must not exist yet.
  EXPECT_EQ(selfUpdateMainProgram(prog.string()), 1);
  EXPECT_EQ(xbtest::readFile((prog / "qvaro.exe").string()), "new program");
  EXPECT_FALSE(fs::exists((prog / "UPDATE/qvaro.exe").string()));
  EXPECT_TRUE(fs::exists(cab));
  EXPECT_FALSE(fs::exists((prog / "inside.txt").string()));

  // The second call finds no executable left and turns to the cabinet, returning 2 and removing
  // it. The climbing entry must appear neither above the program folder nor inside it.
  EXPECT_EQ(selfUpdateMainProgram(prog.string()), 2);
  EXPECT_FALSE(fs::exists(cab));
  EXPECT_FALSE(fs::exists(prog.parent_path() / "x"));
  EXPECT_FALSE(fs::exists((prog / "x").string()));
}

namespace {
// A form that never lets itself be closed.
class StubbornForm : public xb::Object {
 public:
  int asked = 0;
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(StubbornForm, xb::Object, b) {
  b.method("queryunload", [](StubbornForm& f, std::vector<Value>&) {
    // Counting the refusals lets the test see how often closing was tried.
    ++f.asked;
    return Value::logical(false);
  });
}
}  // namespace

TEST(Startapp, DestroyClosesTheFirmAndGoesBackToTheProgramFolder) {
  Env e;
  auto app = createApp();
  auto form = std::make_shared<StubbornForm>();
  xb::forms().add(form);
  fs::create_directories(e.dir / "firma");
  // The current folder is moved away from the program folder, otherwise the return to it could not
  // be observed.
  xb::os::setDefaultFolder(e.dir / "firma");
  // Released explicitly to check the effects; the Env destructor calls releaseApp() once more,
  // when no application is left.
  releaseApp();
  // A form that keeps refusing must not hang the shutdown: the attempts end after 100.
  EXPECT_EQ(form->asked, 100);
  EXPECT_EQ(fs::path(xb::os::defaultFolder()), fs::path(e.dir.str()));
  EXPECT_FALSE(oapp());
}

TEST(Startapp, SaveenvAndRestoreenv) {
  Env e;
  auto app = createApp();
  xb::rt().set.century = true;
  ASSERT_TRUE(app->saveenv());
  EXPECT_TRUE(fs::exists(e.dir / "envstart.mem"));
  // Safety was off when the environment was saved. Turning it on and dropping envsafety from
  // memory means that a restored value cannot simply be left over.
  xb::rt().set.safety = true;
  xb::vars().release("envsafety");
  ASSERT_TRUE(app->restoreenv());
  EXPECT_FALSE(xb::rt().set.safety);
}

TEST(Startapp, OneProfileFolderForSettingsAndWindowPositions) {
  {
    Env e;
    auto app = createApp();
    app->cusername = "jan";
    EXPECT_EQ(fs::path(app->userProfileFolder()), fs::path(e.dir / "PROFILY/jan/"));
    // The settings file must land in the folder that userProfileFolder() names, which ties the two
    // path computations together.
    ASSERT_TRUE(app->zapisini("qvaroini", false, 3));
    EXPECT_TRUE(fs::is_regular_file(e.dir / "PROFILY/jan/qvaroini.ini"));
    // A computer name adds one more level below the user's folder.
    EXPECT_EQ(fs::path(app->userProfileFolder("PC1")), fs::path(e.dir / "PROFILY/jan/PC1/"));
    // a user's name is one folder name below the profiles
    app->cusername = "../../x";
    // Each slash becomes an underscore while the dots stay, so "../../x" turns into the single
    // name ".._.._x". A bare ".." has no slash to replace and becomes "_" instead.
    EXPECT_EQ(fs::path(app->userProfileFolder()), fs::path(e.dir / "PROFILY/.._.._x/"));
    app->cusername = "..";
    EXPECT_EQ(fs::path(app->userProfileFolder()), fs::path(e.dir / "PROFILY/_/"));
  }
  {
    // a folder made in another case by an older version is the same folder
    Env e;
    // Both levels differ in case from what the code would create: "profily" for PROFILY and "Jan"
    // for jan.
    fs::create_directories(e.dir / "profily/Jan");
    auto app = createApp();
    app->cusername = "jan";
    EXPECT_EQ(fs::path(app->profilesFolder()), fs::path(e.dir / "profily/"));
    ASSERT_TRUE(app->zapisini("qvaroini", false, 3));
    EXPECT_TRUE(fs::is_regular_file(e.dir / "profily/Jan/qvaroini.ini"));
    // On a case-sensitive file system a second folder could appear beside the old one; this shows
    // that none was made.
    EXPECT_FALSE(fs::exists(e.dir / "PROFILY"));
  }
}

/*
 * Checks the answers about the system that the application asks for: database driver, keyboard
 * layouts, time zone, Windows version, colours, fonts, folders and computers. Most tests call the
 * C++ functions over tables of inputs and expected values; others reach the same functions by
 * routine name or through the getsystem object, which works only after registerProfileRoutines.
 * Public variables whose names start with e_ override built-in answers, so a RuntimeScope keeps
 * them within one test. Environment variables belong to the whole process and are therefore put
 * back by small guard objects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/getsystem.h"
#include "frame/startapp.h"
#include "xbase/os/files.h"
#include "xbase/os/sysinfo.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

// Points the driver manager at a test driver list for its lifetime.
struct OdbcSysIni {
  std::string old;
  // Tells a variable that was unset from one that was set but empty, so that each is restored as
  // it was.
  bool had = false;
  explicit OdbcSysIni(const std::string& dir) {
    if (const char* o = std::getenv("ODBCSYSINI")) {
      had = true;
      // Copies the text, because the pointer from getenv need not stay valid once setenv changes
      // the variable.
      old = o;
    }
    ::setenv("ODBCSYSINI", dir.c_str(), 1);
  }
  // Runs at the end of each pass of the loop that uses it, so one driver list does not leak into
  // the next.
  ~OdbcSysIni() {
    if (had)
      ::setenv("ODBCSYSINI", old.c_str(), 1);
    else
      ::unsetenv("ODBCSYSINI");
  }
};

// Builds the text of an odbcinst.ini with one section per driver. The length of the text so far
// numbers the library, so the first is lib0.so and later ones differ. The files need not exist,
// since the drivers are listed but not loaded.
std::string driverSections(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += "[" + n + "]\nDescription=test\nDriver=/nonexistent/lib" + std::to_string(s.size()) + ".so\n\n";
  return s;
}

}  // namespace

TEST(Getsystem, NativeClientFromTheInstalledDriverList) {
  struct Case {
    std::vector<std::string> installed;
    const char* want;
  };
  // The rows fix an order of preference that does not depend on the order of the list: Driver 17
  // wins over Native Client 11.0 although it is listed second. Driver 18 alone is not chosen and
  // gives "SQL Server", as an empty list does.
  const Case cases[] = {
      {{"SQL Server Native Client 11.0", "ODBC Driver 17 for SQL Server"}, "ODBC Driver 17 for SQL Server"},
      {{"SQL Native Client"}, "SQL Native Client"},
      {{"ODBC Driver 18 for SQL Server"}, "SQL Server"},
      {{"SQLite3", "SQL Server Native Client 10.0"}, "SQL Server Native Client 10.0"},
      {{}, "SQL Server"},
      // off Windows: FreeTDS under its own name, after the native drivers and one registered as "SQL Server"
      {{"SQLite3", "FreeTDS", "PostgreSQL Unicode"}, "FreeTDS"},
      {{"FreeTDS", "SQL Server Native Client 11.0"}, "SQL Server Native Client 11.0"},
      {{"FreeTDS", "SQL Server"}, "SQL Server"},
  };
  for (const auto& c : cases) EXPECT_EQ(chooseNativeClient(c.installed), c.want);
  // through the driver manager over test driver lists; it keeps a list it
  // has read for the rest of the process, so each list is read by a child
  const std::pair<std::vector<std::string>, const char*> lists[] = {
      {{"ODBC Driver 18 for SQL Server", "SQL Server Native Client 11.0", "SQL Native Client"},
       "SQL Server Native Client 11.0"},
      {{"SQL Native Client"}, "SQL Native Client"},
      {{"ODBC Driver 18 for SQL Server"}, "SQL Server"},
      {{"SQLite3", "FreeTDS"}, "FreeTDS"}};
  for (const auto& [installed, want] : lists) {
    xbtest::TempDir dir("frame-odbcinst");
    xbtest::writeFile(dir / "odbcinst.ini", driverSections(installed));
    // Must be set before the child starts, because the child inherits the environment as it is at
    // that moment.
    OdbcSysIni env(dir.str());
    ::setenv("TRAV_ODBC_CHILD", want, 1);
    // Starts this same test program again, limited by the filter to the child test below. Its
    // output goes to a file that is shown only if the exit code is not 0.
    int rc = xbtest::run({"/proc/self/exe", "--gtest_filter=GetsystemChild.*"}, 60, dir / "out.txt");
    ::unsetenv("TRAV_ODBC_CHILD");
    EXPECT_EQ(rc, 0) << want << "\n" << xbtest::readFile(dir / "out.txt");
  }
}

// The half that runs in the child process. The variable carries the expected driver name; in an
// ordinary run it is absent and the test is skipped.
TEST(GetsystemChild, NativeClient) {
  const char* want = std::getenv("TRAV_ODBC_CHILD");
  if (!want) GTEST_SKIP() << "run by NativeClientFromTheInstalledDriverList";
  xb::RuntimeScope scope;
  EXPECT_EQ(getnativeclient(), want);
}

TEST(Getsystem, KeyboardLayoutLists) {
  struct Case {
    std::vector<std::string> installed;
    const char* regional;
    const char* english;
  };
  const Case cases[] = {
      {{"0000041B", "00000409"}, "0000041B", "00000409"},
      {{"0000041B", "00010405"}, "0001041B", ""},
      {{"00000409"}, "00000409", "00000409"},
      {{"00000407"}, "00000407", ""},
  };
  for (const auto& c : cases) {
    // The second value is the index of the active layout, so every case starts on the first one
    // installed.
    KeyboardLayouts kl{c.installed, 0};
    LayoutResult r = detectLayouts(kl);
    // The regional name need not be an installed one: 0000041B together with 00010405 gives
    // 0001041B. The English name is empty when 00000409 is not installed.
    EXPECT_EQ(r.regional, c.regional);
    EXPECT_EQ(r.english, c.english);
    // six steps back over two layouts come back to the start
    if (c.installed.size() == 2) {
      EXPECT_EQ(kl.activeName(), c.installed[0]);
    }
  }
  // Six steps back over four layouts do not close the circle: from index 0 they end at index 2,
  // which is C.
  KeyboardLayouts four{{"A", "B", "C", "D"}, 0};
  detectLayouts(four);
  EXPECT_EQ(four.activeName(), "C");
  switchLayout(four, "A");
  EXPECT_EQ(four.activeName(), "A");
  switchLayout(four, "missing");  // six steps, then wherever it is
  EXPECT_EQ(four.activeName(), "C");
}

TEST(Getsystem, ApplicationObjectSwitchesLayouts) {
  xb::RuntimeScope scope;
  // keyboardLayouts returns the shared state itself, so assigning to it sets what the application
  // object will switch.
  keyboardLayouts() = KeyboardLayouts{{"0000041B", "00000409"}, 0};
  startapp app;
  app.cpovkodkl = "0000041B";
  app.cdefaeng = "00000409";
  // Without an argument the call goes to the English layout, with true to the regional one.
  app.actikeylayout();
  EXPECT_EQ(keyboardLayouts().activeName(), "00000409");
  app.actikeylayout(true);
  EXPECT_EQ(keyboardLayouts().activeName(), "0000041B");
  // With the switch turned off the same call leaves the regional layout active.
  app.lkeyenswitch = false;
  app.actikeylayout();
  EXPECT_EQ(keyboardLayouts().activeName(), "0000041B");
}

namespace {
// Sets TZ for its lifetime.
struct Zone {
  std::string old;
  bool had = false;
  // tzset has to follow the change, because the C library keeps the zone rules it has already
  // worked out.
  explicit Zone(const char* tz) {
    if (const char* o = std::getenv("TZ")) {
      had = true;
      old = o;
    }
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // Restores the variable first and then calls tzset again, so later tests see the earlier zone.
  ~Zone() {
    if (had)
      ::setenv("TZ", old.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
};
}  // namespace

TEST(Getsystem, TimeZoneRules) {
  const int64_t january = 1768478400;  // 2026-01-15 12:00 UTC
  const int64_t july = 1784116800;     // 2026-07-15 12:00 UTC
  {
    Zone z("Europe/Bratislava");
    // Bratislava is one hour ahead of UTC in winter and two in summer, so the result must depend
    // on the moment passed in.
    EXPECT_EQ(gettimezone(january), 1);
    EXPECT_EQ(gettimezone(july), 2);
  }
  {
    Zone z("UTC");
    EXPECT_EQ(gettimezone(july), 0);
  }
  {
    Zone z("Pacific/Kiritimati");
    // Kiritimati is 14 hours ahead of UTC and still gives 0, so a 0 alone does not prove that the
    // zone is UTC.
    EXPECT_EQ(gettimezone(january), 0);
  }
}

TEST(Getsystem, NetworkComputersAreNotAvailable) {
  xb::RuntimeScope scope;
  auto shown = std::make_shared<xb::TestPresenter>();
  xb::setPresenter(shown);
  EXPECT_FALSE(getnetcomp());
  ASSERT_EQ(shown->shown.size(), 1u);
  EXPECT_EQ(shown->shown[0].text, "V tejto verzii operačného systému funkcia nie je dostupná...");
  EXPECT_EQ(shown->shown[0].title, "Posielanie správy");
  EXPECT_EQ(shown->shown[0].type, 48);
}

TEST(GetSystem, WindowsVersionByTypeFromTheSetting) {
  xb::RuntimeScope scope;
  // Without a type the whole text is returned. Type 1 gives family and version, 3 the major
  // number, 4 the minor and 5 the build; 2 and 7 give an empty text. A setting that cannot be read
  // falls back to the built-in 10.0.19045.
  struct Case {
    std::string setting;
    std::optional<int> type;
    std::string want;
  } cases[] = {
      {"", std::nullopt, "Windows 10 10.0 build 19045"},
      {"", 1, "Windows 10.0"},
      {"6.1.7601", std::nullopt, "Windows 7 / Server 2008 R2 6.1 build 7601"},
      {"6.3.9600", 3, "6"},
      {"6.3.9600", 4, "3"},
      {"6.3.9600", 5, "9600"},
      {"10.0.22631", 1, "Windows 10.0"},  // the newer family still reports 10.0
      {"7.2.100", std::nullopt, " 7.2 build 100"},
      {"10.0.19045", 2, ""},
      {"10.0.19045", 7, ""},
      {"garbage", 5, "19045"},
  };
  for (const auto& c : cases) {
    // An empty setting stands for no variable at all, so the one left by the previous case is
    // released.
    if (c.setting.empty())
      xb::vars().release("e_winversion");
    else
      xb::vars().declarePublic("e_winversion").value = xb::Value::character(c.setting);
    EXPECT_EQ(getwinversion(c.type), c.want) << c.setting << " " << c.type.value_or(-1);
  }
}

TEST(GetSystem, SystemColoursFromTheSchemeOrASetting) {
  xb::RuntimeScope scope;
  // Red is in the lowest byte, so 10, 36 and 106 are red, green and blue; together they make
  // 6956042, the number the routine test expects.
  EXPECT_EQ(getsyscolor(13), 10 + 36 * 256 + 106 * 65536);  // the highlight, 0x00BBGGRR
  EXPECT_EQ(getsyscolor(5), 0xFFFFFF);
  EXPECT_EQ(getsyscolor(8), 0);
  EXPECT_EQ(getsyscolor(25), 0);  // not in the scheme
  EXPECT_EQ(getsyscolor(-1), 0);
  // The number in the variable's name is the colour index: 13 becomes 255, and 14 keeps its white
  // from the scheme.
  xb::vars().declarePublic("e_syscolor13").value = xb::Value::number(255);
  EXPECT_EQ(getsyscolor(13), 255);
  EXPECT_EQ(systemHighlightColour(), 255);
  EXPECT_EQ(getsyscolor(14), 0xFFFFFF);
}

TEST(GetSystem, LayoutAndSystemRoutinesAreCallable) {
  xb::RuntimeScope scope;
  registerProfileRoutines();
  auto& kl = keyboardLayouts();
  // Sets both the list and the index, so the result does not depend on what an earlier test left
  // in the shared state.
  kl.installed = {"0000041B", "00000409", "00000405"};
  kl.active = 0;
  EXPECT_EQ(xb::callRoutine("getkl").str(), "0000041B");
  EXPECT_TRUE(xb::callRoutine("actkl", {xb::Value::character("00000405")}).asBool());
  EXPECT_EQ(xb::callRoutine("getkl").str(), "00000405");
  // A layout that is not installed is answered with false, and so is a call without a name.
  EXPECT_FALSE(xb::callRoutine("actkl", {xb::Value::character("00000407")}).asBool());
  EXPECT_FALSE(xb::callRoutine("actkl").asBool());
  EXPECT_EQ(xb::callRoutine("getsyscolor", {xb::Value::number(13)}).toDouble(), 6956042);
  EXPECT_EQ(xb::callRoutine("getwinversion", {xb::Value::number(1)}).str(), "Windows 10.0");
  EXPECT_EQ(xb::callRoutine("getwinversion").str(), "Windows 10 10.0 build 19045");
}

TEST(GetSystem, PocitaceHoldsOneRowPerComputer) {
  xb::RuntimeScope scope;
  auto& s = xb::session();
  const int before = s.selected();
  // Each entry is a name with a major and a minor version. The second argument is this computer's
  // own name; its blanks are trimmed before comparing, so PC-SKLAD gets the sam mark.
  ASSERT_EQ(fillPocitace({{"KANCEL1", 4, 10}, {"SERVER", 5, 0}, {"PC-SKLAD", 10, 0}, {"STARY", 3, 51}}, " PC-SKLAD "), 4);
  // Filling the cursor must leave the caller's work area selected.
  EXPECT_EQ(s.selected(), before);
  xb::Cursor& c = s.need("pocitace");
  struct Row {
    const char *meno, *cverzia, *verzia;
    bool sam;
  } want[] = {{"KANCEL1", "Win98", "4.10", false},
              {"SERVER", "Win2000", "5.0", false},
              {"PC-SKLAD", "WinXP", "10.0", true},
              {"STARY", "3.51", "3.51", false}};
  c.goTop();
  for (const auto& w : want) {
    ASSERT_FALSE(c.eof());
    EXPECT_EQ(xb::alltrim(c.get("meno").str()), w.meno);
    EXPECT_EQ(xb::alltrim(c.get("cverzia").str()), w.cverzia);
    EXPECT_EQ(xb::alltrim(c.get("verzia").str()), w.verzia);
    EXPECT_EQ(c.get("sam").asBool(), w.sam) << w.meno;
    c.skip();
  }
  EXPECT_TRUE(c.eof());
  // the next call replaces the cursor; no entries leave it open and empty
  EXPECT_EQ(fillPocitace({}, "PC-SKLAD"), 0);
  // need finds the cursor by alias, so it is still open although it has no rows.
  EXPECT_EQ(s.need("pocitace").reccount(), 0u);
}

TEST(GetSystem, NumbersInTextsAndFonts) {
  xb::RuntimeScope scope;
  struct Case {
    // A double, because 4294967295 and larger values do not fit a signed 32-bit integer.
    double n;
    std::string bytes;
  } cases[] = {{0, std::string(4, '\0')},
               {1, std::string("\x01\0\0\0", 4)},
               {340, std::string("\x54\x01\0\0", 4)},
               {4294967295.0, "\xff\xff\xff\xff"},
               {-1, "\xff\xff\xff\xff"},
               {4294967296.0 + 5, std::string("\x05\0\0\0", 4)}};
  for (const auto& c : cases) {
    // The lowest byte comes first: 340 is 0x154 and gives 54 01 00 00. Values wrap at 2^32, so
    // 4294967301 gives the same bytes as 5.
    EXPECT_EQ(long2str(c.n), c.bytes) << c.n;
    // The text carries no sign, so -1 comes back as 4294967295; larger numbers come back as their
    // remainder.
    EXPECT_EQ(str2long(c.bytes), c.n < 0 ? 4294967295.0 : std::fmod(c.n, 4294967296.0)) << c.n;
  }
  // A text shorter than four bytes is read as far as it goes.
  EXPECT_EQ(str2long("\x10\x20"), 0x2010);
  // The count limits the bytes read, so the third one is ignored.
  EXPECT_EQ(strtobin("\x01\x02\x03", 2), 0x0201);
  // The expected value is 2^48 - 1, six bytes of ones: neither the count of 9 nor the seventh byte
  // adds anything.
  EXPECT_EQ(strtobin("\xff\xff\xff\xff\xff\xff\xff", 9), 281474976710655.0);
  EXPECT_EQ(strtobin("abc", 0), 0);
  EXPECT_EQ(getsysfont().cfontmessage, "Tahoma");
  EXPECT_EQ(getsysfont().cfontmenu, "Tahoma");
  xb::vars().declarePublic("e_menufont").value = xb::Value::character("Arial");
  EXPECT_EQ(getsysfont().cfontmenu, "Arial");
}

TEST(GetSystem, NamedAnswersFromTheSystemOrTheirSettings) {
  xb::RuntimeScope scope;
  auto& v = xb::vars();
  std::string user = xb::os::userName();
  // A name longer than 24 characters is not cut but replaced by 25 blanks.
  EXPECT_EQ(getusername(), xb::len(user) > 24 ? std::string(25, ' ') : user);
  EXPECT_EQ(getcomputername(), xb::os::computerName());
  EXPECT_EQ(getdefaultprinter(), xb::os::defaultPrinter());
  std::string tmp = getwintempdir();
  ASSERT_FALSE(tmp.empty());
  // The path ends with a slash, so a file name can be appended directly.
  EXPECT_EQ(tmp.back(), '/');
  EXPECT_TRUE(fs::is_directory(tmp));
  // no Windows folders here unless configured
  EXPECT_EQ(getwindir(), "");
  EXPECT_EQ(getwinsysdir(), "");
  v.declarePublic("e_windir").value = Value::character("/srv/win");
  v.declarePublic("e_winsysdir").value = Value::character("/srv/win/system32");
  EXPECT_EQ(getwindir(), "/srv/win");
  EXPECT_EQ(getwinsysdir(), "/srv/win/system32");
  // the volume of the current folder, or of the folder named
  xbtest::TempDir dir("frame-volume");
  xb::os::setDefaultFolder(dir.str());
  std::string serial = getvolumename();
  EXPECT_EQ(serial, xb::os::volumeSerialNumberText(xb::os::volumeSerial(dir.str())));
  EXPECT_EQ(getvolumename(dir.str()), serial);
  // A folder that does not exist has no volume to ask, and the answer is the text "0".
  EXPECT_EQ(getvolumename(dir / "missing/folder"), "0");
  // a configured answer wins over the routing table
  v.declarePublic("e_inetonline").value = Value::logical(false);
  EXPECT_FALSE(isinetonline());
  v.assign("e_inetonline", Value::logical(true));
  EXPECT_TRUE(isinetonline());
  EXPECT_TRUE(getdateformat());
}

TEST(GetSystem, TheObjectAnswersByName) {
  xb::RuntimeScope scope;
  registerProfileRoutines();
  xb::vars().declarePublic("e_sysfont").value = Value::character("Segoe UI");
  xb::vars().declarePublic("e_menufont").value = Value::character("Arial");
  auto o = xb::createObject("getsystem");
  // Creating the object does not fill its font properties; they stay empty until getsysfont is
  // called on it.
  EXPECT_EQ(o->get("cfontmessage").str(), "");
  o->call("getsysfont");
  EXPECT_EQ(o->get("cfontmessage").str(), "Segoe UI");
  EXPECT_EQ(o->get("cfontmenu").str(), "Arial");
  EXPECT_EQ(o->call("getcomputername").str(), xb::os::computerName());
  EXPECT_EQ(o->call("getwinversion", {Value::number(1)}).str(), "Windows 10.0");
  EXPECT_EQ(o->call("getsyscolor", {Value::number(13)}).toDouble(), getsyscolor(13));
  // 305419896 is 0x12345678, so the bytes 78 56 34 12 travel through a character value and must
  // come back unchanged.
  EXPECT_EQ(o->call("str2long", {o->call("long2str", {Value::number(305419896)})}).toDouble(), 305419896);
  EXPECT_EQ(o->call("getwintempdir").str(), getwintempdir());
}

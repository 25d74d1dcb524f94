#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/login.h"
#include "frame/startapp.h"
#include "frame/tests/test_tables.h"
#include "frame/userlog.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;
namespace fs = std::filesystem;

namespace {

using Calls = std::vector<std::string>;

// What the suite's components were asked, kept in the runtime of the test
// (the routine registry is process-wide, so a routine never points into a
// test that has ended).
struct CallLog {
  Calls calls;
};
// Handed out by reference, so a test can clear the log halfway and compare just the calls that
// follow.
Calls& calls() { return xb::rt().ext<CallLog>().calls; }

// Text is logged as it stands, numbers are cut to an int, dates become the word "date" and other
// kinds become "?". The number 120 and the text "120" therefore look the same in the log. A call
// without arguments gives the bare name, while one empty text gives "x []".
std::string describe(const std::string& name, const std::vector<Value>& a) {
  std::string s = name;
  for (const auto& v : a)
    s += " [" + (v.isText() ? v.str() : v.kind() == xb::Kind::Date ? std::string("date") : v.isNumeric() ? std::to_string(int(v.toDouble())) : std::string("?")) + "]";
  return s;
}

void recorder(const std::string& name, std::function<void(std::vector<Value>&)> also = {}) {
  xb::registerRoutine(name, [name, also](std::vector<Value>& a) {
    // Logged before the extra action runs, so calls made inside that action come later in the log.
    calls().push_back(describe(name, a));
    if (also) also(a);
    return Value::logical(true);
  });
}

// A class of the suite that records the methods called on it.
class Recorded : public xb::Object {
 public:
  // The registered name the object was created under; one C++ class serves several suite classes
  // and the log tells them apart by this.
  std::string cls;
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(Recorded, xb::Object, b) {
  // The lambdas capture just the pointer, which is enough because string literals live as long as
  // the program.
  for (const char* m : {"show", "refresh", "restore"})
    b.method(m, [m](Recorded& o, std::vector<Value>& a) {
      calls().push_back(describe(o.cls + "." + m, a));
      return Value::logical(true);
    });
}
// Creation is logged as "new " plus the name, so a test sees when an object was made as well as
// what was called on it.
void recordedClass(const std::string& name) {
  xb::registerClass(name, [name] {
    auto o = std::make_shared<Recorded>();
    o->cls = name;
    calls().push_back("new " + name);
    return std::static_pointer_cast<xb::Object>(o);
  });
}

// A routine that is not registered ends up in the error handler as a missing .prg, so names the
// tested paths call need an entry here.
void registerSuiteDoubles() {
  for (const char* r : {"e_login", "SYSTEMM", "JUCETM", "SKLADM", "SKLADMscr", "e_scrrclick", "onshutdown",
                        "e_aktlog", "e_sms", "qvaroini", "ehelpweb", "x", "e_dphset", "ucetstart", "inzerstart",
                        "hnimstart", "expestart", "servstart", "oprastart", "skladstart", "qvmnstart", "mzdystart",
                        "ekantostart"})
    recorder(r);
  for (const char* c : {"tlbToolBar", "cmdkomplet", "winpos"}) recordedClass(c);
  // the message box through the presenter, as the stand-in asks it
  xb::registerRoutine("qvmessagebox", [](std::vector<Value>& a) {
    // Expects text, type and title in that order and reads all three, so a caller must pass three
    // arguments.
    return Value::number(qvmessagebox(a[0].str(), int(a[1].toDouble()), a[2].str()));
  });
}

// A program folder `prog` (current at start) with a DBF firm FIRMA1 below it.
struct Env {
  // Declared first, so it is built before the other members and destroyed after them.
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"frame-login"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::string prog, firm;
  std::shared_ptr<startapp> app;

  explicit Env(const char* program = "SKLAD") {
    prog = dir / "prog";
    firm = prog + "/FIRMA1";
    fs::create_directories(firm);
    // The current folder starts at the program folder; loginForm() later moves it to the firm, and
    // relative table names then resolve there.
    xb::os::setDefaultFolder(prog);
    xb::setStartFolder(prog);
    xb::setPresenter(shown);
    xb::setProgramName(program);
    // Fixed at 16 March 2026, 9:00, with the time of day given in milliseconds (9 * 3600000), so
    // results that depend on today do not change between runs.
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 16), 9 * 3600000));
    // With virtual time the loop does not have to wait in real time for its timeouts.
    xb::eventLoop().useVirtualTime(true);
    registerSuiteDoubles();
    app = createApp();
    // Becomes the last part of the user's profile folder, as in PROFILY/jan/PC1.
    app->cwinmachinename = "PC1";
    // the definition tables of the test live in the program folder
    xb::os::setSearchPath(prog + "/DBQVTABINI");
  }
  // The destructor body runs before the members are destroyed, so the app is released while its
  // runtime still exists.
  ~Env() { releaseApp(); }

  // A definition table of settings: rows of name, type, default.
  void definition(const std::string& name, const std::vector<std::vector<std::string>>& rows) {
    // Each row must hold at least three strings, because the first three are read without a size
    // check.
    std::vector<std::vector<Value>> r;
    for (const auto& row : rows)
      r.push_back({Value::character(row[0]), Value::character(row[1]), Value::character(row[2])});
    fs::create_directories(prog + "/DBQVTABINI");
    trav::testing::table(prog + "/DBQVTABINI/" + name + ".dbf", {{"PREMENNA", 'C', 30}, {"TYP", 'C', 1}, {"DEFAHODN", 'C', 10}}, r);
  }

  // The login form: a user with an application letter on the DBF firm; it
  // ends the login's event loop as the form's OK button does.
  void loginForm(const std::string& user, const std::string& letter, bool logsIn = true) {
    // Copied to a local so that the lambda captures the string and not this Env, which may be gone
    // while the routine is still registered.
    std::string f = firm;
    recorder("e_login", [user, letter, f, logsIn](std::vector<Value>&) {
      // The app is looked up when the form is called, for the same reason.
      auto a = oapp();
      if (logsIn) {
        a->cusername = user;
        a->cuserloginname = user;
        a->cuzivatel = "Ján Novák";
        a->ctypapl = letter;
        a->caktfirma = "FIRMA1";
        a->cmenofirmy = "Firma 1";
        a->caktadr = f;
        a->lsql = false;
        a->cappmenu = "SKLADM";
        xb::os::setDefaultFolder(f);
        // Sets the login's own flag. Without it the loop still ends through the event posted
        // below, and login() returns false.
        xb::vars().assign("koniec", Value::logical(true));
      }
      // Posted instead of called directly, so that the loop is ended by an event it takes from the
      // queue, after this routine has returned.
      xb::eventLoop().post([] { xb::eventLoop().clearEvents(); });
    });
  }

  std::string text(const char* name) {
    auto& v = xb::vars();
    return v.type(name) == 'C' ? xb::alltrim(v.get(name).str()) : std::string("<none>");
  }
};

}  // namespace

TEST(Login, StockProgramLogsInSetsUpTheFirmAndInstallsTheMenus) {
  // Three names in three overlapping tables reveal the order skladini, ucetini, retaxini: x_a ends
  // as "ucet", x_b and x_c as "retax". Any other order would change at least one of them.
  Env e("SKLAD");
  // each pair of families shares a variable: the one declared later wins
  e.definition("skladini", {{"x_a", "C", "sklad"}, {"x_c", "C", "sklad"}});
  e.definition("ucetini", {{"x_a", "C", "ucet"}, {"x_b", "C", "ucet"}});
  // r_kasa picks the row K1 of s_kasy, whose SKLAD is 07, and that value replaces the default "00"
  // of s_hocskl.
  e.definition("retaxini", {{"x_b", "C", "retax"}, {"x_c", "C", "retax"}, {"r_kasa", "C", "K1"}, {"s_hocskl", "C", "00"}});
  trav::testing::table(e.firm + "/s_kasy.dbf", {{"KASA", 'C', 5}, {"SKLAD", 'C', 3}},
                       {{Value::character("K0"), Value::character("01")}, {Value::character("K1"), Value::character("07")}});
  xb::vars().declarePublic("e_scan").value = Value::character("COM3");
  xb::vars().declarePublic("e_scport").value = Value::number(9600);
  e.loginForm("jan", "S");
  // Supplies only dph1; u_dph2 is still expected to come out as 20.
  recorder("e_dphset", [](std::vector<Value>&) { xb::vars().declarePublic("dph1").value = Value::number(23); });

  ASSERT_TRUE(e.app->login());

  // the program's own table SKLADINI, then ucetini and retaxini, then the register
  EXPECT_EQ(xb::vars().get("cdabaini").str(), "SKLADINI");
  EXPECT_EQ(e.text("x_a"), "ucet");
  EXPECT_EQ(e.text("x_b"), "retax");
  EXPECT_EQ(e.text("x_c"), "retax");
  EXPECT_EQ(e.text("s_hocskl"), "07");
  EXPECT_EQ(e.text("s_scan"), "COM3");
  EXPECT_DOUBLE_EQ(xb::vars().get("s_scport").toDouble(), 9600);
  EXPECT_EQ(e.text("d_scan"), "<none>");
  // the firm settings and the session row
  EXPECT_EQ(e.text("f_typpr"), "V");
  // Row 0 means that no session was registered, as the QVARO test checks.
  EXPECT_GT(registeredRow(), 0u);
  {
    auto t = xb::dbf::Table::open(userlogPath());
    ASSERT_TRUE(t);
    // The log of users stays in the program folder although the login has moved the current folder
    // to the firm.
    EXPECT_EQ(fs::path(userlogPath()).parent_path(), fs::path(e.prog));
  }
  EXPECT_TRUE(xb::rt().set.deleted);
  // the packing list of the firm
  {
    auto t = xb::dbf::Table::open(e.firm + "/paktable.dbf");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->fields().size(), 1u);
    EXPECT_EQ(t->fields()[0].name, "DABA");
    EXPECT_EQ(t->fields()[0].type, 'C');
    EXPECT_EQ(t->fields()[0].width, 20);
  }
  EXPECT_TRUE(fs::is_directory(e.prog + "/PROFILY/jan/PC1"));
  // Guards the upper-case spelling: on a case-sensitive file system "profily" would be a second
  // folder.
  EXPECT_FALSE(fs::exists(e.prog + "/profily"));
  // the VAT rates of today and the main window
  EXPECT_DOUBLE_EQ(xb::vars().get("u_dph1").toDouble(), 23);
  EXPECT_DOUBLE_EQ(xb::vars().get("u_dph2").toDouble(), 20);
  EXPECT_DOUBLE_EQ(mainWindow()->windowstate, 2);
  EXPECT_TRUE(mainWindow()->visible);
  ASSERT_TRUE(scrRightClick());
  EXPECT_EQ(xb::vars().type("otoolbar"), 'O');
  // the private flag of the login is gone with it; the key texts stay
  EXPECT_FALSE(xb::vars().exists("koniec"));
  EXPECT_EQ(xb::vars().get("k_daba").str(), std::string(10, ' '));
  EXPECT_EQ(xb::vars().get("k_pole").str(), std::string(10, ' '));
  // Compares the whole log, so an extra, missing or reordered call fails. The toolbar is refreshed
  // both before and after the start routine, and the menus come last.
  EXPECT_EQ(calls(), (Calls{"e_login [SKLAD]", "new tlbToolBar", "tlbToolBar.show", "tlbToolBar.refresh", "skladstart",
                            "tlbToolBar.refresh", "SKLADMscr", "e_scrrclick", "e_dphset [date]", "SYSTEMM", "SKLADM"}));
}

TEST(Login, FormWithoutLoginCancelsWithNothingWritten) {
  Env e("SKLAD");
  e.loginForm("jan", "S", /*logsIn=*/false);
  // The loop ends here without the flag being set, which login() takes as a cancel; the form is
  // then the only call made.
  EXPECT_FALSE(e.app->login());
  EXPECT_EQ(calls(), (Calls{"e_login [SKLAD]"}));
  EXPECT_FALSE(fs::exists(userlogPath()));
  EXPECT_FALSE(fs::exists(e.firm + "/paktable.dbf"));
  EXPECT_FALSE(fs::exists(e.prog + "/PROFILY"));
  EXPECT_EQ(e.text("f_typpr"), "<none>");
  EXPECT_FALSE(scrRightClick());
}

TEST(Login, MainProgramEndsRightAfterTheForm) {
  // Under this program name login() succeeds but stops after the form: no settings, session row,
  // packing list or menus.
  Env e("QVARO");
  e.definition("ucetini", {{"x_a", "C", "ucet"}});
  e.loginForm("jan", "S");
  EXPECT_TRUE(e.app->login());
  EXPECT_EQ(calls(), (Calls{"e_login [QVARO]"}));
  EXPECT_EQ(e.text("x_a"), "<none>");
  EXPECT_EQ(e.text("f_typpr"), "<none>");
  EXPECT_FALSE(fs::exists(userlogPath()));
  EXPECT_EQ(registeredRow(), 0u);
  EXPECT_FALSE(fs::exists(e.firm + "/paktable.dbf"));
}

TEST(Login, DbfFirmContainerOpenedAndWindowPositionRestored) {
  Env e("SKLAD");
  e.loginForm("jan", "S");
  xb::vars().declarePublic("e_prnofs").value = Value::logical(true);
  xb::vars().declarePublic("druc").value = Value::character("J");
  e.app->caktdbc = "missing";
  EXPECT_TRUE(e.app->login());
  // the missing container went to the run's error handler, and the login went on
  bool reported = false;
  // Matches only at the start of the text, so a message that merely mentions the handler further
  // on does not count.
  for (const auto& s : e.shown->shown) reported |= s.kind == "LOG" && s.text.find("e_errhand: 1 ") == 0;
  EXPECT_TRUE(reported);
  EXPECT_FALSE(xb::vars().get("lpodv").asBool());
  EXPECT_TRUE(xb::vars().get("ljedn").asBool());
  bool restored = false;
  // The "?" is an argument that is neither text, date nor number.
  for (const auto& c : calls()) restored |= c == "winpos.restore [_SCREEN_S] [?]";
  EXPECT_TRUE(restored);
  // The stock login above, which has no e_prnofs, leaves 2 here.
  EXPECT_DOUBLE_EQ(mainWindow()->windowstate, 0);
}

TEST(Login, FamiliesRegisterAndStartRoutinesByLetter) {
  struct Case {
    const char* letter;
    std::vector<std::string> families;
    bool reg;
    const char* start;
  };
  // The order inside each family list matters, because a table read later overrides the names it
  // shares with an earlier one. An empty start text means that the letter has no start routine.
  const Case cases[] = {
      {"S", {"ucetini", "retaxini"}, true, "skladstart"},
      {"F", {"ucetini", "retaxini", "skladini"}, true, "skladstart"},
      {"V", {"ucetini", "retaxini", "skladini"}, true, "servstart"},
      {"T", {"serviini", "ucetini", "retaxini", "skladini"}, false, "servstart"},
      {"P", {"serviini", "ucetini", "retaxini", "skladini"}, false, "oprastart"},
      {"Y", {"ucetini", "retaxini", "skladini"}, true, ""},
      {"D", {"ucetini", "retaxini", "skladini"}, false, "expestart"},
      {"H", {"ucetini"}, false, "hnimstart"},
      {"Z", {"ucetini", "skladini"}, false, ""},
      {"C", {"mzdyini"}, false, ""},
      {"N", {"ucetini", "skladini", "retaxini", "expedini"}, false, "qvmnstart"},
      {"U", {"expedini"}, false, "ucetstart"},
      {"M", {}, false, "mzdystart"},
      {"Q", {"ucetini", "retaxini", "skladini"}, false, "ekantostart"},
      {"X", {}, false, ""},
      {"", {}, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deklarFamilies(c.letter), c.families) << c.letter;
    EXPECT_EQ(deklarRegister(c.letter), c.reg) << c.letter;
    EXPECT_EQ(startRoutine(c.letter), c.start) << c.letter;
  }
  // The letter is trimmed and upper-cased before it is looked up.
  EXPECT_EQ(deklarFamilies(" s"), deklarFamilies("S"));
}

TEST(Login, DeklarDeclaresByLetterWithScannerAndRegisterSettings) {
  struct Case {
    const char* letter;
    std::vector<const char*> declared, absent;
  };
  const Case cases[] = {
      {"P", {"v_serv", "u_ucet", "r_kasa", "s_sklad", "s_scan", "s_scport"}, {"m_mzdy", "s_hocskl"}},
      {"C", {"m_mzdy", "s_scan"}, {"u_ucet", "v_serv", "s_hocskl"}},
      {"D", {"d_scan", "d_scport", "u_ucet"}, {"s_scan", "h_scan"}},
      {"H", {"h_scan", "u_ucet"}, {"s_scan", "d_scan", "s_sklad"}},
      {"S", {"s_hocskl", "s_scan", "r_kasa"}, {"s_sklad"}},
  };
  for (const auto& c : cases) {
    // A new Env for each letter, since public variables left by one case would spoil the checks
    // for absent names in the next.
    Env e("SKLAD");
    e.definition("serviini", {{"v_serv", "C", "1"}});
    e.definition("ucetini", {{"u_ucet", "C", "1"}});
    e.definition("retaxini", {{"r_kasa", "C", "K1"}});
    e.definition("skladini", {{"s_sklad", "C", "1"}});
    e.definition("mzdyini", {{"m_mzdy", "C", "1"}});
    trav::testing::table(e.prog + "/s_kasy.dbf", {{"KASA", 'C', 5}, {"SKLAD", 'C', 3}},
                         {{Value::character("K1"), Value::character("07")}});
    xb::vars().declarePublic("e_scan").value = Value::character("COM3");
    xb::vars().declarePublic("e_scport").value = Value::number(2);
    // Names a table that does not exist, so only the letter's families declare anything. That is
    // why s_sklad is absent for "S", whose families leave out skladini.
    xb::vars().declarePublic("cdabaini").value = Value::character("NOTHERE");
    e.app->ctypapl = c.letter;
    e.app->deklar();
    for (const char* n : c.declared) EXPECT_TRUE(xb::vars().exists(n)) << c.letter << " " << n;
    for (const char* n : c.absent) EXPECT_FALSE(xb::vars().exists(n)) << c.letter << " " << n;
    // the toolbar of a program without `lctoolbar`
    EXPECT_EQ(xb::vars().type("lctoolbar"), 'L');
    EXPECT_EQ(xb::vars().type("otoolbar"), 'O');
  }
}

TEST(Login, DeklarWithTheButtonBarKeepsNoToolbar) {
  Env e("SKLAD");
  xb::vars().declarePublic("lctoolbar").value = Value::logical(true);
  e.app->ctypapl = "S";
  e.app->deklar();
  // Type 'U' means undefined: with the button bar on, no toolbar variable is left behind.
  EXPECT_EQ(xb::vars().type("otoolbar"), 'U');
  EXPECT_EQ(calls(), (Calls{"new cmdkomplet"}));
}

TEST(Login, StartRoutinesAndMenus) {
  for (const auto& [letter, want] : std::vector<std::pair<std::string, Calls>>{
           {"V", {"servstart"}}, {"T", {"servstart"}}, {"F", {"skladstart"}}, {"C", {}}}) {
    Env e("SKLAD");
    e.app->ctypapl = letter;
    e.app->dopredstart();
    // deklar() is not called here, so the log holds just the start routine, or nothing for "C".
    EXPECT_EQ(calls(), want) << letter;
  }
  {
    Env e("UCTO");
    e.app->caktdbc = "UCTY";
    xb::vars().declarePublic("druc").value = Value::character("J");
    e.app->domenu();
    EXPECT_EQ(e.app->cappmenu, "JUCETM");
    EXPECT_EQ(calls(), (Calls{"SYSTEMM", "JUCETM"}));
  }
  {
    Env e("QVARO");
    e.app->caktdbc = "UCTY";  // double-entry bookkeeping keeps the menu
    // The extension is dropped before the menu is run, and SYSTEMM is not called under this
    // program name.
    e.app->cappmenu = "SKLADM.MPR";
    e.app->domenu();
    EXPECT_EQ(calls(), (Calls{"SKLADM"}));
  }
}

TEST(Login, ShortcutMenuOfTheMainWindow) {
  Env e("SKLAD");
  e.app->cappmenu = "SKLADM";
  // the application's own bars, added by name as its "scr" program does
  recorder("SKLADMscr", [](std::vector<Value>&) {
    auto menu = xb::vars().get("scrRightClick").obj();
    menu->call("definebar", {Value::number(1), Value::character("Príjemky"), Value::character(""), Value::character("x"),
                             Value::character("prijem")});
    menu->call("definebar", {Value::number(2), Value::character("Výdajky")});
    // Tells the caller how many bars are taken. The common part continues from there: a separator
    // at 3, "Obnova menu" at 4 and so on up to "Koniec" at 11.
    xb::vars().declarePublic("aktbar").value = Value::number(2);
  });
  xb::vars().declarePublic("e_smstyp").value = Value::character("GSMBRANA");
  e.app->scrrightclick();
  auto menu = scrRightClick();
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->captions(),
            (std::vector<std::string>{"Príjemky", "Výdajky", "\\-", "Obnova menu", "\\-", "Poslať správu", "Poslať SMS",
                                      "\\-", "Prostredie", "\\-", "Koniec"}));
  EXPECT_DOUBLE_EQ(xb::vars().get("aktbar").toDouble(), 11);
  EXPECT_EQ(calls(), (Calls{"SKLADMscr", "e_scrrclick"}));
  // Bars are numbered from 1 but stored from 0, so these are bars 6 and 7, the two for sending
  // messages.
  EXPECT_EQ(menu->bars[5].picture, menu->bars[6].picture);
  EXPECT_FALSE(menu->bars[5].picture.empty());

  // choosing bars runs their actions
  calls().clear();
  EXPECT_TRUE(menu->choose(1));
  EXPECT_FALSE(menu->choose(3));   // a separator
  EXPECT_FALSE(menu->choose(99));  // no such bar
  EXPECT_TRUE(menu->choose(6));
  EXPECT_TRUE(menu->choose(7));
  EXPECT_TRUE(menu->choose(9));
  EXPECT_TRUE(menu->choose(11));
  // Rebuilding the menus runs SYSTEMM and then the application's menu, hence two log entries for
  // one choice.
  EXPECT_TRUE(menu->choose(4));
  EXPECT_EQ(calls(), (Calls{"x [prijem]", "e_aktlog", "e_sms", "qvaroini", "onshutdown", "SYSTEMM", "SKLADM"}));

  // without an SMS channel, and with an application program that fails
  calls().clear();
  // A value of blanks counts as no channel, so the SMS bar is left out.
  xb::vars().declarePublic("e_smstyp").value = Value::character("        ");
  xb::registerRoutine("SKLADMscr", [](std::vector<Value>&) -> Value { throw xb::Error(12, "Variable 'x' is not found."); });
  size_t before = e.shown->shown.size();
  e.app->scrrightclick();
  // With no bars from the application the menu also starts without a separator, and nothing of the
  // first menu carries over.
  EXPECT_EQ(scrRightClick()->captions(), (std::vector<std::string>{"Obnova menu", "\\-", "Poslať správu", "\\-",
                                                                   "Prostredie", "\\-", "Koniec"}));
  EXPECT_EQ(e.shown->shown.size(), before);  // ignored: nothing reported
  EXPECT_EQ(calls(), (Calls{"e_scrrclick"}));
}

namespace {
// A form of the registry that records the close requests and may refuse them.
class TestForm : public xb::Object {
 public:
  int asked = 0;
  bool refuse = false;
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(TestForm, xb::Object, b) {
  b.method("queryunload", [](TestForm& f, std::vector<Value>&) {
    ++f.asked;
    return Value::logical(!f.refuse);
  });
}

// Runs `step` as an event of the loop, with one more event queued behind it;
// true when the step ended the loop.
bool endedBy(std::function<void()> step) {
  auto& loop = xb::eventLoop();
  loop.post(std::move(step));
  loop.post([] {});
  bool ended = loop.readEvents(1000);
  // Without this the empty event could remain for the next call and run ahead of that call's own
  // step.
  loop.doEvents();  // what an ended loop left queued
  return ended;
}
}  // namespace

TEST(Login, KoniecEndsTheLoopAsAsked) {
  Env e("SKLAD");
  auto& app = *e.app;
  const std::string question = "Chcete skutočne ukončiť prácu s programom ?";
  // without arguments: at once, no question
  EXPECT_TRUE(endedBy([&] { app.koniec(); }));
  EXPECT_TRUE(e.shown->shown.empty());
  EXPECT_FALSE(app.lshutdown);

  // with an active form: that form is asked to close, the loop goes on
  auto form = std::make_shared<TestForm>();
  xb::forms().add(form);
  EXPECT_FALSE(endedBy([&] { app.koniec(true); }));
  EXPECT_EQ(form->asked, 1);
  // The form agreed to close and is no longer registered, so the next call finds none and gets as
  // far as the question.
  EXPECT_FALSE(xb::forms().isOpen(form.get()));
  EXPECT_TRUE(e.shown->shown.empty());

  // no form: the question; No keeps the loop, Yes ends it
  e.shown->answers = {xb::mb::AnswerNo, xb::mb::AnswerYes};
  EXPECT_FALSE(endedBy([&] { app.koniec(true); }));
  ASSERT_EQ(e.shown->shown.size(), 1u);
  EXPECT_EQ(e.shown->shown[0].text, question);
  EXPECT_EQ(e.shown->shown[0].title, "Ukončenie programu");
  // The second button of a Yes/No box is No, so pressing Enter by habit does not end the program.
  EXPECT_EQ(e.shown->shown[0].type, xb::mb::YesNo + xb::mb::IconExclamation + xb::mb::DefaultSecond);
  EXPECT_TRUE(endedBy([&] { app.koniec(true); }));
  EXPECT_EQ(e.shown->shown.size(), 2u);

  // forced: no question, lshutdown set; an active form is closed first
  auto stubborn = std::make_shared<TestForm>();
  stubborn->refuse = true;
  xb::forms().add(stubborn);
  // lshutdown is set even though the form refuses and the loop goes on. The next call closes the
  // form, and only the one after it, with no form left, ends the loop.
  EXPECT_FALSE(endedBy([&] { app.koniec(true, true); }));
  EXPECT_EQ(stubborn->asked, 1);
  EXPECT_TRUE(app.lshutdown);
  stubborn->refuse = false;
  EXPECT_FALSE(endedBy([&] { app.koniec(true, true); }));
  EXPECT_TRUE(endedBy([&] { app.koniec(true, true); }));
  EXPECT_TRUE(app.lshutdown);
  EXPECT_EQ(e.shown->shown.size(), 2u);

  // by name, as the toolbar calls it
  EXPECT_TRUE(endedBy([&] { app.call("koniec", {Value::logical(true), Value::logical(false)}); }));
  EXPECT_TRUE(app.lshutdown);  // the second argument counts by its presence
}

TEST(Login, WebHelpTopicAndForms) {
  Env e("SKLAD");
  // an argument wins
  e.app->gowebhelp("sklad_prijem");
  // a form whose help topic is empty: its name
  auto named = std::make_shared<xb::EmptyObject>();
  named->addProperty("helptopic", Value::character(""));
  named->addProperty("name", Value::character("frmPrijem"));
  // Present to show the order of choice: the form's name is used before its help context, so 7
  // does not appear in the log.
  named->addProperty("helpcontextid", Value::number(7));
  xb::forms().add(named);
  e.app->gowebhelp();
  named->set("helptopic", Value::character("prijemky"));
  e.app->gowebhelp();
  // Released so that the next form added is the one the help looks at.
  xb::forms().release(named.get());
  // only a help context
  auto numbered = std::make_shared<xb::EmptyObject>();
  numbered->addProperty("helpcontextid", Value::number(120));
  xb::forms().add(numbered);
  e.app->gowebhelp();
  xb::forms().release(numbered.get());
  // no form at all
  e.app->gowebhelp();
  // forms with and without a parameter
  e.app->do_message("e_sms");
  e.app->do_message("x", Value::character(""));
  EXPECT_EQ(calls(), (Calls{"ehelpweb [sklad_prijem]", "ehelpweb [frmPrijem]", "ehelpweb [prijemky]", "ehelpweb [120]",
                            "ehelpweb []", "e_sms", "x []"}));
  // a form that does not exist goes to the error handler; the program goes on
  e.app->do_message("e_nothere");
  ASSERT_FALSE(e.shown->shown.empty());
  EXPECT_EQ(e.shown->shown.back().text, "e_errhand: 1 File 'e_nothere.prg' does not exist.");
}

TEST(Login, WebHelpStandInOpensThePageWithAnArgumentVector) {
  Env e("SKLAD");
  // a desktop opener of our own on PATH records the arguments it was given
  const std::string bin = e.dir / "bin", out = e.dir / "opened.txt";
  xbtest::writeFile(bin + "/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + out + "'; done\n");
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  const char* old = std::getenv("PATH");
  // Copied at once, because setenv() may invalidate the pointer that getenv() returned.
  std::string saved = old ? old : "";
  ::setenv("PATH", (bin + ":" + saved).c_str(), 1);
  e.app->chelpdir = "https://help.localhost/help";
  // Calls the C++ function itself, not the recorded routine of the same name. The topic has to
  // arrive as one encoded argument; had it been split at the blanks, the file would hold several
  // lines.
  bool opened = ehelpweb("skl ad;rm -rf x");
  e.app->chelpdir = "";
  bool withoutAddress = ehelpweb("x");
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_TRUE(opened);
  EXPECT_FALSE(withoutAddress);
  // A single line also shows that the call with an empty chelpdir opened nothing.
  EXPECT_EQ(xbtest::readFile(out), "https://help.localhost/help/skl%20ad%3Brm%20-rf%20x\n");
}

TEST(Login, HelpFileAndAboutBox) {
  Env e("SKLAD");
  xbtest::writeFile(e.prog + "/sklad.chm", "help");
  e.app->chelpfile = "sklad.chm";
  EXPECT_TRUE(e.app->aktivujhelp());
  EXPECT_EQ(fs::path(activeHelpFile()), fs::path(e.prog + "/sklad.chm"));
  // A file that is not found also drops the help file that was active before.
  EXPECT_FALSE(e.app->aktivujhelp("missing.chm"));
  EXPECT_EQ(activeHelpFile(), "");
  // Found although the file on disk is named in lower case.
  EXPECT_TRUE(e.app->aktivujhelp("SKLAD.CHM"));
  EXPECT_FALSE(e.app->aktivujhelp(""));
  EXPECT_EQ(activeHelpFile(), "");

  // Stands for a leftover value; about() must have removed the variable by the time it returns.
  xb::vars().declarePublic("grobjekt").value = Value::number(1);
  registerLoginRoutines();
  ASSERT_TRUE(xb::classRegistered("about"));
  e.app->ctypapl = "S";
  // Emptied so that the count below covers the about box alone.
  e.shown->shown.clear();
  e.app->about();
  EXPECT_FALSE(xb::vars().exists("grobjekt"));
  ASSERT_EQ(e.shown->shown.size(), 1u);
  EXPECT_EQ(e.shown->shown[0].kind, "MESSAGEBOX");
  EXPECT_NE(e.shown->shown[0].text.find("SKLAD 5.0.1.1 (S)"), std::string::npos);
}

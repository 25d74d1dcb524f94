/*
 * Takes the program from the login form to its running main window and later ends it. `login`
 * waits in the event loop for the form's answer, then loads the settings, opens the database, runs
 * the application's start routine and builds the menus and screen. The application letter selects
 * the settings tables and the start routine. Suite routines are called by name through a wrapper
 * that turns a failure into a report, so the next step still runs. The steps pass state on through
 * public variables such as `otoolbar`, `scrRightClick` and `aktbar`, which makes their order
 * matter.
 */
#include "frame/login.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "frame/shutdown.h"
#include "frame/startapp.h"
#include "frame/userlog.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/os/files.h"
#include "xbase/os/process.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

namespace fs = std::filesystem;

namespace trav {

using xb::Value;

namespace {

// The whole trimmed text is the key, not its first character: " s " matches "S", but "SX" matches
// nothing.
std::string letterOf(const std::string& ctypapl) { return xb::upper(xb::alltrim(ctypapl)); }

int32_t today() { return xb::datetimeDay(xb::rt().clock.now()); }

void setPublic(const std::string& name, Value v) { xb::vars().declarePublic(name).value = std::move(v); }

// A missing variable or one of another type reads as empty text, so callers test just for blank.
std::string textSetting(const char* name) {
  auto& v = xb::vars();
  return v.type(name) == 'C' ? v.get(name).str() : std::string();
}

// A failure of a step that does not ignore errors: the run's error handler
// gets it (the message log in unattended runs), and the step goes on.
void report(const std::string& what, const std::exception& ex) {
  // An exception from outside the xbase layer is wrapped as error 1098 with its own text, so the
  // handler receives one type. The error is noted before the handler runs, which lets the handler
  // look it up.
  const auto* e = dynamic_cast<const xb::Error*>(&ex);
  xb::Error err = e ? *e : xb::Error(1098, ex.what());
  xb::noteError(err);
  if (const auto& h = xb::errorHandler())
    h(err);
  else
    xb::logMessage(what + ": " + std::to_string(err.number()) + " " + err.text());
}

// Runs a routine of the suite by name.
bool runRoutine(const std::string& name, std::vector<Value> args, bool ignoreErrors = false) {
  // The silent handler is installed just for calls that ignore errors, and the scope holds it
  // until this function returns. The result is false after a failure in both cases; `ignoreErrors`
  // merely decides whether it is reported.
  std::optional<xb::ErrorHandlerScope> quiet;
  if (ignoreErrors) quiet.emplace([](const xb::Error&) {});
  try {
    xb::callRoutine(name, std::move(args));
    return true;
  } catch (const std::exception& ex) {
    if (!ignoreErrors) report(name, ex);
    return false;
  }
}

// A new object of a class of the suite; nullptr (after the report) when it
// cannot be created.
std::shared_ptr<xb::Object> newObject(const std::string& cls, bool ignoreErrors = false) {
  try {
    return xb::createObject(cls);
  } catch (const std::exception& ex) {
    if (!ignoreErrors) report(cls, ex);
    return nullptr;
  }
}

// A null object or a missing method is passed over quietly. An exception thrown by the method
// itself goes on to the caller.
void callIfPresent(const std::shared_ptr<xb::Object>& o, const char* method, std::vector<Value> args = {}) {
  if (o && o->hasMethod(method)) o->call(method, std::move(args));
}

std::shared_ptr<xb::Object> publicObject(const char* name) {
  auto& v = xb::vars();
  return v.type(name) == 'O' ? v.get(name).obj() : nullptr;
}

// The help state of the run.
struct HelpState {
  std::string file;
};

// Letters, digits and "-_.~" stay; any other byte becomes % and two hex digits, so a space (hex
// 20) becomes %20 and a slash is encoded too. The unsigned char matters: with a negative char,
// isalnum and the shift below would go wrong.
std::string urlEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : s) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out += char(ch);
    } else {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

// The about box until the base controls bring theirs: the running program
// and its version in an information box.
class about : public xb::Object {
 public:
  XB_OBJECT_CLASS();
};

XB_DEFINE_CLASS(about, xb::Object, b) {
  // Without an application object the program name and version stay empty and the box is still
  // shown.
  b.method("show", [](about&, std::vector<Value>&) {
    std::string prog, version, letter;
    if (auto app = oapp()) {
      prog = app->caktappl;
      version = app->caktver_cis;
      letter = app->ctypapl;
    }
    std::string text = "QVARO pre Windows\n" + prog + " " + version;
    if (!xb::alltrim(letter).empty()) text += " (" + xb::alltrim(letter) + ")";
    xb::messageBox(text, xb::mb::IconInformation, prog);
    return Value::logical(true);
  });
}

constexpr const char* kSendMailPicture = "sendmail.bmp";
constexpr const char* kPreferencesPicture = "prefer.bmp";

}  // namespace

// ---- tables of the application letters ----

std::vector<std::string> deklarFamilies(const std::string& ctypapl) {
  // The order inside a list counts, since `deklar` loads the tables one after another as listed.
  // Example: "P" gives serviini, ucetini, retaxini, skladini. A letter not listed gives an empty
  // list.
  static const std::map<std::string, std::vector<std::string>> families = {
      {"S", {"ucetini", "retaxini"}},
      {"F", {"ucetini", "retaxini", "skladini"}},
      {"V", {"ucetini", "retaxini", "skladini"}},
      {"Y", {"ucetini", "retaxini", "skladini"}},
      {"P", {"serviini", "ucetini", "retaxini", "skladini"}},
      {"T", {"serviini", "ucetini", "retaxini", "skladini"}},
      {"Q", {"ucetini", "retaxini", "skladini"}},
      {"W", {"ucetini", "retaxini", "skladini"}},
      {"D", {"ucetini", "retaxini", "skladini"}},
      {"H", {"ucetini"}},
      {"I", {"ucetini"}},
      {"K", {"ucetini"}},
      {"Z", {"ucetini", "skladini"}},
      {"C", {"mzdyini"}},
      {"N", {"ucetini", "skladini", "retaxini", "expedini"}},
      {"U", {"expedini"}},
  };
  auto it = families.find(letterOf(ctypapl));
  return it == families.end() ? std::vector<std::string>{} : it->second;
}

// Decides whether `deklar` also calls `deklarkasy`.
bool deklarRegister(const std::string& ctypapl) {
  std::string l = letterOf(ctypapl);
  return l == "V" || l == "S" || l == "F" || l == "Y";
}

std::string startRoutine(const std::string& ctypapl) {
  // A letter without an entry, such as K or W, gives an empty name, and `dopredstart` then runs
  // nothing.
  static const std::map<std::string, std::string> routines = {
      {"U", "ucetstart"}, {"I", "inzerstart"}, {"H", "hnimstart"},  {"D", "expestart"},
      {"V", "servstart"}, {"T", "servstart"},  {"P", "oprastart"},  {"S", "skladstart"},
      {"F", "skladstart"}, {"N", "qvmnstart"}, {"M", "mzdystart"}, {"Q", "ekantostart"},
  };
  auto it = routines.find(letterOf(ctypapl));
  return it == routines.end() ? std::string() : it->second;
}

// ---- the shortcut menu ----

XB_DEFINE_CLASS(shortcutmenu, xb::Object, b) {
  b.prop("count", [](const shortcutmenu& m) { return Value::number(double(m.bars.size())); });
  // definebar(number, caption [, picture [, routine [, argument]]]): the bar
  // runs the routine, with the argument when one is given.
  b.method("definebar", [](shortcutmenu& m, std::vector<Value>& a) {
    // A number and a caption are required; with either missing or of the wrong type the menu stays
    // unchanged and the result is false. The later arguments are optional.
    if (a.size() < 2 || !a[0].isNumeric() || !a[1].isText()) return Value::logical(false);
    std::string picture = a.size() > 2 && a[2].isText() ? a[2].str() : std::string();
    std::string routine = a.size() > 3 && a[3].isText() ? xb::alltrim(a[3].str()) : std::string();
    std::vector<Value> args;
    if (a.size() > 4) args.push_back(a[4]);
    std::function<void()> run;
    // Name and argument are captured by copy, because the bar runs long after this call has ended.
    // Without a routine the bar is shown but `choose` refuses it.
    if (!routine.empty()) run = [routine, args] { runRoutine(routine, args); };
    m.definebar(int(a[0].toDouble()), a[1].str(), picture, routine.empty() ? "" : "do " + routine, run);
    return Value::logical(true);
  });
  b.method("separator", [](shortcutmenu& m, std::vector<Value>& a) {
    if (a.empty() || !a[0].isNumeric()) return Value::logical(false);
    m.separator(int(a[0].toDouble()));
    return Value::logical(true);
  });
  b.method("choose", [](shortcutmenu& m, std::vector<Value>& a) {
    return Value::logical(!a.empty() && a[0].isNumeric() && m.choose(int(a[0].toDouble())));
  });
}

// Keeps `bars` sorted by number with each number used once: a known number replaces its bar, a new
// one is inserted at its place. `lastNumber` relies on this order. The caption "\-" makes the bar
// a separator.
void shortcutmenu::definebar(int number, const std::string& caption, const std::string& picture,
                             const std::string& action, std::function<void()> run, bool enabled) {
  Bar bar;
  bar.number = number;
  bar.caption = caption;
  bar.picture = picture;
  bar.action = action;
  bar.separator = caption == "\\-";
  bar.enabled = enabled;
  bar.run = std::move(run);
  auto it = std::find_if(bars.begin(), bars.end(), [&](const Bar& b) { return b.number == number; });
  if (it != bars.end()) {
    *it = std::move(bar);
    return;
  }
  auto at = std::upper_bound(bars.begin(), bars.end(), number, [](int n, const Bar& b) { return n < b.number; });
  bars.insert(at, std::move(bar));
}

void shortcutmenu::separator(int number) { definebar(number, "\\-", "", "", nullptr); }

std::vector<std::string> shortcutmenu::captions() const {
  std::vector<std::string> out;
  for (const auto& b : bars) out.push_back(b.caption);
  return out;
}

// The last bar has the highest number because of the sorting; an empty menu gives 0.
int shortcutmenu::lastNumber() const { return bars.empty() ? 0 : bars.back().number; }

// False for an unknown number, a separator, a disabled bar or one without an action. True says
// that the action was run, not that it succeeded, since `runRoutine` reports failures without
// passing them on.
bool shortcutmenu::choose(int number) {
  auto it = std::find_if(bars.begin(), bars.end(), [&](const Bar& b) { return b.number == number; });
  if (it == bars.end() || it->separator || !it->enabled || !it->run) return false;
  auto run = it->run;  // the action may redefine the menu
  run();
  return true;
}

// Null until `scrrightclick` has published a menu, or when the variable holds an object of another
// class.
std::shared_ptr<shortcutmenu> scrRightClick() {
  return std::dynamic_pointer_cast<shortcutmenu>(publicObject("scrRightClick"));
}

// ---- stand-ins ----

std::string activeHelpFile() { return xb::rt().ext<HelpState>().file; }

int qvmessagebox(const std::string& text, int type, const std::string& title) {
  return xb::messageBox(text, type, title);
}

// Joins the application's help address and the encoded topic, adding a slash when the address does
// not end in one: "help" and "prijem tovaru" give "help/prijem%20tovaru". A blank address returns
// false at once; a failed opening is logged first.
bool ehelpweb(const std::string& topic) {
  auto app = oapp();
  if (!app) return false;
  std::string address = xb::alltrim(app->chelpdir);
  if (address.empty()) return false;
  if (address.back() != '/' && address.back() != '\\') address += '/';
  address += urlEncode(xb::alltrim(topic));
  std::string why;
  if (xb::os::openDocument(address, &why)) return true;
  xb::logMessage("ehelpweb: " + why);
  return false;
}

// Registers just the names that are still free, so routines or a class the suite registered
// earlier stay in force.
void registerLoginRoutines() {
  if (!xb::routineRegistered("qvmessagebox"))
    xb::registerRoutine("qvmessagebox", [](std::vector<Value>& a) {
      // Missing arguments, or those of the wrong type, fall back to an empty text, type 0 and an
      // empty title.
      std::string text = !a.empty() && a[0].isText() ? a[0].str() : std::string();
      int type = a.size() > 1 && a[1].isNumeric() ? int(a[1].toDouble()) : 0;
      std::string title = a.size() > 2 && a[2].isText() ? a[2].str() : std::string();
      return Value::number(qvmessagebox(text, type, title));
    });
  if (!xb::routineRegistered("ehelpweb"))
    xb::registerRoutine("ehelpweb", [](std::vector<Value>& a) {
      return Value::logical(ehelpweb(!a.empty() && a[0].isText() ? a[0].str() : std::string()));
    });
  if (!xb::classRegistered("about")) xb::registerClass<about>("about");
}

// ---- the methods of startapp ----

bool startapp::login() {
  auto& v = xb::vars();
  // the flag the login form sets, visible to it while the login runs
  xb::Frame frame;
  // Starts false, so a login form that closes without setting the flag counts as no login.
  v.declarePrivate("koniec", Value::logical(false));
  setPublic("k_daba", Value::character(std::string(10, ' ')));
  setPublic("k_pole", Value::character(std::string(10, ' ')));
  // from here on a quit request reaches the program between two events
  watchShutdownSignals();
  runRoutine("e_login", {Value::character(caktappl)});
  try {
    // Waits here until the events are cleared; the lines below then read the form's answer.
    xb::eventLoop().readEvents();
  } catch (const std::exception& ex) {
    report("e_login", ex);
  }
  // The type is checked first because the form may have put something other than a logical value
  // into the variable.
  if (!(v.type("koniec") == 'L' && v.get("koniec").asBool())) return false;
  // QVARO itself needs the login alone; settings, database and menus belong to the other
  // applications.
  if (caktappl == "QVARO") return true;

  // The settings come before the steps below, which read public variables such as `druc` and
  // `otoolbar`.
  deklar();
  setfirma();
  xb::rt().set.deleted = true;

  const bool user = !xb::alltrim(cusername).empty();
  // DOZEZ runs its start routine even without a user. Any application without a user name then
  // ends here with true and gets neither database nor menus.
  if (caktappl == "DOZEZ" && !user) dopredstart();
  if (!user) return true;

  // Set before the start routine and the menus run, so they find the single-entry choice already
  // made.
  if (letterOf(xb::setting<std::string>("druc", "P")) == "J") {
    setPublic("lpodv", Value::logical(false));
    setPublic("ljedn", Value::logical(true));
  }
  // SQL mode opens no container here. A file that is not found or will not open is reported, and
  // the login goes on without it.
  if (!lsql && !xb::alltrim(caktdbc).empty()) {
    try {
      auto path = xb::os::findFile(xb::alltrim(caktdbc), "dbc");
      if (!path) throw xb::Error::of(xb::err::FileNotFound, xb::alltrim(caktdbc));
      xb::dbc::databases().open(*path);
    } catch (const std::exception& ex) {
      report("caktdbc", ex);
    }
  }
  try {
    std::string pak = xb::os::resolve(xb::os::addBs(xb::os::defaultFolder()) + "paktable.dbf");
    // An error is raised just when the table is missing and could not be created either.
    if (!fs::is_regular_file(pak) && !createTableOnce(pak, {{"DABA", 'C', 20}}))
      throw xb::Error::of(xb::err::FileNotFound, pak);
  } catch (const std::exception& ex) {
    report("paktable", ex);
  }
  // Placed after the database and `paktable`, so the start routine can use both.
  dopredstart();
  if (auto tb = publicObject("otoolbar")) {
    try {
      callIfPresent(tb, "refresh");
    } catch (const std::exception& ex) {
      report("otoolbar", ex);
    }
  }
  if (!xb::alltrim(cwinmachinename).empty()) {
    std::error_code ec;  // the user's window positions; a folder that cannot be made is passed over
    fs::create_directories(userProfileFolder(cwinmachinename), ec);
  }
  scrrightclick();
  {
    // the VAT rates valid today
    runRoutine("e_dphset", {Value::date(today())}, true);
    // Copies the rates into `u_dph1` and `u_dph2`, so it must follow `e_dphset`. A rate that does
    // not exist leaves its copy untouched.
    for (const char* n : {"dph1", "dph2"})
      if (v.exists(n)) setPublic(std::string("u_") + n, v.get(n));
  }
  auto screen = mainWindow();
  // With the setting on, the saved position is restored and the window stays in its normal state
  // (0); otherwise it is maximised (2). A failed restore is reported and the window still opens.
  if (xb::setting<bool>("e_prnofs", false)) {
    if (auto pos = newObject("winpos")) {
      try {
        callIfPresent(pos, "restore", {Value::character("_SCREEN_" + ctypapl), Value::object(screen)});
      } catch (const std::exception& ex) {
        report("winpos", ex);
      }
    }
    screen->windowstate = 0;
  } else {
    screen->windowstate = 2;
  }
  // The window is shown after its position and state are settled, and the main menu is built last.
  screen->visible = true;
  domenu();
  return true;
}

void startapp::deklar() {
  // errors inside are ignored; the previous handler comes back at the end
  xb::ErrorHandlerScope quiet([](const xb::Error&) {});
  auto& v = xb::vars();
  // Each step has its own guard, so a settings table that fails does not keep the following ones
  // from loading.
  auto guarded = [](auto&& step) {
    try {
      step();
    } catch (const std::exception&) {
    }
  };
  guarded([&] {
    // A variable that is missing or not logical becomes false, which makes the reading in the next
    // line valid.
    if (v.type("lctoolbar") != 'L') setPublic("lctoolbar", Value::logical(false));
    if (!v.get("lctoolbar").asBool()) {
      // The toolbar is created once; a later call finds the public object and leaves it alone.
      // When the class cannot be created, `otoolbar` stays unset and `login` skips its refresh.
      if (!publicObject("otoolbar")) {
        auto tb = newObject("tlbToolBar", true);
        if (tb) {
          setPublic("otoolbar", Value::object(tb));
          callIfPresent(tb, "show");
          callIfPresent(tb, "refresh");
        }
      }
    } else {
      newObject("cmdkomplet", true);  // lives for this step only
    }
  });
  std::vector<std::string> tables;
  // The application's own table is loaded first, the common ones of its letter after it.
  std::string own = xb::alltrim(textSetting("cdabaini"));
  if (!own.empty()) tables.push_back(own);
  for (const auto& t : deklarFamilies(ctypapl)) tables.push_back(t);
  for (const auto& t : tables) guarded([&] { deklarpublic(t); });
  if (deklarRegister(ctypapl)) guarded([&] { deklarkasy(); });
  guarded([&] {
    std::string l = letterOf(ctypapl);
    auto copySetting = [&](const char* from, const char* to) {
      // A source setting that does not exist leaves the target as it was. Example: letter D takes
      // `e_scan` into `d_scan`, H into `h_scan`, and any other letter into `s_scan`.
      if (v.exists(from)) setPublic(to, v.get(from));
    };
    if (l == "D") {
      copySetting("e_scan", "d_scan");
      copySetting("e_scport", "d_scport");
    } else if (l == "H") {
      copySetting("e_scan", "h_scan");
    } else {
      copySetting("e_scan", "s_scan");
      copySetting("e_scport", "s_scport");
    }
  });
}

void startapp::dopredstart() {
  std::string r = startRoutine(ctypapl);
  if (!r.empty()) runRoutine(r, {});
}

void startapp::domenu() {
  // The single-entry version of the UCTY database has its own menu. The name stays in `cappmenu`,
  // so later uses of that member see it as well.
  if (xb::upper(xb::alltrim(caktdbc)) == "UCTY" && letterOf(xb::setting<std::string>("druc", "P")) == "J")
    cappmenu = "JUCETM";
  // The system menu runs before the application's own. Both are run again when the user picks
  // "Obnova menu".
  if (caktappl != "QVARO") runRoutine("SYSTEMM", {});
  std::string menu = xb::alltrim(cappmenu);
  if (!menu.empty()) runRoutine(xb::os::justStem(menu), {});
}

void startapp::scrrightclick() {
  auto& v = xb::vars();
  // The counter and the menu must be public before the application's routine below runs, since
  // that routine adds its bars through them.
  setPublic("aktbar", Value::number(0));
  auto menu = std::make_shared<shortcutmenu>();
  setPublic("scrRightClick", Value::object(menu));
  std::string appmenu = xb::alltrim(cappmenu);
  // the application's own bars; a failure there leaves the menu as it is
  if (!appmenu.empty()) runRoutine(xb::os::justStem(appmenu) + "scr", {}, true);
  int counter = v.type("aktbar") == 'N' ? int(v.get("aktbar").toDouble()) : 0;
  // Takes the higher of the two, so a routine that added bars without moving `aktbar` does not get
  // them overwritten. Example: bars 1 to 3 with `aktbar` still 0 give 3, so the separator becomes
  // 4 and "Obnova menu" 5.
  int bar = std::max(counter, menu->lastNumber());
  // Noted before the standard bars are added; without bars of the application the menu would
  // otherwise begin with a separator.
  const bool added = !menu->bars.empty();
  auto next = [&] {
    ++bar;
    // Publishing each new number lets `e_scrrclick` at the end continue after the last bar.
    setPublic("aktbar", Value::number(bar));
    return bar;
  };
  auto message = [](const char* form) {
    return [form] {
      // The application object is looked up when the bar is chosen, so the menu holds no pointer
      // that could outlive it.
      if (auto app = oapp()) app->do_message(form);
    };
  };
  if (added) menu->separator(next());
  menu->definebar(next(), "Obnova menu", "", "oapp.domenu()", [] {
    if (auto app = oapp()) app->domenu();
  });
  menu->separator(next());
  // an installation may keep the administrator's messages away from its users
  menu->definebar(next(), "Poslať správu", kSendMailPicture, "oapp.do_message(\"e_aktlog\")", message("e_aktlog"),
                  !xb::setting<bool>("e_noaktlog", false));
  // Without an SMS type in the settings this bar is left out and the following ones move up by one
  // number.
  if (!xb::alltrim(textSetting("e_smstyp")).empty())
    menu->definebar(next(), "Poslať SMS", kSendMailPicture, "oapp.do_message(\"e_sms\")", message("e_sms"));
  menu->separator(next());
  menu->definebar(next(), "Prostredie", kPreferencesPicture, "oapp.do_message(\"qvaroini\")", message("qvaroini"));
  menu->separator(next());
  menu->definebar(next(), "Koniec", "", "do onshutdown", [] { runRoutine("onshutdown", {}); });
  // Runs last, when the menu is complete, so bars it adds after `aktbar` stand behind "Koniec".
  runRoutine("e_scrrclick", {});
}

void startapp::do_message(const std::string& cform, const std::optional<Value>& cpar1) {
  std::vector<Value> args;
  // Without a parameter the form is called with no argument at all, not with an empty one.
  if (cpar1) args.push_back(*cpar1);
  runRoutine(xb::alltrim(cform), std::move(args));
}

// True means the event loop has been told to end. With `ciotazka` false this happens at once,
// without looking at open forms or asking. With it true, an active form is released first and the
// call returns false, so the caller has to call again. `lapl` true leaves out the question.
bool startapp::koniec(bool ciotazka, bool lapl) {
  lshutdown = lapl;
  if (ciotazka) {
    if (auto form = xb::forms().active()) {
      // the form's own closing decides; the end waits for a later call
      try {
        xb::forms().release(form.get());
      } catch (const std::exception& ex) {
        report("queryunload", ex);
      }
      return false;
    }
    if (!lshutdown) {
      const std::string text = "Chcete skutočne ukončiť prácu s programom ?", title = "Ukončenie programu";
      const int type = xb::mb::YesNo + xb::mb::IconExclamation + xb::mb::DefaultSecond;
      // Starts as No, so an exception while asking keeps the program running.
      int answer = xb::mb::AnswerNo;
      try {
        if (xb::routineRegistered("qvmessagebox")) {
          Value a = xb::callRoutine("qvmessagebox",
                                    {Value::character(text), Value::number(type), Value::character(title)});
          // An answer that is not a number counts as No.
          answer = a.isNumeric() ? int(a.toDouble()) : xb::mb::AnswerNo;
        } else {
          answer = qvmessagebox(text, type, title);
        }
      } catch (const std::exception& ex) {
        report("qvmessagebox", ex);  // without an answer the program goes on
      }
      if (answer == xb::mb::AnswerNo) return false;
    }
  }
  xb::eventLoop().clearEvents();
  return true;
}

void startapp::about() {
  auto& v = xb::vars();
  if (v.exists("grobjekt")) v.release("grobjekt");
  auto box = newObject("about");
  if (!box) return;
  try {
    callIfPresent(box, "show", {Value::number(1)});
  } catch (const std::exception& ex) {
    report("about", ex);
  }
}

bool startapp::aktivujhelp(const std::optional<std::string>& lchelpfile) {
  std::string name = xb::alltrim(lchelpfile ? *lchelpfile : chelpfile);
  auto& help = xb::rt().ext<HelpState>();
  // Cleared before the search, so a blank name or a file not found leaves no help active instead
  // of the previous one.
  help.file.clear();
  if (name.empty()) return false;
  auto path = xb::os::findFile(name);
  if (!path) return false;
  help.file = *path;
  return true;
}

void startapp::gowebhelp(const std::optional<std::string>& lcpage) {
  std::string topic;
  // A page given by the caller is used as it is, even when empty. Otherwise the active form
  // decides: its `helptopic`, then its name when that text is blank, and last its `helpcontextid`.
  if (lcpage) {
    topic = *lcpage;
  } else if (auto form = xb::forms().active()) {
    try {
      if (form->propertyType("helptopic") == 'C') {
        topic = form->get("helptopic").str();
        if (xb::alltrim(topic).empty() && form->propertyType("name") == 'C') topic = form->get("name").str();
      }
      if (xb::alltrim(topic).empty() && form->propertyType("helpcontextid") == 'N') {
        char buf[32];
        // Prints the number without decimals, so 120 becomes the topic "120".
        std::snprintf(buf, sizeof buf, "%.0f", form->get("helpcontextid").toDouble());
        topic = buf;
      }
    } catch (const std::exception& ex) {
      report("gowebhelp", ex);
    }
  }
  // Goes through the registered name, so a suite routine called `ehelpweb` takes the place of the
  // one above.
  runRoutine("ehelpweb", {Value::character(topic)});
}

}  // namespace trav

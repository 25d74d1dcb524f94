/*
 * Builds, configures and takes down the application object that the rest of the program reaches
 * through the public variable oapp. createApp publishes the object and runs Init, which declares
 * the working variables, works out folders, restores memory files, applies the environment
 * settings and installs the error handler and the quit hook. releaseApp runs Destroy, which closes
 * forms, firm and hook, and then drops the variable. Most state is shared through public variables
 * such as e_cesta, so the order of the steps in Init matters: later steps read what earlier ones
 * have set.
 */
#include "frame/startapp.h"

#include <filesystem>
#include <sys/stat.h>

#include "frame/definitions.h"
#include "frame/firma.h"
#include "frame/getsystem.h"
#include "frame/login.h"
#include "frame/shutdown.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/os/files.h"
#include "xbase/os/sysinfo.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

// The lambdas translate loosely typed script arguments into C++ calls. Where a leading text
// argument is required, a missing or wrongly typed one returns false without calling the method.
// Methods without a result of their own answer true, which says only that the call returned.
XB_DEFINE_CLASS(startapp, xb::Object, b) {
  b.prop("caktappl", &startapp::caktappl).prop("ctypapl", &startapp::ctypapl).prop("cappmenu", &startapp::cappmenu);
  b.prop("caktdbc", &startapp::caktdbc).prop("ccaption", &startapp::ccaption).prop("cdabaini", &startapp::cdabaini);
  b.prop("caktver_cis", &startapp::caktver_cis).prop("caktver_dat", &startapp::caktver_dat);
  b.prop("chelpfile", &startapp::chelpfile).prop("chelpdir", &startapp::chelpdir);
  b.prop("lwebhelp", &startapp::lwebhelp).prop("lshutdown", &startapp::lshutdown);
  b.prop("cusername", &startapp::cusername).prop("cuserloginname", &startapp::cuserloginname);
  b.prop("cuzivatel", &startapp::cuzivatel).prop("cuserinicname", &startapp::cuserinicname);
  b.prop("cdbpravo", &startapp::cdbpravo).prop("caplpravo", &startapp::caplpravo);
  b.prop("cusersklad", &startapp::cusersklad).prop("idlogin", &startapp::idlogin);
  b.prop("caktfirma", &startapp::caktfirma).prop("cmenofirmy", &startapp::cmenofirmy).prop("caktadr", &startapp::caktadr);
  b.prop("lsql", &startapp::lsql).prop("sqlserver", &startapp::sqlserver).prop("sqluser", &startapp::sqluser);
  b.prop("sqlpassword", &startapp::sqlpassword).prop("sqlwinaut", &startapp::sqlwinaut);
  b.prop("sqldatabaza", &startapp::sqldatabaza).prop("sqlhndl", &startapp::sqlhndl).prop("sqlhndl2", &startapp::sqlhndl2);
  b.prop("sqlhndlext", &startapp::sqlhndlext).prop("sql_client", &startapp::sql_client);
  b.prop("npmsklcis", &startapp::npmsklcis).prop("npmpartner", &startapp::npmpartner).prop("npmkluc", &startapp::npmkluc);
  b.prop("npmstrd", &startapp::npmstrd).prop("npmfa", &startapp::npmfa).prop("npmobjcis", &startapp::npmobjcis);
  b.prop("npmskup", &startapp::npmskup).prop("npmucet", &startapp::npmucet);
  b.prop("ducto_zac", &startapp::ducto_zac).prop("ducto_kon", &startapp::ducto_kon);
  b.prop("larchiv", &startapp::larchiv).prop("lcikfg", &startapp::lcikfg);
  b.prop("cwinusername", &startapp::cwinusername).prop("cwinmachinename", &startapp::cwinmachinename);
  b.prop("cwindefaultprinter", &startapp::cwindefaultprinter).prop("csysfont", &startapp::csysfont);
  b.prop("nsyspruh", &startapp::nsyspruh).prop("cwintempadr", &startapp::cwintempadr);
  b.prop("cdirhwprofil", &startapp::cdirhwprofil).prop("lhwprofily", &startapp::lhwprofily);
  b.prop("cwinfont", &startapp::cwinfont).prop("nwinpruh", &startapp::nwinpruh);
  b.prop("cpovkodkl", &startapp::cpovkodkl).prop("cdefaeng", &startapp::cdefaeng).prop("lkeyenswitch", &startapp::lkeyenswitch);
  b.prop("cmenu", &startapp::cmenu).prop("cpristprava", &startapp::cpristprava).prop("clocpole", &startapp::clocpole);
  b.prop("clocvalue", &startapp::clocvalue).prop("caktloc", &startapp::caktloc).prop("cuseremail", &startapp::cuseremail);
  b.prop("cusertelefon", &startapp::cusertelefon).prop("cuser_sign", &startapp::cuser_sign);
  b.prop("cuser_img", &startapp::cuser_img).prop("cuseridobjtyp", &startapp::cuseridobjtyp);
  b.prop("errflag", &startapp::errflag).prop("nerrorcode", &startapp::nerrorcode).prop("cvynpravo", &startapp::cvynpravo);
  b.prop("lprvystart", &startapp::lprvystart).prop("csqltype", &startapp::csqltype);
  b.prop("lusertermsc", &startapp::lusertermsc).prop("ltsclient", &startapp::ltsclient);
  b.prop("larchivopen", &startapp::larchivopen).prop("clang_en", &startapp::clang_en);
  b.prop("clang_de", &startapp::clang_de).prop("clang_it", &startapp::clang_it);
  b.method("setup", &startapp::setup).method("cleanup", &startapp::cleanup);
  b.method("saveenv", &startapp::saveenv).method("restoreenv", &startapp::restoreenv);
  b.method("Destroy", [](startapp& o, std::vector<Value>&) {
    o.Destroy();
    return Value::logical(true);
  });
  // Only the presence of an argument counts here, so even a false value selects the layout used
  // for a call with an argument.
  b.method("actikeylayout", [](startapp& o, std::vector<Value>& a) {
    o.actikeylayout(!a.empty());
    return Value::logical(true);
  });
  b.method("deklarpublic", [](startapp& o, std::vector<Value>& a) {
    if (a.empty() || !a[0].isText()) return Value::logical(false);
    return Value::logical(o.deklarpublic(a[0].str()));
  });
  // The second argument counts only when it is a logical true, and the third is cut to a whole
  // number, so 2.9 becomes level 2. A missing or non-numeric level becomes 1.
  b.method("nacitini", [](startapp& o, std::vector<Value>& a) {
    if (a.empty() || !a[0].isText()) return Value::logical(false);
    bool scr = a.size() > 1 && a[1].kind() == xb::Kind::Logical && a[1].asBool();
    int level = a.size() > 2 && a[2].isNumeric() ? int(a[2].toDouble()) : 1;
    o.nacitini(a[0].str(), scr, level);
    return Value::logical(true);
  });
  b.method("zapisini", [](startapp& o, std::vector<Value>& a) {
    if (a.empty() || !a[0].isText()) return Value::logical(false);
    int level = a.size() > 2 && a[2].isNumeric() ? int(a[2].toDouble()) : 1;
    return Value::logical(o.zapisini(a[0].str(), false, level));
  });
  b.method("deklarkasy", [](startapp& o, std::vector<Value>&) {
    o.deklarkasy();
    return Value::logical(true);
  });
  // The flag tells an omitted argument from an empty text, since both reach the method as an empty
  // string.
  b.method("uobd_zackon", [](startapp& o, std::vector<Value>& a) {
    bool given = !a.empty() && a[0].isText();
    o.uobd_zackon(given ? a[0].str() : std::string(), given);
    return Value::logical(true);
  });
  b.method("desifruj", [](startapp& o, std::vector<Value>& a) {
    if (a.empty() || !a[0].isText()) return Value::logical(false);
    return Value::logical(o.desifruj(a[0].str()));
  });
  b.method("prihlasuser", [](startapp& o, std::vector<Value>& a) {
    o.prihlasuser(!a.empty());
    return Value::logical(true);
  });
  b.method("odhlasuser", [](startapp& o, std::vector<Value>&) {
    o.odhlasuser();
    return Value::logical(true);
  });
  b.method("fa_lock", [](startapp& o, std::vector<Value>&) {
    o.fa_lock();
    return Value::logical(true);
  });
  b.method("fa_unlock", [](startapp& o, std::vector<Value>&) {
    o.fa_unlock();
    return Value::logical(true);
  });
  b.method("fa_checklock", [](startapp& o, std::vector<Value>&) { return Value::logical(o.fa_checklock()); });
  // Arguments of the wrong type are replaced instead of refused: 0 for the number and an empty
  // string for either text.
  b.method("sendmessage", [](startapp& o, std::vector<Value>& a) {
    double st = !a.empty() && a[0].isNumeric() ? a[0].toDouble() : 0;
    auto txt = [&](size_t i) { return i < a.size() && a[i].isText() ? a[i].str() : std::string(); };
    return Value::logical(o.sendmessage(st, txt(1), txt(2)));
  });
  b.method("setfirma", [](startapp& o, std::vector<Value>& a) {
    o.setfirma(a.empty() ? std::nullopt : std::optional<Value>(a[0]));
    return Value::logical(true);
  });
  b.method("zavrifirmu", [](startapp& o, std::vector<Value>&) {
    o.zavrifirmu();
    return Value::logical(true);
  });
  b.method("pakuj", [](startapp& o, std::vector<Value>& a) {
    return Value::logical(o.pakuj(a.empty() ? Value() : a[0]));
  });
  b.method("pakujkontrola", &startapp::pakujkontrola);
  // Missing or non-text positions become empty strings, so the numbering methods receive four
  // texts whatever the caller passed. The helper is captured by copy below because the registered
  // lambdas outlive this local variable.
  auto numbering = [](std::vector<Value>& a) {
    auto txt = [&](size_t i) { return i < a.size() && a[i].isText() ? a[i].str() : std::string(); };
    return startapp::NumberingArgs{txt(0), txt(1), txt(2), txt(3)};
  };
  b.method("pridajcislo", [numbering](startapp& o, std::vector<Value>& a) {
    return Value::logical(o.pridajcislo(numbering(a)));
  });
  b.method("zapiscislo", [numbering](startapp& o, std::vector<Value>& a) {
    return Value::logical(o.zapiscislo(numbering(a)));
  });
  // An omitted or non-text argument becomes nullopt, which keeps it apart from an empty text given
  // on purpose.
  auto optText = [](std::vector<Value>& a) {
    return !a.empty() && a[0].isText() ? std::optional<std::string>(a[0].str()) : std::nullopt;
  };
  b.method("login", &startapp::login);
  b.method("deklar", [](startapp& o, std::vector<Value>&) {
    o.deklar();
    return Value::logical(true);
  });
  b.method("dopredstart", [](startapp& o, std::vector<Value>&) {
    o.dopredstart();
    return Value::logical(true);
  });
  b.method("domenu", [](startapp& o, std::vector<Value>&) {
    o.domenu();
    return Value::logical(true);
  });
  b.method("scrrightclick", [](startapp& o, std::vector<Value>&) {
    o.scrrightclick();
    return Value::logical(true);
  });
  b.method("do_message", [](startapp& o, std::vector<Value>& a) {
    std::string form = !a.empty() && a[0].isText() ? a[0].str() : std::string();
    o.do_message(form, a.size() > 1 ? std::optional<Value>(a[1]) : std::nullopt);
    return Value::logical(true);
  });
  // The two arguments are read differently: the first must be a logical true, while the second
  // counts by its presence alone. A script call koniec(.T., .F.) therefore arrives as koniec(true,
  // true), the same call that the tmrapl tick makes.
  b.method("koniec", [](startapp& o, std::vector<Value>& a) {
    bool ask = !a.empty() && a[0].kind() == xb::Kind::Logical && a[0].asBool();
    return Value::logical(o.koniec(ask, a.size() > 1));
  });
  b.method("about", [](startapp& o, std::vector<Value>&) {
    o.about();
    return Value::logical(true);
  });
  b.method("aktivujhelp", [optText](startapp& o, std::vector<Value>& a) {
    return Value::logical(o.aktivujhelp(optText(a)));
  });
  b.method("gowebhelp", [optText](startapp& o, std::vector<Value>& a) {
    o.gowebhelp(optText(a));
    return Value::logical(true);
  });
}

XB_DEFINE_CLASS(mainwindow, xb::Object, b) {
  b.prop("caption", &mainwindow::caption).prop("windowstate", &mainwindow::windowstate);
  b.prop("visible", &mainwindow::visible);
}

// Returns the object in _screen when it is a mainwindow. In any other case, including an object of
// another class, a new window is made and replaces the value of _screen, so callers never get a
// null pointer.
std::shared_ptr<mainwindow> mainWindow() {
  auto& v = xb::vars();
  if (v.type("_screen") == 'O')
    if (auto w = std::dynamic_pointer_cast<mainwindow>(v.get("_screen").obj())) return w;
  auto w = std::make_shared<mainwindow>();
  v.declarePublic("_screen").value = Value::object(w);
  return w;
}

namespace {

// The day comes from the runtime's clock, so code that sets that clock also moves the period dates
// derived from it.
int32_t today() { return xb::datetimeDay(xb::rt().clock.now()); }

// Overwrites the value of an existing variable; use declareIfMissing for one that may have been
// set before the start.
void setPublic(const std::string& name, Value v) { xb::vars().declarePublic(name).value = std::move(v); }

// Declares a public that keeps an existing value.
void declareIfMissing(const std::string& name, Value v) {
  if (!xb::vars().exists(name)) setPublic(name, std::move(v));
}

// With a start position of 0, rfind can match only at the beginning and does not search the rest
// of the string.
bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

}  // namespace

// Gives the working variables their starting values. Most are reset at each call, but e_cesta,
// e_mech and e_expdrive keep a value that was set earlier, which Init then respects. It must run
// after caktappl is set and before Init fills in folders or restores memory files, or those values
// could be overwritten.
void startapp::declareWorkingVariables() {
  static const char* const toolbar[] = {"ltlbtop",  "ltlbbott", "ltlbnext", "ltlbback", "ltlbkon",
                                        "ltlbsave", "ltlbundo", "ltlbnew",  "ltlbedit", "ltlbdel",
                                        "ltlbhla",  "ltlbprop", "ltlbndup", "ltlbexp"};
  for (const char* n : toolbar) setPublic(n, Value::logical(false));
  std::string name = caktappl.empty() ? xb::programName() : caktappl;
  // The name is cut to five characters before INI is added: QVARO gives QVAROINI, and a shorter
  // name such as ABC gives ABCINI.
  setPublic("cdabaini", Value::character(name.substr(0, 5) + "INI"));
  declareIfMissing("e_cesta", Value::character(""));
  declareIfMissing("e_mech", Value::character(""));
  declareIfMissing("e_expdrive", Value::character(""));
  setPublic("e_expsiet", Value::number(1));
  setPublic("e_expmail", Value::logical(true));
  setPublic("druc", Value::character("P"));
  setPublic("p_uct", Value::character("N"));
  setPublic("e_prdefa", Value::character(" "));
  setPublic("e_prnofs", Value::logical(false));
  setPublic("lerror", Value::logical(false));
  setPublic("dph1", Value::number(10));
  setPublic("dph2", Value::number(20));
  setPublic("dph3", Value::number(5));
  setPublic("e_region", Value::character("SK"));
  setPublic("e_mena", Value::character("EUR"));
  setPublic("e_jazyk", Value::character("  "));
  setPublic("e_pocdm", Value::number(2));
  xb::vars().declarePublic("rvar");
  setPublic("lpodv", Value::logical(true));
  setPublic("ldph", Value::logical(true));
  setPublic("ljedn", Value::logical(false));
  for (const char* n : {"strd", "zak", "lalk", "e_stylqv"}) setPublic(n, Value::logical(false));
  // The day is read once, so the year and the period dates agree even if midnight passes
  // meanwhile. On 15 March 2024 e_rok is 2024, both periods start on 1 January 2024 and both end
  // on 15 March 2024.
  int32_t t = today();
  int year = xb::ymdFromJulian(t).year;
  setPublic("e_rok", Value::number(year));
  setPublic("zac_ob", Value::date(xb::julianFromYmd(year, 1, 1)));
  setPublic("kon_ob", Value::date(t));
  setPublic("zac_ob2", Value::date(xb::julianFromYmd(year, 1, 1)));
  setPublic("kon_ob2", Value::date(t));
  setPublic("pfilter", Value::character(""));
  setPublic("e_tlpodm", Value::character(""));
  setPublic("coindex", Value::character("L"));
  for (const char* n : {"llarchiv", "e_prfados", "e_prdldos", "e_prdla5", "ldoch", "xvelzavod", "e_stylw8"})
    setPublic(n, Value::logical(false));
  setPublic("e_protaz", Value::logical(true));
  for (const char* n : {"e_prfakt", "e_prdlpr", "e_mesiac"}) setPublic(n, Value::character(" "));
  setPublic("e_updwar", Value::number(2));
  setPublic("dph1a", Value::number(99));
  setPublic("dph1s", Value::number(99));
  setPublic("ctitlereport", Value::character(""));
  setPublic("lerrlog", Value::logical(false));
}

// Runs the start-up steps in a fixed order, each relying on the ones before it. The routines are
// registered first and the quit hook is installed last, when the object is set up and can answer
// koniec.
void startapp::Init(const std::string& capl) {
  std::string prog = xb::programName();
  if (prog != "QVARO" && prog != "TRAVORPNEUB2B") registerDefinitionRoutines();
  registerFirmRoutines();
  registerShutdownRoutines();
  registerLoginRoutines();
  caktappl = capl.empty() ? prog : capl;
  // toupper is defined only for unsigned char values and EOF, hence the cast for names with bytes
  // from 0x80 up. The upper-case form is what the test for a leading M further down relies on.
  for (auto& ch : caktappl) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  mainWindow()->caption = "QVARO pre Windows";

  xb::os::setSearchPath("FORMS,PROGRAMY,KNIZNICE,OBRAZKY,MENUS,ZOSTAVY,DBQVTABINI");
  xb::rt().set.safety = false;
  // Tables and databases left open by earlier work are closed before any variable is declared, so
  // the start begins with none of them open.
  xb::session().closeTables();
  xb::dbc::databases().closeAll();

  declareWorkingVariables();

  cwinusername = xb::os::userName();
  cwinmachinename = xb::os::computerName();
  cwindefaultprinter = xb::os::defaultPrinter();
  csysfont = systemFont();
  nsyspruh = systemHighlightColour();
  sql_client = getnativeclient();

  registerProfileRoutines();
  examineLayouts();

  // Trailing separators are removed, but the length test keeps a lone root separator, so the root
  // folder does not turn into an empty path.
  std::string cur = xb::os::defaultFolder();
  while (cur.size() > 1 && (cur.back() == '/' || cur.back() == '\\')) cur.pop_back();
  auto& v = xb::vars();
  // Only empty values are filled in: a path or drive set before the start wins over the current
  // folder and C:.
  if (xb::setting<std::string>("e_cesta", "").empty()) setPublic("e_cesta", Value::character(cur));
  if (xb::setting<std::string>("e_mech", "").empty()) setPublic("e_mech", Value::character("C:"));
  // This needs e_cesta and cwinmachinename, so it must stay after both are set; restoreMemFiles
  // reads from the folder named here.
  cdirhwprofil = xb::os::addBs(xb::setting<std::string>("e_cesta", "")) + "hwprofily/" +
                 xb::alltrim(cwinmachinename);

  deklarpublic("QVAROINI");

  cwintempadr = xb::os::tempFolder();

  if (!startsWith(caktappl, "M")) createBarcodeObjects();

  restoreMemFiles();
  readVersion();
  selfUpdate();

  // The test comes after the memory files were restored, so an export drive set by then is kept,
  // and e_mech serves only when the value is still empty.
  if (xb::setting<std::string>("e_expdrive", "").empty())
    setPublic("e_expdrive", Value::character(xb::setting<std::string>("e_mech", "")));
  declareIfMissing("lcijeform", Value::logical(false));
  declareIfMissing("lciniesamapp", Value::logical(false));
  // declareWorkingVariables set lerror to false; it is switched on here, and the test near the end
  // of Init reads it to decide whether the error handler is installed.
  setPublic("lerror", Value::logical(true));
  setup();
  nwinpruh = 16640448;

  std::string cesta = xb::setting<std::string>("e_cesta", "");
  // Web help is switched on only when the help program lies in the folder the program was started
  // from. The help address is a web address unless e_updhlp is numeric and equal to 2, in which
  // case it points to HTMHELP under e_cesta. The type is tested first so that a value of another
  // type leaves the web address in place.
  if (xb::os::findFile(xb::os::addBs(cur) + "ehelpweb.exe")) {
    lwebhelp = true;
    chelpdir = "https://" + xb::setting<std::string>("e_helphost", "help.localhost") + "/help";
    if (v.type("e_updhlp") == 'N' && xb::setting<double>("e_updhlp", 0) == 2)
      chelpdir = "file://" + xb::os::addBs(cesta) + "HTMHELP/";
  }
  if (xb::setting<bool>("lerror", false)) {
    setPublic("lerrlog", Value::logical(true));
    installErrorHandler();
  }
  // The callback shows no message and returns quickly, because qvshutdown only starts the timer.
  // It is run by the poll that watchShutdownSignals sets up, and Destroy removes both.
  xb::os::ShutdownHook::install([](int) { qvshutdown(); });
}

// Reads the system folder first, then the hardware profile folder, where the same two file names
// are used, and e_cesta last. Each file is handled on its own, so one that is missing or damaged
// does not keep the next from being read.
void startapp::restoreMemFiles() {
  auto restore = [](const std::string& path) {
    if (!std::filesystem::is_regular_file(path)) return;
    try {
      xb::restoreMem(path, true);
    } catch (const xb::Error&) {
      // a damaged memory file is skipped like a missing one
    }
  };
  std::string sys = windowsFolder();
  if (!sys.empty()) {
    restore(xb::os::addBs(sys) + "e_expdrive.mem");
    restore(xb::os::addBs(sys) + "e_eprinters.mem");
  }
  restore(xb::os::addBs(cdirhwprofil) + "e_expdrive.mem");
  restore(xb::os::addBs(cdirhwprofil) + "e_eprinters.mem");
  restore(xb::os::addBs(xb::setting<std::string>("e_cesta", "")) + "e_updwar.mem");
}

// Without a program file the version members keep their values. The lookup uses caktappl, so that
// name must be set first.
void startapp::readVersion() {
  auto exe = programExecutable(caktappl);
  if (!exe) return;
  caktver_cis = versionNumberText(fileVersion(*exe));
  caktver_dat = Value::date(fileDate(*exe));
}

void startapp::selfUpdate() { selfUpdateMainProgram(xb::setting<std::string>("e_cesta", "")); }

// Applies the session settings and can be called again to pick up a changed e_centur or e_stylkl.
// If a step throws, the settings before it stay in force and the ones after it are skipped, yet
// the result is still true.
bool startapp::setup() {
  try {
    auto& s = xb::rt().set;
    xb::session().options.multilocks = true;
    s.multilocks = true;
    s.safety = false;
    s.date = xb::DateFormat::German;
    s.hours = 24;
    s.century = xb::setting<bool>("e_centur", false);
    s.point = '.';
    s.decimals = 2;
    s.currency = " Sk";
    s.currencyLeft = false;
    s.keycompWindows = xb::setting<double>("e_stylkl", 0) == 1;
    s.nullDisplay = "";
    s.escape = false;
    xb::setExclusive(false);
    // No OEM code page to ask on this platform: the general collation is the
    // one for code page 850 only, so the Slovak one holds.
    xb::setCollation("SLOVAK");
    xb::registerSessionFunctions();
  } catch (...) {
    // environment settings never stop the start-up
  }
  return true;
}

// Copies the settings into publics whose names begin with env and writes every variable matching
// that pattern to envstart.mem in the default folder. Other variables named that way are saved
// with them.
bool startapp::saveenv() {
  auto& s = xb::rt().set;
  setPublic("envcentury", Value::logical(s.century));
  setPublic("envsafety", Value::logical(s.safety));
  setPublic("envdate", Value::number(int(s.date)));
  setPublic("envtalk", Value::logical(false));
  // Switched off only after envsafety has recorded the earlier value; in the reverse order
  // restoreenv would always bring back false.
  s.safety = false;
  try {
    xb::saveMem(xb::os::addBs(xb::os::defaultFolder()) + "envstart.mem", "env*");
  } catch (const xb::Error&) {
    return false;
  }
  return true;
}

// Looks for envstart.mem in the default folder of the moment, so that folder must be the same as
// when saveenv ran. A missing or unreadable file returns false and leaves the safety and date
// settings as they are.
bool startapp::restoreenv() {
  std::string path = xb::os::addBs(xb::os::defaultFolder()) + "envstart.mem";
  if (!std::filesystem::is_regular_file(path)) return false;
  try {
    xb::restoreMem(path, true);
  } catch (const xb::Error&) {
    return false;
  }
  auto& s = xb::rt().set;
  s.safety = xb::setting<bool>("envsafety", s.safety);
  int d = xb::setting<int>("envdate", int(s.date));
  // The number comes from a file, so it is checked against the range of DateFormat before the
  // cast; -1 or a number above Long leaves the current format in place.
  if (d >= 0 && d <= int(xb::DateFormat::Long)) s.date = xb::DateFormat(d);
  return true;
}

// Fills the two layout members that actikeylayout chooses from, so it must run before the first
// switch.
void startapp::examineLayouts() {
  LayoutResult r = detectLayouts(keyboardLayouts());
  cpovkodkl = r.regional;
  cdefaeng = r.english;
}

// Does nothing unless lkeyenswitch is on. With an argument it selects the regional layout, without
// one the English layout, and the list of layouts is read anew at each call.
void startapp::actikeylayout(bool withArgument) {
  if (!lkeyenswitch) return;
  switchLayout(keyboardLayouts(), withArgument ? cpovkodkl : cdefaeng);
}

// Takes the application down while oapp still refers to it. Forms go first, then the firm, then
// the quit hook and its poll, so that no signal starts another shutdown afterwards. Errors from
// closing the alias or changing the folder are swallowed so that the remaining steps still run.
void startapp::Destroy() {
  auto& v = xb::vars();
  // forms that refuse to close do not stop the end of the run
  for (int i = 0; i < 100; ++i) {
    auto form = xb::forms().active();
    if (!form) break;
    xb::forms().release(form.get());
  }
  if (v.exists("tmrapl")) v.release("tmrapl");
  cleanup();
  zavrifirmu();  // the member: closes the firm and logs the run out
  if (v.exists("oexdisp")) v.release("oexdisp");
  if (v.exists("oefoxdisp")) v.release("oefoxdisp");
  xb::os::ShutdownHook::uninstall();
  unwatchShutdownSignals();
  // The toolbar is released only when lciniesamapp is not set and lctoolbar exists and is false.
  // The default of true makes a value that cannot be read as a logical keep the toolbar.
  if (!xb::setting<bool>("lciniesamapp", false) && v.exists("lctoolbar") && !xb::setting<bool>("lctoolbar", true) &&
      v.exists("otoolbar"))
    v.release("otoolbar");
  try {
    xb::session().closeAlias("userfind");
  } catch (const xb::Error&) {
  }
  std::string cesta = xb::setting<std::string>("e_cesta", "");
  try {
    if (!cesta.empty()) xb::os::setDefaultFolder(cesta);
  } catch (const xb::Error&) {
  }
  if (v.exists("oscrrclick")) v.release("oscrrclick");
}

// Returns null when the variable is missing, is an array, holds no object or holds one of another
// class, so callers must test the result. The shared pointer keeps the object alive for as long as
// the caller uses it.
std::shared_ptr<startapp> oapp() {
  auto* var = xb::vars().find("oapp");
  if (!var || var->isArray() || var->value.kind() != xb::Kind::Object) return nullptr;
  return std::dynamic_pointer_cast<startapp>(var->value.obj());
}

// At most one application object is current: if one exists it is returned and capl is ignored. The
// variable is set before Init runs, so that code called from Init can already find the object
// through oapp.
std::shared_ptr<startapp> createApp(const std::string& capl) {
  if (auto existing = oapp()) return existing;
  auto app = std::make_shared<startapp>();
  xb::vars().declarePublic("oapp").value = Value::object(app);
  app->Init(capl);
  return app;
}

// The local pointer keeps the object alive until the function ends, and the variable is dropped
// only after Destroy, so code called during the teardown can still use oapp. A call without an
// application does nothing.
void releaseApp() {
  auto app = oapp();
  if (!app) return;
  app->Destroy();
  xb::vars().release("oapp");
}

// With an application the member does the work. Without one, the tables and databases are closed
// directly and the default folder goes back to e_cesta, unless that is empty or the change fails.
void zavrifirmu() {
  if (auto app = oapp()) {
    app->zavrifirmu();
    return;
  }
  xb::session().closeTables();
  xb::dbc::databases().closeAll();
  std::string cesta = xb::setting<std::string>("e_cesta", "");
  try {
    if (!cesta.empty()) xb::os::setDefaultFolder(cesta);
  } catch (const xb::Error&) {
  }
}

// Falls back to the default folder when e_cesta is blank. If the name cannot be resolved, the path
// is returned as built, so a returned folder need not exist.
std::string startapp::profilesFolder() const {
  std::string cesta = xb::alltrim(xb::setting<std::string>("e_cesta", ""));
  std::string base = cesta.empty() ? xb::os::defaultFolder() : cesta;
  try {
    // an existing folder of that name in another case is the same folder
    return xb::os::addBs(xb::os::resolve(xb::os::addBs(base) + "PROFILY"));
  } catch (const xb::Error&) {
    return xb::os::addBs(base) + "PROFILY/";
  }
}

namespace {

// One folder name from a user's or a computer's name.
std::string folderName(const std::string& name) {
  // Separators and colons become underscores so that the name stays a single folder: a/b:c gives
  // a_b_c. The names . and .. become _ because they would otherwise point at the folder itself or
  // its parent.
  std::string n = xb::alltrim(name);
  for (auto& ch : n)
    if (ch == '/' || ch == '\\' || ch == ':') ch = '_';
  if (n == "." || n == "..") n = "_";
  return n;
}

}  // namespace

// Builds the profile path level by level: user Jan/2 with sub tlac gives the folder Jan_2/tlac
// under PROFILY. While cusername is blank the PROFILY folder itself is returned and sub is
// ignored. Nothing is created here.
std::string startapp::userProfileFolder(const std::string& sub) const {
  std::string f = profilesFolder();
  std::string user = folderName(cusername);
  if (user.empty()) return f;
  f = xb::os::addBs(f + user);
  if (!sub.empty() && !folderName(sub).empty()) f = xb::os::addBs(f + folderName(sub));
  try {
    return xb::os::addBs(xb::os::resolve(f));
  } catch (const xb::Error&) {
    return f;
  }
}

}  // namespace trav

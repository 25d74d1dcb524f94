// The printing object: activation, data preparation, report variables,
// printer choice, print and preview.
#include "books/otlac.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "books/books_util.h"
#include "books/otlac_internal.h"
#include "frame/opendbf.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/data/view_cursor.h"
#include "xbase/expr/expr.h"
#include "xbase/expr/functions.h"
#include "xbase/os/files.h"
#include "xbase/report/engine.h"
#include "xbase/report/preview.h"
#include "xbase/sql/engine.h"
#include "xbase/sql/parser.h"
#include "xbase/sql/session/session_sql.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace otlacimpl;

// Binds the C++ members to the names that data-side code uses. Properties are bound by member
// pointer. The method wrappers unpack an argument vector that may be shorter than the method
// expects, so each one supplies its own default. Wrappers around void methods answer logical true,
// which says nothing about whether the printing succeeded.
XB_DEFINE_CLASS(otlac, xb::Object, c) {
  c.prop("creport", &otlac::creport).prop("creporttype", &otlac::creporttype).prop("reports", &otlac::reports);
  c.prop("ncisloreportu", &otlac::ncisloreportu).prop("pfilter", &otlac::pfilter).prop("porder", &otlac::porder);
  c.prop("whereclause", &otlac::whereclause).prop("orderbyclause", &otlac::orderbyclause);
  c.prop("forclause", &otlac::forclause).prop("calias", &otlac::calias).prop("ctlalias", &otlac::ctlalias);
  c.prop("cpovalias", &otlac::cpovalias).prop("npovzaznam", &otlac::npovzaznam);
  c.prop("cpovaliasbrowser", &otlac::cpovaliasbrowser).prop("cdbc", &otlac::cdbc);
  c.prop("ltvordata", &otlac::ltvordata).prop("lzakazwhere", &otlac::lzakazwhere);
  c.prop("ccursorzavri", &otlac::ccursorzavri).prop("cskreport", &otlac::cskreport);
  c.prop("ctmpreport", &otlac::ctmpreport).prop("ctmprepofrt", &otlac::ctmprepofrt);
  c.prop("cpopisrepo", &otlac::cpopisrepo).prop("cislo", &otlac::cislo);
  c.prop("cextrepo", &otlac::cextrepo).prop("crepoapp", &otlac::crepoapp).prop("cregion", &otlac::cregion);
  c.prop("creport_cj", &otlac::creport_cj).prop("lpreklad", &otlac::lpreklad);
  c.prop("cadrmodirepo", &otlac::cadrmodirepo).prop("lexisthwrepo", &otlac::lexisthwrepo);
  c.prop("lexistmodifrepo", &otlac::lexistmodifrepo).prop("nposunoffset", &otlac::nposunoffset);
  c.prop("norigoffset", &otlac::norigoffset).prop("nposunvert", &otlac::nposunvert);
  c.prop("lpovposunvert", &otlac::lpovposunvert).prop("lciprompt", &otlac::lciprompt);
  c.prop("cwinprintername", &otlac::cwinprintername).prop("lprinttoxps", &otlac::lprinttoxps);
  c.prop("cxpsdir", &otlac::cxpsdir).prop("ncopies", &otlac::ncopies).prop("lzmcopies", &otlac::lzmcopies);
  c.prop("nlabelsdruh", &otlac::nlabelsdruh).prop("lqrrand", &otlac::lqrrand);
  c.prop("cformexport", &otlac::cformexport).prop("email_type", &otlac::email_type);
  c.prop("ltldosexform", &otlac::ltldosexform).prop("ldirect", &otlac::ldirect);
  c.prop("lciok", &otlac::lciok).prop("ldataok", &otlac::ldataok);
  c.prop("lvytvorprostredie", &otlac::lvytvorprostredie).prop("lcitlac", &otlac::lcitlac);
  c.prop("lrpbh9", &otlac::lrpbh9).prop("ltlactmpreport", &otlac::ltlactmpreport).prop("ltlacdos", &otlac::ltlacdos);
  c.prop("llabels", &otlac::llabels).prop("lgraf", &otlac::lgraf).prop("lzakazuprfrx", &otlac::lzakazuprfrx);
  c.prop("ccestaprintername", &otlac::ccestaprintername).prop("language", &otlac::language);
  // A call without an argument counts as one copy.
  c.method("ncopies_assign", [](otlac& o, std::vector<Value>& a) {
    o.ncopies_assign(a.empty() ? 1 : a[0].toDouble());
    return Value::logical(true);
  });
  c.method("cskreport_assign", [](otlac& o, std::vector<Value>& a) {
    o.cskreport_assign(a.empty() || !a[0].isText() ? std::string() : a[0].str());
    return Value::logical(true);
  });
  // A missing or non-text argument becomes an empty string, which the methods read as "not given":
  // tlac() without arguments takes the report name from the report list instead.
  auto text = [](const std::vector<Value>& a, size_t i) {
    return i < a.size() && a[i].isText() ? a[i].str() : std::string();
  };
  c.method("tlac", [text](otlac& o, std::vector<Value>& a) {
    o.tlac(text(a, 0));
    return Value::logical(true);
  });
  c.method("tlpreview", [text](otlac& o, std::vector<Value>& a) {
    o.tlpreview(text(a, 0));
    return Value::logical(true);
  });
  // Only a real logical true in third place asks for the name alone; a number 1 there still
  // prepares the data.
  c.method("aktivujreport", [text](otlac& o, std::vector<Value>& a) {
    return Value::logical(o.aktivujreport(text(a, 0), text(a, 1), a.size() > 2 && a[2].kind() == xb::Kind::Logical && a[2].asBool()));
  });
  c.method("pripravdata", [](otlac& o, std::vector<Value>&) {
    o.pripravdata();
    return Value::logical(true);
  });
  c.method("vytvorobjektprem", [](otlac& o, std::vector<Value>&) {
    o.vytvorobjektprem();
    return Value::logical(true);
  });
  c.method("runprikaz", &otlac::runprikaz);
  // Wraps the methods that take nothing and return nothing. The member pointer is captured by
  // value because the inner lambda is kept after this function ends, while the reference to c is
  // used only during the registration.
  auto plain = [&c](const char* name, void (otlac::*fn)()) {
    c.method(name, [fn](otlac& o, std::vector<Value>&) {
      (o.*fn)();
      return Value::logical(true);
    });
  };
  plain("Init", &otlac::Init);
  plain("Destroy", &otlac::Destroy);
  plain("print_after", &otlac::print_after);
  plain("printerzapdefa", &otlac::printerzapdefa);
  plain("printerzapvyb", &otlac::printerzapvyb);
  plain("modizrus", &otlac::modizrus);
  plain("upravfrx", &otlac::upravfrx);
  plain("upravfrxtmp", &otlac::upravfrxtmp);
  plain("frxln", &otlac::frxln);
  plain("frxunln", &otlac::frxunln);
  plain("hposzistiorig", &otlac::hposzistiorig);
  plain("hposuprav", &otlac::hposuprav);
  plain("hposreset", &otlac::hposreset);
  plain("vposuprav", &otlac::vposuprav);
  plain("prehlad", &otlac::prehlad);
  plain("graf", &otlac::graf);
  plain("exportexcel", &otlac::exportexcel);
  plain("tlacasciidos", &otlac::tlacasciidos);
  // Only a logical true sets the flag; a missing argument or another type reads as false.
  auto flag = [](const std::vector<Value>& a, size_t i) {
    return i < a.size() && a[i].kind() == xb::Kind::Logical && a[i].asBool();
  };
  c.method("print_before", [text](otlac& o, std::vector<Value>& a) {
    o.print_before(text(a, 0), text(a, 1));
    return Value::logical(true);
  });
  // Without an argument the error number is 0, which chybaprint() handles like any number other
  // than 1957.
  c.method("chybaprint", [](otlac& o, std::vector<Value>& a) {
    o.chybaprint(a.empty() ? 0 : int(a[0].toDouble()));
    return Value::logical(true);
  });
  // Any argument means the direct form.
  c.method("overreport", [](otlac& o, std::vector<Value>& a) {
    o.overreport(!a.empty());
    return Value::logical(true);
  });
  c.method("overmodif", [text](otlac& o, std::vector<Value>& a) {
    o.overmodif(text(a, 0));
    return Value::logical(true);
  });
  c.method("modirepo", [flag](otlac& o, std::vector<Value>& a) {
    o.modirepo(flag(a, 0), flag(a, 1));
    return Value::logical(true);
  });
  c.method("frxtranslate", [text](otlac& o, std::vector<Value>& a) {
    o.frxtranslate(text(a, 0));
    return Value::logical(true);
  });
  c.method("tlexport", [text](otlac& o, std::vector<Value>& a) {
    o.tlexport(text(a, 0), text(a, 1), text(a, 2));
    return Value::logical(true);
  });
}

// ---------------------------------------------------------------------------
// Shared steps

namespace otlacimpl {

std::shared_ptr<xb::Object> activeForm() { return xb::forms().active(); }

// Writes to out only when the active form has a character property of that name. Otherwise out
// keeps its value, so pripravdata() goes on with the pfilter already stored in the object when the
// form offers none.
bool formText(const char* name, std::string& out) {
  auto f = activeForm();
  if (!f || !f->hasProperty(name, 'C')) return false;
  out = f->get(name).str();
  return true;
}

// Same contract as formText() for numeric properties: on false, out is left as it was.
bool formNumber(const char* name, double& out) {
  auto f = activeForm();
  if (!f || !f->hasProperty(name, 'N')) return false;
  out = f->get(name).toDouble();
  return true;
}

std::string textSetting(const char* name) { return xb::setting<std::string>(name, ""); }

// A blank language setting counts as Slovak. Init() and tlpreview() use this to decide whether
// translation is needed at all.
bool slovak() {
  std::string l = xb::upper(xb::alltrim(textSetting("e_jazyk")));
  return l.empty() || l == "SK";
}

// A null result is how the rest of the code recognises that an alias is not open, so callers test
// it before each use.
xb::Cursor* openCursor(const std::string& alias) {
  if (alias.empty()) return nullptr;
  return xb::session().cursor(alias);
}

// An alias that is not open leaves the current selection alone instead of raising an error.
void selectAlias(const std::string& alias) {
  if (openCursor(alias)) xb::session().select(alias);
}

void message(const std::string& text, int type, const std::string& title) { xb::messageBox(text, type, title); }

// Compares names without regard to case and returns the spelling found on disk, which matters
// where file names are case-sensitive. The result is empty for an empty folder name, for no match
// and for a folder that cannot be listed.
std::string inFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return {};
  try {
    for (const auto& e : xb::os::adir(xb::os::addBs(folder) + "*.*"))
      if (xb::upper(e.name) == xb::upper(name)) return xb::os::resolve(xb::os::addBs(folder) + e.name);
  } catch (const xb::Error&) {
  }
  return {};
}

// Falls back to the name as given when the search finds nothing, so a non-empty name does not turn
// into an empty path.
std::string located(const std::string& file) {
  if (file.empty()) return {};
  auto f = xb::os::findFile(file);
  return f ? *f : file;
}

std::string memoOf(const std::string& path) {
  std::string ext = xb::os::justExt(path);
  // The memo file's extension is the first two letters of the report's plus T, in matching case:
  // FRX gives FRT, lbx gives lbt. An extension shorter than two letters gives just "t".
  std::string memo = xb::os::forceExt(path, ext.size() >= 2 ? ext.substr(0, 2) + (ext == xb::upper(ext) ? "T" : "t") : "t");
  std::string found = inFolder(xb::os::justPath(path).empty() ? xb::os::defaultFolder() : xb::os::justPath(path),
                               xb::os::justFname(memo));
  // The spelling on disk wins; the computed name is returned when no such file exists yet.
  return found.empty() ? memo : found;
}

}  // namespace otlacimpl

// The hooks belong to the runtime and not to one printing object, so a hook set once serves all of
// them.
otlac_hooks& otlacHooks() { return xb::rt().ext<otlac_hooks>(); }

namespace {

// Keys are trimmed and upper-cased. Registration, removal and the lookup in runPreparation() must
// all normalise the same way, or a routine is not found.
struct Preparations {
  std::map<std::string, otlac_preparation> byName;
};

Preparations& preparations() { return xb::rt().ext<Preparations>(); }

// Null when oapp is unset or holds something other than an object; appText() and appFlag() then
// answer empty and false.
std::shared_ptr<xb::Object> appObject() {
  Value v = xb::setting<Value>("oapp", Value());
  return v.kind() == xb::Kind::Object ? v.obj() : nullptr;
}

std::string appText(const char* name) {
  auto a = appObject();
  if (!a || !a->hasProperty(name, 'C')) return {};
  return a->get(name).str();
}

bool appFlag(const char* name) {
  auto a = appObject();
  return a && a->hasProperty(name, 'L') && a->get(name).asBool();
}

// A filter or order from a form must be one expression of the data
// dialect: no command, no second statement, no macro text.
bool macroFree(const std::string& text) {
  // Holds the quote character while inside a string, so the two refused characters count only
  // outside one: nazov = "A&B" passes, &pole does not. Square brackets are not tracked here, so
  // [A&B] is refused.
  char quote = 0;
  for (char ch : text) {
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == '&' || ch == ';') {
      return false;
    }
  }
  return true;
}

// Every name called in the text is a function the runtime has and allows in
// data: an unknown one would be looked for as a program of that name when
// the report runs.
bool knownSafeCalls(const std::string& text) {
  // Keywords that may stand before a parenthesis without being a call, as in kod IN (1, 2) or NOT
  // (a = b).
  static const std::set<std::string> words = {"AND", "OR", "NOT", "IN", "LIKE", "BETWEEN", "IS", "ESCAPE"};
  const auto& functions = xb::expr::FunctionRegistry::current();
  char quote = 0;
  for (size_t i = 0; i < text.size();) {
    const char ch = text[i];
    if (quote) {
      if (ch == quote) quote = 0;
      ++i;
      continue;
    }
    // Text in strings is skipped, because a word followed by a parenthesis there is no call. A
    // string opened by [ ends at ], the others at the same quote.
    if (ch == '"' || ch == '\'' || ch == '[') {
      quote = ch == '[' ? ']' : ch;
      ++i;
      continue;
    }
    const bool start = std::isalpha(static_cast<unsigned char>(ch)) || ch == '_';
    // A name begins at a letter or underscore that does not follow another name character or
    // digit. In 1E5 the E is therefore passed over and not read as a name.
    if (!start || (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_'))) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
    const std::string name = xb::upper(text.substr(i, j - i));
    const bool member = i > 0 && text[i - 1] == '.';
    // Blanks between the name and the parenthesis are skipped, so UPPER (x) is checked like
    // UPPER(x).
    size_t k = j;
    while (k < text.size() && text[k] == ' ') ++k;
    if (k < text.size() && text[k] == '(' && !member && !words.count(name)) {
      // An unregistered function and one not flagged for use in data are refused alike.
      const xb::expr::Function* f = functions.find(name);
      if (!f || !f->safe) return false;
    }
    i = j;
  }
  return true;
}

// The same text may serve as a report FOR clause and as an SQL condition, so it has to pass both
// the expression compiler and the SQL parser. A blank filter is valid and means all rows.
bool filterParses(const std::string& text) {
  if (xb::alltrim(text).empty()) return true;
  if (!macroFree(text) || !knownSafeCalls(text)) return false;
  try {
    xb::expr::Expr::compile(text, {xb::expr::Origin::Data});
    xb::sql::parseDataExpression(text);
    return true;
  } catch (const xb::Error&) {
    return false;
  }
}

// The order is used in SELECT statements only, so the SQL parser alone decides here. Blank means
// no ordering.
bool orderParses(const std::string& text) {
  if (xb::alltrim(text).empty()) return true;
  if (!macroFree(text)) return false;
  try {
    xb::sql::parseDataOrder(text);
    return true;
  } catch (const xb::Error&) {
    return false;
  }
}

// CR, LF and CRLF each count as one break. Empty lines inside the text are kept, but a break at
// the very end adds none: "a\r\n\r\nb\n" gives "a", "" and "b".
std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    if (ch == '\r' || ch == '\n') {
      out.push_back(cur);
      cur.clear();
      if (ch == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      cur += ch;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// xb::contains() takes the text sought first and the text searched second.
bool isLabelFile(const std::string& name) { return xb::contains("LBX", xb::upper(name)); }

}  // namespace

// Makes the file-local check reachable through the otlacimpl namespace, so that there is a single
// rule for filters.
bool otlacimpl::dataFilterParses(const std::string& text) { return filterParses(text); }

// Registering a name again replaces the routine stored under it.
void registerPreparation(const std::string& name, otlac_preparation fn) {
  preparations().byName[xb::upper(xb::alltrim(name))] = std::move(fn);
}

void unregisterPreparation(const std::string& name) { preparations().byName.erase(xb::upper(xb::alltrim(name))); }

// Reads the current row of the report list. A closed list, a list at its end and a blank column
// all give an empty string, so callers cannot tell these cases apart.
std::string otlac::listText(const std::string& column) const {
  xb::Cursor* l = openCursor(reports);
  if (!l || l->eof()) return {};
  return xb::alltrim(textOf(*l, column));
}

// Errors are swallowed because this runs during cleanup, where one alias that fails to close must
// not stop the remaining steps.
void otlac::closeCursor(const std::string& alias) {
  if (!openCursor(alias)) return;
  try {
    xb::session().closeAlias(alias);
  } catch (const xb::Error&) {
  }
}

// ---------------------------------------------------------------------------
// Lifecycle

void otlac::Init() {
  if (!slovak()) {
    cregion = xb::upper(xb::alltrim(textSetting("e_region")));
    // The translation function the labels turned into fields call.
    xb::expr::FunctionRegistry::current().add(
        "LN", 1, 1,
        [](xb::expr::Args a, xb::expr::CallContext&) {
          // The hook is looked up at each call, so one installed after Init() still takes effect.
          // Without a hook the label text comes back untranslated.
          std::string t = a[0].isText() ? a[0].str() : std::string();
          auto& h = otlacHooks();
          return Value::character(h.ln ? h.ln(t) : t);
        },
        true);
  }
  std::string region = xb::upper(xb::alltrim(textSetting("e_region")));
  std::string mena = xb::upper(xb::alltrim(textSetting("e_mena")));
  // Only region SK together with currency EUR selects MYREPORTS. modifiedFolder() appends this
  // name to the installation path, so Init() has to run before that folder is used.
  cadrmodirepo = region == "SK" && mena == "EUR" ? "MYREPORTS" : "USERREPO";
}

void otlac::Destroy() {
  // The list may be separated by commas or line breaks; commas are turned into breaks so that one
  // splitter handles both. pripravdata() adds its target cursor to this list.
  for (const std::string& part : splitLines(xb::strtran(ccursorzavri, ",", "\n"))) {
    std::string a = xb::alltrim(part);
    if (!a.empty()) closeCursor(a);
  }
}

void otlac::chybaprint(int error) {
  // Any error number but 1957 turns the printer dialog on. A logical e_potaz or e_protaz setting
  // can override this again in choosePrinter().
  if (error != 1957) lciprompt = true;
}

void otlac::ncopies_assign(double n) {
  // The comparison must come before the assignment. The flag is raised by a real change only and
  // is not lowered here, so setting the old value back leaves it raised.
  if (n != ncopies) lzmcopies = true;
  ncopies = n;
}

// The active form's own list name has priority. Otherwise the name is built from the first four
// characters of cdabaini: "abcdef" gives "ABCDREPO".
std::string otlac::reportListName() const {
  std::string name;
  if (formText("crepodaba", name) && !xb::alltrim(name).empty()) return xb::upper(xb::alltrim(name));
  return xb::upper(xb::left(textSetting("cdabaini"), 4)) + "REPO";
}

std::string otlac::modifiedFolder() const {
  return xb::os::addBs(xb::alltrim(textSetting("e_cesta"))) + cadrmodirepo;
}

std::string otlac::profileFolder() const { return xb::alltrim(appText("cdirhwprofil")); }

// ---------------------------------------------------------------------------
// Activation and data

bool otlac::aktivujreport(const std::string& mreport, const std::string& malias, bool lenmeno) {
  (void)malias;
  formNumber("ncisloreportu", ncisloreportu);
  if (!mreport.empty()) {
    // A name passed in bypasses the report list, so creporttype, lpovposunvert and lzakazwhere
    // keep the values they had.
    creport = xb::upper(xb::alltrim(mreport));
  } else if (xb::Cursor* l = openCursor(reports)) {
    xb::session().select(reports);
    int n = int(ncisloreportu);
    // Numbers 1 to 6 pick the columns report1 to report6; any other number, 0 included, falls back
    // to reportname.
    creport = xb::alltrim(listText(n >= 1 && n <= 6 ? "report" + std::to_string(n) : "reportname"));
    creporttype = xb::alltrim(listText("reporttype"));
    if (creporttype.empty()) creporttype = "R";
    // These columns are read only when the list has them as logical fields; otherwise the flag set
    // on the object stays in force.
    if (l->fieldType("vertposun") == 'L') lpovposunvert = flagOf(*l, "vertposun");
    if (l->fieldType("lnotwhere") == 'L') lzakazwhere = flagOf(*l, "lnotwhere");
  }
  // The caller wanted the name and type only, so no clause is built and no data is touched.
  if (lenmeno) return true;
  formText("calias", calias);
  if (creport.empty()) {
    message("Tlačová zostava ešte nie je aktivovaná...", kWarning, "Tlač zostavy");
    lciok = false;
    return false;
  }
  pripravdata();
  // This check comes before the one on ldataok. A false lciok means the run was called off or an
  // empty result was already announced, so it ends quietly, while a false ldataok alone means the
  // preparation failed and needs the message below.
  if (!lciok) return false;
  if (!ldataok) {
    message("Chyba vytvorenia dát, zostava nebude vytlačená...", kStop, "Tlač zostavy");
    lciok = false;
    return false;
  }
  selectAlias(ctlalias);
  // pripravdata() can return early with the data accepted as they are and without building rvar,
  // so it is built here for that case too.
  vytvorobjektprem();
  return true;
}

void otlac::vytvorobjektprem() {
  auto obj = std::make_shared<xb::Object>();
  int n = int(ncisloreportu);
  // Numbers 1 to 4 have their own memo column; all others share prem1.
  std::string memo = listText(n >= 1 && n <= 4 ? "prem" + std::to_string(n) : "prem1");
  for (const std::string& raw : splitLines(memo)) {
    std::string line = xb::alltrim(raw);
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The split is at the first '=', so the value may contain more of them. Blanks after the '='
    // are not removed, so a quoted or logical value must follow it directly.
    std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    Value v;
    std::string up = xb::upper(value);
    // The first and last characters are dropped from a quoted value: 'Spolu' becomes Spolu, and a
    // lone quote becomes an empty text. Logical values are recognised by their first three
    // characters, and everything else is read as a number.
    if (!value.empty() && (value[0] == '\'' || value[0] == '"'))
      v = Value::character(value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string());
    else if (up.rfind(".T.", 0) == 0)
      v = Value::logical(true);
    else if (up.rfind(".F.", 0) == 0)
      v = Value::logical(false);
    else
      v = Value::number(xb::val(value));
    try {
      obj->addProperty(name, v);
    } catch (const xb::Error&) {
      // a name the language does not accept adds nothing
    }
  }
  // Public, so that report expressions can read rvar.name. A new object replaces the old one each
  // time, so properties of a previous report do not linger.
  xb::vars().declarePublic("rvar").value = Value::object(obj);
}

bool otlac::checkFilter() { return filterParses(pfilter) && orderParses(porder); }

void otlac::pripravdata() {
  // Two flags steer the run: lciok says whether to go on, ldataok whether there is something to
  // print. The clauses are built first, then overreport() may stop the run, and only then are data
  // fetched. An early return on failure leaves ldataok false, which aktivujreport() reports.
  whereclause.clear();
  orderbyclause.clear();
  formText("pfilter", pfilter);
  if (!pfilter.empty()) whereclause = "WHERE " + pfilter;
  // Only the clause is dropped; pfilter itself stays. It is therefore still checked below, and
  // kind 1 still uses it as the report's FOR clause.
  if (lzakazwhere) whereclause.clear();
  formText("porder", porder);
  if (!porder.empty()) orderbyclause = "ORDER BY " + porder;
  filterOk_ = checkFilter();
  lciok = false;
  // The caller's table and record are noted before overreport() and the preparation can change the
  // selection. print_after() returns to them.
  cpovalias = xb::session().alias();
  xb::Cursor* cur = xb::session().current();
  npovzaznam = cur ? cur->recno() : 0;
  // lciok has just been cleared, so when printing, the run continues only if overreport() sets it.
  // Without printing there is nothing to ask and the data are always prepared.
  if (lcitlac) {
    overreport();
  } else {
    lciok = true;
    lvytvorprostredie = true;
  }
  if (!lciok) return;
  ctlalias = xb::alltrim(listText("cielalias"));
  ldataok = false;
  // A refused filter or order ends here with lciok true and ldataok false, the combination for
  // which aktivujreport() shows its data error.
  if (!filterOk_) return;
  if (!lvytvorprostredie) {
    ldataok = true;
    return;
  }
  // Built before the data, so that preparation routines can already read rvar.
  vytvorobjektprem();
  if (ltvordata) {
    xb::Cursor* l = openCursor(reports);
    // Label printing forces kind 2 whatever the list says. Without an open list the kind is 0 and
    // nothing is prepared below.
    kind_ = llabels ? 2 : (l ? int(numberOf(*l, "typdat")) : 0);
    cislo = l && l->fieldIndex("cislo") >= 0 ? l->get("cislo") : Value();
    // Kind 1 prints the host's table directly, 2 selects from a source cursor, 3 runs the SQL text
    // of the list, and 4 leaves the work to a registered routine. Kind 4 does not set ldataok
    // itself; the row count after the switch decides.
    switch (kind_) {
      case 1:
        // With no target alias the row count below is skipped and selectData() falls back to
        // calias. The filter then has to travel as a FOR clause.
        ctlalias.clear();
        if (!pfilter.empty()) forclause = "FOR " + pfilter;
        ldataok = true;
        break;
      case 2:
        if (ctlalias.empty()) {
          message("Nemáte zadaný cieľový ALIAS !", kStop);
          return;
        }
        if (!listText("programfox").empty() && !runPreparation(2)) return;
        if (!prepareKind2(llabels)) return;
        break;
      case 3:
        if (!prepareKind3()) return;
        break;
      case 4:
        if (ctlalias.empty()) {
          message("Nemáte zadaný cieľový ALIAS !", kStop);
          return;
        }
        if (!listText("programfox").empty() && !runPreparation(4)) return;
        break;
      default:
        break;
    }
  }
  if (!ctlalias.empty()) {
    // Added to the list only when its text does not contain the alias yet, so repeated runs do not
    // make it grow; Destroy() closes what is listed.
    if (!xb::contains(ctlalias, ccursorzavri)) ccursorzavri += (ccursorzavri.empty() ? "" : ",") + ctlalias;
    if (xb::Cursor* t = openCursor(ctlalias)) {
      xb::session().select(ctlalias);
      uint32_t rows = 0;
      try {
        // If counting fails, rows stays 0 and the cursor is treated as empty.
        rows = xb::countRows(*t, {xb::CommandScope::All});
      } catch (const xb::Error&) {
      }
      if (rows == 0) {
        message("Tlačová zostava neobsahuje žiadne údaje...", kInfo, "Tlač dokumentu");
        ldataok = false;
        // Clearing lciok as well makes aktivujreport() return before its own data error, so the
        // user sees one message and not two.
        lciok = false;
      } else {
        // The target cursor already holds the rows to print, so no FOR clause is applied on top.
        forclause.clear();
        ldataok = true;
      }
      t->goTop();
    }
  }
}

bool otlac::runPreparation(int kind) {
  std::string name = xb::upper(xb::alltrim(listText("programfox")));
  auto& reg = preparations().byName;
  auto it = reg.find(name);
  // The name is tried as written first and then by its stem, so a list entry ABC.PRG also finds a
  // routine registered as ABC.
  if (it == reg.end()) it = reg.find(xb::upper(xb::os::justStem(name)));
  if (it == reg.end()) return false;
  // A dotted name counts as an object's method unless it contains one of the program extensions;
  // FORM.DATA is a method, ABC.PRG is not. This decides only which arguments are passed.
  bool method = xb::contains(".", name) && !xb::contains("PRG", name) && !xb::contains("QPR", name) &&
                !xb::contains("FXP", name) && !xb::contains("QPX", name);
  // The argument order is a contract with the registered routines. whereclause carries the word
  // WHERE, as in "WHERE cena > 5", while pfilter is the bare condition. A routine of kind 2 that
  // is neither a method nor run under ctypapl "M" gets no arguments.
  std::vector<Value> args;
  auto C = [](const std::string& s) { return Value::character(s); };
  if (method) {
    args = {C(whereclause), C(cpovaliasbrowser)};
  } else if (xb::upper(xb::alltrim(appText("ctypapl"))) == "M") {
    if (kind == 2)
      args = {Value::number(ncisloreportu), cislo};
    else
      args = {C(pfilter), C(porder), Value::number(ncisloreportu), cislo};
  } else if (kind == 4) {
    args = {C(whereclause), C(cpovaliasbrowser)};
  }
  auto fn = it->second;  // a routine may register others while it runs
  try {
    fn(*this, args);
  } catch (const xb::Error& e) {
    message(e.text(), kStop);
    return false;
  }
  return true;
}

bool otlac::selectInto(const std::string& source) {
  // Both names are spliced into the statement text, so they must be plain identifiers. The filter
  // and order are not spliced in but attached to the parsed statement.
  if (!xb::validVarName(source) || !xb::validVarName(ctlalias)) return false;
  try {
    xb::sql::Statement st = xb::sql::parseStatement("SELECT * FROM " + source + " INTO CURSOR " + ctlalias);
    // The clause is tested but pfilter is added: whereclause is empty when lzakazwhere forbids the
    // filter, even though pfilter still has text.
    if (!whereclause.empty()) xb::sql::Engine::addDataFilter(*st.select, pfilter);
    if (!orderbyclause.empty()) xb::sql::Engine::addDataOrder(*st.select, porder);
    xb::sql::sessionEngine().run(st);
  } catch (const xb::Error& e) {
    message(e.text(), kStop);
    return false;
  }
  return openCursor(ctlalias) != nullptr;
}

bool otlac::prepareKind2(bool labels) {
  xb::Cursor* l = openCursor(reports);
  // Labels come from a fixed cursor. Otherwise the list's zdrojalias column decides if the list
  // has one, and a blank entry there fails the preparation; only without that column is the
  // caller's table used.
  std::string source = labels ? "_tllabels"
                       : (l && l->fieldIndex("zdrojalias") >= 0) ? xb::alltrim(listText("zdrojalias"))
                                                                   : cpovalias;
  if (source.empty()) return false;
  if (xb::Cursor* s = openCursor(source)) {
    std::string up = xb::upper(source);
    // An open view is queried again so that the print shows current data, except for aliases
    // beginning with POKLADNA or HDHIM. If the requery fails, the print goes on with what the
    // cursor holds.
    if (dynamic_cast<xb::ViewCursor*>(s) && up.rfind("POKLADNA", 0) != 0 && up.rfind("HDHIM", 0) != 0) {
      try {
        xb::requery(source);
      } catch (const xb::Error&) {
      }
    }
  } else {
    // Opening the source must not change the selected work area, so the guard puts the selection
    // back when this block ends.
    xb::SelectGuard keep;
    if (!appFlag("lsql") && !cdbc.empty()) {
      // the container is made current by opendbf's container argument
      opendbf(Value::character(source), Value(), Value(), Value::character(cdbc));
    } else {
      opendbf(source);
    }
  }
  // Looked up again, because the source may have been opened only just now.
  xb::Cursor* src = openCursor(source);
  if (!src) return false;
  if (labels && !lqrrand) {
    try {
      std::vector<xb::FieldDef> fields = src->fields();
      // All rows are read into memory before the target is created, and src is not used after
      // that. This branch copies the rows as they stand, without the filter or order.
      std::vector<std::vector<Value>> rows;
      src->goTop();
      while (!src->eof()) {
        std::vector<Value> r;
        for (int i = 0; i < src->fieldCount(); ++i) r.push_back(src->get(i));
        rows.push_back(std::move(r));
        src->skip();
      }
      xb::Cursor& t = xb::session().createCursor(ctlalias, fields);
      // Each label row is repeated and the copies stay together: two rows with nlabelsdruh 3 give
      // six records, a a a b b b. Values below 1 count as 1.
      int n = std::max(1, int(nlabelsdruh));
      for (const auto& r : rows)
        for (int k = 0; k < n; ++k) {
          std::vector<std::pair<int, Value>> vals;
          for (size_t i = 0; i < r.size(); ++i) vals.push_back({int(i), r[i]});
          t.append(vals);
        }
    } catch (const xb::Error& e) {
      message(e.text(), kStop);
      return false;
    }
  } else if (!selectInto(source)) {
    return false;
  }
  if (!openCursor(ctlalias)) return false;
  xb::session().select(ctlalias);
  forclause.clear();
  ldataok = true;
  return true;
}

bool otlac::prepareKind3() {
  std::string sql = xb::alltrim(listText("programsql"));
  if (ctlalias.empty()) {
    message("Nemáte zadaný cieľový ALIAS !", kStop);
    return false;
  }
  if (sql.empty()) {
    message("Nemáte zapisany kod SQL !", kStop);
    return false;
  }
  std::string source = xb::alltrim(listText("zdrojalias"));
  // Without a source alias the text must be one SELECT that fills the target itself. With one, the
  // text is a script that creates the source, and the target is then selected from it.
  if (source.empty()) {
    std::string up = xb::upper(sql);
    try {
      xb::sql::Statement st = xb::sql::parseStatement(sql);
      if (st.kind != xb::sql::Statement::Kind::Select) return false;
      // A WHERE or ORDER anywhere in the text takes precedence, and the form's filter or order is
      // then not added.
      if (!whereclause.empty() && !xb::contains("WHERE", up)) xb::sql::Engine::addDataFilter(*st.select, pfilter);
      if (!orderbyclause.empty() && !xb::contains("ORDER", up)) xb::sql::Engine::addDataOrder(*st.select, porder);
      // An INTO written in the text is kept, but it must then create ctlalias, because the check
      // at the end looks for that cursor.
      if (!xb::contains("INTO", up)) {
        st.select->into.kind = xb::sql::IntoKind::Cursor;
        st.select->into.name = ctlalias;
      }
      xb::sql::sessionEngine().run(st);
    } catch (const xb::Error&) {
      return false;
    }
  } else {
    if (!runprikaz()) return false;
    if (!openCursor(source)) return false;
    if (!selectInto(source)) return false;
  }
  if (!openCursor(ctlalias)) return false;
  xb::session().select(ctlalias);
  forclause.clear();
  ldataok = true;
  return true;
}

bool otlac::runprikaz() {
  // One statement per line; a line ending in ";" goes on on the next one.
  // Comment lines ("*", "&&", "NOTE") are skipped. Every statement is parsed
  // before the first runs, so a text that is not all local SQL runs nothing.
  std::vector<std::string> texts;
  std::string pending;
  for (const std::string& raw : splitLines(listText("programsql"))) {
    std::string line = xb::alltrim(raw);
    // Blank and comment lines are skipped only between statements. Within a continued statement a
    // blank line is not skipped but ends it.
    if (pending.empty() && (line.empty() || line[0] == '*' || line.rfind("&&", 0) == 0 ||
                            xb::upper(line).rfind("NOTE ", 0) == 0))
      continue;
    if (!line.empty() && line.back() == ';') {
      // The semicolon is replaced by a blank so that words do not run together: "SELECT *;" and
      // "FROM t" become "SELECT * FROM t".
      pending += line.substr(0, line.size() - 1) + " ";
      continue;
    }
    texts.push_back(pending + line);
    pending.clear();
  }
  // A text whose last line still ends in a semicolon keeps that statement.
  if (!xb::alltrim(pending).empty()) texts.push_back(pending);
  std::vector<xb::sql::Statement> statements;
  try {
    for (const auto& t : texts) statements.push_back(xb::sql::parseStatement(t));
  } catch (const xb::Error&) {
    return false;
  }
  xb::WaitOptions w;
  w.nowait = true;
  xb::waitWindow("Príprava údajov...", w);
  bool ok = true;
  try {
    // The first failing statement stops the loop; what earlier ones created stays. The error is
    // caught here so that the wait window below is cleared in either case.
    for (const auto& st : statements) xb::sql::sessionEngine().run(st);
  } catch (const xb::Error& e) {
    message(e.text(), kStop);
    ok = false;
  }
  xb::waitClear();
  return ok;
}

// ---------------------------------------------------------------------------
// Outputs

void otlac::print_before(const std::string& lcmreport, const std::string& lcmalias) {
  // Makes pripravdata() go through overreport() instead of only preparing the data.
  lcitlac = true;
  // A graph needs neither a report nor prepared data here, so the run is simply allowed.
  if (lgraf) {
    lciok = true;
    return;
  }
  // The direct form skips pripravdata(), so the clauses and the remembered table and record are
  // not renewed.
  if (ldirect) {
    creport = xb::alltrim(lcmreport);
    overreport(true);
  } else {
    aktivujreport(lcmreport, lcmalias);
  }
  if (lciok) {
    std::string region = xb::upper(xb::alltrim(textSetting("e_region")));
    // Changes the runtime's date format for the length of the print; print_after() sets it to
    // German again.
    if (region == "HU") xb::rt().set.date = xb::DateFormat::Ansi;
    if (region == "FR") xb::rt().set.date = xb::DateFormat::French;
  }
}

void otlac::print_after() {
  // A direct print did not prepare the cursor, so it is left open.
  if (!ctlalias.empty() && !ldirect) closeCursor(ctlalias);
  if (!cpovalias.empty() && openCursor(cpovalias)) {
    xb::session().select(cpovalias);
    xb::Cursor* c = xb::session().current();
    try {
      // If the remembered record can no longer be reached, the table goes to its first row, and a
      // failure there is ignored too.
      c->go(uint32_t(npovzaznam));
    } catch (const xb::Error&) {
      try {
        c->goTop();
      } catch (const xb::Error&) {
      }
    }
  }
  // Always German, whatever the format was before the print, and also when the print was called
  // off.
  xb::rt().set.date = xb::DateFormat::German;
}

void otlac::choosePrinter(const std::string& mreport) {
  // The installation's printer-dialog setting; the start-up's own name when
  // the installation does not define it.
  if (xb::vars().type("e_potaz") == 'L')
    lciprompt = xb::vars().get("e_potaz").asBool();
  else if (xb::vars().type("e_protaz") == 'L')
    lciprompt = xb::vars().get("e_protaz").asBool();
  bool prdefaText = xb::vars().type("e_prdefa") == 'C';
  std::string prdefa = prdefaText ? xb::vars().get("e_prdefa").str() : std::string();
  // The configured printer name is taken over only when no dialog is to be shown.
  if (!lciprompt && prdefaText) cwinprintername = xb::alltrim(prdefa);
  cxpsdir = xb::setting<std::string>("e_xpsdir", "\\\\tsclient\\c\\xpsprint");
  // A printer name containing XPS sends the output to a file. The folder may already exist, so a
  // failure to create it is ignored.
  if (xb::contains("XPS", prdefa)) {
    lprinttoxps = true;
    cwinprintername = xb::alltrim(prdefa);
    try {
      xb::os::makeDir(cxpsdir);
    } catch (const xb::Error&) {
    }
    // The engine prints to a file as PDF.
    cxpsfile = xb::os::addBs(cxpsdir) + xb::uniqueName().substr(1) + ".pdf";
    // Comes after the settings above were read, so output to a file suppresses the dialog even
    // where they ask for one.
    lciprompt = false;
  }
  if (!mreport.empty()) {
    std::string up = xb::upper(mreport);
    // Reports whose name contains one of these texts are printed unchanged: tlac() skips
    // upravfrx() for them. Without a name the flag keeps its earlier value.
    lzakazuprfrx = false;
    for (const char* k : {"D_FABATCH", "D_POSTSPR", "H_QRMIEST", "E_QRCODE", "H_QRKARTA"})
      if (xb::contains(k, up)) lzakazuprfrx = true;
  }
}

bool otlac::runToPrinter(const std::string& file, const std::string& forClause) {
  xb::report::RunOptions o;
  o.forClause = forClause;
  // The dialog also opens when no printer name is known. A name is passed on only when the dialog
  // was not asked for.
  o.prompt = lciprompt || cwinprintername.empty();
  o.printer = lciprompt ? std::string() : cwinprintername;
  o.title = cpopisrepo;
  std::string path = located(file);
  // Labels go to the printer even when output to a file is on. cxpsfile is set by choosePrinter(),
  // which must have run before.
  if (lprinttoxps && !isLabelFile(file)) {
    std::string target;
    try {
      target = xb::os::resolve(cxpsfile);
    } catch (const xb::Error& e) {
      message(e.text(), kStop, "Tlač zostavy");
      return false;
    }
    return xb::report::reportToFile(path, target, o);
  }
  return xb::report::printReport(path, o);
}

void otlac::deleteStoreCopy() {
  // The report copy and its memo file are deleted separately, so a failure on one still lets the
  // other go. Empty names are skipped.
  for (const std::string& f : {ctmpreport, ctmprepofrt}) {
    if (f.empty()) continue;
    try {
      xb::os::deleteFiles(f);
    } catch (const xb::Error&) {
    }
  }
}

// Three cases: an open target cursor is selected; a target that is named but not open leaves the
// selection as it is; with no target named, calias is selected if it is open.
void otlac::selectData() {
  // Our engine runs over the selected cursor: without a prepared one it is
  // the host's table.
  if (openCursor(ctlalias))
    selectAlias(ctlalias);
  else if (!ctlalias.empty() || !openCursor(calias))
    return;
  else
    selectAlias(calias);
}

void otlac::tlac(const std::string& mreport, const std::string& malias) {
  print_before(mreport, malias);
  // Runs after print_before() so that the printer settings have the last word over lciprompt and
  // cwinprintername.
  choosePrinter(mreport);
  if (lciok) {
    selectData();
    // The first matching form wins: DOS text, then the listener report, then the temporary copy,
    // and last the ordinary report.
    if (ltlacdos) {
      tlacasciidos();
    } else if (lrpbh9) {
      upravfrxtmp();
      xb::report::Listener listener;
      xb::report::RunOptions o;
      o.prompt = lciprompt || cwinprintername.empty();
      o.printer = lciprompt ? std::string() : cwinprintername;
      o.listener = &listener;
      o.title = cpopisrepo;
      // The temporary copy is printed here only when it is a label file; otherwise the report in
      // cskreport is used.
      std::string file = !ctmpreport.empty() && isLabelFile(ctmpreport) ? ctmpreport : cskreport;
      xb::report::printReport(located(file), o);
    } else if (ltlactmpreport) {
      upravfrxtmp();
      // Selected again after upravfrxtmp(), because the engine reads whatever cursor is selected
      // when the print starts.
      selectData();
      runToPrinter(ctmpreport, forclause);
      // The copy can go only once the engine has finished reading it.
      deleteStoreCopy();
    } else {
      if (!lzakazuprfrx) upravfrx();
      runToPrinter(cskreport, forclause);
    }
  }
  // Also runs after a cancelled print, so that the caller's table, record and the date format are
  // put back.
  print_after();
}

namespace {
// The desktop's hook when one is set, else the engine's own preview window
// (which reports that none is installed on a machine without a desktop).
void showPreview(const otlac_hooks& h, const std::string& file, const std::string& forClause,
                 const std::string& caption, bool listener) {
  if (h.preview) {
    h.preview(file, forClause, caption, listener);
    return;
  }
  xb::report::PreviewOptions how;
  how.caption = caption;
  // Printing from the engine's own preview window is turned off for listener reports.
  how.allowPrint = !listener;
  xb::report::RunOptions run;
  run.forClause = forClause;
  xb::report::showPreview(file, run, how);
}
}  // namespace

void otlac::tlpreview(const std::string& mreport, const std::string& malias) {
  print_before(mreport, malias);
  if (lciok) {
    auto& h = otlacHooks();
    std::string caption = "Náhľad [" + xb::lower(cpopisrepo) + "]";
    if (lrpbh9) {
      upravfrxtmp();
      selectData();
      std::string file = !ctmpreport.empty() && isLabelFile(ctmpreport) ? ctmpreport : cskreport;
      showPreview(h, located(file), "", caption, true);
    } else {
      if (ltlactmpreport) upravfrxtmp();
      // Labels are translated before the report is opened, and only when the language is not
      // Slovak and lpreklad asks for it.
      if (!slovak() && lpreklad) frxln();
      selectData();
      showPreview(h, located(cskreport), forclause, caption, false);
    }
    // Waits until showPreview() has returned, and covers both branches above.
    if (ltlactmpreport) deleteStoreCopy();
  }
  print_after();
}

}  // namespace trav

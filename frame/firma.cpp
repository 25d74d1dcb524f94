/*
 * Takes the program into a firm's data and out again, and holds the small dialogs used on the way.
 * Opening a firm declares its settings as public variables, logs the user on, completes a missing
 * IBAN and then learns key widths either from the SQL catalogue or from the DBF tables. Closing
 * shuts tables and databases, restores the working folder and logs the user off. Packing works on
 * whichever table is current in the session. The steps pass data to each other through the public
 * variables, the global session and the fields of startapp, so their order counts.
 */
#include "frame/firma.h"

#include "frame/definitions.h"
#include "frame/iban.h"
#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/constant.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// The payroll module's closing object; its method has nothing to close here.
class m_shutdown : public xb::Object {
 public:
  XB_OBJECT_CLASS();
};

// An unknown field name and a non-text value both come back as an empty string, so a definition
// table that lacks a column can still be read.
std::string textField(xb::Cursor& c, std::string_view name) {
  int i = c.fieldIndex(name);
  if (i < 0) return {};
  Value v = c.get(i);
  return v.isText() ? v.str() : std::string();
}

std::string upperTrim(const std::string& s) { return xb::upper(xb::alltrim(s)); }

}  // namespace

XB_DEFINE_CLASS(m_shutdown, xb::Object, b) {
  b.method("m_shutdown", [](m_shutdown&, std::vector<Value>&) { return Value::logical(true); });
}

// A module that brings its own version of one of these names has to register it before this runs;
// repeating the call changes nothing.
void registerFirmRoutines() {
  if (!xb::classRegistered("m_shutdown")) xb::registerClass<m_shutdown>("m_shutdown");
  if (!xb::routineRegistered("v_kon"))
    xb::registerRoutine("v_kon", [](std::vector<Value>&) { return Value::logical(true); });
  if (!xb::routineRegistered("alert"))
    xb::registerRoutine("alert", [](std::vector<Value>& a) {
      // Arguments that are not text are dropped, not converted: alert("Q", "Yes", 5, "No") offers
      // Yes and No. No preselection is passed on, so in the routine form the first button left is
      // the default.
      std::string text = !a.empty() && a[0].isText() ? a[0].str() : std::string();
      std::vector<std::string> buttons;
      for (size_t i = 1; i < a.size(); ++i)
        if (a[i].isText()) buttons.push_back(a[i].str());
      return Value::character(alert(text, buttons));
    });
}

std::string alert(const std::string& text, const std::vector<std::string>& buttons, size_t preselected) {
  if (buttons.empty()) {
    xb::messageBox(text, xb::mb::Ok);
    return {};
  }
  // Keeps the fallback index valid for the return below: preselected 3 with two buttons becomes 0.
  if (preselected >= buttons.size()) preselected = 0;
  xb::bell();
  int got = xb::choose(text, buttons, preselected, xb::mb::IconQuestion);
  // a timeout counts as the preselected button, as Escape does
  return got >= 0 && size_t(got) < buttons.size() ? buttons[size_t(got)] : buttons[preselected];
}

void showWait(const std::string& text) {
  xb::WaitOptions o;
  o.nowait = true;
  xb::waitWindow(text, o);
}

void clearWait() { xb::waitClear(); }

std::string waitShowing() {
  auto* t = dynamic_cast<xb::TestPresenter*>(&xb::presenter());
  return t ? t->waiting : std::string();
}

// Each way to fail ends in nullopt, be it an unknown handle, a thrown or reported error, an empty
// result or a cell that is not a number. One test is then enough for the caller to keep its old
// width.
std::optional<long> sqlColumnLength(double handle, const std::string& table, const std::string& column) {
  xb::odbc::Connection* c = xb::odbc::connection(int(handle));
  if (!c) return std::nullopt;
  // The statement has two positional marks, so the order here must stay table first, column
  // second.
  std::vector<xb::odbc::Param> params(2);
  params[0].name = "ctable";
  params[0].value = Value::character(table);
  params[1].name = "ccolumn";
  params[1].value = Value::character(column);
  xb::odbc::Outcome out;
  try {
    out = c->execute(
        "SELECT c.length AS dlzka FROM syscolumns c INNER JOIN sysobjects o ON o.id = c.id "
        "WHERE o.name = ? AND c.name = ?",
        params);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!out.ok || out.results.empty() || out.results[0].rows.empty() || out.results[0].rows[0].empty())
    return std::nullopt;
  const Value& v = out.results[0].rows[0][0];
  if (!v.isNumeric()) return std::nullopt;
  return long(v.toDouble());
}

namespace {

// The firm settings of `firmaini`: one public per row, numbers and logicals
// from their constants, every other type as the text of its default.
void declareFirmSettings() {
  auto& s = xb::session();
  xb::SelectGuard keep;
  bool opened = !s.used("firmaini");
  // A firmaini that is already open is read as it stands; when it is not and qvtabini fails, no
  // setting is declared.
  if (opened && !qvtabini("firmaini")) return;
  try {
    xb::Cursor& c = s.need("firmaini");
    for (c.goTop(); !c.eof(); c.skip()) {
      std::string prem = xb::alltrim(textField(c, "premenna"));
      if (!xb::validVarName(prem)) continue;
      std::string typ = upperTrim(textField(c, "typ"));
      std::string def = textField(c, "defahodn");
      Value val = Value::character(def);
      if (typ == "N" || typ == "L") {
        // The parsed default counts only if its type agrees with the row's type. Type N with
        // "12.5" gives 12.5, N with text that is no number gives 0, and L with "5" gives false.
        auto k = xb::parseConstant(xb::alltrim(def));
        bool fits = k && (typ == "N" ? k->isNumeric() : k->kind() == xb::Kind::Logical);
        val = fits ? *k : typ == "N" ? Value::number(0) : Value::logical(false);
      }
      xb::vars().declarePublic(prem).value = val;
    }
  } catch (const xb::Error&) {
    // a damaged definition table declares what it could
  }
  if (s.used("firmaini")) s.closeAlias("firmaini");
}

// Ties a width field of startapp to the column whose length it takes; the pointer to member lets
// one loop fill different fields.
struct Width {
  double startapp::*prop;
  const char* table;
  const char* column;
};
// Used for SQL firms only. measureDbf names its tables and columns itself, so a width wanted for
// both kinds of firm has to be entered in both places.
const Width kWidths[] = {
    {&startapp::npmsklcis, "druh_skl", "skl_cislo"}, {&startapp::npmobjcis, "druh_skl", "objcis"},
    {&startapp::npmskup, "skl_skup", "skupina"},     {&startapp::npmkluc, "skl_poh", "kluc"},
    {&startapp::npmstrd, "stredis", "stredisko"},    {&startapp::npmpartner, "partner", "partner"},
    {&startapp::npmfa, "doklady", "faktura"},        {&startapp::npmucet, "osnova", "ucet"}};

void measureDbf(startapp& app) {
  auto& s = xb::session();
  // Each table is measured on its own, so one that does not open or lacks the column leaves its
  // fields alone and the next is still tried.
  auto measure = [&](const char* table, std::initializer_list<std::pair<const char*, double startapp::*>> cols) {
    try {
      if (!opendbf(table)) return;
      xb::Cursor& c = s.need(table);
      for (const auto& [col, prop] : cols)
        if (c.hasField(col)) app.*prop = c.fieldWidth(col);
    } catch (const xb::Error&) {
      // a table that cannot be read keeps its widths
    }
  };
  measure("partner", {{"partner", &startapp::npmpartner}});
  measure("doklady", {{"faktura", &startapp::npmfa}});
  // Two tables depend on settings: stredis is measured only when "strd" is true, osnova unless
  // "druc" is "J". With neither set, stredis is skipped and osnova is read.
  if (xb::setting<bool>("strd", false)) measure("stredis", {{"stredisko", &startapp::npmstrd}});
  if (xb::upper(xb::alltrim(xb::setting<std::string>("druc", "P"))) != "J")
    measure("osnova", {{"ucet", &startapp::npmucet}});
  measure("druh_skl", {{"skl_cislo", &startapp::npmsklcis}, {"objcis", &startapp::npmobjcis}});
  measure("skl_poh", {{"kluc", &startapp::npmkluc}});
  std::string letter = xb::upper(xb::alltrim(app.ctypapl));
  // With the letters S and V these two stock tables stay open after measuring; with other letters
  // they are closed again. The remaining tables are not closed here.
  if (letter != "S" && letter != "V") {
    if (s.used("druh_skl")) s.closeAlias("druh_skl");
    if (s.used("skl_poh")) s.closeAlias("skl_poh");
  }
}

}  // namespace

// The argument decides how far this goes. Without it the user is logged on and everything runs;
// with any value the logon is skipped; with the text "qvaro", in any case and with blanks around
// it, the method also stops once the settings are in place, before the IBAN and the widths.
void startapp::setfirma(const std::optional<Value>& lennacit) {
  xb::SelectGuard keep;
  declareFirmSettings();
  nacitini("FIRMA", false, 1);
  // Set after the two steps above, so the logon starts with "V" whatever they left in the
  // variable.
  xb::vars().declarePublic("f_typpr").value = Value::character("V");
  if (!lennacit) prihlasuser();
  if (lennacit && lennacit->isText() && xb::lower(xb::alltrim(lennacit->str())) == "qvaro") return;

  std::string iban = xb::alltrim(xb::setting<std::string>("f_iban1", ""));
  std::string ucet = xb::alltrim(xb::setting<std::string>("f_ucet1", ""));
  // Works only from an account number with no IBAN beside it; an IBAN that is already set is not
  // overwritten. A missing bank code is passed as an empty string.
  if (iban.empty() && !ucet.empty())
    xb::vars().declarePublic("f_iban1").value =
        Value::character(e_convucettoiban(ucet, xb::alltrim(xb::setting<std::string>("f_kod1", ""))));

  if (lsql) {
    for (const auto& w : kWidths)
      if (auto n = sqlColumnLength(sqlhndl, w.table, w.column)) this->*w.prop = double(*n);
    return;
  }
  std::string letter = xb::upper(xb::alltrim(ctypapl));
  // For these two letters no table is opened and the widths stay as they are.
  if (letter == "K" || letter == "L") return;
  measureDbf(*this);
}

// The steps catch their own xb::Error, so a table that will not close or a folder that is gone
// does not keep the user from being logged off at the end.
void startapp::zavrifirmu() {
  if (caktappl == "MZDY") {
    try {
      xb::createObject("m_shutdown")->call("m_shutdown");
    } catch (const xb::Error&) {
      // the payroll module's closing cannot stop the firm's closing
    }
  }
  try {
    xb::session().closeTables();
    xb::dbc::databases().closeAll();
  } catch (const xb::Error&) {
  }
  std::string cesta = xb::setting<std::string>("e_cesta", "");
  try {
    if (!cesta.empty()) xb::os::setDefaultFolder(cesta);
  } catch (const xb::Error&) {
  }
  odhlasuser();
}

bool startapp::pakujkontrola() {
  std::string choice = alert("Chcete skutočne zmazať označené záznamy ?", {"Nie", "Kontrola", "Ano"}, 0);
  try {
    xb::callRoutine("v_kon", {Value::character(choice)});
  } catch (const xb::Error&) {
  }
  return true;
}

bool startapp::pakuj(const Value& ciotazka) {
  if (ciotazka.kind() == xb::Kind::Logical && ciotazka.asBool() && !pakujkontrola()) return false;
  auto& s = xb::session();
  xb::Cursor* c = s.current();
  if (!c || !c->table()) return false;
  // rows changed in the buffer would be lost by the reopening
  if (c->hasPending()) return false;
  // These are copies because the cursor they come from goes away when its area is closed below;
  // `c` must not be used after that.
  const std::string path = c->sourcePath(), alias = c->alias(), order = c->order();
  const int area = c->area(), buffering = c->buffering();
  const bool wasExclusive = c->table()->mode() == xb::dbf::OpenMode::Exclusive;
  // Reopens into the same work area under the same alias and order and selects it, so the caller
  // finds its table where it was.
  auto reopen = [&](bool exclusive) {
    xb::UseOptions o;
    o.table = path;
    o.alias = alias;
    o.area = area;
    o.exclusive = exclusive;
    o.order = order;
    s.use(o);
    s.select(area);
  };
  bool exclusive = wasExclusive;
  // Packing needs the table exclusively. A shared one is closed first, since its own open handle
  // would stand in the way of the exclusive opening.
  if (!wasExclusive) {
    s.closeArea(area);
    try {
      reopen(true);
      exclusive = true;
    } catch (const xb::Error&) {
      exclusive = false;  // another run has the table open
    }
  }
  bool packed = false;
  if (exclusive) {
    showWait("Prebieha 'pakovanie' tabuľky. Čakajte...");
    try {
      s.need(alias).table()->pack();
      packed = true;
    } catch (const xb::Error&) {
      packed = false;  // the old file stays as it was
    }
  }
  clearWait();
  try {
    // Reached on every path, also when the exclusive opening or the pack failed, so that the
    // caller gets the table back in its former mode. The area may be empty after a failed opening,
    // hence the test before closing.
    if (s.used(area)) s.closeArea(area);
    reopen(wasExclusive);
    // Buffering belonged to the closed cursor and has to be set again on the new one.
    if (buffering > 1) s.need(alias).setBuffering(buffering);
  } catch (const xb::Error&) {
    // False even after a successful pack, because the caller is now left without its table.
    return false;
  }
  return packed;
}

}  // namespace trav

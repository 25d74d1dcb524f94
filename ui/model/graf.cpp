/*
 * Builds a chart from a query or a registered producer and keeps its settings between runs. vytvor
 * drives the work: it looks up saved settings by czdrojdaba, gets the data into a cursor of that
 * name, turns it into categories and series for Olegraf and hands the look over. Charts of one
 * data session share the work table "graf", where each finds its own row through row_. Destroy
 * copies the settings of that table to the user's store when lulozitgraf is set, and only then
 * drops the row.
 */
#include "ui/model/graf.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>

#include "ui/model/form.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/sql/parser.h"
#include "xbase/sql/session/session_sql.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace ui {

using xb::Value;

namespace {

constexpr const char* kNoData = "Graf nemôže byť vytvorený, lebo neexistujú požadované údaje";
constexpr const char* kRefused = "Graf nemôže byť vytvorený: ";
// Our settings text starts with this line; anything else in a store row is
// not a chart of ours.
constexpr const char* kMagic = "graf 1";

// A static inside the function is made at the first call, so producers can register during
// start-up whatever the order in which files are initialised.
std::map<std::string, ChartProducer>& producers() {
  static std::map<std::string, ChartProducer> m;
  return m;
}

// A missing variable, an array and a value that is not text all give an empty string, which
// storePath takes as "not set".
std::string textVar(const std::string& name) {
  xb::Variable* v = xb::vars().find(name);
  return v && !v->isArray() && v->value.isText() ? xb::alltrim(v->value.str()) : std::string();
}

std::string userName() {
  xb::Variable* v = xb::vars().find("oapp");
  if (!v || v->isArray() || v->value.kind() != xb::Kind::Object || !v->value.obj()) return {};
  auto& app = v->value.obj();
  return app->hasProperty("cusername", 'C') ? xb::alltrim(app->get("cusername").str()) : std::string();
}

std::string fieldText(xb::Cursor& c, const char* f) { return c.hasField(f) ? xb::alltrim(c.get(f).str()) : ""; }

// Why a chart's statement may not run, or empty when it only reads: one
// SELECT whose INTO, if any, is a cursor or an array of its own work.
std::string refusal(const std::string& sql) {
  xb::sql::Statement st;
  // A statement the parser cannot read is refused too, so only text known to be a SELECT goes on.
  try {
    st = xb::sql::parseStatement(sql);
  } catch (const xb::Error& e) {
    return "príkaz SQL sa nedá spracovať (" + e.text() + ")";
  }
  if (st.kind != xb::sql::Statement::Kind::Select || !st.select) return "príkaz SQL nie je SELECT, mení údaje";
  const xb::sql::Into& into = st.select->into;
  if (into.kind == xb::sql::IntoKind::Table) return "príkaz SQL zapisuje do tabuľky " + into.name;
  if (into.kind == xb::sql::IntoKind::File) return "príkaz SQL zapisuje do súboru " + into.name;
  return {};
}

// Opens the store exclusively, else shared; the cursor, nullptr on failure.
xb::Cursor* openStore(const std::string& path, bool& exclusive) {
  auto& s = xb::session();
  // The store takes a free work area and thereby changes the selection; the callers hold a
  // SelectGuard to get theirs back.
  s.selectFree();
  for (bool ex : {true, false}) {
    try {
      xb::UseOptions o;
      o.table = path, o.alias = "mygraf_", o.exclusive = ex;
      xb::Cursor& c = s.use(o);
      exclusive = ex;
      return &c;
    } catch (const xb::Error&) {
    }
  }
  return nullptr;
}

// The line break belongs to the test: a text starting "graf 12" does not pass for "graf 1".
bool readsAsOurs(const std::string& text) {
  return text.rfind(std::string(kMagic) + "\n", 0) == 0;
}

}  // namespace

// Names are kept in lower case, as pripravdata looks them up; registering a name again replaces
// its producer.
void registerChartProducer(const std::string& name, ChartProducer p) { producers()[xb::lower(name)] = std::move(p); }
void unregisterChartProducer(const std::string& name) { producers().erase(xb::lower(name)); }

graf::graf() : Olegraf(add<ChartItems>("Olegraf")), O_rwini(add<o_rwpropini>("O_rwini")) {
  O_rwini.cmenoini = "grafy.ini";
  Width = 400, Height = 260;
}

std::string graf::storePath() {
  std::string mech = textVar("e_mech"), cesta = textVar("e_cesta"), user = userName();
  if (user.empty() || mech.empty() || cesta.empty()) return "mygraf.dbf";
  if (cesta.size() > 1 && cesta[1] == ':') cesta = cesta.substr(2);
  if (!cesta.empty() && cesta.back() != '\\' && cesta.back() != '/') cesta += '\\';
  return mech + cesta + "PROFILY\\" + user + "\\mygraf.DBF";
}

xb::Cursor& graf::workTable() {
  auto& s = xb::session();
  if (xb::Cursor* c = s.cursor("graf")) return *c;
  xb::SelectGuard keep;
  return s.createCursor("graf", xb::parseFieldList("cielalias C(20), mojgraf M"));
}

// Leaves the work table on the new row and remembers its number; later calls must go through
// toOwnRow, because other charts move the same record pointer.
void graf::ownRow(xb::Cursor& w) {
  w.appendBlank();
  w.replace("cielalias", Value::character(xb::alltrim(czdrojdaba)));
  row_ = w.recno();
}

// A row_ of 0 means that this chart has no row yet. On success the table is left standing on the
// row, ready for the caller's replace or delete.
bool graf::toOwnRow(xb::Cursor& w) const {
  if (row_ == 0 || row_ > w.reccount()) return false;
  w.go(row_);
  return !w.deleted();
}

void graf::keepSettings() {
  FormSession in(form());
  xb::Cursor* w = xb::session().cursor("graf");
  if (w && toOwnRow(*w)) w->replace("mojgraf", Value::memo(settingsText()));
}

std::string graf::settingsText() const {
  std::ostringstream o;
  o << kMagic << "\n"
    << "charttype=" << charttype << "\ntype=" << type << "\nbarshape=" << barshape << "\nelevation=" << elevation
    << "\nrotation=" << rotation << "\nperspective=" << perspective << "\ngapdepth=" << gapdepth
    << "\nllegenda=" << (llegenda ? 1 : 0) << "\nltitlegrafu=" << (ltitlegrafu ? 1 : 0)
    << "\nlpatagrafu=" << (lpatagrafu ? 1 : 0) << "\nctitlegraf=" << ctitlegraf << "\ncpatagraf=" << cpatagraf
    << "\n";
  return o.str();
}

// Returns false before touching a member when the first line is not ours. After it, order does not
// matter, unknown keys are skipped and absent ones leave their member as it was. The split is at
// the first "=", so "ctitlegraf=a=b" gives the title "a=b"; a flag is true only for "1".
bool graf::readSettings(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || xb::alltrim(line) != kMagic) return false;
  std::map<std::string, int*> ints{{"charttype", &charttype}, {"type", &type},         {"barshape", &barshape},
                                   {"elevation", &elevation}, {"rotation", &rotation}, {"perspective", &perspective},
                                   {"gapdepth", &gapdepth}};
  std::map<std::string, bool*> flags{{"llegenda", &llegenda}, {"ltitlegrafu", &ltitlegrafu}, {"lpatagrafu", &lpatagrafu}};
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    if (auto i = ints.find(k); i != ints.end()) *i->second = int(xb::val(v));
    else if (auto f = flags.find(k); f != flags.end()) *f->second = v == "1";
    else if (k == "ctitlegraf") ctitlegraf = v;
    else if (k == "cpatagraf") cpatagraf = v;
  }
  return true;
}

bool graf::nacitajgraf() {
  std::string path = storePath();
  if (!xb::os::fileExists(path)) return false;
  FormSession in(form());
  xb::SelectGuard keep;
  bool exclusive = false;
  xb::Cursor* st = openStore(path, exclusive);
  if (!st) return false;
  std::string want = xb::upper(xb::alltrim(czdrojdaba));
  bool found = false;
  for (st->goTop(); !st->eof(); st->skip(1)) {
    if (st->deleted() || xb::upper(fieldText(*st, "cielalias")) != want) continue;
    std::string text = st->get("mojgraf").str();
    if (readSettings(text)) {
      xb::Cursor& w = workTable();
      ownRow(w);
      w.replace("mojgraf", Value::memo(text));
      found = true;
    }
    // The first live row of this name decides, even when its text is not ours.
    break;
  }
  xb::session().closeAlias("mygraf_");
  // Tells vytvorgraf that the work row exists already, and vytvor that the defaults must not
  // overwrite what was read.
  cijeuzvytvor = found;
  return found;
}

bool graf::pripravdata() {
  auto& s = xb::session();
  xb::Cursor& w = workTable();
  if (!w.eof() && !fieldText(w, "cielalias").empty()) czdrojdaba = fieldText(w, "cielalias");
  // The definitions table may be closed; both texts are then empty and the user gets the message
  // about missing SQL. When programfox is filled it wins over programsql.
  xb::Cursor* def = s.cursor(cgrafy);
  std::string fox = def ? fieldText(*def, "programfox") : "";
  std::string sql = def ? fieldText(*def, "programsql") : "";
  if (fox.empty()) {
    if (sql.empty()) {
      xb::messageBox("Nemáte zapisany kod SQL !", 16);
      return false;
    }
    // The statement is data of the definitions table: it may read, never
    // write; as written and as it runs.
    std::string why = refusal(sql);
    if (why.empty()) {
      // whereclause has to bring its own WHERE word. "SELECT a, b FROM t" with "WHERE a > 1" and
      // czdrojdaba "g1" runs as "SELECT a, b FROM t WHERE a > 1 INTO CURSOR g1". A statement that
      // already contains either word keeps its own.
      if (xb::upper(sql).find("WHERE") == std::string::npos && !xb::alltrim(whereclause).empty())
        sql += " " + whereclause;
      if (xb::upper(sql).find("INTO") == std::string::npos) sql += " INTO CURSOR " + czdrojdaba;
      why = refusal(sql);
    }
    if (!why.empty()) {
      xb::logMessage("graf: the statement of '" + czdrojdaba + "' is not run: " + why);
      xb::messageBox(std::string(kRefused) + why, 16, "Vytvorenie grafu");
      // Sets a refusal apart from a failed query: after a refusal vytvorgraf stops, while after a
      // failure it still tries a table of that name.
      refused_ = true;
      return false;
    }
    try {
      xb::sql::sessionEngine().execute(sql);
    } catch (const xb::Error& e) {
      xb::logMessage("graf: the query of '" + czdrojdaba + "' failed: " + e.text());
      return false;
    }
  } else {
    auto p = producers().find(xb::lower(fox));
    if (p == producers().end()) {
      xb::logMessage("graf: no producer named '" + fox + "'");
      return false;
    }
    try {
      p->second(whereclause, czdrojdaba);
    } catch (const xb::Error& e) {
      xb::logMessage("graf: the producer '" + fox + "' failed: " + e.text());
      return false;
    }
  }
  // The query and the producer alike are expected to leave a cursor named czdrojdaba; it becomes
  // the selected one.
  if (s.used(czdrojdaba)) {
    s.select(czdrojdaba);
    ldataok = true;
  }
  return ldataok;
}

// Gives the data as tab-separated lines and, on a second pass, fills Olegraf. The cursor ends up
// at its end.
std::string graf::datatext() {
  xb::Cursor& c = xb::session().need(czdrojdaba);
  const auto& f = c.fields();
  std::string out;
  // With at most two fields the only series is headed by cpatagraf; with fields a, b and c the
  // header is a tab before each of b and c.
  if (f.size() <= 2) {
    out = std::string(" \t") + xb::alltrim(cpatagraf);
  } else {
    for (size_t i = 1; i < f.size(); ++i) out += "\t" + f[i].name;
  }
  out += "\r\n";
  for (c.goTop(); !c.eof(); c.skip(1)) {
    for (size_t i = 0; i < f.size(); ++i) {
      Value v = c.get(int(i));
      if (v.isText()) {
        out += v.str();
      } else if (v.isDateKind()) {
        char b[16];
        int32_t jd = v.julian();
        std::snprintf(b, sizeof b, "%02d.%02d.%04d", xb::day(jd), xb::month(jd), xb::year(jd));
        // An empty date has day number 0 and leaves its column blank.
        out += jd ? b : "";
      } else if (v.isNumeric()) {
        out += xb::str(v.toDouble(), 10, 0);
      } else {
        out += xb::padl(v.asBool() ? "1" : "0", 10);
      }
      out += "\t";
    }
    out += "\r\n";
  }
  // What the chart paints.
  Olegraf.categories.clear(), Olegraf.series.clear(), Olegraf.values.clear();
  if (f.size() >= 2) {
    // The first field labels the categories and every further field is a series, so four fields
    // make three.
    for (size_t i = 1; i < f.size(); ++i) Olegraf.series.push_back(f.size() == 2 ? xb::alltrim(cpatagraf) : f[i].name);
    Olegraf.values.assign(f.size() - 1, {});
    for (c.goTop(); !c.eof(); c.skip(1)) {
      Olegraf.categories.push_back(xb::alltrim(c.get(0).isText() ? c.get(0).str() : xb::str(c.get(0).toDouble(), 10, 0)));
      for (size_t i = 1; i < f.size(); ++i) {
        Value v = c.get(int(i));
        // A value that is not numeric counts as 0, so that each series keeps one point per
        // category.
        Olegraf.values[i - 1].push_back(v.isNumeric() ? v.toDouble() : 0);
      }
    }
  }
  return out;
}

bool graf::vytvorgraf() {
  if (xb::alltrim(czdrojdaba).empty()) return false;
  xb::Cursor& w = workTable();
  // nacitajgraf has already added the row when it found settings; a second one would be left
  // behind without an owner.
  if (!cijeuzvytvor) ownRow(w);
  refused_ = false;
  // The result is not looked at: without a cursor the code below tries to open a table of that
  // name, and only a refusal ends the work here.
  pripravdata();
  if (refused_) return false;
  auto& s = xb::session();
  if (!s.used(czdrojdaba)) {
    try {
      xb::UseOptions o;
      o.table = czdrojdaba;
      s.selectFree();
      s.use(o);
    } catch (const xb::Error&) {
      xb::messageBox(kNoData, 16, "Vytvorenie grafu");
      return false;
    }
  }
  // Called for what it puts into Olegraf; the text itself is not used.
  datatext();
  Olegraf.notify("data");
  return true;
}

void graf::nastavdefault() {
  xb::Cursor* d = xb::session().cursor(cgrafy);
  if (!d || d->eof()) return;
  for (auto [f, p] : {std::pair{"barshape", &barshape}, {"charttype", &charttype}, {"type", &type},
                      {"elevation", &elevation}, {"rotation", &rotation}}) {
    if (!d->hasField(f)) continue;
    Value v = d->get(f);
    // A zero in the definitions table means "not set" and keeps the member's value, while the two
    // titles below are taken over even when empty.
    if (v.isNumeric() && v.toDouble() != 0) *p = int(v.toDouble());
  }
  ctitlegraf = fieldText(*d, "ghlavicka");
  cpatagraf = fieldText(*d, "gpata");
  if (d->hasField("lhlavicka")) ltitlegrafu = d->get("lhlavicka").asBool();
  if (d->hasField("lpata")) lpatagrafu = d->get("lpata").asBool();
  if (d->hasField("llegenda")) llegenda = d->get("llegenda").asBool();
}

bool graf::vytvor() {
  // The session is switched before the selection is guarded. Destruction runs the other way round,
  // so the selection is restored while the form's session is still current.
  FormSession in(form());
  xb::SelectGuard keep;
  nacitajgraf();
  if (!vytvorgraf()) return false;
  if (!cijeuzvytvor) {
    nastavdefault();
    // The defaults may have changed cpatagraf, which names the series of a two-field cursor, so
    // the series are built again.
    datatext();
  }
  nastavgraf();
  // Comes after the defaults, so that the row holds what the chart shows. A new row has no
  // settings text until this point, and zapisparam passes over such rows.
  keepSettings();
  Olegraf.Visible = true;
  Olegraf.Left = 0, Olegraf.Top = 0, Olegraf.Width = Width, Olegraf.Height = Height;
  Olegraf.notify("");
  return true;
}

void graf::nastavgraf() {
  Olegraf.charttype = charttype;
  Olegraf.type = type;
  // The sign does not matter: -4100 hands these four on, 5 leaves Olegraf with the values it had.
  if (std::abs(type) >= 4100) {
    Olegraf.elevation = elevation, Olegraf.rotation = rotation, Olegraf.barshape = barshape;
    Olegraf.gapdepth = gapdepth;
  }
  Olegraf.showTitle = ltitlegrafu;
  Olegraf.showLegend = llegenda;
  Olegraf.showFooter = lpatagrafu;
  Olegraf.title = ltitlegrafu ? ctitlegraf : std::string();
  Olegraf.footer = cpatagraf;
  Olegraf.notify("data");
}

void graf::nacitajzini() {
  // The path is taken from O_rwini, a member of this chart, so its parent is the chart itself.
  O_rwini.nacitprop(xb::alltrim(czdrojdaba), "this.parent",
                    "barshape;charttype;type;displayblanksas;elevation;gapdepth;llegenda;ltitlegrafu;rotation;perspective");
}

void graf::zapisparam() {
  FormSession in(form());
  auto& s = xb::session();
  xb::Cursor* w = s.cursor("graf");
  if (!w) return;
  xb::SelectGuard keep;
  std::string path = storePath();
  if (!xb::os::fileExists(path)) {
    try {
      xb::createTableWithRows(xb::os::resolve(path), xb::parseFieldList("cielalias C(20), mojgraf M"), {});
    } catch (const xb::Error& e) {
      // Another program may have made it just now.
      if (!xb::os::fileExists(path)) {
        xb::logMessage("graf: the store " + path + " cannot be made: " + e.text());
        return;
      }
    }
  }
  // Brings this chart's row up to date before the loop below collects the settings of all charts
  // in the session.
  keepSettings();
  std::vector<std::pair<std::string, std::string>> charts;
  for (w->goTop(); !w->eof(); w->skip(1)) {
    std::string alias = xb::upper(fieldText(*w, "cielalias"));
    // A chart of the form not yet built holds no settings to keep.
    if (!w->deleted() && !alias.empty() && readsAsOurs(w->get("mojgraf").str()))
      charts.emplace_back(alias, w->get("mojgraf").str());
  }
  for (const auto& [alias, text] : charts) {
    // Another program may hold the store a moment: wait for it, a while.
    // Shared, the whole file is locked, so that the old row's removal and
    // the new row are one step to everyone else.
    xb::Cursor* st = nullptr;
    // The ten seconds start anew for each chart. The clock is checked after an attempt, so at
    // least one is made.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);;) {
      bool exclusive = false;
      st = openStore(path, exclusive);
      // An exclusive open needs no lock. A shared one counts only with the file lock; otherwise it
      // is closed and tried again.
      if (st && (exclusive || (st->table() && st->table()->flock()))) break;
      if (st) s.closeAlias("mygraf_");
      st = nullptr;
      if (std::chrono::steady_clock::now() >= until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!st) {
      xb::logMessage("graf: the store " + path + " cannot be opened");
      // Gives up the remaining charts as well, as they go to the same store.
      return;
    }
    // Removes every live row of the name, not just the first, since nacitajgraf stops at the first
    // it meets and must find the new one.
    for (st->goTop(); !st->eof(); st->skip(1))
      if (!st->deleted() && xb::upper(fieldText(*st, "cielalias")) == alias) st->deleteCurrent();
    st->appendBlank();
    st->replace({{"cielalias", Value::character(alias)}, {"mojgraf", Value::memo(text)}});
    st->flush();
    // Closing after each chart lets waiting programs in between two charts.
    s.closeAlias("mygraf_");
  }
}

void graf::Destroy() {
  // Has to come first: zapisparam reads the settings from the work row that is deleted below.
  if (lulozitgraf) zapisparam();
  {
    FormSession in(form());
    auto& s = xb::session();
    // The work table is the form's: it closes with its last chart.
    if (xb::Cursor* w = s.cursor("graf")) {
      xb::SelectGuard keep;
      if (toOwnRow(*w)) w->deleteCurrent();
      row_ = 0;
      bool others = false;
      // Record numbers start at 1; one live row is enough to show that another chart still needs
      // the table.
      for (uint32_t r = 1; r <= w->reccount() && !others; ++r) {
        w->go(r);
        others = !w->deleted();
      }
      if (!others) s.closeAlias("graf");
    }
    if (!czdrojdaba.empty() && s.used(czdrojdaba)) s.closeAlias(czdrojdaba);
  }
  Container::Destroy();
}

XB_DEFINE_CLASS(ChartItems, Control, b) {}

XB_DEFINE_CLASS(graf, Container, b) {
  // nacitajzini lists properties by these names, so a name changed here has to change there too.
  for (auto [n, f] : std::initializer_list<std::pair<const char*, std::string graf::*>>{
           {"czdrojdaba", &graf::czdrojdaba}, {"whereclause", &graf::whereclause},
           {"ctitlegraf", &graf::ctitlegraf}, {"cpatagraf", &graf::cpatagraf}})
    b.prop(n, f);
  for (auto [n, f] : std::initializer_list<std::pair<const char*, int graf::*>>{
           {"charttype", &graf::charttype}, {"type", &graf::type}, {"barshape", &graf::barshape},
           {"elevation", &graf::elevation}, {"rotation", &graf::rotation}, {"perspective", &graf::perspective},
           {"gapdepth", &graf::gapdepth}, {"displayblanksas", &graf::displayblanksas}})
    b.prop(n, f);
  for (auto [n, f] : std::initializer_list<std::pair<const char*, bool graf::*>>{
           {"ltitlegrafu", &graf::ltitlegrafu}, {"llegenda", &graf::llegenda}, {"lpatagrafu", &graf::lpatagrafu},
           {"ldatatab", &graf::ldatatab}, {"lulozitgraf", &graf::lulozitgraf}, {"cijeuzvytvor", &graf::cijeuzvytvor},
           {"ldataok", &graf::ldataok}})
    b.prop(n, f);
}

}  // namespace ui

#include "frame/opendbf.h"

#include <map>

#include "frame/definitions.h"
#include "frame/firma.h"
#include "frame/startapp.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

struct FrameState {
  std::shared_ptr<SqlBackend> backend;
};
FrameState& state() { return xb::rt().ext<FrameState>(); }

std::string key(const std::string& s) { return xb::lower(s); }

std::string field(xb::Cursor& c, const char* name) {
  int i = c.fieldIndex(name);
  if (i < 0) return {};
  Value v = c.get(i);
  return v.isText() ? v.str() : std::string();
}

bool openFile(const std::string& path, const std::string& alias, bool exclusive) {
  xb::UseOptions o;
  o.table = path;
  o.alias = alias;
  o.newArea = true;
  o.exclusive = exclusive;
  try {
    xb::session().use(o);
  } catch (const xb::Error&) {
    return false;
  }
  return xb::session().used(alias);
}

// The definition table copied into a cursor of the same name.
bool copyDefinition(const std::string& alias) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  if (!qvtabini(alias)) return false;
  std::vector<xb::FieldDef> fields;
  std::vector<std::vector<Value>> rows;
  try {
    xb::Cursor& c = s.need(alias);
    for (const auto& f : c.fields()) fields.push_back({f.name, f.type, f.width, f.decimals});
    for (c.goTop(); !c.eof(); c.skip()) {
      std::vector<Value> r;
      for (int i = 0; i < c.fieldCount(); ++i) r.push_back(c.get(i));
      rows.push_back(std::move(r));
    }
    s.closeAlias(alias);
    s.select(s.freeArea());
    xb::Cursor& n = s.createCursor(alias, fields);
    for (const auto& r : rows) {
      std::vector<std::pair<int, Value>> vals;
      for (size_t i = 0; i < r.size(); ++i) vals.emplace_back(int(i), r[i]);
      n.append(vals);
    }
    n.goTop();
  } catch (const xb::Error&) {
    s.closeAlias(alias);
    return false;
  }
  return true;
}

// Opens the database container `name` unless one of that name is open,
// makes it current and gives the file of its table `alias`, or for a view of
// the container "NAME!alias" (the view opens by that name); nullopt when the
// container cannot be opened or holds neither (the table is then looked for
// as a free table).
std::optional<std::string> containerTable(const std::string& name, const std::string& alias) {
  auto& dbs = xb::dbc::databases();
  try {
    if (!dbs.used(name)) {
      auto file = xb::os::findFile(name, "dbc");
      if (!file) return std::nullopt;
      dbs.open(*file);
    }
    dbs.setCurrent(name);
    xb::dbc::Database& db = dbs.require();
    if (db.find("View", alias)) return name + "!" + alias;
    if (!db.find("Table", alias)) return std::nullopt;
    std::string p = db.tablePath(alias);
    if (p.empty()) return std::nullopt;
    return p;
  } catch (const xb::Error&) {
    return std::nullopt;
  }
}

bool openDbf(const std::string& alias, const Value& second, const Value& exclusiveArg, const Value& database) {
  auto& s = xb::session();
  int mode = 3;
  bool selectAfter = true, definition = false;
  if (second.isNumeric()) {
    int n = int(second.toDouble());
    if (n == 0) {
      selectAfter = false;
    } else if (n == -1) {
      selectAfter = false;
      definition = true;
    } else {
      mode = n;
    }
  }
  bool exclusive = exclusiveArg.kind() == xb::Kind::Logical && exclusiveArg.asBool();
  if (xb::Cursor* c = s.cursor(alias)) {
    if (alias[0] == '_') return true;
    if (xb::lower(xb::os::justExt(c->sourcePath())) == "dbf") {
      xb::dbf::Table* t = c->table();
      if (exclusive || (t && t->fileLocked())) s.closeAlias(alias);
    }
  }
  if (!s.used(alias)) {
    if (definition) {
      if (!copyDefinition(alias)) return false;
    } else {
      std::optional<std::string> path;
      if (database.isText() && !xb::alltrim(database.str()).empty())
        path = containerTable(xb::upper(xb::alltrim(database.str())), alias);
      if (!path) path = xb::os::findFile(alias, "dbf");
      if (!path || !openFile(*path, alias, exclusive)) return false;
    }
  }
  if (!s.used(alias)) return false;
  try {
    s.need(alias).setBuffering(mode);
  } catch (const xb::Error&) {
    // pending changes keep the mode they were made under
  }
  if (selectAfter) s.select(alias);
  return true;
}

std::string defaultOrder(const std::string& alias) {
  auto& s = xb::session();
  if (!s.used("master_proc")) {
    xb::SelectGuard keep;
    if (!qvtabsql("MASTER_PROC")) return {};
  }
  try {
    xb::Cursor& m = s.need("master_proc");
    std::string want = xb::upper(xb::alltrim(alias));
    for (m.goTop(); !m.eof(); m.skip())
      if (xb::upper(xb::alltrim(field(m, "name_sql"))) == want) return xb::alltrim(field(m, "orderby"));
  } catch (const xb::Error&) {
  }
  return {};
}

bool waitSuppressed() {
  return (xb::vars().type("lgnowait") == 'L' && xb::setting<bool>("lgnowait", false)) ||
         xb::forms().activeHasMember("loadinfo");
}

bool openSql(SqlBackend& be, double handle, const std::string& alias, const Value& second) {
  auto& s = xb::session();
  std::string order = defaultOrder(alias);
  bool given = second.isText();
  const bool waiting = !given && !waitSuppressed();
  if (waiting) {
    std::string lang = xb::alltrim(xb::setting<std::string>("e_jazyk", ""));
    showWait(lang == "CZ" ? "Načtení dat..." : lang == "EN" ? "Loading..." : "Načítanie údajov...");
  }
  // the wait text goes when the routine ends, on every path
  struct ClearAtEnd {
    bool on;
    ~ClearAtEnd() {
      if (on) clearWait();
    }
  } clearAtEnd{waiting};
  DataEnvironment& env = dataEnvironment();
  SqlCursorMember* m = env.member(alias);
  std::string name = xb::alltrim(alias);
  std::string whole = "select * from " + name;
  std::string cmd = given ? second.str() : whole;
  std::string ucmd = xb::upper(cmd);
  if (!order.empty() && ucmd.find("TOP 0") == std::string::npos && ucmd.find("ORDER BY") == std::string::npos)
    cmd += " ORDER BY " + order;
  bool rebuild = true;
  if (m) {
    std::string have = xb::upper(xb::alltrim(m->selectCmd()));
    if (have == xb::upper(xb::alltrim(cmd))) rebuild = false;
    if (given && order.empty() && have == xb::upper(whole)) rebuild = false;
  } else if (s.used(alias)) {
    s.closeAlias(alias);
  }
  try {
    if (m && rebuild) {
      m->closeCursor();
      env.removeMember(alias);
      m = nullptr;
    }
    if (!m) {
      env.setMember(alias, be.createMember(name, handle, cmd));
      m = env.member(alias);
    }
    if (!m->cursorOpen()) m->fill();
  } catch (const xb::Error&) {
    if (!s.used(alias)) {
      auto path = xb::os::findFile(alias + ".dbf");
      if (!path || !openFile(*path, alias, false)) {
        xb::printMain("nenasiel som tabulku " + alias);
        return false;
      }
    }
  }
  if (!s.used(alias)) return false;
  s.select(alias);
  return true;
}

}  // namespace

XB_DEFINE_CLASS(DataEnvironment, xb::Object, b) {}

SqlCursorMember* DataEnvironment::member(const std::string& name) {
  for (auto& [n, m] : members_)
    if (n == key(xb::alltrim(name))) return m.get();
  return nullptr;
}

void DataEnvironment::setMember(const std::string& name, std::unique_ptr<SqlCursorMember> m) {
  removeMember(name);
  members_.emplace_back(key(xb::alltrim(name)), std::move(m));
}

void DataEnvironment::removeMember(const std::string& name) {
  std::string k = key(xb::alltrim(name));
  for (auto it = members_.begin(); it != members_.end(); ++it)
    if (it->first == k) {
      members_.erase(it);
      return;
    }
}

DataEnvironment& dataEnvironment() {
  std::string name = "dat_" + std::to_string(xb::session().id());
  auto& v = xb::vars();
  if (v.type(name) == 'O') {
    if (auto* e = dynamic_cast<DataEnvironment*>(v.get(name).obj().get())) return *e;
  }
  auto env = std::make_shared<DataEnvironment>();
  v.declarePublic(name).value = Value::object(env);
  return *env;
}

SqlBackend* sqlBackend() { return state().backend.get(); }
void setSqlBackend(std::shared_ptr<SqlBackend> b) { state().backend = std::move(b); }

int bufferingOf(const std::string& alias) {
  xb::Cursor* c = xb::session().cursor(alias);
  return c ? c->buffering() : 0;
}

bool opendbf(const Value& aliasArg, const Value& second, const Value& exclusive, const Value& database) {
  if (!aliasArg.isText()) return false;
  std::string alias = xb::alltrim(aliasArg.str());
  if (alias.empty()) return false;
  try {
    std::optional<double> handle;
    if (xb::vars().type("nsqlhandle") == 'N') {
      handle = xb::setting<double>("nsqlhandle", 0);
    } else if (auto app = oapp(); app && app->lsql) {
      handle = app->sqlhndl;
    }
    SqlBackend* be = sqlBackend();
    if (handle && be) {
      auto n = be->tableCount(*handle, alias);
      if (n && *n != 0) return openSql(*be, *handle, alias, second);
    }
    return openDbf(alias, second, exclusive, database);
  } catch (const xb::Error&) {
    return false;
  }
}

bool create_tmpsqlhandle(const std::string& database, bool toApp) {
  SqlBackend* be = sqlBackend();
  auto app = oapp();
  if (!be || !app) return false;
  double h = 0;
  try {
    h = be->connect(database, app->sqlserver, app->sqluser, app->sqlpassword, app->sqlwinaut);
  } catch (const xb::Error&) {
    return false;
  }
  if (h <= 0) return false;
  if (toApp)
    app->sqlhndlext = h;
  else
    xb::vars().assign("nsqlhandle", Value::number(h));
  return true;
}

}  // namespace trav

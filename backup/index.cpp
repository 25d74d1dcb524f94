// Index metadata of a container: saving the index list file, rebuilding tags
// and relations from it, the duplicate repair, the error handler, progress,
// and the copies that make a killed rebuild undoable.
#include "backup/index.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/value/error.h"
#include "xbase/vars/errors.h"

namespace fs = std::filesystem;

namespace trav {

using xb::Value;

namespace {

constexpr const char* kList = "curMetadata";
constexpr const char* kGuard = "_preindex";  // copies kept while a rebuild runs

std::string up(std::string_view s) { return xb::upper(s); }
std::string trimmed(std::string_view s) { return xb::alltrim(s); }
std::string cut(const std::string& s, int n) { return xb::left(s, n); }

const std::vector<xb::FieldDef>& listFields() {
  static const std::vector<xb::FieldDef> f = {
      xb::dbf::field("TableName", 'C', 128), xb::dbf::field("TablePath", 'C', 128), xb::dbf::field("TagNumber", 'N', 3, 0),
      xb::dbf::field("TagName", 'C', 10),    xb::dbf::field("TagType", 'C', 10),    xb::dbf::field("TagAD", 'C', 10),
      xb::dbf::field("TagExpress", 'C', 128), xb::dbf::field("TagFor", 'C', 128),   xb::dbf::field("RelParTbl", 'C', 128),
      xb::dbf::field("RelParTag", 'C', 10),  xb::dbf::field("RelRefUDI", 'C', 6)};
  return f;
}

bool isFile(const std::string& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Closes every work area of the session that has the file open.
void closeFile(const std::string& path) {
  auto& s = xb::session();
  std::error_code ec;
  for (int a : s.areas()) {
    xb::Cursor* c = s.cursor(a);
    if (!c) continue;
    if (fs::equivalent(c->sourcePath(), path, ec)) s.closeArea(a);
  }
}

std::unique_ptr<xb::dbf::Table> openExclusive(const std::string& path) {
  closeFile(path);
  xb::dbf::Outcome out;
  auto t = xb::dbf::Table::tryOpen(path, xb::dbf::OpenMode::Exclusive, out);
  if (!t) throw xb::Error(out.error, out.text);
  return t;
}

// The files of a table: the DBF with its memo and structural index.
std::vector<std::string> tableFiles(const std::string& dbf) {
  return {dbf, xb::os::forceExt(dbf, "fpt"), xb::os::forceExt(dbf, "cdx")};
}

std::string fieldText(xb::Cursor& c, const char* name) {
  int i = c.fieldIndex(name);
  if (i < 0) return {};
  Value v = c.get(i);
  return v.isText() ? v.str() : std::string();
}

}  // namespace

struct index::Row {
  std::string table, path, tag, type, ad, expr, forExpr, parTable, parTag, ri;
  int number = 0;
};

// ------------------------------------------------------------------ names

std::string indexListName(const std::string& dbcName) {
  auto dot = dbcName.find('.');
  if (dot == std::string::npos) return dbcName + ".irt";
  return dbcName.substr(0, dot + 1) + "irt";
}

std::string systemName(const std::string& path) {
  std::string p = fs::path(path).lexically_normal().string();
  const xb::os::Drive* best = nullptr;
  size_t bestLen = 0;
  for (const auto& d : xb::os::fileContext().drives) {
    std::string f = fs::path(d.folder).lexically_normal().string();
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    if (p.compare(0, f.size(), f) == 0 && (p.size() == f.size() || p[f.size()] == '/') && f.size() >= bestLen) {
      best = &d;
      bestLen = f.size();
    }
  }
  if (!best) return path;
  std::string rest = p.substr(bestLen);
  std::replace(rest.begin(), rest.end(), '/', '\\');
  if (rest.empty()) rest = "\\";
  return std::string(1, best->letter) + ":" + rest;
}

namespace {
std::map<std::string, BuildDefinition>& buildDefinitions() {
  static std::map<std::string, BuildDefinition> m;
  return m;
}
}  // namespace

void registerBuildDefinition(const std::string& dbc, BuildDefinition fn) {
  std::string k = up(trimmed(dbc));
  if (fn) buildDefinitions()[k] = std::move(fn);
  else buildDefinitions().erase(k);
}

const BuildDefinition* buildDefinition(const std::string& dbc) {
  auto it = buildDefinitions().find(up(trimmed(dbc)));
  return it == buildDefinitions().end() ? nullptr : &it->second;
}

// ------------------------------------------------------------------ object

index::index() = default;
index::~index() = default;

void index::setNteplomer(double v) {
  nteplomer = v;
  auto f = xb::forms().active();
  try {
    if (f && f->hasProperty("nteplomer", 'N')) f->set("nteplomer", Value::number(v));
  } catch (const xb::Error&) {
  }
}

void index::setCteplomer(const std::string& v) {
  cteplomer = v;
  auto f = xb::forms().active();
  try {
    if (f && f->hasProperty("cpopis", 'C')) f->set("cpopis", Value::character(v));
  } catch (const xb::Error&) {
  }
}

void index::setNpocetindexov(double v) {
  npocetindexov = v;
  auto f = xb::forms().active();
  try {
    if (f && f->hasProperty("nteplomercelkom", 'N')) f->set("nteplomercelkom", Value::number(v));
  } catch (const xb::Error&) {
  }
}

void index::Init() { vytvorcursor(); }

void index::vytvorcursor() {
  if (xb::session().used(kList)) return;
  xb::SelectGuard keep;
  xb::session().createCursor(kList, listFields());
}

void index::result(const std::string& text) {
  cvysledok = text;
  vysledky.push_back(text);
}

void index::step(const std::string& method, const std::function<void()>& body) {
  try {
    body();
  } catch (const xb::Error& e) {
    xb::noteError(e);
    Error(e.number(), method, 0);
  } catch (const std::exception& e) {
    Error(0, method, 0);
    ctextchyby = xb::lower(e.what());
  }
}

void index::Error(int nerror, const std::string& method, int line) {
  (void)method;
  (void)line;
  if (nerror == xb::err::FileAccessDenied) {
    ctextchyby = "prístup zamietnutý";
  } else if (nerror == xb::err::UniquenessViolated) {
    ctextchyby = "duplicita primárneho kľúča-pokus o opravu";
    try {
      repair();
    } catch (const std::exception& e) {
      // The repair stopped: the key stays missing and the step says why.
      ctextchyby = xb::lower(e.what());
      lok = true;
    }
  } else {
    ctextchyby = xb::lower(xb::message());
  }
}

// The routing of errors to Error() lasts only while an operation runs (a
// scoped handler that puts the previous one back), so nothing of it is left;
// a table a step still held is closed.
void index::Destroy() {
  if (t_) t_->close();
  t_.reset();
}

xb::dbc::Database* index::db() { return xb::dbc::databases().current(); }

void index::setContainer() {
  xb::dbc::Database* d = db();
  if (!d) throw xb::Error(xb::dbc::err::NoDatabase, "No database is open or set as the current database.");
  cdbcname = systemName(d->path());
  bool mapped = cdbcname != d->path();
  auto bs = cdbcname.find_last_of(mapped ? '\\' : '/');
  fcdbcdirectory = bs == std::string::npos ? std::string() : cdbcname.substr(0, bs + 1);
  // A container under no mapped drive: the rule applies to its file name
  // only, so the host's own folders never move the list.
  ctabindex = mapped ? indexListName(cdbcname) : fcdbcdirectory + indexListName(cdbcname.substr(bs + 1));
}

std::string index::pathOf(const std::string& table, const std::string& relative) {
  if (xb::dbc::Database* d = db()) {
    try {
      return d->tablePath(table);
    } catch (const xb::Error&) {
    }
  }
  return xb::os::resolve(relative.empty() ? table + ".dbf" : relative);
}

// ------------------------------------------------------------------ saving

bool index::vytvorzoznamindexov() {
  try {
    return save();
  } catch (const std::exception& e) {
    ctextchyby = xb::lower(e.what());
    if (!cstartdirectory.empty()) step("vytvorzoznamindexov", [&] { xb::os::setDefaultFolder(cstartdirectory); });
    return false;
  }
}

bool index::save() {
  xb::ErrorHandlerScope routing([this](const xb::Error& e) { Error(e.number(), "vytvorzoznamindexov", 0); });
  try {
    vytvorcursor();
    setContainer();
  } catch (const xb::Error& e) {
    ctextchyby = xb::lower(e.text());
    return false;
  }
  recoverInterrupted();
  xb::dbc::Database& d = *db();
  std::vector<std::string> tables;
  for (auto& r : d.listObjects("TABLE")) tables.push_back(r.at(0));
  std::stable_sort(tables.begin(), tables.end(),
                   [](const std::string& a, const std::string& b) { return cut(a, 32) < cut(b, 32); });
  auto relations = d.listObjects("RELATION");

  std::vector<Row> rows;
  cstartdirectory = xb::os::defaultFolder();
  xb::os::setDefaultFolder(fs::path(d.path()).parent_path().string());
  std::string unread;  // the first table whose tags could not be read
  for (const auto& name : tables) {
    ctextchyby = "OK";
    step("vytvorzoznamindexov", [&] {
      std::string relative = d.getProp(name, "TABLE", "Path").str();
      auto t = openExclusive(d.tablePath(name));
      std::string primary = up(trimmed(d.getProp(name, "TABLE", "PrimaryKey").str()));
      xb::cdx::StructuralIndex* si = xb::cdx::StructuralIndex::of(*t);
      if (si) {
        xb::cdx::Index& ix = si->index();
        for (int n = 1; n <= ix.tagCount() && !ix.tagName(n).empty(); ++n) {
          xb::cdx::Tag* tag = ix.tag(n);
          Row r;
          r.table = name;
          r.path = relative;
          r.number = n;
          r.tag = cut(ix.tagName(n), 10);
          r.type = "REGULAR";
          bool isPrimary = !primary.empty() && up(tag->name()) == primary;
          if (isPrimary) r.type = "PRIMARY";
          if (tag->candidate() && !isPrimary) r.type = "CANDIDATE";
          if ((tag->header().options & xb::cdx::opt::Unique) && !tag->candidate()) r.type = "UNIQUE";
          if (r.type == "REGULAR") {
            for (const auto& rel : relations) {
              if (rel.size() < 5) continue;
              if (up(rel[0]).rfind(up(trimmed(name)), 0) == 0 && up(rel[2]).rfind(up(trimmed(r.tag)), 0) == 0) {
                r.type = "FOREIGN";
                r.parTable = rel[1];
                r.parTag = rel[3];
                r.ri = rel[4];
              }
            }
          }
          r.ad = tag->descending() ? "DESCENDING" : "ASCENDING";
          r.expr = cut(ix.keyText(n), 128);
          r.forExpr = cut(ix.forText(n), 128);
          rows.push_back(r);
        }
      }
      t->close();
    });
    if (ctextchyby != "OK" && unread.empty()) unread = name + " - " + ctextchyby;
  }
  xb::os::setDefaultFolder(cstartdirectory);
  // A list without one of the tables would lose its index design at the
  // next rebuild: the old list stays.
  if (!unread.empty()) {
    ctextchyby = unread;
    result("Zoznam indexov nebol zapísaný: " + unread);
    xb::session().closeAlias(kList);
    return false;
  }

  // The rows also go into curMetadata, the list in memory.
  bool written = false;
  step("vytvorzoznamindexov", [&] {
    std::vector<std::vector<Value>> values;
    for (const auto& r : rows)
      values.push_back({Value::character(r.table), Value::character(r.path), Value::number(r.number, 3, 0),
                        Value::character(r.tag), Value::character(r.type), Value::character(r.ad),
                        Value::character(r.expr), Value::character(r.forExpr), Value::character(r.parTable),
                        Value::character(r.parTag), Value::character(r.ri)});
    if (xb::Cursor* c = xb::session().cursor(kList)) {
      for (const auto& v : values) {
        std::vector<std::pair<int, Value>> f;
        for (size_t i = 0; i < v.size(); ++i) f.emplace_back(int(i), v[i]);
        c->append(f);
      }
    }
    // Written beside and renamed over the old list, so a failed save keeps it.
    std::string target = xb::os::resolve(ctabindex);
    std::string tmp = target + ".new";
    {
      xb::dbf::TableDef def;
      def.fields = listFields();
      auto t = xb::dbf::Table::create(tmp, def, true);
      for (const auto& v : values) {
        xb::dbf::Record rec = t->blank();
        for (size_t i = 0; i < v.size(); ++i) rec.set(int(i), v[i]);
        t->append(rec);
      }
      t->close();
    }
    closeFile(target);
    fs::rename(tmp, target);
    written = true;
  });
  xb::session().closeAlias(kList);
  return written;
}

// ------------------------------------------------------------------ rebuilding

bool index::preindexuj() {
  try {
    return rebuild();
  } catch (const std::exception& e) {
    ctextchyby = xb::lower(e.what());
    if (!cstartdirectory.empty()) step("preindexuj", [&] { xb::os::setDefaultFolder(cstartdirectory); });
    return true;
  }
}

bool index::rebuild() {
  xb::ErrorHandlerScope routing([this](const xb::Error& e) { Error(e.number(), "preindexuj", 0); });
  try {
    vytvorcursor();
    setContainer();
  } catch (const xb::Error& e) {
    ctextchyby = xb::lower(e.text());
    return true;
  }
  cstartdirectory = xb::os::defaultFolder();
  xb::os::setDefaultFolder(fs::path(db()->path()).parent_path().string());
  recoverInterrupted();
  std::string list;
  try {
    list = xb::os::resolve(ctabindex);
  } catch (const xb::Error&) {
  }
  if (list.empty() || !isFile(list)) {
    xb::os::setDefaultFolder(cstartdirectory);
    return true;
  }
  std::vector<Row> rows;
  xb::SelectGuard keepArea;
  step("preindexuj", [&] {
    xb::session().closeAlias(kList);
    xb::UseOptions o;
    o.table = list;
    o.alias = kList;
    o.newArea = true;
    o.exclusive = false;
    xb::Cursor& c = xb::session().use(o);
    for (uint32_t n = 1; n <= c.reccount(); ++n) {
      c.go(n);
      Row r;
      r.table = trimmed(fieldText(c, "TableName"));
      r.number = int(c.get("TagNumber").toDouble());
      rows.push_back(r);
    }
  });
  xb::Cursor* c = xb::session().cursor(kList);
  if (!c) {
    xb::os::setDefaultFolder(cstartdirectory);
    return true;
  }
  setNpocetindexov(double(rows.size()));
  setNteplomer(0);
  // The container is copied before the first table changes.
  step("preindexuj", [&] {
    std::string p = db()->path();
    keep("_dbc", {p, xb::os::forceExt(p, "dct"), xb::os::forceExt(p, "dcx")});
  });
  for (const auto& r : rows)
    if (r.number == 1) packtable(r.table);
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t n = 1; n <= c->reccount(); ++n) {
      c->go(n);
      bool foreign = up(trimmed(fieldText(*c, "TagType"))) == "FOREIGN";
      if (foreign == (pass == 1)) rebuildindex();
    }
  }
  xb::session().closeAlias(kList);
  finish();
  xb::os::setDefaultFolder(cstartdirectory);
  return true;
}

bool index::packtable(const std::string& tableIn) {
  std::string table = trimmed(tableIn);
  xb::SelectGuard keepArea;
  ctextchyby = "OK";
  std::string path;
  step("packtable", [&] {
    path = pathOf(table, {});
    t_ = openExclusive(path);
    keep(table, tableFiles(path));
  });
  result("Odstránenie vymazaných záznamov - " + table + "-" + trimmed(ctextchyby));
  if (ctextchyby == "OK") {
    step("packtable", [&] {
      if (auto* si = xb::cdx::StructuralIndex::of(*t_)) si->deleteAllTags();
      if (xb::dbc::Database* d = db()) {
        try {
          d->dropKeys(table);
        } catch (const xb::Error& e) {
          if (e.number() != xb::dbc::err::ObjectNotFound) throw;
        }
      }
      if (lcipack) t_->pack();
    });
  }
  if (t_) t_->close();
  t_.reset();
  return true;
}

void index::renumber(const std::string& table, const std::string& path) {
  t_ = openExclusive(path);
  keep(table, tableFiles(path));
  int i = t_->fieldIndex("primkey");
  if (i >= 0 && std::string("NFIBY").find(t_->fields()[size_t(i)].type) != std::string::npos) {
    uint32_t n = t_->recordCount();
    for (uint32_t r = 1; r <= n; ++r) t_->put(r, i, Value::number(double(r)));
  }
  t_->close();
  t_.reset();
}

bool index::addKey(const Row& r, bool primary) {
  if (!t_) t_ = openExclusive(pathOf(r.table, r.path));
  auto& si = xb::cdx::StructuralIndex::ensure(*t_);
  si.indexOn(xb::cdx::IndexOn(r.expr, up(r.tag), {}, false, true, false));
  if (xb::dbc::Database* d = db()) d->registerKey(r.table, r.tag, primary);
  return true;
}

bool index::rebuildindex() {
  ctextchyby = "OK";
  dupInfo_.clear();
  xb::Cursor* c = xb::session().cursor(kList);
  if (!c || c->eof()) return true;
  row_ = std::make_unique<Row>();
  Row& r = *row_;
  r.table = trimmed(fieldText(*c, "TableName"));
  r.path = trimmed(fieldText(*c, "TablePath"));
  r.number = int(c->get("TagNumber").toDouble());
  r.tag = trimmed(fieldText(*c, "TagName"));
  r.type = up(trimmed(fieldText(*c, "TagType")));
  r.ad = up(trimmed(fieldText(*c, "TagAD")));
  r.expr = trimmed(fieldText(*c, "TagExpress"));
  r.forExpr = trimmed(fieldText(*c, "TagFor"));
  r.parTable = trimmed(fieldText(*c, "RelParTbl"));
  r.parTag = trimmed(fieldText(*c, "RelParTag"));
  r.ri = trimmed(fieldText(*c, "RelRefUDI"));
  setNteplomer(nteplomer + 1);
  xb::ErrorHandlerScope routing([this](const xb::Error& e) { Error(e.number(), "rebuildindex", 0); });

  std::string path;
  step("rebuildindex", [&] {
    path = pathOf(r.table, r.path);
    renumber(r.table, path);
  });
  std::string text;
  if (r.type == "PRIMARY" || r.type == "CANDIDATE") {
    bool primary = r.type == "PRIMARY";
    text = primary ? "Indexujem - primárny kľúč " + r.tag + " tabuľky " + r.table
                   : "Indexujem - " + r.tag + " tabuľky " + r.table;
    setCteplomer(text);
    lok = true;
    step("rebuildindex", [&] {
      t_ = openExclusive(path);
      addKey(r, primary);
    });
    if (!lok) {
      ctextchyby = "OK";
      step("rebuildindex", [&] { addKey(r, primary); });
    }
  } else if (r.type == "FOREIGN") {
    text = "Vytváram väzbu tabuľky " + r.table + " s tabuľkou " + r.parTable;
    setCteplomer(text);
    step("rebuildindex", [&] {
      t_ = openExclusive(path);
      xb::cdx::StructuralIndex::ensure(*t_).indexOn(xb::cdx::IndexOn(r.expr, up(r.tag)));
      t_->close();
      t_.reset();
      if (xb::dbc::Database* d = db()) d->addRelation({r.table, r.tag, r.parTable, r.parTag, ""});
    });
  } else {
    text = "Indexujem - " + r.tag + " tabuľky " + r.table;
    setCteplomer(text);
    step("rebuildindex", [&] {
      t_ = openExclusive(path);
      xb::cdx::IndexOn on(r.expr, up(r.tag), r.forExpr, r.type == "UNIQUE", false, r.ad == "DESCENDING");
      xb::cdx::StructuralIndex::ensure(*t_).indexOn(on);
    });
  }
  if (t_) t_->close();
  t_.reset();
  result(text + dupInfo_ + " - " + ctextchyby);
  return true;
}

// ------------------------------------------------------------------ duplicate repair

void index::repair() {
  if (!row_ || !t_) return;
  xb::dbf::Table& t = *t_;
  auto& si = xb::cdx::StructuralIndex::ensure(t);
  xb::cdx::Tag& tag = si.indexOn(xb::cdx::IndexOn(row_->expr, "OPRAVA", {}, true));
  // One record per key, the lowest record number, in key order.
  std::map<std::string, uint32_t> kept;
  std::vector<uint32_t> removed;
  uint32_t n = t.recordCount();
  for (uint32_t r = 1; r <= n; ++r) {
    xb::dbf::Record rec = t.read(r);
    auto k = tag.keyOf(rec);
    std::string key = k ? *k : std::string();
    if (!kept.emplace(key, r).second) removed.push_back(r);
  }
  si.deleteTag("OPRAVA");
  auto rowOf = [&](uint32_t r) {
    std::vector<Value> v;
    for (int i = 0; i < t.fieldCount(); ++i) v.push_back(t.get(r, i));
    return v;
  };
  // The removed records go into a side table of the working folder first.
  std::string side = "_dupl_" + xb::lower(row_->table) + ".dbf";
  {
    std::string sp = xb::os::resolve(side);
    std::unique_ptr<xb::dbf::Table> s;
    if (isFile(sp)) {
      s = openExclusive(sp);
    } else {
      xb::dbf::TableDef def = t.definition();
      def.backlink.clear();
      def.structuralIndex = false;
      s = xb::dbf::Table::create(sp, def, false);
    }
    for (uint32_t r : removed) {
      auto v = rowOf(r);
      xb::dbf::Record rec = s->blank();
      for (size_t i = 0; i < v.size() && int(i) < s->fieldCount(); ++i) rec.set(int(i), v[i]);
      rec.setDeleted(t.read(r).deleted());
      s->append(rec);
    }
    s->close();
  }
  std::vector<std::pair<std::vector<Value>, bool>> rows;
  for (const auto& [key, r] : kept) rows.emplace_back(rowOf(r), t.read(r).deleted());
  t.zap();
  for (const auto& [v, deleted] : rows) {
    xb::dbf::Record rec = t.blank();
    for (size_t i = 0; i < v.size(); ++i) rec.set(int(i), v[i]);
    rec.setDeleted(deleted);
    t.append(rec);
  }
  dupInfo_ = " (odstránené duplicitné záznamy: " + std::to_string(removed.size()) + ", uložené v " + side + ")";
  lok = false;
}

// ------------------------------------------------------------------ crash safety
//
// Before a rebuild changes a table or the container it copies its files into
// a folder of the container's folder, with a list written last; a rebuild
// that ends removes the folder. A folder found at the start of the next
// rebuild or save means one was killed: every copied set with its list is put
// back (each file written beside and renamed), files that did not exist then
// are removed, and the folder goes.

std::string index::guardFolder() const {
  xb::dbc::Database* d = xb::dbc::databases().current();
  return d ? (fs::path(d->path()).parent_path() / kGuard).string() : std::string();
}

void index::keep(const std::string& name, const std::vector<std::string>& files) {
  std::string g = guardFolder();
  if (g.empty()) return;
  fs::path dir = fs::path(g) / xb::lower(name);
  if (fs::exists(dir / "list")) return;
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ostringstream list;
  int i = 0;
  for (const auto& f : files) {
    if (isFile(f)) {
      std::string copy = std::to_string(++i);
      fs::copy_file(f, dir / copy, fs::copy_options::overwrite_existing);
      list << copy << '\t' << f << '\n';
    } else {
      list << "-\t" << f << '\n';
    }
  }
  std::ofstream(dir / "list.new", std::ios::binary) << list.str();
  fs::rename(dir / "list.new", dir / "list");
}

void index::finish() {
  std::string g = guardFolder();
  std::error_code ec;
  if (!g.empty()) fs::remove_all(g, ec);
}

bool index::recoverInterrupted() {
  std::string g = guardFolder();
  std::error_code ec;
  if (g.empty() || !fs::is_directory(g, ec)) return false;
  xb::dbc::Database* d = db();
  std::string dbcPath = d->path();
  bool exclusive = d->exclusive();
  std::vector<std::pair<fs::path, std::string>> work;  // copy (or empty), original
  for (const auto& e : fs::directory_iterator(g, ec)) {
    std::ifstream in(e.path() / "list", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      auto tab = line.find('\t');
      if (tab == std::string::npos) continue;
      std::string copy = line.substr(0, tab), orig = line.substr(tab + 1);
      work.emplace_back(copy == "-" ? fs::path() : e.path() / copy, orig);
    }
  }
  std::string name = d->name();
  xb::dbc::databases().close(name);
  for (const auto& [copy, orig] : work) {
    closeFile(orig);
    if (copy.empty()) {
      fs::remove(orig, ec);
      continue;
    }
    fs::copy_file(copy, orig + ".old", fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(orig + ".old", orig, ec);
  }
  fs::remove_all(g, ec);
  try {
    xb::dbc::databases().open(dbcPath, exclusive);
  } catch (const xb::Error& e) {
    ctextchyby = xb::lower(e.text());
  }
  return true;
}

// ------------------------------------------------------------------ class table

XB_DEFINE_CLASS(index, xb::Object, b) {
  b.prop("cdbcname", &index::cdbcname)
      .prop("fcdbcdirectory", &index::fcdbcdirectory)
      .prop("ctabindex", &index::ctabindex)
      .prop("cstartdirectory", &index::cstartdirectory)
      .prop("lcipack", &index::lcipack)
      .prop("npocetindexov", &index::npocetindexov)
      .prop("nteplomer", &index::nteplomer)
      .prop("cteplomer", &index::cteplomer)
      .prop("ctextchyby", &index::ctextchyby)
      .prop("cvysledok", &index::cvysledok)
      .prop("lok", &index::lok)
      .prop("cadrfirmy", &index::cadrfirmy)
      .prop("cadrtemp", &index::cadrtemp)
      .prop("lupgrade", &index::lupgrade)
      .prop("larchiv", &index::larchiv)
      .prop("ljedno", &index::ljedno)
      .prop("cktoreapl", &index::cktoreapl)
      .prop("npocmiestskl", &index::npocmiestskl)
      .prop("npocmieststr", &index::npocmieststr);
  b.method("nteplomer_assign", [](index& o, std::vector<Value>& a) {
    o.setNteplomer(a.at(0).toDouble());
    return Value::logical(true);
  });
  b.method("cteplomer_assign", [](index& o, std::vector<Value>& a) {
    o.setCteplomer(a.at(0).str());
    return Value::logical(true);
  });
  b.method("npocetindexov_assign", [](index& o, std::vector<Value>& a) {
    o.setNpocetindexov(a.at(0).toDouble());
    return Value::logical(true);
  });
  b.method("init", [](index& o, std::vector<Value>&) {
    o.Init();
    return Value::logical(true);
  });
  b.method("vytvorcursor", [](index& o, std::vector<Value>&) {
    o.vytvorcursor();
    return Value::logical(true);
  });
  b.method("vytvorzoznamindexov", &index::vytvorzoznamindexov);
  b.method("preindexuj", &index::preindexuj);
  b.method("rebuildindex", &index::rebuildindex);
  b.method("packtable", [](index& o, std::vector<Value>& a) {
    return Value::logical(o.packtable(a.empty() ? std::string() : a[0].str()));
  });
  b.method("konstru", [](index& o, std::vector<Value>& a) {
    o.konstru(a.empty() ? std::string() : a[0].str());
    return Value::logical(true);
  });
  b.method("konstruall", [](index& o, std::vector<Value>&) {
    o.konstruall();
    return Value::logical(true);
  });
  b.method("destroy", [](index& o, std::vector<Value>&) {
    o.Destroy();
    return Value::logical(true);
  });
}

void registerIndex() {
  xb::registerClass("index", [] {
    auto o = std::make_shared<index>();
    o->Init();
    return std::static_pointer_cast<xb::Object>(o);
  });
}

}  // namespace trav

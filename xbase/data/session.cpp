#include "xbase/data/session.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/data/data_functions.h"
#include "xbase/data/key_compiler.h"
#include "xbase/data/view_cursor.h"
#include "xbase/dbc/database.h"
#include "xbase/os/files.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/expr/functions.h"
#include "xbase/text/collation.h"

namespace xb {

namespace {

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& ch : r)
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
  return r;
}

std::string trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

constexpr int kFieldBits = 10;
constexpr int32_t kFieldMask = (1 << kFieldBits) - 1;

}  // namespace

// ---------------------------------------------------------------- DataSession

DataSession::DataSession(int id) : id_(id), epoch_(expr::Scope::newEpoch()) {}

DataSession::~DataSession() {
  // The run is ending: every area goes. Rows that could not be written (a
  // conflict, or table buffering nobody updated) are said on stderr rather
  // than dropped without a word.
  for (const auto& [a, c] : areas_) {
    try {
      c->beforeClose();
    } catch (const Error& e) {
      std::fprintf(stderr, "Work area %d (%s): pending changes not written: %s\n", a, c->alias().c_str(), e.what());
    } catch (...) {
    }
  }
  for (auto& [a, c] : areas_) {
    try {
      c->close();
    } catch (...) {
    }
  }
}

void DataSession::changed() { epoch_ = expr::Scope::newEpoch(); }

int DataSession::freeArea() const {
  int n = 1;
  for (const auto& [a, c] : areas_) {
    if (a != n) break;
    ++n;
  }
  return n;
}

int DataSession::areaFor(const UseOptions& o) {
  if (!o.inAlias.empty()) {
    int a = areaOf(o.inAlias);
    if (a == 0) throw Error::of(err::AliasNotFound, upper(o.inAlias));
    return a;
  }
  if (o.newArea) return freeArea();
  if (o.area < 0 || o.area > kMaxAreas) throw Error(17, "Invalid work area number.");
  return o.area > 0 ? o.area : selected_;
}

Cursor& DataSession::use(const UseOptions& o) {
  // A local view of a container (database!view, or a view of the current
  // database) opens as a view cursor; a container's member table as its file.
  std::string table = o.table;
  if (auto v = findView(o.table)) {
    int area = areaFor(o);
    std::string alias = o.alias.empty() ? upper(v->view) : upper(o.alias);
    for (const auto& [a, c] : areas_)
      if (a != area && c->alias() == alias) throw Error(24, "Alias name is already in use.");
    std::unique_ptr<Cursor> cur = ViewCursor::open(v->dbcPath, v->view, o.noUpdate);
    if (!o.order.empty()) cur->setOrder(o.order);
    cur->setAlias(alias);
    cur->area_ = area;
    closeArea(area);
    Cursor& ref = *cur;
    areas_[area] = std::move(cur);
    ref.goTop();
    changed();
    return ref;
  }
  if (auto bang = table.find('!'); bang != std::string::npos) {
    std::string db = table.substr(0, bang);
    dbc::Database* open = dbc::databases().byName(db);
    std::unique_ptr<dbc::Database> own;
    if (!open) {
      auto found = os::findFile(db, "dbc");
      if (!found) throw Error(err::FileNotFound, "File '" + db + ".dbc' does not exist.");
      own = dbc::Database::open(*found, false);
      open = own.get();
    }
    table = open->tablePath(table.substr(bang + 1));
  }
  auto path = os::findFile(table, "dbf");
  if (!path) throw Error(err::FileNotFound, "File '" + table + "' does not exist.");
  int area = areaFor(o);
  std::string alias = o.alias.empty() ? upper(std::filesystem::path(*path).stem().string()) : upper(o.alias);
  // One file under two spellings (a relative name, another case) is the same file.
  auto same = [&](const std::string& p) {
    std::error_code ec;
    return p == *path || (!p.empty() && std::filesystem::equivalent(p, *path, ec));
  };
  for (const auto& [a, c] : areas_)
    if (a != area && !o.again && same(c->sourcePath())) throw Error(err::FileInUse, errorText(err::FileInUse));
  for (const auto& [a, c] : areas_)
    if (a != area && c->alias() == alias) throw Error(24, "Alias name is already in use.");
  // The same file again in its own area is closed first, as it could not be
  // opened beside itself exclusively.
  if (Cursor* here = cursor(area); here && same(here->sourcePath())) closeArea(area);
  bool exclusive = o.exclusive.value_or(options.exclusive);
  auto cur = DbfCursor::open(*path, exclusive ? dbf::OpenMode::Exclusive : dbf::OpenMode::Shared, o.noUpdate);
  if (!o.order.empty()) cur->setOrder(o.order);
  cur->setAlias(alias);
  cur->area_ = area;
  closeArea(area);
  Cursor& ref = *cur;
  areas_[area] = std::move(cur);
  ref.goTop();
  changed();
  return ref;
}

Cursor& DataSession::adopt(std::unique_ptr<Cursor> c, std::string alias, int area) {
  if (area <= 0) area = selected_;
  closeArea(area);
  c->setAlias(std::move(alias));
  c->area_ = area;
  Cursor& ref = *c;
  areas_[area] = std::move(c);
  selected_ = area;
  ref.goTop();
  changed();
  return ref;
}

Cursor& DataSession::createCursor(std::string_view alias, const std::vector<FieldDef>& fields) {
  auto c = DbfCursor::createTemporary(fields);
  if (int a = areaOf(alias); a != 0) closeArea(a);
  return adopt(std::move(c), std::string(alias), freeArea());
}

void DataSession::closeArea(int area) {
  auto it = areas_.find(area);
  if (it == areas_.end()) return;
  it->second->beforeClose();
  std::unique_ptr<Cursor> c = std::move(it->second);
  areas_.erase(it);
  changed();
  c->close();
}

void DataSession::closeAlias(std::string_view alias) {
  int a = areaOf(alias);
  if (a == 0) throw Error::of(err::AliasNotFound, upper(alias));
  closeArea(a);
}

void DataSession::closeTables() {
  // Every area that can close does; the first refusal is thrown after the
  // others closed, and the refusing areas stay open with their rows.
  std::optional<Error> first;
  for (int a : areas()) {
    try {
      closeArea(a);
    } catch (const Error& e) {
      if (!first) first = e;
    }
  }
  changed();
  if (first) throw *first;
  selected_ = 1;
}

void DataSession::select(int area) {
  if (area == 0) {
    selectFree();
    return;
  }
  if (area < 0 || area > kMaxAreas) throw Error(17, "Invalid work area number.");
  selected_ = area;
  changed();
}

void DataSession::select(std::string_view alias) {
  int a = areaOf(alias);
  if (a == 0) {
    // The letters A to J name the first ten areas.
    if (alias.size() == 1) {
      char ch = char(std::toupper(static_cast<unsigned char>(alias[0])));
      if (ch >= 'A' && ch <= 'J') a = ch - 'A' + 1;
    }
    if (a == 0) throw Error::of(err::AliasNotFound, upper(alias));
  }
  select(a);
}

int DataSession::selectFree() {
  selected_ = freeArea();
  changed();
  return selected_;
}

Cursor* DataSession::current() const { return cursor(selected_); }

Cursor* DataSession::cursor(int area) const {
  auto it = areas_.find(area);
  return it == areas_.end() ? nullptr : it->second.get();
}

Cursor* DataSession::cursor(std::string_view alias) const { return cursor(areaOf(alias)); }

Cursor& DataSession::need(std::string_view alias) const {
  Cursor* c = cursor(alias);
  if (!c) throw Error::of(err::AliasNotFound, upper(alias));
  return *c;
}

Cursor& DataSession::needCurrent() const {
  Cursor* c = current();
  if (!c) throw Error::of(err::NoTableInUse);
  return *c;
}

int DataSession::areaOf(std::string_view alias) const {
  std::string a = upper(alias);
  for (const auto& [n, c] : areas_)
    if (c->alias() == a) return n;
  return 0;
}

std::string DataSession::alias() const {
  Cursor* c = current();
  return c ? c->alias() : std::string();
}

std::vector<int> DataSession::areas() const {
  std::vector<int> out;
  for (const auto& [n, c] : areas_) out.push_back(n);
  return out;
}

// ---------------------------------------------------------------- DataSessions

DataSessions::DataSessions() {
  registerKeyCompiler();
  cdx::registerStructuralIndexes();
  auto s = std::make_unique<DataSession>(1);
  const SetOptions& so = rt().set;
  s->options = {so.deleted, so.exact, so.nearSeek, so.multilocks, so.reprocess, so.collate, true};
  sessions_[1] = std::move(s);
}

DataSessions::~DataSessions() = default;

DataSession& DataSessions::current() { return *sessions_.at(current_); }

DataSession& DataSessions::create() {
  int id = next_++;
  auto s = std::make_unique<DataSession>(id);
  DataSession& ref = *s;
  sessions_[id] = std::move(s);
  return ref;
}

DataSession* DataSessions::find(int id) {
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second.get();
}

void DataSessions::forEachCursor(const std::function<void(Cursor&)>& f) {
  for (auto& [id, s] : sessions_)
    for (int a : s->areas())
      if (Cursor* c = s->cursor(a)) f(*c);
}

void DataSessions::swapOptions(DataSession* from, DataSession* to) {
  SetOptions& so = rt().set;
  if (from) {
    from->options.deleted = so.deleted;
    from->options.exact = so.exact;
    from->options.nearSeek = so.nearSeek;
    from->options.multilocks = so.multilocks;
    from->options.reprocess = so.reprocess;
    from->options.collate = so.collate;
  }
  so.deleted = to->options.deleted;
  so.exact = to->options.exact;
  so.nearSeek = to->options.nearSeek;
  so.multilocks = to->options.multilocks;
  so.reprocess = to->options.reprocess;
  so.collate = to->options.collate;
}

void DataSessions::setCurrent(int id) {
  DataSession* to = find(id);
  if (!to) throw Error(1540, "Data session number is invalid.");
  if (id == current_) return;
  swapOptions(find(current_), to);
  current_ = id;
}

void DataSessions::release(int id) {
  if (id == 1) return;
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  // Its tables close first: a refusal (pending rows) keeps the session.
  it->second->closeTables();
  if (current_ == id) setCurrent(1);
  std::unique_ptr<DataSession> s = std::move(it->second);
  sessions_.erase(it);
}

DataSessions& dataSessions() { return rt().ext<DataSessions>(); }
DataSession& session() { return dataSessions().current(); }

SelectGuard::SelectGuard() : session_(&session()), area_(session_->selected()) {}
SelectGuard::~SelectGuard() {
  // The session may have been released meanwhile; only a live one is touched.
  int id = session_->id();
  if (DataSession* s = dataSessions().find(id); s == session_) s->select(area_);
}

SessionGuard::SessionGuard(int id) : previous_(dataSessions().current().id()) { dataSessions().setCurrent(id); }
SessionGuard::~SessionGuard() {
  if (dataSessions().find(previous_)) dataSessions().setCurrent(previous_);
}

// ---------------------------------------------------------------- DataScope

DataScope::DataScope(Cursor* focus) : focus_(focus) {}

DataSession& DataScope::s() const { return session(); }

uint64_t DataScope::epoch() const { return s().epoch(); }

Cursor* DataScope::areaCursor(int32_t slot) const {
  int area = slot >> kFieldBits;
  Cursor* c = area == 0 ? focus_ : s().cursor(area);
  if (!c) throw Error::of(err::NoTableInUse);
  return c;
}

expr::Ref DataScope::resolve(std::string_view name) {
  Cursor* c = focus_ ? focus_ : s().current();
  if (c) {
    int i = c->fieldIndex(name);
    if (i >= 0 && i <= kFieldMask) return {expr::Ref::Kind::Field, ((focus_ ? 0 : c->area()) << kFieldBits) | i};
  }
  return resolveVariable(name);
}

expr::Ref DataScope::resolveField(std::string_view alias, std::string_view name) {
  Cursor* c = nullptr;
  int area = 0;
  if (alias.empty()) {
    if (focus_) c = focus_;
    else c = s().current(), area = s().selected();
  } else if (focus_ && upper(alias) == focus_->alias()) {
    c = focus_;
  } else {
    area = s().areaOf(alias);
    if (area == 0) {
      if (upper(alias) == "M") return resolveVariable(name);
      throw Error::of(err::AliasNotFound, upper(alias));
    }
    c = s().cursor(area);
  }
  if (!c) throw Error::of(err::NoTableInUse);
  int i = c->fieldIndex(name);
  if (i < 0 || i > kFieldMask) return {};
  return {expr::Ref::Kind::Field, (area << kFieldBits) | i};
}

bool DataScope::hasAlias(std::string_view alias) {
  return (focus_ && upper(alias) == focus_->alias()) || s().used(alias);
}

void DataScope::load(expr::Ref ref, Value& out) {
  if (ref.kind == expr::Ref::Kind::Field) {
    out = areaCursor(ref.slot)->fieldValue(ref.slot & kFieldMask);
    return;
  }
  VariableScope::load(ref, out);
}

const Value* DataScope::peek(expr::Ref ref) {
  if (ref.kind == expr::Ref::Kind::Field) return nullptr;
  return VariableScope::peek(ref);
}

Value DataScope::dataFunction(expr::DataFunction fn, expr::Args args) {
  using F = expr::DataFunction;
  if (fn >= F::Seek) return callDataLayerFunction(fn, args, focus_, *this);
  // The work area an argument names: a number or an alias.
  auto target = [&](size_t i, bool quiet) -> Cursor* {
    if (args.size() <= i) return focus_ ? focus_ : s().current();
    const Value& a = args[i];
    if (a.isNumeric()) {
      double d = a.toDouble();
      if (!(d >= 0 && d <= kMaxAreas)) throw Error::of(err::FunctionArgument);
      int n = int(d);
      return n == 0 ? s().current() : s().cursor(n);
    }
    if (a.isText()) {
      std::string al = upper(a.str());
      while (!al.empty() && al.back() == ' ') al.pop_back();
      if (focus_ && al == focus_->alias()) return focus_;
      Cursor* c = s().cursor(al);
      if (!c && !quiet) throw Error::of(err::AliasNotFound, al);
      return c;
    }
    throw Error::of(err::FunctionArgument);
  };
  switch (fn) {
    case F::Recno: {
      Cursor* c = target(0, false);
      return Value::number(c ? double(c->recnoShown()) : 0.0, 10, 0);
    }
    case F::Eof: {
      Cursor* c = target(0, false);
      return Value::logical(c && c->eof());
    }
    case F::Bof: {
      Cursor* c = target(0, false);
      return Value::logical(c && c->bof());
    }
    case F::Found: {
      Cursor* c = target(0, false);
      return Value::logical(c && c->found());
    }
    case F::Deleted: {
      Cursor* c = target(0, false);
      return Value::logical(c && c->deleted());
    }
    case F::Reccount: {
      Cursor* c = target(0, false);
      return Value::number(c ? double(c->reccount()) : 0.0, 10, 0);
    }
    case F::Alias: {
      Cursor* c = args.empty() ? s().current() : target(0, true);
      return Value::character(c ? c->alias() : std::string());
    }
    case F::Used: {
      Cursor* c = target(0, true);
      return Value::logical(c != nullptr);
    }
    case F::Field: {
      if (args.empty() || !args[0].isNumeric()) throw Error::of(err::FunctionArgument);
      Cursor* c = target(1, false);
      double d = args[0].toDouble();
      int n = d >= 1 && d <= kFieldMask + 1 ? int(d) : 0;
      if (!c || n < 1 || n > c->fieldCount()) return Value::character("");
      return Value::character(c->fields()[size_t(n - 1)].name);
    }
    case F::Fcount: {
      Cursor* c = target(0, false);
      return Value::number(c ? double(c->fieldCount()) : 0.0, 10, 0);
    }
    case F::Fsize: {
      if (args.empty()) throw Error::of(err::FunctionArgument);
      Cursor* c = target(1, false);
      if (!c) throw Error::of(err::NoTableInUse);
      int w = -1;
      if (args[0].isNumeric()) {
        double d = args[0].toDouble();
        int n = d >= 1 && d <= c->fieldCount() ? int(d) : 0;
        if (n >= 1 && n <= c->fieldCount()) w = c->fields()[size_t(n - 1)].width;
      } else if (args[0].isText()) {
        std::string nm = args[0].str();
        while (!nm.empty() && nm.back() == ' ') nm.pop_back();
        w = c->fieldWidth(nm);
        if (w < 0) throw Error::of(err::FieldNotFound, upper(nm));
      }
      return Value::number(w < 0 ? 0.0 : double(w), 10, 0);
    }
    case F::Dbf: {
      Cursor* c = target(0, false);
      return Value::character(c ? c->sourcePath() : std::string());
    }
    case F::Select: {
      if (args.empty()) return Value::number(double(s().selected()), 10, 0);
      const Value& a = args[0];
      if (a.isNumeric()) {
        double d = a.toDouble();
        if (!(d > -2147483648.0 && d < 2147483648.0)) throw Error::of(err::FunctionArgument);
        int n = int(d);
        if (n == 0) return Value::number(double(s().freeArea()), 10, 0);
        // SELECT(1): the highest free area.
        int hi = kMaxAreas;
        while (hi > 0 && s().used(hi)) --hi;
        return Value::number(double(hi), 10, 0);
      }
      if (a.isText()) {
        std::string al = a.str();
        while (!al.empty() && al.back() == ' ') al.pop_back();
        return Value::number(double(s().areaOf(al)), 10, 0);
      }
      throw Error::of(err::FunctionArgument);
    }
    case F::Order: {
      Cursor* c = target(0, false);
      return Value::character(c ? c->order() : std::string());
    }
    case F::Filter: {
      Cursor* c = target(0, false);
      return Value::character(c ? c->filter() : std::string());
    }
  }
  return expr::Scope::dataFunction(fn, args);
}

expr::Expr compileExpr(std::string_view text) { return expr::Expr::compile(text); }

}  // namespace xb

namespace xb {

void setCollation(std::string_view name) {
  std::string n = collationName(name);
  if (n.empty()) throw Error(1915, "Collating sequence \"" + trimmed(name) + "\" is not found.");
  rt().set.collate = n;
}

const std::string& collation() { return rt().set.collate; }

void setExclusive(bool on) { session().options.exclusive = on; }
bool exclusiveDefault() { return session().options.exclusive; }

std::string indexCollation(int tagNo, std::string_view alias) {
  Cursor* c = alias.empty() ? session().current() : session().cursor(alias);
  if (!c) {
    if (!alias.empty()) throw Error::of(err::AliasNotFound, std::string(alias));
    return {};
  }
  dbf::Table* t = c->table();
  cdx::StructuralIndex* s = t ? cdx::StructuralIndex::of(*t) : nullptr;
  if (!s) return {};
  cdx::Index& ix = s->index();
  cdx::Tag* tag = nullptr;
  if (tagNo > 0) tag = ix.tag(tagNo);
  else if (std::string o = c->order(); !o.empty()) tag = ix.tag(o);
  return tag ? tag->collation().name() : std::string();
}

void registerSessionFunctions() {
  expr::FunctionRegistry& r = expr::FunctionRegistry::current();
  r.add("IDXCOLLATE", 0, 3, [](expr::Args a, expr::CallContext&) {
    // IDXCOLLATE([index file,] n [, alias]): the structural index only.
    size_t i = a.size() > 0 && a[0].isText() && a.size() > 1 && !a[1].isText() ? 1 : 0;
    int n = expr::hasArg(a, i) ? int(expr::argInt(a, i)) : 0;
    std::string alias;
    if (expr::hasArg(a, i + 1)) {
      const Value& v = a[i + 1];
      if (v.isText()) alias = upper(trimmed(v.str()));
      else if (Cursor* c = session().cursor(int(v.toDouble()))) alias = c->alias();
      else return Value::character("");
    }
    return Value::character(indexCollation(n, alias));
  });
  // SET("EXCLUSIVE") belongs to the data session; every other option goes to
  // the built-in SET().
  const expr::Function* prior = r.find("SET");
  expr::FunctionImpl rest = prior ? prior->impl : expr::FunctionImpl();
  r.add("SET", 1, 2, [rest](expr::Args a, expr::CallContext& cx) {
    std::string what = upper(trimmed(expr::argText(a, 0)));
    if (what.size() >= 4 && std::string_view("EXCLUSIVE").substr(0, what.size()) == what)
      return Value::character(exclusiveDefault() ? "ON" : "OFF");
    if (!rest) expr::badArgument();
    return rest(a, cx);
  });
}

}  // namespace xb

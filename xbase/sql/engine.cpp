// The engine: its SQLite state, its sources, and running a statement
// (compile, prepare or take from the cache, step, write the rows out).
#include "xbase/sql/engine.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>

#include "xbase/dbf/journal.h"
#include "xbase/expr/variable_scope.h"
#include "xbase/sql/compiler.h"
#include "xbase/sql/engine_impl.h"
#include "xbase/sql/parser.h"
#include "xbase/sql/statement_cache.h"
#include "xbase/sql/typed_plan.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"

namespace xb::sql {
namespace {

// Column types that the static derivation left open are taken from the data.
Column finalColumn(const std::string& name, const SType& t, const std::vector<std::vector<Value>>& rows, size_t k) {
  Column c = columnOf(name, t);
  char found = 0;
  bool fraction = false;
  int maxLen = 0;
  for (const auto& r : rows) {
    const Value& v = r[k];
    if (v.isNull()) {
      c.nullable = true;
      continue;
    }
    if (!found) found = v.isText() ? 'C' : v.isNumeric() ? 'N' : v.kind() == Kind::Date ? 'D'
                       : v.kind() == Kind::DateTime ? 'T' : v.kind() == Kind::Binary ? 'W' : 'C';
    if (v.isText()) maxLen = std::max(maxLen, len(v.str()));
    if (v.isNumeric() && v.toDouble() != std::floor(v.toDouble())) fraction = true;
  }
  if (t.t == '?') {
    c.type = found ? found : 'C';
    c.width = c.type == 'N' ? 20 : c.type == 'D' || c.type == 'T' ? 8 : 0;
    c.decimals = c.type == 'N' && fraction ? rt().set.decimals : 0;
  }
  if (c.type == 'C') c.width = std::max({c.width, maxLen, 1});
  if (c.type == 'N' && c.width <= 0) c.width = 20;
  return c;
}

}  // namespace

Engine::Impl::Impl(Engine& e) : owner(e) {
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    throw Error(1526, "SQLite could not open its database.");
  sqlite3_create_module_v2(db, "xbsource", &sourceModule(), this, nullptr);
  registerFunctions(db, this);
}

Engine::Impl::~Impl() {
  destroyCache(cache);
  sqlite3_close_v2(db);
}

void Engine::Impl::check(int rc) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  if (pending) {
    Error e = *pending;
    pending.reset();
    throw e;
  }
  std::string msg = sqlite3_errmsg(db);
  if (msg.find("no such column") != std::string::npos) {
    std::string name = msg.substr(msg.find(':') + 1);
    name.erase(0, name.find_first_not_of(' '));
    throw Error(kColumnNotFound, "SQL: Column '" + name + "' is not found.");
  }
  if (msg.find("ambiguous") != std::string::npos) throw Error(kAmbiguous, "SQL: Ambiguous column name.");
  throw Error(err::SyntaxError, "Syntax error.");
}

std::string Engine::Impl::vtableFor(const std::shared_ptr<RowSource>& src) {
  auto it = vnames.find(src.get());
  if (it != vnames.end()) return it->second;
  size_t id = vsources.size();
  vsources.push_back(src);
  std::string name = "xbsrc_" + std::to_string(id);
  std::string ddl = "CREATE VIRTUAL TABLE temp." + quote(name) + " USING xbsource(" + std::to_string(id) + ")";
  char* errMsg = nullptr;
  int rc = sqlite3_exec(db, ddl.c_str(), nullptr, nullptr, &errMsg);
  if (errMsg) sqlite3_free(errMsg);
  check(rc);
  vnames[src.get()] = name;
  return name;
}

void destroyCache(StmtCache* c) { delete c; }
void clearCache(StmtCache* c) {
  if (c) c->clear();
}


Engine::Engine() : impl_(std::make_unique<Impl>(*this)) {}

std::string Engine::filePath(const std::string& name, const char* ext) const {
  std::string path;
  if (pathOf) {
    path = pathOf(name, folder_);
  } else {
    path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.empty() && path[0] != '/' && !folder_.empty()) path = folder_ + "/" + path;
  }
  size_t slash = path.find_last_of('/');
  if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) path += std::string(".") + ext;
  // Names in statements are written without regard to case.
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return path;
  std::filesystem::path p(path);
  std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  std::string want = upperAscii(p.filename().string());
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (upperAscii(e.path().filename().string()) == want) return e.path().string();
  return path;
}
Engine::~Engine() = default;

Engine& Engine::current() { return rt().ext<Engine>(); }

void Engine::addSource(std::string_view alias, std::shared_ptr<RowSource> source) {
  removeSource(alias);
  sources_[upperAscii(alias)] = std::move(source);
}

void Engine::removeSource(std::string_view alias) {
  clearCache(impl_->cache);
  auto it = sources_.find(upperAscii(alias));
  if (it == sources_.end()) return;
  auto v = impl_->vnames.find(it->second.get());
  if (v != impl_->vnames.end()) {
    std::string ddl = "DROP TABLE temp." + quote(v->second);
    sqlite3_exec(impl_->db, ddl.c_str(), nullptr, nullptr, nullptr);
    for (auto& s : impl_->vsources)
      if (s.get() == it->second.get()) s.reset();
    impl_->vnames.erase(v);
  }
  sources_.erase(it);
}

std::shared_ptr<RowSource> Engine::source(std::string_view alias) const {
  auto it = sources_.find(upperAscii(alias));
  return it == sources_.end() ? nullptr : it->second;
}

void Engine::addDataFilter(Select& select, std::string_view whereText) {
  NodePtr cond = parseDataExpression(whereText);
  if (!select.where) {
    select.where = std::move(cond);
    return;
  }
  auto both = std::make_unique<Node>();
  both->kind = NodeKind::Binary;
  both->op = "AND";
  both->args.push_back(std::move(select.where));
  both->args.push_back(std::move(cond));
  select.where = std::move(both);
}

void Engine::addDataOrder(Select& select, std::string_view orderText) {
  for (auto& item : parseDataOrder(orderText)) select.orderBy.push_back(std::move(item));
}

namespace {

struct RunState {
  Engine::Impl& impl;
  Compiler comp;
  expr::VariableScope scope;
  RunState(Engine& e, Engine::Impl& i) : impl(i), comp(e, i) {
    impl.scope = &scope;
    impl.pending.reset();
    for (auto& s : impl.vsources)
      if (s) s->reset();
  }
  ~RunState() {
    impl.scope = nullptr;
    // Tables opened from files for this statement close with it.
    for (auto& src : comp.temporary) {
      auto v = impl.vnames.find(src.get());
      if (v == impl.vnames.end()) continue;
      std::string ddl = "DROP TABLE temp." + quote(v->second);
      sqlite3_exec(impl.db, ddl.c_str(), nullptr, nullptr, nullptr);
      for (auto& s : impl.vsources)
        if (s.get() == src.get()) s.reset();
      impl.vnames.erase(v);
    }
  }
};

}  // namespace

Result Engine::execute(std::string_view text) {
  if (!impl_->cache) impl_->cache = new StmtCache;
  if (StmtCache::Entry* e = impl_->cache->find(text, *this, *impl_)) return run(*e->st, text);
  auto st = std::make_shared<const Statement>(parseStatement(text));
  return run(*st, text, st);
}

Result Engine::run(const Statement& st) { return run(st, {}); }

Result Engine::run(const Statement& st, std::string_view text, std::shared_ptr<const void> keep) {
  RunState rs(*this, *impl_);
  Compiler& comp = rs.comp;
  Result res;
  switch (st.kind) {
    case Statement::Kind::Select: {
      const Select& s = *st.select;
      std::vector<OutCol> ownOuts;
      std::vector<int> ownKeys;
      const std::vector<OutCol>* outsP = &ownOuts;
      const std::vector<int>* keysP = &ownKeys;
      std::vector<std::vector<Value>> raw;
      StmtCache::Entry* hit = nullptr;
      if (!keep && !text.empty() && impl_->cache) {
        auto it = impl_->cache->byText.find(text);
        if (it != impl_->cache->byText.end() && it->second->st.get() == &st) hit = &*it->second;
      }
      if (hit) {
        CacheUse use{*impl_->cache, hit};
        hit->inUse = true;
        outsP = &hit->outs;
        keysP = &hit->keys;
        lastSql_ = hit->sql;
        lastTyped_ = typedPlans_ && hit->typed && runTyped(*hit->typed, raw);
        if (!lastTyped_) {
          Stmt q(*impl_, hit->stmt, hit->params);
          while (q.step()) raw.push_back(q.row());
        }
        ownOuts = hit->outs;  // the entry may go while the rows are written out
        ownKeys = hit->keys;
        outsP = &ownOuts;
        keysP = &ownKeys;
      } else {
        std::string sql = comp.select(s, nullptr, ownOuts, &ownKeys, true);
        lastSql_ = sql;
        Stmt q(*impl_, sql, comp.params);
        std::shared_ptr<const TypedPlan> typed = planTyped(s, comp, ownOuts, *impl_, sql);
        lastTyped_ = typedPlans_ && typed && runTyped(*typed, raw);
        if (!lastTyped_)
          while (q.step()) raw.push_back(q.row());
        if (keep && comp.cacheable && impl_->cache) {
          StmtCache::Entry e;
          e.text = std::string(text);
          e.st = std::static_pointer_cast<const Statement>(keep);
          e.sql = sql;
          e.outs = ownOuts;
          e.keys = ownKeys;
          e.params = comp.params;
          e.paramVars = comp.paramVars;
          e.varDeps = comp.varDeps;
          e.fnDeps = comp.fnDeps;
          e.binaryCols = comp.binaryCols;
          e.decimals = rt().set.decimals;
          e.typed = typed;
          bool ok = true;
          for (const auto& [name, src] : comp.srcDeps) {
            auto v = impl_->vnames.find(src.get());
            if (v == impl_->vnames.end()) ok = false;
            else e.srcDeps.push_back({name, src, src.get(), v->second, src->columns(), StmtCache::seekBits(*src)});
          }
          if (ok) {
            e.stmt = q.release();
            impl_->cache->store(std::move(e));
          }
        }
      }
      const std::vector<OutCol>& outs = *outsP;
      const std::vector<int>& keys = *keysP;
      // TOP n: the first n rows and the rows tied with the n-th on the order keys.
      if (s.top >= 0) {
        size_t n = s.topPercent ? size_t(std::ceil(double(raw.size()) * s.top / 100.0)) : size_t(s.top);
        if (n < raw.size()) {
          size_t keep = n;
          while (n > 0 && keep < raw.size() && !keys.empty()) {
            bool tie = true;
            for (int k : keys)
              if (!sameValue(raw[keep][size_t(k)], raw[n - 1][size_t(k)])) tie = false;
            if (!tie) break;
            ++keep;
          }
          raw.resize(keep);
        }
      }
      size_t visible = 0;
      while (visible < outs.size() && outs[visible].name.rfind("__O", 0) != 0) ++visible;
      for (auto& r : raw) r.resize(visible);
      for (size_t k = 0; k < visible; ++k) res.columns.push_back(finalColumn(outs[k].name, outs[k].type, raw, k));
      for (auto& r : raw)
        for (size_t k = 0; k < visible; ++k) r[k] = coerce(r[k], res.columns[k]);
      res.rows = std::move(raw);
      res.tally = uint32_t(res.rows.size());
      res.into = s.into;
      switch (s.into.kind) {
        case IntoKind::Cursor:
          if (cursorSink) cursorSink(s.into.name, res);
          else addSource(s.into.name, std::make_shared<MemoryRowSource>(res.columns, res.rows, s.into.readwrite));
          break;
        case IntoKind::Table: {
          std::string path = filePath(s.into.name, "dbf");
          if (fileGuard) fileGuard(path);
          writeTable(res, path);
          break;
        }
        case IntoKind::Array: writeArray(res, s.into.name); break;
        case IntoKind::File: {
          std::string path = filePath(s.into.name, "txt");
          if (fileGuard) fileGuard(path);
          writeListing(res, path, s.into.additive);
          break;
        }
        default: break;
      }
      return res;
    }
    case Statement::Kind::Update:
    case Statement::Kind::Delete: {
      bool upd = st.kind == Statement::Kind::Update;
      const TableRef& ref = upd ? st.update->table : st.del->table;
      const Node* where = upd ? st.update->where.get() : st.del->where.get();
      auto src = comp.resolve(ref);
      if (!src->writable()) throw Error(111, "Cannot update the cursor.");
      Scope sc;
      TableCtx t;
      t.alias = ref.alias;
      t.cols = src->columns();
      t.vtable = true;
      t.src = src.get();
      sc.tables.push_back(t);
      std::string sql = "SELECT " + quote(ref.alias) + ".rowid";
      std::vector<int> targets;
      if (upd) {
        for (const auto& [field, e] : st.update->sets) {
          int idx = src->columnIndex(field);
          if (idx < 0) throw Error(kColumnNotFound, "SQL: Column '" + field + "' is not found.");
          targets.push_back(idx);
          sql += ", " + comp.expr(*e, sc).sql;
        }
      }
      sql += " FROM temp." + quote(impl_->vtableFor(src)) + " AS " + quote(ref.alias);
      if (where) sql += " WHERE " + comp.expr(*where, sc).sql;
      lastSql_ = sql;
      // Every row is computed before the first write.
      std::vector<std::vector<Value>> rows;
      auto compute = [&] {
        rows.clear();
        Stmt q(*impl_, sql, comp.params);
        while (q.step()) rows.push_back(q.row());
      };
      compute();
      // A shared table's rows are locked first and computed again under
      // their locks, so no other user's change made meanwhile is lost; rows
      // that came to match by then are locked in another round or two.
      struct RowLocks {
        RowSource& src;
        std::set<uint32_t> tried;
        std::vector<uint32_t> taken;
        ~RowLocks() {
          for (uint32_t r : taken) try {
              src.unlockRow(r);
            } catch (...) {
            }
        }
        bool lockNew(const std::vector<std::vector<Value>>& rows) {
          bool any = false;
          for (const auto& row : rows) {
            auto r = uint32_t(row[0].toDouble());
            if (!tried.insert(r).second) continue;
            if (src.lockRow(r)) taken.push_back(r);
            any = true;
          }
          return any;
        }
      } locks{*src, {}, {}};
      if (upd && src->locksRows())
        for (int round = 0; round < 3 && locks.lockNew(rows); ++round) {
          src->reset();
          compute();
        }
      std::vector<std::vector<std::pair<int, Value>>> changes(upd ? rows.size() : 0);
      for (size_t n = 0; n < changes.size(); ++n) {
        for (size_t k = 0; k < targets.size(); ++k)
          changes[n].emplace_back(targets[k], coerce(rows[n][k + 1], src->columns()[size_t(targets[k])]));
        src->validate(changes[n]);
      }
      // All rows or none: a failure or a kill part-way leaves no row changed.
      std::optional<dbf::ImplicitTxn> txn;
      if (rows.size() > 1) txn.emplace();
      for (size_t n = 0; n < rows.size(); ++n) {
        auto recno = uint32_t(rows[n][0].toDouble());
        if (upd) src->update(recno, changes[n]);
        else src->remove(recno);
      }
      if (txn) txn->commit();
      res.tally = uint32_t(rows.size());
      return res;
    }
    case Statement::Kind::Insert: {
      const Insert& in = *st.insert;
      auto src = comp.resolve(in.table);
      if (!src->writable()) throw Error(111, "Cannot update the cursor.");
      std::vector<int> targets;
      if (in.fields.empty()) {
        for (size_t k = 0; k < src->columns().size(); ++k) targets.push_back(int(k));
      } else {
        for (const std::string& f : in.fields) {
          int idx = src->columnIndex(f);
          if (idx < 0) throw Error(kColumnNotFound, "SQL: Column '" + f + "' is not found.");
          targets.push_back(idx);
        }
      }
      std::vector<std::vector<Value>> rows;
      if (in.select) {
        std::vector<OutCol> outs;
        std::string sql = comp.select(*in.select, nullptr, outs, nullptr, false);
        lastSql_ = sql;
        if (outs.size() != targets.size() && !(in.fields.empty() && outs.size() <= targets.size()))
          throw Error::of(err::FunctionArgument);
        Stmt q(*impl_, sql, comp.params);
        while (q.step()) rows.push_back(q.row());
      } else {
        if (in.values.size() != targets.size() && !(in.fields.empty() && in.values.size() <= targets.size()))
          throw Error::of(err::FunctionArgument);
        Scope sc;
        std::string sql = "SELECT ";
        for (size_t k = 0; k < in.values.size(); ++k) sql += (k ? ", " : "") + comp.expr(*in.values[k], sc).sql;
        lastSql_ = sql;
        Stmt q(*impl_, sql, comp.params);
        while (q.step()) rows.push_back(q.row());
      }
      std::vector<std::vector<std::pair<int, Value>>> changes(rows.size());
      for (size_t n = 0; n < rows.size(); ++n) {
        for (size_t k = 0; k < rows[n].size() && k < targets.size(); ++k)
          changes[n].emplace_back(targets[k], coerce(rows[n][k], src->columns()[size_t(targets[k])]));
        src->validate(changes[n]);
      }
      std::optional<dbf::ImplicitTxn> txn;
      if (changes.size() > 1) txn.emplace();
      for (const auto& values : changes) src->insert(values);
      if (txn) txn->commit();
      res.tally = uint32_t(rows.size());
      return res;
    }
  }
  return res;
}
}  // namespace xb::sql

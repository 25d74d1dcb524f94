// Prepared statements: one with its parameters bound (Stmt), and the cache
// of prepared SELECTs by their text (StmtCache). Not a public header.
#pragma once

#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xbase/expr/functions.h"
#include "xbase/sql/compiler.h"
#include "xbase/sql/typed_plan.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace xb::sql {

// Prepared statement with its parameters bound; finalized on scope exit.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  Engine::Impl& impl;
  bool owned = true;
  Stmt(Engine::Impl& i, const std::string& sql, const std::vector<Value>& params) : impl(i) {
    impl.check(sqlite3_prepare_v2(impl.db, sql.c_str(), int(sql.size()), &s, nullptr));
    for (size_t k = 0; k < params.size(); ++k) toSqlite(params[k], BindOut{s, int(k + 1)});
  }
  // A statement kept prepared: rebound, reset again when done.
  Stmt(Engine::Impl& i, sqlite3_stmt* kept, const std::vector<Value>& params) : s(kept), impl(i), owned(false) {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    for (size_t k = 0; k < params.size(); ++k) toSqlite(params[k], BindOut{s, int(k + 1)});
  }
  ~Stmt() {
    if (owned) sqlite3_finalize(s);
    else if (s) sqlite3_reset(s);
  }
  sqlite3_stmt* release() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    sqlite3_stmt* out = s;
    s = nullptr;
    owned = false;
    return out;
  }
  bool step() {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) return true;
    impl.check(rc);
    if (impl.pending) {
      Error e = *impl.pending;
      impl.pending.reset();
      throw e;
    }
    return false;
  }
  std::vector<Value> row() {
    int n = sqlite3_column_count(s);
    std::vector<Value> r;
    r.reserve(size_t(n));
    for (int i = 0; i < n; ++i) r.push_back(fromSqlite(sqlite3_column_value(s, i)));
    return r;
  }
};

// Prepared SELECTs kept by their text, so that running the same text again
// skips parsing, translating and preparing. An entry is reused only while
// everything its translation read still holds: the same source object under
// each name with the same columns and the same seekable columns (a tag added
// or dropped), its virtual table, the type of each variable it read (and
// whether a name was a variable at all), the functions it called and SET
// DECIMALS, and for a column sorted by its bytes the collation MACHINE and
// texts that still allow it. Rows are always read afresh; the values of variables are bound
// again at each run. Statements whose tables came from the resolver (a data
// session's work areas) or from files are not kept. Any source added or
// removed empties the cache.
struct StmtCache {
  struct SourceDep {
    std::string name;
    std::weak_ptr<RowSource> src;
    RowSource* raw = nullptr;
    std::string vtable;
    std::vector<Column> cols;
    std::string seekable;  // per column: canSeek, seekExact
  };
  struct Entry {
    std::string text;
    std::shared_ptr<const Statement> st;
    std::string sql;
    std::vector<OutCol> outs;
    std::vector<int> keys;
    sqlite3_stmt* stmt = nullptr;
    std::vector<Value> params;              // constants; variables filled at each run
    std::vector<std::string> paramVars;
    std::vector<Compiler::VarDep> varDeps;
    std::vector<std::pair<std::string, const expr::Function*>> fnDeps;
    std::vector<SourceDep> srcDeps;
    std::vector<std::pair<RowSource*, int>> binaryCols;  // sorted by their bytes (Compiler::binaryCols)
    int decimals = 0;
    std::shared_ptr<const TypedPlan> typed;  // the statement's typed plan, if it has one
    bool inUse = false;
  };
  static constexpr size_t kCapacity = 64;
  std::list<Entry> lru;  // most recent first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> byText;

  ~StmtCache() { clear(); }
  void clear() {
    for (auto& e : lru)
      if (!e.inUse) sqlite3_finalize(e.stmt);
    // An entry in use is finalized by its run (see CacheUse).
    std::erase_if(lru, [](const Entry& e) { return !e.inUse; });
    byText.clear();
    for (auto it = lru.begin(); it != lru.end(); ++it) it->text += '\0';  // never found again
  }
  static std::string seekBits(RowSource& src) {
    std::string bits;
    for (int c = 0; c < int(src.columns().size()); ++c) {
      bits += src.canSeek(c) ? '1' : '0';
      bits += src.seekExact(c) ? '1' : '0';
    }
    return bits;
  }
  static bool sameColumns(const std::vector<Column>& a, const std::vector<Column>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
      if (a[k].name != b[k].name || a[k].type != b[k].type || a[k].width != b[k].width ||
          a[k].decimals != b[k].decimals || a[k].nullable != b[k].nullable)
        return false;
    return true;
  }
  static bool sameType(const SType& a, const SType& b) { return a.t == b.t && a.w == b.w && a.d == b.d; }

  // The entry for `text` if it may run as it is, with its parameters bound
  // to the variables' current values; nullptr otherwise (a stale entry is dropped).
  Entry* find(std::string_view text, Engine& eng, Engine::Impl& impl) {
    auto it = byText.find(text);
    if (it == byText.end()) return nullptr;
    Entry& e = *it->second;
    if (e.inUse) return nullptr;
    if (!valid(e, eng, impl)) {
      sqlite3_finalize(e.stmt);
      auto pos = it->second;
      byText.erase(it);
      lru.erase(pos);
      return nullptr;
    }
    for (size_t k = 0; k < e.paramVars.size(); ++k)
      if (!e.paramVars[k].empty()) e.params[k] = vars().get(e.paramVars[k]);
    lru.splice(lru.begin(), lru, it->second);
    return &e;
  }

  bool valid(const Entry& e, Engine& eng, Engine::Impl& impl) {
    if (e.decimals != rt().set.decimals) return false;
    for (const auto& d : e.srcDeps) {
      auto now = eng.source(d.name);
      if (!now || now.get() != d.raw || d.src.expired()) return false;
      auto v = impl.vnames.find(d.raw);
      if (v == impl.vnames.end() || v->second != d.vtable) return false;
      if (!sameColumns(now->columns(), d.cols) || seekBits(*now) != d.seekable) return false;
    }
    // Columns sorted by their bytes: while the collation is MACHINE and the
    // texts they hold (now) still order so.
    if (!e.binaryCols.empty() && rt().set.collate != "MACHINE") return false;
    for (const auto& [src, col] : e.binaryCols) {
      bool known = false;
      for (const auto& d : e.srcDeps) known = known || d.raw == src;
      if (!known || !src->binaryOrdered(col)) return false;
    }
    for (const auto& d : e.varDeps) {
      bool exists = vars().exists(d.name);
      if (exists != d.exists) return false;
      if (exists && !sameType(Compiler::staticOf(vars().get(d.name)), d.type)) return false;
    }
    for (const auto& [name, fn] : e.fnDeps)
      if (expr::FunctionRegistry::current().find(name) != fn) return false;
    return true;
  }

  void store(Entry e) {
    if (byText.count(e.text)) {
      sqlite3_finalize(e.stmt);
      return;
    }
    while (lru.size() >= kCapacity) {
      auto last = std::prev(lru.end());
      if (last->inUse) break;
      byText.erase(last->text);
      sqlite3_finalize(last->stmt);
      lru.erase(last);
    }
    lru.push_front(std::move(e));
    byText[lru.front().text] = lru.begin();
  }
};

// Marks an entry in use for one run; an entry cleared meanwhile is finalized here.
struct CacheUse {
  StmtCache& cache;
  StmtCache::Entry* e;
  ~CacheUse() {
    e->inUse = false;
    if (!e->text.empty() && e->text.back() == '\0') {
      sqlite3_finalize(e->stmt);
      cache.lru.remove_if([this](const StmtCache::Entry& x) { return &x == e; });
    }
  }
};

}  // namespace xb::sql

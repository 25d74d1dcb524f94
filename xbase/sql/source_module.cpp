// The virtual-table module "xbsource": each source named in FROM is a virtual
// table whose xBestIndex weighs a seek on one column against a scan, and whose
// cursor reads the rows a seek found (in record order) or every row.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "xbase/sql/engine_impl.h"
#include "xbase/value/runtime.h"

namespace xb::sql {
namespace {

struct VTab {
  sqlite3_vtab base{};
  Engine::Impl* impl = nullptr;
  RowSource* src = nullptr;
};

struct VCursor {
  sqlite3_vtab_cursor base{};
  // The rows a seek found and its bounds: kept with their room, since the
  // inner table of a join is sought once per outer row.
  std::vector<uint32_t> list;
  std::vector<KeyBound> bounds;
  bool useList = false;
  size_t pos = 0;
  uint32_t recno = 0, count = 0;
  bool skipDeleted = false;
  bool eof = true;
};

RowSource* srcOf(sqlite3_vtab_cursor* c) { return reinterpret_cast<VTab*>(c->pVtab)->src; }

int vConnect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** errMsg) {
  auto* impl = static_cast<Engine::Impl*>(aux);
  if (argc < 4) return SQLITE_ERROR;
  size_t id = size_t(std::strtoul(argv[3], nullptr, 10));
  if (id >= impl->vsources.size()) return SQLITE_ERROR;
  RowSource* src = impl->vsources[id].get();
  std::string ddl = "CREATE TABLE x(";
  // Text columns order by the session's collation (SET COLLATE).
  for (const Column& c : src->columns())
    ddl += quote(c.name) + (c.type == 'C' || c.type == 'V' || c.type == 'M' ? " COLLATE XB," : ",");
  ddl += "\"__DELETED\" HIDDEN)";
  int rc = sqlite3_declare_vtab(db, ddl.c_str());
  if (rc != SQLITE_OK) {
    *errMsg = sqlite3_mprintf("%s", sqlite3_errmsg(db));
    return rc;
  }
  auto* t = new VTab();
  t->impl = impl;
  t->src = src;
  *out = &t->base;
  return SQLITE_OK;
}

int vDisconnect(sqlite3_vtab* t) {
  delete reinterpret_cast<VTab*>(t);
  return SQLITE_OK;
}

// Constraint codes of the text equality functions (see xFindFunction).
constexpr int kFnEq = SQLITE_INDEX_CONSTRAINT_FUNCTION;
constexpr int kFnEqr = SQLITE_INDEX_CONSTRAINT_FUNCTION + 1;
constexpr int kFnXeq = SQLITE_INDEX_CONSTRAINT_FUNCTION + 2;

// The text equality functions with a column of this table as their first
// argument become constraints that a seek may serve.
char opChar(unsigned char op, bool& orEqual) {
  orEqual = false;
  switch (op) {
    case SQLITE_INDEX_CONSTRAINT_EQ: return '=';
    case SQLITE_INDEX_CONSTRAINT_GT: return '>';
    case SQLITE_INDEX_CONSTRAINT_GE: orEqual = true; return '>';
    case SQLITE_INDEX_CONSTRAINT_LT: return '<';
    case SQLITE_INDEX_CONSTRAINT_LE: orEqual = true; return '<';
    case kFnEq: case kFnXeq: return 'p';
    case kFnEqr: return 'r';
    default: return 0;
  }
}

int vFindFunction(sqlite3_vtab* tab, int nArg, const char* name, void (**fn)(sqlite3_context*, int, sqlite3_value**),
                  void** arg) {
  if (nArg != 2) return 0;
  std::string_view n(name);
  *arg = reinterpret_cast<VTab*>(tab)->impl;
  if (n == "xb_eq") {
    *fn = fnEq;
    return kFnEq;
  }
  if (n == "xb_eqr") {
    *fn = fnEqr;
    return kFnEqr;
  }
  if (n == "xb_xeq") {
    *fn = fnXeq;
    return kFnXeq;
  }
  return 0;
}

// Uses a seek on one column that the source can seek: equality first, else a range.
int vBestIndex(sqlite3_vtab* tab, sqlite3_index_info* info) {
  RowSource* src = reinterpret_cast<VTab*>(tab)->src;
  double rows = std::max<double>(1, src->count());
  int bestCol = -1;
  bool bestEq = false;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    bool oe;
    if (!c.usable || c.iColumn < 0 || !opChar(c.op, oe) || !src->canSeek(c.iColumn)) continue;
    char op = opChar(c.op, oe);
    bool eq = op == '=' || op == 'p' || op == 'r';
    if (bestCol < 0 || (eq && !bestEq)) {
      bestCol = c.iColumn;
      bestEq = eq;
    }
  }
  // A range: counted in the source's index when its bounds are constants,
  // else guessed as a quarter of the rows.
  bool adaptive = false;
  auto rangeFound = [&]() -> double {
    std::vector<KeyBound> bounds;
    for (int i = 0; i < info->nConstraint; ++i) {
      const auto& c = info->aConstraint[i];
      bool oe;
      char op = opChar(c.op, oe);
      if (!c.usable || c.iColumn != bestCol || (op != '<' && op != '>')) continue;
      sqlite3_value* v = nullptr;
      if (sqlite3_vtab_rhs_value(info, i, &v) != SQLITE_OK || !v) continue;
      bounds.push_back({op, oe, fromSqlite(v)});
    }
    double limit = rows / src->randomReadCost() + 1;
    double n = bounds.empty() ? -1 : src->countMatches(bestCol, bounds, limit);
    if (n >= 0) return n;
    // Bounds known only when the statement runs (parameters): a source that
    // counts its index takes the seek then, or scans when the range is wide.
    if (src->countMatches(bestCol, {}, 0) >= 0) {
      adaptive = true;
      return rows / 64;
    }
    return rows / 4;
  };
  double found = 0;
  if (bestCol >= 0) {
    // A seek that would read most rows out of order costs more than the scan.
    found = bestEq ? src->matchesPerKey(bestCol) : rangeFound();
    if (2 + std::log2(rows) + found * src->randomReadCost() >= rows) bestCol = -1;
  }
  // Equality conditions the seek does not serve still narrow the rows that
  // come out (a guess of a tenth each), which lets a join start from a
  // filtered table.
  auto narrowed = [&](double n) {
    for (int i = 0; i < info->nConstraint; ++i) {
      const auto& c = info->aConstraint[i];
      bool oe;
      char op = opChar(c.op, oe);
      if (c.usable && c.iColumn >= 0 && c.iColumn != bestCol && (op == '=' || op == 'p' || op == 'r')) n /= 10;
    }
    return std::max(1.0, n);
  };
  if (bestCol < 0) {
    info->idxNum = 0;
    info->estimatedCost = rows;
    info->estimatedRows = sqlite3_int64(narrowed(rows));
    return SQLITE_OK;
  }
  std::string ops;
  int arg = 0;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    bool oe;
    char op = opChar(c.op, oe);
    if (!c.usable || c.iColumn != bestCol || !op) continue;
    bool eqOp = op == '=' || op == 'p' || op == 'r';
    if (bestEq && !eqOp) continue;
    if (!bestEq && eqOp) continue;
    ops += op;
    ops += oe ? '1' : '0';
    info->aConstraintUsage[i].argvIndex = ++arg;
    // The text forms are served as supersets, and an adaptive range may scan
    // instead: SQLite checks those again.
    info->aConstraintUsage[i].omit = (op == 'p' || op == 'r' || adaptive || !src->seekExact(bestCol)) ? 0 : 1;
  }
  if (adaptive) ops += "a0";
  info->idxNum = bestCol + 1;
  info->idxStr = sqlite3_mprintf("%s", ops.c_str());
  info->needToFreeIdxStr = 1;
  info->estimatedCost = 2 + std::log2(rows) + found * src->randomReadCost();
  info->estimatedRows = sqlite3_int64(narrowed(found));
  return SQLITE_OK;
}

int vOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  auto* c = new VCursor();
  *out = &c->base;
  return SQLITE_OK;
}

int vClose(sqlite3_vtab_cursor* c) {
  delete reinterpret_cast<VCursor*>(c);
  return SQLITE_OK;
}

// The first rows a seek found are asked for soon (a join's probe finds one
// or two): the source may start fetching them while SQLite goes on.
void fetchAhead(const VCursor* c, const RowSource* src) {
  for (size_t i = 0; i < c->list.size() && i < 2; ++i) src->prefetch(c->list[i]);
}

void settle(VCursor* c, RowSource* src) {
  while (true) {
    if (c->useList) {
      if (c->pos >= c->list.size()) {
        c->eof = true;
        return;
      }
      c->recno = c->list[c->pos];
    } else {
      if (c->recno > c->count) {
        c->eof = true;
        return;
      }
    }
    if (!c->skipDeleted) {
      c->eof = false;
      return;
    }
    if (src->load(c->recno) && !src->deleted()) {
      c->eof = false;
      return;
    }
    if (c->useList) ++c->pos;
    else ++c->recno;
  }
}

int vFilter(sqlite3_vtab_cursor* cur, int idxNum, const char* idxStr, int argc, sqlite3_value** argv) {
  auto* c = reinterpret_cast<VCursor*>(cur);
  RowSource* src = srcOf(cur);
  auto* impl = reinterpret_cast<VTab*>(cur->pVtab)->impl;
  try {
    c->skipDeleted = rt().set.deleted;
    c->useList = idxNum > 0;
    c->pos = 0;
    if (c->useList) {
      std::vector<KeyBound>& bounds = c->bounds;
      int n = 0;
      while (n < argc && idxStr && idxStr[2 * n]) ++n;
      // A join's probe by text: straight from SQLite's text.
      if (n == 1 && (idxStr[0] == 'p' || idxStr[0] == 'r') && sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
        std::string_view text(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])), size_t(sqlite3_value_bytes(argv[0])));
        if (src->seekText(idxNum - 1, idxStr[0], text, c->list)) {
          fetchAhead(c, src);
          settle(c, src);
          return SQLITE_OK;
        }
      }
      bounds.resize(size_t(n));
      for (int i = 0; i < n; ++i) {
        KeyBound& b = bounds[size_t(i)];
        b.op = idxStr[2 * i];
        b.orEqual = idxStr[2 * i + 1] == '1';
        b.value = fromSqlite(argv[i]);
      }
      bool adaptive = idxStr && std::strchr(idxStr, 'a') != nullptr;
      double rows = double(src->count());
      if (adaptive && src->countMatches(idxNum - 1, bounds, rows / src->randomReadCost()) > rows / src->randomReadCost()) {
        c->useList = false;  // the range is wide: reading in order is cheaper
        c->count = src->count();
        c->recno = 1;
      } else {
        src->seek(idxNum - 1, bounds, c->list);
        fetchAhead(c, src);
      }
    } else {
      c->count = src->count();
      c->recno = 1;
    }
    settle(c, src);
  } catch (const Error& e) {
    if (!impl->pending) impl->pending = e;
    return SQLITE_ERROR;
  }
  return SQLITE_OK;
}

int vNext(sqlite3_vtab_cursor* cur) {
  auto* c = reinterpret_cast<VCursor*>(cur);
  if (c->useList) ++c->pos;
  else ++c->recno;
  settle(c, srcOf(cur));
  return SQLITE_OK;
}

int vEof(sqlite3_vtab_cursor* cur) { return reinterpret_cast<VCursor*>(cur)->eof ? 1 : 0; }

// Text goes to SQLite with its terminating zero: a function that reads it
// (xb_eq on every row a join finds) then takes it as it is, where text of a
// bare length is first copied into a larger buffer and that one freed again
// by the next row's column.
void resultText(sqlite3_context* ctx, std::string_view text) {
  char buf[256];
  if (text.size() < sizeof buf && std::memchr(text.data(), 0, text.size()) == nullptr) {
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = 0;
    sqlite3_result_text(ctx, buf, -1, SQLITE_TRANSIENT);
  } else {
    sqlite3_result_text(ctx, text.data(), int(text.size()), SQLITE_TRANSIENT);
  }
}

// A column's value as the result of xColumn.
struct ColumnOut {
  sqlite3_context* ctx;
  void null() { sqlite3_result_null(ctx); }
  void integer(int64_t v) { sqlite3_result_int64(ctx, v); }
  void real(double d) { sqlite3_result_double(ctx, d); }
  void terminated(std::string_view t) { sqlite3_result_text(ctx, t.data(), -1, SQLITE_TRANSIENT); }
  void plain(std::string_view t) { resultText(ctx, t); }
  void text(const std::string& t) { sqlite3_result_text(ctx, t.data(), int(t.size()), SQLITE_TRANSIENT); }
  void blob(const std::string& b) { sqlite3_result_blob(ctx, b.data(), int(b.size()), SQLITE_TRANSIENT); }
};

int vColumn(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int col) {
  auto* c = reinterpret_cast<VCursor*>(cur);
  RowSource* src = srcOf(cur);
  auto* impl = reinterpret_cast<VTab*>(cur->pVtab)->impl;
  try {
    if (src->loaded() != c->recno && !src->load(c->recno)) {
      sqlite3_result_null(ctx);
      return SQLITE_OK;
    }
    if (col == int(src->columns().size())) {
      sqlite3_result_int(ctx, src->deleted() ? 1 : 0);
      return SQLITE_OK;
    }
    ColumnOut out{ctx};
    readColumn(*src, col, out);
  } catch (const Error& e) {
    impl->fail(ctx, e);
    return SQLITE_ERROR;
  }
  return SQLITE_OK;
}

int vRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* out) {
  *out = reinterpret_cast<VCursor*>(cur)->recno;
  return SQLITE_OK;
}

}  // namespace

sqlite3_module& sourceModule() {
  static sqlite3_module m = [] {
    sqlite3_module x{};
    x.iVersion = 1;
    x.xCreate = vConnect;
    x.xConnect = vConnect;
    x.xBestIndex = vBestIndex;
    x.xDisconnect = vDisconnect;
    x.xDestroy = vDisconnect;
    x.xOpen = vOpen;
    x.xClose = vClose;
    x.xFilter = vFilter;
    x.xNext = vNext;
    x.xEof = vEof;
    x.xColumn = vColumn;
    x.xRowid = vRowid;
    x.xFindFunction = vFindFunction;
    return x;
  }();
  return m;
}

}  // namespace xb::sql

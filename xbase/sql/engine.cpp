#include "xbase/sql/engine.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <filesystem>
#include <set>
#include <unistd.h>
#include <cstdio>
#include <functional>
#include <list>
#include <unordered_map>

#include "xbase/dbf/journal.h"
#include "xbase/expr/functions.h"
#include "xbase/expr/operators.h"
#include "xbase/expr/variable_scope.h"
#include "xbase/sql/parser.h"
#include "xbase/text/codepage.h"
#include "xbase/text/collation.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace xb::sql {
namespace {

constexpr int kColumnNotFound = 1806;
constexpr int kAmbiguous = 1802;

[[noreturn]] void syntax() { throw Error::of(err::SyntaxError); }

std::string upperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

std::string quote(std::string_view name) {
  std::string r = "\"";
  for (char c : name) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

// ---- values in SQLite ----
// Text is TEXT, numbers REAL or INTEGER, logicals INTEGER 0/1. Dates,
// datetimes and binary data are BLOBs with a tag byte, so that they keep their
// type through SQLite and dates order correctly byte by byte.
constexpr char kDateTag = 'D', kDateTimeTag = 'T', kBinaryTag = 'B';

std::string encodeBig(char tag, uint64_t v, int bytes) {
  std::string b(size_t(bytes + 1), '\0');
  b[0] = tag;
  for (int i = bytes; i >= 1; --i) {
    b[size_t(i)] = char(v & 0xFF);
    v >>= 8;
  }
  return b;
}

uint64_t decodeBig(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

template <class Bind>
void toSqlite(const Value& v, Bind&& out) {
  if (v.isNull()) return out.null();
  switch (v.kind()) {
    case Kind::Character: case Kind::Memo: return out.text(v.str());
    case Kind::Numeric: return out.real(v.toDouble());
    case Kind::Integer: return out.integer(v.asInt());
    case Kind::Currency: return out.real(double(v.asInt()) / 10000.0);
    case Kind::Logical: return out.integer(v.asBool() ? 1 : 0);
    case Kind::Date: return out.blob(encodeBig(kDateTag, uint32_t(v.julian()), 4));
    case Kind::DateTime: return out.blob(encodeBig(kDateTimeTag, uint64_t(v.dtMs()), 8));
    case Kind::Binary: {
      std::string b(1, kBinaryTag);
      b += v.binaryLetter() ? v.binaryLetter() : 'W';
      b += v.str();
      return out.blob(b);
    }
    default: return out.null();
  }
}

struct ResultOut {
  sqlite3_context* c;
  void null() { sqlite3_result_null(c); }
  void text(const std::string& s) { sqlite3_result_text(c, s.data(), int(s.size()), SQLITE_TRANSIENT); }
  void real(double d) { sqlite3_result_double(c, d); }
  void integer(int64_t i) { sqlite3_result_int64(c, i); }
  void blob(const std::string& b) { sqlite3_result_blob(c, b.data(), int(b.size()), SQLITE_TRANSIENT); }
};

struct BindOut {
  sqlite3_stmt* s;
  int i;
  void null() { sqlite3_bind_null(s, i); }
  void text(const std::string& t) { sqlite3_bind_text(s, i, t.data(), int(t.size()), SQLITE_TRANSIENT); }
  void real(double d) { sqlite3_bind_double(s, i, d); }
  void integer(int64_t v) { sqlite3_bind_int64(s, i, v); }
  void blob(const std::string& b) { sqlite3_bind_blob(s, i, b.data(), int(b.size()), SQLITE_TRANSIENT); }
};

Value fromSqlite(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return Value::null();
    case SQLITE_INTEGER: return Value::number(double(sqlite3_value_int64(v)));
    case SQLITE_FLOAT: return Value::number(sqlite3_value_double(v));
    case SQLITE_TEXT: {
      const char* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
      return Value::character(std::string(t, size_t(sqlite3_value_bytes(v))));
    }
    default: {
      const auto* p = static_cast<const unsigned char*>(sqlite3_value_blob(v));
      int n = sqlite3_value_bytes(v);
      if (n == 5 && p[0] == kDateTag) return Value::date(int32_t(decodeBig(p + 1, 4)));
      if (n == 9 && p[0] == kDateTimeTag) return Value::datetime(int64_t(decodeBig(p + 1, 8)));
      if (n >= 2 && p[0] == kBinaryTag) return Value::binary(std::string(reinterpret_cast<const char*>(p + 2), size_t(n - 2)), char(p[1]));
      return Value::binary(std::string(reinterpret_cast<const char*>(p), size_t(n)));
    }
  }
}

void setResult(sqlite3_context* c, const Value& v) { toSqlite(v, ResultOut{c}); }

// ---- static types of expressions ----
struct SType {
  char t = '?';  // C N I Y D T L M B(binary) ? (unknown: from the data)
  int w = 0, d = 0;
};

SType typeOfColumn(const Column& c) {
  switch (c.type) {
    case 'C': case 'V': return {'C', c.width, 0};
    case 'N': case 'F': return {'N', c.width, c.decimals};
    case 'B': return {'N', 20, c.decimals};
    case 'I': return {'I', 11, 0};
    case 'Y': return {'Y', 20, 4};
    case 'D': return {'D', 8, 0};
    case 'T': return {'T', 8, 0};
    case 'L': return {'L', 1, 0};
    case 'M': return {'M', 4, 0};
    default: return {'B', 4, 0};
  }
}

bool numericT(char t) { return t == 'N' || t == 'I' || t == 'Y'; }
// IN lists longer than this write their constants into the statement.
constexpr size_t kMaxBoundInItems = 1000;

bool nativeComparable(const SType& a, const SType& b) {
  return (numericT(a.t) && numericT(b.t)) || (a.t == b.t && (a.t == 'D' || a.t == 'T' || a.t == 'L'));
}

}  // namespace

struct FnData;
struct StmtCache;
void destroyCache(StmtCache* c);
void clearCache(StmtCache* c);

// ---- the engine's SQLite state ----
struct Engine::Impl {
  Engine& owner;
  sqlite3* db = nullptr;
  std::vector<std::shared_ptr<RowSource>> vsources;  // by virtual table number
  std::map<RowSource*, std::string> vnames;           // source -> virtual table name
  std::map<std::string, std::unique_ptr<FnData>> functions;  // xBase functions registered
  std::optional<Error> pending;                       // an error raised inside a callback
  expr::VariableScope* scope = nullptr;
  StmtCache* cache = nullptr;  // prepared SELECTs by text (see StmtCache)

  explicit Impl(Engine& e);
  ~Impl();
  void check(int rc);
  std::string vtableFor(const std::shared_ptr<RowSource>& src);
  void ensureFunction(const expr::Function* f);
  void fail(sqlite3_context* c, const Error& e) {
    if (!pending) pending = e;
    sqlite3_result_error(c, e.text().c_str(), -1);
  }
};

namespace {

// ---- the virtual-table module ----
struct VTab {
  sqlite3_vtab base{};
  Engine::Impl* impl = nullptr;
  RowSource* src = nullptr;
};

struct VCursor {
  sqlite3_vtab_cursor base{};
  std::vector<uint32_t> list;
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

void fnEq(sqlite3_context* c, int, sqlite3_value** argv);
void fnEqr(sqlite3_context* c, int, sqlite3_value** argv);
void fnXeq(sqlite3_context* c, int, sqlite3_value** argv);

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
      std::vector<KeyBound> bounds;
      for (int i = 0; i < argc && idxStr && idxStr[2 * i]; ++i) {
        KeyBound b;
        b.op = idxStr[2 * i];
        b.orEqual = idxStr[2 * i + 1] == '1';
        b.value = fromSqlite(argv[i]);
        bounds.push_back(std::move(b));
      }
      bool adaptive = idxStr && std::strchr(idxStr, 'a') != nullptr;
      double rows = double(src->count());
      if (adaptive && src->countMatches(idxNum - 1, bounds, rows / src->randomReadCost()) > rows / src->randomReadCost()) {
        c->useList = false;  // the range is wide: reading in order is cheaper
        c->count = src->count();
        c->recno = 1;
      } else {
        c->list = src->seek(idxNum - 1, bounds);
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
    double d;
    std::string_view text;
    if (src->number(col, d)) {
      // Whole numbers go as integers: SQLite sorts and groups those faster.
      if (src->columns()[size_t(col)].decimals == 0 && std::fabs(d) < 9.0e15) sqlite3_result_int64(ctx, int64_t(d));
      else sqlite3_result_double(ctx, d);
    }
    else if (src->asciiText(col, text)) sqlite3_result_text(ctx, text.data(), int(text.size()), SQLITE_TRANSIENT);
    else setResult(ctx, src->value(col));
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

sqlite3_module& module() {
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

// ---- SQL functions ----
Engine::Impl* implOf(sqlite3_context* c) { return static_cast<Engine::Impl*>(sqlite3_user_data(c)); }

// `=` of SQL: text under SET ANSI OFF is true when the left side begins with
// the right one; under ANSI ON the shorter side is padded with blanks.
Value sqlEquals(const Value& a, const Value& b) {
  if (a.isNull() || b.isNull()) return Value::null(Kind::Logical);
  if (a.isText() && b.isText()) return Value::logical(compareText(a.str(), b.str(), !rt().set.ansi, true) == 0);
  return Value::logical(compare(a, b, true) == 0);
}

int sqlCompare(const Value& a, const Value& b) {
  if (a.isText() && b.isText()) return collateCompare(a.str(), b.str(), !rt().set.ansi, rt().set.collate);
  return compare(a, b, true);
}

void fnCompare(sqlite3_context* c, int argc, sqlite3_value** argv) {
  try {
    int op = sqlite3_value_int(argv[0]);
    Value a = fromSqlite(argv[1]), b = fromSqlite(argv[2]);
    if (a.isNull() || b.isNull()) return sqlite3_result_null(c);
    bool r = false;
    switch (op) {
      case 0: r = sqlEquals(a, b).asBool(); break;
      case 1: r = !sqlEquals(a, b).asBool(); break;
      case 2: r = exactlyEquals(a, b); break;
      case 3: r = sqlCompare(a, b) < 0; break;
      case 4: r = sqlCompare(a, b) <= 0; break;
      case 5: r = sqlCompare(a, b) > 0; break;
      case 6: r = sqlCompare(a, b) >= 0; break;
      case 7: r = expr::relate(expr::BinaryOp::Contains, a, b).asBool(); break;
      default: break;
    }
    (void)argc;
    sqlite3_result_int(c, r ? 1 : 0);
  } catch (const Error& e) {
    implOf(c)->fail(c, e);
  }
}

// The dialect's text `=` and `==` as functions of two arguments, so that a
// virtual table can take them as constraints on its first argument:
// xb_eq(a, b) is a = b, xb_eqr(a, b) is b = a, xb_xeq(a, b) is a == b.
void textEquals(sqlite3_context* c, sqlite3_value** argv, int kind) {
  try {
    Value a = fromSqlite(argv[0]), b = fromSqlite(argv[1]);
    if (a.isNull() || b.isNull()) return sqlite3_result_null(c);
    bool r = kind == 2 ? exactlyEquals(a, b) : kind == 1 ? sqlEquals(b, a).asBool() : sqlEquals(a, b).asBool();
    sqlite3_result_int(c, r ? 1 : 0);
  } catch (const Error& e) {
    implOf(c)->fail(c, e);
  }
}
void fnEq(sqlite3_context* c, int, sqlite3_value** argv) { textEquals(c, argv, 0); }
void fnEqr(sqlite3_context* c, int, sqlite3_value** argv) { textEquals(c, argv, 1); }
void fnXeq(sqlite3_context* c, int, sqlite3_value** argv) { textEquals(c, argv, 2); }

void fnArith(sqlite3_context* c, int, sqlite3_value** argv) {
  try {
    int op = sqlite3_value_int(argv[0]);
    Value a = fromSqlite(argv[1]);
    if (op == 99) return setResult(c, expr::negate(a));
    Value b = fromSqlite(argv[2]);
    setResult(c, expr::apply(expr::BinaryOp(op), a, b));
  } catch (const Error& e) {
    implOf(c)->fail(c, e);
  }
}

// LIKE with % and _ and no case folding.
bool likeMatch(std::string_view s, std::string_view p) {
  size_t si = 0, pi = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '_' || p[pi] == s[si])) {
      if (p[pi] == '_') {
        // one character, not one byte
        ++si;
        while (si < s.size() && (static_cast<unsigned char>(s[si]) & 0xC0) == 0x80) ++si;
      } else {
        ++si;
      }
      ++pi;
    } else if (pi < p.size() && p[pi] == '%') {
      star = pi++;
      mark = si;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '%') ++pi;
  return pi == p.size();
}

void fnLike(sqlite3_context* c, int, sqlite3_value** argv) {
  Value a = fromSqlite(argv[0]), b = fromSqlite(argv[1]);
  if (a.isNull() || b.isNull()) return sqlite3_result_null(c);
  if (!a.isText() || !b.isText()) return implOf(c)->fail(c, Error::of(err::TypeMismatch));
  // Trailing blanks of the field do not stop a match, as with fixed-width fields.
  std::string s = rtrim(a.str()), p = rtrim(b.str());
  sqlite3_result_int(c, likeMatch(s, p) ? 1 : 0);
}

}  // namespace

struct FnData {
  Engine::Impl* impl;
  const expr::Function* f;
};

namespace {

void fnCall(sqlite3_context* c, int argc, sqlite3_value** argv) {
  auto* data = static_cast<FnData*>(sqlite3_user_data(c));
  auto* impl = data->impl;
  try {
    const expr::Function* f = data->f;
    std::vector<Value> vals;
    vals.reserve(size_t(argc));
    for (int i = 0; i < argc; ++i) vals.push_back(fromSqlite(argv[i]));
    std::vector<const Value*> ptrs;
    for (const Value& v : vals) ptrs.push_back(&v);
    expr::CompileOptions opts;
    expr::CallContext ctx{*impl->scope, opts};
    setResult(c, f->impl(expr::Args(ptrs.data(), ptrs.size()), ctx));
  } catch (const Error& e) {
    impl->fail(c, e);
  }
}

// The old grouping rule: the value of the group's last row, where rows are
// ordered by the record numbers given after the value.
struct LastState {
  bool has = false;
  std::vector<int64_t> key;
  sqlite3_value* value = nullptr;
};

void lastStep(sqlite3_context* c, int argc, sqlite3_value** argv) {
  auto* st = static_cast<LastState**>(sqlite3_aggregate_context(c, sizeof(LastState*)));
  if (!st) return sqlite3_result_error_nomem(c);
  if (!*st) *st = new LastState();
  std::vector<int64_t> key;
  for (int i = 1; i < argc; ++i)
    key.push_back(sqlite3_value_type(argv[i]) == SQLITE_NULL ? -1 : sqlite3_value_int64(argv[i]));
  if (!(*st)->has || key >= (*st)->key) {
    if ((*st)->value) sqlite3_value_free((*st)->value);
    (*st)->value = sqlite3_value_dup(argv[0]);
    (*st)->key = std::move(key);
    (*st)->has = true;
  }
}

void lastFinal(sqlite3_context* c) {
  auto* st = static_cast<LastState**>(sqlite3_aggregate_context(c, 0));
  if (!st || !*st) return sqlite3_result_null(c);
  if ((*st)->value) {
    sqlite3_result_value(c, (*st)->value);
    sqlite3_value_free((*st)->value);
  } else {
    sqlite3_result_null(c);
  }
  delete *st;
  *st = nullptr;
}

// The collation "XB": text under SET COLLATE, read when SQLite compares, so
// that ORDER BY, GROUP BY, DISTINCT, UNION, MIN and MAX follow the current
// session's setting. Under MACHINE, the code page's byte order. Trailing
// blanks do not count, so that values of columns of other widths are equal.
int collateXb(void*, int na, const void* a, int nb, const void* b) {
  std::string_view x(static_cast<const char*>(a), size_t(na)), y(static_cast<const char*>(b), size_t(nb));
  return collateCompare(x, y, false, rt().set.collate);
}

}  // namespace

Engine::Impl::Impl(Engine& e) : owner(e) {
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    throw Error(1526, "SQLite could not open its database.");
  sqlite3_create_module_v2(db, "xbsource", &module(), this, nullptr);
  int flags = SQLITE_UTF8;
  sqlite3_create_function_v2(db, "xb_cmp", 3, flags, this, fnCompare, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "xb_eq", 2, flags, this, fnEq, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "xb_eqr", 2, flags, this, fnEqr, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "xb_xeq", 2, flags, this, fnXeq, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "xb_op", -1, flags, this, fnArith, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "xb_like", 2, flags | SQLITE_DETERMINISTIC, this, fnLike, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "xb_last", -1, flags, this, nullptr, lastStep, lastFinal, nullptr);
  sqlite3_create_collation_v2(db, "XB", SQLITE_UTF8, nullptr, collateXb, nullptr);
}

void Engine::Impl::ensureFunction(const expr::Function* f) {
  auto it = functions.find(f->name);
  if (it != functions.end() && it->second->f == f) return;
  auto data = std::make_unique<FnData>(FnData{this, f});
  std::string sqlName = "xbf_" + f->name;
  int rc = sqlite3_create_function_v2(db, sqlName.c_str(), -1, SQLITE_UTF8, data.get(), fnCall, nullptr, nullptr, nullptr);
  check(rc);
  functions[f->name] = std::move(data);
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

}  // namespace xb::sql

// ---- the compiler: AST to SQLite text with bound parameters ----
namespace xb::sql {
namespace {

struct TableCtx {
  std::string alias;  // upper case
  std::vector<Column> cols;
  bool vtable = false;  // has a rowid (record number)
  RowSource* src = nullptr;  // the source behind a virtual table
};

struct Scope {
  std::vector<TableCtx> tables;
  Scope* outer = nullptr;
  const std::vector<std::string>* outputs = nullptr;  // result names (HAVING, ORDER BY)
};

struct OutCol {
  std::string name;
  SType type;
  std::string sql;
  bool aggregate = false;
  int table = -1;      // a plain column: its table in FROM
  std::string field;   // a plain column: its field
};

struct Compiled {
  std::string sql;
  SType type;
  bool aggregate = false;
  RowSource* src = nullptr;  // a bare column of a source: which, and its index
  int col = -1;
};

bool isAggregateName(const std::string& n) {
  return n == "SUM" || n == "AVG" || n == "COUNT" || n == "CNT" || n == "MIN" || n == "MAX";
}

bool literalInt(const Node& n, int& out) {
  if (n.kind != NodeKind::Literal || n.value.kind() != Kind::Numeric || n.value.isNull()) return false;
  double d = n.value.toDouble();
  if (d != std::floor(d)) return false;
  out = int(d);
  return true;
}

Column columnOf(const std::string& name, const SType& t) {
  Column c;
  c.name = name;
  c.type = t.t == '?' ? 'C' : (t.t == 'B' ? 'W' : t.t);
  c.width = t.w;
  c.decimals = t.d;
  return c;
}

}  // namespace

// The file at `path`, or one whose name differs only in case (names in
// statements are written without regard to case).
static std::string existingIgnoringCase(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return path;
  std::filesystem::path p(path);
  std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  std::string want = upperAscii(p.filename().string());
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (upperAscii(e.path().filename().string()) == want) return e.path().string();
  return path;
}

class Compiler {
 public:
  Compiler(Engine& e, Engine::Impl& impl) : eng_(e), impl_(impl) {}

  std::vector<Value> params;
  std::vector<std::shared_ptr<RowSource>> temporary;  // opened from files for this statement

  // What the translation depended on, so that a prepared statement is reused
  // only while all of it still holds (StmtCache).
  struct VarDep {
    std::string name;
    bool exists = false;
    SType type;
  };
  std::vector<std::string> paramVars;  // per parameter: the variable it reads ("" = constant)
  std::vector<VarDep> varDeps;
  std::vector<std::pair<std::string, const expr::Function*>> fnDeps;
  std::vector<std::pair<std::string, std::shared_ptr<RowSource>>> srcDeps;  // engine sources by name
  bool cacheable = true;  // false once a source came from the resolver or a file

  std::string bind(const Value& v) {
    params.push_back(v);
    paramVars.emplace_back();
    return "?" + std::to_string(params.size());
  }

  bool varExists(const std::string& name) {
    bool e = vars().exists(name);
    varDeps.push_back({name, e, e ? staticOf(vars().get(name)) : SType{}});
    return e;
  }

  Compiled bindVar(const std::string& name) {
    const Value& v = vars().get(name);
    varDeps.push_back({name, true, staticOf(v)});
    params.push_back(v);
    paramVars.push_back(name);
    return {"?" + std::to_string(params.size()), staticOf(v), false};
  }

  // One source per name for the whole statement, so that a table named twice
  // (a self-join, a subquery) is read through one source.
  std::shared_ptr<RowSource> resolve(const TableRef& t) {
    std::string key = upperAscii(t.name);
    size_t bang = key.find('!');
    if (bang != std::string::npos) key = key.substr(bang + 1);  // the container's table
    auto seen = resolved_.find(key);
    if (seen != resolved_.end()) return seen->second;
    auto src = resolveNew(t, key);
    resolved_[key] = src;
    return src;
  }

  std::shared_ptr<RowSource> resolveNew(const TableRef& t, const std::string& key) {
    if (auto s = eng_.source(key)) {
      srcDeps.emplace_back(key, s);
      return s;
    }
    cacheable = false;
    if (eng_.resolver)
      if (auto s = eng_.resolver(key)) {
        temporary.push_back(s);
        return s;
      }
    std::string path = t.name;
    if (size_t bang = path.find('!'); bang != std::string::npos) path = path.substr(bang + 1);
    if (!path.empty() && path[0] != '/' && !eng_.folder().empty()) path = eng_.folder() + "/" + path;
    size_t slash = path.find_last_of('/');
    if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) path += ".dbf";
    path = existingIgnoringCase(path);
    if (eng_.fileGuard) eng_.fileGuard(path);
    dbf::Outcome out;
    auto table = dbf::Table::tryOpen(path, dbf::OpenMode::Shared, out);
    if (!table) {
      if (out.error == err::FileNotFound) throw Error::of(err::FileNotFound, t.name);
      throw Error(out.error, out.text);
    }
    auto src = std::make_shared<DbfRowSource>(std::move(table));
    temporary.push_back(src);
    return src;
  }

  // ---- expressions ----
  Compiled expr(const Node& n, Scope& sc) {
    switch (n.kind) {
      case NodeKind::Literal: return literal(n);
      case NodeKind::Column: return column(n, sc);
      case NodeKind::Param: return bindVar(n.name);
      case NodeKind::Star: syntax();
      case NodeKind::Unary: {
        Compiled a = expr(*n.args[0], sc);
        if (n.op == "NOT") return {"(NOT " + a.sql + ")", {'L', 1, 0}, a.aggregate};
        if (numericT(a.type.t)) return {"(-" + a.sql + ")", a.type, a.aggregate};
        return {"xb_op(99," + a.sql + ")", a.type, a.aggregate};
      }
      case NodeKind::Binary: return binary(n, sc);
      case NodeKind::Call: return call(n, sc);
      case NodeKind::Subquery: {
        std::vector<OutCol> outs;
        std::string sql = select(*n.sub, &sc, outs, nullptr, false);
        return {"(" + sql + ")", outs.empty() ? SType{} : outs[0].type, false};
      }
      case NodeKind::InList: {
        Compiled x = expr(*n.args[0], sc);
        bool agg = x.aggregate;
        std::vector<Compiled> items;
        bool native = true;
        // A long list of constants is written into the statement, since
        // SQLite binds only so many parameters.
        const bool longList = n.args.size() > kMaxBoundInItems + 1;
        for (size_t i = 1; i < n.args.size(); ++i) {
          std::string inlined;
          if (longList && inlineLiteral(*n.args[i], inlined)) items.push_back({inlined, staticOf(n.args[i]->value), false});
          else items.push_back(expr(*n.args[i], sc));
          agg = agg || items.back().aggregate;
          native = native && nativeComparable(x.type, items.back().type);
        }
        std::string sql;
        if (native) {
          sql = x.sql + " IN (";
          for (size_t i = 0; i < items.size(); ++i) sql += (i ? "," : "") + items[i].sql;
          sql += ")";
        } else {
          // Comparisons joined as a balanced tree of ORs, so that the depth
          // SQLite sees grows with the logarithm of the list's length.
          std::function<void(size_t, size_t)> join = [&](size_t lo, size_t hi) {
            if (hi - lo == 1) {
              sql += "xb_cmp(0," + x.sql + "," + items[lo].sql + ")";
              return;
            }
            size_t mid = lo + (hi - lo) / 2;
            sql += "(";
            join(lo, mid);
            sql += " OR ";
            join(mid, hi);
            sql += ")";
          };
          join(0, items.size());
        }
        sql = "(" + sql + ")";
        if (n.negated) sql = "(NOT " + sql + ")";
        return {sql, {'L', 1, 0}, agg};
      }
      case NodeKind::InSelect: {
        Compiled x = expr(*n.args[0], sc);
        std::vector<OutCol> outs;
        std::string sub = select(*n.sub, &sc, outs, nullptr, false);
        if (outs.size() != 1) throw Error(1815, "SQL: Subquery is invalid.");
        return {"(" + x.sql + (n.negated ? " NOT IN (" : " IN (") + sub + "))", {'L', 1, 0}, x.aggregate};
      }
      case NodeKind::Exists: {
        std::vector<OutCol> outs;
        std::string sub = select(*n.sub, &sc, outs, nullptr, false);
        return {std::string(n.negated ? "(NOT EXISTS (" : "(EXISTS (") + sub + "))", {'L', 1, 0}, false};
      }
      case NodeKind::Between: {
        Compiled x = comparand(*n.args[0], sc), lo = comparand(*n.args[1], sc), hi = comparand(*n.args[2], sc);
        std::string sql;
        if (nativeComparable(x.type, lo.type) && nativeComparable(x.type, hi.type))
          sql = "(" + x.sql + " BETWEEN " + lo.sql + " AND " + hi.sql + ")";
        else
          sql = "(xb_cmp(6," + x.sql + "," + lo.sql + ") AND xb_cmp(4," + x.sql + "," + hi.sql + "))";
        if (n.negated) sql = "(NOT " + sql + ")";
        return {sql, {'L', 1, 0}, x.aggregate || lo.aggregate || hi.aggregate};
      }
      case NodeKind::IsNull: {
        Compiled x = expr(*n.args[0], sc);
        return {"(" + x.sql + (n.negated ? " IS NOT NULL)" : " IS NULL)"), {'L', 1, 0}, x.aggregate};
      }
    }
    syntax();
  }

  static SType staticOf(const Value& v) {
    if (v.isNull() && v.kind() == Kind::Null) return {};
    switch (v.kind()) {
      case Kind::Character: return {'C', len(v.str()), 0};
      case Kind::Memo: return {'M', 4, 0};
      case Kind::Numeric: return {'N', v.width() > 0 ? v.width() : 10, v.decimals() > 0 ? v.decimals() : 0};
      case Kind::Integer: return {'I', 11, 0};
      case Kind::Currency: return {'Y', 20, 4};
      case Kind::Date: return {'D', 8, 0};
      case Kind::DateTime: return {'T', 8, 0};
      case Kind::Logical: return {'L', 1, 0};
      default: return {};
    }
  }

  Compiled literal(const Node& n) { return {bind(n.value), staticOf(n.value), false}; }

  // A numeric constant in a comparison is written into the statement as
  // SQLite would have it bound (a REAL), so the planner sees its value: a
  // tag counts the range exactly when the plan is made, and SQLite need not
  // read the rows the tag found again to check them.
  Compiled comparand(const Node& n, Scope& sc) {
    std::string text;
    if (n.kind == NodeKind::Literal && !n.value.isNull() && n.value.kind() == Kind::Numeric && inlineLiteral(n, text))
      return {text, staticOf(n.value), false};
    return expr(n, sc);
  }

  // The SQL text of a number or a text constant, as SQLite would have it
  // bound: a number as a REAL, text quoted with its quotes doubled. False
  // for anything else (which is bound as usual).
  static bool inlineLiteral(const Node& n, std::string& out) {
    if (n.kind != NodeKind::Literal || n.value.isNull()) return false;
    const Value& v = n.value;
    if (v.kind() == Kind::Character) {
      out = "'";
      for (char ch : v.str()) {
        if (ch == '\0') return false;
        out += ch;
        if (ch == '\'') out += '\'';
      }
      out += "'";
      return true;
    }
    if (v.kind() != Kind::Numeric || !std::isfinite(v.toDouble())) return false;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v.toDouble());
    out = buf;
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return true;
  }

  // A column name: a field of a table in FROM (this query, then outer ones),
  // a result column (HAVING, ORDER BY), else a variable of the program.
  Compiled column(const Node& n, Scope& sc) {
    for (Scope* s = &sc; s; s = s->outer) {
      if (!n.qualifier.empty()) {
        for (const TableCtx& t : s->tables) {
          if (t.alias != n.qualifier) continue;
          for (size_t k = 0; k < t.cols.size(); ++k)
            if (t.cols[k].name == n.name)
              return {quote(t.alias) + "." + quote(t.cols[k].name), typeOfColumn(t.cols[k]), false, t.src, int(k)};
          if (n.data) syntax();
          throw Error(kColumnNotFound, "SQL: Column '" + n.name + "' is not found.");
        }
        continue;
      }
      const TableCtx* found = nullptr;
      const Column* col = nullptr;
      int colIndex = -1;
      for (const TableCtx& t : s->tables)
        for (size_t k = 0; k < t.cols.size(); ++k)
          if (t.cols[k].name == n.name) {
            if (found) throw Error(kAmbiguous, "SQL: Ambiguous column name '" + n.name + "'.");
            found = &t;
            col = &t.cols[k];
            colIndex = int(k);
          }
      if (found) return {quote(found->alias) + "." + quote(col->name), typeOfColumn(*col), false, found->src, colIndex};
      if (s == &sc && s->outputs)
        for (const std::string& o : *s->outputs)
          if (o == n.name) return {quote(o), {}, false};
    }
    if (n.data) syntax();  // text from data names columns only
    if (!n.qualifier.empty()) {
      if (n.qualifier == "M") return bindVar(n.name);
      throw Error::of(err::AliasNotFound, n.qualifier);
    }
    if (varExists(n.name)) return bindVar(n.name);
    throw Error(kColumnNotFound, "SQL: Column '" + n.name + "' is not found.");
  }

  Compiled binary(const Node& n, Scope& sc) {
    const std::string& op = n.op;
    static const char* const comparisons[] = {"=", "<>", "==", "<", "<=", ">", ">="};
    bool comparison = std::find(std::begin(comparisons), std::end(comparisons), op) != std::end(comparisons);
    Compiled a = comparison ? comparand(*n.args[0], sc) : expr(*n.args[0], sc);
    Compiled b = comparison ? comparand(*n.args[1], sc) : expr(*n.args[1], sc);
    bool agg = a.aggregate || b.aggregate;
    SType L{'L', 1, 0};
    if (op == "AND" || op == "OR") return {"(" + a.sql + " " + op + " " + b.sql + ")", L, agg};
    static const std::pair<const char*, int> cmps[] = {{"=", 0}, {"<>", 1}, {"==", 2}, {"<", 3},
                                                       {"<=", 4}, {">", 5}, {">=", 6}, {"$", 7}};
    for (const auto& [o, code] : cmps) {
      if (op != o) continue;
      if (code != 7 && nativeComparable(a.type, b.type)) {
        std::string sop = code == 2 ? "=" : op;
        return {"(" + a.sql + " " + sop + " " + b.sql + ")", L, agg};
      }
      if ((code == 0 || code == 2) && a.type.t == 'C' && b.type.t == 'C') return textEquality(a, b, code == 2, agg);
      return {"xb_cmp(" + std::to_string(code) + "," + a.sql + "," + b.sql + ")", L, agg};
    }
    if (op == "LIKE") return {"xb_like(" + a.sql + "," + b.sql + ")", L, agg};
    bool nn = numericT(a.type.t) && numericT(b.type.t);
    auto clampW = [](int w) { return std::min(w, 20); };
    if (op == "+") {
      if (nn) return {"(" + a.sql + " + " + b.sql + ")", {'N', clampW(std::max(a.type.w, b.type.w) + 1), std::max(a.type.d, b.type.d)}, agg};
      if (a.type.t == 'C' && b.type.t == 'C') return {"(" + a.sql + " || " + b.sql + ")", {'C', a.type.w + b.type.w, 0}, agg};
      SType t = (a.type.t == 'D' || a.type.t == 'T') ? a.type : (b.type.t == 'D' || b.type.t == 'T') ? b.type : SType{};
      return {"xb_op(0," + a.sql + "," + b.sql + ")", t, agg};
    }
    if (op == "-") {
      if (nn) return {"(" + a.sql + " - " + b.sql + ")", {'N', clampW(std::max(a.type.w, b.type.w) + 1), std::max(a.type.d, b.type.d)}, agg};
      SType t{};
      if ((a.type.t == 'D' && b.type.t == 'D') || (a.type.t == 'T' && b.type.t == 'T')) t = {'N', 10, 0};
      else if (a.type.t == 'D' || a.type.t == 'T') t = a.type;
      else if (a.type.t == 'C' && b.type.t == 'C') t = {'C', a.type.w + b.type.w, 0};
      return {"xb_op(1," + a.sql + "," + b.sql + ")", t, agg};
    }
    if (op == "*") {
      if (nn) return {"(" + a.sql + " * " + b.sql + ")", {'N', clampW(a.type.w + b.type.w), std::min(a.type.d + b.type.d, 18)}, agg};
      return {"xb_op(2," + a.sql + "," + b.sql + ")", {'N', 20, a.type.d + b.type.d}, agg};
    }
    int code = op == "/" ? 3 : op == "%" ? 4 : op == "^" ? 5 : -1;
    if (code < 0) syntax();
    SType t{'N', 20, code == 4 ? std::max(a.type.d, b.type.d) : std::max(rt().set.decimals, a.type.d)};
    return {"xb_op(" + std::to_string(code) + "," + a.sql + "," + b.sql + ")", t, agg};
  }

  // Text `=` / `==` as two-argument functions a table can seek by: on the
  // left column's table, and (a join of two columns) on the right one's too
  // when its source has an index for it.
  static Compiled textEquality(const Compiled& a, const Compiled& b, bool exact, bool agg) {
    auto seekable = [](const Compiled& x) { return x.src && x.col >= 0 && x.src->canSeek(x.col); };
    std::string fwd = std::string(exact ? "xb_xeq(" : "xb_eq(") + a.sql + "," + b.sql + ")";
    std::string rev = std::string(exact ? "xb_xeq(" : "xb_eqr(") + b.sql + "," + a.sql + ")";
    bool useFwd = seekable(a) || !seekable(b), useRev = seekable(b);
    std::string sql = useFwd && useRev ? "(" + fwd + " AND " + rev + ")" : useRev ? rev : fwd;
    return {sql, {'L', 1, 0}, agg};
  }

  static SType functionType(const std::string& f, const std::vector<Compiled>& a, const Node& n) {
    auto litArg = [&](size_t i, int dflt) {
      int v;
      return i < n.args.size() && literalInt(*n.args[i], v) ? v : dflt;
    };
    auto w0 = a.empty() ? 0 : a[0].type.w;
    if (f == "UPPER" || f == "LOWER" || f == "ALLTRIM" || f == "LTRIM" || f == "RTRIM" || f == "TRIM" || f == "PROPER")
      return {'C', w0, 0};
    if (f == "PADR" || f == "PADL" || f == "PADC" || f == "LEFT" || f == "RIGHT") return {'C', litArg(1, 0), 0};
    if (f == "SUBSTR") return {'C', litArg(2, a.size() > 2 ? 0 : w0), 0};
    if (f == "SPACE") return {'C', litArg(0, 0), 0};
    if (f == "STR") return {'C', litArg(1, 10), 0};
    if (f == "DTOS") return {'C', 8, 0};
    if (f == "CHR") return {'C', 1, 0};
    if (f == "LEN" || f == "AT" || f == "RAT" || f == "OCCURS" || f == "DOW" || f == "RECCOUNT") return {'N', 10, 0};
    if (f == "YEAR") return {'N', 4, 0};
    if (f == "MONTH" || f == "DAY") return {'N', 2, 0};
    if (f == "VAL") return {'N', 20, rt().set.decimals};
    if (f == "ROUND") return {'N', std::max(a.empty() ? 10 : a[0].type.w, 10), std::max(0, litArg(1, 0))};
    if (f == "INT" || f == "CEILING" || f == "FLOOR") return {'N', std::max(w0, 10), 0};
    if (f == "ABS" && !a.empty()) return a[0].type;
    if (f == "DATE" || f == "CTOD" || f == "GOMONTH" || f == "TTOD") return {'D', 8, 0};
    if (f == "DATETIME" || f == "CTOT" || f == "DTOT") return {'T', 8, 0};
    if (f == "EMPTY" || f == "ISNULL" || f == "BETWEEN" || f == "INLIST" || f == "ISDIGIT" || f == "ISALPHA" ||
        f == "ISUPPER" || f == "ISLOWER" || f == "ISBLANK" || f == "LIKE")
      return {'L', 1, 0};
    if (f == "NVL" && a.size() == 2) return a[0].type.t != '?' ? a[0].type : a[1].type;
    return {};
  }

  Compiled call(const Node& n, Scope& sc) {
    const std::string& f = n.name;
    if (isAggregateName(f) && (n.star || n.args.size() == 1)) {
      if (n.star && f != "COUNT" && f != "CNT") syntax();
      if (n.star) return {"count(*)", {'N', 10, 0}, true};
      Compiled a = expr(*n.args[0], sc);
      std::string d = n.distinct ? "DISTINCT " : "";
      if (f == "COUNT" || f == "CNT") return {"count(" + d + a.sql + ")", {'N', 10, 0}, true};
      if (f == "SUM") {
        SType t = a.type.t == 'Y' ? SType{'Y', 20, 4} : SType{'N', 20, a.type.d};
        return {"sum(" + d + a.sql + ")", t, true};
      }
      if (f == "AVG") return {"avg(" + d + a.sql + ")", {'N', 20, std::max(a.type.d, rt().set.decimals)}, true};
      return {(f == "MIN" ? "min(" : "max(") + d + a.sql + ")", a.type, true};
    }
    if (n.distinct || n.star) syntax();
    std::vector<Compiled> args;
    bool agg = false;
    for (const auto& a : n.args) {
      args.push_back(expr(*a, sc));
      agg = agg || args.back().aggregate;
    }
    if (f == "IIF") {
      if (args.size() != 3) throw Error::of(err::FunctionArgument);
      SType t = args[1].type.t != '?' ? args[1].type : args[2].type;
      if (t.t == 'C') t.w = std::max(args[1].type.w, args[2].type.w);
      return {"(CASE WHEN " + args[0].sql + " THEN " + args[1].sql + " ELSE " + args[2].sql + " END)", t, agg};
    }
    if (f == "RECNO" || f == "DELETED") {
      const TableCtx* t = nullptr;
      if (n.args.empty()) {
        if (!sc.tables.empty()) t = &sc.tables[0];
      } else if (n.args[0]->kind == NodeKind::Literal && n.args[0]->value.isText()) {
        std::string al = upperAscii(rtrim(n.args[0]->value.str()));
        for (const TableCtx& x : sc.tables)
          if (x.alias == al) t = &x;
        if (!t) throw Error::of(err::AliasNotFound, al);
      }
      if (!t || !t->vtable) throw Error::of(err::FunctionArgument);
      if (f == "RECNO") return {quote(t->alias) + ".rowid", {'N', 10, 0}, false};
      return {"(" + quote(t->alias) + ".\"__DELETED\" <> 0)", {'L', 1, 0}, false};
    }
    const expr::Function* fn = expr::FunctionRegistry::current().find(f);
    fnDeps.emplace_back(f, fn);
    if (!fn || (n.data && !fn->safe)) {
      // Text from data may call registered safe functions only.
      if (n.data) syntax();
      if (!fn) throw Error::of(err::FileNotFound, f + ".prg");
    }
    if (!fn->safe) throw Error::of(expr::err::NotAllowed);
    int count = int(args.size());
    if (count < fn->minArgs || (fn->maxArgs >= 0 && count > fn->maxArgs)) throw Error::of(err::FunctionArgument);
    impl_.ensureFunction(fn);
    std::string sql = "xbf_" + fn->name + "(";
    for (size_t i = 0; i < args.size(); ++i) sql += (i ? "," : "") + args[i].sql;
    sql += ")";
    return {sql, functionType(fn->name, args, n), agg};
  }

  // ---- SELECT ----
  std::string fromItem(const TableRef& ref, Scope& sc, bool& vtable, std::vector<Column>& cols, RowSource** srcOut = nullptr) {
    if (ref.sub) {
      Scope inner;
      std::vector<OutCol> outs;
      std::string sql = select(*ref.sub, nullptr, outs, nullptr, false);
      for (const OutCol& o : outs) cols.push_back(columnOf(o.name, o.type));
      vtable = false;
      (void)sc;
      return "(" + sql + ") AS " + quote(ref.alias);
    }
    auto src = resolve(ref);
    cols = src->columns();
    vtable = true;
    if (srcOut) *srcOut = src.get();
    return "temp." + quote(impl_.vtableFor(src)) + " AS " + quote(ref.alias);
  }

  std::string fromList(const std::vector<Join>& joins, Scope& sc) {
    std::string from;
    for (size_t i = 0; i < joins.size(); ++i) {
      const Join& j = joins[i];
      std::string item;
      if (j.table.group) {
        item = "(" + fromList(*j.table.group, sc) + ")";
      } else {
        for (const TableCtx& t : sc.tables)
          if (t.alias == j.table.alias) throw Error(1802, "SQL: Alias '" + j.table.alias + "' is used twice.");
        TableCtx t;
        t.alias = j.table.alias;
        item = fromItem(j.table, sc, t.vtable, t.cols, &t.src);
        sc.tables.push_back(std::move(t));
      }
      if (i == 0) {
        from = item;
        continue;
      }
      switch (j.type) {
        case JoinType::Comma: from += ", " + item; continue;
        case JoinType::Inner: from += " JOIN " + item; break;
        case JoinType::Left: from += " LEFT JOIN " + item; break;
        case JoinType::Right: from += " RIGHT JOIN " + item; break;
        case JoinType::Full: from += " FULL JOIN " + item; break;
      }
      from += " ON " + expr(*j.on, sc).sql;
    }
    return from;
  }

  // Compiles `s`; `outs` receives its result columns; `orderKeys` (top level)
  // the result positions its ORDER BY sorts on, hidden ones included.
  std::string select(const Select& s, Scope* outer, std::vector<OutCol>& outs, std::vector<int>* orderKeys, bool top) {
    Scope sc;
    sc.outer = outer;
    std::string from = fromList(s.from, sc);

    // The result list, * expanded.
    bool anyAggregate = false;
    int position = 0;
    for (const SelectItem& it : s.items) {
      const Node& e = *it.expr;
      if (e.kind == NodeKind::Star) {
        bool any = false;
        for (size_t ti = 0; ti < sc.tables.size(); ++ti) {
          const TableCtx& t = sc.tables[ti];
          if (!e.qualifier.empty() && t.alias != e.qualifier) continue;
          any = true;
          for (const Column& c : t.cols) {
            OutCol o;
            o.name = c.name;
            o.type = typeOfColumn(c);
            o.sql = quote(t.alias) + "." + quote(c.name);
            o.table = int(ti);
            o.field = c.name;
            outs.push_back(std::move(o));
            ++position;
          }
        }
        if (!any) throw Error::of(err::AliasNotFound, e.qualifier);
        continue;
      }
      ++position;
      Compiled c = expr(e, sc);
      OutCol o;
      o.sql = c.sql;
      o.type = c.type;
      o.aggregate = c.aggregate;
      anyAggregate = anyAggregate || c.aggregate;
      if (!it.alias.empty()) {
        o.name = it.alias;
      } else if (e.kind == NodeKind::Column) {
        o.name = e.name;
      } else if (e.kind == NodeKind::Call && isAggregateName(e.name) && (e.star || e.args.size() == 1)) {
        std::string pre = e.name == "COUNT" || e.name == "CNT" ? "CNT" : e.name;
        if (e.star) o.name = "CNT";
        else if (e.args[0]->kind == NodeKind::Column) o.name = pre + "_" + e.args[0]->name;
        else o.name = pre + "_EXP_" + std::to_string(position);
      } else {
        o.name = "EXP_" + std::to_string(position);
      }
      if (e.kind == NodeKind::Column && it.alias.empty()) {
        for (size_t ti = 0; ti < sc.tables.size(); ++ti)
          if (o.sql.rfind(quote(sc.tables[ti].alias) + ".", 0) == 0) o.table = int(ti);
        o.field = e.name;
      }
      outs.push_back(std::move(o));
    }
    // A name taken from two tables becomes name_A, name_B (the table's letter).
    for (size_t i = 0; i < outs.size(); ++i) {
      bool dup = false;
      for (size_t k = 0; k < outs.size(); ++k)
        if (k != i && outs[k].name == outs[i].name && outs[k].table >= 0 && outs[i].table >= 0) dup = true;
      if (!dup) continue;
      std::string base = outs[i].name;
      for (size_t k = i; k < outs.size(); ++k)
        if (outs[k].name == base && outs[k].table >= 0) outs[k].name = base + "_" + char('A' + outs[k].table % 26);
    }
    size_t visible = outs.size();
    std::vector<std::string> names;
    for (const OutCol& o : outs) names.push_back(o.name);

    std::string where;
    if (s.where) {
      Compiled w = expr(*s.where, sc);
      if (w.aggregate) throw Error(1828, "SQL: Illegal GROUP BY in subquery.");
      where = " WHERE " + w.sql;
    }

    // Grouping: positions and result names stand for their expressions.
    std::vector<std::string> groups;
    for (const auto& g : s.groupBy) {
      int pos;
      if (literalInt(*g, pos)) {
        if (pos < 1 || size_t(pos) > visible) throw Error(1807, "SQL: GROUP BY clause is invalid.");
        groups.push_back(outs[size_t(pos - 1)].sql);
        continue;
      }
      bool done = false;
      if (g->kind == NodeKind::Column && g->qualifier.empty()) {
        bool isField = false;
        for (const TableCtx& t : sc.tables)
          for (const Column& c : t.cols)
            if (c.name == g->name) isField = true;
        if (!isField)
          for (size_t k = 0; k < visible; ++k)
            if (outs[k].name == g->name) {
              groups.push_back(outs[k].sql);
              done = true;
              break;
            }
      }
      if (!done) groups.push_back(expr(*g, sc).sql);
    }
    bool grouped = !groups.empty() || anyAggregate;

    // ORDER BY: every key becomes a result position; an expression that is
    // not a result column is carried as a hidden column.
    std::vector<std::pair<int, bool>> order;
    {
      for (const OrderItem& oi : s.orderBy) {
        const Node& e = *oi.expr;
        int pos;
        if (literalInt(e, pos)) {
          if (pos < 1 || size_t(pos) > visible) throw Error(1808, "SQL: ORDER BY clause is invalid.");
          order.emplace_back(pos, oi.desc);
          continue;
        }
        int found = -1;
        if (e.kind == NodeKind::Column) {
          for (size_t k = 0; k < visible && found < 0; ++k)
            if (e.qualifier.empty() && outs[k].name == e.name) found = int(k);
          if (found < 0) {
            Compiled c = expr(e, sc);
            for (size_t k = 0; k < visible && found < 0; ++k)
              if (outs[k].sql == c.sql) found = int(k);
          }
        }
        if (found < 0) {
          if (!top || !s.unions.empty() || s.distinct) throw Error(1808, "SQL: ORDER BY clause is invalid.");
          Scope withNames = sc;
          withNames.outputs = &names;
          Compiled c = expr(e, withNames);
          OutCol o;
          o.name = "__O" + std::to_string(outs.size());
          o.sql = c.sql;
          o.type = c.type;
          o.aggregate = c.aggregate;
          outs.push_back(std::move(o));
          found = int(outs.size() - 1);
        }
        order.emplace_back(found + 1, oi.desc);
      }
    }

    // The old grouping rule for columns neither grouped nor aggregated.
    std::string rowKeys;
    for (const TableCtx& t : sc.tables)
      if (t.vtable) rowKeys += "," + quote(t.alias) + ".rowid";
    std::string sql = "SELECT ";
    if (s.distinct) sql += "DISTINCT ";
    for (size_t i = 0; i < outs.size(); ++i) {
      std::string e = outs[i].sql;
      if (grouped && !outs[i].aggregate && std::find(groups.begin(), groups.end(), e) == groups.end())
        e = "xb_last(" + e + rowKeys + ")";
      if (outs[i].type.t == 'C' || outs[i].type.t == 'M') e = "(" + e + ") COLLATE XB";
      sql += (i ? ", " : "") + e + " AS " + quote(outs[i].name);
    }
    if (!from.empty()) sql += " FROM " + from;
    sql += where;
    if (!groups.empty()) {
      sql += " GROUP BY ";
      for (size_t i = 0; i < groups.size(); ++i) sql += (i ? ", " : "") + groups[i];
    }
    if (s.having) {
      Scope withNames = sc;
      withNames.outputs = &names;
      sql += " HAVING " + expr(*s.having, withNames).sql;
    }
    for (const auto& [all, u] : s.unions) {
      std::vector<OutCol> uo;
      std::string us = select(*u, outer, uo, nullptr, false);
      if (uo.size() != visible) throw Error(1809, "SQL: UNION clause is invalid.");
      for (size_t k = 0; k < visible; ++k) {
        if (outs[k].type.t == '?') outs[k].type = uo[k].type;
        else if (outs[k].type.t == uo[k].type.t) outs[k].type.w = std::max(outs[k].type.w, uo[k].type.w);
      }
      sql += (all ? " UNION ALL " : " UNION ") + us;
    }
    if (!order.empty()) {
      sql += " ORDER BY ";
      for (size_t i = 0; i < order.size(); ++i)
        sql += (i ? ", " : "") + std::to_string(order[i].first) + (order[i].second ? " DESC" : "");
    }
    if (orderKeys)
      for (const auto& o : order) orderKeys->push_back(o.first - 1);
    if (!top && s.top >= 0) {
      if (s.topPercent) throw Error(1808, "SQL: TOP PERCENT is invalid in a subquery.");
      sql += " LIMIT " + std::to_string(int64_t(s.top));
    }
    return sql;
  }

 private:
  Engine& eng_;
  Engine::Impl& impl_;
  std::map<std::string, std::shared_ptr<RowSource>> resolved_;
};

}  // namespace xb::sql

// ---- running statements ----
namespace xb::sql {
namespace {

// A value as a column of type `c` holds it (writes and results).
Value coerce(const Value& v, const Column& c) {
  if (v.isNull()) {
    switch (c.type) {
      case 'C': case 'V': return Value::null(Kind::Character);
      case 'N': case 'F': case 'B': return Value::null(Kind::Numeric);
      case 'I': return Value::null(Kind::Integer);
      case 'Y': return Value::null(Kind::Currency);
      case 'D': return Value::null(Kind::Date);
      case 'T': return Value::null(Kind::DateTime);
      case 'L': return Value::null(Kind::Logical);
      case 'M': return Value::null(Kind::Memo);
      default: return v;
    }
  }
  switch (c.type) {
    case 'L': return v.isNumeric() ? Value::logical(v.toDouble() != 0) : v;
    case 'I': return v.isNumeric() ? Value::integer(std::llround(v.toDouble())) : v;
    case 'Y': return v.isNumeric() ? Value::currency(std::llround(v.toDouble() * 10000.0)) : v;
    case 'N': case 'F': case 'B':
      if (v.isNumeric()) return Value::number(v.toDouble(), c.width, c.decimals);
      return v;
    case 'C': case 'V':
      if (v.isText() && c.width > 0) return Value::character(padr(v.str(), c.width));
      return v;
    case 'M': return v.isText() ? Value::memo(v.str()) : v;
    case 'D': return v.kind() == Kind::DateTime ? Value::date(datetimeDay(v.dtMs())) : v;
    default: return v;
  }
}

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

Engine::Engine() : impl_(std::make_unique<Impl>(*this)) {}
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

}  // namespace


// Prepared SELECTs kept by their text, so that running the same text again
// skips parsing, translating and preparing. An entry is reused only while
// everything its translation read still holds: the same source object under
// each name with the same columns and the same seekable columns (a tag added
// or dropped), its virtual table, the type of each variable it read (and
// whether a name was a variable at all), the functions it called and SET
// DECIMALS. Rows are always read afresh; the values of variables are bound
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
    int decimals = 0;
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

void destroyCache(StmtCache* c) { delete c; }
void clearCache(StmtCache* c) {
  if (c) c->clear();
}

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
        Stmt q(*impl_, hit->stmt, hit->params);
        while (q.step()) raw.push_back(q.row());
        ownOuts = hit->outs;  // the entry may go while the rows are written out
        ownKeys = hit->keys;
        outsP = &ownOuts;
        keysP = &ownKeys;
      } else {
        std::string sql = comp.select(s, nullptr, ownOuts, &ownKeys, true);
        lastSql_ = sql;
        Stmt q(*impl_, sql, comp.params);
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
          e.decimals = rt().set.decimals;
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
          std::string path = s.into.name;
          if (!path.empty() && path[0] != '/' && !folder_.empty()) path = folder_ + "/" + path;
          size_t slash = path.find_last_of('/');
          if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) path += ".dbf";
          if (fileGuard) fileGuard(path);
          writeTable(res, path);
          break;
        }
        case IntoKind::Array: writeArray(res, s.into.name); break;
        case IntoKind::File: {
          std::string path = s.into.name;
          if (!path.empty() && path[0] != '/' && !folder_.empty()) path = folder_ + "/" + path;
          size_t slash = path.find_last_of('/');
          if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) path += ".txt";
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

// ---- destinations ----

void writeTable(const Result& result, const std::string& path) {
  dbf::TableDef def;
  std::set<std::string> used;
  for (const Column& c : result.columns) {
    std::string name = upperAscii(c.name).substr(0, 10);
    for (int n = 1; used.count(name); ++n) {
      std::string suffix = std::to_string(n);
      name = name.substr(0, 10 - suffix.size()) + suffix;
    }
    used.insert(name);
    char type = c.type;
    int width = c.width, decimals = c.decimals;
    switch (type) {
      case 'C': width = std::clamp(width, 1, 254); break;
      case 'N': width = std::clamp(width, 1, 20); decimals = std::clamp(decimals, 0, std::max(0, width - 2)); break;
      case 'D': case 'T': width = 8; break;
      case 'L': width = 1; break;
      case 'I': width = 4; break;
      case 'Y': width = 8; break;
      case 'M': case 'W': width = 4; break;
      default: type = 'C'; width = std::max(width, 1);
    }
    def.fields.push_back(dbf::field(name, type, width, decimals, c.nullable));
  }
  // Written under a temporary name and moved into place when complete, so a
  // failed write never leaves a half-written table under the name.
  std::string tmpBase = path.substr(0, path.size() - 4) + "_tmp" + std::to_string(::getpid());
  std::string tmp = tmpBase + ".dbf";
  std::string memoTmp, memoFinal;
  try {
    auto t = dbf::Table::create(tmp, def, true);
    for (const auto& row : result.rows) {
      dbf::Record r = t->blank();
      for (size_t k = 0; k < row.size(); ++k) r.set(int(k), coerce(row[k], result.columns[k]));
      t->append(r);
    }
    memoTmp = t->memoPath();
    t->close();
  } catch (...) {
    std::remove(tmp.c_str());
    std::remove((tmpBase + ".fpt").c_str());
    throw;
  }
  if (!memoTmp.empty()) {
    memoFinal = path.substr(0, path.size() - 4) + memoTmp.substr(memoTmp.size() - 4);
    if (std::rename(memoTmp.c_str(), memoFinal.c_str()) != 0) throw Error::of(err::FileAccessDenied);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) throw Error::of(err::FileAccessDenied);
}

namespace {

std::string listed(const Value& v, const Column& c) {
  if (v.isNull()) return padl(".NULL.", std::max(c.width, 6));
  switch (v.kind()) {
    case Kind::Character: case Kind::Memo: return padr(v.str(), std::max(c.width, len(c.name)));
    case Kind::Numeric: case Kind::Integer: case Kind::Currency:
      return padl(str(v.toDouble(), std::max(c.width, 1), c.type == 'Y' ? 4 : c.decimals), std::max(c.width, len(c.name)));
    case Kind::Date: return padr(dtoc(v.julian()), std::max(8, len(c.name)));
    case Kind::DateTime: return padr(ttoc(v.dtMs()), len(c.name));
    case Kind::Logical: return padr(v.asBool() ? ".T." : ".F.", std::max(3, len(c.name)));
    default: return padr("", len(c.name));
  }
}

}  // namespace

void writeListing(const Result& result, const std::string& path, bool additive) {
  std::string text;
  std::vector<size_t> widths;
  for (size_t k = 0; k < result.columns.size(); ++k) {
    const Column& c = result.columns[k];
    int w = c.type == 'C' || c.type == 'N' ? c.width : c.type == 'D' ? 8 : c.type == 'L' ? 3 : 0;
    text += (k ? " " : "") + padr(c.name, std::max(w, len(c.name)));
  }
  text = rtrim(text) + "\r\n";
  for (const auto& row : result.rows) {
    std::string line;
    for (size_t k = 0; k < row.size(); ++k) line += (k ? " " : "") + listed(row[k], result.columns[k]);
    text += rtrim(line) + "\r\n";
  }
  std::string bytes = fromUtf8(text, 1250);
  if (additive) {
    FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) throw Error::of(err::FileAccessDenied);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) throw Error::of(err::FileAccessDenied);
    return;
  }
  // Written beside and moved into place, so a failed write keeps the old file.
  std::string tmp = path + ".tmp" + std::to_string(::getpid());
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) throw Error::of(err::FileAccessDenied);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw Error::of(err::FileAccessDenied);
  }
}

void writeArray(const Result& result, std::string_view name) {
  if (result.rows.empty()) return;
  VarStore& v = vars();
  size_t cols = result.columns.size();
  v.dimension(name, result.rows.size(), cols);
  for (size_t r = 0; r < result.rows.size(); ++r)
    for (size_t c = 0; c < cols; ++c) v.element(name, r + 1, c + 1) = result.rows[r][c];
}

}  // namespace xb::sql

// The engine's SQL functions: the dialect's comparisons and operators on
// values SQLite does not compare natively, LIKE, the old grouping rule
// (xb_last), the registered xBase functions (xbf_NAME) and the collation XB.
#include <algorithm>
#include <cstring>

#include "xbase/expr/functions.h"
#include "xbase/expr/operators.h"
#include "xbase/expr/variable_scope.h"
#include "xbase/sql/engine_impl.h"
#include "xbase/text/collation.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"

namespace xb::sql {
namespace {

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
  // Two texts, the usual case, are compared where SQLite holds them.
  if (sqlite3_value_type(argv[0]) == SQLITE_TEXT && sqlite3_value_type(argv[1]) == SQLITE_TEXT) {
    auto view = [](sqlite3_value* v) {
      const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
      return std::string_view(p, size_t(sqlite3_value_bytes(v)));
    };
    std::string_view x = view(argv[0]), y = view(argv[1]);
    bool r = kind == 2   ? x == y
             : kind == 1 ? compareText(y, x, !rt().set.ansi, true) == 0
                         : compareText(x, y, !rt().set.ansi, true) == 0;
    return sqlite3_result_int(c, r ? 1 : 0);
  }
  try {
    Value a = fromSqlite(argv[0]), b = fromSqlite(argv[1]);
    if (a.isNull() || b.isNull()) return sqlite3_result_null(c);
    bool r = kind == 2 ? exactlyEquals(a, b) : kind == 1 ? sqlEquals(b, a).asBool() : sqlEquals(a, b).asBool();
    sqlite3_result_int(c, r ? 1 : 0);
  } catch (const Error& e) {
    implOf(c)->fail(c, e);
  }
}
}  // namespace

void fnEq(sqlite3_context* c, int, sqlite3_value** argv) { textEquals(c, argv, 0); }
void fnEqr(sqlite3_context* c, int, sqlite3_value** argv) { textEquals(c, argv, 1); }
void fnXeq(sqlite3_context* c, int, sqlite3_value** argv) { textEquals(c, argv, 2); }

namespace {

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
// Sorting and grouping compare mostly texts that are equal or differ at a
// plain ASCII letter: those are decided on their bytes here; weights are made
// only where the bytes differ under a weighted sequence.
int collateXb(void*, int na, const void* a, int nb, const void* b) {
  std::string_view x(static_cast<const char*>(a), size_t(na)), y(static_cast<const char*>(b), size_t(nb));
  size_t n = std::min(x.size(), y.size()), k = 0;
  while (k + 8 <= n && std::memcmp(x.data() + k, y.data() + k, 8) == 0) k += 8;
  while (k < n && x[k] == y[k]) ++k;
  if (k == n) {
    // One is the other's leading part: equal when the rest is blanks.
    std::string_view rest = x.size() > n ? x.substr(n) : y.substr(n);
    if (rest.find_first_not_of(' ') == std::string_view::npos) return 0;
  }
  const std::string& coll = rt().set.collate;
  const bool machine = coll == "MACHINE";
  auto plain = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  if (machine && k < n && plain(x[k]) && plain(y[k]) && (k == 0 || plain(x[k - 1])))
    return static_cast<unsigned char>(x[k]) < static_cast<unsigned char>(y[k]) ? -1 : 1;
  return machine ? compareText(x, y, false, true) : collateCompare(x, y, false, coll);
}

}  // namespace

void registerFunctions(sqlite3* db, Engine::Impl* impl) {
  int flags = SQLITE_UTF8;
  sqlite3_create_function_v2(db, "xb_cmp", 3, flags, impl, fnCompare, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "xb_eq", 2, flags, impl, fnEq, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "xb_eqr", 2, flags, impl, fnEqr, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "xb_xeq", 2, flags, impl, fnXeq, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "xb_op", -1, flags, impl, fnArith, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "xb_like", 2, flags | SQLITE_DETERMINISTIC, impl, fnLike, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "xb_last", -1, flags, impl, nullptr, lastStep, lastFinal, nullptr);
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

}  // namespace xb::sql

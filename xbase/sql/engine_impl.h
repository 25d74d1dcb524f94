// What the pieces of the SQL engine share inside the module: the engine's
// SQLite state (Engine::Impl), how values cross into and out of SQLite, the
// static types the compiler derives, and the entry points of the virtual-table
// module and of the SQL functions. Not a public header.
#pragma once

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/sql/engine.h"
#include "xbase/value/error.h"

namespace xb::expr {
class VariableScope;
struct Function;
}  // namespace xb::expr

namespace xb::sql {

constexpr int kColumnNotFound = 1806;
constexpr int kAmbiguous = 1802;

[[noreturn]] inline void syntax() { throw Error::of(err::SyntaxError); }

std::string upperAscii(std::string_view s);
// A name as an SQLite identifier, quotes doubled.
std::string quote(std::string_view name);

// ---- values in SQLite ----
// Text is TEXT, numbers REAL or INTEGER, logicals INTEGER 0/1. Dates,
// datetimes and binary data are BLOBs with a tag byte, so that they keep their
// type through SQLite and dates order correctly byte by byte.
constexpr char kDateTag = 'D', kDateTimeTag = 'T', kBinaryTag = 'B';

std::string encodeBig(char tag, uint64_t v, int bytes);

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

struct BindOut {
  sqlite3_stmt* s;
  int i;
  void null() { sqlite3_bind_null(s, i); }
  void text(const std::string& t) { sqlite3_bind_text(s, i, t.data(), int(t.size()), SQLITE_TRANSIENT); }
  void real(double d) { sqlite3_bind_double(s, i, d); }
  void integer(int64_t v) { sqlite3_bind_int64(s, i, v); }
  void blob(const std::string& b) { sqlite3_bind_blob(s, i, b.data(), int(b.size()), SQLITE_TRANSIENT); }
};

Value fromSqlite(sqlite3_value* v);
// A BLOB as fromSqlite reads it (a tagged date, datetime or binary value).
Value blobValue(std::string_view bytes);
void setResult(sqlite3_context* c, const Value& v);

// What a source's column gives a statement for its current row: a number
// (an integer where the column has no decimals and the number is whole, as
// SQLite sorts and groups those faster), text (`terminated`: with a zero
// byte after it and none inside; `plain`: a bare view), else the value as
// it crosses into SQLite. The virtual table and the typed plans read alike.
template <class Out>
void readColumn(const RowSource& src, int col, Out& out) {
  double d;
  std::string_view text;
  if (src.number(col, d)) {
    if (src.columns()[size_t(col)].decimals == 0 && std::fabs(d) < 9.0e15 && d == std::trunc(d)) out.integer(int64_t(d));
    else out.real(d);
  } else if (src.terminatedText(col, text)) {
    out.terminated(text);
  } else if (src.plainText(col, text)) {
    out.plain(text);
  } else {
    toSqlite(src.value(col), out);
  }
}

// ---- static types of expressions ----
struct SType {
  char t = '?';  // C N I Y D T L M B(binary) ? (unknown: from the data)
  int w = 0, d = 0;
};

SType typeOfColumn(const Column& c);
inline bool numericT(char t) { return t == 'N' || t == 'I' || t == 'Y'; }
inline bool nativeComparable(const SType& a, const SType& b) {
  return (numericT(a.t) && numericT(b.t)) || (a.t == b.t && (a.t == 'D' || a.t == 'T' || a.t == 'L'));
}
// The result column `name` of static type `t`.
Column columnOf(const std::string& name, const SType& t);
// A value as a column of type `c` holds it (writes and results).
Value coerce(const Value& v, const Column& c);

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

// A registered xBase function as an SQL function (xbf_NAME).
struct FnData {
  Engine::Impl* impl;
  const expr::Function* f;
};

// The virtual-table module "xbsource" over row sources (source_module.cpp).
sqlite3_module& sourceModule();

// The engine's own SQL functions and the collation XB (sql_functions.cpp).
void registerFunctions(sqlite3* db, Engine::Impl* impl);
// The dialect's text `=` and `==`: xb_eq(a, b) is a = b, xb_eqr(a, b) is
// b = a, xb_xeq(a, b) is a == b. The module hands them to SQLite as
// constraints its sources may seek by.
void fnEq(sqlite3_context* c, int, sqlite3_value** argv);
void fnEqr(sqlite3_context* c, int, sqlite3_value** argv);
void fnXeq(sqlite3_context* c, int, sqlite3_value** argv);

}  // namespace xb::sql

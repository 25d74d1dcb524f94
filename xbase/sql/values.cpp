// Values crossing into and out of SQLite, and into result and table columns.
#include <cmath>

#include "xbase/sql/engine_impl.h"
#include "xbase/text/strings.h"
#include "xbase/value/date.h"

namespace xb::sql {

namespace {

// Carries values over the border with SQLite in both directions, and fits them to result and table
// columns. Dates, datetimes and binary data have no SQLite type of their own, so they are read
// back from blobs whose first byte is a tag; encodeBig lays out a tag and big-endian number that
// decodeBig can read. Column types map to SQL types and back, and coerce gives a value the kind
// its column calls for.
uint64_t decodeBig(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

struct ResultOut {
  sqlite3_context* c;
  void null() { sqlite3_result_null(c); }
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the string may be gone
  // afterwards.
  void text(const std::string& s) { sqlite3_result_text(c, s.data(), int(s.size()), SQLITE_TRANSIENT); }
  void real(double d) { sqlite3_result_double(c, d); }
  void integer(int64_t i) { sqlite3_result_int64(c, i); }
  void blob(const std::string& b) { sqlite3_result_blob(c, b.data(), int(b.size()), SQLITE_TRANSIENT); }
};

}  // namespace

std::string upperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// An inner quote is doubled, so a"b becomes "a""b" and stays one identifier.
std::string quote(std::string_view name) {
  std::string r = "\"";
  for (char c : name) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

// Fills from the last byte back: v = 258 in 4 bytes gives the tag, then 0, 0, 1, 2. Bits above the
// given bytes are dropped.
std::string encodeBig(char tag, uint64_t v, int bytes) {
  std::string b(size_t(bytes + 1), '\0');
  b[0] = tag;
  for (int i = bytes; i >= 1; --i) {
    b[size_t(i)] = char(v & 0xFF);
    v >>= 8;
  }
  return b;
}

Value fromSqlite(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return Value::null();
    // Integers beyond 2^53 may be rounded, since the number is held as a double.
    case SQLITE_INTEGER: return Value::number(double(sqlite3_value_int64(v)));
    case SQLITE_FLOAT: return Value::number(sqlite3_value_double(v));
    case SQLITE_TEXT: {
      // The text is fetched before its length, because fetching may convert the encoding and
      // change the byte count.
      const char* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
      return Value::character(std::string(t, size_t(sqlite3_value_bytes(v))));
    }
    default:
      return blobValue(std::string_view(static_cast<const char*>(sqlite3_value_blob(v)), size_t(sqlite3_value_bytes(v))));
  }
}

Value blobValue(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  // Length is tested before the tag, so an empty blob is never read. The int32_t cast restores
  // negative day numbers.
  if (n == 5 && p[0] == kDateTag) return Value::date(int32_t(decodeBig(p + 1, 4)));
  if (n == 9 && p[0] == kDateTimeTag) return Value::datetime(int64_t(decodeBig(p + 1, 8)));
  if (n >= 2 && p[0] == kBinaryTag) return Value::binary(std::string(bytes.substr(2)), char(p[1]));
  return Value::binary(std::string(bytes));
}

void setResult(sqlite3_context* c, const Value& v) { toSqlite(v, ResultOut{c}); }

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

Column columnOf(const std::string& name, const SType& t) {
  Column c;
  c.name = name;
  // Column type 'B' is numeric in typeOfColumn, so a binary becomes 'W', which maps back to 'B'
  // there.
  c.type = t.t == '?' ? 'C' : (t.t == 'B' ? 'W' : t.t);
  c.width = t.w;
  c.decimals = t.d;
  return c;
}

Value coerce(const Value& v, const Column& c) {
  // A null stays null but takes the column's kind.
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
    // Currency counts ten-thousandths: 1.23456 becomes 12346.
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

}  // namespace xb::sql

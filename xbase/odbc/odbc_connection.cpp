/*
 * Drives a database through the ODBC driver manager and turns its answers into typed rows, row
 * counts and diagnostics. A connection runs SQL text directly or prepares it; on both paths each
 * parameter becomes a buffer owned by this code, the buffers are bound, the statement runs, and
 * one loop reads its results before any output parameter is copied back. Catalogue queries use the
 * same loop with lower-cased column names. Whether text travels as UTF-16 or as UTF-8 bytes is
 * settled once, when the connection opens, and every later call follows that flag. Errors must be
 * collected from a handle before it is freed or used again, so the failure paths gather
 * diagnostics first and release afterwards.
 */
#include "xbase/odbc/odbc_connection.h"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <mutex>

#include "xbase/odbc/sql_text.h"
#include "xbase/value/date.h"

// The casts between char16_t and SQLWCHAR below rest on this: with a 4-byte SQLWCHAR, each text
// buffer and length would be misread.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's SQLWCHAR must be UTF-16");

namespace xb::odbc {

namespace {

// Both helpers lend the string's own storage to a C call, so the string has to outlive that call
// and keep its size meanwhile.
SQLWCHAR* W(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }
SQLCHAR* A(std::string& s) { return reinterpret_cast<SQLCHAR*>(s.data()); }

// The library file of the driver a connect string names: Driver= a path, or
// an installed driver's name, or DSN= a data source of one. "" when unknown.
std::string driverFile(SQLHENV env, std::string_view connect) {
  std::string driver = connectAttribute(connect, "driver");
  if (driver.empty()) {
    std::string dsn = connectAttribute(connect, "dsn");
    if (dsn.empty()) return {};
    // The driver manager lists its entries one per call: FETCH_FIRST restarts the list and
    // FETCH_NEXT continues it. Running off the end without a match is a non-success return, which
    // gives "".
    SQLUSMALLINT dir = SQL_FETCH_FIRST;
    for (;;) {
      SQLCHAR name[256], desc[512];
      SQLSMALLINT nl = 0, dl = 0;
      if (!SQL_SUCCEEDED(SQLDataSources(env, dir, name, sizeof name, &nl, desc, sizeof desc, &dl))) return {};
      dir = SQL_FETCH_NEXT;
      if (strcasecmp(reinterpret_cast<char*>(name), dsn.c_str()) == 0) {
        // For a data source, the description column holds the name of its driver, so the search
        // goes on below as if Driver= had named it.
        driver = reinterpret_cast<char*>(desc);
        break;
      }
    }
  }
  // A slash marks a path, which needs no lookup; anything else is matched, ignoring case, against
  // the installed drivers.
  if (driver.find('/') != std::string::npos) return driver;
  SQLUSMALLINT dir = SQL_FETCH_FIRST;
  for (;;) {
    SQLCHAR name[256], attrs[4096];
    SQLSMALLINT nl = 0, al = 0;
    if (!SQL_SUCCEEDED(SQLDrivers(env, dir, name, sizeof name, &nl, attrs, sizeof attrs, &al))) return {};
    dir = SQL_FETCH_NEXT;
    if (strcasecmp(reinterpret_cast<char*>(name), driver.c_str()) != 0) continue;
    // attributes: key=value entries, each ended by a zero byte
    const char* p = reinterpret_cast<char*>(attrs);
    // The reported length can exceed the buffer when the attributes were cut off, so the scan
    // stops at whichever is smaller.
    const char* end = p + std::min<size_t>(size_t(std::max<SQLSMALLINT>(al, 0)), sizeof attrs);
    while (p < end && *p) {
      std::string_view kv(p);
      // With the entry "Driver=/usr/lib/a.so" (20 characters) this gives "/usr/lib/a.so", and
      // otherwise the pointer moves on by size plus one to skip the zero byte. An entry with
      // nothing after the equals sign is passed over.
      if (kv.size() > 7 && strncasecmp(kv.data(), "driver=", 7) == 0) return std::string(kv.substr(7));
      p += kv.size() + 1;
    }
    return {};
  }
}

// Whether the driver has the UTF-16 entry points. One without them takes
// bytes, which the driver manager would squeeze through the process's locale
// if it were given UTF-16; such a driver gets the UTF-8 bytes as they are.
bool driverIsWide(const std::string& file) {
  // An unknown file counts as wide, as does a library that is not loaded, so the byte path is
  // taken only on proof that the entry point is absent.
  if (file.empty()) return true;
  // RTLD_NOLOAD yields a handle only for a library already in the process. The test therefore has
  // to come after a successful connect, which is what makes the driver manager load the driver.
  void* lib = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!lib) return true;
  bool wide = dlsym(lib, "SQLExecDirectW") != nullptr;
  // Gives back the reference that dlopen took; the driver manager's own reference keeps the
  // library loaded.
  dlclose(lib);
  return wide;
}

// One environment for the process, ODBC 3 behaviour.
SQLHENV environment() {
  // The static initialiser runs once, even with several threads arriving together. A failed
  // allocation is remembered too, so callers have to test for the null handle on every use.
  static SQLHENV env = [] {
    SQLHENV e = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e))) return SQLHENV(SQL_NULL_HENV);
    // The version has to be declared before a connection handle is allocated from the environment;
    // the driver manager refuses the allocation otherwise.
    SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return e;
  }();
  return env;
}

// Appends the handle's diagnostic records to `out`, numbered from 1 until the driver manager has
// no more. The next ODBC call on the same handle discards these records, so call this right after
// the failure.
void collect(SQLSMALLINT type, SQLHANDLE h, std::vector<Diagnostic>& out) {
  for (SQLSMALLINT rec = 1;; ++rec) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR msg[2048];
    SQLSMALLINT len = 0;
    SQLRETURN r = SQLGetDiagRecW(type, h, rec, state, &native, msg, SQLSMALLINT(std::size(msg)), &len);
    if (!SQL_SUCCEEDED(r)) break;
    Diagnostic d;
    d.state = fromUtf16(std::u16string_view(reinterpret_cast<char16_t*>(state), 5));
    // `len` is the full message length even when the text was truncated, so it is capped at 2047
    // units, the buffer less its terminator.
    size_t n = std::min<size_t>(size_t(std::max<SQLSMALLINT>(len, 0)), std::size(msg) - 1);
    d.message = fromUtf16(std::u16string_view(reinterpret_cast<char16_t*>(msg), n));
    d.native = int(native);
    out.push_back(std::move(d));
  }
}

// Builds a failed outcome that holds at least one diagnostic: when the driver left no record,
// `fallback` is used with the general state HY000. The handle must still be allocated when this is
// called.
Outcome failed(SQLSMALLINT type, SQLHANDLE h, const char* fallback) {
  Outcome o;
  o.ok = false;
  collect(type, h, o.errors);
  if (o.errors.empty()) o.errors.push_back({fallback, "HY000", 0});
  return o;
}


// "-12.3456" -> 1/10000 units, exactly.
int64_t parseCurrency(std::string_view s) {
  // Works on integers throughout, so no binary fraction creeps in. "-12.3456" gives whole 12 and
  // frac 3456, hence -123456; "1.5" has its fraction padded to 5000, hence 15000. Digits after the
  // fourth are dropped without rounding, so "0.12349" gives 1234.
  bool neg = false;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  int64_t whole = 0, frac = 0;
  int fd = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) whole = whole * 10 + (s[i] - '0');
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
      if (fd < 4) frac = frac * 10 + (s[i] - '0'), ++fd;
  }
  while (fd < 4) frac *= 10, ++fd;
  int64_t v = whole * 10000 + frac;
  return neg ? -v : v;
}

// The inverse of parseCurrency, with exactly four decimals: -123456 gives "-12.3456", and -5 gives
// "-0.0005" because the fraction is padded on the left.
std::string currencyText(int64_t v) {
  bool neg = v < 0;
  // The lowest int64_t has no positive counterpart, so one is added before negating and given back
  // in unsigned arithmetic.
  uint64_t a = neg ? uint64_t(-(v + 1)) + 1 : uint64_t(v);
  std::string frac = std::to_string(a % 10000);
  frac.insert(0, 4 - frac.size(), '0');
  return (neg ? "-" : "") + std::to_string(a / 10000) + "." + frac;
}

// from_chars ignores the process's locale, so a point is the decimal separator whatever the user's
// settings. It accepts neither leading blanks nor a plus sign, hence the trimming; text that is no
// number leaves 0.
double parseDouble(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double d = 0;
  std::from_chars(s.data(), s.data() + s.size(), d);
  return d;
}

// Reads a column in chunks as wide text or bytes. Returns false for NULL.
bool getLong(SQLHSTMT st, SQLUSMALLINT col, SQLSMALLINT ctype, std::string& out, bool& fail) {
  // A false return means either NULL or an error, and only `fail` tells them apart. The caller
  // answers with a null value in both cases and leaves it to readResult to act on the flag.
  out.clear();
  std::u16string wide;
  char buf[8192];
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN r = SQLGetData(st, col, ctype, buf, sizeof buf, &ind);
    if (r == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(r)) {
      fail = true;
      return false;
    }
    if (ind == SQL_NULL_DATA) return false;
    size_t term = ctype == SQL_C_WCHAR ? sizeof(SQLWCHAR) : ctype == SQL_C_CHAR ? 1 : 0;  // the terminator of each text chunk
    // `ind` is the length still to come before this call, not what was delivered, so it is capped
    // at the room in the buffer. A binary value of 20000 bytes arrives as 8192, 8192 and 3616; a
    // wide text chunk carries 8190 bytes, since two go to the terminator.
    size_t got = (ind == SQL_NO_TOTAL || size_t(ind) > sizeof buf - term) ? sizeof buf - term : size_t(ind);
    if (ctype == SQL_C_WCHAR) wide.append(reinterpret_cast<char16_t*>(buf), got / sizeof(SQLWCHAR));
    else out.append(buf, got);
    if (r == SQL_SUCCESS) break;  // SUCCESS_WITH_INFO (01004): more to come
  }
  // Converted only once all chunks are joined: a surrogate pair may be split across two chunks,
  // and converting each by itself would break that character.
  if (ctype == SQL_C_WCHAR) out = fromUtf16(wide);
  return true;
}

// Fetches column `col` of the current row in the C type that suits the field's letter. A database
// NULL becomes a null of the field's kind, while a driver error also sets `fail`; the flag is not
// cleared here, so one flag can cover a whole row.
Value readValue(SQLHSTMT st, SQLUSMALLINT col, const FieldDef& f, bool wide, bool& fail) {
  SQLLEN ind = 0;
  const Kind k = dbf::valueKind(f);
  switch (f.type) {
    case 'C': case 'V': case 'M': {
      std::string s;
      if (!getLong(st, col, wide ? SQL_C_WCHAR : SQL_C_CHAR, s, fail)) return Value::null(k);
      return f.type == 'M' ? Value::memo(std::move(s)) : Value::character(std::move(s));
    }
    case 'W': case 'Q': {
      std::string s;
      if (!getLong(st, col, SQL_C_BINARY, s, fail)) return Value::null(k);
      return Value::binary(std::move(s), f.type);
    }
    case 'N': case 'Y': {
      // Exact numbers are fetched as text: currency is then parsed without passing through a
      // double, and a plain number keeps the field's declared width and decimals.
      char buf[64];
      SQLRETURN r = SQLGetData(st, col, SQL_C_CHAR, buf, sizeof buf, &ind);
      if (!SQL_SUCCEEDED(r)) return fail = true, Value::null(k);
      if (ind == SQL_NULL_DATA) return Value::null(k);
      std::string_view s(buf, std::min<size_t>(size_t(ind), sizeof buf - 1));
      if (f.type == 'Y') return Value::currency(parseCurrency(s));
      return Value::number(parseDouble(s), f.width, f.decimals);
    }
    case 'B': {
      double d = 0;
      SQLRETURN r = SQLGetData(st, col, SQL_C_DOUBLE, &d, 0, &ind);
      if (!SQL_SUCCEEDED(r)) return fail = true, Value::null(k);
      if (ind == SQL_NULL_DATA) return Value::null(k);
      return Value::number(d, 20, f.decimals);
    }
    case 'I': {
      SQLINTEGER v = 0;
      SQLRETURN r = SQLGetData(st, col, SQL_C_SLONG, &v, 0, &ind);
      if (!SQL_SUCCEEDED(r)) return fail = true, Value::null(k);
      if (ind == SQL_NULL_DATA) return Value::null(k);
      return Value::integer(v);
    }
    case 'L': {
      SQLINTEGER v = 0;
      SQLRETURN r = SQLGetData(st, col, SQL_C_SLONG, &v, 0, &ind);
      if (!SQL_SUCCEEDED(r)) return fail = true, Value::null(k);
      if (ind == SQL_NULL_DATA) return Value::null(k);
      return Value::logical(v != 0);
    }
    case 'D': {
      SQL_DATE_STRUCT d{};
      SQLRETURN r = SQLGetData(st, col, SQL_C_TYPE_DATE, &d, 0, &ind);
      if (!SQL_SUCCEEDED(r)) return fail = true, Value::null(k);
      if (ind == SQL_NULL_DATA) return Value::null(k);
      return Value::date(julianFromYmd(d.year, d.month, d.day));
    }
    case 'T': {
      SQL_TIMESTAMP_STRUCT t{};
      SQLRETURN r = SQLGetData(st, col, SQL_C_TYPE_TIMESTAMP, &t, 0, &ind);
      if (!SQL_SUCCEEDED(r)) return fail = true, Value::null(k);
      if (ind == SQL_NULL_DATA) return Value::null(k);
      // ODBC counts the fraction in nanoseconds, so dividing by a million leaves milliseconds:
      // 01:02:03 with fraction 450000000 gives 3723450.
      int64_t ms = ((int64_t(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + t.fraction / 1000000;
      return Value::datetime(datetimeFrom(julianFromYmd(t.year, t.month, t.day), ms));
    }
    default: break;
  }
  return Value::null();
}

std::string lower(std::string s) {
  // The cast matters: tolower is undefined for a negative char, which UTF-8 bytes above 127 are
  // where char is signed.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads the current result set of `st` into `rs`. Names of catalogue results
// are given in lower case.
bool readResult(SQLHSTMT st, SQLSMALLINT ncols, ResultSet& rs, bool lowerNames, bool wide, Outcome& o) {
  std::vector<FieldDef> fields;
  // Describes the columns first, numbered from 1, because the mapped field types decide how
  // readValue fetches each value afterwards.
  for (SQLUSMALLINT c = 1; c <= ncols; ++c) {
    SQLWCHAR name[256];
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLCHAR aname[768];
    SQLRETURN dr = wide ? SQLDescribeColW(st, c, name, SQLSMALLINT(std::size(name)), &nameLen, &type, &size, &digits, &nullable)
                        : SQLDescribeCol(st, c, aname, SQLSMALLINT(sizeof aname), &nameLen, &type, &size, &digits, &nullable);
    if (!SQL_SUCCEEDED(dr)) {
      collect(SQL_HANDLE_STMT, st, o.errors);
      return false;
    }
    ColumnInfo info;
    // The driver reports the full name length even if the name did not fit, so the length is
    // capped at what the buffer holds.
    if (wide) info.name = fromUtf16(std::u16string_view(reinterpret_cast<char16_t*>(name), std::min<size_t>(size_t(nameLen), 255)));
    else info.name.assign(reinterpret_cast<char*>(aname), std::min<size_t>(size_t(nameLen), sizeof aname - 1));
    if (lowerNames) info.name = lower(info.name);
    info.sqlType = type;
    info.size = int64_t(size);
    info.decimals = digits;
    info.nullable = nullable != SQL_NO_NULLS;
    SQLWCHAR tn[128];
    char ta[256];
    SQLSMALLINT tnLen = 0;
    if (wide) {
      if (SQL_SUCCEEDED(SQLColAttributeW(st, c, SQL_DESC_TYPE_NAME, tn, sizeof tn, &tnLen, nullptr)))
        info.typeName = fromUtf16(std::u16string_view(reinterpret_cast<char16_t*>(tn), std::min<size_t>(size_t(tnLen) / sizeof(SQLWCHAR), 127)));
    } else if (SQL_SUCCEEDED(SQLColAttribute(st, c, SQL_DESC_TYPE_NAME, ta, sizeof ta, &tnLen, nullptr))) {
      info.typeName.assign(ta, std::min<size_t>(size_t(tnLen), sizeof ta - 1));
    }
    // Catalogue results are typed by their codes: some drivers name every
    // catalogue column's type "varchar" whatever it holds.
    if (lowerNames) info.typeName.clear();
    if (type == SQL_NUMERIC || type == SQL_DECIMAL) {
      SQLLEN prec = 0;
      // For exact numerics the precision descriptor replaces the described size before mapping,
      // provided the driver answers with a positive value.
      if (SQL_SUCCEEDED(SQLColAttributeW(st, c, SQL_DESC_PRECISION, nullptr, 0, nullptr, &prec)) && prec > 0) info.size = prec;
    }
    fields.push_back(mapColumn(info));
  }
  rs.fields = fields;
  for (;;) {
    SQLRETURN r = SQLFetch(st);
    if (r == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(r)) {
      collect(SQL_HANDLE_STMT, st, o.errors);
      return false;
    }
    std::vector<Value> row;
    row.reserve(fields.size());
    bool fail = false;
    // Columns are read from left to right because many drivers let SQLGetData move only forward
    // within a row.
    for (size_t c = 0; c < fields.size(); ++c) row.push_back(readValue(st, SQLUSMALLINT(c + 1), fields[c], wide, fail));
    if (fail) {
      collect(SQL_HANDLE_STMT, st, o.errors);
      return false;
    }
    rs.rows.push_back(std::move(row));
  }
  return true;
}

// Reads every result of an executed statement.
void drain(SQLHSTMT st, SQLRETURN r, Outcome& o, bool wide, bool lowerNames = false) {
  // `r` is first the return code of the execute and then that of each SQLMoreResults, so a
  // statement that fails late in a batch is caught by the same branch as one that fails at once.
  // Results gathered before the failure stay in `o`, and its `ok` flag is what tells the caller
  // not to rely on them.
  for (;;) {
    if (r == SQL_NO_DATA) {
      // NO_DATA here comes from the execute itself: an update or delete that matched no row. It is
      // recorded as a count of 0, whereas NO_DATA from SQLMoreResults below means the end.
      o.rowCounts.push_back(0);
    } else if (!SQL_SUCCEEDED(r)) {
      o.ok = false;
      collect(SQL_HANDLE_STMT, st, o.errors);
      if (o.errors.empty()) o.errors.push_back({"statement failed", "HY000", 0});
      return;
    } else {
      SQLSMALLINT ncols = 0;
      SQLNumResultCols(st, &ncols);
      // A statement with columns yields a result set, and one without yields a row count. The
      // count starts at -1, which remains if the driver supplies none.
      if (ncols > 0) {
        ResultSet rs;
        if (!readResult(st, ncols, rs, lowerNames, wide, o)) {
          o.ok = false;
          if (o.errors.empty()) o.errors.push_back({"fetch failed", "HY000", 0});
          return;
        }
        o.results.push_back(std::move(rs));
      } else {
        SQLLEN n = -1;
        SQLRowCount(st, &n);
        o.rowCounts.push_back(int64_t(n));
      }
    }
    r = SQLMoreResults(st);
    if (r == SQL_NO_DATA) return;
  }
}

// A parameter's buffer while a statement runs.
struct Bound {
  // SQLBindParameter keeps the addresses of `buf` and `ind` and does not copy them, so a Bound
  // must neither move nor die between binding and the end of the run.
  SQLSMALLINT ctype = SQL_C_WCHAR;
  SQLSMALLINT sqltype = SQL_WVARCHAR;
  SQLULEN size = 1;
  SQLSMALLINT digits = 0;
  std::vector<char> buf;
  SQLLEN ind = 0;
  Kind kind = Kind::Null;
  bool text = false;  // SQL_C_CHAR holding UTF-8 text (not a number)
};

// The least room, in UTF-16 units, given to a text output parameter, since the answer may be much
// longer than the value passed in.
constexpr size_t kOutputChars = 4000;

// Chooses the C type, SQL type, size and bytes for one parameter. The C type chosen here is also
// what readBack goes by to decode the answer, so the two have to change together.
Bound bindFor(const Param& p, bool wide) {
  Bound b;
  const Value& v = p.value;
  b.kind = v.kind();
  // Zero-fills the buffer to the larger of data and capacity, which also terminates text given one
  // unit of spare room. It sets `ind` to the data length, so a NULL mark has to be applied after
  // this call or it is overwritten.
  auto put = [&](const void* data, size_t n, size_t capacity) {
    b.buf.assign(std::max(n, capacity), 0);
    if (n) std::memcpy(b.buf.data(), data, n);
    b.ind = SQLLEN(n);
  };
  switch (v.kind()) {
    case Kind::Character: case Kind::Memo: case Kind::Null: {
      if (!wide) {
        const std::string& t = v.isNull() ? std::string() : v.str();
        // An empty text still declares a size of 1, because a column size of zero is refused by
        // some drivers.
        size_t bytes = std::max<size_t>(t.size(), 1);
        b.ctype = SQL_C_CHAR;
        b.sqltype = bytes > 8000 ? SQL_LONGVARCHAR : SQL_VARCHAR;
        b.text = true;
        // A UTF-16 unit takes up to three bytes in UTF-8, so the same room needs three times as
        // many bytes here.
        if (p.output) bytes = std::max(bytes, kOutputChars * 3);
        b.size = bytes;
        put(t.data(), t.size(), p.output ? bytes + 1 : t.size() + 1);
        break;
      }
      std::u16string w = toUtf16(v.isNull() ? std::string() : v.str());
      size_t chars = std::max<size_t>(w.size(), 1);
      b.ctype = SQL_C_WCHAR;
      b.sqltype = chars > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
      // An empty output parameter thus declares 4000 characters and gets a buffer of 4001 units,
      // the last for the terminator.
      if (p.output) chars = std::max(chars, kOutputChars);
      b.size = chars;
      put(w.data(), w.size() * sizeof(char16_t), (p.output ? chars + 1 : w.size() + 1) * sizeof(char16_t));
      break;
    }
    case Kind::Numeric: {
      double d = v.isNull() ? 0 : v.toDouble();
      b.ctype = SQL_C_DOUBLE;
      b.sqltype = SQL_DOUBLE;
      b.size = 15;
      put(&d, sizeof d, sizeof d);
      break;
    }
    case Kind::Integer: {
      SQLBIGINT i = v.isNull() ? 0 : v.asInt();
      b.ctype = SQL_C_SBIGINT;
      // The C side is 64-bit throughout and only the declared SQL type varies: 5 goes as INTEGER,
      // 3000000000 as BIGINT. An output parameter is BIGINT even for a small input, as the answer
      // may be larger than the value sent.
      b.sqltype = (i >= INT32_MIN && i <= INT32_MAX && !p.output) ? SQL_INTEGER : SQL_BIGINT;
      b.size = b.sqltype == SQL_INTEGER ? 10 : 19;
      put(&i, sizeof i, sizeof i);
      break;
    }
    case Kind::Currency: {
      // Sent as decimal text into a DECIMAL(19,4), so all four decimals arrive exactly, which a
      // double could not promise. The longest text has 21 characters and fits the 32 bytes.
      std::string t = currencyText(v.isNull() ? 0 : v.asInt());
      b.ctype = SQL_C_CHAR;
      b.sqltype = SQL_DECIMAL;
      b.size = 19;
      b.digits = 4;
      put(t.data(), t.size(), 32);
      break;
    }
    case Kind::Logical: {
      unsigned char c = v.isNull() ? 0 : (v.asBool() ? 1 : 0);
      b.ctype = SQL_C_BIT;
      b.sqltype = SQL_BIT;
      b.size = 1;
      put(&c, 1, 1);
      break;
    }
    case Kind::Date: {
      SQL_DATE_STRUCT d{};
      if (!v.isNull() && v.julian() != 0) {
        Ymd ymd = ymdFromJulian(v.julian());
        d.year = SQLSMALLINT(ymd.year), d.month = SQLUSMALLINT(ymd.month), d.day = SQLUSMALLINT(ymd.day);
      }
      b.ctype = SQL_C_TYPE_DATE;
      b.sqltype = SQL_TYPE_DATE;
      b.size = 10;
      put(&d, sizeof d, sizeof d);
      // Set after put(), which has just stored the structure's length in `ind`.
      if (!v.isNull() && v.julian() == 0) b.ind = SQL_NULL_DATA;  // an empty date is no date
      break;
    }
    case Kind::DateTime: {
      SQL_TIMESTAMP_STRUCT t{};
      if (!v.isNull() && v.dtMs() != 0) {
        Ymd ymd = ymdFromJulian(datetimeDay(v.dtMs()));
        int64_t ms = datetimeMs(v.dtMs());
        t.year = SQLSMALLINT(ymd.year), t.month = SQLUSMALLINT(ymd.month), t.day = SQLUSMALLINT(ymd.day);
        // Splits the milliseconds of the day: 3723450 gives hour 1, minute 2, second 3 and, on the
        // next line, 450 ms as 450000000 nanoseconds.
        t.hour = SQLUSMALLINT(ms / 3600000), t.minute = SQLUSMALLINT(ms / 60000 % 60), t.second = SQLUSMALLINT(ms / 1000 % 60);
        t.fraction = SQLUINTEGER(ms % 1000) * 1000000;
      }
      b.ctype = SQL_C_TYPE_TIMESTAMP;
      b.sqltype = SQL_TYPE_TIMESTAMP;
      // The 23 characters are those of "yyyy-mm-dd hh:mm:ss.fff", matching the three decimals
      // declared next.
      b.size = 23;
      b.digits = 3;
      put(&t, sizeof t, sizeof t);
      if (!v.isNull() && v.dtMs() == 0) b.ind = SQL_NULL_DATA;
      break;
    }
    case Kind::Binary: {
      b.ctype = SQL_C_BINARY;
      b.sqltype = v.str().size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY;
      b.size = std::max<size_t>(v.str().size(), 1);
      put(v.str().data(), v.str().size(), std::max<size_t>(v.str().size(), p.output ? 8000 : 1));
      break;
    }
    case Kind::Object: break;
  }
  // Typed nulls went through their own case above with a placeholder value, so the driver still
  // learns the SQL type; only the indicator says that there is no value.
  if (v.isNull()) b.ind = SQL_NULL_DATA;
  return b;
}

// Decodes an output buffer into a value of the same sort as `before`, which lends what the buffer
// cannot carry: the width and decimals of a number, memo or character, the binary letter.
Value readBack(const Bound& b, const Value& before) {
  if (b.ind == SQL_NULL_DATA) return Value::null(b.kind);
  // The driver reports the full length even when it cut the answer to fit, so the length is capped
  // at the buffer. A negative length other than NULL counts as empty.
  size_t n = b.ind < 0 ? 0 : std::min<size_t>(size_t(b.ind), b.buf.size());
  switch (b.ctype) {
    case SQL_C_WCHAR: {
      std::u16string w(reinterpret_cast<const char16_t*>(b.buf.data()), n / sizeof(char16_t));
      Value v = Value::character(fromUtf16(w));
      return before.kind() == Kind::Memo ? Value::memo(v.str()) : v;
    }
    case SQL_C_DOUBLE: {
      double d = 0;
      // Copied rather than cast, since a char buffer is not an object of the target type.
      std::memcpy(&d, b.buf.data(), sizeof d);
      return Value::number(d, before.width(), before.decimals());
    }
    case SQL_C_SBIGINT: {
      SQLBIGINT i = 0;
      std::memcpy(&i, b.buf.data(), sizeof i);
      return Value::integer(i);
    }
    case SQL_C_CHAR:
      // Two sorts of parameter use SQL_C_CHAR: UTF-8 text, and currency as decimal text. The flag
      // set by bindFor separates them.
      if (b.text) {
        Value v = Value::character(std::string(b.buf.data(), n));
        return before.kind() == Kind::Memo ? Value::memo(v.str()) : v;
      }
      return Value::currency(parseCurrency(std::string_view(b.buf.data(), n)));
    case SQL_C_BIT: return Value::logical(b.buf[0] != 0);
    case SQL_C_TYPE_DATE: {
      SQL_DATE_STRUCT d{};
      std::memcpy(&d, b.buf.data(), sizeof d);
      return Value::date(julianFromYmd(d.year, d.month, d.day));
    }
    case SQL_C_TYPE_TIMESTAMP: {
      SQL_TIMESTAMP_STRUCT t{};
      std::memcpy(&t, b.buf.data(), sizeof t);
      int64_t ms = ((int64_t(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + t.fraction / 1000000;
      return Value::datetime(datetimeFrom(julianFromYmd(t.year, t.month, t.day), ms));
    }
    case SQL_C_BINARY: return Value::binary(std::string(b.buf.data(), n), before.binaryLetter() ? before.binaryLetter() : 'W');
    default: return before;
  }
}

bool bindAll(SQLHSTMT st, std::vector<Param>& params, std::vector<Bound>& bound, bool wide, Outcome& o) {
  bound.clear();
  bound.reserve(params.size());
  // All buffers are built before the first is bound. Binding while the vector still grew could
  // move the elements and leave the driver with dead addresses.
  for (const auto& p : params) bound.push_back(bindFor(p, wide));
  for (size_t i = 0; i < bound.size(); ++i) {
    Bound& b = bound[i];
    // Parameter numbers start at 1. The direction comes from the two flags: without `output` it is
    // input, with both it is input and output, and with `output` alone the driver only writes.
    SQLRETURN r = SQLBindParameter(st, SQLUSMALLINT(i + 1), !params[i].output ? SQL_PARAM_INPUT : params[i].input ? SQL_PARAM_INPUT_OUTPUT : SQL_PARAM_OUTPUT, b.ctype,
                                   b.sqltype, b.size, b.digits, b.buf.data(), SQLLEN(b.buf.size()), &b.ind);
    if (!SQL_SUCCEEDED(r)) {
      o = failed(SQL_HANDLE_STMT, st, "parameter could not be bound");
      return false;
    }
  }
  return true;
}

// Call only after the results have been drained: a driver may fill output parameters no sooner
// than when the last result has been consumed. Callers also skip it after a failure, so the
// parameters then keep their old values.
void writeOutputs(std::vector<Param>& params, const std::vector<Bound>& bound) {
  for (size_t i = 0; i < params.size(); ++i)
    if (params[i].output) params[i].value = readBack(bound[i], params[i].value);
}

}  // namespace

struct OdbcConnection::Impl {
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool batches = true;  // the driver runs multi-statement batches itself
  bool wide = true;     // the driver has the UTF-16 entry points; else it takes UTF-8 bytes
  int64_t transactions = 1, connectTimeout = 0, queryTimeout = 0, packetSize = 0;

  // Disconnecting must come before freeing, as a connected handle cannot be freed. A connect that
  // failed frees the handle itself and sets it to null, so that neither step runs here.
  ~Impl() {
    if (dbc != SQL_NULL_HDBC) {
      SQLDisconnect(dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
  }

  // Allocates a statement that the caller owns and has to free. On failure it returns the null
  // handle and leaves the connection's diagnostics in `o`.
  SQLHSTMT statement(Outcome& o) {
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st))) {
      o = failed(SQL_HANDLE_DBC, dbc, "no statement handle");
      return SQL_NULL_HSTMT;
    }
    // Read at the moment of allocation, so a prepared statement keeps the timeout in force when it
    // was prepared. Zero or less leaves the driver's default.
    if (queryTimeout > 0) SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(queryTimeout), 0);
    return st;
  }
};

namespace {

// A prepared statement that can be run repeatedly with new values. It owns its statement handle
// but only borrows the connection's state, so it must be destroyed before the connection.
class OdbcStatement : public Statement {
 public:
  OdbcStatement(OdbcConnection::Impl* c, SQLHSTMT st) : c_(c), st_(st) {}
  ~OdbcStatement() override { SQLFreeHandle(SQL_HANDLE_STMT, st_); }

  Outcome execute(std::vector<Param>& params) override {
    Outcome o;
    // Clears what an earlier run left: a cursor still open would make the execute fail, and the
    // old bindings point into buffers that died with that run.
    SQLFreeStmt(st_, SQL_CLOSE);
    SQLFreeStmt(st_, SQL_RESET_PARAMS);
    std::vector<Bound> bound;
    if (!bindAll(st_, params, bound, c_->wide, o)) return o;
    drain(st_, SQLExecute(st_), o, c_->wide);
    // Closing the cursor does not touch the parameter buffers, which belong to this call, so the
    // outputs can still be read afterwards.
    SQLFreeStmt(st_, SQL_CLOSE);
    if (o.ok) writeOutputs(params, bound);
    return o;
  }

 private:
  OdbcConnection::Impl* c_;
  SQLHSTMT st_;
};

// Frees a statement on every way out of a function; the null check covers a failed allocation.
struct StmtGuard {
  SQLHSTMT st;
  ~StmtGuard() {
    if (st != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, st);
  }
};

}  // namespace

OdbcConnection::OdbcConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OdbcConnection::~OdbcConnection() = default;

std::unique_ptr<OdbcConnection> OdbcConnection::open(std::string_view connect, const ConnectOptions& options, Outcome& error) {
  SQLHENV env = environment();
  if (env == SQL_NULL_HENV) {
    error = Outcome::failure("the ODBC driver manager could not be initialised", "IM004");
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &impl->dbc))) {
    error = failed(SQL_HANDLE_ENV, env, "no connection handle");
    impl->dbc = SQL_NULL_HDBC;
    return nullptr;
  }
  // Both attributes are set ahead of the connect because they shape the login itself and the
  // packets it negotiates.
  if (options.loginTimeout > 0)
    SQLSetConnectAttr(impl->dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(intptr_t(options.loginTimeout)), 0);
  if (options.packetSize > 0)
    SQLSetConnectAttr(impl->dbc, SQL_ATTR_PACKET_SIZE, reinterpret_cast<SQLPOINTER>(intptr_t(options.packetSize)), 0);
  std::u16string in = toUtf16(connect);
  std::u16string out(2048, u'\0');
  SQLSMALLINT outLen = 0;
  SQLRETURN r = SQLDriverConnectW(impl->dbc, nullptr, W(in), SQLSMALLINT(in.size()), W(out), SQLSMALLINT(out.size()), &outLen,
                                  SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(r)) {
    error = failed(SQL_HANDLE_DBC, impl->dbc, "connection failed");
    // Freed without a disconnect, since no connection was made, and only after its diagnostics
    // were collected. Nulling the handle keeps the destructor from freeing it again.
    SQLFreeHandle(SQL_HANDLE_DBC, impl->dbc);
    impl->dbc = SQL_NULL_HDBC;
    return nullptr;
  }
  SQLUINTEGER batch = 0;
  // A driver that cannot be asked, or does not report explicit batches with selects, is treated as
  // unable to run batches, and execute() then splits them itself.
  impl->batches = SQL_SUCCEEDED(SQLGetInfoW(impl->dbc, SQL_BATCH_SUPPORT, &batch, sizeof batch, nullptr)) &&
                  (batch & SQL_BS_SELECT_EXPLICIT) != 0;
  impl->wide = driverIsWide(driverFile(env, connect));
  impl->connectTimeout = options.loginTimeout;
  impl->packetSize = options.packetSize;
  if (!options.autocommit) {
    SQLSetConnectAttr(impl->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    impl->transactions = 2;
  }
  auto c = std::unique_ptr<OdbcConnection>(new OdbcConnection(std::move(impl)));
  // `outLen` is the length of the whole completed string, which may exceed the 2048 units offered,
  // so it is clamped before the padding is cut off.
  out.resize(std::min<size_t>(size_t(std::max<SQLSMALLINT>(outLen, 0)), out.size()));
  c->completed_ = fromUtf16(out);
  return c;
}

Outcome OdbcConnection::execute(std::string_view sql, std::vector<Param>& params) {
  if (!impl_->batches) {
    // The driver runs one statement at a time: run the batch's statements in
    // order, each with its share of the parameters, as one outcome.
    std::vector<std::string> parts = splitStatements(sql);
    if (parts.size() > 1) {
      Outcome all;
      size_t next = 0;
      for (const auto& part : parts) {
        std::vector<Marker> marks;
        scanMarkers(part, marks);
        // Each part takes as many parameters as it has markers, but no more than remain. With
        // three parameters and parts holding two and one markers, the first part gets parameters 0
        // and 1, `next` becomes 2, and the second gets the last.
        size_t n = std::min(marks.size(), params.size() - std::min(next, params.size()));
        std::vector<Param> mine(params.begin() + std::ptrdiff_t(next), params.begin() + std::ptrdiff_t(next + n));
        Outcome o = executeOne(part, mine);
        // The part ran on copies, so its output values are carried back to the caller's list by
        // position.
        for (size_t i = 0; i < n; ++i) params[next + i].value = mine[i].value;
        next += n;
        for (auto& r : o.results) all.results.push_back(std::move(r));
        for (auto c : o.rowCounts) all.rowCounts.push_back(c);
        // The first failure ends the batch. The outcome keeps the results of the earlier parts,
        // and their effects in the database are not undone here.
        if (!o.ok) {
          all.ok = false;
          all.errors = std::move(o.errors);
          return all;
        }
      }
      return all;
    }
  }
  return executeOne(sql, params);
}

Outcome OdbcConnection::executeOne(std::string_view sql, std::vector<Param>& params) {
  Outcome o;
  StmtGuard g{impl_->statement(o)};
  // `o` already holds the failure recorded by statement().
  if (g.st == SQL_NULL_HSTMT) return o;
  std::vector<Bound> bound;
  if (!bindAll(g.st, params, bound, impl_->wide, o)) return o;
  SQLRETURN r;
  if (impl_->wide) {
    std::u16string w = toUtf16(sql);
    r = SQLExecDirectW(g.st, W(w), SQLINTEGER(w.size()));
  } else {
    std::string a(sql);
    r = SQLExecDirect(g.st, A(a), SQLINTEGER(a.size()));
  }
  drain(g.st, r, o, impl_->wide);
  if (o.ok) writeOutputs(params, bound);
  return o;
}

// On success the returned object takes over the statement handle; on failure it is freed here,
// after its diagnostics are read. Parameters are not bound until each execute.
std::unique_ptr<Statement> OdbcConnection::prepare(std::string_view sql, Outcome& error) {
  SQLHSTMT st = impl_->statement(error);
  if (st == SQL_NULL_HSTMT) return nullptr;
  std::u16string w = toUtf16(sql);
  std::string a(sql);
  SQLRETURN r = impl_->wide ? SQLPrepareW(st, W(w), SQLINTEGER(w.size())) : SQLPrepare(st, A(a), SQLINTEGER(a.size()));
  if (!SQL_SUCCEEDED(r)) {
    error = failed(SQL_HANDLE_STMT, st, "prepare failed");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return nullptr;
  }
  return std::make_unique<OdbcStatement>(impl_.get(), st);
}

Outcome OdbcConnection::tables(std::string_view pattern, std::string_view types) {
  Outcome o;
  StmtGuard g{impl_->statement(o)};
  if (g.st == SQL_NULL_HSTMT) return o;
  // An empty pattern becomes "%", which matches every name; empty types go to the driver as a null
  // pointer, meaning no filter.
  std::string pa(pattern.empty() ? "%" : pattern), ta(types);
  std::u16string p = toUtf16(pa), t = toUtf16(ta);
  SQLRETURN r = impl_->wide ? SQLTablesW(g.st, nullptr, 0, nullptr, 0, W(p), SQLSMALLINT(p.size()), types.empty() ? nullptr : W(t), SQLSMALLINT(t.size()))
                            : SQLTables(g.st, nullptr, 0, nullptr, 0, A(pa), SQLSMALLINT(pa.size()), types.empty() ? nullptr : A(ta), SQLSMALLINT(ta.size()));
  drain(g.st, r, o, impl_->wide, true);
  return o;
}

Outcome OdbcConnection::columns(std::string_view table) {
  Outcome o;
  StmtGuard g{impl_->statement(o)};
  if (g.st == SQL_NULL_HSTMT) return o;
  // The table argument is a search pattern: escape its wildcards, then keep
  // only the rows of exactly this table.
  SQLWCHAR esc[8] = {};
  SQLSMALLINT escLen = 0;
  std::string escape;
  if (SQL_SUCCEEDED(SQLGetInfoW(impl_->dbc, SQL_SEARCH_PATTERN_ESCAPE, esc, sizeof esc, &escLen)) && escLen > 0)
    escape = fromUtf16(std::u16string_view(reinterpret_cast<char16_t*>(esc), size_t(escLen) / sizeof(SQLWCHAR)));
  std::string pat;
  for (char c : table) {
    // With a backslash as the escape, order_items is sent as order\_items. If the driver offers no
    // escape, the underscore stays a wildcard that could also match orderXitems, and the filter
    // below removes such rows.
    if ((c == '_' || c == '%') && !escape.empty()) pat += escape;
    pat += c;
  }
  std::u16string p = toUtf16(pat);
  SQLRETURN r = impl_->wide ? SQLColumnsW(g.st, nullptr, 0, nullptr, 0, W(p), SQLSMALLINT(p.size()), nullptr, 0)
                            : SQLColumns(g.st, nullptr, 0, nullptr, 0, A(pat), SQLSMALLINT(pat.size()), nullptr, 0);
  drain(g.st, r, o, impl_->wide, true);
  if (o.ok && !o.results.empty()) {
    ResultSet& rs = o.results.front();
    int tn = rs.field("table_name");
    if (tn >= 0) {
      std::erase_if(rs.rows, [&](const std::vector<Value>& row) {
        const Value& v = row[size_t(tn)];
        // A row without a readable table name cannot be compared, so it is kept.
        if (v.isNull() || !v.isText()) return false;
        std::string a = lower(v.str()), b = lower(std::string(table));
        return a != b;
      });
    }
  }
  return o;
}

bool OdbcConnection::commit(Outcome& error) {
  // Ends the transaction for the whole connection, not for one statement. In manual mode the next
  // statement begins a new one.
  if (SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, impl_->dbc, SQL_COMMIT))) return true;
  error = failed(SQL_HANDLE_DBC, impl_->dbc, "commit failed");
  return false;
}

bool OdbcConnection::rollback(Outcome& error) {
  if (SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, impl_->dbc, SQL_ROLLBACK))) return true;
  error = failed(SQL_HANDLE_DBC, impl_->dbc, "rollback failed");
  return false;
}

// A value is remembered only after the driver has accepted it, so property() does not report a
// setting that was refused.
bool OdbcConnection::setProperty(Property p, int64_t value, Outcome& error) {
  SQLRETURN r = SQL_SUCCESS;
  switch (p) {
    case Property::Transactions:
      if (value != 1 && value != 2) {
        error = Outcome::failure("Transactions must be 1 (automatic) or 2 (manual)", "HY024");
        return false;
      }
      // Going from manual to automatic commits a transaction that is still open, as ODBC defines
      // it.
      r = SQLSetConnectAttr(impl_->dbc, SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(value == 1 ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
      if (SQL_SUCCEEDED(r)) impl_->transactions = value;
      break;
    case Property::ConnectTimeout:
      r = SQLSetConnectAttr(impl_->dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(intptr_t(value)), 0);
      if (SQL_SUCCEEDED(r)) impl_->connectTimeout = value;
      break;
    case Property::QueryTimeout:
      // applied to each statement as it is made
      impl_->queryTimeout = value;
      break;
    case Property::PacketSize:
      r = SQLSetConnectAttr(impl_->dbc, SQL_ATTR_PACKET_SIZE, reinterpret_cast<SQLPOINTER>(intptr_t(value)), 0);
      if (SQL_SUCCEEDED(r)) impl_->packetSize = value;
      break;
  }
  if (SQL_SUCCEEDED(r)) return true;
  error = failed(SQL_HANDLE_DBC, impl_->dbc, "property could not be set");
  return false;
}

// Answers from the remembered values without asking the driver. A timeout or packet size that was
// not set reads as 0.
int64_t OdbcConnection::property(Property p) const {
  switch (p) {
    case Property::Transactions: return impl_->transactions;
    case Property::ConnectTimeout: return impl_->connectTimeout;
    case Property::QueryTimeout: return impl_->queryTimeout;
    case Property::PacketSize: return impl_->packetSize;
  }
  return 0;
}

std::vector<std::string> installedDrivers() {
  std::vector<std::string> out;
  SQLHENV env = environment();
  // Without an environment the list is empty, which looks the same to the caller as having no
  // drivers installed.
  if (env == SQL_NULL_HENV) return out;
  SQLUSMALLINT dir = SQL_FETCH_FIRST;
  for (;;) {
    SQLWCHAR name[512], attrs[2048];
    SQLSMALLINT nameLen = 0, attrLen = 0;
    SQLRETURN r = SQLDriversW(env, dir, name, SQLSMALLINT(std::size(name)), &nameLen, attrs, SQLSMALLINT(std::size(attrs)), &attrLen);
    if (!SQL_SUCCEEDED(r)) break;
    out.push_back(fromUtf16(std::u16string_view(reinterpret_cast<char16_t*>(name), std::min<size_t>(size_t(nameLen), 511))));
    dir = SQL_FETCH_NEXT;
  }
  return out;
}

}  // namespace xb::odbc

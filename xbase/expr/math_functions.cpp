// Number, bit, binary-string and character-class functions, LIKE(),
// TEXTMERGE() and the conversions of STRCONV(). A null argument gives a null
// of the result's type, as the functions of xbase/text do.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "xbase/expr/functions.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/encoding.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::expr {

namespace {

Value whole(double d) { return Value::number(d, -1, 0); }
Value text(std::string s) { return Value::character(std::move(s)); }

template <class F>
void addNullable(FunctionRegistry& r, const char* name, int minArgs, int maxArgs, Kind result, F f) {
  r.add(name, minArgs, maxArgs, [f, result](Args a, CallContext& c) -> Value {
    for (const Value& v : a)
      if (v.isNull()) return Value::null(result);
    return f(a, c);
  });
}

// The first character of a text, "" for an empty one.
std::string firstChar(const std::string& s) {
  if (s.empty()) return {};
  size_t p = 0;
  utf8Next(s, p);
  return s.substr(0, p);
}

// A 32-bit argument of the BIT functions: the number's low 32 bits.
int32_t bits32(Args a, size_t i) { return int32_t(uint32_t(uint64_t(argInt(a, i)))); }

// The bytes of a binary string argument: Binary as stored, text in the
// firm's code page (the bytes the engine's string held).
std::string bytesOf(const Value& v) {
  if (v.kind() == Kind::Binary) return v.str();
  if (v.isText()) return fromUtf8(v.str(), 1250);
  badArgument();
}

// LIKE(): '*' any run, '?' one character, case kept.
bool likeText(std::string_view pat, std::string_view s) {
  size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  while (t < s.size()) {
    if (p < pat.size() && pat[p] == '*') {
      starP = ++p;
      starT = t;
      continue;
    }
    if (p < pat.size() && pat[p] == '?') {
      size_t q = t;
      utf8Next(s, q);
      t = q;
      size_t pp = p;
      utf8Next(pat, pp);
      p = pp;
      continue;
    }
    if (p < pat.size() && pat[p] == s[t]) {
      ++p, ++t;
      continue;
    }
    if (starP == std::string_view::npos) return false;
    p = starP;
    size_t q = starT;
    utf8Next(s, q);
    t = starT = q;
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

struct RandState {
  std::mt19937 gen{100001u};
};

// BINTOC flags: a size 1, 2, 4 or 8, "B" a double, "F" a float, "R" bytes
// reversed, "S" the sign bit left as it is (by default it is flipped, so
// that the bytes sort as the numbers do).
struct BinFlags {
  int size = 4;
  bool dbl = false, flt = false, reverse = false, keepSign = false;
};
BinFlags binFlags(Args a, size_t i) {
  BinFlags f;
  if (!hasArg(a, i)) return f;
  if (a[i].isNumeric()) {
    f.size = int(argInt(a, i));
  } else {
    for (char c : argText(a, i)) {
      switch (c) {
        case '1': f.size = 1; break;
        case '2': f.size = 2; break;
        case '4': f.size = 4; break;
        case '8': f.size = 8; break;
        case 'B': case 'b': f.dbl = true, f.size = 8; break;
        case 'F': case 'f': f.flt = true, f.size = 4; break;
        case 'R': case 'r': f.reverse = true; break;
        case 'S': case 's': f.keepSign = true; break;
        default: badArgument();
      }
    }
  }
  if (f.size != 1 && f.size != 2 && f.size != 4 && f.size != 8) badArgument();
  return f;
}

std::string toBin(double x, const BinFlags& f) {
  unsigned char b[8];
  if (f.dbl || f.flt) {
    uint64_t u = 0;
    if (f.dbl) std::memcpy(&u, &x, 8);
    else {
      float fl = float(x);
      uint32_t w;
      std::memcpy(&w, &fl, 4);
      u = w;
    }
    for (int i = 0; i < f.size; ++i) b[i] = uint8_t(u >> (8 * (f.size - 1 - i)));
  } else {
    double lim = std::ldexp(1.0, 8 * f.size - 1);
    if (!(x >= -lim && x < lim)) throw Error::of(xb::err::NumericOverflow);
    uint64_t u = uint64_t(int64_t(x));
    for (int i = 0; i < f.size; ++i) b[i] = uint8_t(u >> (8 * (f.size - 1 - i)));
    if (!f.keepSign) b[0] ^= 0x80;
  }
  std::string out(reinterpret_cast<char*>(b), size_t(f.size));
  if (f.reverse) std::reverse(out.begin(), out.end());
  return out;
}

double fromBin(std::string bytes, const BinFlags& f) {
  if (f.reverse) std::reverse(bytes.begin(), bytes.end());
  if (bytes.size() != size_t(f.size)) badArgument();
  uint64_t u = 0;
  for (unsigned char c : bytes) u = u << 8 | c;
  if (f.dbl) {
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  }
  if (f.flt) {
    uint32_t w = uint32_t(u);
    float fl;
    std::memcpy(&fl, &w, 4);
    return fl;
  }
  int bitsN = 8 * f.size;
  if (!f.keepSign) u ^= uint64_t(1) << (bitsN - 1);
  if (bitsN < 64 && (u >> (bitsN - 1)) & 1) u |= ~uint64_t(0) << bitsN;  // sign-extend
  return double(int64_t(u));
}

// The text between `l` and `r` evaluated and shown as TRANSFORM shows it.
std::string merge(const std::string& s, const std::string& l, const std::string& r, const CallContext& c) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    size_t a = s.find(l, i);
    if (a == std::string::npos) break;
    size_t b = s.find(r, a + l.size());
    if (b == std::string::npos) break;
    out.append(s, i, a - i);
    std::string inner = s.substr(a + l.size(), b - a - l.size());
    Value v = Expr::compile(inner, c.options).eval(c.scope);
    out += v.isText() ? v.str() : transform(v);
    i = b + r.size();
  }
  out.append(s, i, std::string::npos);
  return out;
}

std::string hexOf(std::string_view bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) out += d[c >> 4], out += d[c & 15];
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void registerMathFunctions(FunctionRegistry& r) {
  // ---- character classes of the first character ----
  addNullable(r, "ISUPPER", 1, 1, Kind::Logical, [](Args a, CallContext&) {
    std::string ch = firstChar(argText(a, 0));
    return Value::logical(!ch.empty() && lower(ch) != ch);
  });
  addNullable(r, "ISLOWER", 1, 1, Kind::Logical, [](Args a, CallContext&) {
    std::string ch = firstChar(argText(a, 0));
    return Value::logical(!ch.empty() && upper(ch) != ch);
  });
  addNullable(r, "LIKE", 2, 2, Kind::Logical, [](Args a, CallContext&) {
    return Value::logical(likeText(trimRight(argText(a, 0)), trimRight(argText(a, 1))));
  });

  // ---- numbers ----
  addNullable(r, "EXP", 1, 1, Kind::Numeric, [](Args a, CallContext&) { return Value::number(std::exp(argNumber(a, 0))); });
  auto logOf = [](double (*f)(double)) {
    return [f](Args a, CallContext&) {
      double x = argNumber(a, 0);
      if (!(x > 0)) badArgument();
      return Value::number(f(x));
    };
  };
  addNullable(r, "LOG", 1, 1, Kind::Numeric, logOf([](double x) { return std::log(x); }));
  addNullable(r, "LOG10", 1, 1, Kind::Numeric, logOf([](double x) { return std::log10(x); }));
  r.add("PI", 0, 0, [](Args, CallContext&) { return Value::number(std::numbers::pi); });
  // RAND([seed]): the next number of the runtime's sequence in [0, 1); a
  // seed starts the sequence again (a negative one from the clock).
  r.add("RAND", 0, 1, [](Args a, CallContext&) {
    RandState& st = rt().ext<RandState>();
    if (hasArg(a, 0) && !a[0].isNull()) {
      int64_t seed = argInt(a, 0);
      st.gen.seed(seed < 0 ? uint32_t(rt().clock.now()) : uint32_t(seed));
    }
    return Value::number(std::uniform_real_distribution<double>(0.0, 1.0)(st.gen));
  });
  addNullable(r, "QUARTER", 1, 2, Kind::Numeric, [](Args a, CallContext&) {
    int32_t d = argDate(a, 0);
    if (d == 0) return whole(0);
    int start = hasArg(a, 1) ? int(argInt(a, 1)) : 1;
    if (start < 1 || start > 12) badArgument();
    int m = ymdFromJulian(d).month;
    return whole(double(((m - start + 12) % 12) / 3 + 1));
  });
  addNullable(r, "NTOM", 1, 1, Kind::Currency, [](Args a, CallContext&) {
    if (a[0].kind() == Kind::Currency) return a[0];
    double u = std::round(argNumber(a, 0) * 10000.0);
    if (!(u < 9.2e18 && u > -9.2e18)) throw Error::of(xb::err::NumericOverflow);
    return Value::currency(int64_t(u));
  });
  addNullable(r, "MTON", 1, 1, Kind::Numeric, [](Args a, CallContext&) {
    if (a[0].kind() != Kind::Currency) badArgument();
    return Value::number(double(a[0].asInt()) / 10000.0, -1, 4);
  });
  addNullable(r, "RGB", 3, 3, Kind::Numeric, [](Args a, CallContext&) {
    int64_t c[3];
    for (size_t i = 0; i < 3; ++i) {
      c[i] = argInt(a, i);
      if (c[i] < 0 || c[i] > 255) badArgument();
    }
    return whole(double(c[0] + c[1] * 256 + c[2] * 65536));
  });

  // ---- bits of 32-bit integers ----
  auto bitFold = [&](const char* name, int32_t (*op)(int32_t, int32_t)) {
    addNullable(r, name, 2, -1, Kind::Numeric, [op](Args a, CallContext&) {
      int32_t v = bits32(a, 0);
      for (size_t i = 1; i < a.size(); ++i) v = op(v, bits32(a, i));
      return whole(v);
    });
  };
  bitFold("BITAND", [](int32_t x, int32_t y) { return x & y; });
  bitFold("BITOR", [](int32_t x, int32_t y) { return x | y; });
  bitFold("BITXOR", [](int32_t x, int32_t y) { return x ^ y; });
  addNullable(r, "BITNOT", 1, 1, Kind::Numeric, [](Args a, CallContext&) { return whole(~bits32(a, 0)); });
  auto shiftBy = [](Args a) {
    int64_t n = argInt(a, 1);
    if (n < 0) badArgument();
    return n;
  };
  addNullable(r, "BITLSHIFT", 2, 2, Kind::Numeric, [shiftBy](Args a, CallContext&) {
    int64_t n = shiftBy(a);
    uint32_t v = uint32_t(bits32(a, 0));
    return whole(int32_t(n >= 32 ? 0u : v << n));
  });
  addNullable(r, "BITRSHIFT", 2, 2, Kind::Numeric, [shiftBy](Args a, CallContext&) {
    int64_t n = shiftBy(a);
    uint32_t v = uint32_t(bits32(a, 0));
    return whole(int32_t(n >= 32 ? 0u : v >> n));
  });
  addNullable(r, "BITTEST", 2, 2, Kind::Logical, [shiftBy](Args a, CallContext&) {
    int64_t n = shiftBy(a);
    return Value::logical(n < 32 && ((uint32_t(bits32(a, 0)) >> n) & 1u));
  });
  addNullable(r, "BITSET", 2, 2, Kind::Numeric, [shiftBy](Args a, CallContext&) {
    int64_t n = shiftBy(a);
    if (n >= 32) badArgument();
    return whole(int32_t(uint32_t(bits32(a, 0)) | (1u << n)));
  });
  addNullable(r, "BITCLEAR", 2, 2, Kind::Numeric, [shiftBy](Args a, CallContext&) {
    int64_t n = shiftBy(a);
    if (n >= 32) badArgument();
    return whole(int32_t(uint32_t(bits32(a, 0)) & ~(1u << n)));
  });

  // ---- numbers as binary strings ----
  addNullable(r, "BINTOC", 1, 2, Kind::Binary, [](Args a, CallContext&) {
    return Value::binary(toBin(argNumber(a, 0), binFlags(a, 1)), 'Q');
  });
  addNullable(r, "CTOBIN", 1, 2, Kind::Numeric, [](Args a, CallContext&) {
    BinFlags f = binFlags(a, 1);
    double d = fromBin(bytesOf(a[0]), f);
    return (f.dbl || f.flt) ? Value::number(d) : whole(d);
  });

  // ---- TEXTMERGE(text [, recursive [, left [, right]]]) ----
  r.add("TEXTMERGE", 1, 4, [](Args a, CallContext& c) {
    if (a[0].isNull()) return Value::null(Kind::Character);
    std::string s = argText(a, 0);
    bool recursive = hasArg(a, 1) && !a[1].isNull() && argBool(a, 1);
    std::string l = hasArg(a, 2) ? argText(a, 2) : "<<", rr = hasArg(a, 3) ? argText(a, 3) : ">>";
    if (l.empty() || rr.empty()) badArgument();
    // Recursion ends when nothing changes, and at most after a few rounds.
    for (int round = 0; round < 16; ++round) {
      std::string next = merge(s, l, rr, c);
      bool changed = next != s;
      s = std::move(next);
      if (!recursive || !changed) break;
    }
    return text(std::move(s));
  });

  // ---- STRCONV(text, conversion) ----
  // Text is Unicode inside the program and takes a code page only where it
  // leaves, so the conversions between the code page and UTF-8 (9, 11) keep
  // text as it is; a binary argument holds bytes and is decoded (9 from the
  // firm's code page, 11 from UTF-8). 10 and 12 go between UTF-16LE bytes and
  // text, 13/14 Base64, 15/16 hexadecimal, 7/8 lower and upper case.
  addNullable(r, "STRCONV", 2, 4, Kind::Character, [](Args a, CallContext&) {
    const Value& v = a[0];
    if (!v.isText() && v.kind() != Kind::Binary) badArgument();
    const std::string& s = v.str();
    bool binary = v.kind() == Kind::Binary;
    switch (argInt(a, 1)) {
      case 7: return text(lower(s));
      case 8: return text(upper(s));
      case 9: return text(binary ? toUtf8(s, 1250) : s);
      case 11: {
        if (!binary) return text(s);
        std::string out;
        for (size_t p = 0; p < s.size();) utf8Append(out, utf8Next(s, p));
        return text(std::move(out));
      }
      case 5:
      case 12: {
        std::u16string w = toUtf16(s);
        std::string out;
        for (char16_t ch : w) out += char(ch & 0xFF), out += char(ch >> 8);
        return Value::binary(std::move(out), 'Q');
      }
      case 6:
      case 10: {
        std::string bytes = binary ? s : fromUtf8(s, 1250);
        std::u16string w;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
          w += char16_t(uint8_t(bytes[i]) | uint16_t(uint8_t(bytes[i + 1])) << 8);
        return text(fromUtf16(w));
      }
      case 13: return text(base64Encode(s));
      case 14: {
        auto d = base64Decode(s);
        return text(d ? *d : std::string());
      }
      case 15: return text(hexOf(s));
      case 16: {
        std::string out;
        for (size_t i = 0; i + 1 < s.size(); i += 2) {
          int h = hexDigit(s[i]), l = hexDigit(s[i + 1]);
          if (h < 0 || l < 0) badArgument();
          out += char(h * 16 + l);
        }
        return Value::binary(std::move(out), 'Q');
      }
      default: badArgument();
    }
  });
}

}  // namespace xb::expr

namespace xb::expr {

// CAST(value AS type(width, decimals)).
Value castTo(const Value& v, const std::string& typeName, int width, int decimals) {
  std::string t = upper(typeName);
  char type = t.size() == 1 ? t[0] : 0;
  static const std::pair<const char*, char> kNames[] = {
      {"CHARACTER", 'C'}, {"CHAR", 'C'},    {"VARCHAR", 'V'}, {"MEMO", 'M'},     {"NUMERIC", 'N'},
      {"FLOAT", 'F'},     {"INTEGER", 'I'}, {"INT", 'I'},     {"DOUBLE", 'B'},   {"CURRENCY", 'Y'},
      {"MONEY", 'Y'},     {"DATE", 'D'},    {"DATETIME", 'T'}, {"LOGICAL", 'L'}, {"BOOLEAN", 'L'},
      {"BLOB", 'W'},      {"VARBINARY", 'Q'}};
  for (const auto& [n, c] : kNames)
    if (t == n) type = c;
  auto kindOf = [](char c) {
    switch (c) {
      case 'C': case 'V': return Kind::Character;
      case 'M': return Kind::Memo;
      case 'N': case 'F': case 'B': return Kind::Numeric;
      case 'I': return Kind::Integer;
      case 'Y': return Kind::Currency;
      case 'D': return Kind::Date;
      case 'T': return Kind::DateTime;
      case 'L': return Kind::Logical;
      case 'W': case 'Q': case 'G': return Kind::Binary;
      default: return Kind::Null;
    }
  };
  Kind k = kindOf(type);
  if (k == Kind::Null) throw Error::of(xb::err::SyntaxError);
  if (v.isNull()) return Value::null(k);
  auto asText = [&]() -> std::string {
    if (v.isText() || v.kind() == Kind::Binary) return v.str();
    std::string s = transform(v);
    return v.isNumeric() ? alltrim(s) : s;
  };
  auto asNumber = [&]() -> double {
    if (v.isNumeric()) return v.toDouble();
    if (v.isText()) return val(v.str());
    if (v.kind() == Kind::Logical) return v.asBool() ? 1 : 0;
    throw Error::of(xb::err::TypeMismatch);
  };
  switch (type) {
    case 'C': {
      std::string s = asText();
      return text(width > 0 ? padr(s, width) : s);
    }
    case 'V': {
      std::string s = asText();
      return text(width > 0 ? left(s, width) : s);
    }
    case 'M': return Value::memo(asText());
    case 'N':
    case 'F': {
      int d = decimals < 0 ? 0 : decimals;
      return Value::number(roundHalfAway(asNumber(), d), width > 0 ? width : -1, d);
    }
    case 'B': return Value::number(asNumber(), -1, decimals < 0 ? -1 : decimals);
    case 'I': {
      double x = std::trunc(asNumber());
      if (!(x >= -2147483648.0 && x <= 2147483647.0)) throw Error::of(xb::err::NumericOverflow);
      return Value::integer(int64_t(x));
    }
    case 'Y': {
      if (v.kind() == Kind::Currency) return v;
      double u = std::round(asNumber() * 10000.0);
      if (!(u < 9.2e18 && u > -9.2e18)) throw Error::of(xb::err::NumericOverflow);
      return Value::currency(int64_t(u));
    }
    case 'D':
      if (v.kind() == Kind::Date) return v;
      if (v.kind() == Kind::DateTime) return Value::date(ttod(v.dtMs()));
      if (v.isText()) return Value::date(ctod(v.str()));
      throw Error::of(xb::err::TypeMismatch);
    case 'T':
      if (v.kind() == Kind::DateTime) return v;
      if (v.kind() == Kind::Date) return Value::datetime(dtot(v.julian()));
      if (v.isText()) return Value::datetime(ctot(v.str()));
      throw Error::of(xb::err::TypeMismatch);
    case 'L':
      if (v.kind() == Kind::Logical) return v;
      if (v.isNumeric()) return Value::logical(v.toDouble() != 0);
      throw Error::of(xb::err::TypeMismatch);
    default: return Value::binary(asText(), type == 'W' ? 'W' : 'Q');
  }
}

}  // namespace xb::expr

/*
 * Turns the text of an index key expression into a tree of nodes, then runs that tree against a
 * record to get key bytes, a Value or a filter result. Parser reads one token ahead and fixes the
 * type and byte width of nodes while it builds them, so evaluation can rely on checks made at
 * compile time. Text stays in code-page bytes inside the tree and becomes UTF-8 only when a Value
 * is asked for. Compiled owns the finished tree and skips it for plain field keys. When the parser
 * rejects a text, compileKeyExpression tries a second compiler if one has been registered.
 */
#include "xbase/cdx/key_expression.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "xbase/cdx/keys.h"
#include "xbase/text/codepage.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"

namespace xb::cdx {

namespace {

// A value inside the compiled form: text stays in code-page bytes.
struct Val {
  char t = 'L';
  std::string s;
  double n = 0;
  int64_t i = 0;  // julian day for D, ms for T
  bool b = false;
};

[[noreturn]] void fail(int number, const std::string& what) { throw Error(number, what); }

// Upper-cases Latin letters by code point and returns all others unchanged. The accented letters
// up to 0xFE sit 32 above their capitals, except 0xF7, which is the division sign.
char32_t upperCp(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x137) return c & ~1u;
  // From here capitals have odd codes, so the parity test is the reverse of the line before: 0x13A
  // becomes 0x139, and 0x139 stays.
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : c - 1;
  if (c >= 0x14A && c <= 0x177) return c & ~1u;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c : c - 1;
  return c;
}

}  // namespace

// Builds a code page's table on first use and keeps it for the life of the process. Callers hold
// the returned pointer after the lock is gone; that works because map nodes don't move when others
// are added and no entry is erased or changed.
const unsigned char* upperTable(int codepage) {
  static std::mutex mu;
  static std::map<int, std::array<unsigned char, 256>> tables;
  std::lock_guard<std::mutex> g(mu);
  auto it = tables.find(codepage);
  if (it != tables.end()) return it->second.data();
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 256; ++b) {
    t[b] = uint8_t(b);
    if (b < 128) {
      if (b >= 'a' && b <= 'z') t[b] = uint8_t(b - 32);
      continue;
    }
    // With an unsupported code page the upper half maps to itself and only a to z change.
    if (!codepageSupported(codepage)) continue;
    char32_t c = codepageChar(uint8_t(b), codepage), u = upperCp(c);
    if (u != c) {
      // A capital that the code page cannot hold gives a negative byte, and the letter then keeps
      // its own byte.
      int ub = codepageByte(u, codepage);
      if (ub >= 0) t[b] = uint8_t(ub);
    }
  }
  return tables.emplace(codepage, t).first->second.data();
}

namespace {

struct Ctx {
  int codepage;
};

// One node of the tree. The parser sets type and width before any evaluation; width counts bytes
// and matters for C results, whose keys have a fixed length.
struct Expr {
  char type = 'C';
  int width = 0;
  virtual ~Expr() = default;
  virtual Val eval(const dbf::RecordView& r) const = 0;
};
using P = std::unique_ptr<Expr>;

// Cuts as well as pads, so the result has exactly w bytes; a negative width counts as zero.
std::string padTo(std::string s, int w) {
  if (w < 0) w = 0;
  s.resize(size_t(w), ' ');
  return s;
}

// Plain fixed-point text ("  -123.45") of at most 15 digits, without a
// library call: the digits as an integer over a power of ten are both exact
// doubles, so their quotient is the correctly rounded value strtod gives.
bool parsePlainNumber(std::string_view s, double* out) {
  // The index is the number of decimals, which cannot pass the 15 digits allowed below.
  static constexpr double kTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  // The sign is kept apart so that m can stay unsigned; it is applied to the finished quotient.
  bool neg = false;
  if (i < n && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  uint64_t m = 0;
  // frac is -1 until the point is seen and then counts decimals. For "  -123.45" the loop ends
  // with m = 12345, digits = 5 and frac = 2, which gives 12345 / 100 = 123.45, then negated.
  int digits = 0, frac = -1;
  for (; i < n; ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      m = m * 10 + uint64_t(c - '0');
      ++digits;
      if (frac >= 0) ++frac;
    } else if (c == '.' && frac < 0) {
      frac = 0;
    } else {
      break;
    }
  }
  while (i < n && s[i] == ' ') ++i;
  // Blank fields, exponents, commas and longer numbers are left to the caller's slower path, with
  // *out untouched. A very long run of digits may wrap m, but the digit count rejects it here.
  if (i != n || digits == 0 || digits > 15) return false;
  double d = double(m);
  if (frac > 0) d /= kTen[frac];
  *out = neg ? -d : d;
  return true;
}

// Tries the exact short form first, then strtod on a copy with commas turned into points, so
// "12,5" gives 12.5. A blank field has nothing to convert and gives 0.
double parseNumber(std::string_view s) {
  double fast;
  if (parsePlainNumber(s, &fast)) return fast;
  std::string t(s);
  for (char& c : t)
    if (c == ',') c = '.';
  char* end = nullptr;
  double d = std::strtod(t.c_str(), &end);
  return d;
}

struct FieldX : Expr {
  int index;
  char ftype;
  Val eval(const dbf::RecordView& r) const override {
    Val v;
    v.t = type;
    switch (ftype) {
      case 'C': {
        std::string_view raw = r.rawField(index);
        v.s.assign(raw.data(), raw.size());
        // Keys of one tag must all have the same length, so a raw field of another size is brought
        // to the declared width.
        if (int(v.s.size()) != width) v.s.resize(size_t(width), ' ');
        return v;
      }
      case 'V':
      case 'Q': {
        // A shorter value is keyed padded to the width, blanks for text and
        // zeros for binary, never with the stored length byte.
        std::string_view val = r.valueBytes(index);
        v.s.assign(val.data(), val.size());
        v.s.resize(size_t(width), ftype == 'V' ? ' ' : '\0');
        return v;
      }
      case 'N':
      case 'F': {
        v.n = parseNumber(r.rawField(index));
        return v;
      }
      default:
        break;
    }
    // The remaining types go through the decoded value, and these are the fields the parser lists
    // in decoded_. A null keeps the defaults of Val: number 0, day 0 or false.
    Value f = r.field(index);
    if (f.isNull()) return v;
    switch (type) {
      case 'N':
      case 'I':
        if (f.kind() == Kind::Integer) {
          // Both members are filled because a bare integer key is written from i, while arithmetic
          // and comparison read n.
          v.i = f.asInt();
          v.n = double(f.asInt());
        } else if (f.isNumeric()) {
          v.n = f.toDouble();
        }
        break;
      case 'D':
        v.i = f.kind() == Kind::Date ? f.julian() : datetimeDay(f.dtMs());
        break;
      case 'T':
        v.i = f.kind() == Kind::DateTime ? f.dtMs() : datetimeFrom(f.julian(), 0);
        break;
      case 'L':
        v.b = f.asBool();
        break;
      default:
        v.s = fromUtf8(f.str(), r.codepage());
        break;
    }
    return v;
  }
};

// A literal. It ignores the record, which is what lets Parser::constInt read its value at compile
// time.
struct ConstX : Expr {
  Val v;
  Val eval(const dbf::RecordView&) const override { return v; }
};

struct DeletedX : Expr {
  Val eval(const dbf::RecordView& r) const override {
    Val v;
    v.t = 'L';
    v.b = r.deleted();
    return v;
  }
};

// Gives a negative, zero or positive result. Only the left tag is looked at, since bin() has
// already refused operands that don't belong together.
int cmpVal(const Val& a, const Val& b, bool exact) {
  if (a.t == 'C') {
    std::string_view x = a.s, y = b.s;
    // Without exact, the left text is cut to the length of the right one: "ABC" against "AB" is
    // equal, but "AB" against "ABC" is not. An empty right side therefore equals any text.
    if (!exact) {
      if (y.size() <= x.size()) x = x.substr(0, y.size());
    }
    size_t n = std::max(x.size(), y.size());
    // The shorter text is read as if filled with blanks, so "AB" and "AB  " are equal. Bytes
    // compare unsigned, which puts accented letters after ASCII.
    for (size_t k = 0; k < n; ++k) {
      uint8_t cx = k < x.size() ? uint8_t(x[k]) : ' ', cy = k < y.size() ? uint8_t(y[k]) : ' ';
      if (cx != cy) return cx < cy ? -1 : 1;
    }
    return 0;
  }
  if (a.t == 'N' || a.t == 'I') return a.n < b.n ? -1 : a.n > b.n ? 1 : 0;
  if (a.t == 'L') return int(a.b) - int(b.b);
  return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
}

// A binary operator, picked by its text at each evaluation. The parser has set the result type and
// checked the operands.
struct BinX : Expr {
  std::string op;
  P l, r;
  Val eval(const dbf::RecordView& rec) const override {
    if (op == ".AND.") {
      Val v;
      v.t = 'L';
      // The right side is evaluated only when the left one is true; .OR. below likewise stops at a
      // true left side.
      v.b = l->eval(rec).b && r->eval(rec).b;
      return v;
    }
    if (op == ".OR.") {
      Val v;
      v.t = 'L';
      v.b = l->eval(rec).b || r->eval(rec).b;
      return v;
    }
    Val a = l->eval(rec), b = r->eval(rec);
    Val v;
    if (op == "+" || op == "-") {
      if (a.t == 'C') {
        v.t = 'C';
        if (op == "+") {
          v.s = a.s + b.s;
        } else {  // trailing blanks of the left part move to the end
          // "AB  " - "CD" gives "ABCD  ": the total length stays 6, so the width the parser
          // computed as the sum of both sides still holds.
          size_t e = a.s.find_last_not_of(' ');
          std::string head = e == std::string::npos ? std::string() : a.s.substr(0, e + 1);
          v.s = head + b.s;
          v.s.resize(a.s.size() + b.s.size(), ' ');
        }
        return v;
      }
      if (a.t == 'D' || a.t == 'T') {
        if (op == "-" && (b.t == 'D' || b.t == 'T')) {
          v.t = 'N';
          // Two dates differ by whole days. Two datetimes are held in milliseconds, so dividing by
          // 1000 gives seconds.
          v.n = a.t == 'D' ? double(a.i - b.i) : double(a.i - b.i) / 1000.0;
          return v;
        }
        v.t = a.t;
        double d = op == "+" ? b.n : -b.n;
        // The number counts days for a date and seconds for a datetime, rounded to a whole day or
        // millisecond: adding 1.5 to a datetime adds 1500 ms.
        v.i = a.t == 'D' ? a.i + int64_t(std::llround(d)) : a.i + int64_t(std::llround(d * 1000));
        return v;
      }
      v.t = 'N';
      v.n = op == "+" ? a.n + b.n : a.n - b.n;
      return v;
    }
    // Division by zero yields 0 instead of an infinity or NaN, so such a record still gets an
    // ordinary number as its key.
    if (op == "*" || op == "/") {
      v.t = 'N';
      if (op == "*")
        v.n = a.n * b.n;
      else
        v.n = b.n == 0 ? 0 : a.n / b.n;
      return v;
    }
    v.t = 'L';
    if (op == "$") {
      // The left text is searched for inside the right one, byte for byte and with its blanks; an
      // empty left text is always found.
      v.b = b.s.find(a.s) != std::string::npos;
      return v;
    }
    // Only == compares full texts. The other operators, the ordering ones included, use the prefix
    // rule, so "ABC" <= "AB" is true.
    int c = cmpVal(a, b, op == "==");
    if (op == "=" || op == "==")
      v.b = c == 0;
    else if (op == "#" || op == "<>" || op == "!=")
      v.b = c != 0;
    else if (op == "<")
      v.b = c < 0;
    else if (op == "<=")
      v.b = c <= 0;
    else if (op == ">")
      v.b = c > 0;
    else
      v.b = c >= 0;
    return v;
  }
};

struct NotX : Expr {
  P a;
  Val eval(const dbf::RecordView& r) const override {
    Val v = a->eval(r);
    v.b = !v.b;
    return v;
  }
};

struct NegX : Expr {
  P a;
  Val eval(const dbf::RecordView& r) const override {
    Val v = a->eval(r);
    // Only n changes sign; an integer field's i keeps its old value. The parser types this node N,
    // so the result is read from n.
    v.n = -v.n;
    return v;
  }
};

// Formats a number right-aligned in w characters, giving up decimals one at a time until it fits.
// 123.456 with w = 5 and d = 2 is too long as "123.46" and comes out as "123.5"; 1234 with w = 3
// never fits and gives "***".
std::string strOf(double n, int w, int d) {
  if (w <= 0) w = 10;
  if (d < 0) d = 0;
  for (int dd = d; dd >= 0; --dd) {
    // Decimals need room for a point and at least one digit before it, so w = 5 allows three at
    // most.
    if (dd > 0 && dd > w - 2) continue;
    char buf[512];
    double m = std::pow(10.0, dd);
    double r = std::round(std::fabs(n) * m) / m;  // half away from zero
    if (n < 0) r = -r;
    std::snprintf(buf, sizeof buf, "%.*f", dd, r);
    std::string s = buf;
    // A small negative number can round to zero: -0.04 with one decimal prints as "-0.0", and the
    // sign is dropped to leave "0.0".
    if (s == "-0" || (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)) s.erase(0, 1);
    if (int(s.size()) <= w) return std::string(size_t(w) - s.size(), ' ') + s;
    if (dd == 0) break;
  }
  return std::string(size_t(w), '*');
}

// A call to a built-in function. name is the full name even if the source abbreviated it, and
// Parser::call has checked the argument count, so eval indexes args without testing.
struct FuncX : Expr {
  std::string name;
  std::vector<P> args;
  const unsigned char* upper = nullptr;
  int codepage = 1250;
  Val eval(const dbf::RecordView& r) const override {
    Val v;
    v.t = type;
    auto argn = [&](size_t k) { return args[k]->eval(r).n; };
    if (name == "UPPER" || name == "LOWER") {
      v = args[0]->eval(r);
      if (name == "UPPER") {
        // The table maps byte to byte, so the length and thus the node's width do not change.
        for (char& c : v.s) c = char(upper[uint8_t(c)]);
      } else {
        for (char& c : v.s)
          if (c >= 'A' && c <= 'Z') c = char(c + 32);
      }
      return v;
    }
    if (name == "STR") {
      double n = args[0]->eval(r).n;
      int w = args.size() > 1 ? int(argn(1)) : 10, d = args.size() > 2 ? int(argn(2)) : 0;
      v.s = strOf(n, w, d);
      return v;
    }
    if (name == "DTOS") {
      Val a = args[0]->eval(r);
      int32_t jd = a.t == 'T' ? datetimeDay(a.i) : int32_t(a.i);
      // Day 0 stands for an empty date and gives eight blanks, which sort before any digits and
      // keep the width of 8.
      if (jd == 0) {
        v.s = std::string(8, ' ');
      } else {
        Ymd y = ymdFromJulian(jd);
        char buf[16];
        // The remainders limit how many digits each part can print.
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", y.year % 10000, y.month % 100, y.day % 100);
        v.s = buf;
      }
      return v;
    }
    if (name == "SYS") {  // SYS(11, date): the Julian day in digits
      Val a = args[1]->eval(r);
      int64_t jd = a.t == 'T' ? datetimeDay(a.i) : a.i;
      v.s = std::to_string(jd);
      return v;
    }
    if (name == "LEFT" || name == "RIGHT") {
      std::string s = args[0]->eval(r).s;
      // A negative count becomes 0 and gives an empty text; a count at or beyond the length
      // returns the whole text.
      int n = std::max(0, int(argn(1)));
      if (size_t(n) < s.size()) s = name == "LEFT" ? s.substr(0, size_t(n)) : s.substr(s.size() - size_t(n));
      v.s = s;
      return v;
    }
    if (name == "SUBSTR") {
      std::string s = args[0]->eval(r).s;
      // Positions start at 1 and lower ones are raised to 1. SUBSTR("ABCDE", 4, 5) gives "DE"
      // because substr stops at the end; a start past the end gives an empty text.
      long st = std::max(1L, long(argn(1)));
      long n = args.size() > 2 ? long(argn(2)) : long(s.size());
      v.s = size_t(st - 1) < s.size() ? s.substr(size_t(st - 1), size_t(std::max(0L, n))) : std::string();
      return v;
    }
    if (name == "PADL" || name == "PADR") {
      Val a = args[0]->eval(r);
      // A number is printed without decimals and stripped of its leading blanks, so 42 becomes
      // "42" before padding. Types other than C and N count as empty text.
      std::string s = a.t == 'C' ? a.s : a.t == 'N' ? strOf(a.n, 20, 0) : std::string();
      if (a.t == 'N') s.erase(0, s.find_first_not_of(' '));
      int n = std::max(0, int(argn(1)));
      char pc = ' ';
      if (args.size() > 2) {
        std::string p = args[2]->eval(r).s;
        if (!p.empty()) pc = p[0];
      }
      // A text that is too long is cut on the side that would have been padded: PADL("12345", 3)
      // keeps "345" and PADR keeps "123". PADL("7", 3, "0") gives "007".
      if (int(s.size()) >= n)
        v.s = name == "PADL" ? s.substr(s.size() - size_t(n)) : s.substr(0, size_t(n));
      else
        v.s = name == "PADL" ? std::string(size_t(n) - s.size(), pc) + s : s + std::string(size_t(n) - s.size(), pc);
      return v;
    }
    if (name == "ALLTRIM" || name == "LTRIM" || name == "RTRIM" || name == "TRIM") {
      std::string s = args[0]->eval(r).s;
      // Only blanks are trimmed, not tabs. The result may be shorter than the node's width; the
      // blanks come back when the whole key is padded.
      if (name != "LTRIM") {
        size_t e = s.find_last_not_of(' ');
        s = e == std::string::npos ? std::string() : s.substr(0, e + 1);
      }
      if (name == "ALLTRIM" || name == "LTRIM") {
        size_t b = s.find_first_not_of(' ');
        s = b == std::string::npos ? std::string() : s.substr(b);
      }
      v.s = s;
      return v;
    }
    // Only the chosen branch is evaluated, and its value is returned as it is, with its own tag
    // and length.
    if (name == "IIF") return args[0]->eval(r).b ? args[1]->eval(r) : args[2]->eval(r);
    if (name == "EMPTY") {
      Val a = args[0]->eval(r);
      v.t = 'L';
      // Text of blanks, tabs and line ends counts as empty; day or time 0 is the empty date.
      if (a.t == 'C')
        v.b = a.s.find_first_not_of(" \t\r\n") == std::string::npos;
      else if (a.t == 'N' || a.t == 'I')
        v.b = a.n == 0;
      else if (a.t == 'L')
        v.b = !a.b;
      else
        v.b = a.i == 0;
      return v;
    }
    return v;
  }
};

// ------------------------------------------------------------------ parser

struct Tok {
  // s holds the token's text: names in upper case, strings already in code-page bytes, dates
  // without their braces. n is set for numbers only.
  enum K { End, Name, Str, Num, Op, Date } k = End;
  std::string s;
  double n = 0;
};

// A recursive-descent parser with one method per level of precedence, from orExpr, the loosest,
// down to primary. tok_ is always the next unread token. The text and the field list are only
// referred to, so both must outlive the parser.
class Parser {
 public:
  // The first token is read here, so an invalid opening character already throws from the
  // constructor.
  Parser(std::string_view text, const std::vector<FieldInfo>& f, int cp) : src_(text), fields_(f), cp_(cp) { next(); }

  P parseAll() {
    P e = orExpr();
    // Whatever is left after a complete expression is an error, as in "NAME CITY".
    if (tok_.k != Tok::End) fail(err::SyntaxError, "Syntax error in index expression \"" + std::string(src_) + "\" near \"" + tok_.s + "\"");
    return e;
  }
  // Fields read as decoded values rather than stored bytes.
  const std::vector<int>& decoded() const { return decoded_; }
  // Every field read, and whether DELETED() is.
  const std::vector<int>& read() const { return read_; }
  bool readsDeleted() const { return readsDeleted_; }

 private:
  void next() {
    while (pos_ < src_.size() && (src_[pos_] == ' ' || src_[pos_] == '\t')) ++pos_;
    tok_ = Tok{};
    if (pos_ >= src_.size()) return;
    char c = src_[pos_];
    auto up = [](std::string s) {
      for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
      return s;
    };
    if (std::isalpha(uint8_t(c)) || c == '_') {
      size_t b = pos_;
      while (pos_ < src_.size() && (std::isalnum(uint8_t(src_[pos_])) || src_[pos_] == '_')) ++pos_;
      tok_.k = Tok::Name;
      tok_.s = up(std::string(src_.substr(b, pos_ - b)));
      // alias.field or alias->field: the alias is the table's own
      if (pos_ + 1 < src_.size() && src_[pos_] == '.' && (std::isalpha(uint8_t(src_[pos_ + 1])) || src_[pos_ + 1] == '_') &&
          !(src_.size() - pos_ >= 5 && (up(std::string(src_.substr(pos_, 5))) == ".AND." || up(std::string(src_.substr(pos_, 4))) == ".OR." ||
                                        up(std::string(src_.substr(pos_, 5))) == ".NOT."))) {
        ++pos_;
        // The nested call overwrites tok_, so CUST.NAME leaves just NAME and the alias is not
        // checked. The test above looks for the dotted operators first, otherwise A.AND.B would
        // take A for an alias.
        next();
      } else if (pos_ + 1 < src_.size() && src_[pos_] == '-' && src_[pos_ + 1] == '>') {
        pos_ += 2;
        next();
      }
      return;
    }
    if (std::isdigit(uint8_t(c)) || (c == '.' && pos_ + 1 < src_.size() && std::isdigit(uint8_t(src_[pos_ + 1])))) {
      size_t b = pos_;
      while (pos_ < src_.size() && (std::isdigit(uint8_t(src_[pos_])) || src_[pos_] == '.')) ++pos_;
      tok_.k = Tok::Num;
      tok_.s = std::string(src_.substr(b, pos_ - b));
      tok_.n = std::strtod(tok_.s.c_str(), nullptr);
      return;
    }
    if (c == '"' || c == '\'' || c == '[') {
      // There is no escape character, but one kind of quote may contain the others, as in "it's".
      char close = c == '[' ? ']' : c;
      size_t e = src_.find(close, pos_ + 1);
      if (e == std::string::npos) fail(err::SyntaxError, "Unterminated string in index expression \"" + std::string(src_) + "\"");
      tok_.k = Tok::Str;
      // Literals are converted to the table's code page so that they can be compared with field
      // bytes and their size counts key bytes.
      tok_.s = fromUtf8(src_.substr(pos_ + 1, e - pos_ - 1), cp_);
      pos_ = e + 1;
      return;
    }
    if (c == '{') {
      size_t e = src_.find('}', pos_);
      if (e == std::string::npos) fail(err::SyntaxError, "Unterminated date in index expression");
      tok_.k = Tok::Date;
      tok_.s = std::string(src_.substr(pos_ + 1, e - pos_ - 1));
      pos_ = e + 1;
      return;
    }
    if (c == '.') {
      // Numbers such as .5 were taken earlier, so a dot here can only start one of these words, in
      // either case.
      for (const char* w : {".AND.", ".OR.", ".NOT.", ".T.", ".F.", ".Y.", ".N."}) {
        size_t l = std::strlen(w);
        if (up(std::string(src_.substr(pos_, l))) == w) {
          tok_.k = Tok::Op;
          tok_.s = w;
          pos_ += l;
          return;
        }
      }
    }
    // Two-character operators are tried before single ones; otherwise <= would split into < and =.
    for (const char* w : {"==", "<=", ">=", "<>", "!=", "**"}) {
      if (src_.substr(pos_, 2) == w) {
        tok_.k = Tok::Op;
        tok_.s = w;
        pos_ += 2;
        return;
      }
    }
    if (std::strchr("+-*/()=<>#!,$", c)) {
      tok_.k = Tok::Op;
      tok_.s = std::string(1, c);
      ++pos_;
      return;
    }
    fail(err::SyntaxError, "Unexpected character in index expression \"" + std::string(src_) + "\"");
  }
  bool isOp(const char* s) const { return tok_.k == Tok::Op && tok_.s == s; }
  // Checks for the operator and also consumes it.
  void expect(const char* s) {
    if (!isOp(s)) fail(err::SyntaxError, std::string("Missing \"") + s + "\" in index expression \"" + std::string(src_) + "\"");
    next();
  }

  // Joins two operands, works out the type and width of the result and throws on types that don't
  // go together, so BinX::eval has no error path.
  P bin(std::string op, P l, P r) {
    auto b = std::make_unique<BinX>();
    if (op == ".AND." || op == ".OR.") {
      b->type = 'L';
    } else if (op == "+" || op == "-" || op == "*" || op == "/") {
      if (l->type == 'C' && (op == "+" || op == "-")) {
        if (r->type != 'C') fail(err::TypeMismatch, "Operator/operand type mismatch in index expression \"" + std::string(src_) + "\"");
        b->type = 'C';
        // Fields of 10 and 5 bytes give a key of 15, whichever of + and - joins them.
        b->width = l->width + r->width;
      } else if ((l->type == 'D' || l->type == 'T') && (op == "+" || op == "-")) {
        // Subtracting one date from another gives a number; adding or subtracting a number keeps
        // the date type.
        b->type = (op == "-" && (r->type == 'D' || r->type == 'T')) ? 'N' : l->type;
      } else {
        if (l->type == 'C' || r->type == 'C') fail(err::TypeMismatch, "Operator/operand type mismatch in index expression \"" + std::string(src_) + "\"");
        b->type = 'N';
      }
    } else {
      b->type = 'L';
      // Integers compare with any number, and dates with datetimes; other mixed pairs are refused.
      char lt = l->type == 'I' ? 'N' : l->type, rt = r->type == 'I' ? 'N' : r->type;
      if (lt != rt && !((lt == 'D' || lt == 'T') && (rt == 'D' || rt == 'T')))
        fail(err::TypeMismatch, "Operator/operand type mismatch in index expression \"" + std::string(src_) + "\"");
    }
    // Retyping makes an integer field tag its value N, the tag evaluation tests for; n is filled
    // in either case.
    if (l->type == 'I') l->type = 'N';
    if (r->type == 'I') r->type = 'N';
    b->op = std::move(op);
    b->l = std::move(l);
    b->r = std::move(r);
    return b;
  }

  P orExpr() {
    P l = andExpr();
    while (isOp(".OR.")) {
      next();
      l = bin(".OR.", std::move(l), andExpr());
    }
    return l;
  }
  P andExpr() {
    P l = notExpr();
    while (isOp(".AND.")) {
      next();
      l = bin(".AND.", std::move(l), notExpr());
    }
    return l;
  }
  // NOT binds looser than a comparison and tighter than .AND., so "! A = B" negates the whole
  // comparison. The recursion accepts repeated NOTs.
  P notExpr() {
    if (isOp("!") || isOp(".NOT.")) {
      next();
      auto n = std::make_unique<NotX>();
      n->a = notExpr();
      n->type = 'L';
      return n;
    }
    return cmpExpr();
  }
  // Takes one comparison at most: in A = B = C the second sign is left over and parseAll refuses
  // it.
  P cmpExpr() {
    P l = addExpr();
    for (const char* op : {"==", "=", "<>", "!=", "#", "<=", ">=", "<", ">", "$"}) {
      if (isOp(op)) {
        std::string o = op;
        next();
        return bin(o, std::move(l), addExpr());
      }
    }
    return l;
  }
  // Groups from the left, so A - B - C is (A - B) - C.
  P addExpr() {
    P l = mulExpr();
    while (isOp("+") || isOp("-")) {
      std::string o = tok_.s;
      next();
      l = bin(o, std::move(l), mulExpr());
    }
    return l;
  }
  P mulExpr() {
    P l = unary();
    while (isOp("*") || isOp("/")) {
      std::string o = tok_.s;
      next();
      l = bin(o, std::move(l), unary());
    }
    return l;
  }
  // The minus belongs to the operand right after it and is applied before * and /. A leading plus
  // is just skipped.
  P unary() {
    if (isOp("-")) {
      next();
      auto n = std::make_unique<NegX>();
      n->a = unary();
      n->type = 'N';
      return n;
    }
    if (isOp("+")) next();
    return primary();
  }

  // Value of a numeric literal, or -1 when the argument is computed and its value is unknown at
  // compile time. A negative literal is a NegX node, so it gives -1 too.
  static int constInt(const Expr& e) {
    auto* c = dynamic_cast<const ConstX*>(&e);
    return c ? int(c->v.n) : -1;
  }

  P primary() {
    if (isOp("(")) {
      next();
      P e = orExpr();
      expect(")");
      return e;
    }
    if (tok_.k == Tok::Str) {
      auto c = std::make_unique<ConstX>();
      c->type = c->v.t = 'C';
      c->v.s = tok_.s;
      c->width = int(tok_.s.size());
      next();
      return c;
    }
    if (tok_.k == Tok::Num) {
      auto c = std::make_unique<ConstX>();
      c->type = c->v.t = 'N';
      c->v.n = tok_.n;
      next();
      return c;
    }
    if (tok_.k == Tok::Date) {
      auto c = std::make_unique<ConstX>();
      c->type = c->v.t = 'D';
      std::string s = tok_.s;
      // Only year-month-day is read, with or without the leading ^, as in {^2024-03-15}. Empty
      // braces or another layout leave day 0, the empty date.
      if (!s.empty() && s[0] == '^') s.erase(0, 1);
      int y = 0, m = 0, d = 0;
      if (!s.empty() && std::sscanf(s.c_str(), "%d-%d-%d", &y, &m, &d) == 3) c->v.i = julianFromYmd(y, m, d);
      next();
      return c;
    }
    if (tok_.k == Tok::Op && (tok_.s == ".T." || tok_.s == ".F." || tok_.s == ".Y." || tok_.s == ".N.")) {
      auto c = std::make_unique<ConstX>();
      c->type = c->v.t = 'L';
      c->v.b = tok_.s == ".T." || tok_.s == ".Y.";
      next();
      return c;
    }
    if (tok_.k != Tok::Name) fail(err::SyntaxError, "Syntax error in index expression \"" + std::string(src_) + "\"");
    // The name is copied because next() replaces the token; what follows then tells a function
    // call from a field.
    std::string name = tok_.s;
    next();
    if (isOp("(")) return call(name);
    for (size_t i = 0; i < fields_.size(); ++i) {
      std::string fn = fields_[i].name;
      // Tokens are in upper case, so the field name is raised before comparing, which makes the
      // match case-insensitive.
      for (char& ch : fn)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
      if (fn != name) continue;
      auto f = std::make_unique<FieldX>();
      f->index = int(i);
      f->ftype = fields_[i].type;
      read_.push_back(int(i));
      // The five types listed here are those FieldX::eval reads straight from the bytes; the two
      // places must agree. A field used twice is listed twice.
      if (std::string_view("CVQNF").find(f->ftype) == std::string_view::npos) decoded_.push_back(int(i));
      f->width = fields_[i].width;
      switch (fields_[i].type) {
        case 'C':
        case 'V':
        case 'Q':
          f->type = 'C';
          break;
        case 'N':
        case 'F':
        case 'B':
        case 'Y':
          f->type = 'N';
          break;
        case 'I':
          f->type = 'I';
          break;
        case 'D':
          f->type = 'D';
          break;
        case 'T':
          f->type = 'T';
          break;
        case 'L':
          f->type = 'L';
          break;
        default:
          fail(err::FunctionArgument, "Field " + name + " of type " + std::string(1, fields_[i].type) + " cannot be part of an index key");
      }
      return f;
    }
    fail(err::FieldNotFound, errorText(err::FieldNotFound, name));
  }

  // Parses the arguments, resolves the function name and fixes the result's type and width. Widths
  // must be known here since every key of a tag has the same length.
  P call(const std::string& rawName) {
    next();  // (
    std::vector<P> args;
    if (!isOp(")")) {
      for (;;) {
        args.push_back(orExpr());
        if (isOp(",")) {
          next();
          continue;
        }
        break;
      }
    }
    expect(")");
    // Names may be abbreviated to four letters, as the language allows.
    static const char* known[] = {"UPPER", "LOWER", "STR", "DTOS", "SYS", "LEFT", "RIGHT", "SUBSTR", "PADL", "PADR",
                                  "ALLTRIM", "LTRIM", "RTRIM", "TRIM", "IIF", "EMPTY", "DELETED"};
    std::string name;
    for (const char* k : known) {
      std::string ks = k;
      // An exact name always matches; a shortened one needs at least four letters, so SUBS finds
      // SUBSTR but UPP finds nothing. The first match in the table wins.
      if (ks == rawName || (rawName.size() >= 4 && ks.compare(0, rawName.size(), rawName) == 0)) {
        name = ks;
        break;
      }
    }
    // Doesn't return, since fail() throws; the checks that use it need no further handling.
    auto bad = [&]() { fail(err::FunctionArgument, "Function argument value, type, or count is invalid: " + rawName + "() in index expression \"" + std::string(src_) + "\""); };
    if (name.empty()) fail(err::SyntaxError, "Function " + rawName + "() is not available in index expressions");
    if (name == "DELETED") {
      if (!args.empty()) bad();
      auto d = std::make_unique<DeletedX>();
      readsDeleted_ = true;
      d->type = 'L';
      return d;
    }
    auto f = std::make_unique<FuncX>();
    f->name = name;
    f->codepage = cp_;
    f->upper = upperTable(cp_);
    auto want = [&](size_t lo, size_t hi) {
      if (args.size() < lo || args.size() > hi) bad();
    };
    auto isChar = [&](size_t k) {
      if (args[k]->type != 'C') bad();
    };
    // Most functions return text; IIF and EMPTY replace this below.
    f->type = 'C';
    if (name == "UPPER" || name == "LOWER" || name == "ALLTRIM" || name == "LTRIM" || name == "RTRIM" || name == "TRIM") {
      want(1, 1);
      isChar(0);
      // Trimming shortens the value but not the key: the argument's full width is kept and filled
      // with blanks.
      f->width = args[0]->width;
    } else if (name == "STR") {
      want(1, 3);
      // The width has to be a literal, because a computed one could differ from record to record;
      // without it STR gives 10 characters.
      int w = args.size() > 1 ? constInt(*args[1]) : 10;
      if (w < 0) bad();
      f->width = w;
    } else if (name == "DTOS") {
      want(1, 1);
      if (args[0]->type != 'D' && args[0]->type != 'T') bad();
      f->width = 8;
    } else if (name == "SYS") {
      want(2, 2);
      if (constInt(*args[0]) != 11 || (args[1]->type != 'D' && args[1]->type != 'T')) bad();
      f->width = 7;
    } else if (name == "LEFT" || name == "RIGHT") {
      want(2, 2);
      isChar(0);
      int n = constInt(*args[1]);
      // A computed count may reach the whole text, so the argument's full width is reserved.
      // LEFT(NAME, 3) on a 10-byte field gives 3.
      f->width = n < 0 ? args[0]->width : std::min(n, args[0]->width);
    } else if (name == "SUBSTR") {
      want(2, 3);
      isChar(0);
      int s = constInt(*args[1]);
      int n = args.size() > 2 ? constInt(*args[2]) : -1;
      // Bytes left from the start position: for width 10 and start 4 this is 7, so a length of 5
      // gives 5 and no length gives 7. A computed start counts as 1, the widest case.
      int rest = std::max(0, args[0]->width - std::max(s, 1) + 1);
      f->width = n < 0 ? rest : std::min(n, rest);
    } else if (name == "PADL" || name == "PADR") {
      want(2, 3);
      int n = constInt(*args[1]);
      if (n < 0) bad();
      f->width = n;
    } else if (name == "IIF") {
      want(3, 3);
      f->type = args[1]->type;
      // The wider branch sets the key length, and the shorter one is padded to it.
      f->width = std::max(args[1]->width, args[2]->width);
    } else if (name == "EMPTY") {
      want(1, 1);
      f->type = 'L';
    }
    // Same retyping as in bin(), so that functions see integer fields as plain numbers.
    for (auto& a : args)
      if (a->type == 'I') a->type = 'N';
    f->args = std::move(args);
    return f;
  }

  std::string_view src_;
  const std::vector<FieldInfo>& fields_;
  int cp_;
  size_t pos_ = 0;
  std::vector<int> decoded_;
  std::vector<int> read_;
  bool readsDeleted_ = false;
  Tok tok_;
};

// The finished expression. It owns the tree and copies the field lists, so the parser may go away
// after construction.
class Compiled : public KeyExpression {
 public:
  Compiled(std::string text, P root, int cp, const Parser& p)
      : text_(std::move(text)), root_(std::move(root)), cp_(cp), decoded_(p.decoded()), read_(p.read()),
        readsDeleted_(p.readsDeleted()) {
    // The forms most tags have, keyed straight from the field's bytes.
    const Expr* field = root_.get();
    // Looks through an UPPER call at its argument, to see whether that is a bare field.
    if (const auto* f = dynamic_cast<const FuncX*>(field); f && f->name == "UPPER" && f->args.size() == 1) {
      upper_ = f->upper;
      field = f->args[0].get();
    }
    if (const auto* x = dynamic_cast<const FieldX*>(field)) {
      // The direct path is allowed only where the stored bytes carry the whole key: a C field at
      // full width, or an N or F field whose key is a number.
      const bool text = x->ftype == 'C' && x->width == root_->width && root_->type == 'C';
      const bool number = (x->ftype == 'N' || x->ftype == 'F') && !upper_ && root_->type == 'N';
      if (text || number) directField_ = x->index;
    }
    // The table serves the direct path only; for something like UPPER(LEFT(NAME, 3)) the tree does
    // the work.
    if (directField_ < 0) upper_ = nullptr;
  }
  // Gives the same bytes as rawKey but without walking the tree for direct fields, and assigns
  // text into the caller's buffer so its memory can be reused. A change to one of the two must be
  // made in the other.
  void rawKeyInto(const dbf::RecordView& r, std::string& out) const override {
    if (directField_ < 0) {
      out = rawKey(r);
      return;
    }
    std::string_view raw = r.rawField(directField_);
    if (root_->type == 'N') {
      out = orderedDouble(parseNumber(raw));
      return;
    }
    out.assign(raw.data(), raw.size());
    if (int(out.size()) != root_->width) out.resize(size_t(root_->width), ' ');
    if (upper_)
      for (char& c : out) c = char(upper_[uint8_t(c)]);
  }
  // Evaluation is const and no node stores anything while it runs. The decoded fields are appended
  // to the caller's list, which may be null.
  bool concurrent(std::vector<int>* decoded) const override {
    if (decoded) decoded->insert(decoded->end(), decoded_.begin(), decoded_.end());
    return true;
  }
  bool reads(std::vector<int>* fields, bool* deleted) const override {
    if (fields) fields->insert(fields->end(), read_.begin(), read_.end());
    // Joined with the caller's flag, so one variable can gather the answer over several
    // expressions.
    if (deleted) *deleted = *deleted || readsDeleted_;
    return true;
  }
  const std::string& text() const override { return text_; }
  char type() const override { return root_->type; }
  int width() const override { return root_->width; }
  Value evaluate(const dbf::RecordView& r) const override {
    Val v = root_->eval(r);
    switch (root_->type) {
      case 'C':
        // Padding comes before the conversion because the width counts code-page bytes; the UTF-8
        // text may be longer.
        return Value::character(toUtf8(padTo(v.s, root_->width), cp_));
      case 'N':
        return Value::number(v.n);
      case 'I':
        return Value::integer(v.i);
      case 'D':
        return Value::date(int32_t(v.i));
      case 'T':
        return Value::datetime(v.i);
      default:
        return Value::logical(v.b);
    }
  }
  std::string text(const dbf::RecordView& r) const override {
    Val v = root_->eval(r);
    // Only text expressions have a text form; others give an empty string. Unlike evaluate, the
    // bytes stay in the code page.
    if (root_->type != 'C') return {};
    if (int(v.s.size()) != root_->width) v.s.resize(size_t(root_->width), ' ');
    return std::move(v.s);
  }
  // Builds the key bytes from the expression's type: text at its exact width, numbers and dates in
  // ordered form, logicals as one letter.
  std::string rawKey(const dbf::RecordView& r) const override {
    Val v = root_->eval(r);
    switch (root_->type) {
      case 'C':
        if (int(v.s.size()) != root_->width) v.s.resize(size_t(root_->width), ' ');
        return std::move(v.s);
      case 'N':
        return orderedDouble(v.n);
      case 'I':
        // Reached while the expression is still typed I, as for a bare integer field; an
        // arithmetic operator makes the result N and the key a double.
        return orderedInt(int32_t(v.i));
      case 'D':
        return orderedDouble(double(v.i));
      case 'T': {
        if (v.i == 0) return orderedDouble(0);
        // The day is the whole part and the time of day the fraction, so noon adds 0.5. An empty
        // datetime was given key 0 above.
        return orderedDouble(double(datetimeDay(v.i)) + double(datetimeMs(v.i)) / double(kMsPerDay));
      }
      default:
        return v.b ? "T" : "F";
    }
  }
  bool test(const dbf::RecordView& r) const override {
    // An expression that isn't logical filters nothing out.
    if (root_->type != 'L') return true;
    return root_->eval(r).b;
  }

 private:
  std::string text_;
  P root_;
  int cp_;
  std::vector<int> decoded_;
  std::vector<int> read_;
  int directField_ = -1;                  // a bare C, N or F field, or UPPER of a C field
  const unsigned char* upper_ = nullptr;  // UPPER's table
  bool readsDeleted_ = false;
};

}  // namespace

namespace {
// Second compiler, null until one is registered. Atomic, so it can be set while other threads are
// compiling.
std::atomic<KeyCompiler> fuller{nullptr};
}  // namespace

void setKeyCompiler(KeyCompiler c) { fuller.store(c); }
KeyCompiler keyCompiler() { return fuller.load(); }

// Parses with the parser above and falls back on the registered compiler only when that throws an
// Error. Other exceptions, such as a failed allocation, pass straight through.
std::unique_ptr<KeyExpression> compileKeyExpression(std::string_view text, const std::vector<FieldInfo>& fields, int codepage) {
  try {
    Parser p(text, fields, codepage);
    P root = p.parseAll();
    return std::make_unique<Compiled>(std::string(text), std::move(root), codepage, p);
  } catch (const Error&) {
    KeyCompiler c = fuller.load();
    if (!c) throw;
    std::unique_ptr<KeyExpression> e;
    // An Error from the second compiler is dropped, which leaves e null and so brings back the
    // first error below.
    try {
      e = c(text, fields, codepage);
    } catch (const Error&) {
    }
    if (!e) throw;  // the small compiler's reason stands
    return e;
  }
}

}  // namespace xb::cdx

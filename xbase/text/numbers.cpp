#include "xbase/text/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb {

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                             1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
constexpr uint64_t kPow10i[] = {1ull,
                                10ull,
                                100ull,
                                1000ull,
                                10000ull,
                                100000ull,
                                1000000ull,
                                10000000ull,
                                100000000ull,
                                1000000000ull,
                                10000000000ull,
                                100000000000ull,
                                1000000000000ull,
                                10000000000000ull,
                                100000000000000ull,
                                1000000000000000ull,
                                10000000000000000ull,
                                100000000000000000ull,
                                1000000000000000000ull};

constexpr int kMaxDecimals = 18;
constexpr int kMaxWidth = 255;

// Writes the decimal digits of v (at least `minDigits`) backwards ending at `end`; returns the start.
char* writeDigits(char* end, uint64_t v, int minDigits) {
  char* p = end;
  do {
    *--p = char('0' + v % 10);
    v /= 10;
    --minDigits;
  } while (v != 0 || minDigits > 0);
  return p;
}

// |x| * 10^dec rounded to the nearest integer into `r`, when |x| is below
// 1e9, dec at most 9 and the scaled value is far enough from a half that
// the binary error cannot matter; false otherwise (the decimal path decides).
// The scaled value is below 1e18 and not negative, so truncating it is its
// floor.
inline bool nearRounded(double a, int dec, uint64_t& r) {
  if (!(a < 1e9) || dec > 9) return false;
  const double y = a * kPow10[dec];
  const uint64_t fl = uint64_t(y);
  const double fr = y - double(fl);
  if (!(y < 1e9) || !(std::fabs(fr - 0.5) > 1e-6)) return false;
  r = fl + (fr > 0.5 ? 1 : 0);
  return true;
}

// The fixed text of |x| rounded half away from zero to `dec` decimals, into
// buf (at least 400 bytes). Sets `zero` when the rounded value is 0.
int fixedAbs(double x, int dec, char* buf, bool& zero) {
  double a = std::fabs(x);
  // Fast path: far enough from a half that the binary error cannot matter.
  uint64_t r = 0;
  if (nearRounded(a, dec, r)) {
    zero = r == 0;
    char tmp[32];
    char* end = tmp + sizeof tmp;
    char* start = writeDigits(end, r, dec + 1);
    int n = int(end - start);
    int intLen = n - dec;
    std::memcpy(buf, start, size_t(intLen));
    int len = intLen;
    if (dec > 0) {
      buf[len++] = '.';
      std::memcpy(buf + len, start + intLen, size_t(dec));
      len += dec;
    }
    return len;
  }
  // Decimal path: the 15 significant digits the double stands for, rounded as text.
  char e[40];
  std::snprintf(e, sizeof e, "%.14e", a);
  char digits[400];
  int nd = 0;
  for (const char* p = e; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits[nd++] = *p;
  int exp10 = std::atoi(std::strchr(e, 'e') + 1);
  int intDigits = exp10 + 1;      // digits before the point
  int keep = intDigits + dec;     // digits kept
  if (keep < 0) {
    nd = 0;
    intDigits = 0;
  } else if (keep < nd) {
    bool up = digits[keep] >= '5';
    nd = keep;
    if (up) {
      int i = nd - 1;
      for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        std::memmove(digits + 1, digits, size_t(nd));
        digits[0] = '1';
        ++nd;
        ++intDigits;
      }
    }
  }
  zero = true;
  for (int i = 0; i < nd; ++i)
    if (digits[i] != '0') zero = false;
  auto digitAt = [&](int i) { return i >= 0 && i < nd ? digits[i] : '0'; };
  int len = 0;
  if (intDigits <= 0) buf[len++] = '0';
  else
    for (int i = 0; i < intDigits && len < 380; ++i) buf[len++] = digitAt(i);
  if (dec > 0) {
    buf[len++] = '.';
    for (int i = 0; i < dec; ++i) buf[len++] = digitAt(intDigits + i);
  }
  return len;
}

// The width a computed number is shown in: 10 places before the point.
int displayWidth(int dec) { return 10 + (dec > 0 ? dec + 1 : 0); }

// Signed fixed text into buf; returns its length. An infinite or NaN value
// has no digits: it is shown as asterisks across a computed number's width.
int fixedText(double x, int dec, char* buf) {
  if (dec < 0) dec = 0;
  if (dec > kMaxDecimals) dec = kMaxDecimals;
  if (!std::isfinite(x)) {
    int w = displayWidth(dec);
    std::memset(buf, '*', size_t(w));
    return w;
  }
  bool zero = false;
  int n = fixedAbs(x, dec, buf + 1, zero);
  if (x < 0 && !zero) {
    buf[0] = '-';
    return n + 1;
  }
  std::memmove(buf, buf + 1, size_t(n));
  return n;
}

// The fixed-point text of a currency amount (1/10000 units) with `dec`
// decimals, from the integer itself: no double rounds its last digits away.
int currencyFixedText(int64_t units, int dec, char* buf) {
  uint64_t mag = units < 0 ? uint64_t(0) - uint64_t(units) : uint64_t(units);
  uint64_t scaled = mag, unit = 10000;
  if (dec < 4) {
    uint64_t div = 1;
    for (int i = dec; i < 4; ++i) div *= 10;
    scaled = mag / div + (mag % div >= div / 2 ? 1 : 0);
    unit = 10000 / div;
  }
  int n = 0;
  if (units < 0 && scaled != 0) buf[n++] = '-';
  n += std::snprintf(buf + n, 24, "%llu", static_cast<unsigned long long>(scaled / unit));
  if (dec > 0) {
    buf[n++] = '.';
    int shown = dec < 4 ? dec : 4;
    n += std::snprintf(buf + n, 8, "%0*llu", shown, static_cast<unsigned long long>(scaled % unit));
    for (int i = 4; i < dec; ++i) buf[n++] = '0';
  }
  buf[n] = 0;
  return n;
}

// STR()'s fitting: fewer decimals, then none, then asterisks.
template <class Text>
void appendFitted(std::string& out, int width, int decimals, Text text) {
  if (width < 1) return;
  if (width > kMaxWidth) width = kMaxWidth;
  if (decimals < 0) decimals = 0;
  if (decimals > kMaxDecimals) decimals = kMaxDecimals;
  char buf[420];
  for (int d = decimals; d >= 0; --d) {
    int len = text(d, buf);
    const char* p = buf;
    if (len > width && d > 0) {
      // A leading zero goes before any decimal: STR(0.5, 2, 1) = ".5".
      if (p[0] == '0') {
        ++p;
        --len;
      } else if (p[0] == '-' && p[1] == '0') {
        buf[1] = '-';
        ++p;
        --len;
      }
    }
    if (len <= width) {
      out.append(size_t(width - len), ' ');
      out.append(p, size_t(len));
      return;
    }
  }
  out.append(size_t(width), '*');
}

void appendStr(std::string& out, double n, int width, int decimals) {
  if (width >= 1 && !std::isfinite(n)) {
    out.append(size_t(width > kMaxWidth ? kMaxWidth : width), '*');
    return;
  }
  appendFitted(out, width, decimals, [n](int d, char* buf) { return fixedText(n, d, buf); });
}

}  // namespace

// ---- VAL ----

double val(std::string_view s) {
  char point = rt().set.point;
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  char buf[400];
  int n = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') buf[n++] = '-';
    ++i;
  }
  int digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 350) buf[n++] = s[i++], ++digits;
  if (i < s.size() && (s[i] == point || s[i] == '.') && (s[i] == point || point == '.')) {
    ++i;
    buf[n++] = '.';
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 380) buf[n++] = s[i++], ++digits;
  }
  if (digits == 0) return 0;
  if (i + 1 < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && s[j] >= '0' && s[j] <= '9') {
      buf[n++] = 'e';
      for (size_t k = i + 1; k < j; ++k) buf[n++] = s[k];
      while (j < s.size() && s[j] >= '0' && s[j] <= '9' && n < 395) buf[n++] = s[j++];
    }
  }
  double v = 0;
  auto r = std::from_chars(buf, buf + n, v);
  if (r.ec == std::errc::result_out_of_range) return buf[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  return v;
}

Value valValue(std::string_view s) { return Value::number(val(s)); }

// ---- rounding ----

double roundHalfAway(double x, int places) {
  if (!std::isfinite(x) || x == 0) return x;
  if (places > kMaxDecimals) places = kMaxDecimals;
  if (places >= 0) {
    char buf[420];
    int n = fixedText(x, places, buf);
    double v = 0;
    std::from_chars(buf, buf + n, v);
    return v;
  }
  int k = -places;
  if (k > 18) return 0;
  double scaled = roundHalfAway(x / kPow10[k], 0);
  return scaled * kPow10[k];
}

std::string str(double n, int width, int decimals) {
  std::string out;
  appendStr(out, n, width, decimals);
  return out;
}

std::string strCurrency(int64_t units, int width, int decimals) {
  std::string out;
  appendFitted(out, width, decimals, [units](int d, char* buf) { return currencyFixedText(units, d, buf); });
  return out;
}

std::string currencyText(int64_t units) {
  char buf[40];
  return std::string(buf, size_t(currencyFixedText(units, 4, buf)));
}

std::string fixed(double x, int decimals) {
  char buf[420];
  return std::string(buf, size_t(fixedText(x, decimals, buf)));
}

void appendFixed(std::string& out, double x, int decimals) {
  char buf[420];
  out.append(buf, size_t(fixedText(x, decimals, buf)));
}

bool putFixed(char* field, int width, double x, int decimals) {
  if (width <= 0 || !std::isfinite(x)) return false;
  const int dec = std::clamp(decimals, 0, kMaxDecimals);
  uint64_t r = 0;
  if (nearRounded(std::fabs(x), dec, r)) {
    // Written from the right: the decimals, the point, the whole part (at
    // least one digit), the sign of a value that did not round to zero.
    const bool zero = r == 0;
    char tmp[32];
    char* end = tmp + sizeof tmp;
    char* p = end;
    int digits = 0;
    do {
      if (dec > 0 && digits == dec) *--p = '.';
      *--p = char('0' + r % 10);
      r /= 10;
      ++digits;
    } while (r != 0 || digits <= dec);
    if (x < 0 && !zero) *--p = '-';
    const int n = int(end - p);
    if (n > width) return false;
    std::memset(field, ' ', size_t(width - n));
    std::memcpy(field + (width - n), p, size_t(n));
    return true;
  }
  char buf[420];
  const int n = fixedText(x, dec, buf);
  if (n > width) return false;
  std::memset(field, ' ', size_t(width - n));
  std::memcpy(field + (width - n), buf, size_t(n));
  return true;
}

// ---- TRANSFORM ----

namespace {

struct Picture {
  uint64_t codes = 0;     // function characters present, one bit each
  std::string_view tmpl;  // template after the codes
  static int bit(char c) { return (c >= 'a' && c <= 'z' ? c - 32 : c) & 63; }
  bool has(char c) const { return codes & (uint64_t(1) << bit(c)); }
  bool any() const { return codes != 0; }
};

Picture parsePicture(std::string_view pic) {
  Picture p;
  if (!pic.empty() && pic[0] == '@') {
    size_t sp = pic.find(' ');
    std::string_view codes = pic.substr(1, sp == std::string_view::npos ? std::string_view::npos : sp - 1);
    for (char c : codes) p.codes |= uint64_t(1) << Picture::bit(c);
    if (sp != std::string_view::npos) p.tmpl = pic.substr(sp + 1);
  } else {
    p.tmpl = pic;
  }
  return p;
}

// '*' is a digit place that shows an asterisk where no digit is (check protection).
bool isDigitSlot(char c) { return c == '9' || c == '#' || c == '*'; }

// Applies the justification and trimming codes shared by all kinds.
std::string finish(std::string s, const Picture& p) {
  if (!p.any()) return s;
  if (p.has('T')) s = alltrim(s);
  if (p.has('B')) {
    std::string t = ltrim(s);
    s = padr(t, len(s));
  } else if (p.has('J')) {
    std::string t = rtrim(s);
    s = padl(t, len(s));
  }
  return s;
}

std::string numberByTemplate(double n, const Picture& p) {
  std::string_view t = p.tmpl;
  const SetOptions& set = rt().set;
  size_t pointAt = t.find('.');
  int decSlots = 0;
  if (pointAt != std::string_view::npos)
    for (size_t i = pointAt + 1; i < t.size(); ++i) decSlots += isDigitSlot(t[i]);
  if (!std::isfinite(n)) return std::string(t.size(), '*');
  char buf[420];
  bool zero = false;
  // Places past the 18th decimal show zeros.
  int dec = std::min(decSlots, kMaxDecimals);
  int len = fixedAbs(n, dec, buf, zero);
  bool neg = n < 0 && !zero;
  std::string_view intDigits(buf, size_t(dec > 0 ? len - dec - 1 : len));
  std::string_view fracDigits = dec > 0 ? std::string_view(buf + len - dec, size_t(dec)) : std::string_view();
  size_t intEnd = pointAt == std::string_view::npos ? t.size() : pointAt;
  int intSlots = 0;
  for (size_t i = 0; i < intEnd; ++i) intSlots += isDigitSlot(t[i]);
  bool paren = p.has('(');
  auto needed = [&] { return int(intDigits.size()) + ((neg && !paren) ? 1 : 0); };
  // The "0" before the point goes first when there is no room for it: ".50".
  if (needed() > intSlots && intDigits == "0") intDigits = {};
  if (needed() > intSlots) return std::string(t.size(), '*');
  std::string out(t.size(), ' ');
  // Integer part from the point leftwards.
  int di = int(intDigits.size()) - 1;
  bool signDone = !neg || paren;
  bool stars = t.substr(0, intEnd).find('*') != std::string_view::npos;
  for (size_t k = intEnd; k-- > 0;) {
    char c = t[k];
    if (isDigitSlot(c)) {
      if (di >= 0) out[k] = intDigits[size_t(di--)];
      else if (!signDone && !p.has('L')) out[k] = '-', signDone = true;
      else if (p.has('L')) out[k] = '0';
      else if (c == '*') out[k] = '*';
    } else if (c == ',') {
      out[k] = (di >= 0 || p.has('L')) ? set.separator : stars ? '*' : ' ';
    } else {
      out[k] = c;
    }
  }
  if (!signDone) {
    // With leading zeros the sign takes the first slot.
    for (size_t k = 0; k < intEnd; ++k)
      if (isDigitSlot(t[k])) {
        out[k] = '-';
        break;
      }
  }
  if (pointAt != std::string_view::npos) {
    out[pointAt] = set.point;
    size_t fi = 0;
    for (size_t k = pointAt + 1; k < t.size(); ++k) {
      char c = t[k];
      if (isDigitSlot(c)) out[k] = fi < fracDigits.size() ? fracDigits[fi++] : '0';
      else if (c == ',') out[k] = set.separator;
      else out[k] = c;
    }
  }
  if (paren && neg) out = "(" + out + ")";
  return out;
}

std::string numberPlain(const Value& v) {
  std::string s = numberDisplay(v);
  return alltrim(s);
}

std::string transformNumber(const Value& v, const Picture& p) {
  double n = v.toDouble();
  std::string s;
  if (p.tmpl.empty()) {
    if (p.has('L')) {
      int w = v.width() > 0 ? v.width() : 10;
      s = str(n, w, v.kind() == Kind::Currency ? 4 : std::max(0, v.decimals()));
      bool neg = !s.empty() && s.find('-') != std::string::npos;
      for (char& c : s)
        if (c == ' ' || c == '-') c = '0';
      if (neg) s[0] = '-';
    } else {
      s = numberPlain(v);
      if (rt().set.point != '.')
        for (char& c : s)
          if (c == '.') c = rt().set.point;
    }
  } else {
    s = numberByTemplate(n, p);
  }
  if (p.has('Z') && n == 0) s.assign(size_t(len(s)), ' ');
  return finish(std::move(s), p);
}

std::string textByTemplate(std::string_view s, const Picture& p) {
  bool insert = p.has('R');
  std::string out;
  size_t sp = 0;
  auto nextChar = [&](std::string& dst) -> bool {
    if (sp >= s.size()) return false;
    size_t b = sp;
    utf8Next(s, sp);
    dst.assign(s.substr(b, sp - b));
    return true;
  };
  std::string ch;
  for (char c : p.tmpl) {
    bool slot = c == 'X' || c == '9' || c == '#' || c == '!' || c == 'A' || c == 'N' || c == 'L' || c == 'Y';
    if (slot) {
      if (nextChar(ch)) out += c == '!' ? upper(ch) : ch;
      else out += ' ';
    } else {
      out += c;
      if (!insert) nextChar(ch);  // a literal takes the place of a character
    }
  }
  return out;
}

}  // namespace

std::string transform(double n, std::string_view picture) { return transform(Value::number(n), picture); }

std::string transform(const Value& v, std::string_view picture) {
  if (v.isNull()) return ".NULL.";
  Picture p = parsePicture(picture);
  if (v.isNumeric()) return transformNumber(v, p);
  switch (v.kind()) {
    case Kind::Character:
    case Kind::Memo: {
      std::string s = p.tmpl.empty() ? v.str() : textByTemplate(v.str(), p);
      if (p.has('!')) s = upper(s);
      return finish(std::move(s), p);
    }
    case Kind::Date: return finish(dtoc(v.julian()), p);
    case Kind::DateTime: return finish(ttoc(v.dtMs()), p);
    case Kind::Logical: {
      if (p.tmpl == "Y" || p.tmpl == "y") return v.asBool() ? "Y" : "N";
      if (p.tmpl == "L" || p.tmpl == "l") return v.asBool() ? "T" : "F";
      return v.asBool() ? ".T." : ".F.";
    }
    case Kind::Binary: return v.str();
    default: return {};
  }
}

std::string numberDisplay(const Value& v) {
  switch (v.kind()) {
    case Kind::Integer: return str(double(v.asInt()), v.width() > 0 ? v.width() : 11, 0);
    case Kind::Currency: {
      std::string s = currencyText(v.asInt());
      int w = v.width() > 0 ? v.width() : 20;
      return len(s) >= w ? s : padl(s, w);
    }
    case Kind::Numeric: {
      int d = v.decimals() >= 0 ? v.decimals() : rt().set.decimals;
      int w = v.width() > 0 ? v.width() : displayWidth(d);
      if (!std::isfinite(v.toDouble())) return std::string(size_t(std::clamp(w, 1, kMaxWidth)), '*');
      if (v.width() <= 0) {
        // A computed number never overflows its display: widen instead.
        std::string s = fixed(v.toDouble(), d);
        return len(s) >= w ? s : padl(s, w);
      }
      return str(v.toDouble(), w, d);
    }
    default: return {};
  }
}

// ---- arithmetic ----

double xint(double x) { return std::trunc(x); }
double xceiling(double x) { return std::ceil(x); }
double xfloor(double x) { return std::floor(x); }
double xabs(double x) { return std::fabs(x); }
int xsign(double x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }

double xmod(double a, double b) {
  if (b == 0) throw Error::of(err::DivisionByZero);
  double r = std::fmod(a, b);
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  return r;
}

namespace {
Value pick(const std::vector<Value>& args, bool wantMax) {
  if (args.empty()) throw Error::of(err::FunctionArgument);
  for (const Value& a : args)
    if (a.isNull()) return Value::null(args[0].kind());
  size_t best = 0;
  for (size_t i = 1; i < args.size(); ++i) {
    int c = compare(args[i], args[best], true);
    if (wantMax ? c > 0 : c < 0) best = i;
  }
  return args[best];
}
}  // namespace

Value xmax(const std::vector<Value>& args) { return pick(args, true); }
Value xmin(const std::vector<Value>& args) { return pick(args, false); }

}  // namespace xb

#include "xbase/value/value.h"

#include <algorithm>
#include <cstring>

#include <cmath>

#include "xbase/text/codepage.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb {

double Value::toDouble() const {
  switch (kind_) {
    case Kind::Numeric: return d_;
    case Kind::Integer: return double(i_);
    case Kind::Currency: return double(i_) / 10000.0;
    default: return 0;
  }
}

char typeLetter(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return 'X';
    case Kind::Character: return 'C';
    case Kind::Numeric:
    case Kind::Integer: return 'N';
    case Kind::Currency: return 'Y';
    case Kind::Date: return 'D';
    case Kind::DateTime: return 'T';
    case Kind::Logical: return 'L';
    case Kind::Memo: return 'M';
    case Kind::Binary: return v.binaryLetter() ? v.binaryLetter() : 'W';
    case Kind::Object: return 'O';
  }
  return 'U';
}

char vartypeLetter(const Value& v, bool nullType) {
  if (v.isNull() && !nullType) return 'X';
  switch (v.kind()) {
    case Kind::Memo: return 'C';
    case Kind::Binary: return v.binaryLetter() == 'G' ? 'G' : 'Q';
    default: return typeLetter(v);
  }
}

bool isEmpty(const Value& v) {
  if (v.isNull()) return false;
  switch (v.kind()) {
    case Kind::Null: return false;
    case Kind::Character:
    case Kind::Memo:
      for (char c : v.str())
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
      return true;
    case Kind::Numeric: return v.toDouble() == 0;
    case Kind::Integer:
    case Kind::Currency:
    case Kind::Date:
    case Kind::DateTime:
    case Kind::Logical: return v.asInt() == 0;
    case Kind::Binary: return v.str().empty();
    case Kind::Object: return false;
  }
  return false;
}

namespace {

// Weight of one character in MACHINE order: its Windows-1250 byte, or past the
// byte range for characters the page lacks (ordered by code point).
inline uint32_t machineWeight(char32_t cp) {
  if (cp < 0x80) return cp;
  int b = codepageByte(cp, 1250);
  return b >= 0 ? uint32_t(b) : 0x100 + uint32_t(cp);
}

int sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

}  // namespace

int compareText(std::string_view a, std::string_view b, bool prefix, bool padBlanks) {
  // The bytes both texts share decide nothing: start at the first character
  // that differs (a UTF-8 sequence is never split), so equal texts cost one
  // pass of byte compares.
  size_t n = std::min(a.size(), b.size()), k = 0;
  while (k + 8 <= n && std::memcmp(a.data() + k, b.data() + k, 8) == 0) k += 8;
  while (k < n && a[k] == b[k]) ++k;
  auto continuation = [](std::string_view s, size_t at) {
    return at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80;
  };
  while (k > 0 && (continuation(a, k) || continuation(b, k))) --k;
  size_t i = k, j = k;
  for (;;) {
    bool aEnd = i >= a.size(), bEnd = j >= b.size();
    if (bEnd && prefix) return 0;
    if (aEnd && bEnd) return 0;
    char32_t ca, cb;
    if (aEnd) {
      if (!padBlanks && !prefix) return -1;
      ca = U' ';
    } else {
      unsigned char u = static_cast<unsigned char>(a[i]);
      ca = u < 0x80 ? (++i, char32_t(u)) : utf8Next(a, i);
    }
    if (bEnd) {
      if (!padBlanks) return 1;
      cb = U' ';
    } else {
      unsigned char u = static_cast<unsigned char>(b[j]);
      cb = u < 0x80 ? (++j, char32_t(u)) : utf8Next(b, j);
    }
    if (ca != cb) {
      uint32_t wa = machineWeight(ca), wb = machineWeight(cb);
      if (wa != wb) return wa < wb ? -1 : 1;
    }
    if (aEnd && bEnd) return 0;
  }
}

int compare(const Value& a, const Value& b) { return compare(a, b, rt().set.exact); }

int compare(const Value& a, const Value& b, bool exact) {
  if (a.isText() && b.isText()) return compareText(a.str(), b.str(), !exact, true);
  if (a.isNumeric() && b.isNumeric()) {
    if (a.kind() == Kind::Currency && b.kind() == Kind::Currency) return a.asInt() < b.asInt() ? -1 : a.asInt() > b.asInt();
    if (a.kind() == Kind::Integer && b.kind() == Kind::Integer) return a.asInt() < b.asInt() ? -1 : a.asInt() > b.asInt();
    return sign(a.toDouble() - b.toDouble());
  }
  if (a.isDateKind() && b.isDateKind()) {
    int64_t x = a.kind() == Kind::Date ? datetimeFrom(a.julian(), 0) : a.dtMs();
    int64_t y = b.kind() == Kind::Date ? datetimeFrom(b.julian(), 0) : b.dtMs();
    return x < y ? -1 : x > y;
  }
  if (a.kind() == Kind::Logical && b.kind() == Kind::Logical) return int(a.asBool()) - int(b.asBool());
  if (a.kind() == Kind::Binary && b.kind() == Kind::Binary) {
    int c = a.str().compare(b.str());
    return c < 0 ? -1 : c > 0;
  }
  throw Error::of(err::TypeMismatch);
}

bool equals(const Value& a, const Value& b) {
  if (a.kind() == Kind::Object && b.kind() == Kind::Object) return a.obj() == b.obj();
  return compare(a, b) == 0;
}

bool exactlyEquals(const Value& a, const Value& b) {
  if (a.isText() && b.isText()) return a.str() == b.str();
  if (a.kind() == Kind::Object && b.kind() == Kind::Object) return a.obj() == b.obj();
  return compare(a, b, true) == 0;
}

bool sameValue(const Value& a, const Value& b) {
  if (a.kind() != b.kind() || a.isNull() != b.isNull()) return false;
  if (a.isNull()) return true;
  switch (a.kind()) {
    case Kind::Character:
    case Kind::Memo:
    case Kind::Binary: return a.str() == b.str();
    case Kind::Numeric: return a.toDouble() == b.toDouble();
    case Kind::Object: return a.obj() == b.obj();
    default: return a.asInt() == b.asInt();
  }
}

}  // namespace xb

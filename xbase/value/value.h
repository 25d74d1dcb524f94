// xb::Value: one value of the xBase language — character, numeric, integer,
// currency, date, datetime, logical, memo, binary, object reference, or null.
// Character and memo data are UTF-8; every length counts characters. Comparison
// follows the original engine: `=` obeys SET EXACT, `==` is exact, and values of
// kinds that cannot be compared raise error 107.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace xb {

class Object;  // xbase/vars: objects with a member table

enum class Kind : uint8_t {
  Null,       // .NULL. without a type
  Character,  // C, V
  Numeric,    // N, F, B: double with display width and decimals
  Integer,    // I
  Currency,   // Y: int64 in 1/10000
  Date,       // Julian day; 0 = empty
  DateTime,   // ms since Julian day 0; 0 = empty
  Logical,
  Memo,       // M: text
  Binary,     // G, W, Q, binary memo: bytes
  Object,
};

class Value {
 public:
  Value() : kind_(Kind::Logical) {}  // an uninitialised variable is .F.

  static Value null(Kind typed = Kind::Null) {
    Value v;
    v.kind_ = typed;
    v.null_ = true;
    return v;
  }
  static Value character(std::string utf8) {
    Value v;
    v.kind_ = Kind::Character;
    v.s_ = std::move(utf8);
    return v;
  }
  // `width`/`decimals` are the display size where the value came from a field
  // or a literal; -1 when unknown (SET DECIMALS then governs display).
  static Value number(double d, int width = -1, int decimals = -1) {
    Value v;
    v.kind_ = Kind::Numeric;
    v.d_ = d;
    v.width_ = int16_t(width);
    v.decimals_ = int16_t(decimals);
    return v;
  }
  static Value integer(int64_t i) {
    Value v;
    v.kind_ = Kind::Integer;
    v.i_ = i;
    return v;
  }
  static Value currency(int64_t tenThousandths) {
    Value v;
    v.kind_ = Kind::Currency;
    v.i_ = tenThousandths;
    return v;
  }
  static Value date(int32_t julianDay) {
    Value v;
    v.kind_ = Kind::Date;
    v.i_ = julianDay;
    return v;
  }
  static Value datetime(int64_t ms) {
    Value v;
    v.kind_ = Kind::DateTime;
    v.i_ = ms;
    return v;
  }
  static Value logical(bool b) {
    Value v;
    v.kind_ = Kind::Logical;
    v.i_ = b ? 1 : 0;
    return v;
  }
  static Value memo(std::string utf8) {
    Value v = character(std::move(utf8));
    v.kind_ = Kind::Memo;
    return v;
  }
  // `letter` is the type letter TYPE() reports: 'G' general, 'W' blob, 'Q' varbinary.
  static Value binary(std::string bytes, char letter = 'W') {
    Value v;
    v.kind_ = Kind::Binary;
    v.s_ = std::move(bytes);
    v.letter_ = letter;
    return v;
  }
  static Value object(std::shared_ptr<Object> o) {
    Value v;
    v.kind_ = Kind::Object;
    v.o_ = std::move(o);
    if (!v.o_) v.null_ = true;
    return v;
  }

  Kind kind() const { return kind_; }
  bool isNull() const { return null_; }
  bool isText() const { return kind_ == Kind::Character || kind_ == Kind::Memo; }
  bool isNumeric() const { return kind_ == Kind::Numeric || kind_ == Kind::Integer || kind_ == Kind::Currency; }
  bool isDateKind() const { return kind_ == Kind::Date || kind_ == Kind::DateTime; }

  // Accessors; the value must be of a fitting kind (checked in debug use by callers).
  const std::string& str() const { return s_; }  // Character, Memo, Binary
  std::string& str() { return s_; }
  double toDouble() const;                         // any numeric kind
  int64_t asInt() const { return i_; }             // Integer; Currency in 1/10000
  int32_t julian() const { return int32_t(i_); }  // Date
  int64_t dtMs() const { return i_; }              // DateTime
  bool asBool() const { return i_ != 0; }          // Logical
  const std::shared_ptr<Object>& obj() const { return o_; }
  int width() const { return width_; }
  int decimals() const { return decimals_; }
  char binaryLetter() const { return letter_; }

  Value& setDisplay(int width, int decimals) {
    width_ = int16_t(width);
    decimals_ = int16_t(decimals);
    return *this;
  }

 private:
  Kind kind_;
  bool null_ = false;
  char letter_ = 0;
  int16_t width_ = -1;
  int16_t decimals_ = -1;
  double d_ = 0;
  int64_t i_ = 0;
  std::string s_;
  std::shared_ptr<Object> o_;
};

// TYPE() letter: C N D T L M G W Q Y O X(null, untyped) and 'U' never (callers).
// Integer reports 'N', currency 'Y'; a typed null reports its type.
char typeLetter(const Value& v);
// VARTYPE() letter: as TYPE but memo is 'C' and any null is 'X' (unless nullType).
char vartypeLetter(const Value& v, bool nullType = false);

// EMPTY(): blank text, zero, empty date, .F., empty binary. A null is not empty.
bool isEmpty(const Value& v);

// NVL(a, b).
inline const Value& nvl(const Value& a, const Value& b) { return a.isNull() ? b : a; }

// Three-way comparison as the relational operators see it: text by the MACHINE
// order of the Windows-1250 bytes, with SET EXACT OFF stopping at the end of
// the right operand. Throws Error 107 for kinds that cannot be compared.
// A null on either side compares as unknown: callers check isNull first.
int compare(const Value& a, const Value& b);
int compare(const Value& a, const Value& b, bool exact);
// `a = b` under the current SET EXACT; `a == b` exactly (text: same length too).
bool equals(const Value& a, const Value& b);
bool exactlyEquals(const Value& a, const Value& b);

// Strict equality of kind and content, for tests and containers (not xBase `=`).
bool sameValue(const Value& a, const Value& b);

// Text comparison primitive: MACHINE order of the 1250 bytes. With `prefix`
// (SET EXACT OFF) only the first LEN(b) characters of a are compared; with
// `padBlanks` the shorter side is taken as padded with blanks.
int compareText(std::string_view a, std::string_view b, bool prefix, bool padBlanks);

}  // namespace xb

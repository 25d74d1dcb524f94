#include "xbase/expr/operators.h"

#include <cmath>
#include <cstring>

#include "xbase/expr/expr.h"
#include "xbase/text/collation.h"
#include "xbase/text/strings.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::expr {
namespace {

[[noreturn]] void mismatch() { throw Error::of(xb::err::TypeMismatch); }

bool numericKind(Kind k) { return k == Kind::Numeric || k == Kind::Integer || k == Kind::Currency; }
bool textKind(Kind k) { return k == Kind::Character || k == Kind::Memo; }

// The numeric result kind of two numeric kinds (Kind::Null counts as any).
Kind numericResult(Kind a, Kind b, bool integerKeeps) {
  if (a == Kind::Currency || b == Kind::Currency) return Kind::Currency;
  if (integerKeeps && (a == Kind::Integer || a == Kind::Null) && (b == Kind::Integer || b == Kind::Null)) return Kind::Integer;
  return Kind::Numeric;
}

int maxDecimals(const Value& a, const Value& b) {
  int da = a.kind() == Kind::Numeric ? a.decimals() : 0;
  int db = b.kind() == Kind::Numeric ? b.decimals() : 0;
  if (da < 0 || db < 0) return -1;
  return da > db ? da : db;
}

int64_t toCurrency(const Value& v) {
  if (v.kind() == Kind::Currency) return v.asInt();
  double d = v.toDouble() * 10000.0;
  if (!(d > -9.2e18 && d < 9.2e18)) throw Error::of(xb::err::NumericOverflow);
  return int64_t(std::llround(d));
}

Value currencyFrom(long double units) {
  long double r = std::round(units);
  if (r > 9.2e18L || r < -9.2e18L) throw Error::of(xb::err::NumericOverflow);
  return Value::currency(int64_t(r));
}

// Both operands numeric (or null); the null case is handled by the caller.
void requireNumeric(const Value& a, const Value& b) {
  if (!(numericKind(a.kind()) || a.kind() == Kind::Null) || !(numericKind(b.kind()) || b.kind() == Kind::Null)) mismatch();
}

// A null result of the operator's kind, once the kinds were checked.
Value nullOf(Kind k) { return Value::null(k); }

Value arith(char op, const Value& a, const Value& b) {
  requireNumeric(a, b);
  Kind rk = numericResult(a.kind(), b.kind(), op == '+' || op == '-' || op == '*' || op == '%');
  if (op == '^') rk = Kind::Numeric;
  if (a.isNull() || b.isNull()) return nullOf(rk);
  if (rk == Kind::Integer) {
    int64_t x = a.asInt(), y = b.asInt(), r = 0;
    bool over = false;
    switch (op) {
      case '+': over = __builtin_add_overflow(x, y, &r); break;
      case '-': over = __builtin_sub_overflow(x, y, &r); break;
      case '*': over = __builtin_mul_overflow(x, y, &r); break;
      case '%':
        if (y == 0) throw Error(err::DivisionByZero, "Division by zero.");
        r = y == -1 ? 0 : x % y;  // INT64_MIN % -1 traps
        if (r != 0 && ((r < 0) != (y < 0))) r += y;
        break;
    }
    if (!over) return Value::integer(r);
    rk = Kind::Numeric;
  }
  if (rk == Kind::Currency) {
    int64_t x = toCurrency(a), y = toCurrency(b);
    switch (op) {
      case '+': return currencyFrom((long double)x + (long double)y);
      case '-': return currencyFrom((long double)x - (long double)y);
      case '*':
        // Exact for two currencies; a plain number multiplies at full precision.
        if (a.kind() == Kind::Currency && b.kind() == Kind::Currency) return currencyFrom((long double)x * (long double)y / 10000.0L);
        return currencyFrom(a.kind() == Kind::Currency ? (long double)x * (long double)b.toDouble()
                                                       : (long double)a.toDouble() * (long double)y);
      case '/': {
        long double den = b.kind() == Kind::Currency ? (long double)y / 10000.0L : (long double)b.toDouble();
        if (den == 0) throw Error(err::DivisionByZero, "Division by zero.");
        long double num = a.kind() == Kind::Currency ? (long double)x : (long double)a.toDouble() * 10000.0L;
        return currencyFrom(num / den);
      }
      case '%': {
        if (y == 0) throw Error(err::DivisionByZero, "Division by zero.");
        int64_t r = y == -1 ? 0 : x % y;
        if (r != 0 && ((r < 0) != (y < 0))) r += y;
        return Value::currency(r);
      }
    }
  }
  double x = a.toDouble(), y = b.toDouble();
  switch (op) {
    case '+': return Value::number(x + y, -1, maxDecimals(a, b));
    case '-': return Value::number(x - y, -1, maxDecimals(a, b));
    case '*': {
      int da = a.kind() == Kind::Numeric ? a.decimals() : 0, db = b.kind() == Kind::Numeric ? b.decimals() : 0;
      return Value::number(x * y, -1, da < 0 || db < 0 ? -1 : da + db);
    }
    case '/':
      if (y == 0) throw Error(err::DivisionByZero, "Division by zero.");
      return Value::number(x / y);
    case '%': {
      if (y == 0) throw Error(err::DivisionByZero, "Division by zero.");
      double r = std::fmod(x, y);
      if (r != 0 && ((r < 0) != (y < 0))) r += y;
      return Value::number(r, -1, maxDecimals(a, b));
    }
    case '^': return Value::number(std::pow(x, y));
  }
  mismatch();
}

// Fractions of a day are dropped. Beyond any calendar: overflow.
int64_t daysOf(const Value& n) {
  double d = n.toDouble();
  if (!(d > -1e7 && d < 1e7)) throw Error::of(xb::err::NumericOverflow);
  return int64_t(d);
}
int64_t msOfSeconds(const Value& n) {
  double d = n.toDouble();
  if (!(d > -1e12 && d < 1e12)) throw Error::of(xb::err::NumericOverflow);
  return int64_t(std::llround(d * 1000.0));
}

Value addDays(const Value& d, const Value& n, int sign) {
  if (d.julian() == 0) return d;  // the empty date stays empty
  int64_t jd = int64_t(d.julian()) + sign * daysOf(n);
  if (jd < 1 || jd > 5373484) throw Error::of(xb::err::NumericOverflow);  // beyond 9999-12-31
  return Value::date(int32_t(jd));
}

Value addSeconds(const Value& t, const Value& n, int sign) {
  if (t.dtMs() == 0) return t;
  int64_t ms = t.dtMs() + sign * msOfSeconds(n);
  if (ms <= 0) throw Error::of(xb::err::NumericOverflow);
  return Value::datetime(ms);
}

}  // namespace

Value add(const Value& a, const Value& b) {
  Kind ka = a.kind(), kb = b.kind();
  if (textKind(ka) || textKind(kb)) {
    if (!(textKind(ka) || ka == Kind::Null) || !(textKind(kb) || kb == Kind::Null)) mismatch();
    if (a.isNull() || b.isNull()) return nullOf(Kind::Character);
    std::string s;
    s.reserve(a.str().size() + b.str().size());
    s.append(a.str()).append(b.str());
    return Value::character(std::move(s));
  }
  if (ka == Kind::Date || kb == Kind::Date || ka == Kind::DateTime || kb == Kind::DateTime) {
    bool aDate = a.isDateKind();
    const Value& d = aDate ? a : b;
    const Value& n = aDate ? b : a;
    if (!(numericKind(n.kind()) || n.kind() == Kind::Null)) mismatch();
    if (a.isNull() || b.isNull()) return nullOf(d.kind());
    return d.kind() == Kind::Date ? addDays(d, n, 1) : addSeconds(d, n, 1);
  }
  return arith('+', a, b);
}

Value subtract(const Value& a, const Value& b) {
  Kind ka = a.kind(), kb = b.kind();
  if (textKind(ka) || textKind(kb)) {
    if (!(textKind(ka) || ka == Kind::Null) || !(textKind(kb) || kb == Kind::Null)) mismatch();
    if (a.isNull() || b.isNull()) return nullOf(Kind::Character);
    const std::string& l = a.str();
    size_t end = l.find_last_not_of(' ');
    size_t keep = end == std::string::npos ? 0 : end + 1;
    std::string s;
    s.reserve(l.size() + b.str().size());
    s.append(l, 0, keep).append(b.str()).append(l.size() - keep, ' ');
    return Value::character(std::move(s));
  }
  if (ka == Kind::Date || ka == Kind::DateTime) {
    if (kb == ka) {
      if (a.isNull() || b.isNull()) return nullOf(Kind::Numeric);
      if (ka == Kind::Date) return Value::number(double(a.julian()) - double(b.julian()), -1, 0);
      return Value::number(double(a.dtMs() - b.dtMs()) / 1000.0, -1, 0);
    }
    if (!(numericKind(kb) || kb == Kind::Null)) mismatch();
    if (a.isNull() || b.isNull()) return nullOf(ka);
    return ka == Kind::Date ? addDays(a, b, -1) : addSeconds(a, b, -1);
  }
  if (kb == Kind::Date || kb == Kind::DateTime) {
    if (ka == Kind::Null) return nullOf(Kind::Numeric);
    mismatch();
  }
  return arith('-', a, b);
}

Value multiply(const Value& a, const Value& b) { return arith('*', a, b); }
Value divide(const Value& a, const Value& b) { return arith('/', a, b); }
Value modulo(const Value& a, const Value& b) { return arith('%', a, b); }
Value power(const Value& a, const Value& b) { return arith('^', a, b); }

Value negate(const Value& a) {
  switch (a.kind()) {
    case Kind::Null: return a;
    case Kind::Numeric: return a.isNull() ? a : Value::number(-a.toDouble(), a.width(), a.decimals());
    case Kind::Integer:
      if (a.isNull()) return a;
      if (a.asInt() == INT64_MIN) return Value::number(-double(a.asInt()), -1, 0);
      return Value::integer(-a.asInt());
    case Kind::Currency:
      if (a.isNull()) return a;
      if (a.asInt() == INT64_MIN) throw Error::of(xb::err::NumericOverflow);
      return Value::currency(-a.asInt());
    default: mismatch();
  }
}

// <, >, <=, >= order text by SET COLLATE; = and == keep the byte rules.
static int order(const Value& a, const Value& b) {
  const SetOptions& so = rt().set;
  if (so.collate != "MACHINE" && a.isText() && b.isText()) return collateCompare(a.str(), b.str(), !so.exact, so.collate);
  return compare(a, b);
}

Value relate(BinaryOp op, const Value& a, const Value& b) {
  if (op == BinaryOp::Contains) {
    if (!(textKind(a.kind()) || a.kind() == Kind::Null) || !(textKind(b.kind()) || b.kind() == Kind::Null)) mismatch();
    if (a.isNull() || b.isNull()) return Value::null(Kind::Logical);
    return Value::logical(contains(a.str(), b.str()));
  }
  if (a.isNull() || b.isNull()) {
    // Still a type error when both kinds are known and cannot be compared.
    if (a.kind() != Kind::Null && b.kind() != Kind::Null) {
      bool ok = a.kind() == b.kind() || (numericKind(a.kind()) && numericKind(b.kind())) ||
                (textKind(a.kind()) && textKind(b.kind())) || (a.isDateKind() && b.isDateKind());
      if (!ok) mismatch();
    }
    return Value::null(Kind::Logical);
  }
  switch (op) {
    case BinaryOp::Eq: return Value::logical(equals(a, b));
    case BinaryOp::ExactEq: return Value::logical(exactlyEquals(a, b));
    case BinaryOp::Ne: return Value::logical(!equals(a, b));
    case BinaryOp::Lt: return Value::logical(order(a, b) < 0);
    case BinaryOp::Le: return Value::logical(order(a, b) <= 0);
    case BinaryOp::Gt: return Value::logical(order(a, b) > 0);
    case BinaryOp::Ge: return Value::logical(order(a, b) >= 0);
    default: mismatch();
  }
}

Value apply(BinaryOp op, const Value& a, const Value& b) {
  switch (op) {
    case BinaryOp::Add: return add(a, b);
    case BinaryOp::Sub: return subtract(a, b);
    case BinaryOp::Mul: return multiply(a, b);
    case BinaryOp::Div: return divide(a, b);
    case BinaryOp::Mod: return modulo(a, b);
    case BinaryOp::Pow: return power(a, b);
    default: return relate(op, a, b);
  }
}

}  // namespace xb::expr

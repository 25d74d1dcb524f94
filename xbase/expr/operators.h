// The operators of the xBase expression language on Values, as the engine
// applies them: arithmetic on the numeric kinds, dates and datetimes, string
// concatenation, comparisons under SET EXACT, and NULL propagation. Each
// throws Error 107 for operands of kinds the operator does not take.
#pragma once

#include "xbase/value/value.h"

namespace xb::expr {

enum class BinaryOp : uint8_t { Add, Sub, Mul, Div, Mod, Pow, Eq, ExactEq, Ne, Lt, Le, Gt, Ge, Contains };

// `+`: numbers (integer stays integer while it fits, currency wins over the
// others), text concatenation, date + days, datetime + seconds.
Value add(const Value& a, const Value& b);
// `-`: numbers, text with the left side's trailing blanks moved to the end,
// date - days, date - date (days), datetime - seconds, datetime - datetime (seconds).
Value subtract(const Value& a, const Value& b);
Value multiply(const Value& a, const Value& b);
// Division by zero throws Error 1307.
Value divide(const Value& a, const Value& b);
// `%`: the remainder takes the sign of the divisor, as MOD() does.
Value modulo(const Value& a, const Value& b);
Value power(const Value& a, const Value& b);
Value negate(const Value& a);

// Relational operators: a logical, or a logical .NULL. when either side is null.
// `$` is "a occurs in b" for text.
Value relate(BinaryOp op, const Value& a, const Value& b);

// Applies any binary operator.
Value apply(BinaryOp op, const Value& a, const Value& b);

}  // namespace xb::expr

// The shape of a simple condition, for readers that decide it without the
// evaluator (a scan testing stored record bytes): comparisons of a bare name
// with a constant, joined by AND, OR and NOT, in parentheses or not. Any
// other form (a call, an alias, a macro, arithmetic, a name on both sides)
// has no shape here and goes to the evaluator.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/expr/operators.h"
#include "xbase/value/value.h"

namespace xb::expr {

struct Condition {
  enum Kind : uint8_t { Compare, And, Or, Not } kind = Compare;
  // Compare: `name op constant`, or `constant op name` when constantFirst.
  BinaryOp op = BinaryOp::Eq;
  std::string name;  // upper case
  Value constant;
  bool constantFirst = false;
  // And / Or: the terms in order; Not: one term.
  std::vector<Condition> terms;
};

// The shape of `text`, or nothing when it has another (or does not compile).
std::optional<Condition> conditionShape(std::string_view text);

}  // namespace xb::expr

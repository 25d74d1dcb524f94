// The constants of settings files: a value written as a literal of the
// language, recognised without evaluating anything. Accepted forms:
//   'text'  "text"  [text]          the characters between the delimiters
//   12  -3  12.50  +0.5            sign, digits, optional point and digits
//   .T. .F. .Y. .N.                logicals, case ignored
//   {^2026-12-21}  {}              a date; {} is the empty date
//   {^2026-12-21 08:30:00}  {^2026-12-21 08:30}   a datetime
// Anything else (a function call, an operator, a name) is not a constant.
#pragma once

#include <optional>
#include <string_view>

#include "xbase/value/value.h"

namespace xb {

// The constant that `text` (blanks around it ignored) writes, or nothing.
// A number keeps its written width and decimals for display.
std::optional<Value> parseConstant(std::string_view text);

}  // namespace xb

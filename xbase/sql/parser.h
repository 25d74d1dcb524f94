// The parser of the local SQL dialect. Every function throws xb::Error 10
// ("Syntax error.") on text it does not accept, and then builds nothing.
#pragma once

#include <string_view>

#include "xbase/sql/ast.h"

namespace xb::sql {

// One statement: SELECT, UPDATE, DELETE or INSERT. Text after the statement,
// a second statement joined with ';' included, is refused.
Statement parseStatement(std::string_view text);

// An expression of the dialect that came from data (a filter or an ORDER
// text): it may name columns and call functions, and nothing else — no
// statement, no ';', no subquery, no ?parameter. Whether each function is
// registered is checked when the expression is compiled (also Error 10).
NodePtr parseDataExpression(std::string_view text);

// A comma-separated list of ORDER BY items from data (names or positions,
// ASC/DESC), under the same rules as parseDataExpression.
std::vector<OrderItem> parseDataOrder(std::string_view text);

}  // namespace xb::sql

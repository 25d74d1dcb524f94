// Small shared steps of the number series: reading template and target rows
// without disturbing the host's record pointer, and the counts a number
// check sends to the firm's SQL Server with bracketed, catalogue-checked
// names and the number as a parameter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xbase/data/cursor.h"
#include "xbase/value/value.h"

namespace trav {

// Field values of a cursor's current row by name: text of a text field (a
// number as its digits), the logical of a logical field, a number's value.
std::string textOf(const xb::Cursor& c, const std::string& name);
bool flagOf(const xb::Cursor& c, const std::string& name);
double numberOf(const xb::Cursor& c, const std::string& name);

// Positions the template on the row whose trimmed key column equals the
// trimmed `key` (the current row when it does); false when there is none or
// the key column is missing.
bool findTemplateRow(xb::Cursor& t, const std::string& keyColumn, const std::string& key);

// The open cursor of `alias`, opened through opendbf (leaving the selection)
// when it is not open; nullptr when it cannot be had.
xb::Cursor* targetCursor(const std::string& alias);

// The fields `fields` (-1: a null value) of every stored row of `c` (deleted
// rows left out under SET DELETED). The cursor's record pointer, its loaded
// row and a row-buffered pending change stay as they were.
std::vector<std::vector<xb::Value>> storedRows(xb::Cursor& c, const std::vector<int>& fields);

// Whether the DBF target `alias` holds a row whose column, trimmed, equals
// `number` trimmed. False when the table or the column is missing.
bool dbfHolds(const std::string& alias, const std::string& column, const std::string& number);

// The width of a target column: from the open cursor, else (SQL firm) from
// the server's catalogue; 0 when unknown.
int targetWidth(const std::string& alias, const std::string& column);

// SELECT COUNT(*) of the rows of `table` whose `column` (leading blanks
// skipped) equals `value`, on handle `h`; the table and column names as the
// catalogue spells them, bracketed, the value bound. nullopt when a name is
// unknown to the catalogue or the query fails.
std::optional<int64_t> sqlCountEqual(double h, const std::string& table, const std::string& column,
                                     const std::string& value);

}  // namespace trav

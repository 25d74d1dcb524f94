// How values are shown: as `?` prints them (display), and as the dump formats
// of xbtool write them (JSON and CSV text with the table's conventions).
#pragma once

#include <string>

#include "xbase/text/encoding.h"
#include <string_view>

#include "xbase/value/value.h"

namespace xb::script {

// The text `?` prints for a value under the current SET options: numbers with
// their display width, dates by SET DATE, logicals .T./.F., .NULL. for a null,
// text as it is.
std::string display(const Value& v);

// JSON text of a value: text as a string, binary as base64, numbers as
// numbers (`fieldType` 'B' keeps every digit of a double; 'N'/'F' the field's
// decimals), dates yyyy-mm-dd, datetimes yyyy-mm-ddThh:mm:ss, the empty date
// or datetime "", null as null.
std::string jsonValue(const Value& v, char fieldType = 0);
// A JSON string literal (quotes and escapes) of UTF-8 text.
using xb::jsonString;
// The same values as CSV cells: unquoted when plain, else quoted with
// doubled quotes; null is an empty cell.
std::string csvValue(const Value& v, char fieldType = 0);

std::string base64(std::string_view bytes);
// yyyy-mm-dd / yyyy-mm-ddThh:mm:ss; "" for the empty date or datetime.
std::string isoDate(int32_t julian);
std::string isoDatetime(int64_t ms);

}  // namespace xb::script

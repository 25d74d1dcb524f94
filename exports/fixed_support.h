// Helpers of the fixed-layout exports (SOFTIP, Tatrasoft, SAP, the payroll
// and stock journal), not a header for other modules: reaching the run's
// error handler, reading fields of any row by name and opening the firm's
// tables and views. None shows a message.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "xbase/data/cursor.h"

namespace trav::exports::detail {

// A run-time failure of an export step: recorded as the last error and handed
// to the run's error handler (the message log in unattended runs); without a
// handler it is written to the message log.
void toErrorHandler(const std::exception& ex);

// Field values of the current row; zero, empty text or the empty date when the
// cursor has no such field or the field holds another kind.
double numOf(const xb::Cursor& c, std::string_view name);
std::string textOf(const xb::Cursor& c, std::string_view name);
int32_t dateOf(const xb::Cursor& c, std::string_view name);

// Opens a firm table or view through the table opener (a view of `database`
// when that container is present, else the table of that name) and answers
// its cursor; throws xb::Error 1 when it cannot be opened. The caller's
// selection is kept.
xb::Cursor& openFirm(const std::string& name, const std::string& database = {}, int buffering = 3);

// The number of `n` written right-aligned in `width`; a number with more
// characters than the width fills it with "*".
std::string fitRight(int64_t n, int width);

// Copies `c` as a dBASE III table to `target` (".dbf" added to a name without
// an extension), written beside and renamed over it; answers the path.
// Throws xb::Error.
std::string copyToDbase3(xb::Cursor& c, const std::string& target);

}  // namespace trav::exports::detail

// Result sets as cursors: the bridge from the ODBC layer's ResultSet to the
// data layer's temporary cursors, so that a statement's results open as
// cursors under their result names, as the language expects of SQLEXEC.
#pragma once

#include <string_view>
#include <vector>

#include "xbase/data/cursor.h"
#include "xbase/odbc/connection.h"

namespace xb::odbc {

// Gives every field a DBF field name: upper case, letters, digits and "_",
// cut to 10 characters and made unique by a numbered ending.
void dbfFieldNames(std::vector<FieldDef>& fields);

// The cursor fields of a result's schema: names in upper case cut to 10
// characters (made unique), every field nullable, numeric widths grown by the
// sign and the decimal point so that every value of N(p,s) fits.
std::vector<FieldDef> cursorFields(const ResultSet& rs);

// Opens `rs` as the temporary cursor `alias` in the current data session: in
// the area of an open cursor of that alias (which it replaces), else in the
// lowest free area; the cursor is selected and stands on its first row.
// Throws xb::Error as the data layer raises it; nothing is opened then.
Cursor& openResultCursor(std::string_view alias, const ResultSet& rs);

// From now on this runtime's statement results open as cursors (the result
// sink of odbc.h) instead of being kept by name.
void deliverResultsAsCursors();

}  // namespace xb::odbc

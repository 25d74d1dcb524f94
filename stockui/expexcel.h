// The spreadsheet export `e_expexcel` over the selected cursor: an Excel 5.0
// worksheet with the field names in the first row. "ALL" exports every row,
// any other choice the rows marked in `citlac`. The file is written whole
// under another name first, so a failed export leaves an older file as it
// was.
#pragma once

#include <string>

namespace trav {

// True when `subor` (forced to ".xls") was written.
bool e_expexcel(const std::string& rozsah, const std::string& subor);

}  // namespace trav

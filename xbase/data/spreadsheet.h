// Spreadsheet sheets as rows of cells: writing a workbook of one sheet in the
// old binary layout (BIFF5 for XL5, BIFF8 for XLS, inside a compound file;
// see FORMAT.md) and reading the first sheet of an .xls (libfreexl) or an
// .xlsx (libzip and pugixml). Used by COPY TO / APPEND FROM.
#pragma once

#include <string>
#include <vector>

namespace xb::sheet {

struct Cell {
  enum Kind { Empty, Number, Text, Logical } kind = Empty;
  double number = 0;
  std::string text;  // UTF-8; for Logical "T" or "F"
  // The cell holds a date or time: an .xls cell gives it as Text
  // "yyyy-mm-dd[ hh:mm:ss]", an .xlsx cell as a Number (the day count from
  // 1899-12-30, time as the fraction) whose number format is a date format.
  bool date = false;
};
using Rows = std::vector<std::vector<Cell>>;

// The bytes of a workbook holding `rows` on a sheet named `sheetName`.
// BIFF5 text is stored in `codepage`; BIFF8 text as UTF-16. Throws xb::Error
// 1 (with a clear text) when the rows do not fit the layout's limits.
std::string writeWorkbook(const Rows& rows, bool biff8, const std::string& sheetName, int codepage = 1250);

// The first sheet of a workbook file. Throws xb::Error 1 for a missing file,
// 15 for a file that is not a readable workbook.
Rows readXls(const std::string& path);
Rows readXlsx(const std::string& path);

}  // namespace xb::sheet

// COPY TO and APPEND FROM between a cursor and files: DBF (the 0x30 layout),
// FoxBASE+ DBF, fixed-width text (SDF), delimited text, CSV, and spreadsheet
// workbooks (.xls written here as BIFF5 or BIFF8; .xls read through libfreexl,
// .xlsx through libzip and pugixml). The text layouts and the workbook we write
// are described in FORMAT.md.
//
// Fields are matched by name between cursor and DBF files and by position in
// text and spreadsheet files; text is cut to the target field's width.
// Text files are in Windows-1250 unless another code page is given.
// A file being written goes to a temporary name beside and replaces the target
// only when complete; a failure leaves the old file and no partial one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/data/commands.h"
#include "xbase/data/cursor.h"

namespace xb {

enum class FileType { Dbf, FoxPlus, Sdf, Delimited, Csv, Xl5, Xls, Xlsx };

struct TransferOptions {
  FileType type = FileType::Dbf;
  std::vector<std::string> fields{};  // FIELDS list; empty = all
  CommandScope scope{};              // FOR / WHILE / NEXT ...
  // DELIMITED: WITH c sets `quote` (the character around text), WITH TAB /
  // WITH CHARACTER c set `separator`, WITH BLANK separator ' '.
  char separator = ',';
  char quote = '"';
  int codepage = 1250;               // text files
};

// COPY TO file: returns the rows written. Error 1 when the folder is missing,
// 47 for an unknown FIELDS name.
uint32_t copyTo(Cursor& c, const std::string& path, const TransferOptions& o = {});
// APPEND FROM file: returns the rows appended. Error 1 for a missing file.
uint32_t appendFrom(Cursor& c, const std::string& path, const TransferOptions& o = {});
// COPY STRUCTURE TO file [FIELDS ...]: an empty table with the fields.
// EXTENDED: a table with one row per field (FIELD_NAME C(10), FIELD_TYPE
// C(1), FIELD_LEN N(5), FIELD_DEC N(3), FIELD_NULL L, FIELD_NOCP L).
void copyStructure(Cursor& c, const std::string& path, const std::vector<std::string>& fields = {});
void copyStructureExtended(Cursor& c, const std::string& path, const std::vector<std::string>& fields = {});

}  // namespace xb

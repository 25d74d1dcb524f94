// dataexcel: writes a selection of an open table or cursor to a spreadsheet
// (Excel 5.0 worksheet), an XML document with an inline schema, a DBF table
// in the older layout or a CSV file, and reads a worksheet back into a cursor
// of text columns.
//
// The caller sets the source alias, the file name, the field list, the filter
// and the order, then calls `export` or one format method. Every export first
// builds the selection as the cursor `_export`: a local query over the
// source, so a buffered source's pending changes are exported too. The filter
// is a condition over the source's fields evaluated in the restricted form of
// expressions from data (safe functions only, no macro text, no variables);
// the order is a list of field names. A failed selection writes nothing and
// leaves a line in the message log.
//
// Files are written under a temporary name and replace the target only when
// complete, so a failure never leaves a half-written file or destroys an
// older one. The end of an export is told through the presenter.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "xbase/vars/object.h"

namespace trav {

class dataexcel : public xb::Object {
 public:
  std::string ctablealias;   // alias of the source
  std::string cmenosub;      // file written (read by the import); methods force its extension
  std::string cpolia;        // fields to export, comma-separated; empty: all. Columns of the import cursor
  std::string chlavpolia;    // headings of the spreadsheet built through automation
  std::string pfilter;       // condition over the source's fields
  std::string corder;        // field names of the source to order by, comma-separated
  std::string ctypexportu = "XLS";  // "XLS", "XML", "DBF" or "CSV"
  std::string ccursorimp;    // cursor created by the import
  std::string ccode;         // "UTF8": the CSV file in UTF-8
  bool lopenexcel = false;   // "XLS" through spreadsheet automation
  bool lzobrazexcel = false; // show the spreadsheet application while filling
  bool excelchyba = false;   // set by chyba()
  bool lzapisane = false;    // the last worksheet export wrote its file

  // By `ctypexportu`: "XLS" exp_excel (with `lopenexcel`) or exp_xls, "XML"
  // exp_xml, "DBF" exp_dbf, "CSV" exp_csv, anything else nothing; `_export`
  // is closed afterwards in every case.
  void doexport();
  // Builds `_export`; true when it is open afterwards. On failure `_export`
  // is closed and the reason is logged. The selected area stays selected.
  bool pripravcursor();
  // The Excel 5.0 worksheet `cmenosub`.xls, the field names in row 1. A
  // failed write shows its error and leaves the old file as it was.
  void exp_xls();
  // Spreadsheet automation does not exist here: tells so and writes the
  // worksheet with exp_xls. False only after chyba() reported a failure.
  bool exp_excel();
  // Tells that the spreadsheet application cannot be used; sets `excelchyba`.
  void chyba();
  // Opens `cmenosub` with the desktop's handler for `operation` ("Open")
  // in `folder`: above 32 when the handler started, else an error number
  // (2 no such file, 31 no handler for the operation, others from the
  // launcher).
  int runexcel(const std::string& operation = "Open", const std::string& folder = {});
  // The XML document `cmenosub`.xml (layout in FORMAT.md).
  void exp_xml();
  // The DBF `cmenosub`.dbf in the older layout, no container data.
  void exp_dbf();
  // `cmenosub`.csv: whole numbers, trimmed texts, CR LF between lines and
  // none after the last; UTF-8 when `ccode` is "UTF8", else Windows-1250.
  void exp_csv();
  // `cmenosub`.csv: numbers right-aligned in 10 characters, texts as stored,
  // Windows-1250.
  void exp_csvsimple();
  // The cursor `ccursorimp` with a C(100) column per name in `cpolia`;
  // true when it is open. Nothing is created without `cpolia`.
  bool vytvimpcursor();
  // Appends the rows of the worksheet `cmenosub`.xls to `ccursorimp`, cell
  // by cell into its columns in order. A file that cannot be read shows its
  // error and appends nothing.
  void imp_xls();

  XB_OBJECT_CLASS();

 private:
  enum class CsvForm { Trimmed, Plain };
  void writeCsv(CsvForm form);
  bool forceName(const char* ext, const char* title);
};

// Starts a program from an argument vector (never through a shell) in
// `folder` (empty: ours) and answers as the desktop's open operation does:
// above 32 when it started, else an error number.
using DesktopLauncher = std::function<int(const std::vector<std::string>& argv, const std::string& folder)>;
// The launcher `runexcel` uses in the current runtime; an empty one puts the
// default back.
void setDesktopLauncher(DesktopLauncher launcher);
// The default launcher: waits up to 5 seconds for the program to end (a
// desktop opener hands the document on and ends) and maps its exit code; a
// program still running then counts as started and runs on while the
// runtime lives. A program that cannot be started answers 31.
int launchDesktop(const std::vector<std::string>& argv, const std::string& folder);

// Registers the class `dataexcel` by name.
void registerDataExcel();

}  // namespace trav

// xb::report::Definition: a report (.FRX with its .FRT memo file) or label
// (.LBX with .LBT) definition read into memory. The files are ordinary tables
// of the table engine with one row per object; the first row (objtype 1)
// describes the report itself and carries the printer settings. FORMAT.md
// beside this file lists the columns and what each means to us.
//
// Promises: read() either returns a definition whose bands, groups and
// objects are consistent (every object belongs to a band, groups pair their
// header and footer) or throws xb::Error with a text that names the file and
// what is wrong; it never changes the files. write() creates a definition
// beside and renames it into place, so a failed write leaves the old files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xb::report {

// Positions and sizes are in the original units: 1/10000 inch.
constexpr double kUnitsPerInch = 10000.0;
constexpr double kUnitsPerPoint = kUnitsPerInch / 72.0;
// The designer shows a bar below every band; object positions count it.
constexpr double kBandBar = 2083.333;

namespace objtype {
constexpr int Header = 1, Workarea = 2, Index = 3, Relation = 4, Text = 5, Line = 6, Box = 7, Field = 8,
              Band = 9, Group = 10, Picture = 17, Variable = 18, PrinterDriver = 21, Font = 23,
              DataEnvironment = 25, DataCursor = 26;
}

enum class BandKind : int {
  Title = 0, PageHeader = 1, ColumnHeader = 2, GroupHeader = 3, Detail = 4, GroupFooter = 5,
  ColumnFooter = 6, PageFooter = 7, Summary = 8, DetailHeader = 9, DetailFooter = 10,
};

// Calculation of a report variable or a calculated field (`totaltype`).
enum class Calc : int { None = 0, Count = 1, Sum = 2, Average = 3, Lowest = 4, Highest = 5, StdDev = 6, Variance = 7 };

// When a calculation starts again (`resettotal` / `resetrpt`): 1 the end of
// the report, 2 the end of a page, 3 the end of a column, 4 + n the end of
// data group n (1 the outermost). 0 reads as 1.
namespace reset {
constexpr int Report = 1, Page = 2, Column = 3, GroupBase = 4;
}

// One row of the definition as far as the engine uses it (raw values).
struct Element {
  uint32_t recno = 0;
  std::string platform = "WINDOWS";
  int objtype = 0;
  int objcode = 0;
  std::string name, expr, style, picture, order, comment, tag, tag2, fontface, supexpr, user;
  double vpos = 0, hpos = 0, height = 0, width = 0;
  std::string fillchar;  // type letter of a field's value (C N D T L)
  int penred = 0, pengreen = 0, penblue = 0, fillred = 255, fillgreen = 255, fillblue = 255;
  int pensize = 0, penpat = 0, fillpat = 0;
  int fontstyle = 0;
  double fontsize = 0;
  int mode = 0;       // 0 opaque, 1 transparent background
  int offset = 0;     // text and fields: 0 left, 1 right, 2 centre; boxes: corner curvature
  bool floats = false, stretch = false, stretchtop = false, top = false, bottom = false;
  int suptype = 0, suprest = 0;
  bool norepeat = false;
  int resetrpt = 0;
  bool pagebreak = false, colbreak = false, resetpage = false;
  int general = 0, spacing = 0;
  bool swapheader = false, swapfooter = false, ejectbefor = false, ejectafter = false;
  bool plain = false, summary = false, addalias = false, curpos = false;
  int topmargin = 0, botmargin = 0, totaltype = 0, resettotal = 0;
  bool supalways = false, supovflow = false, supvalchng = false;
  int suprpcol = 0, supgroup = 0;
};

// A band of the definition in design order.
struct Band {
  BandKind kind = BandKind::Detail;
  double height = 0;
  double designTop = 0;       // where the band starts on the design surface
  std::string expr;           // group header: the group expression
  bool newPage = false;       // group header: each group on a new page; title/summary: own page
  bool newColumn = false;     // group header: each group in a new column
  bool resetPage = false;     // group header: page numbers start again at 1
  bool reprintHeader = false; // group header: printed again at the top of each page the group continues on
  int group = 0;              // group header/footer: 1-based level
  std::vector<size_t> items;  // indexes into Definition::elements
};

// The printable area of a page: how far it stays from each edge, in units.
// Band positions are measured from its top left corner.
struct Margins {
  double left = 0, top = 0, right = 0, bottom = 0;
  // The same area on the page turned to landscape (the paper turned a
  // quarter to the left: its left edge becomes the bottom).
  Margins turned() const { return {top, right, bottom, left}; }
};

// Printer settings of the header row (`expr`, `tag`, `tag2`).
struct PageSetup {
  std::string printer;   // DEVICE= line; empty: the default printer
  int paperSize = 9;     // PAPERSIZE= (1 letter, 5 legal, 8 A3, 9 A4, 11 A5)
  int orientation = 0;   // ORIENTATION= 0 portrait, 1 landscape
  int copies = 1;        // COPIES=
  int duplex = 1;        // DUPLEX= 1 simplex, 2 long edge, 3 short edge
  int color = 1;         // COLOR= 1 mono, 2 colour
  // Page size in units for the paper and orientation.
  double pageWidth() const;
  double pageHeight() const;
};

// The header's `expr` as KEY=VALUE lines into a PageSetup (unknown keys are
// kept in the text, unknown values leave the defaults).
PageSetup parsePageSetup(const std::string& expr);
// The value of the line KEY= in a settings text ("" when none; the last counts).
std::string settingLine(const std::string& text, const std::string& key);

struct Definition {
  std::string path;
  bool label = false;                 // a label definition (.LBX)
  Element header;                     // the first row
  std::vector<Element> elements;      // every other row, in record order
  std::vector<Band> bands;            // objtype 9, in record order
  std::vector<size_t> variables;      // objtype 18, in record order
  PageSetup page;
  int columns = 1;                    // header vpos
  double columnWidth = 0;             // header width (0: the page width less the margin)
  double columnSpacing = 0;           // header height
  double leftMargin = 0;              // header hpos
  bool across = false;                // columns filled left to right (labels always)

  const Band* band(BandKind k) const;
  std::vector<const Band*> groupHeaders() const;   // outermost first
  const Band* groupFooter(int level) const;
};

// Reads a definition. The memo file is the table's name with the second and
// third letters of the extension and "T" (.FRT, .LBT), found ignoring case.
// The file is read under a shared lock, so a rewrite in progress is waited
// for (up to 5 seconds, then Error 108).
// Throws xb::Error: 1 when the file is missing, 15 for a table that is not a
// definition (no header row, a column missing), 2091 for objects that do not
// fit the layout (no detail band, a group without its footer).
Definition read(const std::string& path);

// Writes `def` as a definition table with its memo file at `path` (its
// extension decides the memo file's). The files are written beside under
// unique names and renamed into place; on failure the old files stay.
// Band heights and element positions are taken as they are.
void write(const std::string& path, const Definition& def);

// Rewrites only the header row's `expr`, `tag`, `tag2` and `user` in place
// of the file (written beside and renamed) while holding the file
// exclusively; a definition without the `tag` and `tag2` columns keeps
// `expr` and `user` only. Throws as read() and write(); Error 108 when
// another user holds the file open (nothing changed).
void writeHeaderSettings(const std::string& path, const std::string& expr, const std::string& tag,
                         const std::string& tag2, const std::string& user);

// Changes rows of the definition in place: `edit` is called for the header
// row and every object row (rows of other platforms and deleted rows are
// passed over) and may change any member; only the columns it changed are
// written, so columns the engine does not read keep their bytes. The file is
// held exclusively and the result written beside and renamed, as for
// writeHeaderSettings (Error 108 when another user holds it: nothing
// changed). Returns the number of rows changed. Throws as read(); an
// exception from `edit` leaves the file as it was.
int editRows(const std::string& path, const std::function<void(Element& row)>& edit);

// The memo file path for a definition path ("R.FRX" -> "R.FRT").
std::string memoPathFor(const std::string& path);

// Lays the bands out on the design surface one below the other (each band
// followed by its bar) and returns the design top of every band; used by
// whoever builds definitions (tests, the designer's copies).
void stackBands(Definition& def);

}  // namespace xb::report

// xb::report layout: runs a definition over the rows of a cursor and lays
// the bands out into pages of drawn items, in the definition's units
// (1/10000 inch). Every expression of the definition is compiled as data
// (the restricted evaluator: safe functions only, no methods) and evaluated
// against the current record, the report variables and the caller's
// variables; _PAGENO and _PAGETOTAL are report variables too. A report
// whose expressions name _PAGETOTAL is laid out twice, the second time with
// the page count of the first.
//
// Promises: layout() leaves the cursor on the record it was on (or at the
// end when it was there), the caller's variables as they were, and either
// returns complete pages or throws xb::Error (the engine's error of the
// expression that failed, its text naming the object) with nothing drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xbase/report/definition.h"

namespace xb {
class Cursor;
}

namespace xb::report {

struct Color {
  int r = 0, g = 0, b = 0;
};

struct FontSpec {
  std::string face = "Arial";
  double size = 10;    // points
  int style = 0;       // 1 bold, 2 italic, 4 underline, 128 strike out
};

// One thing drawn on a page; rectangles in units from the page's top left.
struct Drawn {
  enum class Kind : uint8_t { Text, Line, Box, Picture };
  Kind kind = Kind::Text;
  double x = 0, y = 0, w = 0, h = 0;
  std::string text;           // Text: UTF-8; Picture: the file
  std::string data;           // Picture: the image's bytes (a general field); empty: the file
  int scale = 2;              // Picture: 0 clipped, 1 scaled keeping its shape, 2 filling the frame
  FontSpec font;
  int align = 0;              // 0 left, 1 right, 2 centre
  bool wrap = false;          // text wraps within the width (stretching objects)
  Color pen, fill;
  int penWidth = 0;           // points; 0 hairline
  int penPattern = 8;         // 0 none, 1 dotted, 2 dashed, 3 dash-dot, 4 dash-dot-dot, 8 solid
  int fillPattern = 0;        // 0 none, 1 solid, 2..7 hatches
  bool opaque = false;        // text and fields: paint the fill behind
  double radius = 0;          // boxes: corner curvature in units
};

struct Page {
  int number = 0;             // _PAGENO as printed
  std::vector<Drawn> items;
};

struct Document {
  double width = 0, height = 0;  // page size in units
  Margins margins;               // the printable area the bands were placed in
  PageSetup setup;
  std::vector<Page> pages;
  size_t records = 0;            // rows of the cursor that the report ran over
  // Text of one page as drawn, items in drawing order joined by new lines
  // (for checks and listeners).
  std::string pageText(size_t page) const;
};

struct LayoutOptions {
  std::string forClause;         // a condition limiting the rows ("FOR " may lead)
  bool wholeCursor = true;       // from the top (false: from the current record)
  Margins margins;               // the printable area of the page the report goes to
};

// Lays `def` out over `cursor`. Throws xb::Error: the evaluator's errors
// (1 unknown function, 1001 refused function, 12 unknown variable, ...) with
// the failing object named in the text.
Document layout(const Definition& def, Cursor& cursor, const LayoutOptions& options = {});

// `m` made usable on a page of `width` × `height`: negative or unknown
// edges read as 0, and a pair of edges that leaves no room as none.
Margins printableArea(const Margins& m, double width, double height);

// How wide and how high the renderer draws text (units): the layout
// measures with the renderer's fonts, so that what it places is what gets
// drawn. The renderer (render.h) installs its own when it is linked; without
// one layout() throws.
struct TextMetrics {
  std::function<double(const FontSpec&, const std::string&)> width;
  // `wrap`: the text broken into lines within `width`; else one line.
  std::function<double(const FontSpec&, const std::string&, double width, bool wrap)> height;
};
void setTextMetrics(TextMetrics m);

// Text width and wrapped height as the renderer draws them (units).
double textWidth(const FontSpec& f, const std::string& text);
double textHeight(const FontSpec& f, const std::string& text, double width, bool wrap);

}  // namespace xb::report

// xb::report text output: the pages of a laid-out report on a grid of
// characters, for printers driven with plain text. Each page is `rows` lines
// of at most `columns` characters; an object's text starts at the cell its
// position falls into and is cut at its width in cells (stretching objects
// wrap within it). Lines, boxes and pictures have no text and are left out.
#pragma once

#include <string>

#include "xbase/report/layout.h"

namespace xb::report {

struct TextOptions {
  int columns = 100;
  int rows = 82;          // lines per page
  int codepage = 1250;    // the file's code page (reportToText)
};

// The pages as UTF-8 text: every page exactly `rows` lines, each without
// trailing blanks and ended by CR LF, pages one after the other. A report
// that ran over no rows gives "".
std::string textPages(const Document& doc, const TextOptions& t = {});

}  // namespace xb::report

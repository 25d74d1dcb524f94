// xb::report rendering: measures text for the layout (linking this library
// installs its TextMetrics) and draws the pages of a laid-out Document with Qt —
// onto any QPainter (the preview window of the desktop layer draws through
// paintPage/renderPage), into a QImage, or into a PDF file with the fonts
// embedded.
#pragma once

#include <QImage>
#include <QPainter>
#include <string>

#include "xbase/report/layout.h"

namespace xb::report {

// Draws page `page` (0-based) of `doc` with `painter`, one unit of the
// definition being `pixelsPerUnit` device pixels, the page's top left at the
// painter's origin. A page out of range draws nothing.
void paintPage(const Document& doc, size_t page, QPainter& painter, double pixelsPerUnit);

// Page `page` as an image at `dpi` dots per inch on white; a null image
// when the page is out of range.
QImage renderPage(const Document& doc, size_t page, double dpi = 96);

// Makes sure a Qt GUI application object exists, as fonts and painting
// need one; without a display it uses the offscreen platform. Creates one
// only when none exists (a desktop program's own stays in charge).
void ensureGui();

// Writes every page into a PDF at `path`: written beside under a unique
// name and renamed into place, so on failure (false, `error` says why) no
// file is left at `path` and an older file there stays.
bool writePdf(const Document& doc, const std::string& path, std::string& error,
              const std::string& title = {});

}  // namespace xb::report

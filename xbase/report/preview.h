// xb::report preview: a report shown page by page in a preview window. The
// engine lays the report out and hands the pages to the window that the
// desktop layer installs (ui/qt's installReportPreview); the window shows one
// page at a time at a zoom level, may print the pages through
// printDocument(), and returns when it is closed. Programs without a desktop
// (and tests) install their own window or none.
#pragma once

#include <functional>
#include <string>

#include "xbase/report/engine.h"

namespace xb::report {

// How the preview window opens.
struct PreviewOptions {
  std::string caption;     // window title; empty: "Náhľad"
  int zoomLevel = 5;       // see zoomPercent(); 5 is 100 %
  bool toolbar = true;     // the navigation, zoom, print and close buttons
  bool allowPrint = true;  // the print button is offered
  // Placement in pixels; a width or height of 0 leaves the window's own size,
  // a negative top or left its own place.
  int top = -1, left = -1, width = 0, height = 0;
};

// Zoom levels of the preview: 1 10 %, 2 25 %, 3 50 %, 4 75 %, 5 100 %,
// 6 150 %, 7 200 %, 8 300 %, 9 500 %; 10 the whole page fits the window
// (answered as 0). Levels outside 1..10 read as 5.
int zoomPercent(int level);
constexpr int kZoomLevels = 10;

// The preview window: shows `doc` and returns when closed; true when it was
// shown. It prints with printDocument(doc, print) when asked and allowed.
using PreviewWindow =
    std::function<bool(const Document& doc, const PreviewOptions& how, const RunOptions& print)>;

struct PreviewConfig {
  PreviewWindow window;  // none: a preview fails with a message
};
PreviewConfig& previewConfig();  // rt().ext<PreviewConfig>()

// Lays `definition` out over the run's cursor (RunOptions as for
// printReport) and shows it in the installed preview window until that is
// closed. False when the layout fails or no window is installed (reported
// to the listener and through the presenter, stop icon, "Tlač zostavy");
// nothing is printed or written unless the window's print button is used.
bool showPreview(const std::string& definition, const RunOptions& o = {}, const PreviewOptions& how = {});

}  // namespace xb::report

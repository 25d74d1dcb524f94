/*
 * Shows a laid-out report in whatever window is installed in the runtime's preview settings, and
 * reports to listener and user when there is none.
 */
#include "xbase/report/preview.h"

#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"

namespace xb::report {

int zoomPercent(int level) {
  static const int percent[] = {10, 25, 50, 75, 100, 150, 200, 300, 500, 0};
  // Checked before indexing, as the table has exactly ten entries.
  if (level < 1 || level > kZoomLevels) level = 5;
  return percent[level - 1];
}

PreviewConfig& previewConfig() { return rt().ext<PreviewConfig>(); }

bool showPreview(const std::string& definition, const RunOptions& o, const PreviewOptions& how) {
  PreviewWindow window = previewConfig().window;
  // Tested before the layout, so no report is run that could not be shown.
  if (!window) {
    std::string text = "Náhľad zostavy " + definition + " nie je možné zobraziť: chýba okno náhľadu.";
    if (o.listener) o.listener->finished(false, text);
    messageBox(text, mb::IconStop, "Tlač zostavy");
    return false;
  }
  // previewReport reports its own failures (listener and presenter).
  auto doc = previewReport(definition, o);
  if (!doc) return false;
  // Copied because the caller's options are const; a print title already given wins over the
  // caption.
  RunOptions print = o;
  if (print.title.empty()) print.title = how.caption;
  return window(*doc, how, print);
}

}  // namespace xb::report

// The report preview window: the pages of a laid-out report shown one at a
// time, with buttons (and keys) for the first, previous, next and last page,
// zoom levels from 10 % to 500 % and the whole page, printing the pages
// through the report engine's printing (printDocument, so the printer choice
// and the print service are the engine's) and closing. The pages are drawn
// by the engine's paintPage at the zoom's scale, so the preview shows what a
// print or PDF shows.
//
// installReportPreview() makes this window the report engine's preview
// (xb::report::showPreview): a preview then opens it modally and returns
// when it is closed.
#pragma once

#include <QImage>
#include <algorithm>
#include <QWidget>

#include "xbase/report/preview.h"

class QAction;
class QComboBox;
class QLabel;
class QScrollArea;
class QToolBar;

namespace ui::qt {

class ReportPreview : public QWidget {
 public:
  // The window over `doc` (kept by the window); `how` gives its caption,
  // zoom, toolbar, print button and placement; `print` the options of a
  // print from the preview (printer, dialog, listener, title).
  explicit ReportPreview(xb::report::Document doc, const xb::report::PreviewOptions& how = {},
                         const xb::report::RunOptions& print = {}, QWidget* parent = nullptr);
  ~ReportPreview() override;

  const xb::report::Document& document() const { return doc_; }
  int pageCount() const;
  int page() const { return page_; }  // 0-based
  // Shows page `p` (0-based), held within the pages.
  void setPage(int p);
  void firstPage() { setPage(0); }
  void previousPage() { setPage(page_ - 1); }
  void nextPage() { setPage(page_ + 1); }
  void lastPage() { setPage(pageCount() - 1); }

  int zoomLevel() const { return zoom_; }
  // Zoom level as xb::report::zoomPercent() reads it (10: the whole page).
  void setZoomLevel(int level);
  void zoomIn() { setZoomLevel(zoom_ >= xb::report::kZoomLevels ? 5 : std::min(zoom_ + 1, 9)); }
  void zoomOut() { setZoomLevel(zoom_ >= xb::report::kZoomLevels ? 4 : std::max(zoom_ - 1, 1)); }
  // Screen pixels per unit of the report at the current zoom.
  double pixelsPerUnit() const;

  // Prints every page through the engine; false when printing is not
  // allowed here or the print failed (the engine has reported why).
  bool print();
  int printsDone() const { return prints_; }

  // The current page as the window draws it, and the pieces of the window
  // (for programs and tests).
  QImage pageImage() const;
  QString pageLabel() const;  // "Strana 2 z 3"
  QWidget* canvas() const { return canvas_; }
  QToolBar* toolBar() const { return bar_; }
  // The buttons by name: "first", "previous", "next", "last", "zoomIn",
  // "zoomOut", "print", "close".
  QAction* action(const QString& name) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  bool handleKey(QKeyEvent* e);
  void refresh();
  xb::report::Document doc_;
  xb::report::PreviewOptions how_;
  xb::report::RunOptions print_;
  int page_ = 0;
  int zoom_ = 5;
  int prints_ = 0;
  QToolBar* bar_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  QComboBox* zoomBox_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* canvas_ = nullptr;
};

// Shows `doc` in a modal preview window and returns when it is closed (the
// runtime's events and timers go on meanwhile); true when it was shown.
bool showReportPreview(const xb::report::Document& doc, const xb::report::PreviewOptions& how,
                       const xb::report::RunOptions& print);

// Makes showReportPreview the report engine's preview window.
void installReportPreview();

}  // namespace ui::qt

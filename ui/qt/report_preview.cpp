/*
 * Shows a laid-out report in its own window and waits until it is closed. Paging and zooming by
 * button, key or call end in setPage() or setZoomLevel(), which hold the value in range, store it
 * and call refresh(); that brings the label, zoom box, buttons and canvas size in line with page_
 * and zoom_. The canvas and the page image both take their scale from pixelsPerUnit(). Keys come
 * to handleKey() from the window itself or from an event filter on the scroll area and canvas.
 */
#include "ui/qt/report_preview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "xbase/report/render.h"

namespace ui::qt {

namespace {

constexpr int kPageMargin = 12;  // grey border around the page, pixels

// Draws one page of the preview's document at the preview's scale.
class PageCanvas : public QWidget {
 public:
  explicit PageCanvas(ReportPreview& owner) : QWidget(nullptr), owner_(owner) {
    // Qt does not clear the widget before painting, so the paint event has to cover all of it;
    // without its grey fill old pixels would show.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
  }
  // Has to run whenever the scale changes, since the scroll area takes its range from this fixed
  // size. A page 612.4 pixels wide gives 612 + 2 * 12 = 636; the floor of 1 keeps an empty page
  // from a zero size.
  void fit() {
    double k = owner_.pixelsPerUnit();
    const auto& d = owner_.document();
    setFixedSize(std::max(1, int(std::lround(d.width * k))) + 2 * kPageMargin,
                 std::max(1, int(std::lround(d.height * k))) + 2 * kPageMargin);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(128, 128, 128));
    double k = owner_.pixelsPerUnit();
    const auto& d = owner_.document();
    QRectF pageRect(kPageMargin, kPageMargin, d.width * k, d.height * k);
    p.fillRect(pageRect, Qt::white);
    p.translate(kPageMargin, kPageMargin);
    // After the shift (0, 0) is the page's corner, and the clip keeps the report's marks off the
    // grey border.
    p.setClipRect(QRectF(0, 0, d.width * k, d.height * k));
    xb::report::paintPage(d, size_t(std::max(0, owner_.page())), p, k);
  }

 private:
  ReportPreview& owner_;
};

}  // namespace

ReportPreview::ReportPreview(xb::report::Document doc, const xb::report::PreviewOptions& how,
                             const xb::report::RunOptions& print, QWidget* parent)
    : QWidget(parent, Qt::Window), doc_(std::move(doc)), how_(how), print_(print) {
  zoom_ = how.zoomLevel >= 1 && how.zoomLevel <= xb::report::kZoomLevels ? how.zoomLevel : 5;
  setWindowTitle(QString::fromStdString(how.caption.empty() ? std::string("Náhľad") : how.caption));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  bar_ = new QToolBar(this);
  bar_->setObjectName("previewToolBar");
  layout->addWidget(bar_);
  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setBackgroundRole(QPalette::Dark);
  auto* canvas = new PageCanvas(*this);
  canvas_ = canvas;
  scroll_->setWidget(canvas_);
  // The canvas sets its own size in fit(); a resizable one would be stretched to the viewport
  // instead.
  scroll_->setWidgetResizable(false);
  layout->addWidget(scroll_, 1);

  // Each button is also a key of the window, so the keys work without the toolbar.
  auto add = [&](const char* name, const QString& text, QList<QKeySequence> keys, auto fn) {
    auto* a = new QAction(text, this);
    // refresh() finds the buttons by these names and uses them without a null check, so a renamed
    // or removed button must change there too.
    a->setObjectName(name);
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(a, &QAction::triggered, this, fn);
    addAction(a);
    bar_->addAction(a);
    return a;
  };
  add("first", "|<", {QKeySequence(Qt::CTRL | Qt::Key_Home)}, [this] { firstPage(); });
  add("previous", "<", {QKeySequence(Qt::Key_PageUp)}, [this] { previousPage(); });
  pageLabel_ = new QLabel(bar_);
  pageLabel_->setObjectName("pageLabel");
  pageLabel_->setMargin(4);
  bar_->addWidget(pageLabel_);
  add("next", ">", {QKeySequence(Qt::Key_PageDown)}, [this] { nextPage(); });
  add("last", ">|", {QKeySequence(Qt::CTRL | Qt::Key_End)}, [this] { lastPage(); });
  bar_->addSeparator();
  add("zoomOut", "-", {QKeySequence(Qt::Key_Minus)}, [this] { zoomOut(); });
  zoomBox_ = new QComboBox(bar_);
  zoomBox_->setObjectName("zoom");
  for (int l = 1; l <= xb::report::kZoomLevels; ++l) {
    int pc = xb::report::zoomPercent(l);
    zoomBox_->addItem(pc ? QString::number(pc) + " %" : QString("Celá strana"), l);
  }
  bar_->addWidget(zoomBox_);
  // `activated` comes only from the user's choice, so the setCurrentIndex() in refresh() does not
  // lead back here.
  connect(zoomBox_, &QComboBox::activated, this, [this](int i) { setZoomLevel(zoomBox_->itemData(i).toInt()); });
  add("zoomIn", "+", {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal)}, [this] { zoomIn(); });
  bar_->addSeparator();
  QAction* pr = add("print", "Tlačiť", {QKeySequence(Qt::CTRL | Qt::Key_P)}, [this] { this->print(); });
  pr->setEnabled(how_.allowPrint);
  pr->setVisible(how_.allowPrint);
  add("close", "Zavrieť", {QKeySequence(Qt::Key_Escape)}, [this] { close(); });
  bar_->setVisible(how_.toolbar);

  scroll_->installEventFilter(this);
  canvas_->installEventFilter(this);

  // Placement: the caller's, else a window that shows a page at its zoom
  // within the screen.
  QSize want(std::min(1000, int(doc_.width * pixelsPerUnit()) + 2 * kPageMargin + 40), 900);
  if (QScreen* s = QGuiApplication::primaryScreen()) want = want.boundedTo(s->availableSize());
  resize(how_.width > 0 ? how_.width : want.width(), how_.height > 0 ? how_.height : want.height());
  // One given coordinate is enough to place the window; a negative other one counts as 0, so top
  // 50 with left -1 moves it to (0, 50).
  if (how_.top >= 0 || how_.left >= 0) move(std::max(0, how_.left), std::max(0, how_.top));
  refresh();
}

ReportPreview::~ReportPreview() = default;

int ReportPreview::pageCount() const { return int(doc_.pages.size()); }

void ReportPreview::setPage(int p) {
  int n = pageCount();
  // With no pages, lastPage() asks for -1 and gets 0, so page_ is never negative. With 3 pages, a
  // request for 3 becomes 2.
  p = n == 0 ? 0 : std::clamp(p, 0, n - 1);
  // Paging past either end stops here, so the scroll position stays as it was.
  if (p == page_) return;
  page_ = p;
  scroll_->verticalScrollBar()->setValue(0);
  refresh();
}

void ReportPreview::setZoomLevel(int level) {
  if (level < 1 || level > xb::report::kZoomLevels) level = 5;
  zoom_ = level;
  refresh();
}

double ReportPreview::pixelsPerUnit() const {
  double dpi = canvas_ ? canvas_->logicalDpiX() : 96;
  int pc = xb::report::zoomPercent(zoom_);
  // A percentage scales the inch: at 96 dpi and 150 % an inch takes 144 pixels. For the whole page
  // the percentage is 0, so a document without a size yields 0 here, and fit() and pageImage()
  // hold it to one pixel.
  if (pc > 0 || !scroll_ || doc_.width <= 0 || doc_.height <= 0) return dpi / xb::report::kUnitsPerInch * pc / 100.0;
  // The whole page: as large as the visible area holds.
  QSize room = scroll_->maximumViewportSize() - QSize(2 * kPageMargin, 2 * kPageMargin);
  // The tighter side decides: 200 by 300 units in a room of 800 by 900 pixels give min(4, 3) = 3.
  // The room is measured as if no scroll bars showed, so their coming and going does not change
  // the scale. The floor keeps it above zero when the window is smaller than the margins.
  return std::max(1e-4, std::min(room.width() / doc_.width, room.height() / doc_.height));
}

bool ReportPreview::print() {
  if (!how_.allowPrint || doc_.pages.empty()) return false;
  bool ok = xb::report::printDocument(doc_, print_);
  if (ok) ++prints_;
  return ok;
}

QImage ReportPreview::pageImage() const {
  double k = pixelsPerUnit();
  QImage img(std::max(1, int(std::lround(doc_.width * k))), std::max(1, int(std::lround(doc_.height * k))),
             QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  xb::report::paintPage(doc_, size_t(page_), p, k);
  // Painting ends before the image is handed out, as no painter should be active on it then.
  p.end();
  return img;
}

QString ReportPreview::pageLabel() const {
  // page_ 1 of 3 pages reads "Strana 2 z 3"; an empty document reads "Strana 0 z 0".
  return QString("Strana %1 z %2").arg(pageCount() ? page_ + 1 : 0).arg(pageCount());
}

QAction* ReportPreview::action(const QString& name) const { return findChild<QAction*>(name); }

void ReportPreview::refresh() {
  pageLabel_->setText(pageLabel());
  int i = zoomBox_->findData(zoom_);
  if (i >= 0) zoomBox_->setCurrentIndex(i);
  int n = pageCount();
  action("first")->setEnabled(page_ > 0);
  action("previous")->setEnabled(page_ > 0);
  action("next")->setEnabled(page_ + 1 < n);
  action("last")->setEnabled(page_ + 1 < n);
  action("zoomOut")->setEnabled(zoom_ != 1);
  // 9 is the highest fixed percentage. At the whole-page level both zoom buttons stay on, since
  // zoomIn() then goes to 5 and zoomOut() to 4.
  action("zoomIn")->setEnabled(zoom_ != 9);
  static_cast<PageCanvas*>(canvas_)->fit();
}

// True means the key is used up and must not travel on. Home and End alone scroll within the page;
// with Ctrl they change the page.
bool ReportPreview::handleKey(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_PageDown: nextPage(); return true;
    case Qt::Key_PageUp: previousPage(); return true;
    case Qt::Key_Home:
      if (e->modifiers() & Qt::ControlModifier) firstPage();
      else scroll_->verticalScrollBar()->setValue(0);
      return true;
    case Qt::Key_End:
      if (e->modifiers() & Qt::ControlModifier) lastPage();
      else scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
      return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal: zoomIn(); return true;
    case Qt::Key_Minus: zoomOut(); return true;
    case Qt::Key_Escape: close(); return true;
    case Qt::Key_P:
      if (e->modifiers() & Qt::ControlModifier) {
        print();
        return true;
      }
      return false;
    default: return false;
  }
}

bool ReportPreview::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // The window's keys win over the scroll area's own use of them.
    auto* k = static_cast<QKeyEvent*>(event);
    switch (k->key()) {
      case Qt::Key_PageDown: case Qt::Key_PageUp: case Qt::Key_Home: case Qt::Key_End:
        // Accepting the override stops Qt from firing the shortcut; the same press then arrives as
        // a KeyPress and is handled once, below.
        event->accept();
        return true;
      default: break;
    }
  }
  if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event))) return true;
  return QWidget::eventFilter(watched, event);
}

void ReportPreview::keyPressEvent(QKeyEvent* e) {
  if (!handleKey(e)) QWidget::keyPressEvent(e);
}

void ReportPreview::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Only the whole-page scale depends on the window's size; at a fixed percentage the canvas keeps
  // its own.
  if (zoom_ == xb::report::kZoomLevels) static_cast<PageCanvas*>(canvas_)->fit();
}

bool showReportPreview(const xb::report::Document& doc, const xb::report::PreviewOptions& how,
                       const xb::report::RunOptions& print) {
  auto* w = new ReportPreview(doc, how, print);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  // Closing destroys the window because of WA_DeleteOnClose, and its destruction is what ends the
  // loop.
  QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
  QPointer<ReportPreview> alive(w);
  w->show();
  // Were the window already gone after show(), its signal would have been sent before the loop
  // ran, and exec() would never return.
  if (alive) loop.exec();
  return true;
}

void installReportPreview() { xb::report::previewConfig().window = showReportPreview; }

}  // namespace ui::qt

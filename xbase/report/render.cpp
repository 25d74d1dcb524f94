/*
 * Draws laid-out pages with Qt and supplies the text measurements that the layout needs
 * beforehand. paintPage does the drawing for both outputs: renderPage hands it an image and
 * writePdf a PDF writer, with a factor k that turns the definition's units into device pixels.
 * Measuring uses a separate one-pixel device whose resolution makes one pixel equal one unit, so
 * widths and heights come back in units directly. The measuring functions, renderPage and writePdf
 * call ensureGui first, since Qt fonts need the application object.
 */
#include "xbase/report/render.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainterPath>
#include <QPdfWriter>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "xbase/text/unique.h"

namespace xb::report {

void ensureGui() {
  if (QCoreApplication::instance()) return;
  // QGuiApplication ends the process when its platform cannot reach a display, so the offscreen
  // one is set before it is created. A platform or display named in the environment is left to
  // decide.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "xbreport";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QGuiApplication> app(new QGuiApplication(argc, argv));
}

namespace {

QColor qcolor(const Color& c) { return QColor(c.r, c.g, c.b); }

QFont qfont(const FontSpec& f, double pixelsPerUnit) {
  QFont q(QString::fromStdString(f.face));
  // Sized in device pixels, so the painter's own resolution does not matter.
  double px = (f.size > 0 ? f.size : 10) * kUnitsPerPoint * pixelsPerUnit;
  q.setPixelSize(std::max(1, int(std::lround(px))));
  // The style is a set of bits: 3 is bold and italic, 132 is underline and strikeout. measuredFont
  // must read the same bits, or drawn text would not fit the space measured for it.
  q.setBold(f.style & 1);
  q.setItalic(f.style & 2);
  q.setUnderline(f.style & 4);
  q.setStrikeOut(f.style & 128);
  return q;
}

QPen qpen(const Drawn& d, double pixelsPerUnit) {
  if (d.penPattern == 0) return Qt::NoPen;
  QPen p(qcolor(d.pen));
  // Width 0 is Qt's cosmetic pen, one pixel wide at any scale, and not an invisible line; pattern
  // 0 is what hides it.
  p.setWidthF(std::max(0.0, d.penWidth * kUnitsPerPoint * pixelsPerUnit));
  switch (d.penPattern) {
    case 1: p.setStyle(Qt::DotLine); break;
    case 2: p.setStyle(Qt::DashLine); break;
    case 3: p.setStyle(Qt::DashDotLine); break;
    case 4: p.setStyle(Qt::DashDotDotLine); break;
    default: p.setStyle(Qt::SolidLine); break;
  }
  return p;
}

QBrush qbrush(const Drawn& d) {
  static const Qt::BrushStyle styles[] = {Qt::NoBrush, Qt::SolidPattern, Qt::HorPattern, Qt::VerPattern,
                                          Qt::FDiagPattern, Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
  int i = d.fillPattern >= 0 && d.fillPattern <= 7 ? d.fillPattern : 0;
  return QBrush(qcolor(d.fill), styles[i]);
}

// A picture from its bytes or its file. A general field may hold the image
// inside an object wrapper: then the image is looked for by the signature of
// its format within the bytes.
QImage loadPicture(const Drawn& d) {
  if (d.data.empty()) return d.text.empty() ? QImage() : QImage(QString::fromStdString(d.text));
  QImage img;
  auto bytes = reinterpret_cast<const uchar*>(d.data.data());
  if (img.loadFromData(bytes, int(d.data.size()))) return img;
  // A signature can occur by chance, "BM" above all, so a hit that does not load just moves the
  // search one byte on. The search starts at 1 because offset 0 was already tried by loading all
  // the bytes. The order decides which image wins when there are several.
  static const std::string signatures[] = {std::string("\x89PNG\r\n\x1a\n", 8), "\xFF\xD8\xFF", "GIF8", "BM"};
  for (const std::string& sig : signatures) {
    for (size_t at = d.data.find(sig, 1); at != std::string::npos; at = d.data.find(sig, at + 1)) {
      if (img.loadFromData(bytes + at, int(d.data.size() - at))) return img;
    }
  }
  return {};
}

// A paint device whose pixels are the definition's units, for measuring.
const QImage& unitDevice() {
  static QImage img = [] {
    QImage i(1, 1, QImage::Format_RGB32);
    // Qt keeps resolution as whole dots per metre. With 10000 units to the inch this is 10000 /
    // 0.0254, rounded to 393701.
    int dpm = int(std::lround(kUnitsPerInch / 0.0254));
    i.setDotsPerMeterX(dpm);
    i.setDotsPerMeterY(dpm);
    return i;
  }();
  return img;
}

QFont measuredFont(const FontSpec& f) {
  QFont q(QString::fromStdString(f.face));
  q.setPointSizeF(f.size > 0 ? f.size : 10);
  q.setBold(f.style & 1);
  q.setItalic(f.style & 2);
  q.setUnderline(f.style & 4);
  q.setStrikeOut(f.style & 128);
  return q;
}

double qtWidth(const FontSpec& f, const std::string& text) {
  ensureGui();
  QFontMetricsF m(measuredFont(f), &unitDevice());
  return m.horizontalAdvance(QString::fromUtf8(text.data(), int(text.size())));
}

double qtHeight(const FontSpec& f, const std::string& text, double width, bool wrap) {
  ensureGui();
  QFontMetricsF m(measuredFont(f), &unitDevice());
  if (!wrap) return m.height();
  // The height of 1e9 keeps long text from being cut, so the result is the full wrapped height.
  // The floor of 1 avoids an empty rectangle, and the max below gives empty text the height of one
  // line.
  QRectF r = m.boundingRect(QRectF(0, 0, std::max(1.0, width), 1e9), Qt::TextWordWrap | Qt::AlignLeft,
                            QString::fromUtf8(text.data(), int(text.size())));
  return std::max(m.height(), r.height());
}

// Linking the renderer makes the layout measure with its fonts.
const bool metricsInstalled = [] {
  // Runs during static initialization, before any application object has to exist. That works
  // because just the function pointers are stored here; ensureGui is first called when a text is
  // measured.
  setTextMetrics({qtWidth, qtHeight});
  return true;
}();

}  // namespace

void paintPage(const Document& doc, size_t page, QPainter& painter, double k) {
  if (page >= doc.pages.size()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  for (const Drawn& d : doc.pages[page].items) {
    QRectF r(d.x * k, d.y * k, d.w * k, d.h * k);
    switch (d.kind) {
      case Drawn::Kind::Text: {
        if (d.opaque && d.fillPattern != 0) painter.fillRect(r, qbrush(d));
        painter.setPen(qcolor(d.pen));
        painter.setFont(qfont(d.font, k));
        int flags = d.align == 1 ? Qt::AlignRight : d.align == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
        flags |= Qt::AlignTop;
        flags |= d.wrap ? Qt::TextWordWrap : Qt::TextSingleLine;
        // This inner save and restore keeps the clip to this one item; without it the clip would
        // also cut the items drawn after it.
        painter.save();
        painter.setClipRect(r.adjusted(0, 0, 0, 2 * k));
        painter.drawText(r, flags, QString::fromUtf8(d.text.data(), int(d.text.size())));
        painter.restore();
        break;
      }
      case Drawn::Kind::Line: {
        painter.setPen(qpen(d, k));
        if (d.w >= d.h)
          painter.drawLine(QPointF(r.left(), r.top() + r.height() / 2), QPointF(r.right(), r.top() + r.height() / 2));
        else
          painter.drawLine(QPointF(r.left() + r.width() / 2, r.top()), QPointF(r.left() + r.width() / 2, r.bottom()));
        break;
      }
      case Drawn::Kind::Box: {
        painter.setPen(qpen(d, k));
        painter.setBrush(qbrush(d));
        if (d.radius > 0)
          painter.drawRoundedRect(r, d.radius * k, d.radius * k);
        else
          painter.drawRect(r);
        painter.setBrush(Qt::NoBrush);
        break;
      }
      case Drawn::Kind::Picture: {
        QImage img = loadPicture(d);
        if (img.isNull() || r.width() <= 0 || r.height() <= 0) break;
        painter.save();
        painter.setClipRect(r);
        if (d.scale == 2) {
          painter.drawImage(r, img);
        } else if (d.scale == 1) {
          QSizeF fit = QSizeF(img.size()).scaled(r.size(), Qt::KeepAspectRatio);
          painter.drawImage(QRectF(r.topLeft(), fit), img);
        } else {
          // Clipped: the image at its own size (its resolution, 96 dpi when
          // it has none), cut at the frame.
          double dpmx = img.dotsPerMeterX() > 0 ? img.dotsPerMeterX() : 96 / 0.0254;
          double dpmy = img.dotsPerMeterY() > 0 ? img.dotsPerMeterY() : 96 / 0.0254;
          // Pixels divided by dots per metre give metres, then inches, units and device pixels. An
          // image 300 pixels wide at 11811 dots per metre is one inch, so kUnitsPerInch * k pixels
          // on the device.
          QSizeF own(img.width() / dpmx / 0.0254 * kUnitsPerInch * k, img.height() / dpmy / 0.0254 * kUnitsPerInch * k);
          painter.drawImage(QRectF(r.topLeft(), own), img);
        }
        painter.restore();
        break;
      }
    }
  }
  painter.restore();
}

QImage renderPage(const Document& doc, size_t page, double dpi) {
  ensureGui();
  if (page >= doc.pages.size()) return {};
  double k = dpi / kUnitsPerInch;
  QImage img(std::max(1, int(std::lround(doc.width * k))), std::max(1, int(std::lround(doc.height * k))),
             QImage::Format_RGB32);
  int dpm = int(std::lround(dpi / 0.0254));
  img.setDotsPerMeterX(dpm);
  img.setDotsPerMeterY(dpm);
  img.fill(Qt::white);
  QPainter p(&img);
  paintPage(doc, page, p, k);
  p.end();
  return img;
}

bool writePdf(const Document& doc, const std::string& path, std::string& error, const std::string& title) {
  ensureGui();
  namespace fs = std::filesystem;
  fs::path target(path);
  // The temporary file lies in the target's own directory so that the rename stays within one file
  // system, where it can replace the old file in one step.
  fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string tmp = (dir / ("~" + uniqueName() + ".pdf")).string();
  bool ok = true;
  {
    QPdfWriter w(QString::fromStdString(tmp));
    w.setCreator("xbase report");
    if (!title.empty()) w.setTitle(QString::fromStdString(title));
    constexpr int kDpi = 1200;
    w.setResolution(kDpi);
    QPageSize size(QSizeF(doc.width / kUnitsPerInch, doc.height / kUnitsPerInch), QPageSize::Inch);
    // The size already has the width and height of the page as laid out, so the layout stays
    // Portrait even for a wide page; Landscape would swap the sides.
    w.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter p;
    if (!p.begin(&w)) {
      ok = false;
      error = "Cannot write " + path + ".";
    } else {
      double k = kDpi / kUnitsPerInch;
      for (size_t i = 0; i < doc.pages.size(); ++i) {
        if (i > 0 && !w.newPage()) {
          ok = false;
          error = "Cannot write " + path + ".";
          break;
        }
        paintPage(doc, i, p, k);
      }
      p.end();
    }
  }
  std::error_code ec;
  // This check comes after the block above because the writer finishes the file when it is
  // destroyed. A missing or empty file counts as a failure even if painting reported none.
  if (ok && (!fs::exists(tmp, ec) || fs::file_size(tmp, ec) == 0)) {
    ok = false;
    error = "Cannot write " + path + ".";
  }
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = "Cannot write " + path + ": " + std::strerror(errno) + ".";
  }
  if (!ok) fs::remove(tmp, ec);
  return ok;
}

}  // namespace xb::report

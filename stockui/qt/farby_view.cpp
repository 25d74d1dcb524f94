/*
 * Gives the colour controls their icons and their touch. The editor view draws the picture named
 * by each of its two buttons and draws it again when the model's Picture changes; a touch on a
 * swatch, in the editor or in the strip, is passed to the model's Click.
 */
#include "stockui/qt/farby_view.h"

#include <QAbstractButton>
#include <QIcon>
#include <QStyle>

#include "xbase/os/files.h"
#include "xbase/text/strings.h"

namespace trav::qt {

namespace {

// The picture a button names: its file when there is one, else the
// standard icon standing for it.
QIcon pictureIcon(QWidget& w, const std::string& picture) {
  if (picture.empty()) return {};
  if (auto file = xb::os::findFile(picture, "")) return QIcon(QString::fromStdString(*file));
  // Names are matched without regard to case, and "save" is tested before "undo"; any other name
  // gets the contents icon.
  const std::string p = xb::lower(picture);
  if (p.find("save") != std::string::npos) return w.style()->standardIcon(QStyle::SP_DialogSaveButton);
  if (p.find("undo") != std::string::npos) return w.style()->standardIcon(QStyle::SP_ArrowBack);
  return w.style()->standardIcon(QStyle::SP_FileDialogContentsView);
}

}  // namespace

ColourEditorView::ColourEditorView(ui::qt::FormView& view, cntfarba& editor)
    : QObject(&view), view_(view), editor_(std::static_pointer_cast<cntfarba>(editor.shared_from_this())),
      watch_(new ModelWatch(this)) {
  for (ui::cmdvyber* b : {&editor.Cmduprav, &editor.Cmdspat})
    watch_->watch(*b, [this](const std::string& p) {
      if (p == "Picture" || p.empty()) restyle();
    });
  if (QWidget* s = view.widgetOf(&editor.Shfarba)) {
    s->setCursor(Qt::PointingHandCursor);
    // The raw pointer holds because editor_ shares ownership of the model for as long as this view
    // lives.
    watch_->touch(s, editor.Shfarba, [e = editor_.get()] { e->Shfarba.Click(); });
  }
  restyle();
}

void ColourEditorView::restyle() {
  for (ui::cmdvyber* b : {&editor_->Cmduprav, &editor_->Cmdspat})
    if (auto* w = qobject_cast<QAbstractButton*>(view_.widgetOf(b))) {
      w->setIcon(pictureIcon(*w, b->Picture));
      w->setIconSize(QSize(16, 16));
    }
}

SwatchStripView::SwatchStripView(ui::qt::FormView& view, cntfarby& strip) : QObject(&view), watch_(new ModelWatch(this)) {
  for (int n = 1; n <= 8; ++n) {
    ui::Shape* s = strip.swatch(n);
    QWidget* w = s ? view.widgetOf(s) : nullptr;
    // A swatch that the strip or the view lacks is passed over; the others still react.
    if (!w) continue;
    w->setCursor(Qt::PointingHandCursor);
    watch_->touch(w, *s, [s] { s->Click(); });
  }
}

ColourEditorView* showColourEditor(ui::qt::FormView& view, cntfarba& editor) { return new ColourEditorView(view, editor); }
SwatchStripView* showSwatches(ui::qt::FormView& view, cntfarby& strip) { return new SwatchStripView(view, strip); }

}  // namespace trav::qt

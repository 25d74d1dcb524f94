/*
 * Shows the HTML file named by the model in a text browser laid over the container's browser
 * member. A change of `nnavigate` makes the view load whatever `cnavigate` names at that moment,
 * so the model has to set the target before it notifies. While loading, each resource request
 * passes through loadResource(), which serves one file only.
 */
#include "stockui/qt/webbrowser_view.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include "ui/qt/presenter.h"

namespace trav::qt {

OwnFileBrowser::OwnFileBrowser(QWidget* parent, std::string ownFile) : QTextBrowser(parent), own_(std::move(ownFile)) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setReadOnly(true);
}

// Absolute paths are compared, so a relative own path still matches. If the own file cannot be
// opened the result is empty, but it is not noted as refused.
QVariant OwnFileBrowser::loadResource(int type, const QUrl& name) {
  const QString own = QFileInfo(QString::fromStdString(own_)).absoluteFilePath();
  if (type == QTextDocument::HtmlResource && name.isLocalFile() && QFileInfo(name.toLocalFile()).absoluteFilePath() == own) {
    QFile f(own);
    if (f.open(QIODevice::ReadOnly)) return f.readAll();
    return QVariant();
  }
  refused << name.toString();
  return QVariant();
}

OwnFileBrowser* showWebBrowser(ui::qt::FormView& view, webbrowser& w) {
  QWidget* host = view.widgetOf(&w.Olepopis);
  if (!host) return nullptr;
  auto* b = new OwnFileBrowser(host, w.tcurl);
  b->setGeometry(0, 0, w.Olepopis.Width, w.Olepopis.Height);
  b->show();
  QPointer<OwnFileBrowser> guard(b);
  // The callback holds neither side alive: it does nothing once the browser or the model is gone.
  std::weak_ptr<webbrowser> model = std::static_pointer_cast<webbrowser>(w.shared_from_this());
  auto load = [guard, model] {
    auto m = model.lock();
    if (!guard || !m) return;
    if (m->cnavigate == "blank" || m->cnavigate.empty()) {
      guard->clear();
    } else {
      guard->clearHistory();
      // The path may be the same as last time with new content, so the source is emptied first and
      // the file read again.
      guard->setSource(QUrl());
      guard->setSource(QUrl::fromLocalFile(QString::fromStdString(m->cnavigate)), QTextDocument::HtmlResource);
      guard->reload();
    }
  };
  w.subscribe([load](ui::Control&, const std::string& property) {
    if (property == "nnavigate") load();
  });
  w.vybersubor = [] { return ui::qt::getFile("htm", "Vložiť HTML súbor"); };
  // Shows what the model had set before the subscription began.
  load();
  return b;
}

}  // namespace trav::qt

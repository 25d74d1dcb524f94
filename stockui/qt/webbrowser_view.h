// The view of `webbrowser`: a QTextBrowser over the browser member. It runs
// no scripts, follows no links and loads nothing but the container's own
// file: every other resource (a remote image, a local file elsewhere) is
// refused and noted.
#pragma once

#include <QStringList>
#include <QTextBrowser>

#include "stockui/webbrowser.h"
#include "ui/qt/views.h"

namespace trav::qt {

class OwnFileBrowser : public QTextBrowser {
 public:
  OwnFileBrowser(QWidget* parent, std::string ownFile);
  QVariant loadResource(int type, const QUrl& name) override;
  // The resources asked for and refused.
  QStringList refused;

 private:
  std::string own_;
};

// Puts the browser into `view` over `w.Olepopis`; nullptr when the view
// shows no such container.
OwnFileBrowser* showWebBrowser(ui::qt::FormView& view, webbrowser& w);

}  // namespace trav::qt

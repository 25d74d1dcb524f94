#include "ui/qt/application.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDesktopServices>
#include <QUrl>
#include <QEventLoop>
#include <QTimer>

#include "ui/model/control.h"
#include "ui/model/form.h"
#include "ui/model/keys.h"
#include "ui/model/smallctl.h"
#include "ui/model/tmrapl.h"
#include "ui/qt/menu_view.h"
#include "ui/qt/presenter.h"
#include "ui/qt/main_window.h"
#include "ui/qt/views.h"
#include "ui/qt/report_preview.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"

namespace ui::qt {

namespace {
// The text last handed between the two clipboards, so a change on either
// side is seen once.
std::string& lastClip() {
  static std::string s;
  return s;
}
}  // namespace

void clipboardToDesktop() {
  std::string t = xb::clipboard();
  QApplication::clipboard()->setText(QString::fromStdString(t));
  lastClip() = t;
}

void clipboardFromDesktop() {
  std::string t = QApplication::clipboard()->text().toStdString();
  xb::setClipboard(t);
  lastClip() = t;
}

Application::Application(int& argc, char** argv) {
  if (!QApplication::instance()) own_ = std::make_unique<QApplication>(argc, argv);
  xb::setPresenter(std::make_shared<DesktopPresenter>());
  ui::installFunctions();
  ui::registerClasses();
  // Before the frame's shutdown looks for a timer class by name.
  ui::registerTmrapl();
  installMenuChooser();
  installReportPreview();
  // Documents go to the desktop's handler; colours come from its dialog.
  ui::setDocumentOpener([](const std::string& target) {
    QString t = QString::fromStdString(target);
    return QDesktopServices::openUrl(t.contains("://") ? QUrl(t) : QUrl::fromLocalFile(t));
  });
  ui::setColorChooser([](int current) -> std::optional<int> {
    QColor c = QColorDialog::getColor(toQColor(current), QApplication::activeWindow());
    if (!c.isValid()) return std::nullopt;
    return ui::rgb(c.red(), c.green(), c.blue());
  });
  ui::setModalLoop([this](ui::Form& f) { runModal(f, [this] { pump(); }, kPumpMs); });
  // A modeless form shown by code gets its window: inside the main window
  // when there is one.
  ui::setFormShown([](ui::Form& f) {
    if (FormView::of(&f)) return;
    auto form = std::static_pointer_cast<ui::Form>(f.shared_from_this());
    if (MainWindow* mw = MainWindow::current()) mw->openForm(form);
    else openForm(form);
  });
  timer_ = new QTimer(QApplication::instance());
  timer_->setInterval(kPumpMs);
  QObject::connect(timer_, &QTimer::timeout, [this] { pump(); });
  timer_->start();
  lastClip() = xb::clipboard();
}

Application::~Application() {
  ui::setModalLoop(nullptr);
  ui::setFormShown(nullptr);
  delete timer_;
  own_.reset();
}

void Application::pump() {
  // The clipboards: whichever side changed since the last hand-over wins.
  std::string mine = xb::clipboard();
  std::string desk = QApplication::clipboard()->text().toStdString();
  if (mine != lastClip()) clipboardToDesktop();
  else if (desk != lastClip()) clipboardFromDesktop();
  xb::EventLoop& loop = xb::eventLoop();
  loop.doEvents();
  // CLEAR EVENTS ends the application's loop, never a modal form's: it waits
  // until the last modal form is released.
  if (ui::Form::modalDepth() == 0 && loop.takeClearRequest()) {
    quitByClear_ = true;
    if (QCoreApplication::instance()) QCoreApplication::exit(0);
  }
}

bool Application::run() {
  quitByClear_ = false;
  xb::eventLoop().takeClearRequest();  // a CLEAR EVENTS of an earlier loop is spent
  QApplication::exec();
  return quitByClear_;
}

}  // namespace ui::qt

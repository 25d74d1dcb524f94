#include "ui/qt/main_window.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

#include "ui/model/keys.h"
#include "ui/model/menu.h"
#include "ui/qt/menu_view.h"
#include "ui/qt/views.h"
#include "xbase/ui/program.h"

namespace ui::qt {

namespace {
MainWindow*& currentMain() {
  static MainWindow* m = nullptr;
  return m;
}
}  // namespace

MainWindow* MainWindow::current() { return currentMain(); }

MainWindow::MainWindow(const std::string& title) : area_(new QMdiArea(this)) {
  currentMain() = this;
  setWindowTitle(QString::fromStdString(title.empty() ? xb::programName() : title));
  resize(800, 560);
  menus_ = std::make_unique<MenuBarView>(this);
  setMenuBar(menus_->menuBar());
  generation_ = ui::menus().generation();
  wireStatus();
  setCentralWidget(area_);
  statusBar()->setSizeGripEnabled(false);
  installEventFilter(this);
  area_->installEventFilter(this);
  // Menus defined by code after the window was made show at the next turn.
  auto* watch = new QTimer(this);
  watch->setInterval(50);
  QObject::connect(watch, &QTimer::timeout, this, [this] { syncMenus(); });
  watch->start();
}

MainWindow::~MainWindow() {
  if (currentMain() == this) currentMain() = nullptr;
}

void MainWindow::syncMenus() {
  if (ui::menus().generation() == generation_) return;
  generation_ = ui::menus().generation();
  menus_->rebuild();
  wireStatus();
}

void MainWindow::wireStatus() {
  // A pop-up is a window of its own, so its bars' status tips do not reach
  // this window by themselves: the highlighted bar's message is put here.
  for (QAction* pad : menuBar()->actions()) {
    QMenu* m = pad->menu();
    if (!m || m->property("xbStatusWired").toBool()) continue;
    m->setProperty("xbStatusWired", true);
    QObject::connect(m, &QMenu::hovered, this, [this](QAction* a) { statusBar()->showMessage(a->statusTip()); });
    QObject::connect(m, &QMenu::aboutToHide, this, [this] { statusBar()->clearMessage(); });
  }
}

FormView* MainWindow::openForm(std::shared_ptr<ui::Form> form) {
  if (!form->opened() && !form->Show()) return nullptr;
  FormView* v = FormView::of(form.get());
  if (v && qobject_cast<QMdiSubWindow*>(v->parentWidget())) return v;  // inside already
  if (!v) v = new FormView(form);
  QMdiSubWindow* sub = area_->addSubWindow(v);
  sub->setWindowTitle(v->windowTitle());
  sub->resize(form->Width + 16, form->Height + 38);
  sub->move(form->Left, form->Top);
  // The view deletes itself when the form is released; its frame goes with it.
  QObject::connect(v, &QObject::destroyed, sub, [sub] { sub->deleteLater(); });
  sub->show();
  v->show();
  return v;
}

void MainWindow::setStatus(const std::string& text) { statusBar()->showMessage(QString::fromStdString(text)); }

std::string MainWindow::status() const { return statusBar()->currentMessage().toStdString(); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == this || watched == area_)) {
    ui::Key k = keyOfEvent(*static_cast<QKeyEvent*>(event));
    if (k.code == 0) return false;
    ui::dispatchKey(k);
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace ui::qt

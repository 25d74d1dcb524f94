// The application's main window: the menu bar of the run (ui::Menus, pads
// and their pop-ups, rebuilt when the menus change), a status line showing
// the highlighted bar's message, and the forms as windows inside it. Keys pressed in the main window itself (no
// form holding the focus) reach the program's keyboard as a form's keys do,
// so the menus' shortcut keys and ON KEY LABEL work there too.
#pragma once

#include <QMainWindow>
#include <memory>
#include <string>

#include "ui/model/form.h"

class QMdiArea;
class QMdiSubWindow;
class QStatusBar;

namespace ui::qt {

class FormView;
class MenuBarView;

class MainWindow : public QMainWindow {
 public:
  explicit MainWindow(const std::string& title = {});
  ~MainWindow() override;
  // The main window of the run (the last made that is still there), nullptr
  // when none: forms shown by code open inside it.
  static MainWindow* current();

  // Shows a form inside the main window (opening it when it is not); its
  // window goes when the form is released. Nullptr when the form refused. A
  // form already inside keeps its window.
  FormView* openForm(std::shared_ptr<ui::Form> form);
  // Rebuilds the menu bar when the menus changed since it was built.
  void syncMenus();
  // The status line's text ("" clears it).
  void setStatus(const std::string& text);
  std::string status() const;
  MenuBarView& menuBarView() const { return *menus_; }
  QMdiArea* area() const { return area_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void wireStatus();
  std::unique_ptr<MenuBarView> menus_;
  QMdiArea* area_;
  uint64_t generation_ = 0;
};

}  // namespace ui::qt

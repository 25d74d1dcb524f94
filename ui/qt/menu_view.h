// The menus of the run (ui::Menus) on the screen: a QMenuBar with one menu per
// pad, its pop-up's bars rebuilt each time it opens so that bars whose skip
// condition holds are hidden; choosing one runs the bar through the model.
// Shortcut keys are not Qt shortcuts: they reach the menus through the
// program's keyboard (FormView hands every key to it), so ON KEY LABEL and the
// skip conditions decide as they do without a display. The shortcut-menu
// chooser shows ACTIVATE POPUP as a context menu at the pointer.
#pragma once

#include <QObject>

#include "ui/model/menu.h"

class QMenu;
class QMenuBar;
class QWidget;

namespace ui::qt {

class MenuBarView {
 public:
  // A menu bar at the top of `window`.
  explicit MenuBarView(QWidget* window);
  ~MenuBarView();
  QMenuBar* menuBar() const { return bar_; }
  // Rebuilds the pads from the model.
  void rebuild();
  // Fills a pad's menu with the bars offered now.
  void refresh(QMenu* menu);

 private:
  QMenuBar* bar_;
};

// Fills a Qt menu with a pop-up's bars (skipped bars hidden); each action's
// data is its bar number. With `runBars` choosing an action runs its bar.
void fillMenu(QMenu& menu, ui::Popup& popup, bool runBars = true);
// Makes ACTIVATE POPUP show pop-ups as context menus (Application does this).
void installMenuChooser();

}  // namespace ui::qt

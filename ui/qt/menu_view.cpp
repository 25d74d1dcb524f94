#include "ui/qt/menu_view.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace ui::qt {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }

// A bar's prompt with its key label after a tab; a pad in the bar shows
// only its prompt (its key still opens it).
QString promptOf(const ui::MenuItem& m, bool withKey = true) {
  // The prompt's hot key is written "\<" in the original; Qt writes "&".
  QString t = q(m.prompt);
  t.replace("\\<", "&");
  if (withKey && !m.keyLabel.empty()) t += "\t" + q(m.keyText.empty() ? m.keyLabel : m.keyText);
  return t;
}
}  // namespace

void fillMenu(QMenu& menu, ui::Popup& popup, bool runBars) {
  menu.clear();
  std::vector<const ui::MenuItem*> shown = popup.shownBars();
  for (auto& b : popup.bars) {
    if (b.separator()) {
      bool keep = std::find(shown.begin(), shown.end(), &b) != shown.end();
      if (keep) menu.addSeparator();
      continue;
    }
    QAction* a = menu.addAction(promptOf(b));
    a->setData(b.number);
    a->setStatusTip(q(b.message));
    a->setVisible(std::find(shown.begin(), shown.end(), &b) != shown.end());
    a->setEnabled(b.enabled);
    if (b.checked) a->setCheckable(true), a->setChecked(true);
    if (!runBars) continue;
    std::string name = popup.name;
    int number = b.number;
    QObject::connect(a, &QAction::triggered, [name, number] {
      if (ui::Popup* p = ui::menus().popup(name)) p->choose(number);
    });
  }
}

MenuBarView::MenuBarView(QWidget* window) : bar_(new QMenuBar(window)) {
  bar_->setNativeMenuBar(false);
  rebuild();
}

MenuBarView::~MenuBarView() = default;

void MenuBarView::rebuild() {
  bar_->clear();
  for (const ui::MenuItem* pad : ui::menus().shownPads()) {
    QMenu* m = bar_->addMenu(promptOf(*pad, false));
    m->setProperty("xbPopup", q(pad->popup));
    QObject::connect(m, &QMenu::aboutToShow, [this, m] { refresh(m); });
  }
  bar_->setEnabled(ui::menus().barEnabled());
  bar_->adjustSize();
}

void MenuBarView::refresh(QMenu* menu) {
  std::string name = menu->property("xbPopup").toString().toStdString();
  if (ui::Popup* p = ui::menus().popup(name)) {
    // Bars run through the model; the menu's own actions are rebuilt each time.
    fillMenu(*menu, *p);
  }
}

void installMenuChooser() {
  ui::menus().setChooser([](ui::Popup& p) {
    QMenu m;
    m.setObjectName(q(p.name));
    // The bar runs through the caller (activatePopup): the actions here only answer.
    fillMenu(m, p, false);
    QAction* chosen = m.exec(QCursor::pos());
    return chosen ? chosen->data().toInt() : 0;
  });
}

}  // namespace ui::qt

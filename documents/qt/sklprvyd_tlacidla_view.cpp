#include "documents/qt/sklprvyd_tlacidla_view.h"

#include <QAction>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QTimer>

#include "ui/qt/presenter.h"

namespace trav::qt {

QMenu* buildContextMenu(const std::vector<sklprvyd::polozkamenu>& entries, QWidget* parent) {
  auto* menu = new QMenu(parent);
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (e.oddelovac) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(QString::fromStdString(e.text));
    a->setData(int(i));
    a->setEnabled(e.dostupne);
    if (e.tucne) {
      QFont f = a->font();
      f.setBold(true);
      a->setFont(f);
    }
  }
  return menu;
}

void installDocumentMenus(std::function<void(QMenu&)> shown) {
  sklprvyd::ukazmenu = [shown](sklprvyd& form, const std::vector<sklprvyd::polozkamenu>& entries) {
    ui::qt::FormView* view = ui::qt::FormView::of(&form);
    std::unique_ptr<QMenu> menu(buildContextMenu(entries, view));
    if (shown) QTimer::singleShot(0, menu.get(), [m = menu.get(), shown] { shown(*m); });
    QAction* chosen = menu->exec(QCursor::pos());
    return chosen ? chosen->data().toInt() : -1;
  };
  sklprvyd::vyberpriecinok = [](const std::string& caption) { return ui::qt::getDir({}, caption); };
  sklprvyd::vybersubor = [](const std::string& ext) { return ui::qt::getFile(ext, "Import dokladu"); };
}

void showStatusBar(ui::qt::FormView& view, ui::qvsbar& bar) {
  for (int i = 1; i <= bar.PanelCount(); ++i) {
    auto* label = qobject_cast<QLabel*>(view.widgetOf(bar.panel(i)));
    if (!label) continue;
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    QFont f = label->font();
    f.setPixelSize(11);
    label->setFont(f);
  }
}

}  // namespace trav::qt

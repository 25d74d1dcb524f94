/*
 * Fills the static hooks of `sklprvyd` with lambdas that run Qt menus and dialogs, and draws the
 * status bar's labels from the panel models. The menu hook turns the entries into a QMenu, waits
 * in its exec and hands back a plain index. The hooks are shared by the document forms, while the
 * status bar is set up for one view, once that view has its labels. Labels and panels refer to
 * each other weakly, so either may go first.
 */
#include "documents/qt/sklprvyd_tlacidla_view.h"

#include <QAction>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "ui/qt/pictures.h"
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
    // Separators count too: for A, separator, B the last action carries 2, so the number indexes
    // `entries` directly.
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
    // Queued before exec blocks, the call runs inside the menu's own event loop, when the menu is
    // open.
    if (shown) QTimer::singleShot(0, menu.get(), [m = menu.get(), shown] { shown(*m); });
    QAction* chosen = menu->exec(QCursor::pos());
    // 0 is a valid entry, so closing without a choice gives -1.
    return chosen ? chosen->data().toInt() : -1;
  };
  sklprvyd::vyberpriecinok = [](const std::string& caption) { return ui::qt::getDir({}, caption); };
  sklprvyd::vybersubor = [](const std::string& ext) { return ui::qt::getFile(ext, "Import dokladu"); };
}

namespace {

// A panel as its settings say: its bevel, the caption above the value
// (two rows) with the value aligned by `aligntxt2`, the whole text to the
// right with `lright`, its picture with `limage`.
void stylePanel(QLabel& label, const ui::qvsbar& bar, const ui::qvsbpanel& p) {
  const int shape = p.bevel == 0 && !bar.llines ? QFrame::NoFrame : QFrame::Panel;
  label.setFrameStyle(shape | (p.bevel == 2 ? QFrame::Raised : QFrame::Sunken));
  label.setWordWrap(false);
  QFont f = label.font();
  f.setPixelSize(11);
  label.setFont(f);
  const Qt::Alignment side = p.lright ? Qt::AlignRight : Qt::AlignLeft;
  label.setAlignment(side | Qt::AlignVCenter);
  if (p.limage && !p.Picture.empty()) {
    if (QIcon icon = ui::qt::pictureIcon(p.Picture); !icon.isNull()) {
      label.setPixmap(icon.pixmap(16, 16));
      return;
    }
  }
  const QString text = QString::fromStdString(p.Caption);
  const qsizetype nl = text.indexOf('\n');
  const bool sameSide = p.aligntxt2 == 0 || (p.aligntxt2 == 1) == p.lright;
  if (!bar.ldvariadky || nl < 0 || sameSide) {
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
    return;
  }
  const char* align2 = p.aligntxt2 == 1 ? "right" : "center";
  // A label has one alignment for its whole text, so each row gets its own div: "A\nB" with
  // `lright` false and `aligntxt2` 1 puts A left and B right. Escaping keeps "<" or "&" in a
  // caption from being read as markup.
  auto row = [](const QString& t, const char* align) {
    return QString("<div align=\"%1\" style=\"white-space:pre\">%2</div>").arg(align, t.toHtmlEscaped());
  };
  label.setTextFormat(Qt::RichText);
  label.setText(row(text.left(nl), p.lright ? "right" : "left") + row(text.mid(nl + 1), align2));
}

}  // namespace

void showStatusBar(ui::qt::FormView& view, ui::qvsbar& bar) {
  std::weak_ptr<xb::Object> weakBar = bar.weak_from_this();
  for (int i = 1; i <= bar.PanelCount(); ++i) {
    ui::qvsbpanel* p = bar.panel(i);
    QPointer<QLabel> label = qobject_cast<QLabel*>(view.widgetOf(p));
    if (!label) continue;
    stylePanel(*label, bar, *p);
    // After the label's own repaint (the view subscribed first), again.
    const int sub = p->subscribe([label, weakBar](ui::Control& c, const std::string&) {
      auto b = std::dynamic_pointer_cast<ui::qvsbar>(weakBar.lock());
      if (label && b) stylePanel(*label, *b, static_cast<ui::qvsbpanel&>(c));
    });
    std::weak_ptr<xb::Object> weakPanel = p->weak_from_this();
    // The panel can outlive the label, so its subscription ends with the label.
    QObject::connect(label, &QObject::destroyed, [weakPanel, sub] {
      if (auto c = std::dynamic_pointer_cast<ui::Control>(weakPanel.lock())) c->unsubscribe(sub);
    });
  }
}

}  // namespace trav::qt

#include "stockui/qt/touch_view.h"

#include <QFont>
#include <QWidget>

namespace trav::qt {

QColor fromWindowsRgb(int rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

namespace {

void walk(ui::Control& c, const std::function<void(ui::Control&)>& fn) {
  fn(c);
  if (auto* box = dynamic_cast<ui::Container*>(&c))
    for (const auto& m : box->controls()) walk(*m, fn);
}

}  // namespace

int showTouchKeys(ui::qt::FormView& view, ui::Container& root) {
  int n = 0;
  walk(root, [&](ui::Control& c) {
    if (!dynamic_cast<cmdnumkey*>(&c)) return;
    QWidget* w = view.widgetOf(&c);
    if (!w) return;
    w->setFocusPolicy(Qt::NoFocus);
    QFont f = w->font();
    f.setPixelSize(16);
    f.setBold(true);
    w->setFont(f);
    ++n;
  });
  return n;
}

int showBillButtons(ui::qt::FormView& view, touch_ucetkey& panel) {
  int n = 0;
  for (int i = 1; cmd_ucetkey* b = panel.button(i); ++i) {
    QWidget* w = view.widgetOf(b);
    if (!w) continue;
    w->setAutoFillBackground(true);
    w->setStyleSheet(QString("background-color: %1; border: %2px solid black;")
                         .arg(fromWindowsRgb(b->BackColor).name())
                         .arg(b->BorderWidth));
    for (ui::lbllabel* l : {&b->Lblstol, &b->Lblcena, &b->Lblmeno})
      if (QWidget* lw = view.widgetOf(l))
        lw->setStyleSheet(QString("background: transparent; border: none; color: %1;").arg(fromWindowsRgb(l->ForeColor).name()));
    ++n;
  }
  return n;
}

}  // namespace trav::qt

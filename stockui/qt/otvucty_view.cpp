/*
 * Every restyle walks the panel's buttons from 1 until there is none, subscribes to those not seen
 * before, and ties a touch on the button or its three labels to the button's Click(). A change in
 * the panel or a button asks for another restyle, so buttons added later are picked up then.
 */
#include "stockui/qt/otvucty_view.h"

#include <QStyle>

namespace trav::qt {

BillPanelView::BillPanelView(ui::qt::FormView& view, touch_ucetkey& panel)
    : QObject(&view), view_(view), panel_(std::static_pointer_cast<touch_ucetkey>(panel.shared_from_this())),
      watch_(new ModelWatch(this)) {
  watch_->setRestyle([this] { restyle(); });
  watch_->watch(panel, [this](const std::string&) { watch_->restyleLater(); });
  restyle();
}

QWidget* BillPanelView::button(int i) const {
  cmd_ucetkey* b = panel_->button(i);
  return b ? view_.widgetOf(b) : nullptr;
}

void BillPanelView::restyle() {
  watch_->dropRemoved();
  std::erase_if(watched_, [](const std::weak_ptr<xb::Object>& w) { return w.expired(); });
  for (int i = 1; cmd_ucetkey* b = panel_->button(i); ++i) {
    bool known = false;
    // A button is subscribed to once, however many restyles run; without this check each pass
    // would add one more callback for it.
    for (const auto& w : watched_) known |= w.lock().get() == b;
    if (!known) {
      watched_.push_back(b->weak_from_this());
      watch_->watch(*b, [this](const std::string&) { watch_->restyleLater(); });
    }
    auto choose = [b] { b->Click(); };
    watch_->touch(view_.widgetOf(b), *b, choose);
    for (ui::lbllabel* l : {&b->Lblstol, &b->Lblcena, &b->Lblmeno}) watch_->touch(view_.widgetOf(l), *b, choose);
    if (QWidget* w = view_.widgetOf(b)) w->setCursor(Qt::PointingHandCursor);
  }
  showBillButtons(view_, *panel_);
}

BillPanelView* showBillPanel(ui::qt::FormView& view, touch_ucetkey& panel) { return new BillPanelView(view, panel); }

BillPanelView* showBillFrame(ui::qt::FormView& view, touch_ucty& frame) {
  for (auto [b, icon] : {std::pair{&frame.Cmdhore, QStyle::SP_ArrowUp}, std::pair{&frame.Cmddole, QStyle::SP_ArrowDown}})
    if (auto* w = qobject_cast<QAbstractButton*>(view.widgetOf(b))) {
      w->setIcon(w->style()->standardIcon(icon));
      // Scrolling with these buttons leaves the keyboard focus where it was.
      w->setFocusPolicy(Qt::NoFocus);
    }
  return showBillPanel(view, frame.ucetkey);
}

}  // namespace trav::qt

// The view of the open-bill panel and its scrolling frame. The generic form
// view builds a widget for every bill button the panel adds and drops those
// it removes; this adapter keeps them painted in their model colours after
// every rebuild and choice, makes a touch anywhere on a button (its labels
// included) choose it, and gives the frame's scroll buttons arrows. The frame
// clips the panel, which its buttons move up and down by a row.
#pragma once

#include <QAbstractButton>
#include <memory>

#include "stockui/otvucty.h"
#include "stockui/qt/touch_view.h"

namespace trav::qt {

class BillPanelView : public QObject {
 public:
  BillPanelView(ui::qt::FormView& view, touch_ucetkey& panel);
  // The widget of button `i` (nullptr when the panel has no such button).
  QWidget* button(int i) const;
  void restyle();

 private:
  ui::qt::FormView& view_;
  std::shared_ptr<touch_ucetkey> panel_;
  ModelWatch* watch_;
  std::vector<std::weak_ptr<xb::Object>> watched_;
};

// Adapts the panel inside `view`; owned by the view.
BillPanelView* showBillPanel(ui::qt::FormView& view, touch_ucetkey& panel);
// The same for the frame's panel, with the arrows on the scroll buttons.
BillPanelView* showBillFrame(ui::qt::FormView& view, touch_ucty& frame);

}  // namespace trav::qt

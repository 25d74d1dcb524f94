// The view of the product keys: the generic form view draws the keys as
// push buttons and the page frame as a QTabWidget whose pages hold the group
// buttons; this adapter makes it look and behave as a touch block. The keys
// and group buttons take no focus and show their model colours (Windows RGB
// numbers become QColor only here); the group buttons are drawn as toggle
// buttons at their model places with the chosen one underlined; captions
// are word-wrapped; the tab bar
// shows only when the model shows tabs. A touch on a group button chooses
// it in the model. The adapter follows the model after every change.
#pragma once

#include <QAbstractButton>
#include <QTabWidget>
#include <memory>

#include "stockui/prodkeys.h"
#include "stockui/qt/touch_view.h"

namespace trav::qt {

class ProductKeysView : public QObject {
 public:
  ProductKeysView(ui::qt::FormView& view, touch_strkey& keys);
  QTabWidget* tabs() const;
  QAbstractButton* key(int i) const;
  // Group button `g` of page `page` (nullptr when that page is not shown).
  QAbstractButton* group(int page, int g) const;
  // The caption a key or group button shows (word-wrapped over it).
  static QString caption(QAbstractButton* b);
  // Shows the model as it is now (also run after the model's changes).
  void restyle();

 private:
  ui::qt::FormView& view_;
  std::shared_ptr<touch_strkey> keys_;
  ModelWatch* watch_;
};

// Adapts the view of `keys` inside `view`; owned by the view.
ProductKeysView* showProductKeys(ui::qt::FormView& view, touch_strkey& keys);

}  // namespace trav::qt

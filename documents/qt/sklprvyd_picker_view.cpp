#include "documents/qt/sklprvyd_picker_view.h"

#include <QObject>
#include <QPointer>

#include "stockui/qt/sklpv_view.h"

namespace trav::qt {

void showPicker(ui::qt::FormView& view, sklprvyd& form) {
  QPointer<ui::qt::FormView> guard(&view);
  // The pickers styled last, so that each new one is styled once.
  auto styled = std::make_shared<std::pair<std::weak_ptr<xb::Object>, std::weak_ptr<xb::Object>>>();
  auto follow = [guard, styled](sklprvyd& f) {
    if (!guard) return;
    if (auto* list = f.member<sklpvgrdruh>("kbdruh"); list && styled->first.lock().get() != list)
      if (showCardList(*guard, *list)) styled->first = list->weak_from_this();
    if (auto* tree = f.member<sklpvskup>("kbskup"); tree && styled->second.lock().get() != tree)
      if (showGroupTree(*guard, *tree)) styled->second = tree->weak_from_this();
  };
  // The view builds the widgets of a new member first: it subscribed before.
  std::weak_ptr<xb::Object> weak = form.weak_from_this();
  const int sub = form.subscribe([follow](ui::Control& c, const std::string& p) {
    if (p == "controls") follow(static_cast<sklprvyd&>(c));
  });
  QObject::connect(&view, &QObject::destroyed, [weak, sub] {
    if (auto f = std::dynamic_pointer_cast<ui::Control>(weak.lock())) f->unsubscribe(sub);
  });
  follow(form);
}

}  // namespace trav::qt

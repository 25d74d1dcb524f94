// The sales form's window: the stock document's view over the model,
// which builds a widget per member, mirrors every property change and turns
// clicks and keys into the model's calls.
#pragma once

#include <memory>

#include "sales/sklpredaj.h"

namespace ui::qt {
class FormView;
}

namespace trav::qt {

// Opens the form (Load and Init run) and its window; nullptr when it refused.
ui::qt::FormView* openSklpredaj(std::shared_ptr<sklpredaj> form);

}  // namespace trav::qt

// The quick item picker in the document form's view: the card list and the
// group tree appear in the view when the form adds them (`lkbdr`,
// `lkbsk`) and leave it when the form removes them; each time one comes,
// its widgets are styled (stockui/qt/sklpv_view.h).
#pragma once

#include "documents/sklprvyd.h"
#include "ui/qt/views.h"

namespace trav::qt {

// Follows the form's pickers for the life of `view`.
void showPicker(ui::qt::FormView& view, sklprvyd& form);

}  // namespace trav::qt

// The stock document form on the desktop: the generic form view with the
// line grid over `skv`, the big total display, and Ctrl+Delete bound for
// the whole application while the form is the active one (it deletes the
// current line wherever the focus is in the program's windows).
#pragma once

#include <memory>

#include "documents/sklprvyd.h"
#include "ui/qt/views.h"

namespace trav::qt {

// Opens the view of a document form (showing the form when it is not shown
// yet); nullptr when the form refused to open.
ui::qt::FormView* openDocument(const std::shared_ptr<sklprvyd>& form);

}  // namespace trav::qt

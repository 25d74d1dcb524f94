// The view of the total display: the generic form view draws its members;
// this gives the big number a font of half the display's height and keeps
// it so when the model repaints.
#pragma once

#include "stockui/display.h"
#include "ui/qt/views.h"

namespace trav::qt {

// Styles the display's widgets inside `view`; false when the view shows no
// such display.
bool showDisplay(ui::qt::FormView& view, display& d);

}  // namespace trav::qt

// The views of the touch controls: the generic form view draws their
// members; this keeps the keys from taking the keyboard focus (a touch must
// leave the host's active field where it is), gives them a finger-sized
// font, and paints the bill and cashier buttons in their model colours
// (Windows RGB numbers become QColor only here).
#pragma once

#include <QColor>

#include "stockui/otvucty.h"
#include "stockui/touchkeys.h"
#include "ui/qt/views.h"

namespace trav::qt {

// A Windows RGB number (R + 256 G + 65536 B) as a colour.
QColor fromWindowsRgb(int rgb);

// Styles every touch key below `root` inside `view`; the number styled.
int showTouchKeys(ui::qt::FormView& view, ui::Container& root);
// Paints the buttons of a bill panel as the model has them now; the number painted.
int showBillButtons(ui::qt::FormView& view, touch_ucetkey& panel);

}  // namespace trav::qt

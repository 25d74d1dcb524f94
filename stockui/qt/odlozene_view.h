// The chooser of parked documents on the desktop: its two lists (the parked
// documents and the chosen one's lines) as tables with a column per item of
// the model's rows, kept in step with the model; a row chosen or double
// clicked in a table is chosen in the model as a person would.
#pragma once

#include "stockui/odlozene_formy.h"
#include "ui/qt/views.h"

class QTreeWidget;

namespace trav::qt {

// Dresses the chooser's window (replacing the plain lists by tables).
void showParkedChooser(ui::qt::FormView& view, s_buffer& form);
// Every chooser opened from now on is dressed once its window exists.
void installParkedChooserView();
// The table showing a list of the chooser (nullptr before it is dressed).
QTreeWidget* tableOf(ui::qt::FormView& view, ui::ListBox& list);

}  // namespace trav::qt

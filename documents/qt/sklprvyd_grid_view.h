// The line grid of the stock document form on screen: the stock cell
// adapters on its columns (the current line's editors open), a click on a
// header passed to the header's model (the sort by line number, code, name
// or order number), and the sort-ascending picture on the header the form
// names.
#pragma once

#include <QTableView>

#include "documents/sklprvyd.h"
#include "ui/qt/views.h"

namespace trav::qt {

// The face the document form's text takes: `name` when the desktop has it,
// else a narrow face of about the same widths.
QString documentFamily(const std::string& name);
// Sets the grid of `form` up inside `view`; its table, nullptr when the view
// shows no grid.
QTableView* showDocumentGrid(ui::qt::FormView& view, sklprvyd& form);

}  // namespace trav::qt

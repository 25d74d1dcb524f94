// The views of the quick item picker: the generic form view draws the card
// list (a table over `druh_skl`) and the group tree (a tree view); these
// give the card list's buttons their pictures and its name column the
// width the others leave, and the tree its close picture and no header.
#pragma once

#include "stockui/sklpvgrdruh.h"
#include "stockui/sklpvskup.h"
#include "ui/qt/views.h"

namespace trav::qt {

// Styles the card list's widgets inside `view`; false when the view shows
// no such list.
bool showCardList(ui::qt::FormView& view, sklpvgrdruh& list);
// Styles the group tree's widgets inside `view`; false when it shows none.
bool showGroupTree(ui::qt::FormView& view, sklpvskup& tree);

}  // namespace trav::qt

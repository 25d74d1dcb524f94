// The stock document form's context menu, status bar and choosers on the
// desktop: the menu's entries (model data of the form) shown as a QMenu at
// the pointer, bold and greyed as the entries say; the status bar's panels
// as sunken two-row cells; the export's folder and the import's file chosen
// in the desktop's dialogs.
#pragma once

#include <QMenu>
#include <functional>
#include <vector>

#include "documents/sklprvyd.h"
#include "ui/qt/views.h"

namespace trav::qt {

// A QMenu of the entries; each action's data is the entry's index.
QMenu* buildContextMenu(const std::vector<sklprvyd::polozkamenu>& entries, QWidget* parent = nullptr);
// Makes the document forms show their context menu as a QMenu at the
// pointer (its exec), and choose folders and files in the desktop dialogs.
// `shown`, when given, sees each menu while it is open (tests take its
// picture and choose there).
void installDocumentMenus(std::function<void(QMenu&)> shown = {});
// Gives the status bar's panels their frames and two-row look.
void showStatusBar(ui::qt::FormView& view, ui::qvsbar& bar);

}  // namespace trav::qt

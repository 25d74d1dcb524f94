/*
 * Both functions find the widget the form view made for a model control and set its looks,
 * returning false before any change if the widget is not of the expected kind. Button pictures
 * come from the current Qt style.
 */
#include "stockui/qt/sklpv_view.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <QTreeView>

#include "xbase/text/strings.h"

namespace trav::qt {

namespace {

void picture(ui::qt::FormView& view, ui::Control& button, QStyle::StandardPixmap which) {
  if (auto* b = qobject_cast<QAbstractButton*>(view.widgetOf(&button))) {
    b->setIcon(b->style()->standardIcon(which));
    b->setIconSize(QSize(16, 16));
  }
}

}  // namespace

bool showCardList(ui::qt::FormView& view, sklpvgrdruh& list) {
  auto* table = qobject_cast<QTableView*>(view.widgetOf(&list.Grddruhy));
  if (!table) return false;
  table->setAlternatingRowColors(true);
  QHeaderView* h = table->horizontalHeader();
  // The stretch is taken off the last column so that the spare width goes to the column bound to
  // "druh". Model columns count from 1 and header sections from 0, so column 3 is section 2.
  h->setStretchLastSection(false);
  for (int i = 1; i <= list.Grddruhy.ColumnCount(); ++i)
    if (xb::lower(list.Grddruhy.column(i)->ControlSource) == "druh") h->setSectionResizeMode(i - 1, QHeaderView::Stretch);
  picture(view, list.Cmdpresun, QStyle::SP_ArrowUp);
  picture(view, list.Cmdstavskl, QStyle::SP_FileDialogDetailedView);
  return true;
}

bool showGroupTree(ui::qt::FormView& view, sklpvskup& tree) {
  auto* t = qobject_cast<QTreeView*>(view.widgetOf(&tree.OleTree.Oletree));
  if (!t) return false;
  t->setHeaderHidden(true);
  // A zero icon size keeps item icons from taking room.
  t->setIconSize(QSize(0, 0));
  picture(view, tree.Cmdzavri, QStyle::SP_TitleBarCloseButton);
  return true;
}

}  // namespace trav::qt

#include "documents/qt/sklprvyd_grid_view.h"

#include <QHeaderView>

#include "stockui/klucforms.h"
#include "stockui/qt/gridcells_view.h"

namespace trav::qt {

QTableView* showDocumentGrid(ui::qt::FormView& view, sklprvyd& form) {
  auto* table = qobject_cast<QTableView*>(view.widgetOf(&form.Grid));
  if (!table) return nullptr;
  installGridCells(*table, form.Grid);
  // The dialogs the cells and the header open on the desktop.
  registerKeyForms();
  QHeaderView* header = table->horizontalHeader();
  header->setSectionsClickable(true);
  std::weak_ptr<xb::Object> weak = form.weak_from_this();
  QObject::connect(header, &QHeaderView::sectionClicked, table, [weak](int logical) {
    auto f = std::dynamic_pointer_cast<sklprvyd>(weak.lock());
    if (!f || f->released()) return;
    if (ui::Column* c = f->Grid.column(logical + 1)) c->header().Click();
  });
  auto picture = [weak, header] {
    auto f = std::dynamic_pointer_cast<sklprvyd>(weak.lock());
    if (!f || f->released()) return;
    const int at = f->ctriedenie.empty() ? 0 : f->gridColumn(f->ctriedenie);
    header->setSortIndicatorShown(at > 0);
    if (at > 0) header->setSortIndicator(at - 1, Qt::AscendingOrder);
  };
  QObject::connect(table->model(), &QAbstractItemModel::modelReset, table, picture);
  picture();
  return table;
}

}  // namespace trav::qt

#include "documents/qt/sklprvyd_grid_view.h"

#include <QFontInfo>
#include <QHeaderView>

#include "stockui/klucforms.h"
#include "stockui/qt/gridcells_view.h"

namespace trav::qt {

QString documentFamily(const std::string& name) {
  // A face the desktop really has, not one it stands in for by another.
  auto real = [](const QString& f) { return QFontInfo(QFont(f)).family().compare(f, Qt::CaseInsensitive) == 0; };
  const QString named = QString::fromStdString(name);
  if (real(named)) return named;
  for (const char* narrow : {"Tahoma", "DejaVu Sans Condensed", "Liberation Sans Narrow", "Nimbus Sans Narrow"})
    if (real(narrow)) return narrow;
  return QFont().family();
}

QTableView* showDocumentGrid(ui::qt::FormView& view, sklprvyd& form) {
  auto* table = qobject_cast<QTableView*>(view.widgetOf(&form.Grid));
  if (!table) return nullptr;
  installGridCells(*table, form.Grid);
  // The dialogs the cells and the header open on the desktop.
  registerKeyForms();
  QHeaderView* header = table->horizontalHeader();
  // The grid's font in the cells and the headers (the widths are made for
  // it). The size in pixels as the form's points give them on its desktop.
  QFont font = table->font();
  font.setFamily(documentFamily(form.Grid.FontName));
  font.setPixelSize((form.Grid.FontSize > 0 ? form.Grid.FontSize : 8) + 2);
  table->setFont(font);
  header->setFont(font);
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

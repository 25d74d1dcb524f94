/*
 * Shows a register's deposits and withdrawals as a read-only table in a dialog. The model answers
 * from its own copy of the list, the dialog builder puts it into a table view, and the registered
 * form opener loads the rows, runs the dialog modally and destroys it.
 */
#include "sales/qt/vklady_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/model/registry.h"
#include "xbase/text/dates.h"

namespace trav::qt {

QVariant VkladyModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::TextAlignmentRole))
    return {};
  const vklad_vyber& r = z_.riadky[size_t(index.row())];
  // The first two columns, vklad and vyber, are amounts and go to the right; the others go to the
  // left.
  const bool suma = index.column() < 2;
  if (role == Qt::TextAlignmentRole) return int((suma ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  switch (index.column()) {
    case 0:
      return QString::number(r.vklad, 'f', 2);
    case 1:
      return QString::number(r.vyber, 'f', 2);
    case 2:
      return QString::fromStdString(r.username);
    case 3:
      // A row whose datcas holds no datetime gets an empty cell instead of a converted value.
      return r.datcas.kind() == xb::Kind::DateTime ? QString::fromStdString(xb::ttoc(r.datcas.dtMs()))
                                                    : QString();
    case 4:
      return QString::fromStdString(r.ucel);
  }
  return {};
}

QVariant VkladyModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole || o != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  return QString::fromStdString(z_.stlpce[size_t(section)]);
}

Qt::ItemFlags VkladyModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QDialog* vytvorVklady(const zoznam_vkladov& z, QWidget* parent) {
  auto* d = new QDialog(parent);
  d->setWindowTitle(QString::fromStdString(z.titulok));
  auto* view = new QTableView(d);
  view->setObjectName("vklady");
  // The view is the model's parent and the dialog is the view's, so deleting the dialog frees all
  // three. The model copies z, which may therefore go away after this call.
  view->setModel(new VkladyModel(z, view));
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->horizontalHeader()->setStretchLastSection(true);
  auto* lay = new QVBoxLayout(d);
  lay->addWidget(view);
  d->resize(560, 300);
  return d;
}

void registerVkladyView() {
  ui::registerForm(kVkladyForm, [](const std::vector<xb::Value>& a) -> std::shared_ptr<ui::Form> {
    // A missing or non-text first argument becomes an empty register id.
    const std::string kasa = !a.empty() && a[0].isText() ? a[0].str() : std::string();
    QDialog* d = vytvorVklady(nacitajvklady(kasa), QApplication::activeWindow());
    d->setModal(true);
    // Blocks until the user closes the window, so the opener returns only after that.
    d->exec();
    delete d;
    // The window was the whole form: nothing is left to show.
    return nullptr;
  });
}

}  // namespace trav::qt

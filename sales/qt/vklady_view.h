// The window of the day's deposits and withdrawals: a read-only list model
// over the rows the sales form selected and a table view showing it.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>

#include "sales/pokladna_funkcie.h"

namespace trav::qt {

class VkladyModel : public QAbstractTableModel {
 public:
  explicit VkladyModel(zoznam_vkladov z, QObject* parent = nullptr) : QAbstractTableModel(parent), z_(std::move(z)) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(z_.riadky.size()); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(z_.stlpce.size()); }
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  const zoznam_vkladov& zoznam() const { return z_; }

 private:
  zoznam_vkladov z_;
};

// The modeless window titled with the list's title.
QDialog* vytvorVklady(const zoznam_vkladov& z, QWidget* parent = nullptr);

// Registers the window as the form "dvklvyb" of the current runtime: opened
// with the register id, it lists that register's rows modally over the
// active window and returns when it is closed.
void registerVkladyView();

}  // namespace trav::qt

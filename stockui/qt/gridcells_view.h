// The stock cell controls of a line grid on screen: an item delegate per
// column whose cell is one of them, and the editors of the current line kept
// open. The editors show the models and hand back what a person does: keys
// go to the program's keyboard (the grid's cell edits as in tests), a list
// choice to the list's model, the "..." button to the size cell's picker.
//
// | cell                              | editor                                  |
// |-----------------------------------|-----------------------------------------|
// | `txtcena`, `txtmnbal`, `txtkluc`  | a line edit showing the cell's text     |
// | `cbomj`, `cbovelk`, `cbofarba`    | a combo box of the list's items         |
// | `cntsize`                         | the size text and a "..." tool button   |
// | `cntkluc`                         | the two combo boxes of sizes and colours |
#pragma once

#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

#include "ui/model/grid.h"

namespace trav::qt {

// The stock cell control a grid column holds (nullptr when none).
ui::Control* cellOf(ui::Column& column);

class CellDelegate : public QStyledItemDelegate {
 public:
  CellDelegate(ui::Grid& grid, QObject* parent);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Editors follow their models; nothing is written back from a widget.
  void setEditorData(QWidget*, const QModelIndex&) const override {}
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
    editor->setGeometry(option.rect);
  }

 private:
  ui::Grid& grid_;
};

// Puts the delegates on `view`'s columns and keeps the current line's
// editors open, following the grid's columns and current row.
class GridCells : public QObject {
 public:
  GridCells(QTableView& view, ui::Grid& grid);
  // Lays the delegates and editors out again now.
  void sync();
  // The open editors of the current line, by 1-based column.
  QWidget* editor(int column) const;

 private:
  void schedule();
  QTableView& view_;
  ui::Grid& grid_;
  CellDelegate* delegate_;
  std::vector<QPersistentModelIndex> open_;
  bool pending_ = false;
};

// Installs the cell adapters on a grid's table (once per table).
GridCells* installGridCells(QTableView& view, ui::Grid& grid);

}  // namespace trav::qt

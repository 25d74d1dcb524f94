// ui::Grid: the model of a grid over a cursor — its record source (an alias of
// the form's data session), columns bound to fields with header captions,
// dynamic colours from stored expressions, the active row and column, and
// AfterRowColChange.
//
// The grid's rows are the cursor's visible records in its current order
// (filter and SET DELETED honoured). The active row is the cursor's record:
// moving the grid's row moves the record pointer, and a pointer moved by code
// is followed at the next Refresh (or at once when the view asks rowOfRecord).
// Editing a cell replaces the field of that row through the cursor, so a
// buffered cursor keeps it pending.
//
// Dynamic colours (DynamicBackColor, DynamicForeColor of a column) are
// expressions evaluated for each row with the cursor on that row; they come
// from data, so they are compiled as stored expressions (safe functions only).
// An expression that fails gives the column's own colour for that row.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/model/controls.h"
#include "xbase/expr/expr.h"

namespace xb {
class Cursor;
}

namespace ui {

class Header : public Control {
 public:
  Header() { BackColor = rgb(240, 240, 240); }
  int Alignment = 0;
  XB_OBJECT_CLASS();
};

class Column : public Container {
 public:
  Column();
  std::string ControlSource;  // a field of the record source ("amt" or "alias.amt")
  bool ReadOnly = false;
  int ColumnOrder = 0;
  std::string InputMask, Format;
  std::string DynamicBackColor, DynamicForeColor;
  std::string CurrentControl = "Text1";
  Header& header() const { return *header_; }
  TextBox& text() const { return *text_; }
  // A control the column holds besides its text box (a check box, a combo,
  // a spinner), made current: its cells show and take values through it.
  template <class T>
  T& addControl(std::string name) {
    T& c = add<T>(name);
    CurrentControl = std::move(name);
    return c;
  }
  // The control that shows and edits the column's cells now (CurrentControl,
  // the text box when it names none).
  ValueControl& current() const;
  XB_OBJECT_CLASS();

 private:
  friend class Grid;
  std::shared_ptr<Header> header_;
  std::shared_ptr<TextBox> text_;
  // Compiled colour expressions, by their text.
  std::string backText_, foreText_;
  std::unique_ptr<xb::expr::Expr> back_, fore_;
};

class Grid : public Container {
 public:
  Grid() { Width = 320, Height = 200; }
  std::string RecordSource;  // an alias
  int RecordSourceType = 1;  // 1 alias
  bool ReadOnly = false;
  int RowHeight = 18;
  int GridLines = 3;
  bool DeleteMark = true, RecordMark = true;
  bool AllowCellSelection = true;
  int ScrollBars = 3;  // 0 none, 1 horizontal, 2 vertical, 3 both

  // COLUMNCOUNT: -1 (the default) makes one column per field of the record
  // source when the source is set; n makes Column1..Columnn, bound later.
  int ColumnCount() const { return int(columns_.size()); }
  void setColumnCount(int n);
  Column* column(int n) const;  // 1-based
  // Builds the columns from two comma lists: field names and header
  // captions (missing captions: the field names), with optional widths.
  void buildColumns(const std::string& fields, const std::string& headers = {}, const std::string& widths = {});
  // The grid's own colour expression for every column (empty clears it).
  void setDynamicBackColor(const std::string& expr);

  // The record source's cursor in the form's session (nullptr when not open).
  xb::Cursor* cursor() const;
  // Rows as the grid shows them now (recounted by Refresh).
  int rowCount();
  // The record of row r (1-based); 0 out of range.
  uint32_t recordOfRow(int r);
  // The row of a record, 0 when the record is not among the rows.
  int rowOfRecord(uint32_t recno);
  int ActiveRow();
  int ActiveColumn() const { return activeColumn_; }
  // A person (or code) moves to a cell: BeforeRowColChange, the record
  // pointer, AfterRowColChange(column). The focused control's Valid must pass
  // first when the grid does not hold the focus. False when refused or out of
  // range.
  bool ActivateCell(int row, int col);
  // The text a cell shows (the field's value formatted by the column's mask).
  std::string cellText(int row, int col);
  xb::Value cellValue(int row, int col);
  // Edits a cell as a person types it: the grid moves there, the column's
  // text box takes the text (its mask applies), Valid runs and the field of
  // that row is written. False when refused (read-only, mask, Valid, write).
  bool editCell(int row, int col, const std::string& text);
  // Typing into the grid edits the active cell in its column's text box
  // (the mask applies); Enter, Tab or a move writes it (as editCell), Esc
  // drops it. Whether a cell is being typed into, and its text meanwhile.
  bool cellEditing() const { return editing_; }
  std::string cellEditText() const;
  // Writes the typed cell; false when refused (the cell stays in editing).
  bool commitCellEdit();
  void cancelCellEdit();
  // Cells of columns holding a check box, a combo or a spinner. Whether a
  // check box cell is ticked (nullopt for other columns).
  std::optional<bool> cellChecked(int row, int col);
  // As a person does it: ticks or clears a check box cell, chooses row
  // `listRow` (1-based) of a combo cell's list, moves a spinner cell by its
  // Increment (`steps` up, negative down, within its bounds). The grid moves
  // there, the column's control takes the value, its Valid runs and the field
  // of that row is written. False when refused or not such a column.
  bool toggleCell(int row, int col);
  bool chooseCell(int row, int col, int listRow);
  bool spinCell(int row, int col, int steps);
  // A person's click on a cell: the grid moves there; a check-box cell
  // ticks. False when the grid could not move there.
  bool clickCell(int row, int col);
  // A double click on a cell (the grid moves there when its click did not):
  // a combo cell opens its list, a text or spinner cell starts being typed
  // into; then DblClick.
  void dblClickCell(int row, int col);
  // The list of a combo cell, opened by Alt+Down or a double click: the
  // arrows move its highlighted row, Enter chooses that row (as chooseCell),
  // Esc closes it. Whether it is open, and its highlighted row (1-based).
  bool cellListOpen() const { return listOpen_; }
  int cellListRow() const { return listRow_; }
  bool openCellList();
  void closeCellList();
  // The colours of a cell from the dynamic expressions (or the column's own).
  int cellBackColor(int row, int col);
  int cellForeColor(int row, int col);

  virtual void BeforeRowColChange(int nColIndex) {}
  virtual void AfterRowColChange(int nColIndex) {
    if (onAfterRowColChange) onAfterRowColChange(*this, nColIndex);
  }
  std::function<void(Grid&, int)> onAfterRowColChange;

  bool focusable() const override { return true; }
  void KeyPress(int nKeyCode, int nShiftAltCtrl) override;
  bool Init() override;
  // Recounts the rows and follows the cursor's record pointer.
  void Refresh() override;
  // Follows a record pointer moved by code (no recount); the view is told
  // when the active row changed.
  void followPointer();
  XB_OBJECT_CLASS();

 private:
  void ensureRows();
  // Writes `v` through the column's current control into the field of the
  // active row (after ActivateCell): Valid, the write, the views told.
  bool writeCell(Column& k, ValueControl& ctl, const xb::Value& v);
  // Stores a cell's checked value in the field of record `recno` (the row
  // the cell was edited on, wherever the Valid left the pointer) and shows
  // it everywhere; the pointer ends on that record.
  bool storeCell(xb::Cursor& c, uint32_t recno, const std::string& field, const xb::Value& v, Form* f);
  // Starts typing into the active cell (its text box takes the field's value, all selected).
  bool beginCellEdit(Column& k);
  std::optional<int> evalColor(Column& c, bool back, int row);
  std::vector<std::shared_ptr<Column>> columns_;
  std::vector<uint32_t> rows_;
  bool rowsValid_ = false;
  bool editing_ = false;
  uint32_t editRecno_ = 0;  // the record of the cell being typed into
  bool listOpen_ = false;
  int listRow_ = 0;
  int activeColumn_ = 1;
  int lastRow_ = 0;
};

}  // namespace ui

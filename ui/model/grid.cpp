/*
 * Shows the visible records of a cursor as numbered rows and turns clicks, keys and calls from
 * code into pointer moves and field writes. A cached list of record numbers maps rows to records;
 * it is rebuilt by a walk over the cursor once Refresh or Init has marked it stale. Reading or
 * colouring a cell moves the shared record pointer for a moment, so those paths run under a guard
 * that puts it back. Changes pass through the column's control and its Valid, and end in one
 * routine that writes the field and tells the views. Typed text waits in the column's text box
 * until it is committed, which a move to another cell does first.
 */
#include "ui/model/grid.h"

#include <algorithm>

#include "ui/model/form.h"
#include "ui/model/props.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace ui {

namespace {

// Blank text gives no items, but empty entries between commas are kept, so that the field, header
// and width lists stay aligned by position: "a,,c" gives "a", "" and "c".
std::vector<std::string> splitComma(const std::string& s) {
  std::vector<std::string> out;
  if (xb::alltrim(s).empty()) return out;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    out.push_back(xb::alltrim(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Strips the alias in either notation: "alias->amt" and "alias.amt" both give "amt", and a bare
// "amt" comes back as it is. The arrow is looked for first.
std::string fieldOf(const std::string& source) {
  std::string s = xb::alltrim(source);
  size_t arrow = s.find("->");
  if (arrow != std::string::npos) return xb::alltrim(s.substr(arrow + 2));
  size_t dot = s.find('.');
  return dot == std::string::npos ? s : xb::alltrim(s.substr(dot + 1));
}

// Puts the cursor back where it was after a walk over the rows; meanwhile a
// row-buffered change is neither written nor dropped (painting commits
// nothing).
class PointerGuard {
 public:
  // A null cursor is accepted and makes the guard do nothing. The end-of-file state is kept beside
  // the record number, because the number alone cannot tell that the pointer stood past the last
  // row.
  explicit PointerGuard(xb::Cursor* c) : c_(c) {
    if (c_) recno_ = c_->recno(), eof_ = c_->eof(), c_->holdRowWrites(true);
  }
  ~PointerGuard() {
    if (!c_) return;
    // Being a local declared before the move back, this is destroyed after it: the pointer returns
    // while row writes are still held, and the hold is lifted even if that move throws.
    struct Release {
      xb::Cursor* c;
      ~Release() { c->holdRowWrites(false); }
    } release{c_};
    try {
      if (!eof_ && recno_ >= 1 && recno_ <= c_->reccount()) {
        if (c_->recno() != recno_ || c_->eof()) c_->go(recno_);
      } else if (!c_->eof()) {
        // End of file is reached again by going to the last row and one step further. With no
        // visible rows goBottom already ends there, so the step is left out.
        c_->goBottom();
        if (!c_->eof()) c_->skip(1);
      }
    } catch (const xb::Error&) {
    }
  }

 private:
  xb::Cursor* c_;
  uint32_t recno_ = 0;
  bool eof_ = true;
};

// The row of a list whose bound value is `v` (text compared without its
// trailing blanks), 0 when none.
int listRowOf(const ListControl& list, const xb::Value& v) {
  for (int i = 1; i <= list.ListCount(); ++i) {
    xb::Value b = list.boundValue(i);
    // The first match wins when two rows of the list carry the same value. "AB  " from a
    // fixed-width field matches a list value "AB"; when either side is not text the values are
    // compared as they are.
    if (b.isText() && v.isText() ? xb::rtrim(b.str()) == xb::rtrim(v.str()) : xb::sameValue(b, v)) return i;
  }
  return 0;
}

// Puts the pointer back on the record a person edits a cell of, whatever
// the cell's Valid or the form's code did with it meanwhile.
class OnRecord {
 public:
  OnRecord(xb::Cursor& c, uint32_t recno) : c_(c), recno_(recno) {}
  // Unlike PointerGuard this neither holds row writes nor restores end of file: it serves edits,
  // which stand on a real record. Errors are swallowed because a destructor must not throw.
  ~OnRecord() {
    try {
      if (recno_ >= 1 && recno_ <= c_.reccount() && (c_.eof() || c_.recno() != recno_)) c_.go(recno_);
    } catch (const xb::Error&) {
    }
  }

 private:
  xb::Cursor& c_;
  uint32_t recno_;
};

}  // namespace

XB_DEFINE_CLASS(Header, Control, b) { props::watched(b, "Alignment", &Header::Alignment); }

// Both parts are held twice, by typed pointer for direct access and by name in the container, so
// the default CurrentControl "Text1" finds the same text box that text() returns.
Column::Column() {
  Width = 75;
  header_ = std::make_shared<Header>();
  text_ = std::make_shared<TextBox>();
  add("Header1", header_);
  add("Text1", text_);
}

// The name is looked up on each call, so a changed CurrentControl takes effect at once. A member
// that is not a value control, such as "Header1", also falls back to the text box.
ValueControl& Column::current() const {
  if (auto* v = dynamic_cast<ValueControl*>(member(CurrentControl))) return *v;
  return *text_;
}

XB_DEFINE_CLASS(Column, Container, b) {
  props::watched(b, "ControlSource", &Column::ControlSource);
  props::watched(b, "ReadOnly", &Column::ReadOnly);
  props::watched(b, "ColumnOrder", &Column::ColumnOrder);
  props::watched(b, "InputMask", &Column::InputMask);
  props::watched(b, "Format", &Column::Format);
  props::watched(b, "DynamicBackColor", &Column::DynamicBackColor);
  props::watched(b, "DynamicForeColor", &Column::DynamicForeColor);
  props::watched(b, "CurrentControl", &Column::CurrentControl);
}

// Looked up afresh on each call and not kept, so an alias closed or reopened meanwhile leaves no
// stale pointer here. A grid outside a form uses the current session.
xb::Cursor* Grid::cursor() const {
  std::string alias = xb::alltrim(RecordSource);
  if (alias.empty()) return nullptr;
  Form* f = const_cast<Grid*>(this)->form();
  xb::DataSession& s = f ? f->session() : xb::session();
  return s.cursor(alias);
}

// Grows and shrinks at the end only, so the columns that remain keep their bindings and widths. A
// negative count is taken as 0. The vector and the container must change together, since each
// holds the column.
void Grid::setColumnCount(int n) {
  n = std::max(0, n);
  while (int(columns_.size()) < n) {
    auto c = std::make_shared<Column>();
    std::string name = "Column" + std::to_string(columns_.size() + 1);
    c->ColumnOrder = int(columns_.size()) + 1;
    c->header().Caption = "Header1";
    columns_.push_back(c);
    add(name, c);
  }
  while (int(columns_.size()) > n) {
    std::string name = columns_.back()->Name;
    columns_.pop_back();
    RemoveObject(name);
  }
  // Keeps the active column within the columns left: 5 becomes 3 when three remain. With no
  // columns it stays 1, and column(1) then gives null, which callers have to check.
  activeColumn_ = std::clamp(activeColumn_, 1, std::max(1, n));
  notify("ColumnCount");
}

Column* Grid::column(int n) const { return n >= 1 && n <= int(columns_.size()) ? columns_[size_t(n - 1)].get() : nullptr; }

void Grid::buildColumns(const std::string& fields, const std::string& headers, const std::string& widths) {
  auto f = splitComma(fields), h = splitComma(headers), w = splitComma(widths);
  // Dropping all columns first means that no width, mask or colour expression survives from an
  // earlier build.
  setColumnCount(0);
  setColumnCount(int(f.size()));
  for (size_t i = 0; i < f.size(); ++i) {
    Column& c = *columns_[i];
    c.ControlSource = f[i];
    c.header().Caption = i < h.size() && !h[i].empty() ? h[i] : f[i];
    // Fields "a,b", headers "Name" and widths ",40" give the captions "Name" and "b" and the
    // widths 75 and 40: an empty, zero or missing width leaves the constructor's 75.
    if (i < w.size() && xb::val(w[i]) > 0) c.Width = int(xb::val(w[i]));
  }
  notify("columns");
}

// Reaches only the columns that exist now, so it has to be called after buildColumns, which makes
// new ones. The compiled expressions need no reset here, as evalColor compares the text.
void Grid::setDynamicBackColor(const std::string& expr) {
  for (auto& c : columns_) c->DynamicBackColor = expr;
  notify("colors");
}

// Records appended, deleted or filtered out after the walk do not show until Refresh clears the
// flag. The cursor is checked before the flag, so a closed record source empties the rows even
// when they were counted as valid.
void Grid::ensureRows() {
  xb::Cursor* c = cursor();
  if (!c) {
    rows_.clear();
    rowsValid_ = true;
    return;
  }
  if (rowsValid_) return;
  Form* f = form();
  FormSession in(f);
  // Declared after the session object, so it is destroyed first and the pointer goes back before
  // that object ends.
  PointerGuard keep(c);
  rows_.clear();
  c->goTop();
  while (!c->eof()) {
    rows_.push_back(c->recno());
    c->skip(1);
  }
  rowsValid_ = true;
}

int Grid::rowCount() {
  ensureRows();
  return int(rows_.size());
}

uint32_t Grid::recordOfRow(int r) {
  ensureRows();
  return r >= 1 && r <= int(rows_.size()) ? rows_[size_t(r - 1)] : 0;
}

int Grid::rowOfRecord(uint32_t recno) {
  ensureRows();
  auto it = std::find(rows_.begin(), rows_.end(), recno);
  return it == rows_.end() ? 0 : int(it - rows_.begin()) + 1;
}

// Gives 0 at end of file, and also when the pointer stands on a record the cached rows lack, such
// as one appended since the last count.
int Grid::ActiveRow() {
  xb::Cursor* c = cursor();
  if (!c || c->eof()) return 0;
  return rowOfRecord(c->recno());
}

bool Grid::ActivateCell(int row, int col) {
  xb::Cursor* c = cursor();
  if (!c || row < 1 || row > rowCount() || col < 1 || col > ColumnCount()) return false;
  // Text being typed is committed before anything else, even when the target is the same cell; a
  // refused commit refuses the move.
  if (editing_ && !commitCellEdit()) return false;
  Form* f = form();
  FormSession in(f);
  if (f && f->ActiveControl() != this) {
    if (!f->setFocus(this)) return false;
  }
  // Read only after the commit and the focus change, since both can run form code that moves the
  // pointer.
  int oldRow = ActiveRow();
  // Already being on the cell counts as success, without running the row and column hooks again.
  if (oldRow == row && activeColumn_ == col) return true;
  BeforeRowColChange(activeColumn_);
  try {
    c->go(recordOfRow(row));
  } catch (const xb::Error& e) {
    // A row-buffered change that cannot be written keeps the pointer.
    xb::messageBox(e.text(), xb::mb::IconStop);
    return false;
  }
  // The new position is recorded before AfterRowColChange runs, so its handler sees the cell moved
  // to. Setting lastRow_ also keeps followPointer from announcing the same move twice.
  activeColumn_ = col;
  lastRow_ = row;
  notify("ActiveRow");
  AfterRowColChange(col);
  if (f) f->refreshBound();  // the controls bound to the cursor show the new row
  return true;
}

void Grid::followPointer() {
  int row = ActiveRow();
  if (row != lastRow_) {
    lastRow_ = row;
    notify("ActiveRow");
  }
}

xb::Value Grid::cellValue(int row, int col) {
  xb::Cursor* c = cursor();
  Column* k = column(col);
  uint32_t rec = recordOfRow(row);
  // An unknown column, a row out of range or a field the cursor lacks shows as empty text and
  // raises no error.
  if (!c || !k || rec == 0) return xb::Value::character("");
  std::string field = fieldOf(k->ControlSource);
  if (!c->hasField(field)) return xb::Value::character("");
  Form* f = form();
  FormSession in(f);
  PointerGuard keep(c);
  if (c->recno() != rec || c->eof()) c->go(rec);
  return c->get(field);
}

std::string Grid::cellText(int row, int col) {
  Column* k = column(col);
  if (!k) return {};
  if (editing_ && col == activeColumn_ && row == ActiveRow()) return cellEditText();
  xb::Value v = cellValue(row, col);
  ValueControl& ctl = k->current();
  if (dynamic_cast<CheckBox*>(&ctl)) return {};  // the box shows it
  if (auto* list = dynamic_cast<ListControl*>(&ctl)) {
    // The list's text of the row holding the field's value.
    if (int i = listRowOf(*list, v)) return list->List(i, 1);
  }
  std::string pic;
  // Joins both settings into one picture: Format "Z" with InputMask "9999" gives "@Z 9999", and
  // either one alone is used without the separating blank.
  if (!k->Format.empty()) pic = "@" + k->Format;
  if (!k->InputMask.empty()) pic += (pic.empty() ? "" : " ") + k->InputMask;
  std::string t = xb::transform(v, pic);
  // Numbers lose the padding on both sides, while text keeps its leading blanks, which may belong
  // to the value.
  return v.isNumeric() ? xb::alltrim(t) : xb::rtrim(t);
}

std::optional<bool> Grid::cellChecked(int row, int col) {
  Column* k = column(col);
  if (!k || !dynamic_cast<CheckBox*>(&k->current())) return std::nullopt;
  xb::Value v = cellValue(row, col);
  // A null logical shows as not ticked. In the other kinds only a non-zero number counts as
  // ticked.
  if (v.kind() == xb::Kind::Logical) return !v.isNull() && v.asBool();
  return v.isNumeric() && v.toDouble() != 0;
}

bool Grid::writeCell(Column& k, ValueControl& ctl, const xb::Value& v) {
  xb::Cursor* c = cursor();
  std::string field = fieldOf(k.ControlSource);
  if (!c || c->eof() || !c->hasField(field) || c->readOnly()) return false;
  Form* f = form();
  FormSession in(f);
  // Taken before InteractiveChange and Valid run, since either may move the pointer and the write
  // must still reach the row the person changed.
  uint32_t rec = c->recno();
  OnRecord keep(*c, rec);
  ctl.Value = v;
  ctl.InteractiveChange();
  if (!ctl.Valid()) return false;
  // Stores the control's value and not `v`, so a correction made by InteractiveChange or Valid is
  // what reaches the field.
  return storeCell(*c, rec, field, ctl.Value, f);
}

// The single place where the grid writes a field. A failed write is shown to the user and returned
// as false, and the views are told only after success.
bool Grid::storeCell(xb::Cursor& c, uint32_t recno, const std::string& field, const xb::Value& v, Form* f) {
  try {
    if (c.eof() || c.recno() != recno) c.go(recno);
    c.replace(field, v);
  } catch (const xb::Error& e) {
    xb::messageBox(e.text(), xb::mb::IconStop);
    return false;
  }
  notify("cell");
  if (f) f->refreshBound();
  return true;
}

bool Grid::toggleCell(int row, int col) {
  Column* k = column(col);
  auto* box = k ? dynamic_cast<CheckBox*>(&k->current()) : nullptr;
  // ActivateCell stands last in the test, so a read-only cell is refused without moving the grid.
  if (!box || ReadOnly || k->ReadOnly || box->ReadOnly || !ActivateCell(row, col)) return false;
  xb::Value now = cursor()->get(fieldOf(k->ControlSource));
  bool on = now.kind() == xb::Kind::Logical ? !now.isNull() && now.asBool() : now.isNumeric() && now.toDouble() != 0;
  // The field's kind is kept: a logical is inverted, while a number becomes 0 when it was non-zero
  // and 1 when it was 0.
  xb::Value next = now.kind() == xb::Kind::Logical ? xb::Value::logical(!on) : xb::Value::number(on ? 0 : 1);
  return writeCell(*k, *box, next);
}

bool Grid::chooseCell(int row, int col, int listRow) {
  Column* k = column(col);
  auto* list = k ? dynamic_cast<ListControl*>(&k->current()) : nullptr;
  if (!list || ReadOnly || k->ReadOnly || list->ReadOnly || listRow < 1 || listRow > list->ListCount()) return false;
  if (!ActivateCell(row, col)) return false;
  return writeCell(*k, *list, list->boundValue(listRow));
}

bool Grid::spinCell(int row, int col, int steps) {
  Column* k = column(col);
  auto* sp = k ? dynamic_cast<Spinner*>(&k->current()) : nullptr;
  if (!sp || ReadOnly || k->ReadOnly || sp->ReadOnly || !ActivateCell(row, col)) return false;
  xb::Value now = cursor()->get(fieldOf(k->ControlSource));
  // A value that is not numeric counts as 0. With value 9, Increment 2, one step and a high bound
  // of 10, the sum 11 is cut to 10.
  double n = std::clamp((now.isNumeric() ? now.toDouble() : 0) + steps * sp->Increment, sp->SpinnerLowValue,
                        sp->SpinnerHighValue);
  xb::Value next = now.kind() == xb::Kind::Numeric ? xb::Value::number(n, now.width(), now.decimals()) : xb::Value::number(n);
  return writeCell(*k, *sp, next);
}

bool Grid::editCell(int row, int col, const std::string& text) {
  Column* k = column(col);
  xb::Cursor* c = cursor();
  if (!k || !c || ReadOnly || k->ReadOnly) return false;
  if (!ActivateCell(row, col)) return false;
  std::string field = fieldOf(k->ControlSource);
  if (c->eof() || !c->hasField(field) || c->readOnly()) return false;
  Form* f = form();
  FormSession in(f);
  uint32_t rec = c->recno();
  OnRecord keep(*c, rec);
  TextBox& box = k->text();
  // Value, mask and format are set before beginEdit, so that the new text is checked against this
  // column's rules.
  box.Value = c->get(field);
  box.InputMask = k->InputMask;
  box.Format = k->Format;
  box.beginEdit();
  // Evaluated left to right: the mask, then the commit, then Valid, which therefore sees the
  // committed value. A refusal at any stage closes the edit and leaves the field untouched.
  if (!box.setText(text) || !box.commitEdit() || !box.Valid()) {
    box.endEdit();
    return false;
  }
  box.endEdit();
  return storeCell(*c, rec, field, box.Value, f);
}

std::optional<int> Grid::evalColor(Column& c, bool back, int row) {
  const std::string& text = back ? c.DynamicBackColor : c.DynamicForeColor;
  if (xb::alltrim(text).empty()) return std::nullopt;
  std::string& cached = back ? c.backText_ : c.foreText_;
  auto& expr = back ? c.back_ : c.fore_;
  installFunctions();
  try {
    // Compiled once per column and again when the text changes. The cached text is set only after
    // a successful compile, so a faulty expression is not mistaken for a ready one.
    if (!expr || cached != text) {
      xb::expr::CompileOptions o;
      o.origin = xb::expr::Origin::Data;
      expr = std::make_unique<xb::expr::Expr>(xb::expr::Expr::compile(text, o));
      cached = text;
    }
    xb::Cursor* cur = cursor();
    uint32_t rec = recordOfRow(row);
    if (!cur || rec == 0) return std::nullopt;
    Form* f = form();
    FormSession in(f);
    xb::SelectGuard sel;
    PointerGuard keep(cur);
    // The expression names fields without an alias, so the grid's cursor is selected before it is
    // evaluated on the wanted row.
    xb::session().select(cur->alias());
    if (cur->recno() != rec || cur->eof()) cur->go(rec);
    xb::DataScope scope;
    xb::Value v = expr->eval(scope);
    if (!v.isNumeric()) return std::nullopt;
    return int(v.toDouble());
  } catch (const xb::Error&) {
    return std::nullopt;
  }
}

int Grid::cellBackColor(int row, int col) {
  Column* k = column(col);
  if (!k) return BackColor;
  return evalColor(*k, true, row).value_or(k->BackColor);
}

int Grid::cellForeColor(int row, int col) {
  Column* k = column(col);
  if (!k) return ForeColor;
  return evalColor(*k, false, row).value_or(k->ForeColor);
}

std::string Grid::cellEditText() const {
  Column* k = column(activeColumn_);
  return editing_ && k ? k->text().Text() : std::string();
}

bool Grid::commitCellEdit() {
  if (!editing_) return true;
  Column* k = column(activeColumn_);
  xb::Cursor* c = cursor();
  // With the column or the cursor gone there is nowhere to write, so the typed text is dropped.
  // The false result refuses the move that asked for the commit, but the grid is no longer in
  // editing.
  if (!k || !c) {
    cancelCellEdit();
    return false;
  }
  TextBox& box = k->text();
  Form* f = form();
  FormSession in(f);
  OnRecord keep(*c, editRecno_);
  if (!box.commitEdit()) return false;
  ValueControl* ctl = &box;
  if (auto* sp = dynamic_cast<Spinner*>(&k->current())) {
    // A number typed into a spinner cell: within its keyboard bounds, then its Valid.
    double n = box.Value.isNumeric() ? box.Value.toDouble() : 0;
    // With a KeyboardHighValue of 100, a typed 150 is refused here and the cell stays in editing,
    // as it does after a refused Valid.
    if (n < sp->KeyboardLowValue || n > sp->KeyboardHighValue) return false;
    sp->Value = box.Value;
    sp->InteractiveChange();
    ctl = sp;
  }
  if (!ctl->Valid()) return false;
  box.endEdit();
  // Cleared before the write because storeCell tells the views and refreshes the form: cellText
  // must then read the field, and a move made meanwhile must not commit again. A failed write
  // reopens the edit below.
  editing_ = false;
  if (!storeCell(*c, editRecno_, fieldOf(k->ControlSource), ctl->Value, f)) {
    box.beginEdit();
    editing_ = true;
    return false;
  }
  return true;
}

bool Grid::beginCellEdit(Column& k) {
  xb::Cursor* c = cursor();
  std::string field = fieldOf(k.ControlSource);
  if (ReadOnly || k.ReadOnly || !c || c->eof() || c->readOnly() || !c->hasField(field)) return false;
  TextBox& box = k.text();
  box.Value = c->get(field);
  box.InputMask = k.InputMask;
  box.Format = k.Format;
  box.beginEdit(true);  // typing replaces the cell's value
  editing_ = true;
  // Remembered so that the commit writes to this record even if code moves the pointer during
  // typing.
  editRecno_ = c->recno();
  notify("cell");
  return true;
}

bool Grid::clickCell(int row, int col) {
  // A click drops an open list without choosing its highlighted row.
  closeCellList();
  if (!ActivateCell(row, col)) return false;
  Column* k = column(col);
  if (k && dynamic_cast<CheckBox*>(&k->current())) toggleCell(row, col);
  return true;
}

void Grid::dblClickCell(int row, int col) {
  Column* k = column(col);
  // A double click that no click came before moves there first.
  if (k && (ActiveRow() != row || activeColumn_ != col)) ActivateCell(row, col);
  // Tested again because the move above may have been refused; DblClick still runs in that case.
  if (k && ActiveRow() == row && activeColumn_ == col) {
    ValueControl& ctl = k->current();
    if (dynamic_cast<ListControl*>(&ctl)) openCellList();
    else if ((dynamic_cast<TextBox*>(&ctl) || dynamic_cast<Spinner*>(&ctl)) && !editing_) beginCellEdit(*k);
  }
  DblClick();
}

bool Grid::openCellList() {
  Column* k = column(activeColumn_);
  auto* list = k ? dynamic_cast<ListControl*>(&k->current()) : nullptr;
  int row = ActiveRow();
  if (!list || row < 1 || ReadOnly || k->ReadOnly || list->ReadOnly || list->ListCount() == 0) return false;
  // The highlight starts on the row holding the field's value, or on row 1 when the value is not
  // in the list.
  listRow_ = std::max(1, listRowOf(*list, cellValue(row, activeColumn_)));
  listOpen_ = true;
  notify("cellList");
  return true;
}

void Grid::closeCellList() {
  if (!listOpen_) return;
  listOpen_ = false;
  notify("cellList");
}

// Nothing has to be undone in the cursor, as typed text stays in the text box until a commit.
void Grid::cancelCellEdit() {
  if (!editing_) return;
  if (Column* k = column(activeColumn_)) k->text().endEdit();
  editing_ = false;
  notify("cell");
}

// The order of the tests matters: an open list takes keys first, then Alt+Down, then cells that
// are not text boxes, then typing, then the end of an edit, and movement last. NoDefault marks a
// key as used up.
void Grid::KeyPress(int nKeyCode, int nShiftAltCtrl) {
  Control::KeyPress(nKeyCode, nShiftAltCtrl);
  if (defaultStopped()) return;
  int row = ActiveRow(), col = activeColumn_;
  int n = rowCount();
  if (n == 0) return;
  Column* k = column(col);
  if (listOpen_) {
    auto* list = k ? dynamic_cast<ListControl*>(&k->current()) : nullptr;
    int count = list ? list->ListCount() : 0;
    if (nKeyCode == key::Down || nKeyCode == key::Up) {
      listRow_ = std::clamp(listRow_ + (nKeyCode == key::Down ? 1 : -1), 1, std::max(1, count));
      notify("cellList");
      NoDefault();
      return;
    }
    if (nKeyCode == key::Enter || nKeyCode == key::Esc) {
      int chosen = listRow_;
      closeCellList();
      if (nKeyCode == key::Enter && row >= 1) chooseCell(row, col, chosen);
      NoDefault();
      return;
    }
    // Another key closes the list and then acts as usual, so PgDn closes it and moves.
    closeCellList();
  }
  if (k && row >= 1 && !editing_ && nKeyCode == key::Down && (nShiftAltCtrl & key::Alt) &&
      dynamic_cast<ListControl*>(&k->current())) {
    openCellList();
    NoDefault();
    return;
  }
  bool spinner = k && dynamic_cast<Spinner*>(&k->current());
  if (k && !editing_ && row >= 1 && !dynamic_cast<TextBox*>(&k->current())) {
    // A check box cell takes Space; a spinner cell Ctrl+Up / Ctrl+Down; typing
    // does not go into them.
    if (nKeyCode == key::Space && toggleCell(row, col)) NoDefault();
    if ((nShiftAltCtrl & key::Ctrl) && (nKeyCode == key::Up || nKeyCode == key::Down)) {
      spinCell(row, col, nKeyCode == key::Up ? 1 : -1);
      NoDefault();
      return;
    }
    // A spinner cell takes a number typed; typing does not go into the others.
    if (!spinner && nKeyCode >= 32 && nKeyCode != key::Backspace && (nShiftAltCtrl & (key::Ctrl | key::Alt)) == 0)
      return;
  }
  bool printable = nKeyCode >= 32 && nKeyCode != key::Backspace && (nShiftAltCtrl & (key::Ctrl | key::Alt)) == 0;
  if ((printable || (editing_ && nKeyCode == key::Backspace)) && k && row >= 1) {
    // The first printable key opens the edit. Backspace gets here only during an edit; otherwise
    // it does nothing to the cell.
    if (!editing_ && !beginCellEdit(*k)) return;
    if (nKeyCode == key::Backspace) k->text().backspace();
    else k->text().typeChar(char32_t(nKeyCode));
    notify("cell");
    NoDefault();
    return;
  }
  if (editing_) {
    if (nKeyCode == key::Esc) {
      cancelCellEdit();
      NoDefault();
      return;
    }
    // Keys that are neither typing nor Esc commit first. A refusal uses up the key, so the grid
    // stays on the cell; after a commit Enter stops there, while an arrow goes on to move.
    if (!commitCellEdit()) {
      NoDefault();
      return;
    }
    if (nKeyCode == key::Enter) {
      NoDefault();
      return;
    }
  }
  // One row less than fits: Height 200 and RowHeight 18 give 11 - 1 = 10 rows. The inner max
  // prevents division by zero, the outer one makes a very low grid still move by one row.
  int page = std::max(1, Height / std::max(1, RowHeight) - 1);
  switch (nKeyCode) {
    // Row 0, when the pointer is on no shown row, works too: Down goes to row 1, and Up is raised
    // to 1.
    case key::Down: ActivateCell(std::min(n, row + 1), col); break;
    case key::Up: ActivateCell(std::max(1, row - 1), col); break;
    case key::PgDn: ActivateCell(std::min(n, row + page), col); break;
    case key::PgUp: ActivateCell(std::max(1, row - page), col); break;
    case key::Right: ActivateCell(std::max(1, row), std::min(ColumnCount(), col + 1)); break;
    case key::Left: ActivateCell(std::max(1, row), std::max(1, col - 1)); break;
    case key::Home:
      if (nShiftAltCtrl & key::Ctrl) ActivateCell(1, col);
      break;
    case key::End:
      if (nShiftAltCtrl & key::Ctrl) ActivateCell(n, col);
      break;
    default: break;
  }
}

bool Grid::Init() {
  // Columns set up beforehand are kept; only a grid without any gets one per field of its open
  // cursor.
  if (columns_.empty())
    if (xb::Cursor* c = cursor()) {
      std::string fields;
      for (auto& f : c->fields()) fields += (fields.empty() ? "" : ",") + f.name;
      buildColumns(fields);
    }
  rowsValid_ = false;
  return Container::Init();
}

void Grid::Refresh() {
  // Must come before ActiveRow, which would otherwise search the old list of records.
  rowsValid_ = false;
  int row = ActiveRow();
  if (row != lastRow_) {
    lastRow_ = row;
    notify("ActiveRow");
  }
  notify("rows");
  Control::Refresh();
}

XB_DEFINE_CLASS(Grid, Container, b) {
  props::watched(b, "RecordSource", &Grid::RecordSource);
  props::watched(b, "RecordSourceType", &Grid::RecordSourceType);
  props::watched(b, "ReadOnly", &Grid::ReadOnly);
  props::watched(b, "RowHeight", &Grid::RowHeight);
  props::watched(b, "ScrollBars", &Grid::ScrollBars);
  props::watched(b, "GridLines", &Grid::GridLines);
  props::watched(b, "DeleteMark", &Grid::DeleteMark);
  props::watched(b, "RecordMark", &Grid::RecordMark);
  b.prop(
      "ColumnCount", [](const Grid& g) { return xb::Value::integer(g.ColumnCount()); },
      [](Grid& g, const xb::Value& v) { g.setColumnCount(int(v.toDouble())); });
  // The cast is needed because asking for the active row may first rebuild the cached rows.
  b.prop("ActiveRow", [](const Grid& g) { return xb::Value::integer(const_cast<Grid&>(g).ActiveRow()); });
  b.prop("ActiveColumn", [](const Grid& g) { return xb::Value::integer(g.ActiveColumn()); });
  // Reads as empty because the grid only passes the text on to its columns and keeps none itself.
  // Assigning a value that is not text clears the expression in each column.
  b.prop("DynamicBackColor", [](const Grid&) { return xb::Value::character(""); },
         [](Grid& g, const xb::Value& v) { g.setDynamicBackColor(v.isText() ? v.str() : std::string()); });
  b.method("ActivateCell", [](Grid& g, std::vector<xb::Value>& a) {
    if (a.size() < 2 || !a[0].isNumeric() || !a[1].isNumeric())
      throw xb::Error(11, "Function argument value, type, or count is invalid.");
    return xb::Value::logical(g.ActivateCell(int(a[0].toDouble()), int(a[1].toDouble())));
  });
}

}  // namespace ui

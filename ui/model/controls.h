// The controls of the visual class library as models: label, text box (input
// mask, format, control source), edit box, check box, option group, spinner,
// combo and list box (row sources), command button and group, image, timer,
// shape, line, page frame and pages.
//
// A control with a value may be bound to a control source: a field
// ("alias.field", or a field of the form's selected work area), a property
// ("thisform.cmena", "thisform.Skl.prvyd") or a variable. Refresh reads the
// source into Value; a value a person enters is written back when the control
// accepts it (Valid true) — into the field through the cursor, so a buffered
// cursor keeps it pending until TABLEUPDATE. Code that sets Value writes
// nothing back, as on the original.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/control.h"
#include "ui/model/keys.h"
#include "xbase/ui/events.h"

namespace ui {

class Label : public Control {
 public:
  Label() { Width = 40, Height = 17, BackColor = rgb(240, 240, 240); }
  bool AutoSize = false;
  int Alignment = 0;  // 0 left, 1 right, 2 centre
  XB_OBJECT_CLASS();
};

// What a control source names.
struct SourceRef {
  enum Kind { None, Field, Property, Variable } kind = None;
  std::string alias, field;  // Field ("" alias: the selected area)
  std::string path;          // Property: members below the form, then the property ("Skl.prvyd")
  std::string name;          // Variable
};
SourceRef parseControlSource(std::string_view text);

// Reads / writes a control source for the controls of `form` (its session is
// made current). read: false when the source cannot be read (no such alias,
// field, member or variable); the value is left alone then. write: false when
// it cannot be written (read-only cursor, end of file, no such target); the
// error text goes to `error` when given.
bool readControlSource(Form* form, const std::string& source, xb::Value& out);
bool writeControlSource(Form* form, const std::string& source, const xb::Value& v, std::string* error = nullptr);

// A control holding a value, optionally bound to a control source.
class ValueControl : public Control {
 public:
  xb::Value Value = xb::Value::character("");
  std::string ControlSource;
  bool ReadOnly = false;

  // Sets Value as code does (no InteractiveChange); the control then writes
  // it when it is left or saved.
  void setValue(const xb::Value& v);
  // Whether Value was changed (by a person or by code) since the control
  // last read or wrote its control source: only then does it write.
  bool changedSinceRead() const { return changed_; }
  // As a person enters it: Value changes, InteractiveChange runs.
  void enterValue(const xb::Value& v);
  // Writes Value to the control source when it changed since it was read
  // (nothing without a source, nothing when unchanged: a stale value never
  // overwrites a field changed elsewhere). False when the source refused; the
  // message goes to the presenter then, as the engine reports a failed write.
  // The form's other controls bound to the same source show the new value.
  bool writeBack();
  void Refresh() override;
  bool focusable() const override { return true; }
  XB_OBJECT_CLASS();

 protected:
  void markChanged() { changed_ = true; }

 private:
  bool changed_ = false;
};

// A one-line text box. While it has the focus a person edits its Text; the
// text is checked against InputMask at every keystroke (a character the mask
// does not allow at its place is refused: KeyPress runs, nothing changes).
// Leaving the box converts Text into Value (of Value's type), runs Valid
// (false keeps the focus) and writes the control source.
class TextBox : public ValueControl {
 public:
  TextBox() { Width = 100, Height = 23; }
  std::string InputMask;
  std::string Format;  // "K" select all on entry, "!" upper case, "T" trim, "Z" blank when zero
  int MaxLength = 0;   // 0: no limit (or the mask's length)
  bool PasswordChar = false;
  // A click into the box selects its whole value too (entering it by Tab,
  // Enter or code always does).
  bool SelectOnEntry = false;
  int SelStart = 0;

  // The text shown now: the edit text while editing, else Value formatted.
  std::string Text() const;
  // The mask typing is checked against: InputMask, or for a date or datetime
  // value without one the shape SET DATE, SET CENTURY (and SET HOURS,
  // SECONDS) give its text ("99.99.9999", "99/99/99 99:99:99", ...).
  std::string editMask() const;
  bool editing() const { return editing_; }
  // Starts / ends editing (the form calls these as the focus moves).
  // `selectAll`: the whole value is selected, so typing replaces it (an edit
  // box keeps its caret at the end).
  void beginEdit(bool selectAll = false);
  // Whether the whole text is selected now (the next character replaces it).
  bool allSelected() const { return editing_ && replaceAll_; }
  // Converts the edit text into Value; false when the text is no value of
  // Value's type (a bad date) — then Value keeps the old value.
  bool commitEdit();
  // Leaves editing (the focus moved on); Value stays as last committed.
  void endEdit();
  // A person types a character (one UTF-8 code point) at SelStart; false
  // when the mask or the length refuses it (nothing changes then).
  bool typeChar(char32_t c);
  bool backspace();
  // A person sets the whole text (a paste); false when the mask refuses it.
  bool setText(const std::string& text);

  void KeyPress(int nKeyCode, int nShiftAltCtrl) override;
  void GotFocus() override;
  void Refresh() override;
  XB_OBJECT_CLASS();

 protected:
  virtual bool multiLine() const { return false; }

 private:
  bool acceptsText(const std::string& t) const;
  std::string edit_;
  bool editing_ = false;
  bool replaceAll_ = false;
  bool typed_ = false;  // the edit text was changed since the edit began
};

// Whether `text` may stand in a box with input mask `mask` (a prefix of what
// the mask describes). For a numeric value the mask's 9 and # digits before
// and after its point bound the digits typed; a leading "-" is allowed.
bool inputMaskAccepts(std::string_view mask, std::string_view text, bool numeric);
// The input mask of a date (or datetime) text as the settings write it now.
std::string dateInputMask(bool datetime);

// A multi-line text box (memo fields): Enter makes a new line.
class EditBox : public TextBox {
 public:
  EditBox() { Width = 160, Height = 60; }
  XB_OBJECT_CLASS();

 protected:
  bool multiLine() const override { return true; }
};

// Value 0/1 (or .F./.T. when bound to a logical); Click and Space toggle.
class CheckBox : public ValueControl {
 public:
  CheckBox() {
    Value = xb::Value::number(0);
    Width = 90, Height = 17;
  }
  bool checked() const;
  void toggle();  // as a person clicks: Value flips, InteractiveChange, Valid, write-back
  void Click() override;
  void KeyPress(int nKeyCode, int nShiftAltCtrl) override;
  XB_OBJECT_CLASS();
};

class OptionButton : public Control {
 public:
  OptionButton() { Width = 80, Height = 17; }
  XB_OBJECT_CLASS();
};

// Value: the number of the chosen button (1-based, 0 none).
class OptionGroup : public ValueControl {
 public:
  OptionGroup();
  int ButtonCount() const;
  // Sets the number of buttons (Option1, Option2, ...): buttons are added or
  // removed at the end.
  void setButtonCount(int n);
  OptionButton* button(int n) const;  // 1-based; nullptr out of range
  // A person chooses button n.
  void choose(int n);
  void KeyPress(int nKeyCode, int nShiftAltCtrl) override;
  XB_OBJECT_CLASS();

 private:
  std::vector<std::shared_ptr<OptionButton>> buttons_;
};

class Spinner : public ValueControl {
 public:
  Spinner() {
    Value = xb::Value::number(0);
    Width = 80;
  }
  double Increment = 1;
  double SpinnerLowValue = -2147483647, SpinnerHighValue = 2147483647;
  double KeyboardLowValue = -2147483647, KeyboardHighValue = 2147483647;
  // A person presses the up or down arrow: the value moves by Increment,
  // kept within the spinner's bounds.
  void spinUp();
  void spinDown();
  // A typed value within the keyboard bounds; false (and unchanged) outside.
  bool enterNumber(double n);
  void KeyPress(int nKeyCode, int nShiftAltCtrl) override;
  XB_OBJECT_CLASS();
};

// Rows of a combo or list box.
class ListControl : public ValueControl {
 public:
  // 0 none (AddItem), 1 value list, 2 alias, 5 array, 6 fields.
  int RowSourceType = 0;
  std::string RowSource;
  int ColumnCount = 1;
  int BoundColumn = 1;
  // The rows' texts, [row][column], 0-based.
  const std::vector<std::vector<std::string>>& rows() const { return rows_; }
  int ListCount() const { return int(rows_.size()); }
  // List(row, col), 1-based; "" out of range.
  std::string List(int row, int col = 1) const;
  // The bound column's value of a row (1-based); empty text out of range.
  xb::Value boundValue(int row) const {
    return row >= 1 && row <= int(bound_.size()) ? bound_[size_t(row - 1)] : xb::Value::character("");
  }
  // ListIndex: the chosen row, 1-based, 0 none.
  int ListIndex() const { return listIndex_; }
  // Chooses a row as code does (Value follows; an alias row source moves the
  // cursor to the row's record). 0 chooses none.
  void setListIndex(int i);
  // As a person chooses a row: ListIndex, Value, InteractiveChange, Valid and
  // the control source.
  void chooseRow(int i);
  // Sets Value as code does; the row holding that value becomes chosen.
  void selectValue(const xb::Value& v);
  // Rebuilds the rows from the row source (REQUERY()); the row of the
  // current Value stays chosen when it is still there.
  void Requery();
  // RowSourceType 0: adds a row (its first column), or item `col` of it.
  void AddItem(const std::string& text, int index = 0, int col = 1);
  void AddListItem(const std::string& text, int row, int col = 1);
  void RemoveItem(int index);
  void Clear();
  bool Init() override;
  void Refresh() override;
  void KeyPress(int nKeyCode, int nShiftAltCtrl) override;
  XB_OBJECT_CLASS();

 private:
  friend class Form;
  void syncIndexFromValue();
  std::vector<std::vector<std::string>> rows_;
  std::vector<xb::Value> bound_;       // the bound column's value of each row
  std::vector<uint32_t> recnos_;       // alias / fields sources: each row's record
  int listIndex_ = 0;
};

class ComboBox : public ListControl {
 public:
  ComboBox() { Width = 100, Height = 24; }
  int Style = 0;  // 0 drop-down combo, 2 drop-down list
  // The text shown in the box (the chosen row's first column, or what was typed).
  std::string DisplayValue() const;
  XB_OBJECT_CLASS();
};

class ListBox : public ListControl {
 public:
  ListBox() { Width = 100, Height = 170; }
  XB_OBJECT_CLASS();
};

// Default: Enter on the form clicks it; Cancel: Esc clicks it.
class CommandButton : public Control {
 public:
  CommandButton() { Width = 84, Height = 27; }
  bool Default = false;
  bool Cancel = false;
  std::string Picture;
  bool focusable() const override { return true; }
  // A person clicks: the focused control must give up the focus first
  // (its Valid); then the button takes the focus and Click runs. False when
  // the button is hidden or disabled or the focus could not move.
  bool press();
  void KeyPress(int nKeyCode, int nShiftAltCtrl) override;
  XB_OBJECT_CLASS();
};

// Value: the number of the button last clicked.
class CommandGroup : public ValueControl {
 public:
  CommandGroup();
  int ButtonCount() const;
  void setButtonCount(int n);
  CommandButton* button(int n) const;
  // A person clicks button n: Value = n, the button's Click, then the group's.
  void press(int n);
  bool focusable() const override { return false; }  // its buttons take the focus
  XB_OBJECT_CLASS();

 private:
  std::vector<std::shared_ptr<CommandButton>> buttons_;
};

class Image : public Control {
 public:
  std::string Picture;  // a file
  int Stretch = 0;      // 0 clip, 1 isometric, 2 stretch
  XB_OBJECT_CLASS();
};

// Ticks Timer() every Interval milliseconds on the runtime's event loop
// while Enabled and Interval > 0. Interval 0 stops it; setting Interval or
// Enabled restarts the interval from now.
class Timer : public Control {
 public:
  Timer();
  ~Timer() override;
  int Interval = 0;
  bool isEnabled() const { return Enabled; }
  void setInterval(int ms);
  void setEnabled(bool on);
  // Restarts the interval from now.
  void Reset();
  virtual void Tick() {
    if (onTimer) onTimer(*this);
  }
  std::function<void(Timer&)> onTimer;
  bool Init() override;
  void Destroy() override;
  // Interval or Enabled assigned in C++: the timer restarts as setInterval
  // and setEnabled do.
  void assignedInCode(const std::string& property) override;
  XB_OBJECT_CLASS();

 private:
  void sync();
  xb::EventLoop::TimerId id_ = 0;
  bool started_ = false;
};

class Shape : public Control {
 public:
  int Curvature = 0;  // 0 rectangle .. 99 ellipse
  int FillStyle = 1;  // 0 solid, 1 transparent
  int FillColor = rgb(255, 255, 255);
  int BorderColor = rgb(0, 0, 0);
  int BorderWidth = 1;
  int SpecialEffect = 1;  // 0 3-D, 1 plain
  XB_OBJECT_CLASS();
};

class Line : public Control {
 public:
  std::string LineSlant = "\\";  // "\" top-left to bottom-right, "/" the other way
  int BorderColor = rgb(0, 0, 0);
  int BorderWidth = 1;
  XB_OBJECT_CLASS();
};

class Page : public Container {
 public:
  int PageOrder = 0;
  XB_OBJECT_CLASS();
};

// Pages Page1, Page2, ...; only the active page's controls are shown and
// take the focus.
class PageFrame : public Container {
 public:
  PageFrame() { Width = 240, Height = 160; }
  int PageCount() const { return int(pages_.size()); }
  void setPageCount(int n);
  Page* page(int n) const;  // 1-based
  int ActivePage() const { return active_; }
  // Shows page n (1-based); the page's controls take part in the tab order.
  void setActivePage(int n);
  XB_OBJECT_CLASS();

 private:
  std::vector<std::shared_ptr<Page>> pages_;
  int active_ = 0;
};

}  // namespace ui

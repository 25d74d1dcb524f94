// ui::testing::Driver: a form driven in a test as a person drives it — only
// through its controls. It clicks and Tabs into boxes and grid cells, types
// text and keys, leaves a control, chooses a combo or list row by its
// caption, ticks, presses buttons, chooses menu bars and answers the next
// message box. It never sets a value, a property or a field itself: every
// action goes the way a key or a click goes (ON KEY LABEL, the menus' keys,
// the form's focus with When and Valid, the control's KeyPress,
// InteractiveChange, LostFocus, AfterRowColChange ...).
//
// What the hands reach is a Surface: the headless one (the default, no Qt)
// hands keys and clicks to the models as the views forward them; the Qt one
// (ui/qt/testing/qt_driver.h) sends them to the form's widgets with QTest.
// The same test steps run on both.
//
// Controls are named by their path below the form ("grdpolozky", "Cmdhot",
// "pgf.page1.txtdatum", case ignored); grid columns by number, by the
// column's name, its field or its header caption. A control that is not
// there is a fault of the test: std::logic_error, with the path.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/form.h"
#include "ui/model/keys.h"
#include "xbase/ui/presenter.h"

namespace ui {
class Grid;
class ItemList;
class ListControl;
}  // namespace ui

namespace ui::testing {

// The hands: what a person does to the form's surface.
class Surface {
 public:
  virtual ~Surface() = default;
  // A key pressed on the form's window.
  virtual void key(const Key& k) = 0;
  // A left click on a control (a double click).
  virtual void click(Control& c) = 0;
  virtual void doubleClick(Control& c) = 0;
  // A click (double click) on a grid's cell, 1-based.
  virtual void clickCell(Grid& g, int row, int col) = 0;
  virtual void doubleClickCell(Grid& g, int row, int col) = 0;
  // A click on row `row` (1-based) of a list box, or of a combo's list
  // (opening the list first).
  virtual void clickRow(ListControl& l, int row) = 0;
  // A click on button `n` of an option or command group, on tab `n` of a page frame.
  virtual void clickPart(Control& group, int n) = 0;
  // Mouse button `button` (1 left, 2 right) pressed on item `item` (1-based)
  // of a list view, and a click on that item's check box. By default as
  // the Qt view forwards them to the model.
  virtual void pressItem(ItemList& l, int item, int button);
  virtual void tickItem(ItemList& l, int item);
  // A click on the header of a grid's column `col` (1-based). By default as
  // the views forward it to the model.
  virtual void clickHeader(Grid& g, int col);
  // A menu bar chosen: pop-up `popup`, bar `bar` (its number).
  virtual void chooseBar(const std::string& popup, int bar) = 0;
  // Lets what the action started happen (pending events, repaints).
  virtual void settle() {}
  // A message box the test scripted an answer for, about to be shown by
  // `below`: the answer it gets. Headless it is the scripted one; the Qt
  // surface presses that button on the box the desktop presenter shows.
  virtual int answerBox(xb::Presenter& below, const xb::MessageBoxRequest& r, int answer) { return answer; }
  virtual int answerChoice(xb::Presenter& below, const xb::ChoiceRequest& r, int button) { return button; }
};

// Acts on the models as the Qt views forward a person's keys and clicks.
std::unique_ptr<Surface> headlessSurface();

// A message box the driver saw while it drove the form.
struct Message {
  std::string text;
  std::string title;
  int type = 0;                       // MESSAGEBOX type; captions boxes: the icon bits
  std::vector<std::string> captions;  // a box with buttons of its own
  int answer = 0;                     // the answer code, or the 0-based button of a captions box
  bool scripted = false;              // answered by answerNext (else left to the presenter beneath)
};

class Driver {
 public:
  // Drives `form` (shown, or shown here) headless.
  explicit Driver(Form& form);
  Driver(Form& form, std::unique_ptr<Surface> surface);
  // Drives a program's main window with no form of its own: menus, keys and
  // message boxes (a control path is a fault of the test).
  explicit Driver(std::unique_ptr<Surface> surface);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  Form& form() const;
  Surface& surface() const { return *surface_; }

  // A member by its path; std::logic_error when there is none (or of another class).
  Control& find(std::string_view path) const;
  template <class T>
  T& find(std::string_view path) const {
    auto* t = dynamic_cast<T*>(&find(path));
    if (!t) notFound(path, "of the class asked for");
    return *t;
  }
  // A grid's column: a number ("3"), the column's name, its field or its
  // header caption; std::logic_error when none.
  int column(Grid& g, std::string_view nameOrCaption) const;

  // ---- keys ----
  // Keys by their labels, one or several separated by blanks: "ENTER",
  // "TAB", "SHIFT+TAB", "F5", "ALT+DNARROW", "CTRL+S", "DNARROW DNARROW ENTER".
  void key(std::string_view labels);
  // Characters as typed (UTF-8); "{ENTER}"-style labels inside stand for keys.
  void type(std::string_view text);

  // ---- focus ----
  // A click on the control (a box takes the focus, a button is pressed, a
  // check box ticks). False when the control is hidden or disabled (the
  // click then did nothing).
  bool click(std::string_view path);
  bool doubleClick(std::string_view path);
  // Tab until the focus is on the control; false when a whole round did not
  // reach it (When refused, a Valid held the focus, not in the tab order).
  bool tabTo(std::string_view path);
  // Tab out of the focused control; false when the focus stayed (Valid).
  bool leave();
  // Whether the control holds the focus.
  bool focused(std::string_view path) const;
  // Tab into a box, type the text, Tab out: true when the focus left it.
  bool fill(std::string_view path, std::string_view text);

  // ---- values ----
  // A check box: a click on it. True when its tick changed.
  bool tick(std::string_view path);
  // A combo's or list box's row by its caption (the first column's text,
  // blanks at the ends and hot-key marks ignored): the list opened with a
  // click and the row clicked. False when no row has that caption, or the
  // row was not taken (Valid, disabled).
  bool choose(std::string_view path, std::string_view caption);
  // Button n (1-based) of an option group / command group, page n of a page frame.
  bool choosePart(std::string_view path, int n);
  // A command button clicked; false when hidden or disabled.
  bool press(std::string_view path);
  // A list view's item (1-based): a press of mouse button 1 or 2 on it, a
  // click on its check box. False when hidden, disabled or no such item;
  // tickItem: true when the item's tick changed (whatever the list holds
  // after the control's hooks).
  bool pressItem(std::string_view path, int item, int button = 1);
  bool tickItem(std::string_view path, int item);

  // ---- grids ----
  bool clickCell(std::string_view grid, int row, std::string_view col);
  bool doubleClickCell(std::string_view grid, int row, std::string_view col);
  // Click the cell, type the text, Enter: true when the cell took it (no
  // longer being typed into).
  bool typeCell(std::string_view grid, int row, std::string_view col, std::string_view text);
  // A click on a column's header; false when the grid is hidden or disabled.
  bool clickHeader(std::string_view grid, std::string_view col);
  // A click on a check-box cell; true when its tick changed.
  bool tickCell(std::string_view grid, int row, std::string_view col);
  // A combo cell: click it, Alt+Down opens its list, the arrows go to the
  // row with that caption, Enter chooses it. False when no such row or the
  // cell did not take it.
  bool chooseCell(std::string_view grid, int row, std::string_view col, std::string_view caption);
  // A spinner cell: click it, Ctrl+Up (steps > 0) or Ctrl+Down that many
  // times. True when the cell's value changed.
  bool spinCell(std::string_view grid, int row, std::string_view col, int steps);

  // ---- menus ----
  // The menu bar: pad by caption, then its bar by caption (hot-key marks,
  // the key text and case ignored). False when either is not offered now
  // (skipped, disabled, not there).
  bool menu(std::string_view pad, std::string_view bar);
  // A shortcut pop-up's bar (ui::menus() pop-up by name, bar by caption).
  bool popupBar(std::string_view popup, std::string_view bar);
  // The next pop-up the form opens (ACTIVATE POPUP, a right click's menu)
  // is answered by choosing its bar `bar` by caption ("" closes it without
  // a choice). Several calls answer pop-ups in turn; a pop-up not scripted
  // goes to the chooser installed before the driver.
  void answerNextPopup(std::string bar);
  // The prompts of each pop-up opened since the first answerNextPopup, in order.
  const std::vector<std::vector<std::string>>& popupsShown() const;

  // ---- message boxes ----
  // The next message box is answered with `answer` (xb::mb::AnswerYes ...).
  // Several calls answer boxes in turn.
  void answerNext(int answer);
  // The next box with captions of its own is answered by pressing `caption`.
  void answerNextChoice(std::string caption);
  // Every box shown while the driver lived, in order.
  const std::vector<Message>& messages() const;
  // The text of the last box shown ("" when none).
  std::string lastMessage() const;
  // Answers given but not used yet.
  size_t pendingAnswers() const;
  // The texts of the wait windows shown while the driver lived, in order
  // (the presenter beneath shows them as ever).
  const std::vector<std::string>& waits() const;

  // Lets pending events happen (the Qt surface processes its events).
  void settle() { surface_->settle(); }

 private:
  [[noreturn]] void notFound(std::string_view path, std::string_view what) const;
  Grid& grid(std::string_view path) const;
  class Watch;
  Form* form_ = nullptr;
  std::unique_ptr<Surface> surface_;
  std::shared_ptr<Watch> watch_;
};

// The caption as compared: hot-key marks ("\<", "&") and the key text after
// a tab dropped, blanks trimmed, upper case.
std::string plainCaption(std::string_view caption);

}  // namespace ui::testing

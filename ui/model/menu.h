// Menus as models: the menu bar with its pads, pop-ups with numbered bars,
// shortcut (context) pop-ups, skip conditions, shortcut keys and the action
// of each bar; and `shmenu`, which appends a pop-up's bars from a table.
//
// A skip condition (SKIP FOR) is a stored expression: it is compiled as data
// (safe functions only) and evaluated in the current data session each time
// the pop-up is shown or its key is pressed; a bar whose condition is true,
// or fails to evaluate, is not shown and its key does nothing.
//
// Actions. A bar runs a C++ function, or an action text: "DO name" or a bare
// routine name runs the routine registered under that name, "DO FORM name"
// shows a new form of the class registered under that name, "ACTIVATE POPUP
// name" opens another pop-up. Nothing else can run from an action text; an
// unknown routine or class is reported by a message box (stop icon) and the
// bar does nothing.
//
// Showing: a view (the Qt menu view, or a test) installs a chooser that shows
// a pop-up and answers the bar a person chose; without one, ACTIVATE POPUP
// chooses nothing.
//
// Menu table read by `shmenu` (one bar a row, in record order):
//   pad      C  the bar's prompt
//   sprava   C  the message shown while the bar is highlighted
//   akcia    C  the action text (above); a text beginning with "ACTI" makes
//               the bar open the pop-up that it activates
//   skipfor  C  optional: the skip condition
//   klavesa  C  optional: the shortcut key's label ("CTRL+N", "F5")
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/keys.h"
#include "xbase/vars/object.h"

namespace xb {
class Cursor;
}

namespace ui {

struct MenuItem {
  int number = 0;         // bars: the bar number; pads: the order defined
  std::string name;       // pads: the pad's name
  std::string prompt;     // "\-" for a separator
  std::string message;
  std::string keyLabel;   // as given ("CTRL+N"); empty: no shortcut key
  std::string keyText;    // the key as the menu shows it ("^N"); empty: keyLabel
  Key key;
  std::string skipFor;    // skip condition text; empty: never skipped
  // A skip condition of the program's own code, asked like skipFor each
  // time the pop-up is shown or the key pressed (true: not offered).
  std::function<bool()> skipWhen;
  std::string action;     // action text (for listings and text actions)
  std::function<void()> run;
  std::string popup;      // the pop-up this item opens, when it opens one
  bool enabled = true;    // a disabled bar is shown greyed and cannot be chosen
  bool checked = false;   // shown with a mark
  bool separator() const { return prompt == "\\-"; }
};

class Popup {
 public:
  std::string name;
  bool shortcut = false;  // a shortcut (context) menu
  std::string title;
  std::vector<MenuItem> bars;  // in bar-number order

  // DEFINE BAR: a bar of the same number is replaced in its place.
  MenuItem& defineBar(int number, std::string prompt, std::string message = {}, std::string keyLabel = {},
                      std::string skipFor = {});
  MenuItem* bar(int number);
  // ON SELECTION BAR n: a function or an action text (see above).
  bool onSelection(int number, std::function<void()> fn);
  bool onSelection(int number, std::string actionText);
  // Whether a bar's skip condition holds now (true: not offered).
  bool skipped(const MenuItem& m) const;
  // The bars offered now: not skipped (separators kept, but none leading,
  // trailing or doubled).
  std::vector<const MenuItem*> shownBars() const;
  // Runs bar n as when chosen; false for no such bar, a separator, a skipped
  // bar or a bar without an action.
  bool choose(int number);
  int lastNumber() const { return bars.empty() ? 0 : bars.back().number; }
};

// The menus of the run (in the runtime).
class Menus {
 public:
  // DEFINE POPUP name [SHORTCUT]: an existing pop-up is emptied.
  Popup& definePopup(std::string_view name, bool shortcut = false, std::string title = {});
  Popup* popup(std::string_view name);
  // DEFINE PAD name OF the menu bar: replaced in place when it exists.
  MenuItem& definePad(std::string_view name, std::string prompt, std::string keyLabel = {},
                      std::string skipFor = {}, std::string message = {});
  MenuItem* pad(std::string_view name);
  const std::vector<MenuItem>& pads() const { return pads_; }
  // ON PAD name ACTIVATE POPUP popup.
  bool onPad(std::string_view pad, std::string popupName);
  // The pads offered now (skip conditions false).
  std::vector<const MenuItem*> shownPads() const;
  // RELEASE POPUPS name / RELEASE PADS name / RELEASE PADS.
  bool releasePopup(std::string_view name);
  bool releasePad(std::string_view name);
  // DEFINE PAD ... BEFORE: moves pad `name` before pad `before` (kept where
  // it is when either is missing).
  void movePadBefore(std::string_view name, std::string_view before);
  void releasePads() { pads_.clear(); }
  // SET SYSMENU TO DEFAULT: everything removed.
  void clear() {
    pads_.clear();
    popups_.clear();
  }

  // ACTIVATE POPUP: the chooser shows the pop-up and answers the bar chosen
  // (0: none); that bar then runs. The number of the bar run, 0 when none.
  int activatePopup(std::string_view name);
  using Chooser = std::function<int(Popup&)>;
  void setChooser(Chooser c) { chooser_ = std::move(c); }
  const Chooser& chooser() const { return chooser_; }

  // A key: the first shown bar or pad whose shortcut key it is runs (a pad
  // opens its pop-up). False when no menu item has that key.
  bool runShortcut(const Key& k);

  // Runs an action text (see above); false when it is not one this layer runs.
  static bool runActionText(const std::string& text);
  // Whether an action text names what exists now: a pop-up, a form class or
  // a routine registered under its name.
  static bool actionKnown(const std::string& text);

  // The menu bar as a whole: a disabled bar offers no pad, by the pointer or
  // by a key (a modal dialog that holds the application switches it off).
  void setBarEnabled(bool on) {
    barEnabled_ = on;
    touch();
  }
  bool barEnabled() const { return barEnabled_; }

  // Changes whenever pads or pop-ups are defined or released (views rebuild).
  uint64_t generation() const { return generation_; }
  void touch() { ++generation_; }

 private:
  std::vector<MenuItem> pads_;
  std::map<std::string, Popup> popups_;  // by upper-case name
  Chooser chooser_;
  uint64_t generation_ = 0;
  bool barEnabled_ = true;
};

Menus& menus();

// A condition read from data (a skip condition, a catalogue's availability
// test): compiled as a stored expression (safe functions only) and
// evaluated in the current data session, unqualified names meaning the
// fields of `focus` (the selected area's when null). nullopt when it cannot
// be evaluated or gives no logical value.
std::optional<bool> storedCondition(const std::string& text, xb::Cursor* focus = nullptr);
// Evaluates a skip condition as a stored expression in the current data
// session: true when it holds or cannot be evaluated.
bool skipConditionHolds(const std::string& text);

// Appends the bars of a menu table to the pop-up "SKLFUN" (see above).
class shmenu : public xb::Object {
 public:
  std::string cshdaba;  // the menu table; empty: the object releases itself
  std::string cpopup = "SKLFUN";
  bool released = false;
  // Numbers the bars on from the variable `poc` (the caller's last bar) and
  // leaves `poc` at the last bar added. A bar whose action names nothing
  // that exists is shown disabled, and a line says so in the message log. False when `cshdaba` is empty (the
  // object is released, nothing added) or the table cannot be opened (the
  // error goes to a message box, nothing added).
  bool menu();
  XB_OBJECT_CLASS();
};

}  // namespace ui

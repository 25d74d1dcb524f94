// Keys as the language numbers them (INKEY()/LASTKEY() codes), key labels
// ("ENTER", "CTRL+N", "F5", "ALT+S"), the keyboard buffer that KEYBOARD fills
// and CLEAR TYPEAHEAD empties, LASTKEY, and the application-wide key bindings
// of ON KEY LABEL. All state lives in the runtime (one per run and test).
//
// A key that reaches the program goes first to its ON KEY LABEL binding (the
// key is then used up), then to the menus' shortcut keys, then to the active
// form's focused control (Form::pressKey).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

namespace key {
constexpr int Enter = 13, Tab = 9, BackTab = 15, Esc = 27, Backspace = 127, Space = 32;
constexpr int Left = 19, Right = 4, Up = 5, Down = 24, Home = 1, End = 6, PgUp = 18, PgDn = 3, Del = 7, Ins = 22;
constexpr int F1 = 28, F11 = 133, F12 = 134;  // F2..F10 are -1..-9
// Modifier bits of KeyPress's second argument.
constexpr int Shift = 1, Ctrl = 2, Alt = 4;
}  // namespace key

// One key as a program sees it: the INKEY code and the modifiers.
struct Key {
  int code = 0;
  int mods = 0;
  bool operator==(const Key&) const = default;
};

// The key of a label as ON KEY LABEL and a menu's KEY clause write it
// ("ENTER", "F5", "CTRL+N", "ALT+F", "A", "SPACEBAR", "DNARROW" ...; case
// ignored). A label it does not know gives code 0.
Key keyOfLabel(std::string_view label);
// The label of a key as keyOfLabel reads it ("CTRL+N"); "" for a plain
// printable character (its code is the character).
std::string labelOfKey(const Key& k);
// The keys of a KEYBOARD text: characters stand for themselves (UTF-8 code
// points), "{LABEL}" for a named key ("{ENTER}", "{CTRL+S}"). An unknown
// label in braces is taken as its characters.
std::vector<Key> parseKeyboardText(std::string_view text);

// The program's keyboard: what was typed ahead, the last key taken, and the
// key bindings.
class Keyboard {
 public:
  // KEYBOARD text [PLAIN]: puts the keys at the end of the buffer (the
  // buffer is emptied first with `clear`, as KEYBOARD ... CLEAR).
  void type(std::string_view text, bool clear = false);
  void push(Key k) { buffer_.push_back(k); }
  // CLEAR TYPEAHEAD.
  void clearTypeahead() { buffer_.clear(); }
  bool pending() const { return !buffer_.empty(); }
  size_t size() const { return buffer_.size(); }
  // INKEY(): takes the next key of the buffer (0 when empty) and makes it
  // the last key.
  int inkey();
  // Takes the next key without dispatching it; false when empty.
  bool take(Key& k);

  int lastKey() const { return lastKey_; }
  void setLastKey(int code) { lastKey_ = code; }

  // ON KEY LABEL label action: binds the key for the whole application; an
  // empty action removes the binding. False for a label not known.
  bool onKeyLabel(std::string_view label, std::function<void()> action, std::string text = {});
  // ON KEY LABEL label (routine name): the routine registered under that
  // name runs (xb::callRoutine); nothing unregistered can run.
  bool onKeyLabel(std::string_view label, std::string routine);
  // ON KEY LABEL ... with no action: every binding removed (PUSH/POP not kept).
  void clearBindings() { bindings_.clear(); }
  // The action text of a key's binding ("" when none).
  std::string binding(const Key& k) const;
  // Runs the binding of `k`; false when the key has none. The key becomes
  // LASTKEY either way.
  bool runBinding(const Key& k);

  // Hands every key of the buffer, in order, to the program (bindings, menus,
  // the active form) until the buffer is empty. Keys that a handler types
  // while this runs are handled in the same pass.
  void drain();

 private:
  std::deque<Key> buffer_;
  int lastKey_ = 0;
  struct Binding {
    std::function<void()> run;
    std::string text;
  };
  std::map<std::pair<int, int>, Binding> bindings_;
  bool draining_ = false;
};

Keyboard& keyboard();

// A key pressed by a person (or taken from the buffer): ON KEY LABEL, then the
// menus' shortcut keys, then the active form. Makes it LASTKEY.
void dispatchKey(const Key& k);

// KEYBOARD text: types the keys and has the runtime's event loop hand them on
// (so a running READ EVENTS or DOEVENTS delivers them, as the original
// does when the current command ends).
void keyboardCommand(std::string_view text, bool clear = false);

// Registers RGB(), LASTKEY() and INKEY() in the current runtime's function
// registry (RGB is safe in stored expressions). Called by the model classes
// before they compile expressions; safe to call again.
void installFunctions();

}  // namespace ui

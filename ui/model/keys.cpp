/*
 * Translates between key labels and pairs of code and modifiers, and queues typed keys until the
 * event loop handles them. keyboardCommand parses text into the buffer and posts a drain, which
 * takes the keys in order and offers each to a binding, then the menus, then the active form. The
 * buffer, the bindings and the last key belong to one Keyboard object obtained from the runtime.
 * installFunctions opens part of this to expressions.
 */
#include "ui/model/keys.h"

#include <cstdio>

#include "ui/model/form.h"
#include "ui/model/menu.h"
#include "ui/model/utf8.h"
#include "xbase/expr/functions.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object.h"

namespace ui {

namespace {

// Several labels may share one code. keyOfLabel accepts each of them, while labelOfKey returns the
// first row with the code, so the spelling to be shown comes first: ESC before ESCAPE.
struct Named {
  const char* label;
  int code;
};
// Named keys and their codes without modifiers.
constexpr Named kNamed[] = {
    {"ENTER", key::Enter},     {"TAB", key::Tab},         {"BACKTAB", key::BackTab},   {"ESC", key::Esc},
    {"ESCAPE", key::Esc},      {"BACKSPACE", key::Backspace}, {"SPACEBAR", key::Space}, {"SPACE", key::Space},
    {"LEFTARROW", key::Left},  {"RIGHTARROW", key::Right}, {"UPARROW", key::Up},      {"DNARROW", key::Down},
    {"DOWNARROW", key::Down},  {"HOME", key::Home},       {"END", key::End},           {"PGUP", key::PgUp},
    {"PGDN", key::PgDn},       {"DEL", key::Del},         {"INS", key::Ins},           {"F1", key::F1},
    {"F11", key::F11},         {"F12", key::F12},
};

// ALT+letter: the keyboard's scan code + 256, as INKEY() reports it.
constexpr int kAltLetter[26] = {286, 304, 302, 288, 274, 289, 290, 291, 279, 292, 293, 294, 306,
                                305, 280, 281, 272, 275, 287, 276, 278, 303, 273, 301, 277, 300};

// F2 to F10 count down from -1 to -9, so F5 is -4. Zero means there is no such key, which is why
// callers compare with 0 and not with a sign.
int fkeyCode(int n) {
  if (n == 1) return key::F1;
  if (n >= 2 && n <= 10) return -(n - 1);
  if (n == 11) return key::F11;
  if (n == 12) return key::F12;
  return 0;
}

}  // namespace

// Ignores case and outer blanks and takes the modifier prefixes in any order. " ctrl+shift+a "
// gives code 1 with Ctrl and Shift set. A label it does not know gives an empty key, which callers
// recognise by code 0.
Key keyOfLabel(std::string_view label) {
  std::string l = xb::upper(xb::alltrim(label));
  int mods = 0;
  for (;;) {
    if (l.rfind("CTRL+", 0) == 0) mods |= key::Ctrl, l = l.substr(5);
    else if (l.rfind("ALT+", 0) == 0) mods |= key::Alt, l = l.substr(4);
    else if (l.rfind("SHIFT+", 0) == 0) mods |= key::Shift, l = l.substr(6);
    else break;
  }
  if (l.empty()) return {};
  for (auto& n : kNamed)
    if (l == n.label) return {n.code, mods};
  // A lone "F" passes this test too, but its number is 0, so it falls through and is taken as the
  // letter. "F13" also falls through and ends up unknown, being more than one character.
  if (l[0] == 'F' && l.size() <= 3 && l.find_first_not_of("0123456789", 1) == std::string::npos) {
    int code = fkeyCode(std::atoi(l.c_str() + 1));
    if (code) return {code, mods};
  }
  std::u32string cps = utf8::decode(l);
  if (cps.size() != 1) return {};
  char32_t c = cps[0];
  // Ctrl is tested before Alt, so a letter with both gets its Ctrl code, 1 for A to 26 for Z, and
  // keeps both modifiers.
  if (mods & key::Ctrl && c >= 'A' && c <= 'Z') return {int(c - 'A' + 1), mods};
  if (mods & key::Alt && c >= 'A' && c <= 'Z') return {kAltLetter[c - 'A'], mods};
  if (mods == 0 || mods == key::Shift) return {int(c), mods};
  return {int(c), mods};
}

std::string labelOfKey(const Key& k) {
  std::string prefix;
  if (k.mods & key::Ctrl) prefix += "CTRL+";
  if (k.mods & key::Alt) prefix += "ALT+";
  if (k.mods & key::Shift) prefix += "SHIFT+";
  if (k.mods & key::Ctrl && k.code >= 1 && k.code <= 26) return prefix + char('A' + k.code - 1);
  if (k.mods & key::Alt)
    for (int i = 0; i < 26; ++i)
      if (kAltLetter[i] == k.code) return prefix + char('A' + i);
  for (auto& n : kNamed)
    if (n.code == k.code) return prefix + n.label;
  for (int f = 1; f <= 12; ++f)
    if (fkeyCode(f) == k.code) return prefix + "F" + std::to_string(f);
  // A plain character without modifiers has no label and gives an empty string.
  return prefix.empty() ? std::string() : prefix + char(k.code);
}

// Text in braces becomes one key if keyOfLabel knows it: "ab{ENTER}" gives three keys, and "{{}"
// gives a single opening brace. An unknown label or an unclosed brace is typed literally, so
// "{FOO}" gives five keys.
std::vector<Key> parseKeyboardText(std::string_view text) {
  std::vector<Key> keys;
  std::u32string cps = utf8::decode(text);
  for (size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == U'{') {
      size_t close = cps.find(U'}', i + 1);
      if (close != std::u32string::npos) {
        std::string label;
        // Labels are plain ASCII; any other character turns into one question mark.
        for (size_t j = i + 1; j < close; ++j) label.push_back(char(cps[j] < 0x80 ? cps[j] : '?'));
        Key k = keyOfLabel(label);
        if (k.code != 0 && (!label.empty())) {
          keys.push_back(k);
          i = close;
          continue;
        }
      }
    }
    keys.push_back({int(cps[i]), 0});
  }
  return keys;
}

// ---- Keyboard ----

void Keyboard::type(std::string_view text, bool clear) {
  // Without clear, the new keys go behind those still waiting.
  if (clear) buffer_.clear();
  for (auto& k : parseKeyboardText(text)) buffer_.push_back(k);
}

// Does not wait: an empty buffer gives 0 and leaves the last key as it was. The modifiers are
// dropped and no binding runs.
int Keyboard::inkey() {
  Key k;
  if (!take(k)) return 0;
  lastKey_ = k.code;
  return k.code;
}

bool Keyboard::take(Key& k) {
  if (buffer_.empty()) return false;
  k = buffer_.front();
  buffer_.pop_front();
  return true;
}

bool Keyboard::onKeyLabel(std::string_view label, std::function<void()> action, std::string text) {
  Key k = keyOfLabel(label);
  if (k.code == 0) return false;
  // An empty action removes the binding, and that counts as success even if there was none.
  if (!action) {
    bindings_.erase({k.code, k.mods});
    return true;
  }
  bindings_[{k.code, k.mods}] = Binding{std::move(action), text.empty() ? std::string("(action)") : std::move(text)};
  return true;
}

bool Keyboard::onKeyLabel(std::string_view label, std::string routine) {
  routine = xb::alltrim(routine);
  if (routine.empty()) return onKeyLabel(label, std::function<void()>{});
  std::string name = routine;
  // The routine is looked up by name when the key is pressed, not when it is bound.
  return onKeyLabel(label, [name] { xb::callRoutine(name); }, "DO " + routine);
}

std::string Keyboard::binding(const Key& k) const {
  auto it = bindings_.find({k.code, k.mods});
  return it == bindings_.end() ? std::string() : it->second.text;
}

bool Keyboard::runBinding(const Key& k) {
  // Recorded before the search, so a key without a binding also becomes the last key.
  lastKey_ = k.code;
  auto it = bindings_.find({k.code, k.mods});
  if (it == bindings_.end()) return false;
  auto run = it->second.run;  // the action may rebind its own key
  run();
  return true;
}

void Keyboard::drain() {
  if (draining_) return;  // the running pass takes keys typed meanwhile
  draining_ = true;
  // Clears the flag on every way out, an exception from an action included; left set, it would
  // make each later drain return at once.
  struct Done {
    bool& d;
    ~Done() { d = false; }
  } done{draining_};
  Key k;
  while (take(k)) dispatchKey(k);
}

Keyboard& keyboard() { return xb::rt().ext<Keyboard>(); }

// The first taker ends the search, so a binding hides a menu shortcut on the same key. With no
// active form a key nobody took is dropped.
void dispatchKey(const Key& k) {
  Keyboard& kb = keyboard();
  if (kb.runBinding(k)) return;
  if (menus().runShortcut(k)) return;
  if (Form* f = Form::active()) f->pressKey(k);
}

void keyboardCommand(std::string_view text, bool clear) {
  keyboard().type(text, clear);
  // The text is queued at once but handled later by the event loop, not inside the caller. If
  // several drains are posted, the later ones may simply find the buffer empty.
  xb::eventLoop().post([] { keyboard().drain(); });
}

void installFunctions() {
  auto& reg = xb::expr::FunctionRegistry::current();
  // Makes a repeated call harmless to functions already registered.
  if (reg.find("RGB") && reg.find("LASTKEY")) return;
  reg.add("RGB", 3, 3, [](xb::expr::Args a, xb::expr::CallContext&) {
    auto part = [&](size_t i) {
      int64_t v = xb::expr::argInt(a, i);
      // Each part is limited to 0 to 255 while still 64 bits wide: RGB(300, -5, 10) becomes 255,
      // 0, 10.
      return int(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    return xb::Value::integer(rgb(part(0), part(1), part(2)));
  });
  reg.add("LASTKEY", 0, 0, [](xb::expr::Args, xb::expr::CallContext&) {
    return xb::Value::integer(keyboard().lastKey());
  });
  // INKEY takes a key out of the buffer: not for stored expressions.
  reg.add(
      "INKEY", 0, 2,
      [](xb::expr::Args, xb::expr::CallContext&) { return xb::Value::integer(keyboard().inkey()); }, false);
}

}  // namespace ui

/*
 * Keeps the menu bar's pads and the named pop-ups, decides which entries show, and runs the chosen
 * one. Names are matched through one normalised key, and pads and bars go through the same runner,
 * which turns an action's xb::Error into a message box. A pop-up is displayed by the installed
 * chooser, which hands back a bar number; that bar is then looked up again and checked before it
 * runs. Entries can also be read from a table, one bar a row, with the running number carried
 * between loads in the variable "poc".
 */
#include "ui/model/menu.h"

#include <algorithm>

#include "ui/model/form.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace ui {

using xb::Value;

namespace {

// Trimmed and upper-cased, so " File " and "FILE" name the same pad or pop-up.
std::string nameKey(std::string_view name) { return xb::upper(xb::alltrim(name)); }

void reportError(const xb::Error& e) { xb::messageBox(e.text(), xb::mb::IconStop); }

// Runs an item: its function, else its action text. Errors of the action go
// to a message box; the menu goes on.
bool runItem(const MenuItem& m) {
  try {
    if (m.run) {
      auto run = m.run;  // the action may redefine its own bar
      run();
      return true;
    }
    if (!m.popup.empty()) return menus().activatePopup(m.popup) > 0 || true;
    if (!m.action.empty()) return Menus::runActionText(m.action);
  } catch (const xb::Error& e) {
    reportError(e);
  }
  return false;
}

}  // namespace

// Yields a value only for a non-null logical result. Text that does not compile, fails while
// evaluating or gives another type ends as nullopt, so the caller picks the fallback.
std::optional<bool> storedCondition(const std::string& text, xb::Cursor* focus) {
  installFunctions();
  try {
    xb::expr::CompileOptions o;
    o.origin = xb::expr::Origin::Data;
    auto e = xb::expr::Expr::compile(text, o);
    xb::DataScope scope(focus);
    Value v = e.eval(scope);
    if (v.kind() != xb::Kind::Logical || v.isNull()) return std::nullopt;
    return v.asBool();
  } catch (const xb::Error&) {
    return std::nullopt;
  }
}

// Empty text means the entry shows. Text that gives no usable logical counts as true, so an entry
// with a broken condition is hidden.
bool skipConditionHolds(const std::string& text) {
  if (xb::alltrim(text).empty()) return false;
  return storedCondition(text).value_or(true);
}

// ---- Popup ----

MenuItem& Popup::defineBar(int number, std::string prompt, std::string message, std::string keyLabel,
                           std::string skipFor) {
  // Bars stay sorted by number, whatever the order of the calls. An existing number is overwritten
  // whole, its action included, so onSelection has to follow defineBar. Use the returned reference
  // before defining another bar, as an insert may move the items.
  MenuItem m;
  m.number = number;
  m.prompt = std::move(prompt);
  m.message = std::move(message);
  m.keyLabel = xb::alltrim(keyLabel);
  m.key = m.keyLabel.empty() ? Key{} : keyOfLabel(m.keyLabel);
  m.skipFor = std::move(skipFor);
  menus().touch();
  if (MenuItem* old = bar(number)) {
    *old = std::move(m);
    return *old;
  }
  auto it = std::find_if(bars.begin(), bars.end(), [&](const MenuItem& b) { return b.number > number; });
  return *bars.insert(it, std::move(m));
}

MenuItem* Popup::bar(int number) {
  for (auto& b : bars)
    if (b.number == number) return &b;
  return nullptr;
}

// False when the bar is not defined yet. The function takes precedence over any action text the
// bar holds.
bool Popup::onSelection(int number, std::function<void()> fn) {
  MenuItem* b = bar(number);
  if (!b) return false;
  b->run = std::move(fn);
  return true;
}

bool Popup::onSelection(int number, std::string actionText) {
  MenuItem* b = bar(number);
  if (!b) return false;
  // A function left from an earlier call would win over the text in runItem.
  b->run = nullptr;
  b->action = xb::alltrim(actionText);
  std::string up = xb::upper(b->action);
  b->popup.clear();
  if (up.rfind("ACTI", 0) == 0) {
    size_t sp = up.find("POPU");
    if (sp != std::string::npos) {
      // The name starts at the first blank after "POPU", which accepts both POPU and POPUP. In
      // "ACTIVATE POPUP abc" the word is found at 9 and the blank at 14, leaving "abc", cut from
      // the original text so that its case is kept.
      size_t name = up.find(' ', sp);
      if (name != std::string::npos) b->popup = xb::alltrim(b->action.substr(name));
    }
  }
  return true;
}

bool Popup::skipped(const MenuItem& m) const {
  if (m.skipWhen && m.skipWhen()) return true;
  return skipConditionHolds(m.skipFor);
}

// Drops separators that would lead, double up or trail once skipped bars are gone. With separator,
// A, separator, a skipped B, separator, only A remains.
std::vector<const MenuItem*> Popup::shownBars() const {
  std::vector<const MenuItem*> out;
  for (auto& b : bars) {
    if (b.separator()) {
      if (!out.empty() && !out.back()->separator()) out.push_back(&b);
      continue;
    }
    if (!skipped(b)) out.push_back(&b);
  }
  while (!out.empty() && out.back()->separator()) out.pop_back();
  return out;
}

// Conditions are evaluated again here, since they may have changed while the pop-up was on show.
bool Popup::choose(int number) {
  MenuItem* b = bar(number);
  if (!b || b->separator() || !b->enabled || skipped(*b)) return false;
  // A copy, because the action may redefine this pop-up and destroy the bar while it runs.
  MenuItem copy = *b;
  return runItem(copy);
}

// ---- Menus ----

Popup& Menus::definePopup(std::string_view name, bool shortcut, std::string title) {
  // Redefining a name empties the existing pop-up's bars; callers that want to append must look it
  // up with popup() first.
  Popup& p = popups_[nameKey(name)];
  p.name = xb::alltrim(name);
  p.shortcut = shortcut;
  p.title = std::move(title);
  p.bars.clear();
  touch();
  return p;
}

Popup* Menus::popup(std::string_view name) {
  auto it = popups_.find(nameKey(name));
  return it == popups_.end() ? nullptr : &it->second;
}

MenuItem& Menus::definePad(std::string_view name, std::string prompt, std::string keyLabel, std::string skipFor,
                           std::string message) {
  MenuItem m;
  m.name = xb::alltrim(name);
  m.prompt = std::move(prompt);
  m.keyLabel = xb::alltrim(keyLabel);
  m.key = m.keyLabel.empty() ? Key{} : keyOfLabel(m.keyLabel);
  m.skipFor = std::move(skipFor);
  m.message = std::move(message);
  touch();
  if (MenuItem* old = pad(name)) {
    // A redefined pad keeps its number, its place in the bar and its attached pop-up; the rest
    // comes from the new definition.
    m.number = old->number;
    m.popup = old->popup;
    *old = std::move(m);
    return *old;
  }
  m.number = int(pads_.size()) + 1;
  pads_.push_back(std::move(m));
  return pads_.back();
}

bool Menus::releasePad(std::string_view name) {
  for (auto it = pads_.begin(); it != pads_.end(); ++it) {
    if (nameKey(it->name) != nameKey(name)) continue;
    pads_.erase(it);
    touch();
    return true;
  }
  return false;
}

void Menus::movePadBefore(std::string_view name, std::string_view before) {
  auto find = [&](std::string_view n) {
    return std::find_if(pads_.begin(), pads_.end(), [&](const MenuItem& p) { return nameKey(p.name) == nameKey(n); });
  };
  auto it = find(name);
  // All checks come before the erase, so a failed move cannot lose the pad. Moving a pad before
  // itself is refused because the target would be gone after the erase.
  if (it == pads_.end() || find(before) == pads_.end() || nameKey(name) == nameKey(before)) return;
  MenuItem m = std::move(*it);
  pads_.erase(it);
  // The target is searched again, as the erase shifts positions.
  pads_.insert(find(before), std::move(m));
  touch();
}

MenuItem* Menus::pad(std::string_view name) {
  for (auto& p : pads_)
    if (nameKey(p.name) == nameKey(name)) return &p;
  return nullptr;
}

bool Menus::onPad(std::string_view padName, std::string popupName) {
  MenuItem* p = pad(padName);
  if (!p) return false;
  p->popup = xb::alltrim(popupName);
  touch();
  return true;
}

std::vector<const MenuItem*> Menus::shownPads() const {
  std::vector<const MenuItem*> out;
  for (auto& p : pads_)
    if (!skipConditionHolds(p.skipFor)) out.push_back(&p);
  return out;
}

bool Menus::releasePopup(std::string_view name) {
  touch();
  return popups_.erase(nameKey(name)) > 0;
}

// Returns the bar number only when its action ran and reported success; 0 covers an unknown
// pop-up, no chooser, nothing chosen and a refused bar.
int Menus::activatePopup(std::string_view name) {
  Popup* p = popup(name);
  if (!p || !chooser_) return 0;
  int chosen = chooser_(*p);
  if (chosen <= 0) return 0;
  p = popup(name);  // the chooser may have redefined menus
  if (!p) return 0;
  return p->choose(chosen) ? chosen : 0;
}

// Pads are tried before pop-up bars, and the first usable match wins. A skipped or disabled bar
// does not consume the key, so the search goes on. True means a match was found, even if its
// action failed.
bool Menus::runShortcut(const Key& k) {
  if (k.code == 0) return false;
  // The bar's pads and their pop-ups' keys go with the bar.
  if (!barEnabled_) return false;
  for (auto& p : pads_) {
    if (p.key == k && !p.keyLabel.empty() && !skipConditionHolds(p.skipFor)) {
      MenuItem copy = p;
      runItem(copy);
      return true;
    }
  }
  for (auto& [name, popup] : popups_) {
    if (popup.shortcut) continue;  // a context menu's keys work only while it is shown
    for (auto& b : popup.bars) {
      if (b.keyLabel.empty() || !(b.key == k) || b.separator()) continue;
      if (popup.skipped(b) || !b.enabled) continue;
      MenuItem copy = b;
      runItem(copy);
      return true;
    }
  }
  return false;
}

bool Menus::runActionText(const std::string& text) {
  std::string t = xb::alltrim(text);
  std::string up = xb::upper(t);
  if (up.rfind("ACTI", 0) == 0) {
    size_t sp = up.find("POPU");
    size_t name = sp == std::string::npos ? std::string::npos : up.find(' ', sp);
    if (name == std::string::npos) return false;
    menus().activatePopup(xb::alltrim(t.substr(name)));
    return true;
  }
  // Must be tested before the plain "DO " below, which would take "FORM ..." for a routine name.
  if (up.rfind("DO FORM ", 0) == 0) {
    std::string cls = xb::alltrim(t.substr(8));
    auto obj = xb::createObject(cls);
    auto f = std::dynamic_pointer_cast<Form>(obj);
    if (!f) throw xb::Error(1733, "Class definition " + xb::upper(cls) + " is not found.");
    f->Show();
    return true;
  }
  if (up.rfind("DO ", 0) == 0) t = xb::alltrim(t.substr(3));
  // "DO abc()" and "abc" both end as the routine name "abc".
  if (t.size() > 2 && t.substr(t.size() - 2) == "()") t = t.substr(0, t.size() - 2);
  if (t.empty()) return false;
  xb::callRoutine(t);
  return true;
}

// Parses the same forms as runActionText without running anything; keep the two in step. A pop-up
// counts as known only once it is defined.
bool Menus::actionKnown(const std::string& text) {
  std::string t = xb::alltrim(text);
  std::string up = xb::upper(t);
  if (up.rfind("ACTI", 0) == 0) {
    size_t sp = up.find("POPU");
    size_t name = sp == std::string::npos ? std::string::npos : up.find(' ', sp);
    return name != std::string::npos && menus().popup(xb::alltrim(t.substr(name))) != nullptr;
  }
  if (up.rfind("DO FORM ", 0) == 0) return xb::classRegistered(xb::alltrim(t.substr(8)));
  if (up.rfind("DO ", 0) == 0) t = xb::alltrim(t.substr(3));
  if (t.size() > 2 && t.substr(t.size() - 2) == "()") t = t.substr(0, t.size() - 2);
  return !t.empty() && xb::routineRegistered(t);
}

Menus& menus() { return xb::rt().ext<Menus>(); }

// ---- shmenu ----

bool shmenu::menu() {
  if (xb::alltrim(cshdaba).empty()) {
    released = true;
    return false;
  }
  xb::SelectGuard keepSelection;
  xb::DataSession& s = xb::session();
  bool opened = false;
  // A cursor already open under this alias is reused and left open at the end; only one opened
  // here is closed.
  xb::Cursor* c = s.cursor("shmenu");
  try {
    if (!c) {
      xb::UseOptions o;
      o.table = xb::alltrim(cshdaba);
      o.alias = "shmenu";
      o.newArea = true;
      c = &s.use(o);
      opened = true;
    }
  } catch (const xb::Error& e) {
    reportError(e);
    return false;
  }
  // Numbering continues from "poc", so successive loads append. With poc at 3, two rows become
  // bars 4 and 5, and 5 is stored back.
  int poc = 0;
  if (xb::vars().exists("poc")) {
    const Value& v = xb::vars().get("poc");
    if (v.isNumeric()) poc = int(v.toDouble());
  }
  // An existing pop-up is kept as it is, since definePopup would clear the bars loaded before.
  Popup* p = menus().popup(cpopup);
  if (!p) p = &menus().definePopup(cpopup);
  bool hasSkip = c->hasField("skipfor"), hasKey = c->hasField("klavesa");
  c->goTop();
  while (!c->eof()) {
    ++poc;
    std::string prompt = xb::rtrim(c->get("pad").str());
    std::string message = xb::rtrim(c->get("sprava").str());
    std::string action = xb::alltrim(c->get("akcia").str());
    std::string skip = hasSkip ? xb::alltrim(c->get("skipfor").str()) : std::string();
    std::string keyLabel = hasKey ? xb::alltrim(c->get("klavesa").str()) : std::string();
    MenuItem& bar = p->defineBar(poc, prompt, message, keyLabel, skip);
    // The check happens at load time: a row that activates a pop-up defined only later is disabled
    // too.
    if (!Menus::actionKnown(action)) {
      bar.enabled = false;
      xb::logMessage("Ponuka " + cpopup + ": položka \"" + xb::alltrim(prompt) + "\" nemá známu akciu " + action);
    }
    p->onSelection(poc, action);
    c->skip(1);
  }
  xb::vars().assign("poc", Value::number(poc));
  if (opened) s.closeAlias("shmenu");
  return true;
}

XB_DEFINE_CLASS(shmenu, xb::Object, b) {
  b.prop("cshdaba", &shmenu::cshdaba);
  b.method("menu", &shmenu::menu);
}

}  // namespace ui

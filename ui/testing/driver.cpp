/*
 * Each step of a test comes in as a path or caption, is resolved to an object of the model, is
 * handed to the Surface as a click or key, and is then settled. Most results are read back from
 * the model afterwards, so false means that the model refused or ignored the action, while a name
 * that leads to no control throws std::logic_error. From construction on, a Watch sits in front of
 * the installed presenter, recording message boxes and using up scripted answers in the order they
 * were given. Answers must therefore be queued before the step that opens the box. The destructor
 * puts the earlier presenter and pop-up chooser back.
 */
#include "ui/testing/driver.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "ui/model/controls.h"
#include "ui/model/grid.h"
#include "ui/model/lists.h"
#include "ui/model/menu.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace ui::testing {

namespace {

// The views' forwarding, without the widgets (ui/qt/views.cpp does the same
// for the mouse).
class Headless : public Surface {
 public:
  void key(const Key& k) override { dispatchKey(k); }
  // The class decides what a click means, and the order of the tests matters: a command button
  // goes through press(), a check box or label gets its Click at once, and any other focusable
  // control just gets the focus, without a Click call from here. What remains gets Click.
  void click(Control& c) override {
    if (Form* f = c.form(); f && f->opened()) f->activateForm();
    if (auto* b = dynamic_cast<CommandButton*>(&c)) {
      b->press();
    } else if (dynamic_cast<CheckBox*>(&c) || dynamic_cast<Label*>(&c)) {
      c.Click();
    } else if (c.focusable()) {
      if (Form* f = c.form()) f->clickFocus(&c);
    } else {
      c.Click();
    }
  }
  // The first click runs in full, with activation and focus, before DblClick is called.
  void doubleClick(Control& c) override {
    click(c);
    c.DblClick();
  }
  void clickCell(Grid& g, int row, int col) override {
    if (Form* f = g.form(); f && f->opened()) f->activateForm();
    g.clickCell(row, col);
  }
  void doubleClickCell(Grid& g, int row, int col) override {
    clickCell(g, row, col);
    g.dblClickCell(row, col);
  }
  void clickRow(ListControl& l, int row) override {
    if (Form* f = l.form(); f && f->opened()) f->activateForm();
    // A combo is given the focus before its row is chosen; other lists go straight to chooseRow.
    if (dynamic_cast<ComboBox*>(&l))
      if (Form* f = l.form()) f->clickFocus(&l);
    l.chooseRow(row);
  }
  void clickPart(Control& group, int n) override {
    if (Form* f = group.form(); f && f->opened()) f->activateForm();
    if (auto* o = dynamic_cast<OptionGroup*>(&group)) o->choose(n);
    else if (auto* g = dynamic_cast<CommandGroup*>(&group)) g->press(n);
    else if (auto* p = dynamic_cast<PageFrame*>(&group)) p->setActivePage(n);
  }
  void chooseBar(const std::string& popup, int bar) override {
    // A pop-up name that the menus do not know is ignored.
    if (Popup* p = menus().popup(popup)) p->choose(bar);
  }
};

bool usable(Control& c) { return c.shownAndEnabled(); }

}  // namespace

// The view's mouse filter: the form activated, then the press or the tick
// (the tick the box would show after the click) handed to the model.
void Surface::pressItem(ItemList& l, int item, int button) {
  if (Form* f = l.form(); f && f->opened()) f->activateForm();
  l.press(item, button);
}

void Surface::tickItem(ItemList& l, int item) {
  if (Form* f = l.form(); f && f->opened()) f->activateForm();
  // Read after the activation, so the tick that gets inverted is the one the item has at that
  // moment. An item out of range counts as unticked; Driver::tickItem rules that out beforehand.
  bool shown = item >= 1 && item <= int(l.items.size()) && l.items[size_t(item) - 1].checked;
  l.check(item, !shown);
}

void Surface::clickHeader(Grid& g, int col) {
  if (Form* f = g.form(); f && f->opened()) f->activateForm();
  if (Column* c = g.column(col)) c->header().Click();
}

std::unique_ptr<Surface> headlessSurface() { return std::make_unique<Headless>(); }

// Example: "\<Save", a tab and "Ctrl+S" is cut at the tab, loses its "\<" and comes out as "SAVE".
// Both sides of a comparison go through here, so a test may write the caption with or without its
// marks.
std::string plainCaption(std::string_view caption) {
  std::string s(caption);
  size_t tab = s.find('\t');
  if (tab != std::string::npos) s.resize(tab);
  s = xb::strtran(s, "\\<", "");
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An "&" is dropped unless another "&" or the end of the text follows. In "R&&D" the first one
    // stays and the second goes, which leaves the single literal "&" of "R&D".
    if (s[i] == '&' && i + 1 < s.size() && s[i + 1] != '&') continue;
    out += s[i];
  }
  return xb::upper(xb::alltrim(out));
}

// Stands in front of the presenter while the driver lives: records every
// message box and answers those the test scripted.
class Driver::Watch : public xb::Presenter {
 public:
  explicit Watch(std::shared_ptr<xb::Presenter> beneath) : beneath_(std::move(beneath)) {}
  // There may have been no presenter when the driver was built; calls then go to the unattended
  // fallback, so the methods here need no null test.
  xb::Presenter& below() { return beneath_ ? *beneath_ : fallback_; }
  int messageBox(const xb::MessageBoxRequest& r) override {
    Message m{r.text, r.title, r.type, {}, 0, false};
    if (!answers.empty()) {
      // The answer is taken off the queue before it is checked. One that is no button of this box
      // throws, is used up all the same, and leaves no entry in shown, because a box is recorded
      // after it was answered.
      m.answer = answers.front();
      answers.pop_front();
      auto b = xb::messageButtons(r.type);
      if (std::find(b.begin(), b.end(), m.answer) == b.end())
        throw std::logic_error("answer " + std::to_string(m.answer) + " is no button of \"" + r.text + "\"");
      m.scripted = true;
      // The surface has the last word: its return value is what the program receives and what is
      // recorded.
      m.answer = surface->answerBox(below(), r, m.answer);
    } else {
      m.answer = below().messageBox(r);
    }
    shown.push_back(m);
    return m.answer;
  }
  int choose(const xb::ChoiceRequest& r) override {
    Message m{r.text, r.title, r.type, r.captions, 0, false};
    if (!choices.empty()) {
      std::string want = plainCaption(choices.front());
      choices.pop_front();
      // The answer is a 0-based button, so 0 is a valid result and -1 has to stand for "not
      // found". With the captions "Yes" and "No", a scripted "&no" gives 1. If two captions
      // compare equal, the later one wins.
      m.answer = -1;
      for (size_t i = 0; i < r.captions.size(); ++i)
        if (plainCaption(r.captions[i]) == want) m.answer = int(i);
      if (m.answer < 0) throw std::logic_error("no button \"" + want + "\" in \"" + r.text + "\"");
      m.scripted = true;
      m.answer = surface->answerChoice(below(), r, m.answer);
    } else {
      m.answer = below().choose(r);
    }
    shown.push_back(m);
    return m.answer;
  }
  int waitWindow(const std::string& text, const xb::WaitOptions& o) override {
    // Noted before it is passed on, so the text is on record even while the presenter beneath is
    // still showing it.
    waits.push_back(text);
    return below().waitWindow(text, o);
  }
  void clearWait() override { below().clearWait(); }
  void bell() override { below().bell(); }
  void log(const std::string& text) override { below().log(text); }
  void print(const std::string& text) override { below().print(text); }

  std::shared_ptr<xb::Presenter> beneath_;
  // Not owned: it points to the driver's surface_ and is set right after construction. It has to
  // be valid before the first scripted box.
  Surface* surface = nullptr;
  xb::UnattendedPresenter fallback_;
  std::deque<int> answers;
  std::deque<std::string> choices;
  std::vector<Message> shown;
  std::vector<std::string> waits;
  // Pop-ups: the chooser found at the start answers what is not scripted.
  Menus::Chooser chooserBefore;
  // A flag of its own is needed because the chooser found may itself be empty, so chooserBefore
  // cannot tell "not replaced yet" from "there was none".
  bool chooserSet = false;
  std::deque<std::string> popupAnswers;
  std::vector<std::vector<std::string>> popups;
  // Returns the number of the chosen bar, not its position, and 0 for no choice. The prompts of
  // all bars are recorded first, including separators and bars not offered now, whereas the answer
  // has to match a shown, enabled bar that is no separator.
  int choosePopup(Popup& p) {
    std::vector<std::string> prompts;
    for (auto& b : p.bars) prompts.push_back(b.prompt);
    popups.push_back(prompts);
    if (popupAnswers.empty()) return chooserBefore ? chooserBefore(p) : 0;
    std::string want = plainCaption(popupAnswers.front());
    popupAnswers.pop_front();
    if (want.empty()) return 0;
    for (const MenuItem* b : p.shownBars())
      if (!b->separator() && b->enabled && plainCaption(b->prompt) == want) return b->number;
    throw std::logic_error("pop-up \"" + p.name + "\" offers no bar \"" + want + "\"");
  }
};

Driver::Driver(Form& form) : Driver(form, headlessSurface()) {}

// The delegated constructor installs the watch before Show runs, so boxes opened while the form
// starts are recorded too. Should Show throw, the destructor still runs, since the delegated
// constructor has completed, and the presenter is restored.
Driver::Driver(Form& form, std::unique_ptr<Surface> surface) : Driver(std::move(surface)) {
  form_ = &form;
  if (!form.opened()) form.Show();
  // Asked again because Show may have been refused; form() then still returns the form, though it
  // is not open.
  if (form.opened()) form.activateForm();
  surface_->settle();
}

Driver::Driver(std::unique_ptr<Surface> surface) : surface_(std::move(surface)) {
  // The present presenter is read before it is replaced, so drivers can be nested: an inner watch
  // passes on to the outer one.
  watch_ = std::make_shared<Watch>(xb::presenterSet());
  watch_->surface = surface_.get();
  xb::setPresenter(watch_);
}

Form& Driver::form() const {
  if (!form_) throw std::logic_error("the driver drives the program's menus, not a form");
  return *form_;
}

Driver::~Driver() {
  // Only our own watch is taken away: a presenter the test set meanwhile stays.
  if (xb::presenterSet() == watch_) xb::setPresenter(watch_->beneath_);
  // Restored only if answerNextPopup replaced it; otherwise the chooser is left alone.
  if (watch_->chooserSet) menus().setChooser(watch_->chooserBefore);
}

void Driver::notFound(std::string_view path, std::string_view what) const {
  throw std::logic_error("the form has no control \"" + std::string(path) + "\" " + std::string(what));
}

// Walks down one name at a time: "pgf.page1.txtdatum" is cut at positions 0, 4 and 10, and each
// piece is looked up in the container found before it. A piece below something that is no
// container counts as not found.
Control& Driver::find(std::string_view path) const {
  Control* c = &form();
  size_t start = 0;
  for (;;) {
    size_t dot = path.find('.', start);
    std::string_view name = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // A leading THISFORM stands for the form itself and moves nowhere. Below the form the same
    // word is looked up as an ordinary member name.
    if (xb::upper(std::string(name)) == "THISFORM" && c == form_) {
    } else {
      auto* k = dynamic_cast<Container*>(c);
      c = k ? k->member(name) : nullptr;
      if (!c) notFound(path, "");
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return *c;
}

Grid& Driver::grid(std::string_view path) const { return find<Grid>(path); }

// Tried in order: number, then name or field over all columns, then header caption. A name or
// field thus beats a caption, even that of an earlier column. A number outside 1 to ColumnCount is
// not refused here but goes on to be compared as text.
int Driver::column(Grid& g, std::string_view want) const {
  std::string w = xb::upper(xb::alltrim(std::string(want)));
  if (!w.empty() && w.find_first_not_of("0123456789") == std::string::npos) {
    int n = std::stoi(w);
    if (n >= 1 && n <= g.ColumnCount()) return n;
  }
  // The part after the last dot, so a column bound to "items.qty" is found by "qty" as well as by
  // the whole source.
  auto field = [](const std::string& src) {
    std::string s = xb::upper(xb::alltrim(src));
    size_t dot = s.rfind('.');
    return dot == std::string::npos ? s : s.substr(dot + 1);
  };
  for (int i = 1; i <= g.ColumnCount(); ++i) {
    Column& k = *g.column(i);
    if (xb::upper(k.Name) == w || field(k.ControlSource) == w || xb::upper(xb::alltrim(k.ControlSource)) == w) return i;
  }
  for (int i = 1; i <= g.ColumnCount(); ++i)
    if (plainCaption(g.column(i)->header().Caption) == plainCaption(want)) return i;
  throw std::logic_error("grid \"" + g.Name + "\" has no column \"" + std::string(want) + "\"");
}

void Driver::key(std::string_view labels) {
  std::string all(labels);
  size_t start = 0;
  while (start < all.size()) {
    size_t sp = all.find(' ', start);
    std::string one = all.substr(start, sp == std::string::npos ? std::string::npos : sp - start);
    start = sp == std::string::npos ? all.size() : sp + 1;
    // Several blanks in a row give empty pieces, which are skipped.
    if (one.empty()) continue;
    Key k = keyOfLabel(one);
    if (k.code == 0) throw std::logic_error("no key is labelled \"" + one + "\"");
    surface_->key(k);
    // Settled after each key, so the next one meets the focus and state that this one left. An
    // unknown label later in the string throws after the earlier keys have been sent.
    surface_->settle();
  }
}

void Driver::type(std::string_view text) {
  for (const Key& k : parseKeyboardText(text)) {
    surface_->key(k);
    surface_->settle();
  }
}

// True means that the click was handed over, not that it had an effect; tick and choose compare
// the model for that.
bool Driver::click(std::string_view path) {
  Control& c = find(path);
  if (!usable(c)) return false;
  surface_->click(c);
  surface_->settle();
  return true;
}

bool Driver::doubleClick(std::string_view path) {
  Control& c = find(path);
  if (!usable(c)) return false;
  surface_->doubleClick(c);
  surface_->settle();
  return true;
}

bool Driver::focused(std::string_view path) const {
  Control& c = find(path);
  return form().ActiveControl() == &c;
}

bool Driver::tabTo(std::string_view path) {
  Control& target = find(path);
  // One more than the tab stops, and the loop includes its upper bound: 3 stops allow up to 5
  // Tabs. The limit ends the search when the focus keeps moving but misses the target.
  size_t round = form().tabOrder(false).size() + 1;
  for (size_t i = 0; i <= round; ++i) {
    if (form().ActiveControl() == &target) return true;
    Control* before = form().ActiveControl();
    key("TAB");
    // A Tab that moved nothing will not get further by repetition, so the search ends early.
    if (form().ActiveControl() == before) return false;
  }
  return form().ActiveControl() == &target;
}

bool Driver::leave() {
  Control* before = form().ActiveControl();
  key("TAB");
  return form().ActiveControl() != before;
}

// False can come before or after typing: the box was not reached, or the text was typed and the
// focus then stayed.
bool Driver::fill(std::string_view path, std::string_view text) {
  if (!tabTo(path)) return false;
  type(text);
  return leave();
}

bool Driver::tick(std::string_view path) {
  auto& box = find<CheckBox>(path);
  bool was = box.checked();
  if (!click(path)) return false;
  return box.checked() != was;
}

bool Driver::choose(std::string_view path, std::string_view caption) {
  auto& list = find<ListControl>(path);
  if (!usable(list)) return false;
  std::string want = plainCaption(caption);
  for (int i = 1; i <= list.ListCount(); ++i)
    if (plainCaption(list.List(i, 1)) == want) {
      surface_->clickRow(list, i);
      surface_->settle();
      // Read back from the list, so a row that the model turned down gives false. With equal
      // captions the first row is the one clicked.
      return list.ListIndex() == i;
    }
  return false;
}

// The result does not say whether the button or page changed; a test has to check that on the
// control.
bool Driver::choosePart(std::string_view path, int n) {
  Control& c = find(path);
  if (!usable(c)) return false;
  surface_->clickPart(c, n);
  surface_->settle();
  return true;
}

bool Driver::press(std::string_view path) {
  // Called for its exception alone: a control of another class is a fault of the test, not a false
  // result.
  find<CommandButton>(path);
  return click(path);
}

bool Driver::pressItem(std::string_view path, int item, int button) {
  auto& l = find<ItemList>(path);
  if (!usable(l) || item < 1 || item > int(l.items.size())) return false;
  surface_->pressItem(l, item, button);
  surface_->settle();
  return true;
}

bool Driver::tickItem(std::string_view path, int item) {
  auto& l = find<ItemList>(path);
  if (!usable(l) || !l.Checkboxes || item < 1 || item > int(l.items.size())) return false;
  // The row is named by its key: a hook may refill the list under the click.
  std::string key = l.items[size_t(item) - 1].key;
  bool was = l.items[size_t(item) - 1].checked;
  surface_->tickItem(l, item);
  surface_->settle();
  // Without a key the position is all there is to go by. With one, an item that moved from row 2
  // to row 5 is compared at row 5, and one that is gone falls outside the range and gives false.
  int now = key.empty() ? item : l.indexOf(key);
  return now >= 1 && now <= int(l.items.size()) && l.items[size_t(now) - 1].checked != was;
}

bool Driver::clickCell(std::string_view gridPath, int row, std::string_view col) {
  Grid& g = grid(gridPath);
  // Resolved before the grid's state is looked at, so a wrong column name throws even while the
  // grid is hidden.
  int c = column(g, col);
  if (!usable(g) || row < 1 || row > g.rowCount()) return false;
  surface_->clickCell(g, row, c);
  surface_->settle();
  return g.ActiveRow() == row && g.ActiveColumn() == c;
}

bool Driver::clickHeader(std::string_view gridPath, std::string_view col) {
  Grid& g = grid(gridPath);
  int c = column(g, col);
  if (!usable(g)) return false;
  surface_->clickHeader(g, c);
  surface_->settle();
  return true;
}

bool Driver::doubleClickCell(std::string_view gridPath, int row, std::string_view col) {
  Grid& g = grid(gridPath);
  int c = column(g, col);
  if (!usable(g) || row < 1 || row > g.rowCount()) return false;
  surface_->doubleClickCell(g, row, c);
  surface_->settle();
  return g.ActiveRow() == row && g.ActiveColumn() == c;
}

bool Driver::typeCell(std::string_view gridPath, int row, std::string_view col, std::string_view text) {
  Grid& g = grid(gridPath);
  if (!clickCell(gridPath, row, col)) return false;
  type(text);
  key("ENTER");
  // Success means that the cell is no longer being edited; the value is not compared with the
  // text.
  return !g.cellEditing();
}

bool Driver::tickCell(std::string_view gridPath, int row, std::string_view col) {
  Grid& g = grid(gridPath);
  int c = column(g, col);
  // Optional, to tell a cell without a check box, which throws, from one that is not ticked.
  std::optional<bool> was = g.cellChecked(row, c);
  if (!was) throw std::logic_error("column \"" + std::string(col) + "\" holds no check box");
  if (!usable(g) || row < 1 || row > g.rowCount()) return false;
  surface_->clickCell(g, row, c);
  surface_->settle();
  return g.cellChecked(row, c) != was;
}

bool Driver::chooseCell(std::string_view gridPath, int row, std::string_view col, std::string_view caption) {
  Grid& g = grid(gridPath);
  int c = column(g, col);
  auto* list = dynamic_cast<ListControl*>(&g.column(c)->current());
  if (!list) throw std::logic_error("column \"" + std::string(col) + "\" holds no combo");
  std::string want = plainCaption(caption);
  int target = 0;
  for (int i = 1; i <= list->ListCount() && !target; ++i)
    if (plainCaption(list->List(i, 1)) == want) target = i;
  // The caption is looked up before the grid is touched, so an unknown one returns false without
  // moving the cell or opening the list.
  if (!target || !clickCell(gridPath, row, col)) return false;
  key("ALT+DNARROW");
  if (!g.cellListOpen()) return false;
  // The highlight may start on either side of the target: from row 1 to row 4 takes three Down
  // keys, and the second loop handles the way up. A key that does not move it ends the attempt,
  // which keeps the loops from running forever; the list is not closed then.
  while (g.cellListRow() < target) {
    int before = g.cellListRow();
    key("DNARROW");
    if (g.cellListRow() == before) return false;
  }
  while (g.cellListRow() > target) {
    int before = g.cellListRow();
    key("UPARROW");
    if (g.cellListRow() == before) return false;
  }
  // Taken while the list is still open, since Enter can run the form's hooks and these may change
  // the list.
  xb::Value bound = list->boundValue(target);
  key("ENTER");
  if (g.cellListOpen()) return false;
  xb::Value now = g.cellValue(row, c);
  // Text is compared without trailing blanks, because a fixed-width field pads its value: "AB" and
  // "AB  " count as the same.
  return now.isText() && bound.isText() ? xb::rtrim(now.str()) == xb::rtrim(bound.str()) : xb::sameValue(now, bound);
}

bool Driver::spinCell(std::string_view gridPath, int row, std::string_view col, int steps) {
  Grid& g = grid(gridPath);
  int c = column(g, col);
  if (!clickCell(gridPath, row, col)) return false;
  // Read after the click, so only what the arrow keys change counts. A value that stops at a limit
  // partway still gives true; steps of 0 sends no key.
  xb::Value before = g.cellValue(row, c);
  for (int i = 0; i < (steps < 0 ? -steps : steps); ++i) key(steps > 0 ? "CTRL+UPARROW" : "CTRL+DNARROW");
  return !xb::sameValue(before, g.cellValue(row, c));
}

bool Driver::menu(std::string_view padCaption, std::string_view barCaption) {
  std::string want = plainCaption(padCaption);
  for (const MenuItem* pad : menus().shownPads()) {
    // A disabled pad is passed over and the search goes on, but the first enabled match decides:
    // its pop-up's result is returned and no further pad is tried.
    if (plainCaption(pad->prompt) != want || !pad->enabled) continue;
    return popupBar(pad->popup, barCaption);
  }
  return false;
}

bool Driver::popupBar(std::string_view popupName, std::string_view barCaption) {
  Popup* p = menus().popup(popupName);
  if (!p) return false;
  std::string want = plainCaption(barCaption);
  for (const MenuItem* b : p->shownBars()) {
    if (b->separator() || plainCaption(b->prompt) != want) continue;
    // Unlike a disabled pad, a disabled bar ends the search, even if a later bar has the same
    // caption.
    if (!b->enabled) return false;
    surface_->chooseBar(p->name, b->number);
    surface_->settle();
    return true;
  }
  return false;
}

void Driver::answerNextPopup(std::string bar) {
  // The chooser is replaced at the first call and no earlier, so a driver that scripts no pop-up
  // leaves it untouched. The old one has to be saved before setChooser; otherwise choosePopup
  // would hand unscripted pop-ups back to itself.
  if (!watch_->chooserSet) {
    watch_->chooserBefore = menus().chooser();
    watch_->chooserSet = true;
    // Held weakly, so a copy of the chooser that outlives the driver neither keeps the watch alive
    // nor reaches a dead one; it then answers 0, no choice.
    std::weak_ptr<Watch> w = watch_;
    menus().setChooser([w](Popup& p) {
      auto watch = w.lock();
      return watch ? watch->choosePopup(p) : 0;
    });
  }
  watch_->popupAnswers.push_back(std::move(bar));
}
const std::vector<std::vector<std::string>>& Driver::popupsShown() const { return watch_->popups; }

void Driver::answerNext(int answer) { watch_->answers.push_back(answer); }
void Driver::answerNextChoice(std::string caption) { watch_->choices.push_back(std::move(caption)); }
const std::vector<Message>& Driver::messages() const { return watch_->shown; }
std::string Driver::lastMessage() const { return watch_->shown.empty() ? std::string() : watch_->shown.back().text; }
const std::vector<std::string>& Driver::waits() const { return watch_->waits; }
// Scripted pop-up answers are not counted here.
size_t Driver::pendingAnswers() const { return watch_->answers.size() + watch_->choices.size(); }

}  // namespace ui::testing

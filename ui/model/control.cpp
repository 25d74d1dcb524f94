/*
 * Implements change notification, state checks and the member tree that the visual controls share.
 * A listener hears of a change at once through notify, or later through notifyChanged, which
 * compares the settable properties with values it remembered. A container owns its members by
 * shared pointer and also shows each one as a property of itself, so add and RemoveObject keep the
 * list, the property and the child's parent link in step. Init, Destroy and Refresh run on the
 * members first and then on the container, over a copy of the list because the code they run may
 * add or remove members.
 */
#include "ui/model/control.h"

#include <algorithm>

#include "ui/model/controls.h"
#include "ui/model/form.h"
#include "ui/model/grid.h"
#include "ui/model/hlavna.h"
#include "ui/model/obrskup.h"
#include "ui/model/props.h"
#include "xbase/text/strings.h"
#include "xbase/value/error.h"

namespace ui {

using xb::Value;

Control::Control() = default;
Control::~Control() = default;

int Control::subscribe(Listener l) {
  int id = nextSub_++;
  listeners_.push_back({id, std::move(l)});
  return id;
}

// Ids are counted upward and not reused, so an old id cannot hit a newer subscription; an unknown
// id changes nothing.
void Control::unsubscribe(int id) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [&](const Sub& s) { return s.id == id; }),
                   listeners_.end());
}

void Control::notify(const std::string& property) {
  // A copy: a listener may unsubscribe while it runs.
  auto subs = listeners_;
  // The round runs on the copy, so a listener added during it first hears the next change.
  for (auto& s : subs) s.fn(*this, property);
}

void Control::notifyChanged() {
  if (!seenTaken_) {
    seenTaken_ = true;
    // Read-only properties and arrays are left out of the comparison.
    for (const xb::Member* m : classInfo().members())
      if (m->kind == xb::MemberKind::Property && m->set && !m->array) seen_.push_back({m, m->get(*this)});
    return;
  }
  // Names are collected first and told afterwards, so listeners run when the comparison is
  // finished. With Caption noted as "A" and now "B", the note becomes "B" and "Caption" is told
  // once; the next call is silent unless it changes again.
  std::vector<std::string> changed;
  for (auto& [m, v] : seen_) {
    Value now = m->get(*this);
    // Properties holding objects are not compared, which leaves out the member controls.
    if (now.kind() == xb::Kind::Object || xb::sameValue(now, v)) continue;
    v = now;
    changed.push_back(m->name);
  }
  for (auto& name : changed) {
    // The hook runs before the listeners, so they find the control already adjusted to the new
    // value.
    assignedInCode(name);
    notify(name);
  }
}

// Starts at the control itself, so a form returns itself; a control outside any form gives
// nullptr. The cast relies on isForm being true for nothing but Form objects.
Form* Control::form() {
  Control* c = this;
  while (c && !c->isForm()) c = c->parent_;
  return static_cast<Form*>(c);
}

bool Control::shownAndEnabled() const {
  for (const Control* c = this; c; c = c->parent_) {
    if (!c->Visible || !c->Enabled) return false;
    // A page that is not the active one counts as hidden although its Visible is true: with
    // ActivePage 1, a text box on page 2 gives false.
    if (auto* pf = dynamic_cast<const PageFrame*>(c->parent_)) {
      const Page* p = pf->page(pf->ActivePage());
      if (p != c) return false;
    }
  }
  return true;
}

void Control::Click() {
  if (onClick) onClick(*this);
}
void Control::DblClick() {
  if (onDblClick) onDblClick(*this);
}
void Control::RightClick() {
  if (onRightClick) onRightClick(*this);
}
void Control::GotFocus() {
  if (onGotFocus) onGotFocus(*this);
}
void Control::LostFocus() {
  if (onLostFocus) onLostFocus(*this);
}
// Without a handler the answer is yes, here as in Valid and Init.
bool Control::When() { return onWhen ? onWhen(*this) : true; }
bool Control::Valid() { return onValid ? onValid(*this) : true; }
void Control::InteractiveChange() {
  if (onInteractiveChange) onInteractiveChange(*this);
}
void Control::KeyPress(int nKeyCode, int nShiftAltCtrl) {
  if (onKeyPress) onKeyPress(*this, nKeyCode, nShiftAltCtrl);
}
bool Control::Init() { return onInit ? onInit(*this) : true; }
void Control::Destroy() {}
void Control::Refresh() { notify("refresh"); }

// False when the control is in no form or the form refuses the move.
bool Control::SetFocus() {
  Form* f = form();
  return f && f->setFocus(this);
}

XB_DEFINE_CLASS(Control, xb::Object, b) {
  using props::watched;
  watched(b, "Name", &Control::Name);
  watched(b, "Caption", &Control::Caption);
  watched(b, "Visible", &Control::Visible);
  watched(b, "Enabled", &Control::Enabled);
  watched(b, "Left", &Control::Left);
  watched(b, "Top", &Control::Top);
  watched(b, "Width", &Control::Width);
  watched(b, "Height", &Control::Height);
  watched(b, "TabIndex", &Control::TabIndex);
  watched(b, "TabStop", &Control::TabStop);
  watched(b, "ForeColor", &Control::ForeColor);
  watched(b, "BackColor", &Control::BackColor);
  watched(b, "ToolTipText", &Control::ToolTipText);
  watched(b, "Tag", &Control::Tag);
  b.prop("Parent", [](const Control& c) {
    // shared_from_this needs a parent that is itself held by a shared pointer.
    return c.parent() ? Value::object(const_cast<Container*>(c.parent())->shared_from_this()) : Value::null();
  });
  b.method("Click", [](Control& c, std::vector<Value>&) {
    c.Click();
    return Value::logical(true);
  });
  b.method("SetFocus", [](Control& c, std::vector<Value>&) { return Value::logical(c.SetFocus()); });
  b.method("Refresh", [](Control& c, std::vector<Value>&) {
    c.Refresh();
    return Value::logical(true);
  });
  b.method("Valid", [](Control& c, std::vector<Value>&) { return Value::logical(c.Valid()); });
  b.method("When", [](Control& c, std::vector<Value>&) { return Value::logical(c.When()); });
}

// ---- Container ----

Control* Container::member(std::string_view name) const {
  for (auto& c : controls_)
    if (xb::upper(c->Name) == xb::upper(name)) return c.get();
  return nullptr;
}

Control* Container::add(std::string name, std::shared_ptr<Control> child, bool runInit) {
  if (!child) return nullptr;
  // The name must also be free among the container's own properties, because the child becomes one
  // of them.
  if (member(name) || hasMember(name)) throw xb::Error(1735, "A member object with this name already exists.");
  child->Name = name;
  child->parent_ = this;
  controls_.push_back(child);
  addProperty(name, Value::object(child));
  // The child is fully attached before its Init, so that Init can already reach the parent and the
  // form. A refusal takes the list entry, the property and the parent link back again.
  if (runInit && !child->Init()) {
    controls_.pop_back();
    removeProperty(name);
    child->parent_ = nullptr;
    return nullptr;
  }
  notify("controls");
  return child.get();
}

Control* Container::AddObject(std::string name, std::string_view className) {
  // Makes the base class names known before the first object is created by name.
  registerClasses();
  if (member(name)) throw xb::Error(1735, "A member object with this name already exists.");
  auto obj = xb::createObject(className);
  auto ctl = std::dynamic_pointer_cast<Control>(obj);
  if (!ctl) throw xb::Error(9, "Data type mismatch.");
  return add(std::move(name), std::move(ctl), true);
}

bool Container::RemoveObject(std::string_view name) {
  auto it = std::find_if(controls_.begin(), controls_.end(),
                         [&](auto& c) { return xb::upper(c->Name) == xb::upper(name); });
  if (it == controls_.end()) return false;
  // Keeps the member alive past its removal from the list, since its name and parent link are
  // still used below.
  std::shared_ptr<Control> keep = *it;
  if (Form* f = form()) {
    Control* focus = f->ActiveControl();
    // The focus may sit deep inside the removed member, so the walk goes up from the focused
    // control to see whether it passes through it.
    for (Control* c = focus; c; c = c->parent())
      if (c == keep.get()) {
        f->forgetFocus(focus);
        break;
      }
  }
  keep->Destroy();
  // Searched again rather than using the earlier iterator, which is invalid if code run by Destroy
  // changed the list.
  controls_.erase(std::find(controls_.begin(), controls_.end(), keep));
  removeProperty(keep->Name);
  keep->parent_ = nullptr;
  notify("controls");
  return true;
}

bool Container::Init() {
  // Stops at the first refusal; the later members and the container's own Init are then not run.
  for (auto& c : std::vector<std::shared_ptr<Control>>(controls_))
    if (!c->Init()) return false;
  return Control::Init();
}

void Container::Destroy() {
  for (auto& c : std::vector<std::shared_ptr<Control>>(controls_)) c->Destroy();
  Control::Destroy();
}

void Container::Refresh() {
  for (auto& c : std::vector<std::shared_ptr<Control>>(controls_)) c->Refresh();
  Control::Refresh();
}

XB_DEFINE_CLASS(Container, Control, b) {
  b.prop("ControlCount", [](const Container& c) { return Value::integer(c.ControlCount()); });
  b.method("AddObject", [](Container& c, std::vector<Value>& a) {
    if (a.size() < 2 || !a[0].isText() || !a[1].isText()) throw xb::Error(11, "Function argument value, type, or count is invalid.");
    // False here means that the new member's Init refused; a name in use or a wrong class raises
    // an error instead.
    return Value::logical(c.AddObject(xb::alltrim(a[0].str()), xb::alltrim(a[1].str())) != nullptr);
  });
  b.method("RemoveObject", [](Container& c, std::vector<Value>& a) {
    if (a.empty() || !a[0].isText()) throw xb::Error(11, "Function argument value, type, or count is invalid.");
    return Value::logical(c.RemoveObject(xb::alltrim(a[0].str())));
  });
}

// The control itself comes before its members, and each branch is finished before the next begins.
void forEachControl(Control& c, const std::function<void(Control&)>& f) {
  f(c);
  if (auto* k = dynamic_cast<Container*>(&c))
    for (auto& m : std::vector<std::shared_ptr<Control>>(k->controls())) forEachControl(*m, f);
}

void registerClasses() {
  registerHlavna();
  registerLists();
  // "textbox" stands for the whole block below, which is registered together; the two calls above
  // run each time.
  if (xb::classRegistered("textbox")) return;
  xb::registerClass<Label>("label");
  xb::registerClass<TextBox>("textbox");
  xb::registerClass<EditBox>("editbox");
  xb::registerClass<CheckBox>("checkbox");
  xb::registerClass<OptionGroup>("optiongroup");
  xb::registerClass<Spinner>("spinner");
  xb::registerClass<ComboBox>("combobox");
  xb::registerClass<ListBox>("listbox");
  xb::registerClass<CommandButton>("commandbutton");
  xb::registerClass<CommandGroup>("commandgroup");
  xb::registerClass<Image>("image");
  xb::registerClass<Timer>("timer");
  xb::registerClass<Shape>("shape");
  xb::registerClass<Line>("line");
  xb::registerClass<PageFrame>("pageframe");
  xb::registerClass<Container>("container");
  xb::registerClass<Grid>("grid");
  xb::registerClass<Form>("form");
}

}  // namespace ui

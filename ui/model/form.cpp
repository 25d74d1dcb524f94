#include "ui/model/form.h"

#include <algorithm>

#include "ui/model/controls.h"
#include "ui/model/grid.h"
#include "ui/model/props.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"

namespace ui {

using xb::Value;

FormSession::FormSession(const Form* f) : previous_(xb::dataSessions().current().id()) {
  if (f && f->DataSessionId() != previous_ && xb::dataSessions().find(f->DataSessionId()))
    xb::dataSessions().setCurrent(f->DataSessionId());
}

FormSession::~FormSession() {
  if (xb::dataSessions().find(previous_)) xb::dataSessions().setCurrent(previous_);
}

Form::Form() {
  Width = 375, Height = 250;
  BackColor = rgb(240, 240, 240);
  Caption = "Form1";
}

Form::~Form() = default;

xb::DataSession& Form::session() const {
  xb::DataSession* s = xb::dataSessions().find(sessionId_);
  return s ? *s : xb::dataSessions().current();
}

bool Form::open() {
  if (opened_) return true;
  registerClasses();
  installFunctions();
  if (DataSession == 2) sessionId_ = xb::dataSessions().create().id();
  else sessionId_ = xb::dataSessions().current().id();
  bool ok;
  {
    FormSession in(this);
    ok = Load() && Init();
  }
  if (!ok) {
    if (DataSession == 2) xb::dataSessions().release(sessionId_);
    sessionId_ = 1;
    return false;
  }
  opened_ = true;
  auto self = std::static_pointer_cast<xb::Object>(shared_from_this());
  xb::forms().add(self);
  refreshBound();  // the bound controls show their sources from the start
  {
    FormSession in(this);
    Activate();
    std::vector<Control*> order = tabOrder();
    for (Control* c : order)
      if (c->When()) {
        focus_ = c;
        if (auto* t = dynamic_cast<TextBox*>(c)) t->beginEdit(true);
        c->GotFocus();
        break;
      }
  }
  forEachControl(*this, [](Control& c) { c.notifyChanged(); });  // the values the views start from
  notify("opened");
  return true;
}

namespace {
FormShown& formShown() {
  static FormShown h;
  return h;
}
}  // namespace

void setFormShown(FormShown hook) { formShown() = std::move(hook); }

bool Form::Show(int windowType) {
  if (windowType >= 0) WindowType = windowType;
  if (!open()) return false;
  Visible = true;
  activateForm();
  notify("Visible");
  if (WindowType != 1 && formShown()) formShown()(*this);
  return true;
}

bool Form::Hide() {
  Visible = false;
  notify("Visible");
  return true;
}

Form* Form::active() { return dynamic_cast<Form*>(xb::forms().active().get()); }

void Form::activateForm() {
  if (!opened_) return;
  Form* was = active();
  if (was == this) return;
  if (was) {
    FormSession in(was);
    was->Deactivate();
  }
  xb::forms().activate(this);
  FormSession in(this);
  Activate();
  notify("active");
}

bool Form::Release() {
  if (!opened_ || released_ || inRelease_) return !opened_ || released_;
  inRelease_ = true;
  struct Done {
    bool& b;
    ~Done() { b = false; }
  } done{inRelease_};
  bool ok;
  {
    FormSession in(this);
    ok = xb::forms().release(this);  // QueryUnload, Destroy (through the member table)
  }
  if (!ok) return false;
  finishRelease();
  return true;
}

void Form::finishRelease() {
  if (released_) return;
  {
    FormSession in(this);
    retval = Unload();
  }
  released_ = true;
  opened_ = false;
  focus_ = nullptr;
  // Code reaching the members by name after the release gets an error, not
  // a form that is gone (the C++ members live while the form object does).
  for (auto& c : controls()) removeProperty(c->Name);
  if (DataSession == 2 && sessionId_ != 1) {
    try {
      xb::dataSessions().release(sessionId_);
    } catch (const xb::Error&) {
      // Tables that refuse to close stay in their session; the form is gone.
    }
  }
  notify("released");
}

namespace {
ModalLoop& hostModalLoop() {
  static ModalLoop l;
  return l;
}
int& modalWaits() {
  static int n = 0;
  return n;
}
}  // namespace

void setModalLoop(ModalLoop loop) { hostModalLoop() = std::move(loop); }

int Form::modalDepth() { return modalWaits(); }

Value Form::ShowModal() {
  auto self = shared_from_this();  // the form's code may drop its last holder
  if (!Show(1)) return Value::logical(false);
  ++modalWaits();
  struct Done {
    ~Done() { --modalWaits(); }
  } done;
  if (!released_) {
    if (ModalLoop& host = hostModalLoop()) host(*this);
    else xb::eventLoop().runUntil([this] { return released_; });
  }
  return retval;
}

std::vector<Control*> Form::tabOrder(bool usableOnly) {
  std::vector<Control*> out;
  std::function<void(Container&)> walk = [&](Container& k) {
    std::vector<Control*> members;
    for (auto& c : k.controls()) members.push_back(c.get());
    std::stable_sort(members.begin(), members.end(), [](Control* a, Control* b) { return a->TabIndex < b->TabIndex; });
    for (Control* c : members) {
      if (c->focusable()) {
        if (!usableOnly || (c->TabStop && c->shownAndEnabled())) out.push_back(c);
        if (dynamic_cast<Grid*>(c)) continue;  // a grid's columns are the grid's own
      }
      if (auto* sub = dynamic_cast<Container*>(c)) walk(*sub);
      else if (auto* g = dynamic_cast<OptionGroup*>(c)) (void)g;
    }
  };
  walk(*this);
  return out;
}

bool Form::validateFocused() {
  if (!focus_) return true;
  FormSession in(this);
  if (auto* t = dynamic_cast<TextBox*>(focus_)) {
    if (t->editing() && !t->commitEdit()) return false;
  }
  if (auto* g = dynamic_cast<Grid*>(focus_)) {
    if (g->cellEditing() && !g->commitCellEdit()) return false;
  }
  if (!focus_->Valid()) return false;
  if (auto* v = dynamic_cast<ValueControl*>(focus_)) {
    if (!v->writeBack()) return false;
  }
  return true;
}

xb::Cursor* CursorRef::find() const {
  xb::DataSession* s = xb::dataSessions().find(session_);
  return s ? s->cursor(alias_) : nullptr;
}

xb::Cursor& CursorRef::get() const {
  if (xb::Cursor* c = find()) return *c;
  throw xb::Error(13, "Alias '" + xb::upper(alias_) + "' is not found.");
}

CursorRef Form::cursorRef(const std::string& alias) const { return CursorRef(sessionId_, alias); }

void Form::refreshBound() {
  if (!opened_ || released_) return;
  FormSession in(this);
  forEachControl(*this, [&](Control& c) {
    auto* v = dynamic_cast<ValueControl*>(&c);
    if (!v || v->ControlSource.empty() || v->changedSinceRead()) return;
    xb::Value now;
    if (!readControlSource(this, v->ControlSource, now)) return;
    if (xb::sameValue(now, v->Value)) return;
    v->Refresh();
  });
  forEachControl(*this, [&](Control& c) {
    if (auto* g = dynamic_cast<Grid*>(&c)) g->followPointer();
  });
  forEachControl(*this, [](Control& c) { c.notifyChanged(); });
}

void Form::moveFocus(Control* c, bool byClick) {
  Control* old = focus_;
  if (old) {
    if (auto* t = dynamic_cast<TextBox*>(old)) t->endEdit();
    old->LostFocus();
    old->notify("focus");
  }
  focus_ = c;
  if (auto* t = dynamic_cast<TextBox*>(c)) t->beginEdit(!byClick || t->SelectOnEntry);
  c->GotFocus();
  c->notify("focus");
  notify("ActiveControl");
}

bool Form::setFocus(Control* c) { return focusBy(c, false); }

bool Form::clickFocus(Control* c) { return focusBy(c, true); }

bool Form::focusBy(Control* c, bool byClick) {
  if (!c || c == focus_) return c != nullptr;
  if (c->form() != this || !c->focusable() || !c->shownAndEnabled()) return false;
  FormSession in(this);
  if (!validateFocused()) return false;
  if (!c->When()) return false;
  moveFocus(c, byClick);
  return true;
}

bool Form::focusNext(bool backwards) {
  std::vector<Control*> order = tabOrder();
  if (order.empty()) return false;
  FormSession in(this);
  if (!validateFocused()) return false;
  size_t n = order.size();
  size_t start = 0;
  auto it = std::find(order.begin(), order.end(), focus_);
  if (it != order.end()) start = size_t(it - order.begin());
  else start = backwards ? 0 : n - 1;
  for (size_t step = 1; step <= n; ++step) {
    size_t i = backwards ? (start + n - step % n) % n : (start + step) % n;
    Control* c = order[i];
    if (c == focus_) return true;
    if (!c->When()) continue;
    moveFocus(c);
    return true;
  }
  return false;
}

Control* Form::defaultButton() {
  Control* found = nullptr;
  forEachControl(*this, [&](Control& c) {
    if (auto* b = dynamic_cast<CommandButton*>(&c); b && !found && b->Default && b->shownAndEnabled()) found = b;
  });
  return found;
}

Control* Form::cancelButton() {
  Control* found = nullptr;
  forEachControl(*this, [&](Control& c) {
    if (auto* b = dynamic_cast<CommandButton*>(&c); b && !found && b->Cancel && b->shownAndEnabled()) found = b;
  });
  return found;
}

void Form::forgetFocus(Control* c) {
  if (focus_ != c) return;
  focus_ = nullptr;
  for (Control* n : tabOrder()) {
    bool inside = false;
    for (Control* p = n; p; p = p->parent())
      if (p == c) inside = true;
    if (!inside) {
      focus_ = n;
      if (auto* t = dynamic_cast<TextBox*>(n)) t->beginEdit();
      n->notify("focus");
      break;
    }
  }
  notify("ActiveControl");
}

void Form::pressKey(const Key& k) {
  FormSession in(this);
  auto self = shared_from_this();  // the form may release itself in a handler
  keyboard().setLastKey(k.code);
  if (KeyPreview) {
    KeyPress(k.code, k.mods);
    if (takeNoDefault()) return;
  }
  Control* c = focus_;
  if (c) {
    c->KeyPress(k.code, k.mods);
    if (c->takeNoDefault()) return;
  }
  if (released_) return;
  struct After {
    Form& f;
    ~After() { f.refreshBound(); }  // what the key's handlers changed shows
  } after{*this};
  bool takesEnter = dynamic_cast<EditBox*>(c) || dynamic_cast<CommandButton*>(c);
  switch (k.code) {
    case key::Tab:
      focusNext(k.mods & key::Shift);
      return;
    case key::BackTab:
      focusNext(true);
      return;
    case key::Enter:
      if (takesEnter) return;
      if (Control* d = defaultButton()) {
        if (auto* b = dynamic_cast<CommandButton*>(d)) b->press();
        return;
      }
      focusNext(false);
      return;
    case key::Esc:
      if (Control* x = cancelButton())
        if (auto* b = dynamic_cast<CommandButton*>(x)) b->press();
      return;
    default:
      return;
  }
}

XB_DEFINE_CLASS(Form, Container, b) {
  using props::watched;
  watched(b, "DataSession", &Form::DataSession);
  watched(b, "WindowType", &Form::WindowType);
  watched(b, "AutoCenter", &Form::AutoCenter);
  watched(b, "BorderStyle", &Form::BorderStyle);
  watched(b, "WindowState", &Form::WindowState);
  watched(b, "KeyPreview", &Form::KeyPreview);
  b.prop("retval", &Form::retval);
  b.prop("DataSessionId", [](const Form& f) { return Value::integer(f.DataSessionId()); });
  b.prop("ActiveControl", [](const Form& f) {
    return f.ActiveControl() ? Value::object(f.ActiveControl()->shared_from_this()) : Value::null();
  });
  b.method("Show", [](Form& f, std::vector<Value>& a) {
    int wt = !a.empty() && a[0].isNumeric() ? int(a[0].toDouble()) : -1;
    return Value::logical(f.Show(wt));
  });
  b.method("Hide", &Form::Hide);
  b.method("Release", &Form::Release);
  // The open-form registry asks these by name.
  b.method("QueryUnload", [](Form& f, std::vector<Value>&) { return Value::logical(f.QueryUnload()); });
  // The registry releasing the form by itself (the application's end closing
  // the active form) finishes the release as Release() does.
  b.method("Destroy", [](Form& f, std::vector<Value>&) {
    FormSession in(&f);
    f.Destroy();
    if (!f.releasing()) f.finishRelease();
    return Value::logical(true);
  });
}

}  // namespace ui

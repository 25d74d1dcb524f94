// ui::Control: the model of one visual object — its properties, its members
// (child controls) and its events — with no widget behind it. A view (Qt, or a
// test) subscribes to a control and is told the name of every property that
// changed, so it repaints only that; members added or removed at run time are
// told as the change "controls".
//
// Properties are reached by name through the member table of xb::Object
// (Caption, Visible, Value, ...), so stored expressions and code that names
// them work as on the original; setting one by name or through the C++ setter
// notifies the same way. A child control is also a run-time property of its
// parent holding the child object, so `thisform.txtcena.Value` resolves.
//
// Events are virtual methods that a form's own class overrides (Click, Valid,
// When, InteractiveChange, KeyPress, ...); each also calls the matching
// `on...` handler when one is set, for forms wired up without a subclass.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace ui {

class Form;
class Container;

// Colours as the platform keeps them: red + green * 256 + blue * 65536.
constexpr int rgb(int r, int g, int b) { return r + g * 256 + b * 65536; }

class Control : public xb::Object {
 public:
  using Listener = std::function<void(Control&, const std::string& property)>;

  Control();
  ~Control() override;

  std::string Name;
  std::string Caption;
  bool Visible = true;
  bool Enabled = true;
  int Left = 0, Top = 0, Width = 75, Height = 24;
  int TabIndex = 0;
  bool TabStop = true;
  int ForeColor = rgb(0, 0, 0);
  int BackColor = rgb(255, 255, 255);
  std::string ToolTipText;
  std::string Tag;

  // Sets a property through the member table (with its hook) and notifies.
  void setProperty(std::string_view name, const xb::Value& v) { set(name, v); }

  // Change notification. Subscriptions are numbered; unsubscribe with the id.
  int subscribe(Listener l);
  void unsubscribe(int id);
  // Tells the listeners of this control that `property` changed.
  void notify(const std::string& property);
  // Tells the listeners of every property whose value changed since the last
  // call: a property assigned in C++ (`lbl.Caption = "..."`) repaints as one
  // set by name does. The form calls this after every event it handles; the
  // first call only notes the values.
  void notifyChanged();
  // A property found changed by notifyChanged, before its listeners hear of
  // it: a control whose setter does more than store (a timer restarting)
  // does that here.
  virtual void assignedInCode(const std::string& property) {}

  // The containing control (nullptr at the top) and the form above.
  Container* parent() const { return parent_; }
  Form* form();
  virtual bool isForm() const { return false; }
  // Whether the control can take the focus at all (labels, shapes and lines
  // cannot); the current state (visible, enabled, TabStop) is checked apart.
  virtual bool focusable() const { return false; }
  // Visible and enabled up the whole parent chain.
  bool shownAndEnabled() const;

  // Events. Click runs the control's click; the handler hooks are called by
  // the default implementations.
  virtual void Click();
  virtual void DblClick();
  virtual void RightClick();
  virtual void GotFocus();
  virtual void LostFocus();
  // When: may the control take the focus now. Valid: may it give the focus up
  // (the value it holds is acceptable).
  virtual bool When();
  virtual bool Valid();
  virtual void InteractiveChange();
  // A key reached the control; setting NoDefault() in it drops the key.
  virtual void KeyPress(int nKeyCode, int nShiftAltCtrl);
  virtual bool Init();
  virtual void Destroy();
  // Reads the bound data again.
  virtual void Refresh();

  std::function<void(Control&)> onClick, onDblClick, onRightClick, onGotFocus, onLostFocus, onInteractiveChange;
  std::function<bool(Control&)> onWhen, onValid, onInit;
  std::function<void(Control&, int, int)> onKeyPress;

  // NODEFAULT inside KeyPress: the key is not handled further.
  void NoDefault() { noDefault_ = true; }
  bool takeNoDefault() {
    bool n = noDefault_;
    noDefault_ = false;
    return n;
  }

  // SetFocus: moves the form's focus here (see Form::setFocus).
  bool SetFocus();

  XB_OBJECT_CLASS();

 protected:
  friend class Container;
  // Whether the instance's KeyPress asked NODEFAULT (the class's own key
  // handling then stops too).
  bool defaultStopped() const { return noDefault_; }
  Container* parent_ = nullptr;

 private:
  struct Sub {
    int id;
    Listener fn;
  };
  std::vector<Sub> listeners_;
  int nextSub_ = 1;
  std::vector<std::pair<const xb::Member*, xb::Value>> seen_;
  bool seenTaken_ = false;
  bool noDefault_ = false;
};

// A control that holds other controls.
class Container : public Control {
 public:
  // The member controls in the order they were added.
  const std::vector<std::shared_ptr<Control>>& controls() const { return controls_; }
  int ControlCount() const { return int(controls_.size()); }
  // A member by name (case ignored); nullptr when none.
  Control* member(std::string_view name) const;
  template <class T>
  T* member(std::string_view name) const {
    return dynamic_cast<T*>(member(name));
  }
  // Adds a member made in C++ under `name`. Error 1735 when a member of that
  // name exists (nothing added). The child's Init runs when `runInit` is set
  // (a member added after the form started); Init false drops it again and
  // the result is nullptr.
  Control* add(std::string name, std::shared_ptr<Control> child, bool runInit = false);
  template <class T>
  T& add(std::string name) {
    auto c = std::make_shared<T>();
    T& ref = *c;
    add(std::move(name), std::move(c));
    return ref;
  }
  // ADDOBJECT: a member of a class registered by name (xb::registerClass),
  // Init run. Error 1733 for an unknown class, 1735 for a name in use, 9 for
  // a class that is no control; nothing added then.
  Control* AddObject(std::string name, std::string_view className);
  // REMOVEOBJECT: false when there is no such member. The member's Destroy
  // runs first; focus on it (or inside it) moves to the next control.
  bool RemoveObject(std::string_view name);

  // Init of the members, then of this container; false when one refuses.
  bool Init() override;
  void Destroy() override;
  void Refresh() override;

  XB_OBJECT_CLASS();

 private:
  std::vector<std::shared_ptr<Control>> controls_;
};

// Depth-first walk of a control and its members.
void forEachControl(Control& c, const std::function<void(Control&)>& f);

// Registers the model classes by their base names ("textbox", "grid", ...)
// so that AddObject and NEWOBJECT can create them. Safe to call again.
void registerClasses();

}  // namespace ui

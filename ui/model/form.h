// ui::Form: the model of a form — caption, its data session (the default one
// or a private one of its own), its life (Load, Init, Activate, QueryUnload,
// Destroy, Unload, Release), modal or modeless showing, the focus with tab
// order, Valid/When and the keys that reach it.
//
// Life: Show() opens the form the first time — a private data session is
// created when DataSession is 2, Load runs, then the members' Init and the
// form's Init; a false Load or Init leaves the form unopened (its session is
// released again). An opened form joins the runtime's open forms
// (xb::forms()) and becomes active. Release() asks QueryUnload (false keeps
// the form), runs Destroy (the form's, then its members'), Unload and closes
// the private session with its tables. Methods of the form that touch data
// run with its session current (SessionGuard), and so do the key and click
// handlers the view forwards.
//
// Focus: the tab order is every focusable member, depth first, each container's
// members by TabIndex (then in the order added); a control that is hidden,
// disabled or has TabStop false is passed over by Tab and Enter. Moving the
// focus asks the focused control's Valid first (false keeps the focus where
// it is) and the target's When (false: the target refuses; Tab goes on to the
// next one).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/model/control.h"
#include "ui/model/keys.h"

namespace xb {
class Cursor;
class DataSession;
}

namespace ui {

class CursorRef;

class Form : public Container {
 public:
  Form();
  ~Form() override;

  // 1 the default data session, 2 a private one (created at Show).
  int DataSession = 1;
  // 0 modeless, 1 modal.
  int WindowType = 0;
  bool AutoCenter = false;
  int BorderStyle = 3;
  int WindowState = 0;  // 0 normal, 1 minimised, 2 maximised
  bool KeyPreview = false;
  xb::Value retval = xb::Value::logical(false);

  bool isForm() const override { return true; }

  // The data session the form works in (its private one once shown).
  int DataSessionId() const { return sessionId_; }
  xb::DataSession& session() const;

  // Life events for a form's own class.
  virtual bool Load() { return true; }
  virtual void Activate() {}
  virtual void Deactivate() {}
  // The form's window got another size (Width and Height hold it already).
  virtual void Resize() {}
  // False keeps the form open.
  virtual bool QueryUnload() { return true; }
  // The form's result (Unload's return value is what DO FORM ... TO gets).
  virtual xb::Value Unload() { return retval; }

  // Opens the form when it is not open (see above) and makes it active.
  // False when Load or Init refused.
  bool Show(int windowType = -1);
  bool Hide();
  // Release: QueryUnload, Destroy, Unload, the session closed. False when
  // QueryUnload refused (the form stays open as it was).
  bool Release();
  // Modal showing: opens the form and waits in a loop of its own until the
  // form is released (the host's modal loop when one is set, else the
  // runtime's loop nested); the result is what Unload gave. The release ends
  // only that loop: the caller goes on, the loop outside keeps running.
  xb::Value ShowModal();
  // How many modal forms wait now (a host's loop defers CLEAR EVENTS while
  // one does).
  static int modalDepth();
  bool opened() const { return opened_; }
  bool released() const { return released_; }
  // The active form of the run (the last activated open form), nullptr when none.
  static Form* active();
  // Makes an open form the active one (Activate runs when it was not).
  void activateForm();

  // The control holding the focus (nullptr when none).
  Control* ActiveControl() const { return focus_; }
  // Focusable controls in tab order, usable ones only with `usableOnly`.
  std::vector<Control*> tabOrder(bool usableOnly = true);
  // Moves the focus to `c`: the focused control's Valid first, then c's When.
  // False when either refused; the focus then stays where it was.
  bool setFocus(Control* c);
  // A person clicks into `c`: as setFocus, but a text box then selects its
  // whole value only when its SelectOnEntry is set (Tab and code select it).
  bool clickFocus(Control* c);
  // The next (or previous) usable control in tab order that accepts the
  // focus, after the focused one; wraps around. False when the focused
  // control's Valid refused or none accepts.
  bool focusNext(bool backwards = false);
  // Asks the focused control's Valid without moving (before a button's click
  // or a save); false keeps the focus there.
  bool validateFocused();

  // A key for this form: the form's KeyPress when KeyPreview, the focused
  // control's KeyPress (which NoDefault stops), then the default handling
  // (Tab and Enter move on, Shift+Tab back, Esc clicks the Cancel button,
  // Enter on a non-button clicks the Default button when there is one and the
  // focused control takes no Enter itself).
  void pressKey(const Key& k);

  // The button marked Default / Cancel (nullptr when none).
  Control* defaultButton();
  Control* cancelButton();

  // Shows the fields as they are now in every bound control of the form that
  // holds no change of its own: a field changed through any path (a grid
  // cell, another control, REPLACE in the form's code) or a record pointer
  // moved; then repaints every property assigned in C++ since (see
  // Control::notifyChanged). The form does this after each key, click, tick
  // and write; code that changes data outside those calls it itself.
  void refreshBound();
  // A cursor of the form's data session for the form's code to hold (see
  // CursorRef).
  CursorRef cursorRef(const std::string& alias) const;

  // Called by members when they go away, so the focus does not dangle.
  void forgetFocus(Control* c);
  // The end of a release after QueryUnload and Destroy: Unload, the session
  // closed, the views told. For the open-form registry releasing the form.
  void finishRelease();
  bool releasing() const { return inRelease_; }

  XB_OBJECT_CLASS();

 private:
  bool open();
  // Hands the focus to `c` (already vetted): the old control's edit ends and
  // its LostFocus runs, then c's edit begins and its GotFocus runs.
  void moveFocus(Control* c, bool byClick = false);
  bool focusBy(Control* c, bool byClick);
  int sessionId_ = 1;
  bool opened_ = false;
  bool released_ = false;
  bool inRelease_ = false;
  Control* focus_ = nullptr;
};

// The host's modal loop: runs until the form (shown, modal) is released. A
// desktop host sets one that shows the form's window and runs its toolkit's
// nested loop; none (the default) runs the runtime's loop nested.
using ModalLoop = std::function<void(Form&)>;
void setModalLoop(ModalLoop loop);
// The host's window for a modeless form shown by code (DO FORM from a menu,
// Show() in a form's code): called at every Show of a form that is not
// modal; a desktop host opens the form's window there when it has none.
using FormShown = std::function<void(Form&)>;
void setFormShown(FormShown hook);

// A cursor of a form's data session as the form's code holds it: every use
// looks the cursor up again, so once the form is released (its private
// session closed) or the cursor closed, a use is a clear error (13, the
// alias is not found), never freed memory.
class CursorRef {
 public:
  CursorRef(int sessionId, std::string alias) : session_(sessionId), alias_(std::move(alias)) {}
  bool valid() const { return find() != nullptr; }
  xb::Cursor& get() const;
  xb::Cursor& operator*() const { return get(); }
  xb::Cursor* operator->() const { return &get(); }
  const std::string& alias() const { return alias_; }

 private:
  xb::Cursor* find() const;
  int session_;
  std::string alias_;
};

// Switches to a form's data session for its lifetime (and back).
class FormSession {
 public:
  explicit FormSession(const Form* f);
  ~FormSession();
  FormSession(const FormSession&) = delete;
  FormSession& operator=(const FormSession&) = delete;

 private:
  int previous_;
};

}  // namespace ui

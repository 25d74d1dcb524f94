/*
 * Shows the current step of a run as a wait text and copies it to the public window object `otep`
 * or to a host form's label. The window is looked up by name on use rather than cached, so that
 * variable is the only state its functions share. Errors raised while a caption or step text is
 * set are swallowed, so a form that refuses them does not end the run.
 */
#include "sqlproc/progress.h"

#include <chrono>
#include <memory>
#include <thread>

#include "frame/frm_uzav.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav::progress {

namespace {

std::shared_ptr<xb::Object> window() {
  xb::Variable* v = xb::vars().find("otep");
  if (!v || v->value.kind() != xb::Kind::Object) return nullptr;
  return v->value.obj();
}

void show(const std::string& s) {
  xb::WaitOptions o;
  o.nowait = true;
  xb::waitWindow(s, o);
}

}  // namespace

bool windowOpen() { return window() != nullptr; }

void releaseWindow() {
  // This pointer keeps the object alive through its own release, even if that drops the variable.
  auto w = window();
  if (!w) return;
  try {
    if (w->hasMethod("release")) w->call("release");
  } catch (const xb::Error&) {
  }
  xb::vars().release("otep");
  xb::waitClear();
}

void openWindow(const std::string& caption) {
  std::shared_ptr<xb::Object> w = xb::classRegistered("frm_tepl") ? xb::createObject("frm_tepl") : nullptr;
  if (!w) w = std::make_shared<frm_tepl_stav>();
  try {
    if (w->hasProperty("caption")) w->set("caption", xb::Value::character(caption));
    if (w->hasProperty("visible")) w->set("visible", xb::Value::logical(true));
  } catch (const xb::Error&) {
  }
  xb::vars().declarePublic("otep").value = xb::Value::object(w);
  show(caption);
  if (xb::rt().clock.isSystem()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void text(const std::string& popis) {
  auto w = window();
  if (!w) return;
  try {
    if (w->hasProperty("popis")) w->set("popis", xb::Value::character(popis));
  } catch (const xb::Error&) {
  }
  show(popis);
}

bool label(xb::Object* host, const std::string& caption) {
  if (!host || !host->hasProperty("lbltep")) return false;
  xb::Value l = host->get("lbltep");
  if (l.kind() != xb::Kind::Object || !l.obj()) return false;
  try {
    if (l.obj()->hasProperty("caption")) l.obj()->set("caption", xb::Value::character(caption));
  } catch (const xb::Error&) {
  }
  // Reached even when the label refused the caption, so the wait text still appears.
  show(caption);
  return true;
}

}  // namespace trav::progress

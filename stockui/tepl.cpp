/*
 * Shows the progress of long computations in a window shared through the public variable `otep`. A
 * computation obtains the window with otep(), reports steps through zobraz, and ends with
 * uvolniotep, which also removes the variable. The `novy` flag tells a caller whether it made the
 * window or found one already there.
 */
#include "stockui/tepl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "xbase/ui/events.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {
std::function<void(int)>& pauseHook() {
  static std::function<void(int)> f;
  return f;
}
}  // namespace

frm_tepl::frm_tepl(std::string caption, bool navrchu)
    : lbltext(add<ui::Label>("lbltext")),
      shpramec(add<ui::Shape>("shpramec")),
      shppostup(add<ui::Shape>("shppostup")),
      lblpercento(add<ui::Label>("lblpercento")),
      lnavrchu(navrchu) {
  Caption = std::move(caption);
  AutoCenter = true;
  BorderStyle = 2;
  Width = 420, Height = 110;
  lbltext.Left = 12, lbltext.Top = 12, lbltext.Width = 396, lbltext.Height = 20;
  shpramec.Left = 12, shpramec.Top = 42, shpramec.Width = 340, shpramec.Height = 22;
  shppostup.Left = 13, shppostup.Top = 43, shppostup.Width = 0, shppostup.Height = 20;
  shppostup.FillStyle = 0;
  shppostup.FillColor = ui::rgb(0, 120, 215);
  shppostup.BorderColor = ui::rgb(0, 120, 215);
  lblpercento.Left = 360, lblpercento.Top = 44, lblpercento.Width = 48, lblpercento.Height = 20;
  lblpercento.Caption = "0 %";
}

void frm_tepl::zobraz(const std::string& text, double percento) {
  // The clamped value drives both bar and label. At 37.5 the bar is 338 * 0.375 = 126.75, rounded
  // to 127 pixels inside the frame, and the label reads "38 %".
  npercento = std::clamp(percento, 0.0, 100.0);
  ctext = text;
  lbltext.Caption = text;
  const int inner = shpramec.Width - 2;
  shppostup.Width = int(std::lround(inner * npercento / 100.0));
  lblpercento.Caption = std::to_string(int(std::lround(npercento))) + " %";
  // Called from the middle of a computation, not from an event: repaint now.
  refreshBound();
}

std::shared_ptr<frm_tepl> drzanyotep() {
  xb::Variable* v = xb::vars().find("otep");
  // A variable named `otep` may hold something else; a value that is no object, or an object of
  // another class, counts as no window.
  if (!v || v->value.kind() != xb::Kind::Object) return nullptr;
  return std::dynamic_pointer_cast<frm_tepl>(v->value.obj());
}

std::shared_ptr<frm_tepl> otep(const std::string& caption, bool* novy) {
  if (novy) *novy = false;
  // A window already released can still sit in the variable, so it is replaced rather than
  // returned.
  if (auto held = drzanyotep(); held && !held->released()) return held;
  auto t = std::make_shared<frm_tepl>(caption, true);
  t->Show();
  xb::vars().declarePublic("otep").value = Value::object(t);
  if (novy) *novy = true;
  return t;
}

void uvolniotep() {
  if (auto held = drzanyotep(); held && !held->released()) held->Release();
  // The variable goes even when the window was released before.
  xb::vars().release("otep");
}

void teplPause(int ms) {
  if (pauseHook()) {
    pauseHook()(ms);
    return;
  }
  // Pending events run before the sleep, because the thread handles none while it sleeps.
  xb::eventLoop().doEvents();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void setTeplPause(std::function<void(int)> f) { pauseHook() = std::move(f); }

XB_DEFINE_CLASS(frm_tepl, ui::Form, b) {
  b.prop("ctext", &frm_tepl::ctext).prop("npercento", &frm_tepl::npercento).prop("lnavrchu", &frm_tepl::lnavrchu);
  b.method("zobraz", [](frm_tepl& t, std::vector<Value>& a) {
    t.zobraz(a.size() > 0 && a[0].isText() ? a[0].str() : "", a.size() > 1 ? a[1].toDouble() : 0);
    return Value::logical(true);
  });
}

void registerProgressWindow() {
  if (!xb::classRegistered("frm_tepl")) xb::registerClass<frm_tepl>("frm_tepl");
}

}  // namespace trav

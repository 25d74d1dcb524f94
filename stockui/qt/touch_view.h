// The views of the touch controls: the generic form view draws their
// members; this keeps the keys from taking the keyboard focus (a touch must
// leave the host's active field where it is), gives them a finger-sized
// font, and paints the bill and cashier buttons in their model colours
// (Windows RGB numbers become QColor only here).
#pragma once

#include <QColor>
#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "stockui/otvucty.h"
#include "stockui/touchkeys.h"
#include "ui/qt/views.h"

namespace trav::qt {

// A Windows RGB number (R + 256 G + 65536 B) as a colour.
QColor fromWindowsRgb(int rgb);

// Subscriptions of an adapter to model controls, ended with the adapter
// (a child of the form's view). The controls are held, so a model released
// before the view's widgets are gone is never called.
class ModelWatch : public QObject {
 public:
  explicit ModelWatch(QObject* parent) : QObject(parent) {}
  ~ModelWatch() override;
  // `fn` runs for every property of `c` said to have changed.
  void watch(ui::Control& c, std::function<void(const std::string&)> fn);
  // `restyle` runs once after the changes of an event, however many of the
  // watched controls changed (queued: the generic views repaint first).
  void setRestyle(std::function<void()> restyle) { restyle_ = std::move(restyle); }
  void restyleLater();
  // Ends the subscriptions to controls removed from their container.
  void dropRemoved();
  // A left click released on `w` runs `act` on the model of `owner`, then
  // the form shows what it changed; the presses do nothing else. For
  // widgets whose generic view has no click of its own (a container drawn
  // as one button, a swatch, a group's option button).
  void touch(QWidget* w, ui::Control& owner, std::function<void()> act);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<std::pair<std::shared_ptr<xb::Object>, int>> subs_;
  struct Touch {
    std::weak_ptr<xb::Object> owner;
    std::function<void()> act;
  };
  std::map<QObject*, Touch> touches_;
  std::function<void()> restyle_;
  bool pending_ = false;
};

// Styles every touch key below `root` inside `view`; the number styled.
int showTouchKeys(ui::qt::FormView& view, ui::Container& root);
// Paints the buttons of a bill panel as the model has them now; the number painted.
int showBillButtons(ui::qt::FormView& view, touch_ucetkey& panel);

}  // namespace trav::qt

#include "stockui/qt/display_view.h"

#include <QEvent>
#include <QFont>
#include <QLineEdit>
#include <QPointer>

namespace trav::qt {

namespace {

// A press on any part of the display is a click on the display (the read-
// only boxes would otherwise only take the focus).
class ClickAsDisplay : public QObject {
 public:
  ClickAsDisplay(QObject* parent, display& d) : QObject(parent), d_(std::static_pointer_cast<display>(d.shared_from_this())) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::MouseButtonPress) return false;
    if (auto d = d_.lock()) d->Click();
    return true;
  }

 private:
  std::weak_ptr<display> d_;
};

}  // namespace

bool showDisplay(ui::qt::FormView& view, display& d) {
  QWidget* big = view.widgetOf(&d.Text);
  if (!big) return false;
  auto font = [](QWidget* w, int height) {
    QFont f = w->font();
    f.setPixelSize(std::max(8, height / 2));
    f.setBold(true);
    w->setFont(f);
  };
  for (ui::Control* c : {static_cast<ui::Control*>(&d.Text), static_cast<ui::Control*>(&d.Texttien)}) {
    QWidget* w = view.widgetOf(c);
    if (!w) continue;
    font(w, d.Height);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The number keeps half of the display's height when the form re-lays it.
    QPointer<QWidget> guard(w);
    const int sub = c->subscribe([guard, font](ui::Control& m, const std::string& p) {
      if (guard && (p == "Height" || p.empty())) font(guard, m.Height);
    });
    std::weak_ptr<xb::Object> weak = c->weak_from_this();
    QObject::connect(w, &QObject::destroyed, [weak, sub] {
      if (auto m = std::dynamic_pointer_cast<ui::Control>(weak.lock())) m->unsubscribe(sub);
    });
  }
  for (ui::Control* c : {static_cast<ui::Control*>(&d.Text), static_cast<ui::Control*>(&d.Texttien),
                         static_cast<ui::Control*>(&d.Txtfull)})
    if (QWidget* w = view.widgetOf(c)) w->installEventFilter(new ClickAsDisplay(w, d));
  return true;
}

}  // namespace trav::qt

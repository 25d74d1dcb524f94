/*
 * Links model controls to their Qt widgets: changes in the model lead to one queued restyle, and
 * clicks on plain widgets lead to an action on the model. ModelWatch keeps the subscriptions and
 * filters the mouse events of the widgets given to touch(), then refreshes the form after the
 * action. The two show functions look up widgets through the form view, skip controls that have
 * none, and may be run again whenever the model's look has changed.
 */
#include "stockui/qt/touch_view.h"

#include <QEvent>
#include <algorithm>
#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include "xbase/text/strings.h"

namespace trav::qt {

QColor fromWindowsRgb(int rgb) { return ui::qt::toQColor(rgb); }

// The held pointers keep every subscribed control alive up to here, so unsubscribing never reaches
// a dead object.
ModelWatch::~ModelWatch() {
  for (auto& [held, id] : subs_) static_cast<ui::Control*>(held.get())->unsubscribe(id);
}

void ModelWatch::watch(ui::Control& c, std::function<void(const std::string&)> fn) {
  const int id = c.subscribe([fn = std::move(fn)](ui::Control&, const std::string& p) { fn(p); });
  subs_.emplace_back(c.shared_from_this(), id);
}

void ModelWatch::restyleLater() {
  // Three calls before the event loop turns give one restyle, since the first sets the flag and
  // the others return here.
  if (pending_ || !restyle_) return;
  pending_ = true;
  // With the watcher as context object, Qt drops the queued call if the watcher is destroyed
  // first.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the call, so that a change made during the restyle can queue another one.
    pending_ = false;
    restyle_();
  });
}

void ModelWatch::dropRemoved() {
  for (auto it = subs_.begin(); it != subs_.end();) {
    auto* c = static_cast<ui::Control*>(it->first.get());
    // A form has no parent by nature, so only a parentless control that is not a form counts as
    // removed.
    if (!c->isForm() && !c->parent()) {
      c->unsubscribe(it->second);
      it = subs_.erase(it);
    } else {
      ++it;
    }
  }
}

void ModelWatch::touch(QWidget* w, ui::Control& owner, std::function<void()> act) {
  if (!w) return;
  // Connected once per widget; a second touch() on the same widget just replaces the owner and the
  // action. The entry must go with the widget, because its address is the key.
  if (!touches_.count(w)) connect(w, &QObject::destroyed, this, [this, w] { touches_.erase(w); });
  touches_[w] = Touch{owner.weak_from_this(), std::move(act)};
  w->installEventFilter(this);
}

bool ModelWatch::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseButtonDblClick) return false;
  auto it = touches_.find(watched);
  auto* me = static_cast<QMouseEvent*>(event);
  if (it == touches_.end() || me->button() != Qt::LeftButton) return false;
  auto* w = static_cast<QWidget*>(watched);
  // Presses and double clicks are swallowed, and a release outside the widget cancels the click.
  if (t != QEvent::MouseButtonRelease || !w->rect().contains(me->position().toPoint())) return true;
  std::shared_ptr<xb::Object> owner = it->second.owner.lock();
  if (!owner) return true;
  auto* c = static_cast<ui::Control*>(owner.get());
  if (!c->shownAndEnabled()) return true;
  ui::Form* f = c->form();
  // Holds the form through the action, which may release it, so that refreshBound() still has an
  // object to work on.
  std::shared_ptr<xb::Object> form = f ? f->shared_from_this() : nullptr;
  std::function<void()> act = it->second.act;  // the action may rebuild the widgets
  act();
  if (form) static_cast<ui::Form*>(form.get())->refreshBound();
  return true;
}

namespace {

void walk(ui::Control& c, const std::function<void(ui::Control&)>& fn) {
  fn(c);
  if (auto* box = dynamic_cast<ui::Container*>(&c))
    for (const auto& m : box->controls()) walk(*m, fn);
}

}  // namespace

int showTouchKeys(ui::qt::FormView& view, ui::Container& root) {
  int n = 0;
  walk(root, [&](ui::Control& c) {
    if (!dynamic_cast<cmdnumkey*>(&c)) return;
    QWidget* w = view.widgetOf(&c);
    if (!w) return;
    w->setFocusPolicy(Qt::NoFocus);
    QFont f = w->font();
    f.setPixelSize(16);
    f.setBold(true);
    w->setFont(f);
    ++n;
  });
  return n;
}

int showBillButtons(ui::qt::FormView& view, touch_ucetkey& panel) {
  int n = 0;
  // The panel's buttons count from 1 and the first null ends the loop; a button without a widget
  // is skipped and not counted.
  for (int i = 1; cmd_ucetkey* b = panel.button(i); ++i) {
    QWidget* w = view.widgetOf(b);
    if (!w) continue;
    w->setAutoFillBackground(true);
    w->setStyleSheet(QString("background-color: %1; border: %2px solid black;")
                         .arg(fromWindowsRgb(b->BackColor).name())
                         .arg(b->BorderWidth));
    // A style sheet without a selector also applies to child widgets, so each label has to undo
    // the button's background and border for itself.
    for (ui::lbllabel* l : {&b->Lblstol, &b->Lblcena, &b->Lblmeno})
      if (QWidget* lw = view.widgetOf(l))
        lw->setStyleSheet(QString("background: transparent; border: none; color: %1;").arg(fromWindowsRgb(l->ForeColor).name()));
    // A cashier's name: 10 points, or 9 points wrapped on a button narrower than 200.
    if (auto* name = qobject_cast<QLabel*>(view.widgetOf(&b->Lblmeno));
        name && xb::lower(xb::alltrim(b->crezim)) == "user") {
      QFont f = name->font();
      f.setPointSize(b->Width < 200 ? 9 : 10);
      name->setFont(f);
      name->setWordWrap(b->Width < 200);
      // Sized to its text, within the button.
      const int h = b->Width < 200 ? name->heightForWidth(name->width()) : name->sizeHint().height();
      // At least 1 pixel high and never past the button's lower edge: with a height of 60 and the
      // label at 40, a text 30 high gets 20.
      name->resize(name->width(), std::min(std::max(h, 1), b->Height - b->Lblmeno.Top));
    }
    ++n;
  }
  return n;
}

}  // namespace trav::qt

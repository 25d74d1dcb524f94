/*
 * The model's keys, page frame and group buttons are watched, and their changes ask for a restyle,
 * which writes visibility, colours, fonts and captions onto the widgets the form view made.
 * Touches on group buttons go to the model's option group, and the result comes back through the
 * same watching. Captions live in a child label named "xbWrap", which wrapCaption() fills and
 * caption() reads.
 */
#include "stockui/qt/prodkeys_view.h"

#include <QLabel>
#include <QTabBar>
#include <QTimer>
#include <QVariant>

namespace trav::qt {

namespace {

QString colours(const ui::Control& c) {
  return QString("background-color: %1; color: %2;").arg(fromWindowsRgb(c.BackColor).name(), fromWindowsRgb(c.ForeColor).name());
}

// The caption drawn word-wrapped over the button (a push button draws one
// line only); the button's own text stays empty, its clicks reach the button.
void wrapCaption(QAbstractButton& b, const std::string& caption, int fore) {
  // The label is made on the first call and found by name afterwards, so repeated restyles do not
  // stack labels on the button.
  auto* l = b.findChild<QLabel*>("xbWrap", Qt::FindDirectChildrenOnly);
  if (!l) {
    l = new QLabel(&b);
    l->setObjectName("xbWrap");
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->show();
  }
  if (!b.text().isEmpty()) b.setText(QString());
  l->setText(QString::fromStdString(caption));
  // Font and size are taken from the button as it is now, so callers set those first. An 80 by 40
  // button gets a 74 by 36 label.
  l->setFont(b.font());
  l->setStyleSheet(QString("background: transparent; border: none; color: %1;").arg(fromWindowsRgb(fore).name()));
  l->setGeometry(b.rect().adjusted(3, 2, -3, -2));
}

}  // namespace

QString ProductKeysView::caption(QAbstractButton* b) {
  auto* l = b ? b->findChild<QLabel*>("xbWrap", Qt::FindDirectChildrenOnly) : nullptr;
  return l ? l->text() : QString();
}

ProductKeysView::ProductKeysView(ui::qt::FormView& view, touch_strkey& keys)
    : QObject(&view), view_(view), keys_(std::static_pointer_cast<touch_strkey>(keys.shared_from_this())),
      watch_(new ModelWatch(this)) {
  watch_->setRestyle([this] { restyle(); });
  auto any = [this](const std::string&) { watch_->restyleLater(); };
  watch_->watch(keys, any);
  // A page chosen by its tab loads its keys in the model; the form then
  // shows what that changed.
  watch_->watch(keys.Pgskskup, [this](const std::string& p) {
    if (p == "ActivePage")
      QTimer::singleShot(0, this, [this] {
        if (ui::Form* f = keys_->form()) f->refreshBound();
      });
    watch_->restyleLater();
  });
  for (int i = 1; i <= touch_strkey::kKeys; ++i) watch_->watch(*keys.key(i), any);
  for (int p = 1; p <= touch_strkey::kPages; ++p)
    if (ui::OptionGroup* og = keys.groups(p)) watch_->watch(*og, any);
  restyle();
}

QTabWidget* ProductKeysView::tabs() const { return qobject_cast<QTabWidget*>(view_.widgetOf(&keys_->Pgskskup)); }

QAbstractButton* ProductKeysView::key(int i) const {
  cmdstrkey* k = keys_->key(i);
  return k ? qobject_cast<QAbstractButton*>(view_.widgetOf(k)) : nullptr;
}

QAbstractButton* ProductKeysView::group(int page, int g) const {
  // The page is checked against the current page count, which may be lower than the kPages groups
  // watched by the constructor.
  ui::OptionGroup* og = page <= keys_->Pgskskup.PageCount() ? keys_->groups(page) : nullptr;
  QWidget* frame = og ? view_.widgetOf(og) : nullptr;
  if (!frame) return nullptr;
  // A button without the "xbOption" property reads as 0, which matches no group because groups
  // count from 1.
  for (auto* b : frame->findChildren<QAbstractButton*>())
    if (b->property("xbOption").toInt() == g) return b;
  return nullptr;
}

void ProductKeysView::restyle() {
  if (QTabWidget* t = tabs()) t->tabBar()->setVisible(keys_->ltabs);
  for (int i = 1; i <= touch_strkey::kKeys; ++i) {
    QAbstractButton* b = key(i);
    if (!b) continue;
    b->setFocusPolicy(Qt::NoFocus);
    // Only whole rows show: those below the block's height are not drawn cut.
    const cmdstrkey& m = *keys_->key(i);
    // A key ending exactly on the edge still shows: with a block height of 150, Top 100 and Height
    // 50 fit, while Top 101 is hidden.
    b->setVisible(m.Visible && m.Top + m.Height <= keys_->Height);
    const QString sheet = QString("QPushButton { %1 border: 1px solid #808080; font-weight: bold; }").arg(colours(*keys_->key(i)));
    // Setting a style sheet makes Qt polish the widget again, so an unchanged one is left alone.
    if (b->styleSheet() != sheet) b->setStyleSheet(sheet);
    wrapCaption(*b, m.Caption, m.ForeColor);
  }
  for (int p = 1; p <= keys_->Pgskskup.PageCount(); ++p) {
    ui::OptionGroup* og = keys_->groups(p);
    // A value that is not a number gives 0, so no group is underlined.
    const int chosen = og->Value.isNumeric() ? int(og->Value.toDouble()) : 0;
    for (int g = 1; g <= touch_strkey::kGroups; ++g) {
      QAbstractButton* b = group(p, g);
      ui::OptionButton* m = og->button(g);
      if (!b || !m) continue;
      b->setGeometry(m->Left, m->Top, m->Width, m->Height);
      b->setFocusPolicy(Qt::NoFocus);
      b->setEnabled(m->Enabled);
      watch_->touch(b, *og, [og, g] { og->choose(g); });
      // The underline is set on the button's font before wrapCaption() copies that font to the
      // label, which is what shows the caption.
      QFont f = b->font();
      f.setUnderline(g == chosen);
      f.setBold(true);
      b->setFont(f);
      const QString sheet = QString("QRadioButton { %1 border: %2px solid #404040; padding: 2px; } "
                                    "QRadioButton::indicator { width: 0px; height: 0px; }")
                                .arg(colours(*m))
                                .arg(g == chosen ? 3 : 1);
      if (b->styleSheet() != sheet) b->setStyleSheet(sheet);
      wrapCaption(*b, m->Caption, m->ForeColor);
    }
  }
}

ProductKeysView* showProductKeys(ui::qt::FormView& view, touch_strkey& keys) { return new ProductKeysView(view, keys); }

}  // namespace trav::qt

/*
 * Works real widgets with synthetic keys and clicks on behalf of the general test driver. A call
 * names a control, cell, row or pop-up of the model; for controls the surface finds the widget
 * through FormView, picks a point on it and sends the event with QTest. Row, column and part
 * numbers count from 1 and are turned into Qt's 0-based ones here. Boxes block in a loop of their
 * own, so the press that answers one is set up before the box opens.
 */
#include "ui/qt/testing/qt_driver.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <stdexcept>

#include "ui/model/controls.h"
#include "ui/model/grid.h"
#include "ui/model/menu.h"
#include "ui/qt/presenter.h"
#include "xbase/text/strings.h"

namespace ui::qt::testing {

namespace {

// The Qt key of a program key, with its modifiers and text.
struct QtKey {
  Qt::Key key = Qt::Key_unknown;
  Qt::KeyboardModifiers mods;
  QString text;
};

QtKey toQt(const Key& k) {
  QtKey out;
  if (k.mods & key::Shift) out.mods |= Qt::ShiftModifier;
  if (k.mods & key::Ctrl) out.mods |= Qt::ControlModifier;
  if (k.mods & key::Alt) out.mods |= Qt::AltModifier;
  std::string label = labelOfKey(k);
  // The label without its modifiers.
  std::string base = label;
  // Each prefix is cut wherever it stands, so their order in the label does not matter: "CTRL+F5"
  // leaves "F5".
  for (const char* p : {"CTRL+", "ALT+", "SHIFT+"}) {
    size_t at = base.find(p);
    if (at != std::string::npos) base.erase(at, std::string(p).size());
  }
  static const std::pair<const char*, Qt::Key> named[] = {
      {"ENTER", Qt::Key_Return}, {"TAB", Qt::Key_Tab},       {"BACKTAB", Qt::Key_Backtab}, {"ESC", Qt::Key_Escape},
      {"BACKSPACE", Qt::Key_Backspace}, {"SPACEBAR", Qt::Key_Space}, {"LEFTARROW", Qt::Key_Left},
      {"RIGHTARROW", Qt::Key_Right}, {"UPARROW", Qt::Key_Up},   {"DNARROW", Qt::Key_Down}, {"HOME", Qt::Key_Home},
      {"END", Qt::Key_End},       {"PGUP", Qt::Key_PageUp},   {"PGDN", Qt::Key_PageDown}, {"DEL", Qt::Key_Delete},
      {"INS", Qt::Key_Insert},
  };
  for (auto& [n, qk] : named)
    if (base == n) {
      out.key = qk;
      // Text fields insert the event's text and not its key code, so the space has to carry one.
      if (qk == Qt::Key_Space) out.text = " ";
      // Qt reports Shift+Tab as Backtab, and that is the code widgets look for when moving back.
      if (qk == Qt::Key_Tab && (k.mods & key::Shift)) out.key = Qt::Key_Backtab;
      return out;
    }
  // The length test leaves a lone "F" to the letter rules below. "F12" gives Key_F1 + 12 - 1,
  // which is Key_F12.
  if (base.size() >= 2 && base[0] == 'F' && base.find_first_not_of("0123456789", 1) == std::string::npos) {
    out.key = Qt::Key(Qt::Key_F1 + std::stoi(base.substr(1)) - 1);
    return out;
  }
  // A letter with Ctrl or Alt goes without text, so it acts as a shortcut and is not typed. Plain
  // letters fall through and keep their case in the text.
  if (base.size() == 1 && base[0] >= 'A' && base[0] <= 'Z' && (k.mods & (key::Ctrl | key::Alt))) {
    out.key = Qt::Key(Qt::Key_A + (base[0] - 'A'));
    return out;
  }
  // A character: its text (Qt's key code for letters and digits, else none).
  char32_t cp = char32_t(k.code);
  out.text = QString::fromUcs4(&cp, 1);
  // Qt's codes for printable ASCII equal the characters, with letters under their capitals: 'a'
  // gives Key_A and the text "a". From 0x80 up the key stays Key_unknown and the text alone tells
  // the character.
  if (cp < 0x80) {
    char c = char(cp);
    if (c >= 'a' && c <= 'z') out.key = Qt::Key(Qt::Key_A + (c - 'a'));
    else if (c >= 'A' && c <= 'Z') out.key = Qt::Key(Qt::Key_A + (c - 'A'));
    else out.key = Qt::Key(c);
  }
  return out;
}

// The view is not owned and may be null; keys then go to the active form's view or, without one,
// to the active window.
class QtSurface : public ui::testing::Surface {
 public:
  explicit QtSurface(FormView* v) : v_(v) {}

  void key(const Key& k) override {
    QWidget* target = keyTarget();
    QtKey q = toQt(k);
    QTest::sendKeyEvent(QTest::Press, target, q.key, q.text, q.mods);
    // The press may have closed the form (its view deletes itself later).
    if (QWidget* still = keyTarget(); still == target) QTest::sendKeyEvent(QTest::Release, target, q.key, q.text, q.mods);
  }
  void click(Control& c) override {
    QWidget* w = widget(c);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  }
  void doubleClick(Control& c) override {
    QWidget* w = widget(c);
    // As with a real mouse, a plain click comes before the double click, so the control's click
    // handling runs first.
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    QTest::mouseDClick(w, Qt::LeftButton, {}, w->rect().center());
  }
  void clickCell(Grid& g, int row, int col) override {
    auto [vp, at] = cell(g, row, col);
    QTest::mouseClick(vp, Qt::LeftButton, {}, at);
  }
  void clickHeader(Grid& g, int col) override {
    auto* t = qobject_cast<QTableView*>(widget(g));
    if (!t) throw std::logic_error("the grid \"" + g.Name + "\" has no table view");
    QHeaderView* h = t->horizontalHeader();
    // The position is within the header's viewport, scrolling included. A column that starts at 80
    // and is 100 wide is clicked at 130.
    const int at = h->sectionViewportPosition(col - 1);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(at + h->sectionSize(col - 1) / 2, h->height() / 2));
  }
  void doubleClickCell(Grid& g, int row, int col) override {
    auto [vp, at] = cell(g, row, col);
    QTest::mouseClick(vp, Qt::LeftButton, {}, at);
    QTest::mouseDClick(vp, Qt::LeftButton, {}, at);
  }
  void clickRow(ListControl& l, int row) override {
    QWidget* w = widget(l);
    if (auto* list = qobject_cast<QListWidget*>(w)) {
      QListWidgetItem* it = list->item(row - 1);
      // A row outside the list is passed over without a click or an error.
      if (!it) return;
      list->scrollToItem(it);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(it).center());
      return;
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      // The list opened by a click on the box, the row clicked in it.
      QTest::mouseClick(combo, Qt::LeftButton, {}, combo->rect().center());
      settle();
      // If the click did not open the list, it is opened by call. Events are settled on both sides
      // so that the pop-up is laid out before the row's rectangle is read.
      if (!combo->view()->isVisible()) combo->showPopup();
      settle();
      QAbstractItemView* view = combo->view();
      QModelIndex i = view->model()->index(row - 1, 0);
      view->scrollTo(i);
      QRect r = view->visualRect(i);
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
      settle();
      if (combo->view()->isVisible()) combo->hidePopup();
      return;
    }
    throw std::logic_error("the list \"" + l.Name + "\" has no list widget");
  }
  void clickPart(Control& group, int n) override {
    QWidget* w = widget(group);
    // With a tab bar inside, part n is its nth tab; otherwise it is the child tagged with that
    // number. A child without the tags reads as 0, so n has to be 1 or more.
    if (auto* tabs = w->findChild<QTabBar*>()) {
      QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(n - 1).center());
      return;
    }
    for (QWidget* child : w->findChildren<QWidget*>())
      if (child->property("xbOption").toInt() == n || child->property("xbCommand").toInt() == n) {
        QTest::mouseClick(child, Qt::LeftButton, {}, child->rect().center());
        return;
      }
    throw std::logic_error("\"" + group.Name + "\" has no part " + std::to_string(n));
  }
  void chooseBar(const std::string& popup, int bar) override {
    for (QWidget* top : QApplication::topLevelWidgets())
      for (QMenuBar* mb : top->findChildren<QMenuBar*>())
        for (QMenu* m : mb->findChildren<QMenu*>()) {
          if (xb::upper(m->property("xbPopup").toString().toStdString()) != xb::upper(popup)) continue;
          emit m->aboutToShow();  // the pop-up is filled as it opens
          // The actions are read only after the refill, as filling the menu rebuilds them.
          for (QAction* a : m->actions())
            if (a->data().toInt() == bar && a->isVisible() && a->isEnabled()) {
              a->trigger();
              return;
            }
        }
    // No menu bar on screen: the bar runs as the menu view runs it.
    if (Popup* p = menus().popup(popup)) p->choose(bar);
  }
  int answerBox(xb::Presenter& below, const xb::MessageBoxRequest& r, int answer) override {
    // Any other presenter puts no Qt box on the screen to press, so the planned answer is returned
    // directly.
    if (!dynamic_cast<DesktopPresenter*>(&below)) return answer;
    // Has to come first: messageBox() does not return until the box is closed.
    pressWhenUp(r.text, QString::fromStdString(buttonCaption(answer)));
    return below.messageBox(r);
  }
  int answerChoice(xb::Presenter& below, const xb::ChoiceRequest& r, int button) override {
    if (!dynamic_cast<DesktopPresenter*>(&below)) return button;
    // `button` counts from 0 and must lie within the captions.
    pressWhenUp(r.text, QString::fromStdString(r.captions[size_t(button)]));
    return below.choose(r);
  }
  void settle() override {
    // Handling an event can post further ones, so a single pass may leave work behind.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

 private:
  // Presses the button of that caption on the box with that text once it
  // is up (the box runs its own loop; a timer of that loop presses it).
  static void pressWhenUp(const std::string& text, const QString& caption, int tries = 500) {
    // The values are captured by copy because this function returns before the timer fires.
    // `tries` runs from 500 down to 0, so it gives up after 501 looks 10 ms apart, about five
    // seconds.
    QTimer::singleShot(10, [text, caption, tries] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // Comparing the text keeps the press from going to another box that happens to be on top.
      if (box && box->text() == QString::fromStdString(text))
        for (QAbstractButton* b : box->buttons())
          if (b->text() == caption) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
          }
      if (tries > 0) pressWhenUp(text, caption, tries - 1);
    });
  }
  FormView& view() {
    if (!v_) throw std::logic_error("the form's view is gone");
    return *v_;
  }
  // Worked out anew for each event, since a key can open or close a form. The active form's view
  // comes before the surface's own, and the active control's widget before the view itself.
  QWidget* keyTarget() {
    ui::Form* active = ui::Form::active();
    FormView* fv = active ? FormView::of(active) : nullptr;
    if (!fv) fv = v_;
    if (!fv) return QApplication::activeWindow();
    if (QWidget* w = fv->widgetOf(active ? active->ActiveControl() : nullptr)) return w;
    return fv;
  }
  // The lookup goes through the control's own form, so controls on forms other than that of v_ are
  // found too.
  QWidget* widget(Control& c) {
    FormView* fv = c.form() ? FormView::of(c.form()) : nullptr;
    QWidget* w = fv ? fv->widgetOf(&c) : nullptr;
    if (!w) throw std::logic_error("\"" + c.Name + "\" has no widget on screen");
    return w;
  }
  std::pair<QWidget*, QPoint> cell(Grid& g, int row, int col) {
    auto* t = qobject_cast<QTableView*>(widget(g));
    if (!t) throw std::logic_error("the grid \"" + g.Name + "\" has no table view");
    QModelIndex i = t->model()->index(row - 1, col - 1);
    // Scrolling comes first, as a cell out of sight has no point to click. Row 3, column 2 is
    // index (2, 1). The point is relative to the viewport, so the click must go there and not to
    // the table.
    t->scrollTo(i);
    return {t->viewport(), t->visualRect(i).center()};
  }
  FormView* v_;
};

}  // namespace

std::unique_ptr<ui::testing::Surface> qtSurface(FormView& view) { return std::make_unique<QtSurface>(&view); }
std::unique_ptr<ui::testing::Surface> qtProgramSurface() { return std::make_unique<QtSurface>(nullptr); }

// Runs while the base class is being initialised, so it must not touch view_ or other members.
FormView& QtDriver::opened(const std::shared_ptr<ui::Form>& form) {
  FormView* v = openForm(form);
  if (!v) throw std::logic_error("the form did not open");
  return *v;
}

// The base needs a surface on a view that exists, so the form is opened within its arguments;
// view_ is then looked up from the same form.
QtDriver::QtDriver(std::shared_ptr<ui::Form> form)
    : Driver(*form, qtSurface(opened(form))), view_(FormView::of(form.get())) {}

}  // namespace ui::qt::testing

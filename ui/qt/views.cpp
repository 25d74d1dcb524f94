/*
 * Shows the model's forms as Qt windows. A FormView creates a View for the form's members through
 * makeView, and each View ties one control to one widget. Changes go from model to screen: a
 * control notifies its subscribers, and its View repaints the widget from the model. Input goes
 * the other way: the event filters take keys and clicks before Qt does and hand them to the model,
 * whose notifications then update the widgets. Positions are 1-based in the model and 0-based in
 * Qt. Views must be destroyed before their widgets.
 */
#include "ui/qt/views.h"
#include "ui/qt/pictures.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QValueAxis>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <filesystem>
#include <functional>
#include <map>

#include "ui/model/browse.h"
#include "ui/model/graf.h"
#include "ui/model/controls.h"
#include "ui/model/grid.h"
#include "ui/model/keys.h"
#include "ui/model/lists.h"
#include "ui/model/tree.h"
#include "ui/model/viewchooser.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"

namespace ui::qt {

namespace {

// fromStdString reads the bytes as UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Draws a shape or a line as the model describes it.
class PaintWidget : public QWidget {
 public:
  PaintWidget(ui::Control& c, QWidget* parent) : QWidget(parent), c_(c) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (auto* s = dynamic_cast<ui::Shape*>(&c_)) {
      p.setPen(QPen(toQColor(s->BorderColor), s->BorderWidth));
      p.setBrush(s->FillStyle == 0 ? QBrush(toQColor(s->FillColor)) : QBrush(Qt::NoBrush));
      // Half a pixel is taken off at the sides so that a one-pixel pen stays inside the widget.
      QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
      // Curvature runs from 0, square corners, to 99, where the radius is half the shorter side. A
      // 40 by 20 shape is painted as 39 by 19, so at 99 the radius is 9.5 and the short ends are
      // half circles.
      double radius = std::min(r.width(), r.height()) / 2.0 * s->Curvature / 99.0;
      p.drawRoundedRect(r, radius, radius);
    } else if (auto* l = dynamic_cast<ui::Line*>(&c_)) {
      p.setPen(QPen(toQColor(l->BorderColor), l->BorderWidth));
      if (l->LineSlant == "/") p.drawLine(rect().bottomLeft(), rect().topRight());
      else p.drawLine(rect().topLeft(), rect().bottomRight());
    }
  }

 private:
  ui::Control& c_;
};

// The rows of a grid model for a QTableView.
class GridModel : public QAbstractTableModel {
 public:
  explicit GridModel(ui::Grid& g) : g_(g) {}
  // The table is flat. A valid parent is a cell, and cells have no rows or columns below them.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : g_.rowCount(); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : g_.ColumnCount(); }
  QVariant data(const QModelIndex& i, int role) const override {
    if (!i.isValid()) return {};
    int r = i.row() + 1, c = i.column() + 1;
    bool picture = pictureColumn(c);
    switch (role) {
      // A picture column shows no text; its value is a file name and goes to the decoration role
      // instead.
      case Qt::DisplayRole: return picture ? QVariant() : QVariant(q(g_.cellText(r, c)));
      case Qt::DecorationRole: return picture ? pictureOf(g_.cellValue(r, c)) : QVariant();
      case Qt::CheckStateRole: {
        std::optional<bool> on = g_.cellChecked(r, c);
        // No value means that the cell isn't a check box. An invalid QVariant keeps Qt from
        // drawing one, whereas Unchecked would draw an empty box.
        if (!on) return {};
        return *on ? Qt::Checked : Qt::Unchecked;
      }
      case Qt::BackgroundRole: return QBrush(toQColor(g_.cellBackColor(r, c)));
      case Qt::ForegroundRole: return QBrush(toQColor(g_.cellForeColor(r, c)));
      case Qt::TextAlignmentRole: {
        xb::Value v = g_.cellValue(r, c);
        // Numbers are set to the right by the type of the cell's value, not by a setting of the
        // column.
        return v.isNumeric() ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
      }
      default: return {};
    }
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (o == Qt::Vertical) return {};
    ui::Column* c = g_.column(section + 1);
    return c ? q(c->header().Caption) : QVariant();
  }
  void reset() {
    // A reset makes the table read everything again, but it also drops the current index and the
    // selection. GridView::update calls followRow afterwards to put them back.
    beginResetModel();
    endResetModel();
  }

 private:
  bool pictureColumn(int col) const {
    ui::Column* k = g_.column(col);
    // The answer depends on the control that is current in the column.
    return k && dynamic_cast<ui::grdpicture*>(&k->current());
  }
  // A picture cell's value names its file (".bmp" when it has no extension);
  // an empty name shows nothing.
  QVariant pictureOf(const xb::Value& v) const {
    std::string name = v.isText() ? xb::alltrim(v.str()) : std::string();
    if (name.empty()) return {};
    if (!std::filesystem::path(name).has_extension()) name += ".bmp";
    // Pictures are cached under the completed name. A file that isn't found or can't be loaded is
    // stored as a null pixmap, so it is not searched for again at each repaint.
    auto it = pictures_.find(name);
    if (it == pictures_.end()) {
      QPixmap px;
      if (auto file = xb::os::findFile(name, "bmp")) px.load(q(*file));
      // The picture is fitted, with its proportions kept, into a box twice the row height wide and
      // two pixels lower than the row. With a row height of 20 that is 40 by 18.
      if (!px.isNull()) px = px.scaled(g_.RowHeight * 2, g_.RowHeight - 2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      it = pictures_.emplace(name, px).first;
    }
    return it->second.isNull() ? QVariant() : QVariant(it->second);
  }
  ui::Grid& g_;
  // Mutable because the cache is filled from data(), which Qt declares const.
  mutable std::map<std::string, QPixmap> pictures_;
};

}  // namespace

// The model keeps red in the lowest byte, the reverse of Qt's usual order. For example 32768 is
// 0x008000: red 0, green 128, blue 0.
QColor toQColor(int bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// Tries the named keys first, then F1 to F12, then letters with Ctrl or Alt, and at last the
// event's text. The order matters because Enter, Tab or Ctrl with a letter may carry a control
// character as text.
ui::Key keyOfEvent(const QKeyEvent& e) {
  int mods = 0;
  if (e.modifiers() & Qt::ShiftModifier) mods |= ui::key::Shift;
  if (e.modifiers() & Qt::ControlModifier) mods |= ui::key::Ctrl;
  if (e.modifiers() & Qt::AltModifier) mods |= ui::key::Alt;
  int k = e.key();
  auto named = [&](int code) { return ui::Key{code, mods}; };
  switch (k) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return named(ui::key::Enter);
    case Qt::Key_Tab: return named(ui::key::Tab);
    // Qt reports Shift+Tab as a key of its own; the model knows it as Tab with Shift.
    case Qt::Key_Backtab: return ui::Key{ui::key::Tab, mods | ui::key::Shift};
    case Qt::Key_Escape: return named(ui::key::Esc);
    case Qt::Key_Backspace: return named(ui::key::Backspace);
    case Qt::Key_Left: return named(ui::key::Left);
    case Qt::Key_Right: return named(ui::key::Right);
    case Qt::Key_Up: return named(ui::key::Up);
    case Qt::Key_Down: return named(ui::key::Down);
    case Qt::Key_Home: return named(ui::key::Home);
    case Qt::Key_End: return named(ui::key::End);
    case Qt::Key_PageUp: return named(ui::key::PgUp);
    case Qt::Key_PageDown: return named(ui::key::PgDn);
    case Qt::Key_Delete: return named(ui::key::Del);
    case Qt::Key_Insert: return named(ui::key::Ins);
    default: break;
  }
  if (k >= Qt::Key_F1 && k <= Qt::Key_F12) {
    // For F5 the difference is 4, which gives the label "F5". The label has no modifiers, so those
    // of the event are set afterwards.
    ui::Key f = ui::keyOfLabel("F" + std::to_string(k - Qt::Key_F1 + 1));
    f.mods = mods;
    return f;
  }
  if ((mods & (ui::key::Ctrl | ui::key::Alt)) && k >= Qt::Key_A && k <= Qt::Key_Z) {
    // With both modifiers held Ctrl decides: Ctrl+Alt+S is looked up as "CTRL+S". The modifiers of
    // the result are those keyOfLabel gives.
    std::string label = std::string(mods & ui::key::Ctrl ? "CTRL+" : "ALT+") + char('A' + (k - Qt::Key_A));
    return ui::keyOfLabel(label);
  }
  QString t = e.text();
  if (!t.isEmpty() && t[0].isPrint()) {
    char32_t cp = t.toUcs4().value(0);
    // The text already reflects the keyboard layout and Shift, so a capital A arrives as 65 with
    // the Shift flag.
    return ui::Key{int(cp), mods & ui::key::Shift};
  }
  // An event without a key of its own, such as Shift pressed alone, ends here.
  // FormView::eventFilter tests for code 0 and doesn't dispatch it.
  return {};
}

// One member's widget and the wiring both ways.
class View {
 public:
  // The view shares ownership of the control but not of the widget, which belongs to its Qt
  // parent. A virtual call from this constructor would not reach the derived class, so the derived
  // constructors that need a first painting call update("") themselves.
  View(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* w) : fv_(fv), c_(std::move(c)), w_(w) {
    sub_ = c_->subscribe([this](ui::Control&, const std::string& p) { changed(p); });
  }
  // The subscription holds `this`, so it has to end with the view.
  virtual ~View() { c_->unsubscribe(sub_); }
  ui::Control& control() const { return *c_; }
  QWidget* widget() const { return w_; }
  // Where member views go (containers).
  virtual QWidget* childParent() { return w_; }
  // Position, size, visibility, enabling and tool tip work alike for the widgets and are handled
  // here. Other names go to the class's own update.
  virtual void changed(const std::string& p) {
    if (p == "Visible" || p == "Enabled" || p == "Left" || p == "Top" || p == "Width" || p == "Height" ||
        p == "ToolTipText" || p.empty())
      applyCommon();
    else
      update(p);
  }
  void applyCommon() {
    // A form's window sizes and shows itself in FormView, so its geometry and visibility are left
    // alone here.
    if (!c_->isForm()) {
      w_->setGeometry(c_->Left, c_->Top, c_->Width, c_->Height);
      w_->setVisible(c_->Visible);
    }
    w_->setEnabled(c_->Enabled);
    w_->setToolTip(q(c_->ToolTipText));
  }
  // Repaints what `p` names; "" repaints everything.
  virtual void update(const std::string& p) {}
  // A mouse press on the widget: false lets Qt handle it too.
  virtual bool press(QMouseEvent* e) {
    // The default is to move the model's focus and let Qt go on with its own handling. Views whose
    // widget would change its state by itself override this and return true.
    clickFocus();
    return false;
  }
  // The focus moved here by a click (a text box selects itself only when
  // SelectOnEntry asks it).
  void clickFocus() {
    if (ui::Form* f = c_->form()) f->clickFocus(c_.get());
  }
  virtual bool release(QMouseEvent*) { return false; }

 protected:
  FormView& fv_;
  std::shared_ptr<ui::Control> c_;
  QWidget* w_;
  int sub_ = 0;
};

namespace {

class LabelView : public View {
 public:
  LabelView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent)
      : View(fv, c, new QLabel(parent)), l_(static_cast<QLabel*>(w_)) {
    update("");
  }
  void update(const std::string&) override {
    auto& m = static_cast<ui::Label&>(*c_);
    l_->setText(q(m.Caption));
    // 1 is right, 2 is centred, and other values are left.
    l_->setAlignment(m.Alignment == 1 ? Qt::AlignRight : m.Alignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft);
    QPalette pal = l_->palette();
    pal.setColor(QPalette::WindowText, toQColor(m.ForeColor));
    l_->setPalette(pal);
  }
  // A label acts on the press and doesn't take the focus.
  bool press(QMouseEvent*) override {
    c_->Click();
    return true;
  }
  QLabel* l_;
};

class TextView : public View {
 public:
  TextView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent)
      : View(fv, c, dynamic_cast<ui::EditBox*>(c.get()) ? static_cast<QWidget*>(new QPlainTextEdit(parent))
                                                          : static_cast<QWidget*>(new QLineEdit(parent))) {
    // Qt's own edit menu could cut or paste in the widget without the model knowing.
    w_->setContextMenuPolicy(Qt::NoContextMenu);
    update("");
  }
  // One class serves both widgets, because an edit box is a text box in the model. The widget's
  // text is a copy: keys change the model, and this method brings the result back.
  void update(const std::string&) override {
    auto& t = static_cast<ui::TextBox&>(*c_);
    if (auto* e = qobject_cast<QLineEdit*>(w_)) {
      QString s = q(t.Text());
      // Set only when it differs, because setText moves the cursor and drops the selection.
      if (e->text() != s) e->setText(s);
      if (t.allSelected()) e->selectAll();
      else e->setCursorPosition(t.editing() ? t.SelStart : 0);
      e->setReadOnly(t.ReadOnly);
      e->setEchoMode(t.PasswordChar ? QLineEdit::Password : QLineEdit::Normal);
    } else if (auto* pe = qobject_cast<QPlainTextEdit*>(w_)) {
      QString s = q(t.Text());
      // Replacing the text would put the cursor and the scroll position back to the start, so an
      // unchanged text is left alone.
      if (pe->toPlainText() != s) pe->setPlainText(s);
      pe->setReadOnly(t.ReadOnly);
    }
  }
};

class CheckView : public View {
 public:
  CheckView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent)
      : View(fv, c, new QCheckBox(parent)), b_(static_cast<QCheckBox*>(w_)) {
    update("");
  }
  void update(const std::string&) override {
    auto& m = static_cast<ui::CheckBox&>(*c_);
    b_->setText(q(m.Caption));
    b_->setChecked(m.checked());
  }
  // The press is kept from Qt, so the box doesn't toggle by itself. On a release inside the widget
  // the model is clicked, and the tick changes through update.
  bool press(QMouseEvent*) override { return true; }
  bool release(QMouseEvent* e) override {
    if (w_->rect().contains(e->position().toPoint())) c_->Click();
    return true;
  }
  QCheckBox* b_;
};

class ButtonView : public View {
 public:
  ButtonView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent)
      : View(fv, c, new QPushButton(parent)), b_(static_cast<QPushButton*>(w_)) {
    update("");
  }
  void update(const std::string&) override {
    auto& m = static_cast<ui::CommandButton&>(*c_);
    b_->setText(q(m.Caption));
    b_->setDefault(m.Default);
    // The icon is reloaded only when the name changes, since update also runs for other
    // properties. The remembered name starts empty, so a button without a picture keeps Qt's null
    // icon.
    if (m.Picture != picture_) {
      picture_ = m.Picture;
      b_->setIcon(pictureIcon(m.Picture));
    }
  }
  bool press(QMouseEvent*) override {
    // Qt doesn't see the press, so the sunken look is set by hand here and taken back in release.
    b_->setDown(true);
    return true;
  }
  bool release(QMouseEvent* e) override {
    b_->setDown(false);
    // Letting the mouse go outside the button cancels the click.
    if (w_->rect().contains(e->position().toPoint())) static_cast<ui::CommandButton&>(*c_).press();
    return true;
  }
  QPushButton* b_;
  std::string picture_;
};

class OptionGroupView : public View {
 public:
  OptionGroupView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent) : View(fv, c, new QFrame(parent)) {
    static_cast<QFrame*>(w_)->setFrameShape(QFrame::StyledPanel);
    update("");
  }
  void update(const std::string& p) override {
    auto& g = static_cast<ui::OptionGroup&>(*c_);
    // The buttons are made again when their number changed or a full repaint is asked for. A
    // change of the value alone keeps them and goes on to the checks below.
    if (int(buttons_.size()) != g.ButtonCount() || p.empty() || p == "ButtonCount") {
      for (auto* b : buttons_) delete b;
      buttons_.clear();
      for (int i = 1; i <= g.ButtonCount(); ++i) {
        auto* rb = new QRadioButton(w_);
        // Exclusive buttons would not let the checked one be cleared, so a group with no choice
        // could not be shown. The checks are set from the model's value instead.
        rb->setAutoExclusive(false);
        rb->installEventFilter(&fv_);
        // The event filter reads this number to know which option was clicked. It starts at 1
        // because a widget without the property reads as 0.
        rb->setProperty("xbOption", i);
        rb->setGeometry(g.button(i)->Left + 5, g.button(i)->Top, g.Width - 10, g.button(i)->Height);
        rb->show();
        buttons_.push_back(rb);
      }
    }
    // A value that isn't numeric counts as 0, and no button is checked. Fractions are cut off: 2.7
    // checks the second button.
    int v = g.Value.isNumeric() ? int(g.Value.toDouble()) : 0;
    for (int i = 1; i <= int(buttons_.size()); ++i) {
      buttons_[size_t(i - 1)]->setText(q(g.button(i)->Caption));
      buttons_[size_t(i - 1)]->setChecked(i == v);
    }
  }
  std::vector<QRadioButton*> buttons_;
};

class SpinnerView : public View {
 public:
  SpinnerView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent)
      : View(fv, c, new QDoubleSpinBox(parent)), s_(static_cast<QDoubleSpinBox*>(w_)) {
    // QDoubleSpinBox starts with the range 0 to 99.99 and clamps what it is given, so the range is
    // opened wide before the first update.
    s_->setRange(-1e12, 1e12);
    s_->setDecimals(2);
    update("");
  }
  void update(const std::string&) override {
    auto& m = static_cast<ui::Spinner&>(*c_);
    s_->setValue(m.Value.isNumeric() ? m.Value.toDouble() : 0);
  }
  bool press(QMouseEvent* e) override {
    clickFocus();
    auto& m = static_cast<ui::Spinner&>(*c_);
    // The arrows are at the right edge: upper half up, lower half down.
    if (e->position().x() > w_->width() - 20) {
      if (e->position().y() < w_->height() / 2.0) m.spinUp();
      else m.spinDown();
    }
    return true;
  }
  QDoubleSpinBox* s_;
};

class ComboView : public View {
 public:
  ComboView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent)
      : View(fv, c, new QComboBox(parent)), b_(static_cast<QComboBox*>(w_)) {
    // `activated` is sent when the user picks a row, not when the code sets the index. The update
    // afterwards shows what the model holds, so a choice it turned down jumps back.
    QObject::connect(b_, &QComboBox::activated, b_, [this](int i) {
      if (!syncing_) static_cast<ui::ListControl&>(*c_).chooseRow(i + 1);
      update("ListIndex");
    });
    update("");
  }
  void update(const std::string&) override {
    auto& m = static_cast<ui::ListControl&>(*c_);
    // Marks the refill, so that a signal sent during it isn't taken for a choice by the user.
    syncing_ = true;
    if (b_->count() != m.ListCount() || true) {
      b_->clear();
      for (int i = 1; i <= m.ListCount(); ++i) b_->addItem(q(m.List(i, 1)));
    }
    // No choice is ListIndex 0 in the model, which becomes -1, Qt's value for an empty selection.
    b_->setCurrentIndex(m.ListIndex() - 1);
    syncing_ = false;
  }
  QComboBox* b_;
  bool syncing_ = false;
};

// The view chooser's list with pictures: indented texts, a choice goes to
// the model.
class ImageComboView : public View {
 public:
  ImageComboView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent)
      : View(fv, c, new QComboBox(parent)), b_(static_cast<QComboBox*>(w_)) {
    b_->setEditable(false);
    QObject::connect(b_, &QComboBox::activated, b_, [this](int i) {
      if (!syncing_) static_cast<ui::ImageComboItems&>(*c_).choose(i + 1);
      // Repaints from the model after the choice, so the box shows what the model selected.
      update("items");
    });
    update("");
  }
  void update(const std::string&) override {
    auto& m = static_cast<ui::ImageComboItems&>(*c_);
    syncing_ = true;
    b_->clear();
    for (auto& it : m.items) {
      QIcon icon;
      // An item without an image, or whose file isn't found, is added with an empty icon and keeps
      // its text.
      if (!it.image.empty())
        if (auto file = xb::os::findFile(it.image, "bmp")) icon = QIcon(q(*file));
      b_->addItem(icon, QString(it.indent, ' ') + q(it.text));
    }
    b_->setCurrentIndex(m.selected - 1);
    syncing_ = false;
  }
  QComboBox* b_;
  bool syncing_ = false;
};

class ListView : public View {
 public:
  ListView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent)
      : View(fv, c, new QListWidget(parent)), l_(static_cast<QListWidget*>(w_)) {
    // In an item view the mouse events arrive at the viewport, so the filter and the mark that
    // eventFilter looks for are set there. FormView::adopt installs the same filter again later;
    // Qt then moves it and doesn't call it twice.
    l_->viewport()->installEventFilter(&fv);
    l_->viewport()->setProperty("xbList", true);
    update("");
  }
  void update(const std::string&) override {
    auto& m = static_cast<ui::ListControl&>(*c_);
    l_->clear();
    for (int i = 1; i <= m.ListCount(); ++i) l_->addItem(q(m.List(i, 1)));
    // Index 0 of the model becomes row -1, which leaves the list without a current row.
    l_->setCurrentRow(m.ListIndex() - 1);
  }
  QListWidget* l_;
};

class CommandGroupView : public View {
 public:
  CommandGroupView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent) : View(fv, c, new QFrame(parent)) {
    update("");
  }
  void update(const std::string& p) override {
    auto& g = static_cast<ui::CommandGroup&>(*c_);
    // As in the option group, a new count or a full repaint makes new buttons, and other changes
    // just renew the captions.
    if (int(buttons_.size()) != g.ButtonCount() || p.empty()) {
      for (auto* b : buttons_) delete b;
      buttons_.clear();
      for (int i = 1; i <= g.ButtonCount(); ++i) {
        auto* b = new QPushButton(w_);
        b->installEventFilter(&fv_);
        // The 1-based number that eventFilter passes to the group's press.
        b->setProperty("xbCommand", i);
        ui::CommandButton* m = g.button(i);
        b->setGeometry(m->Left + 5, m->Top, m->Width, m->Height);
        b->show();
        buttons_.push_back(b);
      }
    }
    for (int i = 1; i <= int(buttons_.size()); ++i) buttons_[size_t(i - 1)]->setText(q(g.button(i)->Caption));
  }
  std::vector<QPushButton*> buttons_;
};

class ImageView : public View {
 public:
  ImageView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent)
      : View(fv, c, new QLabel(parent)), l_(static_cast<QLabel*>(w_)) {
    update("");
  }
  void update(const std::string&) override {
    auto& m = static_cast<ui::Image&>(*c_);
    // An empty or unreadable path gives a null pixmap, and the label then shows nothing.
    QPixmap px(q(m.Picture));
    l_->setScaledContents(m.Stretch == 2);
    l_->setPixmap(px);
  }
  bool press(QMouseEvent*) override {
    c_->Click();
    return true;
  }
  QLabel* l_;
};

class PaintView : public View {
 public:
  PaintView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent)
      : View(fv, c, new PaintWidget(*c, parent)) {}
  // This only asks for a repaint; paintEvent then reads the colours and the shape from the model.
  void update(const std::string&) override { w_->update(); }
  bool press(QMouseEvent*) override {
    c_->Click();
    return true;
  }
};

class ContainerView : public View {
 public:
  ContainerView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent) : View(fv, c, new QFrame(parent)) {}
  void update(const std::string& p) override {
    // Handles members added or removed later. The first filling is done by FormView::syncChildren
    // right after it has registered this view.
    if (p == "controls") fv_.syncChildren(static_cast<ui::Container&>(*c_), w_);
  }
};

class PageFrameView : public View {
 public:
  PageFrameView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent)
      : View(fv, c, new QTabWidget(parent)), t_(static_cast<QTabWidget*>(w_)) {
    t_->tabBar()->installEventFilter(&fv);
    // Lets eventFilter recognise the tab bar. A click there changes the model's active page, and
    // the tab follows in update.
    t_->tabBar()->setProperty("xbTabs", true);
    update("");
  }
  QWidget* pageWidget(const ui::Page* p) {
    auto& pf = static_cast<ui::PageFrame&>(*c_);
    for (int i = 1; i <= pf.PageCount(); ++i)
      if (pf.page(i) == p) return t_->widget(i - 1);
    return nullptr;
  }
  void update(const std::string& p) override {
    auto& pf = static_cast<ui::PageFrame&>(*c_);
    if (t_->count() != pf.PageCount()) {
      while (t_->count() > 0) t_->removeTab(0);
      for (int i = 1; i <= pf.PageCount(); ++i) {
        auto* page = new QWidget();
        t_->addTab(page, q(pf.page(i)->Caption));
        // The pages' members are registered by the frame and not by FormView's own recursion. At
        // the first call this runs inside the constructor, so they enter the form's map before the
        // frame's own view does.
        fv_.syncChildren(*pf.page(i), page);
      }
    }
    for (int i = 1; i <= pf.PageCount(); ++i) t_->setTabText(i - 1, q(pf.page(i)->Caption));
    // Without an active page the current tab stays as it is.
    if (pf.ActivePage() >= 1) t_->setCurrentIndex(pf.ActivePage() - 1);
  }
  QTabWidget* t_;
};

class GridView : public View {
 public:
  GridView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent)
      : View(fv, c, new QTableView(parent)), t_(static_cast<QTableView*>(w_)) {
    model_ = std::make_unique<GridModel>(static_cast<ui::Grid&>(*c_));
    t_->setModel(model_.get());
    t_->setSelectionBehavior(QAbstractItemView::SelectRows);
    t_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt must not open an editor of its own: typing goes to the model, and editors() shows it over
    // the cell.
    t_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t_->verticalHeader()->setDefaultSectionSize(static_cast<ui::Grid&>(*c_).RowHeight);
    t_->viewport()->installEventFilter(&fv);
    // The mark by which eventFilter finds the grid from its viewport.
    t_->viewport()->setProperty("xbGrid", true);
    update("");
  }
  // The item model is destroyed with this view, while the table is deleted later by Qt. Detaching
  // it first keeps the table from using a dead model, and it needs the table to be still alive
  // here.
  ~GridView() override { t_->setModel(nullptr); }
  void update(const std::string& p) override {
    auto& g = static_cast<ui::Grid&>(*c_);
    // Moving the row or the focus changes no data, so the costly reset is skipped and the scroll
    // position is kept.
    if (p == "ActiveRow" || p == "focus") {
      followRow();
      editors();
      return;
    }
    if (p == "cellList") {
      editors();
      return;
    }
    model_->reset();
    for (int i = 1; i <= g.ColumnCount(); ++i) t_->setColumnWidth(i - 1, g.column(i)->Width);
    // ScrollBars is a set of bits: 1 is the horizontal bar, 2 the vertical one, 3 both.
    t_->setVerticalScrollBarPolicy(g.ScrollBars & 2 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    t_->setHorizontalScrollBarPolicy(g.ScrollBars & 1 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    t_->verticalHeader()->setVisible(g.RecordMark);
    followRow();
  }
  void followRow() {
    auto& g = static_cast<ui::Grid&>(*c_);
    int r = g.ActiveRow();
    if (r >= 1) {
      // A grid with a row but no active column uses the first column. With ActiveRow 0, as in an
      // empty grid, the selection isn't touched.
      QModelIndex i = model_->index(r - 1, std::max(0, g.ActiveColumn() - 1));
      t_->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      t_->scrollTo(i);
    }
    editors();
  }
  // The active cell's editors over the table: the text being typed into a
  // cell, the open list of a combo cell. The model keeps both; the keys
  // stay with the grid, a click on a row of the list chooses it.
  void editors() {
    auto& g = static_cast<ui::Grid&>(*c_);
    int r = g.ActiveRow(), c = g.ActiveColumn();
    // Without an active row, or with a cell that has no place in the table, the rectangle is
    // invalid and both overlays below are hidden.
    QRect cell = r >= 1 ? t_->visualRect(model_->index(r - 1, c - 1)) : QRect();
    if (g.cellEditing() && cell.isValid()) {
      if (!edit_) {
        // Created at the first edit and reused after that. As a child of the viewport it shares
        // the coordinates of visualRect. It takes no focus, so the keys go on reaching the grid.
        edit_ = new QLineEdit(t_->viewport());
        edit_->setFocusPolicy(Qt::NoFocus);
        edit_->setFrame(false);
      }
      edit_->setGeometry(cell);
      edit_->setText(q(g.cellEditText()));
      ui::Column* k = g.column(c);
      if (k && k->text().allSelected()) edit_->selectAll();
      edit_->show();
    } else if (edit_) {
      edit_->hide();
    }
    // The list belongs to the control that is current in the column; null means the cell has none
    // to open.
    auto* list = g.column(c) ? dynamic_cast<ui::ListControl*>(&g.column(c)->current()) : nullptr;
    if (g.cellListOpen() && list && cell.isValid()) {
      if (!list_) {
        list_ = new QListWidget(t_->viewport());
        list_->setFocusPolicy(Qt::NoFocus);
        QObject::connect(list_, &QListWidget::itemClicked, list_, [this](QListWidgetItem* it) {
          auto& grid = static_cast<ui::Grid&>(*c_);
          // The row number is read before the model is told, because the calls below can refill
          // this list and delete the item.
          int row = list_->row(it) + 1;
          grid.closeCellList();
          grid.chooseCell(grid.ActiveRow(), grid.ActiveColumn(), row);
        });
      }
      list_->clear();
      for (int i = 1; i <= list->ListCount(); ++i) list_->addItem(q(list->List(i, 1)));
      list_->setCurrentRow(g.cellListRow() - 1);
      // At most eight rows are shown, plus 4 pixels for the frame. Twelve items of 18 pixels give
      // 8 * 18 + 4 = 148. An empty list has no height hint, and 18 stands in for it.
      int h = std::min(list->ListCount(), 8) * (list_->sizeHintForRow(0) > 0 ? list_->sizeHintForRow(0) : 18) + 4;
      // Just under the cell, and at least 120 pixels wide even when the column is narrower.
      list_->setGeometry(cell.left(), cell.bottom() + 1, std::max(cell.width(), 120), h);
      list_->show();
      list_->raise();
    } else if (list_) {
      list_->hide();
    }
  }
  QTableView* t_;
  std::unique_ptr<GridModel> model_;
  QLineEdit* edit_ = nullptr;
  QListWidget* list_ = nullptr;
};

// A QTreeWidget whose items carry the 1-based number of what they show in
// their data: a press, a double click and a click on a check box go to the
// model through the handlers, which decide; the widget then shows what the
// model holds (a refused untick comes back ticked).
class TreeWidgetView : public View, public QObject {
 public:
  TreeWidgetView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent)
      : View(fv, c, new QTreeWidget(parent)), t_(static_cast<QTreeWidget*>(w_)) {
    t_->setUniformRowHeights(true);
    t_->setSelectionMode(QAbstractItemView::SingleSelection);
    t_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Qt calls the filter installed last first. FormView::adopt installs its own later, so the
    // form sees the event before this one does; it finds no view for the viewport, returns false,
    // and the click comes here.
    t_->viewport()->installEventFilter(this);
  }
  virtual bool checkable() const = 0;
  virtual void pressed(int number, int button) = 0;
  virtual void checked(int number, bool ticked) = 0;
  virtual void doubleClicked(int number) {}
  // 0 stands for no item, since the numbers start at 1.
  static int numberOf(QTreeWidgetItem* it) { return it ? it->data(0, Qt::UserRole).toInt() : 0; }
  // Whether a point of the viewport lies on the check box of an item.
  bool onCheckBox(QTreeWidgetItem* it, const QPoint& p) const {
    if (!it || !checkable()) return false;
    QRect r = t_->visualItemRect(it);
    QStyle* st = t_->style();
    // The strip that counts as the check box: the indicator, the margins on both sides and 6
    // pixels of tolerance. With an indicator of 13 and a margin of 2 it is 13 + 4 + 6 = 23 pixels
    // from the item's left edge.
    int w = st->pixelMetric(QStyle::PM_IndicatorWidth) + 2 * st->pixelMetric(QStyle::PM_FocusFrameHMargin) + 6;
    return p.x() >= r.left() && p.x() < r.left() + w;
  }
  bool eventFilter(QObject*, QEvent* e) override {
    auto type = e->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
      return false;
    auto* me = static_cast<QMouseEvent*>(e);
    QPoint p = me->position().toPoint();
    QTreeWidgetItem* it = t_->itemAt(p);
    if (it && p.x() < t_->visualItemRect(it).left()) return false;  // the branch sign: Qt opens and closes
    int number = numberOf(it);
    // The model's numbers: 2 for the right button, 1 for the others.
    int button = me->button() == Qt::RightButton ? 2 : 1;
    if (ui::Form* f = c_->form(); f && f->opened()) f->activateForm();
    if (onCheckBox(it, p) && button == 1) {
      // The tick changes on the release, as a check box does.
      if (type == QEvent::MouseButtonRelease) checked(number, it->checkState(0) != Qt::Checked);
      return true;
    }
    // A press beside the items is passed on too, with number 0. A double click needs an item.
    if (type == QEvent::MouseButtonPress) pressed(number, button);
    else if (type == QEvent::MouseButtonDblClick && number) doubleClicked(number);
    // Taken from Qt even when nothing was done, so the widget doesn't select or tick by itself.
    return true;
  }
  QTreeWidgetItem* item(int number) const {
    for (QTreeWidgetItemIterator i(t_); *i; ++i)
      if (numberOf(*i) == number) return *i;
    return nullptr;
  }
  void select(int number) {
    // Number 0, or one that no item carries, clears the selection.
    if (QTreeWidgetItem* sel = number > 0 ? item(number) : nullptr) {
      t_->setCurrentItem(sel);
      t_->scrollToItem(sel);
    } else {
      t_->clearSelection();
    }
  }
  QTreeWidget* t_;
};

// The item list of the list controls (a ListView): columns and rows.
class ItemListView : public TreeWidgetView {
 public:
  ItemListView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent) : TreeWidgetView(fv, c, parent) {
    t_->setRootIsDecorated(false);
    QObject::connect(t_->header(), &QHeaderView::sectionClicked, [this](int) { list().headerClick(); });
    update("");
  }
  ui::ItemList& list() const { return static_cast<ui::ItemList&>(*c_); }
  bool checkable() const override { return list().Checkboxes; }
  void pressed(int number, int button) override { list().press(number, button); }
  void checked(int number, bool ticked) override { list().check(number, ticked); }
  void doubleClicked(int number) override { list().dblClick(number); }
  void update(const std::string& p) override {
    // A repaint builds the items anew, so it is done only for the changes that affect them.
    if (p != "" && p != "items" && p != "View" && p != "Checkboxes" && p != "FontName") return;
    ui::ItemList& m = list();
    QFont font = t_->font();
    font.setFamily(q(m.FontName));
    t_->setFont(font);
    t_->setHeaderHidden(m.View != 3);
    t_->setSelectionBehavior(m.FullRowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    t_->setFrameShape(m.Border ? QFrame::StyledPanel : QFrame::NoFrame);
    // A list without columns still needs one for the items' texts.
    int columns = std::max<int>(1, int(m.columns.size()));
    t_->setColumnCount(columns);
    QStringList captions;
    for (auto& k : m.columns) captions << q(k.caption);
    t_->setHeaderLabels(captions);
    for (size_t i = 0; i < m.columns.size(); ++i) {
      // A width of 0 or less leaves the column at Qt's width.
      if (m.columns[i].width > 0) t_->setColumnWidth(int(i), m.columns[i].width);
      if (QTreeWidgetItem* h = t_->headerItem())
        h->setTextAlignment(int(i), m.columns[i].rightAligned ? Qt::AlignRight | Qt::AlignVCenter
                                                              : Qt::AlignLeft | Qt::AlignVCenter);
    }
    t_->clear();
    // The item's picture from the list's images: the large one in the icon
    // view, the small one in the others.
    std::map<std::string, QIcon> icons;
    const auto& files = m.View == 0 ? m.largeFiles : m.smallFiles;
    // Each file is loaded once in a repaint, however many rows use it. An empty or unknown key
    // gives a null icon, and the item then gets none.
    auto iconOf = [&](const std::string& key) {
      auto f = files.find(key);
      if (key.empty() || f == files.end()) return QIcon();
      auto [i, fresh] = icons.try_emplace(key);
      if (fresh) i->second = QIcon(QPixmap(q(f->second)));
      return i->second;
    };
    int number = 0;
    for (auto& row : m.items) {
      auto* it = new QTreeWidgetItem(t_);
      it->setData(0, Qt::UserRole, ++number);
      it->setText(0, q(row.text));
      if (QIcon icon = iconOf(m.View == 0 ? row.icon : row.smallIcon); !icon.isNull()) it->setIcon(0, icon);
      it->setToolTip(0, q(row.text));
      // Details fill the columns after the first, and those beyond the last column are dropped:
      // with three columns the details 0 and 1 are shown.
      for (size_t d = 0; d < row.details.size() && int(d) + 1 < columns; ++d) {
        it->setText(int(d) + 1, q(row.details[d]));
        if (d + 1 < m.columns.size() && m.columns[d + 1].rightAligned)
          it->setTextAlignment(int(d) + 1, Qt::AlignRight | Qt::AlignVCenter);
      }
      // Setting a state is what makes Qt draw the box, so it is left unset when the list has no
      // check boxes.
      if (m.Checkboxes) it->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
      if (row.bold) {
        QFont b = t_->font();
        b.setBold(true);
        for (int k = 0; k < columns; ++k) it->setFont(k, b);
      }
      // A negative colour means the default text colour.
      if (row.color >= 0)
        for (int k = 0; k < columns; ++k) it->setForeground(k, QBrush(toQColor(row.color)));
    }
    select(m.selected);
  }
};

// The data-bound tree: nodes under their parents, root lines, ticks, blue
// nodes, expanded nodes.
class TreeItemsView : public TreeWidgetView {
 public:
  TreeItemsView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent) : TreeWidgetView(fv, c, parent) {
    t_->setHeaderHidden(true);
    update("");
  }
  ui::TreeItems& tree() const { return static_cast<ui::TreeItems&>(*c_); }
  bool checkable() const override { return tree().Checkboxes; }
  void pressed(int number, int button) override {
    // The tree hears about the press first, even beside the nodes; the click follows only when a
    // node was hit.
    tree().press(button);
    if (number) tree().click(number, button);
  }
  void checked(int number, bool ticked) override { tree().check(number, ticked); }
  void update(const std::string& p) override {
    if (p != "" && p != "nodes" && p != "Checkboxes" && p != "FontName") return;
    ui::TreeItems& m = tree();
    QFont font = t_->font();
    font.setFamily(q(m.FontName));
    t_->setFont(font);
    t_->setRootIsDecorated(m.rootLines);
    t_->clear();
    std::vector<QTreeWidgetItem*> made;
    for (size_t i = 0; i < m.nodes.size(); ++i) {
      const ui::TreeNode& n = m.nodes[i];
      // Parents are looked up among the items made so far, so a parent has to come before its
      // children in the list. A node whose parent index is negative or not yet made becomes a
      // top-level item.
      QTreeWidgetItem* parent = n.parentIndex >= 0 && size_t(n.parentIndex) < made.size() ? made[size_t(n.parentIndex)] : nullptr;
      auto* it = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(t_);
      it->setData(0, Qt::UserRole, int(i) + 1);
      it->setText(0, q(n.text));
      if (m.Checkboxes) it->setCheckState(0, n.checked ? Qt::Checked : Qt::Unchecked);
      if (n.blue) it->setForeground(0, QBrush(QColor(0, 0, 255)));
      made.push_back(it);
    }
    // Expanded in a second pass, when the nodes have got their children.
    for (size_t i = 0; i < m.nodes.size(); ++i) made[i]->setExpanded(m.nodes[i].expanded);
    select(m.selected);
  }
};

// The chart: bars per series over the categories (lines or a pie for
// those chart types), with the title and the legend as the model says.
class ChartItemsView : public View {
 public:
  ChartItemsView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent)
      : View(fv, c, new QChartView(parent)), v_(static_cast<QChartView*>(w_)) {
    v_->setRenderHint(QPainter::Antialiasing);
    update("");
  }
  void update(const std::string&) override {
    auto& m = static_cast<ui::ChartItems&>(*c_);
    auto* chart = new QChart();
    chart->setAnimationOptions(QChart::NoAnimation);
    // Two of the type numbers give a pie and two give lines; the rest are drawn as bars.
    bool pie = m.charttype == 5 || m.charttype == -4102, line = m.charttype == 4 || m.charttype == 65;
    if (pie && !m.values.empty()) {
      auto* s = new QPieSeries();
      // A pie shows the first row of values only, and stops at the shorter of the categories and
      // the values.
      for (size_t k = 0; k < m.categories.size() && k < m.values[0].size(); ++k)
        s->append(q(m.categories[k]), m.values[0][k]);
      chart->addSeries(s);
    } else if (!m.values.empty()) {
      auto* x = new QBarCategoryAxis();
      for (auto& cat : m.categories) x->append(q(cat));
      auto* y = new QValueAxis();
      // Both limits start at 0, so the axis includes zero even when the values are all on one
      // side.
      double lo = 0, hi = 0;
      for (auto& row : m.values)
        for (double d : row) lo = std::min(lo, d), hi = std::max(hi, d);
      // A tenth is left free above the highest value: 0 to 50 gives an axis to 55. When every
      // value is 0 the range would be empty, so it becomes 0 to 1.
      y->setRange(lo, hi > lo ? hi * 1.1 : lo + 1);
      chart->addAxis(x, Qt::AlignBottom);
      chart->addAxis(y, Qt::AlignLeft);
      if (line) {
        for (size_t i = 0; i < m.values.size(); ++i) {
          auto* s = new QLineSeries();
          s->setName(q(i < m.series.size() ? m.series[i] : std::string()));
          for (size_t k = 0; k < m.values[i].size(); ++k) s->append(double(k), m.values[i][k]);
          chart->addSeries(s);
          s->attachAxis(y);
        }
      } else {
        auto* s = new QBarSeries();
        for (size_t i = 0; i < m.values.size(); ++i) {
          // A series without a name of its own gets an empty one.
          auto* set = new QBarSet(q(i < m.series.size() ? m.series[i] : std::string()));
          for (double d : m.values[i]) *set << d;
          s->append(set);
        }
        // A series must be in the chart before axes can be attached to it, and the axes were added
        // above for the same reason.
        chart->addSeries(s);
        s->attachAxis(x);
        s->attachAxis(y);
      }
    }
    chart->setTitle(m.showTitle ? q(m.title) : QString());
    chart->legend()->setVisible(m.showLegend);
    QChart* old = v_->chart();
    v_->setChart(chart);
    // setChart takes over the new chart and hands the old one back to the caller, who has to
    // delete it.
    if (old && old != chart) delete old;
  }
  QChartView* v_;
};

// The order of the tests matters, since a dynamic_cast also accepts derived classes. ListBox is
// asked before ListControl, which would send it to the combo view, and the plain Container comes
// last so that it doesn't take a more special control. A null result means the member has no view.
std::unique_ptr<View> makeView(FormView& fv, std::shared_ptr<ui::Control> c, QWidget* parent) {
  ui::Control* m = c.get();
  if (dynamic_cast<ui::Grid*>(m)) return std::make_unique<GridView>(fv, c, parent);
  if (dynamic_cast<ui::PageFrame*>(m)) return std::make_unique<PageFrameView>(fv, c, parent);
  if (dynamic_cast<ui::TextBox*>(m)) return std::make_unique<TextView>(fv, c, parent);
  if (dynamic_cast<ui::CheckBox*>(m)) return std::make_unique<CheckView>(fv, c, parent);
  if (dynamic_cast<ui::OptionGroup*>(m)) return std::make_unique<OptionGroupView>(fv, c, parent);
  if (dynamic_cast<ui::Spinner*>(m)) return std::make_unique<SpinnerView>(fv, c, parent);
  if (dynamic_cast<ui::ListBox*>(m)) return std::make_unique<ListView>(fv, c, parent);
  if (dynamic_cast<ui::ListControl*>(m)) return std::make_unique<ComboView>(fv, c, parent);
  if (dynamic_cast<ui::CommandGroup*>(m)) return std::make_unique<CommandGroupView>(fv, c, parent);
  if (dynamic_cast<ui::CommandButton*>(m)) return std::make_unique<ButtonView>(fv, c, parent);
  if (dynamic_cast<ui::Label*>(m)) return std::make_unique<LabelView>(fv, c, parent);
  if (dynamic_cast<ui::Image*>(m)) return std::make_unique<ImageView>(fv, c, parent);
  if (dynamic_cast<ui::Shape*>(m) || dynamic_cast<ui::Line*>(m)) return std::make_unique<PaintView>(fv, c, parent);
  if (dynamic_cast<ui::ItemList*>(m)) return std::make_unique<ItemListView>(fv, c, parent);
  if (dynamic_cast<ui::TreeItems*>(m)) return std::make_unique<TreeItemsView>(fv, c, parent);
  if (dynamic_cast<ui::ImageComboItems*>(m)) return std::make_unique<ImageComboView>(fv, c, parent);
  if (dynamic_cast<ui::ChartItems*>(m)) return std::make_unique<ChartItemsView>(fv, c, parent);
  if (dynamic_cast<ui::Timer*>(m)) return nullptr;  // nothing to see: it ticks in the runtime's loop
  if (dynamic_cast<ui::Container*>(m)) return std::make_unique<ContainerView>(fv, c, parent);
  return nullptr;
}

}  // namespace

namespace {
// The live view of each model form.
std::map<const ui::Form*, FormView*>& liveViews() {
  // Holds plain pointers and owns neither side. An entry is made in the constructor of FormView
  // and erased in its destructor.
  static std::map<const ui::Form*, FormView*> m;
  return m;
}
}  // namespace

FormView* FormView::of(const ui::Form* form) {
  auto it = liveViews().find(form);
  return it == liveViews().end() ? nullptr : it->second;
}

FormView::FormView(std::shared_ptr<ui::Form> form, QWidget* parent) : QWidget(parent), form_(std::move(form)) {
  // Registered before the members are built, so that FormView::of already finds this view
  // meanwhile.
  liveViews()[form_.get()] = this;
  // Closing doesn't delete the window. The "released" notification below does, so the window's
  // life follows the form's.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(q(form_->Caption));
  resize(form_->Width, form_->Height);
  setMinimumSize(50, 30);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, toQColor(form_->BackColor));
  setPalette(pal);
  setAutoFillBackground(true);
  if (form_->WindowType == 1) setWindowModality(Qt::ApplicationModal);
  // The window filters its own events too, so keys and right clicks that land on the form itself
  // take the same path as those on its members.
  installEventFilter(this);
  syncChildren(*form_, this);
  sub_ = form_->subscribe([this](ui::Control&, const std::string& p) {
    if (p == "Caption") setWindowTitle(q(form_->Caption));
    else if (p == "Width" || p == "Height") resize(form_->Width, form_->Height);
    else if (p == "controls") syncChildren(*form_, this);
    else if (p == "ActiveControl") focusFromModel();
    else if (p == "released" && !closing_) {
      // The flag makes this happen once and tells closeEvent to let the window go. deleteLater is
      // used because the release may come from a handler of one of this window's own widgets.
      closing_ = true;
      hide();
      deleteLater();
    } else if (p == "Visible") setVisible(form_->Visible);
  });
  // Put off until the event loop runs, when the caller has had time to show the window. Qt drops
  // the call if the view is destroyed before that.
  QTimer::singleShot(0, this, [this] { focusFromModel(); });
}

FormView::~FormView() {
  // The entry is erased only if it still points to this view.
  if (of(form_.get()) == this) liveViews().erase(form_.get());
  form_->unsubscribe(sub_);
  // Cleared here, before the QWidget base deletes the child widgets, because views reach their
  // widgets in their destructors: GridView detaches its model.
  views_.clear();
}

void FormView::adopt(QWidget* w) {
  w->installEventFilter(this);
  // A widget's inner parts receive events themselves, for example the line edit in a spin box or
  // the viewport of a list, so they need the filter as well. Parts created later must install it
  // on their own.
  for (auto* child : w->findChildren<QWidget*>()) child->installEventFilter(this);
}

void FormView::syncChildren(ui::Container& container, QWidget* into) {
  // Drop the views of members that left the form, with the views of their
  // own members: a model no longer under the form was removed. The views
  // go first (they still reach their widgets), then the widgets of the
  // removed members themselves, later: the removal may come from a click
  // on one of them.
  std::vector<QWidget*> gone;
  for (auto it = views_.begin(); it != views_.end();) {
    const ui::Control* c = it->first;
    const ui::Control* up = c;
    while (up && up != form_.get()) up = up->parent();
    if (up) {
      ++it;
      continue;
    }
    // Only the member that was removed has no parent. The widgets of its own members are children
    // of its widget and go with it, so deleting them here too would be done twice.
    if (c->parent() == nullptr) gone.push_back(it->second->widget());
    it = views_.erase(it);
  }
  for (QWidget* w : gone) {
    w->hide();
    w->deleteLater();
  }
  for (auto& m : container.controls()) {
    // Members that have a view keep it, so the method can be called after each change and adds
    // just the new ones.
    if (views_.count(m.get())) continue;
    auto v = makeView(*this, m, into);
    if (!v) continue;
    QWidget* w = v->widget();
    v->applyCommon();
    adopt(w);
    w->show();
    if (!m->Visible) w->hide();
    View* raw = v.get();
    // Entered into the map before the recursion below. The raw pointer was taken because `v` is
    // empty after the move.
    views_[m.get()] = std::move(v);
    // Members of containers (not pages and grids: their views show them).
    if (dynamic_cast<ContainerView*>(raw)) syncChildren(static_cast<ui::Container&>(*m), w);
  }
}

QWidget* FormView::widgetOf(const ui::Control* c) const {
  // A null control isn't in the map and gives null, so focusFromModel may pass the active control
  // unchecked.
  auto it = views_.find(c);
  return it == views_.end() ? nullptr : it->second->widget();
}

QWidget* FormView::widgetOf(const std::string& memberPath) const {
  ui::Control* c = form_.get();
  size_t start = 0;
  // Takes one name at a time: "pgf.Page2.txtp2" goes from the form to pgf, to its page and to the
  // box. The result is null when a name is unknown or a step before the last isn't a container.
  while (c && start <= memberPath.size()) {
    size_t dot = memberPath.find('.', start);
    std::string name = memberPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    auto* k = dynamic_cast<ui::Container*>(c);
    c = k ? k->member(name) : nullptr;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return c ? widgetOf(c) : nullptr;
}

void FormView::focusFromModel() {
  if (QWidget* w = widgetOf(form_->ActiveControl())) w->setFocus(Qt::OtherFocusReason);
}

void FormView::closeEvent(QCloseEvent* e) {
  // The form is already gone, so there is nobody left to ask.
  if (closing_ || form_->released()) {
    e->accept();
    return;
  }
  // The model decides: when the release is refused the window stays open. When it succeeds, the
  // "released" notification hides and deletes the window.
  if (!form_->Release()) e->ignore();
  else e->accept();
}

void FormView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (closing_ || form_->released() || !form_->opened()) return;
  const QSize now = e->size();
  // Breaks the circle. When the model's Width changes from 300 to 400, the subscription resizes
  // the window, the event comes back with 400, and nothing more is done.
  if (now.width() == form_->Width && now.height() == form_->Height) return;
  // Both sizes are stored before the form's Resize runs, so its handler sees the new ones.
  form_->Width = now.width(), form_->Height = now.height();
  form_->Resize();
  // The handler may have released the form, hence the second look.
  if (!form_->released()) form_->refreshBound();
}

void FormView::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && form_->opened()) form_->activateForm();
  QWidget::changeEvent(e);
}

// Returning true keeps the event from the widget. Most input ends here, because a widget that
// handled it as well would change apart from the model.
bool FormView::eventFilter(QObject* watched, QEvent* event) {
  if (form_->released()) return false;
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* ke = static_cast<QKeyEvent*>(event);
      ui::Key k = keyOfEvent(*ke);
      // Keys the model has no code for are swallowed, so Qt doesn't act on them either.
      if (k.code == 0) return true;
      // dispatchKey isn't told which form the key is for, so this form is made the active one
      // first.
      if (form_->opened()) form_->activateForm();
      ui::dispatchKey(k);
      return true;  // the model handled it; views follow its changes
    }
    case QEvent::ShortcutOverride:
      // Accepting the override makes Qt send the key as an ordinary KeyPress, which arrives in the
      // case above.
      event->accept();  // keys reach the program, not Qt's shortcuts
      return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      auto* me = static_cast<QMouseEvent*>(event);
      auto* w = qobject_cast<QWidget*>(watched);
      // Other buttons are left to Qt. A right click reaches the model through the ContextMenu
      // case, or through the tree's own filter.
      if (!w || me->button() != Qt::LeftButton) return false;
      // Qt replaces the second press of a quick pair with a double-click event. Counting it as a
      // press keeps two fast clicks on a button from being taken for one.
      bool press = event->type() != QEvent::MouseButtonRelease;
      if (form_->opened()) form_->activateForm();
      // Sub-widgets that stand for a part of a model.
      if (w->property("xbGrid").toBool()) {
        for (auto& [c, v] : views_)
          if (auto* gv = dynamic_cast<GridView*>(v.get()); gv && gv->t_->viewport() == w) {
            auto& g = static_cast<ui::Grid&>(gv->control());
            QModelIndex i = gv->t_->indexAt(me->position().toPoint());
            if (event->type() == QEvent::MouseButtonDblClick) {
              if (i.isValid()) g.dblClickCell(i.row() + 1, i.column() + 1);
              else g.DblClick();
            } else if (press) {
              // A click on a check-box cell ticks it.
              if (i.isValid()) g.clickCell(i.row() + 1, i.column() + 1);
              else gv->clickFocus();
            }
            // The release is consumed as well, so the table doesn't finish a click it hasn't seen
            // begin.
            return true;
          }
      }
      if (w->property("xbList").toBool()) {
        for (auto& [c, v] : views_)
          if (auto* lv = dynamic_cast<ListView*>(v.get()); lv && lv->l_->viewport() == w) {
            if (press) {
              QListWidgetItem* it = lv->l_->itemAt(me->position().toPoint());
              if (it) static_cast<ui::ListControl&>(lv->control()).chooseRow(lv->l_->row(it) + 1);
            }
            return true;
          }
      }
      // Options and command buttons act on the release. The button has no view of its own, so the
      // group is found by the button's parent widget.
      if (int n = w->property("xbOption").toInt(); n > 0) {
        if (!press)
          for (auto& [c, v] : views_)
            if (v->widget() == w->parentWidget()) static_cast<ui::OptionGroup&>(v->control()).choose(n);
        return true;
      }
      if (int n = w->property("xbCommand").toInt(); n > 0) {
        if (!press)
          for (auto& [c, v] : views_)
            if (v->widget() == w->parentWidget()) static_cast<ui::CommandGroup&>(v->control()).press(n);
        return true;
      }
      if (w->property("xbTabs").toBool()) {
        if (press)
          for (auto& [c, v] : views_)
            if (auto* pv = dynamic_cast<PageFrameView*>(v.get()); pv && pv->t_->tabBar() == w) {
              int i = pv->t_->tabBar()->tabAt(me->position().toPoint());
              // Outside the tabs tabAt gives -1, and the page stays.
              if (i >= 0) static_cast<ui::PageFrame&>(pv->control()).setActivePage(i + 1);
            }
        return true;
      }
      for (auto& [c, v] : views_) {
        if (v->widget() != w) continue;
        // The view decides whether Qt goes on with the event; its answer is returned after the
        // refresh.
        const bool took = press ? v->press(me) : v->release(me);
        // What the click's handler assigned shows, as after a key (a label
        // or a shape has no event of the form's own around its click).
        if (!form_->released()) form_->refreshBound();
        return took;
      }
      // Inner parts without a mark or a view of their own, such as a tree's viewport, are passed
      // on to the next filter or to the widget.
      return false;
    }
    case QEvent::ContextMenu: {
      auto* w = qobject_cast<QWidget*>(watched);
      // The grid's events come from its viewport, which is not the widget in the map, so it needs
      // a search of its own.
      if (w && w->property("xbGrid").toBool())
        for (auto& [c, v] : views_)
          if (auto* gv = dynamic_cast<GridView*>(v.get()); gv && gv->t_->viewport() == w) {
            gv->control().RightClick();
            return true;
          }
      for (auto& [c, v] : views_)
        if (v->widget() == w) {
          v->control().RightClick();
          return true;
        }
      // A right click on the form's bare surface.
      if (w == this) {
        form_->RightClick();
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

FormView* openForm(std::shared_ptr<ui::Form> form) {
  // A form that refuses to show gets no window, and the caller receives null.
  if (!form->opened() && !form->Show()) return nullptr;
  // Showing the form may already have made its view, and a form opened before has one, so a second
  // is not created.
  FormView* v = FormView::of(form.get());
  if (!v) v = new FormView(std::move(form));
  v->show();
  return v;
}

xb::Value showModal(std::shared_ptr<ui::Form> form) {
  // The model's modal showing runs the host's loop (runModal) when the
  // application set it, else the runtime's.
  return form->ShowModal();
}

void runModal(ui::Form& form, const std::function<void()>& pump, int pumpMs) {
  // A share of the form held until the end of this function, since its other owners may let it go
  // while the loop runs.
  auto keep = std::static_pointer_cast<ui::Form>(form.shared_from_this());
  FormView* v = FormView::of(&form);
  if (!v) v = new FormView(keep);
  // Set before the window is shown, as a change of modality doesn't take effect on a visible
  // window.
  v->setWindowModality(Qt::ApplicationModal);
  v->show();
  QEventLoop loop;
  // The lambda refers to the local loop, so the subscription has to be ended before this function
  // returns.
  int sub = form.subscribe([&](ui::Control&, const std::string& p) {
    if (p == "released") loop.quit();
  });
  // Qt does not fire a timer again while its own handler runs, and the form
  // may have been shown from inside the application's pump: this loop pumps
  // the runtime's events and timers itself.
  QTimer tick;
  // Without a pump no timer is started, and the loop runs on Qt's events alone.
  if (pump) {
    tick.setInterval(pumpMs);
    QObject::connect(&tick, &QTimer::timeout, [&] { pump(); });
    tick.start();
  }
  // The form may have been released while it was being shown. A quit before exec has no effect, so
  // the loop would then wait for a notification that has already passed.
  if (!form.released()) loop.exec();
  form.unsubscribe(sub);
}

}  // namespace ui::qt

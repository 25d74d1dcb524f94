/*
 * Puts live editors into the active row of a table view, for grid columns whose cell is one of the
 * special controls. GridCells rebuilds them when the current row or the model changes, the
 * delegate builds each one for a fixed row and column, and a Binder inside it repaints it from the
 * grid and control models. Choices in a list go to the model and typed keys to the form view's
 * event filter, so the models stay the source of what is shown. Qt counts rows and columns from 0,
 * the models from 1.
 */
#include "stockui/qt/gridcells_view.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "stockui/gridcells.h"
#include "ui/model/form.h"
#include "ui/qt/views.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"

namespace trav::qt {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

std::shared_ptr<ui::Control> held(ui::Control& c) { return std::static_pointer_cast<ui::Control>(c.shared_from_this()); }

// Ties an editor to the models it shows: repaints it when they change and
// makes its cell the grid's active cell when it is pressed.
class Binder : public QObject {
 public:
  // Everything that paint uses must exist by now, as the constructor paints once; child widgets
  // added later would miss the event filter.
  Binder(QWidget* editor, ui::Grid& grid, int row, int col, std::function<void()> paint)
      : QObject(editor), grid_(held(grid)), row_(row), col_(col), paint_(std::move(paint)) {
    watch(grid);
    editor->installEventFilter(this);
    for (auto* child : editor->findChildren<QWidget*>()) child->installEventFilter(this);
    paint_();
  }
  ~Binder() override {
    // The models can outlive the editor, and their callbacks hold `this`, so each subscription
    // must end here.
    for (auto& [c, id] : subs_) c->unsubscribe(id);
  }
  void watch(ui::Control& c) {
    auto h = held(c);
    subs_.push_back({h, h->subscribe([this](ui::Control&, const std::string&) { paint_(); })});
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress) {
      auto& g = static_cast<ui::Grid&>(*grid_);
      if (ui::Form* f = g.form(); f && f->opened()) f->activateForm();
      // A cell that is already active is not activated again. The press is then passed on (false
      // below), so the widget still acts on it.
      if (g.ActiveRow() != row_ || g.ActiveColumn() != col_) g.ActivateCell(row_, col_);
    }
    return false;
  }

 private:
  std::shared_ptr<ui::Control> grid_;
  int row_, col_;
  std::function<void()> paint_;
  std::vector<std::pair<std::shared_ptr<ui::Control>, int>> subs_;
};

// Keys typed in an editor go to the program as every key of the form does.
void keysToProgram(QWidget* w, ui::Grid& grid) {
  if (auto* fv = ui::qt::FormView::of(grid.form())) {
    w->installEventFilter(fv);
    for (auto* child : w->findChildren<QWidget*>()) child->installEventFilter(fv);
  }
}

// A combo box showing a list model; a choice goes to the model.
QComboBox* listBox(QWidget* parent, ui::ListControl& list, const std::function<void(int)>& choose) {
  auto* box = new QComboBox(parent);
  box->setObjectName(q(list.Name));
  auto model = held(list);
  // The signal comes only from a user's choice, not from setCurrentIndex, so a repaint does not
  // come back here as a choice.
  QObject::connect(box, &QComboBox::activated, box, [model, choose](int i) {
    ui::FormSession in(model->form());
    choose(i + 1);
  });
  return box;
}

// The picture of a list item (a colour's `obr`), found as the program finds pictures.
QIcon picture(const std::vector<std::string>* pictures, int row) {
  if (!pictures || row < 1 || row > int(pictures->size()) || (*pictures)[size_t(row - 1)].empty()) return {};
  if (auto file = xb::os::findFile((*pictures)[size_t(row - 1)], "bmp")) return QIcon(q(*file));
  return {};
}

void fillList(QComboBox* box, ui::ListControl& list, const std::string& shown,
              const std::vector<std::string>* pictures = nullptr) {
  // Refilling the box must not send index signals. ListIndex 0 becomes -1, no selection. A `shown`
  // text that matches an item overrides the index: with ListIndex 3 and the second item matching,
  // index 1 is selected. The last match wins.
  QSignalBlocker quiet(box);
  box->clear();
  int at = list.ListIndex() - 1;
  for (int i = 1; i <= list.ListCount(); ++i) {
    box->addItem(picture(pictures, i), q(list.List(i, 1)));
    if (!shown.empty() && xb::alltrim(list.List(i, 1)) == shown) at = i - 1;
  }
  box->setCurrentIndex(at);
  box->setEnabled(list.Enabled);
}

std::function<void(int)> chooser(ui::ListControl& list) {
  auto model = held(list);
  return [model](int row) {
    auto& l = static_cast<ui::ListControl&>(*model);
    if (auto* mj = dynamic_cast<cbomj*>(&l)) {
      mj->vyber(row);
      return;
    }
    l.chooseRow(row);
    // A list inside a grid column that cannot take the focus still takes the choice.
    if (l.ListIndex() != row) l.setListIndex(row);
  };
}

}  // namespace

// Gives the first control of a known class in the column, or null, which leaves the column to Qt's
// ordinary editing.
ui::Control* cellOf(ui::Column& column) {
  for (const auto& m : column.controls()) {
    ui::Control* c = m.get();
    if (dynamic_cast<txtcena*>(c) || dynamic_cast<txtmnbal*>(c) || dynamic_cast<txtkluc*>(c) ||
        dynamic_cast<cntsize*>(c) || dynamic_cast<cbomj*>(c) || dynamic_cast<cbovelk*>(c) ||
        dynamic_cast<cbofarba*>(c) || dynamic_cast<cntkluc*>(c))
      return c;
  }
  return nullptr;
}

CellDelegate::CellDelegate(ui::Grid& grid, QObject* parent) : QStyledItemDelegate(parent), grid_(grid) {}

// Row and column are fixed in the callbacks, so an editor serves one cell and sync makes new ones
// when the active row changes. The two containers are tried before the lists; the text box is what
// remains for the other classes that cellOf accepts.
QWidget* CellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  const int row = index.row() + 1, col = index.column() + 1;
  ui::Column* column = grid_.column(col);
  ui::Control* cell = column ? cellOf(*column) : nullptr;
  if (!cell) return QStyledItemDelegate::createEditor(parent, option, index);
  ui::Grid& g = grid_;
  auto cellText = [&g, row, col] { return xb::alltrim(g.cellText(row, col)); };
  QWidget* editor = nullptr;
  if (auto* size = dynamic_cast<cntsize*>(cell)) {
    auto* w = new QWidget(parent);
    auto* lay = new QHBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto* text = new QLineEdit(w);
    text->setReadOnly(true);
    text->setObjectName("Text1");
    QFont font = text->font();
    font.setPointSize(size->fontsize);
    text->setFont(font);
    auto* button = new QToolButton(w);
    button->setObjectName("Cmdiris");
    button->setText(q(size->Cmdiris.Caption));
    button->setFocusPolicy(Qt::NoFocus);  // no tab stop
    lay->addWidget(text, 1);
    lay->addWidget(button);
    auto model = held(*size);
    QObject::connect(button, &QToolButton::clicked, button, [model] {
      ui::FormSession in(model->form());
      static_cast<cntsize&>(*model).Cmdiris.Click();
      // The click may have closed the form, so it is refreshed only if it has not been released.
      if (ui::Form* f = model->form(); f && !f->released()) f->refreshBound();
    });
    keysToProgram(w, g);
    auto* b = new Binder(w, g, row, col, [text, cellText] { text->setText(q(cellText())); });
    b->watch(size->Text1);
    editor = w;
  } else if (auto* key = dynamic_cast<cntkluc*>(cell)) {
    auto* w = new QWidget(parent);
    auto* lay = new QHBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    ui::ListControl& vel = key->Cbovel;
    ui::ListControl& far = key->Cbofarba;
    auto* sizes = listBox(w, vel, chooser(vel));
    auto* colours = listBox(w, far, chooser(far));
    lay->addWidget(sizes, 1);
    lay->addWidget(colours, 1);
    keysToProgram(w, g);
    const std::vector<std::string>& pictures = key->obrazky;
    auto* b = new Binder(w, g, row, col, [sizes, colours, &vel, &far, &pictures] {
      fillList(sizes, vel, {});
      fillList(colours, far, {}, &pictures);
    });
    // The picture list is a reference into the key control, which this watch keeps alive as long
    // as the Binder.
    b->watch(*key);
    b->watch(vel);
    b->watch(far);
    editor = w;
  } else if (auto* list = dynamic_cast<ui::ListControl*>(cell)) {
    auto* box = listBox(parent, *list, chooser(*list));
    keysToProgram(box, g);
    const auto* colours = dynamic_cast<cbofarba*>(list);
    const std::vector<std::string>* pictures = colours ? &colours->obrazky : nullptr;
    // The unit list shows the line's unit; the others their own choice.
    const bool unit = dynamic_cast<cbomj*>(list) != nullptr;
    auto* b = new Binder(box, g, row, col, [box, list, cellText, pictures, unit] {
      fillList(box, *list, unit ? cellText() : std::string(), pictures);
    });
    b->watch(*list);
    editor = box;
  } else {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(q(cell->Name));
    edit->setReadOnly(column->ReadOnly);
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    keysToProgram(edit, g);
    ui::TextBox& typed = column->text();
    auto* b = new Binder(edit, g, row, col, [edit, &g, &typed, row, col, cellText] {
      // While the cell is being edited the typed text is shown, else the cell's own. The text is
      // set only when it differs, because setText moves the cursor to the end and drops the
      // selection.
      const bool here = g.ActiveRow() == row && g.ActiveColumn() == col && typed.editing();
      const QString s = q(here ? typed.Text() : cellText());
      if (edit->text() != s) edit->setText(s);
      if (!here) edit->deselect();
    });
    b->watch(typed);
    editor = edit;
  }
  // Without a filled background the cell's own text would show through.
  editor->setAutoFillBackground(true);
  return editor;
}

GridCells::GridCells(QTableView& view, ui::Grid& grid)
    : QObject(&view), view_(view), grid_(grid), delegate_(new CellDelegate(grid, this)) {
  setObjectName("xbGridCells");
  // These signals belong to the model and selection model the view has now, so both must be set
  // before this object is made.
  QObject::connect(view.model(), &QAbstractItemModel::modelReset, this, [this] { schedule(); });
  QObject::connect(view.selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { schedule(); });
  sync();
}

// Several signals before the event loop runs again give one rebuild, and no editor is closed from
// inside the signal that asked for it.
void GridCells::schedule() {
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] {
    pending_ = false;
    sync();
  });
}

// Editors exist for the active row alone, so the old ones go first. If the active row is 3 and
// column 2 has a special control, its editor opens at index (2, 1). Without an active row the
// delegates are still set, but nothing opens.
void GridCells::sync() {
  for (const auto& i : open_)
    if (i.isValid()) view_.closePersistentEditor(i);
  open_.clear();
  QAbstractItemModel* m = view_.model();
  ui::Form* f = grid_.form();
  if (!m || !f || f->released()) return;
  const int row = grid_.ActiveRow();
  for (int c = 1; c <= grid_.ColumnCount() && c <= m->columnCount(); ++c) {
    ui::Column* column = grid_.column(c);
    const bool has = column && cellOf(*column);
    view_.setItemDelegateForColumn(c - 1, has ? delegate_ : nullptr);
    if (!has || row < 1 || row > m->rowCount()) continue;
    QModelIndex i = m->index(row - 1, c - 1);
    view_.openPersistentEditor(i);
    open_.push_back(i);
  }
}

QWidget* GridCells::editor(int column) const {
  for (const auto& i : open_)
    if (i.isValid() && i.column() == column - 1) return view_.indexWidget(i);
  return nullptr;
}

GridCells* installGridCells(QTableView& view, ui::Grid& grid) {
  // The name is set in the GridCells constructor, which is what makes the cast valid. A second
  // call for the same view gets the first object back.
  if (auto* had = view.findChild<QObject*>("xbGridCells", Qt::FindDirectChildrenOnly)) return static_cast<GridCells*>(had);
  return new GridCells(view, grid);
}

}  // namespace trav::qt

/*
 * Installing sets a hook on the form class; for each chooser it is called with, it queues a
 * zero-delay call that lays a tree widget over each of the two plain list boxes and hides the box.
 * A table subscribes to its list and rebuilds its rows on a change, while a click goes the other
 * way, into the list, after which the form is refreshed. The table carries its list's address as a
 * property, which is how tableOf() finds it and how a second dressing is avoided.
 */
#include "stockui/qt/odlozene_view.h"

#include <QHeaderView>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

namespace trav::qt {

namespace {

const char* kTableProperty = "xbParkedTable";

// A table over one list of the model, refilled whenever the model's list
// changes.
class ListTable : public QTreeWidget {
 public:
  ListTable(QWidget* parent, ui::ListBox& list, const std::vector<std::string>& headers)
      : QTreeWidget(parent), list_(std::static_pointer_cast<ui::ListBox>(list.shared_from_this())) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    QStringList h;
    for (const auto& s : headers) h << QString::fromStdString(s);
    setHeaderLabels(h);
    header()->setStretchLastSection(true);
    sub_ = list.subscribe([this](ui::Control&, const std::string&) { refill(); });
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* it, int) { choose(it, false); });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* it, int) { choose(it, true); });
    refill();
  }
  ~ListTable() override {
    // The list is held weakly and may be gone before the table; if it is still alive, it must drop
    // the callback, which captures this table.
    if (auto l = list_.lock()) l->unsubscribe(sub_);
  }
  void refill() {
    auto l = list_.lock();
    // A change reported while the rows are being read must not start a second rebuild over the
    // half-filled table.
    if (!l || filling_) return;
    filling_ = true;
    clear();
    for (int r = 1; r <= l->ListCount(); ++r) {
      QStringList cells;
      for (int c = 1; c <= l->ColumnCount; ++c) cells << QString::fromStdString(l->List(r, c));
      addTopLevelItem(new QTreeWidgetItem(cells));
    }
    // Model rows count from 1 and tree items from 0: ListIndex 3 selects item 2, and an index of 0
    // or past the rows selects nothing.
    if (l->ListIndex() >= 1 && l->ListIndex() <= topLevelItemCount())
      setCurrentItem(topLevelItem(l->ListIndex() - 1));
    // The last section stretches, so with three columns just the first two are fitted.
    for (int c = 0; c + 1 < columnCount(); ++c) resizeColumnToContents(c);
    filling_ = false;
  }

 private:
  void choose(QTreeWidgetItem* it, bool twice) {
    auto l = list_.lock();
    if (!l || !it) return;
    // The item's position is read before the list is told, since the choice may notify refill(),
    // whose clear() deletes `it`.
    l->chooseRow(indexOfTopLevelItem(it) + 1);
    if (twice) l->DblClick();
    if (ui::Form* f = l->form()) f->refreshBound();
  }
  std::weak_ptr<ui::ListBox> list_;
  int sub_ = 0;
  bool filling_ = false;
};

}  // namespace

QTreeWidget* tableOf(ui::qt::FormView& view, ui::ListBox& list) {
  QWidget* plain = view.widgetOf(&list);
  if (!plain || !plain->parentWidget()) return nullptr;
  for (auto* t : plain->parentWidget()->findChildren<QTreeWidget*>())
    if (t->property(kTableProperty).value<void*>() == &list) return t;
  return nullptr;
}

void showParkedChooser(ui::qt::FormView& view, s_buffer& form) {
  const std::pair<ui::ListBox*, const std::vector<std::string>*> lists[] = {
      {&form.Lstbuffer, &s_buffer::hlavickyDokladov()}, {&form.Lstpolozky, &s_buffer::hlavickyPoloziek()}};
  for (const auto& [list, headers] : lists) {
    QWidget* plain = view.widgetOf(list);
    if (!plain || tableOf(view, *list)) continue;
    auto* table = new ListTable(plain->parentWidget(), *list, *headers);
    table->setProperty(kTableProperty, QVariant::fromValue<void*>(list));
    table->setGeometry(plain->geometry());
    plain->hide();
    table->show();
  }
}

void installParkedChooserView() {
  s_buffer::pohlad = [](s_buffer& form) {
    std::weak_ptr<ui::Form> weak = std::static_pointer_cast<ui::Form>(form.shared_from_this());
    // The window is made when the modal showing starts: dressed right after.
    QTimer::singleShot(0, [weak] {
      auto f = std::dynamic_pointer_cast<s_buffer>(weak.lock());
      if (!f) return;
      if (auto* v = ui::qt::FormView::of(f.get())) showParkedChooser(*v, *f);
    });
  };
}

}  // namespace trav::qt

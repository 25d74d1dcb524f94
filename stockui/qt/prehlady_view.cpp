/*
 * The grid is a copy of the work cursor taken by refresh(), with headings and field names read
 * from the model's column table each time. It holds the model by reference, so the model must
 * outlive it, and it does not follow later changes by itself.
 */
#include "stockui/qt/prehlady_view.h"

#include <QHeaderView>

#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"

namespace trav::qt {

namespace {
const char* kColumns[] = {"colpartner", "colnazov", "coltjan", "coltfeb", "coltxar", "coltkv1", "coltcelkom"};
}

OverviewGrid::OverviewGrid(obrmes_base& model, QWidget* parent) : QTableWidget(parent), m_(model) {
  setColumnCount(7);
  setEditTriggers(QAbstractItemView::NoEditTriggers);  // view only
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  verticalHeader()->setDefaultSectionSize(20);
  refresh();
}

void OverviewGrid::refresh() {
  QStringList heads;
  for (const char* c : kColumns) heads << QString::fromStdString(m_.stlpce[c].Caption);
  setHorizontalHeaderLabels(heads);
  xb::Cursor* w = xb::session().cursor(m_.calias);
  // Old rows go before the cursor is checked, so without a cursor the grid shows headings alone.
  setRowCount(0);
  if (!w) return;
  // The scan moves the shared cursor, so its record is noted here and restored afterwards.
  const uint32_t keep = w->recno();
  int row = 0;
  for (w->goTop(); !w->eof(); w->skip(), ++row) {
    setRowCount(row + 1);
    for (int col = 0; col < 7; ++col) {
      const std::string& src = m_.stlpce[kColumns[col]].ControlSource;
      QString text;
      if (w->hasField(src)) {
        xb::Value v = w->get(src);
        if (v.isNumeric()) {
          // For example 20 is formatted to width 12 and trimmed to "20.00".
          if (v.toDouble() != 0) text = QString::fromStdString(xb::alltrim(xb::str(v.toDouble(), 12, 2)));
        } else if (v.isText()) {
          text = QString::fromStdString(xb::rtrim(v.str()));
        }
      }
      auto* item = new QTableWidgetItem(text);
      if (col >= 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      setItem(row, col, item);
    }
  }
  if (keep) w->go(keep);
  resizeColumnsToContents();
}

}  // namespace trav::qt

/*
 * Shows the period model as two date edits and sends what the user picks back through zadaj(). In
 * the other direction refresh() copies the dates and enabled states from the model, with syncing_
 * raised so that its own setDate() calls are not taken for entries.
 */
#include "stockui/qt/uzavskl_view.h"

#include <QDateEdit>
#include <QLabel>

#include "xbase/text/dates.h"

namespace trav::qt {

namespace {

// Both sides count Julian days, so the number passes unchanged; an empty or non-date value gives
// an invalid QDate.
QDate toQDate(const xb::Value& v) {
  if (xb::typeLetter(v) != 'D' || v.julian() == 0) return {};
  return QDate::fromJulianDay(v.julian());
}

}  // namespace

PeriodToolBar::PeriodToolBar(tlbobdobie& model, QWidget* parent) : QToolBar(parent), m_(model) {
  setWindowTitle(QString::fromStdString(model.Caption));
  addSeparator();
  addWidget(new QLabel(QString::fromStdString(model.lblobdobie.Caption), this));
  zac_ = new QDateEdit(this);
  kon_ = new QDateEdit(this);
  for (QDateEdit* e : {zac_, kon_}) {
    e->setDisplayFormat("dd.MM.yyyy");
    e->setCalendarPopup(true);
    addWidget(e);
    connect(e, &QDateEdit::dateChanged, this, [this, e](const QDate& d) {
      if (syncing_ || !d.isValid()) return;
      // The first argument is true for the end date edit and false for the start.
      m_.zadaj(e == kon_, int32_t(d.toJulianDay()));
    });
  }
  addSeparator();
  refresh();
}

void PeriodToolBar::refresh() {
  syncing_ = true;
  zac_->setEnabled(m_.txtzac.Enabled);
  kon_->setEnabled(m_.txtkon.Enabled);
  // An empty model date leaves the edit on the date it showed before.
  if (QDate d = toQDate(m_.txtzac.Value); d.isValid()) zac_->setDate(d);
  if (QDate d = toQDate(m_.txtkon.Value); d.isValid()) kon_->setDate(d);
  syncing_ = false;
}

}  // namespace trav::qt

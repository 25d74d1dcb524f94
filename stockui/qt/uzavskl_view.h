// The period toolbar on screen: a QToolBar with the label "Obdobie" and two
// date edits over the model `tlbobdobie`; a date changed there goes to the
// model as a person's entry, so the working period follows at once.
#pragma once

#include <QToolBar>

#include "stockui/uzavskl.h"

class QDateEdit;

namespace trav::qt {

class PeriodToolBar : public QToolBar {
 public:
  PeriodToolBar(tlbobdobie& model, QWidget* parent = nullptr);
  QDateEdit* zac() const { return zac_; }
  QDateEdit* kon() const { return kon_; }
  // Shows the model's dates again.
  void refresh();

 private:
  tlbobdobie& m_;
  QDateEdit* zac_;
  QDateEdit* kon_;
  bool syncing_ = false;
};

}  // namespace trav::qt

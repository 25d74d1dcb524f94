// The overview's grid on screen: the work cursor's rows in the seven columns
// the overview binds (partner or group, name, three months or quarters, the
// quarter and the year), headed as the model heads them; zero figures are
// shown empty.
#pragma once

#include <QTableWidget>

#include "stockui/prehlady.h"

namespace trav::qt {

class OverviewGrid : public QTableWidget {
 public:
  OverviewGrid(obrmes_base& model, QWidget* parent = nullptr);
  // Reads the rows and the column binding again (after a fill or a choice).
  void refresh();

 private:
  obrmes_base& m_;
};

}  // namespace trav::qt

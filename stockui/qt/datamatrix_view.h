// The view of `datamatrix`: its picture member shows the file last written.
// The symbol is rewritten under the same name, so the picture is read from
// the file each time (a pixmap loaded by name may come from Qt's cache of an
// older file of the same size and second).
#pragma once

#include "stockui/datamatrix.h"
#include "stockui/qt/touch_view.h"

namespace trav::qt {

class DataMatrixView : public QObject {
 public:
  DataMatrixView(ui::qt::FormView& view, datamatrix& code);
  void show();

 private:
  ui::qt::FormView& view_;
  std::shared_ptr<datamatrix> code_;
  ModelWatch* watch_;
};

// Adapts the view of `code` inside `view`; owned by the view.
DataMatrixView* showDataMatrix(ui::qt::FormView& view, datamatrix& code);

}  // namespace trav::qt

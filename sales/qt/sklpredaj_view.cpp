#include "sales/qt/sklpredaj_view.h"

#include "documents/qt/sklprvyd_view.h"
#include "sales/qt/vklady_view.h"
#include "ui/qt/views.h"

namespace trav::qt {

ui::qt::FormView* openSklpredaj(std::shared_ptr<sklpredaj> form) {
  // the register's windows opened by name from the form
  registerVkladyView();
  // the stock document's window: total display, status bar, cell editors,
  // Ctrl+Delete
  return openDocument(form);
}

}  // namespace trav::qt

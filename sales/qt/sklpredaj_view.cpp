#include "sales/qt/sklpredaj_view.h"

#include "sales/qt/vklady_view.h"
#include "ui/qt/views.h"

namespace trav::qt {

ui::qt::FormView* openSklpredaj(std::shared_ptr<sklpredaj> form) {
  // the register's windows opened by name from the form
  registerVkladyView();
  return ui::qt::openForm(std::move(form));
}

}  // namespace trav::qt

#include "sales/qt/sklpredaj_view.h"

#include "ui/qt/views.h"

namespace trav::qt {

ui::qt::FormView* openSklpredaj(std::shared_ptr<sklpredaj> form) { return ui::qt::openForm(std::move(form)); }

}  // namespace trav::qt

/*
 * Each function opens the generic view of its form and returns it; size limits are set only on a
 * view that opened, since openForm may give nullptr.
 */
#include "documents/qt/small_forms_view.h"

namespace trav::qt {

ui::qt::FormView* openTerminalExchange(const std::shared_ptr<s_mobkom>& form) { return ui::qt::openForm(form); }

ui::qt::FormView* openEanReview(const std::shared_ptr<s_eandoplpreh>& form) {
  ui::qt::FormView* v = ui::qt::openForm(form);
  if (v) v->setMinimumWidth(form->MinWidth);
  return v;
}

ui::qt::FormView* openRecentIssues(const std::shared_ptr<s_vydajkar>& form) {
  ui::qt::FormView* v = ui::qt::openForm(form);
  if (v) {
    v->setMinimumWidth(form->MinWidth);
    v->setMaximumWidth(form->MaxWidth);
  }
  return v;
}

}  // namespace trav::qt

// The small stock forms on the desktop: the generic form view, with the
// window sizes the forms ask for (the EAN review no narrower than its
// minimum, the recent issues picker at its fixed width).
#pragma once

#include <memory>

#include "documents/ean_completion.h"
#include "documents/recent_issues.h"
#include "documents/terminal_exchange.h"
#include "ui/qt/views.h"

namespace trav::qt {

ui::qt::FormView* openTerminalExchange(const std::shared_ptr<s_mobkom>& form);
ui::qt::FormView* openEanReview(const std::shared_ptr<s_eandoplpreh>& form);
ui::qt::FormView* openRecentIssues(const std::shared_ptr<s_vydajkar>& form);

}  // namespace trav::qt

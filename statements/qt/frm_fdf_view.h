// The export dialog's window: the desktop layer's form view over the model.
// The desktop also supplies the dialog's folder dialog and its report-to-PDF
// job (the report engine laying out each report and writing one PDF).
#pragma once

#include <memory>

#include "statements/frm_fdf.h"

namespace ui::qt {
class FormView;
}

namespace trav::qt {

// Installs the folder dialog and the report-to-PDF job into the statements' layers.
void installStatementsDesktop();

// Opens the dialog (Load and Init run) and its window; nullptr when it refused.
ui::qt::FormView* openFrmFdf(std::shared_ptr<statements::frm_fdf> form);

}  // namespace trav::qt

// Whole-form FDF programs of the payroll tax forms: the annual report on
// withheld wage tax (sections III and IV, two employees a page), the
// confirmation of tax paid (up to 50 employees) and the employee's
// declaration (2017 and 2018 forms). The FDF writer hands these forms to them
// by template name; each takes the path of the FDF file to write, builds the
// whole file as Windows-1250 bytes with CR LF and renames it over the old one.
//
// They read the payroll run's values by name (`z_roc_rok`, `m_tldat`,
// `e_tldat`, ...) and the payroll module's source tables, opened by name from
// the current folder when not open. Texts are escaped by the payroll export
// form's writer (`m_rdanpdf.exp_fdf.upravznaky`, report) or the payroll
// routine `m_upravznaky` (confirmation, declaration); fractional parts come
// from the routine `m_konv_znak`. Values written as they stand still get
// "\", "(" and ")" escaped so the FDF string stays whole.
#pragma once

#include <string>

namespace trav::statements {

void m_fdf_rhlas18_3(const std::string& lc_fdf_subor);
void m_fdf_rhlas18_4(const std::string& lc_fdf_subor);
void m_fdf_rzapl18_50(const std::string& lc_fdf_subor);
void m_fdf_rvyhl17(const std::string& lc_fdf_subor);
void m_fdf_rvyhl18(const std::string& lc_fdf_subor);

// Registers the five programs under their names for the writer's hand-over.
void registerPayrollFdfPrograms();

}  // namespace trav::statements

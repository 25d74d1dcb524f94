// exp_alfa: the issued invoices of the caller's cursor `faexp` as a list of
// receivables for the accounting program ALFA (UTF-8 XML, layout in
// FORMAT.md). The accounting module's export screen fills `faexp`, creates
// the object and calls export_of once.
#pragma once

#include <string>

#include "xbase/vars/object.h"

namespace trav::exports {

class exp_alfa : public xb::Object {
 public:
  XB_OBJECT_CLASS();

  // Writes one receivable per row of `faexp` whose five amounts do not sum
  // to zero, beside `cielsubor` and renamed over it, shows "Faktúry boli
  // uložené do súboru " + the file titled "Export faktúr ALFA" and returns
  // true. Without `faexp`: "Chýba zdrojová tabuľka..." and false; a file that
  // cannot be written: the error and false, the old file untouched. `faexp`
  // is closed in every case.
  bool export_of(const std::string& cielsubor);
};

}  // namespace trav::exports

// `v_sqlproc`: the service module's statements on the firm's SQL Server
// database. Every value from data or settings is a bound parameter.
#pragma once

#include <string>

#include "xbase/vars/object.h"

namespace trav {

class v_sqlproc : public xb::Object {
 public:
  std::string czakazka;    // the order of a "ZAK" mode
  bool lajuzavzo = false;  // "ZARUZA" also takes orders billed to the guarantor

  // Leaves `xpsumzak` in the current data session: one row per item of the
  // orders the mode takes (an order without items gives one row with empty
  // item columns); with `faktura` the orders whose cdokladu is that invoice.
  // False when the query fails (the ODBC error is in the message log).
  bool sumprace(const std::string& mode, const std::string& faktura = {});

  XB_OBJECT_CLASS();
};

}  // namespace trav

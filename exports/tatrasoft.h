// tatrasoft: the issued invoices of a period as one text file for the
// Tatrasoft accounting program: a header line, for every invoice a customer
// record ZAK, a header record FOH and its line records FOR, and an end line
// with the number of records (layout in FORMAT.md). The suite's other
// programs create it, set the period and the target and call `export`.
//
// Each record is one row of its cursor (`TSOFT_ZAK`, `TSOFT_FOH`,
// `TSOFT_FOR`, fixed-width text fields) turned into one line. A ";" inside a
// value is written "," so that every line keeps its fields; a number with
// more digits than its field fills the field with "*". The whole text is
// built in memory and written beside the target and renamed over it at the
// end: a failure on the way (reported to the run's error handler) leaves an
// older file of that name whole.
#pragma once

#include <string>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav::exports {

class tatrasoft : public xb::Object {
 public:
  XB_OBJECT_CLASS();

  xb::Value zac_ob = xb::Value::date(0), kon_ob = xb::Value::date(0);
  std::string cielsubor;

  // Creates the three record cursors (vytvorcursor).
  void Init();
  // Closes the record cursors that are open.
  void Destroy();
  // The three record cursors, empty, replacing open ones.
  void vytvorcursor();
  // Writes the file of the period; true when it was written, false after a
  // failure that went to the error handler (the old file stays then).
  bool doexport();
};

}  // namespace trav::exports

// tesvoria: the payroll module's journal (`exportmzd`) or the journal of the
// stock and sales module (`exportskl`) as one dBASE III file of 33 fields
// that another accounting program imports (layout in FORMAT.md). The suite's
// other programs create it, set the properties and call one method.
//
// The file is written beside `cielsubor` and renamed over it, so a failed
// export leaves an older file whole. `exportskl` empties `s_doklady` and
// `s_dennik` only after the file has been written and read back with every
// exported row; any failure goes to the run's error handler and leaves both
// tables as they were.
#pragma once

#include <string>
#include <string_view>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav::exports {

// The digits 0 to 9 among the first 10 characters of `text`, in their order.
std::string vybcislo(std::string_view text);

class tesvoria : public xb::Object {
 public:
  XB_OBJECT_CLASS();

  std::string cielsubor;
  xb::Value zac_ob = xb::Value::date(0), kon_ob = xb::Value::date(0);
  std::string cdoklad;
  double ndokr = 0;

  // The export cursor `_tesvoria`, empty, replacing an open one.
  void vytvorcursor();
  // True when the file was written (also without rows); false without a file
  // when m_denpom.dbf is not in the current folder or the write failed (the
  // failure then reaches the error handler).
  bool exportmzd();
  // True when the file was written, read back complete and the two tables
  // were emptied (packed when they can be had exclusively). False after a
  // failure, which reaches the error handler; the tables then keep their rows.
  bool exportskl();
};

}  // namespace trav::exports

/*
 * Passes the selected cursor to the `dataexcel` exporter with a row filter, and gives false at
 * once when no cursor is selected.
 */
#include "stockui/expexcel.h"

#include "frame/dataexcel.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"

namespace trav {

bool e_expexcel(const std::string& rozsah, const std::string& subor) {
  xb::Cursor* c = xb::session().current();
  if (!c) return false;
  dataexcel d;
  d.ctablealias = xb::session().alias();
  d.cmenosub = subor;
  d.ctypexportu = "XLS";
  // Without a `citlac` field the filter is constantly false, so no row qualifies.
  if (xb::upper(xb::alltrim(rozsah)) != "ALL") d.pfilter = c->hasField("citlac") ? "citlac" : ".F.";
  d.doexport();
  return d.lzapisane;
}

}  // namespace trav

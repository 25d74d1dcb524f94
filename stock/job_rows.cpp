/*
 * Serves two storage kinds for the stock methods: server queries whose rows are opened as a named
 * cursor, and DBF movement rows paired with their document headers. On the DBF side the headers
 * are first indexed in memory by trimmed id_dl, then the movement table is walked once and the
 * callback sees both cursors placed on a matching pair. Both cursors are shared with the caller,
 * so their earlier positions are lost.
 */
#include "stock/job_rows.h"

#include <map>

#include "frame/startapp.h"
#include "stock/stock_lookup.h"
#include "xbase/data/session.h"
#include "xbase/odbc/cursor/result_cursor.h"
#include "xbase/text/strings.h"

namespace trav::jobrows {

int firstConnection() {
  auto app = oapp();
  return app ? int(app->sqlhndl) : -1;
}

int secondConnection() {
  auto app = oapp();
  return app ? int(app->sqlhndl2) : -1;
}

bool serverInto(int h, const std::string& sql, const std::vector<xb::Value>& params, const std::string& alias) {
  auto& s = xb::session();
  if (s.used(alias)) s.closeAlias(alias);
  auto rs = stocklookup::query(h, sql, params);
  if (!rs) return false;
  xb::SelectGuard keep;
  xb::odbc::openResultCursor(alias, *rs).goTop();
  return true;
}

std::string trimmed(const xb::Cursor& c, const char* name) {
  const int i = c.fieldIndex(name);
  if (i < 0) return {};
  xb::Value v = c.get(i);
  return v.kind() == xb::Kind::Character || v.kind() == xb::Kind::Memo ? xb::alltrim(v.str()) : std::string();
}

std::vector<Movement> storedMovements(xb::Cursor& poh, xb::Cursor& dokl, bool currentOnly,
                                      const std::function<bool(xb::Cursor&, xb::Cursor&)>& keep) {
  std::map<std::string, uint32_t> headers;
  const uint32_t nd = dokl.reccount();
  for (uint32_t r = 1; r <= nd; ++r) {
    dokl.go(r);
    if (dokl.deleted() || (currentOnly && !trimmed(dokl, "archiv").empty())) continue;
    // emplace keeps the first header when two share an id.
    headers.emplace(trimmed(dokl, "id_dl"), r);
  }
  std::vector<Movement> out;
  const uint32_t np = poh.reccount();
  for (uint32_t r = 1; r <= np; ++r) {
    poh.go(r);
    if (poh.deleted()) continue;
    auto it = headers.find(trimmed(poh, "id_dl"));
    if (it == headers.end()) continue;
    dokl.go(it->second);
    if (keep(poh, dokl)) out.push_back({r, it->second});
  }
  // Skipping from the last record reaches the end; an empty table has no record to go to.
  if (np > 0) poh.go(np), poh.skip(1);
  if (nd > 0) dokl.go(nd), dokl.skip(1);
  return out;
}

}  // namespace trav::jobrows

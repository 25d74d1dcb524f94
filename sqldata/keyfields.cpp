/*
 * Looks up the unique constraints of one user table in the server's catalogue and hands back the
 * first key column with a readable name.
 */
#include "sqldata/keyfields.h"

#include "sqldata/connector.h"
#include "xbase/text/strings.h"

namespace trav {

std::optional<std::string> zisti_ikeyfieldlist(double handle, const std::string& table) {
  // An empty name ends here, before any query is sent.
  const std::string name = xb::alltrim(table);
  if (name.empty()) return std::nullopt;
  std::vector<xb::odbc::Param> p{sqlParam("tabulka", xb::Value::character(name))};
  xb::odbc::Outcome o = sqlRun(handle,
                               "SELECT c.name AS column_name FROM sysobjects o"
                               " JOIN sysindexes i ON i.id = o.id"
                               " JOIN sysindexkeys k ON k.id = i.id AND k.indid = i.indid"
                               " JOIN syscolumns c ON c.id = k.id AND c.colid = k.colid"
                               " WHERE o.xtype = 'U' AND o.name = ? AND i.status IN (4098, 2101250)"
                               " ORDER BY i.indid, k.keyno",
                               p);
  if (!o.ok || o.results.empty()) return std::nullopt;
  // The query has already ordered the rows by index and key position, so the first usable one
  // wins; empty, non-text and blank entries are passed over.
  for (const auto& row : o.results.front().rows) {
    if (row.empty() || !row.front().isText()) continue;
    std::string column = xb::alltrim(row.front().str());
    if (!column.empty()) return column;
  }
  return std::nullopt;
}

}  // namespace trav

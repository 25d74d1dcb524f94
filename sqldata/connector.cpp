/*
 * Turns the numeric handles that callers carry into ODBC connections and runs statements on them.
 * Each function that takes a handle checks it through open() first, so a stale or malformed number
 * ends in a failure outcome, an empty string or no action. The connector used by sqlConnect is
 * kept per runtime, so replacing it in one runtime leaves the others as they were.
 */
#include "sqldata/connector.h"

#include <cmath>

#include "xbase/odbc/odbc.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"

namespace trav {

namespace {

xb::odbc::Connection* open(double handle) {
  // Handles arrive as doubles: 0, -1, 2.5 and 3000000000 are refused before the cast to int, and
  // NaN fails the floor test because it never equals itself.
  if (handle < 1 || handle != std::floor(handle) || handle > 2147483647.0) return nullptr;
  return xb::odbc::connection(int(handle));
}

struct ConnectorState {
  SqlConnector connector;
};
ConnectorState& state() { return xb::rt().ext<ConnectorState>(); }

}  // namespace

void setSqlConnector(SqlConnector connector) { state().connector = std::move(connector); }

int sqlConnect(const std::string& connectString) {
  xb::odbc::setDispLogin(3);
  auto& c = state().connector;
  int h = c ? c(connectString) : xb::odbc::stringConnect(connectString);
  return h > 0 ? h : -1;
}

void sqlDisconnect(double handle) {
  if (open(handle)) xb::odbc::disconnect(int(handle));
}

xb::odbc::Outcome sqlRun(double handle, const std::string& sql, std::vector<xb::odbc::Param>& params) {
  xb::odbc::Connection* c = open(handle);
  if (!c) return xb::odbc::Outcome::failure("connection handle is invalid", "08003");
  return c->execute(sql, params);
}

xb::odbc::Outcome sqlRun(double handle, const std::string& sql) {
  std::vector<xb::odbc::Param> none;
  return sqlRun(handle, sql, none);
}

std::string sqlCatalogueTable(double handle, const std::string& table) {
  xb::odbc::Connection* c = open(handle);
  if (!c || table.empty()) return {};
  // The name is a search pattern here ("_" matches any character): only an
  // exact match counts.
  xb::odbc::Outcome o = c->tables(table, "'TABLE','VIEW'");
  if (!o.ok || o.results.empty()) return {};
  const auto& rs = o.results[0];
  int col = rs.field("table_name");
  if (col < 0) return {};
  for (const auto& row : rs.rows) {
    if (size_t(col) >= row.size() || !row[size_t(col)].isText()) continue;
    const std::string& n = row[size_t(col)].str();
    // Case and trailing blanks are ignored in the comparison, but the answer keeps the server's
    // spelling, which is what the statement text needs.
    if (xb::lower(xb::rtrim(n)) == xb::lower(table)) return xb::rtrim(n);
  }
  return {};
}

xb::odbc::Param sqlParam(std::string name, xb::Value value) {
  xb::odbc::Param p;
  p.name = std::move(name);
  p.value = std::move(value);
  return p;
}

xb::odbc::Param sqlOutput(std::string name) {
  xb::odbc::Param p;
  p.name = std::move(name);
  p.value = xb::Value::number(0);
  p.output = true;
  return p;
}

}  // namespace trav

/*
 * Forwards the opener's requests to sqlRun, createSqlCursorMember and sql_engine and reduces their
 * outcomes to plain values. A failed request comes back as nullopt or 0, so a caller can tell a
 * table count of zero from a query that did not work.
 */
#include "sqldata/backend.h"

#include <cmath>

#include "sqldata/connector.h"
#include "sqldata/sql_cursor.h"
#include "sqldata/sql_engine.h"
#include "xbase/text/strings.h"

namespace trav {

using xb::Value;

std::optional<long> SqlDataBackend::tableCount(double handle, const std::string& table) {
  std::vector<xb::odbc::Param> p{sqlParam("name", Value::character(xb::alltrim(table)))};
  xb::odbc::Outcome o = sqlRun(handle, "SELECT COUNT(*) AS odpoved FROM sysobjects WHERE NAME = ?", p);
  if (!o.ok || o.results.empty()) return std::nullopt;
  const auto& rs = o.results[0];
  int col = rs.field("odpoved");
  // A result without the column, without a row or with a short first row counts as unknown, not as
  // 0.
  if (col < 0 || rs.rows.empty() || size_t(col) >= rs.rows[0].size()) return std::nullopt;
  const Value& v = rs.rows[0][size_t(col)];
  if (v.isNull() || !v.isNumeric()) return std::nullopt;
  return long(std::llround(v.toDouble()));
}

std::unique_ptr<SqlCursorMember> SqlDataBackend::createMember(const std::string& table, double handle,
                                                              const std::string& selectCmd) {
  return createSqlCursorMember(table, handle, selectCmd);
}

double SqlDataBackend::connect(const std::string& database, const std::string& server, const std::string& user,
                               const std::string& password, bool trusted) {
  auto e = std::make_shared<sql_engine>();
  // open_database takes no arguments, so the connection's whole description has to be in the
  // members before it is called.
  e->loapphndl = false;
  e->sql_databaza = database;
  e->sql_password = password;
  e->sql_truscon = trusted;
  e->sql_server = Value::character(server);
  e->sql_user = user;
  if (!e->open_database()) return 0;
  sqlDisconnect(e->lnhandle2);
  return e->lnhandle;
}

}  // namespace trav

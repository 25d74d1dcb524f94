// How the SQL data layer opens an ODBC connection from a connect string. The
// default is the ODBC layer's driver connect; a test or a tool replaces it for
// the current runtime (to see the exact string and hand back a connection of
// the SQL Server stand-in, say). Every connect runs with the never-prompt
// login option, so a bad login fails instead of asking.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "xbase/odbc/connection.h"

namespace trav {

// Answers a positive handle, or a value below 1 when the connect failed.
using SqlConnector = std::function<int(const std::string& connectString)>;

// Replaces the connector of the current runtime; an empty one restores the
// default (xb::odbc::stringConnect).
void setSqlConnector(SqlConnector connector);

// Opens a connection: the new handle, or -1 when it failed. The connect
// string holds the password, so nothing here writes it anywhere.
int sqlConnect(const std::string& connectString);

// Closes a handle opened by sqlConnect; a handle that is not open is ignored.
void sqlDisconnect(double handle);

// Runs `sql` (its ? markers bound to `params` in order) on an open handle and
// answers what the server answered; a handle that is not open answers a
// failure. Results are handed back here, never opened as cursors.
xb::odbc::Outcome sqlRun(double handle, const std::string& sql, std::vector<xb::odbc::Param>& params);
// The same without parameters.
xb::odbc::Outcome sqlRun(double handle, const std::string& sql);

// The catalogue's spelling of the table or view `table` (case ignored) on an
// open handle; empty when the catalogue lists none or cannot be read. A name
// that a statement must carry in its text is taken from here, bracketed.
std::string sqlCatalogueTable(double handle, const std::string& table);

// An input parameter.
xb::odbc::Param sqlParam(std::string name, xb::Value value);
// An input/output parameter, 0 before the call.
xb::odbc::Param sqlOutput(std::string name);

}  // namespace trav

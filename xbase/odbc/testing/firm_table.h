// A firm's table on the stand-in as the firm's server holds it: each DBF
// field as the system's table generator types it on SQL Server (char and
// numeric not null with an empty default, bit, smalldatetime, datetime,
// ntext), then the row version f_timestamp and the identity key id_riadok.
#pragma once

#include <string>
#include <vector>

#include "xbase/dbc/database.h"

namespace xb::odbc::testing {

// The two columns every table of a firm's database ends with.
inline const char* const kFirmKeyColumns = "[f_timestamp] timestamp NOT NULL, [id_riadok] int IDENTITY(1,1) NOT NULL PRIMARY KEY";

inline std::string firmColumn(const dbc::FieldSpec& f) {
  auto n = [](int v) { return std::to_string(v); };
  std::string c = "[" + f.name + "] ";
  switch (f.type) {
    case 'C': return c + "char(" + n(f.width) + ") NOT NULL DEFAULT ('')";
    case 'V': return c + "varchar(" + n(f.width) + ") NOT NULL DEFAULT ('')";
    case 'N': return c + "numeric(" + n(f.width) + "," + n(f.decimals) + ") NOT NULL DEFAULT 0";
    case 'F': case 'B': return c + "float NOT NULL DEFAULT 0";
    case 'Y': return c + "money NOT NULL DEFAULT 0";
    case 'I': return c + "int NOT NULL DEFAULT 0";
    case 'L': return c + "bit NOT NULL DEFAULT 0";
    case 'D': return c + "smalldatetime";
    case 'T': return c + "datetime";
    case 'M': return c + "ntext NOT NULL DEFAULT ('')";
    default: return c + "image";
  }
}

// CREATE TABLE [name] (fields..., f_timestamp, id_riadok).
inline std::string firmTable(const std::string& name, const std::vector<dbc::FieldSpec>& fields) {
  std::string sql = "CREATE TABLE [" + name + "] (";
  for (const auto& f : fields) sql += firmColumn(f) + ", ";
  return sql + kFirmKeyColumns + ")";
}

}  // namespace xb::odbc::testing

#include "sqldata/sql_cursor.h"

#include "xbase/value/error.h"

namespace trav {

std::unique_ptr<SqlCursorMember> createSqlCursorMember(const std::string& table, double, const std::string&) {
  throw xb::Error(1, "sql_cursor is not available for " + table);
}

}  // namespace trav

// sql_cursor: a SQL Server table or view opened by `opendbf`, as an updatable
// cursor adapter over the firm's connection.
#pragma once

#include <memory>
#include <string>

#include "frame/opendbf.h"

namespace trav {

// A new data-environment member for `table` on connection `handle` with
// `selectCmd`; throws xb::Error when it cannot be created.
std::unique_ptr<SqlCursorMember> createSqlCursorMember(const std::string& table, double handle,
                                                       const std::string& selectCmd);

}  // namespace trav

// The SQL data layer as the table opener of the frame reaches it: whether the
// firm's database holds a table (the catalogue count, the name a bound
// parameter), a new cursor-adapter member for a table, and a private
// connection to another database of the firm's server for
// create_tmpsqlhandle.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "frame/opendbf.h"

namespace trav {

class SqlDataBackend : public SqlBackend {
 public:
  // Rows of sysobjects named `table` (trimmed); nullopt when the query fails.
  std::optional<long> tableCount(double handle, const std::string& table) override;
  // A sql_cursor member; throws xb::Error when it cannot be created.
  std::unique_ptr<SqlCursorMember> createMember(const std::string& table, double handle,
                                                const std::string& selectCmd) override;
  // A connection object with `oapp` left alone opens the database: its first
  // handle, owned by the caller (the second, never handed out, is closed);
  // 0 when the connect fails.
  double connect(const std::string& database, const std::string& server, const std::string& user,
                 const std::string& password, bool trusted) override;
};

}  // namespace trav

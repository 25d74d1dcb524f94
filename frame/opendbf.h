// The table opener of the firm: `opendbf` opens a table by name, from the
// firm's SQL Server database when the connection holds it, else as a DBF
// table of the current folder or the search path, and leaves a cursor of the
// table's name (selected unless asked otherwise). The SQL storage is reached
// through the seam below, which the SQL data layer fills; until then a SQL
// candidate without a registered layer opens the DBF table.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav {

// A member of a data environment: fills a cursor of the table's name by its
// select command. The SQL data layer provides the real class.
class SqlCursorMember {
 public:
  virtual ~SqlCursorMember() = default;
  virtual const std::string& selectCmd() const = 0;
  // The member's cursor is open in the current data session.
  virtual bool cursorOpen() const = 0;
  // Fills the cursor; throws xb::Error when the table cannot be read.
  virtual void fill() = 0;
  virtual void closeCursor() = 0;
};

// The SQL data layer as the opener needs it.
class SqlBackend {
 public:
  virtual ~SqlBackend() = default;
  // Rows of the catalogue naming the table (a bound parameter); nullopt when
  // the query fails.
  virtual std::optional<long> tableCount(double handle, const std::string& table) = 0;
  // A new member for `table` on the connection with `selectCmd`; throws
  // xb::Error when it cannot be created.
  virtual std::unique_ptr<SqlCursorMember> createMember(const std::string& table, double handle,
                                                        const std::string& selectCmd) = 0;
  // Opens a connection to another database with the firm's login; 0 when it fails.
  virtual double connect(const std::string& database, const std::string& server, const std::string& user,
                         const std::string& password, bool trusted) = 0;
};

// The registered layer of the current runtime (nullptr when none).
SqlBackend* sqlBackend();
void setSqlBackend(std::shared_ptr<SqlBackend> b);

// The data environment `dat_<n>` of a data session: its members by name.
class DataEnvironment : public xb::Object {
 public:
  SqlCursorMember* member(const std::string& name);
  void setMember(const std::string& name, std::unique_ptr<SqlCursorMember> m);
  void removeMember(const std::string& name);
  XB_OBJECT_CLASS();

 private:
  std::vector<std::pair<std::string, std::unique_ptr<SqlCursorMember>>> members_;
};
// The data environment of the current session, created on first need.
DataEnvironment& dataEnvironment();

// Opens `alias` (see above). `second`: DBF buffering mode (default 3; 0 keeps
// the caller's selection; -1 copies the definition table into a cursor) or,
// for a SQL table, a SELECT text. `exclusive` and `database` apply to DBF
// tables. True when a cursor of that name is open afterwards; a failure is
// not reported, except a SQL table with neither member nor DBF file, which
// prints "nenasiel som tabulku <alias>" on the main window.
bool opendbf(const xb::Value& alias, const xb::Value& second = xb::Value(), const xb::Value& exclusive = xb::Value(),
             const xb::Value& database = xb::Value());
inline bool opendbf(const std::string& alias) { return opendbf(xb::Value::character(alias)); }

// A connection to another database of the firm's server with the firm's
// login; the handle goes to `nsqlhandle`, or to `sqlhndlext` of `oapp` with
// `toApp`. False when the connection fails.
bool create_tmpsqlhandle(const std::string& database, bool toApp = false);

// The buffering mode of the open cursor `alias` (0 when none is open).
int bufferingOf(const std::string& alias);

}  // namespace trav

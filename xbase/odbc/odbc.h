// The language-level ODBC calls: numbered connection handles, statements with
// ?name / ?@name / ?(expr) parameters into named results, prepared statements,
// catalogue calls, transactions and connection properties.
//
// Handles belong to the current runtime: positive while open, and a failed
// connect answers -1. Every failure returns -1 (or false) and leaves the
// driver's diagnostics as the last error (1526) for AERROR: the message, the
// driver's message, the ODBC state, the native error and the handle.
//
// A statement's results become one ResultSet per result set, named `name`,
// `name1`, `name2`, ... They are handed to the result sink when one is set
// (the data layer turns them into cursors there); else they are kept in the
// runtime and read with result().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/odbc/connection.h"
#include "xbase/odbc/odbc_connection.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/value/error.h"
#include "xbase/value/value.h"

namespace xb::odbc {

// The process-wide login-dialog option: 1 when needed, 2 always, 3 never.
// Whatever is set, drivers are driven with SQL_DRIVER_NOPROMPT: there is no
// dialog to show, and an unattended run must fail a bad login, not wait.
void setDispLogin(int mode);
int dispLogin();

// Connects by connect string; the new handle, or -1 with the error recorded.
// `options` carries what must be set before the connect (login timeout,
// packet size, manual transactions).
int stringConnect(std::string_view connect, const ConnectOptions& options = {});
// Gives `c` a handle (the test stand-in connects this way); -1 for no connection.
int attach(std::unique_ptr<Connection> c);
// The connection of handle `h`, null when none is open.
Connection* connection(int h);
// Closes `h`: 1, or -1 when no such connection is open.
int disconnect(int h);

// The value of an input marker, and where an output marker's answer goes.
// The default source evaluates the marker's text as an expression over the
// runtime's variables; the default sink assigns the named variable.
using ParamSource = std::function<Value(const Marker&)>;
using OutputSink = std::function<void(const Marker&, const Value&)>;

// The affected row counts of the last statement on a handle, in order.
struct RowCount {
  std::string result;  // the result name the statement's position would have
  int64_t count = 0;
};

// SQLEXEC: runs `sql` (a statement or a batch) on `h`. Returns the number of
// result sets (1 when the statement had none), -1 on failure. Output
// parameters are written back and results delivered only when the whole
// batch succeeded; a failed batch leaves earlier results of that name as
// they were.
int exec(int h, std::string_view sql, std::string_view resultName = "sqlresult", const ParamSource& source = {},
         const OutputSink& sink = {});
// SQLPREPARE: prepares `sql` on `h` for later execPrepared(); 1 or -1.
int prepare(int h, std::string_view sql, std::string_view resultName = "sqlresult");
// SQLEXEC(h) of the prepared statement, its markers bound afresh from `source`
// (values of the current row, say); as exec().
int execPrepared(int h, const ParamSource& source = {}, const OutputSink& sink = {});
// Row counts of the last exec/execPrepared on `h`.
std::vector<RowCount> rowCounts(int h);

// SQLTABLES: tables of `types` ("TABLE", "VIEW", "'TABLE','VIEW'"; empty for
// all) into `resultName` (table_cat, table_schem, table_name, table_type,
// remarks). 1 or -1.
int tables(int h, std::string_view types = "", std::string_view resultName = "sqlresult");
// SQLCOLUMNS: the columns of `table`. Layout Runtime gives field_name,
// field_type, field_len, field_dec with the runtime's types; Native the
// driver's catalogue with ODBC 3 names in lower case (column_name, type_name,
// column_size, buffer_length, decimal_digits, is_nullable, column_def, ...).
// 1 or -1; an unknown table answers 1 with no rows.
enum class ColumnLayout : uint8_t { Runtime, Native };
int columns(int h, std::string_view table, ColumnLayout layout = ColumnLayout::Runtime, std::string_view resultName = "sqlresult");

// A column name taken from data, for a statement's text: the bracketed name
// as the catalogue of `table` on `h` spells it when that table has such a
// column (case ignored); "" with the error recorded when it has none or the
// catalogue cannot be read.
std::string checkedColumn(int h, std::string_view table, std::string_view column);

// Transactions: 1 or -1.
int commit(int h);
int rollback(int h);
// SQLSETPROP / SQLGETPROP by name: "Transactions" (1 automatic, 2 manual),
// "ConnectTimeOut", "QueryTimeOut", "PacketSize". 1 or -1; get answers -1
// for an unknown handle or name.
int setProp(int h, std::string_view name, int64_t value);
int64_t getProp(int h, std::string_view name);

// Results kept in the runtime (when no sink is set); null when none.
const ResultSet* result(std::string_view name);
using ResultSink = std::function<void(const std::string& name, ResultSet&& rs)>;
void setResultSink(ResultSink sink);

// Records a failed outcome on handle `h` for AERROR (its first error record
// that is not a warning) and returns the connectivity error it stands for.
Error noteFailure(const Outcome& o, int h);

// The runtime's field list of a native column catalogue (column_name,
// type_name, column_size, decimal_digits, nullable): how the result of a
// select on that table is typed.
std::vector<FieldDef> fieldsFromCatalogue(const ResultSet& native);

}  // namespace xb::odbc

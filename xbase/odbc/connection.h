// The connection seam of the ODBC layer: a Connection runs statement batches
// with bound parameters and answers with result sets, affected row counts and
// diagnostics. OdbcConnection is the real one over unixODBC; the test
// stand-in (xbase/odbc/testing) implements the same interface, so the
// language-level calls (odbc.h) and everything built on them run unchanged
// against either.
//
// A ResultSet carries its schema as field definitions with the runtime's type
// letters (C, V, N, B, I, L, D, T, Y, M, W, Q) and its rows as values; a
// database NULL stays a typed null. It is the unit a cursor is built from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/dbf/table.h"
#include "xbase/value/value.h"

namespace xb::odbc {

using FieldDef = dbf::FieldDef;

// One bound parameter. `name` is the text it was written as (`lnCount`,
// `m.x`, `(expr)`), kept for records and for writing outputs back.
struct Param {
  std::string name;
  Value value = Value::null();
  bool output = false;  // input/output: `value` holds the server's answer afterwards
  bool input = true;    // false for a call's return value ({? = call f(...)}), output only
};

struct ResultSet {
  std::vector<FieldDef> fields;  // names as the server reports them (any length)
  std::vector<std::vector<Value>> rows;

  // Index of the field named `name` (case-insensitive), -1 when none.
  int field(std::string_view name) const;
};

// One diagnostic record of a failed call.
struct Diagnostic {
  std::string message;  // the driver's text
  std::string state;    // the five-character ODBC state
  int native = 0;       // the server's own error number
};

// What a batch answered. On failure `ok` is false and `errors` holds at
// least one record; result sets read before the failure are kept.
struct Outcome {
  bool ok = true;
  std::vector<ResultSet> results;
  std::vector<int64_t> rowCounts;  // per statement that changed rows, in order (-1: not known)
  std::vector<Diagnostic> errors;

  static Outcome failure(std::string message, std::string state = "HY000", int native = 0) {
    Outcome o;
    o.ok = false;
    o.errors.push_back({std::move(message), std::move(state), native});
    return o;
  }
};

// Connection properties that callers set and read.
enum class Property : uint8_t {
  Transactions,    // 1 automatic (each statement commits), 2 manual
  ConnectTimeout,  // seconds, 0 = none
  QueryTimeout,    // seconds, 0 = none
  PacketSize,      // bytes
};

// A prepared statement: the text is sent once, each execute binds `params`
// (positional, in the order of the ? markers) and runs it again.
class Statement {
 public:
  virtual ~Statement() = default;
  virtual Outcome execute(std::vector<Param>& params) = 0;
};

class Connection {
 public:
  virtual ~Connection() = default;

  // Runs `sql` (one statement or a batch) with `params` bound to its ?
  // markers in order. Output parameters receive the server's values.
  virtual Outcome execute(std::string_view sql, std::vector<Param>& params) = 0;
  // Prepares `sql`; on failure returns null and fills `error`.
  virtual std::unique_ptr<Statement> prepare(std::string_view sql, Outcome& error) = 0;

  // Catalogue: tables of `types` ("TABLE", "VIEW", "'TABLE','VIEW'", empty for
  // all) whose name matches `pattern`, as TABLE_CAT, TABLE_SCHEM, TABLE_NAME,
  // TABLE_TYPE, REMARKS; columns of `table` in the driver's native layout.
  virtual Outcome tables(std::string_view pattern, std::string_view types) = 0;
  virtual Outcome columns(std::string_view table) = 0;

  virtual bool commit(Outcome& error) = 0;
  virtual bool rollback(Outcome& error) = 0;
  virtual bool setProperty(Property p, int64_t value, Outcome& error) = 0;
  virtual int64_t property(Property p) const = 0;
};

// The description of one result column as a driver reports it.
struct ColumnInfo {
  std::string name;
  int sqlType = 0;        // SQL_* type code
  std::string typeName;   // the server's type name ("nvarchar", "money", "varchar(30)")
  int64_t size = 0;       // characters for text, precision for numbers
  int decimals = 0;
  bool nullable = true;
};

// The runtime's field for a server column: char/nchar C(n), varchar/nvarchar
// V(n), text of no or very large length M, decimal/numeric N(p,s), int family
// I, bigint N(20,0), float/real B, bit L, date D, datetime family T, money Y,
// binary/varbinary Q(n), image and unlimited binary W, uniqueidentifier C(36).
// The type name decides where it is known, else the SQL type code.
FieldDef mapColumn(const ColumnInfo& c);

}  // namespace xb::odbc

// Local views of a container run through the local SQL engine: the rows of a
// view (USE viewname, REQUERY()) and the write-back of changed rows to their
// base tables through the view's key fields (what TABLEUPDATE() of a view
// cursor sends).
//
// Promises: queryView() reads the member tables shared and changes nothing;
// updateView() checks every changed row against its base row before writing
// any, holding the base rows' record locks, so a conflict writes nothing.
#pragma once

#if XB_DBC_VIEWS

#include <string_view>
#include <vector>

#include "xbase/dbc/database.h"
#include "xbase/sql/engine.h"

namespace xb::dbc {

using sql::Column;

constexpr int kNoKeyColumns = 1491;   // "No key columns specified for the update table <name>."
constexpr int kUpdateConflict = 1585; // "Update conflict in cursor <name>."

// Runs the view's SELECT. Member tables are found in the container (also
// written as database!table); ?name parameters are read from the variables.
// Throws the engine's errors (1562 for a view the container lacks).
sql::Result queryView(Database& db, std::string_view view);

// Writes back the rows of `fetched` whose updatable columns differ in `now`
// (same row order and columns). A base row is found by the key fields' old
// values, and by WhereType also by the old values of the updatable (2) or the
// changed (3, 4) columns. Returns the rows written. Nothing is sent when the
// view's SendUpdates is false. A base row that no longer matches throws 1585;
// a changed table without a key field among the view's columns throws 1491.
uint32_t updateView(Database& db, std::string_view view, const sql::Result& fetched,
                    const std::vector<std::vector<Value>>& now);

// A row added to the view: for every base table that has updatable columns
// among the view's, a row is appended with those columns' values (the other
// columns blank). Returns the rows appended; nothing when SendUpdates is off.
uint32_t insertViewRow(Database& db, std::string_view view, const std::vector<Column>& columns,
                       const std::vector<Value>& row);

// A row deleted from the view: its base row in every table that has
// updatable columns among the view's is found as updateView finds it and
// deleted. A base row that no longer matches throws 1585 and nothing is
// deleted; a table without a key field among the view's columns throws 1491.
uint32_t deleteViewRow(Database& db, std::string_view view, const std::vector<Column>& columns,
                       const std::vector<Value>& fetched);

}  // namespace xb::dbc

#endif  // XB_DBC_VIEWS

// The one way the stock engine sends a statement to the server's second
// connection (`oapp.sqlhndl2`) while a document is being saved: line notes,
// used quantities, last issue and purchase facts, a supplier return's stock
// change, new FIFO layers. Every value is a bound parameter (markers ?p1,
// ?p2, ... in the text, bound in order), never text put into the statement.
//
// By default the statement is sent at once. A save that holds its own
// server transaction installs a sink, which then receives every statement
// instead and decides when (and whether) it reaches the server.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "xbase/value/value.h"

namespace trav::stock {

struct SaveStatement {
  std::string sql;
  std::vector<xb::Value> params;
};

using SaveSqlSink = std::function<bool(const SaveStatement&)>;

// Sends `sql` with `params` (to the sink when one is installed, else on
// `oapp.sqlhndl2` at once). True when the statement ran (or the sink took
// it); false when there is no connection or the server refused it. Reports
// nothing and never throws.
bool saveSql(const std::string& sql, const std::vector<xb::Value>& params = {});

// Installs a sink for the current runtime (an empty one restores sending at
// once); answers the previous sink.
SaveSqlSink setSaveSqlSink(SaveSqlSink sink);

}  // namespace trav::stock

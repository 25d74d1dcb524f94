/*
 * Routes each statement of a save to the sink held by the current runtime or, without one,
 * straight to the second server connection.
 */
#include "stock/save_sql.h"

#include <exception>
#include <utility>

#include "frame/startapp.h"
#include "stock/stock_lookup.h"
#include "xbase/value/runtime.h"

namespace trav::stock {
namespace {
struct SinkHolder {
  SaveSqlSink sink;
};
}  // namespace

SaveSqlSink setSaveSqlSink(SaveSqlSink sink) { return std::exchange(xb::rt().ext<SinkHolder>().sink, std::move(sink)); }

bool saveSql(const std::string& sql, const std::vector<xb::Value>& params) {
  try {
    // Works on a copy, so a sink that replaces itself while running does not destroy the function
    // being executed.
    const SaveSqlSink sink = xb::rt().ext<SinkHolder>().sink;
    if (sink) return sink(SaveStatement{sql, params});
    auto app = oapp();
    if (!app || app->sqlhndl2 <= 0) return false;
    return stocklookup::query(int(app->sqlhndl2), sql, params).has_value();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace trav::stock

// Readers that the job-order, keyed-stock and lookup methods of the engine
// share: the firm's two server connections, a server query delivered as a
// named cursor with every value bound, and the stored movement rows of the
// current documents joined to their headers on DBF storage.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xbase/data/cursor.h"
#include "xbase/value/value.h"

namespace trav::jobrows {

// `oapp.sqlhndl` and `oapp.sqlhndl2` (-1 without `oapp`).
int firstConnection();
int secondConnection();

// Runs `sql` (markers ?p1, ?p2 ...) on `h` and opens its rows as the cursor
// `alias`. An open cursor of that name is closed first, so a failed query
// leaves no stale rows behind. False when the query failed. The selection
// is kept.
bool serverInto(int h, const std::string& sql, const std::vector<xb::Value>& params, const std::string& alias);

// Text of a row trimmed on both sides ("" when the field is missing).
std::string trimmed(const xb::Cursor& c, const char* name);

// A stored movement row: its record in skl_poh and its header's in skl_dokl.
struct Movement {
  uint32_t poh = 0;
  uint32_t dokl = 0;
};
// Walks the non-deleted rows of `poh` (skl_poh) whose header in `dokl`
// (skl_dokl) exists and is not deleted (with `currentOnly`, carries no
// archive mark either), in table order, with both cursors positioned;
// `keep` decides on each. The cursors are left at their end.
std::vector<Movement> storedMovements(xb::Cursor& poh, xb::Cursor& dokl, bool currentOnly,
                                      const std::function<bool(xb::Cursor&, xb::Cursor&)>& keep);

}  // namespace trav::jobrows

// The buffering functions of the language over the work areas of the current
// session: CURSORSETPROP / CURSORGETPROP("Buffering"), TABLEUPDATE,
// TABLEREVERT, GETFLDSTATE, GETNEXTMODIFIED, OLDVAL, CURVAL.
//
// An empty alias means the selected area; an unknown one is Error 13.
// The rows themselves are kept by the cursor (Cursor::buffering() and the
// methods beside it): pending rows are seen by reads in the same session and
// by nobody else until TABLEUPDATE writes them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "xbase/value/value.h"

namespace xb {

// CURSORSETPROP(prop, value, alias): "Buffering" 1..5. Error 1545 when rows
// are pending and the new mode would drop them; Error 1559 for an unknown
// property. True on success.
bool cursorSetProp(std::string_view prop, const Value& v, std::string_view alias = {});
Value cursorGetProp(std::string_view prop, std::string_view alias = {});
// TABLEUPDATE(rows, force, alias[, failed]): see Cursor::tableUpdate.
bool tableUpdate(int rows = 0, bool force = false, std::string_view alias = {}, std::vector<int64_t>* failed = nullptr);
// TABLEREVERT(all, alias): the number of rows reverted.
int tableRevert(bool all = false, std::string_view alias = {});
// GETFLDSTATE(field name | field number | 0 | -1, alias): a number, or for -1
// a string of the delete mark's state followed by every field's.
Value getFldState(const Value& field, std::string_view alias = {});
// GETNEXTMODIFIED(after, alias): 0 when no later row is pending.
int64_t getNextModified(int64_t after, std::string_view alias = {});
// OLDVAL / CURVAL(field, alias): "alias.field" accepted too.
Value oldVal(std::string_view field, std::string_view alias = {});
Value curVal(std::string_view field, std::string_view alias = {});

}  // namespace xb

// Card lookups shared by the pick lists, the price rule and the packaging
// step: the stock column of a warehouse resolved against a card table's
// fields, a row copied into a fresh cursor of the same columns, and the Tab
// keystroke that the catalogue-number entry pushes after writing a card
// (the desktop installs it; without one nothing happens).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "xbase/data/cursor.h"
#include "xbase/value/value.h"

namespace trav::cardlookup {

// The field of `c` that holds the stock of `warehouse`: "stav" + the trimmed
// code when the table has that column, else the total "stav". The code is
// never put into an expression unchecked.
std::string stockColumn(const xb::Cursor& c, const std::string& warehouse);

// Creates `alias` (replacing one of that name) with the columns of `from`
// and the rows `recnos` of it, and leaves it selected at its top. The
// source's pointer and order are not moved.
xb::Cursor& copyRows(xb::Cursor& from, const std::vector<uint32_t>& recnos, const std::string& alias);

// The first row of a server query on `oapp.sqlhndl2` with its markers
// ?p1... bound to `params`, delivered as cursor `alias`; false (and no
// cursor of that name) when it failed.
bool serverRowsInto(const std::string& sql, const std::vector<xb::Value>& params, const std::string& alias);

// Pushes the Tab keystroke through the installed callback; answers the
// previous one.
std::function<void()> setTabKeystroke(std::function<void()> push);
void pushTab();

}  // namespace trav::cardlookup

// Small helpers that posting, the FIFO rebuild and the recount share: typed
// reads of a cursor's fields, the header object's values, the record object
// `objmvar`, warehouse stock columns of a card, the layer walk in tag order,
// and the warehouses that count for the location stock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xbase/data/cursor.h"
#include "xbase/value/value.h"
#include "xbase/vars/object.h"
#include "xbase/vars/object_members.h"

namespace xb::dbf {
class Table;
}
namespace trav {
class skladengine;
}

namespace trav::stockwork {

// Character and numeric values for the engine's calls.
inline xb::Value C(const std::string& s) { return xb::Value::character(s); }
inline xb::Value N(double d) { return xb::Value::number(d); }
// Shows `t` in the wait window without waiting for a key.
void noWait(const std::string& t);

std::string text(const xb::Cursor& c, const char* f);   // trimmed; "" when missing
double num(const xb::Cursor& c, const char* f);         // 0 when missing
bool flag(const xb::Cursor& c, const char* f);          // false when missing
int32_t day(const xb::Cursor& c, const char* f);        // Julian day; 0 when missing or empty
// Quantities and prices compared as the tables keep them (3 places).
long long q3(double v);

// A property of the header object; Null when it lacks it or cannot be read.
inline xb::Value faValue(const std::shared_ptr<xb::Object>& fa, const char* name) {
  return xb::propertyValue(fa, name);
}
std::string faText(const std::shared_ptr<xb::Object>& fa, const char* name);  // trimmed
// The property as the object holds it (not trimmed); "" when it is not text.
std::string memberText(const std::shared_ptr<xb::Object>& o, const char* name);

// Sets a value of the engine's record object `objmvar` (nothing without one).
void setRecord(skladengine& e, const std::string& name, const xb::Value& v);
// Inserts the record object into `alias`; true when the insert did not fail.
bool insertRecord(skladengine& e, const std::string& alias);

// True when the card cursor has a numeric column STAV + code (code not empty).
bool hasStockColumn(const xb::Cursor& cards, const std::string& code);
// Adds `delta` to the column `name` of the current row when it is numeric.
void addTo(xb::Cursor& c, const std::string& name, double delta);

// The card padded to the key width the layer tags use.
std::string cardKey(const std::string& card);
// Record numbers of the rows of `c` for `card` in the order of `tag` (a tag
// whose key begins with the card number); deleted rows left out. The
// cursor's order and SET EXACT are kept.
std::vector<uint32_t> cardRows(xb::Cursor& c, const char* tag, const std::string& card);

// Whether warehouse `code` counts for the location stock: its `sklady` row
// has `zahrnstav`; a code without a row counts when `missingCounts`. An empty
// code never counts.
bool warehouseCounts(const std::string& code, bool missingCounts);

// The SQL Server firm is open (`oapp.lsql`).
bool sqlFirm();

// Writes the pending rows of the layer table `sklad` (DBF, buffered): each
// changed stored layer is locked and its quantity set to the stored value
// plus this save's change, so a layer another save consumed meanwhile keeps
// both consumptions; a layer this save emptied stays when the other's
// changes leave something (or a shortfall) in it. False when a lock is
// refused or the write fails; the rows stay pending then.
bool writeLayersByDifference(xb::Cursor& layers);

// Locks record `r` of `t`, trying again every 10 ms up to `tries` times
// while another writer holds it. False when it stays held.
bool lockWaiting(xb::dbf::Table& t, uint32_t r, int tries);

// Reads the layers of `card` from SQL Server into the cursor `sklad` and
// makes sure it has both layer tags; the selection is kept. nullptr when the
// query fails.
xb::Cursor* readCardLayers(const std::string& card);

// Opens `name` through opendbf when it is not open; the selection is kept.
xb::Cursor* ensureOpen(const std::string& name, double buffering = 0);

}  // namespace trav::stockwork

// Small readers that the line filling, the stock check and the loyalty points
// share: fields of a cursor read as blank when the cursor lacks them, the
// card row of a lookup with its stock in one warehouse, server queries with
// every value a bound parameter, and the key lists that the FIFO key
// assignment walks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "xbase/data/cursor.h"
#include "xbase/odbc/connection.h"
#include "xbase/value/value.h"

namespace trav::stocklookup {

// The field of the current row; 0, "" or false when the cursor has no such
// field or it holds another type.
double numField(const xb::Cursor& c, const char* name);
std::string textField(const xb::Cursor& c, const char* name);
bool flagField(const xb::Cursor& c, const char* name);

// The stock card as the stock check reads it; `found` false gives zeros.
struct Card {
  bool found = false;
  std::string alias;  // the cursor holding the card row
  bool kluc = false;
  std::string nahrada;
  double stav = 0, stavSkladu = 0, minstav = 0, rez_obj = 0, rezervacia = 0;
  // The card's column STAV + code (0 when the card or column is missing).
  double columnStock(const std::string& code) const;
};
// The current row of `alias` as a card, with the stock column of `warehouse`.
Card readCard(const std::string& alias, const std::string& warehouse);

// Runs `sql` on connection `h` with the markers ?p1, ?p2 ... bound to
// `params` in order. The rows, or nothing when the statement failed.
std::optional<xb::odbc::ResultSet> query(int h, const std::string& sql, const std::vector<xb::Value>& params);
// A statement written with plain ? markers, numbered ?p1, ?p2 ... in order
// for query() and the ODBC layer.
std::string numberedMarkers(const std::string& sql);

// A key with its quantity, in the order the FIFO walk takes them.
struct KeyQty {
  std::string key;
  double qty = 0;
};
// DBF: the layers of `sklad` of the item (exact) in the warehouse with a
// quantity above 0, summed per key, ordered by the first receipt date.
// Nothing when the layer table cannot be opened.
std::optional<std::vector<KeyQty>> layerKeysOf(const std::string& item, const std::string& warehouse);
// SQL Server: the rows of the server object `s_stavkluc` for the item and the
// warehouse, as the server returns them. Nothing when the query fails.
std::optional<std::vector<KeyQty>> serverKeys(const std::string& item, const std::string& warehouse);
// Installation PELORN: receipt rows of the view `spohyby` of the item (and its
// substitute) of kind "01" into warehouse "4" or "5", or of kind "05" from
// partner "003250", by date; the document number is the key.
std::optional<std::vector<KeyQty>> pelornKeys(const std::string& item, const std::string& substitute);

}  // namespace trav::stocklookup

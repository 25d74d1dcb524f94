// The stock tables that posting, recount and the FIFO rebuild write: one
// definition of each (columns in order, with the key widths of the open firm
// taken from `oapp`), the database container `sklad` that holds them with its
// views `spohyby` and `svydajenc`, the routine that builds the search keys of
// the two layer tags, and the opener of a posted table on either storage.
// The layouts are described in FORMAT.md beside this file.
//
// Every definition is built from the widths at the time of the call, so a
// firm with other key widths gets tables of its own widths; readers that
// search the layers build their keys with layerKeys() from the same widths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xbase/data/cursor.h"
#include "xbase/dbc/database.h"
#include "xbase/value/value.h"

namespace trav::stock {

// Key widths of the open firm (the `npm...` properties of `oapp`; the
// defaults without one).
struct KeyWidths {
  int sklcis = 6;    // card number `skl_cislo`
  int partner = 4;   // partner code
  int kluc = 20;     // variant key
  int strd = 3;      // cost centre
  int fa = 24;       // invoice number
  int objcis = 20;   // catalogue number
  int skup = 5;      // stock group
  int ucet = 6;      // account
};
KeyWidths keyWidths();

// Fixed widths the stock tables share.
constexpr int kIdDlWidth = 14;      // document key `id_dl`
constexpr int kDodListWidth = 10;   // document number
constexpr int kSkladWidth = 3;      // warehouse code
constexpr int kZakazkaWidth = 10;   // job order
constexpr int kStavWidth = 10;      // STAV + warehouse code: N(10,3)

// Names of the tables defined here, in the order the container is built.
const std::vector<std::string>& stockTableNames();

// The definitions. `warehouses` are the codes of `sklady`; druh_skl gets one
// column STAV + code for each (caption "Stav - " + code).
xb::dbc::TableSpec sklDokl();
xb::dbc::TableSpec sklDoklPozn();
xb::dbc::TableSpec sklDoklObr();
xb::dbc::TableSpec sklDoklDel();
xb::dbc::TableSpec sklPoh();
xb::dbc::TableSpec sklPohPoznpol();
xb::dbc::TableSpec skladLayers();  // table `sklad`: FIFO layers
xb::dbc::TableSpec sklPnc();
xb::dbc::TableSpec druhSkl(const std::vector<std::string>& warehouses);
xb::dbc::TableSpec sklKfg();
xb::dbc::TableSpec sklady();
// The definition of `name` (one of stockTableNames()); throws xb::Error 1562
// for another name.
xb::dbc::TableSpec tableSpec(const std::string& name, const std::vector<std::string>& warehouses);

// The stock columns of the card table (stock, last purchase and issue facts,
// reservations, location), which druhSkl() carries after the card's own.
std::vector<xb::dbc::FieldSpec> druhSklStockColumns(const std::vector<std::string>& warehouses);
// The column of one warehouse's stock: STAV + code, N(10,3), caption "Stav - " + code.
xb::dbc::FieldSpec stavColumn(const std::string& warehouse);

// One movement kind of `skl_kfg` that the system relies on.
struct MovementKind {
  const char* c_poh;
  const char* pr_vyd;
  const char* pohyb;
  bool pouz, predaj;
};
const std::vector<MovementKind>& movementKinds();

// Index tags: name, key expression.
struct TagSpec {
  std::string table, tag, expr;
};
const std::vector<TagSpec>& stockTags();
// Key expressions of the two layer tags of `sklad`.
extern const char* const kTagDruhExpr;
extern const char* const kTagDatumExpr;

// The search keys of a FIFO layer on the tags `druh` and `datum`: the card
// padded to its width, the price as STR(price, 10, 3), the key padded to its
// width, the date as its Julian day number in digits (blank for the empty
// date, as the tag stores it).
struct LayerKeys {
  std::string druh;
  std::string datum;
};
LayerKeys layerKeys(const std::string& skl_cislo, double nak_cena, const std::string& kluc, int32_t julianDay);

// Builds the tags `druh` and `datum` on a work cursor of layers (the rows of
// one card read from the server into a cursor shaped like `sklad`), so that
// it is searched with the same keys as the table. Throws xb::Error when the
// cursor lacks a column of the keys.
void indexLayerTags(xb::Cursor& c);

// The SELECT texts of the two views.
extern const char* const kViewSpohyby;
extern const char* const kViewSvydajenc;

// Creates the container `sklad.dbc` in `folder` with every table, tag,
// caption, the movement kinds, one `sklady` row per warehouse and the two
// views, built in a folder of its own beside and then linked in, so that a
// run killed part-way leaves the firm folder as it was. The container stays
// open as the current database. False with the reason in `error` when one
// of the files exists already or a step fails; nothing of this run stays
// then and no file that was there is touched.
bool createStockDatabase(const std::string& folder, const std::vector<std::string>& warehouses,
                         std::string* error = nullptr);

// Opens a posted table for a save: on a DBF firm through opendbf with table
// buffering (5); on a SQL Server firm (`oapp.lsql`) as an empty updatable
// cursor "select top 0 * from [name]" unless a cursor of that name is open.
// Only the names of stockTableNames() are accepted. True when the cursor is
// open afterwards; the caller's selection is kept.
bool openPostedTable(const std::string& name);

}  // namespace trav::stock

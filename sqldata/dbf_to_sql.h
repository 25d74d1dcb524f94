// Copies of DBF tables into a firm's SQL Server database and copies of tables
// inside the server: the copying operations of the schema maintenance object
// `sql_prikaz_proc`, as free functions over that object (its `sqlhndl`, its
// error protocol `popis_chyby` / `aerror_array` and its progress display).
//
// Promises:
// - every table name in a statement is bracketed, each part of a dotted name
//   on its own; row values are never composed into a statement: the insert
//   is prepared once per table and run per row with bound values;
// - `sql_dbftosql` empties or re-creates the target and fills it in one
//   transaction: an import that is stopped (Abort and No) takes it all back;
//   otherwise the rows that went in stay, also when an ignored row makes the
//   result false; `sql_tvorinsert` runs its
//   batch in one transaction: a failed copy leaves the old target as it was;
// - a DBF field type the server has no column for refuses the copy (with a
//   protocol entry) before anything is sent;
// - where nobody can answer (unattended run), a refused row is answered
//   Abort, then No: the copy fails and the target stays as it was.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sqldata/sql_prikaz_proc.h"
#include "xbase/dbf/table.h"
#include "xbase/value/value.h"

namespace trav::dbfsql {

// The server column for a DBF field: "CHAR (10) COLLATE x", "NUMERIC (12,3)",
// ...; nullopt for a type that has none. `collation` empty: no clause.
std::optional<std::string> columnType(const xb::dbf::FieldDef& f, const std::string& collation);

// A table name of one, two or three parts with each part bracketed
// ("FIRMA.dbo.t" -> "[FIRMA].[dbo].[t]"); parts already in brackets are
// taken without them. Throws xb::Error 1526 for an empty or invalid part.
std::string tableIdent(const std::string& name);

// The editable browse of the Retry answer: it may change the row's values
// before the insert runs again. Without one the row is retried unchanged.
using RowEditor = std::function<void(const std::vector<xb::dbf::FieldDef>& fields, std::vector<xb::Value>& row)>;
void setRowEditor(RowEditor editor);

// One DBF table `file` into the server table `table`. `recreate` (only a
// logical true counts) drops and creates the target; else it is emptied, or
// created when it does not exist. `structureOnly` sends no row. True when
// the target holds as many rows as were offered, or when the user chose to
// go on after aborting the table (those rows are kept). False after ignored
// rows keeps the rows that went in; any other false leaves the target as it
// was before the call. The source stays open under the
// table's alias and the work table "_pom_dbf.dbf" stays in the working
// folder, open as the cursor pom_dbf; the next call replaces both. Rows
// marked deleted are copied unless SET DELETED is on.
bool sql_dbftosql(sql_prikaz_proc& p, const std::string& table, const std::string& file,
                  const xb::Value& recreate = xb::Value::logical(false), bool structureOnly = false);

// Replaces (or creates) `target` by a copy of `source` without the columns
// ID_RIADOK and F_TIMESTAMP, in one batch and one transaction. False (logged
// "chyba pri inserte na SQL ") keeps the old target.
bool sql_tvorinsert(sql_prikaz_proc& p, const std::string& source, const std::string& target);

// The bulk transfer of the DBF folder `dbf_cesta` (or one chosen in a folder
// dialog through the presenter) into the firm's database; the text and
// picture tables are filled through their cursors (opendbf), and the progress
// window `otep` is made when there is none and left open. The working folder
// is restored whatever happens. False without a folder, when a table's copy
// fails or when the rows of a text or picture table do not reach the server
// (the tables copied before stay copied).
bool prevod_dbf_to_sql(sql_prikaz_proc& p);

// Empty server tables made from the tables of the database container
// `container` (a file dialog when it names no file), with their key columns
// and the container's column captions. False (after "Nemám vybranú žiadnu
// databázu ...") without a container; a table that cannot be made is
// reported and the next one follows.
bool vytvor_stru_z_foxu(sql_prikaz_proc& p, const std::string& container = {});

// The index keys of the user tables into the cursor `zoz_idx_sql`, without
// primary keys, the system statuses and sysdiagrams. False when the list
// cannot be read.
bool zisti_index_sql(sql_prikaz_proc& p);

// One index key as the catalogue lists it.
struct IndexKey {
  std::string table, index, column;
  int keycnt = 0;
  int64_t status = 0;
};
// The rows that zisti_index_sql leaves in `zoz_idx_sql`, read by the server.
std::optional<std::vector<IndexKey>> readIndexKeys(sql_prikaz_proc& p);

// Drops every listed index and creates those of "master_idx.dbf" in the
// working folder, each over all its key columns in the file's order. False
// (after "Nemam vzor indexov") without that file; refusals are logged and
// the next index follows.
bool zapis_index_sql(sql_prikaz_proc& p);

// An empty operation; true.
bool tvor_cursor(sql_prikaz_proc& p, const std::string& table, const std::string& alias, const std::string& condition,
                 const std::string& order);

}  // namespace trav::dbfsql

namespace trav {
// Nothing to register by itself: the class "sql_prikaz_proc" belongs to its
// own module, which calls the functions above from its methods.
void registerDbfToSql();
}  // namespace trav

// Schema maintenance steps of sql_prikaz_proc: the application filter, the
// drop and creation of the unique indexes, the database collation, the
// harvest of procedures, views and functions, the table existence and key
// column lookups, the stock view, the single-entry views, the database
// maintenance batch and the PostgreSQL structure check.
//
// Promises: every name goes into statement text as a delimited identifier
// ([name] with "]" doubled; "name" with '"' doubled on PostgreSQL) and every
// catalogue lookup binds its name; a refused statement never stops the step
// that sent it unless the step says so; no exception leaves a function.
// Messages marked "development mode" show only while xb::developmentMode().
#pragma once

#include <functional>
#include <string>

#include "sqldata/sql_prikaz_proc.h"
#include "xbase/value/value.h"

namespace trav::maint {

// Copies `sqlhndl` of `oapp` into the object when `oapp` holds one.
void Init(sql_prikaz_proc& o);

// Builds the cursor `vyber_dbf` (every field of `datazal` plus `ci_ide`)
// and sets `_druc` from the setting `druc`. False when `datazal` cannot be
// opened (vyber_dbf is then left as it was).
bool filter_aplikacii(sql_prikaz_proc& o, const xb::Value& letters = xb::Value());
// The application letters the filter marks by (exposed for the caller's
// own listing): the argument, or e_regcis with its extensions.
std::string filterLetters(const xb::Value& letters);

// Lists the unique indexes into `zistene_idx` and drops each; refused drops
// are passed over. False only when the list cannot be read.
bool zrus_idx(sql_prikaz_proc& o);
// Creates every index of `master_idx` (rows of one index together, over all
// its columns in row order) on the tables that exist. A unique index refused
// for duplicate values is logged to err.err; other refusals pass silently.
bool vytvor_idx(sql_prikaz_proc& o);
// One batch: single user with immediate rollback, the collation, multi user.
// Nothing is sent for an empty `default_collation`. False when refused.
bool zapis_collate_mdf(sql_prikaz_proc& o);
// Lists every user table column's collation into `zoz_coll_sql`.
bool zisti_collation(sql_prikaz_proc& o);
// Does nothing: a hook for a caller's own collation writer.
void zapis_collation(sql_prikaz_proc& o, const std::string& table, const std::string& column, const std::string& collation);
// Reads the user procedures, views and scalar functions into master_proc in
// `cpathmaster` (created empty first when missing). False when the object
// list cannot be read; master_proc then keeps its rows.
bool zisti_proc_sql(sql_prikaz_proc& o);

// True when a user table (not a view) of that name exists in any schema.
bool exist_sql_table(sql_prikaz_proc& o, const xb::Value& name);
// One stock column per warehouse on druh_skl and the view s_druhy over them.
bool sql_druhy_stav(sql_prikaz_proc& o);
// Redefines the seven single-entry views; a refused view is passed over.
bool jednoduche_oprava(sql_prikaz_proc& o);
// The first key column of a unique constraint of `table`, or false.
xb::Value zisti_ikeyfieldlist(sql_prikaz_proc& o, const xb::Value& table);
// Maintenance of database `name` on a connection of its own, which is left
// open in `sqlhndl`. False when the server name, the connection or the
// switch to the database fails; true otherwise (a failed batch is shown).
bool mdf_recovery(sql_prikaz_proc& o, const xb::Value& name);
// The structure check of a PostgreSQL database against master_mdf; false
// without the master file. `teplomer` is emptied at the end.
bool skontroluj_postgres(sql_prikaz_proc& o);

// The statement texts, for the tests and for a caller's own listing.
std::string druhyStavView(const std::vector<std::string>& stockColumns, bool location = false);

// The one builder of the card view s_druhy. The structure check uses the
// defaults; the stock procedures object takes the warehouses as delivered,
// adds no columns, shows LOCATION and tells its failures.
struct DruhyStavOptions {
  bool addColumns = true;  // add each missing warehouse column to druh_skl first
  bool codeOrder = true;   // warehouse columns in code order, else as given
  bool location = false;   // the view carries LOCATION after VYROBCA
  bool silent = true;      // failures only for the developer, else a message box
};
// Drops and creates the view over the warehouse `codes` ("XXX", "RRR" and
// codes that make no column name left out) through `run`. False when the
// drop or the create was refused.
bool druhyStavBuild(const std::function<xb::odbc::Outcome(const std::string&)>& run,
                    const std::vector<std::string>& codes, const DruhyStavOptions& opt);
std::vector<std::pair<std::string, std::string>> singleEntryViews();  // name, ALTER VIEW text

}  // namespace trav::maint

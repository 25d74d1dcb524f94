// sql_engine: the connection object of a SQL Server firm. It opens the two
// ODBC connections to one database — `lnhandle` for the cursor adapters and
// every update, `lnhandle2` for ad-hoc queries — and, while `loapphndl` is
// true, copies every assignment of them into `sqlhndl` and `sqlhndl2` of
// `oapp`. It has no closing step: releasing the object leaves its
// connections open for whoever took the handles.
//
// The object shows nothing: every operation reports through its result and
// `text_chyby`, which never holds a password or a connect string. Only the
// developer viewers `zisti_coll_prop` (a printed listing) and
// `zisti_maxtimestamp` (a notice) show something.
//
// Connect strings: "Driver=<driver>; Server=<server>" (one blank after the
// first semicolon only), then ";Trusted_Connection=Yes" or
// ";uid=<login>;pwd=<password>", then ";database=<database>" when a database
// is named (an empty name leaves the part out). Values go in
// trimmed (the driver name as it is); a value holding ";", "{" or "}" is
// enclosed in braces with each "}" doubled, so no value changes the string's
// shape. Names in catalogue queries and procedure calls go as bound
// parameters; a table name that a statement needs in its text is first found
// in the catalogue and bracketed.
//
// Every property is in the member table under its own name; setting
// `lnhandle`, `lnhandle2` or `text_chyby` by name runs its `_assign` hook.
//
// The developer generators (generators.cpp) are tools run by hand: they
// write the adapter descriptor library (descriptor.h, FORMAT.md) from the
// database of `sqlhndl` of `oapp`, test and fill the tables through it, build
// `master_dbc` from the database containers of a folder and the database
// from `master_dbc`, and print one table. They report through message boxes,
// notices and printed lines; only gen_master_sql and tvor_pohlad set
// `text_chyby`.
#pragma once

#include <string>

#include "xbase/value/value.h"
#include "xbase/vars/array.h"
#include "xbase/vars/object.h"

namespace trav {

struct AdapterDescriptor;
class DescriptorAdapter;

class sql_engine : public xb::Object {
 public:
  // Takes the driver name from `sql_client` of `oapp` (trimmed) when there is one.
  sql_engine();

  xb::Value sql_server = xb::Value::character("(local)");  // any value; a connect needs text
  std::string sql_user;
  std::string sql_password;
  std::string sql_databaza = "vzor";
  bool sql_truscon = false;  // Windows authentication: no login in the connect string
  std::string sql_client = "SQL Server";
  double lnhandle = 0;   // positive when open, -1 after a failed connect
  double lnhandle2 = 0;  // same values
  bool loapphndl = true;
  std::string text_chyby;
  std::string typ_sql = "SQL";
  xb::Array zoznam_databaz;
  // The developer generators': the library otvor_dbf and preved_data read,
  // the folder of the DBF files preved_data copies, the folder of the
  // containers gen_master_sql reads (empty: none chosen), the current folder
  // before gen_master_sql changed it, the containers it found.
  std::string nazov_vcx = "test";
  std::string path_data, path_dbc, path_old;
  xb::Array zoznam_dbc;

  XB_OBJECT_CLASS();

  // Assignment hooks: store the value; the two handles are also copied into
  // `oapp` (`sqlhndl`, `sqlhndl2`) while `loapphndl` is true, whatever the value.
  void lnhandle_assign(double value);
  void lnhandle2_assign(double value);
  void text_chyby_assign(const std::string& value);

  // Never-prompt option, then pripojenie_tvor(). False leaves `text_chyby`
  // "Chyba pripojenia na SQL server ..." (and `lnhandle` -1 when a connect
  // was tried).
  bool open_database();
  // Opens both connections unless `lnhandle` is already 1 or more (then true
  // at once, nothing opened). True when the first one opened (`text_chyby`
  // "OK"; a failed second one leaves `lnhandle2` -1); false with the error in
  // `text_chyby`, `lnhandle` -1 after a refused connect.
  bool pripojenie_tvor();
  // One extra connection with the same string, whatever `sql_server` holds:
  // its handle (-1 on failure), owned by the caller. No property changes.
  double pripojenie_tvor(const xb::Value& extra);
  // Connects without a database and disconnects again: true with `text_chyby`
  // "OK <typ_sql>" and `lnhandle` 0; false with the error text and `lnhandle` -1.
  bool test_pripojenia();

  // Catalogue helpers. Each answers false (0 for zistitimestamp) on failure
  // with the reason in `text_chyby` where the text names one.
  // `zoznam_databaz` = the server's databases; the first connection stays on master.
  bool zisti_databazy();
  // Nothing to do: the connect string chooses the database.
  bool prepni_databazu_sql() { return true; }
  // Whether the procedure qv_ci_tabulka answers for `table` (a parameter).
  bool zisti_tab_sql(const std::string& table);
  // Cursor `struktura`: every column of every user table (the argument only
  // names the table in the error text).
  bool zisti_strukt_tab(const xb::Value& table = xb::Value());
  // Prints the extended properties of the table's columns (on `sqlhndl` of `oapp`).
  bool zisti_coll_prop(const std::string& table);
  // Shows what the procedure qv_timestamp answers for `table` in a notice.
  bool zisti_maxtimestamp(const std::string& table);
  // The highest row version of `table` (on `sqlhndl` of `oapp`); 0 for an
  // empty table, an unknown table or a failed query.
  double zistitimestamp(const std::string& table);

  // The connect string, with or without the database.
  std::string connectString(bool withDatabase) const;

  // ---- developer generators ----
  // The setting naming the folder of the library the generator writes (its
  // last component names the library); the default is mapped by the file layer.
  static constexpr const char* kVcxSetting = "e_vcxtest";
  static constexpr const char* kVcxDefault = "D:\\WQVARO9\\KNIZNICE\\TEST";

  // Rebuilds the generator's library from the database of `sqlhndl` of
  // `oapp`: its old descriptors (and no other file) deleted, `dbf_sql` made
  // anew in the current folder with one row per table and view, one
  // descriptor per row. Leaves the cursors `mydbresult` (tables) and
  // `mycursor_zakl` (their columns) open. False when the catalogue cannot be
  // read or a descriptor cannot be written (a message says which).
  bool tvor_vcx_celok();
  // Appends the `dbf_sql` row of `tab_ulka` from its rows of `mycursor_zakl`:
  // schema, identity column, select, updatable and name lists, server form;
  // the table type from the current row of `mydbresult`. A type without a
  // schema entry gives a notice of 0.9 seconds and no entry. False when the
  // cursors are not open.
  bool tvor_strukturu(const std::string& tab_ulka);
  // The descriptor of the current `dbf_sql` row: a table (key `id_riadok`,
  // the insert refresh key from its unique constraint and the name rules),
  // a plain view (read-only, 500 rows at a time on a connection of its own)
  // or an updatable view (the `keyfield` of the current `master_proc` row).
  // False when there is no current row or the file cannot be written.
  bool tvor_vcx_tabulka();
  bool tvor_vcx_view();
  bool tvor_vcx_updview();
  // One step over the current row of `mycursor_zakl` (moved one row on): a
  // `dbf_sql` row of a one-column view; the column's server form.
  std::string tvor_sqltodbf(const std::string& tab_ulka);
  // Opens every class of the library `nazov_vcx` in a data session of its
  // own (closed afterwards). False at the first that fails, with the message.
  bool otvor_dbf();
  // Refills every table of the library `nazov_vcx` that has a file
  // `path_data`\<name>.dbf: the server's rows deleted and the file's rows
  // inserted in one transaction, so a refused row leaves the table as it
  // was (and ends the copy with false and a message). False without the library.
  bool preved_data();
  // Recreates `master_dbc` in the current folder from the containers of
  // `folder` (or `path_dbc` when no folder is given), which then stays the
  // current folder (`path_old` holds the one before). False with `text_chyby`
  // when no folder is chosen or it holds no container.
  bool gen_master_sql(const std::string& folder = {});
  // Creates the database `sql_databaza` when it cannot be switched to, then
  // every missing "Table" row of `master_dbc` from its `create_sql`; an
  // existing table gets its missing columns added and differing ones
  // altered. False with a message at the first refused step.
  bool tvor_sql_tabulky();
  // Prints one table or view read on a connection of its own (closed
  // again). False with `text_chyby` when no connection can be made; a table
  // the database lacks sets `text_chyby` and the select is tried all the same.
  bool tvor_pohlad(const std::string& name_tab_sql);
  // Nothing: kept for callers by name.
  void tvor_vcx(const xb::Value&) {}

  // The generator's library folder; the folder of the library `library`
  // (beside it unless the name holds a folder). Throw xb::Error 202 for a path
  // the file layer cannot map.
  std::string generatorLibraryFolder() const;
  std::string libraryFolder(const std::string& library) const;

 private:
  bool writeDescriptor(const AdapterDescriptor& d);
  bool refill(DescriptorAdapter& member, const std::string& source, std::string& why);
};

}  // namespace trav

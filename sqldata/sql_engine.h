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
// ";uid=<login>;pwd=<password>", then ";database=<database>". Values go in
// trimmed (the driver name as it is); a value holding ";", "{" or "}" is
// enclosed in braces with each "}" doubled, so no value changes the string's
// shape. Names in catalogue queries and procedure calls go as bound
// parameters; a table name that a statement needs in its text is first found
// in the catalogue and bracketed.
//
// Every property is in the member table under its own name; setting
// `lnhandle`, `lnhandle2` or `text_chyby` by name runs its `_assign` hook.
#pragma once

#include <string>

#include "xbase/value/value.h"
#include "xbase/vars/array.h"
#include "xbase/vars/object.h"

namespace trav {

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
  // Carried for the developer generators.
  std::string nazov_vcx, path_data, path_dbc, path_old;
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
};

}  // namespace trav

// sql_prikaz_proc: the schema maintenance object of one firm database. It
// brings the database on `sqlhndl` to the structure that the master tables
// describe (`master_mdf` columns, `master_idx` indexes, `master_proc`
// procedures, views and functions), makes sure the key-field user types
// exist, and harvests the master tables from a reference database.
//
// Promises:
// - every name in a statement's text is a delimited identifier ([name] with
//   "]" doubled on SQL Server, "name" on PostgreSQL) taken from the master
//   tables or the catalogue; names and captions written as literals are
//   N'...' with quotes doubled; catalogue lookups bind their names;
// - every failure a method reports goes to the protocol file err.err in the
//   working folder through `popis_chyby`, with the failing statement's
//   diagnostics in `aerror_array`; the file never carries a connect string
//   or a password;
// - nothing runs in a transaction: a step that fails leaves the earlier
//   steps' changes in place, and the next run takes up what is missing;
// - no exception leaves a public method.
//
// The master tables, the table list and `vyber_dbf` stay open in the data
// session after an alignment; the next alignment or harvest closes the
// master tables first. The progress window `otep` (class frm_tepl) and the
// structure-upgrade form e_konstu are outside components found by name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "xbase/odbc/connection.h"
#include "xbase/value/value.h"
#include "xbase/vars/array.h"
#include "xbase/vars/object.h"

namespace trav {

class sql_prikaz_proc : public xb::Object {
 public:
  // `sqlhndl` is taken from `oapp` when that holds a number.
  sql_prikaz_proc();

  double sqlhndl = 0;
  std::string sqldatabaza;
  std::string akt_databaza;  // schema of the base tables; set by skontroluj_mdf
  std::string default_collation = "Slovak_CI_AS";
  bool lci_full = false;
  std::string csqltype = "MS";  // "MS" SQL Server, anything else PostgreSQL
  std::string cpathmaster = "D:\\WQVARO9\\DBQVTABINI";
  std::string _druc = "P";
  std::string dbf_cesta;
  std::string text_chyby;  // a failed connection of mdf_recovery
  xb::Value teplomer = xb::Value::logical(false);
  bool tvor_protokol = true;
  std::string popis_chyby;  // every assignment by name runs popis_chyby_assign
  xb::Array aerror_array{1, 7};

  XB_OBJECT_CLASS();

  // One expected column: a row of master_mdf.
  struct MasterColumn {
    std::string table_name, column_nam, type_name;
    int column_siz = 0, buffer_len = 0, decimal_di = 0, nullable = 1;
    std::string is_nullabl, column_def, coll_name, caption_, table_typ;
  };
  // One live column as the server's catalogue reports it.
  struct LiveColumn {
    std::string column_name, type_name;
    int column_size = 0, buffer_length = 0, decimal_digits = 0, num_prec_r = 0, nullable = 1;
    std::string is_nullable, column_def, caption_, collation_;
  };

  // The table being aligned, its expected columns with the one positioned
  // on, its live columns and the statement being built.
  std::string table;
  std::vector<MasterColumn> expected;
  size_t position = 0;
  std::vector<LiveColumn> live;
  std::string statement;

  // Calls of the maintenance methods (filter_aplikacii, zrus_idx,
  // vytvor_idx, zapis_collate_mdf, zisti_proc_sql, exist_sql_table,
  // jednoduche_oprava, sql_druhy_stav), by name with their arguments.
  std::vector<std::string> stub_calls;

  // The protocol hook: stores the text; a non-empty text while
  // `tvor_protokol` is true appends the description line and every element
  // of `aerror_array` to err.err. A failed write changes nothing else.
  void popis_chyby_assign(const std::string& value);

  // Progress: `zobraz` of the public `otep` when it holds an object, else a
  // wait text that does not block.
  void frm_teplomer(const std::string& text, std::optional<double> percent = std::nullopt);

  // The alignment. `letters`: the application letters when it is text.
  // True when it ran to its end; false when the user types, the schema or
  // the table list of the defaults step could not be had (the earlier
  // steps' changes stay).
  bool skontroluj_mdf(const xb::Value& letters = xb::Value());
  // Rewrites master_mdf and master_idx in `cpathmaster` from the connected
  // reference database and updates master_proc there. False when the table
  // list or a table's columns cannot be read; the old files then stay.
  bool citaj_mdf();

  // Column operations on the current table (see `table`, `expected`,
  // `position`, `live`, `statement`).
  // Creates the table from its expected columns; false after its message.
  bool tvor_create();
  // Appends two blanks and the clause of the expected column at `position`
  // to `statement` and answers it; `repair` leaves the default out.
  std::string tvor_text(bool repair = false);
  // Reads the table's live columns into `live`; false (logged) when they
  // cannot be read, `live` then empty.
  bool stav_sql();
  // Drops a stray timestamp column and adds F_TIMESTAMP and ID_RIADOK where
  // missing; false (logged) at the first refusal.
  bool dopln_id();
  // Drops and writes one column caption (MS_Description) of a table or view.
  // False (logged) when the caption is refused.
  bool zapis_caption(const std::string& tabulka, const std::string& stlpec, const std::string& popis, bool view = false);

  // Key-field user types: true when the type exists in dbo or was created;
  // false after a message. An existing type is never altered.
  bool ut_nsklcis(double width);
  bool ut_npartner(double width);
  bool ut_nstredisko(double width);

  // Index, view and collation maintenance (schema_maint.h); each notes its
  // call in `stub_calls`.
  bool filter_aplikacii(const xb::Value& letters = xb::Value());
  bool zrus_idx();
  bool vytvor_idx();
  bool zapis_collate_mdf();
  bool zisti_proc_sql();
  bool exist_sql_table(const xb::Value& name);
  bool jednoduche_oprava();
  bool sql_druhy_stav();

  // The master file names ("master_mdf.dbf", ... or the "mastdo_" files).
  std::string masterFile(const std::string& kind) const;
  // Opens master_mdf / master_idx / master_proc under that alias (through
  // the definitions opener, or from `cpathmaster` in development mode or for
  // the edition's files); true when it is open afterwards.
  bool openMaster(const std::string& kind);
  // Runs a statement on `sqlhndl` with its ? markers bound to `params`; a
  // failure fills `aerror_array`.
  xb::odbc::Outcome run(const std::string& sql, std::vector<xb::odbc::Param> params = {});
  // A delimited identifier for this server kind.
  std::string ident(const std::string& name) const;

 private:
  bool postgres() const;
  xb::odbc::Connection* connection() const;
  xb::odbc::Outcome catalogueColumns(const std::string& name);
  xb::odbc::Outcome catalogueTables();
  void noteFailure(const xb::odbc::Outcome& o);
  void log(const std::string& text);
  bool align(const xb::Value& letters);
  bool alignTable(const std::string& name);
  void runMasterProc();
  void viewCaptions();
  bool writeCaption(const std::string& tabulka, const std::string& stlpec, const std::string& popis, bool view);
  bool readLiveColumns(const std::string& name, std::vector<LiveColumn>& out, bool details);
  bool keyType(const std::string& type, const std::string& keyTable, const std::string& keyColumn, double width,
               const std::string& msgTable, const std::string& msgWidth, const std::string& msgCreatePresent,
               const std::string& msgCreateAbsent);
  void dropDefault(const std::string& tabulka, const std::string& stlpec);
  // The default constraint "DF__" + `menoDf` in upper case + "__" + column.
  void addDefault(const std::string& tabulka, const std::string& menoDf, const std::string& stlpec, const std::string& type);
  std::vector<MasterColumn> readMasterColumns();
  bool harvest();

  std::vector<MasterColumn> master_;  // master_mdf as read at the alignment's start
  bool hasError_ = false;             // aerror_array holds an error
};

// Registers "sql_prikaz_proc" for creation by name (process-wide; safe to
// call more than once).
void registerSchema();

}  // namespace trav

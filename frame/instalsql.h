// The SQL side of the firm installation object: the firm's database on the
// server created or checked (`instalsql`) and, for a year-end archive, an
// archive database beside it filled with copies of the archived tables
// (`presundatasql`). The schema object ("sql_prikaz_proc") lives in the SQL
// data layer above this one and is reached by class name.
//
// Promises: database names go into statements only as bracketed identifiers
// (existence is asked with a bound name); an early return closes only the
// connection this routine opened, never the firm's own; a failed connect
// leaves `text_chyby` set and shows nothing; no exception leaves either
// routine.
#pragma once

#include <optional>
#include <string>

#include "frame/instalaciafirmy.h"

namespace trav {

// Creates (or with `citemp` true only checks) the database named by the last
// component of `adrfirmy` and aligns its structure; with `ciarchiv` given it
// builds an archive database filled by presundatasql. True when the run got
// to its end; false after its message (or with `text_chyby` for a failed
// connect), the host form's `retval` then false too.
bool instalsql(o_instalaciafirmy& o, const std::string& adrfirmy, std::optional<bool> citemp = std::nullopt,
               std::optional<bool> ciarchiv = std::nullopt);

// Copies the catalogue's archived tables of the firm database into the
// archive database `sqldatabaza` on the firm's connection `sqlhndl`, table by
// table. False when the archive has the firm's name, the table list is empty
// or a table's copy fails (the tables copied before stay).
bool presundatasql(o_instalaciafirmy& o);

// One row of the archive catalogue `datazal`.
struct DatazalRow {
  std::string alias, trieda, druct;
  bool noarchiv = false;
};
// The tables to archive for the letters `cktoreapl` and the book kind `druc`
// ("P" double-entry, "J" single-entry), in catalogue order.
std::vector<std::string> archiveTables(const std::vector<DatazalRow>& datazal, const std::string& cktoreapl,
                                       const std::string& druc);

}  // namespace trav

// The repair-order exchange between service branches and their centre:
// sendopravy ("_mas", a branch sends the changed orders of one guarantor with
// their documents and items) and impopravy ("_mph", the centre merges what the
// branches sent). The work of packing, upload, download and merging is the
// backup object's (the form's members `Zalohy` and `Zalimp`, made by name);
// the form supplies its hooks: the table list, the moves of the exchange
// tables on the centre's SQL Server and the forwarding of its progress.
//
// Promises:
// - the export date file "dexpzak<link>.mem" changes only after an export the
//   backup object reported done, so orders of a failed export go out again;
// - the hooks' statements name only the fixed exchange and temporary tables;
//   order data reach the server only as rows of the loaded files;
// - the export hook replaces a branch's orders in the exchange tables in one
//   server transaction: a refused deletion or insert leaves the old rows;
// - the import hook deletes from the exchange tables only the rows it copied,
//   and only after its files were written whole; a failed import leaves no
//   files of its own for the merge;
// - the FTP and SQL passwords of a link reach no log (they are handed to the
//   walk's scrubber).
//
// `paktable` of the member `Data` is a recording stand-in until its class is
// part of the build: the calls are kept per runtime in opravyStandInCalls().
#pragma once

#include <string>
#include <vector>

#include "transfer/trav_kom.h"
#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace xb {
class Cursor;
}

namespace trav {

// The export date file of a link, in the current folder: "dexpzak" + the link
// number with no blanks (every digit, also beyond four) + ".mem".
std::string dexpzakFile(double id_prenos);

// The transport set-up of the link at the current row of `link` (v_terminal)
// on the backup member `member` ("Zalohy" or "Zalimp") and the FTP client;
// then the link's values on the form, the member's Init again under the
// current folder and `gczalobjekt`. False (nothing set) for a kind other
// than "SQL_" or "FTP_".
bool nastavprenos(trav_kom& form, xb::Object& member, xb::Cursor& link);

// The branch export. False when the row's link is missing, of another kind,
// or when the backup object reported a failure (the date file then stays).
bool sendopravy(trav_kom& form);
// The centre import. False when no link fits or the import failed.
bool impopravy(trav_kom& form);

// The hooks of the members (`member` is the backup object that calls them).
bool zalohy_vytvorzoznamdbf(trav_kom& form, xb::Object& member);
bool zalimp_vytvorzoznamdbf(trav_kom& form, xb::Object& member);
bool opravy_sql_tmpexp(trav_kom& form, xb::Object& member);
bool opravy_sql_tmpimp(trav_kom& form, xb::Object& member);

// Calls that reached the stand-in of `Data.paktable`: "data.paktable(\"o_polozky\")".
std::vector<std::string>& opravyStandInCalls();

// Installs sendopravy and impopravy as the form's transfer handlers.
void registerOpravy();

}  // namespace trav

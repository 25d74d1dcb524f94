// IMPORT.DBC, the intermediate import database between the invoice imports
// and the accounting module: its seven tables (`i_dennik`, `i_doklady`,
// `i_dph`, `i_odbfakt`, `i_partner`, `i_dodfakt`, `i_odbpfakt`, every field
// not-null, no index) and the view `IDENNIK` of journal lines with their
// headers, and the emptying step of the imports that start from an empty
// database. The layout is described in FORMAT.md beside this file.
#pragma once

#include <string>
#include <vector>

#include "xbase/dbc/database.h"

namespace trav::exports {

// File name of the container in the firm folder.
inline constexpr const char* kImportDbc = "import.dbc";

// The widths of a container: the full one, or the narrower one of the SOFTIP
// import (`faktura` of `i_doklady` 10 characters, `i_dph` without `vnad23t`,
// `vsodb23` and `kv`, no `i_partner`, `i_dodfakt` and `i_odbpfakt`).
// `strdWidth` 0 takes the firm's cost-centre width.
struct ImportOptions {
  bool narrow = false;
  int strdWidth = 0;
};

// The tables in the order the container is built.
const std::vector<std::string>& importTableNames();
std::vector<std::string> importTableNames(const ImportOptions& layout);
// A table's definition with the partner width (`oapp.npmpartner`, default 4)
// and cost-centre width (`oapp.npmstrd`, default 3) of the open firm; throws
// xb::Error 1562 for a name not of importTableNames().
xb::dbc::TableSpec importTableSpec(const std::string& name);
xb::dbc::TableSpec importTableSpec(const std::string& name, const ImportOptions& layout);
// The view `IDENNIK` (columns, key, written-back columns, captions).
xb::dbc::ViewSpec idennikView();

// A layout of the container: its tables in the order they are created (the
// invoice imports of older installations create fewer tables, narrower
// fields and another column order). The view is the same in every layout.
using ImportLayout = std::vector<xb::dbc::TableSpec>;
// The connector's layout: importTableNames() by importTableSpec().
ImportLayout importLayout();
// The tables of `options` by their definitions.
ImportLayout importLayout(const ImportOptions& options);

// Creates import.dbc with every table and the view in `folder` (the current
// folder when empty). It is built in a folder of its own beside and linked in
// container first, so a run killed part-way leaves the folder as it was, and
// of two runs at once one builds and the other finds it made. The database is
// open and current afterwards (also when another run made it first). False
// with the reason in `error` when it could not be made or opened; an
// existing container is never touched.
bool vytvorimpdbc(const std::string& folder = {}, std::string* error = nullptr);
// The same with the tables of `layout`.
bool vytvorimpdbc(const ImportLayout& layout, const std::string& folder = {}, std::string* error = nullptr);

// The emptying step: `i_doklady`, `i_dennik`, `i_dph` and `i_odbfakt` each
// opened exclusively and emptied, one after another; a table another user
// holds is left as it is and the rest are still tried. When any failed:
// shows "Pomocný denník nemohol byť vymazaný, lebo s údajmi pracujú iní
// používatelia..." titled "Vymazanie záznamov" with an information icon and
// returns false (the import must then read nothing). Otherwise the four
// tables are open again, shared and unbuffered, and it returns true.
// With `vsetkyNaraz` all four are first held exclusively together and
// emptied only when every one of them was had: when one is held elsewhere,
// the message and false, and nothing is emptied.
bool vymazimport(bool vsetkyNaraz = false);

// Opens a table of IMPORT.DBC shared and unbuffered (each row is on disk once
// inserted) unless it is open already; the caller's selection is kept.
bool otvorimport(const std::string& name);

}  // namespace trav::exports

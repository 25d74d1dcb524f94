// The table-definition openers: `qvtabini` opens a definition table of
// settings (or the catalogue and master tables) by name from the folder
// DBQVTABINI on the search path, and creates a missing one from the
// declarative definitions shipped with the program; `qvtabsql` does the same
// for the tables of the SQL definitions (MASTER_PROC). Both leave the table
// open under its name in a free work area and do not change the selection.
#pragma once

#include <string>
#include <vector>

namespace trav {

// One row of a settings definition table.
struct DefinitionRow {
  std::string premenna, typ, defahodn;
};

// The shipped rows of a definition table, upper or lower case name; empty
// when none is shipped.
const std::vector<DefinitionRow>* shippedDefinition(const std::string& name);

// Opens (or creates from the shipped definition) the definition table `name`;
// true when a cursor of that alias is open afterwards.
bool qvtabini(const std::string& name);
// The same for "MASTER_PROC" (fields name_sql and orderby).
bool qvtabsql(const std::string& name);

// Makes qvtabini and qvtabsql callable by name.
void registerDefinitionRoutines();

}  // namespace trav

// The session register USERLOG.DBF and the administrator message table
// e_usermsg of the program folder: their layouts, where they live and how
// they are created. The register's rows mark live runs by their record
// locks: a row whose lock can be taken belongs to a run that has ended. The
// methods working on them are those of the application object (startapp.h);
// the layout is in FORMAT.md beside this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xbase/dbf/table.h"

namespace trav {

// The fields of a register created here.
std::vector<xb::dbf::FieldDef> userlogFields();
// The fields of a message table created here.
std::vector<xb::dbf::FieldDef> usermsgFields();

// The register's file in the program folder `e_cesta` (the default folder
// when that is empty), as found on disk ignoring case, else USERLOG.DBF.
std::string userlogPath();
// The message table's file there (e_usermsg.dbf).
std::string usermsgPath();

// Creates the table at `path` with `fields` unless a file is there. The
// table is written under a temporary name and linked into place, so another
// run never opens a half-written table and two runs creating it at once end
// with one table. False when it neither exists nor could be made.
bool createTableOnce(const std::string& path, const std::vector<xb::dbf::FieldDef>& fields);

// The record number of the run's own row in the register while the run is
// registered, 0 otherwise.
uint32_t registeredRow();

}  // namespace trav

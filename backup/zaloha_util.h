// Small helpers shared by the backup object's source files: reading fields
// of a row that may lack them, folders named the system's way (drive letters
// and backslashes) on this machine's disk, and reporting.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "xbase/data/cursor.h"
#include "xbase/value/value.h"

namespace trav::zal {

// The trimmed text of a field; "" when the cursor has no such field or it is
// not text.
std::string text(const xb::Cursor& c, const char* name);
// A logical field; false when missing.
bool flag(const xb::Cursor& c, const char* name);

// A folder or file of the system (drive letters, backslashes) on this
// machine's disk; "" when the name cannot be mapped.
std::string disk(const std::string& name);
// `folder` + "\" + `name`.
std::string join(const std::string& folder, const std::string& name);
// Creates the folder (and its parents); an existing folder is no error.
bool makeFolder(const std::string& folder);
bool exists(const std::string& path);
// The regular files of a folder matching a DOS mask, sorted by name (the
// directory order this program keeps), as full disk paths.
std::vector<std::string> filesOf(const std::string& folder, const std::string& mask);
// The files of a table: the .dbf path and, when present, its .fpt and .cdx.
std::vector<std::string> tableFiles(const std::string& dbfPath);

// A stop / warning box titled `title`.
void stop(const std::string& text, const std::string& title);
void warn(const std::string& text, const std::string& title);

}  // namespace trav::zal

namespace trav::zal {
// Closes the work area of `alias` in the current session when one is open.
void closeIfOpen(const std::string& alias);
}  // namespace trav::zal

namespace trav::zal {
// A DBF table of the firm's folder (not a cursor, a view or a server table,
// whose local store must not be written as if it were the table).
bool isDbfTable(xb::Cursor& c);
}  // namespace trav::zal

namespace trav::zal {
// Runs `body` in one transaction: all of it or nothing. A failure is rolled
// back and rethrown; when even the rollback fails, `ifNotUndone` (when given)
// runs first, so the caller can put its own copy of the files back.
void inTransaction(const std::function<void()>& body, const std::function<void()>& ifNotUndone = {});
// Marks every row of `c` that is not yet deleted as deleted.
void deleteAllRows(xb::Cursor& c);
// Removes the deleted rows of a DBF table for good (the table must be open
// exclusively); nothing for other cursors. Throws on failure.
void packRows(xb::Cursor& c);
}  // namespace trav::zal

namespace trav::zal {
// Copies each of `files` into the folder `aside` under its own name,
// replacing an older copy. Throws on the first file that cannot be copied.
void setAside(const std::vector<std::string>& files, const std::string& aside);
// Copies the copies made by setAside back over `files`, as far as it can.
void putBack(const std::vector<std::string>& files, const std::string& aside);
// Removes the copies made by setAside; missing ones are no error.
void dropAside(const std::vector<std::string>& files, const std::string& aside);
}  // namespace trav::zal

// Memory files (.mem): SAVE TO and RESTORE FROM in the engine's binary layout,
// shared with the suite's other programs (layout in FORMAT.md beside this file).
// Text is Windows-1250 in the file and UTF-8 in the program.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/value/value.h"
#include "xbase/vars/array.h"

namespace xb {

// One variable of a memory file: a value, or an array when `array` is set.
struct MemEntry {
  std::string name;  // lower case
  Value value;
  std::shared_ptr<Array> array;
};

// The bytes of a memory file holding `entries` in their order. An object (as a
// value or an array element) cannot be saved and raises error 11; an array of
// more than 65535 rows or columns raises error 39.
std::string encodeMem(const std::vector<MemEntry>& entries);
// Parses a whole memory file. A damaged or truncated file raises the engine's
// error for an invalid memory file (err::NotAMemFile) naming `fileName`.
std::vector<MemEntry> decodeMem(std::string_view bytes, const std::string& fileName = {});

// The file name as SAVE/RESTORE take it: ".mem" added when the name has no
// extension.
std::string memFileName(const std::string& path);

// SAVE TO path [ALL LIKE pattern | ALL EXCEPT pattern]: writes the visible
// variables (publics and privates; locals, objects and hidden variables are
// not saved) in creation order. The file is written beside its final place and
// renamed over it, so a failed save leaves any previous file as it was.
// Errors: 1705 when the file cannot be written (nothing replaced).
void saveMem(const std::string& path, std::string_view pattern = {}, bool except = false);
// The same for chosen entries (the suite writes one array alone this way).
void saveMemEntries(const std::string& path, const std::vector<MemEntry>& entries);

// RESTORE FROM path [ADDITIVE]: reads the whole file first; a missing file
// raises error 1, a damaged one err::NotAMemFile, and in both cases no variable
// changes. Then, without `additive`, the variables the current frame could
// release are released (at the top level every public). Each restored name
// replaces the value of the variable of that name that is visible (a public
// stays public); a name not visible becomes a private of the current frame, or
// a public at the top level.
void restoreMem(const std::string& path, bool additive = false);

}  // namespace xb

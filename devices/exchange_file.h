// Exchange files of a register's shared folder (IN.DAT, IN.TXT): written whole
// under a temporary name of their own, then put in place. Several registers,
// on several machines, share one folder, so a temporary name carries the
// machine's name and a random part and is created exclusively: no writer
// ever opens another's file. A new command file never replaces one that is
// there (the module has not taken it yet).
#pragma once

#include <filesystem>
#include <string>

namespace trav::exchange {

enum class Publish { Done, Taken, Failed };

// How a new file is put in place without replacing one.
enum class Method {
  Link,    // hard link of the written temporary file
  Rename,  // rename that refuses an existing name (a folder without hard links)
  Create,  // exclusive create of the file itself, written in place (neither works)
};

// `bytes` as the new file `target`: Done; Taken when a file of that name is
// there (left as it is); Failed when it could not be written (nothing left
// behind). Uses Link, and where the folder's file system has no hard links
// (a share of another system) Rename, else Create.
Publish publishNew(const std::filesystem::path& target, const std::string& bytes);
// The same by one method only.
Publish publishNew(const std::filesystem::path& target, const std::string& bytes, Method how);

// `bytes` as `target`, replacing it whole: written beside it, then renamed.
// False when it could not be written (the old file stays).
bool replaceFile(const std::filesystem::path& target, const std::string& bytes);

// A temporary name for `target` in its folder: the target's name, the
// machine's name and a random part.
std::filesystem::path temporaryName(const std::filesystem::path& target);

}  // namespace trav::exchange

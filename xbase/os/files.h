// The file layer: how a name that the system's code or its data gives becomes
// a file on this machine, and the file commands of the language on top of it.
//
// Promises:
// - Windows-style names from data (backslashes, drive letters "C:", UNC names
//   "\\server\share\...") are translated in one place, translate(); a drive
//   letter or a UNC share maps to a folder by a setting (FileContext), and
//   ".." never climbs above the mapped folder.
// - Every component of a name is looked up ignoring letter case, so
//   "USERLOG.DBF" finds "userlog.dbf" (and "DATA/Firma1" finds "data/firma1").
// - A name without a folder is looked for in the default folder first, then
//   along the search path (SET PATH).
// - Relative names are taken against the runtime's default folder, never the
//   process's working directory when a default folder is set.
// The state (default folder, search path, drives, shares) lives in the current
// runtime: rt().ext<FileContext>().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xb::os {

enum class DriveType { Fixed, Removable, Network, CdRom };

// One drive letter mapped to a folder of this machine.
struct Drive {
  char letter = 'C';             // upper case
  std::string folder;            // absolute Linux folder
  DriveType type = DriveType::Fixed;
  // The medium's size when the setting fixes it: a diskette folder on a big
  // disk still holds only 1.44 MB, less what is in it already.
  std::optional<uint64_t> capacityBytes;
  // Filled by drives(): what driveFreeBytes() answers.
  std::optional<uint64_t> freeBytes;
};

struct FileContext {
  std::string defaultFolder;          // empty: the process's working directory
  std::vector<std::string> searchPath;  // as given; each entry is translated when used
  std::vector<Drive> drives;          // by letter, at most one each
  // UNC prefixes ("\\server\share", compared ignoring case) and their folders.
  std::vector<std::pair<std::string, std::string>> shares;
  char currentDrive = 'C';            // the drive of a name like "\DATA\x.dbf"
};

FileContext& fileContext();  // rt().ext<FileContext>()

// SET PATH TO: a list separated by ';' or ','; blanks around entries dropped.
void setSearchPath(std::string_view list);
std::string searchPathText();  // the entries joined by ';'
// SET DEFAULT TO / CD: the folder is translated and must exist (else Error 202).
// A folder given with a drive letter makes that drive the current one.
void setDefaultFolder(std::string_view folder);
// The absolute default folder (the working directory when none is set).
std::string defaultFolder();

// Maps a letter. A setting text "folder[,type[,capacity bytes]]" with type one of
// fixed, removable, network, cdrom, e.g. "/srv/floppy,removable,1457664".
// Bad text leaves the drives unchanged and throws Error 202.
void setDrive(char letter, std::string_view setting);
void setDrive(const Drive& drive);
void setShare(std::string_view uncPrefix, std::string_view folder);
std::optional<Drive> driveOf(char letter);
// The mapped drives, A to Z, with their free space filled in.
std::vector<Drive> drives();
// Free bytes of a drive letter: the file system's free space, and with a
// capacity set, no more than the capacity less the files under its folder.
std::optional<uint64_t> driveFreeBytes(char letter);
// Free bytes available to us on the file system holding `path`.
std::optional<uint64_t> freeBytes(std::string_view path);

// A name from data to an absolute Linux path, without looking at the disk:
// separators unified, drive or share mapped, relative names put under the
// default folder (or under `base`, an absolute folder, when given), "." and
// ".." resolved lexically. An unmapped drive or share, or ".." above a
// drive's folder, throws Error 202 (Invalid path).
std::string translate(std::string_view name, std::string_view base = {});

// translate() and then each component matched ignoring case against what is
// on disk. Components that do not exist keep the case given, so the result
// also names a file about to be created. Throws as translate().
std::string resolve(std::string_view name);

// The file for `name`: a name with a folder is resolved; a bare name is looked
// for in the default folder, then along the search path. `defaultExt` (like
// "dbf") is added when the name has no extension. nullopt when not found or the
// name is invalid.
std::optional<std::string> findFile(std::string_view name, std::string_view defaultExt = {});

// FILE(): true when findFile() finds a regular file.
bool fileExists(std::string_view name);

// `relative` (from data) under `base`, refusing absolute names, drive letters
// and ".." that leaves base: those throw Error 202. Case is resolved on disk.
std::string confine(std::string_view base, std::string_view relative);

// A DOS-style mask match ('*' and '?'), ignoring case; "*.*" matches names
// without a dot too.
bool maskMatch(std::string_view mask, std::string_view name);

// File attributes as the DOS flags the system reads and sets.
// R is the owner's write permission cleared; H is a name starting with '.' or
// the stored flag; S and A are stored flags (A reads as set on files until it
// is cleared). Stored flags live in the extended attribute "user.xb.attrib".
struct Attributes {
  bool readOnly = false, hidden = false, system = false, archive = false, directory = false;
  std::string text() const;  // "RHSAD" positions, '.' where clear, e.g. "R..A."
  // The Windows attribute bits: R 1, H 2, S 4, D 16, A 32; 128 (normal) when
  // none is set.
  uint32_t bits() const;
  static Attributes fromBits(uint32_t bits);
  // Letters adding up flags: "R", "H", "S", "A" in any case; any other
  // letter adds nothing (so "" or "N" is a plain file).
  static Attributes fromLetters(std::string_view letters);
};
std::optional<Attributes> attributes(std::string_view name);
// Sets R, H, S and A (D is ignored). Returns false (errno text in `error`) when
// the file is missing or the file system refuses the stored flags.
bool setAttributes(std::string_view name, const Attributes& a, std::string* error = nullptr);

// One row of ADIR.
struct DirEntry {
  std::string name;
  uint64_t size = 0;
  int32_t date = 0;        // Julian day of the last change, local time
  std::string time;        // "hh:mm:ss", local time
  std::string attributes;  // Attributes::text()
};
// ADIR(mask [, attributes]): entries matching the mask (its folder part is
// resolved like any name), in directory order. Without "D" in `filter` folders
// are left out, without "H" hidden ones, without "S" system ones; "." and ".."
// are never listed. A missing folder gives no rows.
std::vector<DirEntry> adir(std::string_view mask, std::string_view filter = {});

// MD / RD. MD makes missing parents too. Failure throws Error (202 for a bad
// name, 1705 when refused, with the system's reason); RD refuses a folder
// that is not empty.
void makeDir(std::string_view folder);
void removeDir(std::string_view folder);

// Hard-links each of `names` from folder `from` into folder `into`, in order,
// never over an existing file. On the first failure the links made so far
// are removed again, `failed` names the file and `error` says why (false);
// `into` is then as it was.
bool linkFilesInto(const std::string& from, const std::string& into, const std::vector<std::string>& names,
                   std::string& failed, std::string& error);

// COPY FILE: `source` may hold a mask; `target` is a file (single source) or a
// folder. Each copy is written beside its target and renamed over it, so a
// failed copy never leaves a half file in place of a good one. Returns the
// number of files copied; throws Error 1 when nothing matches.
int copyFiles(std::string_view source, std::string_view target);
// Writes `bytes` as the whole file `path` (a path of this machine, not
// resolved): into a new file beside it under a name of its own, flushed to
// the disk, then renamed over it. Readers see the old file or the new one
// whole; two writers never share a temporary file. False (errno says why)
// leaves the old file as it was and no temporary file behind.
bool replaceFile(const std::string& path, std::string_view bytes);
// RENAME: one file or folder; the target must not exist. Throws on failure.
void renameFile(std::string_view from, std::string_view to);
// RENAME with masks: "*.txt" to "*.bak", "zal*.dbf" to "old\\*.dbf". In the
// target's stem and extension, '*' stands for the source's whole stem or
// extension and '?' for its character at that place. Every target is checked
// first (none may exist, no two may coincide), so a refused rename moves
// nothing. Returns the number renamed; without wildcards it is renameFile().
int renameFiles(std::string_view fromMask, std::string_view toMask);
// DELETE FILE / ERASE with a mask; returns the number deleted (0 is no error).
int deleteFiles(std::string_view mask);

// The temporary folder, TMPDIR when set and usable, else /tmp; ends with '/'.
std::string tempFolder();

// Name helpers of the language; they accept both '\' and '/' and keep the
// separators of their input.
std::string justFname(std::string_view path);  // "C:\a\b.txt" -> "b.txt"
std::string justPath(std::string_view path);   // "C:\a\b.txt" -> "C:\a"
std::string justExt(std::string_view path);    // "b.txt" -> "txt"
std::string justStem(std::string_view path);   // "C:\a\b.txt" -> "b"
std::string forceExt(std::string_view path, std::string_view ext);
std::string forcePath(std::string_view name, std::string_view folder);
// Adds a separator when missing: '\' when the path uses backslashes only, else '/'.
std::string addBs(std::string_view path);

}  // namespace xb::os

// ZIP archives over libzip: writing (deflate, optionally WinZip AES with a
// 128-, 192- or 256-bit key) and reading with checked extraction. A written
// archive appears only when complete: libzip writes a temporary file and
// renames it onto the name at commit(), so a failed or cancelled run keeps
// any older archive of that name. Extraction never writes outside its target
// folder and writes every file under a temporary name first.
#pragma once

#include "xbase/archive/archive.h"

#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct zip;  // libzip's archive handle

namespace xb::archive {

enum class ZipEncryption { None, Aes128, Aes192, Aes256 };

class ZipWriter {
 public:
  ZipWriter();
  ~ZipWriter();  // discards an archive that was not committed
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts a new archive at `path` (an existing one is replaced at commit).
  // False with error() when the folder cannot be used.
  bool create(const std::string& path);
  // Entries added after this are encrypted with `password` (None or an empty
  // password: stored in clear). False when this libzip cannot encrypt so.
  bool setPassword(const std::string& password, ZipEncryption method = ZipEncryption::Aes256);
  // Adds a file from disk under `entryName` ('/' separated). The file is read at commit().
  bool addFile(const std::string& diskPath, const std::string& entryName);
  // Adds the bytes of `data` under `entryName`.
  bool addMemory(const std::string& entryName, std::string data);
  // Adds the files of `folder` matching the DOS mask (and, recursive, its
  // subfolders with their relative names under `prefix`). False when the
  // folder cannot be read; a folder without matching files adds nothing.
  bool addFolder(const std::string& folder, const std::string& mask = "*.*", bool recursive = true,
                 const std::string& prefix = {});
  // Writes the archive. Success leaves the complete archive at the path;
  // failure or cancel (progress returned false) leaves the path as it was.
  bool commit(const Progress& progress = {});

  std::size_t entryCount() const { return entries_; }
  const std::string& error() const { return error_; }
  bool cancelled() const { return cancelled_; }

 private:
  bool fail(const std::string& text);
  bool applyEncryption(std::int64_t index);

  ::zip* zip_ = nullptr;
  std::string path_, error_, password_;
  std::uint16_t method_ = 0;
  std::deque<std::string> buffers_;
  std::size_t entries_ = 0;
  std::uint64_t totalBytes_ = 0;
  bool cancelled_ = false;
  const Progress* progress_ = nullptr;
  friend struct ZipCallbacks;
};

struct ZipEntry {
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t compressedSize = 0;
  std::time_t modified = 0;
  bool encrypted = false;
  bool directory = false;
  bool symlink = false;
};

class ZipReader {
 public:
  ZipReader();
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Opens an archive for reading. False with error() when it is missing or not a ZIP.
  bool open(const std::string& path);
  void close();
  // The password used for encrypted entries.
  void setPassword(const std::string& password);
  // True when every encrypted entry accepts the password (checked against the
  // entries' password verifiers and by reading the first encrypted entry
  // through); true for an archive without encrypted entries.
  bool verifyPassword();

  const std::vector<ZipEntry>& entries() const { return entries_; }
  bool hasEncrypted() const;

  // Extracts every entry into `folder` (created when missing). The names are
  // checked first: a hostile entry (absolute, drive letter, "..", a symbolic
  // link) makes the call fail with the entry in rejected() before anything is
  // written; a wrong password fails before anything is written. Files are
  // written under temporary names and renamed into place when complete.
  Result extractAll(const std::string& folder, const Progress& progress = {});
  // Extracts one entry (by its name in the archive) into `folder` under its
  // relative name, with the same checks.
  Result extract(const std::string& entryName, const std::string& folder);
  // Extracts one entry into the file `target` (an exact path, through a
  // temporary name). False with error(); `target` is then as before.
  bool extractTo(const std::string& entryName, const std::string& target);
  // Reads one entry into memory. False with error() for a missing entry, a
  // wrong password or damaged data.
  bool read(const std::string& entryName, std::string& out);

  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& text);
  Result extractIndexes(const std::vector<std::size_t>& which, const std::string& folder, const Progress& progress);
  bool extractOne(std::size_t index, const std::string& root, const std::string& relative, std::string& err);
  std::int64_t find(const std::string& name) const;

  ::zip* zip_ = nullptr;
  std::string path_, error_, password_;
  std::vector<ZipEntry> entries_;
};

}  // namespace xb::archive

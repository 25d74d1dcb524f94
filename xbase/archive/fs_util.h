// File-system helpers of the archive layer (internal): writing an extracted
// file under a target folder without ever leaving it, through a temporary
// name renamed into place only when the content is complete.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace xb::archive::detail {

// Creates the folders of `relative` (a name checked by safeEntryName) under
// `root`, refusing to pass through a symbolic link or a non-folder. With
// `includeLast` the last component is a folder too. False with `error`.
bool prepareParents(const std::string& root, const std::string& relative, bool includeLast, std::string& error);

// A temporary file beside `finalPath`. commit() renames it onto finalPath;
// without a commit the destructor removes it.
class TempFile {
 public:
  explicit TempFile(const std::string& finalPath);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  const std::string& finalPath() const { return final_; }
  const std::string& error() const { return error_; }
  // Closes the descriptor (the file stays until commit or destruction).
  bool close();
  // Closes and renames onto the final path. False with error() on failure.
  bool commit();

 private:
  std::string final_, path_, error_;
  int fd_ = -1;
  bool committed_ = false;
};

bool writeAll(int fd, const void* data, std::size_t size);
bool readFile(const std::string& path, std::string& out);
void setModified(const std::string& path, std::time_t when);

// A DOS-style file mask ("*.*" is every file), matched case-insensitively.
bool matchesMask(const std::string& name, const std::string& mask);

struct FolderFile {
  std::string path;      // on disk
  std::string relative;  // below the folder, '/' separated
  std::uint64_t size = 0;
  bool directory = false;
};
// The files of `folder` matching `mask` (folders too when recursive), sorted
// by relative name. Symbolic links to folders are not followed.
bool listFolder(const std::string& folder, const std::string& mask, bool recursive, std::vector<FolderFile>& out,
                std::string& error);

std::string errnoText(int e);

}  // namespace xb::archive::detail

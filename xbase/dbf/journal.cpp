#include "xbase/dbf/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "xbase/value/error.h"

namespace fs = std::filesystem;

namespace xb::dbf {

namespace {

struct FileImage {
  std::string path;
  bool existed = false;
  std::string bytes;
};

bool readWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

void syncDir(const std::string& file) {
  fs::path dir = fs::path(file).parent_path();
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes a file's old bytes back in place (or removes a file that did not
// exist) and syncs it.
bool putBack(const FileImage& f) {
  if (!f.existed) {
    std::error_code ec;
    fs::remove(f.path, ec);
    return !ec;
  }
  int fd = ::open(f.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, off_t(f.bytes.size())) == 0;
  size_t done = 0;
  while (ok && done < f.bytes.size()) {
    ssize_t n = ::pwrite(fd, f.bytes.data() + done, f.bytes.size() - done, off_t(done));
    if (n <= 0) ok = false;
    else done += size_t(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::string journalPath(const std::string& tablePath) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(tablePath, ec);
  return (ec ? tablePath : p.string()) + ".xbj";
}

bool recoverJournal(const std::string& tablePath) {
  const std::string j = journalPath(tablePath);
  std::error_code ec;
  if (!fs::exists(j, ec)) return false;
  // A live transaction keeps a write lock on its journal through its own
  // open file description: an open in any process, its own included, sees it.
  int fd = ::open(j.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) fd = ::open(j.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK) {
    ::close(fd);
    return false;
  }
  std::string bytes;
  bool read = readWhole(j, bytes);
  ::close(fd);
  if (!read) return false;
  // A journal without its end mark was never complete, so the table was not
  // written under it.
  size_t i = 0;
  auto line = [&](std::string& out) {
    size_t e = bytes.find('\n', i);
    if (e == std::string::npos) return false;
    out = bytes.substr(i, e - i);
    i = e + 1;
    return true;
  };
  std::string l, marker;
  std::vector<FileImage> files;
  bool complete = false;
  if (line(l) && l == "XBJ 1" && line(marker)) {
    while (line(l)) {
      if (l == "E") {
        complete = true;
        break;
      }
      std::istringstream ls(l);
      char tag = 0;
      int existed = 0;
      size_t size = 0;
      std::string name;
      ls >> tag >> existed >> size;
      std::getline(ls >> std::ws, name);
      if (tag != 'F' || name.empty() || name.find('/') != std::string::npos || i + size + 1 > bytes.size()) break;
      FileImage f;
      f.path = (fs::path(j).parent_path() / name).string();
      f.existed = existed != 0;
      f.bytes = bytes.substr(i, size);
      i += size + 1;
      files.push_back(std::move(f));
    }
  }
  std::string mark;
  bool committed = !marker.empty() && readWhole(marker, mark) && mark == "committed\n";
  if (complete && !committed)
    for (const FileImage& f : files)
      if (!putBack(f))
        throw Error(err::FileAccessDenied, "File access is denied: " + f.path + " cannot be put back from " + j + ".");
  fs::remove(j, ec);
  syncDir(j);
  return true;
}

}  // namespace xb::dbf

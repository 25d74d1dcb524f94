#include "xbase/archive/fs_util.h"

#include "xbase/archive/archive.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace xb::archive {

bool safeEntryName(const std::string& entry, std::string& relative, std::string& reason) {
  relative.clear();
  if (entry.empty()) {
    reason = "empty name";
    return false;
  }
  if (entry.find('\0') != std::string::npos) {
    reason = "NUL in name";
    return false;
  }
  std::string n = entry;
  std::replace(n.begin(), n.end(), '\\', '/');
  if (n.front() == '/') {
    reason = "absolute name";
    return false;
  }
  if (n.size() >= 2 && n[1] == ':' && std::isalpha(static_cast<unsigned char>(n[0]))) {
    reason = "drive letter";
    return false;
  }
  std::size_t pos = 0;
  while (pos <= n.size()) {
    std::size_t end = n.find('/', pos);
    if (end == std::string::npos) end = n.size();
    std::string part = n.substr(pos, end - pos);
    if (part == "..") {
      relative.clear();
      reason = "\"..\" in name";
      return false;
    }
    if (!part.empty() && part != ".") {
      if (!relative.empty()) relative += '/';
      relative += part;
    }
    pos = end + 1;
  }
  if (relative.empty()) {
    reason = "empty name";
    return false;
  }
  return true;
}

namespace detail {

std::string errnoText(int e) { return std::strerror(e); }

bool prepareParents(const std::string& root, const std::string& relative, bool includeLast, std::string& error) {
  std::string cur = root;
  std::size_t pos = 0;
  while (true) {
    std::size_t end = relative.find('/', pos);
    if (end == std::string::npos) {
      if (!includeLast) return true;
      end = relative.size();
    }
    cur += '/';
    cur += relative.substr(pos, end - pos);
    struct stat st {};
    if (::lstat(cur.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) {
        error = "a symbolic link on the way: " + cur;
        return false;
      }
      if (!S_ISDIR(st.st_mode)) {
        error = "not a folder: " + cur;
        return false;
      }
    } else if (::mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) {
      error = "cannot create folder " + cur + ": " + errnoText(errno);
      return false;
    }
    if (end >= relative.size()) return true;
    pos = end + 1;
  }
}

TempFile::TempFile(const std::string& finalPath) : final_(finalPath) {
  std::string tmpl = finalPath + ".xbtmp-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  fd_ = ::mkstemp(buf.data());
  if (fd_ < 0) {
    error_ = "cannot create " + tmpl + ": " + errnoText(errno);
    return;
  }
  path_ = buf.data();
  ::fchmod(fd_, 0644);
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !path_.empty()) ::unlink(path_.c_str());
}

bool TempFile::close() {
  if (fd_ < 0) return true;
  int r = ::close(fd_);
  fd_ = -1;
  if (r != 0) {
    error_ = "cannot write " + final_ + ": " + errnoText(errno);
    return false;
  }
  return true;
}

bool TempFile::commit() {
  if (path_.empty()) return false;
  if (!close()) return false;
  if (::rename(path_.c_str(), final_.c_str()) != 0) {
    error_ = "cannot rename onto " + final_ + ": " + errnoText(errno);
    return false;
  }
  committed_ = true;
  return true;
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t w = ::write(fd, p, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    size -= static_cast<std::size_t>(w);
  }
  return true;
}

bool readFile(const std::string& path, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  while (true) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (r == 0) break;
    out.append(buf, static_cast<std::size_t>(r));
  }
  ::close(fd);
  return true;
}

void setModified(const std::string& path, std::time_t when) {
  if (when <= 0) return;
  struct timespec ts[2];
  ts[0].tv_sec = when;
  ts[0].tv_nsec = 0;
  ts[1] = ts[0];
  ::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

bool matchesMask(const std::string& name, const std::string& mask) {
  if (mask.empty() || mask == "*" || mask == "*.*") return true;
  return ::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

static bool walk(const fs::path& dir, const std::string& prefix, const std::string& mask, bool recursive,
                 std::vector<FolderFile>& out, std::string& error) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) {
    error = "cannot read folder " + dir.string() + ": " + ec.message();
    return false;
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& e : entries) {
    std::string name = e.path().filename().string();
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    if (e.is_symlink(ec) ? false : e.is_directory(ec)) {
      if (!recursive) continue;
      FolderFile f;
      f.path = e.path().string();
      f.relative = rel;
      f.directory = true;
      out.push_back(f);
      if (!walk(e.path(), rel, mask, recursive, out, error)) return false;
    } else if (e.is_regular_file(ec) && matchesMask(name, mask)) {
      FolderFile f;
      f.path = e.path().string();
      f.relative = rel;
      f.size = e.file_size(ec);
      out.push_back(f);
    }
  }
  return true;
}

bool listFolder(const std::string& folder, const std::string& mask, bool recursive, std::vector<FolderFile>& out,
                std::string& error) {
  out.clear();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    error = "not a folder: " + folder;
    return false;
  }
  return walk(fs::path(folder), "", mask, recursive, out, error);
}

}  // namespace detail
}  // namespace xb::archive

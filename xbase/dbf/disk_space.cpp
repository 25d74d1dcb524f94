#include "xbase/dbf/disk_space.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "xbase/value/error.h"

namespace xb::dbf {

namespace {
std::function<bool(const std::string&, int64_t)>& fault() {
  static std::function<bool(const std::string&, int64_t)> f;
  return f;
}

bool full(int e) { return e == ENOSPC || e == EDQUOT; }
}  // namespace

void setSpaceFault(std::function<bool(const std::string& path, int64_t end)> f) { fault() = std::move(f); }

[[noreturn]] void throwWriteError(int errnum, const std::string& path) {
  if (full(errnum)) throw Error::of(err::DiskFull, path);
  throw Error(err::FileAccessDenied, "Error writing " + path + ": " + std::strerror(errnum) + ".");
}

bool reserveSpace(int fd, int64_t end, int64_t ahead, int64_t& reserved, const std::string& path) {
  if (fault() && fault()(path, end)) throw Error::of(err::DiskFull, path);
  if (end <= reserved) return true;
  struct stat st {};
  if (::fstat(fd, &st) != 0) throwWriteError(errno, path);
  int64_t from = reserved > st.st_size ? reserved : int64_t(st.st_size);
  // The room ahead first; when the disk has less, just what is needed.
  for (int64_t want : {end + ahead, end}) {
    if (want <= from) {
      reserved = want;
      return true;
    }
    int r;
    do r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(from), off_t(want - from));
    while (r != 0 && errno == EINTR);
    if (r == 0) {
      reserved = want;
      return true;
    }
    if (errno == EOPNOTSUPP || errno == ENOSYS) return false;
    if (!full(errno)) throwWriteError(errno, path);
  }
  throw Error::of(err::DiskFull, path);
}

void releaseSpace(int fd, int64_t& reserved) {
  struct stat st {};
  // Cutting a file frees every block past its new end, those taken ahead
  // included (a hole punched past the end is not freed everywhere).
  if (reserved > 0 && ::fstat(fd, &st) == 0 && reserved > st.st_size && ::ftruncate(fd, st.st_size + 1) == 0)
    (void)!::ftruncate(fd, st.st_size);
  reserved = 0;
}

}  // namespace xb::dbf

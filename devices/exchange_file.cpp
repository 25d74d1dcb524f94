// See exchange_file.h.
#include "devices/exchange_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <random>

namespace trav::exchange {

namespace fs = std::filesystem;

namespace {

std::string hostPart() {
  char buf[256] = {};
  // One byte is held back in the zeroed buffer, so a cut-off name still ends in a zero.
  if (::gethostname(buf, sizeof buf - 1) != 0) return "host";
  std::string out;
  for (const char* p = buf; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    out += (std::isalnum(c) || c == '-' || c == '_') ? char(c) : '_';
  }
  return out.empty() ? "host" : out;
}

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write() may take only part of the bytes, so the loop goes on from done. An interrupted call
    // is repeated; a result of 0 counts as failure, or the loop might never end.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Writes `bytes` to a new file `path` created exclusively. EEXIST in `err`
// when the name is taken; false on any failure (a file it made is removed).
bool createWith(const fs::path& path, const std::string& bytes, int& err) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    err = errno;
    return false;
  }
  bool ok = writeAll(fd, bytes);
  // errno is saved before close() can overwrite it. close() stands first in the condition so that
  // it runs even after a failed write, and its result counts because some file systems report
  // write errors only there.
  err = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

// The written temporary file of `target`; empty when it could not be made.
fs::path writeTemporary(const fs::path& target, const std::string& bytes) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path tmp = temporaryName(target);
    int err = 0;
    if (createWith(tmp, bytes, err)) return tmp;
    // Only a name clash is worth a new random name; a missing folder or a full disk would fail
    // again.
    if (err != EEXIST) break;
  }
  return {};
}

// The errors of a file system that makes no hard links (or no such rename).
bool unsupported(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOTSUP || err == ENOSYS || err == EINVAL; }

enum class Step { Done, Taken, Unsupported, Failed };

// link() itself refuses an existing name, so no other register can slip in between a check and the
// placing.
Step byLink(const fs::path& tmp, const fs::path& target) {
  if (::link(tmp.c_str(), target.c_str()) == 0) return Step::Done;
  const int err = errno;
  if (err == EEXIST) return Step::Taken;
  return err == EPERM || err == EOPNOTSUPP || err == ENOTSUP || err == ENOSYS ? Step::Unsupported : Step::Failed;
}

Step byRename(const fs::path& tmp, const fs::path& target) {
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return Step::Done;
  const int err = errno;
  if (err == EEXIST) return Step::Taken;
  // EINVAL counts as unsupported here because a file system that does not know RENAME_NOREPLACE
  // answers with it.
  return unsupported(err) ? Step::Unsupported : Step::Failed;
}

// Comes last in the fallback order, since a reader can see the target while it is still being
// written.
Publish byCreate(const fs::path& target, const std::string& bytes) {
  int err = 0;
  if (createWith(target, bytes, err)) return Publish::Done;
  return err == EEXIST ? Publish::Taken : Publish::Failed;
}

Publish result(Step s) { return s == Step::Done ? Publish::Done : s == Step::Taken ? Publish::Taken : Publish::Failed; }

}  // namespace

fs::path temporaryName(const fs::path& target) {
  static std::mt19937_64 gen{std::random_device{}() ^ (uint64_t(::getpid()) << 32)};
  char random[17];
  std::snprintf(random, sizeof random, "%016llx", static_cast<unsigned long long>(gen()));
  // The name extends the full target path, which keeps both in one folder: hard links and renames
  // do not work across file systems.
  fs::path tmp = target;
  tmp += "." + hostPart() + "." + random + ".tmp";
  return tmp;
}

Publish publishNew(const fs::path& target, const std::string& bytes, Method how) {
  if (how == Method::Create) return byCreate(target, bytes);
  fs::path tmp = writeTemporary(target, bytes);
  if (tmp.empty()) return Publish::Failed;
  Step s = how == Method::Link ? byLink(tmp, target) : byRename(tmp, target);
  // After a link both names lead to the same file, so the temporary one must go; a successful
  // rename has already used it up.
  if (s != Step::Done || how == Method::Link) ::unlink(tmp.c_str());
  return result(s);
}

Publish publishNew(const fs::path& target, const std::string& bytes) {
  fs::path tmp = writeTemporary(target, bytes);
  if (tmp.empty()) return Publish::Failed;
  Step s = byLink(tmp, target);
  // Only Unsupported leads to the next method. Taken and Failed are final, so a command file still
  // waiting is never tried again by other means.
  if (s == Step::Unsupported) {
    s = byRename(tmp, target);
    if (s == Step::Done) return Publish::Done;
  }
  ::unlink(tmp.c_str());
  if (s == Step::Unsupported) return byCreate(target, bytes);
  return result(s);
}

bool replaceFile(const fs::path& target, const std::string& bytes) {
  fs::path tmp = writeTemporary(target, bytes);
  if (tmp.empty()) return false;
  if (::rename(tmp.c_str(), target.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

}  // namespace trav::exchange

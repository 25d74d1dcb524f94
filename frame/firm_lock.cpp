#include "frame/firm_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/odbc/odbc.h"
#include "xbase/value/runtime.h"

namespace trav {

using xb::Value;
using xb::odbc::Param;

namespace {

// The byte of a named lock: above 2^40, beyond every byte the table engine
// locks (records, header, file lock and their waiting bytes lie below 2^33).
int64_t namedByte(const std::string& name) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return (int64_t(1) << 40) + int64_t(h % (uint64_t(1) << 30));
}

bool lockByte(int fd, int64_t at, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(at);
  fl.l_len = 1;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

FirmLock::FirmLock(double handle, std::string resource, Dbf how, std::string target, int waitMs)
    : handle_(int(handle)), resource_(std::move(resource)), how_(how), target_(std::move(target)), waitMs_(waitMs) {}

FirmLock::~FirmLock() {
  try {
    release();
  } catch (...) {
  }
}

bool FirmLock::take() {
  if (held_) return true;
  if (handle_ > 0) {
    xb::odbc::Connection* c = xb::odbc::connection(handle_);
    if (!c) return false;
    std::vector<Param> lock = {{"lnlock", Value::integer(0), true, false},
                               {"resource", Value::character(resource_)},
                               {"mode", Value::character("Exclusive")},
                               {"owner", Value::character("Session")},
                               {"timeout", Value::integer(waitMs_)}};
    auto o = c->execute("{? = call sp_getapplock(?, ?, ?, ?)}", lock);
    held_ = o.ok && !lock[0].value.isNull() && lock[0].value.toDouble() >= 0;
    return held_;
  }
  std::function<bool()> attempt;
  auto& set = xb::rt().set;
  const int reprocess = set.reprocess;
  if (how_ == Dbf::FileLock) {
    xb::Cursor* c = xb::session().cursor(target_);
    table_ = c ? c->table() : nullptr;
    if (!table_) return false;
    hadFileLock_ = table_->fileLocked();
    // One attempt at a time (SET REPROCESS may say "forever"), so the wait
    // stays ours to bound.
    set.reprocess = 1;
    attempt = [this] { return table_->flock(); };
  } else {
    fd_ = ::open(target_.c_str(), O_RDWR | O_CLOEXEC);  // a write lock needs a writable open
    if (fd_ < 0) return false;
    const int64_t at = namedByte(resource_);
    attempt = [this, at] { return lockByte(fd_, at, F_WRLCK); };
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
  for (;;) {
    held_ = attempt();
    if (held_ || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  set.reprocess = reprocess;
  if (!held_ && fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  return held_;
}

void FirmLock::release() {
  if (!held_) return;
  held_ = false;
  if (handle_ > 0) {
    if (auto* c = xb::odbc::connection(handle_)) {
      std::vector<Param> r = {{"lnlock", Value::integer(0), true, false},
                              {"resource", Value::character(resource_)},
                              {"owner", Value::character("Session")}};
      c->execute("{? = call sp_releaseapplock(?, ?)}", r);
    }
  } else if (fd_ >= 0) {
    ::close(fd_);  // an open file description's lock goes with it
    fd_ = -1;
  } else if (table_ && !hadFileLock_) {
    table_->unlockAll();
  }
  table_ = nullptr;
}

}  // namespace trav

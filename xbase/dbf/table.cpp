#include "xbase/dbf/table.h"
#include "xbase/dbf/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "xbase/dbf/disk_space.h"
#include "xbase/dbf/file_lock.h"
#include "xbase/dbf/memo_file.h"
#include "xbase/dbf/refresh.h"
#include "xbase/dbf/table_impl.h"
#include "xbase/text/codepage.h"
#include "xbase/text/numbers.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::dbf {

// ---------------------------------------------------------------- helpers

namespace {

// Read cache: aligned blocks, a bounded number of them, read ahead up to
// kReadAhead blocks at a time when reads move forward.
constexpr size_t kCacheBlockBytes = 4 * 1024;
constexpr uint32_t kReadAhead = 16;
constexpr size_t kCacheBytes = 16 * 1024 * 1024;
constexpr size_t kLoneBytes = 2 * 1024 * 1024;  // records kept one by one

int64_t monoMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}


// How long a block read from a shared table is used (SET REFRESH's second
// figure): -1 none is kept, max() until a lock or a header change.
// The write counter of a file shared by its opens in this process.
std::shared_ptr<std::atomic<uint64_t>> writeCounterOf(const struct stat& st) {
  static std::mutex m;
  static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<std::atomic<uint64_t>>> counters;
  std::lock_guard<std::mutex> g(m);
  auto& w = counters[{st.st_dev, st.st_ino}];
  auto c = w.lock();
  if (!c) {
    c = std::make_shared<std::atomic<uint64_t>>(0);
    w = c;
  }
  return c;
}

int64_t refreshWindowMs() {
  double s = refreshSetting().buffers;
  if (s < 0) return -1;
  if (s == 0) return std::numeric_limits<int64_t>::max();
  return int64_t(s * 1000);
}

bool knownVersion(uint8_t v) {
  switch (v) {
    case version::FoxBase:
    case version::DBase3Memo:
    case version::Vfp:
    case version::VfpAutoinc:
    case version::VfpVarchar:
    case version::FoxPro2Memo:
    case 0x04:  // dBASE IV without memo: same layout as 0x03
    case 0x8B:  // dBASE IV with memo
      return true;
    default:
      return false;
  }
}
bool isVfpVersion(uint8_t v) { return v == version::Vfp || v == version::VfpAutoinc || v == version::VfpVarchar; }

bool validType(char t, bool vfp) {
  switch (t) {
    case 'C': case 'N': case 'F': case 'L': case 'D': case 'M': return true;
    case 'G': case 'T': case 'I': case 'B': case 'Y': case 'W': case 'V': case 'Q': case '0': case 'P': return vfp || t == 'G' || t == 'P';
    default: return false;
  }
}

bool isMemoType(char t) { return t == 'M' || t == 'G' || t == 'W' || t == 'P'; }

Outcome corrupt(const std::string& path, const std::string& why) {
  return {err::NotADatabase, "Not a table: " + path + " (" + why + ")."};
}

// Set while a table just created is opened.
bool freshFile = false;

}  // namespace

int32_t todayJulian() {
  const Clock& c = rt().clock;
  if (!c.isSystem()) return datetimeDay(c.now());
  // The local date is looked up at most once a second (and again at local
  // midnight): a shared write asks for it every time.
  thread_local int64_t from = 0, until = 0;
  thread_local int32_t day = 0;
  const int64_t m = coarseMs();
  if (m >= from && m < until) return day;
  const int64_t now = c.now();
  day = datetimeDay(now);
  from = m;
  // The coarse clock lags by up to a tick: look again that much before midnight.
  until = m + std::min<int64_t>(1000, kMsPerDay - now % kMsPerDay - 10);
  return day;
}

Ymd todayYmd() {
  thread_local int32_t julian = 0;
  thread_local Ymd ymd;
  const int32_t j = todayJulian();
  if (j != julian) ymd = ymdFromJulian(j), julian = j;
  return ymd;
}

void stampDate(Header& h) {
  Ymd d = todayYmd();
  h.year = d.year, h.month = d.month, h.day = d.day;
}

bool preadRest(int fd, void* buf, size_t n, int64_t at, ssize_t got) {
  auto* p = static_cast<char*>(buf);
  for (ssize_t r = got;; r = ::pread(fd, p, n, off_t(at))) {
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r, n -= size_t(r), at += r;
    if (n == 0) return true;
  }
}

void pwriteRest(int fd, const void* buf, size_t n, int64_t at, const std::string& what, ssize_t got) {
  auto* p = static_cast<const char*>(buf);
  for (ssize_t r = got;; r = ::pwrite(fd, p, n, off_t(at))) {
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throwWriteError(errno, what);
    if (r == 0) throw Error(err::FileAccessDenied, "Error writing " + what + ".");
    p += r, n -= size_t(r), at += r;
    if (n == 0) return;
  }
}

bool formatNumber(double d, int width, int decimals, std::string& out) {
  out.clear();
  if (!std::isfinite(d)) {
    out.assign(size_t(width), '*');
    return false;
  }
  appendFixed(out, d, decimals);
  if (int(out.size()) <= width) {
    out.insert(0, size_t(width) - out.size(), ' ');
    return true;
  }
  out = str(d, width, decimals);
  return out.find('*') == std::string::npos;
}

std::string upperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return r;
}

std::string findIgnoringCase(const std::string& nearPath, const std::string& name) {
  auto slash = nearPath.rfind('/');
  std::string dir = slash == std::string::npos ? "." : nearPath.substr(0, slash == 0 ? 1 : slash);
  std::string prefix = slash == std::string::npos ? "" : nearPath.substr(0, slash + 1);
  struct stat st {};
  if (::stat((prefix + name).c_str(), &st) == 0) return prefix + name;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  std::string want = upperAscii(name), found;
  while (dirent* e = ::readdir(d)) {
    if (upperAscii(e->d_name) == want) {
      found = prefix + e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::string withExtension(const std::string& path, const char* lowerExt) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  std::string base = (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? path : path.substr(0, dot);
  std::string oldExt = base.size() < path.size() ? path.substr(base.size() + 1) : "";
  bool upper = !oldExt.empty() && std::all_of(oldExt.begin(), oldExt.end(), [](char c) { return !(c >= 'a' && c <= 'z'); });
  return base + "." + (upper ? upperAscii(lowerExt) : std::string(lowerExt));
}

bool isContainerPath(const std::string& path) {
  auto dot = path.rfind('.');
  return dot != std::string::npos && upperAscii(path.substr(dot + 1)) == "DBC";
}

FieldDef field(std::string name, char type, int width, int decimals, bool nullable) {
  FieldDef f;
  f.name = upperAscii(name);
  f.type = char(std::toupper(static_cast<unsigned char>(type)));
  switch (f.type) {
    case 'L': width = 1; break;
    case 'D': width = 8; break;
    case 'T': case 'B': case 'Y': width = 8; break;
    case 'I': width = 4; break;
    case 'M': case 'G': case 'W': if (width != 10) width = 4; break;
    default: break;
  }
  f.width = width;
  f.decimals = decimals;
  f.nullable = nullable;
  if (f.type == 'W' || f.type == 'Q' || f.type == 'G') f.binary = true;
  return f;
}

// ---------------------------------------------------------------- table

Table::Table() : impl_(std::make_unique<Impl>()) {}
Table::~Table() {
  try {
    close();
  } catch (...) {
  }
}

bool Table::readOnly() const { return mode_ == OpenMode::ReadOnly; }
uint16_t Table::memoBlockSize() const { return memo_ ? memo_->blockSize : 0; }
std::string Table::memoPath() const { return memo_ ? memo_->path : std::string(); }

int Table::fieldIndex(std::string_view name) const {
  std::string n = upperAscii(name);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name == n) return int(i);
  return -1;
}

TableDef Table::definition() const {
  TableDef d;
  d.version = hdr_.version;
  d.codepage = hdr_.codepageMark ? codepage_ : 0;
  d.fields = fields_;
  d.backlink = hdr_.backlink;
  d.structuralIndex = hdr_.flags & 0x01;
  d.container = hdr_.flags & 0x04;
  d.memoBlockSize = memo_ ? memo_->blockSize : 64;
  return d;
}

std::string Table::cdxPath() const {
  auto slash = path_.rfind('/');
  std::string file = withExtension(path_.substr(slash == std::string::npos ? 0 : slash + 1), isContainerPath(path_) ? "dcx" : "cdx");
  return findIgnoringCase(path_, file);
}

// Lays out a definition: offsets, null and length bits, the hidden _NullFlags.
static std::vector<FieldDef> layout(const TableDef& def, uint8_t ver, int& recordLength) {
  std::vector<FieldDef> out;
  int bits = 0;
  bool vfp = isVfpVersion(ver);
  for (FieldDef f : def.fields) {
    f.name = upperAscii(f.name).substr(0, 10);
    if (f.name.empty()) throw Error(err::FunctionArgument, "A field needs a name.");
    for (const auto& o : out)
      if (o.name == f.name) throw Error(err::FunctionArgument, "Field " + f.name + " is defined twice.");
    if (!validType(f.type, vfp) || f.type == '0') throw Error(err::DataTypeMismatch, "Field type " + std::string(1, f.type) + " is not valid in this table type.");
    FieldDef norm = field(f.name, f.type, f.width, f.decimals, f.nullable);
    f.width = norm.width;
    if (f.type == 'M' || f.type == 'G') f.width = vfp ? 4 : 10;
    if (f.type == 'C' && (f.width < 1 || f.width > 65535)) throw Error(err::FunctionArgument, "Field " + f.name + " has an invalid width.");
    if ((f.type == 'N' || f.type == 'F') && (f.width < 1 || f.width > 20 || f.decimals < 0 || f.decimals >= f.width))
      throw Error(err::FunctionArgument, "Field " + f.name + " has an invalid width or decimals.");
    if ((f.type == 'V' || f.type == 'Q') && (f.width < 1 || f.width > 254)) throw Error(err::FunctionArgument, "Field " + f.name + " has an invalid width.");
    if (f.type != 'N' && f.type != 'F' && f.type != 'B') f.decimals = 0;
    if (f.type == 'Y') f.decimals = 4;  // as the original engine's header and AFIELDS give it
    if (f.type == 'W' || f.type == 'Q') f.binary = true;
    if (!vfp) f.nullable = false, f.binary = false, f.autoinc = false;
    if (f.type != 'I') f.autoinc = false;
    out.push_back(f);
  }
  if (vfp) {
    for (auto& f : out)
      if (f.type == 'V' || f.type == 'Q') f.lengthBit = bits++;
      else f.lengthBit = -1;
    // A nullable V/Q field has its length bit before its null bit.
    bits = 0;
    for (auto& f : out) {
      if (f.type == 'V' || f.type == 'Q') f.lengthBit = bits++;
      f.nullBit = f.nullable ? bits++ : -1;
    }
  }
  if (bits > 0) {
    FieldDef nf;
    nf.name = "_NullFlags";
    nf.type = '0';
    nf.width = (bits + 7) / 8;
    out.push_back(nf);
  }
  int off = 1;
  for (auto& f : out) {
    f.offset = off;
    off += f.width;
  }
  recordLength = off;
  return out;
}

static uint8_t chooseVersion(const TableDef& def) {
  if (!isVfpVersion(def.version)) {
    bool memo = std::any_of(def.fields.begin(), def.fields.end(), [](const FieldDef& f) { return isMemoType(f.type); });
    if (def.version == version::FoxBase && memo) return version::FoxPro2Memo;
    return def.version;
  }
  bool var = false, autoinc = false;
  for (const auto& f : def.fields) {
    if (f.type == 'V' || f.type == 'Q' || f.type == 'W') var = true;
    if (f.type == 'I' && f.autoinc) autoinc = true;
  }
  if (def.version != version::Vfp) return def.version;
  return var ? version::VfpVarchar : autoinc ? version::VfpAutoinc : version::Vfp;
}

static std::string headerBytes(const std::vector<FieldDef>& phys, uint8_t ver, const Header& h, int recordLength) {
  bool vfp = isVfpVersion(ver);
  size_t hlen = 32 + 32 * phys.size() + 1 + (vfp ? kVfpBacklinkSize : 0);
  std::string b(hlen, '\0');
  auto* u = reinterpret_cast<unsigned char*>(b.data());
  u[0] = ver;
  u[1] = uint8_t(h.year % 100);
  u[2] = uint8_t(h.month);
  u[3] = uint8_t(h.day);
  putLe32(u + 4, h.recordCount);
  putLe16(u + 8, uint16_t(hlen));
  putLe16(u + 10, uint16_t(recordLength));
  u[28] = vfp ? h.flags : ver == version::FoxPro2Memo ? uint8_t(h.flags & 0x01) : 0;
  u[29] = h.codepageMark;
  for (size_t i = 0; i < phys.size(); ++i) {
    const FieldDef& f = phys[i];
    unsigned char* d = u + 32 + 32 * i;
    std::memcpy(d, f.name.data(), std::min<size_t>(f.name.size(), 10));
    d[11] = uint8_t(f.type);
    if (vfp) putLe32(d + 12, uint32_t(f.offset));
    if (f.type == 'C' && f.width > 255) {
      d[16] = uint8_t(f.width & 0xFF);
      d[17] = uint8_t(f.width >> 8);
    } else {
      d[16] = uint8_t(f.width);
      d[17] = uint8_t(f.decimals);
    }
    if (vfp) {
      uint8_t fl = 0;
      if (f.type == '0') fl |= 0x01;
      if (f.nullable) fl |= 0x02;
      if (f.binary) fl |= 0x04;
      if (f.autoinc) fl |= 0x0C;
      d[18] = fl;
      if (f.autoinc) {
        putLe32(d + 19, uint32_t(f.autoincNext));
        d[23] = f.autoincStep;
      }
    }
  }
  u[32 + 32 * phys.size()] = 0x0D;
  if (vfp && !h.backlink.empty()) std::memcpy(u + 32 + 32 * phys.size() + 1, h.backlink.data(), std::min<size_t>(h.backlink.size(), kVfpBacklinkSize));
  return b;
}

std::unique_ptr<Table> Table::tryCreate(const std::string& path, const TableDef& def, Outcome& out, bool overwrite) {
  out = {};
  try {
    uint8_t ver = chooseVersion(def);
    if (!knownVersion(ver)) {
      out = {err::FunctionArgument, "Unknown table type."};
      return nullptr;
    }
    if (def.fields.empty() || def.fields.size() > 255) {
      out = {err::FunctionArgument, "A table needs 1 to 255 fields."};
      return nullptr;
    }
    int reclen = 0;
    std::vector<FieldDef> phys = layout(def, ver, reclen);
    if (reclen > 65500) {
      out = {err::FunctionArgument, "Record is too long."};
      return nullptr;
    }
    bool memo = std::any_of(phys.begin(), phys.end(), [](const FieldDef& f) { return isMemoType(f.type); });
    if (memo && ver == version::FoxBase) ver = version::FoxPro2Memo;
    if (memo && ver == version::DBase3Memo) ver = version::FoxPro2Memo;  // we write FPT memos only
    Header h;
    stampDate(h);
    h.flags = uint8_t((def.structuralIndex ? 0x01 : 0) | (memo ? 0x02 : 0) | (def.container ? 0x04 : 0));
    h.codepageMark = def.codepage ? markFromCodepage(def.codepage) : 0;
    h.backlink = def.backlink;
    std::string bytes = headerBytes(phys, ver, h, reclen);
    bytes.push_back('\x1A');

    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      if (!overwrite) {
        out = {7, "File " + path + " already exists."};
        return nullptr;
      }
      // A table someone has open is not replaced under them.
      int busy = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      bool inUse = busy >= 0 && ::flock(busy, LOCK_EX | LOCK_NB) != 0;
      if (busy >= 0) ::close(busy);
      if (inUse) {
        out = {err::FileAccessDenied, "File access is denied: " + path + " is in use."};
        return nullptr;
      }
    }
    // Written beside and renamed, so a failure never leaves a half file.
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      out = {err::InvalidPath, "Cannot create " + path + ": " + std::strerror(errno) + "."};
      return nullptr;
    }
    try {
      pwriteFull(fd, bytes.data(), bytes.size(), 0, path);
    } catch (const Error& e) {
      ::close(fd);
      ::unlink(tmp.c_str());
      out = {e.number(), e.text()};
      return nullptr;
    }
    ::close(fd);
    if (memo) {
      std::string mp = withExtension(path, isContainerPath(path) ? "dct" : "fpt");
      if (!MemoFile::create(mp, def.memoBlockSize ? def.memoBlockSize : 64, out)) {
        ::unlink(tmp.c_str());
        return nullptr;
      }
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
      out = {err::FileAccessDenied, "Cannot create " + path + ": " + std::strerror(errno) + "."};
      ::unlink(tmp.c_str());
      return nullptr;
    }
    // A file just made has no journal to settle.
    freshFile = true;
    auto t = tryOpen(path, OpenMode::Exclusive, out);
    freshFile = false;
    return t;
  } catch (const Error& e) {
    freshFile = false;
    out = {e.number(), e.text()};
    return nullptr;
  }
}

std::unique_ptr<Table> Table::create(const std::string& path, const TableDef& def, bool overwrite) {
  Outcome out;
  auto t = tryCreate(path, def, out, overwrite);
  if (!t) throw Error(out.error, out.text);
  return t;
}

std::unique_ptr<Table> Table::open(const std::string& path, OpenMode mode) {
  Outcome out;
  auto t = tryOpen(path, mode, out);
  if (!t) throw Error(out.error, out.text);
  return t;
}

std::unique_ptr<Table> Table::tryOpen(const std::string& path, OpenMode mode, Outcome& out) {
  out = {};
  std::unique_ptr<Table> t(new Table());
  t->path_ = path;
  t->mode_ = mode;
  Impl& im = *t->impl_;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    out = {err::FileNotFound, "File " + path + " does not exist."};
    return nullptr;
  }
  // A transaction a crash interrupted is undone (or found committed) before
  // anything of the table is read.
  try {
    if (!freshFile) recoverJournal(path);
  } catch (const Error& e) {
    out = {e.number(), e.text()};
    return nullptr;
  } catch (const std::exception& e) {
    out = {err::FileAccessDenied, std::string("File access is denied: ") + e.what()};
    return nullptr;
  }
  // Without atime updates: every read after a write would otherwise dirty the inode.
  int flags = (mode == OpenMode::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  im.fd = ::open(path.c_str(), flags | O_NOATIME);
  if (im.fd < 0 && errno == EPERM) im.fd = ::open(path.c_str(), flags);  // not the file's owner
  if (im.fd < 0) {
    out = {err::FileAccessDenied, "File access is denied: " + path + "."};
    return nullptr;
  }
  // Shared and exclusive use: an flock on the open file description.
  if (::flock(im.fd, (mode == OpenMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    out = {err::FileAccessDenied, "File access is denied: " + path + " is in use."};
    return nullptr;
  }
  if (fstat(im.fd, &st) != 0) {
    out = {err::FileAccessDenied, "File access is denied: " + path + "."};
    return nullptr;
  }
  if (mode != OpenMode::Exclusive) {
    im.fileWrites = writeCounterOf(st);
    im.seenWrites = im.fileWrites->load();
  }
  int64_t size = st.st_size;
  unsigned char h[32];
  if (size < 33 || !preadFull(im.fd, h, 32, 0)) {
    out = corrupt(path, "file too short for a header");
    return nullptr;
  }
  if (mode != OpenMode::Exclusive) {
    // A read-only open maps read-only and never writes.
    im.headMap = mapHeader(im.fd, 32, mode == OpenMode::Shared);
    im.headMapFd = im.fd;
  }
  std::memcpy(im.seenHeader, h + 1, 7);
  im.seenHeaderValid = true;
  Header& hd = t->hdr_;
  hd.version = h[0];
  if (!knownVersion(hd.version)) {
    out = corrupt(path, "unknown version byte");
    return nullptr;
  }
  im.vfp = isVfpVersion(hd.version);
  hd.year = h[1] >= 100 ? 1900 + h[1] : (h[1] < 80 ? 2000 + h[1] : 1900 + h[1]);
  hd.month = h[2];
  hd.day = h[3];
  hd.recordCount = le32(h + 4);
  hd.headerLength = le16(h + 8);
  hd.recordLength = le16(h + 10);
  hd.flags = (im.vfp || hd.version == version::FoxPro2Memo) ? h[28] : 0;
  hd.codepageMark = h[29];
  if (hd.headerLength < 33 + 32 * 0 || hd.headerLength > size || hd.recordLength < 2) {
    out = corrupt(path, "header and record lengths do not fit the file");
    return nullptr;
  }
  std::string hb(hd.headerLength, '\0');
  if (!preadFull(im.fd, hb.data(), hb.size(), 0)) {
    out = corrupt(path, "header cannot be read");
    return nullptr;
  }
  const auto* u = reinterpret_cast<const unsigned char*>(hb.data());
  int off = 1;
  size_t pos = 32;
  bool terminated = false;
  while (pos + 1 <= hb.size()) {
    if (u[pos] == 0x0D) {
      terminated = true;
      break;
    }
    if (pos + 32 > hb.size()) break;
    FieldDef f;
    const char* nm = hb.data() + pos;
    f.name.assign(nm, strnlen(nm, 11));
    f.type = char(u[pos + 11]);
    f.width = u[pos + 16];
    f.decimals = u[pos + 17];
    if (f.type == 'C' && !im.vfp) {
      f.width += f.decimals * 256;
      f.decimals = 0;
    }
    uint8_t fl = im.vfp ? u[pos + 18] : 0;
    f.nullable = fl & 0x02;
    f.binary = fl & 0x04;
    f.autoinc = (fl & 0x08) && f.type == 'I';
    if (f.autoinc) {
      f.autoincNext = int32_t(le32(u + pos + 19));
      f.autoincStep = u[pos + 23];
    }
    // Flags the field's type cannot have (bits no writer sets, an
    // autoincrement that is no integer): the descriptor is damaged, and its
    // null bits or binary mark cannot be trusted either.
    const bool badFlags = (fl & 0xF0) || ((fl & 0x08) && f.type != 'I');
    if (!validType(f.type, im.vfp) || f.width == 0 || f.name.empty() || badFlags) {
      out = corrupt(path, "field descriptor " + std::to_string((pos - 32) / 32 + 1) + " is damaged");
      return nullptr;
    }
    // Decimals must leave room for digits before them; two fields of one name
    // make every reference ambiguous. Neither is written by a sound engine.
    if ((f.type == 'N' || f.type == 'F') && f.decimals >= f.width) {
      out = corrupt(path, "field " + f.name + " has " + std::to_string(f.decimals) + " decimals for width " + std::to_string(f.width));
      return nullptr;
    }
    for (const auto& g : im.phys)
      if (upperAscii(g.name) == upperAscii(f.name)) {
        out = corrupt(path, "field name " + f.name + " occurs twice");
        return nullptr;
      }
    f.offset = off;
    off += f.width;
    im.phys.push_back(f);
    pos += 32;
  }
  if (!terminated || im.phys.empty() || off != hd.recordLength) {
    out = corrupt(path, "field descriptors do not match the record length");
    return nullptr;
  }
  if (im.vfp) {
    size_t bl = pos + 1;
    if (bl + kVfpBacklinkSize <= hb.size()) {
      hd.backlink.assign(hb.data() + bl, strnlen(hb.data() + bl, kVfpBacklinkSize));
    }
  }
  // Null and length bits in field order; a V/Q field's length bit comes first.
  int bits = 0;
  for (auto& f : im.phys) {
    if (f.type == '0') {
      im.nullFlagsOffset = f.offset;
      im.nullFlagsWidth = f.width;
      continue;
    }
    if (f.type == 'V' || f.type == 'Q') f.lengthBit = bits++;
    f.nullBit = f.nullable ? bits++ : -1;
  }
  if (bits > im.nullFlagsWidth * 8) {
    out = corrupt(path, "_NullFlags is missing or too short for the null-capable fields");
    return nullptr;
  }
  for (size_t i = 0; i < im.phys.size(); ++i) {
    if (im.phys[i].type == '0') continue;
    im.physOfVisible.push_back(int(i));
    t->fields_.push_back(im.phys[i]);
    const FieldDef& f = im.phys[i];
    im.spans.push_back({int32_t(f.offset), int32_t(f.width), int16_t(f.nullBit), int16_t(f.lengthBit),
                        f.type == 'M' || f.type == 'G' || f.type == 'W' || f.type == 'P'});
  }
  t->codepage_ = codepageFromMark(hd.codepageMark);
  if (t->codepage_ == 0) t->codepage_ = 1250;  // no mark: the program's own code page
  // A torn last record (a writer died mid-append) is not counted.
  int64_t fit = (size - hd.headerLength) / hd.recordLength;
  if (int64_t(hd.recordCount) > fit) hd.recordCount = uint32_t(std::max<int64_t>(fit, 0));
  im.onDisk = hd.recordCount;

  bool memoFields = std::any_of(im.phys.begin(), im.phys.end(), [](const FieldDef& f) { return isMemoType(f.type); });
  if (memoFields) {
    im.memoDigits = !im.vfp;
    std::string want = withExtension(path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1),
                                     (hd.version == version::DBase3Memo || hd.version == 0x8B) ? "dbt" : isContainerPath(path) ? "dct" : "fpt");
    std::string mp = findIgnoringCase(path, want);
    if (mp.empty()) {
      out = {41, "Memo file " + withExtension(path, "fpt") + " is missing or is invalid."};
      return nullptr;
    }
    t->memo_ = std::make_unique<MemoFile>();
    bool dbt = hd.version == version::DBase3Memo || hd.version == 0x8B;
    if (!t->memo_->open(mp, mode == OpenMode::ReadOnly, mode != OpenMode::Exclusive, out, dbt)) return nullptr;
    t->memo_->table = t.get();
    if (!t->memo_->damage.empty()) {
      im.refuseWrites = true;
      im.refuseError = err::MemoFileInvalid;
      im.refuseText = "Memo file " + mp + " is missing or is invalid: " + t->memo_->damage + ".";
    }
  }
  if (hd.flags & 0x01) {
    std::string cdx = t->cdxPath();
    const auto& opener = structuralIndexOpener();
    if (opener && !cdx.empty()) {
      try {
        t->hook_ = opener(*t, cdx);
      } catch (const Error& e) {
        if (e.number() != err::IndexCorrupt) {
          out = {e.number(), e.text()};
          return nullptr;
        }
        // A damaged index is never written through: the table opens for
        // reading in record order, and every write fails with that error.
        im.refuseWrites = true;
        im.refuseError = err::IndexCorrupt;
        im.refuseText = e.text();
        return t;
      }
    }
    if (!t->hook_) {
      im.refuseWrites = true;
      im.refuseText = cdx.empty() ? "Structural index of " + path + " is not found; the table is open for reading only."
                                  : "Indexes of " + path + " cannot be maintained here; the table is open for reading only.";
    }
  }
  return t;
}

void Table::close() {
  Impl& im = *impl_;
  if (im.fd < 0) return;
  txnTableClosing(*this);
  std::exception_ptr failure;
  try {
    flush();  // records, header and the index's pages
  } catch (...) {
    failure = std::current_exception();
  }
  if (mode_ == OpenMode::Exclusive) releaseSpace(im.fd, im.reservedEnd);
  unmapHeader(im.headMap);
  im.headMapFd = -1;
  ::close(im.fd);  // drops every lock of this open
  im.fd = -1;
  im.locks.clear();
  im.lockImages.clear();
  im.dropCache();
  flocked_ = false;
  if (memo_) memo_->close();
  hook_.reset();
  if (failure) std::rethrow_exception(failure);
}

void Table::setIndexHook(std::unique_ptr<IndexHook> hook) {
  hook_ = std::move(hook);
  if (hook_ && impl_->refuseError == 0) impl_->refuseWrites = false;
}

int Table::writeRefusal() const {
  if (impl_->refuseWrites) return impl_->refuseError ? impl_->refuseError : err::ReadOnlyTable;
  return readOnly() ? err::ReadOnlyTable : 0;
}
const std::string& Table::writeRefusalText() const { return impl_->refuseText; }

void ensureOpen(const Table::Impl& im) {
  if (im.fd < 0) throw Error::of(err::NoTableInUse);
}

void ensureWritable(const Table& t, const Table::Impl& im) {
  ensureOpen(im);
  if (t.readOnly()) throw Error(err::ReadOnlyTable, "Cannot update the table " + t.path() + ", since it is read-only.");
  if (im.refuseWrites) throw Error(im.refuseError ? im.refuseError : err::ReadOnlyTable, im.refuseText);
}

uint32_t Table::recordsInFile() const {
  const Impl& im = *impl_;
  struct stat st {};
  if (im.fd < 0 || fstat(im.fd, &st) != 0 || st.st_size <= hdr_.headerLength) return 0;
  return uint32_t(std::min<int64_t>((st.st_size - hdr_.headerLength) / hdr_.recordLength, UINT32_MAX));
}

std::string Table::recordCountDamage() const {
  const Impl& im = *impl_;
  unsigned char b[4];
  if (im.fd < 0 || !preadFull(im.fd, b, 4, 4)) return {};
  const uint32_t counted = le32(b), whole = recordsInFile();
  if (int64_t(whole) <= int64_t(counted) + 1) return {};
  return "the header counts " + std::to_string(counted) + " records, the file holds " + std::to_string(whole);
}

void ensureSoundCount(const Table& t, Table::Impl& im, bool headerHeld) {
  if (im.countSound) return;
  std::string damage = t.recordCountDamage();
  if (!damage.empty() && !headerHeld && t.mode() != OpenMode::Exclusive &&
      lockWithRetry(im.fd, kHeaderLockByte, 1, true, -1, 10000)) {
    // Another writer's rollback writes the shorter count before it cuts the
    // file, under the header lock: only what is seen under it is damage.
    damage = t.recordCountDamage();
    unlockRange(im.fd, kHeaderLockByte, 1);
  }
  if (!damage.empty()) throw Error(err::TableCorrupt, "Table " + t.path() + " has become corrupted: " + damage + ".");
  im.countSound = true;
}

// Record count and date only (bytes 1-7).
void writeHeaderCount(Table::Impl& im, const Header& h, const std::string& path) {
  unsigned char b[7];
  b[0] = uint8_t(h.year % 100);
  b[1] = uint8_t(h.month);
  b[2] = uint8_t(h.day);
  putLe32(b + 3, h.recordCount);
  // Where today's pwrite is, so the order against the record writes holds.
  if (!im.storeDateAndCount(b)) pwriteFull(im.fd, b, 7, 1, path);
  std::memcpy(im.seenHeader, b, 7);
  im.seenHeaderValid = true;
  im.wrote();
}

// The automatic lock of a write: SET REPROCESS n > 0 attempts, otherwise up
// to 10 seconds; refused, Error 109.
void takeAutoLock(Table::Impl& im, uint32_t recno) {
  if (!takeLock(im, recordLockByte(recno), 1, rt().set.reprocess == 0 ? -1 : rt().set.reprocess, 10000))
    throw Error::of(err::RecordInUseByAnother);
}

void Table::flush() {
  Impl& im = *impl_;
  if (im.fd < 0 || readOnly()) return;
  if (!im.appendBuf.empty() || im.headerDirty) flushRecords();  // else it has nothing to write
  if (hook_) hook_->flush();
}

// Records and header only. The index of an exclusive table keeps its pages in
// memory until flush() or close; a crash loses the index, never records.
void Table::flushRecords() {
  Impl& im = *impl_;
  if (im.fd < 0 || readOnly()) return;
  if (!im.appendBuf.empty()) {
    // The count first: a crash before the records are all written leaves a
    // count past the file's end, which the next open cuts to the whole
    // records; the other way round it would leave records past the count,
    // which refuses writes as a damaged header.
    stampDate(hdr_);
    writeHeaderCount(im, hdr_, path_);
    int64_t at = int64_t(hdr_.headerLength) + int64_t(im.onDisk) * hdr_.recordLength;
    im.appendBuf.push_back('\x1A');
    pwriteFull(im.fd, im.appendBuf.data(), im.appendBuf.size(), at, path_);
    im.onDisk += uint32_t((im.appendBuf.size() - 1) / hdr_.recordLength);
    im.appendBuf.clear();
    im.headerDirty = true;
  }
  if (im.headerDirty) {
    stampDate(hdr_);
    writeHeaderCount(im, hdr_, path_);
    for (size_t i = 0; i < im.phys.size(); ++i) {
      if (!im.phys[i].autoinc) continue;
      unsigned char b[4];
      putLe32(b, uint32_t(im.phys[i].autoincNext));
      pwriteFull(im.fd, b, 4, int64_t(32 + 32 * i + 19), path_);
    }
    im.headerDirty = false;
  }
}

uint32_t Table::recordCount() {
  Impl& im = *impl_;
  ensureOpen(im);
  if (mode_ != OpenMode::Exclusive) {
    unsigned char h[7];
    if (im.readDateAndCount(h)) {
      // Another writer moved the count or the update date: what we hold of
      // the records may be old.
      if (im.seenHeaderValid && std::memcmp(h, im.seenHeader, 7) != 0) im.dropCache();
      std::memcpy(im.seenHeader, h, 7);
      im.seenHeaderValid = true;
      uint32_t n = le32(h + 3);
      struct stat st {};
      // An unchanged count was checked against the file's size when we learned it.
      if (n != hdr_.recordCount && fstat(im.fd, &st) == 0) {
        int64_t fit = (st.st_size - hdr_.headerLength) / hdr_.recordLength;
        if (int64_t(n) > fit) n = uint32_t(std::max<int64_t>(fit, 0));
      }
      hdr_.recordCount = n;
      im.onDisk = n;
    }
  }
  return hdr_.recordCount;
}

void Record::loadStored(const Table& table, const char* bytes, uint32_t recno) {
  table_ = &table;
  recno_ = recno;
  bytes_.assign(bytes, table.header().recordLength);
  pendingMemo_.clear();
  clearChanges();
}

bool Table::copyStoredRecords(uint32_t first, uint32_t count, char* out) const {
  const Impl& im = *impl_;
  const size_t rl = hdr_.recordLength;
  if (mode_ != OpenMode::Exclusive || im.fd < 0 || rl == 0 || first == 0 || count == 0 ||
      uint64_t(first) + count - 1 > hdr_.recordCount)
    return false;
  const uint32_t fromDisk = first <= im.onDisk ? std::min(count, im.onDisk - first + 1) : 0;
  if (fromDisk && !preadFull(im.fd, out, size_t(fromDisk) * rl, int64_t(hdr_.headerLength) + int64_t(first - 1) * int64_t(rl)))
    return false;
  for (uint32_t j = fromDisk; j < count; ++j) {
    size_t at = size_t(first + j - im.onDisk - 1) * rl;
    if (at + rl > im.appendBuf.size()) return false;
    std::memcpy(out + size_t(j) * rl, im.appendBuf.data() + at, rl);
  }
  return true;
}

Record Table::blank() const {
  Impl& im = *impl_;
  if (im.blankRecord.size() != hdr_.recordLength) {
    im.blankRecord.assign(hdr_.recordLength, ' ');
    for (const auto& f : im.phys) blankField(f, im.blankRecord.data() + f.offset);
    for (const auto& f : im.phys) setNullBit(im, im.blankRecord, f.lengthBit, true);  // empty varchar: length 0
  }
  Record r;
  r.table_ = this;
  r.bytes_ = im.blankRecord;
  return r;
}

// Reads the block holding `recno` (on disk) into the cache, dropping the least
// recently used blocks when the cache is full; returns the record's bytes.
// Small blocks keep scattered reads (records found through a tag) cheap; a
// read that continues from the block read last takes the following blocks
// with it in the same call, so a walk in record order reads large runs.
static const char* loadBlock(Table::Impl& im, uint32_t recno, size_t rl, uint16_t headerLength, const std::string& path) {
  using Block = Table::Impl::CacheBlock;
  if (im.perBlock == 0) im.perBlock = uint32_t(std::max<size_t>(1, kCacheBlockBytes / rl));
  if (im.loneMax == 0) im.loneMax = std::max<size_t>(64, kLoneBytes / rl);
  const uint32_t per = im.perBlock;
  const size_t maxBlocks = std::max<size_t>(2 * kReadAhead, kCacheBytes / (size_t(per) * rl));
  const uint32_t block = (recno - 1) / per;
  const uint32_t first = block * per + 1;
  uint32_t blocks = 1;
  if (block == im.lastLoaded + 1) blocks = std::min<uint32_t>(kReadAhead, (im.onDisk - 1) / per - block + 1);
  const uint32_t records = std::min<uint32_t>(blocks * per, im.onDisk - first + 1);
  const int64_t now = monoMs();
  // The object for block b: its old copy goes (perhaps short or old), and
  // when the cache is full the least recently used block gives its room.
  auto slot = [&](uint32_t b) {
    im.hot = nullptr;
    auto found = im.cacheIndex.find(b);
    if (found != im.cacheIndex.end()) {
      im.lru.erase(found->second);
      im.cacheIndex.erase(found);
    }
    Block out;
    if (im.lru.size() >= maxBlocks) {
      out = std::move(im.lru.back());
      im.cacheIndex.erase(out.block);
      im.lru.pop_back();
    }
    out.block = b;
    out.loadedMs = now;
    return out;
  };
  Block* wantedBlock = nullptr;
  auto keep = [&](Block&& b) {
    im.lru.push_front(std::move(b));
    im.cacheIndex[im.lru.front().block] = im.lru.begin();
    if (im.lru.front().block == block) wantedBlock = &im.lru.front();
    return im.lru.front().bytes.data();
  };
  auto read = [&](char* into, size_t n) {
    if (!preadFull(im.fd, into, n, int64_t(headerLength) + int64_t(first - 1) * int64_t(rl)))
      throw Error(err::TableCorrupt, "Table " + path + " has become corrupted.");
  };
  im.lastLoaded = block + blocks - 1;
  if (blocks == 1) {  // straight into the block
    Block b = slot(block);
    b.count = records;
    b.bytes.resize(size_t(records) * rl);
    read(b.bytes.data(), b.bytes.size());
    const char* at = keep(std::move(b)) + size_t(recno - first) * rl;
    im.hot = wantedBlock;
    return at;
  }
  im.readBuf.resize(size_t(records) * rl);
  read(im.readBuf.data(), im.readBuf.size());
  const char* wanted = nullptr;
  for (uint32_t k = 0; k < blocks; ++k) {
    uint32_t from = k * per;
    Block b = slot(block + k);
    b.count = std::min(per, records - from);
    b.bytes.assign(im.readBuf.data() + size_t(from) * rl, size_t(b.count) * rl);
    const char* at = keep(std::move(b));
    if (k == 0) wanted = at + size_t(recno - first) * rl;
  }
  im.hot = wantedBlock;
  return wanted;
}

bool Table::tryRead(uint32_t recno, Record& into) { return readRecord(recno, into, false); }
void Table::dropReadCache() {
  if (mode_ != OpenMode::Exclusive) impl_->dropCache();
}
bool Table::tryReadFresh(uint32_t recno, Record& into) { return readRecord(recno, into, true); }

bool Table::readRecord(uint32_t recno, Record& into, bool fresh) {
  Impl& im = *impl_;
  ensureOpen(im);
  if (recno == 0) return false;
  if (mode_ == OpenMode::Exclusive) return readStored(recno, into, fresh);
  // Another process's rollback may have cut the table below the count we
  // hold: its records are gone, not damage. The mapped header tells at the
  // cost of a load; without it a short read does. A sound file never holds
  // fewer records than its header counts (an append writes the record
  // before the count, a rollback the count before it cuts the file), so a
  // short read used a count already gone: the count is taken again and the
  // read repeated, and only a read that stays short is damage. More than
  // once: between this open's looks the count may fall and rise again (a
  // rollback, then others' appends).
  if (recno > hdr_.recordCount || im.mappedCountBelow(hdr_.recordCount)) recordCount();
  for (int attempt = 0;; ++attempt) {
    try {
      return readStored(recno, into, fresh);
    } catch (const Error& e) {
      if (e.number() != err::TableCorrupt || attempt == 3) throw;
    }
    recordCount();
    im.dropCache();
  }
}

bool Table::readStored(uint32_t recno, Record& into, bool fresh) {
  Impl& im = *impl_;
  if (recno > hdr_.recordCount) return false;
  into.table_ = this;
  into.recno_ = recno;
  if (!into.pendingMemo_.empty()) into.pendingMemo_.clear();
  into.clearChanges();
  size_t rl = hdr_.recordLength;
  takeRecordRoom(into.bytes_, rl);
  if (recno > im.onDisk) {  // still in the append buffer
    into.bytes_.assign(im.appendBuf, size_t(recno - im.onDisk - 1) * rl, rl);
    return true;
  }
  if (mode_ == OpenMode::Exclusive) {
    const char* at = im.cached(recno, rl);
    if (!at) {
      auto it = im.lone.find(recno);
      if (it != im.lone.end()) {
        into.bytes_ = it->second.bytes;
        return true;
      }
    }
    if (at || im.missWantsBlock()) {
      if (at) im.hit();
      else at = loadBlock(im, recno, rl, hdr_.headerLength, path_);
      into.bytes_.assign(at, rl);
      return true;
    }
  }
  bool locked = im.locks.count(recno) > 0;
  if (!fresh && locked) {
    if (const std::string* image = im.lockImages.find(recno)) {
      into.bytes_ = *image;
      return true;
    }
  }
  // A record we hold locked is read from the file: no cache rule applies.
  const int64_t window = locked ? -1 : refreshWindowMs();
  if (mode_ != OpenMode::Exclusive && !fresh && !locked && window >= 0) {
    im.checkOtherOpens();
    const char* at = nullptr;
    auto inTime = [&](int64_t loadedMs) {
      return flocked_ || window == std::numeric_limits<int64_t>::max() || monoMs() - loadedMs < window;
    };
    if (Impl::CacheBlock* b = im.blockOf(recno)) {
      uint32_t k = (recno - 1) % im.perBlock;
      if (inTime(b->loadedMs) && k < b->count) at = b->bytes.data() + size_t(k) * rl;
    }
    if (!at) {
      auto it = im.lone.find(recno);
      if (it != im.lone.end()) {
        if (inTime(it->second.loadedMs)) {
          into.bytes_ = it->second.bytes;
          return true;
        }
        im.lone.erase(it);
      }
    }
    if (at || im.missWantsBlock()) {
      if (at) im.hit();
      else at = loadBlock(im, recno, rl, hdr_.headerLength, path_);
      into.bytes_.assign(at, rl);
      return true;
    }
  }
  into.bytes_.resize(rl);
  if (!preadFull(im.fd, into.bytes_.data(), rl, int64_t(hdr_.headerLength) + int64_t(recno - 1) * int64_t(rl)))
    throw Error(err::TableCorrupt, "Table " + path_ + " has become corrupted.");
  char* c = im.cached(recno, rl);
  if (c) std::memcpy(c, into.bytes_.data(), rl);
  auto lone = im.lone.empty() ? im.lone.end() : im.lone.find(recno);
  if (lone != im.lone.end()) lone->second = {monoMs(), into.bytes_};  // the fresher image
  else if (!c && !locked && (mode_ == OpenMode::Exclusive || window >= 0)) im.keepLone(recno, into.bytes_, monoMs());
  if (locked) im.keepLockImage(recno, into.bytes_);
  return true;
}

Record Table::read(uint32_t recno) {
  Record r;
  if (!readRecord(recno, r, false)) throw Error::of(err::RecordOutOfRange);
  return r;
}

Value Table::get(uint32_t recno, int f) { return read(recno).field(f); }
Value Table::get(uint32_t recno, std::string_view f) { return read(recno).field(f); }

}  // namespace xb::dbf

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
constexpr size_t kAppendFlushBytes = 1024 * 1024;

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

uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void putLe16(unsigned char* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void putLe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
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

int32_t todayJulian() { return datetimeDay(rt().clock.now()); }

void stampDate(Header& h) {
  Ymd d = ymdFromJulian(todayJulian());
  h.year = d.year, h.month = d.month, h.day = d.day;
}

}  // namespace

bool preadFull(int fd, void* buf, size_t n, int64_t at) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, off_t(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r, n -= size_t(r), at += r;
  }
  return true;
}

void pwriteFull(int fd, const void* buf, size_t n, int64_t at, const std::string& what) {
  auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t r = ::pwrite(fd, p, n, off_t(at));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throwWriteError(errno, what);
    if (r == 0) throw Error(err::FileAccessDenied, "Error writing " + what + ".");
    p += r, n -= size_t(r), at += r;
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

// ---------------------------------------------------------------- record

int Record::fieldCount() const { return table_ ? table_->fieldCount() : 0; }
int Record::fieldIndex(std::string_view name) const { return table_ ? table_->fieldIndex(name) : -1; }
int Record::codepage() const { return table_ ? table_->codepage() : 0; }

static const FieldDef& checkedField(const Table* t, int index) {
  if (!t || index < 0 || index >= t->fieldCount())
    throw Error(err::FieldNotFound, "Field number " + std::to_string(index + 1) + " is not found.");
  return t->fields()[size_t(index)];
}

std::string_view Record::rawField(int index) const {
  const FieldDef& f = checkedField(table_, index);
  return std::string_view(bytes_).substr(size_t(f.offset), size_t(f.width));
}

static bool nullBit(const Table::Impl& im, const std::string& bytes, int bit) {
  if (bit < 0 || im.nullFlagsOffset < 0) return false;
  return (uint8_t(bytes[size_t(im.nullFlagsOffset + bit / 8)]) >> (bit % 8)) & 1;
}

std::string_view Record::valueBytes(int index) const {
  const FieldDef& f = checkedField(table_, index);
  std::string_view raw = std::string_view(bytes_).substr(size_t(f.offset), size_t(f.width));
  if ((f.type == 'V' || f.type == 'Q') && nullBit(table_->impl(), bytes_, f.lengthBit))
    raw = raw.substr(0, std::min<size_t>(uint8_t(raw[size_t(f.width - 1)]), raw.size()));
  return raw;
}
static void setNullBit(const Table::Impl& im, std::string& bytes, int bit, bool on) {
  if (bit < 0 || im.nullFlagsOffset < 0) return;
  auto& b = reinterpret_cast<unsigned char&>(bytes[size_t(im.nullFlagsOffset + bit / 8)]);
  if (on)
    b = uint8_t(b | (1u << (bit % 8)));
  else
    b = uint8_t(b & ~(1u << (bit % 8)));
}

void Record::forgetUnchanged(const Record& base) {
  if (!table_ || base.bytes_.size() != bytes_.size()) return;
  const Table::Impl& im = table_->impl();
  if (deletedChanged_ && base.bytes_[0] == bytes_[0]) deletedChanged_ = false;
  for (int i = 0; i < table_->fieldCount() && i < 256; ++i) {
    if (!changed_.test(size_t(i)) || pendingMemo_.count(i)) continue;
    const FieldDef& f = table_->fields()[size_t(i)];
    if (bytes_.compare(size_t(f.offset), size_t(f.width), base.bytes_, size_t(f.offset), size_t(f.width)) != 0) continue;
    if (nullBit(im, bytes_, f.nullBit) != nullBit(im, base.bytes_, f.nullBit)) continue;
    if (nullBit(im, bytes_, f.lengthBit) != nullBit(im, base.bytes_, f.lengthBit)) continue;
    changed_.reset(size_t(i));
  }
}

bool Record::isNull(int index) const {
  const FieldDef& f = checkedField(table_, index);
  return f.nullable && nullBit(table_->impl(), bytes_, f.nullBit);
}

Kind valueKind(const FieldDef& f) {
  switch (f.type) {
    case 'C': case 'V': return Kind::Character;
    case 'N': case 'F': case 'B': return Kind::Numeric;
    case 'I': return Kind::Integer;
    case 'Y': return Kind::Currency;
    case 'D': return Kind::Date;
    case 'T': return Kind::DateTime;
    case 'L': return Kind::Logical;
    case 'M': return f.binary ? Kind::Binary : Kind::Memo;
    default: return Kind::Binary;
  }
}

// The number in an N/F field. Plain decimals of up to 15 digits are exact as
// integer / power of ten (one correctly rounded division, as strtod gives);
// anything else goes to strtod. Blanks and unreadable text give 0.
static double parseNumeric(std::string_view raw) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  size_t i = 0, n = raw.size();
  while (i < n && raw[i] == ' ') ++i;
  if (i == n) return 0.0;
  bool neg = false;
  size_t start = i;
  if (raw[i] == '-' || raw[i] == '+') neg = raw[i++] == '-';
  uint64_t m = 0;
  int digits = 0, decimals = 0;
  bool point = false;
  for (; i < n; ++i) {
    char c = raw[i];
    if (c >= '0' && c <= '9') {
      m = m * 10 + uint64_t(c - '0');
      ++digits;
      if (point) ++decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  while (i < n && raw[i] == ' ') ++i;
  if (i == n && digits <= 15) {
    double d = double(m) / kPow10[decimals];
    return neg ? -d : d;
  }
  std::string text(raw.substr(start));
  return std::strtod(text.c_str(), nullptr);
}


static void putMemoPointer(const Table::Impl& im, char* at, int width, uint32_t block) {
  if (width == 4 && !im.memoDigits) {
    putLe32(reinterpret_cast<unsigned char*>(at), block);
    return;
  }
  std::memset(at, ' ', size_t(width));
  if (block == 0) return;
  std::string d = std::to_string(block);
  if (int(d.size()) > width) throw Error(err::NumericOverflow, "Memo block number does not fit its field.");
  std::memcpy(at + width - int(d.size()), d.data(), d.size());
}

Value Record::field(int index) const {
  const FieldDef& f = checkedField(table_, index);
  const Table::Impl& im = table_->impl();
  if (auto it = pendingMemo_.find(index); it != pendingMemo_.end()) return it->second;
  if (f.nullable && nullBit(im, bytes_, f.nullBit)) return Value::null(valueKind(f));
  const char* p = bytes_.data() + f.offset;
  std::string_view raw(p, size_t(f.width));
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  switch (f.type) {
    case 'C':
      return Value::character(f.binary ? std::string(raw) : toUtf8(raw, table_->codepage()));
    case 'V':
    case 'Q': {
      size_t len = raw.size();
      if (nullBit(im, bytes_, f.lengthBit)) len = std::min<size_t>(u[f.width - 1], raw.size());
      std::string s(raw.substr(0, len));
      if (f.type == 'Q') return Value::binary(std::move(s), 'Q');
      return Value::character(f.binary ? s : toUtf8(s, table_->codepage()));
    }
    case 'N':
    case 'F':
      return Value::number(parseNumeric(raw), f.width, f.decimals);
    case 'L':
      return Value::logical(raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
    case 'D': {
      int y = 0, m = 0, d = 0;
      for (int i = 0; i < 8; ++i) {
        if (raw[size_t(i)] < '0' || raw[size_t(i)] > '9') return Value::date(0);
        int dig = raw[size_t(i)] - '0';
        if (i < 4) y = y * 10 + dig; else if (i < 6) m = m * 10 + dig; else d = d * 10 + dig;
      }
      return Value::date(julianFromYmd(y, m, d));
    }
    case 'T': {
      int32_t jd = int32_t(le32(u));
      int32_t ms = int32_t(le32(u + 4));
      if (jd == 0 && ms == 0) return Value::datetime(0);
      // A day past 9999-12-31 or before the calendar, or a time past the
      // day's end, is no datetime the engine writes: damaged bytes.
      if (jd < 1 || jd > 5373484 || ms < 0 || ms >= kMsPerDay)
        throw Error(err::TableCorrupt, "Table " + table_->path() + " has become corrupted: field " + f.name +
                                           " of record " + std::to_string(recno_) + " holds no valid datetime.");
      return Value::datetime(int64_t(jd) * kMsPerDay + ms);
    }
    case 'I':
      return Value::integer(int32_t(le32(u)));
    case 'B': {
      double d;
      std::memcpy(&d, p, 8);
      return Value::number(d, -1, f.decimals);
    }
    case 'Y': {
      int64_t v;
      std::memcpy(&v, p, 8);
      return Value::currency(v);
    }
    case 'M':
    case 'G':
    case 'W':
    case 'P': {
      uint32_t block = 0;
      if (!parseMemoPointer(im, raw, block))
        throw Error(err::TableCorrupt, "Memo field " + f.name + " of record " + std::to_string(recno_) + " in " + table_->path() +
                                           " holds no block number.");
      std::string data;
      if (block != 0 && table_->memo_) {
        if (!table_->memo_->read(block, data))
          throw Error(err::TableCorrupt, "Memo file " + table_->memoPath() + " is damaged (block " + std::to_string(block) + ").");
      }
      if (f.type == 'M' && !f.binary) return Value::memo(toUtf8(data, table_->codepage()));
      return Value::binary(std::move(data), f.type == 'P' ? 'G' : f.type);
    }
    default:
      return Value::character(std::string(raw));
  }
}

Value Record::field(std::string_view name) const {
  int i = fieldIndex(name);
  if (i < 0) throw Error::of(err::FieldNotFound, std::string(name));
  return field(i);
}

bool Record::set(std::string_view name, const Value& v) {
  int i = fieldIndex(name);
  if (i < 0) throw Error::of(err::FieldNotFound, std::string(name));
  return set(i, v);
}

static void blankField(const FieldDef& f, char* p) {
  switch (f.type) {
    case 'C': case 'N': case 'F': case 'L': case 'D': std::memset(p, ' ', size_t(f.width)); break;
    case 'M': case 'G': case 'W': case 'P':
      if (f.width == 10) std::memset(p, ' ', 10); else std::memset(p, 0, size_t(f.width));
      break;
    default: std::memset(p, 0, size_t(f.width)); break;
  }
}

static Error mismatch(const FieldDef& f) { return Error(err::DataTypeMismatch, "Data type mismatch (field " + f.name + ")."); }

static std::string textOf(const Table& t, const FieldDef& f, const Value& v) {
  if (v.kind() == Kind::Binary || f.binary) return v.str();
  return fromUtf8(v.str(), t.codepage());
}

bool Record::set(int index, const Value& v) {
  const FieldDef& f = checkedField(table_, index);
  const Table::Impl& im = table_->impl();
  // Marked only when the value went in: a refused value changes nothing.
  struct Mark {
    Record& r;
    int i;
    int pending = std::uncaught_exceptions();
    ~Mark() {
      if (std::uncaught_exceptions() == pending && i < 256) r.changed_.set(size_t(i));
    }
  } mark{*this, index};
  char* p = bytes_.data() + f.offset;
  pendingMemo_.erase(index);
  if (v.isNull()) {
    if (!f.nullable) throw Error::of(err::NullNotAllowed, f.name);
    blankField(f, p);
    setNullBit(im, bytes_, f.nullBit, true);
    return true;
  }
  if (f.nullable) setNullBit(im, bytes_, f.nullBit, false);
  switch (f.type) {
    case 'C': {
      if (!v.isText() && v.kind() != Kind::Binary) throw mismatch(f);
      std::string b = textOf(*table_, f, v);
      size_t n = std::min(b.size(), size_t(f.width));
      std::memcpy(p, b.data(), n);
      std::memset(p + n, ' ', size_t(f.width) - n);
      return true;
    }
    case 'V':
    case 'Q': {
      if (f.type == 'V' ? (!v.isText() && v.kind() != Kind::Binary) : (v.kind() != Kind::Binary && !v.isText())) throw mismatch(f);
      std::string b = f.type == 'Q' ? v.str() : textOf(*table_, f, v);
      size_t n = std::min(b.size(), size_t(f.width));
      std::memcpy(p, b.data(), n);
      std::memset(p + n, 0, size_t(f.width) - n);
      bool shorter = n < size_t(f.width);
      if (shorter) p[f.width - 1] = char(uint8_t(n));
      setNullBit(im, bytes_, f.lengthBit, shorter);
      return true;
    }
    case 'N':
    case 'F': {
      if (!v.isNumeric()) throw mismatch(f);
      std::string s;
      bool fits = formatNumber(v.toDouble(), f.width, f.decimals, s);
      std::memcpy(p, s.data(), size_t(f.width));
      return fits;
    }
    case 'L':
      if (v.kind() != Kind::Logical) throw mismatch(f);
      p[0] = v.asBool() ? 'T' : 'F';
      return true;
    case 'D': {
      int32_t jd;
      if (v.kind() == Kind::Date) jd = v.julian();
      else if (v.kind() == Kind::DateTime) jd = datetimeDay(v.dtMs());
      else throw mismatch(f);
      if (jd == 0) {
        std::memset(p, ' ', 8);
        return true;
      }
      Ymd d = ymdFromJulian(jd);
      if (d.year < 0 || d.year > 9999) throw Error(err::NumericOverflow, "Date out of range for field " + f.name + ".");
      int y = d.year;
      for (int i = 3; i >= 0; --i, y /= 10) p[i] = char('0' + y % 10);
      p[4] = char('0' + d.month / 10), p[5] = char('0' + d.month % 10);
      p[6] = char('0' + d.day / 10), p[7] = char('0' + d.day % 10);
      return true;
    }
    case 'T': {
      int64_t ms;
      if (v.kind() == Kind::DateTime) ms = v.dtMs();
      else if (v.kind() == Kind::Date) ms = v.julian() == 0 ? 0 : int64_t(v.julian()) * kMsPerDay;
      else throw mismatch(f);
      auto* u = reinterpret_cast<unsigned char*>(p);
      putLe32(u, uint32_t(ms == 0 ? 0 : int32_t(ms / kMsPerDay)));
      putLe32(u + 4, uint32_t(ms == 0 ? 0 : int32_t(ms % kMsPerDay)));
      return true;
    }
    case 'I': {
      if (!v.isNumeric()) throw mismatch(f);
      double d = v.kind() == Kind::Integer ? double(v.asInt()) : roundHalfAway(v.toDouble(), 0);
      if (d < -2147483648.0 || d > 2147483647.0) throw Error::of(err::NumericOverflow);
      putLe32(reinterpret_cast<unsigned char*>(p), uint32_t(int32_t(d)));
      return true;
    }
    case 'B': {
      if (!v.isNumeric()) throw mismatch(f);
      double d = v.toDouble();
      std::memcpy(p, &d, 8);
      return true;
    }
    case 'Y': {
      if (!v.isNumeric()) throw mismatch(f);
      int64_t c;
      if (v.kind() == Kind::Currency) c = v.asInt();
      else {
        // Decimal rounding mends a double's noise up to 15 digits; beyond
        // them it would round digits the value really has.
        double scaled = v.toDouble() * 10000.0;
        double d = std::fabs(scaled) < 1e14 ? roundHalfAway(scaled, 0) : std::round(scaled);
        if (!(std::fabs(d) < 9.2e18)) throw Error::of(err::NumericOverflow);
        c = int64_t(d);
      }
      std::memcpy(p, &c, 8);
      return true;
    }
    case 'M':
    case 'G':
    case 'W':
    case 'P':
      if (!v.isText() && v.kind() != Kind::Binary) throw mismatch(f);
      if (!table_->memo_) throw Error::of(err::MemoFileInvalid);
      pendingMemo_[index] = (f.type == 'M' && !f.binary)
                                ? Value::memo(v.kind() == Kind::Binary ? toUtf8(v.str(), table_->codepage()) : v.str())
                                : Value::binary(v.str(), f.type);
      return true;
    default:
      throw mismatch(f);
  }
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
    if (!validType(f.type, im.vfp) || f.width == 0 || f.name.empty()) {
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

static void ensureOpen(const Table::Impl& im) {
  if (im.fd < 0) throw Error::of(err::NoTableInUse);
}

static void ensureWritable(const Table& t, const Table::Impl& im) {
  ensureOpen(im);
  if (t.readOnly()) throw Error(err::ReadOnlyTable, "Cannot update the table " + t.path() + ", since it is read-only.");
  if (im.refuseWrites) throw Error(im.refuseError ? im.refuseError : err::ReadOnlyTable, im.refuseText);
}

// Record count and date only (bytes 1-7).
static void writeHeaderCount(Table::Impl& im, const Header& h, const std::string& path) {
  unsigned char b[7];
  b[0] = uint8_t(h.year % 100);
  b[1] = uint8_t(h.month);
  b[2] = uint8_t(h.day);
  putLe32(b + 3, h.recordCount);
  pwriteFull(im.fd, b, 7, 1, path);
  std::memcpy(im.seenHeader, b, 7);
  im.seenHeaderValid = true;
  im.wrote();
}

// A record or file lock of this open, waiting as SET REPROCESS says, taken
// in turn with other opens waiting for it (file_lock.h).
static bool takeLock(Table::Impl& im, int64_t start, int64_t length, int reprocess, int maxWaitMs = 30000) {
  return lockWithRetry(im.fd, start, length, true, reprocess, maxWaitMs, im.gaveUpLately(start, monoMs()));
}

static void giveUp(Table::Impl& im, int64_t start, int64_t length) {
  unlockRange(im.fd, start, length);
  im.gaveUp(start, monoMs());
}

// The automatic lock of a write: SET REPROCESS n > 0 attempts, otherwise up
// to 10 seconds; refused, Error 109.
static void takeAutoLock(Table::Impl& im, uint32_t recno) {
  if (!takeLock(im, recordLockByte(recno), 1, rt().set.reprocess == 0 ? -1 : rt().set.reprocess, 10000))
    throw Error::of(err::RecordInUseByAnother);
}

void Table::flush() {
  Impl& im = *impl_;
  if (im.fd < 0 || readOnly()) return;
  flushRecords();
  if (hook_) hook_->flush();
}

// Records and header only. The index of an exclusive table keeps its pages in
// memory until flush() or close; a crash loses the index, never records.
void Table::flushRecords() {
  Impl& im = *impl_;
  if (im.fd < 0 || readOnly()) return;
  if (!im.appendBuf.empty()) {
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
    if (preadFull(im.fd, h, 7, 1)) {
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
  if (recno > hdr_.recordCount && mode_ != OpenMode::Exclusive) recordCount();
  if (recno > hdr_.recordCount) return false;
  into.table_ = this;
  into.recno_ = recno;
  into.pendingMemo_.clear();
  into.clearChanges();
  size_t rl = hdr_.recordLength;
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
    auto it = im.lockImages.find(recno);
    if (it != im.lockImages.end()) {
      into.bytes_ = it->second;
      return true;
    }
  }
  int64_t window = refreshWindowMs();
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
  auto lone = im.lone.find(recno);
  if (lone != im.lone.end()) lone->second = {monoMs(), into.bytes_};  // the fresher image
  else if (!c && !locked && (mode_ == OpenMode::Exclusive || window >= 0)) im.keepLone(recno, into.bytes_, monoMs());
  if (locked) im.lockImages[recno] = into.bytes_;
  return true;
}

Record Table::read(uint32_t recno) {
  Record r;
  if (!tryRead(recno, r)) throw Error::of(err::RecordOutOfRange);
  return r;
}

Value Table::get(uint32_t recno, int f) { return read(recno).field(f); }
Value Table::get(uint32_t recno, std::string_view f) { return read(recno).field(f); }

// Stores the pending memo values of `rec`, reusing the blocks of `old` where they fit.
static void storeMemos(Table& t, Table::Impl& im, MemoFile* memo, Record& rec, const Record* old,
                       const std::map<int, Value>& pending, std::string& bytes) {
  for (const auto& [index, v] : pending) {
    const FieldDef& f = t.fields()[size_t(index)];
    // A pointer that is no block number is damage: nothing is written over it.
    // Inside a transaction the old blocks belong to the before-image: new
    // contents always go to new blocks.
    uint32_t oldBlock = 0;
    if (old && !parseMemoPointer(im, old->rawField(index), oldBlock))
      throw Error(err::MemoFileInvalid, "Memo field " + f.name + " of record " + std::to_string(old->recno()) +
                                            " holds no block number; nothing was written.");
    if (txnActive()) oldBlock = 0;
    std::string data = (f.type == 'M' && !f.binary && v.kind() != Kind::Binary) ? fromUtf8(v.str(), t.codepage()) : v.str();
    // Text memos are type 1; binary memos, blobs and pictures type 0; general fields type 2.
    uint32_t type = f.type == 'G' ? memotype::Object : (f.type == 'M' && !f.binary) ? memotype::Text : memotype::Picture;
    uint32_t block = memo->write(oldBlock, data, type);
    putMemoPointer(im, bytes.data() + f.offset, f.width, block);
  }
  (void)rec;
}

uint32_t Table::append(Record& rec) {
  Impl& im = *impl_;
  ensureWritable(*this, im);
  if (rec.table_ != this || rec.bytes_.size() != hdr_.recordLength) throw Error(err::FunctionArgument, "The record does not belong to this table.");
  bool shared = mode_ != OpenMode::Exclusive;
  bool headerLocked = false;
  if (shared && !flocked_) {  // a file lock of ours already covers the header
    if (!lockWithRetry(im.fd, kHeaderLockByte, 1, true, rt().set.reprocess > 0 ? rt().set.reprocess : -1, 10000))
      throw Error::of(err::FileInUseByAnother);
    headerLocked = true;
  }
  struct Unlock {
    Table::Impl& im;
    bool& on;
    ~Unlock() {
      if (on) unlockRange(im.fd, kHeaderLockByte, 1);
    }
  } unlockGuard{im, headerLocked};

  if (shared) {
    recordCount();
    // Autoincrement counters live in the header; others may have moved them.
    bool any = std::any_of(im.phys.begin(), im.phys.end(), [](const FieldDef& f) { return f.autoinc; });
    if (any) {
      for (size_t i = 0; i < im.phys.size(); ++i) {
        if (!im.phys[i].autoinc) continue;
        unsigned char b[4];
        if (preadFull(im.fd, b, 4, int64_t(32 + 32 * i + 19))) im.phys[i].autoincNext = int32_t(le32(b));
      }
    }
  }
  uint32_t recno = hdr_.recordCount + 1;
  rec.recno_ = recno;
  // Autoincrement values.
  for (size_t i = 0; i < im.phys.size() && !im.keepAutoinc; ++i) {
    FieldDef& f = im.phys[i];
    if (!f.autoinc) continue;
    putLe32(reinterpret_cast<unsigned char*>(rec.bytes_.data() + f.offset), uint32_t(f.autoincNext));
  }
  // A buffered append takes its room on disk now: a full disk fails this
  // append, never the flush of those before it. Where the file system cannot
  // reserve, appends are written through.
  if (!shared && im.reserving) {
    int64_t end = int64_t(hdr_.headerLength) + int64_t(recno) * hdr_.recordLength + 1;
    if (!reserveSpace(im.fd, end, int64_t(kAppendFlushBytes), im.reservedEnd, path_)) im.reserving = false;
  }
  if (hook_) hook_->check(nullptr, rec);
  std::map<int, Value> pending = std::move(rec.pendingMemo_);
  rec.pendingMemo_.clear();
  if (!pending.empty()) storeMemos(*this, im, memo_.get(), rec, nullptr, pending, rec.bytes_);
  // The journal names the record before it reaches the file.
  if (txnActive()) txnAppending(*this, recno, rec.bytes_);

  for (size_t i = 0; i < im.phys.size() && !im.keepAutoinc; ++i) {
    FieldDef& f = im.phys[i];
    if (!f.autoinc) continue;
    f.autoincNext = int32_t(uint32_t(f.autoincNext) + f.autoincStep);
    for (auto& vf : fields_)
      if (vf.name == f.name) vf.autoincNext = f.autoincNext;
    if (shared) {
      unsigned char b[4];
      putLe32(b, uint32_t(f.autoincNext));
      pwriteFull(im.fd, b, 4, int64_t(32 + 32 * i + 19), path_);
    } else {
      im.headerDirty = true;  // written with the header on flush
    }
  }
  if (shared) {
    stampDate(hdr_);
    // The record and end mark first, then the count: a crash in between leaves
    // a header that does not yet count the record.
    std::string buf = rec.bytes_;
    buf.push_back('\x1A');
    pwriteFull(im.fd, buf.data(), buf.size(), int64_t(hdr_.headerLength) + int64_t(recno - 1) * hdr_.recordLength, path_);
    hdr_.recordCount = recno;
    im.onDisk = recno;
    writeHeaderCount(im, hdr_, path_);
    // A record appended in a transaction stays locked to its end.
    if (txnActive() && !flocked_ && !im.locks.count(recno) && tryLockRange(im.fd, recordLockByte(recno), 1, true)) {
      im.locks.insert(recno);
      txnHoldLock(*this, recno);
    }
    // The header lock guards the count only; the index has its own lock
    // (taken in check() above and held until its pages are written).
    if (headerLocked) {
      unlockRange(im.fd, kHeaderLockByte, 1);
      headerLocked = false;
    }
  } else {
    im.appendBuf += rec.bytes_;
    hdr_.recordCount = recno;
    im.headerDirty = true;
    if (im.appendBuf.size() >= kAppendFlushBytes || !im.reserving) flushRecords();
  }
  rec.clearChanges();
  if (hook_) {
    hook_->written(nullptr, rec);
    if (shared && !flocked_) hook_->flush();
  }
  return recno;
}

uint32_t Table::appendBlank() {
  Record r = blank();
  return append(r);
}

// The record as it goes to a shared file: the fields `rec` changed over the
// image read under the lock, everything else as the file holds it now.
static std::string mergeChanges(const Table& t, const Table::Impl& im, const Record& rec, const Record& fresh) {
  std::string out = fresh.bytes();
  const std::string& mine = rec.bytes();
  if (rec.deletedChanged()) out[0] = mine[0];
  for (int i = 0; i < t.fieldCount(); ++i) {
    if (!rec.changed(i)) continue;
    const FieldDef& f = t.fields()[size_t(i)];
    std::memcpy(out.data() + f.offset, mine.data() + f.offset, size_t(f.width));
    setNullBit(im, out, f.nullBit, nullBit(im, mine, f.nullBit));
    setNullBit(im, out, f.lengthBit, nullBit(im, mine, f.lengthBit));
  }
  return out;
}

void Table::write(Record& rec) {
  Impl& im = *impl_;
  ensureWritable(*this, im);
  if (rec.table_ != this || rec.bytes_.size() != hdr_.recordLength) throw Error(err::FunctionArgument, "The record does not belong to this table.");
  uint32_t recno = rec.recno_;
  bool shared = mode_ != OpenMode::Exclusive;
  bool txn = txnActive();
  bool autoLocked = false;
  if (shared && !flocked_ && !im.locks.count(recno)) {
    if (recno == 0 || (recno > hdr_.recordCount && recno > recordCount())) throw Error::of(err::RecordOutOfRange);
    takeAutoLock(im, recno);
    autoLocked = true;
    // A record changed in a transaction stays locked until its end.
    if (txn) {
      im.locks.insert(recno);
      txnHoldLock(*this, recno);
      autoLocked = false;
    }
  }
  struct Unlock {
    Table& t;
    uint32_t recno;
    bool on;
    ~Unlock() {
      if (on) giveUp(t.impl(), recordLockByte(recno), 1);
    }
  } unlockGuard{*this, recno, autoLocked};

  // The record as stored now: the base of the shared merge, the index's old
  // image, the blocks to reuse and the transaction's before-image.
  // Shared: read from the file unless it was read so under a lock of ours
  // held since (or FLOCK), which nobody else can have written through.
  Record old;
  bool needOld = shared || txn || hook_ || !rec.pendingMemo_.empty();
  bool viaLock = flocked_ || (im.locks.count(recno) && im.lockImages.count(recno));
  if (recno == 0 ||
      (needOld ? !readRecord(recno, old, shared && !viaLock) : (recno > hdr_.recordCount && recno > recordCount())))
    throw Error::of(err::RecordOutOfRange);
  if (shared) {
    std::string merged = mergeChanges(*this, im, rec, old);
    rec.bytes_ = std::move(merged);
  }
  if (hook_) hook_->check(&old, rec);
  if (txn) txnBeforeChange(*this, recno, old.bytes_);
  std::map<int, Value> pending = std::move(rec.pendingMemo_);
  rec.pendingMemo_.clear();
  if (!pending.empty()) storeMemos(*this, im, memo_.get(), rec, &old, pending, rec.bytes_);
  size_t rl = hdr_.recordLength;
  if (recno > im.onDisk) {
    im.appendBuf.replace(size_t(recno - im.onDisk - 1) * rl, rl, rec.bytes_);
  } else if (!shared || rec.bytes_ != old.bytes_) {
    im.wrote();
    pwriteFull(im.fd, rec.bytes_.data(), rl, int64_t(hdr_.headerLength) + int64_t(recno - 1) * int64_t(rl), path_);
    im.cachedWrite(recno, rec.bytes_.data(), rl);
  }
  if (im.locks.count(recno)) im.lockImages[recno] = rec.bytes_;
  rec.clearChanges();
  if (shared) {
    Ymd today = ymdFromJulian(todayJulian());
    if (today.year != hdr_.year || today.month != hdr_.month || today.day != hdr_.day) {
      stampDate(hdr_);
      writeHeaderCount(im, hdr_, path_);
    }
  } else {
    im.headerDirty = true;  // the date is stamped on flush
  }
  if (hook_) {
    hook_->written(&old, rec);
    if (autoLocked) hook_->flush();
  }
}

void Table::restoreImage(uint32_t recno, const std::string& bytes, bool keys) {
  Impl& im = *impl_;
  ensureOpen(im);
  if (bytes.size() != hdr_.recordLength || recno == 0) return;
  // Under the record's lock: ours while the transaction runs, taken for the
  // write when the open that held it closed or the writer died.
  bool locked = false;
  if (mode_ != OpenMode::Exclusive && !flocked_ && !im.locks.count(recno)) {
    if (!lockWithRetry(im.fd, recordLockByte(recno), 1, true, -1, 10000)) throw Error::of(err::RecordInUseByAnother);
    locked = true;
  }
  struct Unlock {
    int fd;
    uint32_t recno;
    bool on;
    ~Unlock() {
      if (on) unlockRange(fd, recordLockByte(recno), 1);
    }
  } unlockGuard{im.fd, recno, locked};
  Record cur;
  if (!tryReadFresh(recno, cur)) return;
  if (cur.bytes_ == bytes) return;
  Record img = cur;
  img.bytes_ = bytes;
  size_t rl = hdr_.recordLength;
  if (recno > im.onDisk) {
    im.appendBuf.replace(size_t(recno - im.onDisk - 1) * rl, rl, bytes);
  } else {
    im.wrote();
    pwriteFull(im.fd, bytes.data(), rl, int64_t(hdr_.headerLength) + int64_t(recno - 1) * int64_t(rl), path_);
    im.cachedWrite(recno, bytes.data(), rl);
  }
  if (im.locks.count(recno)) im.lockImages[recno] = bytes;
  if (keys && hook_) hook_->written(&cur, img);
}

void Table::undoAppends(const std::vector<uint32_t>& recnos, bool keys) {
  Impl& im = *impl_;
  ensureOpen(im);
  if (recnos.empty()) return;
  flushRecords();  // everything appended is on disk, the count too
  bool shared = mode_ != OpenMode::Exclusive;
  bool headerLocked = false;
  if (shared && !flocked_) {
    if (!lockWithRetry(im.fd, kHeaderLockByte, 1, true, -1, 10000)) throw Error::of(err::FileInUseByAnother);
    headerLocked = true;
  }
  struct Unlock {
    int fd;
    bool on;
    ~Unlock() {
      if (on) unlockRange(fd, kHeaderLockByte, 1);
    }
  } unlockGuard{im.fd, headerLocked};
  uint32_t count = shared ? recordCount() : hdr_.recordCount;
  std::set<uint32_t> ours(recnos.begin(), recnos.end());
  uint32_t keep = count;
  Record cur;
  // Ours at the end of the file go; the count shrinks past them.
  while (keep > 0 && ours.count(keep)) {
    if (keys && hook_ && tryReadFresh(keep, cur)) hook_->removed(cur);
    ours.erase(keep);
    --keep;
  }
  // Ours that others appended after stay as blank deleted records.
  for (uint32_t r : ours) {
    if (r > keep || !tryReadFresh(r, cur)) continue;
    Record b = blank();
    b.recno_ = r;
    b.bytes_[0] = '*';
    im.wrote();
    pwriteFull(im.fd, b.bytes_.data(), b.bytes_.size(), int64_t(hdr_.headerLength) + int64_t(r - 1) * hdr_.recordLength, path_);
    im.cachedWrite(r, b.bytes_.data(), b.bytes_.size());
    if (im.locks.count(r)) im.lockImages[r] = b.bytes_;
    if (keys && hook_) hook_->written(&cur, b);
  }
  if (keep != count) {
    hdr_.recordCount = keep;
    im.onDisk = keep;
    stampDate(hdr_);
    writeHeaderCount(im, hdr_, path_);
    int64_t end = int64_t(hdr_.headerLength) + int64_t(keep) * hdr_.recordLength;
    char eof = '\x1A';
    pwriteFull(im.fd, &eof, 1, end, path_);
    if (::ftruncate(im.fd, off_t(end + 1)) != 0)
      throw Error(err::FileAccessDenied, "Error writing " + path_ + ": " + std::strerror(errno) + ".");
    im.dropCache();
    for (uint32_t r = keep + 1; r <= count; ++r) im.released(r), unlockRange(im.fd, recordLockByte(r), 1);
  }
  if (hook_) hook_->flush();
}

void Table::put(uint32_t recno, int f, const Value& v) {
  Record r = read(recno);
  r.set(f, v);
  write(r);
}

void Table::put(uint32_t recno, std::string_view f, const Value& v) {
  Record r = read(recno);
  r.set(f, v);
  write(r);
}

void Table::setDeleted(uint32_t recno, bool deleted) {
  Record r = read(recno);
  if (r.deleted() == deleted) return;
  r.setDeleted(deleted);
  write(r);
}

bool Table::setStructuralIndexFlag(bool on) {
  Impl& im = *impl_;
  ensureOpen(im);
  if (readOnly() || !(im.vfp || hdr_.version == version::FoxPro2Memo)) return false;
  bool headerLocked = false;
  if (mode_ != OpenMode::Exclusive && !flocked_) {
    if (!lockWithRetry(im.fd, kHeaderLockByte, 1, true, rt().set.reprocess > 0 ? rt().set.reprocess : -1, 10000)) return false;
    headerLocked = true;
  }
  struct Unlock {
    int fd;
    bool on;
    ~Unlock() {
      if (on) unlockRange(fd, kHeaderLockByte, 1);
    }
  } unlockGuard{im.fd, headerLocked};
  // The byte as it is in the file: only its lowest bit is ours to change.
  unsigned char b = hdr_.flags;
  if (mode_ != OpenMode::Exclusive && !preadFull(im.fd, &b, 1, 28)) b = hdr_.flags;
  b = on ? uint8_t(b | 0x01) : uint8_t(b & ~0x01);
  pwriteFull(im.fd, &b, 1, 28, path_);
  hdr_.flags = b;
  return true;
}

// ---------------------------------------------------------------- locks

static int reprocessAttempts() { return rt().set.reprocess; }

bool Table::rlock(uint32_t recno) {
  Impl& im = *impl_;
  ensureOpen(im);
  if (mode_ == OpenMode::Exclusive || flocked_) return true;
  if (recno == 0 || (recno > hdr_.recordCount && recno > recordCount())) return false;
  if (!rt().set.multilocks) {
    for (uint32_t r : std::vector<uint32_t>(im.locks.begin(), im.locks.end()))
      if (r != recno && !txnKeepsLock(*this, r)) unlock(r);
  }
  if (im.locks.count(recno)) return true;
  if (!takeLock(im, recordLockByte(recno), 1, reprocessAttempts())) return false;
  im.locks.insert(recno);
  im.dropCache();  // a lock refreshes what we read
  if (hook_) hook_->locked();
  return true;
}

bool Table::lockForChange(uint32_t recno) {
  Impl& im = *impl_;
  ensureOpen(im);
  if (mode_ == OpenMode::Exclusive || flocked_ || im.locks.count(recno)) return false;
  if (recno == 0 || (recno > hdr_.recordCount && recno > recordCount())) throw Error::of(err::RecordOutOfRange);
  takeAutoLock(im, recno);
  im.locks.insert(recno);
  return true;
}

bool Table::rlock(const std::vector<uint32_t>& recnos) {
  Impl& im = *impl_;
  ensureOpen(im);
  if (mode_ == OpenMode::Exclusive || flocked_) return true;
  uint32_t count = recordCount();
  std::vector<uint32_t> got;
  for (uint32_t r : recnos) {
    if (r == 0 || r > count) continue;
    if (im.locks.count(r)) continue;
    if (!takeLock(im, recordLockByte(r), 1, reprocessAttempts())) {
      for (uint32_t g : got) {
        unlockRange(im.fd, recordLockByte(g), 1);
        im.released(g);
      }
      return false;
    }
    im.locks.insert(r);
    got.push_back(r);
  }
  if (!got.empty()) {
    im.dropCache();
    if (hook_) hook_->locked();
  }
  return true;
}

bool Table::flock() {
  Impl& im = *impl_;
  ensureOpen(im);
  if (mode_ == OpenMode::Exclusive || flocked_) return true;
  int64_t start = fileLockStart(hdr_.headerLength, hdr_.recordLength);
  // Our own record locks sit inside the range; OFD locks of one open merge.
  if (!takeLock(im, start, kHeaderLockByte - start + 1, reprocessAttempts())) return false;
  flocked_ = true;
  im.dropCache();
  if (hook_) hook_->locked();
  return true;
}

void Table::unlock(uint32_t recno) {
  Impl& im = *impl_;
  if (im.fd < 0 || !im.locks.count(recno)) return;
  if (txnKeepsLock(*this, recno)) return;  // released when the transaction ends
  flush();
  if (!flocked_) giveUp(im, recordLockByte(recno), 1);
  im.released(recno);
}

void Table::unlockAll() {
  Impl& im = *impl_;
  if (im.fd < 0) return;
  if (im.locks.empty() && !flocked_) return;
  flush();
  // Records a running transaction changed stay locked until it ends.
  std::set<uint32_t> kept;
  for (uint32_t r : im.locks)
    if (txnKeepsLock(*this, r)) kept.insert(r);
  if (flocked_) {
    int64_t start = fileLockStart(hdr_.headerLength, hdr_.recordLength);
    // Down to the kept record bytes, if any (OFD locks of one open split and merge).
    giveUp(im, start, kHeaderLockByte - start + 1);
    for (uint32_t r : kept) tryLockRange(im.fd, recordLockByte(r), 1, true);
    flocked_ = false;
  } else {
    for (uint32_t r : im.locks)
      if (!kept.count(r)) giveUp(im, recordLockByte(r), 1);
  }
  im.locks = std::move(kept);
  std::erase_if(im.lockImages, [&](const auto& e) { return !im.locks.count(e.first); });
}

bool Table::isLocked(uint32_t recno) const {
  return mode_ == OpenMode::Exclusive || flocked_ || impl_->locks.count(recno) > 0;
}

std::vector<uint32_t> Table::lockedRecords() const { return {impl_->locks.begin(), impl_->locks.end()}; }

RefreshSetting& refreshSetting() { return rt().ext<RefreshSetting>(); }

bool setRefresh(std::string_view args) {
  std::string a(args);
  std::replace(a.begin(), a.end(), ',', ' ');
  const char* p = a.c_str();
  char* e = nullptr;
  double n = std::strtod(p, &e);
  if (e == p) return false;
  p = e;
  double m = std::strtod(p, &e);
  bool hasM = e != p;
  if (hasM) p = e;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != 0 || n < 0 || n > 3600 || (hasM && (m < -1 || m > 3600))) return false;
  RefreshSetting& r = refreshSetting();
  r.browse = int(n);
  if (hasM) r.buffers = m;
  return true;
}

}  // namespace xb::dbf

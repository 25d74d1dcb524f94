#include "xbase/vars/memfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "xbase/text/codepage.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace xb {

namespace {

constexpr int kCodepage = 1250;
constexpr size_t kHeader = 32;
constexpr size_t kNameField = 11;   // bytes 0-10: name, NUL padded
constexpr size_t kTypeByte = 11;
constexpr size_t kLenLow = 16;      // length (C), width (N)
constexpr size_t kLenHigh = 17;     // high byte of the length (C), decimals (N)
constexpr char kEof = 0x1A;
constexpr double kBlankDate = 1e100;
constexpr size_t kShortTextMax = 65535;  // value bytes with the NUL

void putU16(std::string& out, size_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char((v >> 8) & 0xFF));
}
void putU32(std::string& out, uint64_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
void putU64(std::string& out, uint64_t v) {
  char b[8];
  for (int i = 0; i < 8; ++i) b[i] = char((v >> (8 * i)) & 0xFF);
  out.append(b, 8);
}
void putDouble(std::string& out, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  putU64(out, bits);
}

std::string upperName(const std::string& key) {
  std::string n = key;
  for (char& c : n)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return n;
}

// Header of one variable or element; `name` is already upper case. A name of
// more than 10 characters (top level only) is carried right after the header.
void putHeader(std::string& out, std::string_view name, char type, int low, int high, bool allowLong) {
  bool extended = allowLong && name.size() > 10;
  size_t at = out.size();
  out.append(kHeader, '\0');
  if (!extended) std::memcpy(out.data() + at, name.data(), std::min<size_t>(name.size(), 10));
  out[at + kTypeByte] = type;
  out[at + kLenLow] = char(low & 0xFF);
  out[at + kLenHigh] = char(high & 0xFF);
  if (extended) {
    putU16(out, name.size());
    out += name;
  }
}

double julianDouble(int32_t jd) { return jd == 0 ? kBlankDate : double(jd); }

void putValue(std::string& out, std::string_view name, const Value& v, bool top) {
  if (v.isNull()) {
    putHeader(out, name, 'X', 0, 0, top);
    return;
  }
  switch (v.kind()) {
    case Kind::Character:
    case Kind::Memo:
    case Kind::Binary: {
      std::string bytes = v.kind() == Kind::Binary ? v.str() : fromUtf8(v.str(), kCodepage);
      size_t len = bytes.size() + 1;
      if (len <= kShortTextMax) {
        putHeader(out, name, 'C', int(len & 0xFF), int(len >> 8), top);
      } else {
        putHeader(out, name, 'H', 0, 0, top);
        if (len > 0xFFFFFFFFull) throw Error::of(err::NumericOverflow);
        putU32(out, len);
      }
      out += bytes;
      out.push_back('\0');
      return;
    }
    case Kind::Numeric:
    case Kind::Integer: {
      double d = v.toDouble();
      int width = v.width() > 0 ? std::min(v.width(), 255) : 20;
      int dec = v.decimals() >= 0 ? std::min(v.decimals(), 255)
                                  : (v.kind() == Kind::Integer || d == std::floor(d) ? 0 : rt().set.decimals);
      if (v.kind() == Kind::Integer && v.width() <= 0) width = 10;
      putHeader(out, name, 'N', width, dec, top);
      putDouble(out, d);
      return;
    }
    case Kind::Currency:
      putHeader(out, name, 'Y', 8, 4, top);
      putU64(out, uint64_t(v.asInt()));
      return;
    case Kind::Date:
      putHeader(out, name, 'D', 8, 0, top);
      putDouble(out, julianDouble(v.julian()));
      return;
    case Kind::DateTime: {
      putHeader(out, name, 'T', 8, 0, top);
      int64_t ms = v.dtMs();
      putDouble(out, ms == 0 ? kBlankDate : double(ms) / double(kMsPerDay));
      return;
    }
    case Kind::Logical:
      putHeader(out, name, 'L', 1, 0, top);
      out.push_back(v.asBool() ? '\1' : '\0');
      return;
    case Kind::Null:
      putHeader(out, name, 'X', 0, 0, top);
      return;
    case Kind::Object: break;
  }
  throw Error::of(err::FunctionArgument);
}

// Parsing: every read is bounds-checked; a short or odd file is damaged.
class Reader {
 public:
  Reader(std::string_view b, const std::string& file) : b_(b), file_(file) {}
  [[noreturn]] void damaged() const { throw Error::of(err::NotAMemFile, file_); }
  bool atEnd() const { return pos_ >= b_.size(); }
  size_t left() const { return b_.size() - pos_; }
  std::string_view take(size_t n) {
    if (n > left()) damaged();
    std::string_view s = b_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  uint8_t peek() const { return uint8_t(b_[pos_]); }
  uint64_t uint(size_t n) {
    std::string_view s = take(n);
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t(uint8_t(s[i])) << (8 * i);
    return v;
  }
  double dbl() {
    uint64_t bits = uint(8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }

 private:
  std::string_view b_;
  std::string file_;
  size_t pos_ = 0;
};

struct Header {
  std::string name;
  char type;
  uint8_t low, high;
};

Header readHeader(Reader& r, bool top) {
  std::string_view h = r.take(kHeader);
  Header out;
  size_t n = 0;
  while (n < kNameField && h[n] != '\0') ++n;
  if (top) out.name = varKey(toUtf8(h.substr(0, n), kCodepage));
  out.type = char(uint8_t(h[kTypeByte]) & 0x7F);  // some other xBase writers add 0x80
  out.low = uint8_t(h[kLenLow]);
  out.high = uint8_t(h[kLenHigh]);
  if (top && n == 0) {
    size_t len = r.uint(2);
    if (len == 0) r.damaged();
    out.name = varKey(toUtf8(r.take(len), kCodepage));
  }
  if (top && !validVarName(out.name)) r.damaged();
  return out;
}

Value dateFrom(double d, Reader& r) {
  if (d >= 1e99 || d == 0) return Value::date(0);
  if (!std::isfinite(d) || d < 0 || d > 1e8) r.damaged();
  return Value::date(int32_t(std::lround(d)));
}

Value readScalar(Reader& r, const Header& h) {
  switch (h.type) {
    case 'C':
    case 'H': {
      size_t len = h.type == 'C' ? size_t(h.low) | (size_t(h.high) << 8) : size_t(r.uint(4));
      std::string_view bytes = r.take(len);
      // The stored length counts the closing NUL; a value without one ends at its length.
      size_t n = bytes.size();
      if (n && bytes[n - 1] == '\0') --n;
      return Value::character(toUtf8(bytes.substr(0, n), kCodepage));
    }
    case 'N': {
      double d = r.dbl();
      if (!std::isfinite(d)) r.damaged();
      return Value::number(d, h.low, h.high);
    }
    case 'D': return dateFrom(r.dbl(), r);
    case 'T': {
      double d = r.dbl();
      if (d >= 1e99 || d == 0) return Value::datetime(0);
      if (!std::isfinite(d) || d < 0 || d > 1e8) r.damaged();
      return Value::datetime(std::llround(d * double(kMsPerDay)));
    }
    case 'Y': return Value::currency(int64_t(r.uint(8)));
    case 'L': {
      uint8_t b = uint8_t(r.take(1)[0]);
      return Value::logical(b != 0 && b != 'F' && b != 'f' && b != 'N' && b != 'n');
    }
    case 'X': return Value::null();
    default: r.damaged();
  }
}

}  // namespace

namespace {
// Room for the whole file, so that it is built without growing.
size_t estimate(const Value& v) { return kHeader + 8 + (v.isText() || v.kind() == Kind::Binary ? v.str().size() + 5 : 0); }
}  // namespace

std::string encodeMem(const std::vector<MemEntry>& entries) {
  size_t room = 1;
  for (const auto& e : entries) {
    room += kHeader + 4 + e.name.size() + 2;
    if (e.array)
      for (const Value& v : e.array->elements()) room += estimate(v);
    else
      room += estimate(e.value);
  }
  std::string out;
  out.reserve(room);
  for (const auto& e : entries) {
    std::string name = fromUtf8(upperName(e.name), kCodepage);
    if (e.array) {
      const Array& a = *e.array;
      if (a.rows() > 0xFFFF || a.cols() > 0xFFFF) throw Error::of(err::NumericOverflow);
      putHeader(out, name, 'A', 0, 0, true);
      putU16(out, a.rows());
      putU16(out, a.cols());
      std::string_view elemName = std::string_view(name).substr(0, 10);
      for (const Value& v : a.elements()) putValue(out, elemName, v, false);
    } else {
      putValue(out, name, e.value, true);
    }
  }
  out.push_back(kEof);
  return out;
}

std::vector<MemEntry> decodeMem(std::string_view bytes, const std::string& fileName) {
  Reader r(bytes, fileName);
  std::vector<MemEntry> out;
  for (;;) {
    if (r.atEnd()) r.damaged();  // the end mark is missing: the file was cut
    if (r.peek() == uint8_t(kEof)) break;
    Header h = readHeader(r, true);
    MemEntry e;
    e.name = h.name;
    if (h.type == 'A') {
      size_t rows = r.uint(2), cols = r.uint(2);
      if (rows == 0) r.damaged();
      size_t count = rows * (cols ? cols : 1);
      // Each element needs at least its header: refuse sizes the file cannot hold.
      if (count > r.left() / kHeader) r.damaged();
      e.array = std::make_shared<Array>(rows, cols);
      for (size_t i = 0; i < count; ++i) {
        Header eh = readHeader(r, false);
        if (eh.type == 'A') r.damaged();
        e.array->elements()[i] = readScalar(r, eh);
      }
    } else {
      e.value = readScalar(r, h);
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::string memFileName(const std::string& path) {
  std::filesystem::path p(path);
  if (p.has_extension()) return path;
  return path + ".mem";
}

void saveMemEntries(const std::string& path, const std::vector<MemEntry>& entries) {
  std::string bytes = encodeMem(entries);
  std::string target = memFileName(path);
  std::string tmpl = target + ".XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) throw Error::of(err::FileAccessDenied);
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ok = false;
      break;
    }
    done += size_t(n);
  }
  // The new file takes the old one's permissions, or the usual ones for a new file.
  struct stat st {};
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(0644);
  if (ok && ::fchmod(fd, mode) != 0) ok = false;
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok) {
    if (::rename(tmpl.c_str(), target.c_str()) != 0) ok = false;
  }
  if (!ok) {
    ::unlink(tmpl.c_str());
    throw Error::of(err::FileAccessDenied);
  }
}

void saveMem(const std::string& path, std::string_view pattern, bool except) {
  std::vector<MemEntry> entries;
  for (Variable* v : vars().visible(false)) {
    if (!pattern.empty() && likeMatch(pattern, v->name) == except) continue;
    if (!v->array && v->value.kind() == Kind::Object) continue;
    if (v->array) {
      bool hasObject = false;
      for (const auto& e : v->array->elements()) hasObject |= e.kind() == Kind::Object;
      if (hasObject) continue;
    }
    MemEntry e;
    e.name = v->name;
    if (v->array)
      e.array = std::make_shared<Array>(*v->array);
    else
      e.value = v->value;
    entries.push_back(std::move(e));
  }
  saveMemEntries(path, entries);
}

void restoreMem(const std::string& path, bool additive) {
  std::string file = memFileName(path);
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error::of(err::FileNotFound, file);
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) throw Error::of(err::FileAccessDenied);
  std::string bytes = ss.str();
  std::vector<MemEntry> entries = decodeMem(bytes, std::filesystem::path(file).filename().string());

  VarStore& store = vars();
  if (!additive) store.releaseAll();
  for (auto& e : entries) {
    Variable* v = store.find(e.name);
    if (!v) {
      v = &store.assign(e.name, Value());
    }
    if (e.array) {
      v->array = std::move(e.array);
      v->value = Value();
    } else {
      v->array.reset();
      v->value = std::move(e.value);
    }
  }
}

}  // namespace xb

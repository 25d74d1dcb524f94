// A record's fields: reading values from its bytes and setting them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "xbase/dbf/field_bytes.h"
#include "xbase/dbf/table_impl.h"
#include "xbase/text/codepage.h"
#include "xbase/text/numbers.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"


namespace xb::dbf {

// ---------------------------------------------------------------- record

namespace {
// One spare room a thread. The pointer and the flag need no destruction, so a
// record that goes after the thread's storage was torn down (a static one,
// at exit) finds the flag set and simply frees its own bytes.
thread_local std::string* spareRoom = nullptr;
thread_local bool roomsGone = false;
// The flag goes up first, so a Record destroyed later in this thread sees it and does not create a
// room that nothing would free.
struct RoomFreer {
  ~RoomFreer() {
    roomsGone = true;
    delete spareRoom;
    spareRoom = nullptr;
  }
};
thread_local RoomFreer roomFreer;
constexpr size_t kInlineRoom = 15;  // what a string holds without the heap
}  // namespace

// Swaps, so s receives the spare's old contents and length as well as its capacity, and its own
// smaller buffer becomes the spare. Callers must set size and bytes themselves; when nothing
// suitable is spare, s is left as it was without being enlarged.
void takeRecordRoom(std::string& s, size_t n) {
  if (s.capacity() >= n || !spareRoom || spareRoom->capacity() < n) return;
  s.swap(*spareRoom);
}

Record::~Record() {
  if (bytes_.capacity() <= kInlineRoom || roomsGone) return;
  if (!spareRoom) {
    (void)&roomFreer;  // its destructor frees the room at the thread's end
    spareRoom = new std::string();
  }
  // Keeps the larger of the two buffers: with 200 bytes spare and 500 here, the 500 are kept and
  // the 200 are freed with bytes_.
  if (spareRoom->capacity() < bytes_.capacity()) spareRoom->swap(bytes_);
}

int Record::fieldCount() const { return table_ ? table_->fieldCount() : 0; }
int Record::fieldIndex(std::string_view name) const { return table_ ? table_->fieldIndex(name) : -1; }
int Record::codepage() const { return table_ ? table_->codepage() : 0; }

// Indexes count from 0 in code but from 1 in the message: index 4 is reported as field 5.
[[noreturn, gnu::noinline, gnu::cold]] static void noSuchField(int index) {
  throw Error(err::FieldNotFound, "Field number " + std::to_string(index + 1) + " is not found.");
}

// An index reads a few fields of both images on every write: the lookup
// stays inline, the message of a bad number out of the way.
static inline const FieldDef& checkedField(const Table* t, int index) {
  // The unsigned cast turns -1 into 4294967295, so one comparison refuses both negative and too
  // large indexes.
  if (!t || unsigned(index) >= unsigned(t->fieldCount())) noSuchField(index);
  return t->fields()[size_t(index)];
}

// The view points into bytes_ and is valid only until those bytes change or move. When the record
// is shorter than the field's end, substr gives a cut view, or throws std::out_of_range if even
// the offset lies past the end.
std::string_view Record::rawField(int index) const {
  const FieldDef& f = checkedField(table_, index);
  if (size_t(f.offset) + size_t(f.width) <= bytes_.size()) return {bytes_.data() + f.offset, size_t(f.width)};
  return std::string_view(bytes_).substr(size_t(f.offset), size_t(f.width));
}

// A negative bit means the field has no such flag, and a negative offset that the table keeps
// none; both read as not set. Bit 10 is found in flag byte 1 at position 2.
bool nullBit(const Table::Impl& im, const std::string& bytes, int bit) {
  if (bit < 0 || im.nullFlagsOffset < 0) return false;
  return (uint8_t(bytes[size_t(im.nullFlagsOffset + bit / 8)]) >> (bit % 8)) & 1;
}

std::string_view Record::valueBytes(int index) const {
  const FieldDef& f = checkedField(table_, index);
  std::string_view raw = std::string_view(bytes_).substr(size_t(f.offset), size_t(f.width));
  // A set length bit means the value is shorter than the field and the field's last byte holds the
  // length. For width 10, "abc" has 3 in byte 9 and the result is 3 bytes; the minimum guards
  // against a length byte larger than the field.
  if ((f.type == 'V' || f.type == 'Q') && nullBit(table_->impl(), bytes_, f.lengthBit))
    raw = raw.substr(0, std::min<size_t>(uint8_t(raw[size_t(f.width - 1)]), raw.size()));
  return raw;
}
void setNullBit(const Table::Impl& im, std::string& bytes, int bit, bool on) {
  if (bit < 0 || im.nullFlagsOffset < 0) return;
  auto& b = reinterpret_cast<unsigned char&>(bytes[size_t(im.nullFlagsOffset + bit / 8)]);
  if (on)
    b = uint8_t(b | (1u << (bit % 8)));
  else
    b = uint8_t(b & ~(1u << (bit % 8)));
}

// Clears change marks for fields whose bytes and flags equal those of base, so setting a field
// back to its old value no longer counts as a change. Images of different size are left alone.
void Record::forgetUnchanged(const Record& base) {
  if (!table_ || base.bytes_.size() != bytes_.size()) return;
  const Table::Impl& im = table_->impl();
  if (deletedChanged_ && base.bytes_[0] == bytes_[0]) deletedChanged_ = false;
  for (int i = 0; i < table_->fieldCount() && i < 256; ++i) {
    // A pending memo's text is not in bytes_ yet, so equal bytes prove nothing and its mark stays.
    if (!changed_.test(size_t(i)) || pendingMemo_.count(i)) continue;
    const FieldDef& f = table_->fields()[size_t(i)];
    if (bytes_.compare(size_t(f.offset), size_t(f.width), base.bytes_, size_t(f.offset), size_t(f.width)) != 0) continue;
    // Equal bytes are not enough: store() blanks a null field, so null and a blank text look the
    // same but for this bit.
    if (nullBit(im, bytes_, f.nullBit) != nullBit(im, base.bytes_, f.nullBit)) continue;
    // In a field of width 3, a full value of "ab" plus a byte 2 and the shorter value "ab" have
    // the same bytes; the length bit alone tells them apart.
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

// The rare forms of numericFieldValue (field_bytes.h); unreadable text gives 0.
double numericFieldText(std::string_view raw) {
  // Copied because strtod needs a terminating zero, which a view into the record does not have.
  std::string text(raw);
  return std::strtod(text.c_str(), nullptr);
}

// Needs eight readable bytes. Any non-digit gives 0, the empty date, which is how the blanks
// written by store() read back; "20240315" is split into 2024, 3 and 15.
int32_t dateFieldJulian(std::string_view raw) {
  int y = 0, m = 0, d = 0;
  for (int i = 0; i < 8; ++i) {
    if (raw[size_t(i)] < '0' || raw[size_t(i)] > '9') return 0;
    int dig = raw[size_t(i)] - '0';
    if (i < 4) y = y * 10 + dig; else if (i < 6) m = m * 10 + dig; else d = d * 10 + dig;
  }
  return julianFromYmd(y, m, d);
}

// The counterpart of parseMemoPointer(): in a digit field of width 10, block 12 becomes eight
// blanks and "12", and block 0 stays blank.
void putMemoPointer(const Table::Impl& im, char* at, int width, uint32_t block) {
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
  // A memo that was set but not yet stored comes first, since the bytes still hold the old
  // pointer.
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
      return Value::number(numericFieldValue(raw), f.width, f.decimals);
    case 'L':
      return Value::logical(raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
    case 'D':
      return Value::date(dateFieldJulian(raw));
    case 'T': {
      int32_t jd = int32_t(le32(u));
      int32_t ms = int32_t(le32(u + 4));
      // Zero in both words is the empty datetime and has to pass before the range test, which
      // refuses day 0.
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
      // Block 0 and a table with no memo file open both give an empty value.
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

void blankField(const FieldDef& f, char* p) {
  switch (f.type) {
    case 'C': case 'N': case 'F': case 'L': case 'D': std::memset(p, ' ', size_t(f.width)); break;
    case 'M': case 'G': case 'W': case 'P':
      // Blanks suit the ten-digit pointer form and zeros the four-byte binary one;
      // parseMemoPointer() reads each in its own form as block 0.
      if (f.width == 10) std::memset(p, ' ', 10); else std::memset(p, 0, size_t(f.width));
      break;
    default: std::memset(p, 0, size_t(f.width)); break;
  }
}

static Error mismatch(const FieldDef& f) { return Error(err::DataTypeMismatch, "Data type mismatch (field " + f.name + ")."); }

// Binary values and binary fields are taken byte for byte; other text is converted from UTF-8 to
// the table's codepage, so lengths measured afterwards are in codepage bytes.
static std::string textOf(const Table& t, const FieldDef& f, const Value& v) {
  if (v.kind() == Kind::Binary || f.binary) return v.str();
  return fromUtf8(v.str(), t.codepage());
}

bool Record::set(int index, const Value& v) {
  const FieldDef& f = checkedField(table_, index);
  // Marked only when the value went in: a refused value throws past the mark.
  const bool fits = store(index, f, v);
  // Marks exist for the first 256 fields; a later field is stored without one. A number that did
  // not fit is marked too, as the field's bytes were still replaced.
  if (index < 256) changed_.set(size_t(index));
  return fits;
}

bool Record::store(int index, const FieldDef& f, const Value& v) {
  const Table::Impl& im = table_->impl();
  char* p = bytes_.data() + f.offset;
  // A new value replaces an unsaved memo set earlier; left in place, the old one would be returned
  // by field().
  if (!pendingMemo_.empty()) pendingMemo_.erase(index);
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
      // Width 5 with "abc" stores a, b, c, 0, 3 and sets the bit; "abcde" uses all five bytes for
      // text and clears it.
      bool shorter = n < size_t(f.width);
      if (shorter) p[f.width - 1] = char(uint8_t(n));
      setNullBit(im, bytes_, f.lengthBit, shorter);
      return true;
    }
    case 'N':
    case 'F': {
      if (!v.isNumeric()) throw mismatch(f);
      const double d = v.toDouble();
      // The digits straight into the field, right-aligned, when they fit.
      if (putFixed(p, f.width, d, f.decimals)) return true;
      std::string s;
      bool fits = formatNumber(d, f.width, f.decimals, s);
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
      // Tested before writing, since the field has room for four year digits.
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
      // Splits at the day: 2 * kMsPerDay + 1000 is stored as 2 and 1000, which field() joins
      // again.
      putLe32(u, uint32_t(ms == 0 ? 0 : int32_t(ms / kMsPerDay)));
      putLe32(u + 4, uint32_t(ms == 0 ? 0 : int32_t(ms % kMsPerDay)));
      return true;
    }
    case 'I': {
      if (!v.isNumeric()) throw mismatch(f);
      // Rounding comes before the range test: 2147483647.4 is accepted as 2147483647, while
      // 2147483647.5 rounds out of range. The test must precede the cast, which is undefined for a
      // double that does not fit.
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
        // The negated comparison also refuses NaN. The limit lies just under the 64-bit maximum,
        // so the cast below is defined; 12.34 is stored as 123400.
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
      // Only the value is kept here: bytes_ still holds the old pointer and no block is written.
      // Text memos are held as UTF-8, the others as raw bytes with the field's type.
      pendingMemo_[index] = (f.type == 'M' && !f.binary)
                                ? Value::memo(v.kind() == Kind::Binary ? toUtf8(v.str(), table_->codepage()) : v.str())
                                : Value::binary(v.str(), f.type);
      return true;
    default:
      throw mismatch(f);
  }
}

}  // namespace xb::dbf

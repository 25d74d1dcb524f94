// PACK, PACK MEMO, ZAP, ALTER TABLE and the FoxBASE+ copy: each writes new
// files beside the table and swaps them in only when everything is written.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "xbase/dbf/file_lock.h"
#include "xbase/dbf/memo_file.h"
#include "xbase/dbf/table.h"
#include "xbase/dbf/table_impl.h"
#include "xbase/text/codepage.h"
#include "xbase/text/numbers.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::dbf {

namespace {

bool isMemoType(char t) { return t == 'M' || t == 'G' || t == 'W' || t == 'P'; }

// The name stays in the table's own directory, as rename() cannot cross file systems: tag "new"
// and process 4711 turn a.dbf into a.dbf.new4711.
std::string besidePath(const std::string& path, const char* tag) { return path + "." + tag + std::to_string(::getpid()); }

// A file that exists only until committed.
struct TempFile {
  std::string path;
  int fd = -1;
  bool keep = false;
  // Runs on a throw as well, so an abandoned rewrite leaves nothing behind. Whoever renames the
  // file must set keep, and whoever takes over the descriptor must set fd to -1, or it is closed
  // under its new owner.
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

// Rewrites the table into new files: all records, the undeleted ones, or none.
// Memo values are copied into a fresh memo file, which compacts it.
enum class Rewrite { KeepAll, DropDeleted, Empty };

// Builds the new table and memo under temporary names, syncs both, renames them over the old ones,
// then makes the open Table continue on the new files. A throw before the first rename leaves the
// old files in place.
static void rewriteTable(Table& t, Table::Impl& im, std::unique_ptr<MemoFile>& memo, Header& hdr, Rewrite how) {
  if (t.mode() != OpenMode::Exclusive) throw Error::of(err::MustBeExclusive);
  if (t.readOnly()) throw Error(err::ReadOnlyTable, "Cannot update the table " + t.path() + ", since it is read-only.");
  // Set by tryOpen for a damaged memo file or an index that cannot be maintained; an error number
  // of 0 is reported as a read-only table.
  if (im.refuseWrites) throw Error(im.refuseError ? im.refuseError : err::ReadOnlyTable, im.refuseText);
  // Buffered records and a changed header must reach the file first, because the header is next
  // read back from disk as raw bytes, field descriptors and autoincrement counters included.
  t.flush();
  const std::string& path = t.path();
  std::string hb(hdr.headerLength, '\0');
  if (!preadFull(im.fd, hb.data(), hb.size(), 0)) throw Error(err::TableCorrupt, "Table " + path + " has become corrupted.");

  TempFile nd;
  nd.path = besidePath(path, "new");
  nd.fd = ::open(nd.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // The lock is taken before the file gets its final name, so no other open can slip in between
  // the rename and the lock.
  if (nd.fd < 0 || ::flock(nd.fd, LOCK_EX | LOCK_NB) != 0) throw Error(err::FileAccessDenied, "Cannot write beside " + path + ".");
  TempFile nm;
  std::unique_ptr<MemoFile> newMemo;
  // The new memo file keeps the block size and the format of the old one.
  if (memo) {
    nm.path = besidePath(memo->path, "new");
    Outcome out;
    if (!MemoFile::create(nm.path, memo->blockSize, out, memo->dbt)) throw Error(out.error, out.text);
    newMemo = std::make_unique<MemoFile>();
    if (!newMemo->open(nm.path, false, false, out, memo->dbt)) throw Error(out.error, out.text);
  }
  // Physical fields are used here, since the block numbers are patched by byte offset in the
  // stored record.
  std::vector<int> memoFields;
  for (size_t i = 0; i < im.phys.size(); ++i)
    if (isMemoType(im.phys[i].type)) memoFields.push_back(int(i));

  std::string buf;
  int64_t at = hdr.headerLength;
  uint32_t kept = 0;
  // With Empty the loop below does not run, which leaves a header, no records and a freshly
  // created memo file.
  uint32_t n = how == Rewrite::Empty ? 0 : hdr.recordCount;
  Record r;
  std::string data;
  for (uint32_t recno = 1; recno <= n; ++recno) {
    t.tryRead(recno, r);
    if (how == Rewrite::DropDeleted && r.deleted()) continue;
    std::string bytes = r.bytes();
    for (int pi : memoFields) {
      const FieldDef& f = im.phys[size_t(pi)];
      std::string_view raw(bytes.data() + f.offset, size_t(f.width));
      uint32_t block = 0;
      // A block number is either a 4-byte little-endian integer or, in tables before Visual
      // FoxPro, decimal text whose blanks are skipped: "        12" gives 12.
      if (f.width == 4 && !im.memoDigits) block = le32(reinterpret_cast<const unsigned char*>(raw.data()));
      else
        for (char c : raw)
          if (c >= '0' && c <= '9') block = block * 10 + uint32_t(c - '0');
      // Block 0 means an empty memo: there is nothing to copy and the field's bytes stay as they
      // are.
      if (block == 0) continue;
      uint32_t type = memotype::Text;
      if (!memo->read(block, data, &type)) throw Error(err::TableCorrupt, "Memo file " + memo->path + " is damaged (record " + std::to_string(recno) + ").");
      // The type goes along with the data, so a block that is not text does not turn into text.
      uint32_t nb = newMemo->write(0, data, type);
      if (f.width == 4 && !im.memoDigits) putLe32(reinterpret_cast<unsigned char*>(bytes.data() + f.offset), nb);
      else {
        // Right-aligned in blanks: block 37 in a field of width 10 becomes eight blanks and "37".
        std::string d = std::to_string(nb);
        std::memset(bytes.data() + f.offset, ' ', size_t(f.width));
        std::memcpy(bytes.data() + f.offset + f.width - int(d.size()), d.data(), d.size());
      }
    }
    buf += bytes;
    ++kept;
    // Records go out in runs of about 1 MB. The buffer holds whole records, and `at` moves on by
    // exactly what was written.
    if (buf.size() >= (1 << 20)) {
      pwriteFull(nd.fd, buf.data(), buf.size(), at, nd.path);
      at += int64_t(buf.size());
      buf.clear();
    }
  }
  // The end-of-file byte follows the last record, or the header directly when no record was kept.
  buf.push_back('\x1A');
  pwriteFull(nd.fd, buf.data(), buf.size(), at, nd.path);
  Ymd today = ymdFromJulian(datetimeDay(rt().clock.now()));
  // Only the date (bytes 1-3) and the record count (bytes 4-7) are replaced in the old header; the
  // year is stored as two digits, 2025 as 25.
  auto* u = reinterpret_cast<unsigned char*>(hb.data());
  u[1] = uint8_t(today.year % 100);
  u[2] = uint8_t(today.month);
  u[3] = uint8_t(today.day);
  putLe32(u + 4, kept);
  pwriteFull(nd.fd, hb.data(), hb.size(), 0, nd.path);
  // Both files must be on disk before the renames, or a crash could leave the final names pointing
  // at data never written.
  if (::fsync(nd.fd) != 0 || (newMemo && ::fsync(newMemo->fd) != 0)) throw Error(err::FileAccessDenied, "Cannot write beside " + path + ".");

  // Swap: the memo first, then the table.
  if (newMemo) {
    if (::rename(nm.path.c_str(), memo->path.c_str()) != 0) throw Error(err::FileAccessDenied, "Cannot replace " + memo->path + ".");
    nm.keep = true;
    // The memo file was opened under its temporary name and has no owner yet; tryOpen sets the
    // same back pointer for a memo it opens.
    newMemo->path = memo->path;
    newMemo->table = &t;
  }
  if (::rename(nd.path.c_str(), path.c_str()) != 0) throw Error(err::FileAccessDenied, "Cannot replace " + path + ".");
  nd.keep = true;
  ::close(im.fd);
  im.fd = nd.fd;  // keeps its exclusive flock
  // The Table owns the descriptor now, so the guard must not close it.
  nd.fd = -1;
  if (newMemo) memo = std::move(newMemo);
  hdr.recordCount = kept;
  hdr.year = today.year, hdr.month = today.month, hdr.day = today.day;
  // Reads compare a record number with onDisk to choose between file and append buffer; now all
  // records are in the file.
  im.onDisk = kept;
  im.appendBuf.clear();
  // Cached records and lock images are found by record number, and dropping records renumbers the
  // rest: with record 2 gone, the former 3 is 2.
  im.dropCache();
  im.locks.clear();
  im.lockImages.clear();
}

void Table::pack() {
  rewriteTable(*this, *impl_, memo_, hdr_, Rewrite::DropDeleted);
  // The remaining records have new numbers, so the index entries have to be built again.
  if (hook_) hook_->rebuild(*this);
}

void Table::packMemo() {
  // Without a memo file this does nothing, even on a shared table, since the check for exclusive
  // use is in rewriteTable. Records keep their numbers, so no index rebuild follows.
  if (!memo_) return;
  rewriteTable(*this, *impl_, memo_, hdr_, Rewrite::KeepAll);
}

void Table::zap() {
  rewriteTable(*this, *impl_, memo_, hdr_, Rewrite::Empty);
  if (hook_) hook_->rebuild(*this);
}

// ---------------------------------------------------------------- conversion

// A value of one field as the engine converts it into a field of another type.
static Value convertValue(const Value& v, const FieldDef& to) {
  // A null going into a field that cannot hold one becomes an empty value.
  if (v.isNull()) return to.nullable ? Value::null() : Value();
  char t = to.type;
  bool wantText = t == 'C' || t == 'V' || t == 'M';
  bool wantNum = t == 'N' || t == 'F' || t == 'B' || t == 'I' || t == 'Y';
  if (wantText) {
    if (v.isText()) return t == 'M' ? Value::memo(v.str()) : Value::character(v.str());
    if (v.kind() == Kind::Binary) return Value::character(v.str());
    if (v.isNumeric()) {
      // Currency is written with its four decimals, other numbers with their own count: 12.5 with
      // two decimals gives "12.50".
      std::string s = v.kind() == Kind::Integer ? std::to_string(v.asInt()) : fixed(v.toDouble(), v.kind() == Kind::Currency ? 4 : std::max(0, v.decimals()));
      return Value::character(s);
    }
    if (v.kind() == Kind::Date || v.kind() == Kind::DateTime) {
      int32_t jd = v.kind() == Kind::Date ? v.julian() : datetimeDay(v.dtMs());
      // Day 0 is the empty date and becomes empty text. Other dates become YYYYMMDD, the form the
      // date branch below reads back; a time of day is lost.
      if (jd == 0) return Value::character("");
      Ymd d = ymdFromJulian(jd);
      char b[16];
      std::snprintf(b, sizeof b, "%04d%02d%02d", d.year, d.month, d.day);
      return Value::character(b);
    }
    if (v.kind() == Kind::Logical) return Value::character(v.asBool() ? "T" : "F");
    return Value::character("");
  }
  if (wantNum) {
    double d = 0;
    if (v.isNumeric()) {
      // Returned as it is, so the amount does not take a detour through double.
      if (t == 'Y' && v.kind() == Kind::Currency) return v;
      d = v.kind() == Kind::Integer ? double(v.asInt()) : v.toDouble();
    } else if (v.isText()) {
      d = val(v.str());
    } else if (v.kind() == Kind::Logical) {
      d = v.asBool() ? 1 : 0;
    }
    if (t == 'I') {
      // Halves round away from zero, 2.5 to 3 and -2.5 to -3. A result outside 32 bits, such as
      // 3000000000, is stored as 0.
      d = roundHalfAway(d, 0);
      if (d < -2147483648.0 || d > 2147483647.0) d = 0;
      return Value::integer(int64_t(d));
    }
    return Value::number(d);
  }
  switch (t) {
    case 'D':
    case 'T': {
      // Dates and datetimes meet as milliseconds, day number times kMsPerDay; 0 stands for empty
      // and remains when nothing below fits.
      int64_t ms = 0;
      if (v.kind() == Kind::Date) ms = v.julian() ? int64_t(v.julian()) * kMsPerDay : 0;
      else if (v.kind() == Kind::DateTime) ms = v.dtMs();
      else if (v.isText() && v.str().size() >= 8) {
        int y = 0, m = 0, dd = 0;
        // "20240131" is taken; "20240230" is no valid day and gives an empty date. Text after the
        // eighth character is ignored.
        if (std::sscanf(v.str().c_str(), "%4d%2d%2d", &y, &m, &dd) == 3 && validYmd(y, m, dd)) ms = int64_t(julianFromYmd(y, m, dd)) * kMsPerDay;
      }
      return t == 'D' ? Value::date(datetimeDay(ms)) : Value::datetime(ms);
    }
    case 'L':
      if (v.kind() == Kind::Logical) return v;
      // Only the first character counts: "Yes" is true, " T" with its leading blank is false.
      if (v.isText()) return Value::logical(!v.str().empty() && (v.str()[0] == 'T' || v.str()[0] == 't' || v.str()[0] == 'Y' || v.str()[0] == 'y'));
      if (v.isNumeric()) return Value::logical(v.toDouble() != 0);
      return Value::logical(false);
    case 'G':
    case 'W':
    case 'Q':
      if (v.isText() || v.kind() == Kind::Binary) return Value::binary(v.str(), t);
      return Value::binary("", t);
    default:
      return Value();
  }
}

// Copies every record of `src` into `dst` through the field map (dst field ->
// src field or -1). Autoincrement values are kept as they are.
static uint32_t copyRecords(Table& src, Table& dst, const std::vector<int>& map, bool skipDeleted) {
  uint32_t n = src.recordCount(), copied = 0;
  Record r;
  for (uint32_t recno = 1; recno <= n; ++recno) {
    src.tryRead(recno, r);
    if (skipDeleted && r.deleted()) continue;
    Record w = dst.blank();
    for (size_t j = 0; j < map.size(); ++j) {
      // A field without a source is null where it may be, otherwise it keeps the blank value from
      // dst.blank().
      if (map[j] < 0) {
        if (dst.fields()[j].nullable) w.set(int(j), Value::null());
        continue;
      }
      Value v = r.field(map[j]);
      if (v.isNull() && !dst.fields()[j].nullable) continue;  // stays blank
      w.set(int(j), convertValue(v, dst.fields()[j]));
    }
    // The deletion mark is carried over too, so a copy that skips nothing keeps all record
    // numbers.
    w.setDeleted(r.deleted());
    dst.append(w);
    ++copied;
  }
  return copied;
}

void alterTable(const std::string& path, const std::vector<AlterOp>& ops) {
  // The source stays open exclusively until the new files are in place, which keeps other users
  // out during the copy.
  auto src = Table::open(path, OpenMode::Exclusive);
  TableDef def = src->definition();
  bool hadIndex = def.structuralIndex;
  // The temporary table has no index file under its name; with the flag set it would open refusing
  // writes and the copy would fail. The flag is put back after the swap.
  def.structuralIndex = false;
  // Runs parallel to def.fields: whatever adds or erases an entry in one must do so in the other,
  // or data lands in the wrong column.
  std::vector<std::string> origin;  // source field name of each new field, "" = new
  for (const auto& f : def.fields) origin.push_back(f.name);
  auto find = [&](const std::string& n) {
    std::string u = upperAscii(n);
    for (size_t i = 0; i < def.fields.size(); ++i)
      if (def.fields[i].name == u) return int(i);
    return -1;
  };
  for (const auto& op : ops) {
    switch (op.kind) {
      case AlterOp::Add:
        if (find(op.def.name) >= 0) throw Error(err::FunctionArgument, "Field " + upperAscii(op.def.name) + " already exists.");
        def.fields.push_back(op.def);
        origin.emplace_back();
        break;
      case AlterOp::Drop: {
        int i = find(op.name);
        if (i < 0) throw Error::of(err::FieldNotFound, op.name);
        def.fields.erase(def.fields.begin() + i);
        origin.erase(origin.begin() + i);
        break;
      }
      case AlterOp::Alter: {
        // With op.name set, a different op.def.name renames the field. origin is left alone, so
        // the data still comes from the old name.
        int i = find(op.name.empty() ? op.def.name : op.name);
        if (i < 0) throw Error::of(err::FieldNotFound, op.name.empty() ? op.def.name : op.name);
        FieldDef nd = op.def;
        if (nd.name.empty()) nd.name = def.fields[size_t(i)].name;
        def.fields[size_t(i)] = nd;
        break;
      }
    }
  }
  bool needVfp = std::any_of(def.fields.begin(), def.fields.end(), [](const FieldDef& f) {
    return f.nullable || f.binary || std::strchr("TIBYVQW", f.type) != nullptr;
  });
  // Both branches end at plain Vfp, from which Table::create picks the varchar or autoincrement
  // version by the fields left. A table that loses its last such field thus drops back; older
  // versions stay when no field needs more.
  if (needVfp && def.version != version::VfpAutoinc && def.version != version::VfpVarchar) def.version = version::Vfp;
  else if (def.version == version::VfpAutoinc || def.version == version::VfpVarchar) def.version = version::Vfp;
  // The added .dbf lets the memo name be derived as usual: a.dbf.alt4711.dbf gets
  // a.dbf.alt4711.fpt.
  std::string tmp = besidePath(path, "alt") + ".dbf";
  auto dst = Table::create(tmp, def);
  std::string tmpMemo = dst->memoPath();
  TempFile guardD, guardM;
  guardD.path = tmp;
  guardM.path = tmpMemo;
  std::vector<int> map;
  for (size_t j = 0; j < dst->fields().size(); ++j) map.push_back(origin[j].empty() ? -1 : src->fieldIndex(origin[j]));
  // Makes append store the copied autoincrement values instead of numbering the records anew.
  dst->impl().keepAutoinc = true;
  copyRecords(*src, *dst, map, false);
  std::string oldMemo = src->memoPath();
  // Closing writes out the buffered records, so it has to come before the renames.
  dst->close();
  // With an index to rebuild, the old files stay linked beside until the
  // rebuild is done: a rebuild that fails (a candidate tag now duplicated, a
  // tag over a dropped column) puts them back.
  TempFile oldD, oldM;
  if (hadIndex) {
    oldD.path = besidePath(path, "old");
    // A hard link is a second name for the same data, which survives the rename over the first. If
    // it cannot be made, the change goes on without a way back.
    if (::link(path.c_str(), oldD.path.c_str()) != 0) oldD.path.clear();
    if (!oldD.path.empty() && !oldMemo.empty()) {
      oldM.path = besidePath(oldMemo, "old");
      if (::link(oldMemo.c_str(), oldM.path.c_str()) != 0) {
        // Table and memo are kept as a pair or not at all, because an old table does not match the
        // block numbers of a new memo.
        oldM.path.clear();
        ::unlink(oldD.path.c_str());
        oldD.path.clear();
      }
    }
  }
  // Swap while the source is still held exclusive.
  std::string newMemoPath = oldMemo.empty() ? withExtension(path, isContainerPath(path) ? "dct" : "fpt") : oldMemo;
  if (!tmpMemo.empty()) {
    if (::rename(tmpMemo.c_str(), newMemoPath.c_str()) != 0) throw Error(err::FileAccessDenied, "Cannot replace " + newMemoPath + ".");
    guardM.keep = true;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) throw Error(err::FileAccessDenied, "Cannot replace " + path + ".");
  guardD.keep = true;
  // The last memo field was dropped, so the memo file belongs to nothing any more.
  if (tmpMemo.empty() && !oldMemo.empty()) ::unlink(oldMemo.c_str());
  src->close();
  if (hadIndex) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      unsigned char b = 0;
      if (preadFull(fd, &b, 1, 28)) {
        // Sets the index bit and keeps the others, such as the memo flag. Table::open looks for
        // the structural index only when it is set.
        b = uint8_t(b | 0x01);
        pwriteFull(fd, &b, 1, 28, path);
      }
      ::close(fd);
    }
    try {
      auto t = Table::open(path, OpenMode::Exclusive);
      if (t->indexHook()) t->indexHook()->rebuild(*t);
    } catch (...) {
      // Renaming the kept link over the new table restores the old one; keep is set because the
      // link's name is then gone. After a successful rebuild the guards delete the links instead.
      if (!oldD.path.empty() && ::rename(oldD.path.c_str(), path.c_str()) == 0) {
        oldD.keep = true;
        if (!oldM.path.empty() && ::rename(oldM.path.c_str(), oldMemo.c_str()) == 0) oldM.keep = true;
        // There was no memo file before the change, so the new one is removed.
        if (oldMemo.empty() && !tmpMemo.empty()) ::unlink(newMemoPath.c_str());
      }
      throw;
    }
  }
}

uint32_t copyToFoxBase(Table& src, const std::string& path, bool skipDeleted) {
  TableDef def;
  def.version = version::FoxBase;
  // Without a mark src.codepage() is only the assumed default, so the copy is left unmarked too.
  def.codepage = src.header().codepageMark ? src.codepage() : 0;
  std::vector<int> map;
  for (size_t i = 0; i < src.fields().size(); ++i) {
    const FieldDef& s = src.fields()[i];
    FieldDef f;
    f.name = s.name.substr(0, 10);
    switch (s.type) {
      case 'C': f.type = 'C', f.width = s.width; break;
      case 'V': f.type = 'C', f.width = s.width; break;
      case 'N': case 'F': f.type = 'N', f.width = s.width, f.decimals = s.decimals; break;
      // Eleven places hold the longest 32-bit value, -2147483648.
      case 'I': f.type = 'N', f.width = 11; break;
      // Table::create wants fewer decimals than the width; 18 of 20 leave room for the point and
      // one digit.
      case 'B': f.type = 'N', f.width = 20, f.decimals = std::min(s.decimals, 18); break;
      case 'Y': f.type = 'N', f.width = 20, f.decimals = 4; break;
      case 'L': f.type = 'L', f.width = 1; break;
      case 'D': case 'T': f.type = 'D', f.width = 8; break;
      // This continues the field loop, so the field gets no entry in def.fields or in map.
      default: continue;  // memo, general, blob, varbinary: FoxBASE+ has none
    }
    // Names cut to ten characters can coincide; the first field wins, as Table::create refuses a
    // name defined twice.
    bool dup = std::any_of(def.fields.begin(), def.fields.end(), [&](const FieldDef& o) { return o.name == f.name; });
    if (dup) continue;
    def.fields.push_back(f);
    map.push_back(int(i));
  }
  if (def.fields.empty()) throw Error(err::FunctionArgument, "The table has no field the FoxBASE+ layout can hold.");
  auto dst = Table::create(path, def);
  uint32_t n = copyRecords(src, *dst, map, skipDeleted);
  // Closed explicitly, because the destructor swallows errors and a failed final write would go
  // unnoticed.
  dst->close();
  return n;
}

}  // namespace xb::dbf

// The table's writes: appends and changes of records, exclusive and shared,
// and the steps that take them back.
#include <cstring>
#include <map>
#include <memory>

#include "xbase/dbf/disk_space.h"
#include "xbase/dbf/file_lock.h"
#include "xbase/dbf/journal.h"
#include "xbase/dbf/table_impl.h"
#include "xbase/text/codepage.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"


namespace xb::dbf {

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
  ensureSoundCount(*this, im);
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
      im.held(recno);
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
static void mergeChanges(const Table::Impl& im, const Record& rec, const std::string& fresh, std::string& out) {
  copyBytes(out, fresh);
  const std::string& mine = rec.bytes();
  if (rec.deletedChanged()) out[0] = mine[0];
  const int n = int(im.spans.size());
  for (int i = rec.nextChanged(0); i >= 0 && i < n; i = rec.nextChanged(i + 1)) {
    const Table::Impl::Span& f = im.spans[size_t(i)];
    std::memcpy(out.data() + f.offset, mine.data() + f.offset, size_t(f.width));
    if (im.nullFlagsOffset < 0) continue;  // no null or length marks to carry
    setNullBit(im, out, f.nullBit, nullBit(im, mine, f.nullBit));
    setNullBit(im, out, f.lengthBit, nullBit(im, mine, f.lengthBit));
  }
}

// Whether `now` holds every byte the hook's keys are made of as `old` does,
// with the null and length marks and the deleted mark (index_hook.h).
static bool keysKept(const Table::Impl& im, const IndexHook& hook, const std::string& a, const std::string& b) {
  const std::vector<int>* fields = hook.keyFields();
  if (!fields) return false;
  if (a.size() != b.size() || a.empty() || a[0] != b[0]) return false;
  for (int i : *fields) {
    if (i < 0 || size_t(i) >= im.spans.size()) return false;
    const Table::Impl::Span& f = im.spans[size_t(i)];
    if (f.memo) return false;
    if (size_t(f.offset) + size_t(f.width) > a.size() || !sameBytes(a.data() + f.offset, b.data() + f.offset, size_t(f.width)))
      return false;
    if (im.nullFlagsOffset >= 0 &&
        (nullBit(im, a, f.nullBit) != nullBit(im, b, f.nullBit) || nullBit(im, a, f.lengthBit) != nullBit(im, b, f.lengthBit)))
      return false;
  }
  return true;
}

void Table::write(Record& rec) {
  Impl& im = *impl_;
  ensureWritable(*this, im);
  if (rec.table_ != this || rec.bytes_.size() != hdr_.recordLength) throw Error(err::FunctionArgument, "The record does not belong to this table.");
  uint32_t recno = rec.recno_;
  bool shared = mode_ != OpenMode::Exclusive;
  bool txn = txnActive();
  bool autoLocked = false;
  bool ourLock = im.locks.count(recno) > 0;
  if (shared && !flocked_ && !ourLock) {
    if (recno == 0 || (recno > hdr_.recordCount && recno > recordCount())) throw Error::of(err::RecordOutOfRange);
    takeAutoLock(im, recno);
    autoLocked = true;
    // A record changed in a transaction stays locked until its end.
    if (txn) {
      im.held(recno);
      ourLock = true;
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
  // It stays in the open for the next write, which then reuses its room
  // (a write the hook or the journal starts meanwhile takes its own).
  std::unique_ptr<Record> spare;
  Record& old = im.writingOld ? *(spare = std::make_unique<Record>()) : im.oldImage;
  struct Using {
    bool& on;
    bool was;
    ~Using() { on = was; }
  } using_{im.writingOld, im.writingOld};
  im.writingOld = true;
  bool needOld = shared || txn || hook_ || !rec.pendingMemo_.empty();
  // The image kept under our lock, found once: the old bytes come from it
  // and the new ones go back into it.
  std::string* image = nullptr;
  if (ourLock) image = im.lockImages.find(recno);
  bool viaLock = flocked_ || image;
  // The image is read in place by the merge, the key comparison and the
  // test below; `old` takes a copy only when the index, the journal or the
  // memos need the old record, before anything they run can touch the image.
  const bool fromImage = needOld && image && shared && recno <= hdr_.recordCount;
  if (!fromImage && (recno == 0 || (needOld ? !readRecord(recno, old, shared && !viaLock)
                                            : (recno > hdr_.recordCount && recno > recordCount()))))
    throw Error::of(err::RecordOutOfRange);
  const std::string* before = fromImage ? image : &old.bytes_;
  if (shared) {
    mergeChanges(im, rec, *before, im.mergeBuf);
    rec.bytes_.swap(im.mergeBuf);  // both keep their room for the next write
  }
  ensureSoundCount(*this, im, !shared || flocked_);
  const bool keysMove = hook_ && !keysKept(im, *hook_, *before, rec.bytes_);
  const bool memos = !rec.pendingMemo_.empty();
  if (fromImage && (keysMove || txn || memos)) {
    old.table_ = this;
    old.recno_ = recno;
    old.pendingMemo_.clear();
    old.clearChanges();
    old.bytes_ = *image;
    before = &old.bytes_;
  }
  if (keysMove) hook_->check(&old, rec);
  if (txn) txnBeforeChange(*this, recno, old.bytes_);
  if (memos) {
    std::map<int, Value> pending = std::move(rec.pendingMemo_);
    rec.pendingMemo_.clear();
    storeMemos(*this, im, memo_.get(), rec, &old, pending, rec.bytes_);
  }
  size_t rl = hdr_.recordLength;
  if (recno > im.onDisk) {
    im.appendBuf.replace(size_t(recno - im.onDisk - 1) * rl, rl, rec.bytes_);
  } else if (!shared || !sameBytes(rec.bytes_, *before)) {
    im.wrote();
    pwriteFull(im.fd, rec.bytes_.data(), rl, int64_t(hdr_.headerLength) + int64_t(recno - 1) * int64_t(rl), path_);
    im.cachedWrite(recno, rec.bytes_.data(), rl);
  }
  if (image) {
    copyBytes(*image, rec.bytes_);
  } else if (ourLock) {
    im.keepLockImage(recno, rec.bytes_);
  }
  rec.clearChanges();
  if (shared) {
    Ymd today = todayYmd();
    if (today.year != hdr_.year || today.month != hdr_.month || today.day != hdr_.day) {
      stampDate(hdr_);
      writeHeaderCount(im, hdr_, path_);
    }
  } else {
    im.headerDirty = true;  // the date is stamped on flush
  }
  if (keysMove) hook_->written(&old, rec);
  if (hook_ && autoLocked) hook_->flush();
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
  if (im.locks.count(recno)) im.keepLockImage(recno, bytes);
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
    if (im.locks.count(r)) im.keepLockImage(r, b.bytes_);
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

}  // namespace xb::dbf

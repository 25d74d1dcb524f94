// Internals shared by the table's translation units (not a public header).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "xbase/dbf/file_lock.h"
#include "xbase/dbf/memo_file.h"
#include "xbase/dbf/table.h"
#include "xbase/value/date.h"

namespace xb::dbf {

constexpr int kVfpBacklinkSize = 263;

// Whether `n` bytes at `a` and `b` are equal, compared here eight at a time:
// the few short compares of an update each cost a call into cold library
// code otherwise, right after a system call.
inline bool sameBytes(const char* a, const char* b, size_t n) {
  const auto word = [](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  };
  if (n < 8) {
    for (; n > 0; ++a, ++b, --n)
      if (*a != *b) return false;
    return true;
  }
  for (size_t i = 0; i + 8 < n; i += 8)
    if (word(a + i) != word(b + i)) return false;
  return word(a + n - 8) == word(b + n - 8);  // the last eight, overlapping
}
inline bool sameBytes(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sameBytes(a.data(), b.data(), a.size());
}
// `to = from`, copied in place when the sizes match (record images are all
// of the record's length).
inline void copyBytes(std::string& to, const std::string& from) {
  if (to.size() == from.size()) {
    std::memcpy(to.data(), from.data(), from.size());
  } else {
    to = from;
  }
}

struct Table::Impl {
  int fd = -1;
  std::vector<FieldDef> phys;        // every field as stored, _NullFlags included
  std::vector<int> physOfVisible;    // visible index -> phys index
  // Where each visible field lies, packed: the comparisons and merges of
  // every shared write read these rather than the full definitions.
  struct Span {
    int32_t offset = 0, width = 0;
    int16_t nullBit = -1, lengthBit = -1;
    bool memo = false;                // M, G, W, P: a key reads the contents
  };
  std::vector<Span> spans;           // by visible index
  int nullFlagsOffset = -1;
  int nullFlagsWidth = 0;
  bool vfp = false;                  // 4-byte binary memo pointers, VFP types
  bool memoDigits = false;           // memo pointers as 10 ASCII digits
  // The records locked by this open. An update takes one lock and gives it
  // up again: the first lock has a place of its own, so the common case
  // looks up, takes and drops it without walking a tree; further locks go
  // to a sorted set, its nodes kept for reuse.
  class LockSet {
   public:
    bool count(uint32_t r) const { return r != 0 && (one_ == r || (!more_.empty() && more_.count(r) > 0)); }
    bool empty() const { return one_ == 0 && more_.empty(); }
    void insert(uint32_t r) {
      if (r == 0 || count(r)) return;
      if (one_ == 0) {
        one_ = r;
      } else if (spare_) {
        spare_.value() = r;
        more_.insert(std::move(spare_));
      } else {
        more_.insert(r);
      }
    }
    void erase(uint32_t r) {
      if (r != 0 && one_ == r) {
        one_ = 0;
      } else if (!more_.empty()) {
        if (auto n = more_.extract(r)) spare_ = std::move(n);
      }
    }
    void clear() {
      one_ = 0;
      more_.clear();
    }
    // Every locked record, in order.
    std::vector<uint32_t> sorted() const {
      std::vector<uint32_t> v(more_.begin(), more_.end());
      if (one_ != 0) v.insert(std::lower_bound(v.begin(), v.end(), one_), one_);
      return v;
    }

   private:
    uint32_t one_ = 0;  // 0: none (records count from 1)
    std::set<uint32_t> more_;
    std::set<uint32_t>::node_type spare_;
  };
  LockSet locks;
  void held(uint32_t recno) { locks.insert(recno); }
  bool refuseWrites = false;
  int refuseError = 0;               // 0: 111 (read-only); 114/41: damaged index or memo
  std::string refuseText;
  bool countSound = false;           // the header's count was found sound before a write

  // Exclusive mode: records past `onDisk` wait in `appendBuf`; reads go
  // through a cache of aligned blocks of whole records (block b holds records
  // b*perBlock+1 ..), the least recently used dropped first. Nobody else
  // writes an exclusive table, so only our own writes change cached bytes.
  // Shared mode uses the same cache under the SET REFRESH rule: a block is
  // used for the refresh interval after it was read, the whole cache goes
  // when a lock is taken or the header shows another writer; under FLOCK
  // nobody else writes, so blocks read since hold. A record this open holds
  // locked is read from the file once after the lock and its image kept in
  // `lockImages` until the lock goes: nobody else can change it meanwhile.
  uint32_t onDisk = 0;
  std::string appendBuf;
  int64_t reservedEnd = 0;           // disk room taken for `appendBuf` (disk_space.h)
  bool reserving = true;             // false: the file system cannot reserve, appends write through
  struct CacheBlock {
    uint32_t block = 0;
    uint32_t count = 0;              // records held (the last block may be short)
    int64_t loadedMs = 0;            // monotonic time of the read (shared mode)
    std::string bytes;
  };
  // The images, by record number. A locked update takes one lock, one
  // image, and gives both up: the first image has a place of its own, so
  // the common case looks up, keeps and drops it without hashing or
  // allocating; further ones go to the map, its nodes kept for reuse.
  class LockImages {
   public:
    std::string* find(uint32_t recno) {
      if (recno != 0 && slotRecno_ == recno) return &slot_;
      if (more_.empty()) return nullptr;
      auto it = more_.find(recno);
      return it == more_.end() ? nullptr : &it->second;
    }
    void keep(uint32_t recno, const std::string& bytes) {
      if (std::string* s = find(recno)) {
        copyBytes(*s, bytes);
      } else if (slotRecno_ == 0) {
        slotRecno_ = recno;
        copyBytes(slot_, bytes);
      } else if (spare_) {
        spare_.key() = recno;
        spare_.mapped() = bytes;
        more_.insert(std::move(spare_));
      } else {
        more_.emplace(recno, bytes);
      }
    }
    void drop(uint32_t recno) {
      if (recno != 0 && slotRecno_ == recno) {
        slotRecno_ = 0;  // the bytes keep their room for the next image
      } else if (!more_.empty()) {
        if (auto n = more_.extract(recno)) spare_ = std::move(n);
      }
    }
    void clear() {
      slotRecno_ = 0;
      more_.clear();
    }
    // Drops the images of the records `held` says no longer are.
    template <class Held>
    void keepOnly(Held held) {
      if (slotRecno_ != 0 && !held(slotRecno_)) slotRecno_ = 0;
      std::erase_if(more_, [&](const auto& e) { return !held(e.first); });
    }

   private:
    uint32_t slotRecno_ = 0;  // 0: the slot holds no image (records count from 1)
    std::string slot_;
    std::unordered_map<uint32_t, std::string> more_;
    std::unordered_map<uint32_t, std::string>::node_type spare_;
  };
  LockImages lockImages;
  void keepLockImage(uint32_t recno, const std::string& bytes) { lockImages.keep(recno, bytes); }
  // The record being written in shared use, merged from the fresh image.
  std::string mergeBuf;
  // The stored image a write starts from (Table::write), and whether a
  // write is using it now.
  Record oldImage;
  bool writingOld = false;
  // Writes through any open of this file in this process (opens of one
  // file share it, as work areas of one table share the engine's buffers):
  // a count that moved since we last looked drops our blocks.
  std::shared_ptr<std::atomic<uint64_t>> fileWrites;
  uint64_t seenWrites = 0;
  // Before a shared read from the cache.
  void checkOtherOpens() {
    if (fileWrites && fileWrites->load(std::memory_order_relaxed) != seenWrites) {
      dropCache();
      seenWrites = fileWrites->load(std::memory_order_relaxed);
    }
  }
  // After this open wrote records or the header of a shared file.
  void wrote() {
    if (!fileWrites) return;
    checkOtherOpens();
    seenWrites = ++*fileWrites;
  }
  unsigned char seenHeader[7] = {};  // date and record count as last read or written
  // Shared use on a local file system: the header's first page mapped
  // (never cut while the file is open), read in place of a pread of the
  // date and count; `headMapFd` the descriptor it was made from. Writable
  // for a shared writer where stores overwrite in place: the date and count
  // are then stored there in place of a pwrite.
  HeaderMap headMap;
  int headMapFd = -1;
  // Bytes 1-7 (date and record count) as the file holds them now.
  inline bool readDateAndCount(unsigned char* h) const;
  // Stores bytes 1-7 into the writable mapping; false without one.
  inline bool storeDateAndCount(const unsigned char* b);
  // Whether the mapped header counts fewer records than `n` (another
  // process's rollback cut the table); false without a mapping.
  bool mappedCountBelow(uint32_t n) const {
    if (!headMap.bytes || headMapFd != fd) return false;
    uint32_t c = 0;
    for (int i = 3; i >= 0; --i) c = c << 8 | headMap.bytes[4 + i];
    return c < n;
  }
  bool seenHeaderValid = false;
  // A record lock of this open went.
  void released(uint32_t recno) {
    locks.erase(recno);
    lockImages.drop(recno);
  }
  // Lock ranges (by first byte) this open gave up, with the time: taking one
  // again soon after lets a waiting open go first (file_lock.h). A slot per
  // range hashed by its first byte, a later range taking the slot of an
  // earlier one: a forgotten range only skips the standing back, and every
  // lock and unlock passes here, so nothing is allocated on the way. Few
  // slots, kept small and inside the open: a lock follows system calls that
  // push the open's memory out of the caches, and a slot picked at random
  // from a large table costs a trip to memory on every lock.
  struct GivenUp {
    int64_t start = -1;
    int64_t atMs = 0;
  };
  static constexpr size_t kGivenUpSlots = 64;
  static size_t givenUpSlot(int64_t start) { return size_t((uint64_t(start) * 0x9E3779B97F4A7C15ull) >> 58); }
  void gaveUp(int64_t start, int64_t nowMs) { givenUp[givenUpSlot(start)] = {start, nowMs}; }
  // The clock is read only when the range's slot names it.
  bool gaveUpLately(int64_t start, int64_t (*nowMs)()) const {
    const GivenUp& g = givenUp[givenUpSlot(start)];
    return g.start == start && nowMs() - g.atMs < 1000;
  }
  std::list<CacheBlock> lru;         // most recently used first
  std::unordered_map<uint32_t, std::list<CacheBlock>::iterator> cacheIndex;
  uint32_t perBlock = 0;             // records per block, 0 until first use
  uint32_t lastLoaded = ~0u;         // the last block of the last read
  std::string readBuf;               // the bytes of that read
  // Hits and misses of the cache, halved as they grow. While reads land
  // scattered over a table far larger than the cache (misses outnumber hits
  // two to one: a block read then costs more than its hits save), a miss
  // reads only its record; every 16th still reads its block, so that reads
  // coming together again are seen.
  uint32_t hits = 0, misses = 0;
  void hit() { ++hits; }
  bool missWantsBlock() {
    if (++misses + hits > 4096) hits /= 2, misses /= 2;
    return misses < 256 || misses <= 2 * hits || misses % 16 == 0;
  }
  // Records read alone (the scattered misses above) are kept one by one,
  // under the same rules as blocks, so lookups through a tag that come back
  // to the same records (a join, a repeated query) find them. Bounded: when
  // full it starts again empty.
  struct LoneRecord {
    int64_t loadedMs = 0;
    std::string bytes;
  };
  std::unordered_map<uint32_t, LoneRecord> lone;
  size_t loneMax = 0;                // entries, set with perBlock
  void keepLone(uint32_t recno, const std::string& bytes, int64_t now) {
    if (loneMax == 0) return;
    if (lone.size() >= loneMax) lone.clear();
    LoneRecord& e = lone[recno];
    e.loadedMs = now;
    e.bytes = bytes;
  }
  // Every lock calls this: clearing an empty hash table still wipes all of
  // its buckets, so empty ones are left alone.
  void dropCache() {
    hot = nullptr;
    lru.clear();
    if (!cacheIndex.empty()) cacheIndex.clear();
    if (!lone.empty()) lone.clear();
    lastLoaded = ~0u;
  }
  // This open wrote `recno`: every cached copy of it takes the new bytes.
  void cachedWrite(uint32_t recno, const char* bytes, size_t rl) {
    if (char* c = cached(recno, rl)) std::memcpy(c, bytes, rl);
    if (lone.empty()) return;
    auto it = lone.find(recno);
    if (it != lone.end()) it->second.bytes.assign(bytes, rl);
  }
  // The cached bytes of `recno` (on disk), or null when its block is not held.
  // The block the last lookup found (reads in record order stay on it);
  // null whenever a block leaves the cache.
  CacheBlock* hot = nullptr;
  // The cached block that holds `recno`'s place, or null.
  CacheBlock* blockOf(uint32_t recno) {
    if (perBlock == 0) return nullptr;
    uint32_t b = (recno - 1) / perBlock;
    if (hot && hot->block == b) return hot;
    if (cacheIndex.empty()) return nullptr;  // after every lock
    auto it = cacheIndex.find(b);
    if (it == cacheIndex.end()) return nullptr;
    if (it->second != lru.begin()) lru.splice(lru.begin(), lru, it->second);
    return hot = &*it->second;
  }
  char* cached(uint32_t recno, size_t rl) {
    CacheBlock* b = blockOf(recno);
    if (!b) return nullptr;
    uint32_t at = (recno - 1) % perBlock;
    if (at >= b->count) return nullptr;
    return b->bytes.data() + size_t(at) * rl;
  }
  bool headerDirty = false;
  bool keepAutoinc = false;
  std::string blankRecord;           // template of Table::blank()          // copies keep the values they carry
  GivenUp givenUp[kGivenUpSlots];    // last: the fields above are read together
};

// A memo pointer of a record: false when it is no block number (text that
// is not digits, NUL bytes, a number past 32 bits).
bool parseMemoPointer(const Table::Impl& im, std::string_view raw, uint32_t& block);

// The rest of preadFull / pwriteFull after a first call that gave `got`.
bool preadRest(int fd, void* buf, size_t n, int64_t at, ssize_t got);
void pwriteRest(int fd, const void* buf, size_t n, int64_t at, const std::string& what, ssize_t got);
// Reads / writes all `n` bytes, retrying short and interrupted calls;
// preadFull is false at the end of the file or on an error, pwriteFull
// throws xb::Error naming `what`. The whole call inline, the rest not.
inline bool preadFull(int fd, void* buf, size_t n, int64_t at) {
  if (n == 0) return true;
  const ssize_t got = ::pread(fd, buf, n, off_t(at));
  return got == ssize_t(n) || preadRest(fd, buf, n, at, got);
}
inline void pwriteFull(int fd, const void* buf, size_t n, int64_t at, const std::string& what) {
  if (n == 0) return;
  const ssize_t got = ::pwrite(fd, buf, n, off_t(at));
  if (got != ssize_t(n)) pwriteRest(fd, buf, n, at, what, got);
}

inline bool Table::Impl::readDateAndCount(unsigned char* h) const {
  if (headMap.bytes && headMapFd == fd) {
    for (int i = 0; i < 7; ++i) h[i] = headMap.bytes[1 + i];
    return true;
  }
  return preadFull(fd, h, 7, 1);
}

inline bool Table::Impl::storeDateAndCount(const unsigned char* b) {
  if (!headMap.writable || headMapFd != fd) return false;
  for (int i = 0; i < 3; ++i) headMap.bytes[1 + i] = b[i];
  // The count at offset 4 of the page: one aligned store.
  storeLe32(headMap.bytes + 4, uint32_t(b[3]) | uint32_t(b[4]) << 8 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 24);
  return true;
}

// Formats `d` right-aligned in `width` with `decimals`, rounding half away from
// zero. Fewer decimals are used when the value needs the room; false (and
// asterisks) when even the integer part does not fit.
bool formatNumber(double d, int width, int decimals, std::string& out);

// Upper-cases ASCII; field names are ASCII.
std::string upperAscii(std::string_view s);
// The file `name` in the folder of `nearPath` found ignoring case; empty when none.
std::string findIgnoringCase(const std::string& nearPath, const std::string& name);
// A database container (.dbc) keeps its memos in .dct and its index in .dcx.
bool isContainerPath(const std::string& path);
// Path with its extension replaced, keeping the letter case style of the old one.
std::string withExtension(const std::string& path, const char* lowerExt);

// Little-endian fields of the header and of binary field values.
inline uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline void putLe16(unsigned char* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void putLe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Appends of an exclusive table are written once this many bytes wait.
constexpr size_t kAppendFlushBytes = 1024 * 1024;

int32_t todayJulian();
// The same day as a calendar date.
Ymd todayYmd();
// The header's date of last change: today.
void stampDate(Header& h);
// Record count and date only (bytes 1-7).
void writeHeaderCount(Table::Impl& im, const Header& h, const std::string& path);
void ensureOpen(const Table::Impl& im);
void ensureWritable(const Table& t, const Table::Impl& im);
// Before a write (under its lock in shared use): error 2091 when the header
// counts fewer records than the file holds (more than a torn append's one).
// Once found sound, not again. `headerHeld`: the caller holds the header
// lock or the table alone; otherwise a shared open looks again under it.
void ensureSoundCount(const Table& t, Table::Impl& im, bool headerHeld = true);
// The monotonic clock to its last tick (a few milliseconds): for the rules
// of a second that locks, unlocks and shared writes ask about, where reading
// the precise clock costs more than the rest of the bookkeeping.
inline int64_t coarseMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
// A record or file lock of this open, waiting as SET REPROCESS says, taken
// in turn with other opens waiting for it (file_lock.h).
inline bool takeLock(Table::Impl& im, int64_t start, int64_t length, int reprocess, int maxWaitMs = 30000) {
  return lockWithRetry(im.fd, start, length, true, reprocess, maxWaitMs, im.gaveUpLately(start, coarseMs));
}
inline void giveUp(Table::Impl& im, int64_t start, int64_t length) {
  unlockRange(im.fd, start, length);
  im.gaveUp(start, coarseMs());
}
// The automatic lock of a write: SET REPROCESS n > 0 attempts, otherwise up
// to 10 seconds; refused, Error 109.
void takeAutoLock(Table::Impl& im, uint32_t recno);

// The room of a record's bytes, passed from a record that goes to the next
// one read in the thread (record.cpp): a locked update reads a record,
// changes it and drops it, and would take and give back heap room each time.
// takeRecordRoom gives `s` the spare room when it has less than `n` bytes.
void takeRecordRoom(std::string& s, size_t n);

// Field coding shared by the record and the table (record.cpp).
void blankField(const FieldDef& f, char* p);
bool nullBit(const Table::Impl& im, const std::string& bytes, int bit);
void setNullBit(const Table::Impl& im, std::string& bytes, int bit, bool on);
void putMemoPointer(const Table::Impl& im, char* at, int width, uint32_t block);

}  // namespace xb::dbf

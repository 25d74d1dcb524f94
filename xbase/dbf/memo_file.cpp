/*
 * Stores variable-length values in a file of numbered blocks and returns the block number that a
 * record keeps as its pointer. Two layouts share the code: one puts a type and a length before the
 * bytes, the dbt one ends them with a marker. Allocation follows the next-free word at the start
 * of the file: a write that needs new room takes it, puts the value there, then moves the word on,
 * under a byte lock when the file is shared. Damage found at open or by the scan before the first
 * non-dbt write blocks writes in that layout, while reads go on.
 */
#include "xbase/dbf/memo_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "xbase/dbf/disk_space.h"
#include "xbase/dbf/file_lock.h"
#include "xbase/dbf/table_impl.h"
#include "xbase/value/error.h"

namespace xb::dbf {

namespace {
constexpr uint32_t kHeaderSize = 512;

uint32_t be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void putBe32(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Loops because pread may return fewer bytes than asked. An early end of file counts as failure,
// and the buffer may then be partly filled.
bool preadAll(int fd, void* buf, size_t n, off_t at) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, at);
    if (r <= 0) return false;
    p += r, n -= size_t(r), at += r;
  }
  return true;
}
// Repeats after short writes and interrupted calls until all n bytes are out. A failure throws and
// leaves what was already written in the file, so the order of writes in the callers matters.
void pwriteAll(int fd, const void* buf, size_t n, off_t at, const std::string& path) {
  auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t r = ::pwrite(fd, p, n, at);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throwWriteError(errno, path);
    if (r == 0) throw Error(err::FileAccessDenied, "Error writing the memo file.");
    p += r, n -= size_t(r), at += r;
  }
}
}  // namespace

MemoFile::~MemoFile() { close(); }

void MemoFile::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool MemoFile::create(const std::string& p, uint16_t bs, Outcome& out, bool dbtLayout) {
  int f = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (f < 0) {
    out = {err::FileAccessDenied, "Cannot create the memo file " + p + "."};
    return false;
  }
  unsigned char h[kHeaderSize] = {};
  if (bs == 0) bs = 64;
  if (dbtLayout) {
    h[0] = 1;  // next free block, little-endian
    h[16] = 0x03;
  } else {
    // The first block that starts at or after the header's end: 64-byte blocks give (512 + 63) /
    // 64 = 8, 1000-byte blocks give 1. firstBlock() has to follow the same rule.
    uint32_t first = (kHeaderSize + bs - 1) / bs;
    putBe32(h, first);
    h[6] = uint8_t(bs >> 8);
    h[7] = uint8_t(bs);
  }
  bool ok = ::pwrite(f, h, kHeaderSize, 0) == ssize_t(kHeaderSize);
  ::close(f);
  if (!ok) out = {err::FileAccessDenied, "Cannot write the memo file " + p + "."};
  return ok;
}

bool MemoFile::open(const std::string& p, bool ro, bool sh, Outcome& out, bool dbtLayout) {
  path = p;
  dbt = dbtLayout;
  readOnly = ro;
  shared = sh;
  fd = ::open(p.c_str(), (ro ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) {
    out = {41, "Memo file " + p + " is missing or is invalid."};
    return false;
  }
  unsigned char h[8];
  if (!preadAll(fd, h, 8, 0)) {
    out = {41, "Memo file " + p + " is missing or is invalid."};
    close();
    return false;
  }
  if (dbt) {
    blockSize = 512;
    nextFree = uint32_t(h[0]) | uint32_t(h[1]) << 8 | uint32_t(h[2]) << 16 | uint32_t(h[3]) << 24;
    return true;
  }
  uint16_t bs = uint16_t(h[6] << 8 | h[7]);
  // The size is a divisor in blocksFor() and firstBlock(), so a stored zero is read as 1, which
  // puts the first value block at 512.
  blockSize = bs == 0 ? 1 : bs;
  nextFree = be32(h);
  // A next-free block past the end means values were written where the file
  // has none, or the block size was changed: the file is not what the
  // pointers expect. Reading goes on; writes are refused.
  struct stat st {};
  // Tests the start of the last allocated block, not its end, so a final value without padding
  // still passes. With 64-byte blocks and a next-free word of 9, block 8 starts at 512: a 512-byte
  // file is flagged, a 513-byte one is not.
  if (fstat(fd, &st) == 0 && nextFree > firstBlock() && (uint64_t(nextFree) - 1) * blockSize >= uint64_t(st.st_size))
    damage = "its next free block " + std::to_string(nextFree) + " lies past the end of the file (block size " +
             std::to_string(blockSize) + ", " + std::to_string(st.st_size) + " bytes)";
  return true;
}

static bool readDbt(int fd, uint32_t block, std::string& data);

// A false result means damage, while true with block 0 means the record has no value. Four raw
// bytes are a little-endian number unless the table stores digits; in digit form "        12"
// gives 12 and "1 2" is refused for the blank inside.
bool parseMemoPointer(const Table::Impl& im, std::string_view raw, uint32_t& block) {
  block = 0;
  if (raw.size() == 4 && !im.memoDigits) {
    block = uint32_t(uint8_t(raw[0])) | uint32_t(uint8_t(raw[1])) << 8 | uint32_t(uint8_t(raw[2])) << 16 |
            uint32_t(uint8_t(raw[3])) << 24;
    return true;
  }
  // Digits right-aligned in blanks; all blanks is no value. Anything else
  // ("-1", NUL bytes, a number past 32 bits) is not a block number.
  size_t i = 0, n = raw.size();
  while (i < n && raw[i] == ' ') ++i;
  while (n > i && raw[n - 1] == ' ') --n;
  uint64_t v = 0;
  for (; i < n; ++i) {
    if (raw[i] < '0' || raw[i] > '9') return false;
    v = v * 10 + uint64_t(raw[i] - '0');
    if (v > 0xFFFFFFFFull) return false;
  }
  block = uint32_t(v);
  return true;
}

bool MemoFile::pointersOf(Table& t, std::vector<std::pair<uint32_t, uint32_t>>& out, std::string& damage) {
  out.clear();
  const Table::Impl& im = t.impl();
  std::vector<int> memoFields;
  for (size_t i = 0; i < t.fields().size(); ++i) {
    char ty = t.fields()[i].type;
    if (ty == 'M' || ty == 'G' || ty == 'W' || ty == 'P') memoFields.push_back(int(i));
  }
  if (memoFields.empty()) return true;
  try {
    uint32_t n = t.recordCount();
    Record r;
    for (uint32_t rec = 1; rec <= n; ++rec) {
      if (!t.tryRead(rec, r)) break;
      for (int f : memoFields) {
        uint32_t b = 0;
        if (!parseMemoPointer(im, r.rawField(f), b)) {
          damage = "record " + std::to_string(rec) + ", field " + t.fields()[size_t(f)].name + ": the memo pointer is not a block number";
          return false;
        }
        if (b) out.emplace_back(b, rec);
      }
    }
  } catch (const std::exception& e) {
    damage = e.what();
    return false;
  }
  return true;
}

uint32_t MemoFile::blocksAt(uint32_t block) const {
  if (block < firstBlock()) return 0;
  struct stat st {};
  if (fstat(fd, &st) != 0) return 0;
  if (dbt) {
    std::string data;
    if (!readDbt(fd, block, data)) return 0;
    // The two marker bytes are counted before rounding up: 510 bytes of text fill one block, 511
    // need two.
    return uint32_t((data.size() + 2 + 511) / 512);
  }
  unsigned char h[8];
  off_t at = off_t(block) * blockSize;
  if (!preadAll(fd, h, 8, at)) return 0;
  uint32_t type = be32(h), len = be32(h + 4);
  // Summed in 64 bits so that a damaged length near 4 GiB cannot wrap round and look valid.
  if (type > memotype::Object || uint64_t(at) + 8 + len > uint64_t(st.st_size)) return 0;
  return blocksFor(8 + uint64_t(len));
}

void MemoFile::verifyInUse() {
  if (!table || inUseVerified_ || dbt) return;
  // Set before the scan, so it runs once whatever it finds; the result lives on in damage, which
  // write() tests right afterwards.
  inUseVerified_ = true;
  std::vector<std::pair<uint32_t, uint32_t>> ptrs;
  std::string why;
  if (!pointersOf(*table, ptrs, why)) {
    damage = why;
    return;
  }
  // The pointers first, then the word: a value another writer added is
  // counted in the word before any record points at it.
  if (shared) readHeader();
  std::vector<uint32_t> blocks;
  for (auto& p : ptrs) blocks.push_back(p.first);
  std::sort(blocks.begin(), blocks.end());
  // Two records on one block would otherwise look like an overlap below, since the first copy ends
  // after the block begins. Sharing is left to verify() and checkOverwrite().
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  uint64_t prevEnd = 0;
  for (uint32_t b : blocks) {
    uint32_t n = b < firstBlock() ? 0 : blocksAt(b);
    if (n == 0) {
      damage = "the value at block " + std::to_string(b) + " does not read (block size " + std::to_string(blockSize) + ")";
      return;
    }
    if (prevEnd > b) {
      damage = "the value before block " + std::to_string(b) + " runs into it";
      return;
    }
    prevEnd = uint64_t(b) + n;
  }
  if (prevEnd > nextFree)
    damage = "the next free block " + std::to_string(nextFree) + " lies inside values in use (up to block " +
             std::to_string(prevEnd) + ")";
}

// Works on a sorted pointer list loaded on the first call that has a table, then tests the blocks
// to be written, the nearest value before them and, for new room, everything after. A refusal
// throws before the caller has written a byte.
void MemoFile::checkOverwrite(uint32_t block, uint32_t count, uint32_t own) {
  auto refuse = [&](const std::string& why) {
    throw Error(err::MemoFileInvalid, "Memo file " + path + " is missing or is invalid: " + why + "; nothing was written.");
  };
  if (!table) return;
  if (!usesLoaded_) {
    std::vector<std::pair<uint32_t, uint32_t>> ptrs;
    std::string why;
    if (!pointersOf(*table, ptrs, why)) refuse(why);
    uses_.clear();
    // Duplicates are kept here, unlike in verifyInUse(): a second entry for the same block is how
    // a shared value is recognised.
    for (auto& p : ptrs) uses_.push_back(p.first);
    std::sort(uses_.begin(), uses_.end());
    // Pointers that cannot be right with this block size mean the file and
    // the table disagree about where values are.
    if (!uses_.empty() && uses_.front() < firstBlock())
      refuse("a record points at block " + std::to_string(uses_.front()) + ", inside the header (block size " + std::to_string(blockSize) + ")");
    if (!uses_.empty() && blocksAt(uses_.back()) == 0)
      refuse("the last value in use (block " + std::to_string(uses_.back()) + ") cannot be read");
    usesLoaded_ = true;
  }
  const uint32_t end = block + count;
  auto lo = std::lower_bound(uses_.begin(), uses_.end(), block);
  bool ownSeen = own == 0;
  for (auto it = lo; it != uses_.end() && *it < end; ++it) {
    // One entry equal to own is the writing record itself; a second belongs to another record.
    // With uses_ = {8, 20, 20} and own = 20, the first 20 is skipped and the second refuses the
    // write.
    if (*it == own && !ownSeen) {
      ownSeen = true;
      continue;
    }
    refuse("block " + std::to_string(*it) + " is used by another record");
  }
  if (lo != uses_.begin()) {
    uint32_t p = *(lo - 1);
    if (uint64_t(p) + blocksAt(p) > block) refuse("the value at block " + std::to_string(p) + " runs into block " + std::to_string(block));
  }
  // New room must come after all values in use, not merely miss them: block 9 is refused while a
  // record points at 20, because later allocations would run towards it.
  if (own == 0 && !uses_.empty() && uses_.back() >= block)
    refuse("the next free block " + std::to_string(block) + " lies before values in use (block " + std::to_string(uses_.back()) + ")");
}

std::vector<std::string> MemoFile::verify(Table& t) const {
  std::vector<std::string> out;
  std::vector<std::pair<uint32_t, uint32_t>> ptrs;
  std::string why;
  if (!pointersOf(t, ptrs, why)) out.push_back("memo: " + why);
  if (!damage.empty()) out.push_back("memo: " + damage);
  // The cached word may be behind what other opens have written, so the file's own word is
  // preferred and the cache serves if that read fails.
  uint32_t nf = nextFree;
  unsigned char h[4];
  if (preadAll(fd, h, 4, 0)) nf = dbt ? (uint32_t(h[0]) | uint32_t(h[1]) << 8 | uint32_t(h[2]) << 16 | uint32_t(h[3]) << 24) : be32(h);
  std::sort(ptrs.begin(), ptrs.end());
  uint64_t prevEnd = 0;
  uint32_t prevRec = 0, prevBlock = 0;
  const size_t kMax = 20;
  for (auto& [block, rec] : ptrs) {
    if (out.size() >= kMax) break;
    std::string at = "record " + std::to_string(rec) + ": memo block " + std::to_string(block);
    if (block < firstBlock()) {
      out.push_back(at + " lies inside the memo file's header (block size " + std::to_string(blockSize) + ")");
      continue;
    }
    uint32_t n = blocksAt(block);
    if (n == 0) {
      out.push_back(at + " does not hold a readable value");
      continue;
    }
    if (uint64_t(block) + n > nf) out.push_back(at + " lies past the next free block " + std::to_string(nf));
    if (prevEnd > block)
      out.push_back(at + " is also used by record " + std::to_string(prevRec) + " (its value at block " + std::to_string(prevBlock) + ")");
    // Keeps the value that reaches furthest, not the latest one. If block 8 runs to 13 and block 9
    // to 10, a value at 11 is still compared with 13 and reported against the record at 8.
    if (uint64_t(block) + n > prevEnd) {
      prevEnd = uint64_t(block) + n;
      prevRec = rec;
      prevBlock = block;
    }
  }
  return out;
}

void MemoFile::readHeader() {
  unsigned char h[4];
  if (!preadAll(fd, h, 4, 0)) return;
  nextFree = dbt ? (uint32_t(h[0]) | uint32_t(h[1]) << 8 | uint32_t(h[2]) << 16 | uint32_t(h[3]) << 24) : be32(h);
}

void MemoFile::writeHeader() {
  unsigned char h[4];
  if (dbt)
    for (int i = 0; i < 4; ++i) h[i] = uint8_t(nextFree >> (8 * i));
  else
    putBe32(h, nextFree);
  pwriteAll(fd, h, 4, 0, path);
}

// dBASE III: the text runs to the first 1A 1A (or the end of the file).
static bool readDbt(int fd, uint32_t block, std::string& data) {
  off_t at = off_t(block) * 512;
  char buf[512];
  for (;;) {
    ssize_t r = ::pread(fd, buf, sizeof buf, at);
    if (r < 0) return false;
    if (r == 0) return true;
    std::string_view chunk(buf, size_t(r));
    data.append(chunk);
    // Searches everything gathered so far, so a marker split between two reads is found as well.
    auto end = data.find("\x1a\x1a");
    if (end != std::string::npos) {
      data.resize(end);
      return true;
    }
    // Caps a value without a marker at about 64 MiB, so a bad pointer into a large file does not
    // pull all of it into memory.
    if (data.size() > (64u << 20)) return false;
    at += r;
  }
}

bool MemoFile::read(uint32_t block, std::string& data, uint32_t* type) const {
  data.clear();
  if (block == 0 || fd < 0) return true;
  if (block < firstBlock()) return false;  // a pointer into the header is damage, not an empty value
  if (dbt) {
    if (type) *type = memotype::Text;
    if (!readDbt(fd, block, data)) {
      data.clear();
      return false;
    }
    return true;
  }
  unsigned char h[8];
  off_t at = off_t(block) * blockSize;
  if (!preadAll(fd, h, 8, at)) return false;
  uint32_t len = be32(h + 4);
  if (type) *type = be32(h);
  struct stat st {};
  // Checked before the resize, so a damaged length cannot ask for up to 4 GiB of memory.
  if (fstat(fd, &st) != 0 || uint64_t(at) + 8 + len > uint64_t(st.st_size)) return false;
  data.resize(len);
  if (len && !preadAll(fd, data.data(), len, at + 8)) {
    data.clear();
    return false;
  }
  return true;
}

// The caller must keep the returned block in the record, as a value moves when it outgrows its old
// blocks. The room it leaves is not reused here.
uint32_t MemoFile::write(uint32_t oldBlock, const std::string& data, uint32_t type) {
  if (data.empty()) return 0;
  if (dbt) return writeDbt(data);
  std::string buf(8, '\0');
  putBe32(reinterpret_cast<unsigned char*>(buf.data()), type);
  putBe32(reinterpret_cast<unsigned char*>(buf.data()) + 4, uint32_t(data.size()));
  buf += data;
  uint32_t need = blocksFor(buf.size());
  // Has to come before the damage test, since this scan may set damage.
  verifyInUse();
  if (!damage.empty()) throw Error(err::MemoFileInvalid, "Memo file " + path + " is missing or is invalid: " + damage + ".");
  if (oldBlock != 0) {
    // The old value must be where the pointer says: a pointer into the
    // header or to bytes that are no value means the file or the record is
    // damaged, and writing there would destroy something else.
    uint32_t had = blocksAt(oldBlock);
    if (had == 0)
      throw Error(err::MemoFileInvalid, "Memo file " + path + " is missing or is invalid: block " + std::to_string(oldBlock) +
                                            " holds no value; nothing was written.");
    // With 64-byte blocks an old value of 120 bytes has 2 blocks: 100 new bytes go in place, 130
    // need 3 and go to the end. Room is judged by the current length, so a value shrunk from 3
    // blocks to 1 counts as 1 block afterwards.
    if (had >= need) {
      checkOverwrite(oldBlock, need, oldBlock);
      pwriteAll(fd, buf.data(), buf.size(), off_t(oldBlock) * blockSize, path);
      return oldBlock;
    }
  }
  bool locked = false;
  if (shared) {
    // Held from reading the next-free word until the moved word is written; otherwise two writers
    // could take the same block.
    locked = lockWithRetry(fd, kHeaderLockByte, 1, true, -1, 10000);
    if (!locked) throw Error(err::FileInUseByAnother, "Memo file " + path + " is in use by another user.");
    readHeader();
  }
  uint32_t block = nextFree;
  uint32_t first = (kHeaderSize + blockSize - 1) / blockSize;
  if (block < first) block = first;
  buf.resize(size_t(need) * blockSize, '\0');  // whole blocks, so the next value starts on its own
  try {
    // Bytes already in the file past the next-free block (a writer killed
    // before it moved the word, or a damaged word): written over only when
    // no record uses them.
    struct stat st {};
    if (fstat(fd, &st) == 0 && uint64_t(block) * blockSize < uint64_t(st.st_size)) checkOverwrite(block, need, 0);
    // Value first, word second: if things stop in between, the word in the file still names the
    // old spot and no record points at the new bytes.
    pwriteAll(fd, buf.data(), buf.size(), off_t(block) * blockSize, path);
    nextFree = block + need;
    writeHeader();
  } catch (...) {
    if (locked) unlockRange(fd, kHeaderLockByte, 1);
    throw;
  }
  if (locked) unlockRange(fd, kHeaderLockByte, 1);
  if (usesLoaded_) {
    if (oldBlock) {
      // Removes a single entry, so other records that point at the same block stay listed. Both
      // steps keep the list sorted for the binary searches.
      auto it = std::lower_bound(uses_.begin(), uses_.end(), oldBlock);
      if (it != uses_.end() && *it == oldBlock) uses_.erase(it);
    }
    uses_.insert(std::upper_bound(uses_.begin(), uses_.end(), block), block);
  }
  return block;
}

// dBASE III never reuses blocks: every value goes to the end, ended by 1A 1A.
uint32_t MemoFile::writeDbt(const std::string& data) {
  bool locked = false;
  if (shared) {
    locked = lockWithRetry(fd, kHeaderLockByte, 1, true, -1, 10000);
    if (!locked) throw Error(err::FileInUseByAnother, "Memo file " + path + " is in use by another user.");
    readHeader();
  }
  // Block 0 is the header and also means no value, so numbering starts at 1.
  uint32_t block = nextFree < 1 ? 1 : nextFree;
  std::string buf = data + "\x1a\x1a";
  uint32_t need = uint32_t((buf.size() + 511) / 512);
  buf.resize(size_t(need) * 512, '\0');
  try {
    struct stat st {};
    if (fstat(fd, &st) == 0 && uint64_t(block) * 512 < uint64_t(st.st_size)) checkOverwrite(block, need, 0);
    pwriteAll(fd, buf.data(), buf.size(), off_t(block) * 512, path);
    nextFree = block + need;
    writeHeader();
  } catch (...) {
    if (locked) unlockRange(fd, kHeaderLockByte, 1);
    throw;
  }
  if (locked) unlockRange(fd, kHeaderLockByte, 1);
  return block;
}

// Writes go straight to the file, so other opens see them; flush only syncs.
void MemoFile::flush() {
  if (fd >= 0 && !readOnly) ::fdatasync(fd);
}

std::vector<std::string> Table::checkMemo() { return memo_ ? memo_->verify(*this) : std::vector<std::string>{}; }

}  // namespace xb::dbf

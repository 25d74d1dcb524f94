#include "xbase/dbf/memo_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "xbase/dbf/file_lock.h"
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

bool preadAll(int fd, void* buf, size_t n, off_t at) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, at);
    if (r <= 0) return false;
    p += r, n -= size_t(r), at += r;
  }
  return true;
}
void pwriteAll(int fd, const void* buf, size_t n, off_t at) {
  auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t r = ::pwrite(fd, p, n, at);
    if (r <= 0) throw Error(err::FileAccessDenied, "Error writing the memo file.");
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
  blockSize = bs == 0 ? 1 : bs;
  nextFree = be32(h);
  return true;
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
  pwriteAll(fd, h, 4, 0);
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
    auto end = data.find("\x1a\x1a");
    if (end != std::string::npos) {
      data.resize(end);
      return true;
    }
    if (data.size() > (64u << 20)) return false;
    at += r;
  }
}

bool MemoFile::read(uint32_t block, std::string& data, uint32_t* type) const {
  data.clear();
  if (block == 0 || fd < 0) return true;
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
  if (fstat(fd, &st) != 0 || uint64_t(at) + 8 + len > uint64_t(st.st_size)) return false;
  data.resize(len);
  if (len && !preadAll(fd, data.data(), len, at + 8)) {
    data.clear();
    return false;
  }
  return true;
}

uint32_t MemoFile::write(uint32_t oldBlock, const std::string& data, uint32_t type) {
  if (data.empty()) return 0;
  if (dbt) return writeDbt(data);
  std::string buf(8, '\0');
  putBe32(reinterpret_cast<unsigned char*>(buf.data()), type);
  putBe32(reinterpret_cast<unsigned char*>(buf.data()) + 4, uint32_t(data.size()));
  buf += data;
  uint32_t need = blocksFor(buf.size());
  if (oldBlock != 0) {
    unsigned char h[8];
    if (preadAll(fd, h, 8, off_t(oldBlock) * blockSize)) {
      uint32_t had = blocksFor(8 + uint64_t(be32(h + 4)));
      if (had >= need) {
        pwriteAll(fd, buf.data(), buf.size(), off_t(oldBlock) * blockSize);
        return oldBlock;
      }
    }
  }
  bool locked = false;
  if (shared) {
    locked = lockWithRetry(fd, kHeaderLockByte, 1, true, -1, 10000);
    if (!locked) throw Error(err::FileInUseByAnother, "Memo file " + path + " is in use by another user.");
    readHeader();
  }
  uint32_t block = nextFree;
  uint32_t first = (kHeaderSize + blockSize - 1) / blockSize;
  if (block < first) block = first;
  buf.resize(size_t(need) * blockSize, '\0');  // whole blocks, so the next value starts on its own
  try {
    pwriteAll(fd, buf.data(), buf.size(), off_t(block) * blockSize);
    nextFree = block + need;
    writeHeader();
  } catch (...) {
    if (locked) unlockRange(fd, kHeaderLockByte, 1);
    throw;
  }
  if (locked) unlockRange(fd, kHeaderLockByte, 1);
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
  uint32_t block = nextFree < 1 ? 1 : nextFree;
  std::string buf = data + "\x1a\x1a";
  uint32_t need = uint32_t((buf.size() + 511) / 512);
  buf.resize(size_t(need) * 512, '\0');
  try {
    pwriteAll(fd, buf.data(), buf.size(), off_t(block) * 512);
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

}  // namespace xb::dbf

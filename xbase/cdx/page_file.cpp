// The index file as pages: opening, reads and writes, the flush, the free list, the file lock.
#include "xbase/cdx/cdx_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "xbase/cdx/page_bytes.h"
#include "xbase/dbf/file_lock.h"

namespace xb::cdx {

using namespace page_bytes;

// ---------------------------------------------------------------- page file

std::unique_ptr<PageFile> PageFile::open(const std::string& path, bool readOnly) {
  std::unique_ptr<PageFile> f(new PageFile());
  f->path_ = path;
  f->readOnly_ = readOnly;
  // Without atime updates (a shared writer reads the counter before every change).
  f->fd_ = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_NOATIME);
  if (f->fd_ < 0 && errno == EPERM) f->fd_ = ::open(path.c_str(), readOnly ? O_RDONLY : O_RDWR);
  if (f->fd_ < 0) throw std::system_error(errno, std::generic_category(), path);
  struct stat st {};
  ::fstat(f->fd_, &st);
  if (st.st_size < 1024) throw CorruptIndex("index file " + path + " is cut short (" + std::to_string(st.st_size) + " bytes)");
  if (st.st_size > 0x7FFFFE00) throw CorruptIndex("index file " + path + " is too large");
  f->size_ = uint32_t(st.st_size) / kPageSize * kPageSize;
  TagHeader& h = f->header(0);
  f->seenVersion_ = h.version;
  // The size after the counter: a writer extends the file before it moves
  // the counter, so a size taken before could miss pages of the change this
  // counter names, and no later look would take it again.
  if (::fstat(f->fd_, &st) == 0 && st.st_size <= 0x7FFFFE00) f->size_ = std::max(f->size_, uint32_t(st.st_size) / kPageSize * kPageSize);
  f->written_ = f->size_;
  return f;
}

std::unique_ptr<PageFile> PageFile::create(const std::string& path, uint8_t options, uint16_t keyLength) {
  std::unique_ptr<PageFile> f(new PageFile());
  f->path_ = path;
  f->fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (f->fd_ < 0) throw std::system_error(errno, std::generic_category(), path);
  f->size_ = 1024;
  auto h = std::make_unique<TagHeader>();
  h->options = options;
  h->keyLength = keyLength;
  f->headers_[0] = std::move(h);
  f->dirtyHeaders_[0] = true;
  Node& root = f->allocNode(true, keyLength, Fill::Blank);
  root.root = true;
  f->headers_[0]->root = root.offset;
  return f;
}

PageFile::~PageFile() {
  dbf::unmapHeader(headMap_);
  if (fd_ >= 0) ::close(fd_);
}


uint32_t PageFile::changeCounter() {
  if (!headMapTried_) {
    // Only the first page: never cut while the file is open (an index is
    // never shorter than its header), so reading it cannot fault.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && st.st_size >= 1024) {
      headMapTried_ = true;
      headMap_ = dbf::mapHeader(fd_, 1024, !readOnly_);
    }
  }
  if (const volatile unsigned char* m = headMap_.bytes) {
    // Read after the lock's system call: the bytes are those the last
    // writer left in the page cache.
    return uint32_t(m[8]) | uint32_t(m[9]) << 8 | uint32_t(m[10]) << 16 | uint32_t(m[11]) << 24;
  }
  uint8_t vb[4];
  readRaw(8, vb, 4);
  return le32(vb);
}

void PageFile::checkOffset(uint32_t off, uint32_t len) const {
  if (off % kPageSize != 0 || off < kPageSize || uint64_t(off) + len > size_)
    corrupt("page pointer outside the file (" + std::to_string(size_) + " bytes)", off);
}

void PageFile::readRaw(uint32_t offset, uint8_t* out, size_t n) const {
  const size_t done = readSome(offset, out, n);
  if (done < n) corrupt("index file cut short", uint32_t(offset + done));
}

size_t PageFile::readSome(uint32_t offset, uint8_t* out, size_t n) const {
  if (heldOnly_) throw PageNotHeld{};
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd_, out + done, n - done, off_t(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += size_t(r);
  }
  return done;
}

void PageFile::writeRaw(uint32_t offset, const uint8_t* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd_, p + done, n - done, off_t(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) throw std::system_error(errno, std::generic_category(), "writing " + path_);
    done += size_t(r);
  }
}

TagHeader& PageFile::header(uint32_t offset) {
  auto it = headers_.find(offset);
  if (it != headers_.end()) return *it->second;
  if (offset != 0) checkOffset(offset, 1024);
  uint8_t buf[1024];
  readRaw(offset, buf, sizeof buf);
  auto h = std::make_unique<TagHeader>();
  h->decode(buf, sizeof buf);
  return *headers_.emplace(offset, std::move(h)).first->second;
}

Node& PageFile::allocNode(bool isLeaf, int keyLength, Fill fill) {
  uint32_t off;
  TagHeader& h0 = header(0);
  if (!freed_.empty()) {
    off = freed_.back();
    freed_.pop_back();
  } else if (h0.freeList != 0 && h0.freeList != kNone) {
    // Callers verify the list before a change starts (verifyFreeList); an
    // entry that still looks wrong here is left alone, never handed out.
    auto sound = [&](uint32_t o) { return o >= 1024 && o % kPageSize == 0 && uint64_t(o) + kPageSize <= size_ && !isHeaderPage(o); };
    if (!sound(h0.freeList)) corrupt("free list leads outside the index's free pages", h0.freeList);
    off = h0.freeList;
    uint8_t buf[4];
    readRaw(off, buf, 4);
    uint32_t next = le32(buf);
    if (next != 0 && next != kNone && (!sound(next) || next == off)) corrupt("free list leads outside the index's free pages", next);
    h0.freeList = next == kNone ? 0 : next;
    markHeader(0);
  } else {
    off = size_;
    size_ += kPageSize;
  }
  auto& s = slot(off);
  if (s) {
    s->reset();  // in place: a reference taken earlier in this operation stays valid
  } else {
    s = std::make_unique<Node>();
    s->account(&cacheBytes_);
  }
  s->offset = off;
  s->leaf = isLeaf;
  if (!s->pending) dirtyList_.push_back(s.get());
  s->pending = true;
  s->dirty = true;
  s->keyLength = uint16_t(keyLength);
  s->fill = fill;
  return *s;
}

// The exclusive writer's mark: four bytes the tag header leaves reserved
// (zero as every writer leaves them) in the directory's header.
namespace {
constexpr uint32_t kMarkAt = 16;
constexpr uint8_t kMark[4] = {'X', 'B', 'E', 'W'};
}  // namespace

bool PageFile::unfinishedWriter() const {
  uint8_t b[4];
  readRaw(kMarkAt, b, 4);
  return std::memcmp(b, kMark, 4) == 0;
}

bool PageFile::unfinishedWriter(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t b[4];
  const bool marked = ::pread(fd, b, 4, kMarkAt) == 4 && std::memcmp(b, kMark, 4) == 0;
  ::close(fd);
  return marked;
}

void PageFile::writeMark(bool on) {
  static constexpr uint8_t kNone4[4] = {0, 0, 0, 0};
  // Before any changed page or record reaches a file; the page cache keeps
  // it for the next open when the process is killed.
  writeRaw(kMarkAt, on ? kMark : kNone4, 4);
  marked_ = on;
}

void PageFile::freeNode(uint32_t offset) {
  beginChange();
  if (Node* n = cached(offset)) {
    // Keep the object: callers may still hold a reference during this operation.
    n->clearEntries();
    n->dirty = false;
    n->stored = -1;
  }
  freed_.push_back(offset);
}

uint32_t PageFile::allocHeader() {
  uint32_t off = size_;
  size_ += 1024;
  auto h = std::make_unique<TagHeader>();
  headers_[off] = std::move(h);
  markHeader(off);
  return off;
}

bool PageFile::dirty() const {
  return !freed_.empty() || !dirtyHeaders_.empty() || !dirtyList_.empty();
}

// Writes whole pages given as (offset, bytes) pairs: sorted, neighbours joined
// into one pwritev, so a change touching adjacent pages costs one call.
void PageFile::writePages(std::vector<std::pair<uint32_t, const uint8_t*>>& pages) {
  // Stable: a page freed after it was changed is written last, as freed.
  // A few pages (one change) are put in order in place.
  if (pages.size() <= 16) {
    for (size_t i = 1; i < pages.size(); ++i)
      for (size_t j = i; j > 0 && pages[j - 1].first > pages[j].first; --j) std::swap(pages[j - 1], pages[j]);
  } else {
    std::stable_sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  constexpr size_t kMaxRun = 64;
  for (size_t i = 0; i < pages.size();) {
    size_t j = i + 1;
    while (j < pages.size() && j - i < kMaxRun && pages[j].first == pages[j - 1].first + kPageSize) ++j;
    iovec iov[kMaxRun];
    for (size_t k = i; k < j; ++k) iov[k - i] = {const_cast<uint8_t*>(pages[k].second), kPageSize};
    size_t total = (j - i) * kPageSize;
    ssize_t r;
    do r = ::pwritev(fd_, iov, int(j - i), off_t(pages[i].first));
    while (r < 0 && errno == EINTR);
    if (r < 0) throw std::system_error(errno, std::generic_category(), "writing " + path_);
    // A short write: the rest page by page.
    for (size_t done = size_t(r); done < total;) {
      size_t k = i + done / kPageSize, in = done % kPageSize;
      writeRaw(uint32_t(pages[k].first + in), pages[k].second + in, kPageSize - in);
      done += kPageSize - in;
    }
    i = j;
  }
}

void PageFile::flush() {
  if (readOnly_ || !dirty()) return;
  TagHeader& h0 = header(0);
  // Leaves with an image are written from it; only the others need a buffer.
  size_t encoded = freed_.size();
  for (Node* n : dirtyList_)
    if (n->dirty && !(n->leaf && n->image)) ++encoded;
  // A small flush (a shared writer flushes every change) reuses buffers
  // kept for it; a large one has its own, given back after.
  constexpr size_t kKept = 64;
  const bool small = encoded <= kKept && dirtyList_.size() + freed_.size() <= kKept;
  std::vector<uint8_t> ownBuf;
  std::vector<std::pair<uint32_t, const uint8_t*>> ownPages;
  std::vector<uint8_t>& buf = small ? flushBuf_ : ownBuf;
  if (buf.size() < encoded * kPageSize) buf.resize(encoded * kPageSize);
  std::vector<std::pair<uint32_t, const uint8_t*>>& pages = small ? flushPages_ : ownPages;
  pages.clear();
  pages.reserve(dirtyList_.size() + freed_.size());
  uint8_t* page = buf.data();
  for (Node* n : dirtyList_) {
    n->pending = false;
    if (!n->dirty) continue;  // freed meanwhile
    if (n->leaf && n->image) {
      // Entries and keys are current; attributes and links are set now.
      uint8_t* img = n->image.get();
      put16(img, uint16_t(2 | (n->root ? 1 : 0)));
      put32(img + 4, n->left);
      put32(img + 8, n->right);
      pages.emplace_back(n->offset, img);
      n->dirty = false;
      // The image is current: a leaf only appended to is held as it alone
      // (pack() keeps the image the write points at).
      if (keepImages_ && !n->stayDecoded && !n->packed) n->pack();
      n->stayDecoded = false;
      continue;
    } else if (n->leaf) {
      if (!leaf::encode(*n, n->keyLength, n->fill, page)) throw std::logic_error("index leaf overflows its page");
      if (keepImages_) {
        std::unique_ptr<uint8_t[]> img(new uint8_t[kPageSize]);
        std::memcpy(img.get(), page, kPageSize);
        n->setImage(std::move(img));
      }
    } else {
      interior::encode(*n, n->keyLength, page);
    }
    pages.emplace_back(n->offset, page);
    page += kPageSize;
    n->dirty = false;
    n->stayDecoded = false;
  }
  dirtyList_.clear();
  // Freed pages join the on-disk free list.
  std::sort(freed_.begin(), freed_.end());
  freed_.erase(std::unique(freed_.begin(), freed_.end()), freed_.end());
  for (uint32_t off : freed_) {
    std::memset(page, 0, kPageSize);
    put32(page, h0.freeList == kNone ? 0 : h0.freeList);
    pages.emplace_back(off, page);
    page += kPageSize;
    h0.freeList = off;
    slot(off).reset();
  }
  uint64_t end = 0;  // where the last page or header written ends
  for (auto& pg : pages) end = std::max<uint64_t>(end, uint64_t(pg.first) + kPageSize);
  writePages(pages);
  if (!freed_.empty()) markHeader(0);
  freed_.clear();
  const bool h0dirty = dirtyHeaders_.count(0) > 0;
  uint8_t hb[1024];
  for (auto& [off, d] : dirtyHeaders_) {
    if (off == 0) continue;
    TagHeader& h = header(off);
    h.version++;
    h.encode(hb);
    writeRaw(off, hb, sizeof hb);
    end = std::max<uint64_t>(end, uint64_t(off) + sizeof hb);
  }
  dirtyHeaders_.clear();
  // Pad the file to its page count so that a new page at the end always
  // exists; a write that reached the end made the file that long already.
  if (size_ > written_ && end >= size_) written_ = size_;
  if (size_ > written_) {
    struct stat st {};
    ::fstat(fd_, &st);
    if (uint64_t(st.st_size) < size_ && ::ftruncate(fd_, off_t(size_)) != 0)
      throw std::system_error(errno, std::generic_category(), path_);
    written_ = size_;
  }
  h0.version++;
  if (h0dirty) {
    h0.encode(hb);
    if (marked_) std::memcpy(hb + kMarkAt, kMark, 4);  // the writer's mark stays until endChanges()
    writeRaw(0, hb, sizeof hb);
  } else if (headMap_.writable) {
    // Where the pwrite would be, after the pages: before the lock goes.
    dbf::storeLe32(headMap_.bytes + 8, h0.version);
  } else {
    uint8_t vb[4];
    put32(vb, h0.version);
    writeRaw(8, vb, 4);
  }
  seenVersion_ = h0.version;
}

bool PageFile::refreshIfChanged(bool force) {
  {
    uint32_t v = changeCounter();
    // Every writer of a shared index moves the counter; the size follows it.
    if (v == seenVersion_ && !force) return false;
    if (dirty()) return false;
    struct stat st {};
    ::fstat(fd_, &st);
    uint32_t sz = uint32_t(st.st_size) / kPageSize * kPageSize;
    nodes_.clear();
    dirtyList_.clear();
    headers_.clear();
    dirtyHeaders_.clear();
    ++generation_;
    size_ = sz;
    written_ = sz;
    seenVersion_ = header(0).version;
    return true;
  }
}

bool PageFile::lock(bool exclusive, int timeoutMs) { return lockDescriptor(fd_, exclusive, timeoutMs); }

void PageFile::unlock() { unlockDescriptor(fd_); }

bool PageFile::lockDescriptor(int fd, bool exclusive, int timeoutMs) {
  struct flock fl {};
  fl.l_type = short(exclusive ? F_WRLCK : F_RDLCK);
  fl.l_whence = SEEK_SET;
  fl.l_start = 0x7FFFFFFE;
  fl.l_len = 1;
  // The clock is read only once the lock was refused: a free lock costs its one call.
  std::optional<std::chrono::steady_clock::time_point> start;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    auto now = std::chrono::steady_clock::now();
    if (!start) start = now;
    if (now - *start > std::chrono::milliseconds(timeoutMs)) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void PageFile::unlockDescriptor(int fd) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0x7FFFFFFE;
  fl.l_len = 1;
  ::fcntl(fd, F_OFD_SETLK, &fl);
}

void PageFile::setHeaderPages(std::vector<uint32_t> offsets) {
  headerPages_.clear();
  headerPages_.push_back(0);
  headerPages_.push_back(kPageSize);
  for (uint32_t o : offsets) {
    headerPages_.push_back(o);
    headerPages_.push_back(o + kPageSize);
  }
  std::sort(headerPages_.begin(), headerPages_.end());
  headerPages_.erase(std::unique(headerPages_.begin(), headerPages_.end()), headerPages_.end());
}

bool PageFile::isHeaderPage(uint32_t offset) const {
  if (offset < 1024) return true;
  return std::binary_search(headerPages_.begin(), headerPages_.end(), offset);
}

void PageFile::verifyFreeList() {
  if (freeListVerified_ == generation_) return;
  uint32_t head = header(0).freeList;
  if (head == 0 || head == kNone) {
    freeListVerified_ = generation_;
    return;
  }
  std::vector<uint32_t> live;
  if (livePages_) live = livePages_();
  std::sort(live.begin(), live.end());
  std::vector<uint32_t> seen;
  for (uint32_t off = head; off != 0 && off != kNone;) {
    if (off % kPageSize != 0 || off < 1024 || uint64_t(off) + kPageSize > size_)
      corrupt("free list entry outside the file or off a page boundary", off);
    if (isHeaderPage(off)) corrupt("free list entry on a tag header", off);
    if (std::binary_search(live.begin(), live.end(), off)) corrupt("free list entry on a live index page", off);
    if (seen.size() > pageCount()) corrupt("free list longer than the file", head);
    seen.push_back(off);
    uint8_t buf[4];
    readRaw(off, buf, 4);
    off = le32(buf);
  }
  std::sort(seen.begin(), seen.end());
  if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) corrupt("free list with a cycle", head);
  freeListVerified_ = generation_;
}

}  // namespace xb::cdx

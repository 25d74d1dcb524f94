#include "xbase/cdx/cdx_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

namespace xb::cdx {

namespace {

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void putBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

int bitWidth(uint32_t v) {
  int b = 0;
  while (v) {
    ++b;
    v >>= 1;
  }
  return b;
}

[[noreturn]] void corrupt(const std::string& what, uint32_t off) {
  throw CorruptIndex(what + " at offset " + std::to_string(off));
}

// Fill bytes at the end of a key, compared eight bytes at a time.
int trailOf(const char* k, int len, char fill) {
  const uint64_t pat = 0x0101010101010101ull * uint8_t(fill);
  int t = 0;
  while (len - t >= 8) {
    uint64_t w;
    std::memcpy(&w, k + len - t - 8, 8);
    if (w != pat) break;
    t += 8;
  }
  while (t < len && k[len - 1 - t] == fill) ++t;
  return t;
}
// Leading bytes two keys share.
int dupOf(const char* a, const char* b, int len) {
  int d = 0;
  while (len - d >= 8) {
    uint64_t x, y;
    std::memcpy(&x, a + d, 8);
    std::memcpy(&y, b + d, 8);
    if (x != y) return d + (__builtin_ctzll(x ^ y) >> 3);  // little-endian: the first differing byte
    d += 8;
  }
  while (d < len && a[d] == b[d]) ++d;
  return d;
}

}  // namespace

std::string tagName(std::string_view name) {
  std::string s;
  for (char c : name) {
    if (c == ' ') continue;
    s.push_back(char(c >= 'a' && c <= 'z' ? c - 32 : c));
  }
  if (s.size() > 10) s.resize(10);
  return s;
}

// ---------------------------------------------------------------- nodes

void Node::reserve(int cap) {
  preOk_ = false;
  if (cap <= cap_) return;
  const size_t per = entryBytes();
  std::unique_ptr<uint8_t[]> m(new uint8_t[size_t(cap) * per]);
  if (n_ > 0) {
    std::memcpy(m.get(), recArr(), size_t(n_) * 4);
    if (!leaf) std::memcpy(m.get() + size_t(cap) * 4, kidArr(), size_t(n_) * 4);
    std::memcpy(m.get() + size_t(cap) * (leaf ? 4 : 8), key(0), size_t(n_) * keyLength);
  }
  if (acct) *acct += size_t(cap - cap_) * per;
  mem_ = std::move(m);
  cap_ = cap;
}

void Node::release() {
  if (acct) *acct -= bytes();
  acct = nullptr;
  mem_.reset();
  image.reset();
  pre_.reset();
  cap_ = n_ = preCap_ = 0;
  preOk_ = false;
}

void Node::buildPrefixes() const {
  // The shared prefix's words first, then one word per entry.
  const int words = (keyLength + 7) / 8 + cap_;
  if (preCap_ < words) {
    pre_.reset(new uint64_t[size_t(words)]);
    if (acct) *acct += size_t(words - preCap_) * 8;
    preCap_ = words;
  }
  const size_t kl = keyLength;
  size_t skip = n_ > 0 ? kl : 0;
  const char* k0 = n_ > 0 ? key(0) : nullptr;
  for (int i = 1; i < n_ && skip > 0; ++i) {
    const char* k = key(i);
    size_t j = 0;
    while (j < skip && k[j] == k0[j]) ++j;
    skip = j;
  }
  if (skip > 0) std::memcpy(pre_.get(), k0, skip);
  uint64_t* pre = pre_.get() + (kl + 7) / 8;
  const size_t take = std::min<size_t>(8, kl - skip);
  for (int i = 0; i < n_; ++i) {
    const uint8_t* k = reinterpret_cast<const uint8_t*>(key(i)) + skip;
    uint64_t v = 0;
    for (size_t j = 0; j < take; ++j) v |= uint64_t(k[j]) << (56 - 8 * j);
    pre[i] = v;
  }
  skip_ = uint16_t(skip);
  preOk_ = true;
}

void Node::account(size_t* a) {
  if (acct) *acct -= bytes();
  acct = a;
  if (acct) *acct += bytes();
}

void Node::resize(int n) {
  preOk_ = false;
  reserve(n);
  n_ = n;
}

void Node::insert(int i, const char* k, uint32_t r, uint32_t kd) {
  preOk_ = false;
  if (n_ == cap_) {
    const char* own = reinterpret_cast<const char*>(mem_.get());
    if (own && k >= own && k < own + size_t(cap_) * entryBytes()) {
      std::string copy(k, keyLength);  // the key lives in the buffer about to move
      reserve(std::max(8, cap_ + cap_ / 2));
      insert(i, copy.data(), r, kd);
      return;
    }
    reserve(std::max(8, cap_ + cap_ / 2));
  }
  const size_t kl = keyLength;
  uint32_t* rs = recArr();
  std::memmove(rs + i + 1, rs + i, size_t(n_ - i) * 4);
  rs[i] = r;
  if (!leaf) {
    uint32_t* ks = kidArr();
    std::memmove(ks + i + 1, ks + i, size_t(n_ - i) * 4);
    ks[i] = kd;
  }
  char* base = key(0);
  std::memmove(base + (i + 1) * kl, base + i * kl, size_t(n_ - i) * kl);
  std::memcpy(base + i * kl, k, kl);
  ++n_;
}

void Node::erase(int i) {
  preOk_ = false;
  const size_t kl = keyLength;
  uint32_t* rs = recArr();
  std::memmove(rs + i, rs + i + 1, size_t(n_ - i - 1) * 4);
  if (!leaf) {
    uint32_t* ks = kidArr();
    std::memmove(ks + i, ks + i + 1, size_t(n_ - i - 1) * 4);
  }
  char* base = key(0);
  std::memmove(base + i * kl, base + (i + 1) * kl, size_t(n_ - i - 1) * kl);
  --n_;
}

void Node::moveTail(int from, Node& to) {
  preOk_ = false;
  to.reserve(to.n_ + (n_ - from));
  for (int i = from; i < n_; ++i) to.insert(to.n_, key(i), rec(i), leaf ? 0 : kid(i));
  n_ = from;
}

void Node::appendAll(const Node& o) {
  reserve(n_ + o.n_);
  for (int i = 0; i < o.n_; ++i) insert(n_, o.key(i), o.rec(i), o.leaf ? 0 : o.kid(i));
}

void Node::swapEntries(Node& o) {
  // Accounting follows the buffers.
  if (acct != o.acct) {
    size_t a = size_t(cap_) * entryBytes(), b = size_t(o.cap_) * o.entryBytes();
    if (acct) *acct += b - a;
    if (o.acct) *o.acct += a - b;
  }
  preOk_ = o.preOk_ = false;
  std::swap(mem_, o.mem_);
  std::swap(n_, o.n_);
  std::swap(cap_, o.cap_);
}

void Node::clearEntries() {
  preOk_ = false;
  if (acct) *acct -= size_t(cap_) * entryBytes();
  mem_.reset();
  cap_ = n_ = 0;
  packed = false;
  dropImage();
}

void Node::reset() {
  clearEntries();  // `pending` stays: the node may be on the flush list
  offset = 0;
  leaf = true;
  root = false;
  dirty = false;
  used = 1;
  left = right = kNone;
  stored = -1;
  maxRec = 0;
}

void Node::dropImage() {
  if (!image) return;
  image.reset();
  if (acct) *acct -= kPageSize;
}

bool Node::pack() {
  if (!leaf || packed) return packed;
  if (stored < 0) leaf::stats(*this, &stored, &maxRec);
  if (!image) {
    std::unique_ptr<uint8_t[]> img(new uint8_t[kPageSize]);
    if (!leaf::encode(*this, keyLength, fill, img.get())) return false;
    setImage(std::move(img));
  }
  // Attributes and links go into the image too, so that unpacking restores them.
  uint8_t* p = image.get();
  put16(p, uint16_t(2 | (root ? 1 : 0)));
  put32(p + 4, left);
  put32(p + 8, right);
  clearArrays();
  packed = true;
  return true;
}

void Node::clearArrays() {
  preOk_ = false;
  if (acct) *acct -= size_t(cap_) * entryBytes();
  mem_.reset();
  cap_ = n_ = 0;
}

void Node::unpack() {
  if (!packed) return;
  packed = false;
  // The fields stay what they were (they are current; the image's header words are set at flush).
  const bool r = root;
  const uint32_t l = left, rt = right;
  leaf::decode(image.get(), keyLength, fill, *this);
  root = r;
  left = l;
  right = rt;
}

void Node::setImage(std::unique_ptr<uint8_t[]> img) {
  dropImage();
  image = std::move(img);
  if (image && acct) *acct += kPageSize;
}

// ---------------------------------------------------------------- headers

void TagHeader::decode(const uint8_t* p, size_t size) {
  if (size < 1024) throw CorruptIndex("tag header cut short");
  root = le32(p);
  freeList = le32(p + 4);
  version = le32(p + 8);
  keyLength = le16(p + 12);
  options = p[14];
  signature = p[15];
  collation.clear();
  for (int i = 0; i < 8 && p[0x1EE + i]; ++i) collation.push_back(char(p[0x1EE + i]));
  if (collation == "MACHINE") collation.clear();
  descending = le16(p + 0x1F6) != 0;
  uint16_t forPos = le16(p + 0x1F8), forLen = le16(p + 0x1FA);
  uint16_t keyPos = le16(p + 0x1FC), keyLen = le16(p + 0x1FE);
  if (keyLength == 0 || keyLength > 240) throw CorruptIndex("tag header has key length " + std::to_string(keyLength));
  // Words no writer of compact indexes puts there: the tag cannot be trusted.
  if (options & ~uint8_t(opt::Unique | opt::Candidate | opt::For | opt::Compact | opt::Compound | opt::Structural))
    throw CorruptIndex("tag header has unknown option bits " + std::to_string(options));
  if (!(options & opt::Compact)) throw CorruptIndex("tag header is not of a compact index");
  if (le16(p + 0x1F6) > 1) throw CorruptIndex("tag header has order word " + std::to_string(le16(p + 0x1F6)));
  auto pool = [&](uint16_t pos, uint16_t len) {
    if (pos >= 512 || len > 512 - pos) throw CorruptIndex("tag header expression outside its pool");
    std::string s(reinterpret_cast<const char*>(p + 512 + pos), len);
    auto z = s.find('\0');
    if (z != std::string::npos) s.resize(z);
    return s;
  };
  keyExpr = pool(keyPos, keyLen);
  forExpr = pool(forPos, forLen);
}

void TagHeader::encode(uint8_t* p) const {
  std::memset(p, 0, 1024);
  put32(p, root);
  put32(p + 4, freeList);
  put32(p + 8, version);
  put16(p + 12, keyLength);
  p[14] = options;
  p[15] = signature;
  if (!collation.empty() && collation != "MACHINE")
    std::memcpy(p + 0x1EE, collation.data(), std::min<size_t>(8, collation.size()));
  put16(p + 0x1F6, descending ? 1 : 0);
  size_t kl = std::min<size_t>(keyExpr.size(), 254), fl = std::min<size_t>(forExpr.size(), 510 - kl - 2);
  std::memcpy(p + 512, keyExpr.data(), kl);
  std::memcpy(p + 512 + kl + 1, forExpr.data(), fl);
  put16(p + 0x1FC, 0);
  put16(p + 0x1FE, uint16_t(kl + 1));
  put16(p + 0x1F8, uint16_t(kl + 1));
  put16(p + 0x1FA, uint16_t(fl + 1));
}

// ---------------------------------------------------------------- leaves

int leaf::countBits(int keyLength) { return bitWidth(uint32_t(keyLength)); }

int leaf::entryBytes(int keyLength, uint32_t maxRec) {
  int bits = countBits(keyLength), need = std::max(bitWidth(maxRec), 1);
  for (int b = 3; b <= 6; ++b)
    if (8 * b - 2 * bits >= need) return b;
  return 6;
}

void leaf::decode(const uint8_t* p, int keyLength, Fill fill, Node& n) {
  uint16_t attr = le16(p);
  int count = le16(p + 2);
  n.leaf = true;
  n.root = attr & 1;
  n.left = le32(p + 4);
  n.right = le32(p + 8);
  uint32_t recMask = le32(p + 14);
  uint32_t dupMask = p[18], trailMask = p[19];
  int recBits = p[20], dupBits = p[21], trailBits = p[22], bpe = p[23];
  n.keyLength = uint16_t(keyLength);
  // The free-space word must agree with the entries and keys the page holds:
  // a key count cut (to 0, say) would otherwise read as a page of fewer keys
  // and a write would drop the rest.
  const int freeWord = le16(p + 12);
  if (count == 0) {
    if (freeWord != kSpace) corrupt("leaf page whose free-space word disagrees with its key count", n.offset);
    n.resize(0);
    return;
  }
  if (bpe < 2 || bpe > 8 || recBits + dupBits + trailBits > 8 * bpe || recBits > 32 || dupBits > 8 || trailBits > 8 ||
      count * bpe > kSpace)
    corrupt("leaf page with impossible entry layout", n.offset);
  n.resize(count);
  std::memset(n.key(0), char(fill), size_t(count) * keyLength);
  int ptr = kPageSize;
  const int floor = kHeader + count * bpe;
  const char* prev = nullptr;
  for (int i = 0; i < count; ++i) {
    uint64_t v = 0;
    for (int b = bpe - 1; b >= 0; --b) v = (v << 8) | p[kHeader + i * bpe + b];
    uint32_t rec = uint32_t(v & recMask);
    int dup = int((v >> recBits) & dupMask);
    int trail = int((v >> (recBits + dupBits)) & trailMask);
    if (dup + trail > keyLength || (i == 0 && dup > 0)) corrupt("leaf entry with impossible counts", n.offset);
    int stored = keyLength - dup - trail;
    ptr -= stored;
    if (ptr < floor) corrupt("leaf keys overlap the entries", n.offset);
    char* k = n.key(i);
    if (dup) std::memcpy(k, prev, dup);
    std::memcpy(k + dup, p + ptr, stored);
    n.setRec(i, rec);
    prev = k;
  }
  if (freeWord != ptr - floor) corrupt("leaf page whose free-space word disagrees with its key count", n.offset);
}

void leaf::stats(const Node& n, int32_t* stored, uint32_t* maxRec) {
  const int kl = n.keyLength;
  int32_t s = 0;
  uint32_t mr = 0;
  const char* prev = nullptr;
  for (int i = 0; i < n.count(); ++i) {
    const char* k = n.key(i);
    int trail = trailOf(k, kl, char(n.fill));
    int dup = prev ? std::min(dupOf(prev, k, kl), kl - trail) : 0;
    s += kl - dup - trail;
    mr = std::max(mr, n.rec(i));
    prev = k;
  }
  *stored = s;
  *maxRec = mr;
}

int leaf::search(const uint8_t* p, int keyLength, Fill fill, std::string_view key, uint32_t rec, bool withRec, bool upper,
                 char* prevOut, char* curOut, uint32_t* curRec) {
  const int count = le16(p + 2);
  const uint32_t recMask = le32(p + 14);
  const int recBits = p[20], dupBits = p[21], bpe = p[23];
  const uint32_t dupMask = p[18], trailMask = p[19];
  const int kl = keyLength;
  if (count == 0) return 0;
  if (bpe < 2 || bpe > 8 || count * bpe > kSpace) throw CorruptIndex("leaf page with impossible entry layout");
  const int floor = kHeader + count * bpe;
  const size_t cmpLen = std::min(key.size(), size_t(kl));
  // Two key buffers: the entry being looked at and the one before it.
  char* cur = curOut;
  char* prev = prevOut;
  int ptr = kPageSize;
  for (int i = 0; i < count; ++i) {
    uint64_t v = 0;
    for (int b = bpe - 1; b >= 0; --b) v = (v << 8) | p[kHeader + i * bpe + b];
    const uint32_t r = uint32_t(v & recMask);
    const int dup = int((v >> recBits) & dupMask);
    const int trail = int((v >> (recBits + dupBits)) & trailMask);
    const int st = kl - dup - trail;
    if (st < 0 || (i == 0 && dup > 0)) throw CorruptIndex("leaf entry with impossible counts");
    ptr -= st;
    if (ptr < floor) throw CorruptIndex("leaf keys overlap the entries");
    // cur becomes entry i: the shared prefix is in prev (entry i-1).
    if (i > 0) std::memcpy(cur, prev, size_t(dup));
    std::memcpy(cur + dup, p + ptr, size_t(st));
    std::memset(cur + dup + st, char(fill), size_t(trail));
    int c = std::memcmp(cur, key.data(), cmpLen);
    if (c == 0 && withRec) c = r < rec ? -1 : r > rec ? 1 : 0;
    if (!(upper ? c <= 0 : c < 0)) {
      *curRec = r;
      if (cur != curOut) {  // the buffers are the other way round
        char t[256];
        std::memcpy(t, cur, size_t(kl));
        if (i > 0) std::memcpy(prevOut, prev, size_t(kl));
        std::memcpy(curOut, t, size_t(kl));
      }
      return i;
    }
    std::swap(cur, prev);
  }
  // Past the end: the last entry's key is the one before.
  if (prev != prevOut) std::memcpy(prevOut, prev, size_t(kl));
  return count;
}

size_t leaf::bytesNeeded(const Node& n, int keyLength, Fill fill) {
  uint32_t maxRec = 0;
  for (int i = 0; i < n.count(); ++i) maxRec = std::max(maxRec, n.rec(i));
  size_t total = size_t(n.count()) * entryBytes(keyLength, maxRec);
  const char* prev = nullptr;
  for (int i = 0; i < n.count(); ++i) {
    const char* k = n.key(i);
    int trail = trailOf(k, keyLength, char(fill));
    int dup = prev ? std::min(dupOf(prev, k, keyLength), keyLength - trail) : 0;
    total += keyLength - dup - trail;
    prev = k;
  }
  return total;
}

namespace {
// The 24-byte head of a leaf page: node type, entry count, links and the
// widths of the record, duplicate and trail fields of each entry.
void putLeafHeader(uint8_t* p, bool root, int count, uint32_t left, uint32_t right, int bits, int bpe) {
  int recBits = 8 * bpe - 2 * bits;
  put16(p, uint16_t(2 | (root ? 1 : 0)));
  put16(p + 2, uint16_t(count));
  put32(p + 4, left);
  put32(p + 8, right);
  put32(p + 14, recBits >= 32 ? 0xFFFFFFFFu : ((1u << recBits) - 1));
  p[18] = uint8_t((1u << bits) - 1);
  p[19] = uint8_t((1u << bits) - 1);
  p[20] = uint8_t(recBits);
  p[21] = uint8_t(bits);
  p[22] = uint8_t(bits);
  p[23] = uint8_t(bpe);
}

// Encodes `count` entries given by keyAt(i)/recAt(i); false when they do not fit.
template <class KeyAt, class RecAt>
bool encodeEntries(int count, KeyAt keyAt, RecAt recAt, bool root, uint32_t left, uint32_t right, int keyLength,
                   Fill fill, uint8_t* p) {
  std::memset(p, 0, kPageSize);
  uint32_t maxRec = 0;
  for (int i = 0; i < count; ++i) maxRec = std::max(maxRec, recAt(i));
  int bits = leaf::countBits(keyLength), bpe = leaf::entryBytes(keyLength, maxRec), recBits = 8 * bpe - 2 * bits;
  putLeafHeader(p, root, count, left, right, bits, bpe);
  int ptr = kPageSize;
  const char* prev = nullptr;
  for (int i = 0; i < count; ++i) {
    const char* k = keyAt(i);
    int trail = trailOf(k, keyLength, char(fill));
    int dup = prev ? std::min(dupOf(prev, k, keyLength), keyLength - trail) : 0;
    int stored = keyLength - dup - trail;
    ptr -= stored;
    if (ptr < leaf::kHeader + count * bpe) return false;
    std::memcpy(p + ptr, k + dup, stored);
    uint64_t v = uint64_t(recAt(i)) | (uint64_t(dup) << recBits) | (uint64_t(trail) << (recBits + bits));
    for (int b = 0; b < bpe; ++b) p[leaf::kHeader + i * bpe + b] = uint8_t(v >> (8 * b));
    prev = k;
  }
  put16(p + 12, uint16_t(ptr - leaf::kHeader - count * bpe));
  return true;
}
}  // namespace

bool leaf::encode(const Node& n, int keyLength, Fill fill, uint8_t* p) {
  return encodeEntries(
      n.count(), [&](int i) { return n.key(i); }, [&](int i) { return n.rec(i); }, n.root, n.left, n.right, keyLength,
      fill, p);
}

// The image of a leaf kept current entry by entry. Both steps run before the
// node's own arrays change and give the bytes leaf::encode would give; they
// say false (the caller drops the image) when the entry width would change
// or the page would overflow.
namespace {
struct ImageLayout {
  int bpe, recBits, bits, count;
  uint32_t cmask;
};
ImageLayout layoutOf(const uint8_t* p, int kl) {
  int bits = leaf::countBits(kl);
  return {p[23], p[20], bits, le16(p + 2), (1u << bits) - 1};
}
uint64_t entryAt(const uint8_t* p, int i, int bpe) {
  uint64_t v = 0;
  for (int b = bpe - 1; b >= 0; --b) v = (v << 8) | p[leaf::kHeader + i * bpe + b];
  return v;
}
void putEntry(uint8_t* p, int i, int bpe, uint64_t v) {
  for (int b = 0; b < bpe; ++b) p[leaf::kHeader + i * bpe + b] = uint8_t(v >> (8 * b));
}
// Where entry i's key bytes end (the bytes of entries 0..i-1 lie above).
int bytesEnd(const uint8_t* p, const ImageLayout& l, int i, int kl) {
  int ptr = kPageSize;
  for (int j = 0; j < i; ++j) {
    uint64_t v = entryAt(p, j, l.bpe);
    ptr -= kl - int((v >> l.recBits) & l.cmask) - int((v >> (l.recBits + l.bits)) & l.cmask);
  }
  return ptr;
}
uint64_t entryValue(uint32_t rec, int dup, int trail, const ImageLayout& l) {
  return uint64_t(rec) | (uint64_t(dup) << l.recBits) | (uint64_t(trail) << (l.recBits + l.bits));
}
}  // namespace

bool leaf::imageInsert(const Node& n, int i, const char* k, uint32_t rec) {
  uint32_t maxRec = rec;
  for (int j = 0; j < n.count(); ++j) maxRec = std::max(maxRec, n.rec(j));
  return imageInsertAt(n.image.get(), n.keyLength, n.fill, n.count(), maxRec, i, i > 0 ? n.key(i - 1) : nullptr,
                       i < n.count() ? n.key(i) : nullptr, i < n.count() ? n.rec(i) : 0, k, rec);
}

bool leaf::imageInsertAt(uint8_t* p, int kl, Fill fill, int count, uint32_t maxRec, int i, const char* prev,
                         const char* nx, uint32_t nextRec, const char* k, uint32_t rec) {
  const char f = char(fill);
  ImageLayout l = layoutOf(p, kl);
  if (l.count != count) return false;
  if (entryBytes(kl, maxRec) != l.bpe) return false;
  const int ptr = bytesEnd(p, l, i, kl);
  const int low = kHeader + count * l.bpe + le16(p + 12);
  int trailN = trailOf(k, kl, f), dupN = prev ? std::min(dupOf(prev, k, kl), kl - trailN) : 0, sN = kl - dupN - trailN;
  int sOld = 0, sNew = 0, dupX = 0, trailX = 0;
  if (nx) {
    trailX = trailOf(nx, kl, f);
    sOld = kl - (prev ? std::min(dupOf(prev, nx, kl), kl - trailX) : 0) - trailX;
    dupX = std::min(dupOf(k, nx, kl), kl - trailX);
    sNew = kl - dupX - trailX;
  }
  const int delta = sN + sNew - sOld, newLow = low - delta;
  if (newLow < kHeader + (count + 1) * l.bpe) return false;
  // The key bytes of the entries after the old entry i move; then the new
  // entry's bytes and the old entry i's (its shared prefix may grow) go in.
  std::memmove(p + newLow, p + low, size_t(ptr - sOld - low));
  if (delta < 0) std::memset(p + low, 0, size_t(-delta));
  std::memcpy(p + ptr - sN, k + dupN, size_t(sN));
  if (nx) std::memcpy(p + ptr - sN - sNew, nx + dupX, size_t(sNew));
  std::memmove(p + kHeader + (i + 1) * l.bpe, p + kHeader + i * l.bpe, size_t(count - i) * l.bpe);
  putEntry(p, i, l.bpe, entryValue(rec, dupN, trailN, l));
  if (nx) putEntry(p, i + 1, l.bpe, entryValue(nextRec, dupX, trailX, l));
  put16(p + 2, uint16_t(count + 1));
  put16(p + 12, uint16_t(newLow - kHeader - (count + 1) * l.bpe));
  return true;
}

bool leaf::imageRemove(const Node& n, int i) {
  uint8_t* p = n.image.get();
  const int kl = n.keyLength, count = n.count();
  const char f = char(n.fill);
  ImageLayout l = layoutOf(p, kl);
  if (l.count != count || i >= count) return false;
  uint32_t maxRec = 0;
  for (int j = 0; j < count; ++j)
    if (j != i) maxRec = std::max(maxRec, n.rec(j));
  if (entryBytes(kl, maxRec) != l.bpe) return false;
  const int ptr = bytesEnd(p, l, i, kl);
  const int low = kHeader + count * l.bpe + le16(p + 12);
  uint64_t v = entryAt(p, i, l.bpe);
  const int sCur = kl - int((v >> l.recBits) & l.cmask) - int((v >> (l.recBits + l.bits)) & l.cmask);
  const char* prev = i > 0 ? n.key(i - 1) : nullptr;
  const char* cur = n.key(i);
  const char* nx = i + 1 < count ? n.key(i + 1) : nullptr;
  int sOldX = 0, sNewX = 0, dupX = 0, trailX = 0;
  if (nx) {
    trailX = trailOf(nx, kl, f);
    sOldX = kl - std::min(dupOf(cur, nx, kl), kl - trailX) - trailX;
    dupX = prev ? std::min(dupOf(prev, nx, kl), kl - trailX) : 0;
    sNewX = kl - dupX - trailX;
  }
  const int delta = sNewX - sOldX - sCur, newLow = low - delta;
  if (newLow < kHeader + (count - 1) * l.bpe) return false;
  std::memmove(p + newLow, p + low, size_t(ptr - sCur - sOldX - low));
  if (delta < 0) std::memset(p + low, 0, size_t(-delta));
  if (nx) std::memcpy(p + ptr - sNewX, nx + dupX, size_t(sNewX));
  std::memmove(p + kHeader + i * l.bpe, p + kHeader + (i + 1) * l.bpe, size_t(count - i - 1) * l.bpe);
  std::memset(p + kHeader + (count - 1) * l.bpe, 0, size_t(l.bpe));
  if (nx) putEntry(p, i, l.bpe, entryValue(n.rec(i + 1), dupX, trailX, l));
  put16(p + 2, uint16_t(count - 1));
  put16(p + 12, uint16_t(newLow - kHeader - (count - 1) * l.bpe));
  return true;
}

void leaf::startImage(Node& n) {
  std::unique_ptr<uint8_t[]> img(new uint8_t[kPageSize]);
  if (encode(n, n.keyLength, n.fill, img.get())) n.setImage(std::move(img));
}

// ---------------------------------------------------------------- interior

void interior::decode(const uint8_t* p, int keyLength, Node& n) {
  uint16_t attr = le16(p);
  int count = le16(p + 2);
  n.leaf = false;
  n.root = attr & 1;
  n.left = le32(p + 4);
  n.right = le32(p + 8);
  if (count == 0 || count > capacity(keyLength)) corrupt("branch page with " + std::to_string(count) + " keys", n.offset);
  n.keyLength = uint16_t(keyLength);
  n.resize(count);
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = p + kHeader + i * (keyLength + 8);
    std::memcpy(n.key(i), e, keyLength);
    n.setRec(i, be32(e + keyLength));
    n.setKid(i, be32(e + keyLength + 4));
  }
}

void interior::encode(const Node& n, int keyLength, uint8_t* p) {
  std::memset(p, 0, kPageSize);
  put16(p, uint16_t(n.root ? 1 : 0));
  put16(p + 2, uint16_t(n.count()));
  put32(p + 4, n.left);
  put32(p + 8, n.right);
  for (int i = 0; i < n.count(); ++i) {
    uint8_t* e = p + kHeader + i * (keyLength + 8);
    std::memcpy(e, n.key(i), keyLength);
    putBe32(e + keyLength, n.rec(i));
    putBe32(e + keyLength + 4, n.kid(i));
  }
}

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
  f->written_ = f->size_;
  TagHeader& h = f->header(0);
  f->seenVersion_ = h.version;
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
  if (fd_ >= 0) ::close(fd_);
}

void PageFile::checkOffset(uint32_t off, uint32_t len) const {
  if (off % kPageSize != 0 || off < kPageSize || uint64_t(off) + len > size_)
    corrupt("page pointer outside the file (" + std::to_string(size_) + " bytes)", off);
}

void PageFile::readRaw(uint32_t offset, uint8_t* out, size_t n) const {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd_, out + done, n - done, off_t(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) corrupt("index file cut short", uint32_t(offset + done));
    done += size_t(r);
  }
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

void PageFile::linksOf(uint32_t offset, Links& out) {
  if (offset % kPageSize == 0) {
    if (Node* n = cached(offset)) {
      n->used = 1;
      out = {n->leaf, n->left, n->right};
      return;
    }
  }
  checkOffset(offset, kPageSize);
  if (isHeaderPage(offset)) corrupt("page pointer into a tag header", offset);
  uint8_t b[12];
  readRaw(offset, b, sizeof b);
  uint16_t attr = le16(b);
  if (attr > 3) corrupt("page with unknown node type " + std::to_string(attr), offset);
  out = {(attr & 2) != 0, le32(b + 4), le32(b + 8)};
}

Node* PageFile::cached(uint32_t offset) {
  size_t i = offset / kPageSize;
  return i < nodes_.size() ? nodes_[i].get() : nullptr;
}

Node& PageFile::node(uint32_t offset, int keyLength, Fill fill) {
  size_t idx = offset / kPageSize;
  if (idx < nodes_.size() && nodes_[idx] && offset % kPageSize == 0) {
    Node& n = *nodes_[idx];
    n.used = 1;
    if (n.packed) {
      n.unpack();
      // In exclusive use a flush encodes anyway: the arrays alone are kept.
      if (!keepImages_) n.dropImage();
    }
    return n;
  }
  auto& s = slot(offset);
  s = readNode(offset, keyLength, fill, false);
  return *s;
}

Node& PageFile::peek(uint32_t offset, int keyLength, Fill fill) {
  size_t idx = offset / kPageSize;
  if (idx < nodes_.size() && nodes_[idx] && offset % kPageSize == 0) {
    nodes_[idx]->used = 1;
    return *nodes_[idx];
  }
  auto& s = slot(offset);
  s = readNode(offset, keyLength, fill, true);
  return *s;
}

std::unique_ptr<Node> PageFile::readNode(uint32_t offset, int keyLength, Fill fill, bool packLeaf) {
  checkOffset(offset, kPageSize);
  if (isHeaderPage(offset)) corrupt("page pointer into a tag header", offset);
  uint8_t buf[kPageSize];
  readRaw(offset, buf, sizeof buf);
  auto n = std::make_unique<Node>();
  n->offset = offset;
  n->keyLength = uint16_t(keyLength);
  n->fill = fill;
  uint16_t attr = le16(buf);
  if (attr > 3) corrupt("page with unknown node type " + std::to_string(attr), offset);
  if (attr & 2)
    leaf::decode(buf, keyLength, fill, *n);
  else
    interior::decode(buf, keyLength, *n);
  if (packLeaf && n->leaf) {
    // Decoded once to be known sound; from then on searched in its image.
    leaf::stats(*n, &n->stored, &n->maxRec);
    std::unique_ptr<uint8_t[]> img(new uint8_t[kPageSize]);
    std::memcpy(img.get(), buf, kPageSize);
    n->setImage(std::move(img));
    n->clearArrays();
    n->packed = true;
  }
  n->account(&cacheBytes_);
  n->used = 1;
  return n;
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

void PageFile::freeNode(uint32_t offset) {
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
  std::stable_sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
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
  std::vector<uint8_t> buf(encoded * kPageSize);
  std::vector<std::pair<uint32_t, const uint8_t*>> pages;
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
  }
  dirtyHeaders_.clear();
  // Pad the file to its page count so that a new page at the end always exists.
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
    writeRaw(0, hb, sizeof hb);
  } else {
    uint8_t vb[4];
    put32(vb, h0.version);
    writeRaw(8, vb, 4);
  }
  seenVersion_ = h0.version;
}

void PageFile::sweep() {
  const size_t target = room() - room() / 8;
  const size_t n = nodes_.size();
  // A leaf not used since the hand last passed is packed into its image
  // first (changed leaves too: the image is what a flush writes); a packed
  // clean page not used on the next pass goes.
  for (size_t step = 0; step < 2 * n && cacheBytes_ > target; ++step) {
    if (++hand_ >= n) hand_ = 0;
    Node* p = nodes_[hand_].get();
    if (!p) continue;
    if (p->used) {
      p->used = 0;
      continue;
    }
    if (p->leaf && !p->packed && p->pack()) continue;
    if (p->dirty || p->pending) continue;
    nodes_[hand_].reset();
  }
}

void PageFile::settle() {
  if (cacheBytes_ <= room()) return;
  sweep();
  if (cacheBytes_ <= room() || readOnly_) return;
  flush();
  sweep();
}

bool PageFile::refreshIfChanged(bool force) {
  {
    uint8_t vb[4];
    readRaw(8, vb, 4);
    uint32_t v = le32(vb);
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

bool PageFile::lock(bool exclusive, int timeoutMs) {
  struct flock fl {};
  fl.l_type = short(exclusive ? F_WRLCK : F_RDLCK);
  fl.l_whence = SEEK_SET;
  fl.l_start = 0x7FFFFFFE;
  fl.l_len = 1;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void PageFile::unlock() {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0x7FFFFFFE;
  fl.l_len = 1;
  ::fcntl(fd_, F_OFD_SETLK, &fl);
}

void PageFile::dropCache() {
  if (dirty()) return;
  nodes_.clear();
  dirtyList_.clear();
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

// ---------------------------------------------------------------- tree

Tree::Tree(PageFile& file, uint32_t headerOffset) : file_(file), hdrOff_(headerOffset) {}

TagHeader& Tree::header() {
  if (hdrGen_ != file_.generation()) {
    hdr_ = &file_.header(hdrOff_);
    hdrGen_ = file_.generation();
  }
  return *hdr_;
}
const TagHeader& Tree::header() const {
  if (hdrGen_ != file_.generation()) {
    hdr_ = &file_.header(hdrOff_);
    hdrGen_ = file_.generation();
  }
  return *hdr_;
}

Node& Tree::node(uint32_t off) const {
  const int kl = header().keyLength;
  Node& n = file_.node(off, kl, fill_);
  // A page reached from two tags of different key lengths is a damaged link.
  if (n.keyLength != kl) corrupt("page shared by tags of different key lengths", off);
  return n;
}

namespace {
// Byte order of two keys, eight bytes at a time (inlined: keys are short).
inline int keyCmp(const char* a, const char* b, size_t n) {
  while (n >= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    a += 8;
    b += 8;
    n -= 8;
  }
  for (; n; --n, ++a, ++b)
    if (*a != *b) return uint8_t(*a) < uint8_t(*b) ? -1 : 1;
  return 0;
}
}  // namespace

int Tree::compareEntry(const Node& n, int i, std::string_view key, uint32_t rec, bool withRec) const {
  int c = keyCmp(n.key(i), key.data(), key.size());
  if (c != 0 || !withRec) return c;
  uint32_t r = n.rec(i);
  return r < rec ? -1 : r > rec ? 1 : 0;
}

namespace {
// The first of `count` entries that is >= the key sought (> with `upper`):
// cmp(i) compares entry i with it (<0, 0, >0), entries in ascending order.
template <class Cmp>
int firstNotBefore(int count, bool upper, Cmp cmp) {
  int lo = 0, hi = count;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int c = cmp(mid);
    if (upper ? c <= 0 : c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The first entry of a branch >= (key, rec) (> with `upper`), as a binary
// search with compareEntry() finds it, on the node's key prefixes: the bytes
// all entries share are compared once, then eight bytes at a time as
// integers; only a tie reads the entries' keys.
int branchIndex(const Node& n, std::string_view key, uint32_t rec, bool withRec, bool upper) {
  const int cnt = n.count();
  if (cnt == 0) return 0;
  int skip = 0;
  const char* shared = nullptr;
  const uint64_t* pre = n.prefixes(&skip, &shared);
  const size_t kl = n.keyLength, q = key.size(), s = size_t(skip);
  const int c0 = keyCmp(shared, key.data(), std::min(s, q));
  if (c0 != 0) return c0 > 0 ? 0 : cnt;
  const size_t end = std::min(s + 8, kl);
  auto cmpRec = [&](int i) {
    if (!withRec) return 0;
    const uint32_t r = n.rec(i);
    return r < rec ? -1 : r > rec ? 1 : 0;
  };
  if (q < end) {
    // The key ends inside the prefix window: compare whole keys.
    return firstNotBefore(cnt, upper, [&](int i) {
      const int c = keyCmp(n.key(i), key.data(), q);
      return c != 0 ? c : cmpRec(i);
    });
  }
  uint64_t qp = 0;
  const uint8_t* kb = reinterpret_cast<const uint8_t*>(key.data()) + s;
  for (size_t j = 0; j < end - s; ++j) qp |= uint64_t(kb[j]) << (56 - 8 * j);
  return firstNotBefore(cnt, upper, [&](int i) {
    if (pre[i] != qp) return pre[i] < qp ? -1 : 1;
    const int c = q > end ? keyCmp(n.key(i) + end, key.data() + end, q - end) : 0;
    return c != 0 ? c : cmpRec(i);
  });
}
}  // namespace

int Tree::leafIndex(const Node& n, std::string_view key, uint32_t rec, bool withRec, bool upper) const {
  if (n.count() == 0) return 0;
  // Keys lie kl bytes apart in one array: compared in place, inline.
  const char* base = n.key(0);
  const size_t kl = n.keyLength, q = key.size();
  return firstNotBefore(n.count(), upper, [&](int i) {
    const int c = keyCmp(base + size_t(i) * kl, key.data(), q);
    if (c != 0 || !withRec) return c;
    const uint32_t r = n.rec(i);
    return r < rec ? -1 : r > rec ? 1 : 0;
  });
}

bool Tree::reusePath(const std::string& key, uint32_t rec, std::vector<Step>& path) const {
  auto& m = lastPath_;
  if (!m.valid || m.changes != changes_ || m.generation != file_.generation() || m.rec != rec || m.key != key) return false;
  m.valid = false;
  path = m.path;
  return true;
}

// Fills `path` from the root to a leaf. At each level the index is the first
// entry >= the target (> with `upper`); a branch past its end takes its last child.
void Tree::descend(std::string_view key, uint32_t rec, bool withRec, bool upper, std::vector<Step>& path,
                   bool* packedLeaf) const {
  path.clear();
  if (packedLeaf) *packedLeaf = false;
  uint32_t off = header().root;
  const size_t limit = std::min<size_t>(file_.pageCount() + 1, 64);
  const int kl = header().keyLength;
  for (;;) {
    if (path.size() > limit) corrupt("index tree deeper than the file", off);
    Node& n = packedLeaf ? file_.peek(off, kl, fill_) : node(off);
    if (n.keyLength != kl) corrupt("page shared by tags of different key lengths", off);
    if (n.packed) {
      path.push_back({off, -1});
      *packedLeaf = true;
      return;
    }
    if (n.leaf) {
      path.push_back({off, leafIndex(n, key, rec, withRec, upper)});
      return;
    }
    const int lo = branchIndex(n, key, rec, withRec, upper);
    if (n.count() == 0) corrupt("empty branch page", off);
    const int idx = std::min(lo, n.count() - 1);
    path.push_back({off, idx});
    off = n.kid(idx);
  }
}

namespace {
int storedBytes(const char* prev, const char* k, int kl, char fill) {
  int trail = trailOf(k, kl, fill);
  int dup = prev ? std::min(dupOf(prev, k, kl), kl - trail) : 0;
  return kl - dup - trail;
}
}  // namespace

bool Tree::fits(const Node& cn) const {
  const int kl = keyLength();
  if (!cn.leaf) return cn.count() <= interior::capacity(kl);
  Node& n = const_cast<Node&>(cn);
  if (n.stored < 0) {
    int32_t s = 0;
    uint32_t mr = 0;
    const char* prev = nullptr;
    for (int i = 0; i < n.count(); ++i) {
      const char* k = n.key(i);
      s += storedBytes(prev, k, kl, char(fill_));
      mr = std::max(mr, n.rec(i));
      prev = k;
    }
    n.stored = s;
    n.maxRec = mr;
  }
  return size_t(n.count()) * leaf::entryBytes(kl, n.maxRec) + size_t(n.stored) <= size_t(leaf::kSpace);
}

// After the last entry of path[level]'s node changed: carries its key up.
void Tree::fixUp(std::vector<Step>& path, size_t level) {
  const int kl = keyLength();
  while (level > 0) {
    Node& child = node(path[level].node);
    if (child.count() == 0) return;
    Node& parent = node(path[level - 1].node);
    int j = path[level - 1].index;
    std::memcpy(parent.key(j), child.key(child.count() - 1), kl);
    parent.setRec(j, child.lastRec());
    file_.touch(parent);
    if (j != parent.count() - 1) return;
    --level;
  }
}

uint32_t Tree::newRoot(bool isLeaf) {
  Node& r = file_.allocNode(isLeaf, keyLength(), fill_);
  r.root = true;
  header().root = r.offset;
  file_.markHeader(hdrOff_);
  return r.offset;
}

void Tree::splitUp(std::vector<Step>& path, size_t level) {
  const int kl = keyLength();
  for (;;) {
    Node& n = node(path[level].node);
    if (fits(n)) return;
    Node& r = file_.allocNode(n.leaf, kl, fill_);
    // A node that grows at its right end (appends in key order) keeps most of
    // its entries, so sequential loads leave full pages.
    int total = n.count();
    int s = total / 2;
    bool rightmost = n.right == kNone && path[level].index >= total - 1;
    if (rightmost) s = total - 1;
    n.stored = r.stored = -1;
    n.dropImage();
    n.moveTail(s, r);
    // The left part might still be too big (wide record numbers): move more.
    while (!fits(n) && n.count() > 1) {
      n.stored = r.stored = -1;
      int from = n.count() - 1;
      r.insert(0, n.key(from), n.rec(from), n.leaf ? 0 : n.kid(from));
      n.truncate(from);
    }
    r.right = n.right;
    r.left = n.offset;
    if (n.right != kNone) {
      Node& rr = node(n.right);
      rr.left = r.offset;
      file_.touch(rr);
    }
    n.right = r.offset;
    file_.touch(n);
    file_.touch(r);
    // Record which half the caller's position went to is not needed: callers re-descend.
    if (level == 0) {
      n.root = false;
      uint32_t ro = newRoot(false);
      Node& root = node(ro);
      root.push(n.key(n.count() - 1), n.lastRec(), n.offset);
      root.push(r.key(r.count() - 1), r.lastRec(), r.offset);
      file_.touch(root);
      return;
    }
    Node& p = node(path[level - 1].node);
    int j = path[level - 1].index;
    // Entry j now bounds the left half; a new entry after it bounds the right half.
    p.insert(j + 1, r.key(r.count() - 1), r.lastRec(), r.offset);
    std::memcpy(p.key(j), n.key(n.count() - 1), kl);
    p.setRec(j, n.lastRec());
    file_.touch(p);
    --level;
  }
}

int Tree::insertPacked(Node& lf, const std::string& k, uint32_t rec) {
  const int kl = keyLength();
  uint8_t* p = lf.image.get();
  const int count = lf.imageCount();
  char prev[256], cur[256];
  uint32_t curRec = 0;
  const int i = leaf::search(p, kl, fill_, k, rec, true, false, prev, cur, &curRec);
  if (i < count && curRec == rec && std::memcmp(cur, k.data(), size_t(kl)) == 0) return 0;
  // A new last key must reach the parents; that and a split go unpacked.
  if (i >= count || lf.stored < 0) return -1;
  const char f = char(fill_);
  const char* pv = i > 0 ? prev : nullptr;
  const int32_t stored =
      lf.stored + storedBytes(pv, k.data(), kl, f) + storedBytes(k.data(), cur, kl, f) - storedBytes(pv, cur, kl, f);
  const uint32_t maxRec = std::max(lf.maxRec, rec);
  if (size_t(count + 1) * leaf::entryBytes(kl, maxRec) + size_t(stored) > size_t(leaf::kSpace)) return -1;
  if (!leaf::imageInsertAt(p, kl, fill_, count, maxRec, i, pv, cur, curRec, k.data(), rec)) return -1;
  lf.stored = stored;
  lf.maxRec = maxRec;
  file_.touch(lf);
  return 1;
}

bool Tree::insert(std::string_view key, uint32_t rec) {
  file_.trim();
  const int kl = keyLength();
  std::string k(key.substr(0, kl));
  k.resize(kl, char(fill_));
  std::vector<Step> path;
  bool packed = false;
  if (reusePath(k, rec, path)) {
    // The leaf may have been packed (or read again) since: its index is found anew.
    Node& ln = file_.peek(path.back().node, kl, fill_);
    if (ln.keyLength != kl || !ln.leaf) corrupt("index page changed under a kept path", path.back().node);
    packed = ln.packed;
    if (!packed) path.back().index = leafIndex(ln, k, rec, true, false);
  } else {
    descend(k, rec, true, false, path, &packed);
  }
  ++changes_;
  if (packed) {
    int r = insertPacked(*file_.cached(path.back().node), k, rec);
    if (r >= 0) return r == 1;
    descend(k, rec, true, false, path);  // unpacks the leaf
  }
  return insertInLeaf(path, k, rec) != 0;
}

int Tree::insertInLeaf(std::vector<Step>& path, std::string_view k, uint32_t rec) {
  const int kl = keyLength();
  Node& lf = node(path.back().node);
  int i = path.back().index;
  if (i < lf.count() && compareEntry(lf, i, k, rec, true) == 0) return 0;
  if (lf.stored >= 0) {
    const char* prev = i > 0 ? lf.key(i - 1) : nullptr;
    const char* nxt = i < lf.count() ? lf.key(i) : nullptr;
    const char f = char(fill_);
    int d = storedBytes(prev, k.data(), kl, f);
    if (nxt) d += storedBytes(k.data(), nxt, kl, f) - storedBytes(prev, nxt, kl, f);
    lf.stored += d;
    lf.maxRec = std::max(lf.maxRec, rec);
  }
  if (!lf.image && file_.keepImages()) leaf::startImage(lf);
  if (lf.image && !leaf::imageInsert(lf, i, k.data(), rec)) lf.dropImage();
  lf.insert(i, k.data(), rec);
  file_.touch(lf);
  if (i == lf.count() - 1) fixUp(path, path.size() - 1);
  if (fits(lf)) return 1;
  splitUp(path, path.size() - 1);
  return 2;
}

size_t Tree::insertSorted(const char* const* blocks, int blockShift, size_t count) {
  if (count == 0) return 0;
  const int kl = keyLength();
  const size_t stride = size_t(kl) + 4, mask = (size_t(1) << blockShift) - 1;
  auto entry = [&](size_t e) { return blocks[e >> blockShift] + (e & mask) * stride; };
  auto keyOf = [&](size_t e) { return std::string_view(entry(e), size_t(kl)); };
  auto recOf = [&](size_t e) {
    uint32_t r;
    std::memcpy(&r, entry(e) + kl, 4);
    return r;
  };
  auto cmpTo = [&](size_t e, const Node& n, int j) { return -compareEntry(n, j, keyOf(e), recOf(e), true); };
  std::vector<Step> path;
  // Every leaf first. A later entry takes the same path while it is not past
  // the entry chosen at any level that has more after it (the descent's own
  // rule: a level on its last entry takes everything that follows).
  std::vector<std::pair<const Node*, int>> bounds;
  for (size_t e = 0; e < count;) {
    file_.trim();
    bool packed = false;
    descend(keyOf(e), recOf(e), true, false, path, &packed);
    checkLeafLinks(*file_.cached(path.back().node));
    bounds.clear();
    for (size_t l = 0; l + 1 < path.size(); ++l) {
      const Node& b = node(path[l].node);
      if (path[l].index < b.count() - 1) bounds.emplace_back(&b, path[l].index);
    }
    if (bounds.empty()) break;
    auto inside = [&](size_t x) {
      for (auto& [b, j] : bounds)
        if (cmpTo(x, *b, j) > 0) return false;
      return true;
    };
    for (++e; e < count && inside(e);) ++e;
  }
  // Then the inserts, each in the leaf of the one before while it falls there.
  size_t done = 0;
  bool finger = false, edge = false;
  uint64_t fingerChanges = 0, fingerGen = 0;
  for (size_t e = 0; e < count; ++e) {
    file_.settle();  // between entries every tree is whole
    const std::string_view k = keyOf(e);
    const uint32_t rec = recOf(e);
    bool reuse = false;
    if (finger && fingerChanges == changes_ && fingerGen == file_.generation()) {
      Node* lf = file_.cached(path.back().node);
      if (lf && lf->leaf && !lf->packed && lf->count() > 0 && lf->keyLength == kl &&
          (edge || compareEntry(*lf, lf->count() - 1, k, rec, true) >= 0)) {
        lf->used = 1;
        path.back().index = leafIndex(*lf, k, rec, true, false);
        reuse = true;
      }
    }
    if (!reuse) {
      descend(k, rec, true, false, path);
      edge = true;
      for (size_t l = 0; l + 1 < path.size() && edge; ++l) edge = path[l].index == node(path[l].node).count() - 1;
    }
    ++changes_;
    const int r = insertInLeaf(path, k, rec);
    done += r != 0;
    finger = r != 2;
    fingerChanges = changes_;
    fingerGen = file_.generation();
  }
  lastPath_.valid = false;
  return done;
}

void Tree::removeUp(std::vector<Step>& path, size_t level) {
  for (;;) {
    Node& n = node(path[level].node);
    if (n.count() > 0 || level == 0) break;
    // Unlink and free the empty node, then drop its entry from the parent.
    if (n.left != kNone) {
      Node& l = node(n.left);
      l.right = n.right;
      file_.touch(l);
    }
    if (n.right != kNone) {
      Node& r = node(n.right);
      r.left = n.left;
      file_.touch(r);
    }
    file_.freeNode(n.offset);
    Node& p = node(path[level - 1].node);
    int j = path[level - 1].index;
    p.erase(j);
    file_.touch(p);
    if (p.count() > 0 && j == p.count()) fixUp(path, level - 1);
    --level;
  }
  // A branch root with one child gives way to that child.
  for (int guard = 0; guard < 64; ++guard) {
    Node& root = node(header().root);
    if (root.leaf) break;
    if (root.count() == 0) {  // everything went: an empty leaf root
      file_.freeNode(root.offset);
      newRoot(true);
      break;
    }
    if (root.count() != 1) break;
    uint32_t child = root.kid(0);
    file_.freeNode(root.offset);
    Node& c = node(child);
    c.root = true;
    file_.touch(c);
    header().root = child;
    file_.markHeader(hdrOff_);
  }
}

bool Tree::remove(std::string_view key, uint32_t rec) {
  ++changes_;
  file_.trim();
  const int kl = keyLength();
  std::string k(key.substr(0, kl));
  k.resize(kl, char(fill_));
  std::vector<Step> path;
  descend(k, rec, true, false, path);
  Node& lf = node(path.back().node);
  int i = path.back().index;
  if (i >= lf.count() || compareEntry(lf, i, k, rec, true) != 0) return false;
  if (lf.stored >= 0) {
    const char* prev = i > 0 ? lf.key(i - 1) : nullptr;
    const char* cur = lf.key(i);
    const char* nxt = i + 1 < lf.count() ? lf.key(i + 1) : nullptr;
    const char f = char(fill_);
    int d = -storedBytes(prev, cur, kl, f);
    if (nxt) d += storedBytes(prev, nxt, kl, f) - storedBytes(cur, nxt, kl, f);
    lf.stored += d;  // maxRec stays an upper bound
  }
  if (!lf.image && file_.keepImages()) leaf::startImage(lf);
  if (lf.image && !leaf::imageRemove(lf, i)) lf.dropImage();
  lf.erase(i);
  file_.touch(lf);
  size_t lv = path.size() - 1;
  if (lf.count() == 0) {
    removeUp(path, lv);
    return true;
  }
  if (i == lf.count()) fixUp(path, lv);
  // Merge a thin leaf with its right neighbour under the same parent.
  if (lv > 0 && leaf::bytesNeeded(lf, kl, fill_) < size_t(leaf::kSpace / 4)) {
    Node& p = node(path[lv - 1].node);
    int j = path[lv - 1].index;
    if (j + 1 < p.count()) {
      Node& r = node(p.kid(j + 1));
      Node merged;
      merged.leaf = true;
      merged.keyLength = uint16_t(kl);
      merged.appendAll(lf);
      merged.appendAll(r);
      if (fits(merged)) {
        lf.swapEntries(merged);
        lf.dropImage();
        lf.stored = -1;
        r.clearEntries();
        r.stored = -1;
        // The left leaf now ends with the right one's last key; then the
        // emptied right leaf goes (which may collapse the root).
        fixUp(path, lv);
        path[lv - 1].index = j + 1;
        path[lv].node = r.offset;
        removeUp(path, lv);
      }
    }
  }
  removeUp(path, 0);  // root collapse only
  return true;
}

void Tree::freePages() {
  ++changes_;
  // Branch pages are read for their children; leaves are known from their parents.
  std::vector<uint32_t> pages;
  collectPages(pages);
  std::sort(pages.begin(), pages.end());
  if (std::adjacent_find(pages.begin(), pages.end()) != pages.end()) corrupt("index tree with a page reached twice", header().root);
  for (uint32_t off : pages) file_.freeNode(off);
}

void Tree::verifyLinksAt(std::string_view key, uint32_t rec) const {
  file_.trim();
  const int kl = keyLength();
  std::string k(key.substr(0, kl));
  k.resize(kl, char(fill_));
  std::vector<Step> path;
  bool packed = false;
  descend(k, rec, true, false, path, &packed);  // only the leaf's links are needed
  lastPath_.valid = true;
  lastPath_.changes = changes_;
  lastPath_.generation = file_.generation();
  lastPath_.rec = rec;
  lastPath_.key = k;
  lastPath_.path = path;
  checkLeafLinks(*file_.cached(path.back().node));
}

void Tree::verifyLeafChain() const {
  file_.trim();
  std::vector<uint32_t> leaves;
  struct Branch {
    uint32_t off, left, right;
  };
  std::vector<std::vector<Branch>> levels;  // branch pages of each depth, in tree order
  // Descent in tree order; branch pages only (a leaf root is read to know it is one).
  std::vector<std::pair<uint32_t, int>> stack{{header().root, 0}};
  size_t guard = 0;
  while (!stack.empty()) {
    if (++guard > size_t(file_.pageCount()) + 1) corrupt("index tree with a cycle", header().root);
    auto [off, depth] = stack.back();
    stack.pop_back();
    if (depth > 64) corrupt("index tree too deep", off);
    const Node& n = node(off);
    if (n.leaf) {
      leaves.push_back(off);
      continue;
    }
    if (levels.size() <= size_t(depth)) levels.resize(size_t(depth) + 1);
    levels[size_t(depth)].push_back({off, n.left, n.right});
    bool kidsAreLeaves = false;
    if (n.count() > 0) {
      PageFile::Links l;
      file_.linksOf(n.kid(0), l);
      kidsAreLeaves = l.leaf;
    }
    // Branches are visited in tree order, so their leaves join the list in order.
    if (kidsAreLeaves)
      for (int ki = 0; ki < n.count(); ++ki) leaves.push_back(n.kid(ki));
    else
      for (int ki = n.count() - 1; ki >= 0; --ki) stack.emplace_back(n.kid(ki), depth + 1);
  }
  // Branch pages of one level link left to right in tree order; the root has no neighbours.
  for (const auto& level : levels)
    for (size_t i = 0; i < level.size(); ++i) {
      const uint32_t wantLeft = i ? level[i - 1].off : kNone;
      const uint32_t wantRight = i + 1 < level.size() ? level[i + 1].off : kNone;
      if (level[i].left != wantLeft || level[i].right != wantRight)
        corrupt("branch page whose sibling links disagree with the tree", level[i].off);
    }
  for (size_t i = 0; i < leaves.size(); ++i) {
    const uint32_t off = leaves[i];
    const uint32_t wantLeft = i ? leaves[i - 1] : kNone, wantRight = i + 1 < leaves.size() ? leaves[i + 1] : kNone;
    uint32_t left, right;
    int count, freeWord;
    if (const Node* c = file_.cached(off); c && c->leaf && c->dirty) {
      left = c->left, right = c->right, count = c->count(), freeWord = count ? -1 : leaf::kSpace;
    } else {
      if (off % kPageSize != 0 || off < kPageSize || uint64_t(off) + kPageSize > file_.fileSize())
        corrupt("page pointer outside the file (" + std::to_string(file_.fileSize()) + " bytes)", off);
      if (file_.isHeaderPage(off)) corrupt("page pointer into a tag header", off);
      uint8_t b[14];
      file_.readRaw(off, b, sizeof b);
      if (!(le16(b) & 2)) corrupt("a branch page where a leaf belongs", off);
      left = le32(b + 4), right = le32(b + 8), count = le16(b + 2), freeWord = le16(b + 12);
    }
    if (left != wantLeft || right != wantRight) corrupt("leaf links disagree with the tree (a loop or a lost page)", off);
    if (count == 0 && freeWord != leaf::kSpace) corrupt("leaf page whose free-space word disagrees with its key count", off);
  }
}

void Tree::checkLeafLinks(const Node& lf) const {
  const uint32_t self = lf.offset, left = lf.left, right = lf.right;
  // The neighbours' links only: an uncached neighbour is not decoded.
  PageFile::Links nb;
  if (right != kNone) {
    file_.linksOf(right, nb);
    if (!nb.leaf || nb.left != self) corrupt("leaf links disagree (a loop or a lost page)", self);
  }
  if (left != kNone) {
    file_.linksOf(left, nb);
    if (!nb.leaf || nb.right != self) corrupt("leaf links disagree (a loop or a lost page)", self);
  }
}

void Tree::collectPages(std::vector<uint32_t>& out) const {
  std::vector<uint32_t> stack{header().root};
  size_t guard = 0;
  const size_t start = out.size();
  while (!stack.empty()) {
    if (++guard > size_t(file_.pageCount()) + 1) corrupt("index tree with a cycle", header().root);
    uint32_t off = stack.back();
    stack.pop_back();
    out.push_back(off);
    // A leaf root is read to know it is one; other leaves are known from their parents.
    const Node& n = node(off);
    if (n.leaf) continue;
    // The children of one branch are all leaves or all branches: the first
    // one tells, so leaves are never read here.
    bool kidsAreLeaves = false;
    if (n.count() > 0) {
      uint32_t k0 = n.kid(0);
      if (k0 % kPageSize != 0 || k0 < 1024 || uint64_t(k0) + kPageSize > file_.fileSize() || file_.isHeaderPage(k0))
        corrupt("branch page points outside the index's pages", off);
      if (const Node* c = file_.cached(k0)) {
        kidsAreLeaves = c->leaf;
      } else {
        uint8_t attr[2];
        file_.readRaw(k0, attr, 2);
        kidsAreLeaves = attr[0] & 2;
      }
    }
    for (int ki = 0; ki < n.count(); ++ki) {
      uint32_t k = n.kid(ki);
      if (k % kPageSize != 0 || k < 1024 || uint64_t(k) + kPageSize > file_.fileSize() || file_.isHeaderPage(k))
        corrupt("branch page points outside the index's pages", off);
      if (kidsAreLeaves) {
        out.push_back(k);
        if (out.size() - start > size_t(file_.pageCount()) + 1) corrupt("index tree with a cycle", off);
      } else {
        stack.push_back(k);
      }
    }
  }
}

// ---------------------------------------------------------------- bulk build

namespace {
uint64_t bigEndianPrefix(const char* k, int n, int width) {
  uint64_t h = 0;
  for (int b = 0; b < width; ++b) h = (h << 8) | (b < n ? uint8_t(k[b]) : 0);
  return h;
}
}  // namespace

KeySorter::KeySorter(int keyLength, Fill fill) : kl_(keyLength), fill_(char(fill)) {}

void KeySorter::reserve(size_t n) {
  es_.reserve(n);
  recs_.reserve(n);
  if (kl_ > kPrefix) bytes_.reserve(n * size_t(kl_));
}

void KeySorter::put(size_t slot, std::string_view key, uint32_t rec) {
  char b[kPrefix];
  const char* k = key.data();
  const int hl = std::min(kl_, kPrefix);
  if (key.size() < size_t(hl)) {
    std::memset(b, fill_, sizeof b);
    std::memcpy(b, key.data(), key.size());
    k = b;
  }
  es_[slot] = {bigEndianPrefix(k, hl, 8), uint32_t(hl > 8 ? bigEndianPrefix(k + 8, hl - 8, 4) : 0), uint32_t(slot)};
  recs_[slot] = rec;
  if (kl_ > kPrefix) {
    char* at = bytes_.data() + slot * size_t(kl_);
    size_t n = std::min(key.size(), size_t(kl_));
    std::memcpy(at, key.data(), n);
    std::memset(at + n, fill_, size_t(kl_) - n);
  }
}

void KeySorter::add(std::string_view key, uint32_t rec) {
  size_t slot = es_.size();
  if (!recs_.empty() && rec <= recs_.back()) inOrder_ = false;
  es_.resize(slot + 1);
  recs_.resize(slot + 1);
  if (kl_ > kPrefix) bytes_.resize((slot + 1) * size_t(kl_));
  put(slot, key, rec);
}

void KeySorter::openSlots(size_t n) {
  es_.resize(n);
  recs_.resize(n);
  if (kl_ > kPrefix) bytes_.resize(n * size_t(kl_));
}

void KeySorter::closeSlots(const std::vector<std::pair<size_t, size_t>>& used) {
  size_t to = 0;
  for (auto [from, n] : used) {
    if (from != to) {
      std::memmove(static_cast<void*>(es_.data() + to), es_.data() + from, n * sizeof(Entry));
      std::memmove(recs_.data() + to, recs_.data() + from, n * sizeof(uint32_t));
      if (kl_ > kPrefix) std::memmove(bytes_.data() + to * size_t(kl_), bytes_.data() + from * size_t(kl_), n * size_t(kl_));
      for (size_t i = to; i < to + n; ++i) es_[i].idx = uint32_t(i);
    }
    to += n;
  }
  es_.resize(to);
  recs_.resize(to);
  if (kl_ > kPrefix) bytes_.resize(to * size_t(kl_));
  inOrder_ = true;
  for (size_t i = 1; i < to && inOrder_; ++i) inOrder_ = recs_[i - 1] < recs_[i];
}

const char* KeySorter::key(size_t i, char* scratch) const {
  const Entry& e = es_[i];
  if (kl_ > kPrefix) return bytes_.data() + size_t(e.idx) * size_t(kl_);
  // One 16-byte store, so that the word reads of the key that follow are
  // served from it rather than waiting for the bytes to reach the cache.
  typedef uint64_t Pair __attribute__((vector_size(16)));
  Pair v = {__builtin_bswap64(e.h1), __builtin_bswap64(uint64_t(e.h2) << 32)};
  std::memcpy(scratch, &v, sizeof v);
  return scratch;
}

void KeySorter::prefetch(size_t i) const {
  if (i >= es_.size()) return;
  __builtin_prefetch(recs_.data() + es_[i].idx);
  if (kl_ <= kPrefix) return;
  const char* k = bytes_.data() + size_t(es_[i].idx) * size_t(kl_);
  __builtin_prefetch(k);
  __builtin_prefetch(k + kl_ - 1);
}

int KeySorter::keyCmp(const Entry& a, const Entry& b) const {
  if (a.h1 != b.h1) return a.h1 < b.h1 ? -1 : 1;
  if (a.h2 != b.h2) return a.h2 < b.h2 ? -1 : 1;
  if (kl_ <= kPrefix) return 0;
  return std::memcmp(bytes_.data() + size_t(a.idx) * size_t(kl_) + kPrefix,
                     bytes_.data() + size_t(b.idx) * size_t(kl_) + kPrefix, size_t(kl_ - kPrefix));
}

// Least-significant-digit radix sort on the twelve key bytes held in the
// entries: one pass counts every byte position, then one stable scatter per
// position whose byte is not the same in every entry. Equal prefixes keep the
// order of adding (record order when records came in rising order); runs of
// equal prefixes are then put in order by the rest of the key and the record.
void KeySorter::radix() {
  const size_t n = es_.size();
  if (n < 2) return;
  const int hl = std::min(kl_, kPrefix);
  auto digit = [](const Entry& e, int b) -> unsigned {
    return b < 8 ? unsigned(e.h1 >> (56 - 8 * b)) & 0xFF : unsigned(e.h2 >> (24 - 8 * (b - 8))) & 0xFF;
  };
  std::vector<std::array<uint32_t, 256>> count(static_cast<size_t>(hl));
  for (auto& c : count) c.fill(0);
  for (const Entry& e : es_) {
    for (int b = 0; b < 8 && b < hl; ++b) ++count[size_t(b)][(e.h1 >> (56 - 8 * b)) & 0xFF];
    for (int b = 8; b < hl; ++b) ++count[size_t(b)][(e.h2 >> (24 - 8 * (b - 8))) & 0xFF];
  }
  std::vector<Entry, Raw<Entry>> tmp;
  Entry* from = es_.data();
  Entry* to = nullptr;
  for (int b = hl - 1; b >= 0; --b) {
    auto& c = count[size_t(b)];
    if (c[digit(from[0], b)] == n) continue;  // the same byte everywhere: nothing moves
    if (!to) {
      tmp.resize(n);
      to = tmp.data();
    }
    uint32_t at[256], sum = 0;
    for (int d = 0; d < 256; ++d) {
      at[d] = sum;
      sum += c[size_t(d)];
    }
    for (size_t i = 0; i < n; ++i) to[at[digit(from[i], b)]++] = from[i];
    std::swap(from, to);
  }
  if (from != es_.data()) std::memcpy(static_cast<void*>(es_.data()), from, n * sizeof(Entry));
  if (kl_ <= kPrefix && inOrder_) return;
  // Runs equal over the prefix: the rest of the key, then the record.
  auto tie = [this](const Entry& e) { return inOrder_ ? e.idx : recs_[e.idx]; };
  auto less = [&](const Entry& x, const Entry& y) {
    int c = keyCmp(x, y);
    return c != 0 ? c < 0 : tie(x) < tie(y);
  };
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && es_[j].h1 == es_[i].h1 && es_[j].h2 == es_[i].h2) ++j;
    if (j - i > 1) std::sort(es_.begin() + ptrdiff_t(i), es_.begin() + ptrdiff_t(j), less);
    i = j;
  }
}

void KeySorter::sort(bool firstOfKey, bool* duplicate) {
  radix();
  if (duplicate) *duplicate = false;
  size_t kept = 0;
  for (size_t i = 0; i < es_.size(); ++i) {
    if (i > 0 && keyCmp(es_[i - 1], es_[i]) == 0) {
      if (duplicate) *duplicate = true;
      if (firstOfKey) continue;
    }
    es_[kept++] = es_[i];
  }
  es_.resize(kept);
}

std::vector<std::pair<const char*, uint32_t>> KeySorter::sorted(bool firstOfKey, bool* duplicate) {
  sort(firstOfKey, duplicate);
  ordered_.resize(es_.size() * size_t(kl_));
  std::vector<std::pair<const char*, uint32_t>> out(es_.size());
  alignas(16) char scratch[kScratch];
  for (size_t i = 0; i < es_.size(); ++i) {
    char* at = ordered_.data() + i * size_t(kl_);
    std::memcpy(at, key(i, scratch), size_t(kl_));
    out[i] = {at, rec(i)};
  }
  return out;
}

namespace {
// Leaves from entries sorted by (key, rec), each filled as far as a page
// holds and encoded as it fills: key bytes go down from the page's end as
// they come, the entry fields are written when the leaf closes (their width
// follows the leaf's largest record number). Gives the bytes encodeEntries
// gives for the same run of entries.
class LeafWriter {
 public:
  LeafWriter(int kl, Fill fill) : kl_(kl), fill_(char(fill)), bits_(leaf::countBits(kl)) {}

  // Whether the entry goes into the open leaf (false: close it first).
  bool fits(const char* k, uint32_t rec, const char* prev) {
    trail_ = trailOf(k, kl_, fill_);
    dup_ = prev && n_ > 0 ? std::min(dupOf(prev, k, kl_), kl_ - trail_) : 0;
    if (n_ == 0) return true;
    // The entry width only changes with a new largest record number.
    int b = rec > maxRec_ ? leaf::entryBytes(kl_, rec) : bpe_;
    size_t need = size_t(n_ + 1) * size_t(b) + size_t(kPageSize - ptr_) + size_t(kl_ - dup_ - trail_);
    return need <= size_t(leaf::kSpace);
  }
  // Adds the entry fits() just measured.
  void add(const char* k, uint32_t rec) {
    if (n_ == 0) {
      page_.reset(new uint8_t[kPageSize]);
      std::memset(page_.get(), 0, kPageSize);
      ptr_ = kPageSize;
      maxRec_ = 0;
      dup_ = 0;
    }
    int stored = kl_ - dup_ - trail_;
    ptr_ -= stored;
    std::memcpy(page_.get() + ptr_, k + dup_, size_t(stored));
    rec_[n_] = rec;
    meta_[n_] = uint16_t(dup_ | (trail_ << 8));
    if (n_ == 0 || rec > maxRec_) {
      maxRec_ = std::max(maxRec_, rec);
      bpe_ = leaf::entryBytes(kl_, maxRec_);
    }
    ++n_;
  }
  int count() const { return n_; }
  size_t storedBytes() const { return size_t(kPageSize - ptr_); }
  uint32_t maxRec() const { return maxRec_; }
  // The finished page (left link as given, no right link, not root).
  std::unique_ptr<uint8_t[]> close(uint32_t left) {
    if (n_ == 0) {
      page_.reset(new uint8_t[kPageSize]);
      std::memset(page_.get(), 0, kPageSize);
      ptr_ = kPageSize;
      maxRec_ = 0;
    }
    uint8_t* p = page_.get();
    int bpe = leaf::entryBytes(kl_, maxRec_), recBits = 8 * bpe - 2 * bits_;
    if (ptr_ < leaf::kHeader + n_ * bpe) throw std::logic_error("index leaf overflows its page");
    putLeafHeader(p, false, n_, left, kNone, bits_, bpe);
    for (int i = 0; i < n_; ++i) {
      uint64_t v = uint64_t(rec_[i]) | (uint64_t(meta_[i] & 0xFF) << recBits) | (uint64_t(meta_[i] >> 8) << (recBits + bits_));
      uint8_t* e = p + leaf::kHeader + i * bpe;
      for (int b = 0; b < bpe; ++b) e[b] = uint8_t(v >> (8 * b));
    }
    put16(p + 12, uint16_t(ptr_ - leaf::kHeader - n_ * bpe));
    n_ = 0;
    return std::move(page_);
  }

 private:
  int kl_;
  char fill_;
  int bits_;
  int n_ = 0;
  int ptr_ = kPageSize;
  int dup_ = 0, trail_ = 0;
  uint32_t maxRec_ = 0;
  int bpe_ = 3;  // entry width for maxRec_
  std::unique_ptr<uint8_t[]> page_;
  uint32_t rec_[leaf::kSpace / 3 + 1];
  uint16_t meta_[leaf::kSpace / 3 + 1];
};
}  // namespace

template <class KeyAt, class RecAt>
void Tree::buildFrom(size_t n, KeyAt keyAt, RecAt recAt) {
  ++changes_;
  const int kl = keyLength();
  freePages();
  // Leaves first, into packed page images; their last keys bound them above.
  struct Built {
    uint32_t off;
    size_t last;  // offset of the last key in `lasts`
    uint32_t lastRec;
  };
  std::vector<Built> level;
  std::string lasts;
  LeafWriter w(kl, fill_);
  Node* cur = &file_.allocNode(true, kl, fill_);
  const char* prev = nullptr;
  uint32_t prevRec = 0;
  auto close = [&]() {
    int32_t stored = int32_t(w.storedBytes());
    uint32_t maxRec = w.maxRec();
    bool any = w.count() > 0;
    cur->setImage(w.close(cur->left));
    cur->packed = true;
    cur->stored = stored;
    cur->maxRec = maxRec;
    level.push_back({cur->offset, lasts.size(), any ? prevRec : 0});
    if (any)
      lasts.append(prev, size_t(kl));
    else
      lasts.append(size_t(kl), '\0');
  };
  for (size_t i = 0; i < n; ++i) {
    const char* k = keyAt(i);
    const uint32_t rec = recAt(i);
    if (!w.fits(k, rec, prev)) {
      Node& nx = file_.allocNode(true, kl, fill_);
      nx.left = cur->offset;
      cur->right = nx.offset;
      close();
      cur = &nx;
      w.fits(k, rec, nullptr);
    }
    w.add(k, rec);
    prev = k;
    prevRec = rec;
  }
  close();
  // Branch levels above.
  const int cap = interior::capacity(kl);
  std::vector<std::pair<uint32_t, std::pair<const char*, uint32_t>>> up;
  for (const Built& c : level) up.push_back({c.off, {lasts.data() + c.last, c.lastRec}});
  while (up.size() > 1) {
    std::vector<uint32_t> made;
    Node* b = nullptr;
    for (const auto& c : up) {
      if (!b || b->count() >= cap) {
        Node& nb = file_.allocNode(false, kl, fill_);
        if (b) {
          nb.left = b->offset;
          b->right = nb.offset;
        }
        b = &nb;
        made.push_back(nb.offset);
      }
      b->push(c.second.first, c.second.second, c.first);
    }
    // The branches are whole now: their last entries bound them in the level above.
    up.clear();
    for (uint32_t off : made) {
      Node& nd = node(off);
      up.push_back({off, {nd.key(nd.count() - 1), nd.lastRec()}});
    }
  }
  Node& root = *file_.cached(up[0].first);
  root.root = true;
  header().root = root.offset;
  file_.markHeader(hdrOff_);
}

void Tree::build(const std::vector<std::pair<std::string, uint32_t>>& sorted) {
  const int kl = keyLength();
  std::vector<std::string> padded;
  padded.reserve(sorted.size());
  std::vector<std::pair<const char*, uint32_t>> ptrs;
  ptrs.reserve(sorted.size());
  for (auto& [k, r] : sorted) {
    padded.push_back(k.substr(0, kl));
    padded.back().resize(kl, char(fill_));
  }
  for (size_t i = 0; i < sorted.size(); ++i) ptrs.emplace_back(padded[i].data(), sorted[i].second);
  build(ptrs);
}

void Tree::build(const std::vector<std::pair<const char*, uint32_t>>& sorted) {
  buildFrom(
      sorted.size(), [&](size_t i) { return sorted[i].first; }, [&](size_t i) { return sorted[i].second; });
}

void Tree::build(const KeySorter& sorted) {
  if (sorted.keyLength() != keyLength()) throw std::logic_error("sorted keys of another length");
  // Keys rebuilt from the sort entries need two buffers: the previous key stays readable.
  alignas(16) char scratch[2][KeySorter::kScratch];
  buildFrom(
      sorted.size(),
      [&](size_t i) {
        sorted.prefetch(i + 24);
        return sorted.key(i, scratch[i & 1]);
      },
      [&](size_t i) { return sorted.rec(i); });
}

Pos Tree::lowerBound(std::string_view prefix) const {
  file_.trim();
  std::vector<Step> path;
  descend(prefix, 0, false, false, path);
  Pos p{path.back().node, path.back().index};
  const Node& n = node(p.leaf);
  if (p.index >= n.count()) return next(Pos{p.leaf, n.count() - 1});
  return p;
}

Pos Tree::upperBound(std::string_view prefix) const {
  file_.trim();
  std::vector<Step> path;
  descend(prefix, 0, false, true, path);
  Pos p{path.back().node, path.back().index};
  const Node& n = node(p.leaf);
  if (p.index >= n.count()) return next(Pos{p.leaf, n.count() - 1});
  return p;
}

Pos Tree::find(std::string_view key, uint32_t rec) const {
  file_.trim();
  const int kl = keyLength();
  std::string k(key.substr(0, kl));
  k.resize(kl, char(fill_));
  std::vector<Step> path;
  descend(k, rec, true, false, path);
  const Node& n = node(path.back().node);
  int i = path.back().index;
  if (i < n.count() && compareEntry(n, i, k, rec, true) == 0) return {path.back().node, i};
  return {};
}

Pos Tree::first() const {
  file_.trim();
  uint32_t off = header().root;
  for (size_t d = 0;; ++d) {
    if (d > 64) corrupt("index tree too deep", off);
    const Node& n = node(off);
    if (n.leaf) return n.count() ? Pos{off, 0} : next(Pos{off, -1});
    off = n.kid(0);
  }
}

Pos Tree::last() const {
  file_.trim();
  uint32_t off = header().root;
  for (size_t d = 0;; ++d) {
    if (d > 64) corrupt("index tree too deep", off);
    const Node& n = node(off);
    if (n.leaf) return n.count() ? Pos{off, n.count() - 1} : prev(Pos{off, 0});
    off = n.lastKid();
  }
}

Pos Tree::next(Pos p) const {
  if (p.leaf == kNone) return {};
  file_.trim();
  const Node* n = &node(p.leaf);
  if (p.index + 1 < n->count()) return {p.leaf, p.index + 1};
  // Empty leaves (possible in files of other writers) are stepped over, bounded.
  uint32_t from = p.leaf;
  for (size_t guard = 0; guard <= file_.pageCount(); ++guard) {
    if (n->right == kNone) return {};
    uint32_t off = n->right;
    n = &node(off);
    if (!n->leaf) corrupt("leaf chain leads to a branch page", off);
    // Both links of a neighbour agree in a sound chain; a loop breaks that.
    if (n->left != from) corrupt("leaf links disagree (a loop or a lost page)", off);
    from = off;
    if (n->count() > 0) return {off, 0};
  }
  corrupt("leaf chain with a cycle", p.leaf);
}

Pos Tree::prev(Pos p) const {
  if (p.leaf == kNone) return {};
  file_.trim();
  if (p.index > 0) return {p.leaf, p.index - 1};
  const Node* n = &node(p.leaf);
  uint32_t from = p.leaf;
  for (size_t guard = 0; guard <= file_.pageCount(); ++guard) {
    if (n->left == kNone) return {};
    uint32_t off = n->left;
    n = &node(off);
    if (!n->leaf) corrupt("leaf chain leads to a branch page", off);
    if (n->right != from) corrupt("leaf links disagree (a loop or a lost page)", off);
    from = off;
    if (n->count() > 0) return {off, n->count() - 1};
  }
  corrupt("leaf chain with a cycle", p.leaf);
}

std::string_view Tree::keyAt(Pos p) const {
  const Node& n = node(p.leaf);
  return n.keyView(p.index);
}

uint32_t Tree::recAt(Pos p) const { return node(p.leaf).rec(p.index); }

bool Tree::containsKey(std::string_view key) const {
  Pos p = lowerBound(key);
  return p.valid() && keyAt(p) == key;
}

std::vector<uint32_t> Tree::recordsWithKey(std::string_view key) const {
  std::vector<uint32_t> out;
  for (Pos p = lowerBound(key); p.valid() && keyAt(p) == key; p = next(p)) out.push_back(recAt(p));
  return out;
}

std::vector<std::pair<std::string, uint32_t>> Tree::entries() const {
  std::vector<std::pair<std::string, uint32_t>> out;
  for (Pos p = first(); p.valid(); p = next(p)) {
    out.emplace_back(std::string(keyAt(p)), recAt(p));
    if (out.size() > size_t(file_.pageCount()) * 256) corrupt("index walk longer than the file", p.leaf);
  }
  return out;
}

size_t Tree::count() const {
  size_t c = 0;
  uint32_t off = first().leaf;
  for (size_t guard = 0; off != kNone; ++guard) {
    if (guard > file_.pageCount()) corrupt("leaf chain with a cycle", off);
    file_.trim();
    const Node& n = node(off);
    c += n.count();
    off = n.right;
  }
  return c;
}

// ---------------------------------------------------------------- CDX / IDX

std::unique_ptr<CdxFile> CdxFile::open(const std::string& path, bool readOnly) {
  std::unique_ptr<CdxFile> f(new CdxFile());
  f->file_ = PageFile::open(path, readOnly);
  f->dir_ = std::make_unique<Tree>(*f->file_, 0);
  f->loadTags();
  // The head of the free list is checked at once (cheap); the whole list
  // before the first page is taken from it.
  uint32_t head = f->file_->header(0).freeList;
  if (head != 0 && head != kNone) {
    if (head % kPageSize != 0 || head < 1024 || uint64_t(head) + kPageSize > f->file_->fileSize())
      corrupt("free list head outside the file or off a page boundary", head);
    if (f->file_->isHeaderPage(head)) corrupt("free list head on a tag header", head);
    if (head == f->file_->header(0).root) corrupt("free list head on the tag directory", head);
    for (auto& [n, t] : f->tags_)
      if (head == t->header().root) corrupt("free list head on the root of tag " + n, head);
  }
  CdxFile* self = f.get();
  f->file_->setLivePages([self] { return self->livePages(); });
  return f;
}

std::vector<uint32_t> CdxFile::livePages() const {
  std::vector<uint32_t> out;
  dir_->collectPages(out);
  for (auto& [n, t] : tags_) t->collectPages(out);
  return out;
}

void CdxFile::setHeaderPages() {
  std::vector<uint32_t> offs;
  for (auto& [n, t] : tags_) offs.push_back(t->headerOffset());
  file_->setHeaderPages(std::move(offs));
}

std::unique_ptr<CdxFile> CdxFile::create(const std::string& path, bool structural) {
  std::unique_ptr<CdxFile> f(new CdxFile());
  uint8_t o = opt::Compact | opt::Compound | (structural ? opt::Structural : 0);
  f->file_ = PageFile::create(path, o, 10);
  f->dir_ = std::make_unique<Tree>(*f->file_, 0);
  f->setHeaderPages();
  CdxFile* self = f.get();
  f->file_->setLivePages([self] { return self->livePages(); });
  return f;
}

void CdxFile::loadTags() {
  tags_.clear();
  file_->setHeaderPages({});
  auto es = dir_->entries();
  std::sort(es.begin(), es.end(), [](auto& a, auto& b) { return a.second < b.second; });
  for (size_t i = 0; i < es.size(); ++i) {
    auto& [key, off] = es[i];
    std::string name = tagName(std::string_view(key).substr(0, key.find_first_of(std::string_view(" \0", 2))));
    if (i > 0 && off < es[i - 1].second + 1024) corrupt("tag headers of the directory overlap", off);
    file_->header(off);  // validates the header now
    auto t = std::make_unique<Tree>(*file_, off);
    tags_.emplace_back(name, std::move(t));
  }
  setHeaderPages();
}

bool CdxFile::refreshIfChanged(bool force) {
  if (!file_->refreshIfChanged(force)) return false;
  // Trees keep only their header offset; a fill chosen by the caller must survive.
  std::unordered_map<std::string, Fill> fills;
  for (auto& [n, t] : tags_) fills[n] = t->fill();
  loadTags();
  for (auto& [n, t] : tags_)
    if (auto it = fills.find(n); it != fills.end()) t->setFill(it->second);
  return true;
}

std::vector<std::string> CdxFile::tagNames() const {
  std::vector<std::string> v;
  for (auto& t : tags_) v.push_back(t.first);
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<std::string> CdxFile::tagsInOrder() const {
  std::vector<std::string> v;
  for (auto& t : tags_) v.push_back(t.first);
  return v;
}

Tree* CdxFile::tag(std::string_view name) {
  std::string n = tagName(name);
  for (auto& t : tags_)
    if (t.first == n) return t.second.get();
  return nullptr;
}

static std::string dirKey(const std::string& name) {
  std::string k = name;
  k.resize(10, ' ');
  return k;
}

Tree& CdxFile::addTag(const TagDef& def) {
  std::string name = tagName(def.name);
  if (name.empty()) throw std::invalid_argument("a tag needs a name");
  deleteTag(name);
  uint32_t off = file_->allocHeader();
  TagHeader& h = file_->header(off);
  h.keyLength = def.keyLength;
  h.options = opt::Compact | opt::Compound | (def.unique ? opt::Unique : 0) |
              (def.candidate ? (opt::Candidate | opt::Unique) : 0) | (def.forExpr.empty() ? 0 : opt::For);
  h.descending = def.descending;
  h.collation = def.collation == "MACHINE" ? "" : def.collation;
  h.keyExpr = def.keyExpr;
  h.forExpr = def.forExpr;
  auto t = std::make_unique<Tree>(*file_, off);
  t->setFill(def.fill);
  tags_.emplace_back(name, std::move(t));
  setHeaderPages();
  Tree& ref = *tags_.back().second;
  Node& root = file_->allocNode(true, h.keyLength, def.fill);
  root.root = true;
  h.root = root.offset;
  dir_->insert(dirKey(name), off);
  return ref;
}

bool CdxFile::deleteTag(std::string_view nm) {
  std::string name = tagName(nm);
  for (size_t i = 0; i < tags_.size(); ++i) {
    if (tags_[i].first != name) continue;
    Tree& t = *tags_[i].second;
    t.freePages();
    dir_->remove(dirKey(name), t.headerOffset());
    // Its header pages are not reused (a header needs two adjacent pages).
    tags_.erase(tags_.begin() + long(i));
    setHeaderPages();
    return true;
  }
  return false;
}

std::unique_ptr<IdxFile> IdxFile::open(const std::string& path, bool readOnly) {
  std::unique_ptr<IdxFile> f(new IdxFile());
  f->file_ = PageFile::open(path, readOnly);
  f->file_->setHeaderPages({});
  f->tree_ = std::make_unique<Tree>(*f->file_, 0);
  Tree* t = f->tree_.get();
  f->file_->setLivePages([t] {
    std::vector<uint32_t> out;
    t->collectPages(out);
    return out;
  });
  return f;
}

std::unique_ptr<IdxFile> IdxFile::create(const std::string& path, const TagDef& def) {
  std::unique_ptr<IdxFile> f(new IdxFile());
  uint8_t o = opt::Compact | (def.unique ? opt::Unique : 0) | (def.forExpr.empty() ? 0 : opt::For);
  f->file_ = PageFile::create(path, o, def.keyLength);
  TagHeader& h = f->file_->header(0);
  h.descending = def.descending;
  h.collation = def.collation == "MACHINE" ? "" : def.collation;
  h.keyExpr = def.keyExpr;
  h.forExpr = def.forExpr;
  f->tree_ = std::make_unique<Tree>(*f->file_, 0);
  f->tree_->setFill(def.fill);
  // The root leaf was made with the default fill; give it the tag's.
  f->file_->freeNode(h.root);
  Node& root = f->file_->allocNode(true, def.keyLength, def.fill);
  root.root = true;
  h.root = root.offset;
  return f;
}

}  // namespace xb::cdx

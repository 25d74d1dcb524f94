// Index pages in memory and on disk: nodes, tag headers, leaf and branch coding.
#include "xbase/cdx/cdx_file.h"

#include <algorithm>
#include <cstring>

#include "xbase/cdx/page_bytes.h"

namespace xb::cdx {

using namespace page_bytes;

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
  linksOk = false;
  stayDecoded = false;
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
  // Each mask covers exactly its field's bits, as every writer sets them: a
  // changed mask byte would misread every record number or count of the page.
  auto low = [](int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; };
  if (bpe < 2 || bpe > 8 || recBits + dupBits + trailBits > 8 * bpe || recBits > 32 || dupBits > 8 || trailBits > 8 ||
      count * bpe > kSpace || recMask != low(recBits) || dupMask != low(dupBits) || trailMask != low(trailBits))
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
                 char* prevOut, char* curOut, uint32_t* curRec, int* keysEnd) {
  const int count = le16(p + 2);
  const uint32_t recMask = le32(p + 14);
  const int recBits = p[20], dupBits = p[21], bpe = p[23];
  const uint32_t dupMask = p[18], trailMask = p[19];
  const int kl = keyLength;
  if (keysEnd) *keysEnd = kPageSize;
  if (count == 0) return 0;
  if (bpe < 2 || bpe > 8 || count * bpe > kSpace) throw CorruptIndex("leaf page with impossible entry layout");
  const int floor = kHeader + count * bpe;
  const int cmpLen = int(std::min(key.size(), size_t(kl)));
  const char* q = key.data();
  const char f = char(fill);
  // prevOut holds entry i-1 as the walk goes; entry i is compared from the
  // page's bytes (what it shares with entry i-1 is known from that entry's
  // comparison), so no key is read back while it is being written.
  char* run = prevOut;
  int m = 0;      // bytes entry i-1 has in common with the key (of cmpLen)
  int order = 0;  // entry i-1 against the key on those bytes (0 = all equal)
  int ptr = kPageSize;
  const uint64_t entryMask = bpe >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * bpe)) - 1;
  for (int i = 0; i < count; ++i) {
    const int at = kHeader + i * bpe;
    uint64_t v = 0;
    if (at + 8 <= kPageSize) {
      std::memcpy(&v, p + at, 8);  // entries are little-endian
      v &= entryMask;
    } else {
      for (int b = bpe - 1; b >= 0; --b) v = (v << 8) | p[at + b];
    }
    const uint32_t r = uint32_t(v & recMask);
    const int dup = int((v >> recBits) & dupMask);
    const int trail = int((v >> (recBits + dupBits)) & trailMask);
    const int st = kl - dup - trail;
    if (st < 0 || (i == 0 && dup > 0)) throw CorruptIndex("leaf entry with impossible counts");
    ptr -= st;
    if (ptr < floor) throw CorruptIndex("leaf keys overlap the entries");
    const char* src = reinterpret_cast<const char*>(p) + ptr;
    int c, nm;
    if (dup > m && m < cmpLen) {
      // Entry i keeps entry i-1's byte where that one left the key.
      c = order;
      nm = m;
    } else if (dup >= cmpLen) {
      c = 0;  // here m == cmpLen: the compared bytes are all shared
      nm = cmpLen;
    } else {
      // Bytes before `dup` equal the key's; then the stored bytes, then fill.
      int j = dup;
      const int endStored = std::min(dup + st, cmpLen);
      for (; j + 8 <= endStored; j += 8) {
        uint64_t x, y;
        std::memcpy(&x, src + (j - dup), 8);
        std::memcpy(&y, q + j, 8);
        if (x != y) {
          j += __builtin_ctzll(x ^ y) >> 3;  // little-endian: the first differing byte
          break;
        }
      }
      while (j < endStored && src[j - dup] == q[j]) ++j;
      if (j < endStored) {
        c = uint8_t(src[j - dup]) < uint8_t(q[j]) ? -1 : 1;
      } else {
        while (j < cmpLen && q[j] == f) ++j;
        c = j < cmpLen ? (uint8_t(f) < uint8_t(q[j]) ? -1 : 1) : 0;
      }
      nm = j < cmpLen ? j : cmpLen;
    }
    const int keyOrderOnly = c;
    if (c == 0 && withRec) c = r < rec ? -1 : r > rec ? 1 : 0;
    if (!(upper ? c <= 0 : c < 0)) {
      *curRec = r;
      if (keysEnd) *keysEnd = ptr + st;
      if (i > 0) copyShort(curOut, run, dup);
      copyShort(curOut + dup, src, st);
      fillShort(curOut + dup + st, f, trail);
      return i;
    }
    copyShort(run + dup, src, st);
    fillShort(run + dup + st, f, trail);
    m = nm;
    order = keyOrderOnly;
  }
  // Past the end: the last entry's key is the one before.
  if (keysEnd) *keysEnd = ptr;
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
  const int at = leaf::kHeader + i * bpe;
  // One load where the page has eight bytes left (entries are little-endian).
  if (at + 8 <= kPageSize) {
    uint64_t v;
    std::memcpy(&v, p + at, 8);
    return bpe >= 8 ? v : v & ((uint64_t(1) << (8 * bpe)) - 1);
  }
  uint64_t v = 0;
  for (int b = bpe - 1; b >= 0; --b) v = (v << 8) | p[at + b];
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
  // The kept bound settles the entry width when the width is the same at
  // either end of [rec, bound] (an append's record number is the largest).
  const int kl = n.keyLength;
  if (n.stored >= 0 && entryBytes(kl, std::max(rec, n.maxRec)) == entryBytes(kl, rec))
    maxRec = std::max(rec, n.maxRec);
  else
    for (int j = 0; j < n.count(); ++j) maxRec = std::max(maxRec, n.rec(j));
  return imageInsertAt(n.image.get(), n.keyLength, n.fill, n.count(), maxRec, i, i > 0 ? n.key(i - 1) : nullptr,
                       i < n.count() ? n.key(i) : nullptr, i < n.count() ? n.rec(i) : 0, k, rec);
}

bool leaf::imageInsertAt(uint8_t* p, int kl, Fill fill, int count, uint32_t maxRec, int i, const char* prev,
                         const char* nx, uint32_t nextRec, const char* k, uint32_t rec, int keysEnd) {
  const char f = char(fill);
  ImageLayout l = layoutOf(p, kl);
  if (l.count != count) return false;
  if (entryBytes(kl, maxRec) != l.bpe) return false;
  const int ptr = keysEnd >= 0 ? keysEnd : bytesEnd(p, l, i, kl);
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
  // The entry table shrinks first: when the next key's stored bytes grow
  // (a blank key removed before it, say), the key bytes move down into the
  // slot the table gives up.
  std::memmove(p + kHeader + i * l.bpe, p + kHeader + (i + 1) * l.bpe, size_t(count - i - 1) * l.bpe);
  std::memset(p + kHeader + (count - 1) * l.bpe, 0, size_t(l.bpe));
  std::memmove(p + newLow, p + low, size_t(ptr - sCur - sOldX - low));
  if (delta < 0) std::memset(p + low, 0, size_t(-delta));
  if (nx) std::memcpy(p + ptr - sNewX, nx + dupX, size_t(sNewX));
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

}  // namespace xb::cdx

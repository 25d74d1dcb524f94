// Bulk builds of a tag: keys sorted by radix, leaves filled page by page.
#include "xbase/cdx/cdx_file.h"

#include <algorithm>
#include <cstring>

#include "xbase/cdx/page_bytes.h"

namespace xb::cdx {

using namespace page_bytes;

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

}  // namespace xb::cdx

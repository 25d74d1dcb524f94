// One tag's B-tree: search, insert, remove, link checks and walks.
#include "xbase/cdx/cdx_file.h"

#include <algorithm>
#include <cstring>

#include "xbase/cdx/page_bytes.h"

namespace xb::cdx {

using namespace page_bytes;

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
  for (auto& m : lastPath_) {
    if (!m.valid || m.structure != structure_ || m.generation != file_.generation() || m.rec != rec || m.key != key)
      continue;
    m.valid = false;
    path.swap(m.path);
    // Entries moved in the leaf (or a neighbour's last key went up) since:
    // the branch steps stand, the leaf's index is found anew.
    if (m.changes != changes_) path.back().index = -1;
    return true;
  }
  return false;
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
    n.prefetch();
    if (n.packed) {
      path.push_back({off, -1});
      *packedLeaf = true;
      return;
    }
    if (n.leaf) {
      // A change checks the neighbours' links next: their nodes load meanwhile.
      if (packedLeaf) {
        if (n.left != kNone)
          if (const Node* l = file_.cached(n.left)) __builtin_prefetch(l);
        if (n.right != kNone)
          if (const Node* r = file_.cached(n.right)) __builtin_prefetch(r);
      }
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
  ++structure_;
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
    ++structure_;
    Node& r = file_.allocNode(n.leaf, kl, fill_);
    // A node that grows at its right end (appends in key order) keeps most of
    // its entries, so sequential loads leave full pages.
    int total = n.count();
    int s = total / 2;
    bool rightmost = n.right == kNone && path[level].index >= total - 1;
    if (rightmost) s = total - 1;
    n.stored = r.stored = -1;
    n.stayDecoded = r.stayDecoded = true;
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
    n.linksOk = r.linksOk = false;
    if (n.right != kNone) {
      Node& rr = node(n.right);
      rr.left = r.offset;
      rr.linksOk = false;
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
  int keysEnd = -1;
  const int i = leaf::search(p, kl, fill_, k, rec, true, false, prev, cur, &curRec, &keysEnd);
  if (i < count && curRec == rec && std::memcmp(cur, k.data(), size_t(kl)) == 0) return 0;
  // A new last key must reach the parents; that and a split go unpacked.
  if (i >= count || lf.stored < 0) return -1;
  const char f = char(fill_);
  const char* pv = i > 0 ? prev : nullptr;
  const int32_t stored =
      lf.stored + storedBytes(pv, k.data(), kl, f) + storedBytes(k.data(), cur, kl, f) - storedBytes(pv, cur, kl, f);
  const uint32_t maxRec = std::max(lf.maxRec, rec);
  if (size_t(count + 1) * leaf::entryBytes(kl, maxRec) + size_t(stored) > size_t(leaf::kSpace)) return -1;
  if (!leaf::imageInsertAt(p, kl, fill_, count, maxRec, i, pv, cur, curRec, k.data(), rec, keysEnd)) return -1;
  lf.stored = stored;
  lf.maxRec = maxRec;
  file_.touch(lf);
  return 1;
}

bool Tree::insert(std::string_view key, uint32_t rec) {
  file_.trim();
  const int kl = keyLength();
  std::string& k = scratchKey_;
  k.assign(key.data(), std::min(key.size(), size_t(kl)));
  k.resize(size_t(kl), char(fill_));
  std::vector<Step>& path = scratchPath_;
  bool packed = false;
  if (reusePath(k, rec, path)) {
    // The leaf may have been packed (or read again) since: its index is found anew.
    Node& ln = file_.peek(path.back().node, kl, fill_);
    if (ln.keyLength != kl || !ln.leaf) corrupt("index page changed under a kept path", path.back().node);
    packed = ln.packed;
    // Unchanged since the descent: its index stands unless it was packed then.
    if (!packed && path.back().index < 0) path.back().index = leafIndex(ln, k, rec, true, false);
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
  // An append inside the leaf: a record number above every one it holds.
  if (!(lf.stored >= 0 && rec > lf.maxRec && i < lf.count())) lf.stayDecoded = true;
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
  for (auto& m : lastPath_) m.valid = false;
  return done;
}

void Tree::removeUp(std::vector<Step>& path, size_t level) {
  for (;;) {
    Node& n = node(path[level].node);
    if (n.count() > 0 || level == 0) break;
    ++structure_;
    // Unlink and free the empty node, then drop its entry from the parent.
    if (n.left != kNone) {
      Node& l = node(n.left);
      l.right = n.right;
      l.linksOk = false;
      file_.touch(l);
    }
    if (n.right != kNone) {
      Node& r = node(n.right);
      r.left = n.left;
      r.linksOk = false;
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
    if (root.count() <= 1) ++structure_;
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
  file_.trim();
  const int kl = keyLength();
  std::string k(key.substr(0, kl));
  k.resize(kl, char(fill_));
  std::vector<Step> path;
  if (reusePath(k, rec, path)) {
    // The leaf is decoded if it was packed; its index is found anew then.
    Node& ln = node(path.back().node);
    if (ln.keyLength != kl || !ln.leaf) corrupt("index page changed under a kept path", path.back().node);
    if (path.back().index < 0) path.back().index = leafIndex(ln, k, rec, true, false);
  } else {
    descend(k, rec, true, false, path);
  }
  ++changes_;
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
  lf.stayDecoded = true;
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
  // The key after the removed one may now store more bytes than the entry
  // gave back (a blank key before one that starts with blanks): a full leaf
  // then splits as after an insert.
  if (!fits(lf)) {
    splitUp(path, lv);
    return true;
  }
  // Merge a thin leaf with its right neighbour under the same parent.
  // The kept key-byte count rules most leaves out without a walk of their keys.
  const bool mayBeThin = lf.stored < 0 || size_t(lf.count()) * size_t(leaf::entryBytes(kl, 0)) + size_t(lf.stored) <
                                              size_t(leaf::kSpace / 4);
  if (lv > 0 && mayBeThin && leaf::bytesNeeded(lf, kl, fill_) < size_t(leaf::kSpace / 4)) {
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
        ++structure_;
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
  ++structure_;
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
  // Made in the slot's own buffers (no allocation once they have grown);
  // the slot counts only once the check is through.
  KeptPath& m = lastPath_[lastSlot_];
  m.valid = false;
  std::string& k = m.key;
  k.assign(key.data(), std::min(key.size(), size_t(kl)));
  k.resize(size_t(kl), char(fill_));
  std::vector<Step>& path = m.path;
  if (!pathInsideLastLeaf(k, rec, path)) {
    bool packed = false;
    descend(k, rec, true, false, path, &packed);  // only the leaf's links are needed
    const Node& lf = *file_.cached(path.back().node);
    // The change that follows edits the leaf's page image in place.
    lf.prefetchImage();
    checkLeafLinks(lf);
  }
  lastSlot_ ^= 1;
  m.valid = true;
  m.changes = changes_;
  m.structure = structure_;
  m.generation = file_.generation();
  m.rec = rec;
}

// An update's new entry often sorts inside the leaf its old one was just
// found and checked in: strictly between two of its entries it belongs there
// whatever the branch keys above say, so that leaf's path is taken again
// (the leaf is neither read nor checked twice).
bool Tree::pathInsideLastLeaf(const std::string& k, uint32_t rec, std::vector<Step>& path) const {
  const KeptPath& o = lastPath_[lastSlot_ ^ 1];
  if (!o.valid || o.path.empty() || o.changes != changes_ || o.structure != structure_ || o.generation != file_.generation())
    return false;
  Node* lf = file_.cached(o.path.back().node);
  if (!lf || !lf->leaf || lf->keyLength != keyLength()) return false;
  int i = 0, count = 0;
  if (lf->packed) {
    if (!lf->image) return false;
    char prev[256], cur[256];
    uint32_t curRec = 0;
    count = lf->imageCount();
    i = leaf::search(lf->image.get(), keyLength(), fill_, k, rec, true, false, prev, cur, &curRec);
  } else {
    count = lf->count();
    i = leafIndex(*lf, k, rec, true, false);
  }
  if (i <= 0 || i >= count) return false;
  lf->used = 1;
  path = o.path;
  path.back().index = lf->packed ? -1 : i;
  return true;
}

void Tree::verifyLeafChain(uint32_t maxRec) const {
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
  // Each leaf decodes (into one scratch node, not the cache) and names only
  // records the table has: a damaged entry anywhere refuses the write.
  // Leaves are read a run of pages at a time (a tree built or grown in
  // order keeps them side by side): one call for many leaves.
  constexpr size_t kRun = 128 * kPageSize;
  std::unique_ptr<uint8_t[]> run;
  uint32_t runAt = 0;
  size_t runBytes = 0;
  Node scratch;
  for (size_t i = 0; i < leaves.size(); ++i) {
    const uint32_t off = leaves[i];
    const uint32_t wantLeft = i ? leaves[i - 1] : kNone, wantRight = i + 1 < leaves.size() ? leaves[i + 1] : kNone;
    const Node* lf = file_.cached(off);
    if (!lf || !lf->leaf || !lf->dirty) {
      if (off % kPageSize != 0 || off < kPageSize || uint64_t(off) + kPageSize > file_.fileSize())
        corrupt("page pointer outside the file (" + std::to_string(file_.fileSize()) + " bytes)", off);
      if (file_.isHeaderPage(off)) corrupt("page pointer into a tag header", off);
      if (!run || off < runAt || uint64_t(off) + kPageSize > uint64_t(runAt) + runBytes) {
        if (!run) run.reset(new uint8_t[kRun]);
        // As far as the next leaves lie ahead within a run, no further.
        uint64_t end = uint64_t(off) + kPageSize;
        for (size_t j = i + 1; j < leaves.size() && j < i + kRun / kPageSize; ++j) {
          if (leaves[j] < off || uint64_t(leaves[j]) + kPageSize > uint64_t(off) + kRun) break;
          end = std::max<uint64_t>(end, uint64_t(leaves[j]) + kPageSize);
        }
        end = std::min<uint64_t>(end, file_.fileSize());
        runAt = off;
        runBytes = file_.readSome(off, run.get(), size_t(end - off)) / kPageSize * kPageSize;
        if (runBytes == 0) corrupt("index file cut short", off);
      }
      const uint8_t* b = run.get() + (off - runAt);
      if (!(le16(b) & 2)) corrupt("a branch page where a leaf belongs", off);
      scratch.offset = off;
      leaf::decode(b, keyLength(), fill(), scratch);
      lf = &scratch;
    }
    if (lf->left != wantLeft || lf->right != wantRight) corrupt("leaf links disagree with the tree (a loop or a lost page)", off);
    for (int e = 0; e < lf->count(); ++e)
      if (lf->rec(e) == 0 || lf->rec(e) > maxRec)
        corrupt("leaf entry naming record " + std::to_string(lf->rec(e)) +
                    (lf->rec(e) ? ", past the table's " + std::to_string(maxRec) + " records" : std::string()),
                off);
  }
}

void Tree::checkLeafLinks(const Node& lf) const {
  if (lf.linksOk) return;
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
  lf.linksOk = true;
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

}  // namespace xb::cdx

// The compound index file (CDX) and the compact single-tag index (IDX) on raw
// pages: a page cache of B-tree nodes held to a memory budget (leaves not used
// lately are packed into their page images and searched and changed there), the tag directory, tag headers,
// the free-page list, and the B-tree operations (seek, walk, insert, delete,
// bulk build). Key bytes are given ready-encoded (see keys.h); this layer
// orders them by bytes, equal keys by record number.
//
// Promises: nothing reaches the disk before flush() (which settle() calls
// between records once changed pages exceed the cache's budget); a page that does not
// decode (cut file, damaged bytes) raises CorruptIndex and is never followed;
// every walk is bounded by the number of pages in the file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "xbase/dbf/file_lock.h"

namespace xb::cdx {

constexpr int kPageSize = 512;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// A damaged index: the message says what and where.
class CorruptIndex : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A read outside the index lock needed a page this open does not hold
// (PageFile::setHeldOnly); the reader takes the lock and reads again.
struct PageNotHeld {};

// Tag header option bits.
namespace opt {
constexpr uint8_t Unique = 0x01;
constexpr uint8_t Candidate = 0x04;
constexpr uint8_t For = 0x08;
constexpr uint8_t Compact = 0x20;
constexpr uint8_t Compound = 0x40;
constexpr uint8_t Structural = 0x80;
}  // namespace opt

// The 1024-byte header of a tag (or of the tag directory itself).
struct TagHeader {
  uint32_t root = kNone;
  uint32_t freeList = 0;  // only meaningful in the directory header
  uint32_t version = 0;
  uint16_t keyLength = 0;
  uint8_t options = opt::Compact | opt::Compound;
  uint8_t signature = 1;
  std::string collation;  // "" = MACHINE
  bool descending = false;
  std::string keyExpr;
  std::string forExpr;

  void decode(const uint8_t* p, size_t size);  // throws CorruptIndex
  void encode(uint8_t* p) const;               // 1024 bytes
};

// The fill byte that trailing-count compression stands for.
enum class Fill : uint8_t { Blank = 0x20, Zero = 0x00 };

// One decoded node as a compact page image: record numbers, child pages and
// keys each in one contiguous array of a single allocation, so a descent
// compares keys in place. Leaves may also keep their encoded page (`image`),
// updated entry by entry, so that a flush copies it instead of encoding the
// whole leaf again.
struct Node {
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node() { release(); }

  uint32_t offset = 0;
  bool leaf = true;
  bool root = false;
  bool dirty = false;
  uint8_t used = 0;  // set on every use; the cache's clock hand clears it
  bool pending = false;  // on the list of pages the next flush writes
  uint32_t left = kNone;
  uint32_t right = kNone;
  // Leaves: stored key bytes after compression (-1 = not known) and an upper
  // bound of the record numbers, so that an insert checks the fit in O(key).
  int32_t stored = -1;
  uint32_t maxRec = 0;
  // The layout the page is encoded with (its tag's key length and fill).
  uint16_t keyLength = 0;
  Fill fill = Fill::Blank;
  // The leaf's page as it will be written (entries and key bytes current;
  // attributes and links are set at flush), or null: encode at flush.
  std::unique_ptr<uint8_t[]> image;
  // A leaf held as its image alone (no entry arrays): a fifth or less of the
  // memory of the arrays. PageFile::node() unpacks it before any use; links,
  // flags and `stored`/`maxRec` stay current while packed.
  bool packed = false;
  // Shared use: changed since the last flush otherwise than by appends
  // inside the leaf (a split, a removal, a new last key, an older record's
  // key), so that the flush leaves it decoded; a leaf only appended to goes
  // back to its image after the flush, where the next append searches and
  // changes it in the page's few lines.
  bool stayDecoded = false;
  // This leaf's links and its neighbours' were found to agree, and neither
  // link has moved since (every change of a link clears it; a page another
  // writer changed comes back as a new node): the check need not be made again.
  mutable bool linksOk = false;
  // Bytes of this node's buffers are added to and taken from *acct.
  size_t* acct = nullptr;

  int count() const { return n_; }
  const char* key(int i) const { return reinterpret_cast<const char*>(mem_.get() + keyBase()) + size_t(i) * keyLength; }
  char* key(int i) {
    preOk_ = false;  // the caller may write the key
    return reinterpret_cast<char*>(mem_.get() + keyBase()) + size_t(i) * keyLength;
  }
  std::string_view keyView(int i) const { return {key(i), keyLength}; }
  uint32_t rec(int i) const { return recArr()[i]; }
  void setRec(int i, uint32_t r) { recArr()[i] = r; }
  uint32_t kid(int i) const { return kidArr()[i]; }
  void setKid(int i, uint32_t k) { kidArr()[i] = k; }
  uint32_t lastRec() const { return rec(n_ - 1); }
  uint32_t lastKid() const { return kid(n_ - 1); }

  // `n` entries whose bytes the caller fills (decoders).
  void resize(int n);
  void insert(int i, const char* k, uint32_t r, uint32_t kd = 0);
  void push(const char* k, uint32_t r, uint32_t kd = 0) { insert(n_, k, r, kd); }
  void erase(int i);
  void truncate(int n) {
    n_ = std::min(n_, n);
    preOk_ = false;
  }
  // Entries [from, count) go to the end of `to`.
  void moveTail(int from, Node& to);
  // Every entry of `from` after these (from stays as it is).
  void appendAll(const Node& from);
  void swapEntries(Node& o);
  // No entries, no buffers.
  void clearEntries();
  // An empty node again (kept accounted).
  void reset();
  size_t bytes() const {
    return sizeof(Node) + size_t(cap_) * entryBytes() + (image ? kPageSize : 0) + size_t(preCap_) * 8;
  }
  // Branches: for each entry the eight key bytes after the prefix that all
  // entries share (*skip bytes long, at *shared), big-endian, zero past the
  // key's end, so that a descent compares integers in one small buffer and
  // reads a whole key only on a tie. Made on first use after a change; valid
  // until the next change.
  const uint64_t* prefixes(int* skip, const char** shared) const {
    if (!preOk_) buildPrefixes();
    *skip = skip_;
    *shared = reinterpret_cast<const char*>(pre_.get());
    return pre_.get() + (keyLength + 7) / 8;
  }
  // Asks for the lines a search of this node reads (a leaf's keys and record
  // numbers, a branch's key prefixes and children) all at once: a binary
  // search over a node not in the cache otherwise waits for one line per probe.
  void prefetch() const {
    const uint8_t* m = mem_.get();
    if (!m || n_ == 0) return;
    if (leaf) {
      lines(m + keyBase(), size_t(n_) * keyLength);
      lines(m, size_t(n_) * 4);
    } else {
      if (preOk_) lines(reinterpret_cast<const uint8_t*>(pre_.get()), (size_t(keyLength + 7) / 8 + size_t(n_)) * 8);
      lines(m + size_t(cap_) * 4, size_t(n_) * 4);
    }
  }
  void prefetchImage() const {
    if (image) lines(image.get(), kPageSize);
  }
  // Drops the image (and says so in the accounting).
  void dropImage();
  void setImage(std::unique_ptr<uint8_t[]> img);
  // Counts this node (object and buffers) in *a from now on.
  void account(size_t* a);
  // Leaves: keeps only the page image (made now when there is none); false
  // and nothing changed when the entries do not encode into one page.
  bool pack();
  // Back to entry arrays from the image (the image stays).
  void unpack();
  // Entries of a packed leaf (read from its image).
  int imageCount() const { return image ? int(image[2] | (image[3] << 8)) : 0; }
  // Frees the entry arrays (a packed leaf keeps its image).
  void clearArrays();

 private:
  static void lines(const uint8_t* p, size_t n) {
    for (size_t o = 0; o < n; o += 64) __builtin_prefetch(p + o);
    if (n) __builtin_prefetch(p + n - 1);
  }
  size_t entryBytes() const { return size_t(keyLength) + (leaf ? 4 : 8); }
  size_t keyBase() const { return size_t(cap_) * (leaf ? 4 : 8); }
  uint32_t* recArr() { return reinterpret_cast<uint32_t*>(mem_.get()); }
  const uint32_t* recArr() const { return reinterpret_cast<const uint32_t*>(mem_.get()); }
  uint32_t* kidArr() { return reinterpret_cast<uint32_t*>(mem_.get()) + cap_; }
  const uint32_t* kidArr() const { return reinterpret_cast<const uint32_t*>(mem_.get()) + cap_; }
  void reserve(int cap);
  void release();
  void buildPrefixes() const;
  std::unique_ptr<uint8_t[]> mem_;
  int n_ = 0;
  int cap_ = 0;
  mutable std::unique_ptr<uint64_t[]> pre_;
  mutable int preCap_ = 0;
  mutable uint16_t skip_ = 0;
  mutable bool preOk_ = false;
};

// Leaf (exterior) node layout rules, shared by the encoder and the fit check.
namespace leaf {
constexpr int kHeader = 24;
constexpr int kSpace = kPageSize - kHeader;  // 488 bytes for entries and keys
int countBits(int keyLength);                 // bits of the dup/trail fields
int entryBytes(int keyLength, uint32_t maxRec);  // 3..6
// Decodes a leaf page; throws CorruptIndex on inconsistent fields.
void decode(const uint8_t* page, int keyLength, Fill fill, Node& out);
// Encodes a leaf; false when it does not fit in one page.
bool encode(const Node& n, int keyLength, Fill fill, uint8_t* page);
// Bytes a leaf of these entries needs (entries area plus stored key bytes).
size_t bytesNeeded(const Node& n, int keyLength, Fill fill);
// The node's image made by encode() (none when it does not fit).
void startImage(Node& n);
// The image follows an insert of (k, rec) at i, or a removal of entry i;
// called before the node's arrays change. False when the image cannot
// follow (entry width changes, page overflows): the caller drops it.
bool imageInsert(const Node& n, int i, const char* k, uint32_t rec);
bool imageRemove(const Node& n, int i);
// The same insert on an image alone: `count` entries, `maxRec` the largest
// record number after the insert, `prev`/`next` the keys of entries i-1 and i
// (null where there is none) and `nextRec` entry i's record number;
// `keysEnd`, when known (search() gives it), where entry i's key bytes end.
bool imageInsertAt(uint8_t* page, int keyLength, Fill fill, int count, uint32_t maxRec, int i, const char* prev,
                   const char* next, uint32_t nextRec, const char* k, uint32_t rec, int keysEnd = -1);
// Searches an encoded leaf (one this program encoded or decoded without
// fault) without decoding it: the index of the first entry >= (key, rec)
// (> with `upper`; the record number counts only `withRec`; key.size()
// bytes compared). The keys of entries i-1 and i go to prevOut/curOut
// (keyLength bytes each) and entry i's record number to *curRec, where there
// are such entries, and where the key bytes of entry i end (those of the
// entries before it lie above) to *keysEnd. Throws CorruptIndex on
// inconsistent fields.
int search(const uint8_t* page, int keyLength, Fill fill, std::string_view key, uint32_t rec, bool withRec, bool upper,
           char* prevOut, char* curOut, uint32_t* curRec, int* keysEnd = nullptr);
// Compressed key bytes and the largest record number of a node's entries.
void stats(const Node& n, int32_t* stored, uint32_t* maxRec);
}  // namespace leaf

namespace interior {
constexpr int kHeader = 12;
inline int capacity(int keyLength) { return (kPageSize - kHeader) / (keyLength + 8); }
void decode(const uint8_t* page, int keyLength, Node& out);
void encode(const Node& n, int keyLength, uint8_t* page);
}  // namespace interior

class PageFile;
class KeySorter;

// A position in a tag: a leaf and an entry of it.
struct Pos {
  uint32_t leaf = kNone;
  int index = -1;
  bool valid() const { return leaf != kNone && index >= 0; }
  bool operator==(const Pos&) const = default;
};

// The B-tree of one tag (or of the directory), on the file's node cache.
class Tree {
 public:
  Tree(PageFile& file, uint32_t headerOffset);

  uint32_t headerOffset() const { return hdrOff_; }
  TagHeader& header();
  const TagHeader& header() const;
  int keyLength() const { return header().keyLength; }
  Fill fill() const { return fill_; }
  void setFill(Fill f) { fill_ = f; }

  // Inserts (key, rec); the key has keyLength bytes. Returns false and changes
  // nothing when the exact pair is there already.
  bool insert(std::string_view key, uint32_t rec);
  // Inserts `count` entries sorted by (key, rec), each keyLength key bytes and
  // a 4-byte record number in host order, one after the other in blocks of
  // 2^blockShift entries (the last block may be short). First
  // every leaf the run lands on is checked as verifyLinksAt() checks one
  // (CorruptIndex then, and nothing changed); then the entries go in one by
  // one, the last leaf and its path kept so that a key inside it skips the
  // descent, with PageFile::settle() between entries. Pairs already there
  // are skipped. Returns the entries inserted.
  size_t insertSorted(const char* const* blocks, int blockShift, size_t count);
  // Removes (key, rec); false when that entry is not there.
  bool remove(std::string_view key, uint32_t rec);
  // Replaces the whole tree by entries sorted by (key, rec), frees the old pages.
  void build(const std::vector<std::pair<std::string, uint32_t>>& sorted);
  // The same with keys of keyLength bytes each, given by pointer.
  void build(const std::vector<std::pair<const char*, uint32_t>>& sorted);
  // The same from a sorter after its sort() (its key length is the tag's).
  void build(const KeySorter& sorted);
  void clear() { build(std::vector<std::pair<const char*, uint32_t>>{}); }

  // The first entry whose first prefix.size() key bytes are >= prefix (and,
  // with a record number, whose (key, rec) is >= (prefix, rec)).
  Pos lowerBound(std::string_view prefix) const;
  // The first entry whose first prefix.size() key bytes are > prefix.
  Pos upperBound(std::string_view prefix) const;
  Pos find(std::string_view key, uint32_t rec) const;  // exact pair, or invalid
  Pos first() const;
  Pos last() const;
  Pos next(Pos p) const;
  Pos prev(Pos p) const;
  std::string_view keyAt(Pos p) const;
  uint32_t recAt(Pos p) const;
  // Calls f(key, rec) for the entries from `p` on, in order, until f returns
  // false: the walk of next(), each leaf looked up once. f must not use the
  // index (a leaf's entries are read in place).
  template <class F>
  void walk(Pos p, F&& f) const {
    while (p.valid()) {
      const Node& n = node(p.leaf);
      for (int i = p.index; i < n.count(); ++i)
        if (!f(n.keyView(i), n.rec(i))) return;
      p = next(Pos{p.leaf, n.count() - 1});
    }
  }

  // Whether any entry has this exact key (any record).
  bool containsKey(std::string_view key) const;
  // Record numbers of the entries with this exact key.
  std::vector<uint32_t> recordsWithKey(std::string_view key) const;

  // Every entry in physical order (bounded walk along the leaf chain).
  std::vector<std::pair<std::string, uint32_t>> entries() const;
  size_t count() const;

  // Before a change at (key, rec): the leaf it lands on and that leaf's
  // neighbours must link to each other both ways. Throws CorruptIndex.
  void verifyLinksAt(std::string_view key, uint32_t rec) const;
  // The whole leaf chain against the tree: every leaf's links name its
  // neighbours in tree order, every leaf decodes, and its entries name
  // records 1..maxRec. Branch and leaf pages are read; leaves are not cached.
  // Throws CorruptIndex on the first disagreement (a self-link, a loop, a cut
  // count, a damaged entry).
  void verifyLeafChain(uint32_t maxRec = UINT32_MAX) const;

  // Frees every page of the tree (not the header).
  void freePages();
  // The offsets of the tree's pages: branch pages are read, leaves are taken
  // from their parents. Bounded by the page count; throws CorruptIndex on a
  // page reached twice.
  void collectPages(std::vector<uint32_t>& out) const;

 private:
  friend class Checker;
  struct Step {
    uint32_t node;
    int index;
  };
  Node& node(uint32_t off) const;
  // With `packedLeaf`, a leaf held packed is not unpacked: its step has index
  // -1 and *packedLeaf says so.
  void descend(std::string_view key, uint32_t rec, bool withRec, bool upper, std::vector<Step>& path,
               bool* packedLeaf = nullptr) const;
  // Inserts into a packed leaf's image: 1 done, 0 the pair is there, -1 the
  // leaf must be unpacked (a split, a new last key, a wider entry).
  int insertPacked(Node& lf, const std::string& k, uint32_t rec);
  // The insert into the leaf at path.back() (its index found): 0 the pair is
  // there, 1 inserted, 2 inserted and the leaf split (the path is stale).
  int insertInLeaf(std::vector<Step>& path, std::string_view k, uint32_t rec);
  // The links of a leaf and its neighbours agree both ways (CorruptIndex).
  void checkLeafLinks(const Node& lf) const;
  int compareEntry(const Node& n, int i, std::string_view key, uint32_t rec, bool withRec) const;
  void fixUp(std::vector<Step>& path, size_t level);
  void splitUp(std::vector<Step>& path, size_t level);
  void removeUp(std::vector<Step>& path, size_t level);
  bool fits(const Node& n) const;
  uint32_t newRoot(bool leaf);
  template <class KeyAt, class RecAt>
  void buildFrom(size_t n, KeyAt keyAt, RecAt recAt);

  PageFile& file_;
  uint32_t hdrOff_;
  Fill fill_ = Fill::Blank;
  mutable TagHeader* hdr_ = nullptr;
  mutable uint64_t hdrGen_ = ~0ull;
  // The paths the last two verifyLinksAt() found (an update checks the old
  // entry and the new one), kept for the removal or insert of the same entry
  // that follows while no page joined or left the tree (a record's write
  // checks a tag, then removes its old entry and inserts the new one). Only
  // page offsets and branch indices are reused; after any change the leaf's
  // index is found anew. `structure_` moves with every split, merge, freed
  // page and new root: branch entries move only then.
  uint64_t changes_ = 0;
  uint64_t structure_ = 0;
  struct KeptPath {
    bool valid = false;
    uint64_t changes = 0, structure = 0, generation = 0;
    uint32_t rec = 0;
    std::string key;
    std::vector<Step> path;
  };
  mutable KeptPath lastPath_[2];
  // insert()'s key and path, kept for their buffers.
  std::string scratchKey_;
  std::vector<Step> scratchPath_;
  mutable int lastSlot_ = 0;
  bool reusePath(const std::string& key, uint32_t rec, std::vector<Step>& path) const;
  bool pathInsideLastLeaf(const std::string& key, uint32_t rec, std::vector<Step>& path) const;
  int leafIndex(const Node& n, std::string_view key, uint32_t rec, bool withRec, bool upper) const;
};

// The file with its caches of nodes and headers. Reads pages on demand and
// writes dirty ones back in flush().
class PageFile {
 public:
  // Opens an existing file; throws CorruptIndex when it is too short or its
  // header does not decode, std::system_error when it cannot be opened.
  static std::unique_ptr<PageFile> open(const std::string& path, bool readOnly);
  // Creates an empty file (truncating), header at 0 with an empty tree.
  static std::unique_ptr<PageFile> create(const std::string& path, uint8_t options, uint16_t keyLength);
  ~PageFile();

  const std::string& path() const { return path_; }
  bool readOnly() const { return readOnly_; }
  int descriptor() const { return fd_; }  // for taking disk room ahead of buffered pages
  uint32_t fileSize() const { return size_; }
  uint32_t pageCount() const { return size_ / kPageSize; }
  // Changes whenever cached headers are dropped.
  uint64_t generation() const { return generation_; }

  // Marks a cached node changed; flush() writes it.
  void touch(Node& n) {
    if (!n.dirty) {
      beginChange();
      n.dirty = true;
      if (!n.pending) {
        n.pending = true;
        dirtyList_.push_back(&n);
      }
    }
  }
  TagHeader& header(uint32_t offset);
  void markHeader(uint32_t offset) {
    beginChange();
    dirtyHeaders_[offset] = true;
  }
  // An exclusive writer keeps changes in memory: from its first change to
  // the flush that ends them (endChanges()) the directory header carries a
  // mark (FORMAT.md, "Sharing"), so that an open after the writer was killed
  // knows the file may not cover the table.
  void setMarkChanges(bool on) { markChanges_ = on && !readOnly_; }
  bool marksChanges() const { return markChanges_; }
  void beginChange() {
    if (markChanges_ && !marked_) writeMark(true);
  }
  void endChanges() {
    if (marked_) writeMark(false);
  }
  // The file holds the mark (read from the file, not from this open's state).
  bool unfinishedWriter() const;
  static bool unfinishedWriter(const std::string& path);
  // The mark goes, whoever set it (after the index was made whole).
  void clearUnfinishedWriter() { writeMark(false); }
  Node& node(uint32_t offset, int keyLength, Fill fill);
  // The same, but a leaf may come back packed (one read from the file is
  // checked by a full decode first, then kept as its image).
  Node& peek(uint32_t offset, int keyLength, Fill fill);
  Node* cached(uint32_t offset);
  // A page's node type and sibling links, from the cache or from the page's
  // first bytes (the page is not decoded). Throws CorruptIndex like node().
  struct Links {
    bool leaf = false;
    uint32_t left = kNone, right = kNone;
  };
  void linksOf(uint32_t offset, Links& out);
  // A new page (from the free list or at the end); the node is empty and dirty.
  Node& allocNode(bool leaf, int keyLength, Fill fill);
  void freeNode(uint32_t offset);
  // Two pages for a new tag header at the end of the file.
  uint32_t allocHeader();

  // Writes every dirty page and header; bumps the version of the file header,
  // which tells other processes sharing the file to drop their caches.
  void flush();
  bool dirty() const;
  // Drops every cached page when another process changed the file (with
  // `force`, whether or not the counter moved). Returns true when the cache
  // was dropped. Dirty pages are never dropped.
  bool refreshIfChanged(bool force = false);
  // The raw bytes of a page (throws CorruptIndex when it lies past the end).
  void readRaw(uint32_t offset, uint8_t* out, size_t n) const;
  // Up to n bytes from `offset` in one call where the file has them: the
  // bytes read (fewer at the file's end).
  size_t readSome(uint32_t offset, uint8_t* out, size_t n) const;
  // A lock of the whole index between processes sharing it: writers take it
  // exclusive around a change, readers shared around a walk. Blocks (bounded
  // by `timeoutMs`); false when it could not be had in time.
  bool lock(bool exclusive, int timeoutMs = 10000);
  void unlock();
  // The same lock and waiting rule on a descriptor of the index file that
  // is not this object's (an open before its pages are read).
  static bool lockDescriptor(int fd, bool exclusive, int timeoutMs = 10000);
  static void unlockDescriptor(int fd);
  // Drops every clean cached page (used by the checker).
  void dropCache();
  // While set, a page, header or any other bytes not held are not read from
  // the file: PageNotHeld is thrown instead. A reader outside the index lock
  // walks the pages it holds, all of one moment of the file; a page read
  // then could be of a later moment (or of a change in progress) and, with
  // them, hide keys the file has. Returns the previous setting.
  bool setHeldOnly(bool on) {
    bool was = heldOnly_;
    heldOnly_ = on;
    return was;
  }
  // Leaves keep their encoded page and update it entry by entry, so that a
  // flush after a few changes copies pages instead of encoding them (worth
  // it where every change is flushed: shared use).
  void setKeepImages(bool on) { keepImages_ = on; }
  bool keepImages() const { return keepImages_; }
  // Bytes of the cached nodes.
  size_t cacheBytes() const { return cacheBytes_; }
  // The memory the cached pages may take (default 32 MB). Leaves not used
  // lately are packed into their images first, then clean packed pages go
  // (a clock sweep); changed pages stay until a flush.
  void setBudget(size_t bytes) { budget_ = std::max<size_t>(bytes, 64 * 1024); }
  size_t budget() const { return budget_; }
  // Packs leaves and drops clean pages until the cache is within its budget.
  // Never packs or drops a page used since the previous trim, so a node or key a caller took from
  // the last operation stays valid across the next one.
  void trim() {
    if (cacheBytes_ > room()) sweep();
  }
  // Bytes the owner holds outside the cache on its behalf (keys kept aside
  // for a later insert): they count against the budget, so the cache shrinks
  // while they are held.
  void reserve(size_t bytes) { reserved_ += bytes; }
  void unreserve(size_t bytes) { reserved_ -= std::min(bytes, reserved_); }
  size_t reserved() const { return reserved_; }
  // At a point where the index is whole (between records): trims, and when
  // changed pages alone exceed the budget writes them (a flush), so that
  // memory stays bounded in exclusive use too.
  void settle();

  // Pages that hold tag headers (the directory's and every tag's): no page
  // pointer may lead there and no free-list entry may name one.
  void setHeaderPages(std::vector<uint32_t> headerOffsets);
  bool isHeaderPage(uint32_t offset) const;
  // Pages of every live tree (branch pages read, leaves taken from their
  // parents' pointers), given by the owner of the trees.
  void setLivePages(std::function<std::vector<uint32_t>()> provider) { livePages_ = std::move(provider); }
  // Walks the free list on disk (bounded by the page count) before the first
  // page is taken from it: every entry inside the file, on a page boundary,
  // not a header page and not a live page, no entry twice. Throws CorruptIndex
  // naming the bad entry; remembers a good result until another process
  // changes the file.
  void verifyFreeList();

 private:
  PageFile() = default;
  std::unique_ptr<Node> readNode(uint32_t offset, int keyLength, Fill fill, bool packLeaf);
  void checkOffset(uint32_t off, uint32_t len) const;
  void writeRaw(uint32_t offset, const uint8_t* p, size_t n);
  void writePages(std::vector<std::pair<uint32_t, const uint8_t*>>& pages);
  // The header's change counter: from a mapping of the first page on local
  // file systems, else read from the file. A writer's mapping is writable
  // where stores overwrite in place, and flush() stores the counter there.
  uint32_t changeCounter();
  dbf::HeaderMap headMap_;
  bool headMapTried_ = false;
  void writeMark(bool on);
  bool markChanges_ = false, marked_ = false;

  std::string path_;
  int fd_ = -1;
  bool readOnly_ = false;
  uint32_t size_ = 0;
  uint32_t written_ = 0;  // the file is known to be this long
  uint32_t seenVersion_ = 0;
  uint64_t generation_ = 0;
  size_t cacheBytes_ = 0;  // before nodes_: the nodes count themselves out of it
  std::vector<std::unique_ptr<Node>> nodes_;  // by page number
  std::unique_ptr<Node>& slot(uint32_t offset) {
    size_t i = offset / kPageSize;
    if (i >= nodes_.size()) nodes_.resize(std::max(i + 1, nodes_.size() * 2));
    return nodes_[i];
  }
  std::unordered_map<uint32_t, std::unique_ptr<TagHeader>> headers_;
  std::unordered_map<uint32_t, bool> dirtyHeaders_;
  std::vector<uint32_t> freed_;  // pages freed since the last flush
  std::vector<Node*> dirtyList_;
  std::vector<uint8_t> flushBuf_;  // flush(): encoded pages and the list it writes
  std::vector<std::pair<uint32_t, const uint8_t*>> flushPages_;
  std::vector<uint32_t> headerPages_;  // sorted page offsets of tag headers
  std::function<std::vector<uint32_t>()> livePages_;
  uint64_t freeListVerified_ = ~0ull;  // generation of the last good walk
  bool keepImages_ = false;
  bool heldOnly_ = false;
  size_t budget_ = size_t(32) << 20;
  size_t hand_ = 0;  // the clock sweep's position in nodes_
  size_t reserved_ = 0;
  // The budget left to the cache (never below a quarter of it).
  size_t room() const { return std::max(budget_ > reserved_ ? budget_ - reserved_ : 0, budget_ / 4); }
  void sweep();
};

// Tag facts as a caller gives them to create a tag.
struct TagDef {
  std::string name;
  std::string keyExpr;
  std::string forExpr;
  uint16_t keyLength = 10;
  bool unique = false;
  bool candidate = false;
  bool descending = false;
  std::string collation;  // "" or "MACHINE" = byte order
  Fill fill = Fill::Blank;
};

// A compound index: the directory of tags and their trees.
class CdxFile {
 public:
  static std::unique_ptr<CdxFile> open(const std::string& path, bool readOnly = false);
  static std::unique_ptr<CdxFile> create(const std::string& path, bool structural = true);

  PageFile& pages() { return *file_; }
  // Tag names in directory (name) order, upper case.
  std::vector<std::string> tagNames() const;
  // Tag names in creation order (by header offset), as TAG(n) lists them.
  std::vector<std::string> tagsInOrder() const;
  Tree* tag(std::string_view name);  // nullptr when there is none
  Tree& directory() { return *dir_; }

  // Adds an empty tag; an existing tag of that name is replaced.
  Tree& addTag(const TagDef& def);
  // Removes a tag and frees its pages; false when there is none.
  bool deleteTag(std::string_view name);
  void flush() { file_->flush(); }
  // After another process changed the file (or with `force`): reloads the directory.
  bool refreshIfChanged(bool force = false);
  // Every page of the directory's and the tags' trees.
  std::vector<uint32_t> livePages() const;

 private:
  void loadTags();
  void setHeaderPages();
  std::unique_ptr<PageFile> file_;
  std::unique_ptr<Tree> dir_;
  std::vector<std::pair<std::string, std::unique_ptr<Tree>>> tags_;  // by header offset
};

// A standalone compact index: one tag whose header is at offset 0.
class IdxFile {
 public:
  static std::unique_ptr<IdxFile> open(const std::string& path, bool readOnly = false);
  static std::unique_ptr<IdxFile> create(const std::string& path, const TagDef& def);
  Tree& tree() { return *tree_; }
  PageFile& pages() { return *file_; }
  void flush() { file_->flush(); }

 private:
  std::unique_ptr<PageFile> file_;
  std::unique_ptr<Tree> tree_;
};

// Keys gathered for a bulk build: each padded or cut to the key length, then
// sorted by (key, record) with a radix sort on the first twelve key bytes,
// held in the sort entry itself, so that most steps read no key.
class KeySorter {
 public:
  static constexpr int kPrefix = 12;
  static constexpr int kScratch = 16;
  KeySorter(int keyLength, Fill fill);
  // Room for n keys, so that adding them moves nothing.
  void reserve(size_t n);
  void add(std::string_view key, uint32_t rec);
  // Filling from several threads at once: n slots (their memory untouched
  // until written), put() into each slot by one thread only, then
  // closeSlots() keeps the given runs (first slot, count), in slot order.
  void openSlots(size_t n);
  void put(size_t slot, std::string_view key, uint32_t rec);
  void closeSlots(const std::vector<std::pair<size_t, size_t>>& used);
  // Sorts the keys added; with `firstOfKey` only the first record of each key
  // stays. `duplicate` tells whether any key occurred twice.
  void sort(bool firstOfKey, bool* duplicate = nullptr);
  // After sort(): entry i's key (keyLength bytes; may be built in `scratch`,
  // kScratch bytes, which must stay valid while the key is used) and record.
  const char* key(size_t i, char* scratch) const;
  uint32_t rec(size_t i) const { return recs_[es_[i].idx]; }
  // A hint that entry i's key and record number are wanted soon.
  void prefetch(size_t i) const;
  int keyLength() const { return kl_; }
  // sort(), then the entries as pointers into this sorter (valid until the
  // next call).
  std::vector<std::pair<const char*, uint32_t>> sorted(bool firstOfKey, bool* duplicate = nullptr);
  size_t size() const { return es_.size(); }

 private:
  struct Entry {
    uint64_t h1;   // key bytes 0-7, big-endian, zero past the key's end
    uint32_t h2;   // key bytes 8-11
    uint32_t idx;  // the order added: record number and whole key
  };
  int keyCmp(const Entry& a, const Entry& b) const;
  void radix();
  // Vectors whose growth leaves new elements uninitialised: slots are first
  // touched by the thread that fills them.
  template <class T>
  struct Raw : std::allocator<T> {
    template <class U>
    struct rebind {
      using other = Raw<U>;
    };
    Raw() = default;
    template <class U>
    Raw(const Raw<U>&) {}
    template <class U>
    void construct(U* p) {
      ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
      ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
  };
  int kl_;
  char fill_;
  bool inOrder_ = true;  // records added in rising order
  std::vector<Entry, Raw<Entry>> es_;
  std::vector<uint32_t, Raw<uint32_t>> recs_;
  std::vector<char, Raw<char>> bytes_;  // whole keys by idx, for keys longer than kPrefix
  std::string ordered_;  // sorted(): the keys its result points into
};

// Normalises a tag name: upper case, at most 10 characters.
std::string tagName(std::string_view name);

}  // namespace xb::cdx

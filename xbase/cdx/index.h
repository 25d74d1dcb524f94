// xb::cdx::Index: a compound index with its tags' key and FOR expressions
// compiled against a table's fields, kept current record by record, and
// TagCursor, an ordered walk and seek over one tag.
//
// Promises: check() throws before anything changes; written() moves a
// record's keys in every tag; changes reach the file at flush(). In
// exclusive use a long run of appends keeps the new keys of non-unique tags
// aside and puts them in in key order (a drain) before anything reads or
// changes the tag (Tag::tree() is the readers' door), before an update or a
// removal, at flush() and when they outgrow their share of the memory budget. A tag whose
// collation has no weight table here is still read and walked, but a write to
// the table fails with a clear error rather than leaving that tag stale. A tag
// whose key or FOR expression does not compile (damaged text, a field renamed
// since) is a damaged index: ordering by it, seeking in it and writing the
// table raise Error 114.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xbase/cdx/cdx_file.h"
#include "xbase/cdx/key_expression.h"
#include "xbase/cdx/keys.h"
#include "xbase/dbf/index_hook.h"

namespace xb::cdx {

// Visits every record of a table, in record order.
using RecordVisitor = std::function<void(const dbf::RecordView&)>;
using RecordSource = std::function<void(const RecordVisitor&)>;

// INDEX ON expr TAG name [FOR cond] [UNIQUE | CANDIDATE] [ASCENDING | DESCENDING]
struct IndexOn {
  IndexOn() = default;
  IndexOn(std::string e, std::string t, std::string f = {}, bool u = false, bool c = false, bool d = false, std::string coll = {})
      : expr(std::move(e)), tag(std::move(t)), forExpr(std::move(f)), unique(u), candidate(c), descending(d), collation(std::move(coll)) {}
  std::string expr;
  std::string tag;
  std::string forExpr;
  bool unique = false;
  bool candidate = false;
  bool descending = false;
  std::string collation;  // "" = MACHINE
  // A bare Integer field keyed in the 8-byte numeric form (as other engines
  // write such tags) rather than our 4-byte form; kept by a rebuild.
  bool wideIntegerKeys = false;
};

// Memory mapped for itself (not from the heap): given back whole when freed,
// so that buffers of many megabytes leave no holes behind.
class MappedBytes {
 public:
  MappedBytes() = default;
  explicit MappedBytes(size_t n);
  ~MappedBytes();
  MappedBytes(MappedBytes&& o) noexcept : p_(o.p_), n_(o.n_) { o.p_ = nullptr, o.n_ = 0; }
  MappedBytes& operator=(MappedBytes&& o) noexcept {
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
    return *this;
  }
  char* get() const { return p_; }
  size_t size() const { return n_; }

 private:
  char* p_ = nullptr;
  size_t n_ = 0;
};

// Keys of appended records kept aside for a later insert in key order: each
// entry the key bytes and a 4-byte record number, in blocks of 2^shift()
// entries (at most about `blockBytes` each), sorted in place by sort().
class PendingKeys {
 public:
  PendingKeys(int keyLength, size_t blockBytes);
  int shift() const { return shift_; }
  void add(std::string_view key, char fill, uint32_t rec);
  size_t size() const { return n_; }
  // Bytes held, and those a sort() would take besides.
  size_t bytes() const { return blocks_.size() * (kl_ + 4) << shift_; }
  size_t sortBytes() const;
  // Puts the entries in (key, record) order.
  void sort();
  const std::vector<const char*>& blocks() const { return ptrs_; }

 private:
  char* at(size_t i) const { return blocks_[i >> shift_].get() + (i & ((size_t(1) << shift_) - 1)) * (kl_ + 4); }
  size_t kl_;
  int shift_ = 6;
  size_t n_ = 0;
  bool sorted_ = true;
  std::vector<MappedBytes> blocks_;
  std::vector<const char*> ptrs_;
};

struct KeyRecipe;

// One tag with its compiled expressions.
class Tag {
 public:
  const std::string& name() const { return name_; }
  // The tag's tree with every key kept aside put in (Error 114 when the tree
  // is found damaged then; the keys stay aside and the tree is unchanged).
  Tree& tree() {
    if (pending_ && pending_->size()) drain();
    return *tree_;
  }
  const TagHeader& header() const { return tree_->header(); }
  bool unique() const { return header().options & (opt::Unique | opt::Candidate); }
  bool candidate() const { return header().options & opt::Candidate; }
  bool descending() const { return header().descending; }
  char keyType() const { return type_; }
  // An Integer key kept in the 8-byte numeric form of other engines.
  bool wideIntegerKeys() const { return wideInt_; }
  const Collation& collation() const { return collation_; }
  // Whether our engine can compute this tag's keys (expression and collation known).
  bool maintainable() const { return keyExpr_ && collation_.known() && (header().forExpr.empty() || forExpr_); }
  const std::string& problem() const { return problem_; }
  // Error 114 for a tag whose key or FOR expression did not compile (or
  // whose key length the header contradicts): a damaged tag.
  void requireCompiled() const;
  // The key of a record, or nothing when the FOR condition leaves it out
  // (Error 114 on a tag that did not compile).
  std::optional<std::string> keyOf(const dbf::RecordView& r) const;
  // Whether two images of one record are known to give the same key without
  // computing it: every field the key and FOR expressions read (and the
  // deleted mark, when they read it) holds the same stored bytes in both.
  bool sameInputs(const dbf::RecordView& a, const dbf::RecordView& b) const;
  // Whether the key and FOR expressions are known to read only fields whose
  // stored bytes are their whole value (sameInputs() can tell).
  bool inputsKnown() const { return inputsKnown_; }
  const std::vector<int>& inputs() const { return inputs_; }
  bool readsDeleted() const { return readsDeleted_; }
  // Key bytes to look for a value: `prefix` for a leading part (character
  // tags with EXACT OFF), else the full padded key (Error 114 on a tag that
  // did not compile: its key type is only a guess).
  std::string searchKey(const Value& v, bool exact) const;

 private:
  friend class Index;
  // How this tag's key is made from a record.
  KeyRecipe recipe() const;
  void drain();
  void defer(std::string_view key, uint32_t rec, size_t blockBytes);
  // Keys of appended records not yet in the tree (exclusive use only).
  std::unique_ptr<PendingKeys> pending_;
  std::string name_;
  Tree* tree_ = nullptr;
  uint32_t headerOffset_ = 0;  // stays valid when the tree object is made again
  std::unique_ptr<KeyExpression> keyExpr_, forExpr_;
  Collation collation_{"", 0};
  char type_ = 'C';
  bool wideInt_ = false;  // an 'I' key stored as an 8-byte ordered double
  int codepage_ = 1250;
  std::string problem_;
  std::vector<int> inputs_;  // the fields read, ascending, when inputsKnown_
  bool inputsKnown_ = false, readsDeleted_ = false;
};

class Index {
 public:
  // Opens a CDX; tags are compiled against `fields`. Throws CorruptIndex
  // for a damaged file.
  static std::unique_ptr<Index> open(const std::string& path, std::vector<FieldInfo> fields, int codepage,
                                     bool readOnly = false);
  static std::unique_ptr<Index> create(const std::string& path, std::vector<FieldInfo> fields, int codepage,
                                       bool structural = true);

  CdxFile& file() { return *cdx_; }
  const std::vector<FieldInfo>& fields() const { return fields_; }
  int codepage() const { return codepage_; }

  // INDEX ON: builds the tag by sorting the keys of every record. A
  // CANDIDATE tag over duplicate keys throws Error 1884 and no tag is made;
  // a bad expression throws its Error. An existing tag of that name is replaced.
  Tag& indexOn(const IndexOn& def, const RecordSource& records);
  // Several INDEX ON at once, as one after another would make them (the same
  // file, the same errors where they arise), the keys of all of them made in
  // one pass over the records and sorted side by side. The last tag made.
  Tag* indexOnAll(const std::vector<IndexOn>& defs, const RecordSource& records);
  // DELETE TAG name: false when there is none.
  bool deleteTag(std::string_view name);
  void deleteAllTags();
  // REINDEX: every tag built again from the records.
  void reindex(const RecordSource& records);
  // After the table's structure changed (`fields` is the new one): whether a
  // tag's key over the new fields differs in type or length from its header.
  bool structureChanged(const std::vector<FieldInfo>& fields) const;
  // Every tag made again over `fields`, in the same order, with key lengths
  // from the new structure. The keys are computed first and the new index is
  // written beside the old one and renamed over it, so a failure (a tag that
  // no longer compiles, Error 1884 on a candidate tag) leaves the file as it was.
  void restructure(std::vector<FieldInfo> fields, const RecordSource& records);

  // Tag facts: TAGCOUNT(), TAG(n), KEY(n), FOR(n), CANDIDATE(n); n from 1 in creation order.
  int tagCount() const { return int(tags_.size()); }
  Tag* tag(int n);
  Tag* tag(std::string_view name);
  std::string tagName(int n) const;
  std::string keyText(int n) const;
  std::string forText(int n) const;
  bool candidate(int n) const;

  // Maintenance around one record write (see dbf::IndexHook).
  void check(const dbf::RecordView* old, const dbf::RecordView& now);
  void written(const dbf::RecordView* old, const dbf::RecordView& now);
  // An update that moves no key of any tag (and the open's first checks are
  // done): such a write needs nothing of the index.
  bool keysUnchanged(const dbf::RecordView& old, const dbf::RecordView& now) const;
  // The fields whose stored bytes (with the record number and the deleted
  // mark) decide every tag's keys, ascending; null when some tag's key may
  // depend on more.
  const std::vector<int>* keyInputs() const { return keyInputsKnown_ ? &keyInputs_ : nullptr; }
  // The open's first write has checked every leaf chain (see keysUnchanged()).
  bool chainsVerified() const { return chainsVerified_; }
  // The record's keys leave every tag (the record left the end of the file).
  void removed(const dbf::RecordView& old);
  void flush();
  // Exclusive use: the keys of a long run of appends may be put in later, in
  // key order (see the class comment). Off in shared use, where every change
  // is written under the index's lock.
  void setDeferAppends(bool on);
  // Every key kept aside goes into its tree (Error 114 on a damaged tree,
  // with nothing changed in the file).
  void drain();
  // Keys kept aside are dropped: the trees were built again from the records.
  void dropPending();
  // Shared use: takes the other writers' changes (call under the table's
  // lock). True when another writer had changed the file; with `force`
  // every page is read again whether or not it had.
  bool refresh(bool force = false);
  // What a change is about to trust (the free list) is checked first:
  // throws Error 114 naming the damage, before anything changes. `chains`:
  // also every tag's leaf chain, once an open (not when the trees are rebuilt);
  // `records`: and their record numbers against the record limit (not when a
  // tag is built, whose keys replace any it had: the next record write does).
  void verifyBeforeWrite(bool chains = true, bool records = true);
  // The highest record number the table can have now; the leaf chains'
  // entries are held to it. Unset, only record number 0 is damage.
  void setRecordLimit(std::function<uint32_t()> limit) { recordLimit_ = std::move(limit); }

 private:
  // One INDEX ON compiled (throws its errors), and its tag written from the sorted keys.
  struct TagPlan;
  TagPlan plan(const IndexOn& def) const;
  Tag& writeTag(const IndexOn& def, const TagPlan& p, KeySorter& sorter, bool dup);
  void bind();
  void compile(Tag& t);
  void writtenKeys(const dbf::RecordView* old, const dbf::RecordView& now);
  // An append's keys while appends are deferred (unique tags at once).
  void deferKeys(const dbf::RecordView& now);
  std::unique_ptr<CdxFile> cdx_;
  bool chainsVerified_ = false;  // verifyBeforeWrite walked every leaf chain
  std::function<uint32_t()> recordLimit_;
  std::vector<FieldInfo> fields_;
  int codepage_ = 1250;
  std::vector<std::unique_ptr<Tag>> tags_;  // creation order
  std::vector<int> keyInputs_;  // see keyInputs()
  bool keyInputsKnown_ = true;
  // A run this long of appends (no update or removal between) starts
  // keeping keys aside; a single append stays immediate.
  static constexpr uint32_t kDeferAfter = 256;
  bool deferring(const dbf::RecordView* old) const { return deferAppends_ && !old && appendRun_ >= kDeferAfter; }
  bool deferAppends_ = false;
  uint32_t appendRun_ = 0;
  // While keys are kept aside, half the memory budget is theirs (and their
  // sort's); the page cache keeps to the other half.
  size_t share_ = 0;
  PageFile* shareFile_ = nullptr;  // the file the share is reserved on
  void releaseShare();
  // The keys a write made, two a tag (by position): the old image's and the
  // new one's. An update's keys are asked for by the look before the lock,
  // by check() and by written(); an append's by check() and written(). Each
  // is valid while the tag, the record number, deleted mark and stored bytes
  // of the fields the key reads are what it was made of.
  struct CheckedKey {
    bool valid = false;
    bool deleted = false;
    const Tag* tag = nullptr;
    uint32_t rec = 0;
    std::string inputs;
    std::optional<std::string> key;
  };
  mutable std::vector<CheckedKey> checked_;
  enum Image { OldImage = 0, NewImage = 1 };
  // The key of `r` for tag `ti`, made once for the same bytes.
  const std::optional<std::string>& keyFor(size_t ti, Image image, const Tag& t, const dbf::RecordView& r) const;
  void forgetKeys() const;
  void fitKeys() const;
};

// An ordered position on one tag. Descending tags walk their keys backwards.
// `accept` (optional) skips records, e.g. deleted ones under SET DELETED ON or
// those a filter leaves out.
class TagCursor {
 public:
  // `reverse`: SET ORDER TO ... DESCENDING on an ascending tag (or ASCENDING
  // on a descending one) walks the tag against its own direction.
  explicit TagCursor(Tag& tag, bool reverse = false) : tag_(&tag), reverse_(reverse) {}
  std::function<bool(uint32_t recno)> accept;

  bool top();     // false when the tag holds no acceptable record (eof)
  bool bottom();
  // Moves n records in tag order; false (at eof/bof) when it runs off an end.
  bool skip(long n = 1);
  bool eof() const { return !pos_.valid() && !bof_; }
  bool bof() const { return bof_; }
  uint32_t recno() const { return pos_.valid() ? tag_->tree().recAt(pos_) : 0; }
  std::string key() const { return pos_.valid() ? std::string(tag_->tree().keyAt(pos_)) : std::string(); }

  // SEEK: true when found. Not found: with `nearSeek` the cursor stays on the
  // next record in tag order (eof when none follows); without it, at eof.
  bool seek(const Value& v, bool exact, bool nearSeek);
  // Places the cursor on a record's own entry (after GO n); false when the record has none.
  bool gotoRecord(const dbf::RecordView& r);
  // Places the cursor on the entry (key, rec), or the first one after it
  // when the tag no longer holds it (after its pages were read again);
  // false in that case.
  bool gotoEntry(std::string_view key, uint32_t rec);

 private:
  Pos firstMatchOrNext(const std::string& k, bool& found) const;
  Pos logicalNext(Pos p) const;
  Pos logicalPrev(Pos p) const;
  bool backwards() const { return tag_->descending() != reverse_; }
  Tag* tag_;
  bool reverse_ = false;
  Pos pos_;
  bool bof_ = false;
};

// KEYMATCH(): whether the key is in the tag (the record pointer does not move).
bool keyMatch(Tag& tag, const Value& v);
// INDEXSEEK(): like SEEK without moving; returns the record number found, or 0.
uint32_t indexSeek(Tag& tag, const Value& v, bool exact);

}  // namespace xb::cdx

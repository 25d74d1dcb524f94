// StructuralIndex: the structural compound index of an open table, kept
// current through the table's IndexHook, with the index commands on top
// (INDEX ON, DELETE TAG, REINDEX, tag facts, ordered cursors).
//
// Exclusive tables keep changed pages in a cache written at flush() (close,
// commit, explicit flush), or between two records when they alone exceed the
// index memory budget. Shared tables take the index's lock from check()
// to the end of written(), read the other writers' changes first and write
// theirs before letting go, so no other process sees a half-changed tree.
// An update that moves no key of any tag (after the open's first write)
// takes neither the lock nor any page: it changes nothing of the index.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "xbase/cdx/check.h"
#include "xbase/cdx/index.h"
#include "xbase/dbf/index_hook.h"
#include "xbase/dbf/table.h"

namespace xb::cdx {

// Registers the opener of structural indexes with the table module; call once
// at program start (tables opened before it open read-only when indexed).
void registerStructuralIndexes();

// The memory one open index's page cache may take, of the current runtime
// (default 32 MB); read when an index is opened.
struct IndexMemorySetting {
  size_t bytes = size_t(32) << 20;
};
IndexMemorySetting& indexMemory();

// The fields of a table as the key compiler needs them.
std::vector<FieldInfo> fieldsOf(const dbf::Table& t);
// Every record of a table, in record order.
RecordSource recordsOf(dbf::Table& t);
// The tags a recovered tag directory describes, as they are made again.
std::vector<IndexOn> tagsOf(const Recovery& rec, const dbf::Table& t);
// The whole index made again beside `cdxPath` with `tags`, checked against
// the records, synced and renamed over the old file; any failure throws and
// leaves the old file alone. The table is open exclusively.
void rebuildBeside(dbf::Table& t, const std::string& cdxPath, const std::vector<IndexOn>& tags);

class StructuralIndex final : public dbf::IndexHook {
 public:
  // Opens the CDX of a table. A damaged file throws xb::Error 114 naming the damage.
  static std::unique_ptr<StructuralIndex> open(dbf::Table& t, const std::string& cdxPath);
  // The table's structural index, or nullptr when it has none of ours.
  static StructuralIndex* of(dbf::Table& t);
  // The table's structural index, creating an empty CDX beside it when it has
  // none. Throws Error 1705 when the table is not exclusive or is read-only.
  static StructuralIndex& ensure(dbf::Table& t);
  ~StructuralIndex() override;  // gives back disk room taken ahead

  Index& index() { return *index_; }
  bool shared() const { return shared_; }

  // INDEX ON ... TAG: built from the table's records by sorting. A failure
  // (bad expression, Error 1884 on a candidate tag) leaves the index as it
  // was; when ensure() had just made the file for this tag, the file is
  // removed and the table has no structural index again (this object is gone).
  Tag& indexOn(const IndexOn& def);
  // Several INDEX ON at once (Index::indexOnAll): one pass over the records.
  Tag* indexOnAll(const std::vector<IndexOn>& defs);
  bool deleteTag(std::string_view name);
  void deleteAllTags();
  void reindex();
  // The checker with the table's records.
  CheckReport check();

  // For a reader of a shared table: the other writers' changes, then a shared
  // lock held while the guard lives (a walk never sees a half-written tree).
  // With `reload` every page is read again, changed or not.
  class ReadGuard {
   public:
    explicit ReadGuard(StructuralIndex& s, bool reload = false);
    ~ReadGuard();
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

   private:
    StructuralIndex& s_;
    bool locked_ = false;
    bool heldOnly_ = false;  // the setting of the read this guard is inside
  };

  // An ordered read of the tags (a step of a walk, a seek): runs `op` on the
  // pages held. In shared use, when SET REFRESH's interval has passed since
  // the other writers' changes were last looked at (-1: always; 0: only
  // after a lock) or the table took a lock since, they are taken first and
  // `op` runs under the index's shared lock. Outside that lock `op` reads
  // only the pages held, which are all of one moment of the file: one it
  // lacks is read under the lock, with the other writers' changes taken
  // first when there are any, and `op` runs again there. A page that fails
  // to read outside the lock may belong to another writer's change in
  // progress: every page is read again and `op` runs again under the lock,
  // so only a failure there reaches the caller. `op` must leave nothing
  // behind that a second run would repeat (the caller puts its position
  // back first).
  template <class F>
  decltype(auto) read(F&& op) {
    if (!shared_ || locked_) return op();
    if (lookDue()) {
      ReadGuard g(*this);
      return op();
    }
    bool reload = false;
    try {
      HeldOnly held(*this);
      return op();
    } catch (const PageNotHeld&) {
    } catch (const CorruptIndex&) {
      reload = true;
    }
    ReadGuard g(*this, reload);
    return op();
  }
  // Changes whenever the pages held were dropped (positions in them are stale).
  uint64_t generation() { return index_->file().pages().generation(); }

  // dbf::IndexHook
  void check(const dbf::RecordView* old, const dbf::RecordView& now) override;
  void written(const dbf::RecordView* old, const dbf::RecordView& now) override;
  void removed(const dbf::RecordView& old) override;
  void rebuild(dbf::Table& table) override;
  void flush() override;
  void locked() override { lockSeen_ = true; }
  const std::vector<int>* keyFields() const override;

 private:
  // The INDEX ON steps around `make`: the lock, the flush, the table's flag,
  // and no empty file left behind when it fails.
  Tag* makeTags(const std::function<Tag*()>& make);
  StructuralIndex() = default;
  // One reading of the file at open (throws CorruptIndex, std::system_error).
  static void openPass(StructuralIndex& s, dbf::Table& t, const std::string& cdxPath);
  // The file was left by an exclusive writer that never reached its last
  // flush: every tag is built again from the records before anything reads
  // through it. Throws CorruptIndex where the trees cannot be built on
  // (exclusive: the caller makes the file again whole), Error 114 where the
  // open cannot make it whole (read-only, another holds the index, shared on
  // a damaged tree).
  void coverTable(dbf::Table& t, const std::string& cdxPath);
  // Pages not held are not read while it lives (read() outside the lock).
  struct HeldOnly {
    explicit HeldOnly(StructuralIndex& s) : pf(s.index_->file().pages()), was(pf.setHeldOnly(true)) {}
    ~HeldOnly() { pf.setHeldOnly(was); }
    PageFile& pf;
    bool was;
  };
  bool lookDue() const;
  void looked();
  int64_t lookedMs_ = 0;  // when the change counter was last read (at the latest)
  mutable int64_t clockMs_ = 0;  // the clock's last reading
  bool lockSeen_ = false;  // the table took a lock since
  void lockForWrite();
  void release();
  void syncTableFlag();
  dbf::Table* table_ = nullptr;
  std::unique_ptr<Index> index_;
  bool shared_ = false;
  bool locked_ = false;
  bool createdEmpty_ = false;  // made by ensure(), no tag built yet
  bool untouched_ = false;     // check() found the write changes no key
  // keyFields()'s answer for the tags it was found for: the same tag
  // objects of the same file, read since the same drop of its pages.
  struct KeyFieldsSeen {
    const PageFile* pages = nullptr;
    uint64_t generation = ~0ull;
    std::vector<const Tag*> tags;
    bool maintainable = false;
  };
  mutable KeyFieldsSeen keyFieldsSeen_;
  std::string untouchedOld_, untouchedNew_, image_;  // the records it saw (imageOf)
  // An exclusive open keeps changed pages in memory: the disk room for the
  // pages a record's keys may add is taken before the record is written.
  void reserveRoom();
  int64_t reserved_ = 0;
  bool reserving_ = true;  // false: the file system cannot reserve; pages are written at once
};

}  // namespace xb::cdx

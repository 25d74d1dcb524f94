#include "xbase/cdx/hook/structural_index.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "xbase/cdx/bulk_build.h"
#include "xbase/dbf/disk_space.h"
#include "xbase/dbf/refresh.h"
#include "xbase/text/codepage.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::cdx {

namespace {

// A journal's settling found the index torn: made again whole from the tag
// definitions the old file still holds.
void rebuildWhole(dbf::Table& t, const std::string& cdxPath) {
  Recovery rec = recoverTags(cdxPath, (t.header().flags & 1) != 0);
  if (!rec.complete())
    throw Error(err::IndexCorrupt, "Index " + cdxPath + " is damaged and its tag definitions cannot all be read back.");
  rebuildBeside(t, cdxPath, tagsOf(rec, t));
}

// Journals of crashed writers are settled with the index kept right by any
// program that links the index module, whether it opens indexes or not.
const bool kRecoveryOpener = [] {
  dbf::setRecoveryIndexOpener([](dbf::Table& t, const std::string& cdx) -> std::unique_ptr<dbf::IndexHook> {
    return StructuralIndex::open(t, cdx);
  });
  dbf::setRecoveryIndexRebuilder(rebuildWhole);
  return true;
}();
}  // namespace

IndexMemorySetting& indexMemory() { return rt().ext<IndexMemorySetting>(); }

void registerStructuralIndexes() {
  dbf::setStructuralIndexOpener([](dbf::Table& t, const std::string& cdx) -> std::unique_ptr<dbf::IndexHook> {
    return StructuralIndex::open(t, cdx);
  });
}

std::vector<IndexOn> tagsOf(const Recovery& rec, const dbf::Table& t) {
  std::vector<IndexOn> specs;
  for (const auto& tg : rec.tags) {
    const TagHeader& th = tg.header;
    IndexOn on;
    on.tag = tg.name;
    on.expr = toUtf8(th.keyExpr, t.codepage());
    on.forExpr = toUtf8(th.forExpr, t.codepage());
    on.unique = (th.options & opt::Unique) != 0 && (th.options & opt::Candidate) == 0;
    on.candidate = (th.options & opt::Candidate) != 0;
    on.descending = th.descending;
    on.collation = th.collation;
    on.wideIntegerKeys = th.keyLength == 8;  // used only for a bare Integer key
    specs.push_back(on);
  }
  return specs;
}

void rebuildBeside(dbf::Table& t, const std::string& cdxPath, const std::vector<IndexOn>& tags) {
  const std::string tmp = cdxPath + ".rebuild";
  std::error_code ec;
  std::filesystem::remove(tmp, ec);
  // Held under flock while it is built: the next open of the table removes
  // the file a killed rebuild left, and never one being built.
  int building = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (building < 0 || ::flock(building, LOCK_EX | LOCK_NB) != 0) {
    if (building >= 0) ::close(building);
    throw Error(err::FileAccessDenied, "Cannot create " + tmp + ".");
  }
  try {
    auto ix = Index::create(tmp, fieldsOf(t), t.codepage(), true);
    for (const auto& on : tags) ix->indexOn(on, recordsOf(t));
    ix->flush();
    RecordSource rs = recordsOf(t);
    CheckReport rep = checkIndex(*ix, &rs);
    if (!rep.ok()) throw Error(err::IndexCorrupt, "The index built again for " + cdxPath + " does not check: " + rep.problems.front());
    if (::fsync(building) != 0) throw Error(err::FileAccessDenied, "Cannot write " + tmp + ".");
    ix.reset();
    if (::rename(tmp.c_str(), cdxPath.c_str()) != 0) throw Error(err::FileAccessDenied, "Cannot replace " + cdxPath + ".");
  } catch (...) {
    std::filesystem::remove(tmp, ec);
    ::close(building);
    throw;
  }
  ::close(building);  // the lock goes with the name: the file is the index now
  std::filesystem::path dir = std::filesystem::path(cdxPath).parent_path();
  if (int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::vector<FieldInfo> fieldsOf(const dbf::Table& t) {
  std::vector<FieldInfo> fs;
  for (const auto& f : t.fields()) fs.push_back({f.name, f.type, f.width, f.decimals, f.nullable});
  return fs;
}

namespace {

// An exclusive table's records in ranges, read in blocks by the table itself
// (no read cache, no shared position). Nobody else writes an exclusive table
// and this pass writes nothing, so every thread reads what the table holds.
// Only fields whose value comes from the stored bytes alone are offered.
class TableRanges final : public RecordRanges {
 public:
  explicit TableRanges(dbf::Table& t) : t_(t) {}
  uint32_t count() const override { return t_.cachedRecordCount(); }
  bool decodes(int index) const override {
    if (index < 0 || index >= t_.fieldCount()) return false;
    char type = t_.fields()[size_t(index)].type;
    return type == 'D' || type == 'I' || type == 'L';
  }
  bool visit(uint32_t first, uint32_t last, const std::function<void(const dbf::RecordView&)>& v) const override {
    const size_t rl = t_.header().recordLength;
    if (rl == 0 || first == 0 || last < first || last > count()) return false;
    constexpr uint32_t kBlock = 512;
    std::vector<char> buf(size_t(kBlock) * rl);
    dbf::Record view;
    for (uint32_t r = first; r <= last;) {
      const uint32_t m = std::min(kBlock, last - r + 1);
      if (!t_.copyStoredRecords(r, m, buf.data())) return false;
      for (uint32_t j = 0; j < m; ++j) {
        view.loadStored(t_, buf.data() + size_t(j) * rl, r + j);
        v(view);
      }
      r += m;
    }
    return true;
  }

 private:
  dbf::Table& t_;
};

}  // namespace

RecordSource recordsOf(dbf::Table& t) {
  RangedRecords rr;
  if (t.mode() == dbf::OpenMode::Exclusive) rr.ranges = std::make_shared<TableRanges>(t);
  rr.plain = [&t](const RecordVisitor& visit) {
    uint32_t n = t.recordCount();
    dbf::Record r;
    for (uint32_t i = 1; i <= n; ++i) {
      if (!t.tryRead(i, r)) break;
      visit(r);
    }
  };
  return rr;
}

std::unique_ptr<StructuralIndex> StructuralIndex::open(dbf::Table& t, const std::string& cdxPath) {
  const bool shared = t.mode() == dbf::OpenMode::Shared;
  std::unique_ptr<StructuralIndex> s(new StructuralIndex());
  s->table_ = &t;
  s->shared_ = shared;
  // A shared open reads the directory and the roots without the index's
  // lock; what fails to read may be another writer's change in progress, so
  // it is read once more under the shared lock, taken as readers take it
  // (on a descriptor of its own), and only a failure then is damage.
  int guardFd = -1;
  struct Guard {
    int& fd;
    ~Guard() {
      if (fd >= 0) {
        PageFile::unlockDescriptor(fd);
        ::close(fd);
      }
    }
  } guard{guardFd};
  bool rebuilt = false;
  for (int pass = 0;; ++pass) {
    try {
      openPass(*s, t, cdxPath);
      if (s->index_->file().pages().unfinishedWriter()) s->coverTable(t, cdxPath);
      return s;
    } catch (const CorruptIndex& e) {
      // A writer killed inside a flush may also have left pages that do not
      // read: alone on the table, the open makes the file again whole.
      if (!rebuilt && t.mode() == dbf::OpenMode::Exclusive && PageFile::unfinishedWriter(cdxPath)) {
        s->index_.reset();
        rebuildWhole(t, cdxPath);
        rebuilt = true;
        continue;
      }
      if (shared && pass == 0) {
        guardFd = ::open(cdxPath.c_str(), O_RDONLY);
        if (guardFd >= 0 && PageFile::lockDescriptor(guardFd, false)) {
          s->index_.reset();
          continue;
        }
      }
      throw Error(err::IndexCorrupt, "Index " + cdxPath + " is damaged: " + e.what());
    } catch (const std::system_error& e) {
      throw Error(err::FileAccessDenied, errorText(err::FileAccessDenied) + " " + e.what());
    }
  }
}

namespace {
int64_t monoMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void StructuralIndex::openPass(StructuralIndex& self, dbf::Table& t, const std::string& cdxPath) {
  StructuralIndex* s = &self;
  {
    s->index_ = Index::open(cdxPath, fieldsOf(t), t.codepage(), t.readOnly());
    // Keys name records the file holds, or appends of this open not yet written.
    s->index_->setRecordLimit([&t] { return std::max(t.cachedRecordCount(), t.recordsInFile()); });
    s->clockMs_ = monoMs();
    s->looked();
    // Shared writers flush every change: leaves are kept encoded as they change.
    s->index_->file().pages().setKeepImages(s->shared_);
    // An exclusive writer keeps its changes in memory: the file says so meanwhile.
    s->index_->file().pages().setMarkChanges(!s->shared_ && !t.readOnly());
    s->index_->file().pages().setBudget(indexMemory().bytes);
    // Alone on the file: appended keys may go in in bulk, in key order.
    s->index_->setDeferAppends(!s->shared_ && !t.readOnly());
    // Every tag's root must decode now rather than at the first seek.
    for (int i = 1; i <= s->index_->tagCount(); ++i) s->index_->tag(i)->tree().first();
    // The table says it has tags and the file holds more than an empty
    // directory: a directory that lists none has lost them, and writing on
    // would leave every tag stale.
    PageFile& pf = s->index_->file().pages();
    if ((t.header().flags & 0x01) && s->index_->tagCount() == 0 && pf.fileSize() > 1024 + kPageSize)
      throw CorruptIndex("the tag directory lists no tags, but the file holds " + std::to_string(pf.pageCount() - 3) +
                         " more pages");
  }
}

void StructuralIndex::coverTable(dbf::Table& t, const std::string& cdxPath) {
  const std::string why = "it was left by a writer that ended before it had written all its changes";
  if (t.readOnly()) throw CorruptIndex(why);
  PageFile& pf = index_->file().pages();
  auto refuse = [&](const std::string& more) {
    release();
    throw Error(err::IndexCorrupt, "Index " + cdxPath + " is damaged: " + why + more);
  };
  if (shared_) {
    // Other users of the table wait on the index's lock meanwhile.
    if (!pf.lock(true)) refuse(", and another program holds it");
    locked_ = true;
  }
  try {
    if (shared_) index_->refresh(true);  // another open may have made it whole meanwhile
    if (pf.unfinishedWriter()) {
      index_->reindex(recordsOf(t));
      index_->dropPending();
      index_->flush();
      pf.clearUnfinishedWriter();
    }
  } catch (const CorruptIndex& e) {
    if (!shared_) throw;
    refuse(std::string("; ") + e.what());
  }
  release();
}

StructuralIndex* StructuralIndex::of(dbf::Table& t) { return dynamic_cast<StructuralIndex*>(t.indexHook()); }

StructuralIndex& StructuralIndex::ensure(dbf::Table& t) {
  if (auto* s = of(t)) return *s;
  if (t.readOnly()) throw Error::of(err::FileAccessDenied);
  // A damaged index found at open is not replaced by a new one here: that
  // would drop its other tags. REINDEX (xbtool reindex) rebuilds it whole.
  if (t.writeRefusal() == err::IndexCorrupt) throw Error(err::IndexCorrupt, t.writeRefusalText());
  if (t.mode() != dbf::OpenMode::Exclusive) throw Error(err::FileAccessDenied, "File must be opened exclusively to create its index.");
  std::filesystem::path p(t.path());
  std::string ext = p.extension().string();
  bool upper = !ext.empty() && std::isupper(static_cast<unsigned char>(ext.back()));
  p.replace_extension(upper ? ".CDX" : ".cdx");
  std::unique_ptr<StructuralIndex> s(new StructuralIndex());
  s->table_ = &t;
  s->index_ = Index::create(p.string(), fieldsOf(t), t.codepage(), true);
  s->index_->file().pages().setBudget(indexMemory().bytes);
  s->index_->setDeferAppends(true);
  s->index_->flush();
  s->index_->file().pages().setMarkChanges(true);
  s->createdEmpty_ = true;
  StructuralIndex& ref = *s;
  t.setIndexHook(std::move(s));
  return ref;
}

void StructuralIndex::lockForWrite() {
  if (!shared_ || locked_) return;
  if (!index_->file().pages().lock(true)) throw Error::of(err::FileInUseByAnother);
  locked_ = true;
  // Another writer moved the index's change counter: it wrote records too.
  if (index_->refresh() && table_) table_->dropReadCache();
  looked();
}

bool StructuralIndex::lookDue() const {
  if (lockSeen_) return true;
  double s = dbf::refreshSetting().buffers;
  if (s < 0) return true;
  if (s == 0) return false;
  clockMs_ = monoMs();
  return double(clockMs_ - lookedMs_) >= s * 1000;
}

// No clock read here (a writer looks at every index lock): the look is taken
// as made at the last reading of the clock, which is no later than now, so
// the next look falls due no later than SET REFRESH asks.
void StructuralIndex::looked() {
  lookedMs_ = clockMs_;
  lockSeen_ = false;
}

void StructuralIndex::release() {
  if (!locked_) return;
  index_->file().pages().unlock();
  locked_ = false;
}

Tag& StructuralIndex::indexOn(const IndexOn& def) {
  return *makeTags([&] { return &index_->indexOn(def, recordsOf(*table_)); });
}

Tag* StructuralIndex::indexOnAll(const std::vector<IndexOn>& defs) {
  return makeTags([&] { return index_->indexOnAll(defs, recordsOf(*table_)); });
}

Tag* StructuralIndex::makeTags(const std::function<Tag*()>& make) {
  lockForWrite();
  try {
    Tag* t = make();
    if (shared_) {
      index_->flush();
      release();
    }
    createdEmpty_ = false;
    syncTableFlag();
    return t;
  } catch (...) {
    release();
    if (createdEmpty_ && index_->tagCount() == 0 && table_) {
      // The file this INDEX ON would have started goes again: no empty index
      // is left beside the table. This object dies with the hook.
      std::string path = index_->file().pages().path();
      dbf::Table* t = table_;
      std::exception_ptr e = std::current_exception();
      t->setIndexHook(nullptr);
      std::error_code ec;
      std::filesystem::remove(path, ec);
      std::rethrow_exception(e);
    }
    throw;
  }
}

bool StructuralIndex::deleteTag(std::string_view name) {
  lockForWrite();
  bool ok = index_->deleteTag(name);
  if (shared_) index_->flush();
  release();
  syncTableFlag();
  return ok;
}

void StructuralIndex::deleteAllTags() {
  lockForWrite();
  index_->deleteAllTags();
  if (shared_) index_->flush();
  release();
  syncTableFlag();
}

// The table's header says whether it has a structural index: set with the first
// tag, cleared with the last, so the next open of the table opens (or skips) it.
void StructuralIndex::syncTableFlag() {
  if (!table_ || table_->readOnly()) return;
  bool want = index_->tagCount() > 0;
  if (bool(table_->header().flags & 0x01) == want) return;
  // A flush first: the index must be on disk before a header points at it.
  if (!shared_) index_->flush();
  table_->setStructuralIndexFlag(want);
}

void StructuralIndex::reindex() {
  lockForWrite();
  try {
    index_->reindex(recordsOf(*table_));
    index_->dropPending();  // the records gave every key
    index_->flush();
  } catch (...) {
    release();
    throw;
  }
  release();
}

CheckReport StructuralIndex::check() {
  ReadGuard g(*this);
  index_->drain();  // the file is checked with every key in it
  RecordSource rs = recordsOf(*table_);
  return checkIndex(*index_, &rs);
}

StructuralIndex::ReadGuard::ReadGuard(StructuralIndex& s, bool reload) : s_(s) {
  if (!s.shared_ || s.locked_) return;
  PageFile& pf = s.index_->file().pages();
  if (!pf.lock(false)) throw Error::of(err::FileInUseByAnother);
  locked_ = true;
  heldOnly_ = pf.setHeldOnly(false);  // under the lock every page reads
  try {
    if (s.index_->refresh(reload) && s.table_) s.table_->dropReadCache();
  } catch (...) {
    pf.setHeldOnly(heldOnly_);
    pf.unlock();
    throw;
  }
  s.looked();
}

StructuralIndex::ReadGuard::~ReadGuard() {
  if (!locked_) return;
  PageFile& pf = s_.index_->file().pages();
  pf.setHeldOnly(heldOnly_);
  pf.unlock();
}

StructuralIndex::~StructuralIndex() {
  if (index_ && reserved_ > 0) dbf::releaseSpace(index_->file().pages().descriptor(), reserved_);
}

void StructuralIndex::reserveRoom() {
  if (shared_ || !reserving_) return;
  PageFile& pf = index_->file().pages();
  // Each tag may split a leaf and every branch above it: four pages a tag
  // covers trees up to three levels deep, the rest comes from the room ahead.
  int64_t end = int64_t(pf.fileSize()) + int64_t(index_->tagCount() * 4 + 2) * kPageSize;
  if (!dbf::reserveSpace(pf.descriptor(), end, int64_t(64) * 1024, reserved_, pf.path())) reserving_ = false;
}

namespace {
// What a record's keys are made of: its number, deleted mark and stored
// fields (only those the keys read, when the index knows them).
void imageOf(const dbf::RecordView& r, const std::vector<int>* inputs, std::string& out) {
  const uint32_t n = r.recno();
  out.assign(reinterpret_cast<const char*>(&n), sizeof n);
  out.push_back(r.deleted() ? '*' : ' ');
  if (inputs) {
    for (int i : *inputs) out.append(r.rawField(i));
    return;
  }
  for (int i = 0; i < r.fieldCount(); ++i) out.append(r.rawField(i));
}
}  // namespace

void StructuralIndex::check(const dbf::RecordView* old, const dbf::RecordView& now) {
  // An update that keeps every key leaves the index as it is: its lock, its
  // change counter and its pages are not needed (the record lock guards the record).
  untouched_ = shared_ && old && !locked_ && index_->keysUnchanged(*old, now);
  if (untouched_) {
    imageOf(*old, index_->keyInputs(), untouchedOld_);
    imageOf(now, index_->keyInputs(), untouchedNew_);
    return;
  }
  lockForWrite();
  try {
    reserveRoom();
    // Before the record is written (an append's keys may be kept aside, away from every page).
    index_->file().pages().beginChange();
    index_->check(old, now);
  } catch (...) {
    release();
    throw;
  }
}

void StructuralIndex::written(const dbf::RecordView* old, const dbf::RecordView& now) {
  // Only for the records check() saw, byte for byte in what the keys are
  // made of (a write that failed between the two leaves the flag behind).
  // Null and length marks are not among the bytes a view shows: unless every
  // key is known to read none, tables with such fields compare the keys again.
  bool untouched = untouched_ && old;
  untouched_ = false;
  const auto marked = [](const dbf::FieldDef& f) { return f.nullable || f.type == 'V' || f.type == 'Q'; };
  const std::vector<int>* inputs = index_->keyInputs();
  if (untouched && !inputs && table_ && std::any_of(table_->fields().begin(), table_->fields().end(), marked)) {
    untouched = index_->keysUnchanged(*old, now);
  } else if (untouched) {
    imageOf(*old, inputs, image_);
    untouched = image_ == untouchedOld_;
    if (untouched) {
      imageOf(now, inputs, image_);
      untouched = image_ == untouchedNew_;
    }
  }
  if (untouched) return;
  lockForWrite();
  try {
    index_->written(old, now);
    if (shared_ || !reserving_) index_->flush();
  } catch (...) {
    release();
    throw;
  }
  release();
}

void StructuralIndex::removed(const dbf::RecordView& old) {
  lockForWrite();
  try {
    index_->removed(old);
    if (shared_) index_->flush();
  } catch (...) {
    release();
    throw;
  }
  release();
}

void StructuralIndex::rebuild(dbf::Table& table) {
  table_ = &table;
  lockForWrite();
  try {
    // After ALTER TABLE the tags take their key lengths from the new fields.
    std::vector<FieldInfo> fs = fieldsOf(table);
    if (!shared_ && index_->structureChanged(fs)) {
      index_->flush();
      index_->restructure(std::move(fs), recordsOf(table));
    } else {
      index_->reindex(recordsOf(table));
    }
    index_->dropPending();  // the records gave every key
    if (shared_) index_->flush();
  } catch (...) {
    release();
    throw;
  }
  release();
}

const std::vector<int>* StructuralIndex::keyFields() const {
  // Until the open's first write has checked the index, every write reaches
  // check(), so a damaged file is reported whatever the write changes; a tag
  // it cannot keep must reach it too, which refuses the write.
  if (!index_->chainsVerified()) return nullptr;
  // Every tag's header is visited only when the tags may have changed: a
  // tag made, replaced or removed here is another object, one of another
  // writer comes with a new generation of the pages.
  const PageFile& pf = index_->file().pages();
  const int n = index_->tagCount();
  KeyFieldsSeen& seen = keyFieldsSeen_;
  bool same = seen.pages == &pf && seen.generation == pf.generation() && int(seen.tags.size()) == n;
  for (int i = 0; same && i < n; ++i) same = seen.tags[size_t(i)] == index_->tag(i + 1);
  if (!same) {
    seen.pages = &pf;
    seen.generation = pf.generation();
    seen.tags.clear();
    seen.maintainable = true;
    for (int i = 1; i <= n; ++i) {
      seen.tags.push_back(index_->tag(i));
      seen.maintainable = seen.maintainable && index_->tag(i)->maintainable();
    }
  }
  return seen.maintainable ? index_->keyInputs() : nullptr;
}

void StructuralIndex::flush() {
  index_->flush();
  index_->file().pages().endChanges();  // everything is written: the index covers the table
  release();
}

}  // namespace xb::cdx

#include "xbase/cdx/index.h"

#include "xbase/cdx/bulk_build.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <thread>

#include <sys/mman.h>

#include "xbase/text/codepage.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"

namespace xb::cdx {

namespace {

constexpr int kMaxKey = 240;

Fill fillFor(char type, const Collation& c) { return type == 'C' && c.machine() ? Fill::Blank : Fill::Zero; }

int keyLengthFor(const KeyExpression& e, const Collation& c) {
  switch (e.type()) {
    case 'C':
      return c.keyLength(e.width());
    case 'I':
      return 4;
    case 'L':
      return 1;
    default:
      return 8;
  }
}

// The keys of every recipe into its sorter: on several threads where the
// source and the expressions allow it, else in one pass in record order.
void gatherAll(const RecordSource& records, const std::vector<KeyRecipe>& recipes, std::vector<KeySorter*> sorters) {
  if (gatherKeys(records, recipes, sorters)) return;
  if (uint32_t n = recordCountHint(records))
    for (KeySorter* s : sorters) s->reserve(n);
  std::string k;
  records([&](const dbf::RecordView& r) {
    for (size_t i = 0; i < recipes.size(); ++i)
      if (recipes[i].make(r, k)) sorters[i]->add(k, r.recno());
  });
}

[[noreturn]] void notMaintainable(const Tag& t) {
  throw Error(err::IndexCorrupt, "Index tag " + t.name() + " cannot be updated: " + t.problem());
}

}  // namespace

KeyRecipe Tag::recipe() const { return {keyExpr_.get(), forExpr_.get(), &collation_, wideInt_}; }

void Tag::requireCompiled() const {
  if (!keyExpr_) throw Error(err::IndexCorrupt, "Index tag " + name_ + " is damaged: " + problem_);
}

std::optional<std::string> Tag::keyOf(const dbf::RecordView& r) const {
  requireCompiled();
  std::string k;
  if (!recipe().make(r, k)) return std::nullopt;
  return k;
}

bool Tag::sameInputs(const dbf::RecordView& a, const dbf::RecordView& b) const {
  if (!inputsKnown_) return false;
  if (readsDeleted_ && a.deleted() != b.deleted()) return false;
  for (int i : inputs_)
    if (a.rawField(i) != b.rawField(i)) return false;
  return true;
}

// ------------------------------------------------------------------ PendingKeys

MappedBytes::MappedBytes(size_t n) : n_(n) {
  if (n == 0) return;
  void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  p_ = static_cast<char*>(p);
}

MappedBytes::~MappedBytes() {
  if (p_) ::munmap(p_, n_);
}

PendingKeys::PendingKeys(int keyLength, size_t blockBytes) : kl_(size_t(keyLength)) {
  while (shift_ < 12 && (kl_ + 4) << (shift_ + 1) <= blockBytes) ++shift_;
}

void PendingKeys::add(std::string_view key, char fill, uint32_t rec) {
  if (n_ == blocks_.size() << shift_) {
    blocks_.emplace_back((kl_ + 4) << shift_);
    ptrs_.push_back(blocks_.back().get());
  }
  char* e = at(n_);
  const size_t len = std::min(key.size(), kl_);
  std::memcpy(e, key.data(), len);
  std::memset(e + len, fill, kl_ - len);
  std::memcpy(e + kl_, &rec, 4);
  ++n_;
  sorted_ = false;
}

namespace {
// Twelve key bytes as big-endian numbers, and the entry's place.
struct SortEntry {
  uint64_t h1;
  uint32_t h2, i;
};
}  // namespace

size_t PendingKeys::sortBytes() const { return n_ * sizeof(SortEntry); }

void PendingKeys::sort() {
  if (sorted_) return;
  const size_t stride = kl_ + 4;
  MappedBytes esBytes(n_ * sizeof(SortEntry));
  SortEntry* es = reinterpret_cast<SortEntry*>(esBytes.get());
  const size_t hl = std::min<size_t>(kl_, 12);
  for (size_t i = 0; i < n_; ++i) {
    const uint8_t* k = reinterpret_cast<const uint8_t*>(at(i));
    uint64_t h1 = 0;
    uint32_t h2 = 0;
    for (size_t b = 0; b < 8; ++b) h1 = (h1 << 8) | (b < hl ? k[b] : 0);
    for (size_t b = 8; b < 12; ++b) h2 = (h2 << 8) | (b < hl ? k[b] : 0);
    es[i] = {h1, h2, uint32_t(i)};
  }
  const size_t rest = kl_ - hl;
  // Equal keys by place, which is record order: appends come in record
  // order, and what an earlier sort left is sorted and older than the rest.
  std::sort(es, es + n_, [&](const SortEntry& a, const SortEntry& b) {
    if (a.h1 != b.h1) return a.h1 < b.h1;
    if (a.h2 != b.h2) return a.h2 < b.h2;
    if (rest) {
      int c = std::memcmp(at(a.i) + 12, at(b.i) + 12, rest);
      if (c != 0) return c < 0;
    }
    return a.i < b.i;
  });
  // The entries move into that order in place, cycle by cycle.
  std::vector<char> hold(stride);
  constexpr uint32_t kDone = 0xFFFFFFFFu;
  for (size_t j = 0; j < n_; ++j) {
    if (es[j].i == kDone || es[j].i == j) continue;
    std::memcpy(hold.data(), at(j), stride);
    size_t to = j;
    for (;;) {
      const uint32_t from = es[to].i;
      es[to].i = kDone;
      if (from == j) {
        std::memcpy(at(to), hold.data(), stride);
        break;
      }
      std::memcpy(at(to), at(from), stride);
      to = from;
    }
  }
  sorted_ = true;
}

// ------------------------------------------------------------------ Tag

void Tag::defer(std::string_view key, uint32_t rec, size_t blockBytes) {
  if (!pending_) pending_ = std::make_unique<PendingKeys>(header().keyLength, blockBytes);
  pending_->add(key, char(tree_->fill()), rec);
}

void Tag::drain() {
  if (!pending_ || pending_->size() == 0) return;
  try {
    pending_->sort();
    tree_->insertSorted(pending_->blocks().data(), pending_->shift(), pending_->size());
  } catch (const CorruptIndex& e) {
    // Kept aside still: inserting a pair twice changes nothing.
    throw Error(err::IndexCorrupt, "Index tag " + name_ + " is damaged: " + e.what());
  }
  pending_.reset();
}

std::string Tag::searchKey(const Value& v, bool exact) const {
  requireCompiled();
  const int kl = header().keyLength;
  switch (type_) {
    case 'C': {
      std::string b = v.isText() ? fromUtf8(v.str(), codepage_) : std::string();
      if (exact) {
        int w = collation_.machine() ? kl : kl / 2;
        return collation_.key(b, w);
      }
      std::string p = collation_.prefix(b);
      if (int(p.size()) > kl) p.resize(size_t(kl));
      return p;
    }
    case 'I':
      if (wideInt_) return orderedDouble(v.kind() == Kind::Integer ? double(v.asInt()) : v.toDouble());
      return orderedInt(int32_t(v.kind() == Kind::Integer ? v.asInt() : int64_t(v.toDouble())));
    case 'L':
      return v.asBool() ? "T" : "F";
    case 'D':
      if (v.kind() == Kind::DateTime) return orderedDouble(double(datetimeDay(v.dtMs())));
      return orderedDouble(v.kind() == Kind::Date ? double(v.julian()) : v.toDouble());
    case 'T':
      if (v.kind() == Kind::Date) return orderedDouble(double(v.julian()));
      if (v.kind() == Kind::DateTime) {
        if (v.dtMs() == 0) return orderedDouble(0);
        return orderedDouble(double(datetimeDay(v.dtMs())) + double(datetimeMs(v.dtMs())) / double(kMsPerDay));
      }
      return orderedDouble(v.toDouble());
    default:
      return orderedDouble(v.isNumeric() ? v.toDouble() : 0.0);
  }
}

// ------------------------------------------------------------------ Index

std::unique_ptr<Index> Index::open(const std::string& path, std::vector<FieldInfo> fields, int codepage, bool readOnly) {
  std::unique_ptr<Index> ix(new Index());
  ix->cdx_ = CdxFile::open(path, readOnly);
  ix->fields_ = std::move(fields);
  ix->codepage_ = codepage;
  ix->bind();
  return ix;
}

std::unique_ptr<Index> Index::create(const std::string& path, std::vector<FieldInfo> fields, int codepage, bool structural) {
  std::unique_ptr<Index> ix(new Index());
  ix->cdx_ = CdxFile::create(path, structural);
  ix->fields_ = std::move(fields);
  ix->codepage_ = codepage;
  return ix;
}

void Index::compile(Tag& t) {
  const TagHeader& h = t.tree_->header();
  t.codepage_ = codepage_;
  t.collation_ = Collation(h.collation, codepage_);
  t.problem_.clear();
  t.keyExpr_.reset();
  t.forExpr_.reset();
  try {
    t.keyExpr_ = compileKeyExpression(toUtf8(h.keyExpr, codepage_), fields_, codepage_);
    t.type_ = t.keyExpr_->type();
    if (!h.forExpr.empty()) t.forExpr_ = compileKeyExpression(toUtf8(h.forExpr, codepage_), fields_, codepage_);
  } catch (const Error& e) {
    t.problem_ = "its expression does not compile: " + e.text();
    t.keyExpr_.reset();
    t.forExpr_.reset();
    // Unknown type: a key as long as a character key of this length stays character.
    t.type_ = h.keyLength == 8 ? 'N' : 'C';
  }
  // A width taken from a sample value follows the tag's own key length.
  if (t.keyExpr_ && t.keyExpr_->type() == 'C' && t.keyExpr_->widthFromData() && t.collation_.known())
    for (int w = 1; w <= kMaxKey; ++w)
      if (t.collation_.keyLength(w) == h.keyLength) {
        t.keyExpr_->setWidth(w);
        break;
      }
  t.wideInt_ = t.keyExpr_ && t.keyExpr_->type() == 'I' && h.keyLength == 8;
  if (t.keyExpr_ && !t.wideInt_ && keyLengthFor(*t.keyExpr_, t.collation_) != h.keyLength && t.collation_.known()) {
    t.problem_ = "its key length " + std::to_string(h.keyLength) + " does not match the expression " + h.keyExpr;
    t.keyExpr_.reset();
  }
  if (!t.collation_.known()) t.problem_ = "collation " + t.collation_.name() + " is not available for code page " + std::to_string(codepage_);
  t.tree_->setFill(fillFor(t.type_, t.collation_));
  // The fields whose stored bytes decide the key. A memo's bytes point at
  // its text, and the value of a nullable, V or Q field takes bits kept
  // elsewhere in the record: a tag reading one is always computed.
  t.inputs_.clear();
  t.readsDeleted_ = false;
  t.inputsKnown_ = t.keyExpr_ && t.keyExpr_->reads(&t.inputs_, &t.readsDeleted_) &&
                   (h.forExpr.empty() || (t.forExpr_ && t.forExpr_->reads(&t.inputs_, &t.readsDeleted_)));
  std::sort(t.inputs_.begin(), t.inputs_.end());
  t.inputs_.erase(std::unique(t.inputs_.begin(), t.inputs_.end()), t.inputs_.end());
  for (int i : t.inputs_) {
    const FieldInfo& f = fields_[size_t(i)];
    if (f.nullable || std::string_view("MGWPVQ").find(f.type) != std::string_view::npos) t.inputsKnown_ = false;
  }
  if (!t.inputsKnown_) t.inputs_.clear();
}

void Index::bind() {
  forgetKeys();  // their tags may go
  std::vector<std::unique_ptr<Tag>> old;
  old.swap(tags_);
  for (const std::string& n : cdx_->tagsInOrder()) {
    std::unique_ptr<Tag> t;
    for (auto& o : old)
      if (o && o->name_ == n) t = std::move(o);
    Tree* tree = cdx_->tag(n);
    if (!t || t->headerOffset_ != tree->headerOffset()) {
      t = std::make_unique<Tag>();
      t->name_ = n;
      t->tree_ = tree;
      t->headerOffset_ = tree->headerOffset();
      compile(*t);
    } else {
      t->tree_ = tree;
      tree->setFill(fillFor(t->type_, t->collation_));
    }
    tags_.push_back(std::move(t));
  }
  keyInputsKnown_ = true;
  keyInputs_.clear();
  for (auto& t : tags_) {
    keyInputsKnown_ = keyInputsKnown_ && t->inputsKnown();
    keyInputs_.insert(keyInputs_.end(), t->inputs().begin(), t->inputs().end());
  }
  std::sort(keyInputs_.begin(), keyInputs_.end());
  keyInputs_.erase(std::unique(keyInputs_.begin(), keyInputs_.end()), keyInputs_.end());
  if (!keyInputsKnown_) keyInputs_.clear();
}

Tag* Index::tag(int n) { return n >= 1 && n <= int(tags_.size()) ? tags_[n - 1].get() : nullptr; }

Tag* Index::tag(std::string_view name) {
  std::string n = cdx::tagName(name);
  for (auto& t : tags_)
    if (t->name_ == n) return t.get();
  return nullptr;
}

std::string Index::tagName(int n) const { return n >= 1 && n <= int(tags_.size()) ? tags_[n - 1]->name_ : std::string(); }
std::string Index::keyText(int n) const {
  return n >= 1 && n <= int(tags_.size()) ? toUtf8(tags_[n - 1]->header().keyExpr, codepage_) : std::string();
}
std::string Index::forText(int n) const {
  return n >= 1 && n <= int(tags_.size()) ? toUtf8(tags_[n - 1]->header().forExpr, codepage_) : std::string();
}
bool Index::candidate(int n) const { return n >= 1 && n <= int(tags_.size()) && tags_[n - 1]->candidate(); }

// One INDEX ON compiled: what its keys are made of and the tag it writes.
struct Index::TagPlan {
  std::string name;
  Collation coll{"", 0};
  std::unique_ptr<KeyExpression> key, cond;
  bool wide = false;
  int kl = 0;
};

Index::TagPlan Index::plan(const IndexOn& def) const {
  TagPlan p;
  p.name = cdx::tagName(def.tag);
  if (p.name.empty()) throw Error(err::SyntaxError, "INDEX ON needs a tag name");
  p.coll = Collation(def.collation, codepage_);
  if (!p.coll.known()) throw Error(err::FunctionArgument, "Collation sequence " + p.coll.name() + " is not available for code page " + std::to_string(codepage_));
  p.key = compileKeyExpression(def.expr, fields_, codepage_);
  if (!def.forExpr.empty()) {
    p.cond = compileKeyExpression(def.forExpr, fields_, codepage_);
    if (p.cond->type() != 'L') throw Error(err::TypeMismatch, "The FOR condition of tag " + p.name + " is not logical");
  }
  p.wide = def.wideIntegerKeys && p.key->type() == 'I';
  p.kl = p.wide ? 8 : keyLengthFor(*p.key, p.coll);
  if (p.kl <= 0 || p.kl > kMaxKey) throw Error(23, "Index expression exceeds the maximum length of 240 characters.");
  return p;
}

Tag& Index::writeTag(const IndexOn& def, const TagPlan& p, KeySorter& sorter, bool dup) {
  if (dup && def.candidate) throw Error::of(err::UniquenessViolated, p.name);
  TagDef ts;
  ts.name = p.name;
  ts.keyExpr = fromUtf8(def.expr, codepage_);
  ts.forExpr = fromUtf8(def.forExpr, codepage_);
  ts.keyLength = uint16_t(p.kl);
  ts.unique = def.unique;
  ts.candidate = def.candidate;
  ts.descending = def.descending;
  ts.collation = p.coll.machine() ? std::string() : p.coll.name();
  ts.fill = fillFor(p.key->type(), p.coll);
  Tree& tree = cdx_->addTag(ts);
  tree.build(sorter);
  bind();
  return *tag(p.name);
}

Tag& Index::indexOn(const IndexOn& def, const RecordSource& records) {
  TagPlan p = plan(def);
  verifyBeforeWrite(true, false);
  // Keys of every record first: nothing changes when a key fails.
  KeySorter sorter(p.kl, fillFor(p.key->type(), p.coll));
  gatherAll(records, {KeyRecipe{p.key.get(), p.cond.get(), &p.coll, p.wide}}, {&sorter});
  bool dup = false;
  sorter.sort(def.candidate || def.unique, &dup);
  return writeTag(def, p, sorter, dup);
}

Tag* Index::indexOnAll(const std::vector<IndexOn>& defs, const RecordSource& records) {
  std::vector<TagPlan> plans;
  for (const IndexOn& d : defs) {
    try {
      plans.push_back(plan(d));
    } catch (const Error&) {
      break;  // the tags before it are made first; its own INDEX ON raises the error
    }
  }
  const size_t n = plans.size();
  size_t made = 0;
  Tag* last = nullptr;
  if (n > 1) {
    verifyBeforeWrite(true, false);
    std::vector<KeySorter> sorters;
    std::vector<KeyRecipe> recipes;
    for (const TagPlan& p : plans) {
      sorters.emplace_back(p.kl, fillFor(p.key->type(), p.coll));
      recipes.push_back({p.key.get(), p.cond.get(), &p.coll, p.wide});
    }
    std::vector<KeySorter*> into;
    for (auto& s : sorters) into.push_back(&s);
    bool gathered = true;
    try {
      gatherAll(records, recipes, into);
    } catch (const Error&) {
      gathered = false;  // one INDEX ON after another raises it where it arises
    }
    if (gathered) {
      // Each tag's sort on a thread of its own; the tags are written in
      // order, each as soon as its sort is done, while the others sort on.
      std::vector<char> dup(n, 0);
      std::vector<std::exception_ptr> failed(n);
      auto sortOne = [&](size_t i) {
        try {
          bool d = false;
          sorters[i].sort(defs[i].candidate || defs[i].unique, &d);
          dup[i] = d;
        } catch (...) {
          failed[i] = std::current_exception();
        }
      };
      std::vector<std::thread> threads;
      try {
        for (size_t i = 1; i < n; ++i) threads.emplace_back(sortOne, i);
      } catch (const std::system_error&) {
        // No more threads to be had: the rest are sorted here, in turn.
      }
      struct Joiner {
        std::vector<std::thread>& t;
        ~Joiner() {
          for (auto& th : t)
            if (th.joinable()) th.join();
        }
      } joiner{threads};
      for (size_t i = 0; i < n; ++i) {
        if (i == 0 || i > threads.size()) sortOne(i);
        else threads[i - 1].join();
        if (failed[i]) std::rethrow_exception(failed[i]);
        if (i > 0) verifyBeforeWrite(true, false);
        last = &writeTag(defs[i], plans[i], sorters[i], dup[i] != 0);
      }
      made = n;
    }
  }
  for (size_t i = made; i < defs.size(); ++i) last = &indexOn(defs[i], records);
  return last;
}

bool Index::deleteTag(std::string_view name) {
  bool ok = cdx_->deleteTag(name);
  bind();
  return ok;
}

void Index::deleteAllTags() {
  for (const std::string& n : cdx_->tagsInOrder()) cdx_->deleteTag(n);
  bind();
}

void Index::reindex(const RecordSource& records) {
  verifyBeforeWrite(false);  // the trees are built again: their chains do not matter
  for (auto& t : tags_)
    if (!t->maintainable()) notMaintainable(*t);
  // Keys of all tags in one pass over the records.
  std::vector<KeySorter> sorters;
  std::vector<KeyRecipe> recipes;
  for (auto& t : tags_) {
    sorters.emplace_back(t->header().keyLength, t->tree_->fill());
    recipes.push_back(t->recipe());
  }
  std::vector<KeySorter*> into;
  for (auto& s : sorters) into.push_back(&s);
  gatherAll(records, recipes, into);
  for (size_t i = 0; i < tags_.size(); ++i) {
    bool dup = false;
    sorters[i].sort(tags_[i]->unique(), &dup);
    if (dup && tags_[i]->candidate()) throw Error::of(err::UniquenessViolated, tags_[i]->name_);
  }
  for (size_t i = 0; i < tags_.size(); ++i) tags_[i]->tree_->build(sorters[i]);
}

bool Index::structureChanged(const std::vector<FieldInfo>& fields) const {
  for (const auto& t : tags_) {
    const TagHeader& h = t->header();
    Collation coll(h.collation, codepage_);
    if (!coll.known()) continue;
    try {
      auto key = compileKeyExpression(toUtf8(h.keyExpr, codepage_), fields, codepage_);
      bool wide = t->wideInt_ && key->type() == 'I';
      if (key->type() != t->type_ || (!wide && keyLengthFor(*key, coll) != h.keyLength)) return true;
    } catch (const Error&) {
      // A tag that no longer compiles is reported by the rebuild that follows.
      return true;
    }
  }
  return false;
}

void Index::restructure(std::vector<FieldInfo> fields, const RecordSource& records) {
  struct Plan {
    TagDef def;
    std::unique_ptr<KeyExpression> key, cond;
    Collation coll{"", 0};
    KeySorter sorter{1, Fill::Blank};
    bool wide = false;
  };
  std::vector<Plan> plans;
  for (auto& t : tags_) {
    const TagHeader& h = t->header();
    Plan p;
    p.coll = Collation(h.collation, codepage_);
    if (!p.coll.known()) notMaintainable(*t);
    p.key = compileKeyExpression(toUtf8(h.keyExpr, codepage_), fields, codepage_);
    if (!h.forExpr.empty()) p.cond = compileKeyExpression(toUtf8(h.forExpr, codepage_), fields, codepage_);
    p.wide = t->wideInt_ && p.key->type() == 'I';
    int kl = p.wide ? 8 : keyLengthFor(*p.key, p.coll);
    if (kl <= 0 || kl > kMaxKey) throw Error(23, "Index expression exceeds the maximum length of 240 characters.");
    p.def.name = t->name_;
    p.def.keyExpr = h.keyExpr;
    p.def.forExpr = h.forExpr;
    p.def.keyLength = uint16_t(kl);
    p.def.unique = (h.options & opt::Unique) != 0;
    p.def.candidate = (h.options & opt::Candidate) != 0;
    p.def.descending = h.descending;
    p.def.collation = p.coll.machine() ? std::string() : p.coll.name();
    p.def.fill = fillFor(p.key->type(), p.coll);
    p.sorter = KeySorter(kl, p.def.fill);
    plans.push_back(std::move(p));
  }
  std::vector<KeyRecipe> recipes;
  std::vector<KeySorter*> into;
  for (auto& p : plans) {
    recipes.push_back({p.key.get(), p.cond.get(), &p.coll, p.wide});
    into.push_back(&p.sorter);
  }
  gatherAll(records, recipes, into);
  for (auto& p : plans) {
    bool dup = false;
    p.sorter.sort(p.def.candidate || p.def.unique, &dup);
    if (dup && p.def.candidate) throw Error::of(err::UniquenessViolated, p.def.name);
  }
  const std::string path = cdx_->pages().path();
  const std::string tmp = path + ".rst";
  try {
    auto fresh = CdxFile::create(tmp, true);
    for (size_t i = 0; i < plans.size(); ++i) fresh->addTag(plans[i].def).build(plans[i].sorter);
    fresh->flush();
  } catch (...) {
    std::remove(tmp.c_str());
    throw;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::remove(tmp.c_str());
    throw Error(err::FileAccessDenied, "Cannot replace " + path + ".");
  }
  tags_.clear();
  const size_t budget = cdx_->pages().budget();
  const bool images = cdx_->pages().keepImages(), marks = cdx_->pages().marksChanges();
  cdx_ = CdxFile::open(path, false);
  cdx_->pages().setBudget(budget);
  cdx_->pages().setKeepImages(images);
  cdx_->pages().setMarkChanges(marks);
  fields_ = std::move(fields);
  bind();
}

void Index::verifyBeforeWrite(bool chains, bool records) {
  try {
    cdx_->pages().verifyFreeList();
    // Once an open: a leaf chain that disagrees with its tree anywhere is
    // damage a write would build on, wherever its keys land.
    if (chains && !chainsVerified_) {
      cdx_->directory().verifyLeafChain();
      const uint32_t limit = records && recordLimit_ ? recordLimit_() : UINT32_MAX;
      for (auto& t : tags_) t->tree_->verifyLeafChain(limit);
      chainsVerified_ = records;
    }
  } catch (const CorruptIndex& e) {
    throw Error(err::IndexCorrupt, "Index " + cdx_->pages().path() + " is damaged: " + e.what());
  }
}

void Index::setDeferAppends(bool on) {
  if (!on) drain();
  deferAppends_ = on;
  appendRun_ = 0;
}

void Index::drain() {
  for (auto& t : tags_) t->drain();
  releaseShare();
}

void Index::releaseShare() {
  for (auto& t : tags_)
    if (t->pending_ && t->pending_->size()) return;
  if (shareFile_ == &cdx_->pages()) cdx_->pages().unreserve(share_);
  share_ = 0;
}

void Index::dropPending() {
  for (auto& t : tags_) t->pending_.reset();
  releaseShare();
}

void Index::check(const dbf::RecordView* old, const dbf::RecordView& now) {
  verifyBeforeWrite();
  const bool defer = deferring(old);
  // An update or removal meets trees that hold every key.
  if (!defer) drain();
  fitKeys();
  for (size_t ti = 0; ti < tags_.size(); ++ti) {
    const auto& t = tags_[ti];
    if (!t->maintainable()) notMaintainable(*t);
    // A key kept aside: its leaf is checked when it goes in.
    if (defer && !t->unique()) continue;
    if (old && t->sameInputs(*old, now)) continue;
    const std::optional<std::string>* ok = old ? &keyFor(ti, OldImage, *t, *old) : nullptr;
    const std::optional<std::string>& nk = keyFor(ti, NewImage, *t, now);
    // A key that stays: this write changes nothing of the tag.
    if (ok && *ok == nk) continue;
    // The leaves this write will change must be sound before the record is.
    try {
      if (ok && *ok) t->tree_->verifyLinksAt(**ok, old->recno());
      if (nk) t->tree_->verifyLinksAt(*nk, now.recno());
      // The record's present key must be in the tag (a unique tag holds
      // only a key's first record): else the index does not match the
      // table, and moving the key would spread that.
      if (ok && *ok && (!t->unique() || t->candidate()) && !t->tree_->find(**ok, old->recno()).valid())
        throw Error(err::IndexCorrupt, "Index tag " + t->name_ + " does not match the table: it has no entry for record " +
                                           std::to_string(old->recno()) + ".");
    } catch (const CorruptIndex& e) {
      throw Error(err::IndexCorrupt, "Index tag " + t->name_ + " is damaged: " + e.what());
    }
    if (!t->candidate() || !nk) continue;
    for (uint32_t r : t->tree_->recordsWithKey(*nk))
      if (r != now.recno()) throw Error::of(err::UniquenessViolated, t->name_);
  }
}

bool Index::keysUnchanged(const dbf::RecordView& old, const dbf::RecordView& now) const {
  // The first write of an open checks the whole index first.
  if (!chainsVerified_) return false;
  fitKeys();
  for (size_t ti = 0; ti < tags_.size(); ++ti) {
    const Tag& t = *tags_[ti];
    if (!t.maintainable()) return false;
    // The keys made here serve the check() and written() that follow.
    if (!t.sameInputs(old, now) && keyFor(ti, OldImage, t, old) != keyFor(ti, NewImage, t, now)) return false;
  }
  return true;
}

void Index::written(const dbf::RecordView* old, const dbf::RecordView& now) {
  verifyBeforeWrite();
  const bool defer = deferring(old);
  if (defer) {
    PageFile& pf = cdx_->pages();
    if (share_ == 0 || shareFile_ != &pf) {
      share_ = pf.budget() / 2;
      shareFile_ = &pf;
      pf.reserve(share_);
    }
  } else {
    drain();
  }
  appendRun_ = old ? 0 : appendRun_ + 1;
  try {
    if (defer)
      deferKeys(now);
    else
      writtenKeys(old, now);
    // Between records every tag is whole: the place to bound the cache.
    cdx_->pages().settle();
  } catch (const CorruptIndex& e) {
    throw Error(err::IndexCorrupt, "Index " + cdx_->pages().path() + " is damaged: " + e.what());
  }
}

// A record's key goes into the tree; a unique tag keeps the first record of a key.
static void insertKey(Tag& t, Tree& tr, const std::string& key, uint32_t rec) {
  if (t.unique() && tr.containsKey(key)) return;
  tr.insert(key, rec);
}

void Index::deferKeys(const dbf::RecordView& now) {
  for (auto& t : tags_) {
    if (!t->maintainable()) notMaintainable(*t);
    auto nk = t->keyOf(now);
    if (!nk) continue;
    if (t->unique())
      insertKey(*t, *t->tree_, *nk, now.recno());
    else
      t->defer(*nk, now.recno(), share_ / 64);
  }
  // The keys aside and the sort of the largest tag's keep to their share.
  size_t held = 0, sort = 0;
  for (auto& t : tags_)
    if (t->pending_) {
      held += t->pending_->bytes();
      sort = std::max(sort, t->pending_->sortBytes());
    }
  if (held + sort > share_) drain();
}

// Sized before a loop over the tags: the keys it hands out stay in place.
void Index::fitKeys() const {
  if (checked_.size() != tags_.size() * 2) checked_.assign(tags_.size() * 2, CheckedKey{});
}

const std::optional<std::string>& Index::keyFor(size_t ti, Image image, const Tag& t, const dbf::RecordView& r) const {
  fitKeys();
  CheckedKey& c = checked_[ti * 2 + size_t(image)];
  if (c.valid && c.tag == &t && c.rec == r.recno() && c.deleted == r.deleted()) {
    std::string_view kept = c.inputs;
    bool same = true;
    for (int f : t.inputs()) {
      std::string_view b = r.rawField(f);
      if (kept.substr(0, b.size()) != b) {
        same = false;
        break;
      }
      kept.remove_prefix(std::min(b.size(), kept.size()));
    }
    if (same && kept.empty()) return c.key;
  }
  c.valid = false;
  c.key = t.keyOf(r);
  if (!t.inputsKnown()) return c.key;
  c.tag = &t;
  c.rec = r.recno();
  c.deleted = r.deleted();
  c.inputs.clear();
  for (int f : t.inputs()) c.inputs.append(r.rawField(f));
  c.valid = true;
  return c.key;
}

void Index::forgetKeys() const {
  for (auto& c : checked_) c.valid = false;
}

void Index::writtenKeys(const dbf::RecordView* old, const dbf::RecordView& now) {
  fitKeys();
  for (size_t ti = 0; ti < tags_.size(); ++ti) {
    const auto& t = tags_[ti];
    if (!t->maintainable()) notMaintainable(*t);
    if (old && t->sameInputs(*old, now)) continue;
    // The keys as check() made them from the same bytes.
    const std::optional<std::string>* ok = old ? &keyFor(ti, OldImage, *t, *old) : nullptr;
    const std::optional<std::string>& nk = keyFor(ti, NewImage, *t, now);
    if (ok && *ok == nk) continue;
    Tree& tr = *t->tree_;
    if (ok && *ok) tr.remove(**ok, old->recno());
    if (nk) insertKey(*t, tr, *nk, now.recno());
  }
  forgetKeys();
}

void Index::removed(const dbf::RecordView& old) {
  drain();
  appendRun_ = 0;
  for (auto& t : tags_) {
    if (!t->maintainable()) notMaintainable(*t);
    if (auto k = t->keyOf(old)) t->tree_->remove(*k, old.recno());
  }
  cdx_->pages().settle();
}

void Index::flush() {
  // Keys are kept aside only under a share, which goes with the last of
  // them; with none held and no page or header changed there is nothing to
  // write (the file's own flush asks the same of its pages).
  if (share_ == 0 && !cdx_->pages().dirty()) return;
  drain();
  cdx_->flush();
}

bool Index::refresh(bool force) {
  drain();
  if (!cdx_->refreshIfChanged(force)) return false;
  bind();
  return true;
}

// ------------------------------------------------------------------ cursor

Pos TagCursor::logicalNext(Pos p) const { return backwards() ? tag_->tree().prev(p) : tag_->tree().next(p); }
Pos TagCursor::logicalPrev(Pos p) const { return backwards() ? tag_->tree().next(p) : tag_->tree().prev(p); }

bool TagCursor::top() {
  bof_ = false;
  Tree& t = tag_->tree();
  pos_ = backwards() ? t.last() : t.first();
  while (pos_.valid() && accept && !accept(t.recAt(pos_))) pos_ = logicalNext(pos_);
  return pos_.valid();
}

bool TagCursor::bottom() {
  bof_ = false;
  Tree& t = tag_->tree();
  pos_ = backwards() ? t.first() : t.last();
  while (pos_.valid() && accept && !accept(t.recAt(pos_))) pos_ = logicalPrev(pos_);
  return pos_.valid();
}

bool TagCursor::skip(long n) {
  Tree& t = tag_->tree();
  if (n == 0) return pos_.valid();
  if (!pos_.valid()) {
    // From eof a step back lands on the last record; from bof forward on the first.
    if (n < 0 && !bof_) {
      if (!bottom()) return false;
      ++n;
    } else if (n > 0 && bof_) {
      if (!top()) return false;
      --n;
    } else {
      return false;
    }
  }
  while (n != 0 && pos_.valid()) {
    Pos prev = pos_;
    do {
      pos_ = n > 0 ? logicalNext(pos_) : logicalPrev(pos_);
    } while (pos_.valid() && accept && !accept(t.recAt(pos_)));
    if (!pos_.valid()) {
      if (n < 0) {
        // Bof: the cursor stays on the first record, as the language does.
        pos_ = prev;
        bof_ = true;
        return false;
      }
      bof_ = false;
      return false;
    }
    n += n > 0 ? -1 : 1;
  }
  bof_ = false;
  return pos_.valid();
}

Pos TagCursor::firstMatchOrNext(const std::string& k, bool& found) const {
  Tree& t = tag_->tree();
  auto matches = [&](Pos p) { return p.valid() && t.keyAt(p).substr(0, k.size()) == k; };
  auto dateOfTime = [&](Pos p) {
    // A date looked up on a datetime tag matches that whole day.
    double d = doubleFromOrdered(t.keyAt(p)), want = doubleFromOrdered(k);
    return d >= want && d < want + 1;
  };
  Pos p;
  if (!backwards()) {
    p = t.lowerBound(k);
    found = matches(p) || (p.valid() && tag_->keyType() == 'T' && dateOfTime(p));
  } else {
    Pos u = t.upperBound(k);
    p = u.valid() ? t.prev(u) : t.last();
    found = matches(p);
    if (!found && tag_->keyType() == 'T' && p.valid()) {
      // The last entry of that day sits before the next day's keys.
      Pos v = t.lowerBound(orderedDouble(doubleFromOrdered(k) + 1));
      Pos q = v.valid() ? t.prev(v) : t.last();
      if (q.valid() && dateOfTime(q)) {
        p = q;
        found = true;
      }
    }
  }
  return p;
}

bool TagCursor::seek(const Value& v, bool exact, bool nearSeek) {
  bof_ = false;
  std::string k = tag_->searchKey(v, exact);
  bool found = false;
  Pos p = firstMatchOrNext(k, found);
  Tree& t = tag_->tree();
  if (found && accept) {
    // The first acceptable record with this key.
    Pos q = p;
    while (q.valid() && !accept(t.recAt(q))) q = logicalNext(q);
    if (q.valid() && (t.keyAt(q).substr(0, k.size()) == k)) {
      pos_ = q;
      return true;
    }
    found = false;
    p = q;
  }
  if (found) {
    pos_ = p;
    return true;
  }
  if (nearSeek) {
    while (p.valid() && accept && !accept(t.recAt(p))) p = logicalNext(p);
    pos_ = p;
  } else {
    pos_ = {};
  }
  return false;
}

bool TagCursor::gotoRecord(const dbf::RecordView& r) {
  bof_ = false;
  auto k = tag_->keyOf(r);
  pos_ = k ? tag_->tree().find(*k, r.recno()) : Pos{};
  return pos_.valid();
}

bool TagCursor::gotoEntry(std::string_view key, uint32_t rec) {
  bof_ = false;
  Tree& t = tag_->tree();
  pos_ = t.find(key, rec);
  if (pos_.valid()) return true;
  pos_ = t.lowerBound(key);
  while (pos_.valid() && t.keyAt(pos_) == key && t.recAt(pos_) < rec) pos_ = t.next(pos_);
  return false;
}

bool keyMatch(Tag& tag, const Value& v) {
  std::string k = tag.searchKey(v, true);
  return tag.tree().containsKey(k);
}

uint32_t indexSeek(Tag& tag, const Value& v, bool exact) {
  TagCursor c(tag);
  return c.seek(v, exact, false) ? c.recno() : 0;
}

}  // namespace xb::cdx

#include "xbase/cdx/index.h"

#include "xbase/cdx/bulk_build.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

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

// ------------------------------------------------------------------ Tag

std::optional<std::string> Tag::keyOf(const dbf::RecordView& r) const {
  if (forExpr_ && !forExpr_->test(r)) return std::nullopt;
  std::string raw = keyExpr_->rawKey(r);
  if (type_ == 'C' && !collation_.machine()) return collation_.key(raw, keyExpr_->width());
  if (wideInt_) return wideIntKey(raw);
  return raw;
}

std::string Tag::searchKey(const Value& v, bool exact) const {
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
    t.problem_ = e.text();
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
}

void Index::bind() {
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

Tag& Index::indexOn(const IndexOn& def, const RecordSource& records) {
  std::string name = cdx::tagName(def.tag);
  if (name.empty()) throw Error(err::SyntaxError, "INDEX ON needs a tag name");
  Collation coll(def.collation, codepage_);
  if (!coll.known()) throw Error(err::FunctionArgument, "Collation sequence " + coll.name() + " is not available for code page " + std::to_string(codepage_));
  auto key = compileKeyExpression(def.expr, fields_, codepage_);
  std::unique_ptr<KeyExpression> cond;
  if (!def.forExpr.empty()) {
    cond = compileKeyExpression(def.forExpr, fields_, codepage_);
    if (cond->type() != 'L') throw Error(err::TypeMismatch, "The FOR condition of tag " + name + " is not logical");
  }
  const bool wide = def.wideIntegerKeys && key->type() == 'I';
  int kl = wide ? 8 : keyLengthFor(*key, coll);
  if (kl <= 0 || kl > kMaxKey) throw Error(23, "Index expression exceeds the maximum length of 240 characters.");
  verifyBeforeWrite();
  // Keys of every record first: nothing changes when a key fails.
  KeySorter sorter(kl, fillFor(key->type(), coll));
  gatherAll(records, {KeyRecipe{key.get(), cond.get(), &coll, wide}}, {&sorter});
  bool dup = false;
  sorter.sort(def.candidate || def.unique, &dup);
  if (dup && def.candidate) throw Error::of(err::UniquenessViolated, name);
  TagDef ts;
  ts.name = name;
  ts.keyExpr = fromUtf8(def.expr, codepage_);
  ts.forExpr = fromUtf8(def.forExpr, codepage_);
  ts.keyLength = uint16_t(kl);
  ts.unique = def.unique;
  ts.candidate = def.candidate;
  ts.descending = def.descending;
  ts.collation = coll.machine() ? std::string() : coll.name();
  ts.fill = fillFor(key->type(), coll);
  Tree& tree = cdx_->addTag(ts);
  tree.build(sorter);
  bind();
  return *tag(name);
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
  verifyBeforeWrite();
  for (auto& t : tags_)
    if (!t->maintainable()) notMaintainable(*t);
  // Keys of all tags in one pass over the records.
  std::vector<KeySorter> sorters;
  std::vector<KeyRecipe> recipes;
  for (auto& t : tags_) {
    sorters.emplace_back(t->header().keyLength, t->tree_->fill());
    recipes.push_back({t->keyExpr_.get(), t->forExpr_.get(), &t->collation_, t->wideInt_});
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
  const bool images = cdx_->pages().keepImages();
  cdx_ = CdxFile::open(path, false);
  cdx_->pages().setBudget(budget);
  cdx_->pages().setKeepImages(images);
  fields_ = std::move(fields);
  bind();
}

void Index::verifyBeforeWrite() {
  try {
    cdx_->pages().verifyFreeList();
  } catch (const CorruptIndex& e) {
    throw Error(err::IndexCorrupt, "Index " + cdx_->pages().path() + " is damaged: " + e.what());
  }
}

void Index::check(const dbf::RecordView* old, const dbf::RecordView& now) {
  verifyBeforeWrite();
  for (auto& t : tags_) {
    if (!t->maintainable()) notMaintainable(*t);
    // The leaves this write will change must be sound before the record is.
    try {
      if (old)
        if (auto ok = t->keyOf(*old)) t->tree_->verifyLinksAt(*ok, old->recno());
      if (auto nk = t->keyOf(now)) t->tree_->verifyLinksAt(*nk, now.recno());
    } catch (const CorruptIndex& e) {
      throw Error(err::IndexCorrupt, "Index tag " + t->name_ + " is damaged: " + e.what());
    }
    if (!t->candidate()) continue;
    auto k = t->keyOf(now);
    if (!k) continue;
    if (old) {
      auto ok = t->keyOf(*old);
      if (ok && *ok == *k) continue;
    }
    for (uint32_t r : t->tree_->recordsWithKey(*k))
      if (r != now.recno()) throw Error::of(err::UniquenessViolated, t->name_);
  }
}

void Index::written(const dbf::RecordView* old, const dbf::RecordView& now) {
  verifyBeforeWrite();
  try {
    writtenKeys(old, now);
    // Between records every tag is whole: the place to bound the cache.
    cdx_->pages().settle();
  } catch (const CorruptIndex& e) {
    throw Error(err::IndexCorrupt, "Index " + cdx_->pages().path() + " is damaged: " + e.what());
  }
}

void Index::writtenKeys(const dbf::RecordView* old, const dbf::RecordView& now) {
  for (auto& t : tags_) {
    if (!t->maintainable()) notMaintainable(*t);
    std::optional<std::string> ok;
    if (old) ok = t->keyOf(*old);
    auto nk = t->keyOf(now);
    if (ok == nk && old) continue;
    Tree& tr = *t->tree_;
    if (ok) tr.remove(*ok, old->recno());
    if (nk) {
      if (t->unique() && tr.containsKey(*nk)) continue;  // a unique tag keeps the first record of a key
      tr.insert(*nk, now.recno());
    }
  }
}

void Index::removed(const dbf::RecordView& old) {
  for (auto& t : tags_) {
    if (!t->maintainable()) notMaintainable(*t);
    if (auto k = t->keyOf(old)) t->tree_->remove(*k, old.recno());
  }
  cdx_->pages().settle();
}

void Index::flush() { cdx_->flush(); }

bool Index::refresh() {
  if (!cdx_->refreshIfChanged()) return false;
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

bool keyMatch(Tag& tag, const Value& v) {
  std::string k = tag.searchKey(v, true);
  return tag.tree().containsKey(k);
}

uint32_t indexSeek(Tag& tag, const Value& v, bool exact) {
  TagCursor c(tag);
  return c.seek(v, exact, false) ? c.recno() : 0;
}

}  // namespace xb::cdx

// An ordered walk that merges a cursor's pending rows into a tag's entries.
//
// The walk keeps its position as an entry (key bytes, record number), not as
// a place in the tree, so a write between two steps (TABLEUPDATE, a row
// buffer written as the pointer moves) never leaves it pointing into a
// changed page. Each step finds its neighbour again: on the stored side by
// the tree's own search, on the pending side in a sorted list made again
// whenever the cursor's pending rows change. Both sides are in the tree's
// order (key bytes, then record number); a descending tag walks that order
// backwards, as the tag's own cursor does.
#include "xbase/data/order_walk.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/keys.h"
#include "xbase/dbf/refresh.h"

namespace xb {

namespace {

struct Entry {
  std::string key;
  uint32_t rec = 0;
};

bool less(const Entry& a, const Entry& b) {
  int c = a.key.compare(b.key);
  return c != 0 ? c < 0 : a.rec < b.rec;
}

class MergedTagWalk final : public OrderWalk {
 public:
  MergedTagWalk(DbfCursor& c, cdx::Tag& tag) : c_(c), tag_(tag), ix_(cdx::StructuralIndex::of(*c.table())) {}

  const std::string& name() const override { return tag_.name(); }
  bool eof() const override { return !cur_ && !bof_; }
  bool bof() const override { return bof_; }
  uint32_t recno() const override { return cur_ ? cur_->rec : 0; }

  bool top() override {
    c_.leaveRow();
    return guarded([&] { return topStep(); });
  }

  bool bottom() override {
    c_.leaveRow();
    return guarded([&] { return bottomStep(); });
  }

  bool skip(long n) override {
    if (n == 0) return cur_.has_value();
    c_.leaveRow();
    return guarded([&] { return skipSteps(n); });
  }

  bool seek(const Value& v, bool exact, bool nearSeek) override {
    c_.leaveRow();
    return guarded([&] { return seekStep(v, exact, nearSeek); });
  }

  bool position() override {
    return guarded([&] { return positionStep(); });
  }

 private:
  // Each step reads the tags through the index's reader door: the other
  // writers' changes within SET REFRESH, a failed read tried again under the
  // index lock from where the step began.
  template <class F>
  bool guarded(F step) {
    if (!ix_) return step();
    const std::optional<Entry> from = cur_;
    const bool fromBof = bof_;
    bool again = false;
    return ix_->read([&] {
      if (again) cur_ = from, bof_ = fromBof;
      again = true;
      return step();
    });
  }

  bool topStep() {
    refresh();
    bof_ = false;
    cur_ = forward(back() ? last() : first());
    remember();
    return cur_.has_value();
  }

  bool bottomStep() {
    refresh();
    bof_ = false;
    cur_ = backward(back() ? first() : last());
    remember();
    return cur_.has_value();
  }

  bool skipSteps(long n) {
    refresh();
    if (!cur_) {
      // From eof a step back lands on the last row; from bof forward on the first.
      if (n < 0 && !bof_) {
        if (!bottomStep()) return false;
        ++n;
      } else if (n > 0 && bof_) {
        if (!topStep()) return false;
        --n;
      } else {
        return false;
      }
    }
    while (n != 0 && cur_) {
      std::optional<Entry> e = n > 0 ? forward(walkNext(*cur_)) : backward(walkPrev(*cur_));
      if (!e) {
        if (n < 0) {
          bof_ = true;  // stays on the first row, as the language does
          return false;
        }
        bof_ = false;
        cur_.reset();
        return false;
      }
      cur_ = std::move(e);
      remember();
      n += n > 0 ? -1 : 1;
    }
    bof_ = false;
    return cur_.has_value();
  }

  bool seekStep(const Value& v, bool exact, bool nearSeek) {
    refresh();
    bof_ = false;
    const std::string k = tag_.searchKey(v, exact);
    const bool timeTag = tag_.keyType() == 'T';
    const double want = timeTag ? cdx::doubleFromOrdered(k) : 0;
    auto dayOf = [&](const Entry& e) {
      // A date looked up on a datetime tag matches that whole day.
      double d = cdx::doubleFromOrdered(e.key);
      return d >= want && d < want + 1;
    };
    auto matches = [&](const Entry& e) { return e.key.compare(0, k.size(), k) == 0 || (timeTag && dayOf(e)); };
    std::optional<Entry> e;
    if (!back()) {
      e = after(Entry{k, 0}, true);
    } else {
      e = lastWithPrefixAtMost(k);
      if (timeTag && (!e || !matches(*e))) {
        // The last entry of that day sits before the next day's keys.
        std::optional<Entry> q = before(Entry{cdx::orderedDouble(want + 1), 0}, false);
        if (q && dayOf(*q)) e = q;
      }
    }
    e = forward(std::move(e));
    bool found = e && matches(*e);
    if (found || nearSeek) cur_ = std::move(e);
    else cur_.reset();
    remember();
    return found;
  }

  bool positionStep() {
    refresh();
    bof_ = false;
    uint32_t r = c_.loadedRecno();
    auto k = r ? keyFor(c_.record()) : std::nullopt;
    if (!k) {
      cur_.reset();
      return false;
    }
    cur_ = Entry{std::move(*k), r};
    pos_ = {};
    return true;
  }

  bool back() const { return tag_.descending(); }
  cdx::Tree& tree() { return tag_.tree(); }

  std::optional<std::string> keyFor(const dbf::RecordView& r) const {
    auto k = tag_.keyOf(r);
    if (!k) return k;
    const size_t kl = size_t(tag_.header().keyLength);
    if (k->size() != kl) k->resize(kl, char(tag_.tree().fill()));
    return k;
  }

  void refresh() {
    if (built_ && gen_ == c_.pendingGeneration()) return;
    // Only one row changed since the last look (REPLACEs, an append, a
    // revert of one row): only its entry moves; else the list is built again.
    if (built_ && !tag_.unique() && c_.lastPendingChange() != 0 && gen_ >= c_.lastPendingChangeSince()) {
      uint32_t r = c_.lastPendingChange();
      if (auto was = keys_.find(r); was != keys_.end()) {
        Entry old{was->second, r};
        auto it = std::lower_bound(pend_.begin(), pend_.end(), old, less);
        if (it != pend_.end() && it->rec == r && it->key == old.key) pend_.erase(it);
        keys_.erase(was);
      }
      if (const dbf::Record* row = c_.pendingRow(r)) {
        std::optional<std::string> k = keyFor(*row);
        if (k) {
          Entry e{*k, r};
          pend_.insert(std::lower_bound(pend_.begin(), pend_.end(), e, less), e);
          keys_[r] = std::move(*k);
        }
      }
      gen_ = c_.pendingGeneration();
      return;
    }
    pend_.clear();
    keys_.clear();
    c_.forEachPending([&](uint32_t r, const dbf::Record& row) {
      if (auto k = keyFor(row)) {
        keys_[r] = *k;
        pend_.push_back({std::move(*k), r});
      }
    });
    std::sort(pend_.begin(), pend_.end(), less);
    if (tag_.unique()) {
      // A unique tag shows the first row of a key only: a pending row whose key
      // another row holds is not in it.
      std::vector<Entry> keep;
      for (auto& e : pend_) {
        bool taken = !keep.empty() && keep.back().key == e.key;
        for (uint32_t r : tree().recordsWithKey(e.key)) taken |= !c_.isPending(r) && r < e.rec;
        if (!taken) keep.push_back(std::move(e));
      }
      pend_ = std::move(keep);
    }
    gen_ = c_.pendingGeneration();
    built_ = true;
  }

  bool stale(uint32_t r) const { return c_.isPending(r); }
  Entry at(cdx::Pos p) { return Entry{std::string(tree().keyAt(p)), tree().recAt(p)}; }

  // ---- the stored side, in tree order ----
  std::optional<Entry> diskFrom(cdx::Pos p, bool up) {
    cdx::Tree& t = tree();
    while (p.valid() && stale(t.recAt(p))) p = up ? t.next(p) : t.prev(p);
    if (!p.valid()) return std::nullopt;
    lastPos_ = p;
    lastRec_ = t.recAt(p);
    lastToken_ = token();
    return at(p);
  }
  // Tree places stay good while this cursor has not written its table and
  // the index has not dropped its pages for other writers' changes.
  std::pair<uint64_t, uint64_t> token() const { return {c_.writeCount(), ix_ ? ix_->generation() : 0}; }
  // The tree place of the current entry is kept while that holds.
  void remember() {
    pos_ = {};
    if (cur_ && lastPos_.valid() && lastToken_ == token() && lastRec_ == cur_->rec &&
        tree().keyAt(lastPos_) == cur_->key) {
      pos_ = lastPos_;
      posToken_ = token();
    }
  }
  bool cached(const Entry& e, cdx::Pos& p) const {
    if (!pos_.valid() || posToken_ != token() || !cur_ || cur_->rec != e.rec || cur_->key != e.key) return false;
    p = pos_;
    return true;
  }
  // The first stored entry at or after `e` (after it when not `inclusive`).
  std::optional<Entry> diskAfter(const Entry& e, bool inclusive) {
    cdx::Tree& t = tree();
    cdx::Pos p;
    if (!cached(e, p)) p = e.rec ? t.find(e.key, e.rec) : cdx::Pos{};
    if (p.valid()) {
      if (!inclusive) p = t.next(p);
    } else {
      p = t.lowerBound(e.key);
      while (p.valid() && t.keyAt(p) == e.key && t.recAt(p) < e.rec) p = t.next(p);
    }
    return diskFrom(p, true);
  }
  // The last stored entry at or before `e` (before it when not `inclusive`).
  std::optional<Entry> diskBefore(const Entry& e, bool inclusive) {
    cdx::Tree& t = tree();
    cdx::Pos p;
    if (!cached(e, p)) p = e.rec ? t.find(e.key, e.rec) : cdx::Pos{};
    if (p.valid()) {
      if (!inclusive) p = t.prev(p);
    } else {
      cdx::Pos u = t.lowerBound(e.key);
      // Entries of this key with a smaller record number come before `e`.
      while (u.valid() && t.keyAt(u) == e.key && t.recAt(u) < e.rec) u = t.next(u);
      p = u.valid() ? t.prev(u) : t.last();
    }
    return diskFrom(p, false);
  }

  // ---- the pending side ----
  std::optional<Entry> pendAfter(const Entry& e, bool inclusive) const {
    auto it = inclusive ? std::lower_bound(pend_.begin(), pend_.end(), e, less)
                        : std::upper_bound(pend_.begin(), pend_.end(), e, less);
    if (it == pend_.end()) return std::nullopt;
    return *it;
  }
  std::optional<Entry> pendBefore(const Entry& e, bool inclusive) const {
    auto it = inclusive ? std::upper_bound(pend_.begin(), pend_.end(), e, less)
                        : std::lower_bound(pend_.begin(), pend_.end(), e, less);
    if (it == pend_.begin()) return std::nullopt;
    return *(it - 1);
  }

  // ---- both, in tree order ----
  static std::optional<Entry> smaller(std::optional<Entry> a, std::optional<Entry> b) {
    if (!a) return b;
    if (!b) return a;
    return less(*b, *a) ? b : a;
  }
  static std::optional<Entry> larger(std::optional<Entry> a, std::optional<Entry> b) {
    if (!a) return b;
    if (!b) return a;
    return less(*a, *b) ? b : a;
  }
  std::optional<Entry> after(const Entry& e, bool inclusive) { return smaller(diskAfter(e, inclusive), pendAfter(e, inclusive)); }
  std::optional<Entry> before(const Entry& e, bool inclusive) { return larger(diskBefore(e, inclusive), pendBefore(e, inclusive)); }
  std::optional<Entry> first() {
    return smaller(diskFrom(tree().first(), true), pend_.empty() ? std::nullopt : std::optional<Entry>(pend_.front()));
  }
  std::optional<Entry> last() {
    return larger(diskFrom(tree().last(), false), pend_.empty() ? std::nullopt : std::optional<Entry>(pend_.back()));
  }
  // The last entry whose leading key bytes are at most `k`.
  std::optional<Entry> lastWithPrefixAtMost(const std::string& k) {
    cdx::Tree& t = tree();
    cdx::Pos u = t.upperBound(k);
    std::optional<Entry> d = diskFrom(u.valid() ? t.prev(u) : t.last(), false);
    auto it = std::upper_bound(pend_.begin(), pend_.end(), k,
                               [](const std::string& key, const Entry& e) { return key < e.key.substr(0, key.size()); });
    std::optional<Entry> p;
    if (it != pend_.begin()) p = *(it - 1);
    return larger(std::move(d), std::move(p));
  }

  // ---- walk order ----
  std::optional<Entry> walkNext(const Entry& e) { return back() ? before(e, false) : after(e, false); }
  std::optional<Entry> walkPrev(const Entry& e) { return back() ? after(e, false) : before(e, false); }
  // The first (last) acceptable entry from `e` on in walk order.
  std::optional<Entry> forward(std::optional<Entry> e) {
    while (e && accept && !accept(e->rec)) e = walkNext(*e);
    return e;
  }
  std::optional<Entry> backward(std::optional<Entry> e) {
    while (e && accept && !accept(e->rec)) e = walkPrev(*e);
    return e;
  }

  DbfCursor& c_;
  cdx::Tag& tag_;
  cdx::StructuralIndex* ix_;
  std::optional<Entry> cur_;
  bool bof_ = false;
  cdx::Pos pos_, lastPos_;
  uint32_t lastRec_ = 0;
  std::pair<uint64_t, uint64_t> posToken_{}, lastToken_{};
  std::vector<Entry> pend_;
  std::map<uint32_t, std::string> keys_;  // each pending row's key in pend_
  uint64_t gen_ = 0;
  bool built_ = false;
};

}  // namespace

std::unique_ptr<OrderWalk> mergedTagWalk(DbfCursor& cursor, cdx::Tag& tag) {
  return std::make_unique<MergedTagWalk>(cursor, tag);
}

}  // namespace xb

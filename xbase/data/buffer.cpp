// Row and table buffering of DBF cursors.
#include <algorithm>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/data/buffer.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"

namespace xb {

namespace {
constexpr int kUncommitted = 1545;  // "Table buffer for alias ... contains uncommitted changes."
constexpr int kConflict = 1585;     // "Update conflict."
}  // namespace

void Cursor::setBuffering(int mode) {
  if (mode < 1 || mode > 5) throw Error::of(err::FunctionArgument);
  if (mode != 1) throw Error::of(err::FunctionArgument);
}

void DbfCursor::setBuffering(int mode) {
  if (mode < 1 || mode > 5) throw Error::of(err::FunctionArgument);
  if (mode == buffering_) return;
  // Pending rows stay only when table buffering stays table buffering.
  if (!pending_.empty() && !((buffering_ >= 4) && mode >= 4))
    throw Error(kUncommitted, "Table buffer for alias \"" + alias() + "\" contains uncommitted changes.");
  buffering_ = mode;
}

DbfCursor::Pending& DbfCursor::pendingFor(uint32_t recno) {
  if (recno == 0) throw Error::of(err::EndOfFile);
  auto it = pending_.find(recno);
  if (it != pending_.end()) return it->second;
  // Row buffering: one pending row at a time; a new row writes the last one.
  if ((buffering_ == 2 || buffering_ == 3) && !pending_.empty()) {
    uint32_t w = pending_.begin()->first;
    if (!writePending(w, false)) throw *lastError_;
  }
  Pending p;
  if (buffering_ == 2 || buffering_ == 4) {
    bool had = t_->isLocked(recno);
    if (!had && !t_->rlock(recno)) throw Error::of(err::RecordInUseByAnother);
    p.locked = !had;
    t_->tryRead(recno, rec_);  // the row as stored under the lock
  }
  p.cur = rec_;
  p.orig = rec_;
  p.changed.assign(fields().size(), false);
  pendingChanged(recno);
  return pending_.emplace(recno, std::move(p)).first->second;
}

void DbfCursor::dropPending(uint32_t recno) {
  auto it = pending_.find(recno);
  if (it == pending_.end()) return;
  if (it->second.locked) {
    if (txnLevel() == 0) t_->unlock(recno);
    else holdUntilEnd(*this, recno);
  }
  bool appended = it->second.appended;
  pending_.erase(it);
  pendingChanged(recno);
  if (appended) {
    bool any = std::any_of(pending_.begin(), pending_.end(), [](const auto& e) { return e.second.appended; });
    if (!any) appendedCount_ = 0;
  }
}

bool DbfCursor::writePending(uint32_t recno, bool force) {
  auto it = pending_.find(recno);
  if (it == pending_.end()) return true;
  Pending& p = it->second;
  try {
    if (p.appended) {
      dbf::Record r = p.cur;
      ++writes_;
      uint32_t n = t_->append(r);
      if (loaded_ == recno) t_->tryRead(n, rec_);
    } else {
      dbf::Record disk;
      if (!t_->tryReadFresh(recno, disk)) throw Error::of(err::RecordOutOfRange);
      if (!force && disk.bytes() != p.orig.bytes()) {
        lastError_ = Error(kConflict, "Update conflict.");
        return false;
      }
      dbf::Record w = p.cur;
      w.forgetUnchanged(p.orig);
      ++writes_;
      t_->write(w);
      if (loaded_ == recno) t_->tryRead(recno, rec_);
    }
  } catch (const Error& e) {
    lastError_ = e;
    return false;
  }
  if (txnLevel() > 0) {
    Pending copy = p;
    keepAsValues(copy);
    copy.locked = false;
    written_.push_back({txnLevel(), recno, appendBase_, std::move(copy)});
  }
  dropPending(recno);
  return true;
}

void DbfCursor::keepAsValues(Pending& p) {
  p.curValues.clear();
  p.origValues.clear();
  for (int i = 0; i < int(fields().size()); ++i) {
    p.curValues.push_back(p.cur.field(i));
    p.origValues.push_back(p.orig.field(i));
  }
  p.curDeleted = p.cur.deleted();
  p.origDeleted = p.orig.deleted();
  p.cur = dbf::Record();
  p.orig = dbf::Record();
}

void DbfCursor::rebuild(uint32_t recno, Pending& p) {
  auto build = [&](const std::vector<Value>& vals, bool del, bool fromDisk) {
    dbf::Record x;
    if (!fromDisk || !t_->tryRead(recno, x)) x = t_->blank();
    for (int i = 0; i < int(vals.size()); ++i) x.set(i, vals[size_t(i)]);
    x.setDeleted(del);
    return x;
  };
  p.cur = build(p.curValues, p.curDeleted, !p.appended);
  p.orig = p.appended ? t_->blank() : build(p.origValues, p.origDeleted, true);
  p.curValues.clear();
  p.origValues.clear();
}

void DbfCursor::reinstate(int level) {
  if (!t_) return;
  std::vector<Written> keep;
  for (auto& w : written_) {
    if (w.level <= level) {
      keep.push_back(std::move(w));
      continue;
    }
    if (pending_.count(w.recno)) continue;  // changed again since: the newer row stays
    rebuild(w.recno, w.row);
    if (w.row.appended) {
      if (appendedCount_ == 0) appendBase_ = w.appendBase;
      appendedCount_ = std::max(appendedCount_, w.recno - appendBase_);
    }
    pending_[w.recno] = std::move(w.row);
    pendingChanged();
  }
  written_ = std::move(keep);
  if (!loadRecord(loaded_)) rec_ = t_->blank();
}

void DbfCursor::settleWritten(int level) {
  if (level == 0) {
    written_.clear();
    return;
  }
  for (auto& w : written_)
    if (w.level > level) w.level = level;
}

bool DbfCursor::tableUpdate(int rows, bool force, std::vector<int64_t>* failed) {
  lastError_.reset();
  if (rows < 0 || rows > 2) throw Error::of(err::FunctionArgument);
  if (buffering_ == 1) return true;
  if (rows == 0 && buffering_ >= 4) {
    if (!pending_.count(loaded_)) return true;
    bool ok = writePending(loaded_, force);
    if (!ok && failed) failed->push_back(shownRecno(loaded_));
    return ok;
  }
  // Appended rows go in the order they were appended, after the changed ones.
  std::vector<uint32_t> order;
  for (const auto& [r, p] : pending_) order.push_back(r);
  bool ok = true, wroteAppended = false;
  for (uint32_t r : order) {
    int64_t shown = shownRecno(r);
    bool appended = pending_.at(r).appended;
    if (!writePending(r, force)) {
      ok = false;
      if (failed) failed->push_back(shown);
      if (rows != 2) break;
    } else {
      wroteAppended |= appended;
    }
  }
  // Appended rows still pending move past the rows now on disk, so their
  // numbers never name a stored record.
  if (wroteAppended && appendedCount_) {
    std::vector<std::pair<uint32_t, Pending>> rest;
    for (auto it = pending_.begin(); it != pending_.end();)
      if (it->second.appended) {
        rest.emplace_back(it->first, std::move(it->second));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    appendBase_ = diskCount();
    appendedCount_ = 0;
    for (auto& [old, p] : rest) {
      uint32_t n = appendBase_ + ++appendedCount_;
      if (loaded_ == old) loaded_ = n;
      pending_[n] = std::move(p);
    }
    pendingChanged();
  }
  return ok;
}

int DbfCursor::tableRevert(bool all) {
  int n = 0;
  if (!all || buffering_ == 2 || buffering_ == 3) {
    uint32_t r = buffering_ <= 3 && !pending_.empty() ? pending_.begin()->first : loaded_;
    if (!all && buffering_ >= 4) r = loaded_;
    if (pending_.count(r)) {
      dropPending(r);
      n = 1;
    }
  } else {
    std::vector<uint32_t> rs;
    for (const auto& [r, p] : pending_) rs.push_back(r);
    for (uint32_t r : rs) dropPending(r);
    n = int(rs.size());
  }
  if (loaded_ && !pending_.count(loaded_) && loaded_ > diskCountBuffered()) {
    rec_ = t_->blank();
    loaded_ = 0;
  } else if (loaded_) {
    t_->tryRead(loaded_, rec_);
  }
  return n;
}

int DbfCursor::fieldState(int index) const {
  if (index < 0 || index >= int(fields().size())) throw Error::of(err::FieldNotFound);
  auto it = pending_.find(loaded_);
  if (it == pending_.end()) return 1;
  bool ch = it->second.changed[size_t(index)];
  if (it->second.appended) return ch ? 4 : 3;
  return ch ? 2 : 1;
}

int DbfCursor::deletionState() const {
  auto it = pending_.find(loaded_);
  if (it == pending_.end()) return 1;
  bool ch = it->second.deletedChanged;
  if (it->second.appended) return ch ? 4 : 3;
  return ch ? 2 : 1;
}

uint32_t DbfCursor::recnoOfShown(int64_t shown) const {
  // While rows are appended, the numbers past the stored records are theirs.
  if (shown > 0) return appendedCount_ && shown > int64_t(appendBase_) ? 0 : uint32_t(shown);
  if (shown == 0 || !appendedCount_ || -shown > int64_t(appendedCount_)) return 0;
  uint32_t r = appendBase_ + uint32_t(-shown);
  auto it = pending_.find(r);
  return it != pending_.end() && it->second.appended ? r : 0;
}

void DbfCursor::forEachPending(const std::function<void(uint32_t, const dbf::Record&)>& f) const {
  for (const auto& [r, p] : pending_)
    if (!p.cur.bytes().empty()) f(r, p.cur);
}

std::vector<uint32_t> DbfCursor::pendingRecnos() const {
  std::vector<uint32_t> out;
  for (const auto& [r, p] : pending_) out.push_back(r);
  return out;
}

void DbfCursor::beforeClose() {
  if (!t_ || pending_.empty()) return;
  if (buffering_ == 2 || buffering_ == 3) {
    leaveRow();
    return;
  }
  throw Error(kUncommitted, "Table buffer for alias \"" + alias() + "\" contains uncommitted changes.");
}

void DbfCursor::leaveRow() {
  if ((buffering_ != 2 && buffering_ != 3) || pending_.empty()) return;
  uint32_t r = pending_.begin()->first;
  if (!writePending(r, false)) throw *lastError_;
}

int64_t DbfCursor::shownRecno(uint32_t recno) const {
  auto it = pending_.find(recno);
  if (it == pending_.end() || !it->second.appended) return recno;
  return -int64_t(recno - appendBase_);
}

int64_t DbfCursor::nextModified(int64_t after) {
  // Appended rows first (-1, -2, ...), then changed rows in record order.
  std::vector<int64_t> all;
  for (const auto& [r, p] : pending_)
    if (p.appended) all.push_back(shownRecno(r));
  std::sort(all.begin(), all.end(), std::greater<int64_t>());
  for (const auto& [r, p] : pending_)
    if (!p.appended) all.push_back(r);
  bool take = after == 0;
  for (int64_t r : all) {
    if (take) return r;
    if (r == after) take = true;
  }
  return 0;
}

Value DbfCursor::oldValue(int index) {
  if (index < 0 || index >= int(fields().size())) throw Error::of(err::FieldNotFound);
  auto it = pending_.find(loaded_);
  if (it == pending_.end()) return rec_.field(index);
  if (it->second.appended) return Value::null();
  return it->second.orig.field(index);
}

Value DbfCursor::currentValue(int index) {
  if (index < 0 || index >= int(fields().size())) throw Error::of(err::FieldNotFound);
  auto it = pending_.find(loaded_);
  if (it != pending_.end() && it->second.appended) return Value::null();
  dbf::Record disk;
  if (loaded_ == 0 || !t_->tryReadFresh(loaded_, disk)) return t_->blank().field(index);
  return disk.field(index);
}

void DbfCursor::detach() {
  if (!t_) return;
  ++writes_;
  for (auto& [r, p] : pending_) keepAsValues(p);
  rec_ = dbf::Record();
  detachedPath_ = t_->path();
  t_->close();
  t_.reset();
}

void DbfCursor::attach() {
  if (t_) return;
  ++writes_;
  std::string path = detachedPath_;
  t_ = dbf::Table::open(path, openNoUpdate_ && openMode_ == dbf::OpenMode::Shared ? dbf::OpenMode::ReadOnly : openMode_);
  if (!t_->indexHook() && !(t_->header().flags & 0x01)) {
    std::string cdxPath = t_->cdxPath();
    if (!cdxPath.empty()) t_->setIndexHook(cdx::StructuralIndex::open(*t_, cdxPath));
  }
  for (auto& [r, p] : pending_) {
    rebuild(r, p);
    p.locked = false;
  }
  pendingChanged();
  ordersChanged();
  if (!loadRecord(loaded_)) rec_ = t_->blank();
}

}  // namespace xb

// ---------------------------------------------------------------- functions


namespace xb {

namespace {

Cursor& areaFor(std::string_view alias) { return alias.empty() ? session().needCurrent() : session().need(alias); }

std::string upperAscii(std::string_view s) {
  std::string o(s);
  for (char& c : o)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return o;
}

// "alias.field" or "field" with the alias given apart.
std::pair<Cursor*, int> fieldOf(std::string_view field, std::string_view alias) {
  std::string_view a = alias, f = field;
  if (auto dot = field.find('.'); dot != std::string_view::npos) {
    a = field.substr(0, dot);
    f = field.substr(dot + 1);
  }
  Cursor& c = areaFor(a);
  int i = c.fieldIndex(f);
  if (i < 0) throw Error::of(err::FieldNotFound, std::string(f));
  return {&c, i};
}

}  // namespace

bool cursorSetProp(std::string_view prop, const Value& v, std::string_view alias) {
  if (upperAscii(prop) != "BUFFERING") throw Error(1559, "Property " + std::string(prop) + " is not found.");
  if (!v.isNumeric()) throw Error::of(err::FunctionArgument);
  areaFor(alias).setBuffering(int(v.toDouble()));
  return true;
}

Value cursorGetProp(std::string_view prop, std::string_view alias) {
  if (upperAscii(prop) != "BUFFERING") throw Error(1559, "Property " + std::string(prop) + " is not found.");
  return Value::number(areaFor(alias).buffering(), 10, 0);
}

bool tableUpdate(int rows, bool force, std::string_view alias, std::vector<int64_t>* failed) {
  return areaFor(alias).tableUpdate(rows, force, failed);
}

int tableRevert(bool all, std::string_view alias) { return areaFor(alias).tableRevert(all); }

Value getFldState(const Value& field, std::string_view alias) {
  Cursor& c = areaFor(alias);
  if (field.isNumeric()) {
    int n = int(field.toDouble());
    if (n == -1) {
      std::string s(1, char('0' + c.deletionState()));
      for (int i = 0; i < c.fieldCount(); ++i) s += char('0' + c.fieldState(i));
      return Value::character(s);
    }
    if (n == 0) return Value::number(c.deletionState(), 10, 0);
    if (n < 0 || n > c.fieldCount()) throw Error::of(err::FunctionArgument);
    return Value::number(c.fieldState(n - 1), 10, 0);
  }
  auto [fc, i] = fieldOf(field.str(), alias);
  return Value::number(fc->fieldState(i), 10, 0);
}

int64_t getNextModified(int64_t after, std::string_view alias) { return areaFor(alias).nextModified(after); }

Value oldVal(std::string_view field, std::string_view alias) {
  auto [c, i] = fieldOf(field, alias);
  return c->oldValue(i);
}

Value curVal(std::string_view field, std::string_view alias) {
  auto [c, i] = fieldOf(field, alias);
  return c->currentValue(i);
}

}  // namespace xb

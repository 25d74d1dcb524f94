/*
 * Moves a record pointer over a table's rows, in record order or along an index tag, and reads and
 * writes the row it stands on. The public moves run an inner step and then bring related child
 * cursors into line, while the walks sift rows through one acceptance test covering deleted marks
 * and the filter. That test and the moves share a single loaded-row buffer, so whichever record
 * was tried last is the one whose fields are read. The table-backed class supplies loading,
 * counting and writing, and can hold changes in a pending map that is consulted before the disk. A
 * separate block scan answers simple searches without walking row by row, and a small parser turns
 * field list text into definitions.
 */
#include "xbase/data/cursor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/data/key_compiler.h"
#include "xbase/data/order_walk.h"
#include "xbase/data/record_condition.h"
#include "xbase/dbc/database.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb {

namespace {

// Only the letters a to z are folded, so bytes above 127 must match exactly and the result doesn't
// depend on the locale.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& ch : r)
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
  return r;
}

}  // namespace

// ---------------------------------------------------------------- Row

Row& Row::set(std::string_view name, Value v) {
  // A name already present keeps its place and only its value changes; a new one goes to the end,
  // stored in upper case. A row thus never gets two entries for one name through this method.
  for (auto& [n, val] : items_)
    if (iequals(n, name)) {
      val = std::move(v);
      return *this;
    }
  items_.emplace_back(upper(name), std::move(v));
  return *this;
}

// The pointer leads into the row's own list, so a later set() that adds a name can invalidate it.
// Null means the name is absent, which differs from a present null value.
const Value* Row::find(std::string_view name) const {
  for (const auto& [n, val] : items_)
    if (iequals(n, name)) return &val;
  return nullptr;
}

// ---------------------------------------------------------------- Cursor

Cursor::Cursor() = default;
Cursor::~Cursor() = default;

void Cursor::setAlias(std::string a) { alias_ = upper(a); }

int Cursor::fieldIndex(std::string_view name) const {
  const auto& fs = fields();
  for (size_t i = 0; i < fs.size(); ++i)
    if (iequals(fs[i].name, name)) return int(i);
  return -1;
}

// An unknown name gives 'U' here, and -1 for width and decimals below, where get() throws instead.
char Cursor::fieldType(std::string_view name) const {
  int i = fieldIndex(name);
  return i < 0 ? 'U' : fields()[size_t(i)].type;
}
int Cursor::fieldWidth(std::string_view name) const {
  int i = fieldIndex(name);
  return i < 0 ? -1 : fields()[size_t(i)].width;
}
int Cursor::fieldDecimals(std::string_view name) const {
  int i = fieldIndex(name);
  return i < 0 ? -1 : fields()[size_t(i)].decimals;
}

Value Cursor::get(std::string_view name) const {
  int i = fieldIndex(name);
  if (i < 0) throw Error::of(err::FieldNotFound, std::string(name));
  return fieldValue(i);
}

// The scope a cursor's own conditions are evaluated in: its fields first.
static expr::Scope& scopeFor(Cursor& c, std::unique_ptr<expr::Scope>& holder) {
  // Built at first use and kept by the cursor, so a filter tested on thousands of rows doesn't
  // make a scope for each.
  if (!holder) holder = std::make_unique<DataScope>(&c);
  return *holder;
}

// Loads record r into the row buffer even when the answer is no, and leaves recno_ as it was. A
// caller that doesn't move to r must load its own row again; one that does move there finds the
// row already in place.
bool Cursor::acceptRecord(uint32_t r) {
  if (!loadRecord(r)) return false;
  if (rt().set.deleted && recordDeleted()) return false;
  if (filter_) {
    uint32_t keep = recno_;
    bool keepEof = eof_;
    recno_ = r;  // RECNO() inside the filter names the row under test
    eof_ = false;
    bool ok = filter_->test(scopeFor(*this, scope_));
    recno_ = keep;
    eof_ = keepEof;
    return ok;
  }
  return true;
}

bool Cursor::visible() { return !eof_ && acceptRecord(recno_); }

void Cursor::reloadRow() {
  if (!eof_ && recno_ >= 1) loadRecord(recno_);
}

// Puts the pointer one past the last row, for example 11 in a table of 10, with the blank row
// loaded. bof_ is not touched, so callers set it themselves afterwards.
void Cursor::settle(bool atEnd) {
  (void)atEnd;
  recno_ = storedCount() + 1;
  eof_ = true;
  loadRecord(0);
}

void Cursor::naturalTop() { naturalEdge(true); }

void Cursor::naturalBottom() { naturalEdge(false); }

// The first (or last) accepted record in record order, else end of file.
void Cursor::naturalEdge(bool top) {
  // The count is taken once for the whole walk. With 5 rows the top walk tries 1, 2, 3 and so on,
  // the bottom walk 5, 4, 3.
  const uint32_t n = storedCount();
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t r = top ? i + 1 : n - i;
    if (acceptRecord(r)) {
      recno_ = r;
      eof_ = bof_ = false;
      return;
    }
  }
  // No row was accepted: both eof_ and bof_ end up true, which is how an empty cursor shows
  // itself.
  settle(true);
  bof_ = true;
}

// Copies the order's position into the cursor. The row is loaded again because the order's accept
// callback may have left another record in the buffer.
void Cursor::syncOrder() {
  if (order_->eof() || order_->recno() == 0) {
    bool b = order_->bof();
    settle(true);
    bof_ = b;
    return;
  }
  recno_ = order_->recno();
  eof_ = false;
  bof_ = order_->bof();
  loadRecord(recno_);
}

void Cursor::goTop() {
  topImpl();
  syncRelations();
}

void Cursor::goBottom() {
  bottomImpl();
  syncRelations();
}

void Cursor::skip(long n) {
  skipImpl(n);
  syncRelations();
}

void Cursor::setRelation(std::string_view text, std::string_view childAlias, bool additive) {
  Relation r;
  r.text = std::string(text);
  r.child = upper(childAlias);
  // Compiled before the old relations are cleared, so an expression that fails to compile leaves
  // them standing.
  r.expr = std::make_unique<expr::Expr>(compileExpr(text));
  if (!additive) relations_.clear();
  relations_.push_back(std::move(r));
  syncRelations();
}

std::string Cursor::relation(int n) const {
  // Relations are counted from 1; a number outside the list gives an empty string.
  return n >= 1 && n <= int(relations_.size()) ? relations_[size_t(n - 1)].text : std::string();
}

std::string Cursor::relationTarget(int n) const {
  return n >= 1 && n <= int(relations_.size()) ? relations_[size_t(n - 1)].child : std::string();
}

void Cursor::syncRelations() {
  if (relations_.empty()) return;
  // Relations that lead back to a cursor already being positioned stop there.
  static int depth = 0;
  // The counter is shared by all cursors and counts nested calls. A ring such as A to B to A ends
  // after nine levels instead of recursing forever, and the guard object brings the counter down
  // even when an expression throws.
  if (depth > 8) return;
  struct Depth {
    Depth() { ++depth; }
    ~Depth() { --depth; }
  } guard;
  for (auto& r : relations_) {
    // The child is looked up by alias at each sync, so one that is no longer open is passed over
    // rather than reached through a stale pointer.
    Cursor* child = session().cursor(r.child);
    if (!child || child == this) continue;
    // A parent at end of file has no row to evaluate the expression on, so the child goes to its
    // own end of file and passes that on to its children.
    if (eof_) {
      child->settle(true);
      child->bof_ = false;
      child->found_ = false;
      child->syncRelations();
      continue;
    }
    Value v = r.expr->eval(scopeFor(*this, scope_));
    if (child->order_) {
      SetGuard keep;
      // With SET NEAR on, a key without a match could leave the child on a neighbouring row.
      // Turning it off for this seek sends the child to end of file instead.
      rt().set.nearSeek = false;
      child->seek(v);
    } else if (v.isNumeric() && v.toDouble() >= 1 && v.toDouble() <= double(child->storedCount())) {
      // Without an order the value is taken as a record number, cut to a whole one: 2.7 goes to
      // record 2. Zero, negative, too large or non-numeric values lead to end of file below.
      child->go(uint32_t(v.toDouble()));
      child->found_ = true;
    } else {
      child->settle(true);
      child->bof_ = false;
      child->found_ = false;
    }
    child->syncRelations();
  }
}

void Cursor::topImpl() {
  if (order_) {
    order_->top();
    syncOrder();
    // After a move to either edge, beginning of file is set only when the order has no row to
    // show.
    bof_ = eof_;
  } else {
    naturalTop();
  }
}

void Cursor::bottomImpl() {
  if (order_) {
    order_->bottom();
    syncOrder();
    bof_ = eof_;
  } else {
    naturalBottom();
  }
}

// Goes to the record whether or not the filter or SET DELETED would hide it; only the number's
// range is checked. The row is loaded before the order is positioned, since an order may find its
// place from the loaded row.
void Cursor::go(uint32_t r) {
  if (r < 1 || r > storedCount()) throw Error::of(err::RecordOutOfRange);
  recno_ = r;
  eof_ = bof_ = false;
  loadRecord(r);
  if (order_) order_->position();
  syncRelations();
}

void Cursor::goShown(int64_t shown) {
  uint32_t r = recnoOfShown(shown);
  if (r == 0) throw Error::of(err::RecordOutOfRange);
  go(r);
}

void Cursor::skipImpl(long n) {
  // Moving on past an edge already reached is an error, but the step that first reaches it is not.
  // Loops must therefore test eof() before they skip.
  if (n > 0 && eof_) throw Error::of(err::EndOfFile);
  if (n < 0 && bof_) throw Error::of(err::BeginningOfFile);
  if (n == 0) {
    if (!eof_) loadRecord(recno_);
    return;
  }
  if (order_) {
    if (eof_) {
      // Backward from end of file: the last row in order, then the rest.
      if (!order_->bottom()) {
        settle(true);
        bof_ = true;
        return;
      }
      // Landing on the last row used up one step. SKIP -3 from end of file goes to the bottom and
      // then moves -2, while SKIP -1 is finished here.
      ++n;
      if (n == 0) {
        syncOrder();
        return;
      }
    }
    bool ok = order_->skip(n);
    // A backward move that runs out of rows stays on the first one with bof_ set. A forward one
    // needs no such case, because syncOrder() sees the order's end and settles the cursor there.
    if (!ok && n < 0) {
      order_->top();
      syncOrder();
      bof_ = true;
      return;
    }
    syncOrder();
    return;
  }
  // Starts from the count already known, which can lag behind the file; the forward walk asks for
  // a current count only when it runs past this one.
  uint32_t count = knownCount();
  if (n > 0) {
    uint32_t r = recno_;
    for (long k = 0; k < n; ++k) {
      ++r;
      while (true) {
        while (r <= count && !acceptRecord(r)) ++r;
        if (r <= count) break;
        uint32_t fresh = storedCount();  // rows others appended meanwhile
        // Suppose the known count was 10 and r has reached 11. If the fresh count is 12, rows 11
        // and 12 are tried too; if it is still 10, the walk is at its end.
        if (fresh <= count) break;
        count = fresh;
      }
      if (r > count) {
        settle(true);
        bof_ = false;
        return;
      }
    }
    recno_ = r;
    eof_ = bof_ = false;
    return;
  }
  // Signed and 64 bits wide, so that stepping back from record 1 gives 0 rather than wrapping
  // round to a huge record number. From end of file it starts one past the last row.
  int64_t r = eof_ ? int64_t(count) + 1 : int64_t(recno_);
  for (long k = 0; k < -n; ++k) {
    --r;
    while (r >= 1 && !acceptRecord(uint32_t(r))) --r;
    if (r < 1) {
      // The walk went past the first record: stand on the first visible row, with bof_ telling
      // that the move fell short.
      naturalTop();
      bof_ = true;
      return;
    }
  }
  recno_ = uint32_t(r);
  eof_ = bof_ = false;
  loadRecord(recno_);
}

void Cursor::setFilter(std::string_view cond, expr::Origin origin) {
  std::string text(cond);
  // Nothing but spaces removes the filter. Neither setting nor removing one moves the pointer, so
  // the current row may now be one the filter hides.
  if (text.find_first_not_of(' ') == std::string::npos) {
    filter_.reset();
    filterText_.clear();
    return;
  }
  expr::CompileOptions o;
  o.origin = origin;
  // The new condition is compiled before filter_ is replaced, so a faulty text leaves the old
  // filter in force.
  auto e = std::make_unique<expr::Expr>(origin == expr::Origin::Code ? compileExpr(text) : expr::Expr::compile(text, o));
  filter_ = std::move(e);
  // Kept as written: SET FILTER TO (FILTER()) must mean the same condition.
  size_t a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
  filterText_ = text.substr(a, b - a + 1);
}

void Cursor::setOrder(std::string_view tag) {
  if (tag.empty()) {
    order_.reset();
    orderName_.clear();
    return;
  }
  auto w = openOrder(tag);
  if (!w) throw Error::of(err::TagNotFound);
  // The order calls back into this cursor for each candidate row, so an indexed walk hides the
  // same rows as a natural one. The callback holds this cursor's address, and the order must not
  // outlive it.
  w->accept = [this](uint32_t r) { return acceptRecord(r); };
  order_ = std::move(w);
  orderName_ = upper(tag);
  if (!eof_ && recno_ >= 1) {
    uint32_t keep = recno_;
    // The order finds its place from the loaded row, so that has to be the current one.
    // Positioning may load other rows through the callback, hence the second load.
    loadRecord(keep);
    order_->position();
    loadRecord(keep);
  }
}

std::string Cursor::order() const { return orderName_; }

void Cursor::ordersChanged() {
  if (order_) {
    std::string name = orderName_;
    order_.reset();
    setOrder(name);
  }
}

// A miss leaves the cursor at end of file, unless SET NEAR is on and the order stopped on a row;
// then the pointer goes to that row while the result and found_ stay false.
bool Cursor::seek(const Value& key) {
  if (!order_) throw Error(26, "Table has no index order set.");
  bool f = order_->seek(key, rt().set.exact, rt().set.nearSeek);
  found_ = f;
  if (f || (rt().set.nearSeek && !order_->eof() && order_->recno() != 0)) {
    recno_ = order_->recno();
    eof_ = bof_ = false;
    loadRecord(recno_);
  } else {
    settle(true);
    bof_ = false;
  }
  syncRelations();
  return f;
}

bool Cursor::locate(std::string_view forCond, std::string_view whileCond) {
  // Both conditions are compiled before either member changes, so a faulty one leaves an earlier
  // LOCATE ready for CONTINUE. An empty FOR becomes .T. and matches the first row reached.
  auto f = std::make_unique<expr::Expr>(compileExpr(forCond.empty() ? ".T." : forCond));
  std::unique_ptr<expr::Expr> w;
  if (!whileCond.empty()) w = std::make_unique<expr::Expr>(compileExpr(whileCond));
  locateFor_ = std::move(f);
  locateWhile_ = std::move(w);
  // WHILE starts from the current row, as the engine's REST scope does.
  bool fromTop = !locateWhile_;
  found_ = false;
  // The visitor notes the hit and returns false to stop the scan on it. A true result from
  // scanStored() means the search is complete, hit or not; false means it could not be done that
  // way and the walk below takes over.
  if (fromTop && scanStored(forCond, 0, false, [&](uint32_t, const char*) { return !(found_ = true); })) return found_;
  if (fromTop) goTop();
  expr::Scope& sc = scopeFor(*this, scope_);
  while (!eof_) {
    if (locateWhile_ && !locateWhile_->test(sc)) break;
    if (locateFor_->test(sc)) return found_ = true;
    skip(1);
  }
  return false;
}

// Takes conditions the caller has compiled and doesn't keep them, so CONTINUE still refers to the
// last LOCATE given as text.
bool Cursor::locate(const expr::Expr& forCond, const expr::Expr* whileCond, bool fromTop) {
  if (fromTop) goTop();
  found_ = false;
  expr::Scope& sc = scopeFor(*this, scope_);
  while (!eof_) {
    if (whileCond && !whileCond->test(sc)) break;
    if (forCond.test(sc)) return found_ = true;
    skip(1);
  }
  return false;
}

bool Cursor::continueLocate() {
  found_ = false;
  // Without an earlier LOCATE, or at end of file, the answer is plainly no. Otherwise the search
  // resumes after the current row, so the same match isn't found twice.
  if (!locateFor_ || eof_) return false;
  if (!locateWhile_ &&
      scanStored(locateFor_->text(), recno_ + 1, false, [&](uint32_t, const char*) { return !(found_ = true); }))
    return found_;
  skip(1);
  expr::Scope& sc = scopeFor(*this, scope_);
  while (!eof_) {
    if (locateWhile_ && !locateWhile_->test(sc)) break;
    if (locateFor_->test(sc)) return found_ = true;
    skip(1);
  }
  return false;
}

// Records a scan reads with one call.
constexpr size_t kScanBlockBytes = 256 * 1024;

// Reads raw records in blocks and tests them without loading each into the cursor. Returns false
// with the pointer unmoved when an order, a relation or an untranslatable condition or filter
// rules this out. Returns true once the visitor has stopped it or the file has ended. With `place`
// the cursor stands on each match before the visit; without it, only on the match that stops the
// scan.
bool Cursor::scanStored(std::string_view forCond, uint32_t from, bool place,
                        const std::function<bool(uint32_t, const char*)>& visit) {
  dbf::Table* t = scanTable();
  if (!t || order_ || !relations_.empty() || forCond.empty()) return false;
  std::unique_ptr<RecordCondition> cond = RecordCondition::compile(forCond, *t);
  if (!cond) return false;
  std::unique_ptr<RecordCondition> filter;
  if (filter_ && !(filter = RecordCondition::compile(filter_->text(), *t))) return false;
  const bool skipDeleted = rt().set.deleted;
  const size_t rl = t->header().recordLength;
  if (rl == 0) return false;
  // Whole records per block, and at least one: with 100-byte records a block holds 2621 of them,
  // and a record longer than the block size is still read singly.
  const uint32_t per = uint32_t(std::max<size_t>(1, kScanBlockBytes / rl));
  std::vector<char> buf(size_t(per) * rl);
  uint32_t n = storedCount();
  uint32_t r = from ? from : 1;
  bool visible = false;
  int shortReads = 0;
  for (;;) {
    while (r <= n) {
      const uint32_t want = std::min(per, n - r + 1);
      const uint32_t got = t->readRun(r, want, buf.data());
      for (uint32_t k = 0; k < got; ++k) {
        const char* rec = buf.data() + size_t(k) * rl;
        // Rows are tested one at a time until a visible one is seen, because bof_ at the end
        // depends on whether there was any. With a filter this lasts for the whole scan, as
        // firstPassing() is given only the condition and the deleted setting.
        if (filter || !visible) {
          if (skipDeleted && rec[0] == '*') continue;
          if (filter && !filter->test(rec)) continue;
          visible = true;
          if (!cond->test(rec)) continue;
        } else {
          // No filter, a visible row seen: the condition's own loop finds the next.
          k = cond->firstPassing(buf.data(), k, got, rl, skipDeleted);
          // The result `got` means that no later record of the block passes. Otherwise k jumps to
          // the match, and the loop goes on from the one after it.
          if (k == got) break;
          rec = buf.data() + size_t(k) * rl;
        }
        const uint32_t at = r + k;
        if (place) {
          recno_ = at;
          eof_ = bof_ = false;
          loadRecord(at);
        }
        if (!visit(at, rec)) {
          if (!place) {
            recno_ = at;
            eof_ = bof_ = false;
            loadRecord(at);
          }
          return true;
        }
      }
      r += got;
      if (got == want) {
        shortReads = 0;
        continue;
      }
      // The file ends before the count: another's rollback cut it (the count
      // read again says so), or the record is damaged: its own read raises
      // what a walk's would.
      n = storedCount();
      // One short read is simply tried again. If record 50 of 100 keeps giving nothing, the second
      // short read in a row loads it singly and fails if that fails; when the single load works,
      // the fourth short read still ends the loop. A full read sets the count back to zero.
      if (r <= n && ++shortReads > 1 && (!loadRecord(r) || shortReads > 3))
        throw Error(err::TableCorrupt, "Table " + t->path() + " has become corrupted.");
    }
    const uint32_t fresh = storedCount();  // rows others appended meanwhile
    if (fresh <= n) break;
    n = fresh;
  }
  settle(true);
  // A scan from the top that saw no visible row sets both flags, as an empty natural walk does. A
  // scan begun further on can't tell about the rows before it, so it leaves bof_ false.
  bof_ = from ? false : !visible;
  return true;
}

static void checkWritable(Cursor& c) {
  if (c.readOnly()) throw Error(111, "Cannot update the cursor " + c.alias() + ", since it is read-only.");
}

void Cursor::appendBlank() { append({}); }

// The pointer ends on the new row even if the filter would hide it. The order is positioned only
// after the row exists.
void Cursor::append(const std::vector<std::pair<int, Value>>& values) {
  checkWritable(*this);
  uint32_t r = appendRecord(values);
  recno_ = r;
  eof_ = bof_ = false;
  if (order_) order_->position();
  syncRelations();
}

// Numbers go in rounded to the field's decimals and text cut to its width;
// other kinds as the storage converts them.
static Value fitTo(const FieldDef& f, const Value& v) {
  // Null is passed on before any arithmetic. Apart from numbers for N and F fields, other values
  // leave this function as they came.
  if (v.isNull()) return v;
  if ((f.type == 'N' || f.type == 'F') && v.isNumeric()) {
    double p = std::pow(10.0, f.decimals);
    double x = v.toDouble() * p;
    double r = std::round(x);
    // A value written with a 5 in the next decimal (12.345) is stored in
    // binary just below or above the half; it rounds away from zero.
    double half = std::floor(x) + 0.5;
    // With two decimals 12.345 gives x near 1234.5, so close to the half that it goes up to 1235
    // and becomes 12.35. For -12.345 the floor is -1235, giving -12.35. The tolerance grows with
    // the size of x, as the binary error does.
    if (std::fabs(x - half) < 1e-9 * std::max(1.0, std::fabs(x))) r = x < 0 ? std::floor(x) : std::ceil(x);
    return Value::number(r / p, f.width, f.decimals);
  }
  return v;
}

void Cursor::appendRow(const Row& row) {
  std::vector<std::pair<int, Value>> vals;
  for (const auto& [name, v] : row.items()) {
    int i = fieldIndex(name);
    // Names the table lacks are dropped here, while replace() throws for them.
    if (i >= 0) vals.emplace_back(i, fitTo(fields()[size_t(i)], v));
  }
  append(vals);
}

void Cursor::replace(std::string_view field, const Value& v) { replace({{std::string(field), v}}); }

void Cursor::replace(const std::vector<std::pair<std::string, Value>>& values) {
  std::vector<std::pair<int, Value>> vals;
  for (const auto& [name, v] : values) {
    std::string_view n = name;
    // Strips an alias in either form, so `people->name` and `people.name` both become `name`. The
    // alias itself isn't compared with this cursor's.
    if (auto dot = n.find("->"); dot != std::string_view::npos) n = n.substr(dot + 2);
    else if (auto d = n.find('.'); d != std::string_view::npos) n = n.substr(d + 1);
    int i = fieldIndex(n);
    if (i < 0) throw Error::of(err::FieldNotFound, std::string(n));
    vals.emplace_back(i, fitTo(fields()[size_t(i)], v));
  }
  if (eof_) throw Error::of(err::EndOfFile);
  checkWritable(*this);
  // Reached only when each name has been resolved, so one unknown field stops the command before
  // any value is written. The order is positioned afterwards because the change may have moved the
  // row's key.
  writeFields(vals);
  if (order_) order_->position();
}

void Cursor::gatherRow(const Row& row, const std::vector<std::string>& onlyFields) {
  if (eof_) throw Error::of(err::EndOfFile);
  std::vector<std::pair<int, Value>> vals;
  for (const auto& [name, v] : row.items()) {
    if (!onlyFields.empty() &&
        std::none_of(onlyFields.begin(), onlyFields.end(), [&n = name](const std::string& f) { return iequals(f, n); }))
      continue;
    int i = fieldIndex(name);
    if (i >= 0) vals.emplace_back(i, fitTo(fields()[size_t(i)], v));
  }
  checkWritable(*this);
  writeFields(vals);
  if (order_) order_->position();
}

void Cursor::deleteCurrent() {
  if (eof_) throw Error::of(err::EndOfFile);
  checkWritable(*this);
  // Only the mark changes and the pointer stays, even where SET DELETED now hides the row; the
  // next move passes over it.
  markDeleted(true);
}

void Cursor::recallCurrent() {
  if (eof_) throw Error::of(err::EndOfFile);
  checkWritable(*this);
  markDeleted(false);
}

Row Cursor::scatterRow(const std::vector<std::string>& names, bool except, bool memo) const {
  Row r;
  const auto& fs = fields();
  for (size_t i = 0; i < fs.size(); ++i) {
    bool listed = std::any_of(names.begin(), names.end(), [&](const std::string& n) { return iequals(n, fs[i].name); });
    // With the list {A}, `except` false keeps only A and `except` true keeps all but A. An empty
    // list keeps every field either way.
    if (!names.empty() && listed == except) continue;
    char t = fs[i].type;
    // The memo test comes after the list, so a memo field named in it is still left out unless
    // `memo` is set.
    if (!memo && (t == 'M' || t == 'G' || t == 'W')) continue;
    r.set(fs[i].name, fieldValue(int(i)));
  }
  return r;
}

// ---------------------------------------------------------------- ScanLoop

ScanLoop::ScanLoop(Cursor& c, std::string_view forCond, std::string_view whileCond, bool rest)
    : c_(c), rest_(rest) {
  if (!forCond.empty()) for_ = std::make_unique<expr::Expr>(compileExpr(forCond));
  if (!whileCond.empty()) {
    while_ = std::make_unique<expr::Expr>(compileExpr(whileCond));
    rest_ = true;  // WHILE walks on from the current row
  }
}

bool ScanLoop::next() {
  DataScope scope(&c_);
  if (!started_) {
    started_ = true;
    // Only the first call positions the cursor. Later calls step on from wherever it stands by
    // then, so a body that moves the pointer changes which row comes next.
    if (!rest_) c_.goTop();
  } else if (!c_.eof()) {
    c_.skip(1);
  }
  while (!c_.eof()) {
    // A failing WHILE ends the loop with the cursor still on the row that failed, whereas running
    // out of rows leaves it at end of file.
    if (while_ && !while_->test(scope)) return false;
    if (!for_ || for_->test(scope)) return true;
    c_.skip(1);
  }
  return false;
}

// ---------------------------------------------------------------- DbfCursor

namespace {

// The plain walk of a tag whose keys we cannot compute (others may still
// write it): its steps read through the index's reader door, as the merged
// walk's do, and its place is found again by its entry when the index read
// its pages afresh.
class TagWalk final : public OrderWalk {
 public:
  TagWalk(DbfCursor& c, cdx::Tag& tag) : c_(c), tag_(tag), ix_(cdx::StructuralIndex::of(*c.table())), tc_(tag) {
    // Reads `accept` at the time of each call, because setOrder() assigns it only after this
    // object has been built. Until then each row is accepted.
    tc_.accept = [this](uint32_t r) { return !accept || accept(r); };
  }
  const std::string& name() const override { return tag_.name(); }
  bool top() override { return step([&] { return tc_.top(); }); }
  bool bottom() override { return step([&] { return tc_.bottom(); }); }
  bool skip(long n) override { return step([&] { return tc_.skip(n); }); }
  bool eof() const override { return tc_.eof(); }
  bool bof() const override { return tc_.bof(); }
  uint32_t recno() const override { return rec_; }
  bool seek(const Value& key, bool exact, bool nearSeek) override {
    return step([&] { return tc_.seek(key, exact, nearSeek); });
  }
  bool position() override { return step([&] { return tc_.gotoRecord(c_.record()); }); }

 private:
  template <class F>
  bool step(F f) {
    if (!ix_) return f();
    // The index may run the lambda more than once. Each repeat starts again from this copy, since
    // otherwise a skip of 1 would be applied on top of the half-done first try.
    const cdx::TagCursor from = tc_;
    const std::string fromKey = key_;
    bool again = false;
    bool ok = ix_->read([&] {
      if (again) tc_ = from;
      again = true;
      // A changed generation means that the place held in the old pages can't be relied on, so the
      // entry is looked up again by key and record number before the step. An empty key means that
      // there is no place yet to recover.
      if (gen_ != ix_->generation() && !fromKey.empty()) tc_.gotoEntry(fromKey, rec_);
      gen_ = ix_->generation();
      return f();
    });
    key_ = tc_.key();
    rec_ = tc_.recno();
    return ok;
  }
  DbfCursor& c_;
  cdx::Tag& tag_;
  cdx::StructuralIndex* ix_;
  cdx::TagCursor tc_;
  std::string key_;  // the entry the walk stands on
  uint32_t rec_ = 0;
  uint64_t gen_ = 0;
};

std::string uniqueTempBase() {
  static unsigned counter = 0;
  char buf[64];
  // Process number and counter together form the name: process 0x1234 gives `_xbc012340001` for
  // its first temporary table.
  std::snprintf(buf, sizeof buf, "_xbc%05x%04x", unsigned(::getpid()) & 0xFFFFFu, ++counter & 0xFFFFu);
  return buf;
}

}  // namespace

std::unique_ptr<DbfCursor> DbfCursor::open(const std::string& path, dbf::OpenMode mode, bool noUpdate) {
  registerKeyCompiler();
  // The table's open settles a dead writer's journal first.
  std::unique_ptr<DbfCursor> c(new DbfCursor());
  c->openMode_ = mode;
  c->openNoUpdate_ = noUpdate;
  // A shared open without updates becomes a read-only one. An exclusive open keeps its mode, and
  // noUpdate_ carries the restriction.
  c->t_ = dbf::Table::open(path, noUpdate && mode == dbf::OpenMode::Shared ? dbf::OpenMode::ReadOnly : mode);
  c->noUpdate_ = noUpdate;
  // A structural index made by INDEX ON on a table whose header does not yet
  // carry the structural flag is still this table's index: attach it.
  if (!c->t_->indexHook() && !(c->t_->header().flags & 0x01)) {
    std::string cdxPath = c->t_->cdxPath();
    if (!cdxPath.empty()) c->t_->setIndexHook(cdx::StructuralIndex::open(*c->t_, cdxPath));
  }
  if (!c->t_->header().backlink.empty()) c->loadDefaults();
  c->rec_ = c->t_->blank();
  return c;
}

void DbfCursor::loadDefaults() {
  std::vector<dbc::FieldName> names;
  try {
    names = dbc::longFieldNames(t_->path());
  } catch (const Error&) {
    return;  // a container we cannot read gives no defaults; the table itself is fine
  }
  for (const auto& n : names) {
    if (n.defaultValue.find_first_not_of(' ') == std::string::npos) continue;
    int i = fieldIndex(n.shortName);
    if (i < 0) continue;
    // Sized only when a first default turns up, so an empty defaults_ tells appendRecord() that
    // there is nothing to fill in. defaultExprs_ gets the same length below, as both are indexed
    // by field number.
    if (defaults_.empty()) defaults_.resize(fields().size());
    defaults_[size_t(i)] = n.defaultValue;
  }
  defaultExprs_.resize(defaults_.size());
}

// Fields the append does not give take their default value; the given ones
// are put over them afterwards.
void DbfCursor::putDefaults(dbf::Record& r, const std::vector<std::pair<int, Value>>& given) {
  for (size_t i = 0; i < defaults_.size(); ++i) {
    if (defaults_[i].empty()) continue;
    if (std::any_of(given.begin(), given.end(), [&](const auto& g) { return size_t(g.first) == i; })) continue;
    // Compiled on the first append that needs it and kept. The evaluation is repeated for each
    // row, so a default that depends on the time or on a variable gives its current value.
    if (!defaultExprs_[i]) defaultExprs_[i] = std::make_unique<expr::Expr>(compileExpr(defaults_[i]));
    DataScope scope(this);
    r.set(int(i), fitTo(fields()[i], defaultExprs_[i]->eval(scope)));
  }
}

std::unique_ptr<DbfCursor> DbfCursor::create(const std::string& path, const dbf::TableDef& def) {
  registerKeyCompiler();
  std::unique_ptr<DbfCursor> c(new DbfCursor());
  c->t_ = dbf::Table::create(path, def, true);
  c->rec_ = c->t_->blank();
  return c;
}

std::unique_ptr<DbfCursor> DbfCursor::createTemporary(const std::vector<FieldDef>& fields, int codepage) {
  if (fields.empty()) throw Error::of(err::SyntaxError);
  dbf::TableDef def;
  def.version = dbf::version::Vfp;
  def.codepage = codepage;
  def.fields = fields;
  std::string path = os::tempFolder() + uniqueTempBase() + ".dbf";
  auto c = create(path, def);
  // This flag makes close() delete the table's files.
  c->temporary_ = true;
  return c;
}

DbfCursor::~DbfCursor() {
  try {
    // An exception leaving a destructor would end the program, so a caller that wants to learn of
    // a failure calls close() itself.
    close();
  } catch (...) {
  }
}

void DbfCursor::close() {
  if (!t_) return;
  forgetCursor(*this);
  // The paths are copied first because the table object is gone by the time the files are removed.
  // A second call returns at the check above.
  std::string path = t_->path(), memo = t_->memoPath(), cdx = t_->cdxPath();
  t_->close();
  t_.reset();
  if (temporary_) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (!memo.empty()) std::filesystem::remove(memo, ec);
    if (!cdx.empty()) std::filesystem::remove(cdx, ec);
  }
}

uint32_t DbfCursor::diskCount() {
  // Nobody else can append to an exclusively opened table, so the cached count will do; otherwise
  // the table is asked again.
  return t_->mode() == dbf::OpenMode::Exclusive ? t_->cachedRecordCount() : t_->recordCount();
}

uint32_t DbfCursor::storedCount() {
  // Buffered new rows are numbered on from the base fixed at the first of them: base 10 and two
  // such rows give 12. While any are pending, rows that others append are not counted.
  if (appendedCount_) return appendBase_ + appendedCount_;
  return diskCount();
}

uint32_t DbfCursor::knownCount() {
  if (appendedCount_) return appendBase_ + appendedCount_;
  return t_->cachedRecordCount();
}

bool DbfCursor::loadRecord(uint32_t recno) {
  // Row buffering: leaving a changed row writes it.
  if ((buffering_ == 2 || buffering_ == 3) && !pending_.empty() && pending_.begin()->first != recno &&
      !rowWritesHeld()) {
    uint32_t r = pending_.begin()->first;
    if (!writePending(r, false)) throw *lastError_;
  }
  auto it = pending_.find(recno);
  // A pending row wins over the disk, so the cursor reads its own unwritten changes; buffered new
  // rows exist only here.
  if (it != pending_.end()) {
    rec_ = it->second.cur;
    loaded_ = recno;
    return true;
  }
  if (recno == 0 || !t_->tryRead(recno, rec_)) {
    rec_ = t_->blank();
    loaded_ = 0;
    return false;
  }
  loaded_ = recno;
  return true;
}

Value DbfCursor::fieldValue(int index) const { return rec_.field(index); }

// Returns the record number only when this call took the lock, and 0 when there was nothing to
// lock or the lock was held already. The caller can then release just what it got.
uint32_t DbfCursor::lockRowForChange() {
  // Buffered rows lock as their mode says (pessimistic at the first change).
  if (buffering_ > 1 || !t_ || readOnly() || loaded_ == 0 || loaded_ != rec_.recno()) return 0;
  if (t_->mode() == dbf::OpenMode::Exclusive) return 0;
  uint32_t r = loaded_;
  bool took = t_->lockForChange(r);
  // Read again under the lock, so that the change starts from what the file holds now and not from
  // an image loaded earlier.
  if (!t_->tryRead(r, rec_)) {
    if (took) t_->unlock(r);
    throw Error::of(err::RecordOutOfRange);
  }
  return took ? r : 0;
}

void DbfCursor::releaseRowLock(uint32_t recno) {
  if (t_) t_->unlock(recno);
}

void DbfCursor::writeFields(const std::vector<std::pair<int, Value>>& values) {
  if (values.empty()) return;
  if (buffering_ > 1) {
    bool fresh = !pending_.count(loaded_);
    Pending& p = pendingFor(loaded_);
    // The values go into a copy first. If one can't be converted, the pending row keeps its former
    // state, and a pending entry made just for this call is dropped.
    dbf::Record r = p.cur;
    try {
      for (const auto& [i, v] : values) r.set(i, v);
    } catch (...) {
      if (fresh) dropPending(loaded_);
      throw;
    }
    for (const auto& [i, v] : values) p.changed[size_t(i)] = true;
    p.cur = r;
    pendingChanged(loaded_);
    rec_ = r;
    return;
  }
  dbf::Record r = rec_;
  for (const auto& [i, v] : values) r.set(i, v);
  // Only what the command changed goes to the file (a shared record is
  // merged over its image read under the lock).
  r.forgetUnchanged(rec_);
  ++writes_;
  t_->write(r);
  // Reads the row back, so the buffer shows what was stored, including what others had changed in
  // the same record.
  t_->tryRead(r.recno(), rec_);
}

uint32_t DbfCursor::appendRecord(const std::vector<std::pair<int, Value>>& values) {
  dbf::Record r = t_->blank();
  // Defaults go in before the given values, and an expression is not evaluated for a field that
  // has a value of its own.
  if (!defaults_.empty()) putDefaults(r, values);
  for (const auto& [i, v] : values) r.set(i, v);
  if (buffering_ > 1) {
    // Row buffering holds a single changed row, so the previous one has to be written before a new
    // one may start.
    if ((buffering_ == 2 || buffering_ == 3) && !pending_.empty()) {
      uint32_t w = pending_.begin()->first;
      if (!writePending(w, false)) throw *lastError_;
    }
    if (appendedCount_ == 0) appendBase_ = diskCount();
    // With 10 rows on disk the first buffered append becomes 11 and the next 12. These numbers are
    // keys of the pending map; the rows are not in the file yet.
    uint32_t n = appendBase_ + ++appendedCount_;
    Pending p;
    p.cur = r;
    p.orig = t_->blank();
    p.appended = true;
    p.changed.assign(fields().size(), false);
    // Only fields given by the caller count as changed; those filled from defaults do not.
    for (const auto& [i, v] : values) p.changed[size_t(i)] = true;
    pending_[n] = std::move(p);
    pendingChanged(n);
    rec_ = r;
    loaded_ = n;
    return n;
  }
  ++writes_;
  uint32_t n = t_->append(r);
  t_->tryRead(n, rec_);
  loaded_ = n;
  return n;
}

void DbfCursor::markDeleted(bool deleted) {
  if (buffering_ > 1) {
    // The mark is kept in the pending row along with its field changes and goes to the file when
    // that row is written.
    Pending& p = pendingFor(loaded_);
    p.cur.setDeleted(deleted);
    p.deletedChanged = true;
    pendingChanged(loaded_);
    rec_ = p.cur;
    return;
  }
  ++writes_;
  t_->setDeleted(rec_.recno(), deleted);
  t_->tryRead(rec_.recno(), rec_);
}

std::vector<std::string> DbfCursor::orderNames() {
  std::vector<std::string> out;
  if (auto* s = cdx::StructuralIndex::of(*t_))
    for (int i = 1; i <= s->index().tagCount(); ++i) out.push_back(s->index().tagName(i));
  return out;
}

std::unique_ptr<OrderWalk> DbfCursor::openOrder(std::string_view tag) {
  auto* s = cdx::StructuralIndex::of(*t_);
  // Null stands for both a missing index and a missing tag, and setOrder() turns it into its
  // tag-not-found error.
  if (!s) return nullptr;
  cdx::Tag* t = s->index().tag(upper(tag));
  if (!t) return nullptr;
  t->requireCompiled();
  // A tag whose collation we lack walks as stored (its table takes no writes).
  if (!t->maintainable()) return std::make_unique<TagWalk>(*this, *t);
  return mergedTagWalk(*this, *t);
}

void DbfCursor::flush() {
  if (t_) t_->flush();
  ++writes_;  // a flush may take other writers' changes of the index
}

// ---------------------------------------------------------------- field lists

std::vector<FieldDef> parseFieldList(std::string_view text) {
  std::vector<FieldDef> out;
  size_t i = 0;
  auto bad = [] { return Error::of(err::SyntaxError); };
  auto ws = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  };
  auto word = [&] {
    ws();
    size_t s = i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
    return std::string(text.substr(s, i - s));
  };
  auto number = [&] {
    ws();
    size_t s = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (s == i) throw bad();
    return std::stoi(std::string(text.substr(s, i - s)));
  };
  while (true) {
    std::string name = word();
    if (name.empty()) throw bad();
    std::string type = upper(word());
    if (type.empty()) throw bad();
    FieldDef f;
    f.name = upper(name);
    // A one-letter type stands as it is and is checked by the switch below; a longer word has to
    // be in the table.
    f.type = type[0];
    static const std::pair<const char*, char> longNames[] = {
        {"CHAR", 'C'}, {"CHARACTER", 'C'}, {"VARCHAR", 'V'}, {"NUMERIC", 'N'}, {"FLOAT", 'F'},
        {"INTEGER", 'I'}, {"INT", 'I'}, {"DOUBLE", 'B'}, {"CURRENCY", 'Y'}, {"DATE", 'D'},
        {"DATETIME", 'T'}, {"LOGICAL", 'L'}, {"MEMO", 'M'}, {"GENERAL", 'G'}, {"BLOB", 'W'}, {"VARBINARY", 'Q'}};
    if (type.size() > 1) {
      bool known = false;
      for (const auto& [n, t] : longNames)
        if (type == n) {
          f.type = t;
          known = true;
        }
      if (!known) throw bad();
    }
    ws();
    if (i < text.size() && text[i] == '(') {
      ++i;
      f.width = number();
      ws();
      if (i < text.size() && text[i] == ',') {
        ++i;
        f.decimals = number();
        ws();
      }
      if (i >= text.size() || text[i] != ')') throw bad();
      ++i;
    }
    switch (f.type) {
      case 'C': case 'V': case 'Q': case 'N': case 'F':
        if (f.width <= 0) throw bad();
        break;
      // Types of fixed size overwrite whatever width was written, so `I(10)` still takes 4 bytes.
      case 'I': f.width = 4; break;
      case 'B': f.width = 8; break;
      case 'Y': case 'T': f.width = 8; break;
      case 'D': f.width = 8; break;
      case 'L': f.width = 1; break;
      case 'M': case 'G': case 'W': f.width = 4; break;
      default: throw bad();
    }
    // [NULL | NOT NULL] [NOCPTRANS]
    while (true) {
      size_t save = i;
      std::string w = upper(word());
      if (w == "NULL") f.nullable = true;
      else if (w == "NOT") {
        if (upper(word()) != "NULL") throw bad();
        f.nullable = false;
      } else if (w == "NOCPTRANS") f.binary = true;
      else {
        // The word was no option, so the position goes back to before it. Unless a comma or the
        // end of the text follows, the check after the loop then reports a syntax error.
        i = save;
        break;
      }
    }
    out.push_back(f);
    ws();
    if (i >= text.size()) break;
    if (text[i] != ',') throw bad();
    ++i;
  }
  return out;
}

}  // namespace xb

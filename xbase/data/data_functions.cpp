/*
 * Answers the language's data functions (seeking, tags, locks, buffering, relations, transaction
 * level) by turning their loosely typed arguments into calls on a cursor. callDataLayerFunction
 * wraps the arguments in a Call, which resolves the optional work area argument, and a switch then
 * runs the function asked for. Small helpers above it check numbers, find tags and parse record
 * lists, and raise the argument error when a value does not fit. Functions the switch does not
 * know go on to the base scope. No state is kept here between calls: what changes is the cursor,
 * its table, the session's error record or an array of the program.
 */
#include "xbase/data/data_functions.h"

#include <algorithm>
#include <cmath>

#include "xbase/cdx/hook/structural_index.h"
#include "xbase/cdx/index.h"
#include "xbase/data/buffer.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/expr/functions.h"
#include "xbase/text/strings.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"

namespace xb {

namespace {

using F = expr::DataFunction;

[[noreturn]] void bad() { throw Error::of(err::FunctionArgument); }

// Strips spaces only, not tabs, at both ends: " cust " gives "CUST", and a text of blanks gives
// "".
std::string trimmedUpper(const std::string& s) {
  std::string r = upper(s);
  while (!r.empty() && r.back() == ' ') r.pop_back();
  while (!r.empty() && r.front() == ' ') r.erase(0, 1);
  return r;
}

// A whole number argument, Error 11 when it is none or out of range.
int intArg(const Value& v) {
  if (!v.isNumeric() || v.isNull()) bad();
  double d = v.toDouble();
  // Written as a negated test so that NaN, which fails every comparison, is refused too. The range
  // must hold before the cast, since converting an out-of-range double to int is undefined; the
  // cast then drops the fraction, so 2.9 gives 2.
  if (!(d > -2147483648.0 && d < 2147483648.0)) bad();
  return int(d);
}

// One call's arguments with the cursor that stands in for the selected area when no area is named;
// focus may be null.
struct Call {
  expr::Args args;
  Cursor* focus;

  DataSession& s() const { return session(); }
  bool has(size_t i) const { return i < args.size(); }

  // The work area argument `i` names: absent, the focus or the selected area.
  Cursor* area(size_t i) const {
    // An absent argument prefers the focus, whereas an explicit 0 below means the selected area
    // even when there is a focus. The result may be null, which callers using area() must handle;
    // needArea() turns it into an error.
    if (!has(i)) return focus ? focus : s().current();
    const Value& a = args[i];
    if (a.isNull()) bad();
    if (a.isNumeric()) {
      int n = intArg(a);
      if (n < 0 || n > kMaxAreas) bad();
      return n == 0 ? s().current() : s().cursor(n);
    }
    if (a.isText()) {
      std::string al = trimmedUpper(a.str());
      // The focus is matched by alias before the session is asked, so its own alias leads to this
      // very cursor.
      if (focus && al == focus->alias()) return focus;
      Cursor* c = s().cursor(al);
      if (!c) throw Error::of(err::AliasNotFound, al);
      return c;
    }
    bad();
  }
  Cursor& needArea(size_t i) const {
    Cursor* c = area(i);
    if (!c) throw Error::of(err::NoTableInUse);
    return *c;
  }
};

// Null when the cursor has no DBF table behind it, the table has no structural index, or the index
// has no such tag.
cdx::Tag* tagOf(Cursor& c, const std::string& name) {
  dbf::Table* t = c.table();
  cdx::StructuralIndex* si = t ? cdx::StructuralIndex::of(*t) : nullptr;
  return si ? si->index().tag(name) : nullptr;
}

// The tag a number (1-based, in creation order) or a name names; "" when
// the number is past the last tag.
std::string tagName(Cursor& c, const Value& v) {
  // With tags A and B, 2 gives "B" and 3 gives "". A name is only trimmed and uppercased, not
  // looked up, so an unknown one is noticed later by whoever opens or searches the tag.
  if (v.isNumeric()) {
    int n = intArg(v);
    auto names = c.orderNames();
    if (n < 1 || size_t(n) > names.size()) return {};
    return names[size_t(n - 1)];
  }
  if (v.isText() && !v.isNull()) return trimmedUpper(v.str());
  bad();
}

// TAG(), KEY(), FOR(): ([index file,] [n] [, area]); n 0 or absent is the
// controlling tag.
std::pair<Cursor*, std::string> numberedTag(const Call& k) {
  // Traced for ("x.cdx", 2, "cust"): the text before a number is skipped, n becomes 2 and "cust"
  // names the area. A lone text has no number after it, so it is taken as the area and n stays 0.
  size_t i = 0;
  if (k.args.size() >= 2 && k.args[0].isText() && k.args[1].isNumeric()) ++i;  // the index file: ours is the structural one
  int n = 0;
  if (k.has(i) && k.args[i].isNumeric()) n = intArg(k.args[i++]);
  Cursor* c = k.area(i);
  if (!c) return {nullptr, {}};
  if (n == 0) return {c, c->order()};
  return {c, tagName(*c, Value::number(n))};
}

// Positions `c` on `key` in `tag` ("" the controlling one) and puts the
// controlling order back; FOUND() and the pointer as SEEK leaves them.
bool seekIn(Cursor& c, const Value& key, const std::string& tag) {
  // The old order is restored on success and on a throw alike, so a failed search does not leave
  // the program on another tag.
  std::string old = c.order();
  if (tag.empty() || tag == old) return c.seek(key);
  c.setOrder(tag);
  bool found = false;
  try {
    found = c.seek(key);
  } catch (...) {
    c.setOrder(old);
    throw;
  }
  c.setOrder(old);
  return found;
}

// RLOCK's record list "1,3,5".
bool recordList(const std::string& s, std::vector<uint32_t>& out) {
  // The loop runs one step past the end and treats that step as a comma, which closes the last
  // number: "1,3,5" gives 1, 3 and 5. An empty item such as in "1,,3" fails the list. The limit of
  // nine digits keeps each number within uint32_t. On false, `out` may already hold the items
  // before the bad one.
  std::string cur;
  for (size_t i = 0; i <= s.size(); ++i) {
    char ch = i < s.size() ? s[i] : ',';
    if (ch == ',') {
      std::string t = trimmedUpper(cur);
      if (t.empty()) return false;
      if (t.size() > 9) return false;
      for (char d : t)
        if (d < '0' || d > '9') return false;
      out.push_back(uint32_t(std::stoul(t)));
      cur.clear();
    } else {
      cur += ch;
    }
  }
  return !out.empty();
}

Value whole(double d) { return Value::number(d, 10, 0); }

}  // namespace

// Several cases read args[0] without asking has(0), so the caller must have made sure that the
// required arguments are there.
Value callDataLayerFunction(expr::DataFunction fn, expr::Args args, Cursor* focus, expr::Scope& scope) {
  Call k{args, focus};
  switch (fn) {
    case F::Seek: {
      Cursor& c = k.needArea(1);
      std::string tag = k.has(2) ? tagName(c, args[2]) : std::string();
      // For seekIn "" means the controlling order, so a tag number past the last one has to be
      // stopped here; otherwise it would quietly search the wrong order.
      if (k.has(2) && tag.empty()) throw Error::of(err::TagNotFound);
      return Value::logical(seekIn(c, args[0], tag));
    }
    case F::IndexSeek: {
      // bad() throws, and the comma with false only gives the expression its bool type. A value
      // that is neither null nor logical is thus an argument error.
      bool move = k.has(1) && !args[1].isNull() && (args[1].kind() == Kind::Logical ? args[1].asBool() : (bad(), false));
      Cursor& c = k.needArea(2);
      std::string tag = k.has(3) ? tagName(c, args[3]) : c.order();
      if (tag.empty()) throw Error(26, "Table has no index order set.");
      if (move) return Value::logical(seekIn(c, args[0], tag));
      // Looked up on a walk of its own: the cursor does not move.
      auto walk = c.openOrder(tag);
      if (!walk) throw Error::of(err::TagNotFound);
      // Every record is acceptable to this walk, so the filter and SET DELETED do not narrow the
      // answer.
      walk->accept = [](uint32_t) { return true; };
      return Value::logical(walk->seek(args[0], rt().set.exact, false));
    }
    case F::Tag: {
      auto [c, name] = numberedTag(k);
      return Value::character(name);
    }
    case F::TagCount: {
      size_t i = 0;
      // A first text counts as an index file when another argument follows or when no open area
      // has that alias. TAGCOUNT("cust") therefore counts the tags of cust if it is open, and
      // those of the default area if not.
      if (k.has(0) && args[0].isText() && (k.has(1) || !k.s().used(trimmedUpper(args[0].str())))) ++i;
      Cursor* c = k.area(i);
      return whole(c ? double(c->orderNames().size()) : 0.0);
    }
    case F::TagNo: {
      size_t i = 1;
      // With three arguments the middle text is the index file and the area comes third; with two,
      // the second is the area.
      if (k.has(1) && args[1].isText() && k.has(2)) i = 2;
      Cursor* c = k.area(k.has(i) ? i : args.size());
      if (!c) return whole(0);
      std::string want = k.has(0) ? tagName(*c, args[0]) : c->order();
      auto names = c->orderNames();
      for (size_t n = 0; n < names.size(); ++n)
        if (upper(names[n]) == want) return whole(double(n + 1));
      return whole(0);
    }
    case F::Key:
    case F::For: {
      auto [c, name] = numberedTag(k);
      if (!c || name.empty()) return Value::character("");
      cdx::Tag* t = tagOf(*c, name);
      if (!t) return Value::character("");
      return Value::character(fn == F::Key ? t->header().keyExpr : t->header().forExpr);
    }
    case F::Relation:
    case F::Target: {
      int n = intArg(args[0]);
      Cursor* c = k.area(1);
      if (!c) return Value::character("");
      return Value::character(fn == F::Relation ? c->relation(n) : c->relationTarget(n));
    }
    case F::Afields: {
      Cursor& c = k.needArea(1);
      Array a = afields(c);
      expr::ArrayCopy copy{a.rows(), a.cols(), {}};
      for (size_t i = 1; i <= a.size(); ++i) copy.elems.push_back(a.at(i));
      expr::writeArray(scope, expr::arrayArg(args, 0), std::move(copy));
      return whole(double(c.fieldCount()));
    }
    case F::Flock: {
      Cursor& c = k.needArea(0);
      // A lock reads the row afresh: what follows computes from committed values.
      bool ok = c.table() && c.table()->flock();
      if (ok) c.reloadRow();
      return Value::logical(ok);
    }
    case F::Rlock: {
      // RLOCK([records,] [area]): a text that is no record list names the area.
      std::vector<uint32_t> recs;
      size_t areaAt = 0;
      // A lone text is tried as a record list first: "5" locks record 5 of the default area,
      // "cust" names an area. With a second argument the first text must be a list, and anything
      // else is an argument error.
      if (k.has(0) && args[0].isText() && (k.has(1) || recordList(args[0].str(), recs))) {
        recs.clear();
        if (!recordList(args[0].str(), recs)) bad();
        areaAt = 1;
      }
      Cursor& c = k.needArea(areaAt);
      if (!c.table()) return Value::logical(false);
      if (recs.empty()) {
        // Without a list the current row is meant, and at end of file there is none to lock.
        if (c.eof() || c.recno() == 0) return Value::logical(false);
        recs.push_back(c.recno());
      }
      bool ok = recs.size() == 1 ? c.table()->rlock(recs[0]) : c.table()->rlock(recs);
      // Only a lock that covers the current row calls for reading it again.
      if (ok && std::find(recs.begin(), recs.end(), c.recno()) != recs.end()) c.reloadRow();
      return Value::logical(ok);
    }
    case F::IsFlocked: {
      Cursor& c = k.needArea(0);
      // Exclusive use holds the whole file, as a file lock does.
      dbf::Table* t = c.table();
      return Value::logical(t && (t->fileLocked() || t->mode() == dbf::OpenMode::Exclusive));
    }
    case F::IsRlocked: {
      Cursor& c = k.needArea(1);
      uint32_t r = c.recno();
      if (k.has(0)) {
        int n = intArg(args[0]);
        if (n < 1) bad();
        r = uint32_t(n);
      }
      return Value::logical(c.table() && !c.eof() && r != 0 && (c.table()->fileLocked() || c.table()->isLocked(r)));
    }
    case F::IsExclusive: {
      if (k.has(1) && intArg(args[1]) == 2) return Value::logical(false);  // a database: containers open shared
      Cursor& c = k.needArea(0);
      return Value::logical(c.table() && c.table()->mode() == dbf::OpenMode::Exclusive);
    }
    case F::IsReadOnly: {
      Cursor& c = k.needArea(0);
      return Value::logical(c.readOnly());
    }
    // The buffering functions of buffer.h, on the area the arguments name.
    case F::CursorSetProp: {
      // The arguments are checked and the area resolved here, then passed on as an alias, so that
      // the focus also applies to the functions that take an alias.
      if (!args[0].isText() || args[0].isNull() || !k.has(1)) bad();
      Cursor& c = k.needArea(2);
      return Value::logical(cursorSetProp(args[0].str(), args[1], c.alias()));
    }
    case F::CursorGetProp: {
      if (!args[0].isText() || args[0].isNull()) bad();
      Cursor& c = k.needArea(1);
      return cursorGetProp(args[0].str(), c.alias());
    }
    case F::TableUpdate: {
      int rows = 0;
      // A logical maps to the row modes 0 and 1, so .T. means all rows stopping at the first
      // failure; 2 can only be given as a number. Both flags are checked before anything is
      // written.
      if (k.has(0) && !args[0].isNull())
        rows = args[0].kind() == Kind::Logical ? (args[0].asBool() ? 1 : 0) : intArg(args[0]);
      if (rows < 0 || rows > 2) bad();
      bool force = k.has(1) && !args[1].isNull() && (args[1].kind() == Kind::Logical ? args[1].asBool() : (bad(), false));
      Cursor& c = k.needArea(2);
      std::vector<int64_t> failed;
      bool ok = tableUpdate(rows, force, c.alias(), &failed);
      // AERROR() tells why, as the engine leaves it.
      if (!ok && c.lastUpdateError()) noteError(*c.lastUpdateError());
      // The program's array is replaced only when some row failed; otherwise it keeps its earlier
      // contents.
      if (k.has(3) && !failed.empty()) {
        expr::ArrayCopy a{failed.size(), 0, {}};
        for (int64_t r : failed) a.elems.push_back(whole(double(r)));
        expr::writeArray(scope, expr::arrayArg(args, 3), std::move(a));
      }
      return Value::logical(ok);
    }
    case F::TableRevert: {
      bool all = k.has(0) && !args[0].isNull() && (args[0].kind() == Kind::Logical ? args[0].asBool() : (bad(), false));
      Cursor& c = k.needArea(1);
      return whole(tableRevert(all, c.alias()));
    }
    case F::OldVal:
    case F::CurVal: {
      if (!args[0].isText() || args[0].isNull()) bad();
      Cursor& c = k.needArea(1);
      return fn == F::OldVal ? oldVal(trimmedUpper(args[0].str()), c.alias()) : curVal(trimmedUpper(args[0].str()), c.alias());
    }
    case F::GetFldState: {
      Cursor& c = k.needArea(1);
      if (args[0].isNumeric()) intArg(args[0]);  // in range before it is converted
      return getFldState(args[0].isText() ? Value::character(trimmedUpper(args[0].str())) : args[0], c.alias());
    }
    case F::GetNextModified: {
      int after = intArg(args[0]);
      Cursor& c = k.needArea(1);
      return whole(double(getNextModified(after, c.alias())));
    }
    case F::TxnLevel: return whole(txnLevel());
    default: break;
  }
  // The qualified name calls the base class version even where the scope's own class overrides it,
  // so an override that forwards here is not entered again.
  return scope.expr::Scope::dataFunction(fn, args);
}

}  // namespace xb

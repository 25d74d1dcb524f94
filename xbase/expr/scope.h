// xb::expr::Scope: what an expression asks for the names it uses — fields of
// the current or a named alias, memory variables and array elements, object
// properties, and the data functions (RECNO, EOF, ...) of the work areas.
//
// Names reach a scope in upper case (ASCII letters). A compiled expression
// resolves a name once to a Ref and keeps it while epoch() stays the same; the
// scope changes epoch() whenever a Ref handed out earlier may no longer mean
// the same thing (a variable created or released, a table opened or closed,
// another work area selected). Loading through a Ref does no name lookup. A
// name that resolved to nothing is resolved again at the next evaluation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/value/value.h"

namespace xb::expr {

// A resolved name: what it is and the scope's own slot for it.
struct Ref {
  enum class Kind : uint8_t { None, Field, Variable, Array };
  Kind kind = Kind::None;
  int32_t slot = -1;
  explicit operator bool() const { return kind != Kind::None; }
};

// The evaluated arguments of a call: a view of values that live in the caller
// (constants, fields, temporaries) for the duration of the call.
class Args {
 public:
  class iterator {
   public:
    explicit iterator(const Value* const* p) : p_(p) {}
    const Value& operator*() const { return **p_; }
    iterator& operator++() {
      ++p_;
      return *this;
    }
    bool operator!=(const iterator& o) const { return p_ != o.p_; }

   private:
    const Value* const* p_;
  };
  Args(const Value* const* p, size_t n) : p_(p), n_(n) {}
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const Value& operator[](size_t i) const { return *p_[i]; }
  iterator begin() const { return iterator(p_); }
  iterator end() const { return iterator(p_ + n_); }

 private:
  const Value* const* p_;
  size_t n_;
};

// The data functions a cursor layer answers. Arguments are passed as given.
enum class DataFunction : uint8_t {
  Recno, Eof, Bof, Found, Deleted, Reccount, Alias, Used, Field, Fcount, Fsize,
  Dbf,     // DBF([alias]): the table's file name
  Select,  // SELECT([0 | 1 | alias]): an area number
  Order,   // ORDER([alias]): the controlling tag
  Filter,  // FILTER([alias]): the filter's text
  // Orders: SEEK(key [, alias [, tag]]), INDEXSEEK(key [, move [, alias [,
  // tag]]]), TAG([n [, alias]]), TAGCOUNT([cdx [, alias]]), TAGNO([tag [,
  // cdx [, alias]]]), KEY([n [, alias]]), FOR([n [, alias]]).
  Seek, IndexSeek, Tag, TagCount, TagNo, Key, For,
  // RELATION(n [, alias]), TARGET(n [, alias]).
  Relation, Target,
  // AFIELDS(array [, alias]): the array's name comes as text.
  Afields,
  // Locks: FLOCK([alias]), RLOCK([records,] [alias]) (LOCK() the same),
  // ISFLOCKED, ISRLOCKED([recno [, alias]]), ISEXCLUSIVE, ISREADONLY.
  Flock, Rlock, IsFlocked, IsRlocked, IsExclusive, IsReadOnly,
  // Buffering: CURSORSETPROP(prop, value [, alias]), CURSORGETPROP(prop [,
  // alias]), TABLEUPDATE([rows [, force [, alias]]]), TABLEREVERT([all [,
  // alias]]), OLDVAL / CURVAL(field [, alias]), GETFLDSTATE(field | n [,
  // alias]), GETNEXTMODIFIED(n [, alias]).
  CursorSetProp, CursorGetProp, TableUpdate, TableRevert, OldVal, CurVal, GetFldState, GetNextModified,
  TxnLevel,  // TXNLEVEL()
};

class Scope {
 public:
  virtual ~Scope() = default;

  virtual uint64_t epoch() const = 0;
  // A fresh epoch value, unique in the process: scopes take theirs from here,
  // so that a Ref cached for one scope never matches another.
  static uint64_t newEpoch();

  // An unqualified name: a field of the current work area, else a variable
  // (array or not). None when neither exists.
  virtual Ref resolve(std::string_view name) = 0;
  // A field of the work area `alias` (empty: the current one). None when the
  // alias is open but has no such field; throws Error 13 when no such alias is open.
  virtual Ref resolveField(std::string_view alias, std::string_view name) = 0;
  // A memory variable only (m.name, and arrays).
  virtual Ref resolveVariable(std::string_view name) = 0;
  // Whether a work area has the alias `alias`.
  virtual bool hasAlias(std::string_view alias) = 0;

  // The value of a field or variable Ref (an array: its first element);
  // `out` is overwritten.
  virtual void load(Ref ref, Value& out) = 0;
  // The stored value of a field or variable Ref (an array: its first
  // element), to read without a copy;
  // valid until the scope or the value changes. Null when the scope keeps no
  // Value to point at (load() is used then).
  virtual const Value* peek(Ref) { return nullptr; }
  // Element (i) or (i, j) of an array Ref, 1-based; throws Error 31 out of range.
  virtual void loadElement(Ref ref, int64_t i, int64_t j, bool twoDims, Value& out);

  // Arrays passed by name (ALEN, ALINES). The shape of an array Ref —
  // rows, and columns (0 for one dimension); false when the scope keeps no
  // such array.
  virtual bool arrayShape(Ref, size_t& /*rows*/, size_t& /*cols*/) { return false; }
  // Makes `name` the array of rows x cols (cols 0: one dimension) holding
  // `elems` in row order: an existing variable of that name becomes it, a
  // new one is private to the running routine. False when the scope cannot
  // hold arrays (nothing changed then).
  virtual bool storeArray(std::string_view /*name*/, size_t /*rows*/, size_t /*cols*/, std::vector<Value> /*elems*/) {
    return false;
  }

  // Property `name` of an object value, by its member table (xb::Object::get);
  // throws Error 1734 when it has none.
  virtual void property(const Value& object, std::string_view name, Value& out);

  // Method `name` of an object value (xb::Object::call); throws Error 1925
  // when it has none. Never reached from an expression that comes from data.
  virtual Value callMethod(const Value& object, std::string_view name, std::vector<Value> args);

  // Called when an evaluation through Expr::eval ends (normally or by an
  // error): a scope may drop what it kept for the loads of that evaluation.
  virtual void endEvaluation() {}

  // A data function over the work areas; the default throws Error 52.
  virtual Value dataFunction(DataFunction fn, Args args);
};

}  // namespace xb::expr

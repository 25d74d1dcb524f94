// The variable store of a run: public variables (the settings live here),
// private variables with dynamic scope and local variables, each a value or an
// array. A Frame stands for one routine activation: privates it declares are
// seen by the routines it calls, hide any public or outer private of the same
// name, and are released when the frame ends. Names are case-insensitive and are
// kept in lower case. The store lives in the runtime: rt().ext<VarStore>().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xbase/value/value.h"
#include "xbase/vars/array.h"

namespace xb {

enum class VarScope : uint8_t { Public, Private, Local };

struct Variable {
  std::string name;              // lower case
  Value value;                   // when not an array
  std::shared_ptr<Array> array;  // set for an array
  VarScope scope = VarScope::Public;
  bool defined = true;           // false: declared PRIVATE and not yet assigned (hides, reads as missing)
  uint64_t order = 0;            // creation order, for SAVE TO and listings

  bool isArray() const { return array != nullptr; }
};

// A name as the language accepts it: a letter or "_" then letters, digits or
// "_", at most 254 characters.
bool validVarName(std::string_view name);
// Lower case ASCII, as names are kept.
std::string varKey(std::string_view name);

class VarStore {
 public:
  VarStore();
  ~VarStore();
  VarStore(const VarStore&) = delete;
  VarStore& operator=(const VarStore&) = delete;

  // The visible variable of `name`: a local of the current frame, then the
  // innermost private, then the public. nullptr when none (or the nearest is
  // a PRIVATE declaration not yet assigned).
  Variable* find(std::string_view name);

  // PUBLIC name: creates it (.F.) unless a public of that name exists, which
  // keeps its value. Error 10 for an invalid name.
  Variable& declarePublic(std::string_view name);
  // PUBLIC ARRAY name(rows, cols): creates or redimensions the public array.
  Variable& declarePublicArray(std::string_view name, size_t rows, size_t cols = 0);
  // PRIVATE name: hides every outer variable of that name in the current frame
  // and its callees. Reads as missing until assigned. Outside any frame it only
  // creates the variable at the top level (where privates are publics).
  void hidePrivate(std::string_view name);
  // A private of the current frame created with a value (PRIVATE x then x = v).
  Variable& declarePrivate(std::string_view name, Value v = Value());
  Variable& declarePrivateArray(std::string_view name, size_t rows, size_t cols = 0);
  // LOCAL name: visible only in the current frame, .F. until assigned.
  Variable& declareLocal(std::string_view name);

  // x = v: assigns the visible variable; an unknown name becomes a private of
  // the current frame (a public at the top level). Error 10 for a bad name.
  // Assigning a value to an array sets every element, as the engine does.
  Variable& assign(std::string_view name, Value v);

  // DIMENSION name(rows, cols): redimensions the visible array, turns a visible
  // scalar into an array of .F., or creates a private (top level: public).
  Variable& dimension(std::string_view name, size_t rows, size_t cols = 0);

  // The value; error 12 when there is no such variable. An array reads as
  // its first element, as the engine does.
  const Value& get(std::string_view name);
  // The array; error 12 when missing, 232 when the variable is not an array.
  Array& array(std::string_view name);
  // Element access with the array's bounds (error 31).
  Value& element(std::string_view name, size_t index);
  Value& element(std::string_view name, size_t row, size_t col);

  // RELEASE name: removes the visible variable (a local, the innermost private
  // or the public); false when none was visible.
  bool release(std::string_view name);
  // RELEASE ALL [LIKE|EXCEPT]: the current frame's privates and locals; at the
  // top level, every public.
  void releaseAll(std::string_view pattern = {}, bool except = false);

  bool exists(std::string_view name) { return find(name) != nullptr; }
  bool isArray(std::string_view name);
  // TYPE("name"): the type letter of the value (an array: of its first
  // element), 'U' when the variable does not exist.
  char type(std::string_view name);
  // TYPE("name", 1): 'A' for an array, 'U' otherwise.
  char arrayType(std::string_view name);
  // VARTYPE(name): as type() with memo 'C' and null 'X'; 'U' when missing.
  char vartype(std::string_view name);

  // Every visible variable (hidden ones left out) in creation order; locals of
  // the current frame included when `withLocals`.
  std::vector<Variable*> visible(bool withLocals = false);

  // Frames; use the RAII xb::Frame rather than these.
  void pushFrame();
  void popFrame();
  size_t depth() const { return frames_.size(); }

  // No frame is open: variables created now are publics.
  bool atTopLevel() const { return frames_.empty(); }

 private:
  struct FrameData {
    std::unordered_map<std::string, Variable> privates;
    std::unordered_map<std::string, Variable> locals;
  };
  Variable* findKey(const std::string& key, bool withHidden);
  Variable& createAtCurrent(const std::string& key);
  uint64_t nextOrder_ = 1;
  std::unordered_map<std::string, Variable> publics_;
  std::vector<std::unique_ptr<FrameData>> frames_;
};

VarStore& vars();  // rt().ext<VarStore>()

// One routine activation on the variable store of the current runtime; the
// privates and locals declared while it lives go when it ends.
class Frame {
 public:
  Frame();
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

 private:
  VarStore* store_;
};

// The wildcard match of SAVE/RESTORE/RELEASE ALL LIKE: "*" any run, "?" one
// character, case ignored.
bool likeMatch(std::string_view pattern, std::string_view name);

// Settings in one line: the variable's value when it exists with a fitting
// type, else the default. Fitting: std::string for text (C or M), bool for a
// logical, arithmetic types for any numeric kind, Value for anything.
template <class T>
T setting(std::string_view name, T def);

template <>
std::string setting<std::string>(std::string_view name, std::string def);
template <>
bool setting<bool>(std::string_view name, bool def);
template <>
double setting<double>(std::string_view name, double def);
template <>
int setting<int>(std::string_view name, int def);
template <>
int64_t setting<int64_t>(std::string_view name, int64_t def);
template <>
Value setting<Value>(std::string_view name, Value def);

}  // namespace xb

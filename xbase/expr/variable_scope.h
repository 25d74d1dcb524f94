// xb::expr::VariableScope: the variables of the runtime that is current when
// the scope is made (its xb::vars()) — publics, privates and locals as they
// are visible at each evaluation, arrays — with no work areas. The cursor
// layer derives from it to add fields and the data functions. Object
// properties are read through the objects' member tables.
//
// The variable store announces no changes, so names are looked up again at
// each evaluation: epoch() never repeats. A Ref stands for its name, so a
// derived scope that keeps epoch() stable still reads the variable visible at
// each load (looked up by name); only the choice between an array element and
// a function call for name(...) is then made when the name was resolved.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xbase/expr/scope.h"

namespace xb {
struct Variable;
class VarStore;
}  // namespace xb

namespace xb::expr {

class VariableScope : public Scope {
 public:
  VariableScope();

  uint64_t epoch() const override { return newEpoch(); }
  Ref resolve(std::string_view name) override { return resolveVariable(name); }
  // No work areas: an alias is never open (Error 13).
  Ref resolveField(std::string_view alias, std::string_view name) override;
  Ref resolveVariable(std::string_view name) override;
  bool hasAlias(std::string_view) override { return false; }
  void load(Ref ref, Value& out) override;
  const Value* peek(Ref ref) override;
  void loadElement(Ref ref, int64_t i, int64_t j, bool twoDims, Value& out) override;
  bool arrayShape(Ref ref, size_t& rows, size_t& cols) override;
  bool storeArray(std::string_view name, size_t rows, size_t cols, std::vector<Value> elems) override;
  void endEvaluation() override { lastSlot_ = -1; }

 protected:
  VarStore& store() { return store_; }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  int32_t intern(std::string_view name);
  // The variable of a Ref: the one the latest resolution found when the Ref
  // is that resolution's (used once), else looked up again by name. Error 12
  // when it no longer exists.
  Variable* take(Ref ref);

  VarStore& store_;
  std::vector<std::string> names_;  // by slot
  int32_t lastSlot_ = -1;  // the latest resolution, not yet loaded
  Variable* lastVar_ = nullptr;
  std::unordered_map<std::string, int32_t, Hash, std::equal_to<>> slots_;
};

}  // namespace xb::expr

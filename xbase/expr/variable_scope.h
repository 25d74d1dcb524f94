// xb::expr::VariableScope: the variables of the runtime that is current when
// the scope is made (its xb::vars()) — publics, privates and locals as they
// are visible at each evaluation, arrays — with no work areas. The cursor
// layer derives from it to add fields and the data functions. Object
// properties are read through the objects' member tables.
//
// The variable store announces no changes, so names are looked up again at
// each evaluation: epoch() never repeats, and a Ref is good only for the load
// that directly follows its resolution.
#pragma once

#include <array>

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

 protected:
  VarStore& store() { return store_; }

 private:
  Variable* found(Ref ref);

  VarStore& store_;
  // The variables found by the latest resolutions, by slot.
  std::array<Variable*, 64> found_{};
  uint32_t next_ = 0;
};

}  // namespace xb::expr

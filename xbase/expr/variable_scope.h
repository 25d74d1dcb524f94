// xb::expr::VariableScope: the current runtime's variables (xb::vars()) as a
// scope — publics, privates and locals as they are visible now, arrays — with
// no work areas. The cursor layer derives from it to add fields and the data
// functions. Object properties are read through the objects' member tables.
//
// The variable store announces no changes, so names are looked up again at
// each evaluation (by a pre-cased key; no Ref outlives an evaluation).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "xbase/expr/scope.h"

namespace xb::expr {

class VariableScope : public Scope {
 public:
  uint64_t epoch() const override { return newEpoch(); }
  Ref resolve(std::string_view name) override { return resolveVariable(name); }
  // No work areas: an alias is never open (Error 13).
  Ref resolveField(std::string_view alias, std::string_view name) override;
  Ref resolveVariable(std::string_view name) override;
  bool hasAlias(std::string_view) override { return false; }
  void load(Ref ref, Value& out) override;
  void loadElement(Ref ref, int64_t i, int64_t j, bool twoDims, Value& out) override;

 private:
  int32_t intern(std::string_view name);
  std::vector<std::string> names_;
  std::unordered_map<std::string, int32_t> slots_;
};

}  // namespace xb::expr

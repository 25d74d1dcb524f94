#include "xbase/expr/variable_scope.h"

#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace xb::expr {

int32_t VariableScope::intern(std::string_view name) {
  auto it = slots_.find(std::string(name));
  if (it != slots_.end()) return it->second;
  int32_t slot = int32_t(names_.size());
  names_.push_back(varKey(name));
  slots_.emplace(std::string(name), slot);
  return slot;
}

Ref VariableScope::resolveField(std::string_view alias, std::string_view) {
  if (alias.empty()) return {};
  throw Error::of(xb::err::AliasNotFound, std::string(alias));
}

Ref VariableScope::resolveVariable(std::string_view name) {
  Variable* v = vars().find(name);
  if (!v) return {};
  return {v->isArray() ? Ref::Kind::Array : Ref::Kind::Variable, intern(name)};
}

void VariableScope::load(Ref ref, Value& out) {
  const std::string& key = names_[size_t(ref.slot)];
  Variable* v = vars().find(key);
  if (!v) {
    std::string upper = key;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
    throw Error::of(xb::err::VariableNotFound, upper);
  }
  out = v->isArray() ? v->array->at(1) : v->value;
}

void VariableScope::loadElement(Ref ref, int64_t i, int64_t j, bool twoDims, Value& out) {
  Array& a = vars().array(names_[size_t(ref.slot)]);
  if (i < 1 || (twoDims && j < 1)) throw Error::of(xb::err::SubscriptOutOfBounds);
  out = twoDims ? a.at(size_t(i), size_t(j)) : a.at(size_t(i));
}

}  // namespace xb::expr

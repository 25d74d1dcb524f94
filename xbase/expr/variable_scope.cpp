#include "xbase/expr/variable_scope.h"

#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace xb::expr {

VariableScope::VariableScope() : store_(vars()) {}

Ref VariableScope::resolveField(std::string_view alias, std::string_view) {
  if (alias.empty()) return {};
  throw Error::of(xb::err::AliasNotFound, std::string(alias));
}

Ref VariableScope::resolveVariable(std::string_view name) {
  Variable* v = store_.find(name);
  if (!v) return {};
  uint32_t slot = next_++ % found_.size();
  found_[slot] = v;
  return {v->isArray() ? Ref::Kind::Array : Ref::Kind::Variable, int32_t(slot)};
}

Variable* VariableScope::found(Ref ref) {
  if (ref.slot < 0 || size_t(ref.slot) >= found_.size() || !found_[size_t(ref.slot)])
    throw Error::of(xb::err::VariableNotFound, "?");
  return found_[size_t(ref.slot)];
}

const Value* VariableScope::peek(Ref ref) {
  Variable* v = found(ref);
  return v->isArray() ? &v->array->at(1) : &v->value;
}

void VariableScope::load(Ref ref, Value& out) { out = *peek(ref); }

void VariableScope::loadElement(Ref ref, int64_t i, int64_t j, bool twoDims, Value& out) {
  Variable* v = found(ref);
  if (!v->isArray()) throw Error::of(xb::err::SubscriptOutOfBounds);
  if (i < 1 || (twoDims && j < 1)) throw Error::of(xb::err::SubscriptOutOfBounds);
  out = twoDims ? v->array->at(size_t(i), size_t(j)) : v->array->at(size_t(i));
}

}  // namespace xb::expr

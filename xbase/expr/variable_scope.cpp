/*
 * Turns variable names into Refs and reads the variables behind them. A Ref carries only a slot,
 * an index into names_, so the name can be looked up again in the store at a later load.
 * resolveVariable also remembers the pointer it just found, and take() hands that out once when
 * the slot matches, sparing a second lookup. The loading methods and arrayShape go through take(),
 * while storeArray and endEvaluation forget the remembered variable.
 */
#include "xbase/expr/variable_scope.h"

#include "xbase/value/error.h"
#include "xbase/vars/array.h"
#include "xbase/vars/vars.h"

namespace xb::expr {

VariableScope::VariableScope() : store_(vars()) {}

Ref VariableScope::resolveField(std::string_view alias, std::string_view) {
  if (alias.empty()) return {};
  throw Error::of(xb::err::AliasNotFound, std::string(alias));
}

int32_t VariableScope::intern(std::string_view name) {
  auto it = slots_.find(name);
  if (it != slots_.end()) return it->second;
  // The next index of names_ becomes the slot. Names are never removed, so a slot stays valid as
  // long as the scope.
  int32_t slot = int32_t(names_.size());
  names_.emplace_back(name);
  slots_.emplace(std::string(name), slot);
  return slot;
}

Ref VariableScope::resolveVariable(std::string_view name) {
  Variable* v = store_.find(name);
  if (!v) return {};
  int32_t slot = intern(name);
  lastSlot_ = slot;
  lastVar_ = v;
  return {v->isArray() ? Ref::Kind::Array : Ref::Kind::Variable, slot};
}

Variable* VariableScope::take(Ref ref) {
  size_t slot = size_t(ref.slot);
  Variable* v = nullptr;
  if (ref.slot == lastSlot_) {
    v = lastVar_;
    // Cleared on use, so a second load of the same Ref searches the store again.
    lastSlot_ = -1;
  } else {
    v = store_.find(names_[slot]);
  }
  if (!v) throw Error::of(xb::err::VariableNotFound, names_[slot]);
  return v;
}

const Value* VariableScope::peek(Ref ref) {
  Variable* v = take(ref);
  // An array used without subscripts reads as its first element.
  return v->isArray() ? &v->array->at(1) : &v->value;
}

void VariableScope::load(Ref ref, Value& out) { out = *peek(ref); }

void VariableScope::loadElement(Ref ref, int64_t i, int64_t j, bool twoDims, Value& out) {
  Variable* v = take(ref);
  if (!v->isArray()) throw Error::of(xb::err::SubscriptOutOfBounds);
  if (i < 1 || (twoDims && j < 1)) throw Error::of(xb::err::SubscriptOutOfBounds);
  out = twoDims ? v->array->at(size_t(i), size_t(j)) : v->array->at(size_t(i));
}

bool VariableScope::arrayShape(Ref ref, size_t& rows, size_t& cols) {
  Variable* v = take(ref);
  if (!v->isArray()) return false;
  rows = v->array->rows();
  cols = v->array->cols();
  return true;
}

bool VariableScope::storeArray(std::string_view name, size_t rows, size_t cols, std::vector<Value> elems) {
  // Dimensioning can change the variable, so the remembered pointer must go first.
  lastSlot_ = -1;
  Variable& v = store_.dimension(name, rows, cols);
  v.array = std::make_shared<Array>(rows, cols);
  // Surplus values are dropped, and elements without a value stay as Array made them.
  for (size_t i = 0; i < elems.size() && i < v.array->size(); ++i) v.array->elements()[i] = std::move(elems[i]);
  return true;
}

}  // namespace xb::expr

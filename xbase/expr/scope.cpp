#include "xbase/expr/scope.h"

#include "xbase/expr/expr.h"
#include "xbase/value/error.h"
#include "xbase/vars/object.h"

namespace xb::expr {

uint64_t Scope::newEpoch() {
  static uint64_t next = 0;
  return ++next;
}

void Scope::loadElement(Ref, int64_t, int64_t, bool, Value&) { throw Error::of(xb::err::SubscriptOutOfBounds); }

void Scope::property(const Value& object, std::string_view name, Value& out) {
  if (object.kind() != Kind::Object || !object.obj())
    throw Error::of(xb::err::PropertyNotFound, std::string(name));
  out = object.obj()->get(name);
}

Value Scope::callMethod(const Value& object, std::string_view name, std::vector<Value> args) {
  if (object.kind() != Kind::Object || !object.obj()) throw Error::of(xb::err::UnknownMember, std::string(name));
  return object.obj()->call(name, std::move(args));
}

Value Scope::dataFunction(DataFunction, Args) { throw Error::of(xb::err::NoTableInUse); }

}  // namespace xb::expr

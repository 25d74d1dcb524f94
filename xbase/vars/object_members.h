// Reading a member of an object by name where its absence is an ordinary
// outcome: a host form without that control, a header object of another
// kind, no object at all. Code that needs the member uses Object::get, which
// raises error 1734 when it is missing.
#pragma once

#include <memory>
#include <string_view>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace xb {

// The property `name` of `o`; a null value when `o` is empty, has no such
// property, or reading the property raises an error.
Value propertyValue(const Object* o, std::string_view name);
inline Value propertyValue(const std::shared_ptr<Object>& o, std::string_view name) {
  return propertyValue(o.get(), name);
}
// The object the property `name` of `o` holds; nullptr when `o` is empty or
// the property is missing or holds no object. An error the property's getter
// raises passes through.
std::shared_ptr<Object> propertyObject(const Object* o, std::string_view name);
inline std::shared_ptr<Object> propertyObject(const std::shared_ptr<Object>& o, std::string_view name) {
  return propertyObject(o.get(), name);
}

}  // namespace xb

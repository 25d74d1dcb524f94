// Member-table helpers of the model classes: properties that notify the
// views when they change, whether set by name or from C++.
#pragma once

#include <string>

#include "ui/model/control.h"

namespace ui::props {

// A property stored in a data member of T; setting it by name stores the
// value and notifies the control's listeners with the property's name.
template <class T, class F>
void watched(xb::ClassBuilder<T>& b, const std::string& name, F T::*field) {
  b.prop(
      name, [field](const T& o) { return xb::objconv::toValue(o.*field); },
      [field, name](T& o, const xb::Value& v) {
        F tmp = o.*field;
        xb::objconv::fromValue(v, tmp);
        o.*field = std::move(tmp);
        o.notify(name);
      });
}

}  // namespace ui::props

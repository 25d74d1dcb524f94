/*
 * Exposes a progress gauge and its inner bar as xbase classes. Construction runs Init, which sizes
 * and hides the bar; value_assign then turns a value into a percentage and a bar width.
 */
#include "transfer/mytepl.h"

#include <algorithm>
#include <cmath>

namespace trav {

using xb::Value;

XB_DEFINE_CLASS(mytepl_bar, xb::Object, b) {
  b.prop("left", &mytepl_bar::left)
      .prop("top", &mytepl_bar::top)
      .prop("width", &mytepl_bar::width)
      .prop("height", &mytepl_bar::height)
      .prop("visible", &mytepl_bar::visible);
}

XB_DEFINE_CLASS(mytepl, xb::Object, b) {
  b.prop("width", &mytepl::width)
      .prop("height", &mytepl::height)
      .prop("max", &mytepl::max)
      .prop("min", &mytepl::min)
      .prop("value", &mytepl::value)
      .prop("percento", &mytepl::percento)
      .readOnly("shrhodn", &mytepl::shrhodn);
  b.method("Init", [](mytepl& o, std::vector<Value>&) {
    o.Init();
    return Value::logical(true);
  });
  b.method("value_assign", [](mytepl& o, std::vector<Value>& a) {
    if (!a.empty()) o.value_assign(a[0]);
    return Value::logical(true);
  });
}

mytepl::mytepl() { Init(); }

void mytepl::Init() {
  shrhodn->height = std::max(0.0, height - 2);
  shrhodn->visible = false;
}

void mytepl::value_assign(const Value& v) {
  if (!v.isNumeric() || v.isNull()) return;
  value = v.toDouble();
  if (max <= 0) return;
  // With width 200, max 100 and value 50, percento is 50 and the bar gets 198 / 100 * 50 = 99
  // units. A negative value leaves percento negative, but the width is held at 0 and the bar stays
  // hidden.
  percento = std::min(100.0, value / max * 100);
  // Widths are whole units: the bar shows only once it has one.
  double w = std::round(std::max(0.0, (width - 2) / 100 * percento));
  shrhodn->width = w;
  shrhodn->visible = w > 0;
}

}  // namespace trav

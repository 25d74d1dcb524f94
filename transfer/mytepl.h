// mytepl: the progress gauge of the communication form (its member `oletep`).
// A container of `width` x `height` with one inner bar `shrhodn`, a solid
// shape one unit inside the border, hidden until there is progress to show.
// Assigning `value` fills the bar to value / max of the inner width.
#pragma once

#include <memory>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav {

// The inner bar: a solid shape with its place, size and visibility.
class mytepl_bar : public xb::Object {
 public:
  double left = 1, top = 1, width = 0, height = 0;
  bool visible = false;
  XB_OBJECT_CLASS();
};

class mytepl : public xb::Object {
 public:
  mytepl();
  double width = 200;
  double height = 17;
  double max = 100;
  double min = 0;  // kept for the form; the gauge always starts at 0
  double value = 0;
  double percento = 0;
  std::shared_ptr<mytepl_bar> shrhodn = std::make_shared<mytepl_bar>();

  // Sizes the bar to the container (its height less 2).
  void Init();
  // Stores `v`; with max above 0 sets percento (at most 100) and the bar's
  // width, showing the bar only when it has a width. With max 0 only the
  // value changes. A value that is not a number changes nothing.
  void value_assign(const xb::Value& v);

  XB_OBJECT_CLASS();
};

}  // namespace trav

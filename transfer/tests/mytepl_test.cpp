// The progress gauge: the bar follows value / max of the inner width, is
// hidden while empty, caps at 100 per cent and ignores values while max is 0;
// assignments by name go through the value hook, as the form makes them.
#include <gtest/gtest.h>

#include "transfer/mytepl.h"
#include "transfer/sms.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object.h"

using trav::mytepl;
using xb::Value;

TEST(Mytepl, BarFollowsTheValue) {
  xb::RuntimeScope scope;
  trav::registerSms();
  auto o = xb::createObject("mytepl");
  auto* g = dynamic_cast<mytepl*>(o.get());
  ASSERT_TRUE(g);
  o->set("width", Value::number(202));
  o->set("height", Value::number(20));
  o->call("Init");
  auto bar = o->get("shrhodn").obj();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->get("height").toDouble(), 18);
  EXPECT_FALSE(bar->get("visible").asBool());
  EXPECT_EQ(o->get("max").toDouble(), 100);

  struct Case {
    double max, value, percent, width;
    bool visible;
  } cases[] = {
      {100, 50, 50, 100, true},  {100, 0, 0, 0, false},      {100, 150, 100, 200, true},
      {100, 100, 100, 200, true}, {400, 100, 25, 50, true},  {1000, 1, 0.1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    o->set("max", Value::number(c.max));
    o->set("value", Value::number(c.value));
    EXPECT_EQ(o->get("value").toDouble(), c.value);
    EXPECT_DOUBLE_EQ(o->get("percento").toDouble(), c.percent);
    EXPECT_EQ(bar->get("width").toDouble(), c.width);
    EXPECT_EQ(bar->get("visible").asBool(), c.visible);
  }

  // With max 0 only the value is kept: the bar stays as it was.
  o->set("max", Value::number(100));
  o->set("value", Value::number(50));
  o->set("max", Value::number(0));
  o->set("value", Value::number(80));
  EXPECT_EQ(o->get("value").toDouble(), 80);
  EXPECT_EQ(o->get("percento").toDouble(), 50);
  EXPECT_EQ(bar->get("width").toDouble(), 100);
  EXPECT_TRUE(bar->get("visible").asBool());
}

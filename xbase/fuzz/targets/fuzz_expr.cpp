// Expression text from outside (a stored key, filter or setting): compiled as
// data and as program text, and the data form evaluated over a few variables.
// Only the functions allowed in data run, so nothing outside the process is touched.
#include "xbase/expr/expr.h"
#include "xbase/expr/memory_scope.h"
#include "xbase/value/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  xb::RuntimeScope rs;
  try {
    xb::expr::Expr::compile(text, {xb::expr::Origin::Code, nullptr});
  } catch (const std::exception&) {
  }
  try {
    auto e = xb::expr::Expr::compile(text, {xb::expr::Origin::Data, nullptr});
    xb::expr::MemoryScope s;
    s.set("N", xb::Value::number(12.5, 10, 2));
    s.set("I", xb::Value::integer(-7));
    s.set("S", xb::Value::character("Žltý kôň  "));
    s.set("D", xb::Value::date(2460000));
    s.set("T", xb::Value::datetime(int64_t(2460000) * 86400000 + 3723000));
    s.set("L", xb::Value::logical(true));
    s.set("Y", xb::Value::currency(123456789));
    s.set("U", xb::Value::null());
    s.dimension("A", 3, 2);
    e.eval(s);
  } catch (const std::exception&) {
  }
  return 0;
}

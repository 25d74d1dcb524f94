// A compound index from outside bytes, beside a sound table: opened as the
// table's structural index (every tag compiled, walked both ways, checked
// against the records) and on its raw pages alone.
#include "xbase/fuzz/exercise.h"
#include "xbase/fuzz/targets/target_support.h"
#include "xbase/fuzz/targets/template_table.h"
#include "xbase/value/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace xb::fuzz;
  static const std::string table = templateTable(true);
  putFile(scratch("x.dbf"), table);
  putFile(scratch("x.cdx"), std::string_view(reinterpret_cast<const char*>(data), size));
  xb::RuntimeScope rs;
  walkTable(scratch("x.dbf"));
  walkCdx(scratch("x.cdx"));
  return 0;
}

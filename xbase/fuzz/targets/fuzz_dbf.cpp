// A table from outside bytes: the input is a DBF, optionally followed by its
// FPT and CDX (joined with kSplit). Opened, every record and field read,
// every tag walked and checked.
#include "xbase/fuzz/exercise.h"
#include "xbase/fuzz/targets/target_support.h"
#include "xbase/value/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace xb::fuzz;
  auto parts = splitFiles(std::string_view(reinterpret_cast<const char*>(data), size), 3);
  const char* ext[] = {".dbf", ".fpt", ".cdx"};
  for (size_t i = 0; i < 3; ++i) {
    std::string p = scratch(std::string("t") + ext[i]);
    if (i < parts.size()) putFile(p, parts[i]);
    else removeFile(p);
  }
  xb::RuntimeScope rs;
  walkTable(scratch("t.dbf"), 5000);
  return 0;
}

// A memory file from outside bytes: decoded, and restored into the
// variables of a fresh runtime.
#include "xbase/fuzz/exercise.h"
#include "xbase/fuzz/targets/target_support.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace xb::fuzz;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  xb::RuntimeScope rs;
  try {
    auto entries = xb::decodeMem(bytes, "f.mem");
    for (const auto& e : entries)
      if (!e.array) e.value.str();
    // What decodes must encode again.
    xb::encodeMem(entries);
  } catch (const std::exception&) {
  }
  putFile(scratch("f.mem"), bytes);
  try {
    xb::restoreMem(scratch("f.mem"));
  } catch (const std::exception&) {
  }
  return 0;
}

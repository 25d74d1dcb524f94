// SQL text from outside: parsed as a statement, as a filter expression and as
// an ORDER list from data. Nothing is run.
#include "xbase/sql/parser.h"
#include "xbase/value/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  xb::RuntimeScope rs;
  try {
    xb::sql::parseStatement(text);
  } catch (const std::exception&) {
  }
  try {
    xb::sql::parseDataExpression(text);
  } catch (const std::exception&) {
  }
  try {
    xb::sql::parseDataOrder(text);
  } catch (const std::exception&) {
  }
  return 0;
}

// The commands over work areas and tables. They map onto the data layer
// (xbase/data) when it is part of the build; without it they raise a clear
// "not available" error and expressions see variables only.
#include "apps/xbtool/script/runner.h"
#include "xbase/expr/variable_scope.h"
#include "xbase/value/error.h"

#if XB_SCRIPT_HAVE_DATA
#include "apps/xbtool/script/data_layer.inc"
#else

namespace xb::script {

namespace {
const char* kTableCommands[] = {
    "USE", "SELECT", "CREATE TABLE", "CREATE CURSOR", "APPEND BLANK", "APPEND FROM", "APPEND", "REPLACE",
    "INDEX ON", "SET ORDER", "SEEK", "LOCATE", "CONTINUE", "GO", "GOTO", "SKIP", "DELETE", "RECALL", "COUNT",
    "SUM", "COPY TO", "COPY STRUCTURE", "CLOSE", "SET FILTER", "LIST", "INSERT INTO", "SCATTER", "GATHER",
    "PACK", "ZAP", "REINDEX", "DELETE TAG", "UNLOCK"};

Error notAvailable(std::string_view what) {
  return Error(err::NoTableInUse, std::string(what) + " is not available: this build has no work areas");
}
}  // namespace

std::unique_ptr<expr::Scope> makeScope() { return std::make_unique<expr::VariableScope>(); }
bool dataCommandsAvailable() { return false; }
bool transferCommandsAvailable() { return false; }

void* scanStart(Runner&, std::string_view) { throw notAvailable("SCAN"); }
bool scanNext(void*) { return false; }
void scanEnd(void*) {}

void registerDataCommands(CommandRegistry& r) {
  for (const char* c : kTableCommands) {
    std::string name = c;
    r.add(c, [name](Runner&, std::string_view) { throw notAvailable(name); });
  }
}

}  // namespace xb::script
#endif

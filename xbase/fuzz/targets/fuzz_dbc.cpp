// A database container from outside bytes: the input is the .dbc table, its
// .dct memo and its .dcx index joined with kSplit. Opened, every object and
// property list read, the member tables' field names and the views' SQL asked for.
#include "xbase/dbc/database.h"
#include "xbase/fuzz/exercise.h"
#include "xbase/fuzz/targets/target_support.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/value/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace xb::fuzz;
  auto parts = splitFiles(std::string_view(reinterpret_cast<const char*>(data), size), 3);
  const char* ext[] = {".dbc", ".dct", ".dcx"};
  for (size_t i = 0; i < 3; ++i) {
    std::string p = scratch(std::string("d") + ext[i]);
    if (i < parts.size()) putFile(p, parts[i]);
    else removeFile(p);
  }
  xb::RuntimeScope rs;
  xb::cdx::registerStructuralIndexes();
  try {
    auto db = xb::dbc::Database::open(scratch("d.dbc"));
    db->name();
    db->codepage();
    for (const auto& o : db->objects()) {
      try {
        if (o.type == "Table") {
          db->fieldNames(o.name);
          db->tablePath(o.name);
          db->getProp(o.name, "TABLE", "Comment");
          db->getProp(o.name, "TABLE", "PrimaryKey");
        } else if (o.type == "View") {
          db->getProp(o.name, "VIEW", "SQL");
          db->getProp(o.name, "VIEW", "ParameterList");
        }
      } catch (const std::exception&) {
      }
    }
    for (const char* type : {"TABLE", "VIEW", "CONNECTION", "RELATION"}) {
      try {
        db->listObjects(type);
      } catch (const std::exception&) {
      }
    }
    db->storedProcedures();
    db->getProp("", "DATABASE", "Version");
  } catch (const std::exception&) {
  }
  return 0;
}

// SQL lines in scripts: SELECT ... FROM, UPDATE, DELETE ... FROM and
// INSERT INTO ... SELECT run through the local SQL engine over the work areas
// of the data session. The work-area forms of SELECT, DELETE and INSERT INTO
// (which have no FROM / SELECT clause) keep their own commands.
#include "apps/xbtool/script/runner.h"
#include "xbase/value/error.h"

#if XB_SCRIPT_HAVE_SQL
#include <filesystem>

#include "xbase/sql/session/session_sql.h"

namespace xb::script {

namespace {

// Runs `text` as one statement; _TALLY receives the rows it selected or
// changed. A failed statement leaves _TALLY as it was.
void runSql(Runner& r, const std::string& text) {
  sql::Engine& e = sql::sessionEngine();
  e.setFolder(std::filesystem::path(r.resolve(".")).lexically_normal().string());
  sql::Result res = e.execute(text);
  assignVariable(r, "_TALLY", Value::number(double(res.tally), 10, 0));
}

// The handler registered for `words`, kept so that the work-area form still runs.
CommandFn previous(const CommandRegistry& reg, const std::string& words) {
  std::string_view args;
  const CommandFn* fn = reg.match(words + " x", args);
  if (fn) return *fn;
  return [words](Runner&, std::string_view) { throw Error(err::SyntaxError, "Unrecognized command verb."); };
}

}  // namespace

bool sqlCommandsAvailable() { return true; }

void registerSqlCommands(CommandRegistry& reg) {
  CommandFn select = previous(reg, "SELECT");
  reg.add("SELECT", [select](Runner& r, std::string_view a) {
    if (findKeyword(a, "FROM") == std::string_view::npos) return select(r, a);
    runSql(r, "SELECT " + std::string(a));
  });
  CommandFn del = previous(reg, "DELETE");
  reg.add("DELETE", [del](Runner& r, std::string_view a) {
    if (findKeyword(a, "FROM") == std::string_view::npos) return del(r, a);
    runSql(r, "DELETE " + std::string(a));
  });
  CommandFn insert = previous(reg, "INSERT INTO");
  reg.add("INSERT INTO", [insert](Runner& r, std::string_view a) {
    if (findKeyword(a, "SELECT") == std::string_view::npos) return insert(r, a);
    runSql(r, "INSERT INTO " + std::string(a));
  });
  reg.add("UPDATE", [](Runner& r, std::string_view a) { runSql(r, "UPDATE " + std::string(a)); });
}

}  // namespace xb::script

#else

namespace xb::script {
bool sqlCommandsAvailable() { return false; }
void registerSqlCommands(CommandRegistry&) {}
}  // namespace xb::script

#endif

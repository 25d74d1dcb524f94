// Scripted answers of the stand-in to the SQL Server statements SQLite cannot
// run, as the suite's programs send them on every SQL firm (on PostgreSQL
// none is needed: only the known gaps of the syntax check are named):
//   SET NOCOUNT ON, SET XACT_ABORT ON             pass;
//   IF OBJECT_ID(N'tempdb..#t') IS NOT NULL DROP TABLE #t
//                                                 drops #t if it is there;
//   SELECT ... INTO #t FROM ...                   becomes CREATE TABLE #t AS SELECT;
//   sp_getapplock, sp_releaseapplock              succeed (return value 0).
// The temporary-table statements run on the connection they came on, since a
// #table belongs to its connection. Header only, without the test framework:
// test programs that are no GoogleTest executables use it too.
#pragma once

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"

namespace xb::odbc::testing {

// Installs the answers on `server`. `handleOf(n)` is the ODBC handle that the
// stand-in's connection n (1, 2, ... in the order of connect()) is attached
// as. `applocks` and `releases`, when given, count the lock calls.
inline void addServerScripts(StandIn& server, std::function<int(int)> handleOf, int* applocks = nullptr,
                             int* releases = nullptr) {
  // forms the parser does not read: CREATE VIEW ... AS SELECT of more than
  // one column, the ODBC call escape of the lock procedures, EXEC with
  // positional arguments
  for (const char* g : {"AS SELECT", "sp_getapplock", "sp_releaseapplock", "sp_dropserver"}) server.knownGap(g);
  // On PostgreSQL the server itself answers all of these.
  if (server.engine() == StandIn::Engine::Postgres && !applocks && !releases) return;
  auto same = [&server, handleOf] { return xb::odbc::connection(handleOf(server.sent().back().connection)); };
  auto lock = [](int* count) {
    return [count](const std::smatch&, std::vector<Param>& p) {
      if (count) ++*count;
      if (!p.empty()) p[0].value = Value::integer(0);
      return Outcome();
    };
  };
  server.script(R"(^SET (NOCOUNT|XACT_ABORT) ON$)", [](const std::smatch&, std::vector<Param>&) { return Outcome(); });
  server.script(R"(^IF OBJECT_ID\(N'tempdb\.\.(#\w+)'\) IS NOT NULL DROP TABLE #\w+$)",
                [same](const std::smatch& m, std::vector<Param>&) {
                  std::vector<Param> none;
                  return same()->execute("DROP TABLE IF EXISTS [" + m[1].str() + "]", none);
                });
  server.script(R"(^SELECT ([\s\S]*?) INTO (#\w+) FROM ([\s\S]*)$)", [same](const std::smatch& m, std::vector<Param>& p) {
    return same()->execute("CREATE TABLE " + m[2].str() + " AS SELECT " + m[1].str() + " FROM " + m[3].str(), p);
  });
  server.script(R"(sp_getapplock)", lock(applocks));
  server.script(R"(sp_releaseapplock)", lock(releases));
}

}  // namespace xb::odbc::testing

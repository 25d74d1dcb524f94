// travkom_standin: the communication program for tests. It is the program's
// own code (travkomMain) with every SQL connection the firm opens going to the
// SQL Server stand-in on PostgreSQL, so a test can run a SQL firm's transfers
// end to end in a process of their own. Never part of the shipped program.
//
// Environment:
//   TRAVKOM_STANDIN_DB      the path that names the firm's database (required)
//   TRAVKOM_STANDIN_LINKED  "link|database|path": [link].[database].dbo.t
//                           reaches that database (optional)
//   TRAVKOM_STANDIN_RECORD  a file that receives, at the end, every statement
//                           sent, one a line: connection number, a tab, the
//                           statement with line ends as spaces; a last line
//                           "!failure" when the T-SQL check rejected one
//   XB_STANDIN_PG           the socket folder of the calling test's server,
//                           so both processes reach the same databases
//
// The server answers every statement itself; only the forms the T-SQL
// check cannot parse are named.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "apps/travkom/travkom_main.h"
#include "sqldata/connector.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/server_scripts.h"
#include "xbase/odbc/testing/stand_in.h"

namespace {

using xb::odbc::testing::StandIn;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The forms of a SQL firm's run that the T-SQL check cannot parse.
void scripts(StandIn& server, std::vector<int>& handles) {
  // stand-in connections count from 1
  xb::odbc::testing::addServerScripts(server, [&handles](int c) { return handles.at(size_t(c) - 1); });
  server.knownGap("sp_testlinkedserver");  // the parser reads no EXEC with positional arguments
}

bool writeRecord(const std::string& path, const StandIn& server) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& s : server.sent()) {
    std::string sql = s.sql;
    for (char& c : sql)
      if (c == '\n' || c == '\r') c = ' ';
    out << s.connection << '\t' << sql << '\n';
  }
  if (::testing::UnitTest::GetInstance()->Failed()) out << "!failure\n";
  return bool(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string db = env("TRAVKOM_STANDIN_DB"), linked = env("TRAVKOM_STANDIN_LINKED"),
                    record = env("TRAVKOM_STANDIN_RECORD");
  if (db.empty()) {
    std::cerr << "travkom_standin: TRAVKOM_STANDIN_DB names no database file\n";
    return 1;
  }
  StandIn server(db, StandIn::Engine::Postgres);
  if (!linked.empty()) {
    size_t a = linked.find('|'), b = a == std::string::npos ? a : linked.find('|', a + 1);
    if (b == std::string::npos) {
      std::cerr << "travkom_standin: TRAVKOM_STANDIN_LINKED is not link|database|file\n";
      return 1;
    }
    server.addLinkedDatabase(linked.substr(0, a), linked.substr(a + 1, b - a - 1), linked.substr(b + 1));
  }
  std::vector<int> handles;
  scripts(server, handles);
  // every connect string reaches the stand-in; the string itself (password
  // included) is not kept
  trav::setSqlConnector([&](const std::string&) {
    int h = xb::odbc::attach(server.connect());
    handles.push_back(h);
    return h;
  });

  int rc = trav::travkomMain(argc, argv);

  trav::setSqlConnector(nullptr);
  // the connections end before the server they belong to
  for (int h : handles) xb::odbc::disconnect(h);
  if (!record.empty() && !writeRecord(record, server)) {
    std::cerr << "travkom_standin: cannot write " << record << "\n";
    return 1;
  }
  return rc;
}

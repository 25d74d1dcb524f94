// Shared helpers of the SQL data layer's tests: a runtime with a recording
// presenter, the SQL Server stand-in (on PostgreSQL unless a test names
// SQLite) for a firm database named after a file of a scratch folder,
// a connector that records every connect string and hands out stand-in
// connections (or refuses), and an application object `oapp` pointed at a
// SQL firm.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/startapp.h"
#include "sqldata/connector.h"
#include "sqldata/register.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/testing/testing.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

namespace trav::sqltest {

using xb::odbc::testing::StandIn;

// Statements sent to `server` that contain `text` (case ignored).
inline std::vector<StandIn::Sent> sentWith(const StandIn& server, const std::string& text) {
  std::vector<StandIn::Sent> out;
  for (const auto& s : server.sent())
    if (xb::lower(s.sql).find(xb::lower(text)) != std::string::npos) out.push_back(s);
  return out;
}

// Messages of one kind that `shown` recorded.
inline std::vector<xb::TestPresenter::Shown> shownOf(const xb::TestPresenter& shown, const std::string& kind) {
  std::vector<xb::TestPresenter::Shown> out;
  for (const auto& s : shown.shown)
    if (s.kind == kind) out.push_back(s);
  return out;
}

struct SqlEnv {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"sqldata"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::unique_ptr<StandIn> server;
  std::vector<std::string> connects;                       // every connect string, in order
  std::vector<int> handles;                                // handles the connector gave, in order
  std::function<bool(const std::string&)> accept;          // empty: every connect succeeds
  std::shared_ptr<startapp> app;

  // `program` names the running program; `withApp` declares `oapp`;
  // `engine` plays the server.
  explicit SqlEnv(const std::string& program = "TRAVKOM", bool withApp = true, StandIn::Engine engine = StandIn::defaultEngine()) {
    xb::setPresenter(shown);
    xb::setProgramName(program);
    server = std::make_unique<StandIn>(dir.str("firma.db"), engine);
    server->knownGap("exec ");  // the parser reads no EXEC with positional arguments
    setSqlConnector([this](const std::string& cs) {
      connects.push_back(cs);
      if (accept && !accept(cs)) return -1;
      int h = xb::odbc::attach(server->connect());
      handles.push_back(h);
      return h;
    });
    if (withApp) {
      app = std::make_shared<startapp>();
      xb::vars().declarePublic("oapp").value = xb::Value::object(app);
    }
    registerSqlData();
  }

  // A connection of the test's own, outside the connector's record.
  int open() { return xb::odbc::attach(server->connect()); }

  // Runs a fixture statement on a connection of its own; fails the test when refused.
  void run(const std::string& sql) {
    if (!fixture || !xb::odbc::connection(fixture)) fixture = open();
    if (xb::odbc::exec(fixture, sql) < 0) ADD_FAILURE() << "fixture statement refused: " << sql << "\n  " << lastError();
  }

  static std::string lastError() {
    auto a = xb::aerror();
    return a ? a->at(1, 2).str() : "(no error)";
  }

  // Points `oapp` at a SQL firm whose two connections are open on the stand-in.
  void connectFirm() {
    app->lsql = true;
    app->sqlhndl = open();
    app->sqlhndl2 = open();
  }

  bool tableExists(const std::string& name) {
    if (!catalogue) catalogue = server->connect();
    xb::odbc::Outcome o = catalogue->tables(name, "");
    if (!o.ok || o.results.empty()) return false;
    for (const auto& row : o.results[0].rows)
      if (xb::lower(row.at(2).str()) == xb::lower(name)) return true;
    return false;
  }

  // Statements sent that contain `text` (case ignored).
  std::vector<StandIn::Sent> sentWith(const std::string& text) const { return sqltest::sentWith(*server, text); }

  // Messages of one kind shown so far.
  std::vector<xb::TestPresenter::Shown> shownOf(const std::string& kind) const { return sqltest::shownOf(*shown, kind); }

  std::unique_ptr<xb::odbc::Connection> catalogue;
  int fixture = 0;
};

// The same, naming the stand-in's PostgreSQL server.
struct SqlEnvPg : SqlEnv {
  explicit SqlEnvPg(const std::string& program = "TRAVKOM", bool withApp = true) : SqlEnv(program, withApp, StandIn::Engine::Postgres) {}
};

}  // namespace trav::sqltest

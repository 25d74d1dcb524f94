// The firm's side of the document form's tests on the SQL Server stand-in:
// the session of a firm kept on the server and reading fixture rows back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents/sklprvyd.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav::doctest {

// The firm folder as the current folder, the day fixed (15 March 2026), both
// connections of the firm open, the user "jana" of level 9, the form's
// classes, the home currency and the year.
inline void startSqlFirm(sqltest::SqlEnv& env) {
  xb::os::setDefaultFolder(env.dir.str());
  xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2026, 3, 15), 10 * 3600000));
  env.connectFirm();
  env.app->cusername = "jana";
  env.app->cdbpravo = "9";
  registerDocuments();
  xb::vars().declarePublic("e_mena").value = xb::Value::character("EUR");
  xb::vars().declarePublic("e_rok").value = xb::Value::number(2026);
}

// The first column of a fixture query's rows: texts as stored, numbers with
// `decimals` decimals.
inline std::vector<std::string> column(sqltest::SqlEnv& env, const std::string& sql, int decimals = 0) {
  std::vector<std::string> out;
  if (!env.fixture) env.fixture = env.open();
  if (xb::odbc::exec(env.fixture, sql, "_fix") < 0) {
    ADD_FAILURE() << sql << ": " << sqltest::SqlEnv::lastError();
    return out;
  }
  if (const xb::odbc::ResultSet* rs = xb::odbc::result("_fix"))
    for (const auto& row : rs->rows)
      out.push_back(row.at(0).isNumeric() ? xb::alltrim(xb::str(row.at(0).toDouble(), 14, decimals)) : row.at(0).str());
  return out;
}

}  // namespace trav::doctest

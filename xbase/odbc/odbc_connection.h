// xb::odbc::OdbcConnection: a Connection over the unixODBC driver manager.
// Text goes to and from the driver as UTF-16 (the W entry points and
// SQL_C_WCHAR), converted from and to the runtime's UTF-8, so the driver's
// and the process's locale never touch it. Every connect runs with
// SQL_DRIVER_NOPROMPT: a missing or wrong login fails, it never asks.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/text/codepage.h"
#include "xbase/odbc/connection.h"

namespace xb::odbc {

struct ConnectOptions {
  int loginTimeout = 0;      // seconds, 0 = driver default
  int packetSize = 0;        // bytes, 0 = driver default
  bool autocommit = true;
};

class OdbcConnection : public Connection {
 public:
  ~OdbcConnection() override;

  // Connects with `connect`. Success returns the connection; failure returns
  // null with the driver's diagnostics in `error`.
  static std::unique_ptr<OdbcConnection> open(std::string_view connect, const ConnectOptions& options, Outcome& error);

  Outcome execute(std::string_view sql, std::vector<Param>& params) override;
  std::unique_ptr<Statement> prepare(std::string_view sql, Outcome& error) override;
  Outcome tables(std::string_view pattern, std::string_view types) override;
  Outcome columns(std::string_view table) override;
  bool commit(Outcome& error) override;
  bool rollback(Outcome& error) override;
  bool setProperty(Property p, int64_t value, Outcome& error) override;
  int64_t property(Property p) const override;

  // The connect string the driver manager completed (DSN, driver, ...).
  const std::string& connectString() const { return completed_; }

  struct Impl;

 private:
  Outcome executeOne(std::string_view sql, std::vector<Param>& params);
  explicit OdbcConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::string completed_;
};

// The installed drivers as the driver manager lists them (SQLDrivers), in its
// order; empty when the list cannot be read.
std::vector<std::string> installedDrivers();

// UTF-8 <-> UTF-16 as the driver manager's SQLWCHAR holds it.
using xb::fromUtf16;
using xb::toUtf16;

}  // namespace xb::odbc

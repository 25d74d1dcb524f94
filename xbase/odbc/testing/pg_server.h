// The PostgreSQL server the stand-in runs on. One per test process: started
// on first use in a scratch folder of its own, reachable only on a private
// socket in that folder, stopped when the process ends (a watchdog stops it
// and removes the folder should the process die first). The data folder is
// copied from a cluster made once by initdb and kept under the temporary
// folder, so a start costs a copy and pg_ctl, not an initdb.
//
// The server's place is put in XB_STANDIN_PG ("socket-folder"), so processes
// the test starts use the same server; a process that finds the variable set
// uses that server and never stops it.
#pragma once

#include <string>

namespace xb::odbc::testing {

class PgServer {
 public:
  // The process's server, or null when none can run (`why` says why).
  static PgServer* shared(std::string* why = nullptr);

  // A libpq connection string for database `db`.
  std::string conninfo(const std::string& db = "postgres") const;
  const std::string& socketDir() const { return socket_; }

  ~PgServer();

 private:
  PgServer() = default;
  bool start(std::string& why);
  std::string socket_, data_, ctl_, prefix_, dir_;
  int owner_ = 0;  // the pid that started the server, 0 when it only uses one
};

}  // namespace xb::odbc::testing

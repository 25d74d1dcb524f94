/*
 * Lends tests a private PostgreSQL server that listens on a Unix socket only. The first call to
 * shared() in a process either adopts a server named in the environment or runs start(), which
 * copies a cached initdb cluster into a scratch folder and launches pg_ctl on it. start() then
 * publishes the socket folder in the environment, so child processes join the same server.
 * Teardown belongs to the process that started it, through the destructor or, failing that, a
 * background shell loop.
 */
#include "xbase/odbc/testing/pg_server.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

namespace fs = std::filesystem;

namespace xb::odbc::testing {

namespace {

// A single quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The folder of the server's files. Run as root, the server is the postgres
// user's, so a TMPDIR it cannot enter (a test's private one) gives way to
// /tmp; the server also outlives the test whose folder that may be.
std::string tempRoot() {
  const char* t = std::getenv("TMPDIR");
  if (!t || !*t) return "/tmp";
  struct stat st {};
  if (geteuid() == 0 && (::stat(t, &st) != 0 || !(st.st_mode & S_IXOTH))) return "/tmp";
  return t;
}

int run(const std::string& prefix, const std::string& cmd) {
  // su -c takes the command as one argument, so it is quoted whole; its redirections then run as
  // postgres too.
  std::string full = prefix.empty() ? cmd : prefix + shellQuote(cmd);
  return std::system(full.c_str());
}

}  // namespace

PgServer* PgServer::shared(std::string* why) {
  static std::once_flag once;
  static std::unique_ptr<PgServer> server;
  static std::string failure;
  // The outcome is settled once per process: after a failure, later calls return null with the
  // same reason and do not retry.
  std::call_once(once, [] {
    std::unique_ptr<PgServer> s(new PgServer());
    if (const char* env = std::getenv("XB_STANDIN_PG"); env && *env) {
      s->socket_ = env;
      server = std::move(s);
      return;
    }
    if (s->start(failure)) server = std::move(s);
    else std::fprintf(stderr, "stand-in: no PostgreSQL server: %s\n", failure.c_str());
  });
  if (!server && why) *why = failure;
  return server.get();
}

// libpq reads a host that starts with a slash as a socket folder; the port is still needed because
// it is part of the socket's file name.
std::string PgServer::conninfo(const std::string& db) const {
  return "host=" + socket_ + " port=5432 user=postgres dbname=" + db + " connect_timeout=10";
}

bool PgServer::start(std::string& why) {
  std::string bin;
  std::error_code ec;
  // With ec passed, a missing folder gives an empty loop instead of an exception. If several
  // versions are installed, the last one visited is used.
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
    if (fs::exists(e.path() / "bin" / "initdb")) bin = (e.path() / "bin").string();
  if (bin.empty()) return why = "no PostgreSQL server binaries", false;
  uid_t uid = 0;
  gid_t gid = 0;
  if (geteuid() == 0) {
    passwd* pw = getpwnam("postgres");
    if (!pw) return why = "running as root without a postgres user", false;
    uid = pw->pw_uid, gid = pw->pw_gid;
    prefix_ = "su postgres -s /bin/sh -c ";
  }
  auto handOver = [&](const std::string& p) { return geteuid() != 0 || chown(p.c_str(), uid, gid) == 0; };

  // The cluster initdb makes, once per machine user and server version.
  std::string tmpl = tempRoot() + "/xb-standin-" + fs::path(bin).parent_path().filename().string() + "-" + std::to_string(geteuid());
  {
    // Test processes starting together queue here, and the later ones find the cluster made.
    // O_CLOEXEC matters because a child inheriting the descriptor would keep the lock held after
    // close().
    int lock = ::open((tmpl + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) return why = "cannot lock " + tmpl + ".lock", false;
    if (!fs::exists(tmpl + "/PG_VERSION")) {
      // Built under a temporary name and renamed after initdb succeeds, so an interrupted run
      // never leaves a half-made cluster under the final name.
      std::string fresh = tmpl + ".new" + std::to_string(getpid());
      fs::remove_all(fresh, ec);
      fs::create_directories(fresh, ec);
      fs::permissions(fresh, fs::perms::owner_all, ec);
      if (!handOver(fresh)) return ::close(lock), why = "cannot hand the folder to postgres", false;
      // The log sits beside the folder, since initdb refuses one that is not empty.
      std::string init = "timeout 120 " + bin + "/initdb -D " + fresh + " -U postgres --auth=trust -E UTF8 --locale=C -N >" + fresh +
                         ".log 2>&1";
      if (run(prefix_, init) != 0) return ::close(lock), why = "initdb failed (see " + fresh + ".log)", false;
      fs::remove_all(tmpl, ec);
      fs::rename(fresh, tmpl, ec);
      fs::remove(fresh + ".log", ec);
      if (ec) return ::close(lock), why = "cannot keep the initdb cluster: " + ec.message(), false;
    }
    ::close(lock);
  }

  std::string pattern = tempRoot() + "/xb-pg-XXXXXX";
  if (!mkdtemp(pattern.data())) return why = "no scratch folder", false;
  dir_ = pattern;
  if (!handOver(dir_)) return why = "cannot hand the folder to postgres", false;
  data_ = dir_ + "/data";
  // -a keeps owner and modes; the server refuses a data folder that belongs to another user.
  if (std::system(("cp -a " + shellQuote(tmpl) + " " + shellQuote(data_)).c_str()) != 0) return why = "cannot copy the cluster", false;
  socket_ = dir_;
  ctl_ = bin + "/pg_ctl";
  // Durability is of no use to a scratch server; small memory since every
  // test process has one; lock waits bounded so a stuck test fails.
  std::string opts = "-c listen_addresses= -k " + dir_ +
                     " -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c shared_buffers=16MB"
                     " -c max_connections=100 -c lock_timeout=20000 -c log_min_messages=fatal";
  // opts is quoted here as the single value of -o, and run() quotes the whole line again when
  // there is a prefix.
  std::string startCmd = "timeout 60 " + ctl_ + " -D " + data_ + " -l " + dir_ + "/server.log -w -t 30 -o " + shellQuote(opts) +
                         " start >/dev/null 2>&1";
  if (run(prefix_, startCmd) != 0) return why = "the server did not start (see " + dir_ + "/server.log)", false;
  owner_ = getpid();
  // Should this process die without its destructors, the watchdog stops the
  // server and removes its folder.
  std::string stop = ctl_ + " -D " + data_ + " -m immediate -w stop";
  // kill -0 sends no signal and only tests that the process exists. The trailing & lets
  // std::system return at once.
  std::string watch = "(while kill -0 " + std::to_string(owner_) + " 2>/dev/null; do sleep 1; done; " +
                      (prefix_.empty() ? stop : prefix_ + shellQuote(stop)) + "; rm -rf " + shellQuote(dir_) + ") >/dev/null 2>&1 &";
  if (std::system(watch.c_str()) != 0) std::fprintf(stderr, "stand-in: no watchdog for the PostgreSQL server\n");
  setenv("XB_STANDIN_PG", socket_.c_str(), 1);
  return true;
}

PgServer::~PgServer() {
  // A forked child inherits this object but has another pid, so its exit leaves the parent's
  // server running.
  if (owner_ == 0 || owner_ != getpid()) return;
  // Immediate mode skips the shutdown checkpoint, as the data is thrown away; -w waits so the
  // folder is not deleted under a live server.
  std::string stop = "timeout 30 " + ctl_ + " -D " + data_ + " -m immediate -w stop >/dev/null 2>&1";
  if (run(prefix_, stop) != 0) std::fprintf(stderr, "stand-in: the PostgreSQL server did not stop\n");
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

}  // namespace xb::odbc::testing

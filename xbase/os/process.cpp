#include "xbase/os/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace xb::os {

struct ChildProcess::State {
  pid_t pid = 0;
  int pidfd = -1;
  RunResult result;
};

namespace {

int64_t monoMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void record(RunResult& r, int status) {
  r.finished = true;
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
}

// Reaps the child when it has ended; true then.
bool reap(ChildProcess::State& s, bool block) {
  if (s.pid <= 0) return true;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(s.pid, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  if (r == s.pid) record(s.result, status);
  s.pid = 0;
  if (s.pidfd >= 0) ::close(s.pidfd);
  s.pidfd = -1;
  return true;
}

}  // namespace

ChildProcess::ChildProcess() : s_(std::make_unique<State>()) {}
ChildProcess::~ChildProcess() {
  if (s_ && s_->pid > 0) kill(0);
}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    if (s_ && s_->pid > 0) kill(0);
    s_ = std::move(o.s_);
  }
  return *this;
}

bool ChildProcess::running() const { return s_->pid > 0; }
int ChildProcess::id() const { return s_->pid; }
const std::string& ChildProcess::error() const { return s_->result.error; }
const RunResult& ChildProcess::result() const { return s_->result; }

std::string findProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find(':', i);
    if (j == std::string::npos) j = p.size();
    std::string dir = p.substr(i, j - i);
    if (dir.empty()) dir = ".";
    std::string full = dir + "/" + name;
    struct stat st;
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0) return full;
    i = j + 1;
  }
  return {};
}

bool ChildProcess::start(const std::vector<std::string>& argv, const RunOptions& options) {
  if (s_->pid > 0) kill(0);
  s_->result = RunResult{};
  RunResult& r = s_->result;
  if (argv.empty()) {
    r.error = "no program given";
    return false;
  }
  std::string exe = findProgram(argv[0]);
  if (exe.empty()) {
    r.error = "program not found: " + argv[0];
    return false;
  }
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; e && *e; ++e) envStore.emplace_back(*e);
  for (auto& x : options.extraEnv) envStore.push_back(x);
  std::vector<char*> env;
  for (auto& e : envStore) env.push_back(e.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, options.stdinFile.empty() ? "/dev/null" : options.stdinFile.c_str(),
                                   O_RDONLY, 0);
  if (!options.stdoutFile.empty())
    posix_spawn_file_actions_addopen(&fa, 1, options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!options.stderrFile.empty())
    posix_spawn_file_actions_addopen(&fa, 2, options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // No descriptor of ours reaches the child: an inherited table descriptor
  // would keep our record locks alive in it.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.folder.c_str());
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  // Its own process group, so a time-out ends what it started too; default
  // signal handling and an empty mask whatever ours are.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&at, &none);
  sigset_t dflt;
  sigemptyset(&dflt);
  sigaddset(&dflt, SIGTERM);
  sigaddset(&dflt, SIGHUP);
  sigaddset(&dflt, SIGINT);
  sigaddset(&dflt, SIGPIPE);
  posix_spawnattr_setsigdefault(&at, &dflt);
  posix_spawnattr_setpgroup(&at, 0);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, &at, args.data(), env.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  if (rc != 0) {
    r.error = "cannot start " + exe + ": " + std::strerror(rc);
    return false;
  }
  r.started = true;
  s_->pid = pid;
#ifdef SYS_pidfd_open
  s_->pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
#endif
  return true;
}

bool ChildProcess::wait(int64_t timeoutMs) {
  State& s = *s_;
  if (s.pid <= 0) return true;
  if (timeoutMs < 0) return reap(s, true);
  int64_t deadline = monoMs() + timeoutMs;
  for (;;) {
    if (reap(s, false)) return true;
    int64_t left = deadline - monoMs();
    if (left <= 0) return false;
    if (s.pidfd >= 0) {
      pollfd p{s.pidfd, POLLIN, 0};
      ::poll(&p, 1, int(left > 1000 ? 1000 : left));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(left > 10 ? 10 : left));
    }
  }
}

void ChildProcess::kill(int64_t graceMs) {
  State& s = *s_;
  if (s.pid <= 0) return;
  if (graceMs > 0) {
    ::kill(-s.pid, SIGTERM);
    if (wait(graceMs)) return;
  }
  ::kill(-s.pid, SIGKILL);
  ::kill(s.pid, SIGKILL);
  reap(s, true);
}

RunResult runProgram(const std::vector<std::string>& argv, int64_t timeoutMs, const RunOptions& options) {
  ChildProcess c;
  if (!c.start(argv, options)) return c.result();
  if (!c.wait(timeoutMs)) {
    c.kill(0);
    RunResult r = c.result();
    r.finished = false;
    r.timedOut = true;
    r.error = "the program did not end within " + std::to_string(timeoutMs) + " ms and was stopped";
    return r;
  }
  return c.result();
}

bool openDocument(const std::string& pathOrUrl, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  std::string opener = findProgram("xdg-open");
  if (opener.empty()) return fail("no desktop handler is installed to open documents (xdg-open is missing)");
  if (pathOrUrl.empty() || pathOrUrl[0] == '-') return fail("not a document name: " + pathOrUrl);
  RunResult r = runProgram({opener, pathOrUrl}, 30000);
  if (!r.started) return fail(r.error);
  if (r.timedOut) return fail(r.error);
  if (r.exitCode != 0) return fail("the desktop handler could not open " + pathOrUrl + " (exit code " +
                                   std::to_string(r.exitCode) + ")");
  return true;
}

}  // namespace xb::os

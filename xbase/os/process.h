// Running other programs: an argument vector started directly (never through
// a shell, so no text from data is ever parsed as a command), waited for with
// a time-out, and ended with its whole process group when the time runs out.
// Also opening a document with the desktop's handler.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xb::os {

struct RunOptions {
  std::string folder;      // working folder of the child; empty: ours
  std::string stdinFile;   // empty: /dev/null
  std::string stdoutFile;  // empty: ours; otherwise created or truncated
  std::string stderrFile;  // empty: ours
  std::vector<std::string> extraEnv;  // "NAME=value" added to our environment
};

struct RunResult {
  bool started = false;    // false: `error` says why (program not found, ...)
  bool finished = false;   // it ended by itself within the time
  bool timedOut = false;   // it was killed when the time ran out
  int exitCode = -1;       // the exit status when it exited
  int signal = 0;          // the signal that ended it, when one did
  std::string error;
  bool ok() const { return finished && exitCode == 0; }
};

// A started child. The destructor kills and reaps a child still running, so
// no test or caller leaves one behind.
class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;

  // Starts argv[0] (looked up on PATH when it has no '/'). On failure the
  // object is not running and error() says why.
  bool start(const std::vector<std::string>& argv, const RunOptions& options = {});
  bool running() const;
  int id() const;  // the process id, 0 when none
  const std::string& error() const;
  // Waits up to `timeoutMs` (negative: without a limit). True when it ended;
  // the result then holds its exit code or signal.
  bool wait(int64_t timeoutMs);
  // SIGTERM to the group, and SIGKILL after `graceMs` when still running; reaps it.
  void kill(int64_t graceMs = 0);
  const RunResult& result() const;

  struct State;  // opaque: holds the process id

 private:
  std::unique_ptr<State> s_;
};

// Runs and waits up to `timeoutMs`; a child still running then is killed
// (result.timedOut). Never throws.
RunResult runProgram(const std::vector<std::string>& argv, int64_t timeoutMs, const RunOptions& options = {});

// The full path of a program on PATH, or "" when there is none.
std::string findProgram(const std::string& name);

// Opens a file or URL with the desktop's handler (xdg-open). False with a
// clear reason when no handler is installed or it refused the document.
bool openDocument(const std::string& pathOrUrl, std::string* error = nullptr);

}  // namespace xb::os

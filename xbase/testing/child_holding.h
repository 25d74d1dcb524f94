// A second process that takes something (a lock, an open table) and holds it,
// as another program on the same files would, until it is killed.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace xbtest {

class ChildHolding {
 public:
  // Forks a child that runs `take` (true when it got what it holds) and then
  // waits to be killed; returns once the child has tried.
  explicit ChildHolding(const std::function<bool()>& take) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      char c = take() ? '1' : '0';
      (void)!::write(fds[1], &c, 1);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    char c = 0;
    ok_ = pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c == '1';
    ::close(fds[0]);
  }
  ~ChildHolding() { release(); }
  ChildHolding(const ChildHolding&) = delete;
  ChildHolding& operator=(const ChildHolding&) = delete;

  // Whether the child holds what it took.
  bool holding() const { return ok_; }
  // Kills the child and waits for it: what it held is free again.
  void release() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    ok_ = false;
  }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

}  // namespace xbtest

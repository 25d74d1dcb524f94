// Two linked pseudo terminals made by socat for the tests of the readers:
// what is written to one end is read at the other, as from a serial port.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace trav::doctest {

struct PtyPair {
  std::string a, b;
  pid_t pid = -1;
  PtyPair(std::string first, std::string second) : a(std::move(first)), b(std::move(second)) {
    pid = fork();
    if (pid == 0) {
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execlp("socat", "socat", ("pty,raw,echo=0,link=" + a).c_str(), ("pty,raw,echo=0,link=" + b).c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && pid > 0 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~PtyPair() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  bool ready() const { return std::filesystem::exists(a) && std::filesystem::exists(b); }
};

}  // namespace trav::doctest

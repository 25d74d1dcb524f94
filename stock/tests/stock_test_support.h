// Helpers of the stock tests: a firm folder as the current folder with a
// runtime whose clock is set by the test, the application object `oapp`
// and settings as public variables.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <memory>
#include <string>

#include "frame/startapp.h"
#include "xbase/os/files.h"
#include "xbase/testing/firm_folder.h"
#include "xbase/testing/testing.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav::stocktest {

using xb::Value;

using xbtest::C;
using xbtest::D;
using xbtest::L;
using xbtest::N;

struct Firm : xbtest::FirmFolder {
  std::shared_ptr<startapp> app;

  Firm() : FirmFolder("stock") { setUp(); }
  // A fresh runtime over the same folder, as another run would have.
  void restart() {
    freshRuntime();
    setUp();
  }
  void setUp() {
    start();
    app = std::make_shared<startapp>();
    today(2026, 3, 15);
    xb::vars().declarePublic("oapp").value = Value::object(app);
  }
  size_t messageCount() const {
    size_t n = 0;
    for (const auto& s : shown->shown) n += s.kind == "MESSAGEBOX";
    return n;
  }
};

// Two programs at once: `work(i)` runs in a process of its own for i = 0
// and 1; what it returns is read back in order once both ended ("" for a
// process that ended otherwise).
inline std::vector<std::string> inTwoProcesses(const std::string& folder, const std::function<std::string(int)>& work) {
  auto file = [&](int i) { return folder + "/result" + std::to_string(i); };
  std::vector<pid_t> kids;
  for (int i = 0; i < 2; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      xbtest::writeFile(file(i), work(i));
      ::_exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t k : kids) {
    int st = 0;
    ::waitpid(k, &st, 0);
    EXPECT_TRUE(WIFEXITED(st));
  }
  std::vector<std::string> out;
  for (int i = 0; i < 2; ++i) out.push_back(xbtest::fs::exists(file(i)) ? xbtest::readFile(file(i)) : std::string());
  return out;
}

// Inside inTwoProcesses: returns once both processes have called it (or
// after about five seconds).
inline void meetTheOther(const std::string& folder, int i) {
  auto ready = [&](int k) { return folder + "/ready" + std::to_string(k); };
  xbtest::writeFile(ready(i), "1");
  for (int w = 0; w < 1000 && !(xbtest::fs::exists(ready(0)) && xbtest::fs::exists(ready(1))); ++w)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace trav::stocktest

#include "xbase/os/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "os_test_util.h"

using namespace xb::os;
using xb::os::testing::readFile;
using xb::os::testing::ScratchDir;
using xb::os::testing::writeFile;

namespace {

int64_t msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

// True when the process is gone (or only a zombie left to init) within `ms`.
bool goneWithin(int pid, int ms) {
  auto t0 = std::chrono::steady_clock::now();
  while (msSince(t0) < ms) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Sets PATH for the test's duration.
struct PathGuard {
  std::string saved;
  explicit PathGuard(const std::string& path) : saved(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", path.c_str(), 1);
  }
  ~PathGuard() { ::setenv("PATH", saved.c_str(), 1); }
};

}  // namespace

TEST(Processes, ArgumentsPassVerbatimAndExitCodesCome) {
  ScratchDir d;
  RunOptions o;
  o.stdoutFile = d / "out";
  o.folder = d.path();
  // Text that a shell would take apart reaches the program as one argument.
  RunResult r = runProgram({"printf", "%s|%s", "a;b $(rm -rf x) `id`", "*"}, 5000, o);
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(readFile(d / "out"), "a;b $(rm -rf x) `id`|*");

  r = runProgram({"sh", "-c", "pwd; exit 3"}, 5000, o);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(readFile(d / "out"), d.path() + "\n");

  r = runProgram({"no-such-program-xb"}, 1000);
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.error.find("no-such-program-xb"), std::string::npos);
  EXPECT_FALSE(runProgram({}, 1000).started);
}

TEST(Processes, ChildrenInheritNoDescriptorOfOurs) {
  ScratchDir d;
  int fd = ::open((d / "table.dbf").c_str(), O_RDWR | O_CREAT, 0644);  // no O_CLOEXEC
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, 57), 57);
  EXPECT_EQ(runProgram({"sh", "-c", "[ -e /proc/self/fd/57 ]"}, 5000).exitCode, 1);
  EXPECT_EQ(runProgram({"sh", "-c", "[ -e /proc/self/fd/2 ]"}, 5000).exitCode, 0);
  ::close(57);
  ::close(fd);
}

TEST(Processes, TimeOutKillsTheProgramAndWhatItStarted) {
  ScratchDir d;
  RunOptions o;
  o.stdoutFile = d / "pid";
  auto t0 = std::chrono::steady_clock::now();
  RunResult r = runProgram({"sh", "-c", "sleep 30 & echo $!; wait"}, 400, o);
  int64_t took = msSince(t0);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.finished);
  EXPECT_GE(took, 350);
  EXPECT_LT(took, 3000);
  int grandchild = std::atoi(readFile(d / "pid").c_str());
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(goneWithin(grandchild, 2000));

  // A child that ends in time is not killed.
  ChildProcess c;
  ASSERT_TRUE(c.start({"sleep", "0.1"}));
  EXPECT_TRUE(c.running());
  EXPECT_TRUE(c.wait(5000));
  EXPECT_EQ(c.result().exitCode, 0);
  EXPECT_EQ(c.result().signal, 0);

  // kill() with a grace period sends SIGTERM first.
  ASSERT_TRUE(c.start({"sleep", "30"}));
  int pid = c.id();
  EXPECT_FALSE(c.wait(50));
  c.kill(2000);
  EXPECT_FALSE(c.running());
  EXPECT_EQ(c.result().signal, SIGTERM);
  EXPECT_TRUE(goneWithin(pid, 1000));
}

TEST(Processes, OpenDocumentUsesTheDesktopHandlerOrSaysThereIsNone) {
  ScratchDir d;
  std::string why;
  {
    PathGuard p(d / "empty");
    EXPECT_FALSE(openDocument(d / "report.pdf", &why));
    EXPECT_NE(why.find("xdg-open"), std::string::npos);
  }
  // A handler that records what it was asked to open.
  xb::os::testing::makeDirs(d / "bin");
  writeFile(d / "bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened\"\n[ -e \"$1\" ]\n");
  ::chmod((d / "bin/xdg-open").c_str(), 0755);
  writeFile(d / "report 1.pdf", "%PDF");
  PathGuard p(d / "bin:/usr/bin:/bin");
  EXPECT_TRUE(openDocument(d / "report 1.pdf", &why)) << why;
  EXPECT_EQ(readFile(d / "bin/opened"), d / "report 1.pdf");
  EXPECT_FALSE(openDocument(d / "missing.pdf", &why));
  EXPECT_NE(why.find("exit code 1"), std::string::npos);
  EXPECT_FALSE(openDocument("--help", &why));  // never taken as an option of the handler
}

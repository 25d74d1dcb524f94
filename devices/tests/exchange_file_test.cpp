// The register's exchange files in a shared folder: temporary names that no
// other writer can hit, and a new command file that never replaces one that
// is there, by each of the three ways of putting it in place, also with
// several processes publishing at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "devices/exchange_file.h"
#include "xbase/testing/testing.h"

namespace fs = std::filesystem;
using trav::exchange::Method;
using trav::exchange::Publish;

namespace {

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

struct Way {
  const char* name;
  bool chooser;
  Method how;
};
const Way kWays[] = {{"chosen", true, Method::Link}, {"link", false, Method::Link}, {"rename", false, Method::Rename},
                     {"create", false, Method::Create}};

Publish publish(const Way& w, const fs::path& target, const std::string& bytes) {
  return w.chooser ? trav::exchange::publishNew(target, bytes) : trav::exchange::publishNew(target, bytes, w.how);
}

}  // namespace

TEST(ExchangeFile, TemporaryNamesCarryTheMachineAndARandomPart) {
  xbtest::TempDir dir{"devices-exchange"};
  const fs::path in = dir.path() / "IN.DAT";
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string n = trav::exchange::temporaryName(in).filename().string();
    EXPECT_EQ(n.rfind("IN.DAT.", 0), 0u) << n;
    EXPECT_NE(n.find(host), std::string::npos) << n;
    EXPECT_EQ(n.find("." + std::to_string(::getpid()) + "."), std::string::npos) << n;
    EXPECT_TRUE(seen.insert(n).second) << n;
  }
  // another register's file being written under the name this process would
  // once have chosen is never opened, truncated or removed
  const fs::path theirs = dir.path() / ("IN.DAT." + std::to_string(::getpid()) + ".0.tmp");
  xbtest::writeFile(theirs, "another register's command");
  ASSERT_EQ(trav::exchange::publishNew(in, "mine"), Publish::Done);
  EXPECT_EQ(xbtest::readFile(theirs), "another register's command");
  ASSERT_TRUE(trav::exchange::replaceFile(dir.path() / "IN.TXT", "text"));
  EXPECT_EQ(xbtest::readFile(theirs), "another register's command");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"IN.DAT", theirs.filename().string(), "IN.TXT"}));
}

TEST(ExchangeFile, ANewFileNeverReplacesOneThatIsThere) {
  for (const Way& w : kWays) {
    SCOPED_TRACE(w.name);
    xbtest::TempDir dir{"devices-exchange"};
    const fs::path in = dir.path() / "IN.DAT";
    EXPECT_EQ(publish(w, in, "first command\r\n"), Publish::Done);
    EXPECT_EQ(xbtest::readFile(in), "first command\r\n");
    EXPECT_EQ(publish(w, in, "second"), Publish::Taken);
    EXPECT_EQ(xbtest::readFile(in), "first command\r\n");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"IN.DAT"})) << "no temporary file left";
    // a folder that cannot be written: Failed, nothing left
    EXPECT_EQ(publish(w, dir.path() / "missing" / "IN.DAT", "x"), Publish::Failed);
  }
}

TEST(ExchangeFile, RegistersPublishingAtOnceGiveOneWholeFile) {
  for (const Way& w : kWays) {
    SCOPED_TRACE(w.name);
    xbtest::TempDir dir{"devices-exchange"};
    const fs::path in = dir.path() / "IN.DAT";
    const int kProcs = 6;
    std::vector<pid_t> kids;
    for (int i = 0; i < kProcs; ++i) {
      pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::alarm(20);
        const std::string bytes(200000, char('A' + i));
        Publish p = publish(w, in, bytes);
        ::_exit(p == Publish::Done ? 0 : p == Publish::Taken ? 1 : 2);
      }
      kids.push_back(pid);
    }
    int done = 0, taken = 0;
    for (pid_t p : kids) {
      int status = 0;
      ::waitpid(p, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      done += WEXITSTATUS(status) == 0;
      taken += WEXITSTATUS(status) == 1;
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(taken, kProcs - 1);
    const std::string got = xbtest::readFile(in);
    ASSERT_EQ(got.size(), 200000u);
    EXPECT_EQ(got, std::string(200000, got[0])) << "one writer's file, whole";
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"IN.DAT"}));
  }
}

// A register killed while it writes its command file: IN.DAT is either absent
// or one whole file, never a part of one, and the next register's command
// goes through.
TEST(ExchangeFile, AWriterKilledPartWayLeavesNoPartOfAFile) {
  xbtest::TempDir dir{"devices-exchange"};
  const fs::path in = dir.path() / "IN.DAT";
  const std::string big(4 << 20, 'K');
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(20);
    // publishes again and again, taking its own file away as the module would
    for (;;) {
      if (trav::exchange::publishNew(in, big) == Publish::Done) ::unlink(in.c_str());
    }
  }
  ::usleep(150000);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::error_code ec;
  if (fs::exists(in, ec)) EXPECT_EQ(fs::file_size(in), big.size()) << "a whole file or none";
  for (const std::string& n : namesIn(dir.path()))
    EXPECT_TRUE(n == "IN.DAT" || (n.rfind("IN.DAT.", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".tmp")) << n;
  fs::remove(in, ec);
  EXPECT_EQ(trav::exchange::publishNew(in, "next"), Publish::Done);
  EXPECT_EQ(xbtest::readFile(in), "next");
}

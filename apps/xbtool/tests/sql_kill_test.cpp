// `xbtool sql "UPDATE ..."` killed at random moments over the 20,000-row
// table of the peer engine: after every kill `xbtool check` passes and the
// table holds all of the update or none of it. XB_SQL_KILLS sets the number
// of kills (30 by default).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "xbase/dbf/table.h"
#include "xbase/value/runtime.h"

namespace {

namespace fs = std::filesystem;
const std::string kFixtures = XB_SOURCE_DIR "/../shared/fixtures/xbase";

// Starts xbtool with `args`, its output thrown away.
pid_t startTool(const std::vector<std::string>& args) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("xbtool"));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    FILE* null = std::fopen("/dev/null", "w");
    if (null) {
      ::dup2(fileno(null), 1);
      ::dup2(fileno(null), 2);
    }
    ::execv(XBTOOL_PATH, argv.data());
    ::_exit(127);
  }
  return pid;
}

int waitTool(pid_t pid) {
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::vector<std::string> numbers(const std::string& dbf) {
  xb::RuntimeScope rs;
  auto t = xb::dbf::Table::open(dbf, xb::dbf::OpenMode::ReadOnly);
  std::vector<std::string> out;
  int f = t->fieldIndex("NUM");
  for (uint32_t r = 1; r <= t->recordCount(); ++r) out.emplace_back(t->read(r).rawField(f));
  return out;
}

TEST(XbtoolSqlKill, AnUpdateKilledAnywhereLeavesAllOrNothingAndACleanCheck) {
  std::string t = (fs::temp_directory_path() / "xbtool-kill-XXXXXX").string();
  fs::path dir = mkdtemp(t.data());
  std::string cmd = "tar -xJf '" + kFixtures + "/vfp_big.tar.xz' -C '" + dir.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string dbf = (dir / "vfp_big.dbf").string();
  const std::vector<std::string> update = {"sql", "UPDATE vfp_big SET num = num + 1", "--dir", dir.string()};
  const std::vector<std::string> check = {"check", dbf};

  // One whole run: how long it takes and what it changes.
  std::vector<std::string> none = numbers(dbf);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(waitTool(startTool(update)), 0);
  auto took = std::chrono::steady_clock::now() - start;
  std::vector<std::string> all = numbers(dbf);
  size_t changed = 0;
  for (size_t i = 0; i < all.size(); ++i) changed += all[i] != none[i];
  ASSERT_GT(changed, 19000u);
  ASSERT_EQ(waitTool(startTool(check)), 0);

  int kills = 30;
  if (const char* e = std::getenv("XB_SQL_KILLS")) kills = std::max(1, std::atoi(e));
  std::mt19937 rng(20261227);
  auto span = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
  int whole = 0, untouched = 0;
  for (int k = 0; k < kills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    // The state before this run: `none`; a whole run gives `all`.
    none = all;
    pid_t p = startTool(update);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % uint64_t(span + 1)));
    ::kill(p, SIGKILL);
    waitTool(p);
    ASSERT_EQ(waitTool(startTool(check)), 0);
    std::vector<std::string> now = numbers(dbf);
    ASSERT_EQ(now.size(), none.size());
    if (now == none) {
      ++untouched;
      all = none;
    } else {
      // The whole update: every changed record went one up.
      size_t diff = 0;
      for (size_t i = 0; i < now.size(); ++i) diff += now[i] != none[i];
      ASSERT_EQ(diff, changed) << "part of the update survived the kill";
      ++whole;
      all = now;
    }
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string n = e.path().filename().string();
      EXPECT_EQ(n.find(".xbj"), std::string::npos) << n;
      EXPECT_EQ(n.find("xbtxn"), std::string::npos) << n;
    }
  }
  std::printf("kills: %d, whole update %d, none %d\n", kills, whole, untouched);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "xbase/text/unique.h"
#include "xbase/value/runtime.h"

using namespace xb;

namespace {
bool wellFormed(const std::string& s) {
  if (s.size() != 10 || s[0] != '_') return false;
  for (size_t i = 1; i < s.size(); ++i)
    if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'A' && s[i] <= 'Z'))) return false;
  return true;
}
}  // namespace

TEST(UniqueName, DistinctWithinAProcess) {
  RuntimeScope rs;
  std::set<std::string> names;
  std::string prev;
  int lastChanged = 0;
  for (int i = 0; i < 100000; ++i) {
    std::string n = uniqueName();
    ASSERT_TRUE(wellFormed(n)) << n;
    if (!prev.empty() && n.back() != prev.back()) ++lastChanged;
    prev = n;
    names.insert(std::move(n));
  }
  EXPECT_EQ(names.size(), 100000u);
  EXPECT_EQ(lastChanged, 99999);  // the last character changes at every call
}

TEST(UniqueName, DisjointBetweenProcessesStartedTogether) {
  RuntimeScope rs;
  char tmpl[] = "/tmp/xb_unique_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::vector<pid_t> kids;
  for (int k = 0; k < 2; ++k) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::FILE* f = std::fopen((dir + "/" + std::to_string(k)).c_str(), "w");
      if (!f) _exit(2);
      for (int i = 0; i < 100000; ++i) std::fprintf(f, "%s\n", uniqueName().c_str());
      _exit(std::fclose(f) == 0 ? 0 : 3);
    }
    kids.push_back(pid);
  }
  for (pid_t p : kids) {
    int st = 0;
    ASSERT_EQ(waitpid(p, &st, 0), p);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  std::set<std::string> all;
  size_t total = 0;
  for (int k = 0; k < 2; ++k) {
    std::string path = dir + "/" + std::to_string(k);
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      EXPECT_TRUE(wellFormed(line));
      all.insert(line);
      ++total;
    }
    std::remove(path.c_str());
  }
  rmdir(dir.c_str());
  EXPECT_EQ(total, 200000u);
  EXPECT_EQ(all.size(), 200000u);
}

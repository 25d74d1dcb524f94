// Helpers shared by the tests of every module: a scratch folder removed at the
// end, whole-file reads and writes, reference fixtures, running programs
// (never through a shell) with a time limit, and free loopback ports.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace xbtest {

namespace fs = std::filesystem;

inline const char* kPython = "/usr/bin/python3";  // Debian's, which sees Debian's modules

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "xbtest") {
    std::string t = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(t.data())) std::abort();
    path_ = t;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  std::string str(const std::string& name = {}) const { return name.empty() ? path_.string() : (path_ / name).string(); }
  std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

 private:
  fs::path path_;
};

// A TCP port on 127.0.0.1 that nobody listens on now; 0 when none can be had.
inline int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

inline std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void writeFile(const fs::path& p, const std::string& data) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string randomBytes(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 g(seed);
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; i += 8) {
    std::uint64_t v = g();
    for (std::size_t k = 0; k < 8 && i + k < n; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
  }
  return s;
}

#ifdef XB_SOURCE_DIR
// A folder of the reference files beside the checkout (read-only: copy before writing).
inline std::string fixtureDir(const std::string& sub = "xbase") {
  return std::string(XB_SOURCE_DIR) + "/../shared/fixtures/" + sub;
}
#endif

// Runs a program to its end (at most `seconds`); its output goes to `outFile`
// (or nowhere). Answers the exit status, -1 when it could not run or was killed.
inline int run(const std::vector<std::string>& argv, int seconds = 60, const std::string& outFile = {}) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    int null = ::open("/dev/null", O_RDWR);
    int out = outFile.empty() ? null : ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  if (pid < 0) return -1;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program and gives back what it printed (stdout and stderr); `rc` gets its status.
inline std::string output(const std::vector<std::string>& argv, int* rc = nullptr, int seconds = 60) {
  TempDir d("xbout");
  std::string f = d / "out";
  int r = run(argv, seconds, f);
  if (rc) *rc = r;
  return readFile(f);
}

// Runs a script with Debian's Python; gives back its output, `rc` its status.
inline std::string runPython(const std::string& script, int* rc = nullptr, const std::vector<std::string>& args = {}) {
  TempDir d("xbpy");
  std::string sp = d / "script.py";
  writeFile(sp, script);
  std::vector<std::string> argv{kPython, sp};
  argv.insert(argv.end(), args.begin(), args.end());
  return output(argv, rc, 300);
}

}  // namespace xbtest

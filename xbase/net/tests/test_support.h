// Test helpers of the network layer: free loopback ports, and servers run as
// child processes in their own process group, killed with the group when the
// guard ends (also when the test fails).
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "xbase/testing/testing.h"

namespace xbtest {

inline bool portOpen(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A self-signed certificate for 127.0.0.1 (cert.pem, key.pem in `dir`); the
// certificate is its own CA file.
inline bool makeCertificate(const fs::path& dir) {
  return run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string(), "-days", "2", "-subj",
              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}) == 0;
}

// A server child process. start() waits until it prints "ready" (or, with
// waitForPort, until the port accepts connections); the destructor kills its
// whole process group and reaps it.
class Server {
 public:
  Server() = default;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() { stop(); }

  bool start(const std::vector<std::string>& argv, const std::string& logFile, int readyPort = 0, int seconds = 20) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      ::dup2(pipefd[1], 1);
      ::dup2(log, 2);
      ::close(pipefd[0]);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(pipefd[1]);
    if (pid_ < 0) {
      ::close(pipefd[0]);
      return false;
    }
    ::setpgid(pid_, pid_);
    out_ = pipefd[0];
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string got;
    while (std::chrono::steady_clock::now() < end) {
      int st;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      if (readyPort) {
        if (portOpen(readyPort)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        continue;
      }
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buf[256];
        ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, size_t(n));
        if (got.find("ready") != std::string::npos) return true;
      }
    }
    stop();
    return false;
  }

  void stop() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGTERM);
      int st;
      for (int i = 0; i < 100 && ::waitpid(pid_, &st, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &st, 0);
      pid_ = -1;
    }
    if (out_ >= 0) {
      ::close(out_);
      out_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

inline double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace xbtest

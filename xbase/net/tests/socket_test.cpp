// TcpSocket against listeners of the test itself on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>

#include "test_support.h"
#include "xbase/net/socket.h"

using namespace xb::net;
using namespace xbtest;

namespace {

// A one-connection server on a thread: accepts, runs `body` with the client's
// descriptor, closes. Joined by the destructor.
class Peer {
 public:
  explicit Peer(std::function<void(int)> body) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, body] {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      body(c);
      ::close(c);
    });
  }
  ~Peer() {
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1, port_ = 0;
  std::thread thread_;
};

TEST(TcpSocket, EchoReadinessAndReceiveTimeout) {
  std::atomic<bool> release{false};
  Peer peer([&](int c) {
    char buf[4096];
    ssize_t n = ::recv(c, buf, sizeof buf, 0);
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (n > 0) ::send(c, buf, size_t(n), 0);
  });
  TcpSocket s;
  ASSERT_TRUE(s.connect("127.0.0.1", peer.port(), 2000));
  std::string req("\x02\x00\x10sluzba", 9);
  ASSERT_TRUE(s.send(req, 2000));
  EXPECT_FALSE(s.readable(0));
  char buf[64];
  size_t got = 99;
  auto t0 = std::chrono::steady_clock::now();
  Status st = s.receive(buf, sizeof buf, got, 300);
  double took = secondsSince(t0);
  EXPECT_EQ(st.fault, Fault::Timeout);
  EXPECT_EQ(got, 0u);
  EXPECT_GE(took, 0.25);
  EXPECT_LT(took, 3.0);
  release = true;
  EXPECT_TRUE(s.readable(2000));
  std::string back;
  while (back.size() < req.size()) {
    ASSERT_TRUE(s.receive(buf, sizeof buf, got, 2000));
    ASSERT_GT(got, 0u);
    back.append(buf, got);
  }
  EXPECT_EQ(back, req);
  // The peer closes: a receive answers success with nothing.
  ASSERT_TRUE(s.receive(buf, sizeof buf, got, 2000));
  EXPECT_EQ(got, 0u);
}

TEST(TcpSocket, ConnectFailuresAreBounded) {
  TcpSocket s;
  Status st = s.connect("127.0.0.1", freePort(), 2000);
  EXPECT_EQ(st.fault, Fault::Connect);
  EXPECT_FALSE(s.isOpen());
  EXPECT_EQ(s.connect("", 25, 100).fault, Fault::Setting);
  EXPECT_EQ(s.connect("no-such-host.invalid", 25, 1000).fault, Fault::Connect);
  EXPECT_EQ(s.send("x", 100).fault, Fault::Setting);

  // A listener with a full queue never answers the handshake.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(c);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto t0 = std::chrono::steady_clock::now();
  st = s.connect("127.0.0.1", ntohs(a.sin_port), 700);
  double took = secondsSince(t0);
  EXPECT_EQ(st.fault, Fault::Timeout) << st.text;
  EXPECT_GE(took, 0.6);
  EXPECT_LT(took, 3.0);
  for (int c : fillers) ::close(c);
  ::close(fd);
}

TEST(TcpSocket, TlsUpgradeChecksTheCertificate) {
  TempDir dir;
  ASSERT_TRUE(makeCertificate(dir.path()));
  for (bool trusted : {true, false}) {
    SCOPED_TRACE(trusted ? "trusted" : "untrusted");
    int port = freePort();
    Server server;
    // socat as a TLS echo server.
    ASSERT_TRUE(server.start({"/usr/bin/socat",
                              "OPENSSL-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork,verify=0,cert=" +
                                  dir.str("cert.pem") + ",key=" + dir.str("key.pem"),
                              "EXEC:/bin/cat"},
                             dir.str("socat.log"), port));
    TcpSocket s;
    ASSERT_TRUE(s.connect("127.0.0.1", port, 2000));
    TlsOptions tls;
    if (trusted) tls.caFile = dir.str("cert.pem");
    Status st = s.startTls("127.0.0.1", tls, 3000);
    if (!trusted) {
      EXPECT_EQ(st.fault, Fault::Tls);
      EXPECT_FALSE(s.isOpen());
      continue;
    }
    ASSERT_TRUE(st) << st.text;
    EXPECT_TRUE(s.isTls());
    ASSERT_TRUE(s.send("ahoj cez TLS", 2000));
    std::string back;
    char buf[64];
    while (back.size() < 12) {
      size_t got = 0;
      ASSERT_TRUE(s.receive(buf, sizeof buf, got, 3000));
      ASSERT_GT(got, 0u);
      back.append(buf, got);
    }
    EXPECT_EQ(back, "ahoj cez TLS");
  }
}

}  // namespace

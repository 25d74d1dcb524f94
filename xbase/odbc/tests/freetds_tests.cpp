// FreeTDS's driver, registered in the tests' private configuration: a server
// that does not answer ends in a failed connect, never in a prompt or a hang.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/odbc/tests/odbc_env.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/errors.h"

using namespace xb;
using namespace xb::odbc;

TEST(FreeTds, RefusedServerFailsTheConnectWithTheDriversError) {
  if (test::drivers().freetds.empty()) GTEST_SKIP() << "tdsodbc is not installed";
  RuntimeScope scope;
  // a loopback port that nobody listens on: bound, then closed
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  int port = ntohs(a.sin_port);
  close(s);

  setDispLogin(3);
  ConnectOptions options;
  options.loginTimeout = 5;
  auto started = std::chrono::steady_clock::now();
  int h = stringConnect(connectString({{"Driver", "FreeTDS"},
                                       {"Server", "127.0.0.1"},
                                       {"Port", std::to_string(port)},
                                       {"TDS_Version", "7.4"},
                                       {"UID", "sa"},
                                       {"PWD", "pa;ss}word"},
                                       {"Database", "vzor"}}),
                         options);
  EXPECT_EQ(h, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  auto e = aerror();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->at(1, 1).toDouble(), 1526);
  EXPECT_EQ(e->at(1, 4).str().substr(0, 2), "08") << e->at(1, 3).str();  // connection exception
  EXPECT_EQ(e->at(1, 6).toDouble(), -1);
}

namespace {

// A listener on a free loopback port that notes the first TDS packet a
// client sends (its type: 0x12 is the prelogin) and closes; bounded in time.
// It answers nothing, so the connect fails after the prelogin.
class TdsListener {
 public:
  TdsListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) return;
      int c = accept(fd_, nullptr, nullptr);
      // one client only: the driver's retry with an older protocol is refused
      close(fd_);
      fd_ = -1;
      if (c < 0) return;
      unsigned char head[8] = {0};
      size_t got = 0;
      pollfd q{c, POLLIN, 0};
      while (got < sizeof head && poll(&q, 1, 10000) > 0) {
        ssize_t n = read(c, head + got, sizeof head - got);
        if (n <= 0) break;
        got += size_t(n);
      }
      if (got == sizeof head) type_ = head[0], length_ = (head[2] << 8) | head[3];
      close(c);
    });
  }
  ~TdsListener() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }
  // The first packet's type and length, once the client has been seen.
  int type() {
    if (thread_.joinable()) thread_.join();
    return type_;
  }
  int length() const { return length_; }

 private:
  int fd_ = -1, port_ = 0, type_ = -1, length_ = 0;
  std::thread thread_;
};

}  // namespace

// The connect string a firm's connection makes with the FreeTDS driver
// (Driver=FreeTDS; Server=host,port; uid, pwd, database) reaches the
// server: the driver's prelogin arrives at a listener on loopback.
TEST(FreeTds, AFirmsConnectStringReachesTheServersListener) {
  if (test::drivers().freetds.empty()) GTEST_SKIP() << "tdsodbc is not installed";
  RuntimeScope scope;
  TdsListener server;
  ASSERT_GT(server.port(), 0);
  setDispLogin(3);
  ConnectOptions options;
  options.loginTimeout = 5;
  const std::string cs = "Driver=" + connectValue("FreeTDS") + "; Server=" + connectValue("127.0.0.1," + std::to_string(server.port())) +
                         ";uid=" + connectValue("sa") + ";pwd=" + connectValue("pa;ss") + ";database=" + connectValue("firma");
  EXPECT_EQ(stringConnect(cs, options), -1);  // the listener answers nothing
  EXPECT_EQ(server.type(), 0x12) << "no prelogin at the listener";
  EXPECT_GE(server.length(), 8);
}

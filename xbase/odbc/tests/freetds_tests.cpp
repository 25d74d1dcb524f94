// FreeTDS's driver, registered in the tests' private configuration: a server
// that does not answer ends in a failed connect, never in a prompt or a hang.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "xbase/odbc/odbc.h"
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

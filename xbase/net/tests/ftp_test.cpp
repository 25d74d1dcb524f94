// FTP and FTPS against a real server (pyftpdlib under Debian's Python) on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <ctime>
#include <random>

#include <curl/curl.h>

#include "test_support.h"
#include "xbase/net/file_session.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::net;
using namespace xbtest;

namespace {

const char* kUser = "skuska";
const char* kPassword = "Tajne-heslo-42";

std::string randomBytes(size_t n, uint64_t seed) {
  std::mt19937_64 g(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t v = g();
    std::memcpy(&s[i], &v, 8);
  }
  return s;
}

void setMtime(const std::string& path, time_t t) {
  timespec ts[2] = {{t, 0}, {t, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

class FtpTest : public ::testing::TestWithParam<FileProtocol> {
 protected:
  void SetUp() override {
    fs::create_directories(root());
    port_ = freePort();
    std::vector<std::string> argv{kPython, XB_NET_SERVERS, "ftp", std::to_string(port_), root(), kUser, kPassword};
    if (tls()) {
      ASSERT_TRUE(makeCertificate(dir_.path()));
      argv.push_back(dir_.str("cert.pem"));
      argv.push_back(dir_.str("key.pem"));
      if (GetParam() == FileProtocol::FtpsImplicit) argv.push_back("implicit");
    }
    ASSERT_TRUE(server_.start(argv, dir_.str("server.log"))) << readFile(dir_.str("server.log"));
  }

  bool tls() const { return GetParam() != FileProtocol::Ftp; }
  // The server logs a transfer just after it ends; give it a moment.
  bool logShows(const std::string& text) const {
    for (int i = 0; i < 100; ++i) {
      if (readFile(dir_.str("server.log")).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string root() const { return dir_.str("root"); }

  FileSessionOptions options() const {
    FileSessionOptions o;
    o.protocol = GetParam();
    o.host = "127.0.0.1";
    o.port = port_;
    o.user = kUser;
    o.password = kPassword;
    o.caFile = tls() ? dir_.str("cert.pem") : "";
    o.connectTimeoutMs = 5000;
    o.ioTimeoutMs = 10000;
    o.chunkSize = 64 * 1024;
    return o;
  }

  RuntimeScope scope_;
  TempDir dir_;
  int port_ = 0;
  Server server_;
};

TEST_P(FtpTest, BigFileUpAndDownInChunksWithProgress) {
  const size_t size = 20u << 20;
  std::string data = randomBytes(size, 7);
  writeFile(dir_.str("big.bin"), data);
  FileSession s(options());
  ASSERT_TRUE(s.connect());
  std::vector<uint64_t> seen;
  Progress p = [&](uint64_t done, uint64_t total) {
    seen.push_back(done);
    EXPECT_EQ(total, size);
    return true;
  };
  Status st = s.putFile(dir_.str("big.bin"), "big.bin", p);
  ASSERT_TRUE(st) << st.text;
  EXPECT_EQ(readFile(root() + "/big.bin"), data);
  ASSERT_GE(seen.size(), size / (64 * 1024));
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i] - seen[i - 1], 64u * 1024) << i;
  EXPECT_EQ(seen.back(), size);

  seen.clear();
  st = s.getFile("big.bin", dir_.str("back.bin"), p);
  ASSERT_TRUE(st) << st.text;
  EXPECT_TRUE(readFile(dir_.str("back.bin")) == data);
  ASSERT_GE(seen.size(), size / (64 * 1024));
  EXPECT_EQ(seen.back(), size);
  EXPECT_FALSE(fs::exists(dir_.str("back.bin.part")));
}

TEST_P(FtpTest, CancelAfterHalfLeavesNoPartialFile) {
  const size_t size = 20u << 20;
  writeFile(root() + "/big.bin", randomBytes(size, 9));
  writeFile(dir_.str("old.bin"), "older good copy");
  FileSession s(options());
  Progress half = [&](uint64_t done, uint64_t) { return done < size / 2; };
  Status st = s.getFile("big.bin", dir_.str("old.bin"), half);
  EXPECT_EQ(st.fault, Fault::Cancelled) << st.text;
  EXPECT_EQ(readFile(dir_.str("old.bin")), "older good copy");
  EXPECT_FALSE(fs::exists(dir_.str("old.bin.part")));

  writeFile(dir_.str("up.bin"), randomBytes(size, 11));
  uint64_t last = 0;
  Progress halfUp = [&](uint64_t done, uint64_t) {
    last = done;
    return done < size / 2;
  };
  st = s.putFile(dir_.str("up.bin"), "up.bin", halfUp);
  EXPECT_EQ(st.fault, Fault::Cancelled) << st.text;
  EXPECT_GE(last, size / 2);
  EXPECT_LT(last, size);
  EXPECT_TRUE(fs::exists(dir_.str("up.bin")));  // the local file is kept
  // The session is still usable after a stopped transfer.
  std::vector<RemoteEntry> list;
  EXPECT_TRUE(s.list("", list));
}

TEST_P(FtpTest, ListingFolderOperationsAndOneLogin) {
  FileSession s(options());
  ASSERT_TRUE(s.connect());
  EXPECT_EQ(s.folder(), "/");
  ASSERT_TRUE(s.makeFolder("data"));
  EXPECT_TRUE(fs::is_directory(root() + "/data"));
  ASSERT_TRUE(s.changeFolder("data"));
  EXPECT_EQ(s.folder(), "/data");
  EXPECT_EQ(s.changeFolder("/nowhere").fault, Fault::NotFound);
  EXPECT_EQ(s.folder(), "/data");

  std::string a(12345, 'a');
  std::string src = dir_.str("a.txt");
  writeFile(src, a);
  ASSERT_TRUE(s.putFile(src, "a.txt"));
  ASSERT_TRUE(s.putFile(src, "/data/b name.txt"));
  ASSERT_TRUE(s.makeFolder("sub"));
  // 2001-03-05 14:07:59 UTC, long enough ago for LIST to show the year; the server lists UTC.
  const time_t when = 983801279;
  setMtime(root() + "/data/a.txt", when);
  // Everything so far went over the one login of the session.
  std::string log = readFile(dir_.str("server.log"));
  size_t logins = 0;
  for (size_t p = 0; (p = log.find("logged in", p)) != std::string::npos; ++p) ++logins;
  EXPECT_EQ(logins, 1u) << log;

  // A recent file: LIST shows its time without a year, which comes from the clock.
  time_t now = std::time(nullptr);
  time_t recent = now - 86400 - now % 60;
  writeFile(root() + "/data/recent.txt", "r");
  setMtime(root() + "/data/recent.txt", recent);
  auto utc = [](time_t t) {
    std::tm g{};
    gmtime_r(&t, &g);
    return datetimeFrom(julianFromYmd(g.tm_year + 1900, g.tm_mon + 1, g.tm_mday),
                        (int64_t(g.tm_hour) * 3600 + g.tm_min * 60 + g.tm_sec) * 1000);
  };
  rt().clock.setFixed(utc(now));

  for (bool mlsd : {true, false}) {
    SCOPED_TRACE(mlsd ? "MLSD" : "LIST");
    FileSessionOptions o = options();
    o.useMlsd = mlsd;
    FileSession t(o);
    std::vector<RemoteEntry> list;
    ASSERT_TRUE(t.list("/data", list));
    std::map<std::string, RemoteEntry> byName;
    for (auto& e : list) byName[e.name] = e;
    ASSERT_TRUE(byName.count("a.txt"));
    ASSERT_TRUE(byName.count("b name.txt"));
    ASSERT_TRUE(byName.count("sub"));
    EXPECT_EQ(byName["a.txt"].size, 12345u);
    EXPECT_FALSE(byName["a.txt"].isFolder());
    EXPECT_TRUE(byName["sub"].isFolder());
    // LIST shows an old file's date without the time.
    int64_t expect = datetimeFrom(julianFromYmd(2001, 3, 5), mlsd ? (14 * 3600 + 7 * 60 + 59) * 1000 : 0);
    EXPECT_EQ(byName["a.txt"].modified, expect);
    EXPECT_EQ(byName["recent.txt"].modified, utc(recent));
  }

  EXPECT_EQ(s.makeFolder("/data").fault, Fault::Refused);  // exists
  ASSERT_TRUE(s.rename("a.txt", "c.txt"));
  EXPECT_TRUE(fs::exists(root() + "/data/c.txt"));
  EXPECT_FALSE(fs::exists(root() + "/data/a.txt"));
  ASSERT_TRUE(s.remove("c.txt"));
  EXPECT_FALSE(fs::exists(root() + "/data/c.txt"));
  EXPECT_EQ(s.remove("c.txt").fault, Fault::Refused);
  ASSERT_TRUE(s.removeFolder("sub"));
  EXPECT_FALSE(fs::exists(root() + "/data/sub"));

  // ASCII mode: the server sends CRLF line ends (6 bytes) and we get the
  // local form back; binary moves the 4 bytes as they are.
  writeFile(root() + "/data/lines.txt", "a\nb\n");
  std::string got;
  Sink sink = [&](const char* d, size_t n) {
    got.append(d, n);
    return true;
  };
  ASSERT_TRUE(s.get("lines.txt", sink, {}, TransferMode::Ascii));
  EXPECT_EQ(got, "a\nb\n");
  EXPECT_TRUE(logShows("lines.txt completed=1 bytes=6"));
  got.clear();
  ASSERT_TRUE(s.get("lines.txt", sink));
  EXPECT_EQ(got, "a\nb\n");
  EXPECT_TRUE(logShows("lines.txt completed=1 bytes=4"));
  EXPECT_EQ(s.get("missing.txt", sink).fault, Fault::NotFound);

}

TEST_P(FtpTest, WrongPasswordFailsWithoutHangAndIsNotEchoed) {
  FileSessionOptions o = options();
  o.password = "Zle-heslo-77";
  FileSession s(o);
  auto t0 = std::chrono::steady_clock::now();
  Status st = s.connect();
  EXPECT_EQ(st.fault, Fault::Login) << st.text;
  EXPECT_EQ(st.reply, 530);
  EXPECT_LT(secondsSince(t0), 5.0);
  EXPECT_EQ(st.text.find("Zle-heslo-77"), std::string::npos);
  EXPECT_FALSE(s.connected());
}

TEST_P(FtpTest, ActiveModeTransfer) {
  const bool brokenLibcurl = curl_version_info(CURLVERSION_NOW)->version_num < 0x080000;
  FileSessionOptions o = options();
  o.passive = false;
  FileSession s(o);
  writeFile(dir_.str("x.txt"), "active mode payload");
  if (tls() && brokenLibcurl) {
    // These libcurl versions send active-mode data without TLS: refused, not tried.
    EXPECT_EQ(s.putFile(dir_.str("x.txt"), "x.txt").fault, Fault::Setting);
    return;
  }
  Status st = s.putFile(dir_.str("x.txt"), "x.txt");
  ASSERT_TRUE(st) << st.text << "\n" << readFile(dir_.str("server.log"));
  std::vector<RemoteEntry> list;
  ASSERT_TRUE(s.list("", list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].size, 19u);
  ASSERT_TRUE(s.getFile("x.txt", dir_.str("y.txt")));
  EXPECT_EQ(readFile(dir_.str("y.txt")), "active mode payload");
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, FtpTest,
                         ::testing::Values(FileProtocol::Ftp, FileProtocol::FtpsExplicit, FileProtocol::FtpsImplicit),
                         [](const auto& info) {
                           return info.param == FileProtocol::Ftp            ? "Plain"
                                  : info.param == FileProtocol::FtpsExplicit ? "ExplicitTls"
                                                                             : "ImplicitTls";
                         });

TEST(FtpTls, UntrustedCertificateIsRefused) {
  RuntimeScope scope;
  TempDir dir;
  fs::create_directories(dir.str("root"));
  ASSERT_TRUE(makeCertificate(dir.path()));
  int port = freePort();
  Server server;
  ASSERT_TRUE(server.start({kPython, XB_NET_SERVERS, "ftp", std::to_string(port), dir.str("root"), kUser, kPassword,
                            dir.str("cert.pem"), dir.str("key.pem")},
                           dir.str("server.log")));
  FileSessionOptions o;
  o.protocol = FileProtocol::FtpsExplicit;
  o.host = "127.0.0.1";
  o.port = port;
  o.user = kUser;
  o.password = kPassword;
  o.connectTimeoutMs = 5000;
  FileSession s(o);
  EXPECT_EQ(s.connect().fault, Fault::Tls);  // verification is on by default
  // A plain FTP login to a server that demands TLS is refused too.
  o.protocol = FileProtocol::Ftp;
  FileSession p(o);
  EXPECT_FALSE(p.connect());
}

// A listener whose queue is full: connects to it get no answer at all.
class Blackhole {
 public:
  Blackhole() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    for (int i = 0; i < 4; ++i) {
      int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~Blackhole() {
    for (int c : fillers_) ::close(c);
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1, port_ = 0;
  std::vector<int> fillers_;
};

TEST(FtpConnect, ClosedPortFailsAndSilentServerTimesOutInTheLimit) {
  RuntimeScope scope;
  FileSessionOptions o;
  o.host = "127.0.0.1";
  o.port = freePort();  // nothing listens there
  o.user = kUser;
  o.password = kPassword;
  o.connectTimeoutMs = 1500;
  o.ioTimeoutMs = 1500;
  {
    FileSession s(o);
    auto t0 = std::chrono::steady_clock::now();
    Status st = s.connect();
    EXPECT_EQ(st.fault, Fault::Connect) << st.text;
    EXPECT_LT(secondsSince(t0), 1.5);
  }
  {
    Blackhole hole;
    o.port = hole.port();
    FileSession s(o);
    auto t0 = std::chrono::steady_clock::now();
    Status st = s.connect();
    double took = secondsSince(t0);
    EXPECT_EQ(st.fault, Fault::Timeout) << st.text;
    EXPECT_GE(took, 1.0);
    EXPECT_LT(took, 4.0);
  }
}

TEST(FtpConnect, ProxySettingIsUsedAndCanBeCleared) {
  RuntimeScope scope;
  TempDir dir;
  fs::create_directories(dir.str("root"));
  int port = freePort();
  Server server;
  ASSERT_TRUE(server.start({kPython, XB_NET_SERVERS, "ftp", std::to_string(port), dir.str("root"), kUser, kPassword},
                           dir.str("server.log")));
  FileSessionOptions o;
  o.host = "127.0.0.1";
  o.port = port;
  o.user = kUser;
  o.password = kPassword;
  o.connectTimeoutMs = 3000;
  o.proxy = "127.0.0.1";
  o.proxyPort = freePort();  // no proxy listens there: the connection must fail
  FileSession s(o);
  EXPECT_EQ(s.connect().fault, Fault::Connect);
  o.proxy.clear();
  s.setOptions(o);
  EXPECT_TRUE(s.connect());
}

}  // namespace

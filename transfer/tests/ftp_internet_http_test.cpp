// The HTTP download routes and the dial-up of ftp_internet, against a loopback
// HTTP server that keeps the exact bytes of each request.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "ftp_test_util.h"
#include "transfer/ftp_internet.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace trav;
using namespace xbtest;
using xb::Value;
using ftptest::kBody;
using ftptest::ProgressForm;

namespace {

class HttpDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerFtpInternet();
    fs::create_directories(dir_.str("req"));
    fs::create_directories(local());
    port_ = freePort();
    ASSERT_TRUE(ftptest::startScript(server_, dir_, "httpd", ftptest::kHttpServer,
                                     {std::to_string(port_), dir_.str("req")}))
        << readFile(dir_.str("httpd.log"));
    ftp_ = std::make_shared<ftp_internet>();
    ftp_->httpserver = "127.0.0.1";
    ftp_->httppath = "/data";
    ftp_->nhttpport = port_;
    ftp_->ntimeout = 5;
  }

  std::string local() const { return dir_.str("local"); }
  std::string request(int n) const {
    char name[16];
    std::snprintf(name, sizeof name, "req%03d.bin", n);
    return readFile(dir_.str("req") + "/" + name);
  }
  std::string server() const { return "127.0.0.1:" + std::to_string(port_); }

  xb::RuntimeScope scope_;
  TempDir dir_{"ftphttp"};
  Server server_;
  int port_ = 0;
  std::shared_ptr<ftp_internet> ftp_;
};

TEST_F(HttpDownloadTest, SocketRouteSendsTheExactRequestAndWritesTheBody) {
  auto form = std::make_shared<ProgressForm>();
  xb::forms().add(form);
  ftp_->lctarget = local() + "/f.txt";
  EXPECT_TRUE(ftp_->http_getfile("f.txt"));
  EXPECT_EQ(request(1),
            "GET http://127.0.0.1/data/f.txt HTTP/1.0\r\n"
            "User-Agent: Qvaro\r\n"
            "Referer: Using Sockets sample code\r\n"
            "\r\n");
  EXPECT_EQ(readFile(local() + "/f.txt"), kBody);
  EXPECT_EQ(ftp_->ftpvelkost, int64_t(kBody.size()));
  EXPECT_EQ(form->nteplomercelkom, double(kBody.size()));
  EXPECT_GT(xb::val(ftp_->ftpprenesene), double(kBody.size()));  // the headers count too

  // Without lctarget the file goes to lcfulladr.
  ftp_->lctarget = "";
  ftp_->lcfulladr = local();
  ftp_->ftpvelkost = 0;
  EXPECT_TRUE(ftp_->http_getfile("g.txt"));
  EXPECT_EQ(readFile(local() + "/g.txt"), kBody);

  // Without either, the default folder.
  xb::os::setDefaultFolder(dir_.str("req"));
  ftp_->lcfulladr = "";
  EXPECT_TRUE(ftp_->http_getfile("e.txt"));
  EXPECT_EQ(readFile(dir_.str("req") + "/e.txt"), kBody);

  // A whole address is used as given.
  ftp_->lctarget = local() + "/h.txt";
  EXPECT_TRUE(ftp_->http_getfile("http://127.0.0.1/ine/h.txt"));
  EXPECT_EQ(request(4).substr(0, 44), "GET http://127.0.0.1/ine/h.txt HTTP/1.0\r\nUse");

  // A long answer arrives in many blocks.
  ftp_->lctarget = local() + "/big.bin";
  ftp_->ftpvelkost = 0;
  EXPECT_TRUE(ftp_->http_getfile("big.bin"));
  std::string big = readFile(local() + "/big.bin");
  ASSERT_EQ(big.size(), ftptest::kBigSize);
  EXPECT_EQ(uint8_t(big[257]), 1);
  EXPECT_EQ(ftp_->ftpvelkost, int64_t(ftptest::kBigSize));
}

TEST_F(HttpDownloadTest, SocketRouteFailuresLeaveTheLocalFile) {
  ftp_->lctarget = local() + "/f.txt";
  writeFile(local() + "/f.txt", "stary obsah");
  // An error page is no file.
  EXPECT_FALSE(ftp_->http_getfile("missing.txt"));
  EXPECT_EQ(readFile(local() + "/f.txt"), "stary obsah");
  // An unknown host: nothing created.
  ftp_->httpserver = "no-such-host.invalid";
  ftp_->lctarget = local() + "/u.txt";
  EXPECT_FALSE(ftp_->http_getfile("u.txt"));
  EXPECT_FALSE(fs::exists(local() + "/u.txt"));
  EXPECT_EQ(ftp_internet::http_getip("no-such-host.invalid"), "");
  // Nobody listening.
  ftp_->httpserver = "127.0.0.1";
  ftp_->nhttpport = freePort();
  EXPECT_FALSE(ftp_->http_getfile("u.txt"));
  // A server that never answers is given up after the time-out.
  ftp_->nhttpport = port_;
  ftp_->ntimeout = 1;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ftp_->http_getfile("stall.txt"));
  EXPECT_LT(secondsSince(start), 5.0);
  EXPECT_FALSE(fs::exists(local() + "/u.txt"));
}

TEST_F(HttpDownloadTest, SocketHelpers) {
  EXPECT_EQ(ftp_internet::http_urlgetserver("http://www.example.sk/a/b.txt"), "www.example.sk");
  EXPECT_EQ(ftp_internet::http_urlgetserver("http://user:pw@host:8080/x"), "host");
  EXPECT_EQ(ftp_internet::http_urlgetserver("http://host"), "host");
  EXPECT_EQ(ftp_internet::http_getip("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(ftp_->httpAddress("f.txt"), "http://127.0.0.1/data/f.txt");

  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(ftp_->http_connectto(fd, "127.0.0.1", port_));
  EXPECT_FALSE(ftp_->http_isdataavailable(fd));
  std::string req = "GET /data/f.txt HTTP/1.0\r\n\r\n";
  ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));
  bool ready = false;
  for (int i = 0; i < 200 && !ready; ++i) {
    ready = ftp_->http_isdataavailable(fd);
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ready);
  ::close(fd);
  // A listener whose queue is full drops new connections: the connect is
  // given up after the time-out.
  int full = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(full, 0), 0);
  socklen_t alen = sizeof a;
  ::getsockname(full, reinterpret_cast<sockaddr*>(&a), &alen);
  int fullPort = ntohs(a.sin_port);
  std::vector<int> queued;
  for (int i = 0; i < 4; ++i) {
    int q = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(q, reinterpret_cast<sockaddr*>(&a), sizeof a);
    queued.push_back(q);
  }
  ftp_->ntimeout = 1;
  int slow = ::socket(AF_INET, SOCK_STREAM, 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ftp_->http_connectto(slow, "127.0.0.1", fullPort));
  EXPECT_LT(secondsSince(start), 4.0);
  EXPECT_GE(secondsSince(start), 0.9);
  ::close(slow);
  for (int q : queued) ::close(q);
  ::close(full);

  int fd2 = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_FALSE(ftp_->http_connectto(fd2, "127.0.0.1", freePort()));
  EXPECT_FALSE(ftp_->http_connectto(fd2, "not an address", port_));
  ::close(fd2);
}

TEST_F(HttpDownloadTest, RequestObjectAndWebClientRoutes) {
  ftp_->httpserver = server();
  ftp_->lctarget = local() + "/m.txt";
  writeFile(local() + "/m.txt", "stary");
  EXPECT_TRUE(ftp_->msxml_getfile("m.txt"));
  EXPECT_EQ(readFile(local() + "/m.txt"), kBody);
  std::string r1 = request(1);
  EXPECT_EQ(r1.substr(0, 26), "GET /data/m.txt HTTP/1.1\r\n");
  EXPECT_NE(r1.find("Content-Type: text/xml; charset=utf-8\r\n"), std::string::npos) << r1;

  writeFile(local() + "/m.txt", "stary");
  EXPECT_FALSE(ftp_->msxml_getfile("missing.txt"));
  EXPECT_EQ(readFile(local() + "/m.txt"), "stary");
  // A whole address is used as given.
  EXPECT_TRUE(ftp_->msxml_getfile("http://" + server() + "/ine/n.txt"));
  EXPECT_EQ(request(3).substr(0, 24), "GET /ine/n.txt HTTP/1.1\r");

  // The web client always builds the address.
  ftp_->lctarget = local() + "/c.txt";
  EXPECT_TRUE(ftp_->chttp_getfile("c.txt"));
  EXPECT_EQ(readFile(local() + "/c.txt"), kBody);
  EXPECT_EQ(request(4).substr(0, 25), "GET /data/c.txt HTTP/1.1\r");
  EXPECT_TRUE(ftp_->chttp_getfile("http://x/y.txt"));
  EXPECT_EQ(request(5).substr(0, 30), "GET /data/http://x/y.txt HTTP/");
  writeFile(local() + "/c.txt", "stary");
  EXPECT_FALSE(ftp_->chttp_getfile("missing.txt"));
  EXPECT_EQ(readFile(local() + "/c.txt"), "stary");

  // Without lctarget: lcfulladr and the name.
  ftp_->lctarget = "";
  ftp_->lcfulladr = local();
  EXPECT_TRUE(ftp_->chttp_getfile("d.txt"));
  EXPECT_EQ(readFile(local() + "/d.txt"), kBody);
}

TEST_F(HttpDownloadTest, ObjectsByNameAndTheCallersRequestObject) {
  std::string error = "x";
  EXPECT_FALSE(ftp_->createclrinstance("Other.Library", "Other.Class", error));
  EXPECT_NE(error.find("Other.Class"), std::string::npos);
  std::vector<xb::Value> args{xb::Value::character("System, Version=2.0.0.0"),
                              xb::Value::character("System.Net.WebClient"), xb::Value::character("")};
  xb::Value client = ftp_->call("createclrinstance", args);
  ASSERT_EQ(client.kind(), xb::Kind::Object);
  EXPECT_TRUE(client.obj()->call("DownloadFile", {xb::Value::character("http://" + server() + "/data/w.txt"),
                                                  xb::Value::character(local() + "/w.txt")})
                  .asBool());
  EXPECT_EQ(readFile(local() + "/w.txt"), kBody);
  EXPECT_THROW(client.obj()->call("DownloadFile", {xb::Value::character("http://" + server() + "/missing.txt"),
                                                   xb::Value::character(local() + "/w.txt")}),
               xb::Error);

  // A request object the caller holds in `xmlhttp` is used.
  auto req = xb::createObject("MSXML2.XMLHTTP.6.0");
  xb::vars().assign("xmlhttp", xb::Value::object(req));
  ftp_->httpserver = server();
  ftp_->lctarget = local() + "/x.txt";
  EXPECT_TRUE(ftp_->msxml_getfile("x.txt"));
  EXPECT_EQ(req->get("readyState").toDouble(), 4);
  EXPECT_EQ(req->get("status").toDouble(), 200);
  EXPECT_EQ(req->get("statusText").str(), "OK");
  EXPECT_EQ(readFile(local() + "/x.txt"), kBody);
}

// A recording client in the place of nmcli: every call's arguments, one per
// line, go to "calls"; "state" is what the connection listing prints, and
// "up.rc" / "down.rc" the exit codes of those commands.
struct DialUpFixture {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"dialup"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  DialUpFixture() {
    xb::setPresenter(shown);
    const std::string script = dir.str("nmcli");
    writeFile(script,
              "#!/bin/sh\n"
              "d=$(dirname \"$0\")\n"
              "for a in \"$@\"; do printf '[%s]' \"$a\" >> \"$d/calls\"; done; echo >> \"$d/calls\"\n"
              "case \"$1 $2\" in\n"
              "  \"-t -f\") cat \"$d/state\" 2>/dev/null; exit 0;;\n"
              "  \"connection up\") exit $(cat \"$d/up.rc\" 2>/dev/null || echo 0);;\n"
              "  \"connection down\") exit $(cat \"$d/down.rc\" 2>/dev/null || echo 0);;\n"
              "esac\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    dialupLine().command = script;
    dialupLine().timeoutMs = 10000;
  }
  void name(const std::string& n) { xb::vars().declarePublic("e_dialcon").value = Value::character(n); }
  std::string calls() { return std::filesystem::exists(dir.str("calls")) ? readFile(dir.str("calls")) : ""; }
  std::vector<std::string> logs() {
    std::vector<std::string> out;
    for (const auto& s : shown->shown)
      if (s.kind == "LOG") out.push_back(s.text);
    return out;
  }
};

TEST(DialUp, BringsTheNamedConnectionUpAndDownWithoutAShell) {
  DialUpFixture f;
  f.name(" Modem; touch hacked ");
  ftp_internet ftp;
  EXPECT_TRUE(ftp.dial());
  EXPECT_EQ(f.calls(),
            "[-t][-f][GENERAL.STATE][connection][show][Modem; touch hacked]\n"
            "[connection][up][Modem; touch hacked]\n");
  ftp.call("hangup");
  const std::string down = "[connection][down][Modem; touch hacked]\n";
  ASSERT_GE(f.calls().size(), down.size());
  EXPECT_EQ(f.calls().substr(f.calls().size() - down.size()), down);
  EXPECT_FALSE(std::filesystem::exists(f.dir.str("hacked"))) << "the name never reached a shell";
  EXPECT_TRUE(f.logs().empty());
  EXPECT_EQ(dialupLine().requests, (std::vector<std::string>{"dial", "hangup"}));
}

TEST(DialUp, AnActiveConnectionIsNotDialedAgain) {
  DialUpFixture f;
  f.name("Modem");
  writeFile(f.dir.str("state"), "GENERAL.STATE:activated\n");
  ftp_internet ftp;
  EXPECT_TRUE(ftp.dial());
  EXPECT_EQ(f.calls(), "[-t][-f][GENERAL.STATE][connection][show][Modem]\n");
  // "deactivated" is no active connection
  std::filesystem::remove(f.dir.str("calls"));
  writeFile(f.dir.str("state"), "GENERAL.STATE:deactivated\n");
  EXPECT_TRUE(ftp.dial());
  EXPECT_NE(f.calls().find("[connection][up][Modem]"), std::string::npos);
}

TEST(DialUp, FailuresTakeTheFailurePathWithALogLine) {
  struct Case {
    const char* name;
    bool client;
    const char* connection;
    const char* rc;
    const char* logged;
  } cases[] = {
      {"no NetworkManager", false, "Modem", "0", "NetworkManager (nmcli) nie je"},
      {"no connection named", true, "  ", "0", "nie je nastavený názov pripojenia (e_dialcon)"},
      {"the client refuses", true, "Modem", "4", "Vytáčané pripojenie Modem sa nepodarilo nadviazať (kód 4)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DialUpFixture f;
    f.name(c.connection);
    writeFile(f.dir.str("up.rc"), c.rc);
    writeFile(f.dir.str("down.rc"), c.rc);
    if (!c.client) dialupLine().command = f.dir.str("missing/nmcli");
    ftp_internet ftp;
    EXPECT_FALSE(ftp.dial());
    ftp.hangup();
    auto logs = f.logs();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_NE(logs[0].find(c.logged), std::string::npos) << logs[0];
    if (!c.client || std::string(c.connection) == "  ") {
      EXPECT_EQ(f.calls(), "") << "nothing was run";
    }
  }
}

}  // namespace

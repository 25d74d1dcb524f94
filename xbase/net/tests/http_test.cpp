// HTTP and HTTPS against a small server of the tests (tests/net_servers.py) on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "test_support.h"
#include "xbase/net/http.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::net;
using namespace xbtest;
using nlohmann::json;

namespace {

std::string hex(const std::string& s) {
  std::string out;
  char b[3];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// What the server sends for /gzip, before compression.
std::string gzipPayload() {
  std::string s;
  char line[128];
  for (int i = 0; i < 2000; ++i) {
    std::snprintf(line, sizeof line, "riadok %d: Žluťoučký kůň úpěl ďábelské ódy\n", i);
    s += line;
  }
  return s;
}

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = freePort();
    ASSERT_TRUE(server_.start({kPython, XB_NET_SERVERS, "http", std::to_string(port_)}, dir_.str("server.log")))
        << readFile(dir_.str("server.log"));
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  HttpRequest get(const std::string& path) const {
    HttpRequest r;
    r.url = url(path);
    r.connectTimeoutMs = 5000;
    r.ioTimeoutMs = 10000;
    return r;
  }

  RuntimeScope scope_;
  TempDir dir_;
  int port_ = 0;
  Server server_;
  HttpClient client_;
};

TEST_F(HttpTest, GzipAnswerIsUnpackedToMemoryAndFile) {
  HttpRequest rq = get("/gzip");
  rq.acceptGzip = true;
  HttpResponse resp;
  Status st = client_.send(rq, resp);
  ASSERT_TRUE(st) << st.text;
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.header("content-encoding"), "gzip");  // it really came packed
  EXPECT_LT(std::stoul(resp.header("Content-Length")), gzipPayload().size() / 4);
  EXPECT_TRUE(resp.body == gzipPayload());

  // The same through an Accept-Encoding header of the caller, into a file.
  HttpRequest rf = get("/gzip");
  rf.headers = {{"Accept-Encoding", "gzip"}};
  rf.outputFile = dir_.str("pricelist.xml");
  ASSERT_TRUE(client_.send(rf, resp));
  EXPECT_TRUE(resp.body.empty());
  EXPECT_TRUE(readFile(rf.outputFile) == gzipPayload());
  EXPECT_FALSE(fs::exists(rf.outputFile + ".part"));
}

TEST_F(HttpTest, PostJsonFormAndHeaders) {
  HttpRequest rq = get("/Eshop/UpdateStockStateExtAsync");
  rq.method = "POST";
  rq.body = R"([{"skl_cislo":"0001","stav":12.5,"nazov":"Čučoriedky"}])";
  rq.contentType = "Application/Json";
  rq.headers = {{"Accept", "*/*"}, {"DbName", "firma01"}, {"X-API-KEY", "123456;abcdef"}};
  rq.userAgent = "travkom-test";
  HttpResponse resp;
  Status st = client_.send(rq, resp);
  ASSERT_TRUE(st) << st.text;
  json echo = json::parse(resp.body);
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["path"], "/Eshop/UpdateStockStateExtAsync");
  EXPECT_EQ(echo["body"], rq.body);
  EXPECT_EQ(echo["headers"]["content-type"], "Application/Json");
  EXPECT_EQ(echo["headers"]["dbname"], "firma01");
  EXPECT_EQ(echo["headers"]["x-api-key"], "123456;abcdef");
  EXPECT_EQ(echo["headers"]["user-agent"], "travkom-test");
  EXPECT_EQ(resp.header("Content-Type"), "application/json");

  HttpRequest form = get("/form");
  form.method = "POST";
  form.form = {{"DA", "0905 123 456"}, {"UD", "Oprava ukončená & pripravená"}};
  ASSERT_TRUE(client_.send(form, resp));
  echo = json::parse(resp.body);
  EXPECT_EQ(echo["body"], "DA=0905%20123%20456&UD=Oprava%20ukon%C4%8Den%C3%A1%20%26%20pripraven%C3%A1");
  EXPECT_EQ(echo["headers"]["content-type"], "application/x-www-form-urlencoded");

  // A header value with a line break would smuggle a header: refused before sending.
  HttpRequest bad = get("/echo");
  bad.headers = {{"X-API-KEY", "k\r\nX-Evil: 1"}};
  EXPECT_EQ(client_.send(bad, resp).fault, Fault::Setting);
}

TEST_F(HttpTest, MultipartUploadOfFileAndMemoryParts) {
  std::string csv = "sku;cena;stav\r\nA-1;10,50;3\r\nŠ-2;7,00;0\r\n";
  writeFile(dir_.str("_horvishop.csv"), csv);
  std::string blob("\x00\x01\xff\xfe binary", 11);
  HttpRequest rq = get("/multipart");
  rq.method = "POST";
  rq.parts = {{"_horvishop.csv", "_horvishop.csv", "", dir_.str("_horvishop.csv"), "text/csv"},
              {"blob", "data.bin", blob, "", "application/octet-stream"},
              {"note", "", "plain field", "", ""}};
  HttpResponse resp;
  Status st = client_.send(rq, resp);
  ASSERT_TRUE(st) << st.text;
  json parts = json::parse(resp.body);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0]["name"], "_horvishop.csv");
  EXPECT_EQ(parts[0]["filename"], "_horvishop.csv");
  EXPECT_EQ(parts[0]["type"], "text/csv");
  EXPECT_EQ(parts[0]["hex"], hex(csv));
  EXPECT_EQ(parts[1]["filename"], "data.bin");
  EXPECT_EQ(parts[1]["hex"], hex(blob));
  EXPECT_EQ(parts[2]["name"], "note");
  EXPECT_TRUE(parts[2]["filename"].is_null());
  EXPECT_EQ(parts[2]["hex"], hex("plain field"));
}

TEST_F(HttpTest, FailureStatusRedirectsAndBasicAuth) {
  HttpResponse resp;
  // A 404 is a failure with its status, and never replaces a good file.
  writeFile(dir_.str("f.txt"), "good copy");
  HttpRequest miss = get("/missing");
  miss.outputFile = dir_.str("f.txt");
  Status st = client_.send(miss, resp);
  EXPECT_EQ(st.fault, Fault::HttpStatus);
  EXPECT_EQ(st.reply, 404);
  EXPECT_EQ(resp.status, 404);
  EXPECT_EQ(resp.reason, "Not Found");
  EXPECT_EQ(readFile(dir_.str("f.txt")), "good copy");
  EXPECT_FALSE(fs::exists(dir_.str("f.txt.part")));
  miss.outputFile.clear();
  EXPECT_EQ(client_.send(miss, resp).reply, 404);
  EXPECT_EQ(resp.body, "not here");

  auto t0 = std::chrono::steady_clock::now();
  st = client_.send(get("/loop"), resp);
  EXPECT_EQ(st.fault, Fault::Redirects) << st.text;
  EXPECT_LT(secondsSince(t0), 5.0);

  ASSERT_TRUE(client_.send(get("/hop"), resp));
  EXPECT_EQ(resp.effectiveUrl, url("/echo"));
  HttpRequest noFollow = get("/hop");
  noFollow.maxRedirects = 0;
  st = client_.send(noFollow, resp);
  EXPECT_EQ(st.reply, 302);
  EXPECT_EQ(resp.header("Location"), "/echo");

  HttpRequest auth = get("/auth");
  auth.user = "shop";
  auth.password = "heslo";
  ASSERT_TRUE(client_.send(auth, resp));
  EXPECT_EQ(resp.body, "welcome");
  auth.password = "zle";
  st = client_.send(auth, resp);
  EXPECT_EQ(st.reply, 401);
  EXPECT_EQ(st.text.find("zle"), std::string::npos);
}

TEST(Https, CertificateIsCheckedUnlessNamedCaTrustsIt) {
  RuntimeScope scope;
  TempDir dir;
  ASSERT_TRUE(makeCertificate(dir.path()));
  int port = freePort();
  Server server;
  ASSERT_TRUE(server.start({kPython, XB_NET_SERVERS, "http", std::to_string(port), dir.str("cert.pem"), dir.str("key.pem")},
                           dir.str("server.log")));
  HttpClient client;
  HttpRequest rq;
  rq.url = "https://127.0.0.1:" + std::to_string(port) + "/echo";
  rq.connectTimeoutMs = 5000;
  HttpResponse resp;
  EXPECT_EQ(client.send(rq, resp).fault, Fault::Tls);
  rq.caFile = dir.str("cert.pem");
  Status st = client.send(rq, resp);
  ASSERT_TRUE(st) << st.text;
  EXPECT_EQ(json::parse(resp.body)["method"], "GET");
  // Plain addresses of other schemes are refused.
  rq.url = "file:///etc/passwd";
  EXPECT_EQ(client.send(rq, resp).fault, Fault::Setting);
}

}  // namespace

// The web clients' TLS checks against loopback HTTPS peers whose certificates
// a CA made by the test signed: the checks cannot be switched off, the CA a
// setting names is trusted, and besides the system's trusted CAs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "eshop/http_client.h"
#include "eshop/tests/webapi_test_support.h"

using namespace trav;
using namespace trav::webtest;

namespace {

// A CA (ca.pem) and a certificate for 127.0.0.1 it signed (cert.pem, key.pem) in `dir`.
bool makeCaAndCertificate(const std::filesystem::path& dir) {
  auto p = [&](const char* n) { return (dir / n).string(); };
  const std::string ext = p("ext.cnf");
  xbtest::writeFile(ext, "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n");
  return xbtest::run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                      p("ca.key"), "-out", p("ca.pem"), "-days", "2", "-subj", "/CN=Test shop CA", "-addext",
                      "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"}) == 0 &&
         xbtest::run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", p("key.pem"),
                      "-out", p("cert.csr"), "-subj", "/CN=127.0.0.1"}) == 0 &&
         xbtest::run({"openssl", "x509", "-req", "-in", p("cert.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"), "-CAcreateserial",
                      "-out", p("cert.pem"), "-days", "2", "-extfile", ext}) == 0;
}

// A shop on 127.0.0.1 with a certificate of its own CA.
struct Shop {
  xbtest::TempDir dir{"webtls"};
  xbtest::Server server;
  int port = 0;
  bool started = false;
  Shop() {
    if (!makeCaAndCertificate(dir.path())) return;
    port = xbtest::freePort();
    started = server.start({xbtest::kPython, std::string(XB_TEST_DIR) + "/web_peer.py", std::to_string(port), dir.str(),
                            dir.str("cert.pem"), dir.str("key.pem")},
                           dir.str("peer.log"));
  }
  WebAnswer get() {
    WebCall call;
    call.url = "https://127.0.0.1:" + std::to_string(port) + "/stav";
    return webGet(*createSharedHttp(), call);
  }
};

// Sets an environment variable for a scope.
struct EnvVar {
  std::string name, old;
  bool had;
  EnvVar(const char* n, const std::string& v) : name(n), had(std::getenv(n) != nullptr) {
    if (had) old = std::getenv(n);
    ::setenv(n, v.c_str(), 1);
  }
  ~EnvVar() {
    if (had) ::setenv(name.c_str(), old.c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

}  // namespace

TEST(WebTls, TheShopsOwnCaIsTrustedOnlyThroughTheSetting) {
  Firm f;
  Shop shop;
  ASSERT_TRUE(shop.started);
  // without the setting the shop's certificate is refused, also when the
  // installation asks for no checks
  f.setting("e_webtlsverify", L(false));
  WebAnswer a = shop.get();
  EXPECT_FALSE(a.answered) << a.status;
  EXPECT_FALSE(a.error.empty());
  EXPECT_FALSE(std::filesystem::exists(shop.dir.path() / "requests.jsonl")) << "nothing reached the shop";

  f.setting("e_webcafile", C(shop.dir.str("ca.pem")));
  a = shop.get();
  EXPECT_TRUE(a.answered) << a.error;
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "OK");

  // a CA that did not sign the shop's certificate does not open it either
  Shop other;
  ASSERT_TRUE(other.started);
  f.setting("e_webcafile", C(other.dir.str("ca.pem")));
  EXPECT_FALSE(shop.get().answered);
}

TEST(WebTls, TheNamedCaIsTrustedBesidesTheSystemsCas) {
  Firm f;
  Shop own, publicShop;
  ASSERT_TRUE(own.started && publicShop.started);
  // the system's trusted CAs: a bundle holding the public shop's CA
  EnvVar system("SSL_CERT_FILE", publicShop.dir.str("ca.pem"));
  f.setting("e_webcafile", C(own.dir.str("ca.pem")));
  WebAnswer a = own.get();
  EXPECT_TRUE(a.answered) << a.error;
  a = publicShop.get();
  EXPECT_TRUE(a.answered) << a.error;
  EXPECT_EQ(a.status, 200);
}

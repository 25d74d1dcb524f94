// Mail: the MIME text we build, and SMTP with STARTTLS and AUTH against an
// aiosmtpd server (tests/net_servers.py) on 127.0.0.1 that stores what arrives.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "test_support.h"
#include "xbase/net/mail.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::net;
using namespace xbtest;
using nlohmann::json;

namespace {

const char* kUser = "skuska";
const char* kPassword = "Mail-heslo-9";

std::string hex(const std::string& s) {
  std::string out;
  char b[3];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

class SmtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(makeCertificate(dir_.path()));
    fs::create_directories(dir_.str("mail"));
    port_ = freePort();
    ASSERT_TRUE(server_.start({kPython, XB_NET_SERVERS, "smtp", std::to_string(port_), dir_.str("mail"), kUser, kPassword,
                               dir_.str("cert.pem"), dir_.str("key.pem")},
                              dir_.str("server.log")))
        << readFile(dir_.str("server.log"));
  }

  SmtpOptions options() const {
    SmtpOptions o;
    o.host = "127.0.0.1";
    o.port = port_;
    o.security = SmtpSecurity::StartTls;
    o.user = kUser;
    o.password = kPassword;
    o.tls.caFile = dir_.str("cert.pem");
    o.connectTimeoutMs = 5000;
    o.ioTimeoutMs = 10000;
    return o;
  }

  // The n-th stored message (1-based), waiting briefly for it.
  json stored(int n) const {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.json", n);
    std::string path = dir_.str("mail/") + name;
    for (int i = 0; i < 100 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!fs::exists(path)) return json();
    return json::parse(readFile(path));
  }

  MailMessage message() const {
    MailMessage m;
    m.from = {"predaj@firma.sk", "Predaj Firma"};
    m.to = {{"jan.novak@zakaznik.sk", "Ján Novák"}, {"sklad@zakaznik.sk", ""}};
    m.cc = {{"uctaren@zakaznik.sk", "Účtáreň"}};
    m.bcc = {{"archiv@firma.sk", ""}};
    m.subject = "Faktúra č. 2026/0042 – ďakujeme za nákup, žltý kôň úpäl ódy";
    m.html = "<html><body><p>Dobrý deň,</p><p>v prílohe je faktúra &amp; dodací list.</p></body></html>";
    m.text = "Dobrý deň,\r\n.v prílohe je faktúra.\r\n.\r\n";  // lines starting with a dot survive
    return m;
  }

  RuntimeScope scope_;
  TempDir dir_;
  int port_ = 0;
  Server server_;
};

TEST_F(SmtpTest, HtmlMailWithCcBccAndAttachmentsArrives) {
  std::string pdf = "%PDF-1.4\n";
  for (int i = 0; i < 5000; ++i) pdf += char(i * 7 + 3);
  writeFile(dir_.str("faktura.pdf"), pdf);
  std::string csv = "kód;názov;množstvo\r\n001;Čaj zelený;3\r\n";
  MailMessage m = message();
  m.attachments.push_back({"faktura.pdf", dir_.str("faktura.pdf"), "", false, ""});
  m.attachments.push_back({"dodací list č.1.csv", "", csv, true, ""});
  SmtpClient c(options());
  SendReport report;
  Status st = c.send(m, report);
  ASSERT_TRUE(st) << st.text;
  ASSERT_EQ(report.recipients.size(), 4u);
  for (auto& r : report.recipients) {
    EXPECT_TRUE(r.accepted) << r.email;
    EXPECT_EQ(r.reply, 250);
  }
  EXPECT_EQ(report.recipients[3].kind, RecipientKind::Bcc);
  EXPECT_EQ(report.dataReply, 250);

  json got = stored(1);
  ASSERT_FALSE(got.is_null()) << readFile(dir_.str("server.log"));
  EXPECT_EQ(got["mail_from"], "predaj@firma.sk");
  EXPECT_EQ(got["rcpt_tos"], json({"jan.novak@zakaznik.sk", "sklad@zakaznik.sk", "uctaren@zakaznik.sk", "archiv@firma.sk"}));
  EXPECT_EQ(got["subject"], m.subject);
  EXPECT_EQ(got["to"], "Ján Novák <jan.novak@zakaznik.sk>, sklad@zakaznik.sk");
  EXPECT_EQ(got["cc"], "Účtáreň <uctaren@zakaznik.sk>");
  EXPECT_FALSE(got["has_bcc_header"]);
  EXPECT_EQ(got["html"], m.html);
  EXPECT_EQ(got["plain"], m.text);
  ASSERT_EQ(got["attachments"].size(), 2u);
  EXPECT_EQ(got["attachments"][0]["name"], "faktura.pdf");
  EXPECT_EQ(got["attachments"][0]["hex"], hex(pdf));
  EXPECT_EQ(got["attachments"][1]["name"], "dodací list č.1.csv");
  EXPECT_EQ(got["attachments"][1]["hex"], hex(csv));
  EXPECT_EQ(got["login"], kUser);
  EXPECT_TRUE(got["tls"]);
}

TEST_F(SmtpTest, RefusedRecipientIsReportedPerRecipient) {
  MailMessage m = message();
  m.cc = {{"refuse.me@zakaznik.sk", ""}};
  SmtpClient c(options());
  SendReport report;
  Status st = c.send(m, report);
  EXPECT_EQ(st.fault, Fault::Partial) << st.text;
  ASSERT_EQ(report.recipients.size(), 4u);
  EXPECT_TRUE(report.recipients[0].accepted);
  EXPECT_FALSE(report.recipients[2].accepted);
  EXPECT_EQ(report.recipients[2].email, "refuse.me@zakaznik.sk");
  EXPECT_EQ(report.recipients[2].reply, 550);
  EXPECT_NE(report.recipients[2].text.find("mailbox unavailable"), std::string::npos);
  json got = stored(1);
  ASSERT_FALSE(got.is_null());
  EXPECT_EQ(got["rcpt_tos"], json({"jan.novak@zakaznik.sk", "sklad@zakaznik.sk", "archiv@firma.sk"}));

  // Nobody accepted: nothing is sent.
  MailMessage none = message();
  none.to = {{"refuse.a@x.sk", ""}};
  none.cc.clear();
  none.bcc = {{"refuse.b@x.sk", ""}};
  st = c.send(none, report);
  EXPECT_EQ(st.fault, Fault::Refused);
  EXPECT_EQ(report.recipients[1].reply, 550);
  EXPECT_FALSE(fs::exists(dir_.str("mail/002.json")));
}

TEST_F(SmtpTest, LoginMethodsAndRefusals) {
  SmtpOptions o = options();
  o.auth = SmtpAuth::Login;
  SendReport report;
  MailMessage m = message();
  ASSERT_TRUE(SmtpClient(o).send(m, report));
  EXPECT_EQ(stored(1)["login"], kUser);

  o.password = "Zle-heslo-5";
  Status st = SmtpClient(o).send(m, report);
  EXPECT_EQ(st.fault, Fault::Login);
  EXPECT_EQ(st.reply, 535);
  EXPECT_EQ(st.text.find("Zle-heslo-5"), std::string::npos);

  // No STARTTLS asked: the login is not sent in clear.
  o = options();
  o.security = SmtpSecurity::None;
  st = SmtpClient(o).send(m, report);
  EXPECT_EQ(st.fault, Fault::Setting) << st.text;

  // The server's certificate is checked.
  o = options();
  o.tls.caFile.clear();
  EXPECT_EQ(SmtpClient(o).send(m, report).fault, Fault::Tls);
  EXPECT_FALSE(fs::exists(dir_.str("mail/002.json")));
}

TEST(Smtps, TlsFromTheStart) {
  RuntimeScope scope;
  TempDir dir;
  ASSERT_TRUE(makeCertificate(dir.path()));
  fs::create_directories(dir.str("mail"));
  int port = freePort();
  Server server;
  ASSERT_TRUE(server.start({kPython, XB_NET_SERVERS, "smtp", std::to_string(port), dir.str("mail"), kUser, kPassword,
                            dir.str("cert.pem"), dir.str("key.pem"), "implicit"},
                           dir.str("server.log")))
      << readFile(dir.str("server.log"));
  SmtpOptions o;
  o.host = "127.0.0.1";
  o.port = port;
  o.security = SmtpSecurity::Tls;
  o.user = kUser;
  o.password = kPassword;
  o.tls.caFile = dir.str("cert.pem");
  o.connectTimeoutMs = 5000;
  MailMessage m;
  m.from = {"predaj@firma.sk", ""};
  m.to = {{"421905123456@sms", ""}};
  m.subject = "Oznam o ukončení opravy";
  m.text = "Vaša oprava je hotová.";
  SendReport report;
  Status st = SmtpClient(o).send(m, report);
  ASSERT_TRUE(st) << st.text << readFile(dir.str("server.log"));
  std::string path = dir.str("mail/001.json");
  for (int i = 0; i < 100 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  json got = json::parse(readFile(path));
  EXPECT_EQ(got["subject"], m.subject);
  EXPECT_EQ(got["plain"], m.text);
  EXPECT_EQ(got["rcpt_tos"], json({"421905123456@sms"}));
  EXPECT_EQ(got["login"], kUser);
}

TEST(Mime, HeadersAreEncodedAndBccStaysOut) {
  RuntimeScope scope;
  rt().clock.setFixed(datetimeFrom(julianFromYmd(2026, 3, 5), (14 * 3600 + 7 * 60 + 9) * 1000));
  EXPECT_EQ(encodeHeaderWord("Plain ASCII subject"), "Plain ASCII subject");
  std::string sk = "Objednávka č. 5 – žltý kôň úpäl ďábelské ódy, ťava, ľad, ŕ, ĺ, ô ä é í ó ú ý";
  std::string enc = encodeHeaderWord(sk);
  size_t start = 0;
  int words = 0;
  while (start < enc.size()) {
    size_t end = enc.find("\r\n ", start);
    std::string w = enc.substr(start, end == std::string::npos ? std::string::npos : end - start);
    EXPECT_LE(w.size(), 75u);
    EXPECT_EQ(w.rfind("=?UTF-8?B?", 0), 0u);
    ++words;
    start = end == std::string::npos ? enc.size() : end + 3;
  }
  EXPECT_GT(words, 1);

  MailMessage m;
  m.from = {"a@b.sk", ""};
  m.bcc = {{"skryty@b.sk", ""}};
  m.subject = "x";
  m.text = "t";
  std::string out;
  ASSERT_TRUE(buildMime(m, rt().clock.now(), 60, out));
  EXPECT_NE(out.find("To: undisclosed-recipients:;\r\n"), std::string::npos);
  EXPECT_NE(out.find("Date: Thu, 5 Mar 2026 14:07:09 +0100\r\n"), std::string::npos);
  EXPECT_EQ(out.find("skryty"), std::string::npos);

  struct Bad {
    const char* what;
    MailMessage msg;
  };
  MailMessage inj = m;
  inj.subject = "ahoj\r\nBcc: obet@x.sk";
  MailMessage badAddr = m;
  badAddr.bcc = {{"a@b.sk>\r\nRCPT TO:<x@y.sk", ""}};
  MailMessage noRcpt = m;
  noRcpt.bcc.clear();
  for (auto* msg : {&inj, &badAddr, &noRcpt}) EXPECT_EQ(buildMime(*msg, rt().clock.now(), 0, out).fault, Fault::Setting);
  MailMessage missing = m;
  missing.attachments.push_back({"x.pdf", "/nonexistent/x.pdf", "", false, ""});
  EXPECT_EQ(buildMime(missing, rt().clock.now(), 0, out).fault, Fault::LocalFile);
}

TEST(Mime, AddressLists) {
  auto v = parseAddressList(" a@b.sk, \"Novák, Ján\" <jan@c.sk>;Účtáreň <u@d.sk> ,, ");
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].email, "a@b.sk");
  EXPECT_EQ(v[0].name, "");
  EXPECT_EQ(v[1].email, "jan@c.sk");
  EXPECT_EQ(v[1].name, "Novák, Ján");
  EXPECT_EQ(v[2].email, "u@d.sk");
  EXPECT_EQ(v[2].name, "Účtáreň");
}

}  // namespace

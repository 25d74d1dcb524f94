// The mail sender: the SMTP route against aiosmtpd servers on loopback
// addresses (recipients, bodies, attachments, host and login rules, TLS, the
// failure log), the channel choice, the mail-program channels through the
// recorded spawn and opener, the channels that do not exist here, templates
// and the Database Mail batches on a recording connection.
#include <gtest/gtest.h>

#include "xbase/text/codepage.h"

#include <filesystem>

#include "frame/startapp.h"
#include "transfer/qvrmail.h"
#include "transfer/tests/mail_test_util.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"

using namespace mailtest;
using xb::Value;

namespace {

const char* kUser = "predaj";
const char* kPassword = "Tajne-heslo-77";

std::shared_ptr<trav::qvrmail> newMail() {
  return std::static_pointer_cast<trav::qvrmail>(xb::createObject("qvrmail"));
}

class QvrmailSmtp : public MailFixture {
 protected:
  void SetUp() override {
    MailFixture::SetUp();
    port = xbtest::freePort();
    setText("e_msport", std::to_string(port));
    setText("e_macc", "predaj@firma.sk");
    setNumber("e_mtimeout", 5);
  }
  int port = 0;
};

TEST_F(QvrmailSmtp, KitRouteDeliversRecipientsBodyAndAttachmentsAsUtf8) {
  SmtpServer srv;
  ASSERT_TRUE(srv.start(dir.str(), "127.0.0.1", port)) << srv.log();
  setText("e_smsmai", "127.0.0.1");
  auto m = newMail();
  m->ldirect = m->lchilkat = true;
  m->crecipient = "jan@zakaznik.sk, eva@zakaznik.sk";
  m->ccclist = "uctaren@zakaznik.sk";
  m->cbcclist = "archiv@firma.sk";
  m->csubject = "Faktúra 2026/42";
  // a UTF-8 body that says so; the text before the first "<" is dropped
  m->chtmlstr = "garbage <html><head><meta charset=utf-8></head><body>Dobrý deň, ľščťžýáí</body></html>";
  m->cdataattfilename = "faktura.pdf";
  m->cdataattachment = std::string("%PDF\0\x01\xff", 7);
  EXPECT_EQ(m->send(), 1);
  json got = srv.mail(1);
  ASSERT_FALSE(got.is_null());
  EXPECT_EQ(got["rcpt_tos"],
            json::array({"jan@zakaznik.sk", "eva@zakaznik.sk", "uctaren@zakaznik.sk", "archiv@firma.sk"}));
  EXPECT_FALSE(got["has_bcc_header"].get<bool>());
  EXPECT_EQ(got["mail_from"], "predaj@firma.sk");
  EXPECT_EQ(got["subject"], "Faktúra 2026/42");
  EXPECT_EQ(got["html_charset"], "utf-8");
  EXPECT_EQ(got["html"].get<std::string>().substr(0, 6), "<html>");
  EXPECT_NE(got["html"].get<std::string>().find("Dobrý deň, ľščťžýáí"), std::string::npos);
  ASSERT_EQ(got["attachments"].size(), 1u);
  EXPECT_EQ(got["attachments"][0]["name"], "faktura.pdf");
  EXPECT_EQ(unhex(got["attachments"][0]["hex"]), std::string("%PDF\0\x01\xff", 7));
  // what the send filled in from the settings stays for the next one
  EXPECT_EQ(m->csmtphost, "127.0.0.1");
  EXPECT_EQ(m->c_ipadresa, "127.0.0.1");
  EXPECT_EQ(m->smtpport, std::to_string(port));
  EXPECT_TRUE(boxes().empty()) << allShown();
}

TEST_F(QvrmailSmtp, AttachmentSourcesAndPlainBody) {
  SmtpServer srv;
  ASSERT_TRUE(srv.start(dir.str(), "127.0.0.1", port)) << srv.log();
  xbtest::writeFile(dir / "priloha.txt", "obsah prilohy");
  auto m = newMail();
  m->csmtphost = "127.0.0.1";
  m->smtpport = std::to_string(port);
  m->crecipient = "jan@zakaznik.sk";
  m->csubject = "s";
  m->smtp_html = false;
  m->cmessage = "Iba text";
  m->cattachment = dir / "priloha.txt";
  m->cdataattfilename = "data.bin";
  m->cdataattachment = "DATA";
  m->caliasattachment = "prilohy";  // not open: the other two are taken
  ASSERT_EQ(m->sendchilkatsmtp(), 1);
  json got = srv.mail(1);
  ASSERT_FALSE(got.is_null());
  EXPECT_TRUE(got["html"].is_null());
  EXPECT_EQ(xb::alltrim(got["plain"].get<std::string>()), "Iba text");
  ASSERT_EQ(got["attachments"].size(), 2u);
  EXPECT_EQ(got["attachments"][0]["name"], "priloha.txt");
  EXPECT_EQ(unhex(got["attachments"][0]["hex"]), "obsah prilohy");
  EXPECT_EQ(got["attachments"][1]["name"], "data.bin");

  // an open cursor replaces both
  {
    xb::SelectGuard keep;
    auto& s = xb::session();
    s.select(s.freeArea());
    auto& c = s.createCursor("prilohy", {xb::dbf::field("cattfile", 'C', 20), xb::dbf::field("imgbin", 'M')});
    c.append({{0, Value::character("a.txt")}, {1, Value::character("  AAA  ")}});
    c.append({{0, Value::character("b.txt")}, {1, Value::character("BBB")}});
  }
  ASSERT_EQ(m->sendchilkatsmtp(), 1);
  got = srv.mail(2);
  ASSERT_EQ(got["attachments"].size(), 2u);
  EXPECT_EQ(got["attachments"][0]["name"], "a.txt");
  EXPECT_EQ(unhex(got["attachments"][0]["hex"]), "AAA");
  EXPECT_EQ(got["attachments"][1]["name"], "b.txt");
}

TEST_F(QvrmailSmtp, PartialAcceptanceAnswersZeroAndReplacesTheLogWithoutThePassword) {
  SmtpServer srv;
  ASSERT_TRUE(srv.start(dir.str(), "127.0.0.1", port, "plain", kUser, kPassword)) << srv.log();
  setText("e_smsmai", "127.0.0.1");
  setText("e_mname", kUser);
  setText("e_mpass", kPassword);
  setFlag("e_mauthplain", true);
  xbtest::writeFile(dir / "smtpchilkaterr.log", "stary obsah");
  auto m = newMail();
  m->crecipient = "jan@zakaznik.sk, refuse.me@zakaznik.sk";
  m->csubject = "s";
  m->chtmlstr = "<p>x</p>";
  EXPECT_EQ(m->sendchilkatsmtp(), 0);
  std::string log = xbtest::readFile(dir / "smtpchilkaterr.log");
  EXPECT_EQ(log.find("stary obsah"), std::string::npos);
  EXPECT_NE(log.find("refuse.me@zakaznik.sk"), std::string::npos) << log;
  EXPECT_NE(log.find("550"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos);
  EXPECT_EQ(allShown().find(kPassword), std::string::npos);
  json got = srv.mail(1);
  ASSERT_FALSE(got.is_null());
  EXPECT_EQ(got["login"], kUser);
}

TEST_F(QvrmailSmtp, NoServerOrNoSenderShowsTheBoxAndAnswersZero) {
  struct Case {
    std::string host, sender;
  };
  for (const Case& c : {Case{"", "predaj@firma.sk"}, Case{"127.0.0.1", ""}}) {
    presenter->shown.clear();
    xb::vars().release("e_macc");
    auto m = newMail();
    m->csmtphost = c.host;
    m->csender = c.sender;
    m->crecipient = "jan@zakaznik.sk";
    EXPECT_EQ(m->sendchilkatsmtp(), 0);
    auto b = boxes();
    ASSERT_EQ(b.size(), 1u) << allShown();
    EXPECT_EQ(b[0].text, "Nemáte nastavený server odchádzajúcej pošty (SMTP server).\nMaily nebudú odoslané...");
    EXPECT_EQ(b[0].title, "Odoslanie e-mailov");
    EXPECT_EQ(b[0].type & 0xF0, xb::mb::IconStop);
  }
}

TEST_F(QvrmailSmtp, InstallationLoginReachesTheConfiguredHostOnly) {
  SmtpServer a, b;
  ASSERT_TRUE(a.start(dir.str(), "127.0.0.2", port, "plain", kUser, kPassword)) << a.log();
  ASSERT_TRUE(b.start(dir.str(), "127.0.0.3", port, "plain", kUser, kPassword)) << b.log();
  setText("e_smsmai", "127.0.0.2");
  setText("e_mname", kUser);
  setText("e_mpass", kPassword);
  setFlag("e_mauthplain", true);
  auto m = newMail();
  m->crecipient = "jan@zakaznik.sk";
  m->csubject = "1";
  m->chtmlstr = "<p>1</p>";
  ASSERT_EQ(m->sendchilkatsmtp(), 1);
  m->csmtphost = "127.0.0.3";  // a queue row's own host
  m->csubject = "2";
  ASSERT_EQ(m->sendchilkatsmtp(), 1);
  m->csubject = "3";  // no host named: the previous one stays
  ASSERT_EQ(m->sendchilkatsmtp(), 1);
  json a1 = a.mail(1), b1 = b.mail(1), b2 = b.mail(2);
  ASSERT_FALSE(a1.is_null());
  ASSERT_FALSE(b1.is_null());
  ASSERT_FALSE(b2.is_null());
  EXPECT_EQ(a1["subject"], "1");
  EXPECT_EQ(a1["login"], kUser);
  EXPECT_EQ(b1["subject"], "2");
  EXPECT_TRUE(b1["login"].is_null());
  EXPECT_EQ(b2["subject"], "3");
  EXPECT_TRUE(b2["login"].is_null());
  EXPECT_EQ(a.count(), 1);

  // a host the installation lists gets the login too
  setText("e_mhosts", "mail.example.sk, 127.0.0.3");
  m->csubject = "4";
  ASSERT_EQ(m->sendchilkatsmtp(), 1);
  EXPECT_EQ(b.mail(3)["login"], kUser);
}

TEST_F(QvrmailSmtp, SslWinsOverStartTlsAndCarriesTheLogin) {
  ASSERT_TRUE(xbtest::makeCertificate(dir.path()));
  SmtpServer srv;
  ASSERT_TRUE(srv.start(dir.str(), "127.0.0.1", port, "implicit", kUser, kPassword, dir / "cert.pem", dir / "key.pem"))
      << srv.log();
  setText("e_mcafile", dir / "cert.pem");
  setText("e_smsmai", "127.0.0.1");
  setText("e_mname", kUser);
  setText("e_mpass", kPassword);
  setFlag("e_mtls", true);
  setFlag("e_mssl", true);
  auto m = newMail();
  m->crecipient = "jan@zakaznik.sk";
  m->csubject = "tls";
  m->chtmlstr = "<p>x</p>";
  ASSERT_EQ(m->sendchilkatsmtp(), 1) << xbtest::readFile(dir / "smtpchilkaterr.log");
  EXPECT_TRUE(m->tls_ssl);
  EXPECT_TRUE(m->smtpssl);
  json got = srv.mail(1);
  EXPECT_TRUE(got["tls"].get<bool>());
  EXPECT_EQ(got["login"], kUser);
}

TEST_F(QvrmailSmtp, PlainLoginIsRefusedWithoutTheSetting) {
  SmtpServer srv;
  ASSERT_TRUE(srv.start(dir.str(), "127.0.0.1", port, "plain", kUser, kPassword)) << srv.log();
  setText("e_smsmai", "127.0.0.1");
  setText("e_mname", kUser);
  setText("e_mpass", kPassword);
  auto m = newMail();
  m->crecipient = "jan@zakaznik.sk";
  m->chtmlstr = "<p>x</p>";
  EXPECT_EQ(m->sendchilkatsmtp(), 0);
  EXPECT_EQ(srv.count(), 0);
  std::string log = xbtest::readFile(dir / "smtpchilkaterr.log");
  EXPECT_NE(log.find("TLS"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos);
}

TEST_F(QvrmailSmtp, SocketRouteUsesItsOwnPortLoginAndTheMhtBody) {
  SmtpServer srv;
  ASSERT_TRUE(srv.start(dir.str(), "127.0.0.1", port, "plain", kUser, kPassword)) << srv.log();
  setText("e_smsmai", "127.0.0.1");
  setFlag("e_mauthplain", true);
  xbtest::writeFile(dir / "telo.mht", "hlavicka <html><body>MHT telo</body></html>");
  auto m = newMail();
  m->ldirect = true;  // without lchilkat: the socket route
  m->smtpport = "1";  // the kit's port is not the socket route's
  m->csmtpport = std::to_string(port);
  m->csmtpusername = kUser;
  m->csmtppassword = kPassword;
  m->crecipient = "jan@zakaznik.sk";
  m->cbcclist = "skryty@firma.sk";  // the socket route passes no blind copies
  m->ltest = true;                  // an empty subject becomes "skuska"
  m->cmhtfile = dir / "telo.mht";
  EXPECT_EQ(m->send(), 1);
  json got = srv.mail(1);
  ASSERT_FALSE(got.is_null());
  EXPECT_EQ(got["subject"], "skuska");
  EXPECT_EQ(got["html"], "<html><body>MHT telo</body></html>");
  EXPECT_EQ(got["rcpt_tos"], json::array({"jan@zakaznik.sk"}));
  EXPECT_EQ(got["login"], kUser);
  EXPECT_EQ(m->c_ipadresa, "127.0.0.1");

  // a failure in test mode shows its self-closing box
  m->crecipient = "refuse@zakaznik.sk";
  EXPECT_EQ(m->send(), 0);
  auto b = boxes();
  ASSERT_EQ(b.size(), 1u) << allShown();
  EXPECT_EQ(b[0].text, "Mail sa nepodarilo odoslať...");
  EXPECT_EQ(b[0].title, "Automatické odoslanie mailu");
  EXPECT_EQ(b[0].timeoutMs, 5000);
  EXPECT_EQ(allShown().find(kPassword), std::string::npos);
}

// An MHT body is taken by its bytes: UTF-8 as UTF-8, anything else as the
// system's Windows-1250.
TEST_F(QvrmailSmtp, MhtBodyIsReadInItsOwnCharset) {
  SmtpServer srv;
  ASSERT_TRUE(srv.start(dir.str(), "127.0.0.1", port)) << srv.log();
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"utf-8", "<html><head><meta charset=utf-8></head><body>Faktúra č. 5</body></html>"},
      {"windows-1250", xb::fromUtf8("<html><head><meta charset=windows-1250></head><body>Faktúra č. 5</body></html>", 1250)},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xbtest::writeFile(dir / "telo.mht", c.bytes);
    auto m = newMail();
    m->ldirect = true;
    m->csmtphost = "127.0.0.1";
    m->csmtpport = std::to_string(port);
    m->csender = "predaj@firma.sk";
    m->crecipient = "jan@zakaznik.sk";
    m->csubject = "Faktura";
    m->cmhtfile = dir / "telo.mht";
    ASSERT_EQ(m->send(), 1) << allShown();
    json got = srv.mail(++n);
    ASSERT_FALSE(got.is_null());
    EXPECT_NE(got["html"].get<std::string>().find("<body>Faktúra č. 5</body>"), std::string::npos) << got["html"];
  }
}

// ---- channel choice and the mail-program channels ----

using QvrmailChannels = MailFixture;

TEST_F(QvrmailChannels, SmtpSettingForcesTheDirectRouteAndItStays) {
  setText("e_emcl", "smtp");
  auto m = newMail();
  m->lbatch = true;  // nothing goes out
  EXPECT_EQ(m->send(), 1);
  EXPECT_TRUE(m->ldirect);
  EXPECT_TRUE(m->lchilkat);
  xb::vars().release("e_emcl");
  m->nretval = 7;
  EXPECT_EQ(m->send(), 7);
  EXPECT_TRUE(m->ldirect);
  EXPECT_TRUE(spawned.empty());
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(presenter->shown.empty()) << allShown();

  // a body with "<body" becomes the HTML body
  m->cmessage = "<html><body>x</body></html>";
  m->send();
  EXPECT_TRUE(m->lhtml);
  EXPECT_EQ(m->chtmlstr, m->cmessage);
}

TEST_F(QvrmailChannels, ChannelsThatDoNotExistHereTakeTheirFailurePath) {
  auto m = newMail();
  EXPECT_FALSE(m->sendmapimail());
  EXPECT_FALSE(m->sendmail());
  auto b = boxes();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].text, "Chyba pri registrácii klienta elektronickej pošty. Správa nebude automaticky vytvorená.");
  EXPECT_EQ(b[0].title, "Vytvorenie e-mailu");
  EXPECT_EQ(b[0].type & 0xF0, xb::mb::IconExclamation);

  presenter->shown.clear();
  setText("e_emcl", "groupwise");
  m->send();
  b = boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "Problém s prihlásením klienta GROUPWISE");
  EXPECT_EQ(b[0].title, "Vytvorenie emailu");

  presenter->shown.clear();
  setText("e_emcl", "outlook");
  EXPECT_EQ(m->outlook_ver(), "");
  EXPECT_FALSE(m->outlook_run());
  EXPECT_FALSE(m->send_outlook());
  EXPECT_EQ(m->send(), 1);
  EXPECT_TRUE(presenter->shown.empty());
  EXPECT_TRUE(spawned.empty());

  // nmail keeps a mymail in the public mmail and sends through it
  auto n = xb::createObject("nmail");
  EXPECT_FALSE(n->call("sendmail").asBool());
  ASSERT_EQ(xb::vars().type("mmail"), 'O');
  auto child = xb::vars().get("mmail").obj();
  EXPECT_EQ(xb::lower(child->className()), "mymail");
  EXPECT_TRUE(child->hasProperty("lshowoutlook"));
}

TEST_F(QvrmailChannels, ThunderbirdGetsAnArgumentVectorAndTheBodyInAFile) {
  setText("e_emcl", "thunderbird");
  xbtest::writeFile(dir / "thunderbird", "#!/bin/sh\n");
  xbtest::writeFile(dir / "priloha.pdf", "PDF");
  std::string to245 = "a@b.sk," + std::string(238, 'x');  // 245 characters
  ASSERT_EQ(xb::len(to245), 245);
  auto m = newMail();
  m->cfilename = "\"" + (dir / "thunderbird") + "\" ";
  m->crecipient = "  " + to245 + "  ";
  m->ccclist = "k'opia@x.sk";
  m->csubject = "Ponuka',body='zle'";
  m->cmessage = "Riadok 1',attachment='/etc/passwd";
  m->cattachment = dir / "priloha.pdf";
  m->send();
  ASSERT_EQ(spawned.size(), 1u);
  const auto& argv = spawned[0];
  ASSERT_EQ(argv.size(), 3u);
  EXPECT_EQ(argv[0], dir / "thunderbird");
  EXPECT_EQ(argv[1], "-compose");
  const std::string& c = argv[2];
  EXPECT_EQ(c.find("to='" + to245 + "',cc='kopia@x.sk',subject='Ponuka,body=zle',format=2,message='"), 0u) << c;
  EXPECT_EQ(c.find("/etc/passwd"), std::string::npos);
  size_t at = c.find("message='") + 9;
  std::string bodyPath = c.substr(at, c.find('\'', at) - at);
  EXPECT_EQ(xbtest::readFile(bodyPath), "Riadok 1',attachment='/etc/passwd");
  std::filesystem::remove(bodyPath);
  EXPECT_NE(c.find(",attachment='" + (dir / "priloha.pdf") + "'"), std::string::npos);
  EXPECT_TRUE(boxes().empty());

  // one character more: the list goes to the clipboard
  m->crecipient = to245 + "y";
  m->cattachment.clear();
  m->send();
  ASSERT_EQ(spawned.size(), 2u);
  EXPECT_EQ(spawned[1][2].find("to='',"), 0u);
  EXPECT_EQ(xb::clipboard(), to245 + "y");
  auto b = boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].title, "Tvorba elektronickej pošty");
  EXPECT_EQ(std::count(b[0].text.begin(), b[0].text.end(), '\n'), 2);
  EXPECT_EQ(b[0].text.rfind("Zoznam adries je dlhší ako povoľuje", 0), 0u);
  size_t p = spawned[1][2].find("message='") + 9;
  std::filesystem::remove(spawned[1][2].substr(p, spawned[1][2].find('\'', p) - p));

  // a program that is not there is not started
  m->cfilename = dir / "nie-je";
  m->crecipient = "a@b.sk";
  m->send();
  EXPECT_EQ(spawned.size(), 2u);
}

TEST_F(QvrmailChannels, MailtoRecipientsAreUrlEncoded) {
  setText("e_emcl", "iny");
  auto m = newMail();
  m->crecipient = "jan@x.sk?subject=zle&body=x, eva@x.sk";
  m->csubject = "nepouzije sa";
  m->send();
  ASSERT_EQ(opened.size(), 1u);
  const std::string& url = opened[0];
  EXPECT_EQ(url.rfind("mailto:", 0), 0u);
  EXPECT_EQ(url.find('?'), std::string::npos) << url;
  EXPECT_EQ(url.find('&'), std::string::npos) << url;
  EXPECT_NE(url.find(","), std::string::npos) << url;
  EXPECT_EQ(url.find("nepouzije"), std::string::npos);
}

// ---- templates ----

TEST_F(QvrmailChannels, TemplateTextsWithPlaceholders) {
  auto& s = xb::session();
  {
    xb::SelectGuard keep;
    s.select(s.freeArea());
    auto& d = s.createCursor("maismsini", {xb::dbf::field("ident", 'C', 10), xb::dbf::field("maildefa", 'M'),
                                           xb::dbf::field("txtdefa", 'M'), xb::dbf::field("klucslova", 'M')});
    d.append({{0, Value::character("OB")}, {1, Value::character("iny")}});
    d.append({{0, Value::character("FA")},
              {1, Value::character("  Faktúra {{CISLO}} {{UPPER(x)}}  ")},
              {2, Value::character("Text {{CISLO}}")},
              {3, Value::character("x,{{CISLO}}\r\ny,{{UPPER(x)}}")}});
    s.select(s.freeArea());
    auto& my = s.createCursor("mymail", {xb::dbf::field("cislo", 'C', 10)});
    my.append({{0, Value::character("123")}});
  }
  makeTable(dir / "_inimaisms.dbf",
            {xb::dbf::field("ident", 'C', 10), xb::dbf::field("text_mail", 'M'), xb::dbf::field("text_tmail", 'M')},
            {{Value::character("XX"), Value::character(""), Value::character("")}});
  auto m = newMail();
  m->cidmailident = "FA";
  m->createtext();
  EXPECT_EQ(m->cmessage, "Faktúra 123 {{UPPER(x)}}");
  EXPECT_TRUE(m->lhtml);
  EXPECT_EQ(m->cmessagetxt, "Text 123");
  EXPECT_EQ(m->mht_info1, "{{CISLO}}");
  EXPECT_EQ(m->mht_info2, "{{UPPER(x)}}");

  // the firm's own plain text wins and clears the HTML flag
  s.closeAlias("_inimaisms");
  makeTable(dir / "_inimaisms.dbf",
            {xb::dbf::field("ident", 'C', 10), xb::dbf::field("text_mail", 'M'), xb::dbf::field("text_tmail", 'M')},
            {{Value::character("FA"), Value::character(""), Value::character("Dobrý deň, faktúra {{CISLO}}")}});
  auto t = newMail();
  t->cidmailident = "FA";
  t->createtext();
  EXPECT_EQ(t->cmessage, "Dobrý deň, faktúra 123");
  EXPECT_FALSE(t->lhtml);

  // no template row: nothing changes
  auto n = newMail();
  n->cmessage = "povodny";
  n->cidmailident = "ZZ";
  n->createtext();
  EXPECT_EQ(n->cmessage, "povodny");
}

// ---- Database Mail ----

struct Sent {
  std::string sql;
  std::vector<xb::odbc::Param> params;
};

class RecordingConnection : public xb::odbc::Connection {
 public:
  explicit RecordingConnection(std::vector<Sent>* log) : log_(log) {}
  xb::odbc::Outcome execute(std::string_view sql, std::vector<xb::odbc::Param>& p) override {
    log_->push_back({std::string(sql), p});
    return {};
  }
  std::unique_ptr<xb::odbc::Statement> prepare(std::string_view, xb::odbc::Outcome& e) override {
    e = xb::odbc::Outcome::failure("no statements");
    return nullptr;
  }
  xb::odbc::Outcome tables(std::string_view, std::string_view) override { return {}; }
  xb::odbc::Outcome columns(std::string_view) override { return {}; }
  bool commit(xb::odbc::Outcome&) override { return true; }
  bool rollback(xb::odbc::Outcome&) override { return true; }
  bool setProperty(xb::odbc::Property, int64_t, xb::odbc::Outcome&) override { return true; }
  int64_t property(xb::odbc::Property) const override { return 0; }

 private:
  std::vector<Sent>* log_;
};

std::vector<std::string> paramTexts(const Sent& s) {
  std::vector<std::string> out;
  for (const auto& p : s.params) out.push_back(p.value.isNull() ? "NULL" : p.value.str());
  return out;
}

TEST_F(QvrmailChannels, DatabaseMailBindsEveryValue) {
  std::vector<Sent> sent;
  auto app = trav::createApp();
  app->sqlhndl2 = xb::odbc::attach(std::make_unique<RecordingConnection>(&sent));
  auto m = newMail();
  m->crecipient = "jan@x.sk";
  m->csubject = "x'); DROP TABLE fa; --";
  m->chtmlstr = "<p>ahoj</p>";
  m->senddbmail();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_NE(sent[0].sql.find("show advanced options"), std::string::npos);
  EXPECT_NE(sent[1].sql.find("Database Mail XPs"), std::string::npos);
  EXPECT_NE(sent[2].sql.find("msdb.dbo.sp_send_dbmail"), std::string::npos);
  EXPECT_EQ(sent[2].sql.find("DROP"), std::string::npos);
  EXPECT_EQ(paramTexts(sent[2]),
            (std::vector<std::string>{"qvaro", "jan@x.sk", "NULL", "x'); DROP TABLE fa; --", "<p>ahoj</p>", "NULL"}));

  sent.clear();
  m->csmtphost = "smtp.firma.sk";
  m->csender = "o'neil@firma.sk";
  m->createdbmailprofile();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sql.find("o'neil"), std::string::npos);
  EXPECT_NE(sent[0].sql.find("already exists."), std::string::npos);
  EXPECT_NE(sent[0].sql.find("BEGIN TRANSACTION"), std::string::npos);
  EXPECT_EQ(paramTexts(sent[0]),
            (std::vector<std::string>{"qvaro", "qvaro_dbmail", "smtp.firma.sk", "o'neil@firma.sk", "o'neil@firma.sk"}));
  xb::odbc::disconnect(int(app->sqlhndl2));
  app->sqlhndl2 = 0;
}

}  // namespace

// The channels of the SMS sender against real loopback peers: the TCP
// gateway's request bytes and reply codes, the mail gateway through a real
// SMTP server, the HTTP gateway's query and its refusals; the template text,
// the settings and the number cleaner.
#include <nlohmann/json.hpp>

#include "sms_test_util.h"
#include "xbase/text/numbers.h"
#include "xbase/vars/object.h"

using namespace smstest;
using trav::sms;

namespace {

class SmsChannels : public SmsFixture {};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', from)) {
    out.push_back(text.substr(from, nl - from));
    from = nl + 1;
  }
  return out;
}

}  // namespace

TEST_F(SmsChannels, GatewayRequestBytesAndReplyCodes) {
  int port = xbtest::freePort();
  Peer gw;
  ASSERT_TRUE(gw.start(dir.str(), "gateway", std::to_string(port)));
  setNumber(trav::kSmsTimeoutSetting, 1);
  sms s;
  s.ctypgsm = "GSMBRANA   ";
  s.c_ipadresa = "127.0.0.1";
  s.c_ipport = std::to_string(port);
  s.c_telefon = "0905 123 456";
  s.c_message = "abc";

  struct Case {
    const char* mode;
    int code;
  } cases[] = {{"reply 10", 0}, {"reply 11", 1}, {"reply 12", 2}, {"reply 13", 1},
               {"short", 1},    {"close", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    put("mode", c.mode);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(s.sendtogsm(), c.code);
    EXPECT_LT(xbtest::secondsSince(t0), 4.0);
  }
  std::vector<std::string> reqs = lines(read("requests"));
  ASSERT_EQ(reqs.size(), std::size(cases));
  const std::string want = std::string("\x1c\x01\x00", 3) + "0905123456" + std::string(1, '\0') + "abc" +
                           std::string(1, '\0');
  EXPECT_EQ(want.size(), 18u);
  for (const auto& r : reqs) EXPECT_EQ(unhex(r), want);

  // Another channel name sends nothing.
  s.ctypgsm = "XYZ";
  put("mode", "reply 10");
  EXPECT_EQ(s.sendtogsm(), 1);
  // The number and text a caller leaves in variables take the place of the properties.
  s.ctypgsm = "GSMBRANA";
  setText("cislo", "0911000111");
  setText("c_ttext", "x");
  EXPECT_EQ(s.sendtogsm(), 0);
  reqs = lines(read("requests"));
  ASSERT_EQ(reqs.size(), std::size(cases) + 1);
  EXPECT_EQ(unhex(reqs.back()), std::string("\x1c\x01\x00", 3) + "0911000111" + std::string(1, '\0') + "x" +
                                    std::string(1, '\0'));

  // A gateway that keeps silent past the limit.
  put("mode", "silent");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(s.sendtogsm(), 5);
  EXPECT_GE(xbtest::secondsSince(t0), 0.9);
  EXPECT_LT(xbtest::secondsSince(t0), 4.0);

  // Nobody listening: the connect fails.
  gw.stop();
  EXPECT_EQ(s.sendgsmbrana(), 8);
  s.c_ipport = "";
  EXPECT_EQ(s.sendgsmbrana(), 8);
}

TEST_F(SmsChannels, MailGatewayWritesTheAddressPlainAndReportsRefusals) {
  int port = xbtest::freePort();
  Peer smtp;
  ASSERT_TRUE(smtp.start(dir.str(), "smtp", std::to_string(port)));
  setNumber(trav::kSmsSmtpPortSetting, port);
  sms s;
  s.ctypgsm = "GSMSMTP";
  s.c_ipadresa = "127.000.000.001";
  s.c_odosielatel = " servis@firma.sk ";
  s.c_telefon = "0905/123456";
  s.c_message = "  Oprava hotová  ";
  EXPECT_EQ(s.sendtogsm(), 0);
  EXPECT_EQ(s.c_ipadresa, "127.0.0.1");
  ASSERT_TRUE(waitForFile(file("001.json")));
  auto mail = nlohmann::json::parse(read("001.json"));
  EXPECT_EQ(mail["rcpt_tos"], nlohmann::json({"0905123456@sms"}));
  EXPECT_EQ(mail["mail_from"], "servis@firma.sk");
  EXPECT_EQ(mail["subject"], "Oznam o ukončení opravy");
  std::string text = mail["text"];
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  EXPECT_EQ(text, "Oprava hotová");

  put("mode", "refuse");
  EXPECT_EQ(s.sendtogsm(), 1);
  EXPECT_FALSE(std::filesystem::exists(file("002.json")));
}

TEST_F(SmsChannels, HttpGatewayQueryAndRefusals) {
  int port = xbtest::freePort();
  Peer http;
  ASSERT_TRUE(http.start(dir.str(), "http", std::to_string(port)));
  sms s;
  s.ctypgsm = "GSMTMOBILE";
  s.c_httpserver = "127.0.0.1";
  s.c_ipport = std::to_string(port);
  s.c_telefon = "0905-123 456";
  s.c_message = " Ahoj svet & co ";
  s.c_email = " a@b.sk ";
  struct Case {
    const char* mode;
    int code;
  } cases[] = {{"body", 0}, {"empty", 1}, {"500", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    put("mode", c.mode);
    EXPECT_EQ(s.sendtogsm(), c.code);
  }
  std::vector<std::string> reqs = lines(read("requests"));
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& r : reqs)
    EXPECT_EQ(r, "/sendsms.htm?DA=0905-123456&UD=Ahoj%20svet%20%26%20co&OnDisp=&MailTo=a%40b.sk");
  // Host and port cannot carry a path or a user of their own.
  put("mode", "body");
  s.c_ipport = std::to_string(port) + "/admin?";
  EXPECT_EQ(s.sendtogsm(), 1);
  s.c_ipport = std::to_string(port);
  s.c_httpserver = "evil@127.0.0.1";
  EXPECT_EQ(s.sendtogsm(), 1);
  EXPECT_EQ(lines(read("requests")).size(), 3u);
  s.c_httpserver = "127.0.0.1";
  http.stop();
  EXPECT_EQ(s.sendtogsm(), 1);
}

TEST_F(SmsChannels, TemplateText) {
  struct Case {
    const char* tpl;
    const char* zak;
    const char* typ;
    double cena;
    const char* want;
  } cases[] = {
      {"Zakazka <ZAK> {{ZAK}}, cena {{CENA}}", "123", "", 12.5, "Zakazka 123 123, cena 12.50"},
      {"Zakazka <ZAK> {{ZAK}}, cena {{CENA}}", "123", "", 123456.78, "Zakazka 123 123, cena 123456.8"},
      {"  <TYP>/{{VYR}}/<VYR> <CENA>  ", " 9 ", " TV ", 0, "TV/Sony/Sony 0.00"},
      {nullptr, " 123 ", "TV", 0,
       "Vazeny zakaznik,  Vase zariadenie TV je opravene a mozete si ho vyzdvihnut. Cislo zakazky 123, cena "
       "opravy je 0.00."},
  };
  for (const auto& c : cases) {
    sms s;
    if (c.tpl) s.cpredloha = c.tpl;
    s.czakazka = c.zak;
    s.ctyp = c.typ;
    s.cvyrobca = " Sony ";
    s.ncena = c.cena;
    s.generujtext();
    EXPECT_EQ(s.c_message, c.want);
  }
}

TEST_F(SmsChannels, InitTakesSettingsOfTheRightTypeOnly) {
  setText("e_smsip", "10.0.0.5");
  setNumber("e_smspor", 5000);  // a number where text is expected: not taken
  setNumber("v_smst", 2);
  setText("e_smstyp", "GSMSMTP");
  setText("e_smsmai", "sms@firma.sk");
  setText(trav::kSmsPinSetting, "4321");
  auto o = xb::createObject("sms");
  EXPECT_EQ(o->get("c_ipadresa").str(), "10.0.0.5");
  EXPECT_EQ(o->get("c_ipport").str(), "");
  EXPECT_EQ(o->get("n_oneskor").toDouble(), 120);
  EXPECT_EQ(o->get("ctypgsm").str(), "GSMSMTP");
  EXPECT_EQ(o->get("c_email").str(), "sms@firma.sk");
  EXPECT_EQ(o->get("c_pin_twist").str(), "4321");
  EXPECT_EQ(o->get("cgendruh").str(), "Oznam SMS správou");
  EXPECT_EQ(o->get("csmssubor").str(), "smsprijem");
  EXPECT_TRUE(o->get("lportok").asBool());
  // Without the settings the defaults hold.
  xb::RuntimeScope fresh;
  sms d;
  EXPECT_EQ(d.ctypgsm, "GSMBRANA");
  EXPECT_EQ(d.n_oneskor, 0);
  EXPECT_EQ(d.ctextwait, "Odosielanie SMS...");
}

TEST_F(SmsChannels, NumberCleanerAndEmptyDateAsRoutines) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"0905 123 456", "0905123456"}, {"+421/905-123.456", "+421905-123456"}, {"tel.", ""}, {"", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(trav::e_zruszn(c.in), c.out);
    EXPECT_EQ(xb::callRoutine("e_zruszn", {Value::character(c.in)}).str(), c.out);
  }
  EXPECT_TRUE(trav::emptydat(Value::date(0)));
  EXPECT_TRUE(trav::emptydat(Value::datetime(0)));
  EXPECT_TRUE(trav::emptydat(Value::null(xb::Kind::DateTime)));
  EXPECT_FALSE(trav::emptydat(Value::date(xb::makeDate(2026, 12, 21))));
  EXPECT_FALSE(trav::emptydat(Value::datetime(xb::makeDatetime(2026, 12, 21, 1, 2, 3))));
  EXPECT_TRUE(xb::callRoutine("emptydat", {Value::date(0)}).asBool());
  EXPECT_FALSE(xb::callRoutine("emptydat", {Value::date(xb::makeDate(2026, 1, 1))}).asBool());
}

// The modem channel against a scripted modem on the far end of a socat pty
// pair: the bytes and pauses of the preparation and of a send, the answers
// that count as sent, a port held by another program, and the reading of
// received messages into smsprijem, stored before they leave the SIM.
#include <sys/file.h>

#include <fcntl.h>
#include <unistd.h>

#include "sms_test_util.h"
#include "xbase/net/status.h"
#include "xbase/text/strings.h"

using namespace smstest;
using trav::sms;

namespace {

struct Chunk {
  double t;
  std::string bytes;
};

// The modem's log: the chunks it read, and its "stored N" notes in order.
struct ModemLog {
  std::vector<Chunk> chunks;
  std::string stream;
  std::vector<std::string> notes;  // "stored N" or "bytes" (a chunk arrived)
};

ModemLog modemLog(const std::string& text) {
  ModemLog m;
  size_t from = 0;
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', from)) {
    std::string line = text.substr(from, nl - from);
    from = nl + 1;
    if (line.rfind("stored ", 0) == 0) {
      m.notes.push_back(line);
      continue;
    }
    size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    Chunk c{std::stod(line.substr(0, sp)), unhex(line.substr(sp + 1))};
    m.stream += c.bytes;
    m.notes.push_back("bytes " + c.bytes);
    m.chunks.push_back(std::move(c));
  }
  return m;
}

// The time of the chunk holding the byte at `pos` of the stream.
double timeAt(const ModemLog& m, size_t pos) {
  size_t at = 0;
  for (const auto& c : m.chunks) {
    if (pos < at + c.bytes.size()) return c.t;
    at += c.bytes.size();
  }
  return -1;
}

class SmsModem : public SmsFixture {
 protected:
  void SetUp() override {
    SmsFixture::SetUp();
    ASSERT_TRUE(pty.start(dir.str())) << read("socat.err");
    setText("e_com3", pty.a);
  }
  void startModem() { ASSERT_TRUE(modem.start(dir.str(), "modem", pty.b)); }
  ModemLog log() { return modemLog(read("modem.log")); }

  PtyPair pty;
  Peer modem;
};

const std::string kNul(1, '\0');

}  // namespace

TEST_F(SmsModem, SendsWithPreparationOnceAndReadsTheConfirmation) {
  put("pin", "yes");
  put("cmgs", "ok\necho\nerror\n");
  startModem();
  sms s;
  s.ctypgsm = "GSMTWIST";
  s.c_ipport = "COM3";
  s.c_pin_twist = " 4321 ";
  s.c_telefon = "0905 123 456";
  s.c_message = " Ahoj ";

  EXPECT_EQ(s.sendtogsm(), 0);
  EXPECT_EQ(s.ctextwait, " SMS úspešne odoslaná ...");
  ModemLog m = log();
  const std::string cmgs = "AT+CMGS=\"0905123456\"\r\n";
  const std::string text = kNul + "Ahoj\x1a\x1b\r\n";
  // Compared with the PIN masked, so that no failure prints it.
  EXPECT_EQ(xb::net::redact(m.stream, "4321"), "AT+CPIN?\r\nAT+CPIN=***\r\nAT+CMGF=1\r\n" + cmgs + text);
  EXPECT_TRUE(m.stream.find("AT+CPIN=4321\r\n") != std::string::npos);
  // About a second passes between the send command and its text.
  size_t nul = m.stream.find('\0');
  ASSERT_NE(nul, std::string::npos);
  double gap = timeAt(m, nul) - timeAt(m, nul - 1);
  EXPECT_GE(gap, 0.8);
  EXPECT_LT(gap, 2.5);
  // Two seconds for each answer, three after the PIN.
  EXPECT_GE(timeAt(m, m.stream.find("AT+CMGF")) - timeAt(m, m.stream.find("AT+CPIN=")), 4.8);
  auto port = std::dynamic_pointer_cast<trav::sms_port>(s.com);
  ASSERT_TRUE(port);
  EXPECT_EQ(port->commport, 3);
  EXPECT_EQ(port->settings, "9600,n,8,1");
  EXPECT_FALSE(port->isOpen());

  // Later sends skip the preparation; the echoed end of the text counts as sent.
  const size_t before = m.stream.size();
  EXPECT_EQ(s.sendtogsm(), 0);
  m = log();
  EXPECT_EQ(m.stream.substr(before), cmgs + text);
  EXPECT_EQ(s.sendtogsm(), 1);
  EXPECT_EQ(s.ctextwait, " Chyba pri zasielaní SMS ...");
  EXPECT_TRUE(s.lportok);

  // The PIN went to the modem and nowhere else.
  EXPECT_TRUE(presenter->shown.empty());
  EXPECT_EQ(s.ctextwait.find("4321"), std::string::npos);
}

TEST_F(SmsModem, APortHeldElsewhereIsReportedAndNothingIsSent) {
  startModem();
  int holder = ::open(pty.a.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  sms s;
  s.ctypgsm = "GSMTWIST";
  s.c_ipport = "COM3";
  s.c_pin_twist = "4321";
  s.c_telefon = "0905123456";
  s.c_message = "x";
  EXPECT_EQ(s.sendtogsm(), 1);
  ::close(holder);
  EXPECT_FALSE(s.lportok);
  std::vector<std::string> boxes = shown("MESSAGEBOX");
  ASSERT_EQ(boxes.size(), 2u);  // for the PIN query and for the send
  for (const auto& b : presenter->shown) {
    EXPECT_EQ(b.text, "Port COM3 pravdepodobne používa iné zariadenie a modem nebude aktivovaný...");
    EXPECT_EQ(b.title, "Aktivácia GSM modemu");
    EXPECT_EQ(b.type, 48);
  }
  EXPECT_EQ(read("modem.log"), "");

  // "COM" alone is port 1.
  setText("e_com1", file("no-such-tty"));
  sms one;
  one.c_ipport = "COM";
  EXPECT_EQ(one.sendgsmtwist(), 1);
  auto port = std::dynamic_pointer_cast<trav::sms_port>(one.com);
  ASSERT_TRUE(port);
  EXPECT_EQ(port->commport, 1);
}

TEST_F(SmsModem, ReceivedMessagesAreStoredBeforeTheyLeaveTheSim) {
  const std::string listing =
      "\r\n+CMGL: 1,\"REC UNREAD\",\"+421905123456\",,\"26/12/21,10:11:12+04\"\r\nPrva sprava\r\n"
      "+CMGL: 2,\"REC READ\",\"0905111222\",,\"26/12/20,08:00:01-08\"\r\nDruha\r\nriadok\r\n\r\nOK\r\n";
  put("cmgl", listing);
  startModem();
  sms s;
  s.c_ipport = "COM3";
  s.c_pin_twist = "4321";
  EXPECT_FALSE(s.write_sms_dbf());  // no listing yet
  s.getgsmtwist();
  EXPECT_EQ(read("sms.txt"), listing);
  EXPECT_EQ(s.ctextwait, "SMS číslo : 2 úspešnš vymazaná ...");

  ModemLog m = log();
  EXPECT_EQ(m.stream, "AT+CPIN?\r\nAT+CMGF=1\r\nAT+CMGL=\"ALL\"\r\nAT+CMGD=1\r\nAT+CMGD=2\r\n");
  std::vector<std::string> stored;
  for (const auto& n : m.notes)
    if (n.rfind("stored", 0) == 0) stored.push_back(n);
  EXPECT_EQ(stored, (std::vector<std::string>{"stored 2", "stored 2"}));

  // The table is created with its layout, stays open and holds both messages.
  auto& ses = xb::session();
  ASSERT_TRUE(ses.used("smsprijem"));
  xb::Cursor& t = ses.need("smsprijem");
  struct F {
    const char* name;
    char type;
    int width;
  } layout[] = {{"PORADIE", 'C', 15}, {"PRIKAZ", 'C', 15}, {"TEL_CISLO", 'C', 15}, {"CAS_POS", 'T', 8},
                {"CAS_ZAP", 'T', 8},  {"SMS_TEXT", 'M', 4}, {"UZZOBR", 'N', 3}};
  ASSERT_EQ(t.fieldCount(), 7);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(layout[i].name);
    EXPECT_EQ(t.fields()[size_t(i)].name, layout[i].name);
    EXPECT_EQ(t.fields()[size_t(i)].type, layout[i].type);
    EXPECT_EQ(t.fields()[size_t(i)].width, layout[i].width);
  }
  EXPECT_EQ(t.recno(), 2u);
  ASSERT_EQ(t.reccount(), 2u);
  struct Want {
    const char* index;
    const char* number;
    int64_t sent;
    const char* text;
  } want[] = {{"1", "+421905123456", xb::makeDatetime(2026, 12, 21, 10, 11, 12), "Prva sprava"},
              {"2", "0905111222", xb::makeDatetime(2026, 12, 20, 8, 0, 1), "Druha\r\nriadok"}};
  t.goTop();
  for (const auto& w : want) {
    SCOPED_TRACE(w.index);
    EXPECT_EQ(xb::alltrim(t.get("poradie").str()), w.index);
    EXPECT_EQ(xb::alltrim(t.get("prikaz").str()), "");
    EXPECT_EQ(xb::alltrim(t.get("tel_cislo").str()), w.number);
    EXPECT_EQ(t.get("cas_pos").dtMs(), w.sent);
    EXPECT_EQ(t.get("cas_zap").dtMs(), xb::makeDatetime(2026, 12, 21, 17, 29, 5));
    EXPECT_EQ(t.get("sms_text").str(), w.text);
    t.skip();
  }

  // A table that cannot be written keeps the messages on the SIM.
  size_t before = m.stream.size();
  s.csmssubor = "missing-folder/prijem";
  s.getgsmtwist();
  m = log();
  EXPECT_EQ(m.stream.substr(before), "AT+CMGL=\"ALL\"\r\n");

  // Without a table name they are deleted all the same and stored nowhere.
  before = m.stream.size();
  s.csmssubor = "";
  s.getgsmtwist();
  m = log();
  EXPECT_EQ(m.stream.substr(before), "AT+CMGL=\"ALL\"\r\nAT+CMGD=1\r\nAT+CMGD=2\r\n");
  EXPECT_EQ(ses.need("smsprijem").reccount(), 2u);
  EXPECT_TRUE(presenter->shown.empty());
}

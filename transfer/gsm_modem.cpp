// The modem channel of class sms: AT commands in text mode over a serial
// port, one exchange at a time, and the reading of received messages.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "transfer/sms.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/os/serial.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// Text inside the program is UTF-8 while bytes on the serial line are in this code page. exchange
// encodes commands with it, and write_port and write_sms_dbf decode answers with it.
constexpr int kCodepage = 1250;

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string trimBlanks(std::string_view s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(' ');
  return std::string(s.substr(a, b - a + 1));
}

// Only a to z change, each to a single byte, so offsets found in the result are valid in the
// original text. write_sms_dbf relies on that.
std::string asciiUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

// The n-th (1-based) position of `ch` in `s`, npos when there are fewer.
size_t nth(std::string_view s, char ch, int n) {
  size_t at = std::string_view::npos;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == ch && --n == 0) return i;
  return at;
}

// The text strictly between two positions: from 1 and to 3 in "a,b,c" give "b". A missing position
// or an empty gap gives an empty string, so the results of nth can be passed in unchecked.
std::string between(std::string_view s, size_t from, size_t to) {
  if (from == std::string_view::npos || to == std::string_view::npos || to <= from) return {};
  return std::string(s.substr(from + 1, to - from - 1));
}

// "yy/MM/dd,hh:mm:ss" followed by a zone, which is ignored.
int64_t stampOf(const std::string& t) {
  int yy, mo, dd, hh, mi, ss;
  // All six numbers must parse, otherwise the stamp is 0. Two-digit years count from 2000, so 24
  // becomes 2024.
  if (std::sscanf(t.c_str(), "%2d/%2d/%2d,%2d:%2d:%2d", &yy, &mo, &dd, &hh, &mi, &ss) != 6) return 0;
  return xb::makeDatetime(2000 + yy, mo, dd, hh, mi, ss);
}

// One column list serves both the working cursor and the stored table. Positions 0 to 5 are
// written by number in write_sms_dbf and read by number in getgsmtwist, so the order must stay,
// and a new column belongs at the end, as uzzobr does.
std::vector<xb::FieldDef> receivedFields(bool withUzzobr) {
  std::vector<xb::FieldDef> f{xb::dbf::field("poradie", 'C', 15), xb::dbf::field("prikaz", 'C', 15),
                              xb::dbf::field("tel_cislo", 'C', 15), xb::dbf::field("cas_pos", 'T'),
                              xb::dbf::field("cas_zap", 'T'), xb::dbf::field("sms_text", 'M')};
  if (withUzzobr) f.push_back(xb::dbf::field("uzzobr", 'N', 3, 0));
  return f;
}

}  // namespace

// ---- sms_port ----

XB_DEFINE_CLASS(sms_port, xb::Object, b) {
  b.prop("commport", &sms_port::commport)
      .prop("settings", &sms_port::settings)
      .prop("dtrenable", &sms_port::dtrenable)
      .prop("rthreshold", &sms_port::rthreshold)
      .prop("inputlen", &sms_port::inputlen)
      .prop("nulldiscard", &sms_port::nulldiscard)
      .prop("portopen", [](const sms_port& p) { return Value::logical(p.isOpen()); });
}

sms_port::sms_port() : port_(std::make_unique<xb::os::SerialPort>()) {}
sms_port::~sms_port() { close(); }

bool sms_port::isOpen() const { return port_->isOpen(); }

bool sms_port::open() {
  // Opening again is allowed: the earlier port and its lock are given up first.
  close();
  error_.clear();
  const std::string name = "COM" + std::to_string(commport);
  const std::string key = kComDeviceSettingPrefix + std::to_string(commport);
  // A character variable named by the prefix and the port number overrides the device behind that
  // COM name. A blank one changes nothing.
  if (xb::vars().type(key) == 'C') {
    std::string dev = xb::alltrim(xb::vars().get(key).str());
    if (!dev.empty()) xb::os::setPortDevice(name, dev);
  }
  // The settings are parsed before the lock is taken, so this failure leaves nothing to release.
  auto line = xb::os::parseSerialSettings(settings);
  if (!line) {
    error_ = "bad port settings " + settings;
    return false;
  }
  const std::string device = xb::os::portDevice(name);
  // Another program using the port holds an exclusive lock on its device.
  int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // LOCK_NB makes a busy port fail at once instead of waiting. If the device could not be opened
  // here, fd is -1 and the lock is skipped; port_->open below then decides the outcome.
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    error_ = device + " is in use by another program";
    return false;
  }
  // The lock lasts only while this descriptor is open, so it is kept until close(). It is stored
  // before the port is opened so that the failure path below releases it too.
  lockFd_ = fd;
  if (!port_->open(name, *line, dtrenable)) {
    error_ = port_->error();
    close();
    return false;
  }
  return true;
}

// The port goes first and the lock last, so another program cannot take the lock while the port is
// still in use here. Resetting lockFd_ to -1 makes a repeated call harmless.
void sms_port::close() {
  port_->close();
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

bool sms_port::write(const std::string& bytes) { return port_->write(bytes); }
int sms_port::waiting() const { return port_->waiting(); }
std::string sms_port::readWaiting(int timeoutMs) {
  std::string got = port_->readWaiting(timeoutMs);
  if (nulldiscard) std::erase(got, '\0');
  return got;
}

// ---- the modem methods of sms ----

sms_port* sms::port() { return dynamic_cast<sms_port*>(com.get()); }

// A value that is not text is ignored and the previous message stays.
void sms::ctextwait_assign(const Value& v) {
  if (v.isText()) ctextwait = v.str();
}

void sms::spomal_port(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(seconds * 1000)));
}

void sms::init_twist() {
  auto p = std::make_shared<sms_port>();
  int n = 0;
  // The port number is the fourth character of c_ipport: "COM3" gives 3. Shorter text, a character
  // that is no digit, or 0 falls back to port 1.
  if (c_ipport.size() >= 4 && c_ipport[3] >= '0' && c_ipport[3] <= '9') n = c_ipport[3] - '0';
  p->commport = n == 0 ? 1 : n;
  // com must be set before the first write_port below. exchange calls init_twist whenever port()
  // is null, so without this the two would call each other without end.
  com = p;
  set("ctextwait", Value::character(" Zisťujem PIN kód ..."));
  Value a = write_port("AT+CPIN?");
  set("ctextwait", Value::character(" Skoncil som  PIN kód ..."));
  // write_port gives a logical false when the port did not open; "ERROR" then stands in for the
  // answer and the PIN step is skipped.
  std::string answer = a.isText() ? a.str() : "ERROR";
  if (answer.find("SIM PIN") != std::string::npos && lportok) {
    write_port("AT+CPIN=" + xb::alltrim(c_pin_twist));
    set("ctextwait", Value::character(" Doplňujem PIN kód ..."));
    // The modem gets three seconds to take the PIN before the next command.
    spomal_port(3);
  }
  // Text mode is needed by both sendgsmtwist and the "ALL" listing in getgsmtwist, which write and
  // parse plain text rather than PDUs.
  if (lportok) write_port("AT+CMGF=1");
}

// The result is a logical false when the port could not be opened, otherwise the modem's text,
// which may be empty or an ERROR. Callers therefore test isText() before looking at the content.
Value sms::write_port(const std::string& command) {
  std::string answer;
  if (!exchange(command, answer)) return Value::logical(false);
  return Value::character(xb::toUtf8(answer, kCodepage));
}

// One complete exchange: open the port, write, collect the answer as raw code page bytes, close.
// True means the port was opened, not that the modem accepted the command.
bool sms::exchange(const std::string& command, std::string& answer) {
  answer.clear();
  if (!port()) init_twist();
  sms_port* p = port();
  lportok = true;
  if (!p->isOpen() && !p->open()) {
    lportok = false;
    xb::messageBox("Port " + c_ipport + " pravdepodobne používa iné zariadenie a modem nebude aktivovaný...",
                   xb::mb::IconExclamation, "Aktivácia GSM modemu");
    return false;
  }
  // A NUL gives the modem a second to offer its text prompt.
  std::string bytes = xb::fromUtf8(command, kCodepage);
  size_t from = 0;
  // The command is sent in pieces split at its NUL bytes. For "A", NUL, "B" the line gets "A", a
  // second's pause, the NUL itself, and then "B" with the closing CR LF from below.
  for (size_t nul = bytes.find('\0'); nul != std::string::npos; nul = bytes.find('\0', from)) {
    p->write(bytes.substr(from, nul - from));
    spomal_port(1);
    p->write(std::string(1, '\0'));
    from = nul + 1;
  }
  p->write(bytes.substr(from) + "\r\n");
  // The loop below stops as soon as nothing is waiting, so the modem needs this head start;
  // without it a slow answer would be read as empty.
  spomal_port(2);
  while (p->waiting() > 0) {
    answer += p->readWaiting(0);
    // Until the answer ends in a final OK or ERROR, another second is allowed for the rest to
    // arrive before waiting() is asked again.
    if (!endsWith(answer, "OK\r\n") && !endsWith(answer, "ERROR\r\n")) spomal_port(1);
  }
  // The port is held for a single exchange only, which frees the device and its lock between
  // commands.
  p->close();
  return true;
}

int sms::sendgsmtwist() {
  set("ctextwait", Value::character(" Zasielam SMS  ..."));
  // The NUL after the number is the mark at which exchange pauses for the text prompt. It is added
  // as a one-character string because a NUL inside a literal would end the literal there. Byte
  // 0x1a is Ctrl-Z, which ends the message text in text mode.
  std::string cmd = "AT+CMGS=\"" + e_zruszn(c_telefon) + "\"\r\n" + std::string(1, '\0') + xb::alltrim(c_message) +
                    "\x1a\x1b";
  Value a = write_port(cmd);
  std::string answer = a.isText() ? a.str() : std::string();
  // Sent means that the answer ends either in OK or in the two closing bytes followed by the CR LF
  // that exchange appends.
  if (!answer.empty() && (endsWith(answer, "\x1a\x1b\r\n") || endsWith(answer, "OK\r\n"))) {
    set("ctextwait", Value::character(" SMS úspešne odoslaná ..."));
    return smscode::Sent;
  }
  set("ctextwait", Value::character(" Chyba pri zasielaní SMS ..."));
  return smscode::NotSent;
}

// Turns the raw listing in sms.txt into rows of the cursor pom_dbf_sms. False means there was no
// listing to read.
bool sms::write_sms_dbf() {
  const std::string path = xb::os::resolve("sms.txt");
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  const std::string raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto& s = xb::session();
  xb::Cursor* c = nullptr;
  {
    xb::SelectGuard keep;
    if (!s.used("pom_dbf_sms")) s.select(s.freeArea());
    else s.select("pom_dbf_sms");
    c = &s.createCursor("pom_dbf_sms", receivedFields(false));
  }
  // The header is searched in an upper-case copy, while the blocks are cut from raw, so the
  // message text keeps its case.
  const std::string up = asciiUpper(raw);
  std::vector<size_t> at;
  for (size_t i = up.find("+CMGL:"); i != std::string::npos; i = up.find("+CMGL:", i + 1)) at.push_back(i);
  const int64_t now = xb::now();
  for (size_t k = 0; k < at.size(); ++k) {
    // A block runs to the next header. The last one drops five bytes: with a listing ending in CR
    // LF, "OK", CR LF these are the LF, the "OK" and its line end, and the CR left over is removed
    // by the loop below.
    size_t end = k + 1 < at.size() ? at[k + 1] : (raw.size() >= 5 ? raw.size() - 5 : 0);
    if (end < at[k]) end = at[k];
    const std::string block = trimBlanks(std::string_view(raw).substr(at[k], end - at[k]));
    // In a header such as +CMGL: 3,"REC READ","0900",,"stamp" the index stands before the first
    // comma, the number between the second and third, and the time between the fifth and sixth
    // quotes. Commas inside the time come later and do not disturb the count.
    size_t c1 = nth(block, ',', 1), c2 = nth(block, ',', 2), c3 = nth(block, ',', 3);
    std::string index = c1 == std::string::npos ? block.substr(6) : block.substr(6, c1 - 6);
    std::string number = between(block, c2, c3);
    std::erase(number, '"');
    size_t q5 = nth(block, '"', 5), q6 = nth(block, '"', 6);
    int64_t sent = stampOf(between(block, q5, q6));
    // Three characters are skipped: the closing quote and the CR LF that ends the header line.
    std::string text = q6 != std::string::npos && q6 + 3 <= block.size() ? block.substr(q6 + 3) : std::string();
    // The line break before the next message or the closing OK is not text.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    c->append({{0, Value::character(xb::toUtf8(index, kCodepage))},
               {1, Value::character("")},
               {2, Value::character(xb::toUtf8(number, kCodepage))},
               {3, Value::datetime(sent)},
               {4, Value::datetime(now)},
               {5, Value::memo(xb::toUtf8(text, kCodepage))}});
  }
  return true;
}

// Reads the messages in stages: listing to file, file to cursor, cursor to table, then deletion
// from the modem. A failed listing or a failed store returns before the deletion, so the messages
// can be read again.
void sms::getgsmtwist() {
  try {
    const std::string listing = xb::os::resolve("sms.txt");
    std::error_code ec;
    // An old listing must go first. The new one is opened for appending, and if the exchange fails
    // the missing file makes write_sms_dbf return false and ends the run.
    std::filesystem::remove(listing, ec);
    set("ctextwait", Value::character("Čítam prijaté SMS ..."));
    std::string answer;
    // exchange is used instead of write_port because the file has to hold the undecoded bytes;
    // write_sms_dbf does the conversion.
    if (exchange("AT+CMGL=\"ALL\"", answer)) {
      std::ofstream f(listing, std::ios::binary | std::ios::app);
      f.write(answer.data(), std::streamsize(answer.size()));
    }
    set("ctextwait", Value::character("Čítanie SMS ukončene ..."));
    if (!write_sms_dbf()) return;

    auto& s = xb::session();
    xb::Cursor& got = s.need("pom_dbf_sms");
    std::vector<std::string> indexes;
    std::vector<std::vector<Value>> rows;
    for (got.goTop(); !got.eof(); got.skip()) {
      indexes.push_back(xb::rtrim(got.get(0).str()));
      std::vector<Value> r;
      for (int i = 0; i < 6; ++i) r.push_back(got.get(i));
      rows.push_back(std::move(r));
    }

    // Stored first: a message leaves the SIM only once it is in the table.
    const std::string table = xb::alltrim(csmssubor);
    if (!table.empty()) {
      try {
        if (!s.used(table)) {
          const std::string path = xb::os::resolve(table + ".dbf");
          if (!std::filesystem::exists(path)) {
            xb::dbf::TableDef def;
            def.fields = receivedFields(true);
            // The handle returned by create is dropped at once, so the table is opened below
            // through the session, shared and under its alias.
            xb::dbf::Table::create(path, def).reset();
          }
          xb::SelectGuard keep;
          xb::UseOptions o;
          o.table = path;
          o.alias = table;
          o.newArea = true;
          o.exclusive = false;  // shared, whatever SET EXCLUSIVE says
          s.use(o);
        }
        xb::Cursor& t = s.need(table);
        for (const auto& r : rows) {
          xb::Row row;
          // Columns are set by name, so an existing table may have them in another order. uzzobr
          // is not filled here.
          row.set("poradie", r[0]).set("prikaz", r[1]).set("tel_cislo", r[2]).set("cas_pos", r[3]).set("cas_zap", r[4]);
          row.set("sms_text", r[5]);
          t.appendRow(row);
        }
        // With table buffering the new rows must be written out before anything is deleted from
        // the modem; a refused update ends the run here.
        if (t.buffering() > 1 && !t.tableUpdate(1, false)) return;
        t.flush();
      } catch (const xb::Error&) {
        return;  // not stored: the messages stay on the SIM for the next reading
      }
      s.closeAlias("pom_dbf_sms");
    }

    for (const std::string& index : indexes) {
      set("ctextwait", Value::character("Mažem SMS číslo :" + index));
      // Each message is deleted in its own exchange. A failure only changes the displayed text,
      // and the loop goes on with the next index.
      Value r = write_port("AT+CMGD=" + xb::alltrim(index));
      if (r.isText() && endsWith(r.str(), "OK\r\n"))
        set("ctextwait", Value::character("SMS číslo :" + index + " úspešnš vymazaná ..."));
      else
        set("ctextwait", Value::character("Chyba pri vymazaní SMS čísla :" + index));
    }
  } catch (const xb::Error&) {
    // a listing that cannot be kept is read again next time
  }
}

}  // namespace trav

/*
 * Sends repair notices as text messages over one of four gateway channels and records which ones
 * went out. sendjedno() handles the current order with message boxes, senddavka() walks the orders
 * picked from `zakazka`, and sendbatch() walks the queue `e_sms_temp`. They put number and text
 * into c_telefon and c_message and call sendtogsm(), which picks the channel by ctypgsm and
 * answers a smscode. Both batch jobs stop at the first refusal, so the remaining messages wait for
 * the next run, and they mark each accepted message before going on to the next. Text is UTF-8 in
 * memory and is converted for the socket gateway, the template and the log.
 */
#include "transfer/sms.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "transfer/mytepl.h"
#include "transfer/register.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/data/transfer.h"
#include "xbase/net/http.h"
#include "xbase/net/mail.h"
#include "xbase/net/socket.h"
#include "xbase/os/files.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

constexpr int kCodepage = 1250;  // the system's text on the wire and in its files
constexpr int kPauseMs = 100;    // between two messages, to pace the gateway

// substr() clamps to the length of `s`, so a shorter text simply fails: "0" does not start with
// "09". An empty prefix matches everything.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A text setting; an empty one (the definition's default) leaves `def`.
std::string textSetting(const char* name, const std::string& def) {
  // A variable of another type counts as not set. The value comes back with its padding, so the
  // senders trim it where they use it.
  if (xb::vars().type(name) != 'C') return def;
  std::string v = xb::vars().get(name).str();
  return xb::alltrim(v).empty() ? def : v;
}

// A missing field and a value that is not text both read as empty, so the jobs can run on tables
// that lack some of the columns.
std::string textOf(const xb::Cursor& c, const char* field) {
  int i = c.fieldIndex(field);
  if (i < 0) return {};
  Value v = c.get(i);
  return v.isText() ? v.str() : std::string();
}

// Null, a missing field and a value of another type all count as 0, which keeps the price sums
// below free of nulls.
double numberOf(const xb::Cursor& c, const char* field) {
  int i = c.fieldIndex(field);
  if (i < 0) return 0;
  Value v = c.get(i);
  return v.isNumeric() && !v.isNull() ? v.toDouble() : 0;
}

bool logicalOf(const xb::Cursor& c, const char* field) {
  int i = c.fieldIndex(field);
  if (i < 0) return false;
  Value v = c.get(i);
  return v.kind() == xb::Kind::Logical && !v.isNull() && v.asBool();
}

// The first character of a field, as `field = "K"` compares without SET EXACT.
bool beginsWith(const xb::Cursor& c, const char* field, std::string_view prefix) {
  return startsWith(textOf(c, field), prefix);
}

// Expects the number in national form: "0905123456" passes by "09", while "+421905123456" begins
// with "+4" and does not.
bool hasNotifyPrefix(std::string_view number) {
  for (const char* p : {"09", "60", "72", "73", "77"})
    if (startsWith(number, p)) return true;
  return false;
}

void closeIfOpen(const std::string& alias) {
  auto& s = xb::session();
  if (s.used(alias)) s.closeAlias(alias);
}

// Only the fields the table has are written.
void replaceExisting(xb::Cursor& c, const std::vector<std::pair<std::string, Value>>& values) {
  std::vector<std::pair<std::string, Value>> have;
  for (const auto& [name, v] : values)
    if (c.hasField(name)) have.emplace_back(name, v);
  // A table with none of the named fields is left alone instead of getting an empty replace.
  if (!have.empty()) c.replace(have);
}

// Turns the setting from seconds into milliseconds: 1.5 gives 1500. Zero or a negative value means
// 30 seconds, so a gateway call always has a limit.
int gatewayLimitMs() {
  double s = xb::setting<double>(kSmsTimeoutSetting, 30);
  if (s <= 0) s = 30;
  return int(s * 1000);
}

std::string cp(const std::string& utf8) { return xb::fromUtf8(utf8, kCodepage); }

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs)); }

std::string firmName() {
  auto app = oapp();
  return app ? xb::alltrim(app->caktfirma) : std::string();
}

// A stop of a job's walk, in the message log: the firm, the number, the code.
void logRefused(const std::string& number, int code) {
  xb::logMessage("SMS firmy " + firmName() + " na číslo " + number + " sa nepodarilo odoslať (kód " +
                 std::to_string(code) + "), ďalšie správy čakajú na ďalší beh.");
}

void logFailure(const char* job, const std::string& text) {
  xb::logMessage("SMS firmy " + firmName() + " (" + job + "): " + text);
}

}  // namespace

// Keeps digits, plus and minus and drops everything else: "0905/123 456" becomes "0905123456". A
// dash survives, which is why sendjedno() strips it separately before it tests the prefix.
std::string e_zruszn(std::string_view number) {
  std::string out;
  for (char ch : number)
    if ((ch >= '0' && ch <= '9') || ch == '+' || ch == '-') out.push_back(ch);
  return out;
}

// Null, a zero date and a zero datetime are empty. Every other kind answers false, even an empty
// text, so this is no general emptiness test. sendbatch() uses it to find unsent rows.
bool emptydat(const Value& v) {
  if (v.isNull()) return true;
  if (v.kind() == xb::Kind::Date) return v.julian() == 0;
  if (v.kind() == xb::Kind::DateTime) return v.dtMs() == 0;
  return false;
}

// Publishes the class to code that works by name. Properties are bound to the members themselves,
// so a value set by name is what the next send uses. Methods without a result of their own answer
// true.
XB_DEFINE_CLASS(sms, xb::Object, b) {
  b.prop("ctypgsm", &sms::ctypgsm)
      .prop("c_ipadresa", &sms::c_ipadresa)
      .prop("c_ipport", &sms::c_ipport)
      .prop("c_httpserver", &sms::c_httpserver)
      .prop("c_email", &sms::c_email)
      .prop("c_odosielatel", &sms::c_odosielatel)
      .prop("c_pin_twist", &sms::c_pin_twist)
      .prop("c_telefon", &sms::c_telefon)
      .prop("c_message", &sms::c_message)
      .prop("n_oneskor", &sms::n_oneskor)
      .prop("cpredloha", &sms::cpredloha)
      .prop("czakazka", &sms::czakazka)
      .prop("ctyp", &sms::ctyp)
      .prop("cvyrobca", &sms::cvyrobca)
      .prop("ncena", &sms::ncena)
      .prop("cgensklcis", &sms::cgensklcis)
      .prop("ngencena", &sms::ngencena)
      .prop("ngencbd", &sms::ngencbd)
      .prop("cgendruh", &sms::cgendruh)
      .prop("ctextwait", &sms::ctextwait)
      .prop("csmssubor", &sms::csmssubor)
      .prop("com", &sms::com)
      .prop("lportok", &sms::lportok)
      .prop("lretval", &sms::lretval);
  b.method("Init", [](sms& o, std::vector<Value>&) {
    o.Init();
    return Value::logical(true);
  });
  // The five senders share the signature int(), so one loop can register them. Each lambda keeps
  // its own copy of the member pointer, because `fn` changes with every turn.
  for (auto [name, fn] : {std::pair{"sendtogsm", &sms::sendtogsm}, {"sendgsmbrana", &sms::sendgsmbrana},
                          {"sendsmtpmail", &sms::sendsmtpmail}, {"sendvpntmobile", &sms::sendvpntmobile},
                          {"sendgsmtwist", &sms::sendgsmtwist}}) {
    b.method(name, [f = fn](sms& o, std::vector<Value>&) { return Value::number((o.*f)(), 10, 0); });
  }
  b.method("generujtext", [](sms& o, std::vector<Value>&) {
    o.generujtext();
    return Value::logical(true);
  });
  b.method("sendjedno", &sms::sendjedno);
  b.method("senddavka", [](sms& o, std::vector<Value>&) {
    o.senddavka();
    return Value::logical(true);
  });
  b.method("sendbatch", [](sms& o, std::vector<Value>&) {
    o.sendbatch();
    return Value::logical(true);
  });
  b.method("getgsmtwist", [](sms& o, std::vector<Value>&) {
    o.getgsmtwist();
    return Value::logical(true);
  });
  b.method("write_sms_dbf", &sms::write_sms_dbf);
  b.method("write_port", [](sms& o, std::vector<Value>& a) {
    // An absent argument or one that is not text becomes an empty string, so the method is still
    // called.
    return o.write_port(!a.empty() && a[0].isText() ? a[0].str() : std::string());
  });
  b.method("init_twist", [](sms& o, std::vector<Value>&) {
    o.init_twist();
    return Value::logical(true);
  });
  b.method("spomal_port", [](sms& o, std::vector<Value>& a) {
    o.spomal_port(!a.empty() && a[0].isNumeric() ? a[0].toDouble() : 0);
    return Value::logical(true);
  });
  b.method("ctextwait_assign", [](sms& o, std::vector<Value>& a) {
    o.ctextwait_assign(a.empty() ? Value() : a[0]);
    return Value::logical(true);
  });
}

sms::sms() { Init(); }
sms::~sms() = default;

// Each setting falls back to the property's present value, so a repeated Init() overwrites only
// what the installation really defines. The constructor runs it, therefore properties set by a
// caller afterwards win until Init() is called again.
void sms::Init() {
  auto& v = xb::vars();
  c_ipadresa = textSetting("e_smsip", c_ipadresa);
  c_ipport = textSetting("e_smspor", c_ipport);
  // The setting is multiplied by 60 here: 5 gives 300.
  if (v.type("v_smst") == 'N') n_oneskor = v.get("v_smst").toDouble() * 60;
  ctypgsm = textSetting("e_smstyp", ctypgsm);
  c_email = textSetting("e_smsmai", c_email);
  c_odosielatel = textSetting(kSmsSenderSetting, c_odosielatel);
  c_pin_twist = textSetting(kSmsPinSetting, c_pin_twist);
  c_httpserver = textSetting(kSmsHttpHostSetting, c_httpserver);
}

// Shows progress on the form that owns the object or, when that is gone or was never set, on the
// active form. A form without the property is skipped silently, so the jobs also run with no form
// at all.
void sms::toHost(const char* property, const Value& v) {
  std::shared_ptr<xb::Object> h = host_.lock();
  if (!h) h = xb::forms().active();
  if (!h || !h->hasProperty(property)) return;
  try {
    h->set(property, v);
  } catch (const xb::Error&) {
    // the form shows progress; a refusal there must not stop the messages
  }
}

// Only the beginning of ctypgsm is compared, so padding after the name does no harm. An unknown
// type answers NotSent, and so does an exception from a channel: callers need to check the code
// only.
int sms::sendtogsm() {
  try {
    if (startsWith(ctypgsm, "GSMBRANA")) return sendgsmbrana();
    if (startsWith(ctypgsm, "GSMSMTP")) return sendsmtpmail();
    if (startsWith(ctypgsm, "GSMTMOBILE")) return sendvpntmobile();
    if (startsWith(ctypgsm, "GSMTWIST")) return sendgsmtwist();
  } catch (const std::exception&) {
    return smscode::NotSent;
  }
  return smscode::NotSent;
}

// The request: header 28, service 1, reply byte 0, the number, NUL, the text,
// NUL. The gateway answers with the request, its reply byte filled in.
int sms::sendgsmbrana() {
  std::string number = e_zruszn(c_telefon), text = c_message;
  auto& v = xb::vars();
  // Variables named `cislo` and `c_ttext`, when they hold text, take precedence over the object's
  // own number and message.
  if (v.type("cislo") == 'C') number = v.get("cislo").str();
  if (v.type("c_ttext") == 'C') text = v.get("c_ttext").str();
  // The NUL bytes are appended as single characters, because a string literal would end at the
  // first one. The number "0905" with the text "Ahoj" gives 3 + 4 + 1 + 4 + 1 = 13 bytes.
  std::string req;
  req += '\x1c';
  req += '\x01';
  req += '\0';
  req += cp(number);
  req += '\0';
  req += cp(text);
  req += '\0';

  std::string host = xb::alltrim(c_ipadresa), portText = xb::alltrim(c_ipport);
  if (host.empty() || portText.empty() || portText.find_first_not_of("0123456789") != std::string::npos)
    return smscode::ConnectFailed;
  int port = std::atoi(portText.c_str());
  // Ports 0 and 70000 are both refused here as ConnectFailed, before any socket is opened.
  if (port <= 0 || port > 65535) return smscode::ConnectFailed;

  const int limit = gatewayLimitMs();
  xb::net::TcpSocket s;
  if (!s.connect(host, port, limit)) return smscode::ConnectFailed;
  if (!s.send(req, limit)) {
    s.close();
    return smscode::RequestNotSent;
  }
  // The buffer is as long as the request. That is at least five bytes even with empty number and
  // text, so the three bytes needed below fit.
  std::string reply(req.size(), '\0');
  size_t have = 0;
  bool failed = false;
  // One deadline covers the whole answer. With a fresh limit for each receive, a gateway that
  // sends single bytes could hold the job for several times the limit. The steady clock keeps a
  // change of the system time out of it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
  // TCP may deliver the answer in pieces. The loop needs just the first three bytes, since the
  // third one is the reply byte; the echoed rest is not waited for.
  while (have < 3) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    size_t got = 0;
    xb::net::Status st = s.receive(reply.data() + have, reply.size() - have, got, int(left.count()));
    if (!st) {
      // A timeout is kept apart from a broken connection, because the two give different codes
      // when only one or two bytes have arrived.
      failed = st.fault != xb::net::Fault::Timeout;
      break;
    }
    if (got == 0) {  // the gateway closed the connection
      s.close();
      return smscode::NotSent;
    }
    have += got;
  }
  s.close();
  // Nothing received, or a fault before the third byte, is NoAnswer. A timeout after one or two
  // bytes is NotSent, as the gateway did begin to answer.
  if (have == 0 || (failed && have < 3)) return smscode::NoAnswer;
  if (have < 3) return smscode::NotSent;
  // Only 16 confirms the message. A reply byte still at the 0 of the request means the gateway did
  // not fill it in and falls to the default, NotSent.
  switch (static_cast<unsigned char>(reply[2])) {
    case 16: return smscode::Sent;
    case 17: return smscode::NotSent;
    case 18: return smscode::WrongService;
    default: return smscode::NotSent;
  }
}

// Mails the message to the gateway with the cleaned number as mailbox, for example
// "0905123456@sms". The address must be dotted numbers, since each part is read as a number and
// written back.
int sms::sendsmtpmail() {
  // Each number of the address without leading zeros: "127.000.000.001" -> "127.0.0.1".
  std::string addr = xb::alltrim(c_ipadresa);
  if (!addr.empty()) {
    std::string out;
    size_t from = 0;
    for (;;) {
      size_t dot = addr.find('.', from);
      std::string part = addr.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
      if (!out.empty() || from > 0) out += '.';
      // Many resolvers read a part with a leading zero as octal, so "010" would mean 8. Going
      // through a number turns it into "10".
      out += std::to_string(static_cast<long long>(xb::val(part)));
      if (dot == std::string::npos) break;
      from = dot + 1;
    }
    addr = out;
  }
  // The normalised address is stored back in the property, so later sends of the same object start
  // from the short form.
  c_ipadresa = addr;
  if (addr.empty()) return smscode::NotSent;

  xb::net::SmtpOptions o;
  o.host = addr;
  o.port = xb::setting<int>(kSmsSmtpPortSetting, 25);
  // A port of zero or less falls back to 25.
  if (o.port <= 0) o.port = 25;
  o.security = xb::net::SmtpSecurity::None;
  xb::net::MailMessage m;
  m.from = {xb::alltrim(c_odosielatel), ""};
  m.to = {{e_zruszn(c_telefon) + "@sms", ""}};
  m.subject = "Oznam o ukončení opravy";
  m.text = xb::alltrim(c_message);
  xb::net::SendReport report;
  xb::net::Status st = xb::net::SmtpClient(o).send(m, report);
  return st ? smscode::Sent : smscode::NotSent;
}

// Sends the message as one GET request. Number, text and mail address are URL-encoded, so an "&"
// or a blank in the message cannot start a new parameter or cut the text short.
int sms::sendvpntmobile() {
  std::string host = xb::alltrim(c_httpserver), port = xb::alltrim(c_ipport);
  // A host name and a port, nothing that would change the address's path or user.
  if (host.empty() || host.find_first_of("/?#@ \\") != std::string::npos ||
      port.find_first_not_of("0123456789") != std::string::npos)
    return smscode::NotSent;
  std::string url = "http://" + host;
  // With an empty port the address carries none, and HTTP's default port 80 applies.
  if (!port.empty()) url += ":" + port;
  url += "/sendsms.htm?DA=" + xb::net::urlEncode(e_zruszn(c_telefon)) +
         "&UD=" + xb::net::urlEncode(xb::alltrim(c_message)) + "&OnDisp=" +
         "&MailTo=" + xb::net::urlEncode(xb::alltrim(c_email));
  xb::net::HttpRequest req;
  req.url = url;
  req.connectTimeoutMs = gatewayLimitMs();
  xb::net::HttpResponse resp;
  xb::net::HttpClient client;
  // A refusal (a status outside 200-299) is no confirmation, whatever the body.
  if (!client.send(req, resp)) return smscode::NotSent;
  // The gateway must answer with some text. A successful status with an empty body does not count
  // as sent.
  return resp.body.empty() ? smscode::NotSent : smscode::Sent;
}

// Fills c_message from the template and leaves cpredloha as it is, so a batch can use the same
// template for each order. Both spellings of a mark, "<ZAK>" and "{{ZAK}}", are replaced.
void sms::generujtext() {
  std::string t = xb::alltrim(cpredloha);
  const std::string zak = xb::alltrim(czakazka), typ = xb::alltrim(ctyp), vyr = xb::alltrim(cvyrobca);
  // str() pads to eight characters with two decimals; the trim takes the padding off, so 12.5
  // enters the text as "12.50".
  const std::string cena = xb::alltrim(xb::str(ncena, 8, 2));
  for (auto [find, repl] : {std::pair<const char*, const std::string*>{"<ZAK>", &zak}, {"<TYP>", &typ},
                            {"<CENA>", &cena}, {"<VYR>", &vyr}, {"{{ZAK}}", &zak}, {"{{TYP}}", &typ},
                            {"{{CENA}}", &cena}, {"{{VYR}}", &vyr}})
    t = xb::strtran(t, find, *repl);
  c_message = t;
}

// A readable sms.txt replaces the cpredloha set before. Without the file the property stays as it
// was, so it serves as the default text.
std::string sms::templateText() {
  if (auto path = xb::os::findFile("sms.txt")) {
    std::ifstream f(*path, std::ios::binary);
    if (f) {
      std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      cpredloha = xb::toUtf8(bytes, kCodepage);
    }
  }
  return cpredloha;
}

// The clock is read once, so date and time in the name belong to the same moment. The time 9:30:05
// gives "093005": six digits and the closing NUL, which fit the eight bytes.
std::string sms::newLogName() {
  int64_t now = xb::now();
  char hms[8];
  std::snprintf(hms, sizeof hms, "%02d%02d%02d", xb::hour(now), xb::minute(now), xb::sec(now));
  return xb::os::resolve("smslog_" + xb::dtos(xb::ttod(now)) + hms + ".txt");
}

// Does nothing until a batch job has set logPath_. The file is opened and closed for each entry,
// so earlier entries are already written out if the run breaks off. A file that cannot be opened
// loses the entry without stopping the job.
void sms::appendLog(const std::string& text) {
  if (logPath_.empty()) return;
  std::ofstream f(logPath_, std::ios::binary | std::ios::app);
  std::string bytes = cp(text);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

// Sends the notice for the row on which `zakazka` stands; the caller must have opened and
// positioned it. The result is in lretval as well as in the answer. It does not mark the order as
// notified.
bool sms::sendjedno() {
  lretval = false;
  auto& s = xb::session();
  xb::Cursor* z = s.cursor("zakazka");
  if (!z) return false;
  c_telefon = e_zruszn(textOf(*z, "telefon"));
  ctyp = xb::alltrim(textOf(*z, "typ"));
  cvyrobca = xb::alltrim(textOf(*z, "vyrobca"));
  czakazka = xb::alltrim(textOf(*z, "zakazka"));
  // Orders of these two kinds show the price 0. For the others ncena keeps the value the caller
  // set.
  if (beginsWith(*z, "typopravy", "Z") || beginsWith(*z, "typopravy", "R")) ncena = 0;
  templateText();
  c_ipadresa = xb::alltrim(c_ipadresa);
  c_ipport = xb::alltrim(c_ipport);
  const char* title = "Odosielanie SMS";
  std::string plain = c_telefon;
  // Dashes are removed from a copy for the prefix test only, so "0-905" is recognised while the
  // gateway still gets the number with its dash.
  std::erase(plain, '-');
  if (!hasNotifyPrefix(plain)) {
    xb::messageBox("Telefónne číslo nie je správne, SMS sa neodošle...", xb::mb::IconExclamation, title);
    return false;
  }
  generujtext();
  xb::WaitOptions busy;
  // The notice must not wait for a key, as the sending starts right behind it.
  busy.nowait = true;
  xb::waitWindow("Odosielanie SMS...", busy);
  int code = sendtogsm();
  if (code == smscode::Sent) {
    xb::WaitOptions shown;
    shown.timeoutSec = 1;
    xb::waitWindow("SMS bola odoslaná...", shown);
    lretval = true;
    return true;
  }
  // This text stands for ConnectFailed and for each code the switch does not name.
  const char* text = "Chyba pripojenia ku GSM bráne, SMS nebola odoslaná...";
  switch (code) {
    case smscode::NotSent: text = "SMS sa nepodarilo odoslať..."; break;
    case smscode::WrongService: text = "SMS sa nepodarilo odoslať, chybný kód služby"; break;
    case smscode::RequestNotSent: text = "Nepodarilo s vytvoriť spojenie s GSM bránou, SMS nebola odoslaná..."; break;
    case smscode::NoAnswer: text = "Neprišla odpoveď z GSM brány, SMS zrejme nebola odoslaná..."; break;
    case smscode::NoFunctions: text = "Chyba pri volaní DLL knižnice, SMS nebola odoslaná..."; break;
    default: break;
  }
  xb::messageBox(text, xb::mb::IconExclamation, title);
  return false;
}

// Marks the order `czakazka` in the open `zakazka` as notified; with `charge`
// also adds the charge item to its price and its lines.
bool sms::markOrder(bool charge) {
  auto& s = xb::session();
  xb::Cursor* z = s.cursor("zakazka");
  if (!z) return false;
  bool found = false;
  // The search moves the record pointer of `zakazka`, so a caller must not be walking that table
  // at the same time. The stored number is compared trimmed, hence czakazka must already be
  // trimmed, as both jobs do.
  for (z->goTop(); !z->eof(); z->skip())
    if (xb::alltrim(textOf(*z, "zakazka")) == czakazka) {
      found = true;
      break;
    }
  if (!found) return false;
  // Only an order in state K or H may be marked. One that has moved to another state since it was
  // picked keeps it, and gets no charge.
  if (!beginsWith(*z, "stav", "K") && !beginsWith(*z, "stav", "H")) return false;
  std::string priorita = textOf(*z, "priorita");
  // The state becomes H, which takes the order out of the next senddavka() selection. Only the
  // first character of the priority changes: "15" becomes "95".
  replaceExisting(*z, {{"stav", Value::character("H")},
                       {"dat_hz", Value::date(xb::today())},
                       {"priorita", Value::character("9" + xb::substr(priorita, 2))},
                       {"id_techozn", Value::character("au")}});
  // An order whose notice showed the price 0 is not charged, because ncena is then 0. Without a
  // charge item ngencena gives the same result.
  if (charge && ncena > 0 && ngencena > 0) {
    replaceExisting(*z, {{"koncena", Value::number(numberOf(*z, "koncena") + ngencena)}});
    // The line is written only when senddavka() has opened `o_polozky`. It carries ngencbd, while
    // the order's total grows by ngencena.
    if (xb::Cursor* p = s.cursor("o_polozky")) {
      int64_t now = xb::now();
      char when[32];
      std::snprintf(when, sizeof when, " (%02d.%02d.,%02d:%02d)", xb::day(xb::ttod(now)), xb::month(xb::ttod(now)),
                    xb::hour(now), xb::minute(now));
      xb::Row line;
      line.set("id_obj", Value::character(czakazka))
          .set("zakazka", Value::character(czakazka))
          .set("mnozstvo", Value::number(1))
          .set("aut_gen", Value::logical(true))
          .set("skl_cislo", Value::character(cgensklcis))
          .set("druh", Value::character(cgendruh + when))
          .set("cena", Value::number(ngencbd))
          .set("datumcas", Value::datetime(now))
          .set("username", Value::character("au"));
      p->appendRow(line);
      // With buffering on, the change must be written out explicitly; the same holds for the order
      // itself below.
      if (p->buffering() > 1) p->tableUpdate(0, true);
    }
  }
  if (z->buffering() > 1) z->tableUpdate(0, true);
  return true;
}

// Works on a copy of the matching orders, since markOrder() moves the pointer and changes the
// state in `zakazka` itself. The charge item is looked up once before the walk, because the price
// in each text already includes it.
void sms::senddavka() {
  bool found = false, stopped = false;
  try {
    auto& s = xb::session();
    logPath_ = newLogName();
    closeIfOpen("v_smszak");
    const std::string copyPath = xb::os::resolve("v_smszak.dbf");
    // Remains of an earlier run are deleted together with memo and index files. The error code
    // form of remove() does not throw when a file is absent.
    for (const char* ext : {"dbf", "fpt", "cdx"}) {
      std::error_code ec;
      std::filesystem::remove(xb::os::forceExt(copyPath, ext), ec);
    }
    if (!opendbf(Value::character("zakazka"), Value::number(1))) return;
    xb::Cursor& z = s.need("zakazka");

    xb::copyStructure(z, copyPath);
    xb::Cursor* copy = nullptr;
    {
      xb::SelectGuard keep;
      xb::UseOptions o;
      o.table = copyPath;
      o.alias = "v_smszak";
      o.newArea = true;
      o.exclusive = false;  // shared, whatever SET EXCLUSIVE says
      copy = &s.use(o);
    }
    for (z.goTop(); !z.eof(); z.skip()) {
      int servis = z.fieldIndex("id_servis"), prexs = z.fieldIndex("dat_prexs");
      // An order qualifies when it was given to no service, or when dat_prexs is filled. A table
      // without the field id_servis counts as having no service.
      bool noServis = servis < 0 || xb::isEmpty(z.get(servis));
      bool back = prexs >= 0 && !emptydat(z.get(prexs));
      if (hasNotifyPrefix(textOf(z, "telefon")) && beginsWith(z, "stav", "K") && (noServis || back) &&
          beginsWith(z, "doprvyd", "O"))
        copy->appendRow(z.scatterRow());
    }
    const uint32_t count = copy->reccount();
    // With nothing to send `found` stays false, so this job does not ask for the end of the run.
    if (count == 0) {
      closeIfOpen("v_smszak");
      closeIfOpen("zakazka");
      return;
    }
    found = true;
    templateText();

    // The charge item of an SMS notice, when the notice kinds say so.
    {
      xb::SelectGuard keep;
      if (opendbf(Value::character("v_ohlas"), Value::number(0))) {
        xb::Cursor& o = s.need("v_ohlas");
        for (o.goTop(); !o.eof(); o.skip()) {
          // Only the first row with the id "S" is used; the break below ends the search whether or
          // not it is charged.
          if (xb::rtrim(textOf(o, "id_oznam")) != "S") continue;
          std::string item = xb::alltrim(textOf(o, "skl_cislo"));
          if (logicalOf(o, "uctovat") && !item.empty()) {
            // Set only when the notice is charged and names an item. The first article whose
            // number begins with it supplies both prices and the description.
            cgensklcis = item;
            if (opendbf(Value::character("druh_skl"), Value::number(0))) {
              xb::Cursor& d = s.need("druh_skl");
              for (d.goTop(); !d.eof(); d.skip())
                if (startsWith(xb::alltrim(textOf(d, "skl_cislo")), cgensklcis)) {
                  ngencena = numberOf(d, "p_cdi");
                  ngencbd = numberOf(d, "p_ci");
                  cgendruh = xb::alltrim(textOf(d, "druh"));
                  break;
                }
            }
            opendbf(Value::character("o_polozky"), Value::number(1));
          }
          break;
        }
        closeIfOpen("v_ohlas");
      }
    }

    // A filter left on the table would hide orders from the search in markOrder().
    z.setFilter("");
    toHost("nteplomercelkom", Value::number(count));
    toHost("nteplomer", Value::number(1));
    uint32_t current = 1;
    for (copy->goTop(); !copy->eof(); copy->skip()) {
      c_telefon = e_zruszn(textOf(*copy, "telefon"));
      ctyp = xb::alltrim(textOf(*copy, "typ"));
      cvyrobca = xb::alltrim(textOf(*copy, "vyrobca"));
      czakazka = xb::alltrim(textOf(*copy, "zakazka"));
      // The announced price includes the charge: with koncena 100.00 and ngencena 2.50 the text
      // says 102.50, and markOrder() then raises the stored total by the same 2.50.
      ncena = beginsWith(*copy, "typopravy", "Z") || beginsWith(*copy, "typopravy", "R")
                  ? 0
                  : numberOf(*copy, "koncena") + ngencena;
      std::string popis = czakazka + " --> " + c_telefon;
      toHost("cpopis", Value::character(popis));
      appendLog("\r\n" + popis);
      generujtext();
      // One refusal ends the walk. The orders not reached keep state K and are picked again by the
      // next run.
      if (int code = sendtogsm(); code != smscode::Sent) {
        logRefused(c_telefon, code);
        stopped = true;
        break;
      }
      appendLog("  ...OK");
      // Marked directly after the acceptance, so a stop at a later message does not send this one
      // again.
      markOrder(true);
      pause();
      // The counter moves on only while messages remain, so the progress never exceeds the total.
      if (current < count) toHost("nteplomer", Value::number(++current));
    }
    closeIfOpen("v_smszak");
    closeIfOpen("zakazka");
    closeIfOpen("o_polozky");
  } catch (const xb::Error& e) {
    // a table that cannot be read ends the job
    logFailure("senddavka", e.text());
    stopped = true;
  }
  // a failed job leaves the run to the other firms' transfers
  if (found && !stopped && !xb::developmentMode()) requestRunEnd();
}

// Sends ready texts from the queue, without a template. The waiting rows are copied first, and the
// queue is then visited only to set `sent` on the record a message came from.
void sms::sendbatch() {
  bool found = false, stopped = false;
  try {
    auto& s = xb::session();
    logPath_ = newLogName();
    if (!opendbf(Value::character("e_sms_temp"), Value::number(3))) return;
    xb::Cursor& q = s.need("e_sms_temp");
    // each waiting row with its record: a sent row is marked by the row it
    // came from, whatever its id_riadok holds
    std::vector<xb::Row> waiting;
    // Runs parallel to `waiting`: the same index gives the row and its record number in the queue.
    std::vector<uint32_t> records;
    for (q.goTop(); !q.eof(); q.skip())
      if (q.hasField("sent") && emptydat(q.get("sent"))) {
        waiting.push_back(q.scatterRow());
        records.push_back(q.recno());
      }
    if (waiting.empty()) {
      closeIfOpen("e_sms_temp");
      return;
    }
    found = true;
    std::vector<xb::FieldDef> fields;
    for (const auto& f : q.fields()) fields.push_back(xb::dbf::field(f.name, f.type, f.width, f.decimals));
    xb::Cursor* batch = nullptr;
    {
      xb::SelectGuard keep;
      s.select(s.freeArea());
      batch = &s.createCursor("pom_smsbatch", fields);
      for (const auto& r : waiting) batch->appendRow(r);
    }
    const uint32_t count = uint32_t(waiting.size());
    toHost("nteplomercelkom", Value::number(count));
    toHost("nteplomer", Value::number(1));
    uint32_t current = 1;
    // Counts along with the batch cursor, whose rows were appended in the order of `waiting`. If
    // records 3 and 7 wait, the second batch row has index 1 and marks record 7.
    size_t row = 0;
    for (batch->goTop(); !batch->eof(); batch->skip(), ++row) {
      c_telefon = e_zruszn(xb::alltrim(textOf(*batch, "telefon")));
      c_message = xb::alltrim(textOf(*batch, "message"));
      std::string popis = " --> " + c_telefon;
      toHost("cpopis", Value::character(popis));
      appendLog("\r\n" + popis);
      if (int code = sendtogsm(); code != smscode::Sent) {
        logRefused(c_telefon, code);
        stopped = true;
        break;
      }
      appendLog("  ...OK");
      q.go(records.at(row));
      q.replace("sent", Value::datetime(xb::now()));
      // Rows with this beginning belong to an order, which is marked as notified too. The charge
      // is left out, so its price and lines stay as they are.
      if (startsWith(textOf(*batch, "ident"), "VU")) {
        xb::SelectGuard keep;
        czakazka = xb::alltrim(textOf(*batch, "zakazka"));
        if (opendbf(Value::character("zakazka"), Value::number(0))) markOrder(false);
      }
      pause();
      if (current < count) toHost("nteplomer", Value::number(++current));
    }
    closeIfOpen("pom_smsbatch");
    // A refusal leaves the loop by break and also arrives here, so the marks of the messages
    // accepted before it are written.
    q.tableUpdate(1, true);
    closeIfOpen("e_sms_temp");
  } catch (const xb::Error& e) {
    // a queue that cannot be read or written ends the job
    logFailure("sendbatch", e.text());
    stopped = true;
  }
  // The end of the run is requested only in a program whose name begins with TRAVSMS, after a
  // batch that had rows and met no refusal.
  if (found && !stopped && startsWith(xb::programName(), "TRAVSMS")) requestRunEnd();
}

// Makes the classes `sms` and `mytepl` and two helper routines available by name. A routine
// already registered under the same name is kept.
void registerSms() {
  xb::registerClass<sms>("sms");
  xb::registerClass<mytepl>("mytepl");
  if (!xb::routineRegistered("e_zruszn"))
    xb::registerRoutine("e_zruszn", [](std::vector<Value>& a) {
      return Value::character(e_zruszn(!a.empty() && a[0].isText() ? a[0].str() : std::string()));
    });
  if (!xb::routineRegistered("emptydat"))
    xb::registerRoutine("emptydat",
                        [](std::vector<Value>& a) { return Value::logical(a.empty() || emptydat(a[0])); });
}

}  // namespace trav

#include "xbase/net/mail.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <ctime>

#include "xbase/value/date.h"
#include "xbase/value/runtime.h"

namespace xb::net {

namespace {

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Base64 in lines of 76 characters, each ended by CRLF.
void appendBase64Lines(std::string& out, std::string_view data) {
  std::string b = base64(data);
  for (size_t i = 0; i < b.size(); i += 76) {
    out.append(b, i, 76);
    out += "\r\n";
  }
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool plainAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

bool validEmail(std::string_view e) {
  if (e.empty() || e.size() > 254) return false;
  size_t at = e.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == e.size()) return false;
  return std::none_of(e.begin(), e.end(), [](char c) {
    return uint8_t(c) <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' || c == '\\' ||
           c == '(' || c == ')';
  });
}

std::string randomHex(int bytes) {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  std::string s;
  char buf[3];
  for (int i = 0; i < bytes; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", unsigned(gen() & 0xff));
    s += buf;
  }
  return s;
}

// Length of the UTF-8 sequence starting with byte c (1 for a stray byte).
size_t utf8Len(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c >> 5) == 6) return 2;
  if ((c >> 4) == 14) return 3;
  if ((c >> 3) == 30) return 4;
  return 1;
}

std::string quoteParam(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

std::string formatAddress(const MailAddress& a) {
  if (a.name.empty()) return "<" + a.email + ">";
  std::string name = plainAscii(a.name) ? quoteParam(a.name) : encodeHeaderWord(a.name);
  return name + " <" + a.email + ">";
}

std::string pctEncode(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '~') out += char(c);
    else {
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string guessType(const std::string& name) {
  auto dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  static const std::pair<const char*, const char*> types[] = {
      {"pdf", "application/pdf"}, {"txt", "text/plain"},       {"csv", "text/csv"},
      {"xml", "application/xml"}, {"json", "application/json"}, {"htm", "text/html"},
      {"html", "text/html"},      {"zip", "application/zip"},   {"png", "image/png"},
      {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}};
  for (auto& [e, t] : types)
    if (ext == e) return t;
  return "application/octet-stream";
}

// A plain rendering of an HTML body for the text alternative.
std::string htmlToText(const std::string& html) {
  std::string out;
  bool inTag = false;
  std::string tag;
  for (size_t i = 0; i < html.size(); ++i) {
    char c = html[i];
    if (inTag) {
      if (c == '>') {
        inTag = false;
        std::string t = tag;
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
        if (t.rfind("br", 0) == 0 || t.rfind("/p", 0) == 0 || t.rfind("/div", 0) == 0 || t.rfind("/tr", 0) == 0 ||
            t.rfind("/h", 0) == 0 || t.rfind("/li", 0) == 0)
          out += "\r\n";
      } else {
        tag += c;
      }
      continue;
    }
    if (c == '<') {
      inTag = true;
      tag.clear();
      continue;
    }
    if (c == '&') {
      static const std::pair<const char*, const char*> ents[] = {
          {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", " "}, {"&#39;", "'"}};
      bool done = false;
      for (auto& [e, r] : ents) {
        size_t n = std::char_traits<char>::length(e);
        if (html.compare(i, n, e) == 0) {
          out += r;
          i += n - 1;
          done = true;
          break;
        }
      }
      if (done) continue;
    }
    if (c == '\r' || c == '\n') {
      if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
      continue;
    }
    out += c;
  }
  return out;
}

const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string rfcDate(int64_t dt, int offsetMinutes) {
  int32_t jd = datetimeDay(dt);
  int64_t ms = datetimeMs(dt);
  Ymd d = ymdFromJulian(jd);
  if (d.year == 0) return {};
  int s = int(ms / 1000);
  char buf[64];
  int off = std::abs(offsetMinutes);
  std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02d%02d", kDays[dayOfWeek(jd) - 1], d.day,
                kMonths[d.month - 1], d.year, s / 3600, s / 60 % 60, s % 60, offsetMinutes < 0 ? '-' : '+', off / 60,
                off % 60);
  return buf;
}

}  // namespace

std::vector<MailAddress> parseAddressList(const std::string& list) {
  std::vector<MailAddress> out;
  std::string cur;
  bool quoted = false;
  auto flush = [&] {
    auto b = cur.find_first_not_of(" \t");
    if (b == std::string::npos) {
      cur.clear();
      return;
    }
    std::string e = cur.substr(b, cur.find_last_not_of(" \t") - b + 1);
    MailAddress a;
    auto lt = e.rfind('<');
    auto gt = e.rfind('>');
    if (lt != std::string::npos && gt != std::string::npos && gt > lt) {
      a.email = e.substr(lt + 1, gt - lt - 1);
      std::string n = e.substr(0, lt);
      auto nb = n.find_first_not_of(" \t\"");
      auto ne = n.find_last_not_of(" \t\"");
      if (nb != std::string::npos) a.name = n.substr(nb, ne - nb + 1);
    } else {
      a.email = e;
    }
    out.push_back(std::move(a));
    cur.clear();
  };
  for (char c : list) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ',' || c == ';')) flush();
    else cur += c;
  }
  flush();
  return out;
}

std::string encodeHeaderWord(const std::string& utf8) {
  if (plainAscii(utf8)) return utf8;
  // "=?UTF-8?B?" + "?=" take 12 of the 75; 63 characters of base64 hold 45 bytes (47 rounded to whole groups).
  const size_t maxBytes = 45;
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    size_t start = i;
    while (i < utf8.size()) {
      size_t n = utf8Len(uint8_t(utf8[i]));
      if (i + n - start > maxBytes) break;
      i += std::min(n, utf8.size() - i);
    }
    if (i == start) i = std::min(utf8.size(), start + utf8Len(uint8_t(utf8[start])));
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64(std::string_view(utf8).substr(start, i - start)) + "?=";
  }
  return out;
}

Status buildMime(const MailMessage& msg, int64_t datetime, int utcOffsetMinutes, std::string& out) {
  out.clear();
  auto bad = [](std::string why) { return Status::failure(Fault::Setting, std::move(why)); };
  if (!validEmail(msg.from.email)) return bad("sender address is not valid: " + msg.from.email);
  if (msg.to.empty() && msg.cc.empty() && msg.bcc.empty()) return bad("mail has no recipient");
  for (const auto* list : {&msg.to, &msg.cc, &msg.bcc})
    for (const auto& a : *list) {
      if (!validEmail(a.email)) return bad("recipient address is not valid: " + a.email);
      if (hasLineBreak(a.name)) return bad("recipient name has a line break");
    }
  if (hasLineBreak(msg.from.name) || hasLineBreak(msg.subject)) return bad("header text has a line break");
  if (!plainAscii(msg.bodyCharset) || msg.bodyCharset.find_first_of("\";") != std::string::npos)
    return bad("body charset is not valid");
  for (const auto& [k, v] : msg.headers)
    if (k.empty() || !plainAscii(k) || k.find(':') != std::string::npos || hasLineBreak(v))
      return bad("extra header is not valid: " + k);

  std::string h;
  if (!msg.to.empty() || msg.cc.empty()) {
    // Without to and cc (bcc only) the reader sees an empty group, never the bcc list.
    h += "To: ";
    if (msg.to.empty()) h += "undisclosed-recipients:;";
    for (size_t i = 0; i < msg.to.size(); ++i) h += (i ? ",\r\n " : "") + formatAddress(msg.to[i]);
    h += "\r\n";
  }
  if (!msg.cc.empty()) {
    h += "Cc: ";
    for (size_t i = 0; i < msg.cc.size(); ++i) h += (i ? ",\r\n " : "") + formatAddress(msg.cc[i]);
    h += "\r\n";
  }
  std::string body;
  // Leaf parts are written with their headers into `body`.
  auto textPart = [&](const std::string& type, const std::string& content) {
    std::string p = "Content-Type: " + type + "; charset=" + msg.bodyCharset + "\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    appendBase64Lines(p, content);
    return p;
  };
  std::string main;
  if (!msg.html.empty()) {
    std::string b = "=_alt_" + randomHex(12);
    main = "Content-Type: multipart/alternative; boundary=\"" + b + "\"\r\n\r\n";
    main += "--" + b + "\r\n" + textPart("text/plain", msg.text.empty() ? htmlToText(msg.html) : msg.text);
    main += "--" + b + "\r\n" + textPart("text/html", msg.html);
    main += "--" + b + "--\r\n";
  } else {
    main = textPart("text/plain", msg.text);
  }
  if (msg.attachments.empty()) {
    body = main;
  } else {
    std::string b = "=_mix_" + randomHex(12);
    body = "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n";
    body += "--" + b + "\r\n" + main;
    for (const auto& a : msg.attachments) {
      if (a.name.empty() || hasLineBreak(a.name)) return bad("attachment has no usable name");
      std::string content;
      if (a.fromMemory || !a.data.empty() || a.path.empty()) {
        content = a.data;
      } else {
        std::ifstream f(a.path, std::ios::binary);
        if (!f) return Status::failure(Fault::LocalFile, "attachment file cannot be read: " + a.path);
        std::ostringstream ss;
        ss << f.rdbuf();
        if (f.bad()) return Status::failure(Fault::LocalFile, "attachment file cannot be read: " + a.path);
        content = ss.str();
      }
      std::string type = a.contentType.empty() ? guessType(a.name) : a.contentType;
      if (hasLineBreak(type)) return bad("attachment type has a line break");
      body += "--" + b + "\r\n";
      if (plainAscii(a.name)) {
        body += "Content-Type: " + type + "; name=" + quoteParam(a.name) + "\r\n";
        body += "Content-Disposition: attachment; filename=" + quoteParam(a.name) + "\r\n";
      } else {
        body += "Content-Type: " + type + "; name=\"" + encodeHeaderWord(a.name) + "\"\r\n";
        body += "Content-Disposition: attachment; filename*=UTF-8''" + pctEncode(a.name) + "\r\n";
      }
      body += "Content-Transfer-Encoding: base64\r\n\r\n";
      appendBase64Lines(body, content);
    }
    body += "--" + b + "--\r\n";
  }
  std::string domain = msg.from.email.substr(msg.from.email.rfind('@') + 1);
  out = "From: " + formatAddress(msg.from) + "\r\n" + h;
  out += "Subject: " + encodeHeaderWord(msg.subject) + "\r\n";
  std::string date = rfcDate(datetime, utcOffsetMinutes);
  if (!date.empty()) out += "Date: " + date + "\r\n";
  out += "Message-ID: <" + randomHex(16) + "@" + domain + ">\r\n";
  for (const auto& [k, v] : msg.headers) out += k + ": " + encodeHeaderWord(v) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += body;
  return {};
}

// ---- SMTP ---------------------------------------------------------------

namespace {

class SmtpConversation {
 public:
  SmtpConversation(TcpSocket& s, int timeoutMs) : sock_(s), timeoutMs_(timeoutMs) {}

  // Reads one (possibly multi-line) reply; lines holds each line's text.
  Status reply(int& code, std::vector<std::string>& lines) {
    code = 0;
    lines.clear();
    for (;;) {
      std::string line;
      Status st = readLine(line);
      if (!st) return st;
      if (line.size() < 3 || !std::isdigit(uint8_t(line[0])) || !std::isdigit(uint8_t(line[1])) ||
          !std::isdigit(uint8_t(line[2])))
        return Status::failure(Fault::Protocol, "server sent no reply code: " + line.substr(0, 80));
      code = std::stoi(line.substr(0, 3));
      lines.push_back(line.size() > 4 ? line.substr(4) : "");
      if (line.size() == 3 || line[3] != '-') return {};
      if (lines.size() > 200) return Status::failure(Fault::Protocol, "server reply too long");
    }
  }

  Status command(const std::string& cmd, int& code, std::vector<std::string>& lines) {
    Status st = sock_.send(cmd + "\r\n", timeoutMs_);
    if (!st) return st;
    return reply(code, lines);
  }

  void resetBuffer() { buf_.clear(); }
  bool bufferEmpty() const { return buf_.empty(); }

 private:
  Status readLine(std::string& line) {
    for (;;) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        line = buf_.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        buf_.erase(0, nl + 1);
        return {};
      }
      if (buf_.size() > 65536) return Status::failure(Fault::Protocol, "server reply line too long");
      char chunk[4096];
      size_t got = 0;
      Status st = sock_.receive(chunk, sizeof chunk, got, timeoutMs_);
      if (!st) return st;
      if (got == 0) return Status::failure(Fault::Connect, "server closed the connection");
      buf_.append(chunk, got);
    }
  }

  TcpSocket& sock_;
  int timeoutMs_;
  std::string buf_;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += (s.empty() ? "" : " ") + l;
  return s;
}

bool hasCapability(const std::vector<std::string>& ehlo, const std::string& cap, std::string* rest = nullptr) {
  for (size_t i = 1; i < ehlo.size(); ++i) {
    std::string up = ehlo[i];
    std::transform(up.begin(), up.end(), up.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (up == cap || up.rfind(cap + " ", 0) == 0 || up.rfind(cap + "=", 0) == 0) {
      if (rest) *rest = up.size() > cap.size() ? up.substr(cap.size() + 1) : "";
      return true;
    }
  }
  return false;
}

}  // namespace

Status SmtpClient::send(const MailMessage& msg, SendReport& report) {
  report = {};
  std::string text;
  int64_t now = 0;
  int offset = 0;
  {
    // The Date header: the runtime clock's local time with the system's offset.
    std::time_t t = std::time(nullptr);
    std::tm lt{};
    localtime_r(&t, &lt);
    offset = int(lt.tm_gmtoff / 60);
    now = rt().clock.now();
  }
  Status st = buildMime(msg, now, offset, text);
  if (!st) return st;
  std::vector<std::pair<std::string, RecipientKind>> rcpts;
  for (auto& a : msg.to) rcpts.emplace_back(a.email, RecipientKind::To);
  for (auto& a : msg.cc) rcpts.emplace_back(a.email, RecipientKind::Cc);
  for (auto& a : msg.bcc) rcpts.emplace_back(a.email, RecipientKind::Bcc);
  return sendRaw(msg.from.email, rcpts, text, report);
}

Status SmtpClient::sendRaw(const std::string& from, const std::vector<std::pair<std::string, RecipientKind>>& rcpts,
                           const std::string& text, SendReport& report) {
  report = {};
  for (auto& [e, k] : rcpts) {
    RecipientResult r;
    r.email = e;
    r.kind = k;
    report.recipients.push_back(r);
  }
  if (opt_.host.empty()) return Status::failure(Fault::Setting, "no SMTP server set");
  if (!validEmail(from)) return Status::failure(Fault::Setting, "sender address is not valid: " + from);
  if (rcpts.empty()) return Status::failure(Fault::Setting, "mail has no recipient");
  for (auto& [e, k] : rcpts)
    if (!validEmail(e)) return Status::failure(Fault::Setting, "recipient address is not valid: " + e);
  if (hasLineBreak(opt_.heloName) || opt_.heloName.empty()) return Status::failure(Fault::Setting, "HELO name is not valid");

  int port = opt_.port ? opt_.port : (opt_.security == SmtpSecurity::Tls ? 465 : 25);
  TcpSocket sock;
  Status st = sock.connect(opt_.host, port, opt_.connectTimeoutMs);
  if (!st) return st;
  if (opt_.security == SmtpSecurity::Tls) {
    st = sock.startTls(opt_.host, opt_.tls, opt_.connectTimeoutMs);
    if (!st) return st;
  }
  SmtpConversation c(sock, opt_.ioTimeoutMs);
  int code = 0;
  std::vector<std::string> lines;
  auto fail = [&](Fault f, const std::string& what) {
    Status s = Status::failure(f, redact(what + ": " + std::to_string(code) + " " + joined(lines), opt_.password), 0, code);
    int qc;
    std::vector<std::string> ql;
    if (sock.isOpen()) c.command("QUIT", qc, ql);
    return s;
  };
  if (!(st = c.reply(code, lines))) return st;
  if (code != 220) return fail(Fault::Refused, "server refused the connection");
  std::vector<std::string> ehlo;
  auto hello = [&]() -> Status {
    Status s = c.command("EHLO " + opt_.heloName, code, lines);
    if (!s) return s;
    if (code == 250) {
      ehlo = lines;
      return {};
    }
    s = c.command("HELO " + opt_.heloName, code, lines);
    if (!s) return s;
    if (code != 250) return Status::failure(Fault::Refused, "server refused HELO: " + joined(lines), 0, code);
    ehlo.clear();
    return {};
  };
  if (!(st = hello())) return st;
  if (opt_.security == SmtpSecurity::StartTls) {
    if (!hasCapability(ehlo, "STARTTLS")) return fail(Fault::Tls, "server does not offer STARTTLS");
    if (!(st = c.command("STARTTLS", code, lines))) return st;
    if (code != 220) return fail(Fault::Tls, "server refused STARTTLS");
    if (!c.bufferEmpty()) return Status::failure(Fault::Protocol, "server sent data before the TLS handshake");
    if (!(st = sock.startTls(opt_.host, opt_.tls, opt_.ioTimeoutMs))) return st;
    c.resetBuffer();
    if (!(st = hello())) return st;
  }
  if (!opt_.user.empty()) {
    if (!sock.isTls() && !opt_.allowAuthWithoutTls)
      return fail(Fault::Setting, "login refused over a connection without TLS");
    std::string mechs;
    hasCapability(ehlo, "AUTH", &mechs);
    mechs = " " + mechs + " ";
    bool plain = mechs.find(" PLAIN ") != std::string::npos;
    bool login = mechs.find(" LOGIN ") != std::string::npos;
    SmtpAuth how = opt_.auth;
    if (how == SmtpAuth::Auto) {
      if (plain) how = SmtpAuth::Plain;
      else if (login) how = SmtpAuth::Login;
      else return fail(Fault::Login, "server offers no PLAIN or LOGIN authentication");
    }
    if (how == SmtpAuth::Plain) {
      std::string token = std::string(1, '\0') + opt_.user + std::string(1, '\0') + opt_.password;
      if (!(st = c.command("AUTH PLAIN " + base64(token), code, lines))) return st;
    } else {
      if (!(st = c.command("AUTH LOGIN", code, lines))) return st;
      if (code == 334 && (st = c.command(base64(opt_.user), code, lines)) && code == 334)
        st = c.command(base64(opt_.password), code, lines);
      if (!st) return st;
    }
    if (code != 235) {
      lines.clear();  // the server's text may echo what we sent
      return fail(Fault::Login, "login refused");
    }
  }
  if (!(st = c.command("MAIL FROM:<" + from + ">", code, lines))) return st;
  if (code != 250) return fail(Fault::Refused, "sender refused");
  int accepted = 0;
  for (auto& r : report.recipients) {
    if (!(st = c.command("RCPT TO:<" + r.email + ">", code, lines))) return st;
    r.reply = code;
    r.text = joined(lines);
    r.accepted = code == 250 || code == 251;
    if (r.accepted) ++accepted;
  }
  if (accepted == 0) {
    c.command("RSET", code, lines);
    return fail(Fault::Refused, "no recipient accepted");
  }
  if (!(st = c.command("DATA", code, lines))) return st;
  if (code != 354) return fail(Fault::Refused, "server refused the message");
  std::string data;
  data.reserve(text.size() + text.size() / 50 + 8);
  bool lineStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (lineStart && ch == '.') data += '.';
    if (ch == '\n' && (i == 0 || text[i - 1] != '\r')) data += '\r';
    data += ch;
    lineStart = ch == '\n';
  }
  if (!lineStart) data += "\r\n";
  data += ".\r\n";
  if (!(st = sock.send(data, opt_.ioTimeoutMs))) return st;
  if (!(st = c.reply(code, lines))) return st;
  report.dataReply = code;
  report.dataText = joined(lines);
  if (code != 250) return fail(Fault::Refused, "server refused the message");
  c.command("QUIT", code, lines);
  if (accepted < int(report.recipients.size())) {
    std::string who;
    for (auto& r : report.recipients)
      if (!r.accepted) who += (who.empty() ? "" : ", ") + r.email + " (" + std::to_string(r.reply) + ")";
    return Status::failure(Fault::Partial, "refused recipients: " + who);
  }
  return {};
}

}  // namespace xb::net

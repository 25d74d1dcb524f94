// The HTTP download routes of ftp_internet: a plain HTTP/1.0 request over a
// socket, a web client object and a request object, both over the runtime's
// HTTP client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "transfer/ftp_internet.h"
#include "xbase/net/http.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace fs = std::filesystem;
using xb::Value;

namespace trav {

namespace {

constexpr const char* kAgent = "Qvaro";
// The web client's home: the system library of the framework version 2.0.
constexpr const char* kSystemAssembly = "System, Version=2.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089";
// Size of the receive buffer in httpgetdata, the upper limit for a single recv.
constexpr size_t kBlock = 32768;
constexpr int kMaxReceives = 5000;  // the receive counter stays below this

bool hasHttp(const std::string& s) { return s.find("http://") != std::string::npos; }

std::string lastSegment(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Zero and negative settings mean 25 seconds, so 0 gives 25000 and 10 gives 10000. In the socket
// route this limits each single wait, not the whole download.
int timeoutMs(int seconds) { return (seconds > 0 ? seconds : 25) * 1000; }

// Waits for the descriptor within `ms` milliseconds of `deadline`-free time.
bool waitFor(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  int r;
  // A signal restarts the wait with the full time.
  do r = ::poll(&p, 1, ms);
  while (r < 0 && errno == EINTR);
  // poll also returns a positive count for an error or a hang-up, so true only means that the next
  // call on the socket will not block. That call then reports the error.
  return r > 0;
}

// Writes `data` to `file` through a temporary file beside it; an older file
// stays as it was when anything fails.
bool replaceFile(const std::string& file, const std::string& data) {
  // An empty name is how httpLocalFile reports a path it could not translate; it counts as a
  // failure here.
  return !file.empty() && xb::os::replaceFile(file, data);
}

// The Content-Length of a response whose header block has arrived; 0 when
// none is known yet.
int64_t contentLength(const std::string& resp) {
  size_t end = resp.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  std::string head = xb::lower(resp.substr(0, end));
  // The leading CR LF ties the match to the start of a header line, so "x-content-length:" is not
  // taken for it. The head was lowered beforehand because header names ignore case.
  size_t p = head.find("\r\ncontent-length:");
  if (p == std::string::npos) return 0;
  // 17 is the length of the searched text: two for the CR LF and fifteen for "content-length:".
  p += 17;
  while (p < head.size() && head[p] == ' ') ++p;
  // Digits are taken only while the value is below 2 to the 50th, so the multiplication by ten
  // cannot overflow 64 bits.
  int64_t v = 0;
  while (p < head.size() && head[p] >= '0' && head[p] <= '9' && v < (int64_t(1) << 50)) v = v * 10 + (head[p++] - '0');
  return v;
}

// The status code of "HTTP/x.y NNN ..."; 0 when the line is not one.
int statusCode(const std::string& resp) {
  if (resp.compare(0, 5, "HTTP/") != 0) return 0;
  // In "HTTP/1.1 200 OK" the blank is at 8, so the digits at 9 to 11 give 200. Fewer than three
  // characters after the blank, or one that is no digit, gives 0, which httpgetdata rejects.
  size_t sp = resp.find(' ');
  if (sp == std::string::npos || sp + 4 > resp.size()) return 0;
  int code = 0;
  for (size_t i = sp + 1; i < sp + 4; ++i) {
    if (resp[i] < '0' || resp[i] > '9') return 0;
    code = code * 10 + (resp[i] - '0');
  }
  return code;
}

// A missing argument, or one that is neither text nor binary, reads as an empty string, so the
// bound methods need no checks on the argument count.
std::string argText(const std::vector<Value>& a, size_t i) {
  return i < a.size() && (a[i].isText() || a[i].kind() == xb::Kind::Binary) ? a[i].str() : std::string();
}

}  // namespace

std::string ftp_internet::httpAddress(const std::string& name) const {
  return "http://" + xb::alltrim(httpserver) + xb::alltrim(httppath) + "/" + name;
}

std::string ftp_internet::httpLocalFile(const std::string& name) const {
  // Without a folder the name stays in the default folder, not the root.
  std::string file = !lctarget.empty() ? lctarget : lcfulladr.empty() ? name : lcfulladr + "/" + name;
  try {
    return xb::os::translate(file);
  } catch (const xb::Error&) {
    return {};
  }
}

bool ftp_internet::http_getfile(const std::string& name) {
  http_decl();
  // httpName_ carries the wanted local name into httpgetdata, which takes only the address. It is
  // cleared afterwards so that a direct call of httpgetdata falls back to the last segment of its
  // own address.
  httpName_ = hasHttp(name) ? lastSegment(name) : name;
  std::string url = hasHttp(name) ? name : httpAddress(name);
  bool ok = httpgetdata(url);
  httpName_.clear();
  return ok;
}

bool ftp_internet::httpgetdata(const std::string& url) {
  std::string ip = http_getip(http_urlgetserver(url));
  if (ip.empty()) return false;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Closes the socket on every return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (!http_connectto(fd, ip, nhttpport)) return false;

  int ms = timeoutMs(ntimeout);
  // Asking with HTTP/1.0 means that the body comes without chunked encoding and that the server
  // closing the connection can mark its end, which is what the receive loop waits for.
  std::string request = "GET " + url + " HTTP/1.0\r\nUser-Agent: " + kAgent +
                        "\r\nReferer: Using Sockets sample code\r\n\r\n";
  size_t off = 0;
  while (off < request.size()) {
    // http_connectto leaves the socket non-blocking, so each send and recv is preceded by a wait.
    // An EAGAIN simply leads back to it.
    if (!waitFor(fd, POLLOUT, ms)) return false;
    // MSG_NOSIGNAL turns a connection closed by the server into an error return; otherwise SIGPIPE
    // could end the process. A partial send is normal, and off moves on by what was taken.
    ssize_t n = ::send(fd, request.data() + off, request.size() - off, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    off += size_t(n);
  }

  std::string resp;
  int64_t expected = 0;
  std::string block(kBlock, '\0');
  for (int count = 1; count < kMaxReceives; ++count) {
    if (!waitFor(fd, POLLIN, ms)) return false;  // no answer within the time-out
    ssize_t n = ::recv(fd, block.data(), kBlock, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      // Undoes the increment made by continue, so an interrupted receive does not use up one of
      // the allowed passes.
      --count;
      continue;
    }
    if (n < 0) {
      if (count == 1) return false;
      break;
    }
    if (n == 0) break;
    resp.append(block.data(), size_t(n));
    // The length is looked for until the header block is complete and has one. It only feeds the
    // progress display; the loop does not stop on it.
    if (expected == 0) {
      expected = contentLength(resp);
      if (expected != 0) setFtpvelkost(expected);
    }
    setFtpprenesene(std::to_string(resp.size()));
  }
  if (resp.empty()) return false;
  // Only a success answer is a file; an error page leaves the local file alone.
  int code = statusCode(resp);
  if (code < 200 || code > 299) return false;
  size_t body = resp.find("\r\n\r\n");
  if (body == std::string::npos) return false;
  // The four bytes skipped are the CR LF CR LF that closes the headers. The rest is stored as it
  // came, binary content included.
  return replaceFile(httpLocalFile(httpName_.empty() ? lastSegment(url) : httpName_), resp.substr(body + 4));
}

bool ftp_internet::http_connectto(int socket, const std::string& ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  // Only a numeric IPv4 address is accepted, so http_getip has to resolve the name first.
  if (::inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) return false;
  int flags = ::fcntl(socket, F_GETFL, 0);
  // Non-blocking mode is what lets the connect be limited in time. It stays set for the transfer
  // that follows.
  if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  int r = ::connect(socket, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (r != 0 && errno != EINPROGRESS) return false;
  if (r != 0) {
    if (!waitFor(socket, POLLOUT, timeoutMs(ntimeout))) return false;
    // Becoming writable only tells that the attempt has finished. SO_ERROR tells whether it
    // succeeded: 0 is a connection, anything else is the error it ended with.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return false;
  }
  return true;
}

// A wait of zero milliseconds: it looks and returns at once.
bool ftp_internet::http_isdataavailable(int socket) { return waitFor(socket, POLLIN, 0); }

// The first IPv4 address found is returned as text, and a failed lookup gives an empty string.
// Hosts that have only IPv6 addresses therefore fail here.
std::string ftp_internet::http_getip(const std::string& host) {
  if (host.empty()) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return {};
  char text[INET_ADDRSTRLEN] = {};
  auto* sa = reinterpret_cast<sockaddr_in*>(res->ai_addr);
  ::inet_ntop(AF_INET, &sa->sin_addr, text, sizeof text);
  ::freeaddrinfo(res);
  return text;
}

std::string ftp_internet::http_urlgetserver(const std::string& url) {
  std::string s = url;
  size_t scheme = s.find("://");
  if (scheme != std::string::npos) s = s.substr(scheme + 3);
  s = s.substr(0, s.find_first_of("/?#"));
  size_t at = s.rfind('@');
  if (at != std::string::npos) s = s.substr(at + 1);
  if (!s.empty() && s[0] == '[') return s.substr(1, s.find(']') == std::string::npos ? std::string::npos : s.find(']') - 1);
  return s.substr(0, s.find(':'));
}

double ftp_internet::buf2dword(const std::string& bytes) { return chartobin(bytes.substr(0, 4)); }

// Four bytes, lowest first: 258 gives 02 01 00 00. A negative number is taken as two's complement,
// so -1 gives four FF bytes, and values too large are held at the maximum.
std::string ftp_internet::num2dword(double n) {
  if (n < 0) n += 4294967296.0;
  uint32_t v = n >= 4294967296.0 ? 0xffffffffu : uint32_t(n);
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[size_t(i)] = char((v >> (8 * i)) & 0xff);
  return out;
}

// Two bytes, lowest first. Unlike num2dword, values too large wrap round: 70000 keeps 4464, which
// is 70 11 in hexadecimal.
std::string ftp_internet::num2word(double n) {
  if (n < 0) n += 65536.0;
  uint32_t v = uint32_t(n) & 0xffffu;
  return std::string{char(v & 0xff), char((v >> 8) & 0xff)};
}

std::shared_ptr<xb::Object> ftp_internet::createclrinstance(const std::string& library, const std::string& className,
                                                            std::string& error) {
  error.clear();
  // The web client is the one class that can be made here, from any assembly whose name begins
  // with "system" in any case. Other requests give a null pointer and a message in error.
  if (xb::lower(className) == "system.net.webclient" && xb::lower(library).rfind("system", 0) == 0) {
    auto client = std::make_shared<clr_webclient>();
    client->ntimeout = ntimeout;
    return client;
  }
  error = "Could not load type '" + className + "' from assembly '" + library + "'.";
  return nullptr;
}

bool ftp_internet::chttp_getfile(const std::string& name) {
  std::string local = httpLocalFile(name);
  std::string url = httpAddress(name);
  std::string error;
  auto obj = createclrinstance(kSystemAssembly, "System.Net.WebClient", error);
  auto* client = dynamic_cast<clr_webclient*>(obj.get());
  if (!client || local.empty()) return false;
  return client->DownloadFile(url, local);
}

bool ftp_internet::msxml_getfile(const std::string& name) {
  std::string url = hasHttp(name) ? name : httpAddress(name);
  std::shared_ptr<xb::Object> req;
  // An object already held in the variable xmlhttp is used again. Otherwise the first registered
  // class of the two below is created.
  if (auto* v = xb::vars().find("xmlhttp"); v && !v->isArray() && v->value.kind() == xb::Kind::Object)
    req = v->value.obj();
  if (!req) {
    for (const char* cls : {"MSXML2.XMLHTTP.6.0", "MSXML2.XMLHTTP.3.0"}) {
      if (!xb::classRegistered(cls)) continue;
      req = xb::createObject(cls);
      break;
    }
  }
  if (!req) return false;
  std::string local = httpLocalFile(hasHttp(name) ? lastSegment(name) : name);
  try {
    // Only the program's own request class has this field; any other object is driven purely by
    // method and property names.
    if (auto* own = dynamic_cast<xmlhttp_request*>(req.get())) own->ntimeout = ntimeout;
    req->call("open", {Value::character("GET"), Value::character(url), Value::logical(false)});
    req->call("setRequestHeader", {Value::character("Content-Type"), Value::character("text/xml; charset=utf-8")});
    req->call("send");
    // The program's own request is finished when send returns, so the first pass leaves the loop.
    // The count bounds the polling for any other object.
    for (int i = 0; i < 30000; ++i) {
      Value state = req->get("readyState");
      if (state.isNumeric() && state.toDouble() == 4) break;
    }
    Value status = req->get("status");
    // Only status 200 is accepted, which is narrower than the 200 to 299 range of httpgetdata.
    if (!status.isNumeric() || status.toDouble() != 200) return false;
    Value body = req->get("responseBody");
    return replaceFile(local, body.str());
  } catch (const xb::Error&) {
    return false;
  }
}

// The result is returned as a flag with its text in lasterror. chttp_getfile uses the flag, while
// the bound method further down turns a failure into error 1429.
bool clr_webclient::DownloadFile(const std::string& url, const std::string& file) {
  xb::net::HttpClient client;
  xb::net::HttpRequest r;
  r.url = url;
  r.outputFile = file;
  r.connectTimeoutMs = timeoutMs(ntimeout);
  r.ioTimeoutMs = timeoutMs(ntimeout);
  xb::net::HttpResponse resp;
  xb::net::Status st = client.send(r, resp);
  lasterror = st ? std::string() : st.text;
  return bool(st);
}

XB_DEFINE_CLASS(clr_webclient, xb::Object, b) {
  b.prop("lasterror", &clr_webclient::lasterror);
  b.method("DownloadFile", [](clr_webclient& o, std::vector<Value>& a) {
    if (!o.DownloadFile(argText(a, 0), argText(a, 1)))
      throw xb::Error(1429, "OLE IDispatch exception: " + o.lasterror);
    return Value::logical(true);
  });
}

void xmlhttp_request::open(const std::string& method, const std::string& url) {
  method_ = method.empty() ? "GET" : xb::upper(method);
  url_ = url;
  // Headers of the previous request are dropped here, so setRequestHeader has to come after open
  // and before send.
  headers_.clear();
  readyState = 1;
  status = 0;
  statusText.clear();
  responseBody.clear();
}

void xmlhttp_request::setRequestHeader(const std::string& name, const std::string& value) {
  headers_.emplace_back(name, value);
}

void xmlhttp_request::send(const std::string& body) {
  xb::net::HttpClient client;
  xb::net::HttpRequest r;
  r.method = method_;
  r.url = url_;
  r.headers = headers_;
  r.body = body;
  r.connectTimeoutMs = timeoutMs(ntimeout);
  r.ioTimeoutMs = timeoutMs(ntimeout);
  xb::net::HttpResponse resp;
  // Failure is not thrown. readyState becomes 4 in either case, and the caller judges the outcome
  // by status, as msxml_getfile does.
  client.send(r, resp);
  status = resp.status;
  // Servers may leave out the reason phrase; a plain 200 then still reads "OK".
  statusText = resp.reason.empty() && resp.status == 200 ? "OK" : resp.reason;
  responseBody = std::move(resp.body);
  readyState = 4;
}

XB_DEFINE_CLASS(xmlhttp_request, xb::Object, b) {
  b.readOnly("readyState", &xmlhttp_request::readyState).readOnly("status", &xmlhttp_request::status);
  b.readOnly("statusText", &xmlhttp_request::statusText);
  b.prop(
      "responseBody", [](const xmlhttp_request& o) { return Value::binary(o.responseBody); }, {});
  b.method("open", [](xmlhttp_request& o, std::vector<Value>& a) {
    o.open(argText(a, 0), argText(a, 1));
    return Value::logical(true);
  });
  b.method("setRequestHeader", [](xmlhttp_request& o, std::vector<Value>& a) {
    o.setRequestHeader(argText(a, 0), argText(a, 1));
    return Value::logical(true);
  });
  b.method("send", [](xmlhttp_request& o, std::vector<Value>& a) {
    o.send(argText(a, 0));
    return Value::logical(true);
  });
}

}  // namespace trav

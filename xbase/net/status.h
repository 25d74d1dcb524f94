// xb::net::Status: the outcome of one network operation. Every public method of
// the network layer answers one instead of throwing; a failure names its kind,
// the library's or the system's code, the server's reply code where one came,
// and a text for the message log. No text ever carries a password.
#pragma once

#include <string>

namespace xb::net {

enum class Fault {
  None,
  Setting,     // a bad argument or setting (empty host, a path with a line break)
  Connect,     // the server could not be reached (refused, unknown host)
  Timeout,     // connect, send or receive took longer than its limit
  Login,       // user name or password refused
  HostKey,     // SSH host key unknown or different from the known-hosts file
  Tls,         // TLS handshake or certificate check failed
  NotFound,    // remote file or folder missing
  Refused,     // the server refused a command (delete, rename, make folder, recipient)
  HttpStatus,  // an HTTP answer outside 200..299; reply holds the status
  Redirects,   // more redirects than allowed (a loop)
  Cancelled,   // the caller's progress callback asked to stop
  LocalFile,   // a local file could not be read or written
  Protocol,    // the peer answered something we cannot use
  Partial,     // a mail went to some recipients only
};

struct Status {
  Fault fault = Fault::None;
  int code = 0;       // library or errno code, 0 where none applies
  int reply = 0;      // last FTP/SMTP reply code or HTTP status, 0 when none came
  std::string text;   // human-readable reason; empty on success

  bool ok() const { return fault == Fault::None; }
  explicit operator bool() const { return ok(); }

  static Status failure(Fault f, std::string text, int code = 0, int reply = 0) {
    Status s;
    s.fault = f;
    s.text = std::move(text);
    s.code = code;
    s.reply = reply;
    return s;
  }
};

// Name of a fault for messages and test output ("timeout", "login", ...).
const char* faultName(Fault f);

// Removes every occurrence of `secret` from `text` (for error texts built from
// server answers); an empty secret leaves the text as it is.
std::string redact(std::string text, const std::string& secret);

}  // namespace xb::net

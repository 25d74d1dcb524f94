// Mail: a MIME message built by us and sent over SMTP.
//
// buildMime() turns a MailMessage into the message text: UTF-8 bodies (HTML
// with a plain alternative), attachments from files or memory under their
// names, non-ASCII header words encoded as RFC 2047 encoded words. Blind-copy
// recipients never appear in the text; they are only envelope recipients.
//
// SmtpClient speaks SMTP itself over TcpSocket, so that each recipient's
// answer is known: plain, STARTTLS (never silently downgraded) or TLS from
// the start, AUTH PLAIN or LOGIN, one RCPT per to/cc/bcc address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xbase/net/socket.h"
#include "xbase/net/status.h"

namespace xb::net {

struct MailAddress {
  std::string email;    // local@domain, no angle brackets
  std::string name;     // display name, UTF-8, may be empty
};

struct MailAttachment {
  std::string name;         // file name shown to the reader, UTF-8
  std::string path;         // read from this file when `data` is empty and path is set
  std::string data;         // content given in memory (bytes)
  bool fromMemory = false;  // true: `data` is the content even when empty
  std::string contentType;  // empty: guessed from the name's extension
};

struct MailMessage {
  MailAddress from;
  std::vector<MailAddress> to, cc, bcc;
  std::string subject;      // UTF-8
  std::string text;         // plain body, UTF-8 (the alternative when html is set)
  std::string html;         // HTML body, UTF-8; empty: text only
  std::string bodyCharset = "utf-8";  // charset of text and html as given
  std::vector<MailAttachment> attachments;
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers, ASCII names
};

// Splits a list of addresses separated by commas or semicolons, "Name <a@b>"
// or bare "a@b"; blanks around entries are dropped, empty entries skipped.
std::vector<MailAddress> parseAddressList(const std::string& list);

// RFC 2047 form of a header text: unchanged when printable ASCII, otherwise
// "=?UTF-8?B?...?=" words of at most 75 characters, split between characters.
std::string encodeHeaderWord(const std::string& utf8);

// Builds the message text with CRLF line ends. `datetime` is the Date header's
// local time (ms since Julian day 0, as the runtime's clock gives it) and
// `utcOffsetMinutes` its offset. Fails (Fault::Setting) for a header value with
// a line break, an address that is not plain, or no recipient at all;
// Fault::LocalFile when an attachment file cannot be read.
Status buildMime(const MailMessage& msg, int64_t datetime, int utcOffsetMinutes, std::string& out);

enum class SmtpSecurity { None, StartTls, Tls };
enum class SmtpAuth { Auto, Plain, Login };

struct SmtpOptions {
  std::string host;
  int port = 0;                 // 0: 25, or 465 with Tls
  SmtpSecurity security = SmtpSecurity::None;
  std::string user;             // empty: no AUTH
  std::string password;
  SmtpAuth auth = SmtpAuth::Auto;
  TlsOptions tls;
  std::string heloName = "localhost";
  bool allowAuthWithoutTls = false;  // send the login over a connection without TLS
  int connectTimeoutMs = 25000;
  int ioTimeoutMs = 60000;
};

enum class RecipientKind { To, Cc, Bcc };

struct RecipientResult {
  std::string email;
  RecipientKind kind = RecipientKind::To;
  int reply = 0;          // the server's answer to RCPT (250, 550, ...); 0 when not asked
  std::string text;       // its text
  bool accepted = false;
};

struct SendReport {
  std::vector<RecipientResult> recipients;  // to, cc, bcc in that order
  int dataReply = 0;                        // answer to the end of the message
  std::string dataText;
};

class SmtpClient {
 public:
  explicit SmtpClient(SmtpOptions options) : opt_(std::move(options)) {}

  // Sends one message. Success: every recipient accepted it. Fault::Partial:
  // the server took the message for the recipients marked accepted only. Any
  // other fault: nothing was delivered (report says how far it came, per
  // recipient where RCPT was reached). Each call has its own connection.
  Status send(const MailMessage& msg, SendReport& report);

  // As send(), with the message text already built.
  Status sendRaw(const std::string& from, const std::vector<std::pair<std::string, RecipientKind>>& rcpts,
                 const std::string& text, SendReport& report);

 private:
  SmtpOptions opt_;
};

}  // namespace xb::net

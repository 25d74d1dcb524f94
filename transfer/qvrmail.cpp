/*
 * Sends one e-mail from the properties of a mail object, either straight over SMTP or by opening
 * the user's mail program with a prepared message. `send` chooses: the direct route goes through
 * `sendchilkatsmtp` or `sendsmtpmail`, which fill empty properties from the installation's public
 * variables and meet in `smtpSend`; otherwise `zistiklienta` names the mail program and the
 * matching method starts it. `createtext` is a separate earlier step that builds `cmessage` from
 * template tables and fills in their placeholders. Two more methods hand mail and its profile to
 * SQL Server's Database Mail over the second connection. The Outlook and Simple MAPI senders just
 * report failure here. Methods pass data to one another through the object's properties, so values
 * filled in by one call are still there for the next.
 */
#include "transfer/qvrmail.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "transfer/mail_transfers.h"
#include "xbase/data/cursor.h"
#include "xbase/data/session.h"
#include "xbase/net/http.h"
#include "xbase/net/mail.h"
#include "xbase/odbc/odbc.h"
#include "xbase/os/files.h"
#include "xbase/os/process.h"
#include "xbase/text/codepage.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

constexpr const char* kNoServer = "Nemáte nastavený server odchádzajúcej pošty (SMTP server).\nMaily nebudú odoslané...";
constexpr const char* kNoServerTitle = "Odoslanie e-mailov";
constexpr const char* kMapiMissing =
    "Chyba pri registrácii klienta elektronickej pošty. Správa nebude automaticky vytvorená.";
constexpr const char* kMapiTitle = "Vytvorenie e-mailu";
constexpr const char* kLongList =
    "Zoznam adries je dlhší ako povoľuje parameter pri volaní poštového programu.\n"
    "Tento zoznam bol preto presunutý do schránky, a vyvoláte ho vo Vašom poštovom programe\n"
    "pomocou klávesy CTRL+V alebo voľbou 'Vložiť' v nástrojovej lište";
constexpr const char* kLongListTitle = "Tvorba elektronickej pošty";
// Written in the default folder by `smtpSend` when the kit route fails; each failure replaces the
// text of the one before.
constexpr const char* kErrLog = "smtpchilkaterr.log";

// An empty prefix matches every text, so callers that search by prefix must rule out an empty one
// first, as `createtext` does.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A variable of another type counts as missing. The has... tests let a caller tell a missing
// setting from an empty or false one, which the ...Setting readers return alike.
bool hasText(const char* name) { return xb::vars().type(name) == 'C'; }
std::string textSetting(const char* name) { return hasText(name) ? xb::vars().get(name).str() : std::string(); }
bool hasFlag(const char* name) { return xb::vars().type(name) == 'L'; }
bool flagSetting(const char* name) { return hasFlag(name) && xb::vars().get(name).asBool(); }

// Replacements for starting a program and opening a URL, kept per runtime. While a function is
// empty, `spawn` and `openUrl` use the real system calls.
struct Seams {
  MailSpawner spawn;
  MailOpener open;
};
Seams& seams() { return xb::rt().ext<Seams>(); }

// Starts a program that outlives us: a grandchild in its own session, so the
// mail program stays open when this run ends.
bool spawnDetached(const std::vector<std::string>& argv) {
  // Without this, `args[0]` below would be the closing null pointer.
  if (argv.empty()) return false;
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::setsid();
    // The second fork lets the middle process exit at once: the parent's `waitpid` returns without
    // waiting for the mail program, and the orphaned grandchild is reaped by the system instead of
    // staying a zombie of ours.
    pid_t again = ::fork();
    if (again != 0) ::_exit(again < 0 ? 1 : 0);
    // The mail program must not hold or write to our standard streams, so all three are pointed at
    // the null device before the exec.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    // `execvp` wants an array of non-const pointers that ends in null. The pointers refer to the
    // strings in `argv`, which the forked copy keeps until the exec replaces it.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  // True means that the grandchild was created. A failed exec ends the grandchild with 127, and
  // nobody waits for that status, so a wrong program path still gives true here.
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

bool spawn(const std::vector<std::string>& argv) {
  if (seams().spawn) return seams().spawn(argv);
  return spawnDetached(argv);
}

bool openUrl(const std::string& url) {
  if (seams().open) return seams().open(url);
  std::string err;
  bool ok = xb::os::openDocument(url, &err);
  if (!ok) xb::logMessage("mailto: " + err);
  return ok;
}

std::string inFolder(const std::string& name) { return xb::os::addBs(xb::os::defaultFolder()) + name; }

// Replaces a file through a temporary one, so a reader never sees half of it.
void replaceFile(const std::string& path, const std::string& text) {
  // The temporary file lies beside the target, so the rename stays within one file system and
  // swaps the file in one step.
  std::string tmp = path + ".tmp";
  {
    // The inner block closes and flushes the stream before the rename; otherwise the file could be
    // put in place with part of its text still in the buffer.
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return;
    f << text;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  // After a failed rename the old file stays as it was and the temporary one is cleared away.
  if (ec) std::filesystem::remove(tmp, ec);
}

// Single quotes delimit the values in Thunderbird's -compose argument, so one inside a subject
// would end the value early: "O'Neil" becomes "ONeil".
std::string withoutQuotes(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\''), s.end());
  return s;
}

// A file in the temporary folder that is left for the mail program to read.
std::string bodyFile(const std::string& text, bool html) {
  std::string folder = xb::os::tempFolder();
  if (folder.empty()) folder = std::filesystem::temp_directory_path().string();
  std::string tmpl = xb::os::addBs(folder) + "qvrmail-XXXXXX";
  // `mkstemp` creates the file under a unique name, readable by its owner only, but needs the X's
  // at the very end of the template. The extension is therefore added by a rename afterwards; if
  // that fails, the name without extension is used. An empty result means that no file could be
  // created, and the caller leaves the message out.
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return {};
  ::close(fd);
  std::string path = tmpl + (html ? ".html" : ".txt");
  std::error_code ec;
  std::filesystem::rename(tmpl, path, ec);
  if (ec) path = tmpl;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return path;
}

// Strips blanks, one pair of enclosing double quotes, then the blanks inside them. A single quote
// mark on its own is left, since a pair needs at least two characters.
std::string unquoted(std::string s) {
  s = xb::alltrim(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return xb::alltrim(s);
}

std::string displayText(const Value& v) {
  if (v.isNull()) return {};
  if (v.isText()) return xb::alltrim(v.str());
  return xb::alltrim(xb::transform(v));
}

// False means that the field is missing or the table stands at its end, so the caller may look
// elsewhere. A null field is still a hit and gives empty text.
bool textOfField(xb::Cursor& c, const std::string& field, std::string& out) {
  if (!c.hasField(field) || c.eof()) return false;
  out = displayText(c.get(field));
  return true;
}

// The value that a template placeholder names: a field of `mymail`, alias.field
// of another open table, or a public variable. Only looked up, never run.
bool placeholderValue(const std::string& name, std::string& out) {
  auto& s = xb::session();
  size_t dot = name.find('.');
  // A dotted name is settled by its table alone: "firma.nazov" reads field `nazov` of alias
  // `firma`, and if that fails there is no fallback to `mymail` or a variable.
  if (dot != std::string::npos) {
    xb::Cursor* c = s.cursor(name.substr(0, dot));
    return c && textOfField(*c, name.substr(dot + 1), out);
  }
  // A field of `mymail` is tried first and so hides a public variable of the same name.
  if (xb::Cursor* c = s.cursor("mymail"); c && textOfField(*c, name, out)) return true;
  if (xb::validVarName(name) && xb::vars().exists(name) && !xb::vars().isArray(name)) {
    out = displayText(xb::vars().get(name));
    return true;
  }
  return false;
}

// Whether a text field of the current row begins with `prefix`.
bool identBegins(xb::Cursor& c, const std::string& prefix) {
  // Comparing by prefix lets a short identifier match a field padded with blanks. It also lets
  // "OBJ" match "OBJ2", so the identifiers of a table should not begin with one another.
  if (!c.hasField("ident")) return false;
  Value v = c.get("ident");
  return v.isText() && startsWith(v.str(), prefix);
}

std::string fieldText(xb::Cursor& c, const char* name) {
  if (!c.hasField(name)) return {};
  Value v = c.get(name);
  return v.isText() ? v.str() : std::string();
}

// On success the table stays at the first matching row, and `createtext` reads its fields from
// there. Without a match the table is left at its end.
bool findIdent(xb::Cursor& c, const std::string& prefix) {
  for (c.goTop(); !c.eof(); c.skip())
    if (identBegins(c, prefix)) return true;
  return false;
}

constexpr int kCodepage = 1250;

// Checks the length given by each lead byte and that the following bytes are continuation bytes.
// The bytes C3 A1 pass: C3 announces two bytes and A1 has the form 10xxxxxx. The Windows-1250
// letter E1 followed by "n" (6E) fails, since E1 announces three bytes and 6E is no continuation.
// Empty and pure ASCII text pass.
bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// The second pattern leaves out the closing quote, so it finds the quoted form used by a short
// HTML meta charset tag.
bool declaresUtf8(const std::string& html) {
  std::string l = xb::lower(html);
  return l.find("charset=utf-8") != std::string::npos || l.find("charset=\"utf-8") != std::string::npos;
}

// Drops whatever stands before the first tag, such as a byte order mark. Text without a "<"
// becomes empty, so plain text does not survive as an HTML body.
std::string fromFirstTag(const std::string& html) {
  size_t lt = html.find('<');
  return lt == std::string::npos ? std::string() : html.substr(lt);
}

// The HTML body of a queue row or a caller's text, as sent (UTF-8, from its
// first "<"). A body that declares UTF-8 but reached us through a table in
// Windows-1250 holds the UTF-8 bytes as Windows-1250 letters: those bytes
// are its text. A body that reads right already is left as it is.
std::string preparedHtml(const std::string& html) {
  if (declaresUtf8(html)) {
    std::string bytes = xb::fromUtf8(html, kCodepage);
    // All three tests are needed. For "á" stored as the two letters "Ăˇ", the Windows-1250 bytes
    // are C3 A1, which differ from the input, are valid UTF-8 and convert back to the same input,
    // so they are taken as the text. Pure ASCII fails the first test, a correct "á" followed by a
    // plain letter fails the second, and text with letters that Windows-1250 lacks fails the
    // third.
    if (bytes != html && validUtf8(bytes) && xb::toUtf8(bytes, kCodepage) == html) return fromFirstTag(bytes);
  }
  return fromFirstTag(html);
}

// The HTML body of a file (bytes): UTF-8 when its bytes are UTF-8 (as one
// that declares UTF-8 is), otherwise the system's Windows-1250.
std::string preparedHtmlFile(const std::string& bytes) {
  if (validUtf8(bytes)) return fromFirstTag(bytes);
  return fromFirstTag(xb::toUtf8(bytes, kCodepage));
}

// Compares whole entries without regard to case, so a listed domain does not cover the hosts below
// it. For host "mx2" and list "mx1, MX2" the first entry ends at the comma at 3, the next starts
// at 4 and matches once trimmed and lowered. Empty entries, as after a trailing comma, are passed
// over, and an empty host is never listed.
bool hostListed(const std::string& host, const std::string& list) {
  std::string h = xb::lower(xb::alltrim(host));
  if (h.empty()) return false;
  size_t from = 0;
  while (from <= list.size()) {
    size_t comma = list.find_first_of(",;", from);
    std::string entry = xb::lower(xb::alltrim(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
    if (!entry.empty() && entry == h) return true;
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return false;
}

// The installation's login goes to the installation's server and the hosts
// listed for it only.
bool installationLoginAllowed(const std::string& host) {
  return hostListed(host, textSetting("e_smsmai")) || hostListed(host, textSetting(kMailAllowedHostsSetting));
}

std::string failureText(const xb::net::Status& st, const xb::net::SendReport& report,
                        const std::vector<std::string>& secrets) {
  std::string out = std::string("SMTP: ") + xb::net::faultName(st.fault);
  if (st.reply) out += " (" + std::to_string(st.reply) + ")";
  if (!st.text.empty()) out += ": " + st.text;
  out += "\r\n";
  // Lists the recipients that the server refused with a reply code; those never answered for have
  // no code and are left out.
  for (const auto& r : report.recipients)
    if (!r.accepted && r.reply) out += "  " + r.email + ": " + std::to_string(r.reply) + " " + r.text + "\r\n";
  // The passwords are removed last, from the assembled text, because the server's own replies are
  // part of it by then.
  for (const auto& s : secrets) out = xb::net::redact(out, s);
  return out;
}

// The order counts: "Database Mail XPs" is an advanced option, which `sp_configure` refuses until
// "show advanced options" is in effect. The last batch sends the mail; its ?names are the keys
// that `senddbmail` fills in.
const std::vector<std::string> kDbMailBatches = {
    "EXEC sp_configure 'show advanced options', 1; RECONFIGURE;",
    "EXEC sp_configure 'Database Mail XPs', 1; RECONFIGURE;",
    "EXEC msdb.dbo.sp_send_dbmail @profile_name = ?profile, @recipients = ?recipients, "
    "@copy_recipients = ?copy_recipients, @subject = ?subject, @body = ?body, @body_format = 'HTML', "
    "@file_attachments = ?file_attachments"};

// The bound values are copied into variables first, so each marker occurs once although the values
// are used repeatedly. Account, profile and the link between them are created in one transaction:
// a non-zero result from any of the three procedures rolls back all of them, so no account is left
// without its profile.
const std::string kDbMailProfileBatch =
    "DECLARE @profile sysname, @account sysname, @server sysname, @email nvarchar(128), @display nvarchar(128), @rv int;\n"
    "SET @profile = ?profile; SET @account = ?account; SET @server = ?server; SET @email = ?email; "
    "SET @display = ?display;\n"
    "IF EXISTS (SELECT 1 FROM msdb.dbo.sysmail_profile WHERE name = @profile)\n"
    "BEGIN\n"
    "  EXEC msdb.dbo.sysmail_delete_profile_sp @profile_name = @profile;\n"
    "  RETURN;\n"
    "END\n"
    "IF EXISTS (SELECT 1 FROM msdb.dbo.sysmail_account WHERE name = @account)\n"
    "BEGIN\n"
    "  RAISERROR('The specified Database Mail account (%s) already exists.', 16, 1, @account);\n"
    "  RETURN;\n"
    "END\n"
    "BEGIN TRANSACTION;\n"
    "EXEC @rv = msdb.dbo.sysmail_add_account_sp @account_name = @account, @email_address = @email, "
    "@display_name = @display, @mailserver_name = @server;\n"
    "IF @rv <> 0\n"
    "BEGIN\n"
    "  RAISERROR('Failed to create the specified Database Mail account (%s).', 16, 1, @account);\n"
    "  ROLLBACK TRANSACTION;\n"
    "  RETURN;\n"
    "END\n"
    "EXEC @rv = msdb.dbo.sysmail_add_profile_sp @profile_name = @profile;\n"
    "IF @rv <> 0\n"
    "BEGIN\n"
    "  RAISERROR('Failed to create the specified Database Mail profile (%s).', 16, 1, @profile);\n"
    "  ROLLBACK TRANSACTION;\n"
    "  RETURN;\n"
    "END\n"
    "EXEC @rv = msdb.dbo.sysmail_add_profileaccount_sp @profile_name = @profile, @account_name = @account, "
    "@sequence_number = 1;\n"
    "IF @rv <> 0\n"
    "BEGIN\n"
    "  RAISERROR('Failed to associate the speficied profile with the specified account (%s).', 16, 1, @account);\n"
    "  ROLLBACK TRANSACTION;\n"
    "  RETURN;\n"
    "END\n"
    "COMMIT TRANSACTION;";

// Runs a batch on the second connection with the values bound by name.
void execBound(int h, const std::string& sql, const std::map<std::string, Value>& values) {
  // The marker's name is lowered before the lookup, so the keys of `values` must be lower case. A
  // marker without a key is bound as null.
  xb::odbc::ParamSource source = [&values](const xb::odbc::Marker& m) {
    auto it = values.find(xb::lower(m.name));
    return it == values.end() ? Value::null() : it->second;
  };
  xb::odbc::exec(h, sql, "", source);
}

// For optional procedure parameters: null stands for "not given", which differs from an empty list
// of addresses or files.
Value textOrNull(const std::string& s) { return s.empty() ? Value::null() : Value::character(s); }

// The registration box of the Simple MAPI senders.
bool mapiMissing() {
  xb::messageBox(kMapiMissing, xb::mb::Ok | xb::mb::IconExclamation, kMapiTitle);
  return false;
}

}  // namespace

// Setting an empty function brings back the built-in behaviour; the same goes for the opener.
void setMailSpawner(MailSpawner fn) { seams().spawn = std::move(fn); }
void setMailOpener(MailOpener fn) { seams().open = std::move(fn); }

// Ties the property and method names used by callers at run time to the C++ members. The names
// here are the interface, so a member may be renamed but its string may not; `namespace_` carries
// its underscore because the plain word is reserved in C++.
XB_DEFINE_CLASS(qvrmail, xb::Object, b) {
  b.prop("crecipient", &qvrmail::crecipient)
      .prop("ccclist", &qvrmail::ccclist)
      .prop("cbcclist", &qvrmail::cbcclist)
      .prop("csubject", &qvrmail::csubject)
      .prop("cmessage", &qvrmail::cmessage)
      .prop("lhtml", &qvrmail::lhtml)
      .prop("chtmlstr", &qvrmail::chtmlstr)
      .prop("cmhtfile", &qvrmail::cmhtfile)
      .prop("smtp_html", &qvrmail::smtp_html)
      .prop("cattachment", &qvrmail::cattachment)
      .prop("cdataattachment", &qvrmail::cdataattachment)
      .prop("cdataattfilename", &qvrmail::cdataattfilename)
      .prop("caliasattachment", &qvrmail::caliasattachment)
      .prop("csender", &qvrmail::csender)
      .prop("csmtphost", &qvrmail::csmtphost)
      .prop("c_ipadresa", &qvrmail::c_ipadresa)
      .prop("smtpport", &qvrmail::smtpport)
      .prop("smtpusername", &qvrmail::smtpusername)
      .prop("smtppassword", &qvrmail::smtppassword)
      .prop("tls_ssl", &qvrmail::tls_ssl)
      .prop("smtpssl", &qvrmail::smtpssl)
      .prop("csmtpport", &qvrmail::csmtpport)
      .prop("csmtpusername", &qvrmail::csmtpusername)
      .prop("csmtppassword", &qvrmail::csmtppassword)
      .prop("ldirect", &qvrmail::ldirect)
      .prop("lchilkat", &qvrmail::lchilkat)
      .prop("lbatch", &qvrmail::lbatch)
      .prop("ltest", &qvrmail::ltest)
      .prop("lzobrnosend", &qvrmail::lzobrnosend)
      .prop("nretval", &qvrmail::nretval)
      .prop("cclient", &qvrmail::cclient)
      .prop("cfilename", &qvrmail::cfilename)
      .prop("lshowoutlook", &qvrmail::lshowoutlook)
      .prop("ooutlook", &qvrmail::ooutlook)
      .prop("namespace", &qvrmail::namespace_)
      .prop("outlook_signature", &qvrmail::outlook_signature)
      .prop("cusername", &qvrmail::cusername)
      .prop("cpassword", &qvrmail::cpassword)
      .prop("cerrormsg", &qvrmail::cerrormsg)
      .prop("cidmailident", &qvrmail::cidmailident)
      .prop("cmessagetxt", &qvrmail::cmessagetxt)
      .prop("cmessagehtm", &qvrmail::cmessagehtm)
      .prop("mht_info1", &qvrmail::mht_info1)
      .prop("mht_info2", &qvrmail::mht_info2)
      .prop("mht_info3", &qvrmail::mht_info3)
      .prop("mht_info4", &qvrmail::mht_info4)
      .prop("mht_info5", &qvrmail::mht_info5)
      .prop("mht_info6", &qvrmail::mht_info6);
  b.method("send", [](qvrmail& o, std::vector<Value>&) { return Value::number(o.send()); });
  b.method("sendchilkatsmtp", [](qvrmail& o, std::vector<Value>&) { return Value::number(o.sendchilkatsmtp()); });
  b.method("sendsmtpmail", [](qvrmail& o, std::vector<Value>&) { return Value::number(o.sendsmtpmail()); });
  // Methods without a result of their own answer true whatever happened inside, so a caller cannot
  // read success from it.
  b.method("zistiklienta", [](qvrmail& o, std::vector<Value>&) {
    o.zistiklienta();
    return Value::logical(true);
  });
  b.method("send_thunderbird", [](qvrmail& o, std::vector<Value>&) {
    o.send_thunderbird();
    return Value::logical(true);
  });
  b.method("send_groupwise", [](qvrmail& o, std::vector<Value>&) {
    o.send_groupwise();
    return Value::logical(true);
  });
  b.method("shellexec", [](qvrmail& o, std::vector<Value>&) {
    o.shellexec();
    return Value::logical(true);
  });
  b.method("send_outlook", &qvrmail::send_outlook);
  b.method("outlook_ver", [](qvrmail& o, std::vector<Value>&) { return Value::character(o.outlook_ver()); });
  b.method("outlook_run", &qvrmail::outlook_run);
  b.method("outlook_sign", [](qvrmail& o, std::vector<Value>&) {
    o.outlook_sign();
    return Value::logical(true);
  });
  b.method("sendmail", &qvrmail::sendmail);
  b.method("sendmapimail", &qvrmail::sendmapimail);
  b.method("senddbmail", [](qvrmail& o, std::vector<Value>&) {
    o.senddbmail();
    return Value::logical(true);
  });
  b.method("createdbmailprofile", [](qvrmail& o, std::vector<Value>&) {
    o.createdbmailprofile();
    return Value::logical(true);
  });
  b.method("createtext", [](qvrmail& o, std::vector<Value>&) {
    o.createtext();
    return Value::logical(true);
  });
  b.method("nretval_assign", [](qvrmail& o, std::vector<Value>& a) {
    o.nretval_assign(a.empty() ? Value() : a[0]);
    return Value::logical(true);
  });
}

void qvrmail::nretval_assign(const Value& v) { set("nretval", v); }

double qvrmail::send() {
  // The test is case-sensitive and looks for "<body" anywhere in the text; a message that has it
  // replaces any `chtmlstr` set before.
  if (cmessage.find("<body") != std::string::npos) {
    lhtml = true;
    chtmlstr = cmessage;
  }
  std::string emcl = textSetting("e_emcl");
  // A client setting that begins with "smtp" in any case forces the direct kit route, over
  // whatever the caller chose in `ldirect` and `lchilkat`.
  if (!emcl.empty() && startsWith(xb::lower(xb::alltrim(emcl)), "smtp")) {
    ldirect = true;
    lchilkat = true;
  }
  if (ldirect) {
    // In batch mode nothing is sent here and the present `nretval` is returned as it stands.
    if (!lbatch) nretval = lchilkat ? sendchilkatsmtp() : sendsmtpmail();
    return nretval;
  }
  // The mail program routes do not set `nretval`, so the value returned after them is the one from
  // before the call. An unknown or empty client name ends in the plain "mailto:" of `shellexec`.
  zistiklienta();
  std::string client = xb::lower(xb::alltrim(cclient));
  if (client == "thunderbird")
    send_thunderbird();
  else if (client == "outlook")
    send_outlook();
  else if (client == "groupwise")
    send_groupwise();
  else
    shellexec();
  return nretval;
}

double qvrmail::sendchilkatsmtp() {
  // the kit route: server, port and security of the installation when the
  // caller named no server
  if (csmtphost.empty() && !xb::alltrim(textSetting("e_smsmai")).empty()) {
    csmtphost = textSetting("e_smsmai");
    c_ipadresa = csmtphost;
    // Port and security are replaced only where the setting exists with the right type; otherwise
    // the object's own values stay. They are taken together with the server, so a caller who names
    // a server must also give its port and security.
    if (hasText("e_msport")) smtpport = textSetting("e_msport");
    if (hasFlag("e_mtls")) tls_ssl = flagSetting("e_mtls");
    if (hasFlag("e_mssl")) smtpssl = flagSetting("e_mssl");
  } else if (!csmtphost.empty()) {
    c_ipadresa = csmtphost;
  }
  if (csender.empty()) csender = textSetting("e_macc");
  // User and password are taken as a pair. A caller with its own user name keeps its own password,
  // even an empty one, and the installation's password is never joined to a foreign name.
  if (smtpusername.empty()) {
    smtpusername = xb::alltrim(textSetting("e_mname"));
    smtppassword = xb::alltrim(textSetting("e_mpass"));
  }
  return smtpSend(true);
}

double qvrmail::sendsmtpmail() {
  if (csmtphost.empty() && hasText("e_smsmai")) csmtphost = textSetting("e_smsmai");
  c_ipadresa = csmtphost;
  if (csender.empty()) csender = textSetting("e_macc");
  // Test mode fills only what is still empty after the normal settings, and turns on `lzobrnosend`
  // so that a failure is shown to the user.
  if (ltest) {
    if (csmtphost.empty()) csmtphost = textSetting("e_mtsthost");
    if (csender.empty()) csender = textSetting("e_mtstsend");
    if (csubject.empty()) csubject = "skuska";
    lzobrnosend = true;
  }
  xb::WaitOptions w;
  w.nowait = true;
  xb::waitWindow("Odosielanie mailu...", w);
  double r = smtpSend(false);
  if (r != 1 && lzobrnosend)
    xb::messageBox("Mail sa nepodarilo odoslať...", xb::mb::Ok | xb::mb::IconStop, "Automatické odoslanie mailu", 5000);
  return r;
}

// Builds and sends the message for both direct routes, and returns 1 when the client reports
// success, else 0. The kit route reads the `smtp...` properties for port and login, the other the
// `csmtp...` ones; host and sender are shared, and the callers must have filled them before.
double qvrmail::smtpSend(bool kitRoute) {
  if (xb::alltrim(csmtphost).empty() || xb::alltrim(csender).empty()) {
    xb::messageBox(kNoServer, xb::mb::Ok | xb::mb::IconStop, kNoServerTitle);
    return 0;
  }
  xb::net::SmtpOptions o;
  o.host = xb::alltrim(csmtphost);
  std::string port = xb::alltrim(kitRoute ? smtpport : csmtpport);
  if (!port.empty()) o.port = int(xb::val(port));
  // A port that is zero or negative falls back to 25, the standard SMTP port.
  if (o.port <= 0) o.port = 25;
  if (kitRoute) {
    if (tls_ssl) o.security = xb::net::SmtpSecurity::StartTls;
    // Set after STARTTLS on purpose of order: with both flags on, TLS from the start of the
    // connection wins.
    if (smtpssl) o.security = xb::net::SmtpSecurity::Tls;
  }
  std::string user = xb::alltrim(kitRoute ? smtpusername : csmtpusername);
  std::string password = xb::alltrim(kitRoute ? smtppassword : csmtppassword);
  bool installationLogin =
      user == xb::alltrim(textSetting("e_mname")) && password == xb::alltrim(textSetting("e_mpass"));
  // The installation's login is dropped, and the mail goes out without one, when the host is not
  // listed for it. With `e_smsmai` "mx1" and a caller's host "mx2" that is not in the allowed
  // list, user and password stay unset. A login that differs in name or password is the caller's
  // own and goes to the host it named.
  if (!user.empty() && !(installationLogin && !installationLoginAllowed(o.host))) {
    o.user = user;
    o.password = password;
  }
  o.allowAuthWithoutTls = flagSetting(kMailPlainAuthSetting);
  o.tls.caFile = textSetting(kMailCaFileSetting);
  // The setting is in seconds, the client's limits in milliseconds: 30 gives 30000 for connecting
  // and 60000 for each wait on data. Zero or less is taken as 30, so the limit cannot be switched
  // off.
  int limit = xb::setting<int>(kMailTimeoutSetting, 30);
  if (limit <= 0) limit = 30;
  o.connectTimeoutMs = limit * 1000;
  o.ioTimeoutMs = limit * 2000;

  xb::net::MailMessage m;
  m.from = {xb::alltrim(csender), ""};
  m.to = xb::net::parseAddressList(crecipient);
  m.cc = xb::net::parseAddressList(ccclist);
  m.bcc = kitRoute ? xb::net::parseAddressList(cbcclist) : std::vector<xb::net::MailAddress>{};
  m.subject = csubject;
  // Holds the passwords of both routes and of the installation, not just the one used, so none of
  // them can reach the failure log.
  std::vector<std::string> secrets = {password, smtppassword, csmtppassword, xb::alltrim(textSetting("e_mpass"))};
  std::string logPath = inFolder(kErrLog);
  if (kitRoute) {
    if (smtp_html)
      m.html = preparedHtml(chtmlstr);
    else
      m.text = cmessage;
    // When the named table is open, its rows are the attachments and the single-file properties
    // are ignored. When it is not open, those properties are used as if no alias had been given.
    // The loop moves the table's row pointer and leaves it at the end.
    xb::Cursor* att = caliasattachment.empty() ? nullptr : xb::session().cursor(xb::alltrim(caliasattachment));
    if (att) {
      for (att->goTop(); !att->eof(); att->skip()) {
        if (att->deleted()) continue;
        xb::net::MailAttachment a;
        a.name = xb::alltrim(fieldText(*att, "cattfile"));
        Value bin = att->hasField("imgbin") ? att->get("imgbin") : Value();
        a.data = bin.isNull() ? std::string() : xb::alltrim(bin.str());
        a.fromMemory = true;
        m.attachments.push_back(std::move(a));
      }
    } else {
      if (!xb::alltrim(cattachment).empty()) {
        xb::net::MailAttachment a;
        a.path = xb::alltrim(cattachment);
        a.name = xb::os::justFname(a.path);
        m.attachments.push_back(std::move(a));
      }
      // The file name decides whether there is an attachment from memory; empty data under a given
      // name is still attached.
      if (!cdataattfilename.empty()) {
        xb::net::MailAttachment a;
        a.name = xb::alltrim(cdataattfilename);
        a.data = cdataattachment;
        a.fromMemory = true;
        m.attachments.push_back(std::move(a));
      }
    }
  } else {
    if (smtp_html) {
      std::ifstream f(xb::os::resolve(xb::alltrim(cmhtfile)), std::ios::binary);
      // Read as raw bytes, because `preparedHtmlFile` must see them unconverted to decide between
      // UTF-8 and Windows-1250.
      std::string body((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      m.html = preparedHtmlFile(body);
    } else {
      m.text = xb::alltrim(cmessage);
    }
    if (!xb::alltrim(cattachment).empty()) {
      xb::net::MailAttachment a;
      a.path = xb::alltrim(cattachment);
      a.name = xb::os::justFname(a.path);
      m.attachments.push_back(std::move(a));
    }
  }
  xb::net::SendReport report;
  xb::net::Status st = xb::net::SmtpClient(o).send(m, report);
  if (st) return 1;
  // A later success does not clear the log, so its presence alone does not mean that the last mail
  // failed.
  if (kitRoute) replaceFile(logPath, failureText(st, report, secrets));
  return 0;
}

void qvrmail::zistiklienta() {
  // The setting wins and the desktop is not asked. `cfilename` is then not filled in, so for
  // Thunderbird the program path must already be on the object.
  std::string emcl = textSetting("e_emcl");
  if (!emcl.empty()) {
    cclient = xb::alltrim(emcl);
    return;
  }
  // the desktop's handler of "mailto:" stands for the registered command
  std::string out = (std::filesystem::temp_directory_path() / ("qvrmail-mime-" + std::to_string(::getpid()))).string();
  // The process number in the file name keeps two running instances from reading each other's
  // answer.
  xb::os::RunOptions ro;
  ro.stdoutFile = out;
  xb::os::RunResult r = xb::os::runProgram({"xdg-mime", "query", "default", "x-scheme-handler/mailto"}, 5000, ro);
  std::string handler;
  if (r.ok()) {
    std::ifstream f(out);
    std::getline(f, handler);
  }
  std::error_code ec;
  std::filesystem::remove(out, ec);
  // Upper case makes the search independent of how the desktop file is spelt:
  // "org.mozilla.Thunderbird.desktop" is found as THUNDERBIRD. If the query failed or names
  // another program, `cclient` keeps its value.
  std::string up = xb::upper(handler);
  if (up.find("THUNDERBIRD") != std::string::npos) {
    cclient = "thunderbird";
    cfilename = xb::os::findProgram("thunderbird");
  } else if (up.find("OUTLOOK") != std::string::npos) {
    cclient = "outlook";
  } else if (up.find("GWMAILTO") != std::string::npos || up.find("GROUPWISE") != std::string::npos) {
    cclient = "groupwise";
  }
}

void qvrmail::send_thunderbird() {
  std::string to = withoutQuotes(xb::alltrim(crecipient));
  std::string cc = withoutQuotes(xb::alltrim(ccclist));
  std::string subject = withoutQuotes(xb::alltrim(csubject));
  std::string text = xb::alltrim(cmessage);
  // Too long a list goes to the clipboard and the message opens with no recipients, for the user
  // to paste them. The limit is held against the length that `xb::len` gives for the text. Here a
  // local copy is emptied and `crecipient` stays.
  if (size_t(xb::len(to)) > kMailProgramRecipientsLimit) {
    xb::setClipboard(to);
    to.clear();
    xb::messageBox(kLongList, xb::mb::Ok | xb::mb::IconInformation, kLongListTitle);
  }
  std::string program = unquoted(cfilename);
  // The path must name an existing file; a bare program name is not searched for on the path, and
  // without a file nothing is opened.
  if (program.empty() || !std::filesystem::is_regular_file(program)) return;
  // Format 1 is HTML and 2 is plain text. With only the subject "Ponuka" set, the argument begins
  // to='',cc='',subject='Ponuka',format=2. The body follows as the name of a file, since
  // Thunderbird's message option takes a path.
  std::string compose = "to='" + to + "',cc='" + cc + "',subject='" + subject + "',format=" + (lhtml ? "1" : "2");
  std::string body = bodyFile(text, lhtml);
  if (!body.empty()) compose += ",message='" + body + "'";
  std::string att = xb::alltrim(cattachment);
  if (!att.empty() && std::filesystem::is_regular_file(att)) compose += ",attachment='" + withoutQuotes(att) + "'";
  // The arguments go to the program as separate strings without a shell, so blanks and quotes in
  // them need no further escaping.
  spawn({program, "-compose", compose});
}

void qvrmail::send_groupwise() {
  // no GroupWise session exists on this platform: its login always fails
  xb::messageBox("Problém s prihlásením klienta GROUPWISE", xb::mb::Ok | xb::mb::IconStop, "Vytvorenie emailu");
}

void qvrmail::shellexec() {
  if (size_t(xb::len(crecipient)) > kMailProgramRecipientsLimit) {
    xb::setClipboard(crecipient);
    // Unlike `send_thunderbird`, this empties the property itself, so a later send with the same
    // object has no recipients until they are set again.
    crecipient.clear();
    xb::messageBox(kLongList, xb::mb::Ok | xb::mb::IconInformation, kLongListTitle);
  }
  std::string url = "mailto:";
  std::vector<xb::net::MailAddress> list = xb::net::parseAddressList(crecipient);
  // Each address is encoded by itself and the commas between them are left plain, because they
  // separate recipients in a "mailto:" URL. Only the addresses are passed on, not the names,
  // subject or text; an empty list gives a bare "mailto:".
  for (size_t i = 0; i < list.size(); ++i) url += (i ? "," : "") + xb::net::urlEncode(list[i].email);
  openUrl(url);
}

// The empty version and the reset `namespace_` tell callers that no Outlook session exists.
// `outlook_run` and `send_outlook` are therefore false in every case.
std::string qvrmail::outlook_ver() {
  // the Outlook application cannot be started here
  namespace_ = Value();
  return {};
}

bool qvrmail::outlook_run() {
  outlook_ver();
  return false;
}

bool qvrmail::send_outlook() { return outlook_run(); }

void qvrmail::outlook_sign() { outlook_signature.clear(); }

bool qvrmail::sendmapimail() { return mapiMissing(); }

bool qvrmail::sendmail() { return mapiMissing(); }

void qvrmail::senddbmail() {
  auto app = oapp();
  // Without an application object or a connection handle above zero the method ends silently, and
  // the caller gets no sign that nothing was sent.
  int h = app ? int(app->sqlhndl2) : 0;
  if (h <= 0) return;
  std::map<std::string, Value> v = {{"profile", Value::character("qvaro")},
                                    {"recipients", Value::character(crecipient)},
                                    {"copy_recipients", textOrNull(ccclist)},
                                    {"subject", Value::character(csubject)},
                                    {"body", Value::character(chtmlstr)},
                                    {"file_attachments", textOrNull(cattachment)}};
  // Every batch gets the same values; the first two have no markers and use none of them. They run
  // in the order of the list, which the last one depends on.
  for (const auto& sql : kDbMailBatches) execBound(h, sql, v);
}

void qvrmail::createdbmailprofile() {
  auto app = oapp();
  int h = app ? int(app->sqlhndl2) : 0;
  if (h <= 0) return;
  execBound(h, kDbMailProfileBatch,
            {{"profile", Value::character("qvaro")},
             {"account", Value::character("qvaro_dbmail")},
             {"server", Value::character(csmtphost)},
             {"email", Value::character(csender)},
             {"display", Value::character(csender)}});
}

const std::vector<std::string>& qvrmail::dbMailBatches() { return kDbMailBatches; }
const std::string& qvrmail::dbMailProfileBatch() { return kDbMailProfileBatch; }

// Counts from 1 to 6, like the property names; any other number gives empty text.
std::string qvrmail::placeholder(int i) const {
  const std::string* p[] = {&mht_info1, &mht_info2, &mht_info3, &mht_info4, &mht_info5, &mht_info6};
  return (i >= 1 && i <= 6) ? *p[i - 1] : std::string();
}

void qvrmail::createtext() {
  // An empty identifier would match the first row of the table by prefix and load a text that was
  // not asked for.
  if (cidmailident.empty()) return;
  auto& s = xb::session();
  xb::SelectGuard keep;
  if (!s.used("maismsini")) {
    // The registered routine gets the first chance to open the table. The direct opening follows
    // only if the table is still closed after it, and if that fails too, the object is left
    // unchanged.
    if (xb::routineRegistered("predlohy")) xb::callRoutine("predlohy");
    if (!s.used("maismsini") && !opendbf(Value::character("maismsini"), Value::number(0))) return;
  }
  xb::Cursor& def = s.need("maismsini");
  // Without a default row nothing is set, even if the installation's own table has a row for this
  // identifier.
  if (!findIdent(def, cidmailident)) return;
  cmessagehtm = xb::alltrim(fieldText(def, "maildefa"));
  cmessagetxt = xb::alltrim(fieldText(def, "txtdefa"));
  std::string* slots[] = {&mht_info1, &mht_info2, &mht_info3, &mht_info4, &mht_info5, &mht_info6};
  std::vector<std::string> lines = xb::alines(fieldText(def, "klucslova"));
  // The placeholder is the second part of each comma-separated line: "Nazov,{{nazov}}" puts
  // "{{nazov}}" in the slot. Lines after the sixth are ignored, and slots without a line keep what
  // they held before.
  for (size_t i = 0; i < lines.size() && i < 6; ++i) *slots[i] = xb::alltrim(xb::getwordnum(lines[i], 2, ","));
  lhtml = !cmessagehtm.empty();
  if (s.used("_inimaisms") || opendbf(Value::character("_inimaisms"), Value::number(0))) {
    xb::Cursor& own = s.need("_inimaisms");
    if (findIdent(own, cidmailident)) {
      // The installation's own texts override the defaults one by one, and the kind follows them.
      // An own plain text alone switches to plain even if the default has HTML; with both given,
      // HTML wins because it is looked at last.
      std::string t = xb::alltrim(fieldText(own, "text_tmail"));
      std::string h = xb::alltrim(fieldText(own, "text_mail"));
      if (!t.empty()) {
        cmessagetxt = t;
        lhtml = false;
      }
      if (!h.empty()) {
        cmessagehtm = h;
        lhtml = true;
      }
    }
  }
  for (int i = 1; i <= 6; ++i) {
    std::string ph = placeholder(i);
    if (ph.empty()) continue;
    size_t open = ph.find("{{"), close = ph.find("}}");
    // Skips slots without both marks or with the closing one before the opening. For "{{nazov}}"
    // the marks are at 0 and 7, so the name is the 5 characters from position 2.
    if (open == std::string::npos || close == std::string::npos || close < open + 2) continue;
    std::string name = xb::alltrim(ph.substr(open + 2, close - open - 2));
    std::string value;
    // An unknown name leaves the placeholder standing in the text, while a known but empty value
    // removes it.
    if (!placeholderValue(name, value)) continue;
    // The whole slot text is searched for, not just the part in braces, so anything around the
    // braces in the slot must appear in the template too and is replaced with it.
    cmessagehtm = xb::strtran(cmessagehtm, ph, value);
    cmessagetxt = xb::strtran(cmessagetxt, ph, value);
  }
  cmessage = lhtml ? cmessagehtm : cmessagetxt;
}

XB_DEFINE_CLASS(mymail, xb::Object, b) {
  b.prop("crecipient", &mymail::crecipient)
      .prop("ccclist", &mymail::ccclist)
      .prop("cbcclist", &mymail::cbcclist)
      .prop("csubject", &mymail::csubject)
      .prop("cmessage", &mymail::cmessage)
      .prop("cattachment", &mymail::cattachment)
      .prop("cusername", &mymail::cusername)
      .prop("cpassword", &mymail::cpassword)
      .prop("lshowoutlook", &mymail::lshowoutlook);
  b.method("sendmail", &mymail::sendmail);
  b.method("send", &mymail::send);
}

bool mymail::sendmail() { return mapiMissing(); }

XB_DEFINE_CLASS(nmail, xb::Object, b) { b.method("sendmail", &nmail::sendmail); }

bool nmail::sendmail() {
  auto& v = xb::vars();
  // The object is kept in the public variable `mmail` and reused by later calls, so properties set
  // on it beforehand take effect. It is created by class name only when the variable holds no
  // object.
  if (v.type("mmail") != 'O') v.declarePublic("mmail").value = Value::object(xb::createObject("mymail"));
  Value m = v.get("mmail");
  auto obj = m.obj();
  return obj ? obj->call("sendmail").asBool() : false;
}

// Must run before any of these classes is created by name, as `nmail` does with "mymail".
void registerMail() {
  xb::registerClass<qvrmail>("qvrmail");
  xb::registerClass<mymail>("mymail");
  xb::registerClass<nmail>("nmail");
  registerMailTransfers();
}

}  // namespace trav

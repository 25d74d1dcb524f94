// qvrmail: the mail sender of the communication form (its member `Qvrmail`)
// and of the suite's programs. One call of send() sends one mail with the
// fields the caller set, over the channel the object and the installation
// choose: the SMTP client of the runtime (the kit route and the socket route
// both become it here, with our MIME builder), the user's mail program
// (Thunderbird started with an argument vector, or the desktop's "mailto:"
// handler), or one of the channels that cannot exist on this platform
// (Outlook, GroupWise, Simple MAPI), which always take their failure path.
// Beside send() it sends and prepares SQL Server Database Mail on the second
// connection of `oapp` and fills a message from a template.
//
// Promises:
// - a direct send answers 1 only when every recipient accepted the mail;
// - the installation's SMTP login (e_mname/e_mpass) goes only to the
//   installation's server e_smsmai and the hosts the setting e_mhosts lists,
//   and only over TLS unless the setting e_mauthplain allows a plain login;
// - no password and no AUTH exchange ever reaches "smtpchilkaterr.log", the
//   message log or an error text;
// - mail data never becomes options of a spawned program: Thunderbird gets
//   the body through a temporary file, recipients and subject lose their
//   single quotes, and "mailto:" recipients are URL-encoded;
// - SQL statements carry every property value as a bound parameter.
//
// mymail and nmail are the small Simple MAPI senders; Simple MAPI does not
// exist here, so their sendmail() shows the registration message and answers
// false.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace trav {

// Installation settings of the mail sender beside those the mail sender
// shares with the SMS sender (e_smsmai, e_msport, e_mtls, e_mssl, e_macc,
// e_mname, e_mpass).
inline constexpr const char* kMailAllowedHostsSetting = "e_mhosts";  // C: further hosts that get the login (comma list)
inline constexpr const char* kMailPlainAuthSetting = "e_mauthplain";  // L: login allowed without TLS (false)
inline constexpr const char* kMailCaFileSetting = "e_mcafile";        // C: PEM file of trusted CAs (system store)
inline constexpr const char* kMailTimeoutSetting = "e_mtimeout";      // N: SMTP connect/reply limit, seconds (30)

// The recipients limit of the mail-program channels.
inline constexpr size_t kMailProgramRecipientsLimit = 245;

// Seams of the mail-program channels: starting a program (argument vector,
// never a shell) and opening a URL with the desktop's handler. Per runtime;
// an empty function puts the real one back. Both answer whether it started.
using MailSpawner = std::function<bool(const std::vector<std::string>& argv)>;
using MailOpener = std::function<bool(const std::string& url)>;
void setMailSpawner(MailSpawner fn);
void setMailOpener(MailOpener fn);

class qvrmail : public xb::Object {
 public:
  std::string crecipient, ccclist, cbcclist, csubject, cmessage;
  bool lhtml = false;
  std::string chtmlstr, cmhtfile;
  bool smtp_html = true;
  std::string cattachment, cdataattachment, cdataattfilename, caliasattachment;
  std::string csender, csmtphost, c_ipadresa;
  std::string smtpport, smtpusername, smtppassword;
  bool tls_ssl = false, smtpssl = false;
  std::string csmtpport, csmtpusername, csmtppassword;
  bool ldirect = false, lchilkat = false, lbatch = false, ltest = false, lzobrnosend = false;
  double nretval = 1;
  std::string cclient, cfilename;
  bool lshowoutlook = true;
  xb::Value ooutlook = xb::Value::logical(false);
  xb::Value namespace_ = xb::Value();  // the property "namespace"
  std::string outlook_signature;
  std::string cusername, cpassword, cerrormsg;
  std::string cidmailident, cmessagetxt, cmessagehtm;
  std::string mht_info1, mht_info2, mht_info3, mht_info4, mht_info5, mht_info6;

  XB_OBJECT_CLASS();

  // Sends through the channel chosen; answers nretval (the mail-program
  // channels leave it unchanged).
  double send();
  // The SMTP client route: 1 when every recipient accepted the mail; 0 after
  // the "no server" box, or with the reason in "smtpchilkaterr.log" of the
  // current folder (replaced) when the server refused or could not be reached.
  double sendchilkatsmtp();
  // The socket route: the same client with the socket route's port, login
  // and MHT body; 1 sent, 0 not (a box only with lzobrnosend).
  double sendsmtpmail();
  // cclient (and cfilename) from e_emcl or the desktop's mailto handler.
  void zistiklienta();
  // The mail-program channels; nothing is sent by this program.
  void send_thunderbird();
  void send_groupwise();
  void shellexec();
  bool send_outlook();
  std::string outlook_ver();
  bool outlook_run();
  void outlook_sign();
  // Simple MAPI: not available here; the registration box and false.
  bool sendmail();
  bool sendmapimail();
  // Database Mail on sqlhndl2 of oapp; failures are not reported.
  void senddbmail();
  void createdbmailprofile();
  // cmessage (and lhtml) from the template cidmailident; nothing changes
  // when there is no template row.
  void createtext();
  void nretval_assign(const xb::Value& v);

  // The batches the Database Mail calls run (shown for tests and logs).
  static const std::vector<std::string>& dbMailBatches();
  static const std::string& dbMailProfileBatch();

 private:
  std::string placeholder(int i) const;
  double smtpSend(bool kitRoute);
};

// The Simple MAPI sender with its own sign-on and message controls.
class mymail : public xb::Object {
 public:
  std::string crecipient, ccclist, cbcclist, csubject, cmessage, cattachment, cusername, cpassword;
  bool lshowoutlook = true;
  XB_OBJECT_CLASS();
  bool sendmail();
  bool send() { return sendmail(); }
};

// The Simple MAPI sender through a child `mymail` kept in the public `mmail`.
class nmail : public xb::Object {
 public:
  XB_OBJECT_CLASS();
  bool sendmail();
};

// Registers the classes "qvrmail", "mymail" and "nmail", the stand-ins of
// the web-upload object "wwwzak", the brewery feed "exp_prazdroj" and the
// portal export routine "expdirsam3" (each only when nothing of that name is
// registered), and installs the form's sendemails, sendgsm, sendwww and
// sendsamsxml transfers. Safe to call again.
void registerMail();

}  // namespace trav

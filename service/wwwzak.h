// wwwzak: the upload of repair-order states for a web site. sendwww writes
// the orders file and, with `lpoloz`, the items file (FORMAT.md), refreshes
// the installation's service-order database on the hosted shop server when
// `lqvrs` is set, delivers both files (1 leave them, 2 mail, 3 FTP) and runs
// `cprgafter` at the end.
//
// The object reaches the form that holds it (its result flag, mail sender and
// recipient, FTP client and e-shop dispatcher) only through wwwzak_host, so
// any host can adapt its members; objectHost() adapts a form that has them
// as members named `retval`, `mail`, `cemail`, `ftp` and `s_sqlproc`.
//
// Promises: each file is written complete beside its name and renamed over
// it, so a failed write leaves the previous file; the FTP password never
// reaches a message or a log; `cprgafter` is started directly (no shell) and
// waited for, its name and exit status going to the message log.
#pragma once

#include <memory>
#include <string>

#include "xbase/vars/object.h"

namespace trav {

// What sendwww asks of the mail sender.
struct wwwzak_mail {
  std::string csubject, cmessage, crecipient, cusername;
  std::string cattachment;  // comma-separated file paths
};

// What sendwww sets on the FTP client before connecting.
struct wwwzak_ftp {
  std::string lcadresar, lcpassword, lcserver, lcusername, lcproxy;
  bool lpermanent = true;
  int nftpport = 0;  // 0: the protocol's default port
};

class wwwzak_host {
 public:
  virtual ~wwwzak_host() = default;
  // The host's `retval`.
  virtual void retval(bool v) = 0;
  // Whether the host has a mail sender and a recipient `cemail`; when not,
  // `why` says which is missing.
  virtual bool canMail(std::string& why) = 0;
  virtual std::string cemail() = 0;
  // Fills the mail sender and sends; its result.
  virtual bool sendmail(const wwwzak_mail& m) = 0;
  // The FTP client: set up and connect, upload one file, close. False with
  // no FTP client.
  virtual bool ftpconect(const wwwzak_ftp& f) = 0;
  virtual bool ftpsendfile(const std::string& lcsource, const std::string& lctarget) = 0;
  virtual bool ftpclose() = 0;
  // Sets `lnotep` of the host's `s_sqlproc` and runs its dispatcher with
  // "ZAK"; false with no such member.
  virtual bool aktualizuj_zak() = 0;
};

// A host reached by member names on `form` (held weakly); a missing member
// answers as "none".
std::shared_ptr<wwwzak_host> objectHost(const std::shared_ptr<xb::Object>& form);

class wwwzak : public xb::Object {
 public:
  std::string cadresar, csuborzak, csuborpol;
  bool lpoloz = false;
  double nexpsub = 1;
  std::string cktore = "A";
  double npocdni = 0;
  std::string cserver, cuser, cheslo, cadrftp, cproxy, cport;
  bool lperm = true;
  bool lqvrs = false;
  std::string cprgafter;

  // The form that holds the object; none: results and deliveries that need
  // it are logged as not possible.
  std::shared_ptr<wwwzak_host> host;

  XB_OBJECT_CLASS();

  // Writes, refreshes, delivers and runs as described above. False when
  // `csuborzak` is empty (nothing written), when a file cannot be written,
  // when the FTP connection or an upload fails; true otherwise (the host's
  // `retval` then tells the delivery's outcome).
  bool sendwww();

  // The two files' text as sendwww writes them (UTF-8, before the code
  // page); the tables must be open. For tests and previews.
  std::string ordersText(std::vector<std::string>* orders = nullptr);
  std::string itemsText(const std::vector<std::string>& orders);
};

void registerWwwzak();

}  // namespace trav

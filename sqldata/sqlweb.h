// sqlweb: ODBC connections to SQL Server databases outside the firm's own
// server, and the lookup of where those databases are: the partner export
// databases ("KMB", "SLV"), the database of a web shop described by a row of
// `s_esh_shops` ("WQV"), and the maker's hosted server with its central
// directory `master_pristup`, which tells each installation its database,
// login and password there.
//
// The object keeps at most one connection of its own (`nsqlhndl`, opened
// once by `pripojext`); the directory's connection lives only inside
// `pripojwebdb`. Releasing the object closes what is open.
//
// Installation settings read (public variables, no built-in values; an
// undeclared one reads as empty, and a connect without it fails):
//   e_expserver                 the partner export server ("KMB" and "SLV")
//   e_kmbuid, e_kmbpwd          login and password of the "KMB" export database
//   e_slvuid, e_slvpwd          login and password of the "SLV" export database
//   e_webserver                 the maker's hosted server
//   e_webadmuid, e_webadmpwd    the hosted server's administrator login
//   e_webdirdb                  the central directory's database
//   e_wuid, e_wpwd              the directory's login (copied into `wuid`, `wpwd`
//                               at creation)
//   e_regcis                    its first five characters are the installation number
//
// Connect strings quote every value by the ODBC rule (braces, "}" doubled,
// for a value holding ";", "{" or "}"); names and ids in the lookups are
// bound parameters. Message boxes go through the presenter, which in the
// unattended programs writes them to the message log; a failed connect shows
// nothing while `lnomessage` is true (in those programs). Passwords and
// connect strings are never shown or logged.
#pragma once

#include <string>

#include "xbase/value/value.h"
#include "xbase/vars/object.h"

namespace xb {
class Runtime;
}

namespace trav {

class sqlweb : public xb::Object {
 public:
  // `lnomessage` true when the running program's name begins with "TRAV";
  // `wuid` and `wpwd` from the installation settings.
  sqlweb();
  // Closes the open connections (release()).
  ~sqlweb() override;

  std::string identprip = "WQV";  // "KMB", "SLV" or "WQV"
  double nsqlhndl = 0;            // pripojext's connection: positive when open, -1 after a failed connect
  double nsqlhnwz = 0;            // the directory's connection inside pripojwebdb; -1 after a failed connect
  std::string cserver, cdatabaza, cuid, cpwd;
  std::string wuid, wpwd;
  bool lservqvaro = false;
  bool lnomessage = false;

  XB_OBJECT_CLASS();

  // Opens the connection of kind `identprip` once: the handle (the one
  // already open when `nsqlhndl` is above 0). "WQV" without `cdatabaza`:
  // "Nie je definovaná databáza..." and 0, nothing tried. A refused connect
  // leaves -1 in `nsqlhndl`, so the next call tries again.
  double pripojext();
  // Fills `cserver` (the hosted server), `cdatabaza`, `cuid` and `cpwd` from
  // the installation's row of the central directory; without such a row the
  // last three stay as they were. The directory's connection is closed again
  // (`nsqlhnwz` 0); when it cannot be opened, `nsqlhnwz` is -1 and
  // "Problém s pripojením k registračnej databáze" is shown.
  void pripojwebdb();
  // Fills `cserver`, `cuid`, `cpwd` and `cdatabaza` for the hosted server
  // (`lservqvaro`) or from the shop's row of `s_esh_shops` (on `sqlhndl2` of
  // `oapp`); no row or a failed query leaves them as they were. Opens
  // nothing. An empty `cserver` afterwards shows
  // "Nemáte nadefinované pripojenie na web server...".
  void pripojwebdir(const xb::Value& lcid_shop = xb::Value());
  // Disconnects `nsqlhndl` and `nsqlhnwz` when above 0 (errors ignored) and
  // sets them to 0.
  void release();

 private:
  xb::Runtime* runtime_;  // the runtime whose handles these are
};

}  // namespace trav

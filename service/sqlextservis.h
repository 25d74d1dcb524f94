// sqlextservis: the service module's ODBC connections to SQL Server databases
// outside the firm's own — the installation's web database on the hosted
// shop server ("WQV", its name and login read from the central directory by
// pripojwebdb), the database of repair requests entered on the web ("WZI",
// "rs_" and the installation number), and the partner databases of SILVO
// ("SLV") and KAMBER ("KMB").
//
// Promises:
// - every value of a connect string is enclosed in braces with each "}"
//   doubled, so no login, password or name can add a key;
// - the directory lookup sends the installation number as a bound parameter;
// - the object holds at most one connection of its own (`nsqlhndl`); the
//   directory's connection lives only inside pripojwebdb;
// - passwords (`cpwd`, `wpwd`, the directory's) and connect strings are never
//   shown or logged.
//
// Installation settings read (no value built in; an empty one makes the
// connect fail):
//   e_webserver, e_webadmuid, e_webadmpwd  the hosted shop server and its login
//   e_webdirdb, e_wuid, e_wpwd             the central directory database and its login
//   e_expserver, e_kmbuid, e_kmbpwd        KAMBER's server and login ("KMB")
//   e_slvregcis                            SILVO's installation number ("SLV")
//   e_regcis                               its first five characters are the installation number
#pragma once

#include <string>

#include "xbase/vars/object.h"

namespace xb {
class Runtime;
}

namespace trav {

class sqlextservis : public xb::Object {
 public:
  // Init: `cserver`, `cuid`, `cpwd` of the hosted shop server, `wuid` and
  // `wpwd` of the directory, from the installation settings.
  sqlextservis();
  // Destroy: closes `nsqlhndl` unless `nodisconnect` (errors ignored).
  ~sqlextservis() override;

  std::string identprip = "WQV";
  double nsqlhndl = 0;  // above 0 while pripojext's connection is open
  double nsqlhnwz = 0;  // above 0 once the directory has been reached
  std::string cserver, cuid, cpwd;
  std::string cdatabaza;
  bool lwebanonym = false;
  std::string wuid, wpwd;
  bool lnoinfo = false;
  bool nodisconnect = false;

  XB_OBJECT_CLASS();

  // The handle of the connection of kind `identprip` (the open one when
  // `nsqlhndl` is above 0); 0 for "WQV" without `cdatabaza` (message, no
  // attempt); below 1 when the connect failed, kept in `nsqlhndl` so the
  // next call tries again.
  double pripojext();
  // Reads the installation's `master_pristup` row into `cdatabaza`, `cuid`,
  // `cpwd` and `lwebanonym` (left as they were without a row) and closes the
  // directory connection again; `nsqlhnwz` keeps its number as the mark. A
  // refused connect shows its message and leaves `nsqlhnwz` below 1.
  double pripojwebdb();
  // What Destroy does; callable before the object goes.
  void Destroy();

  // The ODBC form of a connect-string value: braces, "}" doubled.
  static std::string braced(const std::string& v);

 private:
  xb::Runtime* runtime_;
};

void registerSqlextservis();

}  // namespace trav

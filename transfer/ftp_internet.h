// ftp_internet: the FTP client of the transfers, with the HTTP download
// routes and the dial-up of a computer that is not permanently online.
//
// A caller sets the connection and path properties and calls one method. The
// instance keeps every property between uses (the communication form holds one
// for the whole run). Files move in binary mode in chunks of
// `nftpworkbuffersize` bytes; each chunk updates `ftpprenesene`, and setting
// `ftpprenesene` or `ftpvelkost` mirrors the value into the active form's
// numeric `nteplomer` / `nteplomercelkom` when that form has them.
//
// Failures answer false (or, for ftpgetfileex, ftpdeletefile and ftpputfile,
// the error number) and leave `nerror` (the internet layer's numbers, see ftperr, mapped from the
// transport's faults, 1 for the class's own) and `cerrormsg`. The password and
// the login exchange never reach `cerrormsg` or any log. A downloaded file is
// written beside its target and put in place only when the server ended the
// transfer normally, so an older file is never replaced by a broken one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/vars/array.h"
#include "xbase/vars/object.h"

namespace xb::net {
class FileSession;
struct RemoteEntry;
struct Status;
}  // namespace xb::net

namespace trav {

// Error numbers of the internet layer that `nerror` carries.
namespace ftperr {
constexpr int Own = 1;                  // the class's own failures
constexpr int InvalidHandle = 6;        // no open connection
constexpr int InvalidParameter = 87;    // a bad path or setting
constexpr int Timeout = 12002;
constexpr int ExtendedError = 12003;    // the server refused (reply text in cerrormsg)
constexpr int NameNotResolved = 12007;
constexpr int LoginFailure = 12015;
constexpr int OperationCancelled = 12017;
constexpr int CannotConnect = 12029;
constexpr int ConnectionAborted = 12030;
}  // namespace ftperr

// What the last ftpconect chose, for the installation's diagnostics.
struct FtpConnectInfo {
  int accessType = 0;       // 0 preconfigured, 1 direct, 3 proxy
  int port = 0;
  bool passive = true;
  std::string proxyText;    // "ftp=ftp://host[:port]", empty without a proxy
  std::string bypass;       // "<local>" with a proxy
  bool proxyUsed = false;   // false also when the bypass list let the server go direct
};

class ftp_internet : public xb::Object {
 public:
  ftp_internet();
  ~ftp_internet() override;

  // Connection.
  std::string lcserver, lcusername, lcpassword;
  int nftpport = 21;
  bool lpassive = true;
  std::string lcbezpasiv;          // from the installation setting "e_bezpasiv"
  std::string lcproxy;
  int nproxyport = 0;
  int nhttpconnecttype = 0;
  int ntimeout = 25;
  bool lpermanent = true;
  bool lautodial = false;
  // Paths.
  std::string lcadresar = "ftp", lcpodadresar, lcfulladr;
  std::string lcsource, lctarget, lctargetdir, csavedir;
  bool ldelsource = true;
  bool ldelsourceftp = false;
  int nftpworkbuffersize = 4096;
  // State of the last transfer.
  bool lcanceldownload = false;
  bool ftp_ok = false;
  int64_t ftpvelkost = 0;
  std::string ftpprenesene;
  int nerror = 0;
  std::string cerrormsg;
  int hipsession = 0, hftpsession = 0;
  // HTTP routes.
  std::string httpserver;          // from the setting "e_httpserver", else "localhost"
  std::string httppath;
  int nhttpport = 80;              // from the setting "e_httpport", else 80

  // --- FTP -------------------------------------------------------------
  // Opens the connection from the properties (closing one still open).
  // Success stores hipsession/hftpsession; failure leaves them 0 with nerror
  // and cerrormsg set. No message.
  bool ftpconect();
  // Closes the connection; true when one was open and is now closed.
  bool ftpclose();
  bool connected() const;
  void ftp_fulladr();
  // Lists a remote folder (or a folder with a "*"/"?" mask as its last part)
  // into `out` (rows of name, size, attributes, datetime). Answers the count;
  // 0 with nerror 0 for an empty folder, 0 with nerror set on a failure (then
  // `out` is left as it was).
  int aftpdir(xb::Array& out, const std::string& path);
  bool ftpgetfilesize();
  bool ftpgetfile();
  // One download; 0 on success, else the error number (nerror/cerrormsg set).
  int ftpgetfileex(const std::string& remote, const std::string& local);
  bool ftpsendfile();
  bool ftpsendfileex();
  // One upload in one call; 0 on success, else the error number.
  int ftpputfile(const std::string& local, const std::string& remote);
  // 0 on success, -1 for an empty path, else the error number.
  int ftpdeletefile(const std::string& remote);
  bool ftpcreatedirectory(const std::string& remote);
  // Uploads the plain files of a local folder into lcfulladr; the folder
  // becomes the default folder. True when every file went (and at least one).
  bool senddir(const std::string& folder);
  // Downloads every file of lcfulladr into lctargetdir; the connection stays
  // open.
  bool ftpgetdir();
  // An 8-byte FILETIME (100 ns since 1601) as a datetime value.
  static xb::Value parsefiletime(const std::string& bytes);
  // Little-endian unsigned value of up to 8 bytes.
  static double chartobin(const std::string& bytes);
  void onftpbufferupdate(int64_t bytes, int64_t chunks, std::string_view chunk);
  // The transport's text for the last failure with that number, else a short
  // text for known numbers, else empty. Never holds the password.
  std::string getsystemerrormsg(int error, bool api = true) const;
  // The progress properties with their form mirroring.
  void setFtpprenesene(const std::string& v);
  void setFtpvelkost(int64_t v);

  // --- dial-up (dialup.cpp) --------------------------------------------
  bool dial();
  void hangup();

  // --- HTTP (http_download.cpp) ----------------------------------------
  // Socket download of a name or a whole "http://" address to the local file.
  bool http_getfile(const std::string& name);
  bool httpgetdata(const std::string& url);
  bool http_connectto(int socket, const std::string& ip, int port);
  bool http_isdataavailable(int socket);
  static std::string http_getip(const std::string& host);
  static std::string http_urlgetserver(const std::string& url);
  void http_decl() {}
  static double buf2dword(const std::string& bytes);
  static std::string num2dword(double n);
  static std::string num2word(double n);
  bool chttp_getfile(const std::string& name);
  // A web client object for the system library's "System.Net.WebClient";
  // nullptr with `error` set for anything else.
  std::shared_ptr<xb::Object> createclrinstance(const std::string& library, const std::string& className,
                                                std::string& error);
  bool msxml_getfile(const std::string& name);

  // "http://" + httpserver + httppath + "/" + name.
  std::string httpAddress(const std::string& name) const;
  // lctarget, else lcfulladr + "/" + name, as a local path.
  std::string httpLocalFile(const std::string& name) const;

  const FtpConnectInfo& lastConnect() const { return last_; }

  XB_OBJECT_CLASS();

 private:
  bool listEntries(const std::string& path, std::vector<xb::net::RemoteEntry>& out);
  int fail(const xb::net::Status& st);
  bool needSession();

  std::unique_ptr<xb::net::FileSession> session_;
  FtpConnectInfo last_;
  int lastCode_ = 0;         // nerror of the last transport failure
  std::string lastText_;     // its transport text, password removed
  std::string httpName_;     // the name http_getfile was given, for the local file
};

// The web client behind createclrinstance: DownloadFile(address, file).
class clr_webclient : public xb::Object {
 public:
  int ntimeout = 25;
  // True when a 2xx answer replaced the file; false (file as it was) otherwise.
  bool DownloadFile(const std::string& url, const std::string& file);
  std::string lasterror;
  XB_OBJECT_CLASS();
};

// The request object of msxml_getfile, created as "MSXML2.XMLHTTP.6.0" or
// "MSXML2.XMLHTTP.3.0": open, setRequestHeader, send, readyState, status,
// statusText, responseBody. send() is synchronous; readyState is 4 after it.
class xmlhttp_request : public xb::Object {
 public:
  int readyState = 0;
  int status = 0;
  std::string statusText;
  std::string responseBody;
  int ntimeout = 25;
  void open(const std::string& method, const std::string& url);
  void setRequestHeader(const std::string& name, const std::string& value);
  void send(const std::string& body = {});
  XB_OBJECT_CLASS();

 private:
  std::string method_ = "GET", url_;
  std::vector<std::pair<std::string, std::string>> headers_;
};

// Dial-up goes through NetworkManager: dial() brings the connection named by
// the installation setting "e_dialcon" up with `nmcli connection up NAME`
// (after `nmcli -t -f GENERAL.STATE connection show NAME` found it not yet
// activated), hangup() takes it down with `nmcli connection down NAME`. The
// client runs directly, without a shell, the name as one argument, within
// `timeoutMs`. Without the client or without a name, dial() answers false
// and hangup() does nothing, each with a line in the message log, as does a
// client that fails. Kept in the runtime.
struct DialupLine {
  std::string command;                 // the client; empty: "nmcli" on the search path
  int64_t timeoutMs = 90000;
  std::vector<std::string> requests;   // "dial", "hangup" in the order asked
};
DialupLine& dialupLine();

// Registers ftp_internet and the request classes by name.
void registerFtpInternet();

}  // namespace trav

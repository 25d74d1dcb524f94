#include "transfer/ftp_internet.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "xbase/net/file_session.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/events.h"
#include "xbase/ui/presenter.h"
#include "xbase/ui/program.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace fs = std::filesystem;
using xb::Value;
using xb::net::Fault;
using xb::net::RemoteEntry;
using xb::net::Status;

namespace trav {

namespace {

constexpr const char* kOutputFailed = "Output file couldn't be created.";
constexpr const char* kSourceMissing = "Source file doesn't exist or is in use...";
constexpr const char* kCancelled = "Download canceled by user";

struct HandleCounter {
  int next = 1;
};

int newHandle() { return xb::rt().ext<HandleCounter>().next++; }

// The internet layer's number for a transport failure.
int errorNumber(const Status& st) {
  switch (st.fault) {
    case Fault::None: return 0;
    case Fault::Timeout: return ftperr::Timeout;
    case Fault::Login: return ftperr::LoginFailure;
    case Fault::NotFound:
    case Fault::Refused:
    case Fault::Protocol:
    case Fault::HttpStatus:
    case Fault::Tls:
    case Fault::HostKey:
    case Fault::Redirects:
    case Fault::Partial: return ftperr::ExtendedError;
    case Fault::Cancelled: return ftperr::OperationCancelled;
    case Fault::Setting: return ftperr::InvalidParameter;
    case Fault::LocalFile: return 2;  // file not found
    case Fault::Connect:
      if (st.code == 5 || st.code == 6) return ftperr::NameNotResolved;  // proxy or host unknown
      if (st.code == 55 || st.code == 56) return ftperr::ConnectionAborted;
      return ftperr::CannotConnect;
  }
  return ftperr::ExtendedError;
}

const char* knownText(int n) {
  switch (n) {
    case ftperr::Own: return "";
    case 2: return "The system cannot find the file specified.";
    case ftperr::InvalidHandle: return "The handle is invalid.";
    case ftperr::InvalidParameter: return "The parameter is incorrect.";
    case ftperr::Timeout: return "The operation timed out.";
    case ftperr::ExtendedError: return "The server returned extended information.";
    case ftperr::NameNotResolved: return "The server name or address could not be resolved.";
    case ftperr::LoginFailure: return "The login request was denied.";
    case ftperr::OperationCancelled: return "The operation was canceled.";
    case ftperr::CannotConnect: return "A connection with the server could not be established.";
    case ftperr::ConnectionAborted: return "The connection with the server was terminated abnormally.";
  }
  return "";
}

bool beginsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// Matching of ftpgetfile: lcsource begins with the entry's name, case ignored.
bool sourceMatches(const std::string& source, const std::string& entry) {
  std::string n = xb::lower(xb::alltrim(entry));
  return !n.empty() && beginsWith(xb::lower(xb::alltrim(source)), n);
}

// A listed name that can only be a file of the listed folder itself.
bool plainName(const std::string& name) {
  if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
  if (name.find_first_of("/\\:") != std::string::npos) return false;
  for (unsigned char c : name)
    if (c < 0x20) return false;
  return true;
}

std::string remoteJoin(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// Up to the first NUL, at most 260 characters.
std::string entryName(const std::string& raw) {
  std::string s = raw.substr(0, raw.find('\0'));
  return xb::len(s) > 260 ? xb::left(s, 260) : s;
}

uint32_t low32(uint64_t v) { return uint32_t(v & 0xffffffffu); }

std::string localPath(const std::string& name) {
  try {
    return xb::os::translate(name);
  } catch (const xb::Error&) {
    return {};
  }
}

bool isLocalHost(const std::string& host) {
  std::string h = xb::lower(host);
  return h.find('.') == std::string::npos || h == "localhost" || beginsWith(h, "127.") || h == "::1";
}

void mirrorToForm(const char* property, double value) {
  auto form = xb::forms().active();
  if (!form || !form->hasProperty(property, 'N')) return;
  try {
    form->set(property, Value::number(value));
  } catch (const xb::Error&) {
    // A progress display never stops a transfer.
  }
}

std::string argText(const std::vector<Value>& a, size_t i) {
  return i < a.size() && (a[i].isText() || a[i].kind() == xb::Kind::Binary) ? a[i].str() : std::string();
}
double argNum(const std::vector<Value>& a, size_t i) {
  return i < a.size() && a[i].isNumeric() ? a[i].toDouble() : 0.0;
}
Value trueOrNumber(int r) { return r == 0 ? Value::logical(true) : Value::number(r); }

}  // namespace

ftp_internet::ftp_internet() {
  lcbezpasiv = xb::setting<std::string>("e_bezpasiv", "");
  httpserver = xb::setting<std::string>("e_httpserver", "localhost");
  nhttpport = xb::setting<int>("e_httpport", 80);
}

ftp_internet::~ftp_internet() = default;

bool ftp_internet::connected() const { return session_ && session_->connected(); }

int ftp_internet::fail(const Status& st) {
  nerror = errorNumber(st);
  lastCode_ = nerror;
  lastText_ = xb::net::redact(st.text, lcpassword);
  return nerror;
}

bool ftp_internet::needSession() {
  if (connected()) return true;
  nerror = ftperr::InvalidHandle;
  return false;
}

std::string ftp_internet::getsystemerrormsg(int error, bool) const {
  if (error != 0 && error == lastCode_ && !lastText_.empty()) return lastText_;
  return knownText(error);
}

void ftp_internet::ftp_fulladr() {
  std::string a = xb::alltrim(lcadresar);
  if (!a.empty() && a.back() == '/') a.pop_back();
  std::string p = xb::alltrim(lcpodadresar);
  if (!p.empty()) a = a.empty() ? p : a + "/" + p;
  if (!a.empty() && a.back() == '/') a.pop_back();
  lcfulladr = a;
}

bool ftp_internet::ftpconect() {
  if (session_) ftpclose();
  if (!lcbezpasiv.empty() && lcserver.find(lcbezpasiv) != std::string::npos) lpassive = false;
  std::string proxy = xb::alltrim(lcproxy);
  last_ = {};
  last_.accessType = proxy.empty() ? nhttpconnecttype : 3;
  last_.port = last_.accessType == 1 ? 21 : nftpport;
  last_.passive = lpassive;
  if (!proxy.empty()) {
    last_.proxyText = "ftp=ftp://" + proxy + (nproxyport != 0 ? ":" + std::to_string(nproxyport) : "");
    last_.bypass = "<local>";
  }

  if (lautodial && !lpermanent) dial();

  xb::net::FileSessionOptions o;
  o.protocol = xb::net::FileProtocol::Ftp;
  o.host = lcserver;
  o.port = last_.port;
  o.user = lcusername;
  o.password = lcpassword;
  o.passive = lpassive;
  if (!proxy.empty() && !isLocalHost(xb::alltrim(lcserver))) {
    o.proxy = proxy;
    o.proxyPort = nproxyport;
    last_.proxyUsed = true;
  }
  int ms = (ntimeout > 0 ? ntimeout : 25) * 1000;
  o.connectTimeoutMs = ms;
  o.ioTimeoutMs = ms;
  o.chunkSize = size_t(nftpworkbuffersize > 0 ? nftpworkbuffersize : 4096);
  auto session = std::make_unique<xb::net::FileSession>(std::move(o));
  Status st = session->connect();
  if (!st && (st.fault == Fault::Connect || st.fault == Fault::Timeout)) st = session->connect();  // one retry
  if (!st) {
    hipsession = hftpsession = 0;
    fail(st);
    cerrormsg = getsystemerrormsg(nerror);
    return false;
  }
  session_ = std::move(session);
  hipsession = newHandle();
  hftpsession = newHandle();
  return true;
}

bool ftp_internet::ftpclose() {
  bool open = session_ != nullptr;
  if (session_) session_->close();
  session_.reset();
  hipsession = hftpsession = 0;
  return open;
}

bool ftp_internet::listEntries(const std::string& path, std::vector<RemoteEntry>& out) {
  out.clear();
  if (!needSession()) return false;
  std::string folder = path, mask;
  size_t slash = path.rfind('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.find_first_of("*?") != std::string::npos) {
    mask = last;
    folder = slash == std::string::npos ? std::string() : (slash == 0 ? "/" : path.substr(0, slash));
  }
  Status st = session_->list(folder, out);
  if (!st) {
    fail(st);
    return false;
  }
  if (!mask.empty()) {
    std::vector<RemoteEntry> kept;
    for (auto& e : out)
      if (xb::os::maskMatch(mask, e.name)) kept.push_back(std::move(e));
    out = std::move(kept);
  }
  return true;
}

int ftp_internet::aftpdir(xb::Array& out, const std::string& path) {
  nerror = 0;
  std::vector<RemoteEntry> entries;
  if (!listEntries(path, entries) || entries.empty()) return 0;
  out.redimension(entries.size(), 4);
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    out.at(i + 1, 1) = Value::character(entryName(e.name));
    out.at(i + 1, 2) = Value::number(double(low32(e.size)));
    out.at(i + 1, 3) = Value::number(double(e.attributes));
    out.at(i + 1, 4) = Value::datetime(e.modified);
  }
  return int(entries.size());
}

bool ftp_internet::ftpgetfilesize() {
  ftp_ok = false;
  ftp_fulladr();
  nerror = 0;
  std::vector<RemoteEntry> entries;
  if (!listEntries(lcfulladr, entries) || entries.empty()) {
    if (nerror != 0)
      xb::messageBox("Chyba pri čítaní adresára, údaje nebudú prenesené...", xb::mb::IconExclamation,
                     "FTP Directory Error");
    else
      xb::messageBox("Zdrojový adresár je prázdny, žiadne údaje nebudú prenesené...", xb::mb::IconInformation,
                     "FTP prenos");
    return false;
  }
  for (auto& e : entries)
    if (sourceMatches(lcsource, e.name)) setFtpvelkost(low32(e.size));
  return true;
}

bool ftp_internet::ftpgetfile() {
  ftp_ok = false;
  ftp_fulladr();
  nerror = 0;
  std::vector<RemoteEntry> entries;
  if (!listEntries(lcfulladr, entries) || entries.empty()) return false;
  for (auto& e : entries) {
    if (!sourceMatches(lcsource, e.name)) continue;
    setFtpvelkost(low32(e.size));
    std::string remote = remoteJoin(lcfulladr, xb::lower(e.name));
    int r = ftpgetfileex(remote, lctarget);
    if (ftp_ok) {
      if (ldelsourceftp) ftpdeletefile(remote);
      return true;
    }
    if (r != 0) {
      nerror = r;
      return false;
    }
    // Ended short of the listed size: try the next entry.
  }
  return true;
}

int ftp_internet::ftpgetfileex(const std::string& remote, const std::string& local) {
  ftp_ok = false;
  if (!needSession()) return nerror;
  std::string path = localPath(local);
  if (path.empty() || fs::is_directory(path)) {
    cerrormsg = kOutputFailed;
    nerror = path.empty() ? ftperr::InvalidParameter : EISDIR;
    return nerror;
  }
  fs::path target(path);
  std::string temp;
  std::FILE* f = nullptr;
  int createErr = 0;
  // The file is made when the first data arrive, so a missing remote file
  // leaves the local side untouched; it goes in place only at the end.
  auto openTemp = [&]() {
    temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
      createErr = errno;
      temp.clear();
      return false;
    }
    f = ::fdopen(fd, "wb");
    if (!f) {
      createErr = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      temp.clear();
      return false;
    }
    return true;
  };
  auto dropTemp = [&]() {
    if (f) std::fclose(f);
    f = nullptr;
    if (!temp.empty()) ::unlink(temp.c_str());
    temp.clear();
  };

  int64_t bytes = 0, chunks = 0;
  bool createFailed = false, writeFailed = false, cancelled = false;
  int writeErr = 0;
  xb::net::Sink sink = [&](const char* data, size_t n) {
    if (!f && !openTemp()) {
      createFailed = true;
      return false;
    }
    if (std::fwrite(data, 1, n, f) != n) {
      writeErr = errno;
      writeFailed = true;
      return false;
    }
    bytes += int64_t(n);
    ++chunks;
    onftpbufferupdate(bytes, chunks, std::string_view(data, n));
    if (lcanceldownload) {
      cancelled = true;
      return false;
    }
    return true;
  };
  Status st = session_->get(remote, sink);
  onftpbufferupdate(0, -1, {});

  if (createFailed || (st && !f && !openTemp())) {
    dropTemp();
    cerrormsg = kOutputFailed;
    nerror = createErr ? createErr : ftperr::Own;
    return nerror;
  }
  if (cancelled) {
    dropTemp();
    return 0;
  }
  if (writeFailed) {
    dropTemp();
    cerrormsg = kOutputFailed;
    nerror = writeErr ? writeErr : ftperr::Own;
    return nerror;
  }
  if (!st) {
    dropTemp();
    int n = fail(st);
    if (chunks == 0) return n;  // the remote file could not be opened
    // Broken off during the transfer: the older local file stays.
    cerrormsg = getsystemerrormsg(n);
    return 0;
  }
  bool closed = std::fclose(f) == 0;
  f = nullptr;
  std::error_code ec;
  if (closed) fs::rename(temp, target, ec);
  if (!closed || ec) {
    int e = ec ? ec.value() : errno;
    dropTemp();
    cerrormsg = kOutputFailed;
    nerror = e ? e : ftperr::Own;
    return nerror;
  }
  ftp_ok = bytes >= ftpvelkost;
  return 0;
}

bool ftp_internet::ftpsendfileex() {
  if (!needSession()) {
    cerrormsg = getsystemerrormsg(nerror);
    return false;
  }
  std::string path = localPath(lcsource);
  std::error_code ec;
  std::FILE* f = !path.empty() && fs::is_regular_file(path, ec) ? std::fopen(path.c_str(), "rb") : nullptr;
  if (!f) {
    cerrormsg = kSourceMissing;
    nerror = ftperr::Own;
    return false;
  }
  uint64_t size = fs::file_size(path, ec);
  if (ec) size = 0;
  size_t chunk = size_t(nftpworkbuffersize > 0 ? nftpworkbuffersize : 4096);
  int64_t chunks = 0;
  bool cancelled = false;
  xb::net::Source source = [&](char* buffer, size_t max) -> long {
    size_t n = std::fread(buffer, 1, std::min(max, chunk), f);
    if (n == 0 && std::ferror(f)) return -1;
    return long(n);
  };
  xb::net::Progress progress = [&](uint64_t done, uint64_t) {
    ++chunks;
    onftpbufferupdate(int64_t(done), chunks, {});
    if (lcanceldownload) {
      cancelled = true;
      return false;
    }
    return true;
  };
  Status st = session_->put(lctarget, source, size, progress);
  onftpbufferupdate(0, -1, {});
  std::fclose(f);
  if (cancelled) {
    cerrormsg = kCancelled;
    return false;
  }
  if (!st) {
    fail(st);
    if (st.fault == Fault::LocalFile) {
      cerrormsg = kSourceMissing;
      nerror = ftperr::Own;
    } else {
      cerrormsg = getsystemerrormsg(nerror);
    }
    return false;
  }
  return true;
}

bool ftp_internet::ftpsendfile() {
  ftp_ok = false;
  if (ftpsendfileex()) {
    if (ldelsource) {
      std::error_code ec;
      fs::remove(localPath(lcsource), ec);
    }
    ftp_ok = true;
  }
  return ftp_ok;
}

int ftp_internet::ftpputfile(const std::string& local, const std::string& remote) {
  if (!needSession()) {
    cerrormsg = getsystemerrormsg(nerror);
    return nerror;
  }
  Status st = session_->putFile(localPath(local), remote);
  if (!st) {
    int n = fail(st);
    cerrormsg = getsystemerrormsg(n);
    return n;
  }
  return 0;
}

int ftp_internet::ftpdeletefile(const std::string& remote) {
  if (remote.empty()) return -1;
  if (!needSession()) return nerror;
  Status st = session_->remove(remote);
  return st ? 0 : fail(st);
}

bool ftp_internet::ftpcreatedirectory(const std::string& remote) {
  if (!needSession()) return false;
  Status st = session_->makeFolder(remote);
  if (!st) fail(st);
  return bool(st);
}

bool ftp_internet::senddir(const std::string& folder) {
  if (!ftpconect()) {
    xb::messageBox("Na FTP server " + xb::alltrim(lcserver) + " sa nepodarilo pripojiť...", xb::mb::IconExclamation,
                   "Pripojenie na FTP");
    if (lautodial && !lpermanent) hangup();
    return false;
  }
  std::string dir;
  try {
    xb::os::setDefaultFolder(folder);
    dir = xb::os::defaultFolder();
  } catch (const xb::Error&) {
    // No such folder: nothing to send.
    ftpclose();
    return false;
  }
  auto files = xb::os::adir(xb::os::addBs(dir) + "*.*");  // plain files: no folders, hidden or system files
  ftp_fulladr();
  if (!lcfulladr.empty()) {
    int keep = nerror;
    if (!ftpcreatedirectory(lcfulladr)) nerror = keep;  // it may exist already
  }
  bool result = !files.empty();
  for (auto& file : files) {
    setFtpvelkost(int64_t(file.size));
    lcsource = (fs::path(dir) / file.name).string();
    lctarget = remoteJoin(lcfulladr, xb::lower(file.name));
    if (!ftpsendfile()) {
      xb::messageBox("Chyba pri zápise súboru na " + lctarget + "\nPrenos údajov bol prerušený...",
                     xb::mb::IconQuestion, "Zápis na ftp SERVER");
      result = false;
      break;
    }
  }
  if (!ftpclose()) {
    xb::messageBox("Prenos zo serveru bol prerušený...", xb::mb::IconExclamation, "Download súborov");
    return false;
  }
  if (!lpermanent)
    xb::messageBox("Prenos súborov bol ukončený.\nNezabudnite sa odpojiť z Internetu.", xb::mb::IconInformation,
                   "Download súborov");
  return result;
}

bool ftp_internet::ftpgetdir() {
  std::string program = xb::upper(xb::programName());
  if (!ftpconect()) {
    if (!beginsWith(program, "TRAV"))
      xb::messageBox("Na FTP server " + xb::alltrim(lcserver) + " sa nepodarilo pripojiť...",
                     xb::mb::IconExclamation, "Pripojenie na FTP");
    return false;
  }
  ftp_ok = false;
  ftp_fulladr();
  nerror = 0;
  std::vector<RemoteEntry> entries;
  if (!listEntries(lcfulladr, entries) || entries.empty()) {
    if (!beginsWith(program, "TRAVKOM")) {
      if (nerror != 0)
        xb::messageBox("Chyba pri čítaní adresára, údaje nebudú prenesené...", xb::mb::IconExclamation,
                       "FTP Directory Error");
      else
        xb::messageBox("Zdrojový adresár je prázdny, žiadne údaje nebudú prenesené...", xb::mb::IconInformation,
                       "FTP prenos");
    }
    return false;
  }
  std::string targetDir = lctargetdir.empty() ? xb::os::defaultFolder() : localPath(lctargetdir);
  for (auto& e : entries) {
    if (e.name == "." || e.name == "..") continue;
    if (!plainName(e.name)) {
      // Such a name would land outside the target folder.
      xb::logMessage("FTP: entry \"" + e.name + "\" of " + lcfulladr + " skipped, not a plain file name");
      continue;
    }
    std::string name = xb::lower(e.name);
    std::string local = (fs::path(targetDir) / name).string();
    setFtpvelkost(low32(e.size));
    std::string remote = remoteJoin(lcfulladr, name);
    int r = ftpgetfileex(remote, local);
    if (r != 0) {
      nerror = r;
      return false;
    }
    if (ftp_ok && ldelsourceftp) {
      std::error_code ec;
      uint64_t got = fs::file_size(local, ec);
      if (!ec && got == e.size)
        ftpdeletefile(remote);
      else
        fs::remove(local, ec);  // an incomplete copy must not be processed later
    }
  }
  return true;
}

Value ftp_internet::parsefiletime(const std::string& bytes) {
  uint64_t ticks = 0;
  for (size_t i = 0; i < bytes.size() && i < 8; ++i) ticks |= uint64_t(uint8_t(bytes[i])) << (8 * i);
  uint64_t secs = ticks / 10000000u;
  int32_t jd = xb::julianFromYmd(1601, 1, 1) + int32_t(secs / 86400);
  return Value::datetime(xb::datetimeFrom(jd, int64_t(secs % 86400) * 1000));
}

double ftp_internet::chartobin(const std::string& bytes) {
  double v = 0, weight = 1;
  for (unsigned char c : bytes) {
    v += c * weight;
    weight *= 256;
  }
  return v;
}

void ftp_internet::onftpbufferupdate(int64_t bytes, int64_t chunks, std::string_view) {
  if (chunks > 0) setFtpprenesene(std::to_string(bytes));
}

void ftp_internet::setFtpprenesene(const std::string& v) {
  ftpprenesene = v;
  mirrorToForm("nteplomer", xb::val(v));
}

void ftp_internet::setFtpvelkost(int64_t v) {
  ftpvelkost = v;
  mirrorToForm("nteplomercelkom", double(v));
}

XB_DEFINE_CLASS(ftp_internet, xb::Object, b) {
  using T = ftp_internet;
  b.prop("lcserver", &T::lcserver).prop("lcusername", &T::lcusername).prop("lcpassword", &T::lcpassword);
  b.prop("nftpport", &T::nftpport).prop("lpassive", &T::lpassive).prop("lcbezpasiv", &T::lcbezpasiv);
  b.prop("lcproxy", &T::lcproxy).prop("nproxyport", &T::nproxyport).prop("nhttpconnecttype", &T::nhttpconnecttype);
  b.prop("ntimeout", &T::ntimeout).prop("lpermanent", &T::lpermanent).prop("lautodial", &T::lautodial);
  b.prop("lcadresar", &T::lcadresar).prop("lcpodadresar", &T::lcpodadresar).prop("lcfulladr", &T::lcfulladr);
  b.prop("lcsource", &T::lcsource).prop("lctarget", &T::lctarget).prop("lctargetdir", &T::lctargetdir);
  b.prop("csavedir", &T::csavedir).prop("ldelsource", &T::ldelsource).prop("ldelsourceftp", &T::ldelsourceftp);
  b.prop("nftpworkbuffersize", &T::nftpworkbuffersize).prop("lcanceldownload", &T::lcanceldownload);
  b.prop("ftp_ok", &T::ftp_ok).prop("ftpvelkost", &T::ftpvelkost).prop("ftpprenesene", &T::ftpprenesene);
  b.prop("nerror", &T::nerror).prop("cerrormsg", &T::cerrormsg);
  b.prop("hipsession", &T::hipsession).prop("hftpsession", &T::hftpsession);
  b.prop("httpserver", &T::httpserver).prop("httppath", &T::httppath).prop("nhttpport", &T::nhttpport);

  b.method("ftpprenesene_assign", [](T& o, std::vector<Value>& a) {
    std::string v = a.empty() ? std::string() : a[0].isNumeric() ? xb::alltrim(xb::str(a[0].toDouble(), 20, 0))
                                                                   : argText(a, 0);
    o.setFtpprenesene(v);
    return Value::logical(true);
  });
  b.method("ftpvelkost_assign", [](T& o, std::vector<Value>& a) {
    o.setFtpvelkost(a.empty() ? 0 : a[0].isNumeric() ? int64_t(a[0].toDouble()) : int64_t(xb::val(argText(a, 0))));
    return Value::logical(true);
  });
  b.method("Init", [](T&, std::vector<Value>&) { return Value::logical(true); });
  b.method("ftpconect", &T::ftpconect).method("ftpclose", &T::ftpclose);
  b.method("ftp_fulladr", [](T& o, std::vector<Value>&) {
    o.ftp_fulladr();
    return Value::logical(true);
  });
  // aftpdir(array name, path): the array variable of that name receives the rows.
  b.method("aftpdir", [](T& o, std::vector<Value>& a) {
    xb::Array rows;
    int n = o.aftpdir(rows, argText(a, 1));
    std::string name = argText(a, 0);
    if (n > 0 && !name.empty()) {
      xb::vars().dimension(name, rows.rows(), rows.cols());
      xb::vars().array(name) = rows;
    }
    return Value::number(n);
  });
  b.method("ftpgetfilesize", &T::ftpgetfilesize).method("ftpgetfile", &T::ftpgetfile);
  b.method("ftpgetfileex", [](T& o, std::vector<Value>& a) {
    return trueOrNumber(o.ftpgetfileex(argText(a, 0), argText(a, 1)));
  });
  b.method("ftpsendfile", &T::ftpsendfile).method("ftpsendfileex", [](T& o, std::vector<Value>&) {
    return Value::logical(o.ftpsendfileex());
  });
  b.method("ftpputfile", [](T& o, std::vector<Value>& a) {
    return trueOrNumber(o.ftpputfile(argText(a, 0), argText(a, 1)));
  });
  b.method("ftpdeletefile", [](T& o, std::vector<Value>& a) {
    int r = o.ftpdeletefile(argText(a, 0));
    return r < 0 ? Value::logical(false) : trueOrNumber(r);
  });
  b.method("ftpcreatedirectory", [](T& o, std::vector<Value>& a) {
    return Value::logical(o.ftpcreatedirectory(argText(a, 0)));
  });
  b.method("senddir", [](T& o, std::vector<Value>& a) {
    if (a.empty() || !a[0].isText()) return Value::logical(false);
    return Value::logical(o.senddir(a[0].str()));
  });
  b.method("ftpgetdir", &T::ftpgetdir);
  b.method("parsefiletime", [](T&, std::vector<Value>& a) { return T::parsefiletime(argText(a, 0)); });
  b.method("chartobin", [](T&, std::vector<Value>& a) { return Value::number(T::chartobin(argText(a, 0))); });
  b.method("onftpbufferupdate", [](T& o, std::vector<Value>& a) {
    o.onftpbufferupdate(int64_t(argNum(a, 0)), int64_t(argNum(a, 1)), argText(a, 2));
    return Value::logical(true);
  });
  b.method("getsystemerrormsg", [](T& o, std::vector<Value>& a) {
    return Value::character(o.getsystemerrormsg(int(argNum(a, 0))));
  });

  b.method("dial", &T::dial).method("hangup", [](T& o, std::vector<Value>&) {
    o.hangup();
    return Value::logical(true);
  });
  b.method("http_getfile", [](T& o, std::vector<Value>& a) { return Value::logical(o.http_getfile(argText(a, 0))); });
  b.method("httpgetdata", [](T& o, std::vector<Value>& a) { return Value::logical(o.httpgetdata(argText(a, 0))); });
  b.method("http_connectto", [](T& o, std::vector<Value>& a) {
    return Value::logical(o.http_connectto(int(argNum(a, 0)), argText(a, 1), int(argNum(a, 2))));
  });
  b.method("http_isdataavailable", [](T& o, std::vector<Value>& a) {
    return Value::logical(o.http_isdataavailable(int(argNum(a, 0))));
  });
  b.method("http_getip", [](T&, std::vector<Value>& a) { return Value::character(T::http_getip(argText(a, 0))); });
  b.method("http_urlgetserver", [](T&, std::vector<Value>& a) {
    return Value::character(T::http_urlgetserver(argText(a, 0)));
  });
  b.method("http_decl", [](T& o, std::vector<Value>&) {
    o.http_decl();
    return Value::logical(true);
  });
  b.method("buf2dword", [](T&, std::vector<Value>& a) { return Value::number(T::buf2dword(argText(a, 0))); });
  b.method("num2dword", [](T&, std::vector<Value>& a) { return Value::binary(T::num2dword(argNum(a, 0))); });
  b.method("num2word", [](T&, std::vector<Value>& a) { return Value::binary(T::num2word(argNum(a, 0))); });
  b.method("chttp_getfile", [](T& o, std::vector<Value>& a) {
    return Value::logical(o.chttp_getfile(argText(a, 0)));
  });
  // createclrinstance(library, class, error): the error text goes back in the third argument.
  b.method("createclrinstance", [](T& o, std::vector<Value>& a) {
    std::string error;
    auto obj = o.createclrinstance(argText(a, 0), argText(a, 1), error);
    if (a.size() >= 3) a[2] = Value::character(error);
    return obj ? Value::object(obj) : Value::null();
  });
  b.method("msxml_getfile", [](T& o, std::vector<Value>& a) {
    return Value::logical(o.msxml_getfile(argText(a, 0)));
  });
}

void registerFtpInternet() {
  xb::registerClass<ftp_internet>("ftp_internet");
  xb::registerClass<xmlhttp_request>("MSXML2.XMLHTTP.6.0");
  xb::registerClass<xmlhttp_request>("MSXML2.XMLHTTP.3.0");
}

}  // namespace trav

#include "xbase/net/file_session.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "xbase/net/curl_util.h"
#include "xbase/value/runtime.h"

namespace fs = std::filesystem;

namespace xb::net {

using detail::ceilSeconds;

namespace {

bool badPath(const std::string& p) { return p.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

// Normalises an absolute path: no empty, "." or ".." segments, no trailing '/'.
std::string normalise(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string seg = path.substr(i, j - i);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::string parentOf(const std::string& abs) {
  auto p = abs.rfind('/');
  return p == 0 || p == std::string::npos ? "/" : abs.substr(0, p);
}

struct Transfer {
  const Sink* sink = nullptr;
  const Source* source = nullptr;
  const Progress* progress = nullptr;
  CURL* handle = nullptr;
  size_t chunk = 4096;
  uint64_t done = 0;
  uint64_t total = 0;
  bool cancelled = false;
  bool readFailed = false;
  std::string* text = nullptr;  // listings collect here
};

size_t onWrite(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t bytes = size * n;
  if (t->text) {
    if (t->text->size() + bytes > (64u << 20)) return 0;  // a listing this large is not a listing
    t->text->append(data, bytes);
    return bytes;
  }
  if (t->total == 0) {
    curl_off_t len = -1;
    if (curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) == CURLE_OK && len > 0)
      t->total = uint64_t(len);
  }
  // Hand the data on in chunks of the session's size.
  size_t off = 0;
  while (off < bytes) {
    size_t k = std::min(t->chunk, bytes - off);
    if (t->sink && !(*t->sink)(data + off, k)) {
      t->cancelled = true;
      return 0;
    }
    off += k;
    t->done += k;
    if (t->progress && *t->progress && !(*t->progress)(t->done, t->total)) {
      t->cancelled = true;
      return 0;
    }
  }
  return bytes;
}

size_t onRead(char* buffer, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t max = std::min(size * n, t->chunk);
  long got = (*t->source)(buffer, max);
  if (got < 0) {
    t->readFailed = true;
    return CURL_READFUNC_ABORT;
  }
  if (got == 0) return 0;
  t->done += uint64_t(got);
  if (t->progress && *t->progress && !(*t->progress)(t->done, t->total)) {
    t->cancelled = true;
    return CURL_READFUNC_ABORT;
  }
  return size_t(got);
}

}  // namespace

struct FileSession::Impl {
  FileSessionOptions o;
  CURL* h = nullptr;
  bool connected = false;
  bool mlsdMissing = false;
  std::string home = "/";
  std::string cwd = "/";
  std::string hostKeyProblem;
  std::string localIp;  // our address on the control connection, for PORT
  char err[CURL_ERROR_SIZE] = {};

  ~Impl() {
    if (h) curl_easy_cleanup(h);
  }

  bool sftp() const { return o.protocol == FileProtocol::Sftp; }

  int port() const {
    if (o.port) return o.port;
    switch (o.protocol) {
      case FileProtocol::FtpsImplicit: return 990;
      case FileProtocol::Sftp: return 22;
      default: return 21;
    }
  }

  std::string base() const {
    std::string scheme = o.protocol == FileProtocol::Sftp         ? "sftp://"
                         : o.protocol == FileProtocol::FtpsImplicit ? "ftps://"
                                                                    : "ftp://";
    std::string host = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
    return scheme + host + ":" + std::to_string(port());
  }

  // URL of an absolute path; `dir` asks for a folder (a trailing slash).
  std::string url(const std::string& abs, bool dir) const {
    std::string p = normalise(abs);
    std::string u;
    if (sftp()) {
      u = base() + detail::encodePath(p);
    } else {
      // "%2F" makes the path absolute instead of relative to the login folder.
      u = base() + "/%2F" + detail::encodePath(p.substr(1));
    }
    if (dir && u.back() != '/') u += '/';
    return u;
  }

  static int onHostKey(CURL*, const curl_khkey*, const curl_khkey*, curl_khmatch match, void* user) {
    auto* d = static_cast<Impl*>(user);
    if (match == CURLKHMATCH_OK) return CURLKHSTAT_FINE;
    if (match == CURLKHMATCH_MISSING && d->o.acceptUnknownHostKey) return CURLKHSTAT_FINE_ADD_TO_FILE;
    d->hostKeyProblem = match == CURLKHMATCH_MISMATCH ? "the server's host key differs from the known-hosts file"
                                                       : "the server's host key is not in the known-hosts file";
    return CURLKHSTAT_REJECT;
  }

  // Prepares the handle for one request with the session's settings.
  void prepare() {
    if (!h) h = curl_easy_init();
    else curl_easy_reset(h);
    err[0] = 0;
    hostKeyProblem.clear();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERNAME, o.user.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(o.connectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, ceilSeconds(o.ioTimeoutMs));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, ceilSeconds(o.ioTimeoutMs));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, long(std::clamp<size_t>(o.chunkSize, 1024, 512 * 1024)));
    curl_easy_setopt(h, CURLOPT_PROXY, o.proxy.c_str());  // empty: no proxy, not even from the environment
    if (!o.proxy.empty()) {
      if (o.proxyPort) curl_easy_setopt(h, CURLOPT_PROXYPORT, long(o.proxyPort));
      curl_easy_setopt(h, CURLOPT_PROXYTYPE, o.proxyKind == ProxyKind::Socks5 ? long(CURLPROXY_SOCKS5_HOSTNAME) : long(CURLPROXY_HTTP));
      if (o.proxyKind == ProxyKind::Http) curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
    }
    if (sftp()) {
      long types = 0;
      if (!o.privateKeyFile.empty()) {
        types |= CURLSSH_AUTH_PUBLICKEY;
        curl_easy_setopt(h, CURLOPT_SSH_PRIVATE_KEYFILE, o.privateKeyFile.c_str());
        if (!o.publicKeyFile.empty()) curl_easy_setopt(h, CURLOPT_SSH_PUBLIC_KEYFILE, o.publicKeyFile.c_str());
        if (!o.keyPassphrase.empty()) curl_easy_setopt(h, CURLOPT_KEYPASSWD, o.keyPassphrase.c_str());
      }
      if (!o.password.empty()) {
        types |= CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD;
        curl_easy_setopt(h, CURLOPT_PASSWORD, o.password.c_str());
      }
      curl_easy_setopt(h, CURLOPT_SSH_AUTH_TYPES, types ? types : long(CURLSSH_AUTH_PASSWORD));
      curl_easy_setopt(h, CURLOPT_SSH_KNOWNHOSTS, o.knownHostsFile.c_str());
      curl_easy_setopt(h, CURLOPT_SSH_KEYFUNCTION, &Impl::onHostKey);
      curl_easy_setopt(h, CURLOPT_SSH_KEYDATA, this);
    } else {
      curl_easy_setopt(h, CURLOPT_PASSWORD, o.password.c_str());
      curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
      if (!o.passive) {
        // "-" names the control connection's own address; libcurl cannot
        // read it from a TLS connection, so the address seen at login is used.
        const std::string& port =
            (o.activeAddress.empty() || o.activeAddress == "-") && !localIp.empty() ? localIp : o.activeAddress;
        curl_easy_setopt(h, CURLOPT_FTPPORT, port.empty() ? "-" : port.c_str());
        curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, long(o.ioTimeoutMs));
      }
      if (o.protocol != FileProtocol::Ftp) {
        curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        detail::setTrust(h, o.verifyPeer, o.caFile, o.extraCaFile);
      }
    }
  }

  Status run() {
    CURLcode rc = curl_easy_perform(h);
    long reply = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply);
    Status st = detail::curlStatus(rc, err, sftp(), o.password, int(reply));
    if (st.fault == Fault::HostKey && !hostKeyProblem.empty()) st.text = hostKeyProblem;
    return st;
  }

  Status checkSettings() const {
    if (o.host.empty()) return Status::failure(Fault::Setting, "no server set");
    if (badPath(o.user) || badPath(o.password)) return Status::failure(Fault::Setting, "login has a line break");
    // libcurl 7.87 and 7.88 open active-mode data connections without TLS,
    // so such transfers fail or hang; refuse them up front.
    if (!o.passive && (o.protocol == FileProtocol::FtpsExplicit || o.protocol == FileProtocol::FtpsImplicit) &&
        curl_version_info(CURLVERSION_NOW)->version_num < 0x080000)
      return Status::failure(Fault::Setting, "active mode over TLS needs libcurl 8.0 or newer; use passive mode");
    if (sftp() && o.knownHostsFile.empty())
      return Status::failure(Fault::Setting, "SFTP needs a known-hosts file to check the server's key");
    return {};
  }

  Status connect() {
    if (connected) return {};
    Status st = checkSettings();
    if (!st) return st;
    if (sftp() && !fs::exists(o.knownHostsFile)) {
      std::ofstream(o.knownHostsFile, std::ios::app).flush();  // libcurl records accepted keys here
    }
    prepare();
    curl_easy_setopt(h, CURLOPT_URL, (base() + (sftp() ? "/~/" : "/")).c_str());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    st = run();
    if (!st) {
      curl_easy_cleanup(h);
      h = nullptr;
      return st;
    }
    char* ip = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_LOCAL_IP, &ip) == CURLE_OK && ip) localIp = ip;
    char* entry = nullptr;
    curl_easy_getinfo(h, CURLINFO_FTP_ENTRY_PATH, &entry);
    home = entry && *entry == '/' ? normalise(entry) : "/";
    cwd = home;
    connected = true;
    return {};
  }

  std::string absolute(const std::string& p) const {
    if (p.empty()) return cwd;
    if (p[0] == '/') return normalise(p);
    return normalise(cwd + "/" + p);
  }

  // Quote a path for SFTP commands, which split their arguments at blanks.
  static std::string sftpArg(const std::string& p) {
    std::string q = "\"";
    for (char c : p) {
      if (c == '"' || c == '\\') q += '\\';
      q += c;
    }
    return q + "\"";
  }

  Status quote(const std::vector<std::string>& commands) {
    for (auto& c : commands)
      if (badPath(c)) return Status::failure(Fault::Setting, "path has a line break");
    Status st = connect();
    if (!st) return st;
    prepare();
    curl_slist* list = nullptr;
    for (auto& c : commands) list = curl_slist_append(list, c.c_str());
    curl_easy_setopt(h, CURLOPT_URL, (base() + "/").c_str());
    curl_easy_setopt(h, CURLOPT_QUOTE, list);
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    st = run();
    curl_easy_setopt(h, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(list);
    return st;
  }
};

FileSession::FileSession(FileSessionOptions options) : d_(std::make_unique<Impl>()) {
  detail::curlInit();
  d_->o = std::move(options);
}

FileSession::~FileSession() = default;

const FileSessionOptions& FileSession::options() const { return d_->o; }

void FileSession::setOptions(FileSessionOptions options) {
  close();
  d_->o = std::move(options);
}

Status FileSession::connect() { return d_->connect(); }

void FileSession::close() {
  if (d_->h) {
    curl_easy_cleanup(d_->h);
    d_->h = nullptr;
  }
  d_->connected = false;
  d_->mlsdMissing = false;
}

bool FileSession::connected() const { return d_->connected; }
std::string FileSession::folder() const { return d_->cwd; }
std::string FileSession::absolute(const std::string& path) const { return d_->absolute(path); }

Status FileSession::changeFolder(const std::string& path) {
  std::vector<RemoteEntry> ignored;
  std::string target = d_->absolute(path);
  Status st = list(target, ignored);
  if (st) d_->cwd = target;
  return st;
}

Status FileSession::list(const std::string& path, std::vector<RemoteEntry>& out) {
  out.clear();
  if (badPath(path)) return Status::failure(Fault::Setting, "path has a line break");
  Status st = d_->connect();
  if (!st) return st;
  std::string abs = d_->absolute(path);
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool mlsd = !d_->sftp() && d_->o.useMlsd && !d_->mlsdMissing;
    std::string text;
    Transfer t;
    t.text = &text;
    d_->prepare();
    curl_easy_setopt(d_->h, CURLOPT_URL, d_->url(abs, true).c_str());
    curl_easy_setopt(d_->h, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(d_->h, CURLOPT_WRITEDATA, &t);
    if (mlsd) curl_easy_setopt(d_->h, CURLOPT_CUSTOMREQUEST, "MLSD");
    st = d_->run();
    if (!st && mlsd && st.reply >= 500 && st.reply <= 502) {
      d_->mlsdMissing = true;  // the server lacks MLSD: LIST from now on
      continue;
    }
    if (!st) return st;
    if (mlsd) {
      size_t i = 0;
      while (i < text.size()) {
        size_t nl = text.find('\n', i);
        if (nl == std::string::npos) nl = text.size();
        RemoteEntry e;
        if (parseMlsdLine(std::string_view(text).substr(i, nl - i), e)) out.push_back(std::move(e));
        i = nl + 1;
      }
    } else {
      out = parseListing(text, rt().clock.now());
    }
    return {};
  }
  return st;
}

Status FileSession::get(const std::string& remote, const Sink& sink, const Progress& progress, TransferMode mode) {
  if (remote.empty() || badPath(remote)) return Status::failure(Fault::Setting, "no usable remote file name");
  Status st = d_->connect();
  if (!st) return st;
  Transfer t;
  t.sink = &sink;
  t.progress = &progress;
  t.chunk = std::max<size_t>(d_->o.chunkSize, 1);
  d_->prepare();
  t.handle = d_->h;
  curl_easy_setopt(d_->h, CURLOPT_URL, d_->url(d_->absolute(remote), false).c_str());
  curl_easy_setopt(d_->h, CURLOPT_WRITEFUNCTION, &onWrite);
  curl_easy_setopt(d_->h, CURLOPT_WRITEDATA, &t);
  if (mode == TransferMode::Ascii) curl_easy_setopt(d_->h, CURLOPT_TRANSFERTEXT, 1L);
  st = d_->run();
  if (t.cancelled) return Status::failure(Fault::Cancelled, "transfer stopped by the caller");
  return st;
}

Status FileSession::getFile(const std::string& remote, const std::string& localPath, const Progress& progress,
                            TransferMode mode) {
  if (localPath.empty()) return Status::failure(Fault::Setting, "no local file name");
  std::string temp = localPath + ".part";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return Status::failure(Fault::LocalFile, "Output file couldn't be created.", errno);
  bool writeFailed = false;
  Sink sink = [&](const char* data, size_t n) {
    if (std::fwrite(data, 1, n, f) != n) {
      writeFailed = true;
      return false;
    }
    return true;
  };
  Status st = get(remote, sink, progress, mode);
  bool closed = std::fclose(f) == 0;
  std::error_code ec;
  if (st && (writeFailed || !closed)) st = Status::failure(Fault::LocalFile, "local file could not be written: " + localPath);
  if (!st && writeFailed) st = Status::failure(Fault::LocalFile, "local file could not be written: " + localPath);
  if (st) {
    fs::rename(temp, localPath, ec);
    if (ec) st = Status::failure(Fault::LocalFile, "local file could not be replaced: " + localPath, ec.value());
  }
  if (!st) fs::remove(temp, ec);
  return st;
}

Status FileSession::put(const std::string& remote, const Source& source, uint64_t size, const Progress& progress,
                        TransferMode mode) {
  if (remote.empty() || badPath(remote)) return Status::failure(Fault::Setting, "no usable remote file name");
  Status st = d_->connect();
  if (!st) return st;
  Transfer t;
  t.source = &source;
  t.progress = &progress;
  t.total = size;
  t.chunk = std::max<size_t>(d_->o.chunkSize, 1);
  d_->prepare();
  t.handle = d_->h;
  curl_easy_setopt(d_->h, CURLOPT_URL, d_->url(d_->absolute(remote), false).c_str());
  curl_easy_setopt(d_->h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(d_->h, CURLOPT_READFUNCTION, &onRead);
  curl_easy_setopt(d_->h, CURLOPT_READDATA, &t);
  curl_easy_setopt(d_->h, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
  if (mode == TransferMode::Ascii) curl_easy_setopt(d_->h, CURLOPT_TRANSFERTEXT, 1L);
  st = d_->run();
  if (t.cancelled) return Status::failure(Fault::Cancelled, "Download canceled by user");
  if (t.readFailed) return Status::failure(Fault::LocalFile, "Source file doesn't exist or is in use...");
  return st;
}

Status FileSession::putFile(const std::string& localPath, const std::string& remote, const Progress& progress,
                            TransferMode mode) {
  std::FILE* f = std::fopen(localPath.c_str(), "rb");
  std::error_code ec;
  auto size = f ? fs::file_size(localPath, ec) : 0;
  if (!f || ec) {
    if (f) std::fclose(f);
    return Status::failure(Fault::LocalFile, "Source file doesn't exist or is in use...");
  }
  Source src = [&](char* buf, size_t max) -> long {
    size_t n = std::fread(buf, 1, max, f);
    if (n == 0 && std::ferror(f)) return -1;
    return long(n);
  };
  Status st = put(remote, src, size, progress, mode);
  std::fclose(f);
  return st;
}

Status FileSession::remove(const std::string& path) {
  if (path.empty()) return Status::failure(Fault::Setting, "no remote file name");
  std::string a = d_->absolute(path);
  return d_->quote({d_->sftp() ? "rm " + Impl::sftpArg(a) : "DELE " + a});
}

Status FileSession::rename(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return Status::failure(Fault::Setting, "no remote file name");
  std::string a = d_->absolute(from), b = d_->absolute(to);
  if (d_->sftp()) return d_->quote({"rename " + Impl::sftpArg(a) + " " + Impl::sftpArg(b)});
  return d_->quote({"RNFR " + a, "RNTO " + b});
}

Status FileSession::makeFolder(const std::string& path) {
  if (path.empty()) return Status::failure(Fault::Setting, "no remote folder name");
  std::string a = d_->absolute(path);
  return d_->quote({d_->sftp() ? "mkdir " + Impl::sftpArg(a) : "MKD " + a});
}

Status FileSession::removeFolder(const std::string& path) {
  if (path.empty()) return Status::failure(Fault::Setting, "no remote folder name");
  std::string a = d_->absolute(path);
  if (a == "/") return Status::failure(Fault::Setting, "the root folder cannot be removed");
  return d_->quote({d_->sftp() ? "rmdir " + Impl::sftpArg(a) : "RMD " + a});
}

Status FileSession::uploadTree(const std::string& localFolder, const std::string& remote, const Progress& progress) {
  std::error_code ec;
  if (!fs::is_directory(localFolder, ec)) return Status::failure(Fault::LocalFile, "no local folder " + localFolder);
  std::string root = d_->absolute(remote);
  // A folder that already exists is fine; one that cannot be made shows at the first upload into it.
  auto ensureFolder = [&](const std::string& abs) {
    if (abs == "/") return;
    std::vector<RemoteEntry> entries;
    if (list(parentOf(abs), entries)) {
      std::string name = abs.substr(abs.rfind('/') + 1);
      for (auto& e : entries)
        if (e.name == name && e.isFolder()) return;
    }
    makeFolder(abs);
  };
  ensureFolder(root);
  // Progress runs over the whole tree: bytes of all files so far, of all files in total.
  uint64_t total = 0, base = 0;
  for (auto it = fs::recursive_directory_iterator(localFolder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (!it->is_symlink(ec) && it->is_regular_file(ec)) total += it->file_size(ec);
  Progress treeProgress;
  if (progress) treeProgress = [&](uint64_t done, uint64_t) { return progress(base + done, total); };
  // Walk in name order so that runs are repeatable.
  std::vector<fs::path> stack{fs::path(localFolder)};
  std::vector<std::string> remotes{root};
  while (!stack.empty()) {
    fs::path dir = stack.back();
    std::string rdir = remotes.back();
    stack.pop_back();
    remotes.pop_back();
    std::vector<fs::directory_entry> items;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      items.push_back(*it);
    if (ec) return Status::failure(Fault::LocalFile, "cannot read local folder " + dir.string(), ec.value());
    std::sort(items.begin(), items.end(), [](auto& a, auto& b) { return a.path().filename() < b.path().filename(); });
    std::vector<std::pair<fs::path, std::string>> subfolders;
    for (auto& item : items) {
      std::string name = item.path().filename().string();
      std::string target = rdir == "/" ? "/" + name : rdir + "/" + name;
      if (item.is_symlink(ec)) continue;  // links are not followed out of the tree
      if (item.is_directory(ec)) {
        ensureFolder(target);
        subfolders.emplace_back(item.path(), target);
      } else if (item.is_regular_file(ec)) {
        Status st = putFile(item.path().string(), target, treeProgress);
        if (!st) return st;
        base += item.file_size(ec);
      }
    }
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
      stack.push_back(it->first);
      remotes.push_back(it->second);
    }
  }
  return {};
}

}  // namespace xb::net

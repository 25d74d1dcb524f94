// xb::net::FileSession: one connection to an FTP, FTPS or SFTP server, kept
// open and reused by every operation until close().
//
// Paths: an absolute path ("/a/b") is taken as it is; a relative one is taken
// from the current folder, which starts at the login folder and moves with
// changeFolder(). Transfers stream in chunks of `chunkSize` bytes, calling the
// progress callback once per chunk; the callback stops a transfer by answering
// false. Waits are bounded by the connect and send/receive time-outs. SFTP
// checks the server's host key against a known-hosts file. Passwords are never
// written to any text this class produces.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xbase/net/listing.h"
#include "xbase/net/status.h"

namespace xb::net {

enum class FileProtocol {
  Ftp,
  FtpsExplicit,  // AUTH TLS on the plain port before the login
  FtpsImplicit,  // TLS from the first byte (port 990)
  Sftp,
};

enum class ProxyKind { Http, Socks5 };

struct FileSessionOptions {
  FileProtocol protocol = FileProtocol::Ftp;
  std::string host;
  int port = 0;                 // 0: the protocol's port (21, 990, 22)
  std::string user;
  std::string password;

  // FTP
  bool passive = true;
  std::string activeAddress = "-";  // PORT address in active mode; "-": the control connection's
  std::string proxy;                // proxy host; empty: none
  int proxyPort = 0;                // 0: the proxy kind's default
  ProxyKind proxyKind = ProxyKind::Http;

  // TLS (FTPS)
  bool verifyPeer = true;
  std::string caFile;               // PEM file of trusted CAs; empty: the system's
  std::string extraCaFile;          // PEM file of CAs trusted besides the system's (or caFile's)

  // SFTP
  std::string privateKeyFile;       // key login when set (password then ignored unless the key fails)
  std::string publicKeyFile;        // optional; derived from the private key when empty
  std::string keyPassphrase;
  std::string knownHostsFile;       // required for SFTP
  bool acceptUnknownHostKey = false;  // an unknown (never a changed) key is accepted and recorded

  int connectTimeoutMs = 25000;
  int ioTimeoutMs = 25000;          // longest wait for the server's answer or for data to move
  size_t chunkSize = 4096;
  bool useMlsd = true;              // FTP: ask for MLSD listings, LIST where the server lacks it
};

enum class TransferMode { Binary, Ascii };

// Called once per chunk with the bytes moved so far and the expected total
// (0 when unknown). Answering false stops the transfer (Fault::Cancelled).
using Progress = std::function<bool(uint64_t done, uint64_t total)>;
// Takes one received chunk; answering false stops the transfer (Fault::Cancelled).
using Sink = std::function<bool(const char* data, size_t size)>;
// Fills up to `max` bytes for sending; answers the count, 0 at the end, -1 on a read error.
using Source = std::function<long(char* buffer, size_t max)>;

class FileSession {
 public:
  explicit FileSession(FileSessionOptions options);
  ~FileSession();
  FileSession(const FileSession&) = delete;
  FileSession& operator=(const FileSession&) = delete;

  // Settings take effect at the next connect(); changing them closes the session.
  const FileSessionOptions& options() const;
  void setOptions(FileSessionOptions options);

  // Connects and logs in; success sets the current folder to the login folder.
  // A connected session answers success at once. Failure leaves it closed.
  Status connect();
  void close();
  bool connected() const;

  // The current folder as an absolute path ("/" for the root).
  std::string folder() const;
  // Moves the current folder after checking that it exists; failure keeps it.
  Status changeFolder(const std::string& path);
  // The absolute form of `path` against the current folder.
  std::string absolute(const std::string& path) const;

  // Lists a folder (empty: the current one). Success replaces `out`; "." and ".."
  // stay where the server lists them. Failure leaves `out` empty.
  Status list(const std::string& path, std::vector<RemoteEntry>& out);

  // Downloads to a sink. On failure or cancel the sink may have part of the data.
  Status get(const std::string& remote, const Sink& sink, const Progress& progress = {},
             TransferMode mode = TransferMode::Binary);
  // Downloads into a local file through a temporary file beside it: the file
  // is replaced only by a complete download; failure or cancel leaves no
  // partial file and an older file as it was.
  Status getFile(const std::string& remote, const std::string& localPath, const Progress& progress = {},
                 TransferMode mode = TransferMode::Binary);
  // Uploads from a source of `size` bytes (the size is a progress total only).
  // An existing remote file is replaced. On failure or cancel the server may
  // keep part of the file.
  Status put(const std::string& remote, const Source& source, uint64_t size, const Progress& progress = {},
             TransferMode mode = TransferMode::Binary);
  Status putFile(const std::string& localPath, const std::string& remote, const Progress& progress = {},
                 TransferMode mode = TransferMode::Binary);

  Status remove(const std::string& path);
  Status rename(const std::string& from, const std::string& to);
  Status makeFolder(const std::string& path);
  Status removeFolder(const std::string& path);

  // Uploads a local folder with its subfolders below `remote` (made where
  // missing). Progress counts the bytes of the whole tree. Stops at the first
  // failure; what was sent before stays. Links are not followed.
  Status uploadTree(const std::string& localFolder, const std::string& remote, const Progress& progress = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace xb::net

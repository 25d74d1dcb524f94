// Helpers shared by the libcurl-based sessions (internal to the module).
#pragma once

#include <curl/curl.h>

#include <string>

#include "xbase/net/status.h"

namespace xb::net::detail {

// Initialises libcurl once per process.
void curlInit();

// Maps a libcurl result to a Status; `sftp` turns a peer-verification failure
// into a host-key fault; `errbuf` is libcurl's error text for this call.
Status curlStatus(CURLcode rc, const char* errbuf, bool sftp, const std::string& password, int reply = 0);

// Percent-encodes everything but unreserved characters and '/'.
std::string encodePath(const std::string& path);

// The TLS checks of a transfer: the peer's chain and name checked when
// `verifyPeer`; `caFile` replaces the system's trusted CAs, `extraCaFile`
// is trusted besides them (the system's bundle: SSL_CERT_FILE when the
// environment names one, else libcurl's).
void setTrust(CURL* h, bool verifyPeer, const std::string& caFile, const std::string& extraCaFile);

// Milliseconds to whole seconds, at least 1.
inline long ceilSeconds(int ms) { return ms <= 0 ? 1 : long((ms + 999) / 1000); }

}  // namespace xb::net::detail

// xb::net::HttpClient: HTTP and HTTPS requests over libcurl.
//
// A request names its method, address, headers and body (raw, form fields or
// multipart parts); the answer gives the status, headers and body. Only a 2xx
// status is success: any other comes back as Fault::HttpStatus with the status
// in `reply` and the answer still filled in. Redirects are followed up to a
// limit (a loop ends as Fault::Redirects) and only to http/https. TLS
// certificates are checked unless a request turns that off. One client keeps
// its connections open for the next request to the same server.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "xbase/net/status.h"

namespace xb::net {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpPart {
  std::string name;         // form-field name
  std::string fileName;     // file name sent for a file part; empty for a plain field
  std::string data;         // content, when `path` is empty
  std::string path;         // content read from this local file
  std::string contentType;  // empty: libcurl's choice
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;      // an "Accept-Encoding" header also makes the answer decoded
  std::string body;         // raw body (POST/PUT) with `contentType`
  std::string contentType;
  HttpHeaders form;         // url-encoded form fields (used when body and parts are empty)
  std::vector<HttpPart> parts;  // multipart/form-data when not empty
  std::string user;         // basic authentication when set
  std::string password;
  bool acceptGzip = false;  // ask for and unpack a gzip answer
  int maxRedirects = 5;     // 0: do not follow
  int connectTimeoutMs = 25000;
  int ioTimeoutMs = 60000;  // longest stall while sending or receiving
  int totalTimeoutMs = 0;   // 0: no limit on the whole request
  bool verifyPeer = true;
  std::string caFile;       // PEM file of trusted CAs; empty: the system's
  std::string extraCaFile;  // PEM file of CAs trusted besides the system's (or caFile's)
  std::string proxy;        // "host:port" of an HTTP proxy; empty: none (the environment is ignored)
  std::string userAgent;    // empty: no User-Agent header
  std::string outputFile;   // the body goes here (replaced only on success) instead of memory
  std::function<bool(uint64_t done, uint64_t total)> progress;  // per received chunk; false stops
};

struct HttpResponse {
  int status = 0;
  std::string reason;       // the status line's text
  HttpHeaders headers;      // of the last answer, in order
  std::string body;         // empty when outputFile was used
  std::string effectiveUrl; // after redirects

  // The first header of that name (case ignored), empty when absent.
  std::string header(const std::string& name) const;
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Performs one request. `response` is always reset; it holds what the server
  // answered even when the status is a failure. With outputFile, the file is
  // written only for a 2xx answer; an older file stays otherwise.
  Status send(const HttpRequest& request, HttpResponse& response);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// Percent-encodes a query or form value.
std::string urlEncode(const std::string& value);

}  // namespace xb::net

// The HTTP side of the web clients: the program-wide client object `loHttp`
// (one per run, reused by every call, never released by its sharers), and
// the three exchanges the clients need — a POST of a text with its content
// type, a GET into a file with a gzip answer unpacked, and a multipart
// upload of one file.
//
// Promises:
// - TLS peers are always verified; `e_webcafile` may name the CA of a shop
//   with a certificate of its own, trusted besides the system's CAs;
// - credentials (basic authentication) go only to https addresses: another
//   scheme is refused as a failed connection, and nothing is sent;
// - an answer or its absence is reported, never thrown; error texts carry no
//   password.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "xbase/net/http.h"
#include "xbase/vars/object.h"

namespace trav {

// The HTTP client object of a run. `readtimeout` in seconds (the kit's
// default 60; the shop API client sets 360).
class webhttp : public xb::Object {
 public:
  double readtimeout = 60;
  std::string lasterrortext;
  xb::net::HttpClient& client() { return client_; }
  XB_OBJECT_CLASS();

 private:
  xb::net::HttpClient client_;
};

// The program-wide client held in the public `loHttp`; nullptr when none.
std::shared_ptr<webhttp> sharedHttp();
// Declares the public `loHttp`, `loJson`, `loReq`, `lnSuccess` and `lcHtml`
// where missing (kept when they exist).
void declareKitVariables();
// Creates the program-wide client (and `loJson`) when missing; the client.
std::shared_ptr<webhttp> createSharedHttp();

struct WebCall {
  std::string url;
  std::string contentType;     // of the body
  std::string body;            // sent as it is (UTF-8)
  xb::net::HttpHeaders headers;
  std::string user, password;  // basic authentication when user is set
  bool httpsOnly = false;      // refuse another scheme also without a user
};

struct WebAnswer {
  bool answered = false;  // a response arrived (whatever its status)
  int status = 0;
  std::string reason;     // the status line's text
  std::string body;
  std::string error;      // why no response came
};

// True when `url` starts with "https://" (case ignored).
bool isHttps(const std::string& url);
// The host of an address ("https://a.b:8443/x" gives "a.b").
std::string urlHost(const std::string& url);

// POSTs `call.body`. No response: answered false with the error text.
WebAnswer webPost(webhttp& http, const WebCall& call);
// POSTs without a body (the address carries the data).
WebAnswer webPostEmpty(webhttp& http, const WebCall& call);
// GETs into memory.
WebAnswer webGet(webhttp& http, const WebCall& call);
// GETs into `file`, a gzip answer unpacked; the file is replaced only by a
// complete 2xx answer (an older one stays otherwise).
WebAnswer webGetFile(webhttp& http, const WebCall& call, const std::string& file);
// POSTs multipart/form-data with one file part `field` holding `path` under
// the file name `fileName`.
WebAnswer webPostFile(webhttp& http, const WebCall& call, const std::string& field, const std::string& fileName,
                      const std::string& path);

// `text` with every non-empty secret replaced by "***".
std::string maskSecrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace trav

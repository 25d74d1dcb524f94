#include "xbase/net/http.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "xbase/net/curl_util.h"

namespace fs = std::filesystem;

namespace xb::net {

namespace {

bool iequals(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); });
}

bool hasLineBreak(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

struct Receive {
  HttpResponse* resp = nullptr;
  std::FILE* file = nullptr;
  bool writeFailed = false;
  bool cancelled = false;
  uint64_t done = 0;
  CURL* h = nullptr;
  const std::function<bool(uint64_t, uint64_t)>* progress = nullptr;
};

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* r = static_cast<Receive*>(user);
  size_t bytes = size * n;
  if (r->file) {
    if (std::fwrite(data, 1, bytes, r->file) != bytes) {
      r->writeFailed = true;
      return 0;
    }
  } else {
    r->resp->body.append(data, bytes);
  }
  r->done += bytes;
  if (r->progress && *r->progress) {
    curl_off_t len = -1;
    curl_easy_getinfo(r->h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    if (!(*r->progress)(r->done, len > 0 ? uint64_t(len) : 0)) {
      r->cancelled = true;
      return 0;
    }
  }
  return bytes;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* r = static_cast<Receive*>(user);
  size_t bytes = size * n;
  std::string line(data, bytes);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    // A new answer (after a redirect or a 100 Continue): start its headers afresh.
    r->resp->headers.clear();
    auto sp1 = line.find(' ');
    auto sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    r->resp->reason = sp2 == std::string::npos ? "" : line.substr(sp2 + 1);
    return bytes;
  }
  auto colon = line.find(':');
  if (colon != std::string::npos && colon > 0) {
    std::string v = line.substr(colon + 1);
    auto b = v.find_first_not_of(" \t");
    v = b == std::string::npos ? "" : v.substr(b);
    r->resp->headers.emplace_back(line.substr(0, colon), v);
  }
  return bytes;
}

}  // namespace

std::string HttpResponse::header(const std::string& name) const {
  for (auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return {};
}

std::string urlEncode(const std::string& value) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += char(c);
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

struct HttpClient::Impl {
  CURL* h = nullptr;
  char err[CURL_ERROR_SIZE] = {};
  ~Impl() {
    if (h) curl_easy_cleanup(h);
  }
};

HttpClient::HttpClient() : d_(std::make_unique<Impl>()) { detail::curlInit(); }
HttpClient::~HttpClient() = default;

Status HttpClient::send(const HttpRequest& rq, HttpResponse& resp) {
  resp = HttpResponse{};
  if (rq.url.rfind("http://", 0) != 0 && rq.url.rfind("https://", 0) != 0)
    return Status::failure(Fault::Setting, "address is not http or https: " + rq.url);
  if (hasLineBreak(rq.url) || hasLineBreak(rq.method) || rq.method.empty() || hasLineBreak(rq.userAgent) ||
      hasLineBreak(rq.proxy))
    return Status::failure(Fault::Setting, "request line has a line break");
  for (auto& [k, v] : rq.headers)
    if (k.empty() || hasLineBreak(k) || hasLineBreak(v) || k.find(':') != std::string::npos)
      return Status::failure(Fault::Setting, "header is not valid: " + k);

  if (!d_->h) d_->h = curl_easy_init();
  else curl_easy_reset(d_->h);
  CURL* h = d_->h;
  d_->err[0] = 0;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, d_->err);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, rq.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_PROXY, rq.proxy.c_str());
  if (!rq.userAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, rq.userAgent.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(rq.connectTimeoutMs));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, detail::ceilSeconds(rq.ioTimeoutMs));
  if (rq.totalTimeoutMs > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(rq.totalTimeoutMs));
  detail::setTrust(h, rq.verifyPeer, rq.caFile, rq.extraCaFile);
  if (rq.maxRedirects > 0) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, long(rq.maxRedirects));
  }
  if (!rq.user.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(h, CURLOPT_USERNAME, rq.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, rq.password.c_str());
  }

  std::string encoding = rq.acceptGzip ? "gzip" : "";
  curl_slist* headers = nullptr;
  for (auto& [k, v] : rq.headers) {
    if (iequals(k, "Accept-Encoding")) {
      encoding = v;  // libcurl sends it and unpacks what comes back
      continue;
    }
    headers = curl_slist_append(headers, (k + ": " + v).c_str());
  }
  if (!encoding.empty()) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, encoding.c_str());

  curl_mime* mime = nullptr;
  std::string formBody;
  if (!rq.parts.empty()) {
    mime = curl_mime_init(h);
    for (auto& p : rq.parts) {
      curl_mimepart* part = curl_mime_addpart(mime);
      curl_mime_name(part, p.name.c_str());
      if (!p.path.empty()) {
        if (curl_mime_filedata(part, p.path.c_str()) != CURLE_OK) {
          curl_mime_free(mime);
          curl_slist_free_all(headers);
          return Status::failure(Fault::LocalFile, "cannot read " + p.path);
        }
      } else {
        curl_mime_data(part, p.data.data(), p.data.size());
      }
      if (!p.fileName.empty()) curl_mime_filename(part, p.fileName.c_str());
      else if (!p.path.empty()) curl_mime_filename(part, fs::path(p.path).filename().string().c_str());
      if (!p.contentType.empty()) curl_mime_type(part, p.contentType.c_str());
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
  } else if (!rq.body.empty() || rq.method == "POST" || rq.method == "PUT" || rq.method == "PATCH") {
    if (rq.body.empty() && !rq.form.empty()) {
      for (auto& [k, v] : rq.form) formBody += (formBody.empty() ? "" : "&") + urlEncode(k) + "=" + urlEncode(v);
      headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    } else {
      formBody = rq.body;
      if (!rq.contentType.empty()) headers = curl_slist_append(headers, ("Content-Type: " + rq.contentType).c_str());
    }
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(formBody.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, formBody.data());
  }
  if (rq.method == "GET") curl_easy_setopt(h, CURLOPT_HTTPGET, mime || !formBody.empty() ? 0L : 1L);
  else if (rq.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  if (rq.method != "GET" && rq.method != "HEAD" && rq.method != "POST")
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, rq.method.c_str());
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

  Receive r;
  r.resp = &resp;
  r.h = h;
  r.progress = &rq.progress;
  std::string temp;
  if (!rq.outputFile.empty()) {
    temp = rq.outputFile + ".part";
    r.file = std::fopen(temp.c_str(), "wb");
    if (!r.file) {
      curl_mime_free(mime);
      curl_slist_free_all(headers);
      return Status::failure(Fault::LocalFile, "Output file couldn't be created.", errno);
    }
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &r);

  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  resp.status = int(status);
  char* eff = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &eff) == CURLE_OK && eff) resp.effectiveUrl = eff;
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_MIMEPOST, nullptr);
  curl_slist_free_all(headers);
  curl_mime_free(mime);

  Status st = detail::curlStatus(rc, d_->err, false, rq.password, int(status));
  if (r.cancelled) st = Status::failure(Fault::Cancelled, "transfer stopped by the caller", int(rc), int(status));
  else if (r.writeFailed) st = Status::failure(Fault::LocalFile, "output file could not be written", int(rc), int(status));
  else if (st && (status < 200 || status > 299))
    st = Status::failure(Fault::HttpStatus, "HTTP " + std::to_string(status) + (resp.reason.empty() ? "" : " " + resp.reason), 0,
                         int(status));
  if (r.file) {
    bool closed = std::fclose(r.file) == 0;
    std::error_code ec;
    if (st && !closed) st = Status::failure(Fault::LocalFile, "output file could not be written");
    if (st) {
      fs::rename(temp, rq.outputFile, ec);
      if (ec) st = Status::failure(Fault::LocalFile, "output file could not be replaced: " + rq.outputFile, ec.value());
    }
    if (!st) fs::remove(temp, ec);
  }
  return st;
}

}  // namespace xb::net

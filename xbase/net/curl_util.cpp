#include "xbase/net/curl_util.h"

#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <cstdio>
#include <mutex>

namespace xb::net::detail {

void curlInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Status curlStatus(CURLcode rc, const char* errbuf, bool sftp, const std::string& password, int reply) {
  if (rc == CURLE_OK) return {};
  Fault f;
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      f = Fault::Connect;
      break;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
      f = Fault::Timeout;
      break;
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
      f = Fault::Login;
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
      f = sftp ? Fault::HostKey : Fault::Tls;
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CERTPROBLEM:
      f = Fault::Tls;
      break;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_REMOTE_ACCESS_DENIED:
      f = Fault::NotFound;
      break;
    case CURLE_QUOTE_ERROR:
    case CURLE_UPLOAD_FAILED:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_REMOTE_FILE_EXISTS:
      f = Fault::Refused;
      break;
    case CURLE_TOO_MANY_REDIRECTS:
      f = Fault::Redirects;
      break;
    case CURLE_ABORTED_BY_CALLBACK:
      f = Fault::Cancelled;
      break;
    case CURLE_READ_ERROR:
    case CURLE_WRITE_ERROR:
      f = Fault::LocalFile;
      break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      f = Fault::Setting;
      break;
    default:
      f = Fault::Protocol;
  }
  std::string text = errbuf && *errbuf ? errbuf : curl_easy_strerror(rc);
  return Status::failure(f, redact(text, password), int(rc), reply);
}

std::string encodePath(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file of the system's trusted CAs: SSL_CERT_FILE when the environment
// names one (as OpenSSL reads it), else libcurl's own bundle.
std::string systemCaFile(CURL* h) {
  const char* env = std::getenv(X509_get_default_cert_file_env());
  if (env && *env) return env;
  char* path = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CAINFO, &path) == CURLE_OK && path) return path;
  return X509_get_default_cert_file();
}

}  // namespace

void setTrust(CURL* h, bool verifyPeer, const std::string& caFile, const std::string& extraCaFile) {
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, verifyPeer ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, verifyPeer ? 2L : 0L);
  if (extraCaFile.empty()) {
    if (!caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    return;
  }
  // one bundle of the trusted CAs and the extra ones
  std::string pem = fileText(caFile.empty() ? systemCaFile(h) : caFile) + "\n" + fileText(extraCaFile);
  curl_blob b{pem.data(), pem.size(), CURL_BLOB_COPY};
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &b);
}

}  // namespace xb::net::detail

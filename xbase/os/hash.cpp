#include "xbase/os/hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#ifdef XB_HAVE_CRYPTO
#include <openssl/evp.h>
#endif

namespace xb::os {

namespace {
#ifdef XB_HAVE_CRYPTO
struct Digest {
  EVP_MD_CTX* ctx;
  explicit Digest(const EVP_MD* md) : ctx(EVP_MD_CTX_new()) {
    if (!ctx || EVP_DigestInit_ex(ctx, md, nullptr) != 1) throw std::runtime_error("digest unavailable");
  }
  ~Digest() { EVP_MD_CTX_free(ctx); }
  void update(const void* p, size_t n) { EVP_DigestUpdate(ctx, p, n); }
  std::string finish() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, out, &len);
    return std::string(reinterpret_cast<char*>(out), len);
  }
};
std::string digest(const EVP_MD* md, std::string_view bytes) {
  Digest d(md);
  d.update(bytes.data(), bytes.size());
  return d.finish();
}
#endif
}  // namespace

std::string toHex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

#ifdef XB_HAVE_CRYPTO
std::string sha256(std::string_view bytes) { return digest(EVP_sha256(), bytes); }
std::string md5(std::string_view bytes) { return digest(EVP_md5(), bytes); }
std::optional<std::string> sha256FileHex(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Digest d(EVP_sha256());
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    d.update(buf, size_t(n));
  }
  ::close(fd);
  return toHex(d.finish());
}
#else
[[noreturn]] static void noCrypto() { throw std::runtime_error("this build has no libcrypto for digests"); }
std::string sha256(std::string_view) { noCrypto(); }
std::string md5(std::string_view) { noCrypto(); }
std::optional<std::string> sha256FileHex(const std::string&) { noCrypto(); }
#endif

std::string sha256Hex(std::string_view bytes) { return toHex(sha256(bytes)); }
std::string md5Hex(std::string_view bytes) { return toHex(md5(bytes)); }

}  // namespace xb::os

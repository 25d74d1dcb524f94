#include "xbase/archive/winzip_aes.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

namespace xb::archive::detail {

namespace {
constexpr int kIterations = 1000;
constexpr std::size_t kVerifierBytes = 2;
constexpr std::size_t kCodeBytes = 10;

struct CipherCtx {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(c); }
};
struct MacCtx {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* c = mac ? EVP_MAC_CTX_new(mac) : nullptr;
  ~MacCtx() {
    EVP_MAC_CTX_free(c);
    EVP_MAC_free(mac);
  }
};
}  // namespace

bool decryptWinZipAes(const std::string& password, int bits, const std::string& raw, std::string& plain,
                      std::string& err) {
  plain.clear();
  const std::size_t keyBytes = static_cast<std::size_t>(bits) / 8;
  const std::size_t saltBytes = keyBytes / 2;  // 8, 12 or 16
  if (raw.size() < saltBytes + kVerifierBytes + kCodeBytes) {
    err = "damaged encrypted entry";
    return false;
  }
  std::vector<unsigned char> derived(2 * keyBytes + kVerifierBytes);
  if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
                             reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(saltBytes),
                             kIterations, static_cast<int>(derived.size()), derived.data()) != 1) {
    err = "key derivation failed";
    return false;
  }
  if (std::memcmp(derived.data() + 2 * keyBytes, raw.data() + saltBytes, kVerifierBytes) != 0) {
    err = "wrong password";
    return false;
  }
  const unsigned char* data = reinterpret_cast<const unsigned char*>(raw.data()) + saltBytes + kVerifierBytes;
  const std::size_t dataBytes = raw.size() - saltBytes - kVerifierBytes - kCodeBytes;

  // The code covers the encrypted data.
  MacCtx mac;
  char digest[] = "SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  unsigned char code[EVP_MAX_MD_SIZE];
  std::size_t codeLen = 0;
  if (!mac.c || EVP_MAC_init(mac.c, derived.data() + keyBytes, keyBytes, params) != 1 ||
      EVP_MAC_update(mac.c, data, dataBytes) != 1 || EVP_MAC_final(mac.c, code, &codeLen, sizeof code) != 1) {
    err = "authentication failed to run";
    return false;
  }
  if (codeLen < kCodeBytes || std::memcmp(code, data + dataBytes, kCodeBytes) != 0) {
    err = "damaged entry (authentication code)";
    return false;
  }

  // Counter mode with a little-endian block counter starting at 1.
  const EVP_CIPHER* ecb = bits == 128 ? EVP_aes_128_ecb() : bits == 192 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
  CipherCtx ctx;
  if (!ctx.c || EVP_EncryptInit_ex(ctx.c, ecb, nullptr, derived.data(), nullptr) != 1) {
    err = "AES failed to start";
    return false;
  }
  EVP_CIPHER_CTX_set_padding(ctx.c, 0);
  plain.resize(dataBytes);
  constexpr std::size_t kBatch = 4096;  // blocks per call
  std::vector<unsigned char> counters(kBatch * 16), stream(kBatch * 16);
  std::uint64_t counter = 1;
  for (std::size_t at = 0; at < dataBytes;) {
    std::size_t blocks = std::min(kBatch, (dataBytes - at + 15) / 16);
    for (std::size_t b = 0; b < blocks; ++b, ++counter) {
      unsigned char* c = counters.data() + 16 * b;
      std::memset(c, 0, 16);
      for (int k = 0; k < 8; ++k) c[k] = static_cast<unsigned char>(counter >> (8 * k));
    }
    int outLen = 0;
    if (EVP_EncryptUpdate(ctx.c, stream.data(), &outLen, counters.data(), static_cast<int>(blocks * 16)) != 1) {
      err = "AES failed";
      plain.clear();
      return false;
    }
    std::size_t n = std::min(blocks * 16, dataBytes - at);
    for (std::size_t i = 0; i < n; ++i) plain[at + i] = static_cast<char>(data[at + i] ^ stream[i]);
    at += n;
  }
  return true;
}

}  // namespace xb::archive::detail

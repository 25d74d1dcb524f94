// Message digests for the peers that sign or check data: SHA-256 and MD5,
// computed by OpenSSL's libcrypto. Raw results are the digest bytes; hex
// results are lower-case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xb::os {

std::string sha256(std::string_view bytes);     // 32 bytes
std::string sha256Hex(std::string_view bytes);  // 64 hex digits
std::string md5(std::string_view bytes);        // 16 bytes
std::string md5Hex(std::string_view bytes);     // 32 hex digits
// The digest of a file's content read in blocks; nullopt when it cannot be read.
std::optional<std::string> sha256FileHex(const std::string& path);
std::string toHex(std::string_view bytes);

}  // namespace xb::os

// Reader of WinZip AES encrypted entry data (internal): the salt and
// password verifier, the data in AES counter mode, and the HMAC-SHA1
// authentication code, as the published WinZip AES description lays them out.
// Used for entries libzip refuses (see zip_archive.cpp).
#pragma once

#include <string>

namespace xb::archive::detail {

// Decrypts the raw data of one entry `raw` (salt, verifier, data, code)
// with a key of `bits` bits into `plain`, checking the code. False with `err`
// ("wrong password", or a failed code for damaged data); `plain` is then empty.
bool decryptWinZipAes(const std::string& password, int bits, const std::string& raw, std::string& plain,
                      std::string& err);

}  // namespace xb::archive::detail

// The version resource of a Windows executable (PE file), read from its bytes
// in place of the platform's file-version call. The file is untrusted input:
// every offset, count and length is checked against the bytes before it is
// followed, so a damaged or hostile file gives no version and never a read
// outside its bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trav {

// The "FileVersion" text of the first string table of the file's version
// resource (UTF-8, as stored, without its terminating NUL); nullopt when the
// bytes are no PE file, have no version resource or any part of the way to
// it is damaged.
std::optional<std::string> peFileVersion(std::string_view bytes);

// The same for a file on disk; nullopt also when it cannot be read or is
// larger than `maxBytes`.
std::optional<std::string> peFileVersionOf(const std::string& path, size_t maxBytes = 256u << 20);

}  // namespace trav

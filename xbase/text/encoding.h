// Byte encodings for interfaces: Base64 and URL (percent) encoding. They work
// on bytes; text is UTF-8, so a URL-encoded "č" is "%C4%8D".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xb {

// Base64 (RFC 4648, with '=' padding, no line breaks).
std::string base64Encode(std::string_view bytes);
// Decodes Base64, skipping blanks and line breaks; padding optional. Returns
// nullopt for any other character or a stray padding.
std::optional<std::string> base64Decode(std::string_view text);

// Percent-encoding of every byte except A-Z a-z 0-9 - _ . ~ (RFC 3986). With
// `form` (HTML form style) a blank becomes '+'.
std::string urlEncode(std::string_view bytes, bool form = false);
// The reverse; with `form` a '+' becomes a blank. A '%' not followed by two hex
// digits is kept as it is.
std::string urlDecode(std::string_view text, bool form = false);

// A JSON string literal of UTF-8 text, quotes included; control characters escaped.
std::string jsonString(std::string_view utf8);

}  // namespace xb

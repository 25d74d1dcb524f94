// Code pages of the firm's tables and devices, to and from UTF-8.
// Text is UTF-8 inside the program; a code page is applied where bytes enter or
// leave (table fields, files, device protocols). Characters a code page cannot
// hold become "?".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xb {

// Supported code pages by their number: 1250, 1252, 852, 437, 895 (Kamenický).
bool codepageSupported(int codepage);

// Bytes in `codepage` to UTF-8. Unknown code pages pass bytes through as Latin-1.
std::string toUtf8(std::string_view bytes, int codepage);
// UTF-8 to bytes in `codepage`; an unmappable character (or invalid UTF-8) gives '?'.
std::string fromUtf8(std::string_view utf8, int codepage);

// One character: the byte of a Unicode code point, or -1 when the page lacks it.
int codepageByte(char32_t cp, int codepage);
// The Unicode code point of one byte.
char32_t codepageChar(unsigned char byte, int codepage);

// UTF-8 helpers: decoding one code point at `pos` (advancing it); an invalid
// sequence yields U+FFFD and consumes one byte.
char32_t utf8Next(std::string_view s, size_t& pos);
void utf8Append(std::string& out, char32_t cp);

// UTF-8 to UTF-16 (invalid sequences become U+FFFD) and back (lone surrogates
// become U+FFFD), for drivers and file formats that speak UTF-16.
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);

// The DBF header's code-page mark (byte 29) and back; 0 when unknown.
int codepageFromMark(uint8_t mark);
uint8_t markFromCodepage(int codepage);

}  // namespace xb

// Letter-case folding for names (files, INI sections and keys): ASCII and the
// Latin letters of Windows-1250 and Latin-1 in UTF-8, so "ČÍSLO" matches
// "číslo". Internal to the os module.
#pragma once

#include <string>
#include <string_view>

namespace xb::os::detail {

char32_t foldChar(char32_t c);
// The folded UTF-8 text; invalid bytes pass through unchanged.
std::string fold(std::string_view s);
bool equalsFolded(std::string_view a, std::string_view b);

}  // namespace xb::os::detail

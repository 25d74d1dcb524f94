// Text helpers of the XML imports and exports, which work on the documents as
// text from fixed templates rather than through a parser: the n-th element
// between a start and an end text, the five predefined entities both ways,
// the digits of a text, and the amount and date forms of the data packs.
// None keeps state, shows a message or throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trav::exports {

// The text after the n-th (from 1) occurrence of `start` in `text` up to the
// next occurrence of `end`; empty when either is missing or n < 1. The search
// is case-sensitive.
std::string prvok(std::string_view text, std::string_view start, std::string_view end, int n = 1);
// The element `<tag>...</tag>` of `text`: prvok(text, "<tag>", "</tag>").
std::string element(std::string_view text, std::string_view tag);

// The digits of the text, in their order ("FA-2018/012" gives "2018012").
std::string e_zruszn(std::string_view text);

// "&amp;", "&lt;", "&gt;", "&quot;" and "&apos;" decoded to their characters;
// any other "&" stays as it is.
std::string xmlDecode(std::string_view text);
// "&", "<" and ">" written as entities, and in an attribute also the double
// quote, so a value cannot change the structure of the document.
std::string xmlEscape(std::string_view text, bool attribute = false);

// An amount rounded half away from zero to two places, with a point, a minus
// sign when negative, no blanks ("-12.50").
std::string amount2(double v);
// The number at the start of `text` (leading blanks skipped) up to the first
// character that cannot belong to it; 0 when none.
double readAmount(std::string_view text);
// A date written yyyy-mm-dd (time after it ignored) as a Julian day; 0 (the
// empty date) when missing or unreadable.
int32_t readDate(std::string_view text);
// A Julian day as yyyy-mm-dd; "" for the empty date.
std::string writeDate(int32_t jd);
// The text with every blank removed.
std::string noBlanks(std::string_view text);

}  // namespace trav::exports

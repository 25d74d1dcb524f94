// The xBase string functions on UTF-8 text. Every length, width and position
// counts characters (code points), never bytes; positions are 1-based as in
// the language. Arguments out of range follow the engine: a negative length or
// count gives "", a start past the end gives "", a search that finds nothing
// gives 0. None of these functions throws.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/value/value.h"

namespace xb {

// LEN(): characters in `s`.
int len(std::string_view s);

// ALLTRIM(), LTRIM(), RTRIM()/TRIM(): blanks removed from both ends, the start,
// the end. The overloads with `parse` remove any of the given strings instead
// of blanks (as many times as they occur at that end).
std::string alltrim(std::string_view s);
std::string ltrim(std::string_view s);
std::string rtrim(std::string_view s);
inline std::string trim(std::string_view s) { return rtrim(s); }
std::string alltrim(std::string_view s, const std::vector<std::string>& parse, bool ignoreCase = false);
std::string ltrim(std::string_view s, const std::vector<std::string>& parse, bool ignoreCase = false);
std::string rtrim(std::string_view s, const std::vector<std::string>& parse, bool ignoreCase = false);

// UPPER(), LOWER(), PROPER(): case by the letter pairs of Latin scripts (all
// letters of Windows-1250 included: č/Č, ľ/Ľ, ô/Ô, ä/Ä), Greek and Cyrillic.
// PROPER capitalises the first letter of every blank-separated word and puts
// the rest in lower case.
std::string upper(std::string_view s);
std::string lower(std::string_view s);
std::string proper(std::string_view s);
char32_t upperChar(char32_t c);
char32_t lowerChar(char32_t c);

// LEFT(), RIGHT(), SUBSTR(). `count` < 0 in SUBSTR means "to the end".
std::string left(std::string_view s, int n);
std::string right(std::string_view s, int n);
std::string substr(std::string_view s, int start, int count = -1);
// STUFF(): `count` characters from `start` replaced by `repl` (start past the
// end appends; start below 1 counts as 1).
std::string stuff(std::string_view s, int start, int count, std::string_view repl);

// AT(), ATC() (ignoring case), RAT(): the character position of the
// `occurrence`-th occurrence of `needle` in `hay`, 0 when there is none, when
// `needle` is empty or when `occurrence` < 1. Occurrences may overlap.
int at(std::string_view needle, std::string_view hay, int occurrence = 1);
int atc(std::string_view needle, std::string_view hay, int occurrence = 1);
int rat(std::string_view needle, std::string_view hay, int occurrence = 1);
// OCCURS(): how many times `needle` occurs in `hay` (overlapping, as AT counts).
int occurs(std::string_view needle, std::string_view hay);
// `$`: true when `needle` is part of `hay`; an empty needle is never contained.
bool contains(std::string_view needle, std::string_view hay);

// STRTRAN(): replaces occurrences of `find` by `repl`, starting with the
// `start`-th occurrence, `count` of them (-1 = all). `flags` 1 ignores case.
std::string strtran(std::string_view s, std::string_view find, std::string_view repl = {}, int start = 1,
                    int count = -1, int flags = 0);
// CHRTRAN(): every character of `from` in `s` becomes the character at the
// same place in `to`, or is removed when `to` is shorter.
std::string chrtran(std::string_view s, std::string_view from, std::string_view to);

// PADL(), PADR(), PADC(): `s` filled with the first character of `fill` up to
// `n` characters (longer text is cut to its first `n`); `n` < 0 gives "".
std::string padl(std::string_view s, int n, std::string_view fill = " ");
std::string padr(std::string_view s, int n, std::string_view fill = " ");
std::string padc(std::string_view s, int n, std::string_view fill = " ");

// SPACE(), REPLICATE(); a negative count gives "".
std::string space(int n);
std::string replicate(std::string_view s, int n);

// CHR() and ASC() by the Windows-1250 code page of the firm's tables:
// chr(0x8A) is "Š", asc("Š") is 138. chr of a code outside 0-255 or of a byte
// the page leaves undefined gives "?"; asc of "" is 0, of a character the page
// lacks 63 ('?').
std::string chr(int code, int codepage = 1250);
int asc(std::string_view s, int codepage = 1250);

// INLIST() by `=` (SET EXACT applies) and BETWEEN() by <= and >=. A null
// expression gives a null logical; mixing kinds raises error 107.
Value inlist(const Value& x, const std::vector<Value>& list);
Value between(const Value& x, const Value& low, const Value& high);

// GETWORDCOUNT(), GETWORDNUM(): words separated by any character of `delims`
// (default blank, tab, line feed, carriage return); runs of delimiters count as one.
int getwordcount(std::string_view s, std::string_view delims = " \t\n\r");
std::string getwordnum(std::string_view s, int n, std::string_view delims = " \t\n\r");

// ALINES(): the lines of `s`, split at CR LF, CR or LF, or at any of `parse`
// when given. Flags: 1 trims each line, 2 keeps a last empty line, 4 drops
// empty lines, 8 matches `parse` ignoring case, 16 keeps the separators.
// An empty text gives one empty line (none with flag 4).
std::vector<std::string> alines(std::string_view s, int flags = 0, const std::vector<std::string>& parse = {});

// MEMLINES() and MLINE(): `s` as lines of at most `width` characters (SET
// MEMOWIDTH), wrapped at blanks, broken at CR/LF; lines are numbered from 1.
// A line number past the end gives "".
int memlines(std::string_view s, int width = 50);
std::string mline(std::string_view s, int line, int width = 50);

// STREXTRACT(): the text between the `occurrence`-th `begin` and the next
// `end`. Flags: 1 ignores case, 2 lets a missing `end` run to the end of the
// text, 4 includes the delimiters. An empty `begin` starts at the text's
// start, an empty `end` runs to its end. Nothing found gives "".
std::string strextract(std::string_view s, std::string_view begin, std::string_view end = {}, int occurrence = 1,
                       int flags = 0);

// Byte offset of the character at 0-based character index `index` (s.size()
// when past the end). The helper behind every position above.
size_t byteOffset(std::string_view s, int index);

}  // namespace xb

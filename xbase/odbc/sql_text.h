// Text helpers for composing connect strings and SQL Server statements so that
// no value taken from data or settings can change their shape: connect-string
// values quoted in braces, bracketed identifiers, N'...' literals, and the
// scan of ?name / ?@name / ?(expr) parameter markers in statement text.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xb::odbc {

// A connect-string value: unchanged when it holds none of ; { } and has no
// leading or trailing blank, else enclosed in braces with each } doubled.
std::string connectValue(std::string_view v);
// "key=value;key=value" with each value passed through connectValue.
std::string connectString(const std::vector<std::pair<std::string, std::string>>& parts);
// The value of `key` (case-insensitive) in a connect string, braces undone;
// empty when absent.
std::string connectAttribute(std::string_view connect, std::string_view key);

// True for a name a statement may carry as an identifier: 1 to 128
// characters, no control characters, and no NUL. A name that fails raises
// error 1526 in bracket().
bool validIdentifier(std::string_view name);
// [name] with every ] doubled. Throws xb::Error 1526 for an invalid name.
std::string bracket(std::string_view name);
// A dotted name whose every part is bracketed: {"arch", "dbo", "t"} ->
// [arch].[dbo].[t].
std::string bracketPath(const std::vector<std::string>& parts);
// N'text' with every ' doubled.
std::string nLiteral(std::string_view text);

// A parameter marker found in statement text.
struct Marker {
  std::string name;    // what follows ? (or ?@), expression text for ?(...)
  bool output = false; // ?@name
  bool result = false; // ?@name as the return value of {?@name = call ...}
  size_t begin = 0;    // position of ? in the original text
  size_t end = 0;      // one past the marker
};

// Finds the markers outside string literals, bracketed and quoted names and
// comments, and returns the text with each marker replaced by a plain ?.
// A lone ? (nothing usable after it) is kept with an empty name.
std::string scanMarkers(std::string_view sql, std::vector<Marker>& markers);

// Splits a batch at the semicolons between statements (outside literals,
// names and parentheses); blank statements are dropped, each one trimmed.
std::vector<std::string> splitStatements(std::string_view batch);

}  // namespace xb::odbc

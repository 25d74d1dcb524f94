// The next-number rule of the numbering templates (table `dabacis`, or a
// template table of the same columns): a last number with its prefix and
// suffix dropped, one added, zero-filled to a digit count, the prefix and
// suffix put back and the whole aligned to the right of its field when asked.
// The methods that number records are members of startapp (startapp.h).
#pragma once

#include <string>

namespace trav {

// `last` trimmed, its first as many characters as `prefix` has and last as
// many as `suffix` has dropped (neither is compared); the numeric value of
// the leading digits of the rest plus one, zero-filled to `digits` when
// above 0; prefix, number and suffix joined; with `alignRight` padded with
// blanks in front to `fieldWidth` characters.
std::string nextNumber(const std::string& last, const std::string& prefix, const std::string& suffix, int digits,
                       bool alignRight, int fieldWidth);

// The numeric value of the leading digits of the trimmed text plus one, as
// digits without blanks ("" or no digits: "1").
std::string nextKey(const std::string& last);

}  // namespace trav

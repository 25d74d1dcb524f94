// The small readers the stock, document and sales forms share: a cursor's
// field as trimmed text or number, the run's settings by name, numbers
// padded with zeros.
#pragma once

#include <string>

#include "xbase/data/cursor.h"

namespace trav {

// A field's text without the spaces around it; "" at the end of the cursor,
// without such a field or when the field holds no text.
std::string poleT(const xb::Cursor& c, const char* field);
// A field's number; 0 at the end, without such a field or when it is no number.
double poleN(const xb::Cursor& c, const char* field);

// A setting that switches something on: a logical one, or a numeric one
// that is not 0; false when it is missing or of another type.
bool nastavenieZap(const char* name);
// A numeric setting; def when it is missing or of another type.
double nastavenieN(const char* name, double def = 0);
// A character setting without the spaces around it; "" otherwise.
std::string nastavenieT(const char* name);
// As nastavenieT, a memo setting counting as text too.
std::string nastavenieText(const char* name);
// A logical setting; false when it is missing or of another type, a
// number too.
bool nastavenieL(const char* name);

// A whole number written with zeros ahead of it up to width characters; a
// wider number stays whole.
std::string cislice(double n, int width);

}  // namespace trav

// Helpers that the web clients of this folder share (not a header for other
// modules): the log stamp, files in the current folder, the fields of a
// cursor's current row, the tables opened for reading and the active form's
// list filter. None shows a message.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "xbase/data/cursor.h"

namespace trav::web {

// The program's date and time: dd.mm.yyyy hh:mm:ss, 24-hour clock.
std::string stamp();
// The computer's name as the application object holds it.
std::string computer();
// A name in the current folder.
std::string here(const std::string& name);
// Appends `text` to the file; false when it cannot be written.
bool appendText(const std::string& path, const std::string& text);
// Writes `bytes` beside `path` and renames it over; false on failure (the
// old file stays whole).
bool writeText(const std::string& path, const std::string& bytes);
bool readText(const std::string& path, std::string& out);

// Fields of the current row: text as stored (padded), trimmed, a number, a
// flag; a missing field reads as empty, 0 or false.
std::string raw(const xb::Cursor& c, std::string_view name);
std::string trim(const xb::Cursor& c, std::string_view name);
double num(const xb::Cursor& c, std::string_view name);
bool flag(const xb::Cursor& c, std::string_view name);

// The table opened through opendbf (the caller's selection kept); nullptr
// when it cannot be opened.
xb::Cursor* table(const std::string& name);
// An open cursor of the session; nullptr when none.
xb::Cursor* cursor(const std::string& alias);

// Walks every row that is not deleted, from the top, calling `body`.
void eachRow(xb::Cursor& c, const std::function<void()>& body);

// The active form's non-empty text property `pfilter` (the list filter's
// condition), "" when none. The condition is data: it is evaluated row by
// row, never put into SQL text.
std::string activeFilter();
// Whether the current row of `c` meets `condition` (compiled as data, so only
// safe functions run). A condition that fails to compile or evaluate meets
// nothing.
class RowTest {
 public:
  explicit RowTest(const std::string& condition);
  ~RowTest();
  bool ok() const { return ok_; }
  bool test(xb::Cursor& c) const;

 private:
  struct Impl;
  Impl* d_;
  bool ok_ = false;
};

// XML text with &, <, > escaped, and in an attribute also the double quote.
std::string xmlEscape(std::string_view s, bool attribute);
// The text after the n-th `start` up to the next `end`; "" when missing.
std::string between(std::string_view text, std::string_view start, std::string_view end, int n = 1);

}  // namespace trav::web

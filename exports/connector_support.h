// Helpers that the connector's readers and writers in this folder share (not
// a header for other modules): reading a source file, the elements of a
// document one after another, partner look-ups, a number series run, and
// writing a finished file beside its target. None shows a message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "books/autcis.h"
#include "xbase/data/cursor.h"

namespace trav::exports {
class importwriter;
}

namespace trav::exports::detail {

// The folder of Pohoda's version 2 schemas; a namespace name is this and the
// schema file's name.
inline constexpr const char* kPohodaNs = "http://www.stormware.cz/schema/version_2/";

// The source file as UTF-8 text, and whether it was UTF-8 (the text "UTF-8"
// occurs in it; otherwise it is read as Windows-1250). False when it cannot
// be read.
bool readSource(const std::string& path, std::string& text, bool& utf8);

// A text element of `block` with its entities decoded; an amount; a date
// written yyyy-mm-dd.
std::string txt(std::string_view block, std::string_view tag);
double amt(std::string_view block, std::string_view tag);
int32_t dat(std::string_view block, std::string_view tag);

bool beginsWith(std::string_view s, std::string_view lit);

// Successive elements between `start` and `end`: the n-th call gives the
// n-th element as prvok() finds it, without searching from the start again;
// empty after the last.
class Items {
 public:
  Items(std::string_view text, std::string start, std::string end)
      : text_(text), start_(std::move(start)), end_(std::move(end)) {}
  std::string next();

 private:
  std::string_view text_;
  std::string start_, end_;
  size_t pos_ = 0;
};

// Lines of a document with tab indentation and CR LF between them.
struct Doc {
  std::string out;
  void line(int depth, const std::string& s) {
    if (!out.empty()) out += "\r\n";
    out.append(size_t(depth), '\t');
    out += s;
  }
  void el(int depth, const std::string& tag, const std::string& value) {
    line(depth, "<" + tag + ">" + value + "</" + tag + ">");
  }
  void open(int depth, const std::string& tag) { line(depth, "<" + tag + ">"); }
  void close(int depth, const std::string& tag) { line(depth, "</" + tag + ">"); }
};

// The partner table opened (selection kept) with its filter cleared; nullptr
// when it cannot be opened.
xb::Cursor* partnerCursor();
// A text field of the current row; "" when there is no such text field.
std::string fieldText(const xb::Cursor& c, std::string_view name);
// A numeric field of the current row (0 when none or not a number); a date or
// datetime field written yyyy-mm-dd ("" when none or not a date).
double fieldNumber(const xb::Cursor& c, std::string_view f);
std::string fieldDate(const xb::Cursor& c, std::string_view f);
// The number of the first partner whose trimmed `field` equals `value`;
// blank when none or `value` is empty.
std::string partnerBy(std::string_view field, const std::string& value);
inline std::string partnerByIco(const std::string& ico) { return partnerBy("ico", ico); }
// The number at the start of the trimmed text (0 when none).
int64_t leadingNumber(std::string_view s);
// The numbering of accounting documents by document type, in the firm's
// `doklady` (templates `typydokl`), as the connector's imports use it.
std::shared_ptr<trav::autcis> documentSeries();
// The series pointed at the document type and run once.
void runSeries(trav::autcis* a, const std::string& typ);

// What an issued invoice without its own VAT split writes alike whatever file
// it came from: its dates, partner, text, totals and the two rates' bases and tax.
struct Vydana {
  std::string faktura, partner, nazov;
  int32_t dvyst = 0, dzdp = 0, dspl = 0;
  double cena = 0, vsum5 = 0, vdan5 = 0, vsum23 = 0, vdan23 = 0;
};

// Sets those fields of the current document on `w` (the rest stays as set).
void setVydana(importwriter& w, const Vydana& f);

// Writes `bytes` to a file beside `target` and renames it over the target,
// so that a failed write never leaves half a file and an old file stays
// whole until the new one is complete. Throws xb::Error 1105 on failure
// (nothing of the new file is left then).
void writeBeside(const std::string& target, const std::string& bytes);

}  // namespace trav::exports::detail

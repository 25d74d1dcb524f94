// KeyExpression: the compiled key or FOR expression of an index tag,
// evaluated against one record. This small compiler knows the forms index
// tags use: fields, string and number literals, + - * /, comparisons,
// .AND. .OR. .NOT. !, and the functions UPPER, LOWER, STR, DTOS, SYS(11,..)
// (the Julian day in digits), LEFT, RIGHT, SUBSTR, PADL, PADR, ALLTRIM,
// LTRIM, RTRIM/TRIM, IIF, EMPTY, DELETED(). The interface lets a fuller
// evaluator take its place.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/dbf/index_hook.h"
#include "xbase/value/value.h"

namespace xb::cdx {

// A field of the table as the compiler needs it.
struct FieldInfo {
  std::string name;
  char type = 'C';  // the DBF type letter
  int width = 0;
  int decimals = 0;
  bool nullable = false;  // its null bit lives outside its own bytes
};

class KeyExpression {
 public:
  virtual ~KeyExpression() = default;
  virtual const std::string& text() const = 0;
  // 'C', 'N', 'D', 'T', 'L', or 'I' (a bare integer field: a 4-byte key).
  virtual char type() const = 0;
  // Characters of a character result (the key is padded or cut to it).
  virtual int width() const = 0;
  // The value of the expression (text as UTF-8).
  virtual Value evaluate(const dbf::RecordView& r) const = 0;
  // A character result as code-page bytes, padded or cut to width().
  virtual std::string text(const dbf::RecordView& r) const = 0;
  // Key bytes before any collation: text for 'C', ordered bytes otherwise.
  virtual std::string rawKey(const dbf::RecordView& r) const = 0;
  // rawKey() into `out`, whose room a pass over many records reuses.
  virtual void rawKeyInto(const dbf::RecordView& r, std::string& out) const { out = rawKey(r); }
  // A logical result (FOR conditions); other types count as true.
  virtual bool test(const dbf::RecordView& r) const = 0;
  // Whether the character width comes from a sample value rather than the
  // expression's form (ALLTRIM(name)): an existing tag then sets it from its
  // key length.
  virtual bool widthFromData() const { return false; }
  // Whether evaluate(), rawKey() and test() may run on several threads at
  // once over different views: the expression holds and reaches no shared
  // state of its own. The fields whose decoded value it reads
  // (RecordView::field rather than the stored bytes) go to *decoded.
  virtual bool concurrent(std::vector<int>* /*decoded*/) const { return false; }
  // Whether the result is known to depend on nothing but the named fields
  // (their indexes go to *fields) and, when *deleted is set, the deleted mark.
  virtual bool reads(std::vector<int>* /*fields*/, bool* /*deleted*/) const { return false; }
  virtual void setWidth(int /*chars*/) {}
};

// A fuller compiler for what this one cannot compute (fields, every function
// of the language's evaluator). It returns null when it cannot compile the
// text either. Process-wide; installed by the layer that owns the evaluator.
using KeyCompiler = std::unique_ptr<KeyExpression> (*)(std::string_view text, const std::vector<FieldInfo>& fields,
                                                       int codepage);
void setKeyCompiler(KeyCompiler c);
KeyCompiler keyCompiler();

// Compiles `text` against the fields — with the small compiler here when it
// knows the form, else with the installed KeyCompiler; throws xb::Error (10
// syntax, 47 field, 11 argument) with a message naming the problem when
// neither can.
std::unique_ptr<KeyExpression> compileKeyExpression(std::string_view text, const std::vector<FieldInfo>& fields,
                                                    int codepage);

// Upper-case mapping of one code page's bytes (letters with diacritics too).
const unsigned char* upperTable(int codepage);

}  // namespace xb::cdx

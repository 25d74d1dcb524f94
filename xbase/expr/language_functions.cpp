// The language's own functions: tests of values and the data functions that
// the work areas answer through the scope.
#include "xbase/expr/functions.h"
#include "xbase/value/error.h"

namespace xb::expr {

namespace {

void dataFunctionEntry(FunctionRegistry& r, const char* name, DataFunction fn, int minArgs, int maxArgs) {
  r.add(name, minArgs, maxArgs, [fn](Args a, CallContext& c) {
    return c.scope.dataFunction(fn, a);
  });
}

bool firstCharIs(Args a, bool (*test)(unsigned char)) {
  const std::string& s = argText(a, 0);
  return !s.empty() && test(static_cast<unsigned char>(s[0]));
}

}  // namespace

void registerLanguageFunctions(FunctionRegistry& r) {
  r.add("EMPTY", 1, 1, [](Args a, CallContext&) { return Value::logical(isEmpty(a[0])); });
  r.add("ISNULL", 1, 1, [](Args a, CallContext&) { return Value::logical(a[0].isNull()); });
  r.add("NVL", 2, 2, [](Args a, CallContext&) { return a[0].isNull() ? a[1] : a[0]; });
  // EVL(): the second value when the first is empty or null.
  r.add("EVL", 2, 2, [](Args a, CallContext&) {
    return a[0].isNull() || isEmpty(a[0]) ? a[1] : a[0];
  });
  r.add("VARTYPE", 1, 2, [](Args a, CallContext&) {
    bool nullType = a.size() > 1 && argBool(a, 1);
    return Value::character(std::string(1, vartypeLetter(a[0], nullType)));
  });
  r.add("ISDIGIT", 1, 1, [](Args a, CallContext&) {
    return Value::logical(firstCharIs(a, [](unsigned char c) { return c >= '0' && c <= '9'; }));
  });
  // Letters by the first byte: ASCII letters and any non-ASCII character
  // (the letters of the firm's code page are all beyond ASCII).
  r.add("ISALPHA", 1, 1, [](Args a, CallContext&) {
    return Value::logical(firstCharIs(a, [](unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }) ||
                          firstCharIs(a, [](unsigned char c) { return c >= 0xC0; }));
  });

  dataFunctionEntry(r, "RECNO", DataFunction::Recno, 0, 1);
  dataFunctionEntry(r, "EOF", DataFunction::Eof, 0, 1);
  dataFunctionEntry(r, "BOF", DataFunction::Bof, 0, 1);
  dataFunctionEntry(r, "FOUND", DataFunction::Found, 0, 1);
  dataFunctionEntry(r, "DELETED", DataFunction::Deleted, 0, 1);
  dataFunctionEntry(r, "RECCOUNT", DataFunction::Reccount, 0, 1);
  dataFunctionEntry(r, "ALIAS", DataFunction::Alias, 0, 1);
  dataFunctionEntry(r, "USED", DataFunction::Used, 0, 1);
  dataFunctionEntry(r, "FIELD", DataFunction::Field, 1, 3);
  dataFunctionEntry(r, "FCOUNT", DataFunction::Fcount, 0, 1);
  dataFunctionEntry(r, "FSIZE", DataFunction::Fsize, 1, 2);
  dataFunctionEntry(r, "DBF", DataFunction::Dbf, 0, 1);
  dataFunctionEntry(r, "SELECT", DataFunction::Select, 0, 1);
  dataFunctionEntry(r, "ORDER", DataFunction::Order, 0, 2);
  dataFunctionEntry(r, "FILTER", DataFunction::Filter, 0, 1);
}

}  // namespace xb::expr

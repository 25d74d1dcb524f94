// The language's own functions: tests of values and the data functions that
// the work areas answer through the scope.
#include "xbase/expr/functions.h"
#include "xbase/value/error.h"

namespace xb::expr {

namespace {

void dataFunctionEntry(FunctionRegistry& r, const char* name, DataFunction fn, int minArgs, int maxArgs,
                       bool safe = true, uint32_t arrayArgs = 0) {
  r.add(name, minArgs, maxArgs, [fn](Args a, CallContext& c) {
    return c.scope.dataFunction(fn, a);
  }, safe, arrayArgs);
}
constexpr bool kUnsafe = false;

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

void registerDataFunctions(FunctionRegistry& r) {
  dataFunctionEntry(r, "SEEK", DataFunction::Seek, 1, 3);
  dataFunctionEntry(r, "INDEXSEEK", DataFunction::IndexSeek, 1, 4);
  dataFunctionEntry(r, "TAG", DataFunction::Tag, 0, 3);
  dataFunctionEntry(r, "TAGCOUNT", DataFunction::TagCount, 0, 2);
  dataFunctionEntry(r, "TAGNO", DataFunction::TagNo, 0, 3);
  dataFunctionEntry(r, "KEY", DataFunction::Key, 0, 3);
  dataFunctionEntry(r, "FOR", DataFunction::For, 0, 3);
  dataFunctionEntry(r, "RELATION", DataFunction::Relation, 1, 2);
  dataFunctionEntry(r, "TARGET", DataFunction::Target, 1, 2);
  dataFunctionEntry(r, "AFIELDS", DataFunction::Afields, 1, 3, true, 1);
  // Locks, buffer writes and reverts and buffering changes act on the shared
  // tables: never from a stored expression.
  dataFunctionEntry(r, "FLOCK", DataFunction::Flock, 0, 1, kUnsafe);
  dataFunctionEntry(r, "RLOCK", DataFunction::Rlock, 0, 2, kUnsafe);
  dataFunctionEntry(r, "LOCK", DataFunction::Rlock, 0, 2, kUnsafe);
  dataFunctionEntry(r, "ISFLOCKED", DataFunction::IsFlocked, 0, 1);
  dataFunctionEntry(r, "ISRLOCKED", DataFunction::IsRlocked, 0, 2);
  dataFunctionEntry(r, "ISEXCLUSIVE", DataFunction::IsExclusive, 0, 2);
  dataFunctionEntry(r, "ISREADONLY", DataFunction::IsReadOnly, 0, 1);
  dataFunctionEntry(r, "CURSORSETPROP", DataFunction::CursorSetProp, 1, 3, kUnsafe);
  dataFunctionEntry(r, "CURSORGETPROP", DataFunction::CursorGetProp, 1, 2);
  dataFunctionEntry(r, "TABLEUPDATE", DataFunction::TableUpdate, 0, 4, kUnsafe, 1u << 3);
  dataFunctionEntry(r, "TABLEREVERT", DataFunction::TableRevert, 0, 2, kUnsafe);
  dataFunctionEntry(r, "OLDVAL", DataFunction::OldVal, 1, 2);
  dataFunctionEntry(r, "CURVAL", DataFunction::CurVal, 1, 2);
  dataFunctionEntry(r, "GETFLDSTATE", DataFunction::GetFldState, 1, 2);
  dataFunctionEntry(r, "GETNEXTMODIFIED", DataFunction::GetNextModified, 1, 2);
  dataFunctionEntry(r, "TXNLEVEL", DataFunction::TxnLevel, 0, 0);
}

}  // namespace xb::expr

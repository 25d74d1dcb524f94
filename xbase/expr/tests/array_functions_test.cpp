// ALEN() and ALINES() through the evaluator, over arrays held in memory and
// over the runtime's variables.
#include <gtest/gtest.h>

#include "xbase/expr/expr.h"
#include "xbase/expr/memory_scope.h"
#include "xbase/expr/variable_scope.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/array.h"
#include "xbase/vars/vars.h"

using namespace xb;
using namespace xb::expr;

namespace {

Value eval(const std::string& text, Scope& s) { return Expr::compile(text).eval(s); }

int errorOf(const std::string& text, Scope& s) {
  try {
    eval(text, s);
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

// The elements of array LA joined with "|".
std::string joined(MemoryScope& s) {
  std::string out;
  int n = int(eval("ALEN(la)", s).toDouble());
  for (int i = 1; i <= n; ++i) out += (i > 1 ? "|" : "") + s.element("LA", size_t(i)).str();
  return out;
}

}  // namespace

TEST(ArrayFunctions, AlenCountsElementsRowsAndColumns) {
  RuntimeScope r;
  MemoryScope s;
  s.dimension("A2", 3, 4);
  s.dimension("A1", 5);
  s.set("X", Value::number(1));
  EXPECT_EQ(eval("ALEN(a2)", s).toDouble(), 12);
  EXPECT_EQ(eval("ALEN(a2, 0)", s).toDouble(), 12);
  EXPECT_EQ(eval("ALEN(a2, 1)", s).toDouble(), 3);
  EXPECT_EQ(eval("ALEN(m.a2, 2)", s).toDouble(), 4);
  EXPECT_EQ(eval("ALEN(a1, 1)", s).toDouble(), 5);
  EXPECT_EQ(eval("ALEN(a1, 2)", s).toDouble(), 0);
}

TEST(ArrayFunctions, AlenErrors) {
  RuntimeScope r;
  MemoryScope s;
  s.dimension("A1", 2);
  s.set("X", Value::number(1));
  EXPECT_EQ(errorOf("ALEN(x)", s), 232);       // not an array
  EXPECT_EQ(errorOf("ALEN(nobody)", s), 232);
  EXPECT_EQ(errorOf("ALEN(a1, 3)", s), 11);
  EXPECT_EQ(errorOf("ALEN(1 + 1)", s), 11);    // no name to take the array by
  EXPECT_EQ(errorOf("ALEN()", s), 11);
}

TEST(ArrayFunctions, AlinesFormsAndFlags) {
  RuntimeScope r;
  MemoryScope s;
  s.set("T", Value::character("a\r\n b \r\nc\n\rd\r\n"));
  s.set("CSV", Value::character("x;y;;zAz"));
  struct Case {
    const char* call;
    int count;
    const char* lines;
  };
  const Case cases[] = {
      {"ALINES(la, t)", 5, "a| b |c||d"},                  // CR LF one break; LF then CR two; the last empty line dropped
      {"ALINES(la, t, .T.)", 5, "a|b|c||d"},
      {"ALINES(la, t, 1)", 5, "a|b|c||d"},
      {"ALINES(la, t, 2)", 6, "a| b |c||d|"},              // the empty last line kept
      {"ALINES(la, t, 4)", 4, "a| b |c|d"},                // empty lines dropped
      {"ALINES(la, t, 5)", 4, "a|b|c|d"},
      {"ALINES(la, 'one')", 1, "one"},
      {"ALINES(la, '')", 1, ""},                           // one row, empty
      {"ALINES(la, .NULL.)", 1, ""},
      {"ALINES(la, csv, 0, ';')", 4, "x|y||zAz"},
      {"ALINES(la, csv, 4, ';', 'a')", 3, "x|y|zAz"},      // case counts
      {"ALINES(la, csv, 12, ';', 'a')", 4, "x|y|z|z"},     // 8: case ignored
      {"ALINES(la, csv, 16, ';')", 4, "x;|y;|;|zAz"},      // 16: the delimiters kept
      {"ALINES(la, 'a' + CHR(13) + CHR(10) + 'b', 0, CHR(10))", 2, "a\r|b"},  // given delimiters replace line breaks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    s.dimension("LA", 9, 2);  // made to fit whatever it was
    EXPECT_EQ(eval(c.call, s).toDouble(), c.count);
    EXPECT_EQ(eval("ALEN(la, 2)", s).toDouble(), 0);
    EXPECT_EQ(joined(s), c.lines);
  }
  EXPECT_EQ(errorOf("ALINES(la)", s), 11);
  EXPECT_EQ(errorOf("ALINES(la, 5)", s), 11);
}

TEST(ArrayFunctions, AlinesOverTheRuntimesVariables) {
  RuntimeScope r;
  VariableScope s;
  // A new name becomes an array; an existing variable turns into one.
  EXPECT_EQ(eval("ALINES(laNew, 'p' + CHR(13) + 'q')", s).toDouble(), 2);
  Variable* v = vars().find("lanew");
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(v->isArray());
  EXPECT_EQ(v->array->size(), 2u);
  EXPECT_EQ(v->array->at(2).str(), "q");
  EXPECT_EQ(eval("laNew(1) + laNew(2)", s).str(), "pq");
  vars().assign("lcPlain", Value::number(3));
  EXPECT_EQ(eval("ALINES(lcPlain, 'r,s,t', 0, ',')", s).toDouble(), 3);
  EXPECT_EQ(eval("ALEN(lcPlain)", s).toDouble(), 3);
  EXPECT_EQ(eval("lcPlain(3)", s).str(), "t");
  vars().declarePublicArray("gaTwo", 2, 3);
  EXPECT_EQ(eval("ALEN(gaTwo, 1) * 10 + ALEN(gaTwo, 2)", s).toDouble(), 23);
}

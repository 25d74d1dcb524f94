#include <gtest/gtest.h>

#include "xbase/expr/expr.h"
#include "xbase/expr/variable_scope.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object.h"
#include "xbase/vars/vars.h"

using namespace xb;
using namespace xb::expr;

namespace {

// A class with a member table, as the system's objects declare theirs.
class firm : public xb::Object {
 public:
  bool lsql = false;
  std::string caktfirma = "F01";
  std::shared_ptr<Object> child;
  XB_OBJECT_CLASS();
};

}  // namespace

XB_DEFINE_CLASS(firm, xb::Object, b) {
  b.prop("lsql", &firm::lsql).prop("caktfirma", &firm::caktfirma).prop("child", &firm::child);
  b.method("opravit", [](firm& f, std::vector<Value>& args) {
    f.caktfirma = args.empty() ? "" : args[0].str();
    return Value::logical(true);
  });
}

namespace {

int errorOf(const char* text, Scope& s) {
  try {
    Expr::compile(text).eval(s);
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

}  // namespace

TEST(VariableScope, ReadsVisibleVariablesAsTheyChange) {
  RuntimeScope r;
  VariableScope s;
  vars().declarePublic("x");
  vars().assign("x", Value::number(1));
  Expr e = Expr::compile("x * 10 + m.x");
  EXPECT_EQ(e.eval(s).toDouble(), 11);
  {
    Frame f;
    vars().declarePrivate("x", Value::number(2));  // hides the public while the frame lives
    EXPECT_EQ(e.eval(s).toDouble(), 22);
  }
  EXPECT_EQ(e.eval(s).toDouble(), 11);
  vars().release("x");
  EXPECT_EQ(errorOf("x", s), 12);

  vars().declarePublicArray("a", 2, 2);
  vars().element("a", 2, 1) = Value::character("r2c1");
  EXPECT_EQ(Expr::compile("a(2, 1) + a[3]").eval(s).str(), "r2c1r2c1");  // element 3 in row order is (2,1)
  EXPECT_EQ(errorOf("a[5]", s), 31);
  EXPECT_EQ(typeOf("a[2,1]", s), "C");
}

// A scope over the variables that caches its bindings (as a cursor scope
// would for its fields) still reads the variable visible at each evaluation.
TEST(VariableScope, StableEpochStillReadsTheVisibleVariable) {
  RuntimeScope r;
  struct Cached : VariableScope {
    uint64_t epoch() const override { return 1; }
  } s;
  vars().assign("x", Value::number(1));
  Expr e = Expr::compile("x + 1");
  EXPECT_EQ(e.eval(s).toDouble(), 2);
  {
    Frame f;
    vars().declarePrivate("x", Value::number(10));
    EXPECT_EQ(e.eval(s).toDouble(), 11);
  }
  EXPECT_EQ(e.eval(s).toDouble(), 2);
  vars().release("x");
  EXPECT_EQ(errorOf("x + 1", s), 12);
  EXPECT_THROW(e.eval(s), Error);

  // A name that was missing is looked for again, and a variable that became
  // an array reads as its first element.
  Expr later = Expr::compile("y");
  EXPECT_THROW(later.eval(s), Error);
  vars().assign("y", Value::number(5));
  EXPECT_EQ(later.eval(s).toDouble(), 5);
  vars().dimension("y", 2);
  vars().element("y", 1) = Value::character("first");
  EXPECT_EQ(later.eval(s).str(), "first");
  EXPECT_EQ(Expr::compile("y[2]").eval(s).kind(), Kind::Logical);
}

TEST(VariableScope, ObjectPropertiesThroughTheMemberTable) {
  RuntimeScope r;
  VariableScope s;
  auto o = std::make_shared<firm>();
  auto bag = std::make_shared<EmptyObject>();
  bag->addProperty("nazov", Value::character("Sklad"));
  o->child = bag;
  vars().assign("oapp", Value::object(o));
  EXPECT_EQ(Expr::compile("oapp.caktfirma + '/' + oApp.Child.Nazov").eval(s).str(), "F01/Sklad");
  EXPECT_FALSE(Expr::compile("oapp.lsql").test(s));
  o->lsql = true;
  EXPECT_TRUE(Expr::compile("m.oapp.lsql").test(s));
  EXPECT_EQ(errorOf("oapp.nosuch", s), 1734);
  EXPECT_EQ(errorOf("oapp.caktfirma.x", s), 1734);
  EXPECT_EQ(errorOf("nobody.caktfirma", s), 13);
  EXPECT_EQ(typeOf("oapp.child", s), "O");
  EXPECT_EQ(typeOf("oapp.nosuch", s), "U");
}

TEST(VariableScope, MethodsRunFromProgramTextOnly) {
  RuntimeScope r;
  VariableScope s;
  auto o = std::make_shared<firm>();
  vars().assign("oapp", Value::object(o));
  vars().assign("lcCall", Value::character("oapp.opravit('F99')"));
  EXPECT_TRUE(Expr::compile("oapp.opravit('F02')").test(s));
  EXPECT_EQ(o->caktfirma, "F02");
  EXPECT_EQ(errorOf("oapp.nosuch()", s), 1925);

  for (const char* text : {"oapp.opravit('F99')", "&lcCall", "EVALUATE(lcCall)"}) {
    SCOPED_TRACE(text);
    try {
      Expr::compile(text, {Origin::Data}).eval(s);
      ADD_FAILURE() << "ran";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 1001);
      EXPECT_EQ(e.text(), "Method 'OPRAVIT' may not be called from a stored expression.");
    }
  }
  EXPECT_EQ(o->caktfirma, "F02");
}

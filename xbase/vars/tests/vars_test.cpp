#include <gtest/gtest.h>

#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/constant.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

using namespace xb;

namespace {
int errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}
}  // namespace

TEST(Array, BoundsAlenAndReflow) {
  RuntimeScope scope;
  Array a(3, 2);
  EXPECT_EQ(a.alen(0), 6u);
  EXPECT_EQ(a.alen(1), 3u);
  EXPECT_EQ(a.alen(2), 2u);
  for (int i = 1; i <= 6; ++i) a.at(size_t(i)) = Value::number(i);
  EXPECT_EQ(a.at(2, 1).toDouble(), 3);  // row order
  for (auto rc : {std::pair{0, 1}, {4, 1}, {1, 3}, {1, 0}})
    EXPECT_EQ(errorOf([&] { a.at(size_t(rc.first), size_t(rc.second)); }), 31) << rc.first << "," << rc.second;
  EXPECT_EQ(errorOf([&] { a.at(7); }), 31);

  a.redimension(2, 3);  // the same six values, reflowed by row order
  EXPECT_EQ(a.at(1, 3).toDouble(), 3);
  EXPECT_EQ(a.at(2, 1).toDouble(), 4);
  a.redimension(4, 0);  // one dimension: the first four survive
  EXPECT_EQ(a.alen(2), 0u);
  EXPECT_EQ(a.at(4).toDouble(), 4);
  EXPECT_EQ(errorOf([&] { a.at(1, 2); }), 31);
  a.redimension(2, 3);  // grown places are .F.
  EXPECT_EQ(a.at(2, 3).kind(), Kind::Logical);
  EXPECT_FALSE(a.at(2, 3).asBool());
}

TEST(Vars, PrivateShadowsPublicForCalleesAndGoesWithItsFrame) {
  RuntimeScope scope;
  auto& v = vars();
  v.declarePublic("nsqlhandle");
  v.assign("NSQLHANDLE", Value::character("public"));
  auto callee = [&] { return v.get("nsqlhandle"); };
  {
    Frame caller;
    v.hidePrivate("nsqlhandle");
    EXPECT_EQ(v.type("nsqlhandle"), 'U');  // declared, not yet assigned: hidden and missing
    v.assign("nsqlhandle", Value::number(7));
    {
      Frame inner;
      EXPECT_EQ(callee().toDouble(), 7);  // a callee sees its caller's private
      v.assign("nsqlhandle", Value::number(8));  // and assigns it, not the public
      v.declareLocal("onlyhere");
      EXPECT_TRUE(v.exists("onlyhere"));
      {
        Frame deeper;
        EXPECT_FALSE(v.exists("onlyhere"));  // locals are not seen by callees
      }
    }
    EXPECT_EQ(v.get("nsqlhandle").toDouble(), 8);
  }
  EXPECT_EQ(v.get("nsqlhandle").str(), "public");
  EXPECT_EQ(errorOf([&] {
              Frame f;
              v.assign("fresh", Value::number(1));
              EXPECT_EQ(v.type("fresh"), 'N');
            }),
            0);
  EXPECT_EQ(v.type("fresh"), 'U');  // created by assignment inside the frame: private to it
  EXPECT_EQ(errorOf([&] { v.get("fresh"); }), 12);
}

TEST(Vars, NamesFromDataTypesAndRelease) {
  RuntimeScope scope;
  auto& v = vars();
  std::string name = "E_Region";
  v.declarePublic(name);
  EXPECT_EQ(v.type("e_region"), 'L');  // a new public is .F.
  v.assign(name, Value::character("SK"));
  EXPECT_EQ(v.type("E_REGION"), 'C');
  EXPECT_EQ(v.vartype("e_region"), 'C');
  v.declarePublic("e_region");  // redeclaring keeps the value
  EXPECT_EQ(v.get("e_region").str(), "SK");
  v.declarePublicArray("firmy", 2, 3);
  EXPECT_EQ(v.arrayType("firmy"), 'A');
  EXPECT_EQ(v.arrayType("e_region"), 'U');
  EXPECT_EQ(v.type("firmy"), 'L');
  v.element("firmy", 2, 3) = Value::number(5);
  EXPECT_EQ(v.array("firmy").at(6).toDouble(), 5);
  EXPECT_EQ(errorOf([&] { v.element("firmy", 3, 1); }), 31);
  EXPECT_EQ(errorOf([&] { v.array("e_region"); }), 232);
  for (const char* bad : {"1abc", "a-b", "", "a b", "x(1)"}) EXPECT_EQ(errorOf([&] { v.declarePublic(bad); }), 10) << bad;
  EXPECT_TRUE(v.release("E_REGION"));
  EXPECT_FALSE(v.release("e_region"));
  EXPECT_EQ(v.type("e_region"), 'U');
}

TEST(Vars, DimensionTurnsScalarIntoArrayAndAssignmentFillsArray) {
  RuntimeScope scope;
  auto& v = vars();
  v.assign("x", Value::number(3));
  v.dimension("x", 2);
  EXPECT_TRUE(v.isArray("x"));
  v.assign("x", Value::character("a"));  // STORE to an array sets every element
  EXPECT_EQ(v.element("x", 2).str(), "a");
  v.dimension("x", 1, 3);
  EXPECT_EQ(v.element("x", 1, 2).str(), "a");
  EXPECT_FALSE(v.element("x", 1, 3).asBool());
}

TEST(Vars, SettingsInOneLine) {
  RuntimeScope scope;
  auto& v = vars();
  EXPECT_EQ(setting<std::string>("e_region", "SK"), "SK");
  v.declarePublic("e_region");
  EXPECT_EQ(setting<std::string>("e_region", "SK"), "SK");  // .F. is not text: the default
  v.assign("e_region", Value::character("CZ"));
  v.assign("dph2", Value::number(20));
  v.assign("e_flag", Value::logical(true));
  EXPECT_EQ(setting<std::string>("e_region", "SK"), "CZ");
  EXPECT_EQ(setting<int>("dph2", 23), 20);
  EXPECT_EQ(setting<double>("e_region", 1.5), 1.5);  // wrong type: the default
  EXPECT_TRUE(setting<bool>("e_flag", false));
  EXPECT_EQ(setting<Value>("nothere", Value::number(4)).toDouble(), 4);
}

TEST(Vars, LikePatterns) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"dexp*", "dexpzak1", true}, {"DEXP*", "dexp", true},  {"dexp*", "xdexp", false}, {"a?c", "abc", true},
      {"a?c", "ac", false},        {"*zak?", "dexpzak1", true}, {"*", "", true},          {"a*b*c", "aXbYbc", true},
      {"a*b*c", "aXbYb", false},
  };
  for (auto& c : cases) EXPECT_EQ(likeMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Constant, SettingsValuesParseWithoutEvaluation) {
  RuntimeScope scope;
  struct Case {
    const char* text;
    char type;
    const char* str;
    double num;
  } ok[] = {
      {"'abc'", 'C', "abc", 0},    {"[a]", 'C', "a", 0},       {"\"x y \"", 'C', "x y ", 0}, {"''", 'C', "", 0},
      {"'it's'", 'C', "it's", 0},  {"12.50", 'N', "", 12.5},   {"-3", 'N', "", -3},          {" +0.25 ", 'N', "", 0.25},
      {".T.", 'L', "", 1},         {".f.", 'L', "", 0},         {".Y.", 'L', "", 1},          {".n.", 'L', "", 0},
  };
  for (auto& c : ok) {
    auto v = parseConstant(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(typeLetter(*v), c.type) << c.text;
    if (c.type == 'C') {
      EXPECT_EQ(v->str(), c.str) << c.text;
    }
    if (c.type == 'N') {
      EXPECT_EQ(v->toDouble(), c.num) << c.text;
    }
    if (c.type == 'L') {
      EXPECT_EQ(v->asBool(), c.num != 0) << c.text;
    }
  }
  EXPECT_EQ(parseConstant("12.50")->decimals(), 2);
  auto d = parseConstant("{^2026-12-21}");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->kind(), Kind::Date);
  EXPECT_EQ(d->julian(), julianFromYmd(2026, 12, 21));
  auto e = parseConstant("{}");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind(), Kind::Date);
  EXPECT_EQ(e->julian(), 0);
  auto t = parseConstant("{^2026-12-21 08:30:15}");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->kind(), Kind::DateTime);
  EXPECT_EQ(t->dtMs(), datetimeFrom(julianFromYmd(2026, 12, 21), (8 * 3600 + 30 * 60 + 15) * 1000));

  for (const char* bad : {"DATE()", "1+1", "abc", "'abc", "[a", "'a\"", "1.2.3", ".T", ".X.", "{^2026-02-30}",
                          "{^2026-1-5}", "{2026-12-21}", "{^2026-12-21 25:00}", "", "1e5", ". 5", "-", "e_region"})
    EXPECT_FALSE(parseConstant(bad)) << bad;
}

TEST(Errors, LastErrorArrayMessageAndHandlerScope) {
  RuntimeScope scope;
  EXPECT_FALSE(aerror());
  EXPECT_EQ(message(), "");
  EXPECT_EQ(errorOf([] { raise(Error::of(err::VariableNotFound, "x")); }), 12);
  EXPECT_EQ(message(), "Variable 'x' is not found.");
  EXPECT_EQ(lastErrorNumber(), 12);
  ErrorDetail odbc;
  odbc.param = Value::character("[unixODBC] login failed");
  odbc.workArea = Value::character("28000");
  odbc.trigger = Value::number(18456);
  odbc.handle = Value::number(3);
  noteError(Error::of(err::Connectivity, "login failed"), odbc);
  auto a = aerror();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->rows(), 1u);
  EXPECT_EQ(a->cols(), 7u);
  EXPECT_EQ(a->at(1, 1).toDouble(), 1526);
  EXPECT_EQ(a->at(1, 2).str(), "Connectivity error: login failed");
  EXPECT_EQ(a->at(1, 4).str(), "28000");
  EXPECT_EQ(a->at(1, 5).toDouble(), 18456);
  EXPECT_EQ(a->at(1, 6).toDouble(), 3);
  EXPECT_TRUE(a->at(1, 7).isNull());

  std::vector<int> seen;
  setErrorHandler([&](const Error& e) { seen.push_back(e.number()); });
  raise(Error::of(err::FileNotFound));  // handled: execution goes on
  {
    ErrorHandlerScope suspended;
    EXPECT_EQ(errorOf([] { raise(Error::of(err::TypeMismatch)); }), 107);
    try {
      ErrorHandlerScope inner([&](const Error& e) { seen.push_back(-e.number()); });
      raise(Error::of(err::NumericOverflow));
      throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(errorOf([] { raise(Error::of(err::EndOfFile)); }), 4);  // still suspended after the inner scope
  }
  raise(Error::of(err::SyntaxError));
  EXPECT_EQ(seen, (std::vector<int>{1, -39, 10}));
  EXPECT_EQ(message(), "Syntax error.");
}

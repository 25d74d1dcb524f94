// Key encoding and the compiled key expressions, checked against the stored
// keys of the reference index: every key of every tag re-computed from the
// manifest's rows must equal the stored bytes.
#include <gtest/gtest.h>

#include "xbase/cdx/index.h"
#include "xbase/cdx/keys.h"
#include "xbase/cdx/tests/test_util.h"
#include "xbase/value/date.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

namespace xb::cdx::test {
namespace {

std::vector<FieldInfo> fieldsOf(const nlohmann::json& t) {
  std::vector<FieldInfo> fs;
  for (auto& f : t["fields"]) {
    if (f["name"] == "_NullFlags") continue;
    fs.push_back({f["name"], f["type"].get<std::string>()[0], f["width"], f.value("decimals", 0)});
  }
  return fs;
}

Value dateOf(const std::string& s) {
  if (s.empty()) return Value::date(0);
  return Value::date(julianFromYmd(std::stoi(s.substr(0, 4)), std::stoi(s.substr(5, 2)), std::stoi(s.substr(8, 2))));
}

std::vector<MemRecord> rowsOf(const nlohmann::json& t, const std::vector<FieldInfo>& fs) {
  std::vector<MemRecord> rows;
  uint32_t n = 0;
  for (auto& row : t["rows"]) {
    MemRecord r(&fs, ++n);
    r.setDeleted(row["deleted"].get<bool>());
    auto& vals = row["values"];
    for (size_t i = 0; i < fs.size(); ++i) {
      const auto& v = vals[fs[i].name];
      switch (fs[i].type) {
        case 'C':
          r.set(int(i), Value::character(v.is_null() ? std::string(size_t(fs[i].width), ' ') : v.get<std::string>()));
          break;
        case 'N':
        case 'F':
        case 'B':
          r.set(int(i), Value::number(v.is_null() ? 0.0 : v.get<double>()));
          break;
        case 'I':
          r.set(int(i), Value::integer(v.is_null() ? 0 : v.get<int64_t>()));
          break;
        case 'D':
          r.set(int(i), v.is_null() ? Value::date(0) : dateOf(v.get<std::string>()));
          break;
        case 'T': {
          std::string s = v.is_null() ? std::string() : v.get<std::string>();
          if (s.empty()) {
            r.set(int(i), Value::datetime(0));
          } else {
            int64_t ms = (std::stoi(s.substr(11, 2)) * 3600 + std::stoi(s.substr(14, 2)) * 60 + std::stoi(s.substr(17, 2))) * 1000LL;
            r.set(int(i), Value::datetime(datetimeFrom(dateOf(s).julian(), ms)));
          }
          break;
        }
        case 'L':
          r.set(int(i), Value::logical(!v.is_null() && v.get<bool>()));
          break;
        default:
          break;
      }
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

TEST(CdxKeyEncoding, EveryReferenceKeyIsRecomputedFromItsRecord) {
  RuntimeScope rs;
  Scratch s;
  const auto& t = table("vfp_types");
  auto fs = fieldsOf(t);
  auto rows = rowsOf(t, fs);
  auto ix = Index::open(s.copy("vfp_types.cdx"), fs, 1250, true);
  ASSERT_EQ(ix->tagCount(), 9);
  for (auto& tg : t["tags"]) {
    SCOPED_TRACE(tg["name"].get<std::string>());
    Tag* tag = ix->tag(tg["name"].get<std::string>());
    ASSERT_NE(tag, nullptr);
    ASSERT_TRUE(tag->maintainable()) << tag->problem();
    auto order = tg["order"].get<std::vector<uint32_t>>();
    auto keys = tg["keys_hex"].get<std::vector<std::string>>();
    for (size_t i = 0; i < order.size(); ++i) {
      auto k = tag->keyOf(rows[order[i] - 1]);
      ASSERT_TRUE(k.has_value()) << "record " << order[i];
      ASSERT_EQ(hex(*k), keys[i]) << "record " << order[i];
    }
    // Records missing from a FOR tag are the ones its condition leaves out.
    if (!tg["for_expression"].is_null()) {
      std::set<uint32_t> in(order.begin(), order.end());
      for (auto& r : rows) EXPECT_EQ(tag->keyOf(r).has_value(), in.count(r.recno()) == 1) << r.recno();
    }
  }
}

TEST(CdxKeyEncoding, OrderedDoublesSortLikeNumbers) {
  std::vector<double> v = {-1e300, -2.5, -1, -1e-5, 0, 5e-324, 0.1, 1, 123.45, 1e15};
  for (size_t i = 1; i < v.size(); ++i) EXPECT_LT(orderedDouble(v[i - 1]), orderedDouble(v[i])) << v[i];
  EXPECT_EQ(orderedDouble(-0.0), orderedDouble(0.0));
  EXPECT_EQ(hex(orderedDouble(0)), "8000000000000000");
  for (double d : v) EXPECT_EQ(doubleFromOrdered(orderedDouble(d)), d);
  EXPECT_LT(orderedInt(-2147483647 - 1), orderedInt(-1));
  EXPECT_LT(orderedInt(-1), orderedInt(0));
  EXPECT_EQ(hex(orderedInt(0)), "80000000");
}

struct ExprCase {
  const char* expr;
  const char* want;  // the key text (code page 1250 shown as UTF-8)
};

TEST(CdxKeyExpression, FormsTheTagsUse) {
  RuntimeScope rs;
  std::vector<FieldInfo> fs = {{"CARD", 'C', 8, 0}, {"PRICE", 'N', 12, 3}, {"KEY", 'C', 3, 0}, {"DATUM", 'D', 8, 0}, {"NAME", 'C', 10, 0}};
  MemRecord r(&fs, 1);
  r.set(0, Value::character("A-17"));
  r.set(1, Value::number(12.3456));
  r.set(2, Value::character("x"));
  r.set(3, Value::date(julianFromYmd(2024, 2, 29)));
  r.set(4, Value::character("košice"));
  const ExprCase cases[] = {
      {"CARD+STR(PRICE,10,3)+KEY+SYS(11,DATUM)", "A-17        12.346x  2460370"},
      {"card+key+sys(11,datum)", "A-17    x  2460370"},
      {"UPPER(NAME)", "KOŠICE    "},
      {"DTOS(DATUM)+LEFT(CARD,2)", "20240229A-"},
      {"SUBSTR(CARD,3,2)+PADL(ALLTRIM(KEY),3,'0')", "1700x"},
      {"STR(PRICE)", "        12"},
      {"STR(-PRICE*1000,6,1)", "-12346"},
      {"STR(PRICE*1000000,5)", "*****"},
      {"STR(PRICE,5,2)", "12.35"},
      {"IIF(PRICE > 10, 'big', 'no ')+RIGHT(TRIM(CARD),2)", "big17"},
      {"TRIM(KEY)-CARD", "xA-17      "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    auto e = compileKeyExpression(c.expr, fs, 1250);
    ASSERT_EQ(e->type(), 'C');
    EXPECT_EQ(toUtf8(e->rawKey(r), 1250), c.want);
    EXPECT_EQ(e->width(), int(fromUtf8(c.want, 1250).size()));
  }
  auto cond = compileKeyExpression("!DELETED() .AND. PRICE > 10 .AND. KEY = 'x'", fs, 1250);
  EXPECT_TRUE(cond->test(r));
  r.setDeleted(true);
  EXPECT_FALSE(cond->test(r));
  // Errors name what is wrong and are the engine's errors.
  auto errNo = [&](const char* x) {
    try {
      compileKeyExpression(x, fs, 1250);
    } catch (const Error& e) {
      return e.number();
    }
    return 0;
  };
  EXPECT_EQ(errNo("NOSUCH"), err::FieldNotFound);
  EXPECT_EQ(errNo("CARD+"), err::SyntaxError);
  EXPECT_EQ(errNo("CARD+PRICE"), err::TypeMismatch);
  EXPECT_EQ(errNo("FOO(CARD)"), err::SyntaxError);
  EXPECT_EQ(errNo("DTOS(CARD)"), err::FunctionArgument);
}

TEST(CdxCollation, SlovakAndGeneralOrder) {
  auto key = [](const Collation& c, const char* utf8) { return c.key(fromUtf8(utf8, 1250), 10); };
  Collation sk("SLOVAK", 1250), gen("GENERAL", 1250), mach("MACHINE", 1250), cz("CZECH", 852);
  ASSERT_TRUE(sk.known());
  ASSERT_TRUE(gen.known());
  ASSERT_TRUE(cz.known());
  EXPECT_FALSE(Collation("GERMAN", 1250).known());
  EXPECT_FALSE(Collation("SLOVAK", 437).known());
  EXPECT_LT(key(sk, "caj"), key(sk, "Čaj"));
  EXPECT_LT(key(sk, "cz"), key(sk, "Čaj"));  // Č is a letter of its own after C
  EXPECT_LT(key(sk, "hrad"), key(sk, "chata"));  // CH sorts after H
  EXPECT_LT(key(sk, "Hrad"), key(sk, "CHATA"));
  EXPECT_EQ(key(sk, "apple"), key(sk, "APPLE"));  // case does not count
  EXPECT_LT(key(gen, "caj"), key(gen, "Čaj"));
  EXPECT_LT(key(gen, "chata"), key(gen, "hrad"));
  EXPECT_EQ(key(sk, "a").size(), 20u);
  EXPECT_EQ(key(mach, "Čaj"), fromUtf8("Čaj       ", 1250));
  // A leading part is a prefix of the full key.
  std::string full = key(sk, "chata"), pre = sk.prefix(fromUtf8("cha", 1250));
  EXPECT_EQ(full.substr(0, pre.size()), pre);
}

}  // namespace
}  // namespace xb::cdx::test

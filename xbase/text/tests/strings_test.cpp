#include <gtest/gtest.h>

#include "xbase/text/codepage.h"
#include "xbase/text/strings.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

using namespace xb;

TEST(Strings, LengthCountsCharacters) {
  RuntimeScope rs;
  std::string s = "Načítanie údajov...";
  EXPECT_EQ(len(s), 19);
  EXPECT_EQ(fromUtf8(s, 1250).size(), 19u);
  EXPECT_EQ(len(""), 0);
  EXPECT_EQ(len("ľščťžýáíé"), 9);
}

TEST(Strings, TrimAndCase) {
  RuntimeScope rs;
  struct Case {
    std::string got, want;
  } cases[] = {
      {alltrim("  á b  "), "á b"},
      {ltrim("  á b  "), "á b  "},
      {rtrim("  á b  "), "  á b"},
      {trim("   "), ""},
      {alltrim("\tx "), "\tx"},  // only blanks are trimmed
      {alltrim("xxabcx", {"x"}), "abc"},
      {alltrim("AbcaB", {"ab"}, true), "c"},
      {upper("čľôäšťžýáíéúňďŕĺř ß"), "ČĽÔÄŠŤŽÝÁÍÉÚŇĎŔĹŘ ß"},
      {lower("ČĽÔÄŠŤŽÝÁÍÉÚŇĎŔĹŘ ABC"), "čľôäšťžýáíéúňďŕĺř abc"},
      {proper("žilinská ulica ČÍSLO"), "Žilinská Ulica Číslo"},
      {proper("  ľudovít  štúr"), "  Ľudovít  Štúr"},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want);
  // Every letter of 1250 that has a partner maps back to itself.
  for (int b = 0x41; b < 0x100; ++b) {
    char32_t c = codepageChar(uint8_t(b), 1250);
    char32_t u = upperChar(c), l = lowerChar(c);
    if (u != c) {
      EXPECT_EQ(lowerChar(u), c) << b;
      EXPECT_GE(codepageByte(u, 1250), 0) << "upper of 1250 byte " << b << " outside the page";
    }
    if (l != c) {
      EXPECT_EQ(upperChar(l), c) << b;
    }
  }
}

TEST(Strings, Substrings) {
  RuntimeScope rs;
  struct Case {
    std::string got, want;
  } cases[] = {
      {left("čaša", 2), "ča"},
      {left("čaša", 10), "čaša"},
      {left("čaša", -1), ""},
      {right("čaša", 2), "ša"},
      {right("čaša", 0), ""},
      {substr("ďateľ", 2, 3), "ate"},
      {substr("ďateľ", 4), "eľ"},
      {substr("ďateľ", 6), ""},
      {substr("ďateľ", 0, 2), ""},
      {substr("ďateľ", 2, -1), "ateľ"},
      {stuff("ábcdé", 2, 3, "XY"), "áXYé"},
      {stuff("ábc", 10, 0, "ž"), "ábcž"},
      {stuff("ábc", 2, 0, "ž"), "ážbc"},
      {stuff("ábc", 1, 99, ""), ""},
      {padl("ľ", 4), "   ľ"},
      {padl("ľ", 4, "*"), "***ľ"},
      {padr("ľ", 3, "č"), "ľčč"},
      {padc("ab", 5, "-"), "-ab--"},
      {padl("abcdef", 3), "abc"},
      {padr("abc", -2), ""},
      {space(3), "   "},
      {space(-1), ""},
      {replicate("šo", 3), "šošošo"},
      {replicate("x", -2), ""},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Strings, Searching) {
  RuntimeScope rs;
  struct Case {
    int got, want;
  } cases[] = {
      {at("b", "čabcab"), 3},
      {at("ab", "čabcab", 2), 5},
      {at("ab", "čabcab", 3), 0},
      {at("", "abc"), 0},
      {at("aa", "aaaa", 2), 2},  // occurrences overlap
      {at("x", "abc", 0), 0},
      {atc("ŠO", "pešo šo", 1), 3},
      {atc("ŠO", "pešo šo", 2), 6},
      {rat("a", "čabca"), 5},
      {rat("a", "čabca", 2), 2},
      {rat("ž", "abc"), 0},
      {occurs("aa", "aaaa"), 3},
      {occurs("ľ", "ľaľa"), 2},
      {occurs("", "abc"), 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  EXPECT_TRUE(contains("čí", "dočítať"));
  EXPECT_FALSE(contains("ČÍ", "dočítať"));
  EXPECT_FALSE(contains("", "abc"));
}

TEST(Strings, Replacing) {
  RuntimeScope rs;
  struct Case {
    std::string got, want;
  } cases[] = {
      {strtran("a-b-c-d", "-"), "abcd"},
      {strtran("a-b-c-d", "-", "+", 2), "a-b+c+d"},
      {strtran("a-b-c-d", "-", "+", 2, 1), "a-b+c-d"},
      {strtran("a-b", "", "+"), "a-b"},
      {strtran("Ťava ťava", "ťava", "x", 1, -1, 1), "x x"},
      {strtran("aaa", "aa", "b"), "ba"},
      {chrtran("čaša", "čš", "cs"), "casa"},
      {chrtran("abcabc", "ac", "x"), "xbxb"},
      {chrtran("abc", "aa", "xy"), "xbc"},
      {chrtran("a-b c", " -", ""), "abc"},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Strings, ChrAscByWindows1250) {
  RuntimeScope rs;
  EXPECT_EQ(chr(0x8A), "Š");
  EXPECT_EQ(asc("Š"), 138);
  EXPECT_EQ(chr(65), "A");
  EXPECT_EQ(asc("ľudia"), 0xBE);
  EXPECT_EQ(asc(""), 0);
  EXPECT_EQ(asc("日"), '?');
  EXPECT_EQ(chr(0x81), "?");  // undefined in 1250
  for (int b = 1; b < 256; ++b)
    if (b != 0x81 && b != 0x83 && b != 0x88 && b != 0x90 && b != 0x98) {
      EXPECT_EQ(asc(chr(b)), b) << b;
    }
}

TEST(Strings, InlistBetween) {
  RuntimeScope rs;
  auto C = [](const char* s) { return Value::character(s); };
  auto N = [](double d) { return Value::number(d); };
  EXPECT_TRUE(inlist(N(2), {N(1), N(2)}).asBool());
  EXPECT_FALSE(inlist(N(3), {N(1), N(2)}).asBool());
  EXPECT_TRUE(inlist(C("ABC"), {C("X"), C("AB")}).asBool());  // `=` with EXACT OFF
  rt().set.exact = true;
  EXPECT_FALSE(inlist(C("ABC"), {C("X"), C("AB")}).asBool());
  EXPECT_TRUE(inlist(Value::null(Kind::Numeric), {N(1)}).isNull());
  EXPECT_TRUE(between(N(5), N(1), N(5)).asBool());
  EXPECT_FALSE(between(N(0), N(1), N(5)).asBool());
  EXPECT_TRUE(between(Value::date(100), Value::date(99), Value::date(101)).asBool());
  EXPECT_TRUE(between(N(1), Value::null(Kind::Numeric), N(2)).isNull());
  EXPECT_THROW(inlist(N(1), {C("1")}), Error);
}

TEST(Strings, WordsAndLines) {
  RuntimeScope rs;
  EXPECT_EQ(getwordcount("  jeden  dva\ttri\r\n"), 3);
  EXPECT_EQ(getwordcount(""), 0);
  EXPECT_EQ(getwordnum("  jeden  dva\ttri", 2), "dva");
  EXPECT_EQ(getwordnum("a,b;;c", 3, ",;"), "c");
  EXPECT_EQ(getwordnum("a b", 3), "");
  EXPECT_EQ(getwordcount("ľ•š•ť", "•"), 3);

  using V = std::vector<std::string>;
  EXPECT_EQ(alines("a\r\nb\rc\nd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(alines("a\r\n\r\nb\r\n"), (V{"a", "", "b"}));
  EXPECT_EQ(alines("a\r\n\r\nb\r\n", 4), (V{"a", "b"}));
  EXPECT_EQ(alines("a\r\nb\r\n", 2), (V{"a", "b", ""}));
  EXPECT_EQ(alines(" a ; b ", 1, {";"}), (V{"a", "b"}));
  EXPECT_EQ(alines("aXbxc", 8, {"x"}), (V{"a", "b", "c"}));
  EXPECT_EQ(alines("a;b", 16, {";"}), (V{"a;", "b"}));
  EXPECT_EQ(alines(""), (V{""}));
  EXPECT_EQ(alines("", 4), (V{}));

  std::string memo = "Prvý riadok je dlhší než desať\r\nkrátky\r\n\r\nkoniec";
  EXPECT_EQ(memlines(memo, 10), 7);
  EXPECT_EQ(mline(memo, 1, 10), "Prvý");
  EXPECT_EQ(mline(memo, 2, 10), "riadok je");
  EXPECT_EQ(mline(memo, 3, 10), "dlhší než");
  EXPECT_EQ(mline(memo, 4, 10), "desať");
  EXPECT_EQ(mline(memo, 5, 10), "krátky");
  EXPECT_EQ(mline(memo, 6, 10), "");
  EXPECT_EQ(mline(memo, 7, 10), "koniec");
  EXPECT_EQ(mline(memo, 8, 10), "");
  EXPECT_EQ(mline("abcdefghijkl", 2, 5), "fghij");  // a word longer than the line is cut
  EXPECT_EQ(memlines(""), 0);
}

TEST(Strings, Strextract) {
  RuntimeScope rs;
  std::string x = "<a>jeden</a><A>dva</A>";
  struct Case {
    std::string got, want;
  } cases[] = {
      {strextract(x, "<a>", "</a>"), "jeden"},
      {strextract(x, "<a>", "</a>", 2), ""},
      {strextract(x, "<a>", "</a>", 2, 1), "dva"},
      {strextract(x, "<a>", "</a>", 1, 4), "<a>jeden</a>"},
      {strextract(x, "<b>", "</b>"), ""},
      {strextract("kľúč=hodnota", "=", ""), "hodnota"},
      {strextract("kľúč=hodnota", "", "="), "kľúč"},
      {strextract("<a>bez konca", "<a>", "</a>"), ""},
      {strextract("<a>bez konca", "<a>", "</a>", 1, 2), "bez konca"},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

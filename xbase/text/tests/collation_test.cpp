#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "xbase/text/codepage.h"
#include "xbase/text/collation.h"
#include "xbase/value/runtime.h"

using namespace xb;

namespace {

std::vector<std::string> sorted(std::vector<std::string> v, const std::string& coll) {
  std::stable_sort(v.begin(), v.end(),
                   [&](const std::string& a, const std::string& b) { return collateCompare(a, b, false, coll) < 0; });
  return v;
}

// The order of index keys of a tag under `coll`: the weights in byte order.
std::vector<std::string> byKeys(std::vector<std::string> v, const std::string& coll) {
  Collation c(coll, 1250);
  std::stable_sort(v.begin(), v.end(), [&](const std::string& a, const std::string& b) {
    return c.key(fromUtf8(a, 1250), 12) < c.key(fromUtf8(b, 1250), 12);
  });
  return v;
}

// One comparison and its answer: a before b (-1), alike (0), after (1).
struct CompareCase {
  const char* a;
  const char* b;
  bool prefix;  // SET EXACT OFF
  const char* coll;
  int want;
};

}  // namespace

TEST(Collation, SlovakOrdersAsTheWeightTablesSay) {
  RuntimeScope rs;
  const std::vector<std::string> names = {"Čaj", "Hora", "chlieb", "Cesta", "Ďateľ"};
  const std::vector<std::string> slovak = {"Cesta", "Čaj", "Ďateľ", "Hora", "chlieb"};
  EXPECT_EQ(sorted(names, "SLOVAK"), slovak);
  EXPECT_EQ(byKeys(names, "SLOVAK"), slovak);
  // Byte order of the code page: upper case first, then lower case, then the
  // letters with diacritics (0x80 and up).
  EXPECT_EQ(sorted(names, "MACHINE"), (std::vector<std::string>{"Cesta", "Hora", "chlieb", "Čaj", "Ďateľ"}));
  EXPECT_EQ(byKeys(names, "MACHINE"), sorted(names, "MACHINE"));
}

TEST(Collation, ComparisonRules) {
  RuntimeScope rs;
  const CompareCase cases[] = {
      {"chata", "hrad", false, "SLOVAK", 1},   // CH after H
      {"chata", "hrad", false, "GENERAL", -1},  // GENERAL has no CH letter
      {"chata", "hrad", false, "CZECH", 1},
      {"Čaj", "caj", false, "SLOVAK", 1},
      {"Čaj", "Daj", false, "SLOVAK", -1},
      {"ľad", "lad", false, "SLOVAK", 1},
      {"apple", "APPLE", false, "GENERAL", 0},   // the tables weigh case alike
      {"Cesta", "Cesta   ", false, "SLOVAK", 0},  // trailing blanks pad
      {"Cestami", "Cesta", true, "SLOVAK", 0},    // SET EXACT OFF: a leading part
      {"Cestami", "Cesta", false, "SLOVAK", 1},
      {"", "a", false, "SLOVAK", -1},
      {"b", "a", false, "MACHINE", 1},
      {"a", "B", false, "MACHINE", 1},
      {"a", "B", false, "GENERAL", -1},
      // A common leading part, then a letter outside ASCII: the code page's
      // order (š before á in 1250), not the order of the UTF-8 bytes.
      {"xš", "xá", false, "MACHINE", -1},
      {"Kováč", "Kováčik", false, "MACHINE", -1},
      {"Kováč  ", "Kováč", false, "MACHINE", 0},
      {"ab\t", "ab", false, "MACHINE", -1},  // a tab weighs less than the padding blank
      {"abc", "ab", true, "MACHINE", 0},
      {"ab", "abc", true, "MACHINE", -1},
      {"Čaj ", "Čaj", false, "SLOVAK", 0},
      {"Čajík", "Čaj", false, "SLOVAK", 1},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b + " " + c.coll);
    EXPECT_EQ(collateCompare(c.a, c.b, c.prefix, c.coll), c.want);
  }
}

TEST(Collation, NamesAndKeyShapes) {
  EXPECT_EQ(collationName(" slovak "), "SLOVAK");
  EXPECT_EQ(collationName("Machine"), "MACHINE");
  EXPECT_EQ(collationName("GERMAN"), "");
  Collation machine("", 1250), slovak("slovak", 852), none("SLOVAK", 1252);
  EXPECT_TRUE(machine.machine());
  EXPECT_EQ(machine.key("ab", 4), "ab  ");
  EXPECT_TRUE(slovak.known());
  EXPECT_FALSE(none.known());
  EXPECT_EQ(slovak.key("ab", 4).size(), 8u);
  EXPECT_EQ(slovak.keyLength(10), 20);
  // The pair CH writes one weight.
  Collation sk("SLOVAK", 1250);
  EXPECT_EQ(sk.prefix("ch").size(), 1u);
}

namespace {

// Weights of both whole texts, compared: what collateCompare must answer
// however little of the texts it weighs.
int weighedWhole(std::string_view a, std::string_view b, bool prefix, const std::string& coll) {
  auto trimmed = [](std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  if (trimmed(a) == trimmed(b)) return 0;
  Collation c(coll, kCollationCodepage);
  std::string x = fromUtf8(a, kCollationCodepage), y = fromUtf8(b, kCollationCodepage);
  if (prefix && x.size() > y.size()) x.resize(y.size());
  if (x.size() < y.size()) x.resize(y.size(), ' ');
  if (y.size() < x.size()) y.resize(x.size(), ' ');
  int r = c.prefix(x).compare(c.prefix(y));
  return r < 0 ? -1 : r > 0;
}

}  // namespace

// Texts sharing a leading part are weighed from where they differ: the
// answer is the whole texts' weights' for every sequence, with SET EXACT (or
// ANSI) on and off, where the shared part ends inside the letter pair CH (or
// just before a C), at accented letters, in trailing blanks, at a zero byte,
// at bytes that are no UTF-8, and where one text is the other's leading part.
TEST(Collation, SharedLeadingPartsWeighAsTheWholeTexts) {
  RuntimeScope rs;
  // Long stems and runs of blanks as fixed-width fields have them: the
  // comparison reads shared bytes and blanks eight at a time.
  const std::vector<std::string> stems = {"", "Kováč", "Ch", "Čaj", "c", "ŠŤASTNÝ", "Ďateľ", "ab\t", "k\xC3", "x\xFF",
                                          "G0001234567890ABc", "Kováčová Kováčov"};
  const std::vector<std::string> tails = {"",    " ",   "  ",  "h",   "H",   "ha",  "Ch",  "cH",  "c",    "C",
                                          "ch",  "chlieb", "cesta", "čaj", "Čaj", "á",   "ä",  "ô",   "ľad", "lad",
                                          "ž",   "z",   "Z",   "ň",   "ŕ",   "?",   "\xA1", "\xC3", "\x80x", "a b",
                                          "a\t", std::string(1, '\0'), std::string("a\0b", 3), "ch ", "C h", "ccH",
                                          std::string(8, ' '), std::string(9, ' '), std::string(17, ' ') + "a", "h" + std::string(15, ' ')};
  int checked = 0, unequal = 0;
  for (const std::string coll : {"GENERAL", "SLOVAK", "CZECH"}) {
    for (const auto& stem : stems) {
      for (const auto& s : tails) {
        for (const auto& u : tails) {
          const std::string a = stem + s, b = stem + u;
          for (bool prefix : {false, true}) {
            SCOPED_TRACE("'" + a + "' / '" + b + "' " + coll + (prefix ? " prefix" : ""));
            const int want = weighedWhole(a, b, prefix, coll);
            ASSERT_EQ(collateCompare(a, b, prefix, coll), want);
            ASSERT_EQ(collateCompare(b, a, prefix, coll), weighedWhole(b, a, prefix, coll));
            ++checked;
            unequal += want != 0;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 20000);
  EXPECT_GT(unequal, checked / 2);
  // Cases whose answer is known beside the weights.
  const CompareCase cases[] = {
      {"Kováčik", "Kováčová", false, "SLOVAK", -1},  // i before o
      {"Kovách", "Kovácz", false, "SLOVAK", 1},      // CH after every C..
      {"Kovách", "Kovácz", false, "GENERAL", -1},    // .. but GENERAL has no CH
      {"Kovác", "Kovách", false, "SLOVAK", -1},
      {"Kovách", "Kovác", true, "SLOVAK", 0},        // SET EXACT OFF: a leading part
      {"Kovách", "Kovác", false, "SLOVAK", 1},
      {"Novák  ", "Novák", false, "CZECH", 0},
      {"Novák", "NOVÁK", false, "GENERAL", 0},       // case weighs alike
      {"Nováková", "Novakova", false, "SLOVAK", 1},  // á after a
      {"Novákova", "Nováková", false, "SLOVAK", -1},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b + " " + c.coll);
    EXPECT_EQ(collateCompare(c.a, c.b, c.prefix, c.coll), c.want);
    EXPECT_EQ(weighedWhole(c.a, c.b, c.prefix, c.coll), c.want);
  }
}

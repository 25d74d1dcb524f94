/*
 * Checks the XML text helpers with literal inputs and expected results, without files or tables.
 * The cases lean on the edges: missing or unclosed elements, entities that look encoded twice,
 * halves in rounding, and dates that do not exist.
 */
#include <gtest/gtest.h>

#include "exports/xml_text.h"
#include "xbase/value/date.h"

namespace trav::exports {
namespace {

TEST(XmlText, NthElementBetweenStartAndEnd) {
  const std::string t = "<a x>1</a><a>2</a><b>3</b><a>4";
  struct Case {
    const char *start, *end;
    int n;
    const char* want;
  } cases[] = {
      {"<a", "</a>", 1, " x>1"}, {"<a>", "</a>", 1, "2"}, {"<a>", "</a>", 2, ""},  // the last has no end
      {"<b>", "</b>", 1, "3"},   {"<c>", "</c>", 1, ""},  {"<a", "</a>", 0, ""},
      {"<A", "</a>", 1, ""},     // case-sensitive
  };
  for (const auto& c : cases) EXPECT_EQ(prvok(t, c.start, c.end, c.n), c.want) << c.start << " " << c.n;
  EXPECT_EQ(element("<x><y>v</y></x>", "y"), "v");
}

TEST(XmlText, EntitiesBothWaysAndDigits) {
  EXPECT_EQ(xmlDecode("A &amp; B &lt;C&gt; &quot;q&quot; &apos;s&apos; &amp;amp; & x"), "A & B <C> \"q\" 's' &amp; & x");
  EXPECT_EQ(xmlEscape("A & B <C> \"q\""), "A &amp; B &lt;C&gt; \"q\"");
  EXPECT_EQ(xmlEscape("A & \"q\"", true), "A &amp; &quot;q&quot;");
  // Escaping and then decoding must give the same text back, even when it already contains an
  // entity.
  EXPECT_EQ(xmlDecode(xmlEscape("</inv:text><x>&amp;", true)), "</inv:text><x>&amp;");
  EXPECT_EQ(e_zruszn("FA-2018/012 b"), "2018012");
  EXPECT_EQ(e_zruszn("+421 905"), "421905");
}

TEST(XmlText, AmountsAndDates) {
  // 1.005 is stored slightly below its decimal value, so naive rounding would give 1.00.
  EXPECT_EQ(amount2(1.005), "1.01");
  EXPECT_EQ(amount2(-12.5), "-12.50");
  EXPECT_EQ(amount2(-0.001), "0.00");
  EXPECT_EQ(readAmount(" 12.50 EUR"), 12.5);
  // A second point ends the number.
  EXPECT_EQ(readAmount("-3.2.1"), -3.2);
  EXPECT_EQ(readAmount("abc"), 0);
  EXPECT_EQ(readDate("2026-02-28"), xb::julianFromYmd(2026, 2, 28));
  EXPECT_EQ(readDate("2026-02-30"), 0);
  EXPECT_EQ(readDate(""), 0);
  EXPECT_EQ(writeDate(xb::julianFromYmd(2026, 3, 1)), "2026-03-01");
}

}  // namespace
}  // namespace trav::exports

#include <gtest/gtest.h>

#include "xbase/text/codepage.h"
#include "xbase/value/runtime.h"

using namespace xb;

TEST(Codepage, RoundTripUpperHalf) {
  RuntimeScope rs;
  for (int cp : {1250, 852, 437}) {
    for (int b = 0x20; b < 0x100; ++b) {
      if (b == 0x7F) continue;
      char32_t u = codepageChar(uint8_t(b), cp);
      if (u == 0xFFFD) continue;
      std::string bytes(1, char(b));
      EXPECT_EQ(fromUtf8(toUtf8(bytes, cp), cp), bytes) << cp << " " << b;
    }
  }
  EXPECT_EQ(fromUtf8("Načítanie", 1250), "Na\xe8\xedtanie");
  EXPECT_EQ(fromUtf8("日", 1250), "?");
}

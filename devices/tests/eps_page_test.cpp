/*
 * Checks the text layout of printed receipts: the column positions of an item line in three
 * layouts, and the header's pieces and printer setup bytes.
 */
#include <gtest/gtest.h>

#include "devices/eps_page.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;

namespace {
// Counts characters of UTF-8 text by skipping continuation bytes (10xxxxxx): "Č" takes two bytes
// and counts as 1. Column widths are compared in characters, so size() would be too large here.
size_t chars(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}
}  // namespace

TEST(EpsItem, ColumnsOfEachLayout) {
  EpsItem it;
  it.sklcis = "123";
  it.druh = "Čokoláda horká s orechmi a hrozienkami";
  it.mer_jed = "ks";
  it.balenie = "6";
  it.mnozstvo = 12;
  it.dan = 20;
  it.stcena = 1.25;
  it.cena = 1;
  it.cenasdph = 1.2;
  EpsBodyLayout a4{false, false, 6};
  std::string l = epsItemLine(it, a4);
  EXPECT_EQ(chars(l), 80u);
  EXPECT_EQ(l, "123    Čokoláda horká s orechmi  ks      12.00 20%     1.000      1.20     12.00");
  EpsBodyLayout a5{true, false, 0, true};
  l = epsItemLine(it, a5);
  EXPECT_EQ(chars(l), 69u);
  // The amount uses the price with tax, 12 x 1.20 = 14.40, whereas the line before ended in 12 x
  // 1.00 = 12.00.
  EXPECT_EQ(l, " Čokoláda horká s orechmi a hrozien     1.20 20%   12.00 ks     14.40");
  EpsBodyLayout wide{false, true, 6, false, true};
  l = epsItemLine(it, wide);
  EXPECT_NE(l.find("    12.000 ks     2  20%     1.250      "), std::string::npos) << l;
  // With 6 to a package, 12 pieces showed as 2; a package size of 0 must leave that column blank.
  it.balenie = "0";
  EXPECT_NE(epsItemLine(it, wide).find(" ks        20%"), std::string::npos);
}

TEST(EpsHeader, DistributorLineAndNoSetupSwitch) {
  xb::RuntimeScope scope;
  xb::vars().declarePublic("f_ico").value = Value::character("12345678");
  EpsHeaderInput in;
  in.distributor = "  SBL-77 ";
  in.noSetup = true;
  EpsHeader h = epsPageHeader(in);
  EXPECT_TRUE(h.setup.empty());
  bool found = false, permit = false;
  for (const auto& p : h.pieces) {
    if (p.text.rfind(" Ev.c. distr. SBL SBL-77", 0) == 0) {
      found = true;
      EXPECT_EQ(chars(p.text), 34u + 4 + 1);
      EXPECT_TRUE(p.convert);
    }
    permit |= p.text.rfind(" Ev.c. povol.", 0) == 0;
  }
  EXPECT_TRUE(found);
  EXPECT_FALSE(permit);
  // The same input is used again, so the distributor stays set.
  in.typdokl = 2;
  in.logo_1 = "Obchod  ";
  in.noSetup = false;
  h = epsPageHeader(in);
  EXPECT_EQ(h.setup.back(), 20);  // ESC C 20: the simple receipt's page length
  EXPECT_EQ(h.pieces.at(0).text, "Obchod");
}

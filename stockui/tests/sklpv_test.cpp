// The card list's columns of the quick item picker for the host's letters,
// direction, modes, price level and warehouse.
#include <gtest/gtest.h>

#include "stockui/sklpvgrdruh.h"

namespace {

using trav::sklpvhost;
using trav::sklpvstlpec;
using trav::sklpvstlpce;
using S = std::vector<sklpvstlpec>;

// Builds a host from the three values that differ in nearly every case and leaves the other modes
// at their defaults. It returns a copy, so a case can set further members without touching its
// neighbours.
sklpvhost host(const std::string& letters, const std::string& prvyd, const std::string& sklad) {
  sklpvhost h;
  h.czobrpolia = letters;
  h.prvyd = prvyd;
  h.sklad = sklad;
  h.lpr_kod = "Skladové číslo";
  return h;
}

TEST(QuickPickerColumns, FollowTheLettersTheDirectionThePriceModeAndTheWarehouse) {
  struct Case {
    const char* name;
    sklpvhost h;
    S want;
  };
  std::vector<Case> cases;
  // The blank after 001 must not reach the column name: the field is stav001 and the heading ends
  // in 001. The letters J, M, C and H add no column here.
  cases.push_back({"issue from 001 at level 1",
                   host("SDJMCH", "V", "001 "),
                   {{"skl_cislo", "Skl. číslo"}, {"druh", "Druh"}, {"p_ci", "Cena bez DPH"}, {"stav001", "Stav - 001"}}});
  // Without the letter S the number column is missing, and with an empty warehouse the heading
  // keeps its dash with nothing after it.
  cases.push_back({"no warehouse in the header: the total stock",
                   host("DJM", "V", ""),
                   {{"druh", "Druh"}, {"p_ci", "Cena bez DPH"}, {"stav", "Stav - "}}});
  {
    sklpvhost h = host("SDJMCH", "V", "002");
    h.lobjed = true;
    cases.push_back({"an order: the total stock whatever the warehouse", h,
                     {{"skl_cislo", "Skl. číslo"}, {"druh", "Druh"}, {"p_ci", "Cena bez DPH"}, {"stav", "Stav"}}});
  }
  cases.push_back({"a receipt without VAT: the last purchase price",
                   host("SD", "P", "001"),
                   {{"skl_cislo", "Skl. číslo"}, {"druh", "Druh"}, {"pos_ncena", "Cena bez DPH"}, {"stav001", "Stav - 001"}}});
  {
    // The price level is 3, yet p_cdi of the first level is expected, since a plain receipt does
    // not follow the level.
    sklpvhost h = host("SD", "P", "001");
    h.npr_c = 2;
    h.ncenuroven = 3;
    cases.push_back({"a receipt with VAT: the first price with VAT", h,
                     {{"skl_cislo", "Skl. číslo"}, {"druh", "Druh"}, {"p_cdi", "Cena s DPH"}, {"stav001", "Stav - 001"}}});
  }
  {
    // The same direction P as a plain receipt, but lobjed makes level 2 count and gives p_cii, and
    // the stock column loses its warehouse.
    sklpvhost h = host("SD", "P", "001");
    h.lobjed = true;
    h.ncenuroven = 2;
    cases.push_back({"a purchase order takes the level's price", h,
                     {{"skl_cislo", "Skl. číslo"}, {"druh", "Druh"}, {"p_cii", "Cena bez DPH"}, {"stav", "Stav"}}});
  }
  {
    // With lpr_kod set to Kód EAN the letter S yields jkpov instead of skl_cislo, and the
    // supplementary name comes directly after druh.
    sklpvhost h = host("SODB", "V", "001");
    h.lpr_kod = "Kód EAN";
    h.lpr_dopltext = true;
    h.npr_c = 2;
    h.ncenuroven = 2;
    cases.push_back({"EAN, order number, supplementary name, pack, level 2 with VAT", h,
                     {{"jkpov", "Kód EAN"},
                      {"objcis", "Obj. číslo"},
                      {"druh", "Druh"},
                      {"dopl_nazov", "Dopl. názov"},
                      {"balenie", "Balenie"},
                      {"p_cdii", "Cena s DPH"},
                      {"stav001", "Stav - 001"}}});
  }
  {
    sklpvhost h = host("D", "R", "01");
    h.lponuka = true;
    h.ncenuroven = 3;
    cases.push_back({"an offer at level 3", h, {{"druh", "Druh"}, {"p_ciii", "Cena bez DPH"}, {"stav01", "Stav - 01"}}});
  }
  // The vectors are compared whole, so the order of the columns and their headings count as much
  // as the names. EXPECT lets the later cases run after a mismatch.
  for (const Case& c : cases) EXPECT_EQ(sklpvstlpce(c.h), c.want) << c.name;
}

}  // namespace

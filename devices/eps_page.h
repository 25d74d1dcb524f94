// The page header of receipts on EPSON page printers (A4 80 columns, A5 69
// columns, ESC/P codes): setup bytes, title or simple-receipt name, the
// supplier and customer block, the column titles and their rule. The header
// is built as pieces (control bytes, or a printed line with whether it goes
// through the printer's code page); each driver writes them in its own form.
// Texts are UTF-8; the rules are U+2500 and U+2502, which the printer's code
// pages hold as bytes 196 and 179 (see devicecp in tleasypos.cpp).
#pragma once

#include <string>
#include <vector>

namespace trav {

struct EpsPiece {
  bool isBytes = false;
  std::vector<int> bytes;  // isBytes: control bytes
  std::string text;        // a printed line
  bool convert = false;    // the line goes through the printer's code page
};

struct EpsHeaderInput {
  bool a5 = false, polstrana = false, lhlneweu = false, lalkohol = false, wide = false, noSetup = false;
  int typdokl = 1;
  std::string typriad = "1SD", logo_1, logo_2, logo_3;
  std::string distributor;  // f_cudia for the distributor line; empty: none
};

struct EpsHeader {
  int width = 80;
  std::vector<int> setup;        // setup bytes and page length
  std::vector<EpsPiece> pieces;  // the rest, in order
};

// The header from the input, the own firm's settings (f_...) and the current
// row of the table `partner`, when that table is open.
EpsHeader epsPageHeader(const EpsHeaderInput& in);

// The rule character of page layouts, n times.
std::string epsRule(int n);
// U+2502, the vertical rule between the supplier and the customer.
extern const char* const kEpsBar;

}  // namespace trav

namespace trav {

// One item of the page body (a row of the sale's lines).
struct EpsItem {
  std::string sklcis, druh, mer_jed, balenie;
  double mnozstvo = 0, dan = 0, stcena = 0, p_zl = 0, cena = 0, cenasdph = 0;
};
struct EpsBodyLayout {
  bool a5 = false, wide = false;
  int nn = 0;              // catalogue column width; 0 without the column
  bool lcenasdph = false;  // A5: prices with VAT
  bool packs = false;      // wide: number of packs instead of the pack text
};
// The body line of one item (UTF-8; it goes through the printer's code page):
// 80 columns on A4, 69 on A5, the longer wide form in condensed print.
std::string epsItemLine(const EpsItem& it, const EpsBodyLayout& l);

}  // namespace trav

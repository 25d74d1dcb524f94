// A firm with the accounting tables a sale books into, and a sale put on
// the form as the line engine leaves it.
#pragma once

#include "sales/tests/sales_test_support.h"
#include "xbase/data/session.h"

namespace trav::salestest {

inline Fields dennikFields() {
  return {F("ucet", 'C', 6),      F("ma_dat", 'N', 12, 2), F("dal", 'N', 12, 2),     F("nazov", 'C', 40),
          F("suv_ucet", 'C', 6),  F("stredisko", 'C', 3),  F("zakazka", 'C', 10),    F("mena", 'C', 3),
          F("dev_md", 'N', 10, 2), F("dev_d", 'N', 10, 2), F("primkey", 'N', 10, 0), F("pdoklad", 'C', 14)};
}
// The single-entry cash book. The firm makes one such table, s_jdennik, and a posting reaches it
// when the `druc` setting is "J".
inline Fields jdennikFields() {
  return {F("pdoklad", 'C', 14), F("hot_pr", 'N', 11, 2), F("dan_vy", 'N', 10, 2), F("znak", 'C', 5),
          F("nazov", 'C', 35),   F("suma2", 'N', 10, 2),  F("znak2", 'C', 5),      F("primkey", 'N', 10, 0)};
}
// One VAT record per document. The tests find the 20 % base in vsum23t and its tax in vdan23t, a
// zero-rate sale in vsumos and the rounding difference in vsum0k, so the column names do not spell
// out the rate.
inline Fields dphFields() {
  Fields f = {F("pdoklad", 'C', 14)};
  for (const char* n : {"suma", "vsum5t", "vsum23t", "vdan5t", "vdan23t", "vsumos", "vssv", "vsum0k", "vzahra"})
    f.push_back(F(n, 'N', 12, 2));
  for (auto x : {F("urc", 'C', 1), F("typ", 'C', 1), F("katdph", 'C', 1), F("kv", 'C', 2), F("loprava", 'L', 1),
                 F("primkey", 'N', 10, 0)})
    f.push_back(x);
  return f;
}
// pdoklad is 14 characters wide here as in the other tables of the firm, because it is the key
// that ties a document's rows together across them.
inline Fields dokladyFields() {
  return {F("pdoklad", 'C', 14), F("doklad", 'C', 14),  F("datum", 'D', 8),    F("partner", 'C', 4),
          F("faktura", 'C', 10), F("fadobro", 'C', 10), F("typobratu", 'C', 5), F("kasa", 'C', 2),
          F("faktdph", 'C', 10)};
}

struct BookingFirm : SalesFirm {
  // Settings and tables are in place before a form is opened. A test that needs other values calls
  // setting() or makeTable() again between building the firm and firm.open(). The default day is
  // the one sale() writes on the document.
  explicit BookingFirm(int y = 2024, int m = 3, int d = 15) : SalesFirm(y, m, d) {
    setting("s_uthd", C("604100"));
    setting("s_utud", C("604200"));
    setting("s_utfd", C("604000"));
    setting("u_dan1", C("343010"));
    setting("u_dan2", C("343020"));
    setting("u_cvhon", C("568000"));
    setting("u_cvhov", C("668000"));
    setting("s_uahot", L(true));
    setting("s_uauve", L(true));
    setting("s_uafak", L(true));
    // "PH" and "OF" are the two codes sale() can put in ctypobratu. They give the account of the
    // debit row, so a cash sale of 100.00 goes to 211000.
    xbtest::makeTable(path("typydokl.dbf"), {F("typobratu", 'C', 5), F("katdph", 'C', 1), F("ucet", 'C', 6), F("znak", 'C', 5)},
                      {{{"typobratu", C("PH")}, {"ucet", C("211000")}, {"znak", C("PTO")}},
                       {{"typobratu", C("OF")}, {"ucet", C("311000")}, {"znak", C("OF")}}});
    // The tables come in pairs: cash sales are read back from s_doklady, s_dennik and s_dph,
    // invoices from doklady, pdennik and pdph.
    for (const char* t : {"s_doklady", "doklady"}) xbtest::makeTable(path(std::string(t) + ".dbf"), dokladyFields(), {});
    for (const char* t : {"s_dennik", "pdennik"}) xbtest::makeTable(path(std::string(t) + ".dbf"), dennikFields(), {});
    for (const char* t : {"s_dph", "pdph"}) xbtest::makeTable(path(std::string(t) + ".dbf"), dphFields(), {});
    xbtest::makeTable(path("s_jdennik.dbf"), jdennikFields(), {});
    xbtest::makeTable(path("podbfakt.dbf"),
                      {F("pdoklad", 'C', 14), F("cena", 'N', 10, 2), F("nazov", 'C', 40), F("dan23", 'N', 10, 2),
                       F("c_dlist", 'C', 10), F("primkey", 'N', 10, 0), F("storno", 'D', 8)},
                      {});
    // the packed lines are bytes: a memo without code-page translation
    xb::FieldDef pakpol = F("pakpol", 'M', 4);
    // Has to be set before pakpol goes into the field list below, because the list takes a copy.
    pakpol.binary = true;
    xbtest::makeTable(path("podbftext.dbf"), {F("pdoklad", 'C', 14), F("faktura", 'C', 10), pakpol, F("vystavil", 'C', 20)},
                      {});
    xbtest::makeTable(path("pdphkv.dbf"), {F("pdoklad", 'C', 14), F("zd", 'N', 12, 2), F("ctk", 'C', 4)}, {});
  }
};

// The sale's lines and totals as the engine leaves them; `poh` the movement.
struct Line {
  std::string druh;
  // The price is without VAT and `dan` is a rate in percent, not an amount.
  double mnozstvo, cena, dan;
  std::string skupina = {};
};
// The totals are taken as given and not worked out from the lines, so the caller must keep them
// consistent. That also lets a test pass lines worth 100.00 with a base of 90.00 to stand for a
// document discount.
inline void sale(sklpredaj& f, const std::string& poh, const std::string& cislo, const std::vector<Line>& lines,
                 double total, double base2, double tax2, double base1 = 0, double tax1 = 0, double base0 = 0) {
  ui::FormSession in(&f);
  xb::Cursor& skv = f.session().need("skv");
  // Just the record at the top is reused for the first line. Further lines are appended, and other
  // records already in skv stay.
  skv.goTop();
  bool first = true;
  for (const auto& l : lines) {
    // A loaded document may leave no line to fill.
    if (!first || skv.eof()) skv.appendBlank();
    first = false;
    // The price with VAT is left unrounded: 83.33 at 20 % gives 99.996, while the caller passes
    // 100.00 as the total.
    skv.replace({{"druh", C(l.druh)}, {"mnozstvo", N(l.mnozstvo)}, {"cena", N(l.cena)},
                 {"cenasdph", N(l.cena * (1 + l.dan / 100))}, {"dan", N(l.dan)}, {"skupina", C(l.skupina)},
                 {"sklcis", C("100")}});
  }
  f.nastavpohyb(poh);
  f.fa->druhobratu = poh;
  // A cash or card sale carries its number in dod_list alone; an invoice carries it in both
  // fields.
  if (poh == "01") f.fa->doklad = cislo;
  f.fa->dod_list = cislo;
  f.fa->datum = D(2024, 3, 15);
  // Any movement other than "01" becomes "PH", so a card sale "08" does too.
  f.ctypobratu = poh == "01" ? "OF" : "PH";
  // The suffix picks the VAT rate: the tests use 2 for 20 %, 1 for 10 % and 0 for the zero rate,
  // which has no tax amount.
  f.ncprcenasdph = total;
  f.ncena_2 = base2;
  f.ndan_2 = tax2;
  f.ncena_1 = base1;
  f.ndan_1 = tax1;
  f.ncena_0 = base0;
}

}  // namespace trav::salestest

// The ISDOC import of the connector: one received invoice per file, with the
// domestic reverse charge booked through an internal document.
#include "exports/connector_support.h"
#include "exports/importwriter.h"
#include "exports/pohoda.h"
#include "exports/xml_text.h"
#include "frame/routines.h"
#include "xbase/os/files.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"

namespace trav::exports {

using namespace detail;

namespace {

// A date written yyyy-mm-dd read through the suite's eight-digit reader.
int32_t isoDate(std::string_view block, std::string_view tag) {
  // "2024-03-15" is passed on as "20240315".
  return ymdctod(xb::strtran(xb::alltrim(element(block, tag)), "-", ""));
}

}  // namespace

// Reads the invoice file, writes i_doklady, i_dph, i_dodfakt and the journal from one growing set
// of values, and for reverse charge reuses that set for an internal document. Both documents share
// one transaction, so neither is stored without the other.
void pohoda::import_dfisdoc() {
  if (xb::alltrim(csubdfak).empty() || !xb::os::fileExists(csubdfak)) return;
  std::string text;
  bool utf8 = false;
  if (!readSource(csubdfak, text, utf8) || text.empty()) return;
  // The series is consulted while no number is held; later calls on the same object count on from
  // the last one.
  if (ndfcislo == 0) {
    runSeries(autcis.get(), typdf);
    ndfcislo = autcis ? autcis->ndokcislo : 0;
  } else {
    ndfcislo += 1;
  }
  // A number above 9999 keeps all its digits.
  const std::string digits = xb::alltrim(xb::str(ndfcislo, 12, 0));
  // 42 gives "DF230042".
  const std::string doklad = "DF23" + (xb::len(digits) < 4 ? xb::padl(digits, 4, "0") : digits);
  const double dph1 = settingNumber("dph1", 10), dph2 = settingNumber("dph2", 20);

  const std::string supplier = element(text, "AccountingSupplierParty");
  // Taken from the supplier's own block, because the invoice number below is an ID element as
  // well.
  const std::string ico = xb::alltrim(txt(supplier, "ID"));
  const std::string faktura = txt(text, "ID");
  std::string nazov = txt(text, "Note");
  if (nazov.empty()) nazov = "DF za tovar";
  const double cena = amt(element(text, "LegalMonetaryTotal"), "TaxInclusiveAmount");
  const std::string payment = element(text, "PaymentMeans");
  const std::string vs = txt(payment, "VariableSymbol");
  std::string ks = txt(payment, "ConstantSymbol");
  const int32_t dvyst = isoDate(text, "IssueDate"), dtax = isoDate(text, "TaxPointDate"),
                dspl = isoDate(text, "PaymentDueDate");

  double dan5 = 0, dan23 = 0, psum5 = 0, pdan5 = 0, psum23 = 0, pdan23 = 0, psum23d = 0, pdan23d = 0;
  bool reverse = false;
  const std::string taxTotal = element(text, "TaxTotal");
  Items subtotals(taxTotal, "<TaxSubTotal>", "</TaxSubTotal>");
  // Reads at most five subtotals and stops at the first missing one.
  for (int k = 0; k < 5; ++k) {
    const std::string sub = subtotals.next();
    if (sub.empty()) break;
    const double pct = amt(sub, "Percent"), taxable = amt(sub, "TaxableAmount"), tax = amt(sub, "TaxAmount");
    // A zero rate on a non-zero base marks reverse charge. The tax is computed here at dph2: a
    // base of 1000 at 20 gives 200. dan5 and dan23 are left alone, so this tax does not enter the
    // supplier's total or the VAT lines of dennikPrijatej().
    if (pct == 0 && taxable != 0) {
      reverse = true;
      psum23d = taxable;
      pdan23d = taxable * dph2 / 100;
    } else if (pct == dph1) {
      psum5 = taxable, pdan5 = tax, dan5 = tax;
    } else if (pct == dph2) {
      psum23 = taxable, pdan23 = tax, dan23 = tax;
    }
  }
  const std::string pdoklad = importwriter::pdokladKratky(faktura);
  const std::string partner = partnerByIco(ico);

  importwriter w;
  w.zacni(stredisko);
  w.setText("pdoklad", pdoklad);
  w.setText("doklad", doklad);
  w.setText("typobratu", typdf);
  w.setText("faktura", faktura);
  w.setText("partner", partner);
  w.setText("nazov", nazov);
  w.setText("v_symbol", vs);
  w.setDate("dat_vyst", dvyst);
  w.setDate("dat_splat", dspl);
  for (const char* n : {"datumzdpln", "dat_dphfa", "datum", "dat_zarad"}) w.setDate(n, dtax);
  // Inserted before the tax values are set; the values stay in the writer and are extended for the
  // next tables.
  bool ok = w.zapis("i_doklady");
  const bool negative = cena < 0;
  if (negative) ks = "0006";
  w.setText("k_symbol", ks);
  w.setText("typ", "V");
  w.setText("kv", negative ? "C2" : "B2");
  w.setFlag("loprava", negative);
  if (reverse) w.setText("urc", "T");
  w.setNumber("suma", cena);
  w.setNumber("cena", cena);
  w.setNumber("dan5", dan5);
  w.setNumber("dan23", dan23);
  for (auto [n, v] : {std::pair{"psum5t", psum5}, std::pair{"pdan5t", pdan5}, std::pair{"psum23t", psum23},
                      std::pair{"pdan23t", pdan23}, std::pair{"psum23d", psum23d}, std::pair{"pdan23d", pdan23d}})
    w.setNumber(n, v);
  ok = ok && w.zapis("i_dph") && w.zapis("i_dodfakt");
  ok = ok && w.dennikPrijatej({.total = cena, .d5 = dan5, .d23 = dan23, .ucet = ucet_zav, .protiucet = ucet_obst,
                               .ucet_dph1 = settingText("u_dnv1"), .ucet_dph2 = settingText("u_dnv2"),
                               .text = nazov});
  if (ok && reverse) {
    const std::string zt2 = settingText("u_dezt2"), dt2 = settingText("u_dedt2");
    // The journal amount is rounded once and used for the four lines below, so both sides match to
    // the cent.
    const double t = xb::roundHalfAway(pdan23d, 2);
    const std::string text = importwriter::textPreuctovania();
    ok = w.dennik({.ma_dat = t, .ucet = zt2, .suv_ucet = dt2, .nazov = text}) &&
         w.dennik({.dal = t, .ucet = dt2, .suv_ucet = zt2, .nazov = text});
    // From here the writer's values describe the internal document. Fields not set again, such as
    // partner and the dates, carry over from the invoice.
    w.setText("pdoklad", importwriter::pdokladInterny(pdoklad));
    w.setText("doklad", xb::left(xb::alltrim(faktura) + "ID", 10));
    ok = ok && w.zapis("i_doklady");
    // Without this reset the invoice's sums would be inserted a second time with the internal
    // document's i_dph row; the base and tax go into vpodb23 and vdan23t instead.
    for (const char* n : {"psum5t", "pdan5t", "psum23t", "pdan23t", "psum23d", "pdan23d"}) w.setNumber(n, 0);
    w.setText("typ", "Y");
    w.setText("urc", "E");
    w.setText("druh", "");
    w.setText("kv", "");
    w.setNumber("vpodb23", psum23d);
    w.setNumber("vdan23t", pdan23d);
    ok = ok && w.zapis("i_dph");
    // The same amount as in the invoice's own pair, with the debit and credit accounts exchanged.
    ok = ok && w.dennik({.ma_dat = t, .ucet = dt2, .suv_ucet = zt2, .nazov = text}) &&
         w.dennik({.dal = t, .ucet = zt2, .suv_ucet = dt2, .nazov = text});
  }
  // The file moves only after a successful commit. Otherwise it stays in place and the writer has
  // undone, or undoes on destruction, what was inserted.
  if (ok && w.hotovo()) importwriter::archivuj(csubdfak);
}

}  // namespace trav::exports

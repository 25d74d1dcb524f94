/*
 * Reads one ISDOC invoice, an XML text, into the plain fields of an IsdocHlavicka that the caller
 * owns. The whole file goes into one string; the larger blocks are cut out of it first, and the
 * single values are then taken from those blocks or from the full text.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include "exports/importwriter.h"
#include "exports/xml_text.h"
#include "imports/xml_imports.h"
#include "xbase/os/files.h"
#include "xbase/text/strings.h"
#include "xbase/text/unique.h"

namespace trav::imports {

XB_DEFINE_CLASS(isdoc, xb::Object, b) {
  b.prop("csubor", &isdoc::csubor);
  b.method("import_df", static_cast<bool (isdoc::*)()>(&isdoc::import_df));
}

bool isdoc::import_df(IsdocHlavicka& h) {
  // Cleared first, so a file that cannot be opened, or an empty one, answers true with a blank
  // header: the result alone does not tell that an invoice was read.
  h = {};
  std::string text;
  {
    std::ifstream f(xb::os::resolve(xb::alltrim(csubor)), std::ios::binary);
    if (!f) return true;
    std::ostringstream s;
    s << f.rdbuf();
    text = s.str();
  }
  if (text.empty()) return true;
  using exports::element;
  using exports::readAmount;
  const std::string dodavatel = element(text, "AccountingSupplierParty"),
                    predajca = element(text, "SellerSupplierParty"), dl = element(text, "DeliveryNoteReferences"),
                    dane = element(text, "TaxTotal"), platba = element(text, "PaymentMeans"),
                    spolu = element(text, "LegalMonetaryTotal");
  h.ico = element(dodavatel, "ID");
  h.drc = element(dodavatel, "CompanyID");
  h.menodod = element(element(predajca, "PartyName"), "Name");
  h.faktura = element(text, "ID");
  h.objednavka = element(text, "SalesOrderID");
  h.dod_list = element(dl, "ID");
  h.cena = readAmount(element(spolu, "TaxInclusiveAmount"));
  h.vsymbol = element(platba, "VariableSymbol");
  h.ksymbol = element(platba, "ConstantSymbol");
  h.cdat_vyst = element(text, "IssueDate");
  h.cdatumzdpln = element(text, "TaxPointDate");
  h.cdat_splat = element(text, "PaymentDueDate");
  // The four characters from a unique name tell repeated reads of one invoice apart; a
  // ten-character number keeps all four within the 14.
  h.pdoklad = xb::left(xb::alltrim(h.faktura) + xb::right(xb::uniqueName(), 4), 14);
  const double dph1 = exports::settingNumber("dph1", 10), dph2 = exports::settingNumber("dph2", 20);
  // Stops at the first absent subtotal. With dph2 at 20, a subtotal of Percent 20, base 100 and
  // tax 20 gives psum23t 100 and pdan23t 20; rate 0 fills psum0 alone.
  for (int n = 1; n <= 5; ++n) {
    const std::string st = exports::prvok(dane, "<TaxSubTotal>", "</TaxSubTotal>", n);
    if (st.empty()) break;
    const double sadzba = readAmount(element(st, "Percent"));
    const double zaklad = readAmount(element(st, "TaxableAmount")), dan = readAmount(element(st, "TaxAmount"));
    if (sadzba == 0) {
      h.psum0 = zaklad;
    } else if (sadzba == dph1) {
      h.psum5t = zaklad;
      h.pdan5t = dan;
    } else if (sadzba == dph2) {
      h.psum23t = zaklad;
      h.pdan23t = dan;
    }
  }
  return true;
}

}  // namespace trav::imports

/*
 * Turns the rows of `faexp` into an XML document held in memory, one element per invoice, and
 * writes it to disk only when the last row is done. Field values pass through the shared readers,
 * which trim nothing themselves, and then through trimming and escaping here. An xb::Error from
 * reading or writing ends in one message and a false result, and the cursor is closed after either
 * outcome.
 */
#include "exports/exp_alfa.h"

#include <cmath>

#include "exports/connector_support.h"
#include "exports/xml_text.h"
#include "xbase/data/session.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"

namespace trav::exports {

using namespace detail;
using xb::Value;

// Registers no properties or methods, so export_of can be reached only by a direct C++ call.
XB_DEFINE_CLASS(exp_alfa, xb::Object, b) { (void)b; }

namespace {

const char* const kTitle = "Export faktúr ALFA";

}  // namespace

bool exp_alfa::export_of(const std::string& cielsubor) {
  auto& s = xb::session();
  xb::Cursor* c = s.cursor("faexp");
  if (!c) {
    xb::messageBox("Chýba zdrojová tabuľka...", 16, kTitle);
    return false;
  }
  bool ok = true;
  try {
    xb::Cursor& cur = *c;
    Doc doc;
    // Reads from the row the cursor is on at the time of the call, so it must be used inside the
    // loop.
    auto t = [&](std::string_view f) { return xmlEscape(xb::alltrim(fieldText(cur, f))); };
    doc.line(0, "<?xml version=\"1.0\"?>");
    doc.line(0,
             "<Pohladavky xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
             "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">");
    doc.line(1, "<ZoznamPohladavok>");
    for (cur.goTop(); !cur.eof(); cur.skip()) {
      const double s23 = fieldNumber(cur, "vsum23t"), d23 = fieldNumber(cur, "vdan23t"), s5 = fieldNumber(cur, "vsum5t"),
                   d5 = fieldNumber(cur, "vdan5t"), s0 = fieldNumber(cur, "vsumos");
      // Amounts are in cents: a sum compared as a double is rarely exactly 0.
      auto cents = [](double v) { return std::llround(v * 100); };
      // The cents of all five amounts are added with their signs, so a row with 100.00 in one band
      // and -100.00 in another is left out too.
      if (cents(s23) + cents(d23) + cents(s5) + cents(d5) + cents(s0) == 0) continue;
      // ALFA's own replacements come first; what is left is escaped.
      const std::string meno = xb::chrtran(xb::alltrim(fieldText(cur, "pnazov")), "&':", "   ");
      // Here "&" is removed while ":" and the apostrophe become blanks: "A&B:C" turns into "AB C".
      // In the partner's name all three become blanks.
      const std::string predmet =
          xb::chrtran(xb::alltrim(xb::strtran(fieldText(cur, "nazov"), "&", "")), ":'", "  ");
      doc.line(2, "<Pohladavka>");
      doc.el(3, "InterneCislo", xb::alltrim(e_zruszn(fieldText(cur, "faktura"))));
      doc.line(3, "<Partner>");
      doc.el(4, "NazovPartnera", xmlEscape(meno));
      doc.el(4, "ICO", t("ico"));
      doc.el(4, "DIC", t("dic"));
      doc.el(4, "IC_DPH", t("drc"));
      doc.line(3, "</Partner>");
      doc.el(3, "Vyhotovene", fieldDate(cur, "dat_vyst"));
      doc.el(3, "Splatnost", fieldDate(cur, "dat_splat"));
      doc.el(3, "DVDP", fieldDate(cur, "datumzdpln"));
      doc.el(3, "PredmetFakturacie", xmlEscape(predmet));
      // The SumaSpolu amounts include the tax: base 100 and tax 23 give 123.00 here and 23.00 in
      // the next element.
      doc.el(3, "SumaSpolu_Vyssia", amount2(s23 + d23));
      doc.el(3, "SumaDPH_Vyssia", amount2(d23));
      doc.el(3, "SumaSpolu_Nizsia", amount2(s5 + d5));
      doc.el(3, "SumaDPH_Nizsia", amount2(d5));
      doc.el(3, "SumaNulova", amount2(s0));
      doc.el(3, "SumaNevstupuje", "0");
      doc.el(3, "KurzPohladavky", "1");
      doc.el(3, "KurzDPH", "1");
      doc.el(3, "MenaDokladu", "EUR");
      doc.el(3, "Stredisko", t("stredisko"));
      doc.el(3, "Poznamka", "");
      doc.line(2, "</Pohladavka>");
    }
    doc.line(1, "</ZoznamPohladavok>");
    doc.line(0, "</Pohladavky>");
    // The trip through Windows-1250 limits the text to that code page, while the file itself is
    // UTF-8.
    writeBeside(cielsubor, xb::toUtf8(xb::fromUtf8(doc.out, 1250), 1250));
  } catch (const xb::Error& e) {
    xb::messageBox(e.text(), 16, kTitle);
    ok = false;
  }
  // The success message comes after the write has returned, so it is not shown for a file that
  // failed.
  if (ok) xb::messageBox("Faktúry boli uložené do súboru " + cielsubor, 64, kTitle);
  if (s.used("faexp")) s.closeAlias("faexp");
  return ok;
}

}  // namespace trav::exports

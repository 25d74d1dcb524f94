#include "exports/exp_alfa.h"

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

XB_DEFINE_CLASS(exp_alfa, xb::Object, b) { (void)b; }

namespace {

const char* const kTitle = "Export faktúr ALFA";

double num(const xb::Cursor& c, std::string_view f) {
  if (!c.hasField(f)) return 0;
  Value v = c.get(f);
  return v.isNumeric() ? v.toDouble() : 0;
}

std::string day(const xb::Cursor& c, std::string_view f) {
  if (!c.hasField(f)) return {};
  Value v = c.get(f);
  if (v.kind() == xb::Kind::Date) return writeDate(v.julian());
  if (v.kind() == xb::Kind::DateTime) return writeDate(xb::ttod(v.dtMs()));
  return {};
}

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
    std::string out;
    auto line = [&](int depth, const std::string& l) {
      if (!out.empty()) out += "\r\n";
      out.append(size_t(depth), '\t');
      out += l;
    };
    auto el = [&](int depth, const std::string& tag, const std::string& value) {
      line(depth, "<" + tag + ">" + value + "</" + tag + ">");
    };
    auto t = [&](std::string_view f) { return xmlEscape(xb::alltrim(fieldText(cur, f))); };
    line(0, "<?xml version=\"1.0\"?>");
    line(0,
         "<Pohladavky xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">");
    line(1, "<ZoznamPohladavok>");
    for (cur.goTop(); !cur.eof(); cur.skip()) {
      const double s23 = num(cur, "vsum23t"), d23 = num(cur, "vdan23t"), s5 = num(cur, "vsum5t"),
                   d5 = num(cur, "vdan5t"), s0 = num(cur, "vsumos");
      if (s23 + d23 + s5 + d5 + s0 == 0) continue;
      // ALFA's own replacements come first; what is left is escaped.
      const std::string meno = xb::chrtran(xb::alltrim(fieldText(cur, "pnazov")), "&':", "   ");
      const std::string predmet =
          xb::chrtran(xb::alltrim(xb::strtran(fieldText(cur, "nazov"), "&", "")), ":'", "  ");
      line(2, "<Pohladavka>");
      el(3, "InterneCislo", xb::alltrim(e_zruszn(fieldText(cur, "faktura"))));
      line(3, "<Partner>");
      el(4, "NazovPartnera", xmlEscape(meno));
      el(4, "ICO", t("ico"));
      el(4, "DIC", t("dic"));
      el(4, "IC_DPH", t("drc"));
      line(3, "</Partner>");
      el(3, "Vyhotovene", day(cur, "dat_vyst"));
      el(3, "Splatnost", day(cur, "dat_splat"));
      el(3, "DVDP", day(cur, "datumzdpln"));
      el(3, "PredmetFakturacie", xmlEscape(predmet));
      el(3, "SumaSpolu_Vyssia", amount2(s23 + d23));
      el(3, "SumaDPH_Vyssia", amount2(d23));
      el(3, "SumaSpolu_Nizsia", amount2(s5 + d5));
      el(3, "SumaDPH_Nizsia", amount2(d5));
      el(3, "SumaNulova", amount2(s0));
      el(3, "SumaNevstupuje", "0");
      el(3, "KurzPohladavky", "1");
      el(3, "KurzDPH", "1");
      el(3, "MenaDokladu", "EUR");
      el(3, "Stredisko", t("stredisko"));
      el(3, "Poznamka", "");
      line(2, "</Pohladavka>");
    }
    line(1, "</ZoznamPohladavok>");
    line(0, "</Pohladavky>");
    writeBeside(cielsubor, xb::toUtf8(xb::fromUtf8(out, 1250), 1250));
  } catch (const xb::Error& e) {
    xb::messageBox(e.text(), 16, kTitle);
    ok = false;
  }
  if (ok) xb::messageBox("Faktúry boli uložené do súboru " + cielsubor, 64, kTitle);
  if (s.used("faexp")) s.closeAlias("faexp");
  return ok;
}

}  // namespace trav::exports

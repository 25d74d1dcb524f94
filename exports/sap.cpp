/*
 * Turns the invoices of a caller's two cursors, heads and lines, into two export cursors and can
 * write a cursor as fixed-width Windows-1250 text. vytvorexpdbf has to run first, because the
 * filling step expects both export cursors to be open and only appends to them. The filling step
 * goes through the partners before the invoices, since the tax numbers it collects there are
 * needed in the posting rows. Each invoice then gives one head row followed by its line rows, all
 * copied from a common base row. Errors in filling and in text conversion go to the error handler
 * and are not thrown to the caller.
 */
#include "exports/sap.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "exports/connector_support.h"
#include "exports/fixed_support.h"
#include "exports/importwriter.h"
#include "xbase/data/row.h"
#include "xbase/data/session.h"
#include "xbase/text/codepage.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav::exports {

using namespace detail;
using xb::Value;

XB_DEFINE_CLASS(sap, xb::Object, b) {
  b.prop("cfile_partner", &sap::cfile_partner).prop("cfile_fakt", &sap::cfile_fakt);
  b.prop("cdir_ciel", &sap::cdir_ciel).prop("cmandant", &sap::cmandant);
  b.prop("caliasfak", &sap::caliasfak).prop("caliaspol", &sap::caliaspol);
  b.prop("ctypfa", &sap::ctypfa).prop("cnazov_uo", &sap::cnazov_uo);
  b.prop("ladd_to_file", &sap::ladd_to_file).prop("lbackup", &sap::lbackup);
  b.prop("format", &sap::format).prop("lnumbezdm", &sap::lnumbezdm);
  b.method("export", [](sap& o, std::vector<Value>&) { return Value::logical(o.doexport()); });
  b.method("vytvorexpdbf", [](sap& o, std::vector<Value>&) {
    o.vytvorexpdbf();
    return Value::logical(true);
  });
  // The true given back here only says that the call returned; napln passes its errors to the
  // error handler and has no result of its own.
  b.method("naplndata", [](sap& o, std::vector<Value>&) {
    o.naplndata();
    return Value::logical(true);
  });
  b.method("naplnkapu", [](sap& o, std::vector<Value>&) {
    o.naplnkapu();
    return Value::logical(true);
  });
  // The C++ method returns Windows-1250 bytes, so they are turned back into UTF-8 for the
  // runtime's text value. A missing or non-text argument becomes an empty alias.
  b.method("prevod_dbf_txt", [](sap& o, std::vector<Value>& a) {
    return Value::character(
        xb::toUtf8(o.prevod_dbf_txt(a.empty() || !a[0].isText() ? std::string() : a[0].str()), 1250));
  });
}

namespace {

// vytvorexpdbf creates the cursors under these aliases and napln looks them up by the same names.
const char* const kPart = "PART_EXPSAP";
const char* const kFakt = "FA_EXPSAP";

// Order and widths are the record layout as well: prevod_dbf_txt writes the fields in this order,
// padded to these widths and with no separator. Changing one width moves every column after it.
std::vector<xb::dbf::FieldDef> partFields() {
  using xb::dbf::field;
  return {field("DATEXP", 'D', 8),       field("MANDANT", 'C', 6),     field("KONTOART", 'C', 1),
          field("PARTNER", 'C', 8),      field("KONTOKLASS", 'C', 4),  field("TITUL", 'C', 15),
          field("NAZOV", 'C', 30),       field("MENO", 'C', 30),       field("ADRESA", 'C', 30),
          field("PSC", 'C', 10),         field("MESTO", 'C', 25),      field("SORTFELD", 'C', 10),
          field("PLZ_POSTFA", 'C', 10),  field("POSTFACH", 'C', 10),   field("TELEFON", 'C', 16),
          field("TELEFAX", 'C', 31),     field("LAND", 'C', 3),        field("WAEHRUNG", 'C', 5),
          field("SPRACHE", 'C', 1),      field("BANKA", 'C', 44),      field("KOD_BANKY", 'C', 15),
          field("BANKLAND", 'C', 3),     field("UCET", 'C', 18),       field("SPERR_KZ", 'C', 1),
          field("LOESCH_VM", 'C', 1),    field("DRC", 'C', 16),        field("ICO", 'C', 16),
          field("UCET_SALDO", 'C', 8),   field("FI_VERB", 'C', 4),     field("SEGMENT", 'C', 1),
          field("ZAHL_BED", 'C', 4),     field("F111AUSW", 'N', 8),    field("FILL1", 'C', 1),
          field("FILL2", 'C', 1),        field("ZAHL_SCHL", 'C', 1),   field("KREDITLIM", 'N', 11),
          field("FILL3", 'C', 1),        field("F150AUSW", 'C', 8),    field("STKZ_M1", 'C', 2),
          field("MAHNDATUM", 'C', 8),    field("MAHNSCHL", 'C', 1),    field("GMV_VOM", 'C', 8),
          field("MAHNUNG_AN", 'C', 8),   field("NEUANLAGE", 'C', 1)};
}

// DATEXP is a date-time here and a plain date in the partner layout. In the text both take eight
// characters, because prevod_dbf_txt writes only the day.
std::vector<xb::dbf::FieldDef> faktFields() {
  using xb::dbf::field;
  return {field("DATEXP", 'T', 8),      field("MANDANT", 'C', 6),    field("TYPFA", 'C', 2),
          field("FAKTURA", 'C', 8),     field("DAT_VYST", 'D', 8),   field("BUCHDATUM", 'D', 8),
          field("MENA", 'C', 5),        field("NAZOV", 'C', 25),     field("BUCHSCHLU", 'C', 2),
          field("DPH_KOD", 'C', 2),     field("HBKONTO", 'C', 8),    field("MAHNSPERRE", 'C', 1),
          field("S_ZAKLDPH", 'N', 12, 2), field("S_DPH", 'N', 13, 2), field("DAT_SPLAT", 'D', 8),
          field("VBUND", 'C', 4),       field("KOSTENST", 'C', 8),   field("UINNR", 'C', 15),
          field("KURZ", 'C', 11),       field("ZUONR", 'C', 10),     field("ZAHL_SCHL", 'C', 1),
          field("SHBKZ", 'C', 1)};
}

// Always eight characters, so the columns after a date keep their place: 5 March 2024 becomes
// 05.03.24, and day number 0, the empty date, becomes blanks with the two dots.
std::string dmy(int32_t jd) {
  if (jd == 0) return "  .  .  ";
  char b[16];
  std::snprintf(b, sizeof b, "%02d.%02d.%02d", xb::day(jd), xb::month(jd), xb::year(jd) % 100);
  return b;
}

}  // namespace

void sap::Init() {
  auto& v = xb::vars();
  // The target folder is replaced only when the variable exists and holds text; otherwise the
  // property keeps its default.
  if (v.exists("d_adrsap") && v.get("d_adrsap").isText()) cdir_ciel = v.get("d_adrsap").str();
  // Cut to six characters, the width of the MANDANT field in both layouts.
  cmandant = xb::left(settingText(kSapMandantSetting), 6);
}

void sap::vytvorexpdbf() {
  auto& s = xb::session();
  xb::SelectGuard keep;
  // Cursors left from an earlier run are closed first, so each run starts with empty ones.
  for (const char* a : {kPart, kFakt})
    if (s.used(a)) s.closeAlias(a);
  s.createCursor(kPart, partFields());
  s.createCursor(kFakt, faktFields());
}

void sap::naplndata() { napln("Export SAP - tvorba tabulek..."); }
void sap::naplnkapu() { napln("Export KAPU - tvorba tabulek..."); }

// Works in three passes: partners, rounding of the line amounts, then invoices. Rows are only
// appended, so a second call without vytvorexpdbf in between adds a second set.
void sap::napln(const std::string& wait) {
  xb::WaitOptions nowait;
  nowait.nowait = true;
  xb::waitWindow(wait, nowait);
  try {
    auto& s = xb::session();
    xb::Cursor& fak = s.need(caliasfak);
    xb::Cursor& pol = s.need(caliaspol);
    xb::Cursor& pe = s.need(kPart);
    xb::Cursor& fe = s.need(kFakt);
    xb::Cursor& part = openFirm("partner");
    const int32_t today = xb::today();
    // The rates are compared with the lines' dan values further down; 10 and 20 are the fallbacks
    // handed to settingNumber.
    const double dph1 = settingNumber("dph1", 10), dph2 = settingNumber("dph2", 20);
    const std::string typ = xb::upper(xb::alltrim(ctypfa));
    const bool credit = xb::contains("G", typ);
    // Types with a G, such as FG, turn the sign of both amounts in head and line rows. A net of
    // 100 with a gross of 120 goes out as -100 and -20.
    const double sign = credit ? -1 : 1;
    auto T = [](const std::string& v) { return Value::character(v); };

    std::set<std::string> codes;
    // Collects the partner codes in use first, so the pass below exports only partners that occur
    // on an invoice.
    for (fak.goTop(); !fak.eof(); fak.skip()) codes.insert(xb::alltrim(textOf(fak, "partner")));
    std::map<std::string, std::string> drc;
    for (part.goTop(); !part.eof(); part.skip()) {
      const std::string code = xb::alltrim(textOf(part, "partner"));
      // The drc map also serves as the list of partners already written: when a code occurs twice
      // in the partner table, the first row wins. This works for an empty tax number too, as the
      // key is stored either way.
      if (!codes.count(code) || drc.count(code)) continue;
      drc[code] = textOf(part, "drc");
      // Two zeros bring a six-character code to the eight of the PARTNER field, 001234 to
      // 00001234. The head row builds HBKONTO the same way, which ties the two exports together.
      const std::string p = "00" + code;
      xb::Row r;
      r.set("DATEXP", Value::date(today)).set("MANDANT", T(cmandant)).set("KONTOART", T("D"));
      r.set("PARTNER", T(p)).set("KONTOKLASS", T("DABO")).set("TITUL", T("Firma"));
      r.set("NAZOV", T(textOf(part, "nazov"))).set("MENO", T(textOf(part, "meno")));
      r.set("ADRESA", T(textOf(part, "adresa"))).set("PSC", T(textOf(part, "psc")));
      r.set("MESTO", T(textOf(part, "mesto"))).set("SORTFELD", T(xb::left(textOf(part, "nazov"), 10)));
      r.set("TELEFON", T(textOf(part, "telefon"))).set("TELEFAX", T(textOf(part, "telefax")));
      r.set("LAND", T("CZ")).set("WAEHRUNG", T("CZK")).set("SPRACHE", T("C"));
      r.set("BANKA", T(textOf(part, "banka"))).set("KOD_BANKY", T(textOf(part, "kod_banky")));
      r.set("UCET", T(textOf(part, "ucet"))).set("DRC", T(textOf(part, "drc"))).set("ICO", T(textOf(part, "ico")));
      r.set("UCET_SALDO", T("00311010")).set("SEGMENT", T("K")).set("ZAHL_BED", T("0010"));
      r.set("F111AUSW", Value::number(0)).set("KREDITLIM", Value::number(0)).set("F150AUSW", T("10000000"));
      r.set("STKZ_M1", T("M1")).set("MAHNUNG_AN", T(p)).set("NEUANLAGE", T("0"));
      pe.appendRow(r);
    }

    // Writes the rounded net amount back into the caller's line cursor, for all its rows and not
    // just for the export. A value of 2.125 becomes 2.13. It has to come before the invoice pass,
    // which reads the field again.
    if (pol.hasField("celkombdph"))
      for (pol.goTop(); !pol.eof(); pol.skip())
        pol.replace("celkombdph", Value::number(xb::roundHalfAway(numOf(pol, "celkombdph"), 2)));

    // Read once, so all posting rows of the run carry the same time.
    const int64_t fill = xb::rt().clock.now();
    // The four codes depend only on the type and hold for the whole run. FG gives 12 for the head,
    // 40 for the lines, letter E and a blank SHBKZ; PF gives 09, 50, P and Y.
    const std::string headKey = typ == "FG" ? "12" : typ == "PF" ? "09" : "01";
    const std::string lineKey = typ == "FG" || typ == "PG" ? "40" : "50";
    const std::string letter = typ == "PF" || typ == "PG" ? "P" : "E";
    const std::string shbkz = typ == "PF" || typ == "PG" ? "Y" : "";
    for (fak.goTop(); !fak.eof(); fak.skip()) {
      const std::string faktura = textOf(fak, "faktura");
      const std::string code = xb::alltrim(textOf(fak, "partner"));
      int32_t splat = dateOf(fak, "datsplat");
      // A due date of today or earlier is moved to a week from today. On 10 March, a due date of
      // 10 March becomes 17 March while 11 March stays; a date value of 0 is moved as well.
      if (splat <= today) splat = xb::addDays(today, 7);
      const std::string cfakt = xb::alltrim(textOf(fak, "cfakt"));
      // Without a cfakt the reference is made from the invoice number, its first two characters
      // replaced by 41. Up to eight further characters fill the ten of ZUONR, while FAKTURA below
      // takes six to fit its eight.
      const std::string zuonr = cfakt.empty() ? "41" + xb::substr(faktura, 3, 8) : cfakt;
      auto dr = drc.find(code);
      xb::Row h;
      h.set("DATEXP", Value::datetime(fill)).set("MANDANT", T(cmandant)).set("TYPFA", T(ctypfa));
      h.set("FAKTURA", T("41" + xb::substr(faktura, 3, 6)));
      h.set("DAT_VYST", Value::date(dateOf(fak, "datvyst"))).set("BUCHDATUM", Value::date(dateOf(fak, "datvyst")));
      h.set("MENA", T("CZK")).set("NAZOV", T(cnazov_uo)).set("DAT_SPLAT", Value::date(splat));
      h.set("UINNR", T(dr == drc.end() ? std::string() : dr->second)).set("ZUONR", T(zuonr));
      h.set("ZAHL_SCHL", T("0"));
      // The head works on a copy, so the fields set only for it do not reach the line rows, which
      // start again from h.
      xb::Row head = h;
      head.set("BUCHSCHLU", T(headKey)).set("DPH_KOD", T("**")).set("HBKONTO", T("00" + code));
      const double bez = numOf(fak, "cenabezdph"), s_ = numOf(fak, "cenasdph");
      // S_DPH holds the tax alone, gross minus net, and not the gross amount.
      head.set("S_ZAKLDPH", Value::number(sign * bez)).set("S_DPH", Value::number(sign * (s_ - bez)));
      fe.appendRow(head);

      struct Line {
        int cls;
        double dan, bez, sdph;
        std::string ucet, stred;
      };
      std::vector<Line> lines;
      for (pol.goTop(); !pol.eof(); pol.skip()) {
        // The line cursor is read in full for every invoice, so it needs no order or relation to
        // the heads. Lines with a quantity of 0 are left out.
        if (xb::alltrim(textOf(pol, "faktura")) != xb::alltrim(faktura) || numOf(pol, "mnozstvo") == 0) continue;
        const double dan = numOf(pol, "dan");
        // The first member is the sort class: lines at rate dph2 get 1, those at dph1 get 2 and
        // all others 0. With rates of 10 and 20 the order is therefore others, 20, 10.
        lines.push_back({dan == dph2 ? 1 : dan == dph1 ? 2 : 0, dan, numOf(pol, "celkombdph"),
                         numOf(pol, "celkomsdph"), textOf(pol, "t_ucet"), textOf(pol, "stredisko")});
      }
      // The sort is stable, so lines of one class stay in the order of the cursor.
      std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.cls < b.cls; });
      for (const auto& l : lines) {
        const double zakl = sign * l.bez, dph = sign * (l.sdph - l.bez);
        // A line is dropped only when both amounts are zero; one with tax but no base is still
        // written.
        if (zakl == 0 && dph == 0) continue;
        // a rate that is none of the three gets the letter alone
        const std::string digit = l.dan == dph1 ? "5" : l.dan == dph2 ? "4" : l.dan == 0 ? "0" : "";
        xb::Row r = h;
        // Letter and digit together fill the two characters of DPH_KOD: letter P at rate dph1
        // gives P5, letter E at rate 0 gives E0.
        r.set("BUCHSCHLU", T(lineKey)).set("DPH_KOD", T(letter + digit)).set("HBKONTO", T("00" + l.ucet));
        r.set("S_ZAKLDPH", Value::number(zakl)).set("S_DPH", Value::number(dph));
        r.set("KOSTENST", T(l.stred)).set("SHBKZ", T(shbkz));
        fe.appendRow(r);
      }
    }
  } catch (const std::exception& ex) {
    // Rows appended before the error stay in the export cursors. The wait window is cleared below
    // on this path too.
    toErrorHandler(ex);
  }
  xb::waitClear();
}

// Writes each row as its fields side by side, with widths and types taken from the cursor's own
// structure. It therefore works for any alias, not just for the two export cursors.
std::string sap::prevod_dbf_txt(const std::string& alias) {
  xb::WaitOptions nowait;
  nowait.nowait = true;
  xb::waitWindow("Tvorba textového súboru", nowait);
  std::string out;
  try {
    xb::Cursor& c = xb::session().need(alias);
    const auto& fields = c.fields();
    std::vector<std::string> lines;
    for (c.goTop(); !c.eof(); c.skip()) {
      std::string l;
      for (size_t i = 0; i < fields.size(); ++i) {
        const auto& f = fields[i];
        Value v = c.get(int(i));
        switch (f.type) {
          case 'D':
            // A value that is not a date is written as the empty date, which keeps the record
            // length.
            l += dmy(v.kind() == xb::Kind::Date ? v.julian() : 0);
            break;
          case 'T':
            l += dmy(v.kind() == xb::Kind::DateTime ? xb::ttod(v.dtMs()) : 0);
            break;
          case 'C':
            // Cut first and padded after, so the column has the field's width whether the text is
            // longer or shorter.
            l += xb::padr(xb::left(v.isText() ? v.str() : std::string(), f.width), f.width);
            break;
          case 'N':
          case 'F': {
            const double x = v.isNumeric() ? v.toDouble() : 0;
            // With lnumbezdm set, the decimal point is left out and the value is scaled by the
            // field's decimals: 12.50 in a field with two decimals becomes 1250. Rounding is
            // needed because 0.29 times 100 falls just below 29 in binary and would be cut to 28.
            // Fields without decimals take the ordinary branch.
            if (lnumbezdm && f.decimals > 0)
              l += fitRight(std::llround(x * std::pow(10.0, f.decimals)), f.width);
            else
              l += xb::str(x, f.width, f.decimals);
            break;
          }
          // Fields of other types add no characters at all, so they take no columns in the record.
          default:
            break;
        }
      }
      lines.push_back(std::move(l));
    }
    for (const auto& l : lines) out += l + "\r\n";
    // An empty cursor gives a single line end. This keeps it apart from the empty string that is
    // returned after an error.
    if (lines.empty()) out = "\r\n";
    out = xb::fromUtf8(out, 1250);
  } catch (const std::exception& ex) {
    toErrorHandler(ex);
    // Drops what was built so far, so the caller never gets part of a file.
    out.clear();
  }
  xb::waitClear();
  return out;
}

}  // namespace trav::exports

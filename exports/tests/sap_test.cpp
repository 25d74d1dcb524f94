// The SAP layouts: partner and invoice rows, their fixed-width text, credit
// notes, due dates, line order and the switched-off export.
#include "exports/sap.h"
#include "exports_test_support.h"
#include "xbase/text/dates.h"
#include "xbase/vars/errors.h"

namespace trav::exportstest {
namespace {

using exports::sap;
using xb::dbf::field;

// Tables, cursors and an initialised exporter for one test. f is declared before s, so the runtime
// exists before the exporter is built and is still there when the exporter is destroyed.
struct Sap {
  Firm f;
  sap s;
  Sap() {
    // Has to be set before Init(). The value is seven characters long and cmandant is later
    // expected to hold the first six, MAND01.
    xb::vars().declarePublic("e_sapmand").value = C("MAND01X");
    makeTable(f.path("partner.dbf"),
              {field("partner", 'C', 4), field("nazov", 'C', 40), field("meno", 'C', 40), field("adresa", 'C', 40),
               field("psc", 'C', 6), field("mesto", 'C', 40), field("telefon", 'C', 20), field("telefax", 'C', 20),
               field("banka", 'C', 20), field("kod_banky", 'C', 4), field("ucet", 'C', 20), field("drc", 'C', 14),
               field("ico", 'C', 12)},
              {{{"partner", C("0001")}, {"nazov", C("Odberateľ s dlhým menom")}, {"drc", C("CZ123")}},
               {{"partner", C("0002")}, {"nazov", C("Iný")}}});
    auto& ses = xb::session();
    ses.createCursor("_aktfaktprint", {field("faktura", 'C', 10), field("partner", 'C', 4), field("datvyst", 'D', 8),
                                       field("datsplat", 'D', 8), field("cenabezdph", 'N', 12, 2),
                                       field("cenasdph", 'N', 12, 2), field("cfakt", 'C', 10)});
    ses.createCursor("pomskv", {field("faktura", 'C', 10), field("mnozstvo", 'N', 11, 3), field("dan", 'N', 2),
                                field("celkombdph", 'N', 12, 3), field("celkomsdph", 'N', 12, 2),
                                field("t_ucet", 'C', 6), field("stredisko", 'C', 3)});
    s.Init();
  }
  // Appends one invoice header. splat is a Julian day number, which lets a test place the due date
  // relative to today.
  void invoice(const char* fa, const char* partner, int32_t splat, double bez, double sdph, const char* cfakt = "") {
    xb::Row r;
    r.set("faktura", C(fa)).set("partner", C(partner)).set("datvyst", D(2026, 3, 1)).set("datsplat", Value::date(splat));
    r.set("cenabezdph", N(bez)).set("cenasdph", N(sdph)).set("cfakt", C(cfakt));
    xb::session().need("_aktfaktprint").appendRow(r);
  }
  void item(const char* fa, double mn, double dan, double bez, double sdph, const char* ucet = "604010") {
    xb::Row r;
    r.set("faktura", C(fa)).set("mnozstvo", N(mn)).set("dan", N(dan)).set("celkombdph", N(bez));
    r.set("celkomsdph", N(sdph)).set("t_ucet", C(ucet)).set("stredisko", C("12"));
    xb::session().need("pomskv").appendRow(r);
  }
  // Converts one export table and splits the text at CRLF. The conversion to UTF-8 makes "ľ" two
  // bytes long, so callers measure columns with xb::len and xb::substr, which count characters
  // from 1, and not with the std::string methods.
  std::vector<std::string> text(const char* alias) {
    std::string t = xb::toUtf8(s.prevod_dbf_txt(alias), 1250);
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t p; (p = t.find("\r\n", at)) != std::string::npos; at = p + 2) out.push_back(t.substr(at, p - at));
    // After the loop at stands just behind the last CRLF. It equals the size only when the last
    // row is terminated as well.
    EXPECT_EQ(at, t.size());
    return out;
  }
};

int32_t today() { return xb::today(); }
// Formats a day as the export does, with a two-digit year: 1 March 2026 gives 01.03.26.
std::string dmy(int32_t jd) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d.%02d.%02d", xb::day(jd), xb::month(jd), xb::year(jd) % 100);
  return b;
}

TEST(Sap, ExportAnswersTrueAndWritesNothing) {
  Sap x;
  EXPECT_TRUE(x.s.doexport());
  EXPECT_FALSE(std::filesystem::exists(x.f.path("es_kdsap.txt")));
  EXPECT_FALSE(std::filesystem::exists(x.f.path("es_rgsap.txt")));
  EXPECT_EQ(x.s.cmandant, "MAND01");
  EXPECT_EQ(x.s.cdir_ciel, "");
  x.s.vytvorexpdbf();
  // An empty table still converts to a single CRLF, so text() would return one empty row for it,
  // not none.
  EXPECT_EQ(x.s.prevod_dbf_txt("FA_EXPSAP"), "\r\n");
  xb::vars().declarePublic("d_adrsap").value = C("/sap/out");
  sap other;
  // The first exporter was initialised without d_adrsap and has an empty cdir_ciel. A second one
  // is needed because the variable is declared after that Init().
  other.Init();
  EXPECT_EQ(other.cdir_ciel, "/sap/out");
}

TEST(Sap, PartnerAndInvoiceRows) {
  Sap x;
  // 30 days ahead is far enough to be kept as it is; the first invoice, due today, is expected to
  // come out with a due date 7 days from now.
  const int32_t later = xb::addDays(today(), 30);
  x.invoice("FA24000123", "0001", today(), 100, 120);
  x.invoice("24000123", "0001", later, 50, 55);
  // Partner 0077 is not in partner.dbf. The invoice still gets its header, with a blank VAT
  // number, but no partner row.
  x.invoice("24000999", "0077", 0, 10, 10);
  x.item("FA24000123", 1, 20, 80.004, 96);
  x.item("FA24000123", 2, 10, 10, 11);
  x.item("FA24000123", 3, 0, 10, 10);
  x.item("FA24000123", 0, 20, 99, 99);   // quantity 0: left out
  x.item("FA24000123", 1, 20, 0, 0);     // both amounts 0: left out
  x.s.vytvorexpdbf();
  x.s.naplndata();
  auto parts = x.text("PART_EXPSAP");
  ASSERT_EQ(parts.size(), 1u);  // two invoices of one partner, one partner missing
  const std::string& p = parts[0];
  // The last field read below starts at 435 and is 9 long, so it ends exactly at 443.
  ASSERT_EQ(xb::len(p), 443);
  EXPECT_EQ(xb::substr(p, 9, 6), "MAND01");
  EXPECT_EQ(xb::substr(p, 15, 9), "D000001  ");
  EXPECT_EQ(xb::substr(p, 24, 4), "DABO");
  EXPECT_EQ(xb::substr(p, 168, 10), "Odberateľ ");
  EXPECT_EQ(xb::substr(p, 368, 8), "00311010");
  EXPECT_EQ(xb::substr(p, 385, 8), "       0");
  EXPECT_EQ(xb::substr(p, 435, 9), "000001  0");

  auto fa = x.text("FA_EXPSAP");
  ASSERT_EQ(fa.size(), 6u);  // header + 3 lines, header alone, header alone
  for (const auto& l : fa) EXPECT_EQ(xb::len(l), 166);
  const std::string& h = fa[0];
  EXPECT_EQ(xb::substr(h, 15, 2), "FW");
  // The first two characters of the invoice number give way to 41: FA24000123 becomes 4124000123,
  // of which this 8-character column holds the start. The column at 155 has room for all ten. A
  // number without letters is treated alike, so 24000123 becomes 41000123.
  EXPECT_EQ(xb::substr(h, 17, 8), "41240001");
  EXPECT_EQ(xb::substr(h, 25, 8), "01.03.26");
  EXPECT_EQ(xb::substr(h, 71, 4), "01**");
  EXPECT_EQ(xb::substr(h, 75, 8), "000001  ");
  EXPECT_EQ(xb::substr(h, 84, 12), "      100.00");
  // The tax is the difference of the two totals, 120 - 100.
  EXPECT_EQ(xb::substr(h, 96, 13), "        20.00");
  EXPECT_EQ(xb::substr(h, 109, 8), dmy(xb::addDays(today(), 7)));
  EXPECT_EQ(xb::substr(h, 129, 15), xb::padr("CZ123", 15));
  EXPECT_EQ(xb::substr(h, 155, 12), "41240001230 ");
  // lines: zero rate first, then the standard rate, then the reduced one
  EXPECT_EQ(xb::substr(fa[1], 71, 4), "50E0");
  EXPECT_EQ(xb::substr(fa[2], 71, 4), "50E4");
  EXPECT_EQ(xb::substr(fa[2], 75, 8), "00604010");
  EXPECT_EQ(xb::substr(fa[2], 84, 12), "       80.00");  // rounded in place
  EXPECT_EQ(xb::substr(fa[2], 96, 13), "        16.00");
  EXPECT_EQ(xb::substr(fa[2], 121, 8), "12      ");
  EXPECT_EQ(xb::substr(fa[3], 71, 4), "50E5");
  EXPECT_EQ(xb::substr(fa[4], 17, 8), "41000123");
  EXPECT_EQ(xb::substr(fa[4], 155, 10), "41000123  ");
  EXPECT_EQ(xb::substr(fa[4], 109, 8), dmy(later));
  EXPECT_EQ(xb::substr(fa[5], 129, 15), std::string(15, ' '));
  // 80.004 was rounded in the source cursor itself, not just in the text, so code that reads
  // pomskv after the export sees the rounded value.
  auto& pol = xb::session().need("pomskv");
  pol.goTop();
  EXPECT_DOUBLE_EQ(pol.get("celkombdph").toDouble(), 80.0);
}

TEST(Sap, CreditNoteAndWholeNumbers) {
  Sap x;
  // The document type selects the codes and the sign. With FG the positive amounts of the cursor
  // are written as negative, and the reference column takes cfakt instead of the invoice number.
  x.s.ctypfa = "FG";
  x.invoice("24000123", "0002", today(), 100, 120, "REF1");
  x.item("24000123", 1, 20, 100, 120);
  x.s.vytvorexpdbf();
  x.s.naplnkapu();
  auto fa = x.text("FA_EXPSAP");
  ASSERT_EQ(fa.size(), 2u);
  EXPECT_EQ(xb::substr(fa[0], 71, 2), "12");
  EXPECT_EQ(xb::substr(fa[0], 84, 12), "     -100.00");
  EXPECT_EQ(xb::substr(fa[0], 96, 13), "       -20.00");
  EXPECT_EQ(xb::substr(fa[0], 155, 10), "REF1      ");
  EXPECT_EQ(xb::substr(fa[1], 71, 4), "40E4");
  EXPECT_EQ(xb::substr(fa[1], 166, 1), " ");
  x.s.lnumbezdm = true;
  // Creating the export tables again drops the FG rows, so fa[0] below is the PF header.
  x.s.vytvorexpdbf();
  x.s.ctypfa = "PF";
  // replace changes the current row, so the cursor has to be moved back to the only invoice first.
  xb::session().need("_aktfaktprint").goTop();
  xb::session().need("_aktfaktprint").replace("cenabezdph", N(1234.5));
  x.s.naplndata();
  fa = x.text("FA_EXPSAP");
  EXPECT_EQ(xb::substr(fa[0], 71, 2), "09");
  // With lnumbezdm the amount is written in hundredths without a decimal point: 1234.5 becomes
  // 123450.
  EXPECT_EQ(xb::substr(fa[0], 84, 12), "      123450");
  EXPECT_EQ(xb::substr(fa[1], 71, 4), "50P4");
  EXPECT_EQ(xb::substr(fa[1], 166, 1), "Y");
}

TEST(Sap, MissingInvoiceCursorGoesToTheErrorHandler) {
  Sap x;
  std::vector<int> seen;
  // The error is expected to go to this handler once and not to leave naplndata() as an exception,
  // which would end the test.
  xb::setErrorHandler([&](const xb::Error& e) { seen.push_back(e.number()); });
  x.s.caliasfak = "_chyba";
  x.s.vytvorexpdbf();
  x.s.naplndata();
  EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace trav::exportstest

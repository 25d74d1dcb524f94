// The SOFTIP export: journal and VAT rows of invoices, cash and stock
// documents on the installation's templates, the cost-centre, rounding-account
// and currency rules, and five dBASE III files.
#include <filesystem>

#include "exports/softip.h"
#include "exports_test_support.h"
#include "xbase/vars/errors.h"

namespace trav::exportstest {
namespace {

namespace fs = std::filesystem;
using exports::softip;
using xb::dbf::field;

// One installation with its templates and partners. A test fills the vectors with invoice(),
// jrow() or directly, and run() writes them out as tables before exporting, so rows added after
// run() have no effect.
struct Export {
  Firm f{4, 3, false};
  // The first four feed the invoice side (doklady, pdph, podbfakt, pdennik), the last three the
  // cash and stock side (s_doklady, sdph, sdennik).
  std::vector<Cells> doklady, pdph, podbfakt, pdennik, sdok, sdph, sden;
  Export() {
    // The template carries one marked row. Should the export copy the template's data along with
    // its structure, "tmpl" would turn up in extra.
    makeTable(f.path("expsoftden.dbf"),
              {field("dd", 'N', 3),     field("cd", 'N', 10),       field("cfak", 'N', 12),  field("datum", 'D', 8),
               field("md", 'C', 6),     field("dal", 'C', 6),       field("kcs", 'N', 12, 2), field("hsdal", 'C', 5),
               field("zak", 'C', 10),   field("txt", 'C', 30),      field("cmena", 'N', 12, 2), field("tuzem", 'C', 1),
               field("kodm", 'C', 3),   field("dic", 'C', 14),      field("pcbu", 'N', 6),   field("cbu", 'N', 10),
               field("kodpu", 'N', 4),  field("extra", 'C', 5)},
              {{{"extra", C("tmpl")}}});
    makeTable(f.path("expsoftdph.dbf"),
              {field("cd", 'N', 10), field("tuzem", 'C', 1), field("cena0", 'N', 12, 2), field("cena23", 'N', 12, 2),
               field("dan23", 'N', 12, 2), field("td", 'C', 1), field("povpl", 'C', 1), field("datvzp", 'D', 8)},
              {});
    // The first account has a prefix before the dash and the second has none, which covers both
    // ways of filling pcbu and cbu.
    makeTable(f.path("partner.dbf"),
              {field("partner", 'C', 4), field("nazov", 'C', 40), field("drc", 'C', 14), field("ucet", 'C', 20),
               field("kod_banky", 'C', 4)},
              {{{"partner", C("0001")}, {"nazov", C("Odberateľ")}, {"drc", C("SK2020")}, {"ucet", C("19-2000145399")},
                {"kod_banky", C("1100")}},
               {{"partner", C("0002")}, {"nazov", C("Bez predčíslia")}, {"ucet", C("2000145399")}}});
  }
  // Creates the source tables from the vectors, including those whose vector is empty, so a test
  // without cash documents still has an empty s_doklady to open.
  void write() {
    makeTable(f.path("doklady.dbf"),
              {field("pdoklad", 'C', 14), field("partner", 'C', 4), field("faktura", 'C', 12), field("datum", 'D', 8),
               field("zakazka", 'C', 10), field("stredisko", 'C', 5), field("datumzdpln", 'D', 8),
               field("mena", 'C', 3), field("typobratu", 'C', 5)},
              doklady);
    makeTable(f.path("pdph.dbf"),
              {field("pdoklad", 'C', 14), field("vsumos", 'N', 12, 2), field("vsum5t", 'N', 12, 2),
               field("vsum23t", 'N', 12, 2), field("vdan5t", 'N', 12, 2), field("vdan23t", 'N', 12, 2),
               field("urc", 'C', 1)},
              pdph);
    makeTable(f.path("podbfakt.dbf"),
              {field("pdoklad", 'C', 14), field("dat_splat", 'D', 8), field("devizy", 'N', 12, 2),
               field("cena", 'N', 12, 2)},
              podbfakt);
    makeTable(f.path("pdennik.dbf"),
              {field("pdoklad", 'C', 14), field("ucet", 'C', 6), field("nazov", 'C', 40), field("dal", 'N', 12, 2)},
              pdennik);
    makeTable(f.path("s_doklady.dbf"),
              {field("pdoklad", 'C', 14), field("partner", 'C', 4), field("doklad", 'C', 10), field("datum", 'D', 8),
               field("zakazka", 'C', 10), field("stredisko", 'C', 5), field("datumzdpln", 'D', 8),
               field("typobratu", 'C', 5)},
              sdok);
    makeTable(f.path("sdph.dbf"),
              {field("pdoklad", 'C', 14), field("vsumos", 'N', 12, 2), field("vsum5t", 'N', 12, 2),
               field("vsum23t", 'N', 12, 2), field("vdan5t", 'N', 12, 2), field("vdan23t", 'N', 12, 2)},
              sdph);
    makeTable(f.path("sdennik.dbf"),
              {field("pdoklad", 'C', 14), field("ucet", 'C', 6), field("nazov", 'C', 40), field("dal", 'N', 12, 2),
               field("ma_dat", 'N', 12, 2)},
              sden);
  }
  // Adds an issued invoice, OF01, dated inside the period that run() exports. Another type or date
  // is set afterwards through doklady.back().
  void invoice(const char* key, const char* fa, const char* stred, const char* mena = "", const char* partner = "0001") {
    doklady.push_back({{"pdoklad", C(key)}, {"partner", C(partner)}, {"faktura", C(fa)}, {"datum", D(2024, 3, 2)},
                       {"stredisko", C(stred)}, {"datumzdpln", D(2024, 3, 3)}, {"mena", C(mena)},
                       {"typobratu", C("OF01")}});
  }
  // Serves both journals. It fills ma_dat for pdennik rows too, although that table has no such
  // field, so makeTable has to accept a name its field list lacks.
  void jrow(std::vector<Cells>& t, const char* key, const char* ucet, double dal, double md = 0) {
    t.push_back({{"pdoklad", C(key)}, {"ucet", C(ucet)}, {"nazov", C("Text")}, {"dal", N(dal)}, {"ma_dat", N(md)}});
  }
  bool run() {
    write();
    softip s;
    s.zac_ob = D(2024, 3, 1);
    s.kon_ob = D(2024, 3, 31);
    // The output names are given with and without an extension on purpose; both kinds are expected
    // to end up with a single .dbf.
    s.czdrojodbfa = f.path("odbfa");
    s.czdrojfadph = f.path("fadph.dbf");
    s.czdrojpdennik = f.path("pden");
    s.czdrojpdph = f.path("pdph_out");
    s.czdrojdennik = f.path("den");
    return s.doexport();
  }
};

TEST(SoftipExport, InvoiceJournalRowsWithCostCentreAndRoundingRules) {
  Export e;
  // In the journal of an invoice the first row, 311, supplies the md side, and each later row
  // becomes one exported row with its own account in dal. P1 to P4 give 2 + 1 + 1 + 3 = 7 rows.
  e.invoice("P1", "2024/0123", "123");
  e.jrow(e.pdennik, "P1", "311", 0);
  e.jrow(e.pdennik, "P1", "604", 100);
  e.jrow(e.pdennik, "P1", "343", 20);
  e.pdph.push_back({{"pdoklad", C("P1")}, {"vsum23t", N(100)}, {"urc", C("E")}});
  e.invoice("P2", "2024-0124", "1234", "", "0002");
  e.jrow(e.pdennik, "P2", "311", 0);
  e.jrow(e.pdennik, "P2", "321", 50);
  e.invoice("P3", "77", "");
  e.jrow(e.pdennik, "P3", "311", 0);
  e.jrow(e.pdennik, "P3", "", 5);
  e.invoice("P4", "88", "", "EUR");
  // The foreign amount is shared out by journal value: 1000 / 2500 * 100.01 = 40.004, rounded to
  // 40.00, for each of the first two rows. The last row takes what remains, 100.01 - 80.00 =
  // 20.01, where its own share would round to 20.00 and lose a cent.
  e.podbfakt.push_back({{"pdoklad", C("P4")}, {"cena", N(2500)}, {"devizy", N(100.01)}});
  e.jrow(e.pdennik, "P4", "311", 0);
  for (double k : {1000.0, 1000.0, 500.0}) e.jrow(e.pdennik, "P4", "321", k);
  e.invoice("P5", "99", "", "", "9999");
  // A document of type DF01 does not belong to the issued invoices; the count of seven rows leaves
  // no place for it.
  e.doklady.back()["typobratu"] = C("DF01");
  ASSERT_TRUE(e.run());
  auto rows = rowsOf(e.f.path("odbfa.dbf"));
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].s("md"), "311");
  EXPECT_EQ(rows[0].s("dal"), "604");
  EXPECT_EQ(rows[0].n("kcs"), 100);
  // The cost centre needs four characters to be used: 1234 is filled with a zero to 12340, while
  // 123 and an empty one give 33000. The 343 row gets none at all.
  EXPECT_EQ(rows[0].s("hsdal"), "33000");
  EXPECT_EQ(rows[0].s("tuzem"), "E");
  // Characters other than digits are dropped from the invoice number, so 2024/0123 becomes
  // 20240123.
  EXPECT_EQ(rows[0].n("cd"), 20240123);
  EXPECT_EQ(rows[0].n("cfak"), 20240123);
  EXPECT_EQ(rows[0].n("dd"), 92);
  EXPECT_EQ(rows[0].s("txt"), "Odberateľ");
  EXPECT_EQ(rows[0].n("pcbu"), 19);
  EXPECT_EQ(rows[0].n("cbu"), 2000145399);
  EXPECT_EQ(rows[0].n("kodpu"), 1100);
  EXPECT_EQ(rows[0].s("extra"), "");  // no template row is copied
  EXPECT_EQ(rows[1].s("dal"), "343");
  EXPECT_EQ(rows[1].n("kcs"), 20);
  EXPECT_EQ(rows[1].s("hsdal"), "");
  EXPECT_EQ(rows[2].s("hsdal"), "12340");
  EXPECT_EQ(rows[2].n("pcbu"), 0);
  EXPECT_EQ(rows[2].n("cbu"), 2000145399);
  // P3 has a journal row without an account, and for invoices 648310 is put in its place.
  EXPECT_EQ(rows[3].s("dal"), "648310");
  EXPECT_EQ(rows[3].s("hsdal"), "33000");
  EXPECT_EQ(rows[4].n("cmena"), 40);
  EXPECT_EQ(rows[5].n("cmena"), 40);
  EXPECT_DOUBLE_EQ(rows[6].n("cmena"), 20.01);
  EXPECT_EQ(rows[6].s("kodm"), "EUR");
  auto vat = rowsOf(e.f.path("fadph.dbf"));
  // P1 is the only invoice with a row in pdph, so the VAT file has one row however many journal
  // rows there are.
  ASSERT_EQ(vat.size(), 1u);
  EXPECT_EQ(vat[0].s("tuzem"), "E");
  EXPECT_EQ(vat[0].s("td"), "D");
  EXPECT_EQ(vat[0].n("cena23"), 100);
  // the templates are left as they came
  EXPECT_EQ(rowsOf(e.f.path("expsoftden.dbf")).size(), 1u);
}

TEST(SoftipExport, CashAndStockDocuments) {
  Export e;
  // Adds a cash or stock document; typ decides where it goes, PK01 and PK02 to the cash journal
  // and PR01 to the stock journal.
  auto doc = [&](const char* key, const char* doklad, const char* typ, const char* stred) {
    e.sdok.push_back({{"pdoklad", C(key)}, {"partner", C("0001")}, {"doklad", C(doklad)}, {"datum", D(2024, 3, 9)},
                      {"stredisko", C(stred)}, {"typobratu", C(typ)}});
  };
  doc("K1", "2024000123", "PK01", "1234");
  e.jrow(e.sden, "K1", "211", 0);
  e.jrow(e.sden, "K1", "604", 10);
  e.sdph.push_back({{"pdoklad", C("K1")}, {"vsumos", N(10)}});
  doc("K2", "12345678", "PK02", "123");
  e.jrow(e.sden, "K2", "211", 0);
  e.jrow(e.sden, "K2", "", 3);
  doc("S1", "4512", "PR01", "12");
  e.jrow(e.sden, "S1", "132", 0);
  e.jrow(e.sden, "S1", "504", 5, 10);
  doc("S2", "4513", "PR01", "1");
  // Moves S2 one day past kon_ob.
  e.sdok.back()["datum"] = D(2024, 4, 1);
  ASSERT_TRUE(e.run());
  auto cash = rowsOf(e.f.path("pden.dbf"));
  ASSERT_EQ(cash.size(), 2u);
  // A ten-digit number is shortened to eight by leaving out the fifth and sixth digits, 2024 00
  // 0123 giving 20240123. K2 already has eight digits and stays as it is.
  EXPECT_EQ(cash[0].n("cd"), 20240123);
  EXPECT_EQ(cash[0].s("hsdal"), "1234");
  EXPECT_EQ(cash[0].s("md"), "211");
  EXPECT_EQ(cash[0].s("dal"), "604");
  EXPECT_EQ(cash[0].s("txt"), "Odberateľ");
  EXPECT_EQ(cash[1].n("cd"), 12345678);
  // Cash documents fill the cost centre to four characters, not five as invoices do, so 123
  // becomes 1230. An empty account stays empty here as well.
  EXPECT_EQ(cash[1].s("hsdal"), "1230");
  EXPECT_EQ(cash[1].s("dal"), "");
  EXPECT_EQ(rowsOf(e.f.path("pdph_out.dbf")).size(), 1u);
  auto stock = rowsOf(e.f.path("den.dbf"));
  ASSERT_EQ(stock.size(), 1u);
  // Stock rows export the sum of both sides, 5 from dal and 10 from ma_dat. Their text comes from
  // the journal row, while cash rows carry the partner's name.
  EXPECT_EQ(stock[0].n("kcs"), 15);
  EXPECT_EQ(stock[0].s("txt"), "Text");
  EXPECT_EQ(stock[0].n("cd"), 4512);
  EXPECT_EQ(stock[0].s("dic"), "SK2020");
  EXPECT_TRUE(rowsOf(e.f.path("odbfa.dbf")).empty());
}

TEST(SoftipExport, EmptyPeriodGivesFiveDbaseFilesWithTheTemplateFields) {
  Export e;
  ASSERT_TRUE(e.run());
  EXPECT_FALSE(fs::exists(e.f.path("pdph_out")));  // ".dbf" added to a name without it
  for (const char* name : {"odbfa.dbf", "fadph.dbf", "pden.dbf", "pdph_out.dbf", "den.dbf"}) {
    const std::string bytes = xbtest::readFile(e.f.path(name));
    // Stops the test before bytes[0] is read from a file that is too short; a DBF header takes at
    // least 32 bytes.
    ASSERT_GE(bytes.size(), 32u) << name;
    // 0x03 marks a dBASE III table without a memo file.
    EXPECT_EQ(uint8_t(bytes[0]), 0x03) << name;
    auto t = xb::dbf::Table::open(e.f.path(name), xb::dbf::OpenMode::Shared);
    EXPECT_EQ(t->recordCount(), 0u);
    // rfind with position 0 tests for a prefix. fadph and pdph_out follow the VAT template, the
    // other three the journal template.
    auto tmpl = xb::dbf::Table::open(e.f.path(std::string(name).rfind("fadph", 0) == 0 || std::string(name).rfind("pdph", 0) == 0
                                                  ? "expsoftdph.dbf"
                                                  : "expsoftden.dbf"),
                                     xb::dbf::OpenMode::Shared);
    // The field counts have to agree before the loop uses one index for both lists.
    ASSERT_EQ(t->fieldCount(), tmpl->fieldCount()) << name;
    for (int i = 0; i < t->fieldCount(); ++i) EXPECT_EQ(t->fields()[size_t(i)].name, tmpl->fields()[size_t(i)].name);
  }
}

TEST(SoftipExport, AMissingTemplateReachesTheHandlerAndWritesNothing) {
  Export e;
  // The journal template is still there, yet odbfa.dbf must not appear. Both templates therefore
  // have to be found before the first output file is written.
  fs::remove(e.f.path("expsoftdph.dbf"));
  std::vector<int> seen;
  xb::setErrorHandler([&](const xb::Error& x) { seen.push_back(x.number()); });
  EXPECT_FALSE(e.run());
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_FALSE(fs::exists(e.f.path("odbfa.dbf")));
}

}  // namespace
}  // namespace trav::exportstest

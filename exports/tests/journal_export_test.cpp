// The payroll and stock journal export: the 33-field dBASE III record, the
// document numbers, one row per run of a document, and the stock journal
// emptied only after a complete file.
#include <filesystem>

#include "exports/tesvoria.h"
#include "exports_test_support.h"
#include "frame/getsystem.h"
#include "xbase/vars/errors.h"

namespace trav::exportstest {
namespace {

using exports::tesvoria;
using exports::vybcislo;
using xb::dbf::field;

// Only the first ten characters are looked at, and the digits among them come back as text. For
// "FA-2024/0015" those characters are "FA-2024/00", which leaves "202400", so the closing 15 never
// counts. Leading zeros survive because nothing is converted to a number here, and input without
// digits gives an empty string.
TEST(Vybcislo, DigitsOfTheFirstTenCharacters) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"FA-2024/0015", "202400"}, {"ABC", ""}, {"", ""}, {"12", "12"}, {"0000000000123", "0000000000"}};
  for (const auto& c : cases) EXPECT_EQ(vybcislo(c.in), c.out) << c.in;
}

// Collects the numbers of raised errors so that a test can see that a failure was reported. The
// installed handler captures this, so the object must stay alive and in place for as long as
// errors can be raised.
struct Handled {
  std::vector<int> numbers;
  Handled() {
    xb::setErrorHandler([this](const xb::Error& e) { numbers.push_back(e.number()); });
  }
};

// The centre column cis_str is text, which lets the rows below hold "12A" and "B", while the
// exported STRED is numeric.
Fields denpomFields() {
  return {field("zakl_ucet", 'C', 6), field("suv_ucet1", 'C', 6), field("cis_str", 'C', 5), field("kor", 'N', 12, 2),
          field("cis_zak", 'C', 16), field("naz_zm", 'C', 40)};
}

TEST(Tesvoria, PayrollFileHasTheFixedRecordAndDocumentNumber) {
  Firm f;
  makeTable(f.path("m_denpom.dbf"), denpomFields(),
            {{{"zakl_ucet", C("521")}, {"suv_ucet1", C("331")}, {"cis_str", C("12A")}, {"kor", N(1500.5)},
              {"cis_zak", C("Z1")}, {"naz_zm", C("Mzdy")}},
             {{"zakl_ucet", C("524")}, {"suv_ucet1", C("336")}, {"cis_str", C("B")}, {"kor", N(-3)}}});
  tesvoria t;
  // The target is given without an extension and is read back as mzdy.dbf, so the export adds it.
  // The next test passes the name with the extension and finds the file under that same name.
  t.cielsubor = f.path("mzdy");
  t.cdoklad = "FA-2024/0015";
  t.ndokr = 7;
  t.kon_ob = D(2024, 1, 31);
  ASSERT_TRUE(t.exportmzd());
  const std::string bytes = xbtest::readFile(f.path("mzdy.dbf"));
  ASSERT_GT(bytes.size(), 32u);
  EXPECT_EQ(uint8_t(bytes[0]), 0x03);
  EXPECT_FALSE(std::filesystem::exists(f.path("mzdy.dbt")));
  // the field descriptors: names, types and widths in order
  const char* names[] = {"DRDOK", "KODUC", "ANAMD", "ANADL", "CISDO", "CISDD", "CIFAK", "CFINT", "EXTER",
                         "STOFA", "DRUHZ", "DATOP", "DAFAK", "DASPL", "DAUZP", "STRED", "SKDPH", "UCHOD",
                         "ZAHRF", "MENA",  "KURZ",  "CASTZ", "PUCTU", "DRUFK", "ROZLF", "PENAL", "CIZAK",
                         "OSTAT", "UCAST", "CINST", "CPOLOZ", "MNOZS", "CENMJ"};
  const char types[] = "NCCCNNNNCLNDDDDNNNNCNNNNNNCCCCCNN";
  const int widths[] = {4, 50, 6, 6, 10, 10, 10, 8, 12, 1, 1, 8, 8, 8, 8, 8, 4, 13, 1, 3, 8, 13, 4, 2, 2, 7, 16, 15, 20, 30, 17, 14, 13};
  // The header length is a little-endian 16-bit value at offset 8. With 33 fields it is 32 + 33 *
  // 32 + 1 = 1089: the fixed part, one 32-byte descriptor per field and the terminator byte.
  const int headerLen = uint8_t(bytes[8]) | (uint8_t(bytes[9]) << 8);
  EXPECT_EQ(headerLen, 32 + 33 * 32 + 1);
  for (int i = 0; i < 33; ++i) {
    // Within a descriptor the name fills up to 11 bytes padded with zeros, the type letter is at
    // offset 11 and the width at offset 16. strnlen keeps the read inside the name when no zero
    // ends it.
    const char* d = bytes.data() + 32 + i * 32;
    EXPECT_EQ(std::string(d, strnlen(d, 11)), names[i]);
    EXPECT_EQ(d[11], types[i]) << names[i];
    EXPECT_EQ(uint8_t(d[16]), widths[i]) << names[i];
  }
  auto rows = rowsOf(f.path("mzdy.dbf"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].s("koduc"), "MZDYQVARO.521.331");
  EXPECT_EQ(rows[0].n("cisdo"), 202400);
  EXPECT_EQ(rows[1].n("cisdo"), 202400);
  // The centre is the leading number of cis_str: "12A" gives 12, and "B", which has no digits,
  // gives 0.
  EXPECT_EQ(rows[0].n("stred"), 12);
  EXPECT_EQ(rows[1].n("stred"), 0);
  EXPECT_EQ(rows[0].n("uchod"), 1500.5);
  EXPECT_EQ(rows[0].s("mena"), "SKK");
  EXPECT_EQ(rows[1].s("mena"), "SKK");
  EXPECT_EQ(rows[0].n("drdok"), 7);
  EXPECT_EQ(rows[0].f.at("datop").julian(), xb::julianFromYmd(2024, 1, 31));
  EXPECT_EQ(rows[0].s("cinst"), "Mzdy");
  EXPECT_EQ(rows[0].s("cizak"), "Z1");
  // read back by an independent reader
  std::string out = xbtest::runPython(R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp1250')
print(len(t.fields), t.header.dbversion)
for r in t:
    print(r['KODUC'], r['CISDO'], r['STRED'], r['UCHOD'], r['MENA'], r['DATOP'])
)",
                                      nullptr, {f.path("mzdy.dbf")});
  // dbfread returns an int for a number stored without a decimal point and a float otherwise, so
  // 202400 and -3.0 also show which columns carry decimals.
  EXPECT_EQ(out,
            "33 3\nMZDYQVARO.521.331 202400 12 1500.5 SKK 2024-01-31\n"
            "MZDYQVARO.524.336 202400 0 -3.0 SKK 2024-01-31\n");
}

// A missing source table makes the export fail without creating the target, whereas an existing
// but empty one succeeds and yields a file with no rows.
TEST(Tesvoria, PayrollWithoutDigitsEmptyOrMissingTable) {
  Firm f;
  tesvoria t;
  t.cielsubor = f.path("mzdy.dbf");
  EXPECT_FALSE(t.exportmzd());
  EXPECT_FALSE(std::filesystem::exists(f.path("mzdy.dbf")));
  makeTable(f.path("m_denpom.dbf"), denpomFields(), {});
  EXPECT_TRUE(t.exportmzd());
  EXPECT_TRUE(rowsOf(f.path("mzdy.dbf")).empty());
  xb::session().closeTables();
  makeTable(f.path("m_denpom.dbf"), denpomFields(), {{{"kor", N(1)}}});
  // A document number without digits gives vybcislo nothing to return, and CISDO is then 0 rather
  // than an error.
  t.cdoklad = "bez cisla";
  EXPECT_TRUE(t.exportmzd());
  EXPECT_EQ(rowsOf(f.path("mzdy.dbf")).at(0).n("cisdo"), 0);
}

// Three tables in a scratch firm: sdennik holds the journal lines to export, while s_doklady and
// s_dennik hold two records each, which a successful export must clear.
struct StockJournal {
  Firm f;
  StockJournal() {
    Fields view = {field("pdoklad", 'C', 14), field("doklad", 'C', 10), field("typobratu", 'C', 5),
                   field("datum", 'D', 8),    field("stredisko", 'C', 5), field("ucet", 'C', 6),
                   field("suv_ucet", 'C', 6), field("ma_dat", 'N', 12, 2), field("dal", 'N', 12, 2),
                   field("nazov", 'C', 40)};
    auto row = [](const char* doklad, const char* typ, double md, double dal, const char* stred = "12A") {
      return Cells{{"doklad", C(doklad)}, {"typobratu", C(typ)},   {"datum", D(2024, 2, 1)},
                   {"stredisko", C(stred)}, {"ucet", C("504")},   {"suv_ucet", C("132")},
                   {"ma_dat", N(md)},      {"dal", N(dal)}};
    };
    // Document 4512 comes back after 4513, so the five lines form three runs: 4512, 4513, 4512.
    // Grouping by number instead of by adjacent lines would give two rows.
    makeTable(f.path("sdennik.dbf"), view,
              {row("4512", "IDSP1", 100, 0), row("4512", "IDSP1", 0, 60), row("4512", "IDSP1", 0, 40),
               row("4513", "PR01", 50, 0, "X"), row("4512", "IDSP1", 7, 0)});
    Fields doc = {field("pdoklad", 'C', 14), field("doklad", 'C', 10)};
    makeTable(f.path("s_doklady.dbf"), doc, {{{"doklad", C("4512")}}, {{"doklad", C("4513")}}});
    makeTable(f.path("s_dennik.dbf"), doc, {{{"doklad", C("4512")}}, {{"doklad", C("4512")}}});
  }
};

TEST(Tesvoria, StockJournalOneRowPerRunThenTablesEmptied) {
  StockJournal j;
  tesvoria t;
  t.cielsubor = j.f.path("sklad.dbf");
  ASSERT_TRUE(t.exportskl());
  auto rows = rowsOf(j.f.path("sklad.dbf"));
  ASSERT_EQ(rows.size(), 3u);
  // The movement type picks the series added to the number: IDSP1 turns 4512 into 1004512, and
  // PR01 turns 4513 into 2004513.
  EXPECT_EQ(rows[0].n("cisdo"), 1004512);
  // The first run has 100 on the debit side and 60 + 40 on the credit side, and the amount is
  // exported once, not as 200.
  EXPECT_EQ(rows[0].n("uchod"), 100);
  EXPECT_EQ(rows[1].n("cisdo"), 2004513);
  EXPECT_EQ(rows[2].n("cisdo"), 1004512);
  EXPECT_EQ(rows[2].n("uchod"), 7);
  EXPECT_EQ(rows[0].n("stred"), 12);
  EXPECT_EQ(rows[1].n("stred"), 0);
  EXPECT_EQ(rows[0].s("mena"), "");
  EXPECT_EQ(rows[0].s("koduc"), "SKLADQVARO.504.132");
  xb::session().closeTables();
  // With true as its second argument rowsOf also returns records marked as deleted, so an empty
  // result means they are physically gone.
  EXPECT_TRUE(rowsOf(j.f.path("s_doklady.dbf"), true).empty());  // packed
  EXPECT_TRUE(rowsOf(j.f.path("s_dennik.dbf"), true).empty());
}

TEST(Tesvoria, StockJournalKeptWhenTheFileCannotBeWritten) {
  StockJournal j;
  Handled h;
  tesvoria t;
  // The folder chyba is not created by the fixture, so the target cannot be opened. Both journal
  // tables must then keep their two records, since clearing them would lose data that was never
  // exported.
  t.cielsubor = j.f.path("chyba/sklad.dbf");
  EXPECT_FALSE(t.exportskl());
  EXPECT_FALSE(h.numbers.empty());
  xb::session().closeTables();
  EXPECT_EQ(rowsOf(j.f.path("s_doklady.dbf")).size(), 2u);
  EXPECT_EQ(rowsOf(j.f.path("s_dennik.dbf")).size(), 2u);
}

TEST(Tesvoria, FailuresReachTheFramesHandlerInTheMessageLog) {
  StockJournal j;
  trav::installErrorHandler();
  tesvoria t;
  t.cielsubor = j.f.path("chyba/sklad.dbf");
  EXPECT_FALSE(t.exportskl());
  bool logged = false;
  // rfind with position 0 matches only at the start of the text, so the entry has to begin with
  // the handler's own prefix.
  for (const auto& s : j.f.shown->shown) logged |= s.kind == "LOG" && s.text.rfind("e_errhand: ", 0) == 0;
  EXPECT_TRUE(logged);
}

TEST(Tesvoria, StockJournalNotPackedWhileAnotherUserHoldsIt) {
  StockJournal j;
  // Packing needs exclusive use of the table, which this shared handle prevents. The export still
  // returns true and the records are marked as deleted, so a plain read sees none of them.
  auto other = xb::dbf::Table::open(j.f.path("s_doklady.dbf"), xb::dbf::OpenMode::Shared);
  tesvoria t;
  t.cielsubor = j.f.path("sklad.dbf");
  ASSERT_TRUE(t.exportskl());
  other.reset();
  xb::session().closeTables();
  EXPECT_TRUE(rowsOf(j.f.path("s_doklady.dbf")).empty());
  EXPECT_EQ(rowsOf(j.f.path("s_doklady.dbf"), true).size(), 2u);  // marked, not packed
}

}  // namespace
}  // namespace trav::exportstest

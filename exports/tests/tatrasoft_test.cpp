// The Tatrasoft invoice text: record layouts byte for byte, the substitute
// line, numbers and dates, and the file replaced only when complete.
#include "exports/tatrasoft.h"
#include "exports_test_support.h"
#include "xbase/vars/errors.h"

namespace trav::exportstest {
namespace {

using exports::tatrasoft;
using xb::dbf::field;

// Fixture around a firm folder whose partner table holds one row from construction on. A test
// first fills `invoices`, `moves` and `vat`, then calls `run`, which writes them as tables,
// exports January 2024 and hands back the text as lines. Rows added after `write` do not reach the
// tables. The partner name and the item text hold a ";" on purpose, as that is also the field
// separator.
struct Tatra {
  Firm f;
  std::vector<Cells> invoices, moves, vat;
  Tatra() {
    makeTable(f.path("partner.dbf"),
              {field("partner", 'C', 4), field("nazov", 'C', 40), field("ico", 'C', 12), field("drc", 'C', 14),
               field("adresa", 'C', 40), field("psc", 'C', 6), field("mesto", 'C', 40), field("kontakt", 'C', 40),
               field("formapodn", 'C', 1), field("ucet", 'C', 20), field("kod_banky", 'C', 4)},
              {{{"partner", C("0012")}, {"nazov", C("Firma; s.r.o.")}, {"drc", C("SK2020")}, {"adresa", C("Hlavná 1")},
                {"psc", C("94901")}, {"mesto", C("Nitra")}, {"formapodn", C("F")}, {"ucet", C("19-123")}}});
  }
  // Empty vectors still give tables, just without rows, so a test without invoices can run the
  // export too.
  void write() {
    makeTable(f.path("odb_fakt.dbf"),
              {field("pdoklad", 'C', 14), field("faktura", 'C', 15), field("partner", 'C', 4),
               field("zakazka", 'C', 10), field("storno", 'D', 8), field("k_symbol", 'C', 4),
               field("dat_vyst", 'D', 8), field("datumzdpln", 'D', 8), field("dat_splat", 'D', 8),
               field("mena", 'C', 3), field("cena", 'N', 12, 2)},
              invoices);
    makeTable(f.path("pdph.dbf"),
              {field("pdoklad", 'C', 14), field("vsumos", 'N', 12, 2), field("vsum5t", 'N', 12, 2),
               field("vsum23t", 'N', 12, 2), field("vdan5t", 'N', 12, 2), field("vdan23t", 'N', 12, 2)},
              vat);
    makeTable(f.path("spohyby.dbf"),
              {field("pr_vyd", 'C', 1), field("faktura", 'C', 15), field("skl_cislo", 'C', 6),
               field("mnozstvo", 'N', 11, 3), field("pr_cena", 'N', 12, 3), field("dan", 'N', 2),
               field("druh", 'C', 40)},
              moves);
  }
  // Expects `doexport` to return `ok`, then reads the file and converts it from code page 1250 to
  // UTF-8, so that the lines compare with the accented literals here. The last element is the text
  // after the final line end, which makes `lines.back()` the closing E record.
  std::vector<std::string> run(bool ok = true) {
    write();
    tatrasoft t;
    t.Init();
    t.zac_ob = D(2024, 1, 1);
    t.kon_ob = D(2024, 1, 31);
    t.cielsubor = f.path("tatra.txt");
    EXPECT_EQ(t.doexport(), ok);
    t.Destroy();
    std::string text = xb::toUtf8(xbtest::readFile(f.path("tatra.txt")), 1250);
    // The closing record must not end in CR LF. The size test matters because `substr` throws when
    // a too short text makes `size() - 2` wrap around.
    EXPECT_NE(text.substr(text.size() >= 2 ? text.size() - 2 : 0), "\r\n");
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t p; (p = text.find("\r\n", at)) != std::string::npos; at = p + 2) lines.push_back(text.substr(at, p - at));
    lines.push_back(text.substr(at));
    return lines;
  }
};

// Keeps empty fields, also the one after a trailing ";": "a;;" gives "a", "" and "". Field counts
// such as 17 for ZAK therefore include an empty last field.
std::vector<std::string> split(const std::string& l) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t p; (p = l.find(';', at)) != std::string::npos; at = p + 1) out.push_back(l.substr(at, p - at));
  out.push_back(l.substr(at));
  return out;
}

TEST(Tatrasoft, EmptyPeriodIsHeaderAndE0) {
  Tatra t;
  t.write();
  tatrasoft x;
  x.Init();
  x.zac_ob = D(2024, 1, 1);
  x.kon_ob = D(2024, 1, 31);
  x.cielsubor = t.f.path("tatra.txt");
  ASSERT_TRUE(x.doexport());
  // Compared as raw bytes, without `run`, so the line end and its absence after E0 are checked
  // exactly.
  EXPECT_EQ(xbtest::readFile(t.f.path("tatra.txt")), "S00000V3.0;SERVI;000\r\nE0");
}

TEST(Tatrasoft, InvoiceWithItemsFieldByField) {
  // P2 is dated 5 February, outside the period, so it must leave no trace. Seven lines remain: the
  // header, ZAK, the invoice record, three items and E5, whose number leaves out the header and E5
  // itself.
  Tatra t;
  t.invoices = {{{"pdoklad", C("P1")}, {"faktura", C("2024-0015/A")}, {"partner", C("0012")}, {"zakazka", C("Z9")},
                 {"dat_vyst", D(2024, 1, 5)}, {"datumzdpln", D(2024, 1, 4)}, {"cena", N(1234.5)}},
                {{"pdoklad", C("P2")}, {"faktura", C("X99")}, {"dat_vyst", D(2024, 2, 5)}}};
  t.vat = {{{"pdoklad", C("P1")}, {"vsum23t", N(1028.75)}, {"vdan23t", N(205.75)}}};
  // The stock rows carry the invoice number with a leading blank and must still match the invoice.
  for (int i = 0; i < 3; ++i)
    t.moves.push_back({{"pr_vyd", C("V")}, {"faktura", C(" 2024-0015/A")}, {"skl_cislo", C("00042")},
                       {"mnozstvo", N(2.5)}, {"pr_cena", N(10.1)}, {"dan", N(20)}, {"druh", C("Kábel;2m")}});
  // Same invoice, but "P" instead of "V" in `pr_vyd`: it must not become a fourth item.
  t.moves.push_back({{"pr_vyd", C("P")}, {"faktura", C("2024-0015/A")}});
  auto lines = t.run();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines.back(), "E5");
  auto zak = split(lines[1]);
  ASSERT_EQ(zak.size(), 17u);
  EXPECT_EQ(zak[0], "ZAK");
  EXPECT_EQ(zak[1], "       12");
  EXPECT_EQ(zak[3], "00000000");
  EXPECT_EQ(zak[4], "");
  EXPECT_EQ(zak[6], xb::padr("Hlavná 1", 30));
  EXPECT_EQ(zak[13], "A");
  EXPECT_EQ(zak[15], "0");
  EXPECT_EQ(zak[16], "");
  EXPECT_EQ(lines[1].back(), ';');
  auto foh = split(lines[2]);
  ASSERT_EQ(foh.size(), 45u);
  // Only the digits before the slash's "A" remain, 20240015, right-aligned in nine places; the
  // next field keeps the number as written.
  EXPECT_EQ(foh[1], " 20240015");
  EXPECT_EQ(foh[2], xb::padr("2024-0015/A", 15));
  EXPECT_EQ(foh[5], xb::padr("Firma, s.r.o.", 30));  // ";" written ","
  EXPECT_EQ(foh[9], "N");
  EXPECT_EQ(foh[10], "0308");
  // Day, month and a two-digit year, filled to eight places; `e_centur` set to true gives 05012024
  // instead, as the substitute line test shows.
  EXPECT_EQ(foh[11], "0501" "24  ");
  EXPECT_EQ(foh[13], std::string(8, ' '));
  EXPECT_EQ(foh[14], "SK ");
  EXPECT_EQ(foh[15], "  1000");
  // Amounts are whole hundredths without a point: 1234.50 becomes 123450, right-aligned in 15
  // places.
  EXPECT_EQ(foh[18], xb::padl("123450", 15));
  EXPECT_EQ(foh[20], xb::padl("102875", 15));
  EXPECT_EQ(foh[29], "2000");
  EXPECT_EQ(foh[37], xb::padr("19-123", 20));
  EXPECT_EQ(foh[38], "   0");
  auto item = split(lines[3]);
  ASSERT_EQ(item.size(), 14u);
  EXPECT_EQ(item[3], xb::padr("00042", 18));
  // Quantities are in thousandths, so 2.5 gives 2500, while the price of 10.1 gives 1010 in
  // hundredths.
  EXPECT_EQ(item[4], "     2500");
  EXPECT_EQ(item[5], xb::padl("1010", 15));
  EXPECT_EQ(item[6], "2000");
  EXPECT_EQ(item[10], xb::padr("Kábel,2m", 120));
  EXPECT_EQ(item[13], "K");
}

TEST(Tatrasoft, InvoicesWithoutItemsGetTheSubstituteLine) {
  Tatra t;
  xb::vars().declarePublic("e_centur").value = L(true);
  // Neither invoice has stock rows, so both get a substitute item: the header, twice three
  // records, and E6 make eight lines. P2 lies on the last day of the period, which still counts.
  t.invoices = {{{"pdoklad", C("P1")}, {"faktura", C("FA1")}, {"partner", C("9999")}, {"dat_vyst", D(2024, 1, 5)},
                 {"storno", D(2024, 1, 6)}},
                {{"pdoklad", C("P2")}, {"faktura", C("12345678901")}, {"dat_vyst", D(2024, 1, 31)}}};
  t.vat = {{{"pdoklad", C("P1")}, {"vsum23t", N(100)}}};
  auto lines = t.run();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines.back(), "E6");
  auto foh = split(lines[2]);
  EXPECT_EQ(foh[1], "        0");  // begins with a letter
  // The filled `storno` date turns the "N" of an ordinary invoice into "A".
  EXPECT_EQ(foh[9], "A");
  EXPECT_EQ(foh[11], "05012024");
  EXPECT_EQ(foh[5], std::string(30, ' '));  // partner not found
  EXPECT_EQ(foh[38], "    ");
  auto sub = split(lines[3]);
  EXPECT_EQ(sub[3], xb::padr("Iné", 18));
  // One piece in thousandths, at the whole base of 100 from the `vat` row, which is 10000 in
  // hundredths.
  EXPECT_EQ(sub[4], "     1000");
  EXPECT_EQ(sub[5], xb::padl("10000", 15));
  EXPECT_EQ(sub[6], "2000");
  EXPECT_EQ(sub[10], xb::padr("Fa garantovi", 120));
  EXPECT_EQ(split(lines[1])[3], std::string(8, ' '));
  EXPECT_EQ(split(lines[5])[1], "*********");  // eleven digits do not fit
}

TEST(Tatrasoft, FailedWriteKeepsTheOldFile) {
  Tatra t;
  t.write();
  xbtest::writeFile(t.f.path("tatra.txt"), "old");
  std::vector<int> seen;
  xb::setErrorHandler([&](const xb::Error& e) { seen.push_back(e.number()); });
  // Without the invoice table the export has to fail after the old file is already in place, which
  // shows that the target is not touched before the new text is complete.
  std::filesystem::remove(t.f.path("odb_fakt.dbf"));
  tatrasoft x;
  x.Init();
  x.cielsubor = t.f.path("tatra.txt");
  EXPECT_FALSE(x.doexport());
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(xbtest::readFile(t.f.path("tatra.txt")), "old");
}

}  // namespace
}  // namespace trav::exportstest

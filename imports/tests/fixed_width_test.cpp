// The fixed-width files: the car dealer's export read (ruvo) and the journal
// written (lurvak).
#include "imports/tests/imports_test_support.h"

namespace trav::importstest {
namespace {

using namespace trav::imports;
using xb::dbf::field;

// A journal line of the dealer: fields at their positions (partner from 87).
std::string uctoLine(const std::string& druh, const std::string& cislo, const std::string& ymd,
                     const std::string& csuma, const std::string& neviem, const std::string& partner) {
  // The widths before partner add up to 86, which puts it at position 87. csuma is in hundredths
  // and filled with zeros from the left: 995 becomes 000000000995 and is read as 9.95.
  std::string l = "K" + xb::padr("DAV001", 6) + xb::padr(druh, 2) + xb::padr(cislo, 8) + xb::padr(ymd, 6) +
                  xb::padl(csuma, 12, "0") + xb::padr("Text zápisu", 17) + xb::padr("311000", 6) +
                  xb::padr("FA77", 8) + xb::padr("604000", 6) + xb::padr(neviem, 8) + xb::padr("240320", 6) + partner;
  // Code page 1250 has one byte for a character, so positions counted in characters are byte
  // positions in the file as well.
  return xb::fromUtf8(l, 1250);
}

TEST(Ruvo, DealerFilesLoadIntoTheWorkTables) {
  ImportFirm f(6);
  const std::string dir = f.path("zdroj");
  fs::create_directories(dir);
  std::string head = "01" + xb::padr("123", 11) + "F" + "V" + xb::padr("PRE", 6) + xb::padr("Autoservis s.r.o.", 40);
  // Filling the record to 151 characters puts the "1" at position 152 and the invoice number at
  // 153 to 159.
  head = xb::padr(head, 151) + "1" + xb::padr("7654321", 7);
  std::string item = "02" + xb::padr("123", 11) + "P" + xb::padl("1250.5000", 15) + "AB1";
  // The header and the item are followed by a record of another kind and a line of 460 characters.
  // Neither gives a row, as the record counts below show.
  xbtest::writeFile(dir + "/ADRESY.ASC",
                    xb::fromUtf8(head + "\r\n" + item + "\r\n" + "03 iný druh\r\n" + std::string(460, 'x'), 1250));
  // The second partner has its name and town in code page 852, and the table must hold them in
  // 1250. The quotes around Firma must not reach the table.
  xbtest::writeFile(f.path("part.txt"),
                    xb::fromUtf8("000001\t000002\t\"Firma\"\tdva\tmeno\tadresa\t01001\tMesto\tSK\tSK2020\tDD\r\n", 1250) +
                        xb::fromUtf8("000003\t\t", 1250) + xb::fromUtf8("Čierna", 852) + "\t\t\t\t\t" +
                        xb::fromUtf8("Košice", 852) + "\tSK\t\tXX\r\n");
  // Two lines of one document, which differ in the amount and in the field that gives stredisko.
  xbtest::writeFile(f.path("of.txt"), uctoLine("FA", "100", "240305", "995", "00000000", "AB123456") + "\r\n" +
                                          uctoLine("FA", "100", "240305", "1000", "00123456", "AB123456") + "\r\n");
  ruvo r;
  r.czdrojdir = dir;
  r.czdrojpart = f.path("part.txt");
  r.czdrojof = f.path("of.txt");
  r.ctypof = "OF01";
  // A missing czdrojdo file does not stop the import, whereas a missing czdrojof file does, as the
  // next test shows.
  r.czdrojdo = f.path("none.txt");
  r.ctypdo = "DO01";
  ASSERT_TRUE(r.import()) << (f.boxes().empty() ? "" : f.boxes()[0].text);
  // The caller gave the folder; the import itself filled in the path of the file it found there.
  EXPECT_EQ(r.czdrojsub, xb::os::addBs(dir) + "ADRESY.ASC");
  EXPECT_TRUE(fs::exists(f.path("import.dbc")));
  EXPECT_EQ(layoutOf(f.path("i_partner.dbf"))[0], "partner C(6)");
  // The import stops at the work tables: the container exists, but no document has been written to
  // it.
  EXPECT_TRUE(f.rows("i_doklady").empty());

  auto& s = xb::session();
  xb::Cursor* fa = s.cursor("_pomfa");
  xb::Cursor* pol = s.cursor("_pompol");
  ASSERT_TRUE(fa && pol);
  EXPECT_EQ(fa->reccount(), 1u);
  fa->goTop();
  EXPECT_EQ(xb::rtrim(fa->get("firma").str()), "Autoservis s.r.o.");
  EXPECT_EQ(xb::rtrim(fa->get("faktura").str()), "7654321");
  EXPECT_EQ(pol->reccount(), 1u);
  pol->goTop();
  EXPECT_DOUBLE_EQ(pol->get("celcena").toDouble(), 1250.5);
  EXPECT_EQ(xb::rtrim(pol->get("stredisko").str()), "AB1");
  // the work files are gone
  for (const auto& e : fs::directory_iterator(xb::os::tempFolder()))
    EXPECT_EQ(e.path().filename().string().find("_pomfa"), std::string::npos);
  EXPECT_FALSE(fs::exists(f.path("_pomfa.txt")));

  auto part = rowsOf(f.path("_origpart.dbf"));
  ASSERT_EQ(part.size(), 2u);
  EXPECT_EQ(part[0].s("nazov"), "Firma");
  EXPECT_EQ(part[0].s("druh_part"), "OD");
  EXPECT_EQ(part[1].s("nazov"), "Čierna");
  EXPECT_EQ(part[1].s("mesto"), "Košice");
  EXPECT_EQ(rawField(f.path("_origpart.dbf"), 2, "nazov")[0], char(200));  // 1250

  auto ucto = rowsOf(f.path("_origucto.dbf"));
  ASSERT_EQ(ucto.size(), 2u);
  EXPECT_DOUBLE_EQ(ucto[0].n("suma"), 9.95);
  // A field of zeros gives a blank stredisko, while 00123456 gives 123456.
  EXPECT_EQ(ucto[0].s("stredisko"), "");
  EXPECT_EQ(ucto[1].s("stredisko"), "123456");
  EXPECT_EQ(ucto[0].s("partner"), "AB1234");
  // FA and 100 are followed by 1234, the last four of the six characters that partner keeps of
  // AB123456. Both lines belong to one document and must get the same key.
  EXPECT_EQ(ucto[0].s("pdoklad"), "FA100" "1234");
  EXPECT_EQ(ucto[1].s("pdoklad"), ucto[0].s("pdoklad"));
  EXPECT_EQ(ucto[0].s("typobratu"), "OF01");
  EXPECT_EQ(ucto[0].f.at("datum").julian(), xb::makeDate(2024, 3, 5));
  EXPECT_EQ(ucto[0].f.at("dat_splat").julian(), xb::makeDate(2024, 3, 20));
  EXPECT_TRUE(s.used("_origucto"));

  // a second journal file: its records get its type; IMPORT.DBC stays as it is
  const std::string dbc = xbtest::readFile(f.path("import.dbc"));
  xbtest::writeFile(f.path("do.txt"), uctoLine("DO", "7", "991231", "100", "00000000", "XY000001") + "\r\n");
  r.czdrojdo = f.path("do.txt");
  ASSERT_TRUE(r.import());
  ucto = rowsOf(f.path("_origucto.dbf"));
  // Two records of the first file and one of the second. The table is filled anew; adding to the
  // old one would give five.
  ASSERT_EQ(ucto.size(), 3u);
  EXPECT_EQ(ucto[2].s("typobratu"), "DO01");
  // The year has two digits: 99 is read as 1999, and 24 above as 2024.
  EXPECT_EQ(ucto[2].f.at("datum").julian(), xb::makeDate(1999, 12, 31));
  EXPECT_EQ(xbtest::readFile(f.path("import.dbc")), dbc);
}

TEST(Ruvo, AMissingJournalFileLeavesTheOldWorkTable) {
  ImportFirm f;
  fs::create_directories(f.path("zdroj"));
  xbtest::writeFile(f.path("zdroj/ADRESY.ASC"), "01x\r\n");
  xbtest::writeFile(f.path("part.txt"), "");
  xbtest::writeFile(f.path("of.txt"), uctoLine("FA", "1", "240305", "100", "00000000", "0001") + "\r\n");
  ruvo r;
  r.czdrojdir = f.path("zdroj");
  r.czdrojpart = f.path("part.txt");
  r.czdrojof = f.path("of.txt");
  ASSERT_TRUE(r.import());
  // The tables are closed so that the bytes compared later are those of a finished file.
  xb::session().closeTables();
  const std::string before = xbtest::readFile(f.path("_origucto.dbf"));
  r.czdrojof = f.path("none.txt");
  EXPECT_FALSE(r.import());
  ASSERT_EQ(f.boxes().size(), 1u);
  EXPECT_NE(f.boxes()[0].text.find("none.txt"), std::string::npos);
  // The failed run must not touch the table, and the loop below checks that no file named _tmp
  // stays in the folder.
  EXPECT_EQ(xbtest::readFile(f.path("_origucto.dbf")), before);
  for (const auto& e : fs::directory_iterator(f.dir.path()))
    EXPECT_NE(e.path().filename().string().rfind("_tmp", 0), 0u) << e.path();
}

// A firm with one journal table, which a test fills before it runs lurvak; the export gets no
// source path and reads dennik from the firm folder.
struct Journal {
  ImportFirm f;
  void rows(const std::vector<Cells>& cells) {
    makeTable(f.path("dennik.dbf"),
              {field("pdoklad", 'C', 14), field("datum", 'D'), field("partner", 'C', 6), field("nazov", 'C', 40),
               field("ucet", 'C', 6), field("ma_dat", 'N', 12, 2), field("dal", 'N', 12, 2)},
              cells);
  }
};

TEST(Lurvak, JournalRowsAsFixedWidthRecords) {
  Journal j;
  // The keys run A, A, B, A, C. The last row falls to the date filter, and the return to A shows
  // that numbers follow changes of the key, not distinct keys.
  j.rows({{{"pdoklad", C("A")}, {"datum", D(2024, 3, 5)}, {"partner", C("12345")}, {"nazov", C("Faktúra za služby")},
           {"ucet", C("311")}, {"ma_dat", N(0.29)}},
          {{"pdoklad", C("A")}, {"datum", D(2024, 3, 5)}, {"ucet", C("604 1")}, {"dal", N(12.5)}},
          {{"pdoklad", C("B")}, {"datum", D(2024, 4, 1)}, {"ucet", C("311")}, {"ma_dat", N(-0.05)}},
          {{"pdoklad", C("A")}, {"datum", D(2024, 3, 5)}, {"ucet", C("343")}},
          {{"pdoklad", C("C")}, {"datum", D(2025, 1, 1)}, {"ucet", C("311")}, {"ma_dat", N(1)}}});
  lurvak l;
  EXPECT_EQ(l.csubor, "explurvak.txt");
  l.pfilter = "DTOS(datum) < '20250101'";
  ASSERT_TRUE(l.export_()) << (j.f.boxes().empty() ? "" : j.f.boxes()[0].text);
  const std::string out = xbtest::readFile(j.f.path("explurvak.txt"));
  // Four records of 162 characters, each with a line end of two.
  ASSERT_EQ(out.size(), 4u * 164u);
  EXPECT_EQ(out.find('\x1a'), std::string::npos);
  // The document number starts at 2, partner 12345 is cut to 1234, and the amount stands in
  // hundredths at the end. In binary 0.29 * 100 falls just below 29, so it has to be rounded;
  // cutting it would write 28.
  const std::string want1 = "00001" "0000002" "20240305" "1234" + xb::fromUtf8("Faktúra za služ", 1250) +
                            "by" + std::string(16, ' ') + "0000" + std::string(12, '0') + std::string(8, '0') +
                            std::string(10, '0') + "20240305" + std::string(13, '0') + std::string(13, '0') +
                            "0000000311" "0" "000000" "1" "0000" "000000000000029" "\r\n";
  EXPECT_EQ(out.substr(0, 164), want1);
  auto rec = [&](int n) { return out.substr(size_t(n) * 164, 162); };
  EXPECT_EQ(rec(1).substr(5, 7), "0000002");
  EXPECT_EQ(rec(1).substr(125, 10), "0000006041");  // blanks dropped
  // Offset 142 holds 1 for ma_dat or 2 for dal, and the amount starts at 147: 12.5 gives 1250.
  EXPECT_EQ(rec(1).substr(142, 1) + rec(1).substr(147), "2000000000001250");
  EXPECT_EQ(rec(2).substr(5, 7), "0000003");
  // A negative ma_dat is written under 2, with its minus sign behind the filling zeros.
  EXPECT_EQ(rec(2).substr(142, 1) + rec(2).substr(147), "20000000000000-5");
  EXPECT_EQ(rec(3).substr(5, 7), "0000004");  // the key changed back: a new number
  // With both amounts empty the record is still written, under 1 and with zeros.
  EXPECT_EQ(rec(3).substr(142, 1) + rec(3).substr(147), "1000000000000000");
  EXPECT_EQ(rec(2).substr(20, 4), "    ");  // no partner

  // nothing matches: an empty file
  l.pfilter = "DTOS(datum) > '20300101'";
  ASSERT_TRUE(l.export_());
  EXPECT_EQ(xbtest::readFile(j.f.path("explurvak.txt")), "");
}

TEST(Lurvak, TheFilterIsOneConditionAndAFailureLeavesTheOldFile) {
  Journal j;
  j.rows({{{"pdoklad", C("A")}, {"datum", D(2024, 3, 5)}, {"ucet", C("311")}, {"ma_dat", N(1)}}});
  xbtest::writeFile(j.f.path("out.txt"), "OLD");
  lurvak l;
  l.csubor = j.f.path("out.txt");
  // Refused are an empty filter, one that closes a bracket and opens another, a macro, a number in
  // place of a condition, a second statement and an unknown column. Each shows one message and
  // leaves the output as it was.
  for (const char* bad : {"", "DTOS(datum) > '2020') OR (.T.", "&x", "1 + 1", "ucet = '311'; DELETE FROM dennik",
                          "nic_taketo = 1"}) {
    l.pfilter = bad;
    EXPECT_FALSE(l.export_()) << bad;
    EXPECT_EQ(xbtest::readFile(j.f.path("out.txt")), "OLD") << bad;
  }
  EXPECT_EQ(j.f.boxes().size(), 6u);
  // The row is still there, so the DELETE behind the semicolon did not run.
  EXPECT_EQ(rowsOf(j.f.path("dennik.dbf")).size(), 1u);
  l.pfilter = "ucet = '311'";
  ASSERT_TRUE(l.export_());
  EXPECT_EQ(xbtest::readFile(j.f.path("out.txt")).size(), 164u);
  for (const auto& e : fs::directory_iterator(j.f.dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace trav::importstest

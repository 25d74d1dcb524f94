/*
 * Tests the way a sale reaches a fiscal device and how the device's number comes back. For
 * EURO2000 the form writes the lines to job_f.dbf, starts a transfer program and reads its result
 * from eurolink.err; shell scripts written into the firm's folder play that program. Other tests
 * check the number rules of the device families and the storing of the last number in s_kasy.dbf,
 * also with several writers at once. The job table is read both by a small parser working on the
 * bytes and by the runtime's reader, so an error shared by the runtime's writer and reader would
 * still show.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "sales/fiskal.h"
#include "sales/tests/cash_support.h"
#include "sales/tests/sales_test_support.h"
#include "xbase/data/session.h"
#include "xbase/value/date.h"

using namespace trav;
using namespace trav::salestest;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, so callers check the size before parsing.
std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A reader of plain dBASE III files written from the layout alone.
struct PlainDbf {
  struct Field {
    std::string name;
    char type;
    int width, decimals;
  };
  unsigned char version = 0;
  std::vector<Field> fields;
  std::vector<std::vector<std::string>> records;
  // Needs at least a full 32-byte header. Byte 0 is the version, bytes 4 to 7 the record count, 8
  // and 9 the header length, 10 and 11 the record length, low byte first. Field descriptors of 32
  // bytes follow until a carriage return.
  explicit PlainDbf(const std::string& b) {
    version = static_cast<unsigned char>(b.at(0));
    // Each byte goes through uint8_t, since a plain char above 127 could be sign-extended and
    // spoil the sum. The top byte is widened to unsigned before the shift by 24, which could
    // overflow an int.
    uint32_t count = uint8_t(b[4]) | uint8_t(b[5]) << 8 | uint8_t(b[6]) << 16 | uint32_t(uint8_t(b[7])) << 24;
    size_t hlen = uint8_t(b[8]) | uint8_t(b[9]) << 8, rlen = uint8_t(b[10]) | uint8_t(b[11]) << 8;
    // A field name fills at most 11 bytes and is padded with zeros, so its length is measured with
    // that bound.
    for (size_t p = 32; p < hlen && b[p] != '\r'; p += 32)
      fields.push_back({std::string(b.data() + p, strnlen(b.data() + p, 11)), b[p + 11], uint8_t(b[p + 16]),
                        uint8_t(b[p + 17])});
    for (uint32_t r = 0; r < count; ++r) {
      // The extra 1 steps over the deletion mark that opens each record. Marked records are
      // therefore returned like the others.
      size_t at = hlen + r * rlen + 1;
      std::vector<std::string> rec;
      for (const auto& f : fields) {
        rec.push_back(b.substr(at, size_t(f.width)));
        at += size_t(f.width);
      }
      records.push_back(rec);
    }
  }
};

// Strips blanks at both ends, because dBASE pads text on the right and numbers on the left.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

// Fills the form's line cursor directly, without typing. The first row overwrites the line the
// cursor already has, and each later row appends its own, so no empty line stays in front.
void lines(sklpredaj& f, const std::vector<std::tuple<std::string, double, double, double>>& rows) {
  // Makes the form's data session current for the length of this function.
  ui::FormSession in(&f);
  xb::Cursor& skv = f.session().need("skv");
  skv.goTop();
  bool first = true;
  for (const auto& [druh, qty, price, dan] : rows) {
    if (!first) skv.appendBlank();
    first = false;
    skv.replace({{"druh", C(druh)}, {"mnozstvo", N(qty)}, {"cenasdph", N(price)}, {"dan", N(dan)}});
  }
}

// The stream is a temporary and closes at the end of its statement, so the script is complete on
// disk before it is made executable.
void script(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
}

}  // namespace

TEST(SalesFiscal, JobTableIsPlainDbaseThree) {
  SalesFirm firm;
  firm.setting("r_typfm", C("EURO2000"));
  auto f = firm.open();
  EXPECT_EQ(f->typfiskal, "EURO2000");
  lines(*f, {{"Chlieb konzumný biely 500g", 2, 1.20, 20}, {"Mlieko", 1, 0.89, 10}, {"Voda", 3, 0.50, 0}});
  // The result is false, yet the table must be there afterwards: it is written before the program
  // is looked for.
  EXPECT_FALSE(f->tlaceurofiskal());  // no transfer program in the folder
  std::string b = bytesOf(firm.path("job_f.dbf"));
  ASSERT_GT(b.size(), 32u);
  PlainDbf t(b);
  EXPECT_EQ(t.version, 0x03);
  EXPECT_FALSE(fs::exists(firm.path("job_f.fpt")));
  EXPECT_EQ(b[28] & 0x07, 0);  // no memo, no index, not in a container
  ASSERT_EQ(t.fields.size(), 4u);
  std::vector<std::tuple<std::string, char, int, int>> want = {
      {"C_PLU", 'C', 14, 0}, {"N_DPT", 'N', 2, 0}, {"N_PRC", 'N', 9, 2}, {"N_QTY", 'N', 12, 4}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t.fields[i].name, std::get<0>(want[i]));
    EXPECT_EQ(t.fields[i].type, std::get<1>(want[i]));
    EXPECT_EQ(t.fields[i].width, std::get<2>(want[i]));
    EXPECT_EQ(t.fields[i].decimals, std::get<3>(want[i]));
  }
  // The name is cut to the 14 characters of C_PLU, just before the accented letter. The department
  // follows the VAT rate: 20 gives 1, 10 gives 2 and 0 gives 3.
  std::vector<std::vector<std::string>> recs = {
      {"Chlieb konzumn", "1", "1.20", "2.0000"}, {"Mlieko", "2", "0.89", "1.0000"}, {"Voda", "3", "0.50", "3.0000"}};
  ASSERT_EQ(t.records.size(), 3u);
  for (size_t r = 0; r < 3; ++r)
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(trimmed(t.records[r][i]), recs[r][i]) << r << "," << i;
  // The runtime's own reader agrees.
  auto rows = xbtest::rowsOf(firm.path("job_f.dbf"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].s("c_plu"), "Chlieb konzumn");
  EXPECT_DOUBLE_EQ(rows[2].n("n_qty"), 3);
  EXPECT_EQ(firm.shown->shown.back().text, "Chyba prenosovy protokol...");
}

TEST(SalesFiscal, TransferProgramAndItsErrorFile) {
  struct Case {
    const char* written;  // what the program leaves in eurolink.err; nullptr: no file
    bool ok;
    const char* code;
    const char* message;
  };
  // The code is the text after the X. 020 has a known message, 000 means success and shows an
  // empty notice, and 777 fails although no text belongs to it. With no file the code is "0", the
  // print counts as done and no notice appears.
  for (Case c : {Case{"X020", false, "020", "Súbor EUROLINK.INI sa nenašiel"}, Case{"X000", true, "000", ""},
                 Case{"X777", false, "777", ""}, Case{nullptr, true, "0", nullptr}}) {
    SCOPED_TRACE(c.written ? c.written : "none");
    SalesFirm firm;
    firm.setting("r_typfm", C("EURO2000"));
    auto f = firm.open();
    lines(*f, {{"Mlieko", 1, 0.89, 10}});
    std::ofstream(firm.path("eurolink.err")) << "X255";  // an old file is deleted first
    // The names are relative, so ran.txt appears in the firm's folder only if the program was
    // started there and the job table was already written.
    std::string body = "test -f job_f.dbf && echo ran > ran.txt";
    if (c.written) body += std::string("\nprintf '") + c.written + "' > eurolink.err";
    script(firm.path("eurofisk.pif"), body);
    firm.shown->shown.clear();
    EXPECT_EQ(f->tlaceurofiskal(), c.ok);
    EXPECT_EQ(f->chybafisk, c.code);
    EXPECT_TRUE(fs::exists(firm.path("ran.txt")));
    if (c.message) {
      ASSERT_FALSE(firm.shown->shown.empty());
      EXPECT_EQ(firm.shown->shown.back().kind, "WAIT");
      EXPECT_EQ(firm.shown->shown.back().text, c.message);
    } else {
      EXPECT_TRUE(firm.shown->shown.empty());
    }
  }
}

TEST(SalesFiscal, TransferProgramIsASettingAndMissingOneStartsNothing) {
  SalesFirm firm;
  firm.setting("r_typfm", C("EURO2000"));
  auto f = firm.open();
  lines(*f, {{"Voda", 3, 0.5, 0}});
  std::ofstream(firm.path("eurolink.err")) << "X000";
  firm.shown->shown.clear();
  EXPECT_FALSE(f->tlaceurofiskal());
  EXPECT_EQ(firm.shown->shown.back().text, "Chyba prenosovy protokol...");
  EXPECT_TRUE(fs::exists(firm.path("eurolink.err")));  // nothing ran, nothing deleted
  // Another program named by the installation; a name with blanks and quotes
  // is a file name, not a command line.
  std::string odd = firm.path("prenos 'x'.sh");
  // The script writes X003, so the code 003 below proves that this file ran despite the blanks and
  // quotes in its name.
  script(odd, "printf 'X003' > eurolink.err");
  firm.setting("e_eurofisk", C(odd));
  EXPECT_FALSE(f->tlaceurofiskal());
  EXPECT_EQ(f->chybafisk, "003");
  EXPECT_EQ(firm.shown->shown.back().text, "Chyba kontrolného súčtu");
}

TEST(SalesFiscal, FamiliesAndNumberRules) {
  int32_t d = xb::julianFromYmd(2023, 12, 21);
  // Rule A is month and day, register and four digits: 1221, 2, 0057. The next number is one
  // higher.
  EXPECT_EQ(pravidloA(d, "2", 57).doklad, "122120057");
  EXPECT_EQ(pravidloA(d, "2", 57).dalsi, "122120058");
  // Rule B puts the year's last digit in front and leaves three digits for the receipt: 3, 1221,
  // 2, 057. That holds up to 999; from 1000 the year digit gives way to a fourth digit.
  EXPECT_EQ(pravidloB(d, "2", 57).doklad, "312212057");
  EXPECT_EQ(pravidloB(d, "2", 999).doklad, "312212999");
  EXPECT_EQ(pravidloB(d, "2", 1000).doklad, "122121000");
  // Unlike rule A, rule B gives the same number as the next one.
  EXPECT_EQ(pravidloB(d, "2", 57).dalsi, "312212057");
  // Rule C does not build a number from the date; it takes the last one as text and adds one,
  // keeping its length.
  EXPECT_EQ(pravidloC("3122120007").dalsi, "3122120008");
  struct Fam {
    const char* kod;
    char rule;
    const char* method;
  };
  // Families can share a print method and still differ in the number rule: EUROEFOX and E_EFOX
  // both print through tlacalfafiskal, one with rule B and one with rule C. The empty code is a
  // valid family without a print method, while an unknown code gives null.
  for (Fam c : {Fam{"RETAX", 'R', "tlacretax"}, Fam{"RETPCI", 'R', "tlacretax"}, Fam{"RETCZ", 'R', "tlacretax"},
                Fam{"EURO2000", 'U', "tlaceurofiskal"}, Fam{"DATECS", 'A', "tlacdatecs"},
                Fam{"EASYPOS", 'A', "tlaceasypos"}, Fam{"EUROEFOX", 'B', "tlacalfafiskal"},
                Fam{"E_EURO", 'B', "tlaceeuro"}, Fam{"FISPRO", 'C', "tlacfiskalpro"}, Fam{"E_EFOX", 'C', "tlacalfafiskal"},
                Fam{"", 'U', ""}}) {
    const fiskalrodina* r = rodinafiskal(c.kod);
    ASSERT_NE(r, nullptr) << c.kod;
    EXPECT_EQ(r->pravidlo, c.rule) << c.kod;
    EXPECT_STREQ(r->tlac, c.method) << c.kod;
  }
  EXPECT_TRUE(rodinafiskal("FISPRO")->dozez);
  EXPECT_FALSE(rodinafiskal("EUROEFOX")->dozez);
  EXPECT_EQ(rodinafiskal("XYZ"), nullptr);
}

TEST(SalesFiscal, DeviceNumberBecomesTheDocumentNumberAndTheRegisterRow) {
  SalesFirm firm(2023, 12, 21);
  firm.setting("r_kasa", C("2"));
  xbtest::makeTable(firm.path("s_kasy.dbf"), kasyFields(),
                    {{{"kasa", C("1")}, {"posldokl", N(5)}}, {{"kasa", C("2")}, {"posldokl", N(7)}}});
  firm.setting("r_typfm", C("EUROEFOX"));
  auto f = firm.open();
  f->ckasy = "2";
  f->cislozozariadenia(57);
  EXPECT_EQ(f->fa->doklad, "312212057");
  EXPECT_EQ(f->fa->dod_list, "312212057");
  EXPECT_EQ(f->c_newpokld, "312212057");
  auto rows = xbtest::rowsOf(firm.path("s_kasy.dbf"));
  // The other register's row must keep its own number.
  EXPECT_DOUBLE_EQ(rows[0].n("posldokl"), 5);
  EXPECT_DOUBLE_EQ(rows[1].n("posldokl"), 57);
  // A register without a row is left alone.
  firm.setting("r_kasa", C("9"));
  // The form still has ckasy "2" here, so the unchanged 57 shows that the row is looked up by the
  // setting r_kasa.
  f->cislozozariadenia(58);
  rows = xbtest::rowsOf(firm.path("s_kasy.dbf"));
  EXPECT_DOUBLE_EQ(rows[1].n("posldokl"), 57);
}

// Two registers store their last numbers in the shared register table at
// the same time; each keeps its own row, and one killed part-way harms
// neither the table nor the other's row.
TEST(SalesFiscal, TwoRegistersWriteTheirRowsAtOnce) {
  SalesFirm firm(2023, 12, 21);
  xbtest::makeTable(firm.path("s_kasy.dbf"), kasyFields(),
                    {{{"kasa", C("1")}}, {{"kasa", C("2")}}, {{"kasa", C("3")}}});
  auto writer = [&](const char* kasa, int from, int count) {
    // The firm is captured by reference and the rest by value, because the parameters of writer
    // are gone by the time the returned function runs.
    return std::function<void()>([&firm, kasa, from, count] {
      firm.setting("r_kasa", C(kasa));
      firm.setting("r_typfm", C("EUROFISA"));
      auto f = firm.open();
      f->ckasy = kasa;
      for (int i = 0; i < count; ++i) f->cislozozariadenia(from + i);
    });
  };
  // Forty numbers from 100 end at 139, and forty from 200 at 239. The third writer gets 100000 so
  // that it is still busy when it is killed.
  auto a = writer("1", 100, 40), b = writer("2", 200, 40), k = writer("3", 300, 100000);
  EXPECT_TRUE(twoWritersAndAKilledOne(a, b, k, 300));
  auto rows = xbtest::rowsOf(firm.path("s_kasy.dbf"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_DOUBLE_EQ(rows[0].n("posldokl"), 139);
  EXPECT_DOUBLE_EQ(rows[1].n("posldokl"), 239);
  // How far the killed writer came is not known, so the check is that its number is readable and
  // its register code intact.
  EXPECT_GE(rows[2].n("posldokl"), 0);
  EXPECT_EQ(rows[2].s("kasa"), "3");
}

// A transfer program that fails, is killed or outlives its bound has printed
// nothing: the cashier is told and the sale is not posted.
TEST(SalesFiscal, TransferProgramThatEndsBadlyLeavesTheSaleUnposted) {
  struct Case {
    const char* name;
    const char* body;
  };
  // These are a plain error status, a death by signal, a run longer than the bound of 0.5 set
  // below, and an error status together with a code file. In the last case the failure message
  // must win over the text that belongs to 003.
  for (Case c : {Case{"exit 3", "exit 3"}, Case{"killed", "kill -9 $$"}, Case{"at the bound", "sleep 5"},
                 Case{"exit 3 with a code", "printf 'X003' > eurolink.err\nexit 3"}}) {
    SCOPED_TRACE(c.name);
    CashFirm firm;
    cardsToType(firm);
    firm.setting("e_eurofisk_cas", N(0.5));
    auto f = openCash(firm, "EURO2000");
    ui::testing::Driver d(*f);
    ASSERT_TRUE(typeLine(d, 1, "100", "1"));
    script(firm.path("eurofisk.pif"), c.body);
    firm.shown->shown.clear();
    ASSERT_TRUE(d.press("Cmdhot"));
    EXPECT_EQ(f->postings, 0);
    EXPECT_FALSE(f->Cmdzarad.Enabled);
    // Even without a code from the program, chybafisk must hold a number other than zero.
    EXPECT_NE(std::atof(f->chybafisk.c_str()), 0);
    ASSERT_FALSE(firm.shown->shown.empty());
    EXPECT_EQ(firm.shown->shown.back().text, "Chyba prenosovy protokol...");
    EXPECT_EQ(quantities(*f), std::vector<double>{1});  // the sale stays for another try
  }
  // the same sale with a program that ends cleanly is posted
  CashFirm firm;
  cardsToType(firm);
  auto f = openCash(firm, "EURO2000");
  ui::testing::Driver d(*f);
  ASSERT_TRUE(typeLine(d, 1, "100", "1"));
  // No eurolink.err is written; a clean exit without that file counts as a successful print.
  script(firm.path("eurofisk.pif"), "exit 0");
  ASSERT_TRUE(d.press("Cmdhot"));
  EXPECT_EQ(f->postings, 1);
}

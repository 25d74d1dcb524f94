// The workbook imports (navision, trosek) and the sheet reader under them, on
// an .xlsx written here with libzip and the same sheet as .xls written by xlwt.
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "imports/sheet_reader.h"
#include "imports/tests/imports_test_support.h"
#include "exports/xml_text.h"
#include "imports/xml_imports.h"

namespace trav::importstest {
namespace {

using namespace trav::imports;

// A cell of the test sheet: text, number or date (yyyy-mm-dd).
struct Cell {
  enum { T, N, D } kind;
  // Kept as text for each kind. An empty string makes both writers skip the cell, whatever its
  // kind, which is how the tests get blank cells.
  std::string v;
};
using Sheet = std::vector<std::vector<Cell>>;  // rows from 1; a column by position

// Turns a zero-based position into column letters. There is no zero digit in this numbering, so c
// is made one-based and lowered by one before each division: 25 gives Z, 26 gives AA, 28 gives AC,
// the last column of the 29-column list.
std::string colName(size_t c) {
  std::string s;
  for (++c; c; c = (c - 1) / 26) s.insert(s.begin(), char('A' + (c - 1) % 26));
  return s;
}

// Writes the smallest workbook the tests need, with texts inline in the sheet so that no shared
// string part is required. Cell text goes in as it stands and must already be valid XML text. The
// function returns void because the ASSERT macros leave it with a plain return; a failure here is
// recorded but does not stop the calling test.
void writeXlsx(const std::string& path, const Sheet& rows) {
  std::string sheet = "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                      "2006/main\"><sheetData>";
  for (size_t r = 0; r < rows.size(); ++r) {
    sheet += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const Cell& x = rows[r][c];
      if (x.v.empty()) continue;
      const std::string ref = colName(c) + std::to_string(r + 1);
      if (x.kind == Cell::T) {
        sheet += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + x.v + "</t></is></c>";
      } else if (x.kind == Cell::N) {
        sheet += "<c r=\"" + ref + "\"><v>" + x.v + "</v></c>";
      } else {
        // A date cell is the count of days since 1899-12-30, so 2024-02-29 is 45351. The .25 adds
        // six in the morning, which lets the tests see that a time of day does not disturb the
        // date read back.
        const int32_t jd = exports::readDate(x.v) - xb::julianFromYmd(1899, 12, 30);
        sheet += "<c r=\"" + ref + "\" s=\"1\"><v>" + std::to_string(jd) + ".25</v></c>";
      }
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  // The parts are tied by id and position: the workbook names rId1, the relationships lead rId1 to
  // worksheets/sheet1.xml, and s="1" on a date cell picks the second cellXfs entry, whose format
  // 14 is a built-in date format. Without that style the date would be a plain number.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"xl/workbook.xml",
       "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"H\" "
       "sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"w\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/styles.xml",
       "<?xml version=\"1.0\"?><styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
       "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"},
      {"xl/worksheets/sheet1.xml", sheet}};
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, body] : entries) {
    // With 1 as its last argument zip_source_buffer hands the memory to libzip, which releases it
    // with free(), so each body is passed as a malloc copy and not as the string's own buffer.
    char* copy = static_cast<char*>(malloc(body.size()));
    memcpy(copy, body.data(), body.size());
    zip_source_t* s = zip_source_buffer(z, copy, body.size(), 1);
    ASSERT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE), 0);
  }
  // The archive is written to disk only here, so write errors show up at this call.
  ASSERT_EQ(zip_close(z), 0);
}

// Produces the same sheet in the old binary format by generating a Python script and running it,
// so python3 with xlwt must be installed. Texts are placed between single quotes and must not
// contain a quote or a backslash. Rows and columns are zero-based in xlwt, so the vector indexes
// are used unchanged.
void writeXls(const std::string& path, const Sheet& rows) {
  std::string py = "import xlwt, datetime\nw = xlwt.Workbook()\ns = w.add_sheet('H')\n"
                   "d = xlwt.easyxf(num_format_str='DD.MM.YYYY')\n";
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const Cell& x = rows[r][c];
      if (x.v.empty()) continue;
      const std::string at = "s.write(" + std::to_string(r) + ", " + std::to_string(c) + ", ";
      if (x.kind == Cell::T) py += at + "u'" + x.v + "')\n";
      if (x.kind == Cell::N) py += at + x.v + ")\n";
      // Month and day pass through stoi to lose their leading zero, because Python 3 rejects a
      // literal such as 03. The hour 6 matches the .25 in the other writer.
      if (x.kind == Cell::D)
        py += at + "datetime.datetime(" + x.v.substr(0, 4) + ", " + std::to_string(std::stoi(x.v.substr(5, 2))) +
              ", " + std::to_string(std::stoi(x.v.substr(8, 2))) + ", 6), d)\n";
    }
  py += "w.save('" + path + "')\n";
  const std::string script = path + ".py";
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(script) << py;
  ASSERT_EQ(std::system(("/usr/bin/python3 " + script).c_str()), 0);
  fs::remove(script);
}

// One row of the sheet: 26 columns, the used ones filled.
std::vector<Cell> row(const std::string& cislo, const std::string& prijemca, const std::string& suma,
                      const std::string& opravuje = {}, decltype(Cell::kind) opravujeKind = Cell::T) {
  std::vector<Cell> r(26, Cell{Cell::T, ""});
  // The four dates of a row all differ, so a value taken from the wrong column would be noticed:
  // this one comes back as datum and the one in r[22] as datumzdpln.
  r[0] = {Cell::D, "2024-03-05"};
  r[1] = {Cell::T, cislo};
  r[5] = {Cell::T, prijemca};
  r[11] = {Cell::N, suma};
  r[13] = {Cell::D, "2024-03-04"};
  r[14] = {Cell::D, "2024-03-20"};
  r[22] = {Cell::D, "2024-03-03"};
  // The kind is a parameter because the number of the corrected invoice may be typed as a number
  // cell; the credit note in the test passes 1234 that way.
  r[25] = {opravujeKind, opravuje};
  return r;
}

TEST(SheetReader, TypedCellsOfBothKinds) {
  ImportFirm f;
  Sheet s = {{{Cell::T, "hlavicka"}}, {{Cell::D, "2024-02-29"}, {Cell::N, "12.5"}, {Cell::T, "Žltý"}}};
  writeXlsx(f.path("a.xlsx"), s);
  writeXls(f.path("a.xls"), s);
  for (const char* name : {"a.xlsx", "A.XLS"}) {
    SCOPED_TRACE(name);
    // The rename waits for the second pass and shows that the extension is recognised in capitals
    // too.
    if (std::string(name) == "A.XLS") fs::rename(f.path("a.xls"), f.path("A.XLS"));
    sheet_reader r;
    r.otvor(f.path(name));
    // bunka takes row and column counted from 1, so (2, 1) is s[1][0].
    EXPECT_EQ(r.bunka(2, 1).druh, Bunka::Datum);
    EXPECT_EQ(r.bunka(2, 1).datum, xb::julianFromYmd(2024, 2, 29));
    EXPECT_EQ(r.bunka(2, 2).druh, Bunka::Cislo);
    EXPECT_EQ(r.bunka(2, 2).cislo, 12.5);
    EXPECT_EQ(r.bunka(2, 3).druh, Bunka::Text);
    EXPECT_EQ(r.bunka(2, 3).text, "Žltý");
    // Column 4 lies past the end of the row and row 9 past the end of the sheet; both read as Null
    // and not as an error.
    EXPECT_EQ(r.bunka(2, 4).druh, Bunka::Null);
    EXPECT_EQ(r.bunka(9, 1).druh, Bunka::Null);
  }
  xbtest::writeFile(f.path("zly.xlsx"), "nie je to zosit");
  sheet_reader r;
  EXPECT_THROW(r.otvor(f.path("zly.xlsx")), xb::Error);
  EXPECT_THROW(r.otvor(f.path("chyba.xls")), xb::Error);
  EXPECT_FALSE(sheet_reader::citatelny("x.ods"));
}

// Runs one sheet through both file formats and expects identical tables. An invoice and a credit
// note yield three documents, since the credit note also brings a set-off against the invoice it
// corrects.
TEST(Navision, InvoicesCreditNotesAndSetOffsFromBothKinds) {
  for (const char* name : {"fa.xlsx", "fa.xls"}) {
    SCOPED_TRACE(name);
    ImportFirm f(6);
    ASSERT_TRUE(exports::vytvorimpdbc());
    makeTable(f.path("navprij.dbf"), {xb::dbf::field("kod_prij", 'C', 4), xb::dbf::field("partner", 'C', 6)},
              {{{"kod_prij", C("R1")}, {"partner", C("000123")}}, {{"kod_prij", C("R2")}, {"partner", C("000123")}}});
    // The row with an empty invoice number ends the reading, so FAK0009999 after it leaves no
    // document. R9 is not in navprij, which is why the credit note has a blank partner.
    Sheet s = {{{Cell::T, "hlavicka"}}, row("FAK0001234", "R1", "250"), row("DB24001234", "R9", "100", "1234", Cell::N),
               row("", "R1", "5"), row("FAK0009999", "R1", "1")};
    if (std::string(name) == "fa.xlsx") writeXlsx(f.path(name), s);
    else writeXls(f.path(name), s);
    navision n;
    n.czdrojfa = f.path(name);
    ASSERT_TRUE(n.import()) << (f.boxes().empty() ? "" : f.boxes()[0].text);
    auto docs = f.rows("i_doklady");
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(docs[0].s("doklad") + "|" + docs[0].s("typobratu") + "|" + docs[0].s("partner") + "|" + docs[0].s("stredisko"),
              "FAK/000123|OF08|000123|603");
    EXPECT_EQ(docs[0].s("pdoklad").size(), 14u);
    // The 14 characters are the ten of the invoice number and four more, none of them an
    // underscore.
    EXPECT_EQ(docs[0].s("pdoklad").substr(0, 10), "FAK0001234");
    EXPECT_EQ(docs[0].s("pdoklad").find('_'), std::string::npos);
    EXPECT_EQ(docs[0].f.at("datum").julian(), xb::julianFromYmd(2024, 3, 5));
    EXPECT_EQ(docs[0].f.at("datumzdpln").julian(), xb::julianFromYmd(2024, 3, 3));
    EXPECT_EQ(docs[1].s("doklad") + "|" + docs[1].s("typobratu") + "|" + docs[1].s("partner"), "6245/01234|OF09|");
    EXPECT_EQ(docs[2].s("doklad") + "|" + docs[2].s("typobratu") + "|" + docs[2].s("faktura"), "Z245/01234|ZF01|");
    EXPECT_EQ(docs[2].f.at("datumzdpln").julian(), 0);
    auto dph = f.rows("i_dph");
    // Only the invoice and the credit note have a VAT row and an i_odbfakt row; the set-off has
    // neither. The credit note's 100 is positive in the sheet and is stored as -100.
    ASSERT_EQ(dph.size(), 2u);
    EXPECT_EQ(dph[1].n("suma"), -100);
    EXPECT_EQ(dph[1].n("vzahra"), -100);
    auto odb = f.rows("i_odbfakt");
    ASSERT_EQ(odb.size(), 2u);
    EXPECT_EQ(odb[0].n("cena"), 250);
    EXPECT_EQ(odb[0].s("v_symbol"), "FAK0001234");
    EXPECT_EQ(odb[1].n("cena"), -100);
    auto j = f.rows("i_dennik");
    // Two journal lines for each of the three documents. The set-off pair, j[4] and j[5], has -100
    // on the debit side of one line and on the credit side of the other.
    ASSERT_EQ(j.size(), 6u);
    EXPECT_EQ(j[2].n("ma_dat"), -100);
    EXPECT_EQ(j[3].n("dal"), -100);
    EXPECT_EQ(j[4].s("ucet") + "/" + j[4].s("suv_ucet") + " " + j[4].s("nazov"), "311001/311001 Zápočet faktúry a dobropisu");
    EXPECT_EQ(j[4].n("ma_dat"), -100);
    EXPECT_EQ(j[5].n("dal"), -100);
    EXPECT_EQ(j[4].s("pdoklad"), docs[2].s("pdoklad"));
    EXPECT_TRUE(fs::exists(f.path(name)));
  }
}

TEST(Navision, OtherKindsNoPathAndBadCells) {
  ImportFirm f;
  ASSERT_TRUE(exports::vytvorimpdbc());
  navision n;
  xbtest::writeFile(f.path("fa.ods"), "x");
  n.czdrojfa = f.path("fa.ods");
  EXPECT_FALSE(n.import());
  ASSERT_EQ(f.boxes().size(), 1u);
  EXPECT_EQ(f.boxes()[0].text, "Nedá sa spustiť MS Excel, export sa nevykoná...");
  bool waited = false;
  // The wait notice is searched for in everything shown, because boxes() leaves it out: the list
  // above holds just the one message.
  for (const auto& s : f.shown->shown) waited = waited || (s.kind == "WAIT" && s.text == "Spúšťa sa MS Ecxel...");
  EXPECT_TRUE(waited);
  n.czdrojfa = "";
  // An empty path counts as success, so a true result does not by itself mean that something was
  // imported.
  EXPECT_TRUE(n.import());
  EXPECT_EQ(f.boxes().back().text, "Nemáte vybraný súbor...");
  EXPECT_EQ(f.boxes().back().title, "Import");
  // A number in the invoice-number column of a later row: nothing is written.
  Sheet s = {{{Cell::T, "h"}}, row("FAK0001234", "R1", "250"), row("x", "R1", "1")};
  // s[2][1] is column B of sheet row 3. Row 2 is a good invoice, yet its document must not be
  // stored either.
  s[2][1] = {Cell::N, "77"};
  writeXlsx(f.path("zly.xlsx"), s);
  n.czdrojfa = f.path("zly.xlsx");
  EXPECT_FALSE(n.import());
  EXPECT_EQ(f.rows("i_doklady").size(), 0u);
}

// A row of the hand-kept list (29 columns).
std::vector<Cell> zoznam(const std::string& fa, const std::string& ico, const std::string& dic,
                         const std::string& cena, const std::string& dan23, const std::string& dan5 = "0") {
  // The 29 entries are columns A to AC; positions not set below stay empty and are left out of the
  // file.
  std::vector<Cell> r(29, Cell{Cell::T, ""});
  r[0] = {Cell::T, fa};
  r[1] = {Cell::T, "Služby"};
  r[2] = {Cell::D, "2024-04-02"};
  r[4] = {Cell::D, "2024-04-01"};
  r[5] = {Cell::D, "2024-04-16"};
  r[6] = {Cell::T, "Odberateľ " + ico};
  r[8] = {Cell::T, "Hlavná 1"};
  r[9] = {Cell::T, "01001"};
  r[10] = {Cell::T, "Žilina"};
  r[13] = {Cell::T, ico};
  r[14] = {Cell::T, dic};
  r[16] = {Cell::N, cena};
  r[18] = {Cell::N, "100"};
  // This tax gets a journal line of its own on 343020, while the one in the next column does not.
  r[24] = {Cell::N, dan23};
  r[25] = {Cell::N, dan5};
  r[28] = {Cell::T, "VS" + fa};
  return r;
}

// F1 adds a partner, F2 finds it again by the same ico, and F3 without an ico is booked to code
// 0685 and adds none. The row with an empty invoice number ends the list, so F9 is not read.
TEST(Trosek, HandKeptListFindsOrAddsPartners) {
  ImportFirm f;
  ASSERT_TRUE(exports::vytvorimpdbc());
  // Four heading rows put the first data row at sheet row 5.
  Sheet s(4, std::vector<Cell>{{Cell::T, "hlavicka"}});
  s.push_back(zoznam("F1", "11111111", "sk1234567890", "120", "20"));
  s.push_back(zoznam("F2", "11111111", "", "110", "0", "10"));
  s.push_back(zoznam("F3", "", "", "-60", "-10"));
  s.push_back(zoznam("", "", "", "1", "0"));
  s.push_back(zoznam("F9", "", "", "1", "0"));
  writeXlsx(f.path("list.xlsx"), s);
  trosek t;
  // The spaces around the path show that the import trims it.
  t.csubvfak = " " + f.path("list.xlsx") + " ";
  ASSERT_TRUE(t.import()) << (f.boxes().empty() ? "" : f.boxes()[0].text);
  auto prt = f.rows("partner");
  ASSERT_EQ(prt.size(), 1u);
  EXPECT_EQ(prt[0].s("partner") + "|" + prt[0].s("drc") + "|" + prt[0].s("dic") + "|" + prt[0].s("psc") + "|" +
                prt[0].s("druh_part"),
            "0001|SK1234567890||010 01|OD");
  auto docs = f.rows("i_doklady");
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(docs[0].s("partner") + docs[1].s("partner") + docs[2].s("partner"), "000100010685");
  auto dph = f.rows("i_dph");
  // F2 carries no tax number of its own and still gets A1; the negative F3 gets C1.
  EXPECT_EQ(dph[0].s("kv") + dph[1].s("kv") + dph[2].s("kv"), "A1A1C1");
  auto j = f.rows("i_dennik");
  ASSERT_EQ(j.size(), 3u + 2u + 3u);  // reduced VAT stays in the revenue line
  // F2 has 10 of reduced tax within a price of 110, and the whole 110 is credited in one line.
  // That leaves it two journal lines where F1 and F3 have three.
  EXPECT_EQ(j[4].n("dal"), 110);
  EXPECT_EQ(j[2].s("nazov") + "|" + j[2].s("ucet"), "DPH na výstupe 20%|343020");
  bool waited = false;
  for (const auto& x : f.shown->shown) waited = waited || (x.kind == "WAIT" && x.text == "Prebieha import...");
  EXPECT_TRUE(waited);
  EXPECT_TRUE(fs::exists(f.path("list.xlsx")));
}

TEST(Trosek, NoRegistrationNumberGivesD2AndRow1001IsNeverRead) {
  ImportFirm f;
  ASSERT_TRUE(exports::vytvorimpdbc());
  Sheet s(4, std::vector<Cell>{{Cell::T, "h"}});
  // Each invoice is named after its sheet row. Rows 5 to 1001 are 997 invoices, and stopping after
  // row 1000 leaves the 996 expected below, with F1000 as the last.
  for (int i = 5; i <= 1001; ++i) s.push_back(zoznam("F" + std::to_string(i), "", "", "10", "0"));
  writeXlsx(f.path("list.xlsx"), s);
  trosek t;
  t.csubvfak = f.path("list.xlsx");
  ASSERT_TRUE(t.import());
  auto dph = f.rows("i_dph");
  ASSERT_EQ(dph.size(), 996u);
  EXPECT_EQ(dph[0].s("kv"), "D2");
  EXPECT_EQ(f.rows("i_doklady").back().s("faktura"), "F1000");
}

TEST(Trosek, TwoRunsAtOnceShareNoPartnerCode) {
  ImportFirm f;
  ASSERT_TRUE(exports::vytvorimpdbc());
  // Closed before the fork so that the children do not inherit the parent's open databases; each
  // child opens its own.
  xb::dbc::databases().closeAll();
  for (int k = 0; k < 2; ++k) {
    Sheet s(4, std::vector<Cell>{{Cell::T, "h"}});
    // The ico is 1000 + 2i + k, even in the first list and odd in the second, so these 30
    // customers do not overlap. Only 77777777 occurs in both lists.
    for (int i = 0; i < 15; ++i)
      s.push_back(zoznam("F" + std::to_string(k) + "_" + std::to_string(i), std::to_string(1000 + i * 2 + k), "", "12",
                         "2"));
    s.push_back(zoznam("S" + std::to_string(k), "77777777", "", "12", "2"));  // one customer in both lists
    writeXlsx(f.path("list" + std::to_string(k) + ".xlsx"), s);
  }
  auto rc = inChildren(2, [&](int k) {
    ChildFirm c(f.dir.str());
    trosek t;
    t.csubvfak = f.path("list" + std::to_string(k) + ".xlsx");
    // The outcome travels as the exit code, since a test assertion failing inside a child would
    // not reach the parent's results.
    return t.import() ? 0 : 1;
  });
  EXPECT_EQ(rc, (std::vector<int>{0, 0}));
  auto prt = f.rows("partner");
  // 15 + 15 separate customers and the shared one make 31. A 32nd row would mean that both runs
  // added the shared customer.
  EXPECT_EQ(prt.size(), 31u);
  std::set<std::string> kody, ica;
  for (const auto& p : prt) {
    kody.insert(p.s("partner"));
    ica.insert(p.s("ico"));
  }
  // A set drops duplicates, so equal sizes prove that no code and no ico was given out twice.
  EXPECT_EQ(kody.size(), prt.size());
  EXPECT_EQ(ica.size(), prt.size());
  // Each list has 16 rows, and each row makes one document and three journal lines: 32 and 96, so
  // neither run lost rows to the other.
  EXPECT_EQ(f.rows("i_doklady").size(), 32u);
  EXPECT_EQ(f.rows("i_dennik").size(), 96u);
}

}  // namespace
}  // namespace trav::importstest

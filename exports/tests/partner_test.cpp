/*
 * Exercises partner creation on real partner.dbf tables in a scratch firm folder: the numbering,
 * the fields taken from an XML address block, two writers at once, and the address book import.
 * The usual path is to build a Firm, fill the table with makeTable, get a connector, call it, and
 * read the stored rows back through f.rows. New records are appended, so the tests look for them
 * at the end of the rows. The table must be filled before the connector is asked for a number,
 * because the next number follows from the rows already there.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "exports/tests/exports_test_support.h"

namespace trav::exportstest {
namespace {

namespace fs = std::filesystem;

// The spaces inside the values matter. The first test expects 11 22 33 to be stored as 112233, SK
// 2021 as SK2021, 010 01 as 01001 and 0905 111 as 0905111, while the company name keeps its space.
const char* kBlock =
    "<typ:address><typ:company>Nový s.r.o.</typ:company><typ:city>Žilina</typ:city><typ:street>Dlhá 2</typ:street>"
    "<typ:zip>010 01</typ:zip><typ:ico>11 22 33</typ:ico><typ:dic>2021</typ:dic><typ:icDph>SK 2021</typ:icDph>"
    "<typ:email>a@b.sk</typ:email><typ:phone>0905 111</typ:phone><typ:country><typ:ids>SK</typ:ids></typ:country>"
    "</typ:address>";

// The number is padded with zeros to the column width: 0017 gives 0018, 000099 carries over to
// 000100 in six places, and a table without rows starts at 0001.
TEST(Partners, NextNumberFollowsTheHighestInTheWidth) {
  struct Case {
    int width;
    const char* highest;
    const char* next;
  } cases[] = {{4, "0017", "0018"}, {6, "000099", "000100"}, {4, "", "0001"}};
  for (const auto& c : cases) {
    Firm f(c.width);
    std::vector<Cells> rows = {{{"partner", C("0003")}}};
    if (*c.highest) rows.push_back({{"partner", C(c.highest)}});
    makeTable(f.path("partner.dbf"), partnerFields(c.width), *c.highest ? rows : std::vector<Cells>{});
    auto p = f.connector();
    // Set before the call because the new row takes its druh_part from the connector.
    p->druh_part = "OD";
    EXPECT_EQ(p->vytvorpartner(kBlock), c.next) << c.width << " " << c.highest;
    EXPECT_EQ(p->lastpartner, c.next);
    auto stored = f.rows("partner");
    const Stored& n = stored.back();
    EXPECT_EQ(n.s("partner"), c.next);
    EXPECT_EQ(n.s("nazov"), "Nový s.r.o.");
    EXPECT_EQ(n.s("mesto"), "Žilina");
    EXPECT_EQ(n.s("ico"), "112233");
    EXPECT_EQ(n.s("drc"), "SK2021");
    EXPECT_EQ(n.s("psc"), "01001");
    EXPECT_EQ(n.s("telefon"), "0905111");
    EXPECT_EQ(n.s("statkod"), "SK");
    EXPECT_EQ(n.s("druh_part"), "OD");
    EXPECT_EQ(n.s("uzivatel"), "JANO");
  }
}

// 9999 plus one needs five characters and the column has four. The call then returns an empty
// string and adds no row, so a caller has to check for the empty result.
TEST(Partners, ANumberThatOutgrewTheWidthIsToldInTheLog) {
  Firm f(4);
  makeTable(f.path("partner.dbf"), partnerFields(4), {{{"partner", C("9999")}}});
  auto p = f.connector();
  EXPECT_EQ(p->vytvorpartner(kBlock), "");
  EXPECT_EQ(f.rows("partner").size(), 1u);
  bool logged = false;
  // Other messages may be shown too, so one LOG entry holding both the company name and the width
  // is enough.
  for (const auto& s : f.shown->shown)
    logged = logged || (s.kind == "LOG" && s.text.find("Nový s.r.o.") != std::string::npos &&
                        s.text.find("4 znakov") != std::string::npos);
  EXPECT_TRUE(logged);
}

// The highest number has to be read afresh for each creation. A connector that counted on from its
// own 0019 would hand out 0020 again.
TEST(Partners, ASecondCreationSkipsANumberTakenMeanwhile) {
  Firm f;
  makeTable(f.path("partner.dbf"), partnerFields(), {{{"partner", C("0017")}}});
  auto p = f.connector();
  EXPECT_EQ(p->vytvorpartner(kBlock), "0018");
  EXPECT_EQ(p->vytvorpartner(kBlock), "0019");
  {  // another program adds 0020 and 0021
    // Opened shared, as another program would do it while the connector is in use.
    auto t = xb::dbf::Table::open(f.path("partner.dbf"), xb::dbf::OpenMode::Shared);
    for (const char* n : {"0020", "0021"}) {
      xb::dbf::Record r = t->blank();
      r.set(t->fieldIndex("partner"), C(n));
      t->append(r);
    }
  }
  EXPECT_EQ(p->vytvorpartner(kBlock), "0022");
  std::set<std::string> seen;
  // insert reports false for a value already in the set, so a duplicate fails with its number
  // printed. The six are 0017 to 0022.
  for (const auto& r : f.rows("partner")) EXPECT_TRUE(seen.insert(r.s("partner")).second) << r.s("partner");
  EXPECT_EQ(seen.size(), 6u);
}

TEST(Partners, OnlyTheCreatedRowIsWrittenNotTheCallersPendingChanges) {
  Firm f;
  makeTable(f.path("partner.dbf"), partnerFields(), {{{"partner", C("0001")}, {"nazov", C("Starý")}}});
  auto p = f.connector();
  ASSERT_TRUE(opendbf(C("partner")));  // optimistic row buffering
  xb::Cursor* c = xb::session().cursor("partner");
  c->goTop();
  // The change stays in the row buffer of this cursor. Creating a partner in the same table must
  // not flush it, so the stored name is still the old one afterwards.
  c->replace("nazov", C("Neuložená zmena"));
  EXPECT_EQ(p->vytvorpartner(kBlock), "0002");
  auto stored = f.rows("partner");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].s("nazov"), "Starý");
}

TEST(Partners, TwoProcessesCreatingAtOnceNeverShareANumber) {
  Firm f;
  { auto p = f.connector(); }
  // Closed before the fork, since children inherit open descriptors and would share file offsets
  // through them.
  xb::session().closeTables();
  const int kEach = 25;
  std::vector<pid_t> kids;
  for (int i = 0; i < 2; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // A failed expectation in a child would be lost with the process, so the outcome travels as
      // the exit code. The inner block destroys the connector and the stream before _exit, which
      // runs no destructors of its own.
      int rc = 0;
      {
        Firm c(4, 3, false);
        // Must come before the connector is made: both children then work on the parent's
        // partner.dbf and compete for the same numbers.
        xb::os::setDefaultFolder(f.dir.str());
        auto p = c.connector();
        std::ofstream out(f.path("out" + std::to_string(i)));
        for (int k = 0; k < kEach; ++k) {
          std::string n = p->vytvorpartner(kBlock);
          if (n.empty()) rc = 2;
          out << n << "\n" << std::flush;
        }
      }
      ::_exit(rc);
    }
    kids.push_back(pid);
  }
  for (pid_t k : kids) {
    int st = 0;
    ::waitpid(k, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  std::set<std::string> numbers;
  for (const auto& r : f.rows("partner")) EXPECT_TRUE(numbers.insert(r.s("partner")).second) << r.s("partner");
  EXPECT_EQ(numbers.size(), size_t(2 * kEach));
  // Each number handed to a caller must also exist in the table, which catches a creation that
  // returned a number but lost its row.
  for (int i = 0; i < 2; ++i) {
    std::ifstream in(f.path("out" + std::to_string(i)));
    std::string line;
    while (std::getline(in, line)) EXPECT_TRUE(numbers.count(line)) << line;
  }
}

// Builds one address book item. The counter gives each item its own id within the process; an
// empty name leaves its element out, while an empty ico or dic still writes an empty element.
std::string bookEntry(const std::string& company, const std::string& city, const std::string& ico,
                      const std::string& dic, const std::string& name = {}) {
  static int id = 0;
  return "<dat:dataPackItem id=\"AD" + std::to_string(++id) + "\" version=\"2.0\"><adb:addressbook><adb:addressbookHeader>"
         "<adb:identity><typ:address>" +
         (name.empty() ? "" : "<typ:name>" + name + "</typ:name>") + "<typ:company>" + company +
         "</typ:company><typ:city>" + city + "</typ:city><typ:street>Ulica 1</typ:street><typ:zip>811 01</typ:zip>"
         "<typ:ico>" + ico + "</typ:ico><typ:dic>" + dic + "</typ:dic></typ:address></adb:identity>"
         "<adb:phone>02 123</adb:phone><adb:email>x@y.sk</adb:email></adb:addressbookHeader></adb:addressbook>"
         "</dat:dataPackItem>\r\n";
}

TEST(Partners, AddressBookImportAddsTheMissingOnes) {
  Firm f;
  // Two partners share ico 777, so name and city have to tell them apart. ABC from Nitra counts as
  // the existing ABC Trading although the book gives no ico. The gap after 0006 is not filled: new
  // numbers go on from 0009.
  makeTable(f.path("partner.dbf"), partnerFields(),
            {{{"partner", C("0005")}, {"nazov", C("Dvojník")}, {"mesto", C("Košice")}, {"ico", C("777")}},
             {{"partner", C("0006")}, {"nazov", C("Pravý")}, {"mesto", C("Trnava")}, {"ico", C("777")}},
             {{"partner", C("0009")}, {"nazov", C("ABC Trading")}, {"mesto", C("Nitra")}}});
  auto p = f.connector();
  std::string book = "<?xml version=\"1.0\" encoding=\"Windows-1250\"?>\r\n<dat:dataPack>\r\n" +
                     bookEntry("Pravý", "Trnava", "777", "") + bookEntry("ABC", "Nitra", "", "") +
                     bookEntry("Právnická &amp; spol.", "Poprad", "4455", "2020111") +
                     bookEntry("Fyzická", "Levice", "6677", "1020333") + bookEntry("Bez DIČ", "Senec", "8899", "") +
                     bookEntry("", "Púchov", "1", "", "Len Meno") + bookEntry("Neskorší", "Martin", "2", "") +
                     "</dat:dataPack>";
  // The bytes must match the encoding declared in the XML header.
  xbtest::writeFile(f.path("adr.xml"), xb::fromUtf8(book, 1250));
  p->csubpart = f.path("adr.xml");
  p->import_part();
  auto rows = f.rows("partner");
  ASSERT_EQ(rows.size(), 6u);  // three there, three new; the entry without a company ends the list
  struct Want {
    const char *nazov, *partner, *drc, *formapodn;
  } want[] = {{"Právnická & spol.", "0010", "SK2020111", "P"}, {"Fyzická", "0011", "SK1020333", "F"},
              {"Bez DIČ", "0012", "", "F"}};
  for (size_t i = 0; i < 3; ++i) {
    const Stored& r = rows[3 + i];
    EXPECT_EQ(r.s("nazov"), want[i].nazov);
    EXPECT_EQ(r.s("partner"), want[i].partner);
    EXPECT_EQ(r.s("drc"), want[i].drc);
    EXPECT_EQ(r.s("formapodn"), want[i].formapodn);
    EXPECT_EQ(r.s("druh_part"), "DD");
    // This phone comes from the header outside the address block and keeps its space, unlike the
    // one in kBlock.
    EXPECT_EQ(r.s("telefon"), "02 123");
  }
  EXPECT_TRUE(fs::exists(f.path("ARCHIV/adr.xml")));
}

}  // namespace
}  // namespace trav::exportstest

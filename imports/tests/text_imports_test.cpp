// The ";" text imports: the template-driven one (kalmort) and the e-shop
// orders (pelvorin).
#include "imports/tests/imports_test_support.h"

namespace trav::importstest {
namespace {

using namespace trav::imports;
using xb::dbf::field;

// Creates the empty table whose columns describe the text file to kalmort. They stand in the same
// order as in kHeader, so a column added to one belongs in the other too.
void makeTemplate(const ImportFirm& f) {
  Fields t;
  for (auto [n, w] : std::vector<std::pair<const char*, int>>{
           {"doklad", 10}, {"pdoklad", 20}, {"datvyst", 10}, {"datzdpln", 10}, {"datsplat", 10}, {"stanovis", 5},
           {"ico", 12}, {"dic", 14}, {"firma", 40}, {"zakladdph", 15}, {"dph", 15}, {"celkom", 15}, {"cena", 15},
           {"ucel", 40}})
    t.push_back(field(n, 'C', w));
  makeTable(f.path("_kalmor.dbf"), t, {});
}

const char* kHeader = "doklad;pdoklad;datvyst;datzdpln;datsplat;stanovis;ico;dic;firma;zakladdph;dph;celkom;cena;ucel";

// Rows of an earlier import in all four tables.
void earlierRows() {
  // Each table gets its own writer and its own hotovo(), so the four rows are finished
  // independently. A failed ASSERT leaves only this helper, not the test that called it, which
  // then goes on with fewer old rows.
  for (const char* t : {"i_doklady", "i_dennik", "i_dph", "i_odbfakt"}) {
    importwriter w;
    w.zacni();
    w.setText("pdoklad", "STARY");
    ASSERT_TRUE(w.zapis(t));
    ASSERT_TRUE(w.hotovo());
  }
}

TEST(Kalmort, OneInvoiceReplacesWhatTheTablesHeld) {
  ImportFirm f;
  makeTemplate(f);
  ASSERT_TRUE(vytvorimpdbc(Rozlozenie::Starsie));
  earlierRows();
  // The amounts disagree on purpose: 100 + 20 is not 121. The import trusts the total and the tax
  // and derives the base as 121 - 20 = 101, which then appears in both the VAT row and the
  // journal.
  xbtest::writeFile(f.path("fa.csv"),
                    xb::fromUtf8(std::string(kHeader) +
                                     "\r\n2024001;ABCDEFGHIJK00012;05.03.2024;05.03.2024;19.03.2024;001;12345678;"
                                     "2020123456;Odberatel A;100,00;20,00;121,00;121,00;Sluzby\r\n",
                                 1250));
  auto form = importstest::form();
  kalmort k;
  k.formular = form;
  // The blanks around the path are part of the test: the import has to trim them before it looks
  // for the file.
  k.czdrojfa = " " + f.path("fa.csv") + " ";
  // Nothing sets these accounts and this document type, so they are kalmort's own defaults, and
  // the journal lines checked further down rest on them.
  EXPECT_EQ(k.cucetfa + "/" + k.cucetrz + "/" + k.cucetdph + "/" + k.ctypdokl, "311001/604/343/OF01");
  ASSERT_TRUE(k.import()) << (f.boxes().empty() ? "" : f.boxes()[0].text);
  EXPECT_EQ(form->get("nteplomercelkom").toDouble(), 2);
  EXPECT_EQ(form->get("nteplomer").toDouble(), 2);
  auto docs = f.rows("i_doklady");
  // The row left by earlierRows is gone: this import empties the tables first, while pelvorin adds
  // to them.
  ASSERT_EQ(docs.size(), 1u);
  // Of ABCDEFGHIJK00012 only the part after the eleven letters is kept as pdoklad.
  EXPECT_EQ(docs[0].s("pdoklad"), "00012");
  EXPECT_EQ(docs[0].s("doklad") + "|" + docs[0].s("faktura"), "2024001|2024001");
  EXPECT_EQ(docs[0].s("partner"), "0001");
  EXPECT_EQ(docs[0].s("stredisko"), "001");
  EXPECT_EQ(docs[0].f.at("datum").julian(), xb::makeDate(2024, 3, 5));
  auto dph = f.rows("i_dph");
  ASSERT_EQ(dph.size(), 1u);
  EXPECT_EQ(dph[0].n("suma"), 121);
  EXPECT_EQ(dph[0].n("vsum23t"), 101);  // the base follows the total
  EXPECT_EQ(dph[0].n("vdan23t"), 20);
  auto odb = f.rows("i_odbfakt");
  ASSERT_EQ(odb.size(), 1u);
  EXPECT_EQ(odb[0].s("nazov"), "Sluzby");
  EXPECT_EQ(odb[0].f.at("dat_splat").julian(), xb::makeDate(2024, 3, 19));
  auto j = f.rows("i_dennik");
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j[0].n("ma_dat"), 121);
  EXPECT_EQ(j[0].s("ucet") + "/" + j[0].s("suv_ucet"), "311001/604");
  EXPECT_EQ(j[1].n("dal"), 101);
  EXPECT_EQ(j[1].s("ucet") + "/" + j[1].s("suv_ucet") + " " + j[1].s("nazov"), "604/311001 Sluzby");
  EXPECT_EQ(j[2].n("dal"), 20);
  EXPECT_EQ(j[2].s("ucet") + "/" + j[2].s("suv_ucet") + " " + j[2].s("nazov"), "343/311001 Daň z pridanej hodnoty");
  auto prt = f.rows("partner");
  ASSERT_EQ(prt.size(), 1u);
  EXPECT_EQ(prt[0].s("partner") + "|" + prt[0].s("nazov") + "|" + prt[0].s("drc") + "|" + prt[0].s("druh_part"),
            "0001|Odberatel A|2020123456|OD");
  // Unlike the e-shop imports, this one leaves its source file where it was.
  EXPECT_TRUE(fs::exists(f.path("fa.csv")));
}

// The checks run in a fixed order. With both files absent the template is reported first, and only
// once it exists does the missing text file get its own message.
TEST(Kalmort, MissingTemplateOrFileAndTablesHeldByAnother) {
  ImportFirm f;
  kalmort k;
  k.czdrojfa = f.path("fa.csv");
  EXPECT_FALSE(k.import());
  makeTemplate(f);
  EXPECT_FALSE(k.import());
  ASSERT_EQ(f.boxes().size(), 2u);
  EXPECT_EQ(f.boxes()[0].text, "Chýba predlohový súbor _kalmor.dbf");
  EXPECT_EQ(f.boxes()[0].type, 16);
  EXPECT_EQ(f.boxes()[0].title, "Import faktúr");
  EXPECT_EQ(f.boxes()[1].text, "Chýba súbor s importom " + f.path("fa.csv"));

  ASSERT_TRUE(vytvorimpdbc(Rozlozenie::Starsie));
  earlierRows();
  xbtest::writeFile(f.path("fa.csv"), std::string(kHeader) + "\r\n1;x;01.01.2024\r\n");
  // Everything is closed before the fork so that the child does not inherit open table handles.
  // The parent's own handles would otherwise also count among the users of the tables.
  xb::dbc::databases().closeAll();
  xb::session().closeTables();
  const std::string ready = f.path("ready"), quit = f.path("quit");
  pid_t holder = ::fork();
  // The child holds i_dph open, announces it through the file ready and waits for quit, at most
  // 4000 * 5 ms = 20 seconds, so it cannot hang forever. The inner braces end ChildFirm before
  // _exit, which runs no destructors but keeps the child out of the remaining tests.
  if (holder == 0) {
    {
      ChildFirm c(f.dir.str());
      opendbf(C("i_dph"), N(1));
      xbtest::writeFile(ready, "1");
      for (int i = 0; i < 4000 && !fs::exists(quit); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::_exit(0);
  }
  for (int i = 0; i < 2000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The result is only stored here. An ASSERT before the waitpid could leave the test with the
  // child still running; writing quit first keeps the wait short.
  const bool ok = k.import();
  xbtest::writeFile(quit, "1");
  int st = 0;
  ::waitpid(holder, &st, 0);
  EXPECT_FALSE(ok);
  ASSERT_EQ(f.boxes().size(), 3u);
  EXPECT_EQ(f.boxes()[2].text, "Pomocný denník nemohol byť vymazaný, lebo s údajmi pracujú iní používatelia...");
  EXPECT_EQ(f.boxes()[2].title, "Vymazanie záznamov");
  // One table in use is enough to keep all four from being emptied: each still holds its old row,
  // and nothing from the new file was added.
  for (const char* t : {"i_doklady", "i_dennik", "i_dph", "i_odbfakt"}) EXPECT_EQ(f.rows(t).size(), 1u) << t;
}

// Builds one order line of 32 columns. bd and sd are the goods without and with VAT, dbd and dsd
// the same for transport. The company name is quoted, and the quotes must not reach the partner
// table. Columns not set here stay empty but keep their semicolons, since the import goes by
// position.
std::string order(const std::string& faktura, const std::string& bd, const std::string& sd, const std::string& dbd,
                  const std::string& dsd, const std::string& ico, const std::string& firma = "Firma") {
  std::vector<std::string> c(32);
  c[0] = "OBJ" + faktura;
  c[1] = faktura;
  c[2] = bd;
  c[3] = sd;
  c[4] = dbd;
  c[5] = dsd;
  c[9] = "EUR";
  c[16] = "Kováč";
  c[17] = "Ján";
  c[18] = "0900111222";
  c[19] = "Dlhá 5";
  c[21] = "Žilina";
  c[22] = "SK";
  c[23] = "01001";
  c[24] = "jan@example.sk";
  c[25] = "\"" + firma + "\"";
  c[26] = ico;
  c[27] = "SK2020" + ico;
  c[31] = "2024-03-05 14:22:10";
  std::string line;
  for (size_t i = 0; i < c.size(); ++i) line += (i ? ";" : "") + c[i];
  return line;
}

// f is declared before p, so the firm is set up when pelvorin is constructed and outlives it. The
// constructor uses EXPECT because ASSERT needs a function returning void. partzak is the customer
// for orders without a registration number.
struct Shop {
  ImportFirm f{4};
  pelvorin p;
  Shop() {
    EXPECT_TRUE(vytvorimpdbc(Rozlozenie::Starsie));
    p.typof = "OF05";
    p.ucet_pohl = "311";
    p.ucet_trzba = "604";
    p.partzak = "0500";
  }
  // The heading is a single word that names no columns, so it only fills the first line that the
  // import skips. The call also points p at the new file.
  void file(const std::vector<std::string>& lines, const std::string& name = "obj.csv") {
    std::string text = "hlavicka";
    for (const auto& l : lines) text += "\r\n" + l;
    xbtest::writeFile(f.path(name), xb::fromUtf8(text + "\r\n", 1250));
    p.csubvfak = f.path(name);
  }
};

TEST(Pelvorin, OrdersTransportPartnersAndTheArchive) {
  Shop s;
  s.f.partners({{{"partner", C("0999")}, {"ico", C("111")}}});
  s.p.ucet_prepr = "604100";
  // F2 adds transport to a negative order: -60 + 6 = -54 in total and -50 + 5 = -45 without VAT.
  // F1 and F3 share the ico 222, so the partner created for the first must be found for the third.
  s.file({order("F1", "100,00", "123,50", "0,00", "0,00", "222"),
          order("F2", "-50,00", "-60,00", "5,00", "6,00", ""),
          order("F3", "10,00", "12,00", "0,00", "0,00", "222")});
  ASSERT_TRUE(s.p.import()) << (s.f.boxes().empty() ? "" : s.f.boxes()[0].text);
  auto docs = s.f.rows("i_doklady");
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(xb::left(docs[0].s("pdoklad"), 3), "F1_");
  // The invoice number and underscore are followed by five more characters.
  EXPECT_EQ(xb::len(docs[0].s("pdoklad")), 8);
  EXPECT_EQ(docs[0].s("typobratu"), "OF05");
  EXPECT_EQ(docs[0].s("partner"), "1000");  // after 0999
  EXPECT_EQ(docs[1].s("partner"), "0500");  // no registration number
  EXPECT_EQ(docs[2].s("partner"), "1000");  // found again
  EXPECT_EQ(docs[0].f.at("datumzdpln").julian(), xb::makeDate(2024, 3, 5));
  auto prt = s.f.rows("partner");
  ASSERT_EQ(prt.size(), 2u);
  EXPECT_EQ(prt[1].s("meno") + "|" + prt[1].s("mesto") + "|" + prt[1].s("nazov") + "|" + prt[1].s("druh_part"),
            "Kováč Ján|Žilina|Firma|OD");
  auto odb = s.f.rows("i_odbfakt");
  EXPECT_EQ(odb[0].n("cena"), 123.5);
  EXPECT_EQ(odb[0].s("v_symbol") + "|" + odb[0].s("c_objed"), "F1|OBJF1");
  auto dph = s.f.rows("i_dph");
  EXPECT_EQ(dph[1].n("suma"), -54);
  // the older layout has no kv: the value is dropped, the rest written
  auto j = s.f.rows("i_dennik");
  // F1: 4 lines, F2 (own transport account, negative): 4, F3: 4
  ASSERT_EQ(j.size(), 12u);
  EXPECT_EQ(j[1].n("dal"), 100);
  EXPECT_EQ(j[2].s("nazov") + " " + j[2].s("ucet"), "Prepravné 604100");
  EXPECT_EQ(j[2].n("dal"), 0);
  EXPECT_EQ(j[3].s("nazov") + " " + j[3].s("ucet"), "DPH na výstupe 20% 343020");
  EXPECT_DOUBLE_EQ(j[3].n("dal"), 23.5);
  EXPECT_EQ(j[3].s("mena"), "EUR");
  EXPECT_EQ(j[4].n("ma_dat"), -54);
  EXPECT_EQ(j[5].n("dal"), -50);
  EXPECT_EQ(j[6].n("dal"), 5);
  // the file moved into ARCHIV
  EXPECT_FALSE(fs::exists(s.f.path("obj.csv")));
  EXPECT_TRUE(fs::exists(s.f.path("ARCHIV/obj.csv")));

  // a second file of that name: the archived one stays, the new one beside it
  const std::string first = xbtest::readFile(s.f.path("ARCHIV/obj.csv"));
  s.p.ucet_prepr = "";
  s.file({order("F9", "10,00", "10,00", "0,00", "0,00", "")});
  ASSERT_TRUE(s.p.import());
  EXPECT_EQ(xbtest::readFile(s.f.path("ARCHIV/obj.csv")), first);
  int archived = 0;
  for (const auto& e : fs::directory_iterator(s.f.path("ARCHIV"))) archived += e.is_regular_file();
  EXPECT_EQ(archived, 2);
  auto j2 = s.f.rows("i_dennik");
  // Twelve earlier lines plus two: the second run appends. F9 has equal amounts with and without
  // VAT, so only receivable and revenue remain.
  ASSERT_EQ(j2.size(), 14u);  // no VAT, no own transport account: two lines
}

// The fuller layout has the kv and loprava columns, so here the section chosen from the sign of
// the total can be read back from the table.
TEST(Pelvorin, ACorrectiveOrderIsC1InTheFullerLayout) {
  ImportFirm f;
  ASSERT_TRUE(exports::vytvorimpdbc());
  pelvorin p;
  p.partzak = "0001";
  p.ucet_pohl = "311";
  p.ucet_trzba = "604";
  std::string text = "h\r\n" + order("D1", "-10,00", "-12,00", "0,00", "0,00", "") + "\r\n" +
                     order("D2", "10,00", "12,00", "0,00", "0,00", "") + "\r\n";
  xbtest::writeFile(f.path("o.csv"), xb::fromUtf8(text, 1250));
  p.csubvfak = f.path("o.csv");
  ASSERT_TRUE(p.import());
  auto dph = f.rows("i_dph");
  ASSERT_EQ(dph.size(), 2u);
  EXPECT_EQ(dph[0].s("kv"), "C1");
  EXPECT_TRUE(dph[0].f.at("loprava").asBool());
  EXPECT_EQ(dph[1].s("kv"), "A1");
  EXPECT_FALSE(dph[1].f.at("loprava").asBool());
}

TEST(Pelvorin, TwoProcessesImportingAtOnceLoseNothing) {
  Shop s;
  for (const char* who : {"a", "b"}) {
    std::vector<std::string> lines;
    // Odd orders in both files share the ico 777, so the two processes compete to create the same
    // partner. The eight even ones per file are unique, giving 8 + 8 + 1 = 17 partners with
    // distinct codes. Without a transport account an order writes three lines, so 30 orders make
    // 90.
    for (int i = 0; i < 15; ++i)
      lines.push_back(order(std::string(who) + std::to_string(i), "10,00", "12,00", "0,00", "0,00",
                            i % 2 ? "777" : std::string(who) + std::to_string(i)));
    s.file(lines, std::string(who) + ".csv");
  }
  xb::dbc::databases().closeAll();
  xb::session().closeTables();
  auto rc = inChildren(2, [&](int who) {
    ChildFirm c(s.f.dir.str());
    pelvorin p;
    p.csubvfak = s.f.path(who ? "b.csv" : "a.csv");
    p.ucet_pohl = "311";
    p.ucet_trzba = "604";
    return p.import() ? 0 : 2;
  });
  for (int r : rc) EXPECT_EQ(r, 0);
  EXPECT_EQ(s.f.rows("i_doklady").size(), 30u);
  EXPECT_EQ(s.f.rows("i_dennik").size(), 90u);
  auto prt = s.f.rows("partner");
  EXPECT_EQ(prt.size(), 8u + 8u + 1u);
  std::set<std::string> codes;
  for (const auto& p : prt) codes.insert(p.s("partner"));
  EXPECT_EQ(codes.size(), prt.size());
  EXPECT_TRUE(fs::exists(s.f.path("ARCHIV/a.csv")) && fs::exists(s.f.path("ARCHIV/b.csv")));
}

TEST(Pelvorin, AFailedMoveIntoTheArchiveIsReported) {
  Shop s;
  // A plain file named ARCHIV makes it impossible to create the folder. The rows are already
  // written by then, so the import still returns true, reports the failed move and leaves the
  // source in place.
  xbtest::writeFile(s.f.path("ARCHIV"), "not a folder");
  s.file({order("F1", "10,00", "12,00", "0,00", "0,00", "")});
  EXPECT_TRUE(s.p.import());
  ASSERT_EQ(s.f.boxes().size(), 1u);
  EXPECT_NE(s.f.boxes()[0].text.find("ARCHIV"), std::string::npos);
  EXPECT_TRUE(fs::exists(s.f.path("obj.csv")));
  EXPECT_EQ(xbtest::readFile(s.f.path("ARCHIV")), "not a folder");
  EXPECT_EQ(s.f.rows("i_doklady").size(), 1u);
}

TEST(ImportFrame, ControlStatementSections) {
  ImportFirm f;
  // A negative total gives C1 and the correction flag before anything else is considered.
  // Otherwise D2 needs d2 without an ico, and the rest is A1; zero counts as not negative. The XX
  // set beforehand shows that an old kv value is overwritten.
  struct Case {
    double suma;
    bool ico, d2;
    const char* kv;
    bool oprava;
  } cases[] = {{10, true, false, "A1", false},  {10, false, false, "A1", false}, {10, false, true, "D2", false},
               {-1, false, true, "C1", true},   {-1, true, false, "C1", true},   {0, true, true, "A1", false}};
  for (const auto& c : cases) {
    importwriter w;
    w.setText("kv", "XX");
    kvdokladu(w, c.suma, c.ico, c.d2);
    EXPECT_EQ(w.text("kv"), c.kv) << c.suma;
    EXPECT_EQ(w.get("loprava").asBool(), c.oprava) << c.suma;
  }
}

// No import database is created here, so the import has to stop with one message before it
// archives the file.
TEST(Pelvorin, WithoutTheDatabaseNothingIsReadAndTheFileStays) {
  ImportFirm f;
  pelvorin p;
  xbtest::writeFile(f.path("o.csv"), "h\r\n");
  p.csubvfak = f.path("o.csv");
  EXPECT_FALSE(p.import());
  EXPECT_EQ(f.boxes().size(), 1u);
  EXPECT_TRUE(fs::exists(f.path("o.csv")));
}

}  // namespace
}  // namespace trav::importstest

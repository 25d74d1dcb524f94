// The DBF imports: service invoices (munat) and goods invoices in code page
// 852 (bolvenit).
#include "imports/tests/imports_test_support.h"
#include "xbase/dbc/view.h"

namespace trav::importstest {
namespace {

using namespace trav::imports;
using xb::dbf::field;

// The columns of the service invoice source. `mena` has to stay last, because the test of a
// missing field drops it with pop_back.
Fields munatFields() {
  return {field("fak_cis", 'C', 16), field("pfak", 'C', 12),   field("podnik", 'C', 30), field("podnik1", 'C', 30),
          field("ulice", 'C', 30),   field("mesto", 'C', 30),  field("ico", 'C', 12),    field("dic", 'C', 14),
          field("total", 'N', 12, 2), field("zdan1", 'N', 12, 2), field("dan1", 'N', 12, 2), field("zdan2", 'N', 12, 2),
          field("dan2", 'N', 12, 2), field("zdan0", 'N', 12, 2), field("d_pov", 'D'),     field("d_fak", 'D'),
          field("d_spl", 'D'),       field("str", 'C', 5),     field("tval", 'N', 12, 2), field("pdan1", 'N', 5, 2),
          field("pdan2", 'N', 5, 2), field("mena", 'C', 3)};
}

// One source row, its bases derived from the taxes: dan1 20 gives zdan1 100, dan2 5 gives zdan2
// 50, and zdan0 takes what is left of the total, which may be below zero. Columns not listed here,
// `mena` among them, are given no value. `str` has five characters, so the tests can see it cut to
// the width of stredisko.
Cells service(const std::string& cislo, const std::string& ico, double total, double dan1, double dan2) {
  return {{"fak_cis", C(cislo)},     {"pfak", C("P" + cislo)},        {"podnik", C("Firma " + ico)},
          {"podnik1", C("druhý")},   {"ulice", C("Hlavná 1")},        {"mesto", C("Nitra")},
          {"ico", C(ico)},           {"dic", C("2020" + ico)},        {"total", N(total)},
          {"zdan1", N(dan1 * 5)},    {"dan1", N(dan1)},               {"zdan2", N(dan2 * 10)},
          {"dan2", N(dan2)},         {"zdan0", N(total - dan1 * 6 - dan2 * 11)},
          {"d_pov", D(2024, 3, 5)},  {"d_fak", D(2024, 3, 6)},        {"d_spl", D(2024, 3, 20)},
          {"str", C("ABCDE")}};
}

struct Line {
  std::string pdoklad;
  double md, dal;
  std::string ucet, suv, nazov, strd;
};
// Keeps the order of the table, so the tests can address the lines of a document by position.
std::vector<Line> journal(const ImportFirm& f) {
  std::vector<Line> out;
  for (const auto& r : f.rows("i_dennik"))
    out.push_back({r.s("pdoklad"), r.n("ma_dat"), r.n("dal"), r.s("ucet"), r.s("suv_ucet"), r.s("nazov"),
                   r.s("stredisko")});
  return out;
}

// A child holding `table` of the firm folder exclusively until `quit` exists.
pid_t holdExclusive(const ImportFirm& f, const std::string& table) {
  // The two processes signal through files: the child writes `ready` once it has the table, and
  // the parent writes `quit` when the child may go.
  const std::string ready = f.path("ready"), quit = f.path("quit");
  pid_t pid = ::fork();
  if (pid == 0) {
    {
      // The inner block closes the table before _exit, which runs no destructors.
      auto t = xb::dbf::Table::open(f.path(table + ".dbf"), xb::dbf::OpenMode::Exclusive);
      xbtest::writeFile(ready, "1");
      // Gives up after about 20 seconds (4000 waits of 5 ms), so a parent that fails does not
      // leave the table held for good.
      for (int i = 0; i < 4000 && !fs::exists(quit); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::_exit(0);
  }
  // Waits about 10 seconds at most; the process id is returned even if `ready` has not appeared by
  // then.
  for (int i = 0; i < 2000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return pid;
}
// Ends the child started by holdExclusive. The wait comes before the removals: `quit` has to exist
// until the child has seen it, and once the child has ended the table is free. With both files
// gone, holdExclusive can be used again in the same folder.
void release(const ImportFirm& f, pid_t pid) {
  xbtest::writeFile(f.path("quit"), "1");
  int st = 0;
  ::waitpid(pid, &st, 0);
  fs::remove(f.path("quit"));
  fs::remove(f.path("ready"));
}

TEST(Munat, ServiceInvoicesWithPartnersJournalAndTheOlderContainer) {
  ImportFirm f;
  f.partners({{{"partner", C("0005")}, {"ico", C("12345678")}, {"nazov", C("Stará")}}});
  // F1 has a known partner, F2 and F3 share a new one, and F4 and F5 have no registration number.
  // F2 carries both taxes, F3 is negative with one tax, and the others have none.
  makeTable(f.path("zdroj.dbf"), munatFields(),
            {service("F1", "12345678", 100, 0, 0), service("F2", "87654321", 125, 20, 5),
             service("F3", "87654321", -60, 10, 0), service("F4", "", 50, 0, 0), service("F5", "", 50, 0, 0)});
  munat m;
  m.czdrojfa = f.path("zdroj.dbf");
  ASSERT_TRUE(m.import()) << (f.boxes().empty() ? "" : f.boxes()[0].text);
  EXPECT_TRUE(f.boxes().empty());
  EXPECT_EQ(layoutOf(f.path("i_doklady.dbf"))[4], "partner C(4)");

  auto docs = f.rows("i_doklady");
  ASSERT_EQ(docs.size(), 5u);
  EXPECT_EQ(docs[0].s("pdoklad"), "F1");
  // The invoice number comes from pfak, while the document key comes from fak_cis.
  EXPECT_EQ(docs[0].s("faktura"), "PF1");
  EXPECT_EQ(docs[0].s("typobratu"), "OF01");
  // ABCDE cut to the three characters of the older layout.
  EXPECT_EQ(docs[0].s("stredisko"), "ABC");
  EXPECT_EQ(docs[0].s("uzivatel"), "");
  EXPECT_EQ(docs[0].f.at("datum").julian(), xb::makeDate(2024, 3, 5));
  // the registration number fills its field: found, and the new one added once
  std::vector<std::string> partners;
  for (const auto& d : docs) partners.push_back(d.s("partner"));
  // F4 and F5 get a partner each: a blank number does not match the partner just added with a
  // blank number.
  EXPECT_EQ(partners, (std::vector<std::string>{"0005", "0006", "0006", "0007", "0008"}));
  auto prt = f.rows("partner");
  ASSERT_EQ(prt.size(), 4u);
  EXPECT_EQ(prt[1].s("ico"), "87654321");
  EXPECT_EQ(prt[1].s("nazov"), "Firma 87654321");
  EXPECT_EQ(prt[1].s("meno"), "druhý");
  EXPECT_EQ(prt[1].s("drc"), "202087654321");
  EXPECT_EQ(prt[1].s("druh_part"), "");

  auto j = journal(f);
  // A document has a debit and a credit line, and one more when it has tax. F1 therefore takes
  // positions 0 and 1, F2 2 to 4, F3 5 to 7, and F4 and F5 the last four.
  ASSERT_EQ(j.size(), 2u + 3u + 3u + 2u + 2u);
  EXPECT_EQ(j[0].md, 100);
  EXPECT_EQ(j[0].ucet + "/" + j[0].suv, "311/602");
  EXPECT_EQ(j[1].dal, 100);
  EXPECT_EQ(j[1].ucet + "/" + j[1].suv, "602/311");
  EXPECT_EQ(j[1].strd, "ABC");
  EXPECT_EQ(j[3].dal, 100);  // 125 less both taxes
  // Both taxes share one line: 20 + 5.
  EXPECT_EQ(j[4].dal, 25);
  EXPECT_EQ(j[4].ucet + "/" + j[4].suv + " " + j[4].nazov, "343/311 DPH na výstupe");
  EXPECT_EQ(j[5].md, -60);  // a credit note keeps its sign
  // The total of -60 less the tax of 10.
  EXPECT_EQ(j[6].dal, -70);

  auto dph = f.rows("i_dph");
  ASSERT_EQ(dph.size(), 5u);
  EXPECT_EQ(dph[1].n("suma"), 125);
  EXPECT_EQ(dph[1].n("vdan23t"), 20);
  EXPECT_EQ(dph[1].n("vdan5t"), 5);
  // This is zdan2 of the source row, 5 * 10.
  EXPECT_EQ(dph[1].n("vsum5t"), 50);
  EXPECT_EQ(dph[1].s("typ"), "Y");
  auto odb = f.rows("i_odbfakt");
  ASSERT_EQ(odb.size(), 5u);
  EXPECT_EQ(odb[0].s("nazov"), "Faktúra za služby");
  EXPECT_EQ(odb[0].f.at("dat_splat").julian(), xb::makeDate(2024, 3, 20));
  EXPECT_TRUE(fs::exists(f.path("zdroj.dbf")));

  // end to end: a new runtime on the files reads the lines through the view
  f.scope.reset();
  // The reset above ends the first runtime before this one starts, so the rows below have to come
  // from the files.
  f.scope = std::make_unique<xb::RuntimeScope>();
  f.setUp();
  auto& db = xb::dbc::databases().open(f.path("import.dbc"));
  xb::sql::Result r = xb::dbc::queryView(db, "idennik");
  ASSERT_EQ(r.rows.size(), 12u);
  // The view is read by position: column 0 is DOKLAD, 4 is MA_DAT and 11 is PARTNER.
  EXPECT_EQ(xb::rtrim(r.rows[0][0].str()), "F1");
  EXPECT_EQ(r.rows[0][4].toDouble(), 100);
  EXPECT_EQ(xb::rtrim(r.rows[0][11].str()), "0005");
}

// The columns of the source are checked before anything is written, so a missing one leaves
// neither a container nor a new partner behind, and the message names it.
TEST(Munat, ASourceWithoutAFieldWritesNothing) {
  ImportFirm f;
  Fields fields = munatFields();
  fields.pop_back();  // no `mena`
  makeTable(f.path("zdroj.dbf"), fields, {service("F1", "1", 10, 0, 0)});
  munat m;
  m.czdrojfa = f.path("zdroj.dbf");
  EXPECT_FALSE(m.import());
  ASSERT_EQ(f.boxes().size(), 1u);
  EXPECT_NE(f.boxes()[0].text.find("mena"), std::string::npos);
  EXPECT_FALSE(fs::exists(f.path("import.dbc")));
  EXPECT_TRUE(f.rows("partner").empty());

  m.czdrojfa = f.path("none.dbf");
  EXPECT_FALSE(m.import());
  // The boxes add up over both runs, so the file that does not exist brought one message of its
  // own.
  EXPECT_EQ(f.boxes().size(), 2u);
}

// The first document fails at its last table, which the child holds. Its rows for the other three
// tables must not stay either, or the journal would have lines of a document that is not whole.
TEST(Munat, ADocumentThatCannotBeWrittenWhollyLeavesNoneOfItsRows) {
  ImportFirm f;
  makeTable(f.path("zdroj.dbf"), munatFields(), {service("F1", "1", 120, 20, 0), service("F2", "2", 10, 0, 0)});
  ASSERT_TRUE(vytvorimpdbc(Rozlozenie::Starsie));
  // The container was just created in this process; it and its tables are closed so that the child
  // can open i_odbfakt exclusively.
  xb::dbc::databases().closeAll();
  xb::session().closeTables();
  pid_t holder = holdExclusive(f, "i_odbfakt");  // the last table of each document
  munat m;
  m.czdrojfa = f.path("zdroj.dbf");
  // The result is stored and checked later, so that the child is released before a failed ASSERT
  // can leave the test.
  const bool ok = m.import();
  release(f, holder);
  EXPECT_FALSE(ok);
  EXPECT_EQ(f.rows("i_doklady").size(), 0u);
  EXPECT_EQ(f.rows("i_dennik").size(), 0u);
  EXPECT_EQ(f.rows("i_dph").size(), 0u);
  ASSERT_FALSE(f.boxes().empty());
  EXPECT_NE(f.boxes().back().text.find("F1"), std::string::npos);
  EXPECT_TRUE(fs::exists(f.path("zdroj.dbf")));
  // run again with nobody holding it: both documents whole
  xb::session().closeTables();
  ASSERT_TRUE(m.import());
  EXPECT_EQ(f.rows("i_doklady").size(), 2u);
  // F1 has tax and makes three lines, F2 makes two.
  EXPECT_EQ(f.rows("i_dennik").size(), 5u);
  EXPECT_EQ(f.rows("i_odbfakt").size(), 2u);
  EXPECT_EQ(f.rows("partner").size(), 2u);  // the first run's partners were found again
}

TEST(Munat, TwoProcessesImportingAtOnceLoseNothing) {
  ImportFirm f;
  std::vector<Cells> a, b;
  for (int i = 0; i < 12; ++i) {
    // Rows 0, 3, 6 and 9 use the number SPOLOCNY in both files, so the two processes compete to
    // add that partner. The other eight numbers of each file are its own.
    a.push_back(service("A" + std::to_string(i), i % 3 ? "A" + std::to_string(i) : "SPOLOCNY", 10, 0, 0));
    b.push_back(service("B" + std::to_string(i), i % 3 ? "B" + std::to_string(i) : "SPOLOCNY", 10, 0, 0));
  }
  makeTable(f.path("a.dbf"), munatFields(), a);
  makeTable(f.path("b.dbf"), munatFields(), b);
  ASSERT_TRUE(vytvorimpdbc(Rozlozenie::Starsie));
  // Closed before the children start, so that they open the files themselves instead of inheriting
  // open ones.
  xb::dbc::databases().closeAll();
  xb::session().closeTables();
  auto rc = inChildren(2, [&](int who) {
    ChildFirm c(f.dir.str());
    munat m;
    m.czdrojfa = f.path(who ? "b.dbf" : "a.dbf");
    return m.import() ? 0 : 2;
  });
  for (int r : rc) EXPECT_EQ(r, 0);
  EXPECT_EQ(f.rows("i_doklady").size(), 24u);
  EXPECT_EQ(f.rows("i_dennik").size(), 48u);
  auto prt = f.rows("partner");
  // Eight partners from each file and one that they share.
  EXPECT_EQ(prt.size(), 8u + 8u + 1u);
  std::set<std::string> codes;
  for (const auto& p : prt) codes.insert(p.s("partner"));
  // A code given to two partners would make the set smaller than the table.
  EXPECT_EQ(codes.size(), prt.size());
  // every document's partner has the document's registration number
  std::map<std::string, std::string> icoOf;
  for (const auto& p : prt) icoOf[p.s("partner")] = p.s("ico");
  for (const auto& d : f.rows("i_doklady")) {
    const std::string n = d.s("pdoklad");
    // A7 gives 7, which 3 does not divide, so the partner must carry the number A7, the same text
    // as the document key.
    const int i = std::stoi(n.substr(1));
    EXPECT_EQ(icoOf[d.s("partner")], i % 3 ? n : "SPOLOCNY") << n;
  }
}

TEST(Munat, AnImportKilledPartWayLeavesWholeDocumentsOnly) {
  ImportFirm f;
  std::vector<Cells> rows;
  // Each document has one tax, so a whole one is three journal lines and one row in each of the
  // other tables. The shared number 111 makes a single partner.
  for (int i = 0; i < 3000; ++i) rows.push_back(service("K" + std::to_string(i), "111", 120, 20, 0));
  makeTable(f.path("zdroj.dbf"), munatFields(), rows);
  ASSERT_TRUE(vytvorimpdbc(Rozlozenie::Starsie));
  xb::dbc::databases().closeAll();
  xb::session().closeTables();
  // The size without records. The parent waits until the journal has grown by 8000 bytes (40 *
  // 200), a sign that documents have reached the disk, or until about 4 seconds have passed.
  const auto emptySize = fs::file_size(f.path("i_dennik.dbf"));
  pid_t pid = ::fork();
  if (pid == 0) {
    ChildFirm c(f.dir.str());
    munat m;
    m.czdrojfa = f.path("zdroj.dbf");
    m.import();
    ::_exit(0);
  }
  // killed once some documents are on disk
  for (int i = 0; i < 4000 && fs::file_size(f.path("i_dennik.dbf")) < emptySize + 40 * 200; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(pid, SIGKILL);
  // SIGKILL gives the child no chance to tidy up. After the wait it is gone, and its file locks
  // with it, before the tables are read.
  int st = 0;
  ::waitpid(pid, &st, 0);
  auto docs = f.rows("i_doklady");
  auto lines = f.rows("i_dennik");
  auto dph = f.rows("i_dph");
  auto odb = f.rows("i_odbfakt");
  EXPECT_GT(docs.size(), 0u);
  // With all 3000 documents present the kill would have come too late, and the test would prove
  // nothing.
  EXPECT_LT(docs.size(), 3000u) << "the run ended before it was killed";
  EXPECT_EQ(lines.size(), docs.size() * 3);
  EXPECT_EQ(dph.size(), docs.size());
  EXPECT_EQ(odb.size(), docs.size());
  // K0, K1 and so on without a gap: what survived is the beginning of the source in its order, and
  // i_odbfakt holds the same documents.
  for (size_t i = 0; i < docs.size(); ++i) {
    EXPECT_EQ(docs[i].s("pdoklad"), "K" + std::to_string(i));
    EXPECT_EQ(odb[i].s("pdoklad"), docs[i].s("pdoklad"));
  }
  EXPECT_EQ(f.rows("partner").size(), 1u);
}

// The columns of the goods invoice source. The document number is numeric here, unlike in
// munatFields, and has to come out as the text 1001.
Fields bolvenitFields() {
  return {field("cislodokl", 'N', 8, 0), field("jmeno", 'C', 30),    field("jmeno2", 'C', 30),
          field("ulice", 'C', 30),       field("mesto", 'C', 30),    field("psc", 'C', 6),
          field("ico", 'C', 12),         field("dic", 'C', 14),      field("typdokladu", 'N', 3, 0),
          field("uhrada", 'N', 1, 0),    field("celkem", 'N', 12, 2), field("zakldphs", 'N', 12, 2),
          field("dphs", 'N', 12, 2),     field("zakldphz", 'N', 12, 2), field("dphz", 'N', 12, 2),
          field("zakl0", 'N', 12, 2),    field("zaokr", 'N', 6, 2),  field("datodeslan", 'D'),
          field("datumzdani", 'D'),      field("datzadano", 'D'),    field("splatnost", 'N', 3, 0),
          field("zakazka", 'C', 10),     field("ucet", 'C', 20),     field("banka", 'C', 4),
          field("varsymb", 'C', 10),     field("konstsymb", 'C', 4), field("sklad", 'C', 3),
          field("mena", 'C', 3)};
}

// The amounts balance: base 99.6, tax 21 and rounding 0.4 make 121. An uhrada of 0 gives an
// invoice and 1 a cash sale. The registration number is fixed, so the rows share one partner
// whatever name they carry.
Cells goods(double cislo, double uhrada, const std::string& jmeno) {
  return {{"cislodokl", N(cislo)},   {"typdokladu", N(10)},        {"uhrada", N(uhrada)},
          {"celkem", N(121)},        {"zakldphs", N(99.6)},        {"dphs", N(21)},
          {"zaokr", N(0.4)},         {"zakazka", C("AB12X")},      {"datzadano", D(2024, 3, 1)},
          {"datodeslan", D(2024, 3, 2)}, {"datumzdani", D(2024, 3, 3)}, {"splatnost", N(14)},
          {"dic", C("2020123456")},  {"ico", C("11223344")},       {"jmeno", C(jmeno)},
          {"mesto", C("Brno")},      {"psc", C("60200")}};
}

TEST(Bolvenit, GoodsInvoicesAndCashSalesFromACodePage852Table) {
  for (int mark : {852, 0}) {
    ImportFirm f;
    // Without a mark the bytes are 852 all the same: "¬" is byte 172 in 1250, "Č" in 852.
    makeSource(f.path("zdroj.dbf"), bolvenitFields(),
               {goods(1001, 0, mark ? "Čierny" : "\u00ACierny"), goods(1002, 1, "Iný")}, mark);
    // Both rounds start from the same first byte, so the import has to read it as 852 with the
    // mark and without it.
    EXPECT_EQ(rawField(f.path("zdroj.dbf"), 1, "jmeno")[0], char(172));
    bolvenit b;
    b.czdrojfa = f.path("zdroj.dbf");
    ASSERT_TRUE(b.import()) << mark;
    EXPECT_EQ(layoutOf(f.path("i_dph.dbf"))[16], "kv C(2)");
    auto docs = f.rows("i_doklady");
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].s("pdoklad") + "|" + docs[0].s("doklad") + "|" + docs[0].s("faktura"), "1001|1001|1001");
    EXPECT_EQ(docs[0].s("typobratu"), "OF02");
    EXPECT_EQ(docs[0].s("stredisko"), "AB12");
    EXPECT_EQ(docs[0].s("zakazka"), "AB12X");
    EXPECT_EQ(docs[1].s("typobratu"), "OF01");  // a cash sale stays OF01
    auto odb = f.rows("i_odbfakt");
    ASSERT_EQ(odb.size(), 1u);  // none for the cash sale
    // The due date is datzadano plus splatnost, 1 March and 14 days; the two later dates of the
    // row do not count.
    EXPECT_EQ(odb[0].f.at("dat_splat").julian(), xb::makeDate(2024, 3, 15));
    EXPECT_EQ(odb[0].s("nazov"), "Faktúra za tovar");
    auto dph = f.rows("i_dph");
    ASSERT_EQ(dph.size(), 2u);
    EXPECT_EQ(dph[0].s("kv"), "A1");
    auto j = journal(f);
    // Four lines a document: total, base, tax and rounding. The invoice has positions 0 to 3, the
    // cash sale 4 to 7.
    ASSERT_EQ(j.size(), 8u);
    EXPECT_EQ(j[0].md, 121);
    EXPECT_EQ(j[0].ucet + "/" + j[0].suv, "311200/604AB1");
    EXPECT_DOUBLE_EQ(j[1].dal, 99.6);
    EXPECT_EQ(j[1].ucet, "604AB1");
    EXPECT_EQ(j[2].dal, 21);
    EXPECT_EQ(j[2].ucet + " " + j[2].nazov, "343020 DPH na výstupe");
    EXPECT_DOUBLE_EQ(j[3].dal, 0.4);
    EXPECT_EQ(j[3].ucet + " " + j[3].nazov + " " + j[3].strd, "648100 Zaokrúhlenie AB12");
    // The cash sale is posted to 211100 where the invoice uses 311200, and its second account ends
    // in 2 instead of 1.
    EXPECT_EQ(j[4].ucet + "/" + j[4].suv, "211100/604AB2");
    // one new partner (the second document finds it), its name in 1250
    auto prt = f.rows("partner");
    ASSERT_EQ(prt.size(), 1u);
    EXPECT_EQ(prt[0].s("druh_part") + prt[0].s("formapodn"), "DDP");
    // The second document says Iný, but a partner that is found keeps the name it has.
    EXPECT_EQ(prt[0].s("nazov"), "Čierny");
    // Byte 200 is "Č" in code page 1250; a plain copy of the source byte would have left 172.
    EXPECT_EQ(rawField(f.path("partner.dbf"), 1, "nazov")[0], char(200));
    EXPECT_EQ(prt[0].s("psc"), "60200");
  }
}

// An empty path and a file that does not open have different messages, and both end the import
// before a container is created.
TEST(Bolvenit, MessagesOfAnEmptyPathAndASourceThatDoesNotOpen) {
  ImportFirm f;
  bolvenit b;
  EXPECT_FALSE(b.import());
  b.czdrojfa = f.path("none.dbf");
  EXPECT_FALSE(b.import());
  ASSERT_EQ(f.boxes().size(), 2u);
  EXPECT_EQ(f.boxes()[0].text, "Nemáte vybraný súbor...");
  EXPECT_EQ(f.boxes()[0].title, "Import");
  EXPECT_EQ(f.boxes()[1].text, "Nepodarilo sa otvoriť vybraný súbor...");
  EXPECT_FALSE(fs::exists(f.path("import.dbc")));
}

}  // namespace
}  // namespace trav::importstest

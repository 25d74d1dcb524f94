/*
 * Checks how the pdata object brings DOS tables into the Windows ones. _dosconvdbf writes
 * converted copies into the _dosconvadr folder, as listed in data29.dbf, and _dosappend then moves
 * those copies into the live tables in cwinadr, so the two must run in that order. _dosimport and
 * _dossklad work inside the copy folder, so their tests write the copies by hand and skip the
 * conversion. Open tables live in the shared xb::session, and the tests close them before reading
 * the files from outside or starting the next step. _dosmzdy is separate and merges two payroll
 * tables in place.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "backup/pdata.h"
#include "backup/tests/backup_test_util.h"
#include "frame/opendbf.h"
#include "xbase/value/date.h"
#include "xbase/vars/object.h"

using namespace baktest;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Letters of the DOS code page that the Windows code page has too.
const std::string kKamenicky = "čüéďäĎŤčěĚĹÍľĺÄÁÉžŽôöÓůÚýÖÜŠĽÝŘťáíóúňŇŮÔšřŕŔ";

// One field of every row as an independent reader sees it, one per line.
std::string readBack(const std::string& path, const std::string& field) {
  // The script is written next to the table, and its error output is joined to the result, so a
  // failed read shows up as a text mismatch. Trailing field padding is stripped before printing.
  std::string py = path + ".py";
  xbtest::writeFile(py, "import dbfread,sys\n"
                        "t=dbfread.DBF(sys.argv[1],encoding='cp1250')\n"
                        "for r in t:\n"
                        "  print(str(r['" + xb::upper(field) + "']).rstrip())\n");
  return run("/usr/bin/python3 " + py + " " + path + " 2>&1");
}

// A converter whose move can be made to fail at one chosen table. append_before receives the
// table's alias, which is put in upper case before comparing, so failOn must itself be in upper
// case; left empty, it stops nothing.
struct Conv : trav::pdata {
  std::string failOn;
  void append_before(const std::string& a) override {
    if (!failOn.empty() && xb::upper(a) == failOn) throw xb::Error(1105, "simulated write failure");
  }
};

struct PEnv : Env {
  std::string dos, win;
  PEnv() {
    dos = dir / "ZALDOS";
    win = dir / "WDATA";
    fs::create_directories(win);
    auto c = [](const char* n, int w) { return xb::dbf::field(n, 'C', w); };
    // A row links a DOS file to its Windows table, and stpolia and npolia pair the old and new
    // field names by position: ico becomes partner, naz becomes nazov. The copy of OSN.DBF is
    // named after alias29, josnova, and not after malias, J_OSNOVA. CHYBA.DBF is listed but never
    // written, which gives the missing-file case.
    table(dir / "DBQVTABINI/data29.dbf",
          {c("daba", 12), c("malias", 10), c("alias30", 10), c("alias29", 10), c("podm", 1), c("apl", 1),
           c("stpolia", 60), c("npolia", 60), c("primkey", 40)},
          {{C("FIRMY.DBF"), C("PARTNER"), C("partner"), C(""), C(""), C("U"), C("ico,naz"), C("partner,nazov"),
            C("partner")},
           {C("STR.DBF"), C("STREDIS"), C("stredis"), C(""), C(""), C("U"), C(""), C(""), C("")},
           {C("OSN.DBF"), C("J_OSNOVA"), C(""), C("josnova"), C(""), C("J"), C(""), C(""), C("")},
           // single-entry only: passed over in double entry
           {C("JDEN.DBF"), C("JDENNIK"), C("jdennik"), C(""), C("J"), C("U"), C(""), C(""), C("")},
           // empty DOS table: no copy, the Windows table is left alone
           {C("PRAZD.DBF"), C("PRAZDNA"), C("prazdna"), C(""), C(""), C("U"), C(""), C(""), C("")},
           {C("CHYBA.DBF"), C("CHYBA"), C("chyba"), C(""), C(""), C("U"), C(""), C(""), C("")}});
    // The code 12 appears twice so that the move has a duplicate to sort out, and the letters from
    // kKamenicky test the code page conversion.
    dosTable(dos + "/FIRMY.DBF", {c("ico", 3), c("naz", 60)},
             {{C("12"), C(kKamenicky)}, {C(""), C("bez kódu")}, {C("12"), C("dvojník")}, {C("7"), C("sedem")}});
    // The codes are out of order on purpose: the converted copy must come out as 1, 12, 123, with
    // each code's parent ahead of it.
    dosTable(dos + "/STR.DBF", {c("stredisko", 3)}, {{C("123")}, {C("1")}, {C("12")}});
    dosTable(dos + "/OSN.DBF", {c("znak", 6), c("int_sym", 3), c("nazov_uctu", 30)},
             {{C("NSP12"), C("1"), C("náklady")}, {C("A-1"), C("*"), C("x")}, {C("PRO1Q"), C(""), C("y")}});
    dosTable(dos + "/JDEN.DBF", {c("doklad", 10)}, {{C("PS  1")}});
    dosTable(dos + "/PRAZD.DBF", {c("kod", 3)}, {});
    // the Windows tables
    table(win + "/partner.dbf", {c("partner", 4), c("nazov", 60)}, {{C("9999"), C("stará firma")}});
    table(win + "/prazdna.dbf", {c("kod", 3)}, {{C("old")}});
  }
  // The folders are assigned after Init so that Init cannot replace them. Public variables that
  // Init reads, such as e_rok and druc, must be declared before this call.
  std::shared_ptr<Conv> converter() {
    auto z = std::make_shared<Conv>();
    z->Init();
    z->_doszdroj = dos;
    z->cwinadr = win;
    return z;
  }
  // The folder is read from the object at the time of the call, so a path taken before _dosconvadr
  // changes would point to the old place.
  std::string conv(const std::shared_ptr<Conv>& z, const std::string& f) {
    return xb::os::resolve(z->_dosconvadr) + "/" + f;
  }
};

}  // namespace

TEST(DosData, InitDeclaresTheBookkeepingFlagsAndTheYear) {
  PEnv e;
  // Both variables have to exist before converter() runs Init: e_rok becomes aktrok, and druc with
  // J gives lpodv false and ljedn true.
  xb::vars().declarePublic("e_rok").value = N(2026);
  xb::vars().declarePublic("druc").value = C("J");
  auto z = e.converter();
  EXPECT_EQ(z->aktrok, 2026);
  EXPECT_FALSE(xb::vars().find("lpodv")->value.asBool());
  EXPECT_TRUE(xb::vars().find("ljedn")->value.asBool());
  // by name, as the programs create it
  trav::registerPdata();
  auto o = xb::createObject("pdata");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->get("_dosapl").str(), "UMSHJ");
}

TEST(DosData, TablesConvertWithLettersWiderPartnersAndTreeKeys) {
  PEnv e;
  auto z = e.converter();
  EXPECT_TRUE(z->_dosconvdbf());
  // The session must let go of the tables before dbfread and Table::open read the files directly.
  xb::session().closeTables();
  EXPECT_EQ(xb::os::resolve(z->_dosconvadr), e.firm + "/convdoswin");
  // every letter comes out as its Windows letter, read by an independent reader
  std::string names = readBack(e.conv(z, "PARTNER.DBF"), "nazov");
  EXPECT_EQ(names, kKamenicky + "\nbez kódu\ndvojník\nsedem\n");
  auto f = xb::dbf::Table::open(e.conv(z, "PARTNER.DBF"), xb::dbf::OpenMode::ReadOnly);
  // The DOS field ico was 3 wide. The copy gets 4, the width of partner in the Windows table,
  // which leaves room for the added leading zero.
  EXPECT_EQ(f->fields()[0].width, 4);
  f.reset();
  // One zero is put in front of the code rather than padding it to a fixed length: 12 becomes 012,
  // but 7 becomes 07 and not 007.
  EXPECT_EQ(rowsOf(e.conv(z, "PARTNER.DBF"), {"partner"}), (Rows{{"012"}, {""}, {"012"}, {"07"}}));
  // key is the code with an underscore, and parent is the key one level up: 123 hangs under 12_,
  // 12 under 1_, and 1 under 0_, the top of the tree.
  EXPECT_EQ(rowsOf(e.conv(z, "STREDIS.DBF"), {"stredisko", "key", "parent"}),
            (Rows{{"1", "1_", "0_"}, {"12", "12_", "1_"}, {"123", "123_", "12_"}}));
  // Here the rows keep their DOS order. The parents NSP_ and PR_ come from the account code
  // itself, as no row has the code NSP or PR. The row with * in int_sym is the one that gets
  // nesuvisiac, and PRO1Q is the one that gets nepenazny.
  EXPECT_EQ(rowsOf(e.conv(z, "JOSNOVA.DBF"), {"znak", "key", "parent", "nazov", "nesuvisiac", "nepenazny"}),
            (Rows{{"NSP12", "NSP12_", "NSP_", "náklady", ".F.", ".F."},
                  {"A-1", "A-1_", "0_", "x", ".T.", ".F."},
                  {"PRO1Q", "PRO1Q_", "PR_", "y", ".F.", ".T."}}));
  auto j = xb::dbf::Table::open(e.conv(z, "JOSNOVA.DBF"), xb::dbf::OpenMode::ReadOnly);
  // Six characters hold a five-character code and its underscore, as in NSP12_.
  EXPECT_EQ(j->fields()[3].width, 6);  // key
  j.reset();
  // a row for single entry, an empty DOS table and a missing file give no copy
  EXPECT_FALSE(fs::exists(e.conv(z, "JDENNIK.DBF")));
  EXPECT_FALSE(fs::exists(e.conv(z, "PRAZDNA.DBF")));
  EXPECT_FALSE(z->_dosdph);
}

TEST(DosData, TheMoveReplacesRowsKeepsFirstOfEqualKeysAndLeavesOthersAlone) {
  PEnv e;
  auto z = e.converter();
  ASSERT_TRUE(z->_dosconvdbf());
  xb::session().closeTables();
  EXPECT_TRUE(z->_dosappend());
  xb::session().closeTables();
  // Four converted rows become three. The second 012 is left out because the first one with that
  // key wins, and the old 9999 row is gone.
  EXPECT_EQ(rowsOf(e.win + "/partner.dbf", {"partner", "nazov"}),
            (Rows{{"012", kKamenicky}, {"", "bez kódu"}, {"07", "sedem"}}));
  EXPECT_EQ(readBack(e.win + "/partner.dbf", "nazov"), kKamenicky + "\nbez kódu\nsedem\n");
  // The duplicate is not lost: it is kept in a table named DEL plus the table name, beside the
  // converted copies.
  EXPECT_EQ(rowsOf(e.conv(z, "DELPARTNER.DBF"), {"partner", "nazov"}), (Rows{{"012", "dvojník"}}));
  // no converted copy: the Windows table keeps its rows
  EXPECT_EQ(rowsOf(e.win + "/prazdna.dbf", {"kod"}), (Rows{{"old"}}));
}

TEST(DosData, AFailingMoveLeavesTheLiveTableAndIsReported) {
  PEnv e;
  // The environment makes no live stredis table, so the test adds one with an old row 9 to show
  // that the move still reaches the table after the failing one.
  table(e.win + "/stredis.dbf", {xb::dbf::field("stredisko", 'C', 3), xb::dbf::field("key", 'C', 5),
                                 xb::dbf::field("parent", 'C', 4)},
        {{C("9"), C("9_"), C("0_")}});
  auto z = e.converter();
  ASSERT_TRUE(z->_dosconvdbf());
  xb::session().closeTables();
  // The value matches the alias passed to append_before, so the move of partner is interrupted
  // while stredis goes through. _dosappend still answers false because one table failed.
  z->failOn = "PARTNER";
  EXPECT_FALSE(z->_dosappend());
  xb::session().closeTables();
  EXPECT_EQ(rowsOf(e.win + "/partner.dbf", {"partner", "nazov"}), (Rows{{"9999", "stará firma"}}));
  bool reported = false;
  // xb::contains takes the sought text first and the searched text second. Both words must be in
  // the same message, so the report has to name the table and say that it was left unchanged.
  for (const auto& s : e.shown->shown) reported |= xb::contains("PARTNER", s.text) && xb::contains("nezmenené", s.text);
  EXPECT_TRUE(reported);
  // the next table follows
  EXPECT_EQ(rowsOf(e.win + "/stredis.dbf", {"stredisko"}), (Rows{{"1"}, {"12"}, {"123"}}));
}

TEST(DosData, ATableInUseByAnotherProgramIsLeftAlone) {
  PEnv e;
  auto z = e.converter();
  ASSERT_TRUE(z->_dosconvdbf());
  xb::session().closeTables();
  // The second user holds partner.dbf open during the move, which makes _dosappend answer false.
  // It is released before rowsOf opens the file, so the check reads the table undisturbed.
  OtherUser other(e.win + "/partner.dbf", 0, e.dir.str());
  EXPECT_FALSE(z->_dosappend());
  other.release();
  xb::session().closeTables();
  EXPECT_EQ(rowsOf(e.win + "/partner.dbf", {"partner"}), (Rows{{"9999"}}));
}

TEST(DosData, AMoveKilledBeforeItsCommitLeavesTheTable) {
  PEnv e;
  // The whole sequence, conversion included, runs inside the function that gets killed, so no
  // converter object survives into the checks. Status 9 matches the Linux signal number of a kill,
  // which shows that the work was cut off and did not finish.
  int status = killedAtCommit([&] {
    auto z = e.converter();
    z->_dosconvdbf();
    xb::session().closeTables();
    z->_dosappend();
  });
  EXPECT_EQ(status, 9);
  xb::session().closeTables();
  // the next open recovers the unfinished change
  {
    // Nothing is read through this area; the table is opened through the session just for the
    // recovery that opening sets off, and must be closed again before rowsOf reads it.
    xb::UseOptions o;
    o.table = e.win + "/partner.dbf";
    o.alias = "partner";
    o.newArea = true;
    xb::session().use(o);
  }
  xb::session().closeTables();
  EXPECT_EQ(rowsOf(e.win + "/partner.dbf", {"partner", "nazov"}), (Rows{{"9999", "stará firma"}}));
}

TEST(DosData, PayrollMastersMergeByEmployeeNumber) {
  PEnv e;
  std::string f = e.dir / "MZDY";
  table(f + "/M_KMEN.DBF", {xb::dbf::field("cis_prac", 'C', 5), xb::dbf::field("meno", 'C', 20)},
        {{C("00001"), C("Ľubo")}, {C("00002"), C("Šimon")}});
  table(f + "/P_KMEN.DBF",
        {xb::dbf::field("cis_prac", 'C', 5), xb::dbf::field("plat", 'N', 10, 2), xb::dbf::field("funkcia", 'C', 15)},
        {{C("00002"), N(1234.5), C("vedúci")}});
  auto z = e.converter();
  EXPECT_TRUE(z->_dosmzdy(f));
  auto t = xb::dbf::Table::open(f + "/M_KMEN.DBF", xb::dbf::OpenMode::ReadOnly);
  // Two fields of M_KMEN and three of P_KMEN make four, as the shared cis_prac is not added twice.
  // The new fields must keep their type, width and decimals.
  ASSERT_EQ(t->fields().size(), 4u);
  EXPECT_EQ(t->fields()[2].type, 'N');
  EXPECT_EQ(t->fields()[2].width, 10);
  EXPECT_EQ(t->fields()[2].decimals, 2);
  t.reset();
  // Employee 00001 has no row in P_KMEN, so the numeric plat reads as 0 there. rowsOf shows 1234.5
  // as 1234, which is why the two decimals are checked on the field definition above.
  EXPECT_EQ(rowsOf(f + "/M_KMEN.DBF", {"cis_prac", "meno", "plat", "funkcia"}),
            (Rows{{"00001", "Ľubo", "0", ""}, {"00002", "Šimon", "1234", "vedúci"}}));
  EXPECT_FALSE(z->_dosmzdy(e.dir / "NIC"));
}

TEST(DosData, DisketteAndDosRestoreMethodsAnswerByName) {
  PEnv e;
  // createObject finds a class by name once it is registered, so this has to come before the call
  // below. Init is then called by name as well.
  trav::registerBackup();
  auto o = xb::createObject("zalohy");
  ASSERT_TRUE(o);
  o->call("Init");
  // a drive that is not mapped is missing
  EXPECT_EQ(o->call("testfdd", {C("Q")}).toDouble(), 2);
  // With lpovolobnovu false the restore is refused, and rozpakdos reports that as false.
  o->set("lpovolobnovu", L(false));
  EXPECT_FALSE(o->call("rozpakdos").asBool());
}

TEST(DosData, BooksGiveOneDocumentPerKeyAndTheBooksLinkToIt) {
  PEnv e;
  auto z = e.converter();
  z->aktrok = 2000;
  // _dosconvdbf is not run here, so the VAT flag and the folder of converted copies are set by
  // hand.
  z->_dosdph = true;
  z->_dosconvadr = e.dir / "CONV";
  std::string cv = z->_dosconvadr;
  auto c = [](const char* n, int w) { return xb::dbf::field(n, 'C', w); };
  auto n = [](const char* f) { return xb::dbf::field(f, 'N', 12, 2); };
  auto d = [](int y, int m, int day) { return Value::date(xb::julianFromYmd(y, m, day)); };
  // Both rows have the same date, document, partner and invoice, so they must share one document.
  table(cv + "/PODBFAKT.DBF", {xb::dbf::field("datum", 'D', 8), c("doklad", 10), c("partner", 4), c("faktura", 10), n("cena")},
        {{d(2026, 3, 1), C("F1"), C("012"), C("2026001"), N(100)}, {d(2026, 3, 1), C("F1"), C("012"), C("2026001"), N(5)}});
  std::vector<std::vector<Value>> journal;
  // The 56 journal rows have different document numbers and give 56 documents. They take the
  // numbers 2 to 57, which pushes the VAT documents to 58 and beyond.
  for (int i = 1; i <= 56; ++i) journal.push_back({d(2026, 4, 1), C("J" + std::to_string(i)), C(""), C(""), N(i), N(0)});
  table(cv + "/PDENNIK.DBF",
        {xb::dbf::field("datum", 'D', 8), c("doklad", 10), c("partner", 4), c("faktura", 10), n("ma_dat"), n("dal")},
        journal);
  std::vector<xb::FieldDef> vat = {xb::dbf::field("datum", 'D', 8), c("doklad", 10), c("partner", 4), c("faktura", 10),
                                   n("psum5t"), n("pdan5t"), n("psum0"), c("f_doklad", 10), xb::dbf::field("f_datum", 'D', 8)};
  table(cv + "/PDPH.DBF", vat,
        {{d(2026, 5, 1), C("D1"), C("012"), C("2026001"), N(-10), N(5), N(0), C(""), d(0, 0, 0)},
         {d(2026, 5, 9), C("D1"), C("012"), C("2026001"), N(0), N(0), N(7), C("X9"), d(2026, 5, 2)}});
  table(cv + "/PDFDPH.DBF", vat, {{d(2026, 6, 1), C("N1"), C("013"), C("2026002"), N(0), N(0), N(0), C(""), d(0, 0, 0)}});
  ASSERT_TRUE(z->_dosimport());
  xb::session().closeTables();
  auto docs = rowsOf(cv + "/DOKLADY.DBF", {"doklad", "partner", "odkial", "pdoklad"});
  // One document comes from the invoices, 56 from the journal, and three from the VAT tables: D1,
  // N1 and X9.
  ASSERT_EQ(docs.size(), 1u + 56u + 3u);
  // pdoklad is the document's running number, right-aligned in 14 characters: 13 spaces before 1,
  // 12 before 57. Books are linked to it by this text, so the padding must be the same in them.
  EXPECT_EQ(docs[0], (std::vector<std::string>{"F1", "012", "podbfakt", std::string(13, ' ') + "1"}));
  EXPECT_EQ(docs[56], (std::vector<std::string>{"J56", "", "pdennik", std::string(12, ' ') + "57"}));
  EXPECT_EQ(docs[57][0], "D1");
  EXPECT_EQ(docs[58][0], "N1");
  EXPECT_EQ(docs[59][0], "X9");
  // the VAT document takes the date of the row processed last
  {
    auto t = xb::DbfCursor::open(cv + "/DOKLADY.DBF", xb::dbf::OpenMode::ReadOnly, true);
    // Records are counted from 1, so record 58 is docs[57], the document D1. Its two rows are
    // dated 1 and 9 May.
    t->go(58);
    EXPECT_EQ(t->get("datumzdpln").julian(), xb::julianFromYmd(2026, 5, 9));
  }
  // each tax counted twice: -10 + 2 x 5 is no amount
  EXPECT_EQ(rowsOf(cv + "/PDPH.DBF", {"doklad", "typ", "pdoklad"}),
            (Rows{{"D1", "Y", std::string(12, ' ') + "58"},
                  {"D1", "V", std::string(12, ' ') + "58"},
                  {"N1", "N", std::string(12, ' ') + "59"},
                  {"X9", "Q", std::string(12, ' ') + "60"}}));
  // primkey numbers the rows, 1 and 2, while pdoklad names the shared document 1.
  EXPECT_EQ(rowsOf(cv + "/PODBFAKT.DBF", {"typobratu", "primkey", "pdoklad"}),
            (Rows{{"OF01", "1", std::string(13, ' ') + "1"}, {"OF01", "2", std::string(13, ' ') + "1"}}));
}

TEST(DosData, StockMovementsGroupIntoDocumentsWithTheirKeys) {
  PEnv e;
  auto z = e.converter();
  z->_dosconvadr = e.dir / "CONV";
  std::string cv = z->_dosconvadr;
  auto c = [](const char* n, int w) { return xb::dbf::field(n, 'C', w); };
  auto n = [](const char* f) { return xb::dbf::field(f, 'N', 12, 2); };
  auto d = [](int day) { return Value::date(xb::julianFromYmd(2026, 1, day)); };
  std::vector<xb::FieldDef> f = {xb::dbf::field("datum", 'D', 8), c("dod_list", 10), c("partner", 4), c("pr_vyd", 1),
                                 c("druh_poh", 2), n("mnozstvo"), n("nak_cena"), n("pr_cena")};
  std::vector<std::vector<Value>> mov;
  // 122 receipts on the 1st, then on the 2nd a receipt and an issue numbered alike, then an issue
  for (int i = 1; i <= 122; ++i) mov.push_back({d(1), C("R" + std::to_string(i)), C("012"), C("P"), C("1"), N(1), N(2), N(0)});
  // This issue is entered before the A1 rows but must come out after them, which shows that
  // documents are ordered within the day by number and not by entry.
  mov.push_back({d(2), C("V123456"), C("012"), C("V"), C("2"), N(2), N(10), N(15)});
  mov.push_back({d(2), C("A1"), C("012"), C("P"), C("1"), N(3), N(4), N(0)});
  mov.push_back({d(2), C("A1"), C("012"), C("V"), C("2"), N(1), N(4), N(6)});
  mov.push_back({d(2), C("V123456"), C("012"), C("V"), C("2"), N(-1), N(10), N(15)});  // returned
  table(cv + "/SKL_POH.DBF", f, mov);
  // This table gives the issues their purchase value in place of the movement price: V123456 has 2
  // pieces at 9, so 18, where the movement row alone would give 2 x 10.
  table(cv + "/SKL_PNC.DBF", {xb::dbf::field("datum", 'D', 8), c("dod_list", 10), c("partner", 4), c("pr_vyd", 1),
                              n("mnozstvo"), n("nak_cena")},
        {{d(2), C("V123456"), C("012"), C("V"), N(2), N(9)}, {d(2), C("A1"), C("012"), C("V"), N(1), N(4)}});
  ASSERT_TRUE(z->_dossklad());
  auto docs = rowsOf(cv + "/SKL_DOKL.DBF", {"id_dl", "dod_list", "pr_vyd", "druh_poh", "nak_cena", "pr_cena"});
  // The 126 movements make 125 documents: 122 receipts, the A1 receipt, the A1 issue, and V123456,
  // whose issue and return share one.
  ASSERT_EQ(docs.size(), 125u);
  // id_dl is the delivery note number, an underscore and the running number, zero-filled to 14
  // characters in total: R1_ leaves 11 digits, V123456_ just 6. druh_poh is widened from 1 to 01.
  EXPECT_EQ(docs[0], (std::vector<std::string>{"R1_00000000001", "R1", "P", "01", "2", "0"}));
  // The amounts are quantity times price: 3 x 4 = 12 for the receipt. The issue with the same
  // number A1 stays a separate document because pr_vyd differs.
  EXPECT_EQ(docs[122], (std::vector<std::string>{"A1_00000000123", "A1", "P", "01", "12", "0"}));
  EXPECT_EQ(docs[123], (std::vector<std::string>{"A1_00000000124", "A1", "V", "02", "4", "6"}));
  // the FIFO value 18 lowered by the returned row's 10
  EXPECT_EQ(docs[124], (std::vector<std::string>{"V123456_000125", "V123456", "V", "02", "8", "15"}));
  // each movement row goes to its own document, rows in their documents' order
  auto rows = rowsOf(cv + "/SKL_POH.DBF", {"dod_list", "pr_vyd", "id_dl"});
  ASSERT_EQ(rows.size(), 126u);
  EXPECT_EQ(rows[122], (std::vector<std::string>{"A1", "P", "A1_00000000123"}));
  EXPECT_EQ(rows[123], (std::vector<std::string>{"A1", "V", "A1_00000000124"}));
  EXPECT_EQ(rows[124][2], "V123456_000125");
  EXPECT_EQ(rows[125][2], "V123456_000125");
  // The purchase rows get the same keys as the movements and come out in document order, A1 first,
  // although V123456 was entered first.
  EXPECT_EQ(rowsOf(cv + "/SKL_PNC.DBF", {"id_dl"}), (Rows{{"A1_00000000124"}, {"V123456_000125"}}));
}

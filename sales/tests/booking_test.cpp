/*
 * Posts sales through zaucttrzby() and checks the rows that land in the accounting tables. A
 * typical test builds a BookingFirm, adjusts its settings, opens a form, fills it with sale(),
 * posts, and reads the DBF files back from disk, so it sees what was stored and not what the form
 * holds. Settings and extra tables have to be ready before the form is opened, and header fields
 * that sale() leaves alone are set between sale() and the posting. Two tests go beyond one
 * process: one forks a child with a file size limit, the other runs competing writers on the same
 * tables.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "sales/tests/booking_support.h"
#include "xbase/archive/cab_archive.h"
#include "xbase/vars/vars.h"

using namespace trav;
using namespace trav::salestest;
namespace fs = std::filesystem;

namespace {

// Adding doubles can leave a tiny remainder, so the callers compare two sums with a tolerance of
// 1e-9 and not for equality.
double sum(const std::vector<xbtest::Stored>& rows, const char* f) {
  double s = 0;
  for (const auto& r : rows) s += r.n(f);
  return s;
}

}  // namespace

// The basic case: one debit of 100.00 against credits of 83.33 and 16.67, with a single VAT record
// that repeats the same three amounts.
TEST(SalesBooking, CashSaleDoubleEntryVatPayer) {
  BookingFirm firm;
  auto f = firm.open();
  sale(*f, "02", "0315100001", {{"Tovar", 1, 83.33, 20}}, 100.00, 83.33, 16.67);
  f->zaucttrzby();
  EXPECT_TRUE(f->lzauctovane);
  auto dok = xbtest::rowsOf(firm.path("s_doklady.dbf"));
  ASSERT_EQ(dok.size(), 1u);
  EXPECT_EQ(dok[0].s("pdoklad").size(), 14u);
  // The key is the ten-digit number, an underscore and three more characters, which are not
  // checked here.
  EXPECT_EQ(dok[0].s("pdoklad").substr(0, 11), "0315100001_");
  EXPECT_EQ(dok[0].s("typobratu"), "PH");
  auto den = xbtest::rowsOf(firm.path("s_dennik.dbf"));
  ASSERT_EQ(den.size(), 3u);
  struct Row {
    double key;
    const char* ucet;
    double md, dal;
    const char* nazov;
  };
  // Rows are compared by position, so the order of posting matters: cash, revenue, VAT. The keys
  // start at 1 because the journal was empty.
  std::vector<Row> want = {{1, "211000", 100.00, 0, "Tržba za tovar v hotovosti"},
                           {2, "604100", 0, 83.33, "Tržba za tovar v hotovosti"},
                           {3, "343020", 0, 16.67, "Daň z pridanej hodnoty - 20%"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(den[i].n("primkey"), want[i].key);
    EXPECT_EQ(den[i].s("ucet"), want[i].ucet);
    EXPECT_DOUBLE_EQ(den[i].n("ma_dat"), want[i].md);
    EXPECT_DOUBLE_EQ(den[i].n("dal"), want[i].dal);
    EXPECT_EQ(den[i].s("nazov"), want[i].nazov);
    EXPECT_EQ(den[i].s("pdoklad"), dok[0].s("pdoklad"));
  }
  auto dph = xbtest::rowsOf(firm.path("s_dph.dbf"));
  ASSERT_EQ(dph.size(), 1u);
  EXPECT_EQ(dph[0].s("kv"), "D1");
  EXPECT_DOUBLE_EQ(dph[0].n("suma"), 100.00);
  EXPECT_DOUBLE_EQ(dph[0].n("vsum23t"), 83.33);
  EXPECT_DOUBLE_EQ(dph[0].n("vdan23t"), 16.67);
  bool told = false;
  // Looks through everything shown, so other messages before or after this one do not matter.
  for (const auto& s : firm.shown->shown) told = told || s.text == "Doklad bol zaúčtovaný...";
  EXPECT_TRUE(told);
}

// With `druc` set to "J" the double-entry journal stays empty for both movements. The document is
// recorded either way, but just the cash sale "02" gets a cash book row; the card sale "08" gets
// none.
TEST(SalesBooking, SingleEntryCashBookRowOnlyForCash) {
  for (const char* poh : {"02", "08"}) {
    SCOPED_TRACE(poh);
    BookingFirm firm;
    firm.setting("druc", C("J"));
    auto f = firm.open();
    sale(*f, poh, "0315100002", {{"Tovar", 1, 83.33, 20}}, 100.00, 83.33, 16.67);
    f->zaucttrzby();
    auto j = xbtest::rowsOf(firm.path("s_jdennik.dbf"));
    EXPECT_TRUE(xbtest::rowsOf(firm.path("s_dennik.dbf")).empty());
    EXPECT_EQ(xbtest::rowsOf(firm.path("s_doklady.dbf")).size(), 1u);
    if (std::string(poh) == "02") {
      ASSERT_EQ(j.size(), 1u);
      EXPECT_DOUBLE_EQ(j[0].n("hot_pr"), 100.00);
      EXPECT_DOUBLE_EQ(j[0].n("dan_vy"), 16.67);
      EXPECT_EQ(j[0].s("znak"), "PTO");
    } else {
      EXPECT_TRUE(j.empty());
    }
  }
}

// The sign of the difference picks the account and the side. The cash row has to move as well for
// the sides to agree: with credits of 83.33 and 16.67, a difference of -0.02 needs 99.98 in cash
// plus 0.02 on 568000 to reach 100.00.
TEST(SalesBooking, RoundingRowsBalance) {
  struct Case {
    double diff;
    const char* ucet;
    double md, dal;
  };
  for (Case c : {Case{-0.02, "568000", 0.02, 0}, Case{0.03, "668000", 0, 0.03}}) {
    SCOPED_TRACE(c.diff);
    BookingFirm firm;
    auto f = firm.open();
    sale(*f, "02", "0315100003", {{"Tovar", 1, 83.33, 20}}, 100.00, 83.33, 16.67);
    // sale() does not touch the rounding difference, so it is set here, before the posting reads
    // it.
    f->nzaokrozd = c.diff;
    f->zaucttrzby();
    auto den = xbtest::rowsOf(firm.path("s_dennik.dbf"));
    ASSERT_EQ(den.size(), 4u);
    EXPECT_EQ(den[3].s("ucet"), c.ucet);
    EXPECT_EQ(den[3].s("nazov"), "Centové vyrovnanie");
    EXPECT_DOUBLE_EQ(den[3].n("ma_dat"), c.md);
    EXPECT_DOUBLE_EQ(den[3].n("dal"), c.dal);
    EXPECT_NEAR(sum(den, "ma_dat"), sum(den, "dal"), 1e-9);
    // The VAT record keeps the difference with its sign, unlike the journal, where it is a
    // positive amount on one side.
    EXPECT_DOUBLE_EQ(xbtest::rowsOf(firm.path("s_dph.dbf"))[0].n("vsum0k"), c.diff);
  }
}

TEST(SalesBooking, RevenueSplitByStockGroupTakesTheDiscountOffTheLargest) {
  BookingFirm firm;
  // The value 2 goes with revenue accounts taken from the stock group of a line; the warehouse
  // case further down uses 3.
  firm.setting("s_utrz", N(2));
  xbtest::makeTable(firm.path("skl_skup.dbf"),
                    {F("skupina", 'C', 5), F("t_ucet", 'C', 6), F("t_text", 'C', 40), F("stredisko", 'C', 3)},
                    {{{"skupina", C("POT")}, {"t_ucet", C("604010")}, {"t_text", C("Tržba potraviny")}},
                     {{"skupina", C("DRO")}, {"t_ucet", C("604020")}, {"t_text", C("Tržba drogéria")}}});
  auto f = firm.open();
  // 60.00 and 40.00 without VAT, 10 % off the document: 90.00 + 18.00 VAT
  sale(*f, "02", "0315100004", {{"Chlieb", 2, 30, 20, "POT"}, {"Mydlo", 1, 40, 20, "DRO"}}, 108.00, 90.00, 18.00);
  f->zaucttrzby();
  auto den = xbtest::rowsOf(firm.path("s_dennik.dbf"));
  ASSERT_EQ(den.size(), 4u);
  EXPECT_EQ(den[1].s("ucet"), "604010");
  // The lines come to 60.00 and 40.00 but the base is 90.00. The missing 10.00 comes off the
  // larger group alone, giving 50.00 and 40.00, not 54.00 and 36.00.
  EXPECT_DOUBLE_EQ(den[1].n("dal"), 50.00);
  EXPECT_EQ(den[1].s("nazov"), "Tržba potraviny");
  EXPECT_EQ(den[2].s("ucet"), "604020");
  EXPECT_DOUBLE_EQ(den[2].n("dal"), 40.00);
  EXPECT_NEAR(sum(den, "ma_dat"), sum(den, "dal"), 1e-9);
}

// Three invoices that differ in the VAT section they must reach: a plain one in A1, one with form
// "S" in D2, and a negative one that names an earlier invoice in C1, which is also marked as a
// correction.
TEST(SalesBooking, InvoiceSectionsCreditNoteAndKeyLength) {
  struct Case {
    const char* forma;
    double total;
    const char* fadobro;
    const char* kv;
    bool oprava;
  };
  for (Case c : {Case{"", 120, "", "A1", false}, Case{"S", 120, "", "D2", false}, Case{"", -120, "FA77", "C1", true}}) {
    SCOPED_TRACE(c.kv);
    BookingFirm firm;
    auto f = firm.open();
    // A credit note has a negative quantity and a positive price. From -120 the base is -120 / 1.2
    // = -100 and the tax -120 / 6 = -20.
    sale(*f, "01", "2024000123", {{"Tovar", c.total < 0 ? -1.0 : 1.0, 100, 20}}, c.total, c.total / 1.2,
         c.total / 6);
    f->fa->faktura = "2024000123";
    f->fa->fadobro = c.fadobro;
    f->cpformapodn = c.forma;
    f->zaucttrzby();
    auto dok = xbtest::rowsOf(firm.path("doklady.dbf"));
    ASSERT_EQ(dok.size(), 1u);
    EXPECT_EQ(dok[0].s("fadobro"), c.fadobro);
    EXPECT_EQ(dok[0].s("pdoklad").size(), 14u);
    EXPECT_EQ(dok[0].s("pdoklad").substr(0, 11), "2024000123_");
    auto dph = xbtest::rowsOf(firm.path("pdph.dbf"));
    ASSERT_EQ(dph.size(), 1u);
    EXPECT_EQ(dph[0].s("kv"), c.kv);
    EXPECT_EQ(dph[0].f.at("loprava").asBool(), c.oprava);
    // Invoice rows take keys above 1000000 even in an empty table, whereas the cash journal starts
    // at 1.
    EXPECT_GT(dph[0].n("primkey"), 1000000);
    auto den = xbtest::rowsOf(firm.path("pdennik.dbf"));
    ASSERT_EQ(den.size(), 3u);
    EXPECT_GT(den[0].n("primkey"), 1000000);
    // Rows of one document get consecutive keys.
    EXPECT_DOUBLE_EQ(den[1].n("primkey"), den[0].n("primkey") + 1);
    EXPECT_EQ(xbtest::rowsOf(firm.path("podbfakt.dbf")).size(), 1u);
  }
}

// The two lines use different rates, so the total is 2 + 0.40 + 0.80 + 0.08 = 3.28. The lines must
// come back out of the memo in the order they were entered.
TEST(SalesBooking, InvoiceLinesPackedIntoOneCabinet) {
  BookingFirm firm;
  auto f = firm.open();
  sale(*f, "01", "2024000124", {{"Chlieb", 2, 1, 20}, {"Mlieko", 1, 0.8, 10}}, 3.28, 2, 0.4, 0.8, 0.08);
  f->fa->faktura = "2024000124";
  // A temporary folder of this test's own, so other programs' files there do not count;
  // the work area's cursors live there too.
  const std::string tmp = firm.path("tmp");
  fs::create_directory(tmp);
  const char* oldTmp = std::getenv("TMPDIR");
  // A copy is needed because the pointer from getenv may no longer hold the old value after
  // setenv.
  const std::string kept = oldTmp ? oldTmp : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  // The destructor also runs when an ASSERT leaves the test early. It tells a variable that was
  // unset from one that was empty, so later tests see the environment as it was.
  struct Restore {
    bool had;
    std::string value;
    ~Restore() { had ? ::setenv("TMPDIR", value.c_str(), 1) : ::unsetenv("TMPDIR"); }
  } restore{oldTmp != nullptr, kept};
  // Without this the search for leftovers at the end could pass just because the posting had used
  // another folder.
  ASSERT_EQ(xb::os::tempFolder(), tmp + "/");
  f->zaucttrzby();
  auto text = xbtest::rowsOf(firm.path("podbftext.dbf"));
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].s("faktura"), "2024000124");
  std::string cab = text[0].f.at("pakpol").str();
  ASSERT_GT(cab.size(), 40u);
  // "MSCF" is the signature at the start of a cabinet file.
  EXPECT_EQ(cab.substr(0, 4), "MSCF");
  std::string dir = firm.path("rozbal");
  fs::create_directory(dir);
  // The unnamed stream is closed at the end of the statement, so the bytes are on disk before
  // unpacking starts.
  std::ofstream(dir + "/a_1.cab", std::ios::binary) << cab;
  auto res = xb::archive::unpackCabinets(dir + "/a_1.cab", dir);
  ASSERT_TRUE(res.ok) << res.error;
  auto pol = xbtest::rowsOf(dir + "/fa_pol.dbf");
  ASSERT_EQ(pol.size(), 2u);
  EXPECT_EQ(pol[0].s("druh"), "Chlieb");
  EXPECT_EQ(pol[1].s("druh"), "Mlieko");
  // the work folder is gone
  for (const auto& e : fs::directory_iterator(tmp))
    EXPECT_NE(e.path().filename().string().rfind("fapol", 0), 0u) << e.path() << " was left behind";
}

// The lines cannot be packed (the disk takes no more): the cashier is told,
// the memo is not left empty without a word.
TEST(SalesBooking, InvoiceLinesThatCannotBePackedAreReported) {
  BookingFirm firm;
  auto f = firm.open();
  sale(*f, "01", "2024000125", {{"Chlieb", 2, 1, 20}, {"Mlieko", 1, 0.8, 10}}, 3.28, 2, 0.4, 0.8, 0.08);
  f->fa->faktura = "2024000125";
  const std::string tmp = firm.path("tmp");
  fs::create_directory(tmp);
  // The table of the lines has a header of 32 bytes a field: the disk takes
  // less than that, and more than the booking's own small work tables.
  size_t fields = 0;
  {
    // The inner block ends the form session before the fork and the posting; just the field count
    // is carried out of it.
    ui::FormSession in(f.get());
    fields = f->session().need("skv").fields().size();
  }
  // The limit below is 32 bytes a field. With 61 fields it is 1952 bytes, while a DBF header of
  // that table needs 32 + 1952 and a closing byte, so writing it must fail.
  ASSERT_GT(fields, 60u);
  // The file size limit holds for a whole process, and an ordinary process cannot raise a lowered
  // hard limit again. A child takes it, and the test run itself stays unlimited.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Failure is the starting value, so an exception or a missing message both end in 1.
    int code = 1;
    try {
      ::setenv("TMPDIR", tmp.c_str(), 1);
      ::signal(SIGXFSZ, SIG_IGN);
      // Writing past the limit raises SIGXFSZ, which would kill the child by default. With the
      // signal ignored the write returns an error instead, and the posting gets the chance to
      // report it.
      const rlim_t most = rlim_t(32 * fields);
      rlimit lim{most, most};
      ::setrlimit(RLIMIT_FSIZE, &lim);
      // Drops earlier messages, so a match below can come only from this posting.
      firm.shown->shown.clear();
      f->zaucttrzby();
    } catch (...) {
    }
    // Checked after the catch, so a message shown before an exception still counts. The child then
    // leaves through _exit and runs neither destructors nor the remaining tests.
    for (const auto& b : firm.boxes())
      if (b.title == "Zaúčtovanie faktúry" && b.text.find("2024000125") != std::string::npos &&
          b.text.find("pakpol") != std::string::npos)
        code = 0;
    ::_exit(code);
  }
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  // Tells a child that was killed by a signal from one that ended by itself; the exit status has a
  // meaning only for the latter.
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0) << "no message about the lines that were not packed";
  // The folder was created before the fork, so the parent can look for what the child left in it.
  for (const auto& e : fs::directory_iterator(tmp))
    EXPECT_NE(e.path().filename().string().rfind("fapol", 0), 0u) << e.path() << " was left behind";
}

TEST(SalesBooking, AutcistrzbaNumbersANewInvoice) {
  BookingFirm firm;
  // Replaces the firm's own typydokl with one that has the numbering columns, and does so before
  // the form is opened.
  xbtest::makeTable(firm.path("typydokl.dbf"),
                    {F("typobratu", 'C', 5), F("katdph", 'C', 1), F("ucet", 'C', 6), F("znak", 'C', 5),
                     F("dokautcis", 'L', 1), F("ineautcis", 'L', 1), F("dpred", 'C', 6), F("ipred", 'C', 6),
                     F("dpocnul", 'N', 2), F("ipocnul", 'N', 2)},
                    {{{"typobratu", C("OF")}, {"ucet", C("311000")}, {"dokautcis", L(true)}, {"ineautcis", L(true)},
                      {"dpred", C("D")}, {"ipred", C("F")}, {"dpocnul", N(5)}, {"ipocnul", N(5)}}});
  auto f = firm.open();
  sale(*f, "01", "", {{"Tovar", 1, 100, 20}}, 120, 100, 20);
  // Both numbers start empty, so a value found afterwards was put there by autcistrzba(). The
  // exact number is not checked, just that the document and Autcisfak agree.
  f->fa->faktura.clear();
  f->fa->doklad.clear();
  f->autcistrzba();
  EXPECT_FALSE(f->fa->faktura.empty());
  EXPECT_FALSE(f->fa->doklad.empty());
  EXPECT_EQ(f->fa->faktura, f->Autcisfak->cninecislo);
  EXPECT_EQ(f->fa->doklad, f->Autcisfak->cndokcislo);
}

// Two registers book at once into the shared books; a third is killed while
// booking. Every saved document keeps all its rows, and keys stay distinct.
TEST(SalesBooking, TwoRegistersBookAtOnceAndAKilledOneLeavesWholeDocuments) {
  BookingFirm firm;
  // Returns the work without starting it. The form is opened inside, so each writer has its own.
  // Numbers look like A000007, and six digits are enough for the highest count, 100000, as the
  // last index is 99999.
  auto writer = [&](const char* prefix, int count) {
    return std::function<void()>([&firm, prefix, count] {
      auto f = firm.open();
      for (int i = 0; i < count; ++i) {
        char num[16];
        snprintf(num, sizeof num, "%s%06d", prefix, i);
        sale(*f, "02", num, {{"Tovar", 1, 83.33, 20}}, 100.00, 83.33, 16.67);
        f->zaucttrzby();
        // Ends the process at the first sale that was not posted, so the writer does not carry on
        // past it.
        if (!f->lzauctovane) _exit(2);
      }
    });
  };
  // The third writer has far more sales than the others. How many of them are stored depends on
  // when it is killed, so no count is expected for K below, only whole documents.
  auto a = writer("A", 15), b = writer("B", 15), k = writer("K", 100000);
  EXPECT_TRUE(twoWritersAndAKilledOne(a, b, k, 400));
  // The killed writer's open transaction is rolled back by the next user.
  {
    auto f = firm.open();
    sale(*f, "02", "C000001", {{"Tovar", 1, 83.33, 20}}, 100.00, 83.33, 16.67);
    f->zaucttrzby();
    EXPECT_TRUE(f->lzauctovane);
  }
  auto dok = xbtest::rowsOf(firm.path("s_doklady.dbf"));
  auto den = xbtest::rowsOf(firm.path("s_dennik.dbf"));
  auto dph = xbtest::rowsOf(firm.path("s_dph.dbf"));
  std::map<std::string, int> rowsOfDoc, vatOfDoc;
  // Rows are counted per document key. A document without any rows reads as 0 from the map and
  // fails the comparison with 3 or 1.
  for (const auto& r : den) ++rowsOfDoc[r.s("pdoklad")];
  for (const auto& r : dph) ++vatOfDoc[r.s("pdoklad")];
  std::set<std::string> keys;
  int a15 = 0, b15 = 0;
  for (const auto& d : dok) {
    // insert() reports false for a key already seen, which would mean two documents share it.
    EXPECT_TRUE(keys.insert(d.s("pdoklad")).second);
    EXPECT_EQ(rowsOfDoc[d.s("pdoklad")], 3) << d.s("pdoklad");
    EXPECT_EQ(vatOfDoc[d.s("pdoklad")], 1) << d.s("pdoklad");
    // The first letter of the number names the register, so documents of K and the later C000001
    // are left out of both counts.
    a15 += d.s("doklad")[0] == 'A';
    b15 += d.s("doklad")[0] == 'B';
  }
  EXPECT_EQ(a15, 15);
  EXPECT_EQ(b15, 15);
  // The loop shows that stored documents have their three rows. This equality adds the reverse: no
  // journal rows are left over from a document that was not saved.
  EXPECT_EQ(den.size(), dok.size() * 3);
}

// Two ways to pick the revenue account: the card sale takes 604200 from the firm's `s_utud`
// setting, and the value 3 in `s_utrz` takes account and text from the sklady row of the
// document's warehouse.
TEST(SalesBooking, AccountsByKindAndWarehouse) {
  struct Case {
    const char* name;
    const char* poh;
    int utrz;
    const char* ucet;
    const char* nazov;
  };
  for (Case c : {Case{"card", "08", 0, "604200", "Tržba za tovar-platba kartou"},
                 Case{"warehouse", "02", 3, "604900", "Tržba sklad 01"}}) {
    SCOPED_TRACE(c.name);
    BookingFirm firm;
    firm.setting("s_utrz", N(c.utrz));
    // This account is expected in neither case, so a posting that fell back on it would be
    // noticed.
    firm.setting("s_utzd", C("602000"));
    xbtest::makeTable(firm.path("sklady.dbf"), {F("sklad", 'C', 3), F("ucet_trzba", 'C', 6), F("text_trzba", 'C', 40)},
                      {{{"sklad", C("01")}, {"ucet_trzba", C("604900")}, {"text_trzba", C("Tržba sklad 01")}}});
    auto f = firm.open();
    sale(*f, c.poh, "0315100020", {{"Tovar", 1, 83.33, 20}}, 100.00, 83.33, 16.67);
    // Set in both cases, which also shows that the warehouse does not affect the card sale while
    // `s_utrz` is 0.
    f->fa->sklad = "01";
    f->zaucttrzby();
    auto den = xbtest::rowsOf(firm.path("s_dennik.dbf"));
    ASSERT_EQ(den.size(), 3u);
    // The debit row names the revenue account as its counterpart, so it must match the account of
    // the row after it.
    EXPECT_EQ(den[0].s("suv_ucet"), c.ucet);
    EXPECT_EQ(den[1].s("ucet"), c.ucet);
    EXPECT_EQ(den[1].s("nazov"), c.nazov);
  }
}

TEST(SalesBooking, ZeroRateSaleAndAnEmptyVatRecord) {
  {
    BookingFirm firm;
    auto f = firm.open();
    // The last argument is the zero-rate base: 2 × 0.50 = 1.00 with no tax, leaving one debit and
    // one revenue row.
    sale(*f, "02", "0315100021", {{"Voda", 2, 0.5, 0}}, 1.00, 0, 0, 0, 0, 1.00);
    f->zaucttrzby();
    auto dph = xbtest::rowsOf(firm.path("s_dph.dbf"));
    ASSERT_EQ(dph.size(), 1u);
    EXPECT_DOUBLE_EQ(dph[0].n("vsumos"), 1.00);
    EXPECT_EQ(dph[0].s("kv"), "");
    EXPECT_EQ(xbtest::rowsOf(firm.path("s_dennik.dbf")).size(), 2u);  // no VAT rows
  }
  {
    BookingFirm firm;
    auto f = firm.open();
    // A sale worth nothing still counts as posted and its document is recorded, but no VAT record
    // is written.
    sale(*f, "02", "0315100022", {{"Nič", 1, 0, 0}}, 0, 0, 0);
    f->zaucttrzby();
    EXPECT_TRUE(f->lzauctovane);
    EXPECT_TRUE(xbtest::rowsOf(firm.path("s_dph.dbf")).empty());
    EXPECT_EQ(xbtest::rowsOf(firm.path("s_doklady.dbf")).size(), 1u);
  }
}

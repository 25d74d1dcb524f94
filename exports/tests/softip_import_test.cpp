// The SOFTIP journal import: document keys and payment parts, journal lines,
// the invoice book, partners by VAT number or bank account, the narrow
// IMPORT.DBC, a failing source and two imports at once.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <thread>

#include "exports/softip.h"
#include "exports_test_support.h"
#include "xbase/vars/errors.h"

namespace trav::exportstest {
namespace {

namespace fs = std::filesystem;
using exports::softip;
using xb::dbf::field;

// The sixth field has to stay cfak, because a later test removes it by position to get a broken
// source.
Fields journalFields() {
  return {field("cd", 'N', 10),     field("datum", 'D', 8), field("md", 'C', 6),    field("dal", 'C', 6),
          field("kcs", 'N', 12, 2), field("cfak", 'N', 12), field("txt", 'C', 30),  field("zak", 'C', 10),
          field("zakdal", 'C', 10), field("hsmd", 'C', 5),  field("hsdal", 'C', 5), field("dspl", 'D', 8),
          field("kodpu", 'N', 4),   field("pcbu", 'N', 6),  field("cbu", 'N', 10)};
}
Fields vatFields() {
  return {field("cd", 'N', 10),       field("datvys", 'D', 8),     field("datvzp", 'D', 8),
          field("dic", 'C', 14),      field("cena0", 'N', 12, 2),  field("cena5", 'N', 12, 2),
          field("dan5", 'N', 12, 2),  field("cena23", 'N', 12, 2), field("dan23", 'N', 12, 2)};
}

// One journal line with fixed dates, bank details and texts. The debit and credit sides carry
// different cost centres (11 and 22) and orders (Z1 and Z2), so a test can see which side a value
// was taken from.
Cells posting(double cd, const char* md, const char* dal, double kcs, double cfak = 202401) {
  return {{"cd", N(cd)},       {"datum", D(2023, 12, 20)}, {"md", C(md)},        {"dal", C(dal)},
          {"kcs", N(kcs)},     {"cfak", N(cfak)},          {"txt", C("Tovar")},  {"zak", C("Z1")},
          {"zakdal", C("Z2")}, {"hsmd", C("11")},          {"hsdal", C("22")},   {"dspl", D(2024, 1, 5)},
          {"kodpu", N(1100)},  {"pcbu", N(19)},            {"cbu", N(2000145399)}};
}

struct SoftipFirm {
  Firm f{4, 3, false};
  SoftipFirm() {
    // Fixes the time at 9:00 on 10 January 2024, so results cannot vary with the day of the run,
    // while the postings are dated December 2023.
    xb::rt().clock.setFixed(xb::datetimeFrom(xb::julianFromYmd(2024, 1, 10), 9 * 3600000));
    // Partners 0001 and 0003 share an account number and differ in bank code, so a search by
    // account has to compare both. The VAT number of 0001 begins with the eight digits used in the
    // first test, which a comparison by prefix would wrongly accept.
    makeTable(f.path("partner.dbf"),
              {field("partner", 'C', 4), field("nazov", 'C', 40), field("drc", 'C', 14), field("ucet", 'C', 20),
               field("kod_banky", 'C', 4)},
              {{{"partner", C("0001")}, {"drc", C("1234567890")}, {"ucet", C("19-2000145399")}, {"kod_banky", C("0200")}},
               {{"partner", C("0002")}, {"drc", C("SK20201234")}},
               {{"partner", C("0003")}, {"ucet", C("19-2000145399")}, {"kod_banky", C("1100")}}});
  }
  // Gives a new importer with its two source paths set. A path may name a file that does not
  // exist, which one test relies on.
  std::unique_ptr<softip> imp(const std::string& den = "den.dbf", const std::string& dph = "dph.dbf") {
    auto s = std::make_unique<softip>();
    s->czdrojdennik = f.path(den);
    s->czdrojfadph = f.path(dph);
    return s;
  }
};

// Picks the rows of one document and keeps their stored order, on which the checks by index
// depend.
std::vector<Stored> of(const std::vector<Stored>& rows, const std::string& key) {
  std::vector<Stored> out;
  for (const auto& r : rows)
    if (r.s("pdoklad") == key) out.push_back(r);
  return out;
}

TEST(SoftipImport, InvoiceWithPaymentPartAndPartnerByAccount) {
  SoftipFirm s;
  // The third line credits 311 and so pays the invoice that the first two created; it becomes a
  // document of its own. The line with no account on either side must add nothing.
  makeTable(s.f.path("den.dbf"), journalFields(),
            {posting(1523, "311", "604", 100), posting(1523, "311", "343", 20), posting(1523, "221", "311", 120),
             posting(77, "311", "604", 50, 12), posting(77, "", "", 999)});
  makeTable(s.f.path("dph.dbf"), vatFields(),
            {{{"cd", N(1523)}, {"datvys", D(2023, 12, 18)}, {"datvzp", D(2023, 12, 17)}, {"dic", C("12345678")},
              {"cena23", N(100)}, {"dan23", N(20)}},
             {{"cd", N(77)}, {"dic", C("SK 2020 1234")}, {"cena0", N(50)}}});
  ASSERT_TRUE(s.imp()->import());
  // Everything is closed before the tables are read back from disk.
  xb::session().closeTables();
  xb::dbc::databases().closeAll();

  auto docs = s.f.rows("i_doklady");
  ASSERT_EQ(docs.size(), 3u);
  // A key is the letter O, the number cd and 24, so 1523 gives O152324, and the payment part adds
  // Z. The 24 does not come from the posting date, which lies in 2023.
  auto o = of(docs, "O152324"), z = of(docs, "O152324Z"), o77 = of(docs, "O7724");
  ASSERT_EQ(o.size(), 1u);
  ASSERT_EQ(z.size(), 1u);
  ASSERT_EQ(o77.size(), 1u);
  EXPECT_EQ(o[0].s("typobratu"), "OF01");
  EXPECT_EQ(z[0].s("typobratu"), "ID01");
  EXPECT_EQ(o[0].s("doklad"), "O152324");
  EXPECT_EQ(z[0].s("doklad"), "O152324Z");
  // The invoice number 202401 is split after the year into 2024/01, while the short 12 is kept as
  // it is.
  EXPECT_EQ(o[0].s("faktura"), "2024/01");
  EXPECT_EQ(o77[0].s("faktura"), "12");
  EXPECT_EQ(o[0].s("stredisko"), "22");
  EXPECT_EQ(o[0].s("zakazka"), "Z1");
  EXPECT_EQ(o[0].f.at("datumzdpln").julian(), xb::julianFromYmd(2023, 12, 17));
  EXPECT_EQ(z[0].f.at("datumzdpln").julian(), 0);
  // the 8-character VAT number finds nobody; the account with its bank code does
  EXPECT_EQ(o[0].s("partner"), "0003");
  EXPECT_EQ(z[0].s("partner"), "0003");
  // The posting has the same account as partner 0003, but the VAT number is found first, once its
  // blanks are removed.
  EXPECT_EQ(o77[0].s("partner"), "0002");

  auto den = s.f.rows("i_dennik");
  auto lo = of(den, "O152324"), lz = of(den, "O152324Z");
  ASSERT_EQ(lo.size(), 3u);
  EXPECT_EQ(lo[0].s("ucet"), "311");
  // The two debits of 311 are merged into one line of 100 + 20 = 120, followed by one credit line
  // for each counter account. suv_ucet holds the last of these accounts.
  EXPECT_EQ(lo[0].n("ma_dat"), 120);
  EXPECT_EQ(lo[0].s("suv_ucet"), "343");
  EXPECT_EQ(lo[1].s("ucet"), "604");
  EXPECT_EQ(lo[1].n("dal"), 100);
  // Credit lines take the order from zakdal and debit lines take the cost centre from hsmd, as the
  // payment's 221 line shows further down.
  EXPECT_EQ(lo[1].s("zakazka"), "Z2");
  EXPECT_EQ(lo[2].s("ucet"), "343");
  EXPECT_EQ(lo[2].n("dal"), 20);
  ASSERT_EQ(lz.size(), 2u);
  EXPECT_EQ(lz[0].s("ucet"), "311");
  EXPECT_EQ(lz[0].n("dal"), 120);
  EXPECT_EQ(lz[1].s("ucet"), "221");
  EXPECT_EQ(lz[1].n("ma_dat"), 120);
  EXPECT_EQ(lz[1].s("stredisko"), "11");

  auto odb = s.f.rows("i_odbfakt");
  // The payment part gets no entry of its own in the invoice book. It appears on the invoice
  // instead, as platba, u_doklad and dat_uhrady.
  ASSERT_EQ(odb.size(), 2u);
  auto fo = of(odb, "O152324");
  ASSERT_EQ(fo.size(), 1u);
  EXPECT_EQ(fo[0].n("cena"), 120);
  EXPECT_EQ(fo[0].n("platba"), 120);
  EXPECT_EQ(fo[0].s("u_doklad"), "O152324Z");
  EXPECT_EQ(fo[0].f.at("dat_vyst").julian(), xb::julianFromYmd(2023, 12, 18));
  EXPECT_EQ(fo[0].f.at("dat_uhrady").julian(), xb::julianFromYmd(2023, 12, 20));
  EXPECT_EQ(fo[0].s("typobratu"), "");
  EXPECT_EQ(of(odb, "O7724")[0].n("platba"), 0);

  auto dph = s.f.rows("i_dph");
  ASSERT_EQ(dph.size(), 2u);
  // Base and tax together, 100 + 20.
  EXPECT_EQ(of(dph, "O152324")[0].n("suma"), 120);
  EXPECT_EQ(of(dph, "O152324")[0].s("typ"), "Y");

  // the narrow container, and the work tables left in the folder
  auto dokl = xb::dbf::Table::open(s.f.path("i_doklady.dbf"), xb::dbf::OpenMode::Shared);
  for (const auto& fd : dokl->fields())
    if (xb::lower(fd.name) == "faktura") EXPECT_EQ(fd.width, 10);
  auto idph = xb::dbf::Table::open(s.f.path("i_dph.dbf"), xb::dbf::OpenMode::Shared);
  for (const auto& fd : idph->fields()) EXPECT_TRUE(xb::lower(fd.name) != "vnad23t" && xb::lower(fd.name) != "kv");
  for (const char* t : {"i_partner", "i_dodfakt", "i_odbpfakt"}) EXPECT_FALSE(fs::exists(s.f.path(std::string(t) + ".dbf")));
  for (const char* t : {"origdokl", "origfak", "origden", "origdph"}) EXPECT_TRUE(fs::exists(s.f.path(std::string(t) + ".dbf")));
  EXPECT_EQ(s.f.rows("origdokl").size(), 3u);
  EXPECT_EQ(s.f.rows("origden").size(), 7u);
}

TEST(SoftipImport, CostCentreWidthFollowsTheFirmsCostCentreTable) {
  // A new SoftipFirm for each round gives it a folder and a runtime without the container of the
  // round before.
  for (bool strd : {true, false}) {
    SoftipFirm s;
    xb::vars().declarePublic("strd").value = L(strd);
    makeTable(s.f.path("stredis.dbf"), {field("stredisko", 'C', 6)}, {});
    ASSERT_TRUE(s.imp()->vytvorimpdbc());
    xb::session().closeTables();
    xb::dbc::databases().closeAll();
    auto t = xb::dbf::Table::open(s.f.path("i_dennik.dbf"), xb::dbf::OpenMode::Shared);
    // With strd on, the width is taken from stredis.dbf, 6 here; with it off, the column has 3
    // characters whatever that table says.
    for (const auto& fd : t->fields())
      if (xb::lower(fd.name) == "stredisko") EXPECT_EQ(fd.width, strd ? 6 : 3);
  }
}

TEST(SoftipImport, ASourceWithoutAFieldWritesNothingAndReachesTheHandler) {
  SoftipFirm s;
  Fields broken = journalFields();
  // Position 5 relies on the field order in journalFields().
  broken.erase(broken.begin() + 5);  // no cfak
  makeTable(s.f.path("den.dbf"), broken, {posting(1, "311", "604", 1)});
  makeTable(s.f.path("dph.dbf"), vatFields(), {});
  std::vector<int> seen;
  xb::setErrorHandler([&](const xb::Error& e) { seen.push_back(e.number()); });
  EXPECT_FALSE(s.imp()->import());
  EXPECT_EQ(seen.size(), 1u);
  // Without import.dbc it is clear that the source fields are checked before the container is
  // created.
  EXPECT_FALSE(fs::exists(s.f.path("import.dbc")));
  EXPECT_TRUE(fs::exists(s.f.path("den.dbf")));
  // a missing VAT book: the same
  makeTable(s.f.path("den.dbf"), journalFields(), {posting(1, "311", "604", 1)});
  EXPECT_FALSE(s.imp("den.dbf", "nie.dbf")->import());
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_FALSE(fs::exists(s.f.path("import.dbc")));
}

TEST(SoftipImport, TwoProcessesImportingAtOnceLoseNothing) {
  SoftipFirm s;
  for (int k = 0; k < 2; ++k) {
    std::vector<Cells> rows;
    for (int i = 1; i <= 40; ++i) {
      // The two processes get separate numbers, 1 to 40 and 1001 to 1040. Each number has an
      // invoice line and a payment line and so gives two documents.
      rows.push_back(posting(k * 1000 + i, "311", "604", 10));
      rows.push_back(posting(k * 1000 + i, "221", "311", 10));
    }
    makeTable(s.f.path("den" + std::to_string(k) + ".dbf"), journalFields(), rows);
    makeTable(s.f.path("dph" + std::to_string(k) + ".dbf"), vatFields(), {});
  }
  // The container is created and closed before fork, so the children start from an existing one
  // and do not inherit open table handles whose file positions they would share.
  ASSERT_TRUE(s.imp()->vytvorimpdbc());
  xb::session().closeTables();
  xb::dbc::databases().closeAll();
  std::vector<pid_t> kids;
  for (int k = 0; k < 2; ++k) {
    pid_t kid = ::fork();
    if (kid == 0) {
      int rc = 1;
      {
        // The child needs a runtime of its own, but has to work in the parent's folder, hence the
        // change of default folder. The inner block destroys both objects before _exit, which runs
        // no destructors.
        SoftipFirm c;
        xb::os::setDefaultFolder(s.f.dir.str());
        softip x;
        x.czdrojdennik = s.f.path("den" + std::to_string(k) + ".dbf");
        x.czdrojfadph = s.f.path("dph" + std::to_string(k) + ".dbf");
        // Exit code 2 means that import() returned false.
        rc = x.import() ? 0 : 2;
      }
      ::_exit(rc);
    }
    kids.push_back(kid);
  }
  for (pid_t kid : kids) {
    // Both children have to be finished before the tables are counted.
    int st = 0;
    ::waitpid(kid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  }
  auto docs = s.f.rows("i_doklady");
  // 2 processes * 40 numbers * 2 documents = 160. The set of keys below has the same size only if
  // no key was written twice.
  EXPECT_EQ(docs.size(), 160u);
  std::set<std::string> keys;
  for (const auto& d : docs) keys.insert(d.s("pdoklad"));
  EXPECT_EQ(keys.size(), 160u);
  // Each number gives four journal lines, two for the invoice and two for its payment: 80 * 4 =
  // 320.
  EXPECT_EQ(s.f.rows("i_dennik").size(), 80u * 4);
  EXPECT_EQ(s.f.rows("i_odbfakt").size(), 80u);
}

TEST(SoftipImport, AWriterKilledPartWayLeavesWholeDocumentsAndTheSource) {
  SoftipFirm s;
  std::vector<Cells> rows;
  // The 1500 numbers would give 3000 documents, enough for the parent to catch the import while it
  // is still writing.
  for (int i = 1; i <= 1500; ++i) {
    rows.push_back(posting(i, "311", "604", 10));
    rows.push_back(posting(i, "221", "311", 10));
  }
  makeTable(s.f.path("den.dbf"), journalFields(), rows);
  makeTable(s.f.path("dph.dbf"), vatFields(), {});
  const std::string source = xbtest::readFile(s.f.path("den.dbf"));
  ASSERT_TRUE(s.imp()->vytvorimpdbc());
  xb::session().closeTables();
  xb::dbc::databases().closeAll();
  pid_t kid = ::fork();
  if (kid == 0) {
    // The child is killed: its own scratch folder goes inside the parent's, which is removed.
    ::setenv("TMPDIR", s.f.dir.str().c_str(), 1);
    {
      SoftipFirm c;
      xb::os::setDefaultFolder(s.f.dir.str());
      softip x;
      x.czdrojdennik = s.f.path("den.dbf");
      x.czdrojfadph = s.f.path("dph.dbf");
      x.import();
    }
    ::_exit(0);
  }
  // The deadline ends the wait should the journal not grow.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    // The error_code form does not throw when the file cannot be examined at that moment; the loop
    // simply tries again.
    auto size = fs::file_size(s.f.path("i_dennik.dbf"), ec);
    if (!ec && size > 60000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(kid, SIGKILL);
  int st = 0;
  ::waitpid(kid, &st, 0);
  // If the child ended by itself, nothing was interrupted and the checks below would prove
  // nothing, so the test stops here.
  ASSERT_TRUE(WIFSIGNALED(st)) << "the import ended before it was killed";
  EXPECT_EQ(xbtest::readFile(s.f.path("den.dbf")), source);
  // The old runtime scope is destroyed before the new one is constructed; assigning directly would
  // have both alive for a moment. The tables are then opened as after a restart.
  s.f.scope.reset();
  s.f.scope = std::make_unique<xb::RuntimeScope>();
  s.f.setUp();
  for (const char* t : {"i_doklady", "i_dph", "i_odbfakt", "i_dennik"}) ASSERT_TRUE(opendbf(C(t), N(1))) << t;
  xb::session().closeTables();
  auto docs = s.f.rows("i_doklady"), den = s.f.rows("i_dennik"), odb = s.f.rows("i_odbfakt");
  EXPECT_GT(docs.size(), 0u);
  EXPECT_LT(docs.size(), 3000u);
  // Invoices and payments have two journal lines apiece in this data, so exactly twice as many
  // lines as documents means that none was left half written.
  EXPECT_EQ(den.size(), 2 * docs.size());
  size_t invoices = 0;
  for (const auto& d : docs) invoices += d.s("typobratu") == "OF01";
  // Payments have no entry in the invoice book, so it has to match the number of OF01 documents.
  EXPECT_EQ(odb.size(), invoices);
}

}  // namespace
}  // namespace trav::exportstest

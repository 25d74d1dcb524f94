#include <gtest/gtest.h>

#include "sales/tests/sales_test_support.h"
#include <filesystem>

#include "frame/opendbf.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/ui/presenter.h"
#include "xbase/os/files.h"
#include "xbase/data/session.h"

using namespace trav;
using namespace trav::salestest;

namespace {

Fields otvuFields() {
  // The bill's image holds arbitrary bytes, so the memo is marked binary and is not treated as
  // text.
  xb::FieldDef pol = F("polozky", 'M', 4);
  pol.binary = true;
  return {F("id_miesto", 'C', 10), F("miestnost", 'C', 10), F("stol", 'C', 10),   F("pokladnik", 'C', 10),
          F("meno_pokl", 'C', 30), F("kasa", 'C', 5),       F("subor", 'C', 24),  F("otvorene", 'L', 1),
          F("partner", 'C', 4),    F("cena", 'N', 12, 2),   F("zlava", 'N', 6, 2), pol};
}

// Mode 4 keeps its rows in s_miesta, the other modes in s_otvu, both with the same fields here.
// The setting and the table are in place before a test opens the form. The login JAN is also the
// beginning of the account names the form creates.
struct Account : SalesFirm {
  explicit Account(int mode, const std::vector<Cells>& rows) {
    setting("s_otvu", N(mode));
    app->cusername = "JAN";
    app->cuzivatel = "Ján Novák";
    xbtest::makeTable(path(mode == 4 ? "s_miesta.dbf" : "s_otvu.dbf"), otvuFields(), rows);
  }
  // The mode is not remembered from the constructor: a test in mode 4 has to pass it, or the wrong
  // file is read. Deleted rows are left out unless asked for.
  std::vector<xbtest::Stored> rows(int mode = 2, bool withDeleted = false) {
    return xbtest::rowsOf(path(mode == 4 ? "s_miesta.dbf" : "s_otvu.dbf"), withDeleted);
  }
};

// Replaces the whole bill. An empty list leaves no live line, which is how the tests empty a bill.
void lines(sklpredaj& f, const std::vector<std::pair<std::string, double>>& items) {
  ui::FormSession in(&f);
  xb::Cursor& skv = f.session().need("skv");
  for (skv.goTop(); !skv.eof(); skv.skip()) skv.deleteCurrent();
  int n = 0;
  for (auto& [sklcis, q] : items) {
    skv.appendBlank();
    // Braced values are evaluated from left to right, so por_c already sees the n raised for cena:
    // the third item gets price 7.5 and order 3.
    skv.replace({{"sklcis", C(sklcis)}, {"mnozstvo", N(q)}, {"cena", N(2.5 * ++n)}, {"por_c", N(n)}});
  }
}

// One text per line as item/quantity/price, for example "300/1/7.500000". Quantity is cut to a
// whole number, and a blank line comes out as "/0/0.000000".
std::vector<std::string> shown(sklpredaj& f) {
  ui::FormSession in(&f);
  xb::Cursor& skv = f.session().need("skv");
  std::vector<std::string> out;
  for (skv.goTop(); !skv.eof(); skv.skip())
    out.push_back(xb::alltrim(skv.get("sklcis").str()) + "/" + std::to_string(int(skv.get("mnozstvo").toDouble())) +
                  "/" + std::to_string(skv.get("cena").toDouble()));
  return out;
}

// The pointer leads into the vector passed in, so callers keep that vector in a variable for as
// long as they use the row. Null when no name matches.
const xbtest::Stored* row(const std::vector<xbtest::Stored>& rs, const std::string& id) {
  for (auto& r : rs)
    if (xb::alltrim(r.f.at("id_miesto").str()) == id) return &r;
  return nullptr;
}

}  // namespace

// Numbering goes by the cashier's own names: JAN001 and JAN003 give JAN004, the gap at 002 is not
// filled and EVA007 has no influence. In the second half a deleted row is there to be taken back.
TEST(SalesAccounts, NewAccountNumbersAfterTheCashiersHighestOrRecallsADeletedOne) {
  {
    Account firm(2, {{{"id_miesto", C("JAN001")}, {"pokladnik", C("JAN")}},
                     {{"id_miesto", C("JAN003")}, {"pokladnik", C("JAN")}},
                     {{"id_miesto", C("EVA007")}, {"pokladnik", C("EVA")}}});
    auto f = firm.open();
    f->ucet_novy(true);
    auto rs = firm.rows();
    ASSERT_EQ(rs.size(), 4u);
    const auto* r = row(rs, "JAN004");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(xb::alltrim(r->f.at("subor").str()), "JAN004.eou");
    EXPECT_EQ(xb::alltrim(r->f.at("meno_pokl").str()), "Ján Novák");
    EXPECT_EQ(xb::alltrim(r->f.at("kasa").str()), "1");
  }
  {
    Account firm(2, {{{"id_miesto", C("JAN001")}, {"pokladnik", C("JAN")}},
                     {{"id_miesto", C("JAN002")}, {"pokladnik", C("JAN")}}});
    {
      auto d = firm.open();
      ui::FormSession in(d.get());
      xb::Cursor* t = d->session().cursor("s_otvu");
      // The table is opened here if the form has not done so itself.
      if (!t) {
        trav::opendbf("s_otvu");
        t = d->session().cursor("s_otvu");
      }
      ASSERT_NE(t, nullptr);
      t->setBuffering(1);
      t->go(2);
      t->deleteCurrent();
      // The deletion must be in the table before ucet_novy looks at it.
      t->flush();
      d->ucet_novy();
      EXPECT_EQ(d->ucet_aktual, "JAN002");
      EXPECT_EQ(d->ciducet, "JAN002");
    }
    auto rs = firm.rows();
    // rows() skips deleted rows, so a count of two with JAN002 among them means that it is live
    // again.
    EXPECT_EQ(rs.size(), 2u);
    EXPECT_NE(row(rs, "JAN002"), nullptr);
  }
}

// Selecting another account first stores the current bill with partner, discount and total, then
// loads the chosen one. Coming back must give the same lines; the line with quantity 0 is not
// kept.
TEST(SalesAccounts, SwitchingStoresTheBillAndRestoresItFieldByField) {
  Account firm(2, {{{"id_miesto", C("JAN001")}, {"pokladnik", C("JAN")}},
                   {{"id_miesto", C("JAN002")}, {"pokladnik", C("JAN")}, {"partner", C("0007")}, {"zlava", N(5)},
                    {"polozky", xb::Value::binary("   short  ", 'M')}}});
  auto f = firm.open();
  f->ucet_vyber(C("JAN001"));
  EXPECT_EQ(f->ucet_aktual, "JAN001");
  lines(*f, {{"100", 2}, {"200", 0}, {"300", 1}});
  f->fa->partner = "0042";
  f->nczlavaperc = 10;
  f->ncprcenasdph = 12.5;
  f->ucet_vyber(C("JAN002"));
  auto rs = firm.rows();
  const auto* j1 = row(rs, "JAN001");
  ASSERT_NE(j1, nullptr);
  EXPECT_TRUE(j1->f.at("otvorene").asBool());
  EXPECT_EQ(j1->f.at("partner").str(), "0042");
  EXPECT_DOUBLE_EQ(j1->f.at("zlava").toDouble(), 10);
  EXPECT_DOUBLE_EQ(j1->f.at("cena").toDouble(), 12.5);
  EXPECT_GT(j1->f.at("polozky").str().size(), 10u);
  // JAN002's image of ten characters counts as no lines: one blank line.
  EXPECT_EQ(f->ucet_aktual, "JAN002");
  EXPECT_EQ(f->fa->partner, "0007");
  EXPECT_DOUBLE_EQ(f->nczlavaperc, 5);
  EXPECT_EQ(shown(*f), (std::vector<std::string>{"/0/0.000000"}));
  // Back: the two lines with a quantity, field by field.
  f->ucet_vyber(C("JAN001"));
  EXPECT_EQ(shown(*f), (std::vector<std::string>{"100/2/2.500000", "300/1/7.500000"}));
  EXPECT_EQ(f->fa->partner, "0042");
  // A name not stored yet gets a row of its own; the image files are gone.
  f->ucet_zapis("JAN009");
  const auto after = firm.rows();
  const auto* j9 = row(after, "JAN009");
  ASSERT_NE(j9, nullptr);
  EXPECT_TRUE(j9->f.at("otvorene").asBool());
  EXPECT_EQ(xb::alltrim(j9->f.at("pokladnik").str()), "JAN");
  EXPECT_NE(j9->f.at("subor").str().find(".eou"), std::string::npos);
  EXPECT_GT(j9->f.at("polozky").str().size(), 10u);
  // The bill's image is built through files in the temporary folder, and none of them may stay
  // behind.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(xb::os::tempFolder()) / "ou_pol.dbf"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(xb::os::tempFolder()) / "ou_otv.dbf"));
  // An unknown name changes nothing.
  f->ucet_vyber(C("XYZ999"));
  EXPECT_EQ(f->ucet_aktual, "JAN001");
  EXPECT_EQ(shown(*f).size(), 2u);
}

// Storing a bill without lines differs by mode. In mode 2 the account keeps its last image and
// stays open; in mode 4 the place is emptied and marked as free.
TEST(SalesAccounts, AnEmptiedBillKeepsAFreeAccountButFreesAPlace) {
  for (int mode : {2, 4}) {
    SCOPED_TRACE(mode);
    Account firm(mode, {{{"id_miesto", C("S1")}}, {{"id_miesto", C("S2")}}});
    auto f = firm.open();
    f->ucet_vyber(C("S1"));
    lines(*f, {{"100", 1}});
    f->ucet_vyber(C("S2"));
    const auto before = firm.rows(mode);
    // Copied as a string, so the comparison after the second switch is against the earlier bytes
    // and not against the table.
    const std::string stored = row(before, "S1")->f.at("polozky").str();
    ASSERT_GT(stored.size(), 10u);
    f->ucet_vyber(C("S1"));
    lines(*f, {});
    f->ucet_vyber(C("S2"));
    const auto rs = firm.rows(mode);
    const auto* s1 = row(rs, "S1");
    if (mode == 2) {
      EXPECT_EQ(s1->f.at("polozky").str(), stored);
      EXPECT_TRUE(s1->f.at("otvorene").asBool());
    } else {
      EXPECT_TRUE(s1->f.at("polozky").str().empty());
      EXPECT_FALSE(s1->f.at("otvorene").asBool());
    }
  }
}

// Writers work in the same table at once, one of them killed on the way. Numbers run per cashier,
// so EVA005 and PETER005 exist only if no creation was lost.
TEST(SalesAccounts, TwoRegistersCreateAccountsInOneTable) {
  Account firm(2, {{{"id_miesto", C("JAN001")}, {"pokladnik", C("JAN")}}});
  auto writer = [&](const char* login, int n) {
    // The login and count are captured by value, because the inner function runs after writer has
    // returned. The form is opened inside it, so each register has its own.
    return [&firm, login, n] {
      firm.app->cusername = login;
      auto f = firm.open();
      for (int i = 0; i < n; ++i) f->ucet_novy(true);
    };
  };
  auto a = writer("EVA", 5), b = writer("PETER", 5);
  auto killed = writer("MARA", 200);
  std::function<void()> fa = a, fb = b, fk = killed;
  ASSERT_TRUE(twoWritersAndAKilledOne(fa, fb, fk, 300));
  auto rs = firm.rows();
  for (const char* id : {"EVA005", "PETER005", "JAN001"}) EXPECT_NE(row(rs, id), nullptr) << id;
  // The killed register must not leave a row that was appended but never named.
  for (const auto& r : rs) EXPECT_FALSE(xb::alltrim(r.f.at("id_miesto").str()).empty());
}

// Closing clears the row's image, total and open mark in both modes. In mode 2 the row is also
// deleted and the form moves to the remaining account S2; in mode 4 the place is permanent, so the
// row stays and S1 remains current.
TEST(SalesAccounts, ClosingFreesTheRowAndMovesOn) {
  for (int mode : {2, 4}) {
    SCOPED_TRACE(mode);
    Account firm(mode, {{{"id_miesto", C("S1")}}, {{"id_miesto", C("S2")}}});
    auto f = firm.open();
    f->ucet_vyber(C("S1"));
    lines(*f, {{"100", 1}});
    f->fa->partner = "0042";
    f->ncprcenasdph = 9;
    f->ucet_vyber(C("S2"));
    f->ucet_vyber(C("S1"));
    lines(*f, {});  // callers clear the lines first
    f->ucet_zrus();
    // Deleted rows are included, or the closed account of mode 2 could not be examined.
    const auto all = firm.rows(mode, true);
    const auto* s1 = row(all, "S1");
    ASSERT_NE(s1, nullptr);
    EXPECT_FALSE(s1->f.at("otvorene").asBool());
    EXPECT_TRUE(s1->f.at("polozky").str().empty());
    EXPECT_DOUBLE_EQ(s1->f.at("cena").toDouble(), 0);
    EXPECT_EQ(s1->deleted, mode == 2);
    EXPECT_EQ(f->ciducet, mode == 2 ? "S2" : "S1");
    EXPECT_EQ(f->ucet_aktual, mode == 2 ? "S2" : "S1");
  }
}

// The form's name decides: the classic form gets the room from the s_stolzad dialog, the touch
// form takes crest_stol and opens no dialog. Both sources are filled with different names, so the
// stored one shows which was used.
TEST(SalesAccounts, ModeThreeAsksForTheRoomOnTheClassicFormOnly) {
  for (bool touch : {false, true}) {
    SCOPED_TRACE(touch);
    Account firm(3, {});
    auto f = firm.open();
    if (touch) f->Name = "SKLPREDAJTOUCH";
    f->crest_stol = "Terasa";
    f->Dialogy->miestnost = "Salónik";
    f->ucet_novy(true);
    const auto rs = firm.rows(3);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(xb::alltrim(rs[0].f.at("miestnost").str()), touch ? "Terasa" : "Salónik");
    EXPECT_EQ(f->Dialogy->volania, touch ? std::vector<std::string>{} : std::vector<std::string>{"s_stolzad"});
  }
}

namespace {

using xb::odbc::testing::StandIn;

// s_otvu as the firm's server holds it.
const char* const kOtvuSql =
    "CREATE TABLE s_otvu (id_miesto nvarchar(10), miestnost nvarchar(10), stol nvarchar(10), pokladnik nvarchar(10), "
    "meno_pokl nvarchar(30), kasa nvarchar(5), subor nvarchar(24), otvorene bit, partner nvarchar(4), "
    "cena decimal(12,2), zlava decimal(6,2), polozky varbinary(max))";

// The rows of s_otvu as another register reads them on its own connection.
std::map<std::string, std::vector<Value>> serverRows(int h) {
  std::map<std::string, std::vector<Value>> out;
  EXPECT_GE(xb::odbc::exec(h, "SELECT id_miesto, pokladnik, kasa, otvorene, partner, cena, zlava, polozky FROM s_otvu",
                           "_other"),
            0);
  if (const xb::odbc::ResultSet* rs = xb::odbc::result("_other"))
    for (const auto& r : rs->rows) out[xb::alltrim(r[0].str())] = r;
  return out;
}

}  // namespace

// Each change has to be on the server when the method returns, which is why it is checked over a
// second connection. New rows must also be read back after the insert, and a refused store must
// not lose the bill.
TEST(SalesAccounts, SqlFirmSendsEachChangeAtOnceAndReadsTheNewRowBack) {
  Account firm(2, {});
  StandIn server(firm.path("firma.db"), StandIn::Engine::Postgres);
  int h = xb::odbc::attach(server.connect());
  int other = xb::odbc::attach(server.connect());
  ASSERT_GE(xb::odbc::exec(h, kOtvuSql), 0);
  ASSERT_GE(xb::odbc::exec(h, "INSERT INTO s_otvu (id_miesto, pokladnik, kasa, otvorene) VALUES (N'JAN001', N'JAN', N'1', 0)"),
            0);
  auto f = firm.open();
  // Switched to SQL only after the form is open, with h as the connection the account code uses.
  firm.app->lsql = true;
  firm.app->sqlhndl2 = h;
  // The setup statements are dropped from the log, so the loop below sees what the form itself
  // sent.
  server.clearSent();
  // A new account: its row is on the server before the form switches to it.
  f->ucet_novy();
  EXPECT_EQ(f->ucet_aktual, "JAN002");
  EXPECT_EQ(f->ciducet, "JAN002");
  auto rows = serverRows(other);
  ASSERT_EQ(rows.count("JAN002"), 1u);
  EXPECT_EQ(xb::alltrim(rows["JAN002"][2].str()), "1");
  bool inserted = false, readAgain = false;
  for (const auto& s : server.sent()) {
    EXPECT_EQ(s.sql.find("JAN002"), std::string::npos) << "values go as parameters: " << s.sql;
    // The reading back counts only after the insert has been seen; a SELECT sent earlier does not
    // satisfy the check.
    if (s.sql.rfind("INSERT INTO s_otvu", 0) == 0) inserted = true;
    else if (inserted && s.sql == "SELECT * FROM s_otvu") readAgain = true;
  }
  EXPECT_TRUE(inserted && readAgain);
  // Switching away stores the bill at once; switching back restores it.
  lines(*f, {{"100", 2}, {"200", 0}, {"300", 1}});
  f->fa->partner = "0042";
  f->nczlavaperc = 10;
  f->ncprcenasdph = 12.5;
  f->ucet_vyber(C("JAN001"));
  EXPECT_EQ(f->ucet_aktual, "JAN001");
  EXPECT_EQ(shown(*f), (std::vector<std::string>{"/0/0.000000"}));
  rows = serverRows(other);
  ASSERT_EQ(rows.count("JAN002"), 1u);
  EXPECT_TRUE(rows["JAN002"][3].asBool());
  EXPECT_EQ(xb::alltrim(rows["JAN002"][4].str()), "0042");
  EXPECT_DOUBLE_EQ(rows["JAN002"][5].toDouble(), 12.5);
  EXPECT_DOUBLE_EQ(rows["JAN002"][6].toDouble(), 10);
  EXPECT_GT(rows["JAN002"][7].str().size(), 10u);
  f->ucet_vyber(C("JAN002"));
  EXPECT_EQ(shown(*f), (std::vector<std::string>{"100/2/2.500000", "300/1/7.500000"}));
  EXPECT_EQ(f->fa->partner, "0042");
  EXPECT_DOUBLE_EQ(f->nczlavaperc, 10);
  // A store the server refuses keeps the bill on the form.
  server.fault("UPDATE s_otvu", [](const std::smatch&, std::vector<xb::odbc::Param>&) {
    return std::optional<xb::odbc::Outcome>(xb::odbc::Outcome::failure("deadlock"));
  });
  f->ucet_vyber(C("JAN001"));
  EXPECT_EQ(f->ucet_aktual, "JAN002");
  EXPECT_EQ(shown(*f).size(), 2u);
  auto boxes = firm.boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, "Účet JAN002 sa nepodarilo uložiť, zostáva na obrazovke.");
  // Back to plain tables before the form is destroyed at the end of the test, while the server
  // still refuses updates.
  firm.app->lsql = false;
}

TEST(SalesAccounts, TwoRegistersCreateAccountsOnOneSqlServer) {
  Account firm(2, {});
  StandIn server(firm.path("firma.db"), StandIn::Engine::Postgres);
  int h = xb::odbc::attach(server.connect());
  ASSERT_GE(xb::odbc::exec(h, kOtvuSql), 0);
  // Each register is a process of its own with its own connection.
  auto writer = [&](const char* login, int n) {
    return [&firm, &server, login, n] {
      firm.app->cusername = login;
      firm.app->lsql = true;
      // Connected inside the function, so the connection belongs to the process that uses it and
      // is not shared with the others.
      firm.app->sqlhndl2 = xb::odbc::attach(server.connect());
      auto f = firm.open();
      for (int i = 0; i < n; ++i) f->ucet_novy(true);
    };
  };
  std::function<void()> a = writer("EVA", 5), b = writer("PETER", 5), killed = writer("MARA", 500);
  ASSERT_TRUE(twoWritersAndAKilledOne(a, b, killed, 300));
  auto rows = serverRows(h);
  for (const char* id : {"EVA005", "PETER005"}) EXPECT_EQ(rows.count(id), 1u) << id;
  // A register killed part-way leaves whole rows: each has its name and cashier.
  for (auto& [id, r] : rows) {
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(xb::alltrim(r[1].str()), id.substr(0, id.size() - 3)) << id;
  }
}

// The stock availability check on stock tables on disk: keys taken from the
// FIFO layers with the line split across them, the limits of strict control,
// what other documents hold, reservations, minimum stock, edited documents,
// job warehouses and the key list read from the server with bound values.
#include <gtest/gtest.h>

#include "frame/opendbf.h"
#include "stock/skladengine.h"
#include "stock/stock_tables.h"
#include "stock/tests/server_stock.h"
#include "stock/tests/skv_support.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/text/strings.h"

using namespace trav;
using namespace trav::stocktest;

namespace {

// The services of the orders share played by the test: the card lookup
// positions `druh_skl` (or fills `pomdruh` on a SQL firm), the job stock and
// what other documents hold are set by the test, recordings are counted.
class check_engine : public skladengine {
 public:
  // The two quantities are what the overrides below answer for whatever item, warehouse or job is
  // asked; a test sets them before run().
  double held = 0, jobStock = 0;
  // Counts the calls of kar_rezskv_zapis, which shows whether the check got as far as recording
  // the line.
  int recorded = 0;
  // With one argument the lookup only positions druh_skl on the card. A second argument names a
  // cursor that receives a copy of the found row.
  xb::Value najdisklcislo(Args& a) override {
    const std::string item = xb::alltrim(a.at(0).str());
    if (!opendbf("druh_skl")) return L(false);
    xb::Cursor& c = xb::session().need("druh_skl");
    // Both sides are trimmed, so the padding of the table field does not prevent a match.
    bool found = c.locate("ALLTRIM(skl_cislo) == '" + item + "'");
    if (found && a.size() > 1) {
      // locate leaves the table on the found card, so this row is the card itself. When nothing is
      // found, no cursor is created and the answer is false.
      xb::Row row = c.scatterRow();
      auto& p = xb::session().createCursor(a[1].str(), c.fields());
      p.appendRow(row);
    }
    return L(found);
  }
  xb::Value kontstzak(Args&) override { return N(jobStock); }
  xb::Value kar_rezskv_zisti(Args&) override { return N(held); }
  xb::Value kar_rezskv_zapis(Args&) override {
    ++recorded;
    return L(true);
  }
};

// Takes the place of the engine's ossql object and answers the stock query with a number fixed by
// the test, whatever the arguments.
class sqlproc_double : public xb::Object {
 public:
  XB_OBJECT_CLASS();
  double stock = 0;
};
XB_DEFINE_CLASS(sqlproc_double, xb::Object, b) {
  b.method("sql_aktstav_sklcis", [](sqlproc_double& o, std::vector<Value>&) { return N(o.stock); });
}

// One firm with its stock tables, document host and engine. A test adds cards, layers and a line,
// calls run() on the current line of skv, then reads skv and the boxes shown.
struct Check {
  Firm f;
  std::shared_ptr<xb::Object> fa = makeHost({{"sklad", C("1  ")}, {"zakazka", C("")}});
  // fa has to be declared before host, because members are initialised in declaration order and
  // host takes fa as its property.
  std::shared_ptr<xb::Object> host = makeHost({{"fa", Value::object(fa)}});
  check_engine e;

  explicit Check(std::vector<std::string> warehouses = {"1", "2", "XXX"}) {
    f.setting("s_klaut", L(true));
    f.setting("s_ako", N(2));
    EXPECT_TRUE(stock::createStockDatabase(f.dir.str(), warehouses));
    makeSkv();
    e.Init(host);
    // The starting point is an issue under strict control; tests that need something else change
    // these fields after construction and before run().
    e.prvyd = "V";
    e.lkontrolastavu = true;
  }
  // The extra fields are written last, so they can also override the defaults. A failed ASSERT
  // leaves only this helper, not the calling test.
  void card(const std::string& no, bool kluc, std::vector<std::pair<std::string, Value>> extra = {}) {
    ASSERT_TRUE(opendbf("druh_skl"));
    xb::Cursor& c = xb::session().need("druh_skl");
    c.appendBlank();
    c.replace({{"skl_cislo", C(no)}, {"mer_jed", C("ks")}, {"kluc", L(kluc)}});
    if (!extra.empty()) c.replace(extra);
    ASSERT_TRUE(c.tableUpdate(1, true));
  }
  // Layers are fixed to item K1 in warehouse 1. The day in January 2026 gives their age, whatever
  // order they are added in.
  void layer(const std::string& key, double q, int day) {
    ASSERT_TRUE(opendbf("sklad"));
    xb::Cursor& c = xb::session().need("sklad");
    c.appendBlank();
    c.replace({{"skl_cislo", C("K1")}, {"sklad", C("1")}, {"kluc", C(key)}, {"mnozstvo", N(q)}, {"datum", D(2026, 1, day)}});
    ASSERT_TRUE(c.tableUpdate(1, true));
  }
  void line(const std::string& item, double q, std::vector<std::pair<std::string, Value>> extra = {}) {
    addLine({{"sklcis", C(item)}, {"mnozstvo", N(q)}, {"mer_jed", C("ks")}});
    // The extra fields go to the current row of skv, so addLine must have left its new line
    // current.
    if (!extra.empty()) xb::session().need("skv").replace(extra);
  }
  Value run() {
    Check::Args none;
    return e.kontst(none);
  }
  using Args = skladengine::Args;
  // key and quantity of every line of skv
  std::vector<std::pair<std::string, double>> lines() {
    std::vector<std::pair<std::string, double>> out;
    xb::Cursor& s = xb::session().need("skv");
    // The position is remembered because qty() reads the current line and must give the same
    // answer after lines() has walked the table.
    const uint32_t keep = s.recno();
    for (s.goTop(); !s.eof(); s.skip())
      out.emplace_back(xb::alltrim(s.get("kluc").str()), s.get("mnozstvo").toDouble());
    // The remembered number may lie outside the rows, for example when the cursor stood past the
    // end, and then the position is not restored.
    if (keep >= 1 && keep <= s.reccount()) s.go(keep);
    return out;
  }
  // After a split this is the quantity of the last piece, not of the whole line.
  double qty() { return xb::session().need("skv").get("mnozstvo").toDouble(); }
  std::vector<xb::TestPresenter::Shown> boxes() const { return f.boxes(); }
};

using KQ = std::vector<std::pair<std::string, double>>;

// Ten pieces are wanted. With layer C the split is 4 + 3 + 3, leaving 2 in C. Without it the
// layers hold only 7: strict control cuts the line to 4 + 3, while lenient control puts the
// missing 3 on the last key, giving 4 + 6.
TEST(Kontst, KeysFromTheOldestLayersSplitTheLine) {
  struct Case {
    const char* name;
    bool withC, strict;
    KQ want;
    std::string message, title;
  } cases[] = {
      {"enough", true, true, {{"A", 4}, {"B", 3}, {"C", 3}}, "", ""},
      {"strict short", false, true, {{"A", 4}, {"B", 3}},
       "Nemáte dostatok tovaru v sklade ! Môžete vydať len    7.00 ks ", "Kontrola stavov v sklade"},
      {"lenient short", false, false, {{"A", 4}, {"B", 6}},
       "Nemáte dostatok tovaru v sklade ! Môžete vydať len    7.00 ks ", "Kontrola stavu v sklade"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Check k;
    k.e.lkontrolastavu = c.strict;
    // The card shows 12 in each case, so the shortage in the last two comes from the layers and
    // not from the card.
    k.card("K1", true, {{"stav", N(12)}, {"stav1", N(12)}});
    k.layer("B", 3, 5);
    if (c.withC) k.layer("C", 5, 9);
    // The oldest filled layer is added after the newer ones, so the expected order A, B, C can
    // only come from the dates.
    k.layer("A", 4, 2);
    k.layer("Z", 0, 1);  // an empty layer gives no key
    k.line("K1", 10);
    EXPECT_TRUE(k.run().asBool());
    EXPECT_EQ(k.lines(), c.want);
    EXPECT_EQ(xb::session().need("skv").recno(), uint32_t(c.want.size())) << "the last piece is current";
    auto b = k.boxes();
    if (c.message.empty()) {
      EXPECT_TRUE(b.empty());
    } else {
      ASSERT_EQ(b.size(), 1u);
      EXPECT_EQ(b[0].text, c.message);
      // The strict and lenient titles differ in one word, "stavov" against "stavu", so each case
      // carries its own.
      EXPECT_EQ(b[0].title, c.title);
      EXPECT_EQ(b[0].type, xb::mb::Ok + xb::mb::IconExclamation);
    }
  }
}

TEST(Kontst, StrictControlCutsTheLineToWhatMayBeIssued) {
  // Each case starts from a stock of 10. Held quantities come off it (10 - 8 = 2), the reserve
  // limits to 10 - 4 = 6 unless the user agrees, and the minimum stock limits to 10 - 3 = 7 unless
  // the user agrees.
  struct Case {
    const char* name;
    double held, rez_obj, minstav, want;
    std::vector<int> answers;
    // With 12 held the message reports 10 - 12 = -2, but the line itself stops at 0 and never
    // turns into a negative issue.
    double result;
    std::vector<std::string> texts;
  } cases[] = {
      {"held 8", 8, 0, 0, 5, {}, 2,
       {"Nemáte dostatok tovaru v sklade ! Môžete vydať len    2.00 ks \r\n - stav skladu     10.000\r\n"
        " - blokované na otvorených dokladoch      8.000"}},
      {"held 12", 12, 0, 0, 5, {}, 0,
       {"Nemáte dostatok tovaru v sklade ! Môžete vydať len   -2.00 ks \r\n - stav skladu     10.000\r\n"
        " - blokované na otvorených dokladoch     12.000"}},
      {"reserve yes", 0, 4, 0, 8, {xb::mb::AnswerYes}, 8,
       {"Zásoba tovaru je   10.00 ks .\rRezervované množstvo je    4.00 ks \rChcete vydať tovar aj z rezervy ?"}},
      {"reserve no", 0, 4, 0, 8, {xb::mb::AnswerNo}, 6,
       {"Zásoba tovaru je   10.00 ks .\rRezervované množstvo je    4.00 ks \rChcete vydať tovar aj z rezervy ?",
        "Nemáte dostatok tovaru v sklade ! Môžete vydať len    6.00 ks "}},
      {"minimum no", 0, 0, 3, 9, {xb::mb::AnswerNo}, 7,
       {"Zásoba tovaru klesne pod minimálne množstvo! Môžete vydať len    7.00 ks . Prekročiť ho ?"}},
      {"minimum yes", 0, 0, 3, 9, {xb::mb::AnswerYes}, 9,
       {"Zásoba tovaru klesne pod minimálne množstvo! Môžete vydať len    7.00 ks . Prekročiť ho ?"}},
      // what other documents hold comes off the maximum after a reserve question too
      {"reserve and held", 3, 4, 0, 8, {xb::mb::AnswerYes}, 7,
       {"Zásoba tovaru je   10.00 ks .\rRezervované množstvo je    4.00 ks \rChcete vydať tovar aj z rezervy ?",
        "Nemáte dostatok tovaru v sklade ! Môžete vydať len    7.00 ks \r\n - stav skladu     10.000\r\n"
        " - blokované na otvorených dokladoch      3.000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Check k;
    k.e.held = c.held;
    k.card("N1", false, {{"stav", N(10)}, {"stav1", N(10)}, {"rez_obj", N(c.rez_obj)}, {"minstav", N(c.minstav)}});
    k.line("N1", c.want);
    // Answers are queued before the check runs, because the questions come up inside it.
    for (int a : c.answers) k.f.shown->answers.push_back(a);
    k.run();
    EXPECT_DOUBLE_EQ(k.qty(), c.result);
    auto b = k.boxes();
    // Comparing the number of boxes also catches a superfluous question, and it protects the
    // indexing below.
    ASSERT_EQ(b.size(), c.texts.size());
    for (size_t i = 0; i < b.size(); ++i) {
      EXPECT_EQ(b[i].text, c.texts[i]);
      EXPECT_EQ(b[i].title, "Kontrola stavov v sklade");
    }
    // The line is recorded once even when it was cut, including the case where it ended at 0.
    EXPECT_EQ(k.e.recorded, 1);
  }
}

TEST(Kontst, RefusalsAndPassingCases) {
  {
    Check k;
    // A transfer with a negative quantity is refused with a numeric 0 instead of a logical value,
    // and the line keeps its -1.
    k.e.prvyd = "R";
    k.card("N1", false, {{"stav1", N(10)}});
    k.line("N1", -1);
    Value r = k.run();
    ASSERT_TRUE(r.isNumeric());
    EXPECT_EQ(r.toDouble(), 0);
    EXPECT_EQ(k.qty(), -1);
    ASSERT_EQ(k.boxes().size(), 1u);
    EXPECT_EQ(k.boxes()[0].text, "Prevod nemôžete robiť zápornými položkami. Vymeňte zdrojový a cieľový sklad !");
    EXPECT_EQ(k.boxes()[0].title, "Kontrola stavov v sklade...");
  }
  {
    Check k;  // an issue line of -1 on a keyed card: no key, no question
    k.card("K1", true, {{"stav1", N(5)}, {"minstav", N(3)}});
    // The layer has stock, so the empty key expected below comes from the negative quantity and
    // not from a lack of layers.
    k.layer("A", 5, 2);
    k.line("K1", -1);
    EXPECT_TRUE(k.run().asBool());
    EXPECT_EQ(k.qty(), -1);
    EXPECT_EQ(k.lines(), (KQ{{"", -1}}));
    EXPECT_TRUE(k.boxes().empty());
  }
  {
    // In the job warehouse a document without a job number gets quantity 0, even though the card
    // shows 10 there.
    Check k;
    k.fa->set("sklad", C("XXX"));
    k.card("N1", false, {{"stavxxx", N(10)}});
    k.line("N1", 4);
    EXPECT_TRUE(k.run().asBool());
    EXPECT_EQ(k.qty(), 0);
    ASSERT_EQ(k.boxes().size(), 1u);
    EXPECT_EQ(k.boxes()[0].text, "Nemáte zadané číslo zákazky !");
    EXPECT_EQ(k.boxes()[0].title, "Kontrola stavu v sklade");
    k.fa->set("zakazka", C("Z1"));
    // The second line is checked in the same firm. The job has 3, so 4 becomes 3, although the
    // warehouse as a whole holds 10.
    k.e.jobStock = 3;
    k.line("N1", 4);
    k.run();
    EXPECT_EQ(k.qty(), 3) << "the job's stock limits the line";
  }
  {
    Check k;
    k.card("N1", false, {{"stav1", N(10)}});
    k.line("N1", 0);
    k.run();
    // A zero quantity only sounds the bell and shows a message that does not wait for a key; the
    // line is still recorded.
    ASSERT_GE(k.f.shown->shown.size(), 2u);
    EXPECT_EQ(k.f.shown->shown[0].kind, "BELL");
    EXPECT_EQ(k.f.shown->shown[1].kind, "WAIT");
    EXPECT_EQ(k.f.shown->shown[1].text, "Vydávate nulové množstvo");
    EXPECT_TRUE(k.f.shown->shown[1].nowait);
    EXPECT_EQ(k.e.recorded, 1);
  }
}

TEST(Kontst, EditedDocumentsStayWithinWhatWasThere) {
  {
    Check k;
    k.e.luprava = true;
    k.card("N1", false, {{"stav1", N(2)}});
    // For an edited issue the ceiling is stavpri: 9 is cut to 7, although the card now shows only
    // 2.
    k.line("N1", 9, {{"povzaznam", Value::integer(1)}, {"stavpri", N(7)}});
    k.run();
    EXPECT_EQ(k.qty(), 7);
    ASSERT_EQ(k.boxes().size(), 1u);
    EXPECT_EQ(k.boxes()[0].text, "Výdaj môžete zvýšiť maximálne na      7.000 ks ");
    EXPECT_EQ(k.boxes()[0].title, "Kontrola stavu...");
  }
  {
    Check k;
    k.e.luprava = true;
    k.e.prvyd = "P";
    k.card("N1", false, {{"stav1", N(2)}});
    // For an edited receipt the limit works from below: stavvyd is 6, so lowering the receipt to 4
    // is corrected up to 6.
    k.line("N1", 4, {{"povzaznam", Value::integer(1)}, {"stavvyd", N(6)}});
    k.run();
    EXPECT_EQ(k.qty(), 6);
    ASSERT_EQ(k.boxes().size(), 1u);
    EXPECT_EQ(k.boxes()[0].text, "Príjem môžete znížiť na      6.000 ks ");
  }
}

TEST(Kontst, SeveralWarehousesGiveTheFirstNonJobWarehouseWithStock) {
  Check k({"XXX", "1", "2", "3"});
  k.fa->set("sklad", C(""));
  k.e.lvydajzviacskladov = true;
  // XXX comes first and has stock but is passed over as the job warehouse, 1 is empty, and 2 wins
  // over 3 because it comes earlier, although 3 holds more.
  k.card("N1", false, {{"stav", N(14)}, {"stavxxx", N(9)}, {"stav1", N(0)}, {"stav2", N(5)}, {"stav3", N(7)}});
  k.line("N1", 2);
  k.run();
  EXPECT_EQ(xb::alltrim(xb::session().need("skv").get("sklad").str()), "2");
  EXPECT_EQ(k.qty(), 2);
}

// A SQL firm: the key list comes from the firm's server object s_stavkluc
// over the documents on the server, with the item and the warehouse bound;
// a failing query stops the check and leaves the line.
TEST(Kontst, ServerKeyListIsReadWithBoundValuesAndAFailureStopsTheCheck) {
  // Both rounds use the same data; only the fault on the key list differs, so the different
  // outcome comes from the failed query.
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    Check k;
    xb::odbc::testing::StandIn server(k.f.dir.str("firma.db"), xb::odbc::testing::StandIn::Engine::Postgres);
    // One connection fills the server tables, and a second one further down is handed to the
    // application as its own.
    int admin = xb::odbc::attach(server.connect());
    serverStockTables(admin);
    // S1 2 left, S2 8 received and 2 issued; S9 in another warehouse; S3 on
    // an archived document; another item
    serverDocument(admin, {"P1", "1", "P", "05", "1", "2026-01-02", "", "", {{"K1", "P", 2, "S1"}, {"K9", "P", 4, "S1"}}});
    serverDocument(admin, {"P2", "2", "P", "05", "1", "2026-01-05", "", "", {{"K1", "P", 8, "S2"}}});
    serverDocument(admin, {"V1", "3", "V", "01", "1", "2026-01-06", "", "", {{"K1", "V", 2, "S2"}}});
    serverDocument(admin, {"P3", "4", "P", "05", "2", "2026-01-01", "", "", {{"K1", "P", 50, "S9"}}});
    serverDocument(admin, {"P4", "5", "P", "05", "1", "2025-12-01", "", "R2025", {{"K1", "P", 5, "S3"}}});
    if (fails)  // the driver's error when the server drops the query
      server.fault(R"(FROM s_stavkluc)", [](const std::smatch&, std::vector<xb::odbc::Param>&) {
        // The fault answers statements that read from s_stavkluc.
        return xb::odbc::Outcome::failure("Communication link failure", "08S01", 0);
      });
    k.f.app->lsql = true;
    k.f.app->sqlhndl2 = xb::odbc::attach(server.connect());
    auto proc = std::make_shared<sqlproc_double>();
    k.e.ossql = proc;
    k.card("K1", true, {{"stav1", N(8)}});
    k.line("K1", 5);
    // Forgets the statements sent during the set-up, so that what is examined below comes from the
    // check.
    server.clearSent();
    Value r = k.run();
    if (!fails) {
      EXPECT_TRUE(r.asBool());
      // S1 gives its 2 and S2, with 8 - 2 = 6 left, gives the remaining 3.
      EXPECT_EQ(k.lines(), (KQ{{"S1", 2}, {"S2", 3}})) << "the oldest key first";
      ASSERT_FALSE(server.sent().empty());
      // The key list is expected to be the last statement the check sends.
      const auto& s = server.sent().back();
      EXPECT_EQ(s.sql.find("'K1'"), std::string::npos) << "values are not in the text: " << s.sql;
      ASSERT_EQ(s.params.size(), 2u);
      EXPECT_EQ(s.params[0].value.str(), "K1");
      // The warehouse is bound trimmed, although the document holds it padded with spaces.
      EXPECT_EQ(s.params[1].value.str(), "1");
      EXPECT_TRUE(k.boxes().empty());
    } else {
      EXPECT_FALSE(r.asBool());
      EXPECT_EQ(k.lines(), (KQ{{"", 5}})) << "the line is left as it was";
      ASSERT_EQ(k.boxes().size(), 1u);
      EXPECT_NE(k.boxes()[0].text.find("K1"), std::string::npos);
      // No recording means the check ended at the failure and did not carry on with an empty key
      // list.
      EXPECT_EQ(k.e.recorded, 0);
    }
  }
}

// One installation takes the newest receipt of the item or its substitute as
// the key, from the firm's movement view spohyby; the item and the
// substitute are bound, not written into the text.
TEST(Kontst, InstallationKeyFromReceiptsBindsItemAndSubstitute) {
  Check k;
  k.f.setting("e_regfir", C("PELORN s.r.o."));
  // This number and the setting above are given before the check runs; the other tests here leave
  // both alone.
  k.f.app->npmpartner = 6;
  xb::odbc::testing::StandIn server(k.f.dir.str("firma.db"), xb::odbc::testing::StandIn::Engine::Postgres);
  int admin = xb::odbc::attach(server.connect());
  serverStockTables(admin);
  // D1 has the item and D2 its substitute, and D2 is later, so its number R-2 becomes the key. D3
  // has the item and is later still but is not chosen, so the date alone does not decide. D4 has
  // an unrelated item.
  serverDocument(admin, {"D1", "R-1", "P", "01", "4", "2026-01-02", "", "", {{"K1", "P", 3}}});
  serverDocument(admin, {"D2", "R-2", "P", "05", "1", "2026-02-02", "003250", "", {{"S7", "P", 4}}});
  serverDocument(admin, {"D3", "R-3", "P", "01", "1", "2026-03-02", "", "", {{"K1", "P", 4}}});
  serverDocument(admin, {"D4", "R-4", "P", "01", "4", "2026-03-03", "", "", {{"Q1", "P", 4}}});
  k.f.app->lsql = true;
  k.f.app->sqlhndl2 = xb::odbc::attach(server.connect());
  auto proc = std::make_shared<sqlproc_double>();
  // The server reports 9, more than the 5 wanted, so the quantity is not cut.
  proc->stock = 9;
  k.e.ossql = proc;
  // The substitute comes from the card's nahrada field and is expected as the second bound value.
  k.card("K1", true, {{"stav1", N(8)}, {"nahrada", C("S7")}});
  k.line("K1", 5);
  server.clearSent();
  EXPECT_TRUE(k.run().asBool());
  EXPECT_EQ(k.lines(), (KQ{{"R-2", 5}})) << "the newest receipt's number; the line is not split";
  ASSERT_FALSE(server.sent().empty());
  // Here the receipts query is the first statement of the check, unlike the key list above, which
  // is the last.
  const auto& q = server.sent().front();
  EXPECT_EQ(q.sql.find("K1"), std::string::npos) << q.sql;
  EXPECT_EQ(q.sql.find("S7"), std::string::npos) << q.sql;
  ASSERT_EQ(q.params.size(), 2u);
  EXPECT_EQ(q.params[0].value.str(), "K1");
  EXPECT_EQ(q.params[1].value.str(), "S7");
}

// Without stock, lenient control asks and strict control refuses with 0. With 4 in stock and 6
// wanted, lenient control offers the full quantity, and a refusal leaves 4.
TEST(Kontst, MissingStockAndTooMuchAskOrRefuseByControl) {
  struct Case {
    const char* name;
    // lnotkontstot suppresses the question about missing stock in lenient mode, and the line keeps
    // its full 3.
    bool strict, lnotkontstot;
    double stock, want;
    int answer;
    double result;
    std::string text;
    int type;
    const char* title;
  } cases[] = {
      {"lenient missing, yes", false, false, 0, 3, xb::mb::AnswerYes, 3,
       "Položka N1 sa v sklade 1 nenachádza !  Chcete i napriek tomu vydať zo skladu ?",
       xb::mb::YesNo + xb::mb::IconExclamation, "Kontrola stavu v sklade"},
      {"lenient missing, no", false, false, 0, 3, xb::mb::AnswerNo, 0,
       "Položka N1 sa v sklade 1 nenachádza !  Chcete i napriek tomu vydať zo skladu ?",
       xb::mb::YesNo + xb::mb::IconExclamation, "Kontrola stavu v sklade"},
      {"lenient missing, silent", false, true, 0, 3, 0, 3, "", 0, ""},
      {"strict missing", true, false, 0, 3, 0, 0, "Položka N1 sa v sklade 1 nenachádza !",
       xb::mb::Ok + xb::mb::IconExclamation, "Kontrola stavu v sklade"},
      {"lenient too much, yes", false, false, 4, 6, xb::mb::AnswerYes, 6,
       "Nemáte dostatok tovaru v sklade ! Môžete vydať len    4.00 ks \r\nChcete napriek tomu vydať plné množstvo ?",
       xb::mb::YesNo + xb::mb::IconExclamation, "Kontrola stavov v sklade"},
      {"lenient too much, no", false, false, 4, 6, xb::mb::AnswerNo, 4,
       "Nemáte dostatok tovaru v sklade ! Môžete vydať len    4.00 ks \r\nChcete napriek tomu vydať plné množstvo ?",
       xb::mb::YesNo + xb::mb::IconExclamation, "Kontrola stavov v sklade"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Check k;
    k.e.lkontrolastavu = c.strict;
    k.e.lnotkontstot = c.lnotkontstot;
    k.card("N1", false, {{"stav1", N(c.stock)}});
    k.line("N1", c.want);
    // An answer of 0 marks a case without a question, so nothing is queued for it.
    if (c.answer) k.f.shown->answers.push_back(c.answer);
    k.run();
    EXPECT_DOUBLE_EQ(k.qty(), c.result);
    auto b = k.boxes();
    if (c.text.empty()) {
      EXPECT_TRUE(b.empty());
      // The silent case ends here, since there is no box whose text, type or title could be
      // compared.
      continue;
    }
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].text, c.text);
    // The type separates a question with Yes and No from a plain notice with OK, which is how
    // strict control refuses.
    EXPECT_EQ(b[0].type, c.type);
    EXPECT_EQ(b[0].title, c.title);
  }
}

}  // namespace

// The financial statements computed from a journal on disk into template
// tables on disk, checked against figures worked out by hand.
#include <gtest/gtest.h>

#include <iostream>

#include "statements/tests/statements_test_support.h"
#include "statements/vyp_vykazy.h"

using namespace trav::statementstest;
using trav::statements::vyp_vykazy;

namespace {

// Returns the first row with the number, as a reference into `rows`, so that vector has to outlive
// the result. Where a number occurs twice, as 999 does in balance sheets, the second row can only
// be reached by index.
const Stored& byRow(const std::vector<Stored>& rows, int riadok) {
  for (const auto& r : rows)
    if (long(r.n("riadok")) == riadok) return r;
  // Static, so that the returned reference stays valid after the call. A missing number marks the
  // test as failed but lets it run on with this empty row.
  static Stored none;
  ADD_FAILURE() << "no row " << riadok;
  return none;
}

// An income row: number, list, "N" cost or "V" revenue.
Cells I(int r, const std::string& ucty = "", const std::string& nakl = "V", Cells more = {}) {
  Cells c{{"riadok", N(r)}, {"ucty", C(ucty)}, {"nakl", C(nakl)}};
  // Cells in `more` are written last and replace a default of the same name.
  for (auto& [k, v] : more) c[k] = v;
  return c;
}
// A balance row: number, side ("A" or "P"), account list, and further cells that replace these on
// the same name. The side has no default because every row needs one.
Cells B(int r, const std::string& aktiva, const std::string& ucty = "", Cells more = {}) {
  Cells c{{"riadok", N(r)}, {"aktiva", C(aktiva)}, {"ucty", C(ucty)}};
  for (auto& [k, v] : more) c[k] = v;
  return c;
}

// Income rows with an empty list for `from` to `to`, both ends included. Row r stands at index r -
// from, and `from` above `to` gives no rows.
std::vector<Cells> numbered(int from, int to) {
  std::vector<Cells> out;
  for (int r = from; r <= to; ++r) out.push_back(I(r));
  return out;
}

// Computes with a new object each time, so nothing carries over between runs except what lies on
// disk or in the session. The folder `f` must already hold the journal and templates; it is found
// as the current folder, not through the parameter.
void run(Folder& f, const std::string& layout, bool onlyIncome = false) {
  auto v = std::make_shared<vyp_vykazy>();
  v->typuct = layout;
  v->vyp_komplet(onlyIncome);
}

}  // namespace

TEST(Statements, EmptyJournalGivesZeroOnEveryRowOfEveryLayout) {
  for (const std::string layout : {"N", "P", "T", "R"}) {
    // A new folder for each layout, so no table or open alias of the previous layout is left.
    Folder f;
    // The journal has no rows but does exist as a file; without the file the run would stop with a
    // message instead of computing zeros.
    f.journal({});
    std::vector<Cells> inc;
    // The remainders mix lists, formulas, signs and marks in many combinations. Row 35, for
    // example, gets the list "6,", cost, the formula "1,-2", `ozn_2` "1" and the sign "-".
    for (int r = 1; r <= 140; ++r)
      inc.push_back(I(r, r % 3 ? "6," : "5", r % 2 ? "N" : "V",
                      {{"ozn_2", C(r % 5 == 0 ? "1" : "")}, {"riadky", C(r % 7 == 0 ? "1,-2" : "")},
                       {"vys", C(r % 2 ? "-" : "+")}, {"ozn_1", C(r == 60 ? "***" : "")}}));
    inc.push_back(I(994));
    inc.push_back(I(99));
    makeTable(f.path(xb::lower(layout) + "_vysled.dbf"), incomeFields(), inc);
    std::vector<Cells> bal;
    // `poradie` runs against the table order: row 1 gets 130 and row 130 gets 1. Zeros must come
    // out whichever order a layout follows.
    for (int r = 1; r <= 130; ++r)
      bal.push_back(B(r, r < 60 ? "A" : "P", r % 4 ? "0,3" : "",
                      {{"korekcia", C(r % 3 ? "" : "07")}, {"ozn_1", C(r % 6 ? "1" : "")},
                       {"ozn_3", C(r % 9 ? "" : "1")}, {"poradie", N(131 - r)}}));
    bal.push_back(B(999, "A"));
    bal.push_back(B(999, "P"));
    makeTable(f.path(xb::lower(layout) + "_rozv.dbf"), balanceFields(), bal);
    makeTable(f.path("cashflow.dbf"), cashflowFields(),
              {{{"odkial", C("SAp")}, {"ucty", C("PEN")}},
               {{"odkial", C("UM-")}, {"ucty", C("5,")}, {"ozn_1", C("A")}},
               {{"odkial", C("V")}, {"ucty", C("")}, {"ozn_1", C("Z")}, {"ozn_3", C("1")}},
               {{"ozn_1", C("B")}},
               {{"odkial", C("")}},
               {{"odkial", C("SAk")}, {"ucty", C("PEN")}, {"ozn_1", C("R")}}});
    run(f, layout);
    // A run that stopped with a message could also leave zeros behind, so the absence of messages
    // is checked before the figures.
    EXPECT_TRUE(f.boxes().empty()) << layout << ": " << (f.boxes().empty() ? "" : f.boxes()[0].text);
    for (const auto& r : f.rows(xb::lower(layout) + "_vysled"))
      for (const char* c : {"ks", "ks_tis", "ks_ndan", "ks_nd_tis"})
        EXPECT_EQ(r.n(c), 0) << layout << " income row " << r.n("riadok") << " " << c;
    for (const auto& r : f.rows(xb::lower(layout) + "_rozv"))
      for (const char* c : {"ps", "ps_kor", "ks_br", "ks_kor", "ks", "ps_tis", "ks_br_tis", "ks_kor_tis", "ks_tis"})
        EXPECT_EQ(r.n(c), 0) << layout << " balance row " << r.n("riadok") << " " << c;
    for (const auto& r : f.rows("cashflow")) EXPECT_EQ(r.n("ks"), 0) << layout;
  }
}

TEST(Statements, WorkTableHoldsThePeriodAndTheOpeningPart) {
  Folder f;
  f.journal({J("211", 100, 0, 6, "P"), {{"ucet", C("211")}, {"datum", D(2025, 12, 20)}, {"ma_dat", N(40)}},
             J("311", 7, 0, 6, "Z"), {{"ucet", C("311")}, {"datum", D(2027, 1, 2)}, {"ma_dat", N(9)}},
             J("311", 5, 1), J("311", 2, 0, 7)});
  vyp_vykazy v;
  ASSERT_TRUE(v.vytvoruc());
  EXPECT_TRUE(xb::session().used("pden"));
  EXPECT_FALSE(xb::os::fileExists(f.path("pstav.dbf")));
  double p211 = 0, o211 = 0, p311 = 0, o311 = 0;
  // Amounts are added up per account and kind, so the test does not depend on how many rows `pden`
  // uses for one account.
  for (const auto& r : f.rows("pden")) {
    const bool open = r.s("zakltyp") == "P";
    // Picks one of four sums by reference. Any account other than 211 falls into the 311 pair, so
    // a stray account would show up there.
    double& s = r.s("ucet") == "211" ? (open ? o211 : p211) : (open ? o311 : p311);
    s += r.n("ma_dat") - r.n("dal");
  }
  EXPECT_EQ(o211, 140);  // the "P" row and the row before the period
  EXPECT_EQ(p211, 40);   // only the row of the previous year, kind empty
  EXPECT_EQ(p311, 6);    // neither the "Z" row nor the row after the period
  EXPECT_EQ(o311, 0);
}

// Only the last entry loses its blanks: in "A, B, C" the middle entry stays " B" and misses "B",
// while the last becomes "C" and matches. With "U" an entry matches as a prefix, so "311, 321"
// takes 321100. The list "311," ends in an empty entry, which is a prefix of every account, hence
// 602001 matches. A wholly empty list matches nothing.
TEST(Statements, ListsMatchAsWrittenWithOnlyTheLastEntryTrimmed) {
  struct Case {
    std::string list, zevys, value;
    bool match;
  } cases[] = {
      {"311,", "U", "602001", true},     {"311, 321", "U", "321100", true}, {"311, 321", "U", "311", true},
      {"311, 321", "U", "312", false},   {"A, B, C", "V", "B", false},      {"A, B, C", "V", "C", true},
      {"A, B, C", "V", "A", true},       {"A, B, C", "S", " B", false},     {"a", "V", "A", false},
      {"", "U", "311", false},           {"3 1 1", "U", "3110", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vyp_vykazy::nahrada(c.list, c.zevys).matches(c.value), c.match)
        << "'" << c.list << "' " << c.zevys << " '" << c.value << "'";

  Folder f;
  f.journal({J("311100", 500, 0), J("321", 0, 200), J("602", 0, 1000)});
  makeTable(f.path("r_vysled.dbf"), incomeFields(),
            {I(1, "311,", "N"), I(2, "311, 321", "N"), I(3, "311, 321", "V"), I(4, "", "V")});
  vyp_vykazy v;
  v.typuct = "R";
  // The work table comes first; the assertion ends the test here if it could not be made, before
  // any statement is computed from it.
  ASSERT_TRUE(v.vytvoruc());
  ASSERT_TRUE(v.vyp_vysled());
  auto rows = f.rows("r_vysled");
  // The trailing comma makes row 1 take all accounts: debit 500 less credit 200 + 1000 gives -700.
  EXPECT_EQ(byRow(rows, 1).n("ks"), 500 - 1200);
  EXPECT_EQ(byRow(rows, 2).n("ks"), 300);
  // The same accounts as row 2, but "V" counts credit less debit, so the sign turns.
  EXPECT_EQ(byRow(rows, 3).n("ks"), -300);
  EXPECT_EQ(byRow(rows, 4).n("ks"), 0);
}

TEST(Statements, LayoutPRow23SumsRows12To21) {
  Folder f;
  std::vector<Cells> journal;
  std::vector<Cells> inc = numbered(1, 11);
  // Row r reads only account "6r" with a credit of 100 * r, so row 12 holds 1200 and row 21 holds
  // 2100. Rows 12 to 21 add up to 16500. Row 22 has 2200 of its own, which would show in row 23 if
  // the range went one too far.
  for (int r = 12; r <= 22; ++r) {
    inc.push_back(I(r, "6" + std::to_string(r), "V"));
    journal.push_back(J("6" + std::to_string(r), 0, 100 * r));
  }
  // These rows have no accounts, so any amount found in them comes from the fixed sums of the
  // layout.
  for (auto& c : numbered(23, 45)) inc.push_back(c);
  inc.push_back(I(99));
  f.journal(journal);
  makeTable(f.path("p_vysled.dbf"), incomeFields(), inc);
  vyp_vykazy v;
  v.typuct = "P";
  ASSERT_TRUE(v.vytvoruc());
  ASSERT_TRUE(v.vyp_vysled());
  auto rows = f.rows("p_vysled");
  EXPECT_EQ(byRow(rows, 23).n("ks"), 16500);
  EXPECT_EQ(byRow(rows, 37).n("ks"), 16500);
  EXPECT_EQ(byRow(rows, 45).n("ks"), 16500);  // the row after the one after row 43
  // The result is also kept in the object, apart from the table.
  EXPECT_EQ(v.c_vysl, 16500);
  // the control row: every row but 99
  EXPECT_EQ(byRow(rows, 99).n("ks"), 3 * 16500 + 100 * (165 + 22));
}

// All layouts share one journal, but their expected results differ by what their income rows pick
// up: N and P list only 601, T also takes 501 and the second column's 651, and R takes 601 less
// 501.
TEST(Statements, TheResultReachesTheBalanceSheetOfEachLayout) {
  struct Case {
    std::string layout;
    int balanceRow;
    double result;
  } cases[] = {{"N", 78, 5000}, {"P", 71, 5000}, {"T", 67, 5000 - 1200 + 800}, {"R", 96, 5000 - 1200}};
  for (const auto& c : cases) {
    Folder f;
    f.journal({J("601", 0, 5000), J("651", 0, 800), J("501", 1200, 0)});
    std::vector<Cells> inc;
    if (c.layout == "N" || c.layout == "P") {
      inc = numbered(1, 60);
      // Row 12 is at index 11, since `numbered` starts at 1.
      inc[11] = I(12, "601", "V");
      inc.push_back(I(99));
    } else if (c.layout == "T") {
      inc = {I(1, "601", "V", {{"ucty_ndan", C("651")}}), I(2, "501", "N"), I(135), I(994)};
    } else {
      inc = {I(1, "601", "V", {{"vys", C("+")}}), I(2, "501", "N", {{"vys", C("-")}}), I(45)};
    }
    makeTable(f.path(xb::lower(c.layout) + "_vysled.dbf"), incomeFields(), inc);
    // The target row has no account list, so its amount can only be the result carried over from
    // the income statement. Its `poradie` puts it ahead of row 1 although it is second in the
    // table.
    makeTable(f.path(xb::lower(c.layout) + "_rozv.dbf"), balanceFields(),
              {B(1, "A", "", {{"poradie", N(2)}}), B(c.balanceRow, "P", "", {{"poradie", N(1)}})});
    makeTable(f.path("cashflow.dbf"), cashflowFields(), {});
    run(f, c.layout);
    auto bal = f.rows(xb::lower(c.layout) + "_rozv");
    EXPECT_EQ(byRow(bal, c.balanceRow).n("ks_br"), c.result) << c.layout;
    EXPECT_EQ(byRow(bal, c.balanceRow).n("ks"), c.result) << c.layout;
    if (c.layout == "T") {
      auto inc2 = f.rows("t_vysled");
      // 5000 - 1200 = 3800 in the main column; the 800 of account 651 stays in `ks_ndan`. The two
      // together make the 4600 expected in the balance sheet.
      EXPECT_EQ(byRow(inc2, 135).n("ks"), 3800);
      EXPECT_EQ(byRow(inc2, 135).n("ks_ndan"), 800);
      // The control row adds the amounts as they stand, cost included with a plus: 10000.
      EXPECT_EQ(byRow(inc2, 994).n("ks"), 5000 + 1200 + 3800);
    }
  }
}

TEST(Statements, ARowFormulaNamingALowerRowTakesItsEarlierValue) {
  Folder f;
  f.journal({J("601", 0, 300), J("602", 0, 700)});
  // Row 2 is worked out while row 3 still holds its own 700 from account 602: 300 + 700 = 1000.
  // Row 3 is then replaced by its formula and becomes 300. Row 4 takes the new values, 1000 - 300
  // = 700, and the absent row 9 adds nothing.
  makeTable(f.path("t_vysled.dbf"), incomeFields(),
            {I(1, "601", "V"), I(2, "", "X", {{"riadky", C("1,3")}}), I(3, "602", "X", {{"riadky", C("1")}}),
             I(4, "", "X", {{"riadky", C("2,-3, 9")}})});
  vyp_vykazy v;
  v.typuct = "T";
  ASSERT_TRUE(v.vytvoruc());
  ASSERT_TRUE(v.vyp_vysled());
  auto rows = f.rows("t_vysled");
  EXPECT_EQ(byRow(rows, 2).n("ks"), 1000);
  EXPECT_EQ(byRow(rows, 3).n("ks"), 300);
  EXPECT_EQ(byRow(rows, 4).n("ks"), 700);
}

// Halves round away from zero, and truncation goes towards zero. The key is the distance of the
// last three digits, sign ignored, from 500: 1400 gives 100 and 999 gives 499. A small key means
// the rounding was a close call; a zero amount has the largest key, 500.
TEST(Statements, RoundingToThousands) {
  struct Case {
    double x, rounded, truncated, key;
  } cases[] = {{1500, 2, 1, 0},    {-1500, -2, -1, 0}, {999, 1, 0, 499}, {-999, -1, 0, 499},
               {500, 1, 0, 0},     {499.99, 0, 0, 0.01}, {1400, 1, 1, 100}, {0, 0, 0, 500}};
  for (const auto& c : cases) {
    EXPECT_EQ(vyp_vykazy::natis(c.x), c.rounded) << c.x;
    EXPECT_EQ(vyp_vykazy::natis_trunc(c.x), c.truncated) << c.x;
    // 499.99 has no exact binary form, so the key is compared with a tolerance.
    EXPECT_NEAR(vyp_vykazy::kluc(c.x), c.key, 1e-9) << c.x;
  }
}

// In the second statement 1450 + 1400 - 1550 = 1300 truncates to 1, while the rounded rows give 1
// + 1 - 2 = 0. Rows 1 and 3 both have key 50; the expected figures settle the tie for the earlier
// one, which becomes 2.
TEST(Statements, IncomeDifferenceGoesToTheClosestRows) {
  // revenues 1450 + 1400 + 1400, cost 1520 -> result 2730: truncated 2, the
  // rounded rows give 1 + 1 + 1 - 2 = 1, so one thousand is spread: the cost
  // row (key 20) loses one. Second statement: the revenue row of key 50 gains.
  struct Case {
    std::vector<double> rev, cost;
    std::vector<double> revTis, costTis;
    double result;
  } cases[] = {{{1450, 1400, 1400}, {1520}, {1, 1, 1}, {1}, 2},
               {{1450, 1400}, {1550}, {2, 1}, {2}, 1}};
  for (const auto& c : cases) {
    Folder f;
    std::vector<Cells> journal, inc;
    // One counter serves revenue and cost, so row numbers and accounts stay distinct: the first
    // statement uses 601, 602, 603 and 504.
    int r = 1;
    for (double x : c.rev) {
      journal.push_back(J("60" + std::to_string(r), 0, x));
      inc.push_back(I(r, "60" + std::to_string(r), "V", {{"vys", C("+")}}));
      ++r;
    }
    for (double x : c.cost) {
      journal.push_back(J("50" + std::to_string(r), x, 0));
      inc.push_back(I(r, "50" + std::to_string(r), "N", {{"vys", C("-")}}));
      ++r;
    }
    // The anchor of the correction is the row marked "***"; it shows the truncated result that the
    // rows above have to add up to.
    inc.push_back(I(45, "", "X", {{"ozn_1", C("***")}, {"mv", L(true)}}));
    f.journal(journal);
    makeTable(f.path("r_vysled.dbf"), incomeFields(), inc);
    // Income only, so no balance sheet or cash flow template is needed.
    run(f, "R", true);
    auto rows = f.rows("r_vysled");
    // Starts again at 1 and runs on through both loops, in the order in which the rows were
    // written.
    r = 1;
    for (double t : c.revTis) EXPECT_EQ(byRow(rows, r++).n("ks_tis"), t);
    for (double t : c.costTis) EXPECT_EQ(byRow(rows, r++).n("ks_tis"), t);
    EXPECT_EQ(byRow(rows, 45).n("ks_tis"), c.result);
  }
}

// The amounts are those of the second statement above, where row 1 was raised to 2. Here the plain
// rounding 1, 1, 2 has to stay, although 1 + 1 - 2 = 0 differs from the 1 of the result: T has the
// "***" mark but is not corrected, and R lacks the mark.
TEST(Statements, NoCorrectionInLayoutTOrWithoutAnAnchor) {
  for (const std::string layout : {"T", "R"}) {
    Folder f;
    f.journal({J("601", 0, 1450), J("602", 0, 1400), J("501", 1550, 0)});
    makeTable(f.path(xb::lower(layout) + "_vysled.dbf"), incomeFields(),
              {I(1, "601", "V", {{"vys", C("+")}}), I(2, "602", "V", {{"vys", C("+")}}),
               I(3, "501", "N", {{"vys", C("-")}}),
               I(layout == "T" ? 135 : 45, "", "X", {{"ozn_1", C(layout == "T" ? "***" : "")}, {"mv", L(true)}})});
    run(f, layout, true);
    auto rows = f.rows(xb::lower(layout) + "_vysled");
    EXPECT_EQ(byRow(rows, 1).n("ks_tis"), 1) << layout;
    EXPECT_EQ(byRow(rows, 2).n("ks_tis"), 1) << layout;
    EXPECT_EQ(byRow(rows, 3).n("ks_tis"), 2) << layout;
  }
}

TEST(Statements, BalanceRoundingTruncatesAVAndSpreadsFromTheAnchor) {
  Folder f;
  // Account 321 has a debit balance, so its liability row comes out negative: -1500, rounded to
  // -2. The 999 of account 331 would round to 1, but its row is marked "A.V" and is truncated to
  // 0.
  f.journal({J("011", 1700, 0), J("012", 500, 0), J("013", 1800, 0), J("321", 1500, 0), J("331", 0, 999)});
  makeTable(f.path("p_vysled.dbf"), incomeFields(), {I(1)});
  makeTable(f.path("p_rozv.dbf"), balanceFields(),
            {B(1, "A", "", {{"mv", L(true)}}), B(2, "A", "011", {{"ozn_1", C("1")}}),
             B(3, "A", "012", {{"ozn_1", C("1")}}), B(4, "A", "013", {{"ozn_1", C("1")}}), B(60, "P", "321"),
             B(61, "P", "331", {{"ozn", C("A.V")}}), B(999, "A", "", {{"mv", L(true)}}),
             B(999, "P", "", {{"mv", L(true)}})});
  // The second pass computes over tables that are already filled, and must give the same figures:
  // amounts may not pile up from run to run.
  for (int pass = 0; pass < 2; ++pass) {
    run(f, "P");
    auto rows = f.rows("p_rozv");
    // 4000 in thousands is 4; the rows round to 2 + 1 + 2 = 5, so one
    // thousand is taken back from the closest call: 500, key 0
    EXPECT_EQ(byRow(rows, 1).n("ks_br"), 4000);
    EXPECT_EQ(byRow(rows, 1).n("ks_br_tis"), 4);
    EXPECT_EQ(byRow(rows, 2).n("ks_br_tis"), 2);
    EXPECT_EQ(byRow(rows, 3).n("ks_br_tis"), 0);
    EXPECT_EQ(byRow(rows, 4).n("ks_br_tis"), 2);
    EXPECT_EQ(byRow(rows, 60).n("ks_br_tis"), -2);
    EXPECT_EQ(byRow(rows, 61).n("ks_br_tis"), 0);
    // Both control rows have number 999, so they are taken by their place in the table: index 6
    // for assets, 7 for liabilities.
    EXPECT_EQ(rows[6].n("ks_br"), 4000 * 2);  // the asset control row sums heads and members
    EXPECT_EQ(rows[6].n("ks_br_tis"), 8);
    EXPECT_EQ(rows[7].n("ks_br"), -1500 + 999);
    // The control row adds the thousands of its rows, -2 + 0, and is not rounded from its own
    // -501, which would give -1.
    EXPECT_EQ(rows[7].n("ks_br_tis"), -2);
  }
}

// Heads add up the lines below them: A.1 is -200 + 150 = -50, and A is that plus the 700 of Z.1,
// together 650. The 700 of the line under Z.1 is a detail and is not counted again. The unmarked
// line gives -400, which equals 1300 - 1000 - (650 + 50 + 0).
TEST(Statements, CashFlowLines) {
  Folder f;
  f.journal({J("211", 1000, 0, 6, "P"), J("211", 300, 0), J("501", 200, 0), J("112", 400, 0, 6, "P"),
             J("112", 150, 0), J("602", 0, 700), J("311", 0, 50)});
  // "VH" in `ozn_1` is the name by which the cash flow line "V" finds this income row, just as
  // "PEN" and "ZAS" in `ozn` name balance rows.
  makeTable(f.path("n_vysled.dbf"), incomeFields(), {I(1, "602", "V", {{"ozn_1", C("VH")}})});
  makeTable(f.path("n_rozv.dbf"), balanceFields(),
            {B(1, "A", "", {{"mv", L(true)}}), B(2, "A", "211", {{"ozn", C("PEN")}, {"ozn_1", C("1")}}),
             B(3, "A", "112", {{"ozn", C("ZAS")}, {"ozn_1", C("1")}})});
  auto row = [](const std::string& odkial, const std::string& ucty, const std::string& o1, const std::string& o2,
                const std::string& o3) {
    return Cells{{"odkial", C(odkial)}, {"ucty", C(ucty)}, {"ozn_1", C(o1)}, {"ozn_2", C(o2)}, {"ozn_3", C(o3)}};
  };
  makeTable(f.path("cashflow.dbf"), cashflowFields(),
            {row("SAp", "PEN", "", "", ""), row("", "", "A", "", ""), row("", "", "A", "1", ""),
             row("UM-", "501", "A", "1", "1"), row("SAx", "ZAS", "A", "1", "2"), row("V", "VH", "Z", "1", ""),
             row("UD", "602", "Z", "1", "1"), row("", "", "B", "", ""), row("UD", "311", "B", "1", ""),
             row("", "", "C", "", ""), row("", "", "", "", ""), row("SAk", "PEN", "R", "", "")});
  run(f, "N");
  auto rows = f.rows("cashflow");
  // Cash flow rows have no number and are compared by position, so the count must be right before
  // they are indexed.
  ASSERT_EQ(rows.size(), 12u);
  const double expected[] = {1000, 650, -50, -200, 150, 700, 700, 50, 50, 0, -400, 1300};
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(rows[i].n("ks"), expected[i]) << "row " << i + 1;
}

TEST(Statements, AMissingJournalStopsBeforeAnyStatement) {
  Folder f;
  // The 77 is put in beforehand: if it is still there after the run, the income statement was
  // neither cleared nor computed.
  makeTable(f.path("n_vysled.dbf"), incomeFields(), {I(1, "6", "V", {{"ks", N(77)}})});
  vyp_vykazy v;
  v.vyp_komplet();
  ASSERT_EQ(f.boxes().size(), 1u);
  EXPECT_EQ(f.boxes()[0].text, "Pomocné údaje neboli správne vytvorené,výpočet sa neuskutoční...");
  EXPECT_EQ(f.boxes()[0].title, "Výpočet výkazov");
  EXPECT_EQ(f.rows("n_vysled")[0].n("ks"), 77);
}

TEST(Statements, IncomeOnlyEndsAtHundredAndKeepsItsStepName) {
  Folder f;
  f.journal({J("601", 0, 10)});
  makeTable(f.path("n_vysled.dbf"), incomeFields(), {I(1, "601")});
  auto v = std::make_shared<vyp_vykazy>();
  v->vyp_komplet(true);
  EXPECT_EQ(v->nteplomer, 100);
  EXPECT_EQ(v->cpopis, "Vysledovka");
  // Setting the property by name must reach the same member that C++ code reads directly.
  v->set("cpopis", C("Súvaha"));
  EXPECT_EQ(v->cpopis, "Súvaha");
  // The income table stays open after the run, while the balance sheet was never opened.
  EXPECT_TRUE(xb::session().used("vysled"));
  EXPECT_FALSE(xb::session().used("rozvaha"));
}

// A second program computing in the same folder while a run holds the
// exclusive balance sheet: it is refused with a message, and the first run's
// statements stay as computed.
TEST(Statements, ASecondProgramInTheSameFolderIsRefused) {
  Folder f;
  f.journal({J("601", 0, 5000), J("211", 5000, 0)});
  makeTable(f.path("r_vysled.dbf"), incomeFields(), {I(1, "601", "V", {{"vys", C("+")}}), I(45)});
  makeTable(f.path("r_rozv.dbf"), balanceFields(),
            {B(1, "A", "211", {{"poradie", N(1)}}), B(96, "P", "", {{"poradie", N(2)}})});
  run(f, "R");
  // The alias outlives the object that computed, and the child can only be refused while it is
  // open.
  ASSERT_TRUE(xb::session().used("rozvaha"));
  ::setenv("TRAV_STATEMENTS_CHILD", f.dir.str().c_str(), 1);
  // Starts this same test binary again as a separate process, limited to the child test. The
  // folder goes over in the environment variable, which must be set first: without it the child
  // skips itself, and a skipped test also ends with code 0.
  const int rc = xbtest::run({"/proc/self/exe", "--gtest_filter=StatementsChild.*"}, 60, f.path("child.txt"));
  ::unsetenv("TRAV_STATEMENTS_CHILD");
  EXPECT_EQ(rc, 0) << xbtest::readFile(f.dir.path() / "child.txt");
  if (std::getenv("TRAV_STATEMENTS_SHOW")) std::cout << xbtest::readFile(f.dir.path() / "child.txt");
  // `rows` closes the alias `rozvaha` to read the table, so it may be called only after the child
  // has ended; earlier it would release the balance sheet.
  auto rows = f.rows("r_rozv");
  EXPECT_EQ(byRow(rows, 1).n("ks_br"), 5000);
  EXPECT_EQ(byRow(rows, 96).n("ks_br"), 5000);
  EXPECT_EQ(byRow(rows, 96).n("ks_br_tis"), 5);
}

// The body of the second process. It sets up runtime, presenter, folder and period by hand instead
// of through `Folder`, because it has to work in its parent's folder.
TEST(StatementsChild, RunInABusyFolder) {
  const char* folder = std::getenv("TRAV_STATEMENTS_CHILD");
  // In an ordinary run of all tests the variable is not set and there is no busy folder to test
  // against.
  if (!folder) GTEST_SKIP() << "run by ASecondProgramInTheSameFolderIsRefused";
  xb::RuntimeScope scope;
  auto shown = std::make_shared<xb::TestPresenter>();
  xb::setPresenter(shown);
  xb::os::setDefaultFolder(folder);
  xb::vars().declarePublic("zac_ob").value = D(2026, 1, 1);
  xb::vars().declarePublic("kon_ob").value = D(2026, 12, 31);
  vyp_vykazy v;
  v.typuct = "R";
  v.vyp_komplet();
  // Any message box with this title counts as the refusal; its wording is not compared.
  bool refused = false;
  for (const auto& s : shown->shown)
    if (s.kind == "MESSAGEBOX" && s.title == "Výpočet výkazov") refused = true;
  EXPECT_TRUE(refused);
  // The messages go to the output that the parent collects in child.txt and shows if the child
  // fails.
  for (const auto& s : shown->shown) std::cout << s.kind << ": " << s.text << "\n";
}

// A head collects the members that follow it. In table order nothing follows row 1 and it would
// stay at zero; in `poradie` order rows 2 and 3 come after it and give 700 + 300 = 1000.
TEST(Statements, LayoutRGroupsTheBalanceSheetInPoradieOrder) {
  Folder f;
  f.journal({J("211", 700, 0), J("221", 300, 0)});
  makeTable(f.path("r_vysled.dbf"), incomeFields(), {I(45)});
  // in table order the members stand above their head; `poradie` puts the head first
  makeTable(f.path("r_rozv.dbf"), balanceFields(),
            {B(2, "A", "211", {{"ozn_1", C("1")}, {"poradie", N(2)}}),
             B(3, "A", "221", {{"ozn_1", C("1")}, {"poradie", N(3)}}), B(1, "A", "", {{"poradie", N(1)}})});
  run(f, "R");
  auto rows = f.rows("r_rozv");
  EXPECT_EQ(byRow(rows, 1).n("ks_br"), 1000);
  EXPECT_EQ(byRow(rows, 1).n("ks"), 1000);
  EXPECT_EQ(byRow(rows, 1).n("ks_br_tis"), 1);
}

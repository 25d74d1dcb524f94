/*
 * Checks how prace picks earners and output, pays technicians, selects warranty orders and groups
 * finished ones. The tests write small tables, set the options and run the summary methods, then
 * read the results from a session cursor with rowsOf or from a file with stored. sumid_technik
 * writes into v_technik, sumzaropr fills the cursors sumzozak and sumzouzn, and povzaropr builds
 * stored tables out of two databases. The group sums at the end need sumprace first, because they
 * work from the sumzak cursor it leaves open.
 */
#include <filesystem>
#include <fstream>

#include "frame/opendbf.h"
#include "service/prace.h"
#include "service/tests/service_test_support.h"
#include "xbase/os/files.h"

namespace trav {
namespace {

using namespace servicetest;

// Lies in March 2026, the month that Init sets as the period, so orders with this date count.
const Value kFinished = T(2026, 3, 10);

// The earner and output of the one labour item of order "Z1".
struct EarnerCase {
  const char* name;
  // Goes into v_mzdc. In the cases below, 1 keeps the entered earner, 2 takes the technician of
  // the order, and 3 prefers the technician of the item.
  double mzdc;
  // Goes into v_mzdry and decides whether a speed surcharge also counts as output.
  bool mzdry;
  const char* typopravy;
  const char* order_tech;
  const char* item_tech;
  const char* kind;
  const char* mode;
  bool civypmzdy;
  // The username expected on the labour item in psumzak after the run; the item is always entered
  // with JK.
  const char* earner;
  // Expected sums of order Z1 in sumzak, not values put into the tables.
  double vykon;
  double rychlost;
};

TEST(PraceEarners, EarnerAndOutputFollowTheSettings) {
  // The labour item is worth 2 x 15 = 30, which is the usual output. The warranty case with v_mzdc
  // 1 keeps the entered output of 12 a piece, so it gives 2 x 12 = 24. An order without a
  // technician leaves the earner empty even if the item names 05.
  const EarnerCase cases[] = {
      {"order technician earns", 2, false, "P", "07", "", "", "ALL", false, "07", 30, 0},
      {"item names its own technician", 3, false, "P", "07", "05", "", "ALL", false, "05", 30, 0},
      {"order without technician", 3, false, "P", "", "", "", "ALL", false, "", 30, 0},
      {"order without technician, item names one", 3, false, "P", "", "05", "", "ALL", false, "", 30, 0},
      {"speed surcharge without output", 1, false, "P", "07", "", "R", "ALL", false, "JK", 0, 30},
      {"speed surcharge with output", 1, true, "P", "07", "", "R", "ALL", false, "JK", 30, 30},
      {"warranty keeps entered output", 1, false, "Z", "07", "", "", "ALL", false, "JK", 24, 0},
      {"warranty, output is the price", 2, false, "Z", "07", "", "", "ALL", false, "07", 30, 0},
      {"ZAK without order: earners kept", 2, false, "P", "07", "", "", "ZAK", true, "JK", 30, 0},
  };
  for (const auto& c : cases) {
    // Adds the case name to each failure, since all cases run through the same checks.
    SCOPED_TRACE(c.name);
    Firm f;
    f.tables({{{"zakazka", C("Z1")}, {"id_technik", C(c.order_tech)}, {"typopravy", C(c.typopravy)}}},
             {{{"id_obj", C("Z1")}, {"skl_cislo", C("PR")}, {"mnozstvo", N(2)}, {"cena", N(15)}, {"vykon", N(12)},
               {"username", C("JK")}, {"praca", L(true)}, {"typprace", C(c.kind)}, {"id_technik", C(c.item_tech)}},
              {{"id_obj", C("Z1")}, {"skl_cislo", C("M1")}, {"mnozstvo", N(1)}, {"cena", N(3)}, {"vykon", N(9)},
               {"username", C("JK")}}},
             {}, {}, {}, {{{"id_dl", C("D1")}, {"zakazka", C("Z1")}, {"pr_vyd", C("R")}, {"nak_cena", N(4)}}});
    f.setting("v_mzdc", N(c.mzdc));
    f.setting("v_mzdry", L(c.mzdry));
    prace p;
    p.Init();
    // Must follow Init, which sets copravy to "ALL". No case fills czakazka, so the mode "ZAK"
    // runs without an order number.
    p.copravy = c.mode;
    p.lcivypmzdy = c.civypmzdy;
    ASSERT_TRUE(p.sumprace());
    xb::Cursor& ps = xb::session().need("psumzak");
    ASSERT_TRUE(ps.locate("ALLTRIM(skl_cislo) == 'PR'"));
    EXPECT_EQ(xb::rtrim(ps.get("username").str()), c.earner);
    ASSERT_TRUE(ps.locate("ALLTRIM(skl_cislo) == 'M1'"));
    // M1 was entered with an output of 9, which the run has to clear.
    EXPECT_EQ(ps.get("vykon").toDouble(), 0);  // material has no output
    auto sz = rowsOf("sumzak", "zakazka");
    EXPECT_DOUBLE_EQ(sz["Z1"]["vykon"].toDouble(), c.vykon);
    EXPECT_DOUBLE_EQ(sz["Z1"]["rychlost"].toDouble(), c.rychlost);
    // An item of kind R is counted in rychlost and not in praca, so its 30 never appears twice.
    EXPECT_DOUBLE_EQ(sz["Z1"]["praca"].toDouble(), std::string(c.kind) == "R" ? 0 : 30);
    // the purchase-cost step runs unless ZAK without an order in a wage run
    EXPECT_DOUBLE_EQ(sz["Z1"]["matnakl"].toDouble(), c.civypmzdy ? 0 : 4);
  }
}

// Technicians 01 (12.5 %), 02 (no work), 03; three orders of category K5.
void wageFirm(Firm& f) {
  // Z4 was finished in February and must stay out, with its 99, of every total. Z3 has a labour
  // item with price 0, which adds no output but still counts as an order and with its 3 pieces.
  // The only item of technician 03 belongs to a nievykon card.
  f.tables({{{"zakazka", C("Z1")}, {"stav", C("K")}, {"dat_ukon", kFinished}, {"garkat", C("K5")}},
            {{"zakazka", C("Z2")}, {"stav", C("U")}, {"dat_ukon", kFinished}, {"garkat", C("K5")}},
            {{"zakazka", C("Z3")}, {"stav", C("H")}, {"dat_ukon", kFinished}, {"garkat", C("K5")}},
            {{"zakazka", C("Z4")}, {"stav", C("K")}, {"dat_ukon", T(2026, 2, 10)}, {"garkat", C("K5")}}},
           {{{"id_obj", C("Z1")}, {"skl_cislo", C("PR")}, {"mnozstvo", N(1)}, {"cena", N(1000)}, {"username", C("01")},
             {"praca", L(true)}},
            {{"id_obj", C("Z2")}, {"skl_cislo", C("PR")}, {"mnozstvo", N(2)}, {"cena", N(117.28)},
             {"username", C("01")}, {"praca", L(true)}},
            {{"id_obj", C("Z3")}, {"skl_cislo", C("PR")}, {"mnozstvo", N(3)}, {"cena", N(0)}, {"username", C("01")},
             {"praca", L(true)}},
            {{"id_obj", C("Z3")}, {"skl_cislo", C("NV")}, {"mnozstvo", N(1)}, {"cena", N(50)}, {"username", C("03")}},
            {{"id_obj", C("Z4")}, {"skl_cislo", C("PR")}, {"mnozstvo", N(1)}, {"cena", N(99)}, {"username", C("01")},
             {"praca", L(true)}}},
           {}, {{{"skl_cislo", C("NV")}, {"praca", L(true)}, {"nievykon", L(true)}}},
           {{{"id_technik", C("01")}, {"perc_vykon", N(12.5)}, {"mzda", N(77)}},
            {{"id_technik", C("02")}, {"mzda", N(55)}, {"vykon", N(3)}},
            {{"id_technik", C("03")}}});
  // The flat wage for an order of category K5 is 5.
  makeRows(f.path("v_garkat.dbf"), {F("garkat", 'C', 5), F("mzda", 'N', 10, 2)}, {{{"garkat", C("K5")}, {"mzda", N(5)}}});
}

TEST(PraceWages, TechnicianTotalsWrittenIntoTheTechnicianTable) {
  struct Case {
    const char* name;
    double vypmzd, typs;
    const char* mena;
    double mzda01, zahrnute01;
  };
  // 12.5 % of 1234.56 is 154.32, and 154 in whole units. The flat wage is 3 orders x 5 = 15. With
  // v_typs 2, zahrnute adds up the quantities 1 + 2 + 3 = 6 instead of counting 3 orders.
  const Case cases[] = {
      {"percent, EUR", 2, 0, "EUR", 154.32, 3},
      {"percent, whole units", 2, 0, "SKK", 154, 3},
      {"flat wage by category", 3, 0, "EUR", 15, 3},
      {"car service counts quantities", 4, 2, "EUR", 0, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Firm f;
    wageFirm(f);
    f.setting("v_vypmzd", N(c.vypmzd));
    f.setting("v_typs", N(c.typs));
    f.setting("e_mena", C(c.mena));
    f.setting("v_mzdc", N(1));
    prace p;
    p.Init();
    ASSERT_TRUE(p.sumid_technik()) << (f.shown->shown.empty() ? "" : f.shown->shown.back().text);
    // sumid_technik chooses its own mode, so whatever copravy held before the call is replaced.
    EXPECT_EQ(p.copravy, "VYKVYDA");
    // the "no" work stands under its own earner in sumzaktech
    auto zt = rowsOf("sumzaktech", "id_technik");
    // The work of technician 03 went to the earner "no", which is why 03 ends with zeros below.
    EXPECT_EQ(zt.count("no"), 1u);
    auto st = stored(f.path("v_technik.dbf"), "id_technik");  // unbuffered: already in the file
    EXPECT_DOUBLE_EQ(st["01"]["vykon"].toDouble(), 1234.56);
    EXPECT_DOUBLE_EQ(st["01"]["mzda"].toDouble(), c.mzda01);
    EXPECT_DOUBLE_EQ(st["01"]["zahrnute"].toDouble(), c.zahrnute01);
    for (const char* col : {"mzda", "vykon", "material", "praca", "zahrnute", "hodiny"}) {
      // Technician 02 has no items at all, so the row must be reset and not just skipped.
      EXPECT_DOUBLE_EQ(st["02"][col].toDouble(), 0) << col;
      EXPECT_DOUBLE_EQ(st["03"][col].toDouble(), 0) << col;
    }
  }
}

TEST(PraceWarranty, DueOrdersAndTheWarrantyText) {
  Firm f;
  // G1 bills by dat_ukon and G2 by ukoncenie. W1 is therefore not due: it was finished in March,
  // but its ukoncenie of 2 April lies after the period. W4 names a guarantor that is not in the
  // table, and W5 already has a document number.
  f.tables({{{"zakazka", C("W1")}, {"typopravy", C("Z")}, {"id_garant", C("G2")}, {"dat_ukon", T(2026, 3, 10)},
             {"ukoncenie", D(2026, 4, 2)}},
            {{"zakazka", C("W2")}, {"typopravy", C("Z")}, {"id_garant", C("G1")}, {"dat_ukon", T(2026, 3, 10)}},
            {{"zakazka", C("W3")}, {"typopravy", C("Z")}, {"id_garant", C("G2")}, {"ukoncenie", D(2026, 3, 12)}},
            {{"zakazka", C("W4")}, {"typopravy", C("Z")}, {"id_garant", C("GX")}, {"dat_ukon", T(2026, 3, 10)}},
            {{"zakazka", C("W5")}, {"typopravy", C("Z")}, {"id_garant", C("G1")}, {"dat_ukon", T(2026, 3, 10)},
             {"cdokladu", C("F1")}},
            {{"zakazka", C("P1")}, {"typopravy", C("P")}}},
           {}, {{{"id_garant", C("G1")}, {"fakt_kedy", N(1)}}, {{"id_garant", C("G2")}, {"fakt_kedy", N(2)}}});
  prace p;
  p.Init();
  // Moves the end from the 15th to the last day of March; W1 still falls outside.
  p.kon_ob = D(2026, 3, 31);
  ASSERT_TRUE(p.sumzaropr());
  EXPECT_EQ(rowsOf("sumzozak", "zakazka").size(), 2u);
  auto due = rowsOf("sumzozak", "zakazka");
  EXPECT_TRUE(due.count("W2") && due.count("W3"));
  EXPECT_EQ(rowsOf("sumzouzn", "id_garant").size(), 2u);
  // In this mode the due dates, the guarantor and the document number no longer matter. All five
  // orders of type Z are taken, and only P1 stays out.
  p.ctypopr = "ZARALL";
  ASSERT_TRUE(p.sumzaropr());
  EXPECT_EQ(rowsOf("sumzozak", "zakazka").size(), 5u);

  const std::string builtIn =
      "Záručná doba na vykonané práce je 3 mesiace a na použitý materiál 6 mesiacov dňom výdaja počnúc a vrátane.";
  xbtest::writeFile(f.path("zzaruka.txt"), "other text");
  xbtest::TempDir lib{"servicelib"};
  // The byte e1 is á in code page 1250, so the text must come back converted to UTF-8. The escape
  // ends before the r, which is not a hex digit.
  xbtest::writeFile(lib.str("pzaruka.txt"), "Z\xe1ruka 1 rok");  // code page 1250
  // One text file lies in the firm's folder and the other only on the search path, so both places
  // are tried.
  xb::os::setSearchPath(lib.str());
  // sumzaropr worked with zakazka, so its cursor is closed before the file is made anew.
  xb::session().closeTables();
  makeRows(f.path("zakazka.dbf"), zakazkaFields(),
           {{{"zakazka", C("A")}, {"typopravy", C("Z")}, {"activity", C("Z")}},
            {{"zakazka", C("B")}, {"typopravy", C("P")}},
            {{"zakazka", C("C")}, {"typopravy", C("Z")}, {"activity", C("X")}},
            {{"zakazka", C("D")}, {"typopravy", C("R")}}});
  ASSERT_TRUE(opendbf("zakazka"));
  xb::Cursor& zk = xb::session().need("zakazka");
  // zistitextzar takes no argument; it reads the record on which the zakazka cursor stands.
  zk.go(1);
  // A and C are both of type Z, but activity Z gives the built-in text while activity X gives the
  // text of the file.
  EXPECT_EQ(p.zistitextzar(), builtIn);
  zk.go(2);
  EXPECT_EQ(p.zistitextzar(), "Záruka 1 rok");
  zk.go(3);
  EXPECT_EQ(p.zistitextzar(), "other text");
  zk.go(4);
  EXPECT_EQ(p.zistitextzar(), builtIn);
}

}  // namespace
}  // namespace trav

#include "xbase/dbc/database.h"

namespace trav {
namespace {

using namespace servicetest;

TEST(PraceWarranty, OlderSummaryFromTheServiceDatabase) {
  Firm f;
  // Item DOPR is counted as transport because of this setting, and RYCH as speed surcharge because
  // order A names it in sklcisry.
  f.setting("v_prepr", C("DOPR"));
  std::filesystem::create_directories(f.path("servis"));
  std::filesystem::create_directories(f.path("objed"));
  const Fields zs = {F("zakazka", 'C', 10), F("datum", 'D', 8), F("dat_ukon", 'T', 8), F("ukoncenie", 'D', 8),
                     F("stav", 'C', 1), F("id_garant", 'C', 5), F("sklcisry", 'C', 10), F("firma", 'C', 20),
                     F("typopravy", 'C', 1), F("fakt_kedy", 'N', 1)};
  // B and C differ only in stav: with fakt_kedy 2, state U is taken and K is not. A has fakt_kedy
  // 1 and is taken in state K. D has the same date and state as A, but its type P leaves it out.
  makeRows(f.path("servis/zakstat.dbf"), zs,
           {{{"zakazka", C("A")}, {"typopravy", C("Z")}, {"fakt_kedy", N(1)}, {"stav", C("K")},
             {"dat_ukon", T(2026, 3, 3)}, {"id_garant", C("G1")}, {"sklcisry", C("RYCH")}},
            {{"zakazka", C("B")}, {"typopravy", C("Z")}, {"fakt_kedy", N(2)}, {"stav", C("U")},
             {"ukoncenie", D(2026, 3, 4)}, {"id_garant", C("G2")}},
            {{"zakazka", C("C")}, {"typopravy", C("Z")}, {"fakt_kedy", N(2)}, {"stav", C("K")},
             {"ukoncenie", D(2026, 3, 4)}, {"id_garant", C("G2")}},
            {{"zakazka", C("D")}, {"typopravy", C("P")}, {"fakt_kedy", N(1)}, {"stav", C("K")},
             {"dat_ukon", T(2026, 3, 3)}}});
  makeRows(f.path("objed/o_polozky.dbf"), polozkyFields(),
           {{{"id_obj", C("A")}, {"skl_cislo", C("PR")}, {"mnozstvo", N(2)}, {"cena", N(10)}, {"vykon", N(4)},
             {"praca", L(true)}},
            {{"id_obj", C("A")}, {"skl_cislo", C("DOPR")}, {"mnozstvo", N(1)}, {"cena", N(6)}},
            {{"id_obj", C("A")}, {"skl_cislo", C("RYCH")}, {"mnozstvo", N(1)}, {"cena", N(3)}},
            {{"id_obj", C("A")}, {"skl_cislo", C("M1")}, {"mnozstvo", N(1)}, {"cena", N(1.5)}},
            {{"id_obj", C("B")}, {"skl_cislo", C("M1")}, {"mnozstvo", N(1)}, {"cena", N(7)}}});
  {
    auto& dbs = xb::dbc::databases();
    dbs.create(f.path("servis.dbc")).addTable(f.path("servis/zakstat.dbf"));
    dbs.create(f.path("objed.dbc")).addTable(f.path("objed/o_polozky.dbf"));
    // The databases are closed so that povzaropr has to open them from their files.
    dbs.closeAll();
  }
  // The target already exists and is not even a table, so the method has to replace it without
  // reading it.
  xbtest::writeFile(f.path("sumzozak.dbf"), "an old table");
  prace p;
  p.Init();
  ASSERT_TRUE(p.povzaropr()) << (f.shown->shown.empty() ? "" : f.shown->shown.back().text);
  xb::session().closeTables();
  auto oz = stored(f.path("sumzozak.dbf"), "zakazka");
  ASSERT_EQ(oz.size(), 2u);
  EXPECT_DOUBLE_EQ(oz["A"]["praca"].toDouble(), 20);
  EXPECT_DOUBLE_EQ(oz["A"]["material"].toDouble(), 1.5);
  EXPECT_DOUBLE_EQ(oz["A"]["prepravne"].toDouble(), 6);
  EXPECT_DOUBLE_EQ(oz["A"]["rychlost"].toDouble(), 3);
  // The wage is quantity times the entered output, 2 x 4 = 8.
  EXPECT_DOUBLE_EQ(oz["A"]["mzda"].toDouble(), 8);
  EXPECT_DOUBLE_EQ(oz["B"]["material"].toDouble(), 7);
  EXPECT_EQ(stored(f.path("sumzaropr2.dbf"), "zakazka").size(), 1u);
  // No file under the interim name may be left beside the finished table.
  EXPECT_FALSE(std::filesystem::exists(f.path("sumzozak.new.dbf")));
}

}  // namespace
}  // namespace trav

namespace trav {
namespace {

using namespace servicetest;

TEST(PraceGroups, OrdersClosedInThePeriodByCategoryTypeAndCentre) {
  Firm f;
  // C was closed on 27 February, before the period. Its 100 would show up in type P and centre S1
  // if the groups did not check ukoncenie.
  f.tables({{{"zakazka", C("A")}, {"garkat", C("K1")}, {"typopravy", C("P")}, {"stredisko", C("S1")},
             {"ukoncenie", D(2026, 3, 2)}},
            {{"zakazka", C("B")}, {"garkat", C("K1")}, {"typopravy", C("Z")}, {"stredisko", C("S2")},
             {"ukoncenie", D(2026, 3, 9)}},
            {{"zakazka", C("C")}, {"garkat", C("K2")}, {"typopravy", C("P")}, {"stredisko", C("S1")},
             {"ukoncenie", D(2026, 2, 27)}}},
           {{{"id_obj", C("A")}, {"skl_cislo", C("M")}, {"mnozstvo", N(1)}, {"cena", N(10)}},
            {{"id_obj", C("B")}, {"skl_cislo", C("M")}, {"mnozstvo", N(1)}, {"cena", N(5)}},
            {{"id_obj", C("C")}, {"skl_cislo", C("M")}, {"mnozstvo", N(1)}, {"cena", N(100)}}});
  prace p;
  p.Init();
  EXPECT_FALSE(p.sumkatzar());  // sumzak is not open yet
  ASSERT_TRUE(p.sumprace());
  ASSERT_TRUE(p.sumkatzar() && p.sumtypopr() && p.sumservs());
  auto kat = rowsOf("sumgarkat", "garkat");
  // Category K2 belongs only to order C, so it gets no row at all, not even one with zeros.
  ASSERT_EQ(kat.size(), 1u);
  EXPECT_DOUBLE_EQ(kat["K1"]["material"].toDouble(), 15);
  EXPECT_DOUBLE_EQ(kat["K1"]["zahrnute"].toDouble(), 2);
  auto typy = rowsOf("sumtypy", "typopravy");
  EXPECT_DOUBLE_EQ(typy["P"]["material"].toDouble(), 10);
  EXPECT_DOUBLE_EQ(typy["Z"]["material"].toDouble(), 5);
  auto servs = rowsOf("sumservs", "stredisko");
  EXPECT_EQ(servs.size(), 2u);
  // S1 has the orders A and C, but only A was closed in the period.
  EXPECT_DOUBLE_EQ(servs["S1"]["zahrnute"].toDouble(), 1);
}

}  // namespace
}  // namespace trav

// The monthly overviews over a DBF firm on disk: which movements count, the
// month boundaries and the working period put back, the second unit rounded
// up in one overview and not in the other, the catch-all partner, a group
// code taking in its subgroups, the recompute button, the column headers of
// the periods and units, the print titles, and a failed server year on the
// SQL stand-in.
#include "stockui/prehlady.h"
#include "stockui/expexcel.h"
#include "stockui/tepl.h"

#include <gtest/gtest.h>

#include <set>

#include <memory>

#include "frame/startapp.h"
#include "ui/model/registry.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/data/spreadsheet.h"
#include "xbase/odbc/connection.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/server_scripts.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/os/files.h"
#include "xbase/report/engine.h"
#include "xbase/report/tests/report_support.h"
#include "xbase/testing/artefacts.h"
#include "xbase/testing/testing.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace trav;
using xb::Value;

namespace {

Value C(const std::string& s) { return Value::character(s); }
Value N(double d) { return Value::number(d); }
Value D(int y, int m, int d) { return Value::date(xb::makeDate(y, m, d)); }
Value L(bool b) { return Value::logical(b); }

struct Firm {
  xb::RuntimeScope scope;
  xbtest::TempDir dir{"stockui-overviews"};
  std::shared_ptr<xb::TestPresenter> shown = std::make_shared<xb::TestPresenter>();
  std::vector<std::pair<int32_t, int32_t>> periods;  // each run of the turnover summary
  std::vector<int> pauses;                            // after a new progress window is shown
  std::vector<std::pair<std::string, double>> progress;  // the window's text and percentage at each run

  Firm() {
    xb::os::setDefaultFolder(dir.str());
    xb::setPresenter(shown);
    registerOverviews();
    auto& v = xb::vars();
    v.declarePublic("e_rok").value = N(2019);
    v.declarePublic("e_mena").value = C("EUR");
    v.declarePublic("zac_ob").value = D(2026, 1, 1);
    v.declarePublic("kon_ob").value = D(2026, 12, 31);
    v.declarePublic("s_obrmj2").value = C("krt");
    v.declarePublic("s_obrkg").value = L(true);
    // Each run of the turnover summary is noted; the DBF summary does the work.
    setTeplPause([this](int ms) { pauses.push_back(ms); });
    setSumdr([this] {
      periods.push_back({xb::vars().find("zac_ob")->value.julian(), xb::vars().find("kon_ob")->value.julian()});
      if (auto t = drzanyotep()) progress.push_back({t->ctext, t->npercento});
      return s_sumdr_dbf();
    });
    using xb::dbf::field;
    xb::createTableWithRows(
        dir.str("partner.dbf"),
        {field("partner", 'C', 4), field("nazov", 'C', 40), field("pskupina", 'C', 3), field("region", 'C', 2),
         field("id_obret", 'C', 2), field("id_obz", 'C', 2), field("druh_part", 'C', 3), field("rozvoz", 'C', 8)},
        {{C("0001"), C("Alfa"), C("A"), C("BA"), C(""), C(""), C("OD"), C("")},
         {C("0002"), C("Beta"), C("B"), C("KE"), C(""), C(""), C("OD"), C("")},
         {C("0003"), C("Dodavatel"), C("C"), C("BA"), C(""), C(""), C("DO"), C("")}});
    xb::createTableWithRows(dir.str("druh_skl.dbf"),
                            {field("skl_cislo", 'C', 6), field("druh", 'C', 40), field("skupina", 'C', 5),
                             field("mer_jed", 'C', 3), field("koefmj2", 'N', 10, 4), field("vaha", 'N', 10, 3)},
                            {{C("00000A"), C("Rohlik"), C("01"), C("ks"), N(0), N(0.05)},
                             {C("00000B"), C("Chlieb"), C("011"), C("ks"), N(0), N(0)},
                             {C("00000C"), C("Pivo"), C("02"), C("ks"), N(0.7), N(0)}});
    xb::createTableWithRows(dir.str("skl_skup.dbf"),
                            {field("skupina", 'C', 5), field("text", 'C', 30), field("key", 'C', 10),
                             field("parent", 'C', 10), field("plantrzby", 'L'), field("obrskup", 'C', 2)},
                            {{C("01"), C("Pecivo"), C("01_"), C("0_"), L(true), C("")},
                             {C("011"), C("Chlieb"), C("011_"), C("01_"), L(true), C("")},
                             {C("02"), C("Napoje"), C("02_"), C("0_"), L(true), C("")}});
    auto mv = [](const char* item, const char* partner, Value d, double q, const char* dir, int kind, double price,
                 double nak) {
      return std::vector<Value>{C(item), C("01"), d, N(q), C(dir), N(kind), N(price), N(nak), C(partner)};
    };
    xb::createTableWithRows(
        dir.str("skl_poh.dbf"),
        {field("skl_cislo", 'C', 6), field("sklad", 'C', 3), field("datum", 'D'), field("mnozstvo", 'N', 12, 3),
         field("pr_vyd", 'C', 1), field("druh_poh", 'N', 2), field("pr_cena", 'N', 12, 2),
         field("nak_cena", 'N', 12, 4), field("ob_partner", 'C', 4)},
        {mv("00000A", "0001", D(2019, 1, 15), 2, "V", 1, 10, 6), mv("00000A", "0001", D(2019, 2, 1), 1, "V", 2, 10, 6),
         mv("00000B", "0002", D(2019, 3, 31), 3, "V", 8, 5, 3),
         mv("00000A", "0001", D(2019, 3, 10), 100, "V", 9, 10, 6),  // transfer
         mv("00000A", "0001", D(2019, 4, 10), 50, "V", 17, 10, 6),  // write-off
         mv("00000A", "0001", D(2019, 4, 11), 60, "V", 20, 10, 6),  // repair
         mv("00000A", "0001", D(2019, 12, 31), 4, "V", 2, 10, 6),
         mv("00000A", "0001", D(2020, 1, 1), 40, "V", 2, 10, 6),  // another year
         mv("00000A", "0009", D(2019, 5, 5), 7, "V", 2, 10, 6),   // a partner outside the list
         mv("00000C", "0002", D(2019, 6, 6), 3, "V", 2, 2, 1),    // 2.1 in the second unit
         mv("00000A", "0003", D(2019, 7, 1), 10, "P", 1, 0, 6),   // a receipt
         mv("00000A", "0003", D(2019, 7, 2), 5, "P", 9, 0, 6)});  // a transfer in
  }
  ~Firm() {
    setSumdr(nullptr);
    setTeplPause(nullptr);
  }

  // The figure `field` of the work row whose `key` column is `value`.
  static double figure(obrmes_base& f, const char* key, const std::string& value, const std::string& field) {
    xb::Cursor& c = xb::session().need(f.calias);
    for (c.goTop(); !c.eof(); c.skip())
      if (xb::alltrim(c.get(key).str()) == value) return c.get(field).toDouble();
    ADD_FAILURE() << "no row " << value;
    return -1;
  }
};

template <class F>
std::shared_ptr<F> open(std::function<void(F&)> set = {}) {
  auto f = std::make_shared<F>();
  if (set) set(*f);
  EXPECT_TRUE(f->Show());
  return f;
}

}  // namespace

TEST(Overviews, SalesCountKindsUpTo02And08MonthByMonthAndThePeriodIsPutBack) {
  Firm firm;
  auto f = open<frm_obrmesn>();
  EXPECT_EQ(f->nrok, 2019);
  f->naplngrid();
  ASSERT_EQ(firm.periods.size(), 12u);
  EXPECT_EQ(firm.periods[0], std::make_pair(xb::makeDate(2019, 1, 1), xb::makeDate(2019, 1, 31)));
  EXPECT_EQ(firm.periods[1].second, xb::makeDate(2019, 2, 28));
  EXPECT_EQ(firm.periods[11], std::make_pair(xb::makeDate(2019, 12, 1), xb::makeDate(2019, 12, 31)));
  EXPECT_EQ(xb::vars().find("zac_ob")->value.julian(), xb::makeDate(2026, 1, 1));
  EXPECT_EQ(xb::vars().find("kon_ob")->value.julian(), xb::makeDate(2026, 12, 31));
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0001", "tjan"), 2);
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0001", "tfeb"), 1);
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0001", "tkv1"), 3);
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0001", "tkv2"), 0);  // no 17, 20
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0001", "tdec"), 4);
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0001", "tcelkom"), 7);
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0001", "stcelkom"), 70);
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0002", "txar"), 3);  // kind 08
  // The second unit's 2.1 rounds up to 3 here; the outside partner is nowhere.
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0002", "t2jun"), 3);
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0000", "tcelkom"), 0);
  EXPECT_FALSE(f->lpocitaj);
  f->Release();
}

TEST(Overviews, PartnerGroupRowsSumTheirPartnersAndOstatniTakesOnlyTheCatchAllGroup) {
  Firm firm;
  using xb::dbf::field;
  xb::createTableWithRows(firm.dir.str("partskup.dbf"), {field("pskupina", 'C', 3), field("nazov", 'C', 30)},
                          {{C("A"), C("Velkoodber")}, {C("B"), C("Maloodber")}, {C("C"), C("Dodavatelia")}});
  // A customer in the catch-all group: its sales reach "Ostatní".
  xb::createTableWithRows(
      firm.dir.str("partner.dbf"),
      {field("partner", 'C', 4), field("nazov", 'C', 40), field("pskupina", 'C', 3), field("region", 'C', 2),
       field("id_obret", 'C', 2), field("id_obz", 'C', 2), field("druh_part", 'C', 3), field("rozvoz", 'C', 8)},
      {{C("0001"), C("Alfa"), C("A"), C("BA"), C(""), C(""), C("OD"), C("")},
       {C("0002"), C("Beta"), C("B"), C("KE"), C(""), C(""), C("OD"), C("")},
       {C("0009"), C("Ina"), C("XX"), C("KE"), C(""), C(""), C("OD"), C("")}});
  auto f = open<frm_obrmesn>([](frm_obrmesn& o) { o.czaklclen = "PSK"; });
  f->naplngrid();
  xb::Cursor& c = xb::session().need(f->calias);
  EXPECT_EQ(c.reccount(), 4u);  // three groups and "Ostatní"
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "pskupina", "A", "tcelkom"), 7);   // 0001: 2 + 1 + 4
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "pskupina", "A", "stcelkom"), 70);
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "pskupina", "B", "tcelkom"), 6);   // 0002: 3 in March, 3 in June
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "pskupina", "B", "t2jun"), 3);     // 2.1 rounded up
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "pskupina", "C", "tcelkom"), 0);   // a supplier's receipt is no sale
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "pskupina", "XX", "tmaj"), 7);     // 0009 in the catch-all group
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "pskupina", "XX", "tcelkom"), 7);
  for (c.goTop(); !c.eof(); c.skip())
    if (xb::alltrim(c.get("pskupina").str()) == "XX") {
      EXPECT_EQ(xb::alltrim(c.get("nazov").str()), "Ostatní");
      EXPECT_EQ(xb::alltrim(c.get("partner").str()), "XX");
    }
  f->Release();
}

TEST(Overviews, TheMonthsShowTheirProgressInOneWindowReleasedAtTheEnd) {
  Firm firm;
  auto f = open<frm_obrmesn>();
  f->naplngrid();
  ASSERT_EQ(firm.progress.size(), 12u);
  EXPECT_EQ(firm.progress[0].first, "Sumarizácia skladových obratov  1.2019");
  EXPECT_NEAR(firm.progress[0].second, 100.0 / 12, 1e-9);
  EXPECT_EQ(firm.progress[11], std::make_pair(std::string("Sumarizácia skladových obratov 12.2019"), 100.0));
  EXPECT_EQ(firm.pauses, std::vector<int>{500});  // one window, one pause
  EXPECT_EQ(xb::vars().find("otep"), nullptr);     // released with its variable
  f->Release();
}

TEST(Overviews, AProgressWindowHeldInOtepIsUsedAndLeftToItsHolder) {
  Firm firm;
  bool novy = false;
  auto held = otep("Uzávierka", &novy);
  ASSERT_TRUE(novy);
  auto f = open<frm_obrmes>([](frm_obrmes& o) { o.chlkriterium = "partner_"; });
  f->naplngrid();
  ASSERT_EQ(firm.progress.size(), 12u);
  EXPECT_TRUE(firm.pauses.empty());
  EXPECT_EQ(held->Caption, "Uzávierka");
  EXPECT_EQ(held->ctext, "Sumarizácia skladových obratov 12.2019");
  EXPECT_FALSE(held->released());
  EXPECT_EQ(drzanyotep(), held);
  uvolniotep();
  EXPECT_TRUE(held->released());
  EXPECT_EQ(drzanyotep(), nullptr);
  f->Release();
}

namespace {
// The cell of `column` in the sheet's row whose `keyColumn` cell is `key`.
xb::sheet::Cell cellOf(const xb::sheet::Rows& rows, const std::string& keyColumn, const std::string& key,
                       const std::string& column) {
  auto at = [&](const std::string& name) {
    for (size_t i = 0; i < rows.at(0).size(); ++i)
      if (xb::lower(rows[0][i].text) == name) return i;
    ADD_FAILURE() << "no column " << name;
    return size_t(0);
  };
  const size_t k = at(keyColumn), c = at(column);
  for (size_t r = 1; r < rows.size(); ++r)
    if (xb::alltrim(rows[r][k].text) == key) return rows[r][c];
  ADD_FAILURE() << "no row " << key;
  return {};
}
}  // namespace

TEST(Overviews, TheExportWritesTheWorkRowsAndAFailedOneKeepsTheOlderFile) {
  Firm firm;
  auto f = open<frm_obrmesn>();
  f->naplngrid();
  const std::string path = firm.dir.str("prehlad.xls");
  ASSERT_TRUE(f->exportuj(path));
  xb::sheet::Rows rows = xb::sheet::readXls(path);
  ASSERT_EQ(rows.size(), 4u);  // the names and three partners with "Ostatní"
  EXPECT_DOUBLE_EQ(cellOf(rows, "partner", "0001", "tcelkom").number, 7);
  EXPECT_DOUBLE_EQ(cellOf(rows, "partner", "0001", "stcelkom").number, 70);
  EXPECT_DOUBLE_EQ(cellOf(rows, "partner", "0002", "t2jun").number, 3);
  EXPECT_EQ(xb::alltrim(cellOf(rows, "partner", "0000", "nazov").text), "Ostatní");
  // Another choice than "ALL" takes only the marked rows.
  xb::Cursor& w = xb::session().need(f->calias);
  for (w.goTop(); !w.eof(); w.skip()) w.replace("citlac", L(xb::alltrim(w.get("partner").str()) == "0002"));
  xb::session().select(f->calias);
  const std::string marked = firm.dir.str("oznacene.xls");
  ASSERT_TRUE(e_expexcel("", marked));
  rows = xb::sheet::readXls(marked);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_DOUBLE_EQ(cellOf(rows, "partner", "0002", "tcelkom").number, 6);
  // More rows than the worksheet holds: nothing replaces the file written before.
  const std::string before = xbtest::readFile(path);
  ASSERT_FALSE(before.empty());
  auto& big = xb::session().createCursor("velky", {xb::dbf::field("partner", 'C', 6)});
  for (int i = 0; i < 16384; ++i) big.append({{0, C(std::to_string(i))}});
  xb::session().select("velky");
  EXPECT_FALSE(e_expexcel("ALL", path));
  EXPECT_EQ(xbtest::readFile(path), before);
  f->Release();
}

TEST(Overviews, PurchasesCountEveryReceiptButTransfers) {
  Firm firm;
  auto f = open<frm_obrmesn>([](frm_obrmesn& o) { o.prvyd = "P"; });
  f->naplngrid();
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0003", "tjul"), 10);
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0003", "stjul"), 60);
  xb::Cursor& c = xb::session().need(f->calias);
  EXPECT_EQ(c.reccount(), 2u);  // the supplier and "Ostatní"
  f->Release();
}

TEST(Overviews, ItemOverviewPutsOutsidePartnersIntoOstatniAndKeepsTheSecondUnitExact) {
  Firm firm;
  auto f = open<frm_obrmes>([](frm_obrmes& o) { o.chlkriterium = "partner_"; });
  f->naplngrid();
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0000", "tmaj"), 7);
  EXPECT_EQ(xb::session().need("partv").reccount(), 3u);  // two customers and "Ostatní"
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0002", "t2jun"), 2.1);
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0001", "hmjan"), 0.1);
  // The recompute button without another year sums the kept month rows.
  const size_t runs = firm.periods.size();
  f->Cmdprepocet.Enabled = true;
  ASSERT_TRUE(f->Cmdprepocet.press());
  EXPECT_EQ(firm.periods.size(), runs);
  EXPECT_EQ(f->nvypoctov, 1);
  EXPECT_FALSE(f->Cmdprepocet.Enabled);
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0000", "tmaj"), 7);
  // Another year: the button is enabled and computes that year.
  f->zvolrok("2020");
  EXPECT_TRUE(f->Cmdprepocet.Enabled);
  ASSERT_TRUE(f->Cmdprepocet.press());
  EXPECT_EQ(firm.periods.size(), runs + 12);
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0001", "tjan"), 40);
  EXPECT_EQ(f->csumrocny.substr(0, 5), "O2020");
  f->Release();
}

TEST(Overviews, AGroupCodeTakesInItsSubgroups) {
  Firm firm;
  auto f = open<frm_obrmesn>();
  f->naplngrid();
  const int computed = f->nvypoctov;
  // The view "skup_" and the group 01 in its tree: the filter step writes
  // the value into the rows and sums again, computing the months anew since
  // a tree value was assigned.
  f->Olecbo.Value = C("SKUP_");
  f->zmenahodnoty();
  EXPECT_EQ(f->chlkriterium, "skup_");
  f->vhodnota_assign("01");
  EXPECT_TRUE(f->lpocitaj);
  f->activatefilter();
  EXPECT_EQ(f->chlhodnota, "01");
  EXPECT_EQ(f->nvypoctov, computed + 1);
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0001", "tcelkom"), 7);
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0002", "txar"), 3);   // group 011
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0002", "t2jun"), 0);  // group 02 left out
  EXPECT_EQ(xb::alltrim(xb::session().need(f->calias).get("skupina").str()), "01");
  // A criterion naming a column the month rows lack restricts nothing.
  f->Olecbo.Value = C("nieje_");
  f->zmenahodnoty();
  f->naplngrid();
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0002", "t2jun"), 3);
  // Without a value chosen in the tree the criterion restricts nothing.
  f->Olecbo.Value = C("skup_");
  f->zmenahodnoty();
  f->vhodnota_assign("");
  f->activatefilter();
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0002", "t2jun"), 3);
  f->Release();
}

TEST(Overviews, HeadersOfPeriodsAndUnitsReportListsAndPrintTitles) {
  Firm firm;
  auto f = open<frm_obrmes>([](frm_obrmes& o) { o.chlpolozky = "skl_cislo"; });
  EXPECT_EQ(f->creports, "OM");
  f->zvolobdobie("3");
  EXPECT_EQ(f->stlpce["coltjan"].Caption, "07.2019");
  EXPECT_EQ(f->stlpce["coltfeb"].Caption, "08.2019");
  EXPECT_EQ(f->stlpce["coltxar"].Caption, "09.2019");
  EXPECT_EQ(f->stlpce["coltkv1"].Caption, "3. kv. celkom");
  EXPECT_EQ(f->stlpce["coltcelkom"].Caption, "Rok 2019");
  EXPECT_EQ(f->stlpce["coltjan"].ControlSource, "stjul");
  f->zvolobdobie("5");
  const char* cols[] = {"coltjan", "coltfeb", "coltxar", "coltkv1"};
  for (int q = 1; q <= 4; ++q) EXPECT_EQ(f->stlpce[cols[q - 1]].Caption, std::to_string(q) + ". kv. 2019");
  f->zvoljednotku("KG");
  EXPECT_EQ(f->creports, "OMk");
  for (const char* c : cols) EXPECT_EQ(f->stlpce[c].ControlSource.substr(0, 4), "hmkv") << c;
  EXPECT_EQ(f->stlpce["coltcelkom"].ControlSource, "hmcelkom");
  f->zvoljednotku("2M");
  EXPECT_EQ(f->stlpce["coltcelkom"].ControlSource, "t2celkom");
  f->zvoljednotku("MJ");
  EXPECT_EQ(f->creports, "OMs");
  f->naplngrid();
  f->do_tlac();
  EXPECT_EQ(xb::vars().find("e_tltit")->value.str(), "Mesačné odbery v m.j. za rok 2019");
  EXPECT_EQ(xb::session().need("s_obrmes").reccount(), 3u);  // one row per card
  f->zvoljednotku("SK");
  f->do_tlac();
  EXPECT_EQ(xb::vars().find("e_tltit")->value.str(), "Mesačné tržby podľa položiek za rok 2019");
  // The unit chooser offers the currency, units, weight and the second unit.
  EXPECT_EQ(f->Cboco.ListCount(), 4);
  EXPECT_EQ(f->Cboco.List(1), "EUR");
  f->Release();
  // A current year outside the year chooser's list is still the overview's year.
  xb::vars().declarePublic("e_rok").value = N(2026);
  auto n = open<frm_obrmesn>();
  EXPECT_EQ(n->nrok, 2026);
  EXPECT_EQ(n->Cborok.ListIndex(), 0);
  EXPECT_EQ(n->Cborok.List(n->Cborok.ListCount()), "2019");
  EXPECT_EQ(n->stlpce["coltcelkom"].Caption, "Rok 2026");
  EXPECT_EQ(n->creports, "OMo");
  n->zvoljednotku("MJ");
  EXPECT_EQ(n->creports, "OMo");
  n->Release();
}

TEST(Overviews, AFailedServerYearLeavesEveryFigureZero) {
  Firm firm;
  xb::odbc::testing::StandIn server(firm.dir.str("firma.sqlite"), xb::odbc::testing::StandIn::Engine::Postgres);
  int h = xb::odbc::attach(server.connect());
  ASSERT_GT(h, 0);
  auto app = std::make_shared<startapp>();
  app->lsql = true;
  app->sqlhndl = h;
  app->sqlhndl2 = h;
  xb::vars().declarePublic("oapp").value = Value::object(app);
  ASSERT_EQ(xb::odbc::exec(h,
                           "CREATE TABLE partner (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, partner "
                           "nvarchar(4), nazov nvarchar(40), pskupina nvarchar(3), region nvarchar(2), id_obret "
                           "nvarchar(2), id_obz nvarchar(2), druh_part nvarchar(3))"),
            1);
  ASSERT_EQ(xb::odbc::exec(h,
                           "INSERT INTO partner (partner, nazov, pskupina, region, id_obret, id_obz, druh_part) "
                           "VALUES (N'0005', N'Gama', N'A', N'BA', N'', N'', N'OD')"),
            1);
  server.knownGap("EXEC dbo.s_sumdr");  // the parser reads no EXEC with positional arguments
  // The server's turnover procedure fails (the driver's error on demand):
  // so does the year's statement.
  server.fault(R"(^EXEC dbo\.s_sumdr)", [](const std::smatch&, std::vector<xb::odbc::Param>&) {
    return xb::odbc::Outcome::failure("procedure failed");
  });
  auto f = open<frm_obrmes>([](frm_obrmes& o) { o.chlkriterium = "partner_"; });
  f->naplngrid();
  bool told = false;
  for (const auto& s : firm.shown->shown)
    told |= s.kind == "MESSAGEBOX" && s.text == "Chyba pri spusteni prikazu v s_sqlproc";
  EXPECT_TRUE(told);
  EXPECT_TRUE(firm.periods.empty());
  xb::Cursor& c = xb::session().need(f->calias);
  // The partners come from the server: its one customer and "Ostatní".
  EXPECT_EQ(c.reccount(), 2u);
  c.goTop();
  EXPECT_EQ(c.get("partner").str(), "0005");
  for (c.goTop(); !c.eof(); c.skip())
    for (const char* fld : {"tcelkom", "stcelkom", "hmcelkom", "t2celkom"}) EXPECT_DOUBLE_EQ(c.get(fld).toDouble(), 0);
  f->Release();
  // The server has no cards table: the per-card overview says so.
  auto k = open<frm_obrmes>([](frm_obrmes& o) { o.chlpolozky = "skl_cislo"; });
  bool cardsTold = false;
  for (const auto& s : firm.shown->shown)
    cardsTold |= s.kind == "MESSAGEBOX" && s.text == "Chyba pri nacitani skladovych kariet ...";
  EXPECT_TRUE(cardsTold);
  EXPECT_EQ(xb::session().need(k->calias).reccount(), 0u);
  k->Release();
  xb::odbc::disconnect(h);
}

TEST(Overviews, GroupOverviewTakesThePartnerOfTheFilterList) {
  Firm firm;
  using xb::dbf::field;
  auto f = open<frm_obrmes>([](frm_obrmes& o) { o.chlkriterium = "skupina_"; });
  EXPECT_EQ(f->stlpce["colpartner"].ControlSource, "skupina");
  EXPECT_EQ(f->stlpce["colpartner"].Caption, "Skup.");
  auto& c = xb::session().createCursor(f->cdabafilter,
                                       {field("pole", 'C', 12), field("pouzit", 'L'), field("hodnota", 'C', 40)});
  c.append({{0, C("skupina")}, {1, L(true)}, {2, C("01")}});
  c.append({{0, C("partner")}, {1, L(false)}, {2, C("0002")}});
  c.append({{0, C("partner")}, {1, L(true)}, {2, C(" 0001 ")}});
  f->activatefilter();
  EXPECT_EQ(f->cpartner, "0001");
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "skupina", "01", "tcelkom"), 7);   // only 0001's sales of group 01
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "skupina", "011", "tcelkom"), 0);  // 0002's
  f->Release();
}

TEST(Overviews, PartnerViewsSwitchTheFirstColumnsAndSaveEnablesTheChoosers) {
  Firm firm;
  auto f = open<frm_obrmes>([](frm_obrmes& o) { o.chlkriterium = "partner_"; });
  f->Olecbo.Value = C("PARTV_SK");
  f->zmenahodnoty();
  EXPECT_EQ(f->chlkriterium, "partner_");  // kept
  EXPECT_EQ(f->stlpce["colnazov"].ControlSource, "sktext");
  f->Olecbo.Value = C("REGION_");
  f->zmenahodnoty();
  EXPECT_EQ(f->stlpce["colnazov"].ControlSource, "nazov");
  EXPECT_EQ(f->stlpce["colnazov"].Caption, "Odberateľ");
  f->Cboobdobie.Enabled = f->Cboco.Enabled = false;
  f->Cmdsave.Click();
  EXPECT_TRUE(f->Cboobdobie.Enabled && f->Cboco.Enabled);
  f->upravvelkost();
  EXPECT_LT(f->Cboobdobie.Left, f->Cboco.Left);
  EXPECT_LT(f->Cborok.Left, f->Cmdprepocet.Left);
  EXPECT_LT(f->Cmdprepocet.Left, f->tlbbrowser.Left);
  f->Release();
}

// The report chooser of the print step is a form built apart: here it prints
// the first report of the list it is given over `s_obrmes` into a PDF.
TEST(OverviewsPrint, PrintedRowsAndTitleReachTheReport) {
  Firm firm;
  namespace rep = xb::report;
  const std::string frx = firm.dir.str("omo.frx");
  {
    rep::testing::Builder b;
    size_t ph = b.band(rep::BandKind::PageHeader, 3000);
    size_t det = b.band(rep::BandKind::Detail, 2000);
    b.field(ph, 200, 500, 40000, 1500, "e_tltit");
    b.field(det, 200, 500, 30000, 1500, "ALLTRIM(partner) + ' ' + ALLTRIM(nazov) + ' ' + STR(tcelkom, 10, 2)");
    b.save(frx);
  }
  std::vector<std::vector<Value>> chosen;
  const std::string pdf = firm.dir.str("prehlad.pdf");
  ui::registerForm("e_reposa", [&](const std::vector<Value>& args) {
    chosen.push_back(args);
    rep::RunOptions o;
    o.alias = "s_obrmes";
    EXPECT_TRUE(rep::reportToFile(frx, pdf, o));
    return std::make_shared<ui::Form>();
  });
  auto f = open<frm_obrmesn>();
  f->zvoljednotku("MJ");
  f->naplngrid();
  f->do_tlac();
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0][0].str(), "OMo");
  EXPECT_EQ(chosen[0][1].str(), "sklarepo");
  const std::string text = xbtest::output({"pdftotext", "-layout", pdf, "-"});
  EXPECT_NE(text.find("Mesačné odbery v m.j. za rok 2019"), std::string::npos) << text;
  EXPECT_NE(text.find("0001 Alfa"), std::string::npos) << text;
  EXPECT_NE(text.find("7.00"), std::string::npos) << text;
  xbtest::keepNewestPdf(firm.dir.path(), XB_BINARY_DIR);
  f->Release();
}

// The server's turnover procedure over its documents: one sale of a card
// kept in kilograms in March, summed into #s_sumdrc of the caller's connection.
TEST(Overviews, ServerFirmMonthsFromTheServerAndWeightOfKilogramCards) {
  Firm firm;
  setSumdr(nullptr);  // the real summary: on a server firm the server's procedure
  using xb::odbc::testing::StandIn;
  StandIn server(firm.dir.str("firma.db"), StandIn::defaultEngine());
  int h = xb::odbc::attach(server.connect());
  ASSERT_GT(h, 0);
  // What SQLite cannot run of the server's batches (temporary tables and the like).
  xb::odbc::testing::addServerScripts(server, [h](int) { return h; });
  auto run = [&](const char* sql) { ASSERT_EQ(xb::odbc::exec(h, sql), 1) << sql; };
  run("CREATE TABLE dbo.druh_skl (id_riadok int IDENTITY(1,1) PRIMARY KEY, skl_cislo VARCHAR(6), objcis VARCHAR(20), "
      "druh VARCHAR(40), dopl_nazov VARCHAR(40), skupina VARCHAR(5), jkpov VARCHAR(14), mer_jed VARCHAR(3), "
      "pos_dod VARCHAR(4), pos_prijem DATE, kp VARCHAR(10), location VARCHAR(20), dan NUMERIC(5,2), "
      "praca BIT, vlvyrobok BIT, pos_ncena NUMERIC(12,3), prie_ncena NUMERIC(12,3), kalk_cena NUMERIC(12,3), "
      "nievykon BIT, koefobj NUMERIC(10,3), mzda NUMERIC(12,3), koefmj2 NUMERIC(10,4), mer_jed2 VARCHAR(3), "
      "vaha NUMERIC(10,3), balenie NUMERIC(10,3))");
  run("CREATE TABLE dbo.partner (id_riadok int IDENTITY(1,1) PRIMARY KEY, partner VARCHAR(4), nazov VARCHAR(40), "
      "pskupina VARCHAR(3), region VARCHAR(2), id_obret VARCHAR(2), id_obz VARCHAR(2), druh_part VARCHAR(3))");
  run("CREATE TABLE dbo.skl_dokl (id_riadok int IDENTITY(1,1) PRIMARY KEY, id_dl VARCHAR(14), datum DATE, pr_vyd CHAR(1), "
      "druh_poh CHAR(2), partner VARCHAR(4), stredisko VARCHAR(3), rozvoz VARCHAR(10), sklad VARCHAR(3), csklad VARCHAR(3), "
      "archiv VARCHAR(10), kasa VARCHAR(3))");
  run("CREATE TABLE dbo.skl_poh (id_riadok int IDENTITY(1,1) PRIMARY KEY, id_dl VARCHAR(14), skl_cislo VARCHAR(6), "
      "mnozstvo NUMERIC(12,3), nak_cena NUMERIC(12,3), pr_cena NUMERIC(12,3), pr_cenadph NUMERIC(12,3), pr_cenabz NUMERIC(12,3), "
      "pr_vyd CHAR(1), kluc VARCHAR(20), sklad VARCHAR(3), id_akcia NUMERIC(12,3))");
  run("INSERT INTO dbo.druh_skl (skl_cislo, druh, skupina, mer_jed) VALUES ('00000K', 'Muka', '03', 'kg')");
  run("INSERT INTO dbo.partner (partner, nazov, pskupina, region, druh_part) VALUES ('0005', 'Gama', 'A', 'BA', 'OD')");
  // a sale of 4 kg at 10 in March of the firm's year; an archived one in
  // April and one of another year count nowhere
  run("INSERT INTO dbo.skl_dokl (id_dl, datum, pr_vyd, druh_poh, partner, sklad, archiv) VALUES "
      "('V1', '2019-03-12', 'V', '02', '0005', '01', ''), ('V2', '2019-04-02', 'V', '02', '0005', '01', 'A'), "
      "('V3', '2020-03-12', 'V', '02', '0005', '01', '')");
  run("INSERT INTO dbo.skl_poh (id_dl, skl_cislo, mnozstvo, nak_cena, pr_cena, pr_cenadph, pr_vyd) VALUES "
      "('V1', '00000K', 4, 7.5, 10, 12, 'V'), ('V2', '00000K', 9, 7.5, 10, 12, 'V'), ('V3', '00000K', 9, 7.5, 10, 12, 'V')");
  server.knownGap("EXEC dbo.s_sumdr");  // the parser reads no EXEC with positional arguments
  int calls = 0;
  server.whenRun(R"(^EXEC dbo\.s_sumdr(_bezk)? \?, \?, \?$)", [&] { ++calls; });
  auto app = std::make_shared<startapp>();
  app->lsql = true;
  app->sqlhndl = h;
  app->sqlhndl2 = h;
  xb::vars().declarePublic("oapp").value = Value::object(app);
  xb::vars().declarePublic("s_ako").value = N(1);

  auto f = open<frm_obrmes>([](frm_obrmes& o) { o.chlkriterium = "partner_"; });
  f->naplngrid();
  EXPECT_EQ(calls, 12);  // one statement over the twelve months

  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0005", "txar"), 4);
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0005", "hmxar"), 4);  // kilograms: weight = quantity
  EXPECT_DOUBLE_EQ(Firm::figure(*f, "partner", "0005", "stkv1"), 40);
  f->Release();

  auto n = open<frm_obrmesn>();
  n->naplngrid();
  EXPECT_EQ(calls, 24);  // the month by month summary, on the server too
  EXPECT_DOUBLE_EQ(Firm::figure(*n, "partner", "0005", "txar"), 4);
  EXPECT_EQ(xb::vars().find("zac_ob")->value.julian(), xb::makeDate(2026, 1, 1));
  n->Release();
  xb::odbc::disconnect(h);
}

TEST(Overviews, TheRecomputeKeepsTheGridsFilter) {
  Firm firm;
  auto f = open<frm_obrmes>();
  xb::Cursor& w = xb::session().need(f->calias);
  auto partners = [&] {
    std::set<std::string> out;
    for (w.goTop(); !w.eof(); w.skip()) out.insert(xb::alltrim(w.get("partner").str()));
    return out;
  };
  ASSERT_GT(partners().size(), 1u);
  // The user's filter to one partner.
  w.setFilter("partner='0001'", xb::expr::Origin::Data);
  int year = 0;
  for (int i = 1; i <= f->Cborok.ListCount(); ++i)
    if (f->Cborok.List(i) != std::to_string(f->nrok)) year = i;
  ASSERT_GT(year, 0);
  f->Cborok.chooseRow(year);
  ASSERT_TRUE(f->Cmdprepocet.Enabled);
  ASSERT_TRUE(f->Cmdprepocet.press());
  EXPECT_EQ(w.filter(), "partner='0001'");
  EXPECT_EQ(w.filterOrigin(), xb::expr::Origin::Data);
  EXPECT_EQ(partners(), (std::set<std::string>{"0001"}));
  f->Release();
}

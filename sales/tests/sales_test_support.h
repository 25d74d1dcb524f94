// Helpers of the sales tests: a DBF firm folder as the current folder with
// `oapp`, the register and stock tables the form reads, the settings as
// public variables, and the form opened as a program opens it.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/startapp.h"
#include "devices/retax_device.h"
#include "sales/sklpredaj.h"
#include "ui/testing/driver.h"
#include "xbase/data/session.h"
#include "xbase/testing/firm_folder.h"
#include "xbase/text/dates.h"
#include "xbase/value/date.h"

namespace trav::salestest {

using xb::Value;
using xbtest::C;
using xbtest::Cells;
using xbtest::D;
using xbtest::Fields;
using xbtest::L;
using xbtest::N;
inline xb::FieldDef F(const char* n, char t, int w, int d = 0) { return xb::dbf::field(n, t, w, d); }

inline Fields kasyFields() {
  return {F("kasa", 'C', 5),     F("posldokl", 'N', 10), F("odber", 'L', 1),    F("payport", 'C', 10),
          F("paytyp", 'C', 10),  F("pay_id", 'C', 10),   F("payuse", 'L', 1),   F("vahy", 'L', 1),
          F("vaport", 'C', 6),   F("vaprot", 'C', 6),    F("prn_sek", 'C', 20), F("vpolia", 'C', 20),
          F("stol", 'C', 10),    F("povolnula", 'L', 1), F("tlnonfis", 'L', 1), F("tlcopy", 'L', 1),
          F("spzlavy", 'C', 1),  F("papier", 'N', 1),    F("exrekl", 'L', 1),   F("exrri1", 'C', 20),
          F("exrri2", 'C', 20)};
}
inline Fields dokladFields() {
  return {F("id_dl", 'C', 14), F("dod_list", 'C', 10), F("faktura", 'C', 10), F("pr_vyd", 'C', 1),
          F("druh_poh", 'C', 2), F("datum", 'D', 8),   F("partner", 'C', 4),  F("mena", 'C', 3), F("kasa", 'C', 5)};
}

struct SalesFirm : xbtest::FirmFolder {
  std::shared_ptr<startapp> app = std::make_shared<startapp>();
  explicit SalesFirm(int y = 2024, int m = 3, int d = 15) : FirmFolder("sales") {
    // the cash-function dialogs are forms outside the system: recorded here
    sklpredaj::vyrobdialogy = [] { return std::make_shared<pokladna_dialogy>(); };
    sklpredaj::vonkajsieskriptom = true;
    start();
    today(y, m, d);
    registerSales();
    app->caktfirma = "FIRMA";
    app->cdbpravo = "9";
    xb::vars().declarePublic("oapp").value = Value::object(app);
    setting("r_kasa", C("1"));
    setting("r_typfm", C("RETAX"));
    setting("r_seky", L(true));
    setting("r_share", L(false));
    setting("r_hnofm", L(false));
    setting("e_region", C("SK"));
    setting("e_mena", C("EUR"));
    setting("druc", C("P"));
    setting("ldph", L(true));
    setting("s_zls", N(1));
    setting("dph1", N(10));
    setting("dph2", N(20));
    setting("f_drc", C("SK2020000000"));
    setting("e_winsysdir", C(path("system")));
    xbtest::makeTable(path("s_kasy.dbf"), kasyFields(), {{{"kasa", C("1")}, {"vaport", C("COM1")}}});
    xbtest::makeTable(path("skl_dokl.dbf"), dokladFields(), {});
    xbtest::makeTable(path("sklady.dbf"), {F("sklad", 'C', 3), F("nazov", 'C', 30)},
                      {{{"sklad", C("001")}, {"nazov", C("Predajňa")}}});
    // The cards of the items the tests sell: a line without a card is refused.
    {
      std::vector<xbtest::Cells> cards;
      for (const char* no : {"1", "2", "100", "101", "102", "200"})
        cards.push_back({{"skl_cislo", C(no)}, {"nazov", C(std::string("Tovar ") + no)}});
      xbtest::makeTable(path("druh_skl.dbf"), {F("skl_cislo", 'C', 15), F("nazov", 'C', 30)}, cards);
    }
    Fields kfg = {F("c_poh", 'C', 2), F("pohyb", 'C', 30), F("pr_vyd", 'C', 1), F("predaj", 'L', 1), F("pouz", 'L', 1)};
    xbtest::makeTable(path("skl_kfg.dbf"), kfg,
                      {{{"c_poh", C("01")}, {"pohyb", C("Predaj na faktúru")}, {"pr_vyd", C("V")}, {"predaj", L(true)}, {"pouz", L(true)}},
                       {{"c_poh", C("02")}, {"pohyb", C("Predaj v hotovosti")}, {"pr_vyd", C("V")}, {"predaj", L(true)}, {"pouz", L(true)}},
                       {{"c_poh", C("08")}, {"pohyb", C("Predaj kartou")}, {"pr_vyd", C("V")}, {"predaj", L(true)}, {"pouz", L(true)}},
                       {{"c_poh", C("20")}, {"pohyb", C("Príjem")}, {"pr_vyd", C("P")}, {"predaj", L(false)}, {"pouz", L(true)}}});
    // The revenue's document types of invoices, cash and card sales.
    setting("s_ulfmd", C("OF"));
    setting("s_uthmd", C("PH"));
    setting("s_utumd", C("PK"));
    xbtest::makeTable(path("typydokl.dbf"), {F("typobratu", 'C', 5), F("katdph", 'C', 1)},
                      {{{"typobratu", C("OFZ")}, {"katdph", C("Z")}}, {{"typobratu", C("OF")}},
                       {{"typobratu", C("PH")}}, {{"typobratu", C("PK")}}});
    xbtest::makeTable(path("u_dphkat.dbf"),
                      {F("katdph", 'C', 1), F("dan_1", 'N', 5, 2), F("dan_2", 'N', 5, 2), F("u_dan1y", 'C', 6),
                       F("u_dan2y", 'C', 6), F("icdph", 'C', 14)},
                      {{{"katdph", C("Z")}, {"dan_1", N(5)}, {"dan_2", N(23)}, {"u_dan1y", C("343105")},
                        {"u_dan2y", C("343123")}, {"icdph", C("SK7020000001")}}});
  }
  ~SalesFirm() {
    sklpredaj::vyrobdialogy = nullptr;
    sklpredaj::vonkajsieskriptom = false;
  }
  // Adds a stock issue document of the sales register.
  void addDoklad(const std::string& dodList, const std::string& faktura, const std::string& poh) {
    auto rows = xbtest::rowsOf(path("skl_dokl.dbf"));
    std::vector<Cells> cells;
    for (auto& r : rows) {
      Cells c;
      for (auto& [k, v] : r.f) c[k] = v;
      cells.push_back(c);
    }
    cells.push_back({{"id_dl", C(dodList.empty() ? faktura : dodList)}, {"dod_list", C(dodList)}, {"faktura", C(faktura)},
                     {"pr_vyd", C("V")}, {"druh_poh", C(poh)}, {"kasa", C("1")}});
    xbtest::makeTable(path("skl_dokl.dbf"), dokladFields(), cells);
  }
  // A form opened with the start arguments (Load and Init run).
  std::shared_ptr<sklpredaj> open(Value cdodlist = Value(), Value ciobj = Value()) {
    auto f = std::make_shared<sklpredaj>(std::move(cdodlist), std::move(ciobj));
    EXPECT_TRUE(f->Show());
    return f;
  }
};

// The cards as the line grid looks them up when a cashier types their
// numbers: item `100` (the given prices without and with VAT at 20 %) with
// 100 pieces in warehouse 001, and the items the other tests name.
inline void cardsToType(SalesFirm& firm, double price = 10, double priceVat = 12) {
  firm.setting("s_vpr", L(false));  // numbers stored as typed
  std::vector<xbtest::Cells> cards;
  for (const char* no : {"100", "1", "2", "101", "102", "200"})
    cards.push_back({{"skl_cislo", C(no)}, {"nazov", C(std::string("Tovar ") + no)}, {"druh", C(std::string("Tovar ") + no)},
                     {"stav", N(100)}, {"stav001", N(100)}, {"p_ci", N(price)}, {"p_cdi", N(priceVat)}, {"dan", N(20)}});
  xbtest::makeTable(firm.path("druh_skl.dbf"),
                    {F("skl_cislo", 'C', 6), F("nazov", 'C', 30), F("druh", 'C', 40), F("stav", 'N', 12, 3),
                     F("stav001", 'N', 12, 3), F("p_ci", 'N', 12, 2), F("p_cdi", 'N', 12, 2), F("dan", 'N', 2)},
                    cards);
}

// A line as the cashier types it: the item's number into the code cell of
// line `row`, then the quantity; true when both cells took the typing.
inline bool typeLine(ui::testing::Driver& d, int row, const std::string& item, const std::string& qty) {
  if (!d.clickCell("Grid", row, "sklcis")) return false;
  d.type(item);
  d.key("ENTER");
  d.type(qty);
  d.key("ENTER");
  return true;
}

// The RETAX fiscal module simulated while it lives: each module the form
// makes records its calls and answers success; `last` the latest.
struct SimulatedRetax {
  std::vector<std::shared_ptr<RecordingRetax>> made;
  SimulatedRetax() {
    setRetaxFactory([this] {
      made.push_back(std::make_shared<RecordingRetax>());
      return made.back();
    });
  }
  ~SimulatedRetax() { setRetaxFactory(nullptr); }
  // The receipts the modules closed (each ends with its foot).
  int uctenky() const {
    int n = 0;
    for (const auto& m : made)
      for (const auto& c : m->calls) n += c.name == "pataparagon";
    return n;
  }
};

// Two writers run to their end while a third is killed part-way (after
// `killAfterMs`); true when both writers exited with 0. Each writer runs in
// a process of its own and ends with _exit.
template <class Writer, class Killed>
bool twoWritersAndAKilledOne(Writer&& first, Writer&& second, Killed&& killed, int killAfterMs) {
  auto run = [](auto& body) {
    pid_t p = fork();
    if (p == 0) {
      body();
      _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    return p;
  };
  pid_t a = run(first), b = run(second), k = run(killed);
  usleep(useconds_t(killAfterMs) * 1000);
  ::kill(k, SIGKILL);
  int sa = 0, sb = 0, sk = 0;
  bool ok = waitpid(a, &sa, 0) == a && waitpid(b, &sb, 0) == b;
  waitpid(k, &sk, 0);
  return ok && WIFEXITED(sa) && WEXITSTATUS(sa) == 0 && WIFEXITED(sb) && WEXITSTATUS(sb) == 0;
}

}  // namespace trav::salestest

// Inventory at a date on a server firm: the firm's procedure with or without
// keys on the first connection, its rows read into `stavy`, and the local
// rebuild over the server's tables when the call fails.
#include <gtest/gtest.h>

#include <algorithm>

#include "sqldata/tests/sqldata_test_util.h"
#include "stock/tests/server_stock.h"
#include "stock/skladengine.h"
#include "xbase/data/session.h"
#include "xbase/value/date.h"
#include "xbase/vars/vars.h"

namespace {

using namespace trav;
using SqlEnv = trav::sqltest::SqlEnvPg;
using xb::Value;
using Args = skladengine::Args;

// A firm on the server with one receipt of 10 and one issue of 4 of card A, both at 2 and the
// issue fully paired, so the plain stock is 6@2. The rows are inserted before connectFirm(), and
// Init runs on the connected firm.
struct InvServer : SqlEnv {
  std::shared_ptr<skladengine> e = std::make_shared<skladengine>();
  InvServer() {
    fixture = open();
    trav::stocktest::serverStockTables(fixture, {"01"}, {"skl_dokl", "skl_poh", "skl_pnc", "sklady"});
    run("INSERT INTO skl_dokl (ID_DL, DATUM, PR_VYD, SKLAD, CSKLAD, ARCHIV) VALUES ('P1', '2026-03-01', 'P', '01', '', '')");
    run("INSERT INTO skl_dokl (ID_DL, DATUM, PR_VYD, SKLAD, CSKLAD, ARCHIV) VALUES ('V1', '2026-03-02', 'V', '01', '', '')");
    run("INSERT INTO skl_poh (ID_DL, SKL_CISLO, PR_VYD, MNOZSTVO, NAK_CENA, SKLAD) VALUES ('P1', 'A', 'P', 10, 2, '01')");
    run("INSERT INTO skl_poh (ID_DL, SKL_CISLO, PR_VYD, MNOZSTVO, NAK_CENA, SKLAD) VALUES ('V1', 'A', 'V', 4, 2, '01')");
    run("INSERT INTO skl_pnc (ID_DL, SKL_CISLO, PR_VYD, SKLAD, MNOZSTVO, NAK_CENA) VALUES ('V1', 'A', 'V', '01', 4, 2)");
    connectFirm();
    e->Init();
    // The inventory date lies after all the documents used here, so none of them drops out by
    // date.
    e->ddatinv = Value::date(xb::julianFromYmd(2026, 3, 31));
  }
  // s_invent_ncnew and s_invent_ncbk are the firm database's own
  // procedures; a failure is the driver's error on demand.
  void procedure(bool ok) {
    // The pattern stops at the common start of the two names, so the failure hits s_invent_ncnew
    // and s_invent_ncbk alike. With `ok` true nothing is registered and the call goes through.
    if (!ok)
      server->fault(R"(exec\s+dbo\.s_invent_nc)", [](const std::smatch&, std::vector<xb::odbc::Param>&) {
        return xb::odbc::Outcome::failure("procedure failed", "42000", 50000);
      });
  }
  // Gives each row as "card quantity@price", for example "A 6@2". Both numbers are cut to whole
  // ones, so only whole quantities and prices can be told apart here.
  std::vector<std::string> stavy() {
    std::vector<std::string> out;
    auto& c = xb::session().need("stavy");
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      out.push_back(xb::alltrim(c.get("skl_cislo").str()) + " " + std::to_string(int(c.get("mnozstvo").toDouble())) + "@" +
                    std::to_string(int(c.get("nak_cena").toDouble())));
    }
    return out;
  }
};

TEST(InventoryServer, ProcedureWithOrWithoutKeys) {
  struct Case {
    double ako;
    bool klnfi;
    const char* proc;
    bool bezkl = false;
  };
  // Of these settings only `s_ako` 2 with `s_klnfi` off calls the procedure that keeps keys.
  // Turning `s_klnfi` on, `s_ako` 1, or `e_invbezkl` with `s_ako` 3 leads to the other one.
  for (const Case& c : {Case{2, false, "s_invent_ncnew"}, Case{2, true, "s_invent_ncbk"}, Case{1, false, "s_invent_ncbk"},
                        Case{3, false, "s_invent_ncbk", true}}) {
    // the firm's procedure over the documents: a keyed receipt is a stock
    // of its own, unless keys are left out
    const std::vector<std::string> expected =
        std::string(c.proc) == "s_invent_ncnew" ? std::vector<std::string>{"A 3@2", "A 6@2"} : std::vector<std::string>{"A 9@2"};
    SCOPED_TRACE(c.proc);
    InvServer t;
    // Adds a receipt of 3 under key K1 to the stock of 6. With keys the two stay apart as 6 and 3;
    // without them they join to 10 - 4 + 3 = 9.
    t.run("INSERT INTO skl_dokl (ID_DL, DATUM, PR_VYD, SKLAD, CSKLAD, ARCHIV) VALUES ('P2', '2026-03-03', 'P', '01', '', '')");
    t.run("INSERT INTO skl_poh (ID_DL, SKL_CISLO, PR_VYD, MNOZSTVO, NAK_CENA, SKLAD, KLUC) VALUES ('P2', 'A', 'P', 3, 2, '01', 'K1')");
    t.procedure(true);
    // The settings are public variables and have to be in place before the inventory call, which
    // picks the procedure by them.
    xb::vars().declarePublic("s_ako").value = Value::number(c.ako);
    xb::vars().declarePublic("s_klnfi").value = Value::logical(c.klnfi);
    xb::vars().declarePublic("e_invbezkl").value = Value::logical(c.bezkl);
    // Drops the statements sent during setup, so that the search below sees only those of the
    // inventory.
    t.server->clearSent();
    Args none;
    t.e->invent_ncnew(none);
    // The blank at the end closes the procedure name in the text searched for.
    auto calls = t.sentWith(std::string("exec dbo.") + c.proc + " ");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].connection, 2) << "the first connection of the firm";
    ASSERT_EQ(calls[0].params.size(), 2u);
    EXPECT_EQ(calls[0].params[0].value.str(), "");
    // The date travels as text in the form yyyymmdd, in second place after an empty first
    // parameter.
    EXPECT_EQ(calls[0].params[1].value.str(), "20260331");
    std::vector<std::string> got = t.stavy();
    // Sorted before comparing, so the order in which the server returns the rows does not matter.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  }
}

TEST(InventoryServer, FailedCallFallsBackToTheLocalRebuild) {
  InvServer t;
  // The call now ends in an error, and the same 10 - 4 = 6 at 2 has to come from the local rebuild
  // over the documents and pairings.
  t.procedure(false);
  Args none;
  t.e->invent_ncnew(none);
  EXPECT_EQ(t.stavy(), (std::vector<std::string>{"A 6@2"}));
}

}  // namespace

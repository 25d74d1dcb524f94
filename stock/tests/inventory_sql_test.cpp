// Inventory at a date on a server firm: the firm's procedure with or without
// keys on the first connection, its rows read into `stavy`, and the local
// rebuild over the server's tables when the call fails.
#include <gtest/gtest.h>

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
    e->ddatinv = Value::date(xb::julianFromYmd(2026, 3, 31));
  }
  // s_invent_ncnew is the firm database's own procedure; the stand-in's
  // database has no s_invent_ncbk, whose stock (#invent) is played here; a
  // failure is the driver's error on demand.
  void procedure(bool ok) {
    if (!ok) {
      server->script(R"(exec\s+dbo\.s_invent_nc)", [](const std::smatch&, std::vector<xb::odbc::Param>&) {
        return xb::odbc::Outcome::failure("procedure failed", "42000", 50000);
      });
      return;
    }
    server->script(R"(exec\s+dbo\.s_invent_ncbk)", [this](const std::smatch&, std::vector<xb::odbc::Param>&) {
      std::vector<xb::odbc::Param> none;
      return xb::odbc::connection(int(app->sqlhndl))->execute(
          "SELECT CAST('Z' AS varchar(6)) AS skl_cislo, CAST('01' AS varchar(3)) AS sklad, CAST(3 AS numeric(12,3)) AS nak_cena, "
          "CAST(7 AS numeric(12,3)) AS mnozstvo INTO #invent",
          none);
    });
  }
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
  for (const Case& c : {Case{2, false, "s_invent_ncnew"}, Case{2, true, "s_invent_ncbk"}, Case{1, false, "s_invent_ncbk"},
                        Case{3, false, "s_invent_ncbk", true}}) {
    // the firm's procedure over the documents, or the played one
    const std::vector<std::string> expected{std::string(c.proc) == "s_invent_ncnew" ? "A 6@2" : "Z 7@3"};
    SCOPED_TRACE(c.proc);
    InvServer t;
    t.procedure(true);
    xb::vars().declarePublic("s_ako").value = Value::number(c.ako);
    xb::vars().declarePublic("s_klnfi").value = Value::logical(c.klnfi);
    xb::vars().declarePublic("e_invbezkl").value = Value::logical(c.bezkl);
    t.server->clearSent();
    Args none;
    t.e->invent_ncnew(none);
    auto calls = t.sentWith(std::string("exec dbo.") + c.proc + " ");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].connection, 2) << "the first connection of the firm";
    ASSERT_EQ(calls[0].params.size(), 2u);
    EXPECT_EQ(calls[0].params[0].value.str(), "");
    EXPECT_EQ(calls[0].params[1].value.str(), "20260331");
    EXPECT_EQ(t.stavy(), expected);
  }
}

TEST(InventoryServer, FailedCallFallsBackToTheLocalRebuild) {
  InvServer t;
  t.procedure(false);
  Args none;
  t.e->invent_ncnew(none);
  EXPECT_EQ(t.stavy(), (std::vector<std::string>{"A 6@2"}));
}

}  // namespace

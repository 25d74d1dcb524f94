// Inventory at a date on a server firm: the firm's procedure with or without
// keys on the first connection, its rows read into `stavy`, and the local
// rebuild over the server's tables when the call fails.
#include <gtest/gtest.h>

#include "sqldata/tests/sqldata_test_util.h"
#include "stock/skladengine.h"
#include "xbase/data/session.h"
#include "xbase/value/date.h"
#include "xbase/vars/vars.h"

namespace {

using namespace trav;
using trav::sqltest::SqlEnv;
using xb::Value;
using Args = skladengine::Args;

struct InvServer : SqlEnv {
  std::shared_ptr<skladengine> e = std::make_shared<skladengine>();
  InvServer() {
    run("CREATE TABLE skl_dokl (ID_RIADOK INTEGER PRIMARY KEY, ID_DL varchar(14), DATUM smalldatetime, PR_VYD varchar(1), "
        "SKLAD varchar(3), CSKLAD varchar(3), DRUH_POH varchar(2), ZAKAZKA varchar(10), STREDISKO varchar(3), "
        "INYKLUC varchar(20), ARCHIV varchar(10))");
    run("CREATE TABLE skl_poh (ID_RIADOK INTEGER PRIMARY KEY, ID_DL varchar(14), SKL_CISLO varchar(6), PR_VYD varchar(1), "
        "MNOZSTVO numeric(12,3), NAK_CENA numeric(12,3), SKLAD varchar(3), KLUC varchar(20))");
    run("CREATE TABLE skl_pnc (ID_RIADOK INTEGER PRIMARY KEY, ID_DL varchar(14), SKL_CISLO varchar(6), PR_VYD varchar(1), "
        "SKLAD varchar(3), CSKLAD varchar(3), KLUC varchar(20), MNOZSTVO numeric(12,3), NAK_CENA numeric(12,3))");
    run("CREATE TABLE sklady (ID_RIADOK INTEGER PRIMARY KEY, SKLAD varchar(3), LZAKAZKOVY bit)");
    run("INSERT INTO skl_dokl (ID_DL, DATUM, PR_VYD, SKLAD, CSKLAD, ARCHIV) VALUES ('P1', '2026-03-01', 'P', '01', '', '')");
    run("INSERT INTO skl_dokl (ID_DL, DATUM, PR_VYD, SKLAD, CSKLAD, ARCHIV) VALUES ('V1', '2026-03-02', 'V', '01', '', '')");
    run("INSERT INTO skl_poh (ID_DL, SKL_CISLO, PR_VYD, MNOZSTVO, NAK_CENA, SKLAD) VALUES ('P1', 'A', 'P', 10, 2, '01')");
    run("INSERT INTO skl_poh (ID_DL, SKL_CISLO, PR_VYD, MNOZSTVO, NAK_CENA, SKLAD) VALUES ('V1', 'A', 'V', 4, 2, '01')");
    run("INSERT INTO skl_pnc (ID_DL, SKL_CISLO, PR_VYD, SKLAD, MNOZSTVO, NAK_CENA) VALUES ('V1', 'A', 'V', '01', 4, 2)");
    scriptSysobjects();
    connectFirm();
    e->Init();
    e->ddatinv = Value::date(xb::julianFromYmd(2026, 3, 31));
  }
  void procedure(bool ok) {
    server->script(R"(exec\s+dbo\.s_invent_nc)", [ok](const std::smatch&, std::vector<xb::odbc::Param>&) {
      return ok ? xb::odbc::Outcome{} : xb::odbc::Outcome::failure("procedure failed", "42000", 50000);
    });
    server->script(R"(from\s+#invent)", [](const std::smatch&, std::vector<xb::odbc::Param>&) {
      xb::odbc::Outcome o;
      xb::odbc::ResultSet rs;
      rs.fields = {xb::dbf::field("skl_cislo", 'C', 6), xb::dbf::field("sklad", 'C', 3), xb::dbf::field("nak_cena", 'N', 12, 3),
                   xb::dbf::field("mnozstvo", 'N', 12, 3)};
      rs.rows.push_back({Value::character("Z"), Value::character("01"), Value::number(3), Value::number(7)});
      o.results.push_back(std::move(rs));
      return o;
    });
    server->script(R"(drop\s+table\s+#invent)", [](const std::smatch&, std::vector<xb::odbc::Param>&) { return xb::odbc::Outcome{}; });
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
    EXPECT_EQ(t.stavy(), (std::vector<std::string>{"Z 7@3"}));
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

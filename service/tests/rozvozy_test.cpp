#include "service/rozvozy.h"

#include "service/tests/service_test_support.h"
#include "xbase/odbc/cursor/result_cursor.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/vars/errors.h"

namespace trav {
namespace {

using namespace servicetest;
using xb::odbc::testing::StandIn;

class hostDouble : public rozvozy_host {
 public:
  std::vector<std::string> calls;
  int height() const override { return 400; }
  int width() const override { return 600; }
  void addinfo(const std::string& n, const std::string& c, int top, int left) override {
    calls.push_back("add " + n + " " + c + " " + std::to_string(top) + " " + std::to_string(left));
  }
  void removeinfo(const std::string& n) override { calls.push_back("remove " + n); }
  void pockaj(double s) override { calls.push_back("wait " + std::to_string(int(s * 1000))); }
};

void run(int h, const std::string& sql) {
  if (xb::odbc::exec(h, sql) < 0) ADD_FAILURE() << sql << "\n  " << xb::aerror()->at(1, 2).str();
}

std::vector<std::string> column(const char* alias, const char* col) {
  std::vector<std::string> out;
  xb::Cursor* c = xb::session().cursor(alias);
  if (!c) return {"(missing)"};
  for (uint32_t r = 1; r <= c->reccount(); ++r) {
    c->go(r);
    Value v = c->get(col);
    out.push_back(v.isNull() ? "null" : xb::rtrim(v.str()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Rozvozy, ListsOfTheDayFromTheServer) {
  Firm f;
  const Value day = D(2026, 3, 15);
  makeRows(f.path("o_rozvozy.dbf"), {F("id_rozvoz", 'C', 5), F("datum", 'D', 8)},
           {{{"id_rozvoz", C("R1")}, {"datum", day}},
            {{"id_rozvoz", C("R2")}, {"datum", day}},
            {{"id_rozvoz", C("R3")}, {"datum", D(2026, 3, 16)}}});
  makeRows(f.path("o_rozvpol.dbf"), {F("id_rozvoz", 'C', 5), F("miesto", 'C', 10)},
           {{{"id_rozvoz", C("R1")}, {"miesto", C("a")}},
            {{"id_rozvoz", C("R1")}, {"miesto", C("b")}},
            {{"id_rozvoz", C("R3")}, {"miesto", C("c")}}});
  StandIn server(f.path("firma.db"), xb::odbc::testing::StandIn::Engine::Postgres);
  const int fx = xb::odbc::attach(server.connect());
  std::string zcols;
  for (const char* c : {"ZAKAZKA", "PARTNER", "TYPOPRAVY", "FIRMA", "MENO", "ADRESA", "MESTO", "PSC", "TELEFON",
                        "E_MAIL", "VYR_CISLO", "TYP", "DRUH", "INTCGAR", "LOC_ID", "LOC_TMP", "STREDISKO", "STAV",
                        "DOPRPRIJ", "DOPRVYD"})
    zcols += std::string(zcols.empty() ? "" : ", ") + c + " nvarchar(10)";
  run(fx, "CREATE TABLE ZAKAZKA (" + zcols + ", DATUM date)");
  run(fx, "CREATE TABLE V_PREPRAVA (DOPRVYD nvarchar(5), LROZV int, ROZVOZ nvarchar(5))");
  run(fx, "CREATE TABLE V_SERVS (KOD_SERV nvarchar(5))");
  run(fx, "CREATE TABLE O_DOKL (ZAKAZKA nvarchar(10), ID_OBJ nvarchar(10), ID_ROZVOZ nvarchar(5), ID_ROZVPOR int)");
  run(fx, "CREATE TABLE web_zakexp (" + zcols + ", DATUM date, TERMIN date, poznamka nvarchar(20))");
  run(fx, "CREATE TABLE partner (partner nvarchar(10), rozvoz nvarchar(5))");
  run(fx, "INSERT INTO V_PREPRAVA VALUES (N'RUN', 1, N'R1'), (N'POST', 0, N'')");
  run(fx, "INSERT INTO V_SERVS VALUES (N'S2')");
  auto order = [&](const char* zak, const char* str, const char* stav, const char* loc, const char* prij,
                   const char* vyd, const char* tmp) {
    run(fx, std::string("INSERT INTO ZAKAZKA (ZAKAZKA, STREDISKO, STAV, LOC_ID, DOPRPRIJ, DOPRVYD, LOC_TMP) VALUES (N'") +
                zak + "', N'" + str + "', N'" + stav + "', N'" + loc + "', N'" + prij + "', N'" + vyd + "', N'" + tmp +
                "')");
  };
  order("C1", "ZQ1", "P", "", "RUN", "POST", "");
  order("C2", "ZQ1", "P", "L1", "RUN", "POST", "");
  order("C3", "AB1", "P", "", "RUN", "POST", "");
  order("U1", "ZQ2", "K", "L1", "POST", "RUN", "");
  order("U2", "ZQ2", "H", "L1", "RUN", "POST", "");
  order("M1", "AB1", "R", "L1", "POST", "POST", "S2");
  run(fx, "INSERT INTO O_DOKL VALUES (N'C1', N'OB1', N'R1', 1), (N'C1', N'OB2', N'R1', 2)");
  run(fx, "INSERT INTO web_zakexp (ZAKAZKA, DOPRPRIJ) VALUES (N'W1', N'RUN'), (N'W2', N'POST')");
  run(fx, "INSERT INTO partner VALUES (N'P1', N'R1'), (N'P2', N'')");
  f.app->lsql = true;
  f.app->sqlhndl2 = xb::odbc::attach(server.connect());
  auto host = std::make_shared<hostDouble>();
  rozvozy r;
  r.host = host;
  r.natiahnirozvozy(day);
  EXPECT_EQ(column("rozvpolden", "miesto"), (std::vector<std::string>{"a", "b", "null"}));
  EXPECT_EQ(column("rozv_call", "ZAKAZKA"), (std::vector<std::string>{"C1", "C1"}));
  EXPECT_EQ(column("rozv_call", "ID_OBJ"), (std::vector<std::string>{"OB1", "OB2"}));
  EXPECT_EQ(column("rozv_ukon", "ZAKAZKA"), (std::vector<std::string>{"U1"}));
  EXPECT_EQ(column("rozv_ukon", "ID_OBJ"), (std::vector<std::string>{"null"}));
  EXPECT_EQ(column("rozv_prev", "ZAKAZKA"), (std::vector<std::string>{"M1"}));
  EXPECT_EQ(column("rozv_prev", "ROZVOZ"), (std::vector<std::string>{"null"}));
  EXPECT_EQ(column("rozv_obj", "ZAKAZKA"), (std::vector<std::string>{"W1"}));
  EXPECT_EQ(column("rozv_part", "partner"), (std::vector<std::string>{"P1"}));
  EXPECT_EQ(host->calls, (std::vector<std::string>{"add loadinfo Kontrola dat... 190 200", "wait 500", "remove loadinfo"}));
  // a query that fails leaves its cursor missing
  run(fx, "DROP TABLE partner");
  r.natiahnirozvozy(day);
  EXPECT_EQ(column("rozv_part", "partner"), (std::vector<std::string>{"(missing)"}));
  EXPECT_EQ(column("rozv_obj", "ZAKAZKA"), (std::vector<std::string>{"W1"}));
}

}  // namespace
}  // namespace trav

// The job-order material state on a SQL Server firm, played by the stand-in:
// the job's lines read and written on the second connection with bound
// values, lines added for unrequested material, the job's row marked, the
// e-shop order marked by its number, and the card reservations summed on the
// server. Running the recount twice gives the same lines.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "books/udajefaktury.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "stock/skladengine.h"
#include "xbase/data/session.h"
#include "xbase/testing/firm_folder.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/value/date.h"
#include "xbase/vars/vars.h"

namespace {

using namespace trav;
using SqlEnv = trav::sqltest::SqlEnvPg;
using xb::Value;
using Args = skladengine::Args;

using xbtest::C;
using xbtest::N;
using xbtest::D;

// A movement of the job as the server procedure returns it.
struct Move {
  const char* dir;
  const char* item;
  double q, price;
  const char* sklad;
  const char* druh_poh = "01";
  int day = 1;
};
std::vector<Move> gMoves;
std::string gJobAsked;

// The server procedures object: `_spohybyp` from the movements of the test.
class moves_proc : public xb::Object {
 public:
  XB_OBJECT_CLASS();
};
XB_DEFINE_CLASS(moves_proc, xb::Object, b) {
  b.method("sql_obj_zakopr", [](moves_proc&, std::vector<Value>& a) {
    gJobAsked = a.at(0).str();
    using F = xb::FieldDef;
    auto& c = xb::session().createCursor(
        "_spohybyp", {F{"datum", 'D', 8}, F{"pr_vyd", 'C', 1}, F{"dod_list", 'C', 10}, F{"skl_cislo", 'C', 6},
                      F{"mnozstvo", 'N', 12, 3}, F{"pr_cena", 'N', 12, 3}, F{"sklad", 'C', 3}, F{"druh_poh", 'C', 2},
                      F{"zakazka", 'C', 10}, F{"rozvoz", 'C', 1}});
    for (const Move& m : gMoves)
      c.append({{0, D(2026, 3, m.day)}, {1, C(m.dir)}, {2, C("D" + std::to_string(m.day))}, {3, C(m.item)},
                {4, N(m.q)}, {5, N(m.price)}, {6, C(m.sklad)}, {7, C(m.druh_poh)}, {8, C(a.at(0).str())}, {9, C("")}});
    return Value::logical(true);
  });
}

class job_engine : public skladengine {
 public:
  std::map<std::string, double> reserved;
  Value kar_rez_zapis(Args& a) override {
    reserved[xb::alltrim(a.at(0).str())] = a.at(1).toDouble();
    return Value::logical(true);
  }
};

struct JobServer : SqlEnv {
  std::shared_ptr<job_engine> e = std::make_shared<job_engine>();
  std::shared_ptr<udajefaktury> fa = std::make_shared<udajefaktury>();
  std::shared_ptr<xb::Object> host = std::make_shared<xb::EmptyObject>();
  JobServer() {
    run("CREATE TABLE druh_skl (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, SKL_CISLO varchar(6), DRUH varchar(40), "
        "OBJCIS varchar(20), SKUPINA varchar(5), MER_JED varchar(3), DAN numeric(2,0), PRACA bit DEFAULT 0, "
        "VLVYROBOK bit DEFAULT 0, REZ_OBJ numeric(12,3) DEFAULT 0)");
    run("CREATE TABLE o_dokl (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ID_OBJ varchar(14), OBJ_CISLO varchar(10), "
        "ZAKAZKA varchar(10), PR_VYD varchar(1), REAL_OK bit DEFAULT 0, STATUS varchar(1), FAKTURA varchar(10), "
        "DAT_SPLN datetime)");
    run("CREATE TABLE o_polozky (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ID_OBJ varchar(14), OBJ_CISLO varchar(10), "
        "ZAKAZKA varchar(10), SKL_CISLO varchar(6), OBJCIS varchar(20), DRUH varchar(40), "
        "MNOZSTVO numeric(12,3) DEFAULT 0, REAL_MNOZ numeric(12,3) DEFAULT 0, REAL_DATUM datetime, "
        "REAL_DOKL varchar(10), BLOKOVANE numeric(12,3) DEFAULT 0, VYUCTOVANE numeric(12,3) DEFAULT 0, "
        "CENA numeric(12,3) DEFAULT 0, POZ_MNOZ numeric(12,3) DEFAULT 0, DAN numeric(2,0) DEFAULT 0, "
        "PRACA bit DEFAULT 0, FA_GARANT varchar(10), USERNAME varchar(20))");
    run("CREATE TABLE zakazka (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ZAKAZKA varchar(10), STAV varchar(1), "
        "TYPOPRAVY varchar(1), PRIORITA varchar(2), OK_MAT bit DEFAULT 0, UKONCENIE datetime)");
    run("INSERT INTO druh_skl (SKL_CISLO, DRUH, OBJCIS, DAN) VALUES ('A', 'Materiál A', 'OA', 20)");
    run("INSERT INTO druh_skl (SKL_CISLO, DRUH, OBJCIS, DAN) VALUES ('B', 'Materiál B', 'OB', 10)");
    connectFirm();
    xb::registerClass("s_sqlproc", [] { return std::static_pointer_cast<xb::Object>(std::make_shared<moves_proc>()); });
    gMoves.clear();
    gJobAsked.clear();
    xb::vars().declarePublic("o_rez").value = Value::logical(true);
    xb::vars().declarePublic("o_rezzak").value = Value::logical(true);
    host->addProperty("fa", Value::object(fa));
    e->Init(host);
    fa->set("datum", D(2026, 3, 20));
  }
  void recount(const std::string& job, bool eshop) {
    Args a{C(job)};
    if (eshop) a.push_back(C("ESHOP"));
    e->obj_zakopr(a);
  }
  // The rows of a query on a connection of the test, each row's columns joined by "|".
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    int h = open();
    EXPECT_GE(xb::odbc::exec(h, sql, "_rows"), 1) << sql;
    const xb::odbc::ResultSet* rs = xb::odbc::result("_rows");
    if (!rs) return out;
    for (const auto& row : rs->rows) {
      std::string r;
      for (size_t i = 0; i < row.size(); ++i) {
        const Value& v = row[i];
        std::string t;
        if (v.isNull()) t = "";
        else if (v.isNumeric()) t = xb::alltrim(xb::str(v.toDouble(), 12, 0));
        else if (v.kind() == xb::Kind::Logical) t = v.asBool() ? "1" : "0";
        else if (v.kind() == xb::Kind::Date) t = v.julian() ? xb::dtos(v.julian()) : "";
        else if (v.kind() == xb::Kind::DateTime) t = v.dtMs() ? xb::dtos(int32_t(v.dtMs() / xb::kMsPerDay)) : "";
        else t = xb::alltrim(v.str());
        r += (i ? "|" : "") + t;
      }
      out.push_back(r);
    }
    return out;
  }
};

// The recount of a job spreads the invoiced quantity over its lines, adds a
// line for unrequested material in the job warehouse, marks the job's row,
// and sends every value as a parameter; a second recount changes nothing.
TEST(JobSql, JobRecountMarksTheJobAndIsRepeatable) {
  JobServer t;
  t.run("INSERT INTO o_dokl (ID_OBJ, OBJ_CISLO, ZAKAZKA, PR_VYD) VALUES ('Z1', 'Z1', 'Z1', 'V')");
  t.run("INSERT INTO o_polozky (ID_OBJ, SKL_CISLO, MNOZSTVO, CENA) VALUES ('Z1', 'A', 6, 5)");
  t.run("INSERT INTO o_polozky (ID_OBJ, SKL_CISLO, MNOZSTVO, CENA) VALUES ('Z1', 'A', 6, 5)");
  t.run("INSERT INTO zakazka (ZAKAZKA, STAV, TYPOPRAVY, PRIORITA) VALUES ('Z1', 'P', 'O', '21')");
  gMoves = {{"V", "A", 12, 7, "01"}, {"P", "B", 3, 2, "XXX", "09", 2}};
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    t.recount("Z1", false);
    EXPECT_EQ(gJobAsked, "Z1");
    EXPECT_EQ(t.rows("SELECT ID_OBJ, OBJ_CISLO, ZAKAZKA, SKL_CISLO, DRUH, MNOZSTVO, REAL_MNOZ, VYUCTOVANE, CENA "
                     "FROM o_polozky ORDER BY ID_RIADOK"),
              (std::vector<std::string>{"Z1||Z1|A||6|0|6|7", "Z1||Z1|A||6|0|6|7", "Z1|Z1|Z1|B|Materiál B|0|3|0|2"}));
    EXPECT_EQ(t.rows("SELECT STAV, PRIORITA, OK_MAT, UKONCENIE FROM zakazka"),
              (std::vector<std::string>{"U|01|1|" + xb::dtos(xb::today())}));
    EXPECT_EQ(t.e->reserved, (std::map<std::string, double>{{"A", 0}, {"B", -3}}));
  }
  for (const auto& s : t.server->sent()) {
    if (s.connection != 1) EXPECT_EQ(s.sql.find("'Z1'"), std::string::npos) << "a value in the text: " << s.sql;
  }
}

// A periodic job keeps its line prices; material still missing leaves the
// job open with its priority.
TEST(JobSql, PeriodicJobKeepsPricesAndMissingMaterialLeavesItOpen) {
  JobServer t;
  t.run("INSERT INTO o_dokl (ID_OBJ, OBJ_CISLO, ZAKAZKA, PR_VYD) VALUES ('Z2', 'Z2', 'Z2', 'V')");
  t.run("INSERT INTO o_polozky (ID_OBJ, SKL_CISLO, MNOZSTVO, CENA) VALUES ('Z2', 'A', 6, 5)");
  t.run("INSERT INTO o_polozky (ID_OBJ, SKL_CISLO, MNOZSTVO, CENA) VALUES ('Z2', 'A', 6, 5)");
  t.run("INSERT INTO zakazka (ZAKAZKA, STAV, TYPOPRAVY, PRIORITA, OK_MAT) VALUES ('Z2', 'P', 'S', '21', 1)");
  gMoves = {{"V", "A", 10, 7, "01"}};
  t.recount("Z2", false);
  EXPECT_EQ(t.rows("SELECT VYUCTOVANE, CENA FROM o_polozky ORDER BY ID_RIADOK"),
            (std::vector<std::string>{"6|5", "4|5"}));
  EXPECT_EQ(t.rows("SELECT STAV, PRIORITA, OK_MAT FROM zakazka"), (std::vector<std::string>{"P|21|0"}));
  EXPECT_EQ(t.e->reserved, (std::map<std::string, double>{{"A", 2}}));
}

// An e-shop order is found by its number, not by its key: its lines are
// recounted, a line for unrequested material joins the order (its key), the
// order is marked fulfilled with the invoice of the document, and a second
// recount finds the added line instead of adding another.
TEST(JobSql, EshopOrderIsMarkedAndItsAddedLineBelongsToIt) {
  JobServer t;
  t.run("INSERT INTO o_dokl (ID_OBJ, OBJ_CISLO, ZAKAZKA, PR_VYD, STATUS) VALUES ('E77_ab12', 'E77', '', 'V', '')");
  t.run("INSERT INTO o_polozky (ID_OBJ, SKL_CISLO, MNOZSTVO, CENA) VALUES ('E77_ab12', 'A', 2, 5)");
  t.fa->set("faktura", C("F0001"));
  gMoves = {{"V", "A", 2, 5, "01"}, {"V", "B", 1, 4, "01", "01", 2}};
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    t.recount("E77", true);
    EXPECT_EQ(t.rows("SELECT ID_OBJ, OBJ_CISLO, ZAKAZKA, SKL_CISLO, MNOZSTVO, VYUCTOVANE, CENA FROM o_polozky "
                     "ORDER BY ID_RIADOK"),
              (std::vector<std::string>{"E77_ab12||E77|A|2|2|5", "E77_ab12|E77|E77|B|0|1|4"}));
    EXPECT_EQ(t.rows("SELECT REAL_OK, STATUS, FAKTURA, DAT_SPLN FROM o_dokl"),
              (std::vector<std::string>{"1|U|F0001|20260320"}));
  }
  // the order's reservation no longer wants what was invoiced
  EXPECT_EQ(t.e->reserved, (std::map<std::string, double>{{"A", 0}, {"B", -1}}));
}

}  // namespace

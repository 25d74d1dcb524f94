// The lines of one document, the sales turnover per group and partner and
// the day's sales lines on the stand-in, the turnover procedure the firm's
// database's own.
#include <gtest/gtest.h>

#include <algorithm>

#include "sqlproc/tests/sqlproc_test_util.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/ui/events.h"

namespace trav::sqlproctest {
namespace {

// Runs three queries of the object and compares the cursors they leave in the session: `sdokpoh`
// for one document's lines, `s_sumvdsk` for turnover and `__predaje` for sales lines. `SetUp`
// builds the tables, seeds documents that each query must keep or leave out, and clears the
// statement log once the object exists. `table` turns a cursor into sorted strings through `cell`,
// so expectations do not depend on row order. The sent statements, the noted procedure parameters
// and the shown messages cover what a cursor cannot show.
Value D(int y, int m, int d) { return Value::date(xb::julianFromYmd(y, m, d)); }

std::string cell(const Value& v) {
  if (v.isNull()) return "null";
  if (v.isText()) return xb::alltrim(v.str());
  if (v.kind() == xb::Kind::Date) return xb::dtos(v.julian());
  // Four decimals are printed and trailing zeros cut: 1.5000 becomes "1.5" and 20.0000 becomes
  // "20". The loop stops once the point is gone, so the zero of 20 survives.
  std::string t = xb::alltrim(xb::str(v.toDouble(), 20, 4));
  while (t.find('.') != std::string::npos && (t.back() == '0' || t.back() == '.')) t.pop_back();
  return t;
}

struct ObratyDoklady : ::testing::Test {
  SyncEnv env;
  std::shared_ptr<s_sqlproc> o;
  std::vector<std::vector<Param>> calls;

  void SetUp() override {
    env.run("CREATE TABLE dbo.druh_skl (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, skl_cislo VARCHAR(6), druh VARCHAR(40), "
            "objcis VARCHAR(20), skupina VARCHAR(5), dan NUMERIC(5,2), kluc VARCHAR(20), mer_jed VARCHAR(3), "
            "vaha NUMERIC(10,3), koefmj2 NUMERIC(10,4), jkpov VARCHAR(14), pos_dod VARCHAR(4), "
            "dopl_nazov VARCHAR(40), balenie NUMERIC(10,3), mer_jed2 VARCHAR(3))");
    env.run("CREATE TABLE dbo.skl_skup (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, skupina VARCHAR(5), text VARCHAR(40))");
    env.run("CREATE TABLE dbo.skl_dokl (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, id_dl VARCHAR(14), datum DATE, pr_vyd CHAR(1), "
            "dod_list VARCHAR(10), druh_poh CHAR(2), zauct BIT, zlava NUMERIC(5,2), partner VARCHAR(4), "
            "faktura VARCHAR(24), stredisko VARCHAR(3), zakazka VARCHAR(10), export BIT, mena VARCHAR(3), "
            "rozvoz VARCHAR(10), obj_cislo VARCHAR(10), sklad VARCHAR(3), archiv VARCHAR(10), kasa VARCHAR(3))");
    env.run("CREATE TABLE dbo.skl_poh (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, id_dl VARCHAR(14), skl_cislo VARCHAR(6), "
            "mnozstvo NUMERIC(12,3), nak_cena NUMERIC(12,3), pr_cena NUMERIC(12,3), pr_cenadph NUMERIC(12,3), "
            "pr_vyd CHAR(1), kluc VARCHAR(20), dan NUMERIC(5,2), pr_cenabz NUMERIC(12,3), nak_cenad NUMERIC(12,4), "
            "zlavap NUMERIC(5,2), dat_spot DATE, rez1 VARCHAR(10), sklad VARCHAR(3), csklad VARCHAR(3), "
            "id_akcia NUMERIC(12,3))");
    env.run("CREATE TABLE dbo.skl_pnc (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, id_dl VARCHAR(14), skl_cislo VARCHAR(6), "
            "mnozstvo NUMERIC(12,3), nak_cena NUMERIC(12,3), pr_vyd CHAR(1))");
    env.run("CREATE TABLE dbo.partner (id_riadok int IDENTITY(1,1) NOT NULL PRIMARY KEY, partner VARCHAR(4), nazov VARCHAR(40), "
            "adresa VARCHAR(40), psc VARCHAR(6), mesto VARCHAR(30), ico VARCHAR(12), drc VARCHAR(14), "
            "pskupina VARCHAR(5), region VARCHAR(5), id_obret INT, id_obz INT, id_kat INT, e_mail VARCHAR(60), "
            "citlac VARCHAR(10))");
    env.run("INSERT INTO dbo.druh_skl (skl_cislo, druh, skupina, dan, mer_jed, vaha, koefmj2) VALUES "
            "('A', 'Pivo', 'G1', 20, 'ks', 0.5, 2), ('B', 'Slad', 'G1', 20, 'KG', 0, 0), "
            "('C', 'Sirup', 'G9', 20, 'ks', 1, 0), ('D', 'Sud', 'G1', 20, 'ks', 2, 0)");
    // G1 is the only group with a text. Card C belongs to G9, so its rows carry a null `text`.
    env.run("INSERT INTO dbo.skl_skup (skupina, text) VALUES ('G1', 'Nápoje')");
    env.run("INSERT INTO dbo.partner (partner, nazov, mesto, pskupina) VALUES ('P1', 'Krčma', 'Plzeň', 'H')");
    // Most of these are there to be left out of the sales lines: V4 is archived, V5 has kind 09,
    // P1 is a receipt and V6 falls a day after the queried range. V2's null `archiv` counts as
    // current just like the empty string, and V3 has no lines at all.
    env.run("INSERT INTO dbo.skl_dokl (id_dl, datum, pr_vyd, druh_poh, partner, sklad, archiv) VALUES "
            "('V1', '2026-03-05', 'V', '02', 'P1', '01', ''), ('V2', '2026-03-05', 'V', '01', 'P1', '02', NULL), "
            "('V3', '2026-03-06', 'V', '02', 'P2', '03', ''), ('V4', '2026-03-05', 'V', '02', 'P1', '01', 'A'), "
            "('V5', '2026-03-05', 'V', '09', 'P1', '01', ''), ('P1', '2026-03-05', 'P', '01', 'P1', '01', ''), "
            "('V6', '2026-03-07', 'V', '02', 'P1', '01', '')");
    // Card X has no row in `druh_skl`, which gives V2 a line whose card is gone.
    env.run("INSERT INTO dbo.skl_poh (id_dl, skl_cislo, mnozstvo, nak_cena, pr_cena, nak_cenad, pr_vyd) VALUES "
            "('V1', 'A', 2, 4, 10, 0.5, 'V'), ('V1', 'A', 3, 5, 10, 0.5, 'V'), ('V1', 'B', 1.5, 2, 6, 0, 'V'), "
            "('V2', 'X', 1, 1, 3, 0, 'V'), ('V4', 'A', 9, 1, 1, 0, 'V'), ('V5', 'A', 9, 1, 1, 0, 'V'), "
            "('P1', 'A', 9, 1, 1, 0, 'P'), ('V6', 'A', 9, 1, 1, 0, 'V')");
    env.run("INSERT INTO dbo.skl_pnc (id_dl, skl_cislo, mnozstvo, nak_cena, pr_vyd) VALUES "
            "('V1', 'A', 2, 4, 'V'), ('V1', 'A', 3, 5, 'V'), ('V1', 'B', 1.5, 2, 'V'), ('V4', 'A', 9, 1, 'V')");
    // April's documents of cost centre S1, which the turnover procedure sums:
    // sales of kinds 02 (one line at a promotion price), 01, 08 and 00, a
    // write-off 17, a transfer, a receipt and another partner's sale.
    const char* april[][7] = {{"T1", "V", "02", "P1", "A", "2", "10"}, {"T2", "V", "01", "P1", "D", "1", "50"},
                              {"T3", "V", "08", "P1", "B", "1.5", "6"}, {"T4", "V", "00", "P1", "C", "3", "10"},
                              {"T5", "V", "17", "P1", "A", "1", "10"}, {"T6", "V", "09", "P1", "A", "7", "10"},
                              {"T7", "P", "01", "P1", "A", "5", "0"},  {"T8", "V", "02", "P2", "A", "4", "10"}};
    for (const auto& d : april) {
      env.run(std::string("INSERT INTO dbo.skl_dokl (id_dl, datum, pr_vyd, druh_poh, partner, sklad, stredisko, archiv) VALUES ('") + d[0] +
              "', '2026-04-10', '" + d[1] + "', '" + d[2] + "', '" + d[3] + "', '01', 'S1', '')");
      // Only T1 gets a nonzero `id_akcia`, so the expected `cenaakc` of 20 can come from its 2 *
      // 10 alone.
      env.run(std::string("INSERT INTO dbo.skl_poh (id_dl, skl_cislo, mnozstvo, nak_cena, pr_cena, pr_vyd, id_akcia) VALUES ('") + d[0] +
              "', '" + d[4] + "', " + d[5] + ", 1, " + d[6] + ", '" + d[1] + "', " + (std::string(d[0]) == "T1" ? "7" : "0") + ")");
    }
    env.server->knownGap("EXEC dbo.s_sumdr");  // the parser reads no EXEC with positional arguments
    // Each call of the turnover procedure is noted.
    env.server->fault(R"(^EXEC dbo\.s_sumdr(_bezk)? \?, \?, \?$)", [this](const std::smatch&, std::vector<Param>& p) {
      // The parameters are only recorded here; the empty optional supplies no outcome of its own,
      // so the call is not made to fail.
      calls.push_back(p);
      return std::optional<Outcome>();
    });
    o = env.object();
    env.server->clearSent();
  }

  // The rows of `alias`, each the named columns joined by "|", sorted.
  std::vector<std::string> table(const std::string& alias, const std::vector<std::string>& cols) {
    std::vector<std::string> out;
    xb::Cursor& c = xb::session().need(alias);
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      std::string line;
      for (size_t i = 0; i < cols.size(); ++i) line += (i ? "|" : "") + cell(c.get(cols[i]));
      out.push_back(line);
    }
    // Sorting is by text, which also fixes what index 0 means to a test that reads a single row.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(ObratyDoklady, DocumentLinesKeepRowsWhoseCardOrGroupIsGone) {
  // V2 now has both gaps: X without a card, and C with a card but no group row. `orificslo` comes
  // from the line itself, so it still says X where the card's `skl_cislo` is null.
  env.run("INSERT INTO dbo.skl_poh (id_dl, skl_cislo, mnozstvo, pr_vyd) VALUES ('V2', 'C', 2, 'V')");
  o->oznam_pracujem(Value::logical(true));
  ASSERT_TRUE(o->sql_s_vyberdoklad(Value::character("V2"))) << o->popis_chyby;
  EXPECT_EQ(env.shown->shown.back().kind, "WAIT CLEAR");
  // The row's card under its own name, the card's and the group's columns after it.
  EXPECT_EQ(table("sdokpoh", {"orificslo", "mnozstvo", "skl_cislo", "druh", "skupina", "text"}),
            (std::vector<std::string>{"C|2|C|Sirup|G9|null", "X|1|null|null|null|null"}));
  ASSERT_EQ(env.sentWith("FROM dbo.skl_poh p").size(), 1u);
  EXPECT_EQ(env.sentWith("FROM dbo.skl_poh p")[0].connection, 2);  // the second connection

  ASSERT_TRUE(o->call("sql_s_vyberdoklad", {Value::character("V1")}).asBool());
  EXPECT_EQ(table("sdokpoh", {"orificslo", "mnozstvo", "druh", "text"}),
            (std::vector<std::string>{"A|2|Pivo|Nápoje", "A|3|Pivo|Nápoje", "B|1.5|Slad|Nápoje"}));
  // A quote in the key is a value, not text of the statement.
  ASSERT_TRUE(o->sql_s_vyberdoklad(Value::character("V1' OR '1'='1")));
  // A key that matches nothing still succeeds and leaves an open, empty cursor. A failed statement
  // below returns false and leaves no cursor, so callers can tell the two apart.
  EXPECT_EQ(xb::session().need("sdokpoh").reccount(), 0u);

  env.run("DROP TABLE dbo.skl_skup");
  EXPECT_FALSE(o->sql_s_vyberdoklad(Value::character("V1")));
  EXPECT_FALSE(xb::session().used("sdokpoh"));
}

TEST_F(ObratyDoklady, SalesTurnoverPerGroupAndPartner) {
  // For P1, G1 and ks, T1 and T2 give 2 + 1 = 3 pieces, a weight of 2 * 0.5 + 1 * 2 = 3, second
  // units of 2 * 2 = 4 and a value of 20 + 50 = 70. Card B has no weight, but its unit is KG, so
  // its quantity of 1.5 serves as `vydajhm`. With the write-off T5 the ks row grows to 4 pieces,
  // 3.5, 6 and 80.
  const std::vector<std::string> cols = {"partner", "skupina", "mer_jed", "vydaj", "vydajhm", "vydajmj2", "hodnota",
                                         "cenaakc", "text", "poradie"};
  struct Case {
    const char* regfir;
    std::vector<std::string> rows;
  };
  for (const Case& c :
       {Case{"", {"P1|G1|KG|1.5|1.5|0|9|0|Nápoje|0", "P1|G1|ks|3|3|4|70|20|Nápoje|0", "P1|G9|ks|3|3|0|30|0|null|0",
                  "P2|G1|ks|4|2|8|40|0|Nápoje|0"}},
        // That installation counts every issue kind but transfers: the write-off 17 joins.
        Case{"VIRNAS a.s.", {"P1|G1|KG|1.5|1.5|0|9|0|Nápoje|0", "P1|G1|ks|4|3.5|6|80|20|Nápoje|0",
                             "P1|G9|ks|3|3|0|30|0|null|0", "P2|G1|ks|4|2|8|40|0|Nápoje|0"}}}) {
    xb::vars().declarePublic("e_regfir").value = Value::character(c.regfir);
    // The fault handler appends to `calls`, so without this the second case would count two calls.
    calls.clear();
    ASSERT_TRUE(o->sql_s_obrosum(D(2026, 4, 1), D(2026, 4, 30))) << o->popis_chyby;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][2].value.toDouble(), 0);  // stored sums allowed
    EXPECT_EQ(table("s_sumvdsk", cols), c.rows) << c.regfir;
    auto sel = env.sentWith("AS datum");  // the period end
    ASSERT_FALSE(sel.empty());
    EXPECT_EQ(sel.back().params.back().value.julian(), xb::julianFromYmd(2026, 4, 30));
  }
  // The statement log is not cleared between the cases, hence two. Setting `s_ako` to 2 switches
  // to `s_sumdr`, and the space and question mark in the next search keep `s_sumdr_bezk` from
  // matching it.
  EXPECT_EQ(env.sentWith("s_sumdr_bezk").size(), 2u);
  o->s_ako = 2;
  ASSERT_TRUE(o->call("sql_s_obrosum", {D(2026, 4, 1), D(2026, 4, 30)}).asBool());
  EXPECT_EQ(env.sentWith("EXEC dbo.s_sumdr ?").size(), 1u);
}

TEST_F(ObratyDoklady, SalesLinesOfTheUsersWarehousesWithTheCardsConsumption) {
  const std::vector<std::string> cols = {"id_dl", "skl_cislo", "mnozstvo", "druh", "spotreba", "trzba", "trzbadev",
                                         "firma", "pvyd", "zisk"};
  // Consumption is summed from `skl_pnc` for the card, 2 * 4 + 3 * 5 = 23, and repeated on both A
  // lines, so adding up the column would count it twice. `trzba` is quantity times `pr_cena`, and
  // `trzbadev` quantity times `nak_cenad`: 2 * 10 = 20 and 2 * 0.5 = 1. V3 stays as a header
  // without lines, with a consumption of 0 rather than null.
  const std::string v1a2 = "V1|A|2|Pivo|23|20|1|Krčma|V|0", v1a3 = "V1|A|3|Pivo|23|30|1.5|Krčma|V|0",
                    v1b = "V1|B|1.5|Slad|3|9|0|Krčma|V|0", v2 = "V2|X|1|null|0|3|0|Krčma|V|0",
                    v3 = "V3|null|null|null|0|null|null|null|V|0";
  struct Case {
    const char* sklady;
    std::vector<std::string> rows;
    size_t codes;  // warehouse parameters sent
  };
  // An empty list means no restriction. Blanks around a code are dropped, a trailing comma adds no
  // code, and text without a comma stays one code, which here matches no warehouse.
  for (const Case& c : {Case{"", {v1a2, v1a3, v1b, v2, v3}, 0}, Case{"01, 02", {v1a2, v1a3, v1b, v2}, 2},
                        Case{"03,", {v3}, 1}, Case{"01') OR ('1'='1", {}, 1}}) {
    env.app->cusersklad = c.sklady;
    env.server->clearSent();
    ASSERT_TRUE(o->sql_s_obrprpol(D(2026, 3, 5), D(2026, 3, 6))) << c.sklady << ": " << o->popis_chyby;
    EXPECT_EQ(table("__predaje", cols), c.rows) << c.sklady;
    auto lines = env.sentWith("FROM dbo.skl_dokl h LEFT JOIN");
    ASSERT_EQ(lines.size(), 1u);
    // The two dates and the warehouse codes are bound twice in the statement, so "01, 02" sends 2
    // * (2 + 2) = 8 parameters.
    EXPECT_EQ(lines[0].params.size(), 2 * (2 + c.codes)) << c.sklady;
    EXPECT_EQ(lines[0].sql.find("'01'"), std::string::npos);
  }
  EXPECT_EQ(env.shown->shown.back().kind, "WAIT CLEAR");

  // What the brewery feed reads of the cursor, through the object's method.
  env.app->cusersklad = "";
  ASSERT_TRUE(o->call("sql_s_obrprpol", {D(2026, 3, 5), D(2026, 3, 5)}).asBool());
  // With both dates on the same day V3 drops out, and the two-piece A line sorts first, ahead of
  // the three-piece one.
  EXPECT_EQ(table("__predaje", {"datum", "skupina", "partner", "skl_cislo", "mnozstvo", "pr_cena", "koefmj2", "mesto"})[0],
            "20260305|G1|P1|A|2|10|2|Plzeň");
}

TEST_F(ObratyDoklady, FailedSalesLinesGoToTheMessageLog) {
  env.app->cusersklad = "01";
  // This successful call leaves `__predaje` open; otherwise the later check that the failure
  // closed it would prove nothing.
  ASSERT_TRUE(o->sql_s_obrprpol(D(2026, 3, 5), D(2026, 3, 6)));
  env.run("DROP TABLE dbo.skl_pnc");
  xb::setClipboard("");
  EXPECT_FALSE(o->sql_s_obrprpol(D(2026, 3, 5), D(2026, 3, 6)));
  EXPECT_FALSE(xb::session().used("__predaje"));  // the earlier cursor is closed, none replaces it
  auto logs = env.shownOf("LOG");
  ASSERT_FALSE(logs.empty());
  const std::string& line = logs.back().text;
  EXPECT_NE(line.find("sql_s_obrprpol"), std::string::npos);
  EXPECT_NE(line.find("FROM dbo.skl_pnc c"), std::string::npos);
  // The log carries the bound values in order: both dates, the warehouse code in quotes, then the
  // first date again as the second set begins.
  EXPECT_NE(line.find("20260305, 20260306, '01', 20260305"), std::string::npos) << line;
  // The clipboard was emptied before the failing call, so this shows that the error text went to
  // the log and not there.
  EXPECT_EQ(xb::clipboard(), "");
  EXPECT_EQ(env.shown->shown.back().kind, "WAIT CLEAR");
}

}  // namespace
}  // namespace trav::sqlproctest

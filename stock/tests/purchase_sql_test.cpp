// Purchase value and the stock for ordering on a server firm, against the
// same rows in DBF tables: the issue and receipt summaries, the lines of an
// edited issue at their layer prices, and the stock for ordering with the
// left-out warehouses' columns taken only as the catalogue names them.
#include <gtest/gtest.h>

#include <cstdio>

#include "books/udajefaktury.h"
#include "frame/opendbf.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "stock/skladengine.h"
#include "stock/stock_lookup.h"
#include "stock/stock_save.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace {

using namespace trav;
using SqlEnv = trav::sqltest::SqlEnvPg;
using xb::Value;
using xb::dbf::field;

using xbtest::C;
using xbtest::N;

struct Poh {
  const char* id;
  const char* dir;
  const char* card;
  double q, nc, pc, dan, zl, pcd;
};
struct Pnc {
  const char* id;
  const char* dir;
  const char* card;
  double q, nc;
  const char* kluc;
};

// An issue paired at two prices plus a discounted group, a return, an
// unpaired issue, a transfer and two receipts. The stand-in types a summed
// column by its first row, so the transfer (the first group) carries
// fractional sums.
const std::vector<Poh> kPoh = {
    {"V1", "V", "A", 5, 11, 20, 20, 0, 24},  {"V1", "V", "B", 2, 3, 10, 10, 10, 11}, {"V1", "V", "D", -1, 3, 20, 20, 0, 24},
    {"V2", "V", "A", 4, 9, 20, 20, 0, 24},   {"V3", "V", "A", -2, 3.5, 20, 20, 0, 24}, {"R1", "V", "A", 2, 4, 5.25, 20, 0, 6.3},
    {"R1", "P", "A", 2, 4.25, 0, 20, 0, 0},     {"P1", "P", "A", 10, 2.5, 0, 20, 0, 0}, {"P1", "P", "B", 3, 1.1, 0, 10, 0, 0},
    {"P2", "P", "C", 1, 0.333, 0, 20, 0, 0}};
const std::vector<Pnc> kPnc = {{"V1", "V", "A", 3, 10, "K1"}, {"V1", "V", "A", 2, 12, "K2"}, {"V1", "V", "B", 2, 3.3, ""},
                               {"R1", "V", "A", 2, 4.25, ""},   {"P1", "P", "A", 10, 2.5, ""}};
// The lines of the edited issue V1: A in two lines, B, C unpaired, D returned,
// a work item.
const std::vector<std::pair<const char*, double>> kSkv = {{"A", 3}, {"A", 2}, {"B", 2}, {"C", 1}, {"D", -1}, {"W", 2}};

// A DBF table of `fields` in `folder` holding `rows`.
void fill(const std::string& folder, const std::string& table, const std::vector<xb::FieldDef>& fields,
          const std::vector<xb::Row>& rows) {
  xb::createTableWithRows(folder + table + ".dbf", fields, {});
  xb::SelectGuard keep;
  opendbf(C(table), N(1));
  for (const auto& r : rows) xb::session().need(table).appendRow(r);
  xb::session().closeAlias(table);
}

std::string fmt(const char* f, double a, double b = 0, double c = 0, double d = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a, b, c, d);
  return buf;
}

// "id nak cena cenadph dan" per row of `_sdlisty`, "id sklad nak" of `_spdlisty`.
std::vector<std::string> summary(const char* alias) {
  std::vector<std::string> out;
  auto& c = xb::session().need(alias);
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    std::string row = xb::alltrim(c.get("id_dl").str());
    if (c.hasField("sklad")) row += " " + xb::alltrim(c.get("sklad").str());
    row += fmt(" %.4f", c.get("nak_cena").toDouble());
    if (c.hasField("cena"))
      row += fmt(" %.2f %.2f %.2f", c.get("cena").toDouble(), c.get("cenadph").toDouble(), c.get("dan").toDouble());
    out.push_back(row);
  }
  return out;
}

// "card qty price key" per row of `skvn`, then the value of the lines.
std::vector<std::string> linesOf(skladengine& e) {
  std::vector<std::string> out;
  auto& c = xb::session().need("skvn");
  c.setOrder("");
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    out.push_back(xb::alltrim(c.get("sklcis").str()) + fmt(" %g @ %.3f ", c.get("mnozstvo").toDouble(), c.get("n_cena").toDouble()) +
                  xb::alltrim(c.get("kluc").str()));
  }
  out.push_back(fmt("total %.2f", e.ncelncena));
  return out;
}

struct Results {
  std::vector<std::string> sd, spd, skvn;
  bool ok = false;
};

// The three calls on an engine whose firm holds the rows above.
Results runAll(skladengine& e) {
  Results r;
  skladengine::Args none;
  r.ok = e.w_sumvync(none).asBool() && e.w_sumprnc(none).asBool();
  if (!r.ok) return r;
  r.sd = summary("_sdlisty");
  r.spd = summary("_spdlisty");
  auto fa = std::make_shared<udajefaktury>();
  xb::vars().declarePublic("fa").value = Value::object(fa);
  fa->set("id_dl", C("V1"));
  stock::create_skv();
  auto& skv = xb::session().need("skv");
  for (const auto& [card, q] : kSkv) {
    xb::Row row;
    row.set("sklcis", C(card)).set("mnozstvo", N(q)).set("druh", C(std::string("Name ") + card));
    row.set("praca", Value::logical(std::string(card) == "W"));
    skv.appendRow(row);
  }
  e.nzaok = 2;
  r.ok = e.zistincvyd(none).asBool();
  if (r.ok) r.skvn = linesOf(e);
  return r;
}

Results onDbf() {
  stocktest::Firm f;
  const std::string d = f.dir.str() + "/";
  std::vector<xb::Row> poh, pnc;
  for (const Poh& p : kPoh) {
    xb::Row r;
    r.set("id_dl", C(p.id)).set("pr_vyd", C(p.dir)).set("skl_cislo", C(p.card)).set("mnozstvo", N(p.q));
    r.set("nak_cena", N(p.nc)).set("pr_cena", N(p.pc)).set("dan", N(p.dan)).set("zlavap", N(p.zl));
    r.set("pr_cenadph", N(p.pcd)).set("sklad", C("01"));
    poh.push_back(r);
  }
  for (const Pnc& p : kPnc) {
    xb::Row r;
    r.set("id_dl", C(p.id)).set("pr_vyd", C(p.dir)).set("skl_cislo", C(p.card)).set("mnozstvo", N(p.q));
    r.set("nak_cena", N(p.nc)).set("sklad", C("01")).set("kluc", C(p.kluc));
    pnc.push_back(r);
  }
  fill(d, "skl_poh",
                          {field("id_dl", 'C', 14), field("pr_vyd", 'C', 1), field("skl_cislo", 'C', 6), field("mnozstvo", 'N', 12, 3),
                           field("nak_cena", 'N', 12, 3), field("pr_cena", 'N', 12, 3), field("dan", 'N', 2, 0),
                           field("zlavap", 'N', 5, 1), field("pr_cenadph", 'N', 12, 2), field("sklad", 'C', 3)},
                          poh);
  fill(d, "skl_pnc",
                          {field("id_dl", 'C', 14), field("pr_vyd", 'C', 1), field("skl_cislo", 'C', 6), field("mnozstvo", 'N', 12, 3),
                           field("nak_cena", 'N', 12, 3), field("sklad", 'C', 3), field("kluc", 'C', 20)},
                          pnc);
  skladengine e;
  e.Init();
  return runAll(e);
}

struct Server : SqlEnv {
  Server() {
    run("CREATE TABLE skl_poh (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ID_DL varchar(14), PR_VYD varchar(1), SKL_CISLO varchar(6), "
        "MNOZSTVO numeric(12,3), NAK_CENA numeric(12,3), PR_CENA numeric(12,3), DAN numeric(2,0), ZLAVAP numeric(5,1), "
        "PR_CENADPH numeric(12,2), SKLAD varchar(3), KLUC varchar(20))");
    run("CREATE TABLE skl_pnc (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, ID_DL varchar(14), PR_VYD varchar(1), SKL_CISLO varchar(6), "
        "MNOZSTVO numeric(12,3), NAK_CENA numeric(12,3), SKLAD varchar(3), KLUC varchar(20))");
    for (const Poh& p : kPoh)
      run(std::string("INSERT INTO skl_poh (ID_DL, PR_VYD, SKL_CISLO, MNOZSTVO, NAK_CENA, PR_CENA, DAN, ZLAVAP, PR_CENADPH, SKLAD, "
                      "KLUC) VALUES ('") +
          p.id + "', '" + p.dir + "', '" + p.card + "'" + fmt(", %g, %g, %g, %g", p.q, p.nc, p.pc, p.dan) +
          fmt(", %g, %g, '01', '')", p.zl, p.pcd));
    for (const Pnc& p : kPnc)
      run(std::string("INSERT INTO skl_pnc (ID_DL, PR_VYD, SKL_CISLO, MNOZSTVO, NAK_CENA, SKLAD, KLUC) VALUES ('") + p.id +
          "', '" + p.dir + "', '" + p.card + "'" + fmt(", %g, %g, '01', '", p.q, p.nc) + p.kluc + "')");
  }
  std::vector<xb::odbc::testing::StandIn::Sent> sentWith(const std::string& text) const { return trav::sqltest::sentWith(*server, text); }
};

TEST(PurchaseServer, SummariesAndLinesEqualTheDbfPath) {
  const Results dbf = onDbf();
  ASSERT_TRUE(dbf.ok);
  // The issue paired 3 @ 10 and 2 @ 12 with B paired 2 @ 3.30: 60.60 less
  // the return of D 1 @ 3 = 57.60; B's group discounted 10 % (20 -> 18).
  ASSERT_FALSE(dbf.sd.empty());
  EXPECT_EQ(dbf.sd[1], "V1 57.6000 98.00 118.00 17.80");
  Server t;
  t.connectFirm();
  skladengine e;
  e.Init();
  t.server->clearSent();
  const Results sql = runAll(e);
  ASSERT_TRUE(sql.ok);
  EXPECT_EQ(sql.sd, dbf.sd);
  EXPECT_EQ(sql.spd, dbf.spd);
  EXPECT_EQ(sql.skvn, dbf.skvn);
  // The document key of the edited issue goes as a parameter, never as text.
  for (const auto& s : t.sentWith("skl_pnc")) EXPECT_EQ(s.sql.find("V1"), std::string::npos) << s.sql;
  auto lines = t.sentWith("id_dl = ?");
  ASSERT_FALSE(lines.empty());
  for (const auto& s : lines) EXPECT_EQ(s.params.at(0).value.str(), "V1");
}

// Stock for ordering: `stav` less the columns of the warehouses left out.
struct Levels {
  std::vector<std::string> cards;  // "card stavobj"
  bool ok = false;
};

// Cards A and B; warehouses 01 (counted), 02 (left out), XXX, RRR (no
// column of its own) and a code that is no column name.
const std::vector<std::vector<double>> kCards = {{12, 5, 3, 1}, {7, 0, 2, 0}};  // stav, stav01, stav02, stavxxx
const std::vector<std::pair<const char*, bool>> kWarehouses = {
    {"01", false}, {"02", true}, {"XXX", false}, {"RRR", false}, {"0;X", true}};

Levels levelsOf(xb::Cursor& c) {
  Levels l;
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    l.cards.push_back(xb::alltrim(c.get("skl_cislo").str()) + fmt(" %g", c.get("stavobj").toDouble()));
  }
  return l;
}

TEST(PurchaseServer, StockForOrderingEqualsTheDbfPath) {
  Levels dbf;
  {
    stocktest::Firm f;
    const std::string d = f.dir.str() + "/";
    std::vector<xb::Row> cards, whs;
    for (size_t i = 0; i < kCards.size(); ++i) {
      xb::Row r;
      r.set("skl_cislo", C(std::string(1, char('A' + i)))).set("stav", N(kCards[i][0])).set("stav01", N(kCards[i][1]));
      r.set("stav02", N(kCards[i][2])).set("stavxxx", N(kCards[i][3])).set("stavobj", N(99));
      cards.push_back(r);
    }
    for (const auto& [code, out] : kWarehouses) {
      xb::Row r;
      r.set("sklad", C(code)).set("nezapobjed", Value::logical(out));
      whs.push_back(r);
    }
    fill(d, "druh_skl",
                            {field("skl_cislo", 'C', 6), field("stav", 'N', 12, 3), field("stav01", 'N', 12, 3),
                             field("stav02", 'N', 12, 3), field("stavxxx", 'N', 12, 3), field("stavobj", 'N', 12, 3)},
                            cards);
    fill(d, "sklady", {field("sklad", 'C', 3), field("nezapobjed", 'L', 1)}, whs);
    skladengine e;
    e.Init();
    skladengine::Args none;
    ASSERT_TRUE(e.obj_realstav(none).asBool());
    dbf = levelsOf(xb::session().need("druh_skl"));
  }
  EXPECT_EQ(dbf.cards, (std::vector<std::string>{"A 8", "B 5"}));

  Server t;
  t.run("CREATE TABLE druh_skl (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, SKL_CISLO varchar(6), STAV numeric(12,3), "
        "STAV01 numeric(12,3), STAV02 numeric(12,3), STAVXXX numeric(12,3), STAVOBJ numeric(12,3))");
  t.run("CREATE TABLE sklady (ID_RIADOK int IDENTITY(1,1) NOT NULL PRIMARY KEY, SKLAD varchar(3), NEZAPOBJED bit)");
  for (size_t i = 0; i < kCards.size(); ++i)
    t.run(std::string("INSERT INTO druh_skl (SKL_CISLO, STAV, STAV01, STAV02, STAVXXX, STAVOBJ) VALUES ('") + char('A' + i) +
          "'" + fmt(", %g, %g, %g, %g, 99)", kCards[i][0], kCards[i][1], kCards[i][2], kCards[i][3]));
  for (const auto& [code, out] : kWarehouses)
    t.run(std::string("INSERT INTO sklady (SKLAD, NEZAPOBJED) VALUES ('") + code + "', " + (out ? "1" : "0") + ")");
  t.connectFirm();
  skladengine e;
  e.Init();
  t.server->clearSent();
  skladengine::Args none;
  ASSERT_TRUE(e.obj_realstav(none).asBool());
  auto upd = t.sentWith("update dbo.druh_skl");
  ASSERT_EQ(upd.size(), 1u) << "one statement for every card";
  EXPECT_EQ(upd[0].connection, 3) << "the firm's second connection";
  const std::string sql = xb::lower(upd[0].sql);
  EXPECT_NE(sql.find("[stav02]"), std::string::npos) << upd[0].sql;
  EXPECT_NE(sql.find("[stavxxx]"), std::string::npos) << upd[0].sql;
  EXPECT_EQ(sql.find("stav01"), std::string::npos) << upd[0].sql;
  EXPECT_EQ(sql.find("0;x"), std::string::npos) << "a code that is no column never reaches the statement";
  auto rs = stocklookup::query(t.open(), "SELECT skl_cislo, stavobj FROM dbo.druh_skl ORDER BY skl_cislo", {});
  ASSERT_TRUE(rs);
  Levels got;
  for (size_t r = 0; r < rs->rows.size(); ++r)
    got.cards.push_back(xb::alltrim(rs->rows[r].at(0).str()) + fmt(" %g", rs->rows[r].at(1).toDouble()));
  EXPECT_EQ(got.cards, dbf.cards);
}

}  // namespace

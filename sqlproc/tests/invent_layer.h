// The firm database's inventory procedure s_invent_ncnew played on the
// stand-in: its arguments (card, empty for all; date as eight digits) and
// its temporary table #invent, left on the caller's connection, computed
// set-wise on that connection from skl_dokl, skl_poh and skl_pnc by the rule
// the stock engine's local rebuild follows (no job split):
// - current documents up to the date count; receipt rows of receipts and
//   issues are receipts, issue rows with a negative quantity on an issue
//   are returns at their own price;
// - issues and transfers count through their pairing rows at the layers'
//   prices, and what an issue row left unpaired counts at the price of the
//   first such row of its card, warehouse, key and day;
// - a transfer's pairings and unpaired rest are received into its target
//   (a negative transfer row moves back at price 0);
// - per card, warehouse, key and price what is left, with the date of the
//   last receipt (else of the last issue) of the group.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "xbase/odbc/odbc.h"
#include "xbase/odbc/testing/stand_in.h"
#include "xbase/text/strings.h"
#include "xbase/value/date.h"

namespace trav::sqlproctest {

// `same` gives the connection the running statement came on.
inline void installInventLayer(xb::odbc::testing::StandIn& server, std::function<xb::odbc::Connection*()> same) {
  using xb::Value;
  using xb::odbc::Outcome;
  using xb::odbc::Param;
  server.knownGap("EXEC dbo.s_invent_ncnew");
  server.script(R"(^EXEC\s+dbo\.s_invent_ncnew\s)", [same](const std::smatch&, std::vector<Param>& p) {
    if (p.size() < 2 || !p[0].value.isText() || !p[1].value.isText() || p[1].value.str().size() != 8)
      return Outcome::failure("s_invent_ncnew: wrong arguments", "42000", 201);
    const std::string d = p[1].value.str();
    // Up to the end of the day, whatever time a document carries.
    const Value den = Value::date(xb::julianFromYmd(std::stoi(d.substr(0, 4)), std::stoi(d.substr(4, 2)), std::stoi(d.substr(6, 2))) + 1);
    const Value karta = Value::character(xb::alltrim(p[0].value.str()));
    xb::odbc::Connection* c = same();
    auto run = [&](const std::string& sql, std::vector<Value> vals = {}) {
      std::vector<Param> ps;
      for (size_t i = 0; i < vals.size(); ++i) ps.push_back({"p" + std::to_string(i + 1), vals[i]});
      return c->execute(sql, ps);
    };
    const std::string head =
        "(h.archiv IS NULL OR RTRIM(h.archiv) = '') AND h.datum < ? AND (? = '' OR RTRIM(x.skl_cislo) = ?)";
    auto hv = [&] { return std::vector<Value>{den, karta, karta}; };
    const std::string hd = "UPPER(RTRIM(h.pr_vyd))", rw = "UPPER(RTRIM(x.pr_vyd))";
    const std::string q = "COALESCE(x.mnozstvo, 0)", price = "COALESCE(x.nak_cena, 0)";
    const std::string kluc = "COALESCE(RTRIM(x.kluc), '')", card = "RTRIM(x.skl_cislo)";
    const std::string hsklad = "COALESCE(RTRIM(h.sklad), '')", hcsklad = "COALESCE(RTRIM(h.csklad), '')";
    const std::string rowSklad = "CASE WHEN COALESCE(RTRIM(x.sklad), '') = '' THEN " + hsklad + " ELSE RTRIM(x.sklad) END";
    const std::string rowCsklad = "CASE WHEN COALESCE(RTRIM(x.csklad), '') = '' AND " + hd + " = 'R' THEN " + hcsklad +
                                  " ELSE COALESCE(RTRIM(x.csklad), '') END";
    const std::string back = hd + " = 'R' AND " + q + " < 0";  // a transfer row moving back
    std::vector<std::pair<std::string, std::vector<Value>>> steps = {
        {"DROP TABLE IF EXISTS [#invent]", {}},
        {"DROP TABLE IF EXISTS [#invpoh]", {}},
        {"DROP TABLE IF EXISTS [#invnep]", {}},
        {"CREATE TABLE #invpoh (skl_cislo VARCHAR(30), sklad VARCHAR(3), kluc VARCHAR(30), nak_cena NUMERIC(18,4), "
         "prijem NUMERIC(18,3), vydaj NUMERIC(18,3), datum DATETIME, smer CHAR(1))",
         {}},
        {"CREATE TABLE #invnep (skl_cislo VARCHAR(30), docdir CHAR(1), sklad VARCHAR(3), csklad VARCHAR(3), "
         "kluc VARCHAR(30), datum DATETIME, zakazka VARCHAR(10), inykluc VARCHAR(30), mnozstvo NUMERIC(18,3), "
         "nak_cena NUMERIC(18,4), poradie INT)",
         {}},
        // receipt rows, and returns on issues
        {"INSERT INTO #invpoh SELECT " + card + ", " + hsklad + ", " + kluc + ", " + price + ", " + q + ", 0, h.datum, 'P' "
         "FROM skl_poh x JOIN skl_dokl h ON h.id_dl = x.id_dl WHERE " + head + " AND " + rw + " = 'P' AND " + hd + " <> 'R'",
         hv()},
        {"INSERT INTO #invpoh SELECT " + card + ", " + hsklad + ", " + kluc + ", " + price + ", -" + q + ", 0, h.datum, 'P' "
         "FROM skl_poh x JOIN skl_dokl h ON h.id_dl = x.id_dl WHERE " + head + " AND " + rw + " = 'V' AND " + hd +
             " = 'V' AND " + q + " < 0",
         hv()},
        // pairings of issues and transfers, a transfer's also into its target
        {"INSERT INTO #invpoh SELECT " + card + ", " + rowSklad + ", " + kluc + ", " + price + ", 0, " + q + ", h.datum, 'V' "
         "FROM skl_pnc x JOIN skl_dokl h ON h.id_dl = x.id_dl WHERE " + head + " AND " + rw + " = 'V' AND " + hd + " <> 'P'",
         hv()},
        {"INSERT INTO #invpoh SELECT " + card + ", " + rowCsklad + ", " + kluc + ", " + price + ", " + q + ", 0, h.datum, 'P' "
         "FROM skl_pnc x JOIN skl_dokl h ON h.id_dl = x.id_dl WHERE " + head + " AND " + rw + " = 'V' AND " + hd + " = 'R'",
         hv()},
        // issued quantities against what their pairings cover
        {"INSERT INTO #invnep SELECT " + card + ", " + hd + ", CASE WHEN " + back + " THEN " + hcsklad + " ELSE " + hsklad +
             " END, CASE WHEN " + back + " THEN " + hsklad + " ELSE " + hcsklad + " END, " + kluc +
             ", h.datum, COALESCE(RTRIM(h.zakazka), ''), COALESCE(RTRIM(h.inykluc), ''), CASE WHEN " + back + " THEN -" + q +
             " ELSE " + q + " END, CASE WHEN " + back + " THEN 0 ELSE " + price + " END, x.id_riadok "
             "FROM skl_poh x JOIN skl_dokl h ON h.id_dl = x.id_dl WHERE " + head + " AND " + rw + " = 'V' AND NOT (" + hd +
             " = 'V' AND " + q + " < 0)",
         hv()},
        {"INSERT INTO #invnep SELECT " + card + ", " + hd + ", " + rowSklad + ", " + rowCsklad + ", " + kluc +
             ", h.datum, COALESCE(RTRIM(h.zakazka), ''), COALESCE(RTRIM(h.inykluc), ''), -" + q + ", " + price +
             ", NULL FROM skl_pnc x JOIN skl_dokl h ON h.id_dl = x.id_dl WHERE " + head + " AND " + rw + " = 'V' AND " +
             hd + " <> 'P'",
         hv()},
    };
    const std::string unpaired =
        "(SELECT n.skl_cislo, n.docdir, n.sklad, n.csklad, n.kluc, n.datum, SUM(n.mnozstvo) AS zost, MIN(n.poradie) AS prvy "
        "FROM #invnep n GROUP BY n.skl_cislo, n.docdir, n.sklad, n.csklad, n.kluc, n.datum, n.zakazka, n.inykluc "
        "HAVING ROUND(SUM(n.mnozstvo), 3) > 0 AND MIN(n.poradie) IS NOT NULL) u JOIN #invnep f ON f.poradie = u.prvy";
    steps.push_back({"INSERT INTO #invpoh SELECT u.skl_cislo, u.sklad, u.kluc, f.nak_cena, 0, u.zost, u.datum, 'V' FROM " + unpaired, {}});
    steps.push_back({"INSERT INTO #invpoh SELECT u.skl_cislo, u.csklad, u.kluc, f.nak_cena, u.zost, 0, u.datum, 'P' FROM " +
                         unpaired + " WHERE u.docdir = 'R'",
                     {}});
    steps.push_back({"CREATE TABLE #invent (skl_cislo VARCHAR(30), sklad VARCHAR(3), zakazka VARCHAR(10), inykluc VARCHAR(30), "
                     "kluc VARCHAR(30), nak_cena NUMERIC(18,4), mnozstvo NUMERIC(18,3), datum DATETIME)",
                     {}});
    steps.push_back({"INSERT INTO #invent SELECT skl_cislo, sklad, '', '', kluc, MAX(nak_cena), SUM(prijem - vydaj), "
                     "COALESCE(MAX(CASE WHEN smer = 'P' THEN datum END), MAX(datum)) FROM #invpoh "
                     "GROUP BY skl_cislo, sklad, kluc, ROUND(nak_cena, 3) HAVING ROUND(SUM(prijem - vydaj), 3) <> 0",
                     {}});
    steps.push_back({"DROP TABLE #invpoh", {}});
    steps.push_back({"DROP TABLE #invnep", {}});
    for (auto& [sql, vals] : steps) {
      Outcome o = run(sql, vals);
      if (!o.ok) return o;
    }
    return Outcome();
  });
}

}  // namespace trav::sqlproctest

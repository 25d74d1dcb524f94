// The stock recount on SQL Server: the one definition of a card's stock from
// the movement rows of current documents.
#include <string>
#include <vector>

#include "sqlproc/batch_util.h"
#include "sqlproc/s_sqlproc.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"

namespace trav {

using xb::Value;
using xb::odbc::Outcome;
using xb::odbc::Param;

namespace {

// A current document: no archive mark.
constexpr const char* kCurrent = "RTRIM(ISNULL(h.archiv, '')) = ''";

// The signed rows of the movement rule: out of the header's warehouse for
// issues and the issue row of a transfer, in for receipts, and the transfer's
// issue row once more into its target warehouse. `where` narrows the rows.
std::string movements(const std::string& where) {
  return std::string(
             "SELECT p.skl_cislo, h.sklad AS ssklad, CASE WHEN h.pr_vyd = 'P' "
             "THEN p.mnozstvo ELSE -p.mnozstvo END AS mn "
             "FROM dbo.skl_poh p JOIN dbo.skl_dokl h ON h.id_dl = p.id_dl "
             "WHERE ") +
         kCurrent +
         " AND (h.pr_vyd IN ('P', 'V') OR (h.pr_vyd = 'R' AND p.pr_vyd = "
         "'V'))" +
         where +
         " UNION ALL SELECT p.skl_cislo, h.csklad AS ssklad, p.mnozstvo AS mn "
         "FROM dbo.skl_poh p JOIN dbo.skl_dokl h ON h.id_dl = p.id_dl WHERE " +
         kCurrent + " AND h.pr_vyd = 'R' AND p.pr_vyd = 'V'" + where;
}

std::string dropTemp(const std::string& name) { return "IF OBJECT_ID(N'tempdb.." + name + "') IS NOT NULL DROP TABLE " + name; }

}  // namespace

bool s_sqlproc::sql_aktstav(const Value& _sklcislo, const Value& __id_dl) {
  batch::Notice notice(*this);
  const double handle = sqlhndl();
  const int h = int(handle);
  xb::odbc::Connection* c = h > 0 ? xb::odbc::connection(h) : nullptr;
  if (!c) return false;

  // Recounts of one database take turns. The lock belongs to the session
  // (a transactional one needs a transaction open before the first
  // statement) and is given back once the recount is committed or undone.
  const Value resource = Value::character("s_sqlproc.sql_aktstav");
  std::vector<Param> lock = {{"lnlock", Value::integer(0), true, false},
                             {"resource", resource},
                             {"mode", Value::character("Exclusive")},
                             {"owner", Value::character("Session")},
                             {"timeout", Value::integer(60000)}};
  Outcome l = c->execute("{? = call sp_getapplock(?, ?, ?, ?)}", lock);
  if (!l.ok || lock[0].value.isNull() || lock[0].value.toDouble() < 0) {
    if (!l.ok) xb::odbc::noteFailure(l, h);
    return false;
  }
  auto unlock = [&] {
    std::vector<Param> r = {{"lnlock", Value::integer(0), true, false}, {"resource", resource}, {"owner", Value::character("Session")}};
    c->execute("{? = call sp_releaseapplock(?, ?)}", r);
  };

  xb::odbc::ResultSet whs;
  sql_batch q;
  q.add("SELECT sklad FROM dbo.sklady");
  if (!runbatch(handle, q, {}, &whs)) {
    unlock();
    return false;
  }

  sql_batch b;
  b.add(dropTemp("#_CELSTAV"));
  b.add(dropTemp("#_CELSKL"));
  std::string scope, plain,
      rows;  // over druh_skl d; over druh_skl unaliased; over movements p
  if (__id_dl.isText()) {
    b.add(
        "SELECT DISTINCT skl_cislo INTO #_CELSKL FROM dbo.skl_poh WHERE "
        "id_dl = ? AND skl_cislo IS NOT NULL",
        {__id_dl});
  } else if (_sklcislo.isText()) {
    b.add("SELECT skl_cislo INTO #_CELSKL FROM dbo.druh_skl WHERE skl_cislo = ?", {_sklcislo});
  }
  if (__id_dl.isText() || _sklcislo.isText()) {
    scope = " AND d.skl_cislo IN (SELECT skl_cislo FROM #_CELSKL)";
    plain = " WHERE skl_cislo IN (SELECT skl_cislo FROM #_CELSKL)";
    rows = " AND p.skl_cislo IN (SELECT skl_cislo FROM #_CELSKL)";
  }
  b.add("SELECT m.skl_cislo, m.ssklad, SUM(m.mn) AS _stav INTO #_CELSTAV FROM (" + movements(rows) +
        ") m WHERE m.skl_cislo IS NOT NULL GROUP BY m.skl_cislo, m.ssklad");

  // The warehouse columns that the card table has.
  std::vector<std::pair<std::string, std::string>> columns;  // code, [stav<code>]
  for (const auto& row : whs.rows) {
    if (row.empty() || !row[0].isText()) continue;
    std::string code = xb::alltrim(row[0].str());
    if (code.empty()) continue;
    std::string col = xb::odbc::checkedColumn(h, "druh_skl", "stav" + code);
    if (!col.empty()) columns.push_back({code, col});
  }
  std::string zero = "stav = 0";
  for (const auto& [code, col] : columns) zero += ", " + col + " = 0";
  b.add("UPDATE dbo.druh_skl SET " + zero + plain);
  b.add(
      "UPDATE d SET d.stav = s._stav FROM dbo.druh_skl d JOIN (SELECT "
      "skl_cislo, SUM(_stav) AS _stav FROM #_CELSTAV GROUP BY skl_cislo) s "
      "ON s.skl_cislo = d.skl_cislo WHERE d.praca = 0" +
      scope);
  for (const auto& [code, col] : columns)
    b.add("UPDATE d SET d." + col +
          " = c._stav FROM dbo.druh_skl d JOIN #_CELSTAV c ON c.skl_cislo = "
          "d.skl_cislo WHERE d.praca = 0 AND c.ssklad = " +
          xb::odbc::nLiteral(code) + " AND c._stav <> 0" + scope);
  b.add(dropTemp("#_CELSTAV"));
  b.add(dropTemp("#_CELSKL"));
  const bool ok = runtransaction(handle, b);
  unlock();
  return ok;
}

Value s_sqlproc::sql_aktstav_sklcis(const Value& _sklcislo, const Value& _psklad) {
  if (!_psklad.isText()) {
    xb::messageBox("Chyba pri nacitani skladu...");
    return Value::logical(false);
  }
  if (xb::session().used("Odpoved_sql")) xb::session().closeAlias("Odpoved_sql");
  sql_batch b;
  b.add(
      "SELECT m.skl_cislo AS SKL_CISLO, SUM(m.mn) AS _STAV FROM ("
      "SELECT p.skl_cislo, CASE WHEN h.pr_vyd = 'P' THEN p.mnozstvo ELSE "
      "-p.mnozstvo END AS mn "
      "FROM dbo.skl_poh p JOIN dbo.skl_dokl h ON h.id_dl = p.id_dl WHERE "
      "p.skl_cislo = ? AND h.sklad = ? AND " +
          std::string(kCurrent) +
          " AND (h.pr_vyd IN ('P', 'V') OR (h.pr_vyd = 'R' AND p.pr_vyd = 'V'))"
          " UNION ALL SELECT p.skl_cislo, p.mnozstvo AS mn FROM dbo.skl_poh p "
          "JOIN dbo.skl_dokl h ON h.id_dl = p.id_dl "
          "WHERE p.skl_cislo = ? AND h.csklad = ? AND " +
          kCurrent + " AND h.pr_vyd = 'R' AND p.pr_vyd = 'V') m GROUP BY m.skl_cislo",
      {_sklcislo, _psklad, _sklcislo, _psklad});
  xb::odbc::ResultSet rs;
  if (!runbatch(sqlhndl(), b, "Odpoved_sql", &rs)) return Value::logical(false);
  if (rs.rows.empty() || rs.rows[0].size() < 2 || rs.rows[0][1].isNull()) return Value::number(0);
  return Value::number(rs.rows[0][1].toDouble());
}

}  // namespace trav

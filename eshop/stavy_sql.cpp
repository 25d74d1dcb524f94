// Stock per variant key and issue totals computed from the documents on the
// firm's SQL Server database, and the one-time move of the cards' shop texts
// from `druh_skl_pozn` into `druh_skl_textesh`.
#include <algorithm>
#include <string>
#include <vector>

#include "eshop/s_eshop.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// The shop texts that move, in the order their columns are dropped.
const std::vector<std::string> kTexty = {"htmlsmall", "htmlfull", "htmlf1", "htmlf2", "htmlf3", "htmlf4", "htmlvideo", "param_val", "param_use", "suv_karty"};

std::string text(const Value& v) { return v.isText() ? xb::alltrim(v.str()) : std::string(); }

void zavri(const char* alias) {
  if (xb::session().used(alias)) xb::session().closeAlias(alias);
}

std::string prazdne(const std::string& c) { return "(" + c + " IS NULL OR LTRIM(RTRIM(" + c + ")) = N'')"; }

}  // namespace

bool s_eshop::sql_aktstpol(const Value& _sklcislo, const Value& __id_dl) {
  oznam_pracujem(Value::logical(true));
  zavri("stavpol");
  // Receipts in their warehouse, issues out of theirs; a transfer counts by
  // its issue lines, out of the source and into the target warehouse.
  auto cast = [](const char* sklad, const char* znak, const char* dokl, bool presun) {
    return std::string("SELECT ISNULL(p.skl_cislo, N'') AS skl_Cislo, d.") + sklad + " AS ssklad, ISNULL(p.kluc, N'') AS kluc, " + znak +
           "ISNULL(p.mnozstvo, 0) AS mn FROM dbo.skl_dokl d LEFT JOIN dbo.skl_poh p ON p.id_dl = d.id_dl" + (presun ? " AND p.pr_vyd = N'V'" : "") +
           " WHERE d.pr_vyd = N'" + dokl + "'";
  };
  std::string u = cast("sklad", "", "P", false) + " UNION ALL " + cast("csklad", "", "R", true) + " UNION ALL " + cast("sklad", "-", "V", false) +
                  " UNION ALL " + cast("sklad", "-", "R", true);
  std::string where;
  std::vector<Value> p;
  if (!text(__id_dl).empty()) {
    where = " WHERE s.skl_Cislo IN (SELECT skl_cislo FROM dbo.skl_poh WHERE id_dl = ?)";
    p.push_back(__id_dl);
  } else if (!text(_sklcislo).empty()) {
    where = " WHERE s.skl_Cislo = ?";
    p.push_back(_sklcislo);
  }
  sql_batch q;
  q.add("SELECT s.skl_Cislo, s.ssklad, s.kluc, SUM(s.mn) AS _stav FROM (" + u + ") s" + where + " GROUP BY s.skl_Cislo, s.ssklad, s.kluc ORDER BY s.skl_Cislo",
        p);
  const bool ok = runbatch(sqlhndl(), q, "stavpol");
  oznam_pracujem(Value::logical(false));
  return ok;
}

void s_eshop::sql_s_obroptrz() {
  zavri("stavy");
  // The end of the period is the caller's private variable.
  xb::Variable* v = xb::vars().find("ckon_ob");
  const Value kon = v ? v->value : Value();
  sql_batch q;
  q.add("SELECT p.skl_cislo, d.sklad, SUM(p.mnozstvo) AS vydaj, SUM(p.mnozstvo * p.pr_cena) AS pr_cena, SUM(p.mnozstvo * p.pr_cenadph) AS pr_cenadph"
        " FROM dbo.skl_dokl d JOIN dbo.skl_poh p ON p.id_dl = d.id_dl WHERE d.pr_vyd = N'V' AND d.datum <= ? GROUP BY p.skl_cislo, d.sklad",
        {kon});
  runbatch(sqlhndl2(), q, "stavy");
}

bool s_eshop::textyPrevedene() {
  sql_batch q;
  q.add("SELECT TOP 1 htmlfull FROM dbo.druh_skl_pozn");
  xb::odbc::ResultSet rs;
  return !runbatch(sqlhndl2(), q, {}, &rs);
}

void s_eshop::sql_convhtmltexty() {
  if (textyPrevedene()) return;
  const int h = int(sqlhndl2());
  // The columns that stay beside the moved ones: a note row is empty only
  // when every one of them is (a text blank or null, any other value null);
  // the row's identity and version say nothing of its content.
  sql_batch c;
  c.add("SELECT TOP 0 * FROM dbo.druh_skl_pozn");
  xb::odbc::ResultSet rs;
  if (!runbatch(h, c, {}, &rs)) return;
  std::string zostava;
  for (const auto& f : rs.fields) {
    const std::string n = xb::lower(f.name);
    if (n == "kluc" || n == "id_riadok" || n == "f_timestamp" ||
        std::find(kTexty.begin(), kTexty.end(), n) != kTexty.end())
      continue;
    if (!xb::odbc::validIdentifier(f.name)) return;
    const std::string col = xb::odbc::bracket(f.name);
    const bool text = f.type == 'C' || f.type == 'M' || f.type == 'V';
    zostava += " AND " + (text ? prazdne(col) : "(" + col + " IS NULL)");
  }
  std::string maxy, stlpce, ziadny;
  for (const auto& t : kTexty) {
    stlpce += ", " + t;
    maxy += ", MAX(" + t + ")";
    ziadny += " AND " + prazdne(t);
  }
  // The copy and both deletes in one transaction.
  auto pocet = [&](const std::string& sql, double& n) {
    sql_batch b;
    b.add(sql);
    xb::odbc::ResultSet r;
    if (!runbatch(h, b, {}, &r) || r.rows.empty() || r.rows[0].empty()) return false;
    n = r.rows[0][0].toDouble();
    return true;
  };
  xb::odbc::setProp(h, "Transactions", 2);
  double karty = 0, pred = 0, po = 0;
  bool ok = pocet("SELECT COUNT(DISTINCT kluc) FROM dbo.druh_skl_pozn", karty) && pocet("SELECT COUNT(*) FROM dbo.druh_skl_textesh", pred);
  if (ok) {
    sql_batch i;
    i.add("INSERT INTO dbo.druh_skl_textesh (kluc" + stlpce + ") SELECT kluc" + maxy + " FROM dbo.druh_skl_pozn GROUP BY kluc");
    ok = runbatch(h, i) && pocet("SELECT COUNT(*) FROM dbo.druh_skl_textesh", po);
  }
  // A copy that does not cover every card is undone and drops nothing.
  if (ok && po - pred != karty) ok = false;
  if (ok) {
    sql_batch d;
    d.add("DELETE FROM dbo.druh_skl_textesh WHERE 1 = 1" + ziadny);
    d.add("DELETE FROM dbo.druh_skl_pozn WHERE " + prazdne("poznamka") + zostava);
    ok = runbatch(h, d);
  }
  ok = ok ? xb::odbc::commit(h) > 0 : (xb::odbc::rollback(h), false);
  xb::odbc::setProp(h, "Transactions", 1);
  if (!ok) return;
  for (const auto& t : kTexty) {
    std::string up = xb::upper(t);
    sql_batch k, s;
    k.add("ALTER TABLE dbo.druh_skl_pozn DROP CONSTRAINT " + xb::odbc::bracket("DF__DRUH_SKL_POZN__" + up));
    runbatch(h, k);
    s.add("ALTER TABLE dbo.druh_skl_pozn DROP COLUMN " + t);
    runbatch(h, s);
  }
}

}  // namespace trav

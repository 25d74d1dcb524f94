// Job-order movements and the open lines of received orders on SQL Server:
// the rows that the stock engine's job-order check pairs with the job's
// lines, and the lines that still wait to be ordered from suppliers.
#include <algorithm>
#include <string>
#include <vector>

#include "sqlproc/s_sqlproc.h"
#include "xbase/data/session.h"
#include "xbase/odbc/cursor/result_cursor.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

constexpr const char* kMovementColumns =
    "h.datum, p.pr_vyd, h.dod_list, p.skl_cislo, p.mnozstvo, p.nak_cena, p.pr_cena, p.pr_cenadph, p.sklad, "
    "p.csklad, p.dan, p.kluc, h.druh_poh, p.zauct, h.zlava, p.zlavap, h.partner, h.id_dl, h.faktura, "
    "h.stredisko, h.zakazka, h.EXPORT, h.rozvoz";

// Whether a value of a kept row can stand in a column of the selection's
// type; one that cannot stays empty rather than breaking the cursor.
bool fits(char type, const Value& v) {
  if (v.isNull()) return true;
  switch (type) {
    case 'C': case 'V': case 'M': return v.isText();
    case 'N': case 'F': case 'I': case 'Y': case 'B': return v.isNumeric();
    case 'D': case 'T': return v.kind() == xb::Kind::Date || v.kind() == xb::Kind::DateTime;
    case 'L': return v.kind() == xb::Kind::Logical;
    default: return true;
  }
}

bool flagSetting(const char* name) {
  auto& vs = xb::vars();
  return vs.type(name) == 'L' && vs.get(name).asBool();
}

}  // namespace

void s_sqlproc::sql_obj_zakopr(const std::vector<Value>& args) {
  const bool oneJob = !args.empty();
  const std::string job = oneJob && args[0].isText() ? xb::alltrim(args[0].str()) : std::string();
  auto& s = xb::session();
  try {
    // A cursor of an earlier call is never taken for this job's rows.
    if (s.used("_spohybyp")) s.closeAlias("_spohybyp");
    const double h = sqlhndl();

    // 1. Movements carried over from closed years.
    bool countOk = false;
    double kept = 0;
    {
      sql_batch b;
      b.add("SELECT COUNT(*) AS pocet FROM dbo.s_pohneuzak");
      xb::odbc::ResultSet rs;
      if (runbatch(h, b, {}, &rs)) {
        countOk = true;
        if (!rs.rows.empty() && !rs.rows[0].empty() && rs.rows[0][0].isNumeric()) kept = rs.rows[0][0].toDouble();
      } else {
        xb::messageBox("Chyba pri vykonani prikazu ....");
      }
    }

    // 2./3. The rows of the current documents.
    sql_batch b;
    std::string sql = std::string("SELECT ") + kMovementColumns +
                      " FROM dbo.skl_dokl h LEFT JOIN dbo.skl_poh p ON p.id_dl = h.id_dl "
                      "WHERE RTRIM(ISNULL(h.archiv, '')) = ''";
    std::vector<Value> params;
    if (oneJob) {
      sql += " AND (LTRIM(RTRIM(ISNULL(h.zakazka, ''))) = ? OR LTRIM(RTRIM(ISNULL(p.kluc, ''))) = ?)";
      params = {Value::character(job), Value::character(job)};
    }
    sql += " ORDER BY h.datum, h.dod_list";
    b.add(sql, params);
    xb::odbc::ResultSet rs;
    if (!runbatch(h, b, {}, &rs)) {
      if (!oneJob) xb::messageBox("chyba pri vykonani prikazu na SQL...");
      return;
    }
    // The cursor holds a job number and a key of the firm's widths whatever
    // the server reports for the rows at hand.
    for (auto& f : rs.fields) {
      const std::string n = xb::lower(f.name);
      if (f.type != 'C') continue;
      if (n == "zakazka") f.width = std::max(f.width, 10);
      if (n == "kluc") f.width = std::max(f.width, 20);
      if (n == "rozvoz") f.width = std::max(f.width, 10);
    }
    const int iJob = rs.field("zakazka"), iKey = rs.field("kluc"), iRozvoz = rs.field("rozvoz");
    if (oneJob && iJob >= 0 && iKey >= 0) {
      // Material tied to the job by its key only.
      for (auto& row : rs.rows) {
        const Value& j = row[size_t(iJob)];
        if ((j.isNull() || xb::alltrim(j.str()).empty()) && !row[size_t(iKey)].isNull()) row[size_t(iJob)] = row[size_t(iKey)];
      }
    }
    // When the count failed nothing is known of the kept movements: none is
    // added rather than rows of unknown shape.
    if (countOk && kept > 0) {
      // Read-only rows of the job, chosen on the server with the job bound.
      sql_batch a;
      std::string q = "SELECT * FROM dbo.s_pohneuzak";
      std::vector<Value> p;
      if (oneJob) {
        q += " WHERE LTRIM(RTRIM(ISNULL(zakazka, ''))) = ? AND ((pr_vyd = 'V' AND ISNULL(druh_poh, '') <> '09') OR "
             "(pr_vyd = 'P' AND LTRIM(RTRIM(ISNULL(sklad, ''))) = 'XXX'))";
        p = {Value::character(job)};
      }
      a.add(q, p);
      xb::odbc::ResultSet arch;
      if (runbatch(h, a, {}, &arch)) {
        for (const auto& src : arch.rows) {
          std::vector<Value> row(rs.fields.size(), Value::null());
          for (size_t i = 0; i < rs.fields.size(); ++i) {
            const int j = arch.field(rs.fields[i].name);
            if (j >= 0 && fits(rs.fields[i].type, src[size_t(j)])) row[i] = src[size_t(j)];
          }
          if (iRozvoz >= 0) row[size_t(iRozvoz)] = Value::character("A");
          rs.rows.push_back(std::move(row));
        }
      }
      if (s.used("archzak")) s.closeAlias("archzak");
    }
    xb::SelectGuard keepSel;
    xb::Cursor& out = xb::odbc::openResultCursor("_spohybyp", rs);
    out.goTop();
  } catch (const std::exception& e) {
    loguj(std::string("sql_obj_zakopr: ") + e.what());
  }
}

void s_sqlproc::sql_objautvytv() {
  auto& s = xb::session();
  try {
    const bool byType = flagSetting("o_objtyp");
    const bool window = flagSetting("o_objter");
    std::string sql =
        "SELECT o.id_obj, o.zakazka, o.obj_cislo, o.obj_orig, o.partner, o.datum, o.dat_term, p.skl_cislo, "
        "p.druh, p.mnozstvo, p.obj_mnoz, p.real_mnoz, ";
    if (!window) sql += "p.vyuctovane, ";
    sql +=
        "p.username, p.id_riadok FROM dbo.o_dokl o JOIN dbo.o_polozky p ON p.id_obj = o.id_obj "
        "WHERE o.pr_vyd = 'V' AND ISNULL(p.praca, 0) = 0 AND ISNULL(p.mnozstvo, 0) - ISNULL(p.obj_mnoz, 0) - "
        "ISNULL(p.real_mnoz, 0) - ISNULL(p.vyuctovane, 0) > 0";
    std::vector<Value> params;
    if (byType)
      sql +=
          " AND (RTRIM(ISNULL(o.id_objtyp, '')) = '' OR NOT EXISTS (SELECT 1 FROM dbo.o_typy t WHERE t.id_objtyp = "
          "o.id_objtyp) OR EXISTS (SELECT 1 FROM dbo.o_typy t WHERE t.id_objtyp = o.id_objtyp AND t.autobj = 1))";
    if (window) {
      // The window's days go as date values, not as text in the statement.
      if (objdatter.kind() != xb::Kind::Date || objdatkon.kind() != xb::Kind::Date) {
        xb::messageBox("chyba pri vykonani prikazu...");
        return;
      }
      sql += " AND o.dat_term >= ? AND o.dat_term <= ?";
      params = {objdatter, objdatkon};
    }
    sql_batch b;
    b.add(sql, params);
    if (s.used("o_polzak")) s.closeAlias("o_polzak");
    if (!runbatch(sqlhndl(), b, "o_polzak")) {
      if (s.used("o_polzak")) s.closeAlias("o_polzak");
      xb::messageBox("chyba pri vykonani prikazu...");
    }
  } catch (const std::exception& e) {
    loguj(std::string("sql_objautvytv: ") + e.what());
  }
}

}  // namespace trav

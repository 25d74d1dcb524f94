/*
 * Collects the lists for planning a day's delivery runs, each into its own cursor. The day's
 * planned items come from the local tables through the session engine, and the other lists from
 * the server through one helper. The stages do not depend on each other: a failure in one is
 * logged and the next still runs. The host form is optional and serves only to show progress.
 */
#include "service/rozvozy.h"

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/odbc/cursor/result_cursor.h"
#include "xbase/odbc/odbc.h"
#include "xbase/sql/session/session_sql.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/error.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

XB_DEFINE_CLASS(rozvozy, xb::Object, b) {
  b.method("natiahnirozvozy", [](rozvozy& o, std::vector<Value>& a) {
    o.natiahnirozvozy(a.empty() ? Value() : a[0]);
    return Value::logical(true);
  });
}

namespace {

void closeIfOpen(const char* alias) {
  if (xb::session().used(alias)) xb::session().closeAlias(alias);
}

// Shared start of the order queries. It ends in a comma, so a query has to add at least one column
// of its own, and it has to use the aliases z for ZAKAZKA and d for O_DOKL.
const char* kOrderColumns =
    "z.ZAKAZKA, z.PARTNER, z.DATUM, z.TYPOPRAVY, z.FIRMA, z.MENO, z.ADRESA, z.MESTO, z.PSC, z.TELEFON, z.E_MAIL,"
    " z.VYR_CISLO, z.TYP, z.DRUH, z.INTCGAR, z.LOC_ID, d.ID_OBJ, d.ID_ROZVOZ, d.ID_ROZVPOR, z.DOPRVYD, ";

// One query into its cursor; a failure leaves the cursor missing (logged).
void query(int h, const char* alias, const std::string& sql) {
  // Closing the old cursor first means that a failed query cannot leave the previous day's rows
  // under the alias.
  closeIfOpen(alias);
  if (xb::odbc::exec(h, sql, alias) < 0) {
    xb::logMessage(std::string("Rozvozy: zoznam ") + alias + " sa nenačítal.");
    return;
  }
  // exec may already have opened the cursor. If not, it is made from the stored result set, and
  // without a result set the alias stays missing.
  if (!xb::session().used(alias))
    if (const xb::odbc::ResultSet* rs = xb::odbc::result(alias)) xb::odbc::openResultCursor(alias, *rs);
}

}  // namespace

void rozvozy::natiahnirozvozy(const Value& den) {
  xb::SelectGuard keep;
  try {
    // Both tables have to be open before the join below. The error thrown here is caught in this
    // method, so the server lists are still loaded.
    if (!opendbf(Value::character("o_rozvpol"), Value::number(0)) ||
        !opendbf(Value::character("o_rozvozy"), Value::number(0)))
      throw xb::Error(1, "File 'o_rozvozy' does not exist.");
    xb::Frame fr;
    xb::vars().declarePrivate("proz_den", den);
    closeIfOpen("rozvpolden");
    // A run without items still gives one row, with the item columns null.
    xb::sql::sessionEngine().execute(
        "SELECT r.datum, p.* FROM o_rozvozy r LEFT JOIN o_rozvpol p ON p.id_rozvoz == r.id_rozvoz"
        " WHERE r.datum = ?proz_den INTO CURSOR rozvpolden");
  } catch (const xb::Error& e) {
    xb::logMessage(std::string("Rozvozy: ") + e.what());
  }
  if (host) {
    // Places the panel near the middle of the form: a height of 400 and a width of 800 give top
    // 190 and left 300.
    host->addinfo("loadinfo", "Kontrola dat...", host->height() / 2 - 10, host->width() / 2 - 100);
    host->pockaj(0.5);
  }
  auto app = oapp();
  const int h = app ? int(app->sqlhndl2) : 0;
  const std::string cols = kOrderColumns;
  // Orders to collect, matched by their receiving method DOPRPRIJ. The condition on v.LROZV drops
  // orders that found no transport row, despite the left join. An order without a document stays
  // with null ids, and one with several documents appears once for each. COALESCE makes a null
  // LOC_ID count as blank.
  query(h, "rozv_call",
        "SELECT " + cols +
            "v.ROZVOZ, z.STAV FROM ZAKAZKA z LEFT JOIN V_PREPRAVA v ON z.DOPRPRIJ = v.DOPRVYD"
            " LEFT JOIN O_DOKL d ON d.ZAKAZKA = z.ZAKAZKA WHERE v.LROZV = 1 AND SUBSTRING(z.STREDISKO, 1, 2) = N'ZQ'"
            " AND z.STAV = N'P' AND LTRIM(RTRIM(COALESCE(z.LOC_ID, N''))) = N''");
  // Orders to deliver are matched by DOPRVYD instead, and LOC_ID plays no part in the choice.
  query(h, "rozv_ukon",
        "SELECT " + cols +
            "v.ROZVOZ, z.STAV FROM ZAKAZKA z LEFT JOIN V_PREPRAVA v ON z.DOPRVYD = v.DOPRVYD"
            " LEFT JOIN O_DOKL d ON d.ZAKAZKA = z.ZAKAZKA WHERE v.LROZV = 1 AND SUBSTRING(z.STREDISKO, 1, 2) = N'ZQ'"
            " AND z.STAV IN (N'K', N'H')");
  // A move has no transport method, so it has no run.
  query(h, "rozv_prev",
        "SELECT " + cols +
            "CAST(NULL AS nvarchar(10)) AS ROZVOZ, z.STAV FROM ZAKAZKA z LEFT JOIN V_SERVS s ON z.LOC_TMP = s.KOD_SERV"
            " LEFT JOIN O_DOKL d ON d.ZAKAZKA = z.ZAKAZKA WHERE LTRIM(RTRIM(COALESCE(z.LOC_TMP, N''))) <> N''");
  // web_zakexp has its own column list, with TERMIN and poznamka and without the document ids, so
  // the shared list is not used.
  query(h, "rozv_obj",
        "SELECT w.ZAKAZKA, w.PARTNER, w.DATUM, w.TYPOPRAVY, w.FIRMA, w.MENO, w.ADRESA, w.MESTO, w.PSC, w.TELEFON,"
        " w.E_MAIL, w.VYR_CISLO, w.TYP, w.DRUH, w.TERMIN, w.DOPRVYD, w.poznamka, v.ROZVOZ FROM web_zakexp w"
        " LEFT JOIN V_PREPRAVA v ON w.DOPRPRIJ = v.DOPRVYD WHERE v.LROZV = 1");
  query(h, "rozv_part", "SELECT * FROM partner WHERE LTRIM(RTRIM(COALESCE(rozvoz, N''))) <> N''");
  if (host) host->removeinfo("loadinfo");
}

}  // namespace trav

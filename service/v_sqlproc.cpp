/*
 * Collects repair orders and their items from SQL Server into the local cursor xpsumzak. sumprace
 * picks one WHERE clause from the invoice number or the mode, runs the joined query into the work
 * cursor _xpsumsql, and a second, local SELECT then computes the amounts. czakazka and lajuzavzo
 * have to be set before the call, because the clause is built from them.
 */
#include "service/v_sqlproc.h"

#include "frame/startapp.h"
#include "xbase/data/session.h"
#include "xbase/odbc/cursor/result_cursor.h"
#include "xbase/odbc/odbc.h"
#include "xbase/sql/session/session_sql.h"
#include "xbase/value/error.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/errors.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

XB_DEFINE_CLASS(v_sqlproc, xb::Object, b) {
  b.prop("czakazka", &v_sqlproc::czakazka).prop("lajuzavzo", &v_sqlproc::lajuzavzo);
  b.method("sumprace", [](v_sqlproc& o, std::vector<Value>& a) {
    // A second argument that is not a character value counts as no invoice, so the mode decides
    // then.
    return Value::logical(o.sumprace(a.size() > 0 ? a[0].str() : std::string(),
                                     a.size() > 1 && a[1].kind() == xb::Kind::Character ? a[1].str() : std::string()));
  });
}

bool v_sqlproc::sumprace(const std::string& mode_, const std::string& faktura) {
  auto app = oapp();
  if (!app) return false;
  const std::string mode = xb::upper(xb::alltrim(mode_));
  const std::string zak = xb::alltrim(czakazka), fak = xb::alltrim(faktura);
  std::string where;
  // An invoice number wins over the mode. Modes are matched by their beginning, after trimming and
  // upper-casing. If no branch applies, as with "ZAK" and an empty czakazka, the clause stays
  // empty and the query takes all orders.
  if (!fak.empty()) {
    where = " WHERE z.cdokladu = ?cfak";
  } else if (mode.rfind("ZARUZA", 0) == 0) {
    where = " WHERE z.typopravy = N'Z'";
    // Without lajuzavzo an order counts as unbilled when cdokladu is null or blank, so both forms
    // are tested.
    if (!lajuzavzo) where += " AND (z.cdokladu IS NULL OR LTRIM(RTRIM(z.cdokladu)) = N'')";
  } else if (mode.rfind("ZARALL", 0) == 0) {
    where = " WHERE z.typopravy = N'Z'";
  } else if (mode.rfind("ZAK", 0) == 0 && !zak.empty()) {
    where = " WHERE z.zakazka = ?czak";
  }
  // The server gives the item columns as stored; the products are taken
  // here, so that they keep the scale of the stored amounts.
  const std::string sql =
      "SELECT z.zakazka, z.datum, z.dat_ukon, z.id_techpr, z.id_techuk, z.id_techvyd, z.id_technik, z.status_gar,"
      " z.ukoncenie, z.stav, z.typopravy, z.typzaropr, z.predajca, z.vynkod, z.id_garant, z.garkat, z.cdokladu,"
      " z.activity, z.typ, z.dat_repo, z.vyrobca, z.preprdokl, z.preprdoklv, z.intcgar, z.vyr_cislo, z.stredisko,"
      " z.kod_hl, z.dira, p.objcis, p.druh, p.mnozstvo, p.cena, p.vykon, p.mzda, p.username, p.praca,"
      " p.rozvoz AS kat_mat, p.skl_cislo, p.typprace, p.id_technik AS id_techpol"
      " FROM zakazka z LEFT JOIN o_polozky p ON p.id_obj = z.zakazka" +
      where + " ORDER BY z.zakazka";
  // Supplies the value for a marker by its name: cfak gets the invoice, another name the order
  // number. The statement holds at most one marker.
  auto params = [&](const xb::odbc::Marker& m) {
    return Value::character(xb::lower(m.name) == "cfak" ? fak : zak);
  };
  auto& ses = xb::session();
  // Both aliases are freed first, so a failed run cannot leave an earlier xpsumzak to be taken for
  // the new result.
  for (const char* c : {"xpsumzak", "_xpsumsql"})
    if (ses.used(c)) ses.closeAlias(c);
  if (xb::odbc::exec(int(app->sqlhndl2), sql, "_xpsumsql", params) < 0) {
    auto a = xb::aerror();
    xb::logMessage("Sumarizácia opráv na SQL serveri zlyhala: " + (a ? a->at(1, 2).str() : std::string()));
    return false;
  }
  // If no cursor is open under the alias after the query, one is opened from the stored result
  // set, since the local SELECT reads it by alias.
  if (!ses.used("_xpsumsql")) {
    const xb::odbc::ResultSet* rs = xb::odbc::result("_xpsumsql");
    if (!rs) return false;
    xb::odbc::openResultCursor("_xpsumsql", *rs);
  }
  try {
    // Quantity 2 at price 10.50 gives 21.00 in cena, nak_cena, ostatne and infol, while prepravne
    // and rychlost keep the unit price 10.50.
    xb::sql::sessionEngine().execute(
        "SELECT zakazka, datum, dat_ukon, id_techpr, id_techuk, id_techvyd, id_technik, status_gar, ukoncenie, stav,"
        " typopravy, typzaropr, predajca, vynkod, id_garant, garkat, cdokladu, activity, typ, dat_repo,"
        " UPPER(vyrobca) AS vyrobca, preprdokl, preprdoklv, intcgar, vyr_cislo, stredisko, kod_hl, dira, objcis, druh,"
        " mnozstvo, mnozstvo * cena AS cena, mnozstvo * cena AS nak_cena, vykon * mnozstvo AS vykon,"
        " mzda * mnozstvo AS mzda, username, praca, mnozstvo * cena AS ostatne, mnozstvo * cena AS infol, kat_mat,"
        " cena AS prepravne, cena AS rychlost, skl_cislo, typprace, id_techpol FROM _xpsumsql INTO CURSOR xpsumzak");
  } catch (const xb::Error& e) {
    xb::logMessage(std::string("Sumarizácia opráv na SQL serveri zlyhala: ") + e.what());
    ses.closeAlias("_xpsumsql");
    return false;
  }
  // The work cursor is closed here as on the error path above, leaving xpsumzak as the result.
  ses.closeAlias("_xpsumsql");
  return true;
}

}  // namespace trav

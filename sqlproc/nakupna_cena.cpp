// Document totals rewritten on SQL Server: the purchase value of every
// document (`update_ncvyd`) and the purchase and selling values of current
// issues and transfers (`sql_zapiscien`). Each runs as one batch in one
// server transaction, so a failure part-way keeps every previous value and
// a document saved meanwhile is either seen whole or waits for the batch.
#include <string>

#include "sqlproc/batch_util.h"
#include "sqlproc/s_sqlproc.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace trav {

using xb::Value;

namespace {


// The purchase value of issues and transfers per document: pairing rows of
// direction "V" plus the returns (negative "V" movement rows) at their own
// price.
const char* const kVydajeNc =
    "SELECT x.id_dl, SUM(x.hodnota) AS nak_cena INTO #_sdlistync FROM (SELECT p.id_dl, CASE WHEN p.pr_vyd = 'V' "
    "AND p.mnozstvo < 0 THEN p.mnozstvo * p.nak_cena ELSE 0 END AS hodnota FROM dbo.skl_poh p WHERE p.pr_vyd IN "
    "('V', 'R') UNION ALL SELECT n.id_dl, n.mnozstvo * n.nak_cena AS hodnota FROM dbo.skl_pnc n WHERE n.pr_vyd = "
    "'V') x GROUP BY x.id_dl";

}  // namespace

bool s_sqlproc::update_ncvyd() {
  batch::Notice notice(*this, Value::character("Kontrola nákupných cien dokladov..."));
  sql_batch b;
  b.add("SET NOCOUNT ON");
  b.add(batch::dropTemp("#_sdlistync"));
  b.add(batch::dropTemp("#_spdlisty"));
  b.add("UPDATE dbo.skl_dokl SET nak_cena = 0 WHERE RTRIM(COALESCE(archiv, '')) = ''");
  b.add(kVydajeNc);
  b.add(
      "UPDATE dbo.skl_dokl SET nak_cena = (SELECT s.nak_cena FROM #_sdlistync s WHERE s.id_dl = skl_dokl.id_dl) "
      "WHERE id_dl IN (SELECT id_dl FROM #_sdlistync)");
  b.add(
      "SELECT id_dl, SUM(mnozstvo * nak_cena) AS nak_cena INTO #_spdlisty FROM dbo.skl_poh WHERE pr_vyd = 'P' "
      "GROUP BY id_dl");
  b.add(
      "UPDATE dbo.skl_dokl SET nak_cena = (SELECT s.nak_cena FROM #_spdlisty s WHERE s.id_dl = skl_dokl.id_dl) "
      "WHERE pr_vyd = 'P' AND id_dl IN (SELECT id_dl FROM #_spdlisty)");
  b.add(batch::dropTemp("#_sdlistync"));
  b.add(batch::dropTemp("#_spdlisty"));
  return runtransaction(sqlhndl2(), b);
}

bool s_sqlproc::sql_zapiscien(const Value& aka_cena) {
  if (!aka_cena.isNumeric()) return false;
  const double kind = aka_cena.toDouble();
  batch::Notice notice(*this, Value::logical(true));
  sql_batch b;
  for (const char* t : {"#dlistypc", "#SDLISTYP", "#_sdlistync", "#_sdlisty"}) b.add(batch::dropTemp(t));
  // Per document, warehouse, VAT rate and discount; the discount applied and
  // the value without VAT rounded to tenths in each group.
  b.add(
      "SELECT id_dl, sklad, dan, zlavap, SUM(CASE WHEN pr_vyd = 'V' AND mnozstvo < 0 THEN mnozstvo * nak_cena ELSE "
      "0 END) AS nak_cena, ROUND(SUM(mnozstvo * pr_cena) * (100 - COALESCE(zlavap, 0)) / 100, 1) AS pr_cena, "
      "SUM(mnozstvo * pr_cenadph) AS pr_cenadph INTO #dlistypc FROM dbo.skl_poh WHERE pr_vyd IN ('V', 'R') GROUP BY "
      "id_dl, sklad, dan, zlavap");
  b.add(
      "SELECT x.id_dl, x.sklad, SUM(x.nak_cena) AS nak_cena, SUM(x.pr_cena) AS pr_cena, SUM(x.pr_cenadph) AS "
      "pr_cenadph INTO #SDLISTYP FROM (SELECT id_dl, sklad, nak_cena, pr_cena, pr_cenadph FROM #dlistypc UNION ALL "
      "SELECT id_dl, sklad, mnozstvo * nak_cena AS nak_cena, 0 AS pr_cena, 0 AS pr_cenadph FROM dbo.skl_pnc WHERE "
      "pr_vyd = 'V') x GROUP BY x.id_dl, x.sklad");
  b.add(
      "SELECT id_dl, SUM(COALESCE(nak_cena, 0)) AS nak_cena, SUM(COALESCE(pr_cena, 0)) AS pr_cena, "
      "SUM(COALESCE(pr_cenadph, 0)) AS pr_cenadph INTO #_sdlisty FROM #SDLISTYP GROUP BY id_dl");
  auto value = [](const char* col) {
    return std::string(col) + " = (SELECT s." + col + " FROM #_sdlisty s WHERE s.id_dl = skl_dokl.id_dl)";
  };
  const std::string where = " WHERE RTRIM(COALESCE(archiv, '')) = '' AND id_dl IN (SELECT id_dl FROM #_sdlisty)";
  if (kind == 1) b.add("UPDATE dbo.skl_dokl SET " + value("nak_cena") + where);
  else if (kind == 2) b.add("UPDATE dbo.skl_dokl SET " + value("pr_cena") + ", " + value("pr_cenadph") + where);
  else if (kind == 3)
    b.add("UPDATE dbo.skl_dokl SET " + value("nak_cena") + ", " + value("pr_cena") + ", " + value("pr_cenadph") + where);
  for (const char* t : {"#dlistypc", "#SDLISTYP", "#_sdlistync", "#_sdlisty"}) b.add(batch::dropTemp(t));
  return runtransaction(sqlhndl(), b);
}

}  // namespace trav

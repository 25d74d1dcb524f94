// Inventory value per warehouse at a date, from the server's inventory
// procedure: stock per card and date in purchase value, then per warehouse
// with the six price levels of the goods cards. Every value is bound.
#include <string>

#include "sqlproc/batch_util.h"
#include "sqlproc/s_sqlproc.h"
#include "sqlproc/sync_util.h"
#include "xbase/text/dates.h"

namespace trav {

using xb::Value;

bool s_sqlproc::sql_s_invsum(const Value& datum) {
  // The procedure takes the date as eight digits; anything else would send
  // an empty date, which values nothing.
  if (datum.kind() != xb::Kind::Date || datum.julian() <= 0) return false;
  batch::Notice notice(*this);
  sql_batch b;
  b.add("SET DATEFORMAT dmy");
  b.add(sync::dropTemp("#invent"));
  b.add(sync::dropTemp("#invsum"));
  b.add("EXEC dbo.s_invent_ncnew ?, ?", {Value::character(""), Value::character(xb::dtos(datum.julian()))});
  b.add("CREATE TABLE #invsum (skl_cislo VARCHAR(30), sklad VARCHAR(3), datum DATETIME, mnozstvo NUMERIC(18,3), "
        "celkom NUMERIC(18,4))");
  b.add("INSERT INTO #invsum (skl_cislo, sklad, datum, mnozstvo, celkom) SELECT skl_cislo, sklad, datum, "
        "SUM(mnozstvo), SUM(mnozstvo * nak_cena) FROM #invent WHERE mnozstvo <> 0 AND datum <= ? "
        "GROUP BY skl_cislo, sklad, datum",
        {datum});
  std::string levels;
  for (const char* p : {"p_ci", "p_cdi", "p_cii", "p_cdii", "p_ciii", "p_cdiii"})
    levels += std::string(", SUM(d.") + p + " * i.mnozstvo) AS " + p;
  b.add("SELECT i.sklad, SUM(i.celkom) AS nak_cena" + levels +
        " FROM #invsum i JOIN dbo.druh_skl d ON d.skl_cislo = i.skl_cislo AND d.praca = 0 GROUP BY i.sklad "
        "ORDER BY i.sklad");
  b.add("DROP TABLE #invsum");
  b.add("DROP TABLE #invent");
  return runbatch(sqlhndl(), b, "sumsklad");
}

}  // namespace trav

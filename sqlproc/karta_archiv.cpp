// The movement history of one card across the firm's database and the
// archive databases of closed years ("<db>_S<yy>"). Archive names come from
// the server's catalogue only and enter the statements bracketed.
#include <set>
#include <string>
#include <vector>

#include "sqlproc/batch_util.h"
#include "sqlproc/s_sqlproc.h"
#include "xbase/data/session.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/text/dates.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

using batch::dropTemp;
using batch::Notice;

// Gives the two-digit form used to compare years: 2025 becomes "25" and 2005 becomes "05". The
// leading zero is needed to match the end of a database name.
std::string two(int y) {
  y %= 100;
  return (y < 10 ? "0" : "") + std::to_string(y);
}

// The rows of the card from `pre` (a database prefix with its schema).
std::string cardRows(const std::string& pre) {
  // The first ? is the ARCHIV value and the second the card, so values must be bound in that
  // order. Rows are later added to #spoh without a column list, so this column order also fixes
  // the layout of that table.
  return "SELECT p.id_dl AS ID_DL, p.skl_cislo AS SKL_CISLO, p.mnozstvo AS MNOZSTVO, p.nak_cena AS NAK_CENA, "
         "p.pr_cena AS PR_CENA, p.pr_cenadph AS PR_CENADPH, p.pr_vyd AS PR_VYD, p.dan AS DAN, p.kluc AS KLUC, "
         "p.nak_cenad AS NAK_CENAD, h.sklad AS SKLAD, h.csklad AS CSKLAD, h.pr_vyd AS PVYD, h.datum AS DATUM, "
         "h.dod_list AS DOD_LIST, h.faktura AS FAKTURA, h.partner AS PARTNER, h.stredisko AS STREDISKO, "
         "h.druh_poh AS DRUH_POH, h.zakazka AS ZAKAZKA, ? AS ARCHIV FROM " +
         pre + "skl_poh p JOIN " + pre + "skl_dokl h ON h.id_dl = p.id_dl WHERE p.skl_cislo = ?";
}

}  // namespace

// Gathers the card's rows in #spoh, from the current database and, if asked, from the archives of
// the listed years, then turns each transfer into an issue and a receipt. Everything except the
// catalogue query runs as one batch at the end.
bool s_sqlproc::sql_s_vyberkartu(const Value& sklcislo, const Value& ll_archiv, const Value& croky) {
  const bool archiv = ll_archiv.kind() == xb::Kind::Logical && ll_archiv.asBool();
  std::string roky;
  if (croky.isText()) {
    roky = xb::alltrim(croky.str());
  } else {
    double span = 15;
    auto& vs = xb::vars();
    if (vs.type("s_rokobr") == 'N' && vs.get("s_rokobr").toDouble() != 0) span = vs.get("s_rokobr").toDouble();
    const int year = xb::ymdFromJulian(xb::today()).year;
    // Both ends count: a span of 15 in 2025 gives 10 to 25, sixteen years in 47 characters. A span
    // of 16 just fills the limit of 50 below, and 17 is refused.
    for (int y = year - int(span); y <= year; ++y) roky += (roky.empty() ? "" : ",") + two(y);
  }
  if (xb::len(roky) > 50) {
    loguj("sql_s_vyberkartu: zoznam rokov je dlhsi ako 50 znakov: " + roky);
    return false;
  }
  std::set<std::string> allowed;
  for (size_t at = 0; at <= roky.size();) {
    size_t comma = roky.find(',', at);
    if (comma == std::string::npos) comma = roky.size();
    allowed.insert(xb::alltrim(roky.substr(at, comma - at)));
    at = comma + 1;
  }
  Notice notice(*this);
  const Value card = sklcislo.isText() ? sklcislo : Value::character("");
  sql_batch b;
  b.add(dropTemp("#spoh"));
  b.add(dropTemp("#pomprev"));
  {
    // SELECT ... INTO #spoh: the current database with ARCHIV 0.
    std::string first = cardRows("dbo.");
    first.replace(first.find(" FROM "), 6, " INTO #spoh FROM ");
    b.add(first + " AND RTRIM(ISNULL(h.archiv, '')) = ''", {Value::integer(0), card});
  }
  if (archiv) {
    sql_batch q;
    q.add("SELECT name AS NAME, DB_NAME() AS AKTUALNA FROM sys.databases");
    xb::odbc::ResultSet rs;
    if (!runbatch(sqlhndl(), q, {}, &rs)) return false;
    for (const auto& row : rs.rows) {
      if (row.size() < 2) continue;
      const std::string name = xb::alltrim(row[0].str());
      const std::string prefix = xb::upper(xb::alltrim(row[1].str())) + "_S";
      const std::string up = xb::upper(name);
      // For a database FIRMA the prefix is FIRMA_S, so FIRMA_S23 passes here, is looked up as year
      // "23" and gets ARCHIV 23. Names with anything but digits after the prefix are dropped
      // below.
      if (up.size() < prefix.size() + 2 || up.compare(0, prefix.size(), prefix) != 0) continue;
      if (up.size() >= 10 && up.compare(up.size() - 10, 10, "STATISTIKA") == 0) continue;
      const std::string yy = name.substr(name.size() - 2);
      if (!allowed.count(yy)) continue;
      const std::string rest = name.substr(prefix.size());
      bool digits = !rest.empty();
      for (char c : rest) digits = digits && c >= '0' && c <= '9';
      if (!digits) continue;
      b.add("INSERT INTO #spoh " + cardRows(xb::odbc::bracket(name) + ".dbo."),
            {Value::integer(std::stoi(rest)), card});
    }
  }
  // A transfer's receipt lines are removed and rebuilt from its issue lines, so both halves show
  // the same quantity and prices.
  b.add("DELETE FROM #spoh WHERE PR_VYD = 'P' AND PVYD = 'R'");
  b.add("SELECT * INTO #pomprev FROM #spoh WHERE PVYD = 'R'");
  // SQL evaluates the right-hand sides with the old values, so this truly swaps the warehouses: an
  // issue from 01 to 02 gains a receipt with SKLAD 02 and CSKLAD 01. Both rows share one KLUC.
  b.add("UPDATE #pomprev SET PR_VYD = 'P', SKLAD = CSKLAD, CSKLAD = SKLAD");
  b.add("INSERT INTO #spoh SELECT * FROM #pomprev");
  b.add("SELECT * FROM #spoh ORDER BY DATUM, ID_DL");
  if (xb::session().used("spoh")) xb::session().closeAlias("spoh");
  return runbatch(sqlhndl(), b, "spoh");
}

}  // namespace trav

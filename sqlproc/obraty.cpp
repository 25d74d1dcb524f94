// Turnover sums from the server's turnover procedure and the upkeep of a
// database (shrink and index rebuild). Every value goes in as a bound
// parameter; the database name of the upkeep is checked in the catalogue
// and enters bracketed.
#include <string>

#include "sqlproc/batch_util.h"
#include "sqlproc/s_sqlproc.h"
#include "xbase/data/session.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

using batch::dropTemp;
using batch::isNumber;
using batch::Notice;
using batch::sumProcedure;
using batch::times;

// Card columns of the turnover sums, taken from `d` (druh_skl).
const char* const kCardColumns =
    "d.objcis, d.druh, d.dopl_nazov, d.skupina, d.jkpov, d.mer_jed, d.pos_dod, d.pos_prijem, d.kp, d.location, "
    "d.dan, d.praca, d.vlvyrobok, d.pos_ncena, d.prie_ncena, d.kalk_cena, d.nievykon, d.koefobj, d.mzda, "
    "d.koefmj2, d.mer_jed2, d.vaha, d.balenie";
// The yearly list leaves out jkpov, pos_prijem and location, which the list above has. koefmj2 and
// vaha are in both.
const char* const kYearCardColumns =
    "d.objcis, d.druh, d.dopl_nazov, d.skupina, d.mer_jed, d.pos_dod, d.kp, d.dan, d.praca, d.vlvyrobok, "
    "d.pos_ncena, d.prie_ncena, d.kalk_cena, d.nievykon, d.koefobj, d.mzda, d.koefmj2, d.mer_jed2, d.vaha, "
    "d.balenie";

}  // namespace

// Runs the turnover procedure for a period and joins its rows to cards and partners, leaving the
// result in the cursor s_sumdrc. Arguments of the wrong kind return false before anything is
// closed or sent.
bool s_sqlproc::sql_s_sumdr(const Value& zac_ob, const Value& kon_ob, const Value& esteraz) {
  if (zac_ob.kind() != xb::Kind::Date || kon_ob.kind() != xb::Kind::Date || !isNumber(esteraz)) return false;
  const double e = esteraz.toDouble();
  // Only exactly 1 switches the flag on; 2 or 0.5 goes to the procedure as 0.
  const int flag = e == 1 ? 1 : 0;
  // The procedure takes short server dates, which end in 2079.
  const int32_t last = xb::julianFromYmd(2078, 12, 31);
  // A later end date is cut to the limit, so 31.12.2099 becomes 31.12.2078. The cut date is also
  // what the rows show as datum, not the date the caller gave.
  const Value kon = kon_ob.julian() > last ? Value::date(last) : kon_ob;
  if (xb::session().used("s_sumdrc")) xb::session().closeAlias("s_sumdrc");
  sql_batch b;
  b.add("SET DATEFORMAT dmy");
  b.add(dropTemp("#s_sumdrc"));
  b.add("EXEC " + sumProcedure(s_ako) + " ?, ?, ?", {zac_ob, kon, Value::integer(flag)});
  // Left joins keep a turnover row whose card or partner is not found; its joined columns are then
  // NULL. The marker in the column list takes the end date, so every row carries it.
  b.add(std::string("SELECT s.*, ") + kCardColumns + ", " + times("vydaj", "koefmj2") + " AS vydajmj2, " +
            times("prijem", "koefmj2") + " AS prijemmj2, " + times("vydaj", "vaha") + " AS vydajhm, " +
            times("prijem", "vaha") +
            " AS prijemhm, ? AS datum, p.pskupina, p.region, p.id_obret, p.id_obz "
            "FROM #s_sumdrc s LEFT JOIN dbo.druh_skl d ON d.skl_cislo = s.skl_cislo "
            "LEFT JOIN dbo.partner p ON p.partner = s.partner",
        {kon});
  b.add("DROP TABLE #s_sumdrc");
  return runbatch(sqlhndl(), b, "s_sumdrc");
}

// Builds a year's turnover by calling the procedure once per month and gathering the rows in
// #sumrok with the month number in mesiac. All twelve runs and the final SELECT travel in one
// batch, and the caller names the cursor that receives the result.
bool s_sqlproc::sql_csumrocny(const Value& _prok, const Value& druh_pr_vyd, const Value& odpoved_tabulka) {
  if (!_prok.isText() || !druh_pr_vyd.isText() || !odpoved_tabulka.isText()) return false;
  const std::string rok = xb::alltrim(_prok.str());
  const std::string cursor = xb::alltrim(odpoved_tabulka.str());
  int year = 0;
  bool digits = rok.size() == 4;
  // The digit check comes before the conversion, so std::stoi sees just four digits: "2024"
  // passes, while "20a4" leaves year at 0 and is refused below.
  for (char c : rok) digits = digits && c >= '0' && c <= '9';
  if (digits) year = std::stoi(rok);
  if (!digits || year < 1900 || year > 2078 || cursor.empty()) {
    xb::messageBox("Chyba pri spusteni prikazu v s_sqlproc");
    return false;
  }
  Notice notice(*this);
  // Anything other than P, in either case, selects issues.
  const bool receipts = xb::upper(xb::alltrim(druh_pr_vyd.str())) == "P";
  // For issues the kind is compared as a number: '02' gives 2 and stays, '05' gives 5 and drops
  // out, and '08' is let in by name. Kinds must therefore convert to INT. Receipts leave out just
  // '09'.
  const std::string keep = receipts ? "s.pr_vyd = 'P' AND s.druh_poh <> '09'"
                                    : "s.pr_vyd = 'V' AND s.druh_poh <> '09' AND "
                                      "(CAST(s.druh_poh AS INT) <= 2 OR s.druh_poh = '08')";
  sql_batch b;
  b.add("SET DATEFORMAT dmy");
  b.add(dropTemp("#sumrok"));
  for (int m = 1; m <= 12; ++m) {
    const int32_t from = xb::julianFromYmd(year, m, 1);
    // The last day of a month is the day before the first of the next, which covers leap years:
    // for February 2024 it is 1 March less one day, the 29th. December is given directly because
    // month 13 does not exist.
    const int32_t to = m == 12 ? xb::julianFromYmd(year, 12, 31) : xb::julianFromYmd(year, m + 1, 1) - 1;
    // Cleared before each month's run, so one month's rows cannot be counted again under the next.
    b.add(dropTemp("#s_sumdrc"));
    b.add("EXEC dbo.s_sumdr ?, ?, ?", {Value::date(from), Value::date(to), Value::integer(0)});
    // WHERE 1 = 0 copies the columns without rows and adds mesiac at the end. It has to follow the
    // first EXEC, because the shape comes from #s_sumdrc. The inserts name no columns, so they
    // depend on this same order with the month last.
    if (m == 1) b.add("SELECT s.*, CAST(0 AS INT) AS mesiac INTO #sumrok FROM #s_sumdrc s WHERE 1 = 0");
    b.add("INSERT INTO #sumrok SELECT s.*, ? FROM #s_sumdrc s WHERE " + keep, {Value::integer(m)});
  }
  b.add(std::string("SELECT s.*, ") + kYearCardColumns + ", " + times("vydaj", "koefmj2") + " AS vydajmj2, " +
            times("prijem", "koefmj2") + " AS prijemmj2, " + times("vydaj", "vaha") +
            " AS vydajhm, ? AS datum, p.pskupina, p.region "
            "FROM #sumrok s LEFT JOIN dbo.druh_skl d ON d.skl_cislo = s.skl_cislo "
            "LEFT JOIN dbo.partner p ON p.partner = s.partner",
        {Value::date(xb::julianFromYmd(year, 12, 31))});
  b.add("DROP TABLE #sumrok");
  // The old cursor is closed only after the arguments have passed, so a refused call leaves it
  // open.
  if (xb::session().used(cursor)) xb::session().closeAlias(cursor);
  if (!runbatch(sqlhndl(), b, cursor)) {
    xb::messageBox("Chyba pri spusteni prikazu v s_sqlproc");
    return false;
  }
  return true;
}

// Shrinks a database and rebuilds the indexes of its tables, with the recovery model switched to
// simple for the duration. The outcome reaches the user as a message box and the log, since
// nothing is returned.
void s_sqlproc::udrzba_mdf(const Value& databaza) {
  if (!databaza.isText()) return;
  const std::string name = xb::alltrim(databaza.str());
  const char* kFail = "Chyba pri vykonani prikazu na udrzbu databazy...";
  if (name.empty() || xb::len(name) > 20) {
    loguj("udrzba_mdf: nazov databazy nie je platny: " + name);
    return;
  }
  // The name must be one the server lists; it then goes in bracketed.
  sql_batch q;
  q.add("SELECT name, recovery_model_desc FROM sys.databases WHERE name = ?", {Value::character(name)});
  xb::odbc::ResultSet rs;
  // No row means that the server does not list the name, which ends the work before any change,
  // just like a failed query.
  if (!runbatch(sqlhndl(), q, {}, &rs) || rs.rows.empty()) {
    xb::messageBox(kFail);
    return;
  }
  const std::string model = xb::upper(xb::alltrim(rs.rows[0].size() > 1 ? rs.rows[0][1].str() : std::string()));
  // The name is needed in two forms: bracketed where it is an identifier, as in ALTER DATABASE,
  // and as a string literal for the DBCC commands. In the literal a quote is doubled, so a'b
  // becomes N'a''b'.
  const std::string db = xb::odbc::bracket(name);
  const std::string lit = "N'" + xb::strtran(name, "'", "''") + "'";
  // One statement: the steps after the switch to the simple model are
  // caught, so the model is set back on every way out; the caught error is
  // answered as the result.
  std::string restore;
  // A database already in the simple model leaves restore empty: there is nothing to set back, and
  // no backup notice is logged below.
  if (model == "FULL") restore = "ALTER DATABASE " + db + " SET RECOVERY FULL\n";
  else if (model == "BULK_LOGGED") restore = "ALTER DATABASE " + db + " SET RECOVERY BULK_LOGGED\n";
  // The table list is read from the named database's own catalogue through three-part names, so
  // the connection may stand in another one. @chyba must be declared in the same batch that reads
  // it; it stays NULL unless the CATCH block fills it, and the restore and final SELECT come after
  // that block.
  const std::string batch =
      "DECLARE @chyba NVARCHAR(4000), @t NVARCHAR(600)\n"
      "ALTER DATABASE " + db + " SET RECOVERY SIMPLE\n"
      "BEGIN TRY\n"
      "DBCC SHRINKDATABASE (" + lit + ")\n"
      "DECLARE tabulky CURSOR LOCAL FAST_FORWARD FOR SELECT QUOTENAME(s.name) + N'.' + QUOTENAME(t.name) FROM " +
      db + ".sys.tables t JOIN " + db + ".sys.schemas s ON s.schema_id = t.schema_id\n"
      "OPEN tabulky\n"
      "FETCH NEXT FROM tabulky INTO @t\n"
      "WHILE @@FETCH_STATUS = 0\n"
      "BEGIN\n"
      "EXEC (N'ALTER INDEX ALL ON " + db + ".' + @t + N' REBUILD')\n"
      "FETCH NEXT FROM tabulky INTO @t\n"
      "END\n"
      "CLOSE tabulky\n"
      "DEALLOCATE tabulky\n"
      "DBCC UPDATEUSAGE (" + lit + ")\n"
      "END TRY\n"
      "BEGIN CATCH\n"
      "SET @chyba = ERROR_MESSAGE()\n"
      "END CATCH\n" +
      restore + "SELECT @chyba AS chyba";
  sql_batch b;
  b.add(batch);
  xb::odbc::ResultSet out;
  const bool sent = runbatch(sqlhndl(), b, {}, &out);
  // Success needs a sent batch and a first cell that is missing, NULL or blank. The tests run from
  // left to right, so the row and the cell are known to exist before they are read.
  const bool failed = !sent || (!out.rows.empty() && !out.rows[0].empty() && !out.rows[0][0].isNull() &&
                                !xb::alltrim(out.rows[0][0].str()).empty());
  // Going through the simple model breaks the chain of log backups, so the notice is logged even
  // when the upkeep failed.
  if (!restore.empty())
    loguj("udrzba_mdf: databaza " + name + " bola docasne v jednoduchom rezime obnovy, je potrebna plna zaloha");
  if (failed) {
    // If the batch was sent and still counts as failed, the first cell holds the error text, so it
    // can be read without another check.
    if (sent) loguj("udrzba_mdf: " + xb::alltrim(out.rows[0][0].str()));
    xb::messageBox(kFail);
  }
}

}  // namespace trav

namespace trav {

// Sums document values by warehouse, movement kind and direction for a printed overview. Partial
// rows are gathered in #obrpoh and added up at the end. Any value of bezprevodov other than
// logical true leaves the transfers in.
bool s_sqlproc::sql_s_obrsum_tlac(const Value& zac_ob, const Value& kon_ob, const Value& bezprevodov) {
  Notice notice(*this);
  const bool bez = bezprevodov.kind() == xb::Kind::Logical && bezprevodov.asBool();
  sql_batch b;
  b.add("SET DATEFORMAT dmy");
  b.add(dropTemp("#obrpoh"));
  // This SELECT INTO also fixes the column types, so the transfer sums inserted later are stored
  // with two decimals as well.
  b.add("SELECT sklad, druh_poh, pr_vyd, "
        "CAST(SUM(CASE WHEN pr_vyd = 'P' THEN nak_cena ELSE 0 END) AS NUMERIC(12,2)) AS prijem, "
        "CAST(SUM(CASE WHEN pr_vyd = 'V' THEN nak_cena ELSE 0 END) AS NUMERIC(12,2)) AS vydaj "
        "INTO #obrpoh FROM dbo.skl_dokl WHERE datum >= ? AND datum <= ? AND pr_vyd IN ('P', 'V') "
        "GROUP BY sklad, druh_poh, pr_vyd",
        {zac_ob, kon_ob});
  // A transfer of 100 from warehouse 01 to 02 gives two rows: 01 with V and 100 in vydaj, and 02
  // with P and 100 in prijem.
  if (!bez) {
    // A transfer is an issue of its source and a receipt of its target; the
    // other column stays empty.
    b.add("INSERT INTO #obrpoh (sklad, druh_poh, pr_vyd, prijem, vydaj) SELECT sklad, druh_poh, 'V', NULL, "
          "SUM(nak_cena) FROM dbo.skl_dokl WHERE datum >= ? AND datum <= ? AND pr_vyd = 'R' "
          "GROUP BY sklad, csklad, druh_poh",
          {zac_ob, kon_ob});
    b.add("INSERT INTO #obrpoh (sklad, druh_poh, pr_vyd, prijem, vydaj) SELECT csklad, druh_poh, 'P', "
          "SUM(nak_cena), NULL FROM dbo.skl_dokl WHERE datum >= ? AND datum <= ? AND pr_vyd = 'R' "
          "GROUP BY sklad, csklad, druh_poh",
          {zac_ob, kon_ob});
  }
  // A warehouse can have several rows for one kind and direction, one per transfer partner besides
  // its own documents, so they are summed again here. MAX picks the names without grouping by
  // them. The sums rely on one matching row in sklady and in skl_kfg, as a second match would
  // count the amounts twice.
  b.add("SELECT o.sklad, o.druh_poh, o.pr_vyd, SUM(o.prijem) AS prijem, SUM(o.vydaj) AS vydaj, "
        "MAX(s.nazov) AS sklnazov, MAX(k.pohyb) AS obrnazov FROM #obrpoh o "
        "LEFT JOIN dbo.sklady s ON s.sklad = o.sklad "
        "LEFT JOIN dbo.skl_kfg k ON k.c_poh = o.druh_poh AND k.pr_vyd = o.pr_vyd "
        "GROUP BY o.sklad, o.druh_poh, o.pr_vyd ORDER BY o.sklad, o.druh_poh, o.pr_vyd");
  b.add("DROP TABLE #obrpoh");
  if (xb::session().used("cobrpoh")) xb::session().closeAlias("cobrpoh");
  return runbatch(sqlhndl(), b, "cobrpoh");
}

}  // namespace trav

namespace trav {

// Sums issues per card, partner and the other keys into the cursor __s_sumvdsk. Unlike
// sql_s_sumdr, it passes the procedure a fixed flag of 1.
bool s_sqlproc::sql_s_obropol(const Value& zac_ob, const Value& kon_ob) {
  Notice notice(*this);
  // Below 3 only the sales kinds count as turnover.
  const bool predaj = xb::setting<double>("s_obrpre", 0) < 3;
  const std::string kinds = predaj ? " AND s.druh_poh IN ('01', '02', '08', '20')" : "";
  // The same text serves the SELECT list and the GROUP BY, which must agree; a new key is added
  // here once.
  const std::string keys = "s.skl_cislo, s.partner, s.stredisko, s.sklad, s.rozvoz, s.pr_vyd, s.druh_poh, s.kluc, s.kasa";
  sql_batch b;
  b.add("SET DATEFORMAT dmy");
  b.add(dropTemp("#s_sumdrc"));
  b.add("EXEC " + sumProcedure(s_ako) + " ?, ?, ?", {zac_ob, kon_ob, Value::integer(1)});
  // Grouping happens in the inner query and the joins come after it, so card and partner columns
  // need no place in the GROUP BY. Rows without a card or partner stay, with NULL there.
  b.add("SELECT g.*, d.objcis, d.druh, d.dopl_nazov, d.skupina, d.mer_jed, d.pos_dod, d.kp, d.dan, d.praca, d.jkpov, "
            "d.vlvyrobok, d.pos_ncena, d.prie_ncena, d.kalk_cena, d.nievykon, d.koefobj, d.mzda, d.koefmj2, d.mer_jed2, "
            "d.vaha, d.balenie, p.nazov AS firma, p.citlac, p.pskupina, p.region, p.id_obret, p.id_obz, p.id_kat, "
            "? AS datum FROM (SELECT " +
            keys +
            ", SUM(s.vydaj) AS vydaj, SUM(s.spotreba) AS spotreba, SUM(s.vydaj) AS vydajhm, SUM(s.zvydaj) AS zvydaj, "
            "SUM(s.zhodnota) AS zhodnota, SUM(s.pocetpred) AS pocetpred, SUM(s.cena) AS hodnota, "
            "SUM(s.cenadph) AS cenasdph, SUM(s.cenabezzl) AS cenabezzl FROM #s_sumdrc s "
            "WHERE s.pr_vyd = 'V' AND s.druh_poh <> '09'" +
            kinds + " GROUP BY " + keys +
            ") g LEFT JOIN dbo.druh_skl d ON d.skl_cislo = g.skl_cislo LEFT JOIN dbo.partner p ON p.partner = g.partner",
        {kon_ob});
  if (xb::session().used("__s_sumvdsk")) xb::session().closeAlias("__s_sumvdsk");
  return runbatch(sqlhndl(), b, "__s_sumvdsk");
}

}  // namespace trav

// The lines of one document with their cards, the sales turnover per group
// and partner, and the day's sales lines. Every value reaches the server as
// a bound parameter, the user's warehouses one parameter per code.
#include <string>
#include <vector>

#include "frame/startapp.h"
#include "sqlproc/batch_util.h"
#include "sqlproc/s_sqlproc.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// The warehouse codes of a user's comma list, trimmed, empty items left out.
std::vector<std::string> sklady(const std::string& list) {
  std::vector<std::string> out;
  for (size_t at = 0; at <= list.size();) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    const std::string code = xb::alltrim(list.substr(at, comma - at));
    if (!code.empty()) out.push_back(code);
    at = comma + 1;
  }
  return out;
}

std::string paramText(const Value& v) {
  if (v.isNull()) return ".NULL.";
  if (v.kind() == xb::Kind::Date) return xb::dtos(v.julian());
  if (v.isText()) return "'" + v.str() + "'";
  if (v.isNumeric()) return xb::alltrim(xb::str(v.toDouble(), 20, 4));
  return "?";
}

}  // namespace

bool s_sqlproc::sql_s_vyberdoklad(const Value& ciddl) {
  oznam_pracujem(Value::logical(false));
  const Value id = ciddl.isText() ? ciddl : Value::character("");
  sql_batch b;
  // The row's card number is renamed so that the card's own columns keep
  // their names.
  b.add("SELECT p.skl_cislo AS orificslo, p.mnozstvo AS MNOZSTVO, p.nak_cena AS NAK_CENA, p.pr_cena AS PR_CENA, "
        "p.pr_cenadph AS PR_CENADPH, p.pr_vyd AS PR_VYD, p.kluc AS KLUC, p.dan AS DAN, p.pr_cenabz AS PR_CENABZ, "
        "p.nak_cenad AS NAK_CENAD, p.zlavap AS ZLAVAP, p.id_riadok AS ID_RIADOK, p.dat_spot AS DAT_SPOT, "
        "p.rez1 AS REZ1, d.*, g.* FROM dbo.skl_poh p LEFT JOIN dbo.druh_skl d ON d.skl_cislo = p.skl_cislo "
        "LEFT JOIN dbo.skl_skup g ON g.skupina = d.skupina WHERE p.id_dl = ?",
        {id});
  if (xb::session().used("sdokpoh")) xb::session().closeAlias("sdokpoh");
  return runbatch(sqlhndl2(), b, "sdokpoh");
}

bool s_sqlproc::sql_s_obrosum(const Value& zac_ob, const Value& kon_ob) {
  batch::Notice notice(*this);
  const bool vsetky = xb::upper(xb::alltrim(xb::setting<std::string>("e_regfir", ""))).rfind("VIRNAS", 0) == 0;
  const std::string kinds = vsetky ? "" : " AND (CAST(s.druh_poh AS INT) <= 2 OR s.druh_poh = '08')";
  const std::string weight = "CASE WHEN UPPER(RTRIM(ISNULL(d.mer_jed, ''))) = 'KG' THEN ISNULL(s.vydaj, 0) ELSE " +
                             batch::times("vydaj", "vaha") + " END";
  sql_batch b;
  b.add("SET DATEFORMAT dmy");
  b.add(batch::dropTemp("#s_sumdrc"));
  b.add("EXEC " + batch::sumProcedure(s_ako) + " ?, ?, ?", {zac_ob, kon_ob, Value::integer(0)});
  b.add("SELECT d.skupina, s.partner, p.nazov AS firma, d.dan, s.stredisko, p.citlac, p.pskupina, p.region, "
            "p.id_obz, p.id_obret, d.mer_jed, SUM(s.vydaj) AS vydaj, SUM(" +
            batch::times("vydaj", "koefmj2") + ") AS vydajmj2, SUM(" + weight +
            ") AS vydajhm, SUM(s.spotreba) AS spotreba, SUM(s.zvydaj) AS zvydaj, SUM(s.zhodnota) AS zhodnota, "
            "SUM(s.cena) AS hodnota, SUM(s.cenabezzl) AS cenabezzl, SUM(s.cenaakc) AS cenaakc, g.text AS [TEXT], "
            "? AS datum, CAST(0 AS INT) AS poradie FROM #s_sumdrc s "
            "LEFT JOIN dbo.druh_skl d ON d.skl_cislo = s.skl_cislo LEFT JOIN dbo.partner p ON p.partner = s.partner "
            "LEFT JOIN dbo.skl_skup g ON g.skupina = d.skupina WHERE s.pr_vyd = 'V' AND s.druh_poh <> '09'" +
            kinds +
            " GROUP BY s.partner, d.skupina, s.stredisko, d.dan, g.text, p.nazov, p.citlac, p.pskupina, p.region, "
            "p.id_obz, p.id_obret, d.mer_jed",
        {kon_ob});
  if (xb::session().used("s_sumvdsk")) xb::session().closeAlias("s_sumvdsk");
  return runbatch(sqlhndl(), b, "s_sumvdsk");
}

bool s_sqlproc::sql_s_obrprpol(const Value& _zac_ob, const Value& _kon_ob) {
  batch::Notice notice(*this);
  if (xb::session().used("__predaje")) xb::session().closeAlias("__predaje");
  // The documents of the lines and of the consumption, headers under the
  // alias given; the user's warehouses enter one parameter each.
  auto app = oapp();
  const std::vector<std::string> codes = sklady(app ? app->cusersklad : std::string());
  std::vector<Value> cond{_zac_ob, _kon_ob};
  for (const auto& c : codes) cond.push_back(Value::character(c));
  auto where = [&](const std::string& a) {
    std::string w = "RTRIM(ISNULL(" + a + ".archiv, '')) = '' AND " + a + ".pr_vyd = 'V' AND " + a +
                    ".druh_poh <> '09' AND " + a + ".datum >= ? AND " + a + ".datum <= ?";
    if (!codes.empty()) {
      w += " AND " + a + ".sklad IN (";
      for (size_t i = 0; i < codes.size(); ++i) w += i ? ", ?" : "?";
      w += ")";
    }
    return w;
  };
  std::vector<Value> params = cond;
  params.insert(params.end(), cond.begin(), cond.end());
  sql_batch b;
  b.add("SET DATEFORMAT dmy");
  // One row per movement row (a document without rows keeps one row); every
  // row of a card in a document carries the card's whole consumption there.
  b.add("SELECT h.datum, p.pr_vyd, h.dod_list, p.skl_cislo, p.mnozstvo, p.nak_cena, p.pr_cena, p.pr_cenadph, "
        "p.sklad, d.druh, d.objcis, p.csklad, p.dan, p.kluc, h.druh_poh, h.zauct, h.zlava, p.zlavap, d.mer_jed, "
        "d.vaha, h.partner, d.skupina, d.jkpov, h.id_dl, h.faktura, h.stredisko, h.pr_vyd AS pvyd, h.zakazka, "
        "h.export AS [EXPORT], h.mena, d.pos_dod, d.dopl_nazov, d.balenie, d.koefmj2, d.mer_jed2, h.rozvoz, "
        "p.nak_cenad, h.obj_cislo, ISNULL(s.spotreba, 0) AS spotreba, p.pr_cena * p.mnozstvo AS trzba, "
        "p.nak_cenad * p.mnozstvo AS trzbadev, a.nazov AS firma, a.adresa, a.psc, a.mesto, a.ico, a.drc, a.pskupina, "
        "a.region, a.id_obret, a.id_obz, a.id_kat, a.e_mail, CAST(0 AS NUMERIC(14,2)) AS zisk "
        "FROM dbo.skl_dokl h LEFT JOIN dbo.skl_poh p ON p.id_dl = h.id_dl "
        "LEFT JOIN (SELECT c.id_dl, c.skl_cislo, SUM(c.nak_cena * c.mnozstvo) AS spotreba FROM dbo.skl_pnc c "
        "JOIN dbo.skl_dokl hc ON hc.id_dl = c.id_dl WHERE " +
            where("hc") +
            " GROUP BY c.id_dl, c.skl_cislo) s ON s.id_dl = h.id_dl AND s.skl_cislo = p.skl_cislo "
            "LEFT JOIN dbo.druh_skl d ON d.skl_cislo = p.skl_cislo LEFT JOIN dbo.partner a ON a.partner = h.partner "
            "WHERE " +
            where("h"),
        params);
  if (runbatch(sqlhndl(), b, "__predaje")) return true;
  // Kept for whoever looks into the failure: the server's error, the batch
  // and what its markers stood for.
  std::string values;
  for (const auto& v : b.params) values += (values.empty() ? "" : ", ") + paramText(v);
  loguj("sql_s_obrprpol: " + popis_chyby + "\n" + b.text + "\nparametre: " + values);
  return false;
}

}  // namespace trav

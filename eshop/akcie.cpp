// Marketing actions to the shop: replaced whole, or one action by its id.
#include <string>
#include <vector>

#include "eshop/s_eshop.h"
#include "frame/startapp.h"
#include "xbase/text/strings.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// web_akcm uses this one list for both the INSERT and the SELECT, so a name added here must exist
// in S_AKCM as well as in the shop's table.
const std::vector<std::string> kAkcm = {"ID_AKCIA", "POPIS",      "PARTNER",    "PARTSKUP",   "PARTRET",  "DZACAKC",    "DKONAKC",   "PSKLCIS1",
                                        "MN_PSKLC1", "PSKLCIS2",  "MN_PSKLC2",  "PSKUPINY",   "MN_PSKUP", "PSKSKC",     "MN_PSKSKC", "OSKLCIS1",
                                        "OSKLCIS2",  "OSKLCIS3",  "OCENA1",     "OCENA2",     "OCENA3",   "OMNOZSTVO1", "OMNOZSTVO2", "OMNOZSTVO3",
                                        "LETAK",     "LETAK_FILE", "LETAK_TYP", "ID_OBJTYP", "TYPAKC"};

std::string columns(const std::vector<std::string>& c) {
  std::string r;
  for (const auto& n : c) r += (r.empty() ? "" : ", ") + n;
  return r;
}

}  // namespace

// Returns false when no date can be read, and then leaves the argument as it was. The callers ask
// for the day before they run their first DELETE, so a failure here leaves the shop's rows in
// place.
bool s_eshop::serverToday(Value& today) {
  // Whole days of the SQL Server's clock, not the workstation's.
  sql_batch q;
  q.add("SELECT GETDATE() AS dnes");
  xb::odbc::ResultSet rs;
  if (!runbatch(sqlhndl(), q, {}, &rs) || rs.rows.empty() || rs.rows[0].empty()) return false;
  const Value& v = rs.rows[0][0];
  int32_t jd = 0;
  // The day may come back as a date with time, a plain date or text. For anything else the day
  // number stays 0, which is refused below.
  if (v.kind() == xb::Kind::DateTime) jd = xb::datetimeDay(v.dtMs());
  else if (v.kind() == xb::Kind::Date) jd = v.julian();
  else if (v.isText() && v.str().size() >= 10) {
    // From the text 2024-03-05 10:20:00 the cuts at 0, 5 and 8 take 2024, 03 and 05; the time is
    // ignored.
    const std::string s = v.str();
    jd = xb::julianFromYmd(std::atoi(s.substr(0, 4).c_str()), std::atoi(s.substr(5, 2).c_str()), std::atoi(s.substr(8, 2).c_str()));
  }
  if (jd == 0) return false;
  today = Value::date(jd);
  return true;
}

// Replaces the shop's actions as a whole, whatever argument is given. The first batch clears the
// tables and loads the running actions, the second appends the agreed prices to two of the same
// tables, so the batches cannot change places.
bool s_eshop::web_akcceny(const Value&) {
  std::string shop;
  if (!web_link_ok || !remotePrefix(shop)) return false;
  Value today;
  if (!serverToday(today)) return false;
  auto a = oapp();
  const Value mdf = Value::character(a ? a->sqldatabaza : std::string());
  // Several firm databases may feed one shop: each then clears only its rows.
  const bool shared = xb::setting<bool>("e_eshorigmdf", false);
  // The condition and its parameter list must change together: the shared case has one question
  // mark and one value, the other has neither. The inserts write origmdf in both cases.
  const std::string mine = shared ? " WHERE origmdf = ?" : "";
  const std::vector<Value> mineP = shared ? std::vector<Value>{mdf} : std::vector<Value>{};
  // Both question marks take today, so an action that starts or ends today counts. In the inserts
  // they follow the one for origmdf, hence the parameter order mdf, today, today.
  const std::string heads = std::string("DZACAKC <= ? AND DKONAKC >= ? AND ISNULL(SKLAD, N'') <> N'WEB' AND N_P = N'P'") +
                            (xb::setting<bool>("e_eshakc01", false) ? " AND SKLAD = N'01'" : "");
  const std::string hc = "ID_AKCIA, PARTNER, POPIS, PARTSKUP, PARTRET, VYPREDAJ, DZACAKC, DKONAKC, LETAK, LETAK_TYP, POVOLZLAVA";
  sql_batch b;
  b.add("DELETE FROM " + shop + "web_druh_skl_akcia" + mine, mineP);
  b.add("INSERT INTO " + shop + "web_druh_skl_akcia (SKL_CISLO, P_C, P_CD, origmdf) SELECT SKL_CISLO, P_C, P_CD, ? FROM dbo.S_AKCIEWEB "
            "WHERE DZACAKC <= ? AND DKONAKC >= ?",
        {mdf, today, today});
  b.add("DELETE FROM " + shop + "web_akcie" + mine, mineP);
  b.add("INSERT INTO " + shop + "web_akcie (" + hc + ", origmdf) SELECT " + hc + ", ? FROM dbo.S_AKCCENY WHERE " + heads, {mdf, today, today});
  b.add("DELETE FROM " + shop + "web_akcie_ceny" + mine, mineP);
  // Repeats the condition of the action headers, so no price goes out for an action that is not
  // sent itself.
  b.add("INSERT INTO " + shop + "web_akcie_ceny (ID_AKCIA, SKL_CISLO, P_C, P_CD, origmdf) SELECT ID_AKCIA, SKL_CISLO, P_C, P_CD, ? FROM dbo.DRUH_SKL_CENY "
            "WHERE ID_AKCIA IN (SELECT ID_AKCIA FROM dbo.S_AKCCENY WHERE " + heads + ")",
        {mdf, today, today});
  if (!runbatch(sqlhndl(), b)) return false;

  // Agreed prices: every agreement not yet ended, also those starting later.
  const std::string dc = "ID_AKCIA, PARTNER, POPIS, PARTSKUP, PARTRET, DZACAKC, DKONAKC";
  sql_batch d;
  // Header and prices come from the same table under the same end-date test, so they stay in step.
  // An agreement that ends today still goes.
  d.add("INSERT INTO " + shop + "web_akcie (" + dc + ", origmdf) SELECT " + dc + ", ? FROM dbo.DRUH_SKL_DOHCENY WHERE DKONAKC >= ?", {mdf, today});
  d.add("INSERT INTO " + shop + "web_akcie_ceny (ID_AKCIA, SKL_CISLO, P_C, P_CD, origmdf) SELECT ID_AKCIA, SKL_CISLO, P_C, P_CD, ? FROM "
            "dbo.DRUH_SKL_DOHCENY WHERE DKONAKC >= ?",
        {mdf, today});
  if (!runbatch(sqlhndl(), d)) return false;

  // Discounts by partner category only.
  if (xb::setting<double>("s_zls", 0) == 4) {
    std::string into = "kluc", from = "LTRIM(RTRIM(d.skl_cislo))";
    // The target and source lists grow in step because INSERT with SELECT pairs columns by
    // position. The left join keeps a card without a group, and ISNULL turns its discounts into 0.
    for (int i = 1; i <= 35; ++i) {
      into += ", ZLAVA_" + std::to_string(i);
      from += ", ISNULL(k.zlava_" + std::to_string(i) + ", 0)";
    }
    sql_batch z;
    z.add("DELETE FROM " + shop + "WEB_KATZLAVA");
    z.add("INSERT INTO " + shop + "WEB_KATZLAVA (" + into + ") SELECT " + from +
          " FROM dbo.druh_skl d LEFT JOIN dbo.skl_skup k ON k.skupina = d.skupina WHERE LTRIM(RTRIM(ISNULL(d.wskupina, N''))) <> N''");
    if (!runbatch(sqlhndl(), z)) return false;
  }
  return true;
}

// With an id, that one action is replaced whatever its end date, and one no longer in S_AKCM just
// disappears from the shop. An empty or non-text id replaces the whole table.
bool s_eshop::web_akcm(const Value& cidakcia) {
  std::string shop;
  if (!web_link_ok || !remotePrefix(shop)) return false;
  const std::string cols = columns(kAkcm);
  sql_batch b;
  if (cidakcia.isText() && !xb::alltrim(cidakcia.str()).empty()) {
    const Value id = Value::number(std::atof(xb::alltrim(cidakcia.str()).c_str()));
    b.add("DELETE FROM " + shop + "web_akcm WHERE ID_AKCIA = ?", {id});
    b.add("INSERT INTO " + shop + "web_akcm (" + cols + ") SELECT " + cols + " FROM dbo.S_AKCM WHERE ID_AKCIA = ?", {id});
  } else {
    Value today;
    if (!serverToday(today)) return false;
    // An action that ends today is not sent.
    b.add("DELETE FROM " + shop + "web_akcm");
    b.add("INSERT INTO " + shop + "web_akcm (" + cols + ") SELECT " + cols + " FROM dbo.S_AKCM WHERE DKONAKC >= ?",
          {Value::date(today.julian() + 1)});
  }
  return runbatch(sqlhndl(), b);
}

bool s_eshop::web_akczp(const Value& cidakcia) {
  std::string shop;
  if (!web_link_ok || !remotePrefix(shop)) return false;
  const std::string head = "ID_AKCIA, PARTNER, PARTSKUP, PARTRET, DZACAKC, DKONAKC";
  // Differs from the target list only in its first name, ID_AKCZP for ID_AKCIA. The order must
  // stay the same in both, since the columns are paired by position.
  const std::string headSrc = "ID_AKCZP, PARTNER, PARTSKUP, PARTRET, DZACAKC, DKONAKC";
  sql_batch b;
  if (cidakcia.isText() && !xb::alltrim(cidakcia.str()).empty()) {
    const Value id = Value::number(std::atof(xb::alltrim(cidakcia.str()).c_str()));
    b.add("DELETE FROM " + shop + "web_akczp WHERE ID_AKCIA = ?", {id});
    b.add("DELETE FROM " + shop + "web_akczppol WHERE ID_AKCIA = ?", {id});
    b.add("INSERT INTO " + shop + "web_akczp (" + head + ") SELECT " + headSrc + " FROM dbo.S_AKCZP WHERE ID_AKCZP = ?", {id});
    b.add("INSERT INTO " + shop + "web_akczppol (ID_AKCIA, SKL_CISLO) SELECT ID_AKCZP, SKL_CISLO FROM dbo.S_AKCZPPOL WHERE ID_AKCZP = ?", {id});
  } else {
    Value today;
    if (!serverToday(today)) return false;
    // An action that ends on day 100 fails the test 100 >= 101 and is left out, the same rule as
    // in web_akcm.
    const Value tomorrow = Value::date(today.julian() + 1);
    b.add("DELETE FROM " + shop + "web_akczp");
    b.add("DELETE FROM " + shop + "web_akczppol");
    b.add("INSERT INTO " + shop + "web_akczp (" + head + ") SELECT " + headSrc + " FROM dbo.S_AKCZP WHERE DKONAKC >= ?", {tomorrow});
    // The subselect repeats the header's condition, so no item arrives without its action.
    b.add("INSERT INTO " + shop +
              "web_akczppol (ID_AKCIA, SKL_CISLO) SELECT ID_AKCZP, SKL_CISLO FROM dbo.S_AKCZPPOL WHERE ID_AKCZP IN "
              "(SELECT ID_AKCZP FROM dbo.S_AKCZP WHERE DKONAKC >= ?)",
          {tomorrow});
  }
  return runbatch(sqlhndl(), b);
}

}  // namespace trav

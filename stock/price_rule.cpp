// zistiprcenu: the selling price of the card row the caller selected — the
// level price, its foreign-currency value and the best special price of the
// card by partner, partner group, retail chain and warehouse.
#include <exception>
#include <optional>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/skladengine.h"
#include "stock/stock_lookup.h"
#include "stock/stock_work.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/object_members.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using stocklookup::numField;
using stocklookup::textField;

namespace {

// One special-price row of the card with its promotion's data.
struct Special {
  std::string partner, partskup, partret, sklad, mena;
  bool akcia = false, vypredaj = false, povolzlava = false;
  double id_akcia = 0, p_c = 0, p_cd = 0;
  // Day numbers, with 0 for no date. A dated row without an end never applies, while a missing
  // start counts as already begun.
  int32_t zac = 0, kon = 0;
  bool dated() const { return akcia || id_akcia > 0; }
};

// A negative index stands for a column the table does not have. The cell readers then return an
// empty value, so tables with fewer columns can still be read.
std::string cell(const std::vector<Value>& row, int i) {
  return i >= 0 && row[size_t(i)].isText() ? row[size_t(i)].str() : std::string();
}
double cellNum(const std::vector<Value>& row, int i) {
  return i >= 0 && row[size_t(i)].isNumeric() ? row[size_t(i)].toDouble() : 0;
}
// A flag may arrive as a logical or as a number, depending on the source, and any nonzero number
// counts as set.
bool cellFlag(const std::vector<Value>& row, int i) {
  if (i < 0) return false;
  const Value& v = row[size_t(i)];
  return v.kind() == xb::Kind::Logical ? v.asBool() : v.isNumeric() && v.toDouble() != 0;
}
int32_t cellDate(const std::vector<Value>& row, int i) {
  if (i < 0) return 0;
  const Value& v = row[size_t(i)];
  return v.kind() == xb::Kind::Date || v.kind() == xb::Kind::DateTime ? v.julian() : 0;
}

// Rows of a table as a result set: on a SQL firm the query on the second
// connection, else the rows of the opened table whose `keyCol` equals `key`.
std::optional<xb::odbc::ResultSet> rowsOf(const std::string& table, const char* keyCol, const Value& key, bool sql) {
  // Table and column names go straight into the text, so they must be fixed names from the code,
  // as in both calls below; only the key is bound as a parameter.
  if (sql) {
    auto app = oapp();
    return stocklookup::query(int(app->sqlhndl2), "select * from " + table + " where " + keyCol + " = ?p1", {key});
  }
  xb::Cursor* t = nullptr;
  {
    xb::SelectGuard keep;
    if (opendbf(table)) t = xb::session().cursor(table);
  }
  // No result at all means the table could not be opened, while a table without the key column
  // gives a result with fields but no rows. Callers test for both.
  if (!t) return std::nullopt;
  xb::odbc::ResultSet rs;
  rs.fields = t->fields();
  const int k = t->fieldIndex(keyCol);
  if (k < 0) return rs;
  const bool atEof = t->eof();
  const uint32_t was = t->recno();
  for (uint32_t r = 1; r <= t->reccount(); ++r) {
    t->go(r);
    if (t->deleted()) continue;
    Value v = t->get(k);
    // Only trailing blanks are ignored: "  12" matches "  12  " but not "12", since leading blanks
    // belong to the card number.
    const bool same = key.isText() ? v.isText() && xb::rtrim(v.str()) == xb::rtrim(key.str())
                                   : v.isNumeric() && v.toDouble() == key.toDouble();
    if (!same) continue;
    std::vector<Value> row;
    for (int i = 0; i < t->fieldCount(); ++i) row.push_back(t->get(i));
    rs.rows.push_back(std::move(row));
  }
  // The scan moved a cursor others may be using, so its row is restored, unless it stood at end of
  // file before.
  if (!atEof && was >= 1 && was <= t->reccount()) t->go(was);
  return rs;
}

using stockwork::memberText;
int32_t objDate(const std::shared_ptr<xb::Object>& o, const char* name) {
  Value v = xb::propertyValue(o, name);
  return v.kind() == xb::Kind::Date || v.kind() == xb::Kind::DateTime ? v.julian() : 0;
}
std::shared_ptr<xb::Object> objMember(const Value& v) { return v.kind() == xb::Kind::Object ? v.obj() : nullptr; }

// The first row of `rows` (indexes into `all`) that is clearance, else the
// first dated one, else the first.
const Special* best(const std::vector<const Special*>& rows) {
  // Within each class the order of the rows decides. Given a plain row, a dated one and a
  // clearance one, the clearance row wins wherever it stands; without it the dated row does.
  for (auto* r : rows)
    if (r->vypredaj) return r;
  for (auto* r : rows)
    if (r->dated()) return r;
  return rows.empty() ? nullptr : rows.front();
}

}  // namespace

// Results go back through the argument list: a[1] and a[2] take the price pair, a[3] and a[4]
// their foreign-currency values and a[5] the purchase price. Special prices are then searched by
// partner, group, chain and finally among the general rows, stopping at the first hit.
Value skladengine::zistiprcenu(Args& a) {
  const std::string alias =
      !a.empty() && a[0].isText() && !xb::alltrim(a[0].str()).empty() ? xb::lower(xb::alltrim(a[0].str())) : "druh_skl";
  // The five results, as the caller preset them (0 where not a number).
  if (a.empty()) a.push_back(Value::character(alias));
  // Exactly six slots from here on, so the fixed indexes below are valid however many arguments
  // the caller passed.
  a.resize(6);
  for (size_t i = 1; i < 6; ++i)
    if (!a[i].isNumeric()) a[i] = Value::number(0);
  auto& s = xb::session();
  // Opening price tables and reading rows may change the selected area, so the exits after the
  // card is found go through this to give the caller its card area back.
  auto selectCard = [&] {
    if (s.used(alias)) s.select(alias);
  };
  try {
    xb::Cursor* card = s.cursor(alias);
    if (!card) return Value::logical(false);
    auto app = oapp();
    const bool sql = app && app->lsql;
    const std::string home = xb::upper(xb::alltrim(xb::setting<std::string>("e_mena", "")));

    // 1. Level.
    int level = int(ncenuroven);
    // For `praca` cards on documents of letter "V", level 0 is replaced by the level set in
    // v_cubo. A level the caller chose explicitly is kept.
    const bool praca = stocklookup::flagField(*card, "praca");
    if (praca && level == 0 && app && xb::upper(xb::alltrim(app->ctypapl)) == "V")
      level = int(xb::setting<double>("v_cubo", 0));
    // 2. The level price.
    lakccena = false;
    a[5] = Value::number(numField(*card, "pos_ncena"));
    const double dan = numField(*card, "dan");
    auto put = [&](double c, double cd) {
      a[1] = Value::number(c);
      a[2] = Value::number(cd);
    };
    // A level without a case here leaves a[1] and a[2] as the caller preset them.
    switch (level) {
      case 1: put(numField(*card, "p_ci"), numField(*card, "p_cdi")); break;
      case 2: put(numField(*card, "p_cii"), numField(*card, "p_cdii")); break;
      case 3: put(numField(*card, "p_ciii"), numField(*card, "p_cdiii")); break;
      // Ends at once, before the conversion and the search, so that no special price can replace
      // the zeros.
      case 4:
        put(0, 0);
        selectCard();
        return Value::logical(true);
      // The second price adds the tax rate and is rounded to one decimal: 10.37 at 20 percent is
      // 12.444 and becomes 12.4.
      case 8: {
        const double nc = numField(*card, "pos_ncena");
        put(nc, xb::roundHalfAway(nc * (1 + dan / 100), 1));
        break;
      }
      case 9: {
        const double nc = numField(*card, "prie_ncena");
        put(nc, xb::roundHalfAway(nc * (1 + dan / 100), 1));
        break;
      }
      default: break;
    }
    // 3. Currency.
    if (nkurz != 1 && nkurz != 0) {
      // The rate is read in opposite directions. At 25, an amount of 100 becomes 2500 when the
      // home currency is EUR and 4 otherwise. Rates 0 and 1 mean no conversion, which also keeps
      // the division away from zero.
      const double c = a[1].toDouble(), cd = a[2].toDouble();
      a[3] = Value::number(home == "EUR" ? c * nkurz : c / nkurz);
      a[4] = Value::number(home == "EUR" ? cd * nkurz : cd / nkurz);
    }
    // 4. Whether special prices are searched.
    const std::string vyd = xb::upper(xb::alltrim(prvyd));
    bool search = false;
    if (vyd == "V" || vyd == "O" || vyd == "R") search = xb::setting<bool>("s_cepa", false);
    if (xb::upper(xb::setting<std::string>("e_regfir", "")).find("PELORN") != std::string::npos &&
        !xb::alltrim(ckasa).empty() && xb::setting<bool>("s_noodb", false))
      search = false;
    // Decided last and from its own setting, so the exception above has no effect on receipts.
    if (vyd == "P") search = xb::setting<bool>("s_cenp", false);
    // 5.
    lakccena = false;
    nid_akcia = 0;
    lakczlava = false;
    if (!search) {
      selectCard();
      return Value::logical(true);
    }
    // 6. Candidates.
    const bool receipt = vyd == "P";
    const bool transfer = vyd == "R";
    // Leading blanks are part of a right-aligned stock number.
    const Value cardNo = Value::character(xb::rtrim(textField(*card, "skl_cislo")));
    std::vector<Special> all;
    auto h = host();
    std::string docWh;
    if (auto v = objMember(hostMember("vskladu"))) docWh = memberText(v, "value");
    if (auto rs = rowsOf(receipt ? "druh_skl_nceny" : "druh_skl_ceny", "skl_cislo", cardNo, sql)) {
      const int iP = rs->field("partner"), iG = rs->field("partskup"), iR = rs->field("partret"),
                iA = rs->field("akcia"), iId = rs->field("id_akcia"), iZ = rs->field("zac_ob"),
                iK = rs->field("kon_ob"), iM = rs->field("mena"), iC = rs->field("p_c"), iCd = rs->field("p_cd");
      for (const auto& row : rs->rows) {
        Special sp;
        sp.partner = xb::alltrim(cell(row, iP));
        sp.partskup = xb::alltrim(cell(row, iG));
        sp.partret = receipt ? std::string() : xb::alltrim(cell(row, iR));
        sp.akcia = cellFlag(row, iA);
        // The promotion number may be stored as text or as a number. Both end as a number, and 0
        // means no promotion.
        sp.id_akcia = iId >= 0 && row[size_t(iId)].isText() ? xb::val(row[size_t(iId)].str()) : cellNum(row, iId);
        sp.zac = cellDate(row, iZ);
        sp.kon = cellDate(row, iK);
        sp.mena = xb::upper(xb::alltrim(cell(row, iM)));
        sp.p_c = cellNum(row, iC);
        sp.p_cd = cellNum(row, iCd);
        // The promotion's own record overrides the dates, currency and customer fields of the
        // price row, and adds the warehouse. On a transfer the customer fields are blanked, which
        // makes the promotion count as a general price.
        if (!receipt && sp.id_akcia > 0) {
          auto pr = rowsOf("s_akcceny", "id_akcia", Value::number(sp.id_akcia), sql);
          if (!pr || pr->rows.empty()) continue;  // its promotion is gone
          const auto& p = pr->rows.front();
          sp.zac = cellDate(p, pr->field("dzacakc"));
          sp.kon = cellDate(p, pr->field("dkonakc"));
          sp.sklad = xb::alltrim(cell(p, pr->field("sklad")));
          sp.mena = xb::upper(xb::alltrim(cell(p, pr->field("mena"))));
          sp.vypredaj = cellFlag(p, pr->field("vypredaj"));
          sp.povolzlava = cellFlag(p, pr->field("povolzlava"));
          sp.partner = transfer ? std::string() : xb::alltrim(cell(p, pr->field("partner")));
          sp.partskup = transfer ? std::string() : xb::alltrim(cell(p, pr->field("partskup")));
          sp.partret = transfer ? std::string() : xb::alltrim(cell(p, pr->field("partret")));
        }
        all.push_back(std::move(sp));
      }
    }
    // 7.
    if (all.empty()) {
      selectCard();
      return Value::logical(true);
    }
    auto fa = faObject();
    // Prices are judged by the day of the document, not of the entry. An order with a delivery
    // term uses that term, other documents their `datum`, and today serves only when neither is
    // filled.
    int32_t date = xb::today();
    if (fa) {
      const int32_t term = objDate(fa, "dattermin"), datum = objDate(fa, "datum");
      if ((lobjed || lvyuctobj) && term != 0) date = term;
      else if (datum != 0) date = datum;
    }
    // These are pointers into `all`, which must not grow or be reordered from here on, or they
    // would dangle.
    std::vector<const Special*> rows;
    const std::string target = xb::alltrim(memberText(fa, "csklad"));
    const std::string cmenaU = xb::upper(xb::alltrim(cmena));
    // Both ends of the period belong to it, so a promotion from day 100 to day 110 still applies
    // on day 110. The currency test works only for documents in a foreign currency; in the home
    // currency rows of every currency stay in.
    for (const auto& sp : all) {
      // 8. Warehouse.
      if (!sp.sklad.empty() && sp.sklad != (transfer ? target : xb::alltrim(docWh))) continue;
      // 9. Period.
      if (sp.dated() && !(sp.zac <= date && sp.kon != 0 && date <= sp.kon)) continue;
      // 10. Currency.
      if (!cmenaU.empty() && cmenaU != home && sp.mena != cmenaU) continue;
      rows.push_back(&sp);
    }
    // 11. The document's partner.
    std::string partner;
    // A transfer has no customer, so the partner stays empty and all three customer searches below
    // are skipped.
    if (!transfer) {
      if (h && xb::upper(xb::alltrim(memberText(h, "Name"))) == "S_BUFFER")
        partner = xb::alltrim(memberText(objMember(hostMember("buffer")), "c_partner"));
      if (fa && fa->hasProperty("partner")) partner = xb::alltrim(memberText(fa, "partner"));
    }
    // 12. Search.
    const Special* win = nullptr;
    auto anyBound = [&](auto field) {
      for (auto* r : rows)
        if (!(r->*field).empty()) return true;
      return false;
    };
    // Gives the partner's group and chain, already trimmed. The cursor is deliberately left on the
    // row found and is put back only when the search fails.
    auto partnerRow = [&]() -> std::optional<std::pair<std::string, std::string>> {
      xb::Cursor* p = s.cursor("partner");
      if (!p) return std::nullopt;
      const bool atEof = p->eof();
      const uint32_t was = p->recno();
      std::optional<std::pair<std::string, std::string>> out;
      for (uint32_t r = 1; r <= p->reccount() && !out; ++r) {
        p->go(r);
        if (!p->deleted() && xb::alltrim(textField(*p, "partner")) == partner)
          out = std::make_pair(xb::alltrim(textField(*p, "pskupina")), xb::alltrim(textField(*p, "id_obret")));
      }
      // The partner table stays on the document's partner.
      if (!out && !atEof && was >= 1 && was <= p->reccount()) p->go(was);
      return out;
    };
    // The partner's own rows come first. A hit here means group, chain and general prices are not
    // looked at, even if they are lower.
    if (!partner.empty() && anyBound(&Special::partner)) {
      std::vector<const Special*> mine;
      for (auto* r : rows)
        if (r->partner == partner) mine.push_back(r);
      win = best(mine);
    }
    std::optional<std::pair<std::string, std::string>> prow;
    if (!win && !partner.empty() && xb::setting<bool>("p_zarsku", false) && anyBound(&Special::partskup)) {
      prow = partnerRow();
      const std::string group = prow ? prow->first : std::string();
      const Special* first = nullptr;
      // The row's group is matched as a prefix of the partner's: a partner in "A12" fits rows for
      // "A1" as well as "A12". The first fitting row settles the group, and only rows with exactly
      // that text then compete.
      for (auto* r : rows)
        if (!r->partskup.empty() && group.compare(0, r->partskup.size(), r->partskup) == 0) {
          first = r;
          break;
        }
      if (first) {
        std::vector<const Special*> same;
        for (auto* r : rows)
          if (r->partskup == first->partskup) same.push_back(r);
        win = best(same);
      }
    }
    if (!win && !partner.empty() && xb::setting<bool>("p_retzar", false) && anyBound(&Special::partret)) {
      // The partner row is looked up only if the group search has not already done so.
      if (!prow) prow = partnerRow();
      const std::string chain = prow ? prow->second : std::string();
      std::vector<const Special*> same;
      // Chains must be equal in full, unlike groups. The empty test keeps a partner without a
      // chain from matching the rows that name none.
      if (!chain.empty())
        for (auto* r : rows)
          if (r->partret == chain) same.push_back(r);
      win = best(same);
    }
    if (!win) {
      // General rows are those naming no partner, group or chain. Clearance still goes first, but
      // dated rows get no preference over undated ones here; the first row wins.
      std::vector<const Special*> general;
      for (auto* r : rows)
        if (r->partner.empty() && r->partskup.empty() && r->partret.empty()) general.push_back(r);
      for (auto* r : general)
        if (r->vypredaj) {
          win = r;
          break;
        }
      if (!win && !general.empty()) win = general.front();
    }
    // 13. Apply.
    if (win) {
      // On a receipt the special price is a purchase price, so it replaces a[5] and leaves the
      // selling prices alone.
      if (receipt) {
        a[5] = Value::number(win->p_c);
        lakccena = true;
      } else {
        // A price in a foreign currency goes only to a[3], and the level price stays in a[1] and
        // a[2]. A price in the home currency, or with none given, replaces that pair.
        if (!win->mena.empty() && win->mena != home) a[3] = Value::number(win->p_c);
        else put(win->p_c, win->p_cd);
        lakccena = true;
        nid_akcia = win->id_akcia;
        lakczlava = win->povolzlava;
      }
    }
    selectCard();
    return Value::logical(true);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    selectCard();
    return Value::logical(false);
  }
}

}  // namespace trav

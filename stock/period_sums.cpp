// Period summaries in purchase value: the period's issues per document and
// stock group (w_sumvysk) and the turnover of the document list per
// warehouse (w_sumobrdokl). Issues count by their pairing rows plus their
// returns at their own price. The work sums are kept in memory.
#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "stock/skladengine.h"
#include "stock/stock_tables.h"
#include "stock/stock_work.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
namespace sw = stockwork;

namespace {

// A variable that is missing, not a date, or an empty date gives the fallback. The callers pass 0
// and the largest 32-bit number, which leaves the period open at that end.
int32_t periodDay(const char* name, int32_t fallback) {
  auto& vs = xb::vars();
  if (vs.type(name) != 'D') return fallback;
  const Value v = vs.get(name);
  return v.julian() > 0 ? v.julian() : fallback;
}

void replaceCursor(const std::string& alias) {
  auto& s = xb::session();
  // A cursor left from an earlier run is closed first, so that its alias is free for the new one.
  if (s.used(alias)) s.closeAlias(alias);
}

// Takes type and width from the source table, so that copied values fit; the given ones apply only
// when the column is absent. `name` must be in lower case, as it is compared with the lower-cased
// field name.
xb::FieldDef fieldOf(const xb::Cursor& c, const char* name, char type, int width, int dec = 0) {
  for (const auto& f : c.fields())
    if (xb::lower(f.name) == name) return xb::dbf::field(name, f.type, f.width, f.decimals);
  return xb::dbf::field(name, type, width, dec);
}

struct Header {
  // The header columns that each output row of the document starts from.
  xb::Row row;
  int32_t day = 0;
  std::string dod_list, druh_poh, pr_vyd;
};

struct Sums {
  // The amounts are added up, but zlava is overwritten by each counted movement row and ends as
  // the last one's.
  double nak_cena = 0, cena = 0, cenadph = 0, dph = 0, zlava = 0;
  std::string sklad;
};

}  // namespace

// Reads the headers of the period, then the movement rows and then the pairing rows, adding up by
// document, stock group and location prefix. It leaves two cursors: _spohyby with the single
// movements and sdlistysku with the sums. False when one of the four tables is not available or an
// error was shown.
Value skladengine::w_sumvysk(Args&) {
  try {
    auto& s = xb::session();
    xb::SelectGuard keep;
    const int32_t from = periodDay("zac_ob", 0), to = periodDay("kon_ob", 0x7fffffff);
    xb::Cursor* dokl = sw::ensureOpen("skl_dokl");
    xb::Cursor* poh = sw::ensureOpen("skl_poh");
    xb::Cursor* cards = sw::ensureOpen("druh_skl");
    xb::Cursor* pnc = sw::ensureOpen("skl_pnc");
    if (!dokl || !poh || !cards || !pnc) return Value::logical(false);
    // Without the setting the prefix stays empty for all cards, so the sums are not split by
    // location.
    const int prefix = luctpodlakarty ? 6 : 0;
    // Cards: group and location prefix.
    std::map<std::string, std::pair<std::string, std::string>> card;
    for (uint32_t r = 1; r <= cards->reccount(); ++r) {
      cards->go(r);
      if (cards->deleted()) continue;
      std::string loc = prefix ? xb::left(sw::text(*cards, "location"), prefix) : std::string();
      card[sw::text(*cards, "skl_cislo")] = {sw::text(*cards, "skupina"), loc};
    }
    std::map<std::string, Header> heads;
    const char* headCols[] = {"datum", "pr_vyd", "dod_list", "zauct", "partner", "faktura",
                              "stredisko", "zakazka", "druh_poh"};
    for (uint32_t r = 1; r <= dokl->reccount(); ++r) {
      dokl->go(r);
      if (dokl->deleted()) continue;
      const int32_t day = sw::day(*dokl, "datum");
      // Both ends of the period count. Documents with a filled archiv and those of kind "R" stay
      // out, and because the later steps look documents up in `heads`, their rows drop out as
      // well.
      if (day < from || day > to || !sw::text(*dokl, "archiv").empty() || sw::text(*dokl, "pr_vyd") == "R") continue;
      Header h;
      h.day = day;
      h.dod_list = sw::text(*dokl, "dod_list");
      h.druh_poh = sw::text(*dokl, "druh_poh");
      h.pr_vyd = sw::text(*dokl, "pr_vyd");
      for (const char* f : headCols)
        if (dokl->hasField(f)) h.row.set(f, dokl->get(f));
      h.row.set("sklad", dokl->get("sklad"));
      heads[sw::text(*dokl, "id_dl")] = h;
    }
    // _spohyby: the period's movement rows with header, group and prefix.
    const stock::KeyWidths w = stock::keyWidths();
    replaceCursor("_spohyby");
    xb::Cursor& sp = s.createCursor(
        "_spohyby",
        {xb::dbf::field("id_dl", 'C', stock::kIdDlWidth), fieldOf(*dokl, "datum", 'D', 8),
         xb::dbf::field("dod_list", 'C', stock::kDodListWidth), xb::dbf::field("druh_poh", 'C', 2),
         xb::dbf::field("pr_vyd", 'C', 1), xb::dbf::field("sklad", 'C', stock::kSkladWidth),
         xb::dbf::field("skl_cislo", 'C', w.sklcis), fieldOf(*poh, "mnozstvo", 'N', 12, 3),
         fieldOf(*poh, "nak_cena", 'N', 12, 3), fieldOf(*poh, "pr_cena", 'N', 12, 3),
         fieldOf(*poh, "pr_cenadph", 'N', 12, 2), fieldOf(*poh, "dan", 'N', 5, 2), fieldOf(*poh, "zlavap", 'N', 6, 2),
         xb::dbf::field("skupina", 'C', w.skup), xb::dbf::field("strkarta", 'C', 6)});
    using Key = std::tuple<std::string, std::string, std::string>;  // document, group, prefix
    std::map<Key, Sums> sums;
    std::vector<Key> order;
    // Finds the sums of a key or starts them at zero. `order` gets a key once, on first use, and
    // later drives the output. The reference stays valid while more keys are added, as a std::map
    // does not move its elements.
    auto slot = [&](const Key& k) -> Sums& {
      auto it = sums.find(k);
      if (it == sums.end()) {
        order.push_back(k);
        it = sums.emplace(k, Sums{}).first;
      }
      return it->second;
    };
    std::map<std::string, bool> withRows;
    for (uint32_t r = 1; r <= poh->reccount(); ++r) {
      poh->go(r);
      if (poh->deleted()) continue;
      const std::string id = sw::text(*poh, "id_dl");
      auto h = heads.find(id);
      if (h == heads.end()) continue;
      withRows[id] = true;
      const auto cd = card.find(sw::text(*poh, "skl_cislo"));
      // A card that is unknown or deleted does not lose its movement; it is counted under an empty
      // group and prefix.
      const std::string grp = cd == card.end() ? "" : cd->second.first;
      const std::string pre = cd == card.end() ? "" : cd->second.second;
      // A copy of the header's columns, over which the movement's own values are laid: pr_vyd and
      // sklad are replaced by those of the movement where its table has them.
      xb::Row row = h->second.row;
      row.set("id_dl", Value::character(id)).set("dod_list", Value::character(h->second.dod_list));
      for (const char* f : {"pr_vyd", "sklad", "skl_cislo", "mnozstvo", "nak_cena", "pr_cena", "pr_cenadph", "dan",
                            "zlavap"})
        if (poh->hasField(f)) row.set(f, poh->get(f));
      row.set("skupina", Value::character(grp)).set("strkarta", Value::character(pre));
      sp.appendRow(row);
      // Sales side: issue rows outside transfers; returns give the value.
      if (sw::text(*poh, "pr_vyd") != "V" || h->second.druh_poh == "09") continue;
      const double q = sw::num(*poh, "mnozstvo"), pc = sw::num(*poh, "pr_cena");
      Sums& x = slot({id, grp, pre});
      // Only returns are valued here: -2 pieces at 5 add -10. Issued quantities get their purchase
      // value from the pairing rows below, and adding them here too would count them twice.
      if (q < 0) x.nak_cena += sw::num(*poh, "nak_cena") * q;
      x.cena += q * pc;
      x.cenadph += q * sw::num(*poh, "pr_cenadph");
      // Tax on the line's value: 3 pieces at 10 with a rate of 20 give 30 in cena and 6 in dph.
      x.dph += q * pc * sw::num(*poh, "dan") / 100;
      x.zlava = sw::num(*poh, "zlavap");
      x.sklad = sw::text(*poh, "sklad");
    }
    for (const auto& [id, h] : heads) {
      // A document without movements still appears in _spohyby, with its header columns alone. It
      // gets no line in sdlistysku unless a pairing row creates one.
      if (withRows.count(id)) continue;
      xb::Row row = h.row;
      row.set("id_dl", Value::character(id)).set("dod_list", Value::character(h.dod_list));
      sp.appendRow(row);
    }
    // Pairing side: the issue's pairing rows (as the view svydajenc gives them).
    for (uint32_t r = 1; r <= pnc->reccount(); ++r) {
      pnc->go(r);
      if (pnc->deleted() || sw::text(*pnc, "pr_vyd") != "V") continue;
      const std::string id = sw::text(*pnc, "id_dl");
      auto h = heads.find(id);
      if (h == heads.end() || h->second.druh_poh == "09") continue;
      const auto cd = card.find(sw::text(*pnc, "skl_cislo"));
      Sums& x = slot({id, cd == card.end() ? "" : cd->second.first, cd == card.end() ? "" : cd->second.second});
      // An issue paired as 3 pieces at 10 and 2 at 12 adds 54. With the return of -10 from above,
      // the group ends at 44.
      x.nak_cena += sw::num(*pnc, "nak_cena") * sw::num(*pnc, "mnozstvo");
      // The warehouse of the movement row has precedence; the pairing row fills it only where none
      // is known.
      if (x.sklad.empty()) x.sklad = sw::text(*pnc, "sklad");
    }
    replaceCursor("sdlistysku");
    std::vector<xb::FieldDef> f = {xb::dbf::field("id_dl", 'C', stock::kIdDlWidth),
                                   xb::dbf::field("skupina", 'C', w.skup),
                                   xb::dbf::field("sklad", 'C', stock::kSkladWidth),
                                   xb::dbf::field("strkarta", 'C', 6),
                                   xb::dbf::field("zlava", 'N', 6, 2),
                                   xb::dbf::field("nak_cena", 'N', 18, 4),
                                   xb::dbf::field("cena", 'N', 18, 4),
                                   xb::dbf::field("cenadph", 'N', 18, 4),
                                   xb::dbf::field("dph", 'N', 18, 4)};
    // The same test as when the headers were read, so the cursor has a field for each header
    // column that the rows carry.
    for (const char* c : headCols)
      if (dokl->hasField(c)) f.push_back(fieldOf(*dokl, c, 'C', 10));
    xb::Cursor& out = s.createCursor("sdlistysku", f);
    // By day, document number and document key. The sort is stable, so the groups of one document
    // keep the order in which they were first met. Each key's document was found in `heads`
    // before, so the lookups here add nothing to the map.
    std::stable_sort(order.begin(), order.end(), [&](const Key& a, const Key& b) {
      const Header &ha = heads[std::get<0>(a)], &hb = heads[std::get<0>(b)];
      return std::tie(ha.day, ha.dod_list, std::get<0>(a)) < std::tie(hb.day, hb.dod_list, std::get<0>(b));
    });
    for (const Key& k : order) {
      const Sums& x = sums[k];
      xb::Row row = heads[std::get<0>(k)].row;
      row.set("id_dl", Value::character(std::get<0>(k))).set("skupina", Value::character(std::get<1>(k)));
      row.set("strkarta", Value::character(std::get<2>(k))).set("sklad", Value::character(x.sklad));
      row.set("zlava", Value::number(x.zlava)).set("nak_cena", Value::number(x.nak_cena));
      row.set("cena", Value::number(x.cena)).set("cenadph", Value::number(x.cenadph)).set("dph", Value::number(x.dph));
      out.appendRow(row);
    }
    out.goTop();
    sp.goTop();
    return Value::logical(true);
  } catch (const std::exception& ex) {
    xb::messageBox(ex.what(), 48);
    return Value::logical(false);
  }
}

// Adds up the open document list twice: `total` from its beginning to the end of the period, for
// the closing stock, and `period` for the turnover within it. False when the list is not open.
Value skladengine::w_sumobrdokl(Args&) {
  try {
    auto& s = xb::session();
    xb::Cursor* list = s.cursor("sdlisty");
    if (!list) return Value::logical(false);
    xb::SelectGuard keep;
    const int32_t from = periodDay("zac_ob", 0), to = periodDay("kon_ob", 0x7fffffff);
    struct Turn {
      double prijem = 0, vydaj = 0;
    };
    std::map<std::string, Turn> period, total;
    // The list belongs to the caller, so its position is noted and put back after the walk; 0
    // means that it stood past the end and there is no row to return to.
    const uint32_t at = list->eof() ? 0 : list->recno();
    for (uint32_t r = 1; r <= list->reccount(); ++r) {
      list->go(r);
      if (list->deleted()) continue;
      const int32_t day = sw::day(*list, "datum");
      if (day > to) continue;
      const std::string pv = sw::text(*list, "pr_vyd");
      const std::string from_wh = sw::text(*list, "sklad"), to_wh = sw::text(*list, "csklad");
      // Compared as a number, so "7" and "07" are the same.
      const bool carried = xb::val(sw::text(*list, "druh_poh")) == 7;
      const double v = sw::num(*list, "nak_cena");
      const bool inPeriod = day >= from;
      // A carried receipt belongs to the closing stock but not to the period's turnover. With 500
      // carried, 200 received and 50 issued, all within the period, `total` has receipts of 700
      // and closes at 650, while `period` shows 200 and 50.
      auto add = [&](std::map<std::string, Turn>& m, bool withCarried) {
        if (pv == "P" && (withCarried || !carried)) m[from_wh].prijem += v;
        else if (pv == "V") m[from_wh].vydaj += v;
        else if (pv == "R") {
          m[to_wh].prijem += v;
          m[from_wh].vydaj += v;
        }
      };
      add(total, true);
      if (inPeriod) add(period, false);
    }
    if (at) list->go(at);
    const xb::FieldDef whs = xb::dbf::field("sklad", 'C', stock::kSkladWidth);
    auto n = [](const char* name) { return xb::dbf::field(name, 'N', 12, 2); };
    replaceCursor("_konstav");
    xb::Cursor& k = s.createCursor("_konstav", {whs, n("prijem"), n("vydaj"), n("konstav")});
    for (const auto& [wh, t] : total) {
      xb::Row row;
      row.set("sklad", Value::character(wh)).set("prijem", Value::number(t.prijem)).set("vydaj", Value::number(t.vydaj));
      row.set("konstav", Value::number(t.prijem - t.vydaj));
      k.appendRow(row);
    }
    k.goTop();
    replaceCursor("_obrcel");
    xb::Cursor& o = s.createCursor("_obrcel", {whs, n("pocstav"), n("prijem"), n("vydaj"), n("konstav")});
    // Only warehouses with a counted document in the period get a row here, while _konstav also
    // has those whose documents are all older. The map puts the rows in warehouse order.
    for (const auto& [wh, t] : period) {
      xb::Row row;
      row.set("sklad", Value::character(wh)).set("prijem", Value::number(t.prijem)).set("vydaj", Value::number(t.vydaj));
      o.appendRow(row);
    }
    o.goTop();
    return Value::logical(true);
  } catch (const std::exception& ex) {
    xb::messageBox(ex.what(), 48);
    return Value::logical(false);
  }
}

}  // namespace trav

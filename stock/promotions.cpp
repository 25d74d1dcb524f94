// Marketing and item-list promotions of a document and the material status
// of an order's lines.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "frame/opendbf.h"
#include "stock/job_rows.h"
#include "stock/order_support.h"
#include "stock/skladengine.h"
#include "stock/stock_tables.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace trav {

using xb::Value;
using jobrows::trimmed;

namespace {

// An alias that is already in use is shared as it stands, so callers must position the record
// themselves before reading. False means the table could not be opened.
bool openQuiet(const char* name) {
  xb::SelectGuard keep;
  if (xb::session().used(name)) return true;
  return opendbf(Value::character(name));
}

// Anything but a date counts as day 0. As a start bound that admits every day from 0 upward, as an
// end bound it admits none after day 0.
int32_t dayOf(const Value& v) { return v.kind() == xb::Kind::Date ? v.julian() : 0; }

// Blank parts are dropped, so "A, ,B" gives "A" and "B" and an empty list gives nothing.
std::vector<std::string> splitList(const std::string& list) {
  std::vector<std::string> out;
  size_t from = 0;
  // The test is `<=` because a trailing comma leaves `from` equal to the size; `substr` accepts
  // that position and yields an empty part, and the next step moves past the end.
  while (from <= list.size()) {
    size_t comma = list.find(',', from);
    if (comma == std::string::npos) comma = list.size();
    std::string part = xb::alltrim(list.substr(from, comma - from));
    if (!part.empty()) out.push_back(part);
    from = comma + 1;
  }
  return out;
}

// The promotions of `table` valid on `day` for `partner` (steps shared by the
// marketing and the item-list promotions): their record numbers in table
// order; the partner's group and chain are left in `aktpart`.
std::vector<uint32_t> validPromotions(const char* table, int32_t day, const std::string& partner) {
  std::vector<uint32_t> rows;
  if (!openQuiet(table)) return rows;
  xb::Cursor& t = xb::session().need(table);
  const uint32_t n = t.reccount();
  for (uint32_t r = 1; r <= n; ++r) {
    t.go(r);
    if (t.deleted()) continue;
    // Both bounds are inclusive: a promotion from day 10 to day 12 still holds on day 12 and is
    // out on day 13.
    const int32_t from = dayOf(t.get("dzacakc")), to = dayOf(t.get("dkonakc"));
    if (from <= day && day <= to) rows.push_back(r);
  }
  // Narrows `rows` in place and keeps their order. The table is positioned on each record before
  // `pred` runs, so a predicate simply reads the current record of `t`.
  auto keep = [&](auto pred) {
    std::vector<uint32_t> left;
    for (uint32_t r : rows) {
      t.go(r);
      if (pred()) left.push_back(r);
    }
    rows.swap(left);
  };
  // When nothing passes the date or the partner test, the function returns before `aktpart` is
  // rebuilt, and a cursor of that name from an earlier call stays as it was.
  if (rows.empty()) return rows;
  keep([&] {
    const std::string p = trimmed(t, "partner");
    // A promotion without a partner is open to everybody; one with a partner needs the same
    // trimmed code.
    return p.empty() || p == partner;
  });
  if (rows.empty()) return rows;
  std::string group, chain;
  {
    using xb::dbf::field;
    const stock::KeyWidths w = stock::keyWidths();
    std::vector<xb::FieldDef> f = {field("partner", 'C', w.partner), field("pskupina", 'C', 10), field("id_obret", 'C', 10)};
    // The first undeleted record with the partner's code decides. If there is none, or the table
    // cannot be opened, group and chain stay empty and `aktpart` still gets its one row.
    if (openQuiet("partner")) {
      xb::Cursor& p = xb::session().need("partner");
      for (uint32_t r = 1; r <= p.reccount(); ++r) {
        p.go(r);
        if (p.deleted() || trimmed(p, "partner") != partner) continue;
        group = trimmed(p, "pskupina");
        chain = trimmed(p, "id_obret");
        break;
      }
    }
    auto& s = xb::session();
    // The alias has to be free before the cursor is created again under the same name.
    if (s.used("aktpart")) s.closeAlias("aktpart");
    xb::SelectGuard sel;
    xb::Cursor& a = s.createCursor("aktpart", f);
    a.appendBlank();
    a.replace({{"partner", Value::character(partner)},
               {"pskupina", Value::character(group)},
               {"id_obret", Value::character(chain)}});
  }
  // A partner without a group (chain) has no group-bound (chain-bound)
  // promotion.
  keep([&] {
    const std::string g = trimmed(t, "partskup");
    return g.empty() || g == group;
  });
  if (rows.empty()) return rows;
  // The tests add up: a promotion that names both a group and a chain must match the partner in
  // both.
  keep([&] {
    const std::string c = trimmed(t, "partret");
    return c.empty() || c == chain;
  });
  return rows;
}

// A missing or non-text argument becomes an empty string. Used as the partner, it leaves only
// promotions that name no partner.
std::string argText(const skladengine::Args& a, size_t i) {
  return i < a.size() && a[i].isText() ? xb::alltrim(a[i].str()) : std::string();
}

}  // namespace

// Splits the valid promotions into bonus and informative ones, publishes them as `akcmbonus` and
// `akcminfo`, and returns the id of the first bonus promotion. Zero stands for no valid promotion,
// for informative ones alone and for a failure. With no valid promotion the function returns
// before either cursor is touched.
Value skladengine::zisti_markakc(Args& a) {
  try {
    const int32_t day = a.empty() ? 0 : dayOf(a[0]);
    const std::string partner = argText(a, 1);
    std::vector<uint32_t> rows = validPromotions("s_akcm", day, partner);
    if (rows.empty()) return Value::number(0);
    auto& s = xb::session();
    xb::Cursor& t = s.need("s_akcm");
    // The fields are copied out of the table, so sorting and writing the cursors need no further
    // moves in `s_akcm`.
    struct Promo {
      double id;
      std::string popis, partner, group, chain, type;
      bool info;
    };
    std::vector<Promo> bonus, info;
    for (uint32_t r : rows) {
      t.go(r);
      Promo p{orders::num(t, "id_akcia"), trimmed(t, "popis"), trimmed(t, "partner"), trimmed(t, "partskup"),
              trimmed(t, "partret"), trimmed(t, "id_objtyp"), xb::upper(trimmed(t, "typakc")) == "I"};
      (p.info ? info : bonus).push_back(p);
    }
    // Partner-bound first, then group-bound, chain-bound, general ones.
    std::stable_sort(bonus.begin(), bonus.end(), [](const Promo& x, const Promo& y) {
      // A filled string compares greater than an empty one, so the descending order puts bound
      // promotions first: ("P1", "", "") precedes ("", "G1", ""), which precedes ("", "", "C1").
      // The surviving rows carry either the partner's own code or a blank in each key, so ties are
      // common, and the stable sort leaves those in table order.
      return std::tie(x.partner, x.group, x.chain) > std::tie(y.partner, y.group, y.chain);
    });
    std::map<std::string, bool> delivered;
    if (openQuiet("o_typy")) {
      xb::Cursor& ty = s.need("o_typy");
      for (uint32_t r = 1; r <= ty.reccount(); ++r) {
        ty.go(r);
        // `emplace` keeps the first entry, so with a duplicate `id_objtyp` the earliest undeleted
        // record decides.
        if (!ty.deleted()) delivered.emplace(trimmed(ty, "id_objtyp"), orders::logical(ty, "rozvozy"));
      }
    }
    using xb::dbf::field;
    xb::SelectGuard sel;
    // The old cursor goes even when there is no bonus now; otherwise rows of a previous partner or
    // day would pass for current ones.
    if (s.used("akcmbonus")) s.closeAlias("akcmbonus");
    if (!bonus.empty()) {
      xb::Cursor& c = s.createCursor("akcmbonus", {field("id_akcia", 'N', 10, 0), field("popis", 'C', 40),
                                                   field("bonuspoc", 'N', 2, 0), field("id_objtyp", 'C', 3),
                                                   field("rozvozy", 'L', 1), field("id_obj", 'C', 14)});
      for (const Promo& p : bonus) {
        // An order type that was not found in `o_typy` is treated as delivered, so `rozvozy`
        // becomes true.
        auto it = delivered.find(p.type);
        c.appendBlank();
        c.replace({{"id_akcia", Value::number(p.id)},
                   {"popis", Value::character(p.popis)},
                   {"bonuspoc", Value::number(0)},
                   {"id_objtyp", Value::character(p.type)},
                   {"rozvozy", Value::logical(it == delivered.end() ? true : it->second)}});
      }
      // Leaves the cursor on the row whose id is returned below.
      c.goTop();
    }
    if (s.used("akcminfo")) s.closeAlias("akcminfo");
    if (!info.empty()) {
      xb::Cursor& c = s.createCursor("akcminfo", {field("id_akcia", 'N', 10, 0), field("popis", 'C', 40)});
      for (const Promo& p : info) {
        c.appendBlank();
        c.replace({{"id_akcia", Value::number(p.id)}, {"popis", Value::character(p.popis)}});
      }
      c.goTop();
    }
    return Value::number(bonus.empty() ? 0 : bonus.front().id);
  } catch (const std::exception& e) {
    xb::logMessage(std::string("zisti_markakc: ") + e.what());
    return Value::number(0);
  }
}

// Takes the first valid promotion in table order, with no ranking of partner-bound over general
// ones. Zero means none was found or the lookup failed.
Value skladengine::zisti_zpakc(Args& a) {
  try {
    std::vector<uint32_t> rows = validPromotions("s_akczp", a.empty() ? 0 : dayOf(a[0]), argText(a, 1));
    if (rows.empty()) return Value::number(0);
    xb::Cursor& t = xb::session().need("s_akczp");
    t.go(rows.front());
    return Value::number(orders::num(t, "id_akczp"));
  } catch (const std::exception& e) {
    xb::logMessage(std::string("zisti_zpakc: ") + e.what());
    return Value::number(0);
  }
}

// Returns how many whole times the lines of `skv` fulfil the promotion `id_ma`. Each condition
// filled in on the promotion gives its own count and the lowest one is the result: counts of 3 and
// 2 give 2. On the way the lines that contributed are flagged, where `skv` has the flag columns.
Value skladengine::zisti_mapln(Args&) {
  xb::Cursor* skv = xb::session().cursor("skv");
  if (!skv) return Value::number(0);
  // Zero marks a cursor that stood at the end of the file; the restore at the bottom then goes to
  // the top instead.
  const uint32_t keepRec = skv->eof() ? 0 : skv->recno();
  double result = 0;
  try {
    if (openQuiet("s_akcm")) {
      xb::Cursor& t = xb::session().need("s_akcm");
      bool found = false;
      for (uint32_t r = 1; r <= t.reccount() && !found; ++r) {
        t.go(r);
        // The loop stops without another `go`, so `t` still stands on the promotion when its
        // conditions are read below.
        found = !t.deleted() && orders::num(t, "id_akcia") == id_ma;
      }
      if (found) {
        const uint32_t n = skv->reccount();
        // Moves `skv` to record `r` and returns weight times quantity: 0.5 times 20 gives 10. When
        // `ns_hmot` is 2 the product is divided by the number read from `balenie`, so a package of
        // 5 makes it 2; a package that is not positive gives 0 rather than a division by zero.
        auto weight = [&](uint32_t r) {
          skv->go(r);
          const double v = orders::num(*skv, "vaha") * orders::num(*skv, "mnozstvo");
          if (ns_hmot != 2) return v;
          const double pack = xb::val(orders::text(*skv, "balenie"));
          return pack > 0 ? v / pack : 0.0;
        };
        // Takes the marks of an earlier run off all records, deleted ones too, before new ones are
        // set. A missing column is no error, the condition is then counted without marking.
        auto clear = [&](const char* flag) {
          if (!skv->hasField(flag)) return;
          for (uint32_t r = 1; r <= n; ++r) skv->go(r), skv->replace(flag, Value::logical(false));
        };
        bool any = false;
        double best = 0;
        // `any` tells the first count from the later ones. Without it the initial 0 of `best`
        // would win every comparison.
        auto count = [&](double c) {
          best = any ? std::min(best, c) : c;
          any = true;
        };
        const std::string item1 = trimmed(t, "psklcis1");
        const double mn1 = orders::num(t, "mn_psklc1");
        // A condition needs both its item and a positive quantity, which also keeps the divisor
        // above zero.
        if (!item1.empty() && mn1 > 0) {
          clear("ma_sklc");
          double q = 0;
          for (uint32_t r = 1; r <= n; ++r) {
            skv->go(r);
            if (skv->deleted() || trimmed(*skv, "sklcis") != item1) continue;
            if (skv->hasField("ma_sklc")) skv->replace("ma_sklc", Value::logical(true));
            // The single item is counted in pieces, not by weight: 25 pieces against a required 10
            // give floor(2.5), that is 2 sets.
            q += orders::num(*skv, "mnozstvo");
          }
          count(std::floor(q / mn1));
        }
        const std::string list = trimmed(t, "pskskc");
        const double mnList = orders::num(t, "mn_pskskc");
        if (!list.empty() && mnList > 0) {
          clear("ma_sksklc");
          double wsum = 0;
          const std::vector<std::string> items = splitList(list);
          for (uint32_t r = 1; r <= n; ++r) {
            skv->go(r);
            // A line marked for the single item is not weighed again for the list, so the block
            // above has to run before this one.
            if (skv->deleted() || orders::logical(*skv, "ma_sklc")) continue;
            if (std::find(items.begin(), items.end(), trimmed(*skv, "sklcis")) == items.end()) continue;
            if (skv->hasField("ma_sksklc")) skv->replace("ma_sksklc", Value::logical(true));
            wsum += weight(r);
          }
          count(std::floor(wsum / mnList));
        }
        const std::string groups = trimmed(t, "pskupiny");
        const double mnGroup = orders::num(t, "mn_pskup");
        if (!groups.empty() && mnGroup > 0) {
          clear("ma_skup");
          double wsum = 0;
          const std::vector<std::string> codes = splitList(groups);
          for (uint32_t r = 1; r <= n; ++r) {
            skv->go(r);
            if (skv->deleted()) continue;
            const std::string g = trimmed(*skv, "skupina");
            bool in = false;
            // A code matches as a prefix: "12" takes the groups "12" and "123" but not "1". Lines
            // that served the conditions above are not left out here.
            for (const std::string& c : codes) in = in || g.compare(0, c.size(), c) == 0;
            if (!in) continue;
            if (skv->hasField("ma_skup")) skv->replace("ma_skup", Value::logical(true));
            wsum += weight(r);
          }
          count(std::floor(wsum / mnGroup));
        }
        // A promotion without any condition earns nothing (its set count
        // would not fit the two-digit column).
        result = any ? best : 0;
      }
    }
  } catch (const std::exception& e) {
    xb::logMessage(std::string("zisti_mapln: ") + e.what());
    result = 0;
  }
  // Runs after a failure as well, so the caller finds `skv` on the record it had selected.
  if (keepRec >= 1 && keepRec <= skv->reccount()) skv->go(keepRec);
  else skv->goTop();
  return Value::number(result);
}

// Tells whether every item of `_aktzpa` is on the document. With no such cursor, or no undeleted
// row in it, the answer is true.
Value skladengine::zisti_zpstatus(Args&) {
  bool all = true;
  try {
    xb::Cursor* list = xb::session().cursor("_aktzpa");
    xb::Cursor* skv = xb::session().cursor("skv");
    if (list) {
      std::map<std::string, bool> onDoc;
      if (skv) {
        const uint32_t keepRec = skv->eof() ? 0 : skv->recno();
        for (uint32_t r = 1; r <= skv->reccount(); ++r) {
          skv->go(r);
          // Only a positive quantity puts an item on the document; a returned or zero line does
          // not. The map serves as a set of item codes.
          if (!skv->deleted() && orders::num(*skv, "mnozstvo") > 0) onDoc[trimmed(*skv, "sklcis")] = true;
        }
        if (keepRec >= 1 && keepRec <= skv->reccount()) skv->go(keepRec);
      }
      for (uint32_t r = 1; r <= list->reccount(); ++r) {
        list->go(r);
        if (list->deleted()) continue;
        const bool ok = onDoc.count(trimmed(*list, "skl_cislo")) > 0;
        if (list->hasField("lok")) list->replace("lok", Value::logical(ok));
        // The loop goes on after the first missing item, because each row of the list needs its
        // own `lok`.
        all = all && ok;
      }
    }
  } catch (const std::exception& e) {
    xb::logMessage(std::string("zisti_zpstatus: ") + e.what());
  }
  zp_status_assign(all);
  return Value::logical(all);
}

// Without arguments `statmat` is built from the lines of `skv` first; with an argument the
// `statmat` already open is judged as it is. The outcome goes to `cstatusmat`, while the return
// value only says whether the evaluation ran without an exception.
Value skladengine::zististavmatobj(Args& a) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  try {
    if (a.empty()) {
      using xb::dbf::field;
      struct Sum {
        double potreba = 0, objed = 0, vydane = 0, stav = 0;
      };
      // A vector with a linear search keeps the items in the order in which they first appear on
      // the document.
      std::vector<std::pair<std::string, Sum>> sums;
      if (xb::Cursor* skv = s.cursor("skv")) {
        const uint32_t keepRec = skv->eof() ? 0 : skv->recno();
        for (uint32_t r = 1; r <= skv->reccount(); ++r) {
          skv->go(r);
          if (skv->deleted() || orders::logical(*skv, "praca") || orders::logical(*skv, "nedoda")) continue;
          if (xb::upper(trimmed(*skv, "druh")) == "DIRA" || xb::upper(trimmed(*skv, "typprace")) == "I") continue;
          const std::string item = trimmed(*skv, "sklcis");
          auto it = std::find_if(sums.begin(), sums.end(), [&](const auto& x) { return x.first == item; });
          if (it == sums.end()) {
            sums.push_back({item, {}});
            it = sums.end() - 1;
            // Stock is taken from the item's first line and not added up: two lines of 5 pieces
            // with `stav` 8 give `potreba` 10 and `stav` 8.
            it->second.stav = orders::num(*skv, "stav");
          }
          it->second.potreba += orders::num(*skv, "mnozstvo");
          it->second.objed += orders::num(*skv, "objednane");
          it->second.vydane += orders::num(*skv, "vydane");
        }
        if (keepRec >= 1 && keepRec <= skv->reccount()) skv->go(keepRec);
      }
      if (s.used("statmat")) s.closeAlias("statmat");
      const stock::KeyWidths w = stock::keyWidths();
      xb::Cursor& c = s.createCursor("statmat", {field("sklcis", 'C', w.sklcis), field("potreba", 'N', 14, 3),
                                                 field("objed", 'N', 14, 3), field("vydane", 'N', 14, 3),
                                                 field("stav", 'N', 14, 3)});
      for (const auto& [item, x] : sums) {
        c.appendBlank();
        c.replace({{"sklcis", Value::character(item)},
                   {"potreba", Value::number(x.potreba)},
                   {"objed", Value::number(x.objed)},
                   {"vydane", Value::number(x.vydane)},
                   {"stav", Value::number(x.stav)}});
      }
    }
    xb::Cursor* c = s.cursor("statmat");
    uint32_t rows = 0;
    bool needs = false, inStock = true;
    if (c) {
      for (uint32_t r = 1; r <= c->reccount(); ++r) {
        c->go(r);
        if (c->deleted()) continue;
        ++rows;
        // What is still to be issued. With `potreba` 10 and `vydane` 4 it is 6: `stav` 5 falls
        // short by 1 and clears `inStock`, `stav` 6 is just enough. The ordered quantity takes no
        // part in this.
        const double open = orders::num(*c, "potreba") - orders::num(*c, "vydane");
        if (open > 0) needs = true;
        if (orders::num(*c, "stav") - open < 0) inStock = false;
      }
    }
    if (rows == 0) {
      cstatusmat_assign(" ");
      return Value::logical(true);
    }
    // `needs` is tested first, so a fully issued order gets "0" even if some stock is negative.
    // Otherwise "1" means that stock covers every item and "5" that at least one falls short.
    cstatusmat_assign(!needs ? "0" : inStock ? "1" : "5");
    // Closed once judged, so a later call with an argument needs a `statmat` filled anew.
    s.closeAlias("statmat");
    return Value::logical(true);
  } catch (const std::exception& e) {
    xb::logMessage(std::string("zististavmatobj: ") + e.what());
    return Value::logical(false);
  }
}

}  // namespace trav

// Recipes: products gathered from a source into `sumvyr`, exploded by the
// one-level recipes of `o_kalkul` into `sumsurvyr` and `sumsur`, and a saved
// calculation loaded into the lines of `skv`. A product whose reference
// quantity `koefkalkmn` is 0 yields no raw materials (no division by zero).
#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "frame/opendbf.h"
#include "stock/skladengine.h"
#include "stock/stock_work.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
namespace sw = stockwork;

namespace {

using xb::dbf::field;

// Reads a period limit from a runtime variable. A variable that is not a date, or a date whose
// julian number is not positive, yields the fallback, so an unfilled limit leaves that side of the
// period open.
int32_t periodDay(const char* name, int32_t fallback) {
  auto& vs = xb::vars();
  if (vs.type(name) != 'D') return fallback;
  const Value v = vs.get(name);
  return v.julian() > 0 ? v.julian() : fallback;
}

// Run before a result cursor is created again under the same alias, so that leftovers of an
// earlier calculation cannot be read as the new result.
void closeIfUsed(const std::string& alias) {
  auto& s = xb::session();
  if (s.used(alias)) s.closeAlias(alias);
}

// rfind with start position 0 can match only at the very beginning, so this is a prefix test that
// never scans the rest of the string.
bool beginsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Every card by its trimmed number.
std::map<std::string, xb::Row> readCards() {
  // Stays empty when the table cannot be opened. If two undeleted cards share a trimmed number,
  // the later record replaces the earlier one.
  std::map<std::string, xb::Row> out;
  xb::Cursor* c = sw::ensureOpen("druh_skl");
  if (!c) return out;
  for (uint32_t r = 1; r <= c->reccount(); ++r) {
    c->go(r);
    if (!c->deleted()) out[sw::text(*c, "skl_cislo")] = c->scatterRow();
  }
  return out;
}

// The three row readers give a neutral value (empty string, 0, false) when the column is missing,
// so callers need no check of their own. This one and rowFlag also do so when the column has
// another type.
std::string rowText(const xb::Row& r, const char* f) {
  const Value* v = r.find(f);
  return v && v->kind() == xb::Kind::Character ? xb::alltrim(v->str()) : std::string();
}
double rowNum(const xb::Row& r, const char* f) {
  const Value* v = r.find(f);
  return v ? v->toDouble() : 0;
}
bool rowFlag(const xb::Row& r, const char* f) {
  const Value* v = r.find(f);
  return v && v->kind() == xb::Kind::Logical && v->asBool();
}

// One gathered product: its grouping key, date, quantity and further columns.
struct Product {
  // Julian day number, the form in which the period limits are compared.
  int32_t day = 0;
  std::string card;
  double qty = 0;
  // Columns beyond the common ones. Each name set here needs a matching definition in the field
  // list `more` that is passed to writeSumvyr.
  xb::Row more;
};

// nn is the width of the card number column. The common columns come first and the source's own
// columns follow them.
std::vector<xb::FieldDef> sumvyrFields(int nn, const std::vector<xb::FieldDef>& more) {
  std::vector<xb::FieldDef> f = {field("datum", 'D', 8),      field("skl_cislo", 'C', nn), field("druh", 'C', 30),
                                 field("mer_jed", 'C', 3),    field("koefkalkmn", 'N', 10, 4),
                                 field("objcis", 'C', 20),    field("celpocet", 'N', 12, 3)};
  f.insert(f.end(), more.begin(), more.end());
  return f;
}

// Turns the gathered groups into the `sumvyr` cursor that okalksur and okalknatiahni read later.
// Names, units and koefkalkmn are copied from the card at this moment, so the explosion works from
// sumvyr without looking up the product's card again.
void writeSumvyr(int nn, const std::vector<Product>& ps, const std::map<std::string, xb::Row>& cards,
                 const std::vector<xb::FieldDef>& more) {
  closeIfUsed("sumvyr");
  xb::SelectGuard keep;
  xb::Cursor& c = xb::session().createCursor("sumvyr", sumvyrFields(nn, more));
  for (const Product& p : ps) {
    auto cd = cards.find(p.card);
    if (cd == cards.end()) continue;  // products without a card drop out
    // Starts from the extra columns and sets the common ones over them, so on a name clash the
    // common value wins.
    xb::Row r = p.more;
    r.set("datum", Value::date(p.day)).set("skl_cislo", Value::character(p.card));
    r.set("druh", Value::character(rowText(cd->second, "druh")));
    r.set("mer_jed", Value::character(rowText(cd->second, "mer_jed")));
    r.set("koefkalkmn", Value::number(rowNum(cd->second, "koefkalkmn")));
    r.set("objcis", Value::character(rowText(cd->second, "objcis")));
    r.set("celpocet", Value::number(p.qty));
    c.appendRow(r);
  }
  c.goTop();
}

// Headers of stock documents by key: day, movement kind, warehouse.
struct DocHead {
  int32_t day = 0;
  std::string druh_poh, sklad;
};

// Loads the headers once, so each movement line finds its day, kind and warehouse by id_dl without
// a search in the table. Deleted documents are left out, which also drops their movements in
// okalkvyr.
std::map<std::string, DocHead> stockHeads() {
  std::map<std::string, DocHead> out;
  xb::Cursor* d = sw::ensureOpen("skl_dokl");
  if (!d) return out;
  for (uint32_t r = 1; r <= d->reccount(); ++r) {
    d->go(r);
    if (d->deleted()) continue;
    out[sw::text(*d, "id_dl")] = {sw::day(*d, "datum"), sw::text(*d, "druh_poh"), sw::text(*d, "sklad")};
  }
  return out;
}

}  // namespace

// Gathers products from the source named by cokalkzdroj and leaves them in `sumvyr`. An optional
// character argument picks one order and matters only for the O_POLOZKY sources. False is returned
// only for a source code that is not recognised, and sumvyr is then not created.
Value skladengine::okalkvyr(Args& args) {
  try {
    auto& s = xb::session();
    xb::SelectGuard keep;
    const std::string code = xb::upper(xb::alltrim(cokalkzdroj));
    const std::string order =
        !args.empty() && args[0].kind() == xb::Kind::Character ? xb::alltrim(args[0].str()) : std::string();
    // Width of the card number columns, 6 when nn is not positive.
    const int n = int(nn > 0 ? nn : 6);
    // Without variables the range runs from 0 to the largest int32, so every document day inside
    // it passes. The SKV branch tests for this same upper value to see that no end was given.
    const int32_t from = periodDay("zac_ob", 0), to = periodDay("kon_ob", 0x7fffffff);
    const std::string wh = xb::alltrim(csklad);
    std::vector<Product> ps;
    std::vector<xb::FieldDef> more;
    // Groups by (day, card) or by card only, in order of first appearance.
    std::map<std::tuple<int32_t, std::string>, size_t> at;
    // Adds q to the group of (day, card), creating it on first use; `extra` is taken only at that
    // creation. Passing day 0 for all rows groups by card alone. The returned reference points
    // into ps and may become invalid at the next call that adds a group, so use it at once.
    auto add = [&](int32_t day, const std::string& card, double q, const xb::Row& extra) -> Product& {
      auto k = std::make_tuple(day, card);
      auto it = at.find(k);
      if (it == at.end()) {
        it = at.emplace(k, ps.size()).first;
        ps.push_back({day, card, 0, extra});
      }
      ps[it->second].qty += q;
      return ps[it->second];
    };
    xb::WaitOptions w;
    w.nowait = true;
    std::map<std::string, xb::Row> cards;
    if (beginsWith(code, "O_ZOZOBJ") || beginsWith(code, "O_POLOZKY") || code == "SPOHYBY" || code == "SPOHYBYP" ||
        code == "SKV" || beginsWith(code, "NULUJ")) {
      xb::waitWindow("Sumarizácia výrobkov...", w);
      cards = readCards();
    } else {
      // Leaves before writeSumvyr, so a sumvyr that is already open stays untouched. That is why
      // okalksur closes it before calling here.
      return Value::logical(false);
    }
    if (beginsWith(code, "O_ZOZOBJ")) {
      // The extra columns must match what is put into Product::more below: four taken from the
      // order and three from the card.
      more = {field("partner", 'C', 10),  field("id_obj", 'C', 14),   field("id_rozvpor", 'N', 10),
              field("poznamka", 'C', 60), field("balenie", 'N', 12, 3), field("koefmj2", 'N', 12, 4),
              field("location", 'C', 20)};
      // The list of orders must already be open as a cursor, because it is the caller's selection.
      // The order lines, by contrast, are opened on demand.
      xb::Cursor* list = s.cursor("o_zozobj");
      xb::Cursor* lines = sw::ensureOpen("o_polozky");
      if (list && lines) {
        struct O {
          xb::Row row;
          int32_t day;
        };
        std::map<std::string, O> orders;
        for (uint32_t r = 1; r <= list->reccount(); ++r) {
          list->go(r);
          if (list->deleted()) continue;
          xb::Row o;
          for (const char* f : {"partner", "id_obj", "id_rozvpor", "poznamka"})
            if (list->hasField(f)) o.set(f, list->get(f));
          orders[sw::text(*list, "id_obj")] = {o, sw::day(*list, "datum")};
        }
        // Per order and item, ordered by id_rozvpor and item.
        std::map<std::tuple<double, std::string, std::string>, Product> g;
        for (uint32_t r = 1; r <= lines->reccount(); ++r) {
          lines->go(r);
          if (lines->deleted()) continue;
          auto o = orders.find(sw::text(*lines, "id_obj"));
          if (o == orders.end()) continue;
          // Only the part not yet delivered counts: 10 ordered with 4 delivered gives 6, and a
          // line delivered in full is skipped.
          const double open = sw::num(*lines, "mnozstvo") - sw::num(*lines, "real_mnoz");
          if (open == 0) continue;
          const std::string card = sw::text(*lines, "skl_cislo");
          auto cd = cards.find(card);
          if (cd == cards.end()) continue;
          auto k = std::make_tuple(rowNum(o->second.row, "id_rozvpor"), card, o->first);
          auto& p = g[k];
          // operator[] has just created an empty product if the card is blank, so the order and
          // card columns are filled once and later lines only add quantity.
          if (p.card.empty()) {
            p = {o->second.day, card, 0, o->second.row};
            p.more.set("balenie", Value::number(rowNum(cd->second, "balenie")));
            p.more.set("koefmj2", Value::number(rowNum(cd->second, "koefmj2")));
            p.more.set("location", Value::character(rowText(cd->second, "location")));
          }
          p.qty += open;
        }
        for (auto& [k, p] : g) ps.push_back(p);
      }
    } else if (beginsWith(code, "O_POLOZKY")) {
      xb::Cursor* heads = sw::ensureOpen("o_dokl");
      xb::Cursor* lines = sw::ensureOpen("o_polozky");
      if (heads && lines) {
        std::map<std::string, int32_t> chosen;
        for (uint32_t r = 1; r <= heads->reccount(); ++r) {
          heads->go(r);
          if (heads->deleted()) continue;
          const std::string id = sw::text(*heads, "id_obj");
          const int32_t day = sw::day(*heads, "datum");
          // A given order number replaces the period test altogether, so that order is taken
          // whatever its date.
          if (!order.empty() ? id == order : (day >= from && day <= to)) chosen[id] = day;
        }
        for (uint32_t r = 1; r <= lines->reccount(); ++r) {
          lines->go(r);
          if (lines->deleted()) continue;
          auto h = chosen.find(sw::text(*lines, "id_obj"));
          if (h == chosen.end()) continue;
          // Takes the full ordered quantity; real_mnoz is not subtracted, unlike in the O_ZOZOBJ
          // branch. Lines of different orders with the same day and card merge into one product.
          add(h->second, sw::text(*lines, "skl_cislo"), sw::num(*lines, "mnozstvo"), {});
        }
      }
    } else if (code == "SPOHYBY" || code == "SPOHYBYP" || beginsWith(code, "NULUJ")) {
      const bool issues = code == "SPOHYBY", nuluj = beginsWith(code, "NULUJ");
      // With NULUJSKL and a warehouse chosen, every card except those flagged `praca` takes part.
      // In the other NULUJ cases only cards flagged `vlvyrobok` do.
      const bool all = code == "NULUJSKL" && !wh.empty();
      if (issues) more = {field("vlvyrobok", 'L', 1)};
      if (nuluj) more = {field("prijem", 'N', 12, 3), field("vydaj", 'N', 12, 3)};
      auto heads = stockHeads();
      xb::Cursor* poh = sw::ensureOpen("skl_poh");
      if (poh) {
        for (uint32_t r = 1; r <= poh->reccount(); ++r) {
          poh->go(r);
          if (poh->deleted()) continue;
          auto h = heads.find(sw::text(*poh, "id_dl"));
          if (h == heads.end()) continue;
          const std::string pv = sw::text(*poh, "pr_vyd"), card = sw::text(*poh, "skl_cislo");
          // The warehouse on the movement line has priority; the document header supplies it only
          // when the table has no such column.
          const std::string rowWh = poh->hasField("sklad") ? sw::text(*poh, "sklad") : h->second.sklad;
          if (!wh.empty() && rowWh != wh) continue;
          const double q = sw::num(*poh, "mnozstvo");
          if (nuluj) {
            // Only the end of the period limits this branch. A balance needs the movements from
            // the very beginning, so `from` is deliberately not tested.
            if (h->second.day > to) continue;
            auto cd = cards.find(card);
            if (cd == cards.end()) continue;
            if (all ? rowFlag(cd->second, "praca") : !rowFlag(cd->second, "vlvyrobok")) continue;
            if (pv != "P" && pv != "V") continue;
            xb::Row m;
            m.set("prijem", Value::number(pv == "P" ? q : 0)).set("vydaj", Value::number(pv == "V" ? q : 0));
            // Issues count as plus and receipts as minus, so the group holds the excess of issues.
            // Received 10 and issued 12 gives 2.
            add(0, card, pv == "V" ? q : -q, m).day = to;
            continue;
          }
          // Documents of movement kind 09 are left out of both SPOHYBY sources, while the NULUJ
          // branch above does not look at the kind.
          if (h->second.day < from || h->second.day > to || h->second.druh_poh == "09") continue;
          if (pv != (issues ? "V" : "P")) continue;
          xb::Row m;
          if (issues) {
            auto cd = cards.find(card);
            m.set("vlvyrobok", Value::logical(cd != cards.end() && rowFlag(cd->second, "vlvyrobok")));
          }
          // Issues are grouped by card for the whole period, receipts by day and card. The line
          // below then gives an issue group the day of the last movement read, since its key day
          // is 0.
          Product& p = add(issues ? 0 : h->second.day, card, q, m);
          p.day = h->second.day;
        }
      }
      if (nuluj) {
        // Balanced cards are dropped, judged by the integer from sw::q3 and not by the raw double.
        // Negative groups stay only for NULUJSKL: received 12 and issued 10 gives -2, which the
        // other codes remove.
        ps.erase(std::remove_if(ps.begin(), ps.end(),
                                [&](const Product& p) {
                                  const long long q = sw::q3(p.qty);
                                  return q == 0 || (code != "NULUJSKL" && q < 0);
                                }),
                 ps.end());
      }
    } else if (code == "SKV") {
      xb::Cursor* skv = s.cursor("skv");
      if (skv) {
        // The lines of skv carry no day here, so all get the end of the period, or today when it
        // is open. With one shared day, each card becomes a single product.
        const int32_t day = to == 0x7fffffff ? xb::today() : to;
        for (uint32_t r = 1; r <= skv->reccount(); ++r) {
          skv->go(r);
          if (skv->deleted()) continue;
          const std::string card = sw::text(*skv, "sklcis");
          auto cd = cards.find(card);
          if (cd == cards.end() || !rowFlag(cd->second, "vlvyrobok")) continue;
          add(day, card, sw::num(*skv, "mnozstvo"), {});
        }
      }
    }
    writeSumvyr(n, ps, cards, more);
    xb::waitClear();
  } catch (const std::exception& ex) {
    xb::waitClear();
    xb::messageBox(ex.what(), 48);
  }
  return Value::logical(true);
}

// Explodes sumvyr into raw materials. The arguments choose how sumvyr arises: none or a ZSV text
// gathers from the current source, a card with a quantity makes one row, a lone text is passed to
// okalkvyr as the order number. For O_ZOZOBJ sources the arguments are not used for this and the
// existing sumvyr is taken.
Value skladengine::okalksur(Args& args) {
  try {
    auto& s = xb::session();
    const std::string code = xb::upper(xb::alltrim(cokalkzdroj));
    const bool zoz = beginsWith(code, "O_ZOZOBJ");
    const std::string first =
        !args.empty() && args[0].kind() == xb::Kind::Character ? args[0].str() : std::string();
    const bool zsv = beginsWith(xb::upper(first), "ZSV");
    const int n = int(nn > 0 ? nn : 6);
    std::map<std::string, xb::Row> cards;
    if (zoz) {
      // the caller's prepared sumvyr
    } else if (args.empty() || zsv) {
      // Closed first because okalkvyr creates nothing for an unknown source; the check for sumvyr
      // further down then returns false instead of exploding old data.
      closeIfUsed("sumvyr");
      Args none;
      okalkvyr(none);
    } else if (args.size() > 1 && args[0].kind() == xb::Kind::Character && (args[1].kind() == xb::Kind::Numeric || args[1].kind() == xb::Kind::Integer)) {
      cards = readCards();
      const std::string card = xb::alltrim(first);
      std::vector<Product> one = {{xb::today(), card, args[1].toDouble(), {}}};
      closeIfUsed("sumvyr");
      xb::SelectGuard keep;
      xb::Cursor& c = s.createCursor(
          "sumvyr", {field("datum", 'D', 8), field("skl_cislo", 'C', n), field("druh", 'C', 30), field("mer_jed", 'C', 3),
                     field("koefkalkmn", 'N', 10, 4), field("objcis", 'C', 20), field("celpocet", 'N', 10, 2)});
      auto cd = cards.find(card);
      xb::Row r;
      r.set("datum", Value::date(xb::today())).set("skl_cislo", Value::character(card));
      r.set("celpocet", Value::number(args[1].toDouble()));
      // Without a card the row still exists but holds just date, number and quantity. This differs
      // from writeSumvyr, which drops such products.
      if (cd != cards.end()) {
        r.set("druh", Value::character(rowText(cd->second, "druh")));
        r.set("mer_jed", Value::character(rowText(cd->second, "mer_jed")));
        r.set("koefkalkmn", Value::number(rowNum(cd->second, "koefkalkmn")));
        r.set("objcis", Value::character(rowText(cd->second, "objcis")));
      }
      c.appendRow(r);
    } else if (args[0].kind() == xb::Kind::Character) {
      closeIfUsed("sumvyr");
      Args one{args[0]};
      okalkvyr(one);
    }
    xb::Cursor* sv = s.cursor("sumvyr");
    if (!sv) return Value::logical(false);
    xb::SelectGuard keep;
    xb::WaitOptions w;
    w.nowait = true;
    xb::waitWindow("Sumarizácia surovín...", w);
    // Already loaded only in the branch for one card and quantity; the other ways of building
    // sumvyr arrive here with an empty map.
    if (cards.empty()) cards = readCards();
    // Recipes by product.
    std::map<std::string, std::vector<std::pair<std::string, double>>> recipes;
    if (xb::Cursor* k = sw::ensureOpen("o_kalkul")) {
      for (uint32_t r = 1; r <= k->reccount(); ++r) {
        k->go(r);
        if (!k->deleted())
          recipes[sw::text(*k, "vyrobok")].emplace_back(sw::text(*k, "surovina"), sw::num(*k, "mnozstvo"));
      }
    }
    // Per product and raw material (and per id_rozvpor, id_machine).
    using PKey = std::tuple<double, double, std::string, std::string>;
    struct PRow {
      xb::Row product;
      double mnozstvo = 0, celpocet = 0;
    };
    std::map<PKey, PRow> per;
    // The map sorts by key, so this vector remembers the order of first appearance, in which
    // sumsurvyr is later written.
    std::vector<PKey> perOrder;
    struct Raw {
      double q = 0;
      std::string firma;
    };
    using RKey = std::tuple<double, double, std::string>;  // id_machine, id_rozvpor, raw
    // Sums each raw material across all products. Outside O_ZOZOBJ both numeric key parts are 0,
    // which leaves one total per raw material.
    std::map<RKey, Raw> totals;
    for (uint32_t r = 1; r <= sv->reccount(); ++r) {
      sv->go(r);
      if (sv->deleted()) continue;
      const std::string prod = sw::text(*sv, "skl_cislo");
      const double koef = sw::num(*sv, "koefkalkmn"), q = sw::num(*sv, "celpocet");
      auto rc = recipes.find(prod);
      if (rc == recipes.end() || koef == 0) continue;
      const double rozv = zoz ? sw::num(*sv, "id_rozvpor") : 0, mach = zoz ? sw::num(*sv, "id_machine") : 0;
      for (const auto& [raw, per1] : rc->second) {
        // Here id_rozvpor comes before id_machine, while RKey has them the other way round. Both
        // are doubles, so the compiler would not notice a swap.
        PKey k{rozv, mach, prod, raw};
        auto it = per.find(k);
        if (it == per.end()) {
          perOrder.push_back(k);
          // Date, name and units of the product come from the first sumvyr row of this key; later
          // rows only add to the two quantities.
          it = per.emplace(k, PRow{sv->scatterRow(), 0, 0}).first;
        }
        it->second.mnozstvo += q;
        // The recipe quantity applies to koefkalkmn units of the product. For 50 products, a
        // recipe quantity of 2 and koefkalkmn 10, the need is 50 * 2 / 10 = 10.
        it->second.celpocet += q * per1 / koef;
        Raw& t = totals[RKey{mach, rozv, raw}];
        t.q += q * per1 / koef;
        if (zoz && sv->hasField("firma")) t.firma = sw::text(*sv, "firma");
      }
    }
    closeIfUsed("psumsurvyr");
    closeIfUsed("sumsurvyr");
    xb::Cursor& ssv = s.createCursor(
        "sumsurvyr", {field("datum", 'D', 8), field("druh", 'C', 30), field("skl_cislo", 'C', n),
                      field("v_mj", 'C', 3), field("v_objcis", 'C', 20), field("surovina", 'C', n),
                      field("mnozstvo", 'N', 12, 3), field("celpocet", 'N', 14, 4), field("koefkalkmn", 'N', 10, 4),
                      field("nazov", 'C', 40), field("mer_jed", 'C', 3), field("objcis", 'C', 20),
                      field("dopl_nazov", 'C', 40)});
    for (const PKey& k : perOrder) {
      const PRow& p = per[k];
      const std::string raw = std::get<3>(k);
      xb::Row r;
      // Product columns go in under their own names, except unit and objcis, which become v_mj and
      // v_objcis because mer_jed and objcis here belong to the raw material.
      for (const char* f : {"datum", "druh", "skl_cislo", "koefkalkmn"})
        if (const Value* v = p.product.find(f)) r.set(f, *v);
      r.set("v_mj", Value::character(rowText(p.product, "mer_jed")));
      r.set("v_objcis", Value::character(rowText(p.product, "objcis")));
      r.set("surovina", Value::character(raw)).set("mnozstvo", Value::number(p.mnozstvo));
      r.set("celpocet", Value::number(p.celpocet));
      auto cd = cards.find(raw);
      if (cd != cards.end()) {
        r.set("nazov", Value::character(rowText(cd->second, "druh")));
        r.set("mer_jed", Value::character(rowText(cd->second, "mer_jed")));
        r.set("objcis", Value::character(rowText(cd->second, "objcis")));
        r.set("dopl_nazov", Value::character(rowText(cd->second, "dopl_nazov")));
      }
      ssv.appendRow(r);
    }
    ssv.goTop();
    closeIfUsed("sumsur");
    std::vector<xb::FieldDef> f = {field("celpocet", 'N', 12, 3), field("surovina", 'C', n), field("nazov", 'C', 40),
                                   field("mer_jed", 'C', 3)};
    if (zoz) {
      f.push_back(field("id_rozvpor", 'N', 10));
      f.push_back(field("id_machine", 'N', 10));
      f.push_back(field("firma", 'C', 40));
      f.push_back(field("objcis", 'C', 20));
    }
    xb::Cursor& sum = s.createCursor("sumsur", f);
    for (const auto& [k, t] : totals) {  // ordered by id_machine, id_rozvpor, raw material
      const std::string raw = std::get<2>(k);
      auto cd = cards.find(raw);
      xb::Row r;
      // Rounded only after summing, so small parts are not lost: three times 0.0004 gives 0.0012
      // and is stored as 0.001, while rounding each part first would give 0.
      r.set("celpocet", Value::number(xb::roundHalfAway(t.q, 3))).set("surovina", Value::character(raw));
      if (cd != cards.end()) {
        r.set("nazov", Value::character(rowText(cd->second, "druh")));
        r.set("mer_jed", Value::character(rowText(cd->second, "mer_jed")));
      }
      if (zoz) {
        r.set("id_machine", Value::number(std::get<0>(k))).set("id_rozvpor", Value::number(std::get<1>(k)));
        r.set("firma", Value::character(t.firma));
        if (cd != cards.end()) r.set("objcis", Value::character(rowText(cd->second, "objcis")));
      }
      sum.appendRow(r);
    }
    sum.goTop();
    // For ZSV on the SKV source the result goes back into skv: lines flagged as products stay, and
    // the raw materials they need are added behind them.
    if (zsv && code == "SKV") {
      if (xb::Cursor* skv = s.cursor("skv")) {
        for (uint32_t r = 1; r <= skv->reccount(); ++r) {
          skv->go(r);
          if (skv->deleted()) continue;
          auto cd = cards.find(sw::text(*skv, "sklcis"));
          // Uses the same test by which okalkvyr chose the lines, so exactly the lines that were
          // exploded survive. It has to run after the gathering and before the raw materials are
          // appended, or it would judge those as well.
          if (cd == cards.end() || !rowFlag(cd->second, "vlvyrobok")) skv->markDeleted(true);
        }
        for (uint32_t r = 1; r <= sum.reccount(); ++r) {
          sum.go(r);
          xb::Row line;
          line.set("sklcis", sum.get("surovina")).set("mnozstvo", sum.get("celpocet"));
          line.set("druh", sum.get("nazov")).set("mer_jed", sum.get("mer_jed"));
          skv->appendRow(line);
        }
      }
      // Its rows now live in skv, so the cursor is closed; sumsurvyr stays open with the breakdown
      // by product.
      s.closeAlias("sumsur");
    }
    xb::waitClear();
    return Value::logical(true);
  } catch (const std::exception& ex) {
    xb::waitClear();
    xb::messageBox(ex.what(), 48);
    return Value::logical(false);
  }
}

// Fills skv from a calculation. Exactly one argument loads products from sumvyr; otherwise raw
// materials come from sumsur, with the warehouse as second and the job as third argument.
Value skladengine::okalknatiahni(Args& args) {
  try {
    auto& s = xb::session();
    const bool products = args.size() == 1;
    const std::string wh =
        args.size() > 1 && args[1].kind() == xb::Kind::Character ? xb::alltrim(args[1].str()) : std::string();
    const std::string job =
        args.size() > 2 && args[2].kind() == xb::Kind::Character ? xb::alltrim(args[2].str()) : std::string();
    {
      xb::SelectGuard keep;
      sw::ensureOpen("sklad");
      sw::ensureOpen("druh_skl");
    }
    xb::Cursor* skv = s.cursor("skv");
    if (!skv) return Value::logical(false);
    // The old lines are marked deleted, so the new ones replace them instead of adding to them.
    for (uint32_t r = 1; r <= skv->reccount(); ++r) {
      skv->go(r);
      if (!skv->deleted()) skv->markDeleted(true);
    }
    const std::string source = products ? "sumvyr" : "sumsur";
    // A calculation that is already open has priority. Only without one is the saved table named
    // by csubkalk opened, under the alias the rest of the method expects.
    if (!s.used(source)) {
      const std::string file = xb::alltrim(csubkalk) + ".dbf";
      if (xb::os::fileExists(file)) {
        xb::SelectGuard keep;
        xb::UseOptions o;
        o.table = file;
        o.alias = source;
        o.area = s.freeArea();
        s.use(o);
      }
    }
    xb::Cursor* src = s.cursor(source);
    if (!src) return Value::logical(false);
    const bool aktTxt = xb::setting<bool>("o_akttxt", false);
    int por = 0;
    for (uint32_t r = 1; r <= src->reccount(); ++r) {
      src->go(r);
      if (src->deleted()) continue;
      const std::string card = products ? sw::text(*src, "skl_cislo") : sw::text(*src, "surovina");
      xb::Row line;
      // The number is taken before the quantity test at the end of the loop, so a line that is not
      // appended leaves a gap in por_c.
      line.set("por_c", Value::number(++por)).set("sklcis", Value::character(card));
      line.set("pov_sklcis", Value::character(card));
      double q = sw::num(*src, "celpocet");
      // Keeps the record number in the source, counted with deleted records, so it can differ from
      // por_c.
      line.set("povzaznam", Value::integer(int64_t(r)));
      line.set("druh", Value::character(products ? sw::text(*src, "druh") : sw::text(*src, "nazov")));
      if (products && src->hasField("cena")) line.set("n_cena", src->get("cena"));
      if (products && src->hasField("objcis")) line.set("objcis", src->get("objcis"));
      double stav = 0;
      Args look{Value::character(card), Value::character("_kalkkarta")};
      // The found card is expected under the alias given in the arguments. It is closed again at
      // the end of the block, so the next item cannot pick up this one's card.
      if (najdisklcislo(look).asBool() && s.used("_kalkkarta")) {
        xb::Cursor& k = s.need("_kalkkarta");
        k.goTop();
        if (aktTxt) line.set("druh", Value::character(sw::text(k, "druh")));
        for (const char* f : {"mer_jed", "skupina", "dan"})
          if (k.hasField(f)) line.set(f, k.get(f));
        if (k.hasField("dopl_nazov")) line.set("dopl_text", k.get("dopl_nazov"));
        // A positive kalk_cena on the card overrides the price copied from the source; otherwise
        // that price, if there was one, remains.
        if (sw::num(k, "kalk_cena") > 0) line.set("n_cena", k.get("kalk_cena"));
        // The stock figure comes from the most specific source given: the job through kontstzak,
        // then the warehouse column, then the total. Warehouse 01 reads the column stav01.
        if (!job.empty()) {
          Args a{Value::character(card), Value::character(wh), Value::character(job)};
          stav = kontstzak(a).toDouble();
        } else if (!wh.empty()) {
          stav = sw::num(k, ("stav" + xb::lower(wh)).c_str());
        } else {
          stav = sw::num(k, "stav");
        }
        s.closeAlias("_kalkkarta");
      }
      // Only raw materials with a warehouse given are checked. The quantity is cut to the stock:
      // 12 requested with 5 available loads 5. When no card was found stav is 0, so the line drops
      // out at the test below.
      if (!products && !wh.empty() && lkontrolastavu && q > stav) {
        xb::messageBox("Nedostatočné množstvo - položka " + card + " " + sw::text(*src, "nazov") + "\n" +
                           "Požadované množstvo - " + xb::str(q, 10, 2) + ", k dispozícii - " + xb::str(stav, 10, 2),
                       48, "Kontrola stavu v sklade");
        q = stav;
      }
      line.set("mnozstvo", Value::number(q));
      if (q > 0) skv->appendRow(line);
    }
    // Both sources are closed, also one that was open before the call, so the next load starts
    // from a new calculation or from the saved file.
    closeIfUsed("sumvyr");
    closeIfUsed("sumsur");
    // Leaves skv as the selected area at its first line before the host is refreshed, so the
    // refresh finds the new lines in place.
    s.select("skv");
    skv->goTop();
    if (auto h = host()) {
      if (h->hasMethod("refresh")) h->call("refresh");
    }
  } catch (const std::exception& ex) {
    xb::messageBox(ex.what(), 48);
  }
  return Value::logical(true);
}

}  // namespace trav

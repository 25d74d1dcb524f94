// Inventory valuation at the date `ddatinv`: the quantities per item,
// warehouse, job, price and key rebuilt from the receipts and the recorded
// FIFO pairings of the issues (`stavy`), and the inventory sheet built from
// them (`invncs`). On SQL Server the firm's procedures do the rebuild; the
// local rebuild here is what their result must equal, and it runs when the
// call fails. Every grouping stays in memory, so users valuing stock at the
// same time share no work file.
#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/order_support.h"
#include "stock/skladengine.h"
#include "stock/stock_lookup.h"
#include "stock/stock_tables.h"
#include "stock/stock_work.h"
#include "xbase/data/session.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using stockwork::C;
using stockwork::N;
using stockwork::noWait;
using stockwork::num;
using stockwork::q3;
using stockwork::text;

namespace {

// Values of one `skl_dokl` document that the rebuild needs, held in memory under its `id_dl`.
// `current` is true when the `archiv` column is blank.
struct Head {
  int32_t datum = 0;
  std::string pr_vyd, sklad, csklad, stredisko, zakazka, inykluc, druh_poh;
  bool current = true;
};

// One group of the rebuild.
struct G {
  std::string card, sklad, csklad, inykluc, kluc, dir, zakazka, docdir;
  double price = 0;
  int32_t datum = 0;
  // True for groups built from `skl_poh`. Step 7 uses it to drop the issues among them, once their
  // remainder has been worked out.
  bool fromMov = false;
  // `zost` equals the issued quantity in a movement group and minus the paired quantity in a
  // pairing group. Adding the two therefore gives what is still unpaired.
  double prij = 0, vyd = 0, zost = 0;
};

// A stock row of the result.
struct Stav {
  // `q` is receipts minus issues and may be negative. `datum` is the date of the last group added
  // to the row, in the order of step 10.
  std::string card, sklad, zakazka, inykluc, kluc;
  double price = 0, q = 0;
  int32_t datum = 0;
};

// Works from movements up to and including `dinv`. An empty `onlyCard` takes all cards; `perJob`
// keeps the job on stock of job warehouses. Issues are first read as movements, then replaced by
// their pairings at the paired prices plus an unpaired remainder, and finally set against the
// receipts. The steps depend on one another's output in `gs`, so their order matters.
std::vector<Stav> rebuild(int32_t dinv, const std::string& onlyCard, bool perJob) {
  std::map<std::string, Head> heads;
  {
    xb::SelectGuard keep;
    if (xb::Cursor* h = stockwork::ensureOpen("skl_dokl"))
      for (uint32_t r = 1; r <= h->reccount(); ++r) {
        h->go(r);
        if (h->deleted()) continue;
        Head x;
        x.datum = stockwork::day(*h, "datum");
        x.pr_vyd = xb::upper(text(*h, "pr_vyd"));
        x.sklad = text(*h, "sklad");
        x.csklad = text(*h, "csklad");
        x.stredisko = text(*h, "stredisko");
        x.zakazka = text(*h, "zakazka");
        x.inykluc = text(*h, "inykluc");
        x.druh_poh = text(*h, "druh_poh");
        x.current = text(*h, "archiv").empty();
        // If an `id_dl` occurs twice, the later record replaces the earlier one.
        heads[text(*h, "id_dl")] = x;
      }
  }
  // Gives the header if the document takes part in the valuation, or null if it is unknown,
  // archived or dated after `dinv`. A document dated on `dinv` itself counts. The pointer stays
  // valid because `heads` is not changed after this point.
  auto counts = [&](const std::string& id) -> const Head* {
    auto it = heads.find(id);
    if (it == heads.end() || !it->second.current || it->second.datum > dinv) return nullptr;
    return &it->second;
  };
  std::vector<G> gs;
  // Steps 1 to 4: movement rows grouped.
  {
    // The sign of the quantity is part of the key, so that a +5 and a -3 issue stay in two groups.
    // The turning of negative issues below needs the -3 on its own rather than a net 2.
    std::map<std::tuple<std::string, std::string, std::string, std::string, std::string, std::string, std::string,
                        long long, bool, int32_t, std::string>,
             size_t>
        at;
    xb::SelectGuard keep;
    if (xb::Cursor* p = stockwork::ensureOpen("skl_poh"))
      for (uint32_t r = 1; r <= p->reccount(); ++r) {
        p->go(r);
        if (p->deleted()) continue;
        const std::string id = text(*p, "id_dl"), card = text(*p, "skl_cislo");
        const Head* h = counts(id);
        if (!h || card.empty() || (!onlyCard.empty() && card != onlyCard)) continue;
        const std::string dir = xb::upper(text(*p, "pr_vyd"));
        // The receiving row of a transfer is skipped because step 8 makes that half from the
        // issuing side. Counting both would double the stock in the target warehouse.
        if (h->pr_vyd == "R" && dir == "P") continue;
        std::string sklad = h->sklad, csklad = h->csklad;
        double q = num(*p, "mnozstvo"), price = num(*p, "nak_cena");
        // A negative transfer is the same movement in the opposite direction: -4 from A to B
        // becomes 4 from B to A. The price is cleared, so an unpaired remainder of it will carry
        // price 0 as well.
        if (h->pr_vyd == "R" && q < 0) {
          std::swap(sklad, csklad);
          q = -q;
          price = 0;
        }
        const std::string kluc = text(*p, "kluc");
        auto key = std::make_tuple(card, sklad, csklad, h->inykluc, kluc, dir, h->zakazka, q3(price), q < 0, h->datum,
                                   h->pr_vyd);
        auto it = at.find(key);
        if (it == at.end()) {
          G g;
          g.card = card, g.sklad = sklad, g.csklad = csklad, g.inykluc = h->inykluc, g.kluc = kluc, g.dir = dir;
          g.zakazka = h->zakazka, g.docdir = h->pr_vyd, g.price = price, g.datum = h->datum, g.fromMov = true;
          it = at.emplace(key, gs.size()).first;
          gs.push_back(g);
        }
        G& g = gs[it->second];
        if (dir == "P") g.prij += q;
        if (dir == "V") g.vyd += q;
        // Set after the additions, so it follows the running issue total. Receipt groups keep 0
        // here.
        g.zost = g.vyd;
      }
  }
  for (G& g : gs) {
    // A negative issue is a return to stock: `vyd` -3 becomes a receipt of 3, and the next test
    // clears `vyd` so it isn't counted again. This has to run before the pairing groups are added,
    // which must keep their own sign, and before step 7, which would remove the group if it were
    // still marked "V".
    if (g.docdir == "V" && g.dir == "V" && g.vyd < 0) {
      g.prij = -g.vyd;
      g.dir = "P";
    }
    if (g.docdir == "V" && g.dir == "P") g.vyd = 0;
  }
  // Step 5: pairing rows of the issues and transfers.
  {
    std::map<std::tuple<std::string, std::string, std::string, std::string, std::string, long long, std::string,
                        int32_t, std::string, std::string>,
             size_t>
        at;
    xb::SelectGuard keep;
    if (xb::Cursor* p = stockwork::ensureOpen("skl_pnc"))
      for (uint32_t r = 1; r <= p->reccount(); ++r) {
        p->go(r);
        if (p->deleted() || xb::upper(text(*p, "pr_vyd")) != "V") continue;
        const std::string id = text(*p, "id_dl"), card = text(*p, "skl_cislo");
        const Head* h = counts(id);
        // Pairings are used for issue and transfer documents, under the same date, archive and
        // card conditions as the movements. Otherwise a pairing could be subtracted without its
        // movement in step 6.
        if (!h || h->pr_vyd == "P" || card.empty() || (!onlyCard.empty() && card != onlyCard)) continue;
        std::string sklad = text(*p, "sklad"), csklad = text(*p, "csklad"), kluc = text(*p, "kluc");
        // A pairing row without its own warehouse takes the header's. The target warehouse is
        // filled in for transfers alone, since step 8 needs it there.
        if (sklad.empty()) sklad = h->sklad;
        if (csklad.empty() && h->pr_vyd == "R") csklad = h->csklad;
        const double price = num(*p, "nak_cena"), q = num(*p, "mnozstvo");
        // `druh_poh` separates groups here but is not stored in `G`, so groups that differ in
        // nothing else come together again in the final sum.
        auto key = std::make_tuple(card, h->druh_poh, sklad, csklad, h->zakazka, q3(price), kluc, h->datum, h->inykluc,
                                   h->pr_vyd);
        auto it = at.find(key);
        if (it == at.end()) {
          G g;
          g.card = card, g.sklad = sklad, g.csklad = csklad, g.inykluc = h->inykluc, g.kluc = kluc, g.dir = "V";
          g.zakazka = h->zakazka, g.docdir = h->pr_vyd, g.price = price, g.datum = h->datum;
          it = at.emplace(key, gs.size()).first;
          gs.push_back(g);
        }
        gs[it->second].vyd += q;
        // Runs below zero on purpose. An issue of 10 paired as 6 and 3 has `zost` 10 in its
        // movement group and -6 and -3 here, which leaves 1 for step 6.
        gs[it->second].zost -= q;
      }
  }
  // Step 6: what was issued and not paired.
  {
    struct U {
      G like;
      double zost = 0;
    };
    // The price is left out of this key because one issue may be paired with layers at several
    // prices. Everything else must agree between the movement and its pairings for them to offset
    // each other.
    std::map<std::tuple<std::string, std::string, std::string, std::string, std::string, std::string, std::string,
                        int32_t>,
             U>
        un;
    std::vector<decltype(un)::key_type> order;
    for (const G& g : gs) {
      if (g.dir != "V") continue;
      auto key = std::make_tuple(g.card, g.docdir, g.sklad, g.csklad, g.zakazka, g.inykluc, g.kluc, g.datum);
      auto [it, fresh] = un.try_emplace(key);
      if (fresh) {
        // Movement groups stand before pairing groups in `gs`, so where a movement exists it is
        // the model, and the unpaired quantity takes that movement's price.
        it->second.like = g;
        order.push_back(key);
      }
      it->second.zost += g.zost;
    }
    for (const auto& k : order) {
      const U& u = un[k];
      // Issues paired in full, or beyond their quantity, add nothing more.
      if (q3(u.zost) <= 0) continue;
      G g = u.like;
      // Without this the copy would still count as a movement and step 7 would erase it together
      // with the original.
      g.fromMov = false;
      g.prij = 0;
      g.vyd = u.zost;
      g.zost = 0;
      gs.push_back(g);
    }
  }
  // Step 7: issues count through their pairings and unpaired quantities.
  gs.erase(std::remove_if(gs.begin(), gs.end(), [](const G& g) { return g.dir == "V" && g.fromMov; }), gs.end());
  // Step 8: the receipt halves of transfers.
  for (size_t i = 0, n = gs.size(); i < n; ++i) {
    // What is left of a transfer after step 7 is its issuing side, so a `vyd` of 4 in A gives a
    // `prij` of 4 in B at the same price and key. `n` is fixed before the loop so that the
    // appended halves are not mirrored again, and `t` is a copy because `push_back` may move the
    // vector's contents.
    if (gs[i].docdir != "R") continue;
    G t = gs[i];
    t.dir = "P";
    t.prij = gs[i].vyd;
    t.vyd = 0;
    std::swap(t.sklad, t.csklad);
    gs.push_back(t);
  }
  // Step 9: jobs kept only in job warehouses.
  std::map<std::string, bool> jobWh;
  {
    xb::SelectGuard keep;
    if (xb::Cursor* s = stockwork::ensureOpen("sklady"))
      for (uint32_t r = 1; r <= s->reccount(); ++r) {
        s->go(r);
        if (s->deleted()) continue;
        const std::string code = xb::upper(text(*s, "sklad"));
        // The two codes named here are treated as job warehouses whatever their flag says.
        jobWh[code] = stockwork::flag(*s, "lzakazkovy") || code == "XXX" || code == "RRR";
      }
  }
  for (G& g : gs) {
    auto it = jobWh.find(xb::upper(g.sklad));
    // Must follow step 8, so that the receiving half of a transfer is judged by its own warehouse,
    // and precede the sum, so that stock of cleared jobs merges. With `perJob`, a warehouse absent
    // from `sklady` keeps its jobs.
    if (!perJob || (it != jobWh.end() && !it->second)) g.zakazka.clear(), g.inykluc.clear();
  }
  // Steps 10 to 12.
  std::stable_sort(gs.begin(), gs.end(), [](const G& a, const G& b) {
    // Issues go first, then receipts, by date within both. As the sum below overwrites the date
    // with each group, a row ends with the date of its latest receipt, or of its latest issue if
    // it had no receipt.
    const int da = a.dir == "V" ? 0 : 1, db = b.dir == "V" ? 0 : 1;
    return std::tie(da, a.datum) < std::tie(db, b.datum);
  });
  std::map<std::tuple<std::string, std::string, std::string, std::string, long long, std::string>, Stav> sum;
  for (const G& g : gs) {
    // With `perJob`, `inykluc` stays out of the key: groups that differ just in it are added
    // together, and the row shows the value of the last one. Without `perJob` it was already
    // cleared in step 9.
    auto key = std::make_tuple(g.card, g.sklad, g.zakazka, perJob ? std::string() : g.inykluc, q3(g.price), g.kluc);
    Stav& s = sum[key];
    s.card = g.card, s.sklad = g.sklad, s.zakazka = g.zakazka, s.inykluc = g.inykluc, s.kluc = g.kluc;
    s.price = g.price;
    s.q += g.prij - g.vyd;
    s.datum = g.datum;
  }
  std::vector<Stav> out;
  // Rows that balance out are dropped; negative balances are kept and reach the sheet.
  for (auto& [k, s] : sum)
    if (q3(s.q) != 0) out.push_back(s);
  // Being stable, the sort leaves rows equal in these four columns in the map's order, by price
  // and then key.
  std::stable_sort(out.begin(), out.end(), [](const Stav& a, const Stav& b) {
    return std::tie(a.card, a.sklad, a.zakazka, a.inykluc) < std::tie(b.card, b.sklad, b.zakazka, b.inykluc);
  });
  return out;
}

// Shared by the procedure's result and the local rebuild, so `stavy` has the same structure
// whichever of them filled it.
std::vector<xb::FieldDef> stavyFields() {
  auto w = stock::keyWidths();
  using xb::dbf::field;
  return {field("skl_cislo", 'C', std::max(1, w.sklcis)), field("sklad", 'C', 3), field("zakazka", 'C', 10),
          field("inykluc", 'C', 20), field("kluc", 'C', std::max(1, w.kluc)), field("nak_cena", 'N', 14, 4),
          field("mnozstvo", 'N', 14, 3), field("datum", 'D', 8)};
}

// The procedure's rows of `#invent` into `stavy`; false when the call failed.
bool fromProcedure(int h, const std::string& card, int32_t dinv, bool withKeys) {
  // Both procedures take the card, empty for all, and the date as text, and leave their rows in
  // `#invent`. A temporary table belongs to its connection, so the read and the drop use the same
  // handle as the call.
  const std::string proc = withKeys ? "s_invent_ncnew" : "s_invent_ncbk";
  if (!stocklookup::query(h, "EXEC dbo." + proc + " ?p1, ?p2", {C(card), C(xb::dtos(dinv))})) return false;
  auto rs = stocklookup::query(h, "SELECT * FROM #invent", {});
  stocklookup::query(h, "DROP TABLE #invent", {});
  if (!rs) return true;  // the call's own result stands
  auto& s = xb::session();
  if (s.used("stavy")) s.closeAlias("stavy");
  std::vector<xb::FieldDef> fields = stavyFields();
  xb::SelectGuard keep;
  xb::Cursor& c = s.createCursor("stavy", fields);
  for (size_t r = 0; r < rs->rows.size(); ++r) {
    xb::Row row;
    for (const auto& f : fields) {
      // Columns are taken by name, not by position. A null is left out of the row instead of being
      // stored.
      Value v = orders::column(*rs, r, xb::lower(f.name).c_str());
      if (!v.isNull()) row.set(xb::lower(f.name), v);
    }
    c.appendRow(row);
  }
  return true;
}

// A card's value that the sheet's column can take (a card table of another
// layout may type a column otherwise).
bool fits(const xb::Cursor& c, const char* name, const Value& v) {
  if (v.isNull()) return false;
  for (const auto& f : c.fields()) {
    // The field's name is lowered but `name` is not, so callers must pass it in lower case. A
    // column the sheet lacks, or one of a type not listed here, is refused.
    if (xb::lower(f.name) != name) continue;
    if (f.type == 'C') return v.isText();
    if (f.type == 'N') return v.isNumeric();
    if (f.type == 'D') return v.kind() == xb::Kind::Date;
    if (f.type == 'L') return v.kind() == xb::Kind::Logical;
    return false;
  }
  return false;
}

}  // namespace

// Fills `stavy` with the stock at `ddatinv`, for one card if the first argument is text, otherwise
// for all. It reads `linvxxzak` for the local rebuild, so that must be set beforehand.
Value skladengine::invent_ncnew(Args& a) {
  noWait("Výpočet inventúrnych stavov...");
  const std::string card = !a.empty() && a[0].isText() ? xb::alltrim(a[0].str()) : std::string();
  const int32_t dinv = ddatinv.julian();
  if (stockwork::sqlFirm()) {
    auto app = oapp();
    auto& vs = xb::vars();
    // A missing or non-numeric `s_ako` counts as 1, which selects the procedure without keys. With
    // `s_ako` 2 and neither `s_klnfi` nor `e_invbezkl` set, the one with keys is called.
    const double ako = vs.type("s_ako") == 'N' ? vs.get("s_ako").toDouble() : 1;
    const bool klnfi = vs.type("s_klnfi") == 'L' && vs.get("s_klnfi").asBool();
    // An installation whose layers carry no keys asks for the procedure without them.
    const bool withKeys = ako > 1 && !klnfi && !xb::setting<bool>("e_invbezkl", false);
    if (app && fromProcedure(int(app->sqlhndl), card, dinv, withKeys)) {
      xb::waitClear();
      return Value::logical(true);
    }
  }
  // Reached when the firm isn't on SQL Server, when there is no application object, or when the
  // procedure call failed.
  std::vector<Stav> rows = rebuild(dinv, card, linvxxzak);
  auto& s = xb::session();
  if (s.used("stavy")) s.closeAlias("stavy");
  {
    xb::SelectGuard keep;
    xb::Cursor& c = s.createCursor("stavy", stavyFields());
    for (const Stav& x : rows) {
      xb::Row r;
      r.set("skl_cislo", C(x.card)).set("sklad", C(x.sklad)).set("zakazka", C(x.zakazka)).set("inykluc", C(x.inykluc));
      r.set("kluc", C(x.kluc)).set("nak_cena", N(x.price)).set("mnozstvo", N(x.q)).set("datum", Value::date(x.datum));
      c.appendRow(r);
    }
    c.goTop();
  }
  xb::waitClear();
  return Value::logical(true);
}

// Builds `invncs` in three passes: `stavy` is valued row by row, joined to the cards and summed
// into lines, then written out with warehouse and group data. Calling it with any argument
// switches off the split by job; without one, `s_xxzak` decides.
Value skladengine::invent_nc(Args& a) {
  linvxxzak = a.empty() ? xb::setting<bool>("s_xxzak", false) : false;
  lciinv = true;
  auto& s = xb::session();
  xb::Cursor* cards = stockwork::ensureOpen("druh_skl");
  noWait("Výpočet inventúry...");
  Args none;
  // Comes after `linvxxzak` is set, because the rebuild reads it. The empty argument list asks for
  // all cards.
  invent_ncnew(none);
  const bool sql = stockwork::sqlFirm();
  struct Row {
    Stav st;
    double value = 0;
  };
  std::vector<Row> rows;
  if (xb::Cursor* st = s.cursor("stavy")) {
    std::map<std::tuple<std::string, std::string, long long, std::string, std::string>, size_t> at;
    for (uint32_t r = 1; r <= st->reccount(); ++r) {
      st->go(r);
      if (st->deleted()) continue;
      Stav x{text(*st, "skl_cislo"), text(*st, "sklad"), text(*st, "zakazka"), text(*st, "inykluc"),
             text(*st, "kluc"), num(*st, "nak_cena"), num(*st, "mnozstvo"), stockwork::day(*st, "datum")};
      // The procedure's rows may repeat for one card, warehouse, price, key and job, and are added
      // up here. The first row's date and `inykluc` stand for the merged row.
      if (sql) {
        auto key = std::make_tuple(x.card, x.sklad, q3(x.price), x.kluc, x.zakazka);
        auto it = at.find(key);
        if (it != at.end()) {
          rows[it->second].st.q += x.q;
          rows[it->second].value += x.q * x.price;
          continue;
        }
        at.emplace(key, rows.size());
      }
      rows.push_back({x, x.q * x.price});
    }
    // The rows are in memory by now, so the work cursor is not needed further.
    s.closeAlias("stavy");
  }
  // The cards, warehouses and groups joined.
  std::map<std::string, xb::Row> byCard;
  if (cards) {
    xb::SelectGuard keep;
    for (uint32_t r = 1; r <= cards->reccount(); ++r) {
      cards->go(r);
      if (!cards->deleted()) byCard[text(*cards, "skl_cislo")] = cards->scatterRow();
    }
  }
  struct Wh {
    std::string nazov;
    bool job = false;
    double level = 1;
  };
  std::map<std::string, Wh> whs;
  {
    xb::SelectGuard keep;
    if (xb::Cursor* w = stockwork::ensureOpen("sklady"))
      for (uint32_t r = 1; r <= w->reccount(); ++r) {
        w->go(r);
        if (!w->deleted())
          whs[text(*w, "sklad")] = {text(*w, "nazov"), stockwork::flag(*w, "lzakazkovy"),
                                    w->hasField("cen_skup") ? num(*w, "cen_skup") : 1};
      }
  }
  std::map<std::string, std::string> groups;
  // Outside SQL Server the group table is optional: without the file the sheet is still built,
  // with the group text blank.
  if (sql || xb::os::fileExists("skl_skup.dbf")) {
    xb::SelectGuard keep;
    if (xb::Cursor* g = stockwork::ensureOpen("skl_skup"))
      for (uint32_t r = 1; r <= g->reccount(); ++r) {
        g->go(r);
        if (!g->deleted()) groups[text(*g, "skupina")] = g->hasField("text") ? g->get("text").str() : std::string();
      }
  }
  auto cv = [](const xb::Row& r, const char* f) {
    const Value* v = r.find(f);
    return v ? *v : Value();
  };
  struct Line {
    std::string card, kluc, sklad, zakazka;
    int32_t datum;
    double q, value;
    xb::Row data;
  };
  std::vector<Line> lines;
  std::map<std::tuple<std::string, std::string, std::string, std::string, int32_t>, size_t> at;
  for (const Row& r : rows) {
    auto c = byCard.find(r.st.card);
    // Stock without a live card record gets no line. If the card table could not be opened,
    // `byCard` is empty and so is the sheet.
    if (c == byCard.end()) continue;
    const Value* praca = c->second.find("praca");
    if (praca && praca->kind() == xb::Kind::Logical && praca->asBool()) continue;
    // Applied before lines are joined; both quantity and value must vanish. The test is repeated
    // on the finished lines, where different prices have been combined.
    if (sql && q3(r.st.q) == 0 && q3(r.value) == 0) continue;
    const Value* druh = c->second.find("druh");
    if (druh && xb::alltrim(druh->str()) == "DIRA") continue;
    // The price is not in the key, so layers at different prices share a line: 10 at 2.00 and 5 at
    // 3.00 give quantity 15 and value 35. The date splits lines just when `linvxxzak` is on;
    // otherwise the first layer's date is shown.
    auto key = std::make_tuple(r.st.sklad, r.st.card, r.st.kluc, r.st.zakazka, linvxxzak ? r.st.datum : 0);
    auto it = at.find(key);
    if (it != at.end()) {
      lines[it->second].q += r.st.q;
      lines[it->second].value += r.value;
      continue;
    }
    at.emplace(key, lines.size());
    lines.push_back({r.st.card, r.st.kluc, r.st.sklad, r.st.zakazka, r.st.datum, r.st.q, r.value, c->second});
  }
  noWait("Sumarizácia sklad. kariet...");
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Line& x, const Line& y) { return std::tie(x.sklad, x.card) < std::tie(y.sklad, y.card); });
  if (s.used("invncs")) s.closeAlias("invncs");
  auto w = stock::keyWidths();
  using xb::dbf::field;
  std::vector<xb::FieldDef> fields = {
      field("skl_cislo", 'C', std::max(1, w.sklcis)), field("druh", 'C', 40), field("objcis", 'C', std::max(1, w.objcis)),
      field("sklad", 'C', 3), field("mnozstvo", 'N', 14, 3), field("nak_cena", 'N', 14, 4), field("celkom", 'N', 16, 2),
      field("datum", 'D', 8), field("kluc", 'C', std::max(1, w.kluc)), field("zakazka", 'C', 10), field("mer_jed", 'C', 3),
      field("p_ci", 'N', 12, 3), field("p_cdi", 'N', 12, 3), field("p_cii", 'N', 12, 3), field("p_cdii", 'N', 12, 3),
      field("p_ciii", 'N', 12, 3), field("p_cdiii", 'N', 12, 3), field("dan", 'N', 2, 0),
      field("skupina", 'C', std::max(1, w.skup)), field("cen_skup", 'N', 1, 0), field("ean1", 'C', 13),
      field("ean2", 'C', 13), field("ean3", 'C', 13), field("ean4", 'C', 13), field("jkpov", 'C', 13),
      field("kp", 'C', 8), field("balenie", 'C', 5), field("dopl_nazov", 'C', 40), field("location", 'C', 20),
      field("pos_prijem", 'D', 8), field("pos_vydaj", 'D', 8), field("text", 'C', 20), field("nazov", 'C', 20),
      field("lzakazkovy", 'L', 1)};
  xb::SelectGuard keep;
  xb::Cursor& out = s.createCursor("invncs", fields);
  for (const Line& l : lines) {
    // A line with no quantity but some value stays: 10 at 2.00 against -10 at 2.50 leaves -5 in
    // `celkom`.
    if (q3(l.q) == 0 && q3(l.value) == 0) continue;
    xb::Row r;
    for (const char* f : {"druh", "objcis", "mer_jed", "p_ci", "p_cdi", "p_cii", "p_cdii", "p_ciii", "p_cdiii", "dan",
                          "skupina", "jkpov", "kp", "balenie", "dopl_nazov", "location", "pos_prijem", "pos_vydaj"}) {
      Value v = cv(l.data, f);
      // Values of an unexpected type are skipped, so a card table with another layout leaves the
      // column unset instead of storing a mismatched value.
      if (fits(out, f, v)) r.set(f, v);
    }
    Wh wh;
    if (auto it = whs.find(l.sklad); it != whs.end()) wh = it->second;
    // Must follow the copying above, as it replaces the card's first price pair with the second or
    // third one. On other levels, or where the card has no numeric value there, the first pair
    // remains.
    if (wh.level == 2 || wh.level == 3) {
      const char* a1 = wh.level == 2 ? "p_cii" : "p_ciii";
      const char* a2 = wh.level == 2 ? "p_cdii" : "p_cdiii";
      if (const Value* v = l.data.find(a1); v && v->isNumeric()) r.set("p_ci", *v);
      if (const Value* v = l.data.find(a2); v && v->isNumeric()) r.set("p_cdi", *v);
    }
    const Value* grp = l.data.find("skupina");
    auto gt = grp ? groups.find(xb::alltrim(grp->str())) : groups.end();
    r.set("skl_cislo", C(l.card)).set("sklad", C(l.sklad)).set("kluc", C(l.kluc)).set("zakazka", C(l.zakazka));
    // The unit price is the weighted average, 35 / 15 = 2.3333 in the example above, and 0 when
    // the quantity is zero, to avoid the division. `celkom` takes the summed value itself, so
    // rounding of the unit price doesn't reach it.
    r.set("mnozstvo", N(l.q)).set("celkom", N(l.value)).set("nak_cena", N(q3(l.q) != 0 ? l.value / l.q : 0));
    r.set("datum", Value::date(l.datum)).set("cen_skup", N(wh.level)).set("nazov", C(wh.nazov));
    r.set("lzakazkovy", Value::logical(wh.job)).set("text", C(gt == groups.end() ? std::string() : gt->second));
    out.appendRow(r);
  }
  out.goTop();
  xb::waitClear();
  return Value::logical(true);
}

}  // namespace trav

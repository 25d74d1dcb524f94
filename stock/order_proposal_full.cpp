// The full purchase-order proposal (`obj_autvytvor`): manual requests, the
// open lines of received orders and jobs, and stock levels, each need with
// the quantity to order, into `_pomskv` with the overview `_kontpreh`.
// The tables are read through the table opener; nothing is written.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/order_support.h"
#include "stock/skladengine.h"
#include "stock/stock_tables.h"
#include "stock/stock_work.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using stockwork::num;
using stockwork::q3;
using stockwork::text;

namespace {

void wait(const std::string& t) {
  xb::WaitOptions o;
  o.nowait = true;
  xb::waitWindow(t, o);
}

// One proposal row. need is the quantity asked for, obj the quantity finally proposed and
// objednane what is already ordered against it. odkial names the source and steers the later
// steps: MAN, ZXK, ESH or SKL.
struct P {
  std::string card, zakazka, id_obj, user, odkial, pos_dod, objcis, druh, dopl, skupina, balenie, poznpol;
  std::string id_technik, id_garant, typopravy;
  double disstav = 0, obj = 0, need = 0, objednane = 0, dan = 0, pl_cena = 0, id_riadok = 0, vyst = 0;
  bool neobjednat = false, praca = false, lzakazobj = false, hasCard = false;
};

// Calls fn for each undeleted record in record order, with record numbers starting at 1. A table
// that cannot be opened gives no calls, so the caller just sees it as empty.
template <class F>
void rows(const std::string& table, F fn) {
  xb::SelectGuard keep;
  xb::Cursor* c = stockwork::ensureOpen(table);
  if (!c) return;
  for (uint32_t r = 1; r <= c->reccount(); ++r) {
    c->go(r);
    if (!c->deleted()) fn(*c, r);
  }
}

}  // namespace

std::vector<xb::FieldDef> proposalFieldsOf(bool promotion);

// Collects rows in ps in the order manual, job, stock, then fills in card data, computes
// quantities and writes the two cursors. A text first argument limits the run to that one job. The
// result is true even when nothing needs ordering.
Value skladengine::obj_autvytvor(Args& a) {
  const bool one = !a.empty() && a[0].isText();
  const std::string czak = one ? xb::rtrim(a[0].str()) : std::string();
  const bool lenzak = orders::flag("o_lenzak"), lendoplst = orders::flag("o_lendoplst"),
             lenpoz = orders::flag("o_lenpoz"), lenmin = orders::flag("o_lenmin"), avmin = orders::flag("o_avmin");
  // Job mode skips the stock-level step and, outside due-date mode, changes which stock figure
  // step 5 takes as available.
  const bool jobMode = one || lenzak;
  const bool ownNames = xb::setting<bool>("e_objvlnaz", false), motherCards = xb::setting<bool>("e_objmatkar", false),
             stockFirst = xb::setting<bool>("e_objsklprv", false);
  std::vector<P> ps;
  // 2. Manual requests.
  if (!one) {
    wait("Kontrola ručných požiadaviek...");
    // Holds indexes into ps, not pointers, because push_back may move the rows.
    std::map<std::tuple<std::string, std::string, std::string>, size_t> at;
    rows("o_poljedno", [&](xb::Cursor& c, uint32_t r) {
      // Only rows with something left to order count, so a fully ordered request adds nothing to
      // objednane either.
      const double open = num(c, "mnozstvo") - num(c, "obj_mnoz");
      if (q3(open) <= 0) return;
      auto key = std::make_tuple(text(c, "skl_cislo"), text(c, "zakazka"), text(c, "username"));
      auto it = at.find(key);
      if (it == at.end()) {
        P p;
        p.card = std::get<0>(key), p.zakazka = std::get<1>(key), p.user = std::get<2>(key), p.odkial = "MAN";
        it = at.emplace(key, ps.size()).first;
        ps.push_back(p);
      }
      P& p = ps[it->second];
      // Requests with the same card, job and user merge into one row: 10 with 4 ordered and 5 with
      // 0 ordered give need 11 and objednane 4. id_riadok keeps the last record merged.
      p.need += open;
      p.objednane += num(c, "obj_mnoz");
      p.id_riadok = stockwork::sqlFirm() ? num(c, "id_riadok") : double(r);
      p.id_technik = xb::left(p.user, 2);
    });
  }
  // The cards, read once; the lines need them for the mother cards.
  std::map<std::string, xb::Row> cards;
  // The map is sorted by card number, which also fixes the order of the stock rows in step 4. If a
  // number occurs twice, the later record wins.
  rows(cdruh_skl, [&](xb::Cursor& c, uint32_t) { cards[text(c, "skl_cislo")] = c.scatterRow(); });
  const bool sql = stockwork::sqlFirm();
  const bool objter = orders::flag("o_objter"), objtyp = orders::flag("o_objtyp");
  // 3. Open lines of received orders and jobs.
  struct Line {
    std::string card, job, id_obj, user, poznpol;
    double q, objm, realm, vyuc, blok, poz, pl;
    std::string druh, kind;
    double rowref;
  };
  std::vector<Line> lines;
  if (!lendoplst || one) {
    wait("Kontrola prijatých objednávok a zákaziek...");
    struct Job {
      std::string stav;
      bool forbid;
      std::string technik, garant, typ;
    };
    std::map<std::string, Job> jobs;
    rows("zakazka", [&](xb::Cursor& c, uint32_t) {
      jobs[text(c, "zakazka")] = {xb::upper(text(c, "stav")), stockwork::flag(c, "lzakazobj"), text(c, "id_technik"),
                                  text(c, "id_garant"), text(c, "typopravy")};
    });
    // Order types: left out of automatic ordering, or e-shop orders ("I").
    std::map<std::string, std::pair<bool, std::string>> types;
    if (objtyp)
      rows("o_typy", [&](xb::Cursor& c, uint32_t) {
        types[text(c, "id_objtyp")] = {stockwork::flag(c, "autobj"), xb::upper(text(c, "zakltyp"))};
      });
    struct Order {
      std::string job, obj_cislo, zakltyp;
    };
    std::map<std::string, Order> orderOf;  // id_obj -> its order
    // A limit that is not a date becomes 0. With the end at 0 each dated order counts as too late,
    // so due-date mode then finds no orders.
    const int32_t from = objdatter.kind() == xb::Kind::Date ? objdatter.julian() : 0,
                  to = objdatkon.kind() == xb::Kind::Date ? objdatkon.julian() : 0;
    rows("o_dokl", [&](xb::Cursor& c, uint32_t) {
      if (xb::upper(text(c, "pr_vyd")) != "V" || stockwork::flag(c, "real_ok") || stockwork::flag(c, "blok")) return;
      if (objter) {
        const int32_t due = stockwork::day(c, "dat_term");
        if (due == 0 || due < from || due > to) return;
      }
      Order o{text(c, "zakazka"), text(c, "obj_cislo"), ""};
      if (objtyp)
        if (auto t = types.find(text(c, "id_objtyp")); t != types.end()) {
          // An order whose type is not in the table is kept; one whose type lacks the autobj flag
          // is dropped with all its lines.
          if (!t->second.first) return;
          o.zakltyp = t->second.second;
        }
      orderOf[text(c, "id_obj")] = o;
    });
    const bool service = [&] {
      auto app = oapp();
      return app && xb::upper(xb::alltrim(app->ctypapl)) == "V";
    }();
    const std::string scope = xb::upper(obj_co).rfind("IS", 0) == 0 ? xb::rtrim(obj_co) : std::string();
    rows("o_polozky", [&](xb::Cursor& c, uint32_t r) {
      auto o = orderOf.find(text(c, "id_obj"));
      // Lines are tied to the orders kept above, so each order filter also removes that order's
      // lines.
      if (o == orderOf.end() || stockwork::flag(c, "praca") || stockwork::flag(c, "nedoda")) return;
      // The values must follow the member order of Line, since this is positional initialisation.
      Line l{text(c, "skl_cislo"), o->second.job, text(c, "id_obj"), text(c, "username"), text(c, "poznpol"),
             num(c, "mnozstvo"), num(c, "obj_mnoz"), num(c, "real_mnoz"), num(c, "vyuctovane"), num(c, "blokovane"),
             num(c, "poz_mnoz"), num(c, "pl_cena"), text(c, "druh"), o->second.zakltyp == "I" ? "ESH" : "ZXK",
             sql ? num(c, "id_riadok") : double(r)};
      // Due-date mode has its own open test, which ignores the blocked quantity: 10 less 3
      // ordered, 2 realised and 5 invoiced leaves 0, and the line is skipped.
      if (objter) {
        if (q3(l.q - l.objm - l.realm - l.vyuc) <= 0) return;
        if (!sql) l.pl = 0;
        // A card with nahrada filled in hands its line to the card named there. This must happen
        // before grouping, so that the needs add up on that card.
        if (motherCards && sql)
          if (auto k = cards.find(l.card); k != cards.end())
            if (const Value* m = k->second.find("nahrada"); m && m->isText() && !xb::alltrim(m->str()).empty())
              l.card = xb::alltrim(m->str());
      } else {
        // With lenpoz the requested quantity poz_mnoz replaces the line quantity as the base, and
        // lines without a request are skipped.
        const double base = lenpoz ? l.poz : l.q;
        if (lenpoz && q3(l.poz) <= 0) return;
        if (q3(base - l.objm - l.realm - l.vyuc - l.blok) <= 0) return;
      }
      if (l.card.empty()) return;
      // The service application orders only for jobs it knows.
      if (service && !l.job.empty() && !jobs.count(l.job)) return;
      // Must come after the job check above: the order number put in here is not a job number and
      // would fail that lookup.
      if (l.job.empty()) l.job = o->second.obj_cislo;
      // With job and order cleared, the lines of a card share one group per kind, whatever order
      // they came from.
      if (objter) l.job.clear(), l.id_obj.clear();
      if (!scope.empty() && xb::left(l.job, 3) != scope) return;
      lines.push_back(l);
    });
    // Summaries, kept in the order of their grouping: item, job, kind (one
    // job: item, job, order key, line).
    using Key = std::tuple<std::string, std::string, std::string, std::string>;
    std::map<Key, P> sums;
    for (const Line& l : lines) {
      // The job filter applies only to the summaries. Lines of other jobs stay in lines and still
      // count in the totals of step 7.
      if (one && l.job != czak) continue;
      Key key;
      double need = 0, ordered = l.objm - l.realm;
      std::string kind = l.kind;
      if (one) {
        char ref[24];
        std::snprintf(ref, sizeof ref, "%012.0f", l.rowref);
        key = {l.card, l.job, l.id_obj, ref};
        kind = "ZXK";
        if (lenpoz) need = q3(l.poz - l.objm - l.realm) > 0 ? l.poz : 0;
        else need = q3(l.q - l.objm - l.realm) > 0 ? l.q - l.objm - l.realm - l.vyuc - l.blok : 0;
      } else if (ownNames) {
        // Per item and item name, bound to no job.
        key = {l.card, "", "\x01" + l.druh, ""};
        kind = "ZXK";
        // Clamped per line, so that a line with more covered than wanted cannot reduce the need of
        // another line in the group.
        need = std::max(0.0, l.q - l.objm - l.realm - l.vyuc - l.blok);
      } else if (objter) {
        key = {l.card, l.job, kind, ""};
        // The need is the full line quantity here; what is already ordered or realised comes off
        // in step 7. A line of 10 with 4 ordered gives need 10, and jobNeed there gets 6.
        need = l.q, ordered = l.objm;
      } else if (lenpoz) {
        key = {l.card, l.job, kind, ""};
        need = q3(l.poz - l.objm - l.realm) > 0 ? l.poz : 0;
      } else {
        key = {l.card, l.job, kind, ""};
        // For 10 with 2 ordered, 1 realised and 3 blocked, 7 is still open and the need is 4.
        need = q3(l.q - l.objm - l.realm) > 0 ? l.q - l.objm - l.realm - l.blok : 0;
      }
      // The first line of a group sets its identity and later lines only add to the sums. The
      // order, user, note, price and row reference are those of the last line.
      auto [it, fresh] = sums.try_emplace(key);
      P& p = it->second;
      if (fresh) {
        p.card = l.card, p.odkial = kind;
        // Rows grouped by item name carry that name and leave the job empty; step 5 then must not
        // overwrite druh from the card.
        if (ownNames && !one) p.druh = l.druh;
        else p.zakazka = l.job;
      }
      p.need += need;
      p.objednane += ordered;
      p.id_obj = l.id_obj, p.user = l.user, p.poznpol = l.poznpol, p.pl_cena = l.pl, p.id_riadok = l.rowref;
    }
    // The jobs' states: "P" orders, "R" orders unless forbidden, others not;
    // a job without a row, and every row in due-date mode, counts as "P".
    for (auto& [key, p] : sums) {
      if (q3(p.need) <= 0) continue;
      std::string stav = "P";
      if (auto j = jobs.find(p.zakazka); !objter && j != jobs.end()) {
        stav = j->second.stav;
        p.lzakazobj = j->second.forbid;
        p.id_technik = j->second.technik, p.id_garant = j->second.garant, p.typopravy = j->second.typ;
        if (p.typopravy == "O") p.id_technik = xb::left(p.user, 2);
      }
      // A "P" job with the forbid flag still gets its row. The flag travels along in lzakazobj, so
      // the row shows in the overview but is kept out of _pomskv.
      if (stav == "P" || (stav == "R" && !p.lzakazobj)) ps.push_back(p);
    }
  }
  // 4. Stock levels.
  auto cn = [](const xb::Row& r, const char* f) {
    // These three readers turn a missing field or one of another type into 0, an empty string or
    // false, so a card lacking a column does not stop the run.
    const Value* v = r.find(f);
    return v && v->isNumeric() ? v->toDouble() : 0.0;
  };
  auto ct = [](const xb::Row& r, const char* f) {
    const Value* v = r.find(f);
    return v && v->isText() && !v->isNull() ? xb::alltrim(v->str()) : std::string();
  };
  auto cl = [](const xb::Row& r, const char* f) {
    const Value* v = r.find(f);
    return v && v->kind() == xb::Kind::Logical && v->asBool();
  };
  if (!jobMode) {
    wait("Kontrola stavov pre objednanie na sklad...");
    for (const auto& [no, r] : cards) {
      if (cl(r, "praca") || cl(r, "neobjednat")) continue;
      // With minimum 5, optimum 20 and stock 3, lenmin orders 2 and the other two rules 17. With
      // stock 8, only the last rule orders, 12, because it compares with the optimum instead of
      // the minimum.
      const double mn = cn(r, "minstav"), opt = cn(r, "optstav"), so = cn(r, "stavobj");
      double need = 0;
      if (lenmin) need = mn > 0 && so < mn ? mn - so : 0;
      else if (avmin) need = opt > 0 && so < mn ? opt - so : 0;
      else need = opt > 0 && so < opt ? opt - so : 0;
      if (q3(need) <= 0) continue;
      P p;
      p.card = no, p.need = need, p.objednane = cn(r, "objednane"), p.zakazka = "SW", p.odkial = "SKL";
      ps.push_back(p);
    }
  }
  // 5. Card data.
  std::vector<std::string> excluded;
  rows("sklady", [&](xb::Cursor& c, uint32_t) {
    const std::string code = text(c, "sklad"), up = xb::upper(code);
    // The code keeps its case here; step 5 lowercases it to build the name of the card's stock
    // field for that store.
    if (!code.empty() && (stockwork::flag(c, "nezapobjed") || up == "XXX" || up == "RRR")) excluded.push_back(code);
  });
  for (P& p : ps) {
    auto it = cards.find(p.card);
    // A row without a card keeps hasCard false and its flags unset, so it survives step 6. Step 7
    // then gives job rows of this sort 0.
    if (it == cards.end()) continue;
    const xb::Row& r = it->second;
    p.hasCard = true;
    if (!ownNames) p.druh = ct(r, "druh");
    p.pos_dod = ct(r, "pos_dod"), p.dopl = ct(r, "dopl_nazov"), p.objcis = ct(r, "objcis");
    p.praca = cl(r, "praca"), p.dan = cn(r, "dan"), p.balenie = ct(r, "balenie"), p.neobjednat = cl(r, "neobjednat");
    p.skupina = ct(r, "skupina");
    p.disstav = cn(r, "stavobj");
    if (motherCards) {
      p.disstav = cn(r, "stav4");
      // Adds the stock of the cards that name this one in nahrada. The second test keeps a card
      // that names itself from counting twice.
      for (const auto& [no, d] : cards)
        if (ct(d, "nahrada") == p.card && no != p.card) p.disstav += cn(d, "stav4");
    }
    // Runs last on purpose: in job mode it replaces both figures above. Stock of 20 with 5 in an
    // excluded store leaves 15.
    if (jobMode && !objter) {
      p.disstav = cn(r, "stav");
      for (const auto& code : excluded) p.disstav -= cn(r, ("stav" + xb::lower(code)).c_str());
    }
  }
  // Still due on issued purchase orders, in due-date mode.
  if (objter)
    for (P& p : ps) {
      Args z = {Value::character(p.card)};
      // Goes only to the vyst_obj column; it does not lower the quantity proposed.
      p.vyst = zistivobj(z).toDouble();
    }
  // 6.
  ps.erase(std::remove_if(ps.begin(), ps.end(), [](const P& p) { return p.praca || p.neobjednat; }), ps.end());
  // 7. Quantities to order.
  if (!lendoplst || one) {
    std::map<std::string, double> jobNeed, jobOrdered, toOrder;
    for (const Line& l : lines) {
      jobNeed[l.card] += l.q - l.objm - l.realm;
      jobOrdered[l.card] += l.objm;
    }
    for (const auto& [card, need] : jobNeed) {
      auto c = cards.find(card);
      if (c == cards.end()) continue;
      // With lobjzakvzdy the jobs' need is ordered whatever the stock; otherwise stock covers it
      // first, and a surplus gives 0, not a negative quantity.
      toOrder[card] = lobjzakvzdy ? need : std::max(0.0, need - cn(c->second, "stavobj"));
    }
    // A copy, because the job rows use it up while the stock rows still need the full toOrder
    // figure.
    std::map<std::string, double> left = toOrder;
    for (P& p : ps) {
      if (p.odkial == "ZXK" || p.odkial == "ESH") {
        if (!p.hasCard) {
          p.obj = 0;
          continue;
        }
        double& l = left[p.card];
        // Rows of a card draw on a shared remainder in list order. Need 10 with stock 4 leaves 6,
        // so two rows of 5 get 5 and 1.
        p.obj = std::max(0.0, std::min(p.need, l));
        l -= p.obj;
      } else if (p.odkial == "SKL") {
        // Orders meant for jobs do not count towards stock. Need 12, objednane 9 and 4 for jobs
        // leave 5 on order, so 7 is proposed.
        double ob = p.objednane;
        if (jobNeed.count(p.card)) ob -= toOrder[p.card];
        p.obj = q3(ob) > 0 ? std::max(0.0, p.need - ob) : p.need;
      } else {
        p.obj = p.need;
      }
    }
  } else {
    for (P& p : ps) p.obj = p.need;
  }
  // 8. Stock first: in item order, each row less what the row before it
  // proposed out of the same stock.
  if (stockFirst) {
    // The sort is stable, so within an item manual rows keep their place before job rows and job
    // rows before stock rows. It also sets the row order of _pomskv.
    std::stable_sort(ps.begin(), ps.end(), [](const P& x, const P& y) { return x.card < y.card; });
    for (size_t i = 0; i < ps.size(); ++i) {
      P& p = ps[i];
      if (i > 0 && ps[i - 1].card == p.card) p.disstav -= ps[i - 1].obj;
      // Replaces the result of step 7. Otherwise only the shortage is ordered: need 10 with stock
      // 4 gives 6, and a stock of -2 gives 12.
      if (lobjzakvzdy && p.odkial == "ZXK") p.obj = p.lzakazobj ? 0 : p.need;
      else p.obj = (q3(p.disstav - p.need) >= 0 || p.lzakazobj) ? 0 : p.need - p.disstav;
    }
  }
  // 9. Whole packs.
  if (orders::flag("o_objbal"))
    for (P& p : ps) {
      // atof reads a leading number and gives 0 for other text, which turns rounding off for that
      // row.
      const double b = std::atof(p.balenie.c_str());
      // With packs of 12, a quantity of 5 becomes 12 and 25 becomes 36. The small deduction keeps
      // floating-point noise just above 24 from adding a third pack.
      if (b > 0 && q3(p.obj) > 0) p.obj = p.obj <= b ? b : std::ceil(p.obj / b - 1e-9) * b;
    }
  // 10 and 11.
  auto& s = xb::session();
  for (const char* n : {"_pomskv", "_kontpreh"})
    if (s.used(n)) s.closeAlias(n);
  std::map<std::string, std::string> names;
  rows("partner", [&](xb::Cursor& c, uint32_t) { names[text(c, "partner")] = text(c, "nazov"); });
  std::map<std::string, std::string> garants;
  rows("v_garant", [&](xb::Cursor& c, uint32_t) { garants[text(c, "id_garant")] = text(c, "firma"); });
  xb::SelectGuard keep;
  xb::Cursor& pom = s.createCursor("_pomskv", proposalFieldsOf(false));
  xb::Cursor& kon = s.createCursor("_kontpreh", proposalFieldsOf(false));
  // Builds the fields both cursors share; the supplier and guarantor names are added for the
  // overview alone.
  auto row = [&](const P& p) {
    xb::Row r;
    r.set("skl_cislo", Value::character(p.card)).set("disstav", Value::number(p.disstav));
    r.set("obj_mnozst", Value::number(p.obj)).set("mnozstvo", Value::number(p.need));
    r.set("objednane", Value::number(p.objednane)).set("vyst_obj", Value::number(p.vyst)).set("dan", Value::number(p.dan));
    r.set("neobjednat", Value::logical(p.neobjednat)).set("balenie", Value::character(p.balenie));
    r.set("zakazka", Value::character(p.zakazka)).set("id_obj", Value::character(p.id_obj));
    r.set("id_riadok", Value::integer(int64_t(p.id_riadok))).set("username", Value::character(xb::left(p.user, 2)));
    r.set("odkial", Value::character(p.odkial)).set("pos_dod", Value::character(p.pos_dod));
    r.set("objcis", Value::character(p.objcis)).set("druh", Value::character(p.druh));
    r.set("dopl_nazov", Value::character(p.dopl)).set("skupina", Value::character(p.skupina));
    r.set("poznpol", Value::character(p.poznpol)).set("pl_cena", Value::number(p.pl_cena));
    r.set("id_garant", Value::character(p.id_garant)).set("id_technik", Value::character(p.id_technik));
    r.set("typopravy", Value::character(p.typopravy)).set("lzakazobj", Value::logical(p.lzakazobj));
    return r;
  };
  // Sorts a copy, so that _pomskv below still follows the order of ps.
  std::vector<P> sorted = ps;
  std::stable_sort(sorted.begin(), sorted.end(), [](const P& x, const P& y) { return x.card < y.card; });
  for (const P& p : sorted) {
    xb::Row r = row(p);
    auto n = names.find(p.pos_dod);
    r.set("dodavatel", Value::character(n == names.end() ? std::string() : n->second));
    auto g = garants.find(p.id_garant);
    r.set("garant", Value::character(g == garants.end() || p.id_garant.empty() ? std::string() : g->second));
    kon.appendRow(r);
  }
  // The overview above takes all remaining rows, but _pomskv only those with a positive quantity
  // on jobs that may order.
  for (const P& p : ps)
    if (q3(p.obj) > 0 && !p.lzakazobj) pom.appendRow(row(p));
  pom.goTop();
  kon.goTop();
  xb::waitClear();
  return Value::logical(true);
}

}  // namespace trav

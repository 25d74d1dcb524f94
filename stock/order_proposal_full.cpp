// The full purchase-order proposal (`obj_autvytvor`): manual requests, the
// open lines of received orders and jobs, and stock levels, each need with
// the quantity to order, into `_pomskv` with the overview `_kontpreh`.
// The tables are read through the table opener; nothing is written.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "frame/opendbf.h"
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

struct P {
  std::string card, zakazka, id_obj, user, odkial, pos_dod, objcis, druh, dopl, skupina, balenie, poznpol;
  std::string id_technik, id_garant, typopravy;
  double disstav = 0, obj = 0, need = 0, objednane = 0, dan = 0, pl_cena = 0, id_riadok = 0;
  bool neobjednat = false, praca = false, lzakazobj = false, hasCard = false;
};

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

Value skladengine::obj_autvytvor(Args& a) {
  const bool one = !a.empty() && a[0].isText();
  const std::string czak = one ? xb::rtrim(a[0].str()) : std::string();
  const bool lenzak = orders::flag("o_lenzak"), lendoplst = orders::flag("o_lendoplst"),
             lenpoz = orders::flag("o_lenpoz"), lenmin = orders::flag("o_lenmin"), avmin = orders::flag("o_avmin");
  const bool jobMode = one || lenzak;
  const bool ownNames = xb::setting<bool>("e_objvlnaz", false), motherCards = xb::setting<bool>("e_objmatkar", false),
             stockFirst = xb::setting<bool>("e_objsklprv", false);
  std::vector<P> ps;
  // 2. Manual requests.
  if (!one) {
    wait("Kontrola ručných požiadaviek...");
    std::map<std::tuple<std::string, std::string, std::string>, size_t> at;
    rows("o_poljedno", [&](xb::Cursor& c, uint32_t r) {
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
      p.need += open;
      p.objednane += num(c, "obj_mnoz");
      p.id_riadok = r;
    });
  }
  // 3. Open lines of received orders and jobs.
  struct Line {
    std::string card, job, id_obj, user, poznpol;
    double q, objm, realm, vyuc, blok, poz, pl;
    std::string druh;
  };
  std::vector<Line> lines;
  if (!lendoplst || one) {
    wait("Kontrola prijatých objednávok a zákaziek...");
    std::map<std::string, std::string> orderJob;  // id_obj -> job (or the order number)
    rows("o_dokl", [&](xb::Cursor& c, uint32_t) {
      if (xb::upper(text(c, "pr_vyd")) != "V" || stockwork::flag(c, "real_ok") || stockwork::flag(c, "blok")) return;
      std::string job = text(c, "zakazka");
      if (job.empty()) job = text(c, "obj_cislo");
      orderJob[text(c, "id_obj")] = job;
    });
    rows("o_polozky", [&](xb::Cursor& c, uint32_t) {
      auto o = orderJob.find(text(c, "id_obj"));
      if (o == orderJob.end() || stockwork::flag(c, "praca") || stockwork::flag(c, "nedoda")) return;
      Line l{text(c, "skl_cislo"), o->second, text(c, "id_obj"), text(c, "username"), text(c, "poznpol"),
             num(c, "mnozstvo"), num(c, "obj_mnoz"), num(c, "real_mnoz"), num(c, "vyuctovane"), num(c, "blokovane"),
             num(c, "poz_mnoz"), num(c, "pl_cena"), text(c, "druh")};
      const double base = lenpoz ? l.poz : l.q;
      if (lenpoz && q3(l.poz) <= 0) return;
      if (q3(base - l.objm - l.realm - l.vyuc - l.blok) <= 0 || l.card.empty()) return;
      if (xb::upper(obj_co).rfind("IS", 0) == 0 && xb::left(l.job, 3) != obj_co) return;
      lines.push_back(l);
    });
    // Summaries per item and job.
    std::map<std::pair<std::string, std::string>, size_t> at;
    for (const Line& l : lines) {
      if (one && l.job != czak) continue;
      double need;
      if (ownNames && !one) {
        // Per item and item name, bound to no job.
        need = std::max(0.0, l.q - l.objm - l.realm - l.vyuc - l.blok);
        auto key = std::make_pair(l.card, "\x01" + l.druh);
        auto it = at.find(key);
        if (it == at.end()) {
          P p;
          p.card = l.card, p.druh = l.druh, p.odkial = "ZXK";
          it = at.emplace(key, ps.size()).first;
          ps.push_back(p);
        }
        P& p = ps[it->second];
        p.need += need;
        p.objednane += l.objm - l.realm;
        p.id_obj = l.id_obj, p.user = l.user, p.poznpol = l.poznpol, p.pl_cena = l.pl;
        continue;
      }
      if (lenpoz) need = q3(l.poz - l.objm - l.realm) > 0 ? l.poz : 0;
      else need = q3(l.q - l.objm - l.realm) > 0 ? l.q - l.objm - l.realm - l.blok - (one ? l.vyuc : 0) : 0;
      auto key = std::make_pair(l.card, l.job);
      auto it = at.find(key);
      if (it == at.end()) {
        P p;
        p.card = l.card, p.zakazka = l.job, p.odkial = "ZXK";
        it = at.emplace(key, ps.size()).first;
        ps.push_back(p);
      }
      P& p = ps[it->second];
      p.need += need;
      p.objednane += l.objm - l.realm;
      p.id_obj = l.id_obj, p.user = l.user, p.poznpol = l.poznpol, p.pl_cena = l.pl;
    }
    // The jobs' states: "P" orders, "R" orders unless forbidden, others not.
    std::map<std::string, std::tuple<std::string, bool, std::string, std::string, std::string>> jobs;
    rows("zakazka", [&](xb::Cursor& c, uint32_t) {
      jobs[text(c, "zakazka")] = {xb::upper(text(c, "stav")), stockwork::flag(c, "lzakazobj"), text(c, "id_technik"),
                                  text(c, "id_garant"), text(c, "typopravy")};
    });
    std::vector<P> kept;
    for (P& p : ps) {
      if (p.odkial != "ZXK") {
        kept.push_back(p);
        continue;
      }
      if (q3(p.need) <= 0) continue;
      std::string stav = "P";
      if (auto j = jobs.find(p.zakazka); j != jobs.end()) {
        stav = std::get<0>(j->second);
        p.lzakazobj = std::get<1>(j->second);
        p.id_technik = std::get<2>(j->second), p.id_garant = std::get<3>(j->second), p.typopravy = std::get<4>(j->second);
        if (p.typopravy == "O") p.id_technik = xb::left(p.user, 2);
      }
      if (stav == "P" || (stav == "R" && !p.lzakazobj)) kept.push_back(p);
    }
    ps = kept;
  }
  // 4. Stock levels.
  std::map<std::string, xb::Row> cards;
  rows(cdruh_skl, [&](xb::Cursor& c, uint32_t) { cards[text(c, "skl_cislo")] = c.scatterRow(); });
  auto cn = [](const xb::Row& r, const char* f) {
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
    if (!code.empty() && (stockwork::flag(c, "nezapobjed") || up == "XXX" || up == "RRR")) excluded.push_back(code);
  });
  for (P& p : ps) {
    auto it = cards.find(p.card);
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
      for (const auto& [no, d] : cards)
        if (ct(d, "nahrada") == p.card && no != p.card) p.disstav += cn(d, "stav4");
    }
    if (jobMode) {
      p.disstav = cn(r, "stav");
      for (const auto& code : excluded) p.disstav -= cn(r, ("stav" + xb::lower(code)).c_str());
    }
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
      toOrder[card] = lobjzakvzdy ? need : std::max(0.0, need - cn(c->second, "stavobj"));
    }
    std::map<std::string, double> left = toOrder;
    for (P& p : ps) {
      if (p.odkial == "ZXK" || p.odkial == "ESH") {
        if (!p.hasCard) {
          p.obj = 0;
          continue;
        }
        double& l = left[p.card];
        p.obj = std::max(0.0, std::min(p.need, l));
        l -= p.obj;
      } else if (p.odkial == "SKL") {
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
    std::stable_sort(ps.begin(), ps.end(), [](const P& x, const P& y) { return x.card < y.card; });
    for (size_t i = 0; i < ps.size(); ++i) {
      P& p = ps[i];
      if (i > 0 && ps[i - 1].card == p.card) p.disstav -= ps[i - 1].obj;
      if (lobjzakvzdy && p.odkial == "ZXK") p.obj = p.lzakazobj ? 0 : p.need;
      else p.obj = (q3(p.disstav - p.need) >= 0 || p.lzakazobj) ? 0 : p.need - p.disstav;
    }
  }
  // 9. Whole packs.
  if (orders::flag("o_objbal"))
    for (P& p : ps) {
      const double b = std::atof(p.balenie.c_str());
      if (b > 0 && q3(p.obj) > 0) p.obj = p.obj <= b ? b : std::ceil(p.obj / b - 1e-9) * b;
    }
  // 10 and 11.
  auto& s = xb::session();
  for (const char* n : {"_pomskv", "_kontpreh"})
    if (s.used(n)) s.closeAlias(n);
  std::map<std::string, std::string> names;
  rows("partner", [&](xb::Cursor& c, uint32_t) { names[text(c, "partner")] = text(c, "nazov"); });
  xb::SelectGuard keep;
  xb::Cursor& pom = s.createCursor("_pomskv", proposalFieldsOf(false));
  xb::Cursor& kon = s.createCursor("_kontpreh", proposalFieldsOf(false));
  auto row = [&](const P& p) {
    xb::Row r;
    r.set("skl_cislo", Value::character(p.card)).set("disstav", Value::number(p.disstav));
    r.set("obj_mnozst", Value::number(p.obj)).set("mnozstvo", Value::number(p.need));
    r.set("objednane", Value::number(p.objednane)).set("dan", Value::number(p.dan));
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
  std::vector<P> sorted = ps;
  std::stable_sort(sorted.begin(), sorted.end(), [](const P& x, const P& y) { return x.card < y.card; });
  for (const P& p : sorted) {
    xb::Row r = row(p);
    auto n = names.find(p.pos_dod);
    r.set("dodavatel", Value::character(n == names.end() ? std::string() : n->second));
    kon.appendRow(r);
  }
  for (const P& p : ps)
    if (q3(p.obj) > 0 && !p.lzakazobj) pom.appendRow(row(p));
  pom.goTop();
  kon.goTop();
  xb::waitClear();
  return Value::logical(true);
}

}  // namespace trav

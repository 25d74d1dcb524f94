// Purchase proposals from the card levels: the stock for ordering of every
// card (`obj_realstav`), the suppliers with something to order
// (`obj_autvyspart`) and the purchase order for the header's supplier filled
// into `skv` (`obj_autvytv`), split among the jobs that need an item
// (`obj_vystzak`).
//
// Warehouse stock columns are never taken from data as text: on DBF they are
// resolved against the card table's fields, on SQL Server bracketed and
// checked against the catalogue. The stock for ordering is written in one
// transaction, each card locked and read afresh.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/order_support.h"
#include "stock/skladengine.h"
#include "stock/stock_tables.h"
#include "stock/stock_work.h"
#include "xbase/data/session.h"
#include "xbase/data/transaction.h"
#include "xbase/odbc/odbc.h"
#include "xbase/text/strings.h"
#include "xbase/text/dates.h"
#include "xbase/value/date.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using stockwork::C;
using stockwork::N;
using stockwork::noWait;

namespace {

// Ignores trailing blanks only; the comparison is case-sensitive.
bool isDira(const std::string& name) { return xb::rtrim(name) == "DIRA"; }

// Warehouses left out of the stock for ordering.
std::vector<std::string> excludedWarehouses() {
  // A code is listed when its nezapobjed flag is set or it is XXX or RRR in any letter case. Blank
  // codes are skipped, because callers append the code to "stav" and a blank one would name the
  // total stock column itself. If the table can't be opened, the list is empty and nothing is
  // deducted.
  std::vector<std::string> out;
  xb::SelectGuard keep;
  xb::Cursor* s = stockwork::ensureOpen("sklady");
  if (!s) return out;
  for (uint32_t r = 1; r <= s->reccount(); ++r) {
    s->go(r);
    if (s->deleted()) continue;
    const std::string code = stockwork::text(*s, "sklad");
    const std::string up = xb::upper(code);
    if (!code.empty() && (stockwork::flag(*s, "nezapobjed") || up == "XXX" || up == "RRR")) out.push_back(code);
  }
  return out;
}

// The open quantity q of one job, with what the job's own row says about it. known stays false
// when no live row of the job is found, and then stav, datum and forbid keep their defaults.
struct Need {
  std::string job, user;
  double q = 0;
  int32_t datum = 0;
  bool known = false, forbid = false;
  std::string stav;
};

// The open needs of an item per job from the received-order lines.
std::vector<Need> jobNeeds(const std::string& item) {
  // The map sums per job while the separate vector keeps the order in which the jobs first appear,
  // which the stable sort later falls back on.
  std::map<std::string, Need> byJob;
  std::vector<std::string> order;
  xb::SelectGuard keep;
  if (xb::Cursor* p = stockwork::ensureOpen("o_polozky"))
    for (uint32_t r = 1; r <= p->reccount(); ++r) {
      p->go(r);
      if (p->deleted() || stockwork::text(*p, "skl_cislo") != item) continue;
      const std::string job = stockwork::text(*p, "zakazka");
      auto [it, fresh] = byJob.try_emplace(job);
      if (fresh) order.push_back(job);
      it->second.job = job;
      // Each line adds what is neither ordered nor delivered yet: 10 wanted, 4 in obj_mnoz and 1
      // in real_mnoz add 5. A negative line reduces the sum of its job. The user is that of the
      // job's last line.
      it->second.q += stockwork::num(*p, "mnozstvo") - stockwork::num(*p, "obj_mnoz") - stockwork::num(*p, "real_mnoz");
      it->second.user = stockwork::text(*p, "username");
    }
  // The job table is read only when some line matched the item.
  if (!order.empty())
    if (xb::Cursor* z = stockwork::ensureOpen("zakazka"))
      for (uint32_t r = 1; r <= z->reccount(); ++r) {
        z->go(r);
        if (z->deleted()) continue;
        auto it = byJob.find(stockwork::text(*z, "zakazka"));
        if (it == byJob.end()) continue;
        it->second.known = true;
        it->second.stav = xb::upper(stockwork::text(*z, "stav"));
        it->second.datum = stockwork::day(*z, "datum");
        it->second.forbid = stockwork::flag(*z, "lzakazobj");
      }
  std::vector<Need> out;
  // Jobs whose lines cancel out or are over-covered are dropped only here, after all lines are
  // summed.
  for (const auto& j : order)
    if (stockwork::q3(byJob[j].q) > 0) out.push_back(byJob[j]);
  // Newest job first; jobs without a row last.
  std::stable_sort(out.begin(), out.end(), [](const Need& a, const Need& b) {
    // Jobs with equal dates compare as equal, so the stable sort keeps them in line order.
    if (a.known != b.known) return a.known;
    return a.datum > b.datum;
  });
  return out;
}

// Reads the supplier from the engine's own header object and then lets the host's header replace
// it. A value that isn't text leaves the earlier one in place. With no header at all the result is
// three blanks, which obj_autvytv trims and so matches to cards without a supplier.
std::string headerPartner(skladengine& e) {
  std::string partner = "   ";
  if (auto fa = e.faObject()) {
    Value v = stockwork::faValue(fa, "partner");
    if (v.isText()) partner = v.str();
  }
  if (auto h = e.host(); h && h->hasMember("fa")) {
    Value hf = h->get("fa");
    if (hf.kind() == xb::Kind::Object) {
      Value v = stockwork::faValue(hf.obj(), "partner");
      if (v.isText()) partner = v.str();
    }
  }
  return partner;
}

}  // namespace

// Sets stavobj of each card to stav less the stock of the excluded warehouses: with stav 100 and
// 20 and 5 in two excluded ones it becomes 75. SQL Server does it in one UPDATE, DBF card by card.
// The return value is false when the recalculation failed.
Value skladengine::obj_realstav(Args&) {
  noWait("Kontrola stavu pre výpočet objednávok...");
  const std::vector<std::string> codes = excludedWarehouses();
  bool ok = true;
  if (stockwork::sqlFirm()) {
    auto app = oapp();
    const int h = app ? int(app->sqlhndl2) : 0;
    std::string minus;
    for (const auto& code : codes) {
      // An empty result means the catalogue has no such column, and that warehouse is then left
      // out of the sum.
      const std::string col = xb::odbc::checkedColumn(h, "druh_skl", "stav" + code);
      // COALESCE is needed because one NULL in the subtraction would make the whole stavobj NULL.
      if (!col.empty()) minus += " - COALESCE(" + col + ", 0)";
    }
    // Zero affected rows still count as success; only a negative result from execute is a failure.
    ok = orders::execute("UPDATE dbo.druh_skl SET stavobj = COALESCE(stav, 0)" + minus, {}) >= 0;
  } else {
    xb::SelectGuard keep;
    xb::Cursor* cards = stockwork::ensureOpen(cdruh_skl);
    if (!cards || !cards->table()) {
      xb::waitClear();
      return Value::logical(false);
    }
    std::vector<std::string> cols;
    // Reading a column the card table lacks is avoided by filtering the codes once, before the
    // scan.
    for (const auto& code : codes)
      if (stockwork::hasStockColumn(*cards, code)) cols.push_back("stav" + xb::lower(code));
    // Declared ahead of the transaction, so pending edits of the cards are written out before it
    // starts and the earlier buffering returns only after it has ended.
    orders::Unbuffered direct(cards);
    xb::beginTransaction();
    try {
      for (uint32_t r = 1; r <= cards->reccount() && ok; ++r) {
        cards->go(r);
        if (cards->deleted()) continue;
        orders::RowLock lock(*cards, r);
        // One card that can't be locked ends the scan, and the rollback below undoes the cards
        // already changed. The result is either all cards or none.
        if (!lock.ok()) {
          ok = false;
          break;
        }
        double v = stockwork::num(*cards, "stav");
        for (const auto& c : cols) v -= stockwork::num(*cards, c.c_str());
        // Cards whose value hasn't changed are not written.
        if (stockwork::q3(stockwork::num(*cards, "stavobj")) != stockwork::q3(v)) cards->replace("stavobj", N(v));
      }
      if (ok) xb::endTransaction();
      else xb::rollbackTransaction();
    } catch (const std::exception&) {
      // The exception may come from ending the transaction itself, so the level is checked before
      // rolling back.
      if (xb::txnLevel() > 0) xb::rollbackTransaction();
      ok = false;
    }
  }
  xb::waitClear();
  return Value::logical(ok);
}

// Builds two cursors: poz_objpol with the items to order and poz_obj with their suppliers. Given a
// job as text, it looks only at cards that stand on live lines of skv; without one it goes through
// all cards and adds the open manual requests.
Value skladengine::obj_autvyspart(Args& a) {
  const bool one = !a.empty() && a[0].isText();
  const std::string czak = one ? a[0].str() : std::string();
  auto& s = xb::session();
  stockwork::ensureOpen(cdruh_skl);
  Args none;
  // The quantities below are computed from stavobj, so it is recalculated before the cards are
  // scanned.
  obj_realstav(none);
  struct R {
    std::string dod, card, druh;
    double q;
  };
  std::vector<R> rows;
  std::map<std::string, std::pair<std::string, std::string>> cardOf;  // item -> supplier, name
  std::set<std::string> inSkv;
  if (one)
    if (xb::Cursor* skv = s.cursor("skv"))
      for (uint32_t r = 1; r <= skv->reccount(); ++r) {
        skv->go(r);
        if (!skv->deleted()) inSkv.insert(stockwork::text(*skv, "sklcis"));
      }
  {
    xb::SelectGuard keep;
    xb::Cursor* cards = s.cursor(cdruh_skl);
    const bool avmin = orders::flag("o_avmin");
    for (uint32_t r = 1; cards && r <= cards->reccount(); ++r) {
      cards->go(r);
      if (cards->deleted()) continue;
      const std::string card = stockwork::text(*cards, "skl_cislo");
      const std::string dod = stockwork::text(*cards, "pos_dod"), druh = cards->hasField("druh") ? cards->get("druh").str() : "";
      // Stored before any card is skipped, so a manual request finds its supplier and name even
      // for a card that is not proposed itself.
      cardOf[card] = {dod, druh};
      if (stockwork::flag(*cards, "praca")) continue;
      const double stavobj = stockwork::num(*cards, "stavobj"), rez = stockwork::num(*cards, "rez_obj"),
                   obj = stockwork::num(*cards, "objednane"), opt = stockwork::num(*cards, "optstav"),
                   mn = stockwork::num(*cards, "minstav");
      if (one) {
        // For one job only reserved items count, and the target stock is ignored.
        if (!inSkv.count(card) || rez <= 0) continue;
        // With 8 reserved, 3 in stavobj and 2 already ordered, 3 remain to order.
        const double q = rez - stavobj - obj;
        if (stockwork::q3(q) > 0) rows.push_back({dod, card, druh, q});
        continue;
      }
      // A card without a target stock is still proposed if something is reserved on it.
      if (stockwork::flag(*cards, "neobjednat") || (opt <= 0 && rez <= 0)) continue;
      // With o_avmin set, a card waits until its stock has fallen to the minimum; a minimum of 0
      // means no such limit.
      if (avmin && !(stavobj <= mn || mn == 0)) continue;
      // Fills up to the target and covers reservations: target 20, stock 6, reserved 5 and ordered
      // 4 give 20 - 6 + 5 - 4 = 15.
      const double q = opt - stavobj + rez - obj;
      if (stockwork::q3(q) > 0) rows.push_back({dod, card, druh, q});
    }
  }
  if (!one) {
    xb::SelectGuard keep;
    if (xb::Cursor* req = stockwork::ensureOpen("o_poljedno"))
      for (uint32_t r = 1; r <= req->reccount(); ++r) {
        req->go(r);
        if (req->deleted()) continue;
        // Each open request becomes a row of its own and isn't merged with the card's row. If the
        // item has no card, its supplier and name stay blank.
        const double q = stockwork::num(*req, "mnozstvo") - stockwork::num(*req, "obj_mnoz");
        if (stockwork::q3(q) <= 0) continue;
        const std::string card = stockwork::text(*req, "skl_cislo");
        auto it = cardOf.find(card);
        rows.push_back({it == cardOf.end() ? "" : it->second.first, card, it == cardOf.end() ? "" : it->second.second, q});
      }
    // Runs after the requests are added, so it removes DIRA rows from both sources. With a job
    // given, no such filter applies.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const R& r) { return isDira(r.druh); }), rows.end());
  }
  // The key widths come from the installation; the minimum of 1 below keeps a zero width from
  // reaching the field definitions.
  auto w = stock::keyWidths();
  using xb::dbf::field;
  std::vector<xb::FieldDef> f = {field("pos_dod", 'C', std::max(1, w.partner)), field("skl_cislo", 'C', std::max(1, w.sklcis)),
                                 field("druh", 'C', 40), field("obj_mnozst", 'N', 14, 3)};
  if (one) f.push_back(field("zakazka", 'C', 10));
  // Cursors left by an earlier run are closed first, because both are created anew under the same
  // names.
  for (const char* n : {"poz_objpol", "poz_obj"})
    if (s.used(n)) s.closeAlias(n);
  xb::SelectGuard keep;
  xb::Cursor& pol = s.createCursor("poz_objpol", f);
  std::map<std::string, std::string> suppliers;
  for (const R& r : rows) {
    xb::Row x;
    x.set("pos_dod", C(r.dod)).set("skl_cislo", C(r.card)).set("druh", C(r.druh)).set("obj_mnozst", N(r.q));
    if (one) x.set("zakazka", C(czak));
    pol.appendRow(x);
    // The bare index inserts the supplier with an empty name, once however many items it has. The
    // name is filled in from the partner table below.
    suppliers[r.dod];
  }
  if (!suppliers.empty())
    if (xb::Cursor* p = stockwork::ensureOpen("partner"))
      for (uint32_t r = 1; r <= p->reccount(); ++r) {
        p->go(r);
        if (p->deleted()) continue;
        auto it = suppliers.find(stockwork::text(*p, "partner"));
        if (it != suppliers.end()) it->second = p->hasField("nazov") ? stockwork::text(*p, "nazov") : "";
      }
  xb::Cursor& obj = s.createCursor("poz_obj", {field("pos_dod", 'C', std::max(1, w.partner)), field("nazov", 'C', 30)});
  // The map is sorted by code, so items without a supplier come first, under a fixed label.
  for (const auto& [dod, name] : suppliers) {
    xb::Row x;
    x.set("pos_dod", C(dod)).set("nazov", C(dod.empty() ? "Nešpecifikovaný dodávateľ" : name));
    obj.appendRow(x);
  }
  pol.goTop();
  obj.goTop();
  return Value::logical(true);
}

// Splits the quantity of one item among the jobs that need it, newest first, and appends a line to
// skv for each share. The arguments are the item and the quantity to order.
Value skladengine::obj_vystzak(Args& a) {
  if (a.size() < 2 || !a[0].isText()) return Value::logical(false);
  const std::string item = xb::alltrim(a[0].str());
  double k = a[1].toDouble();
  auto& s = xb::session();
  xb::Cursor* skv = s.cursor("skv");
  xb::Cursor* cards = s.cursor(cdruh_skl);
  if (!skv) return Value::logical(false);
  auto line = [&](double q, const std::string& job, const std::string& tech) {
    xb::Row r;
    r.set("sklcis", C(item)).set("mnozstvo", N(q)).set("zakazka", C(job)).set("pov_sklcis", C(item));
    r.set("id_technik", C(tech));
    // The descriptive texts are taken from the card cursor's current row, so the caller must have
    // it standing on this item. obj_autvytv does so, as it calls from within its card scan.
    if (cards && !cards->eof())
      for (const auto& [from, to] : std::vector<std::pair<const char*, const char*>>{
               {"objcis", "objcis"}, {"druh", "druh"}, {"mer_jed", "mer_jed"}, {"dopl_nazov", "dopl_text"}})
        if (cards->hasField(from) && skv->hasField(to)) r.set(to, cards->get(from));
    skv->appendRow(r);
  };
  for (const Need& n : jobNeeds(item)) {
    // A job that has no row, has a stav other than blank, P or R, or forbids ordering while stav
    // is filled gets no line. Its need is still deducted, so that share isn't passed on to other
    // jobs. A job with a blank stav is accepted whatever its forbid flag says.
    if (!n.known || (!n.stav.empty() && n.stav != "P" && n.stav != "R") || (!n.stav.empty() && n.forbid)) {
      k -= n.q;
    } else {
      // Example with 10 to order and needs of 4, 3 (refused job) and 5: the first line gets 4 and
      // leaves 6, the refused job takes it to 3, and the last line gets min(5, 3) = 3.
      const double part = std::min(n.q, k);
      if (stockwork::q3(part) > 0) {
        line(part, n.job, n.user);
        k -= part;
      }
    }
    // Deducting a refused need can push the rest below zero, which ends the split as well.
    if (stockwork::q3(k) <= 0) break;
  }
  // What no job claimed goes on a line without a job, marked SW, unless o_lenzak limits the order
  // to jobs.
  if (stockwork::q3(k) > 0 && !orders::flag("o_lenzak")) line(k, "", "SW");
  return Value::logical(true);
}

// Refills skv for the header's supplier from the cards and then from the manual requests. It uses
// stavobj as stored and doesn't call obj_realstav itself.
Value skladengine::obj_autvytv(Args&) {
  noWait("Kontrola skladových kariet...");
  auto& s = xb::session();
  const std::string partner = headerPartner(*this);
  xb::Cursor* skv = s.cursor("skv");
  xb::Cursor* cards = stockwork::ensureOpen(cdruh_skl);
  if (!skv || !cards) {
    xb::waitClear();
    return Value::logical(false);
  }
  // Earlier lines are deleted first, so the order isn't built on top of a previous proposal.
  for (uint32_t r = 1; r <= skv->reccount(); ++r) {
    skv->go(r);
    if (!skv->deleted()) skv->deleteCurrent();
  }
  const bool avmin = orders::flag("o_avmin"), lenmin = orders::flag("o_lenmin"), rezzak = orders::flag("o_rezzak");
  for (uint32_t r = 1; r <= cards->reccount(); ++r) {
    cards->go(r);
    // A blank header supplier selects the cards that have no supplier of their own.
    if (cards->deleted() || xb::rtrim(stockwork::text(*cards, "pos_dod")) != xb::alltrim(partner) ||
        stockwork::flag(*cards, "praca"))
      continue;
    const double stavobj = stockwork::num(*cards, "stavobj"), rez = stockwork::num(*cards, "rez_obj"),
                 obj = stockwork::num(*cards, "objednane"), opt = stockwork::num(*cards, "optstav"),
                 mn = stockwork::num(*cards, "minstav");
    // With o_avmin set, stock above a positive minimum holds the card back.
    if (avmin && stavobj > mn && mn > 0) continue;
    if (stockwork::flag(*cards, "neobjednat") || (opt <= 0 && rez <= 0)) continue;
    // o_lenmin orders only up to the minimum. With target 20, minimum 8, stock 6, reserved 5 and
    // ordered 4, the quantity is 15 without it and 3 with it.
    const double q = (lenmin ? mn : opt) - stavobj + rez - obj;
    if (stockwork::q3(q) <= 0 || isDira(cards->hasField("druh") ? cards->get("druh").str() : "")) continue;
    const std::string item = stockwork::text(*cards, "skl_cislo");
    // obj_vystzak appends its own lines for the item, so the plain line below must be skipped.
    if (rezzak) {
      Args z = {C(item), N(q)};
      obj_vystzak(z);
      continue;
    }
    xb::Row x;
    x.set("sklcis", C(item)).set("mnozstvo", N(q));
    // A text is copied only when both the card table and skv have the field.
    for (const auto& [from, to] : std::vector<std::pair<const char*, const char*>>{
             {"objcis", "objcis"}, {"druh", "druh"}, {"mer_jed", "mer_jed"}, {"dopl_nazov", "dopl_text"}, {"dan", "dan"}})
      if (cards->hasField(from) && skv->hasField(to)) x.set(to, cards->get(from));
    skv->appendRow(x);
  }
  Args none;
  // Must come before the numbering, so that lines from manual requests are numbered too.
  obj_vystman(none);
  uint32_t n = 0;
  for (uint32_t r = 1; r <= skv->reccount(); ++r) {
    skv->go(r);
    // Deleted rows are passed over, so the live lines run 1, 2, 3 without gaps.
    if (!skv->deleted()) skv->replace("por_c", N(++n));
  }
  skv->goTop();
  xb::waitClear();
  return Value::logical(true);
}

}  // namespace trav

namespace trav {

namespace {

// The columns of the proposal cursor; the promotion scope adds `minstav` and
// `optstav` after `obj_mnozst`.
std::vector<xb::FieldDef> proposalFields(bool promotion) {
  auto w = stock::keyWidths();
  using xb::dbf::field;
  const int nn = std::max(1, w.sklcis), np = std::max(1, w.partner);
  std::vector<xb::FieldDef> f = {field("skl_cislo", 'C', nn), field("disstav", 'N', 12, 3), field("obj_mnozst", 'N', 12, 3)};
  // Inserted here, before the common columns, to keep the two at their fixed position.
  if (promotion) f.insert(f.end(), {field("minstav", 'N', 10, 3), field("optstav", 'N', 10, 3)});
  for (auto x : {field("mnozstvo", 'N', 12, 3), field("objednane", 'N', 12, 3), field("vyst_obj", 'N', 12, 3),
                 field("dan", 'N', 2, 0), field("neobjednat", 'L', 1), field("balenie", 'C', 5), field("zakazka", 'C', 10),
                 field("id_obj", 'C', 14), field("id_riadok", 'I', 4), field("username", 'C', 2), field("odkial", 'C', 3),
                 field("pos_dod", 'C', np), field("objcis", 'C', 20), field("druh", 'C', 40), field("dopl_nazov", 'C', 40),
                 field("nahrada", 'C', nn), field("skupina", 'C', 3), field("praca", 'L', 1), field("poznpol", 'C', 254),
                 field("pl_cena", 'N', 12, 3), field("dodavatel", 'C', 30), field("id_garant", 'C', 2),
                 field("garant", 'C', 20), field("servs", 'C', 3), field("id_technik", 'C', 2), field("servstr", 'C', 3),
                 field("typopravy", 'C', 1), field("lzakazobj", 'L', 1)})
    f.push_back(x);
  return f;
}

}  // namespace

// Gives other source files the same column list; the function it calls has internal linkage.
std::vector<xb::FieldDef> proposalFieldsOf(bool promotion) { return proposalFields(promotion); }

// Fills _pomskv from the promotions running in warehouse csklad. On DBF the cursor is created but
// stays empty, and the call still succeeds.
Value skladengine::obj_autpovpol(Args&) {
  auto& s = xb::session();
  if (s.used("_pomskv")) s.closeAlias("_pomskv");
  xb::Cursor* out;
  {
    xb::SelectGuard keep;
    out = &s.createCursor("_pomskv", proposalFields(true));
  }
  if (!stockwork::sqlFirm()) return Value::logical(true);
  auto app = oapp();
  const int h = app ? int(app->sqlhndl2) : 0;
  const std::string whs = xb::alltrim(csklad);
  const Value today = Value::date(xb::today());
  // Both date limits are strict, so a promotion that starts or ends today isn't selected.
  auto rs = orders::query(
      "SELECT skl_cislo, minstav, optstav FROM dbo.s_akciepov WHERE sklad = ?p1 AND dzacakc < ?p2 AND dkonakc > ?p3",
      {C(whs), today, today});
  if (!rs) return Value::logical(false);
  // The warehouse's stock column only as the catalogue names it.
  const std::string col = whs.empty() ? std::string() : xb::odbc::checkedColumn(h, "druh_skl", "stav" + whs);
  for (size_t r = 0; r < rs->rows.size(); ++r) {
    const Value card = orders::column(*rs, r, "skl_cislo");
    const double mn = orders::column(*rs, r, "minstav").toDouble(), opt = orders::column(*rs, r, "optstav").toDouble();
    xb::Row x;
    x.set("skl_cislo", card).set("minstav", N(mn)).set("optstav", N(opt)).set("odkial", C("PSP"));
    double dis = 0;
    auto c = orders::query("SELECT " + (col.empty() ? std::string("0") : col) +
                               " AS disstav, balenie, druh, dopl_nazov, pos_dod FROM dbo.druh_skl WHERE skl_cislo = ?p1",
                           {card});
    if (c && !c->rows.empty()) {
      dis = orders::column(*c, 0, "disstav").toDouble();
      for (const char* f : {"balenie", "druh", "dopl_nazov", "pos_dod"}) {
        Value v = orders::column(*c, 0, f);
        if (v.isText() && !v.isNull()) x.set(f, v);
      }
    }
    // Below the minimum the proposal fills up to the optimum: minimum 5, optimum 20 and stock 3
    // give 17, while stock 5 gives 0. Rows with 0 are kept, and an item without a card counts as
    // stock 0.
    x.set("disstav", N(dis)).set("obj_mnozst", N(mn > dis ? opt - dis : 0));
    out->appendRow(x);
  }
  out->goTop();
  return Value::logical(true);
}

// Prepares _pomskv for one job or for a scope. The first argument is a scope when it begins with a
// known prefix in any letter case, and otherwise a job; without text the scope already in obj_co
// applies.
Value skladengine::obj_autvyspar37(Args& a) {
  std::string job;
  bool oneJob = false;
  if (!a.empty() && a[0].isText()) {
    const std::string t = a[0].str();
    const std::string up = xb::upper(t);
    bool scope = up.rfind("IS", 0) == 0;
    for (const char* k : {"MAN", "ALL", "SKL", "ZXK", "ESH", "PSP"}) scope |= up.rfind(k, 0) == 0;
    if (scope) {
      obj_co = t;
      // Stored in the member because obj_autpovpol reads its warehouse from there.
      if (up.rfind("PSP", 0) == 0 && a.size() > 1 && a[1].isText()) csklad = a[1].str();
    } else {
      job = t;
      oneJob = true;
    }
  }
  if (!stockwork::sqlFirm()) stockwork::ensureOpen(cdruh_skl);
  stockwork::ensureOpen("partner");
  auto& s = xb::session();
  // An open _pomskv is kept as it is, so the caller must close it to get a new proposal. The scope
  // and warehouse have been taken over by then.
  if (s.used("_pomskv")) return Value::logical(true);
  Args none;
  // Recalculated before the proposal is built, but not when o_lenzak restricts ordering to jobs.
  if (!orders::flag("o_lenzak")) obj_realstav(none);
  if (oneJob) {
    Args z = {C(job)};
    obj_autvytvor(z);
  } else if (xb::upper(obj_co).rfind("PSP", 0) == 0) {
    obj_autpovpol(none);
  } else {
    obj_autvytvor(none);
  }
  return Value::logical(true);
}

}  // namespace trav

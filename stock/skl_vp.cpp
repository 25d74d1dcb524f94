/*
 * Counts loyalty points in two ways that share the day and key helpers, the fallback start day and
 * the cursor `partvp`. The value count sums one partner's issue documents from the server over
 * date ranges, then writes the cursor row and the server row. The weight count loads cards,
 * documents and movements into memory, totals them for each row of `partvp`, and can carry the
 * balances into `partner`. Exceptions end in the log, so a caller sees none.
 */
#include "stock/skl_vp.h"

#include <cmath>
#include <exception>
#include <map>
#include <set>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/stock_lookup.h"
#include "xbase/data/session.h"
#include "xbase/text/dates.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/vars/vars.h"

namespace trav {

using stocklookup::flagField;
using stocklookup::numField;
using stocklookup::textField;
using xb::Value;

XB_DEFINE_CLASS(skl_vp, xb::Object, b) {
  b.prop("vpbod", &skl_vp::vpbod);
  b.method("Init", [](skl_vp& o, std::vector<Value>&) {
    o.Init();
    return Value::logical(true);
  });
  b.method("spocitaj_eur", [](skl_vp& o, std::vector<Value>& a) {
    o.spocitaj_eur(a.size() > 0 ? a[0] : Value(), a.size() > 1 ? a[1] : Value::character(""));
    return Value::logical(true);
  });
  // Without an argument the balances are only recounted. An argument of any kind, even one that is
  // no date, also closes the period, because the method tests only whether `datum` is present. No
  // host is passed here, so no busy sign shows.
  b.method("spocitaj_kg", [](skl_vp& o, std::vector<Value>& a) {
    o.spocitaj_kg(a.empty() ? std::nullopt : std::optional<Value>(a[0]));
    return Value::logical(true);
  });
}

namespace {

const int32_t kProgrammeStart = xb::julianFromYmd(2014, 1, 1);

// A date of a value read from a table or the server; 0 when it holds none.
int32_t dayOf(const Value& v) {
  if (v.kind() == xb::Kind::Date) return v.julian();
  if (v.kind() == xb::Kind::DateTime) return v.dtMs() == 0 ? 0 : xb::ttod(v.dtMs());
  // Text is read by position: year from 0, month from 5, day from 8, with the separators
  // unchecked. "2014-03-05 00:00" gives 5 March 2014, while "2014-02-30" fails validYmd and gives
  // 0.
  if (v.isText() && v.str().size() >= 10) {
    const std::string& s = v.str();
    int y = std::atoi(s.substr(0, 4).c_str()), m = std::atoi(s.substr(5, 2).c_str()),
        d = std::atoi(s.substr(8, 2).c_str());
    if (xb::validYmd(y, m, d)) return xb::julianFromYmd(y, m, d);
  }
  return 0;
}

// Only date kinds count here: a text such as "2024-05-01" gives today, although dayOf could read
// it, and so does an empty date.
int32_t dateOrToday(const Value& v) {
  int32_t d = v.kind() == xb::Kind::Date || v.kind() == xb::Kind::DateTime ? dayOf(v) : 0;
  return d != 0 ? d : xb::today();
}

// Whole points of an amount; binary noise (19.999999...) does not lose a point.
double wholePoints(double x) { return std::floor(x + 1e-7); }

// Codes are compared trimmed and in upper case, so " ab1 " and "AB1" are the same key.
std::string key(const std::string& s) { return xb::upper(xb::alltrim(s)); }

}  // namespace

void skl_vp::Init() {
  auto& vs = xb::vars();
  if (vs.type("s_vpbod") == 'N') vpbod = vs.get("s_vpbod").toDouble();
}

void skl_vp::spocitaj_eur(const Value& datum, const Value& partner) {
  try {
    xb::SelectGuard keep;
    auto app = oapp();
    if (!app || !app->lsql) return;
    const int h = int(app->sqlhndl2);
    const std::string part = partner.isText() ? xb::alltrim(partner.str()) : std::string();
    auto rs = stocklookup::query(h,
                                 "SELECT datum, pr_cena, vp_body FROM skl_dokl WHERE partner = ?p1 AND pr_vyd = 'V' "
                                 "AND druh_poh IN ('01', '02', '08')",
                                 {Value::character(part)});
    if (!rs) return;
    xb::Cursor* partvp = xb::session().cursor("partvp");
    int32_t start = 0;
    // The current row of an open `partvp` is taken as this partner's without comparing codes, so
    // the caller must have positioned it.
    if (partvp && !partvp->eof()) {
      start = dayOf(partvp->get("vp_start"));
    } else if (opendbf("partner")) {
      xb::Cursor& p = xb::session().need("partner");
      for (p.goTop(); !p.eof(); p.skip())
        if (key(textField(p, "partner")) == key(part)) {
          start = dayOf(p.get("vp_start"));
          break;
        }
    }
    if (start == 0) start = kProgrammeStart;
    const int32_t until = dateOrToday(datum), today = xb::today();
    const int iD = rs->field("datum"), iC = rs->field("pr_cena"), iB = rs->field("vp_body");
    if (iD < 0 || iC < 0 || iB < 0) return;
    double spent = 0, sales = 0;
    // Spent points run to today, sales only to `until`. With `until` 31 March and today 10 May, a
    // document of 20 April adds its vp_body but not its pr_cena. A document without a readable
    // date has day 0 and falls before the start.
    for (const auto& row : rs->rows) {
      const int32_t d = dayOf(row[size_t(iD)]);
      auto num = [](const Value& v) { return v.isNumeric() ? v.toDouble() : 0.0; };
      if (d >= start && d <= today) spent += num(row[size_t(iB)]);
      if (d >= start && d <= until) sales += num(row[size_t(iC)]);
    }
    // Rounding is done once on the total, not per document: sales of 1250 at 0.01 give 12.5 and so
    // 12 points, while two sales of 50 together give 1.
    const double earned = wholePoints(sales * vpbod);
    if (partvp && !partvp->eof()) {
      partvp->replace({{"vp_body", Value::number(numField(*partvp, "vp_prenos") + earned - spent)},
                       {"vp_kredit", Value::number(earned)},
                       {"vp_debet", Value::number(spent)}});
    }
    // The difference goes as a number of its own, whatever its size.
    stocklookup::query(h, "UPDATE partner SET vp_body = vp_prenos + ?p1 WHERE partner = ?p2",
                       {Value::number(earned - spent, 12, 0), Value::character(part)});
  } catch (const std::exception& e) {
    xb::presenter().log(std::string("skl_vp.spocitaj_eur: ") + e.what());
  }
}

void skl_vp::spocitaj_kg(const std::optional<Value>& datum, const std::shared_ptr<xb::Object>& host) {
  std::shared_ptr<xb::Object> busy;
  if (host && host->hasProperty("shapeinfo", 'O')) busy = host->get("shapeinfo").obj();
  auto show = [&](bool on) {
    if (busy && busy->hasProperty("visible")) busy->set("visible", Value::logical(on));
  };
  try {
    xb::SelectGuard keep;
    xb::Cursor* partvp = xb::session().cursor("partvp");
    if (!partvp) return;
    // 0 marks a cursor with no current row. The loops below move the cursor, so the end of the
    // method needs this number to go back.
    const uint32_t remembered = partvp->eof() ? 0 : partvp->recno();
    show(true);
    const int32_t until = datum ? dateOrToday(*datum) : xb::today();
    if (!opendbf("druh_skl")) return show(false);
    for (const char* t : {"skl_poh", "skl_dokl"})
      if (xb::session().used(t)) xb::session().closeAlias(t);
    if (!opendbf("skl_poh") || !opendbf("skl_dokl")) return show(false);
    xb::Cursor& karty = xb::session().need("druh_skl");
    xb::Cursor& poh = xb::session().need("skl_poh");
    xb::Cursor& dokl = xb::session().need("skl_dokl");

    struct CardInfo {
      double vaha = 0, vp_body = 0;
      bool kg = false;
    };
    std::map<std::string, CardInfo> cards;
    for (karty.goTop(); !karty.eof(); karty.skip()) {
      CardInfo c;
      c.vaha = numField(karty, "vaha");
      c.vp_body = numField(karty, "vp_body");
      // A prefix test: "kg" and "KG/bal" both count as kilograms, "BAL KG" does not.
      c.kg = xb::upper(xb::alltrim(textField(karty, "mer_jed"))).rfind("KG", 0) == 0;
      cards[key(textField(karty, "skl_cislo"))] = c;
    }
    struct Doc {
      std::string partner;
      int32_t datum = 0;
      double druh = 0;
      bool issue = false;
    };
    std::map<std::string, Doc> docs;
    for (dokl.goTop(); !dokl.eof(); dokl.skip()) {
      Doc d;
      d.partner = key(textField(dokl, "partner"));
      d.datum = dayOf(dokl.get("datum"));
      d.druh = std::atof(xb::alltrim(textField(dokl, "druh_poh")).c_str());
      d.issue = xb::alltrim(textField(dokl, "pr_vyd")) == "V";
      docs[key(textField(dokl, "id_dl"))] = d;
    }
    struct Move {
      std::string doc, item;
      double qty = 0;
      bool issue = false;
    };
    std::vector<Move> moves;
    for (poh.goTop(); !poh.eof(); poh.skip())
      moves.push_back({key(textField(poh, "id_dl")), key(textField(poh, "skl_cislo")), numField(poh, "mnozstvo"),
                       xb::alltrim(textField(poh, "pr_vyd")) == "V"});

    std::set<std::string> partners;
    for (partvp->goTop(); !partvp->eof(); partvp->skip()) partners.insert(key(textField(*partvp, "partner")));
    // Points spent: reward items issued to a partner, any date.
    std::map<std::string, double> debet;
    for (const Move& m : moves) {
      auto d = docs.find(m.doc);
      auto c = cards.find(m.item);
      // The movement's own issue flag decides here, whereas the purchase loop below looks at the
      // document's flag. Only cards with a positive vp_body are rewards: 3 pieces at 20 points add
      // 60.
      if (!m.issue || d == docs.end() || c == cards.end() || c->second.vp_body <= 0) continue;
      if (!partners.count(d->second.partner)) continue;
      debet[d->second.partner] += m.qty * c->second.vp_body;
    }
    for (partvp->goTop(); !partvp->eof(); partvp->skip()) {
      const std::string p = key(textField(*partvp, "partner"));
      int32_t start = dayOf(partvp->get("vp_start"));
      if (start == 0) start = kProgrammeStart;
      std::map<std::string, double> bought;
      for (const Move& m : moves) {
        auto d = docs.find(m.doc);
        if (d == docs.end() || !d->second.issue || d->second.partner != p) continue;
        // druh_poh is compared as a number: "01" and "02" pass, "08" becomes 8 and drops out, a
        // blank becomes 0 and passes.
        if (d->second.datum < start || d->second.datum > until || d->second.druh > 2) continue;
        bought[m.item] += m.qty;
      }
      double kg = 0;
      for (const auto& [item, q] : bought) {
        auto c = cards.find(item);
        // Reward cards earn no weight points. For the rest, a quantity in kilograms counts as it
        // is and other units go through the card's weight: 10 pieces of 0.5 give 5 points.
        if (c == cards.end() || c->second.vp_body != 0) continue;
        kg += c->second.kg ? q : q * c->second.vaha;
      }
      std::vector<std::pair<std::string, Value>> set = {{"vp_kredit", Value::number(kg)},
                                                         {"odber_kg", Value::number(kg)}};
      // Written only for a partner with reward issues; otherwise the row's present vp_debet stays
      // and enters the balance below.
      if (auto it = debet.find(p); it != debet.end()) set.emplace_back("vp_debet", Value::number(it->second));
      partvp->replace(set);
      // This needs a replace of its own: the sum reads vp_kredit and vp_debet back from the row,
      // so they must be written first.
      partvp->replace("vp_stav", Value::number(numField(*partvp, "vp_prenos") + numField(*partvp, "vp_kredit") -
                                               numField(*partvp, "vp_debet")));
    }
    // The closing step works only on a `partner` table that is already open and is skipped
    // otherwise. Partners that are not in `partvp` keep their vp_prenos.
    if (datum) {
      if (xb::Cursor* partner = xb::session().cursor("partner")) {
        std::map<std::string, double> stav;
        for (partvp->goTop(); !partvp->eof(); partvp->skip())
          stav[key(textField(*partvp, "partner"))] = numField(*partvp, "vp_stav");
        for (partner->goTop(); !partner->eof(); partner->skip()) {
          auto it = stav.find(key(textField(*partner, "partner")));
          if (it != stav.end()) partner->replace("vp_prenos", Value::number(it->second));
        }
        if (!partner->tableUpdate(1, false)) {
          xb::presenter().log("skl_vp.spocitaj_kg: partner balances not saved");
          partner->tableRevert(true);
        }
      }
    }
    if (remembered >= 1 && remembered <= partvp->reccount()) partvp->go(remembered);
    else partvp->goTop();
    show(false);
  } catch (const std::exception& e) {
    show(false);
    xb::presenter().log(std::string("skl_vp.spocitaj_kg: ") + e.what());
  }
}

void registerLoyaltyPoints() {
  // Init runs at creation, so an object made by name has the rate from the settings; one built
  // directly keeps 0.01 until Init is called.
  xb::registerClass("skl_vp", [] {
    auto o = std::make_shared<skl_vp>();
    o->Init();
    return std::static_pointer_cast<xb::Object>(o);
  });
}

}  // namespace trav

// Small steps of the stock engine: the Track and Trace codes of a saved
// document, the purchase price of returned goods, packaging lines, and the
// batch conversion of one selling-price level into another.
#include <cmath>
#include <exception>
#include <map>

#include "frame/opendbf.h"
#include "frame/routines.h"
#include "frame/startapp.h"
#include "stock/skladengine.h"
#include "stock/stock_lookup.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"

namespace trav {

using xb::Value;
using stocklookup::numField;
using stocklookup::textField;

namespace {

// An absent argument or one of the wrong kind gives empty text here and 0 in `argNum`, so optional
// arguments need no test by the caller.
std::string argText(const skladengine::Args& a, size_t i) {
  return i < a.size() && a[i].isText() ? a[i].str() : std::string();
}
double argNum(const skladengine::Args& a, size_t i) {
  return i < a.size() && a[i].isNumeric() ? a[i].toDouble() : 0;
}

// Statements on the second connection with ? markers bound in order; the
// answer says whether the server took it.
bool send(const std::string& sql, const std::vector<Value>& params) {
  auto app = oapp();
  if (!app) return false;
  // The text is written with plain ? markers and numbered just before sending, so the order of
  // `params` must follow the order of the markers.
  return stocklookup::query(int(app->sqlhndl2), stocklookup::numberedMarkers(sql), params).has_value();
}

// The record numbers of `cards` by stock number, trailing blanks aside
// (first row wins); leading blanks count, as in the card lookup.
std::map<std::string, uint32_t> cardIndex(xb::Cursor& cards) {
  // Building the index moves `cards`, so a caller has to go to the record it wants afterwards.
  // Deleted cards are absent, and a lookup of one behaves as if the card did not exist.
  std::map<std::string, uint32_t> by;
  for (uint32_t r = 1; r <= cards.reccount(); ++r) {
    cards.go(r);
    if (!cards.deleted()) by.emplace(xb::rtrim(textField(cards, "skl_cislo")), r);
  }
  return by;
}

}  // namespace

Value skladengine::zapis_skv_tat(Args&) {
  xb::SelectGuard keep;
  try {
    auto fa = faObject();
    if (!fa) return Value::logical(false);
    Value key = fa->get("id_dl");
    if (!key.isText()) return Value::logical(false);
    const Value id = Value::character(xb::alltrim(key.str()));
    // Old codes of the document go first, so saving it again replaces them instead of adding them
    // twice. Without a `skv_tat` cursor the document ends up with no codes.
    send("delete from skl_poh_ttt where id_dl = ?", {id});
    xb::Cursor* tat = xb::session().cursor("skv_tat");
    if (!tat) return Value::logical(true);
    for (uint32_t r = 1; r <= tat->reccount(); ++r) {
      tat->go(r);
      if (tat->deleted()) continue;
      // The factor is stored as a whole number cut towards zero: 2.9 becomes 2.
      send("insert into skl_poh_ttt (id_dl, skl_cislo, tat, ean, koefmn) values (?, ?, ?, ?, ?)",
           {id, Value::character(textField(*tat, "sklcis")), Value::character(xb::alltrim(textField(*tat, "tat"))),
            Value::character(xb::alltrim(textField(*tat, "ean"))),
            Value::integer(int64_t(std::trunc(numField(*tat, "koefmn"))))});
    }
    return Value::logical(true);
  } catch (const std::exception&) {
    return Value::logical(false);
  }
}

Value skladengine::kontncminusvyd(Args&) {
  xb::SelectGuard keep;
  try {
    auto app = oapp();
    if (app && app->lsql) {
      // The exists clause repeats the card lookup so that a movement without a card keeps its
      // price; the subquery alone would set it to null. The local branch skips such rows in the
      // same way.
      send("update skl_poh set nak_cena = (select d.pos_ncena from druh_skl d where d.skl_cislo = skl_poh.skl_cislo) "
           "where pr_vyd = 'V' and mnozstvo < 0 and nak_cena <= 0 and "
           "exists (select 1 from druh_skl d where d.skl_cislo = skl_poh.skl_cislo)",
           {});
      return Value::logical(true);
    }
    if (!opendbf("druh_skl") || !opendbf("skl_poh")) return Value::logical(false);
    auto& s = xb::session();
    xb::Cursor& cards = s.need("druh_skl");
    xb::Cursor& poh = s.need("skl_poh");
    auto by = cardIndex(cards);
    for (uint32_t r = 1; r <= poh.reccount(); ++r) {
      poh.go(r);
      // Only "V" rows with a negative quantity and no positive purchase price go on: -3 pieces at
      // 0 take the card's `pos_ncena`, while a row priced 1.50 is left alone.
      if (poh.deleted() || xb::alltrim(textField(poh, "pr_vyd")) != "V" || numField(poh, "mnozstvo") >= 0 ||
          numField(poh, "nak_cena") > 0)
        continue;
      auto it = by.find(xb::rtrim(textField(poh, "skl_cislo")));
      if (it == by.end()) continue;
      cards.go(it->second);
      poh.go(r);
      poh.replace("nak_cena", Value::number(numField(cards, "pos_ncena")));
      // Under buffering each changed row is written out at once, so changes do not pile up over
      // the whole table.
      if (poh.hasPending()) poh.tableUpdate(0, true);
    }
    if (poh.hasPending()) poh.tableUpdate(1, true);
    return Value::logical(true);
  } catch (const std::exception&) {
    return Value::logical(false);
  }
}

Value skladengine::obal_pripoj(Args&) {
  auto& s = xb::session();
  try {
    xb::Cursor* skvp = s.cursor("skv");
    if (!skvp) return Value::logical(false);
    xb::Cursor& skv = *skvp;
    {
      xb::SelectGuard keep;
      if (!opendbf("druh_skl")) return Value::logical(false);
    }
    xb::WaitOptions w;
    w.nowait = true;
    xb::waitWindow("Kontrola obalov...", w);
    xb::Cursor& cards = s.need("druh_skl");
    auto by = cardIndex(cards);
    // The returned cursor is the shared `cards` moved to the card found, so the next call changes
    // what an earlier result points at.
    auto cardOf = [&](const std::string& no) -> xb::Cursor* {
      auto it = by.find(xb::rtrim(no));
      if (it == by.end()) return nullptr;
      cards.go(it->second);
      return &cards;
    };
    // 2. The attached items of the cards.
    const uint32_t n = skv.reccount();
    for (uint32_t r = 1; r <= n; ++r) {
      skv.go(r);
      if (skv.deleted()) continue;
      if (xb::Cursor* c = cardOf(textField(skv, "sklcis"))) {
        std::vector<std::pair<std::string, Value>> put;
        // A field is copied only when both tables have it. The copies must be in the lines before
        // the second pass, which reads `pripoj` and `pripoj2` from `skv`.
        for (const char* f : {"pripoj", "pripoj2"})
          if (skv.hasField(f) && c->hasField(f)) put.emplace_back(f, Value::character(textField(*c, f)));
        if (!put.empty()) skv.replace(put);
      }
    }
    // 3. One-to-one packaging; 4. packaging by packs.
    std::vector<std::pair<std::string, double>> sums;
    // Quantities of one item are added up in a list and not a map, so the new lines follow the
    // order in which the items first appeared.
    auto add = [&](const std::string& item, double q) {
      for (auto& [k, v] : sums)
        if (k == item) {
          v += q;
          return;
        }
      sums.emplace_back(item, q);
    };
    struct Packs {
      double qty = 0, pack = 0;
    };
    std::vector<std::pair<std::string, Packs>> packs;
    for (uint32_t r = 1; r <= n; ++r) {
      skv.go(r);
      // Lines marked "OB" are packaging themselves and must not ask for further packaging.
      if (skv.deleted() || xb::upper(xb::alltrim(textField(skv, "rez_text2"))) == "OB") continue;
      const double q = numField(skv, "mnozstvo");
      const std::string one = xb::rtrim(textField(skv, "pripoj"));
      const std::string two = xb::rtrim(textField(skv, "pripoj2"));
      std::string balenie = xb::alltrim(textField(skv, "balenie"));
      double koef = 0;
      if (xb::Cursor* c = cardOf(textField(skv, "sklcis"))) {
        koef = numField(*c, "koefobj");
        if (balenie.empty()) balenie = xb::alltrim(textField(*c, "balenie"));
      }
      // A factor of 0 counts as not set: 10 pieces with `koefobj` 0.5 need 5, with 0 they need 10.
      if (!one.empty()) add(one, koef == 0 ? q : q * koef);
      // This lookup moves `cards` away from the line's own card, which is why `koefobj` and
      // `balenie` were read above.
      if (!two.empty() && cardOf(two)) {
        auto it = packs.begin();
        while (it != packs.end() && it->first != two) ++it;
        if (it == packs.end()) it = packs.insert(packs.end(), {two, Packs{}});
        it->second.qty += q;
        // The first pack size other than 0 holds for all lines that share the packaging item.
        if (it->second.pack == 0) it->second.pack = xb::val(balenie);
      }
    }
    for (const auto& [item, p] : packs) {
      if (p.pack == 0) continue;
      // Only full packs count, and over the sum of the lines: 7 and 8 pieces with a pack of 6 give
      // 15 / 6 = 2.5, so 2. A missing pack size is skipped above and never divides.
      const double count = std::trunc(p.qty / p.pack);
      if (count != 0) sums.emplace_back(item, count);
    }
    // 5. The packaging lines.
    for (const auto& [item, q] : sums) {
      // Besides testing that the card exists, this positions `cards` on it for the stock number
      // read below.
      if (!cardOf(item)) continue;
      skv.appendBlank();
      const uint32_t line = skv.recno();
      Args z{Value::character(textField(cards, "skl_cislo"))};
      zapisskv(z);
      // `zapisskv` may move the pointer, so the new line is found again before the quantity and
      // the "OB" mark are written over what the card filled in.
      if (line >= 1 && line <= skv.reccount()) skv.go(line);
      skv.replace({{"mnozstvo", Value::number(q)}, {"rez_text2", Value::character("OB")}});
    }
    xb::waitClear();
    return Value::logical(true);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    return Value::logical(false);
  }
}

Value skladengine::cenyprevodkoef(Args& a) {
  auto& s = xb::session();
  const std::string from = xb::alltrim(argText(a, 0)), to = xb::alltrim(argText(a, 1));
  const double koef = argNum(a, 2);
  const std::string mode = xb::alltrim(argText(a, 3));
  const bool withVat = argNum(a, 4) == 2;
  auto app = oapp();
  const bool dbf = !(app && app->lsql);
  xb::Cursor* cards = nullptr;
  int buffering = 0;
  try {
    if (!s.used("druh_skl") && !opendbf("druh_skl")) return Value::logical(false);
    s.select("druh_skl");
    cards = s.cursor("druh_skl");
    if (dbf) {
      buffering = cards->buffering();
      // Pending changes are written before the buffering mode is switched; the old mode is kept to
      // be restored at the end or after an error.
      if (cards->hasPending()) cards->tableUpdate(1, true);
      cards->setBuffering(1);
    }
    auto pair = [](const std::string& level) -> std::pair<const char*, const char*> {
      if (level == "1") return {"p_ci", "p_cdi"};
      if (level == "2") return {"p_cii", "p_cdii"};
      if (level == "3") return {"p_ciii", "p_cdiii"};
      // An unknown level gives null names; the loop then only reports progress and changes no
      // price.
      return {nullptr, nullptr};
    };
    auto round = [&](double v) {
      // With 12.34 mode "2" gives 12.3 and mode "3" gives 12; mode "4" leaves it to `zaokhore`,
      // and any other mode does not round.
      if (mode == "2") return xb::roundHalfAway(v, 1);
      if (mode == "3") return xb::roundHalfAway(v, 0);
      if (mode == "4") return zaokhore(v, 0);
      return v;
    };
    const auto [srcC, srcCd] = pair(from);
    const auto [dstC, dstCd] = pair(to);
    uint32_t count = 0;
    // A first pass counts the rows as the table shows them, so that the progress of the second
    // pass ends at 100.
    for (cards->goTop(); !cards->eof(); cards->skip(1)) ++count;
    uint32_t i = 0;
    for (cards->goTop(); !cards->eof(); cards->skip(1)) {
      ++i;
      nteplomer_assign(count ? double(i) / count * 100 : 100);
      cteplomertext_assign(textField(*cards, "skl_cislo"));
      if (!srcC || !dstC) continue;
      const double dan = numField(*cards, "dan");
      double c, cd;
      // Only the price computed from the source is rounded; its partner is derived from it
      // unrounded. With 100, factor 1.1, `dan` 20 and mode "3", the side with tax gives 110 and
      // 91.67 without; starting without tax gives 110 and 132.
      if (withVat) {
        cd = round(numField(*cards, srcCd) * koef);
        c = cd / (1 + dan / 100);
      } else {
        c = round(numField(*cards, srcC) * koef);
        cd = c * (1 + dan / 100);
      }
      cards->replace({{dstC, Value::number(c)}, {dstCd, Value::number(cd)}});
    }
    xb::bell();
    xb::waitWindow("Ceny boli upravené...");
    if (dbf) cards->setBuffering(buffering);
    return Value::logical(true);
  } catch (const std::exception& e) {
    // The inner try keeps a failure in restoring the mode from hiding the first error, which is
    // shown below.
    if (dbf && cards && buffering) try {
        cards->setBuffering(buffering);
      } catch (const std::exception&) {
      }
    xb::messageBox(e.what(), 48);
    return Value::logical(false);
  }
}

Value skladengine::cenyprirazka(Args&) { return Value::logical(true); }

}  // namespace trav

// The FIFO rebuild: one card's layers (`sklad`) and pairing rows (`skl_pnc`)
// thrown away and made again from its whole movement history (`fifopol`),
// by a one-pass pairing per warehouse (`fiforychlo`) or by replaying every
// movement through the FIFO steps (`fifopomaly`); `fifo` runs it over all
// cards or a list of cards as a maintenance run.
#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/save_sql.h"
#include "stock/skladengine.h"
#include "stock/stock_lookup.h"
#include "stock/stock_tables.h"
#include "stock/stock_work.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/os/files.h"
#include "xbase/text/dates.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/memfile.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;
using namespace stockwork;

namespace {


// One row of the movement cursor `cislo`.
struct Move {
  uint32_t pos = 0;  // order in `cislo`
  int32_t datum = 0;
  std::string pr_vyd, id_dl, sklad, csklad, kluc, druh_poh, zakazka, dod_list;
  double mnozstvo = 0, nak_cena = 0, nak_cenad = 0, pr_cena = 0, pr_cenadph = 0, dan = 0;
  // Both "9" and "09" count as a transfer, because the code is compared as a number.
  bool transfer() const { return std::atoi(druh_poh.c_str()) == 9 && !druh_poh.empty(); }
};

std::vector<Move> readMoves() {
  std::vector<Move> out;
  xb::Cursor* c = xb::session().cursor("cislo");
  if (!c) return out;
  uint32_t pos = 0;
  for (c->goTop(); !c->eof(); c->skip()) {
    if (c->deleted()) continue;
    Move m;
    m.pos = ++pos;
    m.datum = day(*c, "datum");
    // The direction is put in upper case once here, so the later comparisons with "P" and "V" also
    // hold for rows stored in lower case.
    m.pr_vyd = xb::upper(text(*c, "pr_vyd"));
    // `id_dl` and `kluc` are taken as stored, not through `text`, and go unchanged into the
    // pairing rows. Code that compares keys trims them itself.
    m.id_dl = c->hasField("id_dl") ? c->get("id_dl").str() : std::string();
    m.sklad = text(*c, "sklad");
    m.csklad = text(*c, "csklad");
    m.kluc = c->hasField("kluc") ? c->get("kluc").str() : std::string();
    m.druh_poh = text(*c, "druh_poh");
    m.zakazka = text(*c, "zakazka");
    m.dod_list = text(*c, "dod_list");
    m.mnozstvo = num(*c, "mnozstvo");
    m.nak_cena = num(*c, "nak_cena");
    m.nak_cenad = num(*c, "nak_cenad");
    m.pr_cena = num(*c, "pr_cena");
    m.pr_cenadph = num(*c, "pr_cenadph");
    m.dan = num(*c, "dan");
    out.push_back(std::move(m));
  }
  return out;
}

// Tells whether a warehouse keeps its stock per job. The setting `s_xxzak` is not looked at here,
// so the caller must test it first. The scan leaves `sklady` on another record.
bool isJobBound(const std::string& code) {
  const std::string c = xb::upper(code);
  if (c == "XXX" || c == "RRR") return true;
  xb::Cursor* s = xb::session().cursor("sklady");
  if (!s || !s->hasField("lzakazkovy")) return false;
  for (uint32_t r = 1; r <= s->reccount(); ++r) {
    s->go(r);
    if (!s->deleted() && xb::upper(text(*s, "sklad")) == c) return flag(*s, "lzakazkovy");
  }
  return false;
}

std::vector<std::string> warehouseCodes() {
  std::vector<std::string> out;
  xb::Cursor* s = ensureOpen("sklady");
  if (!s) return out;
  for (uint32_t r = 1; r <= s->reccount(); ++r) {
    s->go(r);
    if (!s->deleted() && !text(*s, "sklad").empty()) out.push_back(text(*s, "sklad"));
  }
  return out;
}

// The balance rows of the card (the cursor `stav`).
struct Balance {
  // `kon_stav` is the closing balance, `prijem` the sum of the receipts with their signs, and
  // `minvydaj` the sum of the negative issues turned positive.
  std::string sklad, kluc, zakazka;
  double kon_stav = 0, prijem = 0, minvydaj = 0;
};

// Sums the movements per warehouse and key, or per warehouse and job when `s_ako` is 1. A receipt
// of 10, an issue of 4 and an issue of -1 give `kon_stav` 7, `prijem` 10 and `minvydaj` 1.
std::vector<Balance> balances(const std::vector<Move>& moves, double s_ako) {
  const bool xxzak = xb::setting<bool>("s_xxzak", false);
  std::map<std::tuple<std::string, std::string, std::string>, Balance> by;
  // The map sorts by its key, so the order in which the groups first appear in the history is kept
  // separately and the result follows it.
  std::vector<std::tuple<std::string, std::string, std::string>> order;
  for (const Move& m : moves) {
    std::string job, key;
    if (s_ako == 1) {
      if (xxzak && isJobBound(m.sklad)) job = m.zakazka;
    } else {
      key = xb::alltrim(m.kluc);
    }
    auto k = std::make_tuple(m.sklad, key, job);
    auto it = by.find(k);
    if (it == by.end()) {
      it = by.emplace(k, Balance{m.sklad, key, job}).first;
      order.push_back(k);
    }
    Balance& b = it->second;
    if (m.pr_vyd == "P") {
      b.kon_stav += m.mnozstvo;
      b.prijem += m.mnozstvo;
    } else {
      b.kon_stav -= m.mnozstvo;
      if (m.mnozstvo < 0) b.minvydaj += -m.mnozstvo;
    }
  }
  std::vector<Balance> out;
  for (const auto& k : order) out.push_back(by[k]);
  return out;
}

void writeBalanceCursor(const std::string& card, const std::vector<Balance>& bs) {
  auto& s = xb::session();
  // The cursor left from the previous card is dropped, so its balances cannot mix with those of
  // this one.
  if (s.used("stav")) s.closeAlias("stav");
  auto w = stock::keyWidths();
  xb::SelectGuard keep;
  xb::Cursor& c = s.createCursor(
      "stav", {xb::dbf::field("skl_cislo", 'C', w.sklcis), xb::dbf::field("sklad", 'C', 3),
               xb::dbf::field("kluc", 'C', std::max(1, w.kluc)), xb::dbf::field("zakazka", 'C', 10),
               xb::dbf::field("kon_stav", 'N', 14, 3), xb::dbf::field("prijem", 'N', 14, 3),
               xb::dbf::field("minvydaj", 'N', 14, 3)});
  for (const Balance& b : bs) {
    xb::Row r;
    r.set("skl_cislo", C(card)).set("sklad", C(b.sklad)).set("kluc", C(b.kluc)).set("zakazka", C(b.zakazka));
    r.set("kon_stav", N(b.kon_stav)).set("prijem", N(b.prijem)).set("minvydaj", N(b.minvydaj));
    c.appendRow(r);
  }
}

// `fiforychlo` gets its groups from this cursor and not as an argument, so `writeBalanceCursor`
// must have run for the same card. Without the cursor the list is empty and no group is paired.
std::vector<Balance> readBalanceCursor() {
  std::vector<Balance> out;
  xb::Cursor* c = xb::session().cursor("stav");
  if (!c) return out;
  for (c->goTop(); !c->eof(); c->skip())
    out.push_back({text(*c, "sklad"), text(*c, "kluc"), text(*c, "zakazka"), num(*c, "kon_stav"), num(*c, "prijem"),
                   num(*c, "minvydaj")});
  return out;
}

// A new layer: appended to the layer cursor; on SQL Server sent at once and
// the card's layers read again.
void newLayer(const std::string& card, double qty, double price, double priceD, int32_t date,
              const std::string& whs, const std::string& kluc = "", const std::string& job = "") {
  const Value d = Value::date(date);
  if (sqlFirm()) {
    // The INSERT goes past the open layer cursor, which does not show the new row until it is read
    // again. `fiforychlo` does that once, after its last layer.
    stock::saveSql("INSERT INTO sklad (skl_cislo, mnozstvo, nak_cena, nak_cenad, datum, sklad, kluc, zakazka) "
                   "VALUES (?p1, ?p2, ?p3, ?p4, ?p5, ?p6, ?p7, ?p8)",
                   {C(xb::alltrim(card)), N(qty), N(price), N(priceD), d, C(whs), C(xb::alltrim(kluc)), C(job)});
    return;
  }
  xb::Cursor* L = xb::session().cursor("sklad");
  if (!L) return;
  xb::Row r;
  r.set("skl_cislo", C(card)).set("mnozstvo", N(qty)).set("nak_cena", N(price)).set("nak_cenad", N(priceD));
  r.set("datum", d).set("sklad", C(whs)).set("kluc", C(kluc)).set("zakazka", C(job));
  try {
    L->appendRow(r);
  } catch (const std::exception&) {
    xb::messageBox("Problém so zápisom do tabuľky sklad", 0);
  }
}

// The document, direction, warehouses and key come from the issue; quantity and prices come from
// the receipt it is paired with. One issue can therefore give several rows.
void pairingRow(const Move& issue, const std::string& card, double qty, double price, double priceD) {
  xb::Cursor* P = xb::session().cursor("skl_pnc");
  if (!P) return;
  xb::Row r;
  r.set("id_dl", C(issue.id_dl)).set("skl_cislo", C(card)).set("pr_vyd", C(issue.pr_vyd));
  r.set("sklad", C(issue.sklad)).set("csklad", C(issue.csklad)).set("kluc", C(issue.kluc));
  r.set("mnozstvo", N(qty)).set("nak_cena", N(price)).set("nak_cenad", N(priceD));
  try {
    P->appendRow(r);
  } catch (const std::exception&) {
    xb::messageBox("Problém so zápisom do tabuľky skl_pnc", 0);
  }
}

// Deletes the card's rows of a DBF table by its tag `tag`.
void deleteCardRows(const std::string& alias, const char* tag, const std::string& card) {
  xb::Cursor* c = xb::session().cursor(alias);
  if (!c) return;
  std::vector<uint32_t> rows;
  bool tagged = false;
  // Tag names are put in lower case for the comparison, so `tag` must be passed in lower case.
  // Without the tag the whole table is scanned.
  for (const auto& t : c->orderNames()) tagged = tagged || xb::lower(t) == tag;
  if (tagged) {
    rows = cardRows(*c, tag, card);
  } else {
    for (uint32_t r = 1; r <= c->reccount(); ++r) {
      c->go(r);
      if (!c->deleted() && cardKey(c->get("skl_cislo").str()) == cardKey(card)) rows.push_back(r);
    }
  }
  // The rows are deleted only after all of them are collected, so the search does not run over a
  // table that is changing under it.
  for (uint32_t r : rows) {
    c->go(r);
    c->deleteCurrent();
  }
}

xb::Cursor* serverWork(const std::string& name, const std::string& card) {
  // A quote within the stock number is doubled, so that it does not end the SQL literal early: A'1
  // is sent as A''1.
  const std::string q =
      "select * from " + name + " where skl_cislo = N'" + xb::strtran(xb::alltrim(card), "'", "''") + "'";
  xb::SelectGuard keep;
  if (xb::Cursor* old = xb::session().cursor(name)) {
    // Pending changes are sent before the cursor is closed, since closing it would lose them.
    if (old->hasPending()) old->tableUpdate(1, true);
    xb::session().closeAlias(name);
  }
  if (!opendbf(C(name), C(q))) return nullptr;
  xb::Cursor* c = xb::session().cursor(name);
  if (c && name == "sklad") {
    // The FIFO steps walk the layers by the tags `datum` and `druh`. A cursor fresh from the
    // server may have none, so they are built here.
    bool tagged = false;
    for (const auto& t : c->orderNames()) tagged = tagged || xb::lower(t) == "datum";
    if (!tagged) stock::indexLayerTags(*c);
  }
  return c;
}

}  // namespace

// Rebuilds one card. The history is selected and the card checked first, and only then are the old
// layers and pairing rows deleted; an early return up to that point leaves them as they were. Then
// the balances are computed and one of the two pairing methods runs.
Value skladengine::fifopol(Args& a) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  try {
    const std::string card = !a.empty() && a[0].kind() == xb::Kind::Character ? a[0].str() : std::string();
    if (xb::alltrim(card).empty()) return Value::logical(false);
    const bool sql = sqlFirm();
    auto app = oapp();
    if (sql) {
      noWait("Prebieha oprava položky " + xb::alltrim(card));
      // The server procedure is tried first, and if it succeeds the work is done. Only when it
      // fails does the rebuild continue here, on cursors holding just the rows of this card.
      if (stock::saveSql("EXEC s_fifopol ?p1, ?p2", {C(xb::alltrim(card)), N(s_ako == 1 ? 1 : 0)}))
        return Value::logical(true);
      serverWork("skl_pnc", card);
      serverWork("sklad", card);
    } else {
      for (const char* t : {"skl_pnc", "sklad", "skl_poh", "sklady", "druh_skl"}) ensureOpen(t, 1);
    }
    // The old history is closed so that the test further down shows whether it was selected for
    // this card. Otherwise the movements of the previous card could be replayed under this one.
    if (s.used("cislo")) s.closeAlias("cislo");
    bool praca = false;
    {
      if (!sql) {
        Args p{C(card)};
        if (!najdisklcislo(p).asBool()) return Value::logical(false);
      }
      xb::SelectGuard inner;
      Args p{C(card), C("_fifokarta")};
      const bool found = najdisklcislo(p).asBool();
      if (xb::Cursor* k = s.cursor("_fifokarta")) {
        praca = flag(*k, "praca");
        s.closeAlias("_fifokarta");
      }
      if (sql && !found) return Value::logical(false);
      if (!sql) {
        Args q{C(card)};
        najdisklcislo(q);  // the card row current again
      }
    }
    // A card flagged `praca` has no history selected, so `cislo` stays closed and the method ends
    // with false before anything is deleted.
    if (!praca) {
      Args p{C(card)};
      vyber_poh_sklcis(p);
    }
    if (!s.used("cislo")) return Value::logical(false);

    if (sql) {
      const int h = app ? int(app->sqlhndl) : -1;
      if (!stocklookup::query(h, "DELETE FROM sklad WHERE skl_cislo = ?p1", {C(xb::alltrim(card))}))
        xb::messageBox("Chyba pri vykonani prikazu SQL...", 0);
      // Reading again after the DELETE leaves an empty cursor that still has its structure and
      // tags, ready for the new layers.
      serverWork("sklad", card);
      if (!stocklookup::query(h, "DELETE FROM skl_pnc WHERE skl_cislo = ?p1", {C(xb::alltrim(card))}))
        xb::messageBox("Chyba pri vykonani prikazu SQL...", 0);
      serverWork("skl_pnc", card);
    } else {
      deleteCardRows("sklad", "datum", card);
      deleteCardRows("skl_pnc", "skl_cislo", card);
    }
    const std::vector<Move> moves = readMoves();
    const std::vector<std::string> codes = warehouseCodes();
    lcisklady = !codes.empty();
    xb::Cursor* cards = sql ? nullptr : s.cursor("druh_skl");
    if (cards) {
      // `najdisklcislo` puts the card row in place again, as the balances below are written to the
      // current record of `druh_skl`. If the card is not found, they are not written.
      Args q{C(card)};
      if (!najdisklcislo(q).asBool()) cards = nullptr;
    }
    // Without movements the card ends with no layers and no pairing rows. Its total and its
    // warehouse columns are set to 0, and this counts as success.
    if (moves.empty()) {
      if (cards && !cards->eof()) {
        if (cards->fieldType("stav") == 'N') cards->replace("stav", N(0));
        for (const auto& code : codes)
          if (hasStockColumn(*cards, code)) cards->replace("stav" + code, N(0));
      }
      s.closeAlias("cislo");
      return Value::logical(true);
    }
    std::vector<Balance> bs = balances(moves, s_ako);
    writeBalanceCursor(card, bs);
    if (cards && !cards->eof()) {
      double total = 0;
      for (const auto& b : bs) total += b.kon_stav;
      if (cards->fieldType("stav") == 'N') cards->replace("stav", N(total));
      // Each warehouse can have its own column, named "stav" and its code. Codes without such a
      // column are passed over, but their stock is still in the total.
      for (const auto& code : codes) {
        if (!hasStockColumn(*cards, code)) continue;
        double w = 0;
        for (const auto& b : bs)
          if (xb::upper(b.sklad) == xb::upper(code)) w += b.kon_stav;
        cards->replace("stav" + code, N(w));
      }
    }
    // "R" stands for the one-pass `fiforychlo` and "P" for the full replay. One transfer or one
    // filled key is enough for the replay, because the quick method follows neither layers between
    // warehouses nor keys.
    fifosposob = "R";
    if (lcisklady || s_ako > 1) {
      for (const Move& m : moves)
        if (m.transfer() || !xb::alltrim(m.kluc).empty()) fifosposob = "P";
      if (fifosposob == "R" && xb::setting<bool>("s_xxzak", false))
        for (const Move& m : moves)
          if (xb::upper(m.sklad) == "XXX" || xb::upper(m.sklad) == "RRR") fifosposob = "P";
    }
    Args p{C(card)};
    if (fifosposob == "P") fifopomaly(p);
    else fiforychlo(p);
    if (s.used("cislo")) s.closeAlias("cislo");
    if (s.used("stav")) s.closeAlias("stav");
  } catch (const std::exception& ex) {
    xb::messageBox(ex.what(), 48);
    return Value::logical(false);
  }
  return Value::logical(true);
}

// Pairs the issues of each balance group with its incoming goods in date order, working in memory
// and writing only the results. It needs `cislo` and `stav` for the card, and the old layers and
// pairing rows already deleted.
Value skladengine::fiforychlo(Args& a) {
  auto& s = xb::session();
  if (!s.used("cislo")) return Value::logical(false);
  try {
    const std::string card = !a.empty() && a[0].kind() == xb::Kind::Character ? a[0].str() : std::string();
    const std::vector<Move> moves = readMoves();
    struct In {
      Move m;
      // Quantity not yet used. Until the returns are settled it keeps the sign of the movement,
      // negative for a negative issue; after that it is positive.
      double left = 0;
    };
    std::vector<In> in;
    std::vector<Move> returns;
    for (const Move& m : moves) {
      // Positive receipts and negative issues both bring goods in. Negative receipts go to
      // `returns`, because they take goods off an earlier receipt and not off the oldest one.
      if ((m.pr_vyd == "P" && m.mnozstvo > 0) || (m.pr_vyd == "V" && m.mnozstvo < 0)) in.push_back({m, m.mnozstvo});
      if (m.pr_vyd == "P" && m.mnozstvo < 0) returns.push_back(m);
    }
    // On the same day "P" sorts before "V", so receipts are used before returned issues. The
    // stable sort keeps the history order for rows that are equal in both.
    std::stable_sort(in.begin(), in.end(), [](const In& x, const In& y) {
      return std::tie(x.m.datum, x.m.pr_vyd) < std::tie(y.m.datum, y.m.pr_vyd);
    });
    std::stable_sort(returns.begin(), returns.end(), [](const Move& x, const Move& y) { return x.datum < y.datum; });
    for (const Move& z : returns) {
      const double ret = -z.mnozstvo;
      int best = -1, first = -1;
      int32_t bestDist = 0;
      for (size_t i = 0; i < in.size(); ++i) {
        const In& p = in[i];
        // A return can only go against one entry of the same warehouse and price with enough left;
        // it is not spread over several.
        if (p.m.sklad != z.sklad || q3(p.m.nak_cena) != q3(z.nak_cena) || q3(std::fabs(p.left)) < q3(ret)) continue;
        if (first < 0) first = int(i);
        const int32_t dist = z.datum - p.m.datum;
        // The nearest entry on or before the day of the return wins, if it is less than 1000 days
        // older. With entries on days 40 and 90, a return on day 100 takes the one from day 90.
        // Without such an entry the first suitable one is used.
        if (dist >= 0 && dist < 1000 && (best < 0 || dist < bestDist)) best = int(i), bestDist = dist;
      }
      const int use = best >= 0 ? best : first;
      if (use >= 0) {
        In& p = in[size_t(use)];
        // The unused quantity shrinks towards 0 from either side: 10 less a return of 3 gives 7,
        // and -5 gives -2.
        p.left = p.left > 0 ? p.left - ret : p.left + ret;
      } else {
        // With nothing to set it against, the return becomes a layer with a negative quantity, so
        // the sum of the layers still includes it.
        newLayer(card, z.mnozstvo, z.nak_cena, z.nak_cenad, z.datum, z.sklad);
      }
    }
    for (In& p : in) p.left = std::fabs(p.left);

    for (const Balance& b : readBalanceCursor()) {
      if (b.prijem == 0 && b.minvydaj == 0) continue;
      // The key is not compared. For `s_ako` above 1, `fifopol` chooses this method only when
      // every key is blank, so warehouse and job are enough.
      auto here = [&](const Move& m) { return m.sklad == b.sklad && (b.zakazka.empty() || m.zakazka == b.zakazka); };
      std::vector<Move> issues;
      for (const Move& m : moves)
        if (m.pr_vyd == "V" && m.mnozstvo > 0 && here(m)) issues.push_back(m);
      std::vector<In*> inc;
      for (In& p : in)
        if (here(p.m)) inc.push_back(&p);
      const int32_t firstDate = inc.empty() ? 0 : inc.front()->m.datum;
      // `k` is not reset between issues: each issue goes on from the entry where the previous one
      // stopped, so the lists are gone through once.
      size_t k = 0;
      bool short_ = false;
      for (const Move& is : issues) {
        double need = is.mnozstvo;
        while (q3(need) > 0 && k < inc.size()) {
          In& p = *inc[k];
          if (q3(p.left) <= 0) {
            ++k;
            continue;
          }
          // An issue of 12 against entries of 10 and 5 gives pairing rows of 10 and 2, each at its
          // own price, and leaves 3 for the next issue.
          const double part = std::min(need, p.left);
          pairingRow(is, card, part, p.m.nak_cena, p.m.nak_cenad);
          p.left -= part;
          need -= part;
          if (q3(p.left) <= 0) ++k;
        }
        if (q3(need) > 0) {
          // The first shortage means that the incoming goods are used up, so all later issues will
          // be short in full. One negative layer covers them together: 2 missing now and later
          // issues of 5 and 1 give -8. The pairing rows are still written per issue, at price 0.
          if (!short_) {
            double missing = need;
            bool after = false;
            for (const Move& o : issues) {
              if (after) missing += o.mnozstvo;
              // The addresses can be compared because both loops run over the same vector by
              // reference. The flag is set after the sum, so the current issue adds only its
              // missing part and not its whole quantity.
              if (&o == &is) after = true;
            }
            newLayer(card, -missing, 0, 0, firstDate, b.sklad, "", b.zakazka);
            short_ = true;
          }
          pairingRow(is, card, need, 0, 0);
        }
      }
      // What the issues did not use becomes the new layers, each with the price and date of its
      // own receipt.
      for (In* p : inc)
        if (q3(p->left) > 0)
          newLayer(card, p->left, p->m.nak_cena, p->m.nak_cenad, p->m.datum, b.sklad, "", b.zakazka);
      for (In* p : inc) p->left = 0;  // used by this balance row only
    }
    if (sqlFirm()) serverWork("sklad", card);
  } catch (const std::exception& ex) {
    xb::messageBox(ex.what(), 48);
    return Value::logical(false);
  }
  return Value::logical(true);
}

// Replays the history through the FIFO steps as if the movements were posted again. It merges and
// sorts them, fills the queue `oprpoh`, runs its original rows, then the rows the issue step
// appended, and last the negative receipts put off in `minpr`.
Value skladengine::fifopomaly(Args& a) {
  auto& s = xb::session();
  if (!s.used("cislo")) return Value::logical(false);
  try {
    const std::string card = !a.empty() && a[0].kind() == xb::Kind::Character ? a[0].str() : std::string();
    const std::vector<Move> moves = readMoves();
    {
      xb::SelectGuard keep;
      // Starts the card with an empty `minpr`, so a receipt put off for the previous card is not
      // corrected under this one.
      if (s.used("minpr")) s.closeAlias("minpr");
      s.createCursor("minpr", s.need("cislo").fields());
    }
    struct Row {
      Move m;
      // -1 for movements that bring goods in and 1 for those that take them out, so sorting by it
      // puts the incoming ones first within each direction.
      int znam = 0;
      double pomcena = 0;
      std::string drpoh;
    };
    std::vector<Row> list;
    for (const Move& m : moves) {
      // Transfers get "00" as their sorting code, which puts them ahead of other movements of the
      // same day. The purchase price counts only for receipts and is 0 for issues, whose price
      // comes from the layers.
      Row r{m, 0, m.pr_vyd == "P" ? m.nak_cena : 0, m.druh_poh == "09" ? "00" : m.druh_poh};
      r.znam = ((m.pr_vyd == "P") == (m.mnozstvo > 0)) ? -1 : 1;
      bool joined = false;
      for (Row& g : list) {
        // Rows of one document that agree in all of these fields become one, so 3 and 2 are
        // replayed as 5. The sign is part of the comparison, which keeps a return from cancelling
        // out an issue. The first row supplies the fields not compared.
        if (g.m.datum == m.datum && g.m.pr_vyd == m.pr_vyd && g.m.id_dl == m.id_dl && g.m.sklad == m.sklad &&
            q3(g.m.pr_cena) == q3(m.pr_cena) && q3(g.pomcena) == q3(r.pomcena) &&
            xb::alltrim(g.m.kluc) == xb::alltrim(m.kluc) && g.m.zakazka == m.zakazka && g.znam == r.znam &&
            g.m.druh_poh == m.druh_poh && g.m.csklad == m.csklad) {
          g.m.mnozstvo += m.mnozstvo;
          joined = true;
          break;
        }
      }
      if (!joined) list.push_back(r);
    }
    std::stable_sort(list.begin(), list.end(), [](const Row& x, const Row& y) {
      // "P" comes before "V", so the order is positive receipts, negative receipts, negative
      // issues, then ordinary issues. All the plain receipts thus have their layers before the
      // first issue looks for them.
      return std::tie(x.m.pr_vyd, x.znam, x.m.datum, x.drpoh) < std::tie(y.m.pr_vyd, y.znam, y.m.datum, y.drpoh);
    });
    std::vector<Row> replay;
    for (Row r : list) {
      if (q3(r.m.mnozstvo) == 0) continue;
      if (r.m.druh_poh == "09") {
        r.m.pr_cena = 0;
        if (r.m.pr_vyd == "P") {
          if (r.m.mnozstvo > 0) continue;  // the issue step recreates the target's layers
          // A negative transfer's receipt half: an issue of its warehouse.
          r.m.pr_vyd = "V";
          r.m.mnozstvo = -r.m.mnozstvo;
          // With `csklad` empty, `fifovydaj` does not see a transfer although `druh_poh` stays
          // "09", and so creates no target layer and no second pairing row.
          r.m.csklad = "";
          r.znam = 1;
        } else if (r.m.mnozstvo < 0) {
          continue;
        }
      }
      replay.push_back(r);
    }

    auto w = stock::keyWidths();
    if (s.used("oprpoh")) s.closeAlias("oprpoh");
    {
      xb::SelectGuard keep;
      s.createCursor("oprpoh",
                     {xb::dbf::field("id_dl", 'C', 14), xb::dbf::field("skl_cislo", 'C', w.sklcis),
                      xb::dbf::field("mnozstvo", 'N', 12, 3), xb::dbf::field("cmnoz", 'N', 12, 3),
                      xb::dbf::field("nak_cena", 'N', 12, 3), xb::dbf::field("nak_cenad", 'N', 13, 4),
                      xb::dbf::field("pomcena", 'N', 12, 3), xb::dbf::field("pr_cena", 'N', 12, 3),
                      xb::dbf::field("pos_ncena", 'N', 12, 3), xb::dbf::field("pr_vyd", 'C', 1),
                      xb::dbf::field("sklad", 'C', 3), xb::dbf::field("csklad", 'C', 3),
                      xb::dbf::field("kluc", 'C', std::max(1, w.kluc)), xb::dbf::field("druh_poh", 'C', 2),
                      xb::dbf::field("drpoh", 'C', 2), xb::dbf::field("datum", 'D', 8),
                      xb::dbf::field("zakazka", 'C', 10), xb::dbf::field("znam", 'N', 2),
                      xb::dbf::field("original", 'L', 1), xb::dbf::field("praca", 'L', 1),
                      xb::dbf::field("vykonane", 'L', 1)});
    }
    xb::Cursor& q = s.need("oprpoh");
    for (const Row& r : replay) {
      xb::Row row;
      row.set("id_dl", C(r.m.id_dl)).set("skl_cislo", C(card)).set("mnozstvo", N(r.m.mnozstvo));
      row.set("cmnoz", N(r.m.mnozstvo)).set("nak_cena", N(r.m.nak_cena)).set("nak_cenad", N(r.m.nak_cenad));
      row.set("pomcena", N(r.pomcena)).set("pr_cena", N(r.m.pr_cena)).set("pos_ncena", N(0));
      row.set("pr_vyd", C(r.m.pr_vyd)).set("sklad", C(r.m.sklad)).set("csklad", C(r.m.csklad));
      row.set("kluc", C(r.m.kluc)).set("druh_poh", C(r.m.druh_poh)).set("drpoh", C(r.drpoh));
      row.set("datum", Value::date(r.m.datum)).set("zakazka", C(r.m.zakazka)).set("znam", N(r.znam));
      row.set("original", Value::logical(true)).set("praca", Value::logical(false));
      row.set("vykonane", Value::logical(false));
      q.appendRow(row);
    }
    // Must be set before the first step: `fifovydaj` compares record numbers with it to tell an
    // original row from a copy it appended itself.
    nekorpoc = double(q.reccount());
    // Runs one queue row with a new record object, so no property set for the previous row carries
    // over. Direction and sign choose the step, four cases in all.
    auto step = [&](uint32_t r) {
      Args fresh;
      objcreate(fresh);
      q.go(r);
      s.select("oprpoh");
      const std::string pv = text(q, "pr_vyd");
      const double m = num(q, "mnozstvo");
      Args none;
      if (pv == "P" && m > 0) fifoprijem(none);
      else if (pv == "P") fifominprijem(none);
      else if (m < 0) fifominvydaj(none);
      else fifovydaj(none);
      // The step may leave the queue elsewhere, so the row is found again before it is marked. The
      // mark comes last because a copy appended during the step must not inherit it.
      q.go(r);
      q.replace("vykonane", Value::logical(true));
    };
    for (uint32_t r = 1; r <= uint32_t(nekorpoc); ++r) step(r);
    // Rows the issue step appended: transfers first.
    for (;;) {
      // The search starts again after each step, as the step may have appended another row. The
      // lowest `drpoh` wins and the lower record number on a tie. Transfers, with "00", go first
      // because they can bring layers into warehouses that other waiting rows draw on.
      uint32_t pick = 0;
      std::string best;
      for (uint32_t r = uint32_t(nekorpoc) + 1; r <= q.reccount(); ++r) {
        q.go(r);
        if (flag(q, "vykonane")) continue;
        const std::string d = q.get("drpoh").str();
        if (!pick || d < best) pick = r, best = d;
      }
      if (!pick) break;
      step(pick);
    }
    if (xb::Cursor* m = s.cursor("minpr")) {
      for (uint32_t r = 1; r <= m->reccount(); ++r) {
        m->go(r);
        if (m->deleted()) continue;
        s.select("minpr");
        // True makes `fifominprijem` read its row from `minpr`. This pass comes last, when all
        // layers the replay can create exist.
        Args k{Value::logical(true)};
        fifominprijem(k);
      }
    }
    if (xb::Cursor* L = s.cursor("sklad")) L->setFilter("");
    q.setFilter("");
  } catch (const std::exception& ex) {
    xb::messageBox(ex.what(), 48);
    return Value::logical(false);
  }
  return Value::logical(true);
}

// Mode 1, the default, empties both tables and rebuilds all cards. Mode 2 takes the cards listed
// in `kon_stav`, and any other number runs over all cards without emptying the tables first.
Value skladengine::fifo(Args& a) {
  auto& s = xb::session();
  xb::SelectGuard keep;
  try {
    const int mode = !a.empty() && a[0].isNumeric() ? int(a[0].toDouble()) : 1;
    const double start = xb::secondsNow();
    cas = start;
    const bool sql = sqlFirm();
    ensureOpen("sklady");
    // Without the card table there is nothing to rebuild.
    if (!ensureOpen("druh_skl", 1)) return Value::logical(false);
    if (!sql)
      for (const char* t : {"skl_poh", "sklad", "skl_pnc"}) ensureOpen(t, 1);
    if (mode == 1) {
      // Emptying the whole tables also removes layers and pairing rows of stock numbers that have
      // no card, which a rebuild card by card would not reach.
      if (sql) {
        stock::saveSql("DELETE FROM skl_pnc; DELETE FROM sklad");
      } else {
        for (const char* t : {"skl_pnc", "sklad"}) {
          xb::Cursor* c = s.cursor(t);
          if (!c) continue;
          for (uint32_t r = 1; r <= c->reccount(); ++r) {
            c->go(r);
            if (!c->deleted()) c->deleteCurrent();
          }
        }
      }
    }
    if (!warehouseCodes().empty()) lcisklady = true;
    // The stock numbers are copied first, because `fifopol` moves the cursor of `druh_skl` while
    // it works and the loop would lose its place.
    std::vector<std::string> cardsToDo;
    xb::Cursor* src = mode == 2 ? s.cursor("kon_stav") : s.cursor("druh_skl");
    if (src) {
      for (uint32_t r = 1; r <= src->reccount(); ++r) {
        src->go(r);
        if (!src->deleted() && src->hasField("skl_cislo")) cardsToDo.push_back(src->get("skl_cislo").str());
      }
    }
    for (size_t i = 0; i < cardsToDo.size(); ++i) {
      // Progress in percent, counting the card about to be done: the third of 12 cards shows 25.
      nteplomer_assign(double(i + 1) / double(cardsToDo.size()) * 100);
      cteplomertext_assign(cardsToDo[i]);
      Args p{C(cardsToDo[i])};
      // The result is not looked at, so a card that cannot be rebuilt does not stop the others.
      fifopol(p);
      // The wish to stop is tested only between cards, so no card is left half rebuilt because of
      // it. The closing steps below still run.
      if (lfifoprerus) {
        xb::messageBox("Prerusené...", 0);
        break;
      }
    }
    if (s.used("kon_stav")) s.closeAlias("kon_stav");
    try {
      xb::saveMemEntries(xb::os::resolve("ukopr.mem"), {xb::MemEntry{"ukopr", Value::logical(true), nullptr}});
    } catch (const std::exception&) {
    }
    xb::WaitOptions o;
    o.timeoutSec = 3;
    xb::waitWindow("Cas opravy - " + xb::str(xb::secondsNow() - start, 10, 4) + " s", o);
    // The server's own balance update is called only after a full run, and a failure in it does
    // not turn the rebuild into a failure.
    if (sql && mode == 1 && ossql) {
      std::vector<Value> none;
      try {
        ossql->call("sql_aktstav", none);
      } catch (const std::exception&) {
      }
    }
    if (!sql) {
      for (const char* t : {"skl_pnc", "sklad"}) {
        try {
          if (s.used(t)) s.closeAlias(t);
          xb::SelectGuard inner;
          if (!opendbf(C(t), Value(), Value::logical(true))) continue;
          // Deleting only marks rows in a DBF table, so the old layers and pairing rows would pile
          // up with each rebuild. Packing removes them. A table that cannot be reopened for this
          // is skipped and keeps its marked rows.
          if (xb::Cursor* c = s.cursor(t); c && c->table()) c->table()->pack();
          s.closeAlias(t);
        } catch (const std::exception&) {
          if (s.used(t)) s.closeAlias(t);
        }
      }
    }
  } catch (const std::exception& ex) {
    xb::messageBox(ex.what(), 48);
    return Value::logical(false);
  }
  return Value::logical(true);
}

}  // namespace trav

// The FIFO steps: one movement row of the queue `oprpoh` (or of `minpr` in
// the correction pass) applied to the layers of `sklad`, with the pairing
// rows written to `skl_pnc` through the record object.
#include <cmath>
#include <exception>
#include <optional>

#include "frame/opendbf.h"
#include "frame/startapp.h"
#include "stock/skladengine.h"
#include "stock/stock_save.h"
#include "stock/stock_tables.h"
#include "stock/stock_work.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/value/runtime.h"
#include "xbase/ui/presenter.h"
#include "xbase/value/date.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// Quantities and prices compared as the tables store them (3 places).
long long q3(double v) { return std::llround(v * 1000); }

// A missing column reads as an empty string, so a table without `zakazka` or `csklad` goes through
// the same comparisons as one where the field is blank.
std::string trimmed(const xb::Cursor& c, const char* f) {
  return c.hasField(f) ? xb::alltrim(c.get(f).str()) : std::string();
}
double number(const xb::Cursor& c, const char* f) { return c.hasField(f) ? c.get(f).toDouble() : 0; }
bool flag(const xb::Cursor& c, const char* f) { return c.hasField(f) && c.get(f).asBool(); }
// Julian day of a date field, or 0 when the column is missing or does not hold a date.
// `fifoprijem` relies on that 0 to find layers without a date.
int32_t dayOf(const xb::Cursor& c, const char* f) {
  if (!c.hasField(f)) return 0;
  Value v = c.get(f);
  return v.kind() == xb::Kind::Date ? v.julian() : 0;
}

// An empty `p` matches every string. Where the layer's job is tested this way, a movement without
// a job therefore accepts layers of any job.
bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

bool xxzak() { return xb::setting<bool>("s_xxzak", false); }

// A warehouse keeping its layers per job: "XXX", "RRR" and (unless
// `onlyXR`) those marked in `sklady`.
bool jobWarehouse(const std::string& code, bool onlyXR = false) {
  if (!xxzak() || code.empty()) return false;
  std::string c = xb::upper(code);
  if (c == "XXX" || c == "RRR") return true;
  if (onlyXR) return false;
  xb::Cursor* s = xb::session().cursor("sklady");
  if (!s || !s->hasField("lzakazkovy")) return false;
  // The scan moves the record pointer of the shared `sklady` cursor, so its position is kept and
  // put back at the end. 0 marks a cursor that stood at end of file; that one stays where the scan
  // stopped.
  const uint32_t was = s->eof() ? 0 : s->recno();
  bool yes = false;
  for (uint32_t r = 1; r <= s->reccount() && !yes; ++r) {
    s->go(r);
    yes = !s->deleted() && xb::upper(trimmed(*s, "sklad")) == c && s->get("lzakazkovy").asBool();
  }
  if (was) s->go(was);
  return yes;
}

bool sqlFirm() {
  auto app = oapp();
  return app && app->lsql;
}

// The layers: `sklad` with both tags. On SQL Server the layers of one card
// are read afresh into the cursor of that name; what the cursor holds
// pending from the previous card is sent first, as it belongs to the save.
xb::Cursor* layers(const std::string& card) {
  auto& s = xb::session();
  if (sqlFirm()) {
    if (xb::Cursor* old = s.cursor("sklad"); old && old->hasPending()) old->tableUpdate(1, true);
    return stockwork::readCardLayers(card);
  }
  // Without SQL Server the cursor holds the layers of every card and stays open from one card to
  // the next, so callers must narrow it themselves by a prefix that starts with `cardKey`.
  if (!s.used("sklad")) {
    xb::SelectGuard keep;
    opendbf(Value::character("sklad"), Value::number(5));
  }
  return s.cursor("sklad");
}

// Sends a new layer at once on SQL Server and reads the card's layers again.
void layerWritten(const std::string& card) {
  if (!sqlFirm()) return;
  // `layers` sends the pending append before it reads, so the next step finds the new layer in the
  // cursor as the server stored it.
  layers(card);
}

// Record numbers of the layers of `card` in the order of `tag` whose key
// begins with `prefix`, that pass `ok`; deleted rows left out.
template <class Ok>
std::vector<uint32_t> walk(xb::Cursor& L, const char* tag, const std::string& prefix, Ok ok) {
  // Only record numbers are gathered here and the caller changes the rows afterwards. A changed
  // date or price during the walk could move a row within the tag, and `skip` would then miss rows
  // or meet one twice.
  std::vector<uint32_t> out;
  const std::string order = L.order();
  // The prefix is usually shorter than the full key, and with SET EXACT on the seek would not
  // accept such a partial match.
  const bool exact = xb::rt().set.exact;
  xb::rt().set.exact = false;
  try {
    L.setOrder(tag);
    if (L.seek(Value::character(prefix))) {
      while (!L.eof()) {
        // The key of each row is rebuilt from its fields in the form the tags use. Rows with the
        // same prefix lie side by side in the tag, so the first key that does not begin with it
        // ends the walk.
        const std::string key = stock::layerKeys(L.get("skl_cislo").str(), L.get("nak_cena").toDouble(),
                                                 L.get("kluc").str(), dayOf(L, "datum")).druh;
        const std::string keyD = stock::layerKeys(L.get("skl_cislo").str(), 0, L.get("kluc").str(),
                                                  dayOf(L, "datum")).datum;
        const std::string& k = std::string(tag) == "druh" ? key : keyD;
        if (k.compare(0, prefix.size(), prefix) != 0) break;
        if (!L.deleted() && ok(L)) out.push_back(L.recno());
        L.skip(1);
      }
    }
  } catch (...) {
    // The exact setting belongs to the whole runtime and the order to a shared cursor, so both are
    // put back on failure too, before the exception goes on to the caller.
    xb::rt().set.exact = exact;
    L.setOrder(order);
    throw;
  }
  xb::rt().set.exact = exact;
  L.setOrder(order);
  return out;
}

std::string cardKey(const std::string& card) {
  // Padding to the full width keeps a short stock number from matching a longer one. With a width
  // of 8, "AB12" becomes "AB12" and four blanks, which is no prefix of "AB123".
  auto w = stock::keyWidths();
  return xb::left(xb::padr(card, w.sklcis), w.sklcis);
}
// Brings keys to one width, so two keys that differ only in trailing blanks compare as equal.
std::string keyKey(const std::string& kluc) {
  auto w = stock::keyWidths();
  return xb::left(xb::padr(kluc, w.kluc), w.kluc);
}

// Appends a layer; a refused append shows the record object's message.
bool appendLayer(xb::Cursor& L, const std::vector<std::pair<std::string, Value>>& values) {
  try {
    xb::Row row;
    for (const auto& [n, v] : values) row.set(n, v);
    L.appendRow(row);
    return true;
  } catch (const std::exception&) {
    xb::messageBox("Problém so zápisom do tabuľky sklad", 0);
    return false;
  }
}

// The record object sits in the property `objmvar`. When there is none, the value is dropped
// without a message.
void setRecord(skladengine& e, const char* name, const Value& v) {
  Value o = e.get("objmvar");
  if (o.kind() == xb::Kind::Object) o.obj()->addProperty(name, v);
}

void insert(skladengine& e, const char* alias) {
  skladengine::Args a{Value::character(alias)};
  e.objinsert(a);
}

// Appends to the queue a copy of its current row with `original` false and
// the changes given; the queue stays on the row.
void appendQueueCopy(xb::Cursor& q, const std::vector<std::pair<std::string, Value>>& changes) {
  const uint32_t at = q.recno();
  // The copy also carries `vykonane` as it stands now. `fifopomaly` sets that flag only after the
  // step has returned, so the copy is still marked as not done and its second loop picks it up.
  xb::Row row = q.scatterRow();
  row.set("original", Value::logical(false));
  for (const auto& [n, v] : changes) row.set(n, v);
  q.appendRow(row);
  q.go(at);
}

}  // namespace

// Issues or transfers the quantity of the current queue row, oldest layers first. Each layer used
// gives a pairing row at that layer's own price. What cannot be covered goes back to the end of
// the queue, or in the end is written without a layer. Returns false without a current row or
// after an exception, whose text has then been shown.
Value skladengine::fifovydaj(Args&) {
  auto& s = xb::session();
  xb::Cursor* q = s.cursor("oprpoh");
  if (!q || q->eof()) return Value::logical(false);
  try {
    const std::string card = q->get("skl_cislo").str();
    xb::Cursor* L = layers(card);
    s.select("oprpoh");
    Args none;
    objscatter(none);
    // A row flagged `praca` gets its pairing row but touches no layers.
    if (flag(*q, "praca")) {
      insert(*this, "skl_pnc");
      s.select("oprpoh");
      return Value::logical(true);
    }
    const std::string regfir = xb::setting<std::string>("e_regfir", "");
    const std::string kluc = q->get("kluc").str();
    // The key narrows the choice of layers only when `s_ako` is above 1, the row has a key and
    // `e_regfir` begins with none of the three prefixes. Otherwise layers of the card with any key
    // may be used.
    const bool keyCounts = s_ako > 1 && !xb::alltrim(kluc).empty() && !startsWith(regfir, "GALVIR") &&
                           !startsWith(regfir, "PELORN") && !startsWith(regfir, "BURNO");
    const std::string whs = trimmed(*q, "sklad"), target = trimmed(*q, "csklad");
    const bool transfer = trimmed(*q, "druh_poh") == "09" && !target.empty();
    const bool jobW = jobWarehouse(whs), jobT = transfer && jobWarehouse(target);
    const std::string job = trimmed(*q, "zakazka");
    const Value date = q->hasField("datum") ? q->get("datum") : Value::date(0);
    std::vector<uint32_t> found;
    if (L) {
      const std::string prefix = cardKey(card) + (keyCounts ? keyKey(kluc) : "");
      // Tag `datum` gives the layers in date order within the prefix, and this order is what makes
      // the issue first in, first out.
      found = walk(*L, "datum", prefix, [&](xb::Cursor& c) {
        if (!whs.empty()) {
          if (trimmed(c, "sklad") != whs || !(number(c, "mnozstvo") > 0)) return false;
          // The job must be equal here, not just a prefix: goods held for one job do not go out on
          // another, and a row without a job takes only layers without one.
          if (jobW && trimmed(c, "zakazka") != job) return false;
        }
        return !keyCounts || keyKey(c.get("kluc").str()) == keyKey(kluc);
      });
    }
    // Writes one pairing row through the record object. For a transfer it writes a second one, the
    // receipt in the target warehouse, with the same quantity and prices.
    auto pair = [&](double qty, double price, double priceD) {
      setRecord(*this, "mnozstvo", Value::number(qty));
      setRecord(*this, "nak_cena", Value::number(price));
      setRecord(*this, "nak_cenad", Value::number(priceD));
      insert(*this, "skl_pnc");
      if (transfer) {
        setRecord(*this, "pr_vyd", Value::character("P"));
        setRecord(*this, "sklad", Value::character(target));
        setRecord(*this, "csklad", Value::character(whs));
        insert(*this, "skl_pnc");
        // The record object is used again for the next layer, so the direction and both warehouses
        // return to the values of the queue row. Otherwise the next issue row would be written as
        // a receipt.
        setRecord(*this, "pr_vyd", q->get("pr_vyd"));
        setRecord(*this, "sklad", q->get("sklad"));
        setRecord(*this, "csklad", q->get("csklad"));
      }
    };
    if (found.empty()) {
      // `nekorpoc` is the number of rows the queue had at the start. An original row that finds no
      // layer is tried once more at the end, when transfers may have brought stock in. A copy lies
      // beyond that number and is not queued again, which lets the queue come to an end.
      if (double(q->recno()) <= nekorpoc) {
        appendQueueCopy(*q, {});
      } else {
        if (!lzakazhlmnoz) {
          xb::bell();
          xb::WaitOptions o;
          o.nowait = true;
          xb::waitWindow("Nedostatočné množstvo - " + xb::alltrim(card), o);
        }
        // The last attempt found nothing, so the pairing row is written with the quantity and
        // price the record object took from the queue row.
        insert(*this, "skl_pnc");
      }
      s.select("oprpoh");
      return Value::logical(true);
    }
    double remaining = q->get("mnozstvo").toDouble();
    for (uint32_t r : found) {
      if (q3(remaining) <= 0) break;
      L->go(r);
      const double lq = L->get("mnozstvo").toDouble();
      const double price = L->get("nak_cena").toDouble(), priceD = number(*L, "nak_cenad");
      // The layer covers the rest and stays with what is left. With 10 in the layer and 4 still to
      // issue, it keeps 6 and the pairing row gets 4. An equal quantity takes the other path,
      // which uses the layer up.
      if (q3(lq) > q3(remaining)) {
        L->replace("mnozstvo", Value::number(lq - remaining));
        // A partly used layer is split: the part taken becomes a new layer in the target warehouse
        // with the same key and prices, but with the date of the movement.
        if (transfer)
          appendLayer(*L, {{"skl_cislo", L->get("skl_cislo")}, {"sklad", Value::character(target)},
                           {"kluc", L->get("kluc")}, {"zakazka", Value::character(jobT ? job : "")},
                           {"datum", date}, {"mnozstvo", Value::number(remaining)},
                           {"nak_cena", Value::number(price)}, {"nak_cenad", Value::number(priceD)}});
        pair(remaining, price, priceD);
        remaining = 0;
        break;
      }
      remaining -= lq;
      pair(lq, price, priceD);
      // The step goes back to the layer by its record number, so the change below does not depend
      // on where writing the pairing rows left the cursor.
      L->go(r);
      if (transfer) {
        // A layer used up by a transfer is not deleted but moved as a whole. The job stays on it
        // only if the target keeps its layers per job.
        L->replace({{"sklad", Value::character(target)}, {"datum", date},
                    {"zakazka", Value::character(jobT ? job : "")}});
      } else {
        L->replace("mnozstvo", Value::number(0));
        L->deleteCurrent();
      }
    }
    // Layers were found but did not suffice. For an issue of 10 over layers of 4 and 3, two
    // pairing rows are written and a copy with 3 joins the queue, priced from `pos_ncena`.
    if (q3(remaining) > 0)
      appendQueueCopy(*q, {{"mnozstvo", Value::number(remaining)}, {"nak_cena", Value::number(number(*q, "pos_ncena"))}});
    s.select("oprpoh");
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    if (s.used("oprpoh")) s.select("oprpoh");
    return Value::logical(false);
  }
  return Value::logical(true);
}

namespace {

// Adds `amount` to a layer chosen by tag `druh` under the exact key, else to
// the last candidate in the order of `datum` when `lastOk` accepts it, else
// writes a new layer.
void addToLayer(xb::Cursor* L, const std::string& card, double price, double priceD, double amount,
                const std::string& whs, const std::string& kluc, const std::string& job, const Value& date,
                const std::function<bool(xb::Cursor&)>& candidate, const std::function<bool(xb::Cursor&)>& lastOk) {
  if (!L) return;
  const int32_t day = date.kind() == xb::Kind::Date ? date.julian() : 0;
  // This key holds card, price, key and day together, so a match in `druh` is a layer of the same
  // price and the same day.
  auto keys = stock::layerKeys(card, price, kluc, day);
  auto exact = walk(*L, "druh", keys.druh, candidate);
  std::optional<uint32_t> pick;
  if (!exact.empty()) pick = exact.front();
  if (!pick) {
    auto all = walk(*L, "datum", cardKey(card), candidate);
    if (!all.empty()) {
      // `lastOk` looks at the current record, so the cursor must stand on the last candidate
      // before it is asked.
      L->go(all.back());
      if (lastOk(*L)) pick = all.back();
    }
  }
  if (pick) {
    L->go(*pick);
    L->replace("mnozstvo", Value::number(L->get("mnozstvo").toDouble() + amount));
    return;
  }
  appendLayer(*L, {{"skl_cislo", Value::character(card)}, {"nak_cena", Value::number(price)},
                   {"mnozstvo", Value::number(amount)}, {"sklad", Value::character(whs)}, {"datum", date},
                   {"kluc", Value::character(kluc)}, {"zakazka", Value::character(job)},
                   {"nak_cenad", Value::number(priceD)}});
  layerWritten(card);
}

// The stock number the rebuild works on (its variable `csklcis`), else the row's.
std::string rebuildCard(const xb::Cursor& q) {
  auto& vs = xb::vars();
  if (vs.type("csklcis") == 'C') return vs.get("csklcis").str();
  return q.get("skl_cislo").str();
}

}  // namespace

// Takes a negative issue, goods coming back, and adds its absolute quantity to a layer of the same
// price. Rows flagged `praca` change nothing. No pairing row is written here.
Value skladengine::fifominvydaj(Args&) {
  auto& s = xb::session();
  xb::Cursor* q = s.cursor("oprpoh");
  if (!q || q->eof()) return Value::logical(false);
  try {
    if (flag(*q, "praca")) return Value::logical(true);
    const std::string card = q->get("skl_cislo").str();
    const double amount = std::fabs(q->get("mnozstvo").toDouble());
    const double price = number(*q, "nak_cena"), priceD = number(*q, "nak_cenad");
    const std::string whs = trimmed(*q, "sklad"), kluc = q->get("kluc").str(), job = trimmed(*q, "zakazka");
    xb::Cursor* L = layers(card);
    const bool jobW = jobWarehouse(whs, true);
    auto candidate = [&](xb::Cursor& c) {
      // Prices are compared as whole thousandths, so 12.5 and 12.5000001 both give 12500 and
      // rounding noise in the doubles does not split a layer.
      if (q3(c.get("nak_cena").toDouble()) != q3(price)) return false;
      if (whs.empty()) return true;
      if (trimmed(c, "sklad") != whs) return false;
      // In "XXX" and "RRR" the job decides and the key is not looked at. In other warehouses a
      // filled key must agree and a blank one accepts any layer.
      if (jobW) return startsWith(trimmed(c, "zakazka"), job);
      if (!xb::alltrim(kluc).empty()) return keyKey(c.get("kluc").str()) == keyKey(kluc);
      return true;
    };
    // The last test accepts any layer, so without an exact match the return joins the latest layer
    // of that price, whatever its day. A new layer appears only when no candidate exists.
    addToLayer(L, card, price, priceD, amount, q->get("sklad").str(), kluc, q->get("zakazka").str(),
               q->hasField("datum") ? q->get("datum") : Value::date(0), candidate,
               [](xb::Cursor&) { return true; });
    s.select("oprpoh");
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    return Value::logical(false);
  }
  return Value::logical(true);
}

// Adds a receipt to the layers. It joins a layer only when price, day and key agree; otherwise it
// opens a new one, so that the layers keep their dates for the FIFO order.
Value skladengine::fifoprijem(Args&) {
  auto& s = xb::session();
  xb::Cursor* q = s.cursor("oprpoh");
  if (!q || q->eof()) return Value::logical(false);
  try {
    const std::string card = rebuildCard(*q);
    const double qty = q->get("mnozstvo").toDouble();
    const double price = number(*q, "nak_cena"), priceD = number(*q, "nak_cenad");
    const std::string whs = trimmed(*q, "sklad"), job = trimmed(*q, "zakazka");
    // With `s_ako` at 1 the key plays no part, so it is left empty both for the search and in a
    // new layer.
    const std::string kluc = s_ako > 1 ? q->get("kluc").str() : std::string();
    const Value date = q->hasField("datum") ? q->get("datum") : Value::date(0);
    xb::Cursor* L = layers(card);
    if (L && sqlFirm()) {
      // Layers without a date cannot be placed in FIFO order.
      for (uint32_t r : walk(*L, "datum", cardKey(card), [](xb::Cursor& c) { return dayOf(c, "datum") == 0; })) {
        L->go(r);
        L->deleteCurrent();
      }
    }
    const bool jobW = jobWarehouse(whs);
    auto candidate = [&](xb::Cursor& c) {
      if (q3(c.get("nak_cena").toDouble()) != q3(price)) return false;
      if (whs.empty()) return true;
      if (trimmed(c, "sklad") != whs) return false;
      return !jobW || startsWith(trimmed(c, "zakazka"), job);
    };
    const int32_t day = date.kind() == xb::Kind::Date ? date.julian() : 0;
    // Unlike in `fifominvydaj`, the last candidate must have the same day and key. A receipt of 5
    // on the day of a layer of 10 makes it 15; one day later it becomes a layer of its own.
    addToLayer(L, card, price, priceD, qty, q->get("sklad").str(), kluc, jobW ? q->get("zakazka").str() : "",
               date, candidate, [&](xb::Cursor& c) {
                 return dayOf(c, "datum") == day && xb::alltrim(c.get("kluc").str()) == xb::alltrim(kluc);
               });
    s.select("oprpoh");
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    return Value::logical(false);
  }
  return Value::logical(true);
}

namespace {

// Takes `amount` off the layers of `card` at `price` from the first
// candidate in the order of `druh` under `prefix`; the rest that no layer
// covered (0 when covered), or -1 when no candidate was found.
double takeOff(xb::Cursor* L, const std::string& card, double price, const std::string& prefix, double amount,
               const std::function<bool(xb::Cursor&)>& candidate) {
  if (!L) return -1;
  // The narrow prefix, which may include the key, only fixes the starting layer. The second walk
  // covers card and price alone, so the quantity can run on into layers with other keys.
  auto first = walk(*L, "druh", prefix, candidate);
  if (first.empty()) return -1;
  const std::string cardPrice = cardKey(card) + xb::str(price, 10, 3);
  // From the first candidate on, while card and price stay the same.
  auto all = walk(*L, "druh", cardPrice, candidate);
  size_t i = 0;
  while (i < all.size() && all[i] != first.front()) ++i;
  double remaining = amount;
  for (; i < all.size() && q3(remaining) > 0; ++i) {
    L->go(all[i]);
    const double lq = L->get("mnozstvo").toDouble();
    // An equal quantity also uses the layer up, so no empty layer is left behind. Taking 8 from
    // layers of 5 and 10 deletes the first, leaves 7 in the second and returns 0.
    if (q3(lq) <= q3(remaining)) {
      remaining -= lq;
      L->replace("mnozstvo", Value::number(0));
      L->deleteCurrent();
    } else {
      L->replace("mnozstvo", Value::number(lq - remaining));
      remaining = 0;
    }
  }
  return q3(remaining) > 0 ? remaining : 0;
}

}  // namespace

// Takes a negative receipt off the layers of its own price. With a first argument of true it reads
// the rows put off in `minpr` instead of the queue; this is the correction pass.
Value skladengine::fifominprijem(Args& a) {
  auto& s = xb::session();
  const bool korekcia = !a.empty() && a[0].kind() == xb::Kind::Logical && a[0].asBool();
  const char* from = korekcia ? "minpr" : "oprpoh";
  xb::Cursor* q = s.cursor(from);
  if (!q || q->eof()) return Value::logical(false);
  try {
    const std::string card = rebuildCard(*q);
    // The row holds a negative quantity and `takeOff` expects a positive one, so -8 becomes 8.
    const double amount = -q->get("mnozstvo").toDouble();
    const double price = number(*q, "nak_cena");
    const std::string whs = trimmed(*q, "sklad"), job = trimmed(*q, "zakazka"), kluc = q->get("kluc").str();
    xb::Cursor* L = sqlFirm() ? s.cursor("sklad") : layers(card);
    if (!L) L = layers(card);
    const bool jobW = jobWarehouse(whs);
    auto candidate = [&](xb::Cursor& c) {
      if (whs.empty()) return true;
      if (!startsWith(trimmed(c, "sklad"), whs)) return false;
      return !jobW || trimmed(c, "zakazka") == job;
    };
    // The price is written 10 wide with 3 places, the form in which it stands in tag `druh`; in
    // another width the seek would find nothing.
    const std::string prefix = cardKey(card) + xb::str(price, 10, 3) + (s_ako > 1 ? keyKey(kluc) : "");
    const double rest = takeOff(L, card, price, prefix, amount, candidate);
    // Puts the current row off into `minpr`, with another quantity if one is given. The cursor
    // takes its structure from the queue when it is not open yet.
    auto toMinpr = [&](std::optional<double> qty) {
      if (!s.used("minpr")) {
        xb::SelectGuard keep;
        s.createCursor("minpr", q->fields());
      }
      xb::Cursor& m = s.need("minpr");
      xb::Row row = q->scatterRow();
      if (qty) row.set("mnozstvo", Value::number(*qty));
      m.appendRow(row);
    };
    if (rest < 0) {
      // In the first pass a receipt without a layer waits whole in `minpr`, since later steps may
      // still create one. The correction pass only reports it and adds nothing, so the cursor does
      // not grow while it is being worked through.
      if (!korekcia) {
        toMinpr(std::nullopt);
      } else {
        xb::bell();
        xb::WaitOptions o;
        o.nowait = true;
        xb::waitWindow("Položka '" + xb::alltrim(card) + "' nemôže byť vydaná\u00A0 !", o);
      }
    } else if (rest > 0 && !korekcia) {
      // Only the uncovered part is put off, with its sign turned back. If -8 found layers for 5, a
      // row with -3 goes to `minpr`.
      toMinpr(-rest);
    }
    s.select(from);
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    return Value::logical(false);
  }
  return Value::logical(true);
}

// Older negative receipt: stock number, negative quantity, price and key
// from the posting step; the warehouse from the header `fa`.
Value skladengine::prijemminus(Args& a) {
  try {
    auto& s = xb::session();
    xb::SelectGuard keep;
    const std::string card = a.size() > 0 ? a[0].str() : std::string();
    const double amount = a.size() > 1 ? -a[1].toDouble() : 0;
    const double price = a.size() > 2 ? a[2].toDouble() : 0;
    const std::string kluc = a.size() > 3 && a[3].kind() == xb::Kind::Character ? a[3].str() : std::string();
    std::string whs;
    // Without a header or a warehouse in it `whs` stays empty, and layers of any warehouse are
    // then accepted.
    if (auto fa = faObject(); fa && fa->hasProperty("sklad")) whs = xb::alltrim(fa->get("sklad").str());
    xb::Cursor* L = layers(card);
    auto candidate = [&](xb::Cursor& c) { return whs.empty() || trimmed(c, "sklad") == whs; };
    const std::string prefix = cardKey(card) + xb::str(price, 10, 3) + (s_ako > 1 ? keyKey(kluc) : "");
    if (takeOff(L, card, price, prefix, amount, candidate) < 0) {
      xb::bell();
      xb::waitWindow("Položka '" + xb::alltrim(card) + "' nemôže byť vydaná\u00A0 !");
      // When no layer could be found at all, the current row of `skp` is deleted, so the refused
      // receipt does not stay there.
      if (xb::Cursor* skp = s.cursor("skp"); skp && !skp->eof()) skp->deleteCurrent();
    }
  } catch (const std::exception& e) {
    xb::messageBox(e.what(), 48);
    return Value::logical(false);
  }
  return Value::logical(true);
}

}  // namespace trav

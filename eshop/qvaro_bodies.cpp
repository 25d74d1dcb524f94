// The JSON bodies of the shop API client: stock (with warehouses and sizes),
// external stock, prices, cards, groups, deletions, stock per size and the
// status of a web order.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "eshop/web_support.h"
#include "eshop/webapi.h"
#include "frame/routines.h"
#include "xbase/data/session.h"
#include "xbase/dbf/table.h"
#include "xbase/vars/object.h"
#include "xbase/text/encoding.h"
#include "xbase/text/numbers.h"
#include "xbase/text/strings.h"
#include "xbase/ui/presenter.h"
#include "xbase/vars/vars.h"

namespace trav {

using xb::Value;

namespace {

// Member names of the shop API that are spelled as the API has them.
constexpr const char* kDetailsMember = "spec" "ification";

// Holds the single replaceable key stock source. The local static is built on first use, so no
// start-up order between files matters. While it is empty, web_stavy turns to engineKeyStock.
KeyStockSource& keySource() {
  static KeyStockSource s;
  return s;
}

// Cuts at commas, trims the parts and drops empty ones: "01, ,02" gives "01" and "02". Order and
// duplicates are kept, because StockCard::perSklad runs parallel to this list.
std::vector<std::string> splitList(const std::string& list) {
  std::vector<std::string> out;
  size_t at = 0;
  // After a trailing comma the position equals the size; substr then gives an empty part, which is
  // dropped, and the failed find ends the loop.
  while (at <= list.size()) {
    size_t c = list.find(',', at);
    std::string part = xb::alltrim(list.substr(at, c == std::string::npos ? std::string::npos : c - at));
    if (!part.empty()) out.push_back(part);
    if (c == std::string::npos) break;
    at = c + 1;
  }
  return out;
}

double whole(double v) { return xb::roundHalfAway(v, 0); }

// Quotes go before the trim, so blanks just inside outer quotes disappear as well.
std::string noQuotes(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
  return xb::alltrim(s);
}

using Card = qvaro_webapi::StockCard;

// One size line of a card. The warehouse stays empty when the quantity is a sum or an external
// stock, and is filled when stock is listed per warehouse.
struct SizeRow {
  std::string key, sklad;
  double stock = 0;
};

}  // namespace

// Takes effect from the next web_stavy on; an empty source brings engineKeyStock back. A source
// that returns false makes web_stavy stop without a new body.
void setKeyStockSource(KeyStockSource source) { keySource() = std::move(source); }

namespace {

// The stock engine's key states of one card, read from `_klucestav`.
void readKeyStates(std::vector<KeyStockRow>& out) {
  xb::Cursor* c = web::cursor("_klucestav");
  // No cursor means no states for this card, not a failed read.
  if (!c) return;
  web::eachRow(*c, [&] {
    // The key is stored untrimmed; web_stavy trims it before it compares or sends it.
    out.push_back({web::trim(*c, "skl_cislo"), web::raw(*c, "kluc"), web::trim(*c, "sklad"), web::num(*c, "mnozstvo")});
  });
}

// The default key stock: `get_states` of the host form's `skl_kluce`, else of
// a new object of that class, once per card with no warehouse and no job.
// The host's object gets its own values back afterwards.
bool engineKeyStock(const Value& hostform, const std::vector<std::string>& cards, std::vector<KeyStockRow>& out) {
  std::shared_ptr<xb::Object> k;
  if (hostform.kind() == xb::Kind::Object && hostform.obj() && hostform.obj()->hasProperty("skl_kluce")) {
    Value m = hostform.obj()->get("skl_kluce");
    if (m.kind() == xb::Kind::Object && m.obj()) k = m.obj();
  }
  // Only an object that belongs to the form has values worth saving and putting back.
  const bool hosts = k != nullptr;
  if (!k && xb::classRegistered("skl_kluce")) k = xb::createObject("skl_kluce");
  if (!k) return true;  // no stock engine in this program: no key stock known
  // An object without the method counts as a failed read and stops web_stavy, while a missing
  // class just above lets the export go on with no key states.
  if (!k->hasMethod("get_states")) return false;
  static const char* const kProps[] = {"csklcis", "csklad", "czakazka", "lsumsklad"};
  std::vector<std::pair<std::string, Value>> saved;
  if (hosts)
    for (const char* p : kProps)
      if (k->hasProperty(p)) saved.emplace_back(p, k->get(p));
  auto& s = xb::session();
  // With `_velkosti` open the engine leaves the states in `_klucestav` for
  // the export instead of folding them into the form's key list.
  bool madeSizes = false;
  if (!s.used("_velkosti")) {
    using xb::dbf::field;
    xb::SelectGuard keep;
    s.createCursor("_velkosti", {field("skl_cislo", 'C', 20), field("kluc", 'C', 20), field("sklad", 'C', 3),
                                 field("stav", 'N', 12, 3)});
    // Marks the cursor as made here, so that one the caller already had open is not closed at the
    // end.
    madeSizes = true;
  }
  bool ok = true;
  try {
    for (const auto& card : cards) {
      k->set("csklcis", Value::character(card));
      k->set("csklad", Value::character(""));
      k->set("czakazka", Value::character(""));
      k->set("lsumsklad", Value::logical(false));
      Value r = k->call("get_states");
      // Only a logical true is success. Any other result leaves the loop with break, not return,
      // so the closing and restoring below still run.
      if (!(r.kind() == xb::Kind::Logical && r.asBool())) {
        ok = false;
        break;
      }
      std::vector<KeyStockRow> rows;
      readKeyStates(rows);
      // Only the card asked for: an empty card number reads every card.
      for (auto& row : rows)
        if (row.card == card) out.push_back(std::move(row));
      // Closed after each card, so the next pass cannot read states left over from this one.
      if (s.used("_klucestav")) s.closeAlias("_klucestav");
    }
  } catch (const std::exception& e) {
    xb::logMessage(std::string("web_stavy: ") + e.what());
    // The exception ends here as a plain failure, which lets the clean-up below run on this path
    // too.
    ok = false;
  }
  // A break or an exception skips the close inside the loop, so a cursor still open is closed
  // here.
  if (s.used("_klucestav")) s.closeAlias("_klucestav");
  if (madeSizes && s.used("_velkosti")) s.closeAlias("_velkosti");
  for (const auto& [name, v] : saved) k->set(name, v);
  return ok;
}

}  // namespace

// Fills the cards and warehouses for web_stavy and web_stavy_old. The warehouses must be settled
// before any card is read, because the stock formula and perSklad use them. The result is false
// only when druh_skl is missing; an empty selection still returns true.
bool qvaro_webapi::stockCards(const Value& lckaralias, bool stx, std::vector<StockCard>& cards,
                              std::vector<std::string>& sklady) {
  xb::Cursor* druh = web::table("druh_skl");
  if (!druh) return false;
  std::string alias = lckaralias.isText() ? xb::lower(xb::alltrim(lckaralias.str())) : std::string();
  // With no alias given, an open skv cursor wins over the whole table. An alias other than _karty
  // and skv also ends in the table branch.
  if (alias.empty()) alias = web::cursor("skv") ? "skv" : "druh_skl";

  // The card list, in the order of its source.
  std::vector<std::string> list;
  bool fromTable = false;
  if (alias == "_karty") {
    // If the named cursor is not open, the list stays empty and so does the result; there is no
    // fallback to the table.
    if (xb::Cursor* k = web::cursor("_karty")) web::eachRow(*k, [&] { list.push_back(web::trim(*k, "skl_cislo")); });
  } else if (alias == "skv") {
    if (xb::Cursor* s = web::cursor("skv"))
      web::eachRow(*s, [&] {
        if (!web::flag(*s, "praca")) list.push_back(web::trim(*s, "sklcis"));
      });
  } else {
    fromTable = true;
  }

  // The warehouses.
  if (lajstavyskladov && xb::alltrim(csklady).empty()) {
    std::string all;
    if (xb::Cursor* sk = web::table("sklady"))
      web::eachRow(*sk, [&] {
        std::string code = web::trim(*sk, "sklad");
        if (code.empty()) return;
        if (!all.empty()) all += ",";
        all += code;
      });
    // The member itself is filled, not a local copy, because web_stavy later searches the same
    // text when it filters key states.
    csklady = all;
  }
  sklady = splitList(csklady);
  // Selects the formula in readCard: 1 and 2 use fixed pairs of columns, other values add up the
  // listed warehouses, or take stav when none is listed. External stock overrides them all.
  const int vzorec = int(xb::setting<double>("s_eshvzorec", 0));

  // Reads the current row. stavrrr is taken off the card's stock but not off the warehouse figures
  // or the external stock. With warehouses 01 and 02, formula 0, stav01 = 5, stav02 = 3 and
  // stavrrr = 2, the card has 6 while perSklad holds 5 and 3.
  auto readCard = [&](xb::Cursor& c) {
    Card k;
    // Kept raw because it is sent in this form; lookups trim it first.
    k.number = web::raw(c, "skl_cislo");
    k.ean = web::raw(c, "jkpov");
    k.wskupina = web::trim(c, "wskupina");
    k.ext = web::num(c, "stsklext");
    k.kluc = web::flag(c, "kluc");
    const double rrr = web::num(c, "stavrrr");
    if (stx) {
      k.stock = k.ext;
    } else if (vzorec == 1) {
      k.stock = web::num(c, "stav1") + web::num(c, "stavb") - rrr;
    } else if (vzorec == 2) {
      k.stock = web::num(c, "stav01") + web::num(c, "stav10") - rrr;
    } else if (sklady.empty()) {
      k.stock = web::num(c, "stav") - rrr;
    } else {
      double sum = 0;
      // The column name is built from the code, so warehouse "01" reads stav01.
      for (const auto& s : sklady) sum += web::num(c, "stav" + s);
      k.stock = sum - rrr;
    }
    // One entry per warehouse in list order; web_stavy pairs both lists by index.
    for (const auto& s : sklady) k.perSklad.push_back(web::num(c, "stav" + s));
    return k;
  };

  cards.clear();
  // The selection rule depends on the request: external stock skips cards marked -1, and the other
  // requests skip cards without a wskupina.
  auto take = [&](const Card& k) {
    if (stx) {
      if (k.ext == -1) return;
    } else if (k.wskupina.empty()) {
      return;
    }
    cards.push_back(k);
  };
  if (fromTable) {
    const std::string cond = web::activeFilter();
    web::RowTest filter(cond);
    web::eachRow(*druh, [&] {
      if (!cond.empty()) {
        if (!filter.test(*druh)) return;
      }
      take(readCard(*druh));
    });
  } else {
    // One pass over the table serves the whole list. emplace keeps the first row of a repeated
    // number, the output follows the list's order, and a listed number without a row is dropped.
    std::map<std::string, Card> byNumber;
    web::eachRow(*druh, [&] { byNumber.emplace(web::trim(*druh, "skl_cislo"), readCard(*druh)); });
    for (const auto& n : list) {
      auto it = byNumber.find(n);
      if (it != byNumber.end()) take(it->second);
    }
  }
  // Runs after the selection, and lifts only the card's stock: a formula result of -3 becomes 0,
  // while the warehouse figures keep their sign.
  for (auto& k : cards)
    if (k.stock < 0) k.stock = 0;
  return true;
}

// Builds the body for STA and STX. crequest must be set before the call, since it alone tells the
// two apart. Cards come from stockCards, sizes are collected by trimmed card number, and both are
// joined when the JSON is written.
bool qvaro_webapi::web_stavy(const Value& lckaralias) {
  const bool stx = crequest == "STX";
  std::vector<Card> cards;
  std::vector<std::string> sklady;
  if (!stockCards(lckaralias, stx, cards, sklady)) return false;

  // Size rows.
  std::map<std::string, std::vector<SizeRow>> sizes;
  // With other settings the size map stays empty and no card gets a partSizes member.
  if (s_ako > 1 && (s_klako == 4 || s_klako == 5)) {
    std::set<std::string> listed;
    for (const auto& k : cards) listed.insert(xb::alltrim(k.number));
    xb::Cursor* ean = web::table("druh_skl_ean");
    if (stx) {
      if (ean)
        web::eachRow(*ean, [&] {
          const std::string card = web::trim(*ean, "skl_cislo");
          // A size marked -1 is left out, just as a card with that external stock is.
          if (!listed.count(card) || web::num(*ean, "stav") == -1) return;
          std::string key = web::trim(*ean, "sizecolor");
          if (!key.empty()) sizes[card].push_back({key, "", web::num(*ean, "stav")});
        });
    } else {
      size_t groups = 0;
      if (xb::Cursor* sv = web::table("s_skvel")) web::eachRow(*sv, [&] { ++groups; });
      // Eleven or more rows in s_skvel take the sizes from the key states alone. With ten or
      // fewer, druh_skl_ean decides which sizes exist and the states supply only the quantities.
      const bool groupMode = groups > 10;
      if (!groupMode && ean) {
        std::map<std::string, std::set<std::string>> seen;
        web::eachRow(*ean, [&] {
          const std::string card = web::trim(*ean, "skl_cislo");
          if (!listed.count(card)) return;
          std::string key = web::trim(*ean, s_klako == 5 ? "colorname" : "sizecolor");
          // insert reports whether the key is new, so a key found on several rows of one card
          // makes one size.
          if (key.empty() || !seen[card].insert(key).second) return;
          if (lajstavyskladov) {
            // One zero row per key and warehouse: two keys and three warehouses give six rows.
            // Those without a matching state stay at 0.
            for (const auto& s : sklady) sizes[card].push_back({key, s, 0});
          } else {
            sizes[card].push_back({key, "", 0});
          }
        });
      }
      std::vector<std::string> keyCards;
      for (const auto& k : cards) {
        const std::string n = xb::alltrim(k.number);
        // Outside group mode a card without size rows is not asked for, since its states would
        // have no row to fill. Cards without the flag keep the zeros set above.
        if (k.kluc && (groupMode || sizes.count(n))) keyCards.push_back(n);
      }
      std::vector<KeyStockRow> states;
      // Key stock that cannot be read sends nothing: zeros would empty the
      // shop's sizes.
      if (!keyCards.empty() &&
          !(keySource() ? keySource()(keyCards, states) : engineKeyStock(hostform, keyCards, states)))
        return false;
      auto inList = [&](const std::string& s) { return csklady.find(xb::alltrim(s)) != std::string::npos; };
      for (const auto& n : keyCards) {
        std::vector<KeyStockRow> rows;
        for (const auto& r : states)
          if (xb::alltrim(r.card) == n) rows.push_back(r);
        // In group mode the card may have no entry yet; the index operator then makes an empty
        // one.
        auto& out = sizes[n];
        if (groupMode) {
          out.clear();
          // The map sorts its keys, so this list keeps the sequence in which they first appeared.
          std::vector<std::string> order;
          std::map<std::string, double> sum;
          for (const auto& r : rows) {
            // An empty warehouse list lets the states of every warehouse count.
            if (!xb::alltrim(csklady).empty() && !inList(r.sklad)) continue;
            if (lajstavyskladov) {
              out.push_back({xb::alltrim(r.key), xb::alltrim(r.sklad), r.quantity});
            } else {
              const std::string key = xb::alltrim(r.key);
              if (!sum.count(key)) order.push_back(key);
              sum[key] += r.quantity;
            }
          }
          for (const auto& key : order) out.push_back({key, "", sum[key]});
        } else if (lajstavyskladov) {
          // Here a quantity is assigned and not added, because each row stands for one key in one
          // warehouse.
          for (auto& s : out)
            for (const auto& r : rows)
              if (xb::alltrim(r.key) == s.key && xb::alltrim(r.sklad) == s.sklad) s.stock = r.quantity;
        } else {
          std::map<std::string, double> sum;
          for (const auto& r : rows) {
            if (!xb::alltrim(csklady).empty() && !inList(r.sklad)) continue;
            sum[xb::alltrim(r.key)] += r.quantity;
          }
          // A size with no state left after the warehouse filter is set to 0.
          for (auto& s : out) s.stock = sum.count(s.key) ? sum[s.key] : 0;
        }
      }
      // Must follow the filling of quantities, because it judges them. Without lajstavy0 a size at
      // 0 is dropped; with it, a size at -1 is kept and sent as 0.
      for (auto& [card, rows] : sizes) {
        std::vector<SizeRow> kept;
        for (auto& r : rows) {
          if (r.key.empty() && (!lajstavyskladov || !inList(r.sklad))) continue;
          if (!lajstavy0 && r.stock <= 0) continue;
          if (r.stock < 0) r.stock = 0;
          kept.push_back(r);
        }
        rows = std::move(kept);
      }
    }
  }

  JsonValue body = JsonValue::array();
  for (const auto& k : cards) {
    // A card skipped here takes its sizes with it, even when one of them has stock.
    if (!lajstavy0 && k.stock <= 0) continue;
    JsonValue& o = body.push(JsonValue::object());
    o.add("partCode", JsonValue::string(k.number));
    if (lean) o.add("ean", JsonValue::string(k.ean));
    // Rounding comes after the zero test, so a stock of 0.4 passes the test and is sent as 0,
    // while 2.5 is sent as 3.
    o.add("partQuantity", JsonValue::number(k.stock <= 0 ? 0 : whole(k.stock)));
    if (lajstavyskladov && !stx) {
      JsonValue& st = o.add("stocks", JsonValue::array());
      for (size_t i = 0; i < sklady.size(); ++i) {
        JsonValue& s = st.push(JsonValue::object());
        s.add("stock", JsonValue::string(sklady[i]));
        s.add("quantity", JsonValue::number(whole(k.perSklad[i])));
      }
    }
    auto sz = sizes.find(xb::alltrim(k.number));
    if (sz != sizes.end() && !sz->second.empty()) {
      JsonValue& ps = o.add("partSizes", JsonValue::array());
      for (const auto& r : sz->second) {
        JsonValue& s = ps.push(JsonValue::object());
        s.add("partSize", JsonValue::string(r.key));
        if (lajstavyskladov && !stx) s.add("stock", JsonValue::string(r.sklad));
        s.add("partSizeQuantity", JsonValue::number(whole(r.stock)));
      }
    }
  }
  lcjsonreq = body.dump();
  web::writeText(web::here("_jsonstatelib.json"), lcjsonreq);
  // A failed write of the named file fails the call, whereas the result of the working copy above
  // is ignored. lcjsonreq is already set in both cases.
  if (lftp && !cfile.empty() && !web::writeText(cfile, lcjsonreq)) return false;
  return true;
}

namespace {

// Shared by web_ceny and web_karty, so both bodies carry the same price members. The vat members
// get two decimals, the others three.
void addPrices(JsonValue& o, const xb::Cursor& c) {
  o.add("price1", JsonValue::number(web::num(c, "p_ci"), 3));
  o.add("price1vat", JsonValue::number(web::num(c, "p_cdi"), 2));
  o.add("price2", JsonValue::number(web::num(c, "p_cii"), 3));
  o.add("price2vat", JsonValue::number(web::num(c, "p_cdii"), 2));
  o.add("price3", JsonValue::number(web::num(c, "p_ciii"), 3));
  o.add("price3vat", JsonValue::number(web::num(c, "p_cdiii"), 2));
}

// The text is converted before the encoding, because base64 fixes the bytes and no later step
// could convert them.
std::string htmlBase64(const std::string& text) {
  return xb::alltrim(xb::base64Encode(e_strconvutf8(text, xb::Value::logical(true))));
}

}  // namespace

bool qvaro_webapi::web_ceny() {
  xb::Cursor* druh = web::table("druh_skl");
  if (!druh) return false;
  JsonValue body = JsonValue::array();
  web::eachRow(*druh, [&] {
    if (web::trim(*druh, "wskupina").empty()) return;
    JsonValue& o = body.push(JsonValue::object());
    // The code goes out raw, as in the stock body, so both name a card by the same text.
    o.add("partCode", JsonValue::string(web::raw(*druh, "skl_cislo")));
    o.add("ean", JsonValue::string(web::trim(*druh, "jkpov")));
    addPrices(o, *druh);
  });
  lcjsonreq = body.dump();
  return true;
}

// A given number selects that card even when it has no wskupina; without one, all cards that have
// it are taken. A number not found gives an empty array and still true.
bool qvaro_webapi::web_karty(const Value& card) {
  const std::string one = card.isText() ? xb::alltrim(card.str()) : std::string();
  xb::Cursor* druh = web::table("druh_skl");
  if (!druh) {
    xb::messageBox("Problém s vytvorením zoznamu skladových kariet...", 16, "Export eshop");
    return false;
  }
  // Record numbers are collected first, because the number of matches decides which members the
  // objects get.
  std::vector<uint32_t> rows;
  web::eachRow(*druh, [&] {
    if (one.empty() ? !web::trim(*druh, "wskupina").empty() : web::trim(*druh, "skl_cislo") == one)
      rows.push_back(druh->recno());
  });
  std::string popis;
  if (hostform.kind() == xb::Kind::Object && hostform.obj() && hostform.obj()->hasProperty("cpopis")) {
    Value p = hostform.obj()->get("cpopis");
    if (p.isText()) popis = xb::alltrim(p.str());
  }
  // The row count decides, not the argument: a full export that finds one card also sends the
  // description and pictures.
  const bool single = rows.size() == 1;
  JsonValue body = JsonValue::array();
  for (uint32_t r : rows) {
    druh->go(r);
    JsonValue& o = body.push(JsonValue::object());
    const std::string number = web::trim(*druh, "skl_cislo");
    o.add("partCode", JsonValue::string(web::raw(*druh, "skl_cislo")));
    o.add("orderCode", JsonValue::string(web::trim(*druh, "objcis")));
    o.add("ean", JsonValue::string(web::trim(*druh, "jkpov")));
    o.add("eshopGroup", JsonValue::string(web::trim(*druh, "wskupina")));
    o.add("name", JsonValue::string(noQuotes(web::raw(*druh, "druh"))));
    o.add("name2", JsonValue::string(noQuotes(web::raw(*druh, "dopl_nazov"))));
    o.add("unit", JsonValue::string(web::trim(*druh, "mer_jed")));
    addPrices(o, *druh);
    if (flumis()) {
      o.add("alcPerc", JsonValue::number(whole(web::num(*druh, "mzda"))));
      o.add("vol", JsonValue::number(web::num(*druh, "koefobj"), 2));
    }
    // The shop API's member for the card's product details, sent empty.
    o.add(kDetailsMember, JsonValue::string(""));
    // The description belongs to the form's current card, so it goes out only with a single row.
    // The two services differ in the member's letter case and in whether the text is base64.
    if (single && !popis.empty()) {
      if (flumis()) o.add("htmlFull", JsonValue::string(popis));
      else o.add("htmlfull", JsonValue::string(htmlBase64(popis)));
    }
    if (single) {
      // Added before the picture table is looked up, so a single card without pictures carries an
      // empty array.
      JsonValue& imgs = o.add("images", JsonValue::array());
      if (xb::Cursor* obr = web::table("druh_skl_obr"))
        web::eachRow(*obr, [&] {
          if (web::trim(*obr, "kluc") != number) return;
          Value b = obr->get("imgbin");
          imgs.push(JsonValue::object()).add("image", JsonValue::string(xb::base64Encode(b.str())));
        });
    }
  }
  lcjsonreq = body.dump();
  return true;
}

// Sends the groups whose code starts with the given text, or all of them when it is empty. FLUMIS
// gets the shorter set of members; texts, html and picture go to both.
bool qvaro_webapi::web_skupiny(const Value& group) {
  const std::string prefix = group.isText() ? xb::alltrim(group.str()) : std::string();
  xb::Cursor* g = web::table("s_esh_skup");
  if (!g) return false;
  JsonValue body = JsonValue::array();
  const bool f = flumis();
  web::eachRow(*g, [&] {
    const std::string sk = web::trim(*g, "skupina");
    // Searching back from position 0 can match only at the start: "10" takes "10" and "1005" but
    // not "210".
    if (!prefix.empty() && sk.rfind(prefix, 0) != 0) return;
    JsonValue& o = body.push(JsonValue::object());
    o.add(f ? "eshopGroup" : "skupina", JsonValue::string(sk));
    o.add("text", JsonValue::string(noQuotes(web::raw(*g, "text"))));
    o.add("textFull", JsonValue::string(noQuotes(web::raw(*g, "text_full"))));
    if (!f) {
      o.add("parent", JsonValue::string(web::trim(*g, "parent")));
      o.add("key", JsonValue::string(web::trim(*g, "key_")));
      o.add("filtCol", JsonValue::string(web::trim(*g, "filt_col")));
      o.add("filtHead", JsonValue::string(web::trim(*g, "filt_head")));
      o.add("filtCat", JsonValue::string(web::trim(*g, "filt_cat")));
      o.add("usergrp", JsonValue::string(web::trim(*g, "usergrps")));
      o.add("paramVal", JsonValue::string(web::trim(*g, "param_val")));
      o.add("paramUse", JsonValue::string(web::trim(*g, "param_use")));
      o.add("prpocet", JsonValue::string(""));
      o.add("porWeb", JsonValue::number(0));
      o.add("htpolpozn", JsonValue::string(web::trim(*g, "htpolpozn")));
    }
    const std::string html = web::raw(*g, "htmlfull");
    // Ten characters or fewer count as no text, and the member is left out.
    if (xb::len(html) > 10) o.add("htmlfull", JsonValue::string(htmlBase64(html)));
    // The field is optional in the table, so its presence is tested before it is read.
    if (g->hasField("imgfull")) {
      Value img = g->get("imgfull");
      if (img.str().size() > 10) o.add("imgFull", JsonValue::string(xb::base64Encode(img.str())));
    }
  });
  lcjsonreq = body.dump();
  return true;
}

// Uses the given number, or else the rows of _kartydel, and fails when neither is there.
// api_jsoncomm passes no number, so a DEL request needs that cursor open.
bool qvaro_webapi::web_kardel(const Value& card) {
  struct Row {
    std::string number, ean;
  };
  std::vector<Row> rows;
  if (card.isText() && !xb::alltrim(card.str()).empty()) {
    rows.push_back({card.str(), ""});
  } else if (xb::Cursor* k = web::cursor("_kartydel")) {
    web::eachRow(*k, [&] { rows.push_back({web::raw(*k, "skl_cislo"), web::trim(*k, "ean")}); });
  } else {
    return false;
  }
  if (lean)
    if (xb::Cursor* druh = web::table("druh_skl")) {
      // The table's ean replaces the one from the cursor. A card no longer in the table keeps the
      // cursor's value, which is why that was read first.
      std::map<std::string, std::string> eans;
      web::eachRow(*druh, [&] { eans[web::trim(*druh, "skl_cislo")] = web::trim(*druh, "jkpov"); });
      for (auto& r : rows) {
        auto it = eans.find(xb::alltrim(r.number));
        if (it != eans.end()) r.ean = it->second;
      }
    }
  JsonValue body = JsonValue::array();
  for (const auto& r : rows) {
    JsonValue& o = body.push(JsonValue::object());
    o.add("partCode", JsonValue::string(r.number));
    if (lean) o.add("ean", JsonValue::string(xb::alltrim(r.ean)));
  }
  lcjsonreq = body.dump();
  return true;
}

// Sends each key and quantity under two pairs of names: key "A1" with stav 2.5 gives "A1" in
// partSize and partCode, and 3 in partQuantity and Stock.
bool qvaro_webapi::web_stsklady() {
  xb::Cursor* s = web::cursor("_statesizes");
  if (!s) return false;
  JsonValue body = JsonValue::array();
  web::eachRow(*s, [&] {
    JsonValue& o = body.push(JsonValue::object());
    const std::string key = web::trim(*s, "kluc");
    const double q = whole(web::num(*s, "stav"));
    o.add("partSize", JsonValue::string(key));
    o.add("partQuantity", JsonValue::number(q));
    o.add("partCode", JsonValue::string(key));
    o.add("Stock", JsonValue::number(q));
  });
  lcjsonreq = body.dump();
  return true;
}

// Reads no cursor and so cannot fail; the single object is still wrapped in an array, like the
// other bodies.
bool qvaro_webapi::web_objstatus(const std::string& kod, const std::string& stav) {
  JsonValue body = JsonValue::array();
  JsonValue& o = body.push(JsonValue::object());
  o.add("kod_www", JsonValue::string(kod));
  o.add("stav", JsonValue::string(stav));
  o.add("blok", JsonValue::number(1));
  lcjsonreq = body.dump();
  return true;
}

// Uses the same cards and quantities as web_stavy but sends neither sizes nor warehouses and
// writes no file. The external stock is not used here, whatever crequest holds.
bool qvaro_webapi::web_stavy_old(const Value& lckaralias) {
  std::vector<Card> cards;
  std::vector<std::string> sklady;
  if (!stockCards(lckaralias, false, cards, sklady)) return false;
  // Built as text; the card number still goes through the writer's escaping.
  std::string text = "[";
  // Cards can be skipped, so a flag and not the loop position tells whether a comma is due.
  bool first = true;
  for (const auto& k : cards) {
    if (!lajstavy0 && k.stock <= 0) continue;
    if (!first) text += ",";
    first = false;
    text += "{\"partCode\":" + JsonValue::string(k.number).dump(false) +
            ",\"partQuantity\":" + JsonValue::number(k.stock <= 0 ? 0 : whole(k.stock)).dump(false) + "}";
  }
  lcjsonreq = text + "]";
  return true;
}

// Sends one card's description and pictures without its other data. Unlike web_karty it requires a
// number and returns false for an unknown card, leaving lcjsonreq untouched.
bool qvaro_webapi::web_obrazky(const Value& card) {
  const std::string one = card.isText() ? xb::alltrim(card.str()) : std::string();
  if (one.empty()) return false;
  xb::Cursor* druh = web::table("druh_skl");
  if (!druh) return false;
  std::string number;
  bool found = false;
  web::eachRow(*druh, [&] {
    // The scan is not stopped at a match, so the flag makes the first matching row win.
    if (found || web::trim(*druh, "skl_cislo") != one) return;
    found = true;
    number = web::raw(*druh, "skl_cislo");
  });
  if (!found) return false;
  std::string popis;
  if (hostform.kind() == xb::Kind::Object && hostform.obj() && hostform.obj()->hasProperty("cpopis")) {
    Value p = hostform.obj()->get("cpopis");
    if (p.isText()) popis = xb::alltrim(p.str());
  }
  JsonValue body = JsonValue::array();
  JsonValue& o = body.push(JsonValue::object());
  o.add("partCode", JsonValue::string(number));
  if (!popis.empty()) {
    if (flumis()) o.add("htmlFull", JsonValue::string(popis));
    else o.add("htmlfull", JsonValue::string(htmlBase64(popis)));
  }
  JsonValue& imgs = o.add("images", JsonValue::array());
  if (xb::Cursor* obr = web::table("druh_skl_obr"))
    web::eachRow(*obr, [&] {
      if (web::trim(*obr, "kluc") != one) return;
      imgs.push(JsonValue::object()).add("image", JsonValue::string(xb::base64Encode(obr->get("imgbin").str())));
    });
  lcjsonreq = body.dump();
  return true;
}

}  // namespace trav

// A firm with the stock tables on disk (warehouses "01" and "02"), a header
// `fa`, the line cursor and an engine whose lookups of the neighbouring
// services are doubles over the same tables: the card positioned or read
// into a cursor, the last receipt price, the card's movement history in
// `cislo`, and order pairing that pairs nothing. By default the engine's own
// routines run; the doubles serve the cases that post without a save.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "books/udajefaktury.h"
#include "frame/opendbf.h"
#include "stock/skladengine.h"
#include "stock/stock_save.h"
#include "stock/stock_tables.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav::stocktest {

using Args = skladengine::Args;

// Lets a posting test work on real stock tables while it chooses, with one switch, whether lookups
// go to the engine or to simple doubles. A test adds cards, starts a document, which closes the
// tables and makes a new engine, header and line cursor, then adds lines and saves or calls engine
// steps directly. Reading stored rows closes the tables before and after, so cursor references
// taken earlier must not be used past that point. The small text and number readers turn an absent
// field into an empty or zero value, so the comparisons need no null checks.
inline std::string trimmedOf(const xb::Cursor& c, const char* f) {
  return c.hasField(f) ? xb::alltrim(c.get(f).str()) : std::string();
}

// A table already open is reused with whatever position and buffering it has; otherwise it is
// opened, with the selected work area guarded meanwhile. The reference holds until the table is
// closed.
inline xb::Cursor& openTable(const std::string& name) {
  if (!xb::session().used(name)) {
    xb::SelectGuard keep;
    opendbf(Value::character(name), Value::number(1));
  }
  return xb::session().need(name);
}

// Each override picks its path by the switch at call time, so a test can change it between calls.
// The pairing counters are raised before the switch is looked at and count both paths.
class DoubleEngine : public skladengine {
 public:
  std::map<std::string, double> lastReceipt;  // najdiposnc by card
  int parujcis = 0, parujfifo = 0, zapisstav = 0;
  // The engine's own card lookup, last receipt price, movement history and
  // order pairing instead of the doubles below (the counters still count).
  bool real = true;

  Value najdisklcislo(Args& a) override {
    if (real) return skladengine::najdisklcislo(a);
    if (a.empty() || a[0].kind() != xb::Kind::Character || xb::alltrim(a[0].str()).empty())
      return Value::logical(false);
    const std::string card = xb::alltrim(a[0].str());
    xb::Cursor& t = openTable(cdruh_skl);
    // The scan stops at the first undeleted match and leaves the card table positioned on it,
    // which is the result for a caller who gave no alias.
    for (uint32_t r = 1; r <= t.reccount(); ++r) {
      t.go(r);
      if (t.deleted() || trimmedOf(t, "skl_cislo") != card) continue;
      // With an alias, the card's row is copied into a one-record cursor with the table's own
      // fields, replacing a cursor of that name. A failed search returns earlier cursors
      // untouched.
      if (a.size() > 1 && a[1].kind() == xb::Kind::Character) {
        xb::Row row = t.scatterRow();
        auto& s = xb::session();
        const std::string alias = a[1].str();
        if (s.used(alias)) s.closeAlias(alias);
        xb::SelectGuard keep;
        s.createCursor(alias, t.fields()).appendRow(row);
      }
      return Value::logical(true);
    }
    return Value::logical(false);
  }
  Value najdiposnc(Args& a) override {
    if (real) return skladengine::najdiposnc(a);
    auto it = lastReceipt.find(a.empty() ? std::string() : xb::alltrim(a[0].str()));
    // A card the test did not enter in the map has the price 0.
    return Value::number(it == lastReceipt.end() ? 0 : it->second);
  }
  Value obj_parujcis(Args& a) override {
    ++parujcis;
    if (real) return skladengine::obj_parujcis(a);
    // Hands back the third argument as it came, or 0 when there are fewer than three.
    return a.size() > 2 ? a[2] : Value::number(0);
  }
  Value obj_parujfifo(Args& a) override {
    ++parujfifo;
    return real ? skladengine::obj_parujfifo(a) : Value::number(0);
  }
  Value obj_zapisstav(Args& a) override {
    ++zapisstav;
    return real ? skladengine::obj_zapisstav(a) : Value::logical(true);
  }
  // The card's movements with their headers; transfers' receipt halves
  // derived from the issue halves.
  Value vyber_poh_sklcis(Args& a) override {
    if (real) return skladengine::vyber_poh_sklcis(a);
    auto& s = xb::session();
    const std::string card = xb::alltrim(a.empty() ? std::string() : a[0].str());
    xb::Cursor& d = openTable("skl_dokl");
    xb::Cursor& p = openTable("skl_poh");
    struct H {
      Value datum;
      std::string pr_vyd, dod_list, sklad, csklad, druh_poh, zakazka;
    };
    // Headers are collected by document key first, so each movement finds its own without a
    // search. A key stored twice keeps the later header.
    std::map<std::string, H> hs;
    for (uint32_t r = 1; r <= d.reccount(); ++r) {
      d.go(r);
      if (d.deleted()) continue;
      hs[trimmedOf(d, "id_dl")] = {d.get("datum"), trimmedOf(d, "pr_vyd"), trimmedOf(d, "dod_list"),
                                   trimmedOf(d, "sklad"), trimmedOf(d, "csklad"), trimmedOf(d, "druh_poh"),
                                   trimmedOf(d, "zakazka")};
    }
    struct M {
      int32_t day;
      std::string dod, pv;
      xb::Row row;
    };
    std::vector<M> rows;
    for (uint32_t r = 1; r <= p.reccount(); ++r) {
      p.go(r);
      if (p.deleted() || trimmedOf(p, "skl_cislo") != card) continue;
      auto h = hs.find(trimmedOf(p, "id_dl"));
      // A movement without an undeleted header is left out.
      if (h == hs.end()) continue;
      const std::string pv = trimmedOf(p, "pr_vyd");
      // The stored receipt half of a transfer is passed over, because one is derived from the
      // issue half further down; taking both would count the goods twice.
      if (h->second.pr_vyd == "R" && pv == "P") continue;
      xb::Row row;
      row.set("datum", h->second.datum).set("pr_vyd", C(pv)).set("pvyd", C(h->second.pr_vyd));
      row.set("dod_list", C(h->second.dod_list)).set("skl_cislo", p.get("skl_cislo"));
      row.set("mnozstvo", p.get("mnozstvo")).set("nak_cena", p.get("nak_cena")).set("nak_cenad", p.get("nak_cenad"));
      row.set("pr_cena", p.get("pr_cena")).set("kluc", p.get("kluc")).set("druh_poh", C(h->second.druh_poh));
      row.set("zakazka", C(h->second.zakazka)).set("id_dl", p.get("id_dl")).set("zaznam", N(r));
      // For a transfer the warehouse comes from the header, for other documents from the movement
      // row.
      const std::string whs = h->second.pr_vyd == "R" ? h->second.sklad : trimmedOf(p, "sklad");
      row.set("sklad", C(whs)).set("csklad", C(h->second.csklad));
      const int32_t day = h->second.datum.julian();
      rows.push_back({day, h->second.dod_list, pv, row});
      if (h->second.pr_vyd == "R") {
        // The derived half keeps quantity, prices and record number of the issue and swaps the
        // warehouses: an issue 01 to 02 becomes a receipt in 02 from 01.
        xb::Row in = row;
        in.set("pr_vyd", C("P")).set("sklad", C(h->second.csklad)).set("csklad", C(h->second.sklad));
        rows.push_back({day, h->second.dod_list, "P", in});
      }
    }
    // Sorts by day, document number and direction. As "P" precedes "V", the receipt half of a
    // transfer comes before its issue half; equal keys stay in stored order.
    std::stable_sort(rows.begin(), rows.end(), [](const M& x, const M& y) {
      return std::tie(x.day, x.dod, x.pv) < std::tie(y.day, y.dod, y.pv);
    });
    if (s.used("cislo")) s.closeAlias("cislo");
    xb::SelectGuard keep;
    auto& c = s.createCursor(
        "cislo", {xb::dbf::field("datum", 'D', 8), xb::dbf::field("pr_vyd", 'C', 1), xb::dbf::field("pvyd", 'C', 1),
                  xb::dbf::field("dod_list", 'C', 10), xb::dbf::field("skl_cislo", 'C', 6),
                  xb::dbf::field("mnozstvo", 'N', 12, 3), xb::dbf::field("nak_cena", 'N', 12, 3),
                  xb::dbf::field("nak_cenad", 'N', 13, 4), xb::dbf::field("pr_cena", 'N', 12, 3),
                  xb::dbf::field("sklad", 'C', 3), xb::dbf::field("csklad", 'C', 3), xb::dbf::field("kluc", 'C', 20),
                  xb::dbf::field("druh_poh", 'C', 2), xb::dbf::field("zakazka", 'C', 10),
                  xb::dbf::field("id_dl", 'C', 14), xb::dbf::field("zaznam", 'N', 10)});
    // The cursor is created even when no row was found, so a card without history gives an empty
    // list.
    for (const auto& m : rows) c.appendRow(m.row);
    return Value::logical(true);
  }
};

// Only the database exists after construction. The engine and the header stay null until document,
// or a derived fixture, sets them, so line and save need document first.
struct StockFirm {
  Firm f;
  std::shared_ptr<DoubleEngine> e;
  std::shared_ptr<udajefaktury> fa;
  explicit StockFirm(const std::vector<std::string>& warehouses = {"01", "02"}) {
    std::string err;
    EXPECT_TRUE(stock::createStockDatabase(f.dir.str(), warehouses, &err)) << err;
    xb::session().closeTables();
  }
  void card(const std::string& no, double stav = 0, const std::vector<std::pair<std::string, Value>>& more = {}) {
    xb::Cursor& c = openTable("druh_skl");
    xb::Row r;
    r.set("skl_cislo", C(no)).set("druh", C("Card " + no)).set("stav", N(stav));
    // The extra values are set last, so they can also replace the defaults above, such as the
    // stock.
    for (const auto& [n, v] : more) r.set(n, v);
    c.appendRow(r);
  }
  // A new engine, header and line cursor; every table closed first.
  void document(const std::string& prvyd, const std::string& number, Value datum, const std::string& sklad,
                const std::string& csklad = "") {
    xb::session().closeTables();
    e = std::make_shared<DoubleEngine>();
    e->Init();
    e->prvyd = prvyd;
    fa = std::make_shared<udajefaktury>();
    xb::vars().declarePublic("fa").value = Value::object(fa);
    fa->set("dod_list", C(number));
    fa->set("datum", datum);
    fa->set("sklad", C(sklad));
    fa->set("csklad", C(csklad));
    // A transfer gets the kind 09 and everything else 01, issues included.
    fa->set("druhobratu", C(prvyd == "R" ? "09" : "01"));
    stock::create_skv();
  }
  void line(const std::string& card, double q, double nc = 0, const std::vector<std::pair<std::string, Value>>& more = {}) {
    auto& skv = xb::session().need("skv");
    xb::Row r;
    // The selling price is 20 unless the extra values name another.
    r.set("sklcis", C(card)).set("mnozstvo", N(q)).set("cena", N(20)).set("n_cena", N(nc));
    for (const auto& [n, v] : more) r.set(n, v);
    skv.appendRow(r);
  }
  bool save() {
    Args none;
    return e->zaradenie(none).asBool();
  }
  // Stored rows of a table (deleted left out), read unbuffered.
  std::vector<xb::Row> rows(const std::string& table) {
    // Closing first drops cursors still open from the save, so the rows come from a newly opened
    // table.
    xb::session().closeTables();
    xb::Cursor& c = openTable(table);
    std::vector<xb::Row> out;
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      if (!c.deleted()) out.push_back(c.scatterRow());
    }
    xb::session().closeTables();
    return out;
  }
  // Reads the whole card table anew at each call. The column must exist in druh_skl, and a card
  // not found gives -999, distinct from a real stock of 0.
  double cardValue(const std::string& no, const std::string& col) {
    for (const auto& r : rows("druh_skl"))
      if (xb::alltrim(r.find("skl_cislo")->str()) == no) return r.find(col)->toDouble();
    return -999;
  }
};

inline std::string txt(const xb::Row& r, const char* f) {
  const Value* v = r.find(f);
  return v ? xb::alltrim(v->str()) : std::string();
}
inline double numOf(const xb::Row& r, const char* f) {
  const Value* v = r.find(f);
  return v ? v->toDouble() : 0;
}

}  // namespace trav::stocktest

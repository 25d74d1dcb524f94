// A test firm with the stock container, the order tables and a few cards,
// an engine whose receipt posting is a double that settles purchase orders
// in the order the posting does, and readers of the stored rows.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "books/udajefaktury.h"
#include "frame/opendbf.h"
#include "stock/skladengine.h"
#include "stock/stock_host.h"
#include "stock/stock_save.h"
#include "stock/stock_tables.h"
#include "stock/tests/order_tables.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav::stocktest {

using Args = skladengine::Args;

// Receipt posting as far as orders see it (with `real` off): each line with
// a positive quantity settles the order it or the header names, the rest
// the supplier's oldest orders, and the touched orders are tested at the end.
class OrderEngine : public skladengine {
 public:
  std::function<void()> afterPosting;
  int posted = 0;
  // The engine's own receipt posting instead of the order-only one below.
  bool real = true;
  Value prijem(Args& args) override {
    ++posted;
    if (real) {
      Value r = skladengine::prijem(args);
      if (afterPosting) afterPosting();
      return r;
    }
    cobj_pouz = "";
    auto fa = faObject();
    auto& skv = xb::session().need("skv");
    const bool plnen = xb::setting<bool>("o_plnen", false);
    const std::string number = fa->get("dod_list").str(), partner = fa->get("partner").str();
    const Value datum = fa->get("datum");
    for (uint32_t r = 1; r <= skv.reccount(); ++r) {
      skv.go(r);
      const double q = skv.get("mnozstvo").toDouble();
      if (skv.deleted() || !(q > 0) || !plnen) continue;
      const std::string card = skv.get("sklcis").str();
      double rest = q;
      const std::string named = xb::alltrim(skv.get("objvyst").str());
      const std::string header = xb::alltrim(fa->get("objednavka").str());
      if (!named.empty() || !header.empty()) {
        Args a{C(named.empty() ? header : named), C(card), N(q), C(number), datum, C(partner)};
        rest = obj_parujcis(a).toDouble();
      }
      const bool pelorn = xb::upper(xb::alltrim(xb::setting<std::string>("e_regfir", ""))).rfind("PELORN", 0) == 0;
      if (rest > 0 && !pelorn) {
        Args a{C(card), N(rest), C(number), datum, C(partner)};
        obj_parujfifo(a);
      }
    }
    if (plnen) {
      Args a{C(number)};
      obj_zapisstav(a);
    }
    if (afterPosting) afterPosting();
    return Value::logical(true);
  }
};

using Rows = std::vector<xb::Row>;

inline double n(const xb::Row& r, const char* col) {
  const Value* v = r.find(col);
  return v && v->kind() != xb::Kind::Null && !v->isText() && v->kind() != xb::Kind::Logical ? v->toDouble() : 0;
}
inline std::string t(const xb::Row& r, const char* col) {
  const Value* v = r.find(col);
  return v && v->isText() ? xb::rtrim(v->str()) : std::string();
}
inline bool b(const xb::Row& r, const char* col) {
  const Value* v = r.find(col);
  return v && v->kind() == xb::Kind::Logical && v->asBool();
}
inline int32_t d(const xb::Row& r, const char* col) {
  const Value* v = r.find(col);
  return v && v->kind() == xb::Kind::Date ? v->julian() : 0;
}

struct OrderFirm {
  Firm f;
  std::shared_ptr<OrderEngine> e;
  std::shared_ptr<udajefaktury> fa;
  std::shared_ptr<stock_host> host;

  explicit OrderFirm(OrderColumns opt = {}) {
    std::string err;
    EXPECT_TRUE(stock::createStockDatabase(f.dir.str(), {"01", "03"}, &err)) << err;
    xb::session().closeTables();
    xb::dbc::databases().closeAll();
    createOrderTables(f.dir.str() + "/", opt);
    setting("o_rez", L(true));
    fresh();
  }
  // A setting kept across restarts.
  void setting(const std::string& name, const Value& v) {
    kept.emplace_back(name, v);
    f.setting(name, v);
  }
  // A fresh runtime over the same folder with the same settings.
  void restart() {
    xb::session().closeTables();
    xb::dbc::databases().closeAll();
    f.restart();
    for (const auto& [k, v] : kept) f.setting(k, v);
  }
  std::vector<std::pair<std::string, Value>> kept;
  // A new engine, host, header and line cursor in the current runtime.
  void fresh() {
    e = std::make_shared<OrderEngine>();
    host = std::make_shared<stock_host>();
    e->Init(host);
    fa = std::make_shared<udajefaktury>();
    xb::vars().declarePublic("fa").value = Value::object(fa);
    fa->set("dod_list", C("OBJ1"));
    fa->set("datum", D(2026, 3, 15));
    fa->set("sklad", C("01"));
    stock::create_skv();
  }
  void receivedOrder(bool edit = false) {
    e->lobjed = true;
    e->prvyd = "V";
    e->luprava = edit;
  }
  void purchaseOrder(bool edit = false) {
    e->lobjed = true;
    e->prvyd = "P";
    e->luprava = edit;
  }
  bool save() {
    Args a;
    return e->zaradenie(a).asBool();
  }
  // Appends a line of `skv`.
  void line(const std::vector<std::pair<std::string, Value>>& values) {
    auto& skv = xb::session().need("skv");
    xb::Row r;
    for (const auto& [k, v] : values) r.set(k, v);
    skv.appendRow(r);
  }
  // Appends stored rows to a table of the firm, written at once.
  void store(const std::string& table, const std::vector<std::vector<std::pair<std::string, Value>>>& rows) {
    xb::SelectGuard keep;
    xb::UseOptions o;
    o.table = f.path(table + ".dbf");
    o.alias = "_put";
    o.newArea = true;
    o.again = true;
    o.exclusive = false;
    auto& c = xb::session().use(o);
    for (const auto& row : rows) {
      xb::Row r;
      for (const auto& [k, v] : row) r.set(k, v);
      c.appendRow(r);
    }
    c.flush();
    xb::session().closeAlias("_put");
  }
  // The rows of a table as stored on disk (deleted ones left out).
  Rows stored(const std::string& table) {
    xb::SelectGuard keep;
    xb::UseOptions o;
    o.table = f.path(table + ".dbf");
    o.alias = "_chk";
    o.newArea = true;
    o.again = true;
    o.exclusive = false;
    auto& c = xb::session().use(o);
    if (auto* tb = c.table()) tb->dropReadCache();
    Rows out;
    for (uint32_t r = 1; r <= c.reccount(); ++r) {
      c.go(r);
      if (!c.deleted()) out.push_back(c.scatterRow());
    }
    xb::session().closeAlias("_chk");
    return out;
  }
  // A card's stored column.
  double card(const std::string& no, const char* col) {
    for (const auto& r : stored("druh_skl"))
      if (t(r, "skl_cislo") == no) return n(r, col);
    return -999;
  }
  // Cards with these reserved and ordered quantities.
  void cards(const std::vector<std::tuple<std::string, double, double, std::string>>& list) {
    std::vector<std::vector<std::pair<std::string, Value>>> rows;
    for (const auto& [no, rez, obj, group] : list)
      rows.push_back({{"skl_cislo", C(no)}, {"druh", C("Karta " + no)}, {"rez_obj", N(rez)}, {"objednane", N(obj)},
                      {"skupina", C(group)}, {"mer_jed", C("ks")}, {"pos_dod", C("S")}});
    store("druh_skl", rows);
  }
  // Writes the session's pending card changes as a save would.
  void saveCards() {
    if (auto* c = xb::session().cursor("druh_skl"); c && c->hasPending()) stock::writeCardsByDifference(*c);
  }
};

}  // namespace trav::stocktest

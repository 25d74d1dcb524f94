// A firm of DBF tables on disk for the document form: the stock database
// with the warehouses "001" and "002", the numbering template `dabacis`
// with its rows for receipts, issues and transfers, cards with stock and
// FIFO layers, and the application object with a user whose profile folder
// lies below the firm's folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "documents/sklprvyd.h"
#include "frame/opendbf.h"
#include "stock/stock_tables.h"
#include "stock/tests/stock_test_support.h"
#include "ui/testing/driver.h"
#include "xbase/data/commands.h"
#include "xbase/data/session.h"
#include "xbase/text/strings.h"
#include "xbase/vars/vars.h"

namespace trav::doctest {

using stocktest::C;
using stocktest::D;
using stocktest::L;
using stocktest::N;
using xb::Value;

inline std::vector<xb::dbf::FieldDef> dabacisFields() {
  return {xb::dbf::field("alias", 'C', 10),     xb::dbf::field("dokautcis", 'L', 1), xb::dbf::field("dokpred", 'C', 10),
          xb::dbf::field("dokza", 'C', 10),     xb::dbf::field("dokpocnul", 'N', 2), xb::dbf::field("dokvpravo", 'L', 1),
          xb::dbf::field("dokprem", 'C', 10),   xb::dbf::field("dokpdoklad", 'C', 16)};
}

// Rows of a table as stored (deleted ones left out), read in the default
// session with every table closed afterwards.
inline std::vector<xb::Row> storedRows(const std::string& table) {
  xb::SessionGuard one(1);
  auto& s = xb::session();
  if (s.used(table)) s.closeAlias(table);
  std::vector<xb::Row> out;
  {
    xb::SelectGuard keep;
    if (!opendbf(Value::character(table), Value::number(1))) return out;
  }
  xb::Cursor& c = s.need(table);
  for (uint32_t r = 1; r <= c.reccount(); ++r) {
    c.go(r);
    if (!c.deleted()) out.push_back(c.scatterRow());
  }
  s.closeAlias(table);
  return out;
}

inline std::string cell(const xb::Row& r, const char* f) {
  const Value* v = r.find(f);
  return v ? xb::alltrim(v->str()) : std::string();
}
inline double num(const xb::Row& r, const char* f) {
  const Value* v = r.find(f);
  return v ? v->toDouble() : 0;
}

struct DocFirm : stocktest::Firm {
  DocFirm() {
    registerDocuments();
    std::string err;
    EXPECT_TRUE(stock::createStockDatabase(dir.str(), {"001", "002"}, &err)) << err;
    xb::session().closeTables();
    xb::createTableWithRows(dir.str("dabacis.dbf"), dabacisFields(),
                            {{C("SKLAD"), L(true), C("P"), C(""), N(0), L(false), C(""), C("P41")},
                             {C("SKLADY"), L(true), C("V"), C(""), N(0), L(false), C(""), C("V7")},
                             {C("SKL_POH"), L(true), C("R"), C(""), N(0), L(false), C(""), C("R1")}});
    {
      xb::SelectGuard keep;
      opendbf(Value::character("sklady"), Value::number(1));
      auto& s = xb::session().need("sklady");
      for (const char* w : {"001", "002"}) {
        xb::Row r;
        r.set("sklad", C(w));
        s.appendRow(r);
      }
      xb::session().closeTables();
    }
    setting("e_mena", C("EUR"));
    setting("e_rok", N(2026));
    setting("s_spc", N(1));
    setting("e_cesta", C(dir.str()));
    setting("e_mech", C("C:"));
    app->cusername = "jana";
    app->cdbpravo = "9";
    app->caplpravo = "rcm";
    app->caktadr = dir.str();
  }
  // A card with stock in a warehouse and its FIFO layer.
  void card(const std::string& no, const std::string& whs, double stav) {
    xb::SelectGuard keep;
    opendbf(Value::character("druh_skl"), Value::number(1));
    xb::Row r;
    r.set("skl_cislo", C(no)).set("druh", C("Karta " + no)).set("stav", N(stav)).set("stav" + whs, N(stav));
    xb::session().need("druh_skl").appendRow(r);
    opendbf(Value::character("sklad"), Value::number(1));
    xb::Row l;
    l.set("skl_cislo", C(no)).set("sklad", C(whs)).set("mnozstvo", N(stav)).set("nak_cena", N(5)).set("datum", D(2026, 3, 1));
    xb::session().need("sklad").appendRow(l);
    xb::session().closeTables();
  }
  // The record number of a card.
  uint32_t cardRecord(const std::string& no) {
    xb::SelectGuard keep;
    opendbf(Value::character("druh_skl"), Value::number(1));
    auto& c = xb::session().need("druh_skl");
    uint32_t at = 0;
    for (uint32_t r = 1; r <= c.reccount() && !at; ++r) {
      c.go(r);
      if (xb::alltrim(c.get("skl_cislo").str()) == no) at = r;
    }
    xb::session().closeAlias("druh_skl");
    return at;
  }
};

// A new issue form, not shown yet (a view shows it).
inline std::shared_ptr<sklprvyd> newIssue() {
  auto form = std::make_shared<sklprvyd>();
  form->prvyd = "V";
  form->csekciaini = "vydaj";
  return form;
}

// A document form of a direction, shown (Load and Init run).
inline std::shared_ptr<sklprvyd> openForm(const std::string& prvyd, const std::function<void(sklprvyd&)>& before = {}) {
  auto f = std::make_shared<sklprvyd>();
  f->prvyd = prvyd;
  if (prvyd != "P") f->csekciaini = "vydaj";
  if (before) before(*f);
  EXPECT_TRUE(f->Show());
  return f;
}

// The form's line cursor, read in its session.
struct Lines {
  std::vector<xb::Row> rows;
  explicit Lines(ui::Form& f) {
    ui::FormSession in(&f);
    xb::Cursor& c = xb::session().need("skv");
    const uint32_t at = c.eof() ? 0 : c.recno();
    for (c.goTop(); !c.eof(); c.skip()) rows.push_back(c.scatterRow());
    if (at) c.go(at);
  }
  size_t size() const { return rows.size(); }
  const xb::Row& operator[](size_t i) const { return rows.at(i); }
};

// Puts an item into the form's current line.
inline void fillLine(ui::Form& f, const std::string& card, double q, const std::string& whs = "") {
  ui::FormSession in(&f);
  xb::Cursor& c = xb::session().need("skv");
  c.replace("sklcis", C(card));
  c.replace("druh", C("Karta " + card));
  c.replace("mnozstvo", N(q));
  c.replace("cena", N(10));
  if (!whs.empty()) c.replace("sklad", C(whs));
}

// The first line's cell (by the layout's column name) typed into as a
// person does it with the test driver: a click on the cell, the text,
// Enter. True when the cell took it. What a cell refused before is dropped
// first with Esc.
inline bool type(sklprvyd& f, const char* column, const std::string& text) {
  const int col = f.gridColumn(column);
  EXPECT_GT(col, 0) << column;
  ui::testing::Driver d(f);
  if (f.Grid.cellEditing()) d.key("ESC");
  return d.typeCell("Grid", 1, std::to_string(col), text);
}

// A form opened by name that records the arguments it was given, as texts
// (logicals as ".T." and ".F."); the test's modal loop closes it.
class RecordedForm : public ui::Form {
 public:
  static inline std::vector<std::vector<std::string>> opened;
  explicit RecordedForm(const std::vector<Value>& a) {
    std::vector<std::string> s;
    for (const Value& v : a) s.push_back(v.kind() == xb::Kind::Logical ? (v.asBool() ? ".T." : ".F.") : v.str());
    opened.push_back(s);
  }
};

}  // namespace trav::doctest

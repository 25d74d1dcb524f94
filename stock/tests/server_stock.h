// The stock tables of a firm's SQL Server database on the stand-in, made
// from the stock engine's own table definitions with the firm's row version
// and identity key, and stock documents written into them as the save
// writes them (one header, its movement rows).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stock/stock_tables.h"
#include "xbase/odbc/odbc.h"
#include "xbase/odbc/sql_text.h"
#include "xbase/odbc/testing/firm_table.h"
#include "xbase/vars/errors.h"

namespace trav::stocktest {

inline void serverStockTables(int h, const std::vector<std::string>& warehouses = {"1", "2"},
                              const std::vector<std::string>& tables = {"skl_dokl", "skl_poh", "skl_pnc", "druh_skl"}) {
  for (const auto& t : tables) {
    std::string sql = xb::odbc::testing::firmTable(t, stock::tableSpec(t, warehouses).fields);
    EXPECT_EQ(xb::odbc::exec(h, sql), 1) << sql << "\n  " << (xb::aerror() ? xb::aerror()->at(1, 2).str() : "");
  }
}

// One movement row of a document; an empty warehouse is the document's.
struct ServerRow {
  std::string card, dir;
  double qty = 0;
  std::string key, sklad;
  double price = 0;
};

struct ServerDocument {
  std::string id_dl, dod_list, pr_vyd, druh_poh, sklad, datum;  // datum as YYYY-MM-DD
  std::string partner, archiv;
  std::vector<ServerRow> rows;
};

inline void serverDocument(int h, const ServerDocument& d) {
  std::string head = "INSERT INTO skl_dokl (id_dl, dod_list, pr_vyd, druh_poh, sklad, datum, partner, archiv) VALUES (" +
                     xb::odbc::nLiteral(d.id_dl) + ", " + xb::odbc::nLiteral(d.dod_list) + ", " + xb::odbc::nLiteral(d.pr_vyd) + ", " + xb::odbc::nLiteral(d.druh_poh) +
                     ", " + xb::odbc::nLiteral(d.sklad) + ", '" + d.datum + "', " + xb::odbc::nLiteral(d.partner) + ", " + xb::odbc::nLiteral(d.archiv) + ")";
  EXPECT_EQ(xb::odbc::exec(h, head), 1) << head << "\n  " << (xb::aerror() ? xb::aerror()->at(1, 2).str() : "");
  for (const auto& r : d.rows) {
    std::string row = "INSERT INTO skl_poh (id_dl, skl_cislo, pr_vyd, mnozstvo, kluc, sklad, nak_cena) VALUES (" + xb::odbc::nLiteral(d.id_dl) +
                      ", " + xb::odbc::nLiteral(r.card) + ", " + xb::odbc::nLiteral(r.dir) + ", " + std::to_string(r.qty) + ", " + xb::odbc::nLiteral(r.key) +
                      ", " + xb::odbc::nLiteral(r.sklad) + ", " + std::to_string(r.price) + ")";
    EXPECT_EQ(xb::odbc::exec(h, row), 1) << row << "\n  " << (xb::aerror() ? xb::aerror()->at(1, 2).str() : "");
  }
}

// Documents of one row each: a receipt (kind 05) or an issue (kind 01)
// unless the kind is given, in warehouse 1.
struct ServerMove {
  std::string card, dir, day;
  double qty = 0;
  std::string partner, kind;
};

inline void serverMoves(int h, const std::vector<ServerMove>& moves) {
  int n = 0;
  for (const auto& m : moves) {
    std::string id = "M" + std::to_string(++n);
    std::string kind = !m.kind.empty() ? m.kind : m.dir == "P" ? "05" : "01";
    serverDocument(h, {id, id, m.dir, kind, "1", m.day, m.partner, "", {{m.card, m.dir, m.qty}}});
  }
}

}  // namespace trav::stocktest

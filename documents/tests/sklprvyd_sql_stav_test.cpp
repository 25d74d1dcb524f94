// The stock of the lines in the chosen warehouse on a firm kept on the
// PostgreSQL-backed stand-in: counted on the server from the movements by
// the SQL procedures object, read from the card's column for a remote
// warehouse, and left as it was when the count fails; the warehouse chooser
// of a checked issue follows the lines there too.
#include <gtest/gtest.h>

#include "documents/sklprvyd.h"
#include "documents/tests/documents_sql_support.h"
#include "sqldata/tests/sqldata_test_util.h"
#include "sqlproc/s_sqlproc.h"
#include "stock/tests/server_stock.h"
#include "xbase/data/session.h"

namespace {

using namespace trav;
using xb::Value;

struct StavFirm : sqltest::SqlEnvPg {
  StavFirm() {
    doctest::startSqlFirm(*this);
    registerSqlproc();
    if (!fixture) fixture = open();
    stocktest::serverStockTables(fixture, {"001", "002"}, {"skl_dokl", "skl_poh", "skl_pnc", "druh_skl", "sklad"});
    stocktest::serverDocument(fixture, {"D1", "P1", "P", "05", "001", "2026-03-01", "", "", {{"A1", "P", 10, "", "001", 5}}});
    stocktest::serverDocument(fixture, {"D2", "V1", "V", "01", "001", "2026-03-02", "", "", {{"A1", "V", 3, "", "001", 5}}});
    stocktest::serverDocument(fixture, {"D3", "P2", "P", "05", "002", "2026-03-03", "", "", {{"A1", "P", 4, "", "002", 5}}});
    stocktest::serverDocument(fixture, {"D4", "P3", "P", "05", "001", "2026-03-04", "", "A", {{"A1", "P", 50, "", "001", 5}}});
    run("INSERT INTO druh_skl (skl_cislo, druh, stav, stav001, stav002) VALUES ('A1', 'Karta A1', 99, 98, 97)");
    run("INSERT INTO druh_skl (skl_cislo, druh, stav, stav001, stav002) VALUES ('B2', 'Karta B2', 0, 0, 0)");
  }
};

void line(sklprvyd& f, const std::string& item, double stav, bool next = true) {
  {
    ui::FormSession in(&f);
    auto& c = xb::session().need("skv");
    c.replace("sklcis", Value::character(item));
    c.replace("mnozstvo", Value::number(item.empty() ? 0 : 1));
    c.replace("stav", Value::number(stav));
  }
  if (next) f.pridajzaznam(false);
}
std::vector<double> stavy(sklprvyd& f) {
  ui::FormSession in(&f);
  std::vector<double> out;
  auto& c = xb::session().need("skv");
  for (c.goTop(); !c.eof(); c.skip()) out.push_back(c.get("stav").toDouble());
  return out;
}
void recount(sklprvyd& f, const char* sklad) {
  ui::FormSession in(&f);
  f.nacitajstav(sklad);
}

TEST(DocumentSqlStock, TheLinesTakeTheServersCountOfTheWarehouse) {
  StavFirm f;
  auto form = std::make_shared<sklprvyd>();
  form->prvyd = "V";
  form->csekciaini = "vydaj";
  ASSERT_TRUE(form->Show());
  line(*form, "A1", -1);
  line(*form, "", -7);
  line(*form, "B2", -1, false);
  f.server->clearSent();
  recount(*form, "001");
  EXPECT_EQ(stavy(*form), (std::vector<double>{7, -7, 0})) << "receipts less issues, archived left out";
  auto sent = f.sentWith("sum(m.mn)");
  ASSERT_EQ(sent.size(), 2u) << "one count per item";
  for (const auto& s : sent) EXPECT_EQ(s.sql.find("'A1'"), std::string::npos) << "the item goes as a parameter";
  recount(*form, "002");
  EXPECT_EQ(stavy(*form), (std::vector<double>{4, -7, 0}));

  // A remote warehouse: the card's column of the warehouse; a column the cards lack changes nothing.
  form->Skl->lremotesklad = true;
  recount(*form, "002");
  EXPECT_EQ(stavy(*form), (std::vector<double>{97, -7, 0}));
  recount(*form, "9Z");
  EXPECT_EQ(stavy(*form), (std::vector<double>{97, -7, 0}));
  form->Skl->lremotesklad = false;

  // A failed count leaves the figures (the driver's error on demand).
  f.server->fault(R"(SUM\(m\.mn\))", [](const std::smatch&, std::vector<xb::odbc::Param>&) {
    return xb::odbc::Outcome::failure("timeout", "HYT00");
  });
  recount(*form, "001");
  EXPECT_EQ(stavy(*form), (std::vector<double>{97, -7, 0}));

  // The checked issue locks its warehouse with the first line on the server too.
  {
    ui::FormSession in(form.get());
    form->Skl->ksuma();
  }
  EXPECT_FALSE(form->Vskladu.Enabled);
  {
    ui::FormSession in(form.get());
    auto& c = xb::session().need("skv");
    for (c.goTop(); !c.eof(); c.skip()) {
      c.replace("sklcis", Value::character(""));
      c.replace("mnozstvo", Value::number(0));
    }
    form->Skl->ksuma();
  }
  EXPECT_TRUE(form->Vskladu.Enabled);
  form->Release();
}

}  // namespace

// A parameterised local view run through the local SQL engine and its
// changes written back to the base table through the key field.
#include <gtest/gtest.h>

#include "test_support.h"
#include "xbase/dbc/database.h"
#include "xbase/dbc/view.h"
#include "xbase/dbf/table.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

#if XB_DBC_VIEWS

using namespace xb;
using namespace xb::dbc;
using xb::dbc::testing::errorOf;
using xb::dbc::testing::ScratchDir;

namespace {

using xb::dbc::testing::col;

void fill(Database& db) {
  TableSpec p;
  p.name = "partner";
  p.fields = {col("partner", 'C', 4), col("nazov_partnera", 'C', 20)};
  p.keys = {{"partner", "partner", true, ""}};
  db.createTable(p);
  TableSpec d;
  d.name = "doklady";
  d.fields = {col("doklad", 'C', 6), col("partner", 'C', 4), col("suma_celkom", 'N', 10, 2)};
  db.createTable(d);
  auto pt = dbf::Table::open(db.tablePath("partner"), dbf::OpenMode::Shared);
  for (auto [k, n] : {std::pair{"P1", "Alfa"}, std::pair{"P2", "Beta"}}) {
    dbf::Record r = pt->blank();
    r.set("PARTNER", Value::character(k));
    r.set("NAZOV_PART", Value::character(n));
    pt->append(r);
  }
  auto dt = dbf::Table::open(db.tablePath("doklady"), dbf::OpenMode::Shared);
  struct Row {
    const char* doklad;
    const char* partner;
    double suma;
  } rows[] = {{"D1", "P1", 10}, {"D2", "P2", 20}, {"D3", "P1", 30}};
  for (const auto& row : rows) {
    dbf::Record r = dt->blank();
    r.set("DOKLAD", Value::character(row.doklad));
    r.set("PARTNER", Value::character(row.partner));
    r.set("SUMA_CELKO", Value::number(row.suma));
    dt->append(r);
  }
  ViewSpec v;
  v.name = "vdoklady";
  v.sql = "SELECT d.doklad, d.suma_celkom, p.nazov_partnera"
          " FROM sklad!doklady d JOIN partner p ON d.partner = p.partner WHERE d.partner = ?cpartner ORDER BY d.doklad";
  v.fields = {{"doklad", "doklady.doklad", true, false, "", ""},
              {"suma_celkom", "doklady.suma_celkom", false, true, "", ""},
              {"nazov_partnera", "partner.nazov_partnera", false, false, "", ""}};
  v.sendUpdates = true;
  db.createView(v);
}

double sumOf(Database& db, uint32_t recno) {
  return dbf::Table::open(db.tablePath("doklady"), dbf::OpenMode::Shared)->get(recno, "SUMA_CELKO").toDouble();
}

}  // namespace

TEST(Views, ParameterFiltersAndChangesGoBackThroughTheKey) {
  ScratchDir d;
  {
    RuntimeScope scope;
    fill(databases().create(d.path("sklad.dbc")));
    databases().closeAll();
  }
  RuntimeScope scope;
  Database& db = databases().open(d.path("sklad.dbc"));
  vars().assign("cpartner", Value::character("P1"));
  sql::Result r = queryView(db, "vdoklady");
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0][0].str(), "D1    ");
  EXPECT_EQ(r.rows[1][0].str(), "D3    ");
  EXPECT_EQ(r.rows[1][2].str(), "Alfa                ");

  // REQUERY with another parameter value.
  vars().assign("cpartner", Value::character("P2"));
  sql::Result r2 = queryView(db, "vdoklady");
  ASSERT_EQ(r2.rows.size(), 1u);
  EXPECT_EQ(r2.rows[0][0].str(), "D2    ");

  // D3's total changed in the view reaches record 3 of doklady.
  auto now = r.rows;
  now[1][1] = Value::number(35.5);
  EXPECT_EQ(updateView(db, "vdoklady", r, now), 1u);
  EXPECT_EQ(sumOf(db, 3), 35.5);
  EXPECT_EQ(sumOf(db, 1), 10);

  // Another user changed D1 since it was read: the change is refused and
  // nothing of the batch is written.
  {
    auto t = dbf::Table::open(db.tablePath("doklady"), dbf::OpenMode::Shared);
    t->put(1, "SUMA_CELKO", Value::number(11));
  }
  sql::Result stale = r;
  stale.rows[1][1] = Value::number(35.5);  // what was read after the first write
  auto again = stale.rows;
  again[0][1] = Value::number(12);
  again[1][1] = Value::number(36);
  EXPECT_EQ(errorOf([&] { updateView(db, "vdoklady", stale, again); }), kUpdateConflict);
  EXPECT_EQ(sumOf(db, 1), 11);
  EXPECT_EQ(sumOf(db, 3), 35.5);

  // A view that does not send updates writes nothing.
  EXPECT_TRUE(db.setProp("vdoklady", "VIEW", "SendUpdates", Value::logical(false)));
  sql::Result fresh = queryView(db, "vdoklady");
  auto changed = fresh.rows;
  changed[0][1] = Value::number(99);
  EXPECT_EQ(updateView(db, "vdoklady", fresh, changed), 0u);
  EXPECT_EQ(sumOf(db, 2), 20);
}

#endif  // XB_DBC_VIEWS

// Container member tables and local views in work areas: APPEND BLANK and
// INSERT take the container's field defaults; a view opens with USE as a
// buffered cursor that writes back through its key fields and reruns with
// REQUERY.
#include "test_support.h"
#include "xbase/data/buffer.h"
#include "xbase/data/commands.h"
#include "xbase/data/view_cursor.h"
#include "xbase/dbc/database.h"
#include "xbase/value/date.h"
#include "xbase/vars/vars.h"

namespace xb {
namespace {

using testing::DataTest;

dbc::FieldSpec col(std::string name, char type, int width = 0, int dec = 0, std::string dflt = {}, bool nullable = false) {
  dbc::FieldSpec f;
  f.name = std::move(name);
  f.type = type;
  f.width = width;
  f.decimals = dec;
  f.defaultValue = std::move(dflt);
  f.nullable = nullable;
  return f;
}

class ContainerTest : public DataTest {
 protected:
  void makeImport() {
    dbc::Database& db = dbc::databases().create(path("import.dbc"));
    dbc::TableSpec t;
    t.name = "i_doklady";
    t.fields = {col("pdoklad", 'C', 14),
                col("mena", 'C', 3, 0, "'EUR'"),
                col("kurz", 'N', 10, 4, "1"),
                col("datum", 'D', 0, 0, "DATE()"),
                col("pocet", 'I', 0, 0, "7"),
                col("zauctovane", 'L', 0, 0, ".T."),
                col("poznamka_dlha", 'C', 10),
                col("volitelne", 'C', 5, 0, "", true),
                col("suma", 'N', 12, 2, "kurz * 0")};
    db.createTable(t);
    dbc::databases().closeAll();
  }
};

TEST_F(ContainerTest, AppendedRowsTakeTheContainersDefaults) {
  rt().clock.setFixed(datetimeFrom(julianFromYmd(2026, 3, 14), 36000000));
  makeImport();
  for (int buffering : {1, 5}) {
    SCOPED_TRACE(buffering);
    Cursor& c = session().use({.table = path("i_doklady.dbf")});
    cursorSetProp("Buffering", Value::number(buffering));
    c.appendBlank();
    EXPECT_EQ(c.get("MENA").str(), "EUR");
    EXPECT_DOUBLE_EQ(c.get("KURZ").toDouble(), 1.0);
    EXPECT_EQ(c.get("DATUM").julian(), julianFromYmd(2026, 3, 14));
    EXPECT_EQ(c.get("POCET").toDouble(), 7);
    EXPECT_TRUE(c.get("ZAUCTOVANE").asBool());
    // NOT NULL without a default: the type's blank, never NULL.
    EXPECT_FALSE(c.get("POZNAMKA_D").isNull());
    EXPECT_EQ(c.get("POZNAMKA_D").str(), std::string(10, ' '));
    EXPECT_FALSE(c.get("PDOKLAD").isNull());
    EXPECT_FALSE(c.get("SUMA").isNull());
    EXPECT_EQ(c.get("SUMA").toDouble(), 0);
    // A value given wins over the default; the others still default.
    c.append({{1, Value::character("CZK")}, {4, Value::integer(2)}});
    EXPECT_EQ(c.get("MENA").str(), "CZK");
    EXPECT_EQ(c.get("POCET").toDouble(), 2);
    EXPECT_DOUBLE_EQ(c.get("KURZ").toDouble(), 1.0);
    Row r;
    r.set("pdoklad", Value::character("D1"));
    c.appendRow(r);
    EXPECT_EQ(c.get("MENA").str(), "EUR");
    EXPECT_EQ(c.get("PDOKLAD").str(), "D1            ");
    if (buffering > 1) {
      ASSERT_TRUE(tableUpdate(1));
    }
    session().closeTables();
  }
  // As stored.
  auto t = dbf::Table::open(path("i_doklady.dbf"), dbf::OpenMode::ReadOnly);
  ASSERT_EQ(t->recordCount(), 6u);
  for (uint32_t r = 1; r <= 6; ++r) {
    EXPECT_EQ(t->get(r, "MENA").str(), r % 3 == 2 ? "CZK" : "EUR") << r;
    EXPECT_FALSE(t->get(r, "POZNAMKA_D").isNull()) << r;
  }
}

TEST_F(ContainerTest, ABadDefaultRaisesItsErrorAndAppendsNothing) {
  dbc::Database& db = dbc::databases().create(path("bad.dbc"));
  dbc::TableSpec t;
  t.name = "t";
  t.fields = {col("a", 'N', 5, 0, "'text'")};
  db.createTable(t);
  dbc::databases().closeAll();
  Cursor& c = session().use({.table = path("t.dbf")});
  try {
    c.appendBlank();
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 9);
  }
  EXPECT_EQ(c.reccount(), 0u);
  c.append({{0, Value::number(3)}});
  EXPECT_EQ(c.reccount(), 1u);
}

// The stock container: partners, stock movements and the parameterised,
// updatable view spohyby over both (written back through doklad).
void makeStock(const std::string& dbcPath) {
  dbc::Database& db = dbc::databases().create(dbcPath);
  dbc::TableSpec partner;
  partner.name = "partner";
  partner.fields = {col("partner", 'C', 6), col("nazov_partnera", 'C', 20)};
  partner.keys = {{"partner", "partner", true, ""}};
  db.createTable(partner);
  dbc::TableSpec pohyby;
  pohyby.name = "pohyby";
  pohyby.fields = {col("doklad", 'C', 10), col("partner", 'C', 6), col("mnozstvo", 'N', 10, 2)};
  pohyby.keys = {{"doklad", "doklad", true, ""}};
  db.createTable(pohyby);
  dbc::ViewSpec v;
  v.name = "spohyby";
  v.sql = "SELECT p.doklad, p.partner, p.mnozstvo, r.nazov_partnera FROM sklad!pohyby p JOIN sklad!partner r"
          " ON p.partner = r.partner WHERE p.partner = ?cpartner ORDER BY p.doklad";
  v.fields = {{"doklad", "pohyby.doklad", true, true, "", ""},
              {"partner", "pohyby.partner", false, true, "", ""},
              {"mnozstvo", "pohyby.mnozstvo", false, true, "", ""},
              {"nazov_partnera", "partner.nazov_partnera", false, false, "", ""}};
  v.sendUpdates = true;
  db.createView(v);
  dbc::databases().closeAll();
  auto put = [&](const std::string& table, std::vector<Value> vals) {
    auto t = dbf::Table::open(std::filesystem::path(dbcPath).replace_filename(table + ".dbf").string());
    dbf::Record r = t->blank();
    for (size_t i = 0; i < vals.size(); ++i) r.set(int(i), vals[i]);
    t->append(r);
  };
  put("partner", {Value::character("P1"), Value::character("Prvý partner")});
  put("partner", {Value::character("P2"), Value::character("Druhý")});
  put("pohyby", {Value::character("D1"), Value::character("P1"), Value::number(1)});
  put("pohyby", {Value::character("D2"), Value::character("P2"), Value::number(2)});
  put("pohyby", {Value::character("D3"), Value::character("P1"), Value::number(3)});
}

double stored(const std::string& dbf, uint32_t recno) {
  auto t = dbf::Table::open(dbf, dbf::OpenMode::ReadOnly);
  return t->get(recno, "MNOZSTVO").toDouble();
}

TEST_F(ContainerTest, ViewOpensAsABufferedWorkAreaAndWritesBackByItsKey) {
  makeStock(path("sklad.dbc"));
  vars().assign("cpartner", Value::character("P1"));
  Cursor& v = session().use({.table = "sklad!spohyby"});
  EXPECT_EQ(v.alias(), "SPOHYBY");
  EXPECT_EQ(cursorGetProp("Buffering").toDouble(), 3);
  ASSERT_EQ(v.reccount(), 2u);
  EXPECT_EQ(v.get("DOKLAD").str(), "D1        ");
  EXPECT_EQ(v.get("NAZOV_PARTNERA").str(), "Prvý partner        ");

  // Row buffering: the change is sent when the pointer leaves the row.
  v.replace("MNOZSTVO", Value::number(10));
  EXPECT_EQ(getFldState(Value::number(-1)).str(), "11121");
  EXPECT_EQ(oldVal("MNOZSTVO").toDouble(), 1);
  EXPECT_EQ(stored(path("pohyby.dbf"), 1), 1);
  v.skip(1);
  EXPECT_FALSE(v.hasPending());
  EXPECT_EQ(stored(path("pohyby.dbf"), 1), 10);

  // Table buffering: TABLEUPDATE sends every pending row.
  cursorSetProp("Buffering", Value::number(5));
  v.replace("MNOZSTVO", Value::number(30));
  v.goTop();
  v.replace("MNOZSTVO", Value::number(11));
  EXPECT_EQ(stored(path("pohyby.dbf"), 3), 3);
  EXPECT_TRUE(tableUpdate(1));
  EXPECT_EQ(stored(path("pohyby.dbf"), 1), 11);
  EXPECT_EQ(stored(path("pohyby.dbf"), 3), 30);
  EXPECT_FALSE(v.hasPending());

  // Another user changed the base row since it was fetched: a conflict,
  // nothing is written and the row stays pending.
  {
    auto t = dbf::Table::open(path("pohyby.dbf"));
    t->put(3, "MNOZSTVO", Value::number(99));
  }
  v.goBottom();
  v.replace("MNOZSTVO", Value::number(31));
  EXPECT_FALSE(tableUpdate(1));
  ASSERT_NE(v.lastUpdateError(), nullptr);
  EXPECT_EQ(v.lastUpdateError()->number(), 1585);
  EXPECT_TRUE(v.hasPending());
  EXPECT_EQ(stored(path("pohyby.dbf"), 3), 99);
  // REQUERY is refused while rows are pending, then fetches the rows again.
  EXPECT_THROW(requery(), Error);
  EXPECT_EQ(tableRevert(true), 1);
  EXPECT_EQ(requery(), 1);
  v.goBottom();
  EXPECT_EQ(v.get("MNOZSTVO").toDouble(), 99);
  // With another parameter value.
  vars().assign("cpartner", Value::character("P2"));
  EXPECT_EQ(requery(), 1);
  ASSERT_EQ(v.reccount(), 1u);
  EXPECT_EQ(v.get("DOKLAD").str(), "D2        ");
  EXPECT_EQ(v.get("NAZOV_PARTNERA").str(), "Druhý               ");

  // A row added to the view is added to its base table; a deleted one is
  // deleted there, found by its key.
  cursorSetProp("Buffering", Value::number(3));
  v.append({{0, Value::character("D9")}, {1, Value::character("P2")}, {2, Value::number(9)}});
  EXPECT_EQ(v.recnoShown(), -1);
  v.goTop();  // row buffering: leaving the new row sends it
  EXPECT_FALSE(v.hasPending());
  {
    auto t = dbf::Table::open(path("pohyby.dbf"), dbf::OpenMode::ReadOnly);
    ASSERT_EQ(t->recordCount(), 4u);
    EXPECT_EQ(t->get(4, "DOKLAD").str(), "D9        ");
    EXPECT_EQ(t->get(4, "MNOZSTVO").toDouble(), 9);
  }
  EXPECT_EQ(v.get("DOKLAD").str(), "D2        ");
  v.deleteCurrent();
  EXPECT_TRUE(tableUpdate(0));
  {
    auto t = dbf::Table::open(path("pohyby.dbf"), dbf::OpenMode::ReadOnly);
    EXPECT_TRUE(t->read(2).deleted());
    EXPECT_FALSE(t->read(4).deleted());
  }
  // The query honours SET DELETED as every query does.
  EXPECT_EQ(requery(), 1);
  EXPECT_EQ(v.reccount(), 2u);
  SetGuard g;
  rt().set.deleted = true;
  EXPECT_EQ(requery(), 1);
  ASSERT_EQ(v.reccount(), 1u);
  EXPECT_EQ(v.get("DOKLAD").str(), "D9        ");
  // A row deleted from the view whose base row is gone is a conflict.
  {
    auto t = dbf::Table::open(path("pohyby.dbf"));
    t->setDeleted(4, true);
  }
  v.deleteCurrent();
  EXPECT_THROW(v.appendBlank(), Error);  // leaving the row sends it
  EXPECT_EQ(v.lastUpdateError()->number(), 1585);
  EXPECT_TRUE(v.hasPending());
}

TEST_F(ContainerTest, ViewOfTheCurrentDatabaseAndMemberTablesOpenByName) {
  makeStock(path("sklad.dbc"));
  vars().assign("cpartner", Value::character("P2"));
  // Without a current database the name is a file, and there is none.
  EXPECT_THROW(session().use({.table = "spohyby"}), Error);
  dbc::databases().open(path("sklad.dbc"));
  Cursor& v = session().use({.table = "SPOHYBY", .alias = "moje"});
  EXPECT_EQ(v.alias(), "MOJE");
  EXPECT_EQ(v.reccount(), 1u);
  Cursor& t = session().use({.table = "sklad!pohyby", .newArea = true});
  EXPECT_EQ(t.alias(), "POHYBY");
  EXPECT_EQ(t.reccount(), 3u);
  // NOUPDATE: the view takes no changes.
  Cursor& r = session().use({.table = "spohyby", .newArea = true, .alias = "ro", .noUpdate = true});
  EXPECT_THROW(r.replace("MNOZSTVO", Value::number(1)), Error);
  session().closeTables();
  dbc::databases().closeAll();
}

TEST_F(ContainerTest, ClosingAViewSendsItsRowBufferAndRefusesPendingTableBuffer) {
  makeStock(path("sklad.dbc"));
  vars().assign("cpartner", Value::character("P1"));
  // Row buffering: USE sends the changed row to the base table.
  Cursor& v = session().use({.table = "sklad!spohyby"});
  v.replace("MNOZSTVO", Value::number(12));
  EXPECT_EQ(stored(path("pohyby.dbf"), 1), 1);
  session().closeArea(v.area());
  EXPECT_EQ(stored(path("pohyby.dbf"), 1), 12);
  // Table buffering: 1545 and the view stays open with its row.
  Cursor& w = session().use({.table = "sklad!spohyby"});
  cursorSetProp("Buffering", Value::number(5));
  w.replace("MNOZSTVO", Value::number(13));
  try {
    session().closeTables();
    ADD_FAILURE() << "closed with a pending row";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 1545);
  }
  ASSERT_TRUE(session().used("spohyby"));
  EXPECT_TRUE(w.hasPending());
  ASSERT_TRUE(tableUpdate(1));
  session().closeTables();
  EXPECT_EQ(stored(path("pohyby.dbf"), 1), 13);
  // A conflict on close is thrown and the row stays.
  Cursor& x = session().use({.table = "sklad!spohyby"});
  x.replace("MNOZSTVO", Value::number(14));
  {
    auto t = dbf::Table::open(path("pohyby.dbf"));
    t->put(1, "MNOZSTVO", Value::number(99));
  }
  try {
    session().closeArea(x.area());
    ADD_FAILURE() << "closed over a conflict";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 1585);
  }
  EXPECT_TRUE(x.hasPending());
  EXPECT_EQ(stored(path("pohyby.dbf"), 1), 99);
  EXPECT_EQ(tableRevert(true), 1);
  session().closeTables();
}

}  // namespace
}  // namespace xb

// Container member tables and local views in work areas: APPEND BLANK and
// INSERT take the container's field defaults; a view opens with USE as a
// buffered cursor that writes back through its key fields and reruns with
// REQUERY.
#include "test_support.h"
#include "xbase/data/buffer.h"
#include "xbase/data/commands.h"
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

}  // namespace
}  // namespace xb

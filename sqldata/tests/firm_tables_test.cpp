// The firm's tables made by the alignment from master tables, on the
// stand-in's PostgreSQL server: the schema's keys hold.
#include <gtest/gtest.h>

#include "sqldata/tests/firm_tables.h"
#include "sqldata/tests/sqldata_test_util.h"

using namespace trav;

namespace {

// Runs the alignment over two small master tables and then probes the result from the outside.
// Inserts that break a key or a not null column must come back negative from exec, and one query
// reads defaults, row numbering and arithmetic. The alignment has to finish first, since every
// later statement needs its tables.
TEST(FirmTables, TheAlignmentMakesTheTablesWithTheirKeysAndTypes) {
  sqltest::SqlEnvPg env;
  const int h = env.open();
  sqltest::alignFirmTables(*env.server, h, env.dir.str("master"),
                           {{"druh_skl", "skl_cislo varchar(30) not null, druh varchar(40), stav numeric(12,3), p_ci numeric(12,3)",
                             {{"skl_cislo", {"skl_cislo"}}}},
                            {"sklad", "skl_cislo varchar(30), sklad char(3), kluc varchar(36), mnozstvo numeric(12,3)",
                             {{"sklad_kluc", {"skl_cislo", "sklad", "kluc"}}, {"sklad_sklad", {"sklad"}, false}}}});
  // Leaves out druh and stav so that the query further down can read their defaults from this row.
  env.run("INSERT INTO druh_skl (skl_cislo, p_ci) VALUES ('A', 0.10)");
  EXPECT_LT(xb::odbc::exec(h, "INSERT INTO druh_skl (skl_cislo) VALUES ('A')"), 0) << "a card is kept once";
  EXPECT_LT(xb::odbc::exec(h, "INSERT INTO druh_skl (skl_cislo) VALUES (NULL)"), 0) << "the key column is not null";
  // The two rows differ in sklad alone, which the three-column key allows. The empty kluc is a
  // value and not NULL, so repeating A, 01 and '' collides.
  env.run("INSERT INTO sklad (skl_cislo, sklad, kluc, mnozstvo) VALUES ('A', '01', '', 1), ('A', '02', '', 1)");
  EXPECT_LT(xb::odbc::exec(h, "INSERT INTO sklad (skl_cislo, sklad, kluc) VALUES ('A', '01', '')"), 0) << "one layer per warehouse and key";

  std::vector<xb::odbc::Param> none;
  auto o = xb::odbc::connection(h)->execute(
      "SELECT d.ID_RIADOK, d.stav, d.druh, d.p_ci + d.p_ci + d.p_ci - 0.30 FROM druh_skl d WHERE d.skl_cislo = 'A'", none);
  ASSERT_TRUE(o.ok) << o.errors.at(0).message;
  ASSERT_EQ(o.results.at(0).rows.size(), 1u);
  // In binary floating point 0.10 + 0.10 + 0.10 - 0.30 leaves about 5.6e-17, so an exact 0.0 in
  // the last column shows decimal arithmetic on the server.
  const auto& row = o.results[0].rows[0];
  EXPECT_EQ(row[0].asInt(), 1) << "ID_RIADOK numbers the rows";
  EXPECT_EQ(row[1].toDouble(), 0.0) << "a numeric column defaults to 0";
  EXPECT_EQ(xb::alltrim(row[2].str()), "") << "a text column defaults to empty";
  EXPECT_EQ(row[3].toDouble(), 0.0) << "numeric stays exact";
  o = xb::odbc::connection(h)->execute(
      "SELECT COUNT(*) FROM sys.indexes i WHERE i.object_id = OBJECT_ID(N'sklad') AND i.name = N'sklad_sklad' AND i.is_unique = 0", none);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.results.at(0).rows.at(0).at(0).asInt(), 1) << "the plain index is there too";
}

}  // namespace

// The container's side of adding and dropping keys on a member table, read
// back by a new open as another process would.
#include <gtest/gtest.h>

#include "test_support.h"
#include "xbase/dbc/database.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::dbc;
using xb::dbc::testing::col;
using xb::dbc::testing::errorOf;
using xb::dbc::testing::ScratchDir;

namespace {

using Rows = std::vector<std::vector<std::string>>;

void build(const ScratchDir& d) {
  Database& db = databases().create(d.path("firma.dbc"));
  TableSpec partner{"partner", "", {col("partner", 'C', 6)}, {{"partner", "partner", true, ""}}};
  TableSpec doklady{"doklady", "", {col("doklad", 'C', 10), col("partner", 'C', 6)}, {{"doklad", "doklad", true, ""}}};
  TableSpec polozky{"polozky", "", {col("doklad", 'C', 10)}, {}};
  db.createTable(partner);
  db.createTable(doklady);
  db.createTable(polozky);
  db.addRelation({"doklady", "partner", "partner", "partner", "R"});
  databases().closeAll();
}

}  // namespace

TEST(DatabaseKeys, DropKeysTakesIndexRowsPrimaryKeyAndBothSidesOfRelations) {
  RuntimeScope scope;
  ScratchDir d;
  build(d);
  {
    auto db = Database::open(d.path("firma.dbc"), true);
    db->dropKeys("partner");  // the parent side of the relation
    EXPECT_EQ(db->listObjects("RELATION"), Rows{});
    EXPECT_EQ(db->getProp("partner", "TABLE", "PrimaryKey").str(), "");
    db->registerKey("partner", "partner", true);
    db->registerKey("partner", "partner", true);  // again: one Index row, not two
    db->addRelation({"doklady", "partner", "partner", "partner", "R"});
    db->dropKeys("doklady");  // the child side, and its own key
    EXPECT_EQ(db->getProp("doklady", "TABLE", "PrimaryKey").str(), "");
    EXPECT_EQ(errorOf([&] { db->dropKeys("nieje"); }), xb::dbc::err::ObjectNotFound);
    EXPECT_EQ(errorOf([&] { db->registerKey("nieje", "x", false); }), xb::dbc::err::ObjectNotFound);
  }
  auto db = Database::open(d.path("firma.dbc"));
  EXPECT_EQ(db->listObjects("RELATION"), Rows{});
  EXPECT_EQ(db->getProp("partner", "TABLE", "PrimaryKey").str(), "PARTNER");
  int indexRows = 0;
  for (const auto& o : db->objects())
    if (o.type == "Index") ++indexRows;
  EXPECT_EQ(indexRows, 1);  // partner's; doklady's went with dropKeys
  // A relation needs the parent's key in the container: registered again, it is accepted.
  db->close();
  auto ex = Database::open(d.path("firma.dbc"), true);
  ex->registerKey("polozky", "doklad", false);
  ex->addRelation({"polozky", "doklad", "polozky", "doklad", ""});
  EXPECT_EQ(ex->listObjects("RELATION").size(), 1u);
  EXPECT_EQ(ex->getProp("polozky", "TABLE", "PrimaryKey").str(), "");
}

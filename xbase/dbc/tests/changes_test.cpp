// Changing a container: ADD/REMOVE/FREE TABLE, ALTER TABLE with long names,
// DBSETPROP, DROP VIEW, refusals, and two opens sharing one container.
#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>

#include "test_support.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/value/runtime.h"
#include "xbase/vars/vars.h"

using namespace xb;
using namespace xb::dbc;
using xb::dbc::testing::errorOf;
using xb::dbc::testing::ScratchDir;

namespace {

void freeDbf(const std::string& path) {
  dbf::TableDef def;
  def.fields = {dbf::field("KOD", 'C', 4), dbf::field("NAZOV_POLO", 'C', 20), dbf::field("CENA", 'N', 8, 2)};
  auto t = dbf::Table::create(path, def);
  dbf::Record r = t->blank();
  r.set("KOD", Value::character("A1"));
  r.set("NAZOV_POLO", Value::character("Skrutka"));
  r.set("CENA", Value::number(1.25));
  t->append(r);
}

std::vector<std::string> longNames(Database& db, const std::string& table) {
  std::vector<std::string> out;
  for (const auto& f : db.fieldNames(table)) out.push_back(f.shortName + "=" + f.longName);
  return out;
}

using Names = std::vector<std::string>;

using xb::dbc::testing::col;

AlterSpec change(AlterSpec::Kind k, FieldSpec f, std::string column) {
  AlterSpec a;
  a.kind = k;
  a.field = std::move(f);
  a.column = std::move(column);
  return a;
}

}  // namespace

TEST(Changes, AddAlterRemoveAndFreeTables) {
  ScratchDir d;
  RuntimeScope scope;
  std::filesystem::create_directory(d.path("data"));
  Database& db = databases().create(d.path("sklad.dbc"));
  freeDbf(d.path("data/polozky.dbf"));

  db.addTable(d.path("data/polozky.dbf"), "", {"kod", "nazov_polozky", "cena"});
  EXPECT_EQ(dbf::Table::open(d.path("data/polozky.dbf"), dbf::OpenMode::ReadOnly)->header().backlink, "..\\sklad.dbc");
  EXPECT_EQ(db.getProp("polozky", "TABLE", "Path").str(), "data\\polozky.dbf");
  EXPECT_EQ(longNames(db, "polozky"), (Names{"KOD=kod", "NAZOV_POLO=nazov_polozky", "CENA=cena"}));
  EXPECT_TRUE(db.setProp("polozky.nazov_polozky", "FIELD", "Caption", Value::character("Názov")));

  // A second container cannot take it, nor can the same one twice.
  {
    RuntimeScope other;
    Database& db2 = databases().create(d.path("druha.dbc"));
    EXPECT_EQ(errorOf([&] { db2.addTable(d.path("data/polozky.dbf")); }), dbc::err::InOtherDatabase);
  }
  // Long names must begin with the DBF's names.
  freeDbf(d.path("ine.dbf"));
  EXPECT_EQ(errorOf([&] { db.addTable(d.path("ine.dbf"), "", {"kod", "iny_nazov", "cena"}); }), 11);
  EXPECT_FALSE(db.find("Table", "ine"));
  EXPECT_TRUE(dbf::Table::open(d.path("ine.dbf"), dbf::OpenMode::ReadOnly)->header().backlink.empty());

  // ALTER TABLE: a long column added, one renamed and widened, one dropped;
  // the other long names and their properties stay.
  db.alterTable("polozky", {change(AlterSpec::Add, col("mnozstvo_na_sklade", 'N', 10, 3), ""),
                            change(AlterSpec::Alter, col("kod_polozky", 'C', 8), "kod"),
                            change(AlterSpec::Drop, {}, "cena")});
  EXPECT_EQ(longNames(db, "polozky"), (Names{"KOD_POLOZK=kod_polozky", "NAZOV_POLO=nazov_polozky", "MNOZSTVO_N=mnozstvo_na_sklade"}));
  EXPECT_EQ(db.getProp("polozky.nazov_polozky", "FIELD", "Caption").str(), "Názov");
  {
    auto t = dbf::Table::open(d.path("data/polozky.dbf"), dbf::OpenMode::ReadOnly);
    EXPECT_EQ(t->header().backlink, "..\\sklad.dbc");
    ASSERT_EQ(t->recordCount(), 1u);
    EXPECT_EQ(t->get(1, "KOD_POLOZK").str(), "A1      ");
    EXPECT_EQ(t->get(1, "NAZOV_POLO").str(), "Skrutka             ");
  }

  // A view on it, dropped again.
  ViewSpec v;
  v.name = "vpolozky";
  v.sql = "SELECT * FROM polozky WHERE kod_polozky = ?ckod";
  v.fields = {{"kod_polozky", "polozky.kod_polozky", true, false, "", ""}};
  db.createView(v);
  EXPECT_EQ(db.getProp("vpolozky.kod_polozky", "FIELD", "DataType").str(), "C(8)");
  db.dropView("vpolozky");
  EXPECT_TRUE(db.listObjects("VIEW").empty());
  EXPECT_EQ(errorOf([&] { db.dropView("vpolozky"); }), dbc::err::ObjectNotFound);

  // REMOVE TABLE clears the backlink and keeps the data; FREE TABLE clears a stale one.
  db.removeTable("polozky");
  EXPECT_TRUE(db.listObjects("TABLE").empty());
  EXPECT_EQ(errorOf([&] { db.getProp("polozky.kod_polozky", "FIELD", "Caption"); }), dbc::err::ObjectNotFound);
  {
    auto t = dbf::Table::open(d.path("data/polozky.dbf"), dbf::OpenMode::ReadOnly);
    EXPECT_TRUE(t->header().backlink.empty());
    EXPECT_EQ(t->recordCount(), 1u);
  }
  db.addTable(d.path("data/polozky.dbf"));
  EXPECT_EQ(longNames(db, "polozky"), (Names{"KOD_POLOZK=kod_polozk", "NAZOV_POLO=nazov_polo", "MNOZSTVO_N=mnozstvo_n"}));
  freeTable(d.path("data/polozky.dbf"));
  EXPECT_TRUE(containerOf(d.path("data/polozky.dbf")).empty());
  EXPECT_TRUE(longFieldNames(d.path("data/polozky.dbf")).empty());
  db.removeTable("polozky", true);
  EXPECT_FALSE(std::filesystem::exists(d.path("data/polozky.dbf")));
}

TEST(Changes, RefusalsLeaveTheContainerAsItWas) {
  ScratchDir d;
  RuntimeScope scope;
  EXPECT_EQ(errorOf([] { databases().require(); }), dbc::err::NoDatabase);
  Database& db = databases().create(d.path("a.dbc"));
  TableSpec t;
  t.name = "t1";
  t.fields = {col("hodnota", 'N', 5)};
  t.fields[0].defaultValue = "1";
  db.createTable(t);
  size_t rows = db.objects().size();

  struct Case {
    const char* what;
    std::function<void()> call;
    int error;
  } cases[] = {
      {"unknown property", [&] { db.getProp("t1", "TABLE", "Colour"); }, dbc::err::PropertyUnknown},
      {"unknown table", [&] { db.getProp("t9", "TABLE", "Comment"); }, dbc::err::ObjectNotFound},
      {"field without its table", [&] { db.getProp("hodnota", "FIELD", "Caption"); }, 11},
      {"read-only Path", [&] { db.setProp("t1", "TABLE", "Path", Value::character("x.dbf")); }, 1743},
      {"text into a logical", [&] { db.setProp("t1.hodnota", "FIELD", "Caption", Value::logical(true)); }, 9},
      {"same table twice", [&] { db.createTable(t); }, 7},
      {"duplicate DBF names", [&] {
         TableSpec u;
         u.name = "t2";
         u.fields = {col("nazov_tovaru", 'C', 5), col("nazov_tovaru_en", 'C', 5)};
         db.createTable(u);
       }, 11},
      {"bad field name", [&] {
         TableSpec u;
         u.name = "t3";
         u.fields = {col("1abc", 'C', 5)};
         db.createTable(u);
       }, 11},
      {"relation to a tag that is no key", [&] { db.addRelation({"t1", "x", "t1", "nokey", ""}); }, 1683},
      {"unknown object type", [&] { db.listObjects("FORM"); }, 11},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.call), c.error) << c.what;
  EXPECT_EQ(db.objects().size(), rows);
  EXPECT_FALSE(std::filesystem::exists(d.path("t2.dbf")));
  EXPECT_EQ(db.getProp("t1.hodnota", "FIELD", "DefaultValue").str(), "1");
}

TEST(Changes, SharedOpensSeeEachOthersChanges) {
  ScratchDir d;
  RuntimeScope scope;
  Database::create(d.path("s.dbc"))->close();
  auto a = Database::open(d.path("s.dbc"));
  auto b = Database::open(d.path("s.dbc"));
  EXPECT_EQ(errorOf([&] { Database::open(d.path("s.dbc"), true); }), 1705);
  TableSpec t;
  t.name = "spolocna";
  t.fields = {col("kluc", 'C', 4)};
  a->createTable(t);
  EXPECT_EQ(b->listObjects("TABLE"), (std::vector<std::vector<std::string>>{{"SPOLOCNA"}}));
  b->setProp("spolocna.kluc", "FIELD", "Caption", Value::character("Kľúč"));
  EXPECT_EQ(a->getProp("spolocna.kluc", "FIELD", "Caption").str(), "Kľúč");
  // Object ids stay the record numbers across both writers.
  for (const auto& o : a->objects()) EXPECT_EQ(uint32_t(o.id), o.recno);
  a->close();
  b->close();
  auto x = Database::open(d.path("s.dbc"), true);
  EXPECT_TRUE(x->exclusive());
}

TEST(Changes, AQuietContainerStillSeesALaterWrite) {
  ScratchDir d;
  RuntimeScope scope;
  {
    auto db = Database::create(d.path("q.dbc"));
    TableSpec t;
    t.name = "prva";
    t.fields = {col("kluc", 'C', 4)};
    db->createTable(t);
  }
  // Files last written long ago: a reader may keep its rows until they change.
  for (const char* f : {"q.dbc", "q.dct"}) {
    timespec old[2] = {{::time(nullptr) - 30, 0}, {::time(nullptr) - 30, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, d.path(f).c_str(), old, 0), 0);
  }
  auto a = Database::open(d.path("q.dbc"));
  auto b = Database::open(d.path("q.dbc"));
  EXPECT_EQ(a->getProp("prva.kluc", "FIELD", "Caption").str(), "");
  b->setProp("prva.kluc", "FIELD", "Caption", Value::character("Kľúč"));
  EXPECT_EQ(a->getProp("prva.kluc", "FIELD", "Caption").str(), "Kľúč");
}

TEST(Changes, AdbobjectsFillsAnArrayOfTheCurrentDatabase) {
  ScratchDir d;
  RuntimeScope scope;
  EXPECT_EQ(errorOf([] { adbobjects("aobj", "TABLE"); }), dbc::err::NoDatabase);
  databases().create(d.path("a.dbc"));
  vars().assign("aobj", Value::character("kept"));
  EXPECT_EQ(adbobjects("aobj", "TABLE"), 0);
  EXPECT_EQ(vars().get("aobj").str(), "kept");  // no rows: the variable stays
  for (const char* n : {"t1", "t2"}) {
    TableSpec t;
    t.name = n;
    t.fields = {col("kluc", 'C', 4)};
    t.keys = {{"kluc", "kluc", true, ""}};
    dbsetprop("", "DATABASE", "Comment", Value::character("Sklad"));
    databases().require().createTable(t);
  }
  databases().require().addRelation({"t2", "kluc", "t1", "kluc", "RC"});
  EXPECT_EQ(adbobjects("aobj", "TABLE"), 2);
  EXPECT_EQ(vars().array("aobj").at(2).str(), "T2");
  EXPECT_EQ(adbobjects("arel", "RELATION"), 1);
  const Array& rel = vars().array("arel");
  ASSERT_EQ(rel.cols(), 5u);
  EXPECT_EQ(rel.at(1, 1).str(), "T2");
  EXPECT_EQ(rel.at(1, 2).str(), "T1");
  EXPECT_EQ(rel.at(1, 5).str(), "RC");
  EXPECT_EQ(dbgetprop("", "DATABASE", "Comment").str(), "Sklad");
}

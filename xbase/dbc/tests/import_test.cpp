// An import staging container: seven NOT NULL tables and an updatable view
// over two of them, created by us and opened again after a restart.
#include <gtest/gtest.h>

#include <sstream>

#include "test_support.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::dbc;
using xb::dbc::testing::errorOf;
using xb::dbc::testing::readFile;
using xb::dbc::testing::ScratchDir;

namespace {

// "name C14, other N12.2, d D" -> fields; every one NOT NULL.
std::vector<FieldSpec> fieldsOf(const std::string& list) {
  std::vector<FieldSpec> out;
  std::stringstream ss(list);
  std::string item;
  while (std::getline(ss, item, ',')) {
    std::stringstream is(item);
    std::string name, type;
    is >> name >> type;
    FieldSpec f;
    f.name = name;
    f.type = type[0];
    if (type.size() > 1) {
      auto dot = type.find('.');
      f.width = std::stoi(type.substr(1, dot - 1));
      if (dot != std::string::npos) f.decimals = std::stoi(type.substr(dot + 1));
    }
    out.push_back(f);
  }
  return out;
}

void createImport(const std::string& path, int partnerWidth, int costCentreWidth) {
  Database& db = databases().create(path);
  std::string pw = std::to_string(partnerWidth), sw = std::to_string(costCentreWidth);
  std::pair<const char*, std::string> tables[] = {
      {"i_dennik", "pdoklad C14, ma_dat N12.2, dal N12.2, nazov C40, ucet C6, suv_ucet C6, stredisko C" + sw +
                       ", zakazka C10, druhobratu C1, mena C3, dev_md N10.2, dev_d N10.2, export L, caszmeny T, uzivatel C10, primkey I"},
      {"i_doklady", "pdoklad C14, doklad C10, datum D, datumzdpln D, partner C" + pw + ", stredisko C" + sw +
                        ", zakazka C10, faktura C30, typobratu C5, caszmeny T, uzivatel C10, zakltyp C1"},
      {"i_dph", "pdoklad C14, suma N12.2, pdan5t N12.2, pdan23t N12.2, pdan5d N12.2, pdan23d N12.2, vsum5t N12.2,"
                " vsum23t N12.2, vdan5t N12.2, vdan23t N12.2, vnad23t N12.2, vsodb23 N12.2, vsumos N12.2, vyvoz N12.2,"
                " vzahra N12.2, vprpod N12.2, druh C1, kv C2, typ C1, export L, primkey I, psum5t N12.2, psum23t N12.2,"
                " psum23d N12.2, psum0 N12.2, vpodb23 N12.2, urc C1, loprava L"},
      {"i_odbfakt", "pdoklad C14, cena N10.2, nazov C40, platba N12.2, devplatba N12.2, dat_zarad D, dat_vyst D,"
                    " dat_splat D, dat_uhrady D, u_doklad C10, storno D, dansp N10.2, devizy N10.2, zapocet D,"
                    " sumzapoc N10.2, druh_dod C6, k_symbol C4, v_symbol C12, c_objed C10, c_dlist C10, penfaktura C10,"
                    " penzakaz L, nedobytna L, zauct L, primkey I, typudajov C1, dan5 N12.2, dan23 N12.2, typobratu C5"},
      {"i_partner", "partner C" + pw + ", nazov C40, ident C30, meno C40, adresa C40, mesto C40, psc C6, stat C20,"
                    " statkod C2, ico C12, drc C14, dic C12, banky M, kontakty M, upres M, caszmeny T, splatnost N3"},
      {"i_dodfakt", "pdoklad C14, cena N10.2, nazov C40, dat_zarad D, dat_vyst D, dat_splat D, dat_dphfa D,"
                    " devizy N10.2, k_symbol C4, v_symbol C12, primkey I, dan5 N12.2, dan23 N12.2, typobratu C5"},
      {"i_odbpfakt", "pdoklad C14, cena N10.2, nazov C40, dat_vyst D, dat_splat D, c_objed C10, primkey I,"
                     " dan5 N12.2, dan23 N12.2, typobratu C5"},
  };
  for (const auto& [name, list] : tables) {
    TableSpec t;
    t.name = name;
    t.fields = fieldsOf(list);
    db.createTable(t);
  }
  ViewSpec v;
  v.name = "IDENNIK";
  v.sql = "SELECT I_doklady.doklad, I_doklady.datum, I_doklady.stredisko, I_doklady.typobratu, I_dennik.ma_dat,"
          " I_dennik.dal, I_dennik.ucet, I_dennik.suv_ucet, I_dennik.nazov, I_dennik.primkey, I_doklady.datumzdpln,"
          " I_doklady.partner, I_doklady.pdoklad, I_doklady.faktura, I_doklady.zakazka"
          " FROM import!i_doklady INNER JOIN import!i_dennik ON I_doklady.pdoklad = I_dennik.pdoklad";
  struct Col {
    const char* name;
    const char* base;
    bool written;
    const char* caption;
  } cols[] = {
      {"doklad", "i_doklady.doklad", false, "Doklad"}, {"datum", "i_doklady.datum", false, "Dátum"},
      {"stredisko", "i_doklady.stredisko", false, "Stredisko"}, {"typobratu", "i_doklady.typobratu", false, ""},
      {"ma_dat", "i_dennik.ma_dat", true, "Má dať"}, {"dal", "i_dennik.dal", true, "Dal"},
      {"ucet", "i_dennik.ucet", true, "Účet"}, {"suv_ucet", "i_dennik.suv_ucet", true, "S. účet"},
      {"nazov", "i_dennik.nazov", true, "Názov"}, {"primkey", "i_dennik.primkey", false, ""},
      {"datumzdpln", "i_doklady.datumzdpln", true, ""}, {"partner", "i_doklady.partner", true, ""},
      {"pdoklad", "i_doklady.pdoklad", true, ""}, {"faktura", "i_doklady.faktura", true, ""},
      {"zakazka", "i_doklady.zakazka", true, ""},
  };
  for (const auto& c : cols) v.fields.push_back({c.name, c.base, std::string(c.name) == "primkey", c.written, c.caption, ""});
  v.sendUpdates = true;
  v.whereType = 3;  // the key column and the changed columns
  v.updateType = 1;
  v.fetchSize = 100;
  v.maxRecords = -1;
  db.createView(v);
}

}  // namespace

TEST(ImportContainer, CreatedThenOpenedAgainAfterARestart) {
  ScratchDir d;
  {
    RuntimeScope scope;
    createImport(d.path("IMPORT.DBC"), 6, 4);
    databases().closeAll();
  }
  RuntimeScope scope;
  Database& db = databases().open(d.path("import.dbc"));
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(db.listObjects("TABLE"), (Rows{{"I_DENNIK"}, {"I_DOKLADY"}, {"I_DPH"}, {"I_ODBFAKT"}, {"I_PARTNER"},
                                           {"I_DODFAKT"}, {"I_ODBPFAKT"}}));
  EXPECT_EQ(db.listObjects("VIEW"), (Rows{{"IDENNIK"}}));

  // Every member file beside the container, lower case, NOT NULL, linked back.
  for (const char* t : {"i_dennik", "i_doklady", "i_dph", "i_odbfakt", "i_partner", "i_dodfakt", "i_odbpfakt"}) {
    std::string p = db.tablePath(t);
    EXPECT_EQ(p, d.path(std::string(t) + ".dbf"));
    auto tab = dbf::Table::open(p, dbf::OpenMode::ReadOnly);
    EXPECT_EQ(tab->header().backlink, "IMPORT.DBC") << t;
    for (const auto& f : tab->fields()) EXPECT_FALSE(f.nullable) << t << "." << f.name;
  }
  auto dph = dbf::Table::open(db.tablePath("i_dph"), dbf::OpenMode::ReadOnly);
  EXPECT_EQ(dph->fieldCount(), 28);

  // The view's columns in order, with their base columns, flags and captions.
  auto view = db.find("View", "idennik");
  ASSERT_TRUE(view);
  std::vector<std::string> names;
  for (const auto& o : db.objects())
    if (o.parent == view->id && o.type == "Field") names.push_back(o.name);
  EXPECT_EQ(names, (std::vector<std::string>{"doklad", "datum", "stredisko", "typobratu", "ma_dat", "dal", "ucet",
                                             "suv_ucet", "nazov", "primkey", "datumzdpln", "partner", "pdoklad",
                                             "faktura", "zakazka"}));
  struct Want {
    const char* field;
    bool updatable;
    bool key;
    const char* caption;
    const char* type;
  } wants[] = {
      {"doklad", false, false, "Doklad", "C(10)"}, {"datum", false, false, "Dátum", "D"},
      {"stredisko", false, false, "Stredisko", "C(4)"}, {"ma_dat", true, false, "Má dať", "N(12,2)"},
      {"ucet", true, false, "Účet", "C(6)"}, {"suv_ucet", true, false, "S. účet", "C(6)"},
      {"primkey", false, true, "", "I"}, {"partner", true, false, "", "C(6)"}, {"zakazka", true, false, "", "C(10)"},
  };
  for (const auto& w : wants) {
    std::string f = std::string("idennik.") + w.field;
    EXPECT_EQ(db.getProp(f, "FIELD", "Updatable").asBool(), w.updatable) << f;
    EXPECT_EQ(db.getProp(f, "FIELD", "KeyField").asBool(), w.key) << f;
    EXPECT_EQ(db.getProp(f, "FIELD", "Caption").str(), w.caption) << f;
    EXPECT_EQ(db.getProp(f, "FIELD", "DataType").str(), w.type) << f;
  }
  EXPECT_EQ(db.getProp("idennik.nazov", "FIELD", "UpdateName").str(), "i_dennik.nazov");
  EXPECT_EQ(db.getProp("IDENNIK", "VIEW", "Tables").str(), "i_doklady,i_dennik");
  EXPECT_EQ(db.getProp("IDENNIK", "VIEW", "FetchSize").toDouble(), 100);
  EXPECT_EQ(db.getProp("IDENNIK", "VIEW", "MaxRecords").toDouble(), -1);
  EXPECT_EQ(db.getProp("IDENNIK", "VIEW", "UpdateType").toDouble(), 1);
  EXPECT_TRUE(db.getProp("IDENNIK", "VIEW", "FetchMemo").asBool());
  EXPECT_TRUE(db.getProp("IDENNIK", "VIEW", "CompareMemo").asBool());
  EXPECT_FALSE(db.getProp("IDENNIK", "VIEW", "ShareConnection").asBool());
  EXPECT_EQ(db.getProp("IDENNIK", "VIEW", "ParameterList").str(), "");
}

TEST(ImportContainer, AnExistingContainerIsNeverRecreated) {
  ScratchDir d;
  RuntimeScope scope;
  createImport(d.path("IMPORT.DBC"), 4, 3);
  databases().closeAll();
  std::string before = readFile(d.path("IMPORT.DBC"));
  EXPECT_EQ(errorOf([&] { databases().create(d.path("IMPORT.DBC")); }), 7);
  EXPECT_EQ(readFile(d.path("IMPORT.DBC")), before);
  EXPECT_FALSE(databases().used("IMPORT"));
  // Member files left without their container are not overwritten by a new one either.
  std::filesystem::remove(d.path("IMPORT.DBC"));
  std::filesystem::remove(d.path("IMPORT.DCT"));
  std::filesystem::remove(d.path("IMPORT.DCX"));
  std::string dennik = readFile(d.path("i_dennik.dbf"));
  EXPECT_EQ(errorOf([&] { createImport(d.path("IMPORT.DBC"), 4, 3); }), 7);
  EXPECT_EQ(readFile(d.path("i_dennik.dbf")), dennik);
}

#if XB_DBC_VIEWS
#include "xbase/dbc/view.h"

TEST(ImportContainer, JournalViewJoinsHeadersToLinesAndWritesLinesBack) {
  ScratchDir d;
  RuntimeScope scope;
  createImport(d.path("IMPORT.DBC"), 4, 3);
  Database& db = databases().require();
  {
    auto doc = dbf::Table::open(db.tablePath("i_doklady"), dbf::OpenMode::Shared);
    for (const char* key : {"OF1_AB12C", "OF2_XY34Z"}) {  // the second has no journal lines
      dbf::Record r = doc->blank();
      r.set("PDOKLAD", Value::character(key));
      r.set("DOKLAD", Value::character(std::string(key).substr(0, 3)));
      doc->append(r);
    }
    auto lines = dbf::Table::open(db.tablePath("i_dennik"), dbf::OpenMode::Shared);
    for (int i = 1; i <= 2; ++i) {
      dbf::Record r = lines->blank();
      r.set("PDOKLAD", Value::character("OF1_AB12C"));
      r.set("MA_DAT", Value::number(i * 100.0));
      r.set("UCET", Value::character(i == 1 ? "311000" : "343020"));
      r.set("PRIMKEY", Value::integer(i));
      lines->append(r);
    }
  }
  sql::Result r = queryView(db, "idennik");
  ASSERT_EQ(r.columns.size(), 15u);
  ASSERT_EQ(r.rows.size(), 2u);  // no row for the document without lines
  EXPECT_EQ(r.columns[4].name, "MA_DAT");
  EXPECT_EQ(r.rows[0][0].str(), "OF1       ");
  auto now = r.rows;
  now[1][4] = Value::number(250);  // ma_dat of the line with primkey 2
  EXPECT_EQ(updateView(db, "idennik", r, now), 1u);
  auto lines = dbf::Table::open(db.tablePath("i_dennik"), dbf::OpenMode::Shared);
  EXPECT_EQ(lines->get(2, "MA_DAT").toDouble(), 250);
  EXPECT_EQ(lines->get(1, "MA_DAT").toDouble(), 100);
}
#endif  // XB_DBC_VIEWS

// Containers written and read back: objects, properties, member tables with
// long names, relations, views; the files checked by an independent reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"
#include "xbase/cdx/check.h"
#include "xbase/cdx/hook/structural_index.h"
#include "xbase/dbc/database.h"
#include "xbase/dbf/table.h"
#include "xbase/value/error.h"
#include "xbase/value/runtime.h"

using namespace xb;
using namespace xb::dbc;
using xb::dbc::testing::readFile;
using xb::dbc::testing::runPython;
using xb::dbc::testing::ScratchDir;

namespace {

using xb::dbc::testing::col;

std::string str(const Value& v) { return v.str(); }

// The stock container: partners and documents, a relation, captions, a
// default, and a view with a parameter.
void buildStock(const ScratchDir& d) {
  Database& db = databases().create(d.path("sklad.dbc"));
  TableSpec partner;
  partner.name = "partner";
  partner.comment = "Obchodní partneri";
  partner.fields = {col("partner", 'C', 6), col("nazov_partnera", 'C', 40), col("mesto", 'C', 30)};
  partner.fields[1].caption = "Názov partnera";
  partner.keys = {{"partner", "partner", true, ""}};
  db.createTable(partner);

  TableSpec doklady;
  doklady.name = "doklady";
  doklady.fields = {col("doklad", 'C', 10), col("partner", 'C', 6), col("suma_celkom", 'N', 12, 2), col("datum", 'D')};
  doklady.fields[2].defaultValue = "0";
  doklady.fields[2].caption = "Suma";
  doklady.fields[0].comment = "Číslo dokladu";
  doklady.keys = {{"doklad", "doklad", true, ""}, {"partner", "partner", false, ""}};
  db.createTable(doklady);
  db.addRelation({"doklady", "partner", "partner", "partner", "R"});

  ViewSpec v;
  v.name = "vdoklady";
  v.sql = "SELECT d.doklad, d.suma_celkom, p.nazov_partnera FROM doklady d JOIN partner p ON d.partner = p.partner"
          " WHERE d.partner = ?cpartner";
  v.fields = {{"doklad", "doklady.doklad", true, false, "Doklad", ""},
              {"suma_celkom", "doklady.suma_celkom", false, true, "", ""},
              {"nazov_partnera", "partner.nazov_partnera", false, false, "", ""}};
  v.sendUpdates = true;
  db.createView(v);
  db.setStoredProcedures("PROCEDURE kontrola\r\n  RETURN .T.\r\nENDPROC\r\n");
  databases().closeAll();
}

}  // namespace

TEST(Database, StockContainerReadsBackAfterARestart) {
  ScratchDir d;
  {
    RuntimeScope scope;
    buildStock(d);
  }
  RuntimeScope scope;  // a new process, as far as the runtime goes
  Database& db = databases().open(d.path("SKLAD"));
  EXPECT_EQ(db.name(), "SKLAD");
  EXPECT_TRUE(databases().used("sklad"));
  EXPECT_FALSE(db.exclusive());

  EXPECT_EQ(str(db.getProp("partner.nazov_partnera", "FIELD", "Caption")), "Názov partnera");
  EXPECT_EQ(str(db.getProp("doklady.suma_celkom", "field", "DefaultValue")), "0");
  EXPECT_EQ(str(db.getProp("doklady.suma_celko", "FIELD", "Caption")), "Suma");  // the DBF name finds it too
  EXPECT_EQ(str(db.getProp("doklady.doklad", "FIELD", "Comment")), "Číslo dokladu");
  EXPECT_EQ(str(db.getProp("doklady.datum", "FIELD", "Caption")), "");  // not set: empty
  EXPECT_EQ(str(db.getProp("partner", "TABLE", "Comment")), "Obchodní partneri");
  EXPECT_EQ(str(db.getProp("partner", "TABLE", "PrimaryKey")), "PARTNER");
  EXPECT_EQ(str(db.getProp("doklady", "TABLE", "Path")), "doklady.dbf");
  EXPECT_EQ(db.getProp("", "DATABASE", "Version").toDouble(), 10);

  EXPECT_EQ(str(db.getProp("vdoklady", "VIEW", "SQL")).substr(0, 16), "SELECT d.doklad,");
  EXPECT_EQ(str(db.getProp("vdoklady", "VIEW", "ParameterList")), "cpartner,'C'");
  EXPECT_EQ(str(db.getProp("vdoklady", "VIEW", "Tables")), "doklady,partner");
  EXPECT_TRUE(db.getProp("vdoklady", "VIEW", "SendUpdates").asBool());
  EXPECT_EQ(db.getProp("vdoklady", "VIEW", "WhereType").toDouble(), 3);
  EXPECT_TRUE(db.getProp("vdoklady.doklad", "FIELD", "KeyField").asBool());
  EXPECT_FALSE(db.getProp("vdoklady.doklad", "FIELD", "Updatable").asBool());
  EXPECT_TRUE(db.getProp("vdoklady.suma_celkom", "FIELD", "Updatable").asBool());
  EXPECT_EQ(str(db.getProp("vdoklady.suma_celkom", "FIELD", "UpdateName")), "doklady.suma_celkom");
  EXPECT_EQ(str(db.getProp("vdoklady.suma_celkom", "FIELD", "DataType")), "N(12,2)");
  EXPECT_EQ(str(db.getProp("vdoklady.nazov_partnera", "FIELD", "DataType")), "C(40)");

  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(db.listObjects("TABLE"), (Rows{{"PARTNER"}, {"DOKLADY"}}));
  EXPECT_EQ(db.listObjects("view"), (Rows{{"VDOKLADY"}}));
  EXPECT_EQ(db.listObjects("CONNECTION"), Rows{});
  EXPECT_EQ(db.listObjects("RELATION"), (Rows{{"DOKLADY", "PARTNER", "PARTNER", "PARTNER", "R"}}));
  EXPECT_EQ(db.storedProcedures(), "PROCEDURE kontrola\r\n  RETURN .T.\r\nENDPROC\r\n");

  // Long names through the member table's own backlink.
  auto names = longFieldNames(d.path("partner.dbf"));
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[1].shortName, "NAZOV_PART");
  EXPECT_EQ(names[1].longName, "nazov_partnera");
  EXPECT_EQ(names[1].caption, "Názov partnera");
  auto dnames = longFieldNames(d.path("doklady.dbf"));
  ASSERT_EQ(dnames.size(), 4u);
  EXPECT_EQ(dnames[2].defaultValue, "0");
  EXPECT_EQ(dnames[3].defaultValue, "");
  EXPECT_EQ(containerOf(d.path("doklady.dbf")), d.path("sklad.dbc"));

  // The member table: backlink, NOT NULL fields, candidate tags in its index.
  auto t = dbf::Table::open(d.path("doklady.dbf"), dbf::OpenMode::ReadOnly);
  EXPECT_EQ(t->header().backlink, "sklad.dbc");
  EXPECT_FALSE(t->fields()[2].nullable);
  EXPECT_EQ(t->fields()[2].name, "SUMA_CELKO");
  auto* idx = cdx::StructuralIndex::of(*t);
  ASSERT_NE(idx, nullptr);
  EXPECT_TRUE(idx->index().candidate(1));
  EXPECT_EQ(idx->index().tagName(2), "PARTNER");
}

TEST(Database, ContainerFilesReadByAnIndependentReader) {
  ScratchDir d;
  {
    RuntimeScope scope;
    buildStock(d);
  }
  RuntimeScope scope;
  // The container table: flag 0x04 and its index over OBJECTNAME and OBJECTTYPE.
  std::string dbcBytes = readFile(d.path("sklad.dbc"));
  ASSERT_GT(dbcBytes.size(), 32u);
  EXPECT_EQ(uint8_t(dbcBytes[28]) & 0x07, 0x07);  // structural index, memo, container
  EXPECT_TRUE(cdx::checkPath(d.path("sklad.dcx")).ok());
  {
    cdx::registerStructuralIndexes();
    auto t = dbf::Table::open(d.path("sklad.dbc"), dbf::OpenMode::ReadOnly);
    auto* idx = cdx::StructuralIndex::of(*t);
    ASSERT_NE(idx, nullptr);
    EXPECT_EQ(idx->index().tagName(1), "OBJECTNAME");
    EXPECT_EQ(idx->index().keyText(1), "STR(parentid)+objecttype+LOWER(objectname)");
    EXPECT_EQ(idx->index().tagName(2), "OBJECTTYPE");
    EXPECT_TRUE(idx->check().ok());
  }

  // dbfread sees the rows; the PROPERTY memo is decoded from the .dct by hand.
  int rc = 0;
  std::string out = runPython(d, R"(
import struct, dbfread
t = dbfread.DBF(')" + d.path("sklad.dbc") + R"(', ignore_missing_memofile=True, raw=True)
dct = open(')" + d.path("sklad.dct") + R"(', 'rb').read()
bs = struct.unpack('>H', dct[6:8])[0]
def memo(raw):
    n = struct.unpack('<I', raw)[0]
    if n == 0: return b''
    ln = struct.unpack('>I', dct[n*bs+4:n*bs+8])[0]
    return dct[n*bs+8:n*bs+8+ln]
def props(b):
    out, pos = {}, 0
    while pos < len(b):
        ln = struct.unpack('<I', b[pos:pos+4])[0]
        out[struct.unpack('>H', b[pos+5:pos+7])[0]] = b[pos+7:pos+ln]
        pos += ln
    return out
for r in t:
    oid = struct.unpack('<i', r['OBJECTID'])[0]
    pid = struct.unpack('<i', r['PARENTID'])[0]
    p = props(memo(r['PROPERTY']))
    cap = p.get(56, b'').rstrip(b'\0').decode('cp1250')
    print(oid, pid, r['OBJECTTYPE'].decode().strip(), r['OBJECTNAME'].decode().strip(), cap)
)", rc);
  ASSERT_EQ(rc, 0) << out;
  const char* expected[] = {"1 1 Database Database \n", "2 1 Database TransactionLog \n",
                            "3 1 Database StoredProceduresSource \n", "4 1 Database StoredProceduresObject \n",
                            "5 1 Database StoredProceduresDependencies \n", "6 1 Table partner \n",
                            "8 6 Field nazov_partnera Názov partnera\n", "Field suma_celkom Suma\n",
                            "Index doklad \n", "Relation Relation 1 \n", "1 View vdoklady \n", "Field doklad Doklad\n"};
  size_t at = 0;
  for (const char* e : expected) {
    size_t p = out.find(e, at);
    EXPECT_NE(p, std::string::npos) << e << " in\n" << out;
    if (p != std::string::npos) at = p;
  }

  // The member table with its backlink reads there as well.
  out = runPython(d, "import dbfread\nt = dbfread.DBF('" + d.path("partner.dbf") +
                         "')\nprint([f.name for f in t.fields], len(t))\n", rc);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_EQ(out, "['PARTNER', 'NAZOV_PART', 'MESTO'] 0\n");
}

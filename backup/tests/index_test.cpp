// The index list file: its name, its columns and rows as an independent
// reader sees them, and the rebuild from it: tags, keys and relations back,
// numbering, packing, duplicate repair, tables held by another process,
// progress on the active form.
#include "index_fixture.h"

#include "xbase/text/strings.h"
#include "xbase/vars/errors.h"

using namespace indextest;

namespace indextest {
XB_DEFINE_CLASS(Host, xb::Object, b) {
  b.prop("nteplomer", &indextest::Host::nteplomer).prop("nteplomercelkom", &indextest::Host::nteplomercelkom).prop("cpopis", &indextest::Host::cpopis);
  b.method("nteplomer_assign", [](indextest::Host& h, std::vector<Value>& a) {
    h.nteplomer = a.at(0).toDouble();
    h.steps.push_back(h.nteplomer);
    if (h.onStep) h.onStep(h.nteplomer);
    return Value::logical(true);
  });
  b.method("nteplomercelkom_assign", [](indextest::Host& h, std::vector<Value>& a) {
    h.nteplomercelkom = a.at(0).toDouble();
    h.totals.push_back(h.nteplomercelkom);
    return Value::logical(true);
  });
  b.method("cpopis_assign", [](indextest::Host& h, std::vector<Value>& a) {
    h.cpopis = a.at(0).str();
    h.texts.push_back(h.cpopis);
    return Value::logical(true);
  });
}
}  // namespace indextest

TEST(IndexList, NameIsCutAtTheFirstDot) {
  struct Case {
    const char *dbc, *irt;
  } cases[] = {{"X:\\FIRMA.26\\DATA\\SKLAD.DBC", "X:\\FIRMA.irt"},
               {"X:\\FIRMA\\DATA\\SKLAD.DBC", "X:\\FIRMA\\DATA\\SKLAD.irt"},
               {"X:\\FIRMA\\DATA\\SKLAD", "X:\\FIRMA\\DATA\\SKLAD.irt"},
               {"C:\\A\\B.C.DBC", "C:\\A\\B.irt"}};
  for (const auto& c : cases) EXPECT_EQ(trav::indexListName(c.dbc), c.irt) << c.dbc;
}

TEST(IndexList, SavingWritesTheColumnsAndRowsAReaderSees) {
  Firm f;
  auto o = f.make();
  ASSERT_TRUE(o->vytvorzoznamindexov());
  EXPECT_EQ(o->cdbcname, "X:\\FIRMA.26\\DATA\\sklad.dbc");
  EXPECT_EQ(o->fcdbcdirectory, "X:\\FIRMA.26\\DATA\\");
  EXPECT_EQ(o->ctabindex, "X:\\FIRMA.irt");
  EXPECT_FALSE(xb::session().used("curMetadata"));  // closed after the save
  std::string irt = f.dir / "x/FIRMA.irt";
  ASSERT_TRUE(fs::exists(irt));
  EXPECT_FALSE(fs::exists(f.dir / "h.irt"));  // the scratch folder's own dot does not count
  int rc = 0;
  std::string out = xbtest::runPython(R"PY(
import sys
from dbfread import DBF
t = DBF(sys.argv[1], char_decode_errors='strict', encoding='cp1250')
print(' '.join('%s:%s%d.%d' % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))
for r in t:
    print('|'.join(str(v).strip() for v in r.values()))
)PY",
                                      &rc, {irt});
  ASSERT_EQ(rc, 0) << out;
  std::string expected =
      "TABLENAME:C128.0 TABLEPATH:C128.0 TAGNUMBER:N3.0 TAGNAME:C10.0 TAGTYPE:C10.0 TAGAD:C10.0 "
      "TAGEXPRESS:C128.0 TAGFOR:C128.0 RELPARTBL:C128.0 RELPARTAG:C10.0 RELREFUDI:C6.0\n"
      "DOKLADY|doklady.dbf|1|DOKLAD|PRIMARY|ASCENDING|doklad||||\n"
      "DOKLADY|doklady.dbf|2|DOKPAR|CANDIDATE|ASCENDING|doklad+partner|!EMPTY(partner)|||\n"
      "DOKLADY|doklady.dbf|3|PARTNER|FOREIGN|ASCENDING|partner||PARTNER|PARTNER|RC\n"
      "PARTNER|partner.dbf|1|PARTNER|PRIMARY|ASCENDING|partner||||\n"
      "PARTNER|partner.dbf|2|NAZOV|REGULAR|DESCENDING|UPPER(nazov)|!EMPTY(nazov)|||\n"
      "PARTNER|partner.dbf|3|NAZUNI|UNIQUE|ASCENDING|nazov||||\n";
  EXPECT_EQ(xb::lower(out), xb::lower(expected));  // the engine keeps names in its own case
}

TEST(IndexList, AFailedSaveKeepsTheOldFile) {
  Firm f;
  auto o = f.make();
  ASSERT_TRUE(o->vytvorzoznamindexov());
  std::string irt = f.dir / "x/FIRMA.irt";
  std::string before = xbtest::readFile(irt);
  // The place of the new file is taken by a folder: the rename fails.
  fs::create_directories(irt + ".new/blocked");
  o->Init();
  EXPECT_FALSE(o->vytvorzoznamindexov());
  EXPECT_EQ(xbtest::readFile(irt), before);
}

TEST(IndexList, ATableHeldByAnotherProcessKeepsTheOldList) {
  Firm f;
  auto o = f.make();
  ASSERT_TRUE(o->vytvorzoznamindexov());
  std::string irt = f.dir / "x/FIRMA.irt";
  std::string before = xbtest::readFile(irt);
  {
    auto t = xb::dbf::Table::open(f.table("partner"), xb::dbf::OpenMode::Exclusive);
    xb::cdx::StructuralIndex::of(*t)->deleteTag("NAZUNI");
    t->close();
  }
  {
    Holder holder(f.table("doklady"));
    ASSERT_TRUE(holder.ok());
    o->Init();
    EXPECT_FALSE(o->vytvorzoznamindexov());
    EXPECT_EQ(o->ctextchyby, "DOKLADY - prístup zamietnutý");
    EXPECT_EQ(xbtest::readFile(irt), before);
  }
  o->Init();
  EXPECT_TRUE(o->vytvorzoznamindexov());  // free again: the new design is written
  EXPECT_NE(xbtest::readFile(irt), before);
}

TEST(IndexRebuild, EveryTagKeyAndRelationComesBackAfterAllWereDeleted) {
  Firm f;
  auto o = f.make();
  auto before = std::make_pair(f.tags("partner"), f.tags("doklady"));
  ASSERT_TRUE(o->vytvorzoznamindexov());
  f.dropAllTags();
  // A deleted record, and primkey values that no longer follow the records.
  f.deleteRecord("partner", 2);
  EXPECT_TRUE(f.db().listObjects("RELATION").empty());
  o->Init();
  o->vysledky.clear();
  int routed = 0;
  xb::setErrorHandler([&](const xb::Error&) { ++routed; });
  ASSERT_TRUE(o->preindexuj());
  ASSERT_TRUE(bool(xb::errorHandler()));  // the caller's routing is back
  xb::errorHandler()(xb::Error(1, "x"));
  EXPECT_EQ(routed, 1);
  xb::setErrorHandler({});
  for (const auto& line : o->vysledky) EXPECT_TRUE(line.ends_with(" - OK") || line.ends_with("-OK")) << line;
  EXPECT_EQ(o->vysledky.size(), 2u + 6u);  // two packs, six tags

  // Regular and unique tags with their FOR and order, keys ascending, the foreign key last.
  auto p = f.tags("partner");
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].name, "PARTNER");
  EXPECT_TRUE(p[0].candidate);
  EXPECT_EQ(p[1].name, "NAZOV");
  EXPECT_EQ(xb::upper(p[1].forExpr), "!EMPTY(NAZOV)");
  EXPECT_TRUE(p[1].descending);
  EXPECT_TRUE(p[2].unique);
  auto d = f.tags("doklady");
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[1].name, "DOKPAR");
  EXPECT_TRUE(d[1].candidate);
  EXPECT_EQ(d[1].forExpr, "");  // a key comes back without its filter
  EXPECT_EQ(d[2].name, "PARTNER");
  EXPECT_FALSE(d[2].candidate);
  EXPECT_EQ(f.db().getProp("partner", "TABLE", "PrimaryKey").str(), "PARTNER");
  EXPECT_EQ(f.db().getProp("doklady", "TABLE", "PrimaryKey").str(), "DOKLAD");
  EXPECT_EQ(f.db().listObjects("RELATION"), (Rows{{"DOKLADY", "PARTNER", "PARTNER", "PARTNER", ""}}));

  // The deleted record went; the numeric primkey is 1, 2, 3; the text one stays.
  EXPECT_EQ(f.column("partner", "partner"), (std::vector<std::string>{"P003", "P002", "P004"}));
  EXPECT_EQ(f.column("partner", "primkey"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(f.column("doklady", "primkey"), (std::vector<std::string>{"X-2", "X-1", "X-3"}));
  // Every tag seeks its rows again.
  EXPECT_TRUE(f.seeks("partner", "PARTNER", Value::character("P004")));
  EXPECT_TRUE(f.seeks("partner", "NAZOV", Value::character("DELTA")));
  EXPECT_FALSE(f.seeks("partner", "NAZOV", Value::character("ALFA")));  // its record was packed
  EXPECT_TRUE(f.seeks("doklady", "DOKPAR", Value::character("D3")));
  EXPECT_EQ(f.walk("doklady", "PARTNER", "doklad"), (std::vector<std::string>{"D2", "D3", "D1"}));
  EXPECT_EQ(f.walk("partner", "NAZOV", "partner"), (std::vector<std::string>{"P003", "P004"}));
  EXPECT_TRUE(f.tags("sklad").empty());
  EXPECT_FALSE(fs::exists(f.data + "/_preindex"));  // the copies of a finished rebuild are gone
}

TEST(IndexRebuild, WithoutPackingDeletedRecordsStayAndTagsAreStillRebuilt) {
  Firm f;
  auto o = f.make();
  ASSERT_TRUE(o->vytvorzoznamindexov());
  f.deleteRecord("partner", 2);
  o->lcipack = false;
  o->Init();
  ASSERT_TRUE(o->preindexuj());
  EXPECT_EQ(f.column("partner", "partner").size(), 4u);
  EXPECT_EQ(f.column("partner", "primkey"), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(f.tags("partner").size(), 3u);
  EXPECT_TRUE(f.seeks("partner", "PARTNER", Value::character("P001")));
}

TEST(IndexRebuild, DuplicatePrimaryKeysAreRepairedAndTheRemovedRecordKept) {
  Firm f;
  auto o = f.make();
  ASSERT_TRUE(o->vytvorzoznamindexov());
  f.dropAllTags();
  {
    auto t = xb::dbf::Table::open(f.table("partner"), xb::dbf::OpenMode::Exclusive);
    auto r = t->blank();
    r.set(0, Value::character("P001"));
    r.set(1, Value::character("Druhy"));
    t->append(r);  // record 5 repeats the key of record 2
    t->close();
  }
  o->Init();
  o->vysledky.clear();
  ASSERT_TRUE(o->preindexuj());
  std::string line;
  for (const auto& l : o->vysledky)
    if (l.find("primárny kľúč PARTNER tabuľky PARTNER") != std::string::npos) line = l;
  EXPECT_TRUE(line.starts_with("Indexujem - primárny kľúč PARTNER tabuľky PARTNER")) << line;
  EXPECT_TRUE(line.ends_with(" - OK")) << line;
  EXPECT_NE(line.find("1"), std::string::npos) << line;  // the count removed
  EXPECT_NE(line.find("_dupl_partner.dbf"), std::string::npos) << line;
  // Lowest record number stays, in key order; the key is there again.
  EXPECT_EQ(f.column("partner", "partner"), (std::vector<std::string>{"P001", "P002", "P003", "P004"}));
  EXPECT_EQ(f.column("partner", "nazov"), (std::vector<std::string>{"Alfa", "", "Gama", "Delta"}));
  EXPECT_EQ(f.tags("partner").size(), 3u);
  EXPECT_EQ(f.db().getProp("partner", "TABLE", "PrimaryKey").str(), "PARTNER");
  // The removed record is in the side table of the working folder.
  auto side = xb::dbf::Table::open(f.data + "/_dupl_partner.dbf", xb::dbf::OpenMode::ReadOnly);
  ASSERT_EQ(side->recordCount(), 1u);
  EXPECT_EQ(xb::alltrim(side->get(1, "nazov").str()), "Druhy");
}

TEST(IndexRebuild, TableHeldByAnotherProcessIsReportedAndTheNextRowsFollow) {
  Firm f;
  auto o = f.make();
  ASSERT_TRUE(o->vytvorzoznamindexov());
  f.dropAllTags();
  xb::dbc::databases().closeAll();
  xb::dbc::databases().open(f.dbc);
  Holder holder(f.table("doklady"));
  ASSERT_TRUE(holder.ok());
  o->Init();
  o->vysledky.clear();
  ASSERT_TRUE(o->preindexuj());
  int denied = 0;
  for (const auto& l : o->vysledky) {
    if (l.find("DOKLADY") != std::string::npos) {
      EXPECT_TRUE(l.ends_with("prístup zamietnutý")) << l;
      ++denied;
    } else {
      EXPECT_TRUE(l.ends_with("OK")) << l;
    }
  }
  EXPECT_EQ(denied, 4);  // the pack and the three tags
  EXPECT_EQ(f.tags("partner").size(), 3u);
  // Progress followed the rebuild on the active form.
  EXPECT_EQ(f.host->totals, std::vector<double>{6});
  EXPECT_EQ(f.host->steps, (std::vector<double>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_NE(std::find(f.host->texts.begin(), f.host->texts.end(), "Indexujem - primárny kľúč PARTNER tabuľky PARTNER"),
            f.host->texts.end());
}

TEST(IndexRebuild, WithoutAnIndexListNothingIsPackedOrRebuilt) {
  Firm f;
  f.deleteRecord("partner", 1);
  auto o = f.make();
  o->vysledky.clear();
  ASSERT_TRUE(o->preindexuj());
  EXPECT_TRUE(o->vysledky.empty());
  EXPECT_EQ(f.column("partner", "partner").size(), 4u);
  EXPECT_EQ(f.column("partner", "primkey"), (std::vector<std::string>{"30", "10", "20", "40"}));
  EXPECT_EQ(xb::os::defaultFolder(), f.dir.str());
}

TEST(IndexList, AContainerUnderNoMappedDriveKeepsItsListBesideIt) {
  xb::RuntimeScope scope;
  xbtest::TempDir dir("h.ost");
  fs::create_directories(dir / "fir.ma");
  auto& db = xb::dbc::databases().create(dir / "fir.ma/sklad.dbc");
  xb::dbc::TableSpec p{"partner", "", {col("partner", 'C', 6)}, {{"partner", "partner", true, ""}}};
  db.createTable(p);
  trav::registerIndex();
  auto o = std::static_pointer_cast<trav::index>(xb::createObject("index"));
  ASSERT_TRUE(o->vytvorzoznamindexov());
  EXPECT_TRUE(fs::exists(dir / "fir.ma/sklad.irt"));
  o->Init();
  ASSERT_TRUE(o->preindexuj());
  EXPECT_EQ(o->vysledky.back(), "Indexujem - primárny kľúč PARTNER tabuľky PARTNER - OK");
  xb::dbc::databases().closeAll();
}

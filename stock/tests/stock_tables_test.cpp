// The stock tables on disk: the container `sklad` built from the
// definitions with the firm's key widths, the layer tags searched with the
// keys of layerKeys() by a fresh runtime, an independent reader's view of
// every table, the two views over a small fixture, and the opener of posted
// tables on both storages.
#include "stock/stock_tables.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "frame/opendbf.h"
#include "stock/tests/stock_test_support.h"
#include "xbase/data/session.h"
#include "xbase/dbc/database.h"
#include "xbase/text/strings.h"

using namespace trav;
using namespace trav::stock;
using namespace trav::stocktest;

namespace {

// Each code here becomes a stav column in druh_skl and a row in sklady. The tests expect the
// lzakazkovy flag to be set for XXX and clear for 001, so the list needs both sorts of warehouse.
const std::vector<std::string> kWarehouses = {"001", "002", "XXX"};

// Opens the table in a work area of its own, so a test can hold references to several cursors at
// once, as the view fixture does with headers, movements, pairings and cards.
xb::Cursor& useTable(const std::string& name, bool exclusive = false) {
  xb::UseOptions o;
  o.table = name;
  o.newArea = true;
  o.exclusive = exclusive;
  return xb::session().use(o);
}

// Turns column names into field positions and appends the row in one call. ASSERT_GE leaves only
// this helper: an unknown column marks the test failed and adds no row, but the calling test goes
// on. Columns not named in cells are left to append.
void addRow(xb::Cursor& c, const std::vector<std::pair<std::string, Value>>& cells) {
  std::vector<std::pair<int, Value>> v;
  for (const auto& [n, x] : cells) {
    int i = c.fieldIndex(n);
    ASSERT_GE(i, 0) << n;
    v.emplace_back(i, x);
  }
  c.append(v);
  c.flush();
}

// The four widths are set before any definition is asked for, because the definitions take them
// from the application object when they are called. The values differ from the defaults that the
// later tests rely on (6 for the card number, 20 for the key).
TEST(StockTables, WidthsFollowTheFirm) {
  Firm f;
  f.app->npmsklcis = 10;
  f.app->npmkluc = 36;
  f.app->npmpartner = 8;
  f.app->npmfa = 16;
  auto widthOf = [](const xb::dbc::TableSpec& t, const std::string& col) {
    for (const auto& c : t.fields)
      if (c.name == col) return c.width;
    // A missing column yields -1, which matches no expected width, so it fails the comparison.
    return -1;
  };
  EXPECT_EQ(widthOf(sklPoh(), "skl_cislo"), 10);
  EXPECT_EQ(widthOf(sklPoh(), "kluc"), 36);
  EXPECT_EQ(widthOf(skladLayers(), "kluc"), 36);
  EXPECT_EQ(widthOf(sklPnc(), "skl_cislo"), 10);
  EXPECT_EQ(widthOf(sklDokl(), "partner"), 8);
  EXPECT_EQ(widthOf(sklDokl(), "faktura"), 16);
  EXPECT_EQ(widthOf(sklDokl(), "id_dl"), 14);
  EXPECT_EQ(widthOf(druhSkl(kWarehouses), "skl_cislo"), 10);
  // The druh key is card, price, key and date run together at fixed widths: "42" padded to 10, 1.5
  // as "     1.500" in 10, "A" padded to 36, then the Julian day 2461115, 63 characters in all.
  // The datum key leaves out the price and has 53. Changing a width or the padding shifts every
  // later part, and exact seeks stop matching.
  LayerKeys k = layerKeys("42", 1.5, "A", xb::julianFromYmd(2026, 3, 15));
  EXPECT_EQ(k.druh, std::string("42") + std::string(8, ' ') + "     1.500" + "A" + std::string(35, ' ') + "2461115");
  EXPECT_EQ(k.datum, std::string("42") + std::string(8, ' ') + "A" + std::string(35, ' ') + "2461115");
  // A name outside the stock set throws instead of giving back an empty definition.
  EXPECT_THROW(tableSpec("partner", kWarehouses), xb::Error);
}

TEST(StockTables, LayerFoundByTheKeysOfBothTagsAfterReopening) {
  Firm f;
  std::string err;
  ASSERT_TRUE(createStockDatabase(f.dir.str(), kWarehouses, &err)) << err;
  {
    // The three layers differ in just enough to tell the hits apart: the second shares card and
    // key with the first but has another date and price, the third has only another card. The
    // quantities 3, 1 and 2 show which row a seek landed on.
    xb::Cursor& c = useTable("sklad");
    addRow(c, {{"skl_cislo", C("    42")}, {"sklad", C("001")}, {"kluc", C("K1")}, {"datum", D(2026, 3, 15)},
               {"mnozstvo", N(3)}, {"nak_cena", N(12.5)}});
    addRow(c, {{"skl_cislo", C("    42")}, {"sklad", C("001")}, {"kluc", C("K1")}, {"datum", D(2026, 3, 1)},
               {"mnozstvo", N(1)}, {"nak_cena", N(11)}});
    addRow(c, {{"skl_cislo", C("    43")}, {"sklad", C("001")}, {"kluc", C("K1")}, {"datum", D(2026, 3, 15)},
               {"mnozstvo", N(2)}, {"nak_cena", N(12.5)}});
  }
  // The restart makes the seeks below run on tags read back from disk, not on state left over from
  // the appends.
  f.restart();
  xb::Cursor& c = useTable("sklad");
  // The expected keys are spelled out by hand at the default widths, 6 + 10 + 20 + 7 = 43
  // characters for druh and 33 for datum. The seeks use these literals, so they check the stored
  // tags separately from layerKeys().
  const std::string druh = "    42" + std::string("    12.500") + "K1" + std::string(18, ' ') + "2461115";
  const std::string datum = "    42" + std::string("K1") + std::string(18, ' ') + "2461115";
  LayerKeys k = layerKeys("    42", 12.5, "K1", xb::julianFromYmd(2026, 3, 15));
  EXPECT_EQ(k.druh, druh);
  EXPECT_EQ(k.datum, datum);
  for (auto [tag, key] : {std::pair{"druh", druh}, std::pair{"datum", datum}}) {
    c.setOrder(tag);
    ASSERT_TRUE(c.seek(C(key))) << tag;
    EXPECT_EQ(c.get("skl_cislo").str(), "    42") << tag;
    EXPECT_DOUBLE_EQ(c.get("mnozstvo").toDouble(), 3) << tag;
    EXPECT_EQ(c.get("datum").julian(), xb::julianFromYmd(2026, 3, 15)) << tag;
  }
  // FIFO order within a card and key: the older layer first.
  c.setOrder("datum");
  // Only the first 8 characters of the key are given, so the seek lands on the first entry with
  // that prefix. 1 March is day 2461101 and sorts before 2461115, although its row was appended
  // second; record order would have given 15 March.
  ASSERT_TRUE(c.seek(C("    42K1")));
  EXPECT_EQ(c.get("datum").julian(), xb::julianFromYmd(2026, 3, 1));
  // A price that no layer has is not found.
  c.setOrder("druh");
  EXPECT_FALSE(c.seek(C(layerKeys("    42", 12.4, "K1", xb::julianFromYmd(2026, 3, 15)).druh)));
}

TEST(StockTables, WorkCursorOfLayersSearchedWithTheSameKeys) {
  Firm f;
  // The key width must be set before skladLayers() and layerKeys() are called, so that the
  // cursor's column, its tags and the search keys all use 10. A change in between would pad the
  // search key differently from the index.
  f.app->npmkluc = 10;
  std::vector<xb::dbf::FieldDef> defs;
  for (const auto& c : skladLayers().fields) defs.push_back(xb::dbf::field(c.name, c.type, c.width, c.decimals));
  xb::Cursor& c = xb::session().createCursor("sklad", defs);
  addRow(c, {{"skl_cislo", C("    42")}, {"kluc", C("K1")}, {"datum", D(2026, 3, 15)}, {"nak_cena", N(12.5)},
             {"mnozstvo", N(3)}});
  addRow(c, {{"skl_cislo", C("    42")}, {"kluc", C("K1")}, {"datum", D(2026, 2, 1)}, {"nak_cena", N(9)},
             {"mnozstvo", N(1)}});
  // The tags are built after both rows are in, so this covers indexing a cursor that already holds
  // data.
  indexLayerTags(c);
  c.setOrder("druh");
  ASSERT_TRUE(c.seek(C(layerKeys("    42", 12.5, "K1", xb::julianFromYmd(2026, 3, 15)).druh)));
  EXPECT_DOUBLE_EQ(c.get("mnozstvo").toDouble(), 3);
  c.setOrder("datum");
  // The price passed is 0 while the layer costs 9. It is still found, because the datum key has no
  // price in it.
  ASSERT_TRUE(c.seek(C(layerKeys("    42", 0, "K1", xb::julianFromYmd(2026, 2, 1)).datum)));
  EXPECT_DOUBLE_EQ(c.get("mnozstvo").toDouble(), 1);
}

TEST(StockTables, ContainerHoldsEveryTableCaptionKindAndView) {
  Firm f;
  ASSERT_TRUE(createStockDatabase(f.dir.str(), kWarehouses));
  // The database is used without being opened first: a successful installation has to leave the
  // new container open and current.
  auto* db = xb::dbc::databases().current();
  ASSERT_TRUE(db);
  auto tables = db->listObjects("TABLE");
  EXPECT_EQ(tables.size(), stockTableNames().size());
  auto views = db->listObjects("VIEW");
  ASSERT_EQ(views.size(), 2u);
  for (const auto& code : kWarehouses) {
    // Field names use the code in lower case while the caption keeps it as given: XXX gives the
    // field stavxxx with the caption "Stav - XXX".
    EXPECT_EQ(db->getProp("druh_skl.stav" + xb::lower(code), "FIELD", "Caption").str(), "Stav - " + code);
  }
  xb::Cursor& d = useTable("druh_skl");
  EXPECT_EQ(d.fieldType("stav002"), 'N');
  EXPECT_EQ(d.fieldWidth("stav002"), 10);
  EXPECT_EQ(d.fieldDecimals("stav002"), 3);
  EXPECT_EQ(d.fieldWidth("skl_cislo"), 6);

  xb::Cursor& k = useTable("skl_kfg");
  std::vector<std::string> codes;
  // The kinds are read before any tag is chosen, and the whole list is compared, so a missing,
  // extra or reordered kind fails here.
  for (k.goTop(); !k.eof(); k.skip()) codes.push_back(k.get("c_poh").str());
  EXPECT_EQ(codes, (std::vector<std::string>{"01", "02", "07", "08", "09", "15", "17", "19", "20", "91"}));
  k.setOrder("c_poh");
  ASSERT_TRUE(k.seek(C("09")));
  EXPECT_FALSE(k.get("pouz").asBool());  // transfers are not offered in the lists
  ASSERT_TRUE(k.seek(C("07")));
  EXPECT_EQ(k.get("pr_vyd").str(), "P");

  xb::Cursor& s = useTable("sklady");
  s.setOrder("sklad");
  ASSERT_TRUE(s.seek(C("XXX")));
  EXPECT_TRUE(s.get("lzakazkovy").asBool());
  ASSERT_TRUE(s.seek(C("001")));
  EXPECT_FALSE(s.get("lzakazkovy").asBool());

  // A second installation over the same folder fails and leaves the first intact.
  xb::session().closeTables();
  // Tables are closed first, then the container, so the second installation starts with nothing
  // open and has to refuse because of the files in the folder.
  xb::dbc::databases().closeAll();
  std::string err;
  EXPECT_FALSE(createStockDatabase(f.dir.str(), kWarehouses, &err));
  EXPECT_FALSE(err.empty());
  for (const auto& t : stockTableNames()) EXPECT_TRUE(xbtest::fs::exists(f.path(t + ".dbf"))) << t;
  EXPECT_TRUE(xbtest::fs::exists(f.path("sklad.dbc")));
  EXPECT_TRUE(xbtest::fs::exists(f.path("sklad.cdx")));
}

// A whole stock database in `folder`: every table, its tags and the kinds.
void expectWhole(const std::string& folder) {
  // Everything is opened by full path, because the folder may be a subfolder of the firm's and not
  // the current one. It must be called with no container of that folder still open if the check is
  // to read the files from disk.
  auto& db = xb::dbc::databases().open(folder + "/sklad.dbc");
  EXPECT_EQ(db.listObjects("TABLE").size(), stockTableNames().size());
  EXPECT_EQ(db.listObjects("VIEW").size(), 2u);
  xb::UseOptions o;
  o.table = folder + "/sklad.dbf";
  o.newArea = true;
  xb::Cursor& c = xb::session().use(o);
  // The two tags are druh and datum, which the layer searches depend on.
  EXPECT_EQ(c.orderNames().size(), 2u);
  o.table = folder + "/skl_kfg.dbf";
  xb::Cursor& k = xb::session().use(o);
  EXPECT_EQ(k.reccount(), movementKinds().size());
  // Closing everything lets the caller go on to another folder; the kill test calls this once per
  // delay.
  xb::session().closeTables();
  xb::dbc::databases().closeAll();
}

TEST(StockTables, TwoInstallationsAtOnceLeaveOneWholeDatabase) {
  Firm f;
  auto results = inTwoProcesses(f.dir.str(), [&](int) {
    // Each process starts from a fresh runtime instead of sharing the state set up by the test
    // before the split.
    f.restart();
    std::string err;
    return createStockDatabase(f.dir.str(), kWarehouses, &err) ? std::string("ok") : "failed: " + err;
  });
  int ok = 0;
  // Exactly one process may report ok. Two would mean that both believed they owned the folder,
  // none that they blocked each other.
  for (int i = 0; i < 2; ++i) ok += results[size_t(i)] == "ok";
  EXPECT_EQ(ok, 1);
  f.restart();
  expectWhole(f.dir.str());
  // rfind with position 0 returns 0 only when the name starts with "_sklad", so this demands that
  // neither the winner nor the loser left its stage directory behind.
  for (const auto& e : xbtest::fs::directory_iterator(f.dir.str()))
    EXPECT_NE(e.path().filename().string().rfind("_sklad", 0), 0u) << e.path();
}

TEST(StockTables, AnExistingTableOfTheSetStopsTheInstallationUntouched) {
  Firm f;
  xbtest::writeFile(f.path("druh_skl.dbf"), "someone else's cards");
  std::string err;
  EXPECT_FALSE(createStockDatabase(f.dir.str(), kWarehouses, &err));
  // The message has to name the file in the way, so that the user can tell which table stopped the
  // installation.
  EXPECT_NE(err.find("druh_skl.dbf"), std::string::npos) << err;
  EXPECT_EQ(xbtest::readFile(f.path("druh_skl.dbf")), "someone else's cards");
  std::vector<std::string> left;
  for (const auto& e : xbtest::fs::directory_iterator(f.dir.str())) left.push_back(e.path().filename().string());
  // The directory listing must hold that one file alone, which rules out both a leftover stage and
  // tables created before the clash was noticed.
  EXPECT_EQ(left, std::vector<std::string>{"druh_skl.dbf"});
}

TEST(StockTables, InstallationKilledPartWayLeavesTheFolderAsItWas) {
  Firm f;
  // The delays spread the kill over the run, from possibly before the child has done anything to
  // possibly after it has finished. Timing varies between machines, so no outcome is tied to a
  // delay; the checks below accept every allowed state.
  for (int delayMs : {0, 2, 5, 10, 20, 40}) {
    SCOPED_TRACE(delayMs);
    // Each delay gets its own folder, so what one killed run leaves cannot influence the next.
    std::string folder = f.path("firm" + std::to_string(delayMs));
    xbtest::fs::create_directories(folder);
    // A file that is not part of the stock set must survive the killed run, the clearing after it
    // and the new installation.
    xbtest::writeFile(folder + "/poznamky.txt", "the firm's own file");
    pid_t pid = ::fork();
    if (pid == 0) {
      // The child leaves through _exit, so it never returns into the test loop and does not run
      // the parent's exit handlers or destructors a second time.
      f.restart();
      createStockDatabase(folder, kWarehouses);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ::kill(pid, SIGKILL);
    // The child must be reaped before the folder is examined; after that it can write nothing
    // more. The status is not checked, since both a kill and a normal exit are valid.
    int st = 0;
    ::waitpid(pid, &st, 0);
    // Either the child finished, or the firm folder has none of the files,
    // or the kill came while it linked them: then its stage is still there
    // and the next installation clears exactly what the dead run linked.
    bool staged = false;
    for (const auto& e : xbtest::fs::directory_iterator(folder))
      if (e.is_directory() && e.path().filename().string().rfind("_sklad", 0) == 0) staged = true;
    bool container = xbtest::fs::exists(folder + "/sklad.dbc");
    // This makes the container the marker of an installation: without sklad.dbc no table may be
    // present, so the container has to reach the folder before the first table does.
    if (!container)
      for (const auto& t : stockTableNames()) EXPECT_FALSE(xbtest::fs::exists(folder + "/" + t + ".dbf")) << t;
    if (!container) {
      std::string err;
      ASSERT_TRUE(createStockDatabase(folder, kWarehouses, &err)) << err;
      // The container is closed so that expectWhole() opens it again from the folder.
      xb::dbc::databases().closeAll();
    } else if (staged) {
      // builds again, or finds the whole database the dead run had linked
      std::string err;
      // With both a container and a stage present, two results are right: the installation
      // succeeds after clearing, or it refuses and names sklad.dbc because the database was
      // already complete. Either way expectWhole() must then pass.
      if (!createStockDatabase(folder, kWarehouses, &err)) EXPECT_NE(err.find("sklad.dbc"), std::string::npos) << err;
      xb::dbc::databases().closeAll();
    }
    // A container without a stage comes straight here, with no second installation: the child's
    // own work must already be whole.
    expectWhole(folder);
    EXPECT_EQ(xbtest::readFile(folder + "/poznamky.txt"), "the firm's own file");
    for (const auto& e : xbtest::fs::directory_iterator(folder))
      EXPECT_NE(e.path().filename().string().rfind("_sklad", 0), 0u) << "a stage was left: " << e.path();
  }
}

TEST(StockTables, AnotherReaderSeesTheSameColumnsAndRows) {
  Firm f;
  ASSERT_TRUE(createStockDatabase(f.dir.str(), kWarehouses));
  {
    xb::Cursor& c = useTable("skl_poh");
    addRow(c, {{"id_dl", C("000001_AAAAAA")}, {"skl_cislo", C("    42")}, {"pr_vyd", C("V")},
               {"mnozstvo", N(-2.5)}, {"nak_cena", N(12.5)}, {"sklad", C("001")}, {"kluc", C("K1")}});
  }
  f.restart();
  // Strict cp1250 decoding makes any undecodable byte fail the script. Dates and other values JSON
  // cannot hold become strings. The result is keyed by file name without ".dbf"; column names are
  // lowered in the field list but kept as stored in the rows, which is why the rows are read below
  // with names like C_POH.
  std::string script = R"(
import json, sys, dbfread
out = {}
for path in sys.argv[1:]:
    t = dbfread.DBF(path, load=True, char_decode_errors='strict', encoding='cp1250')
    rows = []
    for r in t.records:
        rows.append({k: (v if isinstance(v, (str, int, float, bool)) or v is None else str(v)) for k, v in r.items()})
    out[path.rsplit('/', 1)[-1][:-4]] = {
        'fields': [[f.name.lower(), f.type, f.length, f.decimal_count] for f in t.fields], 'rows': rows}
print(json.dumps(out))
)";
  std::vector<std::string> args;
  for (const auto& t : stockTableNames()) args.push_back(f.path(t + ".dbf"));
  int rc = -1;
  std::string out = xbtest::runPython(script, &rc, args);
  ASSERT_EQ(rc, 0) << out;
  auto j = nlohmann::json::parse(out);
  for (const auto& t : stockTableNames()) {
    SCOPED_TRACE(t);
    xb::dbc::TableSpec spec = tableSpec(t, kWarehouses);
    const auto& fields = j[t]["fields"];
    ASSERT_EQ(fields.size(), spec.fields.size());
    // Columns are compared by position, so their order on disk must match the definition as well
    // as name, type, width and decimals.
    for (size_t i = 0; i < spec.fields.size(); ++i) {
      EXPECT_EQ(fields[i][0].get<std::string>(), spec.fields[i].name);
      EXPECT_EQ(fields[i][1].get<std::string>(), std::string(1, spec.fields[i].type));
      EXPECT_EQ(fields[i][2].get<int>(), spec.fields[i].width);
      EXPECT_EQ(fields[i][3].get<int>(), spec.fields[i].decimals);
    }
    // A fresh installation fills only the kinds and the warehouses, 10 and 3 rows here; skl_poh
    // has the one row added above and every other table must be empty.
    size_t rows = t == "skl_kfg" ? movementKinds().size() : t == "sklady" ? kWarehouses.size() : t == "skl_poh" ? 1 : 0;
    EXPECT_EQ(j[t]["rows"].size(), rows);
  }
  const auto& kfg = j["skl_kfg"]["rows"];
  // The rows must stand in the file in the order of movementKinds(), as no tag is involved in this
  // reading.
  for (size_t i = 0; i < movementKinds().size(); ++i) {
    EXPECT_EQ(kfg[i]["C_POH"].get<std::string>(), movementKinds()[i].c_poh);
    EXPECT_EQ(kfg[i]["POHYB"].get<std::string>(), movementKinds()[i].pohyb);
    EXPECT_EQ(kfg[i]["POUZ"].get<bool>(), movementKinds()[i].pouz);
  }
  const auto& poh = j["skl_poh"]["rows"][0];
  EXPECT_EQ(poh["SKL_CISLO"].get<std::string>(), "    42");
  EXPECT_DOUBLE_EQ(poh["MNOZSTVO"].get<double>(), -2.5);
  EXPECT_EQ(poh["KLUC"].get<std::string>(), "K1");
}

TEST(StockTables, ViewsJoinMovementsAndPairingsWithTheirHeaders) {
  Firm f;
  ASSERT_TRUE(createStockDatabase(f.dir.str(), kWarehouses));
  {
    xb::Cursor& h = useTable("skl_dokl");
    addRow(h, {{"id_dl", C("000001_AAAAAA")}, {"dod_list", C("P0001")}, {"datum", D(2026, 3, 2)},
               {"pr_vyd", C("P")}, {"druh_poh", C("07")}, {"sklad", C("001")}, {"zakazka", C("Z1")}});
    addRow(h, {{"id_dl", C("000002_BBBBBB")}, {"dod_list", C("V0001")}, {"datum", D(2026, 3, 9)},
               {"pr_vyd", C("V")}, {"druh_poh", C("01")}, {"sklad", C("001")}, {"zakazka", C("Z2")}});
    xb::Cursor& p = useTable("skl_poh");
    // Two movements share the first header and one has the second, so the join must repeat header
    // 000001_AAAAAA and give three rows.
    addRow(p, {{"id_dl", C("000001_AAAAAA")}, {"skl_cislo", C("    42")}, {"pr_vyd", C("P")}, {"mnozstvo", N(5)}});
    addRow(p, {{"id_dl", C("000001_AAAAAA")}, {"skl_cislo", C("    43")}, {"pr_vyd", C("P")}, {"mnozstvo", N(1)}});
    addRow(p, {{"id_dl", C("000002_BBBBBB")}, {"skl_cislo", C("    42")}, {"pr_vyd", C("V")}, {"mnozstvo", N(2)}});
    xb::Cursor& n = useTable("skl_pnc");
    addRow(n, {{"id_dl", C("000002_BBBBBB")}, {"skl_cislo", C("    42")}, {"pr_vyd", C("V")}, {"mnozstvo", N(2)},
               {"nak_cena", N(12.5)}});
    xb::Cursor& d = useTable("druh_skl");
    addRow(d, {{"skl_cislo", C("    42")}, {"druh", C("Skrutka")}, {"skupina", C("SK1")}, {"location", C("R1")}});
  }
  f.restart();
  xb::dbc::databases().open(f.path("sklad.dbc"));
  // The part before the exclamation mark names the container, the part after it the view, so the
  // container has to be open already.
  xb::Cursor& v = useTable("sklad!spohyby");
  struct Move {
    std::string card, prvyd, dod_list, druh_poh, zakazka;
    int32_t datum;
  };
  std::vector<Move> got;
  for (v.goTop(); !v.eof(); v.skip())
    got.push_back({v.get("skl_cislo").str(), v.get("pr_vyd").str(), xb::rtrim(v.get("dod_list").str()),
                   v.get("druh_poh").str(), xb::rtrim(v.get("zakazka").str()), v.get("datum").julian()});
  ASSERT_EQ(got.size(), 3u);
  // Looks for a row regardless of its position, as the test assumes no order in the view. Together
  // with the count of 3, three different matches leave no room for an extra or doubled row.
  auto has = [&](const Move& m) {
    for (const auto& g : got)
      if (g.card == m.card && g.prvyd == m.prvyd && g.dod_list == m.dod_list && g.druh_poh == m.druh_poh &&
          g.zakazka == m.zakazka && g.datum == m.datum)
        return true;
    return false;
  };
  // Card and direction come from the movement; document number, kind, order and date exist only in
  // the header rows.
  EXPECT_TRUE(has({"    42", "P", "P0001", "07", "Z1", xb::julianFromYmd(2026, 3, 2)}));
  EXPECT_TRUE(has({"    43", "P", "P0001", "07", "Z1", xb::julianFromYmd(2026, 3, 2)}));
  EXPECT_TRUE(has({"    42", "V", "V0001", "01", "Z2", xb::julianFromYmd(2026, 3, 9)}));

  // This view draws on three tables: the date and kind 01 come from the header, the price 12.5
  // from the pairing, and group and location from the card.
  xb::Cursor& w = useTable("sklad!svydajenc");
  w.goTop();
  ASSERT_FALSE(w.eof());
  EXPECT_EQ(w.get("datum").julian(), xb::julianFromYmd(2026, 3, 9));
  EXPECT_EQ(w.get("druh_poh").str(), "01");
  EXPECT_EQ(xb::rtrim(w.get("skupina").str()), "SK1");
  EXPECT_EQ(xb::rtrim(w.get("location").str()), "R1");
  EXPECT_DOUBLE_EQ(w.get("nak_cena").toDouble(), 12.5);
  w.skip();
  EXPECT_TRUE(w.eof());
}

// The SQL data layer as the opener sees it: records what it is asked for
// and fills an empty cursor of the table's columns.
struct RecordingBackend : SqlBackend {
  std::vector<std::pair<std::string, std::string>> asked;  // table, select text
  std::optional<long> tableCount(double, const std::string&) override { return 1; }
  // Records the request at once but creates no cursor; that waits until fill() is called on the
  // member. The caller owns the member.
  std::unique_ptr<SqlCursorMember> createMember(const std::string& table, double, const std::string& cmd) override {
    asked.emplace_back(table, cmd);
    struct Member : SqlCursorMember {
      std::string table, cmd;
      const std::string& selectCmd() const override { return cmd; }
      // Openness is asked of the session under the same alias that fill() creates and
      // closeCursor() closes, so no separate flag can get out of step.
      bool cursorOpen() const override { return xb::session().used(table); }
      void fill() override {
        std::vector<xb::dbf::FieldDef> defs;
        // One warehouse is enough, since the list affects only the stav columns of druh_skl, which
        // this test does not open.
        for (const auto& c : stock::tableSpec(table, {"001"}).fields)
          defs.push_back(xb::dbf::field(c.name, c.type, c.width, c.decimals));
        xb::SelectGuard keep;
        xb::session().createCursor(table, defs);
      }
      void closeCursor() override { xb::session().closeAlias(table); }
    };
    auto m = std::make_unique<Member>();
    m->table = table;
    m->cmd = cmd;
    return m;
  }
  // No connection is made; the test sets the handle itself.
  double connect(const std::string&, const std::string&, const std::string&, const std::string&, bool) override {
    return 0;
  }
};

TEST(StockTables, PostedTablesOpenOnEitherStorage) {
  Firm f;
  ASSERT_TRUE(createStockDatabase(f.dir.str(), kWarehouses));
  // The tables are closed so that openPostedTable() has to open skl_poh itself and set its
  // buffering.
  xb::session().closeTables();
  EXPECT_TRUE(openPostedTable("skl_poh"));
  EXPECT_EQ(bufferingOf("skl_poh"), 5);
  EXPECT_FALSE(openPostedTable("partner"));
  // The name ends up between brackets in the select text, so anything outside the table set must
  // be refused before a statement is built.
  EXPECT_FALSE(openPostedTable("skl_poh]; drop table x; --"));

  Firm g;
  auto be = std::make_shared<RecordingBackend>();
  setSqlBackend(be);
  g.app->lsql = true;
  g.app->sqlhndl = 1;
  // The upper-case name must be lowered before use: the select text has skl_poh, and the later
  // lower-case call finds the same cursor open. Three calls therefore make two requests.
  EXPECT_TRUE(openPostedTable("SKL_POH"));
  EXPECT_TRUE(openPostedTable("sklad"));
  EXPECT_TRUE(openPostedTable("skl_poh"));  // open already: not asked again
  ASSERT_EQ(be->asked.size(), 2u);
  EXPECT_EQ(be->asked[0].second, "select top 0 * from [skl_poh]");
  EXPECT_EQ(be->asked[1].second, "select top 0 * from [sklad]");
  EXPECT_EQ(xb::session().need("skl_poh").reccount(), 0u);
  // The backend is shared by the whole process, so it is taken out again for the tests that run
  // afterwards.
  setSqlBackend(nullptr);
}

}  // namespace

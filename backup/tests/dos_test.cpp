/*
 * Tests the exchange of tables between the DOS layout and the firm's tables in both directions.
 * DosEnv lays out a DOS folder, the mapping tables and firm tables with old rows; convdoswin, or
 * obnovadat around it, makes work copies, sets duplicates aside and replaces the firm's rows. The
 * failure tests use a real write limit, a second user of the table and a killed process, and
 * expect the old rows to survive. Tables are closed before they are read back, partly by a Python
 * reader that shares no code with the library.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>

#include "backup/tests/backup_test_util.h"
#include "backup/zalohy.h"
#include "frame/opendbf.h"
#include "xbase/archive/file_pack.h"

using namespace baktest;
using trav::zalohy;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Has to consist of letters that cp1250 can hold, since readBack decodes with that encoding. A
// letter lost in conversion breaks the comparison of the whole text.
const std::string kLetters = "Žluťoučký kůň úpěl ďábelské ódy ľščťžýáíéäňô ĽŠČŤŽÝÁÍÉÚŇÔĎŘŮĚ";

// The rows of a DBF file as an independent reader sees them: one line per
// row, fields joined by "|".
std::string readBack(const std::string& path, const std::string& encoding, const std::string& fields) {
  // The first output line names all fields of the table, whatever the caller asked for; only the
  // row lines are limited to the fields given. Numbers print as Python floats, so 7 appears as
  // "7.0".
  std::string script = "import dbfread,sys\n"
                       "t=dbfread.DBF(sys.argv[1],encoding='" + encoding + "')\n"
                       "print(','.join(t.field_names))\n"
                       "for r in t:\n"
                       "  print('|'.join(str(r[f]).rstrip() for f in '" + fields + "'.split(',') if f))\n";
  std::string py = path + ".py";
  xbtest::writeFile(py, script);
  // Error output is merged into the result, so a failing script shows up in the text being
  // compared.
  return run("/usr/bin/python3 " + py + " " + path + " 2>&1");
}

// The firm's own layout. Its p_ci and dan are called pred_cena and dan_obr in the DOS table, and
// the conversion has to rename them.
std::vector<xb::FieldDef> cardFields() {
  return {xb::dbf::field("skl_cislo", 'C', 6), xb::dbf::field("druh", 'C', 80), xb::dbf::field("p_ci", 'N', 10, 2),
          xb::dbf::field("dan", 'N', 5, 2)};
}

// Records the progress texts and icons for the tests and does not pass them on to the base class.
struct Conv : zalohy {
  std::vector<std::string> texts, icons;
  void zmentext(const std::string& t) override { texts.push_back(t); }
  void zmenikonu(const std::string& i) override { icons.push_back(i); }
};

// Files of this process may not grow past `bytes` while it lives (root
// included); a write past it fails with EFBIG instead of a signal.
struct FileSizeLimit {
  rlimit was{};
  void (*signalWas)(int) = nullptr;
  // Only the soft limit is lowered, so the destructor can raise it again. SIGXFSZ must be ignored
  // first, because its default action would end the test process at the first write past the
  // limit.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &was);
    signalWas = ::signal(SIGXFSZ, SIG_IGN);
    rlimit r = was;
    r.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &r);
  }
  // The limit goes back before the signal handler. In the other order a write in between could
  // still exceed the low limit with the default action in force.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &was);
    ::signal(SIGXFSZ, signalWas);
  }
};

struct DosEnv : Env {
  std::string dos;
  DosEnv() {
    dos = dir / "DOS";
    fs::create_directories(dos);
    // PARTNER is listed here but gets neither a mapping row nor a DOS file, so the conversion has
    // to pass over it without failing.
    table(firm + "/dabacis.dbf", {xb::dbf::field("alias", 'C', 20)}, {{C("DRUH_SKL")}, {C("STREDIS")}, {C("PARTNER")}});
    // stpolia and npolia are matched by position: pred_cena becomes p_ci and dan_obr becomes dan.
    // The DOS name occurs both with and without its extension. STREDIS has empty lists and no key,
    // so its fields keep their names.
    table(dir / "DBQVTABINI/data29.dbf",
          {xb::dbf::field("daba", 'C', 20), xb::dbf::field("malias", 'C', 20), xb::dbf::field("nazov", 'C', 40),
           xb::dbf::field("stpolia", 'M', 4), xb::dbf::field("npolia", 'M', 4), xb::dbf::field("primkey", 'C', 60)},
          {{C("KMENDAT.DBF"), C("DRUH_SKL"), C("Skladové karty"), C("pred_cena,dan_obr"), C("p_ci,dan"), C("skl_cislo")},
           {C("STREDIS"), C("STREDIS"), C("Strediská"), C(""), C(""), C("")}});
    // The old row is the witness in the tests: it must be gone after a successful conversion and
    // still be there after a failed one.
    table(firm + "/druh_skl.dbf", cardFields(), {{C("999999"), C("stará karta"), N(1), N(20)}});
    table(firm + "/stredis.dbf",
          {xb::dbf::field("stredisko", 'C', 3), xb::dbf::field("key", 'C', 5), xb::dbf::field("parent", 'C', 4)},
          {{C("9"), C(""), C("")}});
    std::vector<std::vector<Value>> cards;
    for (int i = 1; i <= 100; ++i) {
      // Rows 98, 99 and 100 get the keys 48, 49 and 50 again, which leaves 97 distinct keys.
      std::string k = std::to_string(i <= 97 ? i : i - 50);  // the last 3 repeat keys
      cards.push_back({C(xb::padl(k, 6, "0")), C(kLetters), N(i), N(20)});
    }
    dosTable(dos + "/KMENDAT.DBF",
             {xb::dbf::field("skl_cislo", 'C', 6), xb::dbf::field("druh", 'C', 80), xb::dbf::field("pred_cena", 'N', 10, 2),
              xb::dbf::field("dan_obr", 'N', 5, 2)},
             cards);
    // The DOS table has no key or parent column and its codes are unsorted, so the tree in the
    // firm's table has to be built during the conversion.
    dosTable(dos + "/STREDIS.DBF", {xb::dbf::field("stredisko", 'C', 3)}, {{C("12")}, {C("1")}, {C("11")}});
  }
  std::shared_ptr<Conv> converter() {
    auto z = std::make_shared<Conv>();
    z->Init();
    z->cadrzaloha = dos;  // no trailing separator
    return z;
  }
};

}  // namespace

TEST(DosConversion, TablesReplacedWithDuplicatesCountedAndLettersKept) {
  DosEnv e;
  auto z = e.converter();
  EXPECT_TRUE(z->convdoswin());
  std::vector<std::string> counts;
  for (const auto& t : z->texts)
    if (xb::contains(" z ", t)) counts.push_back(t);
  // Each text gives the rows kept and the rows read: 97 of 100 cards after the duplicates went,
  // and 3 of 3 for STREDIS.
  EXPECT_EQ(counts, (std::vector<std::string>{"   97 z   100", "    3 z     3"}));
  EXPECT_EQ(z->icons, (std::vector<std::string>{"vykr", "ok"}));
  xb::session().closeTables();
  std::string out = readBack(e.firm + "/druh_skl.dbf", "cp1250", "SKL_CISLO,DRUH,P_CI");
  // 98 lines are the header and 97 cards.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 98) << out;
  EXPECT_NE(out.find("000001|" + kLetters + "|1.0\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("999999"), std::string::npos);
  // The duplicates are taken out of the work copy CODRUH_SKL, hence the name with DEL in front.
  // The copy itself is removed, but this file stays.
  EXPECT_EQ(rowsOf(xb::os::resolve(z->cadrconvdos) + "/DELCODRUH_SKL.DBF", {"skl_cislo"}).size(), 3u);
  EXPECT_EQ(rowsOf(e.firm + "/stredis.dbf", {"stredisko", "key", "parent"}),
            (Rows{{"1", "1_", "0_"}, {"11", "11_", "1_"}, {"12", "12_", "1_"}}));
  // the work copies are gone
  EXPECT_FALSE(fs::exists(xb::os::resolve(z->cadrconvdos) + "/CODRUH_SKL.DBF"));
}

TEST(DosConversion, AFailingAppendLeavesTheTableAsItWasAndTheNextGoesOn) {
  DosEnv e;
  // The firm's card table has a wide column of its own: its 100 rows need
  // some 30 kB, the work copy in the DOS layout some 10 kB. With files held
  // below 20 kB the copy is made and the append into the card table fails
  // part-way, a real failed write.
  auto fields = cardFields();
  fields.push_back(xb::dbf::field("pozn", 'C', 200));
  table(e.firm + "/druh_skl.dbf", fields, {{C("999999"), C("stará karta"), N(1), N(20), C("")}});
  auto z = e.converter();
  bool converted = true;
  {
    // The limit holds only inside this block, so the checks that follow can write files freely
    // again.
    FileSizeLimit small(20000);
    converted = z->convdoswin();
  }
  EXPECT_FALSE(converted);
  xb::session().closeTables();
  EXPECT_EQ(rowsOf(e.firm + "/druh_skl.dbf", {"skl_cislo", "druh"}), (Rows{{"999999", "stará karta"}}));
  // STREDIS comes after the failed card table and is still converted. The failure shows only in
  // the return value and in the box.
  EXPECT_EQ(rowsOf(e.firm + "/stredis.dbf", {"stredisko"}), (Rows{{"1"}, {"11"}, {"12"}}));
  bool reported = false;
  // Both words must occur in the same box, which ties the message about unchanged data to this
  // table.
  for (const auto& s : e.shown->shown) reported |= xb::contains("DRUH_SKL", s.text) && xb::contains("nezmenené", s.text);
  EXPECT_TRUE(reported);
}

TEST(DosConversion, ATableInUseByAnotherProgramIsLeftAlone) {
  DosEnv e;
  OtherUser other(e.firm + "/druh_skl.dbf", 0, e.dir.str());
  auto z = e.converter();
  EXPECT_FALSE(z->convdoswin());
  // The other user has to let go before the rows are read, otherwise the check itself would meet
  // the locked table.
  other.release();
  xb::session().closeTables();
  EXPECT_EQ(rowsOf(e.firm + "/druh_skl.dbf", {"skl_cislo"}), (Rows{{"999999"}}));
  EXPECT_EQ(rowsOf(e.firm + "/stredis.dbf", {"stredisko"}).size(), 3u);
}

TEST(DosExchange, StockCardsGoOutInTheDosLayoutAndComeBack) {
  Env e;
  table(e.firm + "/druh_skl.dbf", cardFields(),
        {{C("000001"), C("ľščťžýáí"), N(12.5), N(20)}, {C("000002"), C("druhá"), N(3), N(10)}});
  auto z = std::make_shared<zalohy>();
  z->Init();
  z->cadrzapak = e.dir / "OUT";
  fs::create_directories(z->cadrzapak);
  ASSERT_TRUE(trav::opendbf("druh_skl"));
  // The condition uses the firm's field name, not the DOS one. 12.5 passes and 3 does not, so one
  // card goes out.
  EXPECT_TRUE(z->dos_copy("DRUH_SKL", "p_ci > 5"));
  std::string kmendat = z->cadrzapak + "/KMENDAT.DBF";
  {
    std::ifstream f(kmendat, std::ios::binary);
    EXPECT_EQ(f.get(), 0x03);  // the older format, no container link
  }
  std::string out = readBack(kmendat, "cp1250", "SKL_CISLO,PRED_CENA,DAN_OBR");
  EXPECT_EQ(out, "SKL_CISLO,DRUH,PRED_CENA,DAN_OBR\n000001|12.5|20.0\n");
  xb::session().closeTables();
  // The folder just written becomes the source, so the layout change works on the file from
  // dos_copy and turns its field names back.
  z->cadrzaloha = z->cadrzapak;
  EXPECT_TRUE(z->dos_zmenstru("KMENDAT"));
  EXPECT_EQ(rowsOf(kmendat, {"skl_cislo", "druh", "p_ci", "dan"}), (Rows{{"000001", "ľščťžýáí", "12", "20"}}));
  // other tables keep their names
  EXPECT_TRUE(z->dos_zmenstru("PARTNER"));
}

TEST(DosConversion, RestoreOfADosFolderFillsTheFirmsTables) {
  DosEnv e;
  auto z = e.converter();
  z->lcibnovados = true;
  z->lzakkontzal = true;
  // The restore must end in the same state as convdoswin on this folder: the tree built in STREDIS
  // and 97 cards without duplicates.
  EXPECT_TRUE(z->obnovadat());
  xb::session().closeTables();
  std::string out = readBack(e.firm + "/stredis.dbf", "cp1250", "STREDISKO,KEY,PARENT");
  EXPECT_EQ(out, "STREDISKO,KEY,PARENT\n1|1_|0_\n11|11_|1_\n12|12_|1_\n");
  out = readBack(e.firm + "/druh_skl.dbf", "cp1250", "DRUH");
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 98);
  EXPECT_NE(out.find("\n" + kLetters + "\n"), std::string::npos) << out;
}

TEST(DosConversion, AConversionKilledBeforeItsCommitLeavesTheTable) {
  DosEnv e;
  // The converter is created inside the lambda so that it belongs to the run that gets killed.
  int status = killedAtCommit([&] {
    auto z = e.converter();
    z->convdoswin();
  });
  // 9 is the wait status of a process ended by SIGKILL, so the run really was cut off and did not
  // end by itself. The table has to be opened through opendbf before its rows are read, because
  // that is where recovery takes place.
  EXPECT_EQ(status, 9);
  xb::session().closeTables();
  // the next open recovers the unfinished change
  ASSERT_TRUE(trav::opendbf("druh_skl"));
  xb::session().closeTables();
  EXPECT_EQ(rowsOf(e.firm + "/druh_skl.dbf", {"skl_cislo", "druh"}), (Rows{{"999999", "stará karta"}}));
}

TEST(DosRestore, PerFilePackedTablesAreUnpackedIntoTheTarget) {
  DosEnv e;
  std::string packed = e.dir / "PACKED", target = e.dir / "TARGET";
  fs::create_directories(packed);
  std::string err;
  ASSERT_TRUE(xb::archive::packFile(e.dos + "/STREDIS.DBF", packed + "/STREDIS.EPK", xb::archive::PackFormat::Cab, err))
      << err;
  // Only the packed folder exists beforehand, so rozpak has to create the target. It also points
  // adrzdroj at it, so that whatever reads that variable next finds the unpacked tables.
  xb::vars().declarePublic("adrciel").value = C(target);
  xb::vars().declarePublic("adrzdroj").value = C("");
  auto z = e.converter();
  z->lciobnovados = true;
  z->cadrzaloha = packed;
  EXPECT_TRUE(z->rozpak());
  EXPECT_EQ(rowsOf(target + "/STREDIS.DBF", {"stredisko"}).size(), 3u);
  EXPECT_EQ(xb::vars().find("adrzdroj")->value.str(), target);

  // a DOS restore may not go on without leave; from a folder it empties the unpack folder
  z->lpovolobnovu = false;
  EXPECT_FALSE(z->rozpakdos());
  z->lpovolobnovu = true;
  z->cadrrozpak = e.dir / "ODZAL";
  fs::create_directories(z->cadrrozpak);
  // A leftover of an earlier restore. It must disappear, or it could be taken for part of the new
  // one.
  xbtest::writeFile(z->cadrrozpak + "/old.dbf", "x");
  EXPECT_TRUE(z->rozpakdos());
  EXPECT_FALSE(fs::exists(z->cadrrozpak + "/old.dbf"));
}

TEST(DosExchange, ABackupWithTheDosSwitchWritesKmendat) {
  Env e;
  e.catalogue({Cat{"DRUH_SKL"}});
  table(e.firm + "/druh_skl.dbf", cardFields(), {{C("000001"), C("prvá"), N(7), N(20)}, {C("000002"), C("druhá"), N(3), N(10)}});
  std::string out = e.dir / "ZALOHA";
  fs::create_directories(out);
  auto z = std::make_shared<zalohy>();
  // ctypapl is set before Init, while the target folder and ldos are set after it.
  z->ctypapl = "S";
  z->Init();
  z->cadrzaloha = out;
  z->ldos = true;
  ASSERT_TRUE(z->zalohadat());
  // The DOS file replaces the usual one in the backup, it does not come in addition to it.
  EXPECT_FALSE(fs::exists(out + "/DRUH_SKL.DBF"));
  EXPECT_EQ(readBack(out + "/KMENDAT.DBF", "cp1250", "SKL_CISLO,DRUH,PRED_CENA"),
            "SKL_CISLO,DRUH,PRED_CENA,DAN_OBR\n000001|prvá|7.0\n000002|druhá|3.0\n");
}

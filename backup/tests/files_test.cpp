/*
 * Tests the file side of backups: packing tables one by one, splitting one file into cabinet
 * volumes, exporting configuration files and restoring tables with older field names. Most tests
 * set the folders on a zalohy object after Init and call a single step directly, without a whole
 * backup; the payroll test runs a full obnovadat. Results are checked on disk, by unpacking and
 * comparing bytes or by reading rows back.
 */
#include <gtest/gtest.h>

#include "backup/tests/backup_test_util.h"
#include "backup/zalohy.h"
#include "xbase/archive/cab_archive.h"
#include "xbase/archive/file_pack.h"

using namespace baktest;
using trav::zalohy;
using Rows = std::vector<std::vector<std::string>>;

TEST(PerFilePacking, TablesBecomeEpkAndEpt) {
  Env e;
  e.catalogue({Cat{"DRUH_SKL"}, Cat{"PARTNER"}});
  std::string zal = e.dir / "ZAL";
  // A memo field makes this a table of two files, so it packs into an EPK and an EPT; PARTNER has
  // no memo and gets the EPK alone.
  table(zal + "/DRUH_SKL.DBF", {xb::dbf::field("skl_cislo", 'C', 6), xb::dbf::field("pozn", 'M', 4)},
        {{C("000001"), Value::memo("poznámka")}});
  table(zal + "/PARTNER.DBF", {xb::dbf::field("partner", 'C', 6)}, {{C("000001")}});
  auto z = std::make_shared<zalohy>();
  z->ctypapl = "S";
  z->Init();
  z->cadrzaloha = zal;
  z->cadrzapak = e.dir / "PAK";
  // Builds the list of tables that zapak works through, so it has to come first.
  ASSERT_TRUE(z->vytvorzoznamdbf());
  ASSERT_TRUE(z->zapak());
  for (const char* f : {"DRUH_SKL.EPK", "DRUH_SKL.EPT", "PARTNER.EPK"})
    EXPECT_TRUE(fs::exists(e.dir / ("PAK/" + std::string(f)))) << f;
  EXPECT_FALSE(fs::exists(e.dir / "PAK/PARTNER.EPT"));
  std::string err;
  ASSERT_TRUE(xb::archive::unpackFile(e.dir / "PAK/DRUH_SKL.EPK", e.dir / "back.dbf", err)) << err;
  EXPECT_EQ(xbtest::readFile(e.dir / "back.dbf"), xbtest::readFile(zal + "/DRUH_SKL.DBF"));
  // Preset to a value that is not success, so the check below passes only if the command really
  // set it to 0.
  int rc = -2;
  xbtest::output({"cabextract", "-l", e.dir / "PAK/DRUH_SKL.EPT"}, &rc);
  EXPECT_EQ(rc, 0);
}

TEST(PerFilePacking, OneFileIntoVolumes) {
  Env e;
  std::string src = e.dir / "SRC";
  // Random bytes hardly compress, which makes the number of volumes predictable: 3000000 / 1400000
  // is a little over 2, so three are needed.
  xbtest::writeFile(src + "/velky.bin", xbtest::randomBytes(3'000'000, 3));
  auto z = std::make_shared<zalohy>();
  z->Init();
  z->cadrdirpak = src;
  z->cadrzapak = e.dir / "OUT";
  fs::create_directories(e.dir / "OUT");
  z->csubzapak = "velky.bin";
  z->cmenocab = "JEDEN";
  z->nvelkostmedia = 1'400'000;
  ASSERT_TRUE(z->zapakcabsub());
  auto info = xb::archive::cabinetSetInfo(e.dir / "OUT/JEDEN_1.cab");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->count, 3);
  for (int v = 1; v <= 3; ++v) EXPECT_LE(fs::file_size(e.dir / ("OUT/JEDEN_" + std::to_string(v) + ".cab")), 1'400'000u);
  // Unpacking starts from the middle volume on purpose: the whole set must be found from any
  // member, not just the first.
  auto r = xb::archive::unpackCabinets(e.dir / "OUT/JEDEN_2.cab", e.dir / "BACK");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(xbtest::readFile(e.dir / "BACK/velky.bin"), xbtest::readFile(src + "/velky.bin"));
}

TEST(ConfigurationFiles, ListedFilesOfTheApplicationOnly) {
  Env e;
  // One row for each case: class S matches the application, U belongs to another, an empty class
  // is shared, "../mimo.ini" leads out of the firm folder although the file exists there, and
  // chyba.ini is listed but not on disk.
  table(e.dir / "DBQVTABINI/datakfg.dbf", {xb::dbf::field("subor", 'C', 40), xb::dbf::field("trieda", 'C', 10)},
        {{C("sklad.ini"), C("S")}, {C("uctovnictvo.ini"), C("U")}, {C("spolocne.ini"), C("")},
         {C("../mimo.ini"), C("")}, {C("chyba.ini"), C("")}});
  xbtest::writeFile(e.firm + "/sklad.ini", "s");
  xbtest::writeFile(e.firm + "/uctovnictvo.ini", "u");
  xbtest::writeFile(e.firm + "/spolocne.ini", "x");
  xbtest::writeFile(e.dir / "mimo.ini", "outside");
  auto z = std::make_shared<zalohy>();
  z->ctypapl = "S";
  z->Init();
  z->cadrzapak = e.dir / "OUT";
  fs::create_directories(e.dir / "OUT");
  z->ini_export();
  std::vector<std::string> names;
  for (const auto& f : fs::directory_iterator(e.dir / "OUT")) names.push_back(f.path().filename().string());
  // A directory is read in no fixed order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"sklad.ini", "spolocne.ini"}));
}

TEST(Restore, PayrollFieldsOfOlderVersionsAreRenamed) {
  Env e;
  Cat k{"M_KMEN"};
  k.trieda = "M";
  Cat r{"M_RODIN"};
  r.trieda = "M";
  e.catalogue({k, r});
  std::string in = e.dir / "ZAL";
  table(e.firm + "/m_kmen.dbf", {xb::dbf::field("oscislo", 'C', 5), xb::dbf::field("icp", 'C', 10)}, {});
  // The backup has cpp where the firm's table has icp. Copying by equal names would leave icp
  // blank, so the value must be carried across, here from width 8 into width 10. M_RODIN does the
  // same for a number, nar_prip into zdr_stav.
  table(in + "/M_KMEN.DBF", {xb::dbf::field("oscislo", 'C', 5), xb::dbf::field("cpp", 'C', 8)},
        {{C("00001"), C("12345678")}});
  table(e.firm + "/m_rodin.dbf", {xb::dbf::field("meno", 'C', 10), xb::dbf::field("zdr_stav", 'N', 1)}, {});
  table(in + "/M_RODIN.DBF", {xb::dbf::field("meno", 'C', 10), xb::dbf::field("nar_prip", 'N', 1)},
        {{C("Eva"), N(2)}});
  auto z = std::make_shared<zalohy>();
  z->ctypapl = "M";
  z->Init();
  z->cadrzaloha = in;
  z->lzakkontzal = true;
  z->limport = true;
  EXPECT_TRUE(z->obnovadat());
  EXPECT_EQ(rowsOf(e.firm + "/m_kmen.dbf", {"oscislo", "icp"}), (Rows{{"00001", "12345678"}}));
  EXPECT_EQ(rowsOf(e.firm + "/m_rodin.dbf", {"meno", "zdr_stav"}), (Rows{{"Eva", "2"}}));
}

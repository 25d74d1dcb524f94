/*
 * Runs the zalohy backup object end to end: a small firm folder is packed into a ZIP or a set of
 * cabinets and unpacked again, and the files, the DATZAL.MEM marker and the messages are compared.
 * PackEnv supplies the folder and prepared backup and restore objects; tests call zalohadat on the
 * first and obnovadat, rozpakcab or kontrolazalohy on the second. Messages collect in
 * e.shown->shown in order and questions take replies from e.shown->answers, so a reply must be
 * queued before the call that asks. The 7z and Python programs must be installed.
 */
#include <gtest/gtest.h>

#include "backup/tests/backup_test_util.h"
#include "backup/zalohy.h"
#include "xbase/archive/cab_archive.h"
#include "xbase/archive/zip_archive.h"
#include "xbase/vars/memfile.h"

using namespace baktest;
using trav::zalohy;

namespace {

struct PackEnv : Env {
  PackEnv() {
    catalogue({Cat{"DRUH_SKL"}});
    table(firm + "/druh_skl.dbf", {xb::dbf::field("skl_cislo", 'C', 6), xb::dbf::field("druh", 'C', 30)},
          {{C("000001"), C("Skrutka")}, {C("000002"), C("Matica")}});
  }
  // The settings are assigned after Init, so nothing Init sets can override them. zip picks the
  // archive kind: zaloha.zip when true, ZALOHA_1.cab and further volumes when false. The object is
  // returned before it runs, which lets a test change a field such as lbackup or cmenocab before
  // calling zalohadat.
  std::shared_ptr<zalohy> backup(const std::string& folder, bool zip, const std::string& password) {
    auto z = std::make_shared<zalohy>();
    z->ctypapl = "S";
    z->Init();
    z->cadrzaloha = folder;
    z->lcipak = true;
    z->lzip = zip;
    z->cpasszip = password;
    z->cmenocab = "ZALOHA";
    return z;
  }
  // llenrozpak ends the restore after unpacking, so obnovadat returns false even when the archive
  // opened well, and tests must judge success by the unpacked files. obnovadat manages without
  // lzip and cadrdirpak being set here; a test that calls rozpakcab directly fills in cadrdirpak
  // and, for a ZIP, lzip.
  std::shared_ptr<zalohy> restorer(const std::string& folder, const std::string& password) {
    auto z = std::make_shared<zalohy>();
    z->ctypapl = "S";
    z->Init();
    z->cadrzaloha = folder;
    z->cpasszip = password;
    z->llenrozpak = true;
    return z;
  }
};

// The first variable with the name wins. A missing one gives ?, which differs from the Y, N and Z
// that the tests expect, so it shows as a failed comparison.
std::string markerText(const std::string& path, const std::string& name) {
  for (const auto& e : xb::decodeMem(xbtest::readFile(path)))
    if (e.name == name) return e.value.str();
  return "?";
}

}  // namespace

TEST(Zip, PasswordArchiveOpensWithThatPasswordOnly) {
  PackEnv e;
  std::string out = e.dir / "ZIPZAL";
  fs::create_directories(out);
  ASSERT_TRUE(e.backup(out, true, "Tajne_Heslo7")->zalohadat());
  std::string zip = out + "/zaloha.zip";
  ASSERT_TRUE(fs::exists(zip));
  EXPECT_EQ(markerText(out + "/DATZAL.MEM", "datcry"), "Y");
  EXPECT_EQ(markerText(out + "/DATZAL.MEM", "datzip"), "Y");
  // Starting from -2 keeps a run that never sets rc from passing as the 0 of a good archive.
  int rc = -2;
  xbtest::output({"7z", "t", "-pTajne_Heslo7", zip}, &rc);
  EXPECT_EQ(rc, 0);
  // the password is used whole: its first five characters do not open it
  xbtest::output({"7z", "t", "-pTajne", zip}, &rc);
  EXPECT_NE(rc, 0);
  xbtest::output({"7z", "t", "-p", zip}, &rc);
  EXPECT_NE(rc, 0);

  // another installation's password unpacks nothing
  e.shown->shown.clear();
  e.shown->answers.push_back(xb::mb::AnswerYes);  // the marker question
  auto r = e.restorer(out, "ine");
  EXPECT_FALSE(r->obnovadat());
  // The marker question comes first and takes the queued Yes; the stop message for the failed
  // unpacking follows. The assert guards the indexing below.
  ASSERT_EQ(e.shown->shown.size(), 2u);
  EXPECT_NE(e.shown->shown[0].text.find("Použité šifrovanie      - Áno"), std::string::npos);
  EXPECT_EQ(e.shown->shown[1].title, "Obnova údajov");
  EXPECT_EQ(e.shown->shown[1].type, xb::mb::Ok + xb::mb::IconStop);
  EXPECT_FALSE(fs::exists(xb::os::resolve(r->cadrrozpak + "\\DRUH_SKL.DBF")));

  // the right one unpacks
  e.shown->answers.push_back(xb::mb::AnswerYes);
  auto ok = e.restorer(out, "Tajne_Heslo7");
  EXPECT_FALSE(ok->obnovadat()) << "unpacked only, merged nothing";
  // The list still holds the failed run's stop message, which was its last entry. This run's
  // marker question is added behind it, so finding that title last again would mean that unpacking
  // failed once more.
  EXPECT_TRUE(e.shown->shown.empty() || e.shown->shown.back().title != "Obnova údajov");
  EXPECT_EQ(rowsOf(xb::os::resolve(ok->cadrrozpak + "\\DRUH_SKL.DBF"), {"druh"}),
            (std::vector<std::vector<std::string>>{{"Skrutka"}, {"Matica"}}));
}

TEST(Zip, NoPasswordNoEncryption) {
  PackEnv e;
  std::string out = e.dir / "ZIPZAL";
  fs::create_directories(out);
  ASSERT_TRUE(e.backup(out, true, "")->zalohadat());
  // datcry follows the password, not the archive kind: this backup is a ZIP too, yet the marker
  // says N here and Y in the password test.
  EXPECT_EQ(markerText(out + "/DATZAL.MEM", "datcry"), "N");
  int rc = -2;
  xbtest::output({"7z", "t", "-p", out + "/zaloha.zip"}, &rc);
  EXPECT_EQ(rc, 0);
}

TEST(Zip, BrokenOrUnwritableArchiveFailsWithItsReason) {
  PackEnv e;
  // a ZIP that cannot be opened: false with the reason, the run goes on
  std::string bad = e.dir / "IN";
  fs::create_directories(bad);
  xbtest::writeFile(bad + "/zaloha.zip", "this is no zip archive");
  auto r = e.restorer(bad, "");
  r->lzip = true;
  r->cadrdirpak = bad;
  EXPECT_FALSE(r->rozpakcab());
  ASSERT_EQ(e.shown->shown.size(), 1u);
  EXPECT_EQ(e.shown->shown[0].type, xb::mb::Ok + xb::mb::IconStop);
  EXPECT_NE(e.shown->shown[0].text.find("sa nepodarilo otvoriť: "), std::string::npos);
  // The compared string is the message up to its colon, so a longer text proves that a reason
  // follows.
  EXPECT_GT(e.shown->shown[0].text.size(), std::string("Archív zaloha.zip sa nepodarilo otvoriť: ").size());
  // a ZIP that cannot be written: the backup fails, no marker is written
  e.shown->shown.clear();
  std::string out = e.dir / "NOWRITE";
  fs::create_directories(out);
  auto z = e.backup(out, true, "abc");
  z->cmenocab = "sub/dir/none";  // only its file-name part counts
  fs::create_directories(out + "/none.zip");  // a folder where the archive should go
  EXPECT_FALSE(z->zalohadat());
  // A restore starts from the marker, so one left here would announce an archive that was never
  // made.
  EXPECT_FALSE(fs::exists(out + "/DATZAL.MEM"));
  ASSERT_FALSE(e.shown->shown.empty());
  EXPECT_NE(e.shown->shown.back().text.find("sa nepodarilo vytvoriť"), std::string::npos);
}

// Four of the five ZIP entries point outside the unpack folder: by a parent step, a drive letter,
// a root path, and a parent step behind a folder name, since sub/../../up.txt reduces to
// ../up.txt. Skipping them does not fail the run: rozpakcab returns true, writes the remaining
// entry and names the skipped ones in a single message.
TEST(Unpack, HostileNamesAreSkippedAndReported) {
  PackEnv e;
  std::string in = e.dir / "IN";
  fs::create_directories(in);
  int rc = -2;
  xbtest::runPython(
      "import zipfile, sys\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
      "z.writestr('../evil.txt', 'x')\n"
      "z.writestr('C:/drive.txt', 'x')\n"
      "z.writestr('/abs.txt', 'x')\n"
      "z.writestr('sub/../../up.txt', 'x')\n"
      "z.writestr('DOBRY.DBF', 'good')\n"
      "z.close()\n",
      &rc, {in + "/a.zip"});
  ASSERT_EQ(rc, 0);
  auto r = e.restorer(in, "");
  r->lzip = true;
  r->cadrdirpak = in;
  EXPECT_TRUE(r->rozpakcab());
  std::string odzal = xb::os::resolve(r->cadrrozpak);
  EXPECT_EQ(xbtest::readFile(odzal + "/DOBRY.DBF"), "good");
  EXPECT_FALSE(fs::exists(e.firm + "/TEMP/evil.txt"));
  EXPECT_FALSE(fs::exists(e.firm + "/TEMP/up.txt"));
  EXPECT_FALSE(fs::exists("/abs.txt"));
  ASSERT_EQ(e.shown->shown.size(), 1u);
  for (const char* n : {"../evil.txt", "C:/drive.txt", "/abs.txt", "sub/../../up.txt"})
    EXPECT_NE(e.shown->shown[0].text.find(n), std::string::npos) << n;

  // the same in a cabinet
  e.shown->shown.clear();
  std::string cabIn = e.dir / "CABIN";
  // The offsets in the script add up as follows: a 36-byte header and one 8-byte folder record put
  // the file entries at 44. The entries take 16 bytes plus the name and its zero byte, 28 and 23
  // here, so the data block starts at 95. With 8 bytes of block header and 8 of data the cabinet
  // is 111 bytes long.
  fs::create_directories(cabIn);
  // a plain stored cabinet written by hand: CAB writers refuse such names
  xbtest::runPython(
      "import struct, sys\n"
      "files = [(b'../evil.bin', b'bad!'), (b'OK.DBF', b'good')]\n"
      "data = b''.join(c for _, c in files)\n"
      "entries = b''\n"
      "off = 0\n"
      "for n, c in files:\n"
      "    entries += struct.pack('<IIHHHH', len(c), off, 0, 0x5021, 0, 0x20) + n + b'\\0'\n"
      "    off += len(c)\n"
      "coff_files = 36 + 8\n"
      "coff_data = coff_files + len(entries)\n"
      "block = struct.pack('<IHH', 0, len(data), len(data)) + data\n"
      "total = coff_data + len(block)\n"
      "head = b'MSCF' + struct.pack('<IIIIIBBHHHHH', 0, total, 0, coff_files, 0, 3, 1, 1, len(files), 0, 1, 0)\n"
      "folder = struct.pack('<IHH', coff_data, 1, 0)\n"
      "open(sys.argv[1], 'wb').write(head + folder + entries + block)\n",
      &rc, {cabIn + "/b.cab"});
  ASSERT_EQ(rc, 0);
  // lzip stays untouched, which makes rozpakcab look for a cabinet. The check below reuses odzal
  // from the first restorer, so both objects must unpack into the same folder.
  auto c = e.restorer(cabIn, "");
  c->cadrdirpak = cabIn;
  EXPECT_TRUE(c->rozpakcab());
  EXPECT_EQ(xbtest::readFile(odzal + "/OK.DBF"), "good");
  EXPECT_FALSE(fs::exists(e.firm + "/TEMP/evil.bin"));
  ASSERT_EQ(e.shown->shown.size(), 1u);
  EXPECT_NE(e.shown->shown[0].text.find("../evil.bin"), std::string::npos);
}

TEST(Cab, VolumesFitTheMediumAndRoundTrip) {
  PackEnv e;
  // a table of about 20 MB that compresses badly
  std::string big = e.firm + "/druh_skl.dbf";
  std::vector<std::vector<Value>> rows;
  std::string noise = xbtest::randomBytes(20'000'000 / 254 * 200, 7);
  // The division gives 78740 rows with 200 noise bytes each. Taking a byte modulo 58 leaves under
  // 6 bits of information in a character, so the noise cannot shrink much below 11.5 million
  // bytes, which is more than one volume of 8,000,000 can hold.
  for (size_t i = 0; i < 20'000'000 / 254; ++i) {
    std::string t(254, 'a');
    for (size_t k = 0; k < 200; ++k) t[k] = char('A' + (unsigned char)noise[i * 200 + k] % 58);
    rows.push_back({C(std::to_string(i)), C(t)});
  }
  table(big, {xb::dbf::field("skl_cislo", 'C', 6), xb::dbf::field("druh", 'C', 254)}, rows);
  // A record takes 1 + 6 + 254 = 261 bytes, so 78740 of them make about 20.55 million.
  ASSERT_GT(fs::file_size(big), 20'000'000u);

  std::string out = e.dir / "CABZAL";
  fs::create_directories(out);
  auto z = e.backup(out, false, "");
  ASSERT_TRUE(z->zalohadat());
  auto vols = xb::archive::cabinetSetInfo(out + "/ZALOHA_1.cab");
  ASSERT_TRUE(vols.has_value());
  EXPECT_GE(vols->count, 2);
  for (int v = 1; v <= vols->count; ++v) {
    std::string p = out + "/ZALOHA_" + std::to_string(v) + ".cab";
    ASSERT_TRUE(fs::exists(p)) << p;
    EXPECT_LE(fs::file_size(p), 8'000'000u) << p;
  }
  // The restored file is compared with the copy in cadrzdroj, from which the cabinets were packed,
  // not with the live table.
  std::string staged = xb::os::resolve(z->cadrzdroj + "\\DRUH_SKL.DBF");

  e.shown->answers.push_back(xb::mb::AnswerYes);
  auto r = e.restorer(out, "");
  EXPECT_FALSE(r->obnovadat()) << "unpacked only, merged nothing";
  EXPECT_EQ(xbtest::readFile(xb::os::resolve(r->cadrrozpak + "\\DRUH_SKL.DBF")), xbtest::readFile(staged));

  // on a diskette drive the volumes are diskette-sized
  std::string floppy = e.dir / "floppy";
  fs::create_directories(floppy);
  // The drive letter is mapped to a plain folder, and the removable suffix makes the backup treat
  // it as a diskette, which ldisketa confirms below.
  xb::os::setDrive('A', floppy + ",removable");
  auto d = e.backup("A:", false, "");
  d->lzakkontzal = true;
  EXPECT_TRUE(d->zalohadat());
  EXPECT_TRUE(d->ldisketa);
  EXPECT_TRUE(fs::exists(xb::os::resolve("A:\\ZALOHA_1.cab")));
  // The volume sizes are measured in TEMP\ZAPAK, where the volumes remain after the run; on A:
  // itself the test looks just for the first one.
  auto cabs = xb::archive::cabinetSetInfo(xb::os::resolve(e.firm + "\\TEMP\\ZAPAK\\ZALOHA_1.cab"));
  ASSERT_TRUE(cabs.has_value());
  for (int v = 1; v <= cabs->count; ++v)
    EXPECT_LE(fs::file_size(xb::os::resolve(e.firm + "\\TEMP\\ZAPAK\\ZALOHA_" + std::to_string(v) + ".cab")),
              1'400'000u);
}

TEST(Cab, WholeFirmFolderBackup) {
  PackEnv e;
  xbtest::writeFile(e.firm + "/firma.ini", "[x]");
  std::string out = e.dir / "CELA";
  fs::create_directories(out);
  auto z = e.backup(out, false, "");
  z->lbackup = true;
  ASSERT_TRUE(z->zalohadat());
  std::vector<xb::archive::CabEntryInfo> entries;
  std::string err;
  ASSERT_TRUE(xb::archive::listCabinet(out + "/ZALOHA_1.cab", entries, err)) << err;
  std::vector<std::string> names;
  // Lower case and sorting free the comparison from the order and letter case inside the cabinet.
  // The list must match exactly, so an extra file picked up from the firm folder fails the test.
  for (const auto& en : entries) names.push_back(xb::lower(en.name));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"druh_skl.dbf", "firma.ini"}));
  EXPECT_EQ(markerText(out + "/DATZAL.MEM", "datco"), "Z");
  // the restore check reports it as a whole-folder backup
  auto r = e.restorer(out, "");
  r->cpadr = out + "/DATZAL.MEM";
  // The check answers false for a whole-folder backup although the marker was read. restorer()
  // sets neither lbackup nor lcipak, so the true values below were taken over from the marker.
  EXPECT_FALSE(r->kontrolazalohy(true));
  ASSERT_FALSE(e.shown->shown.empty());
  EXPECT_NE(e.shown->shown.back().text.find("Kompletná záloha adresára"), std::string::npos);
  EXPECT_TRUE(r->lbackup);
  EXPECT_TRUE(r->lcipak);
}
